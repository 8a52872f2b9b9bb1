// Target geometry: angles and distances in single precision, and the layout of relative and
// reference targets from their parents.
#include <cmath>

#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

// Angle in degrees from the first point to the second, counterclockwise on a map whose y runs
// down. From (0,0) to (-1,-1), d is 45, r starts at -225 and ends at 135. The result lies within
// -180 to 180, or 0 to 360 when positive is set.
float AngleBetween(float x1, float y1, float x2, float y2, bool positive) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    float d;
    // Avoids a division by zero. Two equal points also come here and give -90, or 270 when
    // positive is set.
    if (dx == 0.0f) {
        d = dy < 0.0f ? -90.0f : 90.0f;
    } else {
        d = std::atan(dy / dx) * 57.29583f;
    }
    float r = dx < 0.0f ? -(d + 180.0f) : -d;
    if (r < -180.0f) r += 360.0f;
    if (positive && r < 0.0f) r += 360.0f;
    return r + 0.0f;  // no negative zero
}

// The counterpart of AngleBetween: the angle is negated because y runs down, so 90 degrees points
// up the map.
CKDPoint PolarPoint(float r, float angle, float cx, float cy) {
    const float a = -angle * 0.0174533f;
    return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

// Gives the vector of that length pointing away from the angle: length 10 at angle 0 gives (-10,
// 0).
CKDPoint CircleOffsetOf(float length, float angle) {
    const CKDPoint p = PolarPoint(length, angle, 0, 0);
    return {-p.x, -p.y};
}

POINT PolarPointInt(float r, float angle, float cx, float cy) {
    const CKDPoint p = PolarPoint(r, angle, cx, cy);
    // The limits are tested before the cast, since converting a float outside the range of LONG is
    // undefined.
    auto trunc = [](float v) -> LONG {
        if (std::isnan(v)) return 0;
        if (v >= 2147483647.0f) return 2147483647;
        if (v <= -2147483648.0f) return -2147483647 - 1;
        return static_cast<LONG>(v);
    };
    return {trunc(p.x), trunc(p.y)};
}

float Distance(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// Derives a target's vector (primaryAngle, refAngle, dist) from its position;
// EnforceReferenceAngle goes the other way. A slot of -1 means all slots.
bool CKDMapModel::UpdateTargetAngles(int slot) {
    if (slot == -1) {
        bool any = false;
        // The call stands before the ||, so it runs for each slot even after one has returned
        // true.
        for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) any = UpdateTargetAngles(i) || any;
        return any;
    }
    if (!IsSlot(slot)) return false;
    KDTarget& t = Target(slot);
    if (t.kind != KD_RELATIVE && t.kind != KD_REFERENCE) return false;
    const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
    t.primaryAngle = AngleBetween(p.x, p.y, t.pos.x, t.pos.y);
    if (IsUsed(t.secondary)) {
        const CKDPoint s = Target(t.secondary).pos;
        // With a secondary parent, refAngle is measured from the line between the parents: target
        // at 30 degrees and secondary at 90 give -60.
        t.refAngle = t.primaryAngle - AngleBetween(p.x, p.y, s.x, s.y);
    } else {
        t.refAngle = t.primaryAngle;
    }
    t.dist = std::fabs(Distance(t.pos.x, t.pos.y, p.x, p.y));
    return true;
}

// Places a target from its stored vector and returns 1 if it moved noticeably. An unused primary
// counts as the point (0,0).
int CKDMapModel::EnforceReferenceAngle(int slot) {
    KDTarget& t = Target(slot);
    if (t.kind != KD_RELATIVE && t.kind != KD_REFERENCE) return 0;
    const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
    float angle = t.refAngle;
    if (IsUsed(t.secondary)) angle += AngleBetween(p.x, p.y, Target(t.secondary).pos.x, Target(t.secondary).pos.y);
    const CKDPoint n = PolarPoint(t.dist, angle, p.x, p.y);
    // The tolerance lets the layout settle; rounding in float could otherwise report moves without
    // end.
    const bool moved = std::fabs(n.x - t.pos.x) > 0.01f || std::fabs(n.y - t.pos.y) > 0.01f;
    t.pos = n;
    return moved ? 1 : 0;
}

// Repeats until a pass moves nothing, because a child may sit in a lower slot than its parent. A
// child in slot 2 with its parent in slot 5 is first placed from the parent's old position and
// corrected in the next pass.
int CKDMapModel::EnforceReferenceAngles() {
    int total = 0;
    for (;;) {
        int moved = 0;
        for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) moved += EnforceReferenceAngle(i);
        total += moved;
        if (moved == 0) break;
        // The total counts moves and not targets. Parents that form a loop might never settle, so
        // the layout stops here and returns 0 without refreshing the angles.
        if (total > 10000) {
            vld::ui::messageBox(
                "EnforceReferenceAngles() - Excessive iterations required for layout. \n"
                "A: You may have found a target loop path we should not have allowed.",
                "KDMap", vld::ui::MB_OK);
            return 0;
        }
    }
    RefreshPrimaryAngles();
    return total;
}

void CKDMapModel::RefreshPrimaryAngles() {
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        KDTarget& t = Target(i);
        if (t.kind != KD_RELATIVE && t.kind != KD_REFERENCE) continue;
        const float before = t.primaryAngle;
        const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
        t.primaryAngle = AngleBetween(p.x, p.y, t.pos.x, t.pos.y);
        // When the line to the primary turns, a consistent sector turns with it: the offsets lead
        // and the absolute angles are recomputed. A pending absolute mode is left alone, so angles
        // just set are not lost.
        if (t.kind == KD_RELATIVE && std::fabs(t.primaryAngle - before) > 0.01f && t.angleMode == KD_ANGLES_CONSISTENT)
            t.angleMode = KD_RELATIVE_ANGLES;
    }
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) SyncSearchAngles(i);
}

// angleMode names the pair that was set last, and the other pair is derived from it. With
// primaryAngle 40 and offsets -25 and 25, the absolute angles become 15 and 65.
void CKDMapModel::SyncSearchAngles(int slot) {
    KDTarget& t = Target(slot);
    if (t.kind != KD_RELATIVE) return;
    if (t.angleMode == KD_RELATIVE_ANGLES) {
        t.absStart = t.primaryAngle + t.relStart;
        t.absEnd = t.primaryAngle + t.relEnd;
    } else if (t.angleMode == KD_ABSOLUTE_ANGLES) {
        t.relStart = t.absStart - t.primaryAngle;
        t.relEnd = t.absEnd - t.primaryAngle;
    }
    t.angleMode = KD_ANGLES_CONSISTENT;
}

// Leaves angleMode alone, so a caller must mark the relative angles as leading if the absolute
// ones are to follow.
void CKDMapModel::SetDefaultSearchSector(int slot, float distance) {
    KDTarget& t = Target(slot);
    t.innerRadius = distance - 13.0f;
    t.outerRadius = distance + 13.0f;
    t.relStart = -25.0f;
    t.relEnd = 25.0f;
}

void CKDMapModel::SetAbsoluteSearchSector(int slot, float outer, float inner, float start, float end) {
    KDTarget& t = Target(slot);
    t.outerRadius = outer;
    t.innerRadius = inner;
    t.absStart = start;
    t.absEnd = end;
    // The relative pair is out of date until SyncSearchAngles next runs for this slot.
    t.angleMode = KD_ABSOLUTE_ANGLES;
}
