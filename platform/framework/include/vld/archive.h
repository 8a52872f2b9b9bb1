#pragma once
// The framework archive: the byte format of the circuit and macro files.
//
// Values are little-endian. A string is a length prefix (BYTE below 255; else 0xFF and a
// WORD below 0xFFFE; else 0xFF, 0xFFFF and a DWORD) and that many Windows-1252 bytes; a
// string written by a wide-character build carries the marker 0xFF 0xFFFE first and UTF-16
// characters, and is narrowed on reading.
//
// WriteObject puts a tag before each object's record:
//   0x0000                          no object
//   0xFFFF, WORD schema, WORD n, n name bytes, record
//                                   first object of a class in this archive
//   0x8000 | class index, record    later object of a described class
//   object index                    an object already written (the same object on reading)
// An index that does not fit below 0x7FFF is written as 0x7FFF and a DWORD (class indices
// with bit 31 set). Classes and objects share one index counter per archive, starting at 1;
// an object takes its index before its own record is written.
//
// Reading checks every length, count and index against what is really there and raises
// CArchiveException: endOfFile for a short archive, badClass for an unregistered or
// unexpected class, badSchema for a schema a non-versionable class does not accept,
// badIndex for a reference to nothing read before, genericException for records nested more
// than nMaxObjectDepth deep.
//
// Storing remembers which objects it wrote. One storing archive at a time in the process marks
// each object it writes with its generation and the object's index, so finding a reference is
// one compare on the object's own first line; an archive opened while another one marks (nested
// or on another thread) keeps its objects in a table by address instead. Generations are never
// used twice, and objects start unmarked (copies too).
//
// An object written into an archive should live until the archive is destroyed. A writer that
// makes an object only to write it hands it to WriteTemporary, which keeps it until then. Should
// a written object die early all the same, the archive forgets it (a new object at its address
// is written whole) and counts it in WrittenObjectsDestroyedEarly, which the tests watch.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "vld/cstring.h"
#include "vld/export.h"
#include "vld/fwexcept.h"
#include "vld/geometry.h"
#include "vld/object.h"
#include "vld/ptrtable.h"
#include "vld/wintypes.h"

class VLD_EXPORT CArchive {
public:
    enum Mode { store = 0, load = 1 };

    static constexpr WORD wNullTag = 0x0000;
    static constexpr WORD wNewClassTag = 0xFFFF;
    static constexpr WORD wClassTag = 0x8000;
    static constexpr WORD wBigObjectTag = 0x7FFF;
    static constexpr DWORD dwBigClassTag = 0x80000000u;
    static constexpr DWORD nMaxMapCount = 0x3FFFFFFEu;
    static constexpr std::size_t nMaxClassNameLength = 63;
    // Records nested deeper than this raise genericException instead of exhausting the stack.
    static constexpr int nMaxObjectDepth = 1000;

    // Storing: appends to the caller's buffer.
    explicit CArchive(std::vector<BYTE>& out);
    // Loading: reads the caller's bytes, which must outlive the archive.
    explicit CArchive(std::span<const BYTE> in);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    ~CArchive();

    BOOL IsLoading() const { return m_mode == load; }
    BOOL IsStoring() const { return m_mode == store; }
    std::size_t GetPosition() const;
    std::size_t BytesLeft() const { return IsLoading() ? m_in.size() - m_pos : 0; }

    // Raw bytes. Read answers how many it could read; ReadExact raises endOfFile when short.
    UINT Read(void* buffer, UINT count);
    void ReadExact(void* buffer, std::size_t count);
    void Write(const void* buffer, std::size_t count);

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(char v) { return *this << static_cast<BYTE>(v); }
    CArchive& operator<<(WORD v);
    CArchive& operator<<(SHORT v) { return *this << static_cast<WORD>(v); }
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(int v) { return *this << static_cast<DWORD>(v); }
    CArchive& operator<<(ULONGLONG v);
    CArchive& operator<<(LONGLONG v) { return *this << static_cast<ULONGLONG>(v); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    // Widths that would be a guess: write BYTE or DWORD for a flag, int/LONG for a long.
    CArchive& operator<<(bool) = delete;
    CArchive& operator<<(long) = delete;
    CArchive& operator<<(unsigned long) = delete;
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const POINT& p) { return *this << static_cast<int>(p.x) << static_cast<int>(p.y); }
    CArchive& operator<<(const SIZE& s) { return *this << static_cast<int>(s.cx) << static_cast<int>(s.cy); }
    CArchive& operator<<(const RECT& r);
    CArchive& operator<<(const CObject* p) { WriteObject(p); return *this; }

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(SHORT& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(int& v);
    CArchive& operator>>(ULONGLONG& v);
    CArchive& operator>>(LONGLONG& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(bool&) = delete;
    CArchive& operator>>(long&) = delete;
    CArchive& operator>>(unsigned long&) = delete;
    CArchive& operator>>(CString& s);
    CArchive& operator>>(POINT& p);
    CArchive& operator>>(SIZE& s);
    CArchive& operator>>(RECT& r);
    CArchive& operator>>(CObject*& p) { p = ReadObject(nullptr); return *this; }

    // Asks for the memory that writing object will look up whether it was written before:
    // a record asks for all its references at once, so the lookups do not wait one by one.
    void PrefetchWritten(const CObject* object) const {
        if (m_markGeneration) __builtin_prefetch(object);
        else m_storeMap.Prefetch(object);
    }
    // Objects and their classes (see the tag rules above). ReadObject with a class accepts
    // that class or one derived from it; with null it accepts any registered class.
    void WriteObject(const CObject* object);
    // Writes an object made for this archive alone and keeps it alive until the archive ends.
    void WriteTemporary(std::unique_ptr<CObject> object);
    // Objects destroyed while an archive that wrote them was still storing, over the whole
    // process: a writer freed something too soon.
    static std::size_t WrittenObjectsDestroyedEarly();
    // Called by every object's destructor; cheap while no archive is storing on this thread.
    static void NoteObjectDestroyed(const CObject* object) noexcept;
    CObject* ReadObject(const CRuntimeClass* requested);
    void WriteClass(const CRuntimeClass* cls);
    // A class tag; with pObjectTag null an object tag raises badIndex.
    const CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, UINT* pSchema = nullptr,
                                   DWORD* pObjectTag = nullptr);
    void SerializeClass(const CRuntimeClass* cls);
    // True in the constructor of an object ReadObject makes for a record, answered once: a
    // class whose record replaces what its constructor would set up may leave that out then.
    // Objects the constructor makes in turn see false.
    static bool TakeMakingForRead();
    // A reader that was handed an object whose own record is still being read, and did not
    // keep it: should that record fail, nobody holds the object and the archive deletes it.
    void DropReference(const CObject* object);

    // While an object's record is read: the schema its class description carried. The first
    // call answers it, later calls answer (UINT)-1, as the framework does.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

    // String length prefix alone (the width rules above); wide is set for the 0xFFFE marker.
    void WriteStringLength(std::size_t length);
    ULONGLONG ReadStringLength(bool& wide);

private:
    enum class Kind : BYTE { Null, Class, Object, Failed };
    struct LoadEntry {
        Kind kind = Kind::Null;
        bool referenced = false;  // handed out again while its own record was being read
        UINT schema = 0;
        const CRuntimeClass* cls = nullptr;
        CObject* object = nullptr;
        // While its record is read: how often it was handed out again, and how many of those
        // the readers let go of (DropReference).
        unsigned handed = 0;
        unsigned dropped = 0;
    };

    void need(std::size_t count);
    void requireLoading() const;
    void requireStoring() const;
    DWORD nextStoreIndex();
    void addLoadEntry(Kind kind, UINT schema, const CRuntimeClass* cls, CObject* object);
    template <class U>
    U take();  // a little-endian value, its length checked as need() does
    void writeIndexTag(DWORD index, bool isClass);

    Mode m_mode;
    std::vector<BYTE>* m_out = nullptr;
    std::span<const BYTE> m_in;
    std::size_t m_pos = 0;
    UINT m_nObjectSchema = static_cast<UINT>(-1);
    int m_depth = 0;  // records being read inside one another
    DWORD m_nMapCount = 1;  // index 0 is the null tag
    DWORD m_markGeneration = 0;  // non-zero while this archive marks the objects it writes
    vld::PointerMap<DWORD> m_storeMap;  // classes written, and objects unless marked, by address
    std::vector<std::unique_ptr<CObject>> m_temporaries;  // WriteTemporary's, until the end
    CArchive* m_pOuterStore = nullptr;  // the storing archive opened before this one, this thread
    std::vector<LoadEntry> m_loadArray;
};
