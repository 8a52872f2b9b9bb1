#pragma once
// The model's map from component ids to components: open addressing with linear probing in
// one flat array, since loading a drawing looks up and registers every component's id once
// or more. Id 0 means "no id" and is never stored. Removal shifts the following entries back,
// so lookups never meet tombstones.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class CODComponent;

class CODIdMap {
public:
    std::size_t Size() const { return m_size; }

    CODComponent* Find(int id) const {
        if (id == 0 || m_slots.empty()) return nullptr;
        for (std::size_t i = slotOf(id);; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (s.id == id) return s.component;
            if (s.id == 0) return nullptr;
        }
    }

    // Adds the pair unless id is 0 or already mapped; true when added.
    bool Insert(int id, CODComponent* component) {
        if (id == 0) return false;
        if ((m_size + 1) * 4 > m_slots.size() * 3) grow();
        for (std::size_t i = slotOf(id);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (s.id == id) return false;
            if (s.id == 0) {
                s = Slot{id, component};
                ++m_size;
                return true;
            }
        }
    }

    // True when id was mapped.
    bool Erase(int id) {
        if (id == 0 || m_slots.empty()) return false;
        std::size_t i = slotOf(id);
        for (;; i = (i + 1) & m_mask) {
            if (m_slots[i].id == id) break;
            if (m_slots[i].id == 0) return false;
        }
        // Backward shift: move up every later entry of the run whose home slot does not lie
        // cyclically between the hole and itself.
        for (std::size_t j = (i + 1) & m_mask;; j = (j + 1) & m_mask) {
            if (m_slots[j].id == 0) break;
            const std::size_t home = slotOf(m_slots[j].id);
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays) continue;
            m_slots[i] = m_slots[j];
            i = j;
        }
        m_slots[i] = Slot{};
        --m_size;
        return true;
    }

    void Clear() {
        std::vector<Slot>().swap(m_slots);
        m_mask = 0;
        m_shift = 63;
        m_size = 0;
    }

private:
    struct Slot {
        int id = 0;
        CODComponent* component = nullptr;
    };

    std::size_t slotOf(int id) const {
        const auto bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(id));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        const std::size_t n = old.empty() ? 64 : old.size() * 2;
        m_slots.assign(n, Slot{});
        m_mask = n - 1;
        m_shift = 64 - static_cast<unsigned>(std::countr_zero(n));
        m_size = 0;
        for (const Slot& s : old)
            if (s.id != 0) Insert(s.id, s.component);
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    unsigned m_shift = 63;
    std::size_t m_size = 0;
};
