#pragma once
// Lines of the drawing: the polyline with a decoration at either end, its right-angled routing
// around the boxes of its two ends, the property set that places a label along a line, and the
// two shapes through which a link draws itself (a free polyline and a routed one).
#include <memory>
#include <span>
#include <vector>

#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"

class CODLineComponent;

// ================================ end decorations ================================

// What decorates one end of a line. The line hands it the end segment (tail: the vertex next to
// the end, tip: the end vertex) before it draws it or asks for its region; the points carry no
// meaning between such calls.
class CODEndpoint : public CObject {
    DECLARE_SERIAL(CODEndpoint)
public:
    CODEndpoint() = default;
    CODEndpoint(const CODEndpoint& src) = default;
    CODEndpoint& operator=(const CODEndpoint& src) = default;

    virtual CODEndpoint* Clone() const { return new CODEndpoint(*this); }
    // A plain endpoint draws nothing and has no outline.
    virtual void Draw(CDC*) {}
    virtual void GetRegion(CODRgn& out) const { out.Empty(); }

    void SetPoints(POINT tail, POINT tip) {
        m_ptTail = tail;
        m_ptTip = tip;
    }
    POINT GetTail() const { return m_ptTail; }
    POINT GetTip() const { return m_ptTip; }

    void Serialize(CArchive& ar) override;

protected:
    POINT m_ptTail{0, 0};
    POINT m_ptTip{0, 0};
};

// A filled triangular head: its tip on the end vertex, its base `length` back along the
// segment and `width` across.
class CODArrowEndpoint : public CODEndpoint {
    DECLARE_SERIAL(CODArrowEndpoint)
public:
    CODArrowEndpoint() = default;
    CODArrowEndpoint(const CODArrowEndpoint& src) = default;
    CODArrowEndpoint& operator=(const CODArrowEndpoint& src) = default;

    CODEndpoint* Clone() const override { return new CODArrowEndpoint(*this); }
    // Outlined with the context's pen and filled in its colour.
    void Draw(CDC* dc) override;
    void GetRegion(CODRgn& out) const override;
    // The tip, then the two corners of the base.
    virtual void GetArrowPoints(POINT out[3]) const;

    int GetLength() const { return m_nLength; }
    int GetWidth() const { return m_nWidth; }
    // Negative values are ignored.
    void SetLength(int length) {
        if (length >= 0) m_nLength = length;
    }
    void SetWidth(int width) {
        if (width >= 0) m_nWidth = width;
    }

    void Serialize(CArchive& ar) override;

protected:
    int m_nLength = 10;
    int m_nWidth = 8;
};

// ================================ line orientation ================================

// Where a label sits on a line: at a percentage of the line's length, pinned there by one of
// its handles (0-7 clockwise from the top-left, 8 the centre), standing off the line by a
// distance at right angles to the segment.
class CODLineOrientation : public CODPropertySet<CODLineOrientation, CPropertyAccessor<CODLineOrientation>> {
    DECLARE_SERIAL(CODLineOrientation)
public:
    using CODPropertySet::GetValue;
    using CODPropertySet::SetValue;
    CODLineOrientation() : CODLineOrientation(OD_PROP_LINE_ORIENTATION) {}
    explicit CODLineOrientation(int id);
    CODLineOrientation(const CODLineOrientation& o) = default;
    CODLineOrientation& operator=(const CODLineOrientation& o) = default;

    BOOL HasId(int id) const override { return id >= m_nId && id <= m_nId + 3; }
    CODProperty* Clone() const override { return new CODLineOrientation(*this); }
    std::size_t HashCode() const override;
    // All three values, whatever the mask.
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    BOOL GetValue(int k, float& out) override;
    BOOL GetValue(int k, DWORD& out) override;
    BOOL GetValue(int k, long& out) override;
    BOOL GetValue(int k, int& out) override;
    BOOL GetValue(int k, CString& out) override;
    BOOL SetValue(int k, float v) override;
    BOOL SetValue(int k, DWORD v) override;
    BOOL SetValue(int k, long v) override;
    BOOL SetValue(int k, int v) override;
    BOOL SetValue(int k, LPCTSTR v) override;
    ODSubKind subKindOf(int k) const;

    int GetPercentAlong() const { return m_nPercentAlong; }
    void SetPercentAlong(int percent) { m_nPercentAlong = percent; }
    int GetAnchor() const { return static_cast<int>(m_nAnchor); }
    // 0 to 8; anything else keeps the anchor.
    void SetAnchor(int anchor);
    int GetDistance() const { return m_nDistance; }
    void SetDistance(int distance) { m_nDistance = distance; }

    void Serialize(CArchive& ar) override;
    static void RegisterProperties();

private:
    int getInt(int k) const { return k == 1 ? m_nPercentAlong : m_nDistance; }
    void setInt(int k, int v) { (k == 1 ? m_nPercentAlong : m_nDistance) = v; }
    DWORD getDWord(int) const { return 0; }
    void setDWord(int, DWORD) {}
    CString getText(int) const { return CString(); }
    void setText(int, LPCTSTR) {}

    int m_nPercentAlong = 50;
    DWORD m_nAnchor = 8;
    int m_nDistance = 0;
};

// ================================ the line ================================

// A polyline with an optional decoration at its first and its last vertex. With Orthogonal on
// it keeps its segments axis-parallel while vertices are dragged and can route itself at right
// angles between its two ends.
class CODLineComponent : public CODPointComponent {
    DECLARE_SERIAL(CODLineComponent)
public:
    CODLineComponent();
    CODLineComponent(const CODLineComponent& src);
    CODLineComponent& operator=(const CODLineComponent&) = delete;
    ~CODLineComponent() override;

    CODComponent* Clone() const override { return new CODLineComponent(*this); }
    // The point component's copy, then clones of the other's decorations.
    void CopyFrom(const CODLineComponent& src);

    // Stores the points as local vertices (routed when Orthogonal is on), gives the line a
    // default line set and its type and name.
    BOOL Create(const POINT* points, int count);
    BOOL Create(const std::vector<POINT>& points) { return Create(points.data(), static_cast<int>(points.size())); }

    // The line owns the decoration from here on; the previous one is deleted.
    void SetStartEndpoint(CODEndpoint* endpoint) { m_pStartEndpoint.reset(endpoint); }
    void SetEndEndpoint(CODEndpoint* endpoint) { m_pEndEndpoint.reset(endpoint); }
    CODEndpoint* GetStartEndpoint() const { return m_pStartEndpoint.get(); }
    CODEndpoint* GetEndEndpoint() const { return m_pEndEndpoint.get(); }

    BOOL GetOrthogonal() const;
    void SetOrthogonal(BOOL on);
    // Every pair of consecutive vertices (drawing coordinates) shares its x or its y.
    virtual BOOL IsOrthogonal() const;
    // Sum of the segment lengths, each rounded to an integer.
    int GetLength() const;
    // The point (drawing coordinates) at the percentage of the length, and the vertices i and j
    // of the segment that holds it. Outside 0-100 %: the first vertex, i and j not written.
    // With fewer than two vertices: (0, 0), i and j not written.
    POINT GetPointAlongLine(int percent, int& i, int& j) const;

    // ---- right-angled routing ----
    // The ways the route leaves its first and its last vertex; the caller zeroes both.
    virtual void GetEndDirections(POINT& start, POINT& end) const;
    // A point of the 5 x 5 grid about the box of the two end vertices, widened by the pads.
    virtual POINT GetGridPoint(int row, int col) const;
    // The right-angled route between the end vertices leaving them in the given directions.
    virtual void ComputeOrthogonalRoute(std::vector<POINT>& out, POINT startDir, POINT endDir) const;
    // Replaces the vertices by the route.
    void ApplyOrthogonalRoute(POINT startDir, POINT endDir);
    void RouteOrthogonal();

    virtual void DrawStartEndpoint(CDC* dc);
    virtual void DrawEndEndpoint(CDC* dc);

    // ---- component ----
    BOOL CanAddVertex() const override { return TRUE; }
    BOOL CanRemoveVertex() const override { return GetVertexCount() > 2; }
    void OnDraw(CDC* dc) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void BuildOwnRegion(CODRgn& region) override;
    // With Orthogonal on, the neighbours follow so that the segments stay axis-parallel.
    int MoveVertexBy(int index, int dx, int dy) override;
    void Serialize(CArchive& ar) override;

    static void RegisterProperties();

protected:
    int padOf(int id) const;
    // Appends the decorations' regions for the end segments of the points.
    void appendEndpointRegions(CODRgn& region, std::span<const POINT> points) const;

    std::unique_ptr<CODEndpoint> m_pStartEndpoint;
    std::unique_ptr<CODEndpoint> m_pEndEndpoint;
};

// ================================ link shapes ================================

inline constexpr GUID IID_IODLinkShape = vld::com::MakeGuid("{7879ED00-77FA-11D2-B3A7-006008AFE059}");

class CODPortComponent;

// What a link needs of its line: the line itself and its two ends, and how it is fitted to the
// ports at those ends.
class IODLinkShape : public IQueryGuid {
public:
    virtual CODLineComponent* GetComponent() = 0;
    // Vertex 0 and the last vertex in drawing coordinates; (0, 0) with fewer than two vertices.
    virtual POINT GetStartPoint() const = 0;
    virtual POINT GetEndPoint() const = 0;
    // Re-fits the shape to the two ports (either may be none); TRUE when a vertex changed.
    virtual BOOL FitToPorts(CODPortComponent* start, CODPortComponent* end) = 0;
    // Called after vertex k was dragged: re-clips the neighbouring end vertex; TRUE when it
    // changed.
    virtual BOOL AdjustEndSegment(int k, CODPortComponent* start, CODPortComponent* end) = 0;

protected:
    ~IODLinkShape() = default;
};

// One end of a link as a shape sees it: where the port is, whether the end stops at the
// outline of the port's symbol (a non-zero port tag), and that symbol.
struct ODLinkEnd {
    POINT location{0, 0};
    BOOL clip = FALSE;
    const CODComponent* symbol = nullptr;

    // What the port says: its location, its tag and its owner.
    static ODLinkEnd Of(const CODPortComponent& port);
};

// The free polyline: its ends pulled onto the ports, and clipped back to the symbol's outline
// where the port asks for it.
class CODLineLinkShape : public CODLineComponent, public IODLinkShape {
    DECLARE_SERIAL(CODLineLinkShape)
public:
    CODLineLinkShape() = default;
    // A copy of a plain line: vertices, decorations and component state.
    explicit CODLineLinkShape(const CODLineComponent& line) : CODLineComponent(line) {}
    CODLineLinkShape(const CODLineLinkShape& src) : CODLineComponent(src), IODLinkShape() {}

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    CODComponent* Clone() const override { return new CODLineLinkShape(*this); }
    CODLineComponent* GetComponent() override { return this; }
    POINT GetStartPoint() const override;
    POINT GetEndPoint() const override;
    BOOL FitToPorts(CODPortComponent* start, CODPortComponent* end) override;
    BOOL AdjustEndSegment(int k, CODPortComponent* start, CODPortComponent* end) override;

    // Re-fits the shape to its ends (either may be absent); TRUE when a vertex changed.
    virtual BOOL FitToEnds(const ODLinkEnd* start, const ODLinkEnd* end);
    // After vertex k was dragged: re-clips the neighbouring end vertex; TRUE when it changed.
    virtual BOOL AdjustEndSegmentTo(int k, const ODLinkEnd* start, const ODLinkEnd* end);
};

// The right-angled shape: routed afresh each time it is fitted.
class CODOrthogonalLinkShape : public CODLineComponent, public IODLinkShape {
    DECLARE_SERIAL(CODOrthogonalLinkShape)
public:
    CODOrthogonalLinkShape();
    CODOrthogonalLinkShape(const CODOrthogonalLinkShape& src) : CODLineComponent(src), IODLinkShape() {}

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    CODComponent* Clone() const override { return new CODOrthogonalLinkShape(*this); }
    CODLineComponent* GetComponent() override { return this; }
    POINT GetStartPoint() const override;
    POINT GetEndPoint() const override;
    BOOL FitToPorts(CODPortComponent* start, CODPortComponent* end) override;
    BOOL AdjustEndSegment(int, CODPortComponent*, CODPortComponent*) override { return FALSE; }

    // Routes between the ends, leaving each symbol on the side that faces the other; TRUE once
    // the shape has two vertices.
    virtual BOOL FitToEnds(const ODLinkEnd* start, const ODLinkEnd* end);
    // The route is recomputed at every fit: nothing to adjust.
    virtual BOOL AdjustEndSegmentTo(int, const ODLinkEnd*, const ODLinkEnd*) { return FALSE; }
};
