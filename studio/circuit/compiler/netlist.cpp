// Netlist nodes, their link objects and node groups, and the step that turns the drawn links
// of the compiler's link list into link objects.
#include <algorithm>

#include "internal.h"

using namespace vld::compiler;

// ================================ nodes ================================

CKTLinkObject* CKTSymbolNode::AddOutgoing(CKTSymbolNode* peer, CODPortComponent* ownPort, CODPortComponent* peerPort,
                                          CODLinkComponent* link) {
    // The node owns the link object and the returned pointer is borrowed. It stays good while the
    // vector grows, since only the unique_ptr moves, and dies when Reset clears the list.
    outgoing.push_back(std::make_unique<CKTLinkObject>(this, peer, ownPort, peerPort, link));
    return outgoing.back().get();
}

// Gives the receiving end a link object of its own, apart from the one AddOutgoing makes at the
// sending end. isMultiple is set on both outcomes; nullptr comes back when the input was already
// taken and allowMultiple is false, and then nothing is stored.
CKTLinkObject* CKTSymbolNode::AddIncoming(CKTSymbolNode* peer, CODPortComponent* ownPort, CODPortComponent* peerPort,
                                          CODLinkComponent* link, bool allowMultiple, bool& isMultiple) {
    isMultiple = !ClaimInput(ownPort);
    if (isMultiple && !allowMultiple) return nullptr;
    incoming.push_back(std::make_unique<CKTLinkObject>(this, peer, ownPort, peerPort, link));
    return incoming.back().get();
}

// Marks an input as taken. A second claim fails unless the port's owner is a helper component,
// whose inputs may take several links. Ports are told apart by address, so all null ports share
// one entry.
bool CKTSymbolNode::ClaimInput(CODPortComponent* port) {
    if (usedInputs.count(port) && !CCircuitCompiler::IsHelperCode(CCircuitCompiler::CodeOf(port ? port->GetOwner() : nullptr)))
        return false;
    usedInputs.insert(port);
    return true;
}

int CKTSymbolNode::CountTypedLinksFrom(const CODPortComponent* port) const {
    // A null port gives 0 instead of matching links that carry no port of their own.
    if (!port) return 0;
    int n = 0;
    for (const auto& l : outgoing) {
        if (l->ownPort != port) continue;
        switch (l->type) {
        case KTLinkType::kSlot:
        case KTLinkType::kDirect:
        case KTLinkType::kParameter:
        case KTLinkType::kSlot2:
        case KTLinkType::kMemoryPointer:
        // A program-memory pointer names one target only, as an external-memory pointer does.
        case KTLinkType::kProgramPointer:
            ++n;
            break;
        default:
            break;
        }
    }
    return n;
}

int CKTSymbolNode::CountSlotLinksIn() const {
    int n = 0;
    for (const auto& l : incoming)
        n += l->type == KTLinkType::kSlot || l->type == KTLinkType::kParameter || l->type == KTLinkType::kSlot2 ||
             l->type == KTLinkType::kFromParameter;
    return n;
}

// Returns the slots the outgoing links need, from which PlaceComponents lays out addresses. It
// also sets packsParameterLinks, which then stays set until Reset, so the call is not a pure
// query.
int CKTSymbolNode::CountSlotLinksOut(const CCircuitCompiler& compiler) {
    int a = 0, b = 0;
    bool multiChannel = false;
    for (const auto& l : outgoing) {
        if (l->type == KTLinkType::kSlot || l->type == KTLinkType::kSlot2 || l->type == KTLinkType::kFromParameter) ++a;
        if (l->type == KTLinkType::kParameter) ++b;
        const PortSpec* p = compiler.PortSpecOf(l->ownPort);
        if (p && p->m_type == 'M') multiChannel = true;
    }
    if (b > 3 && !multiChannel) {
        // More than three parameter links share slots, fourteen to a slot, rounded up: 4 links
        // give 3 / 14 + 1 = 1 slot, 15 give 14 / 14 + 1 = 2. A link from an 'M' port turns the
        // sharing off for the whole node.
        b = (b - 1) / 14 + 1;
        packsParameterLinks = 1;
    }
    return a + b;
}

void CKTSymbolNode::OrderIncoming() {
    // Stable by the number after the port's kind; objects without one keep their order, last.
    auto key = [](const std::unique_ptr<CKTLinkObject>& l) {
        const std::string name = l->ownPort ? l->ownPort->GetName().str() : std::string();
        // -1 stands for no digits, so "PAR0" ranks 0 while a bare "PAR" ranks 20, as do numbers of
        // 20 and up. The v < 1000 stop keeps a long run of digits from overflowing.
        int v = -1;
        for (std::size_t i = 3; i < name.size() && name[i] >= '0' && name[i] <= '9' && v < 1000; ++i)
            v = (v < 0 ? 0 : v * 10) + (name[i] - '0');
        return v >= 0 && v < 20 ? v : 20;
    };
    std::stable_sort(incoming.begin(), incoming.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

bool CKTSymbolNode::CheckLinks(CCircuitCompiler* compiler, bool firstPass) {
    if (!compiler) return false;
    for (std::size_t i = 0; i < outgoing.size(); ++i) outgoing[i]->Check(*compiler, firstPass);
    return true;
}

void CKTSymbolNode::Reset() {
    processor = sheet = order = -1;
    visited = loopReported = packsParameterLinks = 0;
    pathMark = 0;
    symbol = nullptr;
    group = nullptr;
    pointerTarget = nullptr;
    outgoing.clear();
    incoming.clear();
    usedInputs.clear();
}

// ================================ groups ================================

void CKTNodeGroup::Reset() {
    inUse = 1;
    level = -1;
    levelled = 0;
    searchMark = 0;
    members.clear();
    predecessors.clear();
    successors.clear();
}

bool CKTNodeGroup::AddPredecessor(CKTNodeGroup* g) {
    if (!g || g == this || std::find(predecessors.begin(), predecessors.end(), g) != predecessors.end()) return false;
    predecessors.push_back(g);
    return true;
}

bool CKTNodeGroup::AddSuccessor(CKTNodeGroup* g) {
    if (!g || g == this || std::find(successors.begin(), successors.end(), g) != successors.end()) return false;
    successors.push_back(g);
    return true;
}

void CKTNodeGroup::ReplaceGroup(std::vector<CKTNodeGroup*>& list, CKTNodeGroup* from, CKTNodeGroup* to) {
    std::replace(list.begin(), list.end(), from, to);
}

bool CKTNodeGroup::CanAdd(CKTSymbolNode* node, CCircuitCompiler& compiler) { return compiler.CanJoin(*this, node); }

bool CKTNodeGroup::AddNode(CKTSymbolNode* node, CCircuitCompiler& compiler) {
    if (!CanAdd(node, compiler)) return false;
    members.push_back(node);
    node->group = this;
    // Peers that have no group yet are skipped; the edge is made when they are added, since links
    // are looked at in both directions.
    for (const auto& l : node->outgoing)
        if (CKTNodeGroup* g = l->peer->group) {
            AddSuccessor(g);
            g->AddPredecessor(this);
        }
    for (const auto& l : node->incoming)
        if (CKTNodeGroup* g = l->peer->group) {
            AddPredecessor(g);
            g->AddSuccessor(this);
        }
    return true;
}

bool CKTNodeGroup::Merge(CKTNodeGroup* other, CCircuitCompiler& compiler) {
    if (!other || other == this || !other->inUse) return false;
    // Every member is tested before one is moved, so a refused merge leaves both groups as they
    // were.
    for (CKTSymbolNode* m : other->members)
        if (!CanAdd(m, compiler)) return false;
    for (CKTSymbolNode* m : other->members) {
        members.push_back(m);
        m->group = this;
    }
    other->members.clear();
    successors.erase(std::remove(successors.begin(), successors.end(), other), successors.end());
    for (CKTNodeGroup* p : other->predecessors) {
        ReplaceGroup(p->successors, other, this);
        AddPredecessor(p);
    }
    for (CKTNodeGroup* s : other->successors) {
        ReplaceGroup(s->predecessors, other, this);
        AddSuccessor(s);
    }
    // The emptied group keeps its place in m_groups; later walks pass it by on this flag.
    other->inUse = 0;
    return true;
}

// Refuses a node that a member still reaches by another way. With A linked directly to B and also
// through C, B stays out of A's group: C would have to come both after and before that group.
bool CCircuitCompiler::CanJoin(CKTNodeGroup& group, CKTSymbolNode* node) {
    if (node->group == &group) return false;
    std::vector<CKTLinkObject*> held;
    // A link straight from a member to the node has no component in between, so it is switched off
    // for the search. Direct links are left alone here, as AddToGroup has already switched off the
    // one it follows. Links found inactive are not held, so the restore below cannot turn them on.
    for (CKTSymbolNode* m : group.members)
        for (const auto& l : m->outgoing)
            if (l->peer == node && l->type != KTLinkType::kDirect && l->active) {
                l->active = 0;
                held.push_back(l.get());
            }
    bool ok = true;
    if (m_cycleCheck && !group.members.empty()) {
        // One search serves every member: a member already visited by an earlier member's
        // failed search cannot reach the node either.
        ok = !FindPath(node, group.members.front(), true);
        for (std::size_t i = 1; ok && i < group.members.size(); ++i)
            ok = !FindPath(node, group.members[i], false);
    }
    for (CKTLinkObject* l : held) l->active = 1;
    return ok;
}

// ================================ the netlist step ================================

void CCircuitCompiler::BuildLinkObjects() {
    const bool macroDesign = IsMacroDesign();
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        CODLinkComponent* link = m_links[i];
        const LinkEnds* e = EndsOf(link);
        if (!e) continue;
        if (IsHelperCode(CodeOf(e->startSymbol)) || IsHelperCode(CodeOf(e->endSymbol))) {
            CheckHelperLink(link);
            continue;
        }
        CKTSymbolNode* from = NodeOf(e->startSymbol);
        CKTSymbolNode* to = NodeOf(e->endSymbol);
        if (from && to && from->processor == to->processor) {
            // The channels a multi-channel hop gathers all arrive at its one input.
            bool channel = false;
            for (const LinkEnds& m : m_mcEnds) channel = channel || (m.startPort == e->startPort && m.endPort == e->endPort);
            bool multiple = false;
            // The receiving end goes first because it can refuse: the continue below then leaves
            // the sender without a link object too, and both ends agree. A taken input is accepted
            // in a macro design, with a report, and silently for a gathered channel.
            to->AddIncoming(from, e->endPort, e->startPort, link, macroDesign || channel, multiple);
            if (multiple && !channel) {
                ReportProblem("Multiple inputs to the same port", to, !macroDesign);
                if (!macroDesign) continue;
            }
            from->AddOutgoing(to, e->startPort, e->endPort, link);
        } else {
            // Reached when an end has no node, and also when the two nodes are on different
            // processors.
            ReportProblem("Unlinked component.", link, true);
        }
    }
}
