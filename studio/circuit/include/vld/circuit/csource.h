#pragma once
// The names the C source of a circuit writes for the numbers it hands the bus device client,
// kept once here: the C source writer uses them, and so does the build tool that writes the
// header users compile that source with, so a name and its value cannot part.
#include <string>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/compiler.h"

namespace vld::csource {

// A component's parameter slots, 0 to 15.
inline constexpr const char* kSlotNames[16] = {"KTX_OUTVAL", "KTX_FUNCPTR", "KTX_ANGLE", "KTX_IANGLE",
                                               "KTX_TSLICE", "KTX_DMPTR",   "KTX_PMPTR", "KTX_POUT",
                                               "KTX_PAR1",   "KTX_PAR2",    "KTX_PAR3",  "KTX_PAR4",
                                               "KTX_PAR5",   "KTX_PAR6",    "KTX_PAR7",  "KTX_PAR8"};
// The sample rate codes 0 to 5.
inline constexpr const char* kRateNames[6] = {"KTX_SRATE_6K",  "KTX_SRATE_12K",  "KTX_SRATE_25K",
                                              "KTX_SRATE_50K", "KTX_SRATE_100K", "KTX_SRATE_200K"};

// The link blocks the compiler adds around the circuit's components, with the comment each
// gets in the text.
struct LinkName {
    int code;
    const char* constant;
    const char* comment;
};
inline constexpr LinkName kLinkNames[] = {
    {CCircuitCompiler::kLinkPatch, "KTX_SIGPATCH", "SigPatch  "},
    {CCircuitCompiler::kLinkFeed, "KTX_PARFEED", "ParFeed  "},
    {CCircuitCompiler::kLinkFeedMC, "KTX_PARFEEDMC", "ParFeedMC  "},
    {CCircuitCompiler::kLinkPFeed, "KTX_PATCHFEED", "PatchFeed   "},
    {CCircuitCompiler::kLinkMultiFeed, "KTX_MULTIFEED", "MultiFeed   "},
};
inline const LinkName* FindLink(int code) {
    for (const LinkName& l : kLinkNames)
        if (l.code == code) return &l;
    return nullptr;
}

// A component address word: processor in bits 16 to 19, index in the low 12 bits. The text
// writes it as "DSP_<processor + 1>+<index>", DSP_n being the address of processor n - 1's
// index 0.
inline constexpr unsigned kAddressBase = 0x10000000u;
constexpr int ComponentAddress(int processor, int index) {
    return static_cast<int>(kAddressBase | static_cast<unsigned>(processor) << 16 | static_cast<unsigned>(index));
}

// The code a component is added with: its class in bits 12 to 15, its code below.
inline int ComponentCode(const CmpSpec* spec, int code) { return ((spec ? spec->m_class : 0) << 12) | code; }
// "KTX_" and the component's name in upper case.
std::string ComponentConstant(const CmpSpec* spec);

// A text placed inside a comment of the source (a label, a serial number, a project name):
// control characters become blanks and a blank parts "*/" and "/*", so that nothing typed
// ends the comment or the line.
std::string CommentSafe(const std::string& text);

}  // namespace vld::csource
