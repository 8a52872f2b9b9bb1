#pragma once
// The macro symbol's windows as Qt dialogs: a program with windows installs one at start,
//     static QtMacroDialogs dialogs(mainWindow);
//     SetMacroDialogs(&dialogs);
// "Configure Circuit Macro" is CMacroIODlg (macrowindows.h), "Macro file changed?"
// CReloadChoiceDlg (pickdialogs.h).
#include "vld/macros/macrodialogs.h"

class QWidget;

class QtMacroDialogs : public IMacroDialogs {
public:
    // parent: the window the dialogs belong to; none: the active window.
    explicit QtMacroDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<MacroConfigureResult> ConfigureMacro(const MacroConfigureRequest& request) override;
    int ReloadChoice(const CString& title, const CString& filePath, bool noDiskFile) override;

private:
    QWidget* m_parent;
};
