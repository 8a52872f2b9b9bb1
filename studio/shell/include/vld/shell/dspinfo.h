#pragma once
// The rules of the "Assign DSP" and "Duplication Information" dialogs, without windows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CmpSpec;
class KTSymbol;

namespace vld::shell {

// "Assign DSP": the sheet's processor word (bits 0 to 7 the processors the circuit is
// replicated on, bits 16 and up the primary processor counted from 1) as the dialog edits it.
class CApplyDspState {
public:
    static constexpr int kBoxes = 8;

    CApplyDspState(std::uint32_t word, bool eightProcessors);

    int NameCount() const { return m_names; }
    // The primary processor, counted from 0 (the list's position).
    int Primary() const { return m_primary; }
    bool Replicate() const { return m_replicate; }
    bool GroupVisible() const { return m_groupVisible; }
    bool BoxVisible(int i) const { return i >= 0 && i < m_names; }
    bool BoxChecked(int i) const { return i >= 0 && i < kBoxes && m_checked[static_cast<std::size_t>(i)]; }
    bool BoxEnabled(int i) const { return i >= 0 && i < kBoxes && m_enabled[static_cast<std::size_t>(i)]; }

    // The list's selection changed to processor b (from 0).
    void SelectPrimary(int b);
    // "Replicate Circuit" clicked into the given state; true when the group was shown by it.
    bool SetReplicate(bool on);
    void SetBoxChecked(int i, bool on);
    // OK: the word the caller stores.
    std::uint32_t Result() const;

private:
    int m_names;
    int m_primary = 0;
    bool m_replicate = false;
    bool m_groupVisible = false;
    std::uint32_t m_set = 0;
    std::array<bool, kBoxes> m_checked{};
    std::array<bool, kBoxes> m_enabled{};
};

// One column of the duplication information list and its cells.
struct IteratorColumn {
    std::string title;
    int width = 50;
    bool centred = false;
    std::vector<std::string> cells;
};

// The columns of a component code: "ItNo." and "Name", then by code; parameter columns come
// from the named parameters of its component table entry. Cells are left empty.
std::vector<IteratorColumn> IteratorInfoColumns(int code, const CmpSpec* spec);
// The whole list for processor index p (0 to 7): the names text makes the rows; every further
// column's '|'-separated values fill its cells in order, a short text leaving cells empty and
// extra values dropped.
std::vector<IteratorColumn> IteratorInfoTable(const KTSymbol& symbol, const CmpSpec* spec, int processor);
// The values of one replication text: the leading '|' the compiler puts before each value.
std::vector<std::string> SplitReplicationText(const std::string& text);
// The processors (from 0) that get a tab: none unless the document compiles for several
// processors and the component carries replication information.
std::vector<int> IteratorInfoTabs(int processorMask, bool multiProcessor);
// The width of each of count tabs in a control: with more than five, the control's width
// shared out less 3 pixels, never more than the natural width.
int IteratorTabWidth(int controlWidth, int count, int naturalWidth);

}  // namespace vld::shell
