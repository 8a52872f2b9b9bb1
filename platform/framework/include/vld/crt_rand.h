#pragma once
// The C runtime's rand() sequence of the platform the system was first written on
// (seed * 214013 + 2531011, bits 16-30), so seeded runs give the numbers stored files and
// scripts expect. One generator per owner; the process-wide one stands for srand()/rand().
#include <cstdint>

namespace vld {

class CrtRand {
public:
    static constexpr int kMax = 0x7FFF;

    explicit CrtRand(std::uint32_t seed = 1) : m_state(seed) {}

    void Seed(std::uint32_t seed) { m_state = seed; }
    std::uint32_t State() const { return m_state; }

    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t m_state;
};

// The process-wide generator (srand/rand). Not thread-safe, as the runtime's was not per
// process either; callers that share it serialise their use.
inline CrtRand& ProcessRand() {
    static CrtRand r;
    return r;
}

}  // namespace vld
