// The macro script host in process: random script bytes and lengths, offsets, counts, reads
// and writes, and macro-variable text, with a tick budget so that loops end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KTco.h"
#include "helper.h"
#include "vld/macros/saxnouiwrap.h"

namespace {

int g_ticks = 0;

std::unique_ptr<CSaxNoUiWrap> BudgetedHost() {
    auto host = std::make_unique<CSaxNoUiWrap>();
    host->CreateEngine();
    vld::script::Engine* engine = host->GetEngine();
    engine->setTickInterval(64);
    engine->setEventHandler([engine](vld::script::Event e) {
        if (e == vld::script::Event::Start) g_ticks = 0;
        else if (e == vld::script::Event::Tick && ++g_ticks > 200) engine->stop();
    });
    return host;
}

KTmactag& Tag() {
    static KTmactag* tag = [] {
        ktcohelper::SetHostFactory(BudgetedHost);
        auto* t = new KTmactag(nullptr);  // no host of its own: the one linked in runs
        t->SetIDs("Fuzz", 1, KT_TAG);
        t->SetDecoScheme("_F");
        return t;
    }();
    return *tag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    KTmactag& tag = Tag();
    if (InitControl() != 1) return 0;
    const bool read = data[0] & 1;
    const bool reset = data[0] & 2;
    const int offset = data[1] % 12;
    const int count = 1 + data[2] % 12;
    const std::size_t varsLength = std::min<std::size_t>(data[3], size - 5);
    const int slack = data[4] % 8;  // a length shorter than the bytes given, or equal
    data += 5;
    size -= 5;
    if (varsLength) SetupMacVars(std::string(reinterpret_cast<const char*>(data), varsLength).c_str());
    data += varsLength;
    size -= varsLength;
    // The script's bytes in a buffer of their own size, so that reading past the length shows.
    std::vector<char> script(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    const int length = int(size) > slack ? int(size) - slack : int(size);
    std::vector<float> buffer(std::size_t(count), 1.0f);
    const char* text = script.empty() ? nullptr : script.data();
    if (read) Read(&tag, text, length, 0, buffer.data(), offset, count);
    else Write(&tag, text, length, 0, buffer.data(), offset, count);
    const char* error = nullptr;
    GetLastHelperError(&error);
    if (reset) Reset("Fuzz");
    return 0;
}
