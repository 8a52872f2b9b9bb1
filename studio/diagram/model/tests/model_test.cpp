/*
 * Checks the diagram model as the owner of its components and as a stored record, together with
 * its id table, undo history and page settings. Appending a child gives it an id, enters it in the
 * spatial index and registers it as a property sink if it offers that interface; removal has to
 * undo all of this, and loading has to rebuild ids and index. The record tests store a model,
 * sometimes patch the bytes at computed offsets, and read them back. The id table is tested alone,
 * with made-up pointers as values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "archive_support.h"
#include "test_box.h"
#include "vld/diagram/bsp.h"
#include "vld/diagram/idmap.h"
#include "vld/diagram/model.h"
#include "vld/diagram/position.h"

namespace {

std::vector<int> modelIds(const CODComponent& c) {
    std::vector<int> out;
    for (const auto& p : c.GetProperties()) out.push_back(p->GetId());
    return out;
}

SmartPtr<CODModel> loadModel(const std::vector<BYTE>& bytes) {
    CArchive ar{std::span<const BYTE>(bytes)};
    return SmartPtr<CODModel>(static_cast<CODModel*>(ar.ReadObject(RUNTIME_CLASS(CODModel))));
}

// Lives on the stack of a test, so AddRef and Release only count and never delete; a test reads
// refs to see whether the model still holds the observer.
class RecordingObserver : public IObserver {
public:
    BOOL QueryGuid(REFGUID, void**) override { return FALSE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    void OnUpdate(ISubject* subject, IMessage* message) override {
        auto* c = static_cast<CODCommand*>(message);
        kinds.push_back(c->GetUpdateHint());
        counts.push_back(static_cast<int>(c->GetComponents().GetSize()));
        // Removes itself from inside the notice, so the model's observer list changes while the
        // model is walking it.
        if (leaveOnUpdate) subject->RemoveObserver(this);
    }
    int refs = 0;
    bool leaveOnUpdate = false;
    std::vector<int> kinds;
    std::vector<int> counts;
};

TEST(Model, NewModelState) {
    SmartPtr<CODModel> m(new CODModel);
    EXPECT_EQ(m->GetBounds(), CRect(0, 0, 1000, 1000));
    // The order counts as well as the ids, since the vectors are compared element by element.
    EXPECT_EQ(modelIds(*m), (std::vector<int>{50, 40, 370, 360, 380, 350, 340}));
    EXPECT_EQ(m->GetCanvasColor(), 0x00FFFFFFu);
    EXPECT_TRUE(m->GetControlsDisabled());
    EXPECT_FALSE(m->IsModified());
    EXPECT_FALSE(m->GetEditReadOnly());
    EXPECT_TRUE(m->GetCanSelect());
    auto* edit = dynamic_cast<CODEditProperties*>(m->FindPropertyById(40));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->CanContain());
    EXPECT_NE(m->FindPropertyById(50), nullptr);
    EXPECT_EQ(m->GetChildCount(), 0);
    // A tenth of the canvas's shorter side fits here, 1000 / 10 = 100, and in the notice test
    // below, 400 / 10 = 40. There a side of 5 gives 2, so the cell does not shrink to 0.
    EXPECT_EQ(m->GetIndex().GetMinimumCell(), 100);

    m->SetEditReadOnly(TRUE);
    EXPECT_TRUE(m->GetEditReadOnly());
    EXPECT_TRUE(m->GetCanSelect());  // only the masked member changed
    m->SetControlsDisabled(FALSE);
    EXPECT_FALSE(m->GetControlsDisabled());
    m->RemoveProperty(360);
    // The value was FALSE just before, so TRUE is the answer for a model that lacks the property,
    // not a remembered setting.
    EXPECT_TRUE(m->GetControlsDisabled());
}

TEST(Model, ChildrenIdsAndNames) {
    SmartPtr<CODModel> m(new CODModel);
    // A fixed seed makes the ids the model draws the same on each run.
    m->GetRandom().Seed(1);
    CTestBox* a = MakeBox(0, 0, 10, 10);
    CTestBox* b = MakeBox(0, 0, 10, 10);
    a->SetId(4242);  // a stored id that is free: kept
    ASSERT_TRUE(m->AppendChild(a));
    ASSERT_TRUE(m->AppendChild(b));
    EXPECT_EQ(a->GetId(), 4242);
    EXPECT_NE(b->GetId(), 0);
    EXPECT_LT(b->GetId(), 1 << 30);
    EXPECT_EQ(m->LookupId(4242), a);
    EXPECT_TRUE(m->IsModified());

    // Children get ids before their parent; a copy carrying a taken id gets a new one.
    CTestBox* group = MakeBox(0, 0, 50, 50);
    CTestBox* inner = MakeBox(1, 1, 2, 2);
    group->AppendChild(inner);
    CODComponent* copy = a->Clone();
    EXPECT_EQ(copy->GetId(), 4242);
    group->AppendChild(copy);
    m->AppendChild(group);
    EXPECT_NE(copy->GetId(), 4242);
    EXPECT_EQ(m->LookupId(copy->GetId()), copy);
    EXPECT_EQ(m->LookupId(inner->GetId()), inner);
    // a, b, group, inner and the copy: nested components are entered in the table like top-level
    // ones.
    EXPECT_EQ(m->GetIdCount(), 5);
    CODEditProperties edit;
    a->GetProperty(40, edit);
    EXPECT_TRUE(edit.GetFlag(2));  // top-level components are selectable

    // Read before the removal, after which the group and its children may no longer exist.
    // Removing the group takes the ids of its whole subtree out of the table, 5 - 3 = 2.
    const int innerId = inner->GetId();
    EXPECT_TRUE(m->RemoveChild(group));
    EXPECT_EQ(m->LookupId(innerId), nullptr);
    EXPECT_EQ(m->GetIdCount(), 2);
    EXPECT_THROW(m->RemoveChildAt(5), CInvalidArgException);

    struct Case {
        const char* text;
        const char* name;
    } cases[] = {{"Gain", "Gain1"}, {"A B", "B1"}, {"A ", "A 1"}};
    // The base is what follows the last space, so "A B" gives "B1". When nothing follows the space
    // the whole text is kept, so "A " gives "A 1". The number is the first one free: with a
    // renamed to "Gain1" below, "My Gain" becomes "Gain2".
    for (const Case& c : cases) {
        CString name;
        m->MakeUniqueName(c.text, name);
        EXPECT_EQ(name, c.name) << c.text;
    }
    a->SetName("Gain1");
    CString name;
    m->MakeUniqueName("My Gain", name);
    EXPECT_EQ(name, "Gain2");
}

TEST(Model, TabOrder) {
    SmartPtr<CODModel> m(new CODModel);
    std::vector<CODComponent*> kids;
    for (int tab : {3, 7, 1}) {
        CTestBox* c = MakeBox(0, 0, 5, 5);
        c->AddProperty(CODBoolProperty(390, TRUE));
        c->AddProperty(CODIntProperty(400, -1));
        m->AppendChild(c);
        // Set after the append, so that the value under test is the last one written.
        c->SetValue(400, tab);
        kids.push_back(c);
    }
    // The stops are 3, 7 and 1, and the number asked about need not belong to a component. After 5
    // comes 7; after 7 the search wraps to the lowest, 1. Backwards, 5 leads to 3, and 1 wraps to
    // the highest, 7.
    EXPECT_EQ(m->GetNextTabComponent(5), kids[1]);
    EXPECT_EQ(m->GetNextTabComponent(7), kids[2]);
    EXPECT_EQ(m->GetNextTabComponent(0), kids[2]);
    EXPECT_EQ(m->GetPrevTabComponent(5), kids[0]);
    EXPECT_EQ(m->GetPrevTabComponent(1), kids[1]);
    CODModel empty;
    EXPECT_EQ(empty.GetNextTabComponent(0), nullptr);
}

TEST(Model, NoticesToObservers) {
    SmartPtr<CODModel> m(new CODModel);
    RecordingObserver o;
    m->AddObserver(&o);
    m->AddObserver(nullptr);
    EXPECT_EQ(o.refs, 1);
    m->Reset();
    m->SetCanvasSize(SIZE{500, 400});
    m->SetPageSettings(CODPageSettings());
    m->SetBackground(nullptr, FALSE);
    CTestBox* box = MakeBox(0, 0, 10, 10);
    m->AppendChild(box);
    m->UpdateComponent(box, OD_UPDATE_GEOMETRY);
    // Six calls on the model but five notices, so at least one call tells observers nothing. A
    // change that adds or reorders notices shows up here.
    EXPECT_EQ(o.kinds, (std::vector<int>{5, 3, 4, 0, 2}));
    EXPECT_EQ(o.counts.back(), 1);
    EXPECT_EQ(m->GetCanvasSize(), CSize(500, 400));
    EXPECT_EQ(m->GetIndex().GetMinimumCell(), 40);

    // An observer may leave while it is told.
    o.leaveOnUpdate = true;
    m->SetCanvasColor(0x123456);
    m->SetCanvasSize(SIZE{1000, 5});
    // Two changes add only one entry to the five, because the observer leaves during the first
    // notice it gets. Leaving also releases the model's reference, which matters here: the
    // observer is declared after the model and is destroyed before it.
    EXPECT_EQ(o.kinds.size(), 6u);
    EXPECT_EQ(o.refs, 0);
    EXPECT_EQ(m->GetIndex().GetMinimumCell(), 2);
}

TEST(Model, FindsComponentsThroughTheIndex) {
    SmartPtr<CODModel> m(new CODModel);
    CTestBox* left = MakeBox(100, 100, 200, 200);
    CTestBox* across = MakeBox(400, 450, 600, 550);  // crosses the root's line at x = 500
    CTestBox* over = MakeBox(150, 150, 250, 250);
    m->AppendChild(left);
    m->AppendChild(across);
    m->AppendChild(over);
    CODComponentSet found;
    // (175,175) lies in both left (100 to 200) and over (150 to 250). Results come in child order,
    // whatever order the index yields them in.
    EXPECT_EQ(m->FindComponentsAtPoint(found, 175, 175, 0), 2);
    EXPECT_EQ(found[0], left);
    EXPECT_EQ(found[1], over);  // topmost last
    found.RemoveAll();
    EXPECT_EQ(m->FindComponentsAtPoint(found, 500, 500, 3), 1);
    found.RemoveAll();
    EXPECT_EQ(m->FindComponentsIntersectingRect(found, RECT{450, 0, 550, 1000}), 1);
    EXPECT_EQ(m->FindComponentsInRect(found, RECT{0, 0, 700, 700}), 3);
    // The set still holds hits from the query before, yet the answer is 2: the return value counts
    // this query's hits, not what has gathered in the set.
    EXPECT_EQ(m->FindComponentsInRect(found, RECT{0, 0, 300, 300}), 2);

    // Moves keep the index current.
    across->Translate(-390, -440);
    EXPECT_EQ(across->GetBounds(), CRect(10, 10, 210, 110));
    found.RemoveAll();
    EXPECT_EQ(m->FindComponentsAtPoint(found, 20, 20, 0), 1);
    found.RemoveAll();
    EXPECT_EQ(m->FindComponentsAtPoint(found, 450, 500, 0), 0);

    // A move the index was not told of: removal still takes every entry of the component.
    CODTransform t;
    t.Translate(300, 300);
    // Setting the transform directly and recomputing the region moves the box to (450,450,550,550)
    // while its index entries stay filed under the old place. A removal that looked only under the
    // new bounds would leave an entry behind, and the query below would return 3.
    over->SetTransformObject(new CODTransform(t));
    CODRgn tmp;
    over->ComputeRegion();
    m->RemoveChild(over);
    found.RemoveAll();
    EXPECT_EQ(m->FindComponentsIntersectingRect(found, RECT{0, 0, 1000, 1000}), 2);
}

TEST(Model, OneCallSettersAndSinks) {
    SmartPtr<CODModel> m(new CODModel);
    CTestBox* a = MakeBox(0, 0, 10, 10);
    CTestBox* b = MakeBox(0, 0, 10, 10);
    a->AddProperty(CODLineProperties());
    m->AppendChild(a);
    m->AppendChild(b);
    CODComponentSet both;
    both.Add(a);
    both.Add(b);
    m->SetLineColor(both, 0x00FF00);
    EXPECT_EQ(static_cast<CODLineProperties*>(a->FindPropertyById(10))->GetColor(), 0x00FF00u);
    EXPECT_EQ(b->FindPropertyById(10), nullptr);  // without a line set: unaffected
    m->SetLineWidth(both, 3);
    // Setting the width must not reset the colour set just before: each setter changes one member
    // of the line set and keeps the others.
    EXPECT_EQ(static_cast<CODLineProperties*>(a->FindPropertyById(10))->GetWidth(), 3);
    EXPECT_EQ(static_cast<CODLineProperties*>(a->FindPropertyById(10))->GetColor(), 0x00FF00u);

    m->SetLabelsSelectable(FALSE);
    auto* labels = dynamic_cast<CODEditProperties*>(m->FindPropertyById(50));
    ASSERT_NE(labels, nullptr);
    EXPECT_FALSE(labels->GetFlag(2));
}

class SinkBox : public CTestBox, public IPropertyNotifySink {
public:
    HRESULT OnChanged(DISPID id) override {
        changed.push_back(static_cast<int>(id));
        return S_OK;
    }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override {
        // The pointer goes out as void, so it has to be cast to the interface first: with two base
        // classes the sink part of the object lies at another address than the object itself.
        if (guid == IID_IPropertyNotifySink) {
            *ppvObj = static_cast<IPropertyNotifySink*>(this);
            return TRUE;
        }
        return CTestBox::QueryGuid(guid, ppvObj);
    }
    std::vector<int> changed;
};

TEST(Model, PropertyChangesReachTheSinks) {
    SmartPtr<CODModel> m(new CODModel);
    SmartPtr<SinkBox> sink(new SinkBox);
    ASSERT_TRUE(m->AppendChild(sink.get()));
    EXPECT_EQ(m->GetSinkCount(), 1);
    EXPECT_EQ(sink->GetRefCount(), 3);  // the test, the model's child list, the sink list
    m->SetControlsDisabled(FALSE);
    m->SetCanvasColor(0x102030);
    EXPECT_EQ(sink->changed, (std::vector<int>{360, 370}));
    sink->SetName("x");  // a change of the component's own property is not the model's
    EXPECT_EQ(sink->changed.size(), 2u);
    m->RemoveChild(sink.get());
    EXPECT_EQ(m->GetSinkCount(), 0);
    // Removal gives back both of the model's references, the child list's and the sink list's, and
    // leaves the test's own.
    EXPECT_EQ(sink->GetRefCount(), 1);
}

TEST(Model, InvalidationsReachTheVisualParts) {
    struct Part : MvcVisualPart {
        void InvalidateLogicalRect(const RECT& r, BOOL erase, BOOL) override {
            rects.push_back(CRect(r));
            erased.push_back(erase);
        }
        std::vector<CRect> rects;
        // The parts are declared before the model and so outlive it; b is still attached when the
        // test ends.
        std::vector<BOOL> erased;
    } a, b;
    SmartPtr<CODModel> m(new CODModel);
    m->AddVisualPart(&a);
    m->AddVisualPart(&b);
    m->InvalidateRect(RECT{1, 2, 3, 4}, TRUE, FALSE);
    m->RemoveVisualPart(&a);
    m->InvalidateRect(RECT{5, 6, 7, 8}, FALSE, FALSE);
    EXPECT_EQ(a.rects, (std::vector<CRect>{CRect(1, 2, 3, 4)}));
    EXPECT_EQ(b.rects, (std::vector<CRect>{CRect(1, 2, 3, 4), CRect(5, 6, 7, 8)}));
    EXPECT_EQ(b.erased, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST(Model, TransactionsKeepAtMost256) {
    MvcTransactionModel t;
    // Static because a member function of a local class cannot use the test's automatic variables.
    // It is set to 0 again below so that repeated runs in one process start afresh.
    static int destroyed = 0;
    struct Cmd : CMvcCommand {
        ~Cmd() override { ++destroyed; }
        BOOL QueryGuid(REFGUID, void**) override { return FALSE; }
        UINT GetTypeId() const override { return 1; }
        void GetDescription(CString&) const override {}
    };
    destroyed = 0;
    Cmd* first = new Cmd;
    t.Do(first);
    // With first this makes 257 commands, one more than the history keeps.
    for (int i = 0; i < 256; ++i) t.Do(new Cmd);
    EXPECT_EQ(t.GetUndoCount(), 256);
    EXPECT_NE(t.GetUndoAt(0), first);  // the oldest was dropped
    EXPECT_EQ(destroyed, 1);            // and destroyed
    EXPECT_NE(t.Undo(), nullptr);
    EXPECT_EQ(t.GetRedoCount(), 1);
    // A new command after an undo clears the redo list. The command undone above is destroyed with
    // it, which brings the count from 1 to 2.
    t.Do(new Cmd);
    EXPECT_EQ(t.GetRedoCount(), 0);
    EXPECT_EQ(destroyed, 2);
}

TEST(ModelRecord, RoundTripAndOlderSchemas) {
    SmartPtr<CODModel> m(new CODModel);
    m->AppendChild(MakeBox(10, 10, 50, 50));
    m->AppendChild(MakeBox(60, 10, 90, 50));
    CODPageSettings page;
    page.m_names = CGlobalBlock{8, 0, 12, 0, 14, 0, 0, 0, 'a', 0, 0, 'b', 0, 'c', 0};
    // Four bytes longer than kSize, with every byte 7. The size and the last byte are checked
    // after loading, so data past the fixed part has to survive.
    page.m_mode = CGlobalBlock(devmode::kSize + 4, 7);
    m->SetPageSettings(page);
    m->SetBackground(MakeBox(0, 0, 1000, 1000), TRUE);
    const std::vector<BYTE> bytes = store(m.get());
    // Storing clears the modified flag that the appends had set.
    EXPECT_FALSE(m->IsModified());

    RecordingObserver o;
    SmartPtr<CODModel> back = loadModel(bytes);
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->GetChildCount(), 2);
    EXPECT_NE(back->GetBackground(), nullptr);
    EXPECT_EQ(back->PageSettings().m_names, page.m_names);
    ASSERT_TRUE(back->PageSettings().m_mode.has_value());
    EXPECT_EQ(back->PageSettings().m_mode->size(), devmode::kSize + 4);
    EXPECT_EQ((*back->PageSettings().m_mode)[devmode::kSize + 3], 7);
    EXPECT_EQ(back->LookupId(back->GetChild(1)->GetId()), back->GetChild(1));
    CODComponentSet found;
    // The point lies in the second box and in the background, which covers the whole canvas. The
    // answer 1 shows that the index was filled on loading and that the background is not among the
    // components found.
    EXPECT_EQ(back->FindComponentsAtPoint(found, 70, 20, 0), 1);
    EXPECT_EQ(store(back.get()), bytes);

    // A record of model schema 2 carries the canvas colour after the page settings.
    std::vector<BYTE> old = store(m.get());
    SmartPtr<CODModel> none(new CODModel);
    none->SetBackground(nullptr, FALSE);
    std::vector<BYTE> plain = store(none.get());
    // The tail: DWORD schema 3, page settings, null background tag. Rewrite it as schema 2.
    std::vector<BYTE> pageBytes;
    {
        CArchive ar(pageBytes);
        CODPageSettings defaults;
        defaults.Serialize(ar);
    }
    const std::size_t tail = 4 + pageBytes.size() + 2;
    ASSERT_GT(plain.size(), tail);
    // The model is the last object in the archive, so cutting its tail leaves the record up to the
    // schema number. What follows writes schema 2, the page settings, the colour 0x00123456 low
    // byte first, and the two-byte null tag.
    std::vector<BYTE> schema2(plain.begin(), plain.end() - static_cast<long>(tail));
    for (BYTE v : {2, 0, 0, 0}) schema2.push_back(v);
    schema2.insert(schema2.end(), pageBytes.begin(), pageBytes.end());
    for (BYTE v : {0x56, 0x34, 0x12, 0x00}) schema2.push_back(v);
    schema2.push_back(0);
    schema2.push_back(0);
    SmartPtr<CODModel> older = loadModel(schema2);
    ASSERT_NE(older.get(), nullptr);
    EXPECT_EQ(older->GetCanvasColor(), 0x123456u);
    // The properties stored earlier in the record already include a colour, id 370. The one read
    // from the old tail has to replace it; a second entry would leave two properties under one id.
    int colours = 0;
    for (const auto& p : older->GetProperties()) colours += p->GetId() == 370;
    EXPECT_EQ(colours, 1);
    (void)old;
}

// Loading renumbers the tab stops, which replaces each child's tab-stop property. Two children
// that shared one stored property object: the second refers back to the object the first one
// read and then gave up.
TEST(ModelRecord, TabStopsSharedBetweenChildrenReadBack) {
    SmartPtr<CODModel> m(new CODModel);
    for (int i = 0; i < 2; ++i) {
        CTestBox* c = MakeBox(0, 0, 5, 5);
        c->AddProperty(CODIntProperty(OD_PROP_TABINDEX, -1));
        m->AppendChild(c);
        c->SetValue(OD_PROP_TABINDEX, 4);
    }
    // Giving both children the same value makes them share one property object. The test depends
    // on this, so it is asserted before the model is stored.
    ASSERT_EQ(m->GetChild(0)->FindPropertyById(OD_PROP_TABINDEX),
              m->GetChild(1)->FindPropertyById(OD_PROP_TABINDEX));
    const std::vector<BYTE> bytes = store(m.get());

    // The stored value is 4 for both children; starting the counter at 10 makes the renumbered
    // values, 10 and 11, easy to tell from it.
    CODModel::TabIndexCounter() = 10;
    SmartPtr<CODModel> back = loadModel(bytes);
    ASSERT_NE(back.get(), nullptr);
    ASSERT_EQ(back->GetChildCount(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* tab = dynamic_cast<CODIntProperty*>(back->GetChild(i)->FindPropertyById(OD_PROP_TABINDEX));
        ASSERT_NE(tab, nullptr) << i;
        EXPECT_EQ(tab->GetIntValue(), 10 + i);
    }
}

TEST(ModelRecord, DamagedPageSettingsRaise) {
    SmartPtr<CODModel> m(new CODModel);
    std::vector<BYTE> bytes = store(m.get());
    // Cuts of 1, 8, 15 and so on up to 57 bytes end the data at different places near the end of
    // the record, and each has to raise rather than give a half-read model.
    for (std::size_t cut = 1; cut < 60; cut += 7) {
        std::vector<BYTE> shortBytes(bytes.begin(), bytes.end() - static_cast<long>(cut));
        CArchive ar{std::span<const BYTE>(shortBytes)};
        EXPECT_THROW(ar.ReadObject(RUNTIME_CLASS(CODModel)), CArchiveException) << cut;
    }
    // A names block larger than the record is refused before it is allocated.
    std::vector<BYTE> page;
    {
        CArchive ar(page);
        CODPageSettings().Serialize(ar);
    }
    // Bytes 4 to 7 hold the length of the names block, low byte first. With 0xFF lowest and 0x7F
    // highest it is at least 0x7F0000FF, about two billion, and still positive as a signed number.
    page[4] = 0xFF;
    page[7] = 0x7F;
    CODPageSettings s;
    CArchive ar{std::span<const BYTE>(page)};
    EXPECT_THROW(s.Serialize(ar), CArchiveException);
}

TEST(PageSettings, UnitsAndCopies) {
    CODPageSettings s;
    s.SetUnits(PSD_INHUNDREDTHSOFMILLIMETERS);
    // The same sheet in both units: 8.5 × 11 inches is 215.9 × 279.4 mm, and the margin of 2540 is
    // one inch.
    EXPECT_EQ(s.m_paperSize, CSize(21590, 27940));
    EXPECT_EQ(s.m_margins.left, 2540);
    s.SetUnits(PSD_INTHOUSANDTHSOFINCHES);
    EXPECT_EQ(s.m_paperSize, CSize(8500, 11000));
    EXPECT_EQ(CODPageSettings::UnitsForMeasure(5), PSD_INHUNDREDTHSOFMILLIMETERS);
    EXPECT_EQ(s.EnsurePrinter(), 1);
    s.m_names = CGlobalBlock{1, 2, 3};
    CODPageSettings copy(s);
    EXPECT_TRUE(copy == s);
}

TEST(ModelRecord, LoadingKeepsTheCanvasWhenComponentsReachPastIt) {
    SmartPtr<CODModel> m(new CODModel);
    m->SetCanvasSize(SIZE{500, 400});
    CTestBox* box = MakeBox(10, 10, 110, 60);
    m->AppendChild(box);
    // 45 degrees about the box's centre. Half the height of the new bounds is (50 + 25) / √2,
    // about 53, so the top lies near 35 - 53 = -18.
    box->Rotate(450, 60.0f, 35.0f, 1, 1);  // corners above the canvas's top edge
    ASSERT_LT(box->GetBounds().top, 0);
    const std::vector<BYTE> bytes = store(m.get());
    SmartPtr<CODModel> back = loadModel(bytes);
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->GetBounds(), CRect(0, 0, 500, 400));
    EXPECT_EQ(store(back.get()), bytes);
}

// The spatial index of a loaded model spans the canvas read with it: left at the canvas of a
// new model, a large drawing piled its children into a few cells at the old edge, and every
// later query or removal scanned them all.
TEST(ModelRecord, LoadingSpansTheIndexOverTheCanvasRead) {
    SmartPtr<CODModel> m(new CODModel);
    m->SetCanvasSize(SIZE{40000, 20000});
    std::vector<CPoint> centres;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const int left = 2000 * x + 500, top = 2000 * y + 500;
            // 200 small boxes, 2000 units apart, appended in the order of centres, so that entry i
            // of the vector belongs to child i.
            m->AppendChild(MakeBox(left, top, left + 100, top + 100));
            centres.emplace_back(left + 50, top + 50);
        }
    SmartPtr<CODModel> back = loadModel(store(m.get()));
    ASSERT_NE(back.get(), nullptr);
    const CODBspNode* root = back->GetSpatialIndex()->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetRect(), CRect(0, 0, 40000, 20000));
    std::size_t largest = 0;
    std::vector<const CODBspNode*> nodes{root};
    while (!nodes.empty()) {
        // Walks the tree with its own stack. An index still spanning the default 1000 × 1000
        // canvas would show up as a node holding far more than 20 of the 200 entries.
        const CODBspNode* n = nodes.back();
        nodes.pop_back();
        largest = std::max(largest, n->GetEntries().size());
        for (const CODBspNode* c : {n->GetFirst(), n->GetSecond()})
            if (c) nodes.push_back(c);
    }
    EXPECT_LE(largest, 20u);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        CODComponentSet found;
        ASSERT_EQ(back->FindComponentsAtPoint(found, centres[i].x, centres[i].y, 0), 1) << i;
        EXPECT_EQ(found[0], back->GetChild(static_cast<int>(i)));
    }
}

// A stored canvas as wide as the coordinate range lets bounds reach is indexed whole, and
// queries still find the children; one wider than the int range (its bounds are any two ints)
// is refused as a damaged archive, and the next read works.
TEST(ModelRecord, ACanvasAsWideAsTheRangeIsIndexedAndAWiderOneRefused) {
    SmartPtr<CODModel> m(new CODModel);
    m->AppendChild(MakeBox(100, 100, 200, 200));
    m->AppendChild(MakeBox(500000000, 100, 500000100, 200));
    const std::vector<BYTE> written = store(m.get());
    // The model's record follows its class ("CODModel"): schema, id, then the canvas.
    const std::size_t canvas = 2 + 2 + 2 + 8 + 4 + 4;
    ASSERT_GT(written.size(), canvas + 16);
    const auto withCanvas = [&](const CRect& r) {
        std::vector<BYTE> bytes = written;
        const LONG v[] = {r.left, r.top, r.right, r.bottom};
        // Writes the four sides low byte first. The cast to DWORD makes the shift work on plain
        // bits, so negative sides come out in two's complement.
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i)
                bytes[canvas + 4 * k + i] = static_cast<BYTE>(static_cast<DWORD>(v[k]) >> (8 * i));
        return bytes;
    };
    // The width is 1329790984 + 1073741824 = 2403532808, above the largest int, 2147483647, so
    // computing it as an int would overflow.
    const CRect wider(-1073741824, -2000000000, 1329790984, 2000000000);
    try {
        loadModel(withCanvas(wider));
        ADD_FAILURE() << "a canvas wider than the int range was read";
    } catch (const CArchiveException& e) {
        // The cause tells a refused value from data that merely ran out.
        EXPECT_EQ(e.m_cause, CArchiveException::genericException);
    }
    // Each side is 2^30 long, which fits an int, and the right edge at 536870912 lies beyond the
    // far box, which ends at 500000100.
    const CRect widest(-(1 << 29), -(1 << 29), 1 << 29, 1 << 29);
    SmartPtr<CODModel> back = loadModel(withCanvas(widest));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->GetBounds(), widest);
    EXPECT_EQ(back->GetSpatialIndex()->GetRoot()->GetRect(), back->GetBounds());
    for (const CPoint at : {CPoint(150, 150), CPoint(500000050, 150)}) {
        CODComponentSet found;
        EXPECT_EQ(back->FindComponentsAtPoint(found, at.x, at.y, 0), 1) << at.x;
    }
}

// Components inserted together (an insert command's way) leave the canvas as it was, whether
// they lie inside it or reach beyond it.
TEST(ModelCanvas, InsertedComponentsLeaveTheCanvasAsItIs) {
    SmartPtr<CODModel> m(new CODModel);
    m->SetCanvasSize(SIZE{1000, 800});
    // A copy taken once, so an insertion that grew the canvas would also fail the later rounds.
    const CRect canvas = m->GetBounds();
    for (const CRect r : {CRect(100, 100, 200, 200), CRect(-5000, 900, -4000, 1900), CRect(1500, 1500, 1600, 1600)}) {
        CODComponentSet set;
        set.Add(MakeBox(r.left, r.top, r.right, r.bottom));
        ASSERT_TRUE(m->AppendChildren(&set));
        EXPECT_EQ(m->GetBounds(), canvas) << r.left;
    }
}

// Ids are the table's keys as their bits: 0 is "no id", negative ids are ids like others.
TEST(IdMap, ZeroIsNeverAnIdAndNegativeIdsAreKept) {
    CODIdMap map;
    // The pointers are only compared, never followed. Adding 16 keeps them from being null, which
    // is what Find returns for a missing id.
    auto fake = [](int n) { return reinterpret_cast<CODComponent*>(static_cast<std::intptr_t>(n) * 16 + 16); };
    EXPECT_FALSE(map.Insert(0, fake(0)));
    EXPECT_EQ(map.Find(0), nullptr);
    for (int id : {-1, 1, INT_MIN, INT_MAX, -7}) EXPECT_TRUE(map.Insert(id, fake(id & 0xFF))) << id;
    // A taken id is refused and its first component stays, as the next line shows.
    EXPECT_FALSE(map.Insert(-1, fake(99)));
    EXPECT_EQ(map.Find(-1), fake(0xFF));
    EXPECT_EQ(map.Find(INT_MIN), fake(0));
    EXPECT_TRUE(map.Erase(1));
    EXPECT_FALSE(map.Erase(1));
    EXPECT_FALSE(map.Erase(0));
    EXPECT_EQ(map.Size(), 4u);
    map.Clear();
    EXPECT_EQ(map.Find(INT_MAX), nullptr);
}

// The table grows by half and maps ids onto any number of slots; runs wrap at its end. Against
// a plain map, through many growths, erasures in every order and a clear.
TEST(IdMap, AgreesWithAPlainMapThroughGrowthAndErasure) {
    CODIdMap map;
    std::unordered_map<int, CODComponent*> expected;
    std::mt19937 random(80);
    auto fake = [](std::uint32_t n) { return reinterpret_cast<CODComponent*>(static_cast<std::uintptr_t>(n) * 16 + 16); };
    auto agree = [&](const char* when) {
        ASSERT_EQ(map.Size(), expected.size()) << when;
        for (const auto& [id, component] : expected) ASSERT_EQ(map.Find(id), component) << when << " " << id;
    };
    for (const int round : {0, 1}) {
        // Small neighbouring ids first (long runs), then random ones as the model makes them.
        for (std::uint32_t i = 1; i <= 3000; ++i) {
            // Casting the 32 random bits to int makes about half of these ids negative. One may
            // repeat an earlier id; then both maps have to refuse it, which is why the two insert
            // results are compared.
            const int id = i <= 1000 ? static_cast<int>(i) : static_cast<int>(random());
            if (id == 0) continue;
            ASSERT_EQ(map.Insert(id, fake(i)), expected.emplace(id, fake(i)).second) << id;
        }
        agree("filled");
        std::vector<int> ids;
        for (const auto& entry : expected) ids.push_back(entry.first);
        std::shuffle(ids.begin(), ids.end(), random);
        for (std::size_t i = 0; i < ids.size(); i += 2) {
            ASSERT_TRUE(map.Erase(ids[i]));
            ASSERT_FALSE(map.Erase(ids[i]));
            expected.erase(ids[i]);
        }
        // Survivors whose run passed through an erased slot still have to be found; an erase that
        // simply emptied the slot would cut them off.
        agree("half erased");
        for (std::size_t i = 0; i < ids.size(); i += 2) EXPECT_EQ(map.Find(ids[i]), nullptr);
        if (round == 0) {
            // The second round fills the cleared table again, with new random ids, so anything
            // left over from the first would show.
            map.Clear();
            expected.clear();
            agree("cleared");
        }
    }
}

}  // namespace
