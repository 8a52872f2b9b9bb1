#pragma once
// The diagram component: the base of every part of a drawing. It carries an id unique in its
// model, a place in a tree of counted children, an optional transform, an id-keyed list of
// shared, copy-on-write properties, a region for hit testing and bounds, drawing with its
// property sets, and its archive record.
//
// The visual face's Draw is the drawing entry (transform, device-context preparation, the
// component's own OnDraw, clean-up); OnDraw is what each class overrides to paint itself
// (the base paints its children).
#include <atomic>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "vld/ccarray.h"
#include "vld/diagram/mvc.h"
#include "vld/diagram/propcontainer.h"
#include "vld/diagram/property.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/rgn.h"
#include "vld/diagram/transform.h"
#include "vld/object.h"

class CODComponent;
class CODComponentPosition;
class CODBspTree;

using CODComponentSet = CCArray_T<CODComponent*>;

// The id allocator of a model.
class IODIdGenerator {
public:
    // A non-zero id no component of the model holds.
    virtual int NewId() = 0;
    // Maps the id to the component and writes it into the component; FALSE for 0 or an id
    // mapped to another component.
    virtual BOOL RegisterId(int id, CODComponent* component) = 0;
    virtual BOOL UnregisterComponent(CODComponent* component) = 0;
    virtual BOOL UnregisterId(int id) = 0;
    virtual CODComponent* LookupId(int id) = 0;

protected:
    ~IODIdGenerator() = default;
};

// The properties of a component, in order. Copies share one array until one of them changes
// (the changed one takes a copy of its own); components read with the same properties share
// their list, as a large drawing repeats a few sets over and over.
class CODPropertyList {
public:
    using value_type = SmartPtr<CODProperty>;
    using const_iterator = const value_type*;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    CODPropertyList() = default;
    CODPropertyList(const CODPropertyList& other) noexcept : m_block(other.m_block) { retain(); }
    CODPropertyList& operator=(const CODPropertyList& other) noexcept;
    CODPropertyList(CODPropertyList&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    CODPropertyList& operator=(CODPropertyList&& other) noexcept;
    ~CODPropertyList() { release(); }

    std::size_t size() const { return m_block ? m_block->size : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return m_block ? m_block->items() : nullptr; }
    const_iterator end() const { return begin() + size(); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    const value_type& operator[](std::size_t i) const { return begin()[i]; }
    // Same objects in the same order.
    bool operator==(const CODPropertyList& other) const;
    std::size_t Hash() const;
    bool SharesWith(const CODPropertyList& other) const { return m_block && m_block == other.m_block; }

    void clear();
    void reserve(std::size_t count);
    void push_back(value_type p);
    void push_front(value_type p);
    void erase(const_iterator at);
    void set(std::size_t i, value_type p);
    // The list becomes [first, last).
    template <class It>
    void assign(It first, It last) {
        clear();
        for (; first != last; ++first) push_back(*first);
    }

private:
    struct alignas(value_type) Block {
        std::atomic<int> owners;
        std::uint32_t size;
        std::uint32_t capacity;
        value_type* items() { return reinterpret_cast<value_type*>(this + 1); }
        const value_type* items() const { return reinterpret_cast<const value_type*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(value_type) == 0);
    void retain() const noexcept {
        if (m_block) m_block->owners.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;
    // Makes the array this list's own, with room for at least count entries.
    void own(std::size_t count);

    Block* m_block = nullptr;
};

class CODComponent : public CCmdTarget,
                     public CMvcVisualComponent,
                     public CPropertyContainer<IODPropertyContainer, CPropertyNoopAccessor> {
    DECLARE_SERIAL(CODComponent)
public:
    using PropertyList = CODPropertyList;

    CODComponent();
    CODComponent(const CODComponent& src);
    CODComponent& operator=(const CODComponent&) = delete;
    ~CODComponent() override;

    // ---- identity and counting (all faces share one count: the property-container face's) ----
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_nRefCount); }
    ULONG Release() override;
    LONG GetRefCount() const { return m_nRefCount; }
    int GetId() const { return m_nId; }
    void SetId(int id) { m_nId = id; }
    int GetChildIndex() const { return m_nChildIndex; }
    void SetChildIndex(int index) { m_nChildIndex = index; }

    virtual CODComponent* Clone() const;
    void CopyFrom(const CODComponent& src);

    // ---- ids ----
    virtual IODIdGenerator* GetIdGenerator();
    virtual int AssignIds(IODIdGenerator* generator);
    virtual BOOL ReleaseIds(IODIdGenerator* generator);
    virtual int RegisterChildIds(CODComponent* child);
    virtual void UnregisterChildIds(CODComponent* child);

    // ---- tree ----
    virtual CODBspTree* GetSpatialIndex() { return nullptr; }
    virtual CODBspTree* GetParentSpatialIndex();
    CODComponentSet& GetChildren() { return m_children.OwnSet(); }
    const CODComponentSet& GetChildren() const { return m_children.Set(); }
    int GetChildCount() const { return static_cast<int>(m_children.GetSize()); }
    virtual void SetParent(CODComponent* parent) { m_pParent = parent; }
    CODComponent* GetParent() const { return m_pParent; }
    int FindChild(const CODComponent* child) const;
    CODComponent* GetChild(int index) const;
    // FALSE for none, a component that already has a parent, this component or one of its
    // ancestors; nothing changes then.
    virtual BOOL AppendChild(CODComponent* child);
    virtual BOOL AppendChildren(const CODComponentSet* children);
    virtual BOOL InsertChild(CODComponent* child, int index);
    // FALSE for a negative index; an index at or beyond the count raises the framework's
    // invalid-argument exception.
    virtual BOOL RemoveChildAt(int index);
    BOOL RemoveChild(CODComponent* child);
    void RemoveAllChildren();
    void RemoveChildren(const CODComponentSet* children);
    BOOL InsertChildAt(CODComponent* child, int index, int x, int y);
    BOOL CreateFromComponents(const CODComponentSet* components);
    CODComponent* FindParentOf(const CODComponent* component);
    virtual BOOL IsDescendant(const CODComponent* component) const;
    void ReindexChildren(int from);
    static void SortByChildIndex(CODComponentSet& set);
    virtual void PrepareChild(CODComponent* child);
    virtual BOOL CanGroup(const CODComponentSet*) { return TRUE; }
    virtual void OnAttach(CODComponent*) {}
    virtual void OnDetach(CODComponent*) {}
    virtual void OnGrouped(CODComponent*) {}

    // ---- properties ----
    const PropertyList& GetProperties() const { return m_properties; }
    // Borrowed; a set answers for its own id and its sub-value ids.
    CODProperty* FindPropertyById(int id, BOOL searchAncestors = FALSE) const;
    virtual IProperty* GetPropertyDescriptorAt(int index);
    virtual BOOL GetProperty(int id, CODProperty& out) const;
    BOOL GetPropertyEx(CODProperty& out, int id, BOOL searchAncestors) const;
    virtual void SetProperty(const CODProperty& property);
    virtual BOOL ChangeProperty(const CODProperty& property, DWORD mask);
    virtual BOOL AddProperty(const CODProperty& property);
    virtual BOOL ReplaceProperty(const CODProperty& property) { return ChangeProperty(property, 0xFFFF); }
    virtual BOOL RemoveProperty(int id);
    virtual void OnPropertyChanged(CODProperty*) {}
    virtual void OnContainerPropertyChanged(int) {}
    virtual void ChangeProperties(const std::vector<const CODProperty*>& properties);
    void ShareProperties();
    virtual void UpdateSizesForDC(const CDC* dc);
    virtual void SetName(const CString& name);
    CString GetName() const;
    void SetType(const CString& type);
    CString GetType() const;
    BOOL SetTypeAndName(UINT stringId);
    BOOL FinishCreate(UINT stringId);

    // ---- the property-container face, by full property id ----
    PropertyMap& GetPropertyMap() const override { return ClassMap(); }
    static PropertyMap& ClassMap();
    BOOL GetPropertyValue(int id, VARIANT& out) override;
    BOOL SetPropertyValue(int id, const VARIANT& value) override;
    BOOL GetSubContainer(int id, IODPropertyContainer** out) override;
    BOOL GetPropertyText(int id, BSTR& out) override;
    BOOL SetPropertyText(int id, BSTR text) override;
    BOOL GetValue(int id, float& out) override;
    BOOL GetValue(int id, DWORD& out) override;
    BOOL GetValue(int id, long& out) override;
    BOOL GetValue(int id, int& out) override;
    BOOL GetValue(int id, CString& out) override;
    BOOL SetValue(int id, float value) override;
    BOOL SetValue(int id, DWORD value) override;
    BOOL SetValue(int id, long value) override;
    BOOL SetValue(int id, int value) override;
    BOOL SetValue(int id, LPCTSTR value) override;

    // ---- transform ----
    CODTransform* GetTransformObject() const { return m_children.Transform(); }
    // Takes ownership.
    void SetTransformObject(CODTransform* transform);
    void GetTransform(CODTransform& out) const;
    void SetTransform(const CODTransform& transform);
    virtual void PushTransform();
    virtual void PopTransform();
    void PushAncestorTransforms();
    void PopAncestorTransforms();
    void GetAncestorTransform(CODTransform& transform) const;
    void GetTotalTransform(CODTransform& transform) const;

    // ---- geometry ----
    const CODRgn& GetRegion() const { return m_rgn; }
    const CRect& GetExtentRect() const { return m_rcExtent; }
    const CRect& GetPrevBounds() const { return m_rcPrevBounds; }
    // What observers invalidate for the area the component covered before an edit.
    void SetPrevBounds(const RECT& bounds) { m_rcPrevBounds = bounds; }
    virtual CODRgn& CalcExtentRegion(CODRgn& out) const;
    virtual CODRgn& UpdateRegion(CODRgn& out, BOOL tellParent);
    // The component's own outline under the top of the thread's transform stack.
    virtual void BuildOwnRegion(CODRgn& region);
    virtual void OnChildRegionChanged(CODComponent* child);
    virtual const CODRgn& ComputeRegion();
    virtual const CODRgn& GetEditRegion() const { return m_rgn; }
    virtual void SnapPoint(POINT& out, POINT p) const { out = p; }
    virtual void GetConstrainedSize(SIZE& out, const RECT& rect) const;
    virtual void GetLocalExtent(RECT& out) const { out = RECT{0, 0, 0, 0}; }
    virtual BOOL TakeFocus() { return FALSE; }
    virtual BOOL UpdateRegionAndNotify();

    BOOL ContainsPoint(POINT p) const;
    BOOL OverlapsRect(const RECT& r) const;
    int GetChildrenAtPoint(POINT p, CODComponentSet& out) const;
    int GetChildrenInRect(const RECT& r, CODComponentSet& out) const;
    int GetChildrenInRectPartly(const RECT& r, CODComponentSet& out) const;
    virtual int HitTest(POINT p, CODComponentSet& out, int tolerance);
    virtual int GetContainedComponents(CODComponentSet& out);
    static BOOL HasEditableComponent(const CODComponentSet* set);
    virtual int GetAttachedComponents(CODComponentSet& out) { return GetContainedComponents(out); }
    virtual int CollectDependents(CODComponentSet&) { return 0; }

    virtual BOOL Translate(int dx, int dy);
    virtual BOOL ValidateMove(int& dx, int& dy);
    virtual BOOL Rotate(int angle, float x, float y, int ax, int ay);
    virtual BOOL AcceptScale(float&, float&, float&, float&) { return TRUE; }
    virtual void ScaleToSize(SIZE size, int handle);
    using CMvcVisualComponent::Scale;  // the visual face's integer form stays callable
    virtual void Scale(float sx, float sy, float x, float y);
    virtual BOOL ValidateScale(float& sx, float& sy, float& x, float& y);
    virtual BOOL FitToRect(const RECT& rect);
    virtual BOOL MoveTo(int x, int y);
    virtual void CenterAt(int x, int y);

    virtual CODComponentPosition* CreatePosition() const;
    virtual BOOL SetPosition(const CODComponentPosition* position);

    virtual void GetBoundsHandlePointF(int handle, float& x, float& y) const;
    virtual POINT GetBoundsHandlePoint(int handle) const;
    virtual void GetExtentHandlePointF(int handle, float& x, float& y) const;
    virtual POINT GetExtentHandlePoint(int handle) const;
    virtual void GetVertices(std::vector<POINT>& out) const;
    virtual POINT GetVertex(int index) const;
    virtual void GetTransformedVertices(std::vector<POINT>& out) const;
    virtual BOOL CanAddVertex() const { return FALSE; }
    virtual BOOL CanRemoveVertex() const { return FALSE; }

    // ---- drawing ----
    void Draw(CDC* dc) override;
    void PrepareDC(CDC* dc) override;
    void CleanupDC(CDC* dc) override;
    // The component's own painting; the base paints its children.
    virtual void OnDraw(CDC* dc);
    virtual void DrawTracking(CDC* dc);
    void SetTrackingMode(BOOL on);
    BOOL IsTracking() const { return m_bTracking ? TRUE : FALSE; }
    void MoveBy(int dx, int dy) override;
    CPoint SetOrigin(int x, int y) override;
    CPoint OffsetOrigin(int dx, int dy) override;

    CObject* GetExtraObject() const { return m_children.Extra(); }

    void Serialize(CArchive& ar) override;

    // Ordering of the model's spacing operations: horizontal and vertical centres.
    static int CompareCentreX(const CODComponent* a, const CODComponent* b);
    static int CompareCentreY(const CODComponent* a, const CODComponent* b);

protected:
    // Made by the archive for a record that is about to be read into it: constructors leave
    // out the parts the record replaces.
    bool IsMadeForRead() const { return m_bMadeForRead; }
    // Asks for the memory the stored record reads (transform, and the archive's entries for it,
    // the properties and the children), so that it arrives while the derived parts are written.
    void prefetchRecord(const CArchive& ar) const;
    void addShared(const CODProperty& property);  // the pooled equal, at the head
    void removeAllProperties() { m_properties.clear(); }
    PropertyList& properties() { return m_properties; }
    // Finds the set or the single property answering for id; sub is the id relative to it.
    CODProperty* findForValue(int id, int& sub) const;
    template <class Op>
    BOOL changeThroughClone(int id, Op op);
    // Adds the own region and extent of the children, as ComputeRegion and
    // OnChildRegionChanged do.
    void setBoundsFromRegion();
    void setTransformOrIdentity(CODTransform*& t);
    static void registerClassProperties();
    void loadRecord(CArchive& ar);

private:
    // One word, in the room the bases leave before the first eight-byte member. The device
    // context's depth saved by PrepareDC (it copies the pens, brushes and fonts selected, so
    // none is kept here): a depth beyond 2^29 saved states cannot be reached.
    int m_nSavedDC : 30 = 0;
    bool m_bTracking : 1 = false;
    // Made by the archive for a record, which brings every property: until that record is
    // read, the defaults of the constructors are not made (the record would drop them).
    bool m_bMadeForRead : 1 = false;

protected:

    // Counted diagram objects are held by a reference, anything else is owned.
    struct ExtraDeleter {
        void operator()(CObject* o) const;
    };
    using ExtraPtr = std::unique_ptr<CObject, ExtraDeleter>;

    // The children in order, and with them the component's own transform and extra object.
    // Most components of a drawing are leaves with neither (the parts of a symbol), so the
    // three live in a block made when the first of them is set, and a leaf keeps one word.
    // Once made, the block stays until the component goes: references to the array stay good.
    class Children {
    public:
        INT_PTR GetSize() const { return m_block ? m_block->set.GetSize() : 0; }
        bool IsEmpty() const { return GetSize() == 0; }
        INT_PTR GetUpperBound() const { return GetSize() - 1; }
        // A bad index raises the framework's invalid-argument exception, as the array does.
        CODComponent* operator[](INT_PTR i) const { return Set()[i]; }
        INT_PTR Add(CODComponent* child) { return own().set.Add(child); }
        void InsertAt(INT_PTR i, CODComponent* child) { own().set.InsertAt(i, child); }
        void RemoveAt(INT_PTR i, INT_PTR count = 1);
        // A leaf answers one shared empty array.
        const CODComponentSet& Set() const { return m_block ? m_block->set : empty(); }
        // The array itself, made if there is none yet.
        CODComponentSet& OwnSet() { return own().set; }

        CODTransform* Transform() const { return m_block ? m_block->transform.get() : nullptr; }
        CODTransform& OwnTransform();
        void SetTransform(CODTransform* transform);
        CObject* Extra() const { return m_block ? m_block->extra.get() : nullptr; }
        void SetExtra(CObject* extra);

    private:
        struct Block {
            CODComponentSet set;
            std::unique_ptr<CODTransform> transform;
            ExtraPtr extra;
        };
        Block& own();
        static const CODComponentSet& empty();

        std::unique_ptr<Block> m_block;
    };

    CODRgn m_rgn;
    CRect m_rcExtent;
    CRect m_rcPrevBounds;
    CODComponent* m_pParent = nullptr;
    Children m_children;

private:
    void destroyChildren();

    int m_nId = 0;
    int m_nChildIndex = 0;
    PropertyList m_properties;
};

namespace vld::diagram::detail {
class LoadScope;
}

// One ownership check over several objects read in turn from one archive, for readers of a
// list of records: an object that one record took as its own (a child, a transform) cannot be
// taken again by a later record, which would delete it twice.
class CODLoadSession {
public:
    CODLoadSession();
    ~CODLoadSession();
    CODLoadSession(const CODLoadSession&) = delete;
    CODLoadSession& operator=(const CODLoadSession&) = delete;
    // Takes the object for the reader itself; the archive's bad-index exception when a record
    // took it already.
    static void ClaimExclusive(const void* object);

private:
    std::unique_ptr<vld::diagram::detail::LoadScope> m_scope;
};

// A component array kept ordered by a comparison; equal members keep insertion order.
class CODComponentOrderedSet : public CCArray_T<CODComponent*> {
public:
    using Compare = int (*)(const CODComponent*, const CODComponent*);
    explicit CODComponentOrderedSet(Compare compare = nullptr) : m_compare(compare) {}
    INT_PTR Add(CODComponent* component);
    INT_PTR AddAll(const CODComponentSet& set);

private:
    Compare m_compare;
};
