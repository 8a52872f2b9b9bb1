/*
 * Turns a library name into a file path, loads it with dlopen and keeps the handle in a Library
 * object that closes it. open() takes the given folder, or else the process-wide search folder,
 * which a mutex guards. symbol() needs a successful open() first, and both leave their reason in
 * m_error when they fail.
 */
#include "vld/dynlib.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace vld::dynlib {

namespace {
std::mutex g_lock;
std::filesystem::path g_searchFolder;

// Folds ASCII letters only, so the result does not depend on the locale.
bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

void setSearchFolder(const std::filesystem::path& folder) {
    std::lock_guard g(g_lock);
    g_searchFolder = folder;
}

// Returns a copy made under the lock, so a later setSearchFolder cannot change it in the caller's
// hands.
std::filesystem::path searchFolder() {
    std::lock_guard g(g_lock);
    return g_searchFolder;
}

std::string libraryFileName(std::string_view name) {
    auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    if (name.size() > 4 && iequal(name.substr(name.size() - 4), ".dll")) name.remove_suffix(4);
    // Looks anywhere in the name, so a version suffix as in "libm.so.6" is kept.
    if (name.find(".so") != std::string_view::npos) return std::string(name);
    return std::string(name) + ".so";
}

Library::~Library() { close(); }

// The source's handle becomes null, so only one object closes the library.
Library::Library(Library&& o) noexcept
    : m_handle(std::exchange(o.m_handle, nullptr)), m_path(std::move(o.m_path)), m_error(std::move(o.m_error)) {}

Library& Library::operator=(Library&& o) noexcept {
    if (this != &o) {
        close();
        m_handle = std::exchange(o.m_handle, nullptr);
        m_path = std::move(o.m_path);
        m_error = std::move(o.m_error);
    }
    return *this;
}

// Whatever was open is closed first, so a failed open leaves the object empty.
bool Library::open(std::string_view name, const std::filesystem::path& folder) {
    close();
    m_error.clear();
    std::filesystem::path candidate;
    if (name.find('/') != std::string_view::npos) {
        candidate = std::string(name);
    } else {
        std::filesystem::path dir = folder.empty() ? searchFolder() : folder;
        std::string file = libraryFileName(name);
        // Gives the path a slash; dlopen searches the system's library folders for a bare file
        // name.
        if (dir.empty()) dir = ".";
        candidate = dir / file;
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) {
            // A folder that cannot be listed sets ec and gives no entries; the exact name then
            // goes to dlopen, which reports the failure.
            for (auto& entry : std::filesystem::directory_iterator(dir, ec)) {
                if (iequal(entry.path().filename().string(), file)) {
                    candidate = entry.path();
                    break;
                }
            }
        }
    }
    void* h = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        m_error = e ? e : ("cannot load " + candidate.string());
        return false;
    }
    m_handle = h;
    std::error_code ec;
    auto abs = std::filesystem::absolute(candidate, ec);
    m_path = ec ? candidate : abs.lexically_normal();
    return true;
}

// A successful lookup leaves an older m_error in place, so test the returned pointer, not error().
void* Library::symbol(const char* name) {
    if (!m_handle) {
        m_error = "library not loaded";
        return nullptr;
    }
    ::dlerror();
    void* p = ::dlsym(m_handle, name);
    if (!p) {
        const char* e = ::dlerror();
        m_error = e ? e : (std::string("no function ") + name);
    }
    return p;
}

// Can be called repeatedly. Pointers obtained from symbol() must not be used afterwards.
void Library::close() {
    if (m_handle) ::dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

}  // namespace vld::dynlib
