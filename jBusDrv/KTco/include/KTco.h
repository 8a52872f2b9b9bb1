#pragma once
// The device control library: a compiled circuit held as small objects (components,
// parameter tables, source files, tags, macro tags, data-store descriptions) inside a CKTco,
// the compiled circuit object file, and the device side that builds and runs the circuit.
//
// The member order of these classes is shared with the library's clients: the design studio
// writes KTwystore settings directly and the macro script host reads a KTmactag's name, owner
// and decoration scheme from the object itself.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vld/dynlib.h"
#include "vld/export.h"

// Members that the library uses internally and does not export.
#define KTCO_INTERNAL __attribute__((visibility("hidden")))

namespace ktco {
class Stream;
class Pool;
class CallScope;
class MemorySizes;
// Frees the buffers of the circuit objects, whether they came from a CKTco's pool or the heap.
struct VLD_EXPORT BlockDelete {
    void operator()(void* p) const noexcept;
};
}

class CKTco;

// Object kinds, as stored in the compiled circuit file.
enum ObjectKind {
    KT_COMPONENT = 1,
    KT_PARTABLE = 2,
    KT_SRCFILE = 3,
    KT_TAG = 4,
    KT_WYSTORE = 5,
    KT_MACTAG = 6,
};

// The common base: name, id, kind and record version.
class VLD_EXPORT KTobject {
public:
    KTobject();
    virtual ~KTobject();
    // These objects own buffers and are never copied.
    KTobject(const KTobject&) = delete;
    KTobject& operator=(const KTobject&) = delete;

    // Objects made by callers come from the heap, those a CKTco makes from its pool; delete
    // finds out which.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, ktco::Pool& pool) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, ktco::Pool& pool) noexcept;
    static void operator delete(void*, void*) noexcept {}

    bool SetIDs(const char* name, int id, int kind);
    int GetIDs(char* name, int* id, int* kind);
    char* GetName() { return m_name; }
    int FileAcc(int reading, void* data, int size, FILE* file);
    int FileAccess(FILE* file, int reading);

    KTCO_INTERNAL int StreamHead(ktco::Stream& s);
    KTCO_INTERNAL void SetKind(int kind) { m_kind = kind; }
    KTCO_INTERNAL const char (&NameField() const)[32] { return m_name; }

protected:
    int32_t m_version = 0;
    char m_name[32] = {};
    int32_t m_id = 0;
    int32_t m_kind = 0;
};

// One processing block of the chain.
class VLD_EXPORT KTcomponent : public KTobject {
public:
    KTcomponent();
    ~KTcomponent() override;

    int Set(int processor, int code, void* params, int count, int link, int value);
    int Set(int code, void* params, int count, int link, int value);
    int Add2Chain(int device);
    int FileAccess(FILE* file, int reading);

    KTCO_INTERNAL int StreamAccess(ktco::Stream& s);

protected:
    int32_t m_code = 0;
    int32_t m_processor = 0;
    int32_t m_count = 0;
    int32_t m_params[16] = {};
    int32_t m_value = 0;
    int32_t m_link = 0;
    int32_t m_chainHandle = 0;
};

// The places on the device that a value is written to or read from. The first entry decides
// reads, sizes and the type; writes and zeroing go to every entry.
class VLD_EXPORT KTtarget {
public:
    KTtarget();
    virtual ~KTtarget();
    KTtarget(const KTtarget&) = delete;
    KTtarget& operator=(const KTtarget&) = delete;

    int Add(int component, int parameter, int kind);
    void Clear();
    int Write(int device, float* buffer, int offset, int count);
    int Read(int device, float* buffer, int offset, int count);
    int ReadInt32(int device, long* value);
    int Zero(int device);
    int GetSize(int device);
    int GetType();
    bool AccessFile(FILE* file, bool reading, int version);

    KTCO_INTERNAL bool StreamAccess(ktco::Stream& s, int version);
    // Takes n entries of three words (component, parameter, kind) read from a stream.
    KTCO_INTERNAL bool Assign(const void* words, int n, ktco::Pool* pool);

protected:
    struct Entry {
        int32_t component;
        int32_t parameter;
        int32_t kind;
    };
    bool Reserve(int n, ktco::Pool* pool);
    // Whether count words from offset lie inside the memory of entry e as the device sizes it;
    // a refusal is told as the failure of the transfer call named.
    KTCO_INTERNAL bool FitsMemory(const Entry& e, int device, int offset, int count, const char* call);

    // The entries in one block.
    std::unique_ptr<Entry[], ktco::BlockDelete> m_entries;
    int32_t m_count = 0;
    int32_t m_room = 0;
};

// The base of every object that owns a target list.
class VLD_EXPORT KThelper : public KTobject {
public:
    KThelper();
    ~KThelper() override;
    int FileAccess(FILE* file, int reading);

    KTCO_INTERNAL int StreamAccess(ktco::Stream& s);

    KTtarget m_target;
};

// A parameter table: columns of values, each headed by an index value.
class VLD_EXPORT KTpartable : public KThelper {
public:
    KTpartable();
    ~KTpartable() override;

    int Initialize(int id, int columns, int rows, int fourth);
    float* AccRow(float* buffer, int column, int count, int toBuffer);
    float GetIndexID(int column);
    void SetIndexID(int column, float value);
    void SelectCol(int column);
    void FindCol(float value);
    int Send2Target(int device, float value, int column);
    int FileAccess(FILE* file, int reading);

    KTCO_INTERNAL int StreamAccess(ktco::Stream& s);
    // A table of no column or no row has nothing to send.
    KTCO_INTERNAL bool HoldsNoValues() const { return !m_matrix || m_columns < 1 || m_rows < 1; }
    KTCO_INTERNAL int Columns() const { return m_columns; }
    KTCO_INTERNAL int Rows() const { return m_rows; }

protected:
    float* Column(int column) { return m_matrix.get() + std::size_t(column) * std::size_t(m_rows + 1); }

    int32_t m_tableId = 0;
    int32_t m_selected = 0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::unique_ptr<float[]> m_matrix;
};

// A sample data file whose values are written to the targets.
class VLD_EXPORT KTsrcfile : public KThelper {
public:
    KTsrcfile();
    ~KTsrcfile() override;

    void Set(char* name, char* folder, int length, int offset);
    char* GetFileName() { return m_fileName; }
    int LoadFile(int device, int offset, int length);
    int FileAccess(FILE* file, int reading);

    KTCO_INTERNAL int StreamAccess(ktco::Stream& s);
    // After a failed LoadFile, whether the file gives more values than the memory it loads:
    // true with both counts.
    KTCO_INTERNAL bool LargerThanItsMemory(int device, int& words, int& room);
    // After a failed LoadFile that was not for its size, why the file gave no values.
    KTCO_INTERNAL std::string WhyNoValues() const;

protected:
    char m_fileName[500] = {};
    char m_folder[500] = {};
    int32_t m_offset = 0;
    int32_t m_length = 0;
};

// The named access point of a value of a running circuit.
class VLD_EXPORT KTtag : public KThelper {
public:
    KTtag();
    ~KTtag() override;

    virtual int Write(int device, float* buffer, int offset, int count);
    virtual int Read(int device, float* buffer, int offset, int count);
    virtual int FileAccess(FILE* file, int reading);
    virtual bool IsMacTag();

    int Zero(int device);
    void SetLimits(float low, float high);
    bool SetInfString(char* text, long length);
    long GetInfString(char** text);
    bool GetInfFlag(char* text);
    void ResetOverflowState();
    double GetAccureVal(long value);

    KTCO_INTERNAL int StreamAccess(ktco::Stream& s);

protected:
    int32_t m_infLength = 0;
    std::unique_ptr<char[], ktco::BlockDelete> m_infText;
    float m_lowLimit = -1e20f;
    float m_highLimit = 1e20f;
    double m_accumulator = 0.0;
    bool m_lastSign = false;
};

// A tag whose reads and writes run a script in the macro script host.
class VLD_EXPORT KTmactag : public KTtag {
public:
    explicit KTmactag(CKTco* owner);
    ~KTmactag() override;

    int Write(int device, float* buffer, int offset, int count) override;
    int Read(int device, float* buffer, int offset, int count) override;
    int FileAccess(FILE* file, int reading) override;
    bool IsMacTag() override;

    bool SetScript(char* text, int length);
    void SetDecoScheme(const char* text);
    int ResetScriptEngine();
    // Why the script of the last read or write failed (the host's text); empty when it did not.
    const std::string& ScriptError() const { return m_scriptError; }

    KTCO_INTERNAL int StreamAccess(ktco::Stream& s);

    // Read by the macro script host from the object itself.
    std::unique_ptr<char[]> m_decoScheme;
    CKTco* m_owner = nullptr;

protected:
    bool AllocMem(int size);
    KTCO_INTERNAL int CallHost(const char* function, int device, float* buffer, int offset, int count);
    // Gives up the host's module this tag last ran under; the last tag of its name removes it.
    KTCO_INTERNAL void LeaveModule();

    std::unique_ptr<char[]> m_script;
    int32_t m_decoLength = 0;
    int32_t m_scriptLength = 0;
    vld::dynlib::Library m_library;
    std::string m_scriptError;
    std::string m_moduleName;
};

// A data-store description of the acquisition suite. The studio fills the settings directly.
class VLD_EXPORT KTwystore : public KThelper {
public:
    KTwystore();
    ~KTwystore() override;

    long VerifyTags();
    int FileAccess(FILE* file, int reading);

    KTCO_INTERNAL int StreamAccess(ktco::Stream& s);
    KTCO_INTERNAL void Bind(std::vector<std::unique_ptr<KTobject>>* tags) { m_tags = tags; }
    const char* GetErrorText() const { return m_error; }

    int32_t m_mode = 0;         // T
    int32_t m_F = 0;            // F
    int32_t m_blockSize = 0;    // B
    int32_t m_unlettered = 0;   //
    int32_t m_D = 1;            // D
    int32_t m_S = 0;            // S
    int32_t m_channels = 0;     // C
    int32_t m_syncPresent = 0;  // H
    int32_t m_sharedSync = 0;   // Y
    int32_t m_options = 0;      // M
    int32_t m_further[10] = {};

protected:
    long FindTag(const char* name);
    long RetErr(const char* message, const char* name);

    char m_error[1000] = {};
    std::vector<std::unique_ptr<KTobject>>* m_tags = nullptr;
};

namespace ktco {
// Objects by name, without regard to case ('A'..'Z' only, as the C locale compares). Object
// names are shorter than 32 characters, so each is kept lower-cased in four 8-byte words: a
// lookup folds the asked name eight bytes at a time, hashes it once and compares whole words.
// The table is open, of a power-of-two size, at most half full.
class NameIndex {
public:
    static constexpr std::size_t kLongest = 31;

    KTobject* Find(const char* name) const;
    // Maps the name to the object, replacing what it mapped to before; a name longer than
    // kLongest is not indexed.
    void Set(const char* name, KTobject* object);
    // The same for an object's own name field, read as whole words.
    void SetField(const char (&field)[32], KTobject* object);
    void Clear();

private:
    struct Key {
        uint64_t w[4];
        bool operator==(const Key&) const = default;
    };
    // The name sits in the slot, so that a found name costs one walk through memory.
    struct Slot {
        uint64_t hash = 0;
        KTobject* object = nullptr;  // none: the slot is free
        Key key{};
    };
    static bool MakeKey(const char* name, Key& key, uint64_t& hash);
    static bool MakeKeyField(const char (&field)[32], Key& key, uint64_t& hash);
    static uint64_t Hash(const Key& key, std::size_t length);
    void Insert(const Key& key, uint64_t hash, KTobject* object);
    void Grow();
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};
}  // namespace ktco

// The objects of one kind, in creation order, with an index by name.
class ObjectList {
public:
    // A list that is not looked up by name keeps no name map.
    ObjectList(int step, bool named) : m_step(step), m_named(named) {}
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;

    bool Append(std::unique_ptr<KTobject>& object, const char* name);
    bool Find(const char* name, KTobject** object);
    template <class T>
    T* FindAs(const char* name) {
        KTobject* found = nullptr;
        return Find(name, &found) ? static_cast<T*>(found) : nullptr;
    }
    void MapName(KTobject* object, const char* name);
    // Enters the object under the name it holds.
    void MapOwnName(KTobject* object);
    bool SetAt(int index, std::unique_ptr<KTobject> object, const char* name);
    void Reset();

    int Count() const { return int(m_items.size()); }
    int Capacity() const { return m_capacity; }
    KTobject* At(int index) const { return m_items[std::size_t(index)].get(); }
    std::vector<std::unique_ptr<KTobject>>& Items() { return m_items; }

private:

    std::vector<std::unique_ptr<KTobject>> m_items;
    int m_capacity = 0;
    int m_step;
    bool m_named;
    ktco::NameIndex m_names;
};

// One compiled circuit, its device settings and texts, and the device it is connected to.
class VLD_EXPORT CKTco {
public:
    CKTco();
    ~CKTco();
    CKTco(const CKTco&) = delete;
    CKTco& operator=(const CKTco&) = delete;

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, char* file, int line);
    static void operator delete(void* p);
    static void operator delete(void* p, char* file, int line);

    // Settings.
    int GetTSlice() { return m_timeSlice; }
    void SetTSlice(int slice) { m_timeSlice = slice; }
    int GetSRate() { return m_rateCode; }
    void SetSRate(int code) { m_rateCode = code; }
    void SetSFreq(float hz) { m_frequency = hz; }
    float GetSFreq();
    int GetDefDevice() { return m_defDevice; }
    void SetDefDevice(int device) { m_defDevice = device; }
    double GetSampPeriod() { return m_samplePeriod; }
    int GetTargetDev() { return m_device; }
    void SetDevCfgCode(int* words, int n);
    void GetDevCfgCode(int* words, int n);

    // Texts.
    void AddMemo(char* text);
    void ClearMemos();
    char* GetMemos() { return m_memo; }
    bool NewMacVars(char* text);
    char* GetMacVars() { return m_macVars.get(); }
    // A device call that fails leaves its reason here, naming the call, and nothing pending in
    // the bus device client; a call that succeeds leaves the text as it was.
    void SetError(char* text);
    bool HasError();
    char* GetError();

    // How long a macro tag's script may run where no window lets the user stop it, in seconds
    // (0 or less: without a bound); past it the call fails, naming the tag and the bound.
    static constexpr int kScriptSeconds = 30;
    void SetScriptTimeLimit(int seconds) { m_scriptSeconds = seconds; }
    int GetScriptTimeLimit() const { return m_scriptSeconds; }

    // Connection and chain (device side).
    int Connect(int interfaceCode, int device);
    // Connect on the bus as this object's last Connect started it on the same interface, without
    // starting it again (a start probes every device on the bus); a full Connect when there was
    // no such start or it failed.
    int ConnectStarted(int interfaceCode, int device);
    int ConnectKT2(char* interfaceText, int index);
    int ConnectKY2(char* interfaceText, int index);
    int ConnectKE16(char* interfaceText, int index);
    int ConnectKD8(char* interfaceText, int index);
    int ConnectKJ1(char* interfaceText, int index);
    int ConnectKJ2(char* interfaceText, int index);
    int ConnectKQ5(char* interfaceText, int index);
    int ConnectKQ6(char* interfaceText, int index);
    int ConnectKQ7(char* interfaceText, int index);
    int ConnectKQ8(char* interfaceText, int index);
    int ConnectKQ9(char* interfaceText, int index);
    int ConnectKW2(char* interfaceText, int index);
    int ConnectKW3(char* interfaceText, int index);
    int ConnectKW4(char* interfaceText, int index);
    int ConnectKW5(char* interfaceText, int index);
    int ConnectKW6(char* interfaceText, int index);
    int LoadCOF(char* fileName);
    int LoadCOFsf(char* fileName, float rate);
    int BuildChain();
    int ClearCOF();
    int Run();
    int Halt();
    int SoftTrg(int n);
    int JTrgOn(int channel);
    int JTrgOff(int channel);
    int JTrgPulse(int channel);
    int PauseClk();
    int GetStatus();
    int GetCycUse();
    int LoadCals();
    int SetDevCfg(int reg, int value, int wide);
    int GetDevCfg(int reg, int wide);
    int WriteEE(void* values, int count, int address);

    // Compiled circuit object file.
    int SaveFile(char* fileName);
    int AppendFile(char* fileName);
    // Why the last SaveFile or AppendFile failed, as the system told it; empty after one that
    // did not fail.
    const std::string& GetFileFailure() const { return m_fileFailure; }
    int ReadCOF(char* fileName);

    // Object lists.
    KTcomponent* NewCmp(char* name, int id);
    KTpartable* NewParTable(char* name, int id);
    KTsrcfile* NewSrcFile(char* name, int id);
    KTtag* NewTag(char* name, int id);
    KTmactag* NewMacTag(char* name, int id, const char* decoScheme);
    KTwystore* NewWYStore(char* name, int id);
    int GetNumOf(char* kindName);
    char* GetNameOf(char* kindName, int index);
    int GetNames(char* buffer, int max, int kind);
    void ClearAll();

    // Tag access by name.
    int SetTagVal(char* name, float value);
    int WriteTag(char* name, float* buffer, int offset, int count);
    float GetTagVal(char* name);
    int ReadTag(char* name, float* buffer, int offset, int count);
    int ZeroTag(char* name);
    int GetTagType(char* name);
    int GetTagSize(char* name);
    int GetTagFlag(char* name, char* text);
    double GetTagTime(char* name);
    int SendParTable(char* name, float value);
    int SendSrcFile(char* name, int offset, int length);
    int SetSrcFileName(char* name, char* fileName);

    // Data-store descriptions.
    char* GetWYRootName(long n);
    long GetWYIndex(char* name);
    long GetWYItem(long n, long letter);
    char* GetWYTag(long n, char letter, long channel);
    char* CheckWYBuffers();

    KTCO_INTERNAL int ListCapacity(int kind);

private:
    int DoSaveFile(FILE* file);
    int DoReadCOF(FILE* file);
    int InitHelpers();
    int DoPreInit();
    int WriteTagHelper(char* name, long position, float* buffer, long offset, long count);

    KTCO_INTERNAL void ClearError();
    // Ends a device call: what made it fail becomes the error text, and nothing is left pending
    // in the bus device client to fail the next call.
    // With keepText a text already there stays (a build tells its first failure).
    KTCO_INTERNAL void EndCall(const ktco::CallScope& scope, bool keepText = false);
    KTCO_INTERNAL KTtag* FindTag(const char* name);
    // The named object for a call by name; a name the circuit lacks leaves a text naming the
    // call and the name.
    KTCO_INTERNAL KTtag* FindTag(const char* call, const char* name);
    KTCO_INTERNAL void NotFound(const char* call, const char* kind, const char* name);
    // EndCall of a call on a tag: a macro tag whose script failed names the tag and the reason.
    KTCO_INTERNAL void EndTagCall(const ktco::CallScope& scope, const char* call, KTtag* tag);
    KTCO_INTERNAL void PlaceTag(int index);
    KTCO_INTERNAL ObjectList* ListByKindName(const char* kindName);
    KTCO_INTERNAL KTwystore* Store(long n);
    KTCO_INTERNAL KTobject* NewForRecord(int kind, ObjectList*& list);
    KTCO_INTERNAL int ReadStream(ktco::Stream& s);
    KTCO_INTERNAL int ConnectOnBus(int device);
    KTCO_INTERNAL int ConnectOnInterface(int interfaceCode, int device);
    KTCO_INTERNAL int BuildOnDevice();
    KTCO_INTERNAL int WriteEEWords(void* values, int count, int address);
    template <class F>
    auto Told(F&& call);
    KTCO_INTERNAL void WriteStream(ktco::Stream& s);

    char m_tagName[100] = {};
    int32_t m_self = 0;
    char m_name[100] = {};
    int32_t m_rateCode = 0;
    float m_frequency = 0.0f;
    int32_t m_timeSlice = 0;
    int32_t m_defDevice = 1;
    int32_t m_cfg[25] = {};
    double m_samplePeriod = 0.0;
    char m_memo[3072] = {};
    char m_reserved[1012] = {};
    std::unique_ptr<char[]> m_macVars;
    int32_t m_macVarsLength = 0;
    std::unique_ptr<char[]> m_error;
    ObjectList m_components{1024, false};
    ObjectList m_parTables{100, true};
    ObjectList m_srcFiles{100, true};
    ObjectList m_tags{1000, true};
    ObjectList m_wyStores{100, true};
    int32_t m_device = 0;
    // The interface code of the last Connect's bus start when it succeeded, else 0.
    int32_t m_startedInterface = 0;
    // Where the placement rule's search starts (0 but while a stream is read) and where it
    // put the last tag.
    int32_t m_placeFrom = 0;
    int32_t m_lastPlaced = 0;
    // Where the objects and their buffers come from.
    std::unique_ptr<ktco::Pool> m_pool;
    // The memory sizes of the loaded circuit's components on the connected device.
    std::unique_ptr<ktco::MemorySizes> m_sizes;
    std::string m_fileFailure;
    int32_t m_scriptSeconds = kScriptSeconds;
};
