/*
 * Turns Windows-style filter strings into Qt name filters, matches names against them, drives open
 * dialogs and maps message box types to icons, checking each result. The conversion tests are
 * tables of inputs and expected answers. The dialog tests work on files in a temporary folder that
 * goes away with the test. A modal question does not return until its dialog closes, so a test
 * queues its answer on the event loop before it asks, and reads the results after the call comes
 * back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>

#include "vld/qt_file_dialog.h"
#include "vld/qt_msgbox.h"
#include "vld/qt_quiet_icons.h"
#include "vld/quiet_icons_check.h"

namespace {

// The input is pairs of description and patterns, parted by bars. Each pair becomes one filter
// with its patterns in brackets, blanks in place of semicolons: "Pictures|*.png||" gives "Pictures
// (*.png)". Patterns that the description already shows in brackets appear once in the result, not
// twice.
TEST(QtFileDialog, TurnsTheFilterIntoNameFilters) {
    struct Case {
        const char* filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"Bitmap Files (*.bmp;*.dib)|*.bmp;*.dib|Icon Files (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|"
         "All Files (*.*)|*.*||",
         {"Bitmap Files (*.bmp *.dib)", "Icon Files (*.ico)", "Enhanced Metafiles (*.emf)", "All Files (*)"}},
        {"Pictures|*.png||", {"Pictures (*.png)"}},
        // The studio's filters: the macro filter's empty pattern and blank, "*.*" as every file.
        {"TAvix Macro Files (*.khm)|*.khm;|All Files (*.*) |*.*|", {"TAvix Macro Files (*.khm)", "All Files (*)"}},
        {"TAvixEx files (*.khx)|*.khx|TAvixEx files (*.ktx;*.ktd)|*.ktx;*.ktd|TAvix Macro Files (*.khm)|*.khm|"
         "All files(*.*)|*.*||",
         {"TAvixEx files (*.khx)", "TAvixEx files (*.ktx *.ktd)", "TAvix Macro Files (*.khm)", "All files (*)"}},
        {"TAvixEx files (*.ktx;*.ktd)|*.ktx;*.ktd|TAvixEx files (*.khx)|*.khx|All files(*.*)|*.*||",
         {"TAvixEx files (*.ktx *.ktd)", "TAvixEx files (*.khx)", "All files (*)"}},
        {"Raw floating point file (*.F32)|*.F32|Raw 32-bit integer file (*.I32)|*.I32|Raw 16-bit integer file "
         "(*.I16)|*.I16|Ascii text file (*.TXT)|*.TXT|Wave file (*.wav)|*.wav|All Files (*.*)|*.*||",
         {"Raw floating point file (*.F32)", "Raw 32-bit integer file (*.I32)", "Raw 16-bit integer file (*.I16)",
          "Ascii text file (*.TXT)", "Wave file (*.wav)", "All Files (*)"}},
        // A description without patterns is not a filter.
        {"Pictures|", {}},
        {"", {}},
    };
    // The lists are compared in order as well as content, because the dialog offers its filters in
    // this order. The input string is printed to tell which row failed.
    for (const Case& k : cases) EXPECT_EQ(QtFileDialog::NameFilters(k.filter), k.expected) << k.filter;
}

TEST(QtFileDialog, MatchesRegardlessOfCase) {
    const QStringList macro = QtFileDialog::NameFilters("TAvix Macro Files (*.khm)|*.khm;|All Files (*.*) |*.*|");
    // An assertion that ends the test, because the loop below indexes both entries.
    ASSERT_EQ(macro.size(), 2);
    struct Case {
        const char* name;
        bool macro;
        bool all;
    };
    // "x.khm.bak" shows that the pattern has to match to the end of the name, and "README" that
    // the all-files filter takes a name without a dot.
    const Case cases[] = {{"x.KHM", true, true}, {"x.khm", true, true}, {"x.khm.bak", false, true},
                          {"README", false, true}, {"data.F32", false, true}};
    for (const Case& k : cases) {
        EXPECT_EQ(QtFileDialog::Matches(macro[0], k.name), k.macro) << k.name;
        EXPECT_EQ(QtFileDialog::Matches(macro[1], k.name), k.all) << k.name;
    }
    // The reverse of the first row: here the pattern is in capitals and the name is not.
    const QStringList raw = QtFileDialog::NameFilters("Raw floating point file (*.F32)|*.F32||");
    EXPECT_TRUE(QtFileDialog::Matches(raw[0], "capture.f32"));
}

TEST(QtFileDialog, TheDialogListsFilesRegardlessOfCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each stream is a temporary that closes at the end of its statement, so all three files are
    // complete on disk before the dialog lists the folder.
    for (const char* name : {"x.KHM", "y.khm", "z.txt"}) std::ofstream(dir.filePath(name).toStdString()) << "M";
    QFileDialog dialog;
    // The model looked up below is a child of Qt's own widget dialog. A native dialog would have
    // no such child to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QtFileDialog::ApplyNameFilters(dialog, "TAvix Macro Files (*.khm)|*.khm;|All Files (*.*) |*.*|");
    dialog.setDirectory(dir.path());
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // The model reads the folder in the background, so the rows are collected afresh at each call.
    // Sorting makes the result independent of the order in which the rows arrived.
    const auto listed = [&] {
        QStringList names;
        const QModelIndex parent = model->index(dir.path());
        for (int r = 0; r < model->rowCount(parent); ++r) names << model->index(r, 0, parent).data().toString();
        names.sort();
        return names;
    };
    // Runs the event loop and tries again until the lists agree or time runs out. A plain
    // comparison here could see a folder that is not loaded yet.
    QTRY_COMPARE(listed(), (QStringList{"x.KHM", "y.khm"}));
    // The text has to be the converted filter, "(*)" and not "(*.*)", as that is the entry the
    // dialog holds.
    dialog.selectNameFilter("All Files (*)");
    QTRY_COMPARE(listed(), (QStringList{"x.KHM", "y.khm", "z.txt"}));
}

// The modal dialog is answered from the event loop it runs.
void answerNextDialog(const QString& file) {
    // A zero timer fires once an event loop runs, which is the dialog's own loop. The name is
    // captured by value because this function has returned by then.
    QTimer::singleShot(0, [file] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            // An empty name stands for the user pressing Cancel.
            if (file.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(file);
                // QFileDialog makes accept protected while QDialog has it public. The call is
                // virtual, so the file dialog's own version still runs.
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
    // Queued before the question. Placed after it, the answer would not be reached, since the call
    // blocks until the dialog closes.
    answerNextDialog(file);
    ASSERT_TRUE(dialog.AskOpenFile("bmp", "Bitmap Files (*.bmp)|*.bmp||", path));
    EXPECT_EQ(QString::fromUtf8(path.GetString()), file);
    answerNextDialog(QString());
    EXPECT_FALSE(dialog.AskOpenFile("bmp", "Bitmap Files (*.bmp)|*.bmp||", path));
}

// The titled question: its title, and the name field starting with the pattern.
TEST(QtFileDialog, TheTitledQuestionShowsItsTitleAndInitialName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("b.bmp");
    std::ofstream(file.toStdString()) << "BM";
    QString title, name;
    // Capturing by reference is enough here: the timer fires inside the question below, while
    // these locals are still alive.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            // Title and name are read before a file is selected, because selecting one rewrites
            // the name field.
            title = d->windowTitle();
            // "fileNameEdit" is the object name of the line edit in Qt's own dialog. If it is not
            // found, the name stays empty and the comparison below fails.
            if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) name = edit->text();
            d->selectFile(file);
            static_cast<QDialog*>(d)->accept();
            return;
        }
    });
    QtFileDialog dialog;
    CString path;
    ASSERT_TRUE(dialog.AskOpenFileTitled("Specify Image File", "*.bmp", "bmp",
                                         "Image Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*||", path));
    EXPECT_EQ(title, "Specify Image File");
    EXPECT_EQ(name, "*.bmp");
    EXPECT_EQ(QString::fromUtf8(path.GetString()), file);
}

// The dialogs' provider names a file's type by its name; the stock one reads the file, which the
// check must catch or it would prove nothing.
TEST(QuietIcons, NameTypesWithoutReadingFiles) {
    EXPECT_EQ(vld::testing::quietIconsFaults(&vld::qt::QuietIcons()), "");
    const QFileIconProvider stock;
    EXPECT_NE(vld::testing::quietIconsFaults(&stock), "");
}

// The open dialog lists a folder without reading its files (a read of a special file under
// /proc never ends, and the dialog with it).
TEST(QtFileDialog, TheDialogNamesTypesWithoutReadingFiles) {
    // Made before the question so that it is in place when the dialog opens. The question then
    // ends as cancelled, and what was found is read from the check afterwards.
    vld::testing::NextFileDialogCheck check;
    QtFileDialog dialog;
    CString path;
    EXPECT_FALSE(dialog.AskOpenFile("bmp", "Bitmap Files (*.bmp)|*.bmp||", path));
    EXPECT_EQ(check.faults, "");
}

}  // namespace

// A message box's icon field is one value: a warning is neither an error nor a question.
TEST(QtMessageBox, TheIconFieldIsComparedWhole) {
    // The icon values share bits, so testing single bits would confuse them: the warning value
    // 0x30 contains both the error's 0x10 and the question's 0x20. The rows with button flags show
    // that those bits do not disturb the icon.
    const struct {
        unsigned type;
        QMessageBox::Icon icon;
    } cases[] = {
        {vld::ui::MB_OK, QMessageBox::NoIcon},
        {vld::ui::MB_ICONERROR, QMessageBox::Critical},
        {vld::ui::MB_ICONQUESTION | vld::ui::MB_YESNO, QMessageBox::Question},
        {vld::ui::MB_ICONWARNING, QMessageBox::Warning},
        {vld::ui::MB_ICONWARNING | vld::ui::MB_OKCANCEL, QMessageBox::Warning},
        {vld::ui::MB_ICONINFORMATION, QMessageBox::Information},
    };
    for (const auto& c : cases) EXPECT_EQ(vld::qt::MessageBoxIcon(c.type), c.icon) << c.type;
}
