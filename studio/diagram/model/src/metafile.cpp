#include "vld/diagram/metafile.h"

#include <vector>

#include "vld/diagram/resource.h"

IMPLEMENT_SERIAL(CODMetafileComponent, CODPointComponent, VERSIONABLE_SCHEMA | 1)

CODMetafileComponent::CODMetafileComponent(const CODMetafileComponent& src) : CODPointComponent(src) {
    if (src.m_pMetafile) m_pMetafile = std::make_unique<CEnhMetafile>(*src.m_pMetafile);
}

BOOL CODMetafileComponent::Create(POINT p, POINT q) {
    SetVertexCount(4);
    SetFrameRect(p, q);
    SetProperty(CODLineProperties(OD_PROP_LINE));
    SetProperty(CODFillProperties(OD_PROP_FILL));
    return FinishCreate(IDS_OD_METAFILE);
}

BOOL CODMetafileComponent::SetFrameRect(POINT p, POINT q) {
    if (GetVertexCount() != 4) return FALSE;
    m_vertices[0] = {p.x, p.y};
    m_vertices[1] = {q.x, p.y};
    m_vertices[2] = {q.x, q.y};
    m_vertices[3] = {p.x, q.y};
    return TRUE;
}

BOOL CODMetafileComponent::AttachMetafile(std::unique_ptr<CEnhMetafile>& metafile) {
    if (!metafile || m_pMetafile) return FALSE;
    m_pMetafile = std::move(metafile);
    return TRUE;
}

BOOL CODMetafileComponent::LoadMetafile(const char* fileName) {
    m_pMetafile = CEnhMetafile::FromFile(fileName);
    return m_pMetafile != nullptr;
}

BOOL CODMetafileComponent::GetFrameLogical(const IODRuler* ruler, RECT& out) const {
    if (!m_pMetafile || !ruler) return FALSE;
    const RECT frame = m_pMetafile->GetFrame();  // hundredths of a millimetre
    const LONG in[4] = {frame.left, frame.top, frame.right, frame.bottom};
    LONG result[4];
    for (int i = 0; i < 4; ++i) {
        float logical = 0.0f;
        if (!ruler->ConvertToLogical(IODRuler::kMillimetres, static_cast<float>(in[i]) / 100.0f, logical, i % 2))
            return FALSE;
        result[i] = static_cast<LONG>(logical);
    }
    out = RECT{result[0], result[1], result[2], result[3]};
    return TRUE;
}

void CODMetafileComponent::OnDraw(CDC* dc) {
    const CRect bounds = GetBounds();
    dc->Rectangle(bounds.left, bounds.top, bounds.right, bounds.bottom);
    if (!IsTracking() && m_pMetafile) m_pMetafile->Play(*dc, bounds);
}

void CODMetafileComponent::Serialize(CArchive& ar) {
    CODPointComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(1);
        if (!m_pMetafile) {
            ar << static_cast<DWORD>(0);
            return;
        }
        const std::vector<BYTE>& bytes = m_pMetafile->Bytes();
        ar << static_cast<DWORD>(bytes.size());
        ar.Write(bytes.data(), bytes.size());
        return;
    }
    m_pMetafile.reset();
    DWORD schema, size;
    ar >> schema >> size;
    if (size == 0) return;
    // The size is checked against the record before anything is allocated.
    if (size > ar.BytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile);
    std::vector<BYTE> bytes(size);
    ar.ReadExact(bytes.data(), size);
    // Bytes that are no metafile leave the component without one.
    m_pMetafile = CEnhMetafile::FromBytes(bytes);
}
