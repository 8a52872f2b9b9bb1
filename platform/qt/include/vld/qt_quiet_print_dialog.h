#pragma once
// The print dialog lists folders twice: the completer of its output file, which lists the folder
// typed so far, and the file dialog its "..." button opens. Qt gives both the stock icon
// provider, which reads a file to guess its type: a path typed under /proc reads the kernel's
// log, a read that never ends, and the window stops with it. Both get the quiet provider here.
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QAction>
#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolButton>
#include <functional>
#include <memory>
#include <utility>

#include "vld/qt_quiet_icons.h"

namespace vld::qt {

// Called at once after making the dialog, before it runs.
inline void UseQuietIcons(QPrintDialog& dialog) {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (auto* files = qobject_cast<QFileSystemModel*>(completer->model())) files->setIconProvider(&QuietIcons());
    // The output file's "..." button opens a file dialog of Qt's own making, which no caller
    // can reach before it lists its folder: ours takes its place and does what it did.
    auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    auto* browse = dialog.findChild<QToolButton*>(QStringLiteral("fileBrowser"));
    auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
    if (!file || !browse) return;
    QObject::disconnect(browse, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(browse, &QAbstractButton::clicked, file, [file, browse, printers] {
        QFileDialog chooser(browse->window(), QPrintDialog::tr("Print To File ..."), file->text());
        UseQuietIcons(chooser);
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setOption(QFileDialog::DontConfirmOverwrite);
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setFileMode(QFileDialog::AnyFile);
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
        const QString chosen = chooser.selectedFiles().front();
        if (chosen.isEmpty()) return;
        file->setText(chosen);
        // The last printer of the list is the file.
        if (printers && printers->count() > 0) printers->setCurrentIndex(printers->count() - 1);
    });
}

// The preview's print button makes its print dialog only when pressed, out of any caller's
// reach: ours takes its place, quiet as above, and on OK runs print (the caller's own, which
// tells what failed) and closes the preview, as Qt's did; make (when given) makes the dialog, one
// of the caller's own kind. Called at once after making the preview, before it runs.
inline void UseQuietPrintDialog(
    QPrintPreviewDialog& preview, QPrinter& printer, std::function<void()> print,
    std::function<std::unique_ptr<QPrintDialog>(QPrinter&, QWidget*)> make = {}) {
    const QString label = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction* action : preview.findChildren<QAction*>()) {
        if (action->text() != label) continue;
        QObject::disconnect(action, &QAction::triggered, &preview, nullptr);
        QObject::connect(action, &QAction::triggered, &preview,
                         [&preview, &printer, print = std::move(print), make = std::move(make)] {
            std::unique_ptr<QPrintDialog> ask =
                make ? make(printer, &preview) : std::make_unique<QPrintDialog>(&printer, &preview);
            UseQuietIcons(*ask);
            if (ask->exec() != QDialog::Accepted) return;
            print();
            preview.accept();
        });
        return;
    }
}

}  // namespace vld::qt
