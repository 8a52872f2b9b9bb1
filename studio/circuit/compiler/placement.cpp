// Placement: loop search, groups of directly linked components, the group order, the final
// link typing, component address words and the per-processor limits. Every walk keeps the
// depth-first visiting order with an explicit stack, so a long chain cannot exhaust the
// machine stack.
#include <algorithm>

#include "internal.h"
#include "vld/circuit/csource.h"

using namespace vld::compiler;

// Searches depth first along active outgoing links, from start to target. On success m_pathStack
// holds the whole path, which ReportLoop prints; on failure the nodes pushed here are popped
// again. With reset false the marks of earlier searches stay, so a run of searches for one target
// enters no node twice.
bool CCircuitCompiler::FindPath(CKTSymbolNode* target, CKTSymbolNode* start, bool reset) {
    if (reset) {
        // A new search number clears every mark at once.
        if (++m_pathEpoch == 0) {
            // After the counter wraps, old marks could equal new search numbers, so they are
            // zeroed and 0 is kept out of use as a number.
            for (int i = 0; i < m_nodeCount; ++i) m_nodes[static_cast<std::size_t>(i)].pathMark = 0;
            m_pathEpoch = 1;
        }
        m_pathStack.clear();
    }
    if (!start || PathVisited(start)) return false;
    m_pathStack.push_back(start);
    // A node counts as reaching itself; CheckLoops depends on this to find a component linked to
    // itself.
    if (start == target) return true;
    start->pathMark = m_pathEpoch;
    struct Frame {
        CKTSymbolNode* node;
        std::size_t next;
    };
    std::vector<Frame> frames{{start, 0}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next < f.node->outgoing.size()) {
            CKTLinkObject* l = f.node->outgoing[f.next++].get();
            if (!l->active) continue;
            CKTSymbolNode* peer = l->peer;
            if (PathVisited(peer)) continue;
            m_pathStack.push_back(peer);
            if (peer == target) return true;
            peer->pathMark = m_pathEpoch;
            frames.push_back({peer, 0});
        } else {
            frames.pop_back();
            m_pathStack.pop_back();
        }
    }
    return false;
}

bool CCircuitCompiler::CheckAllLinks(bool firstPass) {
    for (int i = 0; i < m_nodeCount; ++i) m_nodes[static_cast<std::size_t>(i)].CheckLinks(this, firstPass);
    return true;
}

bool CCircuitCompiler::BuildGroups() {
    m_orderCounter = 0;
    m_groupCount = 0;
    // AddToGroup follows links by their type, so the links are typed before grouping starts.
    CheckAllLinks(true);
    for (int i = 0; i < m_nodeCount; ++i) {
        m_groups[static_cast<std::size_t>(i)].Reset();
        m_nodes[static_cast<std::size_t>(i)].group = nullptr;
    }
    for (int i = 0; i < m_nodeCount; ++i) {
        CKTSymbolNode* node = &m_nodes[static_cast<std::size_t>(i)];
        if (node->group) continue;
        CKTNodeGroup* g = &m_groups[static_cast<std::size_t>(m_groupCount++)];
        AddToGroup(g, node);
    }
    return true;
}

// Adds the node, then walks its direct links depth first, drawing in free peers and merging in the
// groups of others. A node's walk ends with the first peer added or group merged; after a refusal
// it goes on to the next link. Returns false when the first node itself is refused.
bool CCircuitCompiler::AddToGroup(CKTNodeGroup* group, CKTSymbolNode* node) {
    if (!group->AddNode(node, *this)) return false;
    // The neighbours of a node whose walk is over become this group's predecessors and
    // successors.
    auto finish = [group](CKTSymbolNode* n) {
        for (const auto& l : n->incoming)
            if (CKTNodeGroup* g = l->peer->group; g && g->inUse) {
                group->AddPredecessor(g);
                g->AddSuccessor(group);
            }
        for (const auto& l : n->outgoing)
            if (CKTNodeGroup* g = l->peer->group; g && g->inUse) {
                group->AddSuccessor(g);
                g->AddPredecessor(group);
            }
    };
    struct Frame {
        CKTSymbolNode* node;
        std::size_t next;
        CKTLinkObject* pending;  // the direct link whose peer is being added
    };
    std::vector<Frame> frames{{node, 0, nullptr}};
    while (!frames.empty()) {
        const std::size_t top = frames.size() - 1;
        bool stop = false;
        if (CKTLinkObject* p = frames[top].pending) {
            // The peer was added, which ends this node's walk.
            p->active = 1;
            frames[top].pending = nullptr;
            stop = true;
        }
        bool descended = false;
        while (!stop && frames[top].next < frames[top].node->outgoing.size()) {
            CKTLinkObject* l = frames[top].node->outgoing[frames[top].next++].get();
            if (l->type != KTLinkType::kDirect) continue;
            // The link is off while its peer is tested, and through the peer's whole walk if the
            // peer is added. CanJoin looks for other ways to the peer and would otherwise find
            // this very link.
            l->active = 0;
            CKTSymbolNode* peer = l->peer;
            if (!peer->group) {
                if (group->AddNode(peer, *this)) {
                    frames[top].pending = l;
                    // The push can move the frames in memory, which is why the loop indexes with
                    // top and holds no reference.
                    frames.push_back({peer, 0, nullptr});
                    descended = true;
                    break;
                }
            } else if (peer->group != group) {
                stop = group->Merge(peer->group, *this);
            }
            l->active = 1;
        }
        if (descended) continue;
        finish(frames[top].node);
        frames.pop_back();
    }
    return true;
}

bool CCircuitCompiler::IsReachable(CKTNodeGroup* from, CKTNodeGroup* to) {
    ++m_searchEpoch;
    if (m_searchEpoch == 0) {
        for (int i = 0; i < m_groupCount; ++i) m_groups[static_cast<std::size_t>(i)].searchMark = 0;
        m_searchEpoch = 1;
    }
    std::vector<std::pair<CKTNodeGroup*, std::size_t>> frames;
    if (from == to) return true;
    from->searchMark = m_searchEpoch;
    frames.push_back({from, 0});
    while (!frames.empty()) {
        auto& [g, next] = frames.back();
        if (next >= g->successors.size()) {
            frames.pop_back();
            continue;
        }
        CKTNodeGroup* s = g->successors[next++];
        if (s == to) return true;
        if (s->searchMark == m_searchEpoch) continue;
        s->searchMark = m_searchEpoch;
        frames.push_back({s, 0});
    }
    return false;
}

// Gives the group and its followers rising levels. A group reached again from a predecessor with a
// higher level is numbered anew and its successors are walked again. With links A to B, A to C and
// C to B, A gets 0, B 1 and C 2; then C moves B to 3, and the order is A, C, B.
void CCircuitCompiler::OrderGroups(CKTNodeGroup* group, CKTNodeGroup* predecessor) {
    auto enter = [&](CKTNodeGroup* g, CKTNodeGroup* pred) {
        if (!g->inUse) return false;
        if (g->levelled) {
            // The IsReachable test stops the renumbering when the group leads back to its
            // predecessor; without it a ring of groups would be renumbered for ever.
            if (!pred || g->level > pred->level || IsReachable(g, pred)) return false;
        }
        g->levelled = 1;
        g->level = m_orderCounter++;
        return true;
    };
    if (!enter(group, predecessor)) return;
    std::vector<std::pair<CKTNodeGroup*, std::size_t>> frames{{group, 0}};
    while (!frames.empty()) {
        const std::size_t top = frames.size() - 1;
        CKTNodeGroup* g = frames[top].first;
        if (frames[top].second >= g->successors.size()) {
            frames.pop_back();
            continue;
        }
        CKTNodeGroup* s = g->successors[frames[top].second++];
        if (enter(s, g)) frames.push_back({s, 0});
    }
}

bool CCircuitCompiler::CheckLoops(CKTSymbolNode* node, CKTSymbolNode* parent) {
    struct Frame {
        CKTSymbolNode* node;
        std::size_t next;
    };
    // Meeting a visited node proves no loop, as two branches may simply join there. It is a loop
    // when that node also leads back to the one it was reached from, and the search leaves that
    // path in m_pathStack for the report.
    auto visit = [&](CKTSymbolNode* n, CKTSymbolNode* from, std::vector<Frame>& frames) {
        if (n->visited) {
            if (from && FindPath(from, n, true)) ReportLoop();
            return;
        }
        n->visited = 1;
        frames.push_back({n, 0});
    };
    std::vector<Frame> frames;
    visit(node, parent, frames);
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next >= f.node->outgoing.size()) {
            frames.pop_back();
            continue;
        }
        CKTSymbolNode* from = f.node;
        CKTSymbolNode* peer = f.node->outgoing[f.next++]->peer;
        visit(peer, from, frames);
    }
    return true;
}

bool CCircuitCompiler::ReportLoop() {
    if (m_pathStack.empty()) return false;
    // A loop whose nodes were all named in earlier reports is dropped; one new node is enough for
    // it to be told.
    if (std::all_of(m_pathStack.begin(), m_pathStack.end(), [](const CKTSymbolNode* n) { return n->loopReported; }))
        return false;
    CString text = "Loop detected: ";
    for (std::size_t i = 0; i < m_pathStack.size(); ++i) {
        m_pathStack[i]->loopReported = 1;
        if (i) text += ",";
        text += TypeName(SpecOf(m_pathStack[i]->symbol)).c_str();
    }
    ReportProblem(text, m_pathStack.front(), false);
    return true;
}

bool CCircuitCompiler::PlaceComponents() {
    for (int i = 0; i < m_nodeCount; ++i) {
        m_nodes[static_cast<std::size_t>(i)].OrderIncoming();
        m_nodes[static_cast<std::size_t>(i)].visited = 0;
    }
    // Walks start at nodes without incoming links. A closed ring has no such node, so the next
    // loop starts from whatever is still unvisited.
    for (int i = 0; i < m_nodeCount; ++i)
        if (m_nodes[static_cast<std::size_t>(i)].incoming.empty() && !m_nodes[static_cast<std::size_t>(i)].visited)
            CheckLoops(&m_nodes[static_cast<std::size_t>(i)], nullptr);
    for (int i = 0; i < m_nodeCount; ++i)
        if (!m_nodes[static_cast<std::size_t>(i)].visited) CheckLoops(&m_nodes[static_cast<std::size_t>(i)], nullptr);
    for (int i = 0; i < m_nodeCount; ++i) m_nodes[static_cast<std::size_t>(i)].visited = 0;

    // CanJoin reads this flag while the groups are built, so it has to be set first.
    m_cycleCheck = ReadCycleCheckSetting() != 0;
    BuildGroups();

    for (int i = 0; i < m_groupCount; ++i) {
        CKTNodeGroup& g = m_groups[static_cast<std::size_t>(i)];
        if (g.inUse && g.predecessors.empty()) OrderGroups(&g, nullptr);
    }
    // Groups that no predecessor-free group leads to, such as a ring of groups, have no level yet
    // and get one here.
    for (int i = 0; i < m_groupCount; ++i) {
        CKTNodeGroup& g = m_groups[static_cast<std::size_t>(i)];
        if (g.inUse && !g.levelled) OrderGroups(&g, nullptr);
    }
    int used = 0;
    for (int i = 0; i < m_groupCount; ++i)
        if (m_groups[static_cast<std::size_t>(i)].inUse) m_groupTable[static_cast<std::size_t>(used++)] = &m_groups[static_cast<std::size_t>(i)];
    std::stable_sort(m_groupTable.get(), m_groupTable.get() + used,
                     [](const CKTNodeGroup* a, const CKTNodeGroup* b) { return a->level < b->level; });

    m_orderedCount = 0;
    // The first pass takes the PipeSource components and the second the others; within a pass the
    // group order and the order of members hold.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < used; ++i)
            for (CKTSymbolNode* n : m_groupTable[static_cast<std::size_t>(i)]->members) {
                const bool pipe = TypeName(SpecOf(n->symbol)) == "PipeSource";
                if (pipe == (pass == 0)) m_ordered[static_cast<std::size_t>(m_orderedCount++)] = n;
            }

    // The numbers run on from one processor to the next: with 3 components on processor 0,
    // processor 1 starts at 3.
    int order = 0;
    for (int p = 0; p < ProcessorCount(); ++p)
        for (int i = 0; i < m_orderedCount; ++i)
            if (m_ordered[static_cast<std::size_t>(i)]->processor == p) m_ordered[static_cast<std::size_t>(i)]->order = order++;

    // The final typing comes after the order numbers are set and before the slot counts below,
    // which go by link type.
    for (int i = 0; i < m_orderedCount; ++i) m_ordered[static_cast<std::size_t>(i)]->CheckLinks(this, false);

    for (int p = 0; p < ProcessorCount(); ++p) {
        int slot = 1;
        for (int i = 0; i < m_orderedCount; ++i) {
            CKTSymbolNode* n = m_ordered[static_cast<std::size_t>(i)];
            if (n->processor != p) continue;
            // A component's incoming slots lie before its address and its outgoing ones after it.
            // From slot 1, with 2 slots in and 1 out, the address takes slot 3 and the next
            // component starts from 3 + 1 + 1 = 5.
            slot += n->CountSlotLinksIn();
            n->symbol->SetAddress(vld::csource::ComponentAddress(p, slot));
            slot += n->CountSlotLinksOut(*this) + 1;
        }
        // slot is the next free one, so slot - 1 is the number used, link slots included. Reaching
        // the limit exactly already fails.
        at(m_components, p) = slot - 1;
        if (slot - 1 >= ComponentLimit()) {
            CString m;
            if (m_deviceFamily <= 0)
                m.Format("Too many components( %d, >=%d) in circuit", slot - 1, ComponentLimit());
            else
                m.Format("Too many components( %d, >=%d) destined on single DSP: %s", slot - 1, ComponentLimit(),
                         ProcessorName(p).GetString());
            throw KTCompileError(m.str());
        }
    }
    return true;
}
