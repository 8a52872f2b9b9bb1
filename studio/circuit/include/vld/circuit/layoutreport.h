#pragma once
// The system layout report that heads a circuit's C source: the layout components of the
// circuit (the system header and the devices with their serial numbers) and the components
// they need but the circuit lacks, read from "Dependency.txt" in the component folder.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CmpSpec;
class KTSymbol;

// One requirement of a dependency section: a component name and how many of it.
struct KTRequirement {
    std::string name;
    int count = 0;
    bool operator==(const KTRequirement&) const = default;
};

// The sections of a dependency file: requiring name to its requirements, in file order.
using KTDependencies = std::map<std::string, std::vector<KTRequirement>>;

// Reads the text of a dependency file into sections: '>' opens a section named up to the
// first comma, blank, tab or line end; the first two tokens of that line's rest and of each
// following line are a name and a count. False (and the map emptied) when a count is not a
// whole number from 1 up or a section has no requirement.
bool KTReadDependencies(std::string_view text, KTDependencies& out);
// The same for "Dependency.txt" in the folder (its name matched without regard to case);
// false when the file cannot be read.
bool KTReadDependencyFile(const std::filesystem::path& folder, KTDependencies& out);
// The requirements as one text: "name,count;" each.
std::string KTRequirementText(const std::vector<KTRequirement>& requirements);

class KTLayoutReport {
public:
    static constexpr const char* kDependencyFile = "Dependency.txt";
    static constexpr const char* kReadFailed =
        "Failed reading component dependency file.\r\nNo dependency information printed.";

    // The specification of a symbol's component; null when there is none.
    using SpecLookup = std::function<const CmpSpec*(const KTSymbol*)>;
    // Shows a message to the user; by default the platform's message box.
    using MessageSink = std::function<void(const std::string&)>;

    explicit KTLayoutReport(SpecLookup specOf, MessageSink message = {});

    // The report of the layout components, in the compile's order, with the dependency file of
    // the folder; empty (not even the closing line) when there are none. A dependency file
    // that cannot be read or is invalid is reported through the message sink, and the list
    // of missing components is left out.
    std::string Write(const std::vector<KTSymbol*>& layout, const std::filesystem::path& componentFolder) const;
    // The same with the dependency sections given; null stands for a file that failed.
    std::string Write(const std::vector<KTSymbol*>& layout, const KTDependencies* dependencies) const;

private:
    SpecLookup m_specOf;
    MessageSink m_message;
};
