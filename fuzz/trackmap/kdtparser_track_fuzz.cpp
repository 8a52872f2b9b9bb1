// Track text: a text the parser takes becomes a chain whose text reads back to the same chain,
// also through a copy of the chain.
#include <cstdint>
#include <string>

#include "kdtparser_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    auto p = NewFuzzParser();
    if (p->SetTrackText(input.c_str()) != S_OK) return 0;
    const std::string first = FuzzTrackText(p);
    auto q = NewFuzzParser();
    if (q->SetTrackText(first.c_str()) != S_OK) __builtin_trap();
    if (FuzzTrackText(q) != first) __builtin_trap();
    Hunt* chain = nullptr;
    q->GetHuntChain(&chain);
    if (p->SetHuntChain(chain) != S_OK) __builtin_trap();
    q = nullptr;  // the copy must not lean on q's chain
    if (FuzzTrackText(p) != first) __builtin_trap();
    return 0;
}
