// Drag and drop of components: the controller's drag, its drop source and drop target.
#include "vld/diagram/controller/dragdrop.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "insert_rule.h"
#include "symbol_links.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/text.h"

namespace {

void releaseAll(CODComponentSet& set) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (set[i]) set[i]->Release();
    set.RemoveAll();
}

// The effect without the scroll bit the window system may add.
DROPEFFECT plainEffect(DROPEFFECT effect) { return effect & ~DROPEFFECT_SCROLL; }

// The effect the target's model takes: one that takes no new components (read-only, or outside
// design mode, as for Paste) lets only its own components move, as their drag allowed.
DROPEFFECT allowedEffect(CODDropTarget& target, const CODModel* model, DROPEFFECT effect) {
    if (vld::diagram::AcceptsInserts(model)) return effect;
    return effect == DROPEFFECT_MOVE && target.IsDragFromThisModel() ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
}

}  // namespace

// ================================ the controller's side ================================

BOOL CODController::CreateDropTarget() {
    if (!m_pOwner) return FALSE;
    m_pDropTarget = std::make_unique<CODDropTarget>();
    if (m_pDropTarget->Register(m_pOwner)) return TRUE;
    m_pDropTarget.reset();
    return FALSE;
}

BOOL CODController::CreateDropSource() {
    m_pDropSource = std::make_unique<CODDropSource>(this);
    return TRUE;
}

CODComponent* CODController::TextComponentFrom(const std::vector<BYTE>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), BYTE{0});
    CString text(std::string(bytes.begin(), end).c_str());
    auto* t = new CODTextComponent;
    t->AddRef();
    MvcViewport::DC dc(m_pOwner, TRUE);
    t->CreateAt(0, 0, dc);
    t->SetText(text);
    // The box takes the text's size about its centre, as a new text's does: the box it was made
    // with would show it cut.
    t->SizeToText(8, dc);
    t->ComputeRegion();
    return t;
}

void CODController::StartDragDrop() {
    CODModel* m = GetODModel();
    if (!m) return;
    const int kept = m_nState;
    // State 7 while writing: each symbol brings its labels, each container what it holds.
    m_nState = MoveDrag;
    // The moving set names selected components; it holds no references of its own.
    m_movingSet.RemoveAll();
    CollectMovable(m_selection, m_movingSet);

    COleDataSource data;
    if (!m_clipboardFormat)
        if (IClipboard* clip = AfxGetClipboard())
            m_clipboardFormat = clip->RegisterFormat(vld::diagram::LoadResourceString(IDS_OD_CLIPFORMAT));
    if (m_clipboardFormat) {
        std::vector<BYTE> bytes;
        {
            CArchive ar(bytes);
            ar << static_cast<LONG>(m_pressPointLogical.x) << static_cast<LONG>(m_pressPointLogical.y);
            SerializeComponentSet(ar, m_movingSet);
        }
        data.CacheData(m_clipboardFormat, std::move(bytes));
        if (m_bExchangePictures) {
            std::vector<BYTE> picture = PictureOfComponents(m_movingSet);
            if (!picture.empty()) data.CacheData(CF_ENHMETAFILE, std::move(picture));
        }
    }

    m->m_bDragSourceActive = 1;
    DROPEFFECT effect = DROPEFFECT_NONE;
    IDragDrop* dd = AfxGetDragDrop();
    const CODComponentSet dragged = m_movingSet;
    if (m_clipboardFormat && dd && CreateDropSource() && m_pDropSource) {
        // The wait for the press to become a drag, and the drag, run the event loop inside this
        // press: a key command or a question that comes meanwhile is no part of the press, and
        // ends it first (CancelGesture), the wait with it. The drop is the drag's own.
        const int depth = std::exchange(m_nMouseDepth, 0);
        m_bInDragDrop = true;
        m_bDragDropEnded = false;
        effect = dd->DoDragDrop(data, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_SCROLL, m_pDropSource.get());
        m_bInDragDrop = false;
        m_nMouseDepth = depth;
    }
    StopAutoScrollTimer();
    m->m_bDragSourceActive = 0;
    m_pDropSource.reset();

    effect = plainEffect(effect);
    if (effect == DROPEFFECT_NONE) {
        // A press without a drag is a click, unless it was ended already.
        if (!std::exchange(m_bDragDropEnded, false)) FinishClick(0, 0, 0);
    } else if (effect == DROPEFFECT_MOVE && !m->m_bDroppedHere) {
        // The components went to another model: they leave this one, undoably (those still in
        // it: a command during the drag may have taken some out).
        CODComponentSet doomed = dragged;
        keepThoseInModel(doomed);
        CreateDeleteCommand(doomed);
    }
    m_bDragDropEnded = false;
    m->m_bDroppedHere = 0;
    m_movingSet.RemoveAll();
    m_nState = kept;
}

// ================================ drop source ================================

SCODE CODDropSource::GiveFeedback(DROPEFFECT effect) {
    switch (plainEffect(effect)) {
        case DROPEFFECT_MOVE:
            if (m_pController) m_pController->SetCursorById(IDC_OD_MOVING);
            return 0;
        case DROPEFFECT_COPY:
            if (m_pController) m_pController->SetCursorById(IDC_OD_COPYING);
            return 0;
        default: return DRAGDROP_S_USEDEFAULTCURSORS;
    }
}

// ================================ drop target ================================

CODDropTarget::~CODDropTarget() { Reset(); }

CODController* CODDropTarget::controller() const { return m_pViewport ? m_pViewport->GetODController() : nullptr; }
CODModel* CODDropTarget::model() const { return m_pViewport ? m_pViewport->GetODModel() : nullptr; }

BOOL CODDropTarget::Register(CODViewport* viewport) {
    m_pViewport = viewport;
    return COleDropTarget::Register(viewport ? viewport->GetWindow() : nullptr);
}

void CODDropTarget::Reset() {
    m_dropTracker.Clear();
    releaseAll(m_droppedCopies);
    releaseAll(m_outerCopies);
}

BOOL CODDropTarget::IsDragFromThisModel() {
    CODModel* m = model();
    return m ? m->m_bDragSourceActive : 0;
}

void CODDropTarget::GetModelComponents(CODComponentSet& components) {
    components.RemoveAll();
    CODModel* m = model();
    if (!m) return;
    for (INT_PTR i = 0; i < m_droppedCopies.GetSize(); ++i)
        if (CODComponent* own = m->LookupId(m_droppedCopies[i]->GetId())) components.Add(own);
}

bool CODDropTarget::accepts(COleDataObject* data) const {
    CODController* ctl = controller();
    if (!data || !ctl) return false;
    const UINT format = ctl->GetClipboardFormat();
    return (format && data->IsDataAvailable(format)) || (ctl->m_bAcceptClipboardText && data->IsDataAvailable(CF_TEXT)) ||
           (ctl->m_bExchangePictures && data->IsDataAvailable(CF_ENHMETAFILE));
}

bool CODDropTarget::readCopies(COleDataObject* data) {
    CODController* ctl = controller();
    std::vector<BYTE> bytes;
    if (!data->GetData(ctl->GetClipboardFormat(), bytes)) return false;
    // Another program's data: fewer than the press point's 8 bytes refuse the drag, and the
    // stream is read by the hardened reader, which adds nothing when it fails.
    try {
        CArchive ar{std::span<const BYTE>(bytes)};
        if (bytes.size() < 8) AfxThrowArchiveException(CArchiveException::endOfFile);
        LONG x = 0, y = 0;
        ar >> x >> y;
        m_dragOrigin = CPoint(x, y);
        ctl->ReadComponentLists(ar, m_droppedCopies, m_outerCopies);
    } catch (const CException&) {
        Reset();
        return false;
    }
    return true;
}

void CODDropTarget::detachFromOuter() {
    vld::diagram::links::ForgetMissingOwners(m_droppedCopies);
    vld::diagram::links::DisconnectFrom(m_droppedCopies, m_outerCopies);
}

DROPEFFECT CODDropTarget::OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, CPoint point) {
    CODModel* m = model();
    CODController* ctl = controller();
    if (!m || !ctl || !data) return DROPEFFECT_NONE;
    m->m_bDroppedHere = 0;
    const UINT format = ctl->GetClipboardFormat();
    Reset();
    if (allowedEffect(*this, m, DROPEFFECT_MOVE) == DROPEFFECT_NONE) return DROPEFFECT_NONE;
    // The formats in the order a paste takes them: components this program cannot read
    // (another program's classes, damaged data) give way to the text or the picture.
    if (format && data->IsDataAvailable(format) && readCopies(data)) {
        m_dropTracker.Load(m_droppedCopies);
        m_dropTracker.SetDependents(m_outerCopies);
        m_dropBounds.SetRectEmpty();
        for (INT_PTR i = 0; i < m_droppedCopies.GetSize(); ++i) {
            CRect r = m_droppedCopies[i]->GetBounds();
            r.NormalizeRect();
            if (i == 0) m_dropBounds = r;
            else m_dropBounds.UnionRect(m_dropBounds, r);
        }
        int dx = 0, dy = 0;
        if (m_droppedCopies.IsEmpty() || !m->ConstrainOffset(nullptr, dx, dy, &m_dropBounds)) {
            // Nothing to drop, or more than the canvas holds.
            m->m_bDroppedHere = 0;
            Reset();
            return DROPEFFECT_NONE;
        }
        m_dropOffset = CSize(0, 0);
        m_bFeedbackShown = FALSE;
        return OnDragOver(window, data, keyState, point);
    }
    Reset();  // what a failed read left
    CODComponent* made = ctl->ComponentOfTextOrPicture([data](UINT offered, std::vector<BYTE>& bytes) {
        return data->IsDataAvailable(offered) && data->GetData(offered, bytes);
    });
    if (!made) return DROPEFFECT_NONE;
    m_droppedCopies.Add(made);
    m_dropTracker.Load(m_droppedCopies);
    m_dropBounds = made->GetBounds();
    m_dropBounds.NormalizeRect();
    m_dragOrigin = m_dropBounds.CenterPoint();
    m_dropOffset = CSize(0, 0);
    m_bFeedbackShown = FALSE;
    return OnDragOver(window, data, keyState, point);
}

DROPEFFECT CODDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) {
    CODModel* m = model();
    CODController* ctl = controller();
    if (!m || !ctl || !accepts(data) || m_droppedCopies.IsEmpty()) return DROPEFFECT_NONE;
    POINT p = point;
    ctl->DeviceToLogical(&p, 1);
    // The origin may come from another program's bytes: an offset no int holds is refused, as
    // one the canvas cannot take.
    const std::int64_t offsetX = std::int64_t{p.x} - m_dragOrigin.x, offsetY = std::int64_t{p.y} - m_dragOrigin.y;
    const bool held = std::in_range<int>(offsetX) && std::in_range<int>(offsetY);
    int dx = held ? static_cast<int>(offsetX) : 0, dy = held ? static_cast<int>(offsetY) : 0;
    if (!held || !m->ConstrainOffset(nullptr, dx, dy, &m_dropBounds)) {
        Reset();
        m->m_bDroppedHere = 0;
        return DROPEFFECT_NONE;
    }
    const DROPEFFECT effect = allowedEffect(*this, m, (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE);
    if (effect == DROPEFFECT_NONE) return DROPEFFECT_NONE;
    if (m_bFeedbackShown && point == m_lastPoint && keyState == m_lastKeyState) return effect;
    m_lastPoint = point;
    m_lastKeyState = keyState;
    if (keyState & MK_SHIFT) {
        if (std::abs(dy) < std::abs(dx)) dy = 0;
        else dx = 0;
    }
    if (m_pViewport->m_bSnapToGrid) {
        const CPoint r = m_dropTracker.GetReferencePoint();
        const CPoint s = m_pViewport->SnapToGrid(r.x + dx, r.y + dy);
        dx = s.x - r.x;
        dy = s.y - r.y;
    }
    if (m_bFeedbackShown && CSize(dx, dy) == m_dropOffset) return effect;
    if (m_bFeedbackShown) m_pViewport->TrackerEnd(&m_dropTracker);
    if (m_pViewport->TrackerBegin(&m_dropTracker, dx, dy)) m_dropOffset = CSize(dx, dy);
    else m_pViewport->TrackerEnd(&m_dropTracker);
    m_bFeedbackShown = TRUE;
    if (ctl->IsInAutoScrollZone(point)) ctl->StartAutoScrollTimer();
    else ctl->StopAutoScrollTimer();
    return effect;
}

void CODDropTarget::OnDragLeave(CWnd*) {
    if (m_bFeedbackShown) {
        if (CODController* ctl = controller()) ctl->StopAutoScrollTimer();
        if (m_pViewport) m_pViewport->TrackerEnd(&m_dropTracker);
    }
    Reset();
}

BOOL CODDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint) {
    CODModel* m = model();
    CODController* ctl = controller();
    if (!m || !ctl) return FALSE;
    ctl->StopAutoScrollTimer();
    if (m_bFeedbackShown) m_pViewport->TrackerEnd(&m_dropTracker);
    try {
        if (!accepts(data) || m_droppedCopies.IsEmpty()) {
            Reset();
            return FALSE;
        }
        effect = plainEffect(effect);
        if ((effect != DROPEFFECT_COPY && effect != DROPEFFECT_MOVE) || allowedEffect(*this, m, effect) != effect) {
            Reset();
            return FALSE;
        }
        m->m_bDroppedHere = 1;
        CODController::GestureCommands own(*ctl);
        if (effect == DROPEFFECT_MOVE && IsDragFromThisModel()) {
            // The model's own components move; the copies only showed where.
            CODComponentSet own;
            GetModelComponents(own);
            ctl->CreateMoveCommand(own, m_dropOffset.cx, m_dropOffset.cy);
        } else {
            for (INT_PTR i = 0; i < m_droppedCopies.GetSize(); ++i) m_droppedCopies[i]->ComputeRegion();
            detachFromOuter();
            ctl->CreateInsertCommandForSet(m_droppedCopies, 1);
        }
        Reset();
        return TRUE;
    } catch (const CException&) {
        Reset();
        return FALSE;
    }
}

void CODDropTarget::ScrollStep() {
    CODController* ctl = controller();
    if (!ctl || !m_pViewport || !m_bFeedbackShown || m_droppedCopies.IsEmpty()) return;
    CSize off;
    if (!ctl->HitTestAutoScroll(m_lastPoint, off)) return;
    m_pViewport->TrackerEnd(&m_dropTracker);
    m_pViewport->ScrollBy(off.cx, off.cy);
    if (CWnd* w = ctl->GetWindow()) w->UpdateWindow();
    m_dropOffset.cx += off.cx;
    m_dropOffset.cy += off.cy;
    m_pViewport->TrackerBegin(&m_dropTracker, m_dropOffset.cx, m_dropOffset.cy);
}
