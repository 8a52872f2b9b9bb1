#pragma once
// Intrusive reference counting of the diagram objects. Counts are plain integers, not
// atomic: a drawing and everything in it is used by one thread at a time.
#include <utility>

#include "vld/guid.h"
#include "vld/wintypes.h"

using HRESULT = std::int32_t;
using SCODE = HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

class IRefCount {
public:
    // Both answer the new count.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IRefCount() = default;
};

class IQueryGuid {
public:
    // Sets *ppvObj to the interface for the identifier, or null and FALSE. Adds no reference.
    virtual BOOL QueryGuid(REFGUID guid, void** ppvObj) = 0;

protected:
    ~IQueryGuid() = default;
};

// The counting half of an interface: AddRef adds one, Release takes one and deletes the
// object (through its virtual destructor) when the count it found was 1.
template <class Base>
class CRefCountImpl : public Base {
public:
    ULONG AddRef() override { return static_cast<ULONG>(++m_nRefCount); }
    ULONG Release() override {
        if (m_nRefCount == 1) {
            m_nRefCount = 0;
            delete this;
            return 0;
        }
        return static_cast<ULONG>(--m_nRefCount);
    }
    virtual ~CRefCountImpl() = default;

protected:
    CRefCountImpl() = default;
    LONG m_nRefCount = 0;
};

// A counted reference to an object with AddRef and Release.
template <class T>
class SmartPtr {
public:
    SmartPtr() = default;
    SmartPtr(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    SmartPtr(const SmartPtr& o) : SmartPtr(o.m_p) {}
    SmartPtr(SmartPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~SmartPtr() {
        if (m_p) m_p->Release();
    }
    SmartPtr& operator=(T* p) {
        if (p) p->AddRef();
        T* old = std::exchange(m_p, p);
        if (old) old->Release();
        return *this;
    }
    SmartPtr& operator=(const SmartPtr& o) { return *this = o.m_p; }
    SmartPtr& operator=(SmartPtr&& o) noexcept {
        if (this != &o) {
            T* old = std::exchange(m_p, std::exchange(o.m_p, nullptr));
            if (old) old->Release();
        }
        return *this;
    }
    // Takes over a reference the caller already holds / gives it up without releasing.
    void Attach(T* p) {
        T* old = std::exchange(m_p, p);
        if (old) old->Release();
    }
    T* Detach() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    operator T*() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const SmartPtr& o) const { return m_p == o.m_p; }

private:
    T* m_p = nullptr;
};
