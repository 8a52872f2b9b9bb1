/*
 * Changes which components the model holds and in what order: inserting, deleting, grouping,
 * ungrouping, reordering and linking. Most of these commands record the child positions before
 * touching the model, since every removal shifts the children behind it. Insert and delete are
 * each other's inverse, and a link is undone by a delete; grouping, ungrouping and reordering undo
 * themselves from the recorded positions. When positions are put back they are used in ascending
 * order, so that each one is right by the time it is reached.
 */
#include "vld/diagram/commands/structural.h"

#include <algorithm>
#include <utility>

#include "vld/diagram/commands/property.h"
#include "vld/diagram/line.h"
#include "vld/diagram/link.h"
#include "vld/diagram/symbol.h"

namespace {
// The components in reverse order.
CODComponentSet reversed(const CODComponentSet& set) {
    CODComponentSet out;
    for (INT_PTR i = set.GetSize() - 1; i >= 0; --i) out.Add(set[i]);
    return out;
}
}  // namespace

// ---- insert ----

void CODInsertCommand::GetDescription(CString& text) const {
    text.Format("Insert Command: %d components", static_cast<int>(m_components.GetSize()));
}

BOOL CODInsertCommand::Execute() {
    if (!m_pModel) return FALSE;
    // With no recorded positions and the insert-all flag set, the whole set is appended in one
    // call; otherwise each component is placed singly.
    if (m_indices.empty() && m_bInsertAll) {
        m_pModel->AppendChildren(&m_components);
    } else {
        for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
            CODComponent* c = m_components[i];
            // A child already is skipped: inserting it again would list it twice.
            if (m_pModel->FindChild(c) >= 0) continue;
            const int at = GetRecordedIndex(c);
            // A recorded position counts only if a child is there now. With three children,
            // position 1 inserts before the second child, while position 3 or an unrecorded -1
            // appends.
            if (at >= 0 && at < m_pModel->GetChildCount()) m_pModel->InsertChild(c, at);
            else m_pModel->AppendChild(c);
        }
    }
    NotifyObservers();
    return TRUE;
}

// The delete takes the components in reverse, so the last one inserted is the first to leave.
CODCommand* CODInsertCommand::CreateInverse() {
    auto* d = new CODDeleteCommand(m_pModel);
    const CODComponentSet back = reversed(m_components);
    d->SetComponents(&back);
    return d;
}

CODInsertCommand* CODInsertCommand::Clone() const {
    auto* c = new CODInsertCommand(m_pModel);
    c->SetComponents(&m_components);
    c->SetIndices(m_indices);
    return c;
}

void CODInsertCommand::AssignUniqueNames() {
    if (!m_pModel) return;
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        CString name;
        m_pModel->MakeUniqueName(m_components[i]->GetType(), name);
        m_components[i]->SetName(name);
    }
    // The command is never executed; it only tells the observers what kind of change took place.
    // They are notified once, after all the names are set.
    SmartPtr<CODNameCommand> notice(new CODNameCommand(m_pModel));
    m_pModel->UpdateAllObservers(nullptr, notice.get());
}

// ---- delete ----

void CODDeleteCommand::GetDescription(CString& text) const {
    text.Format("Delete Command: %d components", static_cast<int>(m_components.GetSize()));
}

BOOL CODDeleteCommand::Execute() {
    if (!m_pModel) return FALSE;
    ClearIndices();
    // All positions are recorded before the first removal. Removing child 1 would otherwise make
    // the old child 3 report position 2.
    RecordIndices(m_components);
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) m_pModel->RemoveChild(m_components[i]);
    NotifyObservers();
    return TRUE;
}

// Builds an insert that takes the components in ascending order of the positions recorded by
// Execute. With children A, B, C, D and B and D deleted, B goes in at 1 to give A, B, C; D has
// position 3, which equals the count, and is appended.
CODCommand* CODDeleteCommand::CreateInverse() {
    auto* ins = new CODInsertCommand(m_pModel);
    CODComponentSet order = SortedByRecordedIndex(m_components);
    // Components that were not children keep their place after the others.
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i)
        if (GetRecordedIndex(m_components[i]) < 0) order.Add(m_components[i]);
    ins->SetComponents(&order);
    ins->SetIndices(m_indices);
    return ins;
}

CODDeleteCommand* CODDeleteCommand::Clone() const {
    auto* c = new CODDeleteCommand(m_pModel);
    c->SetComponents(&m_components);
    c->SetIndices(m_indices);
    return c;
}

// ---- group ----

CODGroupCommand::~CODGroupCommand() { SetGroupComponent(nullptr); }

void CODGroupCommand::SetGroupComponent(CODComponent* group) {
    // The new reference is taken before the old one is given up, so setting the group already held
    // cannot destroy it.
    if (group) group->AddRef();
    CODComponent* old = std::exchange(m_pGroup, group);
    if (old) old->Release();
}

void CODGroupCommand::GetDescription(CString& text) const {
    text.Format("Group Command: %d components", static_cast<int>(m_components.GetSize()));
}

// The first run makes the group and later runs use the same object again, so pointers to it stay
// valid across undo and redo. A reused group is emptied before it is filled.
BOOL CODGroupCommand::Execute() {
    if (!m_pModel) return FALSE;
    if (m_pGroup) {
        m_pGroup->RemoveAllChildren();
    } else {
        // The smart pointer holds the new group until the command has taken its own reference.
        SmartPtr<CODComponent> made(new CODComponent);
        SetGroupComponent(made.get());
    }
    // Must come before the grouping, which takes the components out of the model's child list.
    RecordIndices(m_components);
    m_pModel->GroupComponents(&m_components, m_pGroup, -1);
    // A group that received no children is not reported to the observers.
    if (m_pGroup->GetChildCount() > 0) NotifyObservers();
    return TRUE;
}

// An empty or missing group means there is nothing to undo, which counts as success. Otherwise the
// recorded positions tell the model where the children belong.
BOOL CODGroupCommand::Unexecute() {
    if (!m_pGroup || !m_pModel) return TRUE;
    if (m_pGroup->GetChildCount() > 0) {
        m_pModel->UngroupComponent(m_pGroup, &m_indices);
        NotifyObservers();
    }
    return TRUE;
}

// The group object is not shared: the clone makes its own on its first Execute.
CODGroupCommand* CODGroupCommand::Clone() const {
    auto* c = new CODGroupCommand(m_pModel);
    c->SetComponents(&m_components);
    c->SetIndices(m_indices);
    return c;
}

// ---- ungroup ----

void CODUngroupCommand::GetDescription(CString& text) const {
    text.Format("Ungroup Command: %d groups", static_cast<int>(m_components.GetSize()));
}

BOOL CODUngroupCommand::Execute() {
    if (!m_pModel) return FALSE;
    ClearIndices();
    m_saved.clear();
    RecordIndices(m_components);
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        CODComponent* g = m_components[i];
        if (!CODModel::IsGroup(g)) continue;
        // The child list is copied while the group still has it, because ungrouping takes the
        // children away. Unexecute needs it to know whom to gather again.
        m_saved[g] = std::make_unique<CODComponentSet>(g->GetChildren());
        m_pModel->UngroupComponent(g, nullptr);
    }
    NotifyObservers();
    return TRUE;
}

BOOL CODUngroupCommand::Unexecute() {
    if (!m_pModel) return TRUE;
    // Lowest recorded position first: each regrouping then takes out only children that lie
    // after the groups already back in place.
    CODComponentSet groups = SortedByRecordedIndex(m_components);
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i)
        if (GetRecordedIndex(m_components[i]) < 0) groups.Add(m_components[i]);
    for (INT_PTR i = 0; i < groups.GetSize(); ++i) {
        CODComponent* g = groups[i];
        const auto it = m_saved.find(g);
        // Only groups that Execute really took apart have a saved list; other members of the set
        // are passed over.
        if (!CODModel::IsGroup(g) || it == m_saved.end()) continue;
        m_pModel->GroupComponents(it->second.get(), g, GetRecordedIndex(g));
    }
    NotifyObservers();
    return TRUE;
}

CODUngroupCommand* CODUngroupCommand::Clone() const {
    auto* c = new CODUngroupCommand(m_pModel);
    c->SetComponents(&m_components);
    c->SetIndices(m_indices);
    // Each child list is duplicated, so a component removed from one command's lists stays in the
    // other's.
    for (const auto& [g, set] : m_saved) c->m_saved[g] = std::make_unique<CODComponentSet>(*set);
    return c;
}

// ---- order ----

void CODOrderCommand::GetDescription(CString& text) const {
    static const char* const kNames[] = {"Front", "Back", "Forward", "Backward"};
    text = "Order Command: ";
    // Values outside 0 to 3 print as undefined instead of indexing past the table.
    text += m_nOrder >= 0 && m_nOrder < 4 ? kNames[m_nOrder] : "Undefined";
}

BOOL CODOrderCommand::Execute() {
    if (!m_pModel) return FALSE;
    ClearIndices();
    RecordIndices(m_components);
    // A symbol's labels move with it: their places are kept for undo too.
    CODComponentSet carried;
    m_pModel->GetCarriedLabels(m_components, carried);
    RecordIndices(carried);
    m_pModel->OrderComponents(&m_components, m_nOrder);
    NotifyObservers();
    return TRUE;
}

// Takes all moved components out of the child list and then inserts them at their recorded
// positions, lowest first. If A, B, C had become B, C, A, then A is removed from 2 and put back at
// 0, and the children are renumbered from 0.
BOOL CODOrderCommand::Unexecute() {
    if (!m_pModel) return TRUE;
    CODComponentSet& children = m_pModel->GetChildren();
    CODComponentSet moved = m_components;
    m_pModel->GetCarriedLabels(m_components, moved);
    const CODComponentSet order = SortedByRecordedIndex(moved);
    CODComponentSet taken;
    int lowest = -1;
    for (INT_PTR i = 0; i < order.GetSize(); ++i) {
        const int at = m_pModel->FindChild(order[i]);
        // A component no longer in the model is left out, so undo does not bring it back.
        if (at < 0) continue;
        children.RemoveAt(at);
        taken.Add(order[i]);
        lowest = lowest < 0 ? at : std::min(lowest, at);
    }
    if (taken.IsEmpty()) return TRUE;
    for (INT_PTR i = 0; i < taken.GetSize(); ++i) {
        // The list may be shorter than when the position was recorded, so the position is capped
        // at the end of the list.
        const int at = std::min(GetRecordedIndex(taken[i]), static_cast<int>(children.GetSize()));
        children.InsertAt(at, taken[i]);
        lowest = std::min(lowest, at);
    }
    // The list was edited directly, so the children's indices are stale from the lowest place
    // touched onwards.
    m_pModel->ReindexChildren(lowest);
    NotifyObservers();
    return TRUE;
}

CODOrderCommand* CODOrderCommand::Clone() const {
    auto* c = new CODOrderCommand(m_pModel, m_nOrder);
    c->SetComponents(&m_components);
    c->SetIndices(m_indices);
    return c;
}

void CODUngroupCommand::RemoveComponent(CODComponent* component) {
    // Clears both roles a component can have: a group with a saved child list, and a child in
    // another group's list. The inner loop runs backwards so that RemoveAt does not make it skip
    // an entry.
    m_saved.erase(component);
    // Nor does undo regroup it as a child.
    for (auto& [group, children] : m_saved)
        for (INT_PTR i = children->GetSize() - 1; i >= 0; --i)
            if ((*children)[i] == component) children->RemoveAt(i);
    CODIndexedCommand::RemoveComponent(component);
}

// ---- link ----

CODLinkCommand::CODLinkCommand(CODModel* model) : CODCommand(model) {}

CODLinkCommand::~CODLinkCommand() {
    // The setters give back the references held on the two ports.
    SetSourcePort(nullptr);
    SetTargetPort(nullptr);
}

// Copies the points, so the caller's array need not outlive the call. Null or a count of zero or
// less clears them, and Execute then leaves the link's own shape alone.
void CODLinkCommand::SetPoints(const POINT* points, int count) {
    if (!points || count <= 0) m_points.clear();
    else m_points.assign(points, points + count);
}

void CODLinkCommand::SetSourcePort(CODPortComponent* port) {
    // Taking the new reference first lets the same port be set again without being destroyed in
    // between.
    if (port) port->AddRef();
    if (CODPortComponent* old = std::exchange(m_pSourcePort, port)) old->Release();
}

void CODLinkCommand::SetTargetPort(CODPortComponent* port) {
    if (port) port->AddRef();
    if (CODPortComponent* old = std::exchange(m_pTargetPort, port)) old->Release();
}

// The command takes ownership of the endpoint and drops the previous one; null clears it.
void CODLinkCommand::SetStartEndpoint(CODEndpoint* endpoint) { m_pStartEndpoint.reset(endpoint); }
void CODLinkCommand::SetEndEndpoint(CODEndpoint* endpoint) { m_pEndEndpoint.reset(endpoint); }

void CODLinkCommand::GetDescription(CString& text) const {
    text.Format("Link Command: %d components", static_cast<int>(m_components.GetSize()));
}

// Builds a link from the stored points with no ports attached; Execute makes the connections
// later. The line receives clones of the endpoints, so the command keeps its own for another link.
CODLinkComponent* CODLinkCommand::CreateLinkComponent() const {
    auto* link = new CODLinkComponent;
    link->Create(m_points.data(), static_cast<int>(m_points.size()), nullptr, nullptr);
    if (CODLineComponent* line = link->GetLineComponent()) {
        if (m_pStartEndpoint) line->SetStartEndpoint(m_pStartEndpoint->Clone());
        if (m_pEndEndpoint) line->SetEndEndpoint(m_pEndEndpoint->Clone());
    }
    return link;
}

// The first run creates the link and adds it to the set; a redo finds it there and uses the same
// object. The steps build on each other: points, connections, shape, region, and only then the
// model, so the link enters it complete.
BOOL CODLinkCommand::Execute() {
    if (!m_pModel) return FALSE;
    if (m_components.IsEmpty()) {
        // The smart pointer holds the link until it is in the set.
        SmartPtr<CODLinkComponent> made(CreateLinkComponent());
        AddComponent(made.get());
    }
    auto* link = dynamic_cast<CODLinkComponent*>(m_components[0]);
    if (!link) return FALSE;
    // No points keeps the link's own shape: an empty vertex list would leave it no line.
    if (!m_points.empty()) link->SetVertices(m_points.data(), static_cast<int>(m_points.size()));
    // A connection already in place (redo) is kept, not doubled.
    if (m_pSourcePort) link->ConnectStart(m_pSourcePort);
    if (m_pTargetPort) link->ConnectEnd(m_pTargetPort);
    link->UpdateLinkShape();
    link->UpdateEndPorts();
    CODRgn region;
    link->UpdateRegion(region, FALSE);
    // Appending a child again would list it twice.
    if (m_pModel->FindChild(link) < 0) m_pModel->AppendChild(link);
    NotifyObservers();
    return TRUE;
}

// Deletes the link again. Before Execute has made it, or with more than one component in the set,
// there is no inverse and the result is null.
CODCommand* CODLinkCommand::CreateInverse() {
    if (m_components.GetSize() != 1) return nullptr;
    auto* d = new CODDeleteCommand(m_pModel);
    d->AddComponent(m_components[0]);
    return d;
}

void CODLinkCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    CODCommand::GetAffectedComponents(out);
    if (m_pSourcePort && m_pSourcePort->GetOwner()) out.Add(m_pSourcePort->GetOwner());
    if (m_pTargetPort && m_pTargetPort->GetOwner()) out.Add(m_pTargetPort->GetOwner());
}

void CODLinkCommand::RemoveComponent(CODComponent* component) {
    if (!component) return;
    // A port is lost both when it is itself removed and when the symbol that owns it is. Clearing
    // it keeps a redo from connecting the link to something no longer there.
    const auto gone = [component](CODPortComponent* p) {
        return p && (p == component || p->GetOwner() == component);
    };
    if (gone(m_pSourcePort)) SetSourcePort(nullptr);
    if (gone(m_pTargetPort)) SetTargetPort(nullptr);
    CODCommand::RemoveComponent(component);
}

CODLinkCommand* CODLinkCommand::Clone() const {
    auto* c = new CODLinkCommand(m_pModel);
    if (!m_components.IsEmpty()) c->AddComponent(m_components[0]);
    c->SetSourcePort(m_pSourcePort);
    c->SetTargetPort(m_pTargetPort);
    c->SetPoints(m_points);
    return c;
}
