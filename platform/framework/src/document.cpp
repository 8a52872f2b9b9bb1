#include "vld/document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "vld/archive.h"
#include "vld/msgbox.h"
#include "vld/replacingfile.h"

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
class SaveFileException : public CFileException {
public:
    SaveFileException(const char* failed, int osError, const CString& path)
        : CFileException(OsErrorToException(osError), osError, path),
          m_text(std::string("The file could not be ") + failed + ": " + std::strerror(osError) + ".") {}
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
    std::vector<BYTE> bytes;
    {
        FILE* f = std::fopen(path.GetString(), "rb");
        if (!f) {
            const int err = errno;
            const CFileException e(CFileException::OsErrorToException(err), err, path);
            ReportSaveLoadException(path, &e, FALSE);
            return FALSE;
        }
        // One read of the whole file: documents run to tens of megabytes.
        bool ok = std::fseek(f, 0, SEEK_END) == 0;
        const long size = ok ? std::ftell(f) : -1;
        ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
        if (ok) {
            bytes.resize(static_cast<std::size_t>(size));
            ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        }
        std::fclose(f);
        if (!ok) {
            const CFileException e(CFileException::hardIO, -1, path);
            ReportSaveLoadException(path, &e, FALSE);
            return FALSE;
        }
    }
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
    vld::ReplacingFile file(path.GetString());
    const auto fail = [&] {
        const SaveFileException e(file.Step(), file.Error(), path);
        ReportSaveLoadException(path, &e, TRUE);
        return FALSE;
    };
    if (!file.Open()) return fail();
    std::vector<BYTE> bytes;
    try {
        ArchivePathScope scope(m_strArchivePath, path);
        bytes = SaveToBytes();
    } catch (const CException& e) {
        ReportSaveLoadException(path, &e, TRUE);
        return FALSE;
    }
    if (!file.Write(bytes) || !file.Commit()) return fail();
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
