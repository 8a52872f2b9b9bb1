// The two shapes of a link: the free polyline pulled onto its ports and the right-angled route.
#include "vld/diagram/global.h"
#include "vld/diagram/line.h"
#include "vld/diagram/symbol.h"

IMPLEMENT_SERIAL(CODLineLinkShape, CODLineComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODOrthogonalLinkShape, CODLineComponent, VERSIONABLE_SCHEMA | 1)

namespace {

// The gap between a symbol's outline and a clipped link end: the owning link's own Link spacing;
// 4 without one, and for a shape that has no link yet.
int spacingOf(const CODComponent& shape) {
    const CODComponent* link = shape.GetParent();
    const CODProperty* p = link ? link->FindPropertyById(OD_PROP_LINK_SPACING) : nullptr;
    if (!p || p->GetId() != OD_PROP_LINK_SPACING) return 4;
    int v = 4;
    p->GetValue(v);
    return v;
}

// Where the line from the point toward the target leaves the symbol's outline, the spacing
// further on.
POINT clipAt(const ODLinkEnd& end, POINT from, POINT toward, int spacing) {
    if (!end.symbol) return from;
    return end.symbol->GetEditRegion().GetExitPoint(from, toward, spacing);
}

BOOL setIfDifferent(CODLineComponent& line, int index, POINT modelPoint) {
    const POINT old = line.GetVertexAt(index);
    if (old.x == modelPoint.x && old.y == modelPoint.y) return FALSE;
    line.SetVertexAt(index, modelPoint);
    const POINT now = line.GetVertexAt(index);
    return now.x != old.x || now.y != old.y;
}

POINT endPointOf(const CODLineComponent& line, bool last) {
    const int n = line.GetVertexCount();
    if (n < 2) return POINT{0, 0};
    return line.GetVertexAt(last ? n - 1 : 0);
}

}  // namespace

ODLinkEnd ODLinkEnd::Of(const CODPortComponent& port) {
    ODLinkEnd end;
    end.location = port.GetLocation();
    end.clip = port.GetPortTag() != 0;
    end.symbol = port.GetOwner();
    return end;
}

namespace {
// Either end may be absent.
struct PortEnds {
    PortEnds(CODPortComponent* s, CODPortComponent* e) {
        if (s) start = ODLinkEnd::Of(*s);
        if (e) end = ODLinkEnd::Of(*e);
        ps = s ? &start : nullptr;
        pe = e ? &end : nullptr;
    }
    ODLinkEnd start, end;
    const ODLinkEnd* ps;
    const ODLinkEnd* pe;
};
}  // namespace

// ================================ free polyline ================================

BOOL CODLineLinkShape::FitToPorts(CODPortComponent* s, CODPortComponent* e) {
    const PortEnds ends(s, e);
    return FitToEnds(ends.ps, ends.pe);
}

BOOL CODLineLinkShape::AdjustEndSegment(int k, CODPortComponent* s, CODPortComponent* e) {
    const PortEnds ends(s, e);
    return AdjustEndSegmentTo(k, ends.ps, ends.pe);
}

BOOL CODLineLinkShape::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (guid == IID_IODLinkShape) {
        *ppvObj = static_cast<IODLinkShape*>(this);
        return TRUE;
    }
    return CODLineComponent::QueryGuid(guid, ppvObj);
}

POINT CODLineLinkShape::GetStartPoint() const { return endPointOf(*this, false); }
POINT CODLineLinkShape::GetEndPoint() const { return endPointOf(*this, true); }

BOOL CODLineLinkShape::FitToEnds(const ODLinkEnd* s, const ODLinkEnd* e) {
    const int n = GetVertexCount();
    if (n < 2) return FALSE;
    const int gap = spacingOf(*this);
    const POINT f = s ? s->location : GetVertexAt(0);
    const POINT l = e ? e->location : GetVertexAt(n - 1);
    BOOL changed = setIfDifferent(*this, 0, f);
    changed |= setIfDifferent(*this, n - 1, l);
    if (s && s->clip) changed |= setIfDifferent(*this, 0, clipAt(*s, f, GetVertexAt(1), gap));
    if (e && e->clip) changed |= setIfDifferent(*this, n - 1, clipAt(*e, l, GetVertexAt(n - 2), gap));
    return changed;
}

BOOL CODLineLinkShape::AdjustEndSegmentTo(int k, const ODLinkEnd* s, const ODLinkEnd* e) {
    const int n = GetVertexCount();
    if (n < 2) return FALSE;
    const int gap = spacingOf(*this);
    BOOL changed = FALSE;
    if (k == 1 && s && s->clip) changed |= setIfDifferent(*this, 0, clipAt(*s, s->location, GetVertexAt(1), gap));
    if (n == k + 2 && e && e->clip)
        changed |= setIfDifferent(*this, n - 1, clipAt(*e, e->location, GetVertexAt(n - 2), gap));
    return changed;
}

// ================================ right-angled route ================================

CODOrthogonalLinkShape::CODOrthogonalLinkShape() { SetOrthogonal(TRUE); }

BOOL CODOrthogonalLinkShape::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (guid == IID_IODLinkShape) {
        *ppvObj = static_cast<IODLinkShape*>(this);
        return TRUE;
    }
    return CODLineComponent::QueryGuid(guid, ppvObj);
}

POINT CODOrthogonalLinkShape::GetStartPoint() const { return endPointOf(*this, false); }
POINT CODOrthogonalLinkShape::GetEndPoint() const { return endPointOf(*this, true); }

BOOL CODOrthogonalLinkShape::FitToPorts(CODPortComponent* s, CODPortComponent* e) {
    const PortEnds ends(s, e);
    return FitToEnds(ends.ps, ends.pe);
}

BOOL CODOrthogonalLinkShape::FitToEnds(const ODLinkEnd* s, const ODLinkEnd* e) {
    const int n = GetVertexCount();
    if (n < 2) return FALSE;
    const int gap = spacingOf(*this);
    const POINT p0 = s ? s->location : GetVertexAt(0);
    const POINT pn = e ? e->location : GetVertexAt(n - 1);
    const CODComponent* S = s ? s->symbol : nullptr;
    const CODComponent* E = e ? e->symbol : nullptr;
    SetVertexAt(0, p0);
    SetVertexAt(n - 1, pn);
    POINT ds{0, 0}, de{0, 0};
    GetEndDirections(ds, de);
    if (S && E) {
        // Half of a fixed pad of 50 about each symbol: boxes that come that close turn the
        // route to leave both ends sideways.
        CRect rs = S->GetBounds(), re = E->GetBounds();
        rs.InflateRect(25, 25);
        re.InflateRect(25, 25);
        CRect both;
        if (rs == re) {
            ds = POINT{ds.y, ds.x};
        } else if (both.IntersectRect(rs, re)) {
            ds = POINT{ds.y, ds.x};
            de = POINT{-de.y, -de.x};
        }
    }
    auto fitEnd = [&](const ODLinkEnd* end, const CODComponent* sym, POINT p, POINT& dir, int index) {
        if (!sym) return;
        const CRect b = sym->GetBounds();
        if (end->clip) {
            POINT o = p;
            if (dir.x < 0) o.x = b.left - 1;
            if (dir.x > 0) o.x = b.right + 1;
            if (dir.y < 0) o.y = b.top - 1;
            if (dir.y > 0) o.y = b.bottom + 1;
            SetVertexAt(index, clipAt(*end, p, o, gap));
        } else {
            CODGlobal::DirectionFromRect(dir, p, b);
        }
    };
    fitEnd(s, S, p0, ds, 0);
    fitEnd(e, E, pn, de, n - 1);
    ApplyOrthogonalRoute(ds, de);
    return TRUE;
}
