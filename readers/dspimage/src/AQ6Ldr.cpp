/*
 * Reads an ELF32 image: a section by name, or the functions of a section one at a time. Open
 * checks the ELF header and loads the section-name table, which the other lookups depend on.
 * GetAQ6Functions then pairs the symbols of one section into records and keeps a copy of its
 * contents, from which the Get...Function calls are served. Segments and functions are handed out
 * in the same result buffer, so each successful fetch overwrites the one before. A failure leaves
 * an error pending, and the function calls refuse to work until GetError has cleared it.
 */
#include "AQ6Ldr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "vld/wholefile.h"

namespace {

constexpr std::size_t kElfHeaderBytes = 52;
constexpr std::uint32_t kSectionHeaderMin = 40;  // up to sh_entsize
constexpr std::uint32_t kSymbolMin = 16;          // up to st_shndx
constexpr std::uint32_t kStringTable = 3;         // sh_type of a string table
constexpr int kFunctionHead = 60;                 // record bytes returned before the words
// A 48-bit instruction word; symbol values count words, so they are multiplied by this to index
// the section's bytes.
constexpr int kWordBytes = 6;

constexpr const char* kNotOpen = "No image file is open.";
constexpr const char* kNoSegment = "Cannot locate the program segment:";
constexpr const char* kNoSymbols = "Cannot locate the symbol table.";

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p. Each byte is widened to unsigned before its shift, as p[3] << 24 in int could reach the
// sign bit.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A name at offset off of a string table that ends with an added NUL; empty when off is outside.
const char* NameAt(const std::vector<char>& table, std::uint32_t off) {
    // Offset 0 of a table holding just the added NUL is still inside and gives an empty name too.
    return off < table.size() ? table.data() + off : "";
}

}  // namespace

// The result buffer is allocated once and kept across Close, so a pointer handed out stays valid
// for the reader's lifetime while its contents change with the next fetch.
AQ6Ldr::AQ6Ldr() : result_(std::make_unique<unsigned char[]>(kResultBytes)) {}

AQ6Ldr::~AQ6Ldr() = default;

// Only the newest text is kept, however many errors are counted. snprintf cuts the text to 199
// characters and a NUL, so a long path shortens the message but cannot overrun error_.
void AQ6Ldr::SetError(const char* message, const char* name) {
    ++errorCount_;
    if (name)
        std::snprintf(error_, sizeof error_, "%s %s", message, name);
    else
        std::snprintf(error_, sizeof error_, "%s", message);
}

// One call clears the whole count, not just one error. A null out discards the text and still
// clears it.
int AQ6Ldr::GetError(char* out) {
    if (errorCount_ == 0) return 0;
    if (out) std::memcpy(out, error_, std::strlen(error_) + 1);
    error_[0] = '\0';
    errorCount_ = 0;
    return 1;
}

// Offset is compared first, so that fileSize_ - offset cannot wrap below zero. In a file of 100
// bytes, offset 90 with size 10 is read, and size 11 is refused.
bool AQ6Ldr::ReadAt(std::uint64_t offset, std::uint64_t size, void* dst) {
    if (!file_ || offset > fileSize_ || size > fileSize_ - offset) return false;
    if (size == 0) return true;
    if (::fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, size, file_.get()) == size;
}

// Needs elfHeader_ to be loaded. The header's own entry size sets the distance between entries,
// while only the first 40 bytes of each are read, so larger entries work and smaller ones are
// refused.
bool AQ6Ldr::ReadSectionHeader(unsigned index, SectionHeader& out) {
    const unsigned char* eh = elfHeader_.get();
    const std::uint32_t shoff = Le32(eh + 32);
    const std::uint16_t shentsize = Le16(eh + 46);
    const std::uint16_t shnum = Le16(eh + 48);
    if (index >= shnum || shentsize < kSectionHeaderMin) return false;
    unsigned char h[kSectionHeaderMin];
    // Computed in 64 bits: a table offset near 4 GiB plus the entry's position would wrap in 32
    // bits and land inside the file.
    if (!ReadAt(std::uint64_t{shoff} + std::uint64_t{index} * shentsize, sizeof h, h)) return false;
    out.name = Le32(h + 0);
    out.type = Le32(h + 4);
    out.addr = Le32(h + 12);
    out.offset = Le32(h + 16);
    out.size = Le32(h + 20);
    out.link = Le32(h + 24);
    out.entsize = Le32(h + 36);
    return true;
}

// The range is checked before the resize, so that a header claiming nearly 4 GiB fails here
// instead of allocating that much.
bool AQ6Ldr::ReadSection(const SectionHeader& sh, std::vector<unsigned char>& out) {
    if (sh.offset > fileSize_ || sh.size > fileSize_ - sh.offset) return false;
    out.resize(sh.size);
    return ReadAt(sh.offset, sh.size, out.data());
}

const char* AQ6Ldr::SectionName(const SectionHeader& sh) const { return NameAt(sectionNames_, sh.name); }

// The last section of that name wins, as every match is read in turn.
bool AQ6Ldr::FindSection(const char* section, unsigned& index, SectionHeader& sh) {
    const unsigned shnum = Le16(elfHeader_.get() + 48);
    bool found = false;
    for (unsigned i = 0; i < shnum; ++i) {
        SectionHeader h;
        // An unreadable header ends the search, but a match found before it still counts.
        if (!ReadSectionHeader(i, h)) break;
        if (std::strcmp(SectionName(h), section) == 0) {
            index = i;
            sh = h;
            found = true;
        }
    }
    return found;
}

int AQ6Ldr::Open(const char* path) {
    if (file_) {
        SetError("A Data file already open:", name_.c_str());
        return 0;
    }
    if (path == nullptr) path = "";
    name_ = path;
    // Only a regular file: a pipe is refused at once (errno says why), never waited on.
    file_.reset(vld::files::OpenRegularFile(path));
    // Initialised because the fstat call is skipped when the file did not open.
    struct stat st {};
    if (file_ && ::fstat(::fileno(file_.get()), &st) != 0) file_.reset();
    if (!file_) {
        // Saved around SetError, whose formatting may change errno, so that the caller sees the
        // reason for the refusal.
        const int error = errno;
        SetError("Cannot open the file:", path);
        errno = error;
        return 0;
    }
    fileSize_ = static_cast<std::uint64_t>(st.st_size);

    elfHeader_ = std::make_unique<unsigned char[]>(kElfHeaderBytes);
    const unsigned char* eh = elfHeader_.get();
    // strHeader_ is set only at the end, after all checks. While it is null, the section calls
    // report that no image is open, even though file_ is held.
    SectionHeader str;
    // The file stays open after this failure, as after any failed check of its contents.
    if (!ReadAt(0, kElfHeaderBytes, elfHeader_.get()) || std::memcmp(eh, "\x7F" "ELF", 4) != 0 ||
        !ReadSectionHeader(Le16(eh + 50), str)) {
        SetError("File format not recognized:", path);
        return 0;
    }
    std::vector<unsigned char> names;
    if (!ReadSection(str, names)) {
        SetError("File format not recognized:", path);
        return 0;
    }
    sectionNames_.assign(names.begin(), names.end());
    // A name table without a final NUL would otherwise let strcmp run past its end.
    sectionNames_.push_back('\0');
    strHeader_ = std::make_unique<SectionHeader>(str);
    return 1;
}

// A total_ of -1 means that no table has been built, whereas 0 means one was built and holds no
// functions. With -1, the index checks and the search by name find nothing to fetch.
void AQ6Ldr::FreeTables() {
    symHeader_.reset();
    funcHeader_.reset();
    symbols_ = {};
    funcSection_ = {};
    functions_ = {};
    funcSectionIndex_ = 0;
    total_ = -1;
    current_ = 0;
}

void AQ6Ldr::Close() {
    file_.reset();
    name_.clear();
    fileSize_ = 0;
    elfHeader_.reset();
    strHeader_.reset();
    sectionNames_ = {};
    FreeTables();
    errorCount_ = 0;
    error_[0] = '\0';
}

// Does not look at pending errors, unlike the function calls. Either output pointer may be null,
// and both are left untouched on failure. An empty section succeeds with size 0 and leaves the
// buffer's old contents in place.
void* AQ6Ldr::GetSegment(const char* section, int* address, int* size) {
    if (!file_ || !strHeader_) {
        SetError(kNotOpen);
        return nullptr;
    }
    if (section == nullptr) section = "";
    unsigned index = 0;
    SectionHeader sh;
    // A section that is not there whole, or does not fit the result buffer, is not handed out.
    if (!FindSection(section, index, sh) || sh.size > static_cast<std::uint32_t>(kResultBytes) ||
        !ReadAt(sh.offset, sh.size, result_.get())) {
        SetError(kNoSegment, section);
        return nullptr;
    }
    if (address) *address = static_cast<int>(sh.addr);
    if (size) *size = static_cast<int>(sh.size);
    return result_.get();
}

// Takes the size from the section header without reading the contents, and sets no error, so a
// caller can probe for a section without blocking later function calls. Sizes beyond the range of
// int give -1.
int vld::aq6::SegmentSize(AQ6Ldr& reader, const char* section) {
    if (!reader.file_ || !reader.strHeader_)
        return -1;
    unsigned index = 0;
    AQ6Ldr::SectionHeader sh;
    if (!reader.FindSection(section ? section : "", index, sh) || sh.size > 0x7FFFFFFFu)
        return -1;
    return static_cast<int>(sh.size);
}

// Drops the old table first, so after any failure total_ is -1 and no earlier function can be
// fetched. A function is a global symbol X of the section together with a global symbol X_end,
// whose value is that of the last word, inclusive.
int AQ6Ldr::GetAQ6Functions(const char* section) {
    FreeTables();
    if (!file_ || !strHeader_) {
        SetError(kNotOpen);
        return 0;
    }
    if (section == nullptr) section = "";
    unsigned funcIndex = 0;
    SectionHeader fh;
    if (!FindSection(section, funcIndex, fh)) {
        SetError(kNoSegment, section);
        return 0;
    }
    unsigned symIndex = 0;
    SectionHeader sh;
    if (!FindSection(".symtab", symIndex, sh)) {
        SetError(kNoSymbols);
        return 0;
    }
    // The lower limit on the entry size also keeps the division by sh.entsize below from dividing
    // by zero.
    if (sh.entsize < kSymbolMin || !ReadSection(sh, symbols_)) {
        symbols_ = {};
        SetError(kNoSymbols);
        return 0;
    }
    // Symbol names come from the string table the symbol table links to; images whose symbol
    // table names none keep them in the section-name table.
    std::vector<char> linked;
    // The views collected below point into this table, so it must stay unchanged until the names
    // are copied into the records.
    const std::vector<char>* names = &sectionNames_;
    SectionHeader strtab;
    std::vector<unsigned char> strings;
    // Link 0 means no linked section in ELF. The type check keeps a link to some other section
    // from having its contents read as names.
    if (sh.link != 0 && ReadSectionHeader(sh.link, strtab) && strtab.type == kStringTable &&
        ReadSection(strtab, strings)) {
        linked.assign(strings.begin(), strings.end());
        linked.push_back('\0');
        names = &linked;
    }
    if (!ReadSection(fh, funcSection_)) {
        symbols_ = {};
        funcSection_ = {};
        SetError(kNoSegment, section);
        return 0;
    }

    struct Listed {
        std::string_view name;
        std::uint32_t value;
    };
    std::vector<Listed> listed;
    // Bytes at the end that do not fill an entry are ignored.
    const std::size_t nsym = symbols_.size() / sh.entsize;
    for (std::size_t i = 0; i < nsym; ++i) {
        const unsigned char* s = symbols_.data() + i * sh.entsize;
        // The upper four bits of byte 12 are the symbol's binding, and 1 is global. Bytes 14 and
        // 15 hold the index of the section it belongs to.
        if ((s[12] >> 4) == 1 && Le16(s + 14) == funcIndex) listed.push_back({NameAt(*names, Le32(s)), Le32(s + 4)});
    }
    // End symbols by the name they close, each name's in symbol-table order.
    struct End {
        std::string_view base;
        std::uint32_t value;
    };
    std::vector<End> ends;
    // The length test passes over a symbol named just "_end", which would close an empty name.
    for (const Listed& l : listed)
        if (l.name.size() > 4 && l.name.ends_with("_end")) ends.push_back({l.name.substr(0, l.name.size() - 4), l.value});
    std::stable_sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.base < b.base; });

    for (const Listed& f : listed) {
        // A name that does not fit the record's name field cannot make a record.
        if (f.name.size() >= sizeof(DspFunctionRecord::name)) continue;
        // Finds the first end symbol for this name; the loop then makes one record for each of
        // them. Two symbols main and two main_end thus give four records.
        auto it = std::lower_bound(ends.begin(), ends.end(), f.name,
                                   [](const End& e, std::string_view name) { return e.base < name; });
        for (; it != ends.end() && it->base == f.name; ++it) {
            const std::uint32_t endValue = it->value;
            DspFunctionRecord r{};
            r.valid = 1;
            // Done in 64 bits so that a start below the load address comes out negative instead of
            // wrapping. With the section at 0x100, a start of 0x110 and an end of 0x113 give
            // startWord 16 and wordCount 4.
            const std::int64_t start = std::int64_t{f.value} - fh.addr;
            const std::int64_t words = std::int64_t{endValue} - f.value + 1;
            // Out-of-range values are kept as -1 and 0 so that fetching them is refused.
            r.startWord = (start >= INT32_MIN && start <= INT32_MAX) ? static_cast<std::int32_t>(start) : -1;
            r.wordCount = (words >= 1 && words <= INT32_MAX) ? static_cast<std::int32_t>(words) : 0;
            // The record was zeroed and the name is at most 51 characters, so a NUL follows it.
            std::memcpy(r.name, f.name.data(), f.name.size());
            functions_.push_back(r);
        }
    }
    symHeader_ = std::make_unique<SectionHeader>(sh);
    funcHeader_ = std::make_unique<SectionHeader>(fh);
    funcSectionIndex_ = static_cast<std::int32_t>(funcIndex);
    total_ = static_cast<std::int32_t>(std::min<std::size_t>(functions_.size(), INT32_MAX));
    current_ = 0;
    return total_;
}

// Copies function index into the result buffer: its record head, then its words. A function
// whose words do not lie inside its section, or do not fit the buffer, is refused.
void* AQ6Ldr::FetchFunction(int index) {
    // Callers must pass an index from 0 to total_ - 1; it is not checked here.
    const DspFunctionRecord& r = functions_[static_cast<std::size_t>(index)];
    // 64-bit products cannot overflow for any 32-bit count. The buffer holds at most (60000 - 60)
    // / 6 = 9990 words.
    const std::int64_t bytes = std::int64_t{r.wordCount} * kWordBytes;
    const std::int64_t from = std::int64_t{r.startWord} * kWordBytes;
    if (r.wordCount < 1 || r.startWord < 0 || kFunctionHead + bytes > kResultBytes ||
        from + bytes > static_cast<std::int64_t>(funcSection_.size())) {
        SetError(kNoSegment, r.name);
        return nullptr;
    }
    // startWord begins at byte 60 of the record and is not copied, as the instruction words begin
    // there.
    std::memcpy(result_.get(), &r, kFunctionHead);
    std::memcpy(result_.get() + kFunctionHead, funcSection_.data() + from, static_cast<std::size_t>(bytes));
    return result_.get();
}

void* AQ6Ldr::GetNextFunction() {
    if (errorCount_ > 0 || current_ < 0 || current_ >= total_) return nullptr;
    // The position moves on even when the fetch is refused, so once the error is cleared the next
    // call goes on with the following function.
    return FetchFunction(current_++);
}

// Index 0 is refused; that function is reached through GetNextFunction or by name. The current
// position is not changed.
void* AQ6Ldr::GetFunctionByIndex(int i) {
    if (errorCount_ > 0 || i < 1 || i >= total_) return nullptr;
    return FetchFunction(i);
}

void* AQ6Ldr::GetFunctionByName(const char* name) {
    if (errorCount_ > 0 || name == nullptr) return nullptr;
    // Searched from the end, so the last record of a repeated name is taken. If that one is
    // refused, earlier ones are not tried.
    for (int i = total_ - 1; i >= 0; --i)
        if (std::strcmp(functions_[static_cast<std::size_t>(i)].name, name) == 0) return FetchFunction(i);
    return nullptr;
}

// Position 0 is refused as well; rebuilding the table with GetAQ6Functions sets it back there.
int AQ6Ldr::SetnCurrentFunc(int i) {
    if (errorCount_ > 0 || i < 1 || i >= total_) return -1;
    current_ = i;
    return i;
}

int AQ6Ldr::GetnTotalFunc() { return errorCount_ > 0 ? -1 : total_; }

int AQ6Ldr::GetnCurrentFunc() { return errorCount_ > 0 ? -1 : current_; }

int AQ6Ldr::GetDataFormat() {
    // The header is missing before the first Open that gets as far as reading it, and again after
    // Close.
    if (errorCount_ > 0 || !elfHeader_) return -1;
    return elfHeader_[5];
}
