// The document's automation operations: saving and closing on a host program's request, and
// the dirty and read-only state over all circuit documents of the studio.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ktdoc_titles.h"
#include "vld/circuit/ktdoc.h"

namespace fs = std::filesystem;

namespace {

// Hosts send Windows paths; the studio's own are POSIX. Either separator ends a folder.
int LastSeparator(const CString& path) {
    const auto pos = path.str().find_last_of("\\/");
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString Trimmed(CString text) {
    text.Trim();
    return text;
}

// The file name an untitled document's title (without the mark) gives: up to anything that
// would make it a path.
std::string UntitledName(const CString& title) {
    std::string t = title.str();
    t = t.substr(0, t.find_first_of(":/\\"));
    const auto first = t.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    t = t.substr(first, t.find_last_not_of(" \t") - first + 1);
    // "." and ".." name folders, not files.
    return t == "." || t == ".." ? std::string() : t;
}

}  // namespace

long CKTDoc::SaveApp(const CString& folderPath) {
    IKTMainFrame* frame = KTGetMainFrame();
    const std::vector<CKTDoc*> docs = frame ? frame->GetDocuments() : std::vector<CKTDoc*>{this};

    // The target folder: the argument up to its last separator, then "KHOCircuits".
    std::optional<fs::path> target;
    if (const int sep = LastSeparator(folderPath); sep >= 0)
        target = fs::path(folderPath.Left(sep).str()) / "KHOCircuits";

    for (CKTDoc* doc : docs) {
        const CString current = doc->GetPathName();
        if (CKTDoc::IsReadOnlyFile(current)) {
            NotifyHostSaved();
            SetAppVisible(2);
            doc->OnFileSave();  // a read-only file goes to Save As
            continue;
        }
        if (!target) {
            doc->OnFileSave();
            continue;
        }
        CString name = current.Mid(LastSeparator(current) + 1);
        const bool untitled = name.IsEmpty();
        if (untitled) {
            // Never saved: the file takes the document's title, as Save As would offer it.
            const std::string title = UntitledName(CString(TitleWithoutMark(doc->GetTitle())));
            if (title.empty() || doc->IsMacroDesign()) {
                doc->OnFileSave();
                continue;
            }
            name = CString(title) + CKTDoc::GetCircuitExtension();
        }
        const CString newPath((*target / name.str()).string());
        // What the title's mark, IsAppDirty and the closing question read: a move needs saving.
        if (newPath.CompareNoCase(current) == 0 && !doc->NeedsSaving())
            continue;
        // A file of that name made elsewhere is replaced only when the user says so.
        std::error_code exists;
        if (untitled && fs::exists(fs::path(newPath.str()), exists) &&
            !CKTDoc::MayReplaceFile(newPath, doc, false))
            continue;
        CString lower = current;
        if (lower.MakeLower().Find(".khm") >= 0) {
            doc->OnFileSave();
        } else {
            std::error_code ec;
            fs::create_directories(*target, ec);  // a failure shows when the save reports it
            doc->DoSave(newPath, TRUE);
        }
    }
    return 0;
}

long CKTDoc::LoadApp(const CString&) { return 0; }

long CKTDoc::CloseDoc(const CString& title) {
    IKTMainFrame* frame = KTGetMainFrame();
    if (!frame)
        return -1;
    // The host knows the title as the file or the new document was named: the mark of unsaved
    // changes is the studio's alone.
    const bool all = Trimmed(title).IsEmpty();
    bool closeSelf = false;
    for (CKTDoc* doc : frame->GetDocuments()) {
        if (!all && !IsNamed(*doc, title))
            continue;
        if (doc == this)
            closeSelf = true;  // last: nothing of this document is touched after it goes
        else
            frame->CloseDocument(doc);
    }
    if (closeSelf)
        frame->CloseDocument(this);
    return 0;
}

BOOL CKTDoc::IsAppDirty() {
    if (m_bAppReadOnly)
        return FALSE;
    IKTMainFrame* frame = KTGetMainFrame();
    // The same state the titles' mark and the question before closing read.
    if (!frame)
        return NeedsSaving();
    for (CKTDoc* doc : frame->GetDocuments())
        if (doc->NeedsSaving())
            return TRUE;
    return FALSE;
}

void CKTDoc::SetAppReadOnly(BOOL readOnly) {
    Wyvane::SetAppReadOnly(readOnly);
    IKTMainFrame* frame = KTGetMainFrame();
    if (!frame) {
        ApplyReadOnly(readOnly);
        return;
    }
    for (CKTDoc* doc : frame->GetDocuments())
        doc->ApplyReadOnly(readOnly);
}
