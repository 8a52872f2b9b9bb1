// Commands over symbols: moving a port within its symbol and what observers redraw when
// connected symbols change.
#include <memory>

#include "editing_fixture.h"
#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/commands/structural.h"
#include "vld/diagram/line.h"
#include "vld/diagram/link.h"
#include "vld/diagram/symbol.h"

namespace {

// A symbol with a body box as its child and one circle port at the point, appended to the
// model; the test holds it.
class SymbolTest : public DrawingTest {
protected:
    // The model and this list each hold a symbol, which makes 2; a symbol taken out of the model
    // has only the list, which makes 1. A higher count means that a command or connection kept a
    // reference, so tests that leave one in the history or on a link fail here.
    void TearDown() override {
        DrawingTest::TearDown();
        for (std::size_t i = 0; i < symbols.size(); ++i)
            EXPECT_EQ(symbols[i]->GetRefCount(), symbols[i]->GetParent() ? 2 : 1) << "symbol " << i;
    }
    // Builds the symbol completely before it enters the model. The circle port is added first and
    // so is port 0, the one that port() returns; the centre port is reached through
    // GetCenterPort().
    CODSymbolComponent* symbol(const CRect& body, POINT port) {
        auto* s = new CODSymbolComponent;
        symbols.emplace_back(s);
        s->AppendChild(MakeBox(body.left, body.top, body.right, body.bottom));
        auto* p = new CODCirclePort;
        p->Create(port.x, port.y, 3);
        s->AddPort(p);
        s->ResetCenterPort();
        model->AppendChild(s);
        return s;
    }
    static CODPortComponent* port(CODSymbolComponent* s) { return s->GetPort(0); }
    // A connection is found under the order in which it was made, and that depends on the end that
    // made it. Asking both ways lets the tests ignore who connected to whom.
    static bool joined(CODSymbolComponent* s, CODPortComponent* a, CODPortComponent* b) {
        return s->FindConnection(a, b) || s->FindConnection(b, a);
    }

    // Keeps every symbol alive to the end of the test, so the raw pointers from symbol() stay
    // valid even after a removal from the model.
    std::vector<SmartPtr<CODSymbolComponent>> symbols;
};

}  // namespace

using MovePortCommand = SymbolTest;

TEST_F(MovePortCommand, DroppedOnAnotherPortThenUndoneReconnectsTheFormerPartner) {
    CODSymbolComponent* s1 = symbol(CRect(0, 0, 100, 40), POINT{100, 20});
    CODSymbolComponent* s2 = symbol(CRect(200, 0, 300, 40), POINT{200, 20});
    // This port lies at y = 80, outside its own body, so that p at (100, 20) moved down by 60
    // lands exactly on it.
    CODSymbolComponent* s3 = symbol(CRect(0, 100, 100, 140), POINT{100, 80});
    CODPortComponent *p = port(s1), *q = port(s2), *t = port(s3);
    ASSERT_NE(s1->Connect(p, q), nullptr);
    // Building and connecting may have set the flag. Clearing it makes the later check speak for
    // the command alone.
    model->SetModifiedFlag(FALSE);

    auto* mp = new CODMovePortCommand(model.get(), 0, 60);
    mp->AddComponent(p);
    mp->SetTargetPort(t);
    EXPECT_EQ(mp->GetTypeId(), 21u);
    EXPECT_EQ(mp->GetUpdateHint(), OD_UPDATE_GEOMETRY);
    CString text;
    mp->GetDescription(text);
    EXPECT_EQ(text, CString("Move Port Command: x = 0  y = 60"));
    CODComponentSet affected;
    mp->GetAffectedComponents(affected);
    // The command names the ports themselves, the moved one first and then its target, not the
    // symbols that own them.
    ASSERT_EQ(affected.GetSize(), 2);
    EXPECT_EQ(affected[0], p);
    EXPECT_EQ(affected[1], t);

    run(mp);
    EXPECT_EQ(p->GetLocation(), CPoint(100, 80));
    EXPECT_TRUE(joined(s1, p, t));
    EXPECT_FALSE(joined(s1, p, q));  // a plain symbol does not follow: the ports parted
    // The partner that p was parted from is remembered here. Undo needs it, because after the move
    // nothing else links p to q.
    ASSERT_EQ(mp->GetSavedPorts().GetSize(), 1);
    EXPECT_EQ(mp->GetSavedPorts()[0], q);
    EXPECT_TRUE(model->IsModified());

    ASSERT_EQ(model->Undo(), mp);
    EXPECT_EQ(p->GetLocation(), CPoint(100, 20));
    EXPECT_TRUE(joined(s1, p, q));
    EXPECT_FALSE(joined(s1, p, t));
    // The counts show that undo left nothing over: one connection between s1 and s2, and none on
    // s3, the former target.
    EXPECT_EQ(s1->GetConnectionCount(), 1);
    EXPECT_EQ(s2->GetConnectionCount(), 1);
    EXPECT_EQ(s3->GetConnectionCount(), 0);

    ASSERT_EQ(model->Redo(), mp);
    EXPECT_EQ(p->GetLocation(), CPoint(100, 80));
    EXPECT_TRUE(joined(s1, p, t));
    std::unique_ptr<CODMovePortCommand> copy(mp->Clone());
    EXPECT_EQ(copy->GetTargetPort(), t);
    // A clone takes the target and the offset but not the saved partners, which belong to the run
    // that parted them.
    EXPECT_TRUE(copy->GetSavedPorts().IsEmpty());
    EXPECT_EQ(copy->m_nOffsetY, 60);
    // Run, undo and redo each send one notice of the same type. Cloning sends none.
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_MOVE_PORT, OD_CMD_MOVE_PORT, OD_CMD_MOVE_PORT}));
    // Clearing the history destroys the command. The clone is still alive but holds no saved
    // partner, so only the symbol's own reference to q is left.
    model->GetTransactionModel()->Reset();
    EXPECT_EQ(q->GetRefCount(), 1);  // the saved partner's reference went with the command
}

TEST_F(MovePortCommand, AFollowingPartnerKeepsOneConnectionWhicheverEndMadeIt) {
    CODSymbolComponent* s1 = symbol(CRect(0, 0, 100, 40), POINT{100, 20});
    CODSymbolComponent* s2 = symbol(CRect(100, 0, 200, 40), POINT{100, 20});
    // This property makes s2 move with the port it is joined to, so the ports do not part as they
    // do in the test above.
    s2->SetProperty(CODBoolProperty(OD_PROP_FOLLOWCONNECTION, TRUE));
    CODPortComponent *p = port(s1), *q = port(s2);
    // Made from the partner's side, as a link makes its connections.
    ASSERT_NE(s2->Connect(q, p), nullptr);
    auto* mp = new CODMovePortCommand(model.get(), 0, 10);
    mp->AddComponent(p);
    run(mp);
    EXPECT_EQ(q->GetLocation(), p->GetLocation());  // the partner followed
    model->Undo();
    EXPECT_EQ(p->GetLocation(), CPoint(100, 20));
    EXPECT_EQ(q->GetLocation(), CPoint(100, 20));
    // The connection was made as q to p. An undo that looked only for p to q would miss it and add
    // a second one, and the counts would be 2.
    EXPECT_EQ(s1->GetConnectionCount(), 1);
    EXPECT_EQ(s2->GetConnectionCount(), 1);
}

TEST_F(MovePortCommand, WithoutExactlyOneOwnedPortNothingMovesButTheModelIsTold) {
    CODSymbolComponent* s1 = symbol(CRect(0, 0, 100, 40), POINT{100, 20});
    // A port that no symbol owns: it has a place of its own, but the command has no symbol to work
    // on.
    SmartPtr<CODCirclePort> loose(new CODCirclePort);
    loose->Create(5, 5, 3);
    struct Case {
        const char* name;
        std::vector<CODComponent*> components;
    } cases[] = {
        {"none", {}},
        {"not a port", {s1}},
        {"port without symbol", {loose.get()}},
        {"two ports", {port(s1), s1->GetCenterPort()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->SetModifiedFlag(FALSE);
        notices.types.clear();
        auto* mp = new CODMovePortCommand(model.get(), 4, 4);
        for (CODComponent* x : c.components) mp->AddComponent(x);
        // A refusal still marks the model as modified and sends the notice, so observers cannot
        // take a notice as proof that something moved.
        EXPECT_FALSE(model->Do(mp));
        EXPECT_TRUE(model->IsModified());
        EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_MOVE_PORT}));
        EXPECT_FALSE(mp->Unexecute());
        // A command that fails does not enter the history, as the undo count of 0 at the end
        // confirms, so the caller still owns it and deletes it.
        delete mp;
    }
    EXPECT_EQ(port(s1)->GetLocation(), CPoint(100, 20));
    EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 0);
}

using ConnectedRedraw = SymbolTest;

TEST_F(ConnectedRedraw, MoveRotateAndScaleNameTheSymbolsAtTheFarEnds) {
    CODSymbolComponent* s1 = symbol(CRect(0, 0, 100, 40), POINT{100, 20});
    CODSymbolComponent* s2 = symbol(CRect(200, 0, 300, 40), POINT{200, 20});
    CODSymbolComponent* s3 = symbol(CRect(400, 0, 500, 40), POINT{400, 20});
    CODComponent* plain = add(0, 200, 10, 210);
    ASSERT_NE(s1->Connect(port(s1), port(s2)), nullptr);
    // The second connection starts from another port of s2. The chain is then s1, s2, s3, and s3
    // must not turn up while only s1 is given.
    ASSERT_NE(s2->Connect(s2->GetCenterPort(), port(s3)), nullptr);  // two hops from s1
    // These commands are only asked what they affect and are not run, so they stay with the test
    // and are freed by the array.
    const std::unique_ptr<CODCommand> commands[] = {
        std::make_unique<CODMoveCommand>(model.get(), 5, 5),
        std::make_unique<CODRotateCommand>(model.get(), 900),
        std::make_unique<CODScaleCommand>(model.get(), 2.0f, 2.0f, 0),
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c->GetTypeId());
        c->AddComponent(plain);
        c->AddComponent(s1);
        CODComponentSet affected;
        c->GetAffectedComponents(affected);
        ASSERT_EQ(affected.GetSize(), 3);
        EXPECT_EQ(affected[0], plain);
        EXPECT_EQ(affected[1], s1);
        // s2 was not given; it comes in as the far end of the connection of s1. The given
        // components come first, in their own order.
        EXPECT_EQ(affected[2], s2);
        c->AddComponent(s2);  // both ends given: each still once
        // The set is emptied so that the next count covers the second question only.
        affected.RemoveAll();
        c->GetAffectedComponents(affected);
        // Now s1 and s2 are given and are also each other's far end. The result is plain, s1, s2
        // and then s3, with nothing named twice.
        ASSERT_EQ(affected.GetSize(), 4);
        EXPECT_EQ(affected[3], s3);
    }
}

using LinkCommand = SymbolTest;

TEST_F(LinkCommand, LinksTwoPortsUndoesAndRedoesAndLetsGoOfItsReferences) {
    CODSymbolComponent* s1 = symbol(CRect(0, 0, 100, 40), POINT{100, 20});
    CODSymbolComponent* s2 = symbol(CRect(200, 0, 300, 40), POINT{200, 20});
    CODPortComponent *p = port(s1), *q = port(s2);
    // The counts before the command exists are the base line: every reference checked below is a
    // difference from them.
    const LONG p0 = p->GetRefCount(), q0 = q->GetRefCount();
    const std::vector<POINT> points{{100, 20}, {150, 60}, {200, 20}};

    auto* lc = new CODLinkCommand(model.get());
    lc->SetPoints(points.data(), 3);
    lc->SetSourcePort(p);
    lc->SetTargetPort(q);
    lc->SetStartEndpoint(new CODArrowEndpoint);
    lc->SetEndEndpoint(new CODEndpoint);
    EXPECT_EQ(p->GetRefCount(), p0 + 1);
    lc->SetTargetPort(q);  // the same port again keeps one reference
    EXPECT_EQ(q->GetRefCount(), q0 + 1);

    run(lc);
    ASSERT_EQ(lc->GetComponents().GetSize(), 1);
    SmartPtr<CODLinkComponent> link(dynamic_cast<CODLinkComponent*>(lc->GetComponents()[0]));
    ASSERT_TRUE(link);
    // The two symbols are children 0 and 1, so the new link is appended as 2.
    EXPECT_EQ(model->FindChild(link.get()), 2);
    EXPECT_EQ(link->GetStartPort(), p);
    EXPECT_EQ(link->GetEndPort(), q);
    EXPECT_EQ(link->GetVertexCount(), 3);
    EXPECT_EQ(link->GetStartEndPort()->GetLocation(), CPoint(100, 20));
    EXPECT_EQ(link->GetEndEndPort()->GetLocation(), CPoint(200, 20));
    // The line carries copies; the command keeps its own decorations.
    ASSERT_NE(link->GetLineComponent(), nullptr);
    EXPECT_NE(dynamic_cast<CODArrowEndpoint*>(link->GetLineComponent()->GetStartEndpoint()), nullptr);
    EXPECT_NE(link->GetLineComponent()->GetStartEndpoint(), lc->GetStartEndpoint());
    EXPECT_NE(link->GetLineComponent()->GetEndEndpoint(), nullptr);
    CString text;
    lc->GetDescription(text);
    EXPECT_EQ(text, CString("Link Command: 1 components"));
    CODComponentSet affected;
    lc->GetAffectedComponents(affected);
    // Unlike the port move, this command names the symbols of its ports and not the ports, after
    // the link itself.
    ASSERT_EQ(affected.GetSize(), 3);
    EXPECT_EQ(affected[0], link.get());
    EXPECT_EQ(affected[1], s1);
    EXPECT_EQ(affected[2], s2);

    ASSERT_EQ(model->Undo(), lc);
    // A negative index means that the link is no longer a child. The test's own pointer keeps it
    // alive meanwhile.
    EXPECT_LT(model->FindChild(link.get()), 0);
    ASSERT_EQ(model->Redo(), lc);
    EXPECT_EQ(model->FindChild(link.get()), 2);
    EXPECT_EQ(model->GetChildCount(), 3);
    EXPECT_EQ(s1->GetConnectionCount(), 1);  // redo keeps the connection, it does not double it
    EXPECT_EQ(s2->GetConnectionCount(), 1);
    // Undo is reported as a deletion, because the inverse of a link command is a delete command.
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_LINK, OD_CMD_DELETE, OD_CMD_LINK}));

    {
        // The clone lives in a block of its own, so its references to the ports are gone before
        // the final counts.
        std::unique_ptr<CODLinkCommand> copy(lc->Clone());
        ASSERT_EQ(copy->GetComponents().GetSize(), 1);
        EXPECT_EQ(copy->GetComponents()[0], link.get());
        EXPECT_EQ(copy->GetSourcePort(), p);
        EXPECT_EQ(copy->GetTargetPort(), q);
        EXPECT_EQ(copy->GetPoints().size(), points.size());
        // The clone has the ports, the points and the link but no end decorations.
        EXPECT_EQ(copy->GetStartEndpoint(), nullptr);
        EXPECT_EQ(copy->GetEndEndpoint(), nullptr);
        EXPECT_EQ(p->GetRefCount(), p0 + 2 + 1);  // both commands and the connection
    }
    model->GetTransactionModel()->Reset();
    // The connections hold the ports too, and clearing the history does not part them. Both ends
    // have to be disconnected before the port counts can return to the base line.
    link->DisconnectStart();
    link->DisconnectEnd();
    model->RemoveChild(link.get());
    EXPECT_EQ(link->GetRefCount(), 1);
    EXPECT_EQ(p->GetRefCount(), p0);
    EXPECT_EQ(q->GetRefCount(), q0);
}

TEST_F(LinkCommand, GivenLinksAndWhatTheCommandRefuses) {
    struct Case {
        const char* name;
        bool givenLink;     // a link made by the caller, else none
        bool givenBox;      // a component that is no link
        bool withPoints;
        BOOL executes;
        int vertices;       // of the link in the model, when it executes
    };
    const Case cases[] = {
        {"own link, no points keeps its shape", true, false, false, TRUE, 2},
        {"own link, points replace its shape", true, false, true, TRUE, 3},
        {"made from the points", false, false, true, TRUE, 3},
        {"no link", false, true, true, FALSE, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CODSymbolComponent* s1 = symbol(CRect(0, 0, 100, 40), POINT{100, 20});
        CODSymbolComponent* s2 = symbol(CRect(200, 0, 300, 40), POINT{200, 20});
        auto* lc = new CODLinkCommand(model.get());
        SmartPtr<CODLinkComponent> own;
        if (k.givenLink) {
            own = SmartPtr<CODLinkComponent>(new CODLinkComponent);
            // The caller's link starts with two vertices and no ports. It keeps 2 when the command
            // has no points and gets 3 when it has them, which is how the cases tell the two
            // apart.
            own->CreateFromPoints({{0, 0}, {10, 10}}, nullptr, nullptr);
            lc->AddComponent(own.get());
        }
        if (k.givenBox) lc->AddComponent(box(0, 0, 5, 5));
        if (k.withPoints) lc->SetPoints({{100, 20}, {150, 60}, {200, 20}});
        lc->SetSourcePort(port(s1));
        lc->SetTargetPort(port(s2));
        // Symbols from earlier cases stay in the model, so each case compares with the count it
        // started from.
        const int before = model->GetChildCount();
        EXPECT_EQ(model->Do(lc), k.executes);
        if (!k.executes) {
            // A component that is no link makes the command fail even though points are given: it
            // does not fall back on making a link from them, and the model stays as it was.
            EXPECT_EQ(model->GetChildCount(), before);
            delete lc;
            continue;
        }
        auto* link = dynamic_cast<CODLinkComponent*>(lc->GetComponents()[0]);
        ASSERT_NE(link, nullptr);
        if (k.givenLink) {
            EXPECT_EQ(link, own.get());
        }
        EXPECT_EQ(model->GetChildCount(), before + 1);
        EXPECT_EQ(link->GetVertexCount(), k.vertices);
        EXPECT_EQ(link->GetStartSymbol(), s1);
        EXPECT_EQ(link->GetEndSymbol(), s2);
        // The purge of a symbol from the history takes its port out of the command.
        lc->RemoveComponent(s1);
        // The symbol was not among the command's components, only its port was. The source goes
        // and the target stays.
        EXPECT_EQ(lc->GetSourcePort(), nullptr);
        EXPECT_EQ(lc->GetTargetPort(), port(s2));
        model->Undo();
        // Undo still takes the link out although the source port is gone, since it needs only the
        // link.
        EXPECT_EQ(model->GetChildCount(), before);
        // Taking the link out of the model leaves it connected. Parting it by hand lets go of the
        // ports before the next case.
        link->DisconnectStart();
        link->DisconnectEnd();
    }
    // Drops what the last command still holds before the fixture counts the references.
    model->GetTransactionModel()->Reset();
}

TEST_F(LinkCommand, UndoDoesNothingUnlessTheCommandHoldsOneComponent) {
    auto* lc = new CODLinkCommand(model.get());
    // With no component there is nothing to delete and so no inverse. Wrapping the result in a
    // pointer frees it should one be returned after all.
    EXPECT_EQ(std::unique_ptr<CODCommand>(lc->CreateInverse()), nullptr);
    lc->AddComponent(box(0, 0, 5, 5));
    lc->AddComponent(box(10, 0, 15, 5));
    EXPECT_EQ(std::unique_ptr<CODCommand>(lc->CreateInverse()), nullptr);
    lc->RemoveComponent(lc->GetComponents()[1]);
    std::unique_ptr<CODCommand> inverse(lc->CreateInverse());
    // With two components the inverse was refused; with one left, the command can name what undo
    // has to delete.
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(inverse->GetTypeId(), static_cast<UINT>(OD_CMD_DELETE));
    EXPECT_TRUE(inverse->HasComponent(lc->GetComponents()[0]));
    // The command was not run, so the model does not own it.
    delete lc;
}
