// The QPainter drawing context draws what the original graphics interface would, pixel for pixel
// where it matters: edges, hatches, drawing modes, text placement, mapping and saved states.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QPicture>
#include <QPainterPath>
#include <QWidget>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "canvas.h"
#include "vld/codepage.h"

namespace {

// The escapement is in tenths of a degree, so 900 is a quarter turn. The name is cut to the
// array's size with its terminator kept.
LOGFONT painterFace(const char* name, LONG height, LONG escapement = 0) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", name);
    return lf;
}

// The context takes its technology and resolution from the device behind the painter: an image
// acts as a display, a QPicture as a metafile and a PDF writer as a printer.
TEST(QtPainterDC, TheDeviceDecidesTechnologyAndResolution) {
    QImage image(64, 32, QImage::Format_RGB32);
    QPainter onImage(&image);
    CQtPainterDC imageDC(onImage);
    EXPECT_EQ(imageDC.GetDeviceCaps(TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(imageDC.GetDeviceCaps(LOGPIXELSX), 96);
    EXPECT_EQ(imageDC.GetDeviceCaps(LOGPIXELSY), 96);
    EXPECT_EQ(imageDC.GetDeviceCaps(HORZRES), 64);
    EXPECT_EQ(imageDC.GetDeviceCaps(VERTRES), 32);

    QPicture picture;
    QPainter onPicture(&picture);
    EXPECT_EQ(CQtPainterDC(onPicture).GetDeviceCaps(TECHNOLOGY), DT_METAFILE);

    QBuffer pdf;
    // The writer needs an open device before a painter begins on it.
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setResolution(300);
    // Declared after the buffer and the writer, so it is destroyed before them and finishes the
    // page while both still exist.
    QPainter onPdf(&writer);
    CQtPainterDC pdfDC(onPdf);
    EXPECT_EQ(pdfDC.GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(pdfDC.GetDeviceCaps(LOGPIXELSX), 300);
    // Fixed mapping modes follow the device's resolution: an inch is 300 pixels here.
    pdfDC.SetMapMode(MM_LOENGLISH);
    // MM_LOENGLISH counts hundredths of an inch with y going up. So (100, -100) is one inch right
    // and one inch down, which at 300 dots per inch is device point (300, 300).
    POINT inch{100, -100};
    pdfDC.LPtoDP(&inch);
    EXPECT_EQ(inch.x, 300);
    EXPECT_EQ(inch.y, 300);
}

TEST(QtPainterDC, ATransparentPictureLeavesOutItsKeyColour) {
    // A COLORREF holds red in its low byte and blue in its third. Magenta has both full, so it
    // reads the same in either order.
    constexpr COLORREF kMagenta = 0xFF00FF;
    // 2 × 2: magenta, red / blue, magenta, stretched 10 times onto a green field.
    const CPicture picture{2, 2, {kMagenta, kRed, kBlue, kMagenta}};
    Canvas c;
    c.dc().FillSolidRect(CRect(0, 0, 40, 40), kGreen);
    EXPECT_TRUE(c.dc().DrawTransparentPicture(CRect(0, 0, 20, 20), picture, kMagenta));
    EXPECT_TRUE(c.dc().DrawPicture(CRect(20, 20, 40, 40), picture));
    // A 2 by 2 picture needs four pixels and this one holds one, so the call has to refuse it.
    EXPECT_FALSE(c.dc().DrawTransparentPicture(CRect(0, 0, 5, 5), CPicture{2, 2, {1}}, kMagenta));
    // Each source pixel covers 10 by 10 device pixels. (4, 4) falls in the first, which is magenta
    // and therefore left out, so the green field shows; (15, 4) falls in the second, which is red.
    EXPECT_EQ(c.at(4, 4), kGreen);
    EXPECT_EQ(c.at(15, 4), kRed);
    EXPECT_EQ(c.at(4, 15), kBlue);
    EXPECT_EQ(c.at(15, 15), kGreen);
    EXPECT_EQ(c.at(24, 24), kMagenta);  // drawn opaque, the key colour stays
}

TEST(QtPainterDC, ShapesLeaveOutTheirRightAndBottomEdges) {
    Canvas c;
    c.dc().SelectObject(CBrush(kBlack));
    // The box runs from 97 up to but not including 104, so seven pixels, 97 to 103, lie on each
    // axis with 100 in the middle. The checks below expect black over those and white at 96 and
    // 104.
    c.dc().Ellipse(97, 47, 104, 54);  // a circle of radius 3 about (100, 50)
    c.dc().SelectObject(CPen(PS_SOLID, 0, kBlue));
    // Red written as a plain COLORREF, whose low byte is red. The checks compare it with kRed.
    c.dc().SelectObject(CBrush(0x000000FF));
    // Covers x 10 to 29 and y 10 to 19. The outline takes the outermost of these pixels and the
    // fill begins one further in, at (11, 11).
    c.dc().Rectangle(10, 10, 30, 20);
    for (int d = -3; d <= 3; ++d) {
        EXPECT_EQ(c.at(100 + d, 50), kBlack) << "x " << 100 + d;
        EXPECT_EQ(c.at(100, 50 + d), kBlack) << "y " << 50 + d;
    }
    EXPECT_EQ(c.at(96, 50), kWhite);
    EXPECT_EQ(c.at(104, 50), kWhite);
    EXPECT_EQ(c.at(100, 46), kWhite);
    EXPECT_EQ(c.at(100, 54), kWhite);

    EXPECT_EQ(c.at(20, 15), kRed);
    EXPECT_EQ(c.at(11, 11), kRed);
    // The four corners and a point on the top and the bottom edge. Corners are where a line that
    // leaves out its last pixel would leave a hole.
    for (auto [x, y] : {std::pair{10, 10}, {29, 19}, {10, 19}, {29, 10}, {20, 10}, {20, 19}})
        EXPECT_EQ(c.at(x, y), kBlue) << x << "," << y;
    EXPECT_EQ(c.at(30, 15), kWhite);
    EXPECT_EQ(c.at(20, 20), kWhite);
}

// Pictures change by being replaced: every paint shows the picture it is given, whether the
// one drawn before, another alive beside it, or a new one made after others were freed (which
// may take a freed one's address), as many as a view may show at once.
TEST(QtPainterDC, ASharedPictureIsDrawnAsItIsNow) {
    // Six equal pixels for the 3 by 2 picture, so any pixel inside the drawn box tells which
    // picture was used.
    auto make = [](COLORREF color) {
        return std::make_shared<const CPicture>(CPicture{3, 2, std::vector<COLORREF>(6, color)});
    };
    // Draws the picture on one fresh canvas through the shared call and on another through the
    // plain one, requires equal images, and answers the colour it found so that the caller can
    // tell a stale picture from the right one.
    auto paint = [](const std::shared_ptr<const CPicture>& picture, CRect dest) {
        Canvas shared(40, 40), plain(40, 40);
        EXPECT_TRUE(shared.dc().DrawSharedPicture(dest, picture));
        EXPECT_TRUE(plain.dc().DrawPicture(dest, *picture));
        EXPECT_EQ(shared.image(), plain.image());
        // One pixel in from the corner, which is inside even the smallest box used with this
        // helper.
        const QRgb c = shared.image().pixel(dest.left + 1, dest.top + 1);
        // QRgb and COLORREF keep red and blue in opposite places, so the colour is rebuilt channel
        // by channel before it is compared.
        return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)));
    };
    auto red = make(kRed), blue = make(kBlue);
    EXPECT_EQ(paint(red, CRect(0, 0, 30, 20)), kRed);
    // The same picture at another size, 6 by 4 pixels. A copy kept from the first drawing must not
    // carry the first size with it.
    EXPECT_EQ(paint(red, CRect(5, 5, 11, 9)), kRed);
    EXPECT_EQ(paint(blue, CRect(0, 0, 30, 20)), kBlue);
    EXPECT_EQ(paint(red, CRect(0, 0, 30, 20)), kRed);
    // Nothing in the test holds the two pictures after this, so the memory of either may be given
    // to one made below. A lookup by address alone would then draw the old colour.
    red.reset();
    blue.reset();
    // Each picture goes at the end of its round, and neighbouring rounds differ in colour, so an
    // entry that outlived its picture would show at once.
    for (COLORREF color : {kGreen, kBlack, kRed, kBlue, kGreen}) {
        auto fresh = make(color);
        EXPECT_EQ(paint(fresh, CRect(0, 0, 30, 20)), color);
    }
    // More pictures alive than are kept converted, drawn in turn twice over.
    const COLORREF colors[] = {kRed, kGreen, kBlue, kBlack, RGB(10, 20, 30), RGB(200, 100, 50)};
    std::vector<std::shared_ptr<const CPicture>> alive;
    for (COLORREF color : colors) alive.push_back(make(color));
    // The second round draws each picture after the five others have had their turn, when its
    // converted copy may have been let go and has to be made again.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < alive.size(); ++i) EXPECT_EQ(paint(alive[i], CRect(0, 0, 30, 20)), colors[i]);

    Canvas c;
    EXPECT_FALSE(c.dc().DrawSharedPicture(CRect(0, 0, 5, 5), nullptr));
    EXPECT_FALSE(c.dc().DrawSharedPicture(CRect(0, 0, 5, 5), std::make_shared<const CPicture>(CPicture{2, 2, {1}})));
    // The box has no width, so there is nothing to draw, yet the call succeeds. An empty target
    // differs from a missing or malformed picture, which is refused.
    EXPECT_TRUE(c.dc().DrawSharedPicture(CRect(5, 5, 5, 9), alive.front()));
}

// A filled box with a one-pixel outline is the same pixels drawn in one go as its fill and
// its outline drawn apart, whatever the clip, the pen's style and the brush.
TEST(QtPainterDC, AnOutlinedBoxIsItsFillAndOutlineWhateverTheClipAndPen) {
    struct Case {
        const char* what;
        int pen;
        bool hatched;
        CRect clip;  // empty: none
    };
    // The clips are chosen against a box whose corner is (10, 11). "Clipped across" cuts through
    // the larger boxes, and "clipped inside" lies within their outline, so just the fill may show
    // there.
    const Case cases[] = {{"solid", PS_SOLID, false, CRect()},
                          {"inside frame", PS_INSIDEFRAME, false, CRect()},
                          {"clipped across", PS_SOLID, false, CRect(14, 15, 31, 40)},
                          {"clipped inside", PS_SOLID, false, CRect(12, 13, 18, 19)},
                          {"dotted", PS_DOT, false, CRect(14, 15, 31, 40)},
                          {"hatched", PS_SOLID, true, CRect()}};
    for (const Case& k : cases) {
        // From a box two pixels wide, which is all outline in that direction, to one with plenty
        // of inside.
        for (int size : {2, 3, 4, 12, 25}) {
            SCOPED_TRACE(std::string(k.what) + " " + std::to_string(size));
            Canvas together, apart, polygon;
            for (Canvas* c : {&together, &apart, &polygon}) {
                // Intersecting with an empty rectangle would clip everything away, so the rows
                // without a clip skip the call.
                if (!k.clip.IsRectEmpty()) c->dc().IntersectClipRect(k.clip.left, k.clip.top, k.clip.right, k.clip.bottom);
                // Green is used by neither pen nor brush, so any background painted into the gaps
                // of a dotted line or a hatch can be told apart.
                c->dc().SetBkColor(kGreen);
            }
            // The box is one pixel taller than wide, so exchanged sides would show. For size 4 it
            // covers x 10 to 13 and y 11 to 15, as r is 14 and b is 16.
            const LONG l = 10, t = 11, r = l + size, b = t + size + 1;
            const CBrush brush = k.hatched ? CBrush(HS_CROSS, kRed) : CBrush(kRed);
            together.dc().SelectObject(CPen(k.pen, 0, kBlue));
            together.dc().SelectObject(brush);
            together.dc().Rectangle(l, t, r, b);
            // Fill first and outline second, each with the other switched off. The order matters,
            // since the outline has to lie on top of the fill.
            apart.dc().SelectStockObject(NULL_PEN);
            apart.dc().SelectObject(brush);
            apart.dc().Rectangle(l, t, r, b);
            apart.dc().SelectObject(CPen(k.pen, 0, kBlue));
            apart.dc().SelectStockObject(NULL_BRUSH);
            apart.dc().Rectangle(l, t, r, b);
            // The same box as an upright polygon through its edge pixels' corners.
            const POINT corners[] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
            polygon.dc().SelectObject(CPen(k.pen, 0, kBlue));
            polygon.dc().SelectObject(brush);
            // Rectangle leaves out its right and bottom coordinates while a polygon's outline
            // passes through its corner pixels, hence r - 1 and b - 1 above.
            polygon.dc().Polygon(corners, 4);
            EXPECT_EQ(together.image(), apart.image());
            EXPECT_EQ(polygon.image(), apart.image());
        }
    }
}

// The same comparison for ellipses as well as rectangles, down to a single pixel, where the fill
// has no room of its own and rounding shows most.
TEST(QtPainterDC, AnOutlinedShapeCoversWhatItsFillAndOutlineCoverApart) {
    for (int size : {1, 2, 3, 7, 8, 15, 40}) {
        SCOPED_TRACE(size);
        Canvas together, apart;
        // Both shapes go on the same pair of canvases. The rectangle starts at x 10 and is at most
        // 40 wide, so it ends well before the ellipse at x 100.
        for (bool ellipse : {false, true}) {
            const int left = ellipse ? 100 : 10;
            together.dc().SelectObject(CPen(PS_SOLID, 0, kBlue));
            together.dc().SelectObject(CBrush(kRed));
            ellipse ? together.dc().Ellipse(left, 10, left + size, 10 + size)
                    : together.dc().Rectangle(left, 10, left + size, 10 + size);
            // The separate drawing sets pen and brush anew for each shape, because the pass before
            // it left the null brush selected.
            apart.dc().SelectStockObject(NULL_PEN);
            apart.dc().SelectObject(CBrush(kRed));
            ellipse ? apart.dc().Ellipse(left, 10, left + size, 10 + size)
                    : apart.dc().Rectangle(left, 10, left + size, 10 + size);
            apart.dc().SelectObject(CPen(PS_SOLID, 0, kBlue));
            apart.dc().SelectStockObject(NULL_BRUSH);
            ellipse ? apart.dc().Ellipse(left, 10, left + size, 10 + size)
                    : apart.dc().Rectangle(left, 10, left + size, 10 + size);
        }
        EXPECT_EQ(together.image(), apart.image());
    }
}

TEST(QtPainterDC, AnUprightRectanglePolygonCoversWhatAnyPolygonOfItsShapeCovers) {
    // The same outline once as four corners (either turning) or five with the first again, and
    // once with an extra point on its top edge, which no shortcut takes.
    struct Case {
        const char* what;
        int size;
        bool turned, closed, hatched;
    };
    // Size 0 puts all four corners on one point, so the outline is a single pixel. Size 1 gives a
    // box two pixels wide and high with no inside left for the brush.
    const Case cases[] = {{"handle", 6, false, false, false}, {"turned", 6, true, false, false},
                          {"closed", 9, false, true, false},  {"hatched", 20, false, false, true},
                          {"one pixel", 0, false, false, false}, {"thin", 1, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas fast, general;
        for (Canvas* canvas : {&fast, &general}) {
            canvas->dc().SelectObject(CPen(PS_SOLID, 0, kBlue));
            canvas->dc().SelectObject(c.hatched ? CBrush(HS_DIAGCROSS, kRed) : CBrush(kRed));
        }
        const LONG l = 10, t = 12, r = 10 + c.size, b = 12 + c.size;
        // The same four corners in the two directions of travel. Neither the outline nor the fill
        // may depend on which one is used.
        std::vector<POINT> corners = c.turned ? std::vector<POINT>{{l, t}, {l, b}, {r, b}, {r, t}}
                                              : std::vector<POINT>{{l, t}, {r, t}, {r, b}, {l, b}};
        // Repeats the first corner. A polygon closes itself, so the fifth point adds a side of no
        // length and must change nothing.
        if (c.closed) corners.push_back(corners.front());
        fast.dc().Polygon(corners.data(), static_cast<int>(corners.size()));
        // The extra point is the middle of the top edge, for size 20 the point (20, 12). It leaves
        // the outline as it is but makes five points that are not a closed rectangle.
        const std::vector<POINT> extra = {{l, t}, {(l + r) / 2, t}, {r, t}, {r, b}, {l, b}};
        general.dc().Polygon(extra.data(), static_cast<int>(extra.size()));
        EXPECT_EQ(fast.image(), general.image());
    }
}

// Each row names pixels of the 8 by 8 cell that the hatch must draw and some that it must leave,
// enough to tell the six patterns apart.
TEST(QtPainterDC, EachHatchHasItsOwnPatternFixedToTheDevice) {
    struct Case {
        int hatch;
        std::vector<std::pair<int, int>> black, white;  // within the first 8 x 8 cell
    };
    const Case cases[] = {
        {HS_HORIZONTAL, {{0, 3}, {7, 3}}, {{0, 0}, {4, 4}}},
        {HS_VERTICAL, {{4, 0}, {4, 7}}, {{0, 0}, {3, 3}}},
        {HS_FDIAGONAL, {{0, 0}, {3, 3}, {7, 7}}, {{7, 0}, {0, 7}}},  // down from left to right
        {HS_BDIAGONAL, {{7, 0}, {3, 4}, {0, 7}}, {{0, 0}, {7, 7}}},  // up from left to right
        {HS_CROSS, {{0, 3}, {4, 0}, {4, 7}}, {{0, 0}, {7, 7}}},
        {HS_DIAGCROSS, {{0, 0}, {7, 0}, {0, 7}, {7, 7}}, {{4, 0}, {0, 4}}},
    };
    for (const Case& h : cases) {
        SCOPED_TRACE(h.hatch);
        Canvas c(40, 40);
        // 16 by 16 pixels hold two cells each way, so the pattern's repeat at an offset of 8 can
        // be checked inside this one fill.
        c.dc().FillRect(RECT{0, 0, 16, 16}, CBrush(h.hatch, kBlack));
        // The second cell repeats the first: the pattern is fixed to the device, not the shape.
        c.dc().FillRect(RECT{20, 20, 40, 40}, CBrush(h.hatch, kBlack));
        for (auto [x, y] : h.black) {
            EXPECT_EQ(c.at(x, y), kBlack) << x << "," << y;
            EXPECT_EQ(c.at(x + 8, y + 8), kBlack) << x + 8 << "," << y + 8;
            // 24 is a multiple of 8 while the second box starts at 20. The horizontal hatch must
            // be black at y 27, counted from the device's edge; counted from the box, its lines
            // would be at y 23 and 31.
            EXPECT_EQ(c.at(x + 24, y + 24), kBlack) << x + 24 << "," << y + 24;
        }
        for (auto [x, y] : h.white) EXPECT_EQ(c.at(x, y), kWhite) << x << "," << y;
    }
}

TEST(QtPainterDC, AnOpaqueBackgroundFillsTheGapsOfHatchesAndText) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        SCOPED_TRACE(mode == OPAQUE ? "opaque" : "transparent");
        Canvas c;
        c.dc().SetBkMode(mode);
        c.dc().SetBkColor(kGreen);
        // The horizontal hatch draws row 3 of its cell and leaves row 0, so the line and the gap
        // can be read at (0, 3) and (0, 0).
        c.dc().FillRect(RECT{0, 0, 16, 16}, CBrush(HS_HORIZONTAL, kBlack));
        c.dc().SelectObject(CFont(painterFace("Arial", -20)));
        // The narrow letter leaves the corner of its cell without ink, so the pixel there shows
        // the background alone.
        c.dc().TextOut(50, 50, "i");
        EXPECT_EQ(c.at(0, 3), kBlack);
        EXPECT_EQ(c.at(0, 0), mode == OPAQUE ? kGreen : kWhite);
        EXPECT_EQ(c.at(50, 50), mode == OPAQUE ? kGreen : kWhite);  // the cell's top-left corner
    }
}

TEST(QtPainterDC, ADottedOutlineDrawnTwiceInNotXorLeavesTheImageAsItWas) {
    Canvas c;
    // The filled area starts at (20, 20), inside the outline drawn below, so the lines cross both
    // white and coloured ground.
    c.dc().FillSolidRect(RECT{20, 20, 120, 80}, 0x336699);
    c.dc().SelectObject(CPen(PS_DOT, 0, kBlack));
    c.dc().SelectStockObject(NULL_BRUSH);
    c.dc().SetROP2(R2_NOTXORPEN);
    // This canvas gets the same ground and settings as the others but no outline, and so serves as
    // the image to come back to.
    const QImage before = c.image().copy();

    Canvas once;
    once.dc().FillSolidRect(RECT{20, 20, 120, 80}, 0x336699);
    once.dc().SelectObject(CPen(PS_DOT, 0, kBlack));
    once.dc().SelectStockObject(NULL_BRUSH);
    once.dc().SetROP2(R2_NOTXORPEN);
    once.dc().Rectangle(10, 10, 100, 60);
    // Makes sure that one drawing is visible at all. Without it, an outline that drew nothing
    // would pass the test of drawing twice.
    EXPECT_NE(once.image(), before);
    // Black under NOTXOR inverts: along the top edge dots of three pixels turn black, the
    // gaps between them stay white.
    int black = 0;
    // The edge runs over x 10 to 99, 90 pixels. A dot and a gap take six together, so there are 15
    // periods with three black pixels each, 45 in all.
    for (int x = 10; x < 100; ++x) black += once.at(x, 10) == kBlack;
    EXPECT_EQ(black, 45);
    // The row below the edge stays white, which shows that the outline is one pixel thick.
    EXPECT_EQ(once.at(50, 11), kWhite);

    Canvas twice;
    twice.dc().FillSolidRect(RECT{20, 20, 120, 80}, 0x336699);
    twice.dc().SelectObject(CPen(PS_DOT, 0, kBlack));
    twice.dc().SelectStockObject(NULL_BRUSH);
    twice.dc().SetROP2(R2_NOTXORPEN);
    POINT outline[] = {{10, 10}, {100, 10}, {100, 60}, {10, 60}, {10, 10}};
    // With a black pen this mode inverts what is there, so a second pass puts every pixel back. It
    // works across three crossing shapes because inversions may be undone in any order, provided
    // each shape covers the same pixels both times.
    for (int i = 0; i < 2; ++i) {
        twice.dc().Rectangle(10, 10, 100, 60);
        twice.dc().Polyline(outline, 5);
        twice.dc().MoveTo(15, 15);
        twice.dc().LineTo(90, 50);
    }
    EXPECT_EQ(twice.image(), before);
}

// Texts are shaped once and drawn from their glyphs after: every text, drawn again and again
// where it was drawn before or elsewhere, is the pixels the painter's own text drawing gives.
TEST(QtPainterDC, TextDrawnAgainIsThePixelsThePainterDrawsForIt) {
    struct Font {
        const char* painterFace;
        LONG height, weight;
        BYTE italic;
    };
    // Heights of both signs, bold and italic, so that shapes kept for one font would show if they
    // were used for another.
    const Font fonts[] = {{"Arial", -9, FW_NORMAL, 0}, {"Arial", -13, FW_BOLD, 0},
                          {"Times New Roman", 20, FW_NORMAL, 1}, {"Courier New", -11, FW_NORMAL, 0}};
    // The texts include pairs that may be kerned, letters that may form ligatures, a tab, and
    // Windows-1252 bytes such as the euro sign at 80 and the curly quotes at 93 and 94. One
    // literal is split after the byte A0 because the "a" of "and" would otherwise be read as part
    // of the hex escape.
    const char* texts[] = {"Gain", "AVAWAY To Ty", "office fluffy", "x", "Tab\there", "1/2 \x80 \x93quoted\x94",
                           "caf\xE9 na\xEFve \xC6gir", ("soft\xADhyphen\xA0" "and\x81"), "a much longer label with several words in it 0123456789"};
    for (const Font& f : fonts) {
        LOGFONT lf = painterFace(f.painterFace, f.height);
        lf.lfWeight = f.weight;
        lf.lfItalic = f.italic;
        SCOPED_TRACE(std::string(f.painterFace) + " " + std::to_string(f.height));
        Canvas dc(400, 160);
        QImage direct(400, 160, QImage::Format_RGB32);
        direct.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // comparison.
            QPainter p(&direct);
            p.setFont(vld::qt::fontFor(lf, f.height < 0 ? -f.height : f.height));
            p.setPen(QColor(0xFF, 0, 0));
            // TextOut places the top of the cell while drawText places the baseline, so the
            // expected drawing is moved down by the ascent.
            const double ascent = QFontMetricsF(p.font()).ascent();
            dc.dc().SetBkMode(TRANSPARENT);
            dc.dc().SetTextColor(kRed);
            dc.dc().SelectObject(CFont(lf));
            int y = 2;
            for (const char* text : texts) {
                // Qt needs Unicode, so the bytes are converted from Windows-1252 first. Both sides
                // then draw the same characters.
                const QString s = QString::fromUtf16(vld::text::Cp1252ToUtf16(text).c_str());
                // Twice in a row, then again further on: a text shaped before and one not.
                for (int x : {3, 3, 151, 277}) {
                    // Drawing twice at the same place blends the soft edges of the letters twice,
                    // and this happens on both images alike, so they can still be compared pixel
                    // by pixel.
                    dc.dc().TextOut(x, y, text);
                    p.drawText(QPointF(x, y + ascent), s);
                }
                y += 19;
            }
            // Centred texts start between pixels.
            dc.dc().SetTextAlign(TA_CENTER | TA_TOP);
            for (const char* text : {"Gain", "AVAWAY To Ty", "x"}) {
                const QString s = QString::fromUtf16(vld::text::Cp1252ToUtf16(text).c_str());
                const double width = QFontMetricsF(p.font()).horizontalAdvance(s);
                for (int x : {100, 301}) {
                    dc.dc().TextOut(x, y, text);
                    p.drawText(QPointF(x - width / 2, y + ascent), s);
                }
            }
        }
        EXPECT_EQ(dc.image(), direct);
    }
}

TEST(QtPainterDC, TextIsPlacedByItsAlignmentFromTheTopLeftOfItsCell) {
    struct Case {
        const char* name;
        UINT align;
        // Where the dark pixels lie relative to the origin (100, 60).
        bool leftOfOrigin, rightOfOrigin, aboveOrigin, belowOrigin;
    };
    // Each row says on which sides of the origin ink is expected. For the baseline row nothing may
    // lie below it, which holds because the letters drawn have no descenders.
    const Case cases[] = {
        {"top left", TA_TOP | TA_LEFT, false, true, false, true},
        {"baseline", TA_BASELINE | TA_LEFT, false, true, true, false},
        {"bottom right", TA_BOTTOM | TA_RIGHT, true, false, true, false},
        {"top centre", TA_TOP | TA_CENTER, true, true, false, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Canvas c;
        c.dc().SetBkMode(TRANSPARENT);
        c.dc().SelectObject(CFont(painterFace("Arial", -20)));
        c.dc().SetTextAlign(t.align);
        // Capital H reaches from the baseline to the full letter height and has upright sides, so
        // the bounds of its ink follow the cell closely.
        c.dc().TextOut(100, 60, "HHHH");
        const QRect box = c.dark();
        // Without any ink the box would have no meaningful edges, and the comparisons below could
        // agree by chance.
        ASSERT_FALSE(box.isEmpty());
        EXPECT_EQ(box.left() < 100, t.leftOfOrigin) << box.left();
        EXPECT_EQ(box.right() > 100, t.rightOfOrigin) << box.right();
        EXPECT_EQ(box.top() < 60, t.aboveOrigin) << box.top();
        EXPECT_EQ(box.bottom() > 60, t.belowOrigin) << box.bottom();
    }
}

TEST(QtPainterDC, EscapementTurnsTextCounterClockwise) {
    Canvas flat, up;
    for (Canvas* c : {&flat, &up}) {
        c->dc().SetBkMode(TRANSPARENT);
        // 900 tenths of a degree turn the text a quarter counter-clockwise, so it runs up from the
        // origin. The other canvas draws the same text level.
        c->dc().SelectObject(CFont(painterFace("Arial", -16, c == &up ? 900 : 0)));
        c->dc().TextOut(60, 100, "HHHHHHHH");
    }
    const QRect f = flat.dark(), u = up.dark();
    ASSERT_FALSE(f.isEmpty());
    ASSERT_FALSE(u.isEmpty());
    EXPECT_GT(f.width(), f.height());
    // Upwards from the origin, the cell to its right.
    EXPECT_GT(u.height(), u.width());
    // The text climbs from y 100, so no ink lies below that. The top of the letters now faces left
    // and the cell extends to the right of x 60.
    EXPECT_LE(u.bottom(), 100);
    EXPECT_GE(u.left(), 60);
    // Turning must keep the length. Two pixels are allowed, because glyphs are fitted to the pixel
    // grid differently when they stand upright and when they are turned.
    EXPECT_NEAR(u.height(), f.width(), 2);
}

// One context draws its texts as fresh contexts would, each in the font selected for it, even
// when the painter's font was changed between them from outside the context.
TEST(QtPainterDC, EachTextIsDrawnInItsOwnFontWhateverThePainterHeldBefore) {
    struct Text {
        LONG height, escapement;
        int x, y;
        bool painterFontChangedBefore;
    };
    // The order matters: a font comes back after another, is used twice running, is used after an
    // outside change, and gives way to a turned one. A context that remembers which font is set
    // could go wrong at each of these steps.
    const Text texts[] = {
        {-20, 0, 10, 10, false}, {-11, 0, 90, 10, false},   {-20, 0, 10, 60, false},
        {-20, 0, 90, 60, true},  {-16, 900, 170, 110, false}, {-11, 0, 10, 100, false},
    };
    QImage shared(200, 120, QImage::Format_RGB32), fresh(200, 120, QImage::Format_RGB32);
    shared.fill(Qt::white);
    fresh.fill(Qt::white);
    {
        QPainter painter(&shared);
        CQtPainterDC dc(painter);
        dc.SetBkMode(TRANSPARENT);
        for (const Text& t : texts) {
            // Changes the font behind the context's back. A context that relied on its own note of
            // the last font would draw the next text in this large one.
            if (t.painterFontChangedBefore) painter.setFont(QFont("Arial", 30));
            dc.SelectObject(CFont(painterFace("Arial", t.height, t.escapement)));
            dc.TextOut(t.x, t.y, "Hg");
        }
    }
    {
        QPainter painter(&fresh);
        for (const Text& t : texts) {
            // A new context for each text has nothing to remember from the one before. It also
            // starts with the default settings, so the background mode is set again each time.
            CQtPainterDC dc(painter);
            dc.SetBkMode(TRANSPARENT);
            dc.SelectObject(CFont(painterFace("Arial", t.height, t.escapement)));
            dc.TextOut(t.x, t.y, "Hg");
        }
    }
    EXPECT_TRUE(shared == fresh);
    Canvas blank;
    // Guards against two images that agree because nothing was drawn on either.
    EXPECT_FALSE(shared == blank.image());
}

TEST(QtPainterDC, TheMappingScalesShapesAndPensButNotCosmeticPens) {
    Canvas c;
    c.dc().SetMapMode(MM_ANISOTROPIC);
    // A window of 200 units over a viewport of 100 pixels halves every length and position.
    c.dc().SetWindowExt(200, 200);
    c.dc().SetViewportExt(100, 100);
    c.dc().SelectStockObject(NULL_PEN);
    c.dc().SelectObject(CBrush(kBlack));
    // The 40 units become 20 pixels, 0 to 19, with the right and bottom edges left out, so (19,
    // 19) is black and x 20 is white.
    c.dc().Rectangle(0, 0, 40, 40);  // 20 x 20 pixels
    // Width 0 means one pixel under any mapping. The line from (100, 100) lands on y 50, and the
    // rows 49 and 51 beside it must stay white.
    c.dc().SelectObject(CPen(PS_SOLID, 0, kBlack));
    c.dc().MoveTo(100, 100);
    c.dc().LineTo(300, 100);  // one pixel thick at y 50
    // A pen with a real width is scaled like a shape: 8 units become 4 pixels.
    c.dc().SelectObject(CPen(PS_SOLID, 8, kBlack));
    c.dc().MoveTo(100, 200);
    c.dc().LineTo(300, 200);  // four pixels thick about y 100
    EXPECT_EQ(c.at(19, 19), kBlack);
    EXPECT_EQ(c.at(20, 10), kWhite);
    EXPECT_EQ(c.at(10, 20), kWhite);
    EXPECT_EQ(c.at(75, 50), kBlack);
    EXPECT_EQ(c.at(75, 49), kWhite);
    EXPECT_EQ(c.at(75, 51), kWhite);
    int thick = 0;
    // Counts the black rows about y 100 instead of naming them, as a line of even thickness has no
    // middle pixel and may lie to either side.
    for (int y = 94; y < 106; ++y) thick += c.at(75, y) == kBlack;
    EXPECT_EQ(thick, 4);
}

TEST(QtPainterDC, RestoreDCBringsBackThePreviousPenAndClip) {
    Canvas c;
    c.dc().SelectObject(CPen(PS_SOLID, 0, kBlue));
    c.dc().IntersectClipRect(0, 0, 150, 120);
    // The first saved state has the number 1. The blue pen and the clip of 150 by 120 are what it
    // holds.
    ASSERT_EQ(c.dc().SaveDC(), 1);
    c.dc().SelectObject(CPen(PS_SOLID, 0, kRed));
    // A clip is intersected with the one before, so it can only shrink. Getting back to 150 takes
    // the saved state.
    c.dc().IntersectClipRect(0, 0, 50, 50);
    c.dc().MoveTo(0, 10);
    c.dc().LineTo(200, 10);  // red, up to x 49
    // -1 names the state saved last. Both pen and clip have to return, which the line drawn next
    // shows by its colour and its length.
    ASSERT_TRUE(c.dc().RestoreDC(-1));
    c.dc().MoveTo(0, 20);
    c.dc().LineTo(200, 20);  // blue, up to x 149
    // A clip up to 50 lets x 49 through and stops x 50. In the same way the restored one lets 149
    // through and stops 150.
    EXPECT_EQ(c.at(49, 10), kRed);
    EXPECT_EQ(c.at(50, 10), kWhite);
    EXPECT_EQ(c.at(120, 20), kBlue);
    EXPECT_EQ(c.at(149, 20), kBlue);
    EXPECT_EQ(c.at(150, 20), kWhite);
}

// The tile is anchored to the device's origin, so even and odd coordinates pick the picture's
// column and row, wherever the filled box begins.
TEST(QtPainterDC, PatternBrushesTileThePictureFromTheDeviceOrigin) {
    auto picture = std::make_shared<CPicture>();
    picture->width = 2;
    picture->height = 2;
    picture->pixels = {kRed, kBlue, kGreen, kBlack};
    Canvas c;
    c.dc().FillRect(RECT{3, 3, 9, 9}, CBrush(std::shared_ptr<const CPicture>(picture)));
    EXPECT_EQ(c.at(4, 4), kRed);
    EXPECT_EQ(c.at(5, 4), kBlue);
    EXPECT_EQ(c.at(4, 5), kGreen);
    // Both coordinates are odd, which is the picture's last pixel, black. A tile anchored to the
    // box's corner would put red here.
    EXPECT_EQ(c.at(3, 3), kBlack);
    EXPECT_EQ(c.at(9, 9), kWhite);
}

TEST(QtPainterDC, TheFillModeDecidesWhetherOverlapsAreFilled) {
    // Two overlapping squares as one figure: the overlap is a hole unless the fill winds.
    const POINT figure[] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10},
                            {30, 30}, {70, 30}, {70, 70}, {30, 70}, {30, 30}};
    for (bool asPath : {false, true}) {
        for (int mode : {ALTERNATE, WINDING}) {
            SCOPED_TRACE(std::string(asPath ? "path " : "polygon ") + (mode == WINDING ? "winding" : "alternate"));
            Canvas c;
            c.dc().SelectStockObject(NULL_PEN);
            c.dc().SelectObject(CBrush(kBlack));
            c.dc().SetPolyFillMode(mode);
            if (asPath) {
                ASSERT_TRUE(c.dc().BeginPath());
                // Between BeginPath and EndPath the polygon is added to the path instead of being
                // drawn, and the fill mode is applied when the path is filled.
                c.dc().Polygon(figure, 10);
                ASSERT_TRUE(c.dc().EndPath());
                ASSERT_TRUE(c.dc().FillPath());
                EXPECT_FALSE(c.dc().FillPath());  // the path is used up
            } else {
                c.dc().Polygon(figure, 10);
            }
            EXPECT_EQ(c.at(20, 20), kBlack);
            EXPECT_EQ(c.at(60, 60), kBlack);
            // (40, 40) lies in both squares, while the two points before it lie in one each and
            // are filled in either mode.
            EXPECT_EQ(c.at(40, 40), mode == WINDING ? kBlack : kWhite);
            EXPECT_EQ(c.at(80, 80), kWhite);
        }
    }
}

TEST(QtPainterDC, PathFiguresAreDrawnOnlyWhenStroked) {
    Canvas c;
    c.dc().SelectObject(CPen(PS_SOLID, 0, kBlack));
    c.dc().BeginPath();
    c.dc().MoveTo(10, 10);
    c.dc().LineTo(60, 10);
    c.dc().LineTo(60, 40);
    // Adds the side from (60, 40) back to the figure's first point (10, 10).
    c.dc().CloseFigure();
    c.dc().EndPath();
    Canvas untouched;
    // The path has been recorded and ended but not stroked, so the canvas must still equal a fresh
    // one.
    EXPECT_EQ(c.image(), untouched.image());

    Canvas s;
    s.dc().SelectObject(CPen(PS_SOLID, 0, kBlack));
    s.dc().BeginPath();
    s.dc().MoveTo(10, 10);
    s.dc().LineTo(60, 10);
    s.dc().LineTo(60, 40);
    s.dc().CloseFigure();
    s.dc().EndPath();
    ASSERT_TRUE(s.dc().StrokePath());
    EXPECT_EQ(s.at(30, 10), kBlack);
    EXPECT_EQ(s.at(60, 25), kBlack);
    // Halfway between (60, 40) and (10, 10), so it is black just when the figure was closed.
    EXPECT_EQ(s.at(35, 25), kBlack);  // the closing side
    // Inside the triangle and clear of its three sides. Stroking must not fill.
    EXPECT_EQ(s.at(50, 15), kWhite);
}

TEST(QtPainterDC, TextIsWindows1252AndFontHeightsFollowTheirSign) {
    Canvas c;
    c.dc().SelectObject(CFont(painterFace("Arial", -40)));
    const QFont arial40 = vld::qt::fontFor(painterFace("Arial", -40), 40);
    EXPECT_EQ(arial40.pixelSize(), 40);
    // The bytes E9, 74 and E9 are "été" in Windows-1252. Read as UTF-8 they would be invalid, and
    // the width would differ from the expected one.
    EXPECT_EQ(c.dc().GetTextExtent("\xE9t\xE9").cx, QFontMetrics(arial40).horizontalAdvance(QString::fromUtf8("été")));
    TEXTMETRIC tm{};
    ASSERT_TRUE(c.dc().GetTextMetrics(&tm));
    // The internal leading is the part of the cell above the letters. Without it, what remains is
    // the character height asked for by the negative value.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 40);  // negative: the character height

    c.dc().SelectObject(CFont(painterFace("Arial", 40)));
    ASSERT_TRUE(c.dc().GetTextMetrics(&tm));
    // One pixel of difference is allowed, because the font is sized in whole pixels and its cell
    // may not come out at exactly 40.
    EXPECT_NEAR(tm.tmAscent + tm.tmDescent, 40, 1);  // positive: the cell height

    // A zoomed context draws and measures the font at the zoomed size.
    c.dc().SetMapMode(MM_ANISOTROPIC);
    // One unit is two pixels, so a font 20 units high is the 40 pixel font measured above.
    c.dc().SetWindowExt(1, 1);
    c.dc().SetViewportExt(2, 2);
    c.dc().SelectObject(CFont(painterFace("Arial", -20)));
    // The extent comes in logical units of two pixels each. If the text is 57 pixels wide, that is
    // 28 units and 56 pixels again, so the expected width is rounded down to an even number too.
    EXPECT_EQ(c.dc().GetTextExtent("\xE9t\xE9").cx * 2,
              QFontMetrics(arial40).horizontalAdvance(QString::fromUtf8("été")) / 2 * 2);
}

TEST(QtPainterDC, PenStylesDrawTheirDashPatterns) {
    struct Case {
        int style;
        std::string pattern;  // the first 36 pixels of a line from x 0, '#' drawn
    };
    // Each pattern is repeated along the line. Dash is 18 drawn and 6 left; dash-dot is 9, 6, 3,
    // 6; dash-dot-dot is 9, 3, 3, 3, 3, 3. All three repeat after 24 pixels, so 36 show one period
    // and half of the next.
    const Case cases[] = {
        {PS_SOLID, std::string(36, '#')},
        {PS_DASH, std::string(18, '#') + std::string(6, '.') + std::string(12, '#')},
        {PS_DOT, "###...###...###...###...###...###..."},
        {PS_DASHDOT, "#########......###......#########..."},
        {PS_DASHDOTDOT, "#########...###...###...#########..."},
        {PS_NULL, std::string(36, '.')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Canvas canvas;
        canvas.dc().SelectObject(CPen(c.style, 0, kBlack));
        canvas.dc().MoveTo(0, 5);
        // The line is longer than the 36 pixels read, so its end cannot affect the result.
        canvas.dc().LineTo(100, 5);
        std::string got;
        // Turns the row into text, so a failure prints both patterns one above the other.
        for (int x = 0; x < 36; ++x) got += canvas.at(x, 5) == kBlack ? '#' : '.';
        EXPECT_EQ(got, c.pattern);
    }
}

TEST(QtPainterDC, AWideInsideFramePenStaysWithinTheBox) {
    for (int style : {PS_SOLID, PS_INSIDEFRAME}) {
        SCOPED_TRACE(style);
        Canvas c;
        // A solid pen of six pixels is centred on the edge and so reaches three pixels out of the
        // box, while PS_INSIDEFRAME moves it inwards.
        c.dc().SelectObject(CPen(style, 6, kBlack));
        c.dc().SelectStockObject(NULL_BRUSH);
        c.dc().Rectangle(20, 20, 80, 60);
        c.dc().Ellipse(100, 20, 160, 60);
        const QRect box = c.dark();
        // The two boxes together span x 20 to 159 and y 20 to 59. All ink stays within that for
        // the inside frame, and the solid pen has to break out of it, so the condition must equal
        // the style.
        EXPECT_EQ(box.left() >= 20 && box.top() >= 20 && box.right() <= 159 && box.bottom() <= 59,
                  style == PS_INSIDEFRAME)
            << box.left() << "," << box.top() << " " << box.right() << "," << box.bottom();
        // Six pixels about the left edge (17..22), or the six inside it (20..25).
        EXPECT_EQ(c.at(21, 40), kBlack);
        EXPECT_EQ(c.at(25, 40) == kBlack, style == PS_INSIDEFRAME);
        EXPECT_EQ(c.at(17, 40) == kBlack, style == PS_SOLID);
    }
}

TEST(QtPainterDC, DrawTextLaysOutLinesInsideItsBox) {
    Canvas c;
    c.dc().SetBkMode(TRANSPARENT);
    c.dc().SelectObject(CFont(painterFace("Arial", -14)));
    // 160 pixels wide, too narrow for the second line of the text, and 80 high, with x 179 and y
    // 99 as its last pixels.
    RECT box{20, 20, 180, 100};
    // The carriage return and line feed together make one line break. The blanks of the second
    // line are where it may be broken further.
    const int height = c.dc().DrawText("HHH\r\nHHHHHH HHHHHH HHHHHH HHHHHH HHHHHH", &box, DT_CENTER | DT_WORDBREAK);
    TEXTMETRIC tm{};
    c.dc().GetTextMetrics(&tm);
    // The answer is the height of the lines laid out, so it has to be a whole number of line
    // heights.
    EXPECT_EQ(height % tm.tmHeight, 0);
    EXPECT_GE(height / tm.tmHeight, 3);  // the second line wraps
    RECT measured{20, 20, 180, 100};
    // DT_CALCRECT measures without drawing and changes the rectangle it is given, which is why it
    // gets its own copy and not the box used above.
    EXPECT_EQ(c.dc().DrawText("HHH", &measured, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
    EXPECT_EQ(measured.right - measured.left, c.dc().GetTextExtent("HHH").cx);
    const QRect dark = c.dark();
    ASSERT_FALSE(dark.isEmpty());
    EXPECT_GE(dark.left(), 20);
    EXPECT_LE(dark.right(), 179);
    EXPECT_GE(dark.top(), 20);
    EXPECT_LE(dark.bottom(), 99);  // lines past the box are clipped

    // The first line is centred: as much room on its left as on its right.
    int first = 200, last = -1;
    // Reads just the rows of the first line, 20 up to 20 plus the line height, as the wrapped
    // lines below have other widths. Faint edge pixels with a grey of 128 or more are not counted.
    for (int x = 0; x < 200; ++x)
        for (int y = 20; y < 20 + tm.tmHeight; ++y)
            if (qGray(c.image().pixel(x, y)) < 128) first = std::min(first, x), last = std::max(last, x);
    // The room on the left is counted from x 20 and on the right up to x 179. Three pixels are
    // allowed for rounding and for the blank margins that belong to the letters.
    EXPECT_NEAR(first - 20, 179 - last, 3);
}

TEST(QtPainterDC, DrawingModesAreForRasterDevicesElsewhereTheShapeIsDrawnPlainly) {
    QPicture picture;
    {
        // The painter has its own block because the recording has to be finished before the
        // picture is played back.
        QPainter recorder(&picture);
        CQtPainterDC dc(recorder);
        dc.SetROP2(R2_NOTXORPEN);
        dc.SelectObject(CBrush(kBlack));
        // On a raster two drawings in this mode would cancel out and leave white. A picture
        // records commands and has no pixels to combine with, so the square must still be black
        // after both.
        dc.Rectangle(10, 10, 30, 30);
        dc.Rectangle(10, 10, 30, 30);
    }
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter player(&image);
    player.drawPicture(0, 0, picture);
    // Ends the painter before the pixels are read from the image.
    player.end();
    EXPECT_EQ(image.pixel(20, 20), qRgb(0, 0, 0));
}

// A widget that paints itself through the drawing context.
class Painted : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        CQtPainterDC dc(painter);
        dc.FillSolidRect(RECT{0, 0, 100, 60}, kWhite);
        dc.SelectObject(CBrush(kRed));
        dc.Rectangle(10, 10, 50, 40);
        // Kept in members so that the test can see what the context reported while the widget was
        // being painted.
        technology = dc.GetDeviceCaps(TECHNOLOGY);
        dpi = dc.GetDeviceCaps(LOGPIXELSX);
    }

public:
    int technology = 0, dpi = 0;
};

TEST(QtPainterDC, AWidgetPaintsThroughTheContext) {
    Painted widget;
    widget.resize(100, 60);
    // grab paints the widget into a pixmap before it returns, without the widget being shown, so
    // the two members are filled by the next line.
    const QImage shot = widget.grab().toImage();
    EXPECT_EQ(widget.technology, DT_RASDISPLAY);
    EXPECT_EQ(widget.dpi, 96);
    EXPECT_EQ(shot.pixel(30, 25), qRgb(255, 0, 0));
    // No pen was selected, so this pixel on the box's corner shows that a context begins with a
    // black one.
    EXPECT_EQ(shot.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(60, 25), qRgb(255, 255, 255));
}

}  // namespace

namespace {

TEST(QtPainterDC, ClipPolygonClipsToTheShapeUntilRestored) {
    Canvas c;
    const int saved = c.dc().SaveDC();
    const POINT diamond[] = {{50, 10}, {90, 50}, {50, 90}, {10, 50}};
    // A diamond is not a rectangle, so the clip is reported as a complex region.
    EXPECT_EQ(c.dc().IntersectClipPolygon(diamond, 4, WINDING), COMPLEXREGION);
    c.dc().FillSolidRect(RECT{0, 0, 100, 100}, 0x000000);
    c.dc().RestoreDC(saved);
    // This box lies wholly outside the diamond, so it can appear only if the restored state took
    // the clip away.
    c.dc().FillSolidRect(RECT{150, 10, 160, 20}, 0x000000);
    EXPECT_EQ(c.at(50, 50), 0x000000u);
    // The point is 35 away from the centre on each axis, 70 together, while the diamond holds
    // points up to 40.
    EXPECT_EQ(c.at(15, 15), 0xFFFFFFu);  // inside the bounds, outside the diamond
    EXPECT_EQ(c.at(155, 15), 0x000000u);  // the clip went with the state
}

}  // namespace

namespace {

// Every pixel of one image that the other lacks has a pixel of its colour in the other within
// one pixel: the same shape, drawn within a pixel. Answers the first that has none.
std::optional<QPoint> farFrom(const QImage& a, const QImage& b) {
    // The answer is one-sided: it finds what a has and b lacks. The caller asks twice with the
    // images exchanged, to learn of both stray and missing pixels.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            bool near = false;
            // Searches the nine pixels about the point and stops at the first match. Neighbours
            // beyond the image are skipped, so points on the border can be checked too.
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = b.valid(x + dx, y + dy) && b.pixel(x + dx, y + dy) == a.pixel(x, y);
            if (!near) return QPoint(x, y);
        }
    return std::nullopt;
}

// An ellipse in box as four cubic arcs. Quarters from 45 degrees round (the model's
// ellipses), or from the right side's middle (the usual construction); turned by degrees
// about the box's centre; its points taken to whole pixels.
std::vector<POINT> ellipseArcs(QRectF box, bool fromDiagonal, double degrees = 0) {
    const double rx = box.width() / 2, ry = box.height() / 2;
    const QPointF c = box.center();
    // Unit circle points, a quarter at a time: start, two handles, end.
    const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1), s = std::sqrt(2.0);
    // The same handles turned by 45 degrees, about 1.0976 and 0.3166. They come from (1/s, 1/s)
    // moved by k along the tangent: 0.7071 plus and minus 0.3905.
    const double k1 = (8 - s) / 6, k2 = (7 * s - 8) / 6;
    std::vector<QPointF> unit;
    if (fromDiagonal)
        unit = {{1 / s, 1 / s}, {k1, k2}, {k1, -k2}, {1 / s, -1 / s}, {k2, -k1}, {-k2, -k1}, {-1 / s, -1 / s},
                {-k1, -k2}, {-k1, k2}, {-1 / s, 1 / s}, {-k2, k1}, {k2, k1}, {1 / s, 1 / s}};
    else
        unit = {{1, 0}, {1, -k}, {k, -1}, {0, -1}, {-k, -1}, {-1, -k}, {-1, 0},
                {-1, k}, {-k, 1}, {0, 1}, {k, 1}, {1, k}, {1, 0}};
    // The angle in radians. As y grows downwards, the signs used below turn the figure
    // counter-clockwise on the screen.
    const double a = degrees * M_PI / 180;
    std::vector<POINT> points;
    // Thirteen points for four arcs, as each arc begins where the last one ended. The final point
    // equals the first, so the outline meets itself without a closing line.
    for (const QPointF& u : unit) {
        const double x = u.x() * rx, y = u.y() * ry;
        // The point is scaled to the radii first and turned afterwards. In the other order a
        // turned ellipse would be sheared.
        points.push_back(POINT{LONG(std::lround(c.x() + x * std::cos(a) + y * std::sin(a))),
                               LONG(std::lround(c.y() - x * std::sin(a) + y * std::cos(a)))});
    }
    return points;
}

// Closed curved figures with a solid one-pixel pen are drawn on a raster from their flattened
// outline or as the ellipse they are, not from the curves: whatever the figure, its size and
// what of it is drawn, the pixels are those of the painter's curve within one pixel, filled
// inside and outlined at its edge.
TEST(QtPainterDC, ACurvedFigureIsDrawnWithinAPixelOfItsCurve) {
    struct Figure {
        const char* name;
        std::vector<POINT> points;
        bool closeFigure;
    };
    // The figures range from 3 by 3 pixels to most of the canvas. Some end on their first point,
    // and the last is a single arc whose ends are joined just by closing the figure.
    const std::vector<Figure> figures = {
        {"model ellipse 12 x 11", ellipseArcs(QRectF(20, 20, 12, 11), true), false},
        {"model ellipse 3 x 3", ellipseArcs(QRectF(60, 20, 3, 3), true), false},
        {"model ellipse 41 x 25", ellipseArcs(QRectF(20, 50, 41, 25), true), false},
        {"model ellipse 150 x 90", ellipseArcs(QRectF(30, 20, 150, 90), true), false},
        {"usual ellipse 30 x 60", ellipseArcs(QRectF(100, 30, 30, 60), false), true},
        {"turned ellipse", ellipseArcs(QRectF(80, 30, 90, 40), true, 30), false},
        {"drop", {{100, 20}, {160, 40}, {150, 100}, {100, 100}, {50, 100}, {40, 40}, {100, 20}}, false},
        {"arc closed by a line", {{30, 100}, {60, 20}, {140, 20}, {170, 100}}, true},
    };
    // The three drawing calls are reached through member pointers. The two flags tell the
    // comparison drawing whether the same call would use the pen and the brush.
    struct Way {
        const char* name;
        BOOL (CDC::*draw)();
        bool pen, brush;
    };
    const Way ways[] = {{"stroke and fill", &CDC::StrokeAndFillPath, true, true},
                        {"stroke", &CDC::StrokePath, true, false},
                        {"fill", &CDC::FillPath, false, true}};
    for (const Figure& f : figures)
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(f.name) + ", " + w.name);
            Canvas c;
            c.dc().SelectObject(CPen(PS_SOLID, 0, kBlue));
            c.dc().SelectObject(CBrush(kRed));
            c.dc().BeginPath();
            // The first point starts the curve and each further three add an arc, so the count is
            // one more than a multiple of three.
            c.dc().PolyBezier(f.points.data(), int(f.points.size()));
            if (f.closeFigure) c.dc().CloseFigure();
            c.dc().EndPath();
            // The path is used up by being drawn, so each way records it again on a new canvas.
            ASSERT_TRUE((c.dc().*w.draw)());

            QImage direct(200, 120, QImage::Format_RGB32);
            direct.fill(Qt::white);
            {
                QPainter p(&direct);
                QPainterPath path;
                path.moveTo(f.points[0].x, f.points[0].y);
                // Walks the same points arc by arc. For 13 points i takes 1, 4, 7 and 10, and the
                // condition keeps the last arc from reading past the end.
                for (std::size_t i = 1; i + 2 < f.points.size(); i += 3)
                    path.cubicTo(f.points[i].x, f.points[i].y, f.points[i + 1].x, f.points[i + 1].y,
                                 f.points[i + 2].x, f.points[i + 2].y);
                if (f.closeFigure) path.closeSubpath();
                // The counterpart of the alternate fill mode. The path is compared under the same
                // rule for what counts as inside.
                path.setFillRule(Qt::OddEvenFill);
                p.setPen(w.pen ? QPen(Qt::blue, 0) : QPen(Qt::NoPen));
                p.setBrush(w.brush ? QBrush(Qt::red) : QBrush(Qt::NoBrush));
                p.drawPath(path);
            }
            const QImage& drawn = c.image();
            // The first search finds pixels drawn away from the curve and the second finds parts
            // of it left out. One of them alone would pass a figure that is too small or one that
            // is too large.
            const std::optional<QPoint> extra = farFrom(drawn, direct), missing = farFrom(direct, drawn);
            // The message is put together just when the expectation fails, and then the optional
            // holds a point, so reading through it is valid.
            EXPECT_FALSE(extra) << "drawn off the curve at " << extra->x() << "," << extra->y();
            EXPECT_FALSE(missing) << "left out at " << missing->x() << "," << missing->y();
        }
}

// One cache serves every context drawing through it: texts shaped in one font, on one device
// and in one direction are drawn again from their shapes only where all three are the same.
// Whatever went before (other fonts between, a new context, another resolution, the other
// direction, the fonts let go past the cache's limits), each text is the pixels the painter
// draws for it.
TEST(QtPainterDC, TextsDrawnFromKeptShapesAreThePixelsThePainterDraws) {
    struct Step {
        const char* name;
        const char* painterFace;
        LONG height;
        int dpi;
        Qt::LayoutDirection direction;
    };
    // Each step changes something a kept shape depends on: font, resolution or direction. The
    // returning fonts then ask for shapes kept before the change.
    const Step steps[] = {
        {"first font", "Arial", -12, 96, Qt::LeftToRight},
        {"second font", "Times New Roman", -15, 96, Qt::LeftToRight},
        {"first font again", "Arial", -12, 96, Qt::LeftToRight},
        {"first font, bold size", "Arial", 14, 96, Qt::LeftToRight},
        {"first font on a finer device", "Arial", -12, 300, Qt::LeftToRight},
        {"first font right to left", "Arial", -12, 96, Qt::RightToLeft},
        {"second font again", "Times New Roman", -15, 96, Qt::LeftToRight},
    };
    // The last text repeats the first, so even within one step a text is drawn from its kept
    // shape, now at another height.
    const char* texts[] = {"Gain_1", "(x) y: 3!", "Sum_12 [4:231 - 0]", "nChan=4", "Gain_1"};
    // In the second set no limit is above 3, while each step draws four different texts. Shapes
    // therefore have to be let go and made again even within a step.
    for (const CQtPaintCache::Limits& limits :
         {CQtPaintCache::Limits{}, CQtPaintCache::Limits{1, 3, 1}, CQtPaintCache::Limits{2, 100, 4}}) {
        SCOPED_TRACE("limits " + std::to_string(limits.fonts) + " fonts, " + std::to_string(limits.texts) + " texts");
        // One cache lives through both rounds and all steps, so shapes kept under one step are
        // there to be wrongly used in the next.
        CQtPaintCache cache(limits);
        for (int round = 0; round < 2; ++round)
            for (const Step& s : steps) {
                SCOPED_TRACE(std::string(s.name) + (round ? ", drawn before" : ""));
                QImage drawn(260, 120, QImage::Format_RGB32), direct(260, 120, QImage::Format_RGB32);
                for (QImage* image : {&drawn, &direct}) {
                    image->fill(Qt::white);
                    // Qt takes the resolution in dots per metre. Dividing by 0.0254 and rounding
                    // gives 3780 for 96 dots per inch and 11811 for 300.
                    image->setDotsPerMeterX(int(std::lround(s.dpi / 0.0254)));
                    image->setDotsPerMeterY(int(std::lround(s.dpi / 0.0254)));
                }
                const LOGFONT lf = painterFace(s.painterFace, s.height);
                {
                    QPainter p(&drawn);
                    // The direction belongs to the painter, so it is set before the context is
                    // made, and on the comparison painter in the same way.
                    p.setLayoutDirection(s.direction);
                    CQtPainterDC dc(p, cache);
                    dc.SetBkMode(TRANSPARENT);
                    dc.SelectObject(CFont(lf));
                    int y = 4;
                    for (const char* text : texts) {
                        dc.TextOut(10, y, text);
                        y += 22;
                    }
                    // The limits are checked while the context is still alive and holds a font of
                    // its own, which must not push the cache over its count.
                    EXPECT_LE(cache.FontCount(), limits.fonts);
                    EXPECT_LE(cache.TextCount(), limits.texts);
                }
                {
                    QPainter p(&direct);
                    p.setLayoutDirection(s.direction);
                    p.setFont(vld::qt::fontFor(lf, s.height < 0 ? -s.height : s.height));
                    p.setPen(Qt::black);
                    // The metrics are given the image as their device, so that the ascent is
                    // measured at the resolution of this step.
                    const double ascent = QFontMetricsF(p.font(), &direct).ascent();
                    int y = 4;
                    for (const char* text : texts) {
                        p.drawText(QPointF(10, y + ascent), QString::fromLatin1(text));
                        y += 22;
                    }
                }
                EXPECT_EQ(drawn, direct);
            }
        // Shows that something was really kept. A cache that stored nothing would draw every text
        // correctly and prove nothing here.
        EXPECT_GT(cache.TextCount(), 0u);
        // Clearing has to drop the fonts as well as the texts, so both counts are read.
        cache.Clear();
        EXPECT_EQ(cache.TextCount(), 0u);
        EXPECT_EQ(cache.FontCount(), 0u);
    }
}

// A context keeps drawing in its font after another context on the same cache made the cache
// let that font go.
TEST(QtPainterDC, AContextOutlivesTheCacheLettingItsFontGo) {
    // A small cache for two contexts with different fonts, so that drawing in one makes the cache
    // let go of the other's.
    CQtPaintCache cache(CQtPaintCache::Limits{1, 8, 1});
    QImage drawn(200, 60, QImage::Format_RGB32), direct(200, 60, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    direct.fill(Qt::white);
    {
        QPainter p(&drawn);
        // Both contexts draw through one painter and one cache, so each finds the painter's font
        // changed by the other as well.
        CQtPainterDC first(p, cache), second(p, cache);
        for (CQtPainterDC* dc : {&first, &second}) dc->SetBkMode(TRANSPARENT);
        // Both fonts are selected before anything is drawn, and neither is selected again. The
        // third text therefore depends on what the first context kept for itself.
        first.SelectObject(CFont(painterFace("Arial", -12)));
        second.SelectObject(CFont(painterFace("Arial", -20)));
        first.TextOut(5, 5, "Gain");
        second.TextOut(100, 5, "Sum");
        // The second context has drawn in between. If the first relied on an entry the cache had
        // dropped, this text would come out wrong or read freed memory.
        first.TextOut(5, 30, "Gain");
        EXPECT_EQ(cache.FontCount(), 1u);
    }
    {
        QPainter p(&direct);
        // The same three texts in the same order, with the heights given as positive numbers and
        // made negative for the LOGFONT, so they ask for character heights as above.
        for (auto [height, x, y, text] : {std::tuple{12, 5, 5, "Gain"}, {20, 100, 5, "Sum"}, {12, 5, 30, "Gain"}}) {
            p.setFont(vld::qt::fontFor(painterFace("Arial", -height), height));
            p.drawText(QPointF(x, y + QFontMetricsF(p.font()).ascent()), QString::fromLatin1(text));
        }
    }
    EXPECT_EQ(drawn, direct);
}

}  // namespace
