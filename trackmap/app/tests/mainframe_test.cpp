// The main window offscreen: the map is opened, drawn on with the mouse, undone from the
// menu and saved with the keyboard, as its user does it.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>
#include <optional>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vld/dynlib.h"
#include "vld/msgbox.h"
#include "vld/qt_printing.h"
#include "vld/quiet_print_check.h"
#include "vld/sim/tracker.h"
#include "vld/qt_file_names.h"
#include "vld/saver_cases.h"
#include "vld/testing.h"
#include "vld/testing_shell.h"
#include "vld/trackmap/kdmapres.h"
#include "vld/trackmap/mainframe.h"

namespace {

namespace fs = std::filesystem;

class KDMapFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* stage = std::getenv("VLD_STAGE");
        ASSERT_NE(stage, nullptr);
        if (const char* old = std::getenv("VLD_HKCU_FILE")) oldHkcu = old;
        vld::testing::useSettingsFiles({}, dir / "HKCU.reg");
        vld::dynlib::setSearchFolder(fs::path(stage) / "lib64");
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return static_cast<int>(vld::ui::IDNO);
        });
        frame = std::make_unique<CMainFrame>();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override {
        frame.reset();
        vld::ui::setMessageBoxPresenter({});
        vld::dynlib::setSearchFolder({});
        if (!oldHkcu.empty()) vld::testing::useSettingsFiles({}, oldHkcu);
    }
    CKDMapModel* model() { return frame->Document().GetModel(); }
    QWidget* view() { return frame->Host(); }
    // A logical map point as a point of the view's widget.
    QPoint at(int x, int y) {
        POINT p{x, y};
        frame->View().Viewport().LPtoDP(&p, 1);
        return QPoint(p.x, p.y);
    }
    int regionCount() {
        int n = 0;
        for (int i = 0; i < model()->GetChildCount(); ++i)
            n += CKDMapModel::ParseRegionName(model()->GetChild(i)->GetName().str()) != 0;
        return n;
    }

    vld::testing::TempDir dir{"kdmap-frame"};
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::string> messages;
    std::string oldHkcu;
};

TEST_F(KDMapFrameTest, TheWindowIsBuiltFromItsTables) {
    EXPECT_EQ(frame->windowTitle(), "KDMap - untitled");
    for (UINT id : std::initializer_list<UINT>{ID_FILE_OPEN, ID_KD_SETTINGS, ID_KD_USE_DEFAULT_KD2, ID_KD_REGION_8, ID_KD_TARGETS, ID_APP_ABOUT})
        EXPECT_NE(frame->MenuAction(id), nullptr) << id;
    EXPECT_EQ(frame->PositionPane()->text(), "0,0");
    // The tracker commands are there for their bodies to come.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_KD_SETTINGS));
}

TEST_F(KDMapFrameTest, AMapIsOpenedDrawnOnUndoneAndSaved) {
    // A map made here: one region 5, saved by a second document.
    const std::string first = (dir / "made.kdm").string();
    {
        CKDMapDoc other;
        other.GetModel()->AddBoxRegion(5, 60, 60, 100, 80);
        ASSERT_TRUE(other.GetModel()->OnSaveMapFile(first));
    }
    frame->OpenMap(first);
    EXPECT_EQ(frame->windowTitle().toStdString(), "KDMap - " + first);
    EXPECT_EQ(regionCount(), 1);

    // The pointer over the picture shows where it is in camera pixels.
    QTest::mouseMove(view(), at(120, 400));
    EXPECT_EQ(frame->PositionPane()->text(), "(100,100)  ");

    // Region 2 drawn with the mouse: the pen from the tool bar, corners clicked, the last
    // double-clicked.
    frame->Command(ID_KD_REGION_1 + 1);
    const QPoint corners[] = {at(300, 200), at(400, 200), at(400, 300), at(300, 300)};
    for (std::size_t i = 0; i < std::size(corners); ++i) {
        if (i) QTest::mouseMove(view(), corners[i]);
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, corners[i]);
    }
    QTest::mouseDClick(view(), Qt::LeftButton, Qt::NoModifier, corners[3]);
    ASSERT_EQ(regionCount(), 2);
    frame->UpdateCommands();  // as when the program falls idle
    EXPECT_TRUE(frame->windowTitle().endsWith("*"));

    // Undo and Redo from the Edit menu.
    ASSERT_TRUE(frame->IsCommandEnabled(ID_EDIT_UNDO));
    frame->MenuAction(ID_EDIT_UNDO)->trigger();
    EXPECT_EQ(regionCount(), 1);
    frame->MenuAction(ID_EDIT_REDO)->trigger();
    EXPECT_EQ(regionCount(), 2);

    // Ctrl+S writes the map under its name; it reads back with both regions.
    QTest::keyClick(view(), Qt::Key_S, Qt::ControlModifier);
    frame->UpdateCommands();
    EXPECT_FALSE(frame->windowTitle().endsWith("*"));
    CKDMapDoc back;
    ASSERT_EQ(back.GetModel()->OnOpenMapFile(first), KD_OPEN_READ);
    std::vector<std::string> names;
    for (int i = 0; i < back.GetModel()->GetChildCount(); ++i)
        if (CKDMapModel::ParseRegionName(back.GetModel()->GetChild(i)->GetName().str()) != 0)
            names.push_back(back.GetModel()->GetChild(i)->GetName().str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"REGION-2", "REGION-5"}));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The arrow keys nudge the selection (a region and the origin marker, beside the demo targets)
// a pixel at a time, every key after the first as the first.
TEST_F(KDMapFrameTest, TheArrowKeysNudgeTheSelection) {
    CODComponent* region = model()->AddBoxRegion(3, 200, 200, 60, 40);
    ASSERT_NE(region, nullptr);
    frame->Command(ID_KD_SEARCH_DEMO_1);
    CKDMapController* ctl = frame->Controller();
    ASSERT_NE(ctl, nullptr);
    ctl->ClearSelection();
    ctl->Select(region);
    ctl->Select(model()->Component(model()->GetOriginMarkerId()));
    const struct {
        Qt::Key key;
        CSize offset;
    } keys[] = {{Qt::Key_Up, CSize(0, -1)}, {Qt::Key_Down, CSize(0, 1)}, {Qt::Key_Left, CSize(-1, 0)},
                {Qt::Key_Right, CSize(1, 0)}, {Qt::Key_Right, CSize(1, 0)}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        const CPoint before = region->GetBounds().TopLeft();
        QTest::keyClick(view(), k.key);
        EXPECT_EQ(region->GetBounds().TopLeft(), before + k.offset);
    }
    ASSERT_TRUE(frame->IsCommandEnabled(ID_EDIT_UNDO));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The recent files are numbered from 1 in the File menu, newest first, and an entry chosen
// there opens its map.
TEST_F(KDMapFrameTest, TheRecentFilesAreNumberedFromOneAndOpenTheirMaps) {
    std::vector<std::string> maps;
    for (const char* name : {"one.kdm", "two.kdm", "three.kdm"}) {
        maps.push_back((dir / name).string());
        CKDMapDoc other;
        other.GetModel()->AddBoxRegion(5, 60, 60, 100, 80);
        ASSERT_TRUE(other.GetModel()->OnSaveMapFile(maps.back()));
        frame->OpenMap(maps.back());
    }
    QMenu* file = frame->menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();
    QStringList recent;
    QAction* second = nullptr;
    for (QAction* a : file->actions())
        if (a->isVisible() && a->text().contains(".kdm")) {
            recent << a->text();
            if (recent.size() == 2) second = a;
        }
    EXPECT_EQ(recent, (QStringList{"&1 " + QString::fromStdString(maps[2]), "&2 " + QString::fromStdString(maps[1]),
                                  "&3 " + QString::fromStdString(maps[0])}));
    ASSERT_NE(second, nullptr);
    second->trigger();
    EXPECT_EQ(frame->windowTitle().toStdString(), "KDMap - " + maps[1]);
}

// A map named outside Windows-1252 (with an "&") and one named outside UTF-8, each in a folder
// named like it, opened in turn: the title and the recent list show each as the file system
// has it, and what they show goes back to its very bytes.
TEST_F(KDMapFrameTest, TheTitleAndTheRecentListShowNamesAsTheFileSystemHasThem) {
    const std::string names[] = {
        "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xe4\xb8\xad/R&D [*] \xf0\x9f\x92\x80.kdm",
        "caf\xe9/caf\xe9 R&D.kdm",
    };
    QMenu* file = frame->menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path map = dir / name;
        fs::create_directories(map.parent_path());
        CKDMapDoc other;
        other.GetModel()->AddBoxRegion(5, 60, 60, 100, 80);
        ASSERT_TRUE(other.GetModel()->OnSaveMapFile(map.string()));
        frame->OpenMap(map.string());
        // The title as the window shows it.
        ASSERT_NE(frame->windowHandle(), nullptr);
        EXPECT_EQ(vld::FileNameFromQt(frame->windowHandle()->title()), "KDMap - " + map.string())
            << frame->windowHandle()->title().toStdString();
        emit file->aboutToShow();
        QString first;
        for (QAction* a : file->actions())
            if (a->isVisible() && a->text().startsWith(QStringLiteral("&1 "))) first = a->text().mid(3);
        first.replace(QStringLiteral("&&"), QStringLiteral("&"));
        EXPECT_EQ(vld::FileNameFromQt(first), map.string()) << first.toStdString();
    }
    // A box that names the file.
    InstallMessageBoxes();
    for (const std::string& name : names) {
        const std::string text = "The map could not be read:\r\n" + (dir / name).string();
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown = box->text();
            box->accept();
        });
        vld::ui::messageBox(text, "KDMap", vld::ui::MB_OK);
        shown.remove(QChar(0x200B));
        EXPECT_EQ(vld::FileNameFromQt(shown), text) << shown.toStdString();
    }
}

// A recent list in a UTF-16 export, as the Windows registry editor writes it, names its files by
// their characters: Alt+F shows each and leaves the export as it was; a map opened goes into it
// as its characters, and one chosen from the list moves to the top, listed once.
TEST_F(KDMapFrameTest, AUtf16ExportsRecentFilesAreShownAndKept) {
    const std::u16string names[] = {u"caf\u00e9.kdm", u"\u03a3\u03c7\u03ad\u03b4\u03b9\u03bf_\u03a9\u03bc\u03ad\u03b3\u03b1.kdm",
                                    u"\u5730\u56f3_\u8a2d\u5b9a.kdm", u"map_\U0001F600\U0001F680.kdm", u"plain.kdm"};
    std::u16string folder;
    for (const char c : dir.path().string()) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "the test folder's name is ASCII";
        folder.push_back(static_cast<char16_t>(c));
    }
    std::vector<std::string> maps;  // as the file system has them
    for (const std::u16string& name : names) {
        maps.push_back((dir / fs::path(name)).string());
        CKDMapDoc other;
        other.GetModel()->AddBoxRegion(5, 60, 60, 100, 80);
        ASSERT_TRUE(other.GetModel()->OnSaveMapFile(maps.back()));
    }
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\VLD\\" +
                                  QCoreApplication::applicationName().toStdU16String() +
                                  u"\\KDMap\\Recent File List]\r\n";
    // The export of a list of the entries given, by index into names.
    const auto exported = [&](std::initializer_list<int> entries) {
        std::u16string text = header;
        int n = 0;
        for (const int i : entries)
            text += u"\"File" + QString::number(++n).toStdU16String() + u"\"=\"" + folder + u"/" + names[i] + u"\"\r\n";
        return text + u"\r\n";
    };
    const fs::path settings = dir / "HKCU.reg";
    vld::testing::writeFile(settings, vld::testing::utf16File(exported({0, 1, 2, 3})));
    frame.reset();
    frame = std::make_unique<CMainFrame>();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));

    // The File menu opened from the menu bar: the entries it shows (as paths), the one named
    // chosen with the keyboard, else the menu closed.
    const auto fileMenu = [&](const std::string& chosen = {}) {
        std::vector<std::string> shown;
        QMenuBar* bar = frame->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().front()).center());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        if (!menu) return shown;
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            if (!a->isVisible() || !a->text().endsWith(QStringLiteral(".kdm"))) continue;
            QString path = a->text().mid(3);
            path.replace(QStringLiteral("&&"), QStringLiteral("&"));
            shown.push_back(vld::FileNameFromQt(path));
            if (shown.back() == chosen) pick = a;
        }
        if (pick) menu->setActiveAction(pick);
        QTest::keyClick(menu, pick ? Qt::Key_Return : Qt::Key_Escape);
        QApplication::processEvents();
        return shown;
    };

    const std::string before = vld::testing::slurp(settings);
    EXPECT_EQ(fileMenu(), (std::vector<std::string>{maps[0], maps[1], maps[2], maps[3]}));
    EXPECT_EQ(vld::testing::slurp(settings), before);
    EXPECT_EQ(fileMenu(), (std::vector<std::string>{maps[0], maps[1], maps[2], maps[3]}));

    // Opened as File > Open opens it: on top, the oldest gone, every entry its characters.
    frame->OpenMap(maps[4]);
    // The other keys the program keeps follow the list's.
    EXPECT_TRUE(vld::testing::utf16Text(vld::testing::slurp(settings)).starts_with(exported({4, 0, 1, 2})));
    EXPECT_EQ(fileMenu(maps[1]), (std::vector<std::string>{maps[4], maps[0], maps[1], maps[2]}));
    EXPECT_EQ(vld::FileNameFromQt(frame->windowHandle()->title()), "KDMap - " + maps[1]);
    EXPECT_TRUE(vld::testing::utf16Text(vld::testing::slurp(settings)).starts_with(exported({1, 4, 0, 2})));
    EXPECT_EQ(fileMenu(), (std::vector<std::string>{maps[1], maps[4], maps[0], maps[2]}));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A message holding a long command without a space (a config name up to the longest that can
// be sent) fits the screen: the box wraps it rather than growing past the screen's edge.
TEST_F(KDMapFrameTest, AMessageWithALongCommandFitsTheScreen) {
    InstallMessageBoxes();
    const std::string text = "Communications Error.  There are no KD2 devices responding on the network.\r\nCommand: "
                             "SELECTCONFIG:" + std::string(187, 'n');
    int width = 0, screenWidth = 0;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        width = box->frameGeometry().width();
        screenWidth = box->screen()->availableGeometry().width();
        shown = box->text();
        box->accept();
    });
    vld::ui::messageBox(text, "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    ASSERT_GT(width, 0);
    EXPECT_LE(width, screenWidth);
    shown.remove(QChar(0x200B));
    EXPECT_EQ(shown.toStdString(), text) << "the words are those given";
}

// The region type and scale dialogs open from the commands with their choices: the region's
// own type among VOID and REGION-1 to 8, and the scale choices of the last opening (at first
// "On Center" and "x10") where the dialog last stood.
TEST_F(KDMapFrameTest, TheRegionTypeAndScaleDialogsOpenWithTheirChoices) {
    frame->Command(ID_KD_REGION_1 + 1);
    const QPoint corners[] = {at(300, 200), at(400, 200), at(400, 300), at(300, 300)};
    for (std::size_t i = 0; i < std::size(corners); ++i) {
        if (i) QTest::mouseMove(view(), corners[i]);
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, corners[i]);
    }
    QTest::mouseDClick(view(), Qt::LeftButton, Qt::NoModifier, corners[3]);
    ASSERT_EQ(regionCount(), 1);

    std::vector<std::string> offered;
    int preselected = -1;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* list = modal ? modal->findChild<QListWidget*>("1005") : nullptr;
        if (!list) return;
        for (int i = 0; i < list->count(); ++i) offered.push_back(list->item(i)->text().toStdString());
        preselected = list->currentRow();
        list->setCurrentRow(6);
        modal->findChild<QPushButton*>("1")->click();
    });
    frame->Command(ID_KD_CHANGE_REGION);
    EXPECT_EQ(offered, (std::vector<std::string>{"VOID", "REGION-1", "REGION-2", "REGION-3", "REGION-4", "REGION-5",
                                                 "REGION-6", "REGION-7", "REGION-8"}));
    EXPECT_EQ(preselected, 2);
    std::vector<std::string> names;
    for (int i = 0; i < model()->GetChildCount(); ++i)
        if (CKDMapModel::ParseRegionName(model()->GetChild(i)->GetName().str()) != 0)
            names.push_back(model()->GetChild(i)->GetName().str());
    EXPECT_EQ(names, std::vector<std::string>{"REGION-6"});

    // Each opening: the radios checked and the side arrows shown, then the next choices made
    // and the dialog moved before Cancel.
    struct Opening {
        const char* about;
        const char* step;
        bool symmetric;
        const char* nextAbout;
        const char* nextStep;
    };
    const Opening openings[] = {{"1137", "1139", true, "1136", "1140"}, {"1136", "1140", false, "1137", "1138"},
                                {"1137", "1138", true, nullptr, nullptr}};
    QPoint lastPlace;
    for (const Opening& o : openings) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->findChild<QCheckBox*>("1141")) return;
            seen = true;
            EXPECT_TRUE(modal->findChild<QRadioButton*>(o.about)->isChecked()) << o.about;
            EXPECT_TRUE(modal->findChild<QRadioButton*>(o.step)->isChecked()) << o.step;
            EXPECT_EQ(modal->findChild<QCheckBox*>("1141")->isChecked(), o.symmetric);
            EXPECT_EQ(modal->findChild<QToolButton*>("1134")->isVisible(), !o.symmetric);
            if (!lastPlace.isNull()) EXPECT_EQ(modal->geometry().topLeft(), lastPlace);
            if (o.nextAbout) {
                modal->findChild<QRadioButton*>(o.nextAbout)->click();
                modal->findChild<QRadioButton*>(o.nextStep)->click();
                modal->findChild<QCheckBox*>("1141")->click();
            }
            lastPlace = modal->geometry().topLeft() + QPoint(17, 9);
            modal->move(modal->pos() + QPoint(17, 9));
            modal->findChild<QPushButton*>("2")->click();
        });
        frame->Command(ID_KD_SCALE_OBJECTS);
        EXPECT_TRUE(seen);
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(KDMapFrameTest, ClosingAsksAndCancelKeepsTheWindow) {
    model()->AddBoxRegion(1, 60, 60, 40, 40);
    model()->SetModifiedFlag(TRUE);
    vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
        messages.push_back(text);
        return static_cast<int>(vld::ui::IDCANCEL);
    });
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(messages.back(), "Save changes?");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(regionCount(), 1);
}

TEST(KDMapCommandLine, SwitchesNameTheDiscoveryAddressAndTheShareRoot) {
    struct Case {
        std::vector<std::string> args;
        bool registerTypes;
        std::string map, discovery, shares, error;
    };
    const Case cases[] = {
        {{}, false, "", "", "", ""},
        {{"m.kdm"}, false, "m.kdm", "", "", ""},
        {{"--discovery", "127.255.255.255", "--shares", "/tmp/kd2 shares", "m.kdm"},
         false, "m.kdm", "127.255.255.255", "/tmp/kd2 shares", ""},
        {{"--register"}, true, "", "", "", ""},
        {{"--discovery"}, false, "", "", "", "--discovery needs a value"},
        {{"m.kdm", "--shares"}, false, "m.kdm", "", "", "--shares needs a value"},
        {{"--discovery", "kd2.example"}, false, "", "", "", "--discovery needs an IPv4 address, not kd2.example"},
        {{"--discovery", "127.0.0.256"}, false, "", "", "", "--discovery needs an IPv4 address, not 127.0.0.256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const KDMapCommandLine line = ParseKDMapCommandLine(c.args);
        EXPECT_EQ(line.error, c.error);
        EXPECT_EQ(line.registerTypes, c.registerTypes);
        EXPECT_EQ(line.map, c.map);
        EXPECT_EQ(line.link.discoveryAddress, c.discovery);
        EXPECT_EQ(line.link.shareRoot.string(), c.shares);
    }
}

// Started with the switches, the editor finds a simulated tracker on loopback with no settings
// written, and sends it a config through the share folder named: the hardware choice and the
// config name answered as a user does.
TEST_F(KDMapFrameTest, TheSwitchesReachASimulatedTrackerAndItsShares) {
    vld::sim::TrackerSetup setup;
    setup.address = "127.0.0.2";
    setup.name = "KD2-SIM";
    setup.shareFolder = dir / "shares" / "127.0.0.2";
    vld::sim::SimTracker tracker(setup);
    vld::sim::UdpResponder responder({tracker.Port()});
    ASSERT_TRUE(responder.ok());
    KDMapCommandLine line =
        ParseKDMapCommandLine({"--discovery", "127.255.255.255", "--shares", (dir / "shares").string()});
    ASSERT_EQ(line.error, "");
    line.link.port = responder.port(0);  // the test's own port in place of the trackers'
    frame.reset();
    frame = std::make_unique<CMainFrame>(line.link);
    frame->show();
    model()->AddBoxRegion(1, 60, 60, 40, 40);

    QStringList listed;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* list = modal->findChild<QListWidget*>("1000")) {
            for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
            modal->findChild<QPushButton*>("1")->click();
        } else if (auto* name = modal->findChild<QLineEdit*>("1124")) {
            name->setText("cfg1");
            modal->findChild<QPushButton*>("1")->click();
        }
    });
    user.start(20);
    frame->Command(ID_KD_SEND_CONFIG);
    user.stop();
    EXPECT_EQ(listed, QStringList{"KD2-SIM  (127.0.0.2)"});
    EXPECT_TRUE(fs::is_regular_file(dir / "shares" / "127.0.0.2" / "configs" / "cfg1.kdm"));
    EXPECT_EQ(tracker.CurrentConfig(), "cfg1");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A config sent to a tracker is a copy: the map's own file still lacks the changes, so the
// title keeps its mark and closing asks to save them.
TEST_F(KDMapFrameTest, SendingAConfigLeavesTheMapsChangesToBeSaved) {
    vld::sim::TrackerSetup setup;
    setup.address = "127.0.0.2";
    setup.name = "KD2-SIM";
    setup.shareFolder = dir / "shares" / "127.0.0.2";
    vld::sim::SimTracker tracker(setup);
    vld::sim::UdpResponder responder({tracker.Port()});
    ASSERT_TRUE(responder.ok());
    KDMapCommandLine line =
        ParseKDMapCommandLine({"--discovery", "127.255.255.255", "--shares", (dir / "shares").string()});
    line.link.port = responder.port(0);
    frame.reset();
    frame = std::make_unique<CMainFrame>(line.link);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    const std::string map = (dir / "arena.kdm").string();
    {
        CKDMapDoc other;
        other.GetModel()->AddBoxRegion(5, 60, 60, 100, 80);
        ASSERT_TRUE(other.GetModel()->OnSaveMapFile(map));
    }
    frame->OpenMap(map);
    ASSERT_EQ(frame->windowTitle().toStdString(), "KDMap - " + map);

    // A second region, drawn with the region pen.
    frame->Command(ID_KD_REGION_1 + 1);
    const QPoint corners[] = {at(300, 200), at(400, 200), at(400, 300), at(300, 300)};
    for (std::size_t i = 0; i < std::size(corners); ++i) {
        if (i) QTest::mouseMove(view(), corners[i]);
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, corners[i]);
    }
    QTest::mouseDClick(view(), Qt::LeftButton, Qt::NoModifier, corners[3]);
    ASSERT_EQ(regionCount(), 2);
    frame->UpdateCommands();
    ASSERT_TRUE(frame->windowTitle().endsWith("*"));

    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (modal->findChild<QListWidget*>("1000")) {
            modal->findChild<QPushButton*>("1")->click();
        } else if (auto* name = modal->findChild<QLineEdit*>("1124")) {
            name->setText("cfg1");
            modal->findChild<QPushButton*>("1")->click();
        }
    });
    user.start(20);
    frame->Command(ID_KD_SEND_CONFIG);
    user.stop();
    ASSERT_EQ(tracker.CurrentConfig(), "cfg1");
    ASSERT_TRUE(messages.empty()) << messages.front();

    frame->UpdateCommands();
    EXPECT_TRUE(frame->windowTitle().endsWith("*")) << frame->windowTitle().toStdString();
    frame->close();  // the presenter answers No: the close goes on
    EXPECT_EQ(messages, std::vector<std::string>{"Save changes?"});
}

TEST_F(KDMapFrameTest, TheMapPrintsAsThePageSettingsCutIt) {
    model()->AddBoxRegion(3, 100, 100, 200, 150);
    const std::string pdf = (dir / "map.pdf").string();
    // The map with its border is wider than the default page less its margins: two pages across.
    EXPECT_EQ(vld::qt::PrintViewToPdf(frame->View().Viewport(), QString::fromStdString(pdf)), 2);
    EXPECT_GT(fs::file_size(pdf), 0u);
}

// A print into a file that did not complete (a full disk, a folder that takes no files) is told
// with its reason, and the old file keeps its bytes with nothing left beside it.
TEST_F(KDMapFrameTest, APrintThatFailsIsToldAndLeavesTheOldFile) {
    model()->AddBoxRegion(3, 100, 100, 200, 150);
    const struct {
        fs::path file;
        bool fullDisk;
        std::string reason;
    } cases[] = {
        {dir / "map.pdf", true, "The file could not be written: File too large."},
        {"/proc/map.pdf", false, "The file could not be created: "},
        // The message names the file as the file system has it.
        {dir / "missing\xe9" / "caf\xe9 R&D.pdf", false, "The file could not be created: "},
        {dir / "\xd0\xbd\xd0\xb5\xd1\x82" / "\xe5\x9c\xb0\xe5\x9b\xbe.pdf", false, "The file could not be created: "},
    };
    vld::testing::writeFile(dir / "map.pdf", "last week's print");
    const auto before = vld::testing::EntriesOf(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        messages.clear();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(vld::FileNameToQt(c.file.string()));
        {
            std::optional<vld::testing::FileSizeLimit> limit;
            if (c.fullDisk) limit.emplace(16);
            EXPECT_FALSE(frame->PrintMap(printer));
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("The map could not be printed to " + c.file.string() + ".\n" + c.reason, 0), 0u)
            << messages[0];
        EXPECT_EQ(vld::testing::slurp(dir / "map.pdf"), "last week's print");
        EXPECT_EQ(vld::testing::EntriesOf(dir.path()), before);
    }
    messages.clear();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir / "map.pdf").string()));
    EXPECT_TRUE(frame->PrintMap(printer));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(vld::testing::slurp(dir / "map.pdf").rfind("%PDF", 0), 0u);
}

// A print into the map's own file (by its name or through a link to it) is refused with the
// reason: only Save replaces the map, which keeps its bytes, and Exit still asks about the edit.
TEST_F(KDMapFrameTest, APrintIntoTheOpenMapsFileIsRefused) {
    const fs::path map = dir / "k.kdm";
    {
        CKDMapDoc other;
        other.GetModel()->AddBoxRegion(5, 60, 60, 100, 80);
        ASSERT_TRUE(other.GetModel()->OnSaveMapFile(map.string()));
    }
    fs::create_symlink(map, dir / "link.kdm");
    frame->OpenMap(map.string());
    model()->AddBoxRegion(3, 100, 100, 200, 150);
    const std::string bytes = vld::testing::slurp(map);
    for (const fs::path& file : {map, dir / "link.kdm"}) {
        SCOPED_TRACE(file);
        messages.clear();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(vld::FileNameToQt(file.string()));
        EXPECT_FALSE(frame->PrintMap(printer));
        EXPECT_EQ(messages, std::vector<std::string>{"The map could not be printed to " + file.string() +
                                                     ".\nIt is the map open in this window."});
        EXPECT_TRUE(vld::testing::slurp(map) == bytes) << "the map keeps its bytes";
        EXPECT_TRUE(frame->Document().IsModified());
    }
}

// Print (Ctrl+P): the print dialog lists the folder typed for its output file, and the one its "..."
// button browses, without reading files (a path typed under /proc would read the kernel's log,
// a read that never ends, with the map unsaved); so does the one of Print Preview's print button.
TEST_F(KDMapFrameTest, ThePrintDialogNamesTypesWithoutReadingFiles) {
    {
        vld::testing::NextPrintDialogCheck check;
        ASSERT_NE(frame->MenuAction(ID_FILE_PRINT), nullptr);
        frame->MenuAction(ID_FILE_PRINT)->trigger();
        EXPECT_EQ(check.faults, "") << "Print";
    }
    {
        vld::testing::NextPreviewPrintDialogCheck check;
        ASSERT_NE(frame->MenuAction(ID_FILE_PRINT_PREVIEW), nullptr);
        frame->MenuAction(ID_FILE_PRINT_PREVIEW)->trigger();
        EXPECT_EQ(check.faults, "") << "Print Preview";
    }
}

// Answers the next modal dialog of the type once it is up and the active window.
template <class Dialog>
std::unique_ptr<QTimer> AnswerNext(std::function<void(Dialog&)> act) {
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(10);
    QTimer* p = poll.get();
    QObject::connect(p, &QTimer::timeout, [p, act] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || QApplication::activeWindow() != dialog) return;
        p->stop();
        act(*dialog);
    });
    p->start();
    return poll;
}

// The pages of a printed file, their sizes in points, and the left edge of the ink on the first.
struct PrintedPages {
    std::vector<QSizeF> sizes;
    int inkLeft = -1;  // in points
};
PrintedPages ReadPrint(const fs::path& pdf) {
    PrintedPages out;
    QProcess info;
    info.start(QStringLiteral("/usr/bin/pdfinfo"),
               {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("999"),
                QString::fromStdString(pdf.string())});
    EXPECT_TRUE(info.waitForFinished(30000));
    const QRegularExpression size(QStringLiteral("^Page\\s+\\d+\\s+size:\\s+([0-9.]+)\\s+x\\s+([0-9.]+)\\s+pts"),
                                  QRegularExpression::MultilineOption);
    for (auto it = size.globalMatch(QString::fromUtf8(info.readAllStandardOutput())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    QProcess render;
    const fs::path stem = pdf.parent_path() / (pdf.stem().string() + "-ink");
    render.start(QStringLiteral("/usr/bin/pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"), QStringLiteral("-f"),
                  QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                  QString::fromStdString(pdf.string()), QString::fromStdString(stem.string())});
    EXPECT_TRUE(render.waitForFinished(30000));
    const QImage page(QString::fromStdString(stem.string() + ".pgm"));
    for (int x = 0; x < page.width() && out.inkLeft < 0; ++x)
        for (int y = 0; y < page.height(); ++y)
            if (qGray(page.pixel(x, y)) < 128) {
                out.inkLeft = x;
                break;
            }
    return out;
}

// Ctrl+P and Print Preview print on the paper, orientation and margins the print dialog's
// Properties hold, as the studio does: A3 landscape holds the whole map on one page, a margin
// typed moves it on the paper, and a paper with no room inside its margins is told and not
// printed, the next print working.
TEST_F(KDMapFrameTest, ThePrintDialogsPaperAndMarginsAreThoseOfThePrint) {
    ASSERT_TRUE(fs::exists("/usr/bin/pdfinfo") && fs::exists("/usr/bin/pdftoppm")) << "poppler-utils";
    model()->AddBoxRegion(3, 100, 100, 200, 150);
    // Properties as the user fills them: the paper, the orientation, the left margin in
    // millimetres (kept when negative), OK; what the left margin showed.
    const auto properties = [](QPrintDialog& ask, QPageSize::PageSizeId paper, bool landscape, double leftMm) {
        double shown = -1.0;
        auto answer = AnswerNext<QDialog>([&](QDialog& props) {
            auto* size = props.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
            auto* unit = props.findChild<QComboBox*>(QStringLiteral("unitCombo"));
            auto* turn = props.findChild<QRadioButton*>(landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
            auto* left = props.findChild<QDoubleSpinBox*>(QStringLiteral("leftMargin"));
            if (!size || !unit || !turn || !left) {
                ADD_FAILURE() << "no paper, unit, orientation or margin";
                return props.reject();
            }
            for (int i = 0; i < unit->count(); ++i)
                if (unit->itemData(i).value<QPageLayout::Unit>() == QPageLayout::Millimeter) {
                    unit->setCurrentIndex(i);
                    emit unit->activated(i);
                }
            for (int i = 0; i < size->count(); ++i)
                if (size->itemData(i).value<QPageSize>().id() == paper) size->setCurrentIndex(i);
            turn->click();
            shown = left->value();
            if (leftMm >= 0) left->setValue(leftMm);
            props.accept();
        });
        auto* button = ask.findChild<QPushButton*>(QStringLiteral("properties"));
        if (!button) ADD_FAILURE() << "no Properties";
        else button->click();
        return shown;
    };
    const auto toFile = [](QPrintDialog& ask, const fs::path& pdf) {
        auto* printers = ask.findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = ask.findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_TRUE(printers && file);
        printers->setCurrentIndex(printers->count() - 1);
        file->setText(QString::fromStdString(pdf.string()));
    };
    // Ctrl+P, the dialog answered by act, which presses Print or leaves it open (then closed).
    bool stayed = false;
    const auto ctrlP = [&](std::function<void(QPrintDialog&)> act) {
        auto answer = AnswerNext<QPrintDialog>([&](QPrintDialog& ask) {
            act(ask);
            ask.accept();
            stayed = ask.isVisible();
            if (stayed) ask.reject();
        });
        QTest::keyClick(view(), Qt::Key_P, Qt::ControlModifier);
    };
    const QSizeF a3Landscape(1190.6, 841.9);

    const fs::path a3 = dir / "a3.pdf";
    double setLeftMm = -1.0;
    int offered = 0;
    ctrlP([&](QPrintDialog& ask) {
        setLeftMm = properties(ask, QPageSize::A3, true, -1.0);
        offered = ask.maxPage();
        toFile(ask, a3);
    });
    EXPECT_FALSE(stayed);
    EXPECT_EQ(offered, 1);
    const PrintedPages onA3 = ReadPrint(a3);
    ASSERT_EQ(onA3.sizes.size(), 1u) << "the map on one page";
    EXPECT_NEAR(onA3.sizes[0].width(), a3Landscape.width(), 1.0);
    EXPECT_NEAR(onA3.sizes[0].height(), a3Landscape.height(), 1.0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    // The margin Properties show is the page set-up's, and the one printed; 50 mm typed moves the
    // map by what it adds.
    const CODPageSettings& set = model()->PageSettings();
    EXPECT_NEAR(setLeftMm, set.m_margins.left * ((set.m_dwFlags & PSD_INTHOUSANDTHSOFINCHES) ? 0.0254 : 0.01), 0.05);
    EXPECT_GE(onA3.inkLeft, setLeftMm * 72.0 / 25.4 - 2.0);
    const fs::path wide = dir / "margin.pdf";
    ctrlP([&](QPrintDialog& ask) {
        properties(ask, QPageSize::A3, true, 50.0);
        toFile(ask, wide);
    });
    EXPECT_NEAR(ReadPrint(wide).inkLeft - onA3.inkLeft, (50.0 - setLeftMm) * 72.0 / 25.4, 2.0);

    // A10: no room inside the margins, told as Properties closes and on Print, which keeps the
    // dialog; nothing is written. The next print prints.
    const fs::path none = dir / "none.pdf";
    ctrlP([&](QPrintDialog& ask) {
        properties(ask, QPageSize::A10, false, -1.0);
        toFile(ask, none);
    });
    EXPECT_TRUE(stayed);
    const std::string noRoom = "The paper is 26.0 x 37.0 mm: inside its margins there is no room to print on.";
    EXPECT_EQ(messages, (std::vector<std::string>{noRoom, noRoom}));
    EXPECT_FALSE(fs::exists(none));
    messages.clear();

    // Print Preview: its pages are those of the paper it shows, and its print button's dialog
    // prints on the paper chosen there.
    const fs::path previewed = dir / "previewed.pdf";
    int shownPages = 0, afterA3 = 0;
    auto preview = AnswerNext<QPrintPreviewDialog>([&](QPrintPreviewDialog& dialog) {
        auto* pages = dialog.findChild<QPrintPreviewWidget*>();
        QAction* print = nullptr;
        for (QAction* a : dialog.findChildren<QAction*>())
            if (a->text() == QStringLiteral("Print")) print = a;
        if (!pages || !print) {
            ADD_FAILURE() << "no pages or Print in the preview";
            return dialog.reject();
        }
        shownPages = pages->pageCount();
        auto ask = AnswerNext<QPrintDialog>([&](QPrintDialog& ask) {
            properties(ask, QPageSize::A3, true, -1.0);
            afterA3 = ask.maxPage();
            toFile(ask, previewed);
            ask.accept();
            if (ask.isVisible()) ask.reject();
        });
        print->trigger();
        if (dialog.isVisible()) dialog.reject();
    });
    frame->MenuAction(ID_FILE_PRINT_PREVIEW)->trigger();
    EXPECT_EQ(shownPages, 2) << "the map set up on Letter";
    EXPECT_EQ(afterA3, 1);
    const PrintedPages fromPreview = ReadPrint(previewed);
    ASSERT_EQ(fromPreview.sizes.size(), 1u);
    EXPECT_NEAR(fromPreview.sizes[0].width(), a3Landscape.width(), 1.0);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST(KDMapShell, RegisteringWritesTheDesktopEntryAndTheMapType) {
    vld::testing::TempDir data{"kdmap-data"};
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ASSERT_TRUE(RegisterShellTypes("/opt/vld/bin/KDMap"));
    const std::string desktop = vld::testing::slurp(data / "applications/kdmap.desktop");
    EXPECT_NE(desktop.find("Exec=\"/opt/vld/bin/KDMap\" %f"), std::string::npos);
    EXPECT_NE(desktop.find("MimeType=application/x-kdmap;"), std::string::npos);
    const std::string mime = vld::testing::slurp(data / "mime/packages/kdmap.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.kdm\"/>"), std::string::npos);
    EXPECT_NE(mime.find("KDMap Document"), std::string::npos);
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

// The Exec value as the desktop entry rules write it: quoted, '"', '`', '$' and '\' escaped
// inside the quotes, the string's own escapes doubling every backslash, and '%' doubled.
TEST(KDMapShell, TheExecArgumentFollowsTheDesktopEntryRules) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/vld/bin/KDMap", "\"/opt/vld/bin/KDMap\""},
        {"/opt/my vld/bin/KDMap", "\"/opt/my vld/bin/KDMap\""},
        {"/opt/a\\b/KDMap", "\"/opt/a\\\\\\\\b/KDMap\""},
        {"/opt/100%/KDMap", "\"/opt/100%%/KDMap\""},
        {"/opt/$x/`y`/\"z\"/KDMap", "\"/opt/\\\\$x/\\\\`y\\\\`/\\\\\"z\\\\\"/KDMap\""},
        {"/opt/tab\there/KDMap", "\"/opt/tab\\there/KDMap\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(DesktopExecArgument(c.program), c.exec);
    }
}

using vld::testing::commandOutput;
using vld::testing::runCommand;
using vld::testing::shellQuoted;

// The registered entry as the desktops read it: valid, and it starts the program where it lies
// whatever its path holds; a map file then has the map type and the entry as its handler.
TEST(KDMapShell, TheRegisteredEntryLaunchesTheProgramAndAMapHasItsType) {
    for (const char* tool : {"gio", "update-mime-database", "update-desktop-database", "desktop-file-validate"})
        if (!fs::exists(fs::path("/usr/bin") / tool)) GTEST_SKIP() << "no " << tool;
    vld::testing::TempDir dir{"kdmap-launch"};
    const fs::path data = dir / "data";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path map = dir / "a map.kdm";
    vld::testing::writeFile(map, "[MAP]\n");
    struct Case {
        const char* folder;
        bool launched;  // GLib looks for the program before it reads "%%": it launches none with a '%'
    };
    const Case cases[] = {
        {"per%cent", false}, {"with space", true}, {"back\\slash", true}, {"$HOME \"q\" `b` 'a'", true}, {"plain", true},
    };
    const fs::path entry = data / "applications/kdmap.desktop";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path program = dir / c.folder / "bin/KDMap";
        const fs::path mark = dir / "mark";
        fs::remove(mark);
        vld::testing::writeRecordingProgram(program, mark);
        ASSERT_TRUE(RegisterShellTypes(program.string()));
        const auto validated = runCommand("desktop-file-validate " + shellQuoted(entry.string()) + " 2>&1");
        EXPECT_EQ(validated.status, 0) << validated.output;
        EXPECT_EQ(validated.output, "");
        if (!c.launched) continue;
        const auto launched = runCommand("XDG_DATA_DIRS=/usr/share gio launch " + shellQuoted(entry.string()) + " " +
                                         shellQuoted(map.string()) + " 2>&1");
        EXPECT_EQ(launched.status, 0) << launched.output;
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(mark); }, 30000));
        EXPECT_EQ(vld::testing::slurp(mark), program.string() + "\n" + map.string() + "\n");
    }
    const std::string info = commandOutput("XDG_DATA_DIRS=/usr/share gio info -a standard::content-type " +
                                           shellQuoted(map.string()) + " 2>&1");
    EXPECT_NE(info.find("application/x-kdmap"), std::string::npos) << info;
    const std::string handlers = commandOutput("XDG_DATA_DIRS=/usr/share gio mime application/x-kdmap 2>&1");
    EXPECT_NE(handlers.find("kdmap.desktop"), std::string::npos) << handlers;
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
