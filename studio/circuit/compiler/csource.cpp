// C source of a compiled circuit (Generate mode 0): one function BuildMyChain that builds the
// same chain on a device through the bus device client, headed by the system layout report.
// The text is meant to be compiled by users, so every line written here is valid C: addresses
// as DSP_n+i, packed words as hexadecimal constants, labels made safe inside comments.
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "internal.h"
#include "ktco/loadrules.h"
#include "vld/circuit/csource.h"
#include "vld/circuit/layoutreport.h"
#include "vld/numtext.h"

using namespace vld::compiler;
using vld::csource::kRateNames;
using vld::csource::CommentSafe;
using vld::csource::kSlotNames;

std::string vld::csource::ComponentConstant(const CmpSpec* spec) {
    std::string name = "KTX_";
    for (char c : TypeName(spec)) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

namespace {

template <class... A>
std::string Format(const char* format, A... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

// A component address word as C: "DSP_<processor + 1>+<index>"; 0 stays "0".
std::string Address(int word) {
    if (word == 0) return "0";
    const auto a = static_cast<unsigned>(word);
    return Format("DSP_%u+%u", ((a >> 16) & 0xFu) + 1, a & 0xFFFu);
}

// A slot as its name; a number outside the table as itself.
std::string Slot(int slot) { return slot >= 0 && slot < 16 ? kSlotNames[slot] : std::to_string(slot); }


// A float value as a C float constant: "%g"'s form with the fewest significant digits (6 to 9)
// that read back to the same bits, so that the C loads exactly what the object loads; ".0" where
// the text would read as an integer.
std::string FloatConstant(float value) {
    if (std::isnan(value)) return "(0.0f/0.0f)";
    if (std::isinf(value)) return value > 0 ? "(1.0f/0.0f)" : "(-1.0f/0.0f)";
    std::string text = vld::text::FormatShortest(value);
    // A compiler reads the constant as a float at once, not through a double: nine digits
    // read back the same either way.
    float back = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (std::bit_cast<std::uint32_t>(back) != std::bit_cast<std::uint32_t>(value))
        text = vld::text::FormatG(value, std::numeric_limits<float>::max_digits10);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text + "f";
}

}  // namespace

std::string vld::csource::CommentSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c < 0x20 || c == 0x7F)
            out += ' ';
        else if ((c == '*' && next == '/') || (c == '/' && next == '*'))
            out += {static_cast<char>(c), ' '};  // "*/" would end the comment, "/*" is warned of
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::filesystem::path CCircuitCompiler::ComponentFolder() const {
    if (!m_componentFolder.empty()) return m_componentFolder;
    IKTMainFrame* frame = KTGetMainFrame();
    return frame ? frame->GetComponentFolder() : std::filesystem::path();
}

void CCircuitCompiler::WriteCSourceHead(CString& text, int device, int rateCode, int timeSlices,
                                        float frequency, const int* config) {
    KTLayoutReport report([this](const KTSymbol* s) { return SpecOf(s); });
    std::string out = report.Write(m_layout, ComponentFolder());
    // A rate code without a name of its own is written as its number.
    const std::string rate = rateCode >= 0 && rateCode < 6 ? kRateNames[rateCode] : std::to_string(rateCode);
    // The object's loader sets a stored frequency in place of the rate code.
    const bool stored = frequency > 0.0f;
    out += "/**************************************************************************\r\n"
           "   TAvix generated 'C' function for building circuit: \r\n";
    out += Format("   Parameters values used in TAvix:     dn = %d \r\n", device);
    out += Format("                                  SysSRATE = %s \r\n", rate.c_str());
    out += Format("                               nTimeSlices = %d \r\n", timeSlices);
    if (stored) {
        std::string hz = FloatConstant(frequency);
        hz.pop_back();  // the 'f'
        out += Format("   The sample frequency is the circuit's own, %s Hz: SysSRATE is not used. \r\n",
                      hz.c_str());
    }
    // What the compiled object loads besides the chain and a function cannot carry.
    std::vector<std::string> left;
    for (const auto& r : m_targets)
        if (r->helper && CodeOf(r->helper) == KTSymbol::kSourceFile)
            left.push_back(Format("source file \"%s\" of component %s, loaded when the circuit is loaded",
                                  CommentSafe(r->helper->GetStringParameter(1).str()).c_str(),
                                  CommentSafe(r->helper->GetLabel().str()).c_str()));
    const auto initScript = [&](const KTSymbol* s) {
        if (s->GetLabel().str().compare(0, 10, "InitScript") == 0)
            left.push_back(Format("tag %s, written when the circuit is loaded",
                                  CommentSafe(s->GetLabel().str()).c_str()));
    };
    for (const KTSymbol* s : m_macroTags) initScript(s);
    for (const auto& r : m_targets)
        if (r->helper && (CodeOf(r->helper) == 416 || CodeOf(r->helper) == 417)) initScript(r->helper);
    if (!left.empty()) {
        out += "   Not built by this function; the compiled object loads them: \r\n";
        for (const std::string& item : left) out += "     " + item + " \r\n";
    }
    out += " **************************************************************************/ \r\n";
    // What the host needs besides the function: the rate code and time slices the circuit was
    // compiled with, and the reason of a failure, which getJ3err hands out once.
    out += "\r\n/* The circuit's rate code and time slices, for the host to pass to BuildMyChain, and the\r\n"
           "   reason the last BuildMyChain failed (\"\" when it did not). */\r\n"
           "static char BuildMyChainFailure[1024];\r\n";
    out += Format("int BuildMyChainSRATE(void) { return %s; }\r\n", rate.c_str());
    out += Format("int BuildMyChainTimeSlices(void) { return %d; }\r\n", timeSlices);
    out += "const char *BuildMyChainError(void) { return BuildMyChainFailure; }\r\n\r\n";
    out +=
        "int BuildMyChain(int dn, int SysSRATE, int nTimeSlices)\r\n{\r\n"
        // As many words as a component can hold.
        "    int iPar[16] = {0};\r\n"
        "    float *fPar = (float *)iPar;\t\t\t\r\n\r\n";
    if (stored) {
        out += "    /* Setup system sample frequency */\t\t\r\n";
        out += Format("    KTXsetSFREQ(dn, %s);\r\n", FloatConstant(frequency).c_str());
        out += "    (void)SysSRATE;\r\n\r\n";
    } else {
        out +=
            "    /* Setup system sample rate */\t\t\t\r\n"
            "    if(KTXgetSRATE(dn) != SysSRATE)\t\t\r\n"
            "        KTXsetSRATE(dn, SysSRATE);\t\t\t\r\n\r\n";
    }
    out +=
        "    /* Clear the chain and rebuild it */\t\r\n"
        "    KTXclrchain(dn, nTimeSlices);\t\t\t\r\n\r\n";
    // The configuration registers the document holds: a word with its top bit set gives a
    // register (bits 16 to 23) and its value (the low 16 bits).
    std::string registers;
    for (int k = 0; config && k < 25; ++k)
        if (int reg = 0, value = 0; ktco::ConfigRegister(config[k], reg, value))
            registers += Format("    KTXsetDevCfg(dn, %d, %d);\r\n", reg, value);
    if (!registers.empty()) out += "    /* Device configuration registers */\r\n" + registers + "\r\n";
    text += CString(out.c_str(), static_cast<int>(out.size()));
}

void CCircuitCompiler::WriteCSourceItem(CString& text, int processor, int code, int ncmp, const int* words, int count,
                                        int wordA, int wordB, KTSymbol* symbol) {
    const auto word = [&](int k) { return words && k < count ? words[k] : 0; };
    std::string out;
    if (!symbol) {
        const int number = ncmp - processor * 65536;
        const vld::csource::LinkName* link = vld::csource::FindLink(code);
        if (!link) return;
        const char* comment = link->comment;
        const char* constant = link->constant;
        out = Format("    /* Ncmp=%d:%d  -->  %s*/\r\n", processor + 1, number, comment);
        int written = 2;
        if (code == kLinkPFeed) {
            written = 4;
            out += Format("    iPar[0]=%s; iPar[1]=%s; iPar[2]=%s; iPar[3]=%s; \r\n", Address(word(0)).c_str(),
                          Slot(word(1)).c_str(), Address(word(2)).c_str(), Slot(word(3)).c_str());
        } else if (code == kLinkMultiFeed) {
            // The packed entries as the device reads them, two to a word.
            written = 8;
            const auto w = [&](int k) { return static_cast<unsigned>(word(k)); };
            out += Format("    iPar[0]=0x%08X; iPar[1]=0x%08X; iPar[2]=0x%08X; iPar[3]=0x%08X; \r\n", w(0), w(1), w(2), w(3));
            out += Format("    iPar[4]=0x%08X; iPar[5]=0x%08X; iPar[6]=0x%08X; iPar[7]=0x%08X;\r\n", w(4), w(5), w(6), w(7));
        } else {
            out += Format("    iPar[0]=%s; iPar[1]=%s;  \r\n", Address(word(0)).c_str(), Slot(word(1)).c_str());
        }
        out += Format("    KTXaddCmpDSP(dn, %d, %s, iPar, %d, 0, 0);\r\n\r\n", processor, constant, written);
        text += CString(out.c_str(), static_cast<int>(out.size()));
        return;
    }

    const CmpSpec* spec = SpecOf(symbol);
    const auto self = static_cast<unsigned>(ncmp);
    const std::string label = symbol->GetLabel() == "NoName" ? std::string() : symbol->GetLabel().str();
    out = Format("    /* Ncmp=%u:%u  [ %s ] -->  %s */\r\n", ((self >> 16) & 0xFu) + 1, self & 0xFFFu,
                 CommentSafe(label).c_str(), CommentSafe(TypeName(spec)).c_str());

    // The assignments, at the positions the words have in the object.
    std::string assignments;
    // The kind comes from the specification, as the words were made.
    const char kind = spec ? spec->m_kind : 0;
    if (kind == 'G' || kind == 'P') {
        int k = 0;
        for (int n = 1; n <= symbol->GetParCount() && k < count; ++n) {
            const PortSpec* port = spec ? spec->FindPort("PAR", n) : nullptr;
            const char type = port ? port->m_type : 0;
            if (type == 'A' || type == 'J' || type == 'S') {
                assignments += Format("fPar[%d]=%s; ", k, FloatConstant(std::bit_cast<float>(word(k))).c_str());
                ++k;
            } else if (type == 'I' || type == 'K' || type == 'L') {
                assignments += Format("iPar[%d]=%d; ", k, word(k));
                ++k;
            }
        }
    } else if (kind == 'M') {
        for (int k = 1; k < count; ++k) assignments += Format("iPar[%d]=%s; ", k, Address(word(k)).c_str());
        if (count > 0) assignments += Format("iPar[0]=%d; ", word(0));
    }
    if (!assignments.empty()) out += "    " + assignments + "\r\n";
    out += Format("    KTXaddCmpDSP(dn, %d, %s, iPar, %d, %s, %d);\r\n\r\n", processor, vld::csource::ComponentConstant(spec).c_str(), count,
                  Address(wordA).c_str(), wordB);
    text += CString(out.c_str(), static_cast<int>(out.size()));
}

void CCircuitCompiler::WriteCSourceTail(CString& text) {
    // The writes of the data tables to their targets, as the object's loader makes them once the
    // chain stands, in its order (the phantom tables first): a parameter gets the selected
    // column's first value, a memory the whole column.
    struct Target {
        int address = 0, slot = 0;
        char letter = 0;
    };
    std::string writes;
    int arrays = 0;
    // `pointers`: the values are words, written as they are.
    const auto send = [&](const std::string& name, std::vector<float> values, int rows,
                          const std::vector<Target>& targets, bool pointers) {
        if (targets.empty() || rows <= 0) return;
        values.resize(static_cast<std::size_t>(rows), 0.0f);
        std::string lines;
        for (const Target& t : targets) {
            const std::string address = Address(t.address), slot = Slot(t.slot);
            const float first = values.front();
            if (t.letter == 'A' || t.letter == 'S') {
                lines += pointers || !std::isfinite(first)
                             ? Format("    iPar[0]=%d; ", std::bit_cast<int>(first))
                             : Format("    fPar[0]=%s; ", FloatConstant(first).c_str());
                lines += Format("KTXsetCmpPar(dn, %s, %s, iPar);\r\n", address.c_str(), slot.c_str());
            } else if (t.letter == 'I' || t.letter == 'L') {
                lines += Format("    iPar[0]=%d; KTXsetCmpPar(dn, %s, %s, iPar);\r\n", ktco::RoundForTarget(first),
                                address.c_str(), slot.c_str());
            } else if (t.letter == 'D' || t.letter == 'P') {
                const std::string array = Format("table%d", ++arrays);
                lines += Format("    {\r\n        static int %s[%d] = {", array.c_str(), rows);
                for (int k = 0; k < rows; ++k)
                    lines += Format("%s%d",
                                    k == 0       ? ""
                                    : k % 8 == 0 ? ",\r\n            "
                                                 : ", ",
                                    std::bit_cast<int>(values[static_cast<std::size_t>(k)]));
                lines += "};\r\n";
                lines += Format("        KTXwriteCmp%cM(dn, %d, %s, 0, %s);\r\n    }\r\n", t.letter, rows,
                                address.c_str(), array.c_str());
            }
        }
        if (!lines.empty()) writes += "    /* " + CommentSafe(name) + " */\r\n" + lines;
    };

    int phantoms = 0;
    for (KTSymbol* c : m_mcHopIns) {
        const std::vector<float> entries = PhantomEntries(c);
        if (entries.empty()) continue;
        const std::string name = Format("Phantom%d", ++phantoms);
        std::vector<Target> targets;
        if (const int n = PhantomParameter(c)) {
            Target t{c->GetAddress(), 0, 0};
            t.letter = PortTarget(c, n, t.slot);
            targets.push_back(t);
        }
        send(name, entries, static_cast<int>(entries.size()), targets, true);
    }
    for (const auto& r : m_targets) {
        KTSymbol* s = r->helper;
        int kind = 0, columns = 0, rows = 0;
        if (!s || CodeOf(s) != KTSymbol::kDataTable || !DrivesTargets(s) || !TableShape(s, kind, columns, rows))
            continue;
        const int column = SentColumn(s);
        std::vector<Target> targets;
        for (const TargetEntry& e : r->entries) {
            Target t{e.component ? e.component->GetAddress() : 0, 0, 0};
            t.letter = PortTarget(e.component, e.index, t.slot);
            targets.push_back(t);
        }
        send(s->GetLabel().str(), TableColumn(s, column, rows), rows, targets, false);
    }
    if (!writes.empty()) text += CString(("    /* Data tables */\r\n" + writes + "\r\n").c_str());
    text += "    BuildMyChainFailure[0] = '\\0';\r\n    return getJ3err(BuildMyChainFailure);\r\n}\r\n";
}
