#pragma once
// The program's COM error: a failed result of a component call, raised inside a program and
// caught where the user's command started. It never crosses a library boundary.
#include "vld/fwexcept.h"
#include "vld/refcount.h"

class VLD_EXPORT CComError : public CException {
public:
    explicit CComError(HRESULT hr) : m_hr(hr) {}
    HRESULT Error() const { return m_hr; }
    // "COM error 0x80004003".
    const char* Message() const override;

private:
    HRESULT m_hr;
    mutable char m_text[32] = {};
};

// Raises CComError for a failed result; gives successful ones (S_OK, S_FALSE, ...) back.
inline HRESULT ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) throw CComError(hr);
    return hr;
}
