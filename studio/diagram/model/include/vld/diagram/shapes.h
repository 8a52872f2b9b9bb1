#pragma once
// The closed shapes and curves of the drawing tools: polygons, ellipses inscribed in a box
// and drawn as four cubic arcs, and open and closed curves of cubic Bezier segments.
#include <array>

#include "vld/diagram/pointcomp.h"

class CODPolygonComponent : public CODPointComponent {
    DECLARE_SERIAL(CODPolygonComponent)
public:
    CODPolygonComponent() = default;
    CODPolygonComponent(const CODPolygonComponent& src) : CODPointComponent(src) {}
    CODComponent* Clone() const override { return new CODPolygonComponent(*this); }

    BOOL Create(const POINT* points, int count);
    BOOL Create(const std::vector<POINT>& points) { return Create(points.data(), static_cast<int>(points.size())); }
    BOOL CanAddVertex() const override { return TRUE; }
    BOOL CanRemoveVertex() const override { return GetVertexCount() > 3; }
    void OnDraw(CDC* dc) override;
    void Serialize(CArchive& ar) override;
};

// Vertices 0-3 are the box corners; the ellipse always has 13 vertices, and its 13 drawing
// points are the control points of its curve.
class CODEllipseComponent : public CODPointComponent {
    DECLARE_SERIAL(CODEllipseComponent)
public:
    static constexpr int kVertexCount = 13;
    struct PointF {
        float x;
        float y;
    };

    CODEllipseComponent() = default;
    CODEllipseComponent(const CODEllipseComponent& src) : CODPointComponent(src) {}
    CODComponent* Clone() const override { return new CODEllipseComponent(*this); }

    BOOL Create(LONG left, LONG top, LONG right, LONG bottom);
    static std::array<PointF, kVertexCount> ComputeBezierPoints(const RECT& box);
    void PrepareBezierDrawPoints();
    CRect GetBox() const;

    using CODPointComponent::GetVertices;
    // With model: the midpoints of the box's edges (top, right, bottom, left).
    void GetVertices(std::vector<POINT>& out, BOOL model) const;
    // The vertex handles the editor offers: the same four edge midpoints, not the box corners.
    void GetTransformedVertices(std::vector<POINT>& out) const override;
    void OnDraw(CDC* dc) override;
    void PrepareDC(CDC* dc) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void BuildOwnRegion(CODRgn& region) override;
    // Handles 0-3 move the top, right, bottom and left edges.
    int MoveVertexBy(int index, int dx, int dy) override;
    void Serialize(CArchive& ar) override;

private:
    void setBox(LONG left, LONG top, LONG right, LONG bottom);
};

class CODCurveComponent : public CODPointComponent {
    DECLARE_SERIAL(CODCurveComponent)
public:
    CODCurveComponent() = default;
    CODCurveComponent(const CODCurveComponent& src) : CODPointComponent(src) {}
    CODComponent* Clone() const override { return new CODCurveComponent(*this); }

    // Keeps the first 3k + 1 points; FALSE for no points, nothing changed.
    virtual BOOL CreateFromPoints(const POINT* points, int count);
    BOOL Create(const std::vector<POINT>& points) {
        return CreateFromPoints(points.data(), static_cast<int>(points.size()));
    }
    int GetSegmentCount() const { return GetSegmentCount(GetVertexCount()); }
    static int GetSegmentCount(int vertexCount) { return vertexCount > 0 ? (vertexCount - 1) / 3 : 0; }

    BOOL CanAddVertex() const override { return FALSE; }
    BOOL CanRemoveVertex() const override { return FALSE; }
    void OnDraw(CDC* dc) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void BuildOwnRegion(CODRgn& region) override;
    void Serialize(CArchive& ar) override;

protected:
    std::vector<POINT> parentPointsClosedByFirst() const;
    void drawCurve(CDC* dc);
};

class CODClosedCurveComponent : public CODCurveComponent {
    DECLARE_SERIAL(CODClosedCurveComponent)
public:
    CODClosedCurveComponent() = default;
    CODClosedCurveComponent(const CODClosedCurveComponent& src) : CODCurveComponent(src) {}
    CODComponent* Clone() const override { return new CODClosedCurveComponent(*this); }

    BOOL CreateFromPoints(const POINT* points, int count) override;
    void OnDraw(CDC* dc) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void BuildOwnRegion(CODRgn& region) override;
    void Serialize(CArchive& ar) override;
};
