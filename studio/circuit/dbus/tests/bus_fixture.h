#pragma once
// A studio side and a host side on the session bus of the test run, each on its own
// connection; the host finds documents by class id and hears its notices.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>

#include <unistd.h>

#include <memory>
#include <vector>

#include "fake_studio_window.h"
#include "vld/circuit/dbus/docbus.h"
#include "vld/circuit/wyvane.h"

struct Notice {
    int message, wParam, lParam;
    bool operator==(const Notice&) const = default;
};

class NoticeCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<Notice> notices;
public slots:
    void HostNotice(int message, int wParam, int lParam) { notices.push_back({message, wParam, lParam}); }
};

// Connection names are local to the process; the names on the bus are the unique ones.
inline QString ConnectionName(const char* role) {
    static int serial = 0;
    return QStringLiteral("%1-%2-%3").arg(QLatin1String(role)).arg(::getpid()).arg(++serial);
}

class BusTest : public ::testing::Test {
protected:
    BusTest()
        : studioName(ConnectionName("studio")),
          hostName(ConnectionName("host")),
          studio(QDBusConnection::connectToBus(QDBusConnection::SessionBus, studioName)),
          host(QDBusConnection::connectToBus(QDBusConnection::SessionBus, hostName)) {}

    void SetUp() override {
        ASSERT_TRUE(studio.isConnected()) << "no session bus: run under dbus-run-session";
        ASSERT_TRUE(host.isConnected());
        bus = std::make_unique<CDocumentBus>(studio);
        ASSERT_TRUE(bus->Start());
        SetAutomationServer(bus.get());
    }

    void TearDown() override {
        docs.clear();
        SetAutomationServer(nullptr);
        bus.reset();
        QDBusConnection::disconnectFromBus(hostName);
        QDBusConnection::disconnectFromBus(studioName);
    }

    Wyvane& NewDocument() {
        docs.push_back(std::make_unique<Wyvane>());
        return *docs.back();
    }

    QDBusMessage Call(const QString& path, const char* iface, const char* member, const QList<QVariant>& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(studio.baseService(), path, QLatin1String(iface),
                                                        QLatin1String(member));
        m.setArguments(args);
        return host.call(m, QDBus::BlockWithGui, 10000);
    }
    QDBusMessage CallDoc(const QString& path, const char* member, const QList<QVariant>& args = {}) {
        return Call(path, kDocumentInterface, member, args);
    }
    QVariant Get(const QString& path, const char* property) {
        const QDBusMessage r = Call(path, "org.freedesktop.DBus.Properties", "Get",
                                    {QLatin1String(kDocumentInterface), QLatin1String(property)});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage Set(const QString& path, const char* property, const QVariant& value) {
        return Call(path, "org.freedesktop.DBus.Properties", "Set",
                    {QLatin1String(kDocumentInterface), QLatin1String(property), QVariant::fromValue(QDBusVariant(value))});
    }
    // The path GetActiveObject answers, or the error's name.
    QString ActiveObject(const QString& classId = QLatin1String(kDocumentClassId)) {
        const QDBusMessage r = Call(QLatin1String(kRunningObjectsPath), kRunningObjectsInterface, "GetActiveObject", {classId});
        if (r.type() != QDBusMessage::ReplyMessage)
            return r.errorName();
        return r.arguments().value(0).value<QDBusObjectPath>().path();
    }
    // Becomes the document's host: id 7, a window handle, the mode; hears its notices.
    void BeHost(const QString& path, int mode) {
        ASSERT_TRUE(host.connect(studio.baseService(), path, QLatin1String(kDocumentInterface),
                                 QStringLiteral("HostNotice"), &catcher, SLOT(HostNotice(int, int, int))));
        EXPECT_EQ(Set(path, "AppID", 7).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(Set(path, "ServerWndHandle", 0x5150).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(Set(path, "AppMode", mode).type(), QDBusMessage::ReplyMessage);
    }
    // Waits (bounded) until the catcher holds n notices.
    bool WaitNotices(std::size_t n) {
        QDeadlineTimer deadline(10000);
        while (catcher.notices.size() < n && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return catcher.notices.size() >= n;
    }
    // One call to the studio and back, answered on the studio's thread after everything that
    // thread had queued before it: every notice sent before then has arrived after it.
    void RoundTrip() {
        Call(QLatin1String(kRunningObjectsPath), kRunningObjectsInterface, "GetActiveObject", {QString()});
        QCoreApplication::processEvents();
    }

    QString studioName, hostName;
    QDBusConnection studio, host;
    std::unique_ptr<CDocumentBus> bus;
    std::vector<std::unique_ptr<Wyvane>> docs;
    NoticeCatcher catcher;
};
