#include "vld/macros/saxnouiwrap.h"

#include <atomic>
#include <string>

#include "scriptargs.h"
#include "vld/clock.h"
#include "vld/msgbox.h"

using vld::macros::detail::Caption;

namespace {

// Numbers the temporary modules of the process.
std::atomic<int> g_moduleCounter{0};

}  // namespace

CSaxNoUiWrap::CSaxNoUiWrap() = default;
CSaxNoUiWrap::~CSaxNoUiWrap() = default;

bool CSaxNoUiWrap::CreateEngine(EnableOwner owner) {
    if (owner) m_owner = std::move(owner);
    if (m_engine) return true;
    m_engine = std::make_unique<vld::script::Engine>();
    m_engine->setEventHandler([this](vld::script::Event e) {
        if (e == vld::script::Event::Start) OnScriptStart();
        else if (e == vld::script::Event::Tick) OnScriptWatchdog();
    });
    return true;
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
    m_limit = seconds > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(seconds))
                          : std::chrono::steady_clock::duration::zero();
    if (!m_engine) {
        m_error = "No VBA engine created yet.";
        m_limit = {};
        return false;
    }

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
        m_limit = {};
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

void CSaxNoUiWrap::OnScriptStart() { m_start = vld::time::clock().steadyNow(); }

void CSaxNoUiWrap::OnScriptWatchdog() {
    if (m_limit <= std::chrono::steady_clock::duration::zero()) return;
    const auto now = vld::time::clock().steadyNow();
    if (now - m_start <= m_limit) return;
    const int answer =
        vld::ui::messageBox("Script is running for an unreasonably long time.\r\n Would you like to terminate it?",
                            Caption(), vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION);
    // Anything but No stops: a program without a user never waits on the question.
    if (answer != vld::ui::IDNO) {
        m_engine->stop();
        m_error = "Script terminated due to timeout.";
    } else {
        m_start = vld::time::clock().steadyNow();
    }
}
