// The scale/offset edit: shifting or stretching regions, targets and reference points at once,
// in steps, with the starting state kept for Cancel.
#include <algorithm>
#include <cmath>

#include "saturate.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/transform.h"
#include "vld/trackmap/kdmapmodel.h"

namespace {

CKDPoint ScalePointAbout(CKDPoint p, CKDPoint c, float sx, float sy) {
    return {(p.x - c.x) * sx + c.x, (p.y - c.y) * sy + c.y};
}

// Fills dx and dy in either case, but they describe the whole transform only when the result is
// true. The comparison is exact, so a matrix that is off by a rounding error counts as more than a
// shift.
bool PureTranslation(const CODTransform& t, float& dx, float& dy) {
    float m11, m12, m21, m22;
    t.GetRow(0, m11, m12);
    t.GetRow(1, m21, m22);
    t.GetRow(2, dx, dy);
    return m11 == 1.0f && m12 == 0.0f && m21 == 0.0f && m22 == 1.0f;
}

}  // namespace

// Returns regions in child order. The scale edit pairs this list by index with m_scaleStart and
// m_scaleWork, so regions must not be added, removed or reordered between BeginScaleEdit and
// EndScaleEdit.
std::vector<CODPointComponent*> CKDMapModel::RegionComponents() {
    std::vector<CODPointComponent*> out;
    for (int i = 0; i < GetChildCount(); ++i) {
        CODComponent* c = GetChild(i);
        if (c == nullptr || ParseRegionName(c->GetName().str()) == 0) continue;
        if (auto* shape = dynamic_cast<CODPointComponent*>(c)) out.push_back(shape);
    }
    return out;
}

void CKDMapModel::SaveTargetGeometry() {
    for (KDTarget& t : m_targets) {
        // The values are matched to the fields of KDTarget::Geometry by position, so this list and
        // that struct must keep the same order.
        t.saved = {t.pos, t.circleRadius, t.primaryAngle, t.relStart, t.relEnd, t.absStart, t.absEnd,
                   t.innerRadius, t.outerRadius, t.refAngle, t.dist};
    }
}

void CKDMapModel::RestoreTargetGeometry() {
    for (KDTarget& t : m_targets) {
        const KDTarget::Geometry& g = t.saved;
        t.pos = g.pos;
        t.circleRadius = g.circleRadius;
        t.primaryAngle = g.primaryAngle;
        t.relStart = g.relStart;
        t.relEnd = g.relEnd;
        t.absStart = g.absStart;
        t.absEnd = g.absEnd;
        t.innerRadius = g.innerRadius;
        t.outerRadius = g.outerRadius;
        t.refAngle = g.refAngle;
        t.dist = g.dist;
    }
}

// Moves a pending shift from a region's transform into its vertices, so that the vertices alone
// give its place. The shift is cut to whole units: a dx of 12.7 adds 12. Regions with a scale or
// rotation are left as they are.
void CKDMapModel::BakeRegionTransforms() {
    for (CODPointComponent* region : RegionComponents()) {
        CODTransform transform;
        region->GetTransform(transform);
        float dx = 0, dy = 0;
        if (transform.IsIdentity() || !PureTranslation(transform, dx, dy)) continue;
        std::vector<POINT> points;
        region->GetVertexArray(points);
        for (POINT& p : points) {
            p.x += kdmap::SaturateInt(dx);
            p.y += kdmap::SaturateInt(dy);
        }
        // The shift is now in the points; a transform left in place would apply it a second time.
        region->SetTransform(CODTransform());
        region->SetVertexArray(points);
        region->UpdateRegionAndNotify();
    }
}

// Takes two copies of the regions: integer vertices for Cancel, and float vertices that gather the
// steps without rounding in between.
void CKDMapModel::BeginScaleEdit() {
    SaveTargetGeometry();
    // Must come before the vertices are read below, or a region that was moved but not baked would
    // be scaled from its old place.
    BakeRegionTransforms();
    m_scaleOrigin = {static_cast<float>(m_origin.x), static_cast<float>(m_origin.y)};
    m_scaleRange = {static_cast<float>(m_range.x), static_cast<float>(m_range.y)};
    m_scaleOriginInt = m_origin;
    m_scaleRangeInt = m_range;
    m_scaleStart.clear();
    m_scaleWork.clear();
    for (CODPointComponent* region : RegionComponents()) {
        std::vector<POINT> points;
        region->GetVertexArray(points);
        std::vector<CKDPoint> work;
        for (const POINT& p : points) work.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
        m_scaleStart.push_back(std::move(points));
        m_scaleWork.push_back(std::move(work));
    }
}

// Works in a fixed order: handles from the old geometry, then the scaling of points, then radii
// and angles worked out from the scaled points.
void CKDMapModel::ScaleTargets(CKDPoint centre, float sx, float sy) {
    // Sector handles: the middle radius on the start and end angle.
    for (KDTarget& t : m_targets) {
        if (t.kind != KD_RELATIVE) continue;
        const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
        // With radii 87 and 113 the handles lie at radius 100, on absStart and absEnd.
        const float rm = t.innerRadius + (t.outerRadius - t.innerRadius) * 0.5f;
        t.handle1 = PolarPoint(rm, t.absStart, p.x, p.y);
        t.handle2 = PolarPoint(rm, t.absEnd, p.x, p.y);
    }
    // A separate loop, because the handles above need the unscaled position of the primary, which
    // may sit in any slot.
    for (KDTarget& t : m_targets) {
        if (t.kind == KD_UNDEFINED) continue;
        t.pos = ScalePointAbout(t.pos, centre, sx, sy);
        t.handle1 = ScalePointAbout(t.handle1, centre, sx, sy);
        t.handle2 = ScalePointAbout(t.handle2, centre, sx, sy);
    }
    for (KDTarget& t : m_targets) {
        if (t.kind == KD_RELATIVE && t.dist != 0.0f) {
            // A target on its parent (Dist 0) keeps its radii.
            const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
            // t.dist still holds the distance from before the scaling. If it was 100 and the
            // target now stands 110 away, the ratio is 1.1 and radii of 87 and 113 become 95.7 and
            // 124.3.
            const float ratio = Distance(p.x, p.y, t.pos.x, t.pos.y) / t.dist;
            t.innerRadius *= ratio;
            t.outerRadius *= ratio;
        } else if (t.kind == KD_FIXED && t.searchMethod == KD_CIRCLE) {
            // A circle has one radius, so it follows sx unless that is 1, and then sy. It does not
            // shrink below 6.
            t.circleRadius = std::max(6.0f, t.circleRadius * (sx != 1.0f ? sx : sy));
        }
    }
    RefreshPrimaryAngles();
    // The sector angles from the scaled handles.
    for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) {
        KDTarget& t = Target(i);
        if (t.kind != KD_RELATIVE) continue;
        const CKDPoint p = IsUsed(t.primary) ? Target(t.primary).pos : CKDPoint{};
        const float a = AngleBetween(p.x, p.y, t.pos.x, t.pos.y, true);
        float s = AngleBetween(p.x, p.y, t.handle1.x, t.handle1.y, true);
        float e = AngleBetween(p.x, p.y, t.handle2.x, t.handle2.y, true);
        // All three angles lie in 0 to 360, so a sector across 0 needs unwrapping. With a = 10, s
        // = 345, e = 35, s becomes -15 and the offsets are -25 and 25. With a = 350, s = 325, e =
        // 15, e becomes 375, with the same offsets.
        if (a < s || a > e) {
            if (a > s && a > e) e += 360.0f;
            else if (a < s && a < e) s -= 360.0f;
        }
        t.relStart = s - a;
        t.relEnd = e - a;
        t.angleMode = KD_RELATIVE_ANGLES;
        SyncSearchAngles(i);
    }
    // Comes last because it overwrites t.dist, which the radius ratio above needs. Without it the
    // next layout would put the targets back at their old distances.
    UpdateTargetAngles(-1);
}

// Steps 0 to 3 shift by a across or b down, 5 to 10 scale by an amount in map units, and 11 takes
// a and b as the factors themselves. Targets change directly, while regions and reference points
// change in their float copies; ApplyScaleStep writes those out.
void CKDMapModel::ScaleOrOffset(int step, int centreChoice, float a, float b) {
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    const float border = static_cast<float>(m_border);
    if (step >= 0 && step <= 3) {
        const float dx = step == 2 ? -a : step == 3 ? a : 0.0f;
        const float dy = step == 0 ? -b : step == 1 ? b : 0.0f;
        // The reference points count y upwards and the targets count it downwards, hence the minus
        // on dy.
        for (CKDPoint* p : {&m_scaleOrigin, &m_scaleRange}) *p = {p->x + dx, p->y - dy};
        for (KDTarget& t : m_targets)
            if (t.kind != KD_UNDEFINED) t.pos = {t.pos.x + dx, t.pos.y + dy};
        for (auto& polygon : m_scaleWork)
            for (CKDPoint& p : polygon) p = {p.x + dx, p.y + dy};
    } else if (step >= 5 && step <= 11) {
        // Targets and region vertices include the border, so the map's centre does too.
        CKDPoint centre = centreChoice == 1137 ? CKDPoint{border + w * 0.5f, border + h * 0.5f}
                                               : ToLogicalCoords(m_scaleOrigin.x, m_scaleOrigin.y);
        // The amount is set against the longer side: a step of 10 on a map of 1000 by 800 gives k
        // = 0.01, so the factor is 1.01 and the width grows by 10.
        const float k = std::max(a, b) / std::max(w, h);
        float sx = 1, sy = 1;
        switch (step) {
        case 5: sx = sy = 1 + k; break;
        case 6: sx = sy = 1 - k; break;
        case 7: sy = 1 + k; break;
        case 8: sy = 1 - k; break;
        case 9: sx = 1 - k; break;
        case 10: sx = 1 + k; break;
        case 11:
            sx = a;
            sy = b;
            centre = {border, border};
            break;
        }
        if (step == 11) {
            m_scaleOrigin = ScalePointAbout(m_scaleOrigin, {0, 0}, sx, sy);
            m_scaleRange = ScalePointAbout(m_scaleRange, {0, 0}, sx, sy);
        } else if (centreChoice == 1136) {
            // The origin is itself the fixed point here, so the range point alone moves.
            m_scaleRange = ScalePointAbout(m_scaleRange, m_scaleOrigin, sx, sy);
        } else if (centreChoice == 1137) {
            // Reference points are measured without the border, unlike the centre used for targets
            // and regions.
            m_scaleOrigin = ScalePointAbout(m_scaleOrigin, {w * 0.5f, h * 0.5f}, sx, sy);
            m_scaleRange = ScalePointAbout(m_scaleRange, {w * 0.5f, h * 0.5f}, sx, sy);
        }
        ScaleTargets(centre, sx, sy);
        for (auto& polygon : m_scaleWork)
            for (CKDPoint& p : polygon) p = ScalePointAbout(p, centre, sx, sy);
    }
    // The limit is applied to the working copy, so a step back does not undo a step that hit it.
    // With a border of 50, x = -45 less 10 becomes -50, and 10 more gives -40.
    for (CKDPoint* p : {&m_scaleOrigin, &m_scaleRange}) {
        p->x = std::clamp(p->x, -border, w + border);
        p->y = std::clamp(p->y, -border, h + border);
    }
    RedrawTargets(true);
}

void CKDMapModel::ApplyScaleStep(int step, int centreChoice, float a, float b) {
    ScaleOrOffset(step, centreChoice, a, b);
    // Integers are cut afresh from the float copies after each step, so the rounding does not add
    // up.
    m_origin = {kdmap::SaturateInt(m_scaleOrigin.x), kdmap::SaturateInt(m_scaleOrigin.y)};
    m_range = {kdmap::SaturateInt(m_scaleRange.x), kdmap::SaturateInt(m_scaleRange.y)};
    PlaceReferenceMarker(m_originId, -1);
    PlaceReferenceMarker(m_rangeId, -1);
    const std::vector<CODPointComponent*> regions = RegionComponents();
    const LONG maxX = m_width + 2 * m_border, maxY = m_height + 2 * m_border;
    for (std::size_t i = 0; i < regions.size() && i < m_scaleWork.size(); ++i) {
        std::vector<POINT> points;
        for (const CKDPoint& p : m_scaleWork[i]) {
            const LONG x = kdmap::SaturateInt(p.x), y = kdmap::SaturateInt(p.y);
            // The limit applies to the drawn vertices and not to m_scaleWork, so a region pushed
            // past the edge regains its shape when it is moved back. With width 1000 and border
            // 50, x ends at 1100.
            points.push_back({x < 1 ? 0 : std::min(x, maxX), y < 1 ? 0 : std::min(y, maxY)});
        }
        regions[i]->SetVertexArray(points);
        regions[i]->UpdateRegionAndNotify();
    }
}

void CKDMapModel::CancelScaleEdit() {
    m_origin = m_scaleOriginInt;
    m_range = m_scaleRangeInt;
    PlaceReferenceMarker(m_originId, -1);
    PlaceReferenceMarker(m_rangeId, -1);
    // Must come before the redraw, which lays the targets out again from their refAngle and dist.
    RestoreTargetGeometry();
    RedrawTargets(true);
    const std::vector<CODPointComponent*> regions = RegionComponents();
    for (std::size_t i = 0; i < regions.size() && i < m_scaleStart.size(); ++i) {
        regions[i]->SetVertexArray(m_scaleStart[i]);
        regions[i]->UpdateRegionAndNotify();
    }
    EndScaleEdit();
}

// Drops the region copies and changes nothing on the map, so ending without CancelScaleEdit keeps
// the edit.
void CKDMapModel::EndScaleEdit() {
    m_scaleStart.clear();
    m_scaleWork.clear();
}
