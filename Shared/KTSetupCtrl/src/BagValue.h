#pragma once
// One property as the older controls save it into a property bag and load it back: a VARIANT of
// the property's type that holds the default until the bag's value is read into it.
#include <string>

#include "VLDKTSetupCtrl/KHOSelect.h"
#include "VLDKTSetupCtrl/SetupControl.h"

namespace vld::setup::kt {

class BagValue {
public:
    explicit BagValue(LONG value) {
        m_v.vt = VT_I4;
        m_v.lVal = value;
    }
    explicit BagValue(double value) {
        m_v.vt = VT_R8;
        m_v.dblVal = value;
    }
    explicit BagValue(const std::string& text) {
        m_v.vt = VT_BSTR;
        m_v.bstrVal = vld::com::BstrFromAnsi(text);
    }
    // A file name, kept as the file system has it (see FileNameFromBstr).
    static BagValue FileName(const std::string& name) {
        BagValue b;
        b.m_v.vt = VT_BSTR;
        b.m_v.bstrVal = BstrFromFileName(name);
        return b;
    }
    static BagValue Bool(VARIANT_BOOL value) {
        BagValue b;
        b.m_v.vt = VT_BOOL;
        b.m_v.boolVal = value;
        return b;
    }
    BagValue(BagValue&& other) noexcept : m_v(other.m_v) { VariantInit(&other.m_v); }
    BagValue(const BagValue&) = delete;
    BagValue& operator=(const BagValue&) = delete;
    BagValue& operator=(BagValue&&) = delete;
    ~BagValue() { VariantClear(&m_v); }

    // False when the value could not be made or the bag could not copy it.
    bool WriteTo(PropertyBag& bag, const char* name) const {
        return (m_v.vt != VT_BSTR || m_v.bstrVal) && bag.Write(name, m_v);
    }
    // The bag's value in this one's type; the default stays when the bag does not hold the
    // name. False when the saved value does not convert.
    bool ReadFrom(const PropertyBag& bag, const char* name) {
        const VARIANT* saved = bag.Read(name);
        return !saved || SUCCEEDED(VariantChangeType(&m_v, saved, 0, m_v.vt));
    }

    LONG Long() const { return m_v.lVal; }
    double Double() const { return m_v.dblVal; }
    VARIANT_BOOL Bool() const { return m_v.boolVal; }
    std::string Text() const { return vld::com::AnsiFromBstr(m_v.bstrVal); }
    std::string FileNameText() const { return FileNameFromBstr(m_v.bstrVal); }

private:
    BagValue() { VariantInit(&m_v); }
    VARIANT m_v{};
};

}  // namespace vld::setup::kt
