#pragma once
// What makes a drawing wirable: ports (connection points of a symbol), the symbol that owns
// them together with its labels and its connections, the connection that joins two ports and
// carries events between their owners, and the scratch map with which one operation flushes
// those events once.
//
// Ports and labels are not children of their symbol: a port has no parent, only an owner, and
// a label is a child of the symbol's parent placed right after it. Lists hold one counted
// reference per entry.
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vld/diagram/event.h"
#include "vld/diagram/graph.h"
#include "vld/diagram/pointcomp.h"

class CODSymbolComponent;
class CODPortComponent;
class CODCirclePort;
class CODConnection;
class CODLabelComponent;

using CODPortSet = CCArray_T<CODPortComponent*>;
using CODConnectionSet = CCArray_T<CODConnection*>;
using CODLabelSet = CCArray_T<CODLabelComponent*>;

inline constexpr GUID IID_IEventQueue = vld::com::MakeGuid("{D89E6C95-069E-4312-9933-60259A571F41}");
inline constexpr GUID IID_IODConnectionEvent = vld::com::MakeGuid("{3D80F541-D51B-11D2-8CAB-0010A4F36466}");
inline constexpr GUID IID_IODConnectionEventListener =
    vld::com::MakeGuid("{969527E1-D426-11D2-8CAA-0010A4F36466}");

// Kinds of connection events.
enum : int {
    OD_CONNECTION_PORT_MOVED = 0,     // the port moved
    OD_CONNECTION_OWNER_LEAVING = 1,  // the port's symbol is leaving its parent
};

// Events waiting to be dispatched, lowest priority value first.
class IEventQueue : public IRefCount {
public:
    // Always E_NOINTERFACE: the queue is found through QueryGuid.
    virtual HRESULT QueryInterface(REFGUID guid, void** ppv) = 0;
    virtual BOOL PostEvent(IEvent* event, UINT priority) = 0;
    virtual BOOL DispatchNextEvent(IEventRouter* router) = 0;
    virtual void ClearEvents() = 0;

protected:
    ~IEventQueue() = default;
};

class IODConnectionEvent : public IEvent {
public:
    virtual CODPortComponent* GetPort() const = 0;
    virtual int GetKind() const = 0;
};

// What the owner of a port at the far end of a connection hears.
class IODConnectionEventListener : public IEventListener {
public:
    virtual BOOL OnConnectionEvent(IEvent* event) = 0;
    virtual BOOL OnPortMoved(CODConnection* connection) = 0;
    virtual BOOL OnOwnerLeaving(CODConnection* connection) = 0;

protected:
    ~IODConnectionEventListener() = default;
};

// ================================== ports ==================================

class CODPortComponent : public CODPointComponent {
    DECLARE_SERIAL(CODPortComponent)
public:
    CODPortComponent();
    explicit CODPortComponent(CODSymbolComponent* owner);
    CODPortComponent(const CODPortComponent& src);
    ~CODPortComponent() override;
    CODComponent* Clone() const override { return new CODPortComponent(*this); }
    void CopyFrom(const CODPortComponent& src);

    // Only the owning symbol sets it. Not a reference.
    void SetOwner(CODSymbolComponent* owner) { m_pOwner = owner; }
    CODSymbolComponent* GetOwner() const { return m_pOwner; }
    // Non-zero: a link end on this port stops at the outline of the port's symbol.
    int GetPortTag() const { return m_nPortTag; }
    void SetPortTag(int tag) { m_nPortTag = tag; }

    // The owner's CanConnect; FALSE without an owner.
    BOOL CanConnectTo(CODPortComponent* other);
    using CODComponent::ContainsPoint;
    // In the bounds grown by the tolerance: left and top inclusive, right and bottom exclusive.
    BOOL ContainsPoint(POINT p, int tolerance) const;
    // The anchor in drawing coordinates, through the owner's total transform and the port's own.
    CPoint GetLocation() const;
    // Moves the anchor so that GetLocation answers the point; under a transform without an
    // inverse the anchor stays as it is.
    void SetLocation(POINT p);
    BOOL Create(POINT p);

    // A port offers no handle points.
    void GetVertices(std::vector<POINT>& out) const override { out.clear(); }
    void GetVertices(std::vector<POINT>& out, BOOL) const { out.clear(); }
    void OnDraw(CDC*) override {}
    void BuildOwnRegion(CODRgn& region) override;
    // In drawing coordinates, through the owner's total transform.
    CODRgn& UpdateRegion(CODRgn& out, BOOL tellParent) override;
    void Serialize(CArchive& ar) override;

protected:
    // The owner's total transform followed by the port's own.
    CODTransform locationTransform() const;
    // Directly under a region computation in progress, else through UpdateRegion.
    void rebuildRegion();

    CODSymbolComponent* m_pOwner = nullptr;
    int m_nPortTag = 0;
};

// The visible port: a hollow circle with a cross whose radius no transform scales.
class CODCirclePort : public CODPortComponent {
    DECLARE_SERIAL(CODCirclePort)
public:
    static constexpr int kDefaultRadius = 3;
    CODCirclePort() = default;
    explicit CODCirclePort(CODSymbolComponent* owner) : CODPortComponent(owner) {}
    CODCirclePort(const CODCirclePort& src);
    CODComponent* Clone() const override { return new CODCirclePort(*this); }
    void CopyFrom(const CODCirclePort& src);

    BOOL Create(int x, int y, int radius);
    int GetRadius() const { return m_nRadius; }
    void SetRadius(int radius);
    // The fill stays hollow whatever is changed.
    void ChangeProperties(const std::vector<const CODProperty*>& properties) override;
    void OnDraw(CDC* dc) override;
    void BuildOwnRegion(CODRgn& region) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void Serialize(CArchive& ar) override;

private:
    void makeHollow();

    int m_nRadius = kDefaultRadius;
};

// ================================ connections ================================

class CODConnection : public CObject, public IEventRouter, public IQueryGuid, public IEventQueue {
    DECLARE_SERIAL(CODConnection)
public:
    explicit CODConnection(CODPortComponent* first = nullptr, CODPortComponent* second = nullptr);
    CODConnection(const CODConnection&) = delete;
    CODConnection& operator=(const CODConnection&) = delete;
    ~CODConnection() override;

    // One count for every face.
    ULONG AddRef() override { return static_cast<ULONG>(++m_nRefCount); }
    ULONG Release() override;
    LONG GetRefCount() const { return m_nRefCount; }
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    HRESULT QueryInterface(REFGUID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }

    // ---- router and queue ----
    BOOL RouteEvent(IEvent* event) override;
    BOOL PostEvent(IEvent* event, UINT priority) override;
    BOOL DispatchNextEvent(IEventRouter* router) override;
    void ClearEvents() override;
    int GetQueuedEventCount() const { return static_cast<int>(m_queue.size()); }
    // The longest queue of every connection of the process; below 1 counts as 1.
    static void SetMaxQueuedEvents(int count);
    static int GetMaxQueuedEvents();

    // ---- the ends ----
    virtual BOOL OtherOwnerFollows(CODPortComponent* port) const;
    virtual BOOL SecondOwnerFollows() const;
    virtual BOOL FirstOwnerFollows() const;
    CODPortComponent* GetFirstPort() const { return m_pFirstPort; }
    CODPortComponent* GetSecondPort() const { return m_pSecondPort; }
    void SetFirstPort(CODPortComponent* port);
    void SetSecondPort(CODPortComponent* port);
    BOOL HasPort(const CODPortComponent* port) const {
        return port && (m_pFirstPort == port || m_pSecondPort == port);
    }
    // Clears the queue and lets go of both ports.
    void Empty();
    BOOL PortsCoincide() const;

    // First port, second port (objects), a reserved DWORD. Both ports must be present.
    void Serialize(CArchive& ar) override;

private:
    void loadPorts(CArchive& ar);

    struct CEventQueueEntry {
        IEvent* event;
        UINT priority;
    };

    LONG m_nRefCount = 0;
    CODPortComponent* m_pFirstPort = nullptr;
    CODPortComponent* m_pSecondPort = nullptr;
    // A list: most connections never queue an event, and an empty list allocates nothing.
    std::list<CEventQueueEntry> m_queue;
};

class CODConnectionEvent : public IODConnectionEvent {
public:
    CODConnectionEvent(CODPortComponent* port, int kind);
    CODConnectionEvent(const CODConnectionEvent&) = delete;
    CODConnectionEvent& operator=(const CODConnectionEvent&) = delete;
    ~CODConnectionEvent() override;

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_nRefCount); }
    ULONG Release() override;
    BOOL Dispatch(IEventListener*) override { return FALSE; }
    CODPortComponent* GetPort() const override { return m_pPort; }
    int GetKind() const override { return m_nKind; }

private:
    LONG m_nRefCount = 1;
    CODPortComponent* m_pPort;
    int m_nKind;
};

// For one operation: each connection met, with its end on the side of the components being
// handled, or none for an internal connection (met from both ends, or already flushed). Each
// entry holds a reference to its connection. Entries keep the order in which they were
// recorded: a pointer-keyed order would differ from run to run.
class CODConnectionMap {
public:
    CODConnectionMap() = default;
    CODConnectionMap(const CODConnectionMap&) = delete;
    CODConnectionMap& operator=(const CODConnectionMap&) = delete;
    ~CODConnectionMap();

    // FALSE when the connection is not recorded; else whether its port is none or the given.
    BOOL IsInternal(CODConnection* connection, CODPortComponent* port = nullptr) const;
    void Record(CODConnection* connection, CODPortComponent* port);
    // FALSE when not recorded.
    BOOL Lookup(CODConnection* connection, CODPortComponent*& port) const;
    void AddConnectionsOf(CODSymbolComponent* symbol);
    void AddConnectionsOfAll(const CODComponentSet& components);
    // The owners at the recorded ends (both ends of internal connections), each once.
    void CollectEndOwners(CODComponentSet& out) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }

private:
    std::vector<std::pair<CODConnection*, CODPortComponent*>> m_entries;
    std::unordered_map<CODConnection*, std::size_t> m_index;
};

// ================================== symbols ==================================

// A symbol's labels, in a set made when the first one comes: most symbols and links have none.
class CODLabelList {
public:
    CODLabelList() = default;
    CODLabelList(const CODLabelList&) = delete;
    CODLabelList& operator=(const CODLabelList&) = delete;

    const CODLabelSet& Get() const { return m_set ? *m_set : none(); }
    INT_PTR GetSize() const { return m_set ? m_set->GetSize() : 0; }
    bool IsEmpty() const { return GetSize() == 0; }
    // An index outside the list raises the framework's invalid-argument exception.
    CODLabelComponent* operator[](INT_PTR i) const { return Get()[i]; }
    INT_PTR Find(CODLabelComponent* label) const { return m_set ? m_set->Find(label) : -1; }
    void Add(CODLabelComponent* label) { own().Add(label); }
    void InsertAt(INT_PTR i, CODLabelComponent* label) { own().InsertAt(i, label); }
    // The set goes with its last label.
    void RemoveAt(INT_PTR i) {
        own().RemoveAt(i);
        if (m_set->IsEmpty()) m_set.reset();
    }

private:
    static const CODLabelSet& none() {
        static const CODLabelSet empty;
        return empty;
    }
    CODLabelSet& own() {
        if (!m_set) m_set = std::make_unique<CODLabelSet>();
        return *m_set;
    }
    std::unique_ptr<CODLabelSet> m_set;
};

class CODSymbolComponent : public CODComponent, public IODConnectionEventListener, public IODNode {
    DECLARE_SERIAL(CODSymbolComponent)
public:
    CODSymbolComponent();
    CODSymbolComponent(const CODSymbolComponent& src);
    ~CODSymbolComponent() override;

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return CODComponent::AddRef(); }
    ULONG Release() override { return CODComponent::Release(); }
    CODComponent* Clone() const override { return new CODSymbolComponent(*this); }
    void CopyFrom(const CODSymbolComponent& src);
    BOOL Create(const CODComponentSet* components) { return CreateFromComponents(components); }
    // The centre port back at (0, 0) with radius 3, the region rebuilt, type and name "Symbol".
    BOOL ResetCenterPort();

    // ---- ports ----
    virtual CODCirclePort* CreateCenterPort();
    CODCirclePort* GetCenterPort() const { return m_pCenterPort; }
    BOOL AddPort(CODPortComponent* port);
    // An index outside the list raises the framework's invalid-argument exception.
    BOOL RemovePortAt(int index);
    void RemoveAllPorts();
    int GetPortCount() const { return static_cast<int>(m_ports.GetSize()); }
    const CODPortSet& GetPorts() const { return m_ports; }
    CODPortComponent* GetPort(int index) const {
        return index >= 0 && index < GetPortCount() ? m_ports[index] : nullptr;
    }
    int GetTotalPortCount() const;
    // Own ports first, then each child symbol's range in child order; null outside.
    CODPortComponent* GetPortAt(int flatIndex) const;
    void GetAllPorts(CODPortSet& out) const;
    void EnableCenterPort(BOOL on);
    // The centre port takes connections exactly when the symbol has no ports.
    virtual void UpdateCenterPort();
    void DrawPorts(CDC* dc);
    void SetPortsVisible(BOOL on);
    virtual CODPortComponent* FindPortAt(POINT p, int tolerance);
    virtual BOOL MovePort(CODPortComponent* port, int dx, int dy);

    // ---- labels ----
    BOOL AddLabel(CODLabelComponent* label);
    BOOL InsertLabel(CODLabelComponent* label, int index);
    // An index outside the list raises the framework's invalid-argument exception.
    BOOL RemoveLabelAt(int index);
    BOOL RemoveLabel(CODLabelComponent* label);
    void RemoveAllLabels();
    int GetLabelCount() const { return static_cast<int>(m_labels.GetSize()); }
    const CODLabelSet& GetLabels() const { return m_labels.Get(); }
    CODLabelComponent* GetLabel(int index) const {
        return index >= 0 && index < GetLabelCount() ? m_labels[index] : nullptr;
    }
    // A null context lays the label out on a screen-compatible one.
    virtual CODLabelComponent* AddLabelText(const CString& text, CDC* dc = nullptr);
    virtual CODLabelComponent* AddLabelAt(const CString& text, int controlPoint, CDC* dc = nullptr);
    // Where the label's top-left corner belongs.
    virtual CPoint GetLabelPosition(CODLabelComponent* label) const;
    virtual void RecalcLabelRegion(CODLabelComponent* label);
    // The region of the parts and ports, without the labels.
    const CODRgn& GetBodyRegion() const { return m_bBodyIsWhole ? m_rgn : m_bodyRgn; }

    // ---- connections ----
    const CODConnectionSet& GetConnections() const { return m_connections; }
    int GetConnectionCount() const { return static_cast<int>(m_connections.GetSize()); }
    virtual BOOL CanConnect(CODPortComponent*, CODPortComponent*) { return TRUE; }
    virtual CODConnection* Connect(CODPortComponent* first, CODPortComponent* second);
    virtual void DisconnectFrom(CODComponent* component);
    virtual void Disconnect(CODConnection* connection);
    virtual void DisconnectPorts(CODPortComponent* first, CODPortComponent* second);
    void DisconnectAll();
    int DisconnectAllExcept(const CODComponentSet& components);
    virtual BOOL AttachConnection(CODConnection* connection);
    virtual BOOL DetachConnection(CODConnection* connection);
    virtual BOOL AttachToFarOwner(CODConnection* connection);
    virtual BOOL DetachFromFarOwner(CODConnection* connection);
    void AttachAllToFarOwners();
    void DetachAllFromFarOwners();
    virtual void OnConnected(CODConnection*) {}
    virtual void OnDisconnected(CODConnection*) {}
    CODConnection* FindConnection(CODPortComponent* first, CODPortComponent* second) const;
    void GetAllConnections(CODConnectionSet& out) const;
    void GetPortConnections(CODPortComponent* port, CODConnectionSet& out) const;
    // An index outside the port list raises the framework's invalid-argument exception.
    void GetConnectionsAtPort(int portIndex, CODConnectionSet& out) const;
    void GetConnectionsTo(CODComponent* component, CODConnectionSet& out) const;
    // The end on this symbol's side (its own or a nested symbol's port) and the other one;
    // null when neither end is on this side.
    CODPortComponent* GetNearPort(const CODConnection* connection) const;
    CODPortComponent* GetOppositePort(const CODConnection* connection) const;
    BOOL OwnsFirstPort(const CODConnection* connection) const;
    BOOL IsOnThisSide(const CODPortComponent* port) const;

    // ---- connection events ----
    BOOL NotifyPortConnections(CODPortComponent* port, int kind, UINT priority);
    void NotifyAllPorts(int kind, UINT priority);
    // Dispatches the queued events of the symbol's connections and, along each connection
    // that had some, of the symbols beyond, depth first; the map records what was visited.
    static void FlushConnectionEvents(CODSymbolComponent* symbol, CODConnectionMap& map);
    void ClearConnectionEvents();
    virtual BOOL MoveToConnection(CODConnection* connection);
    // Every component reached through connections, transitively (not the symbol itself).
    virtual void GetConnectedComponents(CODComponentSet& out);
    // Connections whose far owner follows, and theirs, transitively.
    virtual void GetFollowingConnections(CODConnectionSet& out);

    // ---- the listener ----
    BOOL HandleEvent(IEvent* event) override { return OnConnectionEvent(event); }
    BOOL OnConnectionEvent(IEvent* event) override;
    BOOL OnPortMoved(CODConnection* connection) override;
    BOOL OnOwnerLeaving(CODConnection*) override { return FALSE; }

    // ---- the graph node: edges are the links met through the connections ----
    int GetId() const override { return CODComponent::GetId(); }
    IODEdge* GetEdge(int id) override;
    int GetEdgeCount() override;
    int GetEdgeOutCount() override;
    int GetEdgeInCount() override;
    int GetEdges(IODEdgeCollection* edges) override;
    int GetEdgesOut(IODEdgeCollection* edges) override;
    int GetEdgesIn(IODEdgeCollection* edges) override;
    IODNode* GetAdjacentNode(IODEdge* edge) override;
    int GetAdjacentNodes(IODNodeCollection* nodes) override;
    int GetAdjacentNodesOut(IODNodeCollection* nodes) override;
    int GetAdjacentNodesIn(IODNodeCollection* nodes) override;
    int GetReachableNodes(IODNodeCollection* nodes) override;
    int GetReachableNodesOut(IODNodeCollection* nodes) override;
    int GetReachableNodesIn(IODNodeCollection* nodes) override;

    // ---- files and resources ----
    // Reads the whole file, then the record; a file that cannot be read raises
    // CFileException, a bad record CArchiveException.
    BOOL LoadFromFile(const char* path);
    // A "Symbol" resource of the module (the application's modules without one); FALSE when
    // there is none.
    BOOL LoadFromResource(int id, const char* module);
    BOOL LoadFromResource(int id);

    // ---- component ----
    void OnDraw(CDC* dc) override;
    using CODComponent::Scale;
    void Scale(float sx, float sy, float x, float y) override;
    int GetAttachedComponents(CODComponentSet& out) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    CODRgn& UpdateRegion(CODRgn& out, BOOL tellParent) override;
    const CODRgn& ComputeRegion() override;
    const CODRgn& GetEditRegion() const override { return GetBodyRegion(); }
    BOOL UpdateRegionAndNotify() override;
    // The whole region changes apart from the body: the body keeps its own copy.
    void OnChildRegionChanged(CODComponent* child) override;
    void OnAttach(CODComponent* parent) override;
    void OnDetach(CODComponent* oldParent) override;
    void OnGrouped(CODComponent* container) override;
    void MoveBy(int dx, int dy) override;
    CPoint SetOrigin(int x, int y) override;
    CPoint OffsetOrigin(int dx, int dy) override;
    void Serialize(CArchive& ar) override;

protected:
    void copyOwnParts(const CODSymbolComponent& src);
    void emptyForLoad();
    void loadSymbolRecord(CArchive& ar);
    // Removes one entry of the connection from the own list, with its reference; FALSE when
    // the list does not hold it.
    bool takeFromList(CODConnection* connection);
    void readFromBytes(std::span<const BYTE> bytes);
    // Before the whole region changes apart from the body: the body takes its own copy.
    void separateBody();

    CODPortSet m_ports;
    CODCirclePort* m_pCenterPort = nullptr;
    CODConnectionSet m_connections;
    CODLabelList m_labels;
    // While m_bBodyIsWhole (no label adds an outline) the body is the whole region m_rgn, and
    // m_bodyRgn stays empty: a symbol keeps one list of its parts' outlines, not two. Whatever
    // changes m_rgn otherwise calls separateBody() first.
    CODRgn m_bodyRgn;
    bool m_bBodyIsWhole = false;
};
