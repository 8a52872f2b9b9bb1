/*
 * Connects drag data and drop targets to the IDragDrop backend installed through AfxSetDragDrop. A
 * target registers one window with that backend and withdraws in its destructor. The default
 * handlers refuse every drop, so a derived target has to override them to accept data.
 */
#include "vld/dragdrop.h"

namespace {
IDragDrop* g_dragDrop = nullptr;
}  // namespace

IDragDrop* AfxGetDragDrop() { return g_dragDrop; }
void AfxSetDragDrop(IDragDrop* dragDrop) { g_dragDrop = dragDrop; }

BOOL COleDataSource::GetData(UINT format, std::vector<BYTE>& out) const {
    out.clear();
    auto it = m_data.find(format);
    if (it == m_data.end()) return FALSE;
    out = it->second;
    return TRUE;
}

std::vector<UINT> COleDataSource::Formats() const {
    std::vector<UINT> f;
    for (const auto& [id, bytes] : m_data) f.push_back(id);
    return f;
}

SCODE COleDropSource::GiveFeedback(DROPEFFECT) { return DRAGDROP_S_USEDEFAULTCURSORS; }

COleDropTarget::~COleDropTarget() { Revoke(); }

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
void COleDropTarget::OnDragLeave(CWnd*) {}
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, CPoint) { return DROPEFFECT_NONE; }

BOOL COleDropTarget::Register(CWnd* window) {
    IDragDrop* dd = AfxGetDragDrop();
    if (!window || !dd) return FALSE;
    // An earlier registration is withdrawn first; if the backend then refuses the new window, the
    // target is left with none.
    Revoke();
    if (!dd->RegisterTarget(window, this)) return FALSE;
    m_pWindow = window;
    return TRUE;
}

void COleDropTarget::Revoke() {
    if (!m_pWindow) return;
    // Cleared before the backend is called, so a nested Revoke returns at once.
    m_pWindow = nullptr;
    if (IDragDrop* dd = AfxGetDragDrop()) dd->RevokeTarget(this);
}
