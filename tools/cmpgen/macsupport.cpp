#include "macsupport.h"

#include <cstdint>

namespace cmpgen {

std::string MacroClassFile(const std::vector<std::string>& names) {
    std::string out = "Macro classes: the class number, then its name after ':'\r\n\r\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += '=';
        out += std::to_string(i);
        out += ':';
        out += names[i];
        out += "\r\n";
    }
    return out;
}

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// A 24-bit bottom-up BMP file of width x height pixels from a pixel function.
template <class Pixel>
std::string Bitmap(int width, int height, Pixel pixel) {
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t image = static_cast<std::uint32_t>(stride * height);
    std::string out;
    auto u16 = [&](std::uint32_t v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out += "BM";
    u32(54 + image), u32(0), u32(54);
    u32(40), u32(static_cast<std::uint32_t>(width)), u32(static_cast<std::uint32_t>(height));
    u16(1), u16(24), u32(0), u32(image), u32(3780), u32(3780), u32(0), u32(0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = pixel(x, y);
            out += char(c.b), out += char(c.g), out += char(c.r);
        }
        out.append(static_cast<std::size_t>(stride - width * 3), '\0');
    }
    return out;
}

constexpr Rgb kFace{0xEF, 0xE9, 0xDE};  // the outline's fill, so the pictures sit on it unseen
constexpr Rgb kClassColours[kMacroClasses] = {
    {0x60, 0x60, 0x60}, {0x20, 0x60, 0xC0}, {0x20, 0xA0, 0x40}, {0xC0, 0x60, 0x20}, {0x80, 0x40, 0xC0},
    {0xC0, 0x20, 0x40}, {0x20, 0x90, 0x90}, {0xA0, 0x80, 0x20}, {0x40, 0x40, 0xA0}, {0x70, 0x70, 0x20},
    {0x20, 0x70, 0xA0}, {0x90, 0x50, 0x50}, {0x30, 0x80, 0x70}, {0x60, 0x30, 0x90}, {0xA0, 0x40, 0x80},
    {0x50, 0x50, 0x50}};

}  // namespace

std::vector<std::pair<std::string, std::string>> MacroSupportPictures() {
    std::vector<std::pair<std::string, std::string>> out;
    // Class icons, 32 x 24: a rounded tile in the class's colour with the class number in dots.
    for (int n = 0; n < kMacroClasses; ++n) {
        const Rgb colour = kClassColours[n];
        out.emplace_back("MAC_Class_" + std::to_string(n) + ".bmp", Bitmap(32, 24, [&](int x, int y) {
                             const bool corner = (x < 2 || x > 29) && (y < 2 || y > 21);
                             if (corner || x < 1 || x > 30 || y < 1 || y > 22) return kFace;
                             // Four dots, filled for the set bits of the number.
                             const int dot = (x - 6) / 6;
                             const bool inDot = y >= 9 && y <= 14 && x >= 6 && x < 30 && (x - 6) % 6 < 4;
                             if (inDot && ((n >> (3 - dot)) & 1)) return Rgb{0xFF, 0xFF, 0xFF};
                             return colour;
                         }));
    }
    // Marks, 12 x 12: a ring; filled for the Wyvane cycle; a bar for a multiprocessor device.
    for (int n = 0; n < kMacroMarks; ++n) {
        const bool cycle = n & 2, multi = n & 1;
        out.emplace_back("MAC_Mark_" + std::to_string(n) + ".bmp", Bitmap(12, 12, [&](int x, int y) {
                             const int dx = 2 * x - 11, dy = 2 * y - 11, d = dx * dx + dy * dy;
                             if (multi && y >= 5 && y <= 6 && x >= 1 && x <= 10) return Rgb{0x40, 0x40, 0x5C};
                             if (d <= 121 && d >= 64) return Rgb{0x40, 0x40, 0x5C};
                             if (d < 64 && cycle) return Rgb{0x20, 0xA0, 0x40};
                             return kFace;
                         }));
    }
    return out;
}

}  // namespace cmpgen
