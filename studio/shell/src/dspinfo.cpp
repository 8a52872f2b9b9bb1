/*
 * Keeps the choice of processors in a dialog and builds the per-processor tables that list a
 * symbol's replicated copies. The choice comes in as one packed word, changes through the state's
 * methods and leaves through Result in the same layout. The tables are split from texts with "|"
 * between the values, one text per column, and the Name column decides how many rows there are.
 * Headings and cells come from separate loops that must choose the same ports in the same order.
 */
#include "vld/shell/dspinfo.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/shell/tables.h"

namespace vld::shell {

// The low 8 bits of the word are the set of processors and the high 16 bits the primary, counted
// from 1. For 0x00020003 two bits are set, so replication starts on, and the primary is index 1.
CApplyDspState::CApplyDspState(std::uint32_t word, bool eightProcessors)
    : m_names(eightProcessors ? 8 : 5), m_set(word & 0xFF) {
    m_replicate = std::popcount(m_set) > 1;
    m_groupVisible = m_replicate;
    for (int i = 0; i < m_names; ++i) {
        m_checked[static_cast<std::size_t>(i)] = (m_set & ProcessorBit(i)) != 0;
        m_enabled[static_cast<std::size_t>(i)] = true;
    }
    const int primary = static_cast<int>(word >> 16);
    // A primary of 0 counts as 1, and one past the last name becomes the last: 9 with five names
    // gives index 4.
    m_primary = std::clamp(primary == 0 ? 1 : primary, 1, m_names) - 1;
    // The primary's box is disabled so that SetBoxChecked cannot clear it.
    m_enabled[static_cast<std::size_t>(m_primary)] = false;
}

// Choosing the current primary again changes nothing. Otherwise the old primary loses its check
// mark and its box opens for the user, while the new one is checked and locked.
void CApplyDspState::SelectPrimary(int b) {
    if (b < 0 || b >= m_names || b == m_primary) return;
    for (int i = 0; i < m_names; ++i) m_enabled[static_cast<std::size_t>(i)] = true;
    m_checked[static_cast<std::size_t>(m_primary)] = false;
    m_set &= ~ProcessorBit(m_primary);
    m_primary = b;
    m_checked[static_cast<std::size_t>(b)] = true;
    m_enabled[static_cast<std::size_t>(b)] = false;
}

// Returns true only when this call makes the group visible. Once shown the group stays shown, even
// when replication is turned off.
bool CApplyDspState::SetReplicate(bool on) {
    m_replicate = on;
    const bool shown = !m_groupVisible;
    m_groupVisible = true;
    // Only the enabled flags change. The check marks stay, so turning replication off and on again
    // brings the earlier choice back.
    for (int i = 0; i < m_names; ++i) m_enabled[static_cast<std::size_t>(i)] = on && i != m_primary;
    return shown;
}

void CApplyDspState::SetBoxChecked(int i, bool on) {
    if (i < 0 || i >= m_names || !m_enabled[static_cast<std::size_t>(i)]) return;
    m_checked[static_cast<std::size_t>(i)] = on;
}

std::uint32_t CApplyDspState::Result() const {
    std::uint32_t set = 0;
    for (int i = 0; i < m_names; ++i)
        if (m_enabled[static_cast<std::size_t>(i)] && m_checked[static_cast<std::size_t>(i)]) set |= ProcessorBit(i);
    // The loop above skips disabled boxes, and the primary's is disabled, so its bit has to be
    // added here.
    set |= ProcessorBit(m_primary);
    return (static_cast<std::uint32_t>(m_primary + 1) << 16) | set;
}

namespace {

constexpr int kIteratorCode = 411;

// The parameter's name: the qualifier's first word.
std::string ParameterName(const PortSpec& port) {
    // strnlen stops at the array's size, so a qualifier that fills it without a terminating zero
    // is not read past its end.
    std::string q(port.m_qualifier, strnlen(port.m_qualifier, sizeof port.m_qualifier));
    const auto first = q.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    q.erase(0, first);
    return q.substr(0, q.find_first_of(" \t"));
}

}  // namespace

// Builds headings only, with no cells. A helper code gets just the first two columns; other codes
// add a column for each "PAR" port whose qualifier holds a name.
std::vector<IteratorColumn> IteratorInfoColumns(int code, const CmpSpec* spec) {
    std::vector<IteratorColumn> columns{{"ItNo.", 50, true, {}}, {"Name", 80, false, {}}};
    if (code == kIteratorCode) {
        for (const char* t : {"Repeats", "Start", "Step", "a", "b"}) columns.push_back({t, 50, false, {}});
    } else if (!CCircuitCompiler::IsHelperCode(code)) {
        columns.push_back({"CmpNo", 50, false, {}});
        columns.push_back({"T.S.", 50, false, {}});
        if (spec) {
            for (int k = 1; k < CmpSpec::kPorts; ++k) {
                const PortSpec* p = spec->FindPort("PAR", k);
                if (!p) continue;
                std::string name = ParameterName(*p);
                if (!name.empty()) columns.push_back({std::move(name), 70, false, {}});
            }
        }
    }
    return columns;
}

std::vector<std::string> SplitReplicationText(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    // Only one leading bar is dropped; other empty pieces keep their place, so values stay on
    // their rows. "|a||b" gives "a", "" and "b", and "a|" gives "a" and "".
    std::size_t start = text[0] == '|' ? 1 : 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

std::vector<IteratorColumn> IteratorInfoTable(const KTSymbol& symbol, const CmpSpec* spec, int processor) {
    std::vector<IteratorColumn> columns = IteratorInfoColumns(symbol.GetCode(), spec);
    // A processor out of range gives the headings without rows.
    if (processor < 0 || processor >= KTSymbol::kProcessors) return columns;
    const auto p = static_cast<std::size_t>(processor);
    const std::vector<std::string> names = SplitReplicationText(symbol.m_procLabels[p].str());
    const std::size_t rows = names.size();
    for (std::size_t r = 0; r < rows; ++r) {
        columns[0].cells.push_back(std::to_string(r + 1));
        columns[1].cells.push_back(names[r]);
    }
    // The text behind each further column.
    std::vector<const CString*> sources;
    if (symbol.GetCode() == kIteratorCode) {
        for (int k = 1; k <= 5; ++k) sources.push_back(&symbol.m_procPars[p][static_cast<std::size_t>(k)]);
    } else if (columns.size() > 2) {
        sources.push_back(&symbol.m_procAddresses[p]);
        sources.push_back(&symbol.m_procTSlices[p]);
        if (spec) {
            // This must skip the same ports as IteratorInfoColumns, because sources are matched to
            // columns by position: a port missed in one place alone would put values under the
            // wrong heading. The kSlots limit keeps k inside m_procPars.
            for (int k = 1; k < CmpSpec::kPorts && k < KTSymbol::kSlots; ++k) {
                const PortSpec* port = spec->FindPort("PAR", k);
                if (port && !ParameterName(*port).empty())
                    sources.push_back(&symbol.m_procPars[p][static_cast<std::size_t>(k)]);
            }
        }
    }
    for (std::size_t c = 0; c < sources.size() && c + 2 < columns.size(); ++c) {
        std::vector<std::string> values = SplitReplicationText(sources[c]->str());
        // Makes the column as long as the names: with three names, "|4|5" becomes "4", "5" and "",
        // and surplus values are dropped.
        values.resize(rows);
        columns[c + 2].cells = std::move(values);
    }
    return columns;
}

std::vector<int> IteratorInfoTabs(int processorMask, bool multiProcessor) {
    std::vector<int> tabs;
    if (!multiProcessor) return tabs;
    for (int i = 0; i < 8; ++i)
        if (processorMask & static_cast<int>(ProcessorBit(i))) tabs.push_back(i);
    return tabs;
}

int IteratorTabWidth(int controlWidth, int count, int naturalWidth) {
    // Up to five tabs keep their natural width, which also keeps a count of 0 away from the
    // division below. Eight tabs in a control 400 wide get at most 400 / 8 - 3 = 47.
    if (count <= 5) return naturalWidth;
    return std::min(naturalWidth, controlWidth / count - 3);
}

}  // namespace vld::shell
