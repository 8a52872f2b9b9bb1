#pragma once
// The records the component property sheet and its pages exchange. Each starts with an
// enabled word and ends with one flag per sub-value: filled by the sheet, a flag says the value
// is the same on every component examined (0: mixed); read back from a page, the enabled word
// says the page has changes and each flag that the user changed that value.
#include <array>

#include "vld/cstring.h"
#include "vld/diagram/controller/ruler.h"
#include "vld/wintypes.h"

// Page mask bits of the component sheet.
enum : DWORD {
    OD_PP_GENERAL = 0x001,
    OD_PP_TEXT = 0x002,
    OD_PP_IMAGE = 0x004,
    OD_PP_EDIT = 0x008,
    OD_PP_LABELS = 0x010,
    OD_PP_LINE = 0x020,
    OD_PP_FILL = 0x040,
    OD_PP_FONT = 0x080,
    OD_PP_POSSIZE = 0x100,
    OD_PP_ALL = 0xFFFFFFFF,
    OD_PP_DEFAULTS = 0x0F8,
};

// Font style codes of the Font page.
enum : int { OD_FONTSTYLE_ITALIC = 1, OD_FONTSTYLE_BOLD = 32, OD_FONTSTYLE_BOLDITALIC = 33, OD_FONTSTYLE_REGULAR = 64 };
// The hatch code of a solid brush.
inline constexpr int OD_HATCH_SOLID = 255;

template <std::size_t N>
struct CODPPDataBase {
    static constexpr std::size_t kFlagCount = N;
    BOOL enabled = FALSE;
    std::array<BOOL, N> flags{};
    bool Any() const {
        for (BOOL f : flags)
            if (f) return true;
        return false;
    }
    void SetAll(BOOL v) { flags.fill(v); }
};

struct CODGeneralCompPPData : CODPPDataBase<4> {
    enum { Name, Type, Transparent, Color };
    CString name;
    CString type;
    BOOL transparent = FALSE;
    COLORREF transparentColor = 0xFFFFFF;
    BOOL image = FALSE;
};

struct CODEditCompPPData : CODPPDataBase<9> {
    // Record order of the permissions.
    enum { CanEditProps, ReadOnly, Move, Rotate, Scale, Select, Stretch, VertexEdit, Contain };
    std::array<BOOL, 9> values{};
    // The edit set's flag number (1-9) of each record entry; the write-back mask bit is
    // 1 << (number - 1).
    static constexpr std::array<int, 9> kSetFlag = {7, 1, 3, 4, 5, 2, 6, 9, 8};
};

struct CODTextCompPPData : CODPPDataBase<5> {
    enum { Text, Multiline, WordBreak, Horz, Vert };
    CString text;
    BOOL multiline = FALSE;
    BOOL wordBreak = FALSE;
    int horz = 0;  // 0 left, 1 centre, 2 right
    int vert = 0;  // 0 top, 4 centre, 8 bottom
};

struct CODLabelCompPPData : CODPPDataBase<6> {
    enum { Enable, Anchor, OffsetX, OffsetY, PercentAlong, Distance };
    BOOL enable = TRUE;
    int anchor = 8;
    int offsetX = 0;
    int offsetY = 0;
    int percentAlong = 50;
    int distance = 0;
    // Set by the sheet when a component has a line-orientation set.
    BOOL lineMode = FALSE;
};

struct CODLineCompPPData : CODPPDataBase<4> {
    enum { Color, Style, Width, Transparent };
    COLORREF color = 0;
    int style = 0;  // 0 solid ... 4 dash-dot-dot
    int width = 1;  // points
    BOOL transparent = FALSE;
};

struct CODFillCompPPData : CODPPDataBase<5> {
    enum { Color, BkColor, Hatch, Transparent, TransparentBk };
    COLORREF color = 0;
    COLORREF bkColor = 0xFFFFFF;
    int hatch = OD_HATCH_SOLID;
    BOOL transparent = FALSE;
    BOOL transparentBk = FALSE;
};

struct CODFontCompPPData : CODPPDataBase<6> {
    enum { Face, Size, Style, StrikeOut, Underline, Color };
    CString face;
    int size = 10;
    int style = OD_FONTSTYLE_REGULAR;
    BOOL strikeOut = FALSE;
    BOOL underline = FALSE;
    COLORREF color = 0;
};

// Read only: no value can change.
struct CODPosSizeCompPPData : CODPPDataBase<0> {
    CODMeasure left, top, width, height;
};

namespace vld::diagram {
// The dialogs' texts by string id ("" for an id the dialogs do not use).
const char* DialogString(UINT id);
// "Inches" ... "Points" for unit codes 0-8, "" otherwise.
const char* UnitName(int unit);
}  // namespace vld::diagram
