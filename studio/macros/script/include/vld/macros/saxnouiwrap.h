#pragma once
// The script engine host: creates the BASIC engine, registers the "VLD." and "NUV." objects,
// runs a module's "Main" under a time limit and keeps the last error text. The design studio
// makes one per design-time run; the macro script host keeps one for its process.
#include <chrono>
#include <functional>
#include <memory>

#include "vld/cstring.h"
#include "vld/msgbox.h"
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
    // and is removed after the run. seconds <= 0: no time limit. Past the limit the user is
    // asked whether to stop; the time a script's box waits for its user does not count. A
    // window program's view shows the run meanwhile and lets the user stop it.
    bool RunScript(const CString& name, const CString& code, int seconds);
    CString GetErrorText() const { return m_error; }
    // 1 when the engine held the module "*" + name and removed it, else 0.
    int RemoveModule(const CString& name);

    // Names the runs that follow for the user ("the script of macro tag Spin"): a window that
    // shows a long run tells it, and a run stopped at its bound says it.
    void SetRunName(const CString& what) { m_runName = what; }
    // A bound for runs that no window shows (vld::ui::scriptRunView): past it the run stops and
    // fails with "<name> did not end within N s". 0 or less: none.
    void SetUnattendedLimit(int seconds) { m_unattendedSeconds = seconds; }
    // Who answers the scripts' MsgBox and InputBox (null: nobody); the time a box waits for the
    // user is no time the script ran. The object must outlive its installation.
    void SetDialogs(vld::script::Dialogs* dialogs);

    // How many engine steps pass between two time-limit checks.
    void SetTickInterval(unsigned count);
    vld::script::Engine* GetEngine() const { return m_engine.get(); }

private:
    class TimedDialogs;

    void OnScriptStart();
    void OnScriptEnd();
    void OnScriptTick();
    void OnScriptWatchdog();
    // The time the current run has run, less what its boxes waited.
    std::chrono::steady_clock::duration Ran() const;

    std::unique_ptr<vld::script::Engine> m_engine;
    std::unique_ptr<TimedDialogs> m_dialogs;
    EnableOwner m_owner;
    CString m_error;
    CString m_runName;
    int m_unattendedSeconds = 0;
    int m_depth = 0;  // runs of this host within each other (a macro tag's script writing another)
    vld::ui::ScriptRunView* m_view = nullptr;  // the window showing the current run, if any
    std::chrono::steady_clock::duration m_limit{};  // zero: none
    std::chrono::steady_clock::time_point m_start{};
    std::chrono::steady_clock::time_point m_runStart{};
};
