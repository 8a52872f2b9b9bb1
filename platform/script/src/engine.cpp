// The engine's interface: extensions, modules, runs, stop, errors and events.
#include "interp.h"

#include <pthread.h>

#include <algorithm>
#include <new>

namespace vld::script {

Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

// The prefix is given with its trailing dot and kept without it: "Ctl." is stored as Ctl. The size
// test turns away a lone ".", so name[0] below is there to read.
bool Engine::addExtension(std::string_view prefix, Object* object) {
  if (!object || prefix.size() < 2 || prefix.back() != '.') return false;
  std::string_view name = prefix.substr(0, prefix.size() - 1);
  if (!std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      }) ||
      (name[0] >= '0' && name[0] <= '9'))
    return false;
  for (auto& [p, o] : impl_->exts)
    if (equalsNoCase(p, name)) return false;
  impl_->exts.emplace_back(std::string(name), object);
  return true;
}

Module* Engine::addModule(std::string_view name, std::string_view code) {
  // A name already in use gives back the module that has it and leaves the new code unparsed;
  // removeModule must come first to replace one.
  if (Module* m = findModule(name)) return m;
  // The parser gets the extension names known at this moment, so an extension added later was not
  // in the list this module was parsed with.
  std::vector<std::string> prefixes;
  prefixes.reserve(impl_->exts.size());
  for (auto& [p, o] : impl_->exts) prefixes.push_back(p);
  ParseFailure failure;
  std::unique_ptr<Module> m;
  try {
    m = parseModule(code, prefixes, failure);
  } catch (const std::bad_alloc&) {
    failure = ParseFailure{0, 0, "Out of memory"};
  }
  // A failed parse registers nothing and is told through the error fields, with number 0 beside
  // the line, column and text.
  if (!m) {
    impl_->errLine = failure.line;
    impl_->errColumn = failure.column;
    impl_->errNumber = 0;
    impl_->errDesc = failure.description;
    return nullptr;
  }
  m->name = std::string(name);
  std::shared_ptr<Module> held(std::move(m));
  // The list, the name lookup and the address lookup must change together; removeModule undoes all
  // three.
  impl_->modules.push_back(held);
  impl_->moduleByName.emplace(held->name, held.get());
  impl_->moduleByAddress.emplace(held.get(), held);
  return held.get();
}

bool Engine::removeModule(std::string_view name) {
  auto& mods = impl_->modules;
  for (auto it = mods.begin(); it != mods.end(); ++it)
    if ((*it)->name == name) {
      // Both lookups are cleared before the list entry, because erasing that entry ends the use of
      // the iterator and of the name read through it.
      impl_->moduleByName.erase((*it)->name);
      impl_->moduleByAddress.erase(it->get());
      mods.erase(it);  // a run of it in progress holds its own reference
      return true;
    }
  return false;
}

Module* Engine::findModule(std::string_view name) const {
  auto it = impl_->moduleByName.find(std::string(name));
  return it == impl_->moduleByName.end() ? nullptr : it->second;
}

int32_t Engine::findProcedure(const Module* module, std::string_view name) const {
  // The pointer is looked up by address before it is read, so one that is no longer registered is
  // not dereferenced.
  if (!module || !impl_->moduleByAddress.count(module)) return -1;
  for (auto& p : module->procs) {
    if (!equalsNoCase(p->name, name)) continue;
    // invoke passes no arguments, so a procedure with a required parameter is reported as not
    // found.
    for (auto& prm : p->params)
      if (!prm.optional) return -1;
    return p->index;
  }
  return -1;
}

// Lowest address the interpreter's recursion may reach on this thread: the thread's stack
// with room left for the host and the extension calls.
// The thread's stack bounds do not change while it lives, and reading them goes through
// /proc/self/maps on the main thread, so each thread asks once.
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t size = 0;
  bool probed = false;
};
static thread_local StackBounds t_stackBounds;

static uintptr_t stackLimitHere() {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  StackBounds& bounds = t_stackBounds;
  if (!bounds.probed) {
    // Set before the query, so a failure is not tried again; low then stays 0 and the fallback
    // below applies.
    bounds.probed = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
        bounds.low = reinterpret_cast<uintptr_t>(addr);
        bounds.size = size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  // Without known bounds, allow 1 MiB below the current frame.
  if (bounds.low == 0) return here > (uintptr_t(1) << 20) ? here - (uintptr_t(1) << 20) : 0;
  // An 8 MiB stack keeps 512 KiB in reserve; a 1 MiB stack keeps a quarter, 256 KiB.
  uintptr_t reserve = std::min<uintptr_t>(512 * 1024, bounds.size / 4);
  return here > bounds.low + reserve ? bounds.low + reserve : here;  // no room left: any call fails
}

bool Engine::invoke(Module* module, int32_t procedure) {
  Impl& E = *impl_;
  // This reference keeps the module alive until the call returns, even if removeModule drops it
  // meanwhile.
  std::shared_ptr<Module> held;
  if (auto found = E.moduleByAddress.find(module); found != E.moduleByAddress.end()) held = found->second;
  auto failWith = [&E](int32_t number, std::string text) {
    E.errLine = 0;
    E.errColumn = 0;
    E.errNumber = number;
    E.errDesc = std::move(text);
    return false;
  };
  if (!held) return failWith(kErrNotDefined, "Module not found");
  if (procedure < 0 || static_cast<size_t>(procedure) >= held->procs.size())
    return failWith(kErrNotDefined, errorText(kErrNotDefined));
  // A call made while a run is in progress is nested: it keeps the stop request, tick count and
  // stack limit of the outer run and fires neither Start nor End.
  const bool outer = E.depth == 0;
  uintptr_t savedLimit = E.stackLimit;
  if (outer) {
    // A stop left over from before this run is dropped here. Start is fired after the reset, so a
    // stop made by its handler still counts.
    E.stopRequested.store(false, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> hold(E.stopLock);
      E.stopReason.clear();
    }
    E.tickLeft = E.tickInterval;
    E.stackLimit = stackLimitHere();
    E.errObjNumber = 0;
    E.errObjDesc.clear();
    E.errObjSource.clear();
    E.fire(Event::Start);
  }
  E.errLine = 0;
  E.errColumn = 0;
  E.errNumber = 0;
  E.errDesc.clear();
  // A run ended by End stays true; the error paths below clear it.
  bool ok = true;
  try {
    Interp in(E);
    in.callUser(*held->procs[procedure], nullptr, nullptr, *held);
  } catch (const RtError& e) {
    ok = false;
    E.errLine = e.line;
    E.errColumn = e.column;
    E.errNumber = e.number;
    E.errDesc = e.description;
  } catch (const EndSignal&) {
    // End: the run ends and every module variable starts afresh
    for (auto& m : E.modules)
      for (size_t i = 0; i < m->globals.size(); ++i) m->globals[i] = initialValue(m->globalDecls[i]);
  } catch (const std::bad_alloc&) {
    ok = failWith(kErrOutOfMemory, errorText(kErrOutOfMemory));
  } catch (const std::length_error&) {
    ok = failWith(kErrOutOfMemory, errorText(kErrOutOfMemory));
  }
  if (outer) {
    E.fire(Event::End);
    E.stackLimit = savedLimit;
  }
  return ok;
}

// The reason is stored before the flag is raised with release order, so a thread that sees the
// flag through an acquiring load also finds the reason.
void Engine::stop(std::string_view reason) noexcept {
  try {
    std::lock_guard<std::mutex> hold(impl_->stopLock);
    impl_->stopReason.assign(reason);
  } catch (...) {
    // without its reason the stop still holds
  }
  impl_->stopRequested.store(true, std::memory_order_release);
}

int32_t Engine::errorLine() const { return impl_->errLine; }
int16_t Engine::errorPosition() const {
  // The column is wider than the return type: 40000 is reported as 32767 instead of wrapping to a
  // negative number.
  return static_cast<int16_t>(std::clamp<int32_t>(impl_->errColumn, 0, INT16_MAX));
}
int32_t Engine::errorNumber() const { return impl_->errNumber; }
const std::string& Engine::errorDescription() const { return impl_->errDesc; }

void Engine::setEventHandler(std::function<void(Event)> handler) { impl_->onEvent = std::move(handler); }
void Engine::setTickInterval(uint32_t count) {
  // An interval of 0 is taken as 1, and the countdown restarts at once, also in the middle of a
  // run.
  impl_->tickInterval = count ? count : 1;
  impl_->tickLeft = impl_->tickInterval;
}
void Engine::setPrintHandler(std::function<void(std::string_view)> handler) { impl_->onPrint = std::move(handler); }
void Engine::setDialogs(Dialogs* dialogs) { impl_->dialogs = dialogs; }

Dialogs::~Dialogs() = default;

}  // namespace vld::script
