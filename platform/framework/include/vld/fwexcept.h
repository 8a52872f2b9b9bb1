#pragma once
// The framework's exceptions. They stay inside a program: the archive raises them while a
// file is read or written, and the document code that started the work catches them.
// Thrown by value, caught by reference.
#include "vld/cstring.h"
#include "vld/export.h"
#include "vld/wintypes.h"

class VLD_EXPORT CException {
public:
    virtual ~CException();
    // Copies at most maxChars - 1 bytes of the message and a terminator; FALSE when there
    // is no message.
    virtual BOOL GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext = nullptr) const;
    virtual const char* Message() const;
};

class VLD_EXPORT CArchiveException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        bufferFull = 8,
    };
    explicit CArchiveException(int cause = none) : m_cause(cause) {}
    const char* Message() const override;
    int m_cause;
};

class VLD_EXPORT CInvalidArgException : public CException {
public:
    const char* Message() const override;
};

class VLD_EXPORT CMemoryException : public CException {
public:
    const char* Message() const override;
};

// A system resource (a window's drawing context) could not be had.
class VLD_EXPORT CResourceException : public CException {
public:
    const char* Message() const override;
};

// A file could not be opened, read or written. m_lOsError is the system's error number
// (errno here), m_strFileName the file's name as given.
class VLD_EXPORT CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    explicit CFileException(int cause = none, LONG osError = -1, const CString& fileName = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
    const char* Message() const override;
    // The cause that matches a system error number; genericException for the rest.
    static int OsErrorToException(LONG osError);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

[[noreturn]] VLD_EXPORT void AfxThrowArchiveException(int cause);
[[noreturn]] VLD_EXPORT void AfxThrowFileException(int cause, LONG osError = -1, const CString& fileName = CString());
[[noreturn]] VLD_EXPORT void AfxThrowResourceException();
[[noreturn]] VLD_EXPORT void AfxThrowInvalidArgException();
[[noreturn]] VLD_EXPORT void AfxThrowMemoryException();
