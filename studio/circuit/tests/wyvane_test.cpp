// The automation base of the circuit document without a bus: modes, the studio window through
// a fake, notices through a fake host link, and the document-information reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fake_studio_window.h"
#include "vld/circuit/messager.h"
#include "vld/circuit/wyvane.h"
#include "vld/wnd.h"

namespace {

// One notice as the host would receive it. The defaulted equality lets whole vectors be compared,
// so a test checks the number, order and contents of the notices in a single expectation.
struct WyvaneNotice {
    UINT message;
    LONG wParam;
    LONG lParam;
    bool operator==(const WyvaneNotice&) const = default;
};

// Stands in for the host's side. A notice posted while exists is false is dropped, so the list
// holds what a living host window would have received.
class FakeHostLink : public IHostLink {
public:
    bool HostWindowExists() const override { return exists; }
    void PostToHost(UINT message, LONG wParam, LONG lParam) override {
        if (exists)
            notices.push_back({message, wParam, lParam});
    }
    bool exists = true;
    std::vector<WyvaneNotice> notices;
};

// Member order matters here: installed points at window, so it is declared after it and destroyed
// before it. Documents are locals of the test bodies and are gone before link and window, which
// their destructors may still use.
class WyvaneTest : public ::testing::Test {
protected:
    // A document as a host leaves it after naming itself (id 7), its window and the mode.
    void Host(Wyvane& doc, long mode) {
        doc.SetHostLink(&link);
        doc.SetAppID(7);
        doc.SetServerWndHandle(0x1234);
        doc.SetAppMode(mode);
    }
    FakeStudioWindow window;
    ScopedStudioWindow installed{&window};
    FakeHostLink link;
};

TEST_F(WyvaneTest, NewDocumentStandsAlone) {
    Wyvane doc;
    EXPECT_EQ(doc.GetAppID(), -1);
    EXPECT_EQ(doc.GetAppMode(), -1);
    EXPECT_EQ(doc.GetAppReadOnly(), FALSE);
    EXPECT_EQ(doc.GetAppRunMode(), 0);
    EXPECT_EQ(doc.GetServerWndHandle(), 0);
    EXPECT_EQ(doc.GetStartMode(), -1);
    EXPECT_TRUE(doc.GetUserCloseFlag());
    EXPECT_TRUE(doc.GetAskToSaveFlag());
    EXPECT_FALSE(doc.GetClosingFlag());
    EXPECT_TRUE(doc.GetUseProjectOstor());
    // None of the expected answers is -9, so an output that GetPreferences leaves unwritten shows
    // up in the comparison.
    long a = -9, b = -9, c = -9, d = -9;
    doc.GetPreferences(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<long>({a, b, c, d}), std::vector<long>({0, 1, 1, 0}));
    EXPECT_EQ(doc.GetPID(), static_cast<long>(::getpid()));
}

TEST_F(WyvaneTest, ModePredicates) {
    struct Case {
        long mode;
        bool standalone, notices, host, user;
    };
    // Modes 0 to 3 read like two bits: the odd ones want notices, and 2 and 3 put the host in
    // control. A negative mode must be sorted out first: -1 has both low bits set and -8 has both
    // clear, yet the two rows expect the same answers.
    const Case cases[] = {
        {-1, true, false, false, false}, {-8, true, false, false, false}, {0, false, false, false, true},
        {1, false, true, false, true},   {2, false, false, true, false},  {3, false, true, true, false},
    };
    for (const auto& c : cases) {
        Wyvane doc;
        doc.SetAppMode(c.mode);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(doc.IsStandalone(), c.standalone);
        EXPECT_EQ(doc.WantsNotices(), c.notices);
        EXPECT_EQ(doc.IsHostInControl(), c.host);
        EXPECT_EQ(doc.IsUserInControl(), c.user);
    }
}

TEST_F(WyvaneTest, SetAppModeSetsFlagsAndFrame) {
    constexpr DWORD kFull = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    struct Case {
        long mode;
        BOOL userClose;
        int userControl;
        DWORD style;
        std::vector<int> shows;
    };
    // Modes 1 and 3 strip the frame down to the minimize box and show nothing; the other rows end
    // with the full frame and one SW_SHOWNORMAL. User control is lost in 2 and 3, while the
    // user-close flag stays set in standalone mode alone, so the two settings do not move
    // together.
    const Case cases[] = {
        {-1, TRUE, 1, kFull, {SW_SHOWNORMAL}},
        {0, FALSE, 1, kFull, {SW_SHOWNORMAL}},
        {1, FALSE, 1, WS_MINIMIZEBOX, {}},
        {2, FALSE, 0, kFull, {SW_SHOWNORMAL}},
        {3, FALSE, 0, WS_MINIMIZEBOX, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeStudioWindow w;
        w.style = WS_MINIMIZEBOX | WS_MAXIMIZEBOX;  // a frame that lost its caption gets it back
        w.visible = true;
        // Replaces the fixture's window for this pass. The document is declared after it, so it is
        // destroyed while this window is still installed.
        ScopedStudioWindow scoped(&w);
        Wyvane doc;
        doc.SetAppMode(c.mode);
        EXPECT_EQ(doc.GetAppMode(), c.mode);
        EXPECT_EQ(doc.GetUserCloseFlag(), c.userClose);
        EXPECT_EQ(w.userControl, c.userControl);
        EXPECT_EQ(w.style, c.style);
        EXPECT_EQ(w.shows, c.shows);
        EXPECT_EQ(w.frameRedraws, 1);
    }
    // A hidden window keeps its frame as it is drawn.
    window.visible = false;
    Wyvane doc;
    doc.SetAppMode(1);
    EXPECT_EQ(window.frameRedraws, 0);
}

TEST_F(WyvaneTest, SetAppVisibleCodes) {
    struct Case {
        long code;
        std::vector<int> shows;
        std::string log;
    };
    // Code 2 does what code 1 does and also raises the window: it is made topmost and then
    // released again, so it comes to the front without staying above other windows. Codes outside
    // 0 to 2 must leave the window untouched.
    const Case cases[] = {
        {0, {SW_HIDE}, ""},
        {1, {SW_SHOW, SW_RESTORE}, "update;"},
        {2, {SW_SHOW, SW_RESTORE}, "topmost;update;nottopmost;foreground;"},
        {7, {}, ""},
        {-1, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        FakeStudioWindow w;
        ScopedStudioWindow scoped(&w);
        Wyvane doc;
        doc.SetAppVisible(c.code);
        EXPECT_EQ(w.shows, c.shows);
        EXPECT_EQ(w.log, c.log);
    }
    // The loop's scoped windows are gone, so the document must now be asking the fixture's window
    // again; flipping its visible flag has to flip the answer.
    window.visible = true;
    Wyvane doc;
    EXPECT_EQ(doc.GetAppVisible(), TRUE);
    window.visible = false;
    EXPECT_EQ(doc.GetAppVisible(), FALSE);
}

TEST_F(WyvaneTest, WindowPositionNotices) {
    Wyvane doc;
    Host(doc, 1);
    window.visible = true;
    // The rectangle holds edges, not a size: 810 - 10 by 620 - 20 gives 800 by 600.
    window.rect = {10, 20, 810, 620};
    doc.OnMainWindowPosChanged();  // the first change is measured against an empty rectangle
    // Same 800 by 600 size at a new corner, so this step changes the position alone. The later
    // call keeps the corner and changes the size alone, and the repeated notification between them
    // finds the rectangle unchanged.
    doc.SetAppWndPos(50, 60, 800, 600);
    doc.OnMainWindowPosChanged();
    doc.OnMainWindowPosChanged();
    doc.SetAppWndPos(50, 60, 640, 480);
    doc.OnMainWindowPosChanged();
    const std::vector<WyvaneNotice> expected = {
        {1025, 7, 0}, {1025, 7, 1}, {1026, 7, 0}, {1025, 7, 0}};
    EXPECT_EQ(link.notices, expected);
    // The answer is a corner and a size. Returning the edges instead would give 690 and 540 for
    // the last two values.
    long x = 0, y = 0, cx = 0, cy = 0;
    doc.GetAppWndPos(&x, &y, &cx, &cy);
    EXPECT_EQ(std::vector<long>({x, y, cx, cy}), std::vector<long>({50, 60, 640, 480}));

    // Hidden, nothing is measured or posted.
    link.notices.clear();
    window.visible = false;
    doc.OnMainWindowPosChanged();
    EXPECT_TRUE(link.notices.empty());
}

TEST_F(WyvaneTest, ModesThatRefuseNoticesOrTheWindow) {
    struct Case {
        long mode;
        long handle;
        int moves;
        size_t notices;
    };
    // Moving the window and telling the host are decided separately. A move needs standalone mode
    // or a mode that wants notices (1 or 3); a notice needs such a mode and also a named host
    // window, which is why mode 1 with handle 0 moves but posts nothing.
    const Case cases[] = {
        {-1, 0x1234, 1, 0},  // standalone: the window moves, no host is told
        {0, 0x1234, 0, 0},   // notices refused: the window stays
        {2, 0x1234, 0, 0},
        {1, 0, 1, 0},        // no host window named
        {3, 0x1234, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeStudioWindow w;
        w.visible = true;
        ScopedStudioWindow scoped(&w);
        FakeHostLink l;
        Wyvane doc;
        doc.SetHostLink(&l);
        doc.SetAppID(7);
        doc.SetServerWndHandle(c.handle);
        doc.SetAppMode(c.mode);
        doc.SetAppWndPos(1, 2, 300, 400);
        doc.AppShowWindow(SW_MAXIMIZE);
        doc.OnMainWindowPosChanged();
        EXPECT_EQ(w.moves, c.moves);
        // The maximize request follows the same rule as the move: where the move is refused, the
        // window must not become zoomed either.
        EXPECT_EQ(w.zoomed, c.moves == 1);
        // Counted while the document is still alive. In mode 0 its destructor posts a closing
        // notice, which would otherwise spoil the expected 0.
        EXPECT_EQ(l.notices.size(), c.notices);
    }
}

TEST_F(WyvaneTest, ClosingNotices) {
    struct Case {
        long mode;
        bool hostExists;
        std::vector<WyvaneNotice> atDestruction;
        BOOL notifyClosing;
    };
    const WyvaneNotice closing{1027, 7, kHostClosingMarker};
    // The closing notice goes out at one of two moments. In modes 0 and 1 NotifyHostClosing
    // answers FALSE and the destructor posts it; in modes 2 and 3 NotifyHostClosing posts it and
    // answers TRUE, and the destructor must not repeat it. With no host window, or standalone,
    // neither does.
    const Case cases[] = {
        {0, true, {closing}, FALSE},
        {1, true, {closing}, FALSE},
        {2, true, {}, TRUE},
        {3, true, {}, TRUE},
        {0, false, {}, FALSE},
        {2, false, {}, FALSE},
        {-1, true, {}, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << (c.hostExists ? " host" : " no host"));
        FakeHostLink l;
        l.exists = c.hostExists;
        {
            // The document lives in an inner block so that its destructor has run before the final
            // check, while the link it posts to still exists.
            Wyvane doc;
            doc.SetHostLink(&l);
            doc.SetAppID(7);
            doc.SetServerWndHandle(0x1234);
            doc.SetAppMode(c.mode);
            EXPECT_EQ(doc.NotifyHostClosing(), c.notifyClosing);
            if (c.notifyClosing) {
                EXPECT_EQ(l.notices, std::vector<WyvaneNotice>{closing});
            }
            // Separates the two moments: whatever is in the list after this line came from the
            // destructor.
            l.notices.clear();
        }
        EXPECT_EQ(l.notices, c.atDestruction);
    }
}

TEST_F(WyvaneTest, HostMessagesFollowTheMode) {
    struct Case {
        long mode;
        std::vector<WyvaneNotice> expected;
    };
    // Message 1029 ignores the mode and carries the caller's 99 in place of the document's id 7.
    // The other three are posted in mode 1 but not in 2 or -1, and 1032 adds its argument 5 as the
    // second value.
    const Case cases[] = {
        {1, {{1028, 7, 0}, {1029, 99, 0}, {1031, 7, 0}, {1032, 7, 5}}},
        {2, {{1029, 99, 0}}},
        {-1, {{1029, 99, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeHostLink l;
        Wyvane doc;
        doc.SetHostLink(&l);
        doc.SetAppID(7);
        doc.SetServerWndHandle(0x1234);
        doc.SetAppMode(c.mode);
        doc.NotifyHostSaved();
        doc.PostHostMessage1029(99);
        doc.PostHostMessage1031();
        doc.PostHostMessage1032(5);
        EXPECT_EQ(l.notices, c.expected);
        // Detaches the link before the document dies, so the destructor has to cope with a null
        // link. In mode 1 it would otherwise post its closing notice.
        doc.SetHostLink(nullptr);
    }
}

TEST_F(WyvaneTest, MessagesToTheStudioWindow) {
    Wyvane doc;
    doc.SetAppID(7);
    EXPECT_EQ(doc.CircuitHasChanged(), 0);
    doc.WBModeChanged(4);
    // Two open popups must lead to two cancels, sent in addition to the posted WM_CLOSE.
    window.popups = 2;
    // FALSE turns off the question about saving and takes user control from the window, but leaves
    // the user-close flag set.
    doc.CloseApp(FALSE);
    const std::vector<FakeStudioWindow::Posted> expected = {{1057, 7, 0}, {1058, 7, 4}, {WM_CLOSE, 7, 0}};
    EXPECT_EQ(window.posted, expected);
    EXPECT_EQ(window.cancelsSent, 2);
    EXPECT_EQ(window.userControl, 0);
    EXPECT_FALSE(doc.GetAskToSaveFlag());
    EXPECT_TRUE(doc.GetUserCloseFlag());
    EXPECT_EQ(doc.SetIsClosing(), 0);
    EXPECT_TRUE(doc.GetClosingFlag());
}

TEST_F(WyvaneTest, MinimizeMaximizeRestoreFollowTheWindowState) {
    struct Case {
        bool iconic, zoomed;
        std::vector<int> shows;
    };
    // Each list joins the results of Minimize, Maximize and Restore, in that order, with a call
    // that has nothing to do adding no entry. A normal window skips Restore, an iconic one skips
    // Minimize and a zoomed one skips Maximize.
    const Case cases[] = {
        {false, false, {SW_MINIMIZE, SW_MAXIMIZE}},
        {true, false, {SW_MAXIMIZE, SW_RESTORE}},
        {false, true, {SW_MINIMIZE, SW_RESTORE}},
    };
    for (const auto& c : cases) {
        FakeStudioWindow w;
        ScopedStudioWindow scoped(&w);
        Wyvane doc;
        w.iconic = c.iconic;
        w.zoomed = c.zoomed;
        doc.Minimize();
        // The state is set again before the next call because showing the window can change it,
        // and each call is to be judged from the same starting state.
        w.iconic = c.iconic;
        w.zoomed = c.zoomed;
        doc.Maximize();
        w.iconic = c.iconic;
        w.zoomed = c.zoomed;
        doc.Restore();
        EXPECT_EQ(w.shows, c.shows);
    }
}

TEST_F(WyvaneTest, ProjectPath) {
    struct Case {
        const char* given;
        const char* stored;
        const char* folder;
    };
    // Doubled separators collapse to one, except that a leading pair survives as the start of a
    // network path: four leading backslashes become two, and two stay two. The folder is the text
    // after the last backslash, so a path without one gives an empty folder name.
    const Case cases[] = {
        {"\\\\server\\\\share\\\\project", "\\\\server\\share\\project", "project"},
        {"C:\\\\Data\\\\Proj1", "C:\\Data\\Proj1", "Proj1"},
        {"C:\\Data\\Proj2", "C:\\Data\\Proj2", "Proj2"},
        {"\\\\\\\\server\\\\x", "\\\\server\\x", "x"},
        {"plain", "plain", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Wyvane doc;
        EXPECT_EQ(doc.SetProjectPath(c.given), TRUE);
        EXPECT_EQ(doc.GetProjectPath(), c.stored);
        EXPECT_EQ(doc.GetProjectFolderName(), c.folder);
    }
}

TEST_F(WyvaneTest, StoredValuesAndNoOps) {
    Wyvane doc;
    doc.SetAppRunMode(4);
    // The first value is kept as given, the second is reduced to a flag (5 becomes 1), and the
    // fourth is not kept: 77 reads back as 0.
    doc.SetPreferences(9, 5, 0, 77);
    // Accepted but without effect; the getter below still answers true.
    doc.SetUseProjectOstor(FALSE);
    long a = 0, b = 0, c = 0, d = 0;
    doc.GetPreferences(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<long>({a, b, c, d}), std::vector<long>({9, 1, 0, 0}));
    EXPECT_EQ(doc.GetAppRunMode(), 4);
    EXPECT_TRUE(doc.GetUseProjectOstor());
    EXPECT_EQ(doc.SaveAppStub("x"), 0);
    EXPECT_EQ(doc.CloseDoc("x"), 0);
    EXPECT_EQ(doc.SetUseOstor("a", "b"), TRUE);
    EXPECT_EQ(doc.GetKHOFileName(nullptr), 0);

    // Dirty follows the modified flag unless the document is read-only.
    doc.SetAppDirty(TRUE);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.IsAppDirty(), TRUE);
    doc.SetAppReadOnly(TRUE);
    EXPECT_EQ(doc.IsAppDirty(), FALSE);
}

TEST_F(WyvaneTest, CommandEnabling) {
    constexpr UINT kNew = Wyvane::ID_FILE_NEW, kExit = Wyvane::ID_APP_EXIT, kMru1 = Wyvane::ID_FILE_MRU_FILE1,
                   kMru3 = Wyvane::ID_FILE_MRU_FILE1 + 2;
    struct Case {
        long mode;
        UINT id;
        BOOL handled;
        BOOL enabled;
    };
    // A command that is not handled keeps its enabled state, hence FALSE paired with TRUE. Modes 2
    // and 3 disable the file commands and the recent-file entries. Mode 0 leaves the first recent
    // entry alone but disables the third, while standalone mode leaves the third alone too. Id
    // 57602 is none of these commands and passes through even in mode 2.
    const Case cases[] = {
        {-1, kNew, TRUE, TRUE},    {0, kExit, TRUE, TRUE},   {1, Wyvane::ID_FILE_SAVE_AS, TRUE, TRUE},
        {2, kNew, TRUE, FALSE},    {3, kExit, TRUE, FALSE},  {2, Wyvane::ID_FILE_OPEN, TRUE, FALSE},
        {-1, kMru3, FALSE, TRUE},  {0, kMru1, FALSE, TRUE},  {0, kMru3, TRUE, FALSE},
        {2, kMru1, TRUE, FALSE},   {3, kMru3, TRUE, FALSE},  {2, 57602, FALSE, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.id);
        Wyvane doc;
        doc.SetAppMode(c.mode);
        CCmdUI ui;
        ui.m_nID = c.id;
        EXPECT_EQ(doc.OnUpdateAppCommand(&ui), c.handled);
        EXPECT_EQ(ui.m_bEnabled, c.enabled);
    }
}

// Logs the calls in order and hands out a fixed cookie, so the test can see that the value revoked
// is the value given at registration.
class RecordingServer : public IAutomationServer {
public:
    DWORD RegisterActiveObject(Wyvane* doc, const char* classId) override {
        log += "register " + std::string(classId) + ";";
        last = doc;
        return 42;
    }
    void RevokeActiveObject(DWORD cookie) override { log += "revoke " + std::to_string(cookie) + ";"; }
    // The comparison binds tighter than the conditional, so the text depends on whether this is
    // the document registered last. The pointer is compared, never followed.
    void DisconnectObject(Wyvane* doc) override { log += doc == last ? "disconnect;" : "disconnect other;"; }
    std::string log;
    Wyvane* last = nullptr;
};

TEST_F(WyvaneTest, RegistersWhileItLives) {
    RecordingServer server;
    // Must come before the document is built, since registration happens in the constructor.
    SetAutomationServer(&server);
    {
        Wyvane doc;
        EXPECT_EQ(doc.GetRegisterCookie(), 42u);
        doc.DisconnectClients();
    }
    // Cleared after the document's block, so that the revoke still reaches the server, and before
    // the local server goes out of scope. A document built from here on has nothing to register
    // with and keeps cookie 0.
    SetAutomationServer(nullptr);
    EXPECT_EQ(server.log, "register {990CC03F-EDFD-4C68-9835-8DDF0A532EF9};disconnect;revoke 42;");
    Wyvane unregistered;
    EXPECT_EQ(unregistered.GetRegisterCookie(), 0u);
}

class FakeMessager : public CMessager {
public:
    CString GetProjectName() override { return project; }
    CString GetActiveDocPath() override { return path; }
    CString GetAppName() override { return "TAvIX_Ex"; }
    // Four different bytes, so the reply shows their order.
    LONG GetMainWnd() override { return 0x01020304; }
    CString project = "Proj1", path = "/data/circuits/a.khx";
};

TEST(DocumentInfo, OnlyAWellFormedRequestIsAnswered) {
    FakeMessager m;
    const BYTE four[4] = {1, 2, 3, 4};
    struct Case {
        DWORD kind;
        size_t size;
    };
    // Kinds other than 2 are refused even with four bytes of data, and kind 2 is refused with
    // three bytes or none; the next test has kind 2 answered with eight.
    for (const Case c : {Case{1, 4}, Case{3, 4}, Case{0, 0}, Case{2, 3}, Case{2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.size);
        EXPECT_FALSE(AnswerDocumentInfo(m, c.kind, std::span<const BYTE>(four, c.size)).has_value());
    }
}

TEST(DocumentInfo, ReplyLayout) {
    FakeMessager m;
    // Longer than its field, to force the cut checked below.
    m.path = std::string(300, 'p');
    // The leading 9s differ from the window handle's bytes, so echoing the request would be
    // noticed.
    const BYTE request[8] = {9, 9, 9, 9, 0, 0, 0, 0};
    const auto reply = AnswerDocumentInfo(m, 2, request);
    ASSERT_TRUE(reply.has_value());
    // 4 bytes of handle and three text fields of 260 give 4 + 3 * 260 = 784, with the texts at 4,
    // 264 and 524. This has to be an assertion because the lines below index up to byte 783.
    ASSERT_EQ(reply->size(), 784u);
    EXPECT_EQ((*reply)[0], 4);  // the studio's window handle, little-endian, not the asker's
    EXPECT_EQ((*reply)[3], 1);
    // Reads up to the first zero byte, so a field without its terminator would run on into the
    // next one and fail the comparison.
    auto text = [&](int offset) { return std::string(reinterpret_cast<const char*>(reply->data() + offset)); };
    EXPECT_EQ(text(4), "TAvIX_Ex");
    // Of the 300 characters 259 fit, leaving the last byte of the field, 264 + 259 = 523, for the
    // zero.
    EXPECT_EQ(text(264), std::string(259, 'p'));
    EXPECT_EQ((*reply)[264 + 259], 0);
    EXPECT_EQ(text(524), "Proj1");
    EXPECT_EQ((*reply)[783], 0);
}

}  // namespace
