// The system layout report: the layout components of a circuit as a table in a C comment,
// followed by the components their dependency sections require and the circuit lacks.
#include "vld/circuit/layoutreport.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/csource.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/msgbox.h"
#include "vld/wholefile.h"

namespace {

constexpr const char* kReportCaption = "TAvixEx";
// Lines are read as through a buffer of 512 bytes: a longer line goes on as the next one.
constexpr std::size_t kLineChunk = 511;
constexpr const char* kTokenDelimiters = ",\t\r\n ";
constexpr const char* kItemColumn = "Item_Name          ";
constexpr const char* kSerialColumn = "Serial_Number   ";
constexpr const char* kMissingColumn = "Missing_Items      ";
constexpr const char* kRequiredByColumn = "Required_By    ";

// The next token of the line from i, or an empty view at its end.
std::string_view NextToken(std::string_view line, std::size_t& i) {
    i = line.find_first_not_of(kTokenDelimiters, i);
    if (i == std::string_view::npos) {
        i = line.size();
        return {};
    }
    const std::size_t end = std::min(line.find_first_of(kTokenDelimiters, i), line.size());
    std::string_view token = line.substr(i, end - i);
    i = end;
    return token;
}

// A count as a decimal integer: an optional sign and the digits that follow, the rest of the
// token ignored; 0 for no digits, -1 beyond the range of an int.
long long CountOf(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    long long value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        if (value > INT_MAX) return -1;
    }
    return negative ? -value : value;
}

std::string Padded(std::string text, std::size_t width, char fill = ' ') {
    if (text.size() < width) text.append(width - text.size(), fill);
    return text;
}

std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string Printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// One line of an entry split at its first ';'.
std::pair<std::string, std::string> Split(const std::string& line) {
    const std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) return {line, std::string()};
    return {line.substr(0, semicolon), line.substr(semicolon + 1)};
}

// A required component in the order of required names; equal names keep the order in which
// they were met (requiring names in entry order, requirements in file order).
struct Want {
    std::string required;
    std::string requiring;
    long long count = 0;
};

}  // namespace

bool KTReadDependencies(std::string_view text, KTDependencies& out) {
    out.clear();
    bool inSection = false;
    std::string section;
    std::vector<KTRequirement> requirements;
    auto close = [&] {
        if (!inSection) return true;
        if (requirements.empty()) return false;
        out[section] = std::move(requirements);
        requirements.clear();
        return true;
    };
    auto fail = [&] {
        out.clear();
        return false;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = 0;
        while (n < kLineChunk && pos + n < text.size())
            if (text[pos + n++] == '\n') break;
        std::string_view line = text.substr(pos, n);
        pos += n;
        line = line.substr(0, line.find('\0'));  // the line ends where its text does

        std::size_t i = 0;
        if (!line.empty() && line[0] == '>') {
            if (!close()) return fail();
            i = std::min(line.find_first_of(", \t\r\n", 1), line.size());
            section.assign(line.substr(1, i - 1));
            inSection = true;
        }
        const std::string_view name = NextToken(line, i);
        const std::string_view count = NextToken(line, i);
        if (count.empty() || !inSection) continue;
        const long long value = CountOf(count);
        if (value < 1) return fail();
        requirements.push_back({std::string(name), static_cast<int>(value)});
    }
    return close() ? true : fail();
}

bool KTReadDependencyFile(const std::filesystem::path& folder, KTDependencies& out) {
    out.clear();
    const std::optional<std::string> text = vld::files::ReadWholeFile(
        CCmpSpecTable::Resolve(folder, KTLayoutReport::kDependencyFile), static_cast<std::string*>(nullptr));
    return text && KTReadDependencies(*text, out);
}

std::string KTRequirementText(const std::vector<KTRequirement>& requirements) {
    std::string text;
    for (const KTRequirement& r : requirements) text += r.name + "," + std::to_string(r.count) + ";";
    return text;
}

KTLayoutReport::KTLayoutReport(SpecLookup specOf, MessageSink message)
    : m_specOf(std::move(specOf)), m_message(std::move(message)) {
    if (!m_message)
        m_message = [](const std::string& text) { vld::ui::messageBox(text, kReportCaption, vld::ui::MB_OK); };
}

std::string KTLayoutReport::Write(const std::vector<KTSymbol*>& layout, const std::filesystem::path& folder) const {
    if (layout.empty()) return {};
    KTDependencies dependencies;
    const bool read = KTReadDependencyFile(folder, dependencies);
    return Write(layout, read ? &dependencies : nullptr);
}

std::string KTLayoutReport::Write(const std::vector<KTSymbol*>& layout, const KTDependencies* dependencies) const {
    // Entries: a first line "name;serial", then for the system components one line per
    // attribute "label;value"; each line closed by "\r".
    std::vector<std::string> systemEntries, deviceEntries, names;
    for (KTSymbol* symbol : layout) {
        const CmpSpec* spec = symbol && m_specOf ? m_specOf(symbol) : nullptr;
        if (!spec) continue;
        const std::string specName = Field(spec->m_name, sizeof spec->m_name);
        std::string name = specName, serial = " ";
        const int count = symbol->GetParCount();
        for (int i = 0; i <= count; ++i) {
            const PortSpec* port = spec->FindPort("PAR", i);
            if (!port) continue;
            const std::string qualifier = Field(port->m_qualifier, sizeof port->m_qualifier);
            if (qualifier == "[<SN>]") {
                serial = symbol->GetStringParameter(std::min(i, KTSymbol::kMaxParameters)).str();
                if (serial.empty()) serial = "_";
            } else if (qualifier == "[M]") {
                const int item = std::clamp(KTToInt(symbol->GetParameter(i)), 0, PortSpec::kItems - 1);
                name = Field(port->m_itemTexts[item], sizeof port->m_itemTexts[item]);
            }
        }
        names.push_back(name);
        // Every text stands inside the report's comment and its lines: typed or read, none may
        // end either.
        using vld::csource::CommentSafe;
        std::string entry = CommentSafe(name) + ";" + CommentSafe(serial) + "\r";

        const int code = CCircuitCompiler::CodeOf(symbol);
        const bool system = code >= 512 && code <= 519;
        if (system) {
            for (int i = 0; i <= count; ++i) {
                const PortSpec* port = spec->FindPort("PAR", i);
                if (!port) continue;
                const std::string qualifier = Field(port->m_qualifier, sizeof port->m_qualifier);
                if (qualifier == "[<SN>]" || qualifier == "[M]") continue;
                const bool hasItems = std::any_of(std::begin(port->m_itemTexts), std::end(port->m_itemTexts),
                                                  [](const char* item) { return item[0] != 0; });
                if (port->m_type == 'F' || port->m_type == 'T') {
                    const std::string text = symbol->GetStringParameter(i).str();
                    if (text.empty() && specName != "SysHeader") continue;
                    entry += CommentSafe(qualifier) + ";" + CommentSafe(text) + "\r";
                } else if (port->m_type == 'K' && hasItems) {
                    const int item = std::clamp(KTToInt(symbol->GetParameter(i)), 0, PortSpec::kItems - 1);
                    if (item == 0) continue;
                    entry += CommentSafe(qualifier) + ";" +
                             CommentSafe(Field(port->m_itemTexts[item], sizeof port->m_itemTexts[item])) + "\r";
                } else {
                    entry += CommentSafe(qualifier) + ";" + Printed("%g", static_cast<double>(symbol->GetParameter(i))) + "\r";
                }
            }
        }
        (system ? systemEntries : deviceEntries).push_back(std::move(entry));
    }

    std::sort(systemEntries.begin(), systemEntries.end(), std::greater<>());
    std::sort(deviceEntries.begin(), deviceEntries.end());
    std::vector<std::string> entries = std::move(systemEntries);
    if (!deviceEntries.empty()) {
        entries.push_back(std::string(kItemColumn) + ";" + kSerialColumn);
        std::move(deviceEntries.begin(), deviceEntries.end(), std::back_inserter(entries));
    }
    if (entries.empty()) return {};

    const std::size_t itemWidth = std::strlen(kItemColumn), serialWidth = std::strlen(kSerialColumn);
    std::string out = "\r\n/******************** System Layout Component List ************************\r\n\r\n";
    for (const std::string& entry : entries) {
        bool first = true;
        std::size_t from = 0;
        while (from < entry.size()) {
            const std::size_t end = std::min(entry.find('\r', from), entry.size());
            auto [left, right] = Split(entry.substr(from, end - from));
            from = end + 1;
            left = Padded(std::move(left), itemWidth);
            right = Padded(right, serialWidth, right == "_" ? '_' : ' ');
            out += first ? "   " + left + right + "\r\n" : "     " + left + "  " + right + "\r\n";
            first = false;
        }
        out += "\r\n";
    }

    if (!dependencies) {
        m_message(kReadFailed);
    } else {
        std::vector<Want> wants;
        for (const std::string& name : names)
            if (auto it = dependencies->find(name); it != dependencies->end())
                for (const KTRequirement& r : it->second) wants.push_back({r.name, name, r.count});
        std::stable_sort(wants.begin(), wants.end(), [](const Want& a, const Want& b) { return a.required < b.required; });
        // Every component present covers one of the wants for its name.
        for (const std::string& name : names) {
            auto it = std::lower_bound(wants.begin(), wants.end(), name,
                                       [](const Want& w, const std::string& n) { return w.required < n; });
            while (it != wants.end() && it->required == name && it->count == 0) ++it;
            if (it != wants.end() && it->required == name) --it->count;
        }
        std::erase_if(wants, [](const Want& w) { return w.count == 0; });
        if (!wants.empty()) {
            out += "\r\n******************** Missing Component List ******************************\r\n\r\n";
            out += std::string("   ") + kMissingColumn + kRequiredByColumn + "\r\n\r\n";
            for (std::size_t i = 0; i < wants.size();) {
                long long run = 0;
                std::size_t j = i;
                for (; j < wants.size() && wants[j].required == wants[i].required && wants[j].requiring == wants[i].requiring; ++j)
                    run += wants[j].count;
                std::string label = vld::csource::CommentSafe(wants[i].required);
                if (run > 1) label += " x " + std::to_string(run);
                out += "   " + Padded(std::move(label), std::strlen(kMissingColumn)) +
                       Padded(vld::csource::CommentSafe(wants[i].requiring), std::strlen(kRequiredByColumn)) + "\r\n\r\n";
                i = j;
            }
        }
    }
    out += "**************************************************************************/ \r\n\r\n\r\n\r\n\r\n";
    return out;
}
