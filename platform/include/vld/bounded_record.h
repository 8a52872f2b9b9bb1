#pragma once
// A record kept for as long as the process runs (the simulated racks' transcript, the older
// bus's module calls, what a simulated tracker or a loopback responder was sent). A program that
// runs for days records for days: each entry added beyond the record's limit of entries, or of
// bytes, sends the oldest ones away, so what it holds stays bounded and the newest entries are
// always there (the newest whatever its size). Not locked: the owner's lock guards it.
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace vld {

template <class T>
class BoundedRecord {
public:
    // What one entry takes: its record and whatever storage it owns.
    using SizeOf = std::size_t (*)(const T&);

    BoundedRecord(std::size_t maxEntries, std::size_t maxBytes, SizeOf sizeOf)
        : m_maxEntries(maxEntries), m_maxBytes(maxBytes), m_sizeOf(sizeOf) {}

    void push(T entry) {
        m_bytes += m_sizeOf(entry);
        m_entries.push_back(std::move(entry));
        while (m_entries.size() > 1 && (m_entries.size() > m_maxEntries || m_bytes > m_maxBytes)) {
            m_bytes -= m_sizeOf(m_entries.front());
            m_entries.pop_front();
        }
    }

    void clear() {
        m_entries.clear();
        m_bytes = 0;
    }

    // Oldest first.
    std::vector<T> entries() const { return {m_entries.begin(), m_entries.end()}; }
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    std::size_t bytes() const { return m_bytes; }
    // The newest entry, for a change that leaves its size as it was.
    T& back() { return m_entries.back(); }

private:
    std::deque<T> m_entries;
    std::size_t m_bytes = 0;
    std::size_t m_maxEntries;
    std::size_t m_maxBytes;
    SizeOf m_sizeOf;
};

}  // namespace vld
