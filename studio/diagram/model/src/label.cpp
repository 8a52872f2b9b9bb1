// The label of a symbol.
#include <cmath>
#include <memory>

#include "saturate.h"
#include "vld/diagram/global.h"
#include "vld/diagram/label.h"
#include "vld/diagram/resource.h"

IMPLEMENT_SERIAL(CODLabelComponent, CODTextComponent, VERSIONABLE_SCHEMA | 2)

CODLabelComponent::CODLabelComponent() {
    RegisterProperties();
    if (IsMadeForRead()) return;  // the record brings every property
    AddProperty(CODBoolProperty(OD_PROP_ENABLE_TEXT_ORIENTATION, FALSE));
}

CODLabelComponent::CODLabelComponent(CODSymbolComponent* owner) : m_pOwner(owner) {
    RegisterProperties();
    AddProperty(CODBoolProperty(OD_PROP_ENABLE_TEXT_ORIENTATION, FALSE));
}

CODLabelComponent::CODLabelComponent(int controlPoint) {
    RegisterProperties();
    AddProperty(CODBoolProperty(OD_PROP_ENABLE_TEXT_ORIENTATION, TRUE));
    CODOrientationProperties o;
    o.SetControlPoint(controlPoint);
    CODComponent::SetProperty(o);
}

CODLabelComponent::CODLabelComponent(const CODLabelComponent& src) : CODTextComponent(src), m_pOwner(src.m_pOwner) {
    RegisterProperties();
}

void CODLabelComponent::RegisterProperties() {
    // Component classes share one descriptor map: the label adds its entries to it once.
    static bool done = false;
    if (done) return;
    PropertyMap& map = ClassMap();
    done = map.Register(OD_PROP_ORIENTATION, "Orientation",
                        "Returns/sets values that determine the orientation properties of a component.", {},
                        VT_EMPTY, OD_PROPFLAG_SET, nullptr) &&
           map.Register(OD_PROP_ENABLE_TEXT_ORIENTATION, "EnableTextOrientation",
                        "Returns/sets a value which determines if text orientation is used for a label component.",
                        {}, VT_BOOL, OD_PROPFLAG_LIST, ODBoolEnumeration());
}

BOOL CODLabelComponent::Create(CDC* dc) {
    if (!CreateAt(0, 0, dc)) return FALSE;
    return SetTypeAndName(IDS_OD_LABEL);
}

void CODLabelComponent::SetControlPoint(int controlPoint) {
    CODOrientationProperties o;
    GetProperty(OD_PROP_ORIENTATION, o);
    o.SetControlPoint(controlPoint);
    SetProperty(o);
}

void CODLabelComponent::EnableTextOrientation(BOOL on) {
    SetProperty(CODBoolProperty(OD_PROP_ENABLE_TEXT_ORIENTATION, on));
}

BOOL CODLabelComponent::IsTextOrientationEnabled() const {
    auto* p = dynamic_cast<CODBoolProperty*>(FindPropertyById(OD_PROP_ENABLE_TEXT_ORIENTATION));
    return p ? p->GetBoolValue() : FALSE;
}

void CODLabelComponent::UpdatePositionFromOwner() {
    if (!m_pOwner) return;
    auto* p = dynamic_cast<CODBoolProperty*>(FindPropertyById(OD_PROP_ENABLE_TEXT_ORIENTATION));
    if (!p || p->GetBoolValue() != TRUE) return;
    const CPoint at = m_pOwner->GetLabelPosition(this);
    // Beyond the integers a single-precision transform holds exactly, a move would land
    // near the place, not on it, and every rebuild would shift the label again: that holds
    // for every corner of the label, not only the one placed.
    constexpr long long kExact = 1 << 24;
    for (long long v : {static_cast<long long>(at.x), static_cast<long long>(at.y),
                        static_cast<long long>(m_rcBounds.left), static_cast<long long>(m_rcBounds.top),
                        static_cast<long long>(m_rcBounds.right), static_cast<long long>(m_rcBounds.bottom)})
        if (v <= -kExact || v >= kExact) return;
    const int dx = at.x - m_rcBounds.left, dy = at.y - m_rcBounds.top;
    if (dx == 0 && dy == 0 && GetTransformObject()) return;
    const CODTransform* old = GetTransformObject();
    std::unique_ptr<CODTransform> before = old ? std::make_unique<CODTransform>(*old) : nullptr;
    auto* t = old ? new CODTransform(*old) : new CODTransform();
    t->Translate(dx, dy);
    SetTransformObject(t);
    // A move that does not land on the place (a transform that rounds the corner one way
    // here and the other way there) would be made again on every rebuild and every load:
    // the label then keeps the place it had.
    CODRgn moved;
    PushTransform();
    BuildOwnRegion(moved);
    PopTransform();
    if (moved.GetBounds().left != at.x || moved.GetBounds().top != at.y) SetTransformObject(before.release());
}

void CODLabelComponent::OffsetSpacing(int dx, int dy) {
    CODOrientationProperties o;
    GetProperty(OD_PROP_ORIENTATION, o);
    o.SetHorzSpacing(vld::diagram::SatAdd(o.GetHorzSpacing(), dx));
    o.SetVertSpacing(vld::diagram::SatAdd(o.GetVertSpacing(), dy));
    CODComponent::SetProperty(o);
    UpdateRegionAndNotify();
}

void CODLabelComponent::followOrientationChange(int id) {
    if (id != OD_PROP_ORIENTATION && id != OD_PROP_LINE_ORIENTATION) return;
    if (!m_pOwner || !IsTextOrientationEnabled()) return;
    CODRgn tmp;
    UpdateRegion(tmp, TRUE);
    m_pOwner->RecalcLabelRegion(this);
}

void CODLabelComponent::SetProperty(const CODProperty& property) {
    CODTextComponent::SetProperty(property);
    followOrientationChange(property.GetId());
}

BOOL CODLabelComponent::ChangeProperty(const CODProperty& property, DWORD mask) {
    const BOOL done = CODTextComponent::ChangeProperty(property, mask);
    if (done) followOrientationChange(property.GetId());
    return done;
}

CODRgn& CODLabelComponent::UpdateRegion(CODRgn& out, BOOL tellParent) {
    CODTextComponent::UpdateRegion(out, tellParent);
    if (m_pOwner) m_pOwner->RecalcLabelRegion(this);
    return out;
}

// A label its owner places moves by whole units. A plain shift by a fraction (a record may
// hold one) would round its edges one way before a move and the other way after it when they
// cross zero, and every load would move the label again: the shift is made whole first.
void CODLabelComponent::snapPlacedTranslation() {
    const CODTransform* t = GetTransformObject();
    if (!m_pOwner || !t) return;
    auto* p = dynamic_cast<CODBoolProperty*>(FindPropertyById(OD_PROP_ENABLE_TEXT_ORIENTATION));
    if (!p || p->GetBoolValue() != TRUE) return;
    XFORM x;
    t->GetXForm(x);
    if (x.eM11 != 1.0f || x.eM12 != 0.0f || x.eM21 != 0.0f || x.eM22 != 1.0f) return;
    if (x.eDx == std::round(x.eDx) && x.eDy == std::round(x.eDy)) return;
    auto* whole = new CODTransform(*t);
    whole->SetTranslation(RoundToInt(x.eDx), RoundToInt(x.eDy));
    SetTransformObject(whole);
}

const CODRgn& CODLabelComponent::ComputeRegion() {
    const CRect before = m_rcBounds;
    snapPlacedTranslation();
    PushTransform();
    BuildOwnRegion(m_rgn);
    PopTransform();
    m_rcBounds = m_rgn.GetBounds();
    UpdatePositionFromOwner();
    CODTextComponent::ComputeRegion();
    // The old place is repainted too.
    m_rcPrevBounds = before;
    return m_rgn;
}

BOOL CODLabelComponent::UpdateRegionAndNotify() {
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    if (m_pOwner) m_pOwner->RecalcLabelRegion(this);
    if (m_pParent) m_pParent->OnChildRegionChanged(this);
    return TRUE;
}

void CODLabelComponent::OnAttach(CODComponent*) {
    if (!m_pOwner) return;
    m_pOwner->AddLabel(this);
    m_pOwner->RecalcLabelRegion(this);
}

void CODLabelComponent::OnDetach(CODComponent*) {
    if (!m_pOwner) return;
    CODSymbolComponent* owner = m_pOwner;
    owner->RemoveLabel(this);
    owner->RecalcLabelRegion(this);
}

void CODLabelComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(2);
        CODTextComponent::Serialize(ar);
        return;
    }
    DWORD schema;
    ar >> schema;
    DWORD flag = 0;
    if (schema < 2) ar >> flag;
    CODTextComponent::Serialize(ar);
    if (schema < 2) AddProperty(CODBoolProperty(OD_PROP_ENABLE_TEXT_ORIENTATION, flag != 0 ? TRUE : FALSE));
}
