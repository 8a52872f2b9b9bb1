#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "archive_support.h"
#include "test_box.h"
#include "vld/diagram/label.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/line.h"
#include "vld/diagram/model.h"
#include "vld/diagram/text.h"
#include "vld/diagram/position.h"
#include "vld/recording_dc.h"

namespace {

std::vector<int> ids(const CODComponent& c) {
    std::vector<int> out;
    for (const auto& p : c.GetProperties()) out.push_back(p->GetId());
    return out;
}

template <class T>
SmartPtr<T> loadAs(const std::vector<BYTE>& bytes) {
    CArchive ar{std::span<const BYTE>(bytes)};
    return SmartPtr<T>(static_cast<T*>(ar.ReadObject(&T::classCODComponent)));
}

TEST(Component, DefaultPropertiesAndClone) {
    SmartPtr<CODComponent> c(new CODComponent);
    EXPECT_EQ(ids(*c), (std::vector<int>{380, 350, 340, 40}));
    SmartPtr<CODComponent> copy(c->Clone());
    EXPECT_EQ(ids(*copy), (std::vector<int>{40, 340, 350, 380}));
    auto a = c->GetProperties().begin();
    auto b = copy->GetProperties().rbegin();
    for (; a != c->GetProperties().end(); ++a, ++b) EXPECT_EQ(a->get(), b->get());  // the same objects
    EXPECT_EQ(copy->GetId(), c->GetId());

    int visible = 0;
    ASSERT_TRUE(c->GetValue(380, visible));
    EXPECT_EQ(visible, 1);
    // Component classes share one descriptor map, which the classes made so far in the process
    // have added to: a plain component's four are in it, whatever came before.
    EXPECT_GE(c->GetPropertyCount(), 4);
    for (const int id : {40, 340, 350, 380}) EXPECT_NE(c->GetPropertyInfo(id), nullptr) << id;
    EXPECT_EQ(c->GetPropertyInfoAt(c->GetPropertyCount()), nullptr);
    void* face = nullptr;
    EXPECT_TRUE(c->QueryGuid(IID_IPropertyContainer, &face));
    EXPECT_EQ(face, static_cast<IODPropertyContainer*>(c.get()));
    EXPECT_TRUE(c->QueryGuid(IID_IBounds2D, &face));
}

// Every face of a component counts into one count: a reference taken through one face and
// let go through another leaves the component alive exactly as long as it is held.
TEST(Component, AllFacesShareOneCount) {
    CODComponent* c = new CODComponent;
    IODPropertyContainer* properties = c;
    IVisual* visual = c;
    EXPECT_EQ(c->AddRef(), 1u);
    EXPECT_EQ(properties->AddRef(), 2u);
    EXPECT_EQ(visual->AddRef(), 3u);
    EXPECT_EQ(c->GetRefCount(), 3);
    EXPECT_EQ(properties->Release(), 2u);
    EXPECT_EQ(c->Release(), 1u);
    EXPECT_EQ(c->GetRefCount(), 1);
    EXPECT_EQ(visual->Release(), 0u);  // the last reference: gone (ASan reports a leak otherwise)
}

TEST(Component, ChildrenAndParents) {
    SmartPtr<CODComponent> root(new CODComponent);
    CODComponent* a = new CODComponent;
    CODComponent* b = new CODComponent;
    CODComponent* c = new CODComponent;
    ASSERT_TRUE(root->AppendChild(a));
    EXPECT_TRUE(root->InsertChild(b, 1));  // at the count: appended
    EXPECT_FALSE(root->InsertChild(c, 3));
    EXPECT_EQ(root->GetChild(1), b);
    EXPECT_EQ(b->GetChildIndex(), 1);
    EXPECT_EQ(a->GetRefCount(), 1);

    // A component has one parent, and never joins itself or its own descendants.
    EXPECT_FALSE(a->AppendChild(b));
    EXPECT_FALSE(root->AppendChild(root.get()));
    ASSERT_TRUE(a->AppendChild(c));
    EXPECT_FALSE(c->AppendChild(a));
    EXPECT_FALSE(c->InsertChild(root.get(), 0));
    EXPECT_EQ(c->GetChildCount(), 0);
    EXPECT_TRUE(root->IsDescendant(c));
    EXPECT_EQ(root->FindParentOf(c), a);

    // Children get CanSelect off from a plain parent.
    CODEditProperties edit;
    ASSERT_TRUE(a->GetProperty(40, edit));
    EXPECT_FALSE(edit.GetFlag(2));

    EXPECT_FALSE(root->RemoveChildAt(-1));
    EXPECT_THROW(root->RemoveChildAt(2), CInvalidArgException);
    b->AddRef();  // kept by the test across the removal
    EXPECT_TRUE(root->RemoveChild(b));
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(root->GetChildCount(), 1);
}

// Children, the own transform and the extra object live in one block that a leaf does not
// have: every way of giving a component one of them, and every copy, reads and writes the same
// bytes as a component that had them from the start.
TEST(Component, ChildrenTransformAndExtraMadeOnFirstUse) {
    struct Case {
        const char* name;
        bool transform;
        int children;
    };
    const Case cases[] = {{"leaf", false, 0}, {"moved leaf", true, 0}, {"group", false, 2}, {"moved group", true, 3}};
    auto build = [](const Case& c) {
        SmartPtr<CODComponent> root(new CODComponent);
        root->SetId(7);
        for (int i = 0; i < c.children; ++i) root->AppendChild(MakeBox(10 * i, 0, 10 * i + 5, 5));
        if (c.transform) root->Translate(4, -2);
        return root;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<CODComponent> fresh = build(c);
        EXPECT_EQ(fresh->GetChildCount(), c.children);
        EXPECT_EQ(fresh->GetTransformObject() != nullptr, c.transform);
        EXPECT_EQ(fresh->GetExtraObject(), nullptr);
        const std::vector<BYTE> bytes = store(fresh.get());

        SmartPtr<CODComponent> back = loadAs<CODComponent>(bytes);
        ASSERT_NE(back.get(), nullptr);
        EXPECT_EQ(back->GetChildCount(), c.children);
        EXPECT_EQ(back->GetTransformObject() != nullptr, c.transform);
        EXPECT_EQ(store(back.get()), bytes);

        // Edited after reading, as after building: a child and a move on each. The read tree
        // first takes the pooled properties, as the new child has them.
        back->ShareProperties();
        for (CODComponent* one : {fresh.get(), back.get()}) {
            one->AppendChild(MakeBox(100, 100, 110, 110));
            one->Translate(1, 1);
            ASSERT_EQ(one->GetChildCount(), c.children + 1);
            EXPECT_EQ(one->GetChild(c.children)->GetParent(), one);
        }
        EXPECT_EQ(store(back.get()), store(fresh.get()));

        // A copy has its own children and transform; copying a leaf over it drops both, and
        // copying a component over itself keeps everything.
        SmartPtr<CODComponent> copy(fresh->Clone());
        ASSERT_EQ(copy->GetChildCount(), c.children + 1);
        EXPECT_NE(copy->GetChild(0), fresh->GetChild(0));
        ASSERT_NE(copy->GetTransformObject(), nullptr);
        EXPECT_NE(copy->GetTransformObject(), fresh->GetTransformObject());
        EXPECT_EQ(*copy->GetTransformObject(), *fresh->GetTransformObject());
        copy->CopyFrom(*copy);
        EXPECT_EQ(copy->GetChildCount(), c.children + 1);
        EXPECT_NE(copy->GetTransformObject(), nullptr);
        SmartPtr<CODComponent> leaf(new CODComponent);
        copy->CopyFrom(*leaf);
        EXPECT_EQ(copy->GetChildCount(), 0);
        EXPECT_EQ(copy->GetTransformObject(), nullptr);
        EXPECT_EQ(store(copy.get()).size(), store(leaf.get()).size());
    }
}

// A leaf answers an empty array without making one; the array handed out for changes is the
// one the component keeps, so a reference taken before the first child sees it.
TEST(Component, ChildArrayOfALeaf) {
    SmartPtr<CODComponent> leaf(new CODComponent);
    const CODComponent& view = *leaf;
    EXPECT_TRUE(view.GetChildren().IsEmpty());
    EXPECT_EQ(leaf->GetChild(0), nullptr);
    EXPECT_EQ(leaf->FindChild(nullptr), -1);
    EXPECT_THROW(leaf->RemoveChildAt(0), CInvalidArgException);
    leaf->RemoveAllChildren();
    leaf->RemoveChildren(&view.GetChildren());
    leaf->SetTransformObject(nullptr);
    EXPECT_EQ(leaf->GetTransformObject(), nullptr);

    CODComponentSet& kids = leaf->GetChildren();
    EXPECT_TRUE(kids.IsEmpty());
    CTestBox* box = MakeBox(0, 0, 5, 5);
    ASSERT_TRUE(leaf->AppendChild(box));
    ASSERT_EQ(kids.GetSize(), 1);
    EXPECT_EQ(kids[0], box);
    EXPECT_EQ(&view.GetChildren(), &kids);
    leaf->RemoveChildren(&kids);
    EXPECT_EQ(leaf->GetChildCount(), 0);
    EXPECT_EQ(&leaf->GetChildren(), &kids);
}

// The extra object read with a record shares the block with a transform made later.
TEST(Component, ExtraObjectReadStaysWhenTheComponentMoves) {
    SmartPtr<CODComponent> leaf(new CODComponent);
    std::vector<BYTE> bytes = store(leaf.get());
    bytes.resize(bytes.size() - 2);  // the null extra-object tag
    const CODIntProperty extra(210, 4);
    const std::vector<BYTE> prop = store(&extra);
    bytes.insert(bytes.end(), prop.begin(), prop.end());

    SmartPtr<CODComponent> back = loadAs<CODComponent>(bytes);
    ASSERT_NE(back.get(), nullptr);
    CObject* held = back->GetExtraObject();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(back->GetTransformObject(), nullptr);
    EXPECT_EQ(store(back.get()), bytes);
    back->Translate(3, 4);
    ASSERT_NE(back->GetTransformObject(), nullptr);
    EXPECT_EQ(back->GetExtraObject(), held);
    const std::vector<BYTE> moved = store(back.get());
    ASSERT_GE(moved.size(), prop.size());
    EXPECT_EQ(std::vector<BYTE>(moved.end() - static_cast<std::ptrdiff_t>(prop.size()), moved.end()), prop);
}

TEST(Component, CopyOnWriteProperties) {
    CODLineProperties line;
    SmartPtr<CODComponent> a(new CODComponent), b(new CODComponent);
    a->AddProperty(line);
    b->AddProperty(line);
    CODProperty* shared = a->FindPropertyById(11);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, b->FindPropertyById(11));  // one pooled object

    VARIANT colour;
    VariantInit(&colour);
    colour.vt = VT_UI4;
    colour.ulVal = 0x0000FF;
    ASSERT_TRUE(a->SetPropertyValue(11, colour));
    EXPECT_NE(a->FindPropertyById(11), shared);
    EXPECT_EQ(static_cast<CODLineProperties*>(a->FindPropertyById(11))->GetColor(), 0x0000FFu);
    EXPECT_EQ(static_cast<CODLineProperties*>(b->FindPropertyById(11))->GetColor(), 0u);

    DWORD dw = 1;
    EXPECT_TRUE(b->GetValue(11, dw));
    EXPECT_EQ(dw, 0u);
    EXPECT_FALSE(b->GetValue(900, dw));
    EXPECT_THROW(b->SetValue(11, 5), CODPropertyConversionException);
    EXPECT_EQ(b->FindPropertyById(11), shared);

    // Text given to a set's sub-value goes through a clone: the shared set stays.
    BSTR three = vld::com::BstrFromAnsi("3");
    EXPECT_TRUE(b->SetPropertyText(13, three));
    SysFreeString(three);
    EXPECT_EQ(static_cast<CODLineProperties*>(b->FindPropertyById(13))->GetLogicalWidth(), 3);
    EXPECT_EQ(static_cast<CODLineProperties*>(shared)->GetLogicalWidth(), 1);

    IODPropertyContainer* sub = nullptr;
    EXPECT_TRUE(a->GetSubContainer(10, &sub));
    EXPECT_NE(sub, nullptr);
    EXPECT_FALSE(a->GetSubContainer(11, &sub));

    a->SetName("Gain");
    EXPECT_EQ(a->GetName(), "Gain");
    EXPECT_FALSE(a->AddProperty(CODStringProperty(350, "other")));
    EXPECT_TRUE(a->RemoveProperty(350));
    EXPECT_FALSE(a->RemoveProperty(350));
}

TEST(PropertyCache, SharingAndPurge) {
    CODPropertyCache cache;
    CODPropertyCache* previous = &CODPropertyCache::GetInstance();
    CODPropertyCache::SetInstance(&cache);
    {
        CODIntProperty p(210, 7);
        SmartPtr<CODProperty> first = cache.GetShared(p);
        EXPECT_EQ(cache.GetCount(), 1);
        EXPECT_EQ(cache.GetShared(p).get(), first.get());
        EXPECT_NE(first.get(), &p);
        CODIntProperty q(210, 8);
        SmartPtr<CODProperty> other = cache.GetShared(q);
        EXPECT_EQ(cache.GetCount(), 2);
        EXPECT_EQ(cache.GetPool().front(), other.get());  // newest first

        cache.SetEnabled(FALSE);
        SmartPtr<CODProperty> x = cache.GetShared(p), y = cache.GetShared(p);
        EXPECT_NE(x.get(), y.get());
        EXPECT_EQ(cache.GetCount(), 4);
        cache.SetEnabled(TRUE);
        // Equal entries: the newest answers.
        EXPECT_EQ(cache.GetShared(p).get(), y.get());

        x = nullptr;
        cache.Purge();
        EXPECT_EQ(cache.GetCount(), 3);  // first, other and y are still held
    }
    cache.Purge();
    EXPECT_EQ(cache.GetCount(), 0);
    CODPropertyCache::SetInstance(previous);
}

// A program that edits all day names component after component: the pool keeps what the
// components hold and lets the rest go, so it stays bounded however many names went by.
TEST(PropertyCache, NamesThatWentByDoNotStay) {
    CODPropertyCache cache;
    CODPropertyCache* previous = &CODPropertyCache::GetInstance();
    CODPropertyCache::SetInstance(&cache);
    {
        SmartPtr<CTestBox> kept(MakeBox(0, 0, 10, 10));
        kept->SetName("Kept");
        const int rounds = 10 * static_cast<int>(CODPropertyCache::kPurgeFloor);
        for (int i = 0; i < rounds; ++i) {
            SmartPtr<CTestBox> box(MakeBox(0, 0, 10, 10));
            box->SetName(CString(("Gain" + std::to_string(i)).c_str()));
            EXPECT_LE(cache.GetCount(), static_cast<int>(CODPropertyCache::kPurgeFloor) + 1) << i;
        }
        EXPECT_EQ(kept->GetName(), "Kept");
        // A name held is still shared with the next component given it.
        SmartPtr<CTestBox> again(MakeBox(0, 0, 10, 10));
        again->SetName("Kept");
        EXPECT_EQ(again->FindPropertyById(OD_PROP_NAME), kept->FindPropertyById(OD_PROP_NAME));
    }
    cache.Purge();
    EXPECT_EQ(cache.GetCount(), 0);
    CODPropertyCache::SetInstance(previous);
}

TEST(Position, SnapshotsAndRecords) {
    SmartPtr<CTestBox> box(MakeBox(0, 0, 10, 10));
    std::unique_ptr<CODComponentPosition> plain(box->CreatePosition());
    std::vector<BYTE> bytes = store(plain.get());
    // Class description, then: null transform tag, 16 bytes of bounds, a zero count.
    const std::size_t head = 2 + 2 + 2 + std::strlen("CODComponentPosition");
    ASSERT_EQ(bytes.size(), head + 2 + 16 + 4);
    EXPECT_EQ(bytes[head], 0);
    EXPECT_EQ(bytes[head + 1], 0);

    box->Translate(5, 5);
    std::unique_ptr<CODComponentPosition> moved(box->CreatePosition());
    EXPECT_EQ(moved->GetBounds(), CRect(5, 5, 15, 15));
    ASSERT_TRUE(plain->ApplyTo(box.get()));
    EXPECT_EQ(box->GetBounds(), CRect(0, 0, 10, 10));
    EXPECT_EQ(box->GetTransformObject(), nullptr);

    const POINT pts[] = {{1, 2}, {3, 4}};
    moved->SetVertices(pts, 2);
    CODComponentPosition target;
    target.SetVertices(pts, 1);
    target = *moved;
    EXPECT_EQ(target.GetVertexCount(), 1);  // assignment leaves the vertices
    ASSERT_NE(target.GetTransform(), nullptr);

    bytes = store(moved.get());
    CArchive in{std::span<const BYTE>(bytes)};
    std::unique_ptr<CObject> back(in.ReadObject(RUNTIME_CLASS(CODComponentPosition)));
    auto* pos = static_cast<CODComponentPosition*>(back.get());
    EXPECT_EQ(pos->GetVertexCount(), 2);
    EXPECT_EQ(pos->GetVertices()[1].y, 4);
    EXPECT_EQ(*pos->GetTransform(), *moved->GetTransform());

    // A count beyond the bytes left is refused before anything is allocated.
    std::vector<BYTE> huge = store(plain.get());
    huge[huge.size() - 1] = 0x7F;
    CArchive bad{std::span<const BYTE>(huge)};
    EXPECT_THROW(bad.ReadObject(RUNTIME_CLASS(CODComponentPosition)), CArchiveException);
}

TEST(ComponentRecord, NewComponentLayout) {
    SmartPtr<CODComponent> c(new CODComponent);
    const std::vector<BYTE> bytes = store(c.get());
    const std::size_t head = 2 + 2 + 2 + std::strlen("CODComponent");
    DWORD schema, count;
    std::memcpy(&schema, &bytes[head], 4);
    EXPECT_EQ(schema, 2u);
    std::memcpy(&count, &bytes[head + 4 + 4 + 16 + 2], 4);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(bytes[head + 24], 0);  // no transform
    // Ends with a zero child count and the null extra-object tag.
    EXPECT_EQ(std::vector<BYTE>(bytes.end() - 6, bytes.end()), (std::vector<BYTE>{0, 0, 0, 0, 0, 0}));
}

TEST(ComponentRecord, SchemaOneListsTypeNameVisibleFirst) {
    std::vector<BYTE> b = {0xFF, 0xFF, 1, 0, 12, 0};
    for (char ch : std::string("CODComponent")) b.push_back(static_cast<BYTE>(ch));
    auto dword = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    dword(1);   // schema
    dword(77);  // id
    b.push_back(4);
    for (char ch : std::string("Type")) b.push_back(static_cast<BYTE>(ch));
    b.push_back(4);
    for (char ch : std::string("Name")) b.push_back(static_cast<BYTE>(ch));
    for (int i = 0; i < 4; ++i) dword(0);  // bounds
    b.push_back(0);
    b.push_back(0);  // no transform
    dword(0);        // not visible
    dword(1);        // one property
    const CODIntProperty stored(210, 4);
    const std::vector<BYTE> prop = store(&stored);
    b.insert(b.end(), prop.begin(), prop.end());
    dword(0);  // no children
    b.push_back(0);
    b.push_back(0);
    // The stored property was written with its own archive: its class tag is new here too.
    SmartPtr<CODComponent> c = loadAs<CODComponent>(b);
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(c->GetId(), 77);
    EXPECT_EQ(ids(*c), (std::vector<int>{340, 350, 380, 210}));
    EXPECT_EQ(c->GetName(), "Name");
    int visible = 1;
    c->GetValue(380, visible);
    EXPECT_EQ(visible, 0);
}

TEST(ComponentRecord, SharedPropertiesAndTreesRoundTrip) {
    SmartPtr<CODComponent> root(new CODComponent);
    CTestBox* a = MakeBox(0, 0, 10, 10);
    CTestBox* b = MakeBox(20, 0, 30, 10);
    root->AppendChild(a);
    root->AppendChild(b);
    a->AddProperty(CODLineProperties());
    b->AddProperty(CODLineProperties());
    ASSERT_EQ(a->FindPropertyById(10), b->FindPropertyById(10));
    a->Rotate(900, 5, 5, 1, 1);
    b->Scale(2, 2, 20, 0);
    const std::vector<BYTE> bytes = store(root.get());
    std::string text(bytes.begin(), bytes.end());
    std::size_t lines = 0;
    for (std::size_t at = text.find("CODLineProperties"); at != std::string::npos;
         at = text.find("CODLineProperties", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);

    SmartPtr<CODComponent> back = loadAs<CODComponent>(bytes);
    ASSERT_EQ(back->GetChildCount(), 2);
    EXPECT_EQ(back->GetChild(0)->FindPropertyById(10), back->GetChild(1)->FindPropertyById(10));
    EXPECT_EQ(back->GetChild(1)->GetParent(), back.get());
    EXPECT_EQ(store(back.get()), bytes);  // byte for byte
}

// A list's copies share one array until one changes: every change leaves the other copies
// as they were.
TEST(PropertyList, CopiesStayAsTheyWereWhenOneChanges) {
    const SmartPtr<CODProperty> p1(new CODStringProperty(350, "one")), p2(new CODStringProperty(340, "two")),
        p3(new CODIntProperty(40, 3)), p4(new CODBoolProperty(380, TRUE));
    auto names = [](const CODPropertyList& l) {
        std::vector<CODProperty*> out;
        for (const auto& p : l) out.push_back(p.get());
        return out;
    };
    struct Case {
        const char* what;
        void (*change)(CODPropertyList&, const SmartPtr<CODProperty>&);
        std::vector<CODProperty*> after;
    } cases[] = {
        {"push_back", [](CODPropertyList& l, const SmartPtr<CODProperty>& p) { l.push_back(p); }, {p1, p2, p3, p4}},
        {"push_front", [](CODPropertyList& l, const SmartPtr<CODProperty>& p) { l.push_front(p); }, {p4, p1, p2, p3}},
        {"set", [](CODPropertyList& l, const SmartPtr<CODProperty>& p) { l.set(1, p); }, {p1, p4, p3}},
        {"erase", [](CODPropertyList& l, const SmartPtr<CODProperty>&) { l.erase(l.begin() + 1); }, {p1, p3}},
        {"clear", [](CODPropertyList& l, const SmartPtr<CODProperty>&) { l.clear(); }, {}},
        {"assign", [](CODPropertyList& l, const SmartPtr<CODProperty>& p) { l.assign(&p, &p + 1); }, {p4}},
    };
    for (const Case& c : cases) {
        const std::vector<SmartPtr<CODProperty>> three{p1, p2, p3};
        auto list = std::make_unique<CODPropertyList>();
        list->assign(three.begin(), three.end());
        CODPropertyList copy(*list);
        CODPropertyList assigned;
        assigned = copy;
        CODPropertyList& self = assigned;
        assigned = self;
        EXPECT_TRUE(copy.SharesWith(*list)) << c.what;
        c.change(*list, p4);
        EXPECT_EQ(names(*list), c.after) << c.what;
        EXPECT_FALSE(copy.SharesWith(*list)) << c.what;
        list.reset();  // the copies keep their array
        EXPECT_EQ(names(copy), (std::vector<CODProperty*>{p1, p2, p3})) << c.what;
        EXPECT_EQ(copy, assigned) << c.what;
        EXPECT_TRUE(copy.SharesWith(assigned)) << c.what;
    }
}

// Components read with equal properties share one list; a change to one of them is its own.
TEST(ComponentRecord, EqualPropertyListsReadAreSharedUntilOneChanges) {
    SmartPtr<CODComponent> root(new CODComponent);
    CTestBox* a = MakeBox(0, 0, 10, 10);
    CTestBox* b = MakeBox(20, 0, 30, 10);
    CTestBox* other = MakeBox(40, 0, 50, 10);
    for (CTestBox* box : {a, b, other}) {
        root->AppendChild(box);
        box->AddProperty(CODLineProperties());
    }
    other->SetName("Other");
    const std::vector<BYTE> bytes = store(root.get());

    SmartPtr<CODComponent> back = loadAs<CODComponent>(bytes);
    ASSERT_EQ(back->GetChildCount(), 3);
    SmartPtr<CODComponent> first(back->GetChild(0)), second(back->GetChild(1));
    CODComponent* third = back->GetChild(2);
    EXPECT_TRUE(first->GetProperties().SharesWith(second->GetProperties()));
    EXPECT_FALSE(first->GetProperties().SharesWith(third->GetProperties()));
    EXPECT_EQ(store(back.get()), bytes);

    const CString name = second->GetName();
    const std::vector<int> before = ids(*second);
    first->SetName("Changed");
    first->AddProperty(CODFillProperties());
    EXPECT_EQ(first->GetName(), "Changed");
    EXPECT_EQ(second->GetName(), name);
    EXPECT_EQ(ids(*second), before);
    EXPECT_FALSE(first->GetProperties().SharesWith(second->GetProperties()));
    EXPECT_EQ(third->GetName(), "Other");

    // The tree goes; the components still held keep their lists.
    back->RemoveAllChildren();
    back = SmartPtr<CODComponent>();
    EXPECT_EQ(second->GetName(), name);
    EXPECT_EQ(ids(*second), before);
    EXPECT_EQ(first->GetName(), "Changed");
}

// Components the archive makes for a record leave out their constructors' defaults, which
// the record replaces: what is read is exactly what was stored, whatever the class's
// defaults, while components made any other way (also those made inside a constructor
// during the read) keep every default.
TEST(ComponentRecord, ReadComponentsHoldTheStoredPropertiesAndOthersTheirDefaults) {
    struct Case {
        const char* name;
        CODComponent* (*make)();
        int removed;  // a default dropped before saving
    } cases[] = {
        {"text", [] { return static_cast<CODComponent*>(new CODTextComponent); }, OD_PROP_FONT},
        {"label", [] { return static_cast<CODComponent*>(new CODLabelComponent); }, OD_PROP_ENABLE_TEXT_ORIENTATION},
        {"line", [] { return static_cast<CODComponent*>(new CODLineComponent); }, OD_PROP_PAD_LEFT},
        {"symbol", [] { return static_cast<CODComponent*>(new CODSymbolComponent); }, OD_PROP_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<CODComponent> original(c.make());
        const std::vector<int> defaults = ids(*original);
        ASSERT_TRUE(original->RemoveProperty(c.removed));
        const std::vector<BYTE> bytes = store(original.get());
        SmartPtr<CODComponent> back = loadAs<CODComponent>(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(ids(*back), ids(*original));
        EXPECT_EQ(back->FindPropertyById(c.removed), nullptr);
        for (int i = 0; i < back->GetChildCount(); ++i)
            EXPECT_EQ(ids(*back->GetChild(i)), ids(*original->GetChild(i))) << "child " << i;
        EXPECT_EQ(store(back.get()), bytes);
        // Nothing carries over to the next component made.
        SmartPtr<CODComponent> fresh(c.make());
        EXPECT_EQ(ids(*fresh), defaults);
    }
}

TEST(ComponentRecord, DamagedRecordsRaise) {
    SmartPtr<CODComponent> root(new CODComponent);
    root->AppendChild(MakeBox(0, 0, 10, 10));
    const std::vector<BYTE> bytes = store(root.get());
    for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{30}}) {
        std::vector<BYTE> shortBytes(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_THROW(loadAs<CODComponent>(shortBytes), CArchiveException) << cut;
    }
    std::vector<BYTE> renamed = bytes;
    const std::string name = "CTestBox";
    auto at = std::search(renamed.begin(), renamed.end(), name.begin(), name.end());
    ASSERT_NE(at, renamed.end());
    *at = 'X';  // a class nobody registered
    EXPECT_THROW(loadAs<CODComponent>(renamed), CArchiveException);

    // A child that refers back to the component being read would make it its own child.
    std::vector<BYTE> b = {0xFF, 0xFF, 2, 0, 12, 0};
    for (char ch : std::string("CODComponent")) b.push_back(static_cast<BYTE>(ch));
    for (DWORD v : {2u, 1u, 0u, 0u, 0u, 0u}) for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    b.push_back(0);
    b.push_back(0);  // no transform
    for (DWORD v : {0u, 1u}) for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    b.push_back(2);  // object index 2: the component itself
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    SmartPtr<CODComponent> cyclic = loadAs<CODComponent>(b);
    ASSERT_NE(cyclic.get(), nullptr);
    EXPECT_EQ(cyclic->GetChildCount(), 0);  // the reference to itself is dropped

}

class CountingObserver : public IObserver {
public:
    BOOL QueryGuid(REFGUID, void**) override { return FALSE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnUpdate(ISubject*, IMessage*) override {}
    ULONG refs = 0;
};

TEST(ComponentDrawing, VisibilityTrackingAndPens) {
    SmartPtr<CTestBox> parent(MakeBox(0, 0, 100, 100));
    CTestBox* child = MakeBox(10, 10, 20, 20);
    parent->AppendChild(child);
    parent->AddProperty(CODLineProperties());
    CRecordingDC dc;
    parent->Draw(&dc);
    const std::string drawn = dc.Text();
    EXPECT_NE(drawn.find("Polygon (0,0) (100,0) (100,100) (0,100)"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Polygon (10,10) (20,10) (20,20) (10,20)"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("SelectPen style=0 width=1"), std::string::npos) << drawn;

    dc.Clear();
    parent->SetValue(380, 0);
    parent->Draw(&dc);
    EXPECT_TRUE(dc.Lines().empty());
    parent->SetValue(380, 1);

    dc.Clear();
    parent->DrawTracking(&dc);
    const std::string tracked = dc.Text();
    EXPECT_NE(tracked.find("SelectPen style=2 width=0 color=0x000000"), std::string::npos) << tracked;
    EXPECT_NE(tracked.find("SetROP2 10"), std::string::npos) << tracked;
    EXPECT_NE(tracked.find("SelectStockObject 5"), std::string::npos) << tracked;  // the hollow brush
    EXPECT_NE(tracked.find("SetBkMode 1"), std::string::npos) << tracked;
    EXPECT_FALSE(parent->IsTracking());
    EXPECT_FALSE(child->IsTracking());
}

TEST(ComponentGeometry, HitTestingAndContainment) {
    SmartPtr<CODComponent> root(new CODComponent);
    CTestBox* parent = MakeBox(0, 0, 100, 100);
    CTestBox* child = MakeBox(10, 10, 20, 20);
    parent->AppendChild(child);
    root->AppendChild(parent);
    CODRgn tmp;
    parent->UpdateRegion(tmp, FALSE);
    CODComponentSet hits;
    // Near the child's outline but outside it: only the parent (tested with the tolerance).
    EXPECT_EQ(parent->HitTest(POINT{22, 15}, hits, 3), 1);
    ASSERT_EQ(hits.GetSize(), 1);
    EXPECT_EQ(hits[0], parent);
    hits.RemoveAll();
    EXPECT_EQ(parent->HitTest(POINT{15, 15}, hits, 3), 2);

    CTestBox* inner = MakeBox(30, 30, 40, 40);
    root->AppendChild(inner);
    CODComponentSet contained;
    EXPECT_EQ(parent->GetContainedComponents(contained), 0);  // CanContain off
    CODEditProperties edit;
    parent->GetProperty(40, edit);
    edit.SetCanContain(TRUE);
    parent->SetProperty(edit);
    EXPECT_EQ(parent->GetContainedComponents(contained), 1);
    EXPECT_EQ(contained[0], inner);
    CODComponentSet one;
    one.Add(parent);
    EXPECT_TRUE(CODComponent::HasEditableComponent(&one));
}

TEST(ComponentGeometry, MovesAndSizes) {
    SmartPtr<CTestBox> box(MakeBox(0, 0, 10, 20));
    box->MoveTo(100, 50);
    EXPECT_EQ(box->GetBounds(), CRect(100, 50, 110, 70));
    box->CenterAt(0, 0);
    EXPECT_EQ(box->GetBounds(), CRect(-5, -10, 5, 10));
    box->ScaleToSize(SIZE{20, 40}, 0);
    EXPECT_EQ(box->GetBounds(), CRect(-5, -10, 15, 30));
    const CODTransform before = *box->GetTransformObject();
    box->ScaleToSize(SIZE{0, 40}, 0);
    EXPECT_TRUE(box->FitToRect(RECT{5, 5, 5, 50}));  // empty: nothing
    EXPECT_EQ(*box->GetTransformObject(), before);
    box->FitToRect(RECT{0, 0, 100, 100});
    EXPECT_EQ(box->GetBounds(), CRect(0, 0, 100, 100));

    // A component without an outline of its own keeps the factor 1.
    SmartPtr<CODComponent> empty(new CODComponent);
    empty->FitToRect(RECT{0, 0, 10, 10});
    float sx, sy;
    empty->GetTransformObject()->GetScale(sx, sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
}

TEST(ComponentGeometry, NestedOutlineMatchesDrawing) {
    SmartPtr<CODModel> model(new CODModel);
    CTestBox* outer = MakeBox(0, 0, 200, 200);
    CTestBox* middle = MakeBox(10, 10, 100, 100);
    CTestBox* leaf = MakeBox(20, 20, 30, 40);
    middle->AppendChild(leaf);
    outer->AppendChild(middle);
    model->AppendChild(outer);
    outer->Translate(50, 0);
    middle->Rotate(900, 10, 10, 1, 1);
    leaf->Scale(2, 2, 20, 20);
    CODRgn built;
    leaf->UpdateRegion(built, TRUE);
    CRecordingDC dc;
    model->Draw(&dc);
    const CODPolygonRgn& poly = built.GetPolygon(0);
    char expected[128];
    std::snprintf(expected, sizeof expected, "Polygon (%d,%d) (%d,%d) (%d,%d) (%d,%d)", int(poly.GetPoint(0).x),
                  int(poly.GetPoint(0).y), int(poly.GetPoint(1).x), int(poly.GetPoint(1).y), int(poly.GetPoint(2).x),
                  int(poly.GetPoint(2).y), int(poly.GetPoint(3).x), int(poly.GetPoint(3).y));
    EXPECT_NE(dc.Text().find(expected), std::string::npos) << expected << "\n" << dc.Text();
    EXPECT_TRUE(GetThreadTransformStack().IsEmpty());
}

TEST(OrderedSet, KeepsOrderOfEquals) {
    SmartPtr<CTestBox> a(MakeBox(0, 0, 10, 10)), b(MakeBox(50, 0, 60, 10)), c(MakeBox(0, 0, 10, 10));
    CODComponentOrderedSet set(&CODComponent::CompareCentreX);
    set.Add(b.get());
    set.Add(a.get());
    EXPECT_EQ(set.Add(c.get()), 1);  // after the equal a, before b
    EXPECT_EQ(set[0], a.get());
    EXPECT_EQ(set[2], b.get());
}

}  // namespace
