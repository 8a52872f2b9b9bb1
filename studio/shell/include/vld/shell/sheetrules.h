#pragma once
// The circuit view's rules without windows: sheet names, the tab pictures, the margins
// around the canvas, the pages of a print of every sheet, and the canvas sizes of new sheets
// and of a macro design.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vld/geometry.h"
#include "vld/wintypes.h"

namespace vld::shell {

// A sheet keeps at most 31 characters of its name; a tab shows at most 32.
inline constexpr std::size_t kSheetNameLimit = 31;
inline constexpr std::size_t kTabTextLimit = 32;

// A name split at its trailing run of digits and spaces: the number is the run's value, 0
// without a run, -1 when the whole name is such a run.
struct SheetNameParts {
    std::string base;
    int number = 0;
    bool operator==(const SheetNameParts&) const = default;
};
SheetNameParts SplitSheetName(std::string_view name);

// "<base> <number>" for the name, the number raised while another sheet has the same base and
// number or the same text. The base is cut first so that the whole stays within the sheet's
// limit: the stored name is the name the rule found, and no other sheet has it.
std::string MakeUniqueSheetName(std::string_view name, std::span<const std::string> otherSheets);

// The tab picture (0 to 20) of a sheet's processor word for the document's device family.
inline constexpr int kTabImageCount = 21;
int SheetTabImage(int deviceFamily, DWORD processorMask);

// The parts of the client area outside the canvas, painted in the canvas's outside colour.
// The canvas starts at the client's top-left corner, so the left and top ones are empty.
struct SheetMargins {
    CRect left, top, right, bottom;
};
SheetMargins ComputeSheetMargins(CSize canvas, CSize magnificationPercent, CSize client);

// A print of every sheet numbers the pages on: page 1 is the first sheet's first page.
struct SheetPageRef {
    int sheet = -1;
    int page = 0;  // from 1, within the sheet
};
int TotalPrintPages(std::span<const int> pagesPerSheet);
// Nothing for a page outside the print.
std::optional<SheetPageRef> FindSheetPage(std::span<const int> pagesPerSheet, int page);

// The canvas of a new sheet from the preferences "Default Sheet Size X" and "Y": the canvas's
// page size when both are 0; a width of 0 or less is 1023, a height of 0 or less 783.
inline constexpr int kDefaultSheetWidth = 1023, kDefaultSheetHeight = 783;
CSize NewSheetCanvas(int preferredWidth, int preferredHeight, CSize pageSize);

// A macro design's canvas: three page widths less 6 by two page heights less 4, measured on
// the logical size where the page has no positive size.
CSize MacroDesignCanvas(CSize pageSize, CSize logicalSize);

// The canvas grown to the components' bounds plus 20 where they reach its right or bottom edge;
// nothing when it need not grow.
inline constexpr int kGrowMargin = 20;
std::optional<CSize> GrownCanvas(CSize canvas, const CRect& componentBounds);

// The tab selected after deleting one: the old index modulo the tabs left.
int TabAfterDelete(int deletedIndex, int tabsLeft);

}  // namespace vld::shell
