#pragma once
// The VARIANT and BSTR subset the property code needs. A BSTR is UTF-16 text with its byte
// length stored in front of the characters and a terminating zero after them; the 8-bit
// texts of the diagram are Windows-1252 and convert at this boundary.
#include <string>
#include <string_view>

#include "vld/export.h"
#include "vld/refcount.h"
#include "vld/wintypes.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

using DISPID = LONG;

// What an automation call asks of a member; a property put may come with a get.
enum : WORD { DISPATCH_METHOD = 0x1, DISPATCH_PROPERTYGET = 0x2, DISPATCH_PROPERTYPUT = 0x4 };
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_ABOUTBOX = -552;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        SHORT iVal;
        USHORT uiVal;
        CHAR cVal;
        BYTE bVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
    };
};
using VARIANTARG = VARIANT;

// BSTR allocation. SysAllocString(nullptr) answers null; a null BSTR is the empty text.
VLD_EXPORT BSTR SysAllocString(LPCOLESTR text);
VLD_EXPORT BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // text may be null: zeros
VLD_EXPORT void SysFreeString(BSTR bstr);
VLD_EXPORT UINT SysStringLen(BSTR bstr);
VLD_EXPORT UINT SysStringByteLen(BSTR bstr);

// VARIANT life cycle and conversion. VariantChangeType converts by the table in
// variant.cpp; dest may be src. On failure dest is left as it was.
VLD_EXPORT void VariantInit(VARIANT* v);
VLD_EXPORT HRESULT VariantClear(VARIANT* v);
VLD_EXPORT HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
VLD_EXPORT HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

namespace vld::com {

// Windows-1252 text to a new BSTR (the caller frees it) and back.
VLD_EXPORT BSTR BstrFromAnsi(std::string_view text);
VLD_EXPORT std::string AnsiFromBstr(BSTR bstr);

}  // namespace vld::com

// A VARIANT that clears itself. Running out of memory raises CMemoryException.
class VLD_EXPORT COleVariant : public VARIANT {
public:
    COleVariant() { VariantInit(this); }
    COleVariant(const VARIANT& v);
    COleVariant(const COleVariant& v) : COleVariant(static_cast<const VARIANT&>(v)) {}
    COleVariant(LONG value, VARTYPE type = VT_I4);  // VT_I4, VT_BOOL, VT_ERROR or VT_INT
    COleVariant(const char* text);                  // Windows-1252 text as VT_BSTR
    COleVariant& operator=(const VARIANT& v);
    COleVariant& operator=(const COleVariant& v) { return *this = static_cast<const VARIANT&>(v); }
    ~COleVariant() { VariantClear(this); }
    void Clear() { VariantClear(this); }
    HRESULT ChangeType(VARTYPE type) { return VariantChangeType(this, this, 0, type); }
};
