/*
 * Builds diagram symbols, ports, labels and links for the tests and reads back their state,
 * handing nearly everything out as plain CODComponent so that callers need only the component
 * header. Each helper casts back to the concrete class itself. Some use static_cast, so their
 * argument must really be a symbol, while those with dynamic_cast answer null, false or an empty
 * value for the wrong kind. The makers of symbols and links take a reference before returning,
 * which the caller must release.
 */
#include "symbol_support.h"

#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/label.h"
#include "vld/diagram/line.h"
#include "vld/diagram/link.h"
#include "vld/diagram/property.h"
#include "vld/diagram/symbol.h"
#include "vld/recording_dc.h"

CODComponent* MakeTestSymbol(const CRect& body, const std::vector<POINT>& ports) {
    auto* s = new CODSymbolComponent;
    // This is the caller's reference: after appending the symbol to a model the caller releases
    // it, and the model's own keeps the symbol alive.
    s->AddRef();
    // A body of a class every reader of the stream knows.
    auto* box = new CODRectComponent;
    box->Create(body.left, body.top, body.right, body.bottom);
    s->AppendChild(box);
    for (const POINT& p : ports) {
        auto* port = new CODCirclePort;
        port->Create(p.x, p.y, 3);
        s->AddPort(port);
    }
    s->ResetCenterPort();
    return s;
}

CODComponent* AddTestLabel(CODComponent* symbol, const char* text) {
    CRecordingDC dc;
    return static_cast<CODSymbolComponent*>(symbol)->AddLabelAt(text, 5, &dc);
}

bool ConnectTestSymbols(CODComponent* a, int portA, CODComponent* b, int portB) {
    auto* sa = static_cast<CODSymbolComponent*>(a);
    auto* sb = static_cast<CODSymbolComponent*>(b);
    // Connect is asked of the first symbol, so the order of the arguments matters when the two
    // symbols are of different classes. A null connection is reported as false.
    return sa->Connect(sa->GetPort(portA), sb->GetPort(portB)) != nullptr;
}

int TestConnectionCount(const CODComponent* symbol) {
    return static_cast<const CODSymbolComponent*>(symbol)->GetConnectionCount();
}

CODComponent* TestFarOwner(const CODComponent* symbol, int connection) {
    auto* s = static_cast<const CODSymbolComponent*>(symbol);
    // The range is checked before the connection set is indexed, so a test may ask for a
    // connection that is not there.
    if (connection < 0 || connection >= s->GetConnectionCount()) return nullptr;
    // The far port is worked out from this symbol's side, so it does not matter which end of the
    // connection the symbol is on.
    CODPortComponent* far = s->GetOppositePort(s->GetConnections()[connection]);
    return far ? far->GetOwner() : nullptr;
}

void SetTestFollows(CODComponent* symbol) { symbol->SetProperty(CODBoolProperty(OD_PROP_FOLLOWCONNECTION, TRUE)); }

CODComponent* TestLabelAt(CODComponent* symbol, int index) {
    auto* s = dynamic_cast<CODSymbolComponent*>(symbol);
    return s && index >= 0 && index < s->GetLabelCount() ? s->GetLabel(index) : nullptr;
}

CODComponent* TestLabelOwner(const CODComponent* label) {
    auto* l = dynamic_cast<const CODLabelComponent*>(label);
    return l ? l->GetOwner() : nullptr;
}

CODComponent* TestPort(CODComponent* symbol, int index) {
    auto* s = dynamic_cast<CODSymbolComponent*>(symbol);
    return s && index >= 0 && index < s->GetPortCount() ? s->GetPort(index) : nullptr;
}

CODComponent* MakeTestLink(const std::vector<POINT>& points) {
    auto* link = new CODLinkComponent;
    link->AddRef();
    link->CreateFromPoints(points, nullptr, nullptr);
    return link;
}

CObject* MakeTestArrow() { return new CODArrowEndpoint; }

bool TestLinkStartsWithArrow(const CODComponent* link) {
    auto* l = dynamic_cast<const CODLinkComponent*>(link);
    CODLineComponent* line = l ? l->GetLineComponent() : nullptr;
    // A dynamic_cast of null gives null, so a line without a start endpoint answers false just as
    // one with another decoration does.
    return line && dynamic_cast<CODArrowEndpoint*>(line->GetStartEndpoint());
}

void DisconnectTestLinks(CODComponent* symbol) {
    // The loop takes the connection at index 0 each time, because each disconnect is expected to
    // shorten the set. Counting an index upwards would skip entries as the rest move down.
    auto* s = static_cast<CODSymbolComponent*>(symbol);
    while (s->GetConnectionCount() > 0) s->Disconnect(s->GetConnections()[0]);
}

namespace {
// Refuses through the CanConnect override alone; ports, body and everything else behave as in an
// ordinary symbol.
class RefusingSymbol : public CODSymbolComponent {
public:
    BOOL CanConnect(CODPortComponent*, CODPortComponent*) override { return FALSE; }
};
}  // namespace

// Repeats the steps of MakeTestSymbol because only the class created differs. A change to the body
// or the ports there belongs here too.
CODComponent* MakeRefusingTestSymbol(const CRect& body, const std::vector<POINT>& ports) {
    auto* s = new RefusingSymbol;
    s->AddRef();
    auto* box = new CODRectComponent;
    box->Create(body.left, body.top, body.right, body.bottom);
    s->AppendChild(box);
    for (const POINT& p : ports) {
        auto* port = new CODCirclePort;
        port->Create(p.x, p.y, 3);
        s->AddPort(port);
    }
    s->ResetCenterPort();
    return s;
}

bool ConnectTestLinkStart(CODComponent* link, CODComponent* symbol, int port) {
    auto* l = dynamic_cast<CODLinkComponent*>(link);
    auto* s = dynamic_cast<CODSymbolComponent*>(symbol);
    return l && s && l->ConnectStart(s->GetPort(port)) != nullptr;
}

bool ConnectTestLinkEnd(CODComponent* link, CODComponent* symbol, int port) {
    auto* l = dynamic_cast<CODLinkComponent*>(link);
    auto* s = dynamic_cast<CODSymbolComponent*>(symbol);
    return l && s && l->ConnectEnd(s->GetPort(port)) != nullptr;
}

CODComponent* TestLinkEndOwner(const CODComponent* link, bool start) {
    auto* l = dynamic_cast<const CODLinkComponent*>(link);
    if (!l) return nullptr;
    // Goes from the link's own port at the chosen end to that port's first connection, then across
    // to the port on the other side, whose owner is the answer. An end without a port or without a
    // connection gives null.
    CODPortComponent* own = start ? l->GetStartPort() : l->GetEndPort();
    if (!own) return nullptr;
    CODConnectionSet connections;
    l->GetPortConnections(own, connections);
    CODPortComponent* far = connections.IsEmpty() ? nullptr : l->GetOppositePort(connections[0]);
    return far ? far->GetOwner() : nullptr;
}

CODComponent* TestMovePortTarget(const CODCommand* command) {
    auto* c = dynamic_cast<const CODMovePortCommand*>(command);
    return c ? c->GetTargetPort() : nullptr;
}

CPoint TestPortLocation(CODComponent* symbol, int index) {
    auto* s = dynamic_cast<CODSymbolComponent*>(symbol);
    // The point (-1, -1) stands for a missing port or a component that is no symbol, so tests
    // should not place a port there.
    return s && s->GetPort(index) ? s->GetPort(index)->GetLocation() : CPoint(-1, -1);
}

std::vector<POINT> TestLinkVertices(const CODComponent* link) {
    std::vector<POINT> v;
    if (auto* l = dynamic_cast<const CODLinkComponent*>(link)) l->GetVertexArray(v);
    return v;
}

bool TestCenterPortConnects(CODComponent* symbol) {
    auto* s = dynamic_cast<CODSymbolComponent*>(symbol);
    if (!s || !s->GetCenterPort()) return false;
    auto* p = dynamic_cast<CODBoolProperty*>(s->GetCenterPort()->FindPropertyById(OD_PROP_PORT_CONNECTS));
    // A port without the property counts as connecting; only a property that is present and FALSE
    // gives false.
    return !p || p->GetBoolValue();
}
