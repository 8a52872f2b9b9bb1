// C source of a compiled circuit (Generate mode 0): one function BuildMyChain that builds the
// same chain on a device through the bus device client, headed by the system layout report.
// The text is meant to be compiled by users, so every line written here is valid C: addresses
// as DSP_n+i, packed words as hexadecimal constants, labels made safe inside comments.
#include <bit>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "internal.h"
#include "vld/circuit/csource.h"
#include "vld/circuit/layoutreport.h"

using namespace vld::compiler;
using vld::csource::kRateNames;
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

// A text placed inside a C comment: nothing in it may end the comment or the line.
std::string CommentSafe(const std::string& text) {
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

// A float value as a C float constant: "%g"'s form with the fewest significant digits (6 to 9)
// that read back to the same bits, so that the C loads exactly what the object loads; ".0" where
// the text would read as an integer.
std::string FloatConstant(float value) {
    if (std::isnan(value)) return "(0.0f/0.0f)";
    if (std::isinf(value)) return value > 0 ? "(1.0f/0.0f)" : "(-1.0f/0.0f)";
    // to_chars and from_chars, unlike printf, never write or read a locale's decimal comma.
    std::string text;
    for (int digits = 6; digits <= 9; ++digits) {
        char buffer[32];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
        text.assign(buffer, written.ptr);
        float back = 0.0f;
        std::from_chars(text.data(), text.data() + text.size(), back);
        if (std::bit_cast<std::uint32_t>(back) == std::bit_cast<std::uint32_t>(value)) break;
    }
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text + "f";
}

}  // namespace

std::filesystem::path CCircuitCompiler::ComponentFolder() const {
    if (!m_componentFolder.empty()) return m_componentFolder;
    IKTMainFrame* frame = KTGetMainFrame();
    return frame ? frame->GetComponentFolder() : std::filesystem::path();
}

void CCircuitCompiler::WriteCSourceHead(CString& text, int device, int rateCode, int timeSlices) {
    KTLayoutReport report([this](const KTSymbol* s) { return SpecOf(s); });
    std::string out = report.Write(m_layout, ComponentFolder());
    // A rate code without a name of its own is written as its number.
    const std::string rate = rateCode >= 0 && rateCode < 6 ? kRateNames[rateCode] : std::to_string(rateCode);
    out += "/**************************************************************************\r\n"
           "   TAvix generated 'C' function for building circuit: \r\n";
    out += Format("   Parameters values used in TAvix:     dn = %d \r\n", device);
    out += Format("                                  SysSRATE = %s \r\n", rate.c_str());
    out += Format("                               nTimeSlices = %d \r\n", timeSlices);
    out += " **************************************************************************/ \r\n"
           "int BuildMyChain(int dn, int SysSRATE, int nTimeSlices)\r\n{\r\n"
           // As many words as a component can hold.
           "    int iPar[16] = {0};\r\n"
           "    float *fPar = (float *)iPar;\t\t\t\r\n\r\n"
           "    /* Setup system sample rate */\t\t\t\r\n"
           "    if(KTXgetSRATE(dn) != SysSRATE)\t\t\r\n"
           "        KTXsetSRATE(dn, SysSRATE);\t\t\t\r\n\r\n"
           "    /* Clear the chain and rebuild it */\t\r\n"
           "    KTXclrchain(dn, nTimeSlices);\t\t\t\r\n\r\n";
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

void CCircuitCompiler::WriteCSourceTail(CString& text) { text += "    return getJ3err(0);\r\n}\r\n"; }
