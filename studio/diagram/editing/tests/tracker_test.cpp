/*
 * Checks how the trackers move, scale and reshape the components of a drag. A set is loaded, which
 * keeps a snapshot of each component, and every step is then worked out from the snapshots and not
 * from the step before. Most tests record the drawing on a recording context and compare bounds,
 * draw list and reference counts; the last one goes through the viewport and reads what reached
 * the window. The helper boxes report the scale factors they receive or answer as a port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gesture_driver.h"
#include "test_box.h"
#include "vld/diagram/controller/tracker.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/text.h"
#include "vld/recording_dc.h"

namespace {

// A box that notes the factors it is scaled by.
class CScaleSpy : public CTestBox {
public:
    using CTestBox::CTestBox;
    void Scale(float sx, float sy, float x, float y) override {
        // Noted at the moment of the call, these are the factors the tracker settled on after its
        // aspect rule, not those the test passed in. The box is still scaled as usual.
        factors.emplace_back(sx, sy);
        CTestBox::Scale(sx, sy, x, y);
    }
    std::vector<std::pair<float, float>> factors;
};

// A box whose class answers as a port does.
class CTestPort : public CTestBox {
public:
    using CTestBox::CTestBox;
    // The class record carries the name of the port class, while the C++ type remains a plain box.
    // A test for ports therefore has to go by the runtime class to recognise it.
    static const CRuntimeClass classPort;
    const CRuntimeClass* GetRuntimeClass() const override { return &classPort; }
};
const CRuntimeClass CTestPort::classPort = {"CODPortComponent", sizeof(CTestPort), 0xFFFF, nullptr,
                                            RUNTIME_CLASS(CTestBox)};

// Computes the region of a new component and hands the same pointer back, so that creating and
// preparing it fit in one expression.
template <class T>
T* made(T* c) {
    c->ComputeRegion();
    return c;
}

CODComponentSet trackerSetOf(std::initializer_list<CODComponent*> items) {
    CODComponentSet s;
    for (CODComponent* c : items) s.Add(c);
    return s;
}

}  // namespace

TEST(ComponentSetTracker, StepsStartFromTheSnapshots) {
    SmartPtr<CODComponent> a(MakeBox(10, 10, 30, 30)), b(MakeBox(50, 0, 60, 20));
    CODComponentSetTracker t;
    t.Load(trackerSetOf({a.get(), b.get()}));
    // The start bounds enclose both boxes: left 10 and bottom 30 come from the first, top 0 and
    // right 60 from the second. The reference point is their top left corner.
    EXPECT_EQ(t.GetStartBounds(), CRect(10, 0, 60, 30));
    EXPECT_EQ(t.GetReferencePoint(), CPoint(10, 0));
    EXPECT_FALSE(t.IsSinglePort());
    CRecordingDC dc(200, 200);
    t.MoveBy(&dc, 10, 0);
    // Offsets count from the start of the drag. The first box begins at x 10 and so ends at 30;
    // adding this step to the previous one would give 40.
    t.MoveBy(&dc, 20, 0);
    EXPECT_EQ(a->GetBounds(), CRect(30, 10, 50, 30));
    EXPECT_EQ(b->GetBounds(), CRect(70, 0, 80, 20));
    EXPECT_EQ(t.GetBounds(), CRect(30, 0, 80, 30));
    // Two steps without erasing between them still draw each copy once per step.
    EXPECT_EQ(t.GetDrawList().size(), 2u);
    t.MoveBy(&dc, 0, 0);
    EXPECT_EQ(a->GetBounds(), CRect(10, 10, 30, 30));
}

// A drag draws its copies as outlines, which the next step's drawing takes away again: a text
// drawn in full would stay painted at every step. Each step draws the copy without its text.
TEST(ComponentSetTracker, StepsDrawOutlinesWithoutTheTexts) {
    CRecordingDC measure(200, 200);
    SmartPtr<CODTextComponent> text(new CODTextComponent);
    text->CreateInRect(RECT{10, 10, 90, 40}, &measure);
    text->SetText("Label");
    text->ComputeRegion();
    CODComponentSetTracker t;
    t.Load(trackerSetOf({text.get()}));
    for (const int dx : {10, 20}) {
        SCOPED_TRACE(dx);
        // A fresh context for each step keeps the output of an earlier step out of the search
        // below.
        CRecordingDC dc(200, 200);
        t.MoveBy(&dc, dx, 0);
        const std::string drawn = dc.Text();
        EXPECT_EQ(drawn.find("Label"), std::string::npos) << drawn;
        EXPECT_EQ(t.GetDrawList().size(), 1u);
    }
}

// Without stretching, one size serves both axes while each keeps its own sign. At handle 4 the x
// factor leads, so (2, 1.5) becomes (2, 2) and (-2, 1.5) becomes (-2, 2); at handle 5 the y factor
// leads and gives (1.5, 1.5). With stretching allowed, the pair passes unchanged.
TEST(ComponentSetTracker, FixedAspectScalingUsesOneFactor) {
    struct Case {
        float sx, sy;
        int handle;
        float ex, ey;
        bool stretch;
    };
    const Case cases[] = {
        {2.0f, 1.5f, 4, 2.0f, 2.0f, false},  {2.0f, 1.5f, 5, 1.5f, 1.5f, false},
        {-2.0f, 1.5f, 4, -2.0f, 2.0f, false}, {1.5f, 3.0f, 3, 1.5f, 1.5f, false},
        {2.0f, -2.0f, 0, 2.0f, -2.0f, false}, {2.0f, 1.5f, 4, 2.0f, 1.5f, true},
    };
    for (const Case& k : cases) {
        SmartPtr<CScaleSpy> box(made(new CScaleSpy(CRect(0, 0, 20, 10))));
        CODEditProperties edit;
        edit.SetCanStretch(k.stretch);
        box->SetProperty(edit);
        CODComponentSetTracker t;
        t.Load(trackerSetOf({box.get()}));
        CRecordingDC dc(100, 100);
        t.ScaleBy(&dc, k.sx, k.sy, k.handle);
        // One step must call Scale exactly once; this also guards the index used below.
        ASSERT_EQ(box->factors.size(), 1u);
        EXPECT_FLOAT_EQ(box->factors[0].first, k.ex) << k.sx << "," << k.sy << " handle " << k.handle;
        EXPECT_FLOAT_EQ(box->factors[0].second, k.ey) << k.sx << "," << k.sy << " handle " << k.handle;
    }
    // Without an edit set of its own a component keeps the factors given.
    SmartPtr<CScaleSpy> plain(made(new CScaleSpy(CRect(0, 0, 20, 10))));
    CODComponentSetTracker t;
    t.Load(trackerSetOf({plain.get()}));
    CRecordingDC dc(100, 100);
    t.ScaleBy(&dc, 2.0f, 1.5f, 4);
    ASSERT_EQ(plain->factors.size(), 1u);
    // The same input at handle 4 would give 2.0 here if the aspect were held, so 1.5 shows that
    // the rule was not applied.
    EXPECT_FLOAT_EQ(plain->factors[0].second, 1.5f);
}

TEST(ComponentSetTracker, ASinglePortIsPlacedByItsCentre) {
    SmartPtr<CODComponent> port(made(new CTestPort(CRect(10, 20, 16, 26))));
    SmartPtr<CODComponent> box(MakeBox(0, 0, 4, 4));
    CODComponentSetTracker t;
    t.Load(trackerSetOf({port.get()}));
    EXPECT_TRUE(t.IsSinglePort());
    // The centre of the port's box: (10 + 16) / 2 = 13 and (20 + 26) / 2 = 23.
    EXPECT_EQ(t.GetReferencePoint(), CPoint(13, 23));
    t.Load(trackerSetOf({port.get(), box.get()}));
    EXPECT_FALSE(t.IsSinglePort());
    // With a second component the reference is again the top left corner of the common bounds,
    // here that of the box at the origin.
    EXPECT_EQ(t.GetReferencePoint(), CPoint(0, 0));
}

TEST(ComponentSetTracker, ClearReleasesEveryCopy) {
    SmartPtr<CODComponent> a(MakeBox(10, 10, 30, 30)), b(MakeBox(50, 0, 60, 20)), dep(MakeBox(0, 0, 5, 5));
    {
        CODComponentSetTracker t;
        t.Load(trackerSetOf({a.get(), b.get()}));
        t.SetDependents(trackerSetOf({dep.get()}));
        // The smart pointer holds one reference, so 2 means the tracker set holds another, and 1
        // further down means it has let go.
        EXPECT_EQ(a->GetRefCount(), 2);
        EXPECT_EQ(dep->GetRefCount(), 2);
        // Loading a shorter set lets go of the tracker beyond it.
        t.Load(trackerSetOf({a.get()}));
        EXPECT_EQ(b->GetRefCount(), 1);
        EXPECT_EQ(t.GetCount(), 1);
        // Index 1 was in use under the first load, so the throw shows that the set really shrank.
        EXPECT_THROW(t.GetTracker(1), CInvalidArgException);
        t.Clear();
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(dep->GetRefCount(), 1);
        EXPECT_EQ(t.GetCount(), 0);
        EXPECT_EQ(t.GetDependentCount(), 0);
        // Loaded and left without a Clear, so that only the destructor can give this reference
        // back.
        t.Load(trackerSetOf({b.get()}));
    }
    EXPECT_EQ(b->GetRefCount(), 1);  // the destructor lets go too
}

TEST(ComponentSetTracker, DragPointNeedsOneComponentWithVertices) {
    SmartPtr<CODComponent> a(MakeBox(10, 10, 30, 30)), b(MakeBox(50, 0, 60, 20));
    CODComponentSetTracker t;
    CRecordingDC dc(100, 100);
    t.Load(trackerSetOf({a.get(), b.get()}));
    EXPECT_EQ(t.DragPointOf(&dc, 0, 5, 5), OD_VERTEX_REFUSED);
    t.Load(trackerSetOf({a.get()}));
    EXPECT_EQ(t.DragPointOf(&dc, 0, 5, 5), OD_VERTEX_REFUSED);  // a box has no vertex list
    // Neither refused drag, of two components or of a box, may leave anything to draw.
    EXPECT_TRUE(t.GetDrawList().empty());

    auto* poly = new CODPointComponent;
    SmartPtr<CODComponent> hold(poly);
    const std::vector<POINT> pts = {{0, 0}, {20, 0}, {20, 20}};
    poly->SetVertexArray(pts);
    poly->ComputeRegion();
    t.Load(trackerSetOf({poly}));
    EXPECT_NE(t.DragPointOf(&dc, 1, 5, 5), OD_VERTEX_REFUSED);
    // Vertex 1 starts at (20, 0) and is moved by (5, 5). The same call repeated below must give
    // (25, 5) again, not (30, 10).
    EXPECT_EQ(CPoint(poly->GetVertexAt(1)), CPoint(25, 5));
    EXPECT_EQ(t.GetDrawList().size(), 1u);
    // Again from the snapshot, not from the last step.
    t.DragPointOf(&dc, 1, 5, 5);
    EXPECT_EQ(CPoint(poly->GetVertexAt(1)), CPoint(25, 5));
}

TEST(ComponentTracker, SerializesItsCopyAndSnapshot) {
    SmartPtr<CODComponent> box(MakeBox(10, 10, 30, 30));
    CODComponentTracker t;
    t.SetComponent(box.get());
    t.Move(5, 5);
    std::vector<BYTE> bytes;
    {
        // The block ends the writing archive before the bytes are read, so that nothing is still
        // waiting in it.
        CArchive ar(bytes);
        ar.WriteObject(&t);
    }
    CArchive in{std::span<const BYTE>(bytes)};
    std::unique_ptr<CODComponentTracker> back(static_cast<CODComponentTracker*>(in.ReadObject(RUNTIME_CLASS(CODComponentTracker))));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetComponent(), nullptr);
    EXPECT_EQ(back->GetComponent()->GetBounds(), CRect(15, 15, 35, 35));
    // A zero move returns the copy to its snapshot. The bounds written were at 15, so getting 10
    // back shows that the snapshot was stored as well.
    back->Move(0, 0);
    EXPECT_EQ(back->GetComponent()->GetBounds(), CRect(10, 10, 30, 30));
}

// The viewport's steps draw the copies on the window with the inverting mix, clipped to the
// view, and the end step draws them once more to take them away.
TEST_F(GestureTest, ViewportTrackerStepsDrawOnTheWindow) {
    SmartPtr<CODComponent> box(MakeBox(10, 10, 30, 30));
    CODComponentSetTracker t;
    t.Load(trackerSetOf({box.get()}));
    EXPECT_TRUE(view.TrackerBegin(&t, 40, 0));
    ASSERT_NE(host.LastDC(), nullptr);
    const std::string first = host.LastDC()->Text();
    EXPECT_NE(first.find("SelectClipRect 0,0,400,300"), std::string::npos);
    EXPECT_NE(first.find("SetROP2 10"), std::string::npos);
    // The box from 10 to 30 is drawn moved by 40 to the right, hence x from 50 to 70 with y
    // unchanged.
    EXPECT_NE(first.find("Polygon (50,10) (70,10) (70,30) (50,30)"), std::string::npos) << first;
    view.TrackerEnd(&t);
    EXPECT_EQ(host.LastDC()->Text(), first);  // the same figure again erases it
    EXPECT_TRUE(t.GetDrawList().empty());
    // The end step emptied the draw list, so a further draw must put no figure on the window.
    view.TrackerDraw(&t);
    EXPECT_EQ(host.LastDC()->Text().find("Polygon"), std::string::npos);
    EXPECT_EQ(view.TrackerDragPoint(&t, 0, 1, 1), OD_VERTEX_REFUSED);
    view.TrackerScale(&t, 2.0f, 2.0f, 0);
    // Scaled from the snapshot, not from the moved copy: the side of 20 doubles to 40 while the
    // top left corner stays at (10, 10).
    EXPECT_EQ(box->GetBounds(), CRect(10, 10, 50, 50));
    view.TrackerRotate(&t, 900);
    // The doubling of the previous step is gone, since the turn also starts from the snapshot with
    // its side of 20.
    EXPECT_EQ(box->GetBounds(), CRect(10, 10, 30, 30));  // a square turned about its centre
}
