#pragma once
// A component with an outline of its own: a box in local coordinates, mapped through the
// thread's transform stack like every drawn part.
#include "vld/diagram/component.h"

class CTestBox : public CODComponent {
    DECLARE_SERIAL(CTestBox)
public:
    CTestBox() = default;
    explicit CTestBox(const CRect& box) : m_box(box) {}
    CTestBox(const CTestBox& o) : CODComponent(o), m_box(o.m_box) {}
    CODComponent* Clone() const override { return new CTestBox(*this); }

    void BuildOwnRegion(CODRgn& region) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void OnDraw(CDC* dc) override;
    void Serialize(CArchive& ar) override;

    CRect m_box;
};

// A box created and given its region, as a creation function would.
CTestBox* MakeBox(LONG l, LONG t, LONG r, LONG b);
