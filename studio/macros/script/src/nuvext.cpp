#include "vld/macros/nuvext.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "NUVflat.h"
#include "scriptargs.h"
#include "vld/msgbox.h"
#include "vld/numtext.h"
#include "vld/replacingfile.h"

using namespace vld::macros::detail;
using vld::script::Array;
using vld::script::CallKind;
using vld::script::Type;

namespace {

enum Reply { kNone, kInt, kFloat, kText, kVariant };

struct Member {
    const char* name;
    int code;          // -1: a composite, handled by its own operation
    const char* args;  // i integer, f float, s text, v variant
    Reply reply;
};

// The card's command set in dispatch order: the identifier is the position plus one.
constexpr Member kMembers[] = {
    {"GetError", -1, "", kText},  // 1
    {"Init", -1, "", kNone},  // 2
    {"Push", -1, "v", kNone},  // 3
    {"Pop", -1, "", kVariant},  // 4
    {"Dpush", 30, "i", kNone},  // 5
    {"Block", 10, "ii", kNone},  // 6
    {"Noblock", 11, "", kNone},  // 7
    {"Swap", 12, "", kNone},  // 8
    {"Qdup", 13, "", kNone},  // 9
    {"Allotf", 16, "ii", kNone},  // 10
    {"Trash", 17, "", kNone},  // 11
    {"Qpopf", 4, "i", kNone},  // 12
    {"Qpushf", 5, "i", kNone},  // 13
    {"Drop", 14, "", kNone},  // 14
    {"Dropall", 15, "", kNone},  // 15
    {"Popdisk16", -1, "s", kNone},  // 16
    {"Popdiskf", -1, "s", kNone},  // 17
    {"Popdiska", -1, "s", kNone},  // 18
    {"Pushdisk16", -1, "s", kNone},  // 19
    {"Pushdiskf", -1, "s", kNone},  // 20
    {"Pushdiska", -1, "s", kNone},  // 21
    {"Dupn", 21, "i", kNone},  // 22
    {"Cat", 19, "", kNone},  // 23
    {"Catn", 20, "i", kNone},  // 24
    {"Allot16", 22, "ii", kNone},  // 25
    {"Qpop16", 23, "i", kNone},  // 26
    {"Qpush16", 24, "i", kNone},  // 27
    {"Dama2disk16", -1, "isi", kNone},  // 28
    {"Disk2dama16", -1, "isi", kNone},  // 29
    {"Extract", 18, "", kNone},  // 30
    {"Reduce", 35, "", kNone},  // 31
    {"Totop", 25, "i", kNone},  // 32
    {"Qpushpart16", 27, "iii", kNone},  // 33
    {"Qpushpartf", 26, "iii", kNone},  // 34
    {"Qpoppart16", 29, "ii", kNone},  // 35
    {"Qpoppartf", 28, "ii", kNone},  // 36
    {"Makedama16", 31, "iii", kNone},  // 37
    {"Makedamaf", 32, "iif", kNone},  // 38
    {"Deallot", 34, "i", kNone},  // 39
    {"Getaddr", 36, "i", kInt},  // 40
    {"Setaddr", 37, "ii", kNone},  // 41
    {"_Allotf", 39, "i", kInt},  // 42
    {"_Allot16", 38, "i", kInt},  // 43
    {"Fill", 181, "ff", kNone},  // 44
    {"Gauss", 182, "", kNone},  // 45
    {"Qrand", 183, "", kNone},  // 46
    {"Flat", 184, "", kNone},  // 47
    {"Seed", 185, "i", kNone},  // 48
    {"Value", 186, "f", kNone},  // 49
    {"Tone", 187, "ff", kNone},  // 50
    {"Make", 188, "if", kNone},  // 51
    {"Whatis", 189, "i", kFloat},  // 52
    {"Parse", -1, "s", kNone},  // 53
    {"Xreal", 41, "", kNone},  // 54
    {"Ximag", 42, "", kNone},  // 55
    {"Polar", 43, "", kNone},  // 56
    {"Rect", 44, "", kNone},  // 57
    {"Shuf", 45, "", kNone},  // 58
    {"Split", 46, "", kNone},  // 59
    {"Cmult", 47, "", kNone},  // 60
    {"Cadd", 48, "", kNone},  // 61
    {"Cinv", 49, "", kNone},  // 62
    {"scale", 61, "f", kNone},  // 63
    {"shift", 62, "f", kNone},  // 64
    {"Logten", 63, "", kNone},  // 65
    {"Loge", 64, "", kNone},  // 66
    {"Logn", 65, "f", kNone},  // 67
    {"Alogten", 66, "", kNone},  // 68
    {"Aloge", 67, "", kNone},  // 69
    {"Add", 69, "", kNone},  // 70
    {"Subtract", 70, "", kNone},  // 71
    {"Mult", 71, "", kNone},  // 72
    {"Divide", 72, "", kNone},  // 73
    {"Sqroot", 73, "", kNone},  // 74
    {"Square", 68, "", kNone},  // 75
    {"Power", 74, "f", kNone},  // 76
    {"Inv", 75, "", kNone},  // 77
    {"Maxlim", 76, "f", kNone},  // 78
    {"Minlim", 77, "f", kNone},  // 79
    {"Maglim", 78, "f", kNone},  // 80
    {"Radd", 79, "", kNone},  // 81
    {"Absval", 80, "", kNone},  // 82
    {"Cfft", 82, "", kNone},  // 83
    {"Cift", 85, "", kNone},  // 84
    {"Hann", 83, "", kNone},  // 85
    {"Hamm", 84, "", kNone},  // 86
    {"Rfft", 86, "", kNone},  // 87
    {"Rift", 87, "", kNone},  // 88
    {"Seperate", 88, "", kNone},  // 89
    {"Cosine", 101, "", kNone},  // 90
    {"Sine", 102, "", kNone},  // 91
    {"Tangent", 103, "", kNone},  // 92
    {"Acosine", 104, "", kNone},  // 93
    {"Asine", 105, "", kNone},  // 94
    {"Atangent", 106, "", kNone},  // 95
    {"Atantwo", 107, "", kNone},  // 96
    {"Qwind", 108, "ff", kNone},  // 97
    {"Sum", 127, "", kFloat},  // 98
    {"Average", 128, "", kFloat},  // 99
    {"Maxval", 121, "", kFloat},  // 100
    {"Minval", 122, "", kFloat},  // 101
    {"Maxmag", 123, "", kFloat},  // 102
    {"Maxval_", 124, "", kInt},  // 103
    {"Minval_", 125, "", kInt},  // 104
    {"Maxmag_", 126, "", kInt},  // 105
    {"Freewords", 161, "", kInt},  // 106
    {"Topsize", 162, "", kInt},  // 107
    {"Stackdepth", 163, "", kInt},  // 108
    {"Optest", 165, "", kNone},  // 109
    {"Lowblock", 166, "", kInt},  // 110
    {"Hiblock", 167, "", kInt},  // 111
    {"Iir", 141, "", kNone},  // 112
    {"Fir", 142, "", kNone},  // 113
    {"_Iir", 143, "", kNone},  // 114
    {"_Fir", 144, "", kNone},  // 115
    {"Reverse", 145, "", kNone},  // 116
    {"Play", 201, "i", kNone},  // 117
    {"Record", 202, "i", kNone},  // 118
    {"Dplay", 208, "ii", kNone},  // 119
    {"Drecord", 209, "ii", kNone},  // 120
    {"Fastrecord", 207, "i", kNone},  // 121
    {"Seqplay", 203, "i", kNone},  // 122
    {"Seqrecord", 204, "i", kNone},  // 123
    {"Mrecord", 210, "i", kNone},  // 124
    {"Mplay", 213, "i", kNone},  // 125
    {"Playseg", 205, "i", kInt},  // 126
    {"Recseg", 206, "i", kInt},  // 127
    {"Playcount", 211, "i", kInt},  // 128
    {"Reccount", 212, "i", kInt},  // 129
    {"Chgplay", 214, "i", kNone},  // 130
    {"Pfireone", 215, "i", kNone},  // 131
    {"Pfireall", 216, "", kNone},  // 132
    {"Ppausestat", 217, "i", kInt},  // 133
    {"Plotmap", 221, "iiii", kNone},  // 134
    {"Plotwith", 222, "iiiiff", kNone},  // 135
    {"PlotwithCS", 223, "iiiiff", kNone},  // 136
    {"Usercall", 230, "ifi", kNone},  // 137
    {"Userfunc", 231, "ifi", kFloat},  // 138
    {"Cumsum", 241, "", kNone},  // 139
    {"Decimate", 242, "i", kNone},  // 140
    {"Interpol", 243, "i", kNone},  // 141
    {"Foldnadd", 244, "f", kNone},  // 142: the threshold goes as the float word the emulator reads
    {"Getnarts", 245, "", kInt},  // 143
};
constexpr int32_t kMemberCount = static_cast<int32_t>(std::size(kMembers));
enum Composite {
    mGetError = 1, mInit = 2, mPush = 3, mPop = 4, mPopdisk16 = 16, mPopdiskf = 17, mPopdiska = 18, mPushdisk16 = 19,
    mPushdiskf = 20, mPushdiska = 21, mDama2disk16 = 28, mDisk2dama16 = 29, mParse = 53
};

// The emulator's device memory, in bytes; and the staging block of the file transfers.
constexpr std::size_t kMemoryWords = 1048576;
constexpr std::size_t kStagingWords = 10000;
constexpr std::size_t kMaxPending = 256;

// The command layer's pending error, one for the process as the emulator is one.
std::string g_pending;

CNuvScriptExt::WriteGuard g_writeGuard = nullptr;

// Whether size bytes written from the offset start stay within the process's file-size limit.
// The kernel answers a write past it with SIGXFSZ, which ends a program that leaves the signal
// as it comes (as programs do): such a write is refused before it is made.
bool WithinSizeLimit(off_t start, std::size_t size) {
    rlimit limit{};
    if (size == 0 || ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<std::uintmax_t>(start) <= limit.rlim_cur && size <= limit.rlim_cur - static_cast<std::uintmax_t>(start);
}

// A file a script writes from the device: a regular file, or a new one. Opening never waits
// (a FIFO nobody reads would hold the script, and the program that runs it, for good), and the
// write counts only when every byte reached the file and it closed cleanly: a full disk must
// not pass for a saved buffer, nor may a file-size limit end the program. append keeps what
// the file holds and adds to it; otherwise the file is replaced the one way files are, so a
// write that fails leaves the old file as it was.
bool WriteFile(const CString& name, const void* data, std::size_t size, bool append) {
    if (g_writeGuard && !g_writeGuard(name)) return false;
    const std::string_view bytes(static_cast<const char*>(data), size);
    if (!append) {
        struct stat st {};
        if (::stat(name.GetString(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
        return WithinSizeLimit(0, size) && vld::ReplaceFileContents(name.GetString(), bytes);
    }
    const int fd = ::open(name.GetString(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_APPEND, 0666);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WithinSizeLimit(st.st_size, size);
    const char* at = bytes.data();
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

// A file a script reads into the device. Only a regular file is read: a pipe or a device may
// never end or never answer, and the script host runs without a time limit.
class InFile {
public:
    enum Status { kOpened, kNotFound, kNotAFile };

    explicit InFile(const CString& name) {
        // Without O_NONBLOCK, opening a FIFO nobody writes would wait here for good.
        m_fd = ::open(name.GetString(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
            m_status = kNotFound;
        } else if (!S_ISREG(st.st_mode)) {
            m_status = kNotAFile;
        } else {
            m_size = static_cast<std::uint64_t>(st.st_size);
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    ~InFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    Status status() const { return m_status; }
    // The length the file system gives; the file may still grow or shrink while it is read.
    std::uint64_t size() const { return m_size; }

    // Up to max bytes from offset on; false on a read error.
    bool Read(std::uint64_t offset, std::size_t max, std::vector<char>& bytes) {
        bytes.resize(max);
        std::size_t got = 0;
        while (got < max) {
            const ssize_t n = ::pread(m_fd, bytes.data() + got, max - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return true;
    }

private:
    int m_fd = -1;
    Status m_status = kOpened;
    std::uint64_t m_size = 0;
};

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The numbers of a text file as "%f" reads them one after another: blanks skipped, then a
// number; reading stops at the first text that is none, or once there are more than max.
// The file is read in blocks, so that only the values are held.
bool ReadFloats(InFile& file, std::size_t max, std::vector<float>& out) {
    constexpr std::size_t kBlock = 65536;
    // A number's characters cannot run longer than this: past it the text holds no more.
    constexpr std::size_t kLongestNumber = 4096;
    std::string text;
    std::vector<char> block;
    std::uint64_t offset = 0;
    bool end = false;
    std::size_t i = 0;
    while (out.size() <= max) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        // A number is read only when a blank or the end of the file follows it, so that a
        // block boundary never splits one.
        std::size_t blank = i;
        while (blank < text.size() && !IsBlank(text[blank])) ++blank;
        if (blank == text.size() && !end) {
            if (text.size() - i > kLongestNumber) break;
            text.erase(0, i);
            i = 0;
            if (!file.Read(offset, kBlock, block)) return false;
            offset += block.size();
            end = block.empty();
            text.append(block.data(), block.size());
            continue;
        }
        if (i == text.size()) break;
        const std::size_t start = i;
        if (text[i] == '+' || text[i] == '-') ++i;
        double v = 0;
        const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
        if (r.ec == std::errc::invalid_argument) break;
        i = static_cast<std::size_t>(r.ptr - text.data());
        out.push_back(static_cast<float>(text[start] == '-' ? -v : v));
    }
    return true;
}

// What keeps a script from reading the file; nullptr when nothing does.
const char* OpenError(const InFile& file) {
    switch (file.status()) {
        case InFile::kOpened: return nullptr;
        case InFile::kNotFound: return "File not found.";
        case InFile::kNotAFile: return "File access error.";
    }
    return "File not found.";
}

// The whole of a binary file, when the device can hold it (at most limit bytes): the length
// is looked at before anything is read, and no more than one byte past the limit is read.
const char* ReadWhole(const CString& name, std::size_t limit, std::vector<char>& bytes) {
    InFile file(name);
    if (const char* error = OpenError(file)) return error;
    constexpr const char* kOverflow = "Stack overflow trying to push buffer.";
    if (file.size() > limit) return kOverflow;
    if (!file.Read(0, static_cast<std::size_t>(file.size()) + 1, bytes)) return "File not found.";
    return bytes.size() > limit ? kOverflow : nullptr;
}

}  // namespace

CNuvScriptExt::CNuvScriptExt() = default;

CNuvScriptExt::~CNuvScriptExt() { Finish(); }

int32_t CNuvScriptExt::findMember(std::string_view name) {
    for (int32_t i = 0; i < kMemberCount; ++i)
        if (vld::script::equalsNoCase(kMembers[i].name, name)) return i + 1;
    return -1;
}

// ---- the command layer ----------------------------------------------------------------------

bool CNuvScriptExt::Pending() const { return !g_pending.empty() || NUVreadbit('E') == 1; }

void CNuvScriptExt::SetPending(const char* message) {
    if (!Pending()) {
        g_pending.assign(message, std::min(std::strlen(message), kMaxPending));
        return;
    }
    // The first failure is what the script hears of; the device's own text says it best.
    char text[kMaxPending + 1] = {};
    if (NUVgeterr(text, sizeof text) && text[0]) g_pending = text;
    else if (g_pending.empty()) g_pending = "NUV General device failure.";
}

void CNuvScriptExt::FillError() {
    if (!m_error.IsEmpty()) return;
    std::string message;
    if (!g_pending.empty()) {
        message.swap(g_pending);
    } else if (NUVreadbit('E') == 1) {
        char text[kMaxPending + 1] = {};
        message = NUVgeterr(text, sizeof text) ? text : "NUV General device failure.";
    }
    if (!message.empty())
        m_error.Format("The last call \"NUV.%s\" caused an error.\r\nMessage: %s", m_lastMethod.GetString(), message.c_str());
}

bool CNuvScriptExt::Send(int code, std::span<const Word> words) {
    if (Pending()) return false;
    if (!NUVsendcmd(code)) {
        SetPending("NUV not ready to receive command.");
        return false;
    }
    bool accepted = true;
    for (const Word& w : words) accepted = (w.isFloat ? NUVsendFlt(w.f) : NUVsend32(w.i)) && accepted;
    if (accepted) NUVprocesscmd();
    return accepted && !Pending();
}

bool CNuvScriptExt::Send(int code, std::initializer_list<Word> words) {
    return Send(code, std::span<const Word>(words.begin(), words.size()));
}

int32_t CNuvScriptExt::ReceiveInt() { return Pending() ? 0 : NUVrec32(); }
float CNuvScriptExt::ReceiveFloat() { return Pending() ? 0.0f : NUVrecFlt(); }

bool CNuvScriptExt::SendWords(const uint16_t* words, std::size_t count, uint32_t address) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kStagingWords, count - done);
        if (!NUVsenddata(words + done, address, static_cast<int>(n))) {
            SetPending("NUV General device failure.");
            return false;
        }
        done += n;
        address += static_cast<uint32_t>(2 * n);
    }
    return true;
}

bool CNuvScriptExt::ReceiveWords(uint16_t* words, std::size_t count, uint32_t address) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kStagingWords, count - done);
        if (!NUVreceivedata(words + done, address, static_cast<int>(n))) {
            SetPending("NUV General device failure.");
            return false;
        }
        done += n;
        address += static_cast<uint32_t>(2 * n);
    }
    return true;
}

void CNuvScriptExt::PushFloats(const std::vector<float>& values) {
    if (!Send(2, {{false, static_cast<int32_t>(values.size() * 4), 0}})) return;
    const auto address = static_cast<uint32_t>(ReceiveInt());
    std::vector<uint16_t> words(values.size() * 2);
    if (!values.empty()) std::memcpy(words.data(), values.data(), words.size() * 2);
    if (SendWords(words.data(), words.size(), address)) Send(6);
}

bool CNuvScriptExt::ReceivePlace(uint32_t& address, uint32_t& size) {
    address = static_cast<uint32_t>(ReceiveInt());
    size = static_cast<uint32_t>(ReceiveInt());
    if (Pending()) return false;
    // The device never holds more than its memory; a larger size is no size it could mean.
    if (size > 4 * kMemoryWords) {
        SetPending("NUV General device failure.");
        return false;
    }
    return true;
}

bool CNuvScriptExt::PopWords(int prepare, std::vector<uint16_t>& words) {
    uint32_t address, size;
    if (!Send(prepare) || !Send(3) || !ReceivePlace(address, size)) return false;
    words.resize(size / 2);
    return ReceiveWords(words.data(), words.size(), address);
}

// ---- dispatch -------------------------------------------------------------------------------

bool CNuvScriptExt::invoke(int32_t member, CallKind kind, std::span<Variant> args, Variant& result,
                           vld::script::CallError& error) {
    if (member < 1 || member > kMemberCount || kind == CallKind::PropertyLet) return Fail(error, kErrNoSupport);
    const Member& m = kMembers[member - 1];
    // Admission: a known error refuses everything but asking for it and starting afresh.
    FillError();
    if (member != mGetError && member != mInit) {
        if (!m_error.IsEmpty()) {
            error.number = 440;
            error.description = m_error.str();
            return false;
        }
        m_lastMethod = m.name;
    }
    const std::size_t n = std::strlen(m.args);
    if (!Count(args, n, error)) return false;
    std::vector<Word> words;
    std::vector<CString> texts;
    for (std::size_t i = 0; i < n; ++i) {
        switch (m.args[i]) {
            case 'i': {
                int32_t v;
                if (!Long(args, i, v, error)) return false;
                words.push_back({false, v, 0});
                break;
            }
            case 'f': {
                float v;
                if (!Float(args, i, v, error)) return false;
                words.push_back({true, 0, v});
                break;
            }
            case 's': {
                CString v;
                if (!Text(args, i, v, error)) return false;
                texts.push_back(v);
                break;
            }
            default: break;  // a variant goes as it is
        }
    }
    switch (member) {
        case mGetError: result = Variant(GetError().str()); return true;
        case mInit: Init(); return true;
        case mPush: Push(args[0].deref()); return true;
        case mPop: result = Pop(); return true;
        case mPopdisk16: Popdisk16(texts[0]); return true;
        case mPopdiskf: Popdiskf(texts[0]); return true;
        case mPopdiska: Popdiska(texts[0]); return true;
        case mPushdisk16: Pushdisk16(texts[0]); return true;
        case mPushdiskf: Pushdiskf(texts[0]); return true;
        case mPushdiska: Pushdiska(texts[0]); return true;
        case mDama2disk16: Dama2disk16(words[0].i, texts[0], words[1].i); return true;
        case mDisk2dama16: Disk2dama16(words[0].i, texts[0], words[1].i); return true;
        case mParse: Parse(texts[0]); return true;
        default: break;
    }
    Send(m.code, words);
    if (m.reply == kInt) result = Variant(ReceiveInt());
    else if (m.reply == kFloat) result = Variant(ReceiveFloat());
    return true;
}

// ---- composites -----------------------------------------------------------------------------

CString CNuvScriptExt::GetError() {
    FillError();
    return m_error;
}

void CNuvScriptExt::Init() {
    m_error.Empty();
    m_lastMethod.Empty();
    g_pending.clear();
    // Starting afresh: the emulator refuses a second registration, so this object's own one
    // goes first.
    if (m_started) NUVstop();
    m_started = NUVstartex(0, -1, static_cast<int>(kMemoryWords), 0) != 0;
    if (!m_started) SetPending("Trouble initializing/starting NUV system.");
}

void CNuvScriptExt::Finish() {
    FillError();
    NUVstop();
    m_started = false;
}

void CNuvScriptExt::Push(const Variant& value) {
    const Variant& v = value.deref();
    if (v.isArray()) {
        const Array& a = v.array();
        if (a.elemType == Type::Integer) {
            std::vector<uint16_t> words;
            for (const auto& item : a.items) words.push_back(static_cast<uint16_t>(item.integer()));
            if (!Send(2, {{false, static_cast<int32_t>(words.size() * 4), 0}})) return;
            const auto address = static_cast<uint32_t>(ReceiveInt());
            if (SendWords(words.data(), words.size(), address)) Send(8);
            return;
        }
        if (a.elemType == Type::Single) {
            std::vector<float> values;
            for (const auto& item : a.items) values.push_back(item.single());
            PushFloats(values);
            return;
        }
        if (a.elemType == Type::Long || a.elemType == Type::Double) {
            // Each value a buffer of its own.
            for (const auto& item : a.items)
                PushFloats({a.elemType == Type::Long ? static_cast<float>(item.long32()) : static_cast<float>(item.dbl())});
            return;
        }
    } else {
        switch (v.type()) {
            case Type::Integer: PushFloats({static_cast<float>(v.integer())}); return;
            case Type::Long: PushFloats({static_cast<float>(v.long32())}); return;
            case Type::LongLong: PushFloats({static_cast<float>(v.longLong())}); return;
            case Type::Single: PushFloats({v.single()}); return;
            case Type::Double: PushFloats({static_cast<float>(v.dbl())}); return;
            case Type::Boolean: PushFloats({v.boolean() ? 1.0f : 0.0f}); return;
            default: break;
        }
    }
    vld::ui::messageBox("Unrecognized object type in NUV.Push()", Caption(), vld::ui::MB_OK);
}

CNuvScriptExt::Variant CNuvScriptExt::Pop() {
    std::vector<uint16_t> words;
    if (!PopWords(7, words) || words.size() < 2) return {};
    const std::size_t n = words.size() / 2;
    auto a = Array::make(Type::Single, n);
    for (std::size_t i = 0; i < n; ++i) {
        float f;
        std::memcpy(&f, &words[2 * i], sizeof f);
        a->items[i] = Variant(f);
    }
    return Variant(std::move(a));
}

void CNuvScriptExt::SetWriteGuard(WriteGuard guard) { g_writeGuard = guard; }

void CNuvScriptExt::Popdisk16(const CString& file) {
    std::vector<uint16_t> words;
    if (!PopWords(9, words)) return;
    words.resize(words.size() / 2);  // size / 4 words of the 16-bit form
    if (!WriteFile(file, words.data(), 2 * words.size(), false)) SetPending("File access error.");
}

void CNuvScriptExt::Popdiskf(const CString& file) {
    std::vector<uint16_t> words;
    if (!PopWords(7, words)) return;
    if (!WriteFile(file, words.data(), 2 * words.size(), false)) SetPending("File access error.");
}

void CNuvScriptExt::Popdiska(const CString& file) {
    std::vector<uint16_t> words;
    if (!PopWords(7, words)) return;
    std::string lines;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        float v;
        std::memcpy(&v, &words[i], sizeof v);
        // "%f" with the point the files hold, whatever the process locale is.
        char text[400];
        const auto r = std::to_chars(text, text + sizeof text - 1, double(v), std::chars_format::fixed, 6);
        *r.ptr = '\n';
        lines.append(text, static_cast<std::size_t>(r.ptr - text) + 1);
    }
    if (!WriteFile(file, lines.data(), lines.size(), false)) SetPending("File access error.");
}

void CNuvScriptExt::Pushdisk16(const CString& file) {
    std::vector<char> bytes;
    // Two bytes a word, and one more that the word count leaves out.
    if (const char* error = ReadWhole(file, 2 * kMemoryWords + 1, bytes)) {
        SetPending(error);
        return;
    }
    if (!Send(2, {{false, static_cast<int32_t>(bytes.size() * 2), 0}})) return;
    const auto address = static_cast<uint32_t>(ReceiveInt());
    std::vector<uint16_t> words(bytes.size() / 2);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 2);
    if (SendWords(words.data(), words.size(), address)) Send(8);
}

void CNuvScriptExt::Pushdiskf(const CString& file) {
    std::vector<char> bytes;
    if (const char* error = ReadWhole(file, 4 * kMemoryWords + 3, bytes)) {
        SetPending(error);
        return;
    }
    if (!Send(2, {{false, static_cast<int32_t>(bytes.size()), 0}})) return;
    const auto address = static_cast<uint32_t>(ReceiveInt());
    std::vector<uint16_t> words(bytes.size() / 2);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 2);
    if (SendWords(words.data(), words.size(), address)) Send(6);
}

void CNuvScriptExt::Pushdiska(const CString& file) {
    InFile in(file);
    if (const char* error = OpenError(in)) {
        SetPending(error);
        return;
    }
    if (!Send(161)) return;
    const int32_t free = ReceiveInt();
    if (Pending()) return;
    // The values are counted before anything is pushed: more than the device has room for
    // push nothing, and reading stops at the first value too many.
    const std::size_t room = std::min(static_cast<std::size_t>(std::max(free, 0)), kMemoryWords);
    std::vector<float> values;
    if (!ReadFloats(in, room, values)) {
        SetPending("File not found.");
        return;
    }
    if (values.size() > room) {
        SetPending("Stack overflow trying to push buffer.");
        return;
    }
    PushFloats(values);
}

void CNuvScriptExt::Dama2disk16(int32_t buffer, const CString& file, int32_t append) {
    uint32_t address, size;
    if (!Send(164, {{false, buffer, 0}}) || !ReceivePlace(address, size)) return;
    std::vector<uint16_t> words(size / 2);
    if (!ReceiveWords(words.data(), words.size(), address)) return;
    if (!WriteFile(file, words.data(), 2 * words.size(), append != 0)) SetPending("File access error.");
}

void CNuvScriptExt::Disk2dama16(int32_t buffer, const CString& file, int32_t position) {
    uint32_t address, size;
    if (!Send(164, {{false, buffer, 0}}) || !ReceivePlace(address, size)) return;
    InFile in(file);
    if (const char* error = OpenError(in)) {
        SetPending(error);
        return;
    }
    const std::uint64_t fileWords = in.size() / 2;
    if (position < 0 || fileWords <= static_cast<std::uint64_t>(position)) {
        SetPending("Seek position beyond end of file.");
        return;
    }
    // The buffer takes the file from the position on, and no more of it is read; what the
    // file lacks stays zero.
    std::vector<uint16_t> words(size / 2, 0);
    const std::uint64_t from = 2 * static_cast<std::uint64_t>(position);
    std::vector<char> bytes;
    if (!in.Read(from, 2 * words.size(), bytes)) {
        SetPending("File not found.");
        return;
    }
    if (const std::size_t n = bytes.size() / 2) std::memcpy(words.data(), bytes.data(), 2 * n);
    SendWords(words.data(), words.size(), address);
}

void CNuvScriptExt::Parse(const CString& text) {
    if (!Send(163)) return;
    const int32_t depth = ReceiveInt();
    if (Pending()) return;
    if (depth == 0) {
        SetPending("Must have a stacked buffer to parse values into.");
        return;
    }
    // Runs of number characters are the values; any other character ends one.
    const std::string scanned = text.str() + "~";
    std::string number;
    int32_t index = 0;
    for (const char c : scanned) {
        if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'E' || c == 'e') {
            number += c;
            continue;
        }
        if (number.find_first_of("0123456789") != std::string::npos) {
            const auto value = static_cast<float>(vld::text::LeadingDouble(number));
            if (!Send(188, {{false, index++, 0}, {true, 0, value}})) return;
        }
        number.clear();
    }
}
