#pragma once
// The small dialogs' rules without windows: sheet set-up, indexing, preferences, the memo's
// length, the sheet tabs' drag and the source listing's pages.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vld::shell {

// Sheet set-up ("Sheet Setup"): what OK hands back.
struct PageSpecResult {
    // The sheet keeps 31 characters.
    static constexpr int kMaxName = 31;
    // The largest width or height taken, the largest canvas a circuit file keeps: a sheet
    // opens again as it was saved, not as a damaged canvas repaired.
    static constexpr int kMaxSize = 1 << 26;
    enum Option { kFit, kPrinter, kSetTo };
    std::string name;
    bool fit = false;
    bool printer = false;
    bool set = false;
    int width = 0;   // with set only, from 0 to kMaxSize
    int height = 0;
};
PageSpecResult MakePageSpecResult(std::string_view name, PageSpecResult::Option option, std::string_view widthText,
                                  std::string_view heightText);

// Indexing set-up ("Indexing Setup").
struct IndexResult {
    bool range = false;
    int step = 1;
    bool channels = true;
    bool timeSlices = true;
};
// The integer the text begins with; 0 when none.
int LeadingNumber(std::string_view text);

// The five preferences and the "Make Default" button's state machine.
struct Preferences {
    bool sortComponents = false;
    bool embedObjectFile = true;
    bool minimiseDelay = true;
    int sheetWidth = 1023;
    int sheetHeight = 783;
    bool operator==(const Preferences&) const = default;
};

class CPreferenceState {
public:
    explicit CPreferenceState(const Preferences& values) : values(values) {}
    // Any check box, radio or size change.
    void OnChange() {
        m_makeDefault = false;
        m_buttonEnabled = true;
    }
    void OnMakeDefault() {
        m_makeDefault = true;
        m_buttonEnabled = false;
    }
    bool MakeDefault() const { return m_makeDefault; }
    bool MakeDefaultEnabled() const { return m_buttonEnabled; }

    Preferences values;

private:
    bool m_makeDefault = false;
    bool m_buttonEnabled = false;
};

// The memo edit's limit.
inline constexpr int kMemoLimit = 800;

// Dragging a sheet tab to a new place: the drag starts only when the pointer went more than
// 25 pixels from the press in x or y after more than 0.3 s, so a click that wanders does not
// move a sheet.
class CTabDragState {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr int kDistance = 25;
    static constexpr std::chrono::milliseconds kDelay{300};

    void Press(int tab, int x, int y, TimePoint when);
    // True when this move started the drag.
    bool Move(int x, int y, TimePoint when);
    // The move (from, to) the owner is told about, if any; the state is cleared.
    std::optional<std::pair<int, int>> Release(int tabUnder);

    bool Pressed() const { return m_pressed; }
    bool Dragging() const { return m_dragging; }
    int PressedTab() const { return m_tab; }

private:
    int m_tab = -1;
    int m_x = 0, m_y = 0;
    std::optional<TimePoint> m_when;
    bool m_pressed = false;
    bool m_dragging = false;
};

// The generated source's pages: tabs expanded to stops every 8 characters, lines longer than
// columns wrapped, linesPerPage lines a page; the last page holds the remainder.
std::vector<std::string> PaginateText(std::string_view text, int columns, int linesPerPage);

}  // namespace vld::shell
