// Targets as diagram components: their drawing, deletion, parents, demo sets and drags.
#include <cmath>
#include <cstdio>

#include "vld/diagram/line.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/text.h"
#include "vld/measuring_dc.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

namespace {

// NaN and values beyond the range of LONG are dealt with before the cast, which would be undefined
// for them.
LONG Trunc(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<LONG>(v);
}

void SetTargetFlag(CODComponent* c, int id, bool on) {
    c->SetValue(id, on ? 1 : 0);
}

// One device context, made on first use and shared by the labels of all targets.
CMeasuringDC& Measure() {
    static CMeasuringDC dc;
    return dc;
}

// Corners run from top left by way of top right. Callers take corners 0 and 2 as the bounding box.
std::vector<POINT> Square(float x, float y, float half) {
    const LONG l = Trunc(x - half), t = Trunc(y - half), r = Trunc(x + half), b = Trunc(y + half);
    return {{l, t}, {r, t}, {r, b}, {l, b}};
}

}  // namespace

// Id 0 means no component and is not looked up. The cast lets const methods use LookupId.
CODComponent* CKDMapModel::Component(int id) const {
    return id != 0 ? const_cast<CKDMapModel*>(this)->LookupId(id) : nullptr;
}

void CKDMapModel::DeleteTargetComponents(int slot) {
    KDTarget& t = Target(slot);
    for (int* id : {&t.dotId, &t.labelId, &t.circleId, &t.priLineId, &t.secLineId, &t.sectorId}) {
        if (CODComponent* c = Component(*id)) RemoveChild(c);
        *id = 0;
    }
}

// Builds the six parts with placeholder shapes and leaves their real geometry to DrawTarget. The
// slot must be in use by then, as DrawTarget returns early otherwise. Old parts are removed first,
// so a repeated call leaves no duplicates.
void CKDMapModel::CreateTargetComponents(int slot) {
    DeleteTargetComponents(slot);
    KDTarget& t = Target(slot);
    auto add = [this](CODComponent* c) {
        AppendChild(c);
        return c->GetId();
    };
    auto* dot = new CODEllipseComponent;
    dot->Create(0, 0, 1, 1);
    t.dotId = add(dot);
    auto* label = new CODTextComponent;
    label->CreateInRect(RECT{0, 0, 60, 60}, &Measure());
    t.labelId = add(label);
    auto* circle = new CODEllipseComponent;
    circle->Create(0, 0, 1, 1);
    t.circleId = add(circle);
    const POINT two[] = {{0, 0}, {1, 1}};
    auto* pri = new CODLineComponent;
    pri->Create(two, 2);
    t.priLineId = add(pri);
    auto* sec = new CODLineComponent;
    sec->Create(two, 2);
    t.secLineId = add(sec);
    const POINT three[] = {{0, 0}, {1, 0}, {1, 1}};
    auto* sector = new CODPolygonComponent;
    sector->Create(three, 3);
    t.sectorId = add(sector);
    DrawTarget(slot);
}

// Draws a line and its arrowhead as one stroke, with the head's point on the parent. For a parent
// at (0,0) and a target at (100,0), the stroke runs to (15,0), out to (14,-5), to the parent, to
// (14,5) and back to (15,0).
std::vector<POINT> CKDMapModel::ParentLinePoints(CKDPoint target, CKDPoint parent) {
    const float m = AngleBetween(parent.x, parent.y, target.x, target.y);
    auto tip = [&](float a) { return PolarPointInt(15.0f, a, parent.x, parent.y); };
    return {{Trunc(target.x), Trunc(target.y)}, tip(m), tip(m + 20.0f), {Trunc(parent.x), Trunc(parent.y)},
            tip(m - 20.0f), tip(m)};
}

// Outlines the sector: outwards along the start angle, along the outer arc, inwards along the end
// angle and back along the inner arc. The middle angle is taken from the current positions, so
// relStart and relEnd must be up to date but primaryAngle need not be.
std::vector<POINT> CKDMapModel::SectorPoints(int slot) const {
    const KDTarget& t = Target(slot);
    const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
    const float m = AngleBetween(p.x, p.y, t.pos.x, t.pos.y);
    const float s = m + t.relStart, e = m + t.relEnd;
    const float ri = t.innerRadius, ro = t.outerRadius;
    std::vector<POINT> v;
    v.push_back(PolarPointInt(ri, s, p.x, p.y));
    v.push_back(PolarPointInt(ro, s, p.x, p.y));
    // 2-degree steps; a sector wider than a few turns is cut to what can be seen.
    for (float a = s + 2.0f; a < e && v.size() < 4000; a += 2.0f) v.push_back(PolarPointInt(ro, a, p.x, p.y));
    // The exact end is added by itself, as the steps stop before it. A sector from -25 to 25 has
    // 24 points between the two ends of its outer arc.
    v.push_back(PolarPointInt(ro, e, p.x, p.y));
    v.push_back(PolarPointInt(ri, e, p.x, p.y));
    for (float a = e - 2.0f; a > s && v.size() < 8000; a -= 2.0f) v.push_back(PolarPointInt(ri, a, p.x, p.y));
    v.push_back(PolarPointInt(ri, s, p.x, p.y));
    return v;
}

// Updates all six parts in place from the target's data. Parts that do not suit the target's kind
// are hidden and not removed, so a change of kind needs no new components.
void CKDMapModel::DrawTarget(int slot) {
    if (!IsUsed(slot)) return;
    KDTarget& t = Target(slot);
    // A missing dot is taken to mean that the whole set is missing. The ids in t are new
    // afterwards, so components must be looked up after this line.
    if (Component(t.dotId) == nullptr) CreateTargetComponents(slot);
    const COLORREF color = TargetColor(t.color);
    // Sets the look shared by all parts and makes them unselectable and fixed, so anything special
    // to one part has to be set after this call.
    auto style = [&](CODComponent* c, const char* part, int width, int lineStyle, COLORREF lineColor, bool visible) {
        NameComponent(c, TargetComponentName(part, slot));
        SetTargetFlag(c, OD_PROP_EDIT_READONLY, false);
        SetTargetFlag(c, OD_PROP_EDIT_CANSELECT, false);
        SetTargetFlag(c, OD_PROP_EDIT_CANMOVE, false);
        SetTargetFlag(c, OD_PROP_FILL_TRANSPARENT, true);
        c->SetValue(OD_PROP_LINE_COLOR, static_cast<DWORD>(lineColor));
        c->SetValue(OD_PROP_LINE_WIDTH, width);
        c->SetValue(OD_PROP_LINE_STYLE, lineStyle);
        SetTargetFlag(c, OD_PROP_VISIBLE, visible);
        c->UpdateRegionAndNotify();
    };
    const bool child = t.kind == KD_RELATIVE || t.kind == KD_REFERENCE;

    auto* dot = static_cast<CODEllipseComponent*>(Component(t.dotId));
    const auto d = Square(t.pos.x, t.pos.y, t.radius);
    dot->Create(d[0].x, d[0].y, d[2].x, d[2].y);
    style(dot, "", 2, 0, color, true);
    // After style, which has just cleared both flags. The dot is the one part that can be dragged,
    // and PerformCoreTransformations therefore reads the dots' transforms alone.
    SetTargetFlag(dot, OD_PROP_EDIT_CANSELECT, true);
    SetTargetFlag(dot, OD_PROP_EDIT_CANMOVE, true);
    if (t.kind == KD_REFERENCE) {
        SetTargetFlag(dot, OD_PROP_FILL_TRANSPARENT, false);
        dot->SetValue(OD_PROP_FILL_COLOR, static_cast<DWORD>(color));
    }

    auto* label = static_cast<CODTextComponent*>(Component(t.labelId));
    // A box of 60 by 60 whose centre lies 10 above the target.
    const auto l = Square(t.pos.x, t.pos.y - 10.0f, 30.0f);
    label->CreateInRect(RECT{l[0].x, l[0].y, l[2].x, l[2].y}, &Measure());
    label->SetText(CString(t.name.c_str()));
    style(label, "Text", 0, 5, color, true);

    auto* circle = static_cast<CODEllipseComponent*>(Component(t.circleId));
    // circleOffset lets the circle stay where it was when its target is dragged away from its
    // centre; see ConstrainMovedTarget.
    const float cx = static_cast<float>(Trunc(t.pos.x) + Trunc(t.circleOffset.x));
    const float cy = static_cast<float>(Trunc(t.pos.y) + Trunc(t.circleOffset.y));
    const auto c = Square(cx, cy, t.circleRadius);
    circle->Create(c[0].x, c[0].y, c[2].x, c[2].y);
    style(circle, "FixedSearch", 0, 3, color, t.kind == KD_FIXED && t.searchMethod == KD_CIRCLE);

    auto* pri = static_cast<CODLineComponent*>(Component(t.priLineId));
    const bool hasPrimary = child && IsUsed(t.primary);
    // Without a primary the line keeps its old points, which do not show because it is hidden.
    if (hasPrimary) pri->SetVertexArray(ParentLinePoints(t.pos, Target(t.primary).pos));
    style(pri, "PriLine", 0, 0, color, hasPrimary);

    auto* sec = static_cast<CODLineComponent*>(Component(t.secLineId));
    const bool hasSecondary = child && IsUsed(t.secondary);
    if (hasSecondary) sec->SetVertexArray(ParentLinePoints(t.pos, Target(t.secondary).pos));
    // COLORREF holds red in the low byte, so 0x8080FF is a light red.
    style(sec, "SecLine", 0, 2, t.kind == KD_REFERENCE ? 0x8080FF : color, hasSecondary);

    auto* sector = static_cast<CODPolygonComponent*>(Component(t.sectorId));
    if (t.kind == KD_RELATIVE) sector->SetVertexArray(SectorPoints(slot));
    style(sector, "RelativeSearchRegion", 0, 3, color, t.kind == KD_RELATIVE);
}

// With finishMove set, a pending drag is settled and the layout run before drawing. All targets
// are drawn, since one move can shift its descendants.
void CKDMapModel::RedrawTargets(bool finishMove) {
    if (finishMove) FinishTargetMove();
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i)
        if (IsUsed(i)) DrawTarget(i);
}

// Returns false for an unused slot or when the user declines. It neither looks for children nor
// redraws nor marks the map as modified; callers do that.
bool CKDMapModel::DeleteTarget(int slot, bool ask) {
    if (!IsUsed(slot)) return false;
    if (ask) {
        char text[256];
        std::snprintf(text, sizeof text, "Delete %s target %s?", GetTargetKindNameOf(slot).c_str(),
                      Target(slot).name.c_str());
        if (vld::ui::messageBox(text, "KDMap", vld::ui::MB_YESNO) != vld::ui::IDYES) return false;
    }
    ClearTarget(slot);
    return true;
}

// Deletes from the leaves up. If a parent and its child are both selected, the child goes first,
// and the parent then has no children and is found in the next pass. A target with a child outside
// the selection stays.
bool CKDMapModel::DeleteSelectedTargets(CODComponentSet& selection) {
    bool asked = false, deleted = false;
    for (;;) {
        INT_PTR found = -1;
        for (INT_PTR i = 0; i < selection.GetSize() && found < 0; ++i) {
            CODComponent* c = selection[i];
            // Components with names shorter than 7 characters count as no target.
            const int slot = c != nullptr && std::string(c->GetName().str()).size() >= 7
                                 ? TargetIndexOfComponent(c)
                                 : -1;
            if (IsUsed(slot) && HasNoChildren(slot)) found = i;
        }
        if (found < 0) break;
        // The question comes once, before the first deletion, so declining leaves all targets in
        // place. If nothing can be deleted, it is not asked.
        if (!asked) {
            asked = true;
            if (vld::ui::messageBox("Delete all selected targets? (Cannot undo this delete!)", "KDMap",
                                    vld::ui::MB_YESNO) != vld::ui::IDYES)
                return false;
        }
        // The slot is read before the selection shrinks. The loop below runs backwards so that
        // RemoveAt does not shift entries still to be visited.
        const int slot = TargetIndexOfComponent(selection[found]);
        // Every selected part of the target goes from the selection with it.
        for (INT_PTR i = selection.GetSize() - 1; i >= 0; --i)
            if (TargetIndexOfComponent(selection[i]) == slot) selection.RemoveAt(i);
        // Comes after the selection has been cleared of this target's parts, so the next pass does
        // not look at them again.
        DeleteTarget(slot, false);
        deleted = true;
    }
    if (deleted) {
        RedrawTargets(true);
        SetModifiedFlag(TRUE);
    }
    return deleted;
}

// Leaves out the slot itself and the targets below it, since choosing one of them would close a
// loop of parents that the layout might never settle. A slot outside the valid range gives all
// used targets.
std::vector<int> CKDMapModel::ParentChoices(int slot) const {
    std::vector<int> out;
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        if (i == slot || !IsUsed(i)) continue;
        if (IsSlot(slot) && (ChildOfTarget(i, slot) || Target(i).primary == slot || Target(i).secondary == slot))
            continue;
        out.push_back(i);
    }
    return out;
}

// --- demo sets ----------------------------------------------------------------------------

int CKDMapModel::AddDemoTargets(int x, int y, int set) {
    // One row describes one child. primary and secondary index the targets made so far in the set,
    // so a row must come after the rows it refers to; -1 means no secondary.
    struct Demo {
        int set;
        int kind, color;
        int primary, secondary;  // letters of the set: 0 is A
        float outer, inner, start, end;
        float dist, refAngle;
    };
    static const Demo kDemos[] = {
        {1, KD_RELATIVE, 2, 0, -1, 53, 27, -180, 180, 40, 1},   {1, KD_RELATIVE, 0, 0, 1, 113, 87, -25, 25, 100, -91},
        {1, KD_REFERENCE, 4, 0, -1, 0, 0, 0, 0, 125, 135},      {2, KD_RELATIVE, 2, 0, -1, 187, 161, -30, 40, 173, -73},
        {2, KD_RELATIVE, 2, 1, -1, 113, 94, -40, 40, 103, -106}, {2, KD_RELATIVE, 0, 2, -1, 75, 57, -25, 25, 64, -153},
        {2, KD_REFERENCE, 4, 0, 2, 0, 0, 0, 0, 184, -47},       {2, KD_REFERENCE, 4, 1, 2, 0, 0, 0, 0, 116, 79},
        {2, KD_REFERENCE, 4, 0, -1, 0, 0, 0, 0, 107, 30},       {3, KD_RELATIVE, 2, 0, -1, 225, 205, -20, 20, 215, -90},
        {3, KD_REFERENCE, 4, 0, -1, 0, 0, 0, 0, 130, -45},      {3, KD_REFERENCE, 4, 0, 1, 0, 0, 0, 0, 220, 60},
        {4, KD_RELATIVE, 2, 0, -1, 200, 100, -45, 45, 150, -45},
    };
    int made = 0;
    std::vector<int> slots;
    // The fixed target becomes entry 0, on which the rows build. If no target can be made here,
    // the result is 0.
    const int a = InitNewFixedTargetItem(static_cast<float>(x), static_cast<float>(y), KD_FIXED, 0, KD_FULL_SCREEN,
                                         3.0f, 21.0f, "");
    if (a >= 0) {
        slots.push_back(a);
        ++made;
        for (const Demo& d : kDemos) {
            if (d.set != set) continue;
            const int s = NewChildTarget(d.kind, d.color, 3.0f, "");
            // Later rows may refer to the missing target by index, so the set ends here. Those
            // already made stay and are counted.
            if (s < 0) break;
            KDTarget& t = Target(s);
            t.primary = slots[static_cast<std::size_t>(d.primary)];
            t.secondary = d.secondary >= 0 ? slots[static_cast<std::size_t>(d.secondary)] : -1;
            t.outerRadius = d.outer;
            t.innerRadius = d.inner;
            t.relStart = d.start;
            t.relEnd = d.end;
            t.angleMode = KD_RELATIVE_ANGLES;
            // No position is set: EnforceReferenceAngles below works it out from dist and
            // refAngle. In set 4, a distance of 150 at -45 degrees puts the child about 106 to the
            // right of the fixed target and 106 below it.
            t.dist = d.dist;
            t.refAngle = d.refAngle;
            slots.push_back(s);
            ++made;
        }
    }
    EnforceReferenceAngles();
    RedrawTargets(true);
    RedrawTargets(true);
    return made;
}

// --- drags --------------------------------------------------------------------------------

void CKDMapModel::BeginTargetDrag(const CODComponentSet& selection, bool sectorFollows) {
    // Cleared first, so a selection of none or several components leaves no state from an earlier
    // drag. FinishTargetMove reads the flag and clears it.
    m_dragSectorFollows = false;
    m_dragSlot = -1;
    if (selection.GetSize() != 1) return;
    m_dragSectorFollows = sectorFollows;
    m_dragSlot = TargetIndexOfComponent(selection[0]);
}

// Asks the diagram's hit test, so the answer depends on the part as it was last drawn and not on
// newer values in the target.
bool CKDMapModel::PartHitAt(int id, float x, float y) {
    CODComponent* part = Component(id);
    if (part == nullptr) return false;
    CODComponentSet hits;
    FindComponentsAtPoint(hits, Trunc(x), Trunc(y), 0);
    for (INT_PTR i = 0; i < hits.GetSize(); ++i)
        if (hits[i] == part) return true;
    return false;
}

// Moves the shift that a drag left in a dot's transform into the target's position, and keeps the
// old position in prevPos for ConstrainMovedTarget. Returns the slot moved last, or -1.
int CKDMapModel::PerformCoreTransformations() {
    int last = -1;
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        if (!IsUsed(i)) continue;
        CODComponent* dot = Component(Target(i).dotId);
        if (dot == nullptr) continue;
        CODTransform transform;
        dot->GetTransform(transform);
        if (transform.IsIdentity()) continue;
        float m11, m12, m21, m22, dx, dy;
        transform.GetRow(0, m11, m12);
        transform.GetRow(1, m21, m22);
        transform.GetRow(2, dx, dy);
        // Anything beyond a plain shift is reported and skipped; position and transform stay as
        // they are.
        if (m11 != 1.0f || m12 != 0.0f || m21 != 0.0f || m22 != 1.0f) {
            vld::ui::messageBox("PerformCoreTransformations() - unexpected transform detected.", "KDMap",
                                vld::ui::MB_OK);
            continue;
        }
        // Further moved targets get their new position too, but just the last slot is returned and
        // handled by FinishTargetMove.
        if (last >= 0)
            vld::ui::messageBox("PerformCoreTransformations() - More than 1 transform found.", "KDMap", vld::ui::MB_OK);
        KDTarget& t = Target(i);
        t.prevPos = t.pos;
        t.pos.x += dx;
        t.pos.y += dy;
        // Without the reset the next call would add the same shift again.
        dot->SetTransform(CODTransform());
        dot->UpdateRegionAndNotify();
        last = i;
    }
    return last;
}

// Fits the search area to a target that has just moved. Either the area stays on the map and its
// offsets are corrected, or it follows the target.
void CKDMapModel::ConstrainMovedTarget(int slot, bool sectorFollows) {
    KDTarget& t = Target(slot);
    // A prevPos of (0,0) is taken as no earlier position, so there is nothing to compare with.
    if (t.prevPos.x == 0.0f && t.prevPos.y == 0.0f) return;
    if (t.kind == KD_RELATIVE) {
        const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
        if (!sectorFollows) {
            // The sector has not been redrawn since the move, so this tests the new position
            // against the old area. A target dropped outside it goes back.
            if (!PartHitAt(t.sectorId, t.pos.x, t.pos.y)) {
                t.pos = t.prevPos;
                return;
            }
            // Turns the offsets against the move so that the sector stays put. If the target goes
            // from 40 to 50 degrees, the turn is -10 and offsets of -25 and 25 become -35 and 15,
            // which is still 15 to 65 on the map.
            const float turn = AngleBetween(p.x, p.y, t.prevPos.x, t.prevPos.y) - AngleBetween(p.x, p.y, t.pos.x, t.pos.y);
            t.relStart += turn;
            t.relEnd += turn;
        } else {
            // The band follows the target's distance. Moving from 100 to 120 away gives -20, so
            // radii of 87 and 113 become 107 and 133; the unchanged offsets turn the sector along.
            const float shrink = Distance(p.x, p.y, t.prevPos.x, t.prevPos.y) - Distance(p.x, p.y, t.pos.x, t.pos.y);
            t.innerRadius -= shrink;
            t.outerRadius -= shrink;
        }
        t.angleMode = KD_RELATIVE_ANGLES;
    } else if (t.kind == KD_FIXED && t.searchMethod == KD_CIRCLE && !sectorFollows) {
        // Keeps the circle's centre in place: a move from x = 100 to 110 with no offset so far
        // gives -10.
        t.circleOffset = {static_cast<float>(Trunc(t.prevPos.x + t.circleOffset.x - t.pos.x)),
                          static_cast<float>(Trunc(t.prevPos.y + t.circleOffset.y - t.pos.y))};
    }
}

// Ends a drag and brings the layout up to date. The layout runs even when nothing has moved, so
// callers can use this to settle the map before an edit. Returns the moved slot or -1.
int CKDMapModel::FinishTargetMove() {
    const bool sectorFollows = m_dragSectorFollows;
    m_dragSectorFollows = false;
    m_dragSlot = -1;
    const int moved = PerformCoreTransformations();
    // Only the dragged target takes its vector from where it now stands. The others keep the
    // vectors they have, and their children are placed from them: vectors taken back from
    // positions in float would creep a little with every layout, and a map opened and saved
    // unchanged would not keep its bytes.
    if (moved >= 0) {
        // Comes before UpdateTargetAngles because it may put the target back, and the vector must
        // be taken from the final position.
        ConstrainMovedTarget(moved, sectorFollows);
        UpdateTargetAngles(moved);
    }
    EnforceReferenceAngles();
    return moved;
}

// False while the sector follows the target, for an unused slot, and for targets without a search
// area of their own, such as reference targets and fixed ones without a circle.
bool CKDMapModel::IsOutsideOwnSearchArea(int slot, float x, float y) {
    if (m_dragSectorFollows || !IsUsed(slot)) return false;
    const KDTarget& t = Target(slot);
    if (t.kind == KD_FIXED && t.searchMethod == KD_CIRCLE) return !PartHitAt(t.circleId, x, y);
    if (t.kind == KD_RELATIVE) return !PartHitAt(t.sectorId, x, y);
    return false;
}
