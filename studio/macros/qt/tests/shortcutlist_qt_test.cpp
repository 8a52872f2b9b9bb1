/*
 * Checks the list of folder shortcuts from its profile text up to real mouse and drop events. The
 * static functions of CFolderShortcutList are tested first, without a widget: cutting the profile
 * text into entries, joining them again, and adding a dropped folder after asking through
 * callbacks. The widget tests then run on a settings file of their own, named by VLD_HKCU_FILE,
 * which must be set before a list is made. A list reads its shortcuts when constructed and writes
 * them when destroyed, so several tests close a list in an inner scope before they look at what
 * was stored.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QHelpEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vld/macros/qt/shortcutlist.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"
#include "vld/settings.h"
#include "vld/testing.h"

namespace fs = std::filesystem;
using Shortcut = CFolderShortcutList::f_Struct;

namespace {

// The path ends at the first "&&&" and the name at the second; what follows is the tip, even with
// another "&&&" in it. With a single separator only the path is taken, and with none the shortcut
// stays as it was.
TEST(FolderShortcutText, ParseTextSplitsPathNameAndTip) {
    struct Case {
        const char* text;
        const char* path;
        const char* name;
        const char* tip;
    } cases[] = {
        {"C:\\Macros&&&Mine&&&My macros", "C:\\Macros", "Mine", "My macros"},
        {"no separator at all", "old path", "old name", "old tip"},
        {"/only/path&&&Name without tip", "/only/path", "old name", "old tip"},
        {"&&&&&&", "", "", ""},
        {"a&&&b&&&c&&&d", "a", "b", "c&&&d"},
    };
    for (const Case& c : cases) {
        // The old values show which fields ParseText leaves untouched.
        Shortcut s{"old path", "old name", false, "old tip"};
        s.ParseText(c.text);
        EXPECT_EQ(s.path, c.path) << c.text;
        EXPECT_EQ(s.name, c.name) << c.text;
        EXPECT_EQ(s.tipText, c.tip) << c.text;
    }
}

TEST(FolderShortcutText, ProfileGivesStandardEntryAndWritesOnlyTheUsersOwn) {
    // Each entry ends with "apapapapa", so "tip aapapapapa" is the tip "tip a" and the mark. The
    // last piece has no end mark and is dropped, which leaves two entries behind the standard one
    // made from the first argument.
    const auto list = CFolderShortcutList::FromProfile(
        "/opt/vld/TAvixEx/Macros", "/a&&&A&&&tip aapapapapa/b&&&B&&&tip bapapapapatrailing&&&x&&&y");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].standard);
    EXPECT_EQ(list[0].path, "/opt/vld/TAvixEx/Macros");
    EXPECT_EQ(list[0].name, "VLD");
    EXPECT_EQ(list[0].tipText, "VLD Standard");
    EXPECT_FALSE(list[1].standard);
    EXPECT_EQ(list[1].name, "A");
    EXPECT_EQ(list[2].path, "/b");
    EXPECT_EQ(list[2].tipText, "tip b");
    // The standard entry is left out of the text, since FromProfile puts it in front again by
    // itself.
    EXPECT_EQ(CFolderShortcutList::ProfileText(list), "/a&&&A&&&tip aapapapapa/b&&&B&&&tip bapapapapa");

    // Damaged pieces are kept as they read: one without "&&&" is empty, one with a single only a path.
    const auto damaged = CFolderShortcutList::FromProfile("/m", "junkapapapapa/p&&&nameapapapapa");
    ASSERT_EQ(damaged.size(), 3u);
    EXPECT_EQ(damaged[1].path, "");
    EXPECT_EQ(damaged[2].path, "/p");
    EXPECT_EQ(damaged[2].name, "");
}

// The flag says whether the name is a folder, so none of these paths has to exist on disk. The
// parent of a file in the root is "/", not an empty text.
TEST(FolderShortcutText, DroppedNameStandsForItsFolder) {
    EXPECT_EQ(CFolderShortcutList::DroppedFolder("/home/u/macros/amp.khm", false), "/home/u/macros");
    EXPECT_EQ(CFolderShortcutList::DroppedFolder("/home/u/macros", true), "/home/u/macros");
    EXPECT_EQ(CFolderShortcutList::DroppedFolder("/top.khm", false), "/");
}

// Stands in for the user: it answers the question about replacing, edits the name as the naming
// dialog would, and records what was asked. The callbacks hold a pointer to the script, so it must
// be alive whenever they are called, and a changed answer counts from the next drop on.
struct DropScript {
    int replaceAnswer = vld::ui::IDYES;
    bool nameAccepted = true;
    std::vector<CString> questions;
    CFolderShortcutList::DropQuestions Questions() {
        return {[this](const CString& m) {
                    questions.push_back(m);
                    return replaceAnswer;
                },
                [this](Shortcut& s) {
                    // The added suffix proves that the name coming back from the naming step is
                    // the one stored, not the proposed one.
                    s.name = s.name + " (mine)";
                    return nameAccepted;
                }};
    }
};

TEST(FolderShortcutText, DropAddsNamedFolderAndAsksBeforeReplacing) {
    auto list = CFolderShortcutList::FromProfile("/m", "/a&&&A&&&tipapapapapa");
    DropScript script;
    // The last part of the path is proposed as the name and the whole path as the tip, so "/x/new"
    // arrives as "new" and leaves the script as "new (mine)".
    EXPECT_TRUE(CFolderShortcutList::AddDropped(list, "/x/new", script.Questions()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].path, "/x/new");
    EXPECT_EQ(list[2].name, "new (mine)");
    EXPECT_EQ(list[2].tipText, "/x/new");
    EXPECT_TRUE(script.questions.empty());

    // A listed folder: anything but Yes leaves the list alone.
    for (int answer : {int(vld::ui::IDNO), int(vld::ui::IDCANCEL)}) {
        script.replaceAnswer = answer;
        EXPECT_FALSE(CFolderShortcutList::AddDropped(list, "/a", script.Questions()));
        EXPECT_EQ(list.size(), 3u);
    }
    EXPECT_EQ(script.questions.back(), "/a already exists, rename it?");

    // Cancel in the naming dialog adds nothing.
    script.nameAccepted = false;
    CFolderShortcutList::AddDropped(list, "/y", script.Questions());
    EXPECT_EQ(list.size(), 3u);

    // Yes on the macro folder itself: the standard entry goes, the new one is an ordinary
    // entry and is saved with the others.
    script.replaceAnswer = vld::ui::IDYES;
    script.nameAccepted = true;
    EXPECT_TRUE(CFolderShortcutList::AddDropped(list, "/m", script.Questions()));
    // The count stays at 3 because the replaced entry is taken out and the new one goes to the
    // end: "/m", "/a", "/x/new" becomes "/a", "/x/new", "/m".
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, "/a");
    EXPECT_FALSE(list[2].standard);
    EXPECT_EQ(CFolderShortcutList::ProfileText(list),
              "/a&&&A&&&tipapapapapa/x/new&&&new (mine)&&&/x/newapapapapa/m&&&m (mine)&&&/mapapapapa");
}

// A text holding a mark the profile ends its texts with would come back cut ("/data/R&&&D" as
// path "/data/R", name "D"): a folder's path is refused on the drop, a name or tip typed when
// given, each told; every text that fits comes back from the profile as it went.
TEST(FolderShortcutText, TextsTheProfileWouldCutAreRefusedAndTold) {
    // Begins with the closing quote of the refused text, which is put in front of it for each
    // case.
    const std::string why = "\" cannot be kept in a shortcut: \"&&&\" and \"apapapapa\" mark where its texts end.";
    struct Case {
        const char* folder;
        const char* name;  // typed in the naming dialog
        const char* tip;
        const char* refused;  // the text told; null when kept
    } cases[] = {
        {"/data/R&&&D", "D", "t", "/data/R&&&D"},
        {"/data/R&", "R", "t", "/data/R&"},
        {"/data/papapapapa", "p", "t", "/data/papapapapa"},
        {"/data/R&D", "R&&&D", "t", "R&&&D"},
        {"/data/R&D", "R&", "t", "R&"},
        {"/data/R&D", "R&D", "a map", "a map"},
        {"/data/R&D", "R&D", "x apapapapa y", "x apapapapa y"},
        {"/data/R&D", "&R&&D", "&&& tip ap a", nullptr},
        {"/data/caf\xc3\xa9 &&x", "&&caf\xc3\xa9", "&", nullptr},
    };
    // A text can also spoil the mark after it. "/data/R&" followed by "&&&" would be cut one
    // character early and pass a "&" on to the name; "a map" followed by "apapapapa" would come
    // back as "a m" and leave "pa" to the next entry. A leading "&" in a name does no harm, nor
    // does "&&&" in a tip, since the tip runs on to the end mark.
    for (const Case& c : cases) {
        // A fresh list holds the standard entry alone, so a count of 1 means refused and 2 means
        // kept.
        std::vector<Shortcut> list = CFolderShortcutList::FromProfile("/m", "");
        std::vector<CString> told;
        CFolderShortcutList::DropQuestions ask{[](const CString&) { return int(vld::ui::IDYES); },
                                               [&c](Shortcut& s) {
                                                   s.name = c.name;
                                                   s.tipText = c.tip;
                                                   return true;
                                               },
                                               [&told](const CString& m) { told.push_back(m); }};
        CFolderShortcutList::AddDropped(list, c.folder, ask);
        if (c.refused) {
            // Exactly one message is expected, and it quotes the text at fault, be it path, name
            // or tip.
            EXPECT_EQ(told, std::vector<CString>{CString("\"" + std::string(c.refused) + why)}) << c.folder;
            EXPECT_EQ(list.size(), 1u) << c.folder;
            continue;
        }
        EXPECT_TRUE(told.empty()) << c.folder;
        ASSERT_EQ(list.size(), 2u) << c.folder;
        // Kept texts go through the profile form and back, which is where a wrong cut would show.
        const auto back = CFolderShortcutList::FromProfile("/m", CFolderShortcutList::ProfileText(list));
        ASSERT_EQ(back.size(), 2u) << c.folder;
        EXPECT_EQ(back[1].path, c.folder);
        EXPECT_EQ(back[1].name, c.name);
        EXPECT_EQ(back[1].tipText, c.tip);
    }
    // The naming dialog keeps itself open on a name it cannot keep.
    CAddShortcutDlg dialog;
    dialog.path = "/x/y";
    dialog.show();
    dialog.NameEdit()->setText(QStringLiteral("y&&&z"));
    std::vector<std::string> boxes;
    // The presenter takes the place of the real message box, which would wait for a user. It notes
    // the text and answers OK.
    vld::ui::setMessageBoxPresenter([&boxes](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return int(vld::ui::IDOK);
    });
    dialog.accept();
    // The presenter refers to the local list of boxes, so it has to be taken away before that list
    // goes out of scope.
    vld::ui::setMessageBoxPresenter({});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes, std::vector<std::string>{"\"y&&&z" + why});
    // With a name that fits, the same call to accept goes through and hands the name back.
    dialog.NameEdit()->setText(QStringLiteral("y and z"));
    dialog.accept();
    EXPECT_EQ(dialog.name, "y and z");
}

// The list widget on a profile of its own.
class ShortcutListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test runs going on at the same time out of each other's
        // folders. Anything left under the same number is removed first.
        dir = fs::temp_directory_path() / ("vld-shortcuts-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "macros");
        fs::create_directories(dir / "mine");
        std::ofstream(dir / "mine" / "amp.khm") << "x";
        const char* old = std::getenv("VLD_HKCU_FILE");
        // The value is copied before setenv, which may make the pointer from getenv invalid.
        // hadBefore tells a variable that was empty from one that was not set, so TearDown can
        // restore either.
        before = old ? old : "";
        hadBefore = old != nullptr;
        ::setenv("VLD_HKCU_FILE", (dir / "HKCU.reg").c_str(), 1);
    }
    // The lists are locals of the test bodies and have written their profile by now, so the folder
    // can go.
    void TearDown() override {
        if (hadBefore)
            ::setenv("VLD_HKCU_FILE", before.c_str(), 1);
        else
            ::unsetenv("VLD_HKCU_FILE");
        fs::remove_all(dir);
    }
    // Reads the value straight from the settings, under the key and name the list itself uses,
    // without making another list.
    std::optional<std::string> Stored() const {
        return vld::settings::readString(vld::settings::Hive::CurrentUser, CFolderShortcutList::kProfileKey,
                                         CFolderShortcutList::kProfileValue);
    }
    fs::path dir;
    std::string before;
    bool hadBefore = false;
};

TEST_F(ShortcutListTest, DroppedFileBecomesItsFolderAndIsKeptInTheProfile) {
    {
        // The inner scope ends the list's life, and with it the shortcuts reach the profile that
        // Stored reads below.
        CFolderShortcutList list(nullptr, CString((dir / "macros").string()));
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.item(0)->text(), "VLD");
        DropScript script;
        list.SetDropQuestions(script.Questions());
        // The name is a file, so the shortcut stands for the folder "mine" around it, and the
        // script turns the proposed name into "mine (mine)".
        list.DropName(CString((dir / "mine" / "amp.khm").string()));
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list.item(1)->text(), "mine (mine)");
        EXPECT_EQ(list.Shortcuts()[1].path, (dir / "mine").string());
        // The item's tip is its path, the rest of the list tells how to use it.
        const QRect itemRect = list.visualItemRect(list.item(1));
        EXPECT_EQ(list.Tips()->TipAt(list.viewport(), itemRect.center()), (dir / "mine").string());
        // Two pixels in from the bottom right corner lies past the items, so the tip of the list
        // itself is expected.
        EXPECT_EQ(list.Tips()->TipAt(list.viewport(), QPoint(list.viewport()->width() - 2, list.viewport()->height() - 2)),
                  CFolderShortcutList::kListTip);
    }
    const std::string mine = (dir / "mine").string();
    // Only the dropped folder is stored, as path, name and tip with the end mark. The tip is the
    // path again because the script leaves it alone.
    EXPECT_EQ(Stored(), mine + "&&&mine (mine)&&&" + mine + "apapapapa");

    // A second list on the same profile shows that the stored text is enough to bring the shortcut
    // back.
    CFolderShortcutList again(nullptr, CString((dir / "macros").string()));
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.Shortcuts()[1].path, mine);
}

TEST_F(ShortcutListTest, OnlyUsersShortcutsHaveTheMenuAndRemoveTakesOneAway) {
    vld::settings::write(vld::settings::Hive::CurrentUser, CFolderShortcutList::kProfileKey,
                         CFolderShortcutList::kProfileValue, vld::settings::Value::string("/a&&&A&&&tapapapapa"));
    CFolderShortcutList list(nullptr, "/m");
    list.resize(120, 300);
    // Index 0 is the standard entry, 1 the user's own, and 2 lies past the end, which must be
    // refused as well.
    EXPECT_FALSE(list.OffersMenu(0));
    EXPECT_TRUE(list.OffersMenu(1));
    EXPECT_FALSE(list.OffersMenu(2));

    // A right click on the standard entry keeps no index for "Remove".
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, list.visualItemRect(list.item(0)).center());
    // OnRemove acts on menuItem, so -1 makes sure that a click on the standard entry leaves
    // nothing to remove.
    EXPECT_EQ(list.menuItem, -1);
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, list.visualItemRect(list.item(1)).center());
    EXPECT_EQ(list.menuItem, 1);
    list.OnRemove();
    EXPECT_EQ(list.count(), 1);
    // A second call must not use the index of the item already gone: the standard entry stays.
    list.OnRemove();
    EXPECT_EQ(list.count(), 1);
}

TEST_F(ShortcutListTest, ClickSteersTheFileDialogToAnExistingFolder) {
    const std::string mine = (dir / "mine").string();
    vld::settings::write(vld::settings::Hive::CurrentUser, CFolderShortcutList::kProfileKey,
                         CFolderShortcutList::kProfileValue,
                         vld::settings::Value::string(mine + "&&&Mine&&&tapapapapa/gone/away&&&Gone&&&tapapapapa"));
    QFileDialog dialog;
    // Qt's own dialog keeps its directory where the test can read it back, with no dialog of the
    // platform involved.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(QString::fromStdString(dir.string()));
    CFolderShortcutList list(nullptr, CString((dir / "macros").string()));
    // The list only points to the dialog, which is declared first and so outlives it.
    list.browser = &dialog;
    list.resize(120, 300);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(1)).center());
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), mine);
    // The folder of this shortcut does not exist, so the click must leave the dialog where the one
    // before had put it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(2)).center());
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), mine);
    // The standard entry leads to the macro folder given to the constructor, which also shows that
    // a click without effect does not block later ones.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center());
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), (dir / "macros").string());
}

TEST(AddShortcutDialog, ShowsPathFixedAndTakesNameAndTipBack) {
    CAddShortcutDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Add Symbol Shortcut Path");
    dialog.path = "/x/y";
    dialog.name = "y";
    dialog.tipText = "/x/y";
    // The members are set before the dialog is shown, and the edits hold their texts from then on.
    dialog.show();
    EXPECT_FALSE(dialog.PathEdit()->isEnabled());
    EXPECT_EQ(dialog.NameEdit()->text(), "y");
    dialog.NameEdit()->setText("Mine");
    dialog.TipEdit()->setPlainText("My macros");
    // A disabled edit can still be changed from code. The path must come out as "/x/y" all the
    // same, so accept may not take it from the edit.
    dialog.PathEdit()->setText("/changed");
    dialog.accept();
    EXPECT_EQ(dialog.path, "/x/y");
    EXPECT_EQ(dialog.name, "Mine");
    EXPECT_EQ(dialog.tipText, "My macros");

    CAddShortcutDlg cancelled;
    cancelled.name = "kept";
    cancelled.show();
    cancelled.NameEdit()->setText("typed");
    // Rejecting leaves the members as they were, whatever was typed.
    cancelled.reject();
    EXPECT_EQ(cancelled.name, "kept");
}

}  // namespace

// Names dragged from a file manager: the drag enters the list, moves over it and drops. A
// folder becomes a shortcut, a file its folder; a name that is no local file adds nothing.
// A file manager writes a name's bytes percent-encoded, so a name outside UTF-8 comes whole.
TEST_F(ShortcutListTest, RealDropOfUrlsAddsTheirFolder) {
    struct Case {
        QUrl url;
        std::string added;  // empty: nothing is added
        // The folder's own name, before the script adds its suffix.
        std::string leaf;
    };
    // The first name has the byte E9 on its own, which is not UTF-8; the second is valid UTF-8 of
    // several bytes per character.
    const std::string latin1 = "caf\xe9 R&D", cyrillic = "\xd0\xbc\xd0\xb0\xd0\xba\xd1\x80\xd0\xbe\xd1\x81\xe5\xae\x8f";
    fs::create_directories(dir / latin1);
    std::ofstream(dir / cyrillic / "amp.khm") << "x";
    // Builds the URL from the raw bytes, as a name outside UTF-8 would not survive the way through
    // a QString. "caf\xe9 R&D" becomes "caf%E9%20R%26D", while "/" is spared so that the path
    // keeps its parts.
    const auto encoded = [](const fs::path& p) {
        return QUrl::fromEncoded("file://" + QByteArray::fromStdString(p.string()).toPercentEncoding("/"));
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(QString::fromStdString((dir / "mine").string())), (dir / "mine").string(), "mine"},
        {QUrl::fromLocalFile(QString::fromStdString((dir / "mine" / "amp.khm").string())), (dir / "mine").string(), "mine"},
        {QUrl(QStringLiteral("https://example.com/macros/")), "", ""},
        {encoded(dir / latin1), (dir / latin1).string(), latin1},
        {encoded(dir / cyrillic / "amp.khm"), (dir / cyrillic).string(), cyrillic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // Each case starts from an empty profile (the list writes its own when it goes).
        vld::settings::write(vld::settings::Hive::CurrentUser, CFolderShortcutList::kProfileKey,
                             CFolderShortcutList::kProfileValue, vld::settings::Value::string(""));
        CFolderShortcutList list(nullptr, CString((dir / "macros").string()));
        list.resize(120, 300);
        list.show();
        // The list has to be on screen before it is sent drag events.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        DropScript script;
        list.SetDropQuestions(script.Questions());
        // The events hold a pointer to the data and do not own it, so it has to outlive the last
        // of them.
        QMimeData data;
        data.setUrls({c.url});
        const QPoint at(60, 200);
        const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
        // Item views take drag and drop through their viewport, so the events go there, with
        // positions in its coordinates.
        QCoreApplication::sendEvent(list.viewport(), &enter);
        // Entering is accepted even for the web address; whether a name can be used is decided
        // only at the drop.
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(list.viewport(), &move);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(list.viewport(), &drop);
        if (c.added.empty()) {
            EXPECT_EQ(list.count(), 1);
            continue;
        }
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list.Shortcuts()[1].path, c.added);
        // The label is compared through the same conversion of file names, since the name may hold
        // bytes that are not UTF-8.
        EXPECT_EQ(list.item(1)->text(), vld::FileNameToQt(c.leaf + " (mine)"));
    }
}

// A settings file exported on Windows is UTF-16: a shortcut it holds as characters shows, browses
// to its folder and is written back as it was; a folder dropped is written as its characters.
TEST_F(ShortcutListTest, ShortcutsInAUtf16ExportKeepTheirCharacters) {
    // The same name twice: as UTF-8 bytes for the file system and, below, as UTF-16 units for the
    // settings file.
    const std::string leaf = "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1_\xe5\x9c\xb0\xe5\x9b\xb3";  // Ωμέγα_地図
    const std::u16string leaf16 = u"\u03a9\u03bc\u03ad\u03b3\u03b1_\u5730\u56f3";
    fs::create_directories(dir / leaf);
    fs::create_directories(dir / leaf / "sub");
    std::u16string dir16;
    // Widens each byte to one unit, which is right only while the path of the temporary folder is
    // plain ASCII.
    for (char c : dir.string()) dir16.push_back(char16_t(static_cast<unsigned char>(c)));
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                  u"[HKEY_CURRENT_USER\\Software\\VLD\\TAvixEx\\My Section]\r\n";
    // One whole entry as the profile holds it: the path, then the folder's name as both name and
    // tip, then the end mark.
    const std::u16string held = dir16 + u"/" + leaf16 + u"&&&" + leaf16 + u"&&&" + leaf16 + u"apapapapa";
    vld::testing::writeFile(dir / "HKCU.reg", vld::testing::utf16File(header + u"\"Composite Shortcut Directories\"=\"" +
                                                                       held + u"\"\r\n\r\n"));
    {
        // This list must be gone before the file is read again below, as its end writes the
        // profile.
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(QString::fromStdString(dir.string()));
        CFolderShortcutList list(nullptr, CString((dir / "macros").string()));
        list.browser = &dialog;
        list.resize(120, 300);
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list.item(1)->text(), QString::fromStdU16String(leaf16));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(1)).center());
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), (dir / leaf).string());
    }
    const std::u16string written = vld::testing::utf16Text(vld::testing::slurp(dir / "HKCU.reg"));
    // The quotes are part of what is searched for, so the stored value must equal the text read,
    // with nothing before or after it.
    EXPECT_NE(written.find(u"=\"" + held + u"\""), std::u16string::npos);

    // A folder dropped is kept as its characters beside the one read.
    {
        CFolderShortcutList list(nullptr, CString((dir / "macros").string()));
        DropScript script;
        list.SetDropQuestions(script.Questions());
        list.DropName(CString((dir / leaf / "sub").string()));
        ASSERT_EQ(list.count(), 3);
    }
    const std::u16string again = vld::testing::utf16Text(vld::testing::slurp(dir / "HKCU.reg"));
    // The new entry follows the old one within the same value, and its path and tip are written as
    // characters too, not as UTF-8 bytes widened one by one.
    EXPECT_NE(again.find(u"=\"" + held + dir16 + u"/" + leaf16 + u"/sub&&&sub (mine)&&&" + dir16 + u"/" + leaf16 + u"/subapapapapa\""),
              std::u16string::npos);
    CFolderShortcutList read(nullptr, CString((dir / "macros").string()));
    ASSERT_EQ(read.count(), 3);
    // Inside the program the path is UTF-8 again, equal to the name the folder was created with.
    EXPECT_EQ(read.Shortcuts()[1].path, (dir / leaf).string());
}
