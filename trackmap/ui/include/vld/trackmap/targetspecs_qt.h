#pragma once
// The target specifications dialog as a Qt dialog over CTargetSpecsDlg. Every control's
// object name is its resource id ("1067"), so tests and scripts find it.
#include <QDialog>
#include <map>

#include "vld/trackmap/targetspecs.h"

class QWidget;

class CTargetSpecsQtDialog : public QDialog {
public:
    CTargetSpecsQtDialog(CTargetSpecsDlg& logic, QWidget* parent = nullptr);
    // The logic's control state into the widgets, and the user's edits back.
    void ShowState();
    void TakeEdits();
    QWidget* Control(int id) const;
    // Cancel, also by Esc or the window's close button: the window's place is remembered.
    void reject() override;

private:
    void Press(int id);
    RECT WindowRect() const;

    CTargetSpecsDlg& m_logic;
    std::map<int, QWidget*> m_widgets;
    bool m_showing = false;
};

// Shows the dialog modally for the model.
class CQtTargetSpecsPort : public ITargetSpecsPort {
public:
    explicit CQtTargetSpecsPort(QWidget* parent = nullptr) : m_parent(parent) {}
    bool Run(CTargetSpecsDlg& dialog) override;

private:
    QWidget* m_parent;
};
