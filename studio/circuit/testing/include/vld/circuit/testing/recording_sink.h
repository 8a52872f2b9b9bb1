#pragma once
// A control-object sink that records every call the emission makes, one line per call, and
// keeps what it was given by object, so tests can check the exact sequence and the values.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vld/circuit/emitsink.h"

namespace vld::circuit::testing {

class RecordingControlSink : public IKTcoSink {
public:
    // One object the sink made: handle n is objects[n - 1].
    struct Object {
        std::string kind;  // "Cmp", "MacTag", "Tag", "ParTable", "SrcFile", "WYStore"
        std::string name;
        int code = 0;
        // Components.
        int processor = 0, setCode = 0, wordA = 0, wordB = 0, count = 0;
        std::vector<int> words;
        bool set = false;
        // Tags.
        std::string info, script;
        float lower = -1e20f, upper = 1e20f;
        // Targets of tags, tables, files and stores: address, slot, type letter.
        std::vector<std::vector<int>> targets;
        // Tables: kind, columns, rows; column values by column; index values by column.
        int tableKind = 0, columns = 0, rows = 0;
        std::map<int, std::vector<float>> columnValues;
        std::map<int, float> indexValues;
        // Source files.
        std::string fileName, folder;
        int length = 0, offset = 0;
        // Stores.
        KTStoreSettings store;
    };

    // ---- IKTcoSink ----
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

    // The calls, e.g. "NewCmp Const 0x10", "Set #1 p0 0x10 [0x40000000] A=0x0 B=10",
    // "AddTarget #4 0x10000002 8 S". Words are written in hex.
    std::vector<std::string> calls;
    std::vector<Object> objects;
    // The objects of one kind in creation order.
    std::vector<const Object*> Of(const std::string& kind) const;
    const Object* Find(const std::string& kind, const std::string& name) const;

    // Scripted answers: New... gives no object for these names; VerifyTags fails for these
    // store names with the error text.
    std::set<std::string> refuse;
    std::set<std::string> failVerify;
    std::string verifyError = "tag missing";
    int timeSlices = 0, rateCode = 0, defDevice = 0;
    float frequency = 0.0f;
    std::vector<int> config;
    std::string macroVariables;
    std::vector<std::string> memos;
    int clears = 0;

private:
    KTSinkHandle make(const char* kind, const char* name, int code);
    Object* at(KTSinkHandle h);
};

// "0x..." of a word, as the recorded calls write it.
std::string Hex(int word);
// The word of a float.
int FloatWord(float value);

}  // namespace vld::circuit::testing
