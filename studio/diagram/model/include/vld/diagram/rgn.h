#pragma once
// Outlines of diagram components in drawing coordinates: closed polygons (a two-point
// polygon is a line segment, hit within a tolerance) and regions made of them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vld/geometry.h"
#include "vld/wintypes.h"

class CODTransform;

class CODPolygonRgn {
public:
    // The most vertices one polygon holds (its byte size fits 32 bits).
    static constexpr int kMaxPoints = 0x1FFFFFFF;

    // The vertices of a polygon, held by value for outlines kept packed in place.
    class Vertices {
    public:
        const POINT* data() const { return m_shared ? m_shared : m_local; }
        int size() const { return m_count; }
        const POINT& operator[](int i) const { return data()[i]; }
        const POINT* begin() const { return data(); }
        const POINT* end() const { return data() + m_count; }

    private:
        friend class CODPolygonRgn;
        const POINT* m_shared = nullptr;
        int m_count = 0;
        POINT m_local[4]{};
    };

    CODPolygonRgn() = default;
    // Copies the points; more than kMaxPoints raises the framework's memory exception.
    CODPolygonRgn(const POINT* points, int count);
    // Copies share the vertices, which never change once made: regions of containers hold
    // their children's outlines, and copying them is then no more than a count.
    CODPolygonRgn(const CODPolygonRgn& other) noexcept : m_word(other.m_word) { retain(); }
    CODPolygonRgn& operator=(const CODPolygonRgn& other) noexcept {
        const std::uint64_t shared = other.m_word;
        other.retain();
        release();
        m_word = shared;
        return *this;
    }
    // A polygon moved from is empty.
    CODPolygonRgn(CODPolygonRgn&& other) noexcept : m_word(std::exchange(other.m_word, 0)) {}
    CODPolygonRgn& operator=(CODPolygonRgn&& other) noexcept {
        if (this != &other) {
            release();
            m_word = std::exchange(other.m_word, 0);
        }
        return *this;
    }
    ~CODPolygonRgn() { release(); }

    CRect GetBounds() const;
    int GetCount() const;
    Vertices GetPoints() const;
    // (0, 0) outside the vertices.
    POINT GetPoint(int index) const;

    // Same vertices in the same order; the rectangles are not compared.
    bool operator==(const CODPolygonRgn& other) const;
    bool operator!=(const CODPolygonRgn& other) const { return !(*this == other); }

    CODPolygonRgn Transformed(const CODTransform* transform) const;
    CODPolygonRgn InverseTransformed(const CODTransform* transform) const;

    BOOL HitTest(int x, int y, int tolerance) const;

private:
    friend class CODPolygonList;
    // The vertices with their count, bounds and owners in one allocation: a region entry is
    // one word, as containers hold an entry for every outline of every descendant.
    struct Block {
        std::atomic<int> owners;
        int count;
        CRect rect;
        POINT* points() { return reinterpret_cast<POINT*>(this + 1); }
        const POINT* points() const { return reinterpret_cast<const POINT*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(POINT) == 0);

    // Nearly every outline is a point, a segment or an upright rectangle of modest coordinates:
    // those are kept in the word itself, with no block. A packed word has its lowest bit set
    // (a block's address never does); the next two bits give the shape, then come four signed
    // 15-bit coordinates: the first vertex and, for a rectangle, the opposite corner.
    enum Shape : unsigned { kPoint, kSegment, kRectAlongX, kRectAlongY };
    static constexpr int kPackedBits = 15;
    static bool packed(std::uint64_t word) { return (word & 1) != 0; }
    // 0 when the points have no packed form.
    static std::uint64_t pack(const POINT* points, int count);
    static void unpack(std::uint64_t word, POINT* out, int& count);
    Block* block() const { return packed(m_word) ? nullptr : reinterpret_cast<Block*>(static_cast<std::uintptr_t>(m_word)); }

    // A block of count vertices, one owner, points and bounds not yet set.
    static Block* allocate(int count);
    void retain() const noexcept {
        if (Block* b = block()) b->owners.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;
    CODPolygonRgn mapped(const CODTransform* transform, bool inverse) const;

    // A Block*, a packed outline, or 0 for none.
    std::uint64_t m_word = 0;
};

// The polygons of a region, in one word: most components have one outline, which is that
// word; more go to an array of their own, grown by doubling. Copies share that array until one
// of them changes: a symbol's whole region is mostly its body's outlines, and regions are
// copied out whole to be read.
class CODPolygonList {
public:
    CODPolygonList() noexcept {}
    CODPolygonList(const CODPolygonList& other) noexcept { shareFrom(other); }
    CODPolygonList& operator=(const CODPolygonList& other) noexcept {
        if (this != &other) {
            reset();
            shareFrom(other);
        }
        return *this;
    }
    CODPolygonList(CODPolygonList&&) = delete;
    CODPolygonList& operator=(CODPolygonList&&) = delete;
    ~CODPolygonList() { reset(); }

    std::size_t size() const { return inArray() ? array()->size : (m_one.m_word ? 1 : 0); }
    bool empty() const { return size() == 0; }
    const CODPolygonRgn* begin() const { return data(); }
    const CODPolygonRgn* end() const { return data() + size(); }
    const CODPolygonRgn& operator[](std::size_t i) const { return data()[i]; }
    // std::out_of_range past the end.
    const CODPolygonRgn& at(std::size_t i) const;
    bool operator==(const CODPolygonList& other) const;

    // The outlines to change in place (none may be emptied); the list first takes its own array.
    CODPolygonRgn* writable();
    // Keeps the room of an array of its own.
    void clear() noexcept;
    void reserve(std::size_t count);
    void push_back(CODPolygonRgn polygon);
    // [first, last) must not lie in this list's own array.
    void append(const CODPolygonRgn* first, const CODPolygonRgn* last);

private:
    // The array's owners, count and room before its outlines.
    struct alignas(CODPolygonRgn) Array {
        std::atomic<int> owners;
        std::uint32_t size;
        std::uint32_t capacity;
        CODPolygonRgn* items() { return reinterpret_cast<CODPolygonRgn*>(this + 1); }
    };
    static_assert(sizeof(Array) % alignof(CODPolygonRgn) == 0);
    // The list's word holds an array's address with this tag; an outline's word never ends
    // in these bits (a block's address is aligned, a packed outline has its lowest bit set).
    static constexpr std::uint64_t kArrayTag = 2;

    bool inArray() const { return (m_one.m_word & 3) == kArrayTag; }
    Array* array() const { return reinterpret_cast<Array*>(static_cast<std::uintptr_t>(m_one.m_word & ~kArrayTag)); }
    const CODPolygonRgn* data() const { return inArray() ? array()->items() : &m_one; }
    std::size_t capacity() const { return inArray() ? array()->capacity : 1; }
    bool shared() const { return inArray() && array()->owners.load(std::memory_order_acquire) > 1; }
    // This list, empty, takes a share of the other's array or a copy of its one outline.
    void shareFrom(const CODPolygonList& other) noexcept;
    // Drops the outlines and the share; the list is then empty.
    void reset() noexcept;
    // Moves (own array) or copies (shared) the outlines to a new array of count.
    void grow(std::size_t count);
    void unshare() {
        if (shared()) grow(array()->capacity);
    }

    // The one outline, an array's tagged address, or 0 when empty. A single outline without
    // vertices (word 0) goes to an array.
    CODPolygonRgn m_one;
};

class CODRgn {
public:
    CODRgn() = default;
    CODRgn(const CODRgn& other);
    CODRgn& operator=(const CODRgn& other);
    ~CODRgn() = default;

    const CRect& GetBounds() const { return m_bounds; }
    int GetPolygonCount() const { return static_cast<int>(m_polygons.size()); }
    void Reserve(std::size_t polygons) { m_polygons.reserve(polygons); }
    const CODPolygonRgn& GetPolygon(int index) const { return m_polygons.at(static_cast<std::size_t>(index)); }
    bool IsEmpty() const { return m_polygons.empty(); }
    void Empty();

    // Adds copies of the other's polygons after the own ones (the union of the outlines).
    void Append(const CODRgn& other);
    // Without recomputing the bounds (RecalcBounds once after many).
    void AppendPolygons(const CODRgn& other);
    void AppendPolygon(const CODPolygonRgn& polygon);
    void RecalcBounds();

    BOOL HitTest(int x, int y, int tolerance) const;
    int HitTestPolygons(int x, int y, int tolerance) const;
    bool operator==(const CODRgn& other) const;
    bool operator!=(const CODRgn& other) const { return !(*this == other); }

    static CODPolygonRgn MakeSegment(POINT a, POINT b);
    void CreatePolylineRgn(const POINT* points, int count);
    void CreatePolygonRgn(const POINT* points, int count);
    // Open and closed curves of cubic Bezier segments (1 + 3k points).
    void CreateCurveRgn(const POINT* points, int count);
    void CreateClosedCurveRgn(const POINT* points, int count);

    // out becomes a copy with every polygon mapped; out's bounds stay as copied from this
    // region until out is assigned to a region.
    CODRgn& TransformedCopy(CODRgn& out, const CODTransform* transform) const;
    CODRgn& InverseTransformedCopy(CODRgn& out, const CODTransform* transform) const;

    // Where the line from `from` to `to` leaves the outline, moved `offset` further toward `to`.
    POINT GetExitPoint(POINT from, POINT to, int offset) const;

    // The flattened points of a curve: the first point, then the end of every flat piece.
    static std::vector<POINT> FlattenBezier(const POINT* points, int count);

    struct PointF {
        float x;
        float y;
        bool operator==(const PointF&) const = default;
    };
    // Does p lie within one unit of the line through a and b?
    static BOOL IsWithinOneUnit(PointF a, PointF p, PointF b);

private:
    static void flatten(std::vector<POINT>& out, const POINT* points, int count);
    static void flattenSegment(std::vector<POINT>& out, PointF p0, PointF p1, PointF p2, PointF p3, int depth);
    static void addCurvePoint(std::vector<POINT>& out, PointF a, PointF b);
    void uniteWith(const RECT& r);

    CRect m_bounds;
    CODPolygonList m_polygons;
};
