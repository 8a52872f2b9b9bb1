#pragma once
// Property objects: every attribute of a diagram part is a reference-counted property with
// a signed 32-bit id. Single-valued kinds hold an int, a flag, a DWORD or a string; property
// sets (line, fill, font, edit, orientation) hold several sub-values addressed by set id + k.
#include <cstddef>
#include <utility>

#include "vld/archive.h"
#include "vld/cstring.h"
#include "vld/fwexcept.h"
#include "vld/guid.h"
#include "vld/object.h"
#include "vld/refcount.h"
#include "vld/variant.h"

inline constexpr GUID IID_IODObject = vld::com::MakeGuid("{8407B2B1-4B5E-11D3-AF1B-006008AFE059}");
inline constexpr GUID IID_IQueryGuid = IID_IODObject;
inline constexpr GUID IID_IRefCount = vld::com::MakeGuid("{8407B2B0-4B5E-11D3-AF1B-006008AFE059}");
inline constexpr GUID IID_IODPropertyContainer = vld::com::MakeGuid("{F2610FA0-295C-11D2-B329-006008AFE059}");
inline constexpr GUID IID_IPropertyContainer = vld::com::MakeGuid("{D671E94B-12DC-4369-926D-6502DD26D230}");

// Property ids.
enum : int {
    OD_PROP_LINE = 10,
    OD_PROP_LINE_COLOR = 11,
    OD_PROP_LINE_TRANSPARENT = 12,
    OD_PROP_LINE_WIDTH = 13,
    OD_PROP_LINE_STYLE = 14,
    OD_PROP_FILL = 20,
    OD_PROP_FILL_COLOR = 21,
    OD_PROP_FILL_TRANSPARENT = 22,
    OD_PROP_FILL_STYLE = 23,
    OD_PROP_FILL_HATCH = 24,
    OD_PROP_FILL_BKMODE = 25,
    OD_PROP_FILL_BKCOLOR = 26,
    OD_PROP_FONT = 30,
    OD_PROP_FONT_FACENAME = 31,
    OD_PROP_FONT_SIZE = 32,
    OD_PROP_FONT_COLOR = 33,
    OD_PROP_FONT_WEIGHT = 34,
    OD_PROP_FONT_ITALIC = 35,
    OD_PROP_FONT_UNDERLINE = 36,
    OD_PROP_FONT_STRIKEOUT = 37,
    OD_PROP_FONT_HEIGHT = 38,
    OD_PROP_EDIT = 40,
    OD_PROP_EDIT_READONLY = 41,
    OD_PROP_EDIT_CANSELECT = 42,
    OD_PROP_EDIT_CANMOVE = 43,
    OD_PROP_EDIT_CANROTATE = 44,
    OD_PROP_EDIT_CANSCALE = 45,
    OD_PROP_EDIT_CANSTRETCH = 46,
    OD_PROP_EDIT_CANEDITPROPS = 47,
    OD_PROP_EDIT_CANCONTAIN = 48,
    OD_PROP_EDIT_CANEDITVERTICES = 49,
    OD_PROP_MODEL_EDIT = 50,
    OD_PROP_ORIENTATION = 60,
    OD_PROP_ORIENTATION_CONTROLPOINT = 61,
    OD_PROP_ORIENTATION_HORZSPACING = 62,
    OD_PROP_ORIENTATION_VERTSPACING = 63,
    OD_PROP_FOLLOWCONNECTION = 70,
    OD_PROP_PORT_CONNECTS = 80,
    OD_PROP_LINK_CONNECTION_CHANGE = 90,
    OD_PROP_ANCHOR_ENDPOINTS = 100,
    OD_PROP_WINDOW_TEXT = 200,
    OD_PROP_HORZ_ALIGNMENT = 210,
    OD_PROP_VERT_ALIGNMENT = 220,
    OD_PROP_WORDBREAK = 230,
    OD_PROP_MULTILINE = 240,
    OD_PROP_TEXT_AUTOSIZE = 250,
    OD_PROP_LINE_ORIENTATION = 260,
    OD_PROP_ENABLE_TEXT_ORIENTATION = 270,
    OD_PROP_ORTHOGONAL = 280,
    OD_PROP_TRANSPARENT_BITMAP = 310,
    OD_PROP_TRANSPARENCY_COLOR = 320,
    OD_PROP_PAD_LEFT = 330,
    OD_PROP_PAD_TOP = 331,
    OD_PROP_PAD_RIGHT = 332,
    OD_PROP_PAD_BOTTOM = 333,
    OD_PROP_TYPE = 340,
    OD_PROP_NAME = 350,
    OD_PROP_CONTROLS_DISABLED = 360,
    OD_PROP_CANVAS_COLOR = 370,
    OD_PROP_VISIBLE = 380,
    OD_PROP_TABSTOP = 390,
    OD_PROP_TABINDEX = 400,
    OD_PROP_HIDDEN = 410,
    OD_PROP_LINK_SPACING = 420,
};

// The interface of every diagram object: interface lookup without a reference, and counting.
class IODObject : public IQueryGuid, public IRefCount {
protected:
    ~IODObject() = default;
};

// Diagram exceptions carry a string-table id for their message.
class CODException : public CException {
public:
    virtual UINT GetMessageId() const = 0;
    const char* Message() const override;
};

// A value read or written as a type the property does not hold.
class CODPropertyConversionException : public CODException {
public:
    UINT GetMessageId() const override;
};

[[noreturn]] void ODThrowPropertyConversionException();

// A text in one word: an unchangeable counted string, none for the empty text. Copies share the
// string and setting a text makes a new one, so a text that many parts repeat (the same part of
// each symbol of a kind, with the same names) is kept once.
class CODSharedText {
public:
    CODSharedText() noexcept = default;
    explicit CODSharedText(const CString& text);
    CODSharedText(const CODSharedText& other) noexcept;
    CODSharedText& operator=(const CODSharedText& other) noexcept;
    CODSharedText(CODSharedText&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    CODSharedText& operator=(CODSharedText&& other) noexcept;
    ~CODSharedText() { release(); }

    const CString& Get() const noexcept;
    bool SharesWith(const CODSharedText& other) const noexcept { return m_block && m_block == other.m_block; }
    // The text as a share of an equal one made lately by this function on this thread, else
    // a new string (remembered in its place among the last few). Reading a drawing repeats
    // each text and name of a symbol's parts once per symbol.
    static CODSharedText Recent(const CString& text);

private:
    struct Block;
    void release() noexcept;
    Block* m_block = nullptr;
};

class CODProperty : public CObject, public IODObject {
    DECLARE_SERIAL(CODProperty)
public:
    CODProperty() : m_nId(-1) {}
    explicit CODProperty(int id) : m_nId(id) {}
    // A copy is a new object: it takes the id (and a kind's value), never the count.
    CODProperty(const CODProperty& o) : CObject(), m_nId(o.m_nId) {}
    CODProperty& operator=(const CODProperty& o) {
        m_nId = o.m_nId;
        return *this;
    }
    ~CODProperty() override;

    int GetId() const { return m_nId; }
    void SetId(int id) { m_nId = id; }
    LONG GetRefCount() const { return m_nRefCount; }

    virtual BOOL HasId(int id) const { return id == m_nId; }
    virtual CODProperty* Clone() const;
    virtual void UpdateFrom(const CODProperty* other, DWORD mask);
    virtual BOOL IsEqual(const CODProperty* other) const;
    // Equal for properties IsEqual takes as equal; the property pool indexes by it.
    virtual std::size_t HashCode() const;
    virtual void GetValueString(CString& out) const { GetValue(out); }
    virtual void SetValueString(LPCTSTR text) { SetValue(text); }

    // Typed access; a type the kind does not hold raises CODPropertyConversionException.
    virtual void GetValue(VARIANT& out) const;
    virtual void GetValue(float& out) const;
    virtual void GetValue(DWORD& out) const;
    virtual void GetValue(long& out) const;
    virtual void GetValue(int& out) const;
    virtual void GetValue(CString& out) const;
    virtual void SetValue(const VARIANT& value);
    virtual void SetValue(float value);
    virtual void SetValue(DWORD value);
    virtual void SetValue(long value);
    virtual void SetValue(int value);
    virtual void SetValue(LPCTSTR value);

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override;
    ULONG Release() override;

    void Serialize(CArchive& ar) override;

protected:
    int m_nId;
    LONG m_nRefCount = 0;
};

// Text forms of the integer kinds: the runtime's atoi (leading blanks, sign, digits; no
// digits gives 0; beyond the int range the nearest end).
int ODAtoi(const char* text);

class CODIntProperty : public CODProperty {
    DECLARE_SERIAL(CODIntProperty)
public:
    CODIntProperty() = default;
    explicit CODIntProperty(int id, int value = 0) : CODProperty(id), m_nValue(value) {}
    CODIntProperty(const CODIntProperty& o) : CODProperty(o) { SetValue(o.m_nValue); }
    CODIntProperty& operator=(const CODIntProperty& o) {
        m_nId = o.m_nId;
        SetValue(o.m_nValue);
        return *this;
    }

    int GetIntValue() const { return m_nValue; }

    CODProperty* Clone() const override { return new CODIntProperty(*this); }
    std::size_t HashCode() const override { return CODProperty::HashCode() * 31u + static_cast<std::size_t>(m_nValue); }
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    using CODProperty::GetValue;
    using CODProperty::SetValue;
    void GetValue(VARIANT& out) const override;
    void GetValue(long& out) const override { out = m_nValue; }
    void GetValue(int& out) const override { out = m_nValue; }
    void GetValue(CString& out) const override;
    void SetValue(const VARIANT& value) override;
    void SetValue(long value) override { m_nValue = static_cast<int>(value); }
    void SetValue(int value) override { m_nValue = value; }
    void SetValue(LPCTSTR value) override { m_nValue = ODAtoi(value); }

    void Serialize(CArchive& ar) override;

protected:
    int m_nValue = 0;
};

class CODBoolProperty : public CODProperty {
    DECLARE_SERIAL(CODBoolProperty)
public:
    CODBoolProperty() = default;
    explicit CODBoolProperty(int id, BOOL value = FALSE) : CODProperty(id), m_bValue(value) {}
    CODBoolProperty(const CODBoolProperty& o) : CODProperty(o) { SetValue(o.m_bValue); }
    CODBoolProperty& operator=(const CODBoolProperty& o) {
        m_nId = o.m_nId;
        SetValue(o.m_bValue);
        return *this;
    }

    BOOL GetBoolValue() const { return m_bValue; }

    CODProperty* Clone() const override { return new CODBoolProperty(*this); }
    std::size_t HashCode() const override { return CODProperty::HashCode() * 31u + static_cast<std::size_t>(m_bValue); }
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    using CODProperty::GetValue;
    using CODProperty::SetValue;
    void GetValue(VARIANT& out) const override;
    void GetValue(long& out) const override { out = m_bValue; }
    void GetValue(int& out) const override { out = m_bValue; }
    void GetValue(CString& out) const override;
    void SetValue(const VARIANT& value) override;
    void SetValue(long value) override { m_bValue = static_cast<BOOL>(value); }
    void SetValue(int value) override { m_bValue = value; }
    void SetValue(LPCTSTR value) override;

    void Serialize(CArchive& ar) override;

protected:
    BOOL m_bValue = FALSE;
};

class CODDWordProperty : public CODProperty {
    DECLARE_SERIAL(CODDWordProperty)
public:
    CODDWordProperty() = default;
    explicit CODDWordProperty(int id, DWORD value = 0) : CODProperty(id), m_dwValue(value) {}
    CODDWordProperty(const CODDWordProperty& o) : CODProperty(o) { SetValue(static_cast<int>(o.m_dwValue)); }
    CODDWordProperty& operator=(const CODDWordProperty& o) {
        m_nId = o.m_nId;
        SetValue(static_cast<int>(o.m_dwValue));
        return *this;
    }

    DWORD GetDWordValue() const { return m_dwValue; }

    CODProperty* Clone() const override { return new CODDWordProperty(*this); }
    std::size_t HashCode() const override { return CODProperty::HashCode() * 31u + static_cast<std::size_t>(m_dwValue); }
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    using CODProperty::GetValue;
    using CODProperty::SetValue;
    void GetValue(VARIANT& out) const override;
    void GetValue(DWORD& out) const override { out = m_dwValue; }
    void GetValue(long& out) const override { out = static_cast<int>(m_dwValue); }
    void GetValue(int& out) const override { out = static_cast<int>(m_dwValue); }
    void GetValue(CString& out) const override;
    void SetValue(const VARIANT& value) override;
    void SetValue(DWORD value) override { m_dwValue = value; }
    void SetValue(long value) override { m_dwValue = static_cast<DWORD>(value); }
    void SetValue(int value) override { m_dwValue = static_cast<DWORD>(value); }
    void SetValue(LPCTSTR value) override { m_dwValue = static_cast<DWORD>(ODAtoi(value)); }

    void Serialize(CArchive& ar) override;

protected:
    DWORD m_dwValue = 0;
};

class CODStringProperty : public CODProperty {
    DECLARE_SERIAL(CODStringProperty)
public:
    CODStringProperty() = default;
    explicit CODStringProperty(int id, LPCTSTR value = "") : CODProperty(id), m_value(CString(value)) {}
    CODStringProperty(const CODStringProperty& o) : CODProperty(o) { takeValue(o); }
    CODStringProperty& operator=(const CODStringProperty& o) {
        m_nId = o.m_nId;
        takeValue(o);
        return *this;
    }

    const CString& GetStringValue() const { return m_value.Get(); }

    CODProperty* Clone() const override { return new CODStringProperty(*this); }
    std::size_t HashCode() const override;
    void UpdateFrom(const CODProperty* other, DWORD mask) override;
    BOOL IsEqual(const CODProperty* other) const override;

    using CODProperty::GetValue;
    using CODProperty::SetValue;
    // Fills an empty destination with the text; any other destination is left as it is.
    void GetValue(VARIANT& out) const override;
    void GetValue(CString& out) const override { out = m_value.Get(); }
    void SetValue(const VARIANT& value) override;
    void SetValue(LPCTSTR value) override { m_value = CODSharedText(CString(value)); }

    void Serialize(CArchive& ar) override;

private:
    // The other's value as SetValue would take its C string: shared, unless a zero byte
    // inside it would cut it short.
    void takeValue(const CODStringProperty& other);

    CODSharedText m_value;
};
