/*
 * Implements typed property values that convert to and from VARIANTs and text, compare, hash,
 * count references and archive themselves. The base class holds the id and throws for each
 * conversion, and the int, bool, DWORD and string classes override those they support. String
 * values live in immutable, reference-counted blocks, so copying a property shares its text
 * instead of duplicating it. Archiving writes the base record first and the typed value after it,
 * and loading must follow the same order.
 */
#include "vld/diagram/property.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <strings.h>

#include "vld/diagram/resource.h"

IMPLEMENT_SERIAL(CODProperty, CObject, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODIntProperty, CODProperty, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODBoolProperty, CODProperty, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODDWordProperty, CODProperty, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODStringProperty, CODProperty, VERSIONABLE_SCHEMA | 1)

const char* CODException::Message() const { return vld::diagram::LoadResourceString(GetMessageId()); }

UINT CODPropertyConversionException::GetMessageId() const { return IDS_OD_PROPCONVERSION_ERR; }

void ODThrowPropertyConversionException() { throw CODPropertyConversionException(); }

// Parses like atoi but clamps instead of overflowing. Null or text without leading digits gives 0,
// and "12ab" gives 12.
int ODAtoi(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Stops while v is still far from overflowing a long long. The bound is INT_MAX + 1 so
        // that "-2147483648" passes whole and becomes INT_MIN; "99999999999" stops after ten
        // digits and is clamped to INT_MAX.
        if (v > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// ---- shared text ----

struct CODSharedText::Block {
    explicit Block(const CString& t) : text(t) {}
    // Atomic: texts are shared by parts of any document, and documents may be read on any thread.
    std::atomic<std::size_t> refs{1};
    const CString text;
};

// Empty text has no block at all; Get answers for it with a static empty string.
CODSharedText::CODSharedText(const CString& text) : m_block(text.IsEmpty() ? nullptr : new Block(text)) {}

CODSharedText::CODSharedText(const CODSharedText& other) noexcept : m_block(other.m_block) {
    // Relaxed order is enough, as other already holds a share that keeps the block alive
    // meanwhile.
    if (m_block) m_block->refs.fetch_add(1, std::memory_order_relaxed);
}

CODSharedText& CODSharedText::operator=(const CODSharedText& other) noexcept {
    Block* const shared = other.m_block;  // before letting go: other may be this one
    if (shared) shared->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    m_block = shared;
    return *this;
}

CODSharedText& CODSharedText::operator=(CODSharedText&& other) noexcept {
    // Without this test a self-move would release the block and then take back a null pointer,
    // losing the text.
    if (this != &other) {
        release();
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

void CODSharedText::release() noexcept {
    // The thread that drops the last share deletes the block; acquire-release order makes the
    // other threads' earlier use of it finish first.
    if (m_block && m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_block;
    m_block = nullptr;
}

const CString& CODSharedText::Get() const noexcept {
    static const CString empty;
    return m_block ? m_block->text : empty;
}

CODSharedText CODSharedText::Recent(const CString& text) {
    if (text.IsEmpty()) return {};
    // Direct-mapped by the text's hash; each place holds a share, so at most this many texts
    // stay alive after the drawing that read them is gone.
    constexpr std::size_t kPlaces = 64;
    // One table per thread, so the lookup needs no lock, though the blocks found in it may be
    // shared with other threads.
    thread_local CODSharedText recent[kPlaces];
    const std::string& s = text.str();
    CODSharedText& place = recent[std::hash<std::string_view>{}(s) % kPlaces];
    // The stored text is compared as well, because two texts can fall on the same place; the newer
    // one then takes it over. Holders of the old text keep their own share.
    if (!place.m_block || place.m_block->text.str() != s) place = CODSharedText(text);
    return place;
}

// ---- base ----

CODProperty::~CODProperty() = default;

CODProperty* CODProperty::Clone() const { return new CODProperty(*this); }

// The base copies the id, whereas the typed overrides below copy the value alone and leave the id
// as it is. An object of another type changes nothing there.
void CODProperty::UpdateFrom(const CODProperty* other, DWORD) {
    if (other) m_nId = other->m_nId;
}

// Looks at the id alone. The typed overrides also require the same type and value, which the
// property pool relies on to keep different values apart.
BOOL CODProperty::IsEqual(const CODProperty* other) const { return other && other->m_nId == m_nId; }

std::size_t CODProperty::HashCode() const { return std::hash<int>()(m_nId); }

// Built from the id and the text, the same two things IsEqual compares, so equal properties always
// hash alike. Changing either in place changes the hash of an object that may already be indexed.
std::size_t CODStringProperty::HashCode() const {
    return CODProperty::HashCode() * 31u + std::hash<std::string>()(m_value.Get().str());
}

// Each conversion throws unless a subclass overrides it, so an unsupported one raises an error
// instead of returning a made-up value.
void CODProperty::GetValue(VARIANT&) const { ODThrowPropertyConversionException(); }
void CODProperty::GetValue(float&) const { ODThrowPropertyConversionException(); }
void CODProperty::GetValue(DWORD&) const { ODThrowPropertyConversionException(); }
void CODProperty::GetValue(long&) const { ODThrowPropertyConversionException(); }
void CODProperty::GetValue(int&) const { ODThrowPropertyConversionException(); }
void CODProperty::GetValue(CString&) const { ODThrowPropertyConversionException(); }
void CODProperty::SetValue(const VARIANT&) { ODThrowPropertyConversionException(); }
void CODProperty::SetValue(float) { ODThrowPropertyConversionException(); }
void CODProperty::SetValue(DWORD) { ODThrowPropertyConversionException(); }
void CODProperty::SetValue(long) { ODThrowPropertyConversionException(); }
void CODProperty::SetValue(int) { ODThrowPropertyConversionException(); }
void CODProperty::SetValue(LPCTSTR) { ODThrowPropertyConversionException(); }

BOOL CODProperty::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    if (guid == IID_IODObject) *ppvObj = static_cast<IODObject*>(this);
    else if (guid == IID_IRefCount) *ppvObj = static_cast<IRefCount*>(this);
    return *ppvObj != nullptr;
}

ULONG CODProperty::AddRef() { return static_cast<ULONG>(++m_nRefCount); }

ULONG CODProperty::Release() {
    // The test and the decrement are separate steps, so one property must not be referenced and
    // released on several threads at once without a lock.
    if (m_nRefCount == 1) {
        m_nRefCount = 0;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(--m_nRefCount);
}

void CODProperty::Serialize(CArchive& ar) {
    // The base record always carries the base class's schema, whatever the subclass.
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << m_nId;
    } else {
        DWORD schema;
        ar >> schema >> m_nId;
    }
}

namespace {

// Converts a VARIANT to the type; a failed conversion raises the conversion exception.
COleVariant convertOrThrow(const VARIANT& value, VARTYPE vt) {
    COleVariant v;
    if (FAILED(VariantChangeType(&v, &value, 0, vt))) ODThrowPropertyConversionException();
    return v;
}

// The getters write vt and the value straight into the VARIANT without clearing it; a string it
// already held would leak.
void requireEmpty(const VARIANT& out) {
    if (out.vt != VT_EMPTY) ODThrowPropertyConversionException();
}

}  // namespace

// ---- int ----

void CODIntProperty::UpdateFrom(const CODProperty* other, DWORD) {
    // Goes through SetValue rather than assigning the field; a null or differently typed source
    // fails the cast and is ignored.
    if (auto* o = dynamic_cast<const CODIntProperty*>(other)) SetValue(o->m_nValue);
}

BOOL CODIntProperty::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODIntProperty*>(other);
    return o && o->m_nId == m_nId && o->m_nValue == m_nValue;
}

void CODIntProperty::GetValue(VARIANT& out) const {
    requireEmpty(out);
    out.vt = VT_I4;
    out.lVal = m_nValue;
}

void CODIntProperty::GetValue(CString& out) const { out.Format("%d", m_nValue); }

void CODIntProperty::SetValue(const VARIANT& value) { m_nValue = convertOrThrow(value, VT_I4).lVal; }

void CODIntProperty::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) ar << m_nValue;
    else ar >> m_nValue;
}

// ---- bool ----

void CODBoolProperty::UpdateFrom(const CODProperty* other, DWORD) {
    if (auto* o = dynamic_cast<const CODBoolProperty*>(other)) SetValue(o->m_bValue);
}

BOOL CODBoolProperty::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODBoolProperty*>(other);
    return o && o->m_nId == m_nId && o->m_bValue == m_bValue;
}

void CODBoolProperty::GetValue(VARIANT& out) const {
    requireEmpty(out);
    out.vt = VT_BOOL;
    out.boolVal = m_bValue ? VARIANT_TRUE : VARIANT_FALSE;
}

void CODBoolProperty::SetValue(const VARIANT& value) {
    // A VT_BOOL counts as true for any nonzero value, even one that is not VARIANT_TRUE. Other
    // types are converted first, so an integer 5 becomes VARIANT_TRUE and is stored as 1.
    if (value.vt == VT_BOOL) {
        m_bValue = value.boolVal != 0 ? 1 : 0;
        return;
    }
    m_bValue = convertOrThrow(value, VT_BOOL).boolVal == VARIANT_TRUE ? 1 : 0;
}

void CODBoolProperty::GetValue(CString& out) const {
    out = vld::diagram::LoadResourceString(m_bValue ? IDS_OD_TRUE : IDS_OD_FALSE);
}

void CODBoolProperty::SetValue(LPCTSTR value) {
    using vld::diagram::LoadResourceString;
    if (!value) {
        m_bValue = 0;
        return;
    }
    // The accepted words come from the resources, so the text GetValue gives for true is read back
    // as true. Case is ignored for the first two words; any other text counts as false and raises
    // no error.
    m_bValue = (strcasecmp(value, LoadResourceString(IDS_OD_TRUE)) == 0 ||
                strcasecmp(value, LoadResourceString(IDS_OD_YES)) == 0 ||
                std::strcmp(value, LoadResourceString(IDS_OD_ONE)) == 0)
                   ? 1
                   : 0;
}

void CODBoolProperty::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) ar << m_bValue;
    else ar >> m_bValue;
}

// ---- DWORD ----

void CODDWordProperty::UpdateFrom(const CODProperty* other, DWORD) {
    if (auto* o = dynamic_cast<const CODDWordProperty*>(other)) SetValue(static_cast<int>(o->m_dwValue));
}

BOOL CODDWordProperty::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODDWordProperty*>(other);
    return o && o->m_nId == m_nId && o->m_dwValue == m_dwValue;
}

void CODDWordProperty::GetValue(VARIANT& out) const {
    requireEmpty(out);
    out.vt = VT_I4;
    // Passed through a signed type bit for bit: 0xFFFFFFFF reads as -1, and setting -1 stores
    // 0xFFFFFFFF again. The text form shows the same signed number.
    out.lVal = static_cast<LONG>(m_dwValue);
}

void CODDWordProperty::GetValue(CString& out) const { out.Format("%d", static_cast<int>(m_dwValue)); }

void CODDWordProperty::SetValue(const VARIANT& value) {
    m_dwValue = static_cast<DWORD>(convertOrThrow(value, VT_I4).lVal);
}

void CODDWordProperty::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) ar << m_dwValue;
    else ar >> m_dwValue;
}

// ---- string ----

void CODStringProperty::takeValue(const CODStringProperty& other) {
    const std::string& s = other.m_value.Get().str();
    // The block is shared unless the text contains a null character. Then the copy is cut there by
    // way of c_str(): "ab", a null and "cd" arrive as "ab".
    if (s.find('\0') == std::string::npos) m_value = other.m_value;
    else SetValue(s.c_str());
}

void CODStringProperty::UpdateFrom(const CODProperty* other, DWORD) {
    if (auto* o = dynamic_cast<const CODStringProperty*>(other)) takeValue(*o);
}

BOOL CODStringProperty::IsEqual(const CODProperty* other) const {
    auto* o = dynamic_cast<const CODStringProperty*>(other);
    return o && o->m_nId == m_nId && o->m_value.Get() == m_value.Get();
}

void CODStringProperty::GetValue(VARIANT& out) const {
    // A VARIANT that already holds something is left alone without an error, where the other types
    // throw.
    if (out.vt != VT_EMPTY) return;
    BSTR b = vld::com::BstrFromAnsi(m_value.Get().str());
    // Checked before out is touched, so a failed allocation leaves it empty.
    if (!b) AfxThrowMemoryException();
    out.vt = VT_BSTR;
    out.bstrVal = b;
}

void CODStringProperty::SetValue(const VARIANT& value) {
    const COleVariant v = convertOrThrow(value, VT_BSTR);
    m_value = CODSharedText(CString(vld::com::AnsiFromBstr(v.bstrVal)));
}

void CODStringProperty::Serialize(CArchive& ar) {
    CODProperty::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_value.Get();
    } else {
        CString value;
        ar >> value;
        // Loading goes through the recent texts, so a string that repeats across a drawing's
        // properties tends to share one block instead of taking a new one each time.
        m_value = CODSharedText::Recent(value);
    }
}
