#pragma once
// The rules of the macro configuration windows, without windows: which pages a macro gets,
// what a row of controls shows for a variable and how the controls go back into it, the
// banner's text, what the I/O list shows, and where every control stands. The Qt widgets
// (macrowindows.h) only carry these out, so everything here is tested headless.
#include <QRect>
#include <vector>

#include "vld/circuit/spectable.h"
#include "vld/macros/bigsymbol.h"
#include "vld/cstring.h"

class CSmartList;
class CSmartValue;
class CDiagramPortStruct;
class CBigSymbol;

namespace vld::macros {

// ---- pages of the configuration dialog ----

// The group of each tab: "Main" for the Overview, then every group of the list but
// HELPER_GROUP, Common, HIDDEN and the empty one; "Setup" when there is no such group.
std::vector<CString> PageGroups(const CSmartList& list);

// What a page shows and which of "< Prev" and "Next >" work there.
struct PageState {
    bool banner = false;
    bool editor = false;        // the rows of the page's group
    bool macroDialog = false;   // the "Macro Dialog" button in place of the rows
    bool prevEnabled = false;
    bool nextEnabled = false;
};
PageState PageStateFor(int index, int pageCount, bool hasDialogScript);

// The script of a variable's row button: the rest of the first entry that begins with
// "{" + name + "}".
bool LookupRowScript(const std::vector<CString>& rowScripts, const CString& key, CString& script);

// ---- one row of the editing window ----

// The option block at the start of a help text ("<$NOEDIT$BUTTONTEXTSelect$$>Pick a file").
struct HelpOptions {
    bool noEdit = false;
    CString buttonText = "Change";
    CString help;  // what remains after the block
};
HelpOptions ParseHelpOptions(const CString& help);

// What a row's controls show for a variable. The variable is only read: its stored texts
// stay as they are.
struct RowView {
    CString label;  // the name and two blanks
    CString help;     // two blanks and the help text, plain
    CString helpRtf;  // the same as RTF when its author formatted it; else empty
    bool noEdit = false;
    bool combo = false;  // the drop-down list instead of the edit (B and O)
    std::vector<CString> comboItems;
    int comboSelection = -1;
    CString editText;
    bool editVisible = false;
    bool editEnabled = true;
    bool editReadOnly = false;
    bool buttonVisible = false;
    CString buttonCaption;
    enum class Action { None, Script, File, MultiLine } action = Action::None;
};
RowView BindRow(const CSmartValue& variable, const CString& script, const std::vector<StandardIORecord>& standardIO);

// Writes a row's controls into its variable (comboSelection -1: nothing selected). A number
// outside the variable's limits is brought back to the nearest one; the message telling the
// user so comes back (empty when the value was in range).
CString ApplyRow(CSmartValue& variable, const CString& editText, int comboSelection);

// Where a row's controls stand in the rectangle of the row, in pixels.
struct RowLayout {
    QRect label, combo, edit, button, help;
};
RowLayout LayoutRow(const QRect& row, bool noEdit);

// The rows of a page, each 24 pixels high and 6 apart, from 60 pixels below the window's top;
// the help area below them. Row rectangles run left + 15 to right - 15.
struct PageLayout {
    std::vector<QRect> rows;
    QRect help;  // empty when it lies outside the window
};
PageLayout LayoutPage(const QSize& window, int rowCount);

// ---- the banner (the Overview page) ----

// The descriptive lines from the HELPER_GROUP texts.
CString BannerInfoText(const CSmartList& list);

struct BannerLayout {
    QRect nameLabel, nameEdit, picture, infoText, frame, textControl;
};
BannerLayout LayoutBanner(const QSize& window);

// ---- the macro I/O list ----

// The name shown for a data-type letter ("???" for one the list does not know).
const char* IOTypeName(int code);

// One line of the list; image is the index of its small picture.
struct IORow {
    CString direction;
    int image = 0;
    CString name;
    CString type;
    CString description;
};
enum class IOPage { Ports = 0, Hops = 1, Tags = 2 };
// The lines of a page: the ports of the body, or the hops or tags (hops: kind 0 out, any other
// in) that pass the filter.
std::vector<IORow> IORows(IOPage page, const CBigSymbol* body, const std::vector<HopTagHelp>& hops,
                          const std::vector<HopTagHelp>& tags, bool showAll,
                          const std::vector<StandardIORecord>& standardIO);

struct IOLayout {
    QRect ports, hops, tags, hideStandards, list;
    int columns[4] = {};
};
IOLayout LayoutIO(const QSize& window);

// ---- the dialogs' templates ----

// Dialog units to pixels: x times the horizontal, y times the vertical factor, rounded.
struct DialogUnits {
    double x = 1.5;
    double y = 1.625;
    QRect Map(int left, int top, int width, int height) const;
};

// The standard input/output entry of a name; null when the list has none.
const StandardIORecord* FindStandardIO(const std::vector<StandardIORecord>& list, const CString& name);

}  // namespace vld::macros
