/*
 * Holds a 2x3 affine matrix of floats that moves, scales and turns points, and a per-thread stack
 * that accumulates such matrices for nested mappings. A point is treated as a row, so x' = x*m11 +
 * y*m21 + dx and y' = x*m12 + y*m22 + dy. Translating, scaling and rotating act after what the
 * matrix already does, whereas Compose applies its argument first. The integer point methods
 * compute in float and round at the end.
 */
#include "vld/diagram/transform.h"

#include <algorithm>
#include <cmath>

#include "vld/diagram/global.h"
#include "saturate.h"

IMPLEMENT_SERIAL(CODTransform, CObject, 0)

BOOL CODTransform::IsIdentity() const {
    // The comparison is exact, so a matrix turned by an odd angle and back may fail it through
    // rounding.
    return m_m11 == 1.0f && m_m12 == 0.0f && m_m21 == 0.0f && m_m22 == 1.0f && m_dx == 0.0f && m_dy == 0.0f;
}

void CODTransform::GetXForm(XFORM& out) const { out = {m_m11, m_m12, m_m21, m_m22, m_dx, m_dy}; }

void CODTransform::GetRow(int row, float& a, float& b) const {
    switch (row) {
        case 0: a = m_m11; b = m_m12; break;
        case 1: a = m_m21; b = m_m22; break;
        default: a = m_dx; b = m_dy; break;
    }
}

CODTransform CODTransform::Compose(const CODTransform& o) const {
    // The result maps a point through o first and then through this matrix. If this scales by 2
    // and o moves by (5, 0), m_dx becomes 2 * 5 = 10; the other way round it would be 5.
    return CODTransform(m_m11 * o.m_m11 + m_m21 * o.m_m12, m_m12 * o.m_m11 + m_m22 * o.m_m12,
                        m_m11 * o.m_m21 + m_m21 * o.m_m22, m_m12 * o.m_m21 + m_m22 * o.m_m22,
                        m_m11 * o.m_dx + m_m21 * o.m_dy + m_dx, m_m12 * o.m_dx + m_m22 * o.m_dy + m_dy);
}

void CODTransform::Translate(int dx, int dy) { TranslateF(static_cast<float>(dx), static_cast<float>(dy)); }

void CODTransform::TranslateF(float dx, float dy) {
    m_dx += dx;
    m_dy += dy;
}

void CODTransform::SetTranslation(int x, int y) {
    m_dx = static_cast<float>(x);
    m_dy = static_cast<float>(y);
}

void CODTransform::GetTranslation(int& x, int& y) const {
    x = RoundToInt(m_dx);
    y = RoundToInt(m_dy);
}

void CODTransform::ScaleBy(float sx, float sy) {
    if (sx == 1.0f && sy == 1.0f) return;
    // The translation is scaled too, because scaling follows the existing mapping: a matrix that
    // moves by (10, 10), scaled by (2, 3), moves by (20, 30).
    m_m11 *= sx;
    m_m21 *= sx;
    m_dx *= sx;
    m_m12 *= sy;
    m_m22 *= sy;
    m_dy *= sy;
}

void CODTransform::ScaleAbout(float sx, float sy, float x, float y) {
    // Moving the point to the origin first keeps it fixed under the scaling. With sx = 2 and x =
    // 10, an output of 15 goes to 5, then 10, then 20.
    TranslateF(-x, -y);
    ScaleBy(sx, sy);
    TranslateF(x, y);
}

void CODTransform::RotateBy(int angle) {
    float c, s;
    // Angles are in tenths of a degree. The listed turns use exact values, since the cosine of a
    // rounded radian angle is not quite 0 and would leave stray terms; other values, 2700
    // included, go through cos and sin.
    switch (angle) {
        case 0: c = 1.0f; s = 0.0f; break;
        case 900: c = 0.0f; s = 1.0f; break;
        case 1800: c = -1.0f; s = 0.0f; break;
        case -900: c = 0.0f; s = -1.0f; break;
        default: {
            const float r = (static_cast<float>(angle) / 10.0f) * OD_DEG2RAD;
            c = std::cos(r);
            s = std::sin(r);
        }
    }
    // Both new values of a row need both old ones, so the products read from a copy.
    const CODTransform t = *this;
    m_m11 = t.m_m11 * c - t.m_m12 * s;
    m_m12 = t.m_m11 * s + t.m_m12 * c;
    m_m21 = t.m_m21 * c - t.m_m22 * s;
    m_m22 = t.m_m21 * s + t.m_m22 * c;
    m_dx = t.m_dx * c - t.m_dy * s;
    m_dy = t.m_dx * s + t.m_dy * c;
}

void CODTransform::RotateAbout(int angle, float x, float y, int ax, int ay) {
    TranslateF(-x, -y);
    if (ax == ay || ax <= 0 || ay <= 0) {
        // Equal aspect, or none usable: a plain rotation about the point.
        RotateBy(angle);
    } else {
        float kx = 1.0f, ky = 1.0f;
        // The axis with the smaller aspect is stretched, the turn is made in that space and the
        // stretch is undone. With ax = 1 and ay = 2, kx is 2: the offset (1, 0) becomes (2, 0) and
        // turns by 900 to (0, 2).
        if (ax < ay) kx = static_cast<float>(ay) / static_cast<float>(ax);
        else ky = static_cast<float>(ax) / static_cast<float>(ay);
        ScaleBy(kx, ky);
        RotateBy(angle);
        ScaleBy(1.0f / kx, 1.0f / ky);
    }
    TranslateF(x, y);
}

void CODTransform::GetScale(float& sx, float& sy) const {
    sx = std::sqrt(m_m11 * m_m11 + m_m12 * m_m12);
    // A root has no sign, so it is taken from the diagonal: a half turn reports -1 on both axes.
    if (m_m11 < 0.0f) sx = -sx;
    sy = std::sqrt(m_m21 * m_m21 + m_m22 * m_m22);
    if (m_m22 < 0.0f) sy = -sy;
}

BOOL CODTransform::IsScaled() const {
    float sx, sy;
    GetScale(sx, sy);
    return sx != 1.0f || sy != 1.0f;
}

BOOL CODTransform::HasUnequalScale() const {
    float sx, sy;
    GetScale(sx, sy);
    // Signs count, so a mirroring by (-1, 1) is unequal.
    return sx != sy;
}

int CODTransform::GetRotation() const {
    float sx, sy;
    GetScale(sx, sy);
    // A collapsed or overflowed axis has no angle to recover, and dividing by it would spread
    // infinities or NaN.
    if (sx == 0.0f || sy == 0.0f || !std::isfinite(sx) || !std::isfinite(sy)) return 0;
    CODTransform c = *this;
    c.ScaleBy(1.0f / sx, 1.0f / sy);
    // Rounding can leave the cosine a hair outside [-1, 1].
    float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, c.m_m11)));
    // acos cannot tell the direction, so the sign of the sine does: after a turn of -900, m_m12 is
    // -1 and the angle is negated.
    if (std::asin(c.m_m12 / sx) < 0.0f) angle = -angle;
    return RoundToInt(angle * 10.0f * OD_RAD2DEG);
}

void CODTransform::TransformPointF(float& x, float& y) const {
    // Both results are computed before either argument is overwritten, as each needs the old x and
    // y.
    const float nx = x * m_m11 + y * m_m21 + m_dx;
    const float ny = x * m_m12 + y * m_m22 + m_dy;
    x = nx;
    y = ny;
}

POINT CODTransform::TransformPoint(int x, int y) const {
    // A float holds whole numbers exactly only up to 16777216; larger coordinates may already be
    // rounded here.
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    TransformPointF(fx, fy);
    return POINT{RoundToInt(fx), RoundToInt(fy)};
}

void CODTransform::TransformPoints(POINT* points, int count) const { TransformPoints(points, points, count); }

void CODTransform::TransformPoints(const POINT* src, POINT* dest, int count) const {
    if (!src || !dest || count < 1) return;
    for (int i = 0; i < count; ++i) dest[i] = TransformPoint(src[i].x, src[i].y);
}

POINT CODTransform::InverseTransformPoint(int x, int y) const {
    const float det = m_m22 * m_m11 - m_m21 * m_m12;
    // A matrix that flattens the plane has no inverse, so the point comes back unchanged.
    if (det == 0.0f || !std::isfinite(det)) return POINT{x, y};
    const float u = (static_cast<float>(x) - m_dx) / det;
    const float v = (static_cast<float>(y) - m_dy) / det;
    // With a scale of 2 and a move of (10, 10), det is 4; the point (30, 30) gives u = v = 20 / 4
    // = 5 and rx = ry = 5 * 2 = 10.
    const float rx = u * m_m22 - v * m_m21;
    const float ry = v * m_m11 - u * m_m12;
    if (!std::isfinite(rx) || !std::isfinite(ry)) return POINT{x, y};
    return POINT{RoundToInt(rx), RoundToInt(ry)};
}

void CODTransform::InverseTransformPoints(POINT* points, int count) const {
    InverseTransformPoints(points, points, count);
}

void CODTransform::InverseTransformPoints(const POINT* src, POINT* dest, int count) const {
    if (!src || !dest || count < 1) return;
    for (int i = 0; i < count; ++i) dest[i] = InverseTransformPoint(src[i].x, src[i].y);
}

CODTransform CODTransform::Add(const CODTransform& o) const {
    // This is a sum term by term, not a composition: two identities add up to a scale of 2.
    return CODTransform(m_m11 + o.m_m11, m_m12 + o.m_m12, m_m21 + o.m_m21, m_m22 + o.m_m22, m_dx + o.m_dx,
                        m_dy + o.m_dy);
}

CODTransform CODTransform::Subtract(const CODTransform& o) const {
    return CODTransform(m_m11 - o.m_m11, m_m12 - o.m_m12, m_m21 - o.m_m21, m_m22 - o.m_m22, m_dx - o.m_dx,
                        m_dy - o.m_dy);
}

bool CODTransform::operator==(const CODTransform& o) const {
    return m_m11 == o.m_m11 && m_m12 == o.m_m12 && m_m21 == o.m_m21 && m_m22 == o.m_m22 && m_dx == o.m_dx &&
           m_dy == o.m_dy;
}

void CODTransform::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_m11 << m_m12 << m_m21 << m_m22 << m_dx << m_dy;
    } else {
        // The values go into a local array first, so a rejected record leaves this matrix as it
        // was.
        float v[6];
        for (float& f : v) ar >> f;
        // Scales are checked against the points they move, where those are read.
        if (!std::all_of(v, v + 4, [](float f) { return std::isfinite(f); }) ||
            !vld::diagram::InCoordinateRange(v[4]) || !vld::diagram::InCoordinateRange(v[5]))
            AfxThrowArchiveException(CArchiveException::genericException);
        *this = CODTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
}

void CODTransformStack::Push(const CODTransform* transform) {
    // A null transform repeats the current top, so that every Push can be matched by one Pop.
    CODTransform top = Top();
    m_list.push_back(transform ? top.Compose(*transform) : top);
}

CODTransform CODTransformStack::Pop() {
    // A Pop too many yields the base and removes nothing.
    if (m_list.empty()) return m_base;
    CODTransform t = m_list.back();
    m_list.pop_back();
    return t;
}

CODTransformStack& GetThreadTransformStack() {
    // Each thread has its own stack, so a Push must be undone on the thread that made it.
    thread_local CODTransformStack stack;
    return stack;
}
