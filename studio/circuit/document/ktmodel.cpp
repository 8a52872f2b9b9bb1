#include "vld/circuit/ktmodel.h"

#include <cstring>

#include "vld/archive.h"
#include "vld/diagram/property.h"
#include "vld/diagram/propsets.h"

IMPLEMENT_SERIAL(CKTModel, CODModel, 0)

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
    ar >> m_nSetupRate >> m_nSetupDevice >> m_nSetupTSlices >> m_fSetupFreq;
    if (m_nSetupTSlices <= 0 || m_nSetupTSlices > 1000000) m_nSetupTSlices = 10;
    for (int& w : m_setupConfig) ar >> w;
    // Kept as stored, so that it is written back alike; readers stop at the field's end.
    ar.ReadExact(m_szName, sizeof m_szName);
    ar.ReadExact(m_reserved.data(), m_reserved.size());
    m_reserved.fill(0);
}
