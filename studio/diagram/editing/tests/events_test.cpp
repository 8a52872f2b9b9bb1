/*
 * Checks the event factory, the dispatch of events to listeners and the controller base, with a
 * fake window host that logs the calls it receives. The event tests build events from raw message
 * parameters, read the cracked values back and follow reference counts through dispatch and
 * release. The controller tests plug a controller into a window and send it messages directly,
 * then compare its answer, its recorded calls and the host's log. The capture holder and the
 * listeners' call order are static, so tests clear them instead of relying on a fresh object.
 */
#include <gtest/gtest.h>

#include <memory>

#include "view_support.h"

using vld::testing::FakeWindowHost;

namespace {

// The casts keep the low 16 bits of each coordinate, so -1 is packed as 0xFFFF.
LPARAM point(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

template <class T>
T* as(IEvent* e) {
    return dynamic_cast<T*>(e);
}

// Gives back the single reference a factory event is created with. Events are counted, so the
// smart pointer must call Release instead of delete.
struct Released {
    void operator()(IEvent* e) const {
        if (e) e->Release();
    }
};
using EventPtr = std::unique_ptr<IEvent, Released>;

}  // namespace

TEST(EventFactory, MakesTheEventOfEachMessage) {
    CEventFactory f;
    struct Case {
        UINT message;
        bool made;
    };
    // The last three messages are ones the factory has no event for: it returns null, which the
    // loop expects as a result and not as a failure.
    for (const Case& k : {Case{WM_CREATE, true}, Case{WM_SIZE, true}, Case{WM_PAINT, true}, Case{WM_ERASEBKGND, true},
                          Case{WM_SETCURSOR, true}, Case{WM_KEYDOWN, true}, Case{WM_SYSDEADCHAR, true},
                          Case{WM_COMMAND, true}, Case{WM_TIMER, true}, Case{WM_HSCROLL, true},
                          Case{WM_MOUSEMOVE, true}, Case{WM_RBUTTONDBLCLK, true}, Case{WM_MBUTTONDOWN, false},
                          Case{WM_MOUSEWHEEL, false}, Case{WM_CLOSE, false}}) {
        EventPtr e(f.CreateEvent(k.message, 0, 0));
        EXPECT_EQ(e != nullptr, k.made) << k.message;
    }
}

TEST(EventFactory, EventsCrackTheirParameters) {
    CEventFactory f;
    EventPtr destroy(f.CreateEvent(WM_DESTROY, 7, 9));
    auto* d = as<CWindowDestroyEvent>(destroy.get());
    ASSERT_NE(d, nullptr);
    // Setting the parameter has no effect on a destroy event: it still reads 0 below, as does the
    // 9 passed at creation.
    d->SetLParam(5);
    EXPECT_EQ(d->GetMessage(), 2u);
    EXPECT_EQ(d->GetLParam(), 0);

    EventPtr move(f.CreateEvent(WM_MOUSEMOVE, MK_SHIFT, point(-1, 5)));
    auto* m = as<CMouseEvent>(move.get());
    ASSERT_NE(m, nullptr);
    // Coordinates are read back as unsigned words, so the -1 packed above arrives as 65535.
    EXPECT_EQ(m->GetPoint(), CPoint(65535, 5));
    // One matching bit is enough: only MK_SHIFT is set, yet the test for shift or control
    // succeeds.
    EXPECT_TRUE(m->TestFlags(MK_SHIFT | MK_CONTROL));
    EXPECT_FALSE(m->TestFlags(MK_CONTROL));
    void* face = nullptr;
    EXPECT_TRUE(m->QueryGuid(IID_IMouseEvent, &face));
    EXPECT_EQ(face, static_cast<IMouseEvent*>(m));

    // In 0xC0000001 the low word is the repeat count 1, bit 30 says the key was down before, bit
    // 31 that it is being released, and the clear bit 29 that Alt is up.
    EventPtr key(f.CreateEvent(WM_KEYUP, VK_DELETE, static_cast<LPARAM>(0xC0000001u)));
    auto* k = as<CKeyboardEvent>(key.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->GetRepeatCount(), 1u);
    EXPECT_TRUE(k->WasKeyDown());
    EXPECT_TRUE(k->IsKeyReleased());
    EXPECT_FALSE(k->IsAltDown());

    EventPtr command(f.CreateCommandEvent(57632, 0));
    auto* c = as<CCommandEvent>(command.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetWParam(), 57632u);
    EXPECT_EQ(c->GetLParam(), 0);
    // The low word 100 is the command id; the high word 0xFFFF is the notify code, read as signed
    // and so -1.
    EventPtr fromMessage(f.CreateEvent(WM_COMMAND, MAKEWPARAM(100, 0xFFFF), 1234));
    auto* cm = as<CCommandEvent>(fromMessage.get());
    EXPECT_EQ(cm->GetCommandId(), 100u);
    EXPECT_EQ(cm->GetNotifyCode(), -1);
    EXPECT_EQ(cm->GetControl(), 0);  // the control is not kept
}

TEST(EventFactory, OneReleaseDeletesAFactoryEvent) {
    CEventFactory f;
    // Held by a raw pointer because the test makes the last Release itself; an EventPtr would
    // release once more.
    IEvent* e = f.CreateEvent(WM_TIMER, 3, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->AddRef(), 2u);
    EXPECT_EQ(e->Release(), 1u);
    EXPECT_EQ(e->Release(), 0u);  // deleted here; the leak checker would tell otherwise
    IEvent* q = f.CreateCommandQueryEvent(5);
    EXPECT_EQ(q->Release(), 0u);
}

// The listener starts with one reference, sees two inside each call and is back at one afterwards,
// so dispatch keeps no reference.
TEST(EventDispatch, CommandEventsHoldTheListenerOnlyDuringTheCall) {
    CEventFactory f;
    CountingListener l;
    l.AddRef();  // the router's reference
    EventPtr command(f.CreateCommandEvent(42, 0));
    EXPECT_TRUE(command->Dispatch(l.face()));
    EventPtr query(f.CreateCommandQueryEvent(43));
    EXPECT_TRUE(query->Dispatch(l.face()));
    EXPECT_EQ(l.calls, (std::vector<std::string>{"command 42", "query 43"}));
    EXPECT_EQ(l.refsSeen, (std::vector<int>{2, 2}));
    EXPECT_EQ(l.refs, 1);
    // A listener without the interface leaves the event unhandled.
    EventPtr scroll(f.CreateEvent(WM_VSCROLL, 0, 0));
    EXPECT_FALSE(scroll->Dispatch(l.face()));
}

// ---- controllers ----

namespace {

struct ControllerFixture : ::testing::Test {
    // The capture holder outlives a single test, so it is cleared here to keep one test's
    // controller from reaching the next.
    void TearDown() override { MvcController::SetCaptureController(nullptr); }
    BOOL send(MvcController& c, UINT message, WPARAM wp = 0, LPARAM lp = 0) {
        LRESULT r = 0;
        return c.OnWndMsg(message, wp, lp, &r);
    }
    // Declared before the window, which points to it, so that the host is destroyed after the
    // window.
    FakeWindowHost host;
    CWnd window{&host};
};

}  // namespace

TEST_F(ControllerFixture, NeverPluggedControllerAnswersNothing) {
    TestController c;
    EXPECT_EQ(send(c, WM_LBUTTONDOWN, 0, point(1, 1)), 0);
    EXPECT_EQ(c.OnCmdMsg(kZoomNormalId, CN_COMMAND, nullptr, nullptr), 0);
    EXPECT_TRUE(c.calls.empty());
    EXPECT_EQ(c.PlugInTo(nullptr), 0);
    EXPECT_FALSE(c.IsPlugged());
}

TEST_F(ControllerFixture, OnlyListedMessagesAreDispatched) {
    TestController c;
    ASSERT_TRUE(c.Create(&window, nullptr));
    EXPECT_EQ(send(c, WM_PAINT), 0);  // mapped, but not a controller's message
    EXPECT_EQ(send(c, WM_LBUTTONDOWN, 0, point(3, 4)), 1);
    EXPECT_EQ(c.OnCmdMsg(kZoomNormalId, CN_COMMAND, nullptr, nullptr), 1);
    EXPECT_EQ(c.calls, (std::vector<std::string>{"down 3,4", "zoom normal"}));
    c.UnPlug();
    EXPECT_EQ(send(c, WM_LBUTTONDOWN, 0, point(3, 4)), 0);
    EXPECT_EQ(c.GetSafeHwnd(), nullptr);
}

TEST_F(ControllerFixture, HandlersChooseTheAnswer) {
    TestController c;
    ASSERT_TRUE(c.Create(&window, nullptr));
    // The handler's result becomes the controller's answer, so both values are tried: a handled
    // message can still answer 0.
    for (LRESULT chosen : {0, 1}) {
        c.cursorResult = chosen;
        EXPECT_EQ(send(c, WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), chosen);
    }
    // A message after those answers by its dispatch again.
    EXPECT_EQ(send(c, WM_LBUTTONDOWN, 0, point(0, 0)), 1);
}

TEST_F(ControllerFixture, DefaultProcessingOnlyWhenAHandlerAsks) {
    TestController c;
    ASSERT_TRUE(c.Create(&window, nullptr));
    // Drops whatever plugging in logged, so that only default processing shows up below.
    host.ClearLog();
    send(c, WM_MOUSEMOVE, 0, point(1, 1));
    EXPECT_TRUE(host.Log().empty());
    send(c, WM_KEYDOWN, VK_DELETE, 1);
    // 256 is WM_KEYDOWN, the message handed on to default processing.
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"Default 256"}));
    // The next message clears the request again.
    send(c, WM_MOUSEMOVE, 0, point(1, 1));
    EXPECT_EQ(host.Log().size(), 1u);
}

// Setting the same holder twice captures once. Passing to another controller releases the mouse
// before capturing it again, and null only releases.
TEST_F(ControllerFixture, CaptureHolderChangesOnlyOnChange) {
    TestController a, b;
    a.Create(&window, nullptr);
    b.Create(&window, nullptr);
    host.ClearLog();
    MvcController::SetCaptureController(&a);
    MvcController::SetCaptureController(&a);
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"SetCapture"}));
    MvcController::SetCaptureController(&b);
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"SetCapture", "ReleaseCapture", "SetCapture"}));
    MvcController::SetCaptureController(nullptr);
    EXPECT_EQ(host.Log().back(), "ReleaseCapture");
    EXPECT_EQ(MvcController::GetCaptureController(), nullptr);
}

TEST_F(ControllerFixture, ListenersKeepTheirOrder) {
    // Declared first: the controller releases its listeners when it goes.
    CountingListener first(FALSE, "first"), second(TRUE, "second"), third(FALSE, "third");
    TestController c;
    for (CountingListener* l : {&first, &second, &third}) EXPECT_TRUE(c.AddListener(l->face()));
    EXPECT_FALSE(c.AddListener(nullptr));
    EXPECT_TRUE(c.RemoveListener(second.face()));
    // A second removal finds nothing and fails; the reference was already given back by the first.
    EXPECT_FALSE(c.RemoveListener(second.face()));
    EXPECT_EQ(second.refs, 0);
    CountingListener::order.clear();
    CEventFactory f;
    EventPtr e(f.CreateEvent(WM_LBUTTONDOWN, 0, point(1, 1)));
    EXPECT_FALSE(c.RouteEvent(e.get()));
    EXPECT_EQ(CountingListener::order, (std::vector<std::string>{"first", "third"}));
    void* face = nullptr;
    EXPECT_TRUE(c.QueryGuid(IID_IEventRouter, &face));
    // A refused query also clears the out pointer, which still holds the router face from the
    // query before.
    EXPECT_FALSE(c.QueryGuid(IID_IZoom, &face));
    EXPECT_EQ(face, nullptr);
}

TEST_F(ControllerFixture, MessageMapsChainToTheirBase) {
    DerivedController c;
    ASSERT_TRUE(c.Create(&window, nullptr));
    EXPECT_EQ(send(c, WM_RBUTTONDOWN, 0, point(1, 1)), 1);
    EXPECT_EQ(send(c, WM_LBUTTONDOWN, 0, point(1, 1)), 1);  // the own entry comes first
    EXPECT_EQ(send(c, WM_LBUTTONUP, 0, point(1, 1)), 1);    // found in the base's map
    EXPECT_EQ(send(c, WM_RBUTTONUP, 0, point(1, 1)), 0);    // in no map
    // The derived entry for the left button replaces the base's, so a press is recorded once.
    EXPECT_EQ(c.calls, (std::vector<std::string>{"rdown", "derived down", "up 1,1"}));
}
