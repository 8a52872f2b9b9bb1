// Tags and macro tags.
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "DelayLoad.h"
#include "KTco.h"
#include "KTpool.h"

// ---- KTtag ----------------------------------------------------------------------------------

KTtag::KTtag() { ResetOverflowState(); }
KTtag::~KTtag() = default;

int KTtag::Write(int device, float* buffer, int offset, int count) {
    if (count == 0) return 0;
    return m_target.Write(device, buffer, offset, count);
}

int KTtag::Read(int device, float* buffer, int offset, int count) {
    if (count == 0) return 0;
    return m_target.Read(device, buffer, offset, count);
}

bool KTtag::IsMacTag() { return false; }

int KTtag::Zero(int device) { return m_target.Zero(device); }

void KTtag::SetLimits(float low, float high) {
    m_lowLimit = low;
    m_highLimit = high;
}

bool KTtag::SetInfString(char* text, long length) {
    m_infText.reset();
    m_infLength = 0;
    if (length == 0) return true;
    if (!text || length < 0 || length > 0x7FFFFFFF) return false;
    m_infText.reset(static_cast<char*>(ktco::Allocate(std::size_t(length), nullptr)));
    if (!m_infText) return false;
    std::memcpy(m_infText.get(), text, std::size_t(length));
    m_infLength = int32_t(length);
    return true;
}

long KTtag::GetInfString(char** text) {
    if (text) *text = m_infText.get();
    return m_infLength;
}

bool KTtag::GetInfFlag(char* text) {
    if (!text || !m_infText || m_infLength <= 0) return false;
    std::string_view inf(m_infText.get(), std::size_t(m_infLength));
    return inf.find(text) != std::string_view::npos;
}

void KTtag::ResetOverflowState() {
    m_accumulator = 0.0;
    m_lastSign = false;
}

double KTtag::GetAccureVal(long value) {
    // The device counter is 32 bits wide; each change of its top bit adds 2^31.
    int32_t v = int32_t(uint32_t(value));
    bool sign = v < 0;
    if (sign != m_lastSign) m_accumulator += 2147483648.0;
    m_lastSign = sign;
    return double(v & 0x7FFFFFFF) + m_accumulator;
}

// ---- KTmactag -------------------------------------------------------------------------------

namespace {
using InitControlFn = int (*)();
using SetupMacVarsFn = int (*)(const char*);
using ResetFn = int (*)(const char*);
using ReadWriteFn = int (*)(KTmactag*, const char*, int, int, float*, int, int);
using LastErrorFn = int (*)(const char**);

// The host keeps a tag's script module, under the tag's name, until it is told to remove it.
// Tags of one name in several circuits share that module, so it goes with the last live tag
// that ran under the name.
struct ModuleUsers {
    std::mutex lock;
    std::unordered_map<std::string, int> count;

    void Use(const std::string& name) {
        std::lock_guard<std::mutex> hold(lock);
        ++count[name];
    }
    // True when no live tag runs under the name any more.
    bool Release(const std::string& name) {
        std::lock_guard<std::mutex> hold(lock);
        auto it = count.find(name);
        if (it == count.end() || --it->second > 0) return false;
        count.erase(it);
        return true;
    }
};

// A circuit object of static storage may end after this library's statics: its tags then find
// no count, and the host's state goes with the library anyway.
bool g_usersEnded = false;
struct EndingUsers : ModuleUsers {
    ~EndingUsers() { g_usersEnded = true; }
};
ModuleUsers* Users() {
    static EndingUsers users;
    return g_usersEnded ? nullptr : &users;
}

// A circuit object's name, whose field is not always terminated.
std::string NameOf(const KTobject& object) {
    const auto& field = object.NameField();
    return std::string(field, strnlen(field, sizeof field));
}
}  // namespace

KTmactag::KTmactag(CKTco* owner) {
    if (!m_library.open("KTcoHelper.dll", vld::delayload::LibraryFolder())) {
        VLDLOG(ERRR, "Macro script host not loaded: %s\r\n", m_library.error().c_str());
        return;
    }
    auto init = m_library.function<InitControlFn>("InitControl");
    if (init && init() == 0) {
        VLDLOG(ERRR, "Macro script host refused to initialise\r\n");
        return;
    }
    m_owner = owner;
    if (owner) {
        auto setup = m_library.function<SetupMacVarsFn>("SetupMacVars");
        if (setup) setup(owner->GetMacVars());
    }
    m_target.Add(0, 0, 'A');
}

KTmactag::~KTmactag() { LeaveModule(); }

void KTmactag::LeaveModule() {
    if (m_moduleName.empty()) return;
    const std::string name = std::move(m_moduleName);
    m_moduleName.clear();
    // The host is called without the count's lock: a script it runs may reach another tag.
    ModuleUsers* users = Users();
    if (users && users->Release(name) && m_library) {
        if (auto reset = m_library.function<ResetFn>("Reset")) reset(name.c_str());
    }
}

bool KTmactag::IsMacTag() { return true; }

bool KTmactag::AllocMem(int size) {
    m_script.reset();
    m_scriptLength = 0;
    if (size < 0) return false;
    // One hidden byte past the script keeps it terminated whatever a file held.
    m_script.reset(new (std::nothrow) char[std::size_t(size) + 1]());
    if (!m_script) return false;
    m_scriptLength = size;
    return true;
}

bool KTmactag::SetScript(char* text, int length) {
    if (length < 0 || length == 0x7FFFFFFF || !AllocMem(length + 1)) return false;
    if (text) {
        std::size_t n = strnlen(text, std::size_t(length) + 1);
        std::memcpy(m_script.get(), text, n);
    }
    return true;
}

void KTmactag::SetDecoScheme(const char* text) {
    m_decoScheme.reset();
    m_decoLength = 0;
    if (!text) return;
    std::size_t n = std::strlen(text) + 1;
    if (n > 0x7FFFFFFF) return;
    m_decoScheme.reset(new (std::nothrow) char[n]);
    if (!m_decoScheme) return;
    std::memcpy(m_decoScheme.get(), text, n);
    m_decoLength = int32_t(n);
}

int KTmactag::ResetScriptEngine() {
    if (!m_library) return 0;
    auto reset = m_library.function<ResetFn>("Reset");
    return reset ? reset(GetName()) : 0;
}

int KTmactag::CallHost(const char* function, int device, float* buffer, int offset, int count) {
    if (!buffer || offset < 0 || count <= 0 || !m_library) return 0;
    auto run = m_library.function<ReadWriteFn>(function);
    if (!run) return 0;
    // The host makes or reuses the module of the name the tag runs under now.
    if (std::string name = NameOf(*this); name != m_moduleName) {
        if (ModuleUsers* users = Users()) users->Use(name);
        LeaveModule();
        m_moduleName = std::move(name);
    }
    const int r = run(this, m_script.get(), m_scriptLength, device, buffer, offset, count);
    // The host keeps why the script failed; the device object's caller is told from here.
    m_scriptError.clear();
    if (auto last = m_library.function<LastErrorFn>("GetLastHelperError")) {
        const char* text = nullptr;
        const int length = last(&text);
        if (text && length > 0) m_scriptError.assign(text, std::size_t(length));
    }
    return r;
}

int KTmactag::Write(int device, float* buffer, int offset, int count) {
    return CallHost("Write", device, buffer, offset, count);
}

int KTmactag::Read(int device, float* buffer, int offset, int count) {
    return CallHost("Read", device, buffer, offset, count);
}
