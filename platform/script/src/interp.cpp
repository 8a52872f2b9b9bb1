/*
 * Runs Basic procedures by walking their expression and statement trees. callUser builds a frame
 * of slots and hands the body to execBlock, which takes statements through exec and turns its Flow
 * codes and thrown RtErrors into the next statement to run. Operands come from ref or eval, and
 * values go back through store. Loops, jumps and calls count down the shared E.tickLeft, and at
 * zero E.tick fires the host event and acts on a stop request. The On Error mode belongs to a
 * frame, while the Err number and texts belong to the engine.
 */
#include "interp.h"
#include "library.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace vld::script {

void Engine::Impl::fire(Event ev) {
  if (!onEvent) return;
  try {
    onEvent(ev);
  } catch (...) {
    // a host's handler must not unwind through the interpreter
  }
}

// The countdown is refilled before the handler runs, so script code started from inside the
// handler begins with a full interval. The stop flag is read after the handler, so a stop that the
// handler asks for takes effect at this same tick.
void Engine::Impl::tick() {
  tickLeft = tickInterval;
  fire(Event::Tick);
  if (stopRequested.load(std::memory_order_relaxed)) raiseStop();
}

// The reason is copied under the lock because a stop may come from another thread; the error is
// built once the lock is released. Marking it fatal makes execBlock rethrow it past any On Error
// setting. The stop flag stays set here.
void Engine::Impl::raiseStop() {
  std::string reason;
  {
    std::lock_guard<std::mutex> hold(stopLock);
    reason = stopReason;
  }
  // A stop from outside says so in its own words; Err.Raise 18 keeps the standard text.
  RtError e(kErrInterrupted, reason.empty() ? std::string("Code execution has been interrupted") : std::move(reason));
  e.fatal = true;
  throw e;
}

// Without a handler the text is dropped. As in fire, what the handler throws ends here and the
// script goes on.
void Engine::Impl::print(std::string_view text) {
  if (!onPrint) return;
  try {
    onPrint(text);
  } catch (...) {
  }
}

// Puts a value into a slot under its declaration, where Type::Empty means no declared type. A
// scalar goes through coerceInto, a dynamic array receives a clone so that the two variables do
// not share items, and a fixed array cannot be assigned as a whole. An array is let through to a
// scalar only if that scalar is untyped.
void assignDecl(Variant& slot, const Variant& in, Type declType, Shape shape) {
  const Variant& v = in.deref();
  if (shape == Shape::Scalar) {
    if (declType != Type::Empty && v.type() == Type::Array) raise(kErrTypeMismatch);
    coerceInto(v, declType, slot);
    return;
  }
  if (shape == Shape::FixedArray) raise(kErrFixedArray);
  if (v.type() != Type::Array) raise(kErrTypeMismatch);
  // an untyped array parameter may stand for a caller's typed array: that type holds
  Type elem = declType != Type::Empty ? declType : slot.isArray() ? slot.array().elemType : v.array().elemType;
  // With no declared type and a slot that already holds a Double array, an incoming Integer array
  // is cloned with Double elements; an empty slot takes over the Integer type.
  slot = Variant(cloneArray(v.array(), elem));
}

// Compares the address of the current stack frame with the limit, which relies on a stack that
// grows downwards. Both callUser and execBlock ask here, so deep recursion and deep nesting end in
// a script error instead of a crash of the host.
void Interp::stackCheck() const {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here < E.stackLimit) raise(kErrOutOfStack);
}

// ---------------------------------------------------------------- expressions

Variant* Interp::varPtr(const Expr& e, Frame& f) {
  switch (e.kind) {
    case EK::Local: return &f.locals[e.slot];
    // The slot of a LocalRef holds a reference, so one more step leads to the variable it stands
    // for.
    case EK::LocalRef: return f.locals[e.slot].ref();
    case EK::Global: return &f.mod->globals[e.slot];
    // Callers dereference the result, so they must already know that the expression names a
    // variable.
    default: return nullptr;
  }
}

// Returns a reference into the variable, literal or array where the value already lives, and fills
// tmp only for a computed value. Callers compare the result's address with tmp to learn whether
// the value is theirs. A reference into storage holds only until the script changes that variable
// or array, so copy it before running more script code.
const Variant& Interp::ref(const Expr& e, Frame& f, Variant& tmp) {
  switch (e.kind) {
    case EK::Literal: return e.value;
    case EK::Local: return f.locals[e.slot];
    case EK::LocalRef: return *f.locals[e.slot].ref();
    case EK::Global: return f.mod->globals[e.slot];
    case EK::Paren: return ref(*e.a, f, tmp);
    case EK::Index: return element(e, f, tmp);
    default: eval(e, f, tmp); return tmp;
  }
}

// Position of a subscript in a dimension of count elements from lower.
static int64_t subscript(const Variant& idx, int32_t lower, int64_t count) {
  int32_t i;
  // An index too large for a Long is simply out of range, so it is reported as a bad subscript;
  // other conversion errors keep their own number.
  if (int32_t err = toLong(idx, i)) raise(err == kErrOverflow ? kErrSubscript : err);
  // The subtraction is done in 64 bits because it can leave the 32-bit range: 2147483647 with a
  // lower bound of -1 gives 2147483648. With lower bound 1 and 5 elements, index 5 gives 4 and
  // index 6 raises.
  int64_t k = int64_t(i) - lower;
  if (k < 0 || k >= count) raise(kErrSubscript);
  return k;
}

static int32_t indexOf(const Array& a, const Variant& idx) {
  // This also refuses an array not yet dimensioned, whose dims is 0.
  if (a.dims != 1) raise(kErrSubscript);
  return static_cast<int32_t>(subscript(idx, a.lbound, static_cast<int64_t>(a.items.size())));
}

// The element's place in items; the first subscript runs fastest.
static size_t flatIndex(const Array& a, const Variant* idx, size_t n) {
  if (n == 1) return static_cast<size_t>(indexOf(a, idx[0]));
  if (n != a.dims) raise(kErrSubscript);
  // The size of the first dimension is not stored; it follows from the item count and the other
  // extents, so an unused extent has to be 1. For (0 To 2, 0 To 3) there are 12 items, rest is 4
  // and first is 3, and element (1, 2) lies at 1 + 3 * 2 = 7. execReDim refuses an empty dimension
  // when there are several, which keeps rest above zero.
  const int64_t rest = int64_t(a.extent[0]) * a.extent[1];
  const int64_t first = static_cast<int64_t>(a.items.size()) / rest;
  int64_t k = subscript(idx[0], a.lbound, first);
  // The bounds of the second and third dimension sit at places 0 and 1 of lower and extent, since
  // the first has its bound in lbound.
  int64_t k1 = subscript(idx[1], a.lower[0], a.extent[0]);
  int64_t k2 = n == 3 ? subscript(idx[2], a.lower[1], a.extent[1]) : 0;
  return static_cast<size_t>(k + first * (k1 + int64_t(a.extent[0]) * k2));
}

// Each of these types fits a double exactly. False sends the operands down the general path, which
// covers text, Boolean, references and the rest.
static inline bool plainNumber(const Variant& v, double& d) {
  switch (v.type()) {
    case Type::Double: d = v.dbl(); return true;
    case Type::Long: d = v.long32(); return true;
    case Type::Integer: d = v.integer(); return true;
    default: return false;
  }
}

// Only literals and variables can be read without running code that might change them.
static bool simple(const Expr& e) {
  return e.kind == EK::Literal || e.kind == EK::Local || e.kind == EK::LocalRef || e.kind == EK::Global ||
         (e.kind == EK::Paren && simple(*e.a));
}

// Kept out of eval, which recursion enters for every operand: its frame stays small.
__attribute__((noinline)) const Variant& Interp::element(const Expr& e, Frame& f, Variant& tmp) {
  // the subscripts first: computing them may resize the array
  const size_t n = e.args.size();
  // There is room for kMaxDims subscripts, so the tree may carry no more than that.
  Variant idx[Array::kMaxDims];
  for (size_t k = 0; k < n; ++k) eval(*e.args[k], f, idx[k]);
  const Variant& base = *varPtr(*e.a, f);
  if (base.type() != Type::Array) raise(base.type() == Type::Object ? kErrNoMember : kErrTypeMismatch);
  const Array& arr = base.array();
  (void)tmp;
  // The reference points into the array's items and is lost when the script resizes or replaces
  // the array.
  return arr.items[flatIndex(arr, idx, n)];
}

// Split(s, ",")(0): the element of the array that a call or another element gives.
__attribute__((noinline)) void Interp::item(const Expr& e, Frame& f, Variant& out) {
  const size_t n = e.args.size();
  Variant idx[Array::kMaxDims];
  for (size_t k = 0; k < n; ++k) eval(*e.args[k], f, idx[k]);
  // Keeps a computed array alive until the element has been copied to out; an array that is
  // already stored is read in place.
  Variant whole;
  const Variant& base = ref(*e.a, f, whole).deref();
  if (base.type() != Type::Array) raise(base.type() == Type::Object ? kErrNoMember : kErrTypeMismatch);
  const Array& arr = base.array();
  if (arr.dims == 0) raise(kErrSubscript);
  out = Variant(arr.items[flatIndex(arr, idx, n)]);
}

void Interp::eval(const Expr& e, Frame& f, Variant& out) {
  switch (e.kind) {
    case EK::Literal: out = e.value; return;
    case EK::Local:
    case EK::LocalRef:
    case EK::Global: out = *varPtr(e, f); return;
    case EK::Paren: eval(*e.a, f, out); return;
    case EK::Index: {
      Variant t;
      out = element(e, f, t);
      return;
    }
    case EK::Item: item(e, f, out); return;
    case EK::Binary: {
      Variant ta, tb;
      const Variant* a = &ref(*e.a, f, ta);
      // In x + Bump(x), where Bump changes x, the sum must use the old x, so the left value is
      // copied first. In x + y nothing can run in between and no copy is made, and a value already
      // in ta is out of reach of the right operand.
      if (a != &ta && !simple(*e.b)) {
        ta = *a;  // the right operand may change or free what the left one refers to
        a = &ta;
      }
      const Variant& b = ref(*e.b, f, tb);
      // the hot mix of Double with Double, Long or Integer, without leaving the loop
      if ((e.op == BinOp::Add || e.op == BinOp::Sub || e.op == BinOp::Mul) &&
          (a->type() == Type::Double || b.type() == Type::Double)) {
        double x, y;
        if (plainNumber(*a, x) && plainNumber(b, y)) {
          double r = e.op == BinOp::Add ? x + y : e.op == BinOp::Sub ? x - y : x * y;
          // An infinite result or a NaN is not accepted here: the operands go on to operate, which
          // decides what to report.
          if (std::isfinite(r)) {
            out.set(r);
            return;
          }
        }
      }
      operate(e, *a, b, f.mod->compareText, out);
      return;
    }
    case EK::Neg: {
      Variant t;
      negate(ref(*e.a, f, t), out);
      // With an Integer stype, negating -32768 gives 32768, one past the type's top of 32767, so
      // the result has to be checked against the type again.
      if (isIntegral(e.stype)) narrowTo(out, e.stype);
      return;
    }
    case EK::Not: {
      Variant t;
      logicalNot(ref(*e.a, f, t), out);
      return;
    }
    case EK::CallUser: out = callUser(*e.proc, &e.args, &f, *f.mod); return;
    case EK::Builtin: builtin(e, f, out); return;
    case EK::Member: callMember(e, f, CallKind::PropertyGet, nullptr, out); return;
    case EK::Ext: out = Variant(E.exts[e.slot].second); return;
    default: raise(kErrTypeMismatch);
  }
}

// An operator beyond the floating-point fast path.
__attribute__((noinline)) void Interp::operate(const Expr& e, const Variant& a, const Variant& b, bool text, Variant& out) {
  if (isComparison(e.op)) {
    compare(e.op, a, b, e.a->stype, e.b->stype, text, out);
    return;
  }
  if (e.op == BinOp::Like) {
    like(a, b, text, out);
    return;
  }
  binary(e.op, a, b, out);
  // typed operands: the result keeps their type or overflows
  if (isIntegral(e.stype)) narrowTo(out, e.stype);
}

Object* Interp::objectOf(const Expr& e, Frame& f) {
  if (e.kind == EK::Ext) return E.exts[e.slot].second;
  Variant t;
  const Variant& v = ref(e, f, t).deref();
  // A value that is no object and an object variable that holds nothing get different error
  // numbers. Past both tests the pointer is not null, and callMember uses it without asking.
  if (v.type() != Type::Object) raise(kErrObjectRequired);
  if (!v.object()) raise(kErrObjectNotSet);
  return v.object();
}

namespace {
// Arguments of a call into an object; small calls keep them on the stack.
class ArgBuffer {
public:
  // Up to 8 arguments are built by hand in the raw bytes of local_; from 9 on, heap_ owns them.
  // The destructor must make the same choice, since only the hand-built ones need an explicit
  // destructor call.
  explicit ArgBuffer(size_t n) : n_(n) {
    if (n > kLocal) {
      heap_.resize(n);
      data = heap_.data();
    } else {
      data = reinterpret_cast<Variant*>(local_);
      for (size_t i = 0; i < n; ++i) new (data + i) Variant();
    }
  }
  ~ArgBuffer() {
    if (n_ <= kLocal)
      for (size_t i = 0; i < n_; ++i) data[i].~Variant();
  }
  // data may point into the object's own local_, so a copy would refer to the storage of the other
  // buffer.
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  Variant* data;

private:
  static constexpr size_t kLocal = 8;
  size_t n_;
  alignas(Variant) unsigned char local_[kLocal * sizeof(Variant)];
  std::vector<Variant> heap_;
};
}  // namespace

void Interp::callMember(const Expr& e, Frame& f, CallKind kind, const Variant* letValue, Variant& out) {
  Object* obj = objectOf(*e.a, f);
  int32_t id;
  // The expression remembers the last object and its member id, so a call repeated on one object
  // skips the search by name.
  if (e.cacheObj == obj) {
    id = e.cacheId;
  } else {
    id = obj->findMember(e.name);
    if (id < 0) raise(kErrNoMember, std::string(errorText(kErrNoMember)) + ": " + e.name);
    e.cacheObj = obj;
    e.cacheId = id;
  }
  size_t given = e.args.size();
  // In a property assignment the new value travels as the last argument: obj.Prop(2) = 7 passes 2
  // and then 7.
  size_t n = given + (letValue ? 1 : 0);
  ArgBuffer buf(n);
  Variant* args = buf.data;
  // variables go by reference; typed ones are brought back to their type afterwards
  uint64_t typedRefs = 0;
  for (size_t i = 0; i < given; ++i) {
    const Expr* a = e.args[i].get();
    // An omitted argument keeps its place as a default Variant, so the ones after it do not shift.
    if (!a) continue;
    if ((a->kind == EK::Local || a->kind == EK::LocalRef || a->kind == EK::Global) && a->shape != Shape::FixedArray) {
      args[i] = Variant::byRef(varPtr(*a, f));
      // Each bit marks an argument to recheck after the call. With a Long variable, the literal 5
      // and a String variable as arguments, bits 0 and 2 are set and typedRefs is 5. An untyped
      // scalar can hold whatever the object writes and needs no mark.
      if ((a->declType != Type::Empty || a->shape != Shape::Scalar) && i < 64) typedRefs |= uint64_t(1) << i;
    } else {
      eval(*a, f, args[i]);
    }
  }
  if (letValue) args[given] = letValue->deref();
  CallError err;
  bool ok;
  // What the object throws becomes a failed call instead of unwinding from here, so the stop check
  // and the repair of typed variables below still take place before the error is raised.
  try {
    ok = obj->invoke(id, kind, std::span<Variant>(args, n), out, err);
  } catch (const std::exception& x) {
    ok = false;
    err.number = kErrAutomation;
    err.description = x.what();
  } catch (...) {
    ok = false;
    err.number = kErrAutomation;
  }
  // a stop asked for while the object ran (perhaps in a script it ran) ends this run too
  if (E.stopRequested.load(std::memory_order_relaxed)) E.raiseStop();
  // This runs for a failed call too, because the object may have written to its arguments before
  // it failed.
  for (size_t i = 0; typedRefs && i < given; ++i) {
    if (!(typedRefs & (uint64_t(1) << i))) continue;
    const Expr& a = *e.args[i];
    Variant& var = *varPtr(a, f);
    bool fits = a.shape == Shape::Scalar ? var.type() == a.declType
                                         : var.type() == Type::Array && (a.declType == Type::Empty || var.array().elemType == a.declType);
    if (!fits) {
      // assignDecl reads its source while it writes the slot, so the source must be a copy and not
      // the slot itself.
      Variant held = var;
      assignDecl(var, held, a.declType, a.shape);
    }
  }
  if (!ok) {
    // obj.Prop(i) on a property without arguments: get the value, then index it
    if (err.number == kErrArgCount && kind == CallKind::PropertyGet && given == 1 && e.args[0]) {
      CallError err2;
      Variant whole;
      bool ok2;
      try {
        ok2 = obj->invoke(id, kind, std::span<Variant>(), whole, err2);
      } catch (...) {
        ok2 = false;
      }
      if (ok2 && whole.deref().type() == Type::Array) {
        const Array& arr = whole.deref().array();
        out = arr.items[indexOf(arr, args[0].deref())];
        return;
      }
    }
    // An object may fail without giving a number or a text; the raise needs both, so standard ones
    // fill in.
    int32_t number = err.number ? err.number : kErrAutomation;
    raise(number, err.description.empty() ? std::string(errorText(number)) : err.description);
  }
}

void Interp::store(const Expr& t, Frame& f, const Variant& in, bool isSet) {
  const Variant& v = in.deref();
  if (isSet && v.type() != Type::Object) raise(kErrObjectRequired);
  switch (t.kind) {
    case EK::Local:
    case EK::LocalRef:
    case EK::Global: {
      Variant& slot = *varPtr(t, f);
      // No conversion can be needed here, so the value goes straight in. Arrays are kept out
      // because assignDecl has to clone or refuse them.
      if (t.shape == Shape::Scalar && (t.declType == Type::Empty || v.type() == t.declType) && v.type() != Type::Array) {
        slot = v;
        return;
      }
      assignDecl(slot, v, t.declType, t.shape);
      return;
    }
    case EK::Index: {
      const size_t n = t.args.size();
      Variant idx[Array::kMaxDims];
      for (size_t i = 0; i < n; ++i) eval(*t.args[i], f, idx[i]);
      Variant& base = *varPtr(*t.a, f);
      if (base.type() != Type::Array) raise(kErrTypeMismatch);
      Array& arr = base.array();
      size_t k = flatIndex(arr, idx, n);
      // hold the array: the value may be the array itself
      std::shared_ptr<Array> keep = base.arrayPtr();
      if (arr.elemType == Type::Empty || v.type() == arr.elemType) {
        // An array put into an element is cloned, so a(0) = a stores a copy of a and not an array
        // that contains itself.
        if (v.type() == Type::Array) arr.items[k] = Variant(cloneArray(v.array(), v.array().elemType));
        else arr.items[k] = v;
      } else {
        if (v.type() == Type::Array) raise(kErrTypeMismatch);
        coerceInto(v, arr.elemType, arr.items[k]);
      }
      return;
    }
    case EK::Member: {
      Variant ignored;
      // Let and Set both reach the object as PropertyLet; Set has only added the demand for an
      // object value above.
      callMember(t, f, CallKind::PropertyLet, &v, ignored);
      return;
    }
    case EK::Builtin: storeText(t, f, v); return;
    default: raise(kErrTypeMismatch);
  }
}

// Mid(s, start[, length]) = text, LSet s = text, RSet s = text: the variable keeps its length.
__attribute__((noinline)) void Interp::storeText(const Expr& t, Frame& f, const Variant& v) {
  if (v.type() == Type::Array || v.type() == Type::Object) raise(kErrTypeMismatch);
  const std::string with = toText(v);
  const Expr& var = *t.args[0];
  std::string s;
  {
    Variant tmp;
    const Variant& cur = ref(var, f, tmp).deref();
    if (cur.type() == Type::Array || cur.type() == Type::Object) raise(kErrTypeMismatch);
    s = toText(cur);
  }
  if (t.bi == Bi::Mid) {
    Variant a;
    eval(*t.args[1], f, a);
    const int32_t start = lng(a);
    // Positions count from 1 and must lie within the present text, so Mid on an empty variable
    // raises an error.
    if (start < 1 || static_cast<size_t>(start) > s.size()) raise(kErrInvalidCall);
    size_t count = with.size();
    if (t.args.size() > 2 && t.args[2]) {
      eval(*t.args[2], f, a);
      const int32_t k = lng(a);
      if (k < 0) raise(kErrInvalidCall);
      count = std::min(count, static_cast<size_t>(k));
    }
    const size_t from = static_cast<size_t>(start - 1);
    // The shortest of the new text, the given length and the room left decides. With s = "abcdef",
    // Mid(s, 3, 2) = "XYZ" replaces two characters and gives "abXYef".
    count = std::min(count, s.size() - from);
    s.replace(from, count, with, 0, count);
  } else {
    // the text cut to the variable's length, padded with spaces on the right (LSet) or left
    const size_t keep = std::min(with.size(), s.size());
    // For a variable of 5 characters, LSet with "ab" gives "ab" and three spaces, RSet gives three
    // spaces and "ab", and "abcdefg" is cut to "abcde" by both.
    const std::string pad(s.size() - keep, ' ');
    s = t.bi == Bi::LSet ? with.substr(0, keep) + pad : pad + with.substr(0, keep);
  }
  // Going through store applies the declared type and lets the target be an array element or a
  // property as well as a variable.
  store(var, f, Variant(std::move(s)), false);
}

// ---------------------------------------------------------------- calls

Variant Interp::callUser(const Proc& p, const std::vector<ExprP>* args, Frame* caller, Module& mod) {
  stackCheck();
  if (--E.tickLeft <= 0) E.tick();
  // With 2 parameters and 5 slots, locals gets 7 places: 0 to 4 are slots, 5 and 6 are spares. The
  // vector must not grow afterwards, since by-reference slots and the frame point into it.
  const size_t n = p.locals.size();
  const size_t np = p.params.size();
  // slots, then one spare per parameter for arguments passed through a copy
  std::vector<Variant> locals(n + np);
  // Parameters occupy the first np slots and are filled by the next loop, so only the procedure's
  // other variables are set up here.
  for (size_t i = np; i < n; ++i) {
    const SlotDecl& d = p.locals[i];
    if (d.staticAlias) continue;
    if (d.shape == Shape::FixedArray) reserveBytes(fixedItems(d) * sizeof(Variant));
    if (d.shape != Shape::Scalar || d.type != Type::Empty) locals[i] = initialValue(d);
  }
  // Remembers a by-reference argument that had to be passed as a copy: the caller's expression and
  // the spare whose final value goes back to it.
  struct Writeback {
    const Expr* target;
    size_t spare;
  };
  std::vector<Writeback> writebacks;
  for (size_t i = 0; i < np; ++i) {
    const Param& prm = p.params[i];
    const SlotDecl& d = p.locals[prm.slot];
    // An argument counts as missing when there is no list, when the list is too short or when its
    // place is empty, as in f(1, , 3).
    const Expr* a = args && i < args->size() ? (*args)[i].get() : nullptr;
    Variant& spare = locals[n + i];
    Variant& slot = locals[prm.slot];
    if (!a) {
      if (!prm.optional) raise(kErrArgNotOptional);
      if (d.shape != Shape::Scalar) spare = initialValue(d);
      else if (prm.defaultValue.isEmpty()) spare = defaultValue(d.type);
      else assignDecl(spare, prm.defaultValue, d.type, d.shape);
    } else if (prm.byRef && (a->kind == EK::Local || a->kind == EK::LocalRef || a->kind == EK::Global) &&
               a->shape == d.shape && (a->declType == d.type || (d.shape != Shape::Scalar && d.type == Type::Empty))) {
      // Shape and type agree, so the callee works directly on the caller's variable. varPtr has
      // already followed a LocalRef, so a variable handed on through several calls is still one
      // step away.
      slot = Variant::byRef(varPtr(*a, *caller));
      continue;
    } else {
      Variant tmp;
      const Variant& v = ref(*a, *caller, tmp);
      if (d.shape != Shape::Scalar && v.deref().type() != Type::Array) raise(kErrTypeMismatch);
      // assignDecl refuses a fixed array as a target, so the spare is filled as a dynamic one.
      assignDecl(spare, v, d.type, d.shape == Shape::FixedArray ? Shape::DynArray : d.shape);
      // An Integer variable passed to a by-reference Long parameter is converted into the spare
      // and stored back after the call. A literal or a computed value has nowhere to go back to,
      // and neither does f((x)), whose parentheses thus protect x.
      if (prm.byRef && (a->kind == EK::Local || a->kind == EK::LocalRef || a->kind == EK::Global || a->kind == EK::Index))
        writebacks.push_back({a, n + i});
    }
    // A by-reference slot holds a reference in every case, to the caller's variable or to the
    // spare, so the body can follow it without a test.
    if (prm.byRef) slot = Variant::byRef(&spare);
    else slot = std::move(spare);
  }
  Frame f;
  f.locals = locals.data();
  f.mod = &mod;
  f.proc = &p;
  ++E.depth;
  // The destructor lowers the depth again when an error leaves the body as well.
  struct DepthDown {
    int& d;
    ~DepthDown() { --d; }
  } down{E.depth};
  Flow r = execBlock(p.body, f);
  (void)r;
  // Ending the procedure while its handler is active counts as having dealt with the error. An
  // error that leaves the body as an exception does not get here and keeps its Err values.
  if (f.inHandler) {
    E.errObjNumber = 0;
    E.errObjDesc.clear();
    E.errObjSource.clear();
  }
  // Copies go back only after a normal end, from left to right, so when one variable was passed
  // twice the later parameter wins.
  for (const Writeback& w : writebacks) {
    const Expr& t = *w.target;
    if (t.shape == Shape::FixedArray) {
      // a fixed array lent to an array parameter: its elements come back, its size may not change
      Array& dst = varPtr(t, *caller)->array();
      const Variant& v = locals[w.spare].deref();
      if (v.type() != Type::Array || v.array().items.size() != dst.items.size()) raise(kErrFixedArray);
      for (size_t k = 0; k < dst.items.size(); ++k) coerceInto(v.array().items[k], dst.elemType, dst.items[k]);
      continue;
    }
    store(t, *caller, locals[w.spare], false);
  }
  if (p.isFunction) return std::move(locals[p.resultSlot]);
  return Variant();
}

// ---------------------------------------------------------------- statements

Flow Interp::execBlock(const Block& b, Frame& f, size_t start) {
  stackCheck();
  const size_t n = b.stmts.size();
  size_t i = start;
  while (i < n) {
    const Stmt& s = *b.stmts[i];
    Flow r;
    bool handle = false;
    try {
      r = exec(s, f);
    } catch (RtError& e) {
      // The innermost block sees the error first and notes the failing statement; the blocks and
      // callers it passes through later must not overwrite that position.
      if (!e.positioned) {
        e.positioned = true;
        e.line = s.pos.line;
        e.column = s.pos.col;
      }
      // An error inside a running handler is not handled by the same frame. It leaves the
      // procedure, and the caller's own On Error setting decides next.
      if (e.fatal || f.onError == OnErrKind::Off || f.inHandler) throw;
      E.errObjNumber = e.number;
      E.errObjDesc = e.description;
      E.errObjSource = e.source.empty() ? f.mod->name : e.source;
      // Execution goes on after the failed statement in this very block. An error in a statement
      // of an If body thus continues within the body, while one in the condition skips the whole
      // If.
      if (f.onError == OnErrKind::ResumeNext) {
        ++i;
        continue;
      }
      handle = true;
    }
    if (handle) {
      // the handler runs from its label, here, so that Resume can come back to this very
      // statement however deep it sits
      f.inHandler = true;
      int32_t at = -1;
      for (auto& [label, index] : f.proc->body.labels)
        if (label == f.handlerLabel) at = index;
      // Resume and Resume Next come back from this call as flow codes, with inHandler already
      // cleared by exec. A Resume to a label of the procedure body is followed inside the nested
      // call itself.
      Flow h = execBlock(f.proc->body, f, static_cast<size_t>(at));
      if (h == Flow::ResumeNext) {
        ++i;
        continue;
      }
      if (h == Flow::ResumeHere) {
        // A Resume that repeats a failing statement can go on forever, so it counts as a step and
        // stays open to a stop.
        if (--E.tickLeft <= 0) E.tick();
        continue;
      }
      // The nested call has already run the rest of the procedure, so the blocks around this
      // statement must not go on with theirs.
      if (h == Flow::Normal) return Flow::ExitProc;  // the handler ran to the end of the procedure
      r = h;
    }
    if (r == Flow::Normal) {
      ++i;
      continue;
    }
    if (r != Flow::Jump) return r;
    int32_t target = -1;
    for (auto& [label, index] : b.labels)
      if (label == f.gotoLabel) target = index;
    // A label that is not in this block is left to the enclosing ones, so a jump can leave nested
    // blocks but cannot enter one.
    if (target < 0) return r;
    f.gotoLabel = -1;
    i = static_cast<size_t>(target);
    if (--E.tickLeft <= 0) E.tick();
  }
  return Flow::Normal;
}

Flow Interp::exec(const Stmt& s, Frame& f) {
  switch (s.kind) {
    case SK::Assign: {
      // the common case: a plain variable takes a value of its own type
      const Expr& t = *s.target;
      if (t.kind == EK::Local && t.shape == Shape::Scalar && !s.isSet) {
        Variant& slot = f.locals[t.slot];
        Variant tmp;
        const Variant& v = ref(*s.value, f, tmp);
        // A result computed into tmp belongs to this statement alone and can be moved; the value
        // of another variable has to be copied.
        if (v.type() == t.declType && &v == &tmp) {
          slot = std::move(tmp);
          return Flow::Normal;
        }
        if (v.type() != Type::Array && v.type() != Type::ByRef) {
          if (t.declType == Type::Empty || v.type() == t.declType) slot = v;
          else coerceInto(v, t.declType, slot);
          return Flow::Normal;
        }
        store(t, f, v, false);
        return Flow::Normal;
      }
      Variant tmp;
      const Variant& v = ref(*s.value, f, tmp);
      if (&v != &tmp) tmp = v;  // the store may change what v refers to
      store(t, f, tmp, s.isSet);
      return Flow::Normal;
    }
    case SK::Call: {
      const Expr& c = *s.target;
      Variant ignored;
      if (c.kind == EK::Member) callMember(c, f, CallKind::Method, nullptr, ignored);
      else if (c.kind == EK::CallUser) callUser(*c.proc, &c.args, &f, *f.mod);
      else builtin(c, f, ignored);
      return Flow::Normal;
    }
    case SK::If: {
      const size_t nc = s.exprs.size();
      for (size_t k = 0; k < nc; ++k) {
        Variant tmp;
        if (truth(ref(*s.exprs[k], f, tmp))) return execBlock(s.blocks[k], f);
      }
      // One block more than there are conditions means that the last one is the Else branch.
      if (s.blocks.size() > nc) return execBlock(s.blocks[nc], f);
      return Flow::Normal;
    }
    case SK::For: return execFor(s, f);
    case SK::ForEach: return execForEach(s, f);
    case SK::Do: return execDo(s, f);
    case SK::Select: return execSelect(s, f);
    case SK::Exit:
      switch (static_cast<ExitKind>(s.sub)) {
        case ExitKind::Proc: return Flow::ExitProc;
        case ExitKind::For: return Flow::ExitFor;
        default: return Flow::ExitDo;
      }
    // Each On Error statement also clears Err. It does not end an active handler: that takes a
    // Resume or the end of the procedure.
    case SK::OnError:
      f.onError = static_cast<OnErrKind>(s.sub);
      f.handlerLabel = s.label;
      E.errObjNumber = 0;
      E.errObjDesc.clear();
      E.errObjSource.clear();
      return Flow::Normal;
    case SK::Resume: {
      if (!f.inHandler) raise(kErrResumeWithoutError);
      // Cleared before control returns, so that an error in the resumed code can reach the handler
      // again.
      f.inHandler = false;
      E.errObjNumber = 0;
      E.errObjDesc.clear();
      E.errObjSource.clear();
      auto kind = static_cast<ResumeKind>(s.sub);
      if (kind == ResumeKind::Next) return Flow::ResumeNext;
      if (kind == ResumeKind::Here) return Flow::ResumeHere;
      f.gotoLabel = s.label;
      return Flow::Jump;
    }
    case SK::Goto:
      f.gotoLabel = s.label;
      return Flow::Jump;
    case SK::ReDim: execReDim(s, f); return Flow::Normal;
    case SK::Erase:
      for (const auto& e : s.exprs) {
        Variant& v = *varPtr(*e, f);
        // A fixed array keeps its size and gets default items, a dynamic one goes back to having
        // no dimensions, and an untyped variable that holds an array becomes Empty.
        if (e->shape == Shape::FixedArray) {
          for (Variant& item : v.array().items) item = defaultValue(v.array().elemType);
        } else if (e->shape == Shape::DynArray) {
          auto a = Array::make(e->declType, 0);
          a->dims = 0;  // as before its first ReDim
          v = Variant(std::move(a));
        } else if (v.type() == Type::Array) {
          v = Variant();
        } else {
          raise(kErrTypeMismatch);
        }
      }
      return Flow::Normal;
    case SK::Print: execPrint(s, f); return Flow::Normal;
    case SK::End: throw EndSignal{};
    case SK::Nop: return Flow::Normal;
    case SK::With: {
      Variant obj;
      eval(*s.value, f, obj);
      const Variant& o = obj.deref();
      if (o.type() != Type::Object) raise(kErrObjectRequired);
      if (!o.object()) raise(kErrObjectNotSet);
      // Here label is a slot number and not a jump target. The slot keeps the object while the
      // body runs and lets go of it whichever flow code ends the body.
      f.locals[s.label] = o;
      Flow r = execBlock(s.blocks[0], f);
      f.locals[s.label] = Variant();
      return r;
    }
  }
  return Flow::Normal;
}

static bool isIntType(Type t) { return t == Type::Integer || t == Type::Long || t == Type::LongLong; }

// Types other than Integer and Long are read as LongLong, so ask isIntType first.
static int64_t intOf(const Variant& v) {
  switch (v.type()) {
    case Type::Integer: return v.integer();
    case Type::Long: return v.long32();
    default: return v.longLong();
  }
}

Flow Interp::execFor(const Stmt& s, Frame& f) {
  const Expr& t = *s.target;
  Variant* ctr = varPtr(t, f);
  Variant from, limit, step;
  // Start, limit and step are computed once, before the counter is set: with i at 5, For i = 1 To
  // i runs five times.
  eval(*s.value, f, from);
  eval(*s.limit, f, limit);
  if (s.step) eval(*s.step, f, step);
  else step = Variant(int16_t(1));
  limit = Variant(limit.deref());
  step = Variant(step.deref());
  assignDecl(*ctr, from, t.declType, Shape::Scalar);
  double dstep = 0;
  check(toDouble(step, dstep));
  const bool intLoop = isIntType(limit.type()) && isIntType(step.type());
  const int64_t ilimit = intLoop ? intOf(limit) : 0;
  const int64_t istep = intLoop ? intOf(step) : 0;
  double dlimit = 0;
  check(toDouble(limit, dlimit));
  const Block& body = s.blocks[0];
  while (true) {
    const Variant& c = *ctr;
    bool done;
    // The type is tested on each pass because the body can put another kind of value into an
    // untyped counter.
    if (intLoop && isIntType(c.type())) {
      int64_t v = intOf(c);
      // A step of zero counts as upwards, so such a loop goes on while the counter is within the
      // limit and ends through Exit For, a jump or a stop.
      done = istep >= 0 ? v > ilimit : v < ilimit;
    } else {
      double v;
      check(toDouble(c, v));
      done = dstep >= 0 ? v > dlimit : v < dlimit;
    }
    if (done) break;
    Flow r = execBlock(body, f);
    if (r == Flow::ExitFor) break;
    if (r != Flow::Normal) return r;
    if (--E.tickLeft <= 0) E.tick();
    Variant& cv = *ctr;
    if (intLoop && cv.type() == Type::Long) {
      int64_t next = int64_t(cv.long32()) + istep;
      // An Integer counter at 32767 with step 1 would need 32768, so it leaves this shortcut, and
      // binary and assignDecl settle the outcome under the declared type. After For i = 1 To 3 the
      // counter is left at 4.
      if (next >= INT32_MIN && next <= INT32_MAX) {
        cv.set(static_cast<int32_t>(next));
        continue;
      }
    } else if (intLoop && cv.type() == Type::Integer) {
      int64_t next = int64_t(cv.integer()) + istep;
      if (next >= INT16_MIN && next <= INT16_MAX) {
        cv.set(static_cast<int16_t>(next));
        continue;
      }
    }
    Variant sum;
    binary(BinOp::Add, cv, step, sum);
    assignDecl(cv, sum, t.declType, Shape::Scalar);
  }
  return Flow::Normal;
}

Flow Interp::execDo(const Stmt& s, Frame& f) {
  // A While...Wend loop tests like Do While, but it does not consume Exit Do, which passes out to
  // an enclosing Do loop.
  const bool wend = static_cast<DoKind>(s.sub) == DoKind::Wend;
  const auto kind = wend ? DoKind::PreWhile : static_cast<DoKind>(s.sub);
  const Block& body = s.blocks[0];
  while (true) {
    if (kind == DoKind::PreWhile || kind == DoKind::PreUntil) {
      Variant tmp;
      bool c = truth(ref(*s.value, f, tmp));
      if (c != (kind == DoKind::PreWhile)) break;
    }
    Flow r = execBlock(body, f);
    if (r == Flow::ExitDo && !wend) break;
    if (r != Flow::Normal) return r;
    if (kind == DoKind::PostWhile || kind == DoKind::PostUntil) {
      Variant tmp;
      bool c = truth(ref(*s.value, f, tmp));
      if (c != (kind == DoKind::PostWhile)) break;
    }
    if (--E.tickLeft <= 0) E.tick();
  }
  return Flow::Normal;
}

Flow Interp::execSelect(const Stmt& s, Frame& f) {
  Variant sel;
  eval(*s.value, f, sel);
  // The selector is computed once and kept as a copy, so code run by the case expressions cannot
  // change it between tests.
  sel = Variant(sel.deref());
  for (const CaseClause& c : s.cases) {
    // A clause without items is Case Else. The first clause that matches ends the search, and
    // later case expressions are not computed.
    bool hit = c.items.empty();
    for (const CaseItem& it : c.items) {
      Variant ta, tb, r;
      const Variant& a = ref(*it.a, f, ta);
      const Type st = s.value->stype;
      const bool text = f.mod->compareText;
      if (it.kind == CaseItem::Eq) {
        compare(BinOp::Eq, sel, a, st, it.a->stype, text, r);
      } else if (it.kind == CaseItem::Is) {
        compare(it.op, sel, a, st, it.a->stype, text, r);
      } else {
        compare(BinOp::Ge, sel, a, st, it.a->stype, text, r);
        // For Case 3 To 7 the value 5 passes both tests, while 2 fails the first and the upper
        // bound is not computed at all.
        if (r.boolean()) compare(BinOp::Le, sel, ref(*it.b, f, tb), st, it.b->stype, text, r);
      }
      if (r.boolean()) {
        hit = true;
        break;
      }
    }
    if (hit) return execBlock(c.body, f);
  }
  return Flow::Normal;
}

void Interp::execReDim(const Stmt& s, Frame& f) {
  for (const ReDimItem& it : s.redims) {
    const size_t dims = it.uppers.size();
    int32_t lower[Array::kMaxDims] = {}, upper[Array::kMaxDims] = {};
    uint64_t count = 1;
    for (size_t d = 0; d < dims; ++d) {
      Variant t;
      // A dimension without a lower bound starts at 0.
      if (it.lowers[d]) check(toLong(ref(*it.lowers[d], f, t), lower[d]));
      check(toLong(ref(*it.uppers[d], f, t), upper[d]));
      // an empty first dimension is allowed alone (0 To -1); the others need an element
      if (int64_t(upper[d]) < int64_t(lower[d]) - (dims == 1 ? 1 : 0)) raise(kErrSubscript);
      count *= static_cast<uint64_t>(int64_t(upper[d]) - lower[d] + 1);
      // Tested after every dimension, so a product already past the limit is not multiplied
      // further. Bounds 0 To 2 and 1 To 4 give 3 * 4 = 12.
      if (count > kMaxArrayItems) raise(kErrOutOfMemory);
    }
    Variant& var = *varPtr(*it.target, f);
    const bool keep = s.preserve && var.type() == Type::Array && var.array().dims > 0;
    size_t held = keep ? var.array().items.size() : 0;
    if (count > held) reserveBytes(static_cast<size_t>(count - held) * sizeof(Variant));
    Type elem = it.typed || it.target->shape == Shape::DynArray ? it.elemType : Type::Empty;
    // an array parameter may stand for a caller's typed array: it keeps its element type
    if (it.target->shape == Shape::DynArray && var.type() == Type::Array) elem = var.array().elemType;
    if (keep) {
      // Preserve: only the last dimension may change, and not its lower bound
      Array& a = var.array();
      if (it.typed && a.elemType != elem) raise(kErrTypeMismatch);
      if (a.dims != dims) raise(kErrSubscript);
      for (size_t d = 0; d + 1 < dims; ++d)
        if (a.lowerOf(int(d) + 1) != lower[d] || a.upperOf(int(d) + 1) != upper[d]) raise(kErrSubscript);
      // The lower bound of the last dimension may move only while there are no items whose
      // subscripts would shift.
      if (a.lowerOf(int(dims)) != lower[dims - 1] && !a.items.empty()) raise(kErrSubscript);
      if (dims == 1) a.lbound = lower[0];
      else a.extent[dims - 2] = upper[dims - 1] - lower[dims - 1] + 1;
      // The first subscript runs fastest, so a longer last dimension only adds items at the end:
      // going from (0 To 2, 0 To 3) to (0 To 2, 0 To 4) takes 12 items to 15, and the old ones
      // keep their places.
      a.items.resize(static_cast<size_t>(count), defaultValue(a.elemType));
    } else {
      auto a = Array::make(elem, static_cast<size_t>(count), lower[0]);
      a->dims = static_cast<uint8_t>(dims);
      // Starts at 1 because the first dimension has its bound in lbound and its size follows from
      // the item count.
      for (size_t d = 1; d < dims; ++d) {
        a->lower[d - 1] = lower[d];
        a->extent[d - 1] = upper[d] - lower[d] + 1;
      }
      var = Variant(std::move(a));
    }
  }
}

Flow Interp::execForEach(const Stmt& s, Frame& f) {
  Variant held;
  eval(*s.value, f, held);
  held = Variant(held.deref());
  if (held.type() == Type::Object) raise(kErrNoMember);
  if (held.type() != Type::Array) raise(kErrTypeMismatch);
  // the loop walks the array it started with, whatever the body does to the variable
  std::shared_ptr<Array> arr = held.arrayPtr();
  if (arr->dims == 0) raise(kErrForNotInitialized);
  const Block& body = s.blocks[0];
  // The size is read anew on each pass in case the array changes length meanwhile. With several
  // dimensions the items come in storage order, the first subscript running fastest.
  for (size_t k = 0; k < arr->items.size(); ++k) {
    // Copied first, since storing it in the loop variable could change the array it comes from.
    Variant item = arr->items[k];
    store(*s.target, f, item, false);
    Flow r = execBlock(body, f);
    if (r == Flow::ExitFor) break;
    if (r != Flow::Normal) return r;
    if (--E.tickLeft <= 0) E.tick();
  }
  return Flow::Normal;
}

void Interp::execPrint(const Stmt& s, Frame& f) {
  std::string line;
  for (size_t i = 0; i < s.exprs.size(); ++i) {
    if (s.exprs[i]) {
      Variant t;
      const Variant& v = ref(*s.exprs[i], f, t).deref();
      if (v.type() == Type::Array || v.type() == Type::Object) raise(kErrTypeMismatch);
      std::string text = toText(v);
      // numbers print with a leading space for the sign and a trailing space
      if (typeRank(v.type()) && v.type() != Type::Boolean && v.type() != Type::Empty) {
        if (text.empty() || text[0] != '-') text.insert(text.begin(), ' ');
        text.push_back(' ');
      }
      if (line.size() + text.size() > kMaxTextBytes) raise(kErrOutOfMemory);
      line += text;
    }
    // Zones are 14 characters wide: a line of 5 gets 9 spaces, and a line of exactly 14 gets a
    // whole empty zone.
    if (s.seps[i] == ',') line.append(14 - line.size() % 14, ' ');  // the next print zone
  }
  // The line goes out in one piece, so an error in a later expression means that nothing of it is
  // printed.
  E.print(line);
}

}  // namespace vld::script
