/*
 * Holds the plumbing between a model, its observers and the commands that change it, along with
 * the basic bounds arithmetic of visual parts. A command keeps a counted reference to each
 * component it concerns and can pass itself as the message when the model's observers are told of
 * a change. The transaction model runs commands and stores them in two bounded rings, one for undo
 * and one for redo; undoing or redoing carries a command from one ring to the other. The rings own
 * their commands and delete them when they are pushed out or cleared.
 */
#include "vld/diagram/mvc.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "vld/diagram/component.h"
#include "vld/diagram/model.h"

// No reference is added, so the pointer is good only as long as the object is held some other way.
// The size, query and reference-count interfaces are all reached through the one IBounds2D base.
BOOL CMvcVisualComponent::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    if (guid == IID_IVisual) *ppvObj = static_cast<IVisual*>(this);
    else if (guid == IID_IBounds2D || guid == IID_ISize2D || guid == IID_IQueryGuid || guid == IID_IRefCount)
        *ppvObj = static_cast<IBounds2D*>(this);
    return *ppvObj != nullptr;
}

CSize CMvcVisualComponent::SetSize(int cx, int cy) {
    const CSize old = m_rcBounds.Size();
    m_rcBounds.right = m_rcBounds.left + cx;
    m_rcBounds.bottom = m_rcBounds.top + cy;
    return old;
}

CPoint CMvcVisualComponent::SetOrigin(int x, int y) {
    const CPoint old = m_rcBounds.TopLeft();
    m_rcBounds.left = x;
    m_rcBounds.top = y;
    return old;
}

CSize CMvcVisualComponent::Scale(int numX, int denX, int numY, int denY, BOOL keepCentre) {
    const CSize old = GetSize();
    // A zero denominator keeps that side as it is rather than dividing by zero.
    const int w = denX ? static_cast<int>(static_cast<long long>(old.cx) * numX / denX) : old.cx;
    const int h = denY ? static_cast<int>(static_cast<long long>(old.cy) * numY / denY) : old.cy;
    // The shift is minus half the growth and is worked out from the old edges, so it has to come
    // before SetSize. From 0 to 100 with w = 200 it is (0 + 200 - 100) / -2 = -50.
    if (keepCentre) Move((m_rcBounds.left + w - m_rcBounds.right) / -2, (m_rcBounds.top + h - m_rcBounds.bottom) / -2);
    SetSize(w, h);
    return old;
}

CPoint CMvcVisualComponent::OffsetOrigin(int dx, int dy) {
    m_rcBounds.OffsetRect(dx, dy);
    return m_rcBounds.TopLeft();
}

void MvcVisualPart::InvalidatePart(IVisual* part, BOOL erase, BOOL updateNow) {
    void* p = nullptr;
    if (!part || !part->QueryGuid(IID_IBounds2D, &p) || !p) return;
    InvalidateLogicalRect(static_cast<IBounds2D*>(p)->GetBounds(), erase, updateNow);
}

// ---- subject ----

CMvcModel::~CMvcModel() {
    while (!m_observers.empty()) {
        IObserver* o = m_observers.back();
        // Taken off the list before it is released, so that the list never holds an observer that
        // may be gone.
        m_observers.pop_back();
        o->Release();
    }
}

BOOL CMvcModel::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    // The reference-count face is reached by way of ISubject, which names one definite base for
    // the cast.
    if (guid == IID_ISubject || guid == IID_IQueryGuid) *ppvObj = static_cast<ISubject*>(this);
    else if (guid == IID_IRefCount) *ppvObj = static_cast<IRefCount*>(static_cast<ISubject*>(this));
    return *ppvObj != nullptr;
}

// Each entry holds its own reference. An observer added twice is told twice, and RemoveObserver
// takes out both entries.
void CMvcModel::AddObserver(IObserver* observer) {
    if (!observer) return;
    observer->AddRef();
    m_observers.push_back(observer);
}

void CMvcModel::RemoveObserver(IObserver* observer) {
    std::vector<IObserver*> removed;
    std::erase_if(m_observers, [&](IObserver* o) {
        if (o != observer) return false;
        removed.push_back(o);
        return true;
    });
    // Released only after the list is whole again, because a release may destroy the observer and
    // run code that comes back to this model.
    for (IObserver* o : removed) o->Release();
}

void CMvcModel::UpdateAllObservers(IObserver* excluded, IMessage* message) {
    // A copy, each held, so an observer may remove itself (or others) while it is told.
    std::vector<SmartPtr<IObserver>> copy(m_observers.begin(), m_observers.end());
    ISubject* subject = GetSubjectFace();
    // An observer removed during this round by another one is still told, since the copy was made
    // beforehand.
    for (const auto& o : copy)
        if (o.get() != excluded) o->OnUpdate(subject, message);
}

// ---- commands ----

CODCommand::~CODCommand() {
    for (INT_PTR i = m_components.GetSize() - 1; i >= 0; --i) m_components[i]->Release();
    m_components.RemoveAll();
}

BOOL CODCommand::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = guid == IID_IMessage ? static_cast<IMessage*>(this) : nullptr;
    return *ppvObj != nullptr;
}

// The default undo: the inverse command is run once and thrown away. Commands without an inverse
// still report TRUE.
BOOL CODCommand::Unexecute() {
    std::unique_ptr<CODCommand> inverse(CreateInverse());
    if (inverse) inverse->Execute();
    return TRUE;
}

void CODCommand::GetAffectedComponents(CCArray_T<CODComponent*>& out) const {
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) out.Add(m_components[i]);
}

BOOL CODCommand::HasComponent(const CODComponent* component) const {
    // The hash set exists only while SetComponents adds a large batch; at other times the list is
    // searched.
    if (m_pMembers) return m_pMembers->count(component) > 0;
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i)
        if (m_components[i] == component) return TRUE;
    return FALSE;
}

// Each component is listed once and holds one reference, however often it is added.
void CODCommand::AddComponent(CODComponent* component) {
    if (!component || HasComponent(component)) return;
    m_components.Add(component);
    component->AddRef();
    if (m_pMembers) m_pMembers->insert(component);
}

void CODCommand::SetComponents(const CCArray_T<CODComponent*>* components) {
    if (!components) return;
    // A copy: the given set may be this command's own.
    const CCArray_T<CODComponent*> copy = *components;
    // A search of the list per component would cost the square of a large batch, so from 32 on a
    // temporary hash set is used. If one is already in place it simply goes on serving.
    if (copy.GetSize() < 32 || m_pMembers) {
        for (INT_PTR i = 0; i < copy.GetSize(); ++i) AddComponent(copy[i]);
        return;
    }
    std::unordered_set<const CODComponent*> members;
    members.reserve(static_cast<std::size_t>(m_components.GetSize() + copy.GetSize()));
    // Components already listed count as members too, or the batch could add them a second time.
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) members.insert(m_components[i]);
    struct Scope {
        CODCommand* c;
        // m_pMembers points to a local, so it must be cleared on every way out. The scope is
        // declared after the set and is therefore destroyed before it.
        ~Scope() { c->m_pMembers = nullptr; }
    } scope{this};
    m_pMembers = &members;
    for (INT_PTR i = 0; i < copy.GetSize(); ++i) AddComponent(copy[i]);
}

void CODCommand::RemoveComponent(CODComponent* component) {
    if (!component) return;
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        if (m_components[i] != component) continue;
        m_components.RemoveAt(i);
        if (m_pMembers) m_pMembers->erase(component);
        // Comes last, as this may be the final reference.
        component->Release();
        return;
    }
}

void CODCommand::ClearComponents() {
    while (!m_components.IsEmpty()) RemoveComponent(m_components[m_components.GetUpperBound()]);
}

void CODCommand::NotifyObservers() {
    if (m_pModel) m_pModel->UpdateAllObservers(nullptr, this);
}

CODUpdateCommand* CODUpdateCommand::Clone() const {
    auto* copy = new CODUpdateCommand(m_pModel);
    copy->SetUpdateHint(GetUpdateHint());
    copy->SetComponents(&m_components);
    return copy;
}

// ---- transactions ----

void MvcTransactionModel::Ring::Push(CMvcCommand* c) {
    if (!c) return;
    // m_next is the slot to write next; in a full ring the oldest command sits there and gives way
    // to the new one.
    CMvcCommand* oldest = m_count == kMaxCommands ? m_slots[static_cast<std::size_t>(m_next)] : nullptr;
    m_slots[static_cast<std::size_t>(m_next)] = c;
    m_next = (m_next + 1) % kMaxCommands;
    if (oldest) delete oldest;
    else ++m_count;
}

CMvcCommand* MvcTransactionModel::Ring::Pop() {
    if (!m_count) return nullptr;
    m_next = prev(m_next);
    // The slot is emptied, so the ring no longer owns what it hands out and the caller must store
    // or delete it.
    CMvcCommand* c = std::exchange(m_slots[static_cast<std::size_t>(m_next)], nullptr);
    --m_count;
    return c;
}

void MvcTransactionModel::Ring::Clear() {
    while (CMvcCommand* c = Pop()) delete c;
}

// The ring takes over the command only if it succeeds; on FALSE it still belongs to the caller. A
// new command makes the undone ones meaningless, so they are deleted.
BOOL MvcTransactionModel::Do(CMvcCommand* command) {
    if (!command || !command->Execute()) return FALSE;
    m_undo.Push(command);
    m_redo.Clear();
    return TRUE;
}

// Commands whose flag is 0 are carried to the redo ring without being undone, until one that can
// be undone turns up. With A and then a flagless B done, one call passes over B, undoes A and
// returns it. The result still belongs to the ring.
CMvcCommand* MvcTransactionModel::Undo() {
    while (CMvcCommand* c = m_undo.Pop()) {
        const bool undoable = c->GetFlag() != 0;
        if (undoable) c->Unexecute();
        m_redo.Push(c);
        if (undoable) return c;
    }
    return nullptr;
}

CMvcCommand* MvcTransactionModel::Redo() {
    while (CMvcCommand* c = m_redo.Pop()) {
        const bool redoable = c->GetFlag() != 0;
        if (redoable) c->Execute();
        m_undo.Push(c);
        if (redoable) return c;
    }
    return nullptr;
}

void MvcTransactionModel::Reset() {
    m_undo.Clear();
    m_redo.Clear();
}
