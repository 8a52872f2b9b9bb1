#pragma once
// Free-standing operations of the diagram: integer geometry on points, segments and
// rectangles, typographic points against logical units, and the printer-page helpers.
// Angles are tenths of a degree; handles 0-7 run clockwise from the top-left corner, any
// other index is the centre.
#include <optional>
#include <span>
#include <vector>

#include "vld/dc.h"
#include "vld/geometry.h"
#include "vld/wintypes.h"

// Degrees per radian and radians per degree, as single-precision constants.
constexpr float OD_RAD2DEG = 57.295826f;
constexpr float OD_DEG2RAD = 0.017453279f;

// Nearest integer, halves away from zero; saturates at the int range, NaN gives 0.
int RoundToIntOutOfRange(double value);
inline int RoundToInt(double value) {
    // Inside the range the truncated part and the fraction are exact, so this is round().
    if (!(value > -2147483648.5 && value < 2147483647.5)) return RoundToIntOutOfRange(value);
    const long long whole = static_cast<long long>(value);
    const double fraction = value - static_cast<double>(whole);
    return static_cast<int>(whole + (fraction >= 0.5) - (fraction <= -0.5));
}
inline int RoundToInt(float value) { return RoundToInt(static_cast<double>(value)); }
// Adds 0.5 and truncates toward zero, saturating the same way.
int TruncHalfUp(double value);
// a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 or the result does not
// fit in 32 bits, as the platform's MulDiv answers.
int MulDiv(int a, int b, int c);

// A movable global memory block of the printer interfaces, held as its bytes.
using CGlobalBlock = std::vector<BYTE>;

// The ANSI DEVMODE and DEVNAMES layouts the page settings store.
namespace devmode {
constexpr std::size_t kSize = 156;
constexpr std::size_t kSpecVersion = 32;  // WORD
constexpr std::size_t kDriverVersion = 34;
constexpr std::size_t kSizeField = 36;   // WORD dmSize
constexpr std::size_t kDriverExtra = 38; // WORD
constexpr std::size_t kFields = 40;      // DWORD
constexpr std::size_t kOrientation = 44; // short
constexpr std::size_t kPaperSize = 46;   // short
constexpr std::size_t kPaperLength = 48; // short, tenths of a millimetre
constexpr std::size_t kPaperWidth = 50;  // short, tenths of a millimetre
constexpr DWORD DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8;
constexpr short DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
}  // namespace devmode
namespace devnames {
// Four WORD offsets (driver, device, output, default flag), then the zero-terminated strings.
constexpr std::size_t kHeaderSize = 8;
}  // namespace devnames

// Paper units: thousandths of an inch, hundredths of a millimetre.
constexpr int OD_PAPER_INCH = 4;
constexpr int OD_PAPER_METRIC = 8;

class CODGlobal {
public:
    virtual ~CODGlobal() = default;

    // ---- angles and distances ----
    static int GetLineAngle(int x1, int y1, int x2, int y2);
    static int PointDistance(POINT p, POINT q);
    // The foot of P on the line AB (not limited to the segment); A itself when A = B.
    static void ProjectPointOntoLine(POINT& out, POINT a, POINT b, POINT p);

    // ---- sides and intersections ----
    static int SideOfLine(int a, int b, int c, int d, int e, int f);
    static bool SegmentsIntersect(int a, int b, int c, int d, int e, int f, int g, int h);
    static bool SegmentIntersection(int a, int b, int c, int d, int e, int f, int g, int h, POINT& out);
    static bool IsPointInSpan(int x, int y, int x1, int y1, int x2, int y2);
    static bool IsSegmentInBox(int a, int b, int c, int d, int e, int f, int g, int h);
    static bool RectsTouch(int a, int b, int c, int d, int e, int f, int g, int h);

    // ---- rectangles and handles ----
    static void GetRectHandlePoint(POINT& out, const RECT& rect, int handle);
    static void GetRectHandlePointF(const RECT& rect, int handle, float& x, float& y);
    static void DirectionFromRect(POINT& out, POINT p, const RECT& rect);
    static void BoundsOfPoints(RECT& out, const POINT* points, int count);
    static int MirrorHandleIndex(float sx, float sy, int handle);
    // The union of two rectangles, each normalised, where one whose four values are all 0
    // counts as absent.
    static void NormalizedUnion(RECT& out, const RECT& a, const RECT& b);

    // ---- device contexts ----
    static bool IsYAxisFlipped(const CDC& dc);
    // Without a context a screen-compatible one (96 DPI) is made for the call.
    static int PointsToLogicalUnits(int points, const CDC* dc, bool vertical);
    static int LogicalUnitsToPoints(int logical, const CDC* dc, bool vertical);

    // ---- printer page ----
    // No block: letter in thousandths of an inch. False when the block is empty, too short
    // for a field it needs, carries neither explicit size nor size code, or an orientation
    // other than portrait or landscape.
    static bool GetDevModePaperSize(const CGlobalBlock* devMode, int& unit, int& width, int& height);
    static int PaperUnitForMeasure(int measure);
    static std::optional<CGlobalBlock> DuplicateDevMode(const CGlobalBlock* devMode);
    static std::optional<CGlobalBlock> DuplicateDevNames(const CGlobalBlock* devNames);
    // The byte size a DEVNAMES block of these strings needs; 0 when it is malformed.
    static std::size_t DevNamesSize(std::span<const BYTE> devNames);
    // There is no printer driver to ask here: always 0.
    static std::size_t DevModeSize(const CGlobalBlock* devNames);
};
