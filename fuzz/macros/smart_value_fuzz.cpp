// Macro variable texts: parsing, updating, writing and looking up arbitrary text. A list's
// full text parsed into a new list must give the same text again, and the name index must
// answer as a search through the list in order does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vld/macros/smartvalue.h"

namespace {

// The lookup as a plain search in list order.
int LinearIndexOf(const CSmartList& list, std::string_view name, bool alsoPhantom) {
    std::string_view group;
    bool inGroup = false;
    if (const auto bar = name.find('|'); bar != std::string_view::npos) {
        inGroup = true;
        if (bar > 0) {
            group = name.substr(0, bar);
            name.remove_prefix(bar + 1);
        }
    }
    for (int i = 0; i < list.GetCount(); ++i) {
        const CSmartValue* v = list.GetAt(i);
        if (inGroup && v->GetGroupId().str() != group) continue;
        if (alsoPhantom && v->HasPhantomName() && v->GetPhantomName().str() == name) return i;
        if (v->GetName().str() == name) return i;
    }
    return -1;
}

void CheckLookups(const CSmartList& list, std::string_view name) {
    for (const bool alsoPhantom : {false, true})
        if (list.IndexOf(CString(name), alsoPhantom) != LinearIndexOf(list, name, alsoPhantom)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Before a form feed the text to parse, after it an update, which is also looked up.
    const std::size_t cut = input.find('\f');
    const CString text(input.substr(0, cut == std::string_view::npos ? input.size() : cut));
    const CString update(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));

    CSmartList list;
    list.ParseText(CString(input));
    const CString full = list.GetText("*", "*");
    CSmartList again;
    again.ParseText(full);
    if (again.GetText("*", "*") != full) std::abort();

    for (const bool skipMissing : {false, true}) {
        CSmartList updated;
        updated.ParseText(text);
        updated.UpdateFromText(update, skipMissing);
        (void)updated.GetText("M", "NAME;VALUE;PHANTOMNAME;");
        (void)updated.GetText(update, "");
        for (int i = 0; i < updated.GetCount(); ++i) {
            const CSmartValue* v = updated.GetAt(i);
            CheckLookups(updated, v->GetName().str());
            if (v->HasPhantomName()) CheckLookups(updated, v->GetPhantomName().str());
            CheckLookups(updated, (v->GetGroupId() + "|" + v->GetName()).str());
        }
        CheckLookups(updated, update.str());
        for (const auto& g : updated.GetGroups()) {
            for (CSmartValue* v = updated.NextInGroup(g, true); v; v = updated.NextInGroup(g, false)) {
            }
            (void)updated.GetHelperText(g);
        }
        if (updated.GetGroups().size() > 1) updated.RemoveGroup(updated.GetGroups()[1]);
    }
    return 0;
}
