#include <gtest/gtest.h>

#include <functional>

#include "fake_control_host.h"
#include "editing_host.h"
#include "test_box.h"
#include "view_support.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/wndcomp.h"

using vld::testing::FakeWindowHost;

namespace {

// A box whose class answers as a label does.
class CTestLabel : public CTestBox {
public:
    using CTestBox::CTestBox;
    static const CRuntimeClass classLabel;
    const CRuntimeClass* GetRuntimeClass() const override { return &classLabel; }
};
const CRuntimeClass CTestLabel::classLabel = {"CODLabelComponent", sizeof(CTestLabel), 0xFFFF, nullptr,
                                              RUNTIME_CLASS(CODComponent)};

// A notice of any type and update kind over some components.
class Notice : public CODCommand {
public:
    Notice(UINT type, int hint) : m_type(type) { SetUpdateHint(hint); }
    UINT GetTypeId() const override { return m_type; }
    void GetDescription(CString& text) const override { text = "Notice"; }
    UINT m_type;
};

struct ViewportFixture : ::testing::Test {
    void SetUp() override {
        model->SetCanvasSize(SIZE{1000, 800});
        view.SetModel(model.get());
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
        host.ClearLog();
    }
    CTestBox* add(CTestBox* c) {
        model->AppendChild(c);
        return c;
    }
    CPoint toDevice(int x, int y) {
        POINT p{x, y};
        view.LPtoDP(&p, 1);
        return p;
    }
    void notify(CODCommand* c) { model->UpdateAllObservers(nullptr, c); }

    FakeWindowHost host;
    CWnd window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};

}  // namespace

TEST_F(ViewportFixture, MapsOnePixelPerUnitAtFullSize) {
    EXPECT_EQ(toDevice(10, 20), CPoint(10, 20));
    view.SetMagnification(200, 200);
    EXPECT_EQ(toDevice(10, 20), CPoint(20, 40));
    EXPECT_EQ(view.GetLogicalSize(), CSize(200, 150));
    // Outside the zoom range nothing changes.
    view.SetMagnification(2000, 2000);
    view.SetMagnification(4, 100);
    EXPECT_EQ(view.GetMagnification(), CSize(200, 200));
    EXPECT_EQ(view.GetVirtualSize(), CSize(1000, 800));
    EXPECT_EQ(view.m_nHitToleranceLogical, 4);
}

TEST_F(ViewportFixture, ZoomingInStepsThroughFloatFactors) {
    view.SetMagnification(100, 100);
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        view.ZoomInAt(100, 100);
        seen.push_back(view.GetMagnification().cx);
    }
    EXPECT_EQ(seen, (std::vector<int>{125, 150, 174, 199, 224, 248, 273}));
    view.SetMagnification(1490, 1490);
    view.ZoomInAt(0, 0);
    EXPECT_EQ(view.GetMagnification().cx, 1490);
    view.SetMagnification(1475, 1475);
    view.ZoomInAt(0, 0);
    EXPECT_EQ(view.GetMagnification().cx, 1499);
}

TEST_F(ViewportFixture, ZoomToRectStaysInRangeAndNeedsAView) {
    view.ZoomToRect(CRect(100, 100, 101, 101));
    EXPECT_EQ(view.GetMagnification().cx, 1499);  // clamped to the maximum, read back through the factor
    view.ZoomToRect(CRect(0, 0, 100000, 100000));
    EXPECT_EQ(view.GetMagnification().cx, 5);
    view.SetMagnification(100, 100);
    view.ZoomToRect(CRect(0, 0, 800, 600));
    EXPECT_EQ(view.GetMagnification().cx, 50);
    EXPECT_EQ(view.GetLogicalOrigin(), CPoint(0, 0));
    view.SetSize(0, 0);
    view.ZoomToRect(CRect(0, 0, 10, 10));
    EXPECT_EQ(view.GetMagnification().cx, 50);
}

TEST_F(ViewportFixture, SnapsToTheGridAroundTheModelOrigin) {
    struct Case {
        int x, snapped;
    };
    for (const Case& k : {Case{13, 12}, Case{18, 24}, Case{-18, -24}, Case{0, 0}, Case{5, 0}}) {
        EXPECT_EQ(view.SnapToGrid(k.x, 0).x, k.snapped) << k.x;
        EXPECT_EQ(view.SnapToGrid(0, k.x).y, k.snapped) << k.x;
    }
    model->SetCanvasOrigin(POINT{-10, 0});
    EXPECT_EQ(view.SnapToGrid(13, 0).x, 14);
    // Without a usable spacing points stay as they are.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        view.m_gridSpacingX = CODMeasure(OD_INCHES, bad);
        EXPECT_EQ(view.SnapToGrid(13, 17), CPoint(13, 17)) << bad;
    }
}

TEST_F(ViewportFixture, GridDotsStartOnTheModelGrid) {
    model->SetCanvasOrigin(POINT{-10, 0});
    CRecordingDC dc;
    view.PrepareDC(&dc);
    dc.Clear();
    view.DrawGrid(&dc, CRect(0, 0, 30, 15));
    EXPECT_EQ(dc.Text(), "SetPixels 0x000000 (2,0) (14,0) (26,0) (2,12) (14,12) (26,12)\n");
    // Plotted in blocks of at most 100 columns by 100 rows: 101 columns make two.
    dc.Clear();
    view.DrawGrid(&dc, CRect(0, 0, 1204, 1));
    ASSERT_EQ(dc.Lines().size(), 2u);
    EXPECT_EQ(dc.Lines()[1], "SetPixels 0x000000 (1202,0)");

    // Zoomed out below the smallest grid size: no dot; back in: dots again.
    view.SetMagnification(25, 25);
    dc.Clear();
    view.PrepareDC(&dc);
    dc.Clear();
    view.DrawGrid(&dc, CRect(0, 0, 100, 100));
    EXPECT_EQ(dc.Text(), "");
    view.SetMagnification(100, 100);
    view.PrepareDC(&dc);
    dc.Clear();
    view.DrawGrid(&dc, CRect(0, 0, 30, 15));
    EXPECT_FALSE(dc.Text().empty());

    view.m_gridSpacingY = CODMeasure(OD_INCHES, 0.0f);
    dc.Clear();
    view.DrawGrid(&dc, CRect(0, 0, 30, 15));
    EXPECT_EQ(dc.Text(), "");
}

// A canvas a billion units out (a damaged file's): the dots still stand one grid step apart,
// and a rectangle larger than any window draws no grid rather than without end.
TEST_F(ViewportFixture, GridDotsFarFromZeroStandOnTheGrid) {
    const CPoint o(-1595617622, -1094184945);
    model->SetCanvasOrigin(POINT{o.x, o.y});
    CRecordingDC dc;
    view.PrepareDC(&dc);
    dc.Clear();
    view.DrawGrid(&dc, CRect(o.x, o.y, o.x + 30, o.y + 15));
    EXPECT_EQ(dc.Text(), "SetPixels 0x000000 (-1595617622,-1094184945) (-1595617610,-1094184945) (-1595617598,-1094184945) "
                         "(-1595617622,-1094184933) (-1595617610,-1094184933) (-1595617598,-1094184933)\n");
    dc.Clear();
    view.DrawGrid(&dc, CRect(o.x, o.y, 932579220, -1057542434));
    EXPECT_EQ(dc.Text(), "");
}

TEST_F(ViewportFixture, HitTestsOnlyInDesignMode) {
    CTestBox* box = add(MakeBox(100, 100, 200, 200));
    EXPECT_EQ(view.HitTestComponent(150, 150), box);
    model->SetControlsDisabled(FALSE);
    EXPECT_EQ(view.HitTestComponent(150, 150), nullptr);
    model->SetControlsDisabled(TRUE);

    // A label only when the model's label edit set allows selecting it.
    CTestLabel* label = new CTestLabel(CRect(300, 300, 340, 320));
    CODRgn tmp;
    label->UpdateRegion(tmp, FALSE);
    model->AppendChild(label);
    model->SetLabelsSelectable(FALSE);
    EXPECT_EQ(view.HitTestComponent(310, 310), nullptr);
    model->SetLabelsSelectable(TRUE);
    EXPECT_EQ(view.HitTestComponent(310, 310), label);
}

TEST_F(ViewportFixture, HandlesAreHitUpToSixPixelsAway) {
    CTestBox* box = add(MakeBox(100, 100, 200, 200));
    view.GetODController()->Select(box);
    struct Case {
        POINT p;
        bool hit;
        int index;
    };
    // Candidates are the components whose bounds grown by the 3-pixel tolerance hold the point;
    // within them a handle takes 6 pixels on each axis.
    for (const Case& k : {Case{{106, 106}, true, 0}, Case{{97, 97}, true, 0}, Case{{94, 94}, false, 0},
                          Case{{107, 100}, false, 0}, Case{{156, 103}, true, 1}, Case{{194, 194}, true, 4},
                          Case{{150, 150}, false, 0}}) {
        int index = -1;
        CODComponent* c = view.HitTestHandle(k.p, index);
        EXPECT_EQ(c != nullptr, k.hit) << k.p.x << "," << k.p.y;
        if (k.hit) {
            EXPECT_EQ(index, k.index) << k.p.x << "," << k.p.y;
        }
    }
    view.SetMagnification(200, 200);
    int index = -1;
    EXPECT_EQ(view.HitTestHandle(POINT{103, 103}, index), box);  // 6 device pixels are 3 units now
    EXPECT_EQ(view.HitTestHandle(POINT{104, 100}, index), nullptr);
}

TEST_F(ViewportFixture, NoticesInvalidateWhatChanged) {
    CTestBox* box = add(MakeBox(100, 100, 200, 200));
    view.GetODController()->Select(box);
    host.ClearLog();

    SmartPtr<Notice> foreign(new Notice(1024, OD_UPDATE_GEOMETRY));
    notify(foreign);
    SmartPtr<Notice> none(new Notice(0, OD_UPDATE_GEOMETRY));
    notify(none);
    EXPECT_TRUE(host.Log().empty());

    // A move: one rectangle over the old and new bounds, grown by the margin.
    box->Translate(20, 0);
    host.ClearLog();
    model->UpdateComponent(box, OD_UPDATE_GEOMETRY);
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"Invalidate 95,95,226,206 erase=1"}));

    // A delete drops its components from the selection and repaints the view.
    SmartPtr<Notice> removal(new Notice(OD_CMD_DELETE, OD_UPDATE_STRUCTURE));
    removal->AddComponent(box);
    host.ClearLog();
    notify(removal);
    EXPECT_EQ(view.GetODController()->GetSelection().GetSize(), 0);
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"Invalidate 0,0,401,301 erase=1"}));

    // A reset empties the selection too.
    view.GetODController()->Select(box);
    SmartPtr<Notice> reset(new Notice(OD_CMD_SCALE, OD_UPDATE_RESET));
    notify(reset);
    EXPECT_EQ(view.GetODController()->GetSelection().GetSize(), 0);
}

TEST_F(ViewportFixture, PaintsCanvasGridComponentsAndHandles) {
    CTestBox* box = add(MakeBox(10, 10, 30, 30));
    view.GetODController()->Select(box);
    view.m_gridSpacingX = view.m_gridSpacingY = CODMeasure(OD_INCHES, 0.25f);
    CRecordingDC dc;
    view.PrepareDC(&dc);
    dc.Clear();
    view.PaintRect(&dc, CRect(0, 0, 40, 40));
    EXPECT_EQ(dc.Text(),
              "SelectClipRect 0,0,40,40\n"
              "FillSolidRect 0,0,40,40 0x808080\n"
              "FillSolidRect 0,0,40,40 0xFFFFFF\n"
              "SetPixels 0x000000 (0,0) (24,0) (0,24) (24,24)\n"
              "SaveDC 1\n"
              "Polygon (10,10) (30,10) (30,30) (10,30)\n"
              "RestoreDC 1\n"
              "SelectPen style=0 width=0 color=0x000000\n"
              "SelectBrush style=0 color=0xFFFFFF hatch=0\n"
              "SaveDC 1\n"
              "SetMapMode 1\n"
              "SetWindowOrg 0,0\n"
              "SetViewportOrg 0,0\n"
              "Polygon (7,7) (13,7) (13,13) (7,13)\n"
              "Polygon (17,7) (23,7) (23,13) (17,13)\n"
              "Polygon (27,7) (33,7) (33,13) (27,13)\n"
              "Polygon (27,17) (33,17) (33,23) (27,23)\n"
              "Polygon (27,27) (33,27) (33,33) (27,33)\n"
              "Polygon (17,27) (23,27) (23,33) (17,33)\n"
              "Polygon (7,27) (13,27) (13,33) (7,33)\n"
              "Polygon (7,17) (13,17) (13,23) (7,23)\n"
              "RestoreDC 1\n"
              "SelectBrush style=0 color=0xFFFFFF hatch=0\n"
              "SelectPen style=0 width=0 color=0x000000\n"
              "SelectClipRect none\n");
}

TEST_F(ViewportFixture, DefaultPropertiesAreKeptInOrder) {
    std::vector<int> ids;
    for (const auto& p : view.GetDefaultProperties()) ids.push_back(p->GetId());
    EXPECT_EQ(ids, (std::vector<int>{40, 270, 60, 10, 20, 30, 420}));
}

TEST_F(ViewportFixture, ComponentsInvalidateWithTheirMargin) {
    CTestBox* a = add(MakeBox(100, 100, 200, 200));
    CTestBox* b = add(MakeBox(300, 50, 320, 60));
    CODComponentSet set;
    set.Add(a);
    set.Add(b);
    host.ClearLog();
    view.InvalidateComponents(set);
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"Invalidate 95,95,206,206 erase=1", "Invalidate 295,45,326,66 erase=1"}));
    // At once: one union, no erase, painted at once.
    host.ClearLog();
    view.InvalidateComponentsNow(set);
    EXPECT_EQ(host.Log(), (std::vector<std::string>{"Invalidate 95,45,326,206 erase=0", "UpdateWindow"}));
}

TEST_F(ViewportFixture, CentresAndZoomsOnComponents) {
    CTestBox* box = add(MakeBox(600, 500, 700, 560));
    CODComponentSet set;
    set.Add(box);
    view.CenterOnComponents(set);
    EXPECT_EQ(view.GetLogicalOrigin(), CPoint(450, 380));
    view.ZoomToComponents(set);
    // 400 wide over 100 and 300 high over 60: the smaller factor 4 wins; the 100 x 75 view
    // centres the box's 60 height.
    EXPECT_EQ(view.GetMagnification().cx, 400);
    EXPECT_EQ(view.GetLogicalBounds(), CRect(600, 493, 700, 568));
}

TEST_F(ViewportFixture, PageSizeComesFromThePageSettings) {
    // Letter paper, one-inch margins, thousandths of an inch: 6.5 by 9 inches at 96 DPI.
    EXPECT_EQ(CSize(view.m_nPageWidth, view.m_nPageHeight), CSize(624, 864));
    CODPageSettings ps;
    ps.m_dwFlags = PSD_INHUNDREDTHSOFMILLIMETERS;
    ps.m_paperSize = CSize(21000, 29700);
    ps.m_minMargins = CRect(500, 500, 500, 500);
    ps.m_margins = CRect(1000, 1000, 1000, 1000);
    model->SetPageSettings(ps);  // a page notice recomputes the page
    EXPECT_EQ(CSize(view.m_nPageWidth, view.m_nPageHeight), CSize(680, 1009));
    // Margins that leave no page keep the page as it was.
    ps.m_margins = CRect(10000, 1000, 10000, 1000);
    model->SetPageSettings(ps);
    EXPECT_EQ(CSize(view.m_nPageWidth, view.m_nPageHeight), CSize(680, 1009));
    EXPECT_EQ(view.GetPrintMargins(), CRect(377, 37, 377, 37));
}

TEST_F(ViewportFixture, ConvertsFixedModesThroughTwips) {
    struct Case {
        int viewMode, fromMode;
        LONG x, y;
        BOOL converted;
        LONG outX, outY;
    };
    for (const Case& k : {Case{MM_HIENGLISH, MM_HIMETRIC, 2540, 254, TRUE, 1000, 100},
                          Case{MM_HIENGLISH, MM_HIENGLISH, 2540, 254, FALSE, 2540, 254},
                          Case{MM_ANISOTROPIC, MM_ANISOTROPIC, 7, 7, FALSE, 7, 7},
                          Case{MM_HIENGLISH, MM_ISOTROPIC, 7, 7, FALSE, 7, 7},
                          Case{MM_ANISOTROPIC, MM_HIENGLISH, 1000, 500, TRUE, 96, 48},
                          Case{MM_TEXT, MM_TWIPS, 1440, -720, TRUE, 96, -48},
                          // 64-bit steps: no wrap for a length of a few hundred metres
                          Case{MM_HIMETRIC, MM_LOMETRIC, 25400000, 0, TRUE, 254000000, 0}}) {
        view.SetMapMode(k.viewMode);
        LONG x = k.x, y = k.y;
        EXPECT_EQ(view.ConvertToLogical(k.fromMode, x, y), k.converted) << k.viewMode << " " << k.fromMode;
        EXPECT_EQ(CPoint(x, y), CPoint(k.outX, k.outY)) << k.viewMode << " " << k.fromMode;
    }
    view.SetMapMode(MM_ANISOTROPIC);
    view.SetLogicalExtent(200, 100);  // two units a pixel across
    view.SetDeviceExtent(100, 100);
    LONG x = 1000, y = 1000;
    view.ConvertToLogical(MM_HIENGLISH, x, y);
    EXPECT_EQ(CPoint(x, y), CPoint(192, 96));
}

TEST_F(ViewportFixture, PagesTileTheModelOrThePrintRectangle) {
    model->SetCanvasSize(SIZE{1000, 500});
    view.m_nPageWidth = 300;
    view.m_nPageHeight = 500;
    EXPECT_EQ(view.GetPageCount(), 4);
    float nx = 0, ny = 0;
    view.GetPagesNeeded(nx, ny);
    EXPECT_FLOAT_EQ(nx, 1000.0f / 300.0f);
    EXPECT_FLOAT_EQ(ny, 1.0f);

    struct Case {
        int page;
        CRect rect;
    };
    view.m_nPageHeight = 200;
    for (const Case& k : {Case{1, CRect(0, 0, 300, 200)}, Case{4, CRect(900, 0, 1200, 200)},
                          Case{5, CRect(0, 200, 300, 400)}, Case{0, CRect()}, Case{-3, CRect()}})
        EXPECT_EQ(view.GetPageRect(k.page), k.rect) << k.page;
    // Limited to two across, page 3 opens the second row.
    view.SetLimitPagesWide(TRUE);
    view.m_nPagesWide = 2;
    EXPECT_EQ(view.GetPageRect(3), CRect(0, 200, 300, 400));
    view.SetLimitPagesWide(FALSE);
    // y upwards: rows step down from the model's far edge.
    view.SetYDirection(-1);
    EXPECT_EQ(view.GetPageRect(1), CRect(0, 500, 300, 300));
    EXPECT_EQ(view.GetPageRect(5), CRect(0, 300, 300, 100));
    view.SetYDirection(1);

    // Over the print rectangle: whole pages from its corner, the last ones cut to it.
    view.SetUsePrintRect(TRUE);
    view.m_printRect = CRect(100, 100, 550, 400);
    EXPECT_EQ(view.GetPageCount(), 4);
    for (const Case& k : {Case{1, CRect(100, 100, 400, 300)}, Case{2, CRect(400, 100, 550, 300)},
                          Case{3, CRect(100, 300, 400, 400)}, Case{4, CRect(400, 300, 550, 400)}})
        EXPECT_EQ(view.GetPageRect(k.page), k.rect) << k.page;
    view.SetUsePrintRect(FALSE);

    // No page while a dimension is not positive.
    view.m_nPageWidth = 0;
    EXPECT_EQ(view.GetPageCount(), 0);
    EXPECT_EQ(view.GetPageRect(1), CRect());
    view.GetPagesNeeded(nx, ny);
    EXPECT_FLOAT_EQ(nx, 1.0f);
}

TEST_F(ViewportFixture, PrintSetUpsSetTheMappingAndEndPrintingRestoresIt) {
    struct Case {
        const char* what;
        std::function<void(CODViewport&, CPrintInfo&)> setUp;
        CSize logical;
    };
    const Case cases[] = {
        {"as is", [](CODViewport& v, CPrintInfo& i) { v.PrintAsIs(&i); }, CSize(1000, 800)},
        {"0 percent is 100", [](CODViewport& v, CPrintInfo& i) { v.PrintAtScale(&i, 0); }, CSize(100000, 100000)},
        {"200 percent", [](CODViewport& v, CPrintInfo& i) { v.PrintAtScale(&i, 200); }, CSize(50000, 50000)},
        {"clamped to the maximum", [](CODViewport& v, CPrintInfo& i) { v.PrintAtScale(&i, 3000); }, CSize(6666, 6666)},
        {"rectangle not clamped",
         [](CODViewport& v, CPrintInfo& i) { v.PrintRectAtScale(&i, -3000, CRect(0, 0, 10, 10)); }, CSize(3333, 3333)},
        {"rectangle at 0 percent",
         [](CODViewport& v, CPrintInfo& i) { v.PrintRectAtScale(&i, 0, CRect(0, 0, 10, 10)); }, CSize(100000, 100000)},
    };
    for (const Case& k : cases) {
        CPrintInfo info;
        k.setUp(view, info);
        const CSize device = k.logical == CSize(1000, 800) ? CSize(1000, 800) : CSize(100000, 100000);
        EXPECT_EQ(view.GetLogicalExtent(), k.logical) << k.what;
        EXPECT_EQ(view.GetDeviceExtent(), device) << k.what;
        host.ClearLog();
        view.EndPrinting(nullptr, &info);
        EXPECT_EQ(view.GetLogicalExtent(), CSize(1000, 800)) << k.what;
        EXPECT_EQ(view.GetDeviceExtent(), CSize(1000, 800)) << k.what;
        // Every view repaints.
        EXPECT_EQ(host.Log(), (std::vector<std::string>{"Invalidate 0,0,401,301 erase=1"})) << k.what;
    }
    EXPECT_EQ(view.m_printRect, CRect(0, 0, 10, 10));
}

TEST_F(ViewportFixture, FitToPagesKeepsTheAspectOnRequest) {
    model->SetCanvasSize(SIZE{1000, 500});
    struct Case {
        CSize page;
        BOOL keep;
        int wide, tall;
        CSize logical;
    };
    // nx = 1000 / page width, ny = 500 / page height. Keeping the aspect, one factor serves
    // both axes: the smaller fit, so the print stays inside the pages on both.
    for (const Case& k : {Case{CSize(300, 100), TRUE, 1, 1, CSize(500000, 500000)},   // 1 / ny
                          Case{CSize(100, 300), TRUE, 1, 1, CSize(1000000, 1000000)},  // 1 / nx
                          Case{CSize(300, 200), TRUE, 1, 1, CSize(333333, 333333)},    // wider page, still 1 / nx
                          Case{CSize(100, 300), TRUE, 2, 1, CSize(500000, 500000)},    // wide / nx
                          Case{CSize(100, 100), TRUE, 1, 2, CSize(1000000, 1000000)},  // wide / nx
                          Case{CSize(100, 100), FALSE, 2, 1, CSize(500000, 500000)}}) {
        view.m_nPageWidth = k.page.cx;
        view.m_nPageHeight = k.page.cy;
        view.SetKeepAspect(k.keep);
        CPrintInfo info;
        view.PrintFitToPages(&info, k.wide, k.tall);
        EXPECT_EQ(view.GetLogicalExtent(), k.logical) << k.page.cx << "x" << k.page.cy << " " << k.wide << "," << k.tall;
        EXPECT_EQ(view.m_nPagesWide, k.wide);
        view.EndPrinting(nullptr, &info);
    }
    // Fit and scale: a larger percentage makes the print smaller.
    view.SetKeepAspect(TRUE);
    view.m_nPageWidth = 300;
    view.m_nPageHeight = 100;
    CPrintInfo info;
    view.PrintFitAndScale(&info, 200, 1, 1, CRect(0, 0, 50, 50));
    EXPECT_EQ(view.GetLogicalExtent(), CSize(1000000, 1000000));
    view.EndPrinting(nullptr, &info);
    // A model without size needs no pages: factor 1, not a mapping of nothing.
    model->SetCanvasSize(SIZE{0, 0});
    view.PrintFitToPages(&info, 1, 1);
    EXPECT_EQ(view.GetLogicalExtent(), CSize(100000, 100000));
}

TEST_F(ViewportFixture, PrintJobOffersPagesUpToTheLastThatIsNotEmpty) {
    // The 1000 x 800 model on 624 x 864 pages: two pages across.
    CPrintInfo info;
    view.PrintAsIs(&info);
    EXPECT_EQ(view.GetPageCount(), 2);
    EXPECT_EQ(info.GetMaxPage(), 0u);
    add(MakeBox(700, 100, 720, 120));
    EXPECT_TRUE(view.IsPageEmpty(1));
    EXPECT_FALSE(view.IsPageEmpty(2));
    view.PrintAsIs(&info);
    EXPECT_EQ(info.GetMaxPage(), 2u);

    // Page 2 starts 624 units in; the one-inch margins move the context's origin back.
    info.m_nCurPage = 2;
    view.SetMagnification(200, 200);
    CRecordingDC dc;
    view.PreparePrintDC(&dc, &info);
    EXPECT_EQ(dc.GetWindowOrg(), CPoint(624 - 96, -96));
    EXPECT_EQ(dc.GetWindowExt(), CSize(1000, 800));  // printed without the view's zoom
    EXPECT_EQ(view.GetLogicalOrigin(), CPoint(0, 0));
    dc.Clear();
    view.PrintPage(&dc, &info);
    ASSERT_FALSE(dc.Lines().empty());
    EXPECT_EQ(dc.Lines().front(), "SelectClipRect 624,0,1248,864");
    // Without print information the view's own mapping with zoom.
    view.PreparePrintDC(&dc, nullptr);
    EXPECT_EQ(dc.GetWindowExt(), CSize(500, 400));
}

namespace {

// A window object that keeps the notices it gets.
class NoticeWindow : public CWnd {
public:
    using CWnd::CWnd;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_NOTIFY) {
            const auto* head = reinterpret_cast<const NMHDR*>(lParam);
            notices.push_back({static_cast<UINT>(wParam), head->idFrom, head->code, head->hwndFrom});
        }
        return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
    struct Seen {
        UINT wParam;
        UINT_PTR id;
        UINT code;
        HWND from;
    };
    std::vector<Seen> notices;
};

}  // namespace

TEST_F(ViewportFixture, HostsTheInPlaceTextEditor) {
    // The fixture's window holds no controls.
    EXPECT_EQ(view.CreateEditControl(ES_MULTILINE, OD_TEXTEDIT_ID), nullptr);

    EditingHost editing;
    NoticeWindow window2(&editing);
    editing.SetWindow(&window2);
    CODViewport v;
    v.SetModel(model.get());
    ASSERT_TRUE(v.AttachWindow(&window2, nullptr));
    v.OnInitialUpdate();
    v.SetSize(400, 300);
    v.SetMagnification(200, 200);

    IODTextEditHost& host2 = v;
    EXPECT_EQ(host2.GetZoomPercentY(), 200);
    POINT p{10, 20};
    host2.LPtoDP(&p, 1);
    EXPECT_EQ(CPoint(p), CPoint(20, 40));

    // A text box opens its editor in the view's window, its font scaled by the zoom.
    auto* text = new CODTextComponent;
    text->SetText("Text");
    model->AppendChild(text);
    ASSERT_TRUE(text->CreateEditor(&v));
    EXPECT_EQ(editing.state.id, OD_TEXTEDIT_ID);
    EXPECT_EQ(editing.state.text, CString("Text"));
    EXPECT_EQ(editing.state.fontSets, 1);
    const LONG zoomedHeight = editing.state.font.lfHeight;
    text->DestroyEditor();
    EXPECT_FALSE(editing.state.alive);
    v.SetMagnification(100, 100);
    ASSERT_TRUE(text->CreateEditor(&v));
    EXPECT_NE(zoomedHeight, 0);
    EXPECT_EQ(zoomedHeight, 2 * editing.state.font.lfHeight);
    text->DestroyEditor();

    // The editor's end notice reaches the window as WM_NOTIFY.
    host2.Notify(OD_TEXTEDIT_ID, OD_TEXTEDIT_END);
    ASSERT_EQ(window2.notices.size(), 1u);
    EXPECT_EQ(window2.notices[0].wParam, OD_TEXTEDIT_ID);
    EXPECT_EQ(window2.notices[0].id, OD_TEXTEDIT_ID);
    EXPECT_EQ(window2.notices[0].code, OD_TEXTEDIT_END);
    EXPECT_EQ(window2.notices[0].from, &editing);
}

TEST_F(ViewportFixture, FindsPortsOfTopLevelSymbolsTopmostFirst) {
    // Two symbols over each other, a port of each at (100, 50); a third elsewhere.
    auto symbol = [&](const CRect& body, POINT port) {
        auto* s = new CODSymbolComponent;
        s->AppendChild(MakeBox(body.left, body.top, body.right, body.bottom));
        auto* p = new CODCirclePort;
        p->Create(port.x, port.y, 3);
        s->AddPort(p);
        s->ResetCenterPort();
        model->AppendChild(s);
        return s;
    };
    CODSymbolComponent* lower = symbol(CRect(0, 0, 100, 100), POINT{100, 50});
    CODSymbolComponent* upper = symbol(CRect(100, 0, 200, 100), POINT{100, 50});
    CODSymbolComponent* far = symbol(CRect(400, 400, 500, 500), POINT{500, 450});
    add(MakeBox(600, 600, 700, 700));  // not a symbol: never asked

    struct Case {
        POINT p;
        int tolerance;
        CODPortComponent* want;
    };
    for (const Case& k : {Case{{100, 50}, 3, upper->GetPort(0)}, Case{{508, 450}, 8, far->GetPort(0)},
                          Case{{508, 450}, 2, nullptr}, Case{{650, 650}, 3, nullptr}})
        EXPECT_EQ(view.FindPortAt(k.p.x, k.p.y, k.tolerance), k.want) << k.p.x << "," << k.p.y << " " << k.tolerance;
    // The tolerance is in pixels: at 200 percent 8 pixels are 4 units.
    view.SetMagnification(200, 200);
    EXPECT_EQ(view.FindPortAt(508, 450, 8), nullptr);
    EXPECT_EQ(view.FindPortAt(504, 450, 8), far->GetPort(0));
    view.SetMagnification(100, 100);

    // With live window controls a symbol that may not be selected is passed over.
    model->SetControlsDisabled(FALSE);
    CODEditProperties fixed(OD_PROP_EDIT);
    fixed.SetCanSelect(FALSE);
    upper->SetProperty(fixed);
    EXPECT_EQ(view.FindPortAt(100, 50, 3), lower->GetPort(0));
    model->SetControlsDisabled(TRUE);
    EXPECT_EQ(view.FindPortAt(100, 50, 3), upper->GetPort(0));
}

namespace {

// A window whose host also holds child controls.
class ControlWindowHost : public FakeWindowHost, public FakeControlHost {};

}  // namespace

TEST_F(ViewportFixture, WindowComponentsGetTheirWindowsInTheViewsWindow) {
    // Without a control host no window is made.
    auto* lone = new CODEditComponent(7);
    lone->Create(CRect(0, 0, 50, 20));
    model->AppendChild(lone);
    EXPECT_EQ(view.CreateControlWindows(lone), 0);
    EXPECT_EQ(lone->GetSafeHwnd(), 0u);

    ControlWindowHost host2;
    CWnd window2(static_cast<FakeWindowHost*>(&host2));
    SmartPtr<CODModel> m(new CODModel);
    m->SetCanvasSize(SIZE{1000, 800});
    auto* edit = new CODEditComponent(3);
    edit->Create(CRect(10, 20, 110, 40));
    m->AppendChild(edit);
    // A window component inside another component: children first.
    auto* outer = new CODComponent;
    auto* inner = new CODButtonComponent(4);
    inner->Create(CRect(200, 20, 260, 40));
    outer->AppendChild(inner);
    m->AppendChild(outer);
    add(MakeBox(0, 0, 5, 5));  // into the fixture's model: no window there either

    CODViewport v;
    v.SetModel(m.get());
    ASSERT_TRUE(v.AttachWindow(&window2, nullptr));
    EXPECT_EQ(v.GetControlHost(), static_cast<IControlHost*>(&host2));
    v.OnInitialUpdate();
    ASSERT_NE(edit->GetSafeHwnd(), 0u);
    ASSERT_NE(inner->GetSafeHwnd(), 0u);
    EXPECT_EQ(host2.Find(edit->GetSafeHwnd())->id, 3);
    EXPECT_EQ(host2.Find(inner->GetSafeHwnd())->kind, ODControlKind::Button);
    EXPECT_EQ(v.CreateControlWindows(outer), 0);  // not a window component itself

    // A delete notice takes the windows down, an insert notice makes them again.
    SmartPtr<Notice> removal(new Notice(OD_CMD_DELETE, OD_UPDATE_STRUCTURE));
    removal->AddComponent(edit);
    removal->AddComponent(outer);
    m->UpdateAllObservers(nullptr, removal);
    EXPECT_EQ(edit->GetSafeHwnd(), 0u);
    EXPECT_EQ(inner->GetSafeHwnd(), 0u);
    host2.Clear();
    SmartPtr<Notice> insertion(new Notice(OD_CMD_INSERT, OD_UPDATE_STRUCTURE));
    insertion->AddComponent(edit);
    m->UpdateAllObservers(nullptr, insertion);
    EXPECT_NE(edit->GetSafeHwnd(), 0u);
    EXPECT_EQ(inner->GetSafeHwnd(), 0u);
    EXPECT_EQ(host2.Text().substr(0, 9), "Create 3 ");
}
