// The viewport wrappers on the recording window host: the off-screen buffer's life and
// refresh, margins and scroll bars, scrolling by bar, wheel and thumb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_box.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/mvc/wrappers.h"
#include "vld/fake_window_host.h"

namespace {

using ScrolledView = MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>>;

LPARAM barParam(IScrollBarControl* bar) { return reinterpret_cast<LPARAM>(bar); }

// A model of 1000 x 800 in a scrolled, buffered view given a window of 400 x 300; scroll
// bars are 16 pixels.
class WrapperTest : public ::testing::Test {
protected:
    // The order matters: the canvas size is set before the view takes the model, and the view is
    // attached before its initial update and first WM_SIZE. Clearing the log comes last, so a test
    // sees only the host calls it causes itself, and SecondInitialUpdateDoesNothing can expect an
    // empty log.
    void SetUp() override {
        model->SetCanvasSize(SIZE{1000, 800});
        view.SetModel(model.get());
        window.SetViewport(&view);
        host.SetWindow(&window);
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        send(WM_SIZE, 0, MAKELPARAM(400, 300));
        host.ClearLog();
    }
    // Runs while every fixture member is still alive; after it they are destroyed in reverse order
    // of declaration: view, model, window, host.
    void TearDown() override { model->GetTransactionModel()->Reset(); }

    // Calls the window procedure directly, with no message queue between, so the effects of a
    // message can be checked as soon as this returns.
    LRESULT send(UINT message, WPARAM wp, LPARAM lp) { return window.WindowProc(message, wp, lp); }
    // WM_SIZE packs both sizes into one LPARAM as 16-bit words, so cx and cy must lie between 0
    // and 65535.
    void resize(int cx, int cy) { send(WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy))); }
    // A search limited to position 0 can match only at the start of a line, so this is a prefix
    // test; whatever follows the prefix is not compared.
    bool logHas(const std::string& prefix) const {
        return std::any_of(host.Log().begin(), host.Log().end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    int count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(host.Log().begin(), host.Log().end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::string id(IScrollBarControl* bar) const { return std::to_string(bar->GetDlgCtrlID()); }
    CPoint origin() const { return view.GetLogicalOrigin(); }

    // The window keeps the host's address from construction, so the host must be declared before
    // it. The view comes last and is therefore destroyed while the window and model it was given
    // still exist.
    vld::testing::FakeWindowHost host{CRect(0, 0, 400, 300)};
    CViewportWnd window{&host};
    SmartPtr<CODModel> model{new CODModel};
    ScrolledView view;
};

TEST_F(WrapperTest, BufferKeepsAHundredPixelsOfReserveAndNeverShrinks) {
    // Both bars show, so the view inside them is 384 x 284 and its buffer 484 x 384.
    ASSERT_EQ(view.GetBounds(), CRect(0, 0, 384, 284));
    ASSERT_EQ(view.GetBufferSize(), CSize(484, 384));
    struct Case {
        int grow;
        bool recreated;
        CSize buffer;
    };
    // Growing by 50 makes the view 434 x 334, which still fits the 484 x 384 buffer. Growing by
    // 150 makes it 534 x 434, so a new buffer is made with the reserve added: 634 x 534. The order
    // of the cases matters, because the buffer carries over from one to the next.
    for (const Case& c : {Case{50, false, CSize(484, 384)}, Case{150, true, CSize(634, 534)}}) {
        SCOPED_TRACE(c.grow);
        resize(400, 300);
        host.ClearLog();
        resize(400 + c.grow, 300 + c.grow);
        EXPECT_EQ(logHas("CreateSurface"), c.recreated);
        EXPECT_EQ(view.GetBufferSize(), c.buffer);
    }
    host.ClearLog();
    resize(200, 150);
    EXPECT_FALSE(logHas("CreateSurface"));
    EXPECT_EQ(view.GetBufferSize(), CSize(634, 534));
}

TEST_F(WrapperTest, InvalidationsWaitForOneRefreshBeforeThePaint) {
    model->AppendChild(MakeBox(20, 20, 60, 60));
    vld::testing::FakeSurface* surface = host.LastSurface();
    ASSERT_NE(surface, nullptr);
    // Drops what earlier drawing recorded, so the empty check below speaks only for the two
    // invalidations.
    surface->Recording().Clear();
    view.InvalidateLogicalRect(CRect(20, 20, 60, 60), TRUE, FALSE);
    view.InvalidateLogicalRect(CRect(100, 100, 120, 120), TRUE, FALSE);
    // The two rectangles are joined into the one that encloses both, (20,20)-(120,120), and the
    // right and bottom edges go one pixel further, hence 121.
    EXPECT_EQ(view.GetDirtyRect(), CRect(20, 20, 121, 121));
    EXPECT_TRUE(surface->Recording().Lines().empty()) << "refreshed before it was needed";

    send(WM_PAINT, 0, 0);
    const std::vector<std::string>& drawn = surface->Recording().Lines();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "SaveDC 1"), 1) << "one refresh for both invalidations";
    EXPECT_NE(surface->Recording().Text().find("Polygon (20,20) (60,20) (60,60) (20,60)"), std::string::npos) << "the box was not drawn";
    EXPECT_TRUE(view.GetDirtyRect().IsRectEmpty());
    EXPECT_TRUE(logHas("CopySurface 20,20,121,121"));

    // A change larger than the view redraws only what the view shows.
    view.InvalidateLogicalRect(CRect(-500, -500, 5000, 5000), TRUE, FALSE);
    EXPECT_EQ(view.GetDirtyRect(), CRect(0, 0, 384, 284));
    // Uses up the dirty rectangle, so that the next paint starts from an up-to-date buffer.
    send(WM_PAINT, 0, 0);

    // Painting again only copies.
    surface->Recording().Clear();
    host.ClearLog();
    // The update area is set by hand instead of by invalidating the view. The paint then has
    // something to copy, yet the buffer has nothing to redraw, and the copy follows this
    // rectangle.
    host.SetUpdateRect(CRect(0, 0, 50, 50));
    send(WM_PAINT, 0, 0);
    EXPECT_TRUE(surface->Recording().Lines().empty());
    EXPECT_TRUE(logHas("CopySurface 0,0,50,50"));
}

TEST_F(WrapperTest, PrintingAndUnbufferedViewsDrawDirectly) {
    model->AppendChild(MakeBox(20, 20, 60, 60));
    struct Case {
        const char* what;
        int technology;
        BOOL buffered;
    };
    // Each case has one reason to bypass the buffer: a printer device context while buffering is
    // on, or a display context while it is off.
    for (const Case& c : {Case{"printer", DT_RASPRINTER, TRUE}, Case{"unbuffered", DT_RASDISPLAY, FALSE}}) {
        SCOPED_TRACE(c.what);
        view.SetBuffered(c.buffered);
        host.ClearLog();
        // A new recording context for each case, so the polygon found below must come from this
        // case's Draw.
        CRecordingDC dc(400, 300);
        dc.SetTechnology(c.technology);
        view.PrepareDC(&dc);
        view.Draw(&dc);
        EXPECT_FALSE(logHas("CopySurface"));
        EXPECT_NE(dc.Text().find("Polygon (20,20) (60,20) (60,60) (20,60)"), std::string::npos);
    }
}

TEST_F(WrapperTest, SizeBoxFillsTheCornerOnlyWhileBothBarsShow) {
    IScrollBarControl* h = view.GetHScrollBar();
    IScrollBarControl* v = view.GetVScrollBar();
    IScrollBarControl* box = view.GetSizeBox();
    ASSERT_TRUE(h && v && box);
    EXPECT_TRUE(h->IsVisible() && v->IsVisible() && box->IsVisible());
    // With bars 16 pixels thick, 400 - 16 = 384 and 300 - 16 = 284. Each bar stops where the other
    // begins, which leaves the 16 x 16 corner to the size box.
    EXPECT_EQ(h->GetRect(), CRect(0, 284, 384, 300));
    EXPECT_EQ(v->GetRect(), CRect(384, 0, 400, 284));
    EXPECT_EQ(box->GetRect(), CRect(384, 284, 400, 300));
    // The margins use a rectangle's four fields as thicknesses per side, not as coordinates: 16 on
    // the right, 16 at the bottom.
    EXPECT_EQ(view.GetMargins(), CRect(0, 0, 16, 16));

    // A canvas narrower than the view needs no horizontal bar: the view takes its place.
    view.SetVirtualSize(300, 800);
    // A canvas 300 wide fits the 384 pixels beside the vertical bar, while its height of 800 still
    // exceeds the window's 300. The vertical bar therefore stays and grows into the corner, from
    // 284 to 300.
    EXPECT_FALSE(h->IsVisible());
    EXPECT_TRUE(v->IsVisible());
    EXPECT_FALSE(box->IsVisible());
    EXPECT_TRUE(box->GetRect().IsRectEmpty());
    EXPECT_EQ(view.GetMargins(), CRect(0, 0, 16, 0));
    EXPECT_EQ(view.GetBounds(), CRect(0, 0, 384, 300));
    EXPECT_EQ(v->GetRect(), CRect(384, 0, 400, 300));
}

// A window squeezed below its scroll bars (as a child window is while it is first laid
// out) leaves the view empty; the view must not scroll for it.
TEST_F(WrapperTest, AWindowSmallerThanItsBarsLeavesTheViewWhereItWas) {
    const CSize squeezed[] = {{400, 0}, {10, 300}, {0, 0}, {400, 10}};
    for (const CSize& s : squeezed) {
        SCOPED_TRACE(std::to_string(s.cx) + "x" + std::to_string(s.cy));
        view.SetLogicalOrigin(0, 0);
        resize(s.cx, s.cy);
        // Plain subtraction of a 16-pixel bar from a window 10 wide would give -6; the bounds must
        // stop at zero.
        EXPECT_GE(view.GetBounds().Width(), 0);
        EXPECT_GE(view.GetBounds().Height(), 0);
        EXPECT_EQ(origin(), CPoint(0, 0));
        resize(400, 300);
        // Checked again after growing back, since the return to full size lays the view out anew
        // and could also move the origin.
        EXPECT_EQ(origin(), CPoint(0, 0));
        EXPECT_EQ(view.GetBounds(), CRect(0, 0, 384, 284));
    }
}

TEST_F(WrapperTest, WheelNotchScrollsOneLine) {
    struct Case {
        const char* what;
        CSize canvas;
        UINT flags;
        short delta;
        CPoint origin;
    };
    // A full notch is 120 and moves the view by 10, so -240 gives 20, while -60 is less than a
    // notch and gives nothing. Ctrl turns the movement sideways, and so does a canvas 200 high,
    // which fits the window and leaves nothing to scroll vertically.
    const Case cases[] = {
        {"down", CSize(1000, 800), 0, -120, CPoint(0, 10)},
        {"two notches", CSize(1000, 800), 0, -240, CPoint(0, 20)},
        {"half a notch", CSize(1000, 800), 0, -60, CPoint(0, 0)},
        {"up at the top", CSize(1000, 800), 0, 120, CPoint(0, 0)},
        {"with Ctrl", CSize(1000, 800), MK_CONTROL, -120, CPoint(10, 0)},
        {"without a vertical bar", CSize(1000, 200), 0, -120, CPoint(10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.SetVirtualSize(c.canvas.cx, c.canvas.cy);
        view.SetLogicalOrigin(0, 0);
        // Cleared only after the canvas and origin are set, so that invalidations from this
        // preparation are not taken for the wheel's.
        host.ClearLog();
        // The keys travel in the low word and the delta in the high word. The cast to WORD keeps
        // the bits of a negative delta, so -120 can be read back as a signed short.
        EXPECT_EQ(send(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(c.flags), static_cast<WORD>(c.delta)), MAKELPARAM(50, 50)),
                  0);
        EXPECT_EQ(origin(), c.origin);
        EXPECT_EQ(logHas("Invalidate"), c.origin != CPoint(0, 0));
        // Both bars are redrawn in every case, including those where the origin stays at (0, 0).
        EXPECT_EQ(count("RedrawScrollBar " + id(view.GetHScrollBar())) > 0 &&
                      count("RedrawScrollBar " + id(view.GetVScrollBar())) > 0,
                  true);
    }
}

TEST_F(WrapperTest, ScrollMessagesMoveTheViewAndRedrawTheOtherBar) {
    IScrollBarControl* h = view.GetHScrollBar();
    IScrollBarControl* v = view.GetVScrollBar();
    struct Case {
        const char* what;
        UINT message;
        UINT code;
        IScrollBarControl* bar;
        IScrollBarControl* redrawn;
        CPoint origin;
    };
    // A line is 10 units and a page is the view's own extent, 384 across or 284 down. The canvas
    // leaves 1000 - 384 = 616 and 800 - 284 = 516 to scroll, so neither page step reaches the end.
    const Case cases[] = {
        {"line right", WM_HSCROLL, SB_LINERIGHT, h, v, CPoint(10, 0)},
        {"page right", WM_HSCROLL, SB_PAGERIGHT, h, v, CPoint(384, 0)},
        {"line down", WM_VSCROLL, SB_LINEDOWN, v, h, CPoint(0, 10)},
        {"page down", WM_VSCROLL, SB_PAGEDOWN, v, h, CPoint(0, 284)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.SetLogicalOrigin(0, 0);
        host.ClearLog();
        send(c.message, MAKEWPARAM(static_cast<WORD>(c.code), 0), barParam(c.bar));
        EXPECT_EQ(origin(), c.origin);
        EXPECT_TRUE(logHas("RedrawScrollBar " + id(c.redrawn)));
        // The whole 384 x 284 view is invalidated, again with one more pixel at the right and
        // bottom.
        EXPECT_TRUE(logHas("Invalidate 0,0,385,285"));
        EXPECT_EQ(c.bar->GetPos(), c.message == WM_HSCROLL ? c.origin.x : c.origin.y) << "thumb not in step";
    }
}

TEST_F(WrapperTest, ThumbMessagesScrollByTheTrackingPositionOnly) {
    auto* h = static_cast<vld::testing::FakeScrollBar*>(view.GetHScrollBar());
    // The dragged thumb at the place it already is changes nothing.
    h->SetTrackPos(0);
    send(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 0), barParam(h));
    EXPECT_EQ(origin(), CPoint(0, 0));
    EXPECT_FALSE(logHas("Invalidate"));

    // Positions past 16 bits come whole from the bar.
    view.SetVirtualSize(70000, 800);
    // 40000 is above 32767, so the message's word read as a signed short would give -25536. The
    // canvas of 70000 leaves room to scroll that far.
    h->SetTrackPos(40000);
    send(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(40000 & 0xFFFF)), barParam(h));
    EXPECT_EQ(origin(), CPoint(40000, 0));

    // A bar that is not ours is not handled; an unknown code is taken and ignored.
    vld::testing::FakeScrollBar foreign(host, ScrollBarKind::Horizontal, 9, TRUE);
    // The handler is called directly because its return value is what tells a refused bar from a
    // code that is accepted without effect.
    EXPECT_FALSE(view.OnHScroll(SB_LINERIGHT, 0, &foreign));
    EXPECT_TRUE(view.OnHScroll(SB_ENDSCROLL, 0, h));
    EXPECT_EQ(origin(), CPoint(40000, 0));
}

// A picture sizes the view to the model and puts it back: repeated exports and clipboard
// pictures leave the view, its origin and its scroll bars where they were.
TEST_F(WrapperTest, PicturesPutTheScrolledViewBackAsItWas) {
    CTestBox* box = MakeBox(20, 20, 60, 60);
    model->AppendChild(box);
    // A scrolled starting point, so that a picture which merely reset the origin to (0, 0) would
    // be noticed.
    view.SetLogicalOrigin(200, 100);
    struct Placement {
        CRect bounds, margins, hBar, vBar;
        CPoint origin;
        int hPos, vPos;
        // The defaulted comparison covers every member, so a field added to Placement is checked
        // without further code.
        bool operator==(const Placement&) const = default;
    };
    const auto placement = [&] {
        return Placement{view.GetBounds(), view.GetMargins(), view.GetHScrollBar()->GetRect(),
                         view.GetVScrollBar()->GetRect(), origin(), view.GetHScrollBar()->GetPos(),
                         view.GetVScrollBar()->GetPos()};
    };
    const Placement before = placement();
    ASSERT_EQ(before.bounds, CRect(0, 0, 384, 284));
    const std::string path = ::testing::TempDir() + "wrapper_picture.emf";
    CODComponentSet one;
    one.Add(box);
    // Each round starts from the state the previous one left, so a small error in restoring the
    // view would show or add up.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(view.GetODController()->ExportPicture(path.c_str())) << i;
        EXPECT_TRUE(placement() == before) << "after export " << i << ": " << view.GetBounds().Width() << " x "
                                           << view.GetBounds().Height();
        EXPECT_FALSE(view.GetODController()->PictureOfComponents(one).empty()) << i;
        EXPECT_TRUE(placement() == before) << "after clipboard picture " << i;
    }
    std::remove(path.c_str());
}

TEST_F(WrapperTest, SecondInitialUpdateDoesNothing) {
    // SetUp has already run the initial update. An unchanged id shows that the second call did not
    // replace the bar with a newly numbered one.
    const UINT hId = view.GetHScrollBar()->GetDlgCtrlID();
    view.OnInitialUpdate();
    EXPECT_TRUE(host.Log().empty());
    EXPECT_EQ(view.GetHScrollBar()->GetDlgCtrlID(), hId);
}

TEST(ScrollBarIds, FirstBarsOfTheProcessAreNumberedFrom2561) {
    // Run in a fresh process, so no bar made by another test counts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process whose variables the parent cannot see, so the result
    // travels in the exit code. _Exit ends the child at once, without running destructors or exit
    // handlers. The ids follow the order size box, horizontal bar, vertical bar, and
    // OnInitialUpdate is enough to assign them; no WM_SIZE is sent.
    EXPECT_EXIT(
        {
            vld::testing::FakeWindowHost host{CRect(0, 0, 400, 300)};
            CViewportWnd window{&host};
            SmartPtr<CODModel> model{new CODModel};
            ScrolledView view;
            window.SetViewport(&view);
            view.SetModel(model.get());
            view.AttachWindow(&window, nullptr);
            view.OnInitialUpdate();
            const bool ok = view.GetSizeBox()->GetDlgCtrlID() == 2561 && view.GetHScrollBar()->GetDlgCtrlID() == 2562 &&
                            view.GetVScrollBar()->GetDlgCtrlID() == 2563;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
