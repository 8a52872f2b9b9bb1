#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "vld/diagram/global.h"
#include "vld/diagram/rgn.h"
#include "vld/diagram/transform.h"
#include "vld/fwexcept.h"

const CRect CODPolygonRgn::kNoBounds(0, 0, 0, 0);

CODPolygonRgn::Block* CODPolygonRgn::allocate(int count) {
    void* raw = ::operator new(sizeof(Block) + static_cast<std::size_t>(count) * sizeof(POINT));
    Block* block = new (raw) Block{};
    block->owners.store(1, std::memory_order_relaxed);
    block->count = count;
    return block;
}

void CODPolygonRgn::release() noexcept {
    if (!m_block) return;
    if (m_block->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        ::operator delete(m_block);
    }
    m_block = nullptr;
}

CODPolygonRgn::CODPolygonRgn(const POINT* points, int count) {
    if (count > kMaxPoints) AfxThrowMemoryException();
    if (points && count > 0) {
        m_block = allocate(count);
        std::copy(points, points + count, m_block->points());
        RECT r;
        CODGlobal::BoundsOfPoints(r, points, count);
        m_block->rect = r;
    }
}

POINT CODPolygonRgn::GetPoint(int index) const {
    if (index < 0 || index >= GetCount()) return POINT{0, 0};
    return GetPoints()[index];
}

bool CODPolygonRgn::operator==(const CODPolygonRgn& other) const {
    const int n = GetCount();
    if (n != other.GetCount()) return false;
    if (m_block == other.m_block) return true;
    const POINT* a = GetPoints();
    const POINT* b = other.GetPoints();
    for (int i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

CODPolygonRgn CODPolygonRgn::mapped(const CODTransform* transform, bool inverse) const {
    const int count = GetCount();
    if (!transform || count == 0) return *this;
    CODPolygonRgn copy;
    copy.m_block = allocate(count);
    POINT* points = copy.m_block->points();
    std::copy(GetPoints(), GetPoints() + count, points);
    if (inverse) transform->InverseTransformPoints(points, count);
    else transform->TransformPoints(points, count);
    RECT r;
    CODGlobal::BoundsOfPoints(r, points, count);
    copy.m_block->rect = r;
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
        const long long l = static_cast<long long>(GetBounds().left) - tolerance, r = static_cast<long long>(GetBounds().right) + tolerance;
        const long long t = static_cast<long long>(GetBounds().top) - tolerance, b = static_cast<long long>(GetBounds().bottom) + tolerance;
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
    } else if (x < GetBounds().left || x > GetBounds().right || y < GetBounds().top || y > GetBounds().bottom) {
        return FALSE;
    }
    if (count == 0) return FALSE;
    const long long rayEnd = static_cast<long long>(GetBounds().right) + tolerance + 50;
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

// ================================ polygon list ================================

CODPolygonList::~CODPolygonList() {
    clear();
    if (m_capacity > 1) ::operator delete(m_many);
}

const CODPolygonRgn& CODPolygonList::at(std::size_t i) const {
    if (i >= m_size) throw std::out_of_range("CODPolygonList::at");
    return data()[i];
}

bool CODPolygonList::operator==(const CODPolygonList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

void CODPolygonList::clear() noexcept {
    std::destroy_n(data(), m_size);
    m_size = 0;
}

void CODPolygonList::grow(std::size_t count) {
    if (count > UINT32_MAX) AfxThrowMemoryException();
    auto* fresh = static_cast<CODPolygonRgn*>(::operator new(count * sizeof(CODPolygonRgn)));
    CODPolygonRgn* old = data();
    std::uninitialized_move_n(old, m_size, fresh);
    std::destroy_n(old, m_size);
    if (m_capacity > 1) ::operator delete(m_many);
    m_many = fresh;
    m_capacity = static_cast<std::uint32_t>(count);
}

void CODPolygonList::reserve(std::size_t count) {
    if (count > m_capacity) grow(count);
}

void CODPolygonList::push_back(CODPolygonRgn polygon) {
    if (m_size == m_capacity) grow(std::size_t{m_capacity} * 2);
    new (data() + m_size) CODPolygonRgn(std::move(polygon));
    ++m_size;
}

void CODPolygonList::append(const CODPolygonRgn* first, const CODPolygonRgn* last) {
    const auto count = static_cast<std::size_t>(last - first);
    if (count == 0) return;
    const std::size_t needed = std::size_t{m_size} + count;
    if (needed > m_capacity) grow(std::max(needed, std::size_t{m_capacity} * 2));
    std::uninitialized_copy_n(first, count, data() + m_size);
    m_size = static_cast<std::uint32_t>(needed);
}
