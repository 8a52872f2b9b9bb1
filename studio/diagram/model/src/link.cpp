/*
 * Builds a diagram link as a symbol whose line shape is child 0 and whose two ends are its own
 * ports, 0 for the start and 1 for the end. The outside port at either end is not stored but
 * looked up through m_connections, so the connection list decides what the link joins. Vertex
 * calls are forwarded to the shape. After a geometric change the order matters: UpdateLinkShape
 * fits the line to the connected ports, UpdateEndPorts then reads the line to place unconnected
 * ends, and the region is rebuilt last. Loading ends with the same layout, converting a plain line
 * at child 0 if it finds one.
 */
#include "vld/diagram/link.h"

#include "saturate.h"

#include <cmath>

#include "vld/diagram/global.h"
#include "vld/diagram/label.h"
#include "vld/diagram/position.h"
#include "vld/diagram/resource.h"

// When an archive is read, MFC makes the link through the default constructor and then calls
// Serialize on it.
IMPLEMENT_SERIAL(CODLinkComponent, CODSymbolComponent, VERSIONABLE_SCHEMA | 1)

namespace {

// A lookup result counts only if it carries the requested id itself; a missing property, another
// id or another property type reads as FALSE.
BOOL ownBool(const CODComponent& c, int id) {
    auto* p = dynamic_cast<const CODBoolProperty*>(c.FindPropertyById(id));
    return p && p->GetId() == id && p->GetBoolValue();
}

}  // namespace

CODLinkComponent::CODLinkComponent() {
    RegisterProperties();
    if (IsMadeForRead()) return;  // the record brings both ends and every property
    for (int i = 0; i < 2; ++i) {
        SmartPtr<CODCirclePort> end(new CODCirclePort(this));
        // The ends are hidden: they exist as connection points, while the line is what represents
        // the link.
        end->SetProperty(CODBoolProperty(OD_PROP_VISIBLE, FALSE));
        AddPort(end);
    }
    AddProperty(CODIntProperty(OD_PROP_LINK_SPACING, 0));
    // The empty list changes nothing by itself; the call is made for the two link flags that
    // ChangeProperties sets afterwards.
    ChangeProperties({});
}

// The shape pointer is not taken from src, because it would refer to the other link's child. It is
// found again in this link's own child 0.
CODLinkComponent::CODLinkComponent(const CODLinkComponent& src)
    : CODSymbolComponent(src), IODVertices(), IODEdge() {
    setShapeFromChild0();
}

// m_pShape holds a reference of its own besides the one belonging to the child list, and this
// gives it back.
CODLinkComponent::~CODLinkComponent() {
    if (m_pShape) m_pShape->GetComponent()->Release();
}

void CODLinkComponent::RegisterProperties() {
    // Component classes share one descriptor map: the link adds its own ids to it once.
    static bool done = false;
    if (done) return;
    PropertyMap& map = ClassMap();
    IEnumeration* bools = ODBoolEnumeration();
    // done becomes true only if all three registrations succeed. The && chain stops at the first
    // failure, and the next link constructed tries again from the first id.
    done = map.Register(OD_PROP_FOLLOWCONNECTION, IDS_OD_FOLLOWCONNECTION, IDS_OD_FOLLOWCONNECTION_DESC, {}, VT_BOOL,
                        OD_PROPFLAG_LIST, bools) &&
           map.Register(OD_PROP_ANCHOR_ENDPOINTS, IDS_OD_ANCHORENDPOINTS, IDS_OD_ANCHORENDPOINTS_DESC, {}, VT_BOOL,
                        OD_PROPFLAG_LIST, bools) &&
           map.Register(OD_PROP_LINK_SPACING, IDS_OD_LINKSPACING, IDS_OD_LINKSPACING_DESC, {}, VT_I4,
                        OD_PROPFLAG_TEXT, nullptr);
}

// The casts matter: each interface is a separate base with its own address, and the caller casts
// the void* straight back to that interface. No reference is added for the interfaces answered
// here, so a caller that keeps the pointer must call AddRef, as setShapeFromChild0 does.
BOOL CODLinkComponent::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (guid == IID_IODEdge) {
        *ppvObj = static_cast<IODEdge*>(this);
        return TRUE;
    }
    if (guid == IID_IODVertices || guid == IID_IODVertices2) {
        *ppvObj = static_cast<IODVertices*>(this);
        return TRUE;
    }
    return CODSymbolComponent::QueryGuid(guid, ppvObj);
}

// ================================ creation ================================

BOOL CODLinkComponent::CreateFromPoints(const std::vector<POINT>& points, CODPortComponent* start,
                                        CODPortComponent* end) {
    // A shape that is already there is kept and only receives new points. CreateOrthogonal depends
    // on this: it installs its shape first and then arrives here.
    if (!m_pShape) {
        SmartPtr<CODLineLinkShape> shape(new CODLineLinkShape);
        shape->Create(points);
        SetLinkShape(shape);
    } else {
        SetVertexArray(points);
    }
    if (start) ConnectStart(start);
    if (end) ConnectEnd(end);
    for (int i = 0; i < 2; ++i) {
        CODPortComponent* p = endPort(i);
        // The circles are made at 0,0 because UpdateEndPorts below moves them to their real
        // places.
        if (auto* circle = dynamic_cast<CODCirclePort*>(p)) circle->Create(0, 0, CODCirclePort::kDefaultRadius);
        CODEditProperties edit;
        edit.SetCanSelect(FALSE);
        p->SetProperty(edit);
    }
    // The fit comes first since UpdateEndPorts takes an unconnected end's place from the shape,
    // and the region comes last so that it covers the final line and ports.
    UpdateLinkShape();
    UpdateEndPorts();
    rebuildRegionQuietly();
    return SetTypeAndName(IDS_OD_LINK);
}

// Follows the sequence of CreateFromPoints for a plain array; count must match the number of
// points in it.
BOOL CODLinkComponent::Create(const POINT* points, int count, CODPortComponent* start, CODPortComponent* end) {
    if (!m_pShape) {
        SmartPtr<CODLineLinkShape> shape(new CODLineLinkShape);
        shape->Create(points, count);
        SetLinkShape(shape);
    } else {
        SetVertices(points, count);
    }
    if (start) ConnectStart(start);
    if (end) ConnectEnd(end);
    for (int i = 0; i < 2; ++i)
        if (auto* circle = dynamic_cast<CODCirclePort*>(endPort(i))) circle->Create(0, 0, CODCirclePort::kDefaultRadius);
    UpdateLinkShape();
    UpdateEndPorts();
    rebuildRegionQuietly();
    return SetTypeAndName(IDS_OD_LINK);
}

BOOL CODLinkComponent::CreateBetweenPorts(CODPortComponent* start, CODPortComponent* end) {
    // A missing port contributes the origin: a start at (10, 20) and no end gives the line (10,
    // 20) to (0, 0).
    const std::vector<POINT> points = {start ? POINT(start->GetLocation()) : POINT{0, 0},
                                       end ? POINT(end->GetLocation()) : POINT{0, 0}};
    return CreateFromPoints(points, start, end);
}

BOOL CODLinkComponent::CreateOrthogonal(CODPortComponent* start, CODPortComponent* end) {
    SmartPtr<CODOrthogonalLinkShape> shape(new CODOrthogonalLinkShape);
    // Two placeholder points are enough to create the shape; CreateFromPoints overwrites them with
    // the port locations.
    const std::vector<POINT> origin = {{0, 0}, {0, 0}};
    shape->Create(origin);
    SetLinkShape(shape);
    return CreateBetweenPorts(start, end);
}

// ================================ the shape ================================

BOOL CODLinkComponent::SetLinkShape(IODLinkShape* shape) {
    if (!shape) return FALSE;
    CODComponent* fresh = shape->GetComponent();
    // The new shape is referenced before the old one is released, so passing in the current shape
    // does not destroy it halfway through.
    fresh->AddRef();
    if (m_pShape) {
        CODComponent* old = m_pShape->GetComponent();
        RemoveChild(old);
        old->Release();
    }
    m_pShape = shape;
    // Index 0 is a fixed place: the copy constructor and Serialize look for the shape there.
    return InsertChild(fresh, 0);
}

// Drops the current shape and takes child 0 instead, if that child answers to IID_IODLinkShape.
// Otherwise m_pShape stays null, which Serialize uses to recognise a plain line.
void CODLinkComponent::setShapeFromChild0() {
    if (m_pShape) m_pShape->GetComponent()->Release();
    m_pShape = nullptr;
    CODComponent* first = GetChild(0);
    void* face = nullptr;
    if (first && first->QueryGuid(IID_IODLinkShape, &face)) {
        m_pShape = static_cast<IODLinkShape*>(face);
        // QueryGuid hands out the pointer without a counted reference for m_pShape, so one is
        // added here to balance the Release in the destructor and in SetLinkShape.
        first->AddRef();
    }
}

// Searches the children by type instead of going through m_pShape, and returns the first line
// found or null.
CODLineComponent* CODLinkComponent::GetLineComponent() const {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* line = dynamic_cast<CODLineComponent*>(m_children[i])) return line;
    return nullptr;
}

CODEndpoint* CODLinkComponent::GetStartEndpoint() const {
    const CODLineComponent* line = GetLineComponent();
    return line ? line->GetStartEndpoint() : nullptr;
}

CODEndpoint* CODLinkComponent::GetEndEndpoint() const {
    const CODLineComponent* line = GetLineComponent();
    return line ? line->GetEndEndpoint() : nullptr;
}

// Takes ownership of the endpoint in either case. Without a line it is deleted at once, so the
// caller must not use the pointer afterwards.
void CODLinkComponent::SetStartEndpoint(CODEndpoint* endpoint) {
    if (CODLineComponent* line = GetLineComponent()) line->SetStartEndpoint(endpoint);
    else delete endpoint;
}

void CODLinkComponent::SetEndEndpoint(CODEndpoint* endpoint) {
    if (CODLineComponent* line = GetLineComponent()) line->SetEndEndpoint(endpoint);
    else delete endpoint;
}

// An unconnected end is passed as a null port.
void CODLinkComponent::UpdateLinkShape() {
    if (m_pShape) m_pShape->FitToPorts(GetStartPort(), GetEndPort());
}

void CODLinkComponent::UpdateEndPorts() {
    for (int i = 0; i < 2; ++i) {
        CODPortComponent* end = endPort(i);
        POINT at;
        // A connected end sits exactly on the port it is attached to; a free end takes the first
        // or last point of the shape.
        if (CODPortComponent* far = farPortAt(i)) at = far->GetLocation();
        else if (m_pShape) at = i == 0 ? m_pShape->GetStartPoint() : m_pShape->GetEndPoint();
        else continue;  // nothing to place an unconnected end by
        end->SetLocation(at);
    }
}

void CODLinkComponent::rebuildRegionQuietly() {
    // UpdateRegion needs a region to write to, but its content is not wanted here. The FALSE is
    // the difference from UpdateRegionAndNotify, which passes TRUE.
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
}

// ================================ the ends ================================

CODPortComponent* CODLinkComponent::endPort(int index) const {
    // Throws instead of returning null, so callers use the result unchecked. The index must be 0
    // or 1; it is not tested itself.
    if (GetPortCount() < 2 || !m_ports[index]) AfxThrowInvalidArgException();
    return m_ports[index];
}

CODPortComponent* CODLinkComponent::GetStartEndPort() const { return endPort(0); }
CODPortComponent* CODLinkComponent::GetEndEndPort() const { return endPort(1); }

// Returns the first match, which is enough because CanConnect refuses a second connection on an
// end port.
CODConnection* CODLinkComponent::connectionAt(const CODPortComponent* end) const {
    for (INT_PTR i = 0; i < m_connections.GetSize(); ++i)
        if (m_connections[i] && m_connections[i]->HasPort(end)) return m_connections[i];
    return nullptr;
}

CODPortComponent* CODLinkComponent::farPortAt(int index) const {
    const CODPortComponent* end = endPort(index);
    const CODConnection* c = connectionAt(end);
    if (!c) return nullptr;
    // A connection does not record which side belongs to the link, so the side that is not our end
    // port is the far one.
    return c->GetFirstPort() == end ? c->GetSecondPort() : c->GetFirstPort();
}

CODPortComponent* CODLinkComponent::GetStartPort() const { return farPortAt(0); }
CODPortComponent* CODLinkComponent::GetEndPort() const { return farPortAt(1); }

CODSymbolComponent* CODLinkComponent::GetStartSymbol() const {
    const CODPortComponent* p = GetStartPort();
    return p ? p->GetOwner() : nullptr;
}

CODSymbolComponent* CODLinkComponent::GetEndSymbol() const {
    const CODPortComponent* p = GetEndPort();
    return p ? p->GetOwner() : nullptr;
}

CODConnection* CODLinkComponent::ConnectStart(CODPortComponent* port) { return Connect(endPort(0), port); }
CODConnection* CODLinkComponent::ConnectEnd(CODPortComponent* port) { return Connect(endPort(1), port); }

void CODLinkComponent::DisconnectStart() {
    if (CODConnection* c = connectionAt(endPort(0))) Disconnect(c);
}

void CODLinkComponent::DisconnectEnd() {
    if (CODConnection* c = connectionAt(endPort(1))) Disconnect(c);
}

// Refuses to join two ports of this same link, and allows each end port one connection at a time.
// A connection that involves neither end port, such as one to the centre port, is not limited
// here.
BOOL CODLinkComponent::CanConnect(CODPortComponent* a, CODPortComponent* b) {
    if (a && b && a->GetOwner() == this && b->GetOwner() == this) return FALSE;
    CODPortComponent* start = endPort(0);
    CODPortComponent* end = endPort(1);
    if (a == start || b == start) return connectionAt(start) == nullptr;
    if (a == end || b == end) return connectionAt(end) == nullptr;
    return TRUE;
}

void CODLinkComponent::OnConnected(CODConnection* connection) {
    if (!connection || !isOwn(connection)) return;
    // An end that has just been attached stops offering itself for connection; OnDisconnected
    // turns that back on. A connection to some other port of the link changes neither end.
    for (int i = 0; i < 2; ++i)
        if (connection->HasPort(endPort(i))) endPort(i)->SetProperty(CODBoolProperty(OD_PROP_PORT_CONNECTS, FALSE));
    UpdateLinkShape();
    UpdateEndPorts();
}

// Only the flag is restored. The line is not refitted, so it stays where the connection left it.
void CODLinkComponent::OnDisconnected(CODConnection* connection) {
    if (!connection) return;
    for (int i = 0; i < 2; ++i)
        if (connection->HasPort(endPort(i))) endPort(i)->SetProperty(CODBoolProperty(OD_PROP_PORT_CONNECTS, TRUE));
}

// Returns FALSE when the link has removed itself from its parent, and TRUE when it stays. After
// FALSE the caller must not touch the link unless it holds a reference.
BOOL CODLinkComponent::OnOwnerLeaving(CODConnection* connection) {
    if (!connection || !isOwn(connection)) return TRUE;
    auto* p = dynamic_cast<CODBoolProperty*>(FindPropertyById(OD_PROP_LINK_CONNECTION_CHANGE, TRUE));
    if (p && p->GetBoolValue() == 1 && m_pParent) {
        // The parent may own the last reference, so this one keeps the link alive until
        // RemoveChild has returned.
        SmartPtr<CODComponent> hold(this);
        m_pParent->RemoveChild(this);
        return FALSE;
    }
    return TRUE;
}

BOOL CODLinkComponent::MovePort(CODPortComponent* port, int dx, int dy) {
    const BOOL result = CODSymbolComponent::MovePort(port, dx, dy);
    if (IODVertices* v = shapeVertices()) {
        const int n = v->GetVertexCount();
        // The matching end vertex has to move with the port, or UpdateEndPorts below would put a
        // free end back at the old end of the line. With four vertices, the end port moves vertex
        // 3. A connected end is placed on its far port again.
        if (port == endPort(0)) v->MoveVertex(0, dx, dy);
        else if (port == endPort(1) && n > 0) v->MoveVertex(n - 1, dx, dy);
    }
    UpdateLinkShape();
    UpdateEndPorts();
    return result;
}

BOOL CODLinkComponent::MoveToConnection(CODConnection* connection) {
    if (!connection || !isOwn(connection)) return FALSE;
    UpdateLinkShape();
    UpdateEndPorts();
    rebuildRegionQuietly();
    return TRUE;
}

// ================================ the graph edge ================================

namespace {
// Adds a reference for the caller, who must release the node; a null symbol gives null.
IODNode* nodeOf(CODSymbolComponent* s) {
    if (!s) return nullptr;
    IODNode* n = s;
    n->AddRef();
    return n;
}
}  // namespace

// Returns how many ends are attached, 0 to 2, even if tail or head is null. A reference is added
// only for a node actually handed out, and an unattached end writes null to its pointer.
int CODLinkComponent::GetNodes(IODNode** tail, IODNode** head) {
    CODSymbolComponent* t = GetStartSymbol();
    CODSymbolComponent* h = GetEndSymbol();
    if (tail) *tail = nodeOf(t);
    if (head) *head = nodeOf(h);
    return (t ? 1 : 0) + (h ? 1 : 0);
}

IODNode* CODLinkComponent::GetTailNode() { return nodeOf(GetStartSymbol()); }
IODNode* CODLinkComponent::GetHeadNode() { return nodeOf(GetEndSymbol()); }

// ================================ the vertex list ================================

IODVertices* CODLinkComponent::shapeVertices() const {
    // The pointer is borrowed: it stays valid only while m_pShape keeps the shape. Null means
    // there is no shape, or one without a vertex list, and the vertex methods below then return an
    // empty or refused result.
    if (!m_pShape) return nullptr;
    void* face = nullptr;
    return m_pShape->GetComponent()->QueryGuid(IID_IODVertices, &face) ? static_cast<IODVertices*>(face) : nullptr;
}

int CODLinkComponent::GetVertexCount() const {
    const IODVertices* v = shapeVertices();
    return v ? v->GetVertexCount() : 0;
}

int CODLinkComponent::GetVertexArray(std::vector<POINT>& out) const {
    if (const IODVertices* v = shapeVertices()) return v->GetVertexArray(out);
    out.clear();
    return 0;
}

int CODLinkComponent::CopyVertices(POINT* buffer) const {
    const IODVertices* v = shapeVertices();
    return v ? v->CopyVertices(buffer) : 0;
}

// This method, SetVertices, SetVertexAt and AddVertex just forward to the shape. They do not
// themselves place the end ports or rebuild the region, so the caller follows up as
// CreateFromPoints does.
int CODLinkComponent::SetVertexArray(const std::vector<POINT>& points) {
    IODVertices* v = shapeVertices();
    return v ? v->SetVertexArray(points) : 0;
}

int CODLinkComponent::SetVertices(const POINT* points, int count) {
    IODVertices* v = shapeVertices();
    return v ? v->SetVertices(points, count) : 0;
}

POINT CODLinkComponent::GetVertexAt(int index) const {
    const IODVertices* v = shapeVertices();
    return v ? v->GetVertexAt(index) : POINT{0, 0};
}

POINT CODLinkComponent::SetVertexAt(int index, POINT modelPoint) {
    IODVertices* v = shapeVertices();
    return v ? v->SetVertexAt(index, modelPoint) : POINT{0, 0};
}

void CODLinkComponent::AddVertex(POINT modelPoint) {
    if (IODVertices* v = shapeVertices()) v->AddVertex(modelPoint);
}

void CODLinkComponent::InsertVertex(int index, POINT modelPoint) {
    IODVertices* v = shapeVertices();
    if (!v) return;
    v->InsertVertex(index, modelPoint);
    // A vertex inserted at the front or back becomes a new end of the line, and a free end port
    // has to follow it.
    UpdateEndPorts();
    rebuildRegionQuietly();
}

POINT CODLinkComponent::RemoveVertex(int index) {
    IODVertices* v = shapeVertices();
    if (!v) return POINT{0, 0};
    const POINT removed = v->RemoveVertex(index);
    // Removing the first or last vertex leaves its neighbour as the end, so the line must be
    // fitted to the connected ports again before the end ports are placed.
    UpdateLinkShape();
    UpdateEndPorts();
    rebuildRegionQuietly();
    return removed;
}

int CODLinkComponent::MoveVertex(int index, int dx, int dy) {
    IODVertices* v = shapeVertices();
    if (!v) return OD_VERTEX_REFUSED;
    const int result = v->MoveVertex(index, dx, dy);
    if (result != OD_VERTEX_REFUSED) {
        // m_pShape cannot be null here, since shapeVertices found a list through it. The end ports
        // are placed again only if the shape reports an adjustment.
        if (m_pShape->AdjustEndSegment(index, GetStartPort(), GetEndPort())) UpdateEndPorts();
        rebuildRegionQuietly();
    }
    return result;
}

int CODLinkComponent::MoveVertexBy(int index, int dx, int dy) {
    IODVertices* v = shapeVertices();
    if (!v) return OD_VERTEX_REFUSED;
    const int result = v->MoveVertexBy(index, dx, dy);
    if (result != OD_VERTEX_REFUSED) {
        const int n = v->GetVertexCount();
        // Vertices 1 and n - 2 share a segment with an end, so moving one can change how the line
        // meets its port. With five vertices these are 1 and 3; with two they are the ends
        // themselves.
        if (n > 1 && (index == 1 || index == n - 2)) UpdateLinkShape();
        UpdateEndPorts();
    }
    return result;
}

// ================================ symbol and component ================================

void CODLinkComponent::ChangeProperties(const std::vector<const CODProperty*>& properties) {
    CODSymbolComponent::ChangeProperties(properties);
    // Set after the base class has applied the list, so both flags end up TRUE whatever the list
    // says about them.
    SetProperty(CODBoolProperty(OD_PROP_FOLLOWCONNECTION, TRUE));
    SetProperty(CODBoolProperty(OD_PROP_ANCHOR_ENDPOINTS, TRUE));
}

CODComponentPosition* CODLinkComponent::CreatePosition() const {
    CODComponentPosition* p = CODSymbolComponent::CreatePosition();
    // The vertices are saved with the position because location and size alone cannot restore a
    // bent line; SetPosition puts them back.
    if (const IODVertices* v = shapeVertices()) {
        std::vector<POINT> local;
        v->GetVertexArray(local);
        p->SetVertices(local.data(), static_cast<int>(local.size()));
    }
    return p;
}

BOOL CODLinkComponent::SetPosition(const CODComponentPosition* position) {
    if (!position) return FALSE;
    // The vertices are restored before the base class applies the rest of the position.
    if (IODVertices* v = shapeVertices()) v->SetVertexArray(position->GetVertices());
    return CODSymbolComponent::SetPosition(position);
}

void CODLinkComponent::GetVertices(std::vector<POINT>& out) const {
    if (m_pShape) m_pShape->GetComponent()->GetVertices(out);
    else out.clear();
}

BOOL CODLinkComponent::CanAddVertex() const { return m_pShape ? m_pShape->GetComponent()->CanAddVertex() : FALSE; }

BOOL CODLinkComponent::CanRemoveVertex() const {
    return m_pShape ? m_pShape->GetComponent()->CanRemoveVertex() : FALSE;
}

CODRgn& CODLinkComponent::CalcExtentRegion(CODRgn& out) const {
    // Hands back the region stored by the last ComputeRegion; nothing is recalculated.
    out = m_rgn;
    return out;
}

const CODRgn& CODLinkComponent::ComputeRegion() {
    // As a symbol's, except that the end ports are not part of the body: the line is.
    m_rcPrevBounds = m_rcBounds;
    PushTransform();
    BuildOwnRegion(m_bodyRgn);
    RECT local;
    GetLocalExtent(local);
    CRect extent(local);
    auto unite = [&](const RECT& r) {
        RECT u;
        // The result goes to a separate rectangle because extent is also an input of the union.
        CODGlobal::NormalizedUnion(u, extent, r);
        extent = u;
    };
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* child = m_children[i];
        if (!child) continue;
        m_bodyRgn.AppendPolygons(child->ComputeRegion());
        unite(child->GetExtentRect());
    }
    // The ports refresh their own regions, but these are not added to the body.
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) m_ports[i]->ComputeRegion();
    m_bodyRgn.RecalcBounds();
    if (m_pCenterPort) {
        m_pCenterPort->ComputeRegion();
        // The centre port sits in the middle of the body bounds, which is why they are
        // recalculated just before. Bounds of 10 to 110 across and 20 to 60 down give (60, 40).
        // Connections are told only if the point really changed.
        const CRect& b = m_bodyRgn.GetBounds();
        const CPoint centre(vld::diagram::Mid(b.left, b.right), vld::diagram::Mid(b.top, b.bottom));
        if (m_pCenterPort->GetLocation() != centre) {
            m_pCenterPort->SetLocation(centre);
            NotifyPortConnections(m_pCenterPort, OD_CONNECTION_PORT_MOVED, 0);
        }
    }
    PopTransform();
    // Labels are added to this copy, after the transform is popped. m_bodyRgn stays free of them,
    // so a label does not shift the centre port.
    m_rgn = m_bodyRgn;
    for (INT_PTR i = 0; i < m_labels.GetSize(); ++i) {
        CODLabelComponent* label = m_labels[i];
        if (!label) continue;
        m_rgn.AppendPolygons(label->ComputeRegion());
        unite(label->GetExtentRect());
    }
    m_rgn.RecalcBounds();
    m_rcExtent = extent;
    m_rcBounds = m_rgn.GetBounds();
    return m_rgn;
}

BOOL CODLinkComponent::UpdateRegionAndNotify() {
    // When anchored, the link adapts its own line to the connected ports; otherwise the line stays
    // and the connections are told that the ports moved.
    if (ownBool(*this, OD_PROP_ANCHOR_ENDPOINTS)) {
        UpdateLinkShape();
        UpdateEndPorts();
    } else {
        NotifyAllPorts(OD_CONNECTION_PORT_MOVED, 0);
    }
    CODRgn tmp;
    UpdateRegion(tmp, TRUE);
    return TRUE;
}

// ================================ labels ================================

CODLabelComponent* CODLinkComponent::AddLabelAt(const CString& text, int controlPoint, CDC* dc) {
    CODLabelComponent* label = CODSymbolComponent::AddLabelAt(text, controlPoint, dc);
    if (label) {
        // This property is what makes GetLabelPosition choose the placement along the line.
        label->AddProperty(CODLineOrientation(OD_PROP_LINE_ORIENTATION));
        // Placed along the line from the start, not by the symbol's rule it was made with;
        // the rebuild moves it there and gives it the bounds of its new place.
        label->UpdateRegionAndNotify();
    }
    return label;
}

CPoint CODLinkComponent::GetLabelPosition(CODLabelComponent* label) const {
    auto* where = label ? dynamic_cast<CODLineOrientation*>(label->FindPropertyById(OD_PROP_LINE_ORIENTATION)) : nullptr;
    const CODLineComponent* line = GetLineComponent();
    // A label without the line property, or a link without a line, falls back to the symbol's
    // placement.
    if (!where || !line) return CODSymbolComponent::GetLabelPosition(label);
    // Outside 0-100 % the point is the first vertex and i, j are not written: they start on
    // the first segment.
    int i = 0, j = 1;
    POINT q = line->GetPointAlongLine(where->GetPercentAlong(), i, j);
    const POINT a = GetVertexAt(i), b = GetVertexAt(j);
    const int angle = CODGlobal::GetLineAngle(a.x, a.y, b.x, b.y);
    // The angle is in tenths of a degree. The distance is measured across the line: for angle 0,
    // theta is 180 degrees and a distance of 20 changes y by -20 and x by 0; for angle 900, theta
    // is 90 degrees and x changes by +20.
    const float theta = static_cast<float>(1800 - angle) / 10.0f * OD_DEG2RAD;
    const float d = static_cast<float>(where->GetDistance());
    q.x += RoundToInt(std::sin(theta) * d);
    q.y += RoundToInt(std::cos(theta) * d);
    if (auto* o = dynamic_cast<CODOrientationProperties*>(label->FindPropertyById(OD_PROP_ORIENTATION))) {
        // These spacings are plain x and y shifts, independent of the line's direction.
        q.x += o->GetHorzSpacing();
        q.y += o->GetVertSpacing();
    }
    const CRect box = label->GetBounds();
    POINT h;
    // h is the anchor's position within a box placed at the origin. Subtracting it puts the
    // anchor, not the top left corner, on q: with a 40 by 20 box anchored at its centre and q at
    // (100, 50), the label goes to (80, 40).
    CODGlobal::GetRectHandlePoint(h, RECT{0, 0, box.Width(), box.Height()}, where->GetAnchor());
    return CPoint(q.x - h.x, q.y - h.y);
}

// ================================ the record ================================

void CODLinkComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1);
        CODSymbolComponent::Serialize(ar);
        return;
    }
    DWORD schema;
    // Read to keep the archive in step with the DWORD written before the symbol's data; nothing
    // below depends on its value.
    ar >> schema;
    CODSymbolComponent::Serialize(ar);
    // Every link has its two circular ends and its line at child 0; a record without them
    // would leave operations reaching past what is there.
    if (GetPortCount() != 2 || !dynamic_cast<CODCirclePort*>(m_ports[0]) || !dynamic_cast<CODCirclePort*>(m_ports[1]))
        AfxThrowArchiveException(CArchiveException::genericException);
    CODComponent* first = GetChild(0);
    if (!first) AfxThrowArchiveException(CArchiveException::genericException);
    setShapeFromChild0();
    if (m_pShape) return;
    // An older file: a plain line becomes the straight shape with its vertices and decorations.
    auto* line = dynamic_cast<CODLineComponent*>(first);
    if (!line) AfxThrowArchiveException(CArchiveException::genericException);
    // The copy is made before RemoveChildAt, which may free the old line.
    SmartPtr<CODLineLinkShape> shape(new CODLineLinkShape(*line));
    RemoveChildAt(0);
    InsertChild(shape, 0);
    m_pShape = shape.get();
    // The reference that belongs to m_pShape, apart from the child list's; the destructor releases
    // it.
    shape->AddRef();
}
