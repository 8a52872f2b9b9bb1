#pragma once
// Components whose geometry is a list of vertices in their own local coordinates, and the
// four-vertex rectangle (top-left, top-right, bottom-right, bottom-left) whose rotation and
// scaling live in its transform.
#include <vector>

#include "vld/diagram/component.h"

inline constexpr GUID IID_IODVertices = vld::com::MakeGuid("{54400811-77FA-11D2-B3A7-006008AFE059}");
inline constexpr GUID IID_IODVertices2 = vld::com::MakeGuid("{54400812-77FA-11D2-B3A7-006008AFE059}");

// Result codes of MoveVertexBy.
enum : int { OD_VERTEX_MOVED = 0, OD_VERTEX_ZERO_WIDTH = 1, OD_VERTEX_ZERO_HEIGHT = 2, OD_VERTEX_REFUSED = 3 };

// The vertex list of a component. Points given and answered as "model" are in the drawing's
// coordinates (through the component's total transform); the rest are local.
class IODVertices : public IQueryGuid, public IRefCount {
public:
    virtual int GetVertexCount() const = 0;
    virtual int GetVertexArray(std::vector<POINT>& out) const = 0;
    virtual int CopyVertices(POINT* buffer) const = 0;
    virtual int SetVertexArray(const std::vector<POINT>& points) = 0;
    virtual int SetVertices(const POINT* points, int count) = 0;
    virtual POINT GetVertexAt(int index) const = 0;
    virtual POINT SetVertexAt(int index, POINT modelPoint) = 0;
    virtual void AddVertex(POINT modelPoint) = 0;
    virtual void InsertVertex(int index, POINT modelPoint) = 0;
    virtual POINT RemoveVertex(int index) = 0;
    virtual int MoveVertex(int index, int dx, int dy) = 0;
    virtual int MoveVertexBy(int index, int dx, int dy) = 0;

protected:
    ~IODVertices() = default;
};

class CODPointComponent : public CODComponent, public IODVertices {
    DECLARE_SERIAL(CODPointComponent)
public:
    CODPointComponent() = default;
    CODPointComponent(const CODPointComponent& src);
    CODPointComponent& operator=(const CODPointComponent& src);

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return CODComponent::AddRef(); }
    ULONG Release() override { return CODComponent::Release(); }
    CODComponent* Clone() const override { return new CODPointComponent(*this); }
    void CopyFrom(const CODPointComponent& src);

    // ---- vertices ----
    int GetVertexCount() const override { return static_cast<int>(m_vertices.size()); }
    int GetVertexArray(std::vector<POINT>& out) const override;
    int CopyVertices(POINT* buffer) const override;
    int SetVertexArray(const std::vector<POINT>& points) override;
    int SetVertices(const POINT* points, int count) override;
    POINT GetVertexAt(int index) const override;
    POINT SetVertexAt(int index, POINT modelPoint) override;
    void AddVertex(POINT modelPoint) override { InsertVertex(GetVertexCount(), modelPoint); }
    void InsertVertex(int index, POINT modelPoint) override;
    POINT RemoveVertex(int index) override;
    int MoveVertex(int index, int dx, int dy) override;
    int MoveVertexBy(int index, int dx, int dy) override;

    // Resized storage is zero-filled.
    void SetVertexCount(int count);
    const std::vector<POINT>& LocalVertices() const { return m_vertices; }
    const std::vector<POINT>& DrawingPoints() const { return m_drawPoints; }
    BOOL FinishCreate(UINT stringId);
    // Tenths of a degree, of the edge from vertex 0 to vertex 1 in model coordinates.
    int GetAngle() const;
    CRect GetUnrotatedBounds() const;
    void SetUnrotatedBounds(LONG left, LONG top, LONG right, LONG bottom);
    virtual void OffsetVertices(int dx, int dy);

    // ---- component ----
    CODComponentPosition* CreatePosition() const override;
    BOOL SetPosition(const CODComponentPosition* position) override;
    using CODComponent::GetVertices;
    void GetVertices(std::vector<POINT>& out, BOOL model) const;
    void GetTransformedVertices(std::vector<POINT>& out) const override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void BuildOwnRegion(CODRgn& region) override;
    void GetLocalExtent(RECT& out) const override;
    void PrepareDC(CDC* dc) override;
    CPoint SetOrigin(int x, int y) override;
    CPoint OffsetOrigin(int dx, int dy) override;
    void MoveBy(int dx, int dy) override;
    void Serialize(CArchive& ar) override;

protected:
    // The vertices mapped through the top of the thread's transform stack.
    void fillDrawingPoints();
    CODTransform totalTransform() const;
    // The box-corner rule of four-vertex boxes.
    int moveBoxCorner(int index, int dx, int dy);

    std::vector<POINT> m_vertices;
    std::vector<POINT> m_drawPoints;
};

class CODRectComponent : public CODPointComponent {
    DECLARE_SERIAL(CODRectComponent)
public:
    CODRectComponent();
    CODRectComponent(const CODRectComponent& src) : CODPointComponent(src) {}
    CODComponent* Clone() const override { return new CODRectComponent(*this); }

    BOOL Create(LONG left, LONG top, LONG right, LONG bottom);
    void OnDraw(CDC* dc) override;
    // The box-corner rule: the corner drags its two edges; zero width or height is refused.
    int MoveVertexBy(int index, int dx, int dy) override;
    void Serialize(CArchive& ar) override;

    static void RegisterProperties();
};
