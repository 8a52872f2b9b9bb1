#pragma once
// The framework's exceptions. They stay inside a program: the archive raises them while a
// file is read or written, and the document code that started the work catches them.
// Thrown by value, caught by reference.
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

[[noreturn]] VLD_EXPORT void AfxThrowArchiveException(int cause);
[[noreturn]] VLD_EXPORT void AfxThrowResourceException();
[[noreturn]] VLD_EXPORT void AfxThrowInvalidArgException();
[[noreturn]] VLD_EXPORT void AfxThrowMemoryException();
