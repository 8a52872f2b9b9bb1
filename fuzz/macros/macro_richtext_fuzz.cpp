// Formatted help texts: any bytes read as RTF. What the reader gives, written and read again,
// must give the same text in the same formats (the writer leaves out control characters other
// than tab and line end, which have no place in a help text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "vld/macros/qt/rtf.h"

namespace rtf = vld::macros::rtf;

namespace {

std::vector<rtf::Run> Normalised(const std::vector<rtf::Run>& runs) {
    std::vector<rtf::Run> out;
    for (const rtf::Run& run : runs) {
        std::string text;
        for (const char c : run.text)
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') text += c;
        if (text.empty()) continue;
        if (!out.empty() && out.back().format == run.format) {
            out.back().text += text;
        } else {
            out.push_back({text, run.format});
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<rtf::Run> runs = Normalised(rtf::Read(input));
    const std::vector<rtf::Run> back = rtf::Read(rtf::Write(runs));
    if (back.size() != runs.size()) std::abort();
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (back[i].text != runs[i].text || !(back[i].format == runs[i].format)) std::abort();
    return 0;
}
