// Connections between two ports, their event queues, connection events and the connection map.
#include <algorithm>

#include "loadcontext.h"
#include "vld/diagram/symbol.h"

using vld::diagram::detail::LoadScope;

IMPLEMENT_SERIAL(CODConnection, CObject, 0)

namespace {

// One limit shared by every connection. Lowering it trims nothing at once: a longer queue shrinks
// at its next post.
int g_maxQueuedEvents = 4;

// Answers FALSE at each missing step: no port, no owner, no such property, or a property that is
// not a CODBoolProperty.
BOOL followsOf(const CODPortComponent* port) {
    if (!port || !port->GetOwner()) return FALSE;
    auto* p = dynamic_cast<CODBoolProperty*>(port->GetOwner()->FindPropertyById(OD_PROP_FOLLOWCONNECTION));
    return p ? p->GetBoolValue() : FALSE;
}

// The new port is referenced before the old one is released, so storing the port a slot already
// holds cannot destroy it. The slot is updated before the release, so code run by that release
// never finds the old pointer in it.
void holdPort(CODPortComponent*& slot, CODPortComponent* port) {
    if (port) port->AddRef();
    CODPortComponent* old = slot;
    slot = port;
    if (old) old->Release();
}

}  // namespace

// =============================== connection ===============================

CODConnection::CODConnection(CODPortComponent* first, CODPortComponent* second) {
    holdPort(m_pFirstPort, first);
    holdPort(m_pSecondPort, second);
}

CODConnection::~CODConnection() {
    ClearEvents();
    holdPort(m_pFirstPort, nullptr);
    holdPort(m_pSecondPort, nullptr);
}

ULONG CODConnection::Release() {
    if (m_nRefCount == 1) {
        m_nRefCount = 0;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(--m_nRefCount);
}

// The pointer is handed out without an added reference, so a caller that keeps it must call AddRef
// itself. An unknown guid sets the output to null.
BOOL CODConnection::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (guid == IID_IEventRouter) {
        *ppvObj = static_cast<IEventRouter*>(this);
        return TRUE;
    }
    if (guid == IID_IEventQueue) {
        *ppvObj = static_cast<IEventQueue*>(this);
        return TRUE;
    }
    *ppvObj = nullptr;
    return FALSE;
}

void CODConnection::SetMaxQueuedEvents(int count) {
    // At least one: a limit of 0 would have the next post drop the head of an empty queue.
    g_maxQueuedEvents = std::max(count, 1);
}

int CODConnection::GetMaxQueuedEvents() { return g_maxQueuedEvents; }

// The queue is kept in ascending priority number, and equal numbers stay in posting order. With a
// limit of 4 and priorities 1, 2, 2, 5 queued, posting a 2 drops the 1 at the head and leaves 2,
// 2, 2, 5, the new event being the third.
BOOL CODConnection::PostEvent(IEvent* event, UINT priority) {
    if (!event) return FALSE;
    // A loop rather than a single drop, because the limit may have been lowered since the queue
    // was filled.
    while (!m_queue.empty() && m_queue.size() >= static_cast<std::size_t>(g_maxQueuedEvents)) {
        IEvent* dropped = m_queue.front().event;
        m_queue.pop_front();
        dropped->Release();
    }
    event->AddRef();
    const auto at = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&](const CEventQueueEntry& e) { return e.priority > priority; });
    m_queue.insert(at, CEventQueueEntry{event, priority});
    return TRUE;
}

// Takes the head event and returns TRUE even when there is no router or the router declines it;
// FALSE means only that the queue was empty.
BOOL CODConnection::DispatchNextEvent(IEventRouter* router) {
    if (m_queue.empty()) return FALSE;
    IEvent* event = m_queue.front().event;
    // The entry leaves the queue before routing, so a handler that posts or clears events cannot
    // touch it. The queue's reference passes to this call and is released below.
    m_queue.pop_front();
    // The router may release this connection: a counted one is kept for the call.
    const bool counted = m_nRefCount > 0;
    // A connection with a count of 0 is not managed by references. Raising it to 1 here would make
    // the matching Release delete it.
    if (counted) AddRef();
    if (router) router->RouteEvent(event);
    event->Release();
    if (counted) Release();
    return TRUE;
}

// The list is swapped out first, so anything that reaches this connection while events are being
// released sees an empty, valid queue.
void CODConnection::ClearEvents() {
    std::list<CEventQueueEntry> entries;
    entries.swap(m_queue);
    for (const CEventQueueEntry& e : entries) e.event->Release();
}

// Delivers a connection event to the owner of the port opposite the one the event names, and
// returns that listener's answer. Other kinds of event, a port that is not an end of this
// connection, and a target without an owner give FALSE.
BOOL CODConnection::RouteEvent(IEvent* event) {
    if (!event) return FALSE;
    void* face = nullptr;
    if (!event->QueryGuid(IID_IODConnectionEvent, &face) || !face) return FALSE;
    auto* ce = static_cast<IODConnectionEvent*>(face);
    CODPortComponent* port = ce->GetPort();
    CODPortComponent* target = nullptr;
    if (m_pFirstPort && port == m_pSecondPort) target = m_pFirstPort;
    else if (m_pSecondPort && port == m_pFirstPort) target = m_pSecondPort;
    if (!target || !target->GetOwner()) return FALSE;
    SmartPtr<IEvent> hold(event);
    IODConnectionEventListener* listener = target->GetOwner();
    return listener->OnConnectionEvent(event);
}

// Asks about the end opposite the given port, so the second port leads to the first owner and the
// reverse.
BOOL CODConnection::OtherOwnerFollows(CODPortComponent* port) const {
    if (!port) return FALSE;
    if (port == m_pSecondPort) return FirstOwnerFollows();
    if (port == m_pFirstPort) return SecondOwnerFollows();
    return FALSE;
}

BOOL CODConnection::SecondOwnerFollows() const { return followsOf(m_pSecondPort); }

BOOL CODConnection::FirstOwnerFollows() const { return followsOf(m_pFirstPort); }

void CODConnection::SetFirstPort(CODPortComponent* port) { holdPort(m_pFirstPort, port); }

void CODConnection::SetSecondPort(CODPortComponent* port) { holdPort(m_pSecondPort, port); }

void CODConnection::Empty() {
    ClearEvents();
    holdPort(m_pFirstPort, nullptr);
    holdPort(m_pSecondPort, nullptr);
}

// Compares exact coordinates with no tolerance; a missing end counts as not coinciding.
BOOL CODConnection::PortsCoincide() const {
    if (!m_pFirstPort || !m_pSecondPort) return FALSE;
    const CPoint a = m_pFirstPort->GetLocation(), b = m_pSecondPort->GetLocation();
    return a.x == b.x && a.y == b.y;
}

void CODConnection::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObject(m_pFirstPort);
        ar.WriteObject(m_pSecondPort);
        // Read back and discarded by loadPorts. Both sides must keep it, or whatever follows in
        // the archive is read from the wrong position.
        ar << static_cast<DWORD>(0);
        return;
    }
    // While its ports are read the connection may not be taken by anything inside them.
    LoadScope scope(nullptr);
    LoadScope::BeginRead(this);
    try {
        loadPorts(ar);
    } catch (...) {
        LoadScope::EndRead(this);
        // The object may be gone after this, so nothing beyond it may use a member; the rethrow
        // needs none.
        if (LoadScope::TakeRefused(this)) delete this;
        throw;
    }
    LoadScope::EndRead(this);
}

void CODConnection::loadPorts(CArchive& ar) {
    // Both ends are required: a connection without a port joins nothing and would be
    // dereferenced by every symbol that holds it.
    // A port whose own record is still being read (one that holds, through its children, the
    // symbol of this connection) cannot be an end: holding it would close a cycle of
    // references that nothing frees.
    auto readPort = [&ar] {
        auto* port = static_cast<CODPortComponent*>(ar.ReadObject(RUNTIME_CLASS(CODPortComponent)));
        // Storing writes a missing port as a null object without complaint, so such a record is
        // turned down only here, on loading.
        if (!port) AfxThrowArchiveException(CArchiveException::genericException);
        if (LoadScope::InProgress(port)) {
            ar.DropReference(port);  // not kept: the archive frees it with its failed record
            AfxThrowArchiveException(CArchiveException::badIndex);
        }
        return port;
    };
    // The first port is held before the second is read. If the second read throws, the destructor
    // or Empty still releases the first.
    holdPort(m_pFirstPort, readPort());
    holdPort(m_pSecondPort, readPort());
    DWORD reserved;
    ar >> reserved;
}

// ============================ connection event ============================

CODConnectionEvent::CODConnectionEvent(CODPortComponent* port, int kind) : m_pPort(port), m_nKind(kind) {
    if (m_pPort) m_pPort->AddRef();
}

CODConnectionEvent::~CODConnectionEvent() {
    if (m_pPort) m_pPort->Release();
}

ULONG CODConnectionEvent::Release() {
    if (m_nRefCount == 1) {
        m_nRefCount = 0;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(--m_nRefCount);
}

// The output is untyped, so it must be cast back to the type stored for that guid. RouteEvent does
// so, asking for IID_IODConnectionEvent and casting to IODConnectionEvent.
BOOL CODConnectionEvent::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (guid == IID_IODObject) {
        *ppvObj = static_cast<IQueryGuid*>(this);
        return TRUE;
    }
    if (guid == IID_IRefCount || guid == IID_IEvent || guid == IID_IODConnectionEvent) {
        *ppvObj = static_cast<IODConnectionEvent*>(this);
        return TRUE;
    }
    *ppvObj = nullptr;
    return FALSE;
}

// ============================= connection map =============================

CODConnectionMap::~CODConnectionMap() {
    // The entries are moved out first, so the map is already empty while connections are released.
    const auto entries = std::move(m_entries);
    m_index.clear();
    for (const auto& [connection, port] : entries) {
        // A null port marks a connection recorded from two different ports. Its queue is cleared
        // before the release, which may delete the connection.
        if (!port) connection->ClearEvents();
        connection->Release();
    }
}

// Test the return value, not the port: a found entry may hold a null port, and a miss leaves the
// argument unchanged.
BOOL CODConnectionMap::Lookup(CODConnection* connection, CODPortComponent*& port) const {
    const auto it = m_index.find(connection);
    if (it == m_index.end()) return FALSE;
    port = m_entries[it->second].second;
    return TRUE;
}

BOOL CODConnectionMap::IsInternal(CODConnection* connection, CODPortComponent* port) const {
    CODPortComponent* recorded = nullptr;
    if (!Lookup(connection, recorded)) return FALSE;
    return recorded == nullptr || recorded == port;
}

// Keeps one reference per connection, however often it is recorded. Recording port A stores A, and
// A again changes nothing; a different port B turns the entry to null, and it stays null from then
// on.
void CODConnectionMap::Record(CODConnection* connection, CODPortComponent* port) {
    if (!connection) return;
    const auto it = m_index.find(connection);
    if (it == m_index.end()) {
        connection->AddRef();
        // The index is the size before the append, so the first entry gets 0. Positions stay valid
        // because entries are only appended until the map is destroyed.
        m_index.emplace(connection, m_entries.size());
        m_entries.emplace_back(connection, port);
        return;
    }
    CODPortComponent*& recorded = m_entries[it->second].second;
    if (recorded != port) recorded = nullptr;
}

void CODConnectionMap::AddConnectionsOf(CODSymbolComponent* symbol) {
    if (!symbol) return;
    CODConnectionSet all;
    symbol->GetAllConnections(all);
    for (INT_PTR i = 0; i < all.GetSize(); ++i) {
        CODConnection* c = all[i];
        // Connections lacking either end are left out.
        if (!c || !c->GetFirstPort() || !c->GetSecondPort()) continue;
        if (CODPortComponent* near = symbol->GetNearPort(c)) Record(c, near);
    }
}

// When two symbols in the set share a connection, each records its own end, and the two different
// ports make the entry null. Components that are not symbols are skipped.
void CODConnectionMap::AddConnectionsOfAll(const CODComponentSet& components) {
    for (INT_PTR i = 0; i < components.GetSize(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(components[i])) AddConnectionsOf(s);
}

// Adds to the set without clearing it, each owner once. An entry with a null port yields the
// owners of both ends; any other yields only the recorded port's owner, not the one at the far
// end.
void CODConnectionMap::CollectEndOwners(CODComponentSet& out) const {
    auto add = [&out](CODPortComponent* port) {
        // The ends are read from the connection now, not when it was recorded, so they may have
        // been emptied since.
        if (!port || !port->GetOwner()) return;
        CODComponent* owner = port->GetOwner();
        if (out.Find(owner) < 0) out.Add(owner);
    };
    for (const auto& [connection, port] : m_entries) {
        if (!port) {
            add(connection->GetFirstPort());
            add(connection->GetSecondPort());
        } else {
            add(port);
        }
    }
}
