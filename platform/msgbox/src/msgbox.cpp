/*
 * Passes a message box to the installed presenter, or prints it to stderr and picks an answer
 * itself. It also keeps the script run view together with the thread that installed it. One mutex
 * guards both.
 */
#include "vld/msgbox.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace vld::ui {

namespace {
std::mutex g_lock;
MessageBoxPresenter g_presenter;
}  // namespace

int messageBox(const std::string& text, const std::string& caption, unsigned type) {
    MessageBoxPresenter p;
    {
        // The presenter is copied so that it runs without the lock: a box may stay open for long,
        // and a presenter that itself calls messageBox would otherwise deadlock.
        std::lock_guard g(g_lock);
        p = g_presenter;
    }
    if (p) return p(text, caption, type);
    std::fprintf(stderr, "%s\n\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    // Without a window nobody can answer: Yes to a question, and no retry.
    switch (type & 0xF) {
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

void setMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard g(g_lock);
    g_presenter = std::move(presenter);
}

ScriptRunView::~ScriptRunView() = default;

namespace {
ScriptRunView* g_runView = nullptr;
std::thread::id g_runViewThread;
}  // namespace

// There is one slot for the process: a later call replaces the view and its thread, whichever
// thread makes it.
void setScriptRunView(ScriptRunView* view) {
    std::lock_guard g(g_lock);
    g_runView = view;
    g_runViewThread = std::this_thread::get_id();
}

ScriptRunView* scriptRunView() {
    std::lock_guard g(g_lock);
    return g_runView && g_runViewThread == std::this_thread::get_id() ? g_runView : nullptr;
}

}  // namespace vld::ui
