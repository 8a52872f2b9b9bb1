#pragma once
// The dialogs the circuit editor's controller (CTAvixController) opens, as one port: the studio
// shows them as Qt dialogs (vld_shell_ui's QtControllerDialogs), tests answer them from a
// script. Every entry is modal; it takes its values in its arguments and hands them back after
// OK. Entries the studio has no dialog for yet answer "cancelled" and open nothing.
#include <optional>
#include <vector>

#include "vld/cstring.h"
#include "vld/shell/dialogs.h"

class CmpSpec;
class KTSymbol;

class CBigSymbol;

namespace vld::shell {

// What the component selection dialog opens on.
struct SelCmpRequest {
    CString startCategory;
    bool severalProcessors = true;
    // The document's device word (its high word is the device type); 0 without a document.
    int deviceWord = 0;
};

// What the parameter dialog is opened with besides the symbol.
struct ParamEditRequest {
    const CmpSpec* spec = nullptr;
    int deviceWord = 0;
    // The device set-up's number of time slices.
    int timeSlices = 0;
    // The current sheet's processor word.
    unsigned long sheetProcessors = 0x10001;
    // For a macro's script and tag components: the information text of their sheet with the
    // document's device filled in, the macro variables a script is tried out with.
    std::optional<CString> initialText;
};

// A data table's settings and both value arrays as the data table dialog edits them. The
// dialog holds at most kValues values per array: a longer table is shown and written back
// only in its first kValues values.
struct DataTableValues {
    static constexpr int kValues = 1024;
    int kind = 0;
    int word = 0;
    int word2 = 1;
    int columns = 10;
    int rows = 1;
    int curColumn = 1;
    CString label;
    std::vector<float> first;
    std::vector<float> second;
    bool operator==(const DataTableValues&) const = default;
};

class IKTControllerDialogs {
public:
    virtual ~IKTControllerDialogs() = default;

    // "Select component to place": the chosen component code after OK (-1 when the chosen
    // line is no component); nothing when cancelled.
    virtual std::optional<int> SelectComponent(const SelCmpRequest& request) = 0;
    // The tag name dialog on a tag's or hop's label text; true on OK with text as left.
    virtual bool EditTagName(CString& text) = 0;
    // "Memo..." on a memo's text; true on OK.
    virtual bool EditMemo(CString& text) = 0;
    // "Indexing Setup"; nothing when cancelled.
    virtual std::optional<IndexResult> EditIndexing() = 0;
    // "Duplication Information" of an iterated component.
    virtual void ShowDuplicationInfo(const KTSymbol& symbol, const CmpSpec* spec, bool multiProcessor,
                                     int processor) = 0;
    // "Edit Component Parameters" on the symbol; true on OK when anything changed.
    virtual bool EditParameters(KTSymbol& symbol, const ParamEditRequest& request) {
        (void)symbol;
        (void)request;
        return false;
    }
    // The data table dialog; true on OK (values as left).
    virtual bool EditDataTable(DataTableValues& values) {
        (void)values;
        return false;
    }
    // The help page of a topic.
    virtual void ShowHelpTopic(const CString& topic) = 0;
    // A message box with the studio's caption.
    virtual void Message(const CString& text) = 0;
    // The port layout of a macro design, edited on a working copy of its body; true on OK with
    // the copy's port groups as left. Without a port layout editor nothing changes.
    virtual bool AdjustPortLayout(CBigSymbol& body) {
        (void)body;
        return false;
    }
};

}  // namespace vld::shell
