#pragma once
// Reader of the signal processors' executable images: ELF32 files whose program sections hold
// 48-bit instruction words, six bytes each. Sections are read by name into the result buffer;
// the functions of a section are listed from its symbol table and fetched with their words.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vld/export.h"

// One function of a section, as kept in the function table. A fetched function is bytes 0-59
// of its record followed by its instruction words.
struct DspFunctionRecord {
    std::int32_t valid;      // 1
    std::int32_t wordCount;  // end value - start value + 1
    char name[52];           // NUL-terminated
    std::int32_t startWord;  // start value - the section's load address
};
static_assert(sizeof(DspFunctionRecord) == 64);

class AQ6Ldr;

namespace vld::aq6 {
// The size in bytes of the named section, also when it is larger than the result buffer (where
// GetSegment hands out nothing); -1 when the image holds no such section or none is open.
VLD_EXPORT int SegmentSize(AQ6Ldr& reader, const char* section);
}  // namespace vld::aq6

class VLD_EXPORT AQ6Ldr {
    friend int vld::aq6::SegmentSize(AQ6Ldr& reader, const char* section);

public:
    static constexpr int kResultBytes = 60000;
    static constexpr int kErrorBytes = 200;

    AQ6Ldr();
    virtual ~AQ6Ldr();
    // The reader owns an open file and its tables: it is not copied.
    AQ6Ldr(const AQ6Ldr&) = delete;
    AQ6Ldr& operator=(const AQ6Ldr&) = delete;

    // 1 when the image is open and its section table readable, 0 with an error otherwise.
    int Open(const char* path);
    // Closes the image and frees every table; the reader is as new.
    void Close();

    // The named section's contents in the result buffer, with its load address and size in
    // bytes; null with an error when there is none or it cannot be read whole.
    void* GetSegment(const char* section, int* address, int* size);

    // Builds the function table of the named section; returns the number of functions.
    int GetAQ6Functions(const char* section);
    void* GetNextFunction();
    void* GetFunctionByIndex(int i);
    void* GetFunctionByName(const char* name);
    int SetnCurrentFunc(int i);
    int GetnTotalFunc();
    int GetnCurrentFunc();

    // The image's data encoding (ELF header byte 5).
    int GetDataFormat();

    // 0 when no error is pending; otherwise copies the error text to out (at least 200 bytes),
    // clears the error and returns 1.
    int GetError(char* out);

private:
    struct FileCloser {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    struct SectionHeader {
        std::uint32_t name = 0, type = 0, addr = 0, offset = 0, size = 0, link = 0, entsize = 0;
    };

    void SetError(const char* message, const char* name = nullptr);
    bool ReadAt(std::uint64_t offset, std::uint64_t size, void* dst);
    bool ReadSectionHeader(unsigned index, SectionHeader& out);
    bool ReadSection(const SectionHeader& sh, std::vector<unsigned char>& out);
    const char* SectionName(const SectionHeader& sh) const;
    bool FindSection(const char* section, unsigned& index, SectionHeader& sh);
    void* FetchFunction(int index);
    void FreeTables();

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string name_;
    std::uint64_t fileSize_ = 0;
    std::unique_ptr<unsigned char[]> elfHeader_;  // 52 bytes
    std::unique_ptr<SectionHeader> strHeader_;
    std::unique_ptr<SectionHeader> symHeader_;
    std::unique_ptr<SectionHeader> funcHeader_;
    std::vector<char> sectionNames_;  // with a NUL appended, so every name ends inside it
    std::vector<unsigned char> symbols_;
    std::vector<unsigned char> funcSection_;
    std::unique_ptr<unsigned char[]> result_;
    std::vector<DspFunctionRecord> functions_;
    std::int32_t funcSectionIndex_ = 0;
    std::int32_t total_ = -1;
    std::int32_t current_ = 0;
    std::int32_t errorCount_ = 0;
    char error_[kErrorBytes] = {};
};
