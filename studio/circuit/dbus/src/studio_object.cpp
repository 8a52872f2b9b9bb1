/*
 * Puts the studio's own object on the bus and answers its one method, CopyData. A call is checked
 * for interface, member and signature, its bytes go to AnswerDocumentInfo together with the
 * messager, and the outcome returns as a flag and a byte array. Start registers the object, and
 * the destructor takes it off the bus again.
 */
#include <QByteArray>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "vld/circuit/dbus/docbus.h"

namespace {

constexpr char kStudioXml[] =
    "  <interface name=\"com.veldane.TAvixEx.Studio\">\n"
    "    <method name=\"CopyData\">\n"
    "      <arg name=\"kind\" type=\"u\" direction=\"in\"/>\n"
    "      <arg name=\"data\" type=\"ay\" direction=\"in\"/>\n"
    "      <arg name=\"result\" type=\"i\" direction=\"out\"/>\n"
    "      <arg name=\"reply\" type=\"ay\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <signal name=\"MakerMode\">\n"
    "      <arg name=\"wParam\" type=\"i\"/>\n"
    "      <arg name=\"lParam\" type=\"i\"/>\n"
    "    </signal>\n"
    "  </interface>\n";

}  // namespace

struct CStudioBusObject::Impl final : QDBusVirtualObject {
    Impl(const QDBusConnection& c, CMessager& m) : connection(c), messager(m) {}

    QString introspect(const QString&) const override { return QLatin1String(kStudioXml); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& conn) override {
        // D-Bus lets a caller leave the interface out, so an empty one is accepted. Returning
        // false leaves the message to the connection, which answers it with an error.
        if (!message.interface().isEmpty() && message.interface() != QLatin1String(kStudioInterface))
            return false;
        if (message.member() != QLatin1String("CopyData"))
            return false;
        // This check is what makes args[0] and args[1] below exist with the right types.
        if (message.signature() != QLatin1String("uay")) {
            conn.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("CopyData takes (u, ay)")));
            return true;
        }
        const auto args = message.arguments();
        const QByteArray data = args[1].toByteArray();
        const auto* bytes = reinterpret_cast<const BYTE*>(data.constData());
        // The request's window handle stays data: the reply goes back to the caller only.
        const auto reply = AnswerDocumentInfo(messager, args[0].toUInt(),
                                              std::span<const BYTE>(bytes, static_cast<std::size_t>(data.size())));
        QByteArray out;
        if (reply)
            out = QByteArray(reinterpret_cast<const char*>(reply->data()), static_cast<qsizetype>(reply->size()));
        // A request without an answer is still a normal reply, 0 with an empty array, and not a
        // bus error.
        conn.send(message.createReply(QList<QVariant>{reply ? 1 : 0, out}));
        return true;
    }

    QDBusConnection connection;
    // Held by reference, so the messager must outlive this object.
    CMessager& messager;
    bool served = false;
};

CStudioBusObject::CStudioBusObject(const QDBusConnection& connection, CMessager& messager)
    : d(std::make_unique<Impl>(connection, messager)) {}

CStudioBusObject::~CStudioBusObject() {
    if (d->served)
        d->connection.unregisterObject(QLatin1String(kStudioPath));
}

bool CStudioBusObject::Start() {
    // A second Start does not register again, and after a failed one served stays false, so it can
    // be tried anew.
    if (!d->served)
        d->served = d->connection.registerVirtualObject(QLatin1String(kStudioPath), d.get(), QDBusConnection::SingleNode);
    return d->served;
}
