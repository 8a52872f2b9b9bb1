#pragma once
// One port of an emulated device: a ring of 8 words with one writer and one reader. Each side
// writes only its own index, so the two threads need no lock; the release/acquire pairs make
// a word visible before the index that announces it.
#include <array>
#include <atomic>
#include <cstdint>

namespace nuv {

class BiPort {
public:
    static constexpr unsigned kSize = 8;

    bool tryPut(std::uint32_t word) {
        const unsigned w = m_write.load(std::memory_order_relaxed);
        const unsigned next = (w + 1) % kSize;
        if (next == m_read.load(std::memory_order_acquire))
            return false;
        m_words[w] = word;
        m_write.store(next, std::memory_order_release);
        return true;
    }

    bool tryTake(std::uint32_t& word) {
        const unsigned r = m_read.load(std::memory_order_relaxed);
        if (r == m_write.load(std::memory_order_acquire))
            return false;
        word = m_words[r];
        m_read.store((r + 1) % kSize, std::memory_order_release);
        return true;
    }

    bool empty() const {
        return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire);
    }
    bool full() const {
        return (m_write.load(std::memory_order_acquire) + 1) % kSize == m_read.load(std::memory_order_acquire);
    }

    // Only while neither side is using the port.
    void clear() {
        m_read.store(0, std::memory_order_relaxed);
        m_write.store(0, std::memory_order_release);
    }

    void setTimeout(int ms) { m_timeout.store(ms, std::memory_order_relaxed); }
    int timeout() const { return m_timeout.load(std::memory_order_relaxed); }

private:
    std::array<std::uint32_t, kSize> m_words{};
    std::atomic<unsigned> m_write{0};
    std::atomic<unsigned> m_read{0};
    std::atomic<int> m_timeout{1000};
};

}  // namespace nuv
