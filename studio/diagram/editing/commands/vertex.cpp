/*
 * Inserts, deletes or moves one vertex, picked by index, on a whole set of components; each change
 * goes through the model and then to the observers. Insert and move are taken back by a new
 * command of opposite effect, built over the components in reverse order. Delete can't work that
 * way, as its arguments don't hold the lost points: Execute stores them in m_saved and Unexecute
 * reinserts them, so an Execute, by this object or the one it was cloned from, must come first.
 */
#include "vld/diagram/commands/vertex.h"

#include "vld/diagram/pointcomp.h"

namespace {
CODComponentSet reversedVertexOrder(const CODComponentSet& set) {
    CODComponentSet out;
    for (INT_PTR i = set.GetSize() - 1; i >= 0; --i) out.Add(set[i]);
    return out;
}

IODVertices* verticesOf(CODComponent* c) {
    void* face = nullptr;
    return c && c->QueryGuid(IID_IODVertices, &face) ? static_cast<IODVertices*>(face) : nullptr;
}
}  // namespace

// ---- insert ----

void CODInsertVertexCommand::GetDescription(CString& text) const {
    text.Format("Insert Vertex Command: index = %d point = (%d,%d)", m_nVertex, static_cast<int>(m_ptVertex.x),
                static_cast<int>(m_ptVertex.y));
}

BOOL CODInsertVertexCommand::Execute() {
    if (!m_pModel) return FALSE;
    m_pModel->InsertVertex(m_components, m_nVertex, m_ptVertex);
    NotifyObservers();
    return TRUE;
}

CODCommand* CODInsertVertexCommand::CreateInverse() {
    auto* d = new CODDeleteVertexCommand(m_pModel, m_nVertex);
    const CODComponentSet order = reversedVertexOrder(m_components);
    d->SetComponents(&order);
    return d;
}

CODInsertVertexCommand* CODInsertVertexCommand::Clone() const {
    auto* c = new CODInsertVertexCommand(m_pModel, m_nVertex, m_ptVertex.x, m_ptVertex.y);
    c->SetComponents(&m_components);
    return c;
}

// ---- delete ----

void CODDeleteVertexCommand::GetDescription(CString& text) const {
    text.Format("Delete Vertex Command: index = %d", m_nVertex);
}

BOOL CODDeleteVertexCommand::Execute() {
    if (!m_pModel) return FALSE;
    // Starting empty keeps a redo from mixing this run's points with those saved by an earlier
    // one.
    m_saved.clear();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        IODVertices* v = verticesOf(m_components[i]);
        // Only a vertex that exists is saved: undo must not insert one that never was.
        if (v && m_nVertex >= 0 && m_nVertex < v->GetVertexCount()) m_saved[m_components[i]] = v->GetVertexAt(m_nVertex);
    }
    m_pModel->DeleteVertex(m_components, m_nVertex);
    NotifyObservers();
    return TRUE;
}

BOOL CODDeleteVertexCommand::Unexecute() {
    if (!m_pModel) return FALSE;
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        const auto it = m_saved.find(m_components[i]);
        if (it == m_saved.end()) continue;
        // InsertVertex takes one point for its whole set, but each component lost a point of its
        // own, so they go back one by one.
        CODComponentSet one;
        one.Add(m_components[i]);
        m_pModel->InsertVertex(one, m_nVertex, it->second);
    }
    NotifyObservers();
    return TRUE;
}

CODDeleteVertexCommand* CODDeleteVertexCommand::Clone() const {
    auto* c = new CODDeleteVertexCommand(m_pModel, m_nVertex);
    c->SetComponents(&m_components);
    // Without the saved points the copy's Unexecute would find nothing to put back.
    c->m_saved = m_saved;
    return c;
}

// ---- move ----

void CODMoveVertexCommand::GetDescription(CString& text) const {
    text.Format("Move Vertex Command: index = %d  x = %d  y = %d", m_nVertex, m_nOffsetX, m_nOffsetY);
}

BOOL CODMoveVertexCommand::Execute() {
    if (!m_pModel) return FALSE;
    m_pModel->MoveVertex(m_components, m_nVertex, m_nOffsetX, m_nOffsetY);
    NotifyObservers();
    return TRUE;
}

CODCommand* CODMoveVertexCommand::CreateInverse() {
    auto* back = new CODMoveVertexCommand(m_pModel, m_nVertex, -m_nOffsetX, -m_nOffsetY);
    const CODComponentSet order = reversedVertexOrder(m_components);
    back->SetComponents(&order);
    return back;
}

CODMoveVertexCommand* CODMoveVertexCommand::Clone() const {
    auto* c = new CODMoveVertexCommand(m_pModel, m_nVertex, m_nOffsetX, m_nOffsetY);
    c->SetComponents(&m_components);
    return c;
}

void CODDeleteVertexCommand::RemoveComponent(CODComponent* component) {
    // m_saved is keyed by pointer, so the entry goes with the component and Unexecute can't meet a
    // stale key.
    m_saved.erase(component);
    CODCommand::RemoveComponent(component);
}
