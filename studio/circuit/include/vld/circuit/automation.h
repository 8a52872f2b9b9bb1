#pragma once
// How a circuit document meets the host program that automates it: the registration of each
// document with the running-object table, and the channel its notices to the host go through.
// The D-Bus library implements both; without it a document is simply not automated.
#include "vld/wintypes.h"
#include "vld/winmsg.h"

class Wyvane;

// The class id every circuit document registers under.
inline constexpr char kDocumentClassId[] = "{990CC03F-EDFD-4C68-9835-8DDF0A532EF9}";

// Notices to the host window (WM_USER+1 ..+8) and the messages to the studio's own window.
constexpr UINT kNoticeWindowMoved = 1025, kNoticeWindowUnchanged = 1026, kNoticeClosing = 1027,
               kNoticeSavedReadOnly = 1028, kNotice1029 = 1029, kNoticeSavedCompiled = 1030,
               kNotice1031 = 1031, kNotice1032 = 1032;
constexpr UINT kMsgCircuitHasChanged = 1057, kMsgWBModeChanged = 1058;

// The lParam of the closing notice (1027), by which the host recognises it: "CLOS".
constexpr LONG kHostClosingMarker = 0x434C4F53;

// The host side of one document: where its notices go.
class IHostLink {
public:
    // Whether the host window still exists.
    virtual bool HostWindowExists() const = 0;
    // Posts a notice to the host window; a host that has gone is not an error.
    virtual void PostToHost(UINT message, LONG wParam, LONG lParam) = 0;

protected:
    ~IHostLink() = default;
};

// The running-object table and the object binding of documents.
class IAutomationServer {
public:
    // Registers the document weakly under the class id; answers the cookie, 0 when refused.
    virtual DWORD RegisterActiveObject(Wyvane* doc, const char* classId) = 0;
    virtual void RevokeActiveObject(DWORD cookie) = 0;
    // Cuts every outside client off the document.
    virtual void DisconnectObject(Wyvane* doc) = 0;

protected:
    ~IAutomationServer() = default;
};

// The server documents register with; null (the default): documents are not registered.
void SetAutomationServer(IAutomationServer* server);
IAutomationServer* GetAutomationServer();
