#include "vld/diagram/mvc.h"

#include <algorithm>

#include "vld/diagram/component.h"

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
    if (keepCentre) Move((m_rcBounds.left + w - m_rcBounds.right) / -2, (m_rcBounds.top + h - m_rcBounds.bottom) / -2);
    SetSize(w, h);
    return old;
}

CPoint CMvcVisualComponent::OffsetOrigin(int dx, int dy) {
    m_rcBounds.OffsetRect(dx, dy);
    return m_rcBounds.TopLeft();
}

// ---- subject ----

CMvcModel::~CMvcModel() {
    while (!m_observers.empty()) {
        IObserver* o = m_observers.back();
        m_observers.pop_back();
        o->Release();
    }
}

BOOL CMvcModel::QueryGuid(REFGUID guid, void** ppvObj) {
    if (!ppvObj) return FALSE;
    *ppvObj = nullptr;
    if (guid == IID_ISubject || guid == IID_IQueryGuid) *ppvObj = static_cast<ISubject*>(this);
    else if (guid == IID_IRefCount) *ppvObj = static_cast<IRefCount*>(static_cast<ISubject*>(this));
    return *ppvObj != nullptr;
}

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
    for (IObserver* o : removed) o->Release();
}

void CMvcModel::UpdateAllObservers(IObserver* excluded, IMessage* message) {
    // A copy, each held, so an observer may remove itself (or others) while it is told.
    std::vector<SmartPtr<IObserver>> copy(m_observers.begin(), m_observers.end());
    ISubject* subject = GetSubjectFace();
    for (const auto& o : copy)
        if (o.get() != excluded) o->OnUpdate(subject, message);
}

// ---- commands ----

ULONG MvcCommand::Release() {
    if (m_nRefCount == 1) {
        m_nRefCount = 0;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(--m_nRefCount);
}

CODCommand::~CODCommand() { releaseComponents(); }

void CODCommand::releaseComponents() {
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i)
        if (m_components[i]) m_components[i]->Release();
    m_components.RemoveAll();
}

void CODCommand::SetComponents(const CCArray_T<CODComponent*>& components) {
    CCArray_T<CODComponent*> copy;
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        CODComponent* c = components[i];
        if (c) c->AddRef();
        copy.Add(c);
    }
    releaseComponents();
    m_components = std::move(copy);
}

// ---- transactions ----

void MvcTransactionModel::push(std::deque<MvcCommand*>& s, MvcCommand* c) {
    s.push_back(c);
    if (static_cast<int>(s.size()) > kMaxCommands) {
        MvcCommand* oldest = s.front();
        s.pop_front();
        oldest->Release();
    }
}

void MvcTransactionModel::clear(std::deque<MvcCommand*>& s) {
    while (!s.empty()) {
        MvcCommand* c = s.back();
        s.pop_back();
        c->Release();
    }
}

BOOL MvcTransactionModel::Do(MvcCommand* command) {
    if (!command) return FALSE;
    SmartPtr<MvcCommand> hold(command);
    if (!command->Execute()) return FALSE;
    command->AddRef();
    push(m_undo, command);
    clear(m_redo);
    return TRUE;
}

MvcCommand* MvcTransactionModel::Undo() {
    while (!m_undo.empty()) {
        MvcCommand* c = m_undo.back();
        m_undo.pop_back();
        const bool undoable = c->IsUndoable();
        if (undoable) c->Unexecute();
        push(m_redo, c);
        if (undoable) return c;
    }
    return nullptr;
}

MvcCommand* MvcTransactionModel::Redo() {
    if (m_redo.empty()) return nullptr;
    MvcCommand* c = m_redo.back();
    m_redo.pop_back();
    c->Execute();
    push(m_undo, c);
    return c;
}

void MvcTransactionModel::Reset() {
    clear(m_undo);
    clear(m_redo);
}
