/*
 * Keeps the find and replace settings of each mode, stores them for the current user and turns a
 * closed dialog into a change to apply or a refusal. FindReplaceSettings creates and loads a
 * mode's object on first use, and later calls share it until ResetFindReplaceSettings.
 * CloseFindReplace must run before AcceptFindReplace, which works on the trimmed texts it leaves
 * in the settings. The histories are held as 8-bit text, with the values as read kept beside them
 * so that saving does not lose characters.
 */
#include "vld/shell/findreplace.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <optional>

#include "vld/numtext.h"
#include "vld/settings.h"

namespace vld::shell {

namespace {

using vld::settings::Hive;

std::string KeyOf(int mode) { return std::string(CFindReplaceSettings::kProfileKey) + "\\" + CFindReplaceSettings::Section(mode); }

// Takes a number stored either as a Dword or as text that starts with one; a missing value,
// another type or other text gives the fallback.
int ReadInt(const std::string& key, const char* name, int fallback) {
    const auto v = vld::settings::read(Hive::CurrentUser, key, name);
    if (!v) return fallback;
    if (v->type == vld::settings::Type::Dword) return static_cast<int>(v->dword);
    long n = 0;
    if (v->type == vld::settings::Type::String && LeadingInteger(v->text, n)) return static_cast<int>(n);
    return fallback;
}

// A template because the history is trimmed both as 8-bit and as UTF-16 text. Text of blanks alone
// comes back empty.
template <class Text>
Text Trimmed(const Text& s) {
    const auto blank = [](auto c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The pieces of a ";"-ended list, trimmed, each with the characters it was read with where its
// 8 bits lose some (a UTF-16 export's Cyrillic). The separator and blanks are the same in both
// forms, so the pieces of the two agree.
std::vector<vld::settings::Value> ReadHistory(const std::string& key, const char* name) {
    std::vector<vld::settings::Value> out;
    const std::optional<vld::settings::Value> read = vld::settings::read(Hive::CurrentUser, key, name);
    if (!read || read->type != vld::settings::Type::String) return out;
    std::size_t start = 0, wideStart = 0;
    // The limit counts the pieces kept, not the separators passed: "a;;b;" gives "a" and "b", and
    // the empty pieces use up no room.
    while (start <= read->text.size() && static_cast<int>(out.size()) < CFindReplaceSettings::kHistory) {
        const std::size_t semi = read->text.find(';', start);
        const std::size_t wideSemi = read->wide.find(u';', wideStart);
        // When no separator is left, semi is npos and the count is huge, so substr takes the rest
        // of the text.
        vld::settings::Value piece = vld::settings::Value::string(Trimmed(read->text.substr(start, semi - start)));
        if (!read->wide.empty()) piece.wide = Trimmed(read->wide.substr(wideStart, wideSemi - wideStart));
        if (!piece.text.empty()) out.push_back(std::move(piece));
        if (semi == std::string::npos) break;
        start = semi + 1;
        // Without wide text wideSemi is npos, and adding 1 wraps to 0, so the next search starts
        // at 0 again.
        wideStart = wideSemi + 1;
    }
    return out;
}

std::vector<std::string> Texts(const std::vector<vld::settings::Value>& pieces) {
    std::vector<std::string> out;
    for (const auto& p : pieces) out.push_back(p.text);
    return out;
}

// The list as stored: an entry that is still the one read keeps every character it was read
// with; the others are their 8 bits.
vld::settings::Value JoinHistory(const std::vector<std::string>& history, const std::vector<vld::settings::Value>& read) {
    vld::settings::Value out = vld::settings::Value::string("");
    bool lossy = false;
    // AddToHistory appends, so the newest entries are at the end. Skipping from the front drops
    // the oldest ones when the list is over the limit.
    const std::size_t from = history.size() > CFindReplaceSettings::kHistory ? history.size() - CFindReplaceSettings::kHistory : 0;
    for (std::size_t i = from; i < history.size(); ++i) {
        out.text += history[i] + ";";
        // Entries are compared by index, which works because new ones are only appended and loaded
        // ones keep their place. The text is compared too, so an entry changed since loading does
        // not get the old wide characters.
        if (i < read.size() && read[i].text == history[i] && !read[i].wide.empty()) {
            out.wide += read[i].wide;
            lossy = true;
        } else {
            // Without the cast to unsigned char, a byte such as 0xE9 could be sign-extended to
            // 0xFFE9 instead of 0x00E9.
            for (char c : history[i]) out.wide.push_back(char16_t(static_cast<unsigned char>(c)));
        }
        out.wide += u';';
    }
    // The wide form is stored only if at least one entry brought its own; otherwise it would just
    // repeat the 8-bit text.
    if (!lossy) out.wide.clear();
    return out;
}

}  // namespace

// Reads blanks, one optional sign and then digits, and ignores what follows: " -12abc" gives -12.
// Without a digit it returns false and leaves value as it was.
bool LeadingInteger(std::string_view text, long& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long n = 0;
    // The cap at INT_MAX keeps the result in the range of the int that callers cast it to.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        n = std::min<long>(n * 10 + (text[i] - '0'), INT_MAX);
    value = negative ? -n : n;
    return true;
}

CFindReplaceSettings::CFindReplaceSettings(int m) : mode(std::clamp(m, 0, 2)) {
    // This mode looks for one fixed name in any case, so neither field is left to the user;
    // AcceptFindReplace sets the name again before applying.
    if (mode == KTFindReplaceSettings::kChannels) {
        matchCase = false;
        find = "nChan";
    }
}

// The name becomes part of the key that Load and Save use, so settings stored under an old name
// are not found once it changes.
const char* CFindReplaceSettings::Section(int mode) {
    switch (mode) {
    case KTFindReplaceSettings::kParameter: return "FindReplace_Param";
    case KTFindReplaceSettings::kChannels: return "FindReplace_Chan";
    default: return "FindReplace_Name";
    }
}

void CFindReplaceSettings::Load() {
    const std::string key = KeyOf(mode);
    // The channels mode neither loads nor saves these two flags, so the constructor's matchCase of
    // false stands.
    if (mode != KTFindReplaceSettings::kChannels) {
        matchCase = ReadInt(key, "MatchCase", 1) != 0;
        matchEntireWord = ReadInt(key, "MatchEntireWord", 0) != 0;
    }
    scope = std::clamp(ReadInt(key, "Scope", 2), 0, 2);
    // The values as read are kept for Save, where JoinHistory takes the wide characters from them.
    // The plain lists must be made from the same values so that their indexes agree.
    m_findRead = ReadHistory(key, "FindList");
    m_replaceRead = ReadHistory(key, "ReplaceList");
    findHistory = Texts(m_findRead);
    replaceHistory = Texts(m_replaceRead);
}

// Writes what Load reads, under the same names, and returns the result of the write.
bool CFindReplaceSettings::Save() const {
    const std::string key = KeyOf(mode);
    using vld::settings::Value;
    std::vector<vld::settings::Change> changes;
    if (mode != KTFindReplaceSettings::kChannels) {
        changes.push_back({"MatchCase", Value::number(matchCase ? 1 : 0)});
        changes.push_back({"MatchEntireWord", Value::number(matchEntireWord ? 1 : 0)});
    }
    changes.push_back({"Scope", Value::number(static_cast<std::uint32_t>(scope))});
    changes.push_back({"FindList", JoinHistory(findHistory, m_findRead)});
    changes.push_back({"ReplaceList", JoinHistory(replaceHistory, m_replaceRead)});
    // One replacement of the settings file for all of them.
    return vld::settings::writeValues(Hive::CurrentUser, key, changes);
}

void CFindReplaceSettings::AddToHistory(std::vector<std::string>& history, const std::string& text) {
    // A text already in the list keeps its old place instead of moving to the end. The list may
    // grow past the limit here; JoinHistory cuts it on saving.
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
    // The clamp matches the one in the constructor, so a mode out of range shares the slot of the
    // nearest valid one.
    auto& slot = Modes()[static_cast<std::size_t>(std::clamp(mode, 0, 2))];
    if (!slot) {
        slot = std::make_unique<CFindReplaceSettings>(mode);
        // Loading happens only here, so later calls return the settings as changed in memory,
        // saved or not.
        slot->Load();
    }
    return *slot;
}

void SaveAllFindReplaceSettings() {
    // A mode that was never asked for has an empty slot, and its stored settings stay untouched.
    for (const auto& s : Modes())
        if (s) s->Save();
}

// Destroys the objects, so references from FindReplaceSettings must not be used afterwards.
// Changes not saved are gone, and the next request loads from the store again.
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

void CloseFindReplace(CFindReplaceSettings& s, std::string find, std::string replace, std::string replaceName,
                      bool lost, bool findLost) {
    s.find = Trimmed(find);
    s.replace = Trimmed(replace);
    s.replaceName = Trimmed(replaceName);
    s.replaceLost = lost;
    s.findLost = findLost;
    // A find text that lost characters stays out of the history, since offering it again could not
    // match what was typed. Empty texts are dropped by AddToHistory itself.
    if (!findLost) CFindReplaceSettings::AddToHistory(s.findHistory, s.find);
    CFindReplaceSettings::AddToHistory(s.replaceHistory, s.replace);
}

FindReplaceOutcome AcceptFindReplace(CFindReplaceSettings& s) {
    FindReplaceOutcome out;
    if (s.mode == KTFindReplaceSettings::kChannels) {
        long n = 0;
        // A channel count must be a number of 1 or more, and nothing else: anything else would
        // set every component in scope to no channels, or to a number the user did not type. An
        // empty one is said too: the user pressed Update for a change.
        const std::string_view text = s.replace;
        // LeadingInteger alone would read "4.0" and "4x" as 4, so the whole text is checked before
        // its value is taken.
        const bool whole = text.find_first_not_of("+-0123456789 \t") == std::string_view::npos &&
                           vld::text::WholeNumber(text).has_value();
        if (!whole || !LeadingInteger(text, n) || n < 1) {
            out.kind = FindReplaceOutcome::kRefused;
            out.message = "The number of channels must be a whole number of 1 or more.";
            return out;
        }
        s.find = "nChan";
        // Written back from the number, so a plus sign or leading zeros do not reach the circuit.
        s.replace = std::to_string(n);
        out.settings.matchCase = false;
        out.settings.wholeWord = false;
    } else {
        // With nothing to find, the outcome goes back as constructed, without a message.
        if (s.find.empty()) return out;
        // Its "?" in place of the lost characters would match names holding a literal "?".
        if (s.findLost) {
            out.kind = FindReplaceOutcome::kRefused;
            out.aboutFind = true;
            std::string field = LookOf(s.mode).findLabel;
            // The label ends in a colon for the dialog; inside the quoted field name it would look
            // out of place.
            if (!field.empty() && field.back() == ':') field.pop_back();
            out.message = "The text typed into '" + field +
                          "' has characters the circuit's text cannot keep: nothing can match it.";
            return out;
        }
        out.settings.matchCase = s.matchCase;
        out.settings.wholeWord = s.matchEntireWord;
    }
    out.kind = FindReplaceOutcome::kApply;
    out.settings.mode = s.mode;
    out.settings.scope = s.scope;
    out.settings.find = CString(s.find);
    out.settings.replacement = CString(s.replace);
    out.settings.replacementName = CString(s.replaceName);
    // Unlike a find text, a replacement that lost characters is not refused here; the flag is
    // passed on with the settings.
    out.settings.replacementLost = s.replaceLost;
    return out;
}

}  // namespace vld::shell
