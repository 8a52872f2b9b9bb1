/*
 * Gives the sheet viewport its controller, made by a replaceable factory, and holds back buffer
 * drawing while the view is not shown. A held refresh marks the whole bounds dirty and waits for a
 * later refresh or paint. Scroll bars follow one flag that also overrules the base class's own
 * updates.
 */
#include "vld/shell/ktviewport.h"

namespace vld::shell {

namespace {

KTControllerFactory& Factory() {
    static KTControllerFactory factory;
    return factory;
}

}  // namespace

// Returns the factory that was in force, so a caller can put it back; an empty one restores the
// default controller.
KTControllerFactory SetKTControllerFactory(KTControllerFactory factory) {
    KTControllerFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

std::unique_ptr<CODController> MakeDefaultController(CKTViewport& viewport) {
    return std::make_unique<CODController>(&viewport);
}

}  // namespace vld::shell

CKTViewport::CKTViewport() { m_nZoomStep = kZoomStep; }

CKTViewport::~CKTViewport() = default;

BOOL CKTViewport::CreateController() {
    // The old controller goes first, so a factory that returns null leaves the viewport without
    // one.
    SetController(nullptr, FALSE);
    const vld::shell::KTControllerFactory& factory = vld::shell::Factory();
    std::unique_ptr<CODController> controller = factory ? factory(*this) : vld::shell::MakeDefaultController(*this);
    if (!controller) return FALSE;
    controller->SetModel(GetModel());
    SetController(controller.release(), TRUE);
    return TRUE;
}

CSize CKTViewport::SetZoomFactors(float fx, float fy) {
    if (m_layoutRequest) m_layoutRequest();
    if (CWnd* w = GetWindow()) w->InvalidateRect(nullptr, TRUE);
    return Base::SetZoomFactors(fx, fy);
}

void CKTViewport::RefreshBuffer() {
    // Without a shown test the view counts as shown. During a paint the test is skipped.
    if (m_painting == 0 && m_shownTest && !m_shownTest()) {
        // Whatever the next refresh is asked for, it draws the whole view as it is now sized.
        m_dirtyRect = GetBounds();
        m_bRefreshPending = true;
        return;
    }
    Base::RefreshBuffer();
}

void CKTViewport::PaintFromBuffer(CDC* dc, const CRect& rect) {
    // A paint draws what waits, also of a window off the screen (a picture taken of it).
    ++m_painting;
    Base::PaintFromBuffer(dc, rect);
    --m_painting;
}

void CKTViewport::ShowSheetScrollBars(bool show) {
    // Set before the update below, which reads it.
    m_barsShown = show;
    if (!show) {
        ShowScrollBars(FALSE, FALSE);
        return;
    }
    UpdateScrollBarVisibility();
    LayoutScrollBars(0, 0);
}

BOOL CKTViewport::UpdateScrollBarVisibility() {
    if (m_barsShown) return Base::UpdateScrollBarVisibility();
    if (IsScrollBarVisible(TRUE) || IsScrollBarVisible(FALSE)) ShowScrollBars(FALSE, FALSE);
    return FALSE;
}
