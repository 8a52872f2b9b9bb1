/*
 * Converts a data table to an editable grid of texts and back, and moves it between DataTable and
 * the DataTableValues record. Kind and size fix the grid's shape through ValuesPerRow and
 * RowCount, which building and reading both use, so the two agree. Values lie in one flat array,
 * row after row; column 0 holds a separate value per row. Reading builds the grid afresh from the
 * table to tell edited cells from untouched ones, so the table must not change between showing the
 * grid and reading it. Two further functions turn cells into tabbed text and back.
 */
#include "vld/shell/qdata.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "vld/shell/ctavixdialogs.h"
#include "vld/numtext.h"

namespace vld::shell {

namespace {

// Indexed by kind, like the size labels below: a new kind needs an entry in both, at the same
// place.
constexpr const char* kKindTexts[] = {"Disabled", "Scalar", "FIR Coef", "IIR Coef", "BIQ Coef", "nRow", "State Machine",
                                      "Chan Map"};
constexpr const char* kSizeLabels[] = {"",          "",          "Order:",      "Order:",
                                       "No. Biqs:", "No. Rows:", "No. States:", "No. Chan:"};
constexpr const char* kStateTitles[] = {"State# ->", "If None",  "If JmpA",  "If JmpB", "If Both",
                                        "Output-0",  "Output-1", "Output-2", "Output-3"};
constexpr int kStates = 128;

bool ValidKind(int kind) { return kind >= 0 && kind < DataTable::kKinds; }

// The format must hold exactly one int conversion; a result over 31 characters is cut.
std::string Printf(const char* format, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// A number with a digit other than 0 before its exponent: one that is not 0, however small.
bool NotZero(std::string_view number) {
    for (char c : number) {
        // Digits of the exponent say nothing about the number being 0: "0e5" is 0.
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// What a cell holds for a value the table keeps in a float or, for the channel map, an int: an
// empty cell is 0; a text that is no number, or a number the value cannot hold (too large, too
// close to 0 to be anything but 0, a fraction of a channel), is no value. The texts name the
// number as it was typed.
std::optional<std::string> ReadCell(const std::string& text, bool integer, double& value) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
        value = 0.0;
        return std::nullopt;
    }
    const std::string typed = text.substr(first, text.find_last_not_of(" \t\r\n\v\f") + 1 - first);
    const std::optional<double> v = vld::text::WholeNumber(text);
    if (!v) return "\"" + text + "\" is not a number.";
    // The limits are those of the type that will store the value, while the comparison runs in
    // double, so the later cast cannot overflow.
    const double limit = integer ? 2147483647.0 : static_cast<double>(std::numeric_limits<float>::max());
    const double low = integer ? -2147483648.0 : -limit;
    // Written as a negated test so that a NaN, which fails both comparisons, is refused as well.
    if (!(*v >= low && *v <= limit)) {
        return typed + " is out of range: a value lies between " +
               (integer ? std::string("-2147483648 and 2147483647")
                        : vld::text::ShownG(low) + " and " + vld::text::ShownG(limit)) +
               ".";
    }
    if (integer && *v != std::trunc(*v)) return typed + " is not a whole number.";
    // "1e-50" becomes 0 as a float although a 1 was typed, so it is refused; "0.00" has no other
    // digit and passes.
    if (!integer && static_cast<float>(*v) == 0.0f && NotZero(typed)) {
        return typed + " is too close to 0: a value other than 0 lies at least " +
               vld::text::ShownG(std::numeric_limits<float>::denorm_min()) + " from it.";
    }
    value = *v;
    return std::nullopt;
}

}  // namespace

const char* TableKindText(int kind) { return ValidKind(kind) ? kKindTexts[kind] : ""; }
const char* TableSizeLabel(int kind) { return ValidKind(kind) ? kSizeLabels[kind] : ""; }

// The clamp keeps the result at 1 or more, which matters because RowCount and BuildDataGrid divide
// by it. A size of 2 gives 3 values for FIR, 5 for IIR and 10 for biquads.
int ValuesPerRow(int kind, int size) {
    size = std::clamp(size, 1, DataTable::kMaxSize);
    switch (kind) {
    case DataTable::kFIR: return size + 1;
    case DataTable::kIIR: return 2 * size + 1;
    case DataTable::kBiquad: return 5 * size;
    case DataTable::kRows:
    case DataTable::kChannelMap: return size;
    case DataTable::kStateMachine: return 8;
    default: return 1;
    }
}

int RowCount(int kind, int size) {
    if (kind == DataTable::kStateMachine) {
        size = std::clamp(size, 1, DataTable::kMaxSize);
        // A state takes 8 values. With room for 1024, size 100 needs 800 and gives 100 rows; size
        // 200 would need 1600 and is held to 128.
        return size * 8 > DataTable::kValues ? kStates : size;
    }
    // The extra row takes the remainder: with 5 values per row, 1024 / 5 is 204, and row 205 holds
    // the last 4. When the division is even, the extra row has no table values.
    return DataTable::kValues / ValuesPerRow(kind, size) + 1;
}

bool DataGrid::Editable(int row, int column) const {
    if (row < 0 || column < 0 || column >= static_cast<int>(titles.size())) return false;
    if (column == 0) return row < DataTable::kValues;
    // The cell's place in the flat array decides. At 5 per row, row 204 (counted from 0) has
    // column 4 at 1023, still inside, and column 5 at 1024, outside. The product is taken in long
    // long so that a large row cannot overflow it.
    return static_cast<long long>(row) * valuesPerRow + (column - 1) < DataTable::kValues;
}

DataGrid BuildDataGrid(const DataTable& t) {
    DataGrid g;
    const int c = ValuesPerRow(t.kind, t.size);
    const int rows = RowCount(t.kind, t.size);
    g.valuesPerRow = c;
    switch (t.kind) {
    case DataTable::kFIR:
        g.titles.push_back("IID");
        for (int k = 0; k <= t.size; ++k) g.titles.push_back(Printf("B%d", k));
        break;
    case DataTable::kIIR:
        g.titles.push_back("IID");
        for (int k = 0; k <= t.size; ++k) g.titles.push_back(Printf("B%d", k));
        for (int k = 1; k <= t.size; ++k) g.titles.push_back(Printf("A%d", k));
        break;
    case DataTable::kBiquad:
        g.titles.push_back("IID");
        // Five titles are added per round until the count passes c. For c = 10 it goes from 1 to 6
        // to 11, the label column included.
        for (int k = 0; static_cast<int>(g.titles.size()) <= c; ++k)
            for (const char* f : {"B0.%d", "B1.%d", "B2.%d", "A1.%d", "A2.%d"}) g.titles.push_back(Printf(f, k));
        g.titles.resize(static_cast<std::size_t>(c) + 1);
        break;
    case DataTable::kRows:
        g.titles.push_back("IID");
        for (int k = 0; k < c; ++k) g.titles.push_back(Printf("R%d", k));
        break;
    case DataTable::kStateMachine:
        g.titles.assign(std::begin(kStateTitles), std::end(kStateTitles));
        g.columnWidth = 40;
        g.labelWidth = 80;
        break;
    case DataTable::kChannelMap:
        g.titles.push_back("IID");
        for (int k = 1; k <= c; ++k) g.titles.push_back(Printf("Chan-%d", k));
        break;
    default: g.titles = {"IID", "Value"}; break;
    }

    const bool states = t.kind == DataTable::kStateMachine;
    // The table's index counts from 1, so the row with r + 1 equal to it gets the brackets: index
    // 3 shows "[ I3 ]". State rows count from 0 and carry no mark.
    for (int r = 0; r < rows; ++r) {
        if (states) g.rowLabels.push_back(Printf("S%d", r));
        else if (r + 1 == t.index) g.rowLabels.push_back(Printf("[ I%d ]", r + 1));
        else g.rowLabels.push_back(Printf("I%d", r + 1));
    }
    // Cells past the end of the table's values stay empty texts.
    g.cells.assign(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(c) + 1));
    for (int r = 0; r < rows && r < DataTable::kValues; ++r)
        g.cells[static_cast<std::size_t>(r)][0] = vld::text::ShownG(t.rowValues[static_cast<std::size_t>(r)]);
    // Value 7 at 5 per row goes to row 1, column 3: 7 / 5 is 1, and the remainder 2 moves one to
    // the right past the row value.
    for (int v = 0; v < DataTable::kValues && v / c < rows; ++v) {
        const auto k = static_cast<std::size_t>(v);
        g.cells[static_cast<std::size_t>(v / c)][static_cast<std::size_t>(v % c) + 1] =
            t.kind == DataTable::kChannelMap ? std::to_string(t.ints[k]) : vld::text::ShownG(t.values[k]);
    }
    return g;
}

// Returns the first cell that cannot be read, going row by row, and then leaves t unchanged. An
// empty result means that no cell was refused, which includes a grid whose shape did not match and
// was not read.
std::optional<GridProblem> ReadDataGrid(const DataGrid& g, DataTable& t) {
    const int c = ValuesPerRow(t.kind, t.size);
    const int rows = RowCount(t.kind, t.size);
    // Only the cells the grid was built with: a grid of another shape reads nothing.
    if (g.valuesPerRow != c || static_cast<int>(g.cells.size()) != rows) return std::nullopt;
    // Read into a copy: a table with a cell that cannot be read stays as it was. A cell left as
    // the table showed it keeps its exact value ("%g" shows six digits; a value read from a file
    // may be one no cell may be typed as).
    DataTable read = t;
    const DataGrid shown = BuildDataGrid(t);
    const auto untouched = [&](int r, int column) {
        return shown.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(column)] ==
               g.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(column)];
    };
    // Runs over the flat array across all rows. It moves on for untouched cells too, since the
    // loop header advances it; otherwise later edits would land in the wrong place.
    int count = 0;
    // The problem carries row and column counted from 0, for finding the cell, while its text
    // names the row by the label the grid shows.
    const auto problem = [&](int r, int column, std::string text) {
        const std::string row = t.kind == DataTable::kStateMachine ? Printf("S%d", r) : Printf("I%d", r + 1);
        const std::string title = static_cast<std::size_t>(column) < g.titles.size()
                                      ? g.titles[static_cast<std::size_t>(column)]
                                      : "";
        return GridProblem{r, column, "Row " + row + ", " + title + ": " + text};
    };
    for (int r = 0; r < rows; ++r) {
        const auto& row = g.cells[static_cast<std::size_t>(r)];
        double v = 0.0;
        // The last of 1025 rows has no row value.
        if (r < DataTable::kValues && !untouched(r, 0)) {
            if (auto bad = ReadCell(row[0], false, v)) return problem(r, 0, *bad);
            read.rowValues[static_cast<std::size_t>(r)] = static_cast<float>(v);
        }
        for (int k = 0; k < c && count < DataTable::kValues; ++k, ++count) {
            const bool integer = t.kind == DataTable::kChannelMap;
            if (untouched(r, k + 1)) continue;
            if (auto bad = ReadCell(row[static_cast<std::size_t>(k) + 1], integer, v))
                return problem(r, k + 1, *bad);
            const auto at = static_cast<std::size_t>(count);
            if (integer)
                read.ints[at] = static_cast<int>(v);
            else
                read.values[at] = static_cast<float>(v);
        }
    }
    // The shape is stored even when no cell was edited.
    read.rows = rows;
    read.valuesPerRow = c;
    t = read;
    return std::nullopt;
}

namespace {
// For a channel map the record has its two arrays the other way round: row values first, data
// second. The low byte of kind alone decides.
bool Swapped(const DataTableValues& v) { return (v.kind & 0xFF) == DataTable::kChannelMap; }
}  // namespace

DataTable TableFromValues(const DataTableValues& v) {
    DataTable t;
    t.kind = v.kind & 0xFF;
    // The bits above the low byte are set aside, so that StoreTableValues can put them back with
    // an or.
    t.kindHigh = v.kind & ~0xFF;
    t.size = v.word2;
    t.index = v.curColumn;
    t.stringId = v.label.str();
    // The names cross over: the record's columns hold the table's row count and its rows the
    // values per row. StoreTableValues crosses them back.
    t.rows = v.columns;
    t.valuesPerRow = v.rows;
    const std::vector<float>& data = Swapped(v) ? v.second : v.first;
    const std::vector<float>& rowValues = Swapped(v) ? v.first : v.second;
    for (std::size_t k = 0; k < std::min<std::size_t>(data.size(), DataTable::kValues); ++k) {
        // A channel number sits in the float array as its bit pattern, so it is reinterpreted, not
        // converted; a conversion would give a different number.
        if (t.kind == DataTable::kChannelMap) t.ints[k] = std::bit_cast<int>(data[k]);
        else t.values[k] = data[k];
    }
    for (std::size_t k = 0; k < std::min<std::size_t>(rowValues.size(), DataTable::kValues); ++k)
        t.rowValues[k] = rowValues[k];
    return t;
}

void StoreTableValues(const DataTable& t, DataTableValues& v) {
    // The arrays travel as they were handed over, whatever kind the table has become.
    const bool swapped = Swapped(v);
    std::vector<float>& data = swapped ? v.second : v.first;
    std::vector<float>& rowValues = swapped ? v.first : v.second;
    // The arrays keep the length they came with: a shorter one receives just the values that fit,
    // and entries past kValues are left as they were.
    for (std::size_t k = 0; k < std::min<std::size_t>(data.size(), DataTable::kValues); ++k)
        data[k] = t.kind == DataTable::kChannelMap ? std::bit_cast<float>(t.ints[k]) : t.values[k];
    for (std::size_t k = 0; k < std::min<std::size_t>(rowValues.size(), DataTable::kValues); ++k)
        rowValues[k] = t.rowValues[k];
    v.kind = t.kind | t.kindHigh;
    v.word2 = t.size;
    v.curColumn = t.index;
    v.label = CString(t.stringId);
    v.columns = t.rows;
    v.rows = t.valuesPerRow;
}

std::string CellsToText(const std::vector<std::vector<std::string>>& cells) {
    std::string out;
    for (const auto& row : cells) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            // Tabs stand between cells only, while the last row too ends in a newline: cells a and
            // b give "a\tb\n".
            if (k) out += '\t';
            out += row[k];
        }
        out += '\n';
    }
    return out;
}

// Reverses CellsToText for cells without tabs or line breaks. A newline at the very end adds no
// row, a last line without one still counts, and a blank line becomes a row with one empty cell.
std::vector<std::vector<std::string>> TextToCells(std::string_view text) {
    std::vector<std::vector<std::string>> cells;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines may end in "\r\n"; the carriage return would otherwise stay in the last cell.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> row;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // Empty cells are kept, so columns do not shift: "a\t\tb" gives three cells, and "a\t"
            // gives two.
            row.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        cells.push_back(std::move(row));
    }
    return cells;
}

}  // namespace vld::shell
