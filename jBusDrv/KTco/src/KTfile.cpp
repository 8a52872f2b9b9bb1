// The compiled circuit object file: the stream header, the records of every object kind and
// the two kinds of file that hold a stream (".kho" alone, ".khx" appended to a document).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>

#include "DelayLoad.h"
#include "KTco.h"
#include "KTpool.h"
#include "KTstream.h"
#include "KTtext.h"
#include "vld/replacingfile.h"
#include "vld/wholefile.h"

static_assert(std::endian::native == std::endian::little, "the file is little-endian");

using ktco::Stream;

namespace {

constexpr int32_t kWriteVersion = 6400;
constexpr int32_t kMaxMacVars = 0x100000;
constexpr std::size_t kOldMemoBlock = 4096;
constexpr uint32_t kDocumentMark = 0x1234;
constexpr uint32_t kFirstDocumentVersion = 9;

// Every record of the stream but the macro tag goes through its class's own access; the
// exported FILE forms share it.
template <class T>
int AccessFile(T& object, FILE* file, int reading) {
    if (!file) return 0;
    Stream s(file, reading != 0);
    int version = object.StreamAccess(s);
    return s.failed() ? 0 : version;
}

}  // namespace

// ---- record heads and payloads --------------------------------------------------------------

int KTobject::FileAcc(int reading, void* data, int size, FILE* file) {
    if (!file || !data || size <= 0) return 0;
    return int(reading ? std::fread(data, 1, std::size_t(size), file) : std::fwrite(data, 1, std::size_t(size), file));
}

int KTobject::StreamHead(Stream& s) {
    if (!s.reading()) {
        int32_t kind = m_kind;
        m_version = kWriteVersion;
        s.i32(kind);
    }
    int32_t version = m_version;
    if (!s.i32(version)) return 0;
    m_version = version;
    if (version > 0) {
        s.text(m_name, sizeof m_name);
        s.i32(m_id);
    }
    return version;
}

int KTobject::FileAccess(FILE* file, int reading) {
    if (!file) return 0;
    Stream s(file, reading != 0);
    int version = StreamHead(s);
    return s.failed() ? 0 : version;
}

int KTcomponent::StreamAccess(Stream& s) {
    // The record of today, found whole and sound in memory, is taken in one piece: version,
    // name, id, code, count, 16 words, value, link, processor.
    constexpr std::size_t kWhole = 4 + 32 + 4 + 4 + 4 + 64 + 4 + 4 + 4;
    if (s.reading()) {
        const std::uint8_t* p = s.peek(kWhole);
        if (p && ktco::Load32(p) >= 5376) {
            int32_t count = ktco::Load32(p + 44);
            if (count >= 0 && count <= 16) {
                m_version = ktco::Load32(p);
                std::memcpy(m_name, p + 4, sizeof m_name);
                m_name[sizeof m_name - 1] = '\0';
                m_id = ktco::Load32(p + 36);
                m_code = ktco::Load32(p + 40);
                m_count = count;
                std::memcpy(m_params, p + 48, sizeof m_params);
                m_value = ktco::Load32(p + 112);
                m_link = ktco::Load32(p + 116);
                m_processor = ktco::Load32(p + 120);
                s.advance(kWhole);
                return m_version;
            }
        }
    }
    int version = StreamHead(s);
    if (s.failed() || version <= 0) return version;
    s.i32(m_code);
    int32_t count = m_count;
    if (!s.i32(count)) return 0;
    if (count < 0 || count > 16) return s.fail(Stream::Failure::BadLength), 0;
    m_count = count;
    s.i32s(m_params, 16);
    s.i32(m_value);
    s.i32(m_link);
    if (!s.reading() || version >= 5376)
        s.i32(m_processor);
    else
        m_processor = 0;
    return version;
}

int KTcomponent::FileAccess(FILE* file, int reading) { return AccessFile(*this, file, reading); }

bool KTtarget::StreamAccess(Stream& s, int version) {
    static_assert(sizeof(Entry) == 12, "an entry is three words, as stored");
    if (!s.reading()) {
        int32_t n = m_count;
        s.i32(n);
        if (n > 0) s.io(m_entries.get(), std::size_t(n) * sizeof(Entry));
        return !s.failed();
    }
    Clear();
    if (version > 5888) {
        int32_t n = 0;
        if (!s.i32(n) || !s.checkCount(n, 12)) return false;
        if (n == 0) return true;
        if (!Reserve(n, s.pool())) return s.fail(Stream::Failure::BadLength), false;
        if (!s.io(m_entries.get(), std::size_t(n) * sizeof(Entry))) return false;
        m_count = n;
        return true;
    }
    // The older fixed form: 100 entries in three columns, used up to the first component 0.
    int32_t columns[3][100];
    if (!s.skip(4) || !s.i32s(&columns[0][0], 300)) return false;
    for (int i = 0; i < 100 && columns[0][i] != 0; ++i) Add(columns[0][i], columns[1][i], columns[2][i]);
    return true;
}

bool KTtarget::AccessFile(FILE* file, bool reading, int version) {
    if (!file) return false;
    Stream s(file, reading);
    return StreamAccess(s, version);
}

int KThelper::StreamAccess(Stream& s) {
    int version = StreamHead(s);
    if (s.failed() || version <= 0) return version;
    m_target.StreamAccess(s, version);
    return version;
}

int KThelper::FileAccess(FILE* file, int reading) { return AccessFile(*this, file, reading); }

int KTpartable::StreamAccess(Stream& s) {
    int version = KThelper::StreamAccess(s);
    if (s.failed() || version <= 0) return version;
    int32_t head[4] = {m_tableId, m_selected, m_columns, m_rows};
    if (!s.i32s(head, 4)) return 0;
    int64_t cells = (int64_t(head[2]) + 1) * (int64_t(head[3]) + 1);
    if (s.reading()) {
        if (head[2] < 0 || head[3] < 0) return s.fail(Stream::Failure::BadLength), 0;
        if (!s.checkCount(cells, sizeof(float))) return 0;
        if (!Initialize(head[0], head[2], head[3], 1)) return s.fail(Stream::Failure::BadLength), 0;
        s.io(m_matrix.get(), std::size_t(cells) * sizeof(float));
        // The column the circuit was saved with is the one it sends; one outside the table
        // leaves column 1.
        SelectCol(head[1]);
        return version;
    }
    if (m_matrix)
        s.io(m_matrix.get(), std::size_t(cells) * sizeof(float));
    else
        s.zeros(std::size_t(cells) * sizeof(float));
    return version;
}

int KTpartable::FileAccess(FILE* file, int reading) { return AccessFile(*this, file, reading); }

int KTsrcfile::StreamAccess(Stream& s) {
    int version = KThelper::StreamAccess(s);
    if (s.failed() || version <= 0) return version;
    s.text(m_fileName, sizeof m_fileName);
    s.text(m_folder, sizeof m_folder);
    s.i32(m_offset);
    s.i32(m_length);
    return version;
}

int KTsrcfile::FileAccess(FILE* file, int reading) { return AccessFile(*this, file, reading); }

namespace {

// A counted byte block: its length word, then that many bytes. Read into a buffer with one
// hidden terminating byte.
template <class Deleter>
bool CountedBlock(Stream& s, std::unique_ptr<char[], Deleter>& data, int32_t& length) {
    if (!s.reading()) {
        int32_t n = data ? length : 0;
        return s.i32(n) && (n == 0 || s.io(data.get(), std::size_t(n)));
    }
    int32_t n = 0;
    if (!s.i32(n) || !s.checkCount(n, 1)) return false;
    std::unique_ptr<char[], Deleter> bytes;
    if (n > 0) {
        if constexpr (std::is_same_v<Deleter, ktco::BlockDelete>)
            bytes.reset(static_cast<char*>(ktco::Allocate(std::size_t(n) + 1, s.pool())));
        else
            bytes.reset(new (std::nothrow) char[std::size_t(n) + 1]);
        if (!bytes) return s.fail(Stream::Failure::BadLength), false;
        if (!s.io(bytes.get(), std::size_t(n))) return false;
        bytes[std::size_t(n)] = '\0';
    }
    data = std::move(bytes);
    length = n;
    return true;
}

}  // namespace

int KTtag::StreamAccess(Stream& s) {
    // The record of today, found whole and sound in memory, is taken in one piece: version,
    // name, id, the counted targets, the counted information text.
    if (s.reading()) {
        constexpr std::size_t kHead = 4 + 32 + 4 + 4;
        // A longer look may move the window: only the pointer of the last look is used.
        const std::uint8_t* p = s.peek(kHead);
        if (p && ktco::Load32(p) >= 6400) {
            const int32_t n = ktco::Load32(p + 40);
            const std::uint8_t* whole = nullptr;
            int32_t m = -1;
            if (n >= 0 && n <= 0x7FFFFFF && (p = s.peek(kHead + 12 * std::size_t(n) + 4))) {
                m = ktco::Load32(p + kHead + 12 * std::size_t(n));
                if (m >= 0) whole = s.peek(kHead + 12 * std::size_t(n) + 4 + std::size_t(m));
            }
            p = whole;
            char* text = nullptr;
            if (whole && m > 0) text = static_cast<char*>(ktco::Allocate(std::size_t(m) + 1, s.pool()));
            if (whole && (m == 0 || text) && m_target.Assign(p + kHead, n, s.pool())) {
                m_version = ktco::Load32(p);
                std::memcpy(m_name, p + 4, sizeof m_name);
                m_name[sizeof m_name - 1] = '\0';
                m_id = ktco::Load32(p + 36);
                if (text) {
                    std::memcpy(text, p + kHead + 12 * std::size_t(n) + 4, std::size_t(m));
                    text[m] = '\0';
                }
                m_infText.reset(text);
                m_infLength = m;
                s.advance(kHead + 12 * std::size_t(n) + 4 + std::size_t(m));
                return m_version;
            }
            ktco::Free(text);
        }
    }
    int version = KThelper::StreamAccess(s);
    if (s.failed() || version <= 0) return version;
    if (!s.reading() || version >= 6400) CountedBlock(s, m_infText, m_infLength);
    return version;
}

int KTtag::FileAccess(FILE* file, int reading) { return AccessFile(*this, file, reading); }

int KTmactag::StreamAccess(Stream& s) {
    // The script and the decoration follow whatever the record version, even after a head
    // that ends at its version word.
    int version = KTtag::StreamAccess(s);
    if (s.failed()) return 0;
    CountedBlock(s, m_script, m_scriptLength);
    CountedBlock(s, m_decoScheme, m_decoLength);
    return version;
}

int KTmactag::FileAccess(FILE* file, int reading) { return AccessFile(*this, file, reading); }

int KTwystore::StreamAccess(Stream& s) {
    int version = KThelper::StreamAccess(s);
    if (s.failed() || version <= 0) return version;
    int32_t* order[] = {&m_mode, &m_F, &m_blockSize, &m_D, &m_S, &m_channels, &m_syncPresent, &m_sharedSync,
                        &m_unlettered, &m_options};
    int32_t words[19];
    for (int i = 0; i < 10; ++i) words[i] = *order[i];
    for (int i = 0; i < 9; ++i) words[10 + i] = m_further[i];
    if (!s.i32s(words, 19)) return 0;
    for (int i = 0; i < 10; ++i) *order[i] = words[i];
    for (int i = 0; i < 9; ++i) m_further[i] = words[10 + i];
    return version;
}

int KTwystore::FileAccess(FILE* file, int reading) { return AccessFile(*this, file, reading); }

// ---- the stream -----------------------------------------------------------------------------

void CKTco::WriteStream(Stream& s) {
    int32_t head[4] = {kWriteVersion, m_rateCode, m_timeSlice, m_defDevice};
    s.i32s(head, 4);
    s.f32(m_frequency);
    s.i32s(m_cfg, 25);
    s.text(m_memo, sizeof m_memo);
    int32_t n = m_macVars ? m_macVarsLength : 0;
    s.i32(n);
    if (n > 0) s.io(m_macVars.get(), std::size_t(n));

    for (auto& o : m_components.Items()) static_cast<KTcomponent*>(o.get())->StreamAccess(s);
    for (auto& o : m_parTables.Items()) static_cast<KTpartable*>(o.get())->StreamAccess(s);
    for (auto& o : m_srcFiles.Items()) static_cast<KTsrcfile*>(o.get())->StreamAccess(s);
    for (auto& o : m_tags.Items()) {
        auto* tag = static_cast<KTtag*>(o.get());
        if (tag->IsMacTag())
            static_cast<KTmactag*>(tag)->StreamAccess(s);
        else
            tag->StreamAccess(s);
    }
    for (auto& o : m_wyStores.Items()) static_cast<KTwystore*>(o.get())->StreamAccess(s);
}

namespace {

const char* RecordName(int32_t kind) {
    static const char* const kNames[] = {"header", "component", "parameter table", "source file", "tag",
                                         "data-store description", "macro tag"};
    return kind >= 1 && kind <= 6 ? kNames[kind] : kNames[0];
}

}  // namespace

int CKTco::ReadStream(Stream& s) {
    ClearAll();
    // Every tag of a stream is created unnamed and named by its record, and nothing else
    // renames tags meanwhile: the placement search can start where the last tag was placed.
    struct PlacementFrom {
        explicit PlacementFrom(int& f) : from(f) { from = 0; }
        ~PlacementFrom() { from = 0; }
        int& from;
    } placement(m_placeFrom);
    int32_t record = 0;
    auto failed = [&]() {
        char text[160];
        if (record == 0 && s.failure() == Stream::Failure::BadLength)
            std::snprintf(text, sizeof text, "The compiled circuit file holds an impossible macro-variable length.");
        else if (record == 0)
            std::snprintf(text, sizeof text, "The compiled circuit file ends inside its header.");
        else if (s.failure() == Stream::Failure::BadLength)
            std::snprintf(text, sizeof text, "The compiled circuit file holds a %s record with an impossible length.",
                          RecordName(record));
        else
            std::snprintf(text, sizeof text, "The compiled circuit file ends inside a %s record.", RecordName(record));
        SetError(text);
        return 0;
    };

    int32_t version = 0;
    if (!s.i32(version)) return failed();
    if (version > 0) {
        int32_t words[2];
        if (!s.i32s(words, 2)) return failed();
        m_rateCode = words[0];
        m_timeSlice = words[1];
    }
    m_defDevice = 1;
    m_frequency = 0.0f;
    std::memset(m_cfg, 0, sizeof m_cfg);
    if (version > 4351 && !s.i32(m_defDevice)) return failed();
    if (version > 4607 && !(s.f32(m_frequency) && s.i32s(m_cfg, 25))) return failed();
    if (version > 4864) {
        if (!s.io(m_memo, sizeof m_memo)) return failed();
        m_memo[sizeof m_memo - 1] = '\0';
        // The older, larger block: what follows the memo is kept in the reserved area as far
        // as it reaches; the rest of the block is passed over.
        if (version <= 5632) {
            if (!s.io(m_reserved, sizeof m_reserved)) return failed();
            if (!s.skip(kOldMemoBlock - sizeof m_memo - sizeof m_reserved)) return failed();
        }
    }
    if (version > 5376) {
        int32_t n = 0;
        if (!s.i32(n)) return failed();
        if (n > kMaxMacVars) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "The compiled circuit file holds %d bytes of macro variables, more than the %d it may hold.",
                          int(n), int(kMaxMacVars));
            SetError(text);
            return 0;
        }
        if (n < 0) return s.fail(Stream::Failure::BadLength), failed();
        if (n > 0) {
            if (!s.checkCount(n, 1)) return failed();
            std::unique_ptr<char[]> text(new (std::nothrow) char[std::size_t(n) + 1]());
            if (!text) {
                if (!s.skip(std::size_t(n))) return failed();
            } else {
                if (!s.io(text.get(), std::size_t(n))) return failed();
                NewMacVars(text.get());
            }
        }
    }

    while (!s.atEnd()) {
        record = 0;
        if (!s.i32(record)) {
            SetError(const_cast<char*>("The compiled circuit file ends inside a record's kind word."));
            return 0;
        }
        ObjectList* list = nullptr;
        KTobject* object = NewForRecord(record, list);
        if (!object) {
            char text[128];
            if (record < KT_COMPONENT || record > KT_MACTAG)
                std::snprintf(text, sizeof text, "The compiled circuit file holds a record of unknown kind %d.",
                              int(record));
            else
                std::snprintf(text, sizeof text, "The compiled circuit file's %s record could not be made.",
                              RecordName(record));
            SetError(text);
            return 0;
        }
        switch (record) {
            case KT_COMPONENT:
                static_cast<KTcomponent*>(object)->StreamAccess(s);
                break;
            case KT_PARTABLE:
                static_cast<KTpartable*>(object)->StreamAccess(s);
                break;
            case KT_SRCFILE:
                static_cast<KTsrcfile*>(object)->StreamAccess(s);
                break;
            case KT_TAG:
                static_cast<KTtag*>(object)->StreamAccess(s);
                break;
            case KT_WYSTORE:
                static_cast<KTwystore*>(object)->StreamAccess(s);
                break;
            case KT_MACTAG:
                static_cast<KTmactag*>(object)->StreamAccess(s);
                break;
        }
        if (list == &m_tags) m_placeFrom = m_lastPlaced;
        if (s.failed()) return failed();
        list->MapOwnName(object);
    }

    if (m_frequency > 10.0f)
        m_samplePeriod = 1.0f / m_frequency;
    else if (m_rateCode >= -6 && m_rateCode <= 5)
        m_samplePeriod = 1.0 / (std::ldexp(1.0, m_rateCode) * 6103.515625);
    return 1;
}

int CKTco::DoSaveFile(FILE* file) {
    if (!file) return 0;
    Stream s(file, Stream::Buffered{});
    WriteStream(s);
    return s.Flush() ? 1 : 0;
}

int CKTco::DoReadCOF(FILE* file) {
    if (!file) return 0;
    // A regular file is read through a window; anything else in one piece.
    struct stat st {};
    off_t here = ::ftello(file);
    if (here >= 0 && ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
        Stream s(file, Stream::Windowed{}, st.st_size > here ? std::uint64_t(st.st_size - here) : 0);
        s.setPool(m_pool.get());
        int ok = ReadStream(s);
        return std::ferror(file) ? 0 : ok;
    }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t have = 0;
    for (std::size_t want = 65536;; want = have * 2) {
        std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[want]);
        if (!larger) return 0;
        if (have) std::memcpy(larger.get(), bytes.get(), have);
        bytes = std::move(larger);
        have += std::fread(bytes.get() + have, 1, want - have, file);
        if (have < want) break;
    }
    if (std::ferror(file)) return 0;
    Stream s(std::span<const std::uint8_t>(bytes.get(), have));
    s.setPool(m_pool.get());
    return ReadStream(s);
}

// ---- files ----------------------------------------------------------------------------------

namespace {

// A stream whose bytes go into the file that replaces another; a failed write fails the stream
// and leaves the reason with the file.
FILE* StreamInto(vld::ReplacingFile& file) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        auto* into = static_cast<vld::ReplacingFile*>(cookie);
        return into->Write(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size))
                   ? static_cast<ssize_t>(size)
                   : -1;
    };
    return ::fopencookie(&file, "wb", io);
}

}  // namespace

namespace {

std::string FileFailure(const char* step, int error) {
    return std::string("The file could not be ") + step + ": " + std::strerror(error) + ".";
}

}  // namespace

int CKTco::SaveFile(char* fileName) {
    m_fileFailure.clear();
    if (!fileName || !*fileName) {
        m_fileFailure = FileFailure("created", ENOENT);
        return 0;
    }
    struct stat old {};
    if (::stat(fileName, &old) == 0 && !S_ISREG(old.st_mode)) {
        // A device or a pipe cannot be replaced: it is written in place.
        FILE* file = std::fopen(fileName, "wb");
        if (!file) {
            m_fileFailure = FileFailure("created", errno);
            return 0;
        }
        errno = 0;
        int ok = DoSaveFile(file);
        if (std::fflush(file) != 0) ok = 0;
        const int error = errno;
        if (std::fclose(file) != 0) ok = 0;
        if (!ok) m_fileFailure = FileFailure("written", error ? error : errno ? errno : EIO);
        return ok;
    }
    // Replaced the one way files are: the circuit goes to a new file beside the old one (the
    // one a link names), which it replaces only once it is whole on disk, with the old one's
    // permissions and group. A failed save leaves the previous circuit as it was.
    vld::ReplacingFile replacing{std::filesystem::path(fileName)};
    if (!replacing.Open()) {
        m_fileFailure = replacing.Reason();
        VLDLOG(ERRR, "Could not save \"%s\": %s\r\n", fileName, m_fileFailure.c_str());
        return 0;
    }
    FILE* file = StreamInto(replacing);
    if (!file) {
        m_fileFailure = FileFailure("written", errno ? errno : ENOMEM);
        return 0;
    }
    int ok = DoSaveFile(file);
    if (std::fclose(file) != 0) ok = 0;
    if (!ok || !replacing.Commit()) {
        m_fileFailure = replacing.Error() != 0 ? replacing.Reason() : FileFailure("written", EIO);
        if (replacing.Error() != 0) VLDLOG(ERRR, "Could not save \"%s\": %s\r\n", fileName, m_fileFailure.c_str());
        return 0;
    }
    return 1;
}

int CKTco::AppendFile(char* fileName) {
    m_fileFailure.clear();
    if (!fileName || !*fileName) {
        m_fileFailure = FileFailure("opened", ENOENT);
        return 0;
    }
    FILE* file = std::fopen(fileName, "r+b");
    if (!file) {
        m_fileFailure = FileFailure("opened", errno);
        return 0;
    }
    int ok = 0;
    int error = 0;
    off_t end = -1;
    if (::fseeko(file, 0, SEEK_END) == 0) end = ::ftello(file);
    if (end < 0) error = errno;
    // A document shorter than its header has nowhere to keep the position: the stream would
    // be overwritten by it.
    if (end >= 12) {
        // The new stream goes to disk before the header points at it, so a failure leaves the
        // document with its previous, whole stream.
        errno = 0;
        ok = DoSaveFile(file);
        if (ok && (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)) ok = 0;
        if (!ok) {
            error = errno ? errno : EIO;
            // Whatever part of the stream did get written is cut off again.
            std::fflush(file);
            if (::ftruncate(::fileno(file), end) != 0)
                VLDLOG(ERRR, "Could not cut the failed stream off \"%s\"\r\n", fileName);
        }
        int64_t position = end;
        if (ok && (::fseeko(file, 4, SEEK_SET) != 0 || std::fwrite(&position, 8, 1, file) != 1 ||
                   std::fflush(file) != 0)) {
            ok = 0;
            error = errno ? errno : EIO;
        }
    } else if (end >= 0) {
        m_fileFailure = "The file is too short to be a circuit document.";
    }
    if (std::fclose(file) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    if (!ok && m_fileFailure.empty()) m_fileFailure = FileFailure("written", error ? error : EIO);
    return ok;
}

namespace {

// A '.' with no '.' on either side, not first and not last, marks an extension.
bool HasExtensionDot(const std::string& name) {
    for (std::size_t i = 1; i + 1 < name.size(); ++i)
        if (name[i] == '.' && name[i - 1] != '.' && name[i + 1] != '.') return true;
    return false;
}

bool EndsWithNoCase(const std::string& name, std::string_view tail) {
    return name.size() >= tail.size() && ktco::EqualNoCase(std::string_view(name).substr(name.size() - tail.size()), tail);
}

// Names come from a case-insensitive system: the exact name first, then a file of the same
// folder whose name matches without regard to case. Only a regular file is opened: a pipe the
// user named is refused at once (errno says why) rather than waited on for good.
FILE* OpenForReading(const std::string& name) {
    vld::files::ReadFailure failure;
    if (FILE* f = vld::files::OpenRegularFile(name, &failure)) return f;
    if (failure.error != ENOENT) return nullptr;
    namespace fs = std::filesystem;
    fs::path path(name);
    fs::path folder = path.parent_path();
    std::string leaf = path.filename().string();
    if (leaf.empty()) return nullptr;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (ktco::EqualNoCase(it->path().filename().string(), leaf))
            return vld::files::OpenRegularFile(folder / it->path().filename());
    }
    errno = ENOENT;
    return nullptr;
}

}  // namespace

int CKTco::ReadCOF(char* fileName) {
    if (!fileName || !*fileName) return 0;
    std::string name = fileName;
    if (!HasExtensionDot(name)) name += ".kho";
    FILE* file = OpenForReading(name);
    if (!file) return 0;
    int ok = 1;
    if (EndsWithNoCase(name, ".khx")) {
        uint32_t word = 0;
        int64_t position = 0;
        if (std::fread(&word, 4, 1, file) != 1 || std::fread(&position, 8, 1, file) != 1 ||
            ::fseeko(file, off_t(position), SEEK_SET) != 0)
            ok = 0;
        if ((word >> 16) == kDocumentMark && (word & 0xFFFF) < kFirstDocumentVersion) ok = 0;
    }
    if (ok) ok = DoReadCOF(file);
    std::fclose(file);
    return ok;
}
