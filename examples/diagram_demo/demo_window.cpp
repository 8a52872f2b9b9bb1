#include "demo_window.h"

#include <fstream>
#include <iterator>

namespace {

// ---- the sample drawing ----

void setLine(CODComponent* c, COLORREF color, int width) {
    CODLineProperties line;
    c->GetProperty(OD_PROP_LINE, line);
    line.SetTransparent(FALSE);
    line.SetColor(color);
    line.SetLogicalWidth(width);
    c->SetProperty(line);
}

void setFill(CODComponent* c, COLORREF color) {
    CODFillProperties fill;
    c->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(FALSE);
    fill.SetColor(color);
    c->SetProperty(fill);
}

void setFont(CODComponent* c, int points, COLORREF color, int weight) {
    CODFontProperties font;
    c->GetProperty(OD_PROP_FONT, font);
    font.SetFaceName("Arial");
    font.SetPointSize(points);
    font.SetColor(color);
    font.SetWeight(weight);
    c->SetProperty(font);
}

// A block with inputs on the left and outputs on the right.
CODSymbolComponent* block(CRect body, int inputs, int outputs, COLORREF fill, const char* name) {
    auto* s = new CODSymbolComponent;
    auto* r = new CODRectComponent;
    r->Create(body.left, body.top, body.right, body.bottom);
    setFill(r, fill);
    setLine(r, RGB(0, 50, 140), 2);
    s->AppendChild(r);
    for (int i = 0; i < inputs; ++i) {
        auto* port = new CODCirclePort;
        port->Create(body.left, body.top + (i + 1) * body.Height() / (inputs + 1), 4);
        s->AddPort(port);
    }
    for (int i = 0; i < outputs; ++i) {
        auto* port = new CODCirclePort;
        port->Create(body.right, body.top + (i + 1) * body.Height() / (outputs + 1), 4);
        s->AddPort(port);
    }
    s->ResetCenterPort();
    s->SetPortsVisible(TRUE);
    s->SetName(name);
    CQtMeasureDC dc;
    if (CODLabelComponent* label = s->AddLabelAt(name, 1, &dc)) {
        setFont(label, 10, RGB(0, 50, 140), FW_BOLD);
        label->OffsetSpacing(0, -16);
    }
    CODRgn region;
    s->UpdateRegion(region, FALSE);
    return s;
}

}  // namespace

// A rectangle, an ellipse, a text and two blocks; the link between them is made by the
// controller once the view is up.
void buildSample(CODModel& m) {
    m.SetCanvasSize(SIZE{1400, 1000});
    m.SetCanvasColor(RGB(255, 255, 255));
    auto* r = new CODRectComponent;
    r->Create(60, 60, 240, 170);
    setFill(r, RGB(255, 236, 179));
    setLine(r, RGB(160, 110, 0), 2);
    m.AppendChild(r);
    auto* e = new CODEllipseComponent;
    e->Create(300, 70, 460, 180);
    setFill(e, RGB(200, 235, 200));
    setLine(e, RGB(30, 120, 30), 2);
    m.AppendChild(e);
    auto* t = new CODTextComponent;
    CQtMeasureDC dc;
    t->CreateInRect(RECT{520, 90, 760, 150}, &dc);
    t->SetText("Select, drag, Delete, Undo");
    setFont(t, 12, RGB(40, 40, 40), FW_NORMAL);
    m.AppendChild(t);
    m.AppendChild(block(CRect(100, 280, 240, 380), 2, 1, RGB(200, 225, 255), "Source"));
    m.AppendChild(block(CRect(460, 300, 600, 400), 1, 2, RGB(255, 215, 215), "Filter"));
}

// The out port of the first block to the in port of the second, through the controller.
void linkBlocks(CODModel& m, CODController& ctl) {
    CODSymbolComponent* from = nullptr;
    CODSymbolComponent* to = nullptr;
    for (int i = 0; i < m.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(m.GetChild(i)); s && s->GetPortCount() > 1) (from ? to : from) = s;
    if (!from || !to) return;
    CODPortComponent* out = from->GetPort(from->GetPortCount() - 1);
    CODPortComponent* in = to->GetPort(0);
    const POINT a = out->GetLocation(), b = in->GetLocation();
    const int midX = (a.x + b.x) / 2;
    ctl.CreateLinkCommandFull({a, POINT{midX, a.y}, POINT{midX, b.y}, b}, out, in, nullptr, new CODArrowEndpoint);
}

// ---- files ----

SmartPtr<CODModel> readModel(const std::string& path, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return {};
    }
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    try {
        CArchive ar{std::span<const BYTE>(bytes)};
        CObject* o = ar.ReadObject(RUNTIME_CLASS(CODModel));
        return SmartPtr<CODModel>(static_cast<CODModel*>(o));
    } catch (const CException&) {
        error = path + " holds no diagram model";
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
    }
    return {};
}

// As documents are saved: a new file beside the old one, renamed over it once it is whole,
// so a failed save leaves the old drawing as it was.
bool writeModel(CODModel& m, const std::string& path) {
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(&m);
    }
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}
