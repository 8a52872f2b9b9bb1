/*
 * Runs drawing calls against CRecordingDC and CMeasuringDC and compares the text, state and
 * measurements that come back. The tests count on fixed metrics, where a character is half as wide
 * as the font is high, at 96 dots per inch, so expected positions can be worked out by hand. Two
 * small subclasses open the results up further, one by exposing the line layout and one by noting
 * where pieces of text land.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vld/draw.h"

namespace {

CFont font(LONG height, const char* face = "Arial", LONG weight = FW_NORMAL) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    // At most LF_FACESIZE - 1 characters are copied; the zeroed last element then ends the name
    // even when strncpy fills the rest.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CFont(lf);
}

// A small diagram-like drawing: a framed box, a link with an arrow, a curve through a
// path, a label measured and drawn, a picture, all under a 2:1 zoom.
void drawSmallDrawing(CDC& dc) {
    dc.SaveDC();
    // The mode goes first because extents set outside the scaling modes are ignored. With 200
    // logical units over 100 pixels, two units make one pixel.
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(200, 200);
    dc.SetViewportExt(100, 100);
    dc.SelectObject(CPen(PS_SOLID, 2, RGB(0, 0, 255)));
    dc.SelectObject(CBrush(RGB(255, 255, 0)));
    dc.SetBkMode(TRANSPARENT);
    dc.Rectangle(10, 10, 110, 60);
    const POINT link[] = {{110, 35}, {160, 35}, {160, 90}};
    dc.Polyline(link, 3);
    const POINT arrow[] = {{155, 80}, {165, 80}, {160, 90}};
    dc.Polygon(arrow, 3);
    dc.BeginPath();
    // One start point, then two control points and an end point for the curve; PolyBezier refuses
    // a count such as 3.
    const POINT curve[] = {{0, 100}, {20, 80}, {40, 120}, {60, 100}};
    dc.PolyBezier(curve, 4);
    dc.CloseFigure();
    dc.EndPath();
    dc.StrokeAndFillPath();
    dc.SelectObject(font(-20, "Times New Roman"));
    dc.SetTextColor(RGB(128, 0, 0));
    CRect box(10, 10, 110, 60);
    dc.DrawText("Caf\xE9", &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.TextOut(12, 62, "tag");
    // The inner save confines the raster mode, dotted pen, hollow brush and clip to the ellipse;
    // the picture below is drawn without that clip.
    dc.SaveDC();
    dc.SetROP2(R2_NOTXORPEN);
    dc.SelectObject(CPen(PS_DOT, 0, 0));
    dc.SelectStockObject(HOLLOW_BRUSH);
    dc.IntersectClipRect(0, 0, 120, 70);
    dc.Ellipse(20, 20, 40, 40);
    dc.RestoreDC(-1);
    CPicture pic{2, 2, {0xFF, 0xFF00, 0xFF0000, 0}};
    dc.DrawPicture(CRect(120, 10, 140, 30), pic);
    dc.RestoreDC(-1);
}

TEST(RecordingDC, SmallDrawingGivesStableText) {
    CRecordingDC dc;
    drawSmallDrawing(dc);
    // Coordinates stand as the caller passed them, not halved by the zoom, and colours have blue
    // in the high digits: RGB(255, 255, 0) is 0x00FFFF. The text flags DT_CENTER, DT_VCENTER and
    // DT_SINGLELINE combine to 0x25.
    const char* expected =
        "SaveDC 1\n"
        "SetMapMode 8\n"
        "SetWindowExt 200,200\n"
        "SetViewportExt 100,100\n"
        "SelectPen style=0 width=2 color=0xFF0000\n"
        "SelectBrush style=0 color=0x00FFFF hatch=0\n"
        "SetBkMode 1\n"
        "Rectangle 10,10,110,60\n"
        "Polyline (110,35) (160,35) (160,90)\n"
        "Polygon (155,80) (165,80) (160,90)\n"
        "BeginPath\n"
        "PolyBezier (0,100) (20,80) (40,120) (60,100)\n"
        "CloseFigure\n"
        "EndPath\n"
        "StrokeAndFillPath\n"
        "SelectFont face=\"Times New Roman\" height=-20 weight=400 italic=0 underline=0 strikeout=0\n"
        "SetTextColor 0x000080\n"
        "DrawText \"Caf\\xE9\" 10,10,110,60 format=0x25\n"
        "TextOut 12,62 \"tag\"\n"
        "SaveDC 2\n"
        "SetROP2 10\n"
        "SelectPen style=2 width=0 color=0x000000\n"
        "SelectStockObject 5\n"
        "IntersectClipRect 0,0,120,70\n"
        "Ellipse 20,20,40,40\n"
        "RestoreDC -1\n"
        "DrawPicture 120,10,140,30 2x2\n"
        "RestoreDC -1\n";
    EXPECT_EQ(dc.Text(), expected);
    // The state is back where it started.
    EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
    EXPECT_EQ(dc.GetCurrentPen(), CPen());
    EXPECT_FALSE(dc.InPath());
}

TEST(DrawingContext, MappingModesConvertBothWays) {
    // An inch is 254 tenths of a millimetre, 1000 thousandths or 1440 twips, and 96 pixels. The
    // metric and English modes have y pointing up, hence 254 becoming -96. With origins the zoom
    // gives (120 - 100) / 2 + 10 = 20. The isotropic case offers factors 4 and 2 and uses the
    // smaller, 2, for both axes.
    struct Case {
        const char* name;
        int mode;
        CSize windowExt, viewportExt;
        CPoint windowOrg, viewportOrg;
        POINT logical, device;
    } cases[] = {
        {"text", MM_TEXT, {}, {}, {0, 0}, {0, 0}, {7, -3}, {7, -3}},
        {"text with origins", MM_TEXT, {}, {}, {10, 20}, {1, 2}, {10, 20}, {1, 2}},
        {"tenths of a millimetre", MM_LOMETRIC, {}, {}, {0, 0}, {0, 0}, {254, 254}, {96, -96}},
        {"thousandths of an inch", MM_HIENGLISH, {}, {}, {0, 0}, {0, 0}, {1000, -500}, {96, 48}},
        {"twips", MM_TWIPS, {}, {}, {0, 0}, {0, 0}, {1440, 0}, {96, 0}},
        {"zoom out", MM_ANISOTROPIC, {1000, 1000}, {500, 250}, {0, 0}, {0, 0}, {100, 100}, {50, 25}},
        {"zoom with origins", MM_ANISOTROPIC, {2, 2}, {1, 1}, {100, 50}, {10, 10}, {120, 70}, {20, 20}},
        {"isotropic keeps one scale", MM_ISOTROPIC, {100, 100}, {400, 200}, {0, 0}, {0, 0}, {100, 100}, {200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMeasuringDC dc;
        dc.SetMapMode(c.mode);
        if (c.windowExt.cx) dc.SetWindowExt(c.windowExt.cx, c.windowExt.cy);
        if (c.viewportExt.cx) dc.SetViewportExt(c.viewportExt.cx, c.viewportExt.cy);
        dc.SetWindowOrg(c.windowOrg.x, c.windowOrg.y);
        dc.SetViewportOrg(c.viewportOrg.x, c.viewportOrg.y);
        CPoint p(c.logical);
        dc.LPtoDP(&p);
        EXPECT_EQ(p, CPoint(c.device));
        // Converts the device point just obtained, so the table can only hold points that survive
        // the round trip without rounding.
        dc.DPtoLP(&p);
        EXPECT_EQ(p, CPoint(c.logical));
    }
}

TEST(DrawingContext, ConversionsRoundHalvesAwayFromZeroAndExtentsNeedAScalingMode) {
    CMeasuringDC dc;
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(2, 2);
    dc.SetViewportExt(1, 1);
    // Halved, 3 is 1.5 and goes to 2, -3 goes to -2, and -1 goes to -1 rather than 0. Adding a
    // half and truncating would get the negative ones wrong.
    POINT p[] = {{3, -3}, {1, -1}, {2, 0}};
    dc.LPtoDP(p, 3);
    EXPECT_EQ(CPoint(p[0]), CPoint(2, -2));
    EXPECT_EQ(CPoint(p[1]), CPoint(1, -1));
    EXPECT_EQ(CPoint(p[2]), CPoint(1, 0));
    EXPECT_EQ(dc.SetViewportExt(0, 5), CSize(1, 1));  // zero refused
    EXPECT_EQ(dc.GetViewportExt(), CSize(1, 1));
    dc.SetMapMode(MM_TEXT);
    dc.SetWindowExt(5, 5);  // ignored outside the scaling modes
    // Under MM_TEXT the window extent reads 1, 1: neither the earlier 2, 2 nor the ignored 5, 5
    // shows.
    EXPECT_EQ(dc.GetWindowExt(), CSize(1, 1));
    EXPECT_EQ(dc.SetMapMode(99), 0);
}

TEST(DrawingContext, SavedStatesRestoreByDepth) {
    CMeasuringDC dc;
    EXPECT_FALSE(dc.RestoreDC(-1));
    EXPECT_EQ(dc.SaveDC(), 1);
    dc.SetTextColor(1);
    EXPECT_EQ(dc.SaveDC(), 2);
    dc.SetTextColor(2);
    EXPECT_EQ(dc.SaveDC(), 3);
    dc.SetTextColor(3);
    EXPECT_FALSE(dc.RestoreDC(4));
    EXPECT_TRUE(dc.RestoreDC(2));  // back to what the second save kept; saves 2 and 3 go
    EXPECT_EQ(dc.GetTextColor(), 1u);
    // Depth 2 went with the restore above, leaving the first save for -1, taken while the colour
    // was still 0.
    EXPECT_FALSE(dc.RestoreDC(2));
    EXPECT_TRUE(dc.RestoreDC(-1));
    EXPECT_EQ(dc.GetTextColor(), 0u);
}

TEST(MeasuringDC, FixedMetricsAt96Dpi) {
    // Heights -16, 16 and 0 all end in the same 16-pixel font, with an ascent of 13, four fifths
    // rounded, and a character width of 8. In the zoomed case 32 units are 16 pixels, and the
    // metrics come back doubled into logical units: 26, 6 and 16. The tiny font still has a width
    // of 1, not 0.
    struct Case {
        const char* name;
        LONG height;
        int windowToViewport;  // logical units per device pixel
        LONG tmHeight, tmAscent, tmDescent, aveChar;
        CSize abc;
    } cases[] = {
        {"16 pixels", -16, 1, 16, 13, 3, 8, {24, 16}},
        {"cell height counts the same", 16, 1, 16, 13, 3, 8, {24, 16}},
        {"default size", 0, 1, 16, 13, 3, 8, {24, 16}},
        {"10 pixels", -10, 1, 10, 8, 2, 5, {15, 10}},
        {"zoomed out by 2", -32, 2, 32, 26, 6, 16, {48, 32}},
        {"tiny", -1, 1, 1, 1, 0, 1, {3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMeasuringDC dc;
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(c.windowToViewport, c.windowToViewport);
        dc.SetViewportExt(1, 1);
        dc.SelectObject(font(c.height));
        TEXTMETRIC tm;
        // ASSERT, because tm is not initialised here and must not be read if this fails.
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        EXPECT_EQ(tm.tmHeight, c.tmHeight);
        EXPECT_EQ(tm.tmAscent, c.tmAscent);
        EXPECT_EQ(tm.tmDescent, c.tmDescent);
        EXPECT_EQ(tm.tmAveCharWidth, c.aveChar);
        EXPECT_EQ(dc.GetTextExtent("abc"), c.abc);
    }
    auto screen = CreateScreenCompatibleDC();
    EXPECT_EQ(screen->GetDeviceCaps(LOGPIXELSY), 96);
    EXPECT_EQ(screen->GetDeviceCaps(LOGPIXELSX), 96);
}

// Makes the layout step callable from the test, so line breaks and origins can be checked without
// drawing.
class LayoutDC : public CMeasuringDC {
public:
    using CMeasuringDC::LayoutText;
    using CMeasuringDC::TextLine;
};

TEST(MeasuringDC, TextLayoutBreaksAlignsAndMeasures) {
    // The box is 80 by 40 and a character 8 by 16. "ab" is 16 wide, so centred it starts at 32 and
    // right-aligned at 64. For the word break, "aaaaa bb" takes 64 and adding " cc" would take 88,
    // so cc moves down. The last word needs 96, more than the box, and stays whole on its own
    // line.
    struct Case {
        const char* name;
        const char* text;
        UINT format;
        std::vector<std::pair<std::string, CPoint>> lines;
    } cases[] = {
        {"lines", "ab\r\ncdef", DT_LEFT, {{"ab", {0, 0}}, {"cdef", {0, 16}}}},
        {"single line ignores breaks", "ab\ncd", DT_SINGLELINE, {{"ab\ncd", {0, 0}}}},
        {"centred", "ab", DT_CENTER, {{"ab", {32, 0}}}},
        {"right", "ab", DT_RIGHT, {{"ab", {64, 0}}}},
        {"vertically centred", "ab", DT_SINGLELINE | DT_VCENTER, {{"ab", {0, 12}}}},
        {"bottom", "ab", DT_SINGLELINE | DT_BOTTOM, {{"ab", {0, 24}}}},
        {"word break", "aaaaa bb cc dddddddddddd", DT_WORDBREAK,
         {{"aaaaa bb", {0, 0}}, {"cc", {0, 16}}, {"dddddddddddd", {0, 32}}}},
        {"empty lines count", "\n", DT_LEFT, {{"", {0, 0}}, {"", {0, 16}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutDC dc;
        dc.SelectObject(font(-16));
        std::vector<LayoutDC::TextLine> lines;
        const CRect box(0, 0, 80, 40);  // ten characters wide
        const int height = dc.LayoutText(c.text, box, c.format, lines);
        ASSERT_EQ(lines.size(), c.lines.size());
        EXPECT_EQ(height, 16 * static_cast<int>(lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(std::string(lines[i].text), c.lines[i].first);
            EXPECT_EQ(lines[i].origin, c.lines[i].second);
        }
    }
    CMeasuringDC dc;
    dc.SelectObject(font(-16));
    CRect r(5, 5, 6, 6);
    EXPECT_EQ(dc.DrawText("ab\ncdef", &r, DT_CALCRECT), 32);
    EXPECT_EQ(r, CRect(5, 5, 37, 37));
}

TEST(DrawingContext, ClipBoxIntersectsInDeviceUnits) {
    CMeasuringDC dc(200, 100);
    CRect box;
    EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box, CRect(0, 0, 200, 100));
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(2, 2);
    dc.SetViewportExt(1, 1);
    // Two logical units make a pixel: this clip is 10 to 50 in pixels both ways, and the next
    // covers 30 to 150 across and 0 to 150 down. What they share, 30 to 50 by 10 to 50, reads back
    // as 60, 20, 100, 100.
    EXPECT_EQ(dc.IntersectClipRect(20, 20, 100, 100), SIMPLEREGION);
    EXPECT_EQ(dc.IntersectClipRect(60, 0, 300, 300), SIMPLEREGION);
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(60, 20, 100, 100));
    EXPECT_TRUE(dc.PtVisible(60, 20));
    // The right edge at 100 is outside the clip, while the left and top edges at 60, 20 are
    // inside.
    EXPECT_FALSE(dc.PtVisible(100, 50));
    const CRect outside(0, 0, 58, 58);
    EXPECT_FALSE(dc.RectVisible(&outside));
    EXPECT_EQ(dc.IntersectClipRect(0, 0, 10, 10), NULLREGION);
    // Saved with an empty clip, which the restore must bring back after the null rectangle has
    // opened the whole 200 by 100 surface, 400 by 200 in logical units.
    dc.SaveDC();
    dc.SelectClipRect(nullptr);
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(0, 0, 400, 200));
    dc.RestoreDC(-1);
    EXPECT_EQ(dc.GetClipBox(&box), NULLREGION);
}

TEST(DrawingContext, ClipPolygonNarrowsToItsBounds) {
    CRecordingDC dc(200, 100);
    const POINT diamond[] = {{50, 10}, {90, 50}, {50, 90}, {10, 50}};
    // A polygon reports COMPLEXREGION, but the clip box can only give its bounding rectangle, 10
    // to 90 both ways.
    EXPECT_EQ(dc.IntersectClipPolygon(diamond, 4, WINDING), COMPLEXREGION);
    CRect box;
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(10, 10, 90, 90));
    EXPECT_EQ(dc.Lines().back(), "IntersectClipPolygon (50,10) (90,50) (50,90) (10,50) mode=2");
    // Refused in turn: too few points for an area, no points at all, and an unknown fill mode.
    EXPECT_EQ(dc.IntersectClipPolygon(diamond, 2, WINDING), RGN_ERROR);
    EXPECT_EQ(dc.IntersectClipPolygon(nullptr, 4, ALTERNATE), RGN_ERROR);
    EXPECT_EQ(dc.IntersectClipPolygon(diamond, 4, 7), RGN_ERROR);
    const POINT far[] = {{300, 300}, {310, 300}, {310, 310}};
    EXPECT_EQ(dc.IntersectClipPolygon(far, 3, ALTERNATE), NULLREGION);
}

TEST(DrawingContext, PathsMustBeClosedBeforeTheyAreDrawn) {
    CMeasuringDC dc;
    EXPECT_FALSE(dc.StrokePath());
    EXPECT_FALSE(dc.EndPath());
    dc.BeginPath();
    EXPECT_TRUE(dc.InPath());
    EXPECT_FALSE(dc.FillPath());  // still open
    EXPECT_TRUE(dc.EndPath());
    EXPECT_TRUE(dc.FillPath());
    EXPECT_FALSE(dc.FillPath());  // drawn paths are gone
    dc.BeginPath();
    dc.AbortPath();
    EXPECT_FALSE(dc.StrokeAndFillPath());
    const POINT three[] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FALSE(dc.PolyBezier(three, 3));
    // A 2 x 2 picture needs four pixels and gets three.
    EXPECT_FALSE(dc.DrawPicture(CRect(0, 0, 1, 1), CPicture{2, 2, {1, 2, 3}}));
}

}  // namespace

namespace {

// Keeps where each piece of text was put, beside the record.
class PiecesDC : public CRecordingDC {
public:
    // The compound text calls reach this override through the virtual TextOut. Passing on to
    // CRecordingDC keeps its recording code in play, so a test can also see that it stays quiet
    // for the pieces.
    BOOL TextOut(int x, int y, std::string_view text) override {
        pieces.emplace_back(std::string(text), CPoint(x, y));
        return CRecordingDC::TextOut(x, y, text);
    }
    std::vector<std::pair<std::string, CPoint>> pieces;
};

}  // namespace

TEST(DrawingContext, TabbedTextStepsToItsStops) {
    // Stops are counted from origin, and a tab goes to the next one past the current position.
    // With stops 10 and 40, "ab" ends at 16, so c goes to 40 and ends at 48; no stop is left, and
    // d follows one 8-pixel blank later at 56. With origin -10 and a single stop of 20, stops fall
    // on 10, 30 and 50, and a, ending at 38, sends b to 50. The width is measured from x: 58 - 30
    // = 28.
    struct Case {
        const char* name;
        int x;
        const char* text;
        std::vector<int> stops;
        int origin;
        std::vector<std::pair<std::string, CPoint>> pieces;
        LONG width;
    } cases[] = {
        // 8-pixel characters: the default stop is every 64.
        {"default stops", 0, "ab\tc", {}, 0, {{"ab", {0, 0}}, {"c", {64, 0}}}, 72},
        {"one stop repeats", 0, "ab\tc\td", {20}, 0, {{"ab", {0, 0}}, {"c", {20, 0}}, {"d", {40, 0}}}, 48},
        {"past the last stop one blank", 0, "ab\tc\td", {10, 40}, 0, {{"ab", {0, 0}}, {"c", {40, 0}}, {"d", {56, 0}}}, 64},
        {"stops from the origin", 5, "a\tb", {20}, 0, {{"a", {5, 0}}, {"b", {20, 0}}}, 23},
        {"origin left of the text", 30, "a\tb", {20}, -10, {{"a", {30, 0}}, {"b", {50, 0}}}, 28},
        {"tabs only", 0, "\t\t", {}, 0, {}, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PiecesDC dc;
        const LONG packed = dc.TabbedTextOut(c.x, 0, c.text, static_cast<int>(c.stops.size()),
                                             c.stops.empty() ? nullptr : c.stops.data(), c.origin);
        EXPECT_EQ(dc.pieces, c.pieces);
        // The low word of the result is the width and the high word the height.
        EXPECT_EQ(packed & 0xFFFF, c.width);
        EXPECT_EQ((packed >> 16) & 0xFFFF, 16);
        EXPECT_EQ(dc.Lines().size(), 1u);  // the pieces are not written again
        EXPECT_EQ(dc.GetTabbedTextExtent(c.text, static_cast<int>(c.stops.size()),
                                         c.stops.empty() ? nullptr : c.stops.data()).cy,
                  16);
    }
}

TEST(RecordingDC, TextFormsWriteOneLineEach) {
    PiecesDC dc;
    const RECT box{0, 0, 40, 10};
    const int dx[] = {5, 7, 9};
    // Advances place the following character: a at 2, b at 2 + 5 = 7, c at 7 + 7 = 14. The final 9
    // places nothing more.
    dc.ExtTextOut(2, 3, ETO_OPAQUE | ETO_CLIPPED, &box, "abc", dx);
    const int stops[] = {40, 80};
    dc.TabbedTextOut(2, 3, "a\tb", 2, stops, 0);
    RECT r = box;
    DRAWTEXTPARAMS params;
    params.iLeftMargin = 2;
    params.iRightMargin = 3;
    dc.DrawTextEx("ab", &r, 0, &params);
    dc.GrayString(nullptr, "ab", 2, 3);
    EXPECT_EQ(dc.Escape(QUERYESCSUPPORT, 4, "\x13\0\0\0", nullptr), 0);
    EXPECT_EQ(dc.Text(),
              "ExtTextOut 2,3 options=0x6 rect=0,0,40,10 \"abc\" dx=5,7,9\n"
              "TabbedTextOut 2,3 \"a\\x09b\" tabs=40,80 origin=0\n"
              "DrawTextEx \"ab\" 0,0,40,10 format=0x0 margins=2,3\n"
              "GrayString 2,3 \"ab\" color=0x808080\n"
              "Escape 8 in=4\n");
    // Each character at its own advance; the clip and the colours are back afterwards.
    EXPECT_EQ(dc.pieces[0], (std::pair<std::string, CPoint>{"a", {2, 3}}));
    EXPECT_EQ(dc.pieces[1], (std::pair<std::string, CPoint>{"b", {7, 3}}));
    EXPECT_EQ(dc.pieces[2], (std::pair<std::string, CPoint>{"c", {14, 3}}));
    RECT clip;
    dc.GetClipBox(&clip);
    // A context built without a size has a 1024 by 768 surface, so the clip set by ETO_CLIPPED is
    // gone.
    EXPECT_EQ(CRect(clip), CRect(0, 0, 1024, 768));
    EXPECT_EQ(dc.GetTextColor(), 0u);
    EXPECT_EQ(params.uiLengthDrawn, 2u);

    // A calculated rectangle holds the margins.
    CMeasuringDC m;
    m.SelectObject(font(-16));
    CRect calc(0, 0, 100, 10);
    DRAWTEXTPARAMS p2;
    p2.iLeftMargin = 4;
    p2.iRightMargin = 6;
    EXPECT_EQ(m.DrawTextEx("abc", &calc, DT_CALCRECT, &p2), 16);
    // Three characters take 24, and margins of 4 and 6 make it 34; the given right edge of 100 and
    // bottom of 10 are replaced.
    EXPECT_EQ(calc, CRect(0, 0, 34, 16));
}
