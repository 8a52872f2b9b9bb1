#include "vld/qt_file_dialog.h"

#include <QFileDialog>
#include <QRegularExpression>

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
        for (QString& p : patterns) p = p.trimmed();
        if (patterns.isEmpty()) continue;
        out << QStringLiteral("%1 (%2)").arg(description, patterns.join(u' '));
    }
    return out;
}

BOOL QtFileDialog::AskOpenFile(const CString& defaultExtension, const CString& filter, CString& path) {
    QFileDialog dialog(m_parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromUtf8(defaultExtension.GetString()));
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted) return FALSE;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return FALSE;
    path = chosen.front().toUtf8().constData();
    return TRUE;
}
