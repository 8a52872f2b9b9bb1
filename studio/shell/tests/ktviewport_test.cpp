#include <gtest/gtest.h>

#include <typeinfo>

#include "vld/circuit/ktmodel.h"
#include "vld/fake_window_host.h"
#include "vld/recording_dc.h"
#include "vld/shell/ktviewport.h"

namespace {

using vld::shell::KTControllerFactory;
using vld::shell::SetKTControllerFactory;

// A controller that counts its own destruction, so ownership shows without relying on how
// the allocator reuses memory.
class CountedController : public CODController {
public:
    CountedController(CODViewport* owner, int& destroyed) : CODController(owner), m_destroyed(destroyed) {}
    ~CountedController() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

class KTViewportTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = new CKTModel;
        model->Reset();
        viewport.SetModel(model.get());
    }
    void TearDown() override { SetKTControllerFactory({}); }
    SmartPtr<CKTModel> model;
    CKTViewport viewport;
};

TEST_F(KTViewportTest, DefaultControllerEditsTheSheet) {
    ASSERT_TRUE(viewport.CreateController());
    CODController* c = viewport.GetODController();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(typeid(*c), typeid(CODController));
    EXPECT_EQ(c->GetModel(), model.get());
    EXPECT_EQ(viewport.m_nZoomStep, CKTViewport::kZoomStep);
}

TEST_F(KTViewportTest, FactoryControllerIsOwnedAndReplaced) {
    int destroyed = 0, made = 0;
    CKTViewport* asked = nullptr;
    const KTControllerFactory previous = SetKTControllerFactory([&](CKTViewport& v) -> std::unique_ptr<CODController> {
        asked = &v;
        ++made;
        return std::make_unique<CountedController>(&v, destroyed);
    });
    EXPECT_FALSE(previous);
    ASSERT_TRUE(viewport.CreateController());
    auto* first = dynamic_cast<CountedController*>(viewport.GetODController());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(asked, &viewport);
    EXPECT_EQ(first->GetModel(), model.get());
    // A second creation frees the controller the viewport owned.
    ASSERT_TRUE(viewport.CreateController());
    EXPECT_EQ(made, 2);
    EXPECT_EQ(destroyed, 1);
    {
        CKTViewport other;
        ASSERT_TRUE(other.CreateController());
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
    // A factory that makes nothing leaves the canvas without a controller.
    SetKTControllerFactory([](CKTViewport&) { return std::unique_ptr<CODController>(); });
    EXPECT_FALSE(viewport.CreateController());
    EXPECT_EQ(viewport.GetController(), nullptr);
    EXPECT_EQ(destroyed, 3);
    // The empty factory brings the default back.
    SetKTControllerFactory({});
    ASSERT_TRUE(viewport.CreateController());
    const auto* controller = viewport.GetODController();
    EXPECT_EQ(typeid(*controller), typeid(CODController));
}

TEST_F(KTViewportTest, ZoomAsksForLayoutOncePerChange) {
    viewport.OnInitialUpdate();
    int requests = 0;
    viewport.SetLayoutRequest([&] { ++requests; });
    viewport.SetMagnification(75, 75);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(viewport.GetMagnification(), CSize(75, 75));
    viewport.IncreaseMagnification(viewport.m_nZoomStep, viewport.m_nZoomStep);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(viewport.GetMagnification(), CSize(80, 80));
}

// Counts the buffer's redraws: each one erases the area it draws first.
class CountingViewport : public CKTViewport {
public:
    void EraseBackground(CDC* dc, const CRect& rect) override {
        ++redraws;
        erased = rect;
        CKTViewport::EraseBackground(dc, rect);
    }
    int redraws = 0;
    CRect erased;
};

TEST_F(KTViewportTest, AWindowOffTheScreenIsDrawnOnceForItsFirstPaint) {
    vld::testing::FakeWindowHost host(CRect(0, 0, 800, 600));
    CWnd window{&host};
    CountingViewport canvas;
    canvas.SetModel(model.get());
    bool shown = false;
    canvas.SetShownTest([&] { return shown; });
    ASSERT_TRUE(canvas.AttachWindow(&window, nullptr));
    canvas.OnInitialUpdate();
    // Laid out off the screen: sized again and again, its bars shown and hidden, drawn never.
    for (CSize size : {CSize(400, 300), CSize(600, 400), CSize(500, 350)}) {
        canvas.SetSize(size.cx, size.cy);
        canvas.ShowSheetScrollBars(size.cx != 600);
    }
    canvas.RefreshBuffer();
    EXPECT_EQ(canvas.redraws, 0);
    ASSERT_NE(canvas.GetBuffer(), nullptr);
    // A paint draws the whole view once, though it asks for a corner only; also a paint of the
    // window still off the screen, as when a picture is taken of it.
    host.SetUpdateRect(CRect(0, 0, 10, 10));
    CRecordingDC dc(800, 600);
    canvas.Draw(&dc);
    EXPECT_EQ(canvas.redraws, 1);
    CRect whole = canvas.GetBounds();
    canvas.DPtoLP(static_cast<RECT&>(whole));
    whole.NormalizeRect();
    EXPECT_EQ(canvas.erased, whole);
    canvas.Draw(&dc);
    EXPECT_EQ(canvas.redraws, 1);
    // On the screen a change of size is drawn at once.
    shown = true;
    canvas.SetSize(450, 320);
    EXPECT_GE(canvas.redraws, 2);
}

}  // namespace
