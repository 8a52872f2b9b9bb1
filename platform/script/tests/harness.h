/*
 * Runs script text through an Engine and gathers what a test can check into one Outcome. Host
 * registers its Probe under the prefix VLD. and collects printed lines in out; main wraps a body
 * in Sub Main and hands it to run, which clears out, adds the module, invokes Main and copies the
 * output and the engine's error state. For a member the script names, findMember gives a number
 * and invoke acts on it, answering through result or error. The probe's value, total and log
 * outlive a run, so a second script on the same Host sees what the first one left.
 */
#pragma once
// Running scripts in tests: an engine that collects Debug.Print output, and an extension
// object that reports what it receives.
#include <vld/script.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vld::script::test {

inline const char* typeName(Type t) {
  switch (t) {
    case Type::Empty: return "Empty";
    case Type::Boolean: return "Boolean";
    case Type::Byte: return "Byte";
    case Type::Integer: return "Integer";
    case Type::Long: return "Long";
    case Type::LongLong: return "LongLong";
    case Type::Single: return "Single";
    case Type::Double: return "Double";
    case Type::String: return "String";
    case Type::Array: return "Array";
    case Type::Object: return "Object";
    case Type::ByRef: return "ByRef";
  }
  return "?";
}

// "Long", "ByRef Single", "Single()", "ByRef Long()"
inline std::string describe(const Variant& v) {
  std::string s;
  if (v.type() == Type::ByRef) s = "ByRef ";
  const Variant& d = v.deref();
  if (d.isArray()) return s + (d.array().elemType == Type::Empty ? "Variant" : typeName(d.array().elemType)) + "()";
  return s + typeName(d.type());
}

// The test object under a prefix: members by name, any case.
class Probe : public Object {
public:
  // The values are the indexes into findMember's names, so both lists need the same order. Count
  // has no name and ends the search.
  enum Id { Kind, Echo, Value, Name, MakeArray, Fill, Refuse, Throw, Sum, SetTo, Add, Total, Items, Count };
  double value = 0;
  double total = 0;
  std::vector<std::string> log;

  int32_t findMember(std::string_view name) override {
    static const char* const names[] = {"Kind", "Echo", "Value", "Name", "MakeArray", "Fill", "Refuse",
                                        "Throw", "Sum", "SetTo", "Add", "Total", "Items"};
    for (int i = 0; i < Count; ++i)
      if (equalsNoCase(name, names[i])) return i;
    return -1;
  }

  // True means the call was handled, with result set where the member gives a value; false means
  // error says why, and the engine turns that into a run-time error the script can trap.
  bool invoke(int32_t member, CallKind kind, std::span<Variant> args, Variant& result, CallError& error) override {
    switch (member) {
      case Kind: {
        std::string s;
        for (auto& a : args) s += (s.empty() ? "" : ",") + describe(a);
        result = Variant(s);
        return true;
      }
      case Echo:
        if (args.size() != 1) return badCount(error);
        result = args[0].deref();
        return true;
      case Value:
        if (kind == CallKind::PropertyLet) {
          double d;
          if (toDouble(args.back(), d) != 0) {
            error.number = 13;
            error.description = "Value wants a number";
            return false;
          }
          value = d;
          return true;
        }
        result = Variant(value);
        return true;
      case Name:
        if (kind == CallKind::PropertyLet) {
          // Reports success, so the script goes on; the refused write can be seen in log alone.
          log.push_back("Setting readonly property: (Name)");
          return true;
        }
        result = Variant("probe");
        return true;
      case MakeArray: {
        int32_t n = 0;
        if (args.size() != 1 || toLong(args[0], n) != 0 || n < 0) return badCount(error);
        auto a = Array::make(Type::Single, static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) a->items[i] = Variant(static_cast<float>(i) * 0.5f);
        result = Variant(a);
        return true;
      }
      case Fill: {
        // Fill(n, out): out receives a new Single array
        int32_t n = 0;
        // The second argument must be a variable to write to: a parenthesised or computed one
        // arrives by value and is refused like a wrong count.
        if (args.size() != 2 || args[1].type() != Type::ByRef || toLong(args[0], n) != 0 || n < 0)
          return badCount(error);
        auto a = Array::make(Type::Single, static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) a->items[i] = Variant(static_cast<float>(i + 1));
        *args[1].ref() = Variant(a);
        result = Variant(n);
        return true;
      }
      case Refuse:
        // 0 leaves the number to the engine, which shows the script 440.
        error.number = 0;
        error.description = "The call was refused";
        return false;
      case Throw: throw std::runtime_error("thrown by the object");
      case Sum: {
        if (args.size() != 1 || !args[0].deref().isArray()) {
          error.number = 13;
          error.description = "Sum wants an array";
          return false;
        }
        const Array& arr = args[0].deref().array();
        if (arr.elemType != Type::Single && arr.elemType != Type::Long) {
          error.number = 13;
          error.description = "Sum wants a Single or Long array";
          return false;
        }
        double s = 0;
        for (auto& item : arr.items) {
          double d = 0;
          toDouble(item, d);
          s += d;
        }
        result = Variant(s);
        return true;
      }
      case SetTo:
        if (args.size() != 2 || args[0].type() != Type::ByRef) return badCount(error);
        *args[0].ref() = args[1].deref();
        return true;
      case Add: {
        double d = 0;
        if (args.size() != 1 || toDouble(args[0], d) != 0) return badCount(error);
        total += d;
        return true;
      }
      case Total: result = Variant(total); return true;
      case Items: {
        // a property without arguments that holds an array
        if (!args.empty()) return badCount(error);
        auto a = Array::make(Type::Single, 3);
        for (int i = 0; i < 3; ++i) a->items[i] = Variant(float(i + 1));
        result = Variant(a);
        return true;
      }
    }
    return false;
  }

private:
  static bool badCount(CallError& error) {
    error.number = 450;
    error.description = "Wrong number of arguments or invalid property assignment";
    return false;
  }
};

// parsed false means the module was refused; parsed true with ok false means it did not run to its
// end. The error fields are copied from the engine in either case.
struct Outcome {
  bool parsed = false;
  bool ok = false;
  std::string out;
  int32_t line = 0;
  int32_t column = 0;
  int32_t number = 0;
  std::string description;
};

class Host {
public:
  Engine engine;
  Probe probe;
  std::string out;

  Host() {
    // The engine is given a pointer to probe and the print handler holds one to this Host, so a
    // Host must stay where it was built.
    engine.addExtension("VLD.", &probe);
    engine.setPrintHandler([this](std::string_view s) {
      out.append(s);
      out.push_back('\n');
    });
  }

  Outcome run(const std::string& code, const std::string& name = "*test") {
    Outcome o;
    out.clear();
    Module* m = engine.addModule(name, code);
    o.parsed = m != nullptr;
    if (m) {
      // Without a Main the index is negative, nothing is invoked and ok stays false.
      int32_t main = engine.findProcedure(m, "Main");
      o.ok = main >= 0 && engine.invoke(m, main);
    }
    o.out = out;
    o.line = engine.errorLine();
    o.column = engine.errorPosition();
    o.number = engine.errorNumber();
    o.description = engine.errorDescription();
    // Frees the default name for the next run on the same Host. A module added under another name
    // stays loaded.
    if (name == "*test") engine.removeModule(name);
    return o;
  }

  // Runs the body as Sub Main and gives what it printed.
  Outcome main(const std::string& body) { return run("Sub Main()\n" + body + "\nEnd Sub\n"); }
};

}  // namespace vld::script::test
