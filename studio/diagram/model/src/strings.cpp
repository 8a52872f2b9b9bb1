/*
 * Holds the texts for string ids in a table compiled into the program and finds them by binary
 * search. The search works only if the ids rise from row to row, so a compile-time check walks the
 * table and stops the build on a misplaced or repeated id. A new string therefore goes where the
 * number behind its id belongs, which need not be beside related names or at the end. Lookups hand
 * out pointers to the literals themselves, so nothing is copied or allocated.
 */
#include <algorithm>
#include <iterator>

#include "vld/diagram/resource.h"

namespace vld::diagram {
namespace {

// One row of the table. Its members are plain values, so the whole table can be a constant that
// sortedById reads during compilation.
struct Entry {
    // Rows are ordered by the numeric value of this key, which the names of the constants do not
    // show; look the value up before adding or moving a row.
    UINT id;
    // Points at a string literal, which lives as long as the program: a caller may keep the
    // pointer but must not free it or write through it.
    const char* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {IDS_OD_CLOSEDCURVE, "Closed Curve"},
    {IDS_OD_CURVE, "Curve"},
    {IDS_OD_LINECOMPONENT, "Line"},
    {IDS_OD_LINK, "Link"},
    {IDS_OD_PORT, "Port"},
    {IDS_OD_LABEL, "Label"},
    {IDS_OD_SYMBOL, "Symbol"},
    {IDS_OD_CLIPFORMAT, "Quorlane"},
    {IDS_OD_GROUP, "Group"},
    {IDS_OD_TRUE, "TRUE"},
    {IDS_OD_FALSE, "FALSE"},
    {IDS_OD_YES, "YES"},
    {IDS_OD_ONE, "1"},
    {IDS_OD_WINDOW, "Window"},
    {IDS_OD_IMAGE, "Image"},
    {IDS_OD_METAFILE, "Metafile"},
    {IDS_OD_EDIT, "Edit"},
    {IDS_OD_EDIT_DESC, "Returns/sets the values that determine the edit properties of a component."},
    {IDS_OD_TYPE, "Type"},
    {IDS_OD_TYPE_DESC, "Returns/sets a value that describes the component's type."},
    {IDS_OD_NAME, "Name"},
    {IDS_OD_NAME_DESC, "Returns/sets a value that determines a component's name."},
    {IDS_OD_VISIBLE, "Visible"},
    {IDS_OD_VISIBLE_DESC, "Returns/sets a value that determines if a componet is visible."},
    {IDS_OD_COMPONENT, "Component"},
    {IDS_OD_FILL, "Fill"},
    {IDS_OD_FILL_DESC, "Returns/sets the values that determine the fill properties of a component."},
    {IDS_OD_RECTANGLE, "Rectangle"},
    {IDS_OD_POLYGON, "Polygon"},
    {IDS_OD_ELLIPSE, "Ellipse"},
    {IDS_OD_TEXT, "Text"},
    {IDS_OD_PERCENTALONG, "PercentAlong"},
    {IDS_OD_PERCENTALONG_DESC, "Returns/sets a value that determines a line's percent along."},
    {IDS_OD_ANCHOR, "Anchor"},
    {IDS_OD_ANCHOR_DESC, "Returns/sets a value that determines a line's anchor."},
    {IDS_OD_DISTANCE, "Distance"},
    {IDS_OD_DISTANCE_DESC, "Returns/sets a value that determines a line's distance."},
    {IDS_OD_LINECOLOR, "LineColor"},
    {IDS_OD_LINECOLOR_DESC, "Returns/sets a value which determines a line's color."},
    {IDS_OD_LINETRANSPARENT, "Transparent"},
    {IDS_OD_LINETRANSPARENT_DESC, "Returns/sets a value which determines if a line is transparent."},
    {IDS_OD_LINEWIDTH, "LineWidth"},
    {IDS_OD_LINEWIDTH_DESC, "Returns/sets a value which determines a line's width."},
    {IDS_OD_LINESTYLE, "LineStyle"},
    {IDS_OD_LINESTYLE_DESC, "Returns/sets a value which determines a line's style."},
    {IDS_OD_FILLCOLOR, "FillColor"},
    {IDS_OD_FILLCOLOR_DESC, "Returns/sets a value which determines a component's fill color."},
    {IDS_OD_FILLTRANSPARENT, "Transparent Fill"},
    {IDS_OD_FILLTRANSPARENT_DESC,
     "Returns/sets a value which determines a if a component's fill color is transparent."},
    {IDS_OD_FILLSTYLE, "FillStyle"},
    {IDS_OD_FILLSTYLE_DESC, "Returns/sets a value which determines a component's fill style."},
    {IDS_OD_FILLHATCH, "FillHatch"},
    {IDS_OD_FILLHATCH_DESC, "Returns/sets a value which determines a component's fill hatching style."},
    {IDS_OD_BKMODE, "BackgroundMode"},
    {IDS_OD_BKMODE_DESC, "Returns/sets a value which determines a component's background fill mode."},
    {IDS_OD_BKCOLOR, "BackgroundColor"},
    {IDS_OD_BKCOLOR_DESC, "Returns/sets a value which determines a component's background fill color."},
    {IDS_OD_FONTFACE, "Font"},
    {IDS_OD_FONTFACE_DESC, "Returns/sets a value which determines the type of the font."},
    {IDS_OD_FONTSIZE, "Size"},
    {IDS_OD_FONTSIZE_DESC, "Returns/sets a value which determines the point size of the font."},
    {IDS_OD_FONTCOLOR, "FontColor"},
    {IDS_OD_FONTCOLOR_DESC, "Returns/sets a value which determines the color of the font."},
    {IDS_OD_FONTWEIGHT, "Weight"},
    {IDS_OD_FONTWEIGHT_DESC, "Returns/sets a value which determines the weight of the font."},
    {IDS_OD_FONTITALIC, "Italic"},
    {IDS_OD_FONTITALIC_DESC, "Returns/sets a value which determines if a font is italic."},
    {IDS_OD_FONTUNDERLINE, "Underline"},
    {IDS_OD_FONTUNDERLINE_DESC, "Returns/sets a value which determines if a font is underlined."},
    {IDS_OD_FONTSTRIKEOUT, "Strikeout"},
    {IDS_OD_FONTSTRIKEOUT_DESC, "Returns/sets a value which determines if strikeout is used with the font."},
    {IDS_OD_FONTHEIGHT, "Height"},
    {IDS_OD_FONTHEIGHT_DESC, "Returns/sets a value which determines the height of the font."},
    {IDS_OD_EDITREADONLY, "EditReadOnly"},
    {IDS_OD_EDITREADONLY_DESC, "Returns/sets a value that determines if an edit related property is read-only."},
    {IDS_OD_CANSELECT, "CanSelect"},
    {IDS_OD_CANSELECT_DESC, "Returns/sets a value that determines if a component can be selected."},
    {IDS_OD_CANMOVE, "CanMove"},
    {IDS_OD_CANMOVE_DESC, "Returns/sets a value that determines if a component can be moved."},
    {IDS_OD_CANROTATE, "CanRotate"},
    {IDS_OD_CANROTATE_DESC, "Returns/sets a value that determines if a component can be rotated."},
    {IDS_OD_CANSCALE, "CanScale"},
    {IDS_OD_CANSCALE_DESC, "Returns/sets a value that determines if a component can be scaled."},
    {IDS_OD_CANSTRETCH, "CanStretch"},
    {IDS_OD_CANSTRETCH_DESC, "Returns/sets a value that determines if a component can be stretched."},
    {IDS_OD_CANEDITPROPS, "CanEditProps"},
    {IDS_OD_CANEDITPROPS_DESC, "Returns/sets a value that determines if a component's properties can be edited."},
    {IDS_OD_CANCONTAIN, "CanContain"},
    {IDS_OD_CANCONTAIN_DESC, "Returns/sets a value that determines if a component can contain other components."},
    {IDS_OD_ORTHOGONAL, "Orthogonal"},
    {IDS_OD_ORTHOGONAL_DESC, "Returns/sets a value which determines if the line component is orthogonal."},
    {IDS_OD_PADLEFT, "PadLeft"},
    {IDS_OD_PADLEFT_DESC, "Returns/sets a value which determines the amount padding to the left of a component."},
    {IDS_OD_PADTOP, "PadTop"},
    {IDS_OD_PADTOP_DESC, "Returns/sets a value which determines the amount padding above the line."},
    {IDS_OD_PADRIGHT, "PadRight"},
    {IDS_OD_PADRIGHT_DESC, "Returns/sets a value which determines the amount padding to the right of a line."},
    {IDS_OD_PADBOTTOM, "PadBottom"},
    {IDS_OD_PADBOTTOM_DESC, "Returns/sets a value which determines the amount padding to the bottom of a line."},
    {IDS_OD_FOLLOWCONNECTION, "FollowConnection"},
    {IDS_OD_FOLLOWCONNECTION_DESC, "Returns/sets a value which determines if a link follows it's anchor component."},
    {IDS_OD_ANCHORENDPOINTS, "AnchorEndpoints"},
    {IDS_OD_ANCHORENDPOINTS_DESC, "Returns/sets a value which determines if a link's endpoints are anchored."},
    {IDS_OD_CANEDITVERTICES, "CanEditVertices"},
    {IDS_OD_CANEDITVERTICES_DESC, "Returns/sets a value that determines if a component's vertices can be edited."},
    {IDS_OD_PROPCONVERSION_ERR, "Invalid data type supplied for property assignment"},
    {IDS_OD_LINE, "Line"},
    {IDS_OD_LINE_DESC, "Returns/sets the values that determine the line properties of a component."},
    {IDS_OD_CONTROLPOINT, "ControlPoint"},
    {IDS_OD_CONTROLPOINT_DESC, "Returns/sets a value that determines orientation of a control point."},
    {IDS_OD_HORZSPACING, "HorzSpacing"},
    {IDS_OD_HORZSPACING_DESC, "Returns/sets a value that determines the horizontal spacing."},
    {IDS_OD_VERTSPACING, "VertSpacing"},
    {IDS_OD_VERTSPACING_DESC, "Returns/sets a value that determines the vertical spacing."},
    {IDS_OD_LINKSPACING, "Link spacing"},
    {IDS_OD_LINKSPACING_DESC, "Returns/sets the spacing values between a symbol and an attached link."},
};

// Comparing neighbours is enough for the whole table, because if each id is above the one before
// it, it is above all the earlier ones. Equal ids fail as well: for 10, 20, 20, 30 the step at i =
// 2 compares 20 with 20 and gives false. That matters because the search would only ever reach the
// first of two equal rows, and the second text would be lost without notice.
constexpr bool sortedById() {
    // Starts at 1 because each row is compared with the one before it, and row 0 has none.
    for (std::size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    return true;
}
// Without this check a misplaced row would still compile, and some ids would then come back as
// null depending on which rows the search happens to probe.
static_assert(sortedById(), "string table out of order");

}  // namespace

// Gives null, not an empty string, for an id that is not in the table, so the result has to be
// tested before it is used as text.
const char* LoadResourceString(UINT id) {
    // Stops at the first row whose id is not below the one asked for. With rows 10, 20 and 40,
    // asking for 20 stops at 20, asking for 30 stops at 40, and asking for 50 runs to the end. The
    // comparison takes a row and a bare id, in the order lower_bound passes them, so no dummy row
    // has to be made for the search.
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const Entry& e, UINT v) { return e.id < v; });
    // The end has to be ruled out first, as there is no row there to read. The second test turns
    // away a search that stopped at the next larger id: asking for 30 in the example finds 40 and
    // gives null.
    return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}

}  // namespace vld::diagram
