/*
 * Moves, turns, scales or reshapes a set of diagram components step by step during a drag, and
 * draws them as outlines. Each component has a tracker holding a counted reference and the
 * position it had when it was set. A step puts that position back and then applies the whole
 * change since the start, so steps do not pile up. The set runs a step over its trackers, lets
 * attached connections follow and draws what has been touched so far. Load comes before the steps,
 * and attached components are drawn only if SetDependents listed them.
 */
#include "vld/diagram/controller/tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vld/diagram/pointcomp.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/symbol.h"
#include "vld/fwexcept.h"

#include "handle_point.h"

namespace {

// Walks up the runtime class chain comparing names, so a class derived from the named one counts
// too. A null component answers false.
bool isKindOfName(const CODComponent* component, const char* name) {
    for (const CRuntimeClass* c = component ? component->GetRuntimeClass() : nullptr; c; c = c->m_pBaseClass)
        if (std::strcmp(c->m_lpszClassName, name) == 0) return true;
    return false;
}

CRect normalised(CRect r) {
    r.NormalizeRect();
    return r;
}

// The first rectangle is taken as it is because UnionRect ignores an empty one, and a lone flat
// rectangle, such as one of zero height, would be lost.
CRect unite(const CRect& a, const CRect& b, bool& any) {
    if (!any) {
        any = true;
        return b;
    }
    CRect u;
    u.UnionRect(a, b);
    return u;
}

}  // namespace

IMPLEMENT_SERIAL(CODComponentTracker, CObject, 1)

CODComponentTracker::~CODComponentTracker() {
    if (m_pComponent) m_pComponent->Release();
}

void CODComponentTracker::SetComponent(CODComponent* component) {
    // Setting the same component again keeps the start position already taken, so an offset still
    // counts from there.
    if (component == m_pComponent) return;
    if (m_pComponent) m_pComponent->Release();
    m_pStart.reset();
    m_pComponent = component;
    if (!component) return;
    component->AddRef();
    m_pStart.reset(component->CreatePosition());
}

// The basis of each step: after Move(5, 0) and then Move(12, 0) the component stands 12 from its
// start, not 17. A move that ValidateMove turns down therefore leaves it at the start.
bool CODComponentTracker::restore() {
    if (!m_pComponent) return false;
    if (m_pStart) m_pComponent->SetPosition(m_pStart.get());
    return true;
}

void CODComponentTracker::Move(int dx, int dy) {
    if (!restore()) return;
    if (m_pComponent->ValidateMove(dx, dy)) m_pComponent->Translate(dx, dy);
}

void CODComponentTracker::Rotate(int angle, int handle, int aspectX, int aspectY) {
    if (!restore()) return;
    float x = 0, y = 0;
    // The fixed point comes from the start bounds, so it stays the same throughout the drag. Scale
    // finds its own in the same way.
    vld::diagram::handles::Point(m_pStart ? m_pStart->GetBounds() : m_pComponent->GetBounds(), handle, x, y);
    m_pComponent->Rotate(angle, x, y, aspectX, aspectY);
}

void CODComponentTracker::Scale(float sx, float sy, int handle) {
    if (!restore()) return;
    float x = 0, y = 0;
    vld::diagram::handles::Point(m_pStart ? m_pStart->GetBounds() : m_pComponent->GetBounds(), handle, x, y);
    if (m_pComponent->ValidateScale(sx, sy, x, y)) m_pComponent->Scale(sx, sy, x, y);
}

int CODComponentTracker::DragPoint(int index, int x, int y) {
    if (!m_pComponent) return OD_VERTEX_REFUSED;
    void* face = nullptr;
    // This test comes before restore, so a component that does not offer the interface is left
    // where it stands.
    if (!m_pComponent->QueryGuid(IID_IODVertices2, &face) || !face) return OD_VERTEX_REFUSED;
    restore();
    m_pComponent->ComputeRegion();
    return static_cast<IODVertices*>(face)->MoveVertexBy(index, x, y);
}

void CODComponentTracker::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObject(m_pComponent);
        ar.WriteObject(m_pStart.get());
        return;
    }
    // Both objects are read before a member changes. If the second read throws, the handler gives
    // back the reference taken on the first and the tracker stays as it was.
    auto* component = static_cast<CODComponent*>(ar.ReadObject(RUNTIME_CLASS(CODComponent)));
    if (component) component->AddRef();
    std::unique_ptr<CODComponentPosition> start;
    try {
        start.reset(static_cast<CODComponentPosition*>(ar.ReadObject(RUNTIME_CLASS(CODComponentPosition))));
    } catch (...) {
        if (component) component->Release();
        throw;
    }
    if (m_pComponent) m_pComponent->Release();
    m_pComponent = component;
    m_pStart = std::move(start);
    if (m_pComponent) m_pComponent->ComputeRegion();
}

IMPLEMENT_DYNCREATE(CODComponentSetTracker, CObject)

void CODComponentSetTracker::Load(const CODComponentSet& components) {
    m_region.Empty();
    m_bounds.SetRectEmpty();
    m_drawList.clear();
    const std::size_t n = static_cast<std::size_t>(components.GetSize());
    // Existing trackers are reused and pointed at the new components. A null entry keeps a tracker
    // without a component, so indexes go on matching those of the set.
    m_trackers.resize(n);
    m_bSinglePort = n == 1 && isKindOfName(components[0], "CODPortComponent");
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!m_trackers[i]) m_trackers[i] = std::make_unique<CODComponentTracker>();
        CODComponent* c = components[static_cast<INT_PTR>(i)];
        m_trackers[i]->SetComponent(c);
        if (!c) continue;
        m_region.Append(c->GetRegion());
        m_bounds = unite(m_bounds, normalised(c->GetBounds()), any);
    }
}

void CODComponentSetTracker::SetDependents(const CODComponentSet& components) {
    m_drawList.clear();
    const std::size_t n = static_cast<std::size_t>(components.GetSize());
    m_dependents.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!m_dependents[i]) m_dependents[i] = std::make_unique<CODComponentTracker>();
        m_dependents[i]->SetComponent(components[static_cast<INT_PTR>(i)]);
    }
}

void CODComponentSetTracker::addToDrawList(CODComponentTracker* tracker) {
    if (std::find(m_drawList.begin(), m_drawList.end(), tracker) == m_drawList.end()) m_drawList.push_back(tracker);
}

// The order matters: connections can follow only once the symbols have moved, and drawing earlier
// would show them at their old ends. The draw list keeps its entries from one step to the next.
template <class Step>
void CODComponentSetTracker::step(CDC* dc, Step each) {
    m_drawList.reserve(m_drawList.size() + m_trackers.size());
    for (auto& t : m_trackers) {
        each(*t);
        addToDrawList(t.get());
    }
    FollowConnections();
    Draw(dc);
}

void CODComponentSetTracker::FollowConnections() {
    CODConnectionMap map;
    for (const auto& t : m_trackers)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(t->GetComponent())) {
            map.AddConnectionsOf(s);
            // The ends of the attached copies follow the moved symbol.
            CODSymbolComponent::FlushConnectionEvents(s, map);
        }
    // The owners of the connection ends are matched by pointer with the dependents, and those
    // found join the draw list without being moved by a tracker.
    CODComponentSet ends;
    map.CollectEndOwners(ends);
    for (INT_PTR i = 0; i < ends.GetSize(); ++i)
        for (const auto& d : m_dependents)
            if (d->GetComponent() == ends[i]) addToDrawList(d.get());
}

void CODComponentSetTracker::MoveBy(CDC* dc, int dx, int dy) {
    step(dc, [&](CODComponentTracker& t) { t.Move(dx, dy); });
}

void CODComponentSetTracker::RotateBy(CDC* dc, int angle, int aspectX, int aspectY) {
    // Each component turns about point 8 of its own start bounds, not about a point common to the
    // set.
    step(dc, [&](CODComponentTracker& t) { t.Rotate(angle, 8, aspectX, aspectY); });
}

void CODComponentSetTracker::ScaleBy(CDC* dc, float sx, float sy, int handle) {
    step(dc, [&](CODComponentTracker& t) {
        float fx = sx, fy = sy;
        auto* edit = t.GetComponent()
                         ? dynamic_cast<CODEditProperties*>(t.GetComponent()->FindPropertyById(OD_PROP_EDIT))
                         : nullptr;
        // One factor serves both directions when stretching is not allowed, and each keeps its
        // sign. With handle 4, sx -1.5 and sy 1.2 the factor is 1.5, giving -1.5 and 1.5; with
        // handle 1 it would be 1.2.
        if (edit && !edit->CanStretch()) {
            float f;
            if (handle == 1 || handle == 5) f = std::fabs(sy);
            else if (handle == 3 || handle == 7) f = std::fabs(sx);
            else f = std::fabs(sx) > std::fabs(sy) ? std::fabs(sx) : std::fabs(sy);
            fx = sx > 0 ? f : -f;
            fy = sy > 0 ? f : -f;
        }
        t.Scale(fx, fy, handle);
    });
}

int CODComponentSetTracker::DragPointOf(CDC* dc, int index, int x, int y) {
    if (m_trackers.size() != 1) return OD_VERTEX_REFUSED;
    const int answer = m_trackers[0]->DragPoint(index, x, y);
    if (answer != OD_VERTEX_REFUSED) {
        addToDrawList(m_trackers[0].get());
        Draw(dc);
    }
    return answer;
}

void CODComponentSetTracker::Draw(CDC* dc) {
    // Without a context nothing is drawn, but the step has already changed the components.
    if (!dc) return;
    for (CODComponentTracker* t : m_drawList) {
        CODComponent* c = t->GetComponent();
        if (!c) continue;
        // As outlines: drawn a second time they go again, which a text drawn in full would not
        // (a label's text would stay painted at every step of the drag).
        c->PushAncestorTransforms();
        c->DrawTracking(dc);
        c->PopAncestorTransforms();
    }
}

void CODComponentSetTracker::Clear() {
    // The draw list holds bare pointers to the trackers, so it is emptied before they are
    // destroyed.
    m_drawList.clear();
    m_trackers.clear();
    m_dependents.clear();
}

// Works on the bounds stored by Load, so the point stays fixed during a drag, while GetBounds asks
// the components for where they are now.
CPoint CODComponentSetTracker::GetReferencePoint() const {
    if (m_bSinglePort) return m_bounds.CenterPoint();
    return m_bounds.TopLeft();
}

CRect CODComponentSetTracker::GetBounds() const {
    CRect r;
    bool any = false;
    for (const auto& t : m_trackers)
        if (t->GetComponent()) r = unite(r, normalised(t->GetComponent()->GetBounds()), any);
    return r;
}

CODComponentTracker* CODComponentSetTracker::GetTracker(int index) const {
    if (index < 0 || index >= GetCount()) AfxThrowInvalidArgException();
    return m_trackers[static_cast<std::size_t>(index)].get();
}

CODComponentTracker* CODComponentSetTracker::GetDependent(int index) const {
    if (index < 0 || index >= GetDependentCount()) AfxThrowInvalidArgException();
    return m_dependents[static_cast<std::size_t>(index)].get();
}
