// Device executable images: open, read sections and walk the function table of every section
// the image names, as well as of the usual ones.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AQ6Ldr.h"
#include "fuzz_file.h"

namespace {

// Little-endian read: bytes 34 12 (hex) give 0x1234. Bytes past the end count as zero, so callers
// may pass any offset.
std::uint32_t Le(const std::uint8_t* data, std::size_t size, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        if (at + std::size_t(i) < size) v |= std::uint32_t(data[at + std::size_t(i)]) << (8 * i);
    return v;
}

// The names of the first sections, read from the input's own section-name table.
std::vector<std::string> SectionNames(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    // 52 bytes is the 32-bit ELF file header, which holds all four fields read next.
    if (size < 52) return names;
    const std::uint64_t shoff = Le(data, size, 32, 4), shentsize = Le(data, size, 46, 2);
    const unsigned shnum = Le(data, size, 48, 2), shstrndx = Le(data, size, 50, 2);
    // In 64 bits this sum cannot wrap, even with all fields at their maximum, so the bounds test
    // below holds.
    const std::uint64_t strHeader = shoff + shstrndx * shentsize;
    if (shentsize < 40 || strHeader + 40 > size) return names;
    const std::uint64_t strOffset = Le(data, size, strHeader + 16, 4), strSize = Le(data, size, strHeader + 20, 4);
    for (unsigned i = 0; i < shnum && i < 12; ++i) {
        const std::uint64_t header = shoff + i * shentsize;
        // Headers lie at rising offsets, so once one runs past the input all later ones do too; a
        // bad name offset below skips just its own section.
        if (header + 40 > size) break;
        const std::uint64_t name = Le(data, size, header, 4);
        if (name >= strSize || strOffset + name >= size) continue;
        std::string text;
        // A name ends at its zero byte, the end of the table or input, or 80 characters.
        for (std::uint64_t at = strOffset + name; at < size && at < strOffset + strSize && data[at] && text.size() < 80; ++at)
            text += char(data[at]);
        names.push_back(text);
    }
    return names;
}

void WalkFunctions(AQ6Ldr& ldr, const char* section, char* error) {
    // The loop below makes one call more than the reported total, so stepping past the last
    // function is tried too, even with a total of 0.
    const int total = ldr.GetAQ6Functions(section);
    ldr.GetError(error);
    for (int i = 0; i < total + 1; ++i) {
        ldr.GetNextFunction();
        ldr.GetError(error);
    }
    ldr.GetFunctionByIndex(1);
    ldr.GetFunctionByName("main");
    ldr.SetnCurrentFunc(1);
    ldr.GetNextFunction();
    ldr.GetnTotalFunc();
    ldr.GetError(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteFuzzFile("dxe", data, size);
    AQ6Ldr ldr;
    char error[AQ6Ldr::kErrorBytes];
    if (ldr.Open(path.c_str())) {
        std::vector<std::string> sections = {"seg_pmco", "seg_dmda", ".text", ".symtab", ".shstrtab", ""};
        for (std::string& name : SectionNames(data, size)) sections.push_back(std::move(name));
        for (const std::string& s : sections) {
            // A successful read must report a size from 0 to kResultBytes; anything else stops the
            // run.
            int addr = 0, bytes = 0;
            if (ldr.GetSegment(s.c_str(), &addr, &bytes) && (bytes < 0 || bytes > AQ6Ldr::kResultBytes))
                __builtin_trap();
            ldr.GetError(error);
        }
        ldr.GetDataFormat();
        WalkFunctions(ldr, "seg_pmco", error);
        // Index 6 is the first name taken from the image; it must match the number of fixed names
        // in the list above.
        for (std::size_t i = 6; i < sections.size(); ++i) WalkFunctions(ldr, sections[i].c_str(), error);
    }
    ldr.GetError(error);
    ldr.Close();
    ::unlink(path.c_str());
    return 0;
}
