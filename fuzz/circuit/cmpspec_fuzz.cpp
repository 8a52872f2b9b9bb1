// Component specification files and parameter formulas from untrusted text. Every record is
// read from the text as the table would read it; what reads completely must hold terminated
// fields and only ports it can find again. The text, and each of its lines, is then evaluated
// as a formula.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/formula.h"

namespace {

struct Sink : CmpSpecMessages {
    void Message(const CString& text) override {
        if (text.IsEmpty())
            std::abort();
    }
};

template <std::size_t N>
void CheckField(const char (&field)[N]) {
    if (strnlen(field, N) == N)
        std::abort();
}

void CheckRecord(const CmpSpec& s) {
    CheckField(s.m_name);
    CheckField(s.m_token);
    CheckField(s.m_description);
    CheckField(s.m_helpPage);
    CheckField(s.m_note);
    if (s.m_class > 15)
        std::abort();
    for (const PortSpec& p : s.m_ports) {
        CheckField(p.m_name);
        CheckField(p.m_qualifier);
        CheckField(p.m_description);
        for (const auto& t : p.m_itemTexts)
            CheckField(t);
        if (std::strlen(p.m_name) >= 4) {
            char prefix[4] = {p.m_name[0], p.m_name[1], p.m_name[2], 0};
            const PortSpec* found = s.FindPort(prefix, p.m_name[3] - '0');
            if (!found || std::strncmp(found->m_name, p.m_name, 4) != 0)
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    CmpSpecTextSource source(text);
    Sink sink;
    CmpSpec spec;
    while (!source.AtEnd()) {
        const int code = spec.ReadRecord(source, &sink);
        if (code < 0 || code > 0xFFF)
            std::abort();
        if (code != 0)
            CheckRecord(CmpSpec(spec));
    }

    CFormulaEvaluator eval;
    eval.SetVariable("a", 3);
    eval.SetVariable("Gain", 2);
    eval.SetVariable("x1", -1);
    int position = 0;
    CString error;
    auto check = [&](const std::string& formula) {
        const double v = eval.Evaluate(formula.c_str(), position, error);
        if (error.IsEmpty() != (position == -1))
            std::abort();
        if (!error.IsEmpty() && v != -1)
            std::abort();
    };
    check(text);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        check(text.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
