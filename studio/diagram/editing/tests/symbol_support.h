#pragma once
// Symbols, ports, labels and connections for the controller's tests, built in a unit of their
// own: the symbol header and the view headers are not used together.
#include <gtest/gtest.h>

#include <vector>

#include "vld/diagram/component.h"
#include "vld/diagram/propsets.h"

class CODCommand;

// A symbol with a body box and circle ports at the points; one reference for the caller.
CODComponent* MakeTestSymbol(const CRect& body, const std::vector<POINT>& ports);
// A label of the symbol, laid out on a recording context.
CODComponent* AddTestLabel(CODComponent* symbol, const char* text);
bool ConnectTestSymbols(CODComponent* a, int portA, CODComponent* b, int portB);
int TestConnectionCount(const CODComponent* symbol);
// The owner of the far end of the symbol's connection, or null.
CODComponent* TestFarOwner(const CODComponent* symbol, int connection);
// The symbol moves along when the far end of one of its connections moves.
void SetTestFollows(CODComponent* symbol);
// The symbol's label at the index, or null.
CODComponent* TestLabelAt(CODComponent* symbol, int index);
// The symbol a label belongs to, or null (also for a component that is no label).
CODComponent* TestLabelOwner(const CODComponent* label);
// The symbol's port at the index, or null.
CODComponent* TestPort(CODComponent* symbol, int index);
// A straight link through the points, connected to nothing; one reference for the caller.
CODComponent* MakeTestLink(const std::vector<POINT>& points);
// A new arrow decoration for a line's end.
CObject* MakeTestArrow();
// Whether the link's line starts with an arrow decoration.
bool TestLinkStartsWithArrow(const CODComponent* link);
// Drops every connection of the symbol.
void DisconnectTestLinks(CODComponent* symbol);
// A symbol like MakeTestSymbol's whose ports refuse every connection.
CODComponent* MakeRefusingTestSymbol(const CRect& body, const std::vector<POINT>& ports);
// Connects the link's start end to the symbol's port.
bool ConnectTestLinkStart(CODComponent* link, CODComponent* symbol, int port);
// Connects the link's end to the symbol's port.
bool ConnectTestLinkEnd(CODComponent* link, CODComponent* symbol, int port);
// The component the link's start or end is connected to (the symbol owning that port), or null.
CODComponent* TestLinkEndOwner(const CODComponent* link, bool start);
// The target port of a move-port command, or null.
CODComponent* TestMovePortTarget(const CODCommand* command);
// The symbol's port location.
CPoint TestPortLocation(CODComponent* symbol, int index);
// The link's vertices in drawing coordinates.
std::vector<POINT> TestLinkVertices(const CODComponent* link);
// Whether the symbol's centre port takes connections; false for a component that is none.
bool TestCenterPortConnects(CODComponent* symbol);

// The component's line properties; the test fails where it has none.
inline CODLineProperties TestLineOf(const CODComponent* c) {
    CODLineProperties l;
    EXPECT_TRUE(c->GetProperty(OD_PROP_LINE, l));
    return l;
}
