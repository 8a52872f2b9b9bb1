#include "vld/archive.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include "vld/codepage.h"

namespace {

template <class U>
void putLE(std::vector<BYTE>& out, U v) {
    BYTE bytes[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<BYTE>(v >> (8 * i));
    out.insert(out.end(), bytes, bytes + sizeof(U));  // one size check for the whole value
}

template <class U>
U getLE(const BYTE* p) {
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
    return v;
}

thread_local bool t_makingForRead = false;
// The storing archives open on this thread, the latest first.
thread_local CArchive* t_openStores = nullptr;
std::atomic<std::size_t> g_destroyedEarly{0};
// Held by the one storing archive that marks objects; the generation is only advanced by the
// archive that takes it. Once every generation is used up, archives keep tables instead.
std::atomic<bool> g_marking{false};
DWORD g_lastMarkGeneration = 0;

}  // namespace

bool CArchive::TakeMakingForRead() {
    const bool making = t_makingForRead;
    t_makingForRead = false;
    return making;
}

CArchive::CArchive(std::vector<BYTE>& out) : m_mode(store), m_out(&out), m_pOuterStore(t_openStores) {
    t_openStores = this;
    bool taken = false;
    if (g_marking.compare_exchange_strong(taken, true, std::memory_order_acquire)) {
        if (g_lastMarkGeneration < 0xFFFFFFFFu) m_markGeneration = ++g_lastMarkGeneration;
        else g_marking.store(false, std::memory_order_release);
    }
}

CArchive::CArchive(std::span<const BYTE> in) : m_mode(load), m_in(in) {
    m_loadArray.push_back(LoadEntry{});  // index 0: the null object
}

CArchive::~CArchive() {
    if (!IsStoring()) return;
    // Temporaries go while the archive is still open: they are not counted as early.
    const bool marking = m_markGeneration != 0;
    m_markGeneration = 0;
    m_storeMap.Clear();
    m_temporaries.clear();
    // The marks stay in the objects; no later generation matches them.
    if (marking) g_marking.store(false, std::memory_order_release);
    // Archives normally close in the reverse order of opening; unlink wherever this one is.
    for (CArchive** p = &t_openStores; *p; p = &(*p)->m_pOuterStore)
        if (*p == this) {
            *p = m_pOuterStore;
            break;
        }
}

std::size_t CArchive::WrittenObjectsDestroyedEarly() { return g_destroyedEarly.load(std::memory_order_relaxed); }

void CArchive::NoteObjectDestroyed(const CObject* object) noexcept {
    for (CArchive* a = t_openStores; a; a = a->m_pOuterStore) {
        const bool written = a->m_markGeneration ? (object->m_archiveMark >> 32) == a->m_markGeneration
                                                 : a->m_storeMap.Erase(object);
        if (written) g_destroyedEarly.fetch_add(1, std::memory_order_relaxed);
    }
}

std::size_t CArchive::GetPosition() const { return IsLoading() ? m_pos : m_out->size(); }

void CArchive::requireLoading() const {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
}

void CArchive::requireStoring() const {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
}

void CArchive::need(std::size_t count) {
    requireLoading();
    if (count > m_in.size() - m_pos) AfxThrowArchiveException(CArchiveException::endOfFile);
}

UINT CArchive::Read(void* buffer, UINT count) {
    requireLoading();
    const std::size_t n = std::min<std::size_t>(count, m_in.size() - m_pos);
    if (n) std::memcpy(buffer, m_in.data() + m_pos, n);
    m_pos += n;
    return static_cast<UINT>(n);
}

void CArchive::ReadExact(void* buffer, std::size_t count) {
    need(count);
    if (count) std::memcpy(buffer, m_in.data() + m_pos, count);
    m_pos += count;
}

void CArchive::Write(const void* buffer, std::size_t count) {
    requireStoring();
    const auto* p = static_cast<const BYTE*>(buffer);
    m_out->insert(m_out->end(), p, p + count);
}

// ---- primitives -----------------------------------------------------------------------

CArchive& CArchive::operator<<(BYTE v) {
    requireStoring();
    m_out->push_back(v);
    return *this;
}
CArchive& CArchive::operator<<(WORD v) {
    requireStoring();
    putLE(*m_out, v);
    return *this;
}
CArchive& CArchive::operator<<(DWORD v) {
    requireStoring();
    putLE(*m_out, v);
    return *this;
}
CArchive& CArchive::operator<<(ULONGLONG v) {
    requireStoring();
    putLE(*m_out, v);
    return *this;
}
CArchive& CArchive::operator<<(float v) { return *this << std::bit_cast<DWORD>(v); }
CArchive& CArchive::operator<<(double v) { return *this << std::bit_cast<ULONGLONG>(v); }
CArchive& CArchive::operator<<(const RECT& r) {
    return *this << static_cast<int>(r.left) << static_cast<int>(r.top) << static_cast<int>(r.right)
                 << static_cast<int>(r.bottom);
}

CArchive& CArchive::operator>>(BYTE& v) {
    need(1);
    v = m_in[m_pos++];
    return *this;
}
CArchive& CArchive::operator>>(char& v) {
    BYTE b;
    *this >> b;
    v = static_cast<char>(b);
    return *this;
}
CArchive& CArchive::operator>>(WORD& v) {
    need(2);
    v = getLE<WORD>(m_in.data() + m_pos);
    m_pos += 2;
    return *this;
}
CArchive& CArchive::operator>>(SHORT& v) {
    WORD w;
    *this >> w;
    v = static_cast<SHORT>(w);
    return *this;
}
CArchive& CArchive::operator>>(DWORD& v) {
    need(4);
    v = getLE<DWORD>(m_in.data() + m_pos);
    m_pos += 4;
    return *this;
}
CArchive& CArchive::operator>>(int& v) {
    DWORD d;
    *this >> d;
    v = static_cast<int>(d);
    return *this;
}
CArchive& CArchive::operator>>(ULONGLONG& v) {
    need(8);
    v = getLE<ULONGLONG>(m_in.data() + m_pos);
    m_pos += 8;
    return *this;
}
CArchive& CArchive::operator>>(LONGLONG& v) {
    ULONGLONG q;
    *this >> q;
    v = static_cast<LONGLONG>(q);
    return *this;
}
CArchive& CArchive::operator>>(float& v) {
    DWORD d;
    *this >> d;
    v = std::bit_cast<float>(d);
    return *this;
}
CArchive& CArchive::operator>>(double& v) {
    ULONGLONG q;
    *this >> q;
    v = std::bit_cast<double>(q);
    return *this;
}
CArchive& CArchive::operator>>(POINT& p) {
    int x, y;
    *this >> x >> y;
    p = POINT{x, y};
    return *this;
}
CArchive& CArchive::operator>>(SIZE& s) {
    int cx, cy;
    *this >> cx >> cy;
    s = SIZE{cx, cy};
    return *this;
}
CArchive& CArchive::operator>>(RECT& r) {
    int l, t, rt, b;
    *this >> l >> t >> rt >> b;
    r = RECT{l, t, rt, b};
    return *this;
}

// ---- strings --------------------------------------------------------------------------

void CArchive::WriteStringLength(std::size_t length) {
    if (length < 0xFF) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
    } else if (length < 0xFFFFFFFFu) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(length);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(0xFFFFFFFFu)
              << static_cast<ULONGLONG>(length);
    }
}

ULONGLONG CArchive::ReadStringLength(bool& wide) {
    wide = false;
    BYTE b;
    *this >> b;
    if (b < 0xFF) return b;
    WORD w;
    *this >> w;
    if (w == 0xFFFE) {  // wide-character marker; the length follows in the same forms
        wide = true;
        *this >> b;
        if (b < 0xFF) return b;
        *this >> w;
    }
    if (w < 0xFFFF) return w;
    DWORD d;
    *this >> d;
    if (d < 0xFFFFFFFFu) return d;
    ULONGLONG q;
    *this >> q;
    return q;
}

CArchive& CArchive::operator<<(const CString& s) {
    WriteStringLength(static_cast<std::size_t>(s.GetLength()));
    Write(s.GetString(), static_cast<std::size_t>(s.GetLength()));
    return *this;
}

CArchive& CArchive::operator>>(CString& s) {
    bool wide;
    const ULONGLONG length = ReadStringLength(wide);
    if (!wide) {
        if (length > BytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile);
        std::string text(m_in.begin() + static_cast<std::ptrdiff_t>(m_pos),
                         m_in.begin() + static_cast<std::ptrdiff_t>(m_pos + length));
        m_pos += length;
        s = CString(std::move(text));
    } else {
        if (length > BytesLeft() / 2) AfxThrowArchiveException(CArchiveException::endOfFile);
        std::u16string text(length, u'\0');
        for (auto& c : text) {
            c = static_cast<char16_t>(getLE<WORD>(m_in.data() + m_pos));
            m_pos += 2;
        }
        s = CString(vld::text::Utf16ToCp1252(text));
    }
    return *this;
}

// ---- objects and classes --------------------------------------------------------------

DWORD CArchive::nextStoreIndex() {
    if (m_nMapCount >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    return m_nMapCount++;
}

void CArchive::DropReference(const CObject* object) {
    if (!object) return;
    for (auto it = m_loadArray.rbegin(); it != m_loadArray.rend(); ++it)
        if (it->kind == Kind::Object && it->object == object) {
            ++it->dropped;
            return;
        }
}

void CArchive::addLoadEntry(Kind kind, UINT schema, const CRuntimeClass* cls, CObject* object) {
    if (m_loadArray.size() >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    LoadEntry& e = m_loadArray.emplace_back();
    e.kind = kind;
    e.schema = schema;
    e.cls = cls;
    e.object = object;
}

template <class U>
U CArchive::take() {
    // need() without its calls through the library's symbol table; the caller checked the mode.
    if (sizeof(U) > m_in.size() - m_pos) AfxThrowArchiveException(CArchiveException::endOfFile);
    const U v = getLE<U>(m_in.data() + m_pos);
    m_pos += sizeof(U);
    return v;
}

void CArchive::writeIndexTag(DWORD index, bool isClass) {
    if (index < wBigObjectTag) {
        *this << static_cast<WORD>(isClass ? (wClassTag | index) : index);
    } else {
        *this << wBigObjectTag << static_cast<DWORD>(isClass ? (dwBigClassTag | index) : index);
    }
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
    requireStoring();
    // Names of 64 bytes or more could not be read back; refuse them here already.
    if (!cls || !cls->IsSerializable() || std::strlen(cls->m_lpszClassName) > nMaxClassNameLength)
        AfxThrowArchiveException(CArchiveException::badClass);
    if (const DWORD* index = m_storeMap.Find(cls)) {
        writeIndexTag(*index, true);
        return;
    }
    const auto length = static_cast<WORD>(std::strlen(cls->m_lpszClassName));
    *this << wNewClassTag << static_cast<WORD>(cls->m_wSchema) << length;
    Write(cls->m_lpszClassName, length);
    m_storeMap.Insert(cls, nextStoreIndex());
}

void CArchive::WriteObject(const CObject* object) {
    requireStoring();
    if (!object) {
        *this << wNullTag;
        return;
    }
    if (m_markGeneration) {
        const ULONGLONG mark = object->m_archiveMark;
        if ((mark >> 32) == m_markGeneration) {
            writeIndexTag(static_cast<DWORD>(mark), false);
            return;
        }
    } else {
        // The object's first line is needed next unless it was written before: fetch it
        // while the table is searched, rather than one after the other.
        __builtin_prefetch(object);
        if (const DWORD* index = m_storeMap.Find(object)) {
            writeIndexTag(*index, false);
            return;
        }
    }
    // A new object: its record reads the lines after the first, fetched together now.
    const char* bytes = reinterpret_cast<const char*>(object);
    for (int line = 1; line < 5; ++line) __builtin_prefetch(bytes + 64 * line);
    WriteClass(object->GetRuntimeClass());
    const DWORD index = nextStoreIndex();
    if (m_markGeneration) object->m_archiveMark = (static_cast<ULONGLONG>(m_markGeneration) << 32) | index;
    else m_storeMap.Insert(object, index);
    const_cast<CObject*>(object)->Serialize(*this);
}

void CArchive::WriteTemporary(std::unique_ptr<CObject> object) {
    if (!object) {
        WriteObject(nullptr);
        return;
    }
    // Kept first: should writing fail, the object still outlives its entry in the map.
    m_temporaries.push_back(std::move(object));
    WriteObject(m_temporaries.back().get());
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* pSchema, DWORD* pObjectTag) {
    requireLoading();
    // Tags are read here rather than through the operators: one call less per object.
    const WORD tag = take<WORD>();
    DWORD obTag;
    if (tag == wBigObjectTag) {
        obTag = take<DWORD>();
    } else {
        obTag = (static_cast<DWORD>(tag & wClassTag) << 16) | (tag & ~wClassTag);
    }
    if (!(obTag & dwBigClassTag)) {
        if (!pObjectTag) AfxThrowArchiveException(CArchiveException::badIndex);
        *pObjectTag = obTag;
        return nullptr;
    }

    const CRuntimeClass* cls;
    UINT schema;
    if (tag == wNewClassTag) {
        const WORD fileSchema = take<WORD>(), length = take<WORD>();
        if (length > nMaxClassNameLength) AfxThrowArchiveException(CArchiveException::badClass);
        char name[nMaxClassNameLength + 1];
        ReadExact(name, length);
        cls = CRuntimeClass::FromName(name, length);
        if (!cls || !cls->IsSerializable()) AfxThrowArchiveException(CArchiveException::badClass);
        // A versionable class takes any schema and leaves the decision to its record.
        if (cls->GetSchema() != fileSchema && !cls->IsVersionable())
            AfxThrowArchiveException(CArchiveException::badSchema);
        schema = fileSchema;
        addLoadEntry(Kind::Class, schema, cls, nullptr);
    } else {
        const DWORD index = obTag & ~dwBigClassTag;
        if (index == 0 || index >= m_loadArray.size() || m_loadArray[index].kind != Kind::Class)
            AfxThrowArchiveException(CArchiveException::badIndex);
        cls = m_loadArray[index].cls;
        schema = m_loadArray[index].schema;
    }
    if (requested && !cls->IsDerivedFrom(requested)) AfxThrowArchiveException(CArchiveException::badClass);
    if (pSchema) *pSchema = schema;
    if (pObjectTag) *pObjectTag = obTag;
    return cls;
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested) {
    UINT schema = 0;
    DWORD obTag = 0;
    const CRuntimeClass* cls = ReadClass(requested, &schema, &obTag);
    if (!cls) {
        if (obTag == wNullTag) return nullptr;
        if (obTag >= m_loadArray.size() || m_loadArray[obTag].kind != Kind::Object)
            AfxThrowArchiveException(CArchiveException::badIndex);
        LoadEntry& e = m_loadArray[obTag];
        // The entry's class is the object's own (its factory made it): asking it leaves the
        // object's memory alone.
        if (requested && !e.cls->IsDerivedFrom(requested)) AfxThrowArchiveException(CArchiveException::badClass);
        e.referenced = true;
        ++e.handed;
        return e.object;
    }

    if (m_depth >= nMaxObjectDepth) AfxThrowArchiveException(CArchiveException::genericException);
    t_makingForRead = true;
    CObject* object;
    try {
        object = cls->CreateObject();
    } catch (...) {
        t_makingForRead = false;
        throw;
    }
    t_makingForRead = false;
    if (!object) AfxThrowMemoryException();
    const std::size_t index = m_loadArray.size();
    try {
        addLoadEntry(Kind::Object, schema, cls, object);
    } catch (...) {
        delete object;
        throw;
    }
    const UINT saved = m_nObjectSchema;
    m_nObjectSchema = schema;
    ++m_depth;
    try {
        object->Serialize(*this);
    } catch (...) {
        --m_depth;
        m_nObjectSchema = saved;
        // The half-read object was never handed to the caller. It is deleted unless a record
        // inside it took a reference to it and kept it; later references to it are refused.
        // Objects read inside its record went with it (their owner is gone), so every entry
        // from its own on is refused from now on.
        const LoadEntry& self = m_loadArray[index];
        const bool referenced = self.handed > self.dropped;
        for (std::size_t i = index; i < m_loadArray.size(); ++i)
            if (m_loadArray[i].kind == Kind::Object) m_loadArray[i] = LoadEntry{Kind::Failed};
        if (!referenced) delete object;
        throw;
    }
    --m_depth;
    m_nObjectSchema = saved;
    // The record was read; its later references count as ordinary back-references.
    m_loadArray[index].referenced = true;
    return object;
}

void CArchive::SerializeClass(const CRuntimeClass* cls) {
    if (IsStoring()) WriteClass(cls);
    else ReadClass(cls);
}

UINT CArchive::GetObjectSchema() {
    const UINT s = m_nObjectSchema;
    m_nObjectSchema = static_cast<UINT>(-1);
    return s;
}
