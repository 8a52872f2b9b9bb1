// A drawing made in code with every kind of component the diagram model has, shown in a window
// through the QPainter drawing context: rectangles with each fill and line style, polygons,
// ellipses, open and closed curves, texts, a group, a symbol with its ports and labels, lines
// with arrow heads in both link shapes, pictures (plain and with a colour left out) and a
// metafile.
//
//   diagram_gallery                          shows the drawing
//   diagram_gallery --screenshot out.png     saves the window's picture and exits
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "vld/diagram/image.h"
#include "vld/diagram/label.h"
#include "vld/diagram/line.h"
#include "vld/diagram/metafile.h"
#include "vld/diagram/model.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/diagram/wndcomp.h"
#include "vld/program_start.h"
#include "vld/qt_control_host.h"
#include "vld/qt_dc.h"
#include "vld/qt_notice.h"
#include "vld/qt_image_codec.h"

using vld::qt::QtControlHost;

namespace {

constexpr int kWidth = 1000, kHeight = 660;
constexpr int kCellW = 250, kCellH = 220;

// ---- looks --------------------------------------------------------------------------------

void setLine(CODComponent* c, COLORREF color, int width = 1, int style = PS_SOLID) {
    CODLineProperties line;
    c->GetProperty(OD_PROP_LINE, line);
    line.SetTransparent(FALSE);
    line.SetColor(color);
    line.SetLogicalWidth(width);
    line.SetStyle(style);
    c->SetProperty(line);
}

void setFill(CODComponent* c, COLORREF color, int brushStyle = 0, int hatch = 0) {
    CODFillProperties fill;
    c->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(FALSE);
    fill.SetColor(color);
    fill.SetBrushStyle(brushStyle);
    fill.SetHatchStyle(hatch);
    c->SetProperty(fill);
}

// Neither outline nor fill: a caption or a label on the paper.
void setBare(CODComponent* c) {
    CODLineProperties line;
    c->GetProperty(OD_PROP_LINE, line);
    line.SetTransparent(TRUE);
    c->SetProperty(line);
    CODFillProperties fill;
    c->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(TRUE);
    c->SetProperty(fill);
}

void setFont(CODComponent* c, const char* face, int points, COLORREF color = 0, int weight = FW_NORMAL,
             BOOL italic = FALSE) {
    CODFontProperties font;
    c->GetProperty(OD_PROP_FONT, font);
    font.SetFaceName(face);
    font.SetPointSize(points);
    font.SetColor(color);
    font.SetWeight(weight);
    font.SetItalic(italic);
    c->SetProperty(font);
}

// ---- components ---------------------------------------------------------------------------

CODRectComponent* rect(int l, int t, int r, int b) {
    auto* c = new CODRectComponent;
    c->Create(l, t, r, b);
    return c;
}

CODEllipseComponent* ellipse(int l, int t, int r, int b) {
    auto* c = new CODEllipseComponent;
    c->Create(l, t, r, b);
    return c;
}

CODTextComponent* text(const char* s, RECT box, bool multiline = false, bool wordbreak = false) {
    auto* t = new CODTextComponent;
    CQtMeasureDC dc;
    t->CreateInRect(box, &dc);
    t->SetText(s);
    t->SetProperty(CODBoolProperty(OD_PROP_MULTILINE, multiline));
    t->SetProperty(CODBoolProperty(OD_PROP_WORDBREAK, wordbreak));
    setFont(t, "Arial", 10);
    setBare(t);
    return t;
}

template <class Line>
Line* line(const std::vector<POINT>& points, bool arrows) {
    auto* l = new Line;
    l->Create(points);
    if (arrows) {
        l->SetStartEndpoint(new CODArrowEndpoint);
        l->SetEndEndpoint(new CODArrowEndpoint);
    }
    return l;
}

// ---- pictures written for the image components --------------------------------------------

// A 24-bit BMP file: a blue disc with a yellow ring on magenta, which the transparent image
// component leaves out.
std::vector<unsigned char> discBitmap(int size) {
    const int stride = (size * 3 + 3) & ~3;
    const int imageBytes = stride * size;
    std::vector<unsigned char> b(54 + std::size_t(imageBytes), 0);
    auto put16 = [&](std::size_t at, unsigned v) { b[at] = v & 0xFF, b[at + 1] = (v >> 8) & 0xFF; };
    auto put32 = [&](std::size_t at, unsigned v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    b[0] = 'B', b[1] = 'M';
    put32(2, unsigned(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, unsigned(size));
    put32(22, unsigned(size));
    put16(26, 1);
    put16(28, 24);
    put32(34, unsigned(imageBytes));
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
            unsigned char r = 255, g = 0, bl = 255;  // magenta
            if (d < size * 0.3) r = 30, g = 90, bl = 200;
            else if (d < size * 0.45) r = 250, g = 200, bl = 0;
            unsigned char* px = &b[54 + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3];
            px[0] = bl, px[1] = g, px[2] = r;
        }
    return b;
}

// A small enhanced metafile: a yellow ellipse with a blue outline, a green box and a red
// diagonal, on a 60 mm x 40 mm frame of a reference device with 10 pixels a millimetre.
std::vector<BYTE> sampleMetafile() {
    std::vector<DWORD> w(22, 0);
    w[0] = 1;
    w[1] = 88;
    w[2] = 0, w[3] = 0, w[4] = 600, w[5] = 400;
    w[6] = 0, w[7] = 0, w[8] = 6000, w[9] = 4000;
    w[10] = 0x464D4520;
    w[11] = 0x10000;
    w[14] = 5;
    w[18] = 1000, w[19] = 1000, w[20] = 100, w[21] = 100;
    const std::vector<DWORD> records = {
        39, 24, 1, 0, 0x0000FFFF, 0,          // CREATEBRUSHINDIRECT 1: solid yellow
        37, 12, 1,                            // SELECTOBJECT 1
        38, 28, 2, 0, 12, 0, 0x00C04000,      // CREATEPEN 2: blue, 12 wide
        37, 12, 2,                            // SELECTOBJECT 2
        42, 24, 40, 40, 560, 360,             // ELLIPSE
        39, 24, 3, 0, 0x0060C060, 0,          // CREATEBRUSHINDIRECT 3: green
        37, 12, 3,                            // SELECTOBJECT 3
        43, 24, 220, 140, 380, 260,           // RECTANGLE
        38, 28, 4, 0, 8, 0, 0x000000E0,       // CREATEPEN 4: red, 8 wide
        37, 12, 4,                            // SELECTOBJECT 4
        4, 44, 0, 0, 600, 400, 2, 20, 380, 580, 20,  // POLYLINE
        14, 20, 0, 16, 20,                    // EOF
    };
    w.insert(w.end(), records.begin(), records.end());
    w[12] = DWORD(4 * w.size());
    w[13] = 12;
    std::vector<BYTE> out;
    for (DWORD x : w)
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(x >> (8 * i)));
    return out;
}

// ---- the drawing ----------------------------------------------------------------------------

void caption(CODModel& m, int col, int row, const char* s, int width = kCellW) {
    const int x = col * kCellW, y = row * kCellH;
    CODTextComponent* t = text(s, RECT{x + 10, y + 190, x + width - 10, y + 212});
    setFont(t, "Arial", 10, RGB(60, 60, 60), FW_BOLD);
    m.AppendChild(t);
}

SmartPtr<CODModel> buildDrawing(const std::filesystem::path& work) {
    SmartPtr<CODModel> m(new CODModel);
    m->SetCanvasSize(SIZE{kWidth, kHeight});

    // Rectangles: a solid fill, the six hatches and the five line styles.
    {
        CODRectComponent* r = rect(15, 15, 115, 75);
        setFill(r, RGB(255, 0, 0));
        setLine(r, RGB(0, 0, 128), 3);
        m->AppendChild(r);
        for (int h = 0; h < 6; ++h) {
            CODRectComponent* hatched = rect(130 + (h % 3) * 36, 15 + (h / 3) * 32, 160 + (h % 3) * 36, 42 + (h / 3) * 32);
            setFill(hatched, RGB(0, 110, 0), 2, h);
            m->AppendChild(hatched);
        }
        for (int s = 0; s < 5; ++s) {
            CODRectComponent* styled = rect(15 + s * 46, 95, 55 + s * 46, 175);
            setFill(styled, RGB(220, 235, 255));
            setLine(styled, RGB(0, 0, 0), 1, s);
            m->AppendChild(styled);
        }
        caption(*m, 0, 0, "Rectangles: fills, hatches, line styles");
    }
    // Polygons: a star filled by the alternate rule, a pentagon with a wide line.
    {
        const int x = kCellW;
        std::vector<POINT> star;
        for (int i = 0; i < 5; ++i) {
            const double a = -M_PI / 2 + i * 4 * M_PI / 5;
            star.push_back(POINT{x + 65 + LONG(std::lround(55 * std::cos(a))), 95 + LONG(std::lround(55 * std::sin(a)))});
        }
        auto* p = new CODPolygonComponent;
        p->Create(star);
        setFill(p, RGB(255, 200, 0));
        setLine(p, RGB(120, 60, 0));
        m->AppendChild(p);
        std::vector<POINT> pentagon;
        for (int i = 0; i < 5; ++i) {
            const double a = -M_PI / 2 + i * 2 * M_PI / 5;
            pentagon.push_back(POINT{x + 180 + LONG(std::lround(45 * std::cos(a))), 110 + LONG(std::lround(45 * std::sin(a)))});
        }
        auto* q = new CODPolygonComponent;
        q->Create(pentagon);
        setFill(q, RGB(150, 80, 200), 2, HS_DIAGCROSS);
        setLine(q, RGB(80, 0, 120), 4);
        m->AppendChild(q);
        caption(*m, 1, 0, "Polygons");
    }
    // Ellipses: filled, hatched, and a circle rotated with its box.
    {
        const int x = 2 * kCellW;
        CODEllipseComponent* e = ellipse(x + 15, 20, x + 135, 90);
        setFill(e, RGB(0, 160, 220));
        setLine(e, RGB(0, 60, 120), 2);
        m->AppendChild(e);
        CODEllipseComponent* c = ellipse(x + 150, 20, x + 230, 100);
        setFill(c, RGB(220, 0, 0), 2, HS_CROSS);
        m->AppendChild(c);
        CODEllipseComponent* r = ellipse(x + 40, 110, x + 200, 170);
        setFill(r, RGB(255, 240, 200));
        setLine(r, RGB(200, 100, 0), 3);
        r->Rotate(-150, float(x + 120), 140.0f, 1, 1);
        m->AppendChild(r);
        caption(*m, 2, 0, "Ellipses");
    }
    // Curves: an open curve of two segments and a closed one.
    {
        const int x = 3 * kCellW;
        auto* open = new CODCurveComponent;
        open->Create(std::vector<POINT>{{x + 15, 150}, {x + 40, 10}, {x + 90, 10}, {x + 110, 90}, {x + 130, 170}, {x + 180, 170}, {x + 200, 40}});
        setLine(open, RGB(200, 0, 100), 3);
        m->AppendChild(open);
        auto* closed = new CODClosedCurveComponent;
        closed->Create(std::vector<POINT>{{x + 150, 60}, {x + 250, 40}, {x + 240, 170}, {x + 180, 150}, {x + 140, 140}, {x + 120, 90}});
        setFill(closed, RGB(120, 220, 120));
        setLine(closed, RGB(0, 100, 0), 2);
        m->AppendChild(closed);
        caption(*m, 3, 0, "Curves, open and closed");
    }
    // Texts: fonts, alignment, word wrap, a rotated box.
    {
        const int y = kCellH;
        CODTextComponent* a = text("Times New Roman 14", RECT{15, y + 10, 235, y + 40});
        setFont(a, "Times New Roman", 14, RGB(0, 0, 140));
        m->AppendChild(a);
        CODTextComponent* b = text("Courier New, bold italic", RECT{15, y + 42, 235, y + 66});
        setFont(b, "Courier New", 10, RGB(140, 0, 0), FW_BOLD, TRUE);
        m->AppendChild(b);
        CODTextComponent* c = text("Multi-line text that wraps at the edge of its box, Windows-1252: caf\xE9 \xB5s \xB1" "5%",
                                   RECT{15, y + 70, 150, y + 150}, true, true);
        setFill(c, RGB(255, 255, 210));
        setLine(c, RGB(160, 160, 0));
        m->AppendChild(c);
        CODTextComponent* d = text("Rotated 30\xB0", RECT{150, y + 110, 240, y + 134});
        setFont(d, "Arial", 11, RGB(0, 100, 0), FW_BOLD);
        d->Rotate(300, 195.0f, float(y + 122), 1, 1);
        m->AppendChild(d);
        caption(*m, 0, 1, "Texts");
    }
    // A group: a rectangle, an ellipse and a text moved and turned as one.
    {
        const int x = kCellW, y = kCellH;
        auto* g = new CODComponent;
        CODRectComponent* r = rect(x + 50, y + 50, x + 190, y + 140);
        setFill(r, RGB(230, 230, 230));
        setLine(r, RGB(80, 80, 80), 2);
        g->AppendChild(r);
        CODEllipseComponent* e = ellipse(x + 60, y + 60, x + 120, y + 130);
        setFill(e, RGB(255, 120, 0));
        g->AppendChild(e);
        CODTextComponent* t = text("Group", RECT{x + 122, y + 82, x + 186, y + 106});
        setFont(t, "Arial", 11, RGB(0, 0, 0), FW_BOLD);
        g->AppendChild(t);
        g->Rotate(-200, float(x + 120), float(y + 95), 1, 1);
        m->AppendChild(g);
        caption(*m, 1, 1, "A group, turned as one");
    }
    // A symbol: a body with circle ports and plain ports, and labels at its control points.
    {
        const int x = 2 * kCellW, y = kCellH;
        auto* s = new CODSymbolComponent;
        CODRectComponent* body = rect(x + 70, y + 55, x + 180, y + 135);
        setFill(body, RGB(200, 225, 255));
        setLine(body, RGB(0, 50, 140), 2);
        s->AppendChild(body);
        for (int i = 0; i < 3; ++i) {
            auto* in = new CODCirclePort;
            in->Create(x + 70, y + 75 + i * 20, 4);
            s->AddPort(in);
        }
        auto* out = new CODCirclePort;
        out->Create(x + 180, y + 95, 4);
        s->AddPort(out);
        for (int i = 0; i < 2; ++i) {
            auto* plain = new CODPortComponent;
            plain->Create(POINT{x + 105 + i * 40, y + 135});
            s->AddPort(plain);
        }
        s->ResetCenterPort();
        s->SetPortsVisible(TRUE);
        m->AppendChild(s);
        CQtMeasureDC dc;
        // Each label is centred on its control point of the body, then moved off the body.
        struct Label {
            const char* text;
            int controlPoint, dx, dy;
        } labels[] = {{"Filter", 1, 0, -20}, {"in", 7, -36, 0}, {"out", 3, 40, 0}};
        for (const Label& l : labels)
            if (CODLabelComponent* label = s->AddLabelAt(l.text, l.controlPoint, &dc)) {
                setBare(label);
                setFont(label, "Arial", 10, RGB(0, 50, 140), l.controlPoint == 1 ? FW_BOLD : FW_NORMAL);
                label->OffsetSpacing(l.dx, l.dy);
            }
        CODRgn tmp;
        s->UpdateRegion(tmp, FALSE);
        caption(*m, 2, 1, "A symbol: ports and labels");
    }
    // Lines: a polyline and both link shapes, with arrow heads.
    {
        const int x = 3 * kCellW, y = kCellH;
        auto* poly = line<CODLineComponent>({{x + 20, y + 30}, {x + 120, y + 30}, {x + 70, y + 80}, {x + 220, y + 80}}, true);
        setLine(poly, RGB(0, 0, 0), 1);
        m->AppendChild(poly);
        auto* straight = line<CODLineLinkShape>({{x + 20, y + 170}, {x + 220, y + 110}}, true);
        setLine(straight, RGB(0, 0, 200), 2);
        m->AppendChild(straight);
        auto* ortho = line<CODOrthogonalLinkShape>({{x + 20, y + 110}, {x + 110, y + 110}, {x + 110, y + 170}, {x + 220, y + 170}}, true);
        setLine(ortho, RGB(200, 0, 0), 2);
        m->AppendChild(ortho);
        caption(*m, 3, 1, "Lines and links with arrow heads");
    }
    // Pictures: the same bitmap plain and with magenta left out, over a hatched band.
    {
        const int x = 0, y = 2 * kCellH;
        CODRectComponent* band = rect(x + 10, y + 70, x + 240, y + 110);
        setFill(band, RGB(0, 0, 0), 2, HS_BDIAGONAL);
        setLine(band, RGB(150, 150, 150));
        m->AppendChild(band);
        const std::filesystem::path file = work / "disc.bmp";
        const auto bytes = discBitmap(96);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        for (int i = 0; i < 2; ++i) {
            auto* image = new CODImageComponent;
            if (image->Create(file.string().c_str(), i == 1, RGB(255, 0, 0xFF))) {
                image->FitBoxToImage();
                image->MoveTo(x + 25 + i * 115, y + 40);
                m->AppendChild(image);
            } else {
                image->Release();
            }
        }
        caption(*m, 0, 2, "Pictures, plain and keyed");
    }
    // A metafile played into its box.
    {
        const int x = kCellW, y = 2 * kCellH;
        auto* meta = new CODMetafileComponent;
        meta->Create(POINT{x + 35, y + 25}, POINT{x + 215, y + 145});
        auto emf = CEnhMetafile::FromBytes(sampleMetafile());
        meta->AttachMetafile(emf);
        m->AppendChild(meta);
        caption(*m, 1, 2, "A metafile");
    }
    // Window components: real controls the view places where the components lie.
    {
        const int x = 2 * kCellW, y = 2 * kCellH;
        auto* edit = new CODEditComponent(1);
        edit->Create(CRect(x + 20, y + 20, x + 230, y + 44));
        edit->SetValue(OD_PROP_WINDOW_TEXT, CString("An edit box"));
        m->AppendChild(edit);
        auto* button = new CODButtonComponent(2);
        button->Create(CRect(x + 20, y + 56, x + 130, y + 84));
        m->AppendChild(button);
        auto* list = new CODListBoxComponent(3);
        list->Create(CRect(x + 260, y + 20, x + 480, y + 84));
        m->AppendChild(list);
        auto* rich = new CODRichEditComponent(4);
        if (rich->Create(CRect(x + 20, y + 96, x + 480, y + 170))) {
            rich->SetValue(OD_PROP_WINDOW_TEXT, CString("A rich-edit box: several lines of text\r\nin one control."));
            m->AppendChild(rich);
        } else {
            rich->Release();
        }
        caption(*m, 2, 2, "Window components: edit, button, list, rich edit", 2 * kCellW);
    }
    return m;
}

class GalleryView : public QWidget {
public:
    GalleryView() : m_host(this) {
        setWindowTitle("Diagram gallery");
        setFixedSize(kWidth, kHeight);
    }

    // The drawing's window components make their controls in this view.
    void SetDrawing(SmartPtr<CODModel> model) {
        m_model = std::move(model);
        m_model->SetControlsDisabled(FALSE);
        const CODComponentSet& children = m_model->GetChildren();
        for (INT_PTR i = 0; i < children.GetSize(); ++i) {
            auto* window = dynamic_cast<CODWndComponent*>(children[i]);
            if (!window || !window->CreateWindowFor(&m_host)) continue;
            window->OnChanged(OD_PROP_CONTROLS_DISABLED);
            if (auto* list = qobject_cast<QListWidget*>(m_host.Widget(window->GetSafeHwnd())))
                list->addItems({"First entry", "Second entry", "Third entry"});
        }
    }
    QtControlHost& Host() { return m_host; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        CQtPainterDC dc(painter);
        // The cells' frames; the drawing then starts from the context's own pen, as on paper.
        const int saved = dc.SaveDC();
        dc.SelectObject(CPen(PS_SOLID, 1, RGB(215, 215, 215)));
        for (int col = 1; col < 4; ++col) {
            // The last row ends with a wide cell.
            dc.MoveTo(col * kCellW, 0);
            dc.LineTo(col * kCellW, col == 3 ? 2 * kCellH : kHeight);
        }
        for (int row = 1; row < 3; ++row) {
            dc.MoveTo(0, row * kCellH);
            dc.LineTo(kWidth, row * kCellH);
        }
        dc.RestoreDC(saved);
        m_model->Draw(&dc);
    }

private:
    QtControlHost m_host;
    SmartPtr<CODModel> m_model;
};

}  // namespace

namespace {


}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram(vld::qt::ShowNoticeBox);
    // The command line is read before the window system starts, so usage needs no display.
    const char* usage = "usage: diagram_gallery [--screenshot FILE.png]\n";
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    QApplication app(argc, argv);
    vld::qt::InstallQtScreenDC();
    // The picture is written into a folder made for this run alone (mkdtemp: a new name, mode
    // 0700), never through whatever another user left at a name known in advance.
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "vld_gallery.XXXXXX").string();
    if (ec) pattern = "/tmp/vld_gallery.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    const std::filesystem::path work = pattern;
    int status = 0;
    {
        GalleryView view;
        // Rich-edit components ask the program's host whether they can be made.
        IControlHost* previous = ODSetControlHost(&view.Host());
        view.SetDrawing(buildDrawing(work));
        view.show();
        if (screenshot) {
            QApplication::processEvents();
            if (!vld::qt::SavePixmapFile(view.grab(), screenshot)) {
                std::fprintf(stderr, "cannot write %s\n", screenshot);
                status = 1;
            }
        } else {
            status = app.exec();
        }
        ODSetControlHost(previous);
    }
    CODImageComponent::FlushImageCache();
    std::filesystem::remove_all(work, ec);
    return status;
}
