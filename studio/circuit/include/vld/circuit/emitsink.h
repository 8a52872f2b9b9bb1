#pragma once
// The calls through which the compiler's emission fills a device control object. Emission
// never touches CKTco directly: it goes through this thin interface, so that the exact call
// sequence can be recorded, and the production side forwards each call to the document's
// object. Objects the sink makes are handed back as opaque handles (0: none made); emission
// only passes them back to the same sink.
#include <cstdint>
#include <optional>
#include <string>

class CKTco;

using KTSinkHandle = std::uintptr_t;

// A data-store description's settings as the compiler writes them. T, F, B, the unnamed word,
// D, S, C and H are always written; Y keeps the value the store has; M only when given.
struct KTStoreSettings {
    int T = 0, F = 0, B = 0, unnamed = 0, D = 1, S = 0, C = 0, H = 0;
    std::optional<int> M;
    bool operator==(const KTStoreSettings&) const = default;
};

class IKTcoSink {
public:
    virtual ~IKTcoSink() = default;

    // ---- chain settings ----
    virtual void ClearAll() = 0;
    virtual void SetTSlice(int slices) = 0;
    virtual void SetSRate(int code) = 0;
    virtual void SetSFreq(float hz) = 0;
    virtual void SetDefDevice(int device) = 0;
    virtual void SetDevCfgCode(const int* words, int count) = 0;

    // ---- components ----
    virtual KTSinkHandle NewCmp(const char* name, int code) = 0;
    // KTcomponent::Set: 0 when refused (more than 16 words).
    virtual int SetComponent(KTSinkHandle component, int processor, int code, const int* words, int count, int wordA,
                             int wordB) = 0;

    // ---- control objects ----
    virtual bool NewMacVars(const char* text) = 0;
    virtual KTSinkHandle NewMacTag(const char* name, int code, const char* decoration) = 0;
    virtual bool SetScript(KTSinkHandle macroTag, const char* text, int length) = 0;
    virtual KTSinkHandle NewTag(const char* name, int code) = 0;
    // For tags and macro tags.
    virtual bool SetInfString(KTSinkHandle tag, const char* text, long length) = 0;
    virtual void SetLimits(KTSinkHandle tag, float lower, float upper) = 0;
    // The embedded target list of a tag, table, source file or store description.
    virtual int AddTarget(KTSinkHandle object, int address, int slot, int typeLetter) = 0;
    virtual KTSinkHandle NewParTable(const char* name, int code) = 0;
    virtual int InitializeTable(KTSinkHandle table, int kind, int columns, int rows, int flag) = 0;
    // Copies count values into the table's column (KTpartable::AccRow into the table).
    virtual void AccRow(KTSinkHandle table, const float* values, int column, int count) = 0;
    virtual void SetIndexID(KTSinkHandle table, int column, float value) = 0;
    // KTpartable::SelectCol: the column the table sends.
    virtual void SelectCol(KTSinkHandle table, int column) = 0;
    virtual KTSinkHandle NewSrcFile(const char* name, int code) = 0;
    virtual void SetSrcFile(KTSinkHandle file, const char* fileName, const char* folder, int length, int offset) = 0;
    virtual void AddMemo(const char* text) = 0;
    virtual KTSinkHandle NewWYStore(const char* name, int code) = 0;
    virtual void SetStoreSettings(KTSinkHandle store, const KTStoreSettings& settings) = 0;
    // Non-zero when every tag the store needs is there.
    virtual long VerifyTags(KTSinkHandle store) = 0;
    // The store's error text after a failed VerifyTags.
    virtual std::string StoreError(KTSinkHandle store) = 0;
};

// The production sink: every call goes to the device control object.
class KTcoSink : public IKTcoSink {
public:
    explicit KTcoSink(CKTco& object) : m_co(object) {}
    CKTco& Object() { return m_co; }

    void ClearAll() override;
    void SetTSlice(int slices) override;
    void SetSRate(int code) override;
    void SetSFreq(float hz) override;
    void SetDefDevice(int device) override;
    void SetDevCfgCode(const int* words, int count) override;
    KTSinkHandle NewCmp(const char* name, int code) override;
    int SetComponent(KTSinkHandle component, int processor, int code, const int* words, int count, int wordA,
                     int wordB) override;
    bool NewMacVars(const char* text) override;
    KTSinkHandle NewMacTag(const char* name, int code, const char* decoration) override;
    bool SetScript(KTSinkHandle macroTag, const char* text, int length) override;
    KTSinkHandle NewTag(const char* name, int code) override;
    bool SetInfString(KTSinkHandle tag, const char* text, long length) override;
    void SetLimits(KTSinkHandle tag, float lower, float upper) override;
    int AddTarget(KTSinkHandle object, int address, int slot, int typeLetter) override;
    KTSinkHandle NewParTable(const char* name, int code) override;
    int InitializeTable(KTSinkHandle table, int kind, int columns, int rows, int flag) override;
    void AccRow(KTSinkHandle table, const float* values, int column, int count) override;
    void SetIndexID(KTSinkHandle table, int column, float value) override;
    void SelectCol(KTSinkHandle table, int column) override;
    KTSinkHandle NewSrcFile(const char* name, int code) override;
    void SetSrcFile(KTSinkHandle file, const char* fileName, const char* folder, int length, int offset) override;
    void AddMemo(const char* text) override;
    KTSinkHandle NewWYStore(const char* name, int code) override;
    void SetStoreSettings(KTSinkHandle store, const KTStoreSettings& settings) override;
    long VerifyTags(KTSinkHandle store) override;
    std::string StoreError(KTSinkHandle store) override;

private:
    CKTco& m_co;
};
