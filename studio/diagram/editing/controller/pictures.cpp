// The controller's pictures: the clipboard's picture of copied components, pasted pictures,
// and the export of the whole model.
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/metafile.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/dib.h"
#include "vld/metafile_dc.h"

#include <string_view>

#include "vld/replacingfile.h"

std::vector<BYTE> CODController::PictureOfComponents(const CODComponentSet& components) {
    if (!m_pOwner) return {};
    std::unique_ptr<CMetaFileDC> mdc = m_pOwner->CreateMetafileOfComponents(components);
    if (!mdc) return {};
    std::unique_ptr<CEnhMetafile> emf = mdc->CloseEnhanced();
    return emf ? emf->Bytes() : std::vector<BYTE>{};
}

CODComponent* CODController::MetafileComponentFrom(std::span<const BYTE> bytes) {
    std::unique_ptr<CEnhMetafile> emf = CEnhMetafile::FromBytes(bytes);
    if (!emf) return nullptr;
    auto* c = new CODMetafileComponent;
    c->AddRef();
    c->AttachMetafile(emf);
    RECT frame{0, 0, 0, 0};
    if (!m_pOwner || !c->GetFrameLogical(m_pOwner->GetRuler(), frame)) {
        // Without a ruler: hundredths of a millimetre at 96 pixels per inch.
        const RECT f = c->GetMetafile()->GetFrame();
        frame = RECT{0, 0, static_cast<LONG>((static_cast<long long>(f.right) - f.left) * 96 / 2540),
                     static_cast<LONG>((static_cast<long long>(f.bottom) - f.top) * 96 / 2540)};
    }
    const LONG w = std::abs(frame.right - frame.left), h = std::abs(frame.bottom - frame.top);
    c->Create(POINT{0, 0}, POINT{w, h});
    return c;
}

BOOL CODController::ExportBitmap(const CString& path, std::string* why) {
    if (!m_pOwner || path.IsEmpty()) return FALSE;
    CDib dib;
    if (!m_pOwner->RenderToDib(dib, nullptr) || dib.IsEmpty()) {
        if (why) *why = "The picture could not be made.";
        return FALSE;
    }
    // Replaced the one way files are: a failed write leaves the old file as it was.
    const std::vector<BYTE>& bytes = dib.GetBytes();
    return vld::ReplaceFileContents(path.GetString(),
                                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why)
               ? TRUE
               : FALSE;
}

BOOL CODController::ExportPicture(const CString& path, std::string* why) {
    if (!m_pOwner || path.IsEmpty()) return FALSE;
    return m_pOwner->WriteMetafile(path.GetString(), std::string_view(), why);
}
