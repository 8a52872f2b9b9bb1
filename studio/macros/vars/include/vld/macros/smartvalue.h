#pragma once
// Macro variables and their text form. A variable travels as one line of items "KEY=value;"
// (NAME, GROUPID, TYPE, VALUE, MINVAL, MAXVAL, HIDE, DISABLE, OPLIST, PHANTOMNAME, INCOMMON,
// HELPSTRING); a list of variables as such lines, each ended by CR LF. Macro files, circuit
// documents, compiled circuits and the script host all hold this text, so what is written
// here must stay the same to the byte.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vld/archive.h"
#include "vld/cstring.h"
#include "vld/object.h"

class CSmartList;

// One macro variable.
class CSmartValue : public CObject {
    DECLARE_DYNAMIC(CSmartValue)
public:
    // The value holds at most this many characters of text; longer texts are cut.
    static constexpr int kMaxValueText = 511;
    static constexpr int kMaxOptions = 32;

    CSmartValue() = default;
    explicit CSmartValue(const CString& name, CSmartList* owner = nullptr);
    CSmartValue(const CSmartValue&) = delete;
    CSmartValue& operator=(const CSmartValue&) = delete;
    ~CSmartValue() override;

    // Applies every known item of a line, TYPE before the items it governs, and marks the
    // value modified.
    void SetFromText(const CString& text);
    // "*": the full line in the fixed key order; otherwise the items of the listed keys, each
    // key ended by ";" (a key after the last ";" is left out).
    CString GetText(const CString& keys) const;
    // One item "KEY=value;"; a key the form does not know gives "KEY=;", PHANTOMNAME nothing
    // while no phantom name is set.
    CString GetItemText(const CString& key) const;
    // The trimmed value of the first item of that key in a line.
    static bool FindItem(const CString& key, const CString& text, CString& value);

    double GetNumber() const;
    int GetInt() const;
    // For an O value the chosen option's text, otherwise the value's text.
    CString GetValueText() const;
    const CString& GetEffectiveName() const { return m_hasPhantom ? m_phantomName : m_name; }

    double SetNumber(double v);
    int SetInt(int v);
    // Returns the previous text. An O value given one of its options selects it without
    // counting as a change; any other text is stored, converted by type and marked modified.
    CString SetValueText(const CString& text);
    void SetPhantomName(const CString& name);
    void MarkChanged() { m_modified = true; }

    void Serialize(CArchive& ar) override;

    // Fields, read-only; the text form is the way to change them.
    const CString& GetName() const { return m_name; }
    bool HasPhantomName() const { return m_hasPhantom; }
    const CString& GetPhantomName() const { return m_phantomName; }
    const CString& GetGroupId() const { return m_groupId; }
    char GetType() const { return m_type; }
    double GetMinVal() const { return m_minVal; }
    double GetMaxVal() const { return m_maxVal; }
    const CString& GetOption(int index) const;
    int GetOptionCount() const;  // options up to the last non-empty one
    const CString& GetHelpString() const { return m_helpString; }
    bool IsHidden() const { return m_hide; }
    char GetDisable() const { return m_disable; }
    bool IsInCommon() const { return m_inCommon; }
    bool IsModified() const { return m_modified; }
    CSmartList* GetOwner() const { return m_owner; }

private:
    friend class CSmartList;
    friend struct CSmartValueTestAccess;  // lets tests see a value that is not yet modified
    enum class Held : std::uint8_t { Text, Int, Double };

    void StoreText(std::string_view text);
    void ConvertByType();
    // SetFromText; with rawGroup, also the list's view of the line's GROUPID (true when found).
    bool ApplyText(std::string_view text, std::string_view* rawGroup = nullptr);
    void AppendValue(std::string& out) const;
    void AppendItem(std::string& out, std::string_view key) const;
    void AppendText(std::string& out, std::string_view keys) const;
    void SetOptionList(std::string_view list);
    void SetName(const CString& name);
    void SetPhantom(bool has, const CString& name);

    CString m_name;
    CString m_phantomName;
    bool m_hasPhantom = false;
    CString m_groupId;
    char m_type = 0;
    // The value is its text until converted by type, then a number; one of them at a time.
    Held m_held = Held::Text;
    CString m_text;
    int m_int = 0;
    double m_double = 0.0;
    double m_minVal = -1e20;
    double m_maxVal = 1e20;
    std::vector<CString> m_options;  // at most kMaxOptions; missing ones are empty
    CString m_helpString;
    bool m_hide = false;
    char m_disable = 'F';
    bool m_inCommon = false;
    bool m_modified = false;
    CSmartList* m_owner = nullptr;
    std::size_t m_position = 0;  // place in the owner's list
};

// The variables of one macro and their groups (the pages of the configuration dialog).
class CSmartList : public CObject {
    DECLARE_DYNAMIC(CSmartList)
public:
    CSmartList();
    CSmartList(const CSmartList&) = delete;
    CSmartList& operator=(const CSmartList&) = delete;
    ~CSmartList() override;

    // Adds the variables a text describes (one per line; a name already held adds nothing).
    bool ParseText(const CString& text);
    CSmartValue* AddFromText(const CString& line);
    // Applies each line to the variable it names. A line naming none ends the update with
    // false unless skipMissing; otherwise true.
    bool UpdateFromText(const CString& text, bool skipMissing);
    // filter "*": every variable, "M": the modified ones, each line ended by CR LF; any other
    // filter: the line of the variable of that name, without CR LF. Empty keys mean "*".
    CString GetText(const CString& filter, const CString& keys) const;

    // "group|name" looks only in that group; "|name" needs an empty group.
    CSmartValue* FindByName(const CString& name, bool alsoPhantom) const;
    int IndexOf(const CString& name, bool alsoPhantom) const;
    int GetIntByName(const CString& name) const;
    // The text after "KEY=" up to the next ";", untrimmed; a key counts at the start of the
    // line or right after a ";" only.
    static CString GetKeyValue(const CString& key, const CString& line);
    static CString FindKeyValue(const CString& key, const CString& line, bool& found);

    void Reset();
    void Serialize(CArchive& ar) override;

    int GetCount() const { return static_cast<int>(m_values.size()); }
    CSmartValue* GetAt(int index) const;

    // Groups.
    int AddGroup(const CString& name);
    void RemoveGroup(const CString& name);
    CSmartValue* NextInGroup(const CString& name, bool restart);
    CString GetHelperText(const CString& name) const;
    const std::vector<CString>& GetGroups() const { return m_groups; }

private:
    friend class CSmartValue;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Positions of the variables holding one name, ascending. A name nearly always belongs to
    // one variable, which then costs no second allocation.
    struct Positions {
        std::size_t first = 0;
        std::vector<std::size_t> more;
        std::size_t size() const { return 1 + more.size(); }
        std::size_t operator[](std::size_t i) const { return i ? more[i - 1] : first; }
    };
    using Index = std::unordered_map<std::string, Positions, Hash, std::equal_to<>>;

    static void IndexAdd(Index& index, const CString& key, std::size_t position);
    static void IndexRemove(Index& index, const CString& key, std::size_t position);
    static std::string_view KeyValue(std::string_view key, std::string_view line, bool& found);
    int Find(std::string_view name, bool alsoPhantom) const;
    CSmartValue* AddLine(std::string_view line);
    void Renamed(CSmartValue& v, const CString& oldName, bool hadPhantom, const CString& oldPhantom);
    // Before a line moves a variable to the group: lists the group, drops the one it leaves empty.
    void UpdateGroups(CSmartValue& v, std::string_view group);
    static bool IsMember(const CSmartValue& v, const CString& group);

    std::vector<std::unique_ptr<CSmartValue>> m_values;
    std::vector<CString> m_groups;
    std::size_t m_groupCursor = 0;
    Index m_byName;
    Index m_byPhantom;
};
