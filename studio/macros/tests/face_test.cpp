/*
 * These tests check how a macro's face is computed, built into a diagram symbol, drawn and taken
 * apart again. Two of them check the pure geometry, in grid columns and rows for the outline and
 * in device units for ports. The others attach a made-up body to a symbol and inspect the
 * resulting children, ports or recorded drawing calls. They share one child layout: eight fixed
 * children first, then a label and a marker for each port, so port k has children 8 + 2k and 9 +
 * 2k. Ports run through signal inputs, parameter inputs, signal outputs and parameter outputs,
 * which is not the order of the body's group numbers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vld/circuit/porttype.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/image.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/property.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/dib.h"
#include "vld/not_a_file.h"
#include "vld/pipe_reader_check.h"
#include "vld/recording_dc.h"
#include "vld/testing.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

// A body with the given numbers of ports: groups 1 parameter inputs, 2 signal inputs,
// 3 parameter outputs, 4 signal outputs.
std::unique_ptr<CBigSymbol> Body(int paramIn, int signalIn, int paramOut, int signalOut) {
    auto body = std::make_unique<CBigSymbol>();
    body->m_name = "Mixer";
    // Group numbers start at 1 and these three arrays at 0, hence the g - 1 below. Port names
    // count from 1 within their group, and each group has one type letter: Body(1, 2, 0, 2) gives
    // Par1 of type F, In1 and In2 of type A, and Out1 and Out2 of type L.
    const int counts[] = {paramIn, signalIn, paramOut, signalOut};
    const char* prefix[] = {"Par", "In", "POut", "Out"};
    const char types[] = {'F', 'A', 'I', 'L'};
    for (int g = 1; g <= 4; ++g)
        for (int i = 0; i < counts[g - 1]; ++i) {
            auto p = std::make_unique<CDiagramPortStruct>();
            p->m_name = CString(prefix[g - 1]) + CString(std::to_string(i + 1));
            p->m_type = types[g - 1];
            body->Group(g).push_back(std::move(p));
        }
    return body;
}

int Int(CODComponent* c, int id) {
    // The start value -1 and the recorded failure make a missing property visible, yet the test
    // runs on, so later checks still report.
    int v = -1;
    EXPECT_TRUE(c->GetValue(id, v)) << id;
    return v;
}

COLORREF Colour(CODComponent* c, int id) {
    DWORD v = 0xFFFFFFFF;
    EXPECT_TRUE(c->GetValue(id, v)) << id;
    return v;
}

CString Str(CODComponent* c, int id) {
    // Unlike Int and Colour, this records no failure when the value can't be read; the caller's
    // comparison has to catch it.
    CString v;
    c->GetValue(id, v);
    return v;
}

TEST(MacroFace, HeightsAndOutline) {
    struct Case {
        int paramIn, signalIn, paramOut, signalOut;
        int h, t;
    };
    // The columns follow Body's argument order, while MacroFaceGeometry takes signal inputs first,
    // so the call below reorders them. Three signal inputs need 8 rows and a face without ports
    // still gets 7. Parameter ports add rows below the signal part: one input takes 7 to 10, one
    // output takes 7 to 12, and two inputs with one output take it to 14.
    const Case cases[] = {{0, 3, 0, 1, 8, 8}, {0, 0, 0, 0, 7, 7}, {1, 2, 0, 2, 7, 10}, {0, 1, 1, 1, 7, 12}, {2, 0, 1, 0, 7, 14}};
    for (const auto& c : cases) {
        const MacroFaceShape f = MacroFaceGeometry(c.signalIn, c.paramIn, c.signalOut, c.paramOut);
        EXPECT_EQ(f.signalHeight, c.h) << c.signalIn << c.paramIn << c.signalOut << c.paramOut;
        EXPECT_EQ(f.totalHeight, c.t) << c.signalIn << c.paramIn << c.signalOut << c.paramOut;
    }
    const MacroFaceShape f = MacroFaceGeometry(2, 1, 2, 0);
    // Corners run clockwise from the top left, in grid units. The point (38.5, 9) stands twice
    // because the outline has 14 points here even though this face has no parameter output. Other
    // tests rely on fixed indices such as 0 for the top and 9 for the bottom.
    const Points expected = {{1.5, 0}, {38.5, 0}, {39.5, 1},  {39.5, 6}, {38.5, 7},  {38.5, 8}, {38.5, 9},
                             {38.5, 9}, {37.5, 10}, {2.5, 10}, {1.5, 9},  {1.5, 7}, {0.5, 6}, {0.5, 1}};
    EXPECT_EQ(Points(f.outline.begin(), f.outline.end()), expected);
    // Parameter inputs only: the outline steps in on both sides.
    const MacroFaceShape p = MacroFaceGeometry(0, 2, 0, 0);
    EXPECT_EQ(p.outline[0], (std::pair<double, double>{2.5, 0}));
    EXPECT_EQ(p.outline[1], (std::pair<double, double>{37.5, 0}));
    EXPECT_EQ(p.outline[12], (std::pair<double, double>{1.5, 6}));
}

TEST(MacroFace, PortPlaces) {
    // Grid 6, left port at column 0, row 2.
    const MacroPortShape left = MacroPortGeometry(0, 0, 2, 6, 6);
    const std::vector<CPoint> marker(left.marker.begin(), left.marker.end());
    // Row 2 at grid 6 puts the centre at y = 12. The marker spans one column, x 0 to 6, and
    // reaches four units above and below the centre.
    EXPECT_EQ(marker, (std::vector<CPoint>{{0, 9}, {3, 8}, {6, 12}, {3, 16}, {0, 15}}));
    EXPECT_EQ(left.centre, CPoint(0, 12));
    EXPECT_EQ(left.radius, 3);
    // The label covers one row either side of the port, so y runs from 6 to 18. In x it goes from
    // half a column left of the port to column 37.5, which is 225.
    EXPECT_EQ(left.label, CRect(-3, 6, 225, 18));
    // Grid 12: right ports stand at column 39.5, their labels end at column 39 (clear of the
    // wider marker); left labels start half a column right of the port.
    const MacroPortShape right = MacroPortGeometry(2, 40, 2, 12, 12);
    // Column 40 is asked for, but at grid 12 the port stands at 39.5 * 12 = 474. The label ends at
    // 39 * 12 = 468.
    EXPECT_EQ(right.centre, CPoint(474, 24));
    EXPECT_EQ(right.label, CRect(12, 12, 468, 36));
    EXPECT_EQ(right.radius, 6);
    // Column 1 plus a half, times 12, is 18.
    EXPECT_EQ(MacroPortGeometry(1, 1, 8, 12, 12).label.left, 18);
}

// Keeps the recording device, the symbol and the body alive for the length of a test. The symbol
// is given a plain pointer to the body, so ownership stays with m_body, and tests can reach the
// same port records later through it.
class Face : public ::testing::Test {
protected:
    // Two signal inputs, one parameter input, two signal outputs.
    void Attach(std::unique_ptr<CBigSymbol> body, float grid = 6.0f) {
        m_body = std::move(body);
        // A failed ASSERT leaves only this helper, not the calling test, which then carries on
        // with a symbol that has no face.
        ASSERT_TRUE(m_symbol->AttachBigSymbol(m_body.get(), &m_dc, grid, grid, ""));
    }
    CRecordingDC m_dc;
    SmartPtr<CDiagramSymbol> m_symbol{new CDiagramSymbol};
    std::unique_ptr<CBigSymbol> m_body;
};

TEST_F(Face, AttachRefusesWhatItCannotUse) {
    EXPECT_FALSE(m_symbol->AttachBigSymbol(nullptr, &m_dc, 6, 6, ""));
    auto body = Body(0, 1, 0, 1);
    EXPECT_FALSE(m_symbol->AttachBigSymbol(body.get(), nullptr, 6, 6, ""));
    // Both refusals must leave the symbol untouched: no children and no body.
    EXPECT_EQ(m_symbol->GetChildCount(), 0);
    EXPECT_EQ(m_symbol->GetBody(), nullptr);
}

// The class icon and requirement mark come from the component folder's MacSupport pictures:
// what stands there in place of a picture (a pipe, a folder, a device, ...) leaves the face
// without it at once; the next face takes the pictures once they are there.
TEST_F(Face, PicturesThatAreNotFilesAreLeftOutAtOnce) {
    vld::testing::TempDir dir("macro-face");
    vld::circuit::testing::RecordingMainFrame frame;
    frame.componentFolder = dir.path();
    const std::filesystem::path support = dir / "MacSupport";
    std::filesystem::create_directory(support);
    CDib dib;
    // Six pixels make a picture 3 wide and 2 high. The width of 3 is what later tells a loaded
    // picture from none.
    dib.SetPicture(CPicture{3, 2, std::vector<COLORREF>(6, RGB(1, 2, 3))});
    const std::string bmp(dib.GetBytes().begin(), dib.GetBytes().end());
    // Gives 0 both when the child is not an image and when the image has no entry, so "no picture"
    // reads the same in either case.
    const auto width = [](CODComponent* c) {
        auto* image = dynamic_cast<CODImageComponent*>(c);
        return image && image->GetEntry() ? image->GetEntry()->GetDib().GetWidth() : 0;
    };
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        // remove_all is needed because the path may hold a folder as well as a file, and because
        // the previous row left real pictures under both names.
        std::filesystem::remove_all(support / "MAC_Class_0.bmp");
        std::filesystem::remove_all(support / "MAC_Mark_0.bmp");
        // Only the class icon gets the odd entry. The mark's file is simply absent, so one attach
        // covers both ways of having no picture.
        row.make(support / "MAC_Class_0.bmp");
        SmartPtr<CDiagramSymbol> symbol{new CDiagramSymbol};
        auto body = Body(0, 1, 0, 1);
        // The attach runs inside a callback, so its result is carried out through this variable.
        bool attached = false;
        ASSERT_TRUE(vld::testing::ReturnsOnAPipe(support / "MAC_Class_0.bmp", [&] {
            attached = symbol->AttachBigSymbol(body.get(), &m_dc, 6, 6, "");
        }));
        ASSERT_TRUE(attached);
        EXPECT_EQ(width(symbol->GetChild(CDiagramSymbol::kClassIcon)), 0);
        EXPECT_EQ(width(symbol->GetChild(CDiagramSymbol::kMark)), 0);

        for (const char* name : {"MAC_Class_0.bmp", "MAC_Mark_0.bmp"}) {
            std::filesystem::remove_all(support / name);
            vld::testing::writeFile(support / name, bmp);
        }
        // A second symbol with the same body shows that the earlier miss was not remembered: the
        // pictures now in place are found under the same names.
        SmartPtr<CDiagramSymbol> next{new CDiagramSymbol};
        ASSERT_TRUE(next->AttachBigSymbol(body.get(), &m_dc, 6, 6, ""));
        EXPECT_EQ(width(next->GetChild(CDiagramSymbol::kClassIcon)), 3);
        EXPECT_EQ(width(next->GetChild(CDiagramSymbol::kMark)), 3);
    }
}

TEST_F(Face, ChildrenAndPorts) {
    Attach(Body(1, 2, 0, 2));
    CDiagramSymbol& s = *m_symbol;
    // Five ports with two children each, on top of the eight fixed ones, make 18.
    ASSERT_EQ(s.GetChildCount(), 8 + 2 * 5);
    EXPECT_EQ(s.GetDisplayName(), "Mixer");
    EXPECT_NE(s.GetBody(), m_body.get()) << "the symbol keeps a copy";
    BOOL macro = FALSE;
    EXPECT_TRUE(s.GetValue(2117, macro) && macro);

    auto* outline = dynamic_cast<CODPolygonComponent*>(s.GetChild(0));
    ASSERT_NE(outline, nullptr);
    std::vector<POINT> points;
    outline->GetVertexArray(points);
    const MacroFaceShape shape = MacroFaceGeometry(2, 1, 2, 0);
    ASSERT_EQ(points.size(), 14u);
    for (std::size_t i = 0; i < 14; ++i) {
        // The outline is stored in half columns, so at grid 6 the products are whole numbers and
        // the cast loses nothing: 39.5 * 6 = 237.
        EXPECT_EQ(points[i].x, static_cast<int>(shape.outline[i].first * 6)) << i;
        EXPECT_EQ(points[i].y, static_cast<int>(shape.outline[i].second * 6)) << i;
    }
    EXPECT_EQ(Colour(outline, OD_PROP_FILL_COLOR), 0xDEE9EFu);
    EXPECT_EQ(Int(outline, OD_PROP_LINE_WIDTH), 2);
    EXPECT_EQ(Colour(outline, OD_PROP_LINE_COLOR), 128u);
    auto* area = dynamic_cast<CODPolygonComponent*>(s.GetChild(1));
    ASSERT_NE(area, nullptr);
    std::vector<POINT> around;
    area->GetVertexArray(around);
    // The surrounding area reaches 30 units, five rows at grid 6, beyond the outline at the top
    // (corner 0) and at the bottom (corner 9).
    EXPECT_EQ(around[0].y, points[0].y - 30);
    EXPECT_EQ(around[9].y, points[9].y + 30);
    EXPECT_EQ(Int(area, OD_PROP_FILL_TRANSPARENT), 1);

    struct TextChild {
        int index;
        int size, weight, colour, align;
    };
    // The title lines take their colours from the design results (none yet: 0).
    for (const TextChild& t : {TextChild{2, 9, 700, -2, 1}, TextChild{5, 9, 400, 0, 1}, TextChild{6, 8, 400, 0, 1},
                               TextChild{7, 9, 700, 224, 0}}) {
        CODComponent* c = s.GetChild(t.index);
        ASSERT_NE(dynamic_cast<CODTextComponent*>(c), nullptr) << t.index;
        EXPECT_EQ(Str(c, OD_PROP_FONT_FACENAME), "Arial") << t.index;
        EXPECT_EQ(Int(c, OD_PROP_FONT_SIZE), t.size) << t.index;
        EXPECT_EQ(Int(c, OD_PROP_FONT_WEIGHT), t.weight) << t.index;
        // The value -2 in the table means that the row's colour is not checked.
        if (t.colour != -2) { EXPECT_EQ(Colour(c, OD_PROP_FONT_COLOR), static_cast<COLORREF>(t.colour)) << t.index; }
        EXPECT_EQ(Int(c, OD_PROP_HORZ_ALIGNMENT), t.align) << t.index;
        EXPECT_EQ(Int(c, OD_PROP_LINE_TRANSPARENT), 1) << t.index;
        EXPECT_EQ(Int(c, OD_PROP_FILL_TRANSPARENT), 1) << t.index;
    }
    EXPECT_EQ(Int(s.GetChild(5), OD_PROP_FONT_ITALIC), 1);
    // The title's rectangle lies below the outline: rows T + 0.5 to T + 3.
    EXPECT_EQ(s.GetChild(5)->GetBounds().top, static_cast<int>(10.5 * 6));

    // Ports: signal inputs, parameter inputs, signal outputs; label 8 + 2k, marker 9 + 2k.
    const char* names[] = {"In1", "In2", "Par1", "Out1", "Out2"};
    // Side codes: 0 signal input, 1 parameter input, 2 signal output, and 3 for parameter outputs,
    // which this body lacks. Codes below 2 stand on the left and have left-aligned labels.
    const int sides[] = {0, 0, 1, 2, 2};
    const char types[] = {'A', 'A', 'F', 'L', 'L'};
    ASSERT_EQ(s.GetPortCount(), 5);
    for (int k = 0; k < 5; ++k) {
        CODPortComponent* port = s.GetPort(k);
        // On a port, property 212 holds the name and 218 the type letter; on labels and markers,
        // 213 holds the side.
        EXPECT_EQ(Str(port, 212), names[k]);
        EXPECT_EQ(Int(port, 218), types[k]);
        auto* label = dynamic_cast<CODTextComponent*>(s.GetChild(8 + 2 * k));
        ASSERT_NE(label, nullptr) << k;
        EXPECT_EQ(label->GetText(), names[k]);
        EXPECT_EQ(Int(label, 213), sides[k]);
        EXPECT_EQ(Int(label, OD_PROP_HORZ_ALIGNMENT), sides[k] < 2 ? 0 : 2);
        EXPECT_EQ(Int(label, OD_PROP_FONT_SIZE), 8);
        auto* marker = dynamic_cast<CODPolygonComponent*>(s.GetChild(9 + 2 * k));
        ASSERT_NE(marker, nullptr) << k;
        EXPECT_EQ(marker->GetVertexCount(), 5);
        EXPECT_EQ(Int(marker, 213), sides[k]);
        EXPECT_EQ(Colour(marker, OD_PROP_FILL_COLOR), PortTypeColor(types[k]));
    }
    // The parameter input stands at column 1, row 8.
    EXPECT_EQ(s.GetPort(2)->GetLocation(), CPoint(6, 48));
    // Signal outputs at column 40.
    EXPECT_EQ(s.GetPort(3)->GetLocation(), CPoint(240, 12));
}

TEST_F(Face, HighlightFrameAndPrinting) {
    Attach(Body(0, 1, 0, 1));
    CDiagramSymbol& s = *m_symbol;
    // A rectangle and a hidden text join the face.
    SmartPtr<CODComponent> box(new CODRectComponent);
    static_cast<CODRectComponent*>(box.get())->Create(10, 10, 20, 20);
    s.AppendChild(box.get());
    auto* hidden = dynamic_cast<CODTextComponent*>(s.GetChild(CDiagramSymbol::kTitle));
    hidden->SetText("HiddenTitle");
    hidden->SetValue(OD_PROP_VISIBLE, 0);
    dynamic_cast<CODTextComponent*>(s.GetChild(CDiagramSymbol::kTitle2))->SetText("ShownTitle");

    // The same device served the attach, so its record is emptied to leave just the drawing calls.
    m_dc.Clear();
    s.Draw(&m_dc);
    const std::string screen = m_dc.Text();
    EXPECT_NE(screen.find("Polygon (10,10) (20,10) (20,20) (10,20)"), std::string::npos) << screen;
    // The outline's own pen is 2 wide, so a width of 3 can only come from the highlight frame.
    EXPECT_EQ(screen.find("width=3"), std::string::npos) << "no frame without a highlight";

    CRecordingDC printer;
    printer.SetTechnology(DT_RASPRINTER);
    // The highlight is a colour value; 255 is pure red and appears in the record as 0x0000FF. The
    // printer pass therefore checks two things at once: the rectangle is dropped and the frame is
    // drawn.
    s.m_highlight = 255;
    s.Draw(&printer);
    const std::string printed = printer.Text();
    EXPECT_EQ(printed.find("Polygon (10,10) (20,10) (20,20) (10,20)"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("HiddenTitle"), std::string::npos);
    EXPECT_NE(printed.find("ShownTitle"), std::string::npos) << printed;
    // The frame: a 3-unit pen, the hollow brush, the bounds as a polygon, both restored.
    const std::vector<std::string>& lines = printer.Lines();
    const CRect b = s.GetBounds();
    auto point = [](long x, long y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; };
    const std::string polygon = "Polygon " + point(b.left, b.top) + " " + point(b.right, b.top) + " " +
                                point(b.right, b.bottom) + " " + point(b.left, b.bottom);
    auto at = std::find(lines.begin(), lines.end(), polygon);
    ASSERT_NE(at, lines.end()) << printed;
    // Guards the two steps back from the polygon taken next.
    ASSERT_GE(at - lines.begin(), 2);
    EXPECT_EQ(*(at - 2), "SelectPen style=0 width=3 color=0x0000FF");
    // rfind with position 0 matches only at the start of the line, so this asks whether the line
    // begins with the call's name.
    EXPECT_EQ((at - 1)->rfind("SelectBrush", 0), 0u);
    ASSERT_LE(at + 2, lines.end() - 1);
    EXPECT_EQ((at + 1)->rfind("SelectBrush", 0), 0u);
    EXPECT_EQ((at + 2)->rfind("SelectPen", 0), 0u);
    // The pen selected after the frame must differ from the frame's own pen, otherwise the
    // previous one was not put back.
    EXPECT_NE(*(at + 2), *(at - 2));
}

TEST_F(Face, GridTwelvePutsRightPortsHalfAColumnIn) {
    Attach(Body(0, 1, 1, 1), 12.0f);
    CDiagramSymbol& s = *m_symbol;
    ASSERT_EQ(s.GetPortCount(), 3);
    // 39.5 * 12 = 474, where grid 6 uses the full column 40 and gives 240.
    EXPECT_EQ(s.GetPort(1)->GetLocation().x, 474);  // signal output
    EXPECT_EQ(s.GetPort(2)->GetLocation().x, 474);  // parameter output
    EXPECT_EQ(s.GetChild(8)->GetBounds().left, 6);  // left label from column c + 0.5
}

// Each port's name is drawn beside its marker, never under it: right-aligned before it on
// the right side, after it on the left, at the documents' grid and the port layout editor's.
TEST_F(Face, PortNamesAreDrawnClearOfTheirMarkers) {
    for (const float grid : {6.0f, 12.0f}) {
        SCOPED_TRACE(grid);
        // A fresh symbol for each grid keeps the children of the first round out of the second.
        m_symbol = SmartPtr<CDiagramSymbol>(new CDiagramSymbol);
        Attach(Body(2, 2, 2, 2), grid);
        m_dc.Clear();
        m_symbol->Draw(&m_dc);
        std::map<std::string, int> drawnAt;  // name -> x of its TextOut
        for (const std::string& line : m_dc.Lines()) {
            int x = 0, y = 0;
            char name[32] = {};
            // Lines that are not a TextOut with both coordinates and a quoted name are skipped.
            // The limit of 31 characters leaves room for the terminator in name. Other texts on
            // the face may land in the map too, which does no harm because lookups go by port
            // name.
            if (std::sscanf(line.c_str(), "TextOut %d,%d \"%31[^\"]", &x, &y, name) == 3) drawnAt[name] = x;
        }
        const int ports = m_symbol->GetChildCount() - 8;
        ASSERT_EQ(ports, 2 * 8);
        for (int label = 8; label < m_symbol->GetChildCount(); label += 2) {
            auto* text = dynamic_cast<CODTextComponent*>(m_symbol->GetChild(label));
            ASSERT_NE(text, nullptr);
            const std::string name = text->GetText().GetString();
            SCOPED_TRACE(name);
            ASSERT_EQ(drawnAt.count(name), 1u);
            // The drawn position is used rather than the label's rectangle, since at grid 6 a left
            // label's rectangle starts at -3 while its marker spans 0 to 6, so the rectangles
            // overlap even when the text does not.
            const int left = drawnAt[name], right = left + text->GetTextExtent(&m_dc).cx;
            const CRect marker = m_symbol->GetChild(label + 1)->GetBounds();
            if (Int(text, 213) < 2)
                EXPECT_GT(left, marker.right);
            else
                EXPECT_LT(right, marker.left);
        }
    }
}

// The port layout editor takes each port's label and marker into a piece of its own: last
// port first, each with its side, its group's code and whether the group has other ports.
TEST_F(Face, ExtractPortGroupsMakesOnePiecePerPort) {
    Attach(Body(1, 3, 2, 2));
    CDiagramSymbol& s = *m_symbol;
    // Taken before the extraction, because afterwards the label is no longer a child of the
    // symbol. In3 is port 2, so its label is child 12.
    const CRect labelOfIn3 = s.GetChild(8 + 2 * 2)->GetBounds();
    std::vector<SmartPtr<CODComponent>> out;
    CDiagramSymbol::PortPieceMap pieces;
    s.ExtractPortGroups(out, pieces, *m_body);
    EXPECT_EQ(s.GetChildCount(), 8);
    EXPECT_EQ(s.GetPortCount(), 0);
    // The stripped symbol itself comes first, followed by one piece for each of the 8 ports.
    ASSERT_EQ(out.size(), 1u + 8u);
    EXPECT_EQ(out[0].get(), &s);
    ASSERT_EQ(pieces.size(), 8u);

    struct Expected {
        int group;
        std::size_t index;
        int side, code, movable;
    };
    // Side and group code agree for inputs but are swapped for outputs: signal outputs have side 2
    // and code 3, parameter outputs side 3 and code 2. Only the single parameter input is not
    // movable, as its group has no other port.
    const Expected table[] = {{2, 0, 0, 0, 1}, {2, 2, 0, 0, 1}, {1, 0, 1, 1, 0}, {4, 1, 2, 3, 1}, {3, 0, 3, 2, 1}};
    for (const Expected& e : table) {
        // Pieces are keyed by the address of the port record in the body passed to the extraction,
        // so the lookup must use m_body and not the symbol's own copy.
        const CDiagramPortStruct* record = m_body->Group(e.group)[e.index].get();
        SCOPED_TRACE(record->m_name.GetString());
        // Checked before the lookup below, since operator[] would silently add an empty entry for
        // a missing record.
        ASSERT_EQ(pieces.count(record), 1u);
        CODComponent* piece = pieces[record];
        EXPECT_EQ(Int(piece, CDiagramSymbol::kPieceSide), e.side);
        EXPECT_EQ(Int(piece, CDiagramSymbol::kPieceGroup), e.code);
        EXPECT_EQ(Int(piece, CDiagramSymbol::kPieceMovable), e.movable);
        ASSERT_EQ(piece->GetChildCount(), 2);
        auto* label = dynamic_cast<CODTextComponent*>(piece->GetChild(0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText(), record->m_name);
        EXPECT_EQ(Int(label, OD_PROP_FILL_TRANSPARENT), 1);
        EXPECT_NE(dynamic_cast<CODPolygonComponent*>(piece->GetChild(1)), nullptr);
    }
    // The last port of the face (the last parameter output) comes first; pieces stay in place.
    EXPECT_EQ(out[1].get(), pieces[m_body->Group(3)[1].get()]);
    // In1, the first port of the face, ends the list, which confirms the reversed order from the
    // other end.
    EXPECT_EQ(out[8].get(), pieces[m_body->Group(2)[0].get()]);
    EXPECT_EQ(pieces[m_body->Group(2)[2].get()]->GetChild(0)->GetBounds(), labelOfIn3);
}

}  // namespace
