// The symbol's connections: making and removing them at both ends, keeping them while the
// symbol is out of the drawing, passing moves to the far side as events, and the transitive
// collections. The walks along connections keep their own stacks, so a chain of any length
// is handled without deep recursion.
#include <unordered_set>
#include <vector>

#include "vld/diagram/symbol.h"

namespace {

using ConnectionRefs = std::vector<SmartPtr<CODConnection>>;

// Takes a reference on each connection of the symbol and its nested symbols, so the caller can
// walk the result while handlers change the lists or drop connections. Null entries are left out,
// so the result may be shorter than the set.
ConnectionRefs heldConnectionsOf(const CODSymbolComponent* s) {
    CODConnectionSet all;
    s->GetAllConnections(all);
    ConnectionRefs out;
    out.reserve(static_cast<std::size_t>(all.GetSize()));
    for (INT_PTR i = 0; i < all.GetSize(); ++i)
        if (all[i]) out.emplace_back(all[i]);
    return out;
}

// The same kind of held copy, made from one given set without looking into nested symbols.
ConnectionRefs heldOwnConnectionsOf(const CODConnectionSet& own) {
    ConnectionRefs out;
    out.reserve(static_cast<std::size_t>(own.GetSize()));
    for (INT_PTR i = 0; i < own.GetSize(); ++i)
        if (own[i]) out.emplace_back(own[i]);
    return out;
}

// A component without the property, or with one of another type, counts as not following.
BOOL ownFollows(const CODComponent* c) {
    auto* p = dynamic_cast<CODBoolProperty*>(c->FindPropertyById(OD_PROP_FOLLOWCONNECTION));
    return p ? p->GetBoolValue() : FALSE;
}

}  // namespace

// ================================ queries ================================

BOOL CODSymbolComponent::IsOnThisSide(const CODPortComponent* port) const {
    // A port is on this side when its owner is this symbol or one nested in it at any depth. A
    // null port, or one without an owner, is on no side.
    if (!port || !port->GetOwner()) return FALSE;
    const CODSymbolComponent* owner = port->GetOwner();
    return owner == this || IsDescendant(owner);
}

// The first port is tested first, so for a connection with both ends inside this symbol the near
// port is the first one and GetOppositePort gives the second. The two methods must keep the same
// test order to stay a pair.
CODPortComponent* CODSymbolComponent::GetNearPort(const CODConnection* connection) const {
    if (!connection) return nullptr;
    if (IsOnThisSide(connection->GetFirstPort())) return connection->GetFirstPort();
    if (IsOnThisSide(connection->GetSecondPort())) return connection->GetSecondPort();
    return nullptr;
}

// Null when neither end is on this side, which callers use to stop. It reads the connection's
// current ports, so it has to be called before the connection is emptied.
CODPortComponent* CODSymbolComponent::GetOppositePort(const CODConnection* connection) const {
    if (!connection) return nullptr;
    if (IsOnThisSide(connection->GetFirstPort())) return connection->GetSecondPort();
    if (IsOnThisSide(connection->GetSecondPort())) return connection->GetFirstPort();
    return nullptr;
}

// Stricter than IsOnThisSide: a port of a nested symbol does not count here.
BOOL CODSymbolComponent::OwnsFirstPort(const CODConnection* connection) const {
    return connection && connection->GetFirstPort() && connection->GetFirstPort()->GetOwner() == this;
}

// Direction matters: a connection from A to B is not found when asked for B to A. This symbol's
// own list is searched from the newest entry back, then the nested symbols in child order.
CODConnection* CODSymbolComponent::FindConnection(CODPortComponent* first, CODPortComponent* second) const {
    for (INT_PTR i = m_connections.GetUpperBound(); i >= 0; --i) {
        CODConnection* c = m_connections[i];
        if (c && c->GetFirstPort() == first && c->GetSecondPort() == second) return c;
    }
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* s = dynamic_cast<const CODSymbolComponent*>(m_children[i]))
            if (CODConnection* c = s->FindConnection(first, second)) return c;
    return nullptr;
}

// Appends without clearing `out`, which the recursion into the children relies on: this symbol's
// own connections come first, then those of each nested symbol.
void CODSymbolComponent::GetAllConnections(CODConnectionSet& out) const {
    out.Append(m_connections);
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* s = dynamic_cast<const CODSymbolComponent*>(m_children[i])) s->GetAllConnections(out);
}

// Matches a connection with the port at either end, and looks in nested symbols too, since the
// port may belong to one of them.
void CODSymbolComponent::GetPortConnections(CODPortComponent* port, CODConnectionSet& out) const {
    CODConnectionSet all;
    GetAllConnections(all);
    for (INT_PTR i = 0; i < all.GetSize(); ++i)
        if (all[i] && all[i]->HasPort(port)) out.Add(all[i]);
}

void CODSymbolComponent::GetConnectionsAtPort(int portIndex, CODConnectionSet& out) const {
    // The index must be from 0 to GetPortCount() - 1; anything else throws rather than returning
    // an empty result.
    if (portIndex < 0 || portIndex >= GetPortCount()) AfxThrowInvalidArgException();
    GetPortConnections(m_ports[portIndex], out);
}

// Looks through this symbol's own list, not those of nested symbols, and compares the direct owner
// of the far port. A connection that ends on a symbol nested in `component` is therefore not
// matched.
void CODSymbolComponent::GetConnectionsTo(CODComponent* component, CODConnectionSet& out) const {
    for (INT_PTR i = 0; i < m_connections.GetSize(); ++i) {
        CODConnection* c = m_connections[i];
        const CODPortComponent* far = GetOppositePort(c);
        if (far && far->GetOwner() && static_cast<const CODComponent*>(far->GetOwner()) == component) out.Add(c);
    }
}

// ========================== making and removing ==========================

bool CODSymbolComponent::takeFromList(CODConnection* connection) {
    // Gives back the reference that the list held, which may be the last one. A caller that uses
    // the connection afterwards must hold its own reference, as Disconnect does.
    const INT_PTR at = m_connections.Find(connection);
    if (at < 0) return false;
    m_connections.RemoveAt(at);
    connection->Release();
    return true;
}

CODConnection* CODSymbolComponent::Connect(CODPortComponent* first, CODPortComponent* second) {
    // Null is returned, and nothing changes, when a port is missing, both ports are the same, the
    // pair is already connected in this direction, or either port refuses the other.
    if (!first || !second || first == second) return nullptr;
    if (FindConnection(first, second)) return nullptr;
    if (!first->CanConnectTo(second) || !second->CanConnectTo(first)) return nullptr;
    CODSymbolComponent* other = second->GetOwner();
    auto* c = new CODConnection(first, second);
    // Each list that holds the connection owns one reference. When both ports belong to this
    // symbol, `other` is this symbol too, so the connection stands in its list twice with two
    // references, and Disconnect takes out both.
    c->AddRef();
    m_connections.Add(c);
    c->AddRef();
    other->m_connections.Add(c);
    OnConnected(c);
    other->OnConnected(c);
    return c;
}

void CODSymbolComponent::Disconnect(CODConnection* connection) {
    if (!connection) return;
    // Kept alive to the end, whichever list lets go of it first.
    SmartPtr<CODConnection> hold(connection);
    // The near side is told while the connection is still in the lists and still has its ports, so
    // the handler can look both up.
    OnDisconnected(connection);
    // A connection met through a nested symbol leaves that symbol's list, with its reference.
    if (!takeFromList(connection)) DetachConnection(connection);
    // The far owner is told, and its reference released, if its list still has the connection. It
    // may not, for example after DetachAllFromFarOwners took it out.
    if (CODPortComponent* far = GetOppositePort(connection)) {
        CODSymbolComponent* owner = far->GetOwner();
        if (owner && owner->m_connections.Find(connection) >= 0) {
            owner->OnDisconnected(connection);
            owner->takeFromList(connection);
        }
    }
    // Emptied last, because finding the far owner above needs the ports.
    connection->Empty();
}

// Takes entries off the end until the list is empty instead of counting through it, because a
// handler, or the removal at the far owner, can shorten the list meanwhile. Unlike in Disconnect,
// the entry has left this list before OnDisconnected runs. Connections of nested symbols are not
// touched.
void CODSymbolComponent::DisconnectAll() {
    while (!m_connections.IsEmpty()) {
        const INT_PTR last = m_connections.GetUpperBound();
        CODConnection* c = m_connections[last];
        m_connections.RemoveAt(last);
        if (!c) continue;
        // The list's reference, released when the connection is done with.
        SmartPtr<CODConnection> hold;
        // Attach takes over the list's reference without adding one, so it is released once, at
        // the end of this pass.
        hold.Attach(c);
        OnDisconnected(c);
        if (CODPortComponent* far = GetOppositePort(c)) {
            CODSymbolComponent* owner = far->GetOwner();
            if (owner && owner->m_connections.Find(c) >= 0) {
                owner->OnDisconnected(c);
                owner->takeFromList(c);
            }
        }
        c->Empty();
    }
}

// When no such connection exists FindConnection gives null, which Disconnect ignores.
void CODSymbolComponent::DisconnectPorts(CODPortComponent* first, CODPortComponent* second) {
    Disconnect(FindConnection(first, second));
}

void CODSymbolComponent::DisconnectFrom(CODComponent* component) {
    CODConnectionSet to;
    GetConnectionsTo(component, to);
    // Disconnect changes the lists and releases references, so the connections to remove are
    // collected and held first.
    const ConnectionRefs held = heldOwnConnectionsOf(to);
    for (const auto& c : held) Disconnect(c);
}

int CODSymbolComponent::DisconnectAllExcept(const CODComponentSet& components) {
    CODConnectionSet keep;
    for (INT_PTR i = 0; i < components.GetSize(); ++i)
        if (components[i]) GetConnectionsTo(components[i], keep);
    // Works from a held copy, since each Disconnect changes the lists that this was gathered from.
    // The connections to keep were collected before the first removal.
    const ConnectionRefs all = heldConnectionsOf(this);
    int removed = 0;
    for (const auto& c : all) {
        if (keep.Find(c.get()) >= 0) continue;
        Disconnect(c);
        ++removed;
    }
    return removed;
}

// ========================= attaching and detaching =========================

BOOL CODSymbolComponent::AttachConnection(CODConnection* connection) {
    // Attaching a connection that is already in the list succeeds without a second entry or
    // reference, so repeating the call is harmless. Otherwise it goes into the list of the symbol
    // that directly owns one of its ports, looked for here first and then among the nested
    // symbols. FALSE means that none of them owns a port of it.
    if (!connection) return FALSE;
    if (m_connections.Find(connection) >= 0) return TRUE;
    const CODPortComponent* second = connection->GetSecondPort();
    const CODPortComponent* first = connection->GetFirstPort();
    const bool mine = (second && second->GetOwner() == this) || (first && first->GetOwner() == this);
    if (!mine) {
        for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
            if (auto* s = dynamic_cast<CODSymbolComponent*>(m_children[i]))
                if (s->AttachConnection(connection)) return TRUE;
        return FALSE;
    }
    connection->AddRef();
    m_connections.Add(connection);
    return TRUE;
}

// Takes the connection out of the first list found to hold it, this symbol's or a nested one's,
// and releases that list's reference. The ports stay set, so AttachConnection can put it back
// later.
BOOL CODSymbolComponent::DetachConnection(CODConnection* connection) {
    if (!connection) return FALSE;
    if (takeFromList(connection)) return TRUE;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(m_children[i]))
            if (s->DetachConnection(connection)) return TRUE;
    return FALSE;
}

// Fails without changing anything when the connection has no port on this side, or when its far
// port is missing or has no owner.
BOOL CODSymbolComponent::AttachToFarOwner(CODConnection* connection) {
    CODPortComponent* far = GetOppositePort(connection);
    if (!far || !far->GetOwner()) return FALSE;
    return far->GetOwner()->AttachConnection(connection);
}

BOOL CODSymbolComponent::DetachFromFarOwner(CODConnection* connection) {
    CODPortComponent* far = GetOppositePort(connection);
    if (!far || !far->GetOwner()) return FALSE;
    return far->GetOwner()->DetachConnection(connection);
}

// Connections with both ends on this symbol's side have no far owner to leave: they stay.
void CODSymbolComponent::AttachAllToFarOwners() {
    // Goes through this symbol's own list, which kept the connections while the far owners were
    // without them. The far end is still found from the ports.
    const ConnectionRefs own = heldOwnConnectionsOf(m_connections);
    for (const auto& c : own)
        if (!IsOnThisSide(GetOppositePort(c))) AttachToFarOwner(c);
}

// The counterpart of AttachAllToFarOwners: the far symbols let go of the connections, while this
// symbol's list keeps its references so that they can be put back.
void CODSymbolComponent::DetachAllFromFarOwners() {
    const ConnectionRefs own = heldOwnConnectionsOf(m_connections);
    for (const auto& c : own)
        if (!IsOnThisSide(GetOppositePort(c))) DetachFromFarOwner(c);
}

// ============================ connection events ============================

BOOL CODSymbolComponent::NotifyPortConnections(CODPortComponent* port, int kind, UINT priority) {
    // Posts to connections in this symbol's own list that touch the port at either end. They are
    // collected with references before the first event is posted.
    if (m_connections.IsEmpty()) return FALSE;
    ConnectionRefs at;
    for (INT_PTR i = 0; i < m_connections.GetSize(); ++i)
        if (m_connections[i] && m_connections[i]->HasPort(port)) at.emplace_back(m_connections[i]);
    if (at.empty()) return FALSE;
    SmartPtr<CODConnectionEvent> event;
    // One event object is shared by all the connections posted to. Attach takes over its initial
    // reference. TRUE means that at least one connection accepted it.
    event.Attach(new CODConnectionEvent(port, kind));
    BOOL posted = FALSE;
    for (const auto& c : at)
        if (c->PostEvent(event, priority)) posted = TRUE;
    return posted;
}

// The centre port is handled by itself because it is kept in its own field. Each nested symbol
// then notifies for its own ports, since NotifyPortConnections looks at one symbol's list.
void CODSymbolComponent::NotifyAllPorts(int kind, UINT priority) {
    for (INT_PTR i = 0; i < m_ports.GetSize(); ++i)
        if (m_ports[i]) NotifyPortConnections(m_ports[i], kind, priority);
    if (m_pCenterPort) NotifyPortConnections(m_pCenterPort, kind, priority);
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(m_children[i])) s->NotifyAllPorts(kind, priority);
}

void CODSymbolComponent::FlushConnectionEvents(CODSymbolComponent* symbol, CODConnectionMap& map) {
    if (!symbol) return;
    // One frame per symbol reached, as a recursive walk would have: its connections as they
    // were when it was reached, and the next one to handle.
    struct Frame {
        CODSymbolComponent* symbol;
        ConnectionRefs connections;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{symbol, heldConnectionsOf(symbol)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.connections.size()) {
            stack.pop_back();
            continue;
        }
        // The frame's reference keeps the connection alive even if a handler disconnects it during
        // the dispatch below. The index moves on first, so this entry is done whichever way the
        // pass ends.
        CODConnection* c = top.connections[top.next++].get();
        if (map.IsInternal(c, nullptr)) continue;
        bool dispatched = false;
        while (c->DispatchNextEvent(c)) dispatched = true;
        // The walk goes on through connections that had events waiting. One with nothing to
        // dispatch ends that branch, which keeps the walk to the part of the diagram that the
        // change has reached.
        if (!dispatched) continue;
        map.Record(c, nullptr);
        CODSymbolComponent* here = top.symbol;
        // The ports are looked up after the dispatch, because a handler may have disconnected the
        // connection: OnPortMoved does so for a symbol that does not follow.
        if (!here->GetNearPort(c)) continue;
        CODPortComponent* far = here->GetOppositePort(c);
        if (!far || !far->GetOwner()) continue;
        CODSymbolComponent* next = far->GetOwner();
        stack.push_back(Frame{next, heldConnectionsOf(next)});  // `top` is not used past here
    }
}

// Reaches nested symbols too, and holds the connections while their events are cleared.
void CODSymbolComponent::ClearConnectionEvents() {
    const ConnectionRefs all = heldConnectionsOf(this);
    for (const auto& c : all) c->ClearEvents();
}

BOOL CODSymbolComponent::OnConnectionEvent(IEvent* event) {
    if (!event) return FALSE;
    void* face = nullptr;
    if (!event->QueryGuid(IID_IODConnectionEvent, &face) || !face) return FALSE;
    auto* ce = static_cast<IODConnectionEvent*>(face);
    CODPortComponent* port = ce->GetPort();
    const int kind = ce->GetKind();
    // A held copy is needed because OnPortMoved can disconnect, which changes m_connections during
    // the loop. When several connections touch the port, the result is that of the last one
    // handled.
    const ConnectionRefs own = heldOwnConnectionsOf(m_connections);
    BOOL result = FALSE;
    for (const auto& c : own) {
        if (!c->HasPort(port)) continue;
        if (kind == OD_CONNECTION_PORT_MOVED) result = OnPortMoved(c);
        else if (kind == OD_CONNECTION_OWNER_LEAVING) result = OnOwnerLeaving(c);
    }
    return result;
}

BOOL CODSymbolComponent::OnPortMoved(CODConnection* connection) {
    // The connection may have left this symbol since the event was posted, so one that is no
    // longer in the list is ignored.
    if (!connection || m_connections.Find(connection) < 0) return FALSE;
    auto* follow = dynamic_cast<CODBoolProperty*>(FindPropertyById(OD_PROP_FOLLOWCONNECTION, TRUE));
    if (follow && follow->GetBoolValue()) return MoveToConnection(connection);
    // A symbol that does not follow stays where it is, and the connection is kept just as long as
    // its two ports still meet.
    if (!connection->PortsCoincide()) Disconnect(connection);
    return FALSE;
}

BOOL CODSymbolComponent::MoveToConnection(CODConnection* connection) {
    if (!connection || m_connections.Find(connection) < 0) return FALSE;
    CODPortComponent* near = GetNearPort(connection);
    CODPortComponent* far = GetOppositePort(connection);
    // With an end missing there is nowhere to move to, yet the result is still TRUE.
    if (!near || !far) return TRUE;
    // The whole symbol moves by the distance that brings its near port onto the far one. With the
    // near port at (100, 80) and the far one at (120, 80), it is translated by (20, 0).
    const CPoint to = far->GetLocation(), from = near->GetLocation();
    // Already there: moving by nothing would only post the same events back.
    if (to.x != from.x || to.y != from.y) Translate(to.x - from.x, to.y - from.y);
    return TRUE;
}

BOOL CODSymbolComponent::MovePort(CODPortComponent* port, int dx, int dy) {
    if (!port) return TRUE;
    const CPoint at = port->GetLocation();
    // The port gets its new place before the events go out, because the receivers read it:
    // MoveToConnection and PortsCoincide work from the ports as they are then. The symbol itself
    // does not move.
    port->SetLocation(POINT{at.x + dx, at.y + dy});
    NotifyPortConnections(port, OD_CONNECTION_PORT_MOVED, 1);
    CODConnectionMap map;
    map.AddConnectionsOf(this);
    FlushConnectionEvents(this, map);
    return TRUE;
}

// ========================== transitive collections ==========================

namespace {

// Depth first from `start` over its connections in their order, with an explicit stack so a
// long chain cannot exhaust the call stack. For each connection held at the near side,
// `step(connection, farOwner)` answers whether the walk goes on into the far owner.
template <class Step>
void walkConnections(CODSymbolComponent* start, Step step) {
    // Plain sets without references are enough here, because the two steps below collect and do
    // not connect or disconnect. A step that changed connections would need held copies, as in
    // FlushConnectionEvents.
    struct Frame {
        CODSymbolComponent* symbol;
        CODConnectionSet connections;
        INT_PTR next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{start, {}});
    start->GetAllConnections(stack.back().connections);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.connections.GetSize()) {
            stack.pop_back();
            continue;
        }
        CODConnection* c = top.connections[top.next++];
        if (!top.symbol->GetNearPort(c)) continue;
        CODPortComponent* far = top.symbol->GetOppositePort(c);
        CODSymbolComponent* owner = far ? far->GetOwner() : nullptr;
        // `step` must answer false for a null owner, since the owner is used right after this. It
        // must also refuse what it has met before, or a ring of connections would keep the walk
        // going for ever.
        if (!step(c, owner)) continue;
        // Adding a frame can move the stack's storage, so `top` must not be used from here on.
        stack.push_back(Frame{owner, {}});
        owner->GetAllConnections(stack.back().connections);
    }
}

}  // namespace

// Symbols already in `out` count as visited: they are neither added again nor entered. This symbol
// is not marked at the start, so with A connected to B, a call on A adds B and then, on the way
// back from B, A itself, unless `out` already had it.
void CODSymbolComponent::GetConnectedComponents(CODComponentSet& out) {
    std::unordered_set<const CODComponent*> seen;
    for (INT_PTR i = 0; i < out.GetSize(); ++i) seen.insert(out[i]);
    walkConnections(this, [&](CODConnection*, CODSymbolComponent* owner) {
        if (!owner || !seen.insert(owner).second) return false;
        out.Add(owner);
        return true;
    });
}

// A connection is collected even if the symbol at its far end does not follow, but the walk stops
// there. In a chain A-B-C-D where B follows and C does not, a call on A gives A-B and B-C, but not
// C-D.
void CODSymbolComponent::GetFollowingConnections(CODConnectionSet& out) {
    std::unordered_set<const CODConnection*> seen;
    for (INT_PTR i = 0; i < out.GetSize(); ++i) seen.insert(out[i]);
    walkConnections(this, [&](CODConnection* c, CODSymbolComponent* owner) {
        if (!seen.insert(c).second) return false;
        out.Add(c);
        return owner && ownFollows(owner);
    });
}
