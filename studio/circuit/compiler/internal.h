#pragma once
// Small helpers the compiler's phases share.
#include <cstring>
#include <string>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/link.h"
#include "vld/diagram/symbol.h"

namespace vld::compiler {

// "INP", "OUT" or "PAR" (or whatever the first three characters are).
inline std::string KindOf(const CODPortComponent* port) {
    if (!port) return {};
    return port->GetName().str().substr(0, 3);
}
// The index digit of a port name (its fourth character), -1 when there is none.
inline int DigitOf(const CODPortComponent* port) {
    if (!port) return -1;
    const CString name = port->GetName();
    const std::string& n = name.str();
    return n.size() > 3 && n[3] >= '0' && n[3] <= '9' ? n[3] - '0' : -1;
}
inline std::string SpecKind(const PortSpec* p) { return p ? std::string(p->m_name, strnlen(p->m_name, 3)) : std::string(); }
inline std::string TypeName(const CmpSpec* spec) {
    return spec ? std::string(spec->m_name, strnlen(spec->m_name, sizeof spec->m_name)) : std::string();
}
inline CString Trimmed(CString s) { return s.Trim(); }
inline KTSymbol* AsSymbol(CObject* o) { return dynamic_cast<KTSymbol*>(o); }
inline CODLinkComponent* AsLink(CObject* o) { return dynamic_cast<CODLinkComponent*>(o); }

}  // namespace vld::compiler
