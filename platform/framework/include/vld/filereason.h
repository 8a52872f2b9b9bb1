#pragma once
// A file error told with the system's own reason, as the user reads it ("Is a folder, not a
// file."): the cause alone would call a folder a file whose access was denied.
#include "vld/fwexcept.h"

class VLD_EXPORT CFileReasonException : public CFileException {
public:
    CFileReasonException(LONG osError, const CString& fileName, const CString& reason)
        : CFileException(OsErrorToException(osError), osError, fileName), m_reason(reason) {}
    const char* Message() const override;

    CString m_reason;
};
