#include "vld/macros/support.h"

#include <cctype>
#include <string>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/link.h"

namespace {

bool PropertyOn(const CODComponent* component, int id) {
    auto* c = const_cast<CODComponent*>(component);
    if (!c || !c->FindPropertyById(id)) return false;
    BOOL on = FALSE;
    return c->GetValue(id, on) && on;
}

}  // namespace

bool IsMacroSymbol(const CObject* object) {
    auto* symbol = dynamic_cast<const CODSymbolComponent*>(object);
    return symbol && PropertyOn(symbol, kPropMacroSymbol);
}

bool IsMacroDesignSymbol(const CODComponent* component) { return PropertyOn(component, kPropMacroDesignSymbol); }

const PortSpec* FindSpecPort(const CODComponent* symbol, const CODPortComponent* port) {
    auto* s = dynamic_cast<const KTSymbol*>(symbol);
    if (!s || !port) return nullptr;
    // A port name is a kind of three letters and an index digit; anything else has no spec port.
    const std::string name = port->GetName().str();
    if (name.size() < 4 || !std::isdigit(static_cast<unsigned char>(name[3]))) return nullptr;
    const CmpSpec* spec = GetCmpSpec(s->GetCode());
    const PortSpec* p = spec ? spec->FindPort(name.substr(0, 3).c_str(), name[3] - '0') : nullptr;
    return p && p->m_type && p->m_type != 'U' ? p : nullptr;
}

bool LookupPortType(const CODComponent* symbol, const CODPortComponent* port, int& type) {
    const PortSpec* p = FindSpecPort(symbol, port);
    if (!p) return false;
    type = p->m_type;
    return true;
}

const CmpSpec* GetCmpSpec(int code) {
    IKTStudio* studio = KTGetStudio();
    return studio ? studio->GetCmpSpec(code) : nullptr;
}

int CollectLinksAtSymbol(const CODComponentSet* components, const CODSymbolComponent* symbol,
                         std::vector<CODLinkComponent*>& out, bool atEnd) {
    out.clear();
    if (!components || !symbol) return 0;
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* link = dynamic_cast<CODLinkComponent*>((*components)[i]);
        if (link && (atEnd ? link->GetEndSymbol() : link->GetStartSymbol()) == symbol) out.push_back(link);
    }
    return static_cast<int>(out.size());
}
