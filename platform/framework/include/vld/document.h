#pragma once
// The framework's document: a path name and a title, a modified flag, and the steps the
// application runs to make, open, save and close a document. Reading and writing go through
// the archive; the document's own Serialize fills in the bytes.
#include <cstddef>
#include <span>
#include <vector>

#include "vld/cstring.h"
#include "vld/export.h"
#include "vld/fwexcept.h"
#include "vld/object.h"

class VLD_EXPORT CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument();
    ~CDocument() override;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    const CString& GetPathName() const { return m_strPathName; }
    // Also makes the file's name (without its folder) the title.
    virtual void SetPathName(const CString& path);
    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const CString& title);

    virtual BOOL IsModified();
    virtual void SetModifiedFlag(BOOL modified = TRUE);

    // Empties the document; the framework runs it before a new document and before a read.
    virtual void DeleteContents();
    virtual BOOL OnNewDocument();
    // Reads the file through Serialize; FALSE (after reporting) when it cannot be read.
    virtual BOOL OnOpenDocument(const CString& path);
    // Writes Serialize's bytes to the file; FALSE (after reporting) when it cannot be written.
    // The old file stays whole until the new bytes are complete and on the disk; the document
    // is marked saved only then.
    virtual BOOL OnSaveDocument(const CString& path);
    // Saves under path, or asks for a name when path is empty; replace: the path name
    // becomes the saved file's.
    virtual BOOL DoSave(const CString& path, BOOL replace = TRUE);
    virtual BOOL DoFileSave();
    // Before closing: TRUE when the document may go. A modified document asks "Save changes
    // to <title>?": Yes saves, No lets it go, Cancel keeps it.
    virtual BOOL SaveModified();
    virtual BOOL CanCloseFrame();
    // The last outside reference went away.
    virtual void OnFinalRelease();
    // A file could not be read or written: an error box with SaveLoadErrorText.
    virtual void ReportSaveLoadException(const CString& path, const CException* e, BOOL saving);
    // What the framework says about a failed read or write: the file's name and the cause.
    static CString SaveLoadErrorText(const CString& path, const CException* e, BOOL saving);

    // While Serialize runs from OnOpenDocument or OnSaveDocument: the file's path.
    const CString& GetArchivePath() const { return m_strArchivePath; }
    // While Serialize reads from LoadFromBytes: all the bytes, for readers that start again.
    std::span<const BYTE> GetArchiveBytes() const { return m_archiveBytes; }

    // The document's bytes as Serialize writes them.
    std::vector<BYTE> SaveToBytes();
    // Reads bytes through Serialize; archive exceptions pass to the caller.
    void LoadFromBytes(std::span<const BYTE> bytes);

protected:
    CString m_strPathName;
    CString m_strTitle;
    BOOL m_bModified = FALSE;
    CString m_strArchivePath;
    std::span<const BYTE> m_archiveBytes;
    std::size_t m_lastSaveSize = 0;
};
