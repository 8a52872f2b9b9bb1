// C source of a compiled circuit (Generate mode 0). Until its writer is in place, mode 0
// writes nothing of its own.
#include "vld/circuit/compiler.h"

void CCircuitCompiler::WriteCSourceHead(CString&, int, int, int) {}

void CCircuitCompiler::WriteCSourceItem(CString&, int, int, int, const int*, int, int, int, KTSymbol*) {}

void CCircuitCompiler::WriteCSourceTail(CString&) {}
