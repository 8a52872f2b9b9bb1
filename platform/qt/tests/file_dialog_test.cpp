#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>

#include "vld/qt_file_dialog.h"

namespace {

TEST(QtFileDialog, TurnsTheFilterIntoNameFilters) {
    struct Case {
        const char* filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"Bitmap Files (*.bmp;*.dib)|*.bmp;*.dib|Icon Files (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|"
         "All Files (*.*)|*.*||",
         {"Bitmap Files (*.bmp *.dib)", "Icon Files (*.ico)", "Enhanced Metafiles (*.emf)", "All Files (*.*)"}},
        {"Pictures|*.png||", {"Pictures (*.png)"}},
        // A description without patterns is not a filter.
        {"Pictures|", {}},
        {"", {}},
    };
    for (const Case& k : cases) EXPECT_EQ(QtFileDialog::NameFilters(k.filter), k.expected) << k.filter;
}

// The modal dialog is answered from the event loop it runs.
void answerNextDialog(const QString& file) {
    QTimer::singleShot(0, [file] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            if (file.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(file);
                static_cast<QDialog*>(d)->accept();
            }
            return;
        }
    });
}

TEST(QtFileDialog, AnswersTheChosenFileOrCancel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a.bmp");
    std::ofstream(file.toStdString()) << "BM";
    QtFileDialog dialog;
    CString path;
    answerNextDialog(file);
    ASSERT_TRUE(dialog.AskOpenFile("bmp", "Bitmap Files (*.bmp)|*.bmp||", path));
    EXPECT_EQ(QString::fromUtf8(path.GetString()), file);
    answerNextDialog(QString());
    EXPECT_FALSE(dialog.AskOpenFile("bmp", "Bitmap Files (*.bmp)|*.bmp||", path));
}

}  // namespace
