#pragma once
// The rules of "Data Table" without a window: the table kinds, the grid's rows, columns,
// titles, labels and cells, reading the grid back, the table as the data-table component holds
// it, and the grid's tab-separated clipboard text.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vld::shell {

struct DataTableValues;

struct DataTable {
    static constexpr int kValues = 1024;
    static constexpr int kMaxSize = 1024;
    static constexpr int kMaxStringId = 30;
    enum Kind { kDisabled, kScalar, kFIR, kIIR, kBiquad, kRows, kStateMachine, kChannelMap, kKinds };

    int kind = kDisabled;
    // The component's kind word above the kind itself: carried unchanged.
    int kindHigh = 0;
    // "Par1": order, sections, rows, states or channels.
    int size = 1;
    int index = 1;
    std::string stringId;
    int rows = 0;
    int valuesPerRow = 1;
    std::array<float, kValues> values{};
    // The channel map's values.
    std::array<int, kValues> ints{};
    std::array<float, kValues> rowValues{};

    bool operator==(const DataTable&) const = default;
};

// The kind list's text and the size field's label (empty: no size field).
const char* TableKindText(int kind);
const char* TableSizeLabel(int kind);
// Values per row and rows of a kind and size; the state machine holds at most 128 states.
int ValuesPerRow(int kind, int size);
int RowCount(int kind, int size);

// The grid as the table builds it: titles of the row-value column and the value columns,
// the row labels and the cells' texts; cells past the table's values are empty and locked.
struct DataGrid {
    std::vector<std::string> titles;
    std::vector<std::string> rowLabels;
    // rows x titles.size()
    std::vector<std::vector<std::string>> cells;
    int columnWidth = 60;
    int labelWidth = 60;
    bool Editable(int row, int column) const;
    int valuesPerRow = 1;
};
DataGrid BuildDataGrid(const DataTable& table);

// OK: the grid's texts read back into the table (rows and values per row from its kind and
// size); an empty cell is 0. A cell that is no number, or a number its value cannot hold,
// leaves the table as it was and is told: its row and grid column and why.
struct GridProblem {
    int row = 0;
    int column = 0;
    std::string message;
};
std::optional<GridProblem> ReadDataGrid(const DataGrid& grid, DataTable& table);

// The table of a data-table component as the editor's controller hands it over, and back. The
// component's first array holds the values (the channel map's integers as their words), its
// second the row values; the controller passes them swapped for a table opened as a channel map.
DataTable TableFromValues(const DataTableValues& values);
void StoreTableValues(const DataTable& table, DataTableValues& values);

// The grid's clipboard: rows on lines, cells separated by tabs.
std::string CellsToText(const std::vector<std::vector<std::string>>& cells);
std::vector<std::vector<std::string>> TextToCells(std::string_view text);

}  // namespace vld::shell
