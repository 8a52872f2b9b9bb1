#pragma once
// One document's object on the bus: dispatches the interface's methods and properties to the
// document and carries its notices to the host that set ServerWndHandle.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include "vld/circuit/automation.h"
#include "vld/circuit/dbus/docbus.h"

// The rule of CDocumentBus::CommandUnderway, with the host calls under way counted.
bool CommandUnderway(int callsUnderway);

class CDocumentObject final : public QDBusVirtualObject, public IHostLink {
public:
    // `depth` counts the calls under way, so that a document closed by a call is released
    // only when the call has answered.
    CDocumentObject(Wyvane* doc, const QDBusConnection& connection, QString path, int* depth);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    bool HostWindowExists() const override;
    void PostToHost(UINT message, LONG wParam, LONG lParam) override;

    const QString& Path() const { return m_path; }
    Wyvane* Document() const { return m_doc; }
    // The document is going: calls from now on answer an error.
    void Detach() { m_doc = nullptr; }

private:
    QDBusMessage CallMethod(const DocumentDispatchEntry& entry, const QDBusMessage& message);
    QDBusMessage PropertyCall(const QDBusMessage& message);
    QVariant GetProperty(int dispid) const;
    void SetProperty(int dispid, const QVariant& value, const QDBusMessage& message);

    Wyvane* m_doc;
    QDBusConnection m_connection;
    QString m_path;
    QString m_host;  // the unique name of the connection that set ServerWndHandle
    int* m_depth;
};
