/*
 * Drives the dialogs that pick a macro from a folder, browse for a macro file, and ask what to do
 * about a reload. The picker and browser tests share a fixture that fills a temporary folder with
 * small macro files and collects message boxes instead of showing them. Each test opens a dialog
 * on that folder, selects by mouse, key or direct handler call, and then checks the picture, the
 * description, the returned path and the collected messages. The reload tests need no folder and
 * check how buttons map to numeric answers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/mypicwind.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/qt/shortcutlist.h"
#include "vld/msgbox.h"
#include "vld/not_a_file.h"
#include "vld/quiet_icons_check.h"

namespace fs = std::filesystem;

namespace {

// Builds a macro body in memory and replaces the file with its serialized bytes. Without a face
// the description is still written, which lets the tests show that the dialogs leave both picture
// and text blank for such a body.
void WriteMacro(const fs::path& file, const char* description, bool withFace) {
    CBigSymbol body;
    body.m_description = description;
    if (withFace) body.SetFace(new CDiagramSymbol);
    const std::vector<BYTE> bytes = WriteMacroFile(body);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // dialog opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A package folder, the message boxes it shows, and the current folder checked unchanged.
class PickMacrosTest : public ::testing::Test {
protected:
    // The process id keeps simultaneous runs apart, and clearing the folder first removes what an
    // earlier run with the same id may have left.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vld-pick-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "empty");
        // The label and the second line are there to be dropped: the tests expect this description
        // to show as just "low pass".
        WriteMacro(dir / "Filter.ktm", "Description:  low pass\r\nmore", true);
        // The upper-case extension must be listed too, and the returned path must keep its
        // spelling.
        WriteMacro(dir / "amp.KTM", "Description:  gain\r\n", true);
        WriteMacro(dir / "Bare.ktm", "Description:  no face\r\n", false);
        std::ofstream(dir / "notes.txt") << "not a macro";
        // A folder with a macro's extension, like the text file above, must stay out of the list,
        // which is expected to hold exactly three items.
        fs::create_directories(dir / "Folder.ktm");
        cwd = fs::current_path();
        // Answers OK at once, so no test waits on a box. The lambda holds this fixture's pointer
        // and must be taken out before the fixture goes.
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return int(vld::ui::IDOK);
        });
    }
    void TearDown() override {
        vld::ui::setMessageBoxPresenter({});
        EXPECT_EQ(fs::current_path(), cwd);
        fs::remove_all(dir);
    }
    // Gives the list row with exactly this text, without the extension, or -1 if there is none.
    int Row(CPickPMDlg& dialog, const char* name) {
        const auto items = dialog.List()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return items.isEmpty() ? -1 : dialog.List()->row(items.first());
    }
    fs::path dir, cwd;
    std::vector<std::string> messages;
};

TEST_F(PickMacrosTest, ListsTheMacroFilesInNameOrderAndShowsTheClickedOne) {
    CPickPMDlg dialog("Filters", dir);
    EXPECT_EQ(dialog.windowTitle(), "Filters");
    ASSERT_EQ(dialog.List()->count(), 3);
    // Capitals sort before small letters, so "amp" comes after "Filter".
    EXPECT_EQ(dialog.List()->item(0)->text(), "Bare");
    EXPECT_EQ(dialog.List()->item(1)->text(), "Filter");
    EXPECT_EQ(dialog.List()->item(2)->text(), "amp");

    dialog.show();
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list widget itself.
    QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {},
                      dialog.List()->visualItemRect(dialog.List()->item(1)).center());
    ASSERT_NE(dialog.Preview(), nullptr);
    // The picture shows the very face object of the loaded body, not a copy of it.
    EXPECT_EQ(dialog.Picture()->GetComponent(), dialog.Preview()->GetFace());
    EXPECT_EQ(dialog.Description()->text(), "low pass");

    // The same item again reads nothing: the file's going unnoticed shows it was not read.
    fs::remove(dir / "Filter.ktm");
    dialog.OnItemClicked(1);
    EXPECT_EQ(dialog.Description()->text(), "low pass");

    // A body without a face shows nothing.
    dialog.OnItemClicked(Row(dialog, "Bare"));
    EXPECT_EQ(dialog.Picture()->GetComponent(), nullptr);
    EXPECT_EQ(dialog.Description()->text(), "");

    dialog.OnItemClicked(Row(dialog, "amp"));
    EXPECT_EQ(dialog.Description()->text(), "gain");
    dialog.InsertButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenPath, dir / "amp.KTM");
    EXPECT_TRUE(messages.empty());
}

// A user who moves through the list with the keys sees, and inserts, the item highlighted.
TEST_F(PickMacrosTest, TheKeyboardPicksAsTheMouseDoes) {
    CPickPMDlg dialog("Filters", dir);
    dialog.show();
    QListWidget* list = dialog.List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(Row(dialog, "Filter"))).center());
    EXPECT_EQ(dialog.Description()->text().toStdString(), "low pass");
    // No click follows, so the preview has to follow the current item: Down moves from row 1,
    // "Filter", to row 2, "amp".
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text().toStdString(), "amp");
    EXPECT_EQ(dialog.Description()->text().toStdString(), "gain");
    ASSERT_NE(dialog.Preview(), nullptr);
    EXPECT_EQ(dialog.Picture()->GetComponent(), dialog.Preview()->GetFace());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenPath, dir / "amp.KTM");

    // Keys alone: each item reached shows its macro, and the last one reached is inserted.
    CPickPMDlg keys("Filters", dir);
    keys.show();
    QListWidget* keyList = keys.List();
    // The order matters, as each key starts from where the previous one stopped: rows 0, 1, 2 and
    // back to 1. Ending on "Filter" shows that Return takes the current item and not simply the
    // last in the list.
    const struct Step {
        Qt::Key key;
        const char* item;
        const char* description;
    } steps[] = {{Qt::Key_Home, "Bare", ""}, {Qt::Key_Down, "Filter", "low pass"}, {Qt::Key_End, "amp", "gain"},
                 {Qt::Key_Up, "Filter", "low pass"}};
    for (const Step& step : steps) {
        QTest::keyClick(keyList, step.key);
        EXPECT_EQ(keyList->currentItem()->text().toStdString(), step.item);
        EXPECT_EQ(keys.Description()->text().toStdString(), step.description);
    }
    QTest::keyClick(keyList, Qt::Key_Return);
    EXPECT_EQ(keys.result(), QDialog::Accepted);
    EXPECT_EQ(keys.chosenPath, dir / "Filter.ktm");
    EXPECT_TRUE(messages.empty());
}

// The list is filled when the dialog is built, so the row outlives its file. The returned path
// comes from the chosen item and does not depend on a preview having loaded.
TEST_F(PickMacrosTest, AFileGoneAfterOpeningShowsNothingAndIsStillReturned) {
    CPickPMDlg dialog("Filters", dir);
    fs::remove(dir / "Filter.ktm");
    dialog.OnItemClicked(Row(dialog, "Filter"));
    EXPECT_EQ(dialog.Preview(), nullptr);
    EXPECT_EQ(dialog.Picture()->GetComponent(), nullptr);
    EXPECT_EQ(dialog.Description()->text(), "");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenPath, dir / "Filter.ktm");
}

// A listed macro file that has become something else (a folder, a pipe with no writer, a
// device, a file larger than a macro runs to, one whose read fails, one the user may not read):
// clicking it waits on nothing and throws nothing. What is no file shows nothing (as a file
// gone does); a file that cannot be read says why; Insert still hands the path on, and the
// insert says why in its turn.
TEST_F(PickMacrosTest, AListedFileThatCannotBeReadIsToldAndStillReturned) {
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        // A real macro file has to be there while the dialog builds its list. It is swapped for
        // the odd one only afterwards, and written anew each round because the round ends by
        // removing it.
        WriteMacro(dir / "Filter.ktm", "Description:  low pass\r\n", true);
        CPickPMDlg dialog("Filters", dir);
        dialog.show();
        fs::remove(dir / "Filter.ktm");
        row.make(dir / "Filter.ktm");
        // Drops the previous round's messages, as the whole list is compared below.
        messages.clear();
        QListWidget* list = dialog.List();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(Row(dialog, "Filter"))).center());
        EXPECT_EQ(dialog.Preview(), nullptr);
        EXPECT_EQ(dialog.Picture()->GetComponent(), nullptr);
        EXPECT_EQ(dialog.Description()->text(), "");
        // The error code overloads report failure without throwing, so an odd entry cannot end the
        // test early.
        std::error_code ec;
        // Something that is still a regular file but cannot be read gives one message with the
        // row's reason; anything else gives none.
        if (fs::is_regular_file(dir / "Filter.ktm", ec)) {
            EXPECT_EQ(messages, std::vector<std::string>{"The file \"" + (dir / "Filter.ktm").string() +
                                                         "\" could not be opened: " + row.why});
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{});
        }
        dialog.InsertButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosenPath, dir / "Filter.ktm");
        fs::remove(dir / "Filter.ktm", ec);
    }
}

TEST_F(PickMacrosTest, InsertWithoutAChoiceAsksForOneAndStays) {
    // One folder has nothing to pick and the other has three macros with none picked, so merely
    // opening a filled list must not count as a choice. Each round adds one message, hence two at
    // the end.
    for (const fs::path& folder : {dir / "empty", dir}) {
        CPickPMDlg dialog("Empty", folder);
        dialog.show();
        dialog.InsertButton()->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.chosenPath.empty());
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Please pick a valid Macro", "Please pick a valid Macro"}));
}

// The browse dialog, whoever opens it, lists a folder without reading its files (a read of a
// special file under /proc never ends, and the dialog with it).
TEST_F(PickMacrosTest, BrowseDialogNamesTypesWithoutReadingFiles) {
    CSymbolBrowselDlg dialog(QString::fromStdString(dir.string()), "Macro files (*.khm)");
    EXPECT_EQ(vld::testing::quietIconsFaults(dialog.iconProvider()), "");
}

TEST_F(PickMacrosTest, BrowseDialogShowsTheSelectedMacroFile) {
    WriteMacro(dir / "Amp.KHM", "Description:  amplifier\r\n", true);
    WriteMacro(dir / "Bare.khm", "Description:  no face\r\n", false);
    const char* hkcu = std::getenv("VLD_HKCU_FILE");
    // Copied because changing the environment may invalidate the text the pointer refers to; later
    // the pointer is only tested for null.
    const std::string oldHkcu = hkcu ? hkcu : "";
    ::setenv("VLD_HKCU_FILE", (dir / "HKCU.reg").c_str(), 1);
    {
        // The inner scope destroys the dialog before the variable is restored, so its whole life
        // runs against the file in the test folder.
        CSymbolBrowselDlg dialog(QString::fromStdString(dir.string()), "Macro files (*.khm)");
        EXPECT_EQ(dialog.windowTitle(), CSymbolBrowselDlg::kCaption);
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Insert");
        EXPECT_EQ(dialog.Shortcuts()->browser, &dialog);
        // As it opens, the file list keeps room beside the picture.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Qt's own file dialog names its two views this way; the tree is measured instead when the
        // detail view is the one showing.
        QAbstractItemView* files = dialog.findChild<QListView*>(QStringLiteral("listView"));
        if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView")); tree && tree->isVisible()) files = tree;
        ASSERT_NE(files, nullptr);
        EXPECT_GE(files->width(), dialog.Picture()->width());

        // The handler is called directly with a full path. The upper-case extension still counts
        // as a macro file.
        dialog.OnFileNameChange(QString::fromStdString((dir / "Amp.KHM").string()));
        ASSERT_NE(dialog.Preview(), nullptr);
        EXPECT_EQ(dialog.Picture()->GetComponent(), dialog.Preview()->GetFace());
        EXPECT_EQ(dialog.Description()->text(), "amplifier");

        // Another extension changes nothing; a body without a face shows nothing.
        dialog.OnFileNameChange(QString::fromStdString((dir / "Filter.ktm").string()));
        EXPECT_EQ(dialog.Description()->text(), "amplifier");
        dialog.OnFileNameChange(QString::fromStdString((dir / "Bare.khm").string()));
        EXPECT_EQ(dialog.Picture()->GetComponent(), nullptr);
        EXPECT_EQ(dialog.Description()->text(), "");
        // This file never existed: the preview is cleared, and the check at the end shows that no
        // message box came up.
        dialog.OnFileNameChange(QString::fromStdString((dir / "gone.khm").string()));
        EXPECT_EQ(dialog.Preview(), nullptr);
    }
    // An unset variable differs from an empty one, so it is removed again if it was not there
    // before.
    if (hkcu) ::setenv("VLD_HKCU_FILE", oldHkcu.c_str(), 1);
    else ::unsetenv("VLD_HKCU_FILE");
    EXPECT_TRUE(messages.empty());
}

TEST(ReloadChoice, EachButtonAnswersItsChoiceAndOverwriteHidesWithoutADiskFile) {
    // Pairs of control id and answer, in button order rather than id order: 1195 comes last and
    // answers 4. The size is asserted first so that the loop stays within both tables.
    const std::vector<std::pair<int, int>> idToChoice{{1193, 0}, {1194, 1}, {1196, 2}, {1197, 3}, {1195, 4}};
    ASSERT_EQ(CReloadChoiceDlg::Buttons().size(), idToChoice.size());
    for (std::size_t i = 0; i < idToChoice.size(); ++i) {
        EXPECT_EQ(CReloadChoiceDlg::Buttons()[i].id, idToChoice[i].first);
        EXPECT_EQ(CReloadChoiceDlg::Buttons()[i].choice, idToChoice[i].second);
        // A click closes the dialog, so each button gets a fresh one.
        CReloadChoiceDlg dialog;
        dialog.title = "Amp";
        dialog.filePath = "/m/amp.khm";
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Amp");
        EXPECT_EQ(dialog.PathText()->text(), "/m/amp.khm");
        // Each button's object name is its id in decimal, such as "1193".
        dialog.findChild<QPushButton*>(QString::number(idToChoice[i].first))->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.choice, idToChoice[i].second);
    }

    CReloadChoiceDlg noFile;
    noFile.title = "Amp";
    noFile.filePath = "/m/amp.khm";
    noFile.noDiskFile = true;
    // A child of a hidden window never counts as visible, so the dialog must be shown before the
    // buttons are checked. The second button check shows that only the overwrite choice is
    // affected, not the whole row.
    noFile.show();
    EXPECT_EQ(noFile.PathText()->text(), "Amp");
    EXPECT_FALSE(noFile.ButtonOf(CReloadChoiceDlg::OverwriteDiskFile)->isVisible());
    EXPECT_TRUE(noFile.ButtonOf(CReloadChoiceDlg::BreakLink)->isVisible());
}

TEST(ReloadChoice, AskAnswersTheButtonOrMinusOneWhenClosed) {
    // Ask blocks until the dialog closes, so the click is queued beforehand and runs once the
    // modal event loop is turning.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CReloadChoiceDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->ButtonOf(CReloadChoiceDlg::BreakLink)->click();
    });
    EXPECT_EQ(CReloadChoiceDlg::Ask("Amp", "/m/amp.khm", false), 3);
    // Closing without a button gives -1, which cannot be mistaken for the first button's answer,
    // 0.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(CReloadChoiceDlg::Ask("Amp", "/m/amp.khm", true), -1);
}

}  // namespace
