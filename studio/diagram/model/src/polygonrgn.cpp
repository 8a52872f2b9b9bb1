#include <algorithm>

#include "vld/diagram/global.h"
#include "vld/diagram/rgn.h"
#include "vld/diagram/transform.h"
#include "vld/fwexcept.h"

CODPolygonRgn::CODPolygonRgn(const POINT* points, int count) {
    if (count > kMaxPoints) AfxThrowMemoryException();
    if (points && count > 0) m_points.assign(points, points + count);
    recalc();
}

CODPolygonRgn::CODPolygonRgn(const CODPolygonRgn& other) : m_points(other.m_points) { recalc(); }

CODPolygonRgn& CODPolygonRgn::operator=(const CODPolygonRgn& other) {
    if (this != &other) m_points = other.m_points;
    recalc();
    return *this;
}

void CODPolygonRgn::recalc() {
    RECT r;
    CODGlobal::BoundsOfPoints(r, m_points.data(), GetCount());
    m_rect = r;
}

POINT CODPolygonRgn::GetPoint(int index) const {
    if (index < 0 || index >= GetCount()) return POINT{0, 0};
    return m_points[static_cast<std::size_t>(index)];
}

bool CODPolygonRgn::operator==(const CODPolygonRgn& other) const {
    if (m_points.size() != other.m_points.size()) return false;
    for (std::size_t i = 0; i < m_points.size(); ++i)
        if (m_points[i].x != other.m_points[i].x || m_points[i].y != other.m_points[i].y) return false;
    return true;
}

CODPolygonRgn CODPolygonRgn::Transformed(const CODTransform* transform) const {
    CODPolygonRgn copy(*this);
    if (transform) {
        transform->TransformPoints(copy.m_points.data(), copy.GetCount());
        copy.recalc();
    }
    return copy;
}

CODPolygonRgn CODPolygonRgn::InverseTransformed(const CODTransform* transform) const {
    CODPolygonRgn copy(*this);
    if (transform) {
        transform->InverseTransformPoints(copy.m_points.data(), copy.GetCount());
        copy.recalc();
    }
    return copy;
}

BOOL CODPolygonRgn::HitTest(int x, int y, int tolerance) const {
    const POINT* pts = m_points.data();
    int count = GetCount();
    POINT band[4];
    if (count == 2 && tolerance > 0) {
        // A segment: a rectangle around it, as long as the segment and twice the tolerance high.
        const long long l = static_cast<long long>(m_rect.left) - tolerance, r = static_cast<long long>(m_rect.right) + tolerance;
        const long long t = static_cast<long long>(m_rect.top) - tolerance, b = static_cast<long long>(m_rect.bottom) + tolerance;
        if (x < std::min(l, r) || x > std::max(l, r) || y < std::min(t, b) || y > std::max(t, b)) return FALSE;
        const int angle = CODGlobal::GetLineAngle(pts[0].x, pts[0].y, pts[1].x, pts[1].y);
        CODTransform rot;
        rot.RotateBy(-angle);
        POINT flat[2];
        rot.TransformPoints(pts, flat, 2);
        band[0] = {flat[0].x, flat[0].y - tolerance};
        band[1] = {flat[1].x, flat[1].y - tolerance};
        band[2] = {flat[1].x, flat[1].y + tolerance};
        band[3] = {flat[0].x, flat[0].y + tolerance};
        rot.InverseTransformPoints(band, 4);
        pts = band;
        count = 4;
    } else if (x < m_rect.left || x > m_rect.right || y < m_rect.top || y > m_rect.bottom) {
        return FALSE;
    }
    if (count == 0) return FALSE;
    const long long rayEnd = static_cast<long long>(m_rect.right) + tolerance + 50;
    const int rx = static_cast<int>(std::min<long long>(rayEnd, 0x7FFFFFFF));
    int crossings = 0;
    for (int i = 0; i < count; ++i) {
        const POINT a = pts[i];
        if (a.x == x && a.y == y) return TRUE;
        const POINT b = pts[(i + 1) % count];
        if (CODGlobal::SegmentsIntersect(x, y, rx, y, a.x, a.y, b.x, b.y)) ++crossings;
    }
    return (crossings & 1) ? TRUE : FALSE;
}
