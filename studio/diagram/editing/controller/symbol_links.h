#pragma once
// What the component-set stream needs of symbols, their connections and labels, kept apart
// from the view headers.
#include <functional>
#include <memory>

#include "vld/diagram/component.h"

class CODPortComponent;
class CODEndpoint;

namespace vld::diagram::links {

// The connections of the symbols among a set of components.
class CollectedConnections {
public:
    explicit CollectedConnections(const CODComponentSet& inner);
    ~CollectedConnections();
    CollectedConnections(const CollectedConnections&) = delete;
    CollectedConnections& operator=(const CollectedConnections&) = delete;

    // The owners of the connections' ports outside the set and its descendants, each once.
    void OuterOwners(CODComponentSet& out) const;
    // Runs write while the component's other connections (when it is a symbol) are detached
    // from it, so their far ends do not travel along; attaches them again whatever happens.
    void WriteAlone(CODComponent* component, const std::function<void()>& write) const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
    const CODComponentSet& m_inner;
};

// Lets each symbol among the copies drop its connections to the components of outer.
void DisconnectFrom(const CODComponentSet& copies, const CODComponentSet& outer);
// A label among the copies keeps its owner only when a copy carries the owner's id.
void ForgetMissingOwners(const CODComponentSet& copies);
// The component as a port, or null.
CODPortComponent* AsPort(CODComponent* component);
// The object as an end decoration of a line, or null.
CODEndpoint* AsEndpoint(CObject* object);
// Empties the process-wide image cache.
void FlushImageCache();

}  // namespace vld::diagram::links
