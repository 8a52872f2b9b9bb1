/*
 * Keeps a table of the registered circuit documents by cookie and serves each as an object of its
 * own on the bus. Registering makes the object, serves it under a path built from the cookie and
 * links the document to it; revoking undoes this. The running-objects service only reads that
 * table, and it alone depends on Start. A single call counter, shared by the document objects and
 * CallScope, feeds the test for a command under way and delays the release of revoked objects.
 */
#include "vld/circuit/dbus/docbus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <map>
#include <vector>

#include "document_object.h"
#include "vld/circuit/wyvane.h"

namespace {

// The interface and method names are written out here again, so they must change together with
// kRunningObjectsInterface and the member tested in handleMessage.
constexpr char kRunningObjectsXml[] =
    "  <interface name=\"com.veldane.TAvixEx.RunningObjects\">\n"
    "    <method name=\"GetActiveObject\">\n"
    "      <arg name=\"classId\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"document\" type=\"o\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

class CRunningObjects final : public QDBusVirtualObject {
public:
    explicit CRunningObjects(CDocumentBus::Impl& bus) : m_bus(bus) {}
    QString introspect(const QString&) const override { return QLatin1String(kRunningObjectsXml); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    CDocumentBus::Impl& m_bus;
};

}  // namespace

struct CDocumentBus::Impl {
    struct Entry {
        QString classId;
        // Not owned: the document has to revoke its cookie before it goes, or the table keeps a
        // dangling pointer.
        Wyvane* doc;
        std::unique_ptr<CDocumentObject> object;
        // False when the connection refused the path or after DisconnectObject; the entry itself
        // stays until it is revoked.
        bool connected;
    };

    QDBusConnection connection;
    std::unique_ptr<CRunningObjects> rot;
    bool rotServed = false;
    std::map<DWORD, Entry> entries;  // by cookie: newest last
    // Raised before use, so the first cookie is 1.
    DWORD lastCookie = 0;
    int depth = 0;  // calls under way on document objects
    // Revoked objects wait here because one of their own calls may still be running further up the
    // stack.
    std::vector<std::unique_ptr<CDocumentObject>> retired;

    explicit Impl(const QDBusConnection& c) : connection(c) {}

    // Objects whose document went during a call are released once no call is under way.
    void Collect() {
        if (depth == 0)
            retired.clear();
    }

    // The newest registration under the class id (GUIDs compare without regard to case).
    const Entry* Newest(const QString& classId) const {
        // Cookies grow, so walking backwards meets the latest first: of 3 and 7 under one class
        // id, 7 is returned, whether connected or not.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->second.classId.compare(classId, Qt::CaseInsensitive) == 0)
                return &it->second;
        return nullptr;
    }
};

bool CRunningObjects::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // A D-Bus call may leave its interface out, so an empty one is accepted. Returning false hands
    // the message back to Qt.
    if (!message.interface().isEmpty() && message.interface() != QLatin1String(kRunningObjectsInterface))
        return false;
    if (message.member() != QLatin1String("GetActiveObject"))
        return false;
    QDBusMessage reply;
    if (message.signature() != QLatin1String("s")) {
        reply = message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("GetActiveObject takes (s)"));
    } else {
        // A disconnected document answers as a missing one: its clients were cut off.
        const auto* entry = m_bus.Newest(message.arguments().value(0).toString());
        if (entry && entry->connected)
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(entry->object->Path())));
        else
            reply = message.createErrorReply(QLatin1String(kUnavailableError),
                                             QStringLiteral("No document is registered under that class id"));
    }
    connection.send(reply);
    return true;
}

CDocumentBus::CDocumentBus(const QDBusConnection& connection) : d(std::make_unique<Impl>(connection)) {
    d->rot = std::make_unique<CRunningObjects>(*d);
}

CDocumentBus::~CDocumentBus() {
    // Documents that outlive the binding must not reach it when they go.
    if (GetAutomationServer() == this)
        SetAutomationServer(nullptr);
    // The links are cut while the objects still exist; they are destroyed with d right after this
    // body.
    for (auto& [cookie, entry] : d->entries) {
        d->connection.unregisterObject(entry.object->Path());
        entry.doc->SetHostLink(nullptr);
    }
    if (d->rotServed)
        d->connection.unregisterObject(QLatin1String(kRunningObjectsPath));
}

// Once the path is served, further calls change nothing; after a refusal, another call tries
// again.
bool CDocumentBus::Start() {
    if (!d->rotServed)
        d->rotServed = d->connection.registerVirtualObject(QLatin1String(kRunningObjectsPath), d->rot.get(),
                                                           QDBusConnection::SingleNode);
    return d->rotServed;
}

DWORD CDocumentBus::RegisterActiveObject(Wyvane* doc, const char* classId) {
    d->Collect();
    const DWORD cookie = ++d->lastCookie;
    const QString path = QStringLiteral("/Documents/%1").arg(cookie);
    auto object = std::make_unique<CDocumentObject>(doc, d->connection, path, &d->depth);
    const bool served = d->connection.registerVirtualObject(path, object.get(), QDBusConnection::SingleNode);
    // The document gets a plain pointer. Moving the unique_ptr into the table below does not move
    // the object, so the pointer stays good until the link is cleared.
    doc->SetHostLink(object.get());
    d->entries.emplace(cookie, Impl::Entry{QString::fromLatin1(classId), doc, std::move(object), served});
    return cookie;
}

// May run inside a call on the very object being revoked, so the object is detached and set aside
// rather than destroyed. With no call under way, Collect releases it at once. An unknown cookie is
// ignored.
void CDocumentBus::RevokeActiveObject(DWORD cookie) {
    auto it = d->entries.find(cookie);
    if (it == d->entries.end())
        return;
    Impl::Entry& entry = it->second;
    d->connection.unregisterObject(entry.object->Path());
    entry.doc->SetHostLink(nullptr);
    entry.object->Detach();
    d->retired.push_back(std::move(entry.object));
    d->entries.erase(it);
    d->Collect();
}

// The entry and the document's link are kept, so PathOf still answers and the cookie can still be
// revoked.
void CDocumentBus::DisconnectObject(Wyvane* doc) {
    for (auto& [cookie, entry] : d->entries)
        if (entry.doc == doc && entry.connected) {
            d->connection.unregisterObject(entry.object->Path());
            entry.connected = false;
        }
}

// The leading :: is needed, since this member's name hides the free function.
bool CDocumentBus::CommandUnderway() const { return ::CommandUnderway(d->depth); }

CDocumentBus::CallScope::CallScope(CDocumentBus& bus) : m_bus(bus) { ++m_bus.d->depth; }

// Scopes may nest; only when the count is back at zero does Collect release anything.
CDocumentBus::CallScope::~CallScope() {
    --m_bus.d->depth;
    m_bus.d->Collect();
}

QString CDocumentBus::PathOf(const Wyvane* doc) const {
    for (const auto& [cookie, entry] : d->entries)
        if (entry.doc == doc)
            return entry.object->Path();
    return {};
}
