/*
 * Opens the macro configuration dialog and the reload question over m_parent, or over the active
 * window when none is set. A request is copied into the dialog before exec, and the edited
 * variable text comes back only on acceptance; any other ending gives nullopt.
 */
#include "vld/macros/qt/macrodialogs_qt.h"

#include <QApplication>

#include "vld/macros/qt/macrowindows.h"
#include "vld/macros/qt/pickdialogs.h"

std::optional<MacroConfigureResult> QtMacroDialogs::ConfigureMacro(const MacroConfigureRequest& request) {
    CMacroIODlg dialog(m_parent ? m_parent : QApplication::activeWindow());
    dialog.symbol = request.symbol;
    dialog.varText = request.varText;
    dialog.macroName = request.macroName;
    dialog.dialogScript = request.dialogScript;
    dialog.rowScripts = request.rowScripts;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return MacroConfigureResult{request.macroName, dialog.varText};
}

int QtMacroDialogs::ReloadChoice(const CString& title, const CString& filePath, bool noDiskFile) {
    return CReloadChoiceDlg::Ask(title, filePath, noDiskFile, m_parent ? m_parent : QApplication::activeWindow());
}
