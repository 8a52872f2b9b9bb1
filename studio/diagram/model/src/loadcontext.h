#pragma once
// Ownership checks while one drawing is read. A record may refer back to any object read
// before it; objects with one owner (children, transforms, extra objects) must be new each
// time, and shared property objects may not also be taken by one owner, or the same object
// would be deleted twice or become its own ancestor.
#include <memory>
#include <unordered_set>
#include <vector>

#include "vld/fwexcept.h"

class CObject;
class CODComponent;
class CODPropertyList;

namespace vld::diagram::detail {

class LoadScope {
public:
    explicit LoadScope(CODComponent* reading);
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

    // Raise the archive's bad-index exception when the object is already owned elsewhere.
    static void ClaimExclusive(const void* object);
    static void ClaimShared(const void* object);
    // A claimed object read only to be converted into another: it stays, claimed, until the
    // outermost scope ends, so that its memory holds no other object read meanwhile and a later
    // reference to it is refused. Outside any scope it goes at once with its claim.
    static void KeepUntilRead(std::unique_ptr<CObject> object);
    static bool InProgress(const CODComponent* c);
    // Counted objects other than components (connections) whose record is being read. A claim
    // on one of them is refused and remembered: nobody owns it then, so when its read fails it
    // deletes itself (TakeRefused answers whether it must, once).
    static void BeginRead(const void* object);
    static void EndRead(const void* object);
    static bool TakeRefused(const void* object);
    // While a drawing is read: the list becomes a share of an equal list read lately.
    static void ShareList(CODPropertyList& list);
};

}  // namespace vld::diagram::detail
