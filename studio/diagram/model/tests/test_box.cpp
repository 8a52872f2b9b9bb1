/*
 * Maps a box's four local corners to a polygon: for its region and drawing through the top of the
 * thread's transform stack, and for its extent region through the component's own transform, if
 * there is one.
 */
#include "test_box.h"

IMPLEMENT_SERIAL(CTestBox, CODComponent, VERSIONABLE_SCHEMA | 1)

namespace {
void corners(const CRect& b, POINT (&pts)[4]) {
    pts[0] = {b.left, b.top};
    pts[1] = {b.right, b.top};
    pts[2] = {b.right, b.bottom};
    pts[3] = {b.left, b.bottom};
}
}  // namespace

void CTestBox::BuildOwnRegion(CODRgn& region) {
    POINT pts[4];
    corners(m_box, pts);
    GetThreadTransformStack().Top().TransformPoints(pts, 4);
    region.CreatePolygonRgn(pts, 4);
}

CODRgn& CTestBox::CalcExtentRegion(CODRgn& out) const {
    POINT pts[4];
    corners(m_box, pts);
    if (GetTransformObject()) GetTransformObject()->TransformPoints(pts, 4);
    out.CreatePolygonRgn(pts, 4);
    return out;
}

void CTestBox::OnDraw(CDC* dc) {
    POINT pts[4];
    corners(m_box, pts);
    GetThreadTransformStack().Top().TransformPoints(pts, 4);
    dc->Polygon(pts, 4);
    CODComponent::OnDraw(dc);
}

// The box comes before the base class's record on both paths; the order has to stay the same in
// both, or stored boxes no longer load.
void CTestBox::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << static_cast<const RECT&>(m_box);
    } else {
        DWORD schema;
        RECT r;
        ar >> schema >> r;
        m_box = r;
    }
    CODComponent::Serialize(ar);
}

CTestBox* MakeBox(LONG l, LONG t, LONG r, LONG b) {
    auto* box = new CTestBox(CRect(l, t, r, b));
    CODRgn tmp;
    box->UpdateRegion(tmp, FALSE);
    return box;
}
