#pragma once
// The script engine host: creates the BASIC engine, registers the "VLD." and "NUV." objects,
// runs a module's "Main" under a time limit and keeps the last error text. The design studio
// makes one per design-time run; the macro script host keeps one for its process.
#include <chrono>
#include <functional>
#include <memory>

#include "vld/cstring.h"
#include "vld/script.h"

class CSaxNoUiWrap {
public:
    // Enables (true) or disables (false) what the user could act on while a script runs: the
    // owner window of the original host.
    using EnableOwner = std::function<void(bool enable)>;

    CSaxNoUiWrap();
    CSaxNoUiWrap(const CSaxNoUiWrap&) = delete;
    CSaxNoUiWrap& operator=(const CSaxNoUiWrap&) = delete;
    ~CSaxNoUiWrap();

    // Creates the engine once; a later call only replaces the owner callback.
    bool CreateEngine(EnableOwner owner = {});
    // Registers an object under a prefix such as "VLD."; the object must outlive the host.
    bool AddExtension(vld::script::Object* object, const CString& prefix);
    // Runs the code's "Main". A named module ("*" + name) stays in the engine for later runs
    // (and keeps its first code until RemoveModule); without a name the module is temporary
    // and is removed after the run. seconds <= 0: no time limit.
    bool RunScript(const CString& name, const CString& code, int seconds);
    CString GetErrorText() const { return m_error; }
    // 1 when the engine held the module "*" + name and removed it, else 0.
    int RemoveModule(const CString& name);

    // How many engine steps pass between two time-limit checks.
    void SetTickInterval(unsigned count);
    vld::script::Engine* GetEngine() const { return m_engine.get(); }

private:
    void OnScriptStart();
    void OnScriptWatchdog();

    std::unique_ptr<vld::script::Engine> m_engine;
    EnableOwner m_owner;
    CString m_error;
    std::chrono::steady_clock::duration m_limit{};  // zero: none
    std::chrono::steady_clock::time_point m_start{};
};
