#pragma once
// Property containers: anything whose properties can be listed, described, read and written
// by id without knowing its class (components, the model, every property set). A container
// class keeps one map of descriptors (CProperty) with accessor functions, registered once.
#include <climits>
#include <iterator>
#include <type_traits>
#include <utility>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "vld/cstring.h"
#include "vld/diagram/property.h"
#include "vld/diagram/resource.h"
#include "vld/guid.h"
#include "vld/refcount.h"
#include "vld/variant.h"

inline constexpr GUID IID_IProperty = vld::com::MakeGuid("{B1AFA482-093B-4532-93E5-9A64EE00D9EA}");
inline constexpr GUID IID_IEnumeration = vld::com::MakeGuid("{D5177CF6-9486-44CE-8A12-E1CA77A057B3}");

// Presentation flags of a descriptor.
constexpr DWORD OD_PROPFLAG_TEXT = 1;   // shown and edited as text
constexpr DWORD OD_PROPFLAG_COLOR = 2;  // a colour, shown as hexadecimal text
constexpr DWORD OD_PROPFLAG_LIST = 8;   // chosen from a list
constexpr DWORD OD_PROPFLAG_SET = 16;   // a property set

// ---- value lists ----

class IEnumeration : public IQueryGuid, public IRefCount {
public:
    virtual int GetCount() = 0;
    virtual void GetValue(int index, VARIANT& out) = 0;
    virtual void SetValue(int index, const VARIANT& value) = 0;
    virtual void GetText(int index, BSTR& out) = 0;
    virtual void SetText(int index, BSTR text) = 0;
    virtual void Add(const VARIANT& value, BSTR text) = 0;
    virtual ~IEnumeration() = default;
};

class CEnumeration : public CRefCountImpl<IEnumeration> {
public:
    CEnumeration() = default;
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    int GetCount() override { return static_cast<int>(m_entries.size()); }
    // Copies; indices outside the list change nothing.
    void GetValue(int index, VARIANT& out) override;
    void SetValue(int index, const VARIANT& value) override;
    void GetText(int index, BSTR& out) override;
    void SetText(int index, BSTR text) override;
    void Add(const VARIANT& value, BSTR text) override;
    void Add(const VARIANT& value, LPCTSTR text);
    // The entry's text as 8-bit text, empty outside the list.
    CString TextAt(int index) const;

private:
    struct Entry {
        COleVariant value;
        CString text;
    };
    std::vector<Entry> m_entries;
};

// "True" (VT_BOOL -1) and "False" (VT_BOOL 0).
class CBoolEnumeration : public CEnumeration {
public:
    CBoolEnumeration();
};

// ---- descriptors ----

class IProperty : public IQueryGuid, public IRefCount {
public:
    virtual int GetId() = 0;
    virtual VARTYPE GetType() = 0;
    virtual DWORD GetFlags() = 0;
    // New BSTR copies (the caller frees them); null when there is none.
    virtual BSTR GetName() = 0;
    virtual BSTR GetDescription() = 0;
    virtual int GetTag() = 0;
    // Adds a reference; null when there is none.
    virtual IEnumeration* GetEnumeration() = 0;
    virtual ~IProperty() = default;
    virtual void SetType(VARTYPE type) = 0;
};

class CProperty : public CRefCountImpl<IProperty> {
public:
    CProperty(int id, LPCTSTR name, LPCTSTR description, int tag = -1);
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    int GetId() override { return m_nId; }
    VARTYPE GetType() override { return m_vt; }
    DWORD GetFlags() override { return m_dwFlags; }
    BSTR GetName() override;
    BSTR GetDescription() override;
    int GetTag() override { return m_nTag; }
    IEnumeration* GetEnumeration() override;
    void SetType(VARTYPE type) override { m_vt = type; }

    void SetFlags(DWORD flags) { m_dwFlags = flags; }
    void SetEnumeration(IEnumeration* e) { m_enumeration = e; }
    // Borrowed views for the library's own use.
    const CString& Name() const { return m_strName; }
    const CString& Description() const { return m_strDescription; }
    IEnumeration* Enumeration() const { return m_enumeration.get(); }

private:
    DWORD m_dwFlags = 0;
    int m_nId;
    VARTYPE m_vt = VT_EMPTY;
    CString m_strName;
    CString m_strDescription;
    SmartPtr<IEnumeration> m_enumeration;
    int m_nTag;
};

// ---- the container interface ----

class IODPropertyContainer;

class IPropertyContainer : public IQueryGuid, public IRefCount {
public:
    virtual int GetPropertyCount() = 0;
    // Descriptors are borrowed: no reference is added.
    virtual IProperty* GetPropertyInfoAt(int index) = 0;
    virtual IProperty* GetPropertyInfo(int id) = 0;
    virtual IProperty* FindPropertyInfo(BSTR name) = 0;
    virtual BOOL Reserved(int) { return FALSE; }
    virtual BOOL GetPropertyValue(int id, VARIANT& out) = 0;
    virtual BOOL GetSubContainer(int id, IODPropertyContainer** out) = 0;
    // A new BSTR in out when there is text; out stays as it was otherwise.
    virtual BOOL GetPropertyText(int id, BSTR& out) = 0;
    // FALSE whenever nothing was stored.
    virtual BOOL SetPropertyValue(int id, const VARIANT& value) = 0;
    virtual BOOL SetPropertyText(int id, BSTR text) = 0;

protected:
    ~IPropertyContainer() = default;
};

class IODPropertyContainer : public IPropertyContainer {
public:
    virtual BOOL GetValue(int id, float& out) = 0;
    virtual BOOL GetValue(int id, DWORD& out) = 0;
    virtual BOOL GetValue(int id, long& out) = 0;
    virtual BOOL GetValue(int id, int& out) = 0;
    virtual BOOL GetValue(int id, CString& out) = 0;
    virtual BOOL SetValue(int id, float value) = 0;
    virtual BOOL SetValue(int id, DWORD value) = 0;
    virtual BOOL SetValue(int id, long value) = 0;
    virtual BOOL SetValue(int id, int value) = 0;
    virtual BOOL SetValue(int id, LPCTSTR value) = 0;
    virtual ~IODPropertyContainer() = default;
};

// Change notification of the drawing's own properties (window components listen).
class IPropertyNotifySink {
public:
    virtual HRESULT OnChanged(DISPID dispid) = 0;
    virtual HRESULT OnRequestEdit(DISPID dispid) = 0;

protected:
    ~IPropertyNotifySink() = default;
};

// ---- accessors ----

// Value kinds of an accessor.
enum : int {
    OD_ACC_I1 = 2,
    OD_ACC_UI1 = 3,
    OD_ACC_I2 = 4,
    OD_ACC_UI2 = 5,
    OD_ACC_INT = 6,
    OD_ACC_UINT = 7,
    OD_ACC_LONG = 8,
    OD_ACC_ULONG = 9,
    OD_ACC_FLOAT = 10,
    OD_ACC_DOUBLE = 11,
    OD_ACC_LPSTR = 12,
    OD_ACC_BSTR = 13,
    OD_ACC_CSTRING = 14,
};

namespace vld::diagram::detail {

// An integer VARIANT of any width as a 64-bit value; false for other types.
bool IntegerOfVariant(const VARIANT& v, long long& out);
// The VARIANT type of a kind: the common table, or the font set's (fullTable).
VARTYPE VariantTypeOfKind(int kind, bool fullTable);
// The text rules shared by every container, by the descriptor's presentation flags: the
// value read through the container's own GetPropertyValue as text (1), as "0x%08X" (2), as
// the text of its entry in the value list (8). Setting takes text for flags 1 only and
// stores through the container's own SetPropertyValue; FALSE when nothing was stored.
BOOL GetPropertyText(IPropertyContainer& c, IProperty* descriptor, int id, BSTR& out);
BOOL SetPropertyText(IPropertyContainer& c, IProperty* descriptor, int id, BSTR text);

}  // namespace vld::diagram::detail

// The getter and setter of one value, members of the container's class T. FullTable: the font
// set's accessor type, which adds the CString kind and keeps the unsigned VARIANT types.
template <class T, bool FullTable>
class CPropertyAccessorT {
public:
    using Object = T;
    template <class V, class A = V>
    struct Pair {
        V (T::*get)() const = nullptr;
        void (T::*set)(A) = nullptr;
    };
    using Functions = std::variant<std::monostate, Pair<signed char>, Pair<BYTE>, Pair<SHORT>, Pair<WORD>,
                                   Pair<int>, Pair<DWORD>, Pair<float>, Pair<double>, Pair<LPCTSTR>, Pair<BSTR>,
                                   Pair<CString, LPCTSTR>>;

    CPropertyAccessorT() = default;
    template <class V, class A>
    CPropertyAccessorT(int kind, V (T::*get)() const, void (T::*set)(A)) : m_kind(kind), m_fn(Pair<V, A>{get, set}) {
        static_assert(FullTable || !std::is_same_v<V, CString>, "the CString kind is the font set's");
    }

    int GetKind() const { return m_kind; }
    bool HasValue() const { return m_fn.index() != 0 && m_kind >= 2 && m_kind <= (FullTable ? 14 : 13); }
    VARTYPE GetVariantType() const { return vld::diagram::detail::VariantTypeOfKind(m_kind, FullTable); }

    // out is expected empty.
    bool Get(const T& obj, VARIANT& out) const {
        if (!HasValue()) return false;
        const VARTYPE vt = GetVariantType();
        return std::visit(
            [&](const auto& p) -> bool {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, std::monostate>) {
                    return false;
                } else {
                    if (!p.get) return false;
                    auto v = (obj.*(p.get))();
                    using V = decltype(v);
                    VariantInit(&out);
                    out.vt = vt;
                    if constexpr (std::is_same_v<V, CString>) {
                        out.bstrVal = vld::com::BstrFromAnsi(v.str());
                    } else if constexpr (std::is_same_v<V, LPCTSTR>) {
                        out.bstrVal = vld::com::BstrFromAnsi(v ? v : "");
                    } else if constexpr (std::is_same_v<V, BSTR>) {
                        out.bstrVal = v;
                    } else if constexpr (std::is_same_v<V, float>) {
                        out.fltVal = v;
                    } else if constexpr (std::is_same_v<V, double>) {
                        out.dblVal = v;
                    } else {
                        storeInteger(out, static_cast<long long>(v));
                    }
                    return true;
                }
            },
            m_fn);
    }

    // Integer VARIANTs of any width are taken when the value fits the kind's width (signed or
    // unsigned); floats and texts need their own type. False when nothing was stored.
    bool Set(T& obj, const VARIANT& in) const {
        if (!HasValue()) return false;
        const VARTYPE vt = GetVariantType();
        return std::visit(
            [&](const auto& p) -> bool {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, std::monostate>) {
                    return false;
                } else {
                    if (!p.set) return false;
                    using V = decltype((std::declval<const T&>().*(p.get))());
                    if constexpr (std::is_same_v<V, CString> || std::is_same_v<V, LPCTSTR>) {
                        if (in.vt != VT_BSTR) return false;
                        const std::string text = vld::com::AnsiFromBstr(in.bstrVal);
                        (obj.*(p.set))(text.c_str());
                        return true;
                    } else if constexpr (std::is_same_v<V, BSTR>) {
                        if (in.vt != VT_BSTR) return false;
                        (obj.*(p.set))(in.bstrVal);
                        return true;
                    } else if constexpr (std::is_same_v<V, float>) {
                        if (in.vt != VT_R4) return false;
                        (obj.*(p.set))(in.fltVal);
                        return true;
                    } else if constexpr (std::is_same_v<V, double>) {
                        if (in.vt != VT_R8) return false;
                        (obj.*(p.set))(in.dblVal);
                        return true;
                    } else {
                        long long value = 0;
                        if (!vld::diagram::detail::IntegerOfVariant(in, value)) return false;
                        if (in.vt != vt) {
                            constexpr int bits = static_cast<int>(sizeof(V)) * 8;
                            const long long lo = -(1LL << (bits - 1)), hi = (1LL << bits) - 1;
                            if (value < lo || value > hi) return false;
                        }
                        (obj.*(p.set))(static_cast<V>(value));
                        return true;
                    }
                }
            },
            m_fn);
    }

private:
    static void storeInteger(VARIANT& out, long long v) {
        switch (out.vt) {
            case VT_I1: out.cVal = static_cast<CHAR>(v); break;
            case VT_UI1: out.bVal = static_cast<BYTE>(v); break;
            case VT_I2: out.iVal = static_cast<SHORT>(v); break;
            case VT_UI2: out.uiVal = static_cast<USHORT>(v); break;
            case VT_UI4: out.ulVal = static_cast<ULONG>(v); break;
            default: out.lVal = static_cast<LONG>(v); break;
        }
    }

    int m_kind = 0;
    Functions m_fn;
};

template <class T>
using CPropertyAccessor = CPropertyAccessorT<T, false>;
template <class T>
using CODPropertyAccessor = CPropertyAccessorT<T, true>;

// Components route every value operation to their stored properties themselves.
class CPropertyNoopAccessor {
public:
    int GetKind() const { return 0; }
    bool HasValue() const { return false; }
    VARTYPE GetVariantType() const { return VT_EMPTY; }
};

// ---- the per-class map ----

template <class Accessor>
class CPropertyMap {
public:
    struct Entry {
        SmartPtr<CProperty> descriptor;
        Accessor accessor;
    };

    CPropertyMap() = default;
    CPropertyMap(const CPropertyMap&) = default;
    CPropertyMap& operator=(const CPropertyMap&) = default;

    bool IsRegistered() const { return m_registered; }
    void SetRegistered(bool on) { m_registered = on; }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const Entry* Find(int id) const {
        const auto it = m_entries.find(id);
        return it == m_entries.end() ? nullptr : &it->second;
    }
    // In ascending id order.
    const Entry* At(int index) const {
        if (index < 0 || index >= GetCount()) return nullptr;
        auto it = m_entries.begin();
        std::advance(it, index);
        return &it->second;
    }
    const std::map<int, Entry>& Entries() const { return m_entries; }
    // Releases every descriptor (and with them their value lists).
    void RemoveAll() {
        m_entries.clear();
        m_registered = false;
    }
    // Copies another class's entries (a derived class starts from its base's).
    void CopyFrom(const CPropertyMap& base) { m_entries = base.m_entries; }

    // Names and descriptions from the string table; FALSE when either is missing.
    BOOL Register(int id, UINT nameId, UINT descriptionId, const Accessor& accessor, VARTYPE vt, DWORD flags,
                  IEnumeration* enumeration) {
        const char* name = vld::diagram::LoadResourceString(nameId);
        const char* description = vld::diagram::LoadResourceString(descriptionId);
        if (!name || !description) return FALSE;
        return Register(id, name, description, accessor, vt, flags, enumeration);
    }
    BOOL Register(int id, LPCTSTR name, LPCTSTR description, const Accessor& accessor, VARTYPE vt, DWORD flags,
                  IEnumeration* enumeration) {
        SmartPtr<CProperty> d(new CProperty(id, name, description, -1));
        d->SetType(vt);
        d->SetFlags(flags);
        d->SetEnumeration(enumeration);
        m_entries[id] = Entry{d, accessor};
        return TRUE;
    }

private:
    std::map<int, Entry> m_entries;
    bool m_registered = false;
};

// The container interface over a class's map. The value operations by id (12 to 21) belong
// to each class.
template <class Base, class Accessor>
class CPropertyContainer : public CRefCountImpl<Base> {
public:
    using PropertyMap = CPropertyMap<Accessor>;

    virtual PropertyMap& GetPropertyMap() const = 0;

    int GetPropertyCount() override { return GetPropertyMap().GetCount(); }
    IProperty* GetPropertyInfoAt(int index) override {
        const auto* e = GetPropertyMap().At(index);
        return e ? e->descriptor.get() : nullptr;
    }
    IProperty* GetPropertyInfo(int id) override {
        const auto* e = GetPropertyMap().Find(id);
        return e ? e->descriptor.get() : nullptr;
    }
    IProperty* FindPropertyInfo(BSTR name) override {
        const std::u16string_view wanted(name ? name : u"", SysStringLen(name));
        for (const auto& [id, e] : GetPropertyMap().Entries()) {
            BSTR n = e.descriptor->GetName();
            const bool same = std::u16string_view(n ? n : u"", SysStringLen(n)) == wanted;
            SysFreeString(n);
            if (same) return e.descriptor.get();
        }
        return nullptr;
    }
    BOOL GetSubContainer(int, IODPropertyContainer** out) override {
        if (out) *out = nullptr;
        return FALSE;
    }

    BOOL GetPropertyValue(int id, VARIANT& out) override {
        if constexpr (requires { typename Accessor::Object; }) {
            const auto* e = GetPropertyMap().Find(id);
            if (!e || !e->accessor.HasValue()) return FALSE;
            return e->accessor.Get(*static_cast<const typename Accessor::Object*>(this), out) ? TRUE : FALSE;
        } else {
            (void)id;
            (void)out;
            return FALSE;
        }
    }
    BOOL SetPropertyValue(int id, const VARIANT& value) override {
        if constexpr (requires { typename Accessor::Object; }) {
            const auto* e = GetPropertyMap().Find(id);
            if (!e || !e->accessor.HasValue()) return FALSE;
            return e->accessor.Set(*static_cast<typename Accessor::Object*>(this), value) ? TRUE : FALSE;
        } else {
            (void)id;
            (void)value;
            return FALSE;
        }
    }

    BOOL GetPropertyText(int id, BSTR& out) override {
        return vld::diagram::detail::GetPropertyText(*this, GetPropertyInfo(id), id, out);
    }
    BOOL SetPropertyText(int id, BSTR text) override {
        return vld::diagram::detail::SetPropertyText(*this, GetPropertyInfo(id), id, text);
    }
};
