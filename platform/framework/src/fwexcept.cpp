#include "vld/fwexcept.h"

#include <algorithm>
#include <cstring>

CException::~CException() = default;

const char* CException::Message() const { return nullptr; }

BOOL CException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const {
    if (helpContext) *helpContext = 0;
    const char* m = Message();
    if (!m || !buffer || maxChars == 0) return FALSE;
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

const char* CInvalidArgException::Message() const { return "Invalid argument."; }

const char* CMemoryException::Message() const { return "Out of memory."; }

const char* CResourceException::Message() const { return "A required resource was unavailable."; }

void AfxThrowArchiveException(int cause) { throw CArchiveException(cause); }
void AfxThrowInvalidArgException() { throw CInvalidArgException(); }
void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowResourceException() { throw CResourceException(); }
