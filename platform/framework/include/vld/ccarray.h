#pragma once
// CCArray_T: the ordered array behind every diagram list. It is a framework array (index
// operations; a bad index raises CInvalidArgException) that also offers the collection
// interface ICollection_T, so generic code walks any list through positions. Pointer
// elements are not owned; elements compare by plain equality (pointers by address).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "vld/fwexcept.h"
#include "vld/wintypes.h"

// A position holds one index; it is at the end when the index is below 0 or not below the
// count. Made by the collection, owned by its user.
struct CCollectionPosition {
    INT_PTR m_nIndex = 0;
};

template <class T>
class ICollection_T {
public:
    virtual ~ICollection_T() = default;
    virtual std::unique_ptr<CCollectionPosition> NewPosition() const = 0;
    virtual void First(CCollectionPosition& pos) const = 0;
    virtual void Next(CCollectionPosition& pos) const = 0;
    virtual void Prev(CCollectionPosition& pos) const = 0;
    virtual void Last(CCollectionPosition& pos) const = 0;
    virtual void RemoveAt(const CCollectionPosition& pos) = 0;
    virtual T GetAt(const CCollectionPosition& pos) const = 0;
    virtual T* GetPtrAt(const CCollectionPosition& pos) = 0;
    virtual T& ElementAt(const CCollectionPosition& pos) = 0;
    virtual void SetAt(const CCollectionPosition& pos, const T& value) = 0;
    virtual T InsertAt(const CCollectionPosition& pos, const T& value) = 0;
    virtual bool FindNextFrom(CCollectionPosition& pos, const T& value) const = 0;
    virtual bool FindPrevFrom(CCollectionPosition& pos, const T& value) const = 0;
    virtual INT_PTR GetCount() const = 0;
    virtual void RemoveAll() = 0;
    virtual bool IsAtEnd(const CCollectionPosition& pos) const = 0;
};

template <class T>
class CCArray_T : public ICollection_T<T> {
public:
    CCArray_T() = default;
    CCArray_T(const CCArray_T&) = default;
    CCArray_T(CCArray_T&&) noexcept = default;
    CCArray_T& operator=(const CCArray_T&) = default;
    CCArray_T& operator=(CCArray_T&&) noexcept = default;
    ~CCArray_T() override = default;

    // ---- the framework array ----
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const override { return GetSize(); }
    bool IsEmpty() const { return m_data.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    void SetSize(INT_PTR newSize) {
        if (newSize < 0) AfxThrowInvalidArgException();
        m_data.resize(static_cast<std::size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    // Frees the storage: count and capacity become 0.
    void RemoveAll() override { std::vector<T>().swap(m_data); }

    const T& GetAt(INT_PTR i) const { return m_data[checked(i)]; }
    void SetAt(INT_PTR i, const T& v) { m_data[checked(i)] = v; }
    T& ElementAt(INT_PTR i) { return m_data[checked(i)]; }
    const T& operator[](INT_PTR i) const { return GetAt(i); }
    T& operator[](INT_PTR i) { return ElementAt(i); }
    const T* GetData() const { return m_data.data(); }
    T* GetData() { return m_data.data(); }

    INT_PTR Add(const T& v) {
        m_data.push_back(v);
        return GetUpperBound();
    }
    void SetAtGrow(INT_PTR i, const T& v) {
        if (i < 0) AfxThrowInvalidArgException();
        if (i >= GetSize()) SetSize(i + 1);
        m_data[static_cast<std::size_t>(i)] = v;
    }
    INT_PTR Append(const CCArray_T& other) {
        const INT_PTR old = GetSize();
        m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
        return old;
    }
    void Copy(const CCArray_T& other) { m_data = other.m_data; }
    // An index beyond the end grows the array first (as the framework array does).
    void InsertAt(INT_PTR i, const T& v, INT_PTR count = 1) {
        if (i < 0 || count < 0) AfxThrowInvalidArgException();
        if (i > GetSize()) SetSize(i);
        m_data.insert(m_data.begin() + i, static_cast<std::size_t>(count), v);
    }
    void RemoveAt(INT_PTR i, INT_PTR count = 1) {
        if (i < 0 || count < 0 || i > GetSize() || count > GetSize() - i) AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + i, m_data.begin() + i + count);
    }

    // ---- array-side searches ----
    // Removes every element equal to the value, from the last index down.
    void RemoveValue(const T& v) {
        for (INT_PTR i = GetUpperBound(); i >= 0; --i)
            if (m_data[static_cast<std::size_t>(i)] == v) m_data.erase(m_data.begin() + i);
    }
    // After the given index first, then from 0 over the whole array; the index is left alone
    // when the value is not there.
    bool FindNext(INT_PTR& index, const T& v) const {
        for (INT_PTR i = index + 1; i < GetSize(); ++i)
            if (i >= 0 && m_data[static_cast<std::size_t>(i)] == v) return index = i, true;
        for (INT_PTR i = 0; i < GetSize(); ++i)
            if (m_data[static_cast<std::size_t>(i)] == v) return index = i, true;
        return false;
    }
    bool FindPrev(INT_PTR& index, const T& v) const {
        for (INT_PTR i = std::min(index - 1, GetUpperBound()); i >= 0; --i)
            if (m_data[static_cast<std::size_t>(i)] == v) return index = i, true;
        for (INT_PTR i = GetUpperBound(); i >= 0; --i)
            if (m_data[static_cast<std::size_t>(i)] == v) return index = i, true;
        return false;
    }
    INT_PTR Find(const T& v) const {
        for (INT_PTR i = 0; i < GetSize(); ++i)
            if (m_data[static_cast<std::size_t>(i)] == v) return i;
        return -1;
    }

    // ---- the collection interface ----
    std::unique_ptr<CCollectionPosition> NewPosition() const override {
        return std::make_unique<CCollectionPosition>();
    }
    void First(CCollectionPosition& pos) const override { pos.m_nIndex = 0; }
    void Next(CCollectionPosition& pos) const override { ++pos.m_nIndex; }
    void Prev(CCollectionPosition& pos) const override { --pos.m_nIndex; }
    void Last(CCollectionPosition& pos) const override { pos.m_nIndex = GetSize() - 1; }
    bool IsAtEnd(const CCollectionPosition& pos) const override {
        return pos.m_nIndex < 0 || pos.m_nIndex >= GetSize();
    }
    void RemoveAt(const CCollectionPosition& pos) override {
        if (!IsAtEnd(pos)) m_data.erase(m_data.begin() + pos.m_nIndex);
    }
    T GetAt(const CCollectionPosition& pos) const override {
        return IsAtEnd(pos) ? T{} : m_data[static_cast<std::size_t>(pos.m_nIndex)];
    }
    T* GetPtrAt(const CCollectionPosition& pos) override {
        return IsAtEnd(pos) ? nullptr : &m_data[static_cast<std::size_t>(pos.m_nIndex)];
    }
    T& ElementAt(const CCollectionPosition& pos) override { return ElementAt(pos.m_nIndex); }
    void SetAt(const CCollectionPosition& pos, const T& v) override { SetAt(pos.m_nIndex, v); }
    T InsertAt(const CCollectionPosition& pos, const T& v) override {
        InsertAt(pos.m_nIndex, v);
        return v;
    }
    bool FindNextFrom(CCollectionPosition& pos, const T& v) const override { return FindNext(pos.m_nIndex, v); }
    bool FindPrevFrom(CCollectionPosition& pos, const T& v) const override { return FindPrev(pos.m_nIndex, v); }

private:
    std::size_t checked(INT_PTR i) const {
        if (i < 0 || i >= GetSize()) AfxThrowInvalidArgException();
        return static_cast<std::size_t>(i);
    }

    std::vector<T> m_data;
};

// Walks a collection through a position of its own; every answer past either end is a zero
// element, so `for (T p = it.GetFirst(); p; p = it.GetNext())` visits a pointer list.
template <class T>
class Iterator_T {
public:
    explicit Iterator_T(ICollection_T<T>* collection)
        : m_coll(collection), m_pos(collection ? collection->NewPosition() : nullptr) {}

    T GetFirst() {
        if (!m_coll) return T{};
        m_coll->First(*m_pos);
        return m_coll->GetAt(*m_pos);
    }
    T GetNext() {
        if (!m_coll) return T{};
        m_coll->Next(*m_pos);
        return m_coll->GetAt(*m_pos);
    }
    T GetPrev() {
        if (!m_coll) return T{};
        m_coll->Prev(*m_pos);
        return m_coll->GetAt(*m_pos);
    }
    T GetLast() {
        if (!m_coll) return T{};
        m_coll->Last(*m_pos);
        return m_coll->GetAt(*m_pos);
    }
    T Current() const { return m_coll ? m_coll->GetAt(*m_pos) : T{}; }
    bool IsAtEnd() const { return !m_coll || m_coll->IsAtEnd(*m_pos); }

private:
    ICollection_T<T>* m_coll;
    std::unique_ptr<CCollectionPosition> m_pos;
};
