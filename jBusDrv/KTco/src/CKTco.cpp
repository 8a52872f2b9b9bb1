// CKTco: construction, settings, texts and the object lists.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "KTco.h"
#include "KTdevice.h"
#include "KTpool.h"
#include "KTtext.h"

namespace {

constexpr std::size_t kErrorSize = 256;
constexpr std::size_t kSlot = 16;
char kEmptyText[1] = "";

// Numbers the "InitScript" macro tags of every CKTco in the process.
std::atomic<int> g_macroTagCounter{0};

}  // namespace

// ---- ObjectList -----------------------------------------------------------------------------

namespace ktco {

bool NameIndex::MakeKey(const char* name, Key& key, uint64_t& hash) {
    // The words are put together in registers: bytes stored one by one and read back as a
    // word would stall the load.
    std::size_t n = 0;
    bool ended = false;
    for (uint64_t& w : key.w) {
        uint64_t word = 0;
        for (unsigned shift = 0; !ended && shift < 64; shift += 8) {
            const auto c = static_cast<unsigned char>(name[n]);
            if (c == 0) {
                ended = true;
                break;
            }
            word |= uint64_t(c) << shift;
            ++n;
        }
        w = AsciiLower8(word);
    }
    if (!ended) return false;  // longer than any object name
    hash = Hash(key, n);
    return true;
}

bool NameIndex::MakeKeyField(const char (&field)[32], Key& key, uint64_t& hash) {
    // Whole words at once: the first zero byte ends the name and everything after it is
    // cleared, as MakeKey would have built it byte by byte.
    std::memcpy(key.w, field, sizeof key.w);
    std::size_t n = 0;
    bool ended = false;
    for (uint64_t& w : key.w) {
        if (ended) {
            w = 0;
            continue;
        }
        // The lowest flagged byte is the first zero byte exactly.
        const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
        if (zero) {
            const unsigned bytes = unsigned(std::countr_zero(zero)) / 8;
            w = bytes ? AsciiLower8(w & (~uint64_t(0) >> (64 - 8 * bytes))) : 0;
            n += bytes;
            ended = true;
        } else {
            w = AsciiLower8(w);
            n += 8;
        }
    }
    if (!ended) return false;
    hash = Hash(key, n);
    return true;
}

uint64_t NameIndex::Hash(const Key& key, std::size_t n) {
    // The four products are independent, so they cost one multiplication's latency; the last
    // mix brings the high bits down, since the table takes the low ones.
    uint64_t h = (key.w[0] * 0x9E3779B97F4A7C15ull) ^ (key.w[1] * 0xBF58476D1CE4E5B9ull) ^
                 (key.w[2] * 0x94D049BB133111EBull) ^ (key.w[3] * 0xD6E8FEB86659FD93ull) ^ n;
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

KTobject* NameIndex::Find(const char* name) const {
    Key key;
    uint64_t hash;
    if (m_slots.empty() || !MakeKey(name, key, hash)) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (!slot.object) return nullptr;
        if (slot.hash == hash && slot.key == key) return slot.object;
    }
}

void NameIndex::Set(const char* name, KTobject* object) {
    Key key;
    uint64_t hash;
    if (!object || !MakeKey(name, key, hash)) return;
    Insert(key, hash, object);
}

void NameIndex::SetField(const char (&field)[32], KTobject* object) {
    Key key;
    uint64_t hash;
    if (!object || !MakeKeyField(field, key, hash)) return;
    Insert(key, hash, object);
}

void NameIndex::Insert(const Key& key, uint64_t hash, KTobject* object) {
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (!slot.object) {
            slot = Slot{hash, object, key};
            ++m_count;
            return;
        }
        if (slot.hash == hash && slot.key == key) {
            slot.object = object;
            return;
        }
    }
}

void NameIndex::Grow() {
    // Made first, so that a failed allocation leaves the index as it was.
    const std::size_t size = m_slots.empty() ? 16 : m_slots.size() * 2;
    std::vector<Slot> slots(size);
    const std::size_t mask = size - 1;
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
        if (!m_slots[k].object) continue;
        std::size_t i = m_slots[k].hash & mask;
        while (slots[i].object) i = (i + 1) & mask;
        slots[i] = m_slots[k];
    }
    m_slots.swap(slots);
}

void NameIndex::Clear() {
    // The table is kept for the next circuit, which is mostly of the same size.
    if (m_count)
        for (Slot& slot : m_slots) slot.object = nullptr;
    m_count = 0;
}

}  // namespace ktco

bool ObjectList::Append(std::unique_ptr<KTobject>& object, const char* name) {
    try {
        if (Count() >= m_capacity) {
            // The list counts its room in steps; the array under it grows by half at least.
            std::size_t room = std::size_t(m_capacity) + std::size_t(m_step);
            if (room > m_items.capacity()) m_items.reserve(std::max(room, m_items.capacity() + m_items.capacity() / 2));
            m_capacity += m_step;
        }
        if (m_named && name && *name) m_names.Set(name, object.get());
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_items.push_back(std::move(object));
    return true;
}

bool ObjectList::Find(const char* name, KTobject** object) {
    if (object) *object = nullptr;
    if (!name || !*name) return false;
    KTobject* found = m_names.Find(name);
    if (!found) return false;
    if (object) *object = found;
    return true;
}

void ObjectList::MapName(KTobject* object, const char* name) {
    if (!m_named || !name || !*name) return;
    try {
        m_names.Set(name, object);
    } catch (const std::bad_alloc&) {
        // The object stays reachable by position.
    }
}

void ObjectList::MapOwnName(KTobject* object) {
    if (!m_named || !object->NameField()[0]) return;
    try {
        m_names.SetField(object->NameField(), object);
    } catch (const std::bad_alloc&) {
        // The object stays reachable by position.
    }
}

bool ObjectList::SetAt(int index, std::unique_ptr<KTobject> object, const char* name) {
    if (index < 0 || index >= Count()) return false;
    KTobject* raw = object.get();
    m_items[std::size_t(index)] = std::move(object);
    MapName(raw, name);
    return true;
}

void ObjectList::Reset() {
    // The array is kept for the next circuit.
    m_items.clear();
    m_capacity = 0;
    m_names.Clear();
}

// ---- construction ---------------------------------------------------------------------------

CKTco::CKTco() : m_pool(std::make_unique<ktco::Pool>()), m_sizes(std::make_unique<ktco::MemorySizes>()) {
    m_self = int32_t(reinterpret_cast<std::uintptr_t>(this));
    std::strcpy(m_name, "NoName");
    ClearAll();
}

CKTco::~CKTco() { ClearAll(); }

// Clients built against an older layout may ask for less than the whole object.
void* CKTco::operator new(std::size_t size) { return ::operator new(std::max(size, sizeof(CKTco))); }
void* CKTco::operator new(std::size_t size, char*, int) { return ::operator new(std::max(size, sizeof(CKTco))); }
void CKTco::operator delete(void* p) { ::operator delete(p); }
void CKTco::operator delete(void* p, char*, int) { ::operator delete(p); }

void CKTco::ClearAll() {
    std::memset(m_memo, 0, sizeof m_memo);
    m_components.Reset();
    m_parTables.Reset();
    m_srcFiles.Reset();
    m_tags.Reset();
    m_wyStores.Reset();
    m_frequency = 0.0f;
    m_samplePeriod = 0.0;
    m_macVars.reset();
    m_macVarsLength = 0;
    if (m_sizes) m_sizes->Clear();
    if (!m_error) m_error.reset(new char[kErrorSize]);
    m_error[0] = '\0';
}

// ---- settings and texts ---------------------------------------------------------------------

void CKTco::SetDevCfgCode(int* words, int n) {
    if (!words || n <= 0) return;
    std::memcpy(m_cfg, words, std::size_t(std::min(n, 25)) * sizeof(int32_t));
}

void CKTco::GetDevCfgCode(int* words, int n) {
    if (!words || n <= 0) return;
    std::memcpy(words, m_cfg, std::size_t(std::min(n, 25)) * sizeof(int32_t));
}

void CKTco::AddMemo(char* text) {
    static const char kSeparator[] =
        "\r\n--------------------------------------------------------------------\r\n";
    static_assert(sizeof kSeparator - 1 == 72);
    if (!text || !*text) return;
    std::size_t have = strnlen(m_memo, sizeof m_memo);
    std::size_t add = std::strlen(text);
    if (have == 0) {
        if (add <= sizeof m_memo - 1) std::memcpy(m_memo, text, add + 1);
        return;
    }
    if (have + 72 + add > sizeof m_memo - 1) return;
    std::memcpy(m_memo + have, kSeparator, 72);
    std::memcpy(m_memo + have + 72, text, add + 1);
}

void CKTco::ClearMemos() { m_memo[0] = '\0'; }

bool CKTco::NewMacVars(char* text) {
    m_macVars.reset();
    m_macVarsLength = 0;
    if (!text) return false;
    std::size_t n = std::strlen(text);
    if (n >= 2147483647u) return false;
    m_macVars.reset(new (std::nothrow) char[n + 1]);
    if (!m_macVars) return false;
    std::memcpy(m_macVars.get(), text, n + 1);
    m_macVarsLength = int32_t(n + 1);
    return true;
}

void CKTco::SetError(char* text) {
    if (!m_error) m_error.reset(new char[kErrorSize]);
    std::size_t n = text ? strnlen(text, kErrorSize - 1) : 0;
    if (n) std::memcpy(m_error.get(), text, n);
    m_error[n] = '\0';
}

bool CKTco::HasError() {
    if (!m_error) return false;
    if (m_error[0] == '\0') {
        // An empty text takes the bus device client's pending error, which that clears; the
        // client writes no more than the buffer holds.
        ktco::Device().getJ3err_s(m_error.get(), kErrorSize);
        m_error[kErrorSize - 1] = '\0';
    }
    return m_error[0] != '\0';
}

char* CKTco::GetError() {
    HasError();
    return m_error.get();
}

void CKTco::EndCall(const ktco::CallScope& scope, bool keepText) {
    // The bus device client keeps its first failure and fails every later command with it, so
    // it is taken whatever the call's own outcome; a refusal of the host's own is this call's.
    char text[kErrorSize];
    const bool pending = ktco::Device().getJ3err_s(text, sizeof text) != 0;
    text[sizeof text - 1] = '\0';
    if (keepText && m_error && m_error[0]) return;
    if (scope.RefusedCall()) {
        std::snprintf(text, sizeof text, "jBus Error:\n  Call:  %s\n  jError:  %s\n  Code: 0x%x", scope.RefusedCall(),
                      "One or more arguments out of range.", unsigned(scope.RefusedCode()));
        SetError(text);
    } else if (pending) {
        SetError(text);
    }
}

// ---- object lists ---------------------------------------------------------------------------

namespace {

// A new object in the pool; none when memory runs out.
template <class T, class... Args>
std::unique_ptr<T> Make(ktco::Pool& pool, Args&&... args) {
    return std::unique_ptr<T>(new (pool) T(std::forward<Args>(args)...));
}

// Appends a new object; a refused name or a list that cannot grow gives no object.
template <class T>
T* AppendNew(ObjectList& list, std::unique_ptr<T> object, const char* name, int id, int kind) {
    if (!object || !object->SetIDs(name, id, kind)) return nullptr;
    T* raw = object.get();
    std::unique_ptr<KTobject> base = std::move(object);
    if (!list.Append(base, name)) return nullptr;
    return raw;
}

}  // namespace

KTcomponent* CKTco::NewCmp(char* name, int id) {
    return AppendNew(m_components, Make<KTcomponent>(*m_pool), name, id, KT_COMPONENT);
}

KTpartable* CKTco::NewParTable(char* name, int id) {
    if (auto* t = m_parTables.FindAs<KTpartable>(name)) return t;
    return AppendNew(m_parTables, Make<KTpartable>(*m_pool), name, id, KT_PARTABLE);
}

KTsrcfile* CKTco::NewSrcFile(char* name, int id) {
    if (auto* f = m_srcFiles.FindAs<KTsrcfile>(name)) return f;
    return AppendNew(m_srcFiles, Make<KTsrcfile>(*m_pool), name, id, KT_SRCFILE);
}

void CKTco::PlaceTag(int index) {
    auto& items = m_tags.Items();
    m_lastPlaced = index;
    if (items[std::size_t(index)]->GetName()[0] == '%') return;
    for (int k = m_placeFrom; k < index; ++k) {
        if (items[std::size_t(k)]->GetName()[0] != '%') continue;
        // Tags beginning with '%' stay behind all others.
        std::swap(items[std::size_t(k)], items[std::size_t(index)]);
        m_tags.MapName(items[std::size_t(k)].get(), items[std::size_t(k)]->GetName());
        m_tags.MapName(items[std::size_t(index)].get(), items[std::size_t(index)]->GetName());
        m_lastPlaced = k;
        return;
    }
}

KTtag* CKTco::NewTag(char* name, int id) {
    if (auto* t = m_tags.FindAs<KTtag>(name)) return t;
    KTtag* tag = AppendNew(m_tags, Make<KTtag>(*m_pool), name, id, KT_TAG);
    if (tag) PlaceTag(m_tags.Count() - 1);
    return tag;
}

KTmactag* CKTco::NewMacTag(char* name, int id, const char* decoScheme) {
    char numbered[32];
    const char* tagName = name ? name : "";
    if (std::strcmp(tagName, "InitScript") == 0) {
        std::snprintf(numbered, sizeof numbered, "InitScript%d", g_macroTagCounter.fetch_add(1));
        tagName = numbered;
    }
    if (auto* t = m_tags.FindAs<KTtag>(tagName)) {
        // A plain tag of that name is not a macro tag: handing it out as one would let the
        // caller write a script into an object that has no room for it.
        return t->IsMacTag() ? static_cast<KTmactag*>(t) : nullptr;
    }
    auto tag = Make<KTmactag>(*m_pool, this);
    if (!tag || !tag->m_owner) return nullptr;
    tag->SetDecoScheme(decoScheme);
    KTmactag* made = AppendNew(m_tags, std::move(tag), tagName, id, KT_MACTAG);
    if (made) PlaceTag(m_tags.Count() - 1);
    return made;
}

KTwystore* CKTco::NewWYStore(char* name, int id) {
    KTwystore* store = m_wyStores.FindAs<KTwystore>(name);
    if (!store) store = AppendNew(m_wyStores, Make<KTwystore>(*m_pool), name, id, KT_WYSTORE);
    if (store) store->Bind(&m_tags.Items());
    return store;
}

KTobject* CKTco::NewForRecord(int kind, ObjectList*& list) {
    // What NewCmp .. NewWYStore do with an empty name and id 0: no lookup (an empty name is
    // never found), a blank object of the kind, appended, tags placed and stores bound.
    auto adopt = [](ObjectList& to, std::unique_ptr<KTobject> object, int k) -> KTobject* {
        if (!object) return nullptr;
        object->SetKind(k);
        KTobject* raw = object.get();
        return to.Append(object, nullptr) ? raw : nullptr;
    };
    switch (kind) {
        case KT_COMPONENT:
            list = &m_components;
            return adopt(m_components, Make<KTcomponent>(*m_pool), kind);
        case KT_PARTABLE:
            list = &m_parTables;
            return adopt(m_parTables, Make<KTpartable>(*m_pool), kind);
        case KT_SRCFILE:
            list = &m_srcFiles;
            return adopt(m_srcFiles, Make<KTsrcfile>(*m_pool), kind);
        case KT_TAG: {
            list = &m_tags;
            KTobject* tag = adopt(m_tags, Make<KTtag>(*m_pool), kind);
            if (tag) PlaceTag(m_tags.Count() - 1);
            return tag;
        }
        case KT_WYSTORE: {
            list = &m_wyStores;
            auto* store = static_cast<KTwystore*>(adopt(m_wyStores, Make<KTwystore>(*m_pool), kind));
            if (store) store->Bind(&m_tags.Items());
            return store;
        }
        case KT_MACTAG: {
            list = &m_tags;
            char empty[1] = "";
            return NewMacTag(empty, 0, "");
        }
        default:
            return nullptr;
    }
}

ObjectList* CKTco::ListByKindName(const char* kindName) {
    if (!kindName) return nullptr;
    if (ktco::EqualNoCase(kindName, "Component")) return &m_components;
    if (ktco::EqualNoCase(kindName, "ParTable")) return &m_parTables;
    if (ktco::EqualNoCase(kindName, "SrcFile")) return &m_srcFiles;
    if (ktco::EqualNoCase(kindName, "ParTag") || ktco::EqualNoCase(kindName, "ParTag/All")) return &m_tags;
    return nullptr;
}

int CKTco::GetNumOf(char* kindName) {
    ObjectList* list = ListByKindName(kindName);
    return list ? list->Count() : 0;
}

char* CKTco::GetNameOf(char* kindName, int index) {
    if (kindName && ktco::EqualNoCase(kindName, "Memos")) return m_memo;
    ObjectList* list = ListByKindName(kindName);
    if (!list || index < 1 || index > list->Count()) return kEmptyText;
    return list->At(index - 1)->GetName();
}

int CKTco::GetNames(char* buffer, int max, int kind) {
    if (!buffer || max <= 0) return 0;
    if (kind >= 1 && kind <= 4) {
        ObjectList* lists[] = {&m_components, &m_parTables, &m_srcFiles, &m_tags};
        ObjectList& list = *lists[kind - 1];
        std::memset(buffer, 0, std::size_t(max) * kSlot);
        int copied = 0;
        for (int i = 0; i < list.Count() && i < max; ++i) {
            const char* name = list.At(i)->GetName();
            if (ktco::EqualNoCase(name, "NoName")) continue;
            // A slot holds 15 characters and the terminator; longer names are cut.
            std::memcpy(buffer + std::size_t(i) * kSlot, name, strnlen(name, kSlot - 1));
            ++copied;
        }
        return copied;
    }
    if (kind == 7) {
        int copied = 0;
        for (int i = 0; i < m_tags.Count(); ++i) {
            char* text = nullptr;
            long length = static_cast<KTtag*>(m_tags.At(i))->GetInfString(&text);
            if (int64_t(copied) + length > max) break;
            if (length > 0 && text && text[0] == '[') {
                std::memcpy(buffer + copied, text, std::size_t(length));
                copied += int(length);
            }
        }
        return copied;
    }
    return 0;
}

int CKTco::ListCapacity(int kind) {
    ObjectList* lists[] = {&m_components, &m_parTables, &m_srcFiles, &m_tags, &m_wyStores};
    return kind >= 1 && kind <= 5 ? lists[kind - 1]->Capacity() : 0;
}

// ---- tags by name ---------------------------------------------------------------------------

KTtag* CKTco::FindTag(const char* name) { return m_tags.FindAs<KTtag>(name); }

KTtag* CKTco::FindTag(const char* call, const char* name) {
    KTtag* tag = FindTag(name);
    if (!tag) NotFound(call, "Tag", name);
    return tag;
}

void CKTco::EndTagCall(const ktco::CallScope& scope, const char* call, KTtag* tag) {
    if (tag && tag->IsMacTag()) {
        const std::string& reason = static_cast<KTmactag*>(tag)->ScriptError();
        if (!reason.empty()) {
            char text[kErrorSize];
            std::snprintf(text, sizeof text, "KTco Error:\n  Call:  %s\n  Macro tag:  %.32s\n  %s", call,
                          tag->GetName(), reason.c_str());
            SetError(text);
        }
    }
    // a failure of the bus itself is told over the script's
    EndCall(scope);
}

void CKTco::NotFound(const char* call, const char* kind, const char* name) {
    char text[kErrorSize];
    std::snprintf(text, sizeof text, "KTco Error:\n  Call:  %s\n  %s not found:  %.200s", call, kind, name ? name : "");
    SetError(text);
}

int CKTco::GetTagType(char* name) {
    KTtag* tag = FindTag("GetTagType", name);
    return tag ? tag->m_target.GetType() : 0;
}

int CKTco::GetTagSize(char* name) {
    KTtag* tag = FindTag("GetTagSize", name);
    if (!tag) return 0;
    ktco::CallScope scope(m_sizes.get());
    const int size = tag->m_target.GetSize(m_device);
    EndCall(scope);
    return size;
}
