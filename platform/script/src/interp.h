#pragma once
// The engine's state and the tree-walking interpreter over resolved modules.
#include "ast.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vld::script {

struct EndSignal {};

// Internal to the library, though nested in an exported class.
struct __attribute__((visibility("hidden"))) Engine::Impl {
  std::vector<std::pair<std::string, Object*>> exts;  // prefix without its point
  std::vector<std::shared_ptr<Module>> modules;
  // Hosts keep hundreds of modules and look one up on every call: by name, and by the address
  // they were handed (never read through until found here).
  std::unordered_map<std::string, Module*> moduleByName;
  std::unordered_map<const Module*, std::shared_ptr<Module>> moduleByAddress;
  std::function<void(Event)> onEvent;
  std::function<void(std::string_view)> onPrint;
  Dialogs* dialogs = nullptr;
  uint32_t rndSeed = 0x50000;  // Rnd's state, VBA's start value
  float rndLast = 0;
  uint32_t tickInterval = 1000;
  int64_t tickLeft = 1000;
  std::atomic<bool> stopRequested{false};
  std::mutex stopLock;  // guards stopReason, which another thread may set
  std::string stopReason;
  int depth = 0;
  uintptr_t stackLimit = 0;

  // last failure, for the host
  int32_t errLine = 0;
  int32_t errColumn = 0;
  int32_t errNumber = 0;
  std::string errDesc;

  // the script's Err object
  int32_t errObjNumber = 0;
  std::string errObjDesc;
  std::string errObjSource;

  void fire(Event ev);
  void tick();
  [[noreturn]] void raiseStop();
  // After a box of the script: a break from it, or a stop asked for while it was up, ends the run.
  void afterBox(Dialogs& box);
  void print(std::string_view text);
};

enum class Flow : uint8_t { Normal, ExitProc, ExitFor, ExitDo, Jump, ResumeNext, ResumeHere };

struct Frame {
  Variant* locals = nullptr;
  Module* mod = nullptr;
  const Proc* proc = nullptr;
  OnErrKind onError = OnErrKind::Off;
  int32_t handlerLabel = -1;
  bool inHandler = false;
  int32_t gotoLabel = -1;  // a jump on its way to the block that holds the label
};

class Interp {
public:
  explicit Interp(Engine::Impl& e) : E(e) {}
  Variant callUser(const Proc& p, const std::vector<ExprP>* args, Frame* caller, Module& mod);

private:
  Engine::Impl& E;

  void stackCheck() const;
  Flow execBlock(const Block& b, Frame& f, size_t start = 0);
  Flow exec(const Stmt& s, Frame& f);
  Flow execFor(const Stmt& s, Frame& f);
  Flow execForEach(const Stmt& s, Frame& f);
  Flow execDo(const Stmt& s, Frame& f);
  Flow execSelect(const Stmt& s, Frame& f);
  void execReDim(const Stmt& s, Frame& f);
  void execPrint(const Stmt& s, Frame& f);

  const Variant& ref(const Expr& e, Frame& f, Variant& tmp);
  void eval(const Expr& e, Frame& f, Variant& out);
  void operate(const Expr& e, const Variant& a, const Variant& b, bool text, Variant& out);
  Variant* varPtr(const Expr& e, Frame& f);
  void store(const Expr& target, Frame& f, const Variant& v, bool isSet);
  void storeText(const Expr& target, Frame& f, const Variant& v);
  const Variant& element(const Expr& e, Frame& f, Variant& tmp);
  void item(const Expr& e, Frame& f, Variant& out);
  Object* objectOf(const Expr& e, Frame& f);
  void callMember(const Expr& e, Frame& f, CallKind kind, const Variant* letValue, Variant& out);
  void builtin(const Expr& e, Frame& f, Variant& out);
  void builtinValue(const Expr& e, Frame& f, Variant& out);
  // the functions of library.cpp: args as evaluated, given[i] false for an omitted one
  void library(const Expr& e, size_t n, Variant* args, const bool* given, Frame& f, Variant& out);
};

void assignDecl(Variant& slot, const Variant& v, Type declType, Shape shape);

}  // namespace vld::script
