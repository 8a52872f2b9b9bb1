#pragma once
// Loading a library by name from a folder and looking up its functions.
//
// Names are the system's own library names ("KTcoHelper", "KTcoHelper.dll"): the file
// looked for is "<name>.so" in the folder, and since names come from a case-insensitive
// system, a file whose name matches without regard to case is taken when the exact one is
// missing. A name with a '/' is opened as given.
#include <filesystem>
#include <string>
#include <string_view>

#include "vld/export.h"

namespace vld::dynlib {

// The process's library search folder (SetDllDirectory on the original platform): where
// names without a folder are looked for when no folder is given.
VLD_EXPORT void setSearchFolder(const std::filesystem::path& folder);
VLD_EXPORT std::filesystem::path searchFolder();

// "KTco.dll" -> "KTco.so", "KTco" -> "KTco.so", "libx.so.1" stays.
VLD_EXPORT std::string libraryFileName(std::string_view name);

class VLD_EXPORT Library {
public:
    Library() = default;
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens name from folder (the search folder when empty); false with error() on failure.
    bool open(std::string_view name, const std::filesystem::path& folder = {});
    // nullptr with error() when the library has no such function.
    void* symbol(const char* name);
    template <class F>
    F function(const char* name) {
        return reinterpret_cast<F>(symbol(name));
    }
    void close();

    bool isOpen() const { return m_handle != nullptr; }
    explicit operator bool() const { return isOpen(); }
    const std::filesystem::path& path() const { return m_path; }
    const std::string& error() const { return m_error; }
    void* handle() const { return m_handle; }

private:
    void* m_handle = nullptr;
    std::filesystem::path m_path;
    std::string m_error;
};

}  // namespace vld::dynlib
