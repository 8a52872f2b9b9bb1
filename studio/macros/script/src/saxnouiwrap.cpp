#include "vld/macros/saxnouiwrap.h"

#include <atomic>
#include <cctype>
#include <string>

#include "scriptargs.h"
#include "vld/clock.h"
#include "vld/msgbox.h"

using vld::macros::detail::Caption;

namespace {

// Numbers the temporary modules of the process.
std::atomic<int> g_moduleCounter{0};

}  // namespace

// Hands the script's boxes to the installed answerer; the time they wait is taken off the run.
class CSaxNoUiWrap::TimedDialogs : public vld::script::Dialogs {
public:
    TimedDialogs(CSaxNoUiWrap& host, vld::script::Dialogs& inner) : m_host(host), m_inner(inner) {}
    int32_t messageBox(std::string_view prompt, int32_t buttons, std::string_view title) override {
        const Waiting waiting(m_host);
        return m_inner.messageBox(prompt, buttons, title);
    }
    bool inputBox(std::string_view prompt, std::string_view title, std::string_view defaultText,
                  std::string& text) override {
        const Waiting waiting(m_host);
        return m_inner.inputBox(prompt, title, defaultText, text);
    }
    bool brokeIn() override { return m_inner.brokeIn(); }

private:
    struct Waiting {
        CSaxNoUiWrap& host;
        std::chrono::steady_clock::time_point since = vld::time::clock().steadyNow();
        explicit Waiting(CSaxNoUiWrap& h) : host(h) {}
        ~Waiting() {
            const auto waited = vld::time::clock().steadyNow() - since;
            host.m_start += waited;
            host.m_runStart += waited;
        }
    };
    CSaxNoUiWrap& m_host;
    vld::script::Dialogs& m_inner;
};

CSaxNoUiWrap::CSaxNoUiWrap() = default;
CSaxNoUiWrap::~CSaxNoUiWrap() = default;

bool CSaxNoUiWrap::CreateEngine(EnableOwner owner) {
    if (owner) m_owner = std::move(owner);
    if (m_engine) return true;
    m_engine = std::make_unique<vld::script::Engine>();
    m_engine->setEventHandler([this](vld::script::Event e) {
        switch (e) {
        case vld::script::Event::Start: OnScriptStart(); break;
        case vld::script::Event::End: OnScriptEnd(); break;
        case vld::script::Event::Tick: OnScriptTick(); break;
        }
    });
    return true;
}

void CSaxNoUiWrap::SetDialogs(vld::script::Dialogs* dialogs) {
    if (!m_engine) return;
    m_engine->setDialogs(nullptr);
    m_dialogs = dialogs ? std::make_unique<TimedDialogs>(*this, *dialogs) : nullptr;
    m_engine->setDialogs(m_dialogs.get());
}

bool CSaxNoUiWrap::AddExtension(vld::script::Object* object, const CString& prefix) {
    if (!m_engine) {
        m_error = "No VBA engine created yet.";
        return false;
    }
    if (!object) {
        m_error = "Not a valid VB extension.";
        return false;
    }
    if (!m_engine->addExtension(prefix.str(), object)) {
        m_error = "VB extension registration failed.";
        return false;
    }
    return true;
}

void CSaxNoUiWrap::SetTickInterval(unsigned count) {
    if (m_engine) m_engine->setTickInterval(count);
}

int CSaxNoUiWrap::RemoveModule(const CString& name) {
    if (!m_engine) return 0;
    return m_engine->removeModule(("*" + name).str()) ? 1 : 0;
}

bool CSaxNoUiWrap::RunScript(const CString& name, const CString& code, int seconds) {
    // The owner stays disabled for the whole run and comes back on whatever the outcome.
    struct OwnerGuard {
        const EnableOwner& owner;
        explicit OwnerGuard(const EnableOwner& o) : owner(o) {
            if (owner) owner(false);
        }
        ~OwnerGuard() {
            if (owner) owner(true);
        }
    } guard(m_owner);

    m_error.Empty();
    if (!m_engine) {
        m_error = "No VBA engine created yet.";
        return false;
    }
    // A run within a run (a script writing a macro tag) goes by the outer run's limits.
    if (m_depth == 0)
        m_limit = seconds > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(seconds))
                              : std::chrono::steady_clock::duration::zero();
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(m_depth);

    const bool temporary = name.IsEmpty();
    std::string moduleName;
    if (temporary) {
        // A name the engine already holds would hand back that module instead of this code.
        do {
            moduleName.assign(1, '*');
            moduleName += std::to_string(g_moduleCounter.fetch_add(1));
        } while (m_engine->findModule(moduleName));
    } else {
        moduleName = "*" + name.str();
    }

    vld::script::Module* module = m_engine->addModule(moduleName, code.str());
    if (!module) {
        // what and where, as the design checks tell it
        m_error = "Failed to parse script code. " + CString(m_engine->errorDescription());
        m_error.AppendFormat(" in line %ld", static_cast<long>(m_engine->errorLine()));
        if (m_depth == 1) m_limit = {};
        return false;
    }

    bool ok = false;
    const int32_t main = m_engine->findProcedure(module, "Main");
    if (main < 0) {
        m_error = "Script entry point \"Sub Main\" not found.";
    } else if (m_engine->invoke(module, main)) {
        ok = true;
    } else {
        const std::string& description = m_engine->errorDescription();
        if (!description.empty()) {
            m_error += CString(description);
            m_error.AppendFormat(" in line %ld, position %ld", static_cast<long>(m_engine->errorLine()),
                                 static_cast<long>(m_engine->errorPosition()));
        }
        // A failed call is a failure even when nobody said why.
        if (m_error.IsEmpty()) m_error = "Script execution failed.";
    }
    // A temporary module goes after every run, so failures leave none behind either.
    if (temporary) m_engine->removeModule(moduleName);
    return ok;
}

void CSaxNoUiWrap::OnScriptStart() {
    m_start = m_runStart = vld::time::clock().steadyNow();
    m_view = vld::ui::scriptRunView();
    if (m_view) m_view->begin(m_runName.IsEmpty() ? std::string("a script") : m_runName.str());
}

void CSaxNoUiWrap::OnScriptEnd() {
    if (m_view) m_view->end();
    m_view = nullptr;
}

std::chrono::steady_clock::duration CSaxNoUiWrap::Ran() const { return vld::time::clock().steadyNow() - m_runStart; }

void CSaxNoUiWrap::OnScriptTick() {
    if (m_view) {
        // The user's Stop ends it as a break ends a VBA run.
        if (!m_view->carryOn()) {
            m_engine->stop();
            return;
        }
    } else if (m_unattendedSeconds > 0 && Ran() > std::chrono::seconds(m_unattendedSeconds)) {
        // Nobody could stop it: the run ends at its bound and says so.
        std::string reason = m_runName.IsEmpty() ? std::string("the script") : m_runName.str();
        reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        reason += " did not end within " + std::to_string(m_unattendedSeconds) + " s";
        m_engine->stop(reason);
        return;
    }
    OnScriptWatchdog();
}

void CSaxNoUiWrap::OnScriptWatchdog() {
    if (m_limit <= std::chrono::steady_clock::duration::zero()) return;
    const auto now = vld::time::clock().steadyNow();
    if (now - m_start <= m_limit) return;
    const int answer =
        vld::ui::messageBox("Script is running for an unreasonably long time.\r\n Would you like to terminate it?",
                            Caption(), vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION);
    // Anything but No stops: a program without a user never waits on the question.
    if (answer != vld::ui::IDNO)
        m_engine->stop("Script terminated due to timeout.");
    else
        m_start = vld::time::clock().steadyNow();
}
