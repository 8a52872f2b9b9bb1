// cmpgen: writes the component specification folder ("CmpSpec.lst", one specification file
// per group, "Dependency.txt", "WyvaneStandardIO.txt", one symbol file "<token>.sym" per
// component token, and the macro support files "Macro.cmp" and "MacSupport/*.bmp") from the JSON table of components. A table the studio would misread, or
// the device would refuse, stops the build.
//
//   cmpgen <table.json> <output folder>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "macsupport.h"
#include "symbols.h"
#include "vld/clock.h"
#include "vld/program_start.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What the readers take: lines of at most 197 characters, the description after the first
// ':' from column 20, "=default" of a memory parameter from column 11.
constexpr std::size_t kMaxLine = 197;
// Counted from zero: PadTo fills the line to this length, so the ':' becomes character 20, or a
// later one after a long line.
constexpr std::size_t kDescriptionColumn = 20;
// "PAR1 D Buf" has 10 characters and gets one space, which puts the '=' at index 11.
constexpr std::size_t kDefaultColumn = 11;
// kMaxItems also shapes the output: one more than it is written as the minimum of an enumeration.
constexpr std::size_t kMaxPorts = 20, kMaxItems = 32;

// Slots of the device's own link blocks, which the compiler adds itself.
const std::set<unsigned> kLinkBlockSlots = {1, 2, 3, 6, 7};
// Host-side preparations that read a link list: a count, then input addresses.
const std::set<unsigned> kLinkListPreparations = {0x10F0, 0x10F9};

// Not derived from std::exception, so main needs its own catch for it.
struct Failure {
    std::string text;
};

// Ends the whole run, not just the component at hand. Being noreturn, it lets a check stand as a
// plain guard, with the code after it relying on the tested condition.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw Failure{where + ": " + what};
}

// The casts matter: the character functions have undefined behaviour for negative values, which a
// plain char can hold for bytes above 127.
bool IsIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string Number(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Guarantees at least one space before what follows: a text that has already reached the column
// gets a single space and pushes the next part further right.
std::string PadTo(std::string s, std::size_t column) {
    if (s.size() < column)
        s.append(column - s.size(), ' ');
    else
        s += ' ';
    return s;
}

// "required" concerns a missing key only: a key that is present with another type fails even where
// it is optional. Empty text passes, so callers that need content test for it themselves.
std::string Text(const json& j, const char* key, const std::string& where, bool required = true) {
    if (!j.contains(key)) {
        if (required)
            Fail(where, std::string("missing \"") + key + "\"");
        return {};
    }
    if (!j[key].is_string())
        Fail(where, std::string("\"") + key + "\" must be text");
    return j[key].get<std::string>();
}

// Has no optional form: a caller for whom the key may be missing asks contains() first, as Port
// does for the default of a memory parameter.
double Num(const json& j, const char* key, const std::string& where) {
    if (!j.contains(key) || !j[key].is_number())
        Fail(where, std::string("\"") + key + "\" must be a number");
    return j[key].get<double>();
}

// Turns one table into the output folder. The sets of used slots and names grow over all files of
// the table, so both are unique across the whole table, and each table needs a fresh Generator.
class Generator {
public:
    void Run(const json& table, const fs::path& out);

private:
    std::string Component(const json& c, const std::string& where);
    std::string Port(const json& p, const std::string& kind, const std::string& where, std::set<std::string>& names);
    std::string Dependencies(const json& deps);
    std::string StandardIO(const json& list);
    void Line(std::string& out, const std::string& line, const std::string& where);

    // Slot to component name, so that a clash can say who holds the slot.
    std::map<unsigned, std::string> slots_;
    std::set<std::string> names_;   // upper case: the C source's "KTX_" names must differ
};

// The limit applies to the text without its line end: 197 characters pass and 198 fail. Every
// generated line that carries table text, except the group heading of a file, comes through here.
void Generator::Line(std::string& out, const std::string& line, const std::string& where) {
    if (line.size() > kMaxLine)
        Fail(where, "line longer than " + std::to_string(kMaxLine) + " characters: " + line);
    out += line;
    out += "\r\n";
}

// Returns the port's line followed by its item lines. The line takes one of four shapes: a bare
// input or output, a memory parameter with an optional default, an enumeration, or a number with
// default, minimum and maximum. Keys that do not belong to the shape are refused instead of
// dropped.
std::string Generator::Port(const json& p, const std::string& kind, const std::string& where0,
                            std::set<std::string>& names) {
    std::string name = Text(p, "port", where0);
    std::string where = where0 + " " + name;
    std::string type = Text(p, "type", where);
    std::string qualifier = Text(p, "qualifier", where);
    std::string description = Text(p, "description", where, false);

    if (name.size() != 4 || !(name.starts_with("INP") || name.starts_with("OUT") || name.starts_with("PAR")) ||
        !std::isdigit(static_cast<unsigned char>(name[3])))
        Fail(where, "port names are INPn, OUTn or PARn with one digit");
    // The set belongs to one component, so other components may use the same port names.
    if (!names.insert(name).second)
        Fail(where, "port named twice");
    const bool parameter = name.starts_with("PAR");
    if (type.size() != 1)
        Fail(where, "the type is one letter");
    const char t = type[0];
    const std::string allowed = parameter ? "AIJKLSDMPTFB" : "AILSM2PDJK";
    if (allowed.find(t) == std::string::npos)
        Fail(where, "type '" + type + "' is not a " + (parameter ? "parameter" : "port") + " type");
    // The emission sends the values of these kinds' parameters and knows only these letters.
    if (parameter && (kind == "G" || kind == "P") && std::string("AJSIKLDMP").find(t) == std::string::npos)
        Fail(where, "a '" + kind + "' component cannot send a parameter of type '" + type + "'");
    // The qualifier is followed on its line by a space, a bracket, '=' or ':', so none of these
    // may occur inside it, or the reader could not tell where it ends.
    if (qualifier.empty() || qualifier.size() > 31 || qualifier.find_first_of(" \t\r\n(:=") != std::string::npos)
        Fail(where, "the qualifier is one word of at most 31 characters without '(', ':' or '='");
    if (description.size() > 126 || HasLineBreak(description))
        Fail(where, "the description is one line of at most 126 characters");

    std::string line = name + " " + type + " " + qualifier;
    std::vector<std::string> items;
    const bool memory = t == 'D' || t == 'P';
    // An input or output has no value of its own, so a value key here is taken for a mistake in
    // the table.
    if (!parameter) {
        for (const char* key : {"default", "min", "max", "items"})
            if (p.contains(key))
                Fail(where, std::string("an input or output has no \"") + key + "\"");
    } else if (memory) {
        for (const char* key : {"min", "max", "items"})
            if (p.contains(key))
                Fail(where, std::string("a memory parameter has no \"") + key + "\"");
        // Without a default nothing is added at all, and the line goes straight on to the
        // description.
        if (p.contains("default")) {
            line = PadTo(line, kDefaultColumn) + "=" + Number(Num(p, "default", where));
        }
    } else if (p.contains("items")) {
        // Three items with default 1 give "(1 33 3)": the default, then 33, then the count. A list
        // holds at most 32 items, so the third number is below the second for every list, which is
        // the sign the reader looks for.
        const json& list = p["items"];
        if (!list.is_array() || list.empty() || list.size() > kMaxItems)
            Fail(where, "an enumeration has 1 to 32 items");
        if (p.contains("min") || p.contains("max"))
            Fail(where, "an enumeration has no \"min\" or \"max\"");
        // Num fails on a missing default, so an enumeration must name one even if it has a single
        // item.
        const double def = Num(p, "default", where);
        bool found = false;
        for (const json& item : list) {
            if (!item.is_array() || item.size() != 2 || !item[0].is_number_integer() || !item[1].is_string())
                Fail(where, "an item is [value, \"text\"]");
            std::string text = item[1].get<std::string>();
            if (text.empty() || text.size() > 31 || HasLineBreak(text))
                Fail(where, "item texts are one line of 1 to 31 characters");
            const long long value = item[0].get<long long>();
            // Besides keeping the value in 32 bits, this makes the comparison below exact, since a
            // double holds every 32-bit integer without rounding.
            if (value < INT32_MIN || value > INT32_MAX)
                Fail(where, "item value out of range");
            // Gathers over the loop without leaving it early, so the remaining items are still
            // checked and written.
            found |= static_cast<double>(value) == def;
            items.push_back("=" + std::to_string(value) + ":" + text);
        }
        if (!found)
            Fail(where, "the default is none of the items' values");
        // A maximum below the minimum makes the reader take the next lines as the items.
        line += " (" + Number(def) + " " + std::to_string(kMaxItems + 1) + " " + std::to_string(list.size()) + ")";
    } else {
        // Without items all three numbers are required. Equal minimum and maximum are allowed, and
        // the default may lie on either bound.
        const double def = Num(p, "default", where), lo = Num(p, "min", where), hi = Num(p, "max", where);
        if (hi < lo)
            Fail(where, "min above max");
        if (def < lo || def > hi)
            Fail(where, "the default lies outside min to max");
        // A default of 0.5 between 0 and 1 is written as "(0.5 0 1)".
        line += " (" + Number(def) + " " + Number(lo) + " " + Number(hi) + ")";
    }
    // "INP1 A Signal" has 13 characters and gets 7 spaces before the ':'. The ':' is written even
    // when the description is empty.
    line = PadTo(line, kDescriptionColumn) + ":" + description;
    std::string out;
    // The item lines must follow their port line directly, because the reader takes the next lines
    // as the items.
    Line(out, line, where);
    for (const std::string& item : items)
        Line(out, item, where);
    return out;
}

// Writes one record in a fixed order: the '>' line, an optional '~' help line, an optional '!'
// note line, the ports in table order, and '^' as the end. The checks come first and also enter
// the slot and name in the sets shared by all files.
std::string Generator::Component(const json& c, const std::string& where0) {
    std::string name = Text(c, "name", where0);
    std::string where = where0 + " " + name;
    std::string codeText = Text(c, "code", where);
    std::string kind = Text(c, "kind", where);
    std::string token = Text(c, "token", where);
    std::string description = Text(c, "description", where, false);
    std::string help = Text(c, "help", where, false);
    std::string note = Text(c, "note", where, false);

    unsigned code = 0;
    auto r = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code, 16);
    // from_chars stops at the first character that is no hexadecimal digit, so "1G" or a "0x"
    // prefix leaves r.ptr short of the end. Empty text would pass that comparison and needs its
    // own test; four digits cannot overflow.
    if (codeText.empty() || codeText.size() > 4 || r.ptr != codeText.data() + codeText.size())
        Fail(where, "the code is 1 to 4 hexadecimal digits");
    // The low 12 bits are the slot and the bits above them the class: 1049 hexadecimal gives slot
    // 73 and class 1.
    const unsigned slot = code & 0xFFF, cls = code >> 12;
    if (slot == 0)
        Fail(where, "slot 0 never enters the table");
    if (kLinkBlockSlots.count(slot))
        Fail(where, "slot " + std::to_string(slot) + " belongs to the device's link blocks");
    if (cls > 7)
        Fail(where, "class " + std::to_string(cls) + " is reserved");
    // Keyed by slot without class, so 1049 and 2049 clash although the codes differ. When the slot
    // is taken, emplace returns the existing entry, whose name goes into the message.
    if (auto [it, fresh] = slots_.emplace(slot, name); !fresh)
        Fail(where, "slot " + std::to_string(slot) + " is taken by " + it->second);
    if (!IsIdentifier(name) || name.size() > 31)
        Fail(where, "the name is a C identifier of at most 31 characters");
    // Compared in upper case, so "Gain" and "GAIN" count as the same name.
    if (!names_.insert(Upper(name)).second)
        Fail(where, "name used twice");
    // Run uses the token as a file name, so the identifier test also keeps path separators and
    // dots out. Unlike names, tokens may repeat: components can share one symbol.
    if (!IsIdentifier(token) || token.size() > 15)
        Fail(where, "the token is a C identifier of at most 15 characters");
    if (kind.size() != 1 || !std::isgraph(static_cast<unsigned char>(kind[0])))
        Fail(where, "the kind is one letter");
    // The bit test accepts classes 2, 3, 6 and 7. For other classes the whole code, not just the
    // slot, must be one of the listed preparations.
    if (kind == "M" && !(cls & 2) && !kLinkListPreparations.count(code))
        Fail(where, "an 'M' component's words are a link list: it needs the link-list class bit or a "
                    "preparation that reads one");
    if (description.size() > 126 || HasLineBreak(description))
        Fail(where, "the description is one line of at most 126 characters");
    if (help.size() > 255 || HasLineBreak(help) || note.size() > 255 || HasLineBreak(note))
        Fail(where, "help and note are one line of at most 255 characters");

    char codeField[8];
    // Fills up with zeros, so code 49 is written "0049". Classes end at 7, so the code never needs
    // more than four digits.
    std::snprintf(codeField, sizeof codeField, "%04X", code);
    std::string out;
    // ">K 0049 Gain Gain" has 17 characters and is padded to 20; with longer names the ':' follows
    // after one space.
    Line(out, PadTo(">" + kind + " " + codeField + " " + name + " " + token, kDescriptionColumn) + ":" + description, where);
    if (!help.empty())
        Line(out, "~" + help, where);
    if (!note.empty())
        Line(out, "!" + note, where);
    std::set<std::string> portNames;
    if (c.contains("ports")) {
        const json& ports = c["ports"];
        if (!ports.is_array() || ports.size() > kMaxPorts)
            Fail(where, "at most 20 ports");
        for (const json& p : ports)
            out += Port(p, kind, where, portNames);
    }
    Line(out, "^", where);
    return out;
}

// A section for "Delay" that needs two of "Gain" becomes the line ">Delay" followed by "Gain,2".
std::string Generator::Dependencies(const json& deps) {
    std::string out;
    if (!deps.is_array())
        Fail("dependencies", "a list of sections");
    for (const json& d : deps) {
        std::string name = Text(d, "component", "dependencies");
        std::string where = "dependencies " + name;
        if (!IsIdentifier(name))
            Fail(where, "a component name");
        if (!d.contains("requires") || !d["requires"].is_array() || d["requires"].empty())
            Fail(where, "a section requires at least one component");
        Line(out, ">" + name, where);
        for (const json& req : d["requires"]) {
            // The shape is tested first and || stops at the first failure, so the typed reads
            // below cannot meet another type.
            if (!req.is_array() || req.size() != 2 || !req[0].is_string() || !req[1].is_number_integer())
                Fail(where, "a requirement is [\"name\", count]");
            std::string what = req[0].get<std::string>();
            if (!IsIdentifier(what) || req[1].get<long long>() < 1 || req[1].get<long long>() > 1000)
                Fail(where, "a requirement names a component and a count of 1 or more");
            Line(out, what + "," + std::to_string(req[1].get<long long>()), where);
        }
    }
    return out;
}

// The texts a, b and c become the line "a | b | c ^", which is why a field may contain neither '|'
// nor '^'.
std::string Generator::StandardIO(const json& list) {
    std::string out;
    if (!list.is_array())
        Fail("standardIO", "a list of records");
    for (const json& rec : list) {
        if (!rec.is_array() || rec.size() != 3)
            Fail("standardIO", "a record is three texts");
        std::string line;
        for (const json& f : rec) {
            if (!f.is_string())
                Fail("standardIO", "a record is three texts");
            std::string s = f.get<std::string>();
            if (s.empty() || s.find_first_of("|^\r\n") != std::string::npos)
                Fail("standardIO", "a field is one line without '|' or '^'");
            // An empty line means that this is the first field, which takes no separator. That
            // holds because empty fields were refused above.
            line += (line.empty() ? "" : " | ") + s;
        }
        Line(out, line + " ^", "standardIO");
    }
    return out;
}

// Writes a file only when its bytes change, so the folder's times say when it really changed.
void WriteFile(const fs::path& path, const std::string& bytes) {
    // Read and written in binary, so that the "\r\n" line ends are compared and stored as they
    // are.
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old == bytes)
            return;
    }
    // Closed before the rename, since Windows can refuse to replace a file that is still open.
    in.close();
    // The bytes go into a neighbouring ".tmp" file that then takes the place of the old one, so a
    // failed write leaves the old file intact. The block around the stream closes it before the
    // rename.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o << bytes;
        if (!o)
            Fail(path.string(), "cannot be written");
    }
    fs::rename(tmp, path);
}

// Works in three stages: it builds all texts in memory, reads the component records back to build
// and check the symbols, and only then writes. A table refused by one of the checks here thus
// leaves the output folder untouched.
void Generator::Run(const json& table, const fs::path& out) {
    if (!table.is_object() || !table.contains("files") || !table["files"].is_array() || table["files"].empty())
        Fail("table", "\"files\": a list of specification files");
    std::vector<std::pair<std::string, std::string>> files;
    std::set<std::string> fileNames;
    std::string list = "Component specification files: file name and group\r\n";
    for (const json& f : table["files"]) {
        std::string file = Text(f, "file", "files");
        std::string group = Text(f, "group", "files " + file);
        std::string where = "file " + file;
        // The name set compares in upper case because some file systems do not tell the cases
        // apart. The four fixed names belong to files written below, which a specification file
        // would otherwise overwrite or be overwritten by. Spaces are refused because a space
        // separates name and group in the list.
        if (file.empty() || file.find_first_of(" \t\r\n/\\") != std::string::npos || file.size() > 60 ||
            !fileNames.insert(Upper(file)).second || Upper(file) == "CMPSPEC.LST" ||
            Upper(file) == "DEPENDENCY.TXT" || Upper(file) == "WYVANESTANDARDIO.TXT" || Upper(file) == "MACRO.CMP")
            Fail(where, "a plain file name, used once");
        if (group.empty() || group.size() > 31 || group.find_first_of(" \t\r\n") != std::string::npos)
            Fail(where, "the group is one word of at most 31 characters");
        std::string text = "Component specifications: " + group + "\r\n\r\n";
        if (!f.contains("components") || !f["components"].is_array())
            Fail(where, "\"components\": a list");
        for (const json& c : f["components"]) {
            text += Component(c, where);
            text += "\r\n";
        }
        Line(list, ">" + file + " " + group, where);
        files.emplace_back(file, text);
    }
    // These sections of the table are optional: a missing key counts as an empty list and still
    // gives a file, which is then empty.
    std::string dependencies = Dependencies(table.value("dependencies", json::array()));
    std::string standardIO = StandardIO(table.value("standardIO", json::array()));
    std::vector<std::string> macroClasses;
    for (const json& name : table.value("macroClasses", json::array())) {
        if (!name.is_string() || HasLineBreak(name.get<std::string>()))
            Fail("macroClasses", "a list of one-line texts");
        macroClasses.push_back(name.get<std::string>());
    }
    if (macroClasses.size() > static_cast<std::size_t>(cmpgen::kMacroClasses))
        Fail("macroClasses", "at most 16 names");

    // One symbol per token, built from the records as the studio reads them back.
    std::map<std::string, std::pair<std::vector<BYTE>, std::string>> symbols;  // token: bytes, port names
    for (const auto& [file, text] : files) {
        CmpSpecTextSource source(text);
        auto spec = std::make_unique<CmpSpec>();
        while (!source.AtEnd()) {
            // Slot 0 means that no component was read, as for headings and blank lines.
            // Component() refuses slot 0, so no real record is skipped here.
            const int slot = spec->ReadRecord(source);
            if (slot == 0)
                continue;
            // The length is bounded by the array, so a token that fills it entirely is read
            // correctly too.
            const std::string token(spec->m_token, strnlen(spec->m_token, sizeof spec->m_token));
            const std::string where = "file " + file + " " + std::string(spec->m_name);
            std::string ports;
            // Joins the names of the ports in use, such as "INP1 OUT1 ", in the order of m_ports.
            // Entries whose type is zero or 'U' are left out.
            for (const PortSpec& p : spec->m_ports)
                if (p.m_type && p.m_type != 'U')
                    ports += std::string(p.m_name) + " ";
            // The first component with a token supplies its symbol. Later ones must have the same
            // port names in the same order; types and value ranges are not compared.
            if (auto it = symbols.find(token); it != symbols.end()) {
                if (it->second.second != ports)
                    Fail(where, "shares the symbol " + token + " with a component of other ports");
                continue;
            }
            // Puts together again what Component() took apart: slot 73 with class 1 gives 1049
            // hexadecimal.
            const int code = slot | (spec->m_class << 12);
            std::vector<BYTE> bytes = cmpgen::BuildSymbolFile(*spec, code);
            if (std::string problems = cmpgen::CheckSymbolFile(bytes, *spec, code); !problems.empty())
                Fail(where, "its symbol does not serve:" + problems);
            symbols.emplace(token, std::make_pair(std::move(bytes), ports));
        }
    }

    // Creates missing parent folders too and accepts an existing folder. Nothing is deleted, so
    // files of an earlier table stay beside the new ones.
    fs::create_directories(out);
    WriteFile(out / "CmpSpec.lst", list);
    for (const auto& [name, text] : files)
        WriteFile(out / name, text);
    // Built from iterators, not from a C string, so zero bytes in a symbol do not cut it short.
    for (const auto& [token, symbol] : symbols)
        WriteFile(out / (token + ".sym"), std::string(symbol.first.begin(), symbol.first.end()));
    WriteFile(out / "Dependency.txt", dependencies);
    WriteFile(out / "WyvaneStandardIO.txt", standardIO);
    WriteFile(out / "Macro.cmp", cmpgen::MacroClassFile(macroClasses));
    fs::create_directories(out / "MacSupport");
    for (const auto& [name, bytes] : cmpgen::MacroSupportPictures())
        WriteFile(out / "MacSupport" / name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc != 3) {
        std::cerr << "usage: cmpgen <table.json> <output folder>\n";
        return 2;
    }
    // Drawings take no ids from the clock, but every run must write the same bytes.
    static vld::time::FakeClock clock;
    // Must come before Run, so that whatever it builds reads the fixed time. The clock object is
    // static and therefore outlives the pointer's use in main.
    vld::time::setClock(&clock);
    // A refused table arrives as Failure, while errors of the JSON parser and the file system
    // derive from std::exception. Both end with exit code 1; a wrong number of arguments gives 2.
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << "cmpgen: cannot open " << argv[1] << "\n";
            return 1;
        }
        json table = json::parse(in);
        Generator g;
        g.Run(table, argv[2]);
    } catch (const Failure& f) {
        std::cerr << "cmpgen: " << argv[1] << ": " << f.text << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "cmpgen: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
