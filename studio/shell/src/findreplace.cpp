#include "vld/shell/findreplace.h"

#include "vld/numtext.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>

#include "vld/numtext.h"
#include "vld/settings.h"

namespace vld::shell {

namespace {

using vld::settings::Hive;

std::string Trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::string KeyOf(int mode) { return std::string(CFindReplaceSettings::kProfileKey) + "\\" + CFindReplaceSettings::Section(mode); }

int ReadInt(const std::string& key, const char* name, int fallback) {
    const auto v = vld::settings::read(Hive::CurrentUser, key, name);
    if (!v) return fallback;
    if (v->type == vld::settings::Type::Dword) return static_cast<int>(v->dword);
    long n = 0;
    if (v->type == vld::settings::Type::String && LeadingInteger(v->text, n)) return static_cast<int>(n);
    return fallback;
}

std::vector<std::string> ReadHistory(const std::string& key, const char* name) {
    std::vector<std::string> out;
    const std::string text = vld::settings::readString(Hive::CurrentUser, key, name).value_or("");
    std::size_t start = 0;
    while (start <= text.size() && static_cast<int>(out.size()) < CFindReplaceSettings::kHistory) {
        const std::size_t semi = text.find(';', start);
        std::string piece = Trimmed(std::string_view(text).substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!piece.empty()) out.push_back(std::move(piece));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

std::string JoinHistory(const std::vector<std::string>& history) {
    std::string out;
    const std::size_t from = history.size() > CFindReplaceSettings::kHistory ? history.size() - CFindReplaceSettings::kHistory : 0;
    for (std::size_t i = from; i < history.size(); ++i) out += history[i] + ";";
    return out;
}

}  // namespace

bool LeadingInteger(std::string_view text, long& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        n = std::min<long>(n * 10 + (text[i] - '0'), INT_MAX);
    value = negative ? -n : n;
    return true;
}

CFindReplaceSettings::CFindReplaceSettings(int m) : mode(std::clamp(m, 0, 2)) {
    if (mode == KTFindReplaceSettings::kChannels) {
        matchCase = false;
        find = "nChan";
    }
}

const char* CFindReplaceSettings::Section(int mode) {
    switch (mode) {
    case KTFindReplaceSettings::kParameter: return "FindReplace_Param";
    case KTFindReplaceSettings::kChannels: return "FindReplace_Chan";
    default: return "FindReplace_Name";
    }
}

void CFindReplaceSettings::Load() {
    const std::string key = KeyOf(mode);
    if (mode != KTFindReplaceSettings::kChannels) {
        matchCase = ReadInt(key, "MatchCase", 1) != 0;
        matchEntireWord = ReadInt(key, "MatchEntireWord", 0) != 0;
    }
    scope = std::clamp(ReadInt(key, "Scope", 2), 0, 2);
    findHistory = ReadHistory(key, "FindList");
    replaceHistory = ReadHistory(key, "ReplaceList");
}

bool CFindReplaceSettings::Save() const {
    const std::string key = KeyOf(mode);
    using vld::settings::Value;
    std::vector<vld::settings::Change> changes;
    if (mode != KTFindReplaceSettings::kChannels) {
        changes.push_back({"MatchCase", Value::number(matchCase ? 1 : 0)});
        changes.push_back({"MatchEntireWord", Value::number(matchEntireWord ? 1 : 0)});
    }
    changes.push_back({"Scope", Value::number(static_cast<std::uint32_t>(scope))});
    changes.push_back({"FindList", Value::string(JoinHistory(findHistory))});
    changes.push_back({"ReplaceList", Value::string(JoinHistory(replaceHistory))});
    // One replacement of the settings file for all of them.
    return vld::settings::writeValues(Hive::CurrentUser, key, changes);
}

void CFindReplaceSettings::AddToHistory(std::vector<std::string>& history, const std::string& text) {
    if (text.empty() || std::find(history.begin(), history.end(), text) != history.end()) return;
    history.push_back(text);
}

namespace {
std::array<std::unique_ptr<CFindReplaceSettings>, 3>& Modes() {
    static std::array<std::unique_ptr<CFindReplaceSettings>, 3> modes;
    return modes;
}
}  // namespace

CFindReplaceSettings& FindReplaceSettings(int mode) {
    auto& slot = Modes()[static_cast<std::size_t>(std::clamp(mode, 0, 2))];
    if (!slot) {
        slot = std::make_unique<CFindReplaceSettings>(mode);
        slot->Load();
    }
    return *slot;
}

void SaveAllFindReplaceSettings() {
    for (const auto& s : Modes())
        if (s) s->Save();
}

void ResetFindReplaceSettings() {
    for (auto& s : Modes()) s.reset();
}

FindReplaceLook LookOf(int mode) {
    switch (mode) {
    case KTFindReplaceSettings::kParameter:
        return {"Change Parameter", "Update", "Param Name:", "New Value:", true, true, 0, 0};
    case KTFindReplaceSettings::kChannels:
        return {"Update Number of Channels", "Update", "Find Text:", "Change to:", false, false, 130, 60};
    default:
        return {"Change Component Name", "Replace", "Find Text:", "Replace With:", true, true, 0, 0};
    }
}

void CloseFindReplace(CFindReplaceSettings& s, std::string find, std::string replace) {
    s.find = Trimmed(find);
    s.replace = Trimmed(replace);
    CFindReplaceSettings::AddToHistory(s.findHistory, s.find);
    CFindReplaceSettings::AddToHistory(s.replaceHistory, s.replace);
}

FindReplaceOutcome AcceptFindReplace(CFindReplaceSettings& s) {
    FindReplaceOutcome out;
    if (s.mode == KTFindReplaceSettings::kChannels) {
        if (s.replace.empty()) return out;
        long n = 0;
        // A channel count must be a number of 1 or more, and nothing else: anything else would
        // set every component in scope to no channels, or to a number the user did not type.
        const std::string_view text = s.replace;
        const bool whole = text.find_first_not_of("+-0123456789 \t") == std::string_view::npos &&
                           vld::text::WholeNumber(text).has_value();
        if (!whole || !LeadingInteger(text, n) || n < 1) {
            out.kind = FindReplaceOutcome::kRefused;
            out.message = "The number of channels must be a whole number of 1 or more.";
            return out;
        }
        s.find = "nChan";
        s.replace = std::to_string(n);
        out.settings.matchCase = false;
        out.settings.wholeWord = false;
    } else {
        if (s.find.empty()) return out;
        out.settings.matchCase = s.matchCase;
        out.settings.wholeWord = s.matchEntireWord;
    }
    out.kind = FindReplaceOutcome::kApply;
    out.settings.mode = s.mode;
    out.settings.scope = s.scope;
    out.settings.find = CString(s.find);
    out.settings.replacement = CString(s.replace);
    return out;
}

}  // namespace vld::shell
