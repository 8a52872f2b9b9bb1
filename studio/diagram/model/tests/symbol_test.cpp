/*
 * Checks symbols with their ports, labels and connections, from single ports up to whole drawings
 * read back from archives. makeSymbol() gives a body box with circle ports, and most tests add to
 * it, rebuild its region and then compare positions, owners or outlines. A connection joins two
 * ports and is listed by the symbols at both ends; moves queue events on it, and flushing them
 * makes followers move or plain neighbours disconnect. Record tests store, load and store again,
 * and patch the bytes for records that the setters would not produce. The event limit of
 * connections and the process-wide resource store are shared state, so the tests that change them
 * put them back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive_support.h"
#include "test_box.h"
#include "vld/diagram/label.h"
#include "vld/diagram/model.h"
#include "vld/diagram/resstore.h"
#include "vld/diagram/symbol.h"
#include "vld/recording_dc.h"
#include "vld/testing.h"

namespace {

// ---- building blocks ----------------------------------------------------------------------

CODCirclePort* circlePort(int x, int y, int radius = 3) {
    // The port comes back as a raw pointer, so the caller has to hand it straight to AddPort or to
    // a SmartPtr.
    auto* p = new CODCirclePort;
    p->Create(x, y, radius);
    return p;
}

// A symbol with a body rectangle as its child and circle ports at the given points.
SmartPtr<CODSymbolComponent> makeSymbol(const CRect& body, const std::vector<POINT>& ports = {}) {
    // The body is appended before ResetCenterPort, so the centre port is set for the finished
    // body: a body of (0, 0, 100, 40) has it at (50, 20).
    SmartPtr<CODSymbolComponent> s(new CODSymbolComponent);
    s->AppendChild(MakeBox(body.left, body.top, body.right, body.bottom));
    for (const POINT& p : ports) s->AddPort(circlePort(p.x, p.y));
    s->ResetCenterPort();
    return s;
}

void setFollows(CODComponent* c, BOOL on) { c->SetProperty(CODBoolProperty(OD_PROP_FOLLOWCONNECTION, on)); }

BOOL accepts(const CODPortComponent* p) {
    // A port without this property accepts connections; just an explicit FALSE refuses them.
    auto* b = dynamic_cast<CODBoolProperty*>(p->FindPropertyById(OD_PROP_PORT_CONNECTS));
    return !b || b->GetBoolValue();
}

template <class T>
SmartPtr<T> loadSymbolAs(const std::vector<BYTE>& bytes, const CRuntimeClass* cls) {
    // The static_cast checks nothing, so cls has to be the runtime class of T. A failed read
    // leaves through the archive's exception.
    CArchive ar{std::span<const BYTE>(bytes)};
    return SmartPtr<T>(static_cast<T*>(ar.ReadObject(cls)));
}

std::size_t countOf(const std::vector<BYTE>& hay, const std::string& needle) {
    std::size_t n = 0;
    // The search goes on one byte after the start of each match, so overlapping matches are
    // counted as well.
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
    return n;
}

// Records the kind of every event routed through it.
class RecordingRouter : public IEventRouter {
public:
    // The counts are fixed because the router is a local variable of the test: a Release must not
    // try to delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    BOOL RouteEvent(IEvent* e) override {
        void* face = nullptr;
        // The event is asked for its connection interface first, and the cast is made from the
        // pointer that query filled in. An event without the interface is accepted but not
        // recorded.
        if (e->QueryGuid(IID_IODConnectionEvent, &face))
            kinds.push_back(static_cast<IODConnectionEvent*>(face)->GetKind());
        return TRUE;
    }
    std::vector<int> kinds;
};

void post(CODConnection& c, CODPortComponent* port, int kind, UINT priority) {
    SmartPtr<CODConnectionEvent> e;
    e.Attach(new CODConnectionEvent(port, kind));
    c.PostEvent(e, priority);
}

// An orientation set as a record may hold it: the setters keep the control point in 0-8.
CODOrientationProperties orientation(int control, int sx, int sy) {
    CODOrientationProperties o;
    o.SetHorzSpacing(sx);
    o.SetVertSpacing(sy);
    // The set is written with control point in its normal range, then patched. The control point
    // is the DWORD that starts twelve bytes before the end; -1, for example, becomes four 0xFF
    // bytes. The storing archive is closed by its scope before the patch.
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        o.Serialize(ar);
    }
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 12 + i] = static_cast<BYTE>(static_cast<DWORD>(control) >> (8 * i));
    CODOrientationProperties out;
    CArchive ar{std::span<const BYTE>(bytes)};
    out.Serialize(ar);
    return out;
}

// ---- ports --------------------------------------------------------------------------------

TEST(Port, LocationGoesThroughTheOwnersTransform) {
    auto s = makeSymbol(CRect(0, 0, 20, 20));
    // With a scale of 2 the local vertex (5, 7) appears at (10, 14). Setting a location goes the
    // other way: 11 / 2 = 5.5 is stored as 6, because vertices are whole numbers.
    s->SetTransform(CODTransform(2, 0, 0, 2, 0, 0));
    auto* port = new CODPortComponent;
    s->AddPort(port);
    port->SetVertices(std::vector<POINT>{{5, 7}}.data(), 1);
    EXPECT_EQ(port->GetLocation(), CPoint(10, 14));
    port->SetLocation(POINT{11, 14});
    EXPECT_EQ(port->LocalVertices()[0].x, 6);  // 5.5 away from zero
    EXPECT_EQ(port->LocalVertices()[0].y, 7);

    // A transform without an inverse gives no anchor: the old one stays.
    s->SetTransform(CODTransform(0, 0, 0, 0, 3, 3));
    port->SetLocation(POINT{40, 40});
    EXPECT_EQ(port->LocalVertices()[0].x, 6);
    EXPECT_EQ(port->LocalVertices()[0].y, 7);
}

TEST(Port, CirclePortDrawsAHollowCircleWithACrossAndHasASquareRegion) {
    SmartPtr<CODCirclePort> p(circlePort(100, 50));
    CRecordingDC dc;
    p->Draw(&dc);
    const std::string text = dc.Text();
    // With radius 3 about (100, 50) the cross and the circle both span 97 to 103 and 47 to 53. The
    // cross is drawn before the ellipse.
    for (const char* line : {"MoveTo 97,50\nLineTo 103,50\nMoveTo 100,47\nLineTo 100,53\nEllipse 97,47,103,53"})
        EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(p->GetRegion().GetBounds(), CRect(97, 47, 103, 53));
    // The region is one outline of four corners, the square around the circle, so a click in a
    // corner outside the circle still hits the port.
    ASSERT_EQ(p->GetRegion().GetPolygonCount(), 1);
    EXPECT_EQ(p->GetRegion().GetPolygon(0).GetCount(), 4);

    // Whatever is changed as a group, the fill stays hollow.
    CODFillProperties solid;
    solid.SetBrushStyle(0);
    // Style 0 is a solid brush and 1 a hollow one. The group change passes through without an
    // error, but the port keeps its own fill.
    p->ChangeProperties({&solid});
    auto* fill = dynamic_cast<CODFillProperties*>(p->FindPropertyById(OD_PROP_FILL));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->GetBrushStyle(), 1);
}

TEST(Port, ContainsPointUsesHalfOpenInflatedBounds) {
    SmartPtr<CODPortComponent> p(new CODPortComponent);
    p->Create(POINT{10, 10});
    ASSERT_EQ(p->GetBounds(), CRect(10, 10, 10, 10));
    // A tolerance of 2 widens the point (10, 10) to 8 through 12. Left and top belong to the area,
    // right and bottom do not: 8 and 11 are in, 12 is out.
    struct Case {
        POINT p;
        bool in;
    } cases[] = {{{8, 8}, true}, {{11, 11}, true}, {{12, 10}, false}, {{10, 12}, false}, {{7, 10}, false}};
    for (const Case& c : cases) EXPECT_EQ(p->ContainsPoint(c.p, 2) != FALSE, c.in) << c.p.x << "," << c.p.y;
}

TEST(Port, ClonesHaveNoOwnerAndRecordsKeepTagAndRadius) {
    auto s = makeSymbol(CRect(0, 0, 20, 20), {{0, 10}});
    auto* original = static_cast<CODCirclePort*>(s->GetPort(0));
    original->SetRadius(5);
    original->SetPortTag(1);
    SmartPtr<CODComponent> clone(original->Clone());
    auto* copy = dynamic_cast<CODCirclePort*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The clone belongs to no symbol until it is added to one, and a port without an owner cannot
    // be connected.
    EXPECT_EQ(copy->GetOwner(), nullptr);
    EXPECT_EQ(copy->GetRadius(), 5);
    EXPECT_FALSE(copy->CanConnectTo(original));

    const auto bytes = store(copy);
    auto back = loadSymbolAs<CODCirclePort>(bytes, RUNTIME_CLASS(CODCirclePort));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetRadius(), 5);
    EXPECT_EQ(back->GetPortTag(), 1);
    EXPECT_EQ(store(back.get()), bytes);
}

// ---- symbols ------------------------------------------------------------------------------

TEST(Symbol, CentrePortAcceptsConnectionsOnlyWithoutPorts) {
    auto s = makeSymbol(CRect(0, 0, 100, 40));
    // Adding and removing ports updates the centre port by itself. Two ports are added and one
    // removed to show that it stays closed until the last one has gone.
    EXPECT_TRUE(accepts(s->GetCenterPort()));
    EXPECT_EQ(s->GetCenterPort()->GetPortTag(), 1);
    s->AddPort(circlePort(0, 20));
    EXPECT_FALSE(accepts(s->GetCenterPort()));
    s->AddPort(circlePort(100, 20));
    s->RemovePortAt(0);
    EXPECT_FALSE(accepts(s->GetCenterPort()));
    s->RemovePortAt(0);
    EXPECT_TRUE(accepts(s->GetCenterPort()));
    EXPECT_THROW(s->RemovePortAt(0), CInvalidArgException);

    // A nested symbol's ports count too.
    auto outer = makeSymbol(CRect(0, 0, 10, 10));
    auto nested = makeSymbol(CRect(0, 0, 5, 5), {{0, 0}});
    outer->AppendChild(nested);
    // The nested symbol arrives through AppendChild, so the centre port is brought up to date by
    // an explicit call before it is asked.
    outer->UpdateCenterPort();
    EXPECT_FALSE(accepts(outer->GetCenterPort()));
}

TEST(Symbol, FlatPortIndexRunsOverOwnThenNestedPorts) {
    auto outer = makeSymbol(CRect(0, 0, 100, 100), {{0, 0}, {10, 0}});
    auto q = makeSymbol(CRect(0, 0, 10, 10), {{20, 0}, {30, 0}});
    auto r = makeSymbol(CRect(0, 0, 10, 10), {{40, 0}, {50, 0}});
    outer->AppendChild(q);
    outer->AppendChild(MakeBox(0, 0, 1, 1));  // not a symbol: no range
    outer->AppendChild(r);
    // Indexes 0 and 1 are the outer symbol's own ports, 2 and 3 those of q, 4 and 5 those of r.
    // The box between q and r takes up no index. GetAllPorts must list them in the same order.
    const CODPortComponent* want[] = {outer->GetPort(0), outer->GetPort(1), q->GetPort(0),
                                      q->GetPort(1),     r->GetPort(0),     r->GetPort(1)};
    ASSERT_EQ(outer->GetTotalPortCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(outer->GetPortAt(i), want[i]) << i;
    EXPECT_EQ(outer->GetPortAt(6), nullptr);
    EXPECT_EQ(outer->GetPortAt(-1), nullptr);
    CODPortSet all;
    outer->GetAllPorts(all);
    ASSERT_EQ(all.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(all[i], want[i]);
}

TEST(Symbol, FindPortAtPrefersEarlierCloserAcceptingPortsThenCentreThenChildren) {
    // Two ports at the same place: the earlier wins a tie.
    auto s = makeSymbol(CRect(0, 0, 100, 40), {{0, 20}, {0, 20}, {100, 20}});
    // The third port now refuses connections, so it cannot be the answer even for a point exactly
    // on it.
    s->GetPort(2)->SetProperty(CODBoolProperty(OD_PROP_PORT_CONNECTS, FALSE));
    auto nested = makeSymbol(CRect(200, 0, 220, 20), {{210, 10}});
    s->AppendChild(nested);
    CODRgn tmp;
    // The nested symbol was just appended, so the region is rebuilt before the symbol is searched
    // by position.
    s->UpdateRegion(tmp, FALSE);
    struct Case {
        POINT p;
        CODPortComponent* want;
    } cases[] = {
        {{1, 20}, s->GetPort(0)},        // tie at equal distance: the earlier
        {{100, 20}, nullptr},            // on a refusing port, inside the body: the centre refuses too
        {{210, 10}, nested->GetPort(0)}, // outside every own candidate: asked of the child last
        {{500, 500}, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(s->FindPortAt(c.p, 3), c.want) << c.p.x << "," << c.p.y;

    // Without ports, a point inside the body answers the centre port.
    auto plain = makeSymbol(CRect(0, 0, 100, 40));
    // The centre port sits at (50, 20), yet it answers for (70, 30) too: what counts is that the
    // point lies in the body, not how near it is.
    EXPECT_EQ(plain->FindPortAt(POINT{70, 30}, 2), plain->GetCenterPort());
    EXPECT_EQ(plain->GetCenterPort()->GetLocation(), CPoint(50, 20));
    EXPECT_EQ(plain->FindPortAt(POINT{170, 30}, 2), nullptr);
}

TEST(Symbol, LabelsArePlacedAtTheControlPointOfTheBody) {
    CRecordingDC dc;
    auto s = makeSymbol(CRect(0, 0, 100, 40));
    CODLabelComponent* label = s->AddLabelAt("ab", 8, &dc);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetOwner(), s.get());
    EXPECT_EQ(label->GetType(), "Label");
    CODRgn tmp;
    s->UpdateRegion(tmp, FALSE);
    // The size of the text depends on the device, so it is read once and the expected corners are
    // worked out from it.
    const CSize size = label->GetBounds().Size();
    // Control point 0 is the top left corner, 4 the bottom right, 5 the middle of the bottom edge
    // and 8 the centre. The label is aligned there inside the body and then shifted by its
    // spacing: for 5 that is (50 - width/2 + 5, 40 - height - 3).
    struct Case {
        int control;
        int sx, sy;
        CPoint want;
    } cases[] = {
        {8, 0, 0, CPoint(50 - size.cx / 2, 20 - size.cy / 2)},
        {0, 0, 0, CPoint(0, 0)},
        {4, 0, 0, CPoint(100 - size.cx, 40 - size.cy)},
        {5, 5, -3, CPoint(50 - size.cx / 2 + 5, 40 - size.cy - 3)},
        {9, 7, 11, CPoint(7, 11)},    // outside 0-8: the spacing alone
        {-1, -4, 2, CPoint(-4, 2)},
    };
    for (const Case& c : cases) {
        label->SetProperty(orientation(c.control, c.sx, c.sy));
        // Setting the orientation property places the label at once, without a rebuild of the
        // symbol's region.
        EXPECT_EQ(label->GetBounds().TopLeft(), c.want) << c.control;
        EXPECT_EQ(label->GetBounds().Size(), size) << c.control;
    }
    // The symbol's region takes its labels in; its edit region does not.
    EXPECT_EQ(s->GetEditRegion().GetBounds(), CRect(0, 0, 100, 40));
    // The last case left the label at (-4, 2), so (-3, 3) lies on the label and outside the body.
    EXPECT_TRUE(s->GetBounds().PtInRect(CPoint(-3, 3)));
}

// Without labels the body and the whole region are one list; whatever changes one apart from
// the other leaves the body as it was.
TEST(Symbol, BodyRegionKeepsItsOutlinesWhenTheWholeRegionChangesApart) {
    CRecordingDC dc;
    auto s = makeSymbol(CRect(0, 0, 100, 40), {CPoint(100, 20)});
    CODRgn tmp;
    s->UpdateRegion(tmp, FALSE);
    // This is a copy, so it keeps the outlines of this moment and serves as the yardstick for all
    // later changes.
    const CODRgn body = s->GetBodyRegion();
    ASSERT_EQ(body.GetPolygonCount(), 2);  // the box and the port
    // The port at x = 100 has radius 3 and carries the right edge to 103.
    EXPECT_EQ(body.GetBounds(), CRect(0, 0, 103, 40));
    EXPECT_EQ(s->GetRegion(), body);

    // A part's new region tells the symbol, whose region then holds its parts alone.
    s->GetChild(0)->UpdateRegion(tmp, TRUE);
    EXPECT_EQ(s->GetRegion().GetPolygonCount(), 1);
    EXPECT_EQ(s->GetBodyRegion(), body);
    EXPECT_EQ(s->GetEditRegion().GetBounds(), body.GetBounds());

    // A label adds its outline to the whole region only; without it the two are one again.
    s->UpdateRegion(tmp, FALSE);
    ASSERT_NE(s->AddLabelAt("ab", 0, &dc), nullptr);
    s->UpdateRegion(tmp, FALSE);
    // The box, the port and now the label.
    EXPECT_EQ(s->GetRegion().GetPolygonCount(), 3);
    EXPECT_EQ(s->GetBodyRegion(), body);
    s->RemoveLabelAt(0);
    EXPECT_EQ(s->GetBodyRegion(), body);
    s->UpdateRegion(tmp, FALSE);
    EXPECT_EQ(s->GetRegion(), body);
    EXPECT_EQ(s->GetBodyRegion(), body);

    // A copy, and a symbol copied over, build the same regions.
    SmartPtr<CODSymbolComponent> copy(static_cast<CODSymbolComponent*>(s->Clone()));
    auto over = makeSymbol(CRect(10, 10, 20, 20));
    // The target gets regions of its own before the copy, so outlines left from the smaller box
    // would show up below.
    over->UpdateRegion(tmp, FALSE);
    over->CopyFrom(*s);
    for (CODSymbolComponent* c : {copy.get(), over.get()}) {
        c->UpdateRegion(tmp, FALSE);
        EXPECT_EQ(c->GetBodyRegion(), body);
        EXPECT_EQ(c->GetRegion(), body);
    }
}

// The label list is made with the first label and goes with the last.
TEST(Symbol, LabelListFromFirstToLastLabel) {
    CRecordingDC dc;
    auto s = makeSymbol(CRect(0, 0, 100, 40));
    EXPECT_EQ(s->GetLabels().GetSize(), 0);
    EXPECT_EQ(s->GetLabel(0), nullptr);
    EXPECT_THROW(s->RemoveLabelAt(0), CInvalidArgException);
    EXPECT_FALSE(s->RemoveLabel(nullptr));
    // The second round starts after the list has gone with its last label, so it shows that the
    // list can be made anew.
    for (int round = 0; round < 2; ++round) {
        SmartPtr<CODLabelComponent> a(new CODLabelComponent(0)), b(new CODLabelComponent(8));
        EXPECT_TRUE(s->InsertLabel(a, 0));
        // A label that is already in the list is refused, so it cannot be listed twice. Inserting
        // b at 0 then moves a to index 1.
        EXPECT_FALSE(s->AddLabel(a));
        EXPECT_TRUE(s->InsertLabel(b, 0));
        ASSERT_EQ(s->GetLabelCount(), 2);
        EXPECT_EQ(s->GetLabels()[0], b.get());
        EXPECT_EQ(s->GetLabel(1), a.get());
        EXPECT_TRUE(s->RemoveLabel(b));
        EXPECT_TRUE(s->RemoveLabel(a));
        EXPECT_FALSE(s->RemoveLabel(a));
        EXPECT_EQ(s->GetLabelCount(), 0) << round;
    }
}

TEST(Symbol, ScalingMovesLabelCentresAndKeepsTheirSize) {
    CRecordingDC dc;
    auto s = makeSymbol(CRect(0, 0, 100, 40));
    SmartPtr<CODLabelComponent> label(new CODLabelComponent);
    label->SetText("ab");
    label->Create(&dc);
    label->SetOrigin(20, 10);
    s->AddLabel(label);
    const CRect before = label->GetBounds();
    // The scale is taken about (0, 0), so a label centre at c goes to 2c. The text itself is not
    // stretched, which is why the size is compared first and then the centres.
    s->Scale(2.0f, 2.0f, 0.0f, 0.0f);
    const CRect after = label->GetBounds();
    EXPECT_EQ(after.Size(), before.Size());
    EXPECT_EQ((after.left + after.right) / 2, 2 * ((before.left + before.right) / 2));
    EXPECT_EQ((after.top + after.bottom) / 2, 2 * ((before.top + before.bottom) / 2));
    EXPECT_EQ(s->GetEditRegion().GetBounds(), CRect(0, 0, 200, 80));
}

TEST(Symbol, CloneHasNewPortsAndLabelsAndNoConnections) {
    CRecordingDC dc;
    auto a = makeSymbol(CRect(0, 0, 100, 40), {{0, 20}, {100, 20}});
    auto b = makeSymbol(CRect(200, 0, 300, 40), {{200, 20}});
    a->AddLabelAt("name", 1, &dc);
    // The connection exists before the clone is made, so the clone could have taken it over. It
    // must not: the other end belongs to b, and the original keeps its one connection.
    ASSERT_NE(a->Connect(a->GetPort(1), b->GetPort(0)), nullptr);
    SmartPtr<CODComponent> held(a->Clone());
    auto* copy = dynamic_cast<CODSymbolComponent*>(held.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetPortCount(), 2);
    ASSERT_EQ(copy->GetLabelCount(), 1);
    // Each port must be a new object that names the copy as its owner and sits at the same place.
    // A port shared with the original would move with both symbols.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy->GetPort(i), a->GetPort(i));
        EXPECT_EQ(copy->GetPort(i)->GetOwner(), copy);
        EXPECT_EQ(copy->GetPort(i)->GetLocation(), a->GetPort(i)->GetLocation());
    }
    EXPECT_NE(copy->GetLabel(0), a->GetLabel(0));
    EXPECT_EQ(copy->GetLabel(0)->GetOwner(), copy);
    EXPECT_EQ(copy->GetLabel(0)->GetText(), "name");
    EXPECT_NE(copy->GetCenterPort(), a->GetCenterPort());
    EXPECT_EQ(copy->GetCenterPort()->GetOwner(), copy);
    EXPECT_EQ(copy->GetConnectionCount(), 0);
    EXPECT_EQ(a->GetConnectionCount(), 1);
}

TEST(Symbol, MovingASymbolWithANestedSymbolMovesEachPortOnce) {
    auto outer = makeSymbol(CRect(0, 0, 100, 100), {{0, 50}});
    auto inner = makeSymbol(CRect(10, 10, 30, 30), {{10, 20}});
    outer->AppendChild(inner);
    // The nested port can be reached from the outer symbol's full port list and through the nested
    // symbol itself. Were it moved both ways, it would land at (+10, +6) instead of (+5, +3).
    struct Step {
        const char* name;
        void (*apply)(CODSymbolComponent*);
    } steps[] = {
        {"MoveBy", [](CODSymbolComponent* s) { s->MoveBy(5, 3); }},
        {"OffsetOrigin", [](CODSymbolComponent* s) { s->OffsetOrigin(5, 3); }},
    };
    for (const Step& st : steps) {
        // Positions are read anew for each step, because the second step starts from where the
        // first one left the symbol.
        const CPoint p0 = outer->GetPort(0)->GetLocation(), q0 = inner->GetPort(0)->GetLocation();
        st.apply(outer);
        EXPECT_EQ(outer->GetPort(0)->GetLocation(), p0 + CSize(5, 3)) << st.name;
        EXPECT_EQ(inner->GetPort(0)->GetLocation(), q0 + CSize(5, 3)) << st.name;
    }
}

TEST(Symbol, RecordWithoutMarkerReadsTheLabelCountFirst) {
    CRecordingDC dc;
    auto s = makeSymbol(CRect(0, 0, 100, 40), {{0, 20}});
    s->AddLabelAt("x", 8, &dc);
    s->AddLabelAt("y", 0, &dc);
    std::vector<BYTE> bytes = store(s.get());
    // The eight marker bytes stand directly before the label count. Cutting them out gives the
    // form of record in which the count comes first.
    const std::vector<BYTE> marker{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    std::vector<BYTE> old(bytes.begin(), at);
    old.insert(old.end(), at + 8, bytes.end());
    for (const auto* b : {&bytes, &old}) {
        auto back = loadSymbolAs<CODSymbolComponent>(*b, RUNTIME_CLASS(CODSymbolComponent));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->GetLabelCount(), 2);
        EXPECT_EQ(back->GetLabel(1)->GetText(), "y");
        EXPECT_EQ(back->GetLabel(1)->GetOwner(), back.get());
        EXPECT_EQ(back->GetPortCount(), 1);
        EXPECT_EQ(back->GetPort(0)->GetOwner(), back.get());
        EXPECT_EQ(back->GetCenterPort()->GetOwner(), back.get());
        // Both forms are written back with the marker, so the record without it gains those eight
        // bytes when stored again.
        EXPECT_EQ(store(back.get()), bytes);
    }
}

TEST(Symbol, LoadsFromFilesAndResources) {
    auto s = makeSymbol(CRect(0, 0, 100, 40), {{0, 20}, {100, 20}});
    std::vector<BYTE> record;
    {
        CArchive ar(record);
        // Serialize writes the symbol's contents without the class header that ReadObject expects.
        // The same bytes serve as file and as resource below.
        s->Serialize(ar);
    }
    const std::string path = ::testing::TempDir() + "Symbol_Load.sym";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    // Names come from a case-insensitive system: another case finds the file too.
    for (const std::string& name : {path, ::testing::TempDir() + "symbol_load.SYM"}) {
        SmartPtr<CODSymbolComponent> fromFile(new CODSymbolComponent);
        EXPECT_TRUE(fromFile->LoadFromFile(name.c_str())) << name;
        EXPECT_EQ(fromFile->GetPortCount(), 2) << name;
    }
    // The file is deleted so that the next load meets a missing one. That must throw with the
    // cause and the file name, not return FALSE.
    std::remove(path.c_str());
    SmartPtr<CODSymbolComponent> missing(new CODSymbolComponent);
    try {
        missing->LoadFromFile(path.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_strFileName, path.c_str());
    }

    // The store belongs to the whole process, so the module is cleared at the end. Inside this
    // test the name store hides the helper function of the same name.
    auto& store = vld::diagram::Resources();
    store.Register("SymbolTest", vld::diagram::RT_SYMBOL, 7, record);
    store.AddApplicationModule("SymbolTest");
    SmartPtr<CODSymbolComponent> fromResource(new CODSymbolComponent);
    EXPECT_TRUE(fromResource->LoadFromResource(7, "SymbolTest"));
    EXPECT_EQ(fromResource->GetPortCount(), 2);
    SmartPtr<CODSymbolComponent> fromApp(new CODSymbolComponent);
    // Without a module name the application's module list is searched, which is why SymbolTest was
    // added to it above.
    EXPECT_TRUE(fromApp->LoadFromResource(7));
    EXPECT_EQ(fromApp->GetPortCount(), 2);
    EXPECT_FALSE(fromApp->LoadFromResource(8, "SymbolTest"));
    EXPECT_FALSE(fromApp->LoadFromResource(7, "Elsewhere"));
    // An unknown id or module returns FALSE and leaves the contents of the earlier load in place.
    EXPECT_EQ(fromApp->GetPortCount(), 2);  // nothing loaded
    store.Clear("SymbolTest");
}

// ---- labels -------------------------------------------------------------------------------

TEST(Label, FollowsItsOwnerOnlyWithTextOrientation) {
    CRecordingDC dc;
    auto s = makeSymbol(CRect(0, 0, 100, 40));
    SmartPtr<CODLabelComponent> label(new CODLabelComponent);
    label->SetText("ab");
    label->Create(&dc);
    label->SetOrigin(300, 300);
    s->AddLabel(label);
    // The orientation is set but not enabled, so the rebuild below leaves the label at (300, 300).
    label->SetControlPoint(8);
    CODRgn tmp;
    s->UpdateRegion(tmp, FALSE);
    EXPECT_EQ(label->GetBounds().TopLeft(), CPoint(300, 300));
    label->EnableTextOrientation(TRUE);
    EXPECT_EQ(label->GetBounds().TopLeft(), CPoint(300, 300));  // not before the next rebuild
    s->UpdateRegion(tmp, FALSE);
    const CSize size = label->GetBounds().Size();
    EXPECT_EQ(label->GetBounds().TopLeft(), CPoint(50 - size.cx / 2, 20 - size.cy / 2));

    // Once the label follows its owner, a new control point or spacing takes effect at once;
    // enabling alone waited for the rebuild.
    label->SetControlPoint(5);
    const CPoint bottomCentre = label->GetBounds().TopLeft();
    label->OffsetSpacing(5, -3);
    EXPECT_EQ(label->GetBounds().TopLeft(), bottomCentre + CSize(5, -3));
    EXPECT_FALSE(label->CanGroup(nullptr));
}

TEST(Label, OldRecordsCarryTheOrientationFlag) {
    CRecordingDC dc;
    SmartPtr<CODLabelComponent> label(new CODLabelComponent);
    label->SetText("old");
    label->Create(&dc);
    // The property is removed before storing, so after the load the answer can come just from the
    // flag put into the old record.
    label->RemoveProperty(OD_PROP_ENABLE_TEXT_ORIENTATION);
    const std::vector<BYTE> bytes = store(label.get());
    const std::string name = "CODLabelComponent";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    // The schema DWORD follows the class name directly and holds 2 in a current record.
    const auto schemaAt = at + static_cast<std::ptrdiff_t>(name.size());
    ASSERT_EQ(*schemaAt, 2);
    struct Case {
        DWORD schema, flag;
        BOOL want;
    } cases[] = {{1, 1, TRUE}, {0, 0, FALSE}, {1, 0, FALSE}};
    for (const Case& c : cases) {
        // The four schema bytes are replaced by eight: the old schema and the flag. The rest of
        // the record is taken over unchanged from behind the schema.
        std::vector<BYTE> old(bytes.begin(), schemaAt);
        for (DWORD v : {c.schema, c.flag})
            for (int i = 0; i < 4; ++i) old.push_back(static_cast<BYTE>(v >> (8 * i)));
        old.insert(old.end(), schemaAt + 4, bytes.end());
        auto back = loadSymbolAs<CODLabelComponent>(old, RUNTIME_CLASS(CODLabelComponent));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->IsTextOrientationEnabled(), c.want) << c.schema << " " << c.flag;
        EXPECT_EQ(back->GetText(), "old");
    }
}

TEST(Label, LivesBesideItsOwnerInTheParent) {
    CRecordingDC dc;
    SmartPtr<CODModel> model(new CODModel);
    auto s = makeSymbol(CRect(0, 0, 100, 40));
    model->AppendChild(MakeBox(500, 500, 510, 510));
    model->AppendChild(s);
    CODLabelComponent* a = s->AddLabelAt("a", 8, &dc);
    CODLabelComponent* b = s->AddLabelAt("b", 0, &dc);
    model->AppendChild(MakeBox(600, 600, 610, 610));
    // The labels come directly after their symbol, ahead of the box appended later: box, symbol,
    // a, b, box.
    ASSERT_EQ(model->GetChildCount(), 5);
    EXPECT_EQ(model->GetChild(2), a);
    EXPECT_EQ(model->GetChild(3), b);

    // Removing the symbol takes its labels out of the parent and keeps them in its list.
    model->RemoveChild(s);
    EXPECT_EQ(model->GetChildCount(), 2);
    ASSERT_EQ(s->GetLabelCount(), 2);
    EXPECT_EQ(s->GetLabel(0), a);
    EXPECT_EQ(a->GetOwner(), s.get());
    model->InsertChild(s, 1);
    ASSERT_EQ(model->GetChildCount(), 5);
    EXPECT_EQ(model->GetChild(2), a);
    EXPECT_EQ(model->GetChild(3), b);

    // Deleting a label alone takes it out of its owner too.
    model->RemoveChild(b);
    EXPECT_EQ(s->GetLabelCount(), 1);
    CODComponentSet along;
    // The label that is left counts as attached to the symbol, so code collecting what goes along
    // with a symbol finds it.
    s->GetAttachedComponents(along);
    EXPECT_NE(along.Find(a), -1);
}

// ---- connections --------------------------------------------------------------------------

class Connections : public ::testing::Test {
protected:
    void SetUp() override {
        // The facing ports lie at (100, 20) and (200, 20), so a connection between them starts
        // with its ports apart. Tests that need them together move b by -100 first.
        a = makeSymbol(CRect(0, 0, 100, 40), {{0, 20}, {100, 20}});
        b = makeSymbol(CRect(200, 0, 300, 40), {{200, 20}, {300, 20}});
    }
    // The limit holds for all connections, so a test that lowers it has to leave 4 behind for
    // those that follow.
    void TearDown() override { CODConnection::SetMaxQueuedEvents(4); }
    SmartPtr<CODSymbolComponent> a, b;
};

TEST_F(Connections, QueueKeepsTheNewestUpToTheLimitInPriorityOrder) {
    // At the limit the oldest event gives way: five posts with a limit of 4 lose the first. A
    // lower priority number is dispatched earlier, and equal numbers keep their order, so
    // priorities 1, 0, 1 come out as 2, 1, 3.
    struct Case {
        int limit;
        std::vector<std::pair<int, UINT>> posts;  // kind, priority
        std::vector<int> dispatched;              // kinds
    } cases[] = {
        {4, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {2, 3, 4, 5}},
        {4, {{1, 1}, {2, 0}, {3, 1}}, {2, 1, 3}},
        {0, {{1, 0}, {2, 0}}, {2}},  // a limit below one keeps one
        {-5, {{7, 0}}, {7}},
    };
    for (const Case& c : cases) {
        CODConnection::SetMaxQueuedEvents(c.limit);
        // The connection is made directly and not through Connect, so neither symbol lists it and
        // no other event gets into its queue.
        CODConnection conn(a->GetPort(1), b->GetPort(0));
        for (const auto& [kind, priority] : c.posts) post(conn, a->GetPort(1), kind, priority);
        RecordingRouter router;
        // The dispatch call does the work and answers false once the queue is empty, which ends
        // the loop.
        while (conn.DispatchNextEvent(&router)) {
        }
        EXPECT_EQ(router.kinds, c.dispatched) << c.limit;
    }
}

TEST_F(Connections, RoutingAnswersFollowingAndPortsRelations) {
    SmartPtr<CODConnection> conn(new CODConnection(a->GetPort(1), b->GetPort(0)));
    // An event about a port at neither end is not routed, and still leaves the queue.
    post(*conn, a->GetPort(0), 0, 0);
    // The connection is its own router here. Dispatching answers true because an event was taken
    // off the queue, even though RouteEvent refuses that event when asked directly below.
    EXPECT_EQ(conn->GetQueuedEventCount(), 1);
    EXPECT_TRUE(conn->DispatchNextEvent(conn));
    EXPECT_EQ(conn->GetQueuedEventCount(), 0);
    EXPECT_FALSE(conn->DispatchNextEvent(conn));
    SmartPtr<CODConnectionEvent> e;
    e.Attach(new CODConnectionEvent(a->GetPort(0), 0));
    EXPECT_FALSE(conn->RouteEvent(e));

    setFollows(b, TRUE);
    // The question is about the owner at the far end: from a's port it is b, which follows, and
    // from b's port it is a, which does not. A port at neither end, or null, answers false.
    EXPECT_TRUE(conn->OtherOwnerFollows(a->GetPort(1)));
    EXPECT_FALSE(conn->OtherOwnerFollows(b->GetPort(0)));
    EXPECT_FALSE(conn->OtherOwnerFollows(a->GetPort(0)));
    EXPECT_FALSE(conn->OtherOwnerFollows(nullptr));
    EXPECT_FALSE(conn->PortsCoincide());

    void* face = nullptr;
    EXPECT_TRUE(conn->QueryGuid(IID_IEventRouter, &face));
    EXPECT_TRUE(conn->QueryGuid(IID_IEventQueue, &face));
    EXPECT_FALSE(conn->QueryGuid(IID_IODConnectionEvent, &face));
    // The queue interface is available through QueryGuid alone; QueryInterface refuses the same
    // identifier.
    EXPECT_EQ(conn->QueryInterface(IID_IEventQueue, &face), E_NOINTERFACE);
    EXPECT_TRUE(e->QueryGuid(IID_IODConnectionEvent, &face));
    EXPECT_TRUE(e->QueryGuid(IID_IEvent, &face));
    EXPECT_FALSE(e->QueryGuid(IID_IEventQueue, &face));
}

TEST_F(Connections, MapRecordsInternalConnectionsAndCollectsEndOwners) {
    CODConnection* c = a->Connect(a->GetPort(1), b->GetPort(0));
    ASSERT_NE(c, nullptr);
    post(*c, a->GetPort(1), 0, 0);
    {
        // The inner scope matters: the checks after it depend on the map having been destroyed.
        CODConnectionMap map;
        map.Record(c, a->GetPort(1));
        // A connection is internal once both of its ends have been recorded. With one end recorded
        // the plain question answers false.
        EXPECT_FALSE(map.IsInternal(c));
        EXPECT_TRUE(map.IsInternal(c, a->GetPort(1)));
        map.Record(c, b->GetPort(0));
        EXPECT_TRUE(map.IsInternal(c));
        CODComponentSet owners;
        map.CollectEndOwners(owners);
        ASSERT_EQ(owners.GetSize(), 2);
        EXPECT_EQ(owners[0], a.get());
        EXPECT_EQ(owners[1], b.get());
        // Collecting into the same set again adds no owner twice.
        map.CollectEndOwners(owners);
        EXPECT_EQ(owners.GetSize(), 2);
        // Each of the two symbols holds one reference and the map a single one, although the
        // connection was recorded from both ends.
        EXPECT_EQ(c->GetRefCount(), 3);
    }
    // The map cleared the internal connection's queue and let go of it.
    EXPECT_EQ(c->GetQueuedEventCount(), 0);
    EXPECT_EQ(c->GetRefCount(), 2);

    // Two symbols added to the map meet their connection from both ends.
    CODConnectionMap both;
    CODComponentSet set;
    set.Add(a);
    set.Add(MakeBox(0, 0, 1, 1));
    set.Add(b);
    both.AddConnectionsOfAll(set);
    set[1]->AddRef();
    set[1]->Release();
    EXPECT_TRUE(both.IsInternal(c));
    // The box has no connections and adds nothing, and the connection met from both ends is one
    // entry.
    EXPECT_EQ(both.GetCount(), 1);
}

TEST_F(Connections, RecordsShareTheSymbolsPortsAndRefuseMissingPorts) {
    SmartPtr<CODModel> model(new CODModel);
    model->AppendChild(a);
    model->AppendChild(b);
    ASSERT_NE(a->Connect(a->GetPort(1), b->GetPort(0)), nullptr);
    CODRgn tmp;
    model->UpdateRegion(tmp, FALSE);
    const auto bytes = store(model.get());
    // Both symbols list the connection, but it is written once and referred to afterwards. After
    // the load both must therefore point to the same object.
    EXPECT_EQ(countOf(bytes, "CODConnection"), 1u);
    auto back = loadSymbolAs<CODModel>(bytes, RUNTIME_CLASS(CODModel));
    ASSERT_TRUE(back);
    auto* a2 = dynamic_cast<CODSymbolComponent*>(back->GetChild(0));
    auto* b2 = dynamic_cast<CODSymbolComponent*>(back->GetChild(1));
    ASSERT_TRUE(a2 && b2);
    ASSERT_EQ(a2->GetConnectionCount(), 1);
    ASSERT_EQ(b2->GetConnectionCount(), 1);
    CODConnection* c = a2->GetConnections()[0];
    EXPECT_EQ(c, b2->GetConnections()[0]);
    // The connection must refer to the very ports the symbols own, not to copies, or later moves
    // of a symbol would not reach it.
    EXPECT_EQ(c->GetFirstPort(), a2->GetPort(1));
    EXPECT_EQ(c->GetSecondPort(), b2->GetPort(0));
    EXPECT_EQ(c->GetSecondPort()->GetOwner(), b2);
    EXPECT_EQ(store(back.get()), bytes);

    // A port whose record takes the connection being read as its own object.
    {
        SmartPtr<CODConnection> whole(new CODConnection(a->GetPort(1), b->GetPort(0)));
        std::vector<BYTE> cyclic = store(whole.get());
        // The first port's record begins after the tag, schema, name length and name. Storing that
        // port alone gives the same length, so end falls right behind it, and its last two bytes
        // are the extra object's tag.
        const std::size_t start = 2 + 2 + 2 + std::string("CODConnection").size();
        const std::size_t end = start + store(a->GetPort(1)).size();
        ASSERT_EQ(cyclic[end - 2], 0);  // the port's extra object: none
        ASSERT_EQ(cyclic[end - 1], 0);
        cyclic[end - 2] = 2;  // the connection itself, index 2 after its class
        CArchive ar{std::span<const BYTE>(cyclic)};
        // The reader has to notice that the object it is handed is the unfinished connection, not
        // something a port may hold.
        EXPECT_THROW(ar.ReadObject(RUNTIME_CLASS(CODConnection)), CArchiveException);
    }

    // A connection record with a null port.
    SmartPtr<CODConnection> half(new CODConnection(a->GetPort(0), nullptr));
    const auto broken = store(half.get());
    CArchive ar{std::span<const BYTE>(broken)};
    EXPECT_THROW(ar.ReadObject(RUNTIME_CLASS(CODConnection)), CArchiveException);
}

TEST_F(Connections, DrawingsOfLinkedSymbolsRoundTripAndShortRecordsFailWhole) {
    CRecordingDC dc;
    SmartPtr<CODModel> model(new CODModel);
    model->AppendChild(a);
    model->AppendChild(b);
    a->AddLabelAt("a", 1, &dc);
    b->AddLabelAt("b", 5, &dc);
    // The nested symbol gives the drawing a connection from a deeper level as well, so b ends up
    // with two: one from a and one from inside a.
    auto nested = makeSymbol(CRect(20, 10, 40, 30), {{30, 10}});
    a->AppendChild(nested);
    ASSERT_NE(a->Connect(a->GetPort(1), b->GetPort(0)), nullptr);
    ASSERT_NE(nested->Connect(nested->GetPort(0), b->GetPort(1)), nullptr);
    CODRgn tmp;
    model->UpdateRegion(tmp, FALSE);
    const auto bytes = store(model.get());
    auto back = loadSymbolAs<CODModel>(bytes, RUNTIME_CLASS(CODModel));
    ASSERT_TRUE(back);
    EXPECT_EQ(store(back.get()), bytes);
    // The model's children are a, its label, b and its label. That puts b at 2 and its label at 3,
    // where the loaded symbol must list the same label object.
    ASSERT_EQ(back->GetChildCount(), 4);
    auto* b2 = dynamic_cast<CODSymbolComponent*>(back->GetChild(2));
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->GetLabel(0), back->GetChild(3));
    EXPECT_EQ(b2->GetConnectionCount(), 2);

    // Every shorter record fails with the archive's exception and leaves nothing behind.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        CArchive ar{std::span<const BYTE>(cut)};
        EXPECT_THROW(ar.ReadObject(RUNTIME_CLASS(CODModel)), CArchiveException) << n;
    }
}

// ---- symbol connections -------------------------------------------------------------------

TEST_F(Connections, ConnectRefusesRepeatsInTheSameOrder) {
    CODConnection* ab = a->Connect(a->GetPort(1), b->GetPort(0));
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(a->Connect(a->GetPort(1), b->GetPort(0)), nullptr);
    EXPECT_EQ(a->Connect(a->GetPort(1), a->GetPort(1)), nullptr);
    SmartPtr<CODPortComponent> stray(circlePort(0, 0));
    EXPECT_EQ(a->Connect(a->GetPort(0), stray), nullptr);  // no owner: refused
    // The reverse order counts as a different connection, so two connections may join the same
    // pair of ports.
    CODConnection* ba = b->Connect(b->GetPort(0), a->GetPort(1));
    ASSERT_NE(ba, nullptr);
    EXPECT_NE(ba, ab);
    EXPECT_EQ(a->GetConnectionCount(), 2);
    EXPECT_EQ(b->GetConnectionCount(), 2);
    EXPECT_EQ(a->FindConnection(a->GetPort(1), b->GetPort(0)), ab);
    EXPECT_EQ(a->GetNearPort(ab), a->GetPort(1));
    EXPECT_EQ(a->GetOppositePort(ab), b->GetPort(0));
    EXPECT_TRUE(a->OwnsFirstPort(ab));
    EXPECT_FALSE(b->OwnsFirstPort(ab));
    CODConnectionSet at;
    // Both connections end at port 1, one as its first and one as its second port. Index 2 is past
    // the last port and throws.
    a->GetConnectionsAtPort(1, at);
    EXPECT_EQ(at.GetSize(), 2);
    EXPECT_THROW(a->GetConnectionsAtPort(2, at), CInvalidArgException);

    // Disconnecting by ports removes one of the two and DisconnectFrom the other. Both symbols'
    // lists must shrink together, or one would keep a connection the other has dropped.
    a->DisconnectPorts(a->GetPort(1), b->GetPort(0));
    EXPECT_EQ(a->GetConnectionCount(), 1);
    EXPECT_EQ(b->GetConnectionCount(), 1);
    a->DisconnectFrom(b);
    EXPECT_EQ(a->GetConnectionCount(), 0);
    EXPECT_EQ(b->GetConnectionCount(), 0);
}

TEST_F(Connections, AfterAMoveFollowersFollowAndPlainSymbolsLetGo) {
    // b's left port lies on a's right port.
    b->Translate(-100, 0);
    ASSERT_EQ(b->GetPort(0)->GetLocation(), a->GetPort(1)->GetLocation());
    auto c = makeSymbol(CRect(0, 100, 100, 140), {{50, 100}});
    ASSERT_NE(a->Connect(a->GetPort(1), b->GetPort(0)), nullptr);
    ASSERT_NE(c->Connect(c->GetPort(0), a->GetPort(0)), nullptr);
    setFollows(c, TRUE);
    // Events queued by the set-up are dropped, so the flush below deals with the coming move
    // alone.
    a->ClearConnectionEvents();

    a->Translate(10, 5);
    {
        // The connections are put into the map before the flush works through their events. The
        // scope ends the map before the results are checked.
        CODConnectionMap map;
        map.AddConnectionsOf(a);
        CODSymbolComponent::FlushConnectionEvents(a, map);
    }
    // The follower moved its port onto a's; the plain neighbour's ports parted: disconnected.
    EXPECT_EQ(c->GetPort(0)->GetLocation(), a->GetPort(0)->GetLocation());
    EXPECT_EQ(c->GetConnectionCount(), 1);
    EXPECT_EQ(b->GetConnectionCount(), 0);
    EXPECT_EQ(a->GetConnectionCount(), 1);

    // MovePort flushes by itself.
    a->MovePort(a->GetPort(0), 0, 7);
    EXPECT_EQ(c->GetPort(0)->GetLocation(), a->GetPort(0)->GetLocation());
}

TEST_F(Connections, RemovingAndReinsertingASymbolRestoresBothEnds) {
    SmartPtr<CODModel> model(new CODModel);
    model->AppendChild(a);
    model->AppendChild(b);
    CODConnection* conn = a->Connect(a->GetPort(1), b->GetPort(0));
    ASSERT_NE(conn, nullptr);
    model->RemoveChild(a);
    // The removed symbol keeps its list while the neighbour drops the connection. That list is
    // what lets the return of a restore the neighbour's end.
    EXPECT_EQ(a->GetConnectionCount(), 1);
    EXPECT_EQ(b->GetConnectionCount(), 0);
    model->AppendChild(a);
    ASSERT_EQ(b->GetConnectionCount(), 1);
    EXPECT_EQ(b->GetConnections()[0], conn);
    EXPECT_EQ(a->GetConnections()[0], conn);
    // Back to one reference from each end: removing and reinserting left none over and lost none.
    EXPECT_EQ(conn->GetRefCount(), 2);

    // Grouping keeps only the connections to members of the group.
    auto c = makeSymbol(CRect(0, 100, 100, 140), {{50, 100}});
    ASSERT_NE(a->Connect(a->GetPort(0), c->GetPort(0)), nullptr);
    SmartPtr<CODComponent> group(new CODComponent);
    group->AppendChild(b);  // b is still the model's child: refused
    CODComponentSet members;
    members.Add(c);
    // The group gets c as its member but not b, so OnGrouped has to keep a's connection to c and
    // drop the one to b at both ends.
    group->AppendChildren(&members);
    a->OnGrouped(group);
    EXPECT_EQ(a->GetConnectionCount(), 1);
    EXPECT_EQ(b->GetConnectionCount(), 0);
    EXPECT_EQ(c->GetConnectionCount(), 1);
}

TEST(SymbolChain, LongChainsFlushAndCollectWithoutDeepRecursion) {
    constexpr int kCount = 10000;
    // The stack is small on purpose: a walk that called itself once per link would go 10000 levels
    // deep and overflow it.
    vld::testing::onSmallStack([&] {
        std::vector<SmartPtr<CODSymbolComponent>> chain;
        chain.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
            SmartPtr<CODSymbolComponent> s(new CODSymbolComponent);
            // Symbol i has its ports at 10i and 10i + 10, so its right port lies exactly on the
            // left port of symbol i + 1.
            for (int x : {10 * i, 10 * i + 10}) {
                auto* port = new CODPortComponent;
                port->SetVertices(std::vector<POINT>{{x, 0}}.data(), 1);
                s->AddPort(port);
            }
            // The first symbol is the one that gets moved, so it does not follow; the rest do.
            setFollows(s, i > 0);
            if (i > 0) {
                ASSERT_NE(chain.back()->Connect(chain.back()->GetPort(1), s->GetPort(0)), nullptr);
            }
            chain.push_back(s);
        }
        // The symbol itself is not put in first: the walk meets it again from its neighbour.
        CODComponentSet reached;
        chain[0]->GetConnectedComponents(reached);
        // The count includes the starting symbol, which is found from its neighbour and so stands
        // at index 1. There is one link fewer than there are symbols.
        ASSERT_EQ(reached.GetSize(), kCount);
        EXPECT_EQ(reached[0], chain[1].get());
        EXPECT_EQ(reached[1], chain[0].get());
        EXPECT_EQ(reached[kCount - 1], chain[kCount - 1].get());
        CODConnectionSet following;
        chain[0]->GetFollowingConnections(following);
        EXPECT_EQ(following.GetSize(), kCount - 1);

        // The first symbol moves; every follower down the chain moves after it.
        chain[0]->MovePort(chain[0]->GetPort(1), 0, 4);
        EXPECT_EQ(chain[kCount - 1]->GetPort(0)->GetLocation(), chain[kCount - 2]->GetPort(1)->GetLocation());
        EXPECT_EQ(chain[kCount - 1]->GetPort(0)->GetLocation().y, 4);
    });
}

}  // namespace

namespace {

// A drawing whose symbol's scale carries its body out of the coordinate range, as a damaged or
// crafted file holds it, is refused as a damaged archive; a drawing within the range reads.
TEST(SymbolRecord, AScaleThatCarriesTheBodyOutOfTheCoordinateRangeIsRefused) {
    SmartPtr<CODModel> model(new CODModel);
    SmartPtr<CODSymbolComponent> s = makeSymbol(CRect(0, 0, 60, 40), {POINT{0, 20}});
    // The scales 1.25, 1.75 and 1.5 differ from each other and from the offset 7.5, so patched()
    // can pick out one of them by its value in the stored bytes.
    s->SetTransform(CODTransform(1.25f, 0.0f, 0.0f, 1.75f, 7.5f, 0.0f));
    SmartPtr<CODSymbolComponent> inner = makeSymbol(CRect(10, 10, 20, 20));
    inner->SetTransform(CODTransform(1.5f, 0.0f, 0.0f, 1.5f, 0.0f, 0.0f));
    s->AppendChild(inner.get());
    model->AppendChild(s.get());
    const std::vector<BYTE> good = store(model.get());
    // The refused range begins below what a 32-bit integer holds: 60 x 3e7 = 1.8e9 would still fit
    // one. The nested case has to be caught although the outer symbol's own scale is untouched.
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
        bool read;
    } cases[] = {
        {"as written", good, true},
        {"x scale 3e7", patched(good, 1.25f, 3e7f), false},
        {"y scale 3e7", patched(good, 1.75f, 3e7f), false},
        {"x scale 8.5e37", patched(good, 1.25f, 8.5e37f), false},
        {"y scale -8.5e37", patched(good, 1.75f, -8.5e37f), false},
        {"nested scale 3e7", patched(good, 1.5f, 3e7f), false},
        // 60 x 4e6 = 2.4e8: the body stays inside the range.
        {"x scale 4e6", patched(good, 1.25f, 4e6f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            CArchive ar{std::span<const BYTE>(c.bytes)};
            SmartPtr<CODModel> back(static_cast<CODModel*>(ar.ReadObject(RUNTIME_CLASS(CODModel))));
            // Reaching this line means the record was read. The drawing is then used once, so that
            // a drawing accepted within the range is also shown to draw.
            EXPECT_TRUE(c.read) << "read";
            ASSERT_EQ(back->GetChildCount(), 1);
            CRecordingDC dc;
            back->Draw(&dc);
        } catch (const CArchiveException& e) {
            // An exception is right just for the cases marked as refused, and its cause must be
            // the general one.
            EXPECT_FALSE(c.read) << "refused";
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
    }
    // The next read of the same archive kind works.
    CArchive ar{std::span<const BYTE>(good)};
    SmartPtr<CODModel> again(static_cast<CODModel*>(ar.ReadObject(RUNTIME_CLASS(CODModel))));
    EXPECT_EQ(again->GetChildCount(), 1);
}

}  // namespace
