// Loading the component specification table from the component folder.
#include "vld/circuit/spectable.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "scan.h"
#include "vld/wholefile.h"

using namespace vld::circuit;
namespace fs = std::filesystem;

namespace {

// Loads a folder of component specification text files into a table of records held by slot.
// LoadComponentSpecs empties the table, reads a list file whose lines starting with '>' name the
// specification files, and hands each file's text to LoadSpecFile, which stores accepted records
// in the slot that ReadRecord returns. Problems are gathered as messages while loading goes on;
// only an unreadable list file ends it early. The standard I/O list is read last and is optional.
// File names are tried exactly first, then without regard to ASCII case.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool ReadWhole(const fs::path& path, std::string& text) {
    std::optional<std::string> read = vld::files::ReadWholeFile(path, static_cast<std::string*>(nullptr));
    if (!read)
        return false;
    text = std::move(*read);
    return true;
}

class Collector : public CmpSpecMessages {
public:
    explicit Collector(std::vector<CString>& out) : out_(out) {}
    void Message(const CString& text) override { out_.push_back(text); }

private:
    std::vector<CString>& out_;
};

}  // namespace

CCmpSpecTable::CCmpSpecTable() {
    // The record of an empty slot: kind 'U', every port unused.
    m_default.m_kind = 'U';
}

CCmpSpecTable::~CCmpSpecTable() = default;

int CCmpSpecTable::Count() const {
    int n = 0;
    for (const auto& s : m_slots)
        n += s != nullptr;
    return n;
}

// Destroys the records, so a pointer to one taken earlier must not be used afterwards. The default
// record is kept.
void CCmpSpecTable::Clear() {
    for (auto& s : m_slots)
        s.reset();
    m_standardIO.clear();
}

// Only the last part of the name is matched without case; a subfolder in the name must be spelled
// as on disk. When nothing matches, or the folder cannot be opened, the direct path comes back
// though no such file exists, and the caller finds out when it reads.
fs::path CCmpSpecTable::Resolve(const fs::path& folder, const std::string& name) {
    fs::path direct = folder / name;
    std::error_code ec;
    if (fs::exists(direct, ec))
        return direct;
    // Names in the lists come from a case-insensitive system.
    fs::path dir = (folder / name).parent_path();
    std::string file = fs::path(name).filename().string();
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (SameNoCase(entry.path().filename().string(), file))
            return entry.path();
    return direct;
}

// False means either that the list was unreadable and the table is empty, or that some listed file
// was missing and the rest is loaded. Duplicate records add a message but leave the result true.
bool CCmpSpecTable::LoadComponentSpecs(const fs::path& folder, std::vector<CString>& messages) {
    Clear();
    std::string list;
    const fs::path listPath = Resolve(folder, kListFile);
    if (!ReadWhole(listPath, list)) {
        messages.push_back(LoadFailedMessage(listPath));
        return false;
    }
    bool complete = true;
    CmpSpecTextSource lines(std::move(list));
    std::string line;
    while (lines.ReadLine(line)) {
        if (line.empty() || line[0] != '>')
            continue;
        // Starts past the '>'. A line ">gain.txt Math" gives file "gain.txt" and group "Math";
        // both are views into line, so they hold only until the next ReadLine.
        std::size_t i = 1;
        std::string_view file = NextWord(line, i);
        std::string_view group = NextWord(line, i);
        std::string text;
        const fs::path path = file.empty() ? folder : Resolve(folder, std::string(file));
        // A missing file is reported and passed over: the files after it still load, so
        // documents do not meet their components as unknown ones.
        if (file.empty() || !ReadWhole(path, text)) {
            messages.push_back(LoadFailedMessage(path));
            complete = false;
            continue;
        }
        char groupField[sizeof(CmpSpec::m_group)];
        // A longer group is cut to leave room for the terminator; a missing one becomes an empty
        // string.
        std::size_t n = std::min(group.size(), sizeof groupField - 1);
        if (n > 0)
            std::memcpy(groupField, group.data(), n);
        groupField[n] = '\0';
        LoadSpecFile(text, groupField, messages);
    }
    LoadStandardIO(folder);
    return complete;
}

CString CCmpSpecTable::LoadFailedMessage(const fs::path& path) {
    return CString(std::string(kLoadFailed) + "\n" + path.string());
}

void CCmpSpecTable::LoadSpecFile(const std::string& text, const char* group, std::vector<CString>& messages) {
    CmpSpecTextSource source(text);
    Collector collector(messages);
    // One reader for the whole file; a copy of each accepted record enters the table.
    auto record = std::make_unique<CmpSpec>();
    while (!source.AtEnd()) {
        const int slot = record->ReadRecord(source, &collector);
        if (slot == 0)
            continue;   // dropped, refused, or the end of the file
        // The first record to claim a slot keeps it; later ones are only reported.
        if (m_slots[static_cast<unsigned>(slot)]) {
            messages.emplace_back(kDuplicate);
            continue;
        }
        auto copy = std::make_unique<CmpSpec>(*record);
        // The group from the list replaces the one in the copied record. strncpy writes no
        // terminator when the text fills the field, hence the explicit zero.
        std::strncpy(copy->m_group, group, sizeof copy->m_group - 1);
        copy->m_group[sizeof copy->m_group - 1] = '\0';
        m_slots[static_cast<unsigned>(slot)] = std::move(copy);
    }
}

void CCmpSpecTable::LoadStandardIO(const fs::path& folder) {
    std::string text;
    if (!ReadWhole(Resolve(folder, kStandardIOFile), text))
        return;   // no list: an empty one
    CmpSpecTextSource lines(std::move(text));
    std::string line, joined;
    while (lines.ReadLine(line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // Line ends are stripped before joining, so a record may run over several lines until its
        // '^'. One that never reaches a '^' is not stored.
        joined += line;
        auto end = joined.find('^');
        if (end == std::string::npos)
            continue;
        StandardIORecord record;
        int field = 0;
        std::size_t i = 0;
        while (i < end && field < 3) {
            std::size_t stop = joined.find_first_of("|^", i);
            if (stop > end) stop = end;
            // An empty piece uses up no field: "A||B^" puts A in fields[0] and B in fields[1].
            // Pieces after the third are ignored.
            if (stop > i) {
                CString piece(joined.substr(i, stop - i));
                piece.Trim();
                record.fields[field++] = piece;
            }
            i = stop + 1;
        }
        m_standardIO.push_back(record);
        // Text behind the '^' on the same line is dropped here too, so each record has to start on
        // a new line.
        joined.clear();
    }
}
