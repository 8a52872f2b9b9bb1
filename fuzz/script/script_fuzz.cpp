// Random module text through the parser and, when it parses, its Main through the
// interpreter, with a tick budget so that loops end.
#include <vld/script.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace vld::script;

// An extension object that answers every member: it echoes, refuses or hands back an array.
class Anything : public Object {
public:
  int32_t findMember(std::string_view name) override { return name.empty() ? -1 : int32_t(name.size() % 4); }
  bool invoke(int32_t member, CallKind, std::span<Variant> args, Variant& result, CallError& error) override {
    switch (member) {
      case 0:
        if (!args.empty()) result = args[0].deref();
        return true;
      case 1: error.description = "refused"; return false;
      case 2: {
        auto a = Array::make(Type::Single, args.size());
        result = Variant(a);
        if (!args.empty() && args.back().type() == Type::ByRef) *args.back().ref() = Variant(Array::make(Type::Long, 3));
        return true;
      }
      default: return true;
    }
  }
};

// Someone at the window who answers No and types a word.
class Answers : public Dialogs {
public:
  int32_t messageBox(std::string_view, int32_t, std::string_view) override { return 7; }
  bool inputBox(std::string_view, std::string_view, std::string_view, std::string& text) override {
    text = "typed";
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine engine;
  Anything ext;
  engine.addExtension("VLD.", &ext);
  engine.addExtension("NUV.", &ext);
  engine.setPrintHandler([](std::string_view) {});
  // every other input runs where nobody can answer
  Answers answers;
  if (size % 2) engine.setDialogs(&answers);
  int ticks = 0;
  engine.setTickInterval(64);
  engine.setEventHandler([&](Event ev) {
    if (ev == Event::Tick && ++ticks > 200) engine.stop();
  });
  Module* m = engine.addModule("*fuzz", std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  int32_t main = engine.findProcedure(m, "Main");
  if (main >= 0) {
    engine.invoke(m, main);
    ticks = 0;
    engine.invoke(m, main);  // module state carried into a second run
  }
  return 0;
}
