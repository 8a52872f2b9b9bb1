#pragma once
// Whether a file dialog's icon provider names a file's type without reading the file. Qt's stock
// provider reads a file without a known extension to guess its type, and a read of a special
// file (the kernel's log under /proc) never ends; such a file cannot be made in a test, so a
// file whose content names a type stands in: the stock provider calls it a PDF document.
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <string>

namespace vld::testing {

// What the provider answers wrongly, a line each; empty when it answers as the quiet one does.
inline std::string quietIconsFaults(const QAbstractFileIconProvider* icons) {
    if (!icons) return "no icon provider\n";
    QTemporaryDir dir;
    if (!dir.isValid()) return "no temporary folder\n";
    std::ofstream(dir.filePath("report").toStdString()) << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::ofstream(dir.filePath("page.html").toStdString()) << "<html></html>";
    const struct {
        QString path;
        QString type;
    } cases[] = {
        {dir.filePath("report"), QStringLiteral("File")},  // its content is never read
        {dir.filePath("page.html"), QMimeDatabase().mimeTypeForName(QStringLiteral("text/html")).comment()},
        {dir.path(), QStringLiteral("Folder")},
    };
    std::string faults;
    for (const auto& c : cases) {
        const QFileInfo info(c.path);
        const QString type = icons->type(info);
        if (type != c.type)
            faults += QStringLiteral("%1: \"%2\", not \"%3\"\n").arg(info.fileName(), type, c.type).toStdString();
        if (icons->icon(info).isNull()) faults += info.fileName().toStdString() + ": no icon\n";
    }
    return faults;
}

// Notes the faults of the provider of the file dialog that opens next, at the first turn of its
// event loop, and cancels the dialog; made before the command that opens it, read after.
class NextFileDialogCheck {
public:
    NextFileDialogCheck() {
        QTimer::singleShot(0, &m_guard, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            faults = quietIconsFaults(dialog->iconProvider());
            dialog->reject();
        });
    }

    std::string faults = "no file dialog opened\n";

private:
    QObject m_guard;  // no check once this is gone
};

// Chooses a file in an open file dialog as its user does: the path typed into the name box, then
// Return. (The dialog's selectFile leaves the box as it is while the box has the keys, and an
// accept then asks about the file the box names, in a box of its own.) False without a name box.
inline bool ChooseInFileDialog(QFileDialog& dialog, const QString& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return false;
    name->setText(path);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(name, &enter);
    return true;
}

}  // namespace vld::testing
