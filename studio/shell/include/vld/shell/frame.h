#pragma once
// The main frame's rules without windows: the five preferences in the profile, the tool bars'
// button tables, and the macro package folders.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "vld/shell/dialogs.h"
#include "vld/wintypes.h"

namespace vld::shell {

// The program's profile: HKCU "Software\VLD\TAvixEx\<section>".
inline constexpr const char* kProfileKey = "Software\\VLD\\TAvixEx";
inline constexpr const char* kFrameSection = "TavixEx Section";

// The five preferences, each at its default when the profile lacks it.
Preferences LoadPreferences();
// Writes all five; false, with the reason in why, when the profile cannot be written.
bool SavePreferences(const Preferences& values, std::string* why = nullptr);

// The tool bars by window id, in their docking order, and their buttons (0 a separator).
enum ToolBarId : int {
    kProcessorsBar = 128,
    kImplementBar = 129,
    kFileBar = 130,
    kComponentsBar = 131,
    kTriggerBar = 132,
    kComCompBar = 133,
    kPackageBar = 0xE800,
};
struct ToolBarTable {
    int id;
    const char* title;
    std::span<const UINT> buttons;
};
// The six tool bars of the command tables, in creation order (the package bar is built from
// the packages).
std::span<const ToolBarTable> ToolBarTables();
const ToolBarTable* FindToolBar(int id);

// The macro package folders under "VLDPM" of a root: every subfolder in case-insensitive name
// order, each with the next sequence id of the process (from 56000; unusable folders use
// theirs up too); usable when it holds "tm.bmp" (any case), whose path is given.
struct PackageFolder {
    int id = 0;
    std::string name;
    std::filesystem::path folder;
    std::filesystem::path bitmap;  // empty: the package is unusable
};
inline constexpr int kFirstPackageId = 56000, kLastHandledPackageId = 56016;
std::vector<PackageFolder> ListPackageFolders(const std::filesystem::path& root);

}  // namespace vld::shell
