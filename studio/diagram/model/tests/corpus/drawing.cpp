/*
 * Builds a repeatable test drawing in memory, makes the picture bytes it needs by hand, and writes
 * and reads it through an archive. MakeDrawing seeds the model's generator and resets the
 * process-wide tab counter, then has addCopy fill one grid cell per copy, sets a background and
 * takes a snapshot of the first polygon. The images are created from files that BitmapFile and
 * IconFile place in the temporary folder on first use, while the metafile and the fill pattern
 * come straight from bytes. SaveInto and Load must agree on the order: model first, position
 * second.
 */
#include "drawing.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "vld/archive.h"
#include "vld/diagram/image.h"
#include "vld/diagram/label.h"
#include "vld/diagram/link.h"
#include "vld/diagram/metafile.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/text.h"
#include "vld/diagram/wndcomp.h"
#include "vld/measuring_dc.h"

namespace vld::diagram::corpus {

void Put32(std::vector<BYTE>& v, DWORD x) {
    // Low byte first, whatever the host's own byte order: 40 goes out as 28 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
}
void Put16(std::vector<BYTE>& v, WORD x) {
    v.push_back(BYTE(x));
    v.push_back(BYTE(x >> 8));
}

// The fixed part adds up to the 40 bytes its first field states, and the palette follows directly.
// A palette entry is 0x00RRGGBB, which Put32 turns into the blue, green, red, zero order of a
// colour table.
std::vector<BYTE> InfoHeader(int width, int height, int bits, const std::vector<DWORD>& palette) {
    std::vector<BYTE> v;
    Put32(v, 40);
    Put32(v, DWORD(width));
    Put32(v, DWORD(height));
    Put16(v, 1);
    Put16(v, WORD(bits));
    // Compression, image size and the two resolutions; zero means uncompressed, and an
    // uncompressed image may leave its size at zero.
    for (int i = 0; i < 4; ++i) Put32(v, 0);
    Put32(v, DWORD(palette.size()));
    Put32(v, 0);
    for (DWORD c : palette) Put32(v, c);
    return v;
}

namespace {

// Writes the bytes under a fixed name in the temporary folder: a private file renamed into
// place, so that processes running side by side never see a part-written picture.
std::string placeFile(const char* name, const std::vector<BYTE>& bytes) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vld-diagram-corpus";
    fs::create_directories(dir);
    const fs::path path = dir / name;
    // The process id keeps two processes from writing the same temporary name. It lies in the
    // target's own folder so that the rename stays within one file system.
    const fs::path tmp = dir / (std::string(name) + "." + std::to_string(::getpid()));
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the rename below.
    std::ofstream(tmp, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::rename(tmp, path);
    return path.string();
}

// Hands the child back with its own type, so that callers can append a component and go on to
// shape it in one flow. Many shapes in addCopy are therefore already in the model when their
// Create runs.
template <class T>
T* add(CODComponent* parent, T* child) {
    parent->AppendChild(child);
    return child;
}

CODRectComponent* rect(LONG l, LONG t, LONG r, LONG b) {
    auto* c = new CODRectComponent;
    c->Create(l, t, r, b);
    return c;
}

// Wraps a single component for the model's property setters, which take a set.
CODComponentSet one(CODComponent* c) {
    CODComponentSet s;
    s.Add(c);
    return s;
}

// A symbol: a box body, a plain port on its left side, a circle port on its right, a
// labels at two control points; nested, when asked, a smaller symbol inside its body.
CODSymbolComponent* symbol(int x, int y, bool nested, CDC* dc, int tag) {
    auto* s = new CODSymbolComponent;
    s->AppendChild(rect(x, y, x + 120, y + 80));
    if (nested) {
        auto* inner = new CODSymbolComponent;
        auto* body = new CODEllipseComponent;
        body->Create(x + 30, y + 20, x + 90, y + 60);
        inner->AppendChild(body);
        auto* port = new CODPortComponent;
        port->Create(POINT{x + 60, y + 20});
        port->SetPortTag(tag + 10);
        inner->AddPort(port);
        inner->ResetCenterPort();
        s->AppendChild(inner);
    }
    auto* plain = new CODPortComponent;
    plain->Create(POINT{x, y + 40});
    // The symbols of one copy are made with tags 1, 3 and 5, so their side ports carry 1 to 6 and
    // the nested port 11, with no tag used twice inside a copy.
    plain->SetPortTag(tag);
    // Order matters: addCopy fetches the plain left port as port 0 and the circle on the right as
    // port 1 when it attaches the links.
    s->AddPort(plain);
    auto* circle = new CODCirclePort;
    circle->Create(x + 120, y + 40, 4);
    circle->SetPortTag(tag + 1);
    s->AddPort(circle);
    s->ResetCenterPort();
    s->AddLabelAt("top", 1, dc);
    s->AddLabelAt("name", 8, dc);
    return s;
}

// A cell must hold all that addCopy places in it. As created, the rightmost shape ends at x + 1110
// and the lowest control at y + 480, so neighbouring copies stay apart; widen these when adding
// items beyond them.
constexpr int kCellWidth = 1400;
constexpr int kCellHeight = 900;

// One copy of every kind, its cell's top-left at (x, y).
void addCopy(CODModel& model, int x, int y, int index, CDC* dc) {
    // Shapes with their transforms: rotated, scaled, mirrored.
    CODRectComponent* box = add(&model, rect(x + 10, y + 10, x + 110, y + 70));
    box->SetName("box" + CString(std::to_string(index).c_str()));
    // Cycles through 0, 1 and 2, so three copies or more cover the three values; copy 4 gets 1.
    box->SetProperty(CODIntProperty(OD_PROP_VERT_ALIGNMENT, index % 3));
    box->SetProperty(CODBoolProperty(OD_PROP_TABSTOP, TRUE));
    box->SetProperty(CODDWordProperty(OD_PROP_TRANSPARENCY_COLOR, 0x00123456));
    CODEditProperties edit;
    edit.SetCanRotate(FALSE);
    edit.SetCanEditVertices(FALSE);
    box->SetProperty(edit);
    box->Rotate(300, float(x + 60), float(y + 40), 1, 1);

    const POINT star[] = {{x + 150, y + 10}, {x + 200, y + 30}, {x + 190, y + 80}, {x + 140, y + 90}, {x + 130, y + 40}};
    auto* polygon = add(&model, new CODPolygonComponent);
    polygon->Create(star, 5);
    // The pivot is not the polygon's centre, so the shape also shifts: its x range of 130 to 200
    // becomes 120 to 225, still short of the ellipse at x + 240.
    polygon->Scale(1.5f, 0.75f, float(x + 150), float(y + 50));

    auto* ellipse = add(&model, new CODEllipseComponent);
    ellipse->Create(x + 240, y + 10, x + 320, y + 60);
    // Mirrored about its own centre, (240 + 320) / 2 = 280, the ellipse keeps its bounds, so the
    // mirroring has to be looked for in the transform.
    ellipse->Scale(-1.0f, 1.0f, float(x + 280), float(y + 35));

    const POINT bend[] = {{x + 340, y + 10}, {x + 370, y + 80}, {x + 400, y + 0}, {x + 430, y + 60}};
    auto* curve = add(&model, new CODCurveComponent);
    curve->CreateFromPoints(bend, 4);
    // The last point repeats the first, which brings the outline back to its start.
    const POINT loop[] = {{x + 460, y + 10}, {x + 500, y + 0}, {x + 540, y + 40}, {x + 520, y + 80},
                          {x + 480, y + 90}, {x + 450, y + 60}, {x + 460, y + 10}};
    auto* closed = add(&model, new CODClosedCurveComponent);
    closed->CreateFromPoints(loop, 7);

    const POINT steps[] = {{x + 560, y + 10}, {x + 620, y + 40}, {x + 680, y + 90}};
    auto* ortho = add(&model, new CODLineComponent);
    ortho->Create(steps, 3);
    ortho->SetOrthogonal(TRUE);
    ortho->SetStartEndpoint(new CODEndpoint);
    ortho->SetEndEndpoint(new CODArrowEndpoint);
    ortho->UpdateRegionAndNotify();  // the arrow heads are part of the outline
    const POINT straight[] = {{x + 700, y + 10}, {x + 780, y + 70}};
    auto* line = add(&model, new CODLineComponent);
    line->Create(straight, 2);
    CODLineOrientation along;
    // Three different values, so that fields swapped in storage would show up in a dump.
    along.SetPercentAlong(25);
    along.SetAnchor(2);
    along.SetDistance(6);
    line->AddProperty(along);

    // A bare point component: vertices and nothing drawn.
    const POINT marks[] = {{x + 700, y + 100}, {x + 720, y + 120}, {x + 740, y + 100}};
    auto* dots = add(&model, new CODPointComponent);
    dots->SetVertices(marks, 3);
    dots->UpdateRegionAndNotify();

    auto* text = add(&model, new CODTextComponent);
    text->CreateInRect(CRect(x + 800, y + 10, x + 960, y + 80), dc);
    text->SetText("first line\r\nsecond line");
    text->SetProperty(CODBoolProperty(OD_PROP_MULTILINE, TRUE));
    text->SetProperty(CODIntProperty(OD_PROP_HORZ_ALIGNMENT, 1));
    text->Rotate(450, float(x + 880), float(y + 45), 1, 1);

    // A group of two shapes.
    auto* group = new CODComponent;
    group->SetType("Group");
    CODComponentSet members;
    // The members join the model before they are grouped. The group object itself is not appended
    // here but handed to GroupComponents with them.
    members.Add(add(&model, rect(x + 980, y + 10, x + 1040, y + 50)));
    auto* roundish = add(&model, new CODEllipseComponent);
    roundish->Create(x + 1050, y + 10, x + 1110, y + 70);
    members.Add(roundish);
    model.GroupComponents(&members, group);

    // Symbols, a connection between two of them and links of both shapes.
    CODSymbolComponent* a = add(&model, symbol(x + 20, y + 200, true, dc, 1));
    CODSymbolComponent* b = add(&model, symbol(x + 420, y + 200, false, dc, 3));
    CODSymbolComponent* c = add(&model, symbol(x + 820, y + 200, false, dc, 5));
    a->Connect(a->GetCenterPort(), c->GetCenterPort());

    auto* wire = new CODLinkComponent;
    // The ends sit exactly on the ports passed below: the circle port of a is at 20 + 120 = 140,
    // 200 + 40 = 240, and the plain port of b at 420, 240. Moving a symbol means moving these
    // points too.
    const std::vector<POINT> route = {{x + 140, y + 240}, {x + 280, y + 300}, {x + 420, y + 240}};
    wire->CreateFromPoints(route, a->GetPort(1), b->GetPort(0));
    wire->SetStartEndpoint(new CODArrowEndpoint);
    wire->SetEndEndpoint(new CODArrowEndpoint);
    model.AppendChild(wire);
    wire->UpdateRegionAndNotify();
    wire->AddLabelText("wire", dc);
    auto* routed = new CODLinkComponent;
    // No points are given here, unlike the wire above; the route is left to the link, from the two
    // ports alone.
    routed->CreateOrthogonal(b->GetPort(1), c->GetPort(0));
    routed->SetEndEndpoint(new CODArrowEndpoint);
    model.AppendChild(routed);
    routed->UpdateRegionAndNotify();

    // Pictures: a bitmap, an icon, a bitmap drawn transparent, a metafile.
    auto* bitmap = new CODImageComponent;
    bitmap->Create(BitmapFile().c_str());
    bitmap->MoveTo(x + 20, y + 400);
    model.AppendChild(bitmap);
    auto* icon = new CODImageComponent;
    icon->Create(IconFile().c_str(), FALSE, 0x00C0C0C0);
    icon->MoveTo(x + 80, y + 400);
    model.AppendChild(icon);
    auto* sprite = new CODImageComponent;
    // As a COLORREF this colour is pure red, the colour of the diagonal in SampleBitmap, so the
    // transparent colour does occur in the picture.
    sprite->Create(BitmapFile().c_str(), TRUE, 0x000000FF);
    sprite->MoveTo(x + 140, y + 400);
    model.AppendChild(sprite);
    auto* picture = add(&model, new CODMetafileComponent);
    picture->Create(POINT{x + 200, y + 400}, POINT{x + 300, y + 460});
    auto emf = CEnhMetafile::FromBytes(SampleEmf(RECT{0, 0, 5000, 2000}));
    picture->AttachMetafile(emf);

    // The window controls (their records keep no control id) and a control component of its
    // own id.
    auto* editBox = add(&model, new CODEditComponent);
    editBox->Create(CRect(x + 400, y + 400, x + 500, y + 420));
    editBox->SetProperty(CODStringProperty(OD_PROP_WINDOW_TEXT, "value"));
    auto* button = add(&model, new CODButtonComponent);
    button->Create(CRect(x + 520, y + 400, x + 600, y + 430));
    button->SetProperty(CODStringProperty(OD_PROP_WINDOW_TEXT, "Run"));
    auto* rich = add(&model, new CODRichEditComponent);
    // The rectangle is all its record keeps; no control library is needed to make one.
    rich->CODWndComponent::Create(CRect(x + 620, y + 400, x + 720, y + 460));
    auto* list = add(&model, new CODListBoxComponent);
    list->Create(CRect(x + 740, y + 400, x + 820, y + 480));
    auto* window = add(&model, new CODWndComponent);
    window->Create(CRect(x + 920, y + 400, x + 980, y + 440));
    auto* control = add(&model, new CODControlComponent(7));
    control->Create(CRect(x + 840, y + 400, x + 900, y + 440));

    // Property sets changed through the model: line, fill with a pattern, font.
    CODComponentSet shapes;
    shapes.Add(box);
    shapes.Add(polygon);
    shapes.Add(ellipse);
    model.SetLineColor(shapes, 0x000080FF);
    model.SetLineWidth(one(polygon), 3);
    model.SetLineStyle(one(ellipse), PS_DASH);
    model.SetFillColor(one(box), 0x0000FF00);
    // Style 2 goes with the hatch set next, style 3 with the bitmap pattern below, so the two
    // shapes store different parts of the fill properties.
    model.SetFillStyle(one(polygon), 2);
    model.SetFillHatch(one(polygon), 3);
    model.SetFillStyle(one(ellipse), 3);
    auto pattern = std::make_shared<CODDib>();
    pattern->LoadBytes(SampleBitmap(8, 8));
    model.SetFillPattern(one(ellipse), pattern);
    model.SetFontName(one(text), "Arial");
    model.SetFontSize(one(text), 14);
    model.SetFontWeight(one(text), 700);
    model.SetFontItalic(one(text), TRUE);
    model.SetFontColor(one(text), 0x00400000);
}

// The components one copy adds, counted once.
int countAll(const CODComponent* c) {
    // The component counts itself, so a model's total includes the model; ComponentsPerCopy
    // cancels that by subtracting.
    int n = 1;
    for (INT_PTR i = 0; i < c->GetChildCount(); ++i) n += countAll(c->GetChild(int(i)));
    return n;
}

}  // namespace

std::vector<BYTE> SampleBitmap(int width, int height) {
    // 24 bits a pixel, rows padded to four bytes; a diagonal of red on white.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> rows;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const bool diagonal = row == col;
            // Pixels are stored blue, green, red: the diagonal is 00 00 FF and the rest FF FF FF.
            // With a positive height the first row written is the bottom one, so the red line
            // climbs from the lower left.
            rows.push_back(diagonal ? 0x00 : 0xFF);
            rows.push_back(diagonal ? 0x00 : 0xFF);
            rows.push_back(0xFF);
        }
        // A width of 6 gives 18 bytes and a stride of 20, hence two bytes of padding; a width of 8
        // gives 24 and needs none.
        for (int pad = width * 3; pad < stride; ++pad) rows.push_back(0);
    }
    return BmpFile(width, height, 24, {}, rows);
}

// The rows are copied unchecked, so the caller pads them and matches them to the size and depth.
// The pixel offset is 14 bytes of file header plus the info header and its palette: the 6 by 5
// sample has its pixels at 54 and is 54 + 5 * 20 = 154 bytes long.
std::vector<BYTE> BmpFile(int width, int height, int bits, const std::vector<DWORD>& palette,
                          const std::vector<BYTE>& rows) {
    const std::vector<BYTE> info = InfoHeader(width, height, bits, palette);
    std::vector<BYTE> v = {'B', 'M'};
    Put32(v, DWORD(14 + info.size() + rows.size()));
    Put32(v, 0);
    Put32(v, DWORD(14 + info.size()));
    v.insert(v.end(), info.begin(), info.end());
    v.insert(v.end(), rows.begin(), rows.end());
    return v;
}

std::vector<BYTE> SampleIcon() {
    // 16 x 16, 4 bits: the left half red, the right half black, the mask opening columns 8-14.
    std::vector<BYTE> xorRows, andRows;
    for (int row = 0; row < 16; ++row) {
        // Two pixels a byte: 0x11 is palette entry 1, red, twice, and 0x00 is entry 0, black.
        // Eight bytes make a row of 16 pixels, which needs no padding, whereas the two mask bytes
        // below are padded to four.
        for (int i = 0; i < 4; ++i) xorRows.push_back(0x11);
        for (int i = 0; i < 4; ++i) xorRows.push_back(0x00);
        andRows.insert(andRows.end(), {0x00, 0xFE, 0, 0});
    }
    // An icon's header gives twice the height, 32 for 16 rows, because the colour rows and the
    // mask rows are counted together.
    std::vector<BYTE> image = InfoHeader(16, 32, 4, {0x000000, 0xFF0000});
    image.insert(image.end(), xorRows.begin(), xorRows.end());
    image.insert(image.end(), andRows.begin(), andRows.end());
    std::vector<BYTE> v;
    Put16(v, 0);
    Put16(v, 1);
    Put16(v, 1);
    for (int i = 0; i < 8; ++i) v.push_back(0);
    // Here 48 bytes of header and palette, 128 of colour rows and 64 of mask, 240 in all. The
    // image starts at 22, after the 6-byte directory and its single 16-byte entry.
    Put32(v, DWORD(image.size()));
    Put32(v, 6 + 16);
    v.insert(v.end(), image.begin(), image.end());
    return v;
}

std::vector<BYTE> SampleEmf(RECT frame) {
    // Header, pen, polyline, rectangle, end; the frame in hundredths of a millimetre on a
    // reference device of 10 pixels a millimetre.
    std::vector<DWORD> w(22, 0);
    // Record type 1 is the header, and its 88 bytes are the 22 words reserved above.
    w[0] = 1;
    w[1] = 88;
    w[6] = DWORD(frame.left), w[7] = DWORD(frame.top), w[8] = DWORD(frame.right), w[9] = DWORD(frame.bottom);
    w[10] = 0x464D4520;
    // Two handles: index 0 stands for the metafile itself and 1 is the pen created below.
    w[14] = 2;
    w[18] = 1000, w[19] = 1000, w[20] = 100, w[21] = 100;
    // A record opens with its type and its size in bytes, those two words included, so a changed
    // record needs a new size: the polyline's 11 words make 44. Its end point (500, 200) is the
    // far corner of a 5000 by 2000 frame, 50 by 20 mm at 10 pixels a millimetre.
    const std::vector<DWORD> records = {
        38, 28, 1, 0, 1, 0, 0xFF,              // CREATEPEN 1, width 1
        37, 12, 1,                             // SELECTOBJECT 1
        4,  44, 0, 0, 0, 0, 2, 0, 0, 500, 200, // POLYLINE (0,0) (500,200)
        43, 24, 100, 100, 200, 200,            // RECTANGLE
        14, 20, 0, 16, 20,                     // EOF
    };
    w.insert(w.end(), records.begin(), records.end());
    // Set after the records are appended, since it is the length of the whole file: 22 + 32 words,
    // 216 bytes.
    w[12] = DWORD(4 * w.size());
    std::vector<BYTE> out;
    for (DWORD x : w) Put32(out, x);
    return out;
}

std::string BitmapFile() {
    static std::once_flag once;
    static std::string path;
    // If writing the file throws, the flag stays unset and the next call tries again; otherwise
    // later calls, from whichever thread, get the stored path.
    std::call_once(once, [] { path = placeFile("bitmap.bmp", SampleBitmap(6, 5)); });
    return path;
}

std::string IconFile() {
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] { path = placeFile("icon.ico", SampleIcon()); });
    return path;
}

Drawing MakeDrawing(std::uint32_t seed, int copies) {
    Drawing d;
    d.model = SmartPtr<CODModel>(new CODModel);
    CODModel& model = *d.model;
    // Must come before the first component is made, because ids are drawn from this generator.
    model.GetRandom().Seed(seed);
    // Window components are numbered from the process-wide tab-index counter, as a load
    // numbers them.
    CODModel::TabIndexCounter() = 0;
    // The smallest square-like grid: 5 copies give 3 across and 2 down, a canvas of 4200 by 2000.
    // A count of zero or less still gets one empty cell.
    const int across = std::max(1, int(std::ceil(std::sqrt(double(std::max(copies, 1))))));
    const int down = (std::max(copies, 1) + across - 1) / across;
    model.SetCanvasSize(SIZE{across * kCellWidth, down * kCellHeight + 200});
    model.SetCanvasColor(0x00F0E0D0);
    CMeasuringDC dc;
    // Row by row: with 3 across, copy 4 lands in column 1 of row 1, at (1400, 900).
    for (int i = 0; i < copies; ++i) addCopy(model, (i % across) * kCellWidth, (i / across) * kCellHeight, i, &dc);
    auto* background = rect(0, 0, across * kCellWidth, down * kCellHeight);
    background->SetName("paper");
    model.SetBackground(background, TRUE);
    // The tracker's snapshot of the first polygon: vertices and transform.
    for (INT_PTR i = 0; i < model.GetChildCount(); ++i)
        if (auto* p = dynamic_cast<CODPolygonComponent*>(model.GetChild(int(i)))) {
            // The cast also accepts classes derived from the polygon. With no copies nothing
            // matches and the position stays null.
            d.position.reset(p->CreatePosition());
            break;
        }
    return d;
}

// Subtracting a one-copy drawing from a two-copy one leaves out whatever a drawing holds just
// once. The result is cached, but the first call runs MakeDrawing twice and so disturbs the
// process-wide tab counter.
int ComponentsPerCopy() {
    static const int n = [] {
        const Drawing one = MakeDrawing(1, 1);
        const Drawing two = MakeDrawing(1, 2);
        return countAll(two.model.get()) - countAll(one.model.get());
    }();
    return n;
}

void SaveInto(const Drawing& drawing, std::vector<BYTE>& bytes) {
    CArchive ar(bytes);
    ar.WriteObject(drawing.model.get());
    ar.WriteObject(drawing.position.get());
}

std::vector<BYTE> Save(const Drawing& drawing) {
    std::vector<BYTE> bytes;
    SaveInto(drawing, bytes);
    return bytes;
}

Drawing Load(std::span<const BYTE> bytes) {
    // Loading a model numbers tab stops from a process-wide counter: every load starts alike.
    CODModel::TabIndexCounter() = 0;
    CArchive ar(bytes);
    Drawing d;
    // The casts check nothing themselves and rely on the class named to ReadObject. The model is
    // already owned by the drawing when the position is read, so a failure there still releases
    // it.
    d.model = SmartPtr<CODModel>(static_cast<CODModel*>(ar.ReadObject(RUNTIME_CLASS(CODModel))));
    d.position.reset(static_cast<CODComponentPosition*>(ar.ReadObject(RUNTIME_CLASS(CODComponentPosition))));
    return d;
}

}  // namespace vld::diagram::corpus
