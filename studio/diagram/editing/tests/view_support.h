/*
 * Records each call as a short string, so that a test can compare whole sequences. An event enters
 * the listener through HandleEvent, whose dispatch leads to the On methods, and these end in note.
 * The controller is reached through its message map instead and writes to a list of its own. The
 * viewport makes that controller and can withhold its event factory.
 */
#pragma once
// Test doubles of the view tests: a listener that counts what reaches it, a controller with
// handlers in its message map, and a viewport that creates that controller.
#include <stdexcept>
#include <string>
#include <vector>

#include "vld/diagram/controller/mvccontroller.h"
#include "vld/diagram/mvc/mvcview.h"
#include "vld/fake_window_host.h"

class CountingListener : public IMouseListener, public ICommandListener {
public:
    explicit CountingListener(BOOL answer = TRUE, std::string name = {}) : answer(answer), name(std::move(name)) {}
    // Each interface is answered through its own base, as the two pointers may differ; other ids
    // give null and FALSE. No reference is added for the caller.
    BOOL QueryGuid(REFGUID guid, void** out) override {
        *out = nullptr;
        if (guid == IID_IMouseListener) *out = static_cast<IMouseListener*>(this);
        else if (guid == IID_ICommandListener) *out = static_cast<ICommandListener*>(this);
        return *out != nullptr;
    }
    // The count is only kept, never acted on: reaching zero deletes nothing, so the test owns the
    // listener.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    IEventListener* face() { return static_cast<IMouseListener*>(this); }
    // The name is noted before the dispatch, so order shows the arrival even when no handler is
    // called.
    BOOL HandleEvent(IEvent* e) override {
        order.push_back(name);
        return e->Dispatch(static_cast<IMouseListener*>(this));
    }
    BOOL OnLButtonDown(UINT, CPoint p) override { return note("down", p); }
    BOOL OnLButtonUp(UINT, CPoint p) override { return note("up", p); }
    BOOL OnLButtonDblClk(UINT, CPoint p) override { return note("dbl", p); }
    BOOL OnRButtonDown(UINT, CPoint p) override { return note("rdown", p); }
    BOOL OnRButtonUp(UINT, CPoint p) override { return note("rup", p); }
    BOOL OnRButtonDblClk(UINT, CPoint p) override { return note("rdbl", p); }
    BOOL OnMouseMove(UINT, CPoint p) override { return note("move", p); }
    BOOL OnSetCursor(HWND, UINT, UINT) override { return note("cursor", CPoint()); }
    BOOL OnCommandQuery(UINT id) override {
        // Taken during the call, this shows whether the caller holds a reference while it runs the
        // listener.
        refsSeen.push_back(refs);
        return note("query " + std::to_string(id), CPoint());
    }
    BOOL OnCommand(UINT id, int) override {
        refsSeen.push_back(refs);
        return note("command " + std::to_string(id), CPoint());
    }

    // Both lists grow together, so calls[i] belongs to points[i]; calls without a position pass an
    // empty point to keep them in step.
    BOOL note(const std::string& what, CPoint p) {
        calls.push_back(what);
        points.push_back(p);
        return answer;
    }
    BOOL answer;
    std::string name;
    int refs = 0;
    std::vector<std::string> calls;
    std::vector<CPoint> points;
    std::vector<int> refsSeen;
    // Shared by all listeners to show their sequence across objects. Nothing here empties it, so a
    // test must clear it before relying on its contents.
    static inline std::vector<std::string> order;
};

class TestController : public MvcController {
    DECLARE_MESSAGE_MAP()
public:
    void OnLButtonDown(UINT, CPoint p) { calls.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    void OnLButtonUp(UINT, CPoint p) {
        calls.push_back("up " + std::to_string(p.x) + "," + std::to_string(p.y));
        // Thrown after the call is recorded, so a test can still see that the handler was reached.
        if (throwOnUp) throw std::runtime_error("handler failed");
    }
    void OnMouseMove(UINT, CPoint) {
        calls.push_back("move");
        Default();
    }
    void OnPaint() { calls.push_back("paint"); }
    BOOL OnSetCursor(HWND, UINT, UINT) {
        calls.push_back("cursor");
        SetMessageResult(cursorResult);
        return TRUE;
    }
    void OnKeyDown(UINT key, UINT, UINT) {
        calls.push_back("key " + std::to_string(key));
        SetCallDefault(TRUE);
        Default();
    }
    void OnZoomNormal() { calls.push_back("zoom normal"); }

    std::vector<std::string> calls;
    bool throwOnUp = false;
    LRESULT cursorResult = 0;
};

class TestViewport : public MvcViewport {
public:
    BOOL CreateController() override {
        SetController(new TestController, TRUE);
        return 1;
    }
    CEventFactory* GetEventFactory() override { return useFactory ? &factory : nullptr; }
    // The cast holds only while the controller is the one CreateController set.
    TestController* Controller() const { return static_cast<TestController*>(m_pController); }

    CEventFactory factory;
    bool useFactory = true;
};

inline constexpr UINT kZoomNormalId = 22300;

// A controller whose map adds an entry and names the test controller's map as its base.
class DerivedController : public TestController {
    DECLARE_MESSAGE_MAP()
public:
    void OnRButtonDown(UINT, CPoint) { calls.push_back("rdown"); }
    // Its text differs from the base handler's, which tells a test whose map entry took the
    // message.
    void OnLButtonDown(UINT, CPoint) { calls.push_back("derived down"); }
};
