/*
 * Loads and saves the shell's preferences in the current user's settings, lends out the fixed
 * command tables of the tool bars, and lists the package folders on disk. Loading and saving share
 * one key and the same value names, so a name changed in one must change in the other. Package ids
 * come from a counter that runs on for the life of the process, so a second listing gives the same
 * folders new ids.
 */
#include "vld/shell/frame.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

#include "vld/settings.h"

namespace vld::shell {

namespace {

using vld::settings::Hive;

std::string FrameKey() { return std::string(kProfileKey) + "\\" + kFrameSection; }

// The number may be stored as a Dword or as text. A missing value, an empty text or another type
// gives the fallback; other text gives whatever LeadingNumber makes of it.
int ReadPreference(const char* name, int fallback) {
    const auto v = vld::settings::read(Hive::CurrentUser, FrameKey(), name);
    if (!v) return fallback;
    if (v->type == vld::settings::Type::Dword) return static_cast<int>(v->dword);
    if (v->type == vld::settings::Type::String) {
        const int n = LeadingNumber(v->text);
        return v->text.empty() ? fallback : n;
    }
    return fallback;
}

constexpr UINT kProcessors[] = {32958, 32959, 32960, 32961, 32962, 0, 32963};
constexpr UINT kImplement[] = {32854, 0, 32838, 0, 32839, 32836, 0, 32837, 32841, 0, 32905, 32887, 0, 32922, 32878};
constexpr UINT kFile[] = {57600, 57601, 57603, 0,     57635, 57634, 57637, 0,     33082, 33083,
                          33084, 0,     57607, 57664, 0,     44553, 44560, 32775, 32776, 44545};
constexpr UINT kComponents[] = {32885, 33025, 32965, 32966, 0,     32855, 32857, 32858, 32907,
                                33074, 32859, 32860, 32861, 32868, 32862, 32863, 32864, 32865,
                                32925, 32890, 32866, 33076, 32928, 32884, 0,     33020};
constexpr UINT kTrigger[] = {32820, 32916, 32917, 0, 32821, 32918, 32919, 0, 32822, 32823, 32824, 32825};
constexpr UINT kComComp[] = {32930, 32986, 0, 32940, 32941, 0, 32969, 32970, 0, 32944, 32945, 33060, 0, 32946, 32947, 0, 32948};

constexpr ToolBarTable kTables[] = {
    {kProcessorsBar, "Processors", kProcessors}, {kImplementBar, "Implement", kImplement},
    {kFileBar, "File", kFile},                   {kComponentsBar, "Components", kComponents},
    {kTriggerBar, "Trigger", kTrigger},          {kComCompBar, "ComComp", kComComp},
};

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so characters go in as unsigned
    // char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::atomic<int>& PackageCounter() {
    static std::atomic<int> next{kFirstPackageId};
    return next;
}

}  // namespace

Preferences LoadPreferences() {
    Preferences p;
    // A flag is on for any number but 0: a stored 5 loads as true and is saved back as 1.
    p.minimiseDelay = ReadPreference("Compiler Mini Delay", 1) != 0;
    p.sortComponents = ReadPreference("Sort component list", 0) != 0;
    p.embedObjectFile = ReadPreference("Embed KHO object file", 1) != 0;
    p.sheetWidth = ReadPreference("Default Sheet Size X", 1023);
    p.sheetHeight = ReadPreference("Default Sheet Size Y", 783);
    return p;
}

bool SavePreferences(const Preferences& p, std::string* why) {
    using vld::settings::Value;
    const std::string key = FrameKey();
    // One replacement of the settings file for all of them.
    return vld::settings::writeValues(
        Hive::CurrentUser, key,
        {{"Compiler Mini Delay", Value::number(p.minimiseDelay ? 1 : 0)},
         {"Sort component list", Value::number(p.sortComponents ? 1 : 0)},
         {"Embed KHO object file", Value::number(p.embedObjectFile ? 1 : 0)},
         {"Default Sheet Size X", Value::number(static_cast<std::uint32_t>(p.sheetWidth))},
         {"Default Sheet Size Y", Value::number(static_cast<std::uint32_t>(p.sheetHeight))}},
        why);
}

std::span<const ToolBarTable> ToolBarTables() { return kTables; }

// The pointer leads into the static table, so it stays valid and must not be freed; an unknown id
// gives nullptr.
const ToolBarTable* FindToolBar(int id) {
    for (const ToolBarTable& t : kTables)
        if (t.id == id) return &t;
    return nullptr;
}

std::vector<PackageFolder> ListPackageFolders(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<PackageFolder> out;
    std::error_code ec;
    const fs::path base = root / "VLDPM";
    if (!fs::is_directory(base, ec)) return out;
    // The folders are listed without changing the process's current folder, which later
    // relative reads depend on.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        PackageFolder p;
        p.name = it->path().filename().string();
        p.folder = it->path();
        // The bitmap's name matches in any case; if several files match, the last one visited
        // wins.
        for (fs::directory_iterator f(p.folder, ec), fend; !ec && f != fend; f.increment(ec))
            if (Lower(f->path().filename().string()) == "tm.bmp" && f->is_regular_file(ec)) p.bitmap = f->path();
        // An error inside one package folder concerns that folder alone: it is still listed, with
        // the bitmap found so far or none.
        ec.clear();
        out.push_back(std::move(p));
    }
    // Directory order is unspecified, so names are sorted without case, then exactly on a tie:
    // "b", "a", "A" become "A", "a", "b".
    std::sort(out.begin(), out.end(), [](const PackageFolder& a, const PackageFolder& b) {
        const std::string la = Lower(a.name), lb = Lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    // Ids are given after the sort so that they rise in the order of the returned list.
    for (PackageFolder& p : out) p.id = PackageCounter()++;
    return out;
}

}  // namespace vld::shell
