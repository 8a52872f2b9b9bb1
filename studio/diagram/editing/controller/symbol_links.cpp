/*
 * Works out which connections belong to a set of components and keeps the rest from following when
 * components are written or copied. The connections of the set's symbols are gathered once, at
 * construction, and both finding outside owners and writing a component alone rely on that
 * snapshot. The free functions then cut copies loose from components and label owners that did not
 * come along.
 */
#include "symbol_links.h"

#include <vector>

#include "vld/diagram/image.h"
#include "vld/diagram/label.h"
#include "vld/diagram/line.h"
#include "vld/diagram/symbol.h"

namespace vld::diagram::links {

// Defined here so that the header needs no connection types.
struct CollectedConnections::Data {
    CODConnectionSet connections;
};

// The set is held by reference, so it must outlive this object and should not change meanwhile.
CollectedConnections::CollectedConnections(const CODComponentSet& inner)
    : m_data(std::make_unique<Data>()), m_inner(inner) {
    for (INT_PTR i = 0; i < inner.GetSize(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(inner[i])) s->GetAllConnections(m_data->connections);
}

// The destructor has to stand where Data is complete, since unique_ptr deletes it.
CollectedConnections::~CollectedConnections() = default;

void CollectedConnections::OuterOwners(CODComponentSet& out) const {
    const auto inside = [&](const CODComponent* c) {
        for (INT_PTR i = 0; i < m_inner.GetSize(); ++i)
            if (m_inner[i] == c || m_inner[i]->IsDescendant(c)) return true;
        return false;
    };
    const CODConnectionSet& all = m_data->connections;
    for (INT_PTR i = 0; i < all.GetSize(); ++i) {
        if (!all[i]) continue;
        for (CODPortComponent* port : {all[i]->GetFirstPort(), all[i]->GetSecondPort()}) {
            CODComponent* owner = port ? port->GetOwner() : nullptr;
            if (!owner || inside(owner)) continue;
            bool listed = false;
            // The search covers what the caller already had in out, so those entries are not
            // doubled either.
            for (INT_PTR j = 0; j < out.GetSize() && !listed; ++j) listed = out[j] == owner;
            if (!listed) out.Add(owner);
        }
    }
}

// Connections in the snapshot stay attached. A symbol of the inner set therefore normally loses
// none, while an outside symbol keeps just its links to the set.
void CollectedConnections::WriteAlone(CODComponent* component, const std::function<void()>& write) const {
    auto* symbol = dynamic_cast<CODSymbolComponent*>(component);
    if (!symbol) {
        write();
        return;
    }
    CODConnectionSet own;
    symbol->GetAllConnections(own);
    std::vector<SmartPtr<CODConnection>> detached;
    for (INT_PTR i = 0; i < own.GetSize(); ++i) {
        if (!own[i] || m_data->connections.Find(own[i]) >= 0) continue;
        // The list takes its reference before the detach, so the connection survives even if the
        // symbol held the last one.
        detached.emplace_back(own[i]);
        symbol->DetachConnection(own[i]);
    }
    // Reattaching in a destructor also covers a write that throws.
    struct Reattach {
        CODSymbolComponent* symbol;
        std::vector<SmartPtr<CODConnection>>& list;
        ~Reattach() {
            for (auto& c : list) symbol->AttachConnection(c.get());
        }
    } reattach{symbol, detached};
    write();
}

void DisconnectFrom(const CODComponentSet& copies, const CODComponentSet& outer) {
    for (INT_PTR i = 0; i < outer.GetSize(); ++i)
        for (INT_PTR j = 0; j < copies.GetSize(); ++j)
            if (auto* s = dynamic_cast<CODSymbolComponent*>(copies[j])) s->DisconnectFrom(outer[i]);
}

void ForgetMissingOwners(const CODComponentSet& copies) {
    for (INT_PTR i = 0; i < copies.GetSize(); ++i) {
        auto* label = dynamic_cast<CODLabelComponent*>(copies[i]);
        if (!label || !label->GetOwner()) continue;
        bool found = false;
        // Owners are matched by id, not by pointer, because a copy is a different object. The
        // label itself is left out, so its own id cannot stand in for its owner's.
        for (INT_PTR j = 0; j < copies.GetSize() && !found; ++j)
            found = copies[j] != label && copies[j]->GetId() == label->GetOwner()->GetId();
        if (!found) label->SetOwner(nullptr);
    }
}

CODPortComponent* AsPort(CODComponent* component) { return dynamic_cast<CODPortComponent*>(component); }

CODEndpoint* AsEndpoint(CObject* object) { return dynamic_cast<CODEndpoint*>(object); }

void FlushImageCache() { CODImageComponent::FlushImageCache(); }

}  // namespace vld::diagram::links
