#include "document_object.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

#include <string>

#include "vld/circuit/wyvane.h"
#include "vld/codepage.h"
#include "vld/qt_event_loops.h"
#include "vld/qt_file_names.h"

namespace {

constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// Text arguments arrive as Unicode and reach the document as its 8-bit text (checked first by
// KeepsEveryText, so nothing becomes the replacement byte).
CString Narrow(const QVariant& v) { return CString(vld::text::Utf8ToCp1252(v.toString().toUtf8().toStdString())); }

// The methods whose every argument is a text narrowed for the document: StartBlockRecording,
// EndBlockRecording, SetUseOstor.
bool NarrowsText(int dispid) { return dispid == 207 || dispid == 208 || dispid == 220; }

// Whether the document's 8-bit text holds every text argument of the call; a call that would
// lose characters is refused whole rather than passing "?" on.
bool KeepsEveryText(const DocumentDispatchEntry& entry, const QList<QVariant>& args) {
    if (!NarrowsText(entry.dispid))
        return true;
    for (const QVariant& a : args)
        if (!vld::text::Cp1252Holds(a.toString().toUtf8().toStdString()))
            return false;
    return true;
}

// Paths, and the titles made from file names, are the file system's names: its bytes (UTF-8)
// as the host sent them.
CString FileName(const QVariant& v) { return CString(vld::FileNameFromQt(v.toString())); }

// A call that closes, replaces, saves or moves documents or their window: made while the user
// is in the middle of something (a press, a drag, a menu, a box or dialog, a running script's
// Stop box), it would act under the user's gesture or question, or delete what a command still
// on the stack holds. SaveApp, LoadApp, CloseApp, SetAppWndPos, CloseDoc.
bool WaitsForTheUser(int dispid) {
    return dispid == 202 || dispid == 203 || dispid == 204 || dispid == 205 || dispid == 215;
}

const DocumentDispatchEntry* FindEntry(const QString& name, bool property) {
    for (const auto& e : DocumentDispatchTable())
        if (e.property == property && name == QLatin1String(e.name))
            return &e;  // the first of a name, as a lookup by name finds
    return nullptr;
}

// The part of document.xml that an object's introspection lists: the interface element.
QString InterfaceXml() {
    const QString xml = QString::fromUtf8(DocumentIntrospectionXml());
    const auto first = xml.indexOf(QLatin1String("<interface"));
    const QLatin1String closing("</interface>");
    const auto last = xml.lastIndexOf(closing);
    if (first < 0 || last < first)
        return {};
    return QLatin1String("  ") + xml.mid(first, last + closing.size() - first) + QLatin1Char('\n');
}

class DepthGuard {
public:
    explicit DepthGuard(int* depth) : depth_(depth) { ++*depth_; }
    ~DepthGuard() { --*depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int* depth_;
};

}  // namespace

// A command is under way below this call: another call on the bus, or the user's (see above).
bool CommandUnderway(int callsUnderway) { return callsUnderway > 0 || vld::qt::UserCommandUnderway(); }

QString BusyErrorText(const QString& member) {
    return QStringLiteral("%1 was not done: the studio is in the middle of another command (a box may be waiting "
                          "for an answer). Ask again once it has finished.")
        .arg(member);
}

CDocumentObject::CDocumentObject(Wyvane* doc, const QDBusConnection& connection, QString path, int* depth)
    : m_doc(doc), m_connection(connection), m_path(std::move(path)), m_depth(depth) {}

QString CDocumentObject::introspect(const QString&) const {
    static const QString xml = InterfaceXml();
    return xml;
}

bool CDocumentObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString iface = message.interface();
    const bool properties = iface == QLatin1String(kPropertiesInterface);
    if (!properties && !iface.isEmpty() && iface != QLatin1String(kDocumentInterface))
        return false;  // introspection and the peer interface are the connection's
    const DocumentDispatchEntry* method = properties ? nullptr : FindEntry(message.member(), false);
    const bool busy = method && WaitsForTheUser(method->dispid) && CommandUnderway(*m_depth);
    DepthGuard guard(m_depth);
    QDBusMessage reply;
    if (!m_doc) {
        reply = message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("The document has closed"));
    } else if (busy) {
        reply = message.createErrorReply(QLatin1String(kBusyError), BusyErrorText(message.member()));
    } else if (properties) {
        reply = PropertyCall(message);
    } else if (method) {
        if (message.signature() != QLatin1String(method->in))
            reply = message.createErrorReply(QDBusError::InvalidArgs,
                                             QStringLiteral("%1 takes (%2)").arg(message.member(), method->in));
        else if (!KeepsEveryText(*method, message.arguments()))
            reply = message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("%1 was not done: its text has characters the circuit's text cannot keep.")
                    .arg(message.member()));
        else
            reply = CallMethod(*method, message);
    } else {
        return false;
    }
    connection.send(reply);
    return true;
}

QDBusMessage CDocumentObject::CallMethod(const DocumentDispatchEntry& entry, const QDBusMessage& message) {
    const QList<QVariant> a = message.arguments();
    Wyvane& doc = *m_doc;
    auto answer = [&](QList<QVariant> out) { return message.createReply(out); };
    switch (entry.dispid) {
    case 201: return answer({doc.IsAppDirty() != 0});
    case 202: return answer({int(doc.SaveApp(FileName(a[0])))});
    case 203: return answer({int(doc.LoadApp(FileName(a[0])))});
    case 204: doc.CloseApp(a[0].toBool() ? TRUE : FALSE); break;
    case 205: doc.SetAppWndPos(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()); break;
    case 206: {
        long x = 0, y = 0, cx = 0, cy = 0;
        doc.GetAppWndPos(&x, &y, &cx, &cy);
        return answer({int(x), int(y), int(cx), int(cy)});
    }
    case 207: doc.StartBlockRecording(Narrow(a[0]), Narrow(a[1]), Narrow(a[2])); break;
    case 208: doc.EndBlockRecording(Narrow(a[0]), Narrow(a[1]), Narrow(a[2])); break;
    case 209: doc.Minimize(); break;
    case 210: doc.Maximize(); break;
    case 211: doc.Restore(); break;
    case 212: doc.AppShowWindow(a[0].toInt()); break;
    case 213: return answer({doc.AnyPopups() != 0});
    case 214: doc.ClosePopups(); break;
    case 215: return answer({int(doc.CloseDoc(FileName(a[0])))});
    case 217: return answer({int(doc.GetKHOFileName(nullptr))});
    case 218: return answer({int(doc.PutKHOFileName(nullptr))});
    case 219: return answer({doc.SetProjectPath(FileName(a[0])) != 0});
    case 220: return answer({doc.SetUseOstor(Narrow(a[0]), Narrow(a[1])) != 0});
    case 221: return answer({int(doc.GetPID())});
    case 222: return answer({int(doc.GetOstorName(nullptr))});
    case 223: return answer({int(doc.PutOstorName(nullptr))});
    case 224: return answer({int(doc.CircuitHasChanged())});
    case 225: return answer({int(doc.SetIsClosing())});
    case 226: doc.SetPreferences(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()); break;
    case 227: {
        long p = 0, q = 0, r = 0, s = 0;
        doc.GetPreferences(&p, &q, &r, &s);
        return answer({int(p), int(q), int(r), int(s)});
    }
    case 228: doc.WBModeChanged(a[0].toInt()); break;
    case 300: return answer({0});
    default: break;
    }
    return message.createReply();
}

QVariant CDocumentObject::GetProperty(int dispid) const {
    Wyvane& doc = *m_doc;
    switch (dispid) {
    case 101: return int(doc.GetAppID());
    case 102: return int(doc.GetServerWndHandle());
    case 103: return int(doc.GetAppMode());
    case 104: return int(doc.GetAppRunMode());
    case 105: return int(doc.GetAppVisible());
    case 106: return doc.IsAppDirty() != 0;
    case 107: return doc.GetAppReadOnly() != 0;
    case 108: return doc.GetUseProjectOstor() != 0;
    default: return {};
    }
}

void CDocumentObject::SetProperty(int dispid, const QVariant& value, const QDBusMessage& message) {
    Wyvane& doc = *m_doc;
    switch (dispid) {
    case 101: doc.SetAppID(value.toInt()); break;
    case 102:
        // The host is the connection that named its window.
        m_host = message.service();
        doc.SetServerWndHandle(value.toInt());
        break;
    case 103: doc.SetAppMode(value.toInt()); break;
    case 104: doc.SetAppRunMode(value.toInt()); break;
    case 105: doc.SetAppVisible(value.toInt()); break;
    case 106: doc.SetModifiedFlag(value.toBool() ? TRUE : FALSE); break;
    case 107: doc.SetAppReadOnly(value.toBool() ? TRUE : FALSE); break;
    case 108: doc.SetUseProjectOstor(value.toBool() ? TRUE : FALSE); break;
    default: break;
    }
}

QDBusMessage CDocumentObject::PropertyCall(const QDBusMessage& message) {
    const QList<QVariant> a = message.arguments();
    const QString member = message.member();
    const QString sig = message.signature();
    auto unknownInterface = [&] {
        return message.createErrorReply(QDBusError::UnknownInterface,
                                        QStringLiteral("No interface %1 here").arg(a.value(0).toString()));
    };
    const bool ours = !a.isEmpty() && (a[0].toString().isEmpty() || a[0].toString() == QLatin1String(kDocumentInterface));
    if (member == QLatin1String("GetAll") && sig == QLatin1String("s")) {
        if (!ours)
            return unknownInterface();
        QVariantMap all;
        for (const auto& e : DocumentDispatchTable())
            if (e.property)
                all.insert(QLatin1String(e.name), GetProperty(e.dispid));
        return message.createReply(QVariant::fromValue(all));
    }
    const bool get = member == QLatin1String("Get") && sig == QLatin1String("ss");
    const bool set = member == QLatin1String("Set") && sig == QLatin1String("ssv");
    if (!get && !set)
        return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such property call"));
    if (!ours)
        return unknownInterface();
    const DocumentDispatchEntry* entry = FindEntry(a[1].toString(), true);
    if (!entry)
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        QStringLiteral("No property %1").arg(a[1].toString()));
    if (get)
        return message.createReply(QVariant::fromValue(QDBusVariant(GetProperty(entry->dispid))));
    const QVariant value = a[2].value<QDBusVariant>().variant();
    const bool isBool = entry->out[0] == 'b';
    if (value.metaType().id() != (isBool ? QMetaType::Bool : QMetaType::Int))
        return message.createErrorReply(QDBusError::InvalidSignature,
                                        QStringLiteral("%1 is of type %2").arg(a[1].toString(), entry->out));
    SetProperty(entry->dispid, value, message);
    return message.createReply();
}

bool CDocumentObject::HostWindowExists() const {
    if (m_host.isEmpty() || !m_connection.isConnected())
        return false;
    const QDBusConnectionInterface* bus = m_connection.interface();
    if (!bus)
        return false;
    const QDBusReply<bool> owned = bus->isServiceRegistered(m_host);
    return owned.isValid() && owned.value();
}

void CDocumentObject::PostToHost(UINT message, LONG wParam, LONG lParam) {
    if (m_host.isEmpty())
        return;
    QDBusMessage notice = QDBusMessage::createTargetedSignal(m_host, m_path, QLatin1String(kDocumentInterface),
                                                             QStringLiteral("HostNotice"));
    notice << static_cast<int>(message) << static_cast<int>(wParam) << static_cast<int>(lParam);
    m_connection.send(notice);  // a host that has gone is not an error
}
