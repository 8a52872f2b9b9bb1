#include "vld/trackmap/kdmapdoc.h"

#include <cctype>
#include <filesystem>

#include "vld/diagram/controller/commands.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapview.h"

namespace {

constexpr const char* kMapFilter = "KD2 Map File (*.kdm)|*.kdm|All Files (*.*)|*.*||";

// A name typed with the extension gets it a second time from the dialog: "a.kdm.kdm" is "a.kdm".
std::string RepairExtension(std::string path) {
    for (std::size_t at; (at = path.find(".kdm.kdm")) != std::string::npos;) path.erase(at, 4);
    return path;
}

bool EndsWithMapExtension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".kdm";
}

// A wildcard in the last part of a path makes it the list's filter, never a name to save under.
bool NamesPattern(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return path.find_first_of("*?", slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

}  // namespace

CKDMapDoc::CKDMapDoc(IImageCodec* codec) : m_codec(codec), m_model(new CKDMapModel(codec)) {}

CKDMapDoc::~CKDMapDoc() = default;

void CKDMapDoc::EndEditMode() {
    if (m_view)
        if (CKDMapController* c = m_view->Controller()) c->EndEditMode();
}

void CKDMapDoc::SetCanvasExtent() {
    if (m_view) m_view->Viewport().SetCanvasExtent(m_model->m_border, m_model->m_width, m_model->m_height);
}

BOOL CKDMapDoc::OnNewDocument() {
    EndEditMode();
    if (!CDocument::OnNewDocument()) return FALSE;
    m_model->Reset();
    m_strPathName = CString();
    UpdateTitle();
    SetCanvasExtent();
    return TRUE;
}

BOOL CKDMapDoc::OnOpenDocument(const CString& given) {
    EndEditMode();
    std::string path = given.str();
    bool chosen = !path.empty();
    if (!chosen) chosen = AskMapPath(false, path);
    if (chosen) {
        std::error_code ec;
        // Something there that is not a map file (a folder, a pipe) is refused by the reader
        // with the reason.
        if (!std::filesystem::exists(path, ec)) {
            vld::ui::messageBox("Sorry. File not found: " + path, "KDMap", vld::ui::MB_OK);
            return TRUE;
        }
        m_model->SetRegionsVisible(true);
        switch (m_model->OnOpenMapFile(path)) {
            case KD_OPEN_READ:
                m_strPathName = CString(path.c_str());
                m_bModified = FALSE;
                m_model->SetModifiedFlag(FALSE);
                RememberFolderOf(path);
                if (m_pathListener) m_pathListener(path);
                break;
            case KD_OPEN_BROKEN:
                // The old map is gone and the new one is not whole: nothing may be saved over
                // either file without asking.
                m_strPathName = CString();
                m_bModified = TRUE;
                break;
            default: break;
        }
    }
    UpdateTitle();
    SetCanvasExtent();
    try {
        m_model->RedrawTargets(true);
    } catch (const CComError& e) {
        vld::ui::messageBox(e.Message(), "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    }
    return TRUE;
}

bool CKDMapDoc::WriteMap(const std::string& path) {
    try {
        return m_model->OnSaveMapFile(path);
    } catch (const CComError& e) {
        vld::ui::messageBox(e.Message(), "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        return false;
    }
}

bool CKDMapDoc::OnFileSave() {
    EndEditMode();
    if (m_strPathName.IsEmpty()) return OnFileSaveAs();
    const std::string path = m_strPathName.str();
    const bool saved = WriteMap(path);
    if (saved) {
        m_bModified = FALSE;
        m_model->SetModifiedFlag(FALSE);
        if (m_pathListener) m_pathListener(path);
    }
    UpdateTitle();
    return saved;
}

bool CKDMapDoc::OnFileSaveAs() {
    EndEditMode();
    std::string path;
    bool saved = false;
    if (AskMapPath(true, path)) {
        saved = WriteMap(path);
        if (saved) {
            m_strPathName = CString(path.c_str());
            m_bModified = FALSE;
            m_model->SetModifiedFlag(FALSE);
            RememberFolderOf(path);
            if (m_pathListener) m_pathListener(path);
        }
    }
    UpdateTitle();
    return saved;
}

void CKDMapDoc::RememberFolderOf(const std::string& path) {
    if (CKDMapController* c = m_view ? m_view->Controller() : nullptr) c->RememberFolderOf(path);
}

bool CKDMapDoc::AskMapPath(bool saving, std::string& path) {
    CKDMapController* controller = m_view ? m_view->Controller() : nullptr;
    // The dialogs start in the folder last used, else in the user's home.
    CString chosen(controller ? controller->DialogStart("*.kdm").c_str() : "*.kdm");
    if (saving) {
        IODCommandHost* host = controller ? controller->GetCommandHost() : nullptr;
        int filter = 1;
        if (host == nullptr || !host->AskSaveFile("Save KD2 Map File", kMapFilter, chosen, filter, nullptr)) return false;
        path = RepairExtension(chosen.str());
        if (NamesPattern(path)) return false;
        // Saved as a map file, a name gets the map extension: the open dialog and a tracker's
        // config list show ".kdm" files only.
        if (filter == 1 && !path.empty() && path.back() != '/' && !EndsWithMapExtension(path)) path += ".kdm";
        return !path.empty();
    }
    if (m_fileDialog == nullptr ||
        !m_fileDialog->AskOpenFileTitled("Load KD2 Map File", chosen, "", kMapFilter, chosen))
        return false;
    path = RepairExtension(chosen.str());
    return !path.empty();
}

BOOL CKDMapDoc::SaveModified() {
    if (!IsModified()) return TRUE;
    switch (vld::ui::messageBox("Save changes?", "KDMap", vld::ui::MB_YESNOCANCEL | vld::ui::MB_ICONQUESTION)) {
        case vld::ui::IDYES: return OnFileSave() ? TRUE : FALSE;  // a failed save keeps the map open
        case vld::ui::IDNO: return TRUE;
        default: return FALSE;
    }
}

BOOL CKDMapDoc::IsModified() { return m_bModified || m_model->IsModified(); }

void CKDMapDoc::SetModifiedFlag(BOOL modified) { m_bModified = modified; }

std::string CKDMapDoc::WindowTitle() {
    if (m_strPathName.IsEmpty()) return "KDMap - untitled";
    return std::string("KDMap - ") + m_strPathName.str() + (IsModified() ? "*" : "");
}

void CKDMapDoc::UpdateTitle() {
    if (m_titleListener) m_titleListener(WindowTitle());
}
