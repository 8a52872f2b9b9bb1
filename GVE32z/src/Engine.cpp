/*
 * Holds the engine's shared state and the helpers that work on it. The host installs its functions
 * through SetCallbackAddr, and the wrappers here test for a missing one, except valueSource, which
 * relies on a prior hasValueSource. Loaded CSV tables sit in slots reached by generation-checked
 * handles, so a handle copied along with a record can still be looked up but frees nothing through
 * the copy. Stored file names pass through localName and resolveStored before openStored opens
 * them; readLine and the number parsers serve for taking text apart. The prompt and source tables
 * are filled on first use.
 */
#include "Engine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "L2drv32c.h"
#include "vld/wholefile.h"

namespace gve {
namespace {

struct Callbacks {
    GVErrorFn error = nullptr;
    GVValuePromptFn valuePrompt = nullptr;
    GVNamePromptFn namePrompt = nullptr;
    GVValueSourceFn valueSource = nullptr;
    GVVarInitFn varInit = nullptr;
};
Callbacks g_cb;

constexpr int kTypes = 20, kItems = 10, kKinds = 20, kTextSize = 100;
char g_prompt[kTypes][kItems][kTextSize];
char g_srcstr[kKinds][kTextSize];
bool g_tablesReady = false;
char g_none[1] = {0};

void setText(char* dst, const char* text) {
    std::strncpy(dst, text, kTextSize - 1);
    dst[kTextSize - 1] = 0;
}

// A slot is free while table is null. The generation outlives the table: it starts at 1 and rises
// with each release, which makes old handles to a reused slot fail.
struct Slot {
    std::uint32_t generation = 1;
    std::unique_ptr<CsvTable> table;
    const void* owner = nullptr;
};
// Slots are emptied but not erased, since a handle holds an index. The tables hang on unique_ptr,
// so a pointer from csvFind survives growth of this vector and lasts until its table is released.
std::vector<Slot> g_csv;

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void report(std::string_view title, std::string_view detail) {
    if (!g_cb.error)
        return;
    const std::string t(title), d(detail);
    g_cb.error(t.c_str(), d.c_str());
}

bool askValue(float* result, const std::string& prompt, const std::string& unit, float current, float low,
              float high) {
    return g_cb.valuePrompt && g_cb.valuePrompt(result, prompt.c_str(), unit.c_str(), current, low, high) != 0;
}

bool askName(char* name, const std::string& prompt) {
    if (!g_cb.namePrompt || g_cb.namePrompt(name, prompt.c_str()) == 0)
        return false;
    name[99] = 0;
    return true;
}

bool hasValueSource() { return g_cb.valueSource != nullptr; }
float valueSource(unsigned char* variable, int index) { return g_cb.valueSource(variable, index); }
void varInit(unsigned char* variable, int index) {
    if (g_cb.varInit)
        g_cb.varInit(variable, index);
}

bool reportL2(std::string_view title) {
    char text[256] = {};
    if (!getL2err(text))
        return false;
    text[255] = 0;
    report(title, text);
    return true;
}

std::uint32_t csvStore(CsvTable table, const void* owner) {
    std::size_t i = 0;
    // Takes the first free slot, so released ones are reused before the vector grows. The very
    // first table gets slot 0, generation 1 and handle 0x00010001; once it is released, the next
    // one there gets 0x00020001 and the old handle finds nothing.
    while (i < g_csv.size() && g_csv[i].table)
        ++i;
    if (i == g_csv.size())
        g_csv.emplace_back();
    g_csv[i].table = std::make_unique<CsvTable>(std::move(table));
    g_csv[i].owner = owner;
    // Handle: slot + 1 in the low 16 bits, the slot's generation above; never 0.
    return static_cast<std::uint32_t>(i + 1) | (g_csv[i].generation & 0xFFFFu) << 16;
}

const CsvTable* csvFind(std::uint32_t handle) {
    const std::size_t i = (handle & 0xFFFFu);
    if (i == 0 || i > g_csv.size())
        return nullptr;
    const Slot& s = g_csv[i - 1];
    return s.table && (s.generation & 0xFFFFu) == handle >> 16 ? s.table.get() : nullptr;
}

void csvRelease(std::uint32_t handle, const void* owner) {
    if (!csvFind(handle))
        return;
    Slot& s = g_csv[(handle & 0xFFFFu) - 1];
    // A record copied byte for byte carries the same handle but has another address, so it stops
    // here and the loader's table stays.
    if (s.owner != owner)
        return;
    s.table.reset();
    s.owner = nullptr;
    ++s.generation;
}

void csvClear(unsigned char* v) {
    // The handle must be released before the field is zeroed, or the table could no longer be
    // found to free. When v holds only a copied handle, the fields are cleared and the table
    // remains with its owner.
    csvRelease(get<std::uint32_t>(v, off::vCsvTable), v);
    putI(v, off::vCsvTable, 0);
    putI(v, off::vCsvRow, 0);
}

std::string localName(std::string_view stored) {
    std::string s(stored);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Tries the name as spelled, then compares the last component without regard to case. The folder
// part must match as written: Data\Tone.csv finds Data/tone.CSV, but not data/Tone.csv on a
// case-sensitive file system.
std::string resolveStored(std::string_view stored) {
    namespace fs = std::filesystem;
    const std::string name = localName(stored);
    if (name.empty())
        return {};
    std::error_code ec;
    if (fs::is_regular_file(name, ec))
        return name;
    const fs::path path(name);
    const fs::path folder = path.parent_path();
    const std::string leaf = path.filename().string();
    if (leaf.empty())
        return {};
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (equalNoCase(it->path().filename().string(), leaf) && it->is_regular_file(ec))
            return (folder / it->path().filename()).string();
    }
    return {};
}

std::FILE* openStored(std::string_view stored, const char* mode) {
    const std::string name = resolveStored(stored);
    if (name.empty()) return nullptr;
    // Stored files are read: a pipe is refused at once rather than waited on.
    if (mode && mode[0] == 'r' && std::string_view(mode).find('+') == std::string_view::npos)
        return vld::files::OpenRegularFile(name);
    return std::fopen(name.c_str(), mode);
}

bool readLine(std::FILE* f, std::string& line, std::size_t limit) {
    bool longer = false;
    return readLine(f, line, limit, longer);
}

bool readLine(std::FILE* f, std::string& line, std::size_t limit, bool& longer) {
    line.clear();
    longer = false;
    // Editors and spreadsheets may open a UTF-8 text file with a byte order mark: it is no
    // part of the first line.
    if (std::ftell(f) == 0) {
        // Without a mark, rewind puts the bytes back in play and also clears the end-of-file state
        // that a file shorter than three bytes has just set.
        unsigned char mark[3] = {};
        if (std::fread(mark, 1, 3, f) != 3 || mark[0] != 0xEF || mark[1] != 0xBB || mark[2] != 0xBF)
            std::rewind(f);
    }
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // With limit 5, "abcde" is kept as "abcd" and sets longer, while "abcd" followed by CR LF
        // does not. Reading goes on to the newline so that the next call starts on a fresh line.
        if (line.size() + 1 < limit)
            line.push_back(static_cast<char>(c));
        else if (c != '\r')
            longer = true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

namespace {
// As scanf's "%f"/"%d" in the C locale: blanks skipped, an optional sign, the number.
template <typename T>
bool parseNumber(const char*& p, const char* end, T& v) {
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char* q = p;
    if (q < end && *q == '+')
        ++q;
    // On failure, out of range included, p and v keep their values. From "  +12,7" parseInt reads
    // 12 and leaves p on the comma; the plus is stepped over above because from_chars accepts only
    // a minus.
    const auto [next, ec] = std::from_chars(q, end, v);
    if (ec != std::errc())
        return false;
    p = next;
    return true;
}
}  // namespace

bool parseFloat(const char*& p, const char* end, float& v) { return parseNumber(p, end, v); }

bool parseInt(const char*& p, const char* end, int& v) { return parseNumber(p, end, v); }

void ensureTables() {
    if (g_tablesReady)
        return;
    g_tablesReady = true;
    // Fills every entry first, so that gaps show as dots: types 9 and 19 have no row below, and
    // source kinds 15 to 19 have no name.
    for (auto& type : g_prompt)
        for (auto& item : type)
            setText(item, "...");
    for (auto& k : g_srcstr)
        setText(k, "...");
    static const char* const kinds[] = {"Undefined", "Constant", "Linear Step", "Log Step (base 2)",
                                        "Log Step (base 10)", "Random per SGI", "Prompted (level 1)",
                                        "Prompted (level 2)", "Schedule File", "Sch File (prompted)",
                                        "Alternating", "Value List", "Dynamic", "CSV File", "Randomized"};
    for (int k = 0; k < 15; ++k)
        setText(g_srcstr[k], kinds[k]);
    struct Row {
        int type;
        const char* name;
        std::pair<int, const char*> items[6];
    };
    static const Row rows[] = {
        {0, "Nop", {}},
        {1, "Tone", {{1, "Level (db)"}, {2, "Frequency (Hz)"}, {3, "Phase (degrees)"}}},
        {2, "Sweep", {{1, "Level (dB)"}, {2, "Start Freq. (Hz)"}, {3, "Sweep Rate (Hz/s)"}, {4, "Phase (degrees)"}}},
        {3, "Gauss", {{1, "Level (dB)"}}},
        {4, "Flat", {{1, "Level (dB)"}}},
        {5, "Click", {{1, "Level One (dB)"}, {2, "Level Two (dB)"}, {3, "Polarity (+/- 1)"}, {4, "Dur. One (ms)"},
                      {5, "Dur. Two (ms)"}}},
        {6, "DC Shift", {{1, "Level (dB)"}}},
        {7, "File16", {{6, "File Name"}}},
        {8, "File*", {{1, "File Type"}, {2, "Seek Postion"}, {3, "Excerpt Size"}, {4, "Indirect File Offset"},
                      {6, "File Name"}}},
        {10, "Nop", {}},
        {11, "Tone", {{1, "Level (dB)"}, {2, "Frequency (Hz)"}, {3, "Phase (degrees)"}}},
        {12, "Band", {{1, "Low Freq. Level (dB)"}, {2, "High Freq. Level (dB)"}, {3, "Center Freq. (Hz)"},
                      {4, "Band Width (Oct)"}, {5, "Roll-off (dB/oct)"}}},
        {13, "Range", {{1, "Low Freq. Level (dB)"}, {2, "High Freq. Level (dB)"}, {3, "Low Freq (Hz)"},
                       {4, "High Freq (Hz)"}, {5, "Roll-off (dB/oct)"}}},
        {14, "Click", {{1, "Low Freq. Level (dB)"}, {2, "Hi Freq. Level (dB)"}, {3, "Low Freq. (Hz)"},
                       {4, "High Freq. (Hz)"}, {5, "Roll-off (dB/oct)"}}},
        {15, "Harm", {{1, "Fund. Level (dB)"}, {2, "Fund. Freq. (Hz)"}, {3, "Freq. Sep. (Hz)"},
                      {4, "Roll-off (dB/Comp)"}, {5, "No. Comp. (0=inf)"}}},
        {16, "DC Shift", {{1, "Level (dB)"}}},
        {17, "File16", {{6, "File Name"}}},
        {18, "FileF", {{6, "File Name"}}},
    };
    for (const Row& r : rows) {
        setText(g_prompt[r.type][0], r.name);
        // Unused places in items are zeroed to item 0 with null text; the test keeps them away
        // from setText and from the type's name in item 0.
        for (const auto& [item, text] : r.items)
            if (text)
                setText(g_prompt[r.type][item], text);
    }
}

}  // namespace gve

void SetCallbackAddr(int slot, void* function) {
    using namespace gve;
    switch (slot) {
    case 0: g_cb.error = reinterpret_cast<GVErrorFn>(function); break;
    case 1: g_cb.valuePrompt = reinterpret_cast<GVValuePromptFn>(function); break;
    case 2: g_cb.namePrompt = reinterpret_cast<GVNamePromptFn>(function); break;
    case 3: g_cb.valueSource = reinterpret_cast<GVValueSourceFn>(function); break;
    case 4: g_cb.varInit = reinterpret_cast<GVVarInitFn>(function); break;
    default: break;
    }
}

void InitSigStuff(void) { gve::ensureTables(); }

// Item 0 is the type's name and higher items its parameters: GetPrompt(1, 2) gives "Frequency
// (Hz)". The pointer leads into the shared table, while an index out of range gets a one-byte
// empty string rather than null.
char* GetPrompt(int type, int item) {
    gve::ensureTables();
    if (type < 0 || type >= gve::kTypes || item < 0 || item >= gve::kItems)
        return gve::g_none;
    return gve::g_prompt[type][item];
}

char* GetSrcstr(int kind) {
    gve::ensureTables();
    if (kind < 0 || kind >= gve::kKinds)
        return gve::g_none;
    return gve::g_srcstr[kind];
}
