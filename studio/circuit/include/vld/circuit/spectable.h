#pragma once
// The table of component specifications: 4096 slots by component code & 0xFFF, filled from
// "CmpSpec.lst" and the files it lists, and the standard input/output list of the data-store
// components. The studio's main frame shows the messages it hands back.
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "vld/circuit/cmpspec.h"
#include "vld/cstring.h"
#include "vld/export.h"

// One record of "WyvaneStandardIO.txt": three trimmed texts.
struct VLD_EXPORT StandardIORecord {
    CString fields[3];
};

class VLD_EXPORT CCmpSpecTable {
public:
    static constexpr int kSlots = 4096;
    static constexpr const char* kListFile = "CmpSpec.lst";
    static constexpr const char* kStandardIOFile = "WyvaneStandardIO.txt";
    static constexpr const char* kLoadFailed = "Error loading Component specification file:  CmpSpec.txt";
    static constexpr const char* kDuplicate = "Duplicate component specification found.  Contact VLD.";

    CCmpSpecTable();
    ~CCmpSpecTable();
    CCmpSpecTable(const CCmpSpecTable&) = delete;
    CCmpSpecTable& operator=(const CCmpSpecTable&) = delete;

    // The record of slot code & 0xFFF, or the default record (every port 'U') for an empty
    // slot; never null.
    const CmpSpec* GetCmpSpec(int code) const {
        const CmpSpec* s = m_slots[static_cast<unsigned>(code) & 0xFFFu].get();
        return s ? s : &m_default;
    }
    // True when the slot holds a record.
    bool Has(int code) const { return m_slots[static_cast<unsigned>(code) & 0xFFFu] != nullptr; }
    // Number of records in the table.
    int Count() const;

    // Empties the table and the standard input/output list, then loads the folder's list file,
    // the files it names and the standard input/output list. False when the list or a listed
    // file cannot be opened: each such file is reported (kLoadFailed, then its path on a second
    // line) and the others still load. Every message for the user is appended to messages, in
    // order.
    bool LoadComponentSpecs(const std::filesystem::path& folder, std::vector<CString>& messages);
    void Clear();
    // kLoadFailed with the path of the file that could not be read on a second line.
    static CString LoadFailedMessage(const std::filesystem::path& path);

    const std::vector<StandardIORecord>& GetStandardIO() const { return m_standardIO; }

    // Opens a file of the component folder: the name as given, else a case-insensitive match.
    static std::filesystem::path Resolve(const std::filesystem::path& folder, const std::string& name);

private:
    void LoadSpecFile(const std::string& text, const char* group, std::vector<CString>& messages);
    void LoadStandardIO(const std::filesystem::path& folder);

    std::array<std::unique_ptr<CmpSpec>, kSlots> m_slots;
    CmpSpec m_default;
    std::vector<StandardIORecord> m_standardIO;
};
