#pragma once
// The "VLD." objects of macro scripts: the shared base (macro variables, device properties,
// the log), the run-time tag object a macro tag's script sees while the circuit runs, and the
// design-time objects of the studio. Each is a script extension object: findMember gives a
// member's dispatch identifier, invoke calls the virtual operation behind it, so a derived
// class changes a member by overriding that operation.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vld/cstring.h"
#include "vld/macros/smartvalue.h"
#include "vld/object.h"
#include "vld/script.h"

class CKTco;

class CScriptExtBase : public CCmdTarget, public vld::script::Object {
public:
    static constexpr int kConfigWords = 25;
    // The base's members follow the derived object's own, from this identifier on.
    static constexpr int32_t kBaseMember = 65537;
    using Variant = vld::script::Variant;

    CScriptExtBase();
    CScriptExtBase(const CScriptExtBase&) = delete;
    CScriptExtBase& operator=(const CScriptExtBase&) = delete;
    ~CScriptExtBase() override;

    int32_t findMember(std::string_view name) override;
    bool invoke(int32_t member, vld::script::CallKind kind, std::span<Variant> args, Variant& result,
                vld::script::CallError& error) override;

    // Adds the variables of a macro-variable text (a known name takes the line's values).
    virtual bool SetMacVars(const CString& text);
    virtual void ReportError(const CString& text);
    virtual void LogError(const CString& text);
    virtual Variant GetMacVar(const CString& name);
    virtual bool GetExtDev();
    virtual void SetExtDev(const Variant& value);
    virtual double GetSampFreq();
    virtual void SetSampFreq(const Variant& value);
    virtual int32_t GetDevID();
    virtual void SetDevID(const Variant& value);
    virtual CString GetDevName();
    virtual void SetDevName(const Variant& value);
    virtual int32_t GetDevIdx();
    virtual void SetDevIdx(const Variant& value);
    virtual double GetSampPeriod();
    virtual void SetSampPeriod(const Variant& value);
    virtual void SetDevCfgCode(const Variant& value);
    virtual Variant GetDevCfgCode();

    // The state the object's creator sets before a run and reads after it.
    std::array<int32_t, kConfigWords> m_devCfg{};
    float m_sampFreq = 0.0f;  // <= 0: from the rate code
    int32_t m_sRateCode = 0;
    int32_t m_devWord = 0;
    std::vector<std::pair<CString, CString>> m_tagMap;  // tag name, kind ("MacTag" for a macro tag)
    CSmartList m_macVars;
    const CString& GetLog() const { return m_log; }
    void ClearLog() { m_log.Empty(); }

    // The model name of a device type code ("" for codes without one).
    static CString DeviceName(int typeCode);
    // The base rate: codes 0 to 13 as 50 MHz / (8192 >> code), -6 to -1 as 6103.515625 * 2^code,
    // 0.0 for any other code.
    static double RateOfCode(int code);

protected:
    // Copies an integer or float array into the configuration words; false (and reported) for
    // any other value.
    bool CopyDevCfgCode(const Variant& value);
    // Dispatch of the base's own members; false with error set when a call fails.
    bool InvokeBase(int32_t member, vld::script::CallKind kind, std::span<Variant> args, Variant& result,
                    vld::script::CallError& error);
    void ReadOnly(const char* property);

private:
    CString m_log;
};

// A macro tag's "VLD." object while the circuit runs.
class CMacTagScriptExt : public CScriptExtBase {
public:
    CMacTagScriptExt();
    ~CMacTagScriptExt() override;

    int32_t findMember(std::string_view name) override;
    bool invoke(int32_t member, vld::script::CallKind kind, std::span<Variant> args, Variant& result,
                vld::script::CallError& error) override;

    // Per-call fields the macro script host sets before a run and reads after it.
    void SetDecoration(const CString& decoration) { m_decoration = decoration; }
    const CString& GetDecoration() const { return m_decoration; }
    void SetReadFlag(int readFlag) { m_readFlag = readFlag; }
    int GetReadFlag() const { return m_readFlag; }
    void SetDevice(CKTco* co) { m_co = co; }
    CKTco* GetDevice() const { return m_co; }
    int32_t m_returnValue = 1;
    float m_valueIn = 0.0f;
    float m_valueOut = 0.0f;
    int32_t m_nOS = 0;
    int32_t m_nWords = 1;
    Variant m_values;  // ArrayIn and ArrayOut
    // GetMacVar of a name the variables lack fails the script (run time) instead of logging a
    // warning and giving Empty (test runs in the studio).
    bool m_missingMacVarFails = false;

    // A name beginning with '%' gets the decoration appended.
    virtual CString QualifyTagName(const CString& name);
    virtual int32_t SetTagVal(const CString& name, float value);
    virtual float GetTagVal(const CString& name);
    virtual int32_t WriteTag(const CString& name, int32_t offset, int32_t count, const Variant& values);
    // False when the count is negative (the call fails).
    virtual bool ReadTag(const CString& name, int32_t offset, int32_t count, Variant& result);
    virtual bool GetIsSetCall();
    virtual void SetIsSetCall(const Variant& value);
    virtual bool GetIsGetCall();
    virtual void SetIsGetCall(const Variant& value);
    virtual float GetValueIn();
    virtual void SetValueIn(const Variant& value);
    virtual bool GetIsReadCall();
    virtual void SetIsReadCall(const Variant& value);
    virtual bool GetIsWriteCall();
    virtual void SetIsWriteCall(const Variant& value);
    virtual Variant GetArrayIn();
    virtual void SetArrayIn(const Variant& value);
    virtual Variant GetArrayOut();
    virtual void SetArrayOut(const Variant& value);
    virtual int32_t Run();
    virtual int32_t Halt();
    virtual int32_t GetStatus();
    virtual int32_t GetCycUse();
    virtual int32_t SoftTrg(int32_t n);
    virtual int32_t JTrgOn(int32_t n);
    virtual int32_t JTrgOff(int32_t n);
    virtual int32_t JTrgPulse(int32_t n);
    virtual int32_t ZeroTag(const CString& name);
    virtual int32_t GetTagType(const CString& name);
    virtual int32_t GetTagSize(const CString& name);
    // Butterworth biquads: 5 values per section into coefficients; 5 * sections, or 0 on a
    // parameter or design error (coefficients then untouched).
    virtual int32_t FiltGen(int32_t type, int32_t sections, double frequency, double bandwidth, double gain,
                            Variant& coefficients);

    // Device properties of the connected device; 0 without one.
    bool GetExtDev() override;
    double GetSampFreq() override;
    double GetSampPeriod() override;
    int32_t GetDevID() override;
    CString GetDevName() override;
    int32_t GetDevIdx() override;
    void SetDevCfgCode(const Variant& value) override;
    Variant GetDevCfgCode() override;
    Variant GetMacVar(const CString& name) override;

protected:
    // The variable a script's name means: the compiled instance's name where there is one.
    CString MacVarName(const CString& name);
    CString m_decoration;
    int m_readFlag = 0;
    CKTco* m_co = nullptr;
};
