// The tracker choice, config and settings dialogs as widgets, offscreen, used as a user would.
#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "../../link/tests/link_testing.h"
#include "vld/paste_check.h"
#include "vld/trackmap/trackerdialogs_qt.h"
#include "vld/qt_file_names.h"

namespace {

namespace fs = std::filesystem;

// Adds nothing to LinkTest; it only gives these tests a suite name. The link, the recorded
// messages, the canned answers and the Configs() folder are inherited.
class TrackerDialogsQt : public LinkTest {};

// Finds a control by its object name, the id in decimal, and by its widget class. A control that
// is missing or of another class fails the test with its id in the output.
template <class W = QWidget>
W* Control(QWidget& dialog, int id) {
    auto* w = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

TEST_F(TrackerDialogsQt, HardwareChoiceListsBothTrackersAndTakesTheTick) {
    StartTrackers(true);
    CSelectMachineDlg logic(*link, "Send Config To...");
    ASSERT_TRUE(logic.Initialize());
    CSelectMachineQtDialog dialog(logic);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Send Config To...");
    auto* list = Control<QListWidget>(dialog, 1000);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);
    // The two trackers may be listed in either order, so the rows are sorted before they are
    // compared, and KD2-B's row is looked up below.
    QStringList rows{list->item(0)->text(), list->item(1)->text()};
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"KD2-A  (127.0.0.2)", "KD2-B  (127.0.0.3)"}));
    auto* tick = Control<QCheckBox>(dialog, 1123);
    EXPECT_TRUE(tick->isChecked());
    // The tick starts on, so one click turns it off, and OK must carry that into m_useDefault.
    tick->click();
    const int b = list->item(0)->text().startsWith("KD2-B") ? 0 : 1;
    list->setCurrentRow(b);
    Control<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(logic.m_name, "KD2-B");
    // The address is one number with its first octet in the top byte: 7F is 127, and the final 03
    // is the 3 at the end of KD2-B's row.
    EXPECT_EQ(logic.m_address, 0x7F000003u);
    EXPECT_FALSE(logic.m_useDefault);
}

TEST_F(TrackerDialogsQt, ConfigDialogsAsWidgets) {
    fs::create_directories(Configs());
    for (const char* n : {"alpha", "beta", "gamma"})
        vld::testing::writeFile(Configs() / (std::string(n) + ".kdm"), "x");
    // The dialogs are given the share's name, but the files they list and delete are those in
    // Configs().
    const std::string share = "\\\\127.0.0.2\\configs";

    CUseConfigDlg use(share, "beta");
    use.Initialize();
    CUseConfigQtDialog useDialog(use);
    EXPECT_EQ(Control<QLabel>(useDialog, 1006)->text(), "Path: \\\\127.0.0.2\\configs");
    EXPECT_EQ(Control<QLabel>(useDialog, 1007)->text(), "Current: beta");
    auto* useList = Control<QListWidget>(useDialog, 1005);
    // The current config is selected from the start, so the button below takes it without a click
    // in the list.
    EXPECT_EQ(useList->currentItem()->text(), "beta");
    Control<QPushButton>(useDialog, 1)->click();
    EXPECT_EQ(use.m_result, CUseConfigDlg::RESULT_SELECT);
    EXPECT_EQ(use.m_name, "beta");

    CSendConfig send(share, "beta");
    send.Initialize();
    CSendConfigQtDialog sendDialog(send);
    sendDialog.show();
    auto* name = Control<QLineEdit>(sendDialog, 1124);
    // Typing stops at the longest name that can be sent; a longer name pasted is refused whole,
    // never cut: what the box holds is what is sent.
    QTest::keyClicks(name, QString(CSendConfig::kMaxNameLength + 5, 'k'));
    // Five keys too many are typed, and the box keeps the first kMaxNameLength.
    EXPECT_EQ(name->text(), QString(CSendConfig::kMaxNameLength, 'k'));
    name->clear();
    name->insert(QString(CSendConfig::kMaxNameLength + 1, 'p'));
    EXPECT_EQ(name->text(), "");
    // A name of exactly the longest length goes in whole; one character more, just above, left the
    // box empty.
    name->insert(QString(CSendConfig::kMaxNameLength, 'p'));
    EXPECT_EQ(name->text(), QString(CSendConfig::kMaxNameLength, 'p'));
    name->setText("cfg-1");
    Control<QPushButton>(sendDialog, 1)->click();
    // The message names the refused character. The whole list is compared, so it also shows that
    // nothing before this point put up a box.
    EXPECT_EQ(messages, std::vector<std::string>{"Invalid character in config name:\r\n-"});
    EXPECT_TRUE(sendDialog.isVisible());
    name->setText("cfg_1");
    Control<QPushButton>(sendDialog, 1)->click();
    EXPECT_EQ(sendDialog.result(), QDialog::Accepted);
    EXPECT_EQ(send.m_name, "cfg_1");

    CPurgeConfig purge(share, "beta");
    purge.Initialize();
    CPurgeConfigQtDialog purgeDialog(purge);
    purgeDialog.show();
    auto* purgeList = Control<QListWidget>(purgeDialog, 1005);
    // Extended selection lets several configs be deleted in one go.
    EXPECT_EQ(purgeList->selectionMode(), QAbstractItemView::ExtendedSelection);
    for (int i = 0; i < purgeList->count(); ++i)
        purgeList->item(i)->setSelected(purgeList->item(i)->text() != "gamma");
    // Drops the message about the config name, so that the count below covers the delete alone.
    messages.clear();
    Control<QPushButton>(purgeDialog, 1004)->click();
    EXPECT_EQ(messages.size(), 1u);  // beta is the current config
    // Two configs were selected but only one question came up, so alpha went without asking. The
    // answer for beta was yes, as only gamma is left.
    ASSERT_EQ(purgeList->count(), 1);
    EXPECT_EQ(purgeList->item(0)->text(), "gamma");
    Control<QPushButton>(purgeDialog, 1)->click();
    EXPECT_EQ(purgeDialog.result(), QDialog::Accepted);
    EXPECT_TRUE(purge.m_currentDeleted);
    EXPECT_FALSE(fs::exists(Configs() / "alpha.kdm"));
    EXPECT_TRUE(fs::exists(Configs() / "gamma.kdm"));
}

// Delete asks the tracker which config it runs: the question and the label name that one.
TEST_F(TrackerDialogsQt, DeleteShowsTheConfigTheTrackerRunsNow) {
    fs::create_directories(Configs());
    for (const char* n : {"alpha", "beta"})
        vld::testing::writeFile(Configs() / (std::string(n) + ".kdm"), "x");
    CPurgeConfig purge("\\\\127.0.0.2\\configs", "beta");
    // The dialog is built with "beta" as the current config, while the tracker now answers
    // "alpha". The two must differ, or the test could not tell which one Delete goes by.
    purge.askCurrent = [](std::string& now) {
        now = "alpha";
        return true;
    };
    purge.Initialize();
    CPurgeConfigQtDialog dialog(purge);
    dialog.show();
    auto* list = Control<QListWidget>(dialog, 1005);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(list->item(i)->text() == "alpha");
    messages.clear();
    Control<QPushButton>(dialog, 1004)->click();
    // Had the dialog gone by the old name, deleting alpha would have raised no question about the
    // current config.
    EXPECT_EQ(messages, std::vector<std::string>{
                            "Config 'alpha' is the currently selected config.\r\nDo you want to delete it?"});
    // The label follows the tracker's answer too, in place of the name the dialog was built with.
    EXPECT_EQ(Control<QLabel>(dialog, 1007)->text(), "Current: alpha");
    EXPECT_TRUE(purge.m_currentDeleted);
}

// The share's map files are listed as the file system names them, a name outside
// Windows-1252 and one that is not UTF-8 alike.
TEST_F(TrackerDialogsQt, ConfigsAreListedAsTheFileSystemNamesThem) {
    fs::create_directories(Configs());
    // The first name is valid UTF-8; the second ends in a lone e9, which is not.
    const std::vector<std::string> names = {"\xd0\xba\xd0\xbe\xd0\xbd\xd1\x84\xd0\xb8\xd0\xb3 \xe4\xb8\xad", "caf\xe9"};
    for (const std::string& n : names) vld::testing::writeFile(Configs() / (n + ".kdm"), "x");
    CUseConfigDlg use("\\\\127.0.0.2\\configs", "");
    use.Initialize();
    CUseConfigQtDialog dialog(use);
    auto* list = Control<QListWidget>(dialog, 1005);
    std::vector<std::string> listed;
    // Each item's text is turned back into file name bytes, so the comparison is with the exact
    // names written to disk.
    for (int i = 0; i < list->count(); ++i) listed.push_back(vld::FileNameFromQt(list->item(i)->text()));
    // The order of the list is not under test, so both sides are sorted.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

// A config chosen from the list, once the tracker runs it, is named in every config dialog as
// the list names it, not as its bytes read in Windows-1252.
TEST_F(TrackerDialogsQt, TheCurrentConfigIsNamedAsTheListNamesIt) {
    fs::create_directories(Configs());
    // These bytes are valid UTF-8, but read one by one in Windows-1252 they would give other
    // characters, which is the mix-up this test would catch.
    const std::string name = "\xc3\x9cn\xc3\xaf \xd0\xba\xd0\xbe\xd0\xbd\xd1\x84";
    for (const std::string& n : {std::string("alpha"), name}) vld::testing::writeFile(Configs() / (n + ".kdm"), "x");
    CUseConfigDlg use("\\\\127.0.0.2\\configs", "alpha");
    use.Initialize();
    CUseConfigQtDialog chooser(use);
    chooser.show();
    // The click below needs the row's position on screen, so the window has to be shown and laid
    // out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    auto* list = Control<QListWidget>(chooser, 1005);
    QListWidgetItem* item = nullptr;
    // There are only two configs, so the row that is not alpha is the wanted one; its text need
    // not be spelled out here.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() != "alpha") item = list->item(i);
    ASSERT_NE(item, nullptr);
    // The list's own text is the reference for all three labels below.
    const QString shown = item->text();
    // A list row is not a widget, so the click goes to the viewport at the middle of the row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QTest::mouseClick(Control<QPushButton>(chooser, CUseConfigDlg::IDC_SELECT), Qt::LeftButton);
    // The logic must hold the file name's exact bytes, since the later dialogs are built from it.
    ASSERT_EQ(use.m_name, name);

    // The tracker now answers with the name it was sent.
    CUseConfigDlg again("\\\\127.0.0.2\\configs", use.m_name);
    again.Initialize();
    CUseConfigQtDialog useDialog(again);
    EXPECT_EQ(Control<QLabel>(useDialog, CKDConfigList::IDC_CURRENT)->text(), "Current: " + shown);
    CSendConfig send("\\\\127.0.0.2\\configs", use.m_name);
    send.Initialize();
    CSendConfigQtDialog sendDialog(send);
    EXPECT_EQ(Control<QLabel>(sendDialog, CKDConfigList::IDC_CURRENT)->text(), "Current: " + shown);
    CPurgeConfig purge("\\\\127.0.0.2\\configs", "alpha");
    // The delete dialog starts out with alpha as current and learns the chosen name only when it
    // asks, so its label must change while it is open.
    purge.askCurrent = [&](std::string& now) {
        now = use.m_name;
        return true;
    };
    purge.Initialize();
    CPurgeConfigQtDialog purgeDialog(purge);
    purgeDialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&purgeDialog));
    auto* purgeList = Control<QListWidget>(purgeDialog, 1005);
    for (int i = 0; i < purgeList->count(); ++i)
        if (purgeList->item(i)->text() == "alpha")
            QTest::mouseClick(purgeList->viewport(), Qt::LeftButton, {}, purgeList->visualItemRect(purgeList->item(i)).center());
    // With alpha selected, Delete makes the dialog ask for the current config, and that updates
    // the label.
    QTest::mouseClick(Control<QPushButton>(purgeDialog, CPurgeConfig::IDC_DELETE), Qt::LeftButton);
    EXPECT_EQ(Control<QLabel>(purgeDialog, CKDConfigList::IDC_CURRENT)->text(), "Current: " + shown);
}

// Long names (a share path, the current config, the configs listed) leave each config dialog
// within the screen, every button on it, the names elided and whole in their tool tips.
TEST_F(TrackerDialogsQt, ConfigDialogsWithLongNamesFitTheScreen) {
    fs::create_directories(Configs());
    // A digit is added to this name for each file, so the configs listed are one character longer
    // than the longest name that can be sent.
    const std::string longName(CSendConfig::kMaxNameLength, 'w');
    for (char tail : {'1', '2'}) vld::testing::writeFile(Configs() / (longName + tail + ".kdm"), "x");
    const std::string share = "\\\\127.0.0.2\\configs";
    CUseConfigDlg use(share, longName + "1");
    CPurgeConfig purge(share, longName + "1");
    CSendConfig send(share, longName + "1");
    use.Initialize();
    purge.Initialize();
    send.Initialize();
    CUseConfigQtDialog useDialog(use);
    CPurgeConfigQtDialog purgeDialog(purge);
    CSendConfigQtDialog sendDialog(send);
    // The three dialogs are of different classes, so the list's element type has to be spelled out
    // for the loop to compile.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&useDialog, &purgeDialog, &sendDialog}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        const QRect screen = dialog->screen()->availableGeometry();
        // The frame's width counts the window border as well, and the available geometry leaves
        // out panels and docks.
        EXPECT_LE(dialog->frameGeometry().width(), screen.width());
        // A button's position is relative to its parent, which may be a nested widget, so it is
        // mapped to the dialog before the check.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            EXPECT_TRUE(dialog->rect().contains(QRect(b->mapTo(dialog, QPoint(0, 0)), b->size())))
                << b->text().toStdString();
        auto* current = Control<QLabel>(*dialog, CKDConfigList::IDC_CURRENT);
        // text() gives the whole name even when it is drawn shortened, so the label and its tool
        // tip must be equal.
        EXPECT_EQ(current->text().toStdString(), "Current: " + longName + "1");
        EXPECT_EQ(current->toolTip(), current->text());
        auto* list = Control<QListWidget>(*dialog, CKDConfigList::IDC_LIST);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->toolTip(), list->item(0)->text());
        // The row ends within the viewport, so a long name does not stretch the list sideways.
        EXPECT_LE(list->visualItemRect(list->item(0)).right(), list->viewport()->width());
    }
}

TEST_F(TrackerDialogsQt, SettingsDialogAsWidgets) {
    // Declared outside make, so both CSettings made in this test get the same rectangle, and
    // fetches counts over both.
    RECT window{0, 0, 0, 0};
    int fetches = 0;
    auto make = [&] {
        // Stands in for asking the tracker for its camera settings: it fills in fixed values and
        // counts the calls. The first value, 12, must show up in the gain box and the last, 140,
        // in control 1115.
        return CSettings(model->GetParser(), window, [&](kdlink::KDCameraParams& p) {
            ++fetches;
            p = {12, 900, 120, 140};
            return true;
        });
    };
    CSettings logic = make();
    // With units of "other" control 1017 shows; picking entry 1 of the units box hides it and ends
    // up as "mm" after OK.
    logic.m_units = "other";
    logic.Initialize();
    CSettingsQtDialog dialog(logic);
    dialog.show();
    // The number has three decimals and is padded on the left to ten characters.
    EXPECT_EQ(Control<QLineEdit>(dialog, 1012)->text(), "   640.000");
    EXPECT_TRUE(Control(dialog, 1017)->isVisible());
    Control<QComboBox>(dialog, 1018)->setCurrentIndex(1);
    EXPECT_FALSE(Control(dialog, 1017)->isVisible());
    EXPECT_FALSE(Control(dialog, 1120)->isVisible());  // the exposure has no arrows

    Control<QPushButton>(dialog, 1111)->click();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(Control<QLineEdit>(dialog, 1112)->text(), "12");
    EXPECT_EQ(Control<QLineEdit>(dialog, 1115)->text(), "140");
    // The gain's arrows stop at its range; a typed 20 is refused on OK.
    for (int i = 0; i < 10; ++i)
        Control(dialog, 1116)->findChildren<QToolButton*>()[0]->click();
    // Ten clicks from 12 would reach 22; the seventh gets to 19 and the rest change nothing.
    EXPECT_EQ(Control<QLineEdit>(dialog, 1112)->text(), "19");
    Control<QLineEdit>(dialog, 1112)->setText("20");
    Control<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(messages, std::vector<std::string>{"Camera Gain must be in the range: 0 to 19"});
    EXPECT_TRUE(dialog.isVisible());
    // After the refusal the focus is on the field to correct.
    EXPECT_EQ(dialog.focusWidget(), Control(dialog, 1112));

    // The track text refuses a paste without text (what the X clipboard gives when nobody
    // owns it) and takes the next one.
    EXPECT_EQ(vld::testing::pasteFaults(Control<QPlainTextEdit>(dialog, 1020)), "");

    // A changed track text makes Cancel ask; No keeps the dialog.
    Control<QPlainTextEdit>(dialog, 1020)->setPlainText("hunt \"X\"\n");
    // Queues the reply for the next message box, here No.
    answers = {vld::ui::IDNO};
    messages.clear();
    Control<QPushButton>(dialog, 2)->click();
    EXPECT_EQ(messages, std::vector<std::string>{"Track Specifications were changed.  Continue cancel?"});
    EXPECT_TRUE(dialog.isVisible());
    // The refused 20 is still in the box, so OK needs a gain within the range first.
    Control<QLineEdit>(dialog, 1112)->setText("4");
    // Moved before OK, as the place at closing is the one to be remembered.
    dialog.setGeometry(40, 50, 700, 400);
    Control<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(logic.m_gain, 4);
    EXPECT_EQ(logic.m_units, "mm");

    // It opens again where it was closed.
    CSettings again = make();
    again.Initialize();
    CSettingsQtDialog second(again);
    // The second dialog is never shown: the place is already restored when it is built.
    EXPECT_EQ(second.geometry(), QRect(40, 50, 700, 400));
}

}  // namespace
