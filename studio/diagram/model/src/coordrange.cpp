#include "vld/diagram/coordrange.h"

#include "vld/diagram/component.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/transform.h"
#include "vld/diagram/wndcomp.h"
#include "vld/fwexcept.h"

namespace vld::diagram {

namespace {

// Transforms composed in double: a scale the floats would take to infinity, or a product
// of huge and tiny scales, is still seen for what it does to the points.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This after t.
    Affine then(const CODTransform* t) const {
        if (!t) return *this;
        float m11, m12, m21, m22, dx, dy;
        t->GetRow(0, m11, m12);
        t->GetRow(1, m21, m22);
        t->GetRow(2, dx, dy);
        return {a * m11 + c * m12, b * m11 + d * m12, a * m21 + c * m22,
                b * m21 + d * m22, a * dx + c * dy + e, b * dx + d * dy + f};
    }
    bool takesIntoRange(double x, double y) const {
        return InCoordinateRange(x * a + y * c + e) && InCoordinateRange(x * b + y * d + f);
    }
};

[[noreturn]] void refuse() { AfxThrowArchiveException(CArchiveException::genericException); }

void requirePoints(std::span<const POINT> points, const Affine& m) {
    for (const POINT& p : points) {
        if (!InCoordinateRange(p.x) || !InCoordinateRange(p.y)) refuse();
        if (!m.takesIntoRange(p.x, p.y)) refuse();
    }
}

void requireRect(const RECT& r, const Affine& m) {
    const POINT corners[] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    requirePoints(corners, m);
}

// The component's points in the frame `outer` maps into, and those of everything it draws.
void requireSubtree(const CODComponent& c, const Affine& outer) {
    // A model's bounds are its canvas, which the view takes as it stands; a component's are
    // formed again from its geometry, checked below.
    if (const auto* model = dynamic_cast<const CODModel*>(&c); model && !model->RepairsDamagedCanvas())
        RequireBoundsInRange(c.GetBounds());
    const Affine m = outer.then(c.GetTransformObject());
    if (const auto* p = dynamic_cast<const CODPointComponent*>(&c)) requirePoints({p->LocalVertices().data(), p->LocalVertices().size()}, m);
    if (const auto* w = dynamic_cast<const CODWndComponent*>(&c)) requireRect(w->GetWindowRect(), m);
    if (const auto* s = dynamic_cast<const CODSymbolComponent*>(&c)) {
        for (int i = 0; i < s->GetPortCount(); ++i)
            if (const CODPortComponent* port = s->GetPort(i)) requireSubtree(*port, m);
        if (const CODCirclePort* centre = s->GetCenterPort()) requireSubtree(*centre, m);
    }
    for (int i = 0; i < c.GetChildCount(); ++i)
        if (const CODComponent* child = c.GetChild(i)) requireSubtree(*child, m);
}

}  // namespace

void RequireBoundsInRange(const RECT& r) {
    for (double v : {double(r.left), double(r.top), double(r.right), double(r.bottom)})
        if (!(v >= -2 * kMaxCoordinate && v <= 2 * kMaxCoordinate)) refuse();
}

void RequirePointsInRange(std::span<const POINT> points, const CODTransform* transform) {
    requirePoints(points, Affine{}.then(transform));
}

void RequireGeometryInRange(const CODComponent& component) { requireSubtree(component, Affine{}); }

}  // namespace vld::diagram
