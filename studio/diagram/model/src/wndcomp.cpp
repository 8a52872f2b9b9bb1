/*
 * Lets a diagram component stand for a real control window that an IControlHost creates, moves and
 * destroys. The component keeps its box in m_rect and its settings as properties; the window comes
 * later, when CreateWindowFor reaches createControl and the host and handle are stored. From then
 * on OnDraw moves the window to the component's place, and container property changes enable or
 * disable it. The control classes differ mainly in the kind they request and the text they start
 * with.
 */
#include "vld/diagram/wndcomp.h"

#include "vld/diagram/coordrange.h"
#include "vld/diagram/model.h"
#include "vld/diagram/resource.h"

IMPLEMENT_SERIAL(CODWndComponent, CODComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODControlComponent, CODWndComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODEditComponent, CODControlComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODButtonComponent, CODControlComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODRichEditComponent, CODControlComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CODListBoxComponent, CODControlComponent, VERSIONABLE_SCHEMA | 1)

namespace {
// Nothing here deletes the host, so whoever sets it must keep it alive while it is in use.
IControlHost* g_controlHost = nullptr;

void boxCorners(const CRect& r, POINT (&pts)[2]) {
    pts[0] = {r.left, r.top};
    pts[1] = {r.right, r.bottom};
}
// Only the two corners are mapped: a turned box stays axis-aligned between them.
void boxPolygon(CODRgn& region, const POINT (&c)[2]) {
    // The corners run round the box, so the outline holds even when a mapping swaps them. Turned
    // by 900 about the origin, a box (0, 0, 20, 10) has its second corner at (-10, 20) and covers
    // x from -10 to 0 and y from 0 to 20.
    const POINT pts[4] = {{c[0].x, c[0].y}, {c[1].x, c[0].y}, {c[1].x, c[1].y}, {c[0].x, c[1].y}};
    region.CreatePolygonRgn(pts, 4);
}
}  // namespace

const char* ODControlClassName(ODControlKind kind) {
    switch (kind) {
        case ODControlKind::Edit: return "EDIT";
        case ODControlKind::Button: return "BUTTON";
        case ODControlKind::RichEdit: return "RichEdit20A";
        // List boxes and any unlisted kind end up here.
        default: return "LISTBOX";
    }
}

IControlHost* ODGetControlHost() { return g_controlHost; }
IControlHost* ODSetControlHost(IControlHost* host) {
    // The previous host is returned so that a caller can put it back afterwards.
    IControlHost* old = g_controlHost;
    g_controlHost = host;
    return old;
}

// ===================================== sink =====================================

BOOL CODPropertyNotifySink::QueryGuid(REFGUID guid, void** ppvObj) {
    // The base answers first; the notification interface is tried only when it declines.
    if (CODComponent::QueryGuid(guid, ppvObj)) return TRUE;
    if (guid == IID_IPropertyNotifySink) {
        *ppvObj = static_cast<IPropertyNotifySink*>(this);
        return TRUE;
    }
    return FALSE;
}

// ================================ window component ================================

CODWndComponent::CODWndComponent() {
    // The descriptors are registered before the first SetProperty and also on the read path, which
    // leaves the constructor early.
    RegisterProperties();
    if (IsMadeForRead()) return;  // the record brings every property
    SetProperty(CODLineProperties(OD_PROP_LINE));
    SetProperty(CODBoolProperty(OD_PROP_TABSTOP, TRUE));
    SetProperty(CODIntProperty(OD_PROP_TABINDEX, -1));
    SetProperty(CODBoolProperty(OD_PROP_HIDDEN, FALSE));
}

// The host and window handle are not taken from src: two components holding one handle would each
// try to destroy it in their destructors.
CODWndComponent::CODWndComponent(const CODWndComponent& src) : CODPropertyNotifySink(src), m_rect(src.m_rect) {}

CODWndComponent::~CODWndComponent() { DestroyWindow(); }

void CODWndComponent::CopyFrom(const CODWndComponent& src) {
    if (&src == this) return;
    CODComponent::CopyFrom(src);
    // Only the box is added to what the base copies; a window this component already has stays its
    // own.
    m_rect = src.m_rect;
}

void CODWndComponent::RegisterProperties() {
    // Component classes share one descriptor map: window components add theirs once.
    static bool done = false;
    if (done) return;
    PropertyMap& map = ClassMap();
    IEnumeration* yesNo = ODBoolEnumeration();
    // The calls are chained, so a failed registration skips the rest and leaves done false, and
    // the next construction tries again.
    done = map.Register(OD_PROP_LINE, IDS_OD_LINE, IDS_OD_LINE_DESC, {}, VT_EMPTY, OD_PROPFLAG_SET, nullptr) &&
           map.Register(OD_PROP_TABSTOP, "Tabstop", "Returns/sets a value which determines if this component is a tab stop.",
                        {}, VT_BOOL, OD_PROPFLAG_LIST, yesNo) &&
           map.Register(OD_PROP_HIDDEN, "Hidden", "Indicates if component is hidden at run-time.", {}, VT_BOOL,
                        OD_PROPFLAG_LIST, yesNo) &&
           map.Register(OD_PROP_TABINDEX, "Tabindex",
                        "Returns/sets a value which determines the tab index of this component.", {}, VT_I4,
                        OD_PROPFLAG_TEXT, nullptr);
}

BOOL CODWndComponent::Create(const RECT& rect) {
    // The box is set before FinishCreate runs. No window is made here; that waits for
    // CreateWindowFor.
    m_rect = rect;
    return FinishCreate(IDS_OD_WINDOW);
}

// A plain window component has no control kind to ask for, so derived classes override this.
BOOL CODWndComponent::CreateWindowFor(IControlHost*) { return FALSE; }

BOOL CODWndComponent::DestroyWindow() {
    // Having no window counts as success. The host is asked as well, since the window may already
    // have gone by other means.
    if (!m_pHost || !m_hWnd || !m_pHost->IsWindow(m_hWnd)) return TRUE;
    const BOOL done = m_pHost->DestroyControl(m_hWnd);
    // The handle is cleared whatever the host answered, which also lets createControl make a new
    // window later.
    m_hWnd = 0;
    return done;
}

BOOL CODWndComponent::IsChildWindow(ODWindowHandle window) const {
    return m_pHost && m_hWnd && m_pHost->IsChild(m_hWnd, window);
}

BOOL CODWndComponent::IsHidden() const {
    // A component without the property counts as visible.
    int v = 0;
    if (const CODProperty* p = FindPropertyById(OD_PROP_HIDDEN)) p->GetValue(v);
    return v != 0;
}

void CODWndComponent::SetHidden(BOOL hidden) { SetProperty(CODBoolProperty(OD_PROP_HIDDEN, hidden)); }

BOOL CODWndComponent::TakeFocus() {
    if (m_pHost && m_hWnd) m_pHost->SetFocus(m_hWnd);
    // The answer is TRUE even when there is no window to receive the focus.
    return TRUE;
}

void CODWndComponent::OnContainerPropertyChanged(int id) {
    if (id != OD_PROP_CONTROLS_DISABLED) return;
    CODComponent* parent = GetParent();
    if (!parent) return;
    // Inside a group the parent holds no 360 of its own: the drawing's setting is found
    // further up, so every window follows the model.
    const CODProperty* disabled = parent->FindPropertyById(OD_PROP_CONTROLS_DISABLED, TRUE);
    if (!disabled) return;
    // Starting from 0 means that a value that can't be read leaves the window enabled.
    int v = 0;
    disabled->GetValue(v);
    if (m_pHost && m_hWnd) m_pHost->EnableWindow(m_hWnd, v == 0);
}

void CODWndComponent::OnDraw(CDC* dc) {
    const CRect bounds = GetBounds();
    // While the component is being tracked, or has no window yet, a plain rectangle stands in for
    // the control.
    if (IsTracking() || !m_pHost || !m_hWnd) {
        dc->Rectangle(bounds.left, bounds.top, bounds.right, bounds.bottom);
        return;
    }
    const BOOL hidden = IsHidden();
    // The window is taken off the screen while it moves and shown again afterwards. A hidden
    // component's window is still moved, but its visibility is left alone.
    if (!hidden) m_pHost->ShowWindow(m_hWnd, FALSE);
    POINT corners[2] = {{bounds.left, bounds.top}, {bounds.right, bounds.bottom}};
    // The bounds are logical but the host is given device units, so both corners are mapped and
    // the size is taken from the results. At a zoom of 2 with no offset, x from 10 to 60 becomes
    // 20 to 120, a width of 100.
    dc->LPtoDP(corners, 2);
    m_pHost->MoveWindow(m_hWnd, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y,
                        FALSE);
    if (!hidden) m_pHost->ShowWindow(m_hWnd, TRUE);
}

void CODWndComponent::BuildOwnRegion(CODRgn& region) {
    POINT c[2];
    boxCorners(m_rect, c);
    // This region uses the whole mapping accumulated on the thread's stack, so the caller must
    // have pushed the outer transforms. CalcExtentRegion applies just the component's own
    // transform.
    GetThreadTransformStack().Top().TransformPoints(c, 2);
    boxPolygon(region, c);
}

CODRgn& CODWndComponent::CalcExtentRegion(CODRgn& out) const {
    POINT c[2];
    boxCorners(m_rect, c);
    // Without a transform the box is used as it stands.
    if (const CODTransform* t = GetTransformObject()) t->TransformPoints(c, 2);
    boxPolygon(out, c);
    return out;
}

void CODWndComponent::Serialize(CArchive& ar) {
    CODComponent::Serialize(ar);
    if (ar.IsStoring()) {
        // The reading branch must take the same fields in the same order: the schema number, then
        // the box.
        ar << static_cast<DWORD>(1) << static_cast<const RECT&>(m_rect);
    } else {
        DWORD schema;
        RECT r;
        ar >> schema >> r;
        m_rect = r;
        // The check looks at the component itself, so it has to follow the assignment to m_rect.
        vld::diagram::RequireGeometryInRange(*this);
    }
}

// ================================ control component ================================

void CODControlComponent::Serialize(CArchive& ar) {
    CODWndComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1) << m_nControlId;
    } else {
        DWORD schema;
        ar >> schema >> m_nControlId;
    }
}

void CODControlComponent::serializeControl(CArchive& ar) {
    // This variant goes straight to the window record and leaves out m_nControlId, so on reading
    // the id keeps the value it already had. A class must use the same variant for storing and
    // loading.
    CODWndComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1);
    } else {
        DWORD schema;
        ar >> schema;
    }
}

BOOL CODControlComponent::createControl(IControlHost* host, ODControlKind kind) {
    // A second window would overwrite the handle of the first, which could then no longer be
    // destroyed.
    if (m_hWnd || !host) return FALSE;
    CString text;
    if (FindPropertyById(OD_PROP_WINDOW_TEXT)) GetValue(OD_PROP_WINDOW_TEXT, text);
    // The control starts disabled and without the visible style; OnDraw shows it and
    // OnContainerPropertyChanged may enable it.
    const ODWindowHandle made = host->CreateControl(kind, text, GetBounds(), m_nControlId, WS_CHILD | WS_DISABLED);
    if (!made) return FALSE;
    // Host and handle are stored together and only on success, so a failed attempt can be
    // repeated.
    m_pHost = host;
    m_hWnd = made;
    return TRUE;
}

// ===================================== controls =====================================

CODEditComponent::CODEditComponent(int controlId) : CODControlComponent(controlId) {
    // createControl passes this property to the host as the window text, so it is set up with the
    // component.
    SetProperty(CODStringProperty(OD_PROP_WINDOW_TEXT, CString()));
}
BOOL CODEditComponent::CreateWindowFor(IControlHost* host) { return createControl(host, ODControlKind::Edit); }

CODButtonComponent::CODButtonComponent(int controlId) : CODControlComponent(controlId) {
    SetProperty(CODStringProperty(OD_PROP_WINDOW_TEXT, CString("Button")));
}
BOOL CODButtonComponent::CreateWindowFor(IControlHost* host) { return createControl(host, ODControlKind::Button); }

CODRichEditComponent::CODRichEditComponent(int controlId) : CODControlComponent(controlId) {
    SetProperty(CODStringProperty(OD_PROP_WINDOW_TEXT, CString()));
}
BOOL CODRichEditComponent::Create(const RECT& rect) {
    // Unlike the other controls, this one needs the global host to be set before Create, and it
    // fails before the box is touched if rich edit is not available.
    const IControlHost* host = ODGetControlHost();
    if (!host || !host->IsRichEditAvailable()) return FALSE;
    return CODWndComponent::Create(rect);
}
BOOL CODRichEditComponent::CreateWindowFor(IControlHost* host) {
    return createControl(host, ODControlKind::RichEdit);
}

CODListBoxComponent::CODListBoxComponent(int controlId) : CODControlComponent(controlId) {
    SetProperty(CODStringProperty(OD_PROP_WINDOW_TEXT, CString()));
}
BOOL CODListBoxComponent::CreateWindowFor(IControlHost* host) { return createControl(host, ODControlKind::ListBox); }
