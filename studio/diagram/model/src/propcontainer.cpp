/*
 * Describes properties to a property editor and turns their values into text and back. An
 * enumeration pairs values with display texts, and a descriptor carries the name, the description
 * and optionally such an enumeration. GetPropertyText reads a value from the container and lets
 * the descriptor's flags decide how it is shown, while SetPropertyText converts typed text to the
 * descriptor's type before storing it. Integer variants are widened to one common type so that
 * list entries can be compared with values.
 */
#include "vld/diagram/propcontainer.h"

#include <cmath>

// ---- value lists ----

BOOL CEnumeration::QueryGuid(REFGUID guid, void** ppvObj) {
    // The pointer is handed out without an added reference, unlike COM's QueryInterface, so the
    // caller must not release it on account of this call. An unknown id gives null and FALSE.
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    if (guid == IID_IEnumeration || guid == IID_IODObject) *ppvObj = static_cast<IEnumeration*>(this);
    else if (guid == IID_IRefCount) *ppvObj = static_cast<IRefCount*>(this);
    return *ppvObj != nullptr;
}

void CEnumeration::GetValue(int index, VARIANT& out) {
    if (index < 0 || index >= GetCount()) return;
    // VariantCopy clears the target first, so out must be an initialised VARIANT. An index out of
    // range leaves it as it was.
    VariantCopy(&out, &m_entries[static_cast<std::size_t>(index)].value);
}

void CEnumeration::SetValue(int index, const VARIANT& value) {
    if (index < 0 || index >= GetCount()) return;
    m_entries[static_cast<std::size_t>(index)].value = value;
}

void CEnumeration::GetText(int index, BSTR& out) {
    if (index < 0 || index >= GetCount()) return;
    // Overwrites out without freeing what it held; the new string belongs to the caller.
    out = vld::com::BstrFromAnsi(m_entries[static_cast<std::size_t>(index)].text.str());
}

void CEnumeration::SetText(int index, BSTR text) {
    if (index < 0 || index >= GetCount()) return;
    m_entries[static_cast<std::size_t>(index)].text = CString(vld::com::AnsiFromBstr(text));
}

void CEnumeration::Add(const VARIANT& value, BSTR text) {
    m_entries.push_back(Entry{COleVariant(value), CString(vld::com::AnsiFromBstr(text))});
}

void CEnumeration::Add(const VARIANT& value, LPCTSTR text) { m_entries.push_back(Entry{COleVariant(value), CString(text)}); }

CString CEnumeration::TextAt(int index) const {
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return CString();
    return m_entries[static_cast<std::size_t>(index)].text;
}

CBoolEnumeration::CBoolEnumeration() {
    Add(COleVariant(VARIANT_TRUE, VT_BOOL), "True");
    Add(COleVariant(VARIANT_FALSE, VT_BOOL), "False");
}

// ---- descriptors ----

CProperty::CProperty(int id, LPCTSTR name, LPCTSTR description, int tag)
    : m_nId(id), m_strName(name), m_strDescription(description), m_nTag(tag) {}

BOOL CProperty::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    if (guid == IID_IProperty || guid == IID_IODObject) *ppvObj = static_cast<IProperty*>(this);
    else if (guid == IID_IRefCount) *ppvObj = static_cast<IRefCount*>(this);
    return *ppvObj != nullptr;
}

BSTR CProperty::GetName() { return vld::com::BstrFromAnsi(m_strName.str()); }
BSTR CProperty::GetDescription() { return vld::com::BstrFromAnsi(m_strDescription.str()); }

IEnumeration* CProperty::GetEnumeration() {
    IEnumeration* e = m_enumeration.get();
    // The caller receives a reference of its own and must release it; GetPropertyText does so by
    // attaching the pointer to a SmartPtr.
    if (e) e->AddRef();
    return e;
}

// ---- shared rules ----

namespace vld::diagram::detail {

bool IntegerOfVariant(const VARIANT& v, long long& out) {
    switch (v.vt) {
        // Plain char may be unsigned on some platforms; the cast makes the byte 0xFF read as -1
        // everywhere.
        case VT_I1: out = static_cast<signed char>(v.cVal); return true;
        case VT_I2: out = v.iVal; return true;
        case VT_I4: out = v.lVal; return true;
        case VT_INT: out = v.intVal; return true;
        case VT_I8: out = v.llVal; return true;
        case VT_UI1: out = v.bVal; return true;
        case VT_UI2: out = v.uiVal; return true;
        case VT_UI4: out = v.ulVal; return true;
        case VT_UINT: out = v.uintVal; return true;
        case VT_UI8:
            // Values above LLONG_MAX have no signed counterpart and are refused rather than
            // wrapped to negative ones. VT_BOOL is not counted as an integer and ends in the
            // default case.
            if (v.ullVal > static_cast<ULONGLONG>(LLONG_MAX)) return false;
            out = static_cast<long long>(v.ullVal);
            return true;
        default: return false;
    }
}

// Without the full table the result stays within fewer types: OD_ACC_UI2 becomes VT_I2 instead of
// VT_UI2, and OD_ACC_CSTRING has no type at all. VT_EMPTY tells the caller that the kind cannot be
// represented.
VARTYPE VariantTypeOfKind(int kind, bool fullTable) {
    switch (kind) {
        case OD_ACC_I1: return fullTable ? VT_I1 : VT_UI1;
        case OD_ACC_UI1: return VT_UI1;
        case OD_ACC_I2: return VT_I2;
        case OD_ACC_UI2: return fullTable ? VT_UI2 : VT_I2;
        case OD_ACC_INT:
        case OD_ACC_LONG: return VT_I4;
        case OD_ACC_UINT:
        case OD_ACC_ULONG: return fullTable ? VT_UI4 : VT_I4;
        case OD_ACC_FLOAT: return VT_R4;
        case OD_ACC_DOUBLE: return VT_R8;
        case OD_ACC_LPSTR:
        case OD_ACC_BSTR: return VT_BSTR;
        case OD_ACC_CSTRING: return fullTable ? VT_BSTR : VT_EMPTY;
        default: return VT_EMPTY;
    }
}

namespace {

bool variantsEqual(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    long long x, y;
    if (IntegerOfVariant(a, x) && IntegerOfVariant(b, y)) return x == y;
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_BOOL: return a.boolVal == b.boolVal;
        case VT_R4: return a.fltVal == b.fltVal;
        case VT_R8: return a.dblVal == b.dblVal;
        case VT_BSTR:
            // Compared by stored length, so embedded nulls count, and a null BSTR equals an empty
            // string.
            return std::u16string_view(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal)) ==
                   std::u16string_view(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal));
        default: return false;
    }
}

}  // namespace

// TRUE means that the value could be read, not that a text was made: out stays untouched when a
// conversion fails or no list entry matches, so callers should set it beforehand. The flags are
// compared whole, and a combination of them matches no branch.
BOOL GetPropertyText(IPropertyContainer& c, IProperty* descriptor, int id, BSTR& out) {
    if (!descriptor) return FALSE;
    COleVariant value;
    if (!c.GetPropertyValue(id, value)) return FALSE;
    const DWORD flags = descriptor->GetFlags();
    if (flags == OD_PROPFLAG_TEXT) {
        COleVariant text;
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR))) {
            out = text.bstrVal;
            text.vt = VT_EMPTY;  // handed over to the caller
        }
    } else if (flags == OD_PROPFLAG_COLOR) {
        long long v = 0;
        if (IntegerOfVariant(value, v)) {
            CString s;
            // Cut to 32 bits: 255 shows as 0x000000FF and -1 as 0xFFFFFFFF.
            s.Format("0x%08X", static_cast<unsigned>(static_cast<DWORD>(v)));
            out = vld::com::BstrFromAnsi(s.str());
        }
    } else if (flags == OD_PROPFLAG_LIST) {
        SmartPtr<IEnumeration> e;
        e.Attach(descriptor->GetEnumeration());
        if (e) {
            for (int i = 0; i < e->GetCount(); ++i) {
                COleVariant entry;
                e->GetValue(i, entry);
                // The value takes on the entry's type, since variantsEqual rejects differing
                // types. Against CBoolEnumeration an integer 1 becomes VARIANT_TRUE and finds
                // "True".
                if (entry.vt != value.vt && FAILED(value.ChangeType(entry.vt))) break;
                if (variantsEqual(entry, value)) {
                    e->GetText(i, out);
                    break;
                }
            }
        }
    }
    return TRUE;
}

BOOL SetPropertyText(IPropertyContainer& c, IProperty* descriptor, int id, BSTR text) {
    if (!descriptor) return FALSE;
    COleVariant current;
    // The value itself is not used; the read refuses ids that the container does not know.
    if (!c.GetPropertyValue(id, current)) return FALSE;
    // Colours and list values are chosen, not typed: text is taken for plain text values only.
    if (descriptor->GetFlags() != OD_PROPFLAG_TEXT) return FALSE;
    COleVariant given;
    given.vt = VT_BSTR;
    // A copy, because the COleVariant frees its string when it goes and the caller still owns
    // text.
    given.bstrVal = SysAllocStringLen(text, SysStringLen(text));
    COleVariant converted;
    if (FAILED(VariantChangeType(&converted, &given, 0, descriptor->GetType()))) return FALSE;
    return c.SetPropertyValue(id, converted);
}

}  // namespace vld::diagram::detail
