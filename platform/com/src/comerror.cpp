/*
 * Formats the result into the exception's own buffer, which the returned pointer shares.
 */
#include "vld/comerror.h"

#include <cstdio>

const char* CComError::Message() const {
    std::snprintf(m_text, sizeof m_text, "COM error 0x%08X", static_cast<unsigned>(m_hr));
    return m_text;
}
