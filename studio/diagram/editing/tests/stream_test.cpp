/*
 * Checks how a controller copies components by writing them to an archive and reading them back as
 * separate objects. The writer stores the selected components, plus whatever moves with them, as
 * the inner list, and the components at the far ends of their connections as the outer list.
 * Reading either fills both lists with parentless copies that the caller must release, or throws
 * an archive exception and adds nothing. The same round trip feeds the drag tracker, so the last
 * tests follow copies from the model into the tracker and back out.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "archive_support.h"
#include "test_box.h"
#include "vld/diagram/controller/odcontroller.h"
#include "symbol_support.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/symbol.h"
#include "vld/recording_dc.h"

namespace {

// A box that takes two others along when it moves, as a symbol takes its labels.
class CCarrier : public CTestBox {
public:
    using CTestBox::CTestBox;
    // The list may name the carrier itself, as the move test does; the stream must still hold it
    // only once.
    int GetAttachedComponents(CODComponentSet& out) override {
        for (CODComponent* c : along) out.Add(c);
        return static_cast<int>(along.size());
    }
    std::vector<CODComponent*> along;
};

CODComponentSet setOf(std::initializer_list<CODComponent*> items) {
    CODComponentSet s;
    for (CODComponent* c : items) s.Add(c);
    return s;
}

// Goes through the same controller as the read, because the controller's state at the time of
// writing decides whether attached components are included.
std::vector<BYTE> write(CODController& ctl, const CODComponentSet& set) {
    std::vector<BYTE> bytes;
    CArchive ar(bytes);
    ctl.SerializeComponentSet(ar, set);
    return bytes;
}

// Reads both lists; the caller releases what it got through release().
struct Lists {
    CODComponentSet inner, outer;
    ~Lists() { release(); }
    // Emptying the sets after the releases makes a second call harmless, so a test may release
    // early and the destructor can still run.
    void release() {
        for (CODComponentSet* s : {&inner, &outer}) {
            for (INT_PTR i = 0; i < s->GetSize(); ++i) (*s)[i]->Release();
            s->RemoveAll();
        }
    }
};

void read(CODController& ctl, const std::vector<BYTE>& bytes, Lists& out) {
    // The span opens the archive for loading, where a plain vector opens it for storing. The
    // braces matter too: with parentheses this line would declare a function.
    CArchive ar{std::span<const BYTE>(bytes)};
    ctl.ReadComponentLists(ar, out.inner, out.outer);
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        model->SetCanvasSize(SIZE{1000, 1000});
        // A fixed seed makes the numbers drawn from the model's generator the same on each run.
        model->GetRandom().Seed(3);
    }
    CTestBox* add(LONG l, LONG t, LONG r, LONG b) {
        CTestBox* c = MakeBox(l, t, r, b);
        model->AppendChild(c);
        return c;
    }
    SmartPtr<CODModel> model{new CODModel};
    // Declared after the model, so it is destroyed first, while the model is still there.
    CODController ctl;  // no viewport: the copying controller of the compiler and the macros
};

}  // namespace

TEST_F(StreamTest, AMoveTakesAlongWhatGoesWithEachComponent) {
    auto* symbol = new CCarrier(CRect(0, 0, 40, 40));
    symbol->ComputeRegion();
    model->AppendChild(symbol);
    CTestBox* l1 = add(0, 45, 20, 55);
    CTestBox* l2 = add(25, 45, 40, 55);
    // The symbol names itself among its companions, so a writer that did not filter duplicates
    // would give four entries instead of three.
    symbol->along = {l1, l2, symbol};
    struct Case {
        int state;
        INT_PTR count;
    };
    // Only the two move states bring the labels along; when idle, rotating or resizing, the symbol
    // is written alone. The symbol comes first in the list, followed by its labels in the order it
    // named them.
    for (const Case& k : {Case{CODController::MovePending, 3}, Case{CODController::MoveDrag, 3},
                          Case{CODController::Idle, 1}, Case{CODController::RotateDrag, 1},
                          Case{CODController::ResizePending, 1}}) {
        ctl.SetState(k.state);
        Lists got;
        read(ctl, write(ctl, setOf({symbol})), got);
        ASSERT_EQ(got.inner.GetSize(), k.count) << "state " << k.state;
        EXPECT_EQ(got.outer.GetSize(), 0);
        EXPECT_EQ(got.inner[0]->GetId(), symbol->GetId());
        if (k.count == 3) {
            EXPECT_EQ(got.inner[1]->GetId(), l1->GetId());
            EXPECT_EQ(got.inner[2]->GetId(), l2->GetId());
        }
    }
}

TEST_F(StreamTest, CopiesCarryTheTransformsOfTheirAncestors) {
    auto* group = new CODComponent;
    model->AppendChild(group);
    CTestBox* child = MakeBox(0, 0, 10, 10);
    group->AppendChild(child);
    CODTransform shift;
    shift.Translate(10, 0);
    group->SetTransform(shift);
    Lists got;
    read(ctl, write(ctl, setOf({child})), got);
    ASSERT_EQ(got.inner.GetSize(), 1);
    EXPECT_EQ(got.inner[0]->GetParent(), nullptr);
    // The group is not copied, so its shift has to end up in the child's copy: 0..10 moved by 10
    // becomes 10..20. Without that, the copy would jump back to its untransformed place.
    EXPECT_EQ(got.inner[0]->GetBounds(), CRect(10, 0, 20, 10));
    // The single reference belongs to the reader of the list, which is why Lists releases each
    // entry exactly once.
    EXPECT_EQ(got.inner[0]->GetRefCount(), 1);
}

TEST_F(StreamTest, WriteReadWriteGivesTheSameBytes) {
    CTestBox* a = add(10, 10, 50, 50);
    CTestBox* b = add(100, 10, 140, 50);
    CODTransform turn;
    // The turn is about the centre of b, whose box runs from 100 to 140 and from 10 to 50. It
    // gives the stream a transform that is more than a shift.
    turn.RotateAbout(900, 120, 30, 1, 1);
    b->SetTransform(turn);
    b->ComputeRegion();
    const std::vector<BYTE> once = write(ctl, setOf({a, b, a}));
    Lists got;
    read(ctl, once, got);
    ASSERT_EQ(got.inner.GetSize(), 2);  // each component once
    // Equal bytes mean that ids, geometry and transforms all survive the trip, and that writing a
    // copy does not apply its transform a second time.
    EXPECT_EQ(write(ctl, got.inner), once);
}

TEST_F(StreamTest, ReadingRefusesTheWrongArchiveAndDamagedStreams) {
    std::vector<BYTE> out;
    CArchive storing(out);
    // Plain sets without the releasing wrapper are enough here, since each read below must fail
    // and leave both empty.
    CODComponentSet inner, outer;
    try {
        ctl.ReadComponentLists(storing, inner, outer);
        ADD_FAILURE() << "a storing archive was read";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }

    CTestBox* a = add(10, 10, 50, 50);
    const std::vector<BYTE> good = write(ctl, setOf({a, add(60, 10, 70, 20)}));
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int cause;
    };
    // A stream starts with the outer count, then the inner count, each a 32-bit number with its
    // low byte first. Each entry is a component followed by its transform. The cases break one of
    // these parts at a time and name the cause expected for it.
    std::vector<Case> cases;
    // A count far beyond what follows is refused before anything grows.
    cases.push_back({"huge outer count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, CArchiveException::endOfFile});
    // An entry whose object is missing.
    cases.push_back({"null component", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, CArchiveException::genericException});
    // An entry whose transform is a component: the class is refused.
    {
        std::vector<BYTE> bytes;
        CArchive ar(bytes);
        ar << static_cast<DWORD>(0) << static_cast<DWORD>(1);
        ar.WriteObject(a);
        // The component is written again where its transform belongs, so the reader finds a valid
        // object of the wrong class.
        ar.WriteObject(a);
        cases.push_back({"transform of another class", bytes, CArchiveException::badClass});
    }
    // A later record that takes an earlier entry's transform as its own.
    SmartPtr<CODComponent> y(MakeBox(0, 0, 5, 5));
    {
        auto* shared = new CODTransform;
        shared->Translate(3, 0);
        y->SetTransformObject(shared);
        std::vector<BYTE> bytes;
        CArchive ar(bytes);
        ar << static_cast<DWORD>(0) << static_cast<DWORD>(2);
        // The first entry pairs a with the shared transform. The second entry's component then
        // refers back to that same object as its own transform, so two owners would hold one
        // object; the reader must refuse the back reference.
        ar.WriteObject(a);
        ar.WriteObject(shared);
        ar.WriteObject(y.get());
        const CODTransform identity;
        ar.WriteObject(&identity);
        cases.push_back({"transform taken twice", bytes, CArchiveException::badIndex});
    }
    for (const Case& k : cases) {
        CArchive ar{std::span<const BYTE>(k.bytes)};
        try {
            ctl.ReadComponentLists(ar, inner, outer);
            ADD_FAILURE() << k.name << " was read";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, k.cause) << k.name;
        }
        EXPECT_EQ(inner.GetSize(), 0) << k.name;
        EXPECT_EQ(outer.GetSize(), 0) << k.name;
    }
    // Cut anywhere, the stream raises an archive exception and adds nothing (the sanitizer
    // build finds anything left behind).
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<BYTE> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        CArchive ar{std::span<const BYTE>(cut)};
        EXPECT_THROW(ctl.ReadComponentLists(ar, inner, outer), CArchiveException) << "cut at " << n;
        EXPECT_EQ(inner.GetSize() + outer.GetSize(), 0) << "cut at " << n;
    }
    // Neither writing the box nor the failed reads may keep a reference to it; the model's own is
    // the only one left.
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST_F(StreamTest, GeometryBeyondTheCoordinateRangeIsRefused) {
    auto* rect = new CODRectComponent;
    // The values patched below (4321, 1.25, 1.75 and 7.5) each occur once among the numbers set
    // here, so a patch is meant for one field only.
    ASSERT_TRUE(rect->Create(1234, 10, 4321, 40));
    rect->SetTransform(CODTransform(1.25f, 0.0f, 0.0f, 1.75f, 7.5f, 0.0f));
    model->AppendChild(rect);
    const std::vector<BYTE> good = write(ctl, setOf({rect, add(2345, 10, 2400, 20)}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"huge scale", patched(good, 1.25f, 8.5e37f)},
        {"scale taking a vertex out of range", patched(good, 1.75f, 1e7f)},
        {"scale not a number", patched(good, 1.75f, nan)},
        {"huge offset", patched(good, 7.5f, -8.5e37f)},
        {"vertex out of range", patched<LONG>(good, 4321, 1 << 30)},
        {"as written", good},
    };
    for (const auto& k : cases) {
        Lists got;
        CArchive ar{std::span<const BYTE>(k.bytes)};
        try {
            ctl.ReadComponentLists(ar, got.inner, got.outer);
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::genericException) << k.name;
            EXPECT_EQ(got.inner.GetSize() + got.outer.GetSize(), 0) << k.name;
            // This check and the one after the try block together allow only the unpatched bytes
            // to be read. They would also expose a patch that changed nothing, since its bytes
            // would equal the good ones.
            EXPECT_NE(k.bytes, good) << "refused as written";
            continue;
        }
        EXPECT_EQ(k.bytes, good) << k.name << " was read";
        // Whatever is read is drawn and repainted with its margin without overflow (the
        // sanitizer build reports any).
        CRecordingDC dc;
        for (INT_PTR i = 0; i < got.inner.GetSize(); ++i) {
            got.inner[i]->OnDraw(&dc);
            CRect r = got.inner[i]->GetBounds();
            r.InflateRect(100, 100);
            EXPECT_FALSE(r.IsRectEmpty()) << k.name;
        }
    }
}

// A pasted symbol whose scale carries its body out of the coordinate range is refused whole,
// as a damaged stream; at the edge of the range it reads and draws.
TEST_F(StreamTest, ASymbolScaleThatCarriesItsBodyOutOfTheRangeIsRefused) {
    auto* symbol = new CODSymbolComponent;
    symbol->AppendChild(MakeBox(0, 0, 60, 40));
    symbol->SetTransform(CODTransform(1.25f, 0.0f, 0.0f, 1.75f, 7.5f, 0.0f));
    symbol->ComputeRegion();
    model->AppendChild(symbol);
    // The second component is undamaged; it shows that a bad symbol takes the whole stream down
    // with it and that a readable one leaves both entries.
    const std::vector<BYTE> good = write(ctl, setOf({symbol, add(100, 10, 200, 20)}));
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
        bool read;
    } cases[] = {
        {"as written", good, true},
        {"scale 3e7", patched(good, 1.25f, 3e7f), false},
        {"scale 8.5e37", patched(good, 1.75f, 8.5e37f), false},
        {"scale 4e6", patched(good, 1.25f, 4e6f), true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Lists got;
        try {
            read(ctl, k.bytes, got);
            EXPECT_TRUE(k.read) << "read";
            EXPECT_EQ(got.inner.GetSize(), 2);
            CRecordingDC dc;
            for (INT_PTR i = 0; i < got.inner.GetSize(); ++i) got.inner[i]->OnDraw(&dc);
        } catch (const CArchiveException& e) {
            EXPECT_FALSE(k.read) << "refused";
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
            EXPECT_EQ(got.inner.GetSize() + got.outer.GetSize(), 0);
        }
    }
}

TEST_F(StreamTest, CloneIntoTrackerLoadsCopiesNeverTheModelsComponents) {
    CTestBox* a = add(10, 10, 50, 50);
    ctl.CloneIntoTracker(setOf({a}));
    CODComponentSetTracker& t = ctl.GetSetTracker();
    ASSERT_EQ(t.GetCount(), 1);
    CODComponent* copy = t.GetTracker(0)->GetComponent();
    EXPECT_NE(copy, a);
    // The copy keeps the original's id, which lets it be matched to its model component even
    // though it is another object.
    EXPECT_EQ(copy->GetId(), a->GetId());
    EXPECT_EQ(copy->GetRefCount(), 2);  // the copy list and the tracker
    EXPECT_EQ(a->GetRefCount(), 1);
    // Clearing the feedback has to empty the tracker, or the copies would outlive the gesture they
    // were made for.
    ctl.ClearToolFeedback();
    EXPECT_EQ(t.GetCount(), 0);
}

// ---- symbols ----

class SymbolStreamTest : public StreamTest {
protected:
    CODComponent* symbol(const CRect& body, const std::vector<POINT>& ports) {
        CODComponent* s = MakeTestSymbol(body, ports);
        model->AppendChild(s);
        // Unlike a box from MakeBox, the test symbol comes with a reference of its own, which must
        // be dropped once the model has taken one.
        s->Release();  // the model holds it
        return s;
    }
};

TEST_F(SymbolStreamTest, AMovedSymbolBringsItsLabels) {
    CODComponent* s = symbol(CRect(0, 0, 100, 40), {{100, 20}});
    ASSERT_NE(AddTestLabel(s, "one"), nullptr);
    ASSERT_NE(AddTestLabel(s, "two"), nullptr);
    for (const int state : {CODController::MovePending, CODController::Idle}) {
        ctl.SetState(state);
        Lists got;
        read(ctl, write(ctl, setOf({s})), got);
        EXPECT_EQ(got.inner.GetSize(), state == CODController::Idle ? 1 : 3) << "state " << state;
        EXPECT_EQ(got.inner[0]->GetId(), s->GetId());
    }
}

TEST_F(SymbolStreamTest, ConnectionsFindTheirOtherEndsInTheOuterList) {
    CODComponent* a = symbol(CRect(0, 0, 100, 40), {{100, 20}});
    CODComponent* b = symbol(CRect(200, 0, 300, 40), {{200, 20}, {300, 20}});
    CODComponent* c = symbol(CRect(400, 0, 500, 40), {{400, 20}});
    // The numbers are port indexes. They build a chain from A through B to C, with B using its
    // port 0 towards A and its port 1 towards C.
    ASSERT_TRUE(ConnectTestSymbols(a, 0, b, 0));
    ASSERT_TRUE(ConnectTestSymbols(b, 1, c, 0));
    Lists got;
    read(ctl, write(ctl, setOf({a})), got);
    ASSERT_EQ(got.inner.GetSize(), 1);
    ASSERT_EQ(got.outer.GetSize(), 1);  // B, but not C beyond it
    EXPECT_EQ(got.outer[0]->GetId(), b->GetId());
    ASSERT_EQ(TestConnectionCount(got.inner[0]), 1);
    // The copied connection must lead to the copy of B in the outer list, not to the model's B.
    EXPECT_EQ(TestFarOwner(got.inner[0], 0), got.outer[0]);
    EXPECT_EQ(TestConnectionCount(got.outer[0]), 1);  // its link to C stayed behind
    // The originals keep every connection.
    EXPECT_EQ(TestConnectionCount(b), 2);
    got.release();
    // Copying both keeps the link between them inside the copy.
    Lists both;
    read(ctl, write(ctl, setOf({a, b})), both);
    EXPECT_EQ(both.inner.GetSize(), 2);
    // With A and B both selected, B moves to the inner list and C, now one connection away,
    // becomes the only outer entry.
    ASSERT_EQ(both.outer.GetSize(), 1);
    EXPECT_EQ(both.outer[0]->GetId(), c->GetId());
}

TEST_F(SymbolStreamTest, TheDragTrackerMovesAttachedCopiesAlong) {
    // B's port sits on A's: when A's copy moves, B's copy follows its end.
    CODComponent* a = symbol(CRect(0, 0, 100, 40), {{100, 20}});
    CODComponent* b = symbol(CRect(100, 0, 200, 40), {{100, 20}});
    ASSERT_TRUE(ConnectTestSymbols(a, 0, b, 0));
    SetTestFollows(b);
    ctl.CloneIntoTracker(setOf({a}));
    CODComponentSetTracker& t = ctl.GetSetTracker();
    ASSERT_EQ(t.GetCount(), 1);
    // B was not selected. It enters the tracker as a dependent because it is connected to A and
    // set to follow.
    ASSERT_EQ(t.GetDependentCount(), 1);
    CODComponent* copyB = t.GetDependent(0)->GetComponent();
    const CRect before = copyB->GetBounds();
    CRecordingDC dc(600, 200);
    t.MoveBy(&dc, 10, 0);
    // The draw list names what the move changed: the dragged copy first, then the dependent that
    // followed it.
    ASSERT_EQ(t.GetDrawList().size(), 2u);
    EXPECT_EQ(t.GetDrawList()[0], t.GetTracker(0));
    EXPECT_EQ(t.GetDrawList()[1], t.GetDependent(0));
    EXPECT_EQ(copyB->GetBounds().left, before.left + 10);
    EXPECT_EQ(b->GetBounds(), before);  // the model's own are untouched
    ctl.ClearToolFeedback();
}
