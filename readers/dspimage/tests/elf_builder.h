/*
 * Assembles test images in two stages: the Add calls and switches of ElfBuilder only record what
 * is wanted, and Build() then lays everything out in one pass. The image is the ELF header, the
 * section contents back to back, padding, and last the section header table. Build() is const and
 * works on copies, so a builder can be extended and built again. HeaderField() finds a header's
 * bytes in a finished image, so a test can alter one field.
 */
#pragma once
// Builds small ELF32 little-endian executable images in memory: named sections with load
// addresses and contents, a symbol table and its string table.

#include <cstdint>
#include <string>
#include <vector>

namespace elftest {

using Bytes = std::vector<unsigned char>;

// Overwrites in place, low byte first; the buffer must already reach at + 1, and bits above 16 are
// dropped.
inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// n instruction words of six bytes, each word distinct: word k carries first + k.
inline Bytes Words(std::size_t n, std::uint32_t first = 0) {
    // With first = 0, word 1 is 01 00 00 00 A5 07. The last byte wraps from k = 37 on (259 becomes
    // 3), so the low four bytes are what keep the words distinct.
    Bytes b(n * 6);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t w = first + static_cast<std::uint32_t>(k);
        for (int i = 0; i < 4; ++i) b[k * 6 + i] = static_cast<unsigned char>(w >> (8 * i));
        b[k * 6 + 4] = 0xA5;
        b[k * 6 + 5] = static_cast<unsigned char>(k * 7);
    }
    return b;
}

class ElfBuilder {
public:
    static constexpr std::uint32_t kHeader = 52;
    static constexpr std::uint32_t kSectionHeader = 40;
    static constexpr std::uint32_t kSymbol = 16;

    // Returns the section's index (index 0 is the null section).
    unsigned AddSection(const std::string& name, std::uint32_t addr, Bytes data) {
        sections_.push_back({name, addr, std::move(data)});
        // The size after the push is the index, because the null header takes slot 0.
        return static_cast<unsigned>(sections_.size());
    }
    // section is an index as AddSection() returns it; bind goes into the high four bits of the
    // symbol's info byte.
    void AddSymbol(const std::string& name, std::uint32_t value, unsigned section, int bind = 1) {
        symbols_.push_back({name, value, section, bind});
    }
    // Symbol names in the section-name table instead of a string table of their own.
    void ShareNameTable(bool shared) { shared_ = shared; }
    void WithoutSymbolTable() { noSymtab_ = true; }

    // Index of the section header of ".symtab" in the built image (0 when there is none).
    unsigned SymtabIndex() const { return noSymtab_ ? 0 : static_cast<unsigned>(sections_.size()) + 1; }

    Bytes Build() const {
        struct Out {
            std::uint32_t name, type, addr, offset, size, link, entsize;
            Bytes data;
        };
        std::vector<Out> out;
        // Starts with a zero byte so that name offset 0 reads as the empty name, which the null
        // section uses.
        Bytes shstr{0};
        auto addName = [](Bytes& table, const std::string& n) {
            const auto off = static_cast<std::uint32_t>(table.size());
            table.insert(table.end(), n.begin(), n.end());
            table.push_back(0);
            return off;
        };
        out.push_back({0, 0, 0, 0, 0, 0, 0, {}});
        for (const auto& s : sections_) out.push_back({addName(shstr, s.name), 1, s.addr, 0, 0, 0, 0, s.data});

        const unsigned n = static_cast<unsigned>(sections_.size());
        const unsigned strtab = shared_ ? 0 : n + 2;
        // Must match the order of the pushes below. With two sections, .symtab is 3, .strtab 4 and
        // .shstrtab 5; sharing makes .shstrtab 4, and without symbols it is 3.
        const unsigned shstrtab = noSymtab_ ? n + 1 : (shared_ ? n + 2 : n + 3);
        if (!noSymtab_) {
            Bytes strs{0};
            Bytes& names = shared_ ? shstr : strs;
            Bytes syms(kSymbol, 0);  // the null symbol
            for (const auto& y : symbols_) {
                Bytes e(kSymbol, 0);
                Put32(e, 0, addName(names, y.name));
                Put32(e, 4, y.value);
                // The default bind of 1 gives 0x12: global binding, function type.
                e[12] = static_cast<unsigned char>((y.bind << 4) | 2);
                Put16(e, 14, y.section);
                syms.insert(syms.end(), e.begin(), e.end());
            }
            out.push_back({addName(shstr, ".symtab"), 2, 0, 0, 0, shared_ ? shstrtab : strtab, kSymbol, syms});
            if (!shared_) out.push_back({addName(shstr, ".strtab"), 3, 0, 0, 0, 0, 0, strs});
        }
        // Added before the push below copies the table; a name appended later would be missing
        // from the image.
        const std::uint32_t shstrName = addName(shstr, ".shstrtab");
        out.push_back({shstrName, 3, 0, 0, 0, 0, 0, shstr});

        Bytes img(kHeader, 0);
        for (auto& o : out) {
            // An empty section keeps its header, with offset and size 0.
            if (o.data.empty()) continue;
            o.offset = static_cast<std::uint32_t>(img.size());
            o.size = static_cast<std::uint32_t>(o.data.size());
            img.insert(img.end(), o.data.begin(), o.data.end());
        }
        while (img.size() % 4) img.push_back(0);
        // Taken after padding, so the header table starts on a multiple of four: contents ending
        // at 59 put it at 60.
        const auto shoff = static_cast<std::uint32_t>(img.size());
        for (const auto& o : out) {
            // Fields not set here, such as flags and alignment, stay zero.
            Bytes h(kSectionHeader, 0);
            Put32(h, 0, o.name);
            Put32(h, 4, o.type);
            Put32(h, 12, o.addr);
            Put32(h, 16, o.offset);
            Put32(h, 20, o.size);
            Put32(h, 24, o.link);
            Put32(h, 36, o.entsize);
            img.insert(img.end(), h.begin(), h.end());
        }
        const unsigned char ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        std::copy(ident, ident + 16, img.begin());
        Put16(img, 16, 2);       // executable
        Put16(img, 18, 0x85);    // machine: not read
        Put32(img, 20, 1);
        Put32(img, 32, shoff);
        Put16(img, 40, kHeader);
        Put16(img, 46, kSectionHeader);
        Put16(img, 48, static_cast<std::uint32_t>(out.size()));
        Put16(img, 50, shstrtab);
        return img;
    }

    // Byte offset of a field of section header i in an image built by Build().
    static std::size_t HeaderField(const Bytes& img, unsigned i, unsigned field) {
        // With the table at 60, field 16 of header 2 is at 60 + 80 + 16 = 156. The cast keeps a
        // high top byte from being shifted into an int's sign bit.
        const std::uint32_t shoff = img[32] | (img[33] << 8) | (img[34] << 16) | (static_cast<std::uint32_t>(img[35]) << 24);
        return shoff + i * kSectionHeader + field;
    }

private:
    struct Section {
        std::string name;
        std::uint32_t addr;
        Bytes data;
    };
    struct Symbol {
        std::string name;
        std::uint32_t value;
        unsigned section;
        int bind;
    };
    std::vector<Section> sections_;
    std::vector<Symbol> symbols_;
    bool shared_ = false;
    bool noSymtab_ = false;
};

}  // namespace elftest
