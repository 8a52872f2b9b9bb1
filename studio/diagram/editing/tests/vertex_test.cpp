// Inserting, deleting and moving one vertex of shapes with vertex lists.
#include <memory>
#include <vector>

#include "editing_fixture.h"
#include "vld/diagram/commands/vertex.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/shapes.h"

namespace {

// Holds its own reference to each polygon it makes, so that teardown can still read the counts and
// find one the commands left behind.
class VertexCommands : public DrawingTest {
protected:
    CODPolygonComponent* polygon(std::vector<POINT> points) {
        auto* p = new CODPolygonComponent;
        p->Create(points);
        shapes.emplace_back(p);
        model->AppendChild(p);
        return p;
    }
    static std::vector<POINT> vertices(CODPolygonComponent* p) {
        std::vector<POINT> out;
        for (int i = 0; i < p->GetVertexCount(); ++i) out.push_back(p->GetVertexAt(i));
        return out;
    }
    // The counts are read after the base teardown and must be exactly two, one of them held by
    // shapes.
    void TearDown() override {
        DrawingTest::TearDown();
        for (auto& s : shapes) EXPECT_EQ(s->GetRefCount(), 2);
    }
    std::vector<SmartPtr<CODPolygonComponent>> shapes;
};

// The size check comes first, so b[i] stays in range in the loop.
bool same(const std::vector<POINT>& a, const std::vector<POINT>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

}  // namespace

TEST_F(VertexCommands, DeleteVertexUndoGivesEachShapeItsOwnVertex) {
    CODPolygonComponent* p = polygon({{0, 0}, {40, 0}, {40, 40}, {20, 60}, {0, 40}});
    CODPolygonComponent* q = polygon({{100, 100}, {140, 100}, {150, 150}, {100, 140}});
    const auto p0 = vertices(p), q0 = vertices(q);
    // Index 2 is (40,40) in p but (150,150) in q, so an undo that put one saved vertex into both
    // shapes would fail the comparisons below.
    auto* d = new CODDeleteVertexCommand(model.get(), 2);
    d->SetComponents(set({p, q}));
    run(d);
    EXPECT_EQ(p->GetVertexCount(), 4);
    EXPECT_EQ(q->GetVertexCount(), 3);
    EXPECT_EQ(d->GetSaved().size(), 2u);
    model->Undo();
    EXPECT_TRUE(same(vertices(p), p0));
    EXPECT_TRUE(same(vertices(q), q0));
    model->Redo();
    EXPECT_EQ(q->GetVertexCount(), 3);
    // Run, undo and redo send one notice each, all with the delete type, though undo puts vertices
    // back.
    EXPECT_EQ(notices.types, (std::vector<UINT>{OD_CMD_DELETE_VERTEX, OD_CMD_DELETE_VERTEX, OD_CMD_DELETE_VERTEX}));
}

TEST_F(VertexCommands, DeleteVertexBeyondTheListSavesNothing) {
    CODPolygonComponent* p = polygon({{0, 0}, {40, 0}, {40, 40}});
    CODComponent* plain = add(60, 0, 70, 10);
    const auto p0 = vertices(p);
    // Index 5 lies past p's last vertex, 2; the command still runs and can be undone, but must
    // save nothing for either component.
    auto* d = new CODDeleteVertexCommand(model.get(), 5);
    d->SetComponents(set({p, plain}));
    run(d);
    EXPECT_TRUE(d->GetSaved().empty());
    model->Undo();
    EXPECT_TRUE(same(vertices(p), p0));  // undo invents no vertex
}

TEST_F(VertexCommands, InsertAndMoveVertexUndoThroughTheirInverses) {
    CODPolygonComponent* p = polygon({{0, 0}, {40, 0}, {40, 40}});
    const auto p0 = vertices(p);
    auto* ins = new CODInsertVertexCommand(model.get(), 1, 20, -10);
    ins->AddComponent(p);
    run(ins);
    ASSERT_EQ(p->GetVertexCount(), 4);
    EXPECT_EQ(p->GetVertexAt(1).y, -10);
    // The last two arguments are an offset: (20,-10) moves to (25,-3), and -3, now the smallest y,
    // becomes the top of the bounds.
    auto* mv = new CODMoveVertexCommand(model.get(), 1, 5, 7);
    mv->AddComponent(p);
    run(mv);
    EXPECT_EQ(p->GetVertexAt(1).x, 25);
    EXPECT_EQ(p->GetVertexAt(1).y, -3);
    EXPECT_EQ(p->GetBounds().top, -3);
    // Undo takes back the move first, x from 25 to 20, then the insertion, which restores three
    // vertices and a top of 0.
    model->Undo();
    EXPECT_EQ(p->GetVertexAt(1).x, 20);
    model->Undo();
    EXPECT_TRUE(same(vertices(p), p0));
    EXPECT_EQ(p->GetBounds().top, 0);
    CString text;
    ins->GetDescription(text);
    EXPECT_EQ(text, CString("Insert Vertex Command: index = 1 point = (20,-10)"));
    mv->GetDescription(text);
    EXPECT_EQ(text, CString("Move Vertex Command: index = 1  x = 5  y = 7"));
    CODDeleteVertexCommand del(model.get(), 2);
    del.GetDescription(text);
    EXPECT_EQ(text, CString("Delete Vertex Command: index = 2"));
    // The caller owns the clone, so a unique_ptr takes it.
    std::unique_ptr<CODMoveVertexCommand> copy(mv->Clone());
    EXPECT_EQ(copy->m_nOffsetY, 7);
    EXPECT_EQ(copy->GetTypeId(), 6u);
    EXPECT_EQ(copy->GetUpdateHint(), 2);
}
