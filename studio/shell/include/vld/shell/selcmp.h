#pragma once
// The rules of the component selection dialog ("Select component to place") without a window:
// its categories, which components the document's device is offered, their order, and the
// component codes of the listed names.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CmpSpec;

namespace vld::shell {

// The device model of a device type (the high word of a document's device word); empty for
// types without a model.
std::string_view DeviceModelName(int deviceType);
// "KQ", "KT", "KY", "KD", "KJ", "KW", or "UNKNOWN GROUP".
std::string_view DeviceModelFamily(std::string_view modelName);

// The component list's order: without regard to case, except that of two names whose first
// letters are one letter in both cases the one beginning in lower case comes first.
bool SelCmpNameLess(std::string_view a, std::string_view b);

class SelCmpRules {
public:
    static constexpr const char* kAll = "All";
    static constexpr const char* kSeparator = "----------------";
    static constexpr int kSlots = 4096;

    // Reads the component table through lookup (code 0 to 4095; null or a record of kind 'U'
    // for an empty slot). The names' codes are gathered once here.
    explicit SelCmpRules(std::function<const CmpSpec*(int)> lookup);

    struct Filter {
        int deviceWord = 0;
        bool severalProcessors = true;
        bool developerMode = false;
        bool sorted = false;
    };

    // "All", then each defined component's group unless an entry already begins with it
    // (without regard to case).
    const std::vector<std::string>& Categories() const { return m_categories; }
    // The first entry that begins with text, without regard to case; -1 for none or no text.
    static int FindPrefix(const std::vector<std::string>& entries, std::string_view text);
    // The category the dialog opens on: the start category's entry, else "All" (index 0).
    int StartIndex(std::string_view start) const;

    // The lines of the component list for a category: the offered components, those named
    // "MC..." after a separator line.
    std::vector<std::string> Components(std::string_view category, const Filter& filter) const;
    // The component code of a listed name (the lowest slot with that exact name); -1 for the
    // separator or an unknown name.
    int CodeOf(std::string_view name) const;

    const CmpSpec* Spec(int code) const;

private:
    bool offered(int code, const CmpSpec& spec, const Filter& filter, std::string_view model,
                 std::string_view family) const;
    std::function<const CmpSpec*(int)> m_lookup;
    std::vector<std::string> m_categories;
    std::unordered_map<std::string, int> m_codes;
    int m_tetrode = -1;
};

}  // namespace vld::shell
