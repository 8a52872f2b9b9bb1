/*
 * Carries out and takes back geometric edits on a set of diagram components: moving, turning,
 * scaling, aligning, spacing, sizing and shifting a single port. Execute mostly hands the set to
 * the model and then notifies the observers. Undo goes one of three ways: a move or scale can
 * build an inverse command, rotate, scale and port moves use what Execute recorded, and spacing
 * and sizing go back to snapshots taken when a component was added. State recorded by Execute
 * describes its latest run only. Undo paths that change components directly must also bring the
 * links up to date, because the model did not make the change.
 */
#include "vld/diagram/commands/geometric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "vld/diagram/label.h"
#include "vld/diagram/symbol.h"
#include "vld/fwexcept.h"

namespace {
// Inverse commands work through the set from last to first, so the changes unwind in the opposite
// order: A, B, C becomes C, B, A.
CODComponentSet reversedOrder(const CODComponentSet& set) {
    CODComponentSet out;
    for (INT_PTR i = set.GetSize() - 1; i >= 0; --i) out.Add(set[i]);
    return out;
}

// Null is ignored and a component already listed keeps its first place, so callers may pass the
// same one repeatedly. The search is linear, which makes building a long list quadratic.
void addOnce(CCArray_T<CODComponent*>& out, CODComponent* c) {
    if (!c) return;
    for (INT_PTR i = 0; i < out.GetSize(); ++i)
        if (out[i] == c) return;
    out.Add(c);
}
}  // namespace

// Goes one step outward: for each connection of a symbol it appends the owner of the port at the
// other end, so links on links are not followed. Components that are not symbols add nothing, and
// a null entry fails the cast and is skipped as well.
void AppendConnectedComponents(const CCArray_T<CODComponent*>& set, CCArray_T<CODComponent*>& out) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        const auto* symbol = dynamic_cast<const CODSymbolComponent*>(set[i]);
        if (!symbol) continue;
        CODConnectionSet connections;
        symbol->GetAllConnections(connections);
        for (INT_PTR j = 0; j < connections.GetSize(); ++j) {
            const CODPortComponent* far = symbol->GetOppositePort(connections[j]);
            // A connection may have no port at its other end; an ownerless port gives a null
            // owner, which addOnce drops.
            if (far) addOnce(out, far->GetOwner());
        }
    }
}

namespace {
// What a geometric change of the set repaints besides the members: what goes along with them
// (a symbol's labels) and the links on them.
void appendMovedAlong(const CCArray_T<CODComponent*>& set, CCArray_T<CODComponent*>& out) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        if (!set[i]) continue;
        CODComponentSet along;
        set[i]->GetAttachedComponents(along);
        for (INT_PTR j = 0; j < along.GetSize(); ++j) addOnce(out, along[j]);
    }
    // Links are looked up for the members of the set, not for the attached components just added.
    AppendConnectedComponents(set, out);
}
}  // namespace

// ---- move ----

void CODMoveCommand::GetDescription(CString& text) const {
    text.Format("Move Command: x = %d  y = %d", m_nOffsetX, m_nOffsetY);
}

// The limit, when on, is applied before anything moves. CreateInverse negates whatever the offset
// fields hold at the moment it is called.
BOOL CODMoveCommand::Execute() {
    if (!m_pModel) return FALSE;
    if (m_bLimitToCanvas) m_pModel->ConstrainOffset(&m_components, m_nOffsetX, m_nOffsetY);
    m_pModel->MoveComponents(m_components, m_nOffsetX, m_nOffsetY);
    NotifyObservers();
    return TRUE;
}

// Moves the same components by the opposite offsets, in reverse order: x = 30, y = -10 is undone
// by x = -30, y = 10.
CODCommand* CODMoveCommand::CreateInverse() {
    auto* back = new CODMoveCommand(m_pModel, -m_nOffsetX, -m_nOffsetY);
    // With the limit on, the way back could be cut short and the components would not return to
    // where they came from.
    back->m_bLimitToCanvas = FALSE;
    const CODComponentSet order = reversedOrder(m_components);
    back->SetComponents(&order);
    return back;
}

void CODMoveCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    CODCommand::GetAffectedComponents(out);
    appendMovedAlong(m_components, out);
}

CODMoveCommand* CODMoveCommand::Clone() const {
    auto* c = new CODMoveCommand(m_pModel, m_nOffsetX, m_nOffsetY);
    // The constructor takes only the offsets, so the limit flag has to be carried over separately.
    c->m_bLimitToCanvas = m_bLimitToCanvas;
    c->SetComponents(&m_components);
    return c;
}

// ---- rotate ----

void CODRotateCommand::SetAspectRatio(int x, int y) {
    // Both parts must be positive. A bad pair is refused as a whole, so the two fields never mix
    // an old value with a new one.
    if (x <= 0 || y <= 0) return;
    m_nAspectX = x;
    m_nAspectY = y;
}

void CODRotateCommand::GetDescription(CString& text) const {
    // The angle is held in tenths of the unit shown: 450 prints as 45.0.
    text.Format("Rotate Command: angle = %.1f  aspect ratio = %d:%d", m_nAngle / 10.0, m_nAspectX, m_nAspectY);
}

// Records where the centre of each component lies before the model turns the set, because
// Unexecute turns each one back about that point and cannot read it off the turned component.
BOOL CODRotateCommand::Execute() {
    if (!m_pModel) return FALSE;
    // Centres from an earlier run would be wrong if the components have moved since, so each run
    // starts with empty maps.
    m_centreX.clear();
    m_centreY.clear();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        float x, y;
        // Handle 8 is the centre of the bounds, the one handle that MirrorHandle leaves in place
        // under both mirrorings.
        m_components[i]->GetBoundsHandlePointF(8, x, y);
        m_centreX[m_components[i]] = x;
        m_centreY[m_components[i]] = y;
    }
    m_pModel->RotateComponents(m_components, m_nAngle, m_nAspectX, m_nAspectY);
    NotifyObservers();
    return TRUE;
}

// Turns each component on its own by the negated angle, using the same aspect ratio and the centre
// saved by Execute. For an angle of 450 it applies -450.
BOOL CODRotateCommand::Unexecute() {
    if (!m_pModel) return FALSE;
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        CODComponent* c = m_components[i];
        float x, y;
        // The present centre serves as the fallback and is replaced when both saved coordinates
        // exist.
        c->GetBoundsHandlePointF(8, x, y);
        const auto sx = m_centreX.find(c);
        const auto sy = m_centreY.find(c);
        if (sx != m_centreX.end() && sy != m_centreY.end()) {
            x = sx->second;
            y = sy->second;
        }
        c->Rotate(-m_nAngle, x, y, m_nAspectX, m_nAspectY);
    }
    // The components were turned directly and not through the model's RotateComponents, so the
    // links and the modified flag are seen to here.
    m_pModel->UpdateConnections(m_components);
    m_pModel->SetModifiedFlag(TRUE);
    NotifyObservers();
    return TRUE;
}

void CODRotateCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    CODCommand::GetAffectedComponents(out);
    AppendConnectedComponents(m_components, out);
}

CODRotateCommand* CODRotateCommand::Clone() const {
    auto* c = new CODRotateCommand(m_pModel, m_nAngle);
    // The constructor takes no aspect ratio. The saved centres are not copied either: the clone
    // records its own when it executes.
    c->SetAspectRatio(m_nAspectX, m_nAspectY);
    c->SetComponents(&m_components);
    return c;
}

// ---- scale ----

void CODScaleCommand::GetDescription(CString& text) const {
    // The factors are plain multipliers shown as percentages: 1.5 prints as 150.0%.
    text.Format("Scale Command: x = %.1f%%  y = %.1f%%  ref point = %d", m_fScaleX * 100.0, m_fScaleY * 100.0,
                m_nHandle);
}

// Takes a full set of snapshots first and only then lets the model scale, so Unexecute can put
// back exact values without dividing by the factors. A refused factor returns before the earlier
// snapshots are cleared.
BOOL CODScaleCommand::Execute() {
    if (!m_pModel) return FALSE;
    // The inverse divides by the factors: a zero or non-finite one could never be undone.
    if (!std::isfinite(m_fScaleX) || !std::isfinite(m_fScaleY) || m_fScaleX == 0.0f || m_fScaleY == 0.0f)
        return FALSE;
    m_before.clear();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        CODComponent* c = m_components[i];
        CODTransform t;
        c->GetTransform(t);
        // An entry for a label follows that of its symbol. Undo puts a label back by the top left
        // corner of its bounds alone, so its transform is left at the default and the flag is set.
        m_before.push_back({SmartPtr<CODComponent>(c), t, c->GetBounds(), false});
        if (auto* symbol = dynamic_cast<CODSymbolComponent*>(c))
            for (int k = 0; k < symbol->GetLabelCount(); ++k)
                if (CODLabelComponent* label = symbol->GetLabel(k))
                    m_before.push_back({SmartPtr<CODComponent>(label), CODTransform(), label->GetBounds(), true});
    }
    m_pModel->ScaleComponents(m_components, m_fScaleX, m_fScaleY, m_nHandle);
    NotifyObservers();
    return TRUE;
}

// Puts back the recorded state instead of scaling by the inverse factors, which could leave
// rounding errors behind.
BOOL CODScaleCommand::Unexecute() {
    if (!m_pModel) return FALSE;
    // Nothing has been recorded when the command has not executed or its set was empty; the base
    // class then handles the undo.
    if (m_before.empty()) return CODCommand::Unexecute();
    // Runs from the last entry to the first: for a symbol with two labels the order is second
    // label, first label, symbol.
    for (auto it = m_before.rbegin(); it != m_before.rend(); ++it) {
        CODComponent* c = it->component.get();
        const CRect now = c->GetBounds();
        if (it->label) {
            c->SetOrigin(it->bounds.left, it->bounds.top);
        } else {
            // The region is derived from the transform, so it is rebuilt straight after the
            // transform is put back.
            c->SetTransform(it->transform);
            c->UpdateRegionAndNotify();
        }
        // The bounds read before the change become the previous bounds, so the place being left is
        // known for repainting.
        c->SetPrevBounds(now);
    }
    // Waits until every entry is back, so the links are laid against final positions.
    m_pModel->UpdateConnections(m_components);
    m_pModel->SetModifiedFlag(TRUE);
    NotifyObservers();
    return TRUE;
}

// Finds which handle lies at the same spot once a box has been flipped. Handles 0 to 7 run round
// the border and 8 is the centre. Flipping handle 0 both ways goes to 2 through the first table
// and then to 4 through the second, the opposite corner. A number outside 0 to 8 comes back
// unchanged.
int CODScaleCommand::MirrorHandle(int handle, bool mirrorX, bool mirrorY) {
    static const int kAcross[9] = {2, 1, 0, 7, 6, 5, 4, 3, 8};  // left and right exchanged
    static const int kDown[9] = {6, 5, 4, 3, 2, 1, 0, 7, 8};    // top and bottom exchanged
    if (handle < 0 || handle > 8) return handle;
    if (mirrorX) handle = kAcross[handle];
    if (mirrorY) handle = kDown[handle];
    return handle;
}

// Uses the reciprocal factors, so 2.0 is undone by 0.5. A negative factor flips the box, which
// puts the fixed point under another handle: scaling x by -2.0 about handle 0 leaves that point at
// handle 2, so the inverse is x = -0.5 about handle 2.
CODCommand* CODScaleCommand::CreateInverse() {
    // An inverse may be asked for without a successful Execute, so the zero check is repeated
    // before the division. Callers must be ready for null.
    if (m_fScaleX == 0.0f || m_fScaleY == 0.0f) return nullptr;
    auto* back = new CODScaleCommand(m_pModel, 1.0f / m_fScaleX, 1.0f / m_fScaleY,
                                     MirrorHandle(m_nHandle, m_fScaleX < 0.0f, m_fScaleY < 0.0f));
    const CODComponentSet order = reversedOrder(m_components);
    back->SetComponents(&order);
    return back;
}

void CODScaleCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    CODCommand::GetAffectedComponents(out);
    AppendConnectedComponents(m_components, out);
}

CODScaleCommand* CODScaleCommand::Clone() const {
    auto* c = new CODScaleCommand(m_pModel, m_fScaleX, m_fScaleY, m_nHandle);
    c->SetComponents(&m_components);
    return c;
}

// ---- align ----

void CODAlignCommand::GetDescription(CString& text) const {
    static const char* const kNames[] = {"Top", "Middle", "Bottom", "Left", "Center", "Right"};
    // The alignment indexes the table directly, so the range check keeps a value outside 0 to 5
    // from reading past its end.
    text.Format("Align Command: Alignment = %s", m_nAlign >= 0 && m_nAlign < 6 ? kNames[m_nAlign] : "*Invalid*");
}

// Keeps two lists in step: the move at index i in m_commands belongs to the component at index i
// in m_components. Null and duplicates are turned away, so a component has one move and one
// reference here. RemoveComponent gives that reference back.
void CODAlignCommand::AddComponent(CODComponent* component) {
    if (!component || HasComponent(component)) return;
    m_components.Add(component);
    component->AddRef();
    auto* move = new CODMoveCommand(m_pModel);
    move->AddComponent(component);
    AddCommand(move);
}

// Adds to the components already present instead of replacing them. The loop reads a copy, so the
// list it walks stays fixed while AddComponent extends m_components.
void CODAlignCommand::SetComponents(const CCArray_T<CODComponent*>* components) {
    if (!components) return;
    const CCArray_T<CODComponent*> copy = *components;
    for (INT_PTR i = 0; i < copy.GetSize(); ++i) AddComponent(copy[i]);
}

void CODAlignCommand::RemoveComponent(CODComponent* component) {
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        if (m_components[i] != component) continue;
        // The move at the same index goes too; otherwise every later component would be paired
        // with the wrong move.
        if (i < m_commands.GetSize()) {
            delete m_commands[i];
            m_commands.RemoveAt(i);
        }
        // The pointer leaves the list before the reference is given up, since Release may destroy
        // the component.
        m_components.RemoveAt(i);
        component->Release();
        return;
    }
}

void CODAlignCommand::ClearComponents() { RemoveAllCommands(); }

// Aligns to the component added last, so the order of adding decides the reference. With a single
// component there is nothing to compute. The first loop works out all offsets, the second hands
// them to the moves, and the macro base class then runs them.
BOOL CODAlignCommand::Execute() {
    const INT_PTR n = m_components.GetSize();
    if (n == 0) return TRUE;
    // Edges far apart differ by more than an int holds: every difference is formed in 64 bits,
    // and an alignment that some move cannot hold is refused before anything moves.
    const CRect ref = m_components[n - 1]->GetBounds();
    const CPoint refCentre = ref.CenterPoint();
    // The reference gets no offset of its own, hence n - 1. The smaller of the two counts keeps
    // the index valid in both lists.
    const INT_PTR moves = std::min<INT_PTR>(n - 1, m_commands.GetSize());
    std::vector<std::pair<int, int>> offsets;
    offsets.reserve(static_cast<std::size_t>(moves));
    for (INT_PTR i = 0; i < moves; ++i) {
        const CRect b = m_components[i]->GetBounds();
        const CPoint centre = b.CenterPoint();
        std::int64_t dx = 0, dy = 0;
        switch (m_nAlign) {
            // Aligning tops with the reference at 100 and a component at 130 gives dy = -30, while
            // dx stays 0. The first three cases shift only vertically, the last three only
            // horizontally.
            case Top: dy = std::int64_t{ref.top} - b.top; break;
            case Middle: dy = std::int64_t{refCentre.y} - centre.y; break;
            case Bottom: dy = std::int64_t{ref.bottom} - b.bottom; break;
            case Left: dx = std::int64_t{ref.left} - b.left; break;
            case Center: dx = std::int64_t{refCentre.x} - centre.x; break;
            case Right: dx = std::int64_t{ref.right} - b.right; break;
            default: break;
        }
        // With a 32-bit int, edges at 2000000000 and -2000000000 differ by 4000000000, which no
        // offset can hold.
        if (!std::in_range<int>(dx) || !std::in_range<int>(dy)) return FALSE;
        offsets.emplace_back(static_cast<int>(dx), static_cast<int>(dy));
    }
    for (INT_PTR i = 0; i < moves; ++i) {
        const auto [dx, dy] = offsets[static_cast<std::size_t>(i)];
        if (dx == 0 && dy == 0) continue;
        if (auto* move = dynamic_cast<CODMoveCommand*>(m_commands[i])) {
            move->m_nOffsetX = dx;
            move->m_nOffsetY = dy;
        }
    }
    return CODMacroCommand::Execute();
}

// ---- position snapshots ----

CODPositionSnapshots::~CODPositionSnapshots() {
    // Gives back the one reference that Save took for each entry in the map.
    for (auto& [c, p] : m_positions) c->Release();
}

// The first saved position wins: a later call for the same component changes nothing. The entry is
// made before the attached components are visited, so components attached to each other cannot
// send the recursion round for ever.
void CODPositionSnapshots::Save(CODComponent* component) {
    if (!component || m_positions.count(component)) return;
    m_positions[component].reset(component->CreatePosition());
    component->AddRef();
    // What moves with it (its labels) comes back with it.
    CODComponentSet along;
    component->GetAttachedComponents(along);
    for (INT_PTR i = 0; i < along.GetSize(); ++i) Save(along[i]);
}

void CODPositionSnapshots::Drop(CODComponent* component) {
    const auto it = m_positions.find(component);
    if (it == m_positions.end()) return;
    // The entry goes before the reference, because Release may destroy the component. With no
    // entry there was no reference, and the early return keeps the count balanced.
    m_positions.erase(it);
    component->Release();
}

void CODPositionSnapshots::Restore(CODComponent* component) const {
    if (const CODComponentPosition* p = Find(component)) component->SetPosition(p);
}

// The map keeps ownership of the position, so the pointer is good only until the entry is dropped
// or the map is destroyed.
const CODComponentPosition* CODPositionSnapshots::Find(CODComponent* component) const {
    const auto it = m_positions.find(component);
    return it == m_positions.end() ? nullptr : it->second.get();
}

// ---- spacing ----

void CODSpacingCommand::AddComponent(CODComponent* component) {
    CODCommand::AddComponent(component);
    // The base class may decline a component, so membership is checked before saving. The position
    // is taken now and not in Execute, so undo returns to where the component was when it was
    // added.
    if (HasComponent(component)) m_snapshots.Save(component);
}

void CODSpacingCommand::RemoveComponent(CODComponent* component) {
    m_snapshots.Drop(component);
    CODCommand::RemoveComponent(component);
}

// The two axes are handled separately, across before down. Mode 1 uses the given gap, mode 2
// passes none, and any other value leaves that axis alone.
BOOL CODSpacingCommand::Execute() {
    if (!m_pModel) return FALSE;
    if (m_nHorzSpacing == 1) m_pModel->SpaceAcrossBy(&m_components, m_nHorzGap);
    else if (m_nHorzSpacing == 2) m_pModel->SpaceAcross(&m_components);
    if (m_nVertSpacing == 1) m_pModel->SpaceDownBy(&m_components, m_nVertGap);
    else if (m_nVertSpacing == 2) m_pModel->SpaceDown(&m_components);
    NotifyObservers();
    return TRUE;
}

// The restored positions take the links along, as every geometric undo does.
void CODPositionSnapshots::RestoreAll(CODModel* model, const CODComponentSet& components) const {
    // Members of the set come first, then whatever else has a snapshot, without repeats. A label
    // outside the set is therefore put back after its symbol and ends up at its own saved place.
    CODComponentSet restored;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) addOnce(restored, components[i]);
    for (const auto& [c, p] : m_positions) addOnce(restored, c);
    for (INT_PTR i = 0; i < restored.GetSize(); ++i) {
        CODComponent* c = restored[i];
        // A member without a snapshot is not moved, but it stays in the list whose links are
        // updated below.
        if (!Find(c)) continue;
        // The place it leaves is repainted too.
        const CRect before = c->GetBounds();
        Restore(c);
        c->SetPrevBounds(before);
        // A restored position moves the ports without telling their connections.
        if (auto* symbol = dynamic_cast<CODSymbolComponent*>(c)) symbol->NotifyAllPorts(OD_CONNECTION_PORT_MOVED, 1);
    }
    // Links are updated once, after the loop, when both ends of each are in their final place. The
    // model may be null, so Unexecute makes no check of its own.
    if (model) model->UpdateConnections(restored);
}

BOOL CODSpacingCommand::Unexecute() {
    m_snapshots.RestoreAll(m_pModel, m_components);
    NotifyObservers();
    return TRUE;
}

void CODSpacingCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    CODCommand::GetAffectedComponents(out);
    appendMovedAlong(m_components, out);
}

CODSpacingCommand* CODSpacingCommand::Clone() const {
    auto* c = new CODSpacingCommand(m_pModel);
    // The modes and gaps are not constructor arguments and are carried over one by one.
    c->m_nHorzSpacing = m_nHorzSpacing;
    c->m_nVertSpacing = m_nVertSpacing;
    c->m_nHorzGap = m_nHorzGap;
    c->m_nVertGap = m_nVertGap;
    c->SetComponents(&m_components);
    return c;
}

// ---- size ----

void CODSizeCommand::AddComponent(CODComponent* component) {
    CODCommand::AddComponent(component);
    // As with spacing, the position kept is the one at the time of adding, and only for a
    // component the base class accepted.
    if (HasComponent(component)) m_snapshots.Save(component);
}

void CODSizeCommand::RemoveComponent(CODComponent* component) {
    m_snapshots.Drop(component);
    CODCommand::RemoveComponent(component);
}

// A value of -1 leaves that dimension as it is: width 200 with height -1 changes the width alone.
// With both at -1 nothing is resized, yet the observers are still notified.
BOOL CODSizeCommand::Execute() {
    if (!m_pModel) return FALSE;
    if (m_nWidth != -1 && m_nHeight != -1) m_pModel->SetComponentsSize(&m_components, CSize(m_nWidth, m_nHeight), m_nHandle);
    else if (m_nWidth != -1) m_pModel->SetComponentsWidth(&m_components, m_nWidth, m_nHandle);
    else if (m_nHeight != -1) m_pModel->SetComponentsHeight(&m_components, m_nHeight, m_nHandle);
    NotifyObservers();
    return TRUE;
}

BOOL CODSizeCommand::Unexecute() {
    m_snapshots.RestoreAll(m_pModel, m_components);
    NotifyObservers();
    return TRUE;
}

void CODSizeCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    CODCommand::GetAffectedComponents(out);
    appendMovedAlong(m_components, out);
}

CODSizeCommand* CODSizeCommand::Clone() const {
    auto* c = new CODSizeCommand(m_pModel, m_nWidth, m_nHeight);
    c->m_nHandle = m_nHandle;
    c->SetComponents(&m_components);
    return c;
}

// The maps are keyed by pointer, so the centres are forgotten with the component; a later object
// at the same address must not inherit them.
void CODRotateCommand::RemoveComponent(CODComponent* component) {
    m_centreX.erase(component);
    m_centreY.erase(component);
    CODCommand::RemoveComponent(component);
}

// ---- move port ----

CODMovePortCommand::~CODMovePortCommand() { releaseSavedPorts(); }

void CODMovePortCommand::GetDescription(CString& text) const {
    text.Format("Move Port Command: x = %d  y = %d", m_nOffsetX, m_nOffsetY);
}

// The command acts only on a set of exactly one component, which must be a port that has an owner.
// Anything else yields null, and both Execute and Unexecute then fail.
CODPortComponent* CODMovePortCommand::movedPort() const {
    if (m_components.GetSize() != 1) return nullptr;
    auto* port = dynamic_cast<CODPortComponent*>(m_components[0]);
    return port && port->GetOwner() ? port : nullptr;
}

void CODMovePortCommand::releaseSavedPorts() {
    CCArray_T<CODPortComponent*> saved;
    // The list is emptied before the first Release, so nothing that runs during a release can meet
    // a port already given up.
    std::swap(saved, m_savedPorts);
    for (INT_PTR i = 0; i < saved.GetSize(); ++i) saved[i]->Release();
}

// Closes both directions, including the runs that fail. Without a model it does nothing.
void CODMovePortCommand::finish() {
    if (!m_pModel) return;
    m_pModel->SetModifiedFlag(TRUE);
    NotifyObservers();
}

// Notes the ports at the other ends before moving, because the move may break connections and they
// could not be found afterwards. Only a successful move goes on to connect the target port and
// rebuild the region.
BOOL CODMovePortCommand::Execute() {
    CODPortComponent* port = movedPort();
    if (!port) {
        finish();
        return FALSE;
    }
    CODSymbolComponent* symbol = port->GetOwner();
    // Drops the ports noted by an earlier run, so that a redo does not add to the old list or leak
    // its references.
    releaseSavedPorts();
    CODConnectionSet connections;
    symbol->GetPortConnections(port, connections);
    for (INT_PTR i = 0; i < connections.GetSize(); ++i) {
        CODConnection* c = connections[i];
        // The port may be either end of a connection, so the partner is whichever end it is not. A
        // connection from the port to itself has no partner to note.
        CODPortComponent* partner = c->GetFirstPort() == port ? c->GetSecondPort() : c->GetFirstPort();
        if (!partner || partner == port) continue;
        // The reference keeps the partner alive until releaseSavedPorts, even if it leaves the
        // diagram in between.
        partner->AddRef();
        m_savedPorts.Add(partner);
    }
    const BOOL moved = symbol->MovePort(port, m_nOffsetX, m_nOffsetY);
    if (moved) {
        if (m_pTargetPort && m_pTargetPort->GetOwner()) symbol->Connect(port, m_pTargetPort);
        CODRgn region;
        symbol->UpdateRegion(region, TRUE);
    }
    finish();
    return moved;
}

// Moves the port back by the negated offsets, then makes again those noted connections that are
// missing. The noted ports are kept, so the list stays valid until the next Execute.
BOOL CODMovePortCommand::Unexecute() {
    CODPortComponent* port = movedPort();
    if (!port) {
        finish();
        return FALSE;
    }
    CODSymbolComponent* symbol = port->GetOwner();
    const BOOL moved = symbol->MovePort(port, -m_nOffsetX, -m_nOffsetY);
    if (moved) {
        for (INT_PTR i = 0; i < m_savedPorts.GetSize(); ++i) {
            CODPortComponent* partner = m_savedPorts[i];
            // A connection that survived the move in either direction is not made twice.
            if (symbol->FindConnection(port, partner) || symbol->FindConnection(partner, port)) continue;
            symbol->Connect(port, partner);
        }
        CODRgn region;
        symbol->UpdateRegion(region, TRUE);
    }
    finish();
    return moved;
}

void CODMovePortCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    CODCommand::GetAffectedComponents(out);
    if (m_pTargetPort) out.Add(m_pTargetPort);
}

CODMovePortCommand* CODMovePortCommand::Clone() const {
    auto* c = new CODMovePortCommand(m_pModel, m_nOffsetX, m_nOffsetY);
    c->m_pTargetPort = m_pTargetPort;
    c->SetComponents(&m_components);
    return c;
}
