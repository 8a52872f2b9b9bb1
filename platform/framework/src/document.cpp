#include "vld/document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vld/archive.h"
#include "vld/msgbox.h"
#include "vld/replacingfile.h"
#include "vld/wholefile.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

namespace {

// Restores the archive path however the read or write ends.
struct ArchivePathScope {
    CString& slot;
    ArchivePathScope(CString& s, const CString& path) : slot(s) { slot = path; }
    ~ArchivePathScope() { slot = CString(); }
};

// A file that could not be written, told by what failed (made, written or put in place) and
// the system's reason: the cause alone would call a folder that takes no new files (one of
// /proc, say) a file that could not be found.
class FileFailureException : public CFileException {
public:
    FileFailureException(const char* failed, int osError, const CString& path)
        : FileFailureException(osError, path, std::string("The file could not be ") + failed + ": " + std::strerror(osError) + ".") {}
    FileFailureException(int osError, const CString& path, std::string text)
        : CFileException(OsErrorToException(osError), osError, path), m_text(std::move(text)) {}
    const char* Message() const override { return m_text.c_str(); }

private:
    std::string m_text;
};

}  // namespace

CDocument::CDocument() = default;
CDocument::~CDocument() = default;

void CDocument::SetPathName(const CString& path) {
    m_strPathName = path;
    const std::string name = std::filesystem::path(path.GetString()).filename().string();
    SetTitle(CString(name.c_str()));
}

void CDocument::SetTitle(const CString& title) { m_strTitle = title; }

BOOL CDocument::IsModified() { return m_bModified; }

void CDocument::SetModifiedFlag(BOOL modified) { m_bModified = modified; }

void CDocument::DeleteContents() {}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName = CString();
    SetModifiedFlag(FALSE);
    return TRUE;
}

std::vector<BYTE> CDocument::SaveToBytes() {
    std::vector<BYTE> out;
    // About as much as last time, so that a large document is not copied as it grows.
    out.reserve(m_lastSaveSize + m_lastSaveSize / 8);
    CArchive ar(out);
    Serialize(ar);
    m_lastSaveSize = out.size();
    return out;
}

void CDocument::LoadFromBytes(std::span<const BYTE> bytes) {
    struct Scope {
        std::span<const BYTE>& slot;
        ~Scope() { slot = {}; }
    } scope{m_archiveBytes};
    m_archiveBytes = bytes;
    CArchive ar(bytes);
    Serialize(ar);
}

BOOL CDocument::OnOpenDocument(const CString& path) {
    // A folder, a pipe or a file larger than a document runs to is refused before anything of
    // the open document changes.
    vld::files::ReadFailure failure;
    const std::optional<std::string> read = vld::files::ReadWholeFile(path.GetString(), &failure);
    if (!read) {
        const FileFailureException e(failure.error, path, failure.why);
        ReportSaveLoadException(path, &e, FALSE);
        return FALSE;
    }
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(read->data()), read->size());
    DeleteContents();
    SetModifiedFlag(TRUE);  // dirty while it is read
    try {
        ArchivePathScope scope(m_strArchivePath, path);
        LoadFromBytes(bytes);
    } catch (const CException& e) {
        ReportSaveLoadException(path, &e, FALSE);
        DeleteContents();
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const CString& path) {
    // The new file is made before the body is written, as the body's writing may clear the
    // marks of unsaved changes.
    // A failure is told once the new file is gone: nothing stands beside the old one while the
    // user reads the box.
    auto file = std::make_unique<vld::ReplacingFile>(path.GetString());
    const auto fail = [&] {
        const FileFailureException e(file->Step(), file->Error(), path);
        file.reset();
        ReportSaveLoadException(path, &e, TRUE);
        return FALSE;
    };
    if (!file->Open()) return fail();
    std::vector<BYTE> bytes;
    try {
        ArchivePathScope scope(m_strArchivePath, path);
        bytes = SaveToBytes();
    } catch (const CException& e) {
        file.reset();
        ReportSaveLoadException(path, &e, TRUE);
        return FALSE;
    }
    if (!file->Write(bytes) || !file->Commit()) return fail();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::DoSave(const CString& path, BOOL replace) {
    if (path.GetLength() == 0) return FALSE;  // no file dialog at this level
    if (!OnSaveDocument(path)) return FALSE;
    if (replace) SetPathName(path);
    return TRUE;
}

BOOL CDocument::DoFileSave() { return DoSave(m_strPathName, FALSE); }

BOOL CDocument::SaveModified() {
    if (!IsModified()) return TRUE;
    CString name = m_strTitle;
    if (name.GetLength() == 0) name = m_strPathName;
    switch (vld::ui::messageBox(std::string("Save changes to ") + name.GetString() + "?", "",
                                vld::ui::MB_YESNOCANCEL | vld::ui::MB_ICONQUESTION)) {
        case vld::ui::IDYES: return DoFileSave();
        case vld::ui::IDNO: return TRUE;
        default: return FALSE;
    }
}

BOOL CDocument::CanCloseFrame() { return SaveModified(); }

void CDocument::OnFinalRelease() {}

CString CDocument::SaveLoadErrorText(const CString& path, const CException* e, BOOL saving) {
    CString text = saving ? "Failed to save document." : "Failed to open document.";
    if (!saving && dynamic_cast<const CArchiveException*>(e)) text = "Unexpected file format.";
    if (path.GetLength() > 0) text = path + "\n" + text;
    if (e && e->Message()) text = text + "\n" + e->Message();
    return text;
}

void CDocument::ReportSaveLoadException(const CString& path, const CException* e, BOOL saving) {
    vld::ui::messageBox(SaveLoadErrorText(path, e, saving).GetString(), "", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
}
