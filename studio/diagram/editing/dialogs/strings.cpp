/*
 * Looks up dialog texts by numeric id in a constant table. DialogString runs a binary search,
 * which works only while the table is sorted, so a compile-time check guards the order. UnitName
 * maps small unit codes onto a run of ids in the same table.
 */
#include <algorithm>
#include <iterator>

#include "vld/diagram/dialogs/pagedata.h"

namespace vld::diagram {
namespace {

struct Entry {
    UINT id;
    const char* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {22068, "Bold"},
    {22069, "Bold Italic"},
    {22077, "Default Properties (Read-Only)"},
    {22078, "Default Properties"},
    {22081, "AaBbCcDd"},
    {22082, "Downward Diagonal"},
    {22083, "Crosshatch"},
    {22084, "Diagonal Crosshatch"},
    {22085, "Upward Diagonal"},
    {22086, "Horizontal"},
    {22087, "No Hatch"},
    {22088, "Vertical"},
    {22090, "Italic"},
    {22093, "Dashed"},
    {22094, "Dash-Dot"},
    {22095, "Dash-Dot-Dot"},
    {22096, "Dotted"},
    {22097, "Solid"},
    {22104, "Component Properties (Read-Only)"},
    {22105, "Component Properties"},
    {22107, "Regular"},
    {22118, "Inches"},
    {22119, "Feet"},
    {22120, "Yards"},
    {22121, "Miles"},
    {22122, "Millimeters"},
    {22123, "Centimeters"},
    {22124, "Meters"},
    {22125, "Kilometers"},
    {22126, "Points"},
    {22128, "Measurements and Size"},
    {22132, "<Multiple Types Selected>"},
    {22133, "Properties"},
    {22134, "10"},
    {22135, "0 Point (1 Pixel)"},
    {22136, "%i Point"},
    {22142, "Export As"},
    {22143, "Bitmap Files (*.bmp;*.dib)|*.bmp;*.dib|Enhanced Metafiles (*.emf)|*.emf||"},
};

// Requires strictly rising ids, so a duplicate fails the build just as a misplaced entry does.
constexpr bool sortedById() {
    for (std::size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    return true;
}
static_assert(sortedById(), "string table out of order");

}  // namespace

// An unknown id gives an empty string, never null. For 22070 the search lands on 22077, and the id
// comparison rejects it. The pointer refers to static text and must not be freed.
const char* DialogString(UINT id) {
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const Entry& e, UINT v) { return e.id < v; });
    return it != std::end(kStrings) && it->id == id ? it->text : "";
}

// Relies on ids 22118 to 22126 staying consecutive and in unit order: 0 gives "Inches" and 8 gives
// "Points".
const char* UnitName(int unit) { return unit >= 0 && unit <= 8 ? DialogString(22118u + static_cast<UINT>(unit)) : ""; }

}  // namespace vld::diagram
