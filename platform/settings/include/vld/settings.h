#pragma once
// Registry keys and values (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER) kept in files of the
// registry export text form, so a setting exported on Windows can be dropped in as it is:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Veldane\VLD Drivers]
//   "BasePath"="/opt/vld"
//   "Timeout"=dword:0000000a
//   "Blob"=hex:01,02,ff
//
// Each hive's file is named by an environment variable (VLD_HKLM_FILE, VLD_HKCU_FILE),
// else HKCU lives in $XDG_CONFIG_HOME/vld/HKCU.reg and HKLM in /etc/vld/HKLM.reg.
// Key paths and value names compare without regard to case, as on the original system.
// A UTF-16 export (what the Windows registry editor writes) stays one: its texts read as 8-bit
// bytes (a character above U+00FF as '?'), and a write keeps every character and value type of
// what it did not change.
// Reading never needs write access; a malformed file yields the values it could read, and a file
// that cannot be read none. Either is said once per run (see setNoticeHandler).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vld/export.h"

namespace vld::settings {

enum class Hive { LocalMachine, CurrentUser };

enum class Type { String, Dword, Binary };

struct VLD_EXPORT Value {
    Type type = Type::String;
    std::string text;            // Type::String (8-bit bytes as stored)
    std::uint32_t dword = 0;     // Type::Dword
    std::vector<std::uint8_t> bytes;  // Type::Binary
    // Type::Binary: the registry type the bytes were stored as: 3 is "hex:", others "hex(N):"
    // (2 an expandable text, 7 a list of texts, 0xb a 64-bit number).
    std::uint32_t hexType = 3;
    // Type::String read from a UTF-16 export with characters text cannot hold: the text as it was.
    std::u16string wide;
    // Type::String to be written: text is characters in UTF-8 (a path, which is the file
    // system's bytes here) rather than 8-bit text, so a UTF-16 export holds those characters.
    bool utf8 = false;

    static Value string(std::string s);
    static Value utf8String(std::string s);
    static Value number(std::uint32_t v);
    static Value binary(std::vector<std::uint8_t> b);
    // The raw bytes a registry read would hand back (string with its NUL, DWORD little-endian).
    std::vector<std::uint8_t> raw() const;
    bool operator==(const Value&) const = default;
};

// One parsed file: keys with their full hive prefix, values in file order.
class VLD_EXPORT Store {
public:
    // A name or path read from a UTF-16 export with characters the 8-bit one cannot hold keeps
    // them in wide; find and set then pass it by (as a program naming it in 8 bits would).
    struct Entry {
        std::string name;  // "" is the key's default value (@)
        Value value;
        std::u16string wideName;
    };
    struct Key {
        std::string path;  // e.g. "HKEY_LOCAL_MACHINE\SOFTWARE\Veldane"
        std::vector<Entry> entries;
        std::u16string widePath;
    };

    // Parses export text; every problem is described in errors (one line each) and skipped.
    static Store parse(std::string_view text, std::vector<std::string>* errors = nullptr);
    // Loads a file; a missing file is an empty store. UTF-16 exports are converted.
    static Store load(const std::filesystem::path& file, std::vector<std::string>* errors = nullptr);

    const Value* find(std::string_view keyPath, std::string_view name) const;
    void set(std::string_view keyPath, std::string_view name, Value v);
    bool erase(std::string_view keyPath, std::string_view name);
    bool hasKey(std::string_view keyPath) const;
    const std::vector<Key>& keys() const { return m_keys; }
    // A value as this store holds it once read (what set keeps): a UTF-8 text becomes the 8-bit
    // text, with its characters beside it, where the store is a UTF-16 export.
    Value held(Value v) const;
    // A text value's characters in UTF-8: an 8-bit file's bytes as they stand, a UTF-16
    // export's characters (those above U+00FF too).
    std::string utf8Text(const Value& v) const;

    // In the file's own form: UTF-16 (with CR LF) for a store read from a UTF-16 export.
    std::string serialise() const;
    // Writes a temporary file beside the target and renames it over it.
    bool save(const std::filesystem::path& file, std::string* error = nullptr) const;

private:
    Key* findKey(std::string_view keyPath);
    const Key* findKey(std::string_view keyPath) const;
    std::vector<Key> m_keys;
    bool m_utf16 = false;
};

// Who is told, once per file and run, that a settings file cannot be read (or has lines that
// cannot), and once per run that a write did not land (the first; a handler set anew hears the
// next): stderr, unless the program's start names where its user looks.
using NoticeHandler = void (*)(const std::string& text);
VLD_EXPORT void setNoticeHandler(NoticeHandler handler);

VLD_EXPORT const char* hiveName(Hive h);  // "HKEY_LOCAL_MACHINE" / "HKEY_CURRENT_USER"
VLD_EXPORT std::filesystem::path hiveFile(Hive h);

// Reads one value of a key below the hive ("SOFTWARE\Veldane\VLD Drivers", "BasePath").
VLD_EXPORT std::optional<Value> read(Hive h, std::string_view key, std::string_view name);
VLD_EXPORT std::optional<std::string> readString(Hive h, std::string_view key, std::string_view name);
// A text value's characters in UTF-8 (a path), whichever form the file has (Store::utf8Text).
VLD_EXPORT std::optional<std::string> readUtf8String(Hive h, std::string_view key, std::string_view name);
VLD_EXPORT std::optional<std::uint32_t> readDword(Hive h, std::string_view key, std::string_view name);
VLD_EXPORT bool keyExists(Hive h, std::string_view key);

// Writes need write access to the hive's file; false (with a reason) when that fails, or when the
// file cannot be read whole (it is then left as it is). Writers in several processes each apply
// their own change to what the others wrote, giving up after a few seconds behind a write that
// does not end (the lock is a file beside the hive's, there while a write runs; a file system
// without locks is written without); a write that changes nothing leaves the file alone. The
// first failed write of a run is said to the notice handler.
struct Change {
    std::string name;
    std::optional<Value> value;  // none erases the value
};
// Several values of one key in one replacement of the file.
VLD_EXPORT bool writeValues(Hive h, std::string_view key, const std::vector<Change>& changes,
                            std::string* error = nullptr);
VLD_EXPORT bool write(Hive h, std::string_view key, std::string_view name, const Value& v,
                      std::string* error = nullptr);
VLD_EXPORT bool erase(Hive h, std::string_view key, std::string_view name, std::string* error = nullptr);

// While one lives, a failed write of this thread is its caller's to say (a command the user chose
// says that what it was to store was not): the run's notice is not used up by it, and a later
// failure of the same file for the same reason is not said again.
class VLD_EXPORT CallerSaysFailures {
public:
    CallerSaysFailures();
    ~CallerSaysFailures();
    CallerSaysFailures(const CallerSaysFailures&) = delete;
    CallerSaysFailures& operator=(const CallerSaysFailures&) = delete;

private:
    bool m_outer;
};

}  // namespace vld::settings
