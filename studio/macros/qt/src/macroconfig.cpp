/*
 * Holds the rules behind the macro configuration windows without touching a widget: which pages
 * exist, what a row shows, where things lie, and how typed text becomes a value. BindRow and
 * ApplyRow are the two directions of a row: the first turns a variable into texts and flags, the
 * second reads the edited text back, brings numbers into range and returns a message if it had to.
 * The layout functions turn a window size into pixel rectangles, and IORows turns ports, hops and
 * tags into list lines. Nothing is remembered between calls.
 */
#include "vld/macros/qt/macroconfig.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "vld/macros/bigsymbol.h"
#include "vld/macros/macrofile.h"
#include "vld/macros/qt/rtf.h"
#include "vld/macros/smartvalue.h"
#include "vld/macros/support.h"
#include "vld/numtext.h"

namespace vld::macros {

namespace {

CString Trimmed(CString text) {
    text.Trim();
    return text;
}

bool StartsWith(const CString& text, const char* prefix) { return text.str().rfind(prefix, 0) == 0; }

// The characters [from, to) of the runs' text, each in its run's format.
std::vector<rtf::Run> Slice(const std::vector<rtf::Run>& runs, std::size_t from, std::size_t to) {
    // With the runs "Hello" and " you", the range 3 to 7 gives "lo" and " y"; a run wholly outside
    // the range yields begin >= end and is dropped.
    std::vector<rtf::Run> out;
    std::size_t at = 0;
    for (const rtf::Run& run : runs) {
        const std::size_t begin = std::max(from, at), end = std::min(to, at + run.text.size());
        if (begin < end) out.push_back(rtf::Run{run.text.substr(begin - at, end - begin), run.format});
        at += run.text.size();
    }
    return out;
}

// A limit of a whole-number variable as the integer it is compared with; limits far outside
// the integers (the defaults are +-1e20) stop at the ends of the range.
int TruncatedLimit(double limit) {
    // NaN fails both comparisons below, and converting it or an out-of-range double to int is
    // undefined. 12.9 gives 12, -3.7 gives -3.
    if (std::isnan(limit)) return 0;
    if (limit >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (limit <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(limit);
}

}  // namespace

// Entry i belongs to tab i of the dialog, with "Main" at the front. The empty name and the three
// reserved ones get no page, and when no other is left "Setup" is added, so there are at least two
// pages.
std::vector<CString> PageGroups(const CSmartList& list) {
    std::vector<CString> groups{"Main"};
    for (const CString& group : list.GetGroups()) {
        if (group.IsEmpty() || group == "HELPER_GROUP" || group == "Common" || group == "HIDDEN") continue;
        groups.push_back(group);
    }
    if (groups.size() == 1) groups.push_back("Setup");
    return groups;
}

// Page 0 is the banner. The other pages show the variable rows, or the macro's own dialog button
// in their place when it has a script. With a single page both Prev and Next are off.
PageState PageStateFor(int index, int pageCount, bool hasDialogScript) {
    PageState state;
    if (index == 0) {
        state.banner = true;
    } else if (hasDialogScript) {
        state.macroDialog = true;
    } else {
        state.editor = true;
    }
    state.prevEnabled = index != 0;
    state.nextEnabled = index != pageCount - 1;
    return state;
}

// The first entry that starts with the key wins, and what follows the key is the script.
// CSMWnd::ShowGroup puts braces round the name, so the key "{Gain}" does not match an entry for
// "{Gain2}". An empty key would match any entry and is refused. Without a match script keeps its
// old content.
bool LookupRowScript(const std::vector<CString>& rowScripts, const CString& key, CString& script) {
    for (const CString& entry : rowScripts) {
        if (!key.IsEmpty() && StartsWith(entry, key)) {
            script = entry.Mid(key.GetLength());
            return true;
        }
    }
    return false;
}

// Splits a leading option block from the help. A block holding NOEDIT$BUTTONTEXTPick sets noEdit
// and the caption "Pick", and the text behind its end mark becomes the help; unknown parts are
// skipped. Without an end mark, or with one right at the start, the help stays whole.
HelpOptions ParseHelpOptions(const CString& help) {
    HelpOptions options;
    options.help = help;
    const int end = help.Find("$$>");
    if (end <= 0) return options;
    CString block = help.Left(end + 3);
    options.help = help.Mid(end + 3);
    // Trim '<', '>' and '$' from both ends, in any mix.
    const std::string& b = block.str();
    const auto first = b.find_first_not_of("<>$");
    const std::string inner = first == std::string::npos ? std::string() : b.substr(first, b.find_last_not_of("<>$") - first + 1);
    std::size_t from = 0;
    while (from <= inner.size()) {
        const std::size_t to = std::min(inner.find('$', from), inner.size());
        const std::string part = inner.substr(from, to - from);
        if (part == "NOEDIT") {
            options.noEdit = true;
        } else if (part.rfind("BUTTONTEXT", 0) == 0) {
            options.buttonText = CString(part.substr(10));
        }
        from = to + 1;
    }
    return options;
}

// Returns a pointer into the list, so it holds only while the list does. Field 0 is the name
// compared, and callers take field 2 as the description.
const StandardIORecord* FindStandardIO(const std::vector<StandardIORecord>& list, const CString& name) {
    for (const StandardIORecord& record : list)
        if (record.fields[0] == name) return &record;
    return nullptr;
}

// Builds what a row shows from the variable and its script, without changing either. The kind of
// control follows the type, then the script or a marker in option 0 decides on the button.
RowView BindRow(const CSmartValue& variable, const CString& script, const std::vector<StandardIORecord>& standardIO) {
    RowView row;
    row.label = variable.GetName() + "  ";
    // Working copies: showing a page never rewrites the stored texts.
    CString help = Trimmed(variable.GetHelpString());
    if (help.IsEmpty()) {
        if (const StandardIORecord* entry = FindStandardIO(standardIO, Trimmed(variable.GetName())))
            help = entry->fields[2];
    }
    // Shown as its author wrote it: a help text from the help editor is stored escaped, and
    // formatted when the author formatted it.
    help = UnescapeHelpText(help);
    std::vector<rtf::Run> runs;
    std::size_t lead = 0;
    if (rtf::IsRtf(help.str())) {
        runs = rtf::Read(help.str());
        std::string plain;
        for (const rtf::Run& run : runs) plain += run.text;
        constexpr const char* kBlanks = " \t\r\n";
        // For text of blanks alone, lead becomes the text's length and the cut below is empty.
        lead = std::min(plain.find_first_not_of(kBlanks), plain.size());
        help = CString(plain.substr(lead, plain.find_last_not_of(kBlanks) + 1 - lead));
    }
    // Parsed from the joined plain text, as the block may be spread over several runs.
    const HelpOptions options = ParseHelpOptions(help);
    row.noEdit = options.noEdit;
    row.help = "  " + options.help;
    if (!runs.empty()) {
        // The text after the option block, in the formats it was written in.
        const std::size_t start = lead + static_cast<std::size_t>(help.GetLength() - options.help.GetLength());
        std::vector<rtf::Run> shown{rtf::Run{"  ", {}}};
        // The runs still contain the leading blanks and the option block, so both are counted:
        // with 2 blanks, a 10-character block and 5 characters of help, the slice is 12 to 17.
        for (rtf::Run& run : Slice(runs, start, lead + static_cast<std::size_t>(help.GetLength())))
            shown.push_back(std::move(run));
        row.helpRtf = CString(rtf::Write(shown));
        row.help.Replace("\n", "\r\n");
    }

    const char type = variable.GetType();
    if (type == 'B' || type == 'O') {
        row.combo = true;
        if (type == 'B') {
            row.comboItems = {"No", "Yes"};
            row.comboSelection = variable.GetInt() != 0 ? 1 : 0;
        } else {
            for (int i = 0; i < CSmartValue::kMaxOptions && !variable.GetOption(i).IsEmpty(); ++i)
                row.comboItems.push_back(variable.GetOption(i));
            const int value = variable.GetInt();
            // A stored value outside the options selects nothing; ApplyRow stores that -1 as 0.
            row.comboSelection = value >= 0 && value < static_cast<int>(row.comboItems.size()) ? value : -1;
        }
    } else {
        row.editVisible = true;
        CString text;
        if (type == 'D') {
            text = CString(vld::text::FormatShortest(variable.GetNumber()));
        } else if (type == 'L') {
            text.Format("%d", variable.GetInt());
        } else if (type == 'T') {
            text = TextValueToEdit(variable.GetValueText());
        }
        row.editText = Trimmed(text);
    }

    const CString& first = variable.GetOption(0);
    // A row script comes before the markers in option 0. It makes the edit read-only, so the value
    // changes through the button; with noEdit the edit is gone and LayoutRow gives its place to
    // the button.
    if (!script.IsEmpty()) {
        row.action = RowView::Action::Script;
        row.buttonVisible = true;
        row.buttonCaption = options.buttonText;
        row.editReadOnly = true;
        if (row.noEdit) {
            row.editEnabled = false;
            row.editVisible = false;
        }
    } else if (type == 'T' && (StartsWith(first, "!MLINE") || StartsWith(first, "!FILE"))) {
        row.buttonVisible = true;
        const bool file = StartsWith(first, "!FILE");
        row.buttonCaption = file ? "..." : "Edit";
        row.action = file ? RowView::Action::File : RowView::Action::MultiLine;
    }
    return row;
}

// Stores the control's value and returns an empty text, or a message when a number had to be
// pulled into range. Limits 0 and 10 turn a typed 12 into 10 and -1 into 0.
CString ApplyRow(CSmartValue& variable, const CString& editText, int comboSelection) {
    CString message;
    switch (variable.GetType()) {
    case 'B':
        variable.SetInt(comboSelection != 0 ? 1 : 0);
        break;
    case 'O':
        variable.SetInt(comboSelection < 0 ? 0 : comboSelection);
        break;
    case 'D': {
        double value = vld::text::LeadingDouble(editText.str().substr(0, 79));
        // "nan" is no number, read as 0 as any other text is: NaN would pass every limit.
        if (std::isnan(value)) value = 0.0;
        const double lo = variable.GetMinVal(), hi = variable.GetMaxVal();
        if (value > hi || value < lo) {
            message = "Specified value for " + variable.GetEffectiveName() + " out of range(" +
                      CString(vld::text::FormatG(lo)) + " - " + CString(vld::text::FormatG(hi)) +
                      "), has been adjusted back.";
            value = value > hi ? hi : lo;
        }
        variable.SetNumber(value);
        break;
    }
    case 'L': {
        int value = vld::text::LeadingInt(editText.str().substr(0, 79));
        const double lo = variable.GetMinVal(), hi = variable.GetMaxVal();
        // Compared as doubles, so fractional and huge upper limits work: with an upper limit of
        // 2.5, a typed 3 is too high and becomes 2.
        if (value > hi || value < lo) {
            const int low = TruncatedLimit(lo), high = TruncatedLimit(hi);
            message.Format("Specified value for %s out of range(%d - %d). has been adjusted back.",
                           variable.GetEffectiveName().GetString(), low, high);
            value = value > hi ? high : low;
        }
        variable.SetInt(value);
        break;
    }
    case 'T':
    case 'S':
        variable.SetValueText(EditToTextValue(editText));
        break;
    default:
        break;
    }
    return message;
}

// The right and bottom edges are built from width and height because QRect::right() is one less
// than left + width. The columns start at fixed offsets and the help takes the rest: a row 700
// wide leaves it 358.
RowLayout LayoutRow(const QRect& row, bool noEdit) {
    const int left = row.left(), top = row.top();
    const int right = row.left() + row.width(), bottom = row.top() + row.height();
    const int h = bottom - top;
    RowLayout l;
    l.label = QRect(left, top + 4, 160, h - 6);
    l.combo = QRect(left + 164, top + 2, 120, h + 296);
    l.edit = QRect(left + 164, top + 2, 120, h - 4);
    l.button = noEdit ? QRect(left + 164, top + 2, 120, h - 4) : QRect(left + 286, top + 2, 50, h - 4);
    l.help = QRect(left + 342, top + 4, right - left - 342, h - 6);
    return l;
}

// Rows are 24 high with a gap of 6, from y 60 down. Three rows in a window 400 high leave top at
// 150, so the help box runs from y 171 to 348. Without room page.help stays empty, which ShowGroup
// tests for.
PageLayout LayoutPage(const QSize& window, int rowCount) {
    PageLayout page;
    const int left = 15, right = window.width() - 15;
    const int bottomLimit = window.height() - 50;
    int top = 60;
    for (int i = 0; i < rowCount; ++i) {
        page.rows.emplace_back(left, top, right - left, 24);
        top += 24 + 6;
    }
    const int helpTop = top + 20;
    if (bottomLimit - 1 > helpTop + 1) page.help = QRect(QPoint(left + 8, helpTop + 1), QPoint(right - 2, bottomLimit - 2));
    return page;
}

CString BannerInfoText(const CSmartList& list) {
    auto text = [&](const char* name) { return list.GetHelperText(name); };
    CString info = "\n   " + text("INFO_DESCRIPTION");
    CString line;
    // The temporary CString lives until the statement ends, so its pointer is good for the whole
    // Format call.
    line.Format("           Macro Class:  %s", text("INFO_CLASS").GetString());
    info += "\n\n\n" + line;
    line.Format("           Target Wyvane:  %s", text("INFO_WYVANE").GetString());
    info += "\n\n" + line;
    line.Format("           Devices Supported:  %s         Version:  %s", text("INFO_DEVREQ").GetString(),
                text("INFO_VERSION").GetString());
    info += "\n\n" + line;
    line.Format("           Sample Rates Supported:  %s", text("INFO_SAMPLE").GetString());
    info += "\n\n" + line;
    return info;
}

// Sizes derive from the height: a window 700 by 429 gives x 300, a picture 150 by 115 and an info
// text 505 wide that ends 15 short of the right edge. The floor of 10 keeps a low window from
// giving the picture a zero or negative size.
BannerLayout LayoutBanner(const QSize& window) {
    const int w = window.width(), h = window.height();
    const int x = h - 129;
    const int a = std::max(10, static_cast<int>(x / 2.0));
    const int b = std::max(10, static_cast<int>(x / 2.6));
    BannerLayout l;
    l.nameLabel = QRect(25, 43, a, 24);
    l.nameEdit = QRect(a + 30, 40, a, 24);
    l.picture = QRect(15, 79, a, b);
    l.infoText = QRect(a + 30, 79, w - a - 45, b);
    l.frame = QRect(QPoint(15, b + 94), QPoint(w - 15 - 1, h - 50 - 1));
    l.textControl = QRect(23, b + 95, w - 39, h - b - 146);
    return l;
}

const char* IOTypeName(int code) {
    switch (code) {
    case '2': return "Stereo";
    case 'A': return "Unknown";
    case 'B': return "BSIG_COLOR";
    case 'D': return "ptrDM";
    case 'F': case 'T': return "Text";
    case 'H': return "Helper";
    case 'I': case 'K': return "Integer";
    case 'J': case 'S': return "Float";
    case 'L': return "Logic";
    case 'M': return "Multi-Chan";
    case 'P': return "ptrPM";
    default: return "???";
    }
}

namespace {

// Whether a hop or tag shows; with every name shown, a standard name takes the standard
// description.
bool PassesFilter(HopTagHelp& record, bool showAll, const std::vector<StandardIORecord>& standardIO) {
    // Names starting with % are hidden even when all names are shown. The lines below may replace
    // the description inside record, so the caller has to pass its own copy.
    if (StartsWith(record.name, "%")) return false;
    if (showAll) {
        if (const StandardIORecord* entry = FindStandardIO(standardIO, record.name)) record.description = entry->fields[2];
        return true;
    }
    const CString name = Trimmed(record.name);
    // A name beginning with one of these lower-case letters is hidden along with the standards.
    if (!name.IsEmpty() && CString("abcdistz").Find(name[0]) >= 0) return false;
    return FindStandardIO(standardIO, name) == nullptr;
}

}  // namespace

std::vector<IORow> IORows(IOPage page, const CBigSymbol* body, const std::vector<HopTagHelp>& hops,
                          const std::vector<HopTagHelp>& tags, bool showAll,
                          const std::vector<StandardIORecord>& standardIO) {
    std::vector<IORow> rows;
    if (page == IOPage::Ports) {
        if (!body) return rows;
        // Signal inputs, parameter inputs, signal outputs, parameter outputs.
        for (int group : {2, 1, 4, 3}) {
            const bool input = group <= 2;
            for (const auto& port : body->Group(group)) {
                rows.push_back({input ? "   Input" : "   Output", input ? 5 : 6, port->m_name, IOTypeName(port->m_type),
                                port->m_description});
            }
        }
        return rows;
    }
    const bool isHops = page == IOPage::Hops;
    // By value, because PassesFilter may rewrite the description; the WY test below then looks at
    // the text that is shown.
    for (HopTagHelp record : isHops ? hops : tags) {
        if (!PassesFilter(record, showAll, standardIO)) continue;
        const bool wy = StartsWith(record.description, "WY");
        IORow row{"", 0, record.name, IOTypeName(record.type), record.description};
        if (isHops) {
            const bool in = record.kind != 0;
            row.direction = in ? "In" : "Out";
            row.image = wy ? (in ? 15 : 16) : (in ? 7 : 8);
        } else if (record.kind == 0) {
            row.direction = "Left";
            row.image = wy ? 18 : 10;
        } else if (record.kind == 1) {
            row.direction = "Right";
            row.image = wy ? 17 : 9;
        } else {
            row.direction = "Macro";
            row.image = 11;
            row.type.Empty();
        }
        rows.push_back(row);
    }
    return rows;
}

// The four columns add up to w - 34, 4 less than the list's width. Below a width of 334 the last
// is negative, and CMacIOWnd::resizeEvent raises it to 0.
IOLayout LayoutIO(const QSize& window) {
    const int w = window.width(), h = window.height();
    const int a = (w - 30) / 5;
    IOLayout l;
    l.ports = QRect(15, 45, a, 20);
    l.hops = QRect(15 + a, 45, a, 20);
    l.tags = QRect(15 + 2 * a, 45, a, 20);
    l.hideStandards = QRect(w - 2 * a - 15, 40, static_cast<int>(std::lround(a * 1.3f)), 30);
    l.list = QRect(15, 85, w - 30, h - 165);
    l.columns[0] = 75;
    l.columns[1] = 150;
    l.columns[2] = 75;
    l.columns[3] = w - 334;
    return l;
}

// Each number is rounded by itself: with x 1.5 and y 2, Map(413, 357, 74, 19) gives 620, 714, 111,
// 38.
QRect DialogUnits::Map(int left, int top, int width, int height) const {
    return QRect(static_cast<int>(std::lround(left * x)), static_cast<int>(std::lround(top * y)),
                 static_cast<int>(std::lround(width * x)), static_cast<int>(std::lround(height * y)));
}

}  // namespace vld::macros
