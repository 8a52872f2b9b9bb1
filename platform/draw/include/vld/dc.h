#pragma once
// The drawing context the diagram draws on (the device-context stand-in). Pens, brushes and
// fonts are values: selecting one copies it in and answers the one it replaces. The
// context keeps the attributes, the mapping between logical and device units, the clip
// box and a stack of saved states; each implementation draws (Qt, recording, measuring).
// Coordinates are logical units unless a name says device.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vld/export.h"
#include "vld/geometry.h"
#include "vld/wintypes.h"

// Pen styles.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6;
// Brush styles and hatches.
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;
// Background modes.
constexpr int TRANSPARENT = 1, OPAQUE = 2;
// Raster operations.
constexpr int R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_NOTXORPEN = 10, R2_NOP = 11, R2_COPYPEN = 13,
              R2_WHITE = 16;
// Polygon fill modes.
constexpr int ALTERNATE = 1, WINDING = 2;
// Mapping modes.
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8;
// Device capabilities.
constexpr int TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12,
              PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90;
constexpr int DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5;
// Fonts.
constexpr LONG FW_NORMAL = 400, FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr int LF_FACESIZE = 32;
// DrawText formats.
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
               DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;
// Escapes: whether the context supports one.
constexpr int QUERYESCSUPPORT = 8;

// Margins and tab length of DrawTextEx; the length drawn comes back in it.
struct DRAWTEXTPARAMS {
    UINT cbSize = sizeof(DRAWTEXTPARAMS);
    int iTabLength = 0;
    int iLeftMargin = 0;
    int iRightMargin = 0;
    UINT uiLengthDrawn = 0;
};

// Text alignment.
constexpr UINT TA_LEFT = 0, TA_TOP = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
// Clip answers.
constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) : m_style(style), m_width(width), m_color(color) {}
    bool operator==(const CPen&) const = default;
    int m_style = PS_SOLID;
    int m_width = 0;  // 0: one device pixel whatever the mapping
    COLORREF m_color = 0;
};

// A picture: width × height pixels, rows from the top, each 0x00BBGGRR.
struct CPicture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    bool operator==(const CPicture&) const = default;
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) : m_color(color) {}
    CBrush(int hatch, COLORREF color) : m_style(BS_HATCHED), m_color(color), m_hatch(hatch) {}
    explicit CBrush(std::shared_ptr<const CPicture> pattern) : m_style(BS_PATTERN), m_pattern(std::move(pattern)) {}
    static CBrush Null() {
        CBrush b;
        b.m_style = BS_NULL;
        return b;
    }
    bool operator==(const CBrush&) const = default;
    UINT m_style = BS_SOLID;
    COLORREF m_color = 0xFFFFFF;
    int m_hatch = 0;
    std::shared_ptr<const CPicture> m_pattern;  // BS_PATTERN
};

struct LOGFONT {
    LONG lfHeight;  // below 0: character height; above 0: cell height; 0: default size
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];  // Windows-1252, zero-terminated
};

class VLD_EXPORT CFont {
public:
    CFont();
    explicit CFont(const LOGFONT& lf) : m_lf(lf) { m_lf.lfFaceName[LF_FACESIZE - 1] = '\0'; }
    // Copies the description; the face name is cut to 31 bytes.
    BOOL CreateFontIndirect(const LOGFONT* lf);
    const LOGFONT& GetLogFont() const { return m_lf; }
    std::string FaceName() const { return m_lf.lfFaceName; }
    bool operator==(const CFont& o) const;

private:
    LOGFONT m_lf;
};

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
};

class VLD_EXPORT CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // ---- state ----
    // SaveDC answers the new depth (1 for the first save); RestoreDC(-1) restores the last
    // one, RestoreDC(n) the n-th and drops those after it; FALSE for a depth not saved.
    virtual int SaveDC();
    virtual BOOL RestoreDC(int saved);

    virtual CPen SelectObject(const CPen& pen);
    virtual CBrush SelectObject(const CBrush& brush);
    virtual CFont SelectObject(const CFont& font);
    virtual void SelectStockObject(int index);
    const CPen& GetCurrentPen() const { return m_s.pen; }
    const CBrush& GetCurrentBrush() const { return m_s.brush; }
    const CFont& GetCurrentFont() const { return m_s.font; }

    virtual int SetROP2(int mode);
    int GetROP2() const { return m_s.rop2; }
    virtual int SetBkMode(int mode);
    int GetBkMode() const { return m_s.bkMode; }
    virtual COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const { return m_s.bkColor; }
    virtual COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_s.textColor; }
    virtual UINT SetTextAlign(UINT align);
    UINT GetTextAlign() const { return m_s.textAlign; }
    virtual int SetPolyFillMode(int mode);
    int GetPolyFillMode() const { return m_s.polyFillMode; }

    // ---- mapping ----
    // Fixed modes map at the device's pixels per inch; their y axis points up.
    virtual int SetMapMode(int mode);
    int GetMapMode() const { return m_s.mapMode; }
    virtual CPoint SetWindowOrg(int x, int y);
    virtual CPoint SetViewportOrg(int x, int y);
    CPoint OffsetWindowOrg(int dx, int dy) { return SetWindowOrg(m_s.windowOrg.x + dx, m_s.windowOrg.y + dy); }
    CPoint OffsetViewportOrg(int dx, int dy) {
        return SetViewportOrg(m_s.viewportOrg.x + dx, m_s.viewportOrg.y + dy);
    }
    // Extents change only in MM_ISOTROPIC and MM_ANISOTROPIC; zero extents are refused.
    // MM_ISOTROPIC shrinks one viewport extent so both axes keep the same scale.
    virtual CSize SetWindowExt(int cx, int cy);
    virtual CSize SetViewportExt(int cx, int cy);
    CPoint GetWindowOrg() const { return m_s.windowOrg; }
    CPoint GetViewportOrg() const { return m_s.viewportOrg; }
    CSize GetWindowExt() const { return m_s.windowExt; }
    CSize GetViewportExt() const { return m_s.viewportExt; }
    // Rounded to the nearest unit, halves away from zero.
    void LPtoDP(POINT* points, int count = 1) const;
    void DPtoLP(POINT* points, int count = 1) const;
    void LPtoDP(RECT* rect) const;
    void DPtoLP(RECT* rect) const;
    virtual int GetDeviceCaps(int index) const = 0;

    // ---- clipping ----
    // The clip is a rectangle kept in device units; without one the whole device shows.
    virtual int IntersectClipRect(int left, int top, int right, int bottom);
    virtual int SelectClipRect(const RECT* rect);  // null: no clip
    // Intersects the clip with a polygon given in device units, filled by the fill mode
    // (ALTERNATE or WINDING). The clip kept here is a rectangle, so it narrows to the
    // polygon's bounds; a context that draws clips to the polygon itself.
    virtual int IntersectClipPolygon(const POINT* devicePoints, int count, int fillMode);
    int GetClipBox(RECT* rect) const;             // logical, normalised
    BOOL PtVisible(int x, int y) const;
    BOOL RectVisible(const RECT* rect) const;

    // ---- drawing ----
    virtual CPoint MoveTo(int x, int y);
    virtual BOOL LineTo(int x, int y);
    CPoint GetCurrentPosition() const { return m_s.position; }
    virtual BOOL Polyline(const POINT* points, int count) = 0;
    virtual BOOL Polygon(const POINT* points, int count) = 0;
    // 1 + 3k points: a start point and k cubic segments of two control points and an end.
    virtual BOOL PolyBezier(const POINT* points, int count) = 0;
    virtual BOOL Rectangle(int left, int top, int right, int bottom) = 0;
    virtual BOOL Ellipse(int left, int top, int right, int bottom) = 0;
    virtual BOOL FillRect(const RECT& rect, const CBrush& brush) = 0;
    virtual void FillSolidRect(const RECT& rect, COLORREF color) = 0;
    virtual BOOL DrawPicture(const RECT& dest, const CPicture& picture) = 0;
    // The same for a picture shared by its owner (a bitmap's), which never changes once made:
    // a context may keep what it made of it for later paints. Draws as DrawPicture does.
    virtual BOOL DrawSharedPicture(const RECT& dest, const std::shared_ptr<const CPicture>& picture);
    // The picture stretched into dest with every pixel of one colour left out, so what lies
    // behind shows there.
    virtual BOOL DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF transparent) = 0;
    // One device pixel of the colour at each logical point (grid dots, drawn in batches).
    virtual BOOL SetPixels(const POINT* points, int count, COLORREF color) = 0;

    // ---- text (Windows-1252 bytes) ----
    virtual BOOL TextOut(int x, int y, std::string_view text) = 0;
    // Lays out and draws text in the rectangle; answers the text's height. DT_CALCRECT only
    // measures: the rectangle's right and bottom are set to fit the text.
    virtual int DrawText(std::string_view text, RECT* rect, UINT format) = 0;
    virtual CSize GetTextExtent(std::string_view text) const = 0;
    virtual BOOL GetTextMetrics(TEXTMETRIC* metrics) const = 0;
    // The forms below are drawn with the ones above, so every context has them.
    // ETO_OPAQUE fills the rectangle with the background colour first, ETO_CLIPPED keeps
    // the text inside it; dx, when given, holds one advance per character.
    virtual BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, std::string_view text,
                            const int* dx = nullptr);
    // Tabs step to the stops (logical x relative to tabOrigin): none given, every eight
    // average character widths; one, every that many; past the last of several, one blank.
    // Answers the extent packed as the graphics interface does: width in the low 16 bits,
    // height in the high 16 bits.
    virtual LONG TabbedTextOut(int x, int y, std::string_view text, int tabCount, const int* tabStops,
                               int tabOrigin);
    CSize GetTabbedTextExtent(std::string_view text, int tabCount, const int* tabStops) const;
    // DrawText inside the margins of params (which may be null); the length drawn is
    // reported in it, a calculated rectangle includes the margins.
    virtual int DrawTextEx(std::string_view text, RECT* rect, UINT format, DRAWTEXTPARAMS* params);
    // Text in the brush's colour, or the system's grey text colour without one.
    virtual BOOL GrayString(const CBrush* brush, std::string_view text, int x, int y);
    // A device escape; 0: not supported. The contexts here support none.
    virtual int Escape(int escape, int inCount, const char* inData, void* outData);

    // ---- paths ----
    // Between BeginPath and EndPath the drawing calls add figures to the path instead of
    // drawing; StrokePath, FillPath and StrokeAndFillPath draw a closed path and drop it.
    virtual BOOL BeginPath();
    virtual BOOL EndPath();
    virtual BOOL AbortPath();
    virtual BOOL CloseFigure();
    virtual BOOL StrokePath();
    virtual BOOL FillPath();
    virtual BOOL StrokeAndFillPath();
    bool InPath() const { return m_s.pathOpen; }

protected:
    struct TextLine {
        std::string_view text;
        CPoint origin;  // top-left of the line, logical
        CSize extent;
    };
    // The line layout of DrawText by this context's own text extents. Lines break at
    // '\n' (a '\r' before it is dropped) unless DT_SINGLELINE; DT_WORDBREAK also breaks at
    // blanks where a line would pass the right edge. Answers the height of all lines.
    int LayoutText(std::string_view text, const RECT& rect, UINT format, std::vector<TextLine>& lines) const;
    // DT_CALCRECT: the rectangle grows to the widest line and the laid-out height, downwards
    // on the page whichever way the y axis runs.
    void FitCalcRect(const std::vector<TextLine>& lines, int height, RECT& rect) const;
    // How every DrawText begins: the layout and its height; with DT_CALCRECT the rectangle is
    // fitted as well and the caller draws nothing.
    int LayoutDrawText(std::string_view text, RECT& rect, UINT format, std::vector<TextLine>& lines) const;
    // Lays out a tabbed text from x: each piece with its x; answers the end x.
    LONG LayoutTabbed(std::string_view text, int x, int tabCount, const int* tabStops, int tabOrigin,
                      std::vector<std::pair<LONG, std::string_view>>* pieces) const;
    // Logical lengths of a device length along x or y (magnitudes) and back.
    LONG DeviceToLogicalX(LONG device) const;
    LONG DeviceToLogicalY(LONG device) const;
    LONG LogicalToDeviceY(LONG logical) const;

    struct State {
        CPen pen{PS_SOLID, 0, 0};
        CBrush brush{};
        CFont font{};
        int rop2 = R2_COPYPEN;
        int bkMode = OPAQUE;
        COLORREF bkColor = 0xFFFFFF;
        COLORREF textColor = 0;
        UINT textAlign = TA_LEFT | TA_TOP;
        int polyFillMode = ALTERNATE;
        int mapMode = MM_TEXT;
        CPoint windowOrg, viewportOrg;
        CSize windowExt{1, 1}, viewportExt{1, 1};
        bool clipped = false;
        CRect clip;  // device units
        CPoint position;
        bool pathOpen = false;
        bool pathClosed = false;
    };
    const State& CurrentState() const { return m_s; }
    // Ends a path for Stroke/Fill: FALSE when there is no closed path.
    BOOL ConsumePath();

private:
    CSize setExtent(CSize& extent, int cx, int cy);
    void fixIsotropic();
    CRect deviceArea() const;

    State m_s;
    std::vector<State> m_saved;
};
