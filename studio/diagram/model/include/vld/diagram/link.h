#pragma once
// The link: the wire of a drawing. A symbol whose two ports are its small circular ends
// (index 0 the start, the tail; index 1 the end, the head) and whose child 0 is its line shape.
// Its connected ends follow the ports they are connected to, it forwards its vertex list to the
// shape, it is the graph's edge between the symbols at its ends, and it places its labels
// along the line.
#include <vector>

#include "vld/diagram/line.h"
#include "vld/diagram/symbol.h"

class CODLinkComponent : public CODSymbolComponent, public IODVertices, public IODEdge {
    DECLARE_SERIAL(CODLinkComponent)
public:
    CODLinkComponent();
    CODLinkComponent(const CODLinkComponent& src);
    ~CODLinkComponent() override;

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return CODComponent::AddRef(); }
    ULONG Release() override { return CODComponent::Release(); }
    CODComponent* Clone() const override { return new CODLinkComponent(*this); }
    static void RegisterProperties();

    // ---- creation ----
    // A straight shape through the points (or the points given to the current shape), the ends
    // connected to the ports given, end ports that cannot be selected; type and name "Link".
    BOOL CreateFromPoints(const std::vector<POINT>& points, CODPortComponent* start, CODPortComponent* end);
    // The same from a plain list; the end ports keep their edit properties.
    BOOL Create(const POINT* points, int count, CODPortComponent* start, CODPortComponent* end);
    // A two-point line between the ports' locations ((0, 0) for a port not given).
    BOOL CreateBetweenPorts(CODPortComponent* start, CODPortComponent* end);
    // A right-angled shape replacing any shape, then CreateBetweenPorts.
    BOOL CreateOrthogonal(CODPortComponent* start, CODPortComponent* end);

    // ---- the shape ----
    IODLinkShape* GetLinkShape() const { return m_pShape; }
    // Replaces the old shape (child 0) by the new one; 0 and nothing changed for none.
    virtual BOOL SetLinkShape(IODLinkShape* shape);
    // The first child that is a line.
    CODLineComponent* GetLineComponent() const;
    CODEndpoint* GetStartEndpoint() const;
    CODEndpoint* GetEndEndpoint() const;
    void SetStartEndpoint(CODEndpoint* endpoint);
    void SetEndEndpoint(CODEndpoint* endpoint);
    virtual void UpdateEndPorts();
    virtual void UpdateLinkShape();

    // ---- the ends ----
    // The end ports; a link that lacks one raises the framework's invalid-argument exception.
    CODPortComponent* GetStartEndPort() const;
    CODPortComponent* GetEndEndPort() const;
    // The ports at the far side of the first connection at each end, and their owners.
    CODPortComponent* GetStartPort() const;
    CODPortComponent* GetEndPort() const;
    CODSymbolComponent* GetStartSymbol() const;
    CODSymbolComponent* GetEndSymbol() const;
    virtual CODConnection* ConnectStart(CODPortComponent* port);
    virtual CODConnection* ConnectEnd(CODPortComponent* port);
    virtual void DisconnectStart();
    virtual void DisconnectEnd();

    // ---- the graph edge ----
    int GetId() const override { return CODComponent::GetId(); }
    int GetNodes(IODNode** tail, IODNode** head) override;
    IODNode* GetTailNode() override;
    IODNode* GetHeadNode() override;

    // ---- the vertex list, forwarded to the shape ----
    int GetVertexCount() const override;
    int GetVertexArray(std::vector<POINT>& out) const override;
    int CopyVertices(POINT* buffer) const override;
    int SetVertexArray(const std::vector<POINT>& points) override;
    int SetVertices(const POINT* points, int count) override;
    POINT GetVertexAt(int index) const override;
    POINT SetVertexAt(int index, POINT modelPoint) override;
    void AddVertex(POINT modelPoint) override;
    void InsertVertex(int index, POINT modelPoint) override;
    POINT RemoveVertex(int index) override;
    int MoveVertex(int index, int dx, int dy) override;
    int MoveVertexBy(int index, int dx, int dy) override;

    // ---- symbol and component ----
    void ChangeProperties(const std::vector<const CODProperty*>& properties) override;
    CODComponentPosition* CreatePosition() const override;
    BOOL SetPosition(const CODComponentPosition* position) override;
    void GetVertices(std::vector<POINT>& out) const override;
    BOOL CanAddVertex() const override;
    BOOL CanRemoveVertex() const override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    const CODRgn& ComputeRegion() override;
    BOOL UpdateRegionAndNotify() override;
    BOOL MovePort(CODPortComponent* port, int dx, int dy) override;
    BOOL MoveToConnection(CODConnection* connection) override;
    BOOL CanConnect(CODPortComponent* a, CODPortComponent* b) override;
    CODLabelComponent* AddLabelAt(const CString& text, int controlPoint, CDC* dc = nullptr) override;
    CPoint GetLabelPosition(CODLabelComponent* label) const override;
    void OnConnected(CODConnection* connection) override;
    void OnDisconnected(CODConnection* connection) override;
    // The far symbol leaves its parent: with property 90 on, the link goes with it.
    BOOL OnOwnerLeaving(CODConnection* connection) override;
    void Serialize(CArchive& ar) override;

protected:
    IODVertices* shapeVertices() const;
    CODPortComponent* endPort(int index) const;
    CODConnection* connectionAt(const CODPortComponent* endPort) const;
    CODPortComponent* farPortAt(int index) const;
    bool isOwn(const CODConnection* connection) const { return m_connections.Find(const_cast<CODConnection*>(connection)) >= 0; }
    void rebuildRegionQuietly();
    void setShapeFromChild0();

    // Counted through the shape's component.
    IODLinkShape* m_pShape = nullptr;
};
