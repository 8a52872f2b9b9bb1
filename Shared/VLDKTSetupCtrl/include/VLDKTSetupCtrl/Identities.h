#pragma once
// The identities of the setup controls as constant tables: type library, classes, their
// dispatch and event interfaces with members and DISPIDs, property pages. Registration,
// creation by identifier and Invoke all read these tables, so a class is described once.
#include <span>

#include "vld/export.h"
#include "vld/guid.h"
#include "vld/variant.h"

namespace vld::setup {

using LCID = DWORD;

struct TypeLibInfo {
    GUID libid;
    const char* name;
    WORD major;
    WORD minor;
    LCID lcid;
    const char* helpString;
    const char* helpFile;  // null: no help file ships
};

enum class MemberKind { Property, Method };

// A dispatch member. Properties can be read and written; a method takes argCount longs
// and answers a long (AboutBox takes none and answers nothing).
struct MemberInfo {
    DISPID dispid;
    const char* name;
    MemberKind kind;
    VARTYPE type;  // property type or method result (VT_EMPTY: none)
    int argCount;
    const char* help;  // null: none
};

struct EventInfo {
    DISPID dispid;
    const char* name;
    const char* argName;
    VARTYPE argType;
    const char* help;
};

struct InterfaceInfo {
    IID iid;
    const char* name;
    const char* doc;
    WORD major;
    WORD minor;
    std::span<const MemberInfo> members;
};

struct EventInterfaceInfo {
    IID iid;
    const char* name;
    const char* doc;
    std::span<const EventInfo> events;
};

struct PageClassInfo {
    const TypeLibInfo* typeLib;
    CLSID clsid;
    const char* progId;
    const char* className;
    const char* name;
    int nameId;
};

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST
inline constexpr DWORD kSetupMiscStatus = 0x20191;

struct ControlClassInfo {
    const TypeLibInfo* typeLib;
    CLSID clsid;
    const char* progId;
    const char* className;
    const char* typeName;
    int typeNameId;
    InterfaceInfo dispatch;
    EventInterfaceInfo events;
    std::span<const IID> aliasIids;  // older interface ids that resolve to the same class
    DWORD miscStatus;
    bool insertable;
    const PageClassInfo* page;  // null: no property page
    bool hasAboutBox;
    const char* aboutCaption;
    const char* aboutText;

    const MemberInfo* FindMember(DISPID dispid) const {
        for (const auto& m : dispatch.members)
            if (m.dispid == dispid) return &m;
        return nullptr;
    }
};

// DISPIDs of the controls' dispatch and event interfaces.
namespace dispid {
inline constexpr DISPID DevType = 1;
inline constexpr DISPID DevIndex = 2;
inline constexpr DISPID DevName = 3;
inline constexpr DISPID ExDevName = 4;
inline constexpr DISPID ShowVE5 = 5;

inline constexpr DISPID ArbSampleRate = 2;
inline constexpr DISPID StdSampleRate = 3;
inline constexpr DISPID NumTimeSlices = 4;
inline constexpr DISPID ShowTimeSlices = 5;
inline constexpr DISPID ShowArbRates = 6;

inline constexpr DISPID Enabled = 2;
inline constexpr DISPID GetRegValue = 3;
inline constexpr DISPID GetRegAddr = 4;
inline constexpr DISPID SetRegValue = 5;

inline constexpr DISPID KHOFileName = 1;
inline constexpr DISPID ShowStandardButton = 2;
inline constexpr DISPID StandBasePath = 3;
inline constexpr DISPID BasePath = 4;

// events
inline constexpr DISPID DevTypeChange = 1;
inline constexpr DISPID DevIndexChange = 2;
inline constexpr DISPID DevTypeChanged = 1;
inline constexpr DISPID DevIndexChanged = 2;
inline constexpr DISPID KHOChanged = 1;
}  // namespace dispid

// The newer build, VLDKTSetupCtrl.
VLD_EXPORT extern const TypeLibInfo kVLDKTSetupCtrlLib;
VLD_EXPORT extern const ControlClassInfo kDeviceSelectInfo;
VLD_EXPORT extern const ControlClassInfo kSampleSelectInfo;
VLD_EXPORT extern const PageClassInfo kDeviceSelectPageInfo;
VLD_EXPORT extern const PageClassInfo kSampleSelectPageInfo;
VLD_EXPORT extern const ControlClassInfo kRegControlInfo;
VLD_EXPORT extern const PageClassInfo kRegControlPageInfo;
VLD_EXPORT extern const ControlClassInfo kKHOSelectInfo;
VLD_EXPORT extern const PageClassInfo kKHOSelectPageInfo;

}  // namespace vld::setup
