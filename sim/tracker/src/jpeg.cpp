// A baseline JPEG writer for pictures made of flat 8x8 blocks. A flat block has only a DC
// coefficient, so with a quantisation table of ones the picture is coded exactly: each block is
// its DC difference and an end-of-block code.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "vld/sim/tracker.h"

namespace vld::sim {

namespace {

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = static_cast<std::uint8_t>((m_byte << 1) | ((bits >> i) & 1u));
            if (++m_filled == 8)
                flushByte();
        }
    }
    // Pads the last byte with ones, as the format asks.
    void finish() {
        while (m_filled != 0)
            put(1, 1);
    }

private:
    void flushByte() {
        m_out.push_back(m_byte);
        if (m_byte == 0xFF)
            m_out.push_back(0x00);  // byte stuffing
        m_byte = 0;
        m_filled = 0;
    }
    std::vector<std::uint8_t>& m_out;
    std::uint8_t m_byte = 0;
    int m_filled = 0;
};

// The standard luminance DC table: code lengths and codes of categories 0 to 11.
constexpr std::uint8_t kDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint16_t kDcCode[12] = {0x0, 0x2, 0x3, 0x4, 0x5, 0x6, 0xE, 0x1E, 0x3E, 0x7E, 0xFE, 0x1FE};
constexpr int kDcLength[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};

void Marker(std::vector<std::uint8_t>& out, std::uint8_t code, std::initializer_list<std::uint8_t> body) {
    out.push_back(0xFF);
    out.push_back(code);
    const std::size_t length = body.size() + 2;
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), body);
}

std::uint8_t BlockLevel(int bx, int by, int blocksX, int blocksY, unsigned seed) {
    // A grey gradient with a bright ring round the middle, shifted by the seed.
    const int dx = bx - blocksX / 2, dy = by - blocksY / 2;
    const int ring = std::abs(dx * dx + dy * dy - (blocksY / 3) * (blocksY / 3)) < blocksY ? 120 : 0;
    const int level = 30 + (bx * 2 + by + static_cast<int>(seed % 32)) % 90 + ring;
    return static_cast<std::uint8_t>(level > 255 ? 255 : level);
}

}  // namespace

std::vector<std::uint8_t> GenerateSnapshotJpeg(int width, int height, unsigned seed) {
    width = std::max(8, width / 8 * 8);
    height = std::max(8, height / 8 * 8);
    std::vector<std::uint8_t> out{0xFF, 0xD8};
    Marker(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    out.insert(out.end(), 64, 1);
    Marker(out, 0xC0, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                       static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
    // DC table 0: the standard one; AC table 0: one code, "0", for end of block.
    out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x1F, 0x00});
    out.insert(out.end(), std::begin(kDcBits), std::end(kDcBits));
    for (std::uint8_t v = 0; v < 12; ++v)
        out.push_back(v);
    out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    Marker(out, 0xDA, {1, 1, 0x00, 0, 63, 0});

    BitWriter bits(out);
    const int blocksX = width / 8, blocksY = height / 8;
    int previous = 0;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx) {
            const int dc = 8 * (BlockLevel(bx, by, blocksX, blocksY, seed) - 128);
            const int diff = dc - previous;
            previous = dc;
            int magnitude = std::abs(diff), category = 0;
            while (magnitude) {
                ++category;
                magnitude >>= 1;
            }
            bits.put(kDcCode[category], kDcLength[category]);
            if (category)
                bits.put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << category) - 1), category);
            bits.put(0, 1);  // end of block
        }
    bits.finish();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace vld::sim
