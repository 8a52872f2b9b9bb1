#pragma once
// Components whose geometry is a list of vertices in their own local coordinates, and the
// four-vertex rectangle (top-left, top-right, bottom-right, bottom-left) whose rotation and
// scaling live in its transform.
#include <cstdint>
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

// The vertices of a point component: boxes, texts and ports have one to four, which sit in
// place; more go to an array of their own.
class CODPointArray {
public:
    static constexpr std::size_t kInPlace = 4;

    CODPointArray() noexcept {}
    CODPointArray(const CODPointArray& other) { assign(other.begin(), other.end()); }
    CODPointArray& operator=(const CODPointArray& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ~CODPointArray();

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    POINT* data() { return m_capacity > kInPlace ? m_many : m_few; }
    const POINT* data() const { return m_capacity > kInPlace ? m_many : m_few; }
    POINT* begin() { return data(); }
    POINT* end() { return data() + m_size; }
    const POINT* begin() const { return data(); }
    const POINT* end() const { return data() + m_size; }
    POINT& operator[](std::size_t i) { return data()[i]; }
    const POINT& operator[](std::size_t i) const { return data()[i]; }
    const POINT& front() const { return data()[0]; }
    const POINT& back() const { return data()[m_size - 1]; }

    void clear() { m_size = 0; }
    void reserve(std::size_t count);
    // New entries take fill.
    void resize(std::size_t count, POINT fill = POINT{0, 0});
    void assign(std::size_t count, POINT fill);
    // [first, last) must not lie in this array.
    void assign(const POINT* first, const POINT* last);
    void insert(const POINT* at, POINT p);
    void erase(const POINT* at);

private:
    union {
        POINT* m_many;
        POINT m_few[kInPlace];
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = kInPlace;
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
    const CODPointArray& LocalVertices() const { return m_vertices; }
    const CODPointArray& DrawingPoints() const { return m_drawPoints; }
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

    CODPointArray m_vertices;
    CODPointArray m_drawPoints;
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
