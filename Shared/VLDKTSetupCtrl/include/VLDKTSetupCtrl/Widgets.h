#pragma once
// Small widgets the setup controls share: the up-down control, the property page, the
// property frame and the about box.
#include <QDialog>
#include <QWidget>

#include "VLDKTSetupCtrl/Identities.h"
#include "vld/export.h"

class QToolButton;

namespace vld::setup {

// Two arrow buttons; Stepped(true) for the upper one.
class VLD_EXPORT UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

signals:
    void Stepped(bool up);

private:
    QToolButton* m_up;
    QToolButton* m_down;
};

// A property page: captioned "General", with no editing controls.
class VLD_EXPORT SetupPropertyPage : public QWidget {
    Q_OBJECT
public:
    SetupPropertyPage(const PageClassInfo& info, QWidget* parent = nullptr);
    const PageClassInfo& Info() const { return m_info; }

private:
    const PageClassInfo& m_info;
};

// The modal frame around a control's pages: one tab per page, OK and Cancel.
class VLD_EXPORT PropertyFrame : public QDialog {
    Q_OBJECT
public:
    PropertyFrame(const ControlClassInfo& info, QWidget* parent);
};

// "About <type name>": the control's icon, "<type name>, Version 1.0" and OK.
class VLD_EXPORT SetupAboutBox : public QDialog {
    Q_OBJECT
public:
    SetupAboutBox(const ControlClassInfo& info, QWidget* parent);
};

// The controls' own icon, drawn in code.
VLD_EXPORT QPixmap SetupControlIcon(int size);

}  // namespace vld::setup
