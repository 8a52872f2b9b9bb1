// Component dependency files from untrusted text. A file that reads has only sections with
// requirements of counts from 1 up, and reads back the same from the text written from it; a
// file that does not read leaves nothing behind. The sections then drive the layout report
// over components named after them, with and without a dependency file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/layoutreport.h"
#include "vld/refcount.h"

namespace {

constexpr const char* kOpen = "\r\n/******************** System Layout Component List ************************\r\n\r\n";
constexpr const char* kClose = "**************************************************************************/ \r\n\r\n\r\n\r\n\r\n";
constexpr std::size_t kSymbols = 6;

void SetField(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A layout component's specification: a serial number, a model among four and a number.
void MakeSpec(CmpSpec& spec, const std::string& name) {
    spec = CmpSpec();
    SetField(spec.m_name, sizeof spec.m_name, name);
    const char* qualifiers[] = {"[<SN>]", "[M]", "Mode", "Gain"};
    const char types[] = {'T', 'K', 'K', 'A'};
    for (int i = 0; i < 4; ++i) {
        PortSpec& p = spec.m_ports[i];
        p.m_type = types[i];
        SetField(p.m_qualifier, sizeof p.m_qualifier, qualifiers[i]);
        SetField(p.m_name, sizeof p.m_name, "PAR" + std::to_string(i + 1));
        if (p.m_type == 'K')
            for (int k = 0; k < 4; ++k) SetField(p.m_itemTexts[k], sizeof p.m_itemTexts[k], name + "#" + std::to_string(k));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KTDependencies sections;
    const bool valid = KTReadDependencies(text, sections);
    if (!valid && !sections.empty()) std::abort();

    std::vector<std::string> names;
    if (valid) {
        bool rewritable = true;
        std::string again;
        for (const auto& [name, requirements] : sections) {
            if (requirements.empty()) std::abort();
            rewritable = rewritable && name.size() < 400;
            again += ">" + name + "\r\n";
            for (const KTRequirement& r : requirements) {
                if (r.count < 1 || r.name.empty()) std::abort();
                rewritable = rewritable && r.name.size() < 400;
                // A blank first: a name may begin with '>'.
                again += " " + r.name + "," + std::to_string(r.count) + "\r\n";
                if (names.size() < kSymbols) names.push_back(r.name);
            }
            if (names.size() < kSymbols) names.push_back(name);
        }
        KTDependencies reread;
        if (rewritable && (!KTReadDependencies(again, reread) || reread != sections)) std::abort();
    }
    if (names.empty()) names.push_back("Device");

    // The layout: each name once as a system component and as a device, parameters from the
    // input's first bytes.
    static CmpSpec specs[kSymbols];
    std::vector<KTSymbol*> layout;
    std::vector<SmartPtr<KTSymbol>> owned;
    for (std::size_t i = 0; i < names.size(); ++i) {
        MakeSpec(specs[i], names[i]);
        owned.emplace_back(new KTSymbol);
        KTSymbol* s = owned.back();
        const std::uint8_t b = i < size ? data[i] : 0;
        s->SetCode(i % 2 ? 520 + static_cast<int>(i) : 512 + static_cast<int>(i));
        s->SetParCount(b % 6);
        s->SetStringParameter(1, b & 1 ? "" : names[i].c_str());
        s->SetParameter(2, static_cast<float>(static_cast<int>(b) - 100));
        s->SetParameter(3, static_cast<float>(b % 5));
        s->SetParameter(4, static_cast<float>(b) / 3.0f);
        layout.push_back(s);
    }
    auto specOf = [&](const KTSymbol* s) -> const CmpSpec* {
        for (std::size_t i = 0; i < layout.size(); ++i)
            if (layout[i] == s) return &specs[i];
        return nullptr;
    };
    int messages = 0;
    KTLayoutReport report(specOf, [&](const std::string&) { ++messages; });
    const std::string out = report.Write(layout, valid ? &sections : nullptr);
    if (out.rfind(kOpen, 0) != 0 || out.size() < std::strlen(kClose) ||
        out.compare(out.size() - std::strlen(kClose), std::string::npos, kClose) != 0)
        std::abort();
    if (messages != (valid ? 0 : 1)) std::abort();
    return 0;
}
