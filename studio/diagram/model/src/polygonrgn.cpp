/*
 * Stores polygon outlines compactly and tests points against them. An outline is one 64-bit word:
 * zero for empty, a packed value for small simple shapes, or the address of a counted block that
 * copies can share. Readers go through GetPoints, which hides the difference, and mapping builds a
 * new outline instead of changing a shared one. The list uses the same trick a level up: a single
 * outline sits in the list itself, and more move to a counted array that is shared until someone
 * writes.
 */
#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "vld/diagram/global.h"
#include "vld/diagram/rgn.h"
#include "vld/diagram/transform.h"
#include "vld/fwexcept.h"

namespace {
// The range of a signed 15-bit number, -16384 to 16383. Four such fields and three tag bits take
// 63 of the word's 64 bits.
constexpr long long kPackedMin = -(1LL << 14), kPackedMax = (1LL << 14) - 1;
bool packable(LONG v) { return v >= kPackedMin && v <= kPackedMax; }
}  // namespace

// Returns the packed word, or 0 when the points need a block. Bit 0 marks a packed word, bits 1
// and 2 hold the shape, and the coordinates of two points follow from bit 3. For four points these
// two are opposite corners, 0 and 2.
std::uint64_t CODPolygonRgn::pack(const POINT* points, int count) {
    if (count < 1 || count == 3 || count > 4) return 0;
    const POINT a = points[0];
    const POINT b = count == 1 ? a : points[count == 2 ? 1 : 2];
    Shape shape = kPoint;
    if (count == 2) {
        shape = kSegment;
    } else if (count == 4) {
        const POINT p1 = points[1], p3 = points[3];
        // The two rectangle shapes record which way the first edge runs, so unpack restores the
        // points in their original order. (0, 0), (10, 0), (10, 5), (0, 5) runs along x; a tilted
        // box matches neither and gets a block.
        if (p1.x == b.x && p1.y == a.y && p3.x == a.x && p3.y == b.y) shape = kRectAlongX;
        else if (p1.x == a.x && p1.y == b.y && p3.x == b.x && p3.y == a.y) shape = kRectAlongY;
        else return 0;
    }
    if (!packable(a.x) || !packable(a.y) || !packable(b.x) || !packable(b.y)) return 0;
    constexpr std::uint64_t mask = (std::uint64_t{1} << kPackedBits) - 1;
    std::uint64_t word = 1 | (std::uint64_t{shape} << 1);
    int shift = 3;
    for (const LONG v : {a.x, a.y, b.x, b.y}) {
        // The mask cuts off the sign bits above the field, which would otherwise spill into the
        // fields after it.
        word |= (static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) & mask) << shift;
        shift += kPackedBits;
    }
    return word;
}

void CODPolygonRgn::unpack(std::uint64_t word, POINT* out, int& count) {
    LONG v[4];
    for (int i = 0; i < 4; ++i) {
        // The field moved to the top, then back down with its sign.
        const int top = 64 - (3 + kPackedBits * (i + 1));
        // For the first field the left shift is 46, which drops the higher fields; the arithmetic
        // shift right by 49 then drops the lower bits and spreads the sign.
        v[i] = static_cast<LONG>(static_cast<std::int64_t>(word << top) >> (64 - kPackedBits));
    }
    const POINT a{v[0], v[1]}, b{v[2], v[3]};
    out[0] = a;
    switch (static_cast<Shape>((word >> 1) & 3)) {
        case kPoint: count = 1; break;
        case kSegment:
            out[1] = b;
            count = 2;
            break;
        case kRectAlongX:
            out[1] = {b.x, a.y};
            out[2] = b;
            out[3] = {a.x, b.y};
            count = 4;
            break;
        case kRectAlongY:
            out[1] = {a.x, b.y};
            out[2] = b;
            out[3] = {b.x, a.y};
            count = 4;
            break;
    }
}

// Header and points share one allocation, with the caller as first owner. The points and the
// bounds are still to be filled in by the caller.
CODPolygonRgn::Block* CODPolygonRgn::allocate(int count) {
    void* raw = ::operator new(sizeof(Block) + static_cast<std::size_t>(count) * sizeof(POINT));
    Block* block = new (raw) Block{};
    block->owners.store(1, std::memory_order_relaxed);
    block->count = count;
    return block;
}

void CODPolygonRgn::release() noexcept {
    // The owner that brings the count to zero destroys the block. Acquire-release order makes the
    // other owners' use of it finish before the memory goes.
    if (Block* b = block(); b && b->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        b->~Block();
        ::operator delete(b);
    }
    m_word = 0;
}

CODPolygonRgn::CODPolygonRgn(const POINT* points, int count) {
    // Checked before anything is allocated. Null points or a count of zero or less give an empty
    // outline instead of an exception.
    if (count > kMaxPoints) AfxThrowMemoryException();
    if (!points || count <= 0) return;
    m_word = pack(points, count);
    if (m_word) return;
    Block* b = allocate(count);
    std::copy(points, points + count, b->points());
    RECT r;
    CODGlobal::BoundsOfPoints(r, points, count);
    // The bounds are stored once here, so GetBounds need not walk a large outline again.
    b->rect = r;
    m_word = reinterpret_cast<std::uintptr_t>(b);
}

CODPolygonRgn::Vertices CODPolygonRgn::GetPoints() const {
    Vertices v;
    if (packed(m_word)) {
        unpack(m_word, v.m_local, v.m_count);
    } else if (const Block* b = block()) {
        // Only the address is handed out and no owner is added, so the result must not outlive the
        // outline it came from.
        v.m_shared = b->points();
        v.m_count = b->count;
    }
    return v;
}

int CODPolygonRgn::GetCount() const {
    if (packed(m_word)) {
        const auto shape = static_cast<Shape>((m_word >> 1) & 3);
        return shape == kPoint ? 1 : shape == kSegment ? 2 : 4;
    }
    const Block* b = block();
    return b ? b->count : 0;
}

CRect CODPolygonRgn::GetBounds() const {
    if (packed(m_word)) {
        const Vertices v = GetPoints();
        RECT r;
        CODGlobal::BoundsOfPoints(r, v.data(), v.size());
        return CRect(r);
    }
    const Block* b = block();
    return b ? b->rect : CRect(0, 0, 0, 0);
}

POINT CODPolygonRgn::GetPoint(int index) const {
    if (index < 0 || index >= GetCount()) return POINT{0, 0};
    return GetPoints()[index];
}

// Equal words settle it at once; otherwise the points are compared in order. The same square
// started from another corner therefore counts as different.
bool CODPolygonRgn::operator==(const CODPolygonRgn& other) const {
    if (m_word == other.m_word) return true;
    const Vertices a = GetPoints(), b = other.GetPoints();
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

// With no transform or no points the result is a plain copy of this outline.
CODPolygonRgn CODPolygonRgn::mapped(const CODTransform* transform, bool inverse) const {
    const int count = GetCount();
    if (!transform || count == 0) return *this;
    auto map = [&](POINT* points) {
        if (inverse) transform->InverseTransformPoints(points, count);
        else transform->TransformPoints(points, count);
    };
    if (count <= 4) {
        // Small outlines are mapped on the stack and packed again where they can be.
        Vertices v = GetPoints();
        POINT points[4];
        std::copy(v.begin(), v.end(), points);
        map(points);
        // The shape is judged afresh: a rectangle along x turned by 90 degrees packs as one along
        // y, and one turned by 45 degrees moves to a block.
        return CODPolygonRgn(points, count);
    }
    Block* b = allocate(count);
    CODPolygonRgn copy;
    // The new outline takes the block before the points are mapped, so the block is released if a
    // later step throws.
    copy.m_word = reinterpret_cast<std::uintptr_t>(b);
    POINT* points = b->points();
    std::copy(block()->points(), block()->points() + count, points);
    map(points);
    RECT r;
    CODGlobal::BoundsOfPoints(r, points, count);
    b->rect = r;
    return copy;
}

CODPolygonRgn CODPolygonRgn::Transformed(const CODTransform* transform) const { return mapped(transform, false); }

CODPolygonRgn CODPolygonRgn::InverseTransformed(const CODTransform* transform) const { return mapped(transform, true); }

// Counts how many edges a ray to the right crosses; an odd number means inside. In the square (0,
// 0)-(10, 10), the point (5, 5) crosses only the right edge and hits. Tolerance widens only a
// two-point outline.
BOOL CODPolygonRgn::HitTest(int x, int y, int tolerance) const {
    const Vertices vertices = GetPoints();
    const POINT* pts = vertices.data();
    int count = vertices.size();
    const CRect bounds = GetBounds();
    POINT band[4];
    if (count == 2 && tolerance > 0) {
        // A segment: a rectangle around it, as long as the segment and twice the tolerance high.
        const long long l = static_cast<long long>(bounds.left) - tolerance, r = static_cast<long long>(bounds.right) + tolerance;
        const long long t = static_cast<long long>(bounds.top) - tolerance, b = static_cast<long long>(bounds.bottom) + tolerance;
        if (x < std::min(l, r) || x > std::max(l, r) || y < std::min(t, b) || y > std::max(t, b)) return FALSE;
        const int angle = CODGlobal::GetLineAngle(pts[0].x, pts[0].y, pts[1].x, pts[1].y);
        CODTransform rot;
        // Turning the segment level lets the tolerance be added to y alone; the band is then
        // turned back and tested as a polygon.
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
    } else if (x < bounds.left || x > bounds.right || y < bounds.top || y > bounds.bottom) {
        return FALSE;
    }
    // An empty outline has all-zero bounds, so the point (0, 0) passes the box test and gets this
    // far.
    if (count == 0) return FALSE;
    // The ray must end beyond the right-most edge. The sum is made in 64 bits and capped so that
    // it still fits an int.
    const long long rayEnd = static_cast<long long>(bounds.right) + tolerance + 50;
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

void CODPolygonList::shareFrom(const CODPolygonList& other) noexcept {
    // Adds an owner to the other's array instead of copying its outlines. This list must not hold
    // anything at that moment, because its word is overwritten without a release.
    if (other.inArray()) {
        other.array()->owners.fetch_add(1, std::memory_order_relaxed);
        m_one.m_word = other.m_one.m_word;
    } else {
        m_one = other.m_one;
    }
}

void CODPolygonList::reset() noexcept {
    if (!inArray()) {
        m_one.release();
        return;
    }
    Array* a = array();
    // The word is cleared first, so that m_one no longer carries the array's address; the local
    // pointer does the rest.
    m_one.m_word = 0;
    if (a->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::destroy_n(a->items(), a->size);
        a->~Array();
        ::operator delete(a);
    }
}

const CODPolygonRgn& CODPolygonList::at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("CODPolygonList::at");
    return data()[i];
}

bool CODPolygonList::operator==(const CODPolygonList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

CODPolygonRgn* CODPolygonList::writable() {
    // Other lists may be reading the same array, so this one gets its own copy before a caller can
    // write. The pointer holds only until the list grows or is reset.
    unshare();
    return inArray() ? array()->items() : &m_one;
}

void CODPolygonList::clear() noexcept {
    // A sole owner keeps its array and capacity for reuse; a shared array is only let go.
    if (!inArray() || shared()) return reset();
    std::destroy_n(array()->items(), array()->size);
    array()->size = 0;
}

// Leaves the list with an unshared array of the given capacity, which must be no less than the
// present size.
void CODPolygonList::grow(std::size_t count) {
    if (count > UINT32_MAX) AfxThrowMemoryException();
    void* raw = ::operator new(sizeof(Array) + count * sizeof(CODPolygonRgn));
    Array* fresh = new (raw) Array{};
    fresh->owners.store(1, std::memory_order_relaxed);
    fresh->capacity = static_cast<std::uint32_t>(count);
    if (!inArray()) {
        // The one outline, if any, moves in.
        if (m_one.m_word) {
            new (fresh->items()) CODPolygonRgn(std::move(m_one));
            fresh->size = 1;
        }
    } else if (shared()) {
        // Other owners still need these outlines, so they are copied; in the branch below the old
        // array is ours alone and they can be moved.
        std::uninitialized_copy_n(array()->items(), array()->size, fresh->items());
        fresh->size = array()->size;
        reset();
    } else {
        Array* old = array();
        std::uninitialized_move_n(old->items(), old->size, fresh->items());
        std::destroy_n(old->items(), old->size);
        fresh->size = old->size;
        old->~Array();
        ::operator delete(old);
    }
    // A plain store that releases nothing, so the former contents must already have been moved out
    // or released.
    m_one.m_word = reinterpret_cast<std::uintptr_t>(fresh) | kArrayTag;
}

void CODPolygonList::reserve(std::size_t count) {
    if (count > capacity()) grow(count);
}

void CODPolygonList::push_back(CODPolygonRgn polygon) {
    // The first outline stays in the list without an allocation. An empty one cannot, since a zero
    // word means an empty list, so it goes to an array.
    if (m_one.m_word == 0 && polygon.m_word) {
        m_one = std::move(polygon);
        return;
    }
    const std::size_t n = size();
    // The second outline gives max(1 * 2, 2) = 2 places, the third 4. Growing also ends any
    // sharing.
    if (!inArray() || n == array()->capacity) grow(std::max<std::size_t>(n * 2, 2));
    else unshare();
    new (array()->items() + n) CODPolygonRgn(std::move(polygon));
    ++array()->size;
}

// The range must lie outside this list, because growing can free the old array before the copy is
// made.
void CODPolygonList::append(const CODPolygonRgn* first, const CODPolygonRgn* last) {
    const auto count = static_cast<std::size_t>(last - first);
    if (count == 0) return;
    if (count == 1) return push_back(*first);
    const std::size_t n = size(), needed = n + count;
    // Doubling keeps repeated appends cheap, while a large range gets exactly what it needs: 3
    // added to 2 in a capacity of 2 gives max(5, 4) = 5.
    if (needed > capacity()) grow(std::max(needed, capacity() * 2));
    else unshare();
    std::uninitialized_copy_n(first, count, array()->items() + n);
    array()->size = static_cast<std::uint32_t>(needed);
}
