#include "vld/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "vld/replacingfile.h"
#include "vld/wholefile.h"

namespace vld::settings {

namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// "HKLM\x\" -> "HKEY_LOCAL_MACHINE\x": one spelling for every comparison.
std::string normaliseKey(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    static const std::pair<std::string_view, std::string_view> shortNames[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"}};
    for (auto [s, l] : shortNames) {
        if (path.size() >= s.size() && iequal(path.substr(0, s.size()), s) &&
            (path.size() == s.size() || path[s.size()] == '\\'))
            return std::string(l) + std::string(path.substr(s.size()));
    }
    return std::string(path);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 | (cp >> 10)));
        out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
    }
}

// UTF-16 to UTF-8; a lone surrogate is kept in the three bytes it would take, so that the way
// back gives the same units.
std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        appendUtf8(out, cp);
    }
    return out;
}

// One character of UTF-8 text at s[pos]; pos moves past it. A byte that starts no sequence of
// the form stands for itself.
std::uint32_t nextChar(std::string_view s, std::size_t& pos) {
    const auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(s[i])); };
    const std::uint32_t lead = b(pos);
    const std::size_t len = lead >= 0xF0 && lead < 0xF5   ? 4
                            : lead >= 0xE0                ? 3
                            : lead >= 0xC2 && lead < 0xE0 ? 2
                                                          : 1;
    if (len > 1 && lead < 0xF5 && pos + len <= s.size()) {
        std::uint32_t cp = lead & (0x7F >> len);
        bool ok = true;
        for (std::size_t i = 1; i < len; ++i) {
            ok &= (b(pos + i) & 0xC0) == 0x80;
            cp = (cp << 6) | (b(pos + i) & 0x3F);
        }
        if (ok && cp >= (len == 3 ? 0x800u : len == 4 ? 0x10000u : 0x80u) && cp < 0x110000) {
            pos += len;
            return cp;
        }
    }
    return b(pos++);
}

// A text of a UTF-16 export (held as UTF-8 while it is parsed) as the 8-bit text a program reads
// ('?' for a character above U+00FF), and as it was where that loses a character.
void narrow(std::string_view utf8, std::string& eight, std::u16string& wide) {
    eight.clear();
    wide.clear();
    bool lossy = false;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::uint32_t cp = nextChar(utf8, pos);
        eight.push_back(cp < 0x100 ? char(cp) : '?');
        appendUtf16(wide, cp);
        lossy |= cp >= 0x100;
    }
    if (!lossy) wide.clear();
}

// Parses a quoted text starting at s[pos] == '"'; pos ends after the closing quote. With wide,
// s is UTF-8 (a UTF-16 export's): out gets the 8-bit text and wide the text as it was, where
// the 8-bit one loses a character.
bool parseQuoted(std::string_view s, std::size_t& pos, std::string& out, std::u16string* wide = nullptr) {
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    std::string utf8;  // with wide: the text, escapes resolved, each byte of one a character
    out.clear();
    const auto put = [&](std::uint32_t cp) {
        if (wide)
            appendUtf8(utf8, cp);
        else
            out.push_back(char(cp));
    };
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            if (wide) narrow(utf8, out, *wide);
            return true;
        }
        if (c == '\\') {
            if (++pos >= s.size()) return false;
            char e = s[pos++];
            if (e == '\\' || e == '"')
                put(std::uint8_t(e));
            else if (e == 'n')
                put('\n');
            else if (e == '0')
                put(0);
            else if (e == 'x' && pos + 1 < s.size() && hexDigit(s[pos]) >= 0 && hexDigit(s[pos + 1]) >= 0) {
                put(std::uint32_t(hexDigit(s[pos]) * 16 + hexDigit(s[pos + 1])));
                pos += 2;
            } else {
                // Not an escape: the backslash stands, and what follows is read as it is.
                put('\\');
                --pos;
            }
        } else {
            put(wide ? nextChar(s, pos) : std::uint8_t(s[pos++]));
        }
    }
    return false;
}

// Windows writes only \\ and \" inside a text; a control byte (a line break would end the line
// and let the rest be read as keys) is written as \xHH, which no Windows export holds. Other
// bytes, those above 0x7F too, stand as they are.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(digits[u >> 4]);
            out.push_back(digits[u & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

bool parseHexList(std::string_view s, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        int hi = hexDigit(s[i]);
        int lo = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (hi < 0) return false;
        if (lo < 0) {
            out.push_back(std::uint8_t(hi));
            i += 1;
        } else {
            out.push_back(std::uint8_t(hi * 16 + lo));
            i += 2;
        }
        if (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t') return false;
    }
    return true;
}

// Windows exports are UTF-16LE with a byte-order mark: parsed as UTF-8 (utf16 set), each text
// then narrowed to 8 bits.
std::string decodeInput(std::string_view bytes, bool& utf16) {
    utf16 = false;
    if (bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xFE) {
        utf16 = true;
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(char16_t(std::uint8_t(bytes[i]) | (unsigned(std::uint8_t(bytes[i + 1])) << 8)));
        return utf16ToUtf8(units);
    }
    if (bytes.size() >= 3 && std::uint8_t(bytes[0]) == 0xEF && std::uint8_t(bytes[1]) == 0xBB &&
        std::uint8_t(bytes[2]) == 0xBF)
        return std::string(bytes.substr(3));
    return std::string(bytes);
}

// A path or name as it stands in the file: the wide form where it has one, else its 8 bits.
std::u16string wideForm(const std::string& eight, const std::u16string& wide) {
    if (!wide.empty()) return wide;
    std::u16string out;
    for (char c : eight) out.push_back(char16_t(std::uint8_t(c)));
    return out;
}

bool iequal16(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// A settings file larger than this is not one the programs wrote.
constexpr std::uintmax_t kLargestSettingsFile = std::uintmax_t(16) << 20;

void toStderr(const std::string& text) { std::fprintf(stderr, "settings: %s\n", text.c_str()); }

std::mutex g_reportLock;
NoticeHandler g_notice = toStderr;
std::map<std::string, std::string> g_reported;  // file -> what was said of it
bool g_writeFailureSaid = false;                // to the handler now set
std::set<std::string> g_callerSaid;             // write failures callers said (file, reason)

// Said once per file and run (again only when what is wrong changes).
void reportErrors(const std::filesystem::path& file, const std::vector<std::string>& errors, bool unreadable) {
    if (errors.empty()) return;
    std::string text = "The settings file " + file.string();
    if (unreadable) {
        // The reason is a sentence of its own ("Is a folder, not a file."): here a clause.
        std::string why = errors.front();
        while (!why.empty() && why.back() == '.') why.pop_back();
        if (!why.empty()) why[0] = lower(why[0]);
        text += " cannot be read (" + why + "): the program runs on its defaults and saves no setting into it.";
    }
    else {
        text += " has lines that cannot be read (";
        for (std::size_t i = 0; i < errors.size() && i < 3; ++i) text += (i ? "; " : "") + errors[i];
        if (errors.size() > 3) text += "; ...";
        text += "): the program uses its other values and saves no setting into it until they are mended.";
    }
    NoticeHandler notice;
    {
        std::lock_guard g(g_reportLock);
        auto& prev = g_reported[file.string()];
        if (prev == text) return;
        prev = text;
        notice = g_notice;
    }
    notice(text);
}

// The file's values, and whether it could be read whole: a file that cannot be read (or has lines
// that cannot) is never written over, so that one program cannot lose every program's settings.
struct Loaded {
    Store store;
    bool usable = true;
};

Loaded loadFile(const std::filesystem::path& file) {
    Loaded out;
    vld::files::ReadFailure failure;
    std::vector<std::string> errors;
    const std::optional<std::string> text = vld::files::ReadWholeFile(file, &failure, kLargestSettingsFile);
    if (!text) {
        if (failure.error != ENOENT) {
            errors.push_back(failure.why);
            out.usable = false;
        }
        reportErrors(file, errors, true);
        return out;
    }
    out.store = Store::parse(*text, &errors);
    out.usable = errors.empty();
    reportErrors(file, errors, false);
    return out;
}

// The file a chain of links at path ends in, even where it does not exist yet: the lock of a file
// reached through two names is one lock.
std::filesystem::path followLinks(std::filesystem::path path) {
    std::error_code ec;
    if (std::filesystem::path real = std::filesystem::canonical(path, ec); !ec) return real;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
         ++hops) {
        std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// The longest a writer waits for another program's write to end: one stopped while it holds the
// lock (a debugger, Ctrl+Z, a hung file server) must not hold up every other program for good.
constexpr auto kLockWait = std::chrono::seconds(3);

// Writers in other processes (every program shares the user's file) wait on a lock held from
// reading the file to replacing it, so that each applies its change to what the last one wrote.
// The lock is on a file of its own beside the settings file, opened for writing: a network file
// system emulates the lock with a byte-range lock that needs a descriptor open for writing (NFS)
// or is mandatory, so that nothing else could read a locked file meanwhile (SMB). Where the file
// system has no lock at all, or the folder gives no room for the lock file, the write goes ahead
// as it did before there was a lock (the replacement then says what stops it).
class HiveLock {
public:
    bool take(const std::filesystem::path& file, std::string* why) {
        const std::filesystem::path target = followLinks(file);
        std::filesystem::path lockFile = target;
        lockFile += ".lock";
        std::error_code ec;
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
        for (;;) {
            // Counted from each lock file anew: a holder that lets go removes it, so waiting on
            // the next one is waiting behind writers that finish, not on a stuck one.
            const auto deadline = std::chrono::steady_clock::now() + kLockWait;
            // Never waits on a pipe, takes a terminal or follows a link planted at its name.
            m_fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                          0666);
            if (m_fd < 0) {
                if (errno == EACCES || errno == EPERM || errno == EROFS) return true;
                return fail(lockFile, "opened", why);
            }
            m_name = lockFile;
            auto pause = std::chrono::milliseconds(1);
            int locked;
            while ((locked = ::flock(m_fd, LOCK_EX | LOCK_NB)) != 0) {
                if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
                    close(true);
                    return true;
                }
                if (errno == EINTR) continue;
                // Held by another: a local disk says EWOULDBLOCK, an SMB home EACCES (as its
                // server's "lock not granted" does), others EAGAIN.
                if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES)
                    return fail(lockFile, "locked", why);
                if (std::chrono::steady_clock::now() >= deadline) {
                    close();
                    if (why)
                        *why = "Another program has held its lock " + lockFile.string() +
                               " for longer than " + std::to_string(std::chrono::seconds(kLockWait).count()) +
                               " seconds.";
                    return false;
                }
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(10));
            }
            // A lock file someone removed and made again while this one waited is not the lock
            // the others hold.
            struct stat held {}, named {};
            if (::fstat(m_fd, &held) == 0 && ::stat(lockFile.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                m_held = true;
                return true;
            }
            close();
        }
    }
    ~HiveLock() { close(m_held); }

private:
    // The holder removes the lock file as it lets go, so that nothing is left beside the settings;
    // a writer that waited on the removed one sees that and takes the next.
    void close(bool remove = false) {
        if (m_fd < 0) return;
        if (remove) ::unlink(m_name.c_str());
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
        m_held = false;
    }
    bool fail(const std::filesystem::path& file, const char* step, std::string* why) {
        const int err = errno;
        close();
        if (why)
            *why = std::string("Its lock ") + file.string() + " could not be " + step + ": " +
                   std::strerror(err) + ".";
        return false;
    }
    int m_fd = -1;
    bool m_held = false;
    std::filesystem::path m_name;
};

// The first write of a run that does not land is said (once: a program that saves as it goes
// would otherwise say it at every step). One a caller said in its own words is not the library's
// to say, nor is a later failure of the same file for the same reason; one of another cause is.
thread_local bool t_callerSays = false;  // see CallerSaysFailures

void reportWriteFailure(const std::filesystem::path& file, const std::string& why) {
    NoticeHandler notice;
    {
        std::lock_guard g(g_reportLock);
        const std::string cause = file.string() + '\n' + why;
        if (t_callerSays) {
            g_callerSaid.insert(cause);
            return;
        }
        // A file said to be unreadable was said to take no setting: its writes are not said again.
        if (g_writeFailureSaid || g_callerSaid.contains(cause) || g_reported.contains(file.string())) return;
        g_writeFailureSaid = true;
        notice = g_notice;
    }
    notice("A setting could not be saved in " + file.string() + ". " + why +
           " What could not be saved is lost when the program ends.");
}

std::string fullKey(Hive h, std::string_view key) {
    return normaliseKey(std::string(hiveName(h)) + "\\" + std::string(key));
}

std::mutex g_writeLock;

bool validKey(std::string_view key) {
    for (char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

Value Value::string(std::string s) {
    Value v;
    v.type = Type::String;
    v.text = std::move(s);
    return v;
}

Value Value::utf8String(std::string s) {
    Value v = string(std::move(s));
    v.utf8 = true;
    return v;
}

Value Value::number(std::uint32_t n) {
    Value v;
    v.type = Type::Dword;
    v.dword = n;
    return v;
}

Value Value::binary(std::vector<std::uint8_t> b) {
    Value v;
    v.type = Type::Binary;
    v.bytes = std::move(b);
    return v;
}

std::vector<std::uint8_t> Value::raw() const {
    switch (type) {
        case Type::String: {
            std::vector<std::uint8_t> r(text.begin(), text.end());
            r.push_back(0);
            return r;
        }
        case Type::Dword:
            return {std::uint8_t(dword), std::uint8_t(dword >> 8), std::uint8_t(dword >> 16),
                    std::uint8_t(dword >> 24)};
        case Type::Binary:
            return bytes;
    }
    return {};
}

Store Store::parse(std::string_view input, std::vector<std::string>* errors) {
    Store store;
    const std::string text = decodeInput(input, store.m_utf16);
    const bool wide = store.m_utf16;
    // A key or value of this file: the same path or name, in 8 bits and as it was.
    const auto sameKey = [&](const Key& key, const std::string& k, const std::u16string& w) {
        return iequal(key.path, k) && key.widePath == w;
    };
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            std::string line(text, start, nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            start = nl + 1;
        }
    }
    auto fail = [&](std::size_t lineNo, const std::string& what) {
        if (errors) errors->push_back("line " + std::to_string(lineNo) + ": " + what);
    };

    bool headerSeen = false;
    Key* current = nullptr;
    bool skipKey = false;  // inside a deleted or malformed section
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t lineNo = i + 1;
        std::string line = trim(lines[i]);
        // A trailing backslash continues a hex list on the next line.
        while (!line.empty() && line.back() == '\\' && i + 1 < lines.size() &&
               line.find("=hex") != std::string::npos) {
            line.pop_back();
            line += trim(lines[++i]);
        }
        if (line.empty() || line[0] == ';') continue;
        if (!headerSeen) {
            if (line == kHeader5 || line == kHeader4) {
                headerSeen = true;
                continue;
            }
            fail(lineNo, "not a registry export file (expected \"" + std::string(kHeader5) + "\")");
            headerSeen = true;  // go on: keep what can be read
            if (line[0] != '[' && line[0] != '"' && line[0] != '@') continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                fail(lineNo, "malformed key line");
                current = nullptr;
                skipKey = true;
                continue;
            }
            std::string_view path(line);
            path = path.substr(1, path.size() - 2);
            const bool deletion = !path.empty() && path[0] == '-';
            std::string k = normaliseKey(deletion ? path.substr(1) : path);
            std::u16string w;
            if (wide) {
                const std::string utf8 = std::move(k);
                narrow(utf8, k, w);
            }
            if (deletion) {
                const std::u16string gone = wideForm(k, w);
                std::erase_if(store.m_keys, [&](const Key& key) {
                    const std::u16string p = wideForm(key.path, key.widePath);
                    return iequal16(p, gone) ||
                           (p.size() > gone.size() && iequal16(p.substr(0, gone.size()), gone) &&
                            p[gone.size()] == u'\\');
                });
                current = nullptr;
                skipKey = true;
                continue;
            }
            current = nullptr;
            for (Key& key : store.m_keys)
                if (sameKey(key, k, w)) current = &key;
            if (!current) {
                store.m_keys.push_back(Key{k, {}, w});
                current = &store.m_keys.back();
            }
            skipKey = false;
            continue;
        }
        if (skipKey) continue;
        if (!current) {
            fail(lineNo, "value outside any key");
            continue;
        }
        std::size_t pos = 0;
        std::string name;
        std::u16string wideName;
        if (line[0] == '@') {
            pos = 1;
        } else if (!parseQuoted(line, pos, name, wide ? &wideName : nullptr)) {
            fail(lineNo, "malformed value name");
            continue;
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') {
            fail(lineNo, "expected '=' after the value name");
            continue;
        }
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::string_view rest = std::string_view(line).substr(pos);
        const auto sameName = [&](const Entry& e) { return iequal(e.name, name) && e.wideName == wideName; };
        if (rest == "-") {
            std::erase_if(current->entries, sameName);
            continue;
        }
        Value v;
        if (!rest.empty() && rest[0] == '"') {
            std::size_t p = pos;
            std::string s;
            std::u16string w;
            if (!parseQuoted(line, p, s, wide ? &w : nullptr) ||
                trim(std::string_view(line).substr(p)).size() != 0) {
                fail(lineNo, "malformed text value of \"" + name + "\"");
                continue;
            }
            v = Value::string(std::move(s));
            v.wide = std::move(w);
        } else if (rest.size() > 6 && iequal(rest.substr(0, 6), "dword:")) {
            std::string_view digits = rest.substr(6);
            if (digits.empty() || digits.size() > 8) {
                fail(lineNo, "malformed dword value of \"" + name + "\"");
                continue;
            }
            std::uint32_t n = 0;
            bool ok = true;
            for (char c : digits) {
                int d = hexDigit(c);
                if (d < 0) {
                    ok = false;
                    break;
                }
                n = n * 16 + std::uint32_t(d);
            }
            if (!ok) {
                fail(lineNo, "malformed dword value of \"" + name + "\"");
                continue;
            }
            v = Value::number(n);
        } else if (rest.size() >= 4 && iequal(rest.substr(0, 3), "hex")) {
            std::size_t colon = rest.find(':');
            std::vector<std::uint8_t> bytes;
            if (colon == std::string_view::npos || !parseHexList(rest.substr(colon + 1), bytes)) {
                fail(lineNo, "malformed hex value of \"" + name + "\"");
                continue;
            }
            v = Value::binary(std::move(bytes));
            // "hex(2):" and the like: the registry type, kept for the write back.
            if (const std::string_view tag = rest.substr(3, colon - 3);
                tag.size() > 2 && tag.size() <= 10 && tag.front() == '(' && tag.back() == ')') {
                std::uint32_t n = 0;
                bool ok = true;
                for (char c : tag.substr(1, tag.size() - 2)) {
                    ok &= hexDigit(c) >= 0;
                    n = n * 16 + std::uint32_t(std::max(hexDigit(c), 0));
                }
                if (ok) v.hexType = n;
            }
        } else {
            fail(lineNo, "unknown value type of \"" + name + "\"");
            continue;
        }
        if (auto e = std::find_if(current->entries.begin(), current->entries.end(), sameName);
            e != current->entries.end())
            e->value = std::move(v);
        else
            current->entries.push_back(Entry{std::move(name), std::move(v), std::move(wideName)});
    }
    return store;
}

Store Store::load(const std::filesystem::path& file, std::vector<std::string>* errors) {
    // A missing file is an empty store; anything else that cannot be read is said.
    vld::files::ReadFailure failure;
    const std::optional<std::string> text = vld::files::ReadWholeFile(file, &failure, kLargestSettingsFile);
    if (!text) {
        if (failure.error != ENOENT && errors) errors->push_back(failure.why);
        return {};
    }
    return parse(*text, errors);
}

Store::Key* Store::findKey(std::string_view keyPath) {
    std::string k = normaliseKey(keyPath);
    // A path that holds characters 8 bits cannot is not the one a program names.
    for (auto& key : m_keys)
        if (key.widePath.empty() && iequal(key.path, k)) return &key;
    return nullptr;
}

const Store::Key* Store::findKey(std::string_view keyPath) const {
    return const_cast<Store*>(this)->findKey(keyPath);
}

bool Store::hasKey(std::string_view keyPath) const { return findKey(keyPath) != nullptr; }

const Value* Store::find(std::string_view keyPath, std::string_view name) const {
    const Key* key = findKey(keyPath);
    if (!key) return nullptr;
    for (auto& e : key->entries)
        if (e.wideName.empty() && iequal(e.name, name)) return &e.value;
    return nullptr;
}

Value Store::held(Value v) const {
    if (v.type != Type::String || !v.utf8) return v;
    v.utf8 = false;
    if (m_utf16) {
        const std::string characters = std::move(v.text);
        narrow(characters, v.text, v.wide);
    }
    return v;
}

std::string Store::utf8Text(const Value& v) const {
    if (!m_utf16) return v.text;
    if (!v.wide.empty()) return utf16ToUtf8(v.wide);
    std::string out;
    for (char c : v.text) appendUtf8(out, std::uint8_t(c));
    return out;
}

void Store::set(std::string_view keyPath, std::string_view name, Value v) {
    v = held(std::move(v));
    Key* key = findKey(keyPath);
    if (!key) {
        m_keys.push_back(Key{normaliseKey(keyPath), {}, {}});
        key = &m_keys.back();
    }
    for (auto& e : key->entries)
        if (e.wideName.empty() && iequal(e.name, name)) {
            e.value = std::move(v);
            return;
        }
    key->entries.push_back(Entry{std::string(name), std::move(v), {}});
}

bool Store::erase(std::string_view keyPath, std::string_view name) {
    Key* key = findKey(keyPath);
    if (!key) return false;
    return std::erase_if(key->entries,
                         [&](const Entry& e) { return e.wideName.empty() && iequal(e.name, name); }) > 0;
}

std::string Store::serialise() const {
    // A UTF-16 store is made as UTF-8 first: its 8-bit texts as the characters U+0000..U+00FF
    // they were read from, so that they read back as the same bytes.
    const auto text = [this](const std::string& eight, const std::u16string& wide) {
        if (!m_utf16) return eight;
        if (!wide.empty()) return utf16ToUtf8(wide);
        std::string out;
        for (char c : eight) appendUtf8(out, std::uint8_t(c));
        return out;
    };
    std::string out(kHeader5);
    out += "\n\n";
    for (auto& key : m_keys) {
        out += "[" + text(key.path, key.widePath) + "]\n";
        for (auto& e : key.entries) {
            out += e.name.empty() ? std::string("@") : quote(text(e.name, e.wideName));
            out += "=";
            switch (e.value.type) {
                case Type::String:
                    out += quote(text(e.value.text, e.value.wide));
                    break;
                case Type::Dword: {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "dword:%08x", e.value.dword);
                    out += buf;
                    break;
                }
                case Type::Binary: {
                    char tag[24];
                    if (e.value.hexType == 3)
                        std::snprintf(tag, sizeof tag, "hex:");
                    else
                        std::snprintf(tag, sizeof tag, "hex(%x):", e.value.hexType);
                    out += tag;
                    for (std::size_t i = 0; i < e.value.bytes.size(); ++i) {
                        char buf[4];
                        std::snprintf(buf, sizeof buf, "%02x", e.value.bytes[i]);
                        if (i) out += ",";
                        out += buf;
                    }
                    break;
                }
            }
            out += "\n";
        }
        out += "\n";
    }
    if (!m_utf16) return out;
    // As the registry editor writes: UTF-16LE after its byte-order mark, lines ending in CR LF.
    std::u16string units;
    for (std::size_t pos = 0; pos < out.size();) {
        const std::uint32_t cp = nextChar(out, pos);
        if (cp == '\n') units.push_back(u'\r');
        appendUtf16(units, cp);
    }
    std::string bytes = "\xff\xfe";
    for (char16_t u : units) {
        bytes.push_back(char(u & 0xFF));
        bytes.push_back(char(u >> 8));
    }
    return bytes;
}

bool Store::save(const std::filesystem::path& file, std::string* error) const {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // Replaced whole, keeping its permissions and group, and through a link the file it names
    // (settings kept with the user's other dotfiles elsewhere).
    std::string why;
    if (vld::ReplaceFileContents(file, serialise(), &why)) return true;
    if (error) *error = file.string() + ": " + why;
    return false;
}

const char* hiveName(Hive h) { return h == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

std::filesystem::path hiveFile(Hive h) {
    const char* env = std::getenv(h == Hive::LocalMachine ? "VLD_HKLM_FILE" : "VLD_HKCU_FILE");
    if (env && *env) return env;
    if (h == Hive::LocalMachine) return "/etc/vld/HKLM.reg";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / "vld" / "HKCU.reg";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".config" / "vld" / "HKCU.reg";
}

void setNoticeHandler(NoticeHandler handler) {
    std::lock_guard g(g_reportLock);
    g_notice = handler ? handler : toStderr;
    g_writeFailureSaid = false;
    g_callerSaid.clear();
}

namespace {
Store loadHive(Hive h) { return loadFile(hiveFile(h)).store; }
}  // namespace

std::optional<Value> read(Hive h, std::string_view key, std::string_view name) {
    Store s = loadHive(h);
    if (const Value* v = s.find(fullKey(h, key), name)) return *v;
    return std::nullopt;
}

std::optional<std::string> readString(Hive h, std::string_view key, std::string_view name) {
    auto v = read(h, key, name);
    if (!v || v->type != Type::String) return std::nullopt;
    return v->text;
}

std::optional<std::string> readUtf8String(Hive h, std::string_view key, std::string_view name) {
    Store s = loadHive(h);
    const Value* v = s.find(fullKey(h, key), name);
    if (!v || v->type != Type::String) return std::nullopt;
    return s.utf8Text(*v);
}

std::optional<std::uint32_t> readDword(Hive h, std::string_view key, std::string_view name) {
    auto v = read(h, key, name);
    if (!v || v->type != Type::Dword) return std::nullopt;
    return v->dword;
}

bool keyExists(Hive h, std::string_view key) { return loadHive(h).hasKey(fullKey(h, key)); }

bool writeValues(Hive h, std::string_view key, const std::vector<Change>& changes, std::string* error) {
    const std::filesystem::path file = hiveFile(h);
    std::string why;
    const auto failed = [&](bool say) {
        if (error) *error = file.string() + ": " + why;
        if (say) reportWriteFailure(file, why);
        return false;
    };
    if (!validKey(key)) {
        why = "A key name holds a control character.";
        return failed(true);
    }
    const std::string path = fullKey(h, key);
    std::lock_guard g(g_writeLock);
    HiveLock lock;
    if (!lock.take(file, &why)) return failed(true);
    // Read again under the lock: another program may have written since.
    Loaded loaded = loadFile(file);
    if (!loaded.usable) {
        // Said already, as a file that cannot be read.
        why = "It cannot be read whole, so it is not written over.";
        return failed(false);
    }
    Store& s = loaded.store;
    bool changed = false;
    for (const Change& c : changes) {
        if (c.value) {
            const Value* old = s.find(path, c.name);
            Value v = s.held(*c.value);
            if (old && *old == v) continue;
            s.set(path, c.name, std::move(v));
            changed = true;
        } else {
            changed |= s.erase(path, c.name);
        }
    }
    // Nothing to change: the file is left as it is, not written again.
    if (!changed) return true;
    if (s.save(file, &why)) return true;
    if (error) *error = why;
    // The reason without the file's name, which the notice says first.
    if (const std::string named = file.string() + ": "; why.starts_with(named)) why.erase(0, named.size());
    reportWriteFailure(file, why);
    return false;
}

CallerSaysFailures::CallerSaysFailures() : m_outer(t_callerSays) {
    t_callerSays = true;
}

CallerSaysFailures::~CallerSaysFailures() {
    t_callerSays = m_outer;
}

bool write(Hive h, std::string_view key, std::string_view name, const Value& v, std::string* error) {
    return writeValues(h, key, {Change{std::string(name), v}}, error);
}

bool erase(Hive h, std::string_view key, std::string_view name, std::string* error) {
    return writeValues(h, key, {Change{std::string(name), std::nullopt}}, error);
}

}  // namespace vld::settings
