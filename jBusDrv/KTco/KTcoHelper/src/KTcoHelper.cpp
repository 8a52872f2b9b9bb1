// The macro script host: one script engine for the process, with the run-time tag object under
// "VLD." and the array-processor object under "NUV.", running each macro tag's script on its
// writes and reads. A script that runs long is shown by a window program, whose user can stop it
// there; elsewhere it ends at the bound its tag's owner sets, so that no call hangs for good.
//
// The state lives in plain (non-inline, non-template) statics so that the last dlclose destroys
// it and a new load starts afresh. Macro tags are made and used on any thread, so every entry
// point holds one recursive lock: a script writing or reading another macro tag re-enters on
// the same thread.
#include "helper.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vld/macros/nuvext.h"
#include "vld/macros/saxnouiwrap.h"
#include "vld/macros/scriptext.h"
#include "vld/macros/textmarker.h"

namespace {

using vld::script::Array;
using vld::script::Type;
using vld::script::Variant;

constexpr const char* kNotInitialised = "KTcoHelper::InitControl hasn't been called.";
constexpr const char* kRunFailed = "Error executing VB code: \n";
// Scripts of macro tags that write or read each other: deeper than this is taken for a loop.
constexpr int kMaxNesting = 32;
// A circuit object's name field, not always terminated.
constexpr std::size_t kNameField = 32;

enum EngineState { kNotTried = -1, kFailed = 0, kReady = 1 };

struct State {
    // The script objects come first so that they outlive the engine that refers to them.
    CMacTagScriptExt vld;
    CNuvScriptExt nuv;
    std::unique_ptr<CSaxNoUiWrap> host;
    int engine = kNotTried;
    std::string lastError;
    // The text each tag's module was parsed from, to parse it afresh when a tag of the same
    // name brings another text.
    std::unordered_map<std::string, std::string> moduleText;
    int depth = 0;
};

// The per-call fields of "VLD." an inner call replaces and gives back.
struct CallFields {
    int readFlag;
    CKTco* device;
    CString decoration;
    float valueIn, valueOut;
    int32_t nOS, nWords;
    Variant values;
    int32_t returnValue;

    explicit CallFields(const CMacTagScriptExt& o)
        : readFlag(o.GetReadFlag()), device(o.GetDevice()), decoration(o.GetDecoration()), valueIn(o.m_valueIn),
          valueOut(o.m_valueOut), nOS(o.m_nOS), nWords(o.m_nWords), values(o.m_values),
          returnValue(o.m_returnValue) {}
    void Restore(CMacTagScriptExt& o) const {
        o.SetReadFlag(readFlag);
        o.SetDevice(device);
        o.SetDecoration(decoration);
        o.m_valueIn = valueIn;
        o.m_valueOut = valueOut;
        o.m_nOS = nOS;
        o.m_nWords = nWords;
        o.m_values = values;
        o.m_returnValue = returnValue;
    }
};

std::recursive_mutex g_lock;
std::unique_ptr<State> g_state;
ktcohelper::HostFactory g_factory = nullptr;

State& TheState() {
    if (!g_state) g_state = std::make_unique<State>();
    return *g_state;
}

std::unique_ptr<CSaxNoUiWrap> MakeHost() {
    if (g_factory) return g_factory();
    return std::make_unique<CSaxNoUiWrap>();
}

// The script: the given bytes up to a zero byte; nothing past the length is read. A "[Script]"
// marker that begins it chose its editor in the studio and is no code.
std::string_view ScriptText(const char* script, int length) {
    if (!script || length <= 0) return {};
    return vld::macros::MarkedBody({script, strnlen(script, static_cast<std::size_t>(length))}, vld::macros::kScriptMarker);
}

std::string TagName(KTmactag& tag) {
    const char* name = tag.GetName();
    return std::string(name, strnlen(name, kNameField));
}

// Count values of the script's float array from element offset on, as far as it holds them;
// then the first value is ValueOut.
void FillValues(const CMacTagScriptExt& vld, float* buffer, int offset, int count) {
    const Variant& v = vld.m_values.deref();
    if (v.isArray()) {
        const Array& a = v.array();
        if (a.elemType == Type::Single && a.dims == 1 && static_cast<std::size_t>(offset) < a.items.size()) {
            const std::size_t n = std::min(static_cast<std::size_t>(count), a.items.size() - std::size_t(offset));
            for (std::size_t i = 0; i < n; ++i) buffer[i] = a.items[std::size_t(offset) + i].single();
        }
    }
    buffer[0] = vld.m_valueOut;
}

int Run(bool read, KTmactag* tag, const char* script, int length, float* buffer, int offset, int count) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    State& s = TheState();
    if (s.engine != kReady) {
        s.lastError = kNotInitialised;
        return 0;
    }
    if (!tag || !buffer || offset < 0 || count <= 0) {
        s.lastError = std::string(kRunFailed) + "Invalid arguments.";
        return 0;
    }
    if (s.depth >= kMaxNesting) {
        s.lastError = std::string(kRunFailed) + "Macro tags call each other too deeply.";
        return 0;
    }

    const bool outer = s.depth == 0;
    // An inner call works on the fields of "VLD." and gives the outer call's back; an error
    // it leaves stays, and fails the outer call too.
    std::unique_ptr<CallFields> saved;
    std::string outerError;
    if (outer) {
        s.nuv.ClearError();
    } else {
        saved = std::make_unique<CallFields>(s.vld);
        outerError = s.lastError;
    }

    CMacTagScriptExt& vld = s.vld;
    vld.SetReadFlag(read ? 1 : 0);
    vld.SetDevice(tag->m_owner);
    vld.SetDecoration(tag->m_decoScheme ? CString(tag->m_decoScheme.get()) : CString());
    vld.m_nOS = offset;
    vld.m_nWords = count;
    if (!read) {
        vld.m_valueIn = buffer[0];
        auto values = Array::make(Type::Single, static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) values->items[std::size_t(i)] = Variant(buffer[i]);
        vld.m_values = Variant(std::move(values));
    }
    s.lastError.clear();

    const std::string name = TagName(*tag);
    const std::string_view text = ScriptText(script, length);
    // A module keeps the text it was parsed from; a tag of the same name with another text
    // (another circuit, an edited script) replaces it.
    auto known = s.moduleText.find(name);
    if (known == s.moduleText.end()) {
        s.moduleText.emplace(name, std::string(text));
    } else if (known->second != text) {
        s.host->RemoveModule(CString(name));
        known->second.assign(text);
    }

    if (outer) {
        // A script that writes another macro tag runs on the outer run's bound and name.
        s.host->SetRunName(CString("the script of macro tag " + name));
        s.host->SetUnattendedLimit(tag->m_owner ? tag->m_owner->GetScriptTimeLimit() : CKTco::kScriptSeconds);
    }
    ++s.depth;
    const bool ok = s.host->RunScript(CString(name), CString(text), 0);
    --s.depth;

    int result = 0;
    if (!ok) {
        s.lastError = std::string(kRunFailed) + s.host->GetErrorText().str();
        // A module that did not parse is not in the engine.
        if (!s.host->GetEngine()->findModule("*" + name)) s.moduleText.erase(name);
        // The call that failed fails the outer script where it made it: nothing after it runs,
        // and the error tells which tag failed and where.
        if (!outer) s.host->GetEngine()->stop("Macro tag " + name + ": " + s.host->GetErrorText().str());
    } else {
        if (read) FillValues(vld, buffer, offset, count);
        result = vld.m_returnValue;
    }

    if (outer) {
        // Only the outermost call ends the emulator's use; an inner one would release it under
        // the outer script.
        s.nuv.Finish();
        if (!s.nuv.GetErrorText().IsEmpty()) {
            s.lastError += "\n";
            s.lastError += s.nuv.GetErrorText().str();
        }
    } else {
        saved->Restore(vld);
        if (s.lastError.empty()) s.lastError = outerError;
    }
    return s.lastError.empty() ? result : 0;
}

}  // namespace

namespace ktcohelper {

void SetHostFactory(HostFactory factory) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_factory = factory;
}

void Shutdown() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_state.reset();
}

}  // namespace ktcohelper

KTCOHELPER_EXPORT int InitControl() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    State& s = TheState();
    // One attempt per load: a failed one keeps its text and answers 0 from then on.
    if (s.engine != kNotTried) return s.engine == kReady ? 1 : 0;
    if (!s.host) s.host = MakeHost();
    const bool ok = s.host && s.host->CreateEngine() && s.host->AddExtension(&s.vld, "VLD.") &&
                    s.host->AddExtension(&s.nuv, "NUV.");
    if (ok) {
        s.vld.m_missingMacVarFails = true;
        s.engine = kReady;
        return 1;
    }
    s.lastError = "Error creating VBA engine: \n";
    if (s.host) s.lastError += s.host->GetErrorText().str();
    s.engine = kFailed;
    return 0;
}

KTCOHELPER_EXPORT int SetupMacVars(const char* vars) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    TheState().vld.SetMacVars(CString(vars));
    return 1;
}

KTCOHELPER_EXPORT int Reset(const char* tagName) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    State& s = TheState();
    if (s.engine != kReady || !tagName) return 0;
    s.moduleText.erase(tagName);
    return s.host->RemoveModule(CString(tagName));
}

KTCOHELPER_EXPORT int Write(KTmactag* tag, const char* script, int length, int /*device*/, float* buffer, int offset,
                            int count) {
    return Run(false, tag, script, length, buffer, offset, count);
}

KTCOHELPER_EXPORT int Read(KTmactag* tag, const char* script, int length, int /*device*/, float* buffer, int offset,
                           int count) {
    return Run(true, tag, script, length, buffer, offset, count);
}

KTCOHELPER_EXPORT int GetLastHelperError(const char** text) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!text) return -1;
    const std::string& error = TheState().lastError;
    *text = error.c_str();
    return static_cast<int>(error.size());
}
