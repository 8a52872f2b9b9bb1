#pragma once
// Find and replace: each mode's settings and histories kept in the profile, and the rules of
// the dialog that edits them, without windows.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "vld/circuit/ktsymbol.h"
#include "vld/settings.h"

namespace vld::shell {

class CFindReplaceSettings {
public:
    static constexpr int kHistory = 7;
    static constexpr const char* kProfileKey = "Software\\VLD\\TAvixEx";

    explicit CFindReplaceSettings(int mode);

    // The mode's section: "FindReplace_Name", "FindReplace_Param" or "FindReplace_Chan".
    static const char* Section(int mode);
    void Load();
    // False when the profile could not be written.
    bool Save() const;

    // Adds a text to a history unless it is empty or already listed.
    static void AddToHistory(std::vector<std::string>& history, const std::string& text);

    int mode;
    std::string find;
    std::string replace;
    // The replacement typed as a file or folder name, and whether replace lost characters of it.
    std::string replaceName;
    bool replaceLost = false;
    // Whether find lost characters of the text typed: no name or value can then match it.
    bool findLost = false;
    std::vector<std::string> findHistory;
    std::vector<std::string> replaceHistory;
    bool matchCase = true;
    bool matchEntireWord = false;
    int scope = 2;

private:
    // The histories as read, each entry with the characters it was read with.
    std::vector<vld::settings::Value> m_findRead, m_replaceRead;
};

// The three modes' settings, read at first use and written by SaveAll when the program ends.
CFindReplaceSettings& FindReplaceSettings(int mode);
void SaveAllFindReplaceSettings();
// Forgets what was read, so the next use reads the profile again.
void ResetFindReplaceSettings();

// How the dialog looks in a mode.
struct FindReplaceLook {
    const char* caption;
    const char* okText;
    const char* findLabel;
    const char* replaceLabel;
    bool showFind;     // the find label and text
    bool showOptions;  // the "Options" group and its two check boxes
    int narrowBy;      // pixels the dialog, the replace text and the buttons move in by
    int widenScopeBy;
};
FindReplaceLook LookOf(int mode);

// What the dialog's OK comes to.
struct FindReplaceOutcome {
    enum Kind { kApply, kNoChange, kRefused } kind = kNoChange;
    KTFindReplaceSettings settings;
    std::string message;  // for kRefused
    bool aboutFind = false;  // the refusal is of the find text, not of the replacement
};

// Closing (OK and Close alike): the texts trimmed and added to the histories. replaceName is the
// replacement typed as the file system names it, lost whether replace lost characters of it,
// findLost whether find did (such a find text is not kept in the history).
void CloseFindReplace(CFindReplaceSettings& s, std::string find, std::string replace, std::string replaceName = {},
                      bool lost = false, bool findLost = false);
// OK after CloseFindReplace: the settings for the document, nothing to do, or a refusal that
// keeps the dialog open. The mode-2 value is rewritten as the number it begins with.
FindReplaceOutcome AcceptFindReplace(CFindReplaceSettings& s);

// The integer a text begins with (after blanks, with an optional sign); false when none.
bool LeadingInteger(std::string_view text, long& value);

}  // namespace vld::shell
