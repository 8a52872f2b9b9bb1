/*
 * Runs Qt's own file dialog for callers that describe file types in the Windows form, descriptions
 * and patterns separated by bars. NameFilters turns that string into Qt's name filters and
 * ApplyNameFilters sets them on a dialog. SelectStart and TakePattern deal with names holding
 * wildcards, which choose what is listed and not a file. AskOpenFileTitled puts a dialog together,
 * runs it and writes the path only when a file was accepted.
 */
#include "vld/qt_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include "vld/qt_quiet_icons.h"
#include "vld/qt_file_names.h"

// For example, "Text (*.txt)|*.txt|All|*.*||" gives "Text (*.txt)" and "All (*)". A last
// description without a pattern part is ignored.
QStringList QtFileDialog::NameFilters(const CString& filter) {
    const QStringList parts = QString::fromUtf8(filter.GetString()).split(u'|');
    QStringList out;
    // Pairs up to the empty part that ends the list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString description = parts[i];
        // Qt reads the patterns from the parentheses: the description's own go.
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")));
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            // Qt reads "*.*" as names with a dot.
            if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
        }
        patterns.removeAll(QString());
        if (patterns.isEmpty()) continue;
        // One arg call fills both places, so a "%2" inside a description stays plain text.
        out << QStringLiteral("%1 (%2)").arg(description, patterns.join(u' '));
    }
    return out;
}

bool QtFileDialog::Matches(const QString& nameFilter, const QString& fileName) {
    // The patterns are what the last parentheses hold, as Qt reads a name filter.
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const qsizetype close = nameFilter.lastIndexOf(u')');
    // A filter without parentheses, such as the bare pattern TakePattern adds, is itself the list.
    const QString list = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    for (const QString& pattern : list.split(u' ', Qt::SkipEmptyParts)) {
        // The expression is anchored, so the pattern must cover the whole name: "A.BMP" fits
        // "*.bmp" but "a.bmp.bak" does not.
        const QRegularExpression rx(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (rx.match(fileName).hasMatch()) return true;
    }
    return false;
}

void QtFileDialog::ApplyNameFilters(QFileDialog& dialog, const CString& filter) {
    // The dialog's file model matches regardless of case unless asked not to.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const QStringList filters = NameFilters(filter);
    // With no usable pair the dialog keeps the filters it has.
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
}

// Only * and ? count, so a name with square brackets is still taken as a file.
bool QtFileDialog::IsPattern(const QString& fileName) { return fileName.contains(u'*') || fileName.contains(u'?'); }

void QtFileDialog::SelectStart(QFileDialog& dialog, const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    if (!IsPattern(info.fileName())) {
        dialog.selectFile(path);
        return;
    }
    // For a bare pattern path() would be ".", which would move the dialog to the working
    // directory, so the folder changes only when the path names one.
    if (path.contains(u'/')) dialog.setDirectory(info.path());
    dialog.selectFile(QString());
}

bool QtFileDialog::TakePattern(QFileDialog& dialog, const QString& chosen) {
    const QFileInfo typed(chosen);
    if (!IsPattern(typed.fileName())) return false;
    // A pattern taken before (a filter without a description) gives way to the new one.
    QStringList filters = dialog.nameFilters();
    // Filters built by NameFilters always hold a parenthesis, so one without it can only be an
    // earlier pattern.
    filters.removeIf([](const QString& f) { return !f.contains(u'('); });
    // The type chosen keeps its extension for the name typed next.
    const QString suffix = dialog.defaultSuffix();
    dialog.setDirectory(typed.path());
    dialog.setNameFilters(QStringList{typed.fileName()} + filters);
    dialog.setDefaultSuffix(suffix);
    // Otherwise the pattern would stay in the name field as if it were a file name. The field is
    // found by the object name Qt gives it, and is left alone if there is none.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
    return true;
}

BOOL QtFileDialog::AskOpenFile(const CString& defaultExtension, const CString& filter, CString& path) {
    // The empty title and name make the titled form leave the dialog's defaults in place.
    return AskOpenFileTitled("", "", defaultExtension, filter, path);
}

BOOL QtFileDialog::AskOpenFileTitled(const CString& title, const CString& initialName, const CString& defaultExtension,
                                     const CString& filter, CString& path) {
    QFileDialog dialog(m_parent);
    vld::qt::UseQuietIcons(dialog);
    if (!title.IsEmpty()) dialog.setWindowTitle(QString::fromUtf8(title.GetString()));
    // The icon provider works only in Qt's own dialog; a native one would not use it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromUtf8(defaultExtension.GetString()));
    ApplyNameFilters(dialog, filter);
    if (!initialName.IsEmpty()) dialog.selectFile(vld::FileNameToQt(initialName.str()));
    // On cancel the caller's path keeps its old value.
    if (dialog.exec() != QDialog::Accepted) return FALSE;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return FALSE;
    path = CString(vld::FileNameFromQt(chosen.front()));
    return TRUE;
}
