/*
 * Implements two property sets, one of on/off flags and one holding a control point with a
 * horizontal and a vertical spacing. Constructing an object fills the property map of its class if
 * that has not been done yet, and the accessors stored there lead back to the object's own getters
 * and setters. Copying, comparing, hashing and archiving bypass the map and work on the member
 * fields, so a new field has to be added to each of those as well as to the map.
 */
#include <cstring>
#include <utility>

#include "setops.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/resource.h"

IMPLEMENT_SERIAL(CODEditProperties, CODProperty, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODOrientationProperties, CODProperty, VERSIONABLE_SCHEMA | 2)

// ===================================== edit =====================================

namespace {

// Row K describes property id K + 1, which getInt reads from m_flags[K] and UpdateFrom selects
// with mask bit K. The CANMOVE row, for instance, is index 2: id 3, mask 0x4. Reordering rows
// alone would attach names to the wrong flags.
constexpr UINT kEditNames[CODEditProperties::kCount][2] = {
    {IDS_OD_EDITREADONLY, IDS_OD_EDITREADONLY_DESC},   {IDS_OD_CANSELECT, IDS_OD_CANSELECT_DESC},
    {IDS_OD_CANMOVE, IDS_OD_CANMOVE_DESC},             {IDS_OD_CANROTATE, IDS_OD_CANROTATE_DESC},
    {IDS_OD_CANSCALE, IDS_OD_CANSCALE_DESC},           {IDS_OD_CANSTRETCH, IDS_OD_CANSTRETCH_DESC},
    {IDS_OD_CANEDITPROPS, IDS_OD_CANEDITPROPS_DESC},   {IDS_OD_CANCONTAIN, IDS_OD_CANCONTAIN_DESC},
    {IDS_OD_CANEDITVERTICES, IDS_OD_CANEDITVERTICES_DESC},
};

}  // namespace

CODEditProperties::CODEditProperties(int id) : CODPropertySet(id) { RegisterProperties(); }

// The ids arrive as a template pack because getFlag and setFlag take theirs as a template
// argument, which a run-time loop counter could not supply.
template <int... K>
BOOL CODEditProperties::registerFlags(std::integer_sequence<int, K...>) {
    using A = CPropertyAccessor<CODEditProperties>;
    PropertyMap& map = ClassMap();
    IEnumeration* bools = ODBoolEnumeration();
    // In order, each only after the previous succeeded.
    return (map.Register(K + 1, kEditNames[K][0], kEditNames[K][1],
                         A(OD_ACC_INT, &CODEditProperties::getFlag<K + 1>, &CODEditProperties::setFlag<K + 1>),
                         VT_BOOL, OD_PROPFLAG_LIST, bools) &&
            ...);
}

void CODEditProperties::RegisterProperties() {
    PropertyMap& map = ClassMap();
    if (map.IsRegistered()) return;
    // A failure part way empties the map and leaves it unmarked, so the next object constructed
    // starts again from id 1 instead of meeting half a table.
    if (registerFlags(std::make_integer_sequence<int, kCount>{})) map.SetRegistered(true);
    else map.RemoveAll();
}

// Bit i of the mask copies flag i, so 0x5 takes flags 0 and 2 and leaves the others. A null source
// or one of another type changes nothing, and the id is not copied.
void CODEditProperties::UpdateFrom(const CODProperty* other, DWORD mask) {
    auto* o = dynamic_cast<const CODEditProperties*>(other);
    if (!o) return;
    for (int i = 0; i < kCount; ++i)
        if (mask & (1u << i)) m_flags[i] = o->m_flags[i];
}

BOOL CODEditProperties::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODEditProperties*>(other);
    // The flags are compared as raw bytes, so two different nonzero values count as unequal
    // although both mean true.
    return o && o->m_nId == m_nId && std::memcmp(o->m_flags, m_flags, sizeof m_flags) == 0;
}

// Ids are 1-based. getInt and setInt index the array with k - 1 unchecked, so they may be called
// only for an id that yields Int here.
ODSubKind CODEditProperties::subKindOf(int k) const {
    return k >= 1 && k <= kCount ? ODSubKind::Int : ODSubKind::None;
}
int CODEditProperties::getInt(int k) const { return m_flags[k - 1]; }
void CODEditProperties::setInt(int k, int v) { m_flags[k - 1] = v; }
DWORD CODEditProperties::getDWord(int) const { return 0; }
void CODEditProperties::setDWord(int, DWORD) {}
CString CODEditProperties::getText(int) const { return CString(); }
void CODEditProperties::setText(int, LPCTSTR) {}

OD_SET_TYPED_OPERATIONS(CODEditProperties)

void CODEditProperties::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1);
        for (BOOL f : m_flags) ar << f;
    } else {
        DWORD schema;
        // The schema has to be read even though nothing depends on it, or the flags after it would
        // be taken from the wrong position.
        ar >> schema;
        for (BOOL& f : m_flags) ar >> f;
    }
}

// ================================== orientation ==================================

CODOrientationProperties::CODOrientationProperties(int id) : CODPropertySet(id) { RegisterProperties(); }

void CODOrientationProperties::RegisterProperties() {
    PropertyMap& map = ClassMap();
    if (map.IsRegistered()) return;
    using A = CPropertyAccessor<CODOrientationProperties>;
    using O = CODOrientationProperties;
    // The && chain stops at the first registration that fails, and ok then sends the whole map to
    // RemoveAll below.
    const bool ok = map.Register(1, IDS_OD_CONTROLPOINT, IDS_OD_CONTROLPOINT_DESC,
                                 A(OD_ACC_INT, &O::GetControlPoint, &O::SetControlPoint), VT_INT, OD_PROPFLAG_LIST,
                                 nullptr) &&
                    map.Register(2, IDS_OD_HORZSPACING, IDS_OD_HORZSPACING_DESC,
                                 A(OD_ACC_INT, &O::GetHorzSpacing, &O::SetHorzSpacing), VT_INT, OD_PROPFLAG_TEXT,
                                 nullptr) &&
                    map.Register(3, IDS_OD_VERTSPACING, IDS_OD_VERTSPACING_DESC,
                                 A(OD_ACC_INT, &O::GetVertSpacing, &O::SetVertSpacing), VT_INT, OD_PROPFLAG_TEXT,
                                 nullptr);
    if (ok) map.SetRegistered(true);
    else map.RemoveAll();
}

// A value outside 0 to 8 is ignored and the previous control point stays.
void CODOrientationProperties::SetControlPoint(int point) {
    if (point >= 0 && point <= 8) m_nControlPoint = static_cast<DWORD>(point);
}

void CODOrientationProperties::UpdateFrom(const CODProperty* other, DWORD mask) {
    auto* o = dynamic_cast<const CODOrientationProperties*>(other);
    if (!o) return;
    if (mask & 0x1) m_nControlPoint = o->m_nControlPoint;
    // One bit covers both spacings, so mask bits do not match property ids here: id 3 is copied by
    // 0x2, and 0x4 selects nothing.
    if (mask & 0x2) {
        m_nHorzSpacing = o->m_nHorzSpacing;
        m_nVertSpacing = o->m_nVertSpacing;
    }
}

BOOL CODOrientationProperties::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODOrientationProperties*>(other);
    return o && o->m_nId == m_nId && o->m_nControlPoint == m_nControlPoint && o->m_nHorzSpacing == m_nHorzSpacing &&
           o->m_nVertSpacing == m_nVertSpacing;
}

ODSubKind CODOrientationProperties::subKindOf(int k) const {
    switch (k) {
        case 1: return ODSubKind::Other;  // reached through the value operations only
        case 2:
        case 3: return ODSubKind::Int;
        default: return ODSubKind::None;
    }
}
// Any id other than 2 falls to the vertical spacing; subKindOf reports Int for 2 and 3 alone.
int CODOrientationProperties::getInt(int k) const { return k == 2 ? m_nHorzSpacing : m_nVertSpacing; }
void CODOrientationProperties::setInt(int k, int v) { (k == 2 ? m_nHorzSpacing : m_nVertSpacing) = v; }
DWORD CODOrientationProperties::getDWord(int) const { return 0; }
void CODOrientationProperties::setDWord(int, DWORD) {}
CString CODOrientationProperties::getText(int) const { return CString(); }
void CODOrientationProperties::setText(int, LPCTSTR) {}

OD_SET_TYPED_OPERATIONS(CODOrientationProperties)

void CODOrientationProperties::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(2) << m_nControlPoint << m_nHorzSpacing << m_nVertSpacing;
    } else {
        DWORD schema;
        ar >> schema >> m_nControlPoint >> m_nHorzSpacing >> m_nVertSpacing;
        if (schema < 2) {
            // Older records kept the spacings as distances away from the control point.
            // Negation wraps, as the stored value's own arithmetic did: -INT_MIN stays INT_MIN.
            auto neg = [](int x) { return static_cast<int>(0u - static_cast<unsigned>(x)); };
            int& h = m_nHorzSpacing;
            int& v = m_nVertSpacing;
            // The cases agree with the handle numbering in CODGlobal::GetRectHandlePoint: a point
            // on the left negates h, one on the top negates v, and a middle position zeroes that
            // axis. Spacings 10 and 20 become -10 and -20 at point 0, 0 and -20 at point 1, and
            // stay as they are at point 4. Storing writes schema 2, so a converted record is not
            // converted again.
            switch (m_nControlPoint) {
                case 0: h = neg(h); v = neg(v); break;
                case 1: h = 0; v = neg(v); break;
                case 2: v = neg(v); break;
                case 3: v = 0; break;
                case 4: break;
                case 5: h = 0; break;
                case 6: h = neg(h); break;
                case 7: h = neg(h); v = 0; break;
                case 8: h = 0; v = 0; break;
                default: break;
            }
        }
    }
}

std::size_t CODEditProperties::HashCode() const {
    std::size_t h = CODProperty::HashCode();
    // Multiplication binds before the xor, so the position of a flag affects the result, not just
    // how many are set.
    for (BOOL f : m_flags) h = h * 1000003u ^ static_cast<std::size_t>(f);
    return h;
}

std::size_t CODOrientationProperties::HashCode() const {
    std::size_t h = CODProperty::HashCode();
    // Widening to long long gives the unsigned control point and the signed spacings one common
    // type for the list. These are the same three fields that IsEqual compares.
    for (long long v : {static_cast<long long>(m_nControlPoint), static_cast<long long>(m_nHorzSpacing),
                        static_cast<long long>(m_nVertSpacing)})
        h = h * 1000003u ^ static_cast<std::size_t>(v);
    return h;
}
