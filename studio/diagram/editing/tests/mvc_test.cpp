/*
 * Checks a view framework from plain geometry up to window messages. The first tests build bare
 * components and logical parts and check their boxes, zoom, scrolling and mapping arithmetic. The
 * later ones share a fixture with a viewport on a fake window: mouse messages and commands go to
 * the listeners first and, when none answers TRUE, on to the controller, and both record what they
 * heard as strings. The fake host keeps a log and its last device context, so the tests can
 * compare painting calls as text.
 */
#include <gtest/gtest.h>

#include "view_support.h"

using vld::testing::FakeWindowHost;

namespace {

// The casts keep the low 16 bits, so -5 travels as 65531 and the receiver has to read each half as
// signed.
LPARAM mvcPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// A logical part over a virtual area of its own, as a scrolling view has.
class AreaPart : public CMvcLogicalPart {
public:
    CPoint GetVirtualOrigin() override { return area.TopLeft(); }
    CSize GetVirtualSize() override { return area.Size(); }
    // Resizing keeps the area's top left corner, so an area that does not start at zero stays
    // where it is.
    void SetVirtualSize(int cx, int cy) override { area = CRect(area.TopLeft(), CSize(cx, cy)); }
    CRect area;
};

// A window with a viewport in it, routed as the programs route it.
struct WindowFixture : ::testing::Test {
    void SetUp() override {
        host.SetWindow(&window);
        view.AttachWindow(&window, nullptr);
        // The later tests aim at this box: (10, 20) is inside it, while (1000, 1000) and (-1, 5)
        // are not.
        view.SetBounds(nullptr, CRect(0, 0, 400, 300));
        view.SetDeviceExtent(1, 1);
        view.AddListener(listener.face());
    }
    // The capture controller is static and outlives the fixture. Without this reset the next test
    // would start with a pointer to a controller that is gone.
    void TearDown() override { MvcController::SetCaptureController(nullptr); }
    // Returns whether the message was handled, 1 or 0. The LRESULT that the handler fills in is
    // dropped.
    LRESULT send(UINT message, WPARAM wp, LPARAM lp) {
        LRESULT r = 0;
        return view.OnWndMsg(message, wp, lp, &r);
    }

    // Members are destroyed in reverse order, so the viewport goes before the listener, the window
    // and the host it points to.
    FakeWindowHost host;
    CWnd window{&host};
    CountingListener listener{FALSE};
    TestViewport view;
};

}  // namespace

TEST(MvcVisualComponent, SetOriginMovesOnlyTheTopLeftCorner) {
    CMvcVisualComponent c;
    c.SetOrigin(10, 10);
    c.SetSize(40, 40);
    // The far corner was put at (50, 50) by origin 10 plus size 40 and stays there. Each shift of
    // the origin therefore shrinks the box, from 40 to 30 and then to 25, and each call returns
    // the former origin.
    EXPECT_EQ(c.SetOrigin(20, 20), CPoint(10, 10));
    EXPECT_EQ(c.GetBounds(), CRect(20, 20, 50, 50));
    EXPECT_EQ(c.Move(5, 5), CPoint(20, 20));
    EXPECT_EQ(c.GetBounds(), CRect(25, 25, 50, 50));
    // Scaling about the centre: 25x25 at half size keeps the middle.
    EXPECT_EQ(c.Scale(1, 2, 1, 2, TRUE), CSize(25, 25));
    // Half of 25 is cut to 12. The 13 units left over are split 6 before and 7 after, so the box
    // runs from 25 + 6 = 31 to 43.
    EXPECT_EQ(c.GetBounds(), CRect(31, 31, 43, 43));
}

TEST(MvcLogicalPart, MagnificationGoesThroughFloatFactors) {
    struct Case {
        int set, read;
    };
    // A percentage is kept as its reciprocal in a float. 100 / 175 is not exact there, so reading
    // it back lands just under 175 and is cut to 174; 200 is held as 0.5 and survives.
    for (const Case& k : {Case{100, 100}, Case{200, 200}, Case{300, 300}, Case{175, 174}, Case{1500, 1499}}) {
        CMvcLogicalPart part;
        part.SetMagnification(k.set, k.set);
        EXPECT_EQ(part.GetMagnification(), CSize(k.read, k.read)) << k.set;
    }
    CMvcLogicalPart part;
    part.SetMagnification(200, 200);
    EXPECT_FLOAT_EQ(part.GetZoomX(), 0.5f);
    // A zero percentage has no factor.
    part.SetMagnification(0, 100);
    // Still the factor of the 200 percent call: zero leaves it in place, since its reciprocal does
    // not exist.
    EXPECT_FLOAT_EQ(part.GetZoomX(), 0.5f);
}

TEST(MvcLogicalPart, ApplyZoomNeverGoesBelowOne) {
    CMvcLogicalPart part;
    part.SetZoomFactors(0.5f, 0.25f);
    CSize l(1, 3), d(7, 7);
    part.ApplyZoom(l, d);
    // 1 * 0.5 and 3 * 0.25 are both cut to 0 and raised to 1, which keeps an extent from becoming
    // a zero divisor. Only the logical size is zoomed; the device size stays as given.
    EXPECT_EQ(l, CSize(1, 1));
    EXPECT_EQ(d, CSize(7, 7));
    CSize big(1000, 1000);
    part.ApplyZoom(big, d);
    EXPECT_EQ(big, CSize(500, 250));
}

TEST(MvcLogicalPart, ScrollingStaysInTheVirtualArea) {
    AreaPart part;
    part.area = CRect(0, 0, 100, 1000);
    part.SetSize(300, 200);  // wider than the area
    part.SetLogicalOrigin(-20, 0);
    EXPECT_EQ(part.ScrollBy(500, 0).left, 0);  // aligned with the area's left edge
    EXPECT_EQ(part.ScrollBy(-500, 0).left, 0);
    // The view is 200 high, so the lowest origin is 1000 - 200 = 800, however far the scroll asks
    // to go.
    EXPECT_EQ(part.ScrollBy(0, 5000), CRect(0, 800, 300, 1000));

    AreaPart narrow;
    narrow.area = CRect(0, 0, 1000, 1000);
    narrow.SetSize(44, 100);
    // Direction 0 is horizontal and 1 vertical. A view narrower than 45 units gets a line step of
    // 0 and does not move sideways at all.
    EXPECT_EQ(narrow.ScrollLineForward(0).left, 0);  // 44 / 45 = 0
    EXPECT_EQ(narrow.ScrollLineForward(1).top, 4);   // 100 / 25
    EXPECT_EQ(narrow.ScrollPageForward(0).left, 44);
    narrow.CenterOnPoint(500, 500);
    // Half the view is taken off the point: 500 - 22 = 478 across and 500 - 50 = 450 down.
    EXPECT_EQ(narrow.GetLogicalOrigin(), CPoint(478, 450));
}

TEST(MvcLogicalPart, YDirectionFollowsModeAndExtents) {
    struct Case {
        int mode;
        CSize logical, device;
        int direction;
    };
    // The metric and English modes have y going up whatever the extents. In the anisotropic mode
    // the signs of both y extents count, and two negative ones cancel out.
    for (const Case& k : {Case{MM_LOMETRIC, {1, 1}, {1, 1}, -1}, Case{MM_HIENGLISH, {1, 1}, {1, 1}, -1},
                          Case{MM_TEXT, {1, 1}, {1, 1}, 1}, Case{MM_ANISOTROPIC, {10, 10}, {10, 10}, 1},
                          Case{MM_ANISOTROPIC, {10, -10}, {10, 10}, -1}, Case{MM_ANISOTROPIC, {10, 10}, {10, -10}, -1},
                          Case{MM_ANISOTROPIC, {10, -10}, {10, -10}, 1}}) {
        CMvcLogicalPart part;
        // The extents go in before the mode, so the cases with one negative extent come out as -1
        // only if the change of mode keeps them.
        part.SetLogicalExtent(k.logical.cx, k.logical.cy);
        part.SetDeviceExtent(k.device.cx, k.device.cy);
        part.SetMapMode(k.mode);
        EXPECT_EQ(part.GetYDirection(), k.direction) << k.mode;
    }
    // Fixed modes keep their extents.
    CMvcLogicalPart fixed;
    fixed.SetMapMode(MM_TWIPS);
    fixed.SetLogicalExtent(5, 5);
    EXPECT_EQ(fixed.GetLogicalExtent(), CSize(1, 1));
}

TEST(MvcLogicalPart, ArithmeticConversionsUseTheScale) {
    CMvcLogicalPart part;
    part.SetOrigin(10, 0);
    part.SetLogicalExtent(100, 100);
    part.SetDeviceExtent(100, 100);
    part.SetMagnification(200, 200);
    POINT p{30, 40};
    part.LogicalToDevicePoints(&p, 1);
    // The origin is added after the zoom: 30 * 2 + 10 = 70. Adding it first would give 80.
    EXPECT_EQ(p.x, 70);
    EXPECT_EQ(p.y, 80);
    part.DeviceToLogicalPoints(&p, 1);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
}

TEST_F(WindowFixture, ViewportExactConversionsNeedNoWindow) {
    TestViewport alone;
    alone.SetSize(200, 100);
    alone.SetLogicalExtent(100, 100);
    alone.SetDeviceExtent(100, 100);
    alone.SetMagnification(200, 200);
    POINT p{10, 20};
    alone.LPtoDP(&p, 1);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 40);
    // 200 by 100 pixels at 200 percent show 100 by 50 units.
    EXPECT_EQ(alone.GetLogicalSize(), CSize(100, 50));
}

TEST_F(WindowFixture, MouseFarOutsideReachesNoListenerAndNoController) {
    EXPECT_EQ(send(WM_LBUTTONDOWN, MK_LBUTTON, mvcPoint(1000, 1000)), 0);
    EXPECT_EQ(send(WM_LBUTTONDOWN, MK_LBUTTON, mvcPoint(-1, 5)), 0);  // 65535 when read unsigned
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(view.Controller()->calls.empty());

    // Inside: the listeners hear it, and when none handles it the controller does.
    EXPECT_EQ(send(WM_LBUTTONDOWN, MK_LBUTTON, mvcPoint(10, 20)), 1);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"down"}));
    EXPECT_EQ(view.Controller()->calls, (std::vector<std::string>{"down 10,20"}));
    listener.answer = TRUE;
    EXPECT_EQ(send(WM_LBUTTONDOWN, MK_LBUTTON, mvcPoint(11, 20)), 1);
    // Still one call: the listener answered TRUE, so the second press ended with it.
    EXPECT_EQ(view.Controller()->calls.size(), 1u);
}

TEST_F(WindowFixture, CapturedDragLeftOfTheWindowIsNegative) {
    MvcController::SetCaptureController(view.Controller());
    EXPECT_TRUE(host.Captured());
    // Without capture a point left of the window is dropped, as the test above shows. With it the
    // release arrives and keeps its sign, which a drag past the edge needs.
    EXPECT_EQ(send(WM_LBUTTONUP, 0, mvcPoint(-5, 7)), 1);
    EXPECT_EQ(view.Controller()->calls, (std::vector<std::string>{"up -5,7"}));
}

TEST_F(WindowFixture, HandlerExceptionsStopAtTheMessageEntry) {
    view.Controller()->throwOnUp = true;
    EXPECT_EQ(send(WM_LBUTTONUP, 0, mvcPoint(10, 10)), 0);
    // The controller was reached and threw, so the 0 is the entry's answer to the exception and
    // not a missed message.
    EXPECT_EQ(view.Controller()->calls.size(), 1u);
    // The listener still holds only its own reference: the event was released.
    EXPECT_EQ(listener.refs, 1);
    // The same through the window object's entry.
    MvcController* ctl = view.Controller();
    EXPECT_EQ(ctl->WindowProc(WM_LBUTTONUP, 0, mvcPoint(10, 10)), 0);
}

TEST_F(WindowFixture, RemovingAListenerAddedTwiceRemovesTheFirstOnly) {
    CountingListener twice(FALSE, "twice");
    EXPECT_FALSE(view.AddListener(nullptr));
    view.AddListener(twice.face());
    view.AddListener(twice.face());
    EXPECT_EQ(twice.refs, 2);
    EXPECT_TRUE(view.RemoveListener(twice.face()));
    EXPECT_EQ(twice.refs, 1);
    // The fixture's own listener is at index 0, so the entry left over from the double add is at
    // 1. Each add took one reference and each removal gives one back.
    ASSERT_EQ(view.Listeners().GetCount(), 2);
    EXPECT_EQ(view.Listeners().GetAt(1), twice.face());
    EXPECT_TRUE(view.RemoveListener(twice.face()));
    EXPECT_FALSE(view.RemoveListener(twice.face()));
}

TEST_F(WindowFixture, InvalidationWidensByOneUnitAndUpdatesOnRequest) {
    view.SetLogicalExtent(100, 100);
    view.SetDeviceExtent(100, 100);
    // Drops what the set-up and the extent calls logged, so the comparison below sees the
    // invalidation alone.
    host.ClearLog();
    view.InvalidateLogicalRect(CRect(10, 10, 20, 20), TRUE, TRUE);
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"Invalidate 10,10,21,21 erase=1", "UpdateWindow"}));
    // Right and bottom edges are outside: 399 is the last column of a box 400 wide.
    EXPECT_TRUE(view.ContainsDevicePoint(POINT{399, 299}));
    EXPECT_FALSE(view.ContainsDevicePoint(POINT{400, 10}));
}

TEST_F(WindowFixture, CommandsReachListenersBeforeTheController) {
    // A listener that handles commands takes them; the controller never sees them.
    listener.answer = TRUE;
    EXPECT_TRUE(view.OnCmdMsg(kZoomNormalId, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(listener.calls.back(), "command 22300");
    EXPECT_TRUE(view.Controller()->calls.empty());

    // Enabling queries with handler information become query events.
    int handlerInfo = 0;
    // Only the pointer matters here: a non-null one turns the command into a question whether it
    // is handled.
    EXPECT_TRUE(view.OnCmdMsg(kZoomNormalId, CN_COMMAND, nullptr, &handlerInfo));
    EXPECT_EQ(listener.calls.back(), "query 22300");

    // The interface-update code goes straight to the controller.
    listener.calls.clear();
    CCmdUI ui;
    // The listener would still answer TRUE, so the FALSE shows that it was not asked.
    EXPECT_FALSE(view.OnCmdMsg(kZoomNormalId, CN_UPDATE_COMMAND_UI, &ui, nullptr));
    EXPECT_TRUE(listener.calls.empty());

    // Unhandled by the listeners, the command runs in the controller.
    listener.answer = FALSE;
    EXPECT_TRUE(view.OnCmdMsg(kZoomNormalId, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(view.Controller()->calls, (std::vector<std::string>{"zoom normal"}));

    // A WM_COMMAND message reaches the same handler through the controller's map.
    view.useFactory = false;
    EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(kZoomNormalId, 0), 0), 1);
    EXPECT_EQ(view.Controller()->calls.size(), 2u);
}

TEST_F(WindowFixture, ViewportContextComesFromTheWindowPrepared) {
    view.SetLogicalExtent(100, 100);
    view.SetDeviceExtent(100, 100);
    view.SetMagnification(200, 200);
    view.SetLogicalOrigin(5, 0);
    {
        MvcViewport::DC dc(&view, TRUE);
        EXPECT_EQ(dc.get(), host.LastDC());
        POINT p{10, 10};
        dc->LPtoDP(&p, 1);
        // The prepared context carries origin and zoom: (10 - 5) * 2 = 10 across and 10 * 2 = 20
        // down.
        EXPECT_EQ(p.x, 10);
        EXPECT_EQ(p.y, 20);
    }
    TestViewport alone;
    MvcViewport::DC screen(&alone, FALSE);
    // A viewport with no window still gets a context.
    EXPECT_NE(screen.get(), nullptr);
}

TEST_F(WindowFixture, ViewportContextSendsTextToTheWindow) {
    MvcViewport::DC dc(&view, FALSE);
    const RECT box{0, 0, 40, 10};
    EXPECT_TRUE(dc.TextOut(1, 2, "a"));
    EXPECT_TRUE(dc.ExtTextOut(1, 2, ETO_CLIPPED, &box, "b"));
    RECT r = box;
    dc.DrawText("c", &r, DT_LEFT);
    dc.DrawTextEx("d", &r, DT_LEFT, nullptr);
    dc.GrayString(nullptr, "e", 1, 2);
    EXPECT_EQ(dc.Escape(QUERYESCSUPPORT, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(dc.PtVisible(5, 5));
    EXPECT_FALSE(dc.RectVisible(nullptr));
    // The extent comes back as signed 16-bit halves: 4100 characters of 8 pixels pass 32767.
    EXPECT_EQ(dc.TabbedTextOut(0, 0, "ab\tc", 0, nullptr, 0), CSize(72, 16));
    EXPECT_EQ(dc.TabbedTextOut(0, 0, std::string(4100, 'x'), 0, nullptr, 0), CSize(32800 - 65536, 16));
    ASSERT_NE(host.LastDC(), nullptr);
    const std::vector<std::string>& lines = host.LastDC()->Lines();
    // Four text calls, the grey string, the escape and two tabbed texts make eight; the visibility
    // questions leave no line.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "TextOut 1,2 \"a\"");
    EXPECT_EQ(lines[1], "ExtTextOut 1,2 options=0x4 rect=0,0,40,10 \"b\"");
    EXPECT_EQ(lines[4], "GrayString 1,2 \"e\" color=0x808080");
    EXPECT_EQ(lines[5], "Escape 8 in=0");
}
