#pragma once
// What the macro body, the circuit document and the compiler share about the components of a
// sheet: their specification records and the links at a symbol.
#include <vector>

#include "vld/diagram/component.h"

class CmpSpec;
class CODLinkComponent;
class CODSymbolComponent;

// Component codes of the components that exist for macros only.
enum MacroCode : int {
    kMacroGroupIn = 449,
    kMacroGroupOut = 450,
    kMacroParameter = 451,
    kMacroInfoVariable = 452,
    kMacroScript = 453,
    kMacroInfo = 454,
    kMacroTag = 455,
};

// The studio's specification record of a component code; null without a studio.
const CmpSpec* GetCmpSpec(int code);

// The links of the collection that start (atEnd false) or end (atEnd true) at the symbol, in
// collection order; their count. Out is emptied first; 0 when the collection or symbol is missing.
int CollectLinksAtSymbol(const CODComponentSet* components, const CODSymbolComponent* symbol,
                         std::vector<CODLinkComponent*>& out, bool atEnd);
