// The model's editing operations: what the diagram commands ask of it to move, turn, scale,
// space, size, stack, group and ungroup components.
#include <algorithm>
#include <vector>

#include "vld/diagram/model.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/resource.h"

namespace {

void addOnce(CODComponentSet& out, CODComponent* c) {
    if (!c) return;
    for (INT_PTR i = 0; i < out.GetSize(); ++i)
        if (out[i] == c) return;
    out.Add(c);
}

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
IODVertices* verticesOf(CODComponent* c) {
    void* face = nullptr;
    return c && c->QueryGuid(IID_IODVertices, &face) ? static_cast<IODVertices*>(face) : nullptr;
}

void regionChanged(CODComponent* c) {
    CODRgn tmp;
    c->UpdateRegion(tmp, TRUE);
}
}  // namespace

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
            v->MoveVertex(index, dx, dy);
            regionChanged(set[i]);
        }
    SetModifiedFlag(TRUE);
}

BOOL CODModel::IsGroup(const CODComponent* component) {
    const char* name = vld::diagram::LoadResourceString(IDS_OD_GROUP);
    return component && name && component->GetType() == name;
}

BOOL CODModel::LimitMoveOffset(const CODComponentSet& set, int& dx, int& dy, const RECT* rect) const {
    CRect r = rect ? CRect(*rect) : unionOfBounds(set);
    r.NormalizeRect();
    CRect canvas = m_rcBounds;
    canvas.NormalizeRect();
    if (r.Width() > canvas.Width() || r.Height() > canvas.Height()) return FALSE;
    // In 64 bits: an offset from a far-off rectangle must not wrap.
    long long x = dx, y = dy;
    if (r.right + x > canvas.right) x = static_cast<long long>(canvas.right) - r.right;
    if (r.bottom + y > canvas.bottom) y = static_cast<long long>(canvas.bottom) - r.bottom;
    if (r.left + x < canvas.left) x = static_cast<long long>(canvas.left) - r.left;
    if (r.top + y < canvas.top) y = static_cast<long long>(canvas.top) - r.top;
    dx = static_cast<int>(x);
    dy = static_cast<int>(y);
    return TRUE;
}

void CODModel::MoveComponents(const CODComponentSet& set, int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    CODComponentSet all;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) addOnce(all, set[i]);
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        if (!set[i]) continue;
        CODComponentSet along;
        set[i]->GetAttachedComponents(along);
        for (INT_PTR j = 0; j < along.GetSize(); ++j) addOnce(all, along[j]);
    }
    for (INT_PTR i = 0; i < all.GetSize(); ++i) all[i]->Translate(dx, dy);
    UpdateConnections(all);
    SetModifiedFlag(TRUE);
}

void CODModel::RotateComponents(const CODComponentSet& set, int angle, int aspectX, int aspectY) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        CODComponent* c = set[i];
        if (!c) continue;
        float x, y;
        c->GetBoundsHandlePointF(8, x, y);
        c->Rotate(angle, x, y, aspectX, aspectY);
    }
    UpdateConnections(set);
    SetModifiedFlag(TRUE);
}

void CODModel::ScaleComponents(const CODComponentSet& set, float sx, float sy, int handle) {
    if (sx == 1.0f && sy == 1.0f) return;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        CODComponent* c = set[i];
        if (!c) continue;
        float x, y;
        c->GetBoundsHandlePointF(handle, x, y);
        c->Scale(sx, sy, x, y);
    }
    UpdateConnections(set);
    SetModifiedFlag(TRUE);
}

void CODModel::OrderComponents(const CODComponentSet& set, int kind) {
    // Directly in the child list: the components keep their ids and bounds, so neither the id
    // map nor the spatial index changes.
    const int count = GetChildCount();
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        CODComponent* c = set[i];
        const int at = FindChild(c);
        if (at < 0) continue;
        int to = at;
        switch (kind) {
            case 0: to = GetChildCount() - 1; break;
            case 1: to = 0; break;
            case 2: to = at < count - 1 ? at + 1 : at; break;
            case 3: to = at > 0 ? at - 1 : at; break;
            default: break;
        }
        if (to == at) continue;
        m_children.RemoveAt(at);
        m_children.InsertAt(to, c);
        ReindexChildren(std::min(at, to));
    }
    sendUpdate(OD_UPDATE_STRUCTURE, &set);
    SetModifiedFlag(TRUE);
}

void CODModel::spaceAlong(const CODComponentSet& set, bool horizontal, bool even, int gap) {
    CODComponentOrderedSet ordered(horizontal ? &CODComponent::CompareCentreX : &CODComponent::CompareCentreY);
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (set[i]) ordered.Add(set[i]);
    const INT_PTR n = ordered.GetSize();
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
        long long sum = 0;
        for (INT_PTR i = 1; i < n; ++i) sum += static_cast<long long>(nearEdge(ordered[i])) - farEdge(ordered[i - 1]);
        gap = static_cast<int>(sum / (n - 1));
    }
    for (INT_PTR i = 1; i < n; ++i) {
        const long long d = static_cast<long long>(farEdge(ordered[i - 1])) + gap - nearEdge(ordered[i]);
        if (d == 0) continue;
        if (horizontal) ordered[i]->Translate(static_cast<int>(d), 0);
        else ordered[i]->Translate(0, static_cast<int>(d));
    }
    UpdateConnections(set);
    SetModifiedFlag(TRUE);
}

void CODModel::SpaceEvenlyHorizontal(const CODComponentSet& set) { spaceAlong(set, true, true, 0); }
void CODModel::SpaceEvenlyVertical(const CODComponentSet& set) { spaceAlong(set, false, true, 0); }
void CODModel::SpaceHorizontal(const CODComponentSet& set, int gap) { spaceAlong(set, true, false, gap); }
void CODModel::SpaceVertical(const CODComponentSet& set, int gap) { spaceAlong(set, false, false, gap); }

void CODModel::setSizeOf(const CODComponentSet& set, int width, int height, int handle) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        CODComponent* c = set[i];
        if (!c) continue;
        const CRect b = c->GetBounds();
        // A side of no extent cannot be scaled to a size: it stays.
        const float sx = width >= 0 && b.Width() != 0 ? static_cast<float>(width) / static_cast<float>(b.Width()) : 1.0f;
        const float sy =
            height >= 0 && b.Height() != 0 ? static_cast<float>(height) / static_cast<float>(b.Height()) : 1.0f;
        if (sx == 1.0f && sy == 1.0f) continue;
        float x, y;
        c->GetBoundsHandlePointF(handle, x, y);
        c->Scale(sx, sy, x, y);
    }
    UpdateConnections(set);
    SetModifiedFlag(TRUE);
}

void CODModel::SetComponentsWidth(const CODComponentSet& set, int width, int handle) {
    setSizeOf(set, width, -1, handle);
}
void CODModel::SetComponentsHeight(const CODComponentSet& set, int height, int handle) {
    setSizeOf(set, -1, height, handle);
}
void CODModel::SetComponentsSize(const CODComponentSet& set, SIZE size, int handle) {
    setSizeOf(set, size.cx, size.cy, handle);
}

BOOL CODModel::GroupComponents(const CODComponentSet& set, CODComponent* group, int position) {
    if (!group || group == this || FindChild(group) >= 0) return FALSE;
    CODComponentSet members;
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (set[i] != group && FindChild(set[i]) >= 0) addOnce(members, set[i]);
    if (members.IsEmpty()) return TRUE;
    const CRect u = unionOfBounds(members);
    for (INT_PTR i = 0; i < members.GetSize(); ++i) {
        SmartPtr<CODComponent> hold(members[i]);
        RemoveChild(members[i]);
        // The group carries the offset to the union's corner; the member keeps its place.
        members[i]->Translate(-u.left, -u.top);
        group->AppendChild(members[i]);
    }
    if (group->GetType().IsEmpty()) group->SetType(vld::diagram::LoadResourceString(IDS_OD_GROUP));
    if (group->GetName().IsEmpty()) group->SetName(vld::diagram::LoadResourceString(IDS_OD_GROUP));
    CODTransform at;
    at.Translate(u.left, u.top);
    group->SetTransform(at);
    CODRgn tmp;
    group->UpdateRegion(tmp, FALSE);
    if (position < 0 || position > GetChildCount()) AppendChild(group);
    else InsertChild(group, position);
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CODModel::UngroupComponents(CODComponent* group, const std::map<CODComponent*, int>* positions) {
    if (!group || group->GetChildCount() == 0 || !IsGroup(group)) return FALSE;
    const int where = FindChild(group);
    if (where < 0) return FALSE;
    SmartPtr<CODComponent> holdGroup(group);
    RemoveChildAt(where);
    std::vector<SmartPtr<CODComponent>> children;
    for (INT_PTR i = 0; i < group->GetChildren().GetSize(); ++i) children.emplace_back(group->GetChildren()[i]);
    group->RemoveAllChildren();
    CODTransform outer;
    group->GetTransform(outer);
    for (auto& c : children) {
        CODTransform own;
        c->GetTransform(own);
        c->SetTransform(outer.Compose(own));
    }
    auto recorded = [&](CODComponent* c) {
        if (!positions) return -1;
        const auto it = positions->find(c);
        return it == positions->end() ? -1 : it->second;
    };
    if (positions) {
        // Ascending recorded positions, those without one last: each insertion then lands exactly.
        std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
            const int ra = recorded(a.get()), rb = recorded(b.get());
            if (ra < 0 || rb < 0) return ra >= 0 && rb < 0;
            return ra < rb;
        });
    }
    int next = where;
    CODComponentSet moved;
    for (auto& c : children) {
        int at = recorded(c.get());
        if (at < 0) at = next++;
        if (at > GetChildCount()) at = GetChildCount();
        InsertChild(c.get(), at);
        CODRgn tmp;
        c->UpdateRegion(tmp, FALSE);
        moved.Add(c.get());
    }
    CODRgn tmp;
    group->UpdateRegion(tmp, FALSE);
    UpdateConnections(moved);
    SetModifiedFlag(TRUE);
    return TRUE;
}
