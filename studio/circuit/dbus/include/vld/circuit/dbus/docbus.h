#pragma once
// The automation of circuit documents on D-Bus. Each document is an object /Documents/<n> with
// the interface com.veldane.TAvixEx.Document (document.xml beside the code); /RunningObjects
// finds the newest document registered under a class id; /Studio answers a host program's
// document-information request. The shell owns the bus name; these objects live on whatever
// connection they are given.
#include <QDBusConnection>
#include <QString>

#include <memory>
#include <span>

#include "vld/circuit/automation.h"
#include "vld/circuit/messager.h"

inline constexpr char kDocumentInterface[] = "com.veldane.TAvixEx.Document";
inline constexpr char kRunningObjectsPath[] = "/RunningObjects";
inline constexpr char kRunningObjectsInterface[] = "com.veldane.TAvixEx.RunningObjects";
inline constexpr char kStudioPath[] = "/Studio";
inline constexpr char kStudioInterface[] = "com.veldane.TAvixEx.Studio";
// The error GetActiveObject answers when no live document is registered under the class id.
inline constexpr char kUnavailableError[] = "com.veldane.TAvixEx.Error.Unavailable";
// The error the calls that close, replace, save, make or move documents (SaveApp, LoadApp,
// CloseApp, SetAppWndPos, CloseDoc, the studio's NewDocument and the document class's
// CreateInstance) answer, having done nothing, while another command of the studio is under way
// (another call, a box waiting for an answer, a press, a drag, a menu or a running script):
// CDocumentBus::CommandUnderway.
inline constexpr char kBusyError[] = "com.veldane.TAvixEx.Error.Busy";
// The text that comes with it, naming the call.
QString BusyErrorText(const QString& member);

// One member of the document's dispatch interface: a property (get and set, its type in
// `type`) or a method with its in- and out-argument signatures.
struct DocumentDispatchEntry {
    const char* name;
    int dispid;
    bool property;
    const char* in;   // methods: D-Bus signature of the in-arguments
    const char* out;  // methods: of the out-arguments; properties: the property's type
};

// The dispatch interface in its own order; SaveApp appears twice (202 and 216), as the
// interface has it.
std::span<const DocumentDispatchEntry> DocumentDispatchTable();
// The text of document.xml.
const char* DocumentIntrospectionXml();

// The running-object table and the document objects: the studio installs it with
// SetAutomationServer, and every document registers itself as it is made.
class CDocumentBus final : public IAutomationServer {
public:
    explicit CDocumentBus(const QDBusConnection& connection);
    ~CDocumentBus();
    CDocumentBus(const CDocumentBus&) = delete;
    CDocumentBus& operator=(const CDocumentBus&) = delete;

    // Serves /RunningObjects; false when the connection refuses the path.
    bool Start();

    DWORD RegisterActiveObject(Wyvane* doc, const char* classId) override;
    void RevokeActiveObject(DWORD cookie) override;
    // Takes the document's object off the bus; its notices still reach the host.
    void DisconnectObject(Wyvane* doc) override;

    // The object path of a registered document; empty when it is not registered.
    QString PathOf(const Wyvane* doc) const;

    // Whether a host's call that closes, replaces, saves, makes or moves documents is to be
    // refused with kBusyError: a host's call is under way below it, or the user is in the middle
    // of something. The one rule of the documents' objects and the studio's own objects.
    bool CommandUnderway() const;
    // Held while a call on another object of the studio (its own object, its document class)
    // runs: it is under way for the rule above as a document's call is.
    class CallScope {
    public:
        explicit CallScope(CDocumentBus& bus);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        CDocumentBus& m_bus;
    };

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The studio object: CopyData(u kind, ay data) -> (i result, ay reply), the D-Bus form of the
// WM_COPYDATA document-information request. The reply goes to the caller only.
class CStudioBusObject final {
public:
    CStudioBusObject(const QDBusConnection& connection, CMessager& messager);
    ~CStudioBusObject();
    CStudioBusObject(const CStudioBusObject&) = delete;
    CStudioBusObject& operator=(const CStudioBusObject&) = delete;

    // Serves /Studio; false when the connection refuses the path.
    bool Start();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
