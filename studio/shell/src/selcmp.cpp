/*
 * Works out what a component picker offers: the categories and, for one category and device, the
 * names that may be used there. The constructor walks the slots once through the lookup and keeps
 * the categories and a map from name to code. Components walks the slots again on each call, so it
 * reads the specs afresh through the same lookup. The device's model and family come from two
 * plain functions and are searched for in each spec's note.
 */
#include "vld/shell/selcmp.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "BusDeviceNameTable.h"
#include "vld/circuit/cmpspec.h"

namespace vld::shell {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// strcasecmp over ASCII, without the locale.
int compareFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes above 127 sort after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(fold(a[i])), y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool beginsFolded(std::string_view entry, std::string_view prefix) {
    return entry.size() >= prefix.size() && compareFolded(entry.substr(0, prefix.size()), prefix) == 0;
}

// A fixed-size text field up to its first zero.
template <std::size_t N>
std::string_view field(const char (&text)[N]) {
    // A text that fills all N characters has no zero, hence the bound. The view points into the
    // spec and is valid no longer than that.
    return std::string_view(text, strnlen(text, N));
}

bool defined(const CmpSpec* spec) { return spec && spec->m_kind != 'U'; }

}  // namespace

std::string_view DeviceModelName(int deviceType) {
    // KQ9 has never had a name here: its documents are offered every component, whatever a
    // note says of KQ9.
    constexpr int kKQ9 = 14;
    return deviceType == kKQ9 ? std::string_view() : vld::bus::DeviceTypeModelName(deviceType);
}

std::string_view DeviceModelFamily(std::string_view model) {
    static constexpr std::array<std::pair<const char*, const char*>, 16> kFamilies = {{
        {"KQ5", "KQ"}, {"KQ6", "KQ"}, {"KQ7", "KQ"}, {"KQ8", "KQ"}, {"KT2", "KT"}, {"KE16", "KT"},
        {"KY2", "KY"}, {"KD8", "KD"}, {"KJ1", "KJ"}, {"KJ2", "KJ"}, {"KW2", "KW"}, {"KW3", "KW"},
        {"KW4", "KW"}, {"KW5", "KW"}, {"KW6", "KW"}, {"KW7", "KW"},
    }};
    for (const auto& [name, family] : kFamilies)
        if (model == name) return family;
    // Not an empty text: find would see that in every note, and offered would then turn every
    // component away.
    return "UNKNOWN GROUP";
}

bool SelCmpNameLess(std::string_view a, std::string_view b) {
    // The case rule holds for letters only: applied to any two characters 32 apart it would
    // order '@' before '`' one way and after it the other, and sorting would go astray.
    if (!a.empty() && !b.empty() && a[0] != b[0] && isLetter(a[0]) && isLetter(b[0]) && fold(a[0]) == fold(b[0]))
        return a[0] > b[0];
    // "GAIN" and "Gain" tie here, while "gain" goes before "Gain" by the rule above.
    return compareFolded(a, b) < 0;
}

SelCmpRules::SelCmpRules(std::function<const CmpSpec*(int)> lookup) : m_lookup(std::move(lookup)) {
    // Must come first: StartIndex falls back to index 0.
    m_categories.emplace_back(kAll);
    for (int code = 0; code < kSlots; ++code) {
        const CmpSpec* spec = Spec(code);
        if (!defined(spec)) continue;
        const std::string_view group = field(spec->m_group);
        if (FindPrefix(m_categories, group) < 0) m_categories.emplace_back(group);
        // emplace keeps the first code when two slots share a name.
        m_codes.emplace(std::string(field(spec->m_name)), code);
    }
    // Needs the filled map. Without such a component this is -1, which no slot code equals, so the
    // rule in offered never applies.
    m_tetrode = CodeOf("Tetrode");
}

const CmpSpec* SelCmpRules::Spec(int code) const { return m_lookup ? m_lookup(code) : nullptr; }

int SelCmpRules::FindPrefix(const std::vector<std::string>& entries, std::string_view text) {
    // Every entry begins with an empty text, so it would otherwise find the first one.
    if (text.empty()) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (beginsFolded(entries[i], text)) return static_cast<int>(i);
    return -1;
}

int SelCmpRules::StartIndex(std::string_view start) const { return std::max(FindPrefix(m_categories, start), 0); }

int SelCmpRules::CodeOf(std::string_view name) const {
    const auto it = m_codes.find(std::string(name));
    return it == m_codes.end() ? -1 : it->second;
}

bool SelCmpRules::offered(int code, const CmpSpec& spec, const Filter& filter, std::string_view model,
                          std::string_view family) const {
    // The type is the upper half of the word: 0x00070002 gives 7, the lowest type that may have
    // the tetrode.
    const int type = (filter.deviceWord >> 16) & 0xFFFF;
    if (!filter.developerMode && field(spec.m_helpPage).find("VLD-ONLY") != std::string_view::npos) return false;
    if (!filter.severalProcessors && (code == 4 || code == 5 || (code >= 240 && code <= 383))) return false;
    if (code == m_tetrode && type < 7) return false;
    const std::string_view note = field(spec.m_note);
    // A device without a model name would match every note: only its family is tested.
    if (!model.empty() && note.find(model) != std::string_view::npos) return false;
    return note.find(family) == std::string_view::npos;
}

std::vector<std::string> SelCmpRules::Components(std::string_view category, const Filter& filter) const {
    const std::string_view model = DeviceModelName((filter.deviceWord >> 16) & 0xFFFF);
    const std::string_view family = DeviceModelFamily(model);
    const bool all = category == kAll;
    std::vector<std::string> plain, multi;
    for (int code = 0; code < kSlots; ++code) {
        const CmpSpec* spec = Spec(code);
        if (!defined(spec) || (!all && field(spec->m_group) != category)) continue;
        if (!offered(code, *spec, filter, model, family)) continue;
        // The test is case-sensitive: "MCSend" goes to the second list, "McSend" stays in the
        // first.
        const std::string_view name = field(spec->m_name);
        (name.starts_with("MC") ? multi : plain).emplace_back(name);
    }
    if (filter.sorted) {
        // Stable, so names that tie keep their slot order.
        std::stable_sort(plain.begin(), plain.end(), SelCmpNameLess);
        std::stable_sort(multi.begin(), multi.end(), SelCmpNameLess);
    }
    // The separator comes only with such names, and is the first entry if the first list is empty.
    if (!multi.empty()) {
        plain.emplace_back(kSeparator);
        plain.insert(plain.end(), multi.begin(), multi.end());
    }
    return plain;
}

}  // namespace vld::shell
