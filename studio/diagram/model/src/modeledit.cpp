// The model's editing operations: what the diagram commands ask of it to move, turn, scale,
// space, size, stack, group and ungroup components.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "saturate.h"
#include "vld/diagram/global.h"
#include "vld/diagram/label.h"
#include "vld/diagram/link.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/resource.h"

namespace {

// The first non-null member's box seeds the union, so the initial rectangle u never takes part in
// it. Each box is normalized first, since left may lie beyond right in a mirrored component. A set
// without any component gives u as it was constructed.
CRect unionOfBounds(const CODComponentSet& set) {
    CRect u;
    bool first = true;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        if (!set[i]) continue;
        CRect b = set[i]->GetBounds();
        b.NormalizeRect();
        if (first) u = b;
        else u.UnionRect(u, b);
        first = false;
    }
    return u;
}

}  // namespace

namespace {
// Null stands both for a null component and for one that does not offer the vertex interface, so
// callers need a single test. No reference is taken here, unlike in faceOf, so there is nothing
// for the caller to release.
IODVertices* verticesOf(CODComponent* c) {
    void* face = nullptr;
    return c && c->QueryGuid(IID_IODVertices, &face) ? static_cast<IODVertices*>(face) : nullptr;
}

// Run after a vertex has changed; the region that comes back in tmp is dropped, as only the update
// of the component itself is wanted.
void regionChanged(CODComponent* c) {
    CODRgn tmp;
    c->UpdateRegion(tmp, TRUE);
}
}  // namespace

// The same index and point go to each member that has vertices, and the rest are passed over. The
// index is not checked here, so its range is a matter for the component's own vertex interface.
void CODModel::InsertVertex(const CODComponentSet& set, int index, POINT point) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (IODVertices* v = verticesOf(set[i])) {
            v->InsertVertex(index, point);
            regionChanged(set[i]);
        }
    SetModifiedFlag(TRUE);
}

void CODModel::DeleteVertex(const CODComponentSet& set, int index) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (IODVertices* v = verticesOf(set[i])) {
            v->RemoveVertex(index);
            regionChanged(set[i]);
        }
    SetModifiedFlag(TRUE);
}

void CODModel::MoveVertex(const CODComponentSet& set, int index, int dx, int dy) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (IODVertices* v = verticesOf(set[i])) {
            // The vertex is moved from where the region says the component is now.
            CODRgn before;
            set[i]->UpdateRegion(before, FALSE);
            v->MoveVertex(index, dx, dy);
            regionChanged(set[i]);
        }
    SetModifiedFlag(TRUE);
}

// A group is known by its type name alone, the same resource string that GroupComponents gives to
// a group whose type is empty. A container that brought its own type is therefore not a group
// here, and UngroupComponent refuses it.
BOOL CODModel::IsGroup(const CODComponent* component) {
    const char* name = vld::diagram::LoadResourceString(IDS_OD_GROUP);
    return component && name && component->GetType() == name;
}

// Shortens the offset so that the moved area stays on the canvas. FALSE means the area is wider or
// taller than the canvas, and dx and dy are then left alone. With a canvas from 0 to 1000, an area
// from 900 to 950 and dx 80, the right edge would reach 1030, so dx becomes 50.
BOOL CODModel::constrainArea(CRect area, int& dx, int& dy) const {
    area.NormalizeRect();
    CRect canvas = m_rcBounds;
    canvas.NormalizeRect();
    // In 64 bits: the sizes of an area whose edges lie far apart, and an offset from a far-off
    // rectangle, must not wrap.
    if (std::int64_t{area.right} - area.left > std::int64_t{canvas.right} - canvas.left ||
        std::int64_t{area.bottom} - area.top > std::int64_t{canvas.bottom} - canvas.top)
        return FALSE;
    long long x = dx, y = dy;
    if (area.right + x > canvas.right) x = static_cast<long long>(canvas.right) - area.right;
    if (area.bottom + y > canvas.bottom) y = static_cast<long long>(canvas.bottom) - area.bottom;
    // The left and top tests come last and cannot undo the ones above: the area is known to fit,
    // so an area pushed against one edge never crosses the opposite one.
    if (area.left + x < canvas.left) x = static_cast<long long>(canvas.left) - area.left;
    if (area.top + y < canvas.top) y = static_cast<long long>(canvas.top) - area.top;
    dx = static_cast<int>(x);
    dy = static_cast<int>(y);
    return TRUE;
}

// A given rectangle takes the place of the set's bounds. With neither a rectangle nor a member
// there is nothing to hold back, and the offset stands.
BOOL CODModel::ConstrainOffset(const CODComponentSet* set, int& dx, int& dy, const RECT* rect) const {
    if (!rect && (!set || set->IsEmpty())) return TRUE;
    return constrainArea(rect ? CRect(*rect) : unionOfBounds(*set), dx, dy);
}

// Here x and y are the wanted top left corner, not an offset. The area is first put there and then
// constrained with a zero offset, so dx and dy come back as the pure correction. On a canvas from
// 0 to 1000, an area 100 wide asked to x = 950 gets dx = -50 and ends at 900.
BOOL CODModel::ConstrainPosition(const CODComponentSet* set, int& x, int& y, const RECT* rect) const {
    if (!rect && (!set || set->IsEmpty())) return TRUE;
    CRect area = rect ? CRect(*rect) : unionOfBounds(*set);
    area.NormalizeRect();
    area.OffsetRect(x - area.left, y - area.top);
    int dx = 0, dy = 0;
    if (!constrainArea(area, dx, dy)) return FALSE;
    x += dx;
    y += dy;
    return TRUE;
}

namespace {

// The work list of a move, turn or scale: the members, then what each brings along, once each.
// Membership goes through a hash set, so a large selection costs no more than its size.
template <class Hook>
CODComponentSet workList(const CODComponentSet& set, Hook hook) {
    CODComponentSet all;
    std::unordered_set<const CODComponent*> seen;
    seen.reserve(static_cast<std::size_t>(set.GetSize()));
    const auto add = [&](CODComponent* c) {
        if (c && seen.insert(c).second) all.Add(c);
    };
    // The members go in first and in their own order, so a companion that is itself a member keeps
    // its member's place and is not added again.
    for (INT_PTR i = 0; i < set.GetSize(); ++i) add(set[i]);
    // The hook is asked about the members only, not about what they bring along; a hook that wants
    // companions of companions has to collect them itself.
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        if (!set[i]) continue;
        CODComponentSet along;
        hook(set[i], along);
        for (INT_PTR j = 0; j < along.GetSize(); ++j) add(along[j]);
    }
    return all;
}

// A component that does not know the property counts as stretchable; only an explicit zero forbids
// it.
bool canStretch(CODComponent* c) {
    int v = 1;
    return !c->GetValue(OD_PROP_EDIT_CANSTRETCH, v) || v != 0;
}

}  // namespace

// The two lists run in step: before[i] must be the box that changed[i] had ahead of the operation.
// Callers therefore record one box for every entry of the work list, including those they end up
// not changing.
void CODModel::finishChange(const CODComponentSet& changed, const std::vector<CRect>& before) {
    UpdateConnections(changed);
    for (INT_PTR i = 0; i < changed.GetSize(); ++i) changed[i]->SetPrevBounds(before[static_cast<std::size_t>(i)]);
    SetModifiedFlag(TRUE);
}

// A zero offset returns before anything is touched, so it does not mark the model modified.
// Otherwise the attached components of the members move too, even when they are not selected.
void CODModel::MoveComponents(const CODComponentSet& set, int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    const CODComponentSet all =
        workList(set, [](CODComponent* c, CODComponentSet& out) { c->GetAttachedComponents(out); });
    std::vector<CRect> before;
    for (INT_PTR i = 0; i < all.GetSize(); ++i) {
        CODComponent* c = all[i];
        // Recorded before any way out of this pass, because finishChange pairs boxes and
        // components by index.
        before.push_back(c->GetBounds());
        if (moveAlongOwner(c, all, dx, dy)) continue;
        // A correction (snapping) applies to this component only.
        int mx = dx, my = dy;
        // A refused move leaves this component where it is while the others still go.
        if (c->ValidateMove(mx, my)) c->Translate(mx, my);
    }
    finishChange(all, before);
}

// Each component turns about its own handle point 8, not about a point common to the selection, so
// a turned selection keeps its members roughly in place.
void CODModel::RotateComponents(const CODComponentSet& set, int angle, int aspectX, int aspectY) {
    if (angle == 0) return;
    const CODComponentSet all =
        workList(set, [](CODComponent* c, CODComponentSet& out) { c->CollectDependents(out); });
    std::vector<CRect> before;
    for (INT_PTR i = 0; i < all.GetSize(); ++i) {
        CODComponent* c = all[i];
        before.push_back(c->GetBounds());
        float x, y;
        c->GetBoundsHandlePointF(8, x, y);
        float a = static_cast<float>(angle), ax = static_cast<float>(aspectX);
        if (AcceptScale(a, x, y, ax)) c->Rotate(static_cast<int>(a), x, y, static_cast<int>(ax), aspectY);
    }
    finishChange(all, before);
}

void CODModel::ScaleComponents(const CODComponentSet& set, float sx, float sy, int handle) {
    if (sx == 1.0f && sy == 1.0f) return;
    // The hook brings nothing along, but the work list still drops nulls and repeats; a component
    // listed twice would otherwise be scaled twice.
    const CODComponentSet all = workList(set, [](CODComponent*, CODComponentSet&) {});
    std::vector<CRect> before;
    for (INT_PTR i = 0; i < all.GetSize(); ++i) {
        CODComponent* c = all[i];
        before.push_back(c->GetBounds());
        float x, y;
        // The fixed point is taken from each component's own bounds, so the members of a selection
        // grow in place rather than away from one another.
        c->GetBoundsHandlePointF(handle, x, y);
        if (canStretch(c)) {
            // Copies, so that a factor corrected for one component does not carry over to the
            // next.
            float fx = sx, fy = sy;
            if (c->ValidateScale(fx, fy, x, y)) c->Scale(fx, fy, x, y);
            continue;
        }
        // Uniform: the factor of the side the handle drags, else the larger one.
        float f;
        // The factor is a magnitude here; the direction is put back when Scale is called. Handles
        // 1 and 5 go by the vertical factor alone, 3 and 7 by the horizontal one.
        if (handle == 1 || handle == 5) f = std::fabs(sy);
        else if (handle == 3 || handle == 7) f = std::fabs(sx);
        else f = std::max(std::fabs(sx), std::fabs(sy));
        float fy = f;
        if (!c->ValidateScale(f, fy, x, y)) continue;
        // One magnitude serves both directions, which keeps the proportions, and each direction
        // gets back its sign so that dragging across the fixed point still mirrors. With sx = -2,
        // sy = 1.5 and handle 0, f is 2 and the call gets -2 and 2, if validation leaves f alone.
        c->Scale(std::copysign(f, sx), std::copysign(f, sy), x, y);
    }
    finishChange(all, before);
}

// Kinds 0 to 2 align tops, middles and bottoms and change only y; kinds 3 to 5 align left edges,
// centres and right edges and change only x. Other kinds are ignored.
void CODModel::AlignComponents(const CODComponentSet* members, int kind) {
    if (!members || members->IsEmpty() || kind < 0 || kind > 5) return;
    CODComponentSet items;
    GetArrangeItems(*members, items);
    const CODComponentSet* set = &items;
    if (set->IsEmpty()) return;
    // The last of the items left after filtering is the one the others line up with. The loop
    // stops short of it, so it stays where it is.
    const CODComponent* reference = (*set)[set->GetUpperBound()];
    for (INT_PTR i = 0; i + 1 < set->GetSize(); ++i) {
        CODComponent* c = (*set)[i];
        if (!c || !reference) continue;
        const CRect r = reference->GetBounds(), b = c->GetBounds();
        long long dx = 0, dy = 0;
        switch (kind) {
            case 0: dy = static_cast<long long>(r.top) - b.top; break;
            // Each middle is halved on its own before the subtraction. A reference from 0 to 100
            // has its middle at 50, a component from 20 to 41 at 30 (61 / 2), so dy is 20. The
            // sums are made in 64 bits, as two far coordinates may not fit a LONG.
            case 1: dy = (static_cast<long long>(r.top) + r.bottom) / 2 - (static_cast<long long>(b.top) + b.bottom) / 2; break;
            case 2: dy = static_cast<long long>(r.bottom) - b.bottom; break;
            case 3: dx = static_cast<long long>(r.left) - b.left; break;
            case 4: dx = (static_cast<long long>(r.left) + r.right) / 2 - (static_cast<long long>(b.left) + b.right) / 2; break;
            default: dx = static_cast<long long>(r.right) - b.right; break;
        }
        if (dx == 0 && dy == 0) continue;
        // One component per call, since every item has its own offset; going through
        // MoveComponents also takes its attached components along and updates connections.
        CODComponentSet one;
        one.Add(c);
        MoveComponents(one, static_cast<int>(dx), static_cast<int>(dy));
    }
    SetModifiedFlag(TRUE);
}

namespace {
// A symbol's labels follow it in its parent's child list (they paint with it): a symbol moves
// in the stacking order together with those of its labels that are children there.
std::vector<CODComponent*> stackingBlock(const CODComponent* parent, CODComponent* c) {
    // The component itself is always block[0] and its labels follow in label order.
    // GetCarriedLabels counts on this when it starts at 1.
    std::vector<CODComponent*> block{c};
    if (auto* s = dynamic_cast<CODSymbolComponent*>(c))
        for (int k = 0; k < s->GetLabelCount(); ++k)
            if (CODComponent* label = s->GetLabel(k); label && label->GetParent() == parent) block.push_back(label);
    return block;
}

// Such a label already travels in its owner's block. Handling it again on its own would take it
// out of its place behind the owner.
bool goesWithItsOwner(const CODComponentSet& set, const CODComponent* c) {
    auto* label = dynamic_cast<const CODLabelComponent*>(c);
    return label && label->GetOwner() && set.Find(label->GetOwner()) >= 0;
}
}  // namespace

void CODModel::OrderComponents(const CODComponentSet* set, int kind) {
    if (!set) return;
    // Directly in the child list: the components keep their ids and bounds, so neither the id
    // map nor the spatial index changes.
    const int count = GetChildCount();
    for (INT_PTR i = 0; i < set->GetSize(); ++i) {
        CODComponent* c = (*set)[i];
        const int at = FindChild(c);
        // Looked up afresh for each member, because the moves made for earlier members have
        // shifted the positions. Anything that is not a direct child is skipped.
        if (at < 0 || goesWithItsOwner(*set, c)) continue;
        bool moves = false;
        switch (kind) {
            case 0: case 1: moves = true; break;
            case 2: moves = at < count - 1; break;
            case 3: moves = at >= 1; break;
            default: break;
        }
        if (!moves) continue;
        const std::vector<CODComponent*> block = stackingBlock(this, c);
        int lowest = at, before = 0;
        for (CODComponent* m : block) {
            const int from = FindChild(m);
            lowest = std::min(lowest, from);
            // Counts the block's members that lay below the component, since taking them out
            // lowers its place by that many.
            if (from < at) ++before;
            m_children.RemoveAt(from);
        }
        // The place in the list without the block, as removing and inserting again gives it.
        const int rest = GetChildCount(), from = at - before;
        int to = from;
        switch (kind) {
            case 0: to = rest; break;
            case 1: to = 0; break;
            // One step up passes one neighbour outside the block. With children A, S, L, B, where
            // L is a label of S, moving S takes out S and L and leaves A, B; from is 1, to is 2,
            // and the list becomes A, B, S, L.
            case 2: to = std::min(from + 1, rest); break;
            default: to = from - 1; break;
        }
        for (std::size_t k = 0; k < block.size(); ++k) m_children.InsertAt(to + static_cast<int>(k), block[k]);
        // Positions below both the lowest removal and the insertion point are unchanged, so
        // reindexing can start at the smaller of the two.
        ReindexChildren(std::min(lowest, to));
    }
    sendUpdate(OD_UPDATE_STRUCTURE, set);
    SetModifiedFlag(TRUE);
}

// Lists the labels that OrderComponents would move although they are not in the set themselves.
// Only direct children of the model are considered, and labels already in out are not added twice.
void CODModel::GetCarriedLabels(const CODComponentSet& set, CODComponentSet& out) const {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        if (!set[i] || FindChild(set[i]) < 0) continue;
        const std::vector<CODComponent*> block = stackingBlock(this, set[i]);
        for (std::size_t k = 1; k < block.size(); ++k)
            if (set.Find(block[k]) < 0 && out.Find(block[k]) < 0) out.Add(block[k]);
    }
}

// Reduces a selection to what has to be placed on its own. A label whose owner is selected, or a
// link attached to a selected component, follows that component anyway and would be shifted twice
// if it were arranged too. The order of the set is kept, which AlignComponents needs to find its
// reference.
void CODModel::GetArrangeItems(const CODComponentSet& set, CODComponentSet& out) const {
    std::unordered_set<const CODComponent*> members;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) members.insert(set[i]);
    auto goesAlong = [&](CODComponent* c) {
        if (auto* label = dynamic_cast<const CODLabelComponent*>(c))
            return label->GetOwner() && members.count(label->GetOwner()) > 0;
        auto* link = dynamic_cast<const CODLinkComponent*>(c);
        if (!link) return false;
        CODConnectionSet connections;
        link->GetAllConnections(connections);
        for (INT_PTR j = 0; j < connections.GetSize(); ++j) {
            // The port at either end may belong to a member; one such end is enough for the link
            // to be left out.
            const CODPortComponent* far = link->GetOppositePort(connections[j]);
            if (far && far->GetOwner() && members.count(far->GetOwner())) return true;
        }
        return false;
    };
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (set[i] && !goesAlong(set[i]) && out.Find(set[i]) < 0) out.Add(set[i]);
}

// With even set, the gap argument is replaced by the average of the present gaps. Otherwise the
// given gap is used as it is, and only the first item is sure to stay.
void CODModel::spaceAlong(const CODComponentSet* set, bool horizontal, bool even, int gap) {
    if (!set) return;
    CODComponentSet items;
    GetArrangeItems(*set, items);
    // The order along the axis comes from the centres, not from the order of selection, so
    // neighbours are taken as they lie on the page.
    CODComponentOrderedSet ordered(horizontal ? &CODComponent::CompareCentreX : &CODComponent::CompareCentreY);
    for (INT_PTR i = 0; i < items.GetSize(); ++i) ordered.Add(items[i]);
    const INT_PTR n = ordered.GetSize();
    // Even spacing needs an item between two outer ones; a fixed gap already makes sense for two.
    if (n < (even ? 3 : 2)) return;
    auto nearEdge = [&](const CODComponent* c) {
        const CRect b = c->GetBounds();
        return horizontal ? std::min(b.left, b.right) : std::min(b.top, b.bottom);
    };
    auto farEdge = [&](const CODComponent* c) {
        const CRect b = c->GetBounds();
        return horizontal ? std::max(b.left, b.right) : std::max(b.top, b.bottom);
    };
    if (even) {
        // Overlaps count as negative gaps. Items at 0 to 10, 20 to 30 and 60 to 70 have gaps of 10
        // and 30, so the sum is 40 and the gap 20: the middle item moves to 30 to 40 and the last
        // stays at 60. The division drops the remainder, so the last item may shift by a few
        // units.
        long long sum = 0;
        for (INT_PTR i = 1; i < n; ++i) sum += static_cast<long long>(nearEdge(ordered[i])) - farEdge(ordered[i - 1]);
        gap = static_cast<int>(sum / (n - 1));
    }
    // Each item moves as a move command moves it: its labels along, its links rerouted, and
    // its old place kept for the repaint.
    for (INT_PTR i = 1; i < n; ++i) {
        // The far edge of the item before is read after that item has moved, so the items must be
        // handled in ascending order. An offset that does not fit an int leaves its item in place.
        const long long d = static_cast<long long>(farEdge(ordered[i - 1])) + gap - nearEdge(ordered[i]);
        if (d == 0 || !std::in_range<int>(d)) continue;
        CODComponentSet one;
        one.Add(ordered[i]);
        if (horizontal) MoveComponents(one, static_cast<int>(d), 0);
        else MoveComponents(one, 0, static_cast<int>(d));
    }
    SetModifiedFlag(TRUE);
}

// The gap of 0 in the two even forms is only a filler, as spaceAlong works out its own.
void CODModel::SpaceAcross(const CODComponentSet* set) { spaceAlong(set, true, true, 0); }
void CODModel::SpaceDown(const CODComponentSet* set) { spaceAlong(set, false, true, 0); }
void CODModel::SpaceAcrossBy(const CODComponentSet* set, int gap) { spaceAlong(set, true, false, gap); }
void CODModel::SpaceDownBy(const CODComponentSet* set, int gap) { spaceAlong(set, false, false, gap); }

// A negative width or height means that side keeps its present length, which is how the width-only
// and height-only forms below call it. The present size is taken from the extent region rather
// than from GetBounds.
void CODModel::setSizeOf(const CODComponentSet* members, int width, int height, int handle) {
    if (!members) return;
    CODComponentSet items;
    GetArrangeItems(*members, items);
    const CODComponentSet* set = &items;
    // The old places of the items and what goes along with them are repainted.
    const CODComponentSet all =
        workList(items, [](CODComponent* c, CODComponentSet& out) { c->GetAttachedComponents(out); });
    std::vector<CRect> before;
    // All boxes are taken before the first item is resized, because resizing one item may already
    // shift what is attached to it.
    for (INT_PTR i = 0; i < all.GetSize(); ++i) before.push_back(all[i]->GetBounds());
    for (INT_PTR i = 0; i < set->GetSize(); ++i) {
        CODComponent* c = (*set)[i];
        if (!c) continue;
        CODRgn extent;
        const CRect b = c->CalcExtentRegion(extent).GetBounds();
        // The sides in 64 bits: a component wider or taller than a LONG keeps that side too.
        const std::int64_t ownWidth = std::int64_t{b.right} - b.left;
        const std::int64_t ownHeight = std::int64_t{b.bottom} - b.top;
        const std::int64_t w = width >= 0 ? width : ownWidth, h = height >= 0 ? height : ownHeight;
        // The cast there and back tells whether a side fits the LONG fields of SIZE.
        if (w == static_cast<LONG>(w) && h == static_cast<LONG>(h)) {
            c->ScaleToSize(SIZE{static_cast<LONG>(w), static_cast<LONG>(h)}, handle);
        } else if (w != 0 && h != 0) {
            // A side no SIZE holds: scaled as ScaleToSize scales, about the same handle point.
            float ax, ay;
            CODGlobal::GetRectHandlePointF(b, handle, ax, ay);
            c->Scale(vld::diagram::SizeFactor(w, ownWidth), vld::diagram::SizeFactor(h, ownHeight), ax, ay);
        }
    }
    finishChange(all, before);
}

void CODModel::SetComponentsWidth(const CODComponentSet* set, int width, int handle) {
    setSizeOf(set, width, -1, handle);
}
void CODModel::SetComponentsHeight(const CODComponentSet* set, int height, int handle) {
    setSizeOf(set, -1, height, handle);
}
void CODModel::SetComponentsSize(const CODComponentSet* set, SIZE size, int handle) {
    setSizeOf(set, size.cx, size.cy, handle);
}

// Moves the members from the model into the group and then puts the group in the model. The group
// must not be a child already. Members that are not direct children, or that CanGroup refuses,
// stay where they are.
BOOL CODModel::GroupComponents(const CODComponentSet* set, CODComponent* group, int index) {
    if (!set || !group || group == this || FindChild(group) >= 0) return FALSE;
    CRect u;
    bool first = true;
    for (INT_PTR i = 0; i < set->GetSize(); ++i) {
        CODComponent* c = (*set)[i];
        if (!c || c == group || !c->CanGroup(set)) continue;
        const int at = FindChild(c);
        if (at < 0) continue;
        // Keeps the component alive between leaving the model and entering the group, when no list
        // may hold it.
        SmartPtr<CODComponent> hold(c);
        RemoveChildAt(at);
        group->AppendChild(c);
        // The union is gathered while the members still have model coordinates; the shift below
        // makes them relative.
        CRect b = c->GetRegion().GetBounds();
        b.NormalizeRect();
        if (first) u = b;
        else u.UnionRect(u, b);
        first = false;
    }
    // The children's coordinates become relative to the group's corner.
    for (INT_PTR i = 0; i < group->GetChildCount(); ++i) {
        CODComponent* c = group->GetChild(i);
        c->OnGrouped(group);
        CODTransform t;
        c->GetTransform(t);
        // This shift and the group's own translation cancel out, so nothing moves on the page.
        // With u at (100, 50), a point at (120, 60) becomes (20, 10) within the group, and the
        // group's translation by (100, 50) shows it at (120, 60) again.
        t.Translate(-u.left, -u.top);
        c->SetTransform(t);
    }
    if (group->GetChildCount() > 0) {
        if (group->GetType().IsEmpty()) group->SetType(vld::diagram::LoadResourceString(IDS_OD_GROUP));
        if (group->GetName().IsEmpty()) group->SetName(vld::diagram::LoadResourceString(IDS_OD_GROUP));
        // Any transform the group carried is dropped first, so that the translation alone places
        // it.
        group->SetTransformObject(nullptr);
        group->Translate(u.left, u.top);
        CODRgn tmp;
        group->UpdateRegion(tmp, FALSE);
        // The members have left the child list: an index past its end puts the group last
        // instead of losing the whole selection.
        if (index < 0 || index >= GetChildCount()) AppendChild(group);
        else InsertChild(group, index);
    }
    SetModifiedFlag(TRUE);
    return TRUE;
}

// Puts the children back into the model and lets the group go. The optional map gives the child
// positions to restore, such as those held before grouping.
BOOL CODModel::UngroupComponent(CODComponent* group, const std::map<CODComponent*, int>* indexes) {
    if (!group || group->GetChildCount() == 0 || !IsGroup(group)) return FALSE;
    const int where = FindChild(group);
    if (where < 0) return FALSE;
    // Removing the group from the child list may drop its last reference, yet its children and
    // transform are still needed below.
    SmartPtr<CODComponent> holdGroup(group);
    RemoveChildAt(where);
    // Held here so that the children outlive RemoveAllChildren until the model takes them.
    std::vector<SmartPtr<CODComponent>> children;
    for (INT_PTR i = 0; i < group->GetChildren().GetSize(); ++i) children.emplace_back(group->GetChildren()[i]);
    CODTransform outer;
    group->GetTransform(outer);
    for (auto& c : children) {
        CODTransform own;
        c->GetTransform(own);
        // The group's transform is folded into the child's own, so the child keeps its place on
        // the page once the group no longer applies it.
        c->SetTransform(outer.Compose(own));
    }
    auto recorded = [&](CODComponent* c) {
        if (!indexes) return -1;
        const auto it = indexes->find(c);
        return it == indexes->end() ? -1 : it->second;
    };
    if (indexes) {
        // Ascending recorded indexes, those without one last: each insertion then lands exactly.
        std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
            const int ra = recorded(a.get()), rb = recorded(b.get());
            // Two children without an index compare as equal, and the stable sort then keeps their
            // order from the group.
            if (ra < 0 || rb < 0) return ra >= 0 && rb < 0;
            return ra < rb;
        });
    }
    group->RemoveAllChildren();
    int next = where;
    for (auto& c : children) {
        int at = recorded(c.get());
        // Children without a recorded index fill the place where the group stood, one after
        // another: a group at 3 with three such children gives 3, 4 and 5.
        if (at < 0) at = next++;
        if (at > GetChildCount()) at = GetChildCount();
        CODRgn tmp;
        c->UpdateRegion(tmp, FALSE);
        InsertChild(c.get(), at);
        forgetConnectionEvents(c.get());
    }
    group->SetTransformObject(nullptr);
    SetModifiedFlag(TRUE);
    return TRUE;
}

// A label moved without its owner has its spacing to the owner changed instead of being
// translated. TRUE tells MoveComponents that the move is done. When the owner moves too, FALSE
// leaves the label to the ordinary move.
BOOL CODModel::moveAlongOwner(CODComponent* component, const CODComponentSet& moving, int dx, int dy) {
    auto* label = dynamic_cast<CODLabelComponent*>(component);
    if (!label || !label->GetOwner() || !label->IsTextOrientationEnabled()) return FALSE;
    if (moving.Find(label->GetOwner()) >= 0) return FALSE;
    label->OffsetSpacing(dx, dy);
    return TRUE;
}

void CODModel::forgetConnectionEvents(CODComponent* component) {
    if (auto* s = dynamic_cast<CODSymbolComponent*>(component)) s->ClearConnectionEvents();
}

// Only symbols take part; other components in the list are passed over. One map is shared by all
// the flushes of a call.
void CODModel::UpdateConnections(const CODComponentSet& changed) {
    CODConnectionMap map;
    for (INT_PTR i = 0; i < changed.GetSize(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(changed[i])) CODSymbolComponent::FlushConnectionEvents(s, map);
}

// ================================ the graph face ================================

BOOL CODModel::QueryGuid(REFGUID guid, void** ppvObj) {
    // The base class answers first, and only what it refuses is compared with the graph interface.
    if (MvcPresentationModel_T::QueryGuid(guid, ppvObj)) return TRUE;
    if (!ppvObj || guid != IID_IODGraph) return FALSE;
    *ppvObj = static_cast<IODGraph*>(this);
    return TRUE;
}

namespace {
template <class Face>
Face* faceOf(CODComponent* c, REFGUID guid) {
    // The caller gets a reference of its own and must release it. GetNode and GetEdge hand this
    // on, and give null when the component lacks the requested interface.
    void* face = nullptr;
    if (!c || !c->QueryGuid(guid, &face) || !face) return nullptr;
    auto* f = static_cast<Face*>(face);
    f->AddRef();
    return f;
}
}  // namespace

IODNode* CODModel::GetNode(int id) { return faceOf<IODNode>(LookupId(id), IID_IODNode); }
IODEdge* CODModel::GetEdge(int id) { return faceOf<IODEdge>(LookupId(id), IID_IODEdge); }
