#include "vld/diagram/model.h"
#include "vld/diagram/wndcomp.h"

#include <algorithm>
#include <chrono>

#include "loadcontext.h"
#include "vld/clock.h"
#include "vld/diagram/text.h"

IMPLEMENT_SERIAL(CODModel, CODComponent, VERSIONABLE_SCHEMA | 3)

using vld::diagram::detail::LoadScope;

int& CODModel::TabIndexCounter() {
    static int counter = 0;
    return counter;
}

CODModel::CODModel() {
    m_pTransactions = &m_transactions;
    AddProperty(CODBoolProperty(OD_PROP_CONTROLS_DISABLED, TRUE));
    AddProperty(CODDWordProperty(OD_PROP_CANVAS_COLOR, 0x00FFFFFF));
    // Each model has its own generator: making a model reseeds nothing shared.
    // Seeded from the house clock, so a test or fuzz run that fixes the clock gets fixed ids.
    m_random.Seed(static_cast<std::uint32_t>(
        std::chrono::system_clock::to_time_t(vld::time::clock().now())));
    CODModel::Reset();
}

CODModel::~CODModel() {
    for (const Sink& s : m_sinks) s.component->Release();
    m_sinks.clear();
    letGoOfBackground();
    // The children go before the index and the id map they are listed in.
    while (GetChildCount() > 0) {
        CODComponent* child = m_children[m_children.GetUpperBound()];
        m_children.RemoveAt(m_children.GetUpperBound());
        if (!child) continue;
        child->SetParent(nullptr);
        child->OnDetach(this);
        child->Release();
    }
}

void CODModel::letGoOfBackground() {
    CODComponent* b = m_pBackground;
    m_pBackground = nullptr;
    if (!b) return;
    if (m_bBackgroundCounted) b->Release();
    else delete b;
}

void CODModel::sendUpdate(int kind, const CODComponentSet* set) {
    SmartPtr<CODUpdateCommand> notice(new CODUpdateCommand(this));
    notice->SetUpdateHint(kind);
    if (set) notice->SetComponents(*set);
    UpdateAllObservers(nullptr, notice.get());
}

void CODModel::rebuildIndex(const RECT& rect) {
    m_index.SetExtent(rect.left, rect.top, rect.right, rect.bottom);
    m_index.AddComponents(&GetChildren());
}

void CODModel::Reset() {
    while (GetChildCount() > 0) RemoveChildAt(GetChildCount() - 1);
    m_transactions.Reset();
    letGoOfBackground();
    m_rcBounds.right = m_rcBounds.left + 1000;
    m_rcBounds.bottom = m_rcBounds.top + 1000;
    SetProperty(CODDWordProperty(OD_PROP_CANVAS_COLOR, 0x00FFFFFF));
    SetModifiedFlag(TRUE);
    SetModifiedFlag(FALSE);
    RemoveProperty(OD_PROP_EDIT);
    CODEditProperties edit(OD_PROP_EDIT);
    edit.SetCanContain(TRUE);
    SetProperty(edit);
    RemoveProperty(OD_PROP_MODEL_EDIT);
    SetProperty(CODEditProperties(OD_PROP_MODEL_EDIT));
    sendUpdate(OD_UPDATE_RESET, nullptr);
    rebuildIndex(m_rcBounds);
    SetModifiedFlag(FALSE);
}

// ============================== children ==============================

BOOL CODModel::AppendChild(CODComponent* child) {
    if (!CODComponent::AppendChild(child)) return FALSE;
    m_index.AddComponent(child);
    child->ShareProperties();
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CODModel::AppendChildren(const CODComponentSet* children) {
    if (!children) return FALSE;
    CODComponentSet added;
    for (INT_PTR i = 0; i < children->GetSize(); ++i) {
        CODComponent* c = (*children)[i];
        if (!CODComponent::AppendChild(c)) continue;
        c->ShareProperties();
        added.Add(c);
    }
    if (!added.IsEmpty()) {
        SetModifiedFlag(TRUE);
        m_index.AddComponents(&added);
    }
    // The region takes the new children in; the bounds stay the canvas. A child whose bounds
    // were never set would otherwise carry the canvas off to wherever they pointed, and the
    // next save would store it.
    const CRect canvas = m_rcBounds;
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
    m_rcBounds = canvas;
    return TRUE;
}

BOOL CODModel::InsertChild(CODComponent* child, int index) {
    if (!CODComponent::InsertChild(child, index)) return FALSE;
    m_index.AddComponent(child);
    child->ShareProperties();
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CODModel::RemoveChildAt(int index) {
    if (index < 0 || index >= GetChildCount()) AfxThrowInvalidArgException();
    CODComponent* child = m_children[index];
    if (!child) return FALSE;
    m_index.RemoveComponent(child);
    if (!CODComponent::RemoveChildAt(index)) return FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CODModel::PrepareChild(CODComponent* child) {
    CODEditProperties edit;
    child->GetProperty(OD_PROP_EDIT, edit);
    edit.SetCanSelect(TRUE);
    child->SetProperty(edit);
}

void CODModel::OnPropertyChanged(CODProperty* property) {
    if (!property) return;
    const std::vector<Sink> copy = m_sinks;
    for (const Sink& s : copy) s.sink->OnChanged(property->GetId());
}

int CODModel::HitTest(POINT p, CODComponentSet& out, int tolerance) {
    int count = 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
        if (m_children[i]) count += m_children[i]->HitTest(p, out, tolerance);
    return count;
}

void CODModel::BuildOwnRegion(CODRgn& region) {
    region.Empty();
    const CRect& c = m_rcBounds;
    const POINT corners[4] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    region.AppendPolygon(CODPolygonRgn(corners, 4));
    region.RecalcBounds();
}

int CODModel::RegisterChildIds(CODComponent* child) {
    const int id = CODComponent::RegisterChildIds(child);
    void* face = nullptr;
    if (child->QueryGuid(IID_IPropertyNotifySink, &face) && face) {
        child->AddRef();
        m_sinks.push_back(Sink{static_cast<IPropertyNotifySink*>(face), child});
    }
    if (CODProperty* tab = child->FindPropertyById(OD_PROP_TABINDEX)) {
        // While the model is read, the archive may still hand out the property replaced here.
        if (LoadScope::InProgress(this)) m_superseded.push_back(SmartPtr<CODProperty>(tab));
        child->SetValue(OD_PROP_TABINDEX, TabIndexCounter()++);
    }
    return id;
}

void CODModel::UnregisterChildIds(CODComponent* child) {
    CODComponent::UnregisterChildIds(child);
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->component == child) {
            CODComponent* c = it->component;
            m_sinks.erase(it);
            c->Release();
            break;
        }
    }
}

CPoint CODModel::SetOrigin(int x, int y) {
    const CPoint old = m_rcBounds.TopLeft();
    m_rcBounds.left = x;
    m_rcBounds.top = y;
    return old;
}

CPoint CODModel::OffsetOrigin(int dx, int dy) {
    m_rcBounds.OffsetRect(dx, dy);
    return m_rcBounds.TopLeft();
}

void CODModel::MoveBy(int dx, int dy) { SetOrigin(m_rcBounds.left + dx, m_rcBounds.top + dy); }

// ================================== ids ==================================

int CODModel::NewId() {
    for (;;) {
        const int id = m_random.Next() * m_random.Next();
        if (id != 0 && !m_idMap.Find(id)) return id;
    }
}

BOOL CODModel::RegisterId(int id, CODComponent* component) {
    if (id == 0 || !component) return FALSE;
    if (CODComponent* holder = m_idMap.Find(id)) return holder == component;
    if (m_idMap.Find(component->GetId()) == component) m_idMap.Erase(component->GetId());
    m_idMap.Insert(id, component);
    component->SetId(id);
    return TRUE;
}

BOOL CODModel::UnregisterComponent(CODComponent* component) {
    if (!component) return FALSE;
    // Only the component's own entry: an id it carries but another holds stays mapped.
    if (m_idMap.Find(component->GetId()) != component) return FALSE;
    m_idMap.Erase(component->GetId());
    return TRUE;
}

BOOL CODModel::UnregisterId(int id) { return m_idMap.Erase(id) ? TRUE : FALSE; }

CODComponent* CODModel::LookupId(int id) {
    return m_idMap.Find(id);
}

// =============================== the drawing ===============================

void CODModel::MakeUniqueName(const CString& text, CString& name) const {
    CString stem = text;
    const int blank = text.ReverseFind(' ');
    if (blank >= 0 && blank < text.GetLength() - 1) stem = text.Mid(blank + 1);
    unsigned counter = 1;
    for (;;) {
        CString candidate;
        candidate.Format("%s%u", stem.GetString(), counter);
        bool taken = false;
        for (INT_PTR i = 0; i < m_children.GetSize() && !taken; ++i)
            if (m_children[i] && m_children[i]->GetName() == candidate) taken = true;
        if (!taken) {
            name = candidate;
            return;
        }
        ++counter;
    }
}

BOOL CODModel::GetControlsDisabled() const {
    auto* p = dynamic_cast<CODBoolProperty*>(FindPropertyById(OD_PROP_CONTROLS_DISABLED));
    return p ? p->GetBoolValue() : TRUE;
}

void CODModel::SetControlsDisabled(BOOL on) { SetValue(OD_PROP_CONTROLS_DISABLED, static_cast<int>(on)); }

namespace {
const CODEditProperties* editSet(const CODComponent::PropertyList& list, int id) {
    for (const auto& p : list)
        if (p && p->GetId() == id) return dynamic_cast<const CODEditProperties*>(p.get());
    return nullptr;
}
}  // namespace

BOOL CODModel::GetEditReadOnly() const {
    const CODEditProperties* e = editSet(GetProperties(), OD_PROP_EDIT);
    return e ? e->IsReadOnly() : FALSE;
}

void CODModel::SetEditReadOnly(BOOL on) {
    CODEditProperties e(OD_PROP_EDIT);
    e.SetReadOnly(on);
    ChangeProperty(e, 0x1);
}

BOOL CODModel::GetCanSelect() const {
    const CODEditProperties* e = editSet(GetProperties(), OD_PROP_EDIT);
    return e ? e->GetFlag(2) : TRUE;
}

void CODModel::SetCanSelect(BOOL on) {
    CODEditProperties e(OD_PROP_EDIT);
    e.SetCanSelect(on);
    ChangeProperty(e, 0x2);
}

BOOL CODModel::GetCanEditProps() const {
    const CODEditProperties* e = editSet(GetProperties(), OD_PROP_EDIT);
    return e ? e->GetFlag(7) : TRUE;
}

void CODModel::SetCanEditProps(BOOL on) {
    CODEditProperties e(OD_PROP_EDIT);
    e.SetCanEditProps(on);
    ChangeProperty(e, 0x40);
}

BOOL CODModel::CanPlaceComponentAt(POINT p, CODComponent* component) const {
    if (!component) return FALSE;
    const CSize size = component->GetSize();
    const long long right = static_cast<long long>(p.x) + size.cx, bottom = static_cast<long long>(p.y) + size.cy;
    return p.x >= m_rcBounds.left && p.y >= m_rcBounds.top && right <= m_rcBounds.right && bottom <= m_rcBounds.bottom;
}

BOOL CODModel::CanMoveComponents(const CODComponentSet& set, int dx, int dy) const {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) {
        CODComponent* c = set[i];
        if (!c) continue;
        const CPoint o = c->GetOrigin();
        if (!CanPlaceComponentAt(POINT{o.x + dx, o.y + dy}, c)) return FALSE;
    }
    return TRUE;
}

BOOL CODModel::ClampPointsToCanvas(POINT, POINT* points, int count) const {
    for (int i = 0; points && i < count; ++i) {
        points[i].x = std::clamp(points[i].x, m_rcBounds.left, std::max(m_rcBounds.left, m_rcBounds.right));
        points[i].y = std::clamp(points[i].y, m_rcBounds.top, std::max(m_rcBounds.top, m_rcBounds.bottom));
    }
    return TRUE;
}

int CODModel::FindComponentsAtPoint(CODComponentSet& out, int x, int y, int tolerance) {
    CODComponentSet candidates;
    m_index.FindAtPoint(candidates, x, y, tolerance);
    for (INT_PTR i = 0; i < candidates.GetSize(); ++i)
        if (candidates[i]->GetRegion().HitTest(x, y, tolerance)) out.Add(candidates[i]);
    SortByChildIndex(out);
    return static_cast<int>(out.GetSize());
}

int CODModel::FindComponentsInRect(CODComponentSet& out, const RECT& r) {
    m_index.FindContained(out, r);
    SortByChildIndex(out);
    return static_cast<int>(out.GetSize());
}

int CODModel::FindComponentsIntersectingRect(CODComponentSet& out, const RECT& r) {
    m_index.FindIntersecting(out, r);
    SortByChildIndex(out);
    return static_cast<int>(out.GetSize());
}

namespace {
bool tabIndexOf(const CODComponent* c, int& index) {
    auto* stop = dynamic_cast<CODBoolProperty*>(c->FindPropertyById(OD_PROP_TABSTOP));
    auto* tab = dynamic_cast<CODIntProperty*>(c->FindPropertyById(OD_PROP_TABINDEX));
    if (!stop || !stop->GetBoolValue() || !tab) return false;
    index = tab->GetIntValue();
    return true;
}
}  // namespace

CODComponent* CODModel::GetNextTabComponent(int index) const {
    CODComponent *above = nullptr, *wrap = nullptr;
    int aboveTab = 0, wrapTab = 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* c = m_children[i];
        int t;
        if (!c || !tabIndexOf(c, t)) continue;
        if (t > index) {
            if (!above || t < aboveTab) above = c, aboveTab = t;  // first among equals
        } else if (!wrap || t <= wrapTab) {
            wrap = c, wrapTab = t;  // last among equals
        }
    }
    return above ? above : wrap;
}

CODComponent* CODModel::GetPrevTabComponent(int index) const {
    CODComponent *below = nullptr, *wrap = nullptr;
    int belowTab = 0, wrapTab = 0;
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        CODComponent* c = m_children[i];
        int t;
        if (!c || !tabIndexOf(c, t)) continue;
        if (t < index && t >= 0) {
            if (!below || t > belowTab) below = c, belowTab = t;
        } else if (t >= index && (!wrap || t >= wrapTab)) {
            wrap = c, wrapTab = t;
        }
    }
    return below ? below : wrap;
}

BOOL CODModel::ChangeComponentsProperty(const CODComponentSet& set, const CODProperty& property, DWORD mask) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (set[i]) set[i]->ChangeProperty(property, mask);
    SetModifiedFlag(TRUE);
    return TRUE;
}

template <class Set, class Fn>
void CODModel::changeEach(const CODComponentSet& set, int id, DWORD mask, Fn fn) {
    Set p(id);
    fn(p);
    ChangeComponentsProperty(set, p, mask);
}

void CODModel::SetLineColor(const CODComponentSet& s, COLORREF c) {
    changeEach<CODLineProperties>(s, OD_PROP_LINE, 0x1, [&](CODLineProperties& p) { p.SetColor(c); });
}
void CODModel::SetLineWidth(const CODComponentSet& s, int w) {
    changeEach<CODLineProperties>(s, OD_PROP_LINE, 0x4, [&](CODLineProperties& p) { p.SetWidth(w); });
}
void CODModel::SetLineStyle(const CODComponentSet& s, int st) {
    changeEach<CODLineProperties>(s, OD_PROP_LINE, 0x8, [&](CODLineProperties& p) { p.SetStyle(st); });
}
void CODModel::SetFillColor(const CODComponentSet& s, COLORREF c) {
    changeEach<CODFillProperties>(s, OD_PROP_FILL, 0x1, [&](CODFillProperties& p) { p.SetColor(c); });
}
void CODModel::SetFillStyle(const CODComponentSet& s, int st) {
    changeEach<CODFillProperties>(s, OD_PROP_FILL, 0x4, [&](CODFillProperties& p) { p.SetBrushStyle(st); });
}
void CODModel::SetFillHatch(const CODComponentSet& s, int h) {
    changeEach<CODFillProperties>(s, OD_PROP_FILL, 0x8, [&](CODFillProperties& p) { p.SetHatchStyle(h); });
}
void CODModel::SetFillPattern(const CODComponentSet& s, std::shared_ptr<const CODDib> pattern) {
    changeEach<CODFillProperties>(s, OD_PROP_FILL, 0x40, [&](CODFillProperties& p) { p.SetPattern(pattern); });
}
void CODModel::SetFontName(const CODComponentSet& s, const CString& face) {
    changeEach<CODFontProperties>(s, OD_PROP_FONT, 0x1, [&](CODFontProperties& p) { p.SetFaceName(face); });
}
void CODModel::SetFontSize(const CODComponentSet& s, int points) {
    changeEach<CODFontProperties>(s, OD_PROP_FONT, 0x2, [&](CODFontProperties& p) { p.SetPointSize(points); });
}
void CODModel::SetFontColor(const CODComponentSet& s, COLORREF c) {
    changeEach<CODFontProperties>(s, OD_PROP_FONT, 0x4, [&](CODFontProperties& p) { p.SetColor(c); });
}
void CODModel::SetFontWeight(const CODComponentSet& s, int w) {
    changeEach<CODFontProperties>(s, OD_PROP_FONT, 0x8, [&](CODFontProperties& p) { p.SetWeight(w); });
}
void CODModel::SetFontItalic(const CODComponentSet& s, BOOL on) {
    changeEach<CODFontProperties>(s, OD_PROP_FONT, 0x10, [&](CODFontProperties& p) { p.SetItalic(on); });
}
void CODModel::SetFontUnderline(const CODComponentSet& s, BOOL on) {
    changeEach<CODFontProperties>(s, OD_PROP_FONT, 0x20, [&](CODFontProperties& p) { p.SetUnderline(on); });
}
void CODModel::SetFontStrikeout(const CODComponentSet& s, BOOL on) {
    changeEach<CODFontProperties>(s, OD_PROP_FONT, 0x40, [&](CODFontProperties& p) { p.SetStrikeOut(on); });
}

COLORREF CODModel::GetCanvasColor() const {
    auto* p = dynamic_cast<CODDWordProperty*>(FindPropertyById(OD_PROP_CANVAS_COLOR));
    return p ? p->GetDWordValue() : 0x00FFFFFF;
}

void CODModel::SetCanvasColor(COLORREF color) {
    SetProperty(CODDWordProperty(OD_PROP_CANVAS_COLOR, color));
    SetModifiedFlag(TRUE);
}

void CODModel::SetBackground(CODComponent* background, BOOL counted) {
    if (background != m_pBackground) letGoOfBackground();
    m_pBackground = background;
    m_bBackgroundCounted = counted;
    if (counted && background) background->AddRef();
    sendUpdate(OD_UPDATE_CHANGED, nullptr);
    SetModifiedFlag(TRUE);
}

CSize CODModel::SetCanvasSize(SIZE size) {
    const CSize old = m_rcBounds.Size();
    m_rcBounds.right = m_rcBounds.left + size.cx;
    m_rcBounds.bottom = m_rcBounds.top + size.cy;
    sendUpdate(OD_UPDATE_CANVAS, nullptr);
    rebuildIndex(m_rcBounds);
    SetModifiedFlag(TRUE);
    return old;
}

CPoint CODModel::SetCanvasOrigin(POINT origin) {
    const CSize size = m_rcBounds.Size();
    const CPoint old = SetOrigin(origin.x, origin.y);
    sendUpdate(OD_UPDATE_CANVAS, nullptr);
    rebuildIndex(CRect(origin, size));
    SetModifiedFlag(TRUE);
    return old;
}

void CODModel::GetPageSettings(CODPageSettings& out) {
    if (m_pageSettings.EnsurePrinter() == 0) SetModifiedFlag(TRUE);
    out = m_pageSettings;
}

void CODModel::SetPageSettings(const CODPageSettings& settings) {
    m_pageSettings = settings;
    sendUpdate(OD_UPDATE_PAGE, nullptr);
    SetModifiedFlag(TRUE);
}

void CODModel::SetPageUnitsForMeasure(int measure) {
    m_pageSettings.SetUnits(CODPageSettings::UnitsForMeasure(measure));
}

void CODModel::UpdateComponents(const CODComponentSet* set, int kind) { sendUpdate(kind, set); }

void CODModel::SetTextOfTextComponents(const CODComponentSet* set, const CString& text) {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        auto* t = dynamic_cast<CODTextComponent*>(m_children[i]);
        if (!t) continue;
        t->SetText(text);
        t->SizeToText(8, nullptr);
        CODRgn tmp;
        t->UpdateRegion(tmp, TRUE);
    }
    sendUpdate(1, set);
}

void CODModel::UpdateComponent(CODComponent* component, int kind) {
    CODComponentSet one;
    one.Add(component);
    sendUpdate(kind, &one);
}

void CODModel::SetLabelsSelectable(BOOL on) {
    CODEditProperties e(OD_PROP_MODEL_EDIT);
    GetProperty(OD_PROP_MODEL_EDIT, e);
    e.SetCanSelect(on);
    SetProperty(e);
}

// ================================ record ================================

void CODModel::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        CODComponent::Serialize(ar);
        ar << static_cast<DWORD>(3);
        m_pageSettings.Serialize(ar);
        ar.WriteObject(m_pBackground);
        SetModifiedFlag(FALSE);
        return;
    }
    LoadScope scope(this);
    loadModelRecord(ar);
}

void CODModel::loadModelRecord(CArchive& ar) {
    m_idMap.Clear();
    letGoOfBackground();
    CODComponent::Serialize(ar);
    DWORD schema;
    ar >> schema;
    m_pageSettings.Serialize(ar);
    if (schema < 3) {
        DWORD colour;
        ar >> colour;
        // One canvas colour: a stored 370 takes the value, else it is appended.
        bool found = false;
        for (std::size_t i = 0; i < properties().size(); ++i)
            if (const SmartPtr<CODProperty>& p = properties()[i]; p && p->GetId() == OD_PROP_CANVAS_COLOR) {
                // The archive may still hand out the object read from it: it stays alive.
                m_superseded.push_back(p);
                properties().set(i, SmartPtr<CODProperty>(new CODDWordProperty(OD_PROP_CANVAS_COLOR, colour)));
                found = true;
                break;
            }
        if (!found) properties().push_back(SmartPtr<CODProperty>(new CODDWordProperty(OD_PROP_CANVAS_COLOR, colour)));
    }
    CObject* bg = ar.ReadObject(RUNTIME_CLASS(CODComponent));
    if (auto* c = static_cast<CODComponent*>(bg); c && (c == this || LoadScope::InProgress(c))) {
        ar.DropReference(c);
    } else if (c) {
        if (c->GetParent()) AfxThrowArchiveException(CArchiveException::badIndex);
        LoadScope::ClaimExclusive(c);
        c->AddRef();
        m_pBackground = c;
        m_bBackgroundCounted = TRUE;
    }
    // The region takes in the children, but the bounds stay the canvas that was read: a
    // component reaching past the canvas must not grow it with every load.
    const CRect canvas = m_rcBounds;
    if (m_pParent) {
        CODRgn tmp;
        UpdateRegion(tmp, FALSE);
    } else {
        ComputeRegion();  // the same without a copy of every child's outline
    }
    m_rcBounds = canvas;
    // The index spans the canvas that was read, not the one the model had before: a
    // larger drawing would otherwise pile its children into a few cells at the old edge.
    rebuildIndex(canvas);
    sendUpdate(OD_UPDATE_CANVAS, nullptr);
    SetModifiedFlag(FALSE);
}

CODWndComponent* CODModel::FindWindowComponent(ODWindowHandle window) const {
    for (INT_PTR i = 0; i < m_children.GetSize(); ++i) {
        auto* w = dynamic_cast<CODWndComponent*>(m_children[i]);
        if (w && ((window != 0 && w->GetSafeHwnd() == window) || w->IsChildWindow(window))) return w;
    }
    return nullptr;
}
