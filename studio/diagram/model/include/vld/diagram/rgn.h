#pragma once
// Outlines of diagram components in drawing coordinates: closed polygons (a two-point
// polygon is a line segment, hit within a tolerance) and regions made of them.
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

    CODPolygonRgn() = default;
    // Copies the points; more than kMaxPoints raises the framework's memory exception.
    CODPolygonRgn(const POINT* points, int count);
    // Copies share the vertices, which never change once made: regions of containers hold
    // their children's outlines, and copying them is then no more than a count.
    CODPolygonRgn(const CODPolygonRgn& other) = default;
    CODPolygonRgn& operator=(const CODPolygonRgn& other) = default;
    // A polygon moved from is empty.
    CODPolygonRgn(CODPolygonRgn&& other) noexcept
        : m_rect(other.m_rect), m_points(std::move(other.m_points)), m_count(std::exchange(other.m_count, 0)) {}
    CODPolygonRgn& operator=(CODPolygonRgn&& other) noexcept {
        m_rect = other.m_rect;
        m_points = std::move(other.m_points);
        m_count = std::exchange(other.m_count, 0);
        return *this;
    }
    virtual ~CODPolygonRgn() = default;

    const CRect& GetBounds() const { return m_rect; }
    int GetCount() const { return m_count; }
    const POINT* GetPoints() const { return m_points.get(); }
    // (0, 0) outside the vertices.
    POINT GetPoint(int index) const;

    // Same vertices in the same order; the rectangles are not compared.
    bool operator==(const CODPolygonRgn& other) const;
    bool operator!=(const CODPolygonRgn& other) const { return !(*this == other); }

    CODPolygonRgn Transformed(const CODTransform* transform) const;
    CODPolygonRgn InverseTransformed(const CODTransform* transform) const;

    BOOL HitTest(int x, int y, int tolerance) const;

private:
    void recalc();
    CODPolygonRgn mapped(const CODTransform* transform, bool inverse) const;

    CRect m_rect;
    // The vertices and their owners' count in one allocation, shared by copies.
    std::shared_ptr<POINT[]> m_points;
    int m_count = 0;
};

class CODRgn {
public:
    CODRgn() = default;
    CODRgn(const CODRgn& other);
    CODRgn& operator=(const CODRgn& other);
    virtual ~CODRgn() = default;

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
    void FlattenBezier(const POINT* points, int count);
    const std::vector<POINT>* GetCurvePoints() const { return m_curvePoints.get(); }
    void DiscardCurvePoints() { m_curvePoints.reset(); }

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
    std::unique_ptr<std::vector<POINT>> m_curvePoints;
    std::vector<CODPolygonRgn> m_polygons;
};
