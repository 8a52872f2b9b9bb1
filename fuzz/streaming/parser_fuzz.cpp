// The stream parser on arbitrary bytes: the first byte sets the chunk size, the rest is the
// stream. Every delivered frame must be made of blocks that stand whole in the input, with the
// current format's header, their index, and a footer that checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VQ8eInternal.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class Checker final : public StreamConsumer {
public:
    Checker(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool endOfData() override { return true; }
    void parse(StreamSource* s) { run(s); }
    void deliver(const std::uint8_t* header, const std::uint8_t* payload) override {
        const std::size_t body = std::size_t(le32(header + 12)) * 4;
        const int blocks = numBlocks();
        for (int i = 0; i < blocks; ++i)
            if (!blockInInput(header, i, payload + static_cast<std::size_t>(i) * body, body))
                std::abort();
        for (std::size_t j = body * static_cast<std::size_t>(blocks); j < payloadBytes(); ++j)
            if (payload[j] != 0)
                std::abort();
    }

private:
    bool blockInInput(const std::uint8_t* h, int index, const std::uint8_t* body, std::size_t n) const {
        for (std::size_t p = 0; p + 24 + n + 8 <= m_size; ++p) {
            const std::uint8_t* b = m_data + p;
            if (std::memcmp(b, h, 16) != 0 || b[22] != h[22] || b[23] != index || (n > 0 && std::memcmp(b + 24, body, n) != 0))
                continue;
            std::uint32_t x = 0;
            for (std::size_t w = 0; w < n / 4; ++w)
                x ^= le32(body + 4 * w);
            if (le32(b + 24 + n) == x && le32(b + 28 + n) == 0)
                return true;
        }
        return false;
    }
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser's messages would drown the fuzzer's own output.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64u;
    ++data, --size;
    StreamSource source(nullptr, false);
    for (std::size_t at = 0; at < size; at += chunk)
        source.queue(data + at, std::min(chunk, size - at));
    source.requestStop();
    Checker checker(data, size);
    checker.parse(&source);
    return 0;
}
