#pragma once
// The "VLD." objects of the design studio: the component object of a macro's design script,
// the configuration object of the macro configuration dialog and the test object the script
// editing dialog runs a macro tag's script against. Their creators read the collected texts
// (settings, changes, call log) and the log after each run.
#include "vld/macros/scriptext.h"

// Collects settings for the macro's inner components: items each closed by ";".
class CKTScriptExt : public CScriptExtBase {
public:
    explicit CKTScriptExt(const CString& macVarText);
    ~CKTScriptExt() override;

    int32_t findMember(std::string_view name) override;
    bool invoke(int32_t member, vld::script::CallKind kind, std::span<Variant> args, Variant& result,
                vld::script::CallError& error) override;

    void ReportError(const CString& text) override;
    void SetDevCfgCode(const Variant& value) override;

    virtual void Dummy();
    virtual void SetCmpPar(const CString& component, const Variant& value);
    virtual void DisableCmp(const CString& component);
    virtual bool SetCmpParDirect(const CString& component, const CString& macVar);
    virtual void SetCfgReg(int32_t value);
    virtual void ClearCfgReg(int32_t value);
    virtual void SetMacDsp(int32_t value);

    const CString& GetSettings() const { return m_settings; }
    void ClearSettings() { m_settings.Empty(); }

private:
    CString m_settings;
};

// Lets a configuration script change the macro's variables: the changes as lines.
class CConfigScriptExt : public CScriptExtBase {
public:
    explicit CConfigScriptExt(const CString& macVarText);
    ~CConfigScriptExt() override;

    int32_t findMember(std::string_view name) override;
    bool invoke(int32_t member, vld::script::CallKind kind, std::span<Variant> args, Variant& result,
                vld::script::CallError& error) override;

    void ReportError(const CString& text) override;
    // False for a name the list lacks and for a value of a type a variable cannot take.
    virtual bool SetMacVar(const CString& name, const Variant& value);

    const CString& GetChanges() const { return m_changes; }
    void ClearChanges() { m_changes.Empty(); }

private:
    CString m_changes;
};

// A macro tag's object for test runs without a device: device calls are recorded, not made.
class CMacTagScriptDbgExt : public CMacTagScriptExt {
public:
    CMacTagScriptDbgExt();
    ~CMacTagScriptDbgExt() override;

    void ReportError(const CString& text) override;
    int32_t SetTagVal(const CString& name, float value) override;
    float GetTagVal(const CString& name) override;
    int32_t WriteTag(const CString& name, int32_t offset, int32_t count, const Variant& values) override;
    bool ReadTag(const CString& name, int32_t offset, int32_t count, Variant& result) override;
    void SetIsSetCall(const Variant& value) override;
    void SetIsGetCall(const Variant& value) override;
    void SetValueIn(const Variant& value) override;
    void SetIsReadCall(const Variant& value) override;
    void SetIsWriteCall(const Variant& value) override;
    void SetArrayIn(const Variant& value) override;
    int32_t Run() override;
    int32_t Halt() override;
    int32_t GetStatus() override;
    int32_t GetCycUse() override;
    int32_t SoftTrg(int32_t n) override;
    int32_t JTrgOn(int32_t n) override;
    int32_t JTrgOff(int32_t n) override;
    int32_t JTrgPulse(int32_t n) override;
    int32_t ZeroTag(const CString& name) override;
    int32_t GetTagType(const CString& name) override;
    int32_t GetTagSize(const CString& name) override;
    double GetSampPeriod() override;

    const CString& GetCallLog() const { return m_callLog; }
    void ClearCallLog() { m_callLog.Empty(); }

private:
    void Record(const CString& call);
    // Notes a tag the circuit lacks, or a macro tag called from a macro tag.
    void CheckTag(const CString& name);

    CString m_callLog;
};
