#pragma once
// The program's resources: byte blocks registered under a module name, a type name and an
// integer id, the way a program carries its symbols and icons inside its own image. Programs
// fill the store at start-up from files embedded at build time; tests register blocks
// directly. Module and type names compare without regard to ASCII case, as resource names do.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vld/wintypes.h"

namespace vld::diagram {

// Resource types the diagram code looks up.
inline constexpr std::string_view RT_SYMBOL = "Symbol";
inline constexpr std::string_view RT_ICON = "ICON";
inline constexpr std::string_view RT_GROUP_ICON = "GROUP_ICON";
inline constexpr std::string_view RT_BITMAP = "BITMAP";

// A registered block. It stays valid while held, even when the store replaces or drops it.
using ResourceBlock = std::shared_ptr<const std::vector<BYTE>>;

// One entry of a table compiled into a program.
struct ResourceEntry {
    const char* module;
    const char* type;
    int id;
    const BYTE* data;
    std::size_t size;
};

class ResourceStore {
public:
    ResourceStore() = default;
    ResourceStore(const ResourceStore&) = delete;
    ResourceStore& operator=(const ResourceStore&) = delete;

    // Replaces a block registered under the same key.
    void Register(std::string_view module, std::string_view type, int id, std::vector<BYTE> bytes);
    void Register(std::string_view module, std::string_view type, int id, std::span<const BYTE> bytes) {
        Register(module, type, id, std::vector<BYTE>(bytes.begin(), bytes.end()));
    }
    void RegisterTable(std::span<const ResourceEntry> table);
    // FALSE when nothing was registered under the key.
    BOOL Unregister(std::string_view module, std::string_view type, int id);
    // Drops every block of the module, or of every module for an empty name.
    void Clear(std::string_view module = {});

    // Null when the module holds no such resource.
    ResourceBlock Find(std::string_view module, std::string_view type, int id) const;
    // The application's resource modules, searched in order by FindInApplication. Each
    // registered module is added once.
    void AddApplicationModule(std::string_view module);
    void RemoveApplicationModule(std::string_view module);
    const std::vector<std::string>& GetApplicationModules() const { return m_appModules; }
    // The first application module holding the resource; null when none does.
    ResourceBlock FindInApplication(std::string_view type, int id, std::string* foundIn = nullptr) const;

    std::size_t GetCount() const { return m_entries.size(); }

private:
    struct Entry {
        std::string module;
        std::string type;
        int id;
        ResourceBlock block;
    };
    const Entry* find(std::string_view module, std::string_view type, int id) const;

    std::vector<Entry> m_entries;
    std::vector<std::string> m_appModules;
};

// The process-wide store. Used from the user-interface thread only, like the drawings.
ResourceStore& Resources();

}  // namespace vld::diagram
