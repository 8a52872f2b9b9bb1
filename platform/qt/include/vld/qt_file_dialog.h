#pragma once
// The diagram editor's file-open dialog as a Qt dialog.
#include <QString>
#include <QStringList>

#include "vld/diagram/controller/file_dialog.h"

class QFileDialog;
class QWidget;

class QtFileDialog : public IODFileDialog {
public:
    explicit QtFileDialog(QWidget* parent = nullptr) : m_parent(parent) {}
    // Modal; only an existing file is accepted.
    BOOL AskOpenFile(const CString& defaultExtension, const CString& filter, CString& path) override;
    BOOL AskOpenFileTitled(const CString& title, const CString& initialName, const CString& defaultExtension,
                           const CString& filter, CString& path) override;
    // Qt's name filters for a "description|patterns|...||" filter: the patterns, separated by
    // ';' there, go in parentheses after the description. "*.*" is every file, as it was on
    // the system the filters were written for.
    static QStringList NameFilters(const CString& filter);
    // Whether a file name passes one of those name filters; letters match regardless of case,
    // as file names did there. The dialogs below filter the same way.
    static bool Matches(const QString& nameFilter, const QString& fileName);
    // Sets the dialog's filters from the filter string, matching regardless of case.
    static void ApplyNameFilters(QFileDialog& dialog, const CString& filter);
    // Whether a file name holds a wildcard ('*' or '?'): a filter for the list, never a name.
    static bool IsPattern(const QString& fileName);
    // Starts a save dialog at a path: a name is put in the name box; a pattern's folder is
    // opened and the name box left empty.
    static void SelectStart(QFileDialog& dialog, const QString& path);
    // A save dialog's answer that is a pattern ("*.kdm" entered as the name) filters the list:
    // it becomes the first filter, its folder is listed and the name box emptied, the extension
    // a name gets stays, and true says the dialog is to be shown again. False for a name.
    static bool TakePattern(QFileDialog& dialog, const QString& chosen);

private:
    QWidget* m_parent;
};
