/*
 * Turns exception causes into fixed texts and errno values into file causes. GetErrorMessage
 * copies whatever the virtual Message returns into the caller's buffer, so a class supplies its
 * text by overriding Message alone. The AfxThrow functions throw by value, so a handler catches by
 * reference and has nothing to delete.
 */
#include "vld/fwexcept.h"
#include "vld/filereason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

CException::~CException() = default;

// Null stands for a class without a text and makes GetErrorMessage return FALSE with the buffer
// untouched.
const char* CException::Message() const { return nullptr; }

BOOL CException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const {
    // Set before the checks, so the caller gets a defined help id even when the call returns
    // FALSE.
    if (helpContext) *helpContext = 0;
    const char* m = Message();
    if (!m || !buffer || maxChars == 0) return FALSE;
    // One byte is kept for the terminator: with maxChars 5, "Out of memory." is cut to "Out " plus
    // the null. A maxChars of 0 has already returned, so the subtraction cannot wrap.
    const std::size_t n = std::min<std::size_t>(std::strlen(m), maxChars - 1);
    std::memcpy(buffer, m, n);
    buffer[n] = '\0';
    return TRUE;
}

const char* CArchiveException::Message() const {
    switch (m_cause) {
        case endOfFile: return "Archive read past its end.";
        case badIndex: return "Archive holds an invalid object or class index.";
        case badClass: return "Archive holds an unknown or unexpected class.";
        case badSchema: return "Archive holds an unsupported version of an object.";
        case readOnly: return "Archive opened for reading was written to.";
        case writeOnly: return "Archive opened for writing was read from.";
        default: return "Archive error.";
    }
}

const char* CFileException::Message() const {
    switch (m_cause) {
        case fileNotFound: return "The file could not be found.";
        case badPath: return "The path is invalid.";
        case tooManyOpenFiles: return "Too many files are open.";
        case accessDenied: return "Access to the file was denied.";
        case invalidFile: return "The file handle is invalid.";
        case removeCurrentDir: return "The current folder cannot be removed.";
        case directoryFull: return "The folder is full.";
        case badSeek: return "The file position could not be set.";
        case hardIO: return "A hardware error occurred while the file was accessed.";
        case sharingViolation: return "The file is in use.";
        case lockViolation: return "The file is locked.";
        case diskFull: return "The disk is full.";
        case endOfFile: return "The file was read past its end.";
        default: return "A file error occurred.";
    }
}

// The pointer leads into m_reason, so it must not be kept beyond the life of the exception.
const char* CFileReasonException::Message() const { return m_reason.GetString(); }

// Several errno values share one cause, so the mapping cannot be reversed: EROFS and EISDIR both
// become accessDenied. Zero gives none, and an unlisted value gives genericException, for which
// Message falls through to its default text.
int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
        case 0: return none;
        case ENOENT: return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return badPath;
        case EMFILE:
        case ENFILE: return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return accessDenied;
        case EBADF: return invalidFile;
        case EBUSY:
        case ETXTBSY: return sharingViolation;
        case ESPIPE: return badSeek;
        case EIO: return hardIO;
        case ENOSPC:
        case EDQUOT: return diskFull;
        default: return genericException;
    }
}

const char* CInvalidArgException::Message() const { return "Invalid argument."; }

const char* CMemoryException::Message() const { return "Out of memory."; }

const char* CResourceException::Message() const { return "A required resource was unavailable."; }

void AfxThrowArchiveException(int cause) { throw CArchiveException(cause); }
void AfxThrowFileException(int cause, LONG osError, const CString& fileName) {
    throw CFileException(cause, osError, fileName);
}
void AfxThrowInvalidArgException() { throw CInvalidArgException(); }
void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowResourceException() { throw CResourceException(); }
