#pragma once
// The model's map from component ids to components, in one flat table, since loading a
// drawing looks up and registers every component's id once or more. Id 0 means "no id" and
// is never stored.
//
// A drawing holds an id for every part of every symbol, so the table is kept small: the ids
// and the components sit in two arrays (12 bytes a slot, not 16 with padding), and the table
// grows by half rather than doubling, any size being mapped onto its slots by a multiply.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class CODComponent;

class CODIdMap {
public:
    std::size_t Size() const { return m_size; }

    CODComponent* Find(int id) const {
        const std::uint32_t key = keyOf(id);
        if (!key || m_keys.empty()) return nullptr;
        for (std::size_t i = home(key);; i = next(i)) {
            if (m_keys[i] == key) return m_components[i];
            if (!m_keys[i]) return nullptr;
        }
    }
    // Adds the pair unless id is 0 or already mapped; true when added.
    bool Insert(int id, CODComponent* component) {
        const std::uint32_t key = keyOf(id);
        if (!key) return false;
        if ((m_size + 1) * 4 > m_keys.size() * 3) grow();
        for (std::size_t i = home(key);; i = next(i)) {
            if (m_keys[i] == key) return false;
            if (!m_keys[i]) {
                m_keys[i] = key;
                m_components[i] = component;
                ++m_size;
                return true;
            }
        }
    }
    // True when id was mapped. The entries after it in its run move back, so lookups never
    // meet a gap inside a run.
    bool Erase(int id) {
        const std::uint32_t key = keyOf(id);
        if (!key || m_keys.empty()) return false;
        std::size_t i = home(key);
        for (;; i = next(i)) {
            if (m_keys[i] == key) break;
            if (!m_keys[i]) return false;
        }
        for (std::size_t j = next(i); m_keys[j]; j = next(j)) {
            const std::size_t h = home(m_keys[j]);
            // An entry whose home lies cyclically in (i, j] is still reachable where it is.
            if (i <= j ? (i < h && h <= j) : (i < h || h <= j)) continue;
            m_keys[i] = m_keys[j];
            m_components[i] = m_components[j];
            i = j;
        }
        m_keys[i] = 0;
        m_components[i] = nullptr;
        --m_size;
        return true;
    }
    // Keeps the storage for the next fill, unless it grew large.
    void Clear() {
        if (m_size == 0) return;
        if (m_keys.size() > kKeepSlots) {
            std::vector<std::uint32_t>().swap(m_keys);
            std::vector<CODComponent*>().swap(m_components);
        } else {
            std::fill(m_keys.begin(), m_keys.end(), 0);
            std::fill(m_components.begin(), m_components.end(), nullptr);
        }
        m_size = 0;
    }

private:
    static constexpr std::size_t kFirstSlots = 64;
    static constexpr std::size_t kKeepSlots = 4096;

    // The id's bits: 0 stays 0, the empty slot.
    static std::uint32_t keyOf(int id) { return static_cast<std::uint32_t>(id); }
    // Fibonacci hashing spreads neighbouring ids; the product's top bits then pick a slot
    // among any number of them.
    std::size_t home(std::uint32_t key) const {
        const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>((static_cast<unsigned __int128>(mixed) * m_keys.size()) >> 64);
    }
    std::size_t next(std::size_t i) const { return i + 1 == m_keys.size() ? 0 : i + 1; }

    void grow() {
        std::vector<std::uint32_t> keys;
        std::vector<CODComponent*> components;
        keys.swap(m_keys);
        components.swap(m_components);
        const std::size_t n = keys.empty() ? kFirstSlots : keys.size() + keys.size() / 2;
        m_keys.assign(n, 0);
        m_components.assign(n, nullptr);
        m_size = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i]) Insert(static_cast<int>(keys[i]), components[i]);
    }

    std::vector<std::uint32_t> m_keys;
    std::vector<CODComponent*> m_components;
    std::size_t m_size = 0;
};
