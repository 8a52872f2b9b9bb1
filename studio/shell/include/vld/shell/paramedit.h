#pragma once
// The rules of "Edit Component Parameters" without a window: which controls each of the six
// parameter rows shows, how a row is filled from the component table's default, from its
// control or from the component's stored value, and what OK writes back, the time slice
// included. The component is written only by Apply, so Cancel leaves it as it was.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vld/cstring.h"

class CmpSpec;
class KTSymbol;
class PortSpec;

namespace vld::shell {

class CParamEditState {
public:
    static constexpr int kRows = 6;
    // Codes from this one on have no time slice.
    static constexpr int kNoTimeSliceCode = 384;
    using MessageSink = std::function<void(const std::string& text)>;

    struct Row {
        // The component has this parameter.
        bool visible = false;
        // The component table has no entry for it: "Error  " as label and help.
        bool missing = false;
        char kind = 0;
        // Label, value, help and "Default" shown.
        bool edited = false;
        // "Find" shown; its text ("Find", or "Edit" for texts).
        bool findShown = false;
        std::string findText;
        // A drop-down list instead of the edit.
        bool isList = false;
        std::vector<std::string> listTexts;
        std::vector<int> listValues;
        std::string label;
        std::string help;
        // The parameter's name, as messages about it give it.
        std::string name;

        // The row's value.
        float value = 0.0f;
        CString text;
        CString expression;
        // What the control shows: the edit's text, or the list's selection.
        CString shown;
        int selection = -1;
    };

    // slices: the device set-up's number of time slices; messages shows the warnings.
    CParamEditState(const KTSymbol& symbol, const CmpSpec* spec, int slices, MessageSink messages);

    const Row& GetRow(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // "[ name ] =>    description".
    const std::string& Description() const { return m_description; }
    const CString& Name() const { return m_name; }
    bool NameShown() const { return m_nameShown; }
    bool TimeSliceShown() const { return m_timeSliceShown; }
    const CString& TimeSliceText() const { return m_timeSliceText; }
    int Slices() const { return m_slices; }
    bool DuplicationInfoShown() const { return m_duplicationShown; }

    // "Default": the row refilled from the component table's default.
    void OnDefault(int row);
    // The row's edit lost the focus, or a list was read: refilled from its control.
    void OnEditChanged(int row, const CString& text);
    void OnListSelected(int row, int selection);
    // "Find" or "Edit" handed back a text (a chosen file, an edited text).
    void OnTextChosen(int row, const CString& text);
    void SetName(const CString& name) { m_name = name; }
    void SetTimeSliceText(const CString& text) { m_timeSliceText = text; }

    // OK: the time slice checked (with its messages); then everything written into the
    // component. True when anything in it changed.
    bool Apply(KTSymbol& symbol);

private:
    enum class Source { Default, Control, Stored };
    void fill(int row, Source source, const CString& controlText = {}, int selection = -1);

    const KTSymbol& m_symbol;
    const CmpSpec* m_spec;
    std::array<const PortSpec*, kRows> m_ports{};
    std::array<Row, kRows> m_rows;
    int m_slices;
    MessageSink m_messages;
    std::string m_description;
    CString m_name;
    bool m_nameShown = true;
    bool m_timeSliceShown = true;
    CString m_timeSliceText;
    bool m_duplicationShown = false;
};

// The time slice as OK reads it: blanks removed; an integer (an optional '-' and digits) is
// kept between -1 and the set-up's slices, with a message when moved; any other text is an
// expression.
struct TimeSliceResult {
    bool isNumber = false;
    int value = 0;
    CString expression;
    std::string message;
};
TimeSliceResult ParseTimeSlice(const CString& text, int slices);

// The range warning of a numeric parameter.
std::string RangeWarning(const std::string& name);

}  // namespace vld::shell
