/*
 * Implements the node of a diagram tree: a component holds a copy-on-write list of shared
 * properties, an optional transform, reference-counted children and a region computed from its own
 * outline and theirs. A change to a property goes through a clone that replaces the shared object,
 * and a move, rotation or scaling changes the component's own transform, then recomputes its
 * region and passes the news up to the root. Reading a record runs inside a LoadScope, whose
 * per-thread state records who owns each object read, so that a damaged archive cannot give one
 * object two owners or close a cycle in the tree.
 */
#include "vld/diagram/component.h"
#include "vld/diagram/recordread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "loadcontext.h"
#include "saturate.h"
#include "vld/ptrtable.h"
#include "vld/diagram/bsp.h"
#include "vld/diagram/global.h"
#include "vld/diagram/position.h"
#include "vld/diagram/resource.h"

// loadRecord chooses the layout by the number stored at the head of the record itself, so a change
// of layout needs that number raised in Serialize too.
IMPLEMENT_SERIAL(CODComponent, CCmdTarget, VERSIONABLE_SCHEMA | 2)

// ============================== loading context ==============================

namespace vld::diagram::detail {
namespace {
// How each object read so far is owned: nobody yet, one owner, or shared. Two bits per
// 8-byte slot of memory, kept per 4 KB page: a drawing's objects lie close together, so a
// claim finds its page in the cache where a table keyed by object would miss it.
class ClaimTable {
public:
    // The values must fit in two bits, and kNone must stay 0, because a new page is zeroed and has
    // to read as unclaimed.
    enum Claim : unsigned { kNone = 0, kExclusive = 1, kShared = 2 };

    // Sets the claim and answers the one the object had.
    unsigned Exchange(const void* object, unsigned claim) {
        const auto address = reinterpret_cast<std::uintptr_t>(object);
        // An odd address has no slot of its own in a page: two such objects could fall into the
        // same 8 bytes and take each other's claim. They get a table keyed by the exact address.
        if (address % kSlot != 0) {  // not an object's address as new hands them out
            unsigned char& c = *m_odd.Insert(object, kNone).first;
            const unsigned old = c;
            c = static_cast<unsigned char>(claim);
            return old;
        }
        std::uint64_t* bits = page(address / kPage);
        // Address 0x12345678 lies in page 0x12345 at offset 0x678, or 1656. That is slot 207, kept
        // in word 6 (207 / 32) at position 15, so its two bits start at bit 30.
        const std::size_t slot = (address % kPage) / kSlot;
        std::uint64_t& word = bits[slot / 32];
        const unsigned shift = static_cast<unsigned>(slot % 32) * 2;
        const auto old = static_cast<unsigned>((word >> shift) & 3u);
        // Both bits are cleared before the new claim is put in; a plain OR of kShared onto
        // kExclusive would leave 3, which is no claim at all.
        word = (word & ~(std::uint64_t{3} << shift)) | (std::uint64_t{claim} << shift);
        return old;
    }

    // Every part has to go together, since m_index and m_recent hold positions in m_pages. An
    // entry left in either would point at a page that is gone or that now stands for other memory.
    void Clear() {
        m_index.Clear();
        m_pages.clear();
        // clear() keeps the memory for the next load, but a vector grown past 64 pages is given
        // back, so that one huge drawing does not hold its peak for the life of the thread.
        if (m_pages.capacity() > kKeepPages) std::vector<Page>().swap(m_pages);
        m_odd.Clear();
        for (Recent& r : m_recent) r = Recent{};
    }

private:
    static constexpr std::uintptr_t kPage = 4096, kSlot = 8;
    static constexpr std::size_t kKeepPages = 64;
    struct Page {
        // 4096 / 8 gives 512 slots, at two bits each 1024 bits: 16 words, or 128 bytes for each 4
        // KB page met.
        std::uint64_t bits[kPage / kSlot * 2 / 64] = {};
    };

    // The pointer leads into m_pages and dies when another page is added, so Exchange uses it
    // before anything else can ask for a page.
    std::uint64_t* page(std::uintptr_t number) {
        // The pages met lately first, by their low bits; then the table of all of them.
        // Keys are page number + 1, so that 0 marks an empty entry and a null table key.
        Recent& recent = m_recent[number % kRecent];
        // Pages whose numbers differ by a multiple of 256 fall on the same entry, so the whole key
        // is compared. A miss only costs the lookup in m_index, which then takes the entry over.
        if (recent.key == number + 1) return m_pages[recent.index].bits;
        const void* key = reinterpret_cast<const void*>(number + 1);
        // The size before the append is the position the new page will have. If the key was there
        // already, its stored position comes back and nothing is appended.
        const auto [index, added] = m_index.Insert(key, static_cast<std::uint32_t>(m_pages.size()));
        if (added) m_pages.emplace_back();
        recent = Recent{number + 1, *index};
        return m_pages[*index].bits;
    }

    static constexpr std::size_t kRecent = 256;
    struct Recent {
        std::uintptr_t key = 0;
        std::uint32_t index = 0;
    };
    Recent m_recent[kRecent];
    vld::PointerMap<std::uint32_t> m_index;
    std::vector<Page> m_pages;
    vld::PointerMap<unsigned char> m_odd;
};

// What the nested reads of one load share. Each component read opens a scope, and depth counts
// them, so that the outermost one alone sets up and clears the claims.
struct LoadState {
    int depth = 0;
    ClaimTable claims;
    // Objects claimed shared lately (a shared claim never changes).
    static constexpr std::size_t kKnownShared = 256;
    // Holds one address per entry, and a collision simply overwrites it. Forgetting an address
    // costs a lookup in claims, nothing more, but a stale one would skip the check, so the entries
    // are wiped when a load starts.
    const void* knownShared[kKnownShared] = {};
    // A stack of the components whose records are open, outermost first. It may hold a null, which
    // CODLoadSession puts there because it reads no component of its own.
    std::vector<CODComponent*> inProgress;
    // Objects between BeginRead and EndRead, and those among them that something tried to claim in
    // that time. TakeRefused lets the reader of such an object find out about the attempt.
    std::unordered_set<const void*> reading;
    std::unordered_set<const void*> refused;
    // The property lists read lately, by their contents: an equal list read later shares one.
    // A drawing repeats its sets in runs (the parts of one kind of symbol), and a table of
    // every list read would cost more time than the few more it would share saves memory.
    struct RecentList {
        std::size_t hash = 0;
        CODPropertyList list;
    };
    static constexpr std::size_t kRecentLists = 256;
    RecentList recentLists[kRecentLists];
    // Objects read and converted, whose memory must not hold another object read (KeepUntilRead).
    std::vector<std::unique_ptr<CObject>> kept;
};
// One state per thread, which is why none of it is locked. A load must begin and end on the same
// thread.
thread_local LoadState t_load;
}  // namespace

LoadScope::LoadScope(CODComponent* reading) {
    LoadState& load = t_load;
    // Only the step from 0 to 1 resets the state. A scope opened for a child must see the claims
    // its parent's record has made, or a second reference to the same object would go unnoticed.
    if (load.depth++ == 0) {
        load.claims.Clear();
        std::fill(std::begin(load.knownShared), std::end(load.knownShared), nullptr);
        load.inProgress.clear();
    }
    load.inProgress.push_back(reading);
}

// Pops the last entry without looking at it, so scopes have to end in the reverse order of their
// making. As a destructor it also runs when a damaged record throws.
LoadScope::~LoadScope() {
    LoadState& load = t_load;
    load.inProgress.pop_back();
    if (--load.depth == 0) {
        load.claims.Clear();
        load.reading.clear();
        load.refused.clear();
        // The remembered lists hold references to their properties, which would otherwise outlive
        // the load and keep them in memory.
        for (LoadState::RecentList& r : load.recentLists) r = LoadState::RecentList{};
        // Only now may these objects be freed: the claims are already gone, so memory that is used
        // again cannot meet an old entry.
        load.kept.clear();
    }
}

// Call it when the list is complete. An equal list seen before replaces this one, so both use one
// block; adding to the list afterwards would make own() copy the block again and lose the gain.
void LoadScope::ShareList(CODPropertyList& list) {
    LoadState& load = t_load;
    if (load.depth == 0 || list.empty()) return;
    const std::size_t hash = list.Hash();
    // The entry is chosen by bits from the upper half, since the multiplication in Hash carries
    // differences upwards and leaves the low bits the least mixed.
    LoadState::RecentList& recent = load.recentLists[(hash >> 32) % LoadState::kRecentLists];
    // The hash alone proves nothing, as two different lists may share it. Comparing the lists
    // themselves keeps a component from receiving another's properties.
    if (recent.hash == hash && recent.list == list) {
        list = recent.list;
        return;
    }
    recent = LoadState::RecentList{hash, list};
}

void LoadScope::BeginRead(const void* object) { t_load.reading.insert(object); }

void LoadScope::EndRead(const void* object) { t_load.reading.erase(object); }

bool LoadScope::TakeRefused(const void* object) { return t_load.refused.erase(object) > 0; }

namespace {
// The object is noted in refused before the throw, because the exception itself does not say which
// object was asked for.
void refuseWhileRead(LoadState& load, const void* object) {
    if (load.reading.empty() || !load.reading.count(object)) return;
    load.refused.insert(object);
    AfxThrowArchiveException(CArchiveException::badIndex);
}
}  // namespace

// For objects that get exactly one owner, such as a transform or a child. The first claim finds
// kNone and stands; a second one of either kind finds 1 or 2 and throws. Null is no object and
// passes.
void LoadScope::ClaimExclusive(const void* object) {
    if (!object) return;
    LoadState& load = t_load;
    refuseWhileRead(load, object);
    const unsigned old = load.claims.Exchange(object, ClaimTable::kExclusive);
    if (old != ClaimTable::kNone) {
        // Exchange has already overwritten the entry, so the earlier claim is put back before the
        // throw and the table still tells the truth to whoever handles it.
        load.claims.Exchange(object, old);
        AfxThrowArchiveException(CArchiveException::badIndex);
    }
}

// Takes over the object. During a load it must outlive the reading, since freeing it could let the
// next object land on the same address and inherit its claim. Outside a load it is deleted on
// return, and its claim is wiped first.
void LoadScope::KeepUntilRead(std::unique_ptr<CObject> object) {
    if (!object) return;
    LoadState& load = t_load;
    if (load.depth > 0) {
        load.kept.push_back(std::move(object));
        return;
    }
    load.claims.Exchange(object.get(), ClaimTable::kNone);
}

// May be repeated for one object, as many components refer to the same property, but it throws
// when the object already has a single owner.
void LoadScope::ClaimShared(const void* object) {
    if (!object) return;
    LoadState& load = t_load;
    refuseWhileRead(load, object);
    // Most shared claims are on the few property objects that many components refer to.
    const void*& known = load.knownShared[(reinterpret_cast<std::uintptr_t>(object) >> 4) % LoadState::kKnownShared];
    if (known == object) return;
    if (load.claims.Exchange(object, ClaimTable::kShared) == ClaimTable::kExclusive) {
        // Puts back the exclusive claim that the exchange in the condition has just replaced.
        load.claims.Exchange(object, ClaimTable::kExclusive);
        AfxThrowArchiveException(CArchiveException::badIndex);
    }
    // Entered only after the claim went through, so a hit in this table proves that the object was
    // never claimed exclusively in this load.
    known = object;
}

bool LoadScope::InProgress(const CODComponent* c) {
    return std::find(t_load.inProgress.begin(), t_load.inProgress.end(), c) != t_load.inProgress.end();
}

}  // namespace vld::diagram::detail

// ============================== property lists ==============================

CODPropertyList& CODPropertyList::operator=(const CODPropertyList& other) noexcept {
    // The new block is retained before the old one is released. With the reverse order, assigning
    // a list to itself could drop the last owner and destroy the block about to be used.
    Block* shared = other.m_block;
    other.retain();
    release();
    m_block = shared;
    return *this;
}

CODPropertyList& CODPropertyList::operator=(CODPropertyList&& other) noexcept {
    if (this != &other) {
        release();
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

void CODPropertyList::release() noexcept {
    // The list lets go of the block before the count falls, so it is already empty while the
    // destructors of the properties run.
    Block* block = std::exchange(m_block, nullptr);
    // Whoever brings the count from 1 to 0 destroys the block. The acquire-release order makes the
    // work of the other owners visible to that thread before it does so.
    if (!block || block->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // own() builds the block and its items by hand in raw memory, so they are taken down by hand
    // in the reverse order: the items, the header, then the memory.
    std::destroy_n(block->items(), block->size);
    block->~Block();
    ::operator delete(block);
}

bool CODPropertyList::operator==(const CODPropertyList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

std::size_t CODPropertyList::Hash() const {
    // Hashes the addresses of the properties, not their values, and the order counts: the same
    // properties in another order give another hash, as they make another list for operator== too.
    std::size_t h = size();
    for (const value_type& p : *this)
        h = (h ^ std::hash<const void*>{}(p.get())) * 0x9E3779B97F4A7C15ull;
    return h;
}

// The gate every change passes through. Afterwards this list is the block's only owner and there
// is room for count items; the size is unchanged. A block shared with other lists is copied, so
// they keep what they had. Iterators, references and item pointers taken before the call may be
// dead after it.
void CODPropertyList::own(std::size_t count) {
    if (m_block && m_block->owners.load(std::memory_order_acquire) == 1 && m_block->capacity >= count) return;
    const std::size_t have = size();
    std::size_t capacity = std::max<std::size_t>({count, have, 1});
    if (capacity > UINT32_MAX) AfxThrowMemoryException();
    void* raw = ::operator new(sizeof(Block) + capacity * sizeof(value_type));
    auto* block = new (raw) Block{};
    block->owners.store(1, std::memory_order_relaxed);
    block->capacity = static_cast<std::uint32_t>(capacity);
    // The items are copied rather than moved, since other lists may still own the old block. It is
    // released only after this, because begin() still reads from it.
    std::uninitialized_copy_n(begin(), have, block->items());
    block->size = static_cast<std::uint32_t>(have);
    release();
    m_block = block;
}

// A sole owner keeps its block and the room in it; a shared block is left to the others.
void CODPropertyList::clear() {
    if (m_block && m_block->owners.load(std::memory_order_acquire) == 1) {
        std::destroy_n(m_block->items(), m_block->size);
        m_block->size = 0;
    } else {
        release();
    }
}

void CODPropertyList::reserve(std::size_t count) { own(std::max(count, size())); }

void CODPropertyList::push_back(value_type p) {
    const std::size_t n = size();
    // A full block doubles, which keeps a run of appends cheap: 4 items lead to room for 8, and an
    // empty list starts with 1. If there is room but the block is shared, the copy gets just n +
    // 1.
    own(m_block && m_block->capacity > n ? n + 1 : std::max<std::size_t>(n * 2, n + 1));
    new (m_block->items() + n) value_type(std::move(p));
    ++m_block->size;
}

void CODPropertyList::push_front(value_type p) {
    // Appends, then rotates the last item to the front, moving all the others up by one: A, B plus
    // C becomes C, A, B. The cost grows with the list, which is short for a component.
    push_back(std::move(p));
    value_type* items = m_block->items();
    std::rotate(items, items + m_block->size - 1, items + m_block->size);
}

void CODPropertyList::erase(const_iterator at) {
    // The position is turned into a number before own(), which may move the items to another block
    // and leave the iterator pointing into the old one.
    const auto index = static_cast<std::size_t>(at - begin());
    const std::size_t n = size();
    if (index >= n) return;
    own(n);
    value_type* items = m_block->items();
    std::move(items + index + 1, items + n, items + index);
    std::destroy_at(items + n - 1);
    --m_block->size;
}

// Replaces one entry for this list alone: own() first separates it from lists that share the
// block. A position past the end is ignored.
void CODPropertyList::set(std::size_t i, value_type p) {
    if (i >= size()) return;
    own(size());
    m_block->items()[i] = std::move(p);
}

using vld::diagram::detail::LoadScope;

// Opens the outermost scope without a component, so that several records read during the session
// are checked against one set of claims.
CODLoadSession::CODLoadSession() : m_scope(std::make_unique<LoadScope>(nullptr)) {}

CODLoadSession::~CODLoadSession() = default;

void CODLoadSession::ClaimExclusive(const void* object) { LoadScope::ClaimExclusive(object); }

void vld::diagram::BeginRecordRead(const void* object) { LoadScope::BeginRead(object); }
void vld::diagram::EndRecordRead(const void* object) { LoadScope::EndRead(object); }
bool vld::diagram::TakeRefusedRecord(const void* object) { return LoadScope::TakeRefused(object); }

namespace {

IODPropertyContainer* setOf(CODProperty* p) {
    // Null is accepted and answers null, which GetPropertyText relies on when it has found no
    // property.
    void* face = nullptr;
    if (p && p->QueryGuid(IID_IODPropertyContainer, &face)) return static_cast<IODPropertyContainer*>(face);
    return nullptr;
}

CRect unionOf(const RECT& a, const RECT& b) {
    RECT r;
    CODGlobal::NormalizedUnion(r, a, b);
    return r;
}

// Each object of a record takes at least its two-byte tag.
void checkCount(CArchive& ar, DWORD count) {
    // With 10 bytes left at most 5 objects can follow, so a count of 6 throws here, before a loop
    // or a reservation acts on it.
    if (count > ar.BytesLeft() / 2) AfxThrowArchiveException(CArchiveException::endOfFile);
}

}  // namespace

// ============================== construction ==============================

CODComponent::PropertyMap& CODComponent::ClassMap() {
    // One map for all components, made at first use so that it does not depend on the order in
    // which static objects are built.
    static PropertyMap map;
    return map;
}

void CODComponent::registerClassProperties() {
    PropertyMap& map = ClassMap();
    if (map.IsRegistered()) return;
    // The chain stops at the first failure, and the map is then emptied and stays unregistered.
    // The next component made starts over instead of finding half the entries.
    const bool ok =
        map.Register(OD_PROP_EDIT, IDS_OD_EDIT, IDS_OD_EDIT_DESC, {}, VT_EMPTY, OD_PROPFLAG_SET, nullptr) &&
        map.Register(OD_PROP_TYPE, IDS_OD_TYPE, IDS_OD_TYPE_DESC, {}, VT_BSTR, OD_PROPFLAG_TEXT, nullptr) &&
        map.Register(OD_PROP_NAME, IDS_OD_NAME, IDS_OD_NAME_DESC, {}, VT_BSTR, OD_PROPFLAG_TEXT, nullptr) &&
        map.Register(OD_PROP_VISIBLE, IDS_OD_VISIBLE, IDS_OD_VISIBLE_DESC, {}, VT_BOOL, OD_PROPFLAG_LIST,
                     ODBoolEnumeration());
    if (ok) map.SetRegistered(true);
    else map.RemoveAll();
}

CODComponent::CODComponent() : m_bMadeForRead(CArchive::TakeMakingForRead()) {
    registerClassProperties();
    // A component made by the archive gets no defaults, since loadRecord replaces the whole list.
    // Until then addShared drops additions as well.
    if (m_bMadeForRead) return;
    AddProperty(CODEditProperties(OD_PROP_EDIT));
    AddProperty(CODStringProperty(OD_PROP_TYPE, ""));
    AddProperty(CODStringProperty(OD_PROP_NAME, ""));
    AddProperty(CODBoolProperty(OD_PROP_VISIBLE, TRUE));
}

// The bases are built fresh, not copied: CopyFrom carries over what a copy should have, and the
// copy starts without a parent.
CODComponent::CODComponent(const CODComponent& src) : CCmdTarget(), CMvcVisualComponent(), CPropertyContainer() {
    registerClassProperties();
    CopyFrom(src);
}

CODComponent::~CODComponent() { destroyChildren(); }

// Each child leaves the array before its hook and its release run, so neither can meet a
// half-removed entry. Unlike RemoveChildAt, this neither releases ids nor renumbers. A child that
// someone else still holds lives on without a parent.
void CODComponent::destroyChildren() {
    while (!m_children.IsEmpty()) {
        CODComponent* child = m_children[m_children.GetUpperBound()];
        m_children.RemoveAt(m_children.GetUpperBound());
        if (!child) continue;
        child->SetParent(nullptr);
        child->OnDetach(this);
        child->Release();
    }
}

CODComponent* CODComponent::Clone() const { return new CODComponent(*this); }

// Children and the transform are copied, while the properties stay the same shared objects. The
// copy belongs to no parent, and it gets no extra object.
void CODComponent::CopyFrom(const CODComponent& src) {
    if (&src == this) return;
    m_nId = src.m_nId;
    m_bTracking = src.m_bTracking;
    m_rcBounds = src.m_rcBounds;
    m_pParent = nullptr;
    destroyChildren();
    m_properties.clear();
    m_children.SetTransform(nullptr);
    m_children.SetExtra(nullptr);
    if (const CODTransform* t = src.GetTransformObject()) m_children.SetTransform(new CODTransform(*t));
    // In reverse, as adding each at the head gives.
    m_properties.assign(src.m_properties.rbegin(), src.m_properties.rend());
    for (INT_PTR i = 0; i < src.m_children.GetSize(); ++i)
        if (src.m_children[i]) AppendChild(src.m_children[i]->Clone());
}

BOOL CODComponent::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    if (guid == IID_IODPropertyContainer || guid == IID_IPropertyContainer) {
        *ppvObj = static_cast<IODPropertyContainer*>(this);
        return TRUE;
    }
    return CMvcVisualComponent::QueryGuid(guid, ppvObj);
}

ULONG CODComponent::Release() {
    // The last reference deletes the object, so the caller must not touch it after an answer of 0.
    // The count is read and changed without any lock.
    if (m_nRefCount == 1) {
        m_nRefCount = 0;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(--m_nRefCount);
}

// ================================== ids ==================================

IODIdGenerator* CODComponent::GetIdGenerator() { return m_pParent ? m_pParent->GetIdGenerator() : nullptr; }

// Gives ids to the whole subtree, children before their parent. Without a generator nothing is
// registered and the answer is 0, even if the component carries an id from its record.
int CODComponent::AssignIds(IODIdGenerator* generator) {
    if (!generator) return 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->AssignIds(generator);
    if (m_nId == 0) {
        generator->RegisterId(generator->NewId(), this);
    } else {
        // An id is kept if it is free or already registered to this component. If another one
        // holds it, as when a copy joins the diagram it was copied from, this component gets a new
        // id and the holder keeps the old one.
        CODComponent* holder = generator->LookupId(m_nId);
        if (!holder) generator->RegisterId(m_nId, this);
        else if (holder != this) generator->RegisterId(generator->NewId(), this);
    }
    return m_nId;
}

// Covers the subtree, but the answer speaks only for this component; what the children's calls
// return is not passed on.
BOOL CODComponent::ReleaseIds(IODIdGenerator* generator) {
    if (!generator) return FALSE;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->ReleaseIds(generator);
    return generator->UnregisterComponent(this);
}

// The generator is found by walking up from this component. In a tree not yet joined to one that
// has a generator it is null, and AssignIds then does nothing.
int CODComponent::RegisterChildIds(CODComponent* child) { return child->AssignIds(GetIdGenerator()); }

void CODComponent::UnregisterChildIds(CODComponent* child) { child->ReleaseIds(GetIdGenerator()); }

// ================================== tree ==================================

CODBspTree* CODComponent::GetParentSpatialIndex() { return m_pParent ? m_pParent->GetSpatialIndex() : nullptr; }

int CODComponent::FindChild(const CODComponent* child) const {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i] == child) return static_cast<int>(i);
    return -1;
}

CODComponent* CODComponent::GetChild(int index) const {
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return m_children[index];
}

namespace {
// A component may join only when it has no parent and is neither the new parent nor one of
// its ancestors; anything else would give it two owners or make a cycle.
bool canAdopt(const CODComponent* parent, const CODComponent* child) {
    if (!child || child->GetParent() || child == parent) return false;
    // Walks from the new parent to the root, so the cost is the depth of the tree and not its
    // size.
    for (const CODComponent* a = parent->GetParent(); a; a = a->GetParent())
        if (a == child) return false;
    return true;
}
}  // namespace

// Answers FALSE and changes nothing if canAdopt refuses. The reference is taken before any hook
// runs, and OnAttach comes before SetParent, so the hook still sees a child without a parent. No
// region is computed here; a caller that needs it follows with UpdateRegion, as
// CreateFromComponents does.
BOOL CODComponent::AppendChild(CODComponent* child) {
    if (!canAdopt(this, child)) return FALSE;
    m_children.Add(child);
    child->AddRef();
    child->m_nChildIndex = GetChildCount() - 1;
    child->OnAttach(this);
    child->SetParent(this);
    PrepareChild(child);
    RegisterChildIds(child);
    return TRUE;
}

// A refused component does not stop the rest; the answer is FALSE if at least one was refused. A
// null set counts as done.
BOOL CODComponent::AppendChildren(const CODComponentSet* children) {
    if (!children) return TRUE;
    BOOL all = TRUE;
    for (INT_PTR i = 0; i < children->GetSize(); ++i)
        if (!AppendChild((*children)[i])) all = FALSE;
    return all;
}

// An index equal to the count appends. The children behind the new one move up by one, so they are
// renumbered at the end, and until then the child's own index is not set either.
BOOL CODComponent::InsertChild(CODComponent* child, int index) {
    if (index < 0 || index > GetChildCount()) return FALSE;
    if (!canAdopt(this, child)) return FALSE;
    m_children.InsertAt(index, child);
    child->AddRef();
    child->OnAttach(this);
    child->SetParent(this);
    PrepareChild(child);
    RegisterChildIds(child);
    ReindexChildren(index);
    return TRUE;
}

// A negative index answers FALSE, while one past the end throws.
BOOL CODComponent::RemoveChildAt(int index) {
    if (index < 0) return FALSE;
    if (index >= GetChildCount()) AfxThrowInvalidArgException();
    CODComponent* child = m_children[index];
    if (!child) return TRUE;
    UnregisterChildIds(child);
    child->SetParent(nullptr);
    m_children.RemoveAt(index);
    child->OnDetach(this);
    // The reference goes last, since this may delete the child, and the id release, SetParent and
    // OnDetach before it still need the object.
    child->Release();
    ReindexChildren(index);
    return TRUE;
}

BOOL CODComponent::RemoveChild(CODComponent* child) {
    const int i = FindChild(child);
    return i < 0 ? FALSE : RemoveChildAt(i);
}

void CODComponent::RemoveAllChildren() {
    while (GetChildCount() > 0) RemoveChildAt(GetChildCount() - 1);
}

void CODComponent::RemoveChildren(const CODComponentSet* children) {
    if (!children) return;
    // Given this component's own set, the loop below would be walking the very array it shrinks,
    // so the case is handled separately.
    if (children == &m_children.Set()) {
        RemoveAllChildren();
        return;
    }
    const CODComponentSet copy = *children;
    for (INT_PTR i = 0; i < copy.GetSize(); ++i) {
        // FindChild only compares pointers, so an entry whose component was deleted by an earlier
        // round is never followed, just not found.
        const int at = FindChild(copy[i]);
        if (at >= 0) RemoveChildAt(at);
    }
}

BOOL CODComponent::InsertChildAt(CODComponent* child, int index, int x, int y) {
    if (!child || FindChild(child) >= 0) return FALSE;
    // The child is moved before it joins, so the move does not make this component rebuild its
    // region through OnChildRegionChanged.
    child->MoveTo(x, y);
    return InsertChild(child, index);
}

BOOL CODComponent::CreateFromComponents(const CODComponentSet* components) {
    // A null set leaves the present children as they are; the region and the names are refreshed
    // all the same.
    if (components) {
        const CODComponentSet copy = *components;
        RemoveAllChildren();
        for (INT_PTR i = 0; i < copy.GetSize(); ++i) AppendChild(copy[i]);
    }
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return SetTypeAndName(IDS_OD_COMPONENT);
}

CODComponent* CODComponent::FindParentOf(const CODComponent* component) {
    // Direct children are checked at each level before the search goes deeper. The component
    // itself does not count as below itself, so asking a root for its own parent gives null.
    if (FindChild(component) >= 0) return this;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i])
            if (CODComponent* p = m_children[i]->FindParentOf(component)) return p;
    return nullptr;
}

BOOL CODComponent::IsDescendant(const CODComponent* component) const {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i] == component) return TRUE;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i] && m_children[i]->IsDescendant(component)) return TRUE;
    return FALSE;
}

// Children before the given position have kept their index, so only those from there on are
// renumbered. A negative start means all.
void CODComponent::ReindexChildren(int from) {
    for (int i = std::max(from, 0); i < GetChildCount(); ++i)
        if (m_children[i]) m_children[i]->m_nChildIndex = i;
}

// An index counts within one parent, so the order means something only for siblings. Null entries
// rank as -1 and come first.
void CODComponent::SortByChildIndex(CODComponentSet& set) {
    std::sort(set.GetData(), set.GetData() + set.GetSize(), [](const CODComponent* a, const CODComponent* b) {
        return (a ? a->GetChildIndex() : -1) < (b ? b->GetChildIndex() : -1);
    });
}

// Turns off selection of a component that is now part of another one. A child without edit
// properties gets a default set with that change. Loading does not pass here, so the flags of a
// record stay as they were saved.
void CODComponent::PrepareChild(CODComponent* child) {
    CODEditProperties edit;
    child->GetProperty(OD_PROP_EDIT, edit);
    edit.SetCanSelect(FALSE);
    child->SetProperty(edit);
}

// =============================== properties ===============================

CODProperty* CODComponent::FindPropertyById(int id, BOOL searchAncestors) const {
    // HasId also accepts the ids of values inside a set, so the property found may have a smaller
    // id of its own. The first match wins. The pointer is borrowed and holds good only until the
    // list changes.
    for (const auto& p : m_properties)
        if (p && p->HasId(id)) return p.get();
    if (searchAncestors && m_pParent) return m_pParent->FindPropertyById(id, TRUE);
    return nullptr;
}

IProperty* CODComponent::GetPropertyDescriptorAt(int index) { return GetPropertyInfoAt(index); }

BOOL CODComponent::GetProperty(int id, CODProperty& out) const { return GetPropertyEx(out, id, FALSE); }

// Fills the caller's own object. Changing that afterwards does not touch the component until it is
// handed to SetProperty.
BOOL CODComponent::GetPropertyEx(CODProperty& out, int id, BOOL searchAncestors) const {
    CODProperty* p = FindPropertyById(id, searchAncestors);
    if (!p) return FALSE;
    out.UpdateFrom(p, 0xFFFF);
    return TRUE;
}

void CODComponent::addShared(const CODProperty& property) {
    if (m_bMadeForRead) return;
    // The cache answers with a property that other components may hold too, so it must never be
    // changed in place. New entries go to the front, where a search meets them first.
    m_properties.push_front(CODPropertyCache::GetInstance().GetShared(property));
}

void CODComponent::SetProperty(const CODProperty& property) {
    if (!ChangeProperty(property, 0xFFFF)) addShared(property);
}

// Replaces instead of modifying: the stored property is cloned, updated under the mask and
// exchanged for the cache's equal object, so other components that share the old one notice
// nothing. It compares the exact id, unlike FindPropertyById, and answers FALSE if there is none.
BOOL CODComponent::ChangeProperty(const CODProperty& property, DWORD mask) {
    for (std::size_t i = 0; i < m_properties.size(); ++i) {
        const SmartPtr<CODProperty>& node = m_properties[i];
        if (!node || node->GetId() != property.GetId()) continue;
        SmartPtr<CODProperty> working(node->Clone());
        working->UpdateFrom(&property, mask);
        m_properties.set(i, CODPropertyCache::GetInstance().GetShared(*working));
        // The entry is read from the list again, because set() may have moved the items to a new
        // block and node may refer to the old one.
        OnPropertyChanged(m_properties[i].get());
        return TRUE;
    }
    return FALSE;
}

BOOL CODComponent::AddProperty(const CODProperty& property) {
    // The search matches by HasId, so a property is also refused when its id falls among the
    // values of a set already present.
    if (FindPropertyById(property.GetId())) return FALSE;
    addShared(property);
    return TRUE;
}

BOOL CODComponent::RemoveProperty(int id) {
    for (auto it = m_properties.begin(); it != m_properties.end(); ++it) {
        if (*it && (*it)->GetId() == id) {
            // Erasing may replace the block the iterator points into, so the loop must not go on
            // after it.
            m_properties.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

// Only changes what exists: a property the component lacks is skipped, where SetProperty would add
// it.
void CODComponent::ChangeProperties(const std::vector<const CODProperty*>& properties) {
    for (const CODProperty* p : properties)
        if (p) ChangeProperty(*p, 0xFFFF);
}

void CODComponent::ShareProperties() {
    CODPropertyCache& cache = CODPropertyCache::GetInstance();
    for (std::size_t i = 0; i < m_properties.size(); ++i)
        if (const SmartPtr<CODProperty>& node = m_properties[i]) {
            SmartPtr<CODProperty> shared = cache.GetShared(*node);
            // Storing only a different object matters: set() would make a private copy of a list
            // block shared with other components, even to write back the same pointer. After it,
            // node must not be used.
            if (shared != node) m_properties.set(i, std::move(shared));
        }
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->ShareProperties();
}

void CODComponent::UpdateSizesForDC(const CDC* dc) {
    // SetProperty replaces entries while the loop runs. The snapshot keeps both the sequence and
    // the old properties alive, so that font and line stay valid.
    const std::vector<SmartPtr<CODProperty>> snapshot(m_properties.begin(), m_properties.end());
    for (const auto& p : snapshot) {
        if (auto* font = dynamic_cast<CODFontProperties*>(p.get()); font && font->GetPointSize() > 0) {
            CODFontProperties copy(*font);
            copy.SetPointSize(font->GetPointSize(), dc);
            SetProperty(copy);
        } else if (auto* line = dynamic_cast<CODLineProperties*>(p.get()); line && line->GetWidth() > 0) {
            CODLineProperties copy(*line);
            copy.SetWidth(line->GetWidth(), dc);
            SetProperty(copy);
        }
    }
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->UpdateSizesForDC(dc);
}

// Goes through SetValue, which changes an existing property and adds none.
void CODComponent::SetName(const CString& name) { SetValue(OD_PROP_NAME, name.GetString()); }

CString CODComponent::GetName() const {
    CString s;
    // No name property, or one that is not a string, gives an empty string.
    if (auto* p = dynamic_cast<CODStringProperty*>(FindPropertyById(OD_PROP_NAME))) s = p->GetStringValue();
    return s;
}

void CODComponent::SetType(const CString& type) { SetValue(OD_PROP_TYPE, type.GetString()); }

CString CODComponent::GetType() const {
    CString s;
    if (auto* p = dynamic_cast<CODStringProperty*>(FindPropertyById(OD_PROP_TYPE))) s = p->GetStringValue();
    return s;
}

BOOL CODComponent::SetTypeAndName(UINT stringId) {
    const char* text = vld::diagram::LoadResourceString(stringId);
    // Tested before either value is written, so a missing text leaves both type and name as they
    // were.
    if (!text) return FALSE;
    SetType(text);
    SetName(text);
    return TRUE;
}

BOOL CODComponent::FinishCreate(UINT stringId) {
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return SetTypeAndName(stringId);
}

// ========================== the container face ==========================

CODProperty* CODComponent::findForValue(int id, int& sub) const {
    CODProperty* p = FindPropertyById(id);
    // A set with id 100 that answers for 103 gives sub 3, the number of the value inside the set;
    // a property asked for by its own id gives 0. When nothing is found, sub is left alone.
    if (p) sub = id - p->GetId();
    return p;
}

BOOL CODComponent::GetPropertyValue(int id, VARIANT& out) {
    int sub = 0;
    CODProperty* p = findForValue(id, sub);
    if (!p) return FALSE;
    if (IODPropertyContainer* set = setOf(p)) return set->GetPropertyValue(sub, out);
    p->GetValue(out);
    return TRUE;
}

// The common path of the setters. The operation is applied to a private clone, never to the shared
// property: to its container face if it has one, otherwise to the property itself. If the set
// refuses the value, the clone is dropped and the component stays unchanged. ChangeProperty then
// stores the result and calls the change hook.
template <class Op>
BOOL CODComponent::changeThroughClone(int id, Op op) {
    int sub = 0;
    CODProperty* p = findForValue(id, sub);
    if (!p) return FALSE;
    SmartPtr<CODProperty> working(p->Clone());
    if (IODPropertyContainer* set = setOf(working.get())) {
        if (!op(*set, sub)) return FALSE;
    } else {
        op(*working, sub);
    }
    return ChangeProperty(*working, 0xFFFF);
}

namespace {
// Applies a typed or VARIANT setter to a set (by sub-value) or a single property.
template <class V>
struct Setter {
    // Held by reference, which is enough because a Setter is made and called within one
    // expression.
    const V& value;
    BOOL operator()(IODPropertyContainer& set, int sub) const { return set.SetValue(sub, value); }
    BOOL operator()(CODProperty& p, int) const {
        p.SetValue(value);
        return TRUE;
    }
};
// The reading counterpart of Setter. It needs no clone, since nothing is changed; the sub-value
// number matters only for a set.
template <class V>
struct Getter {
    V& out;
    BOOL operator()(IODPropertyContainer& set, int sub) const { return set.GetValue(sub, out); }
    BOOL operator()(const CODProperty& p, int) const {
        p.GetValue(out);
        return TRUE;
    }
};
}  // namespace

BOOL CODComponent::SetPropertyValue(int id, const VARIANT& value) {
    return changeThroughClone(id, [&](auto& target, int sub) -> BOOL {
        // The lambda is compiled once for each kind of target, and the two name their setters
        // differently. The test at compile time leaves out the branch that does not fit.
        if constexpr (std::is_same_v<std::decay_t<decltype(target)>, IODPropertyContainer>)
            return target.SetPropertyValue(sub, value);
        else {
            target.SetValue(value);
            return TRUE;
        }
    });
}

// Writes one GetValue and one SetValue for each type named below. Reading asks the shared property
// directly, and writing goes through changeThroughClone.
#define OD_COMPONENT_TYPED(T)                                                                 \
    BOOL CODComponent::GetValue(int id, T& out) {                                             \
        int sub = 0;                                                                          \
        CODProperty* p = findForValue(id, sub);                                               \
        if (!p) return FALSE;                                                                 \
        if (IODPropertyContainer* set = setOf(p)) return Getter<T>{out}(*set, sub);           \
        return Getter<T>{out}(*p, sub);                                                       \
    }                                                                                         \
    BOOL CODComponent::SetValue(int id, T value) {                                            \
        return changeThroughClone(id, [&](auto& target, int sub) { return Setter<T>{value}(target, sub); }); \
    }

OD_COMPONENT_TYPED(float)
OD_COMPONENT_TYPED(DWORD)
OD_COMPONENT_TYPED(long)
OD_COMPONENT_TYPED(int)
#undef OD_COMPONENT_TYPED

BOOL CODComponent::GetValue(int id, CString& out) {
    int sub = 0;
    CODProperty* p = findForValue(id, sub);
    if (!p) return FALSE;
    if (IODPropertyContainer* set = setOf(p)) return set->GetValue(sub, out);
    p->GetValue(out);
    return TRUE;
}

BOOL CODComponent::SetValue(int id, LPCTSTR value) {
    return changeThroughClone(id, [&](auto& target, int sub) { return Setter<LPCTSTR>{value}(target, sub); });
}

BOOL CODComponent::GetSubContainer(int id, IODPropertyContainer** out) {
    if (out) *out = nullptr;
    CODProperty* p = FindPropertyById(id);
    // The search would also find a set by the id of one of its values, so the exact id is
    // required. What is handed out belongs to the shared property and is only borrowed.
    if (!p || p->GetId() != id) return FALSE;
    IODPropertyContainer* set = setOf(p);
    if (!set) return FALSE;
    if (out) *out = set;
    return TRUE;
}

BOOL CODComponent::GetPropertyText(int id, BSTR& out) {
    // The class's own property table is tried first. Only if that gives no text is the set holding
    // the value asked, and an id that belongs to no set answers FALSE.
    if (vld::diagram::detail::GetPropertyText(*this, GetPropertyInfo(id), id, out)) return TRUE;
    int sub = 0;
    CODProperty* p = findForValue(id, sub);
    IODPropertyContainer* set = setOf(p);
    return set ? set->GetPropertyText(sub, out) : FALSE;
}

BOOL CODComponent::SetPropertyText(int id, BSTR text) {
    if (vld::diagram::detail::SetPropertyText(*this, GetPropertyInfo(id), id, text)) return TRUE;
    // A shared set is never changed in place: the text goes to a clone that is stored.
    return changeThroughClone(id, [&](auto& target, int sub) -> BOOL {
        if constexpr (std::is_same_v<std::decay_t<decltype(target)>, IODPropertyContainer>)
            return target.SetPropertyText(sub, text);
        else
            return FALSE;
    });
}

// ================================ transform ================================

void CODComponent::SetTransformObject(CODTransform* transform) { m_children.SetTransform(transform); }

void CODComponent::GetTransform(CODTransform& out) const {
    // Without a transform of its own the component answers a default one, and none is created for
    // it.
    const CODTransform* own = GetTransformObject();
    out = own ? *own : CODTransform();
}

void CODComponent::SetTransform(const CODTransform& transform) { m_children.OwnTransform() = transform; }

// Pushes even when there is no transform, so that each PopTransform has exactly one push to undo.
void CODComponent::PushTransform() { GetThreadTransformStack().Push(GetTransformObject()); }

void CODComponent::PopTransform() { GetThreadTransformStack().Pop(); }

namespace {
std::vector<CODComponent*> ancestorsFromRoot(const CODComponent* c) {
    std::vector<CODComponent*> chain;
    // Collected from the parent upwards, then reversed so that the root comes first. The component
    // itself is not in the chain.
    for (CODComponent* a = c->GetParent(); a; a = a->GetParent()) chain.push_back(a);
    std::reverse(chain.begin(), chain.end());
    return chain;
}
}  // namespace

void CODComponent::PushAncestorTransforms() {
    // The root goes first, which leaves the nearest parent on top of the stack.
    for (CODComponent* a : ancestorsFromRoot(this)) a->PushTransform();
}

void CODComponent::PopAncestorTransforms() {
    // Each call only takes the top off the thread's stack, so it is the number of calls that has
    // to match PushAncestorTransforms, not their order.
    for (CODComponent* a = m_pParent; a; a = a->m_pParent) a->PopTransform();
}

void CODComponent::GetAncestorTransform(CODTransform& transform) const {
    // Composes onto what the caller passes in, from the root down; start with a default transform
    // to get the ancestors' alone.
    for (CODComponent* a : ancestorsFromRoot(this))
        if (const CODTransform* own = a->GetTransformObject()) transform = transform.Compose(*own);
}

void CODComponent::GetTotalTransform(CODTransform& transform) const {
    GetAncestorTransform(transform);
    if (const CODTransform* own = GetTransformObject()) transform = transform.Compose(*own);
}

// ================================ geometry ================================

CODRgn& CODComponent::CalcExtentRegion(CODRgn& out) const {
    // The base answers an empty region. MoveTo, CenterAt, ScaleToSize and FitToRect take their
    // reference rectangle from this method.
    out.Empty();
    return out;
}

void CODComponent::BuildOwnRegion(CODRgn& region) { region.Empty(); }

const CODRgn& CODComponent::ComputeRegion() {
    // Expects the transforms of all ancestors on the thread's stack, as UpdateRegion puts them
    // there. Each level adds its own while its children are computed, so a child called on its own
    // without them would land in the wrong place.
    m_rcPrevBounds = m_rcBounds;
    PushTransform();
    BuildOwnRegion(m_rgn);
    // The extent is kept apart from the bounds: it joins the local extents of the subtree, while
    // the bounds come from the polygons of the region.
    RECT local;
    GetLocalExtent(local);
    m_rcExtent = local;
    // The children first, then their outlines in one go, so that a large drawing's region
    // is allocated once rather than grown child by child.
    auto outlines = static_cast<std::size_t>(m_rgn.GetPolygonCount());
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* child = m_children[i];
        // Children lie anywhere in memory: the one after next is fetched while this one is
        // computed.
        if (i + 2 < m_children.GetSize()) __builtin_prefetch(m_children[i + 2]);
        if (!child) continue;
        outlines += static_cast<std::size_t>(child->ComputeRegion().GetPolygonCount());
        m_rcExtent = unionOf(m_rcExtent, child->m_rcExtent);
    }
    // With one outline of its own and children of 3 and 4, room for 8 is made at once. The second
    // loop then only copies regions that the first has computed.
    m_rgn.Reserve(outlines);
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_rgn.AppendPolygons(m_children[i]->m_rgn);
    // The bounds are worked out once, after the last append, and must be up to date before
    // m_rcBounds takes them.
    m_rgn.RecalcBounds();
    PopTransform();
    m_rcBounds = m_rgn.GetBounds();
    return m_rgn;
}

// Computes the region afresh and copies it to out. The component leaves the parent's spatial index
// before its bounds change and returns with the new ones, so the index never holds it under bounds
// that are being altered. With tellParent FALSE the ancestors keep the regions they had.
CODRgn& CODComponent::UpdateRegion(CODRgn& out, BOOL tellParent) {
    CODBspTree* index = GetParentSpatialIndex();
    if (index) index->RemoveComponent(this);
    PushAncestorTransforms();
    ComputeRegion();
    PopAncestorTransforms();
    if (tellParent && m_pParent) m_pParent->OnChildRegionChanged(this);
    if (index) index->AddComponent(this);
    out = m_rgn;
    return out;
}

void CODComponent::OnChildRegionChanged(CODComponent*) {
    // Puts the region together from those the children already hold, without computing them again,
    // then passes the news up. A change deep in the tree therefore costs one pass over the
    // children at each level up to the root.
    m_rcPrevBounds = m_rcBounds;
    m_rgn.Empty();
    RECT local;
    GetLocalExtent(local);
    m_rcExtent = local;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* child = m_children[i];
        if (!child) continue;
        m_rgn.AppendPolygons(child->m_rgn);
        m_rcExtent = unionOf(m_rcExtent, child->m_rcExtent);
    }
    m_rgn.RecalcBounds();
    m_rcBounds = m_rgn.GetBounds();
    if (m_pParent) m_pParent->OnChildRegionChanged(this);
}

void CODComponent::GetConstrainedSize(SIZE& out, const RECT& rect) const {
    // The base accepts whatever size it is given; ValidateScale corrects its factors when the size
    // accepted here differs.
    out = SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

BOOL CODComponent::UpdateRegionAndNotify() {
    CODRgn tmp;
    UpdateRegion(tmp, TRUE);
    return TRUE;
}

BOOL CODComponent::ContainsPoint(POINT p) const {
    // All four edges count as inside, unlike CRect::PtInRect, which leaves out the right and
    // bottom ones.
    return p.x >= m_rcBounds.left && p.x <= m_rcBounds.right && p.y >= m_rcBounds.top && p.y <= m_rcBounds.bottom;
}

BOOL CODComponent::OverlapsRect(const RECT& r) const {
    auto overlap = [](LONG a0, LONG a1, LONG b0, LONG b1) {
        // Two ranges meet if an end of one lies in the other; testing both ways also catches one
        // range lying wholly inside the other. Touching is enough: 0 to 10 meets 10 to 20.
        return (a0 >= b0 && a0 <= b1) || (a1 >= b0 && a1 <= b1) || (b0 >= a0 && b0 <= a1) || (b1 >= a0 && b1 <= a1);
    };
    return overlap(m_rcBounds.left, m_rcBounds.right, r.left, r.right) &&
           overlap(m_rcBounds.top, m_rcBounds.bottom, r.top, r.bottom);
}

namespace {
void addOnce(CODComponentSet& out, CODComponent* c, int& added) {
    // Counts only what was not in the set yet, so the queries below answer how many components are
    // new to it and not how many matched.
    for (INT_PTR i = 0; i < out.GetSize(); ++i)
        if (out[i] == c) return;
    out.Add(c);
    ++added;
}
}  // namespace

int CODComponent::GetChildrenAtPoint(POINT p, CODComponentSet& out) const {
    int added = 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i] && m_children[i]->ContainsPoint(p)) addOnce(out, m_children[i], added);
    return added;
}

int CODComponent::GetChildrenInRect(const RECT& r, CODComponentSet& out) const {
    CRect n(r);
    n.NormalizeRect();
    int added = 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* c = m_children[i];
        // The child must lie inside entirely. PtInRect leaves out the right and bottom edges, so
        // in a rectangle from 0 to 100 a child whose right edge is at 100 is not included.
        if (c && n.PtInRect(c->m_rcBounds.TopLeft()) && n.PtInRect(c->m_rcBounds.BottomRight()))
            addOnce(out, c, added);
    }
    return added;
}

int CODComponent::GetChildrenInRectPartly(const RECT& r, CODComponentSet& out) const {
    CRect n(r);
    n.NormalizeRect();
    int added = 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* c = m_children[i];
        CRect x;
        // IntersectRect fails for an empty overlap, so a child that merely touches the rectangle,
        // or has no width or height, is not included.
        if (c && x.IntersectRect(n, c->m_rcBounds)) addOnce(out, c, added);
    }
    return added;
}

int CODComponent::HitTest(POINT p, CODComponentSet& out, int tolerance) {
    int count = 0;
    if (m_rgn.HitTest(p.x, p.y, tolerance)) {
        out.Add(this);
        count = 1;
    }
    // Children are tested even when this component is missed, and with no tolerance: the caller's
    // applies to this level only. A parent that is hit stands in the set before its children.
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) count += m_children[i]->HitTest(p, out, 0);
    return count;
}

int CODComponent::GetContainedComponents(CODComponentSet& out) {
    auto* edit = dynamic_cast<CODEditProperties*>(FindPropertyById(OD_PROP_EDIT));
    if (!edit || !edit->GetFlag(8) || !m_pParent) return 0;
    // The component itself is among its parent's children but not in the answer: its own bottom
    // right corner fails the PtInRect test of GetChildrenInRect.
    return m_pParent->GetChildrenInRect(m_rcBounds, out);
}

BOOL CODComponent::HasEditableComponent(const CODComponentSet* set) {
    if (!set) return FALSE;
    for (INT_PTR i = 0; i < set->GetSize(); ++i) {
        const CODComponent* c = (*set)[i];
        if (!c) continue;
        auto* edit = dynamic_cast<CODEditProperties*>(c->FindPropertyById(OD_PROP_EDIT));
        // A component without edit properties counts as editable, as does one with flag 7 set and
        // flag 1 clear. Otherwise its descendants decide, and the first one that counts ends the
        // search.
        if (!edit || (edit->GetFlag(7) && !edit->GetFlag(1))) return TRUE;
        if (HasEditableComponent(&c->m_children.Set())) return TRUE;
    }
    return FALSE;
}

// ================================ moving ================================

BOOL CODComponent::Translate(int dx, int dy) {
    // Moving changes only the transform, which is made here if there is none yet. The region must
    // be recomputed afterwards, as the bounds still describe the old place.
    m_children.OwnTransform().Translate(dx, dy);
    return UpdateRegionAndNotify();
}

BOOL CODComponent::ValidateMove(int& dx, int& dy) {
    CRect r = GetEditRegion().GetBounds();
    r.OffsetRect(dx, dy);
    POINT p;
    SnapPoint(p, r.TopLeft());
    // Corrects the offset so that the moved top left corner lands on the snapped point. With left
    // at 10 and dx 7 the corner comes to 17; if that snaps to 20, dx becomes 10.
    if (p.x != r.left || p.y != r.top) {
        dx += p.x - r.left;
        dy += p.y - r.top;
    }
    return TRUE;
}

BOOL CODComponent::Rotate(int angle, float x, float y, int ax, int ay) {
    m_children.OwnTransform().RotateAbout(angle, x, y, ax, ay);
    return UpdateRegionAndNotify();
}

void CODComponent::Scale(float sx, float sy, float x, float y) {
    m_children.OwnTransform().ScaleAbout(sx, sy, x, y);
    UpdateRegionAndNotify();
}

void CODComponent::ScaleToSize(SIZE size, int handle) {
    // A side of zero would flatten the component, and no later factor could bring its size back,
    // so the request is ignored.
    if (size.cx == 0 || size.cy == 0) return;
    CODRgn extent;
    const CRect r = CalcExtentRegion(extent).GetBounds();
    // The point of the handle is the centre of the scaling and so the one that stays where it is.
    float ax, ay;
    CODGlobal::GetRectHandlePointF(r, handle, ax, ay);
    // The extent in 64 bits, which a component wider or taller than a LONG needs; a zero extent
    // keeps the factor 1 instead of dividing by zero.
    Scale(vld::diagram::SizeFactor(size.cx, std::int64_t{r.right} - r.left),
          vld::diagram::SizeFactor(size.cy, std::int64_t{r.bottom} - r.top), ax, ay);
}

BOOL CODComponent::ValidateScale(float& sx, float& sy, float& x, float& y) {
    const CRect r = GetEditRegion().GetBounds();
    CODTransform t;
    t.ScaleAbout(sx, sy, x, y);
    POINT corners[2] = {r.TopLeft(), r.BottomRight()};
    t.TransformPoints(corners, 2);
    CRect scaled(corners[0], corners[1]);
    SIZE accepted;
    GetConstrainedSize(accepted, scaled);
    // Turns the accepted size back into a factor. For a width of 40 and a factor of 1.5 the size
    // is 60; if 80 is accepted, the factor becomes 80 / 40 = 2. Without a width there is nothing
    // to divide by, and the factor stays.
    if (accepted.cx != scaled.Width() && r.Width() != 0)
        sx = static_cast<float>(accepted.cx) / static_cast<float>(r.Width());
    if (accepted.cy != scaled.Height() && r.Height() != 0)
        sy = static_cast<float>(accepted.cy) / static_cast<float>(r.Height());
    // The factors may have just changed, so the corner is transformed again. The answer tells
    // whether it then lies on its snapped point; the corrected factors reach the caller either
    // way.
    CODTransform again;
    again.ScaleAbout(sx, sy, x, y);
    const POINT topLeft = again.TransformPoint(r.left, r.top);
    POINT snapped;
    SnapPoint(snapped, topLeft);
    return snapped.x == topLeft.x && snapped.y == topLeft.y;
}

BOOL CODComponent::FitToRect(const RECT& rect) {
    const CRect target(rect);
    if (target.IsRectEmpty()) return TRUE;
    CODRgn extent;
    const CRect r = CalcExtentRegion(extent).GetBounds();
    // A component without width or height keeps the factor 1 in that direction, as no factor could
    // stretch it.
    const float fx = r.Width() != 0 ? static_cast<float>(target.Width()) / static_cast<float>(r.Width()) : 1.0f;
    const float fy = r.Height() != 0 ? static_cast<float>(target.Height()) / static_cast<float>(r.Height()) : 1.0f;
    CODTransform& own = m_children.OwnTransform();
    // Scaling about the top left corner leaves that corner in place, so the offset after it is
    // simply target minus corner. From (10,10)-(30,20) to (100,100)-(140,140) the factors are 2
    // and 4, and the shift is 90 both ways.
    own.ScaleAbout(fx, fy, static_cast<float>(r.left), static_cast<float>(r.top));
    own.Translate(target.left - r.left, target.top - r.top);
    return UpdateRegionAndNotify();
}

BOOL CODComponent::MoveTo(int x, int y) {
    CODRgn extent;
    const CRect r = CalcExtentRegion(extent).GetBounds();
    // The coordinates are meant for the top left corner of the extent: with that at (30, 40), a
    // move to (100, 100) translates by 70 and 60.
    return Translate(x - r.left, y - r.top);
}

void CODComponent::CenterAt(int x, int y) {
    CODRgn extent;
    const CRect r = CalcExtentRegion(extent).GetBounds();
    using vld::diagram::Mid;
    using vld::diagram::SatSub;
    // The subtraction stops at the limits of the type, since a far target and a far centre on
    // opposite sides could overflow it.
    Translate(SatSub(x, Mid(r.left, r.right)), SatSub(y, Mid(r.top, r.bottom)));
}

CODComponentPosition* CODComponent::CreatePosition() const { return new CODComponentPosition(this); }

BOOL CODComponent::SetPosition(const CODComponentPosition* position) {
    if (!position) return FALSE;
    const CODTransform* t = position->GetTransform();
    // Copies the transform, as the position keeps its own for later use. A position without one
    // takes the component's transform away. The parent is not told, so its region has to be
    // refreshed separately.
    m_children.SetTransform(t ? new CODTransform(*t) : nullptr);
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    return TRUE;
}

void CODComponent::GetBoundsHandlePointF(int handle, float& x, float& y) const {
    CODGlobal::GetRectHandlePointF(GetEditRegion().GetBounds(), handle, x, y);
}

POINT CODComponent::GetBoundsHandlePoint(int handle) const {
    POINT p;
    CODGlobal::GetRectHandlePoint(p, GetEditRegion().GetBounds(), handle);
    return p;
}

void CODComponent::GetExtentHandlePointF(int handle, float& x, float& y) const {
    CODGlobal::GetRectHandlePointF(m_rcExtent, handle, x, y);
}

POINT CODComponent::GetExtentHandlePoint(int handle) const {
    POINT p;
    CODGlobal::GetRectHandlePoint(p, m_rcExtent, handle);
    return p;
}

void CODComponent::GetVertices(std::vector<POINT>& out) const {
    out.clear();
    // The eight handles of the bounds, in the order of their numbers, so that the index in
    // GetVertex is a handle number.
    for (int h = 0; h < 8; ++h) {
        POINT p;
        CODGlobal::GetRectHandlePoint(p, m_rcBounds, h);
        out.push_back(p);
    }
}

POINT CODComponent::GetVertex(int index) const {
    std::vector<POINT> v;
    GetVertices(v);
    if (index < 0 || index >= static_cast<int>(v.size())) AfxThrowInvalidArgException();
    return v[static_cast<std::size_t>(index)];
}

void CODComponent::GetTransformedVertices(std::vector<POINT>& out) const {
    // The base adds no points of its own and does not clear out, so results are appended.
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        if (!m_children[i]) continue;
        std::vector<POINT> child;
        m_children[i]->GetTransformedVertices(child);
        // Each level applies only its own transform to what its children return, so by the time a
        // point reaches the top it has passed through every level between.
        if (const CODTransform* own = GetTransformObject()) own->TransformPoints(child.data(), static_cast<int>(child.size()));
        out.insert(out.end(), child.begin(), child.end());
    }
}

// ================================ drawing ================================

void CODComponent::Draw(CDC* dc) {
    if (!dc) return;
    int visible = 1;
    // A component without a visible property is drawn. A hidden one hides its children too,
    // because they are drawn from OnDraw, which is not reached.
    if (FindPropertyById(OD_PROP_VISIBLE) && GetValue(OD_PROP_VISIBLE, visible) && visible == 0) return;
    PushTransform();
    PrepareDC(dc);
    OnDraw(dc);
    CleanupDC(dc);
    PopTransform();
}

namespace {
template <class T>
T* ownSet(const CODComponent::PropertyList& list, int id) {
    for (const auto& p : list)
        if (p && p->GetId() == id) return dynamic_cast<T*>(p.get());
    return nullptr;
}
}  // namespace

void CODComponent::PrepareDC(CDC* dc) {
    // The level is kept for CleanupDC, which undoes all the selections below in one step. It is a
    // member, so the two calls must come in pairs for a component; children use their own.
    m_nSavedDC = dc->SaveDC();
    if (m_bTracking) {
        dc->SelectObject(CPen(PS_DOT, 0, RGB(0, 0, 0)));
        dc->SelectStockObject(HOLLOW_BRUSH);
        // With this mode, drawing the same outline a second time restores the pixels beneath, so a
        // tracking outline can be wiped by repeating it. The properties are left out of account
        // here.
        dc->SetROP2(R2_NOTXORPEN);
        dc->SetBkMode(TRANSPARENT);
        return;
    }
    if (auto* line = ownSet<CODLineProperties>(m_properties, OD_PROP_LINE)) {
        dc->SelectObject(line->GetPen(dc));
        dc->SetBkMode(TRANSPARENT);
    }
    if (auto* fill = ownSet<CODFillProperties>(m_properties, OD_PROP_FILL)) {
        dc->SelectObject(fill->GetBrush(dc));
        // Comes after the line on purpose: the background mode of the fill replaces the
        // TRANSPARENT set above.
        dc->SetBkMode(fill->GetBkMode());
        dc->SetBkColor(fill->GetBkColor());
    }
    if (auto* font = ownSet<CODFontProperties>(m_properties, OD_PROP_FONT)) {
        dc->SelectObject(font->CreateFont(dc));
        dc->SetTextColor(font->GetColor());
    }
}

void CODComponent::CleanupDC(CDC* dc) {
    // SaveDC answers 0 when it fails, and then there is no level to go back to.
    if (m_nSavedDC > 0) dc->RestoreDC(m_nSavedDC);
    m_nSavedDC = 0;
}

void CODComponent::OnDraw(CDC* dc) {
    // Children are drawn in list order, so a later one covers an earlier one where they overlap.
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->Draw(dc);
}

void CODComponent::DrawTracking(CDC* dc) {
    SetTrackingMode(TRUE);
    Draw(dc);
    SetTrackingMode(FALSE);
}

void CODComponent::SetTrackingMode(BOOL on) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->SetTrackingMode(on);
    m_bTracking = on != FALSE;
}

void CODComponent::MoveBy(int dx, int dy) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->MoveBy(dx, dy);
    SetOrigin(m_rcBounds.left + dx, m_rcBounds.top + dy);
}

CPoint CODComponent::SetOrigin(int x, int y) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->SetOrigin(x, y);
    return CMvcVisualComponent::SetOrigin(x, y);
}

CPoint CODComponent::OffsetOrigin(int dx, int dy) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) m_children[i]->OffsetOrigin(dx, dy);
    return CMvcVisualComponent::OffsetOrigin(dx, dy);
}

int CODComponent::CompareCentreX(const CODComponent* a, const CODComponent* b) {
    const LONG ca = vld::diagram::Mid(a->m_rcBounds.left, a->m_rcBounds.right),
               cb = vld::diagram::Mid(b->m_rcBounds.left, b->m_rcBounds.right);
    // Compares instead of subtracting, as the difference of two LONG values could overflow and
    // turn the sign around.
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

int CODComponent::CompareCentreY(const CODComponent* a, const CODComponent* b) {
    const LONG ca = vld::diagram::Mid(a->m_rcBounds.top, a->m_rcBounds.bottom),
               cb = vld::diagram::Mid(b->m_rcBounds.top, b->m_rcBounds.bottom);
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

// ================================ record ================================

void CODComponent::prefetchRecord(const CArchive& ar) const {
    if (const CODTransform* own = GetTransformObject()) ar.PrefetchWritten(own);
    // Whether each reference was written before is read from the object or the archive's
    // table: that memory is asked for together rather than missed one after the other.
    constexpr std::size_t kAhead = 16;
    // Only hints to the memory, with no effect on what is written. Sixteen is the limit for each
    // list, so that a component with thousands of children does not flood the cache before the
    // first is used.
    for (std::size_t i = 0; i < std::min(m_properties.size(), kAhead); ++i) ar.PrefetchWritten(m_properties[i].get());
    const auto children = static_cast<std::size_t>(m_children.GetSize());
    for (std::size_t i = 0; i < std::min(children, kAhead); ++i) ar.PrefetchWritten(m_children[static_cast<INT_PTR>(i)]);
}

void CODComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        prefetchRecord(ar);
        // The order written here is the one loadRecord reads for schema 2: schema, id, bounds,
        // transform, counted properties, counted children, extra object. A change on one side
        // needs the same on the other and a new schema number.
        ar << static_cast<DWORD>(2) << m_nId << static_cast<const RECT&>(m_rcBounds);
        ar.WriteObject(GetTransformObject());
        ar << static_cast<DWORD>(m_properties.size());
        // Null entries are written as well, since the count already includes them; loadRecord
        // skips them.
        for (const auto& p : m_properties) ar.WriteObject(p.get());
        ar << static_cast<DWORD>(m_children.GetSize());
        for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
            // The next child is fetched while this one is written.
            if (i + 1 < m_children.GetSize()) __builtin_prefetch(m_children[i + 1]);
            ar.WriteObject(m_children[i]);
        }
        ar.WriteObject(GetExtraObject());
        return;
    }

    // Stays open while the children are read through the archive, which puts this component on the
    // stack that InProgress searches. It also closes when the reading throws.
    LoadScope scope(this);
    loadRecord(ar);
    // Drawing arithmetic on what was read must not overflow.
    vld::diagram::RequireGeometryInRange(*this);
}

void CODComponent::loadRecord(CArchive& ar) {
    DWORD schema;
    ar >> schema;
    m_properties.clear();
    // From here on addShared accepts properties again, so the component behaves like one made in
    // the usual way.
    m_bMadeForRead = false;
    ar >> m_nId;
    auto readTransform = [&] {
        CObject* t = ar.ReadObject(RUNTIME_CLASS(CODTransform));
        // Claimed before it is handed over: if two components refer to one transform, the second
        // throws here while it does not own it, and the transform is not deleted twice.
        LoadScope::ClaimExclusive(t);
        m_children.SetTransform(static_cast<CODTransform*>(t));
    };
    if (schema >= 2) {
        RECT r;
        ar >> r;
        m_rcBounds = r;
        readTransform();
    } else {
        // The older layout keeps type and name as plain strings before the bounds, and visibility
        // as a number after the transform. They become ordinary properties, so the list starts
        // with type, name and visible, followed by the counted ones.
        CString type, name;
        ar >> type;
        m_properties.push_back(SmartPtr<CODProperty>(new CODStringProperty(OD_PROP_TYPE, type)));
        ar >> name;
        m_properties.push_back(SmartPtr<CODProperty>(new CODStringProperty(OD_PROP_NAME, name)));
        RECT r;
        ar >> r;
        m_rcBounds = r;
        readTransform();
        DWORD visible;
        ar >> visible;
        m_properties.push_back(SmartPtr<CODProperty>(new CODBoolProperty(OD_PROP_VISIBLE, static_cast<BOOL>(visible))));
    }
    DWORD count;
    ar >> count;
    checkCount(ar, count);
    // A damaged count must not reserve much before the objects are there.
    m_properties.reserve(m_properties.size() + std::min<DWORD>(count, 64));
    for (DWORD i = 0; i < count; ++i) {
        auto* p = static_cast<CODProperty*>(ar.ReadObject(RUNTIME_CLASS(CODProperty)));
        // Null entries are left out, so the list may end up shorter than the count.
        if (!p) continue;
        // Many components may refer to one property, each holding a reference, but not to an
        // object that already has a single owner.
        LoadScope::ClaimShared(p);
        m_properties.push_back(SmartPtr<CODProperty>(p));
    }
    // The list is final here, which ShareList needs: a later addition would separate it from the
    // shared block again.
    LoadScope::ShareList(m_properties);
    ar >> count;
    checkCount(ar, count);
    RemoveAllChildren();
    for (DWORD i = 0; i < count; ++i) {
        auto* child = static_cast<CODComponent*>(ar.ReadObject(RUNTIME_CLASS(CODComponent)));
        // A reference to a component still being read (itself or an ancestor) would close a
        // cycle: it is dropped, and the archive told so, so that it deletes that component
        // should its record fail after all (it keeps objects referred to while they are read).
        if (!child) continue;
        if (LoadScope::InProgress(child)) {
            ar.DropReference(child);
            continue;
        }
        // The archive answers a repeated reference with the same object, so a child that already
        // has a parent was listed twice. Adding it would put it in two places of the tree.
        if (child->m_pParent) AfxThrowArchiveException(CArchiveException::badIndex);
        LoadScope::ClaimExclusive(child);
        // Joined by hand and not through AppendChild, so OnAttach and PrepareChild do not run and
        // the child keeps the edit properties it was saved with.
        m_children.Add(child);
        child->AddRef();
        child->m_pParent = this;
        RegisterChildIds(child);
        child->m_nChildIndex = GetChildCount() - 1;
    }
    // No class is demanded, so the kind of object decides how it is owned: a property is shared
    // and referenced, a component has this one owner and is referenced, and anything else is
    // simply owned.
    CObject* extra = ar.ReadObject(nullptr);
    if (auto* p = dynamic_cast<CODProperty*>(extra)) {
        LoadScope::ClaimShared(p);
        p->AddRef();
    } else if (auto* c = dynamic_cast<CODComponent*>(extra)) {
        if (LoadScope::InProgress(c)) {  // a cycle: dropped, as for children
            ar.DropReference(c);
            return;
        }
        if (c->m_pParent) AfxThrowArchiveException(CArchiveException::badIndex);
        LoadScope::ClaimExclusive(c);
        c->AddRef();
    } else {
        LoadScope::ClaimExclusive(extra);
    }
    m_children.SetExtra(extra);
}

void CODComponent::ExtraDeleter::operator()(CObject* o) const {
    // The counterpart of the end of loadRecord: what got a reference there gives it back here, and
    // only other objects are deleted outright.
    if (auto* p = dynamic_cast<CODProperty*>(o)) p->Release();
    else if (auto* c = dynamic_cast<CODComponent*>(o)) c->Release();
    else delete o;
}

// ============================== children block ==============================

CODComponent::Children::Block& CODComponent::Children::own() {
    // Made when something has to be stored, so a component without children, transform or extra
    // object carries only an empty pointer. Methods that merely read or clear should not come
    // here.
    if (!m_block) m_block = std::make_unique<Block>();
    return *m_block;
}

const CODComponentSet& CODComponent::Children::empty() {
    // One empty set stands in for all components that have no block, so it must never be changed.
    static const CODComponentSet none;
    return none;
}

void CODComponent::Children::RemoveAt(INT_PTR i, INT_PTR count) {
    if (m_block) m_block->set.RemoveAt(i, count);
    else CODComponentSet().RemoveAt(i, count);  // the array's answer to the index, nothing made
}

CODTransform& CODComponent::Children::OwnTransform() {
    Block& block = own();
    // Makes a default transform at the first request, for callers about to change it. To find out
    // whether there is one, use GetTransformObject, which leaves the component as it is.
    if (!block.transform) block.transform = std::make_unique<CODTransform>();
    return *block.transform;
}

void CODComponent::Children::SetTransform(CODTransform* transform) {
    // Clearing what was never there must not create a block.
    if (!transform && !m_block) return;
    Block& block = own();
    // Takes ownership of the pointer. Setting the one already held has to do nothing, because
    // reset() with the same pointer would delete it and keep the dead address.
    if (transform != block.transform.get()) block.transform.reset(transform);
}

void CODComponent::Children::SetExtra(CObject* extra) {
    if (!extra && !m_block) return;
    // Takes over the object, or the reference loadRecord added for it. The one held before goes
    // through ExtraDeleter.
    own().extra.reset(extra);
}

// ============================== ordered set ==============================

INT_PTR CODComponentOrderedSet::Add(CODComponent* component) {
    // Inserts before the first entry that compares greater, so equal ones stay in the order they
    // came: adding a 3 to 1, 3, 3, 5 puts it at index 3. This expects the set to be in order
    // already. Without a comparison the component is appended.
    if (m_compare) {
        for (INT_PTR i = 0; i < GetSize(); ++i) {
            if (m_compare((*this)[i], component) > 0) {
                InsertAt(i, component);
                return i;
            }
        }
    }
    return CCArray_T<CODComponent*>::Add(component);
}

INT_PTR CODComponentOrderedSet::AddAll(const CODComponentSet& set) {
    INT_PTR first = -1;
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        if (!set[i]) continue;
        // Each component goes to its own place in the order, so a later one may still push back
        // the first, whose position at the time of adding is what the caller gets. An empty set
        // answers -1.
        const INT_PTR at = Add(set[i]);
        if (i == 0) first = at;
    }
    return first;
}
