#include "vld/circuit/ktmodel.h"

#include <algorithm>
#include <cstring>

#include "vld/archive.h"
#include "vld/diagram/property.h"
#include "vld/diagram/propsets.h"

IMPLEMENT_SERIAL(CKTModel, CODModel, 0)

namespace {

// The farthest a sheet's canvas edge may lie from zero: sums of its coordinates, and the canvas
// zoomed to the largest magnification, stay within an int.
constexpr LONG kMaxCanvasCoordinate = 1 << 26;

bool IsSoundCanvas(const RECT& r) {
    const auto within = [](LONG v) { return v >= -kMaxCanvasCoordinate && v <= kMaxCanvasCoordinate; };
    return r.left <= r.right && r.top <= r.bottom && within(r.left) && within(r.top) && within(r.right) &&
           within(r.bottom);
}

}  // namespace

CKTModel::CKTModel() = default;
CKTModel::~CKTModel() = default;

CString CKTModel::GetSheetName() const { return CString(m_szName, static_cast<int>(strnlen(m_szName, kNameSize))); }

void CKTModel::SetSheetName(const CString& name) {
    std::memset(m_szName, 0, sizeof m_szName);
    std::memcpy(m_szName, name.GetString(), std::min<std::size_t>(name.GetLength(), kNameSize - 1));
}

void CKTModel::Reset() {
    CODModel::Reset();
    SetCanvasSize(CSize(kCanvasWidth, kCanvasHeight));
    SetModifiedFlag(FALSE);
}

void CKTModel::SetControlsDisabled(BOOL disabled) {
    // AddProperty leaves a property the model already has as it is.
    AddProperty(CODBoolProperty(OD_PROP_CONTROLS_DISABLED, disabled));
    CODModel::SetControlsDisabled(disabled);
}

void CKTModel::SetModifiedFlag(BOOL modified) {
    CODModel::SetModifiedFlag(modified);
    if (m_pDoc && modified) m_pDoc->NoteEdit();
    if (m_pDoc) m_pDoc->SetTitlesStale();
}

void CKTModel::Serialize(CArchive& ar) {
    CODModel::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_nSetupRate << m_nSetupDevice << m_nSetupTSlices << m_fSetupFreq;
        for (int w : m_setupConfig) ar << w;
        ar.Write(m_szName, sizeof m_szName);
        m_reserved.fill(0);
        ar.Write(m_reserved.data(), m_reserved.size());
        return;
    }
    m_bCanvasRepaired = false;
    ar >> m_nSetupRate >> m_nSetupDevice >> m_nSetupTSlices >> m_fSetupFreq;
    if (m_nSetupTSlices <= 0 || m_nSetupTSlices > 1000000) m_nSetupTSlices = 10;
    for (int& w : m_setupConfig) ar >> w;
    // Kept as stored, so that it is written back alike; readers stop at the field's end.
    ar.ReadExact(m_szName, sizeof m_szName);
    ar.ReadExact(m_reserved.data(), m_reserved.size());
    m_reserved.fill(0);
    // A canvas turned inside out or lying far beyond any drawing (a damaged file) would have
    // the sheet painted without end: it becomes a new sheet's canvas, grown to hold the drawing
    // where that lies within reach, and the sheet is marked changed.
    if (!IsSoundCanvas(m_rcBounds)) {
        CRect canvas(0, 0, kCanvasWidth, kCanvasHeight);
        for (int i = 0; i < GetChildCount(); ++i) {
            const CODComponent* c = GetChild(i);
            const CRect b = c ? c->GetBounds() : CRect();
            if (!c || !IsSoundCanvas(b)) continue;
            canvas.right = std::max(canvas.right, b.right);
            canvas.bottom = std::max(canvas.bottom, b.bottom);
        }
        m_rcBounds = canvas;
        rebuildIndex(canvas);
        sendUpdate(OD_UPDATE_CANVAS, nullptr);
        SetModifiedFlag(TRUE);
        m_bCanvasRepaired = true;
    }
}
