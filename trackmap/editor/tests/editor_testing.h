/*
 * Drives the map editor as a user would, without a window: mouse messages enter through the view's
 * OnWndMsg and command ids through its OnCmdMsg, and results are read from the model, the
 * selection and the recorded prompts. Message boxes and the save dialog take their answers from
 * queues that a test fills before it sends the command, and what they asked is kept for checking.
 * Setting up has a fixed order: settings, library folder and message box answers are in place
 * before the document exists, and the view is attached before the controller is asked for. Tearing
 * down drops the view before the document.
 */
#pragma once
// The map editor without a window: a document and its view on the fake window host, with the
// parser from the staged library folder, the settings in files of the test's own, prompts
// answered from a script and a scripted file dialog and save dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../../studio/diagram/editing/tests/scripted_file_dialog.h"
#include "vld/diagram/controller/commands.h"
#include "vld/dynlib.h"
#include "vld/fake_clipboard.h"
#include "vld/fake_window_host.h"
#include "vld/msgbox.h"
#include "vld/testing.h"
#include "vld/trackmap/kdmapdoc.h"
#include "vld/trackmap/kdmapres.h"
#include "vld/trackmap/kdmapview.h"

// The save dialog of the command host: each question takes the next answer (none: Cancel).
class ScriptedCommandHost : public IODCommandHost {
public:
    BOOL RunPropertySheet(CODCompPropSheet&, HWND) override { return FALSE; }
    BOOL RunMeasureSheet(CODMeasurePropSheet&, HWND) override { return FALSE; }
    BOOL RunZoomDialog(CODZoomDlg&, HWND) override { return FALSE; }
    BOOL RunGridDialog(CODGridDlg&, HWND) override { return FALSE; }
    BOOL RunComponentDialog(CODComponentDlg&, HWND) override { return FALSE; }
    BOOL RunPageSetup(PAGESETUPDLG&, HWND) override { return FALSE; }
    // The question is recorded before path is overwritten, so the third part of each entry is the
    // name the editor offered, not the one the test answers.
    BOOL AskSaveFile(const CString& title, const CString& filter, CString& path, int& filterIndex, HWND) override {
        asked.push_back(title.str() + " | " + filter.str() + " | " + path.str());
        // An empty queue and a nullopt at its front both mean Cancel, but only the nullopt is an
        // entry to take off. path and filterIndex stay as the caller passed them.
        if (answers.empty() || !answers.front()) {
            if (!answers.empty()) answers.pop_front();
            return FALSE;
        }
        path = answers.front()->c_str();
        answers.pop_front();
        filterIndex = 1;
        // Filters are used up by accepted answers only. A cancelled question leaves this queue
        // alone, so its entries line up with the names given, not with the questions asked.
        if (!filters.empty()) {
            filterIndex = filters.front();
            filters.pop_front();
        }
        return TRUE;
    }
    // Asks the target for each item's state by the update message and returns 0, so no item counts
    // as chosen. The list is cleared first and holds the last menu only.
    UINT TrackPopupMenu(std::span<const ODMenuItem> items, POINT, HWND, CWnd* target) override {
        shown.clear();
        for (const ODMenuItem& item : items) {
            if (item.IsSeparator()) continue;
            CCmdUI ui;
            ui.m_nID = item.id;
            target->OnCmdMsg(item.id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
            shown.push_back({item.text, ui.m_bEnabled != FALSE});
        }
        return 0;
    }
    std::deque<std::optional<std::string>> answers;
    std::deque<int> filters;  // the filter each answer chose (none: the first)
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, bool>> shown;
};

class KDMapEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The parser library is looked for in lib64 below this folder. Without the variable the
        // assertion ends SetUp and the test body does not run.
        const char* stage = std::getenv("VLD_STAGE");
        ASSERT_NE(stage, nullptr);
        if (const char* old = std::getenv("VLD_HKCU_FILE")) oldHkcu = old;
        vld::testing::useSettingsFiles({}, settings / "HKCU.reg");
        vld::dynlib::setSearchFolder(std::filesystem::path(stage) / "lib64");
        // The presenter records each text and takes the next queued button, or Yes when none is
        // queued, so a question the test did not expect is answered with Yes.
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            if (answers.empty()) return static_cast<int>(vld::ui::IDYES);
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        doc = std::make_unique<CKDMapDoc>();
        doc->SetFileDialog(&openDialog);
        doc->SetTitleListener([this](const std::string& t) { title = t; });
        view = std::make_unique<CKDMapView>(&host);
        host.SetWindow(view.get());
        view->OnCreate(doc.get());
        view->OnInitialUpdate();
        view->Viewport().SetSize(700, 540);
        ASSERT_NE(ctl(), nullptr);
        ctl()->SetCommandHost(&commandHost);
        ctl()->SetFrame(&frame);
        ASSERT_NE(model()->GetParser(), nullptr);
        doc->OnNewDocument();
    }
    void TearDown() override {
        // The view was created on the document, so it goes first. The presenter captures this
        // fixture and must be cleared before the fixture dies.
        view.reset();
        doc.reset();
        vld::ui::setMessageBoxPresenter({});
        vld::dynlib::setSearchFolder({});
        if (!oldHkcu.empty()) vld::testing::useSettingsFiles({}, oldHkcu);
    }

    struct Frame : IKDMapFrame {
        void SetPositionText(int x, int y, const std::string& text) override {
            pane = "(" + std::to_string(x) + "," + std::to_string(y) + ")  " + text;
            ++writes;
        }
        std::string pane = "0,0";
        int writes = 0;
    };

    CKDMapController* ctl() const { return view->Controller(); }
    CKDMapModel* model() const { return doc->GetModel(); }
    std::string Path(const char* name) const { return (dir / name).string(); }

    // ---- gestures, in device points of the view ----
    LRESULT send(UINT message, WPARAM wp, LPARAM lp) {
        LRESULT r = 0;
        view->OnWndMsg(message, wp, lp, &r);
        return r;
    }
    // The casts keep the low 16 bits of each coordinate: -1 becomes 0xFFFF in its own half and
    // does not spill into the other.
    static LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
    void press(int x, int y, UINT flags = 0) { send(WM_LBUTTONDOWN, flags | MK_LBUTTON, at(x, y)); }
    void move(int x, int y, UINT flags = 0) { send(WM_MOUSEMOVE, flags | MK_LBUTTON, at(x, y)); }
    void hover(int x, int y) { send(WM_MOUSEMOVE, 0, at(x, y)); }
    void release(int x, int y, UINT flags = 0) { send(WM_LBUTTONUP, flags, at(x, y)); }
    void dblclick(int x, int y, UINT flags = 0) { send(WM_LBUTTONDBLCLK, flags | MK_LBUTTON, at(x, y)); }
    void click(int x, int y, UINT flags = 0) {
        press(x, y, flags);
        release(x, y, flags);
    }
    // Two moves are sent, the first to the midpoint: from (0,0) to (20,40) the pointer passes
    // (10,20).
    void drag(int x0, int y0, int x1, int y1, UINT flags = 0) {
        press(x0, y0, flags);
        move((x0 + x1) / 2, (y0 + y1) / 2, flags);
        move(x1, y1, flags);
        release(x1, y1, flags);
    }
    void command(UINT id) { view->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); }
    CCmdUI state(UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui;
    }
    // Logical (map) point to the view's device point.
    POINT device(int x, int y) {
        // LPtoDP converts in place by the viewport as it is now, so a point must be converted
        // again after a scroll or zoom.
        POINT p{x, y};
        view->Viewport().LPtoDP(&p, 1);
        return p;
    }
    // The names of the selected components, primary last.
    std::string selection() const {
        std::string s;
        const CODComponentSet& sel = ctl()->GetSelection();
        for (INT_PTR i = 0; i < sel.GetSize(); ++i) s += (s.empty() ? "" : " ") + sel[i]->GetName().str();
        return s;
    }
    // The region components' names in child order.
    std::vector<std::string> regions() const {
        std::vector<std::string> out;
        // ParseRegionName gives 0 for markers and other children that are no regions. VOID is not
        // 0 here and is listed too.
        for (int i = 0; i < model()->GetChildCount(); ++i)
            if (CKDMapModel::ParseRegionName(model()->GetChild(i)->GetName().str()) != 0)
                out.push_back(model()->GetChild(i)->GetName().str());
        return out;
    }

    vld::testing::TempDir dir{"kdmap-editor"};
    vld::testing::TempDir settings{"kdmap-settings"};
    vld::testing::ScopedFakeClipboard clip;
    vld::testing::FakeWindowHost host{CRect(0, 0, 700, 540)};
    ScriptedFileDialog openDialog;
    ScriptedCommandHost commandHost;
    Frame frame;
    // SetUp hands out the addresses of the hosts, dialogs and frame above, so doc and view are
    // declared after them and destroyed before them.
    std::unique_ptr<CKDMapDoc> doc;
    std::unique_ptr<CKDMapView> view;
    // Button ids for the message boxes; the save dialog's names are in commandHost.answers.
    std::deque<int> answers;
    std::vector<std::string> messages;
    std::string title;
    std::string oldHkcu;
};
