#pragma once
// Whether the print dialog lists folders without reading files: the completer of its output
// file and the file dialog of its "..." button each name a file's type as the quiet provider
// does (see quiet_icons_check.h).
#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QAction>
#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QToolButton>

#include "vld/quiet_icons_check.h"

namespace vld::testing {

// Notes the faults of the print dialog that opens next, at the first turn of its event loop:
// the completer's provider, then the provider of the file dialog its "..." button opens (the
// file chosen as the printer first, as the user does), and cancels both; made before the
// command that opens it, read after.
class NextPrintDialogCheck {
public:
    NextPrintDialogCheck() {
        QTimer::singleShot(0, &m_guard, [this] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            faults.clear();
            bool completer = false;
            for (QCompleter* c : dialog->findChildren<QCompleter*>())
                if (auto* files = qobject_cast<QFileSystemModel*>(c->model())) {
                    completer = true;
                    const std::string f = quietIconsFaults(files->iconProvider());
                    if (!f.empty()) faults += "output file completer: " + f;
                }
            if (!completer) faults += "no output file completer\n";
            if (auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers")))
                printers->setCurrentIndex(printers->count() - 1);
            auto* browse = dialog->findChild<QToolButton*>(QStringLiteral("fileBrowser"));
            std::string browsed = "no file dialog opened\n";
            QTimer::singleShot(0, &m_guard, [&browsed] {
                auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!files) return;
                browsed = quietIconsFaults(files->iconProvider());
                files->reject();
            });
            if (browse) browse->click();
            if (!browsed.empty()) faults += "output file dialog: " + browsed;
            dialog->reject();
        });
    }

    std::string faults = "no print dialog opened\n";

private:
    QObject m_guard;  // no check once this is gone
};

// The print button of a print preview; null when it has none.
inline QAction* PreviewPrintButton(QPrintPreviewDialog& preview) {
    const QString label = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction* a : preview.findChildren<QAction*>())
        if (a->text() == label) return a;
    return nullptr;
}

// The same for the print dialog that the next print preview's print button opens; the preview
// is closed after. Made before the command that opens the preview, read after.
class NextPreviewPrintDialogCheck {
public:
    NextPreviewPrintDialogCheck() {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!preview) return;
            m_poll.stop();
            if (QAction* print = PreviewPrintButton(*preview)) {
                NextPrintDialogCheck check;
                print->trigger();
                faults = check.faults;
            } else {
                faults = "no print button\n";
            }
            preview->reject();
        });
        m_poll.start();
    }

    std::string faults = "no print preview opened\n";

private:
    QTimer m_poll;
};

}  // namespace vld::testing
