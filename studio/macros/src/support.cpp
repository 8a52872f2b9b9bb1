#include "vld/macros/support.h"

#include "vld/circuit/ktstudio.h"
#include "vld/diagram/link.h"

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
