/*
 * Exercises diagram links, the node and edge queries that run over them, and model operations on
 * sets of symbols, labels and links. The link tests mostly build a small wired model, change it
 * through the link or the model, and compare the resulting vertices as text. The graph tests
 * mostly join bare symbols at their centre ports without a model, then check counts, visiting
 * order and reference counts. Connections are state shared by a link and the symbols' ports, so
 * some tests and the graph fixture disconnect explicitly before those objects go away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive_support.h"
#include "test_box.h"
#include "vld/diagram/global.h"
#include "vld/diagram/label.h"
#include "vld/diagram/link.h"
#include "vld/diagram/model.h"
#include "vld/recording_dc.h"
#include "vld/testing.h"

namespace {

// Turns points into text such as "(100,50)(300,50)", so one EXPECT_EQ compares a whole line and a
// failure prints every coordinate. An empty list gives an empty string.
std::string linkPts(const std::vector<POINT>& v) {
    std::string s;
    for (const POINT& p : v) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

std::string linkVertices(const CODLinkComponent& link) {
    std::vector<POINT> v;
    for (int i = 0; i < link.GetVertexCount(); ++i) v.push_back(link.GetVertexAt(i));
    return linkPts(v);
}

std::string at(const CODPortComponent* p) { return linkPts({POINT(p->GetLocation())}); }

// Gives -1 when the property is missing or is not a bool property. That equals neither TRUE nor
// FALSE, so a check for either value fails instead of passing by accident.
BOOL boolProp(const CODComponent* c, int id) {
    auto* b = dynamic_cast<const CODBoolProperty*>(c->FindPropertyById(id));
    return b ? b->GetBoolValue() : -1;
}

// A symbol with a box body and, when given, one circle port.
SmartPtr<CODSymbolComponent> makeLinkSymbol(const CRect& body, const POINT* port = nullptr) {
    SmartPtr<CODSymbolComponent> s(new CODSymbolComponent);
    s->AppendChild(MakeBox(body.left, body.top, body.right, body.bottom));
    if (port) {
        auto* p = new CODCirclePort;
        p->Create(port->x, port->y, 3);
        s->AddPort(p);
    }
    // Runs once the body and the port are in place. The centre-port test depends on the result: a
    // body of 0..100 by 0..100 has its centre port at (50,50).
    s->ResetCenterPort();
    return s;
}

// Two symbols side by side with a port each, facing each other, and a straight link between.
struct Wired {
    // The ports sit on the facing edges, x = 100 and x = 300, both at y = 50. The middle vertex is
    // at y = 80, off the straight line between them, so expected strings show whether a change
    // touched the ends, the middle or both.
    Wired() {
        const POINT pa{100, 50}, pb{300, 50};
        a = makeLinkSymbol(CRect(0, 0, 100, 100), &pa);
        b = makeLinkSymbol(CRect(300, 0, 400, 100), &pb);
        for (CODComponent* c : {static_cast<CODComponent*>(a.get()), static_cast<CODComponent*>(b.get())})
            model->AppendChild(c);
        link->CreateFromPoints({{100, 50}, {200, 80}, {300, 50}}, a->GetPort(0), b->GetPort(0));
        model->AppendChild(link.get());
    }
    // Builds the argument for MoveComponents and GroupComponents. Which components are in the set
    // decides the outcome: moving a symbol alone stretches the link, while moving both symbols and
    // the link shifts it whole.
    CODComponentSet set(std::initializer_list<CODComponent*> items) const {
        CODComponentSet s;
        for (CODComponent* c : items) s.Add(c);
        return s;
    }
    // Member initialisers run before the constructor body, so the model and the empty link exist
    // by the time the body connects and appends them. Members are destroyed in reverse order: the
    // link pointer goes first and the model pointer last.
    SmartPtr<CODModel> model{new CODModel};
    SmartPtr<CODSymbolComponent> a, b;
    SmartPtr<CODLinkComponent> link{new CODLinkComponent};
};

// ================================ links ================================

TEST(Link, NewLink) {
    SmartPtr<CODLinkComponent> link(new CODLinkComponent);
    // Starts at a value other than the expected 0, so the check proves that GetValue wrote to it.
    int spacing = -1;
    EXPECT_TRUE(link->GetValue(OD_PROP_LINK_SPACING, spacing));
    EXPECT_EQ(spacing, 0);
    EXPECT_EQ(boolProp(link.get(), OD_PROP_FOLLOWCONNECTION), TRUE);
    EXPECT_EQ(boolProp(link.get(), OD_PROP_ANCHOR_ENDPOINTS), TRUE);
    ASSERT_EQ(link->GetPortCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(dynamic_cast<CODCirclePort*>(link->GetPort(i)), nullptr);
        EXPECT_EQ(boolProp(link->GetPort(i), OD_PROP_VISIBLE), FALSE);
    }
    EXPECT_EQ(link->GetLinkShape(), nullptr);
    EXPECT_EQ(link->GetVertexCount(), 0);
    // With no shape there are no vertices, so even index 0 is out of range. Moves are refused, and
    // reading a vertex yields (0,0).
    EXPECT_EQ(link->MoveVertex(0, 1, 1), OD_VERTEX_REFUSED);
    EXPECT_EQ(link->MoveVertexBy(0, 1, 1), OD_VERTEX_REFUSED);
    EXPECT_EQ(linkPts({link->GetVertexAt(0)}), "(0,0)");
    EXPECT_FALSE(link->CanAddVertex());
    EXPECT_FALSE(link->SetLinkShape(nullptr));
    void* face = nullptr;
    EXPECT_TRUE(link->QueryGuid(IID_IODEdge, &face));
    EXPECT_TRUE(link->QueryGuid(IID_IODNode, &face));
    EXPECT_TRUE(link->QueryGuid(IID_IODVertices2, &face));
    // Compares addresses through void*. The cast selects the vertices base inside the link, whose
    // address can differ from that of the link itself, so QueryGuid has to return the pointer
    // already adjusted to that base.
    EXPECT_EQ(face, static_cast<IODVertices*>(link.get()));

    // Without its two ends a link cannot work: operations on them are refused.
    link->RemovePortAt(1);
    EXPECT_THROW(link->GetEndEndPort(), CInvalidArgException);
}

TEST(Link, ConnectingAndDisconnecting) {
    Wired w;
    CODLinkComponent& link = *w.link;
    EXPECT_EQ(link.GetType(), "Link");
    EXPECT_EQ(link.GetStartSymbol(), w.a.get());
    EXPECT_EQ(link.GetEndSymbol(), w.b.get());
    EXPECT_EQ(linkVertices(link), "(100,50)(200,80)(300,50)");
    EXPECT_EQ(at(link.GetStartEndPort()), "(100,50)");
    EXPECT_EQ(at(link.GetEndEndPort()), "(300,50)");
    EXPECT_EQ(link.GetChild(0), static_cast<CODComponent*>(link.GetLineComponent()));

    // Both ends are taken: neither accepts another connection, and the ends never join each other.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(boolProp(link.GetPort(i), OD_PROP_PORT_CONNECTS), FALSE);
    EXPECT_FALSE(link.CanConnect(link.GetStartEndPort(), link.GetEndEndPort()));
    const POINT pc{0, 0};
    SmartPtr<CODSymbolComponent> c = makeLinkSymbol(CRect(0, 200, 50, 250), &pc);
    EXPECT_FALSE(link.CanConnect(link.GetStartEndPort(), c->GetPort(0)));
    // An end that is already connected returns null here and keeps its old connection.
    // DisconnectStart has to come first, as the steps below show with the same port c.
    EXPECT_EQ(link.ConnectStart(c->GetPort(0)), nullptr);

    link.DisconnectStart();
    EXPECT_EQ(link.GetStartPort(), nullptr);
    EXPECT_EQ(boolProp(link.GetStartEndPort(), OD_PROP_PORT_CONNECTS), TRUE);
    EXPECT_TRUE(link.CanConnect(link.GetStartEndPort(), c->GetPort(0)));
    EXPECT_NE(link.ConnectStart(c->GetPort(0)), nullptr);
    EXPECT_EQ(linkVertices(link), "(0,0)(200,80)(300,50)") << "the end follows the new port";
    EXPECT_EQ(at(link.GetStartEndPort()), "(0,0)");
    // The symbol c is declared after w and so is released before it. Disconnecting here means the
    // link no longer holds a connection to c's port when c goes away.
    link.DisconnectEnd();
    EXPECT_EQ(link.GetEndSymbol(), nullptr);
    link.DisconnectStart();
}

TEST(Link, CreationForms) {
    const POINT pa{100, 50};
    SmartPtr<CODSymbolComponent> a = makeLinkSymbol(CRect(0, 0, 100, 100), &pa);
    // A port without an edit property counts as selectable, so only an explicit setting can make
    // this return false.
    auto canSelect = [](const CODPortComponent* p) {
        auto* e = dynamic_cast<const CODEditProperties*>(p->FindPropertyById(OD_PROP_EDIT));
        return e ? e->CanSelect() : TRUE;
    };
    SmartPtr<CODLinkComponent> fromPoints(new CODLinkComponent);
    fromPoints->CreateFromPoints({{0, 0}, {50, 50}}, nullptr, nullptr);
    SmartPtr<CODLinkComponent> fromList(new CODLinkComponent);
    const POINT list[] = {{0, 0}, {50, 50}};
    fromList->Create(list, 2, nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
        // The two creation calls differ in more than their argument form: ends made by
        // CreateFromPoints cannot be selected, while those made by Create from a plain array can,
        // although the points are the same.
        EXPECT_FALSE(canSelect(fromPoints->GetPort(i)));
        EXPECT_TRUE(canSelect(fromList->GetPort(i)));
    }
    EXPECT_EQ(at(fromList->GetEndEndPort()), "(50,50)") << "an unconnected end sits on the line";

    SmartPtr<CODLinkComponent> between(new CODLinkComponent);
    // A null far port leaves nothing to place that end on, so the second vertex is (0,0).
    between->CreateBetweenPorts(a->GetPort(0), nullptr);
    EXPECT_EQ(linkVertices(*between), "(100,50)(0,0)");

    SmartPtr<CODLinkComponent> routed(new CODLinkComponent);
    // Gives the link a straight shape first, so that the orthogonal route has something to replace
    // and the child count of 1 below proves the replacement.
    routed->CreateFromPoints({{0, 0}, {9, 9}}, nullptr, nullptr);
    routed->CreateOrthogonal(a->GetPort(0), nullptr);
    EXPECT_NE(dynamic_cast<CODOrthogonalLinkShape*>(routed->GetChild(0)), nullptr);
    EXPECT_EQ(routed->GetChildCount(), 1) << "the old shape is gone";
    // The port sits on the right of its symbol: the route leaves rightwards.
    EXPECT_EQ(linkVertices(*routed), "(100,50)(150,50)(150,0)(0,0)");
}

TEST(Link, FollowingMovedSymbols) {
    {
        Wired w;
        // Only the start symbol moves, so its port goes from y = 50 to y = 80 and only the first
        // vertex follows. The middle vertex and the far end keep their places.
        w.model->MoveComponents(w.set({w.a.get()}), 0, 30);
        EXPECT_EQ(at(w.a->GetPort(0)), "(100,80)");
        EXPECT_EQ(linkVertices(*w.link), "(100,80)(200,80)(300,50)") << "the end came onto the port";
        EXPECT_EQ(at(w.link->GetStartEndPort()), "(100,80)");
    }
    {
        // Not following: the end lets go once the ports no longer meet.
        Wired w;
        w.link->SetProperty(CODBoolProperty(OD_PROP_FOLLOWCONNECTION, FALSE));
        // The port goes to (100,80) while the link's end stays at (100,50), so that connection is
        // dropped. The far end still meets its port and stays connected.
        w.model->MoveComponents(w.set({w.a.get()}), 0, 30);
        EXPECT_EQ(w.link->GetStartPort(), nullptr);
        EXPECT_EQ(w.link->GetEndSymbol(), w.b.get());
        EXPECT_EQ(linkVertices(*w.link), "(100,50)(200,80)(300,50)");
    }
    {
        // The link itself moved: its connected ends stay on the ports.
        Wired w;
        // The offset reaches only the free middle vertex, (200,80) to (210,90). The two ends are
        // held by ports that did not move.
        w.model->MoveComponents(w.set({w.link.get()}), 10, 10);
        EXPECT_EQ(linkVertices(*w.link), "(100,50)(210,90)(300,50)");
    }
    {
        // Both symbols and the link moved together: the whole wire moves.
        Wired w;
        w.model->MoveComponents(w.set({w.a.get(), w.b.get(), w.link.get()}), 5, 5);
        EXPECT_EQ(linkVertices(*w.link), "(105,55)(205,85)(305,55)");
    }
}

TEST(Link, VertexEditsKeepTheEnds) {
    Wired w;
    CODLinkComponent& link = *w.link;
    // The new vertex takes index 1 and pushes the old one to index 2, which is why the move below
    // addresses index 2.
    link.InsertVertex(1, {150, 0});
    EXPECT_EQ(linkVertices(link), "(100,50)(150,0)(200,80)(300,50)");
    EXPECT_TRUE(link.CanRemoveVertex());
    // The last two arguments are an offset, not a target position: (200,80) moved by (0,20)
    // becomes (200,100).
    EXPECT_EQ(link.MoveVertex(2, 0, 20), OD_VERTEX_MOVED);
    EXPECT_EQ(linkVertices(link), "(100,50)(150,0)(200,100)(300,50)");
    link.RemoveVertex(1);
    EXPECT_EQ(linkVertices(link), "(100,50)(200,100)(300,50)");
    // Dragging an end away: the fit pulls it back onto its port.
    EXPECT_EQ(link.MoveVertexBy(1, 0, -50), OD_VERTEX_MOVED);
    // On its own this would put the start at (140,90). UpdateLinkShape then fits the line to its
    // connected ports again, and the start returns to (100,50).
    link.MoveVertexBy(0, 40, 40);
    link.UpdateLinkShape();
    EXPECT_EQ(linkVertices(link), "(100,50)(200,50)(300,50)");
    // The line has three vertices, so index 9 is refused instead of being clamped to the last one.
    EXPECT_EQ(link.MoveVertex(9, 1, 1), OD_VERTEX_REFUSED);

    // The model's vertex operations reach the link's own vertex face.
    CODComponentSet one;
    one.Add(&link);
    w.model->InsertVertex(one, 1, {150, 20});
    EXPECT_EQ(link.GetVertexCount(), 4);
    w.model->DeleteVertex(one, 1);
    EXPECT_EQ(link.GetVertexCount(), 3);
}

TEST(Link, EndsAtCentrePortsStopOutsideTheOutline) {
    SmartPtr<CODSymbolComponent> a = makeLinkSymbol(CRect(0, 0, 100, 100)), b = makeLinkSymbol(CRect(300, 0, 400, 100));
    SmartPtr<CODLinkComponent> link(new CODLinkComponent);
    // Links between centre ports are cut back to the symbols' outlines instead of running to the
    // centres at x = 50 and x = 350. In a rect the right edge counts as outside and the left edge
    // as inside, so x = 100 already clears the first body, while the second is cleared only at x =
    // 299.
    link->CreateBetweenPorts(a->GetCenterPort(), b->GetCenterPort());
    EXPECT_EQ(linkVertices(*link), "(100,50)(299,50)") << "Link spacing 0";
    link->SetValue(OD_PROP_LINK_SPACING, 10);
    // Both spacing changes in this test are followed by a refit before the vertices are read. With
    // spacing 10 the start becomes 100 + 10 = 110 and the end 299 - 10 = 289.
    link->UpdateLinkShape();
    EXPECT_EQ(linkVertices(*link), "(110,50)(289,50)");
    // Removing the property is not the same as setting it to 0: the gap becomes 4, giving 104 and
    // 295.
    link->RemoveProperty(OD_PROP_LINK_SPACING);
    link->UpdateLinkShape();
    EXPECT_EQ(linkVertices(*link), "(104,50)(295,50)") << "without the property: 4";
    EXPECT_EQ(at(link->GetStartEndPort()), "(50,50)") << "the end port sits on the far port";
}

TEST(Link, LabelsAlongTheLine) {
    Wired w;
    CODLinkComponent& link = *w.link;
    // A straight line of length 200 makes the expected places easy to work out, with half way at
    // (200,50). The temporary vector lives only until the end of this statement, so its pointer is
    // good for the call alone.
    link.SetVertices(std::vector<POINT>{{100, 50}, {300, 50}}.data(), 2);
    CODLabelComponent* label = link.AddLabelText("mid");
    ASSERT_NE(label, nullptr);
    auto* where = dynamic_cast<CODLineOrientation*>(label->FindPropertyById(OD_PROP_LINE_ORIENTATION));
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->GetPercentAlong(), 50);
    const CRect box = label->GetBounds();
    const CPoint p = link.GetLabelPosition(label);
    // GetLabelPosition gives the label's top-left corner. Adding half the box size yields its
    // centre, which lies on the line's midpoint for a new label.
    EXPECT_EQ(p.x + box.Width() / 2, 200);
    EXPECT_EQ(p.y + box.Height() / 2, 50);

    struct Case {
        int percent, anchor, distance;
        POINT reference;  // where the anchor handle lands
    } cases[] = {
        {0, 0, 0, {100, 50}},
        {100, 4, 0, {300, 50}},
        {150, 0, 0, {100, 50}},  // outside 0-100 %: the first vertex, nothing read past the line
        {-5, 0, 0, {100, 50}},
        {50, 0, 10, {200, 40}},  // standing off at right angles to the segment
    };
    for (const Case& c : cases) {
        CODLineOrientation o;
        o.SetPercentAlong(c.percent);
        o.SetAnchor(c.anchor);
        o.SetDistance(c.distance);
        // Sets percentage, anchor and distance together, so no case inherits a value from the one
        // before it.
        label->SetProperty(o);
        const CPoint q = link.GetLabelPosition(label);
        POINT h;
        // Finds the anchor handle within a box of the label's size placed at the origin. Added to
        // the label's position, it gives the handle's place in the diagram, so the expected points
        // do not depend on how large the text is. For 50 % and distance 10 the handle lands at
        // (200,40), 10 above the midpoint.
        CODGlobal::GetRectHandlePoint(h, RECT{0, 0, box.Width(), box.Height()}, c.anchor);
        EXPECT_EQ(linkPts({POINT{q.x + h.x, q.y + h.y}}), linkPts({c.reference})) << c.percent << " " << c.distance;
    }
}

TEST(Link, RecordsAndOlderLines) {
    Wired w;
    w.link->SetStartEndpoint(new CODArrowEndpoint);
    w.link->SetEndEndpoint(new CODArrowEndpoint);
    w.link->AddLabelText("wire");
    CODRgn tmp;
    w.link->UpdateRegion(tmp, FALSE);
    const std::vector<BYTE> bytes = store(w.link.get());
    SmartPtr<CODComponent> back = load(bytes);
    auto* link = dynamic_cast<CODLinkComponent*>(back.get());
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->GetLinkShape(), nullptr);
    // After loading, the shape pointer and child 0 have to refer to the same object, otherwise
    // edits through the shape would not reach the line that the link holds as its child.
    EXPECT_EQ(static_cast<CODComponent*>(link->GetLinkShape()->GetComponent()), link->GetChild(0));
    EXPECT_EQ(linkVertices(*link), "(100,50)(200,80)(300,50)");
    EXPECT_EQ(link->GetLabelCount(), 1);
    // Storing the loaded link gives identical bytes, so nothing in the record is lost or reordered
    // on the way through.
    EXPECT_EQ(store(back.get()), bytes);

    // An older file holds a plain line at child 0: it comes back as the straight shape.
    std::vector<BYTE> older = bytes;
    const std::string shapeName = "CODLineLinkShape";
    auto it = std::search(older.begin(), older.end(), shapeName.begin(), shapeName.end());
    ASSERT_NE(it, older.end());
    // Both class names are 16 characters long, so the overwrite leaves the record's length and the
    // position of everything after the name unchanged. Renaming either class to another length
    // would break this step. Only the first occurrence is replaced.
    std::memcpy(&*it, "CODLineComponent", 16);
    SmartPtr<CODComponent> converted = load(older);
    auto* old = dynamic_cast<CODLinkComponent*>(converted.get());
    ASSERT_NE(old, nullptr);
    auto* shape = dynamic_cast<CODLineLinkShape*>(old->GetChild(0));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(old->GetChildCount(), 1);
    EXPECT_EQ(static_cast<IODLinkShape*>(shape), old->GetLinkShape());
    EXPECT_EQ(linkVertices(*old), "(100,50)(200,80)(300,50)");
    // The conversion has to carry over the arrow ends as well as the points.
    EXPECT_NE(dynamic_cast<CODArrowEndpoint*>(old->GetStartEndpoint()), nullptr);
    EXPECT_NE(dynamic_cast<CODArrowEndpoint*>(old->GetEndEndpoint()), nullptr);
    // Stored again under the shape's name, and stable from there on.
    const std::vector<BYTE> again = store(converted.get());
    EXPECT_NE(std::search(again.begin(), again.end(), shapeName.begin(), shapeName.end()), again.end());
    EXPECT_EQ(store(load(again).get()), again);

    // A link without its line, or without its two ends, is refused.
    SmartPtr<CODLinkComponent> bare(new CODLinkComponent);
    // Storing an incomplete link is allowed; it is loading the record that throws. The link below
    // has a line but lacks one of its two end ports, and is refused in the same way.
    EXPECT_THROW(load(store(bare.get())), CArchiveException);
    SmartPtr<CODLinkComponent> oneEnd(new CODLinkComponent);
    oneEnd->CreateFromPoints({{0, 0}, {5, 5}}, nullptr, nullptr);
    oneEnd->RemovePortAt(1);
    EXPECT_THROW(load(store(oneEnd.get())), CArchiveException);
}

TEST(Link, OwnerLeavingTakesTheLinkWhenAsked) {
    Wired w;
    // This flag on the model is what asks for a link to be removed when a symbol it connects to
    // leaves.
    w.model->SetProperty(CODBoolProperty(OD_PROP_LINK_CONNECTION_CHANGE, TRUE));
    ASSERT_EQ(w.model->FindChild(w.link.get()) >= 0, true);
    // The far symbol announces that it leaves; the link goes with it.
    w.a->NotifyAllPorts(OD_CONNECTION_OWNER_LEAVING, 0);
    CODConnectionMap map;
    // The removal is checked only after this flush, which follows the notification. A negative
    // index from FindChild means the link is no longer in the model.
    CODSymbolComponent::FlushConnectionEvents(w.a.get(), map);
    EXPECT_LT(w.model->FindChild(w.link.get()), 0);
}

// ================================ graph ================================

// Symbols (by id) joined by links from each pair's first to its second.
struct Graph {
    // Nodes get ids from 100 and links from 1000 in list order, so tests can name them directly:
    // the first link is 1000. Without assigned ids the symbols keep equal default ids, which the
    // case of equal ids relies on.
    Graph(int count, const std::vector<std::pair<int, int>>& links, bool assignIds = true) {
        for (int i = 0; i < count; ++i) {
            SmartPtr<CODSymbolComponent> s(new CODSymbolComponent);
            if (assignIds) s->SetId(100 + i);
            nodes.push_back(s);
        }
        for (auto [from, to] : links) {
            SmartPtr<CODLinkComponent> l(new CODLinkComponent);
            if (assignIds) l->SetId(1000 + static_cast<int>(edges.size()));
            l->ConnectStart(nodes[static_cast<std::size_t>(from)]->GetCenterPort());
            l->ConnectEnd(nodes[static_cast<std::size_t>(to)]->GetCenterPort());
            edges.push_back(l);
        }
    }
    // The links let go of their ports while every symbol is still alive, before the member vectors
    // are destroyed.
    ~Graph() {
        for (auto& l : edges) l->DisconnectAll();
    }
    // Returns a borrowed pointer that is valid while the fixture lives. The index is not checked.
    IODNode* node(int i) { return nodes[static_cast<std::size_t>(i)].get(); }
    std::vector<SmartPtr<CODSymbolComponent>> nodes;
    std::vector<SmartPtr<CODLinkComponent>> edges;
};

// A node collection that remembers the order of its additions.
class NodeList : public IODNodeCollection {
public:
    INT_PTR Add(IODNode* n) override {
        nodes.push_back(n);
        seen.insert(n);
        return static_cast<INT_PTR>(nodes.size()) - 1;
    }
    BOOL Contains(IODNode* n) const override { return seen.count(n) > 0; }
    std::vector<IODNode*> nodes;
    std::unordered_set<IODNode*> seen;
};

TEST(Graph, CountsAndAdjacency) {
    struct Counts {
        int all, out, in;
    };
    struct Case {
        const char* what;
        int count;
        std::vector<std::pair<int, int>> links;
        bool ids;
        // The total is not simply out plus in. One link with both ends on the same symbol gives 2
        // for all three counts, since each of its ends is counted in every one. Two symbols with
        // equal ids are taken for one node, so each sees the single link as both outgoing and
        // incoming.
        std::vector<Counts> counts;  // per node
    } cases[] = {
        {"no connections", 1, {}, true, {{0, 0, 0}}},
        {"A to B", 2, {{0, 1}}, true, {{1, 1, 0}, {1, 0, 1}}},
        {"a cycle", 2, {{0, 1}, {1, 0}}, true, {{2, 1, 1}, {2, 1, 1}}},
        {"both ends on one symbol", 1, {{0, 0}}, true, {{2, 2, 2}}},
        {"equal ids are one node", 2, {{0, 1}}, false, {{1, 1, 1}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        Graph g(c.count, c.links, c.ids);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(g.node(i)->GetEdgeCount(), c.counts[static_cast<std::size_t>(i)].all) << c.what << " " << i;
            EXPECT_EQ(g.node(i)->GetEdgeOutCount(), c.counts[static_cast<std::size_t>(i)].out) << c.what << " " << i;
            EXPECT_EQ(g.node(i)->GetEdgeInCount(), c.counts[static_cast<std::size_t>(i)].in) << c.what << " " << i;
        }
    }
    // Node 2 has no links, so it provides the empty results. Link 1000 does exist, but asking node
    // 2 for it still gives null, because the lookup covers only a node's own links.
    Graph g(3, {{0, 1}});
    EXPECT_EQ(g.node(2)->GetEdge(1000), nullptr);
    NodeList none;
    EXPECT_EQ(g.node(2)->GetAdjacentNodes(&none), 0);
    EXPECT_EQ(g.node(2)->GetReachableNodes(&none), 0);

    SmartPtr<IODEdge> e;
    // Attach takes over the reference that GetEdge returns without adding another, so the smart
    // pointer's release balances the count.
    e.Attach(g.node(0)->GetEdge(1000));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetId(), 1000);
    SmartPtr<IODNode> adjacent;
    adjacent.Attach(g.node(0)->GetAdjacentNode(e));
    EXPECT_EQ(adjacent.get(), g.node(1));
    EXPECT_EQ(g.node(0)->GetAdjacentNode(nullptr), nullptr);
    // The link is valid but does not touch node 2, so there is no node on its other side to give
    // back.
    EXPECT_EQ(g.node(2)->GetAdjacentNode(e), nullptr);
    IODNode* tail = nullptr;
    IODNode* head = nullptr;
    EXPECT_EQ(e->GetNodes(&tail, &head), 2);
    EXPECT_EQ(tail, g.node(0));
    EXPECT_EQ(head, g.node(1));
    // GetNodes hands out counted references through plain pointers, so each has to be released by
    // hand. Passing null for both, as below, still returns 2 and leaves nothing to release.
    tail->Release();
    head->Release();
    EXPECT_EQ(e->GetNodes(nullptr, nullptr), 2);

    NodeList out, in;
    EXPECT_EQ(g.node(0)->GetReachableNodesOut(&out), 1);
    EXPECT_EQ(out.nodes, (std::vector<IODNode*>{g.node(1)}));
    EXPECT_EQ(g.node(1)->GetReachableNodesOut(&in), 0);
    EXPECT_EQ(g.node(1)->GetReachableNodesIn(&in), 1);
    EXPECT_EQ(g.node(1)->GetAdjacentNodesIn(&none), 1);
}

TEST(Graph, ReachingThroughCycles) {
    Graph cycle(2, {{0, 1}, {1, 0}});
    NodeList found;
    // The return value is not the size of the collection. B is added by the step from A, and A
    // itself is added later by the step from B, so the call returns 1 while the list holds two
    // nodes.
    EXPECT_EQ(cycle.node(0)->GetReachableNodes(&found), 1) << "only B is reached by A's own walk";
    EXPECT_EQ(found.nodes, (std::vector<IODNode*>{cycle.node(1), cycle.node(0)}));

    // Depth first in connection order: A-B, B-C, A-D gives B, C, D.
    Graph tree(4, {{0, 1}, {1, 2}, {0, 3}});
    NodeList order;
    // Returns 2 for the nodes added straight from A, which are B and D. C is added while visiting
    // B, so it appears in the list, ahead of D, but not in the count.
    EXPECT_EQ(tree.node(0)->GetReachableNodesOut(&order), 2);
    EXPECT_EQ(order.nodes, (std::vector<IODNode*>{tree.node(1), tree.node(2), tree.node(3)}));
}

TEST(Graph, EdgeArrayHoldsItsReferences) {
    Graph g(2, {{0, 1}});
    IODEdge* e = g.edges[0].get();
    // Taken before the array exists, so the later checks count only the references that the array
    // holds.
    const LONG before = g.edges[0]->GetRefCount();
    {
        CODEdgeArray edges;
        EXPECT_EQ(edges.Add(e), 0);
        EXPECT_EQ(g.node(0)->GetEdges(&edges), 1);
        EXPECT_TRUE(edges.Contains(e));
        // The same edge is now in the array twice, once from Add and once from GetEdges, and each
        // entry holds its own reference. RemoveAt gives up one, and the array's destructor gives
        // up the other.
        EXPECT_EQ(g.edges[0]->GetRefCount(), before + 2);
        edges.RemoveAt(0);
        EXPECT_EQ(g.edges[0]->GetRefCount(), before + 1);
    }
    EXPECT_EQ(g.edges[0]->GetRefCount(), before);
}

TEST(Graph, TheModelHandsOutNodesAndEdges) {
    Wired w;
    void* face = nullptr;
    ASSERT_TRUE(w.model->QueryGuid(IID_IODGraph, &face));
    auto* graph = static_cast<IODGraph*>(face);
    EXPECT_EQ(graph->GetGraphId(), w.model->GetId());
    SmartPtr<IODNode> a;
    a.Attach(graph->GetNode(w.a->GetId()));
    EXPECT_EQ(a.get(), static_cast<IODNode*>(w.a.get()));
    SmartPtr<IODEdge> e;
    e.Attach(graph->GetEdge(w.link->GetId()));
    EXPECT_EQ(e.get(), static_cast<IODEdge*>(w.link.get()));
    // Looking up by id also checks the kind of component: the id exists in the model but belongs
    // to a symbol, so the edge lookup gives null.
    EXPECT_EQ(graph->GetEdge(w.a->GetId()), nullptr) << "a symbol is no edge";
    EXPECT_EQ(graph->GetNode(-12345), nullptr);
    NodeList reached;
    EXPECT_EQ(a->GetReachableNodesOut(&reached), 1);
}

TEST(Graph, LongChainsDoNotExhaustTheStack) {
    constexpr int kCount = 10000;
    // The graph is built, walked and destroyed inside the lambda, so all three have to manage on
    // the small stack. A walk that recursed once per node would go 9,999 levels deep here.
    vld::testing::onSmallStack([&] {
        std::vector<std::pair<int, int>> chain;
        chain.reserve(kCount);
        for (int i = 0; i + 1 < kCount; ++i) chain.emplace_back(i, i + 1);
        Graph g(kCount, chain);
        NodeList reached;
        // Only node 1 is added straight from the start, hence 1, although the walk collects all
        // 9,999 other nodes.
        EXPECT_EQ(g.node(0)->GetReachableNodesOut(&reached), 1);
        EXPECT_EQ(static_cast<int>(reached.nodes.size()), kCount - 1);
        EXPECT_EQ(reached.nodes.back(), g.node(kCount - 1));
    });
}

// ================================ model editing with symbols ================================

TEST(ModelEditingWithSymbols, LabelsGroupsAndLinks) {
    Wired w;
    CODLabelComponent* label = w.a->AddLabelText("A");
    ASSERT_NE(label, nullptr);
    // The label is a child of the model and not of its symbol, which is what allows it to be
    // selected and moved separately.
    ASSERT_EQ(label->GetParent(), w.model.get());
    const CRect before = label->GetBounds();

    // The label alone: it moves relative to its owner, which stays.
    w.model->MoveComponents(w.set({label}), 10, 0);
    EXPECT_EQ(label->GetBounds(), CRect(before.left + 10, before.top, before.right + 10, before.bottom));
    auto* o = dynamic_cast<CODOrientationProperties*>(label->FindPropertyById(OD_PROP_ORIENTATION));
    ASSERT_NE(o, nullptr);
    // The move of 10 to the right is kept as horizontal spacing from the owner, so the label holds
    // its new place relative to the symbol.
    EXPECT_EQ(o->GetHorzSpacing(), 10);
    // With its owner it goes along without a spacing change.
    w.model->MoveComponents(w.set({w.a.get(), label}), 0, 5);
    EXPECT_EQ(o->GetHorzSpacing(), 10);
    EXPECT_EQ(label->GetBounds().top, before.top + 5);

    // A symbol grouped with its label: the label stays out of the group.
    SmartPtr<CODComponent> group(new CODComponent);
    const CODComponentSet members = w.set({w.b.get(), w.link.get()});
    ASSERT_TRUE(w.model->GroupComponents(&members, group.get()));
    EXPECT_EQ(group->GetChildCount(), 2);
    SmartPtr<CODComponent> other(new CODComponent);
    // Names both the symbol and its label. The label still enters the group only once, so the
    // group ends up with two children.
    const CODComponentSet withLabel = w.set({w.a.get(), label});
    const CRect labelBefore = label->GetBounds();
    ASSERT_TRUE(w.model->GroupComponents(&withLabel, other.get()));
    EXPECT_EQ(other->GetChild(0), static_cast<CODComponent*>(w.a.get()));
    // It follows its owner as the owner's label, right after it, and stays where it was.
    EXPECT_EQ(other->GetChildCount(), 2);
    EXPECT_EQ(label->GetParent(), other.get());
    // The label's parent changed from the model to the group, yet its bounds in the diagram have
    // to stay the same.
    EXPECT_EQ(label->GetBounds(), labelBefore);
}

TEST(Link, ANewLabelHasTheBoundsOfItsPlaceAlongTheLine) {
    Wired w;
    CRecordingDC dc;
    CODLabelComponent* label = w.link->AddLabelText("wire", &dc);
    ASSERT_NE(label, nullptr);
    const CRect box = label->GetBounds();
    // The bounds are compared straight after AddLabelText, with no layout call in between, so
    // adding the label has to place it already.
    EXPECT_EQ(box.TopLeft(), w.link->GetLabelPosition(label));
}

}  // namespace
