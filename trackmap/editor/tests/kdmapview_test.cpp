// The view and its viewport: extents that follow the canvas, the zoom to components, and the
// off-screen paint (straight onto printers, nothing for an empty area).
#include "editor_testing.h"
#include "vld/recording_dc.h"

namespace {

class KDMapViewTest : public KDMapEditorTest {
protected:
    int LogCount(const std::string& prefix) const {
        int n = 0;
        for (const std::string& line : host.Log()) n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(KDMapViewTest, ExtentsFollowTheCanvas) {
    CKDMapScrollViewport& vp = view->Viewport();
    EXPECT_EQ(vp.GetMapMode(), MM_ISOTROPIC);
    EXPECT_EQ(vp.GetLogicalExtent(), CSize(680, 520));
    EXPECT_EQ(vp.GetDeviceExtent(), CSize(680, 520));
    vp.SetCanvasExtent(10, 300, 200);
    EXPECT_EQ(vp.GetLogicalExtent(), CSize(320, 220));
    EXPECT_EQ(vp.GetDeviceExtent(), CSize(320, 220));
    // New gives 640 x 480 with border 20 back: one logical unit per pixel.
    doc->OnNewDocument();
    EXPECT_EQ(vp.GetLogicalExtent(), CSize(680, 520));
    EXPECT_EQ(vp.GetDeviceExtent(), CSize(680, 520));
    const POINT p = device(100, 100), q = device(200, 150);
    EXPECT_EQ(q.x - p.x, 100);
    EXPECT_EQ(q.y - p.y, 50);
}

TEST_F(KDMapViewTest, ZoomToComponentsNeedsAnAreaWithWidthAndHeight) {
    CKDMapScrollViewport& vp = view->Viewport();
    const CSize before = vp.GetMagnification();
    CODComponentSet none;
    vp.ZoomToComponents(none);
    EXPECT_EQ(vp.GetMagnification(), before);
    CODComponentSet flat;
    flat.Add(model()->AddImportedPolygon(1, {{100, 100}, {200, 100}, {300, 100}}));
    vp.ZoomToComponents(flat);
    EXPECT_EQ(vp.GetMagnification(), before);
    CODComponentSet box;
    box.Add(model()->AddBoxRegion(2, 300, 200, 40, 40));
    vp.ZoomToComponents(box);
    // 40 units and 500 on each side fill the view: less than 100 %.
    EXPECT_LT(vp.GetMagnification().cx, before.cx);
}

TEST_F(KDMapViewTest, PaintingGoesThroughOneRasterCopiedOnce) {
    model()->AddBoxRegion(3, 100, 100, 80, 80);
    CRecordingDC target;
    host.ClearLog();
    view->OnDraw(&target, CRect(10, 20, 210, 120));
    EXPECT_EQ(LogCount("CreateSurface 210x120"), 1);
    EXPECT_EQ(LogCount("CopySurface 10,20,210,120"), 1);
    // An empty area makes no raster and copies nothing.
    host.ClearLog();
    view->OnDraw(&target, CRect(50, 50, 50, 90));
    EXPECT_EQ(LogCount("CreateSurface"), 0);
    EXPECT_EQ(LogCount("CopySurface"), 0);
}

TEST_F(KDMapViewTest, APrinterIsDrawnOnDirectly) {
    model()->AddBoxRegion(3, 100, 100, 80, 80);
    CRecordingDC printer;
    printer.SetTechnology(DT_RASPRINTER);
    {
        VLDCMemDC memory(&printer, &host, CRect(0, 0, 500, 400));
        EXPECT_EQ(memory.GetDC(), &printer);
        EXPECT_FALSE(memory.IsBuffered());
    }
    host.ClearLog();
    view->OnDraw(&printer, CRect(0, 0, 500, 400));
    EXPECT_EQ(LogCount("CreateSurface"), 0);
    EXPECT_FALSE(printer.Lines().empty());
}

}  // namespace
