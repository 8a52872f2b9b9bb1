#pragma once
// Whether the print dialog lists folders without reading files: the completer of its output
// file and the file dialog of its "..." button each name a file's type as the quiet provider
// does (see quiet_icons_check.h).
#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QPrintDialog>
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

}  // namespace vld::testing
