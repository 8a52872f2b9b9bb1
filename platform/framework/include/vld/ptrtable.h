#pragma once
// A map from non-null pointers to small values, for the bookkeeping that archives and readers
// do once per object: open addressing with linear probing in one flat array, so a lookup is a
// multiply and a short scan instead of a node walk, and filling it allocates only when it
// grows. Clear empties the whole table.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vld {

template <class V>
class PointerMap {
public:
    std::size_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }

    // The value stored for key, or null (also for a null key).
    V* Find(const void* key) {
        if (!key || m_slots.empty()) return nullptr;
        for (std::size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.key == key) return &s.value;
            if (!s.key) return nullptr;
        }
    }
    const V* Find(const void* key) const { return const_cast<PointerMap*>(this)->Find(key); }
    // Asks for the memory where a lookup of key starts, ahead of the lookup.
    void Prefetch(const void* key) const {
        if (key && !m_slots.empty()) __builtin_prefetch(&m_slots[slotOf(key)]);
    }
    bool Contains(const void* key) const { return Find(key) != nullptr; }

    // Adds key with value unless key is there already; answers the stored value and whether
    // it was added. A null key is never stored.
    std::pair<V*, bool> Insert(const void* key, const V& value) {
        if (!key) return {nullptr, false};
        if ((m_size + 1) * 4 > m_slots.size() * 3) grow();
        for (std::size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.key == key) return {&s.value, false};
            if (!s.key) {
                s.key = key;
                s.value = value;
                ++m_size;
                return {&s.value, true};
            }
        }
    }

    // Removes key; true when it was there. The entries after it in its run move back, so
    // lookups never meet a gap inside a run.
    bool Erase(const void* key) {
        if (!key || m_slots.empty()) return false;
        std::size_t i = slotOf(key);
        for (;; i = (i + 1) & m_mask) {
            if (m_slots[i].key == key) break;
            if (!m_slots[i].key) return false;
        }
        for (std::size_t j = (i + 1) & m_mask; m_slots[j].key; j = (j + 1) & m_mask) {
            const std::size_t home = slotOf(m_slots[j].key);
            // An entry whose home lies cyclically in (i, j] is still reachable where it is.
            if (i <= j ? (i < home && home <= j) : (i < home || home <= j)) continue;
            m_slots[i] = m_slots[j];
            i = j;
        }
        m_slots[i] = Slot{};
        --m_size;
        return true;
    }

    // Keeps the storage for the next fill, unless it grew large.
    void Clear() {
        if (m_size == 0) return;
        if (m_slots.size() > kKeepSlots) {
            std::vector<Slot>().swap(m_slots);
            m_mask = 0;
            m_shift = 63;
        } else {
            for (Slot& s : m_slots) s = Slot{};
        }
        m_size = 0;
    }

private:
    struct Slot {
        const void* key = nullptr;
        V value{};
    };
    static constexpr std::size_t kFirstSlots = 64;
    static constexpr std::size_t kKeepSlots = 4096;

    std::size_t slotOf(const void* key) const {
        // Fibonacci hashing: the top bits of the product mix every bit of the address.
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        const std::size_t n = old.empty() ? kFirstSlots : old.size() * 2;
        m_slots.assign(n, Slot{});
        m_mask = n - 1;
        m_shift = 64 - static_cast<unsigned>(std::countr_zero(n));
        m_size = 0;
        for (const Slot& s : old)
            if (s.key) Insert(s.key, s.value);
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    unsigned m_shift = 63;
    std::size_t m_size = 0;
};

// The same for membership alone.
class PointerSet {
public:
    std::size_t Size() const { return m_map.Size(); }
    bool Contains(const void* key) const { return m_map.Contains(key); }
    // True when key was not there yet (false for a null key).
    bool Insert(const void* key) { return m_map.Insert(key, true).second; }
    void Clear() { m_map.Clear(); }

private:
    PointerMap<bool> m_map;
};

}  // namespace vld
