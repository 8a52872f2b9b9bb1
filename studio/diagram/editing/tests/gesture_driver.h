#pragma once
// Scripted gestures for the diagram controller, headless: a model of 1000 x 800 in a viewport
// of 400 x 300 on the recording window host, an in-memory clipboard, and presses, moves,
// releases, double-clicks, keys and timer ticks sent through the viewport's message routing.
// State, selection, both undo stacks and the host's log are read back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "test_box.h"
#include "vld/archive.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/fake_clipboard.h"
#include "vld/fake_window_host.h"

// The window of the viewport: messages the controller sends it (the context menu) are
// recorded, then routed as the toolkit would.
class GestureWindow : public CWnd {
public:
    using CWnd::CWnd;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        sent.push_back({message, wParam, lParam});
        return view ? view->OnWndMsg(message, wParam, lParam, result) : 0;
    }
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> sent;
    CODViewport* view = nullptr;
};

class GestureTest : public ::testing::Test {
public:
    void SetUp() override {
        model->SetCanvasSize(SIZE{1000, 800});
        model->GetRandom().Seed(11);
        view.SetModel(model.get());
        window.view = &view;
        host.SetWindow(&window);
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
        view.m_bSnapToGrid = 0;
        host.ClearLog();
        window.sent.clear();
        earlyBefore = CArchive::WrittenObjectsDestroyedEarly();
    }
    void TearDown() override {
        // Gestures clone through archives: an object a writer frees before its archive ends
        // would let a later one at that address be written as a reference to it (allocators
        // that reuse addresses at once turn that into a refused stream).
        EXPECT_EQ(CArchive::WrittenObjectsDestroyedEarly(), earlyBefore)
            << "a writer freed an object it wrote before its archive ended";
        ctl()->ClearSelection();
        model->GetTransactionModel()->Reset();
    }

    CODController* ctl() const { return view.GetODController(); }

    // A box appended to the model, named after its order of creation.
    CTestBox* add(LONG l, LONG t, LONG r, LONG b) {
        CTestBox* c = MakeBox(l, t, r, b);
        c->SetName(("B" + std::to_string(model->GetChildCount())).c_str());
        model->AppendChild(c);
        return c;
    }

    // ---- gestures (device points; flags MK_SHIFT 4, MK_CONTROL 8) ----
    LRESULT send(UINT message, WPARAM wp, LPARAM lp) {
        LRESULT r = 0;
        view.OnWndMsg(message, wp, lp, &r);
        return r;
    }
    static LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
    void press(int x, int y, UINT flags = 0) { send(WM_LBUTTONDOWN, flags | MK_LBUTTON, at(x, y)); }
    void move(int x, int y, UINT flags = 0) { send(WM_MOUSEMOVE, flags | MK_LBUTTON, at(x, y)); }
    void hover(int x, int y, UINT flags = 0) { send(WM_MOUSEMOVE, flags, at(x, y)); }
    void release(int x, int y, UINT flags = 0) { send(WM_LBUTTONUP, flags, at(x, y)); }
    void rpress(int x, int y, UINT flags = 0) { send(WM_RBUTTONDOWN, flags | MK_RBUTTON, at(x, y)); }
    void rrelease(int x, int y, UINT flags = 0) { send(WM_RBUTTONUP, flags, at(x, y)); }
    void dblclick(int x, int y, UINT flags = 0) { send(WM_LBUTTONDBLCLK, flags | MK_LBUTTON, at(x, y)); }
    // A key goes down or up on the host first, as the window system's key state does.
    void key(UINT vk, bool down, int repeat = 1) {
        host.SetKeyDown(vk, down);
        send(down ? WM_KEYDOWN : WM_KEYUP, vk, static_cast<LPARAM>(repeat & 0xFFFF));
    }
    void tick(UINT_PTR id = 1001) { send(WM_TIMER, id, 0); }
    void click(int x, int y, UINT flags = 0) {
        press(x, y, flags);
        release(x, y, flags);
    }
    void drag(int x0, int y0, int x1, int y1, UINT flags = 0) {
        press(x0, y0, flags);
        move(x1, y1, flags);
        release(x1, y1, flags);
    }
    void command(UINT id) { ctl()->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); }
    bool enabled(UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ctl()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui.m_bEnabled;
    }

    // ---- read back ----
    int state() const { return ctl()->GetState(); }
    // The names of the selected components, primary last.
    std::string selection() const {
        std::string s;
        const CODComponentSet& sel = ctl()->GetSelection();
        for (INT_PTR i = 0; i < sel.GetSize(); ++i) {
            if (!s.empty()) s += ' ';
            s += sel[i]->GetName().GetString();
        }
        return s;
    }
    int undoCount() const { return model->GetTransactionModel()->GetUndoCount(); }
    int redoCount() const { return model->GetTransactionModel()->GetRedoCount(); }
    CODCommand* lastUndo() const { return dynamic_cast<CODCommand*>(model->GetTransactionModel()->PeekUndo()); }
    bool logHas(const std::string& line) const {
        for (const std::string& l : host.Log())
            if (l == line) return true;
        return false;
    }
    static CPoint topLeft(const CODComponent* c) { return c->GetBounds().TopLeft(); }

    std::size_t earlyBefore = 0;
    vld::testing::ScopedFakeClipboard clip;
    vld::testing::FakeWindowHost host{CRect(0, 0, 400, 300)};
    GestureWindow window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};
