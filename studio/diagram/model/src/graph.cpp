// The graph view of symbols: every answer is walked from the symbol's connections.
#include <vector>

#include "vld/diagram/graph.h"
#include "vld/diagram/symbol.h"

namespace {

enum class Way { Both, Out, In };

// The edge interface of the component at the far end of the connection, seen from the symbol;
// null when that component is no edge.
IODEdge* edgeBeyond(const CODSymbolComponent& s, const CODConnection* c) {
    if (!s.GetNearPort(c)) return nullptr;
    const CODPortComponent* far = s.GetOppositePort(c);
    CODComponent* owner = far ? far->GetOwner() : nullptr;
    void* face = nullptr;
    if (!owner || !owner->QueryGuid(IID_IODEdge, &face)) return nullptr;
    return static_cast<IODEdge*>(face);
}

// Whether the edge leaves (or enters) the node: its tail's (head's) id is the node's.
bool goes(IODEdge* e, int id, Way way) {
    if (way == Way::Both) return true;
    SmartPtr<IODNode> n;
    n.Attach(way == Way::Out ? e->GetTailNode() : e->GetHeadNode());
    return n && n->GetId() == id;
}

// The edges of the node in connection order, once per connection, each visited with f.
template <class F>
int forEachEdge(const CODSymbolComponent& s, Way way, F f) {
    CODConnectionSet all;
    s.GetAllConnections(all);
    int count = 0;
    for (INT_PTR i = 0; i < all.GetSize(); ++i) {
        IODEdge* e = edgeBeyond(s, all[i]);
        if (!e || !goes(e, s.GetId(), way)) continue;
        f(e);
        ++count;
    }
    return count;
}

int countEdges(const CODSymbolComponent& s, Way way) {
    return forEachEdge(s, way, [](IODEdge*) {});
}

int gatherEdges(const CODSymbolComponent& s, Way way, IODEdgeCollection* out) {
    return forEachEdge(s, way, [&](IODEdge* e) {
        if (out) out->Add(e);
    });
}

CODSymbolComponent* symbolOf(IODNode* node) { return dynamic_cast<CODSymbolComponent*>(node); }

int adjacent(CODSymbolComponent& s, Way way, IODNodeCollection* out) {
    CODEdgeArray edges;
    gatherEdges(s, way, &edges);
    int count = 0;
    for (INT_PTR i = 0; i < edges.GetSize(); ++i) {
        SmartPtr<IODNode> n;
        n.Attach(s.GetAdjacentNode(edges[i]));
        if (!n) continue;
        if (out) out->Add(n);
        ++count;
    }
    return count;
}

// Depth first in the order a recursive walk takes, with a stack of its own: a long chain of
// symbols must not exhaust the thread's stack. Only the nodes reached from the start count.
int reachable(CODSymbolComponent& start, Way way, IODNodeCollection* out) {
    if (!out) return 0;
    struct Frame {
        SmartPtr<IODNode> node;
        CODEdgeArray edges;
        INT_PTR next = 0;
    };
    std::vector<Frame> stack;
    stack.emplace_back();
    stack.back().node = static_cast<IODNode*>(&start);
    gatherEdges(start, way, &stack.back().edges);
    int count = 0;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.edges.GetSize()) {
            stack.pop_back();
            continue;
        }
        IODEdge* e = top.edges[top.next++];
        SmartPtr<IODNode> n;
        n.Attach(top.node->GetAdjacentNode(e));
        if (!n || out->Contains(n)) continue;
        out->Add(n);
        if (stack.size() == 1) ++count;
        CODSymbolComponent* s = symbolOf(n);
        if (!s) continue;
        Frame next;
        next.node = n;
        gatherEdges(*s, way, &next.edges);
        stack.push_back(std::move(next));  // `top` is not used past here
    }
    return count;
}

}  // namespace

IODEdge* CODSymbolComponent::GetEdge(int id) {
    CODConnectionSet all;
    GetAllConnections(all);
    for (INT_PTR i = 0; i < all.GetSize(); ++i) {
        if (!GetNearPort(all[i])) continue;
        const CODPortComponent* far = GetOppositePort(all[i]);
        CODComponent* owner = far ? far->GetOwner() : nullptr;
        if (!owner || owner->GetId() != id) continue;
        IODEdge* e = edgeBeyond(*this, all[i]);
        if (e) e->AddRef();
        return e;
    }
    return nullptr;
}

int CODSymbolComponent::GetEdgeCount() { return countEdges(*this, Way::Both); }
int CODSymbolComponent::GetEdgeOutCount() { return countEdges(*this, Way::Out); }
int CODSymbolComponent::GetEdgeInCount() { return countEdges(*this, Way::In); }
int CODSymbolComponent::GetEdges(IODEdgeCollection* edges) { return gatherEdges(*this, Way::Both, edges); }
int CODSymbolComponent::GetEdgesOut(IODEdgeCollection* edges) { return gatherEdges(*this, Way::Out, edges); }
int CODSymbolComponent::GetEdgesIn(IODEdgeCollection* edges) { return gatherEdges(*this, Way::In, edges); }

IODNode* CODSymbolComponent::GetAdjacentNode(IODEdge* edge) {
    if (!edge) return nullptr;
    IODNode* tail = nullptr;
    IODNode* head = nullptr;
    edge->GetNodes(&tail, &head);
    SmartPtr<IODNode> t, h;
    t.Attach(tail);
    h.Attach(head);
    IODNode* self = this;
    IODNode* answer = nullptr;
    if (tail == self) answer = head;
    else if (head == self) answer = tail;
    if (answer) answer->AddRef();
    return answer;
}

int CODSymbolComponent::GetAdjacentNodes(IODNodeCollection* nodes) { return adjacent(*this, Way::Both, nodes); }
int CODSymbolComponent::GetAdjacentNodesOut(IODNodeCollection* nodes) { return adjacent(*this, Way::Out, nodes); }
int CODSymbolComponent::GetAdjacentNodesIn(IODNodeCollection* nodes) { return adjacent(*this, Way::In, nodes); }
int CODSymbolComponent::GetReachableNodes(IODNodeCollection* nodes) { return reachable(*this, Way::Both, nodes); }
int CODSymbolComponent::GetReachableNodesOut(IODNodeCollection* nodes) { return reachable(*this, Way::Out, nodes); }
int CODSymbolComponent::GetReachableNodesIn(IODNodeCollection* nodes) { return reachable(*this, Way::In, nodes); }
