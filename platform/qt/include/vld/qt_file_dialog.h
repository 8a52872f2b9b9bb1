#pragma once
// The diagram editor's file-open dialog as a Qt dialog.
#include <QStringList>

#include "vld/diagram/controller/file_dialog.h"

class QWidget;

class QtFileDialog : public IODFileDialog {
public:
    explicit QtFileDialog(QWidget* parent = nullptr) : m_parent(parent) {}
    // Modal; only an existing file is accepted.
    BOOL AskOpenFile(const CString& defaultExtension, const CString& filter, CString& path) override;
    // Qt's name filters for a "description|patterns|...||" filter: the patterns, separated by
    // ';' there, go in parentheses after the description.
    static QStringList NameFilters(const CString& filter);

private:
    QWidget* m_parent;
};
