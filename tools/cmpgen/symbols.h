#pragma once
// The symbol files ("<token>.sym") of the component folder.
#include <span>
#include <string>
#include <vector>

#include "vld/circuit/cmpspec.h"
#include "vld/wintypes.h"

namespace cmpgen {

// The drawing of a component as its symbol file holds it: one symbol record.
std::vector<BYTE> BuildSymbolFile(const CmpSpec& spec, int code);
// What a component symbol built from the file misses; empty when it builds whole.
// The hot spots (run-time buttons, ports named "*_HIT") the symbol of a component code carries.
std::vector<std::string> HotSpotNames(int code);
std::string CheckSymbolFile(std::span<const BYTE> bytes, const CmpSpec& spec, int code);

}  // namespace cmpgen
