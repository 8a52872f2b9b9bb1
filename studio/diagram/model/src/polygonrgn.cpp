#include <algorithm>

#include "vld/diagram/global.h"
#include "vld/diagram/rgn.h"
#include "vld/diagram/transform.h"
#include "vld/fwexcept.h"

CODPolygonRgn::CODPolygonRgn(const POINT* points, int count) {
    if (count > kMaxPoints) AfxThrowMemoryException();
    if (points && count > 0) {
        m_points = std::make_shared_for_overwrite<POINT[]>(static_cast<std::size_t>(count));
        std::copy(points, points + count, m_points.get());
        m_count = count;
    }
    recalc();
}

void CODPolygonRgn::recalc() {
    RECT r;
    CODGlobal::BoundsOfPoints(r, GetPoints(), GetCount());
    m_rect = r;
}

POINT CODPolygonRgn::GetPoint(int index) const {
    if (index < 0 || index >= GetCount()) return POINT{0, 0};
    return m_points[static_cast<std::size_t>(index)];
}

bool CODPolygonRgn::operator==(const CODPolygonRgn& other) const {
    const int n = GetCount();
    if (n != other.GetCount()) return false;
    if (m_points == other.m_points) return true;
    const POINT* a = GetPoints();
    const POINT* b = other.GetPoints();
    for (int i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

CODPolygonRgn CODPolygonRgn::mapped(const CODTransform* transform, bool inverse) const {
    CODPolygonRgn copy(*this);
    if (transform) {
        if (m_count > 0) {
            auto points = std::make_shared_for_overwrite<POINT[]>(static_cast<std::size_t>(m_count));
            std::copy(GetPoints(), GetPoints() + m_count, points.get());
            if (inverse) transform->InverseTransformPoints(points.get(), m_count);
            else transform->TransformPoints(points.get(), m_count);
            copy.m_points = std::move(points);
        }
        copy.recalc();
    }
    return copy;
}

CODPolygonRgn CODPolygonRgn::Transformed(const CODTransform* transform) const { return mapped(transform, false); }

CODPolygonRgn CODPolygonRgn::InverseTransformed(const CODTransform* transform) const { return mapped(transform, true); }

BOOL CODPolygonRgn::HitTest(int x, int y, int tolerance) const {
    const POINT* pts = GetPoints();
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
