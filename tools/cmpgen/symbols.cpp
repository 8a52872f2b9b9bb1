// The symbol files of the component folder: one drawing per component token, built with the
// diagram classes and written by their own serializer, then built into a component symbol
// from its specification as the studio does, to prove that it carries every child the symbol
// looks for.
#include "symbols.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "vld/archive.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/property.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/measuring_dc.h"

namespace cmpgen {

namespace {

// The studio's grid is 1/16 inch: 6 logical units. Rows are two grid steps.
constexpr int kGrid = 6, kRow = 2 * kGrid;
constexpr COLORREF kBody = 0xFFFFFF, kMarkColour = 0x808080, kPlotBack = 0x000000;

std::string Field(const char* s, std::size_t size) { return std::string(s, strnlen(s, size)); }

CMeasuringDC& Measure() {
    static CMeasuringDC dc;
    return dc;
}

void Name(CODComponent* c, const std::string& name) { c->SetName(CString(name.c_str())); }

// A text box without a frame, in the symbols' small face; align DT_LEFT, DT_CENTER or DT_RIGHT.
CODTextComponent* Text(const std::string& name, const RECT& r, const std::string& value, int align) {
    auto* t = new CODTextComponent;
    t->CreateInRect(r, &Measure());
    t->SetText(CString(value.c_str()));
    Name(t, name);
    t->SetProperty(CODLineProperties(OD_PROP_LINE));
    t->SetValue(OD_PROP_LINE_TRANSPARENT, 1);
    CODFontProperties font(OD_PROP_FONT);
    font.SetFaceName("Arial");
    font.SetPointSize(7, &Measure());
    t->SetProperty(font);
    t->SetProperty(CODIntProperty(OD_PROP_HORZ_ALIGNMENT, align));
    t->SetProperty(CODIntProperty(OD_PROP_VERT_ALIGNMENT, static_cast<int>(DT_VCENTER)));
    return t;
}

CODRectComponent* Box(const std::string& name, const RECT& r, COLORREF fill) {
    auto* b = new CODRectComponent;
    b->Create(r.left, r.top, r.right, r.bottom);
    Name(b, name);
    CODFillProperties f(OD_PROP_FILL);
    f.SetColor(fill);
    b->SetProperty(f);
    return b;
}

void Hide(CODComponent* c) { c->SetProperty(CODBoolProperty(OD_PROP_VISIBLE, FALSE)); }

bool Starts(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// The run-time buttons of a symbol: ports named for their role, which the editor's controller
// answers when pressed; each with a short caption beside it.
struct HotSpot {
    const char* port;
    POINT at;
    const char* caption;
    RECT captionBox;
    int align;
};

// The plot box inside a plot symbol's body: the port texts keep to its left, the range labels
// and buttons to its right, the start and end labels and the span and pan buttons below it.
RECT PlotBox(int x0, int x1, int top, int bottom) {
    return RECT{x0 + 8 * kGrid, top + kGrid, x1 - 6 * kGrid, bottom - 2 * kRow};
}

// A caption box beside a button at x: the text's own margins (twice its average character
// width, and the frame) are taken into account so that the glyph sits just beside the button.
RECT CaptionRight(int x, int cy, int r) { return RECT{x + r - 8, cy - kGrid, x + r - 8 + 5 * kGrid, cy + kGrid}; }
RECT CaptionLeft(int x, int cy, int r) { return RECT{x - r + 8 - 5 * kGrid, cy - kGrid, x - r + 8, cy + kGrid}; }

std::vector<HotSpot> HotSpotsOf(int code, int x0, int x1, int top, int bottom) {
    constexpr int r = 4;  // a button's radius: a little larger than a link port's
    switch (code) {
        case KTSymbol::kPlot: {
            // Range in the right margin between the axis labels; span and pan in the row under
            // the axis labels, with the refresh button at its end.
            const RECT box = PlotBox(x0, x1, top, bottom);
            const int mid = (box.top + box.bottom) / 2, row = bottom - kGrid, rx = box.right + kGrid;
            const int panRight = box.right - r - kGrid;
            return {
                {"RANGEUP_HIT", {rx, mid - kRow}, "+", CaptionRight(rx, mid - kRow, r), DT_LEFT},
                {"RANGEDN_HIT", {rx, mid + kRow}, "-", CaptionRight(rx, mid + kRow, r), DT_LEFT},
                {"PANLEFT_HIT", {box.left + r, row}, "<", CaptionRight(box.left + r, row, r), DT_LEFT},
                {"XDN_HIT", {box.left + 5 * kGrid, row}, "/2", CaptionRight(box.left + 5 * kGrid, row, r), DT_LEFT},
                {"XUP_HIT", {box.left + 9 * kGrid, row}, "x2", CaptionRight(box.left + 9 * kGrid, row, r), DT_LEFT},
                {"PANRIGHT_HIT", {panRight, row}, ">", CaptionLeft(panRight, row, r), DT_RIGHT},
                {"UPDATE_HIT", {rx, row}, "Upd", CaptionRight(rx, row, r), DT_LEFT},
            };
        }
        case KTSymbol::kDataTable: {
            // The counter's buttons in the left half of its one row; the output text keeps the right.
            const int cy = top + kRow, dx = x0 + kGrid + r, ix = dx + 4 * kGrid;
            return {
                {"DEC_HIT", {dx, cy}, "-", CaptionRight(dx, cy, r), DT_LEFT},
                {"INC_HIT", {ix, cy}, "+", CaptionRight(ix, cy, r), DT_LEFT},
            };
        }
        case KTSymbol::kSourceFile:
        case KTSymbol::kTagFile: {
            // On the last row, at the right edge, free of the parameter texts on the left (a
            // source file's output has the first row).
            const bool load = code == KTSymbol::kSourceFile;
            const int cy = bottom - kRow, x = x1 - kGrid - r;
            return {{load ? "FILELOAD_HIT" : "FILESAVE_HIT", {x, cy}, load ? "Load" : "Save",
                     RECT{(x0 + x1) / 2 - 2 * kGrid, cy - kGrid, x - r + 8, cy + kGrid}, DT_RIGHT}};
        }
        default: return {};
    }
}

// The counter's one row holds its buttons and its output: its value parameter is shown by its
// label alone, with no port to link (the buttons set it).
bool LabelOnlyParameters(int code) { return code == KTSymbol::kDataTable; }

}  // namespace

std::vector<std::string> HotSpotNames(int code) {
    std::vector<std::string> names;
    for (const HotSpot& h : HotSpotsOf(code, 0, 30 * kGrid, kRow, 10 * kRow)) names.emplace_back(h.port);
    return names;
}

std::vector<BYTE> BuildSymbolFile(const CmpSpec& spec, int code) {
    std::vector<std::string> left, right, pars;
    for (const PortSpec& p : spec.m_ports) {
        if (!p.m_type || p.m_type == 'U') continue;
        const std::string name = Field(p.m_name, sizeof p.m_name);
        const bool parameter = Starts(name, "PAR");
        if (parameter) pars.push_back(name);
        if (parameter && LabelOnlyParameters(code)) continue;
        (Starts(name, "OUT") ? right : left).push_back(name);
    }
    auto qualifier = [&](const std::string& port) {
        const PortSpec* p = spec.FindPort(port.substr(0, 3).c_str(), port[3] - '0');
        return p ? Field(p->m_qualifier, sizeof p->m_qualifier) : std::string();
    };

    const bool plot = code == KTSymbol::kPlot, hop = code == KTSymbol::kHopIn || code == KTSymbol::kHopOut;
    const bool boxed = code == KTSymbol::kProcessorBox || code == KTSymbol::kIterator;
    const bool memo = code == KTSymbol::kMemo;
    // Rows of the body above the ports (box texts) and beside them (the plot).
    const int skip = boxed ? 2 : 0;
    const int width = plot ? 30 * kGrid : boxed ? 24 * kGrid : hop ? 12 * kGrid : 16 * kGrid;
    int rows = skip + static_cast<int>(std::max({left.size(), right.size(), std::size_t{1}}));
    if (plot) rows = std::max(rows, 8);
    if (memo) rows = std::max(rows, 4);
    const int x0 = kGrid, x1 = x0 + width;
    const int top = kRow, bottom = top + kRow * (rows + 1);

    SmartPtr<CODSymbolComponent> sym(new CODSymbolComponent);
    auto add = [&](CODComponent* c) { sym->AppendChild(c); };

    // The body first, so that everything else lies on it.
    if (hop) {
        auto* arrow = new CODPolygonComponent;
        const POINT outline[] = {{x0, top}, {x1 - 2 * kGrid, top}, {x1, (top + bottom) / 2}, {x1 - 2 * kGrid, bottom}, {x0, bottom}};
        arrow->Create(outline, 5);
        Name(arrow, "Polygon");
        CODFillProperties f(OD_PROP_FILL);
        f.SetColor(0xC0C0C0);
        arrow->SetProperty(f);
        add(arrow);
    } else {
        add(Box("BoundBox", RECT{x0, top, x1, bottom}, kBody));
    }
    if (plot) {
        const RECT box = PlotBox(x0, x1, top, bottom);
        const int pl = box.left, pr = box.right, pt = box.top, pb = box.bottom;
        add(Box("PLOTBOX", RECT{pl, pt, pr, pb}, kPlotBack));
        add(Text("Y1_TXT", RECT{pr + 2, pt, x1 - 2, pt + kRow}, "10", DT_LEFT));
        add(Text("Y2_TXT", RECT{pr + 2, pb - kRow, x1 - 2, pb}, "-10", DT_LEFT));
        add(Text("X1_TXT", RECT{pl, pb + 2, pl + 6 * kGrid, pb + 2 + kRow}, "0", DT_LEFT));
        add(Text("X2_TXT", RECT{pr - 6 * kGrid, pb + 2, pr, pb + 2 + kRow}, "100", DT_RIGHT));
    }
    if (boxed) add(Text("BOX_TXT", RECT{x0, top, x1, top + 3 * kGrid}, "", DT_CENTER));
    if (memo) {
        // The memo's text: what the memo dialog edits and the build hands to the object.
        CODTextComponent* note = Text("MEMO_TEXT", RECT{x0 + 2, top + 2, x1 - 2, bottom - 2}, "Memo", DT_LEFT);
        note->SetProperty(CODBoolProperty(OD_PROP_MULTILINE, TRUE));
        note->SetProperty(CODBoolProperty(OD_PROP_WORDBREAK, TRUE));
        note->SetProperty(CODIntProperty(OD_PROP_VERT_ALIGNMENT, static_cast<int>(DT_TOP)));
        add(note);
    }

    const std::string name = Field(spec.m_name, sizeof spec.m_name);
    add(Text("NAME_TXT", RECT{x0, 0, x1, kRow}, name, DT_CENTER));
    CODTextComponent* altName = Text("ALTNAME_TXT", RECT{x0, 0, x1, kRow}, "NoName", DT_CENTER);
    Hide(altName);
    add(altName);

    // The parameter labels come before the port texts: a label is found by its prefix, digit
    // and ending, which "PARn_TXT" shares.
    int y = bottom + kRow;
    for (const std::string& p : pars) {
        add(Text(p.substr(0, 4) + "TXT", RECT{x0 + kGrid, y, x1, y + kRow}, "", DT_LEFT));
        add(Box(p.substr(0, 4) + "MARK", RECT{x0, y + 4, x0 + 4, y + 8}, kMarkColour));
        y += kRow;
    }

    for (int side = 0; side < 2; ++side) {
        const auto& ports = side == 0 ? left : right;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const std::string& p = ports[i];
            const int cy = top + kRow * (static_cast<int>(i) + 1 + skip);
            const int x = side == 0 ? x0 : x1;
            add(Box(p + "_PORT", side == 0 ? RECT{0, cy - 3, x0, cy + 3} : RECT{x1, cy - 3, x1 + kGrid, cy + 3},
                    0xFFFFFF));
            // Beside a plot the texts keep to the margin left of its box.
            const int middle = plot ? x0 + 8 * kGrid - 2 : (x0 + x1) / 2;
            const RECT r = side == 0 ? RECT{x0 + 2, cy - kGrid, middle, cy + kGrid}
                                     : RECT{middle, cy - kGrid, x1 - 2, cy + kGrid};
            add(Text(p + "_TXT", r, qualifier(p), side == 0 ? DT_LEFT : DT_RIGHT));
            auto* port = new CODCirclePort;
            port->Create(side == 0 ? x - kGrid / 2 : x + kGrid / 2, cy, CODCirclePort::kDefaultRadius);
            Name(port, p);
            sym->AddPort(port);
        }
    }

    for (const HotSpot& h : HotSpotsOf(code, x0, x1, top, bottom)) {
        const std::string role(h.port, std::strlen(h.port) - 4);  // without "_HIT"
        // See-through: captions may reach over a neighbour's box and the body's frame.
        CODTextComponent* caption = Text(role + "_LBL", h.captionBox, h.caption, h.align);
        caption->SetValue(OD_PROP_FILL_TRANSPARENT, 1);
        add(caption);
        auto* button = new CODCirclePort;
        button->Create(h.at.x, h.at.y, 4);
        Name(button, h.port);
        sym->AddPort(button);
    }

    add(Text("ID_TXT", RECT{x0, bottom, x1, bottom + kRow}, "[?]", DT_CENTER));
    CODTextComponent* altId = Text("ALTID_TXT", RECT{x0, bottom, x1, bottom + kRow}, "[?]", DT_CENTER);
    Hide(altId);
    add(altId);

    sym->SetName(CString(("Sym_" + name).c_str()));
    CODRgn region;
    sym->UpdateRegion(region, FALSE);

    std::vector<BYTE> out;
    CArchive ar(out);
    sym->Serialize(ar);
    return out;
}

std::string CheckSymbolFile(std::span<const BYTE> bytes, const CmpSpec& spec, int code) {
    SmartPtr<KTSymbol> s(new KTSymbol);
    if (!s->BuildFromBytes(bytes, code, &spec)) return "the symbol does not build from its file";
    std::string problems;
    auto need = [&](const std::string& child) {
        if (!s->FindChildByName(CString(child.c_str()))) problems += " missing " + child + ";";
    };
    for (const char* c : {"NAME_TXT", "ID_TXT", "ALTID_TXT", "ALTNAME_TXT"}) need(c);
    std::set<std::string> portNames;
    for (int i = 0; i < s->GetPortCount(); ++i) portNames.insert(s->GetPort(i)->GetName().GetString());
    int pars = 0;
    for (const PortSpec& p : spec.m_ports) {
        if (!p.m_type || p.m_type == 'U') continue;
        const std::string port = Field(p.m_name, sizeof p.m_name);
        if (Starts(port, "PAR") && LabelOnlyParameters(code)) {
            if (portNames.count(port) || s->FindChildByName(CString((port + "_PORT").c_str())))
                problems += " " + port + " is shown, never linked, yet has a port;";
        } else {
            need(port + "_TXT");
            need(port + "_PORT");
            if (!portNames.count(port)) problems += " no port " + port + ";";
        }
        if (Starts(port, "PAR")) {
            ++pars;
            CODComponent* label = s->FindParameterLabel("PAR", port[3] - '0');
            if (!label || label->GetName() != CString((port.substr(0, 4) + "TXT").c_str()))
                problems += " " + port + " finds no label of its own;";
        }
    }
    if (s->GetParCount() != std::min(pars, KTSymbol::kMaxParameters))
        problems += " parameter count " + std::to_string(s->GetParCount()) + " for " + std::to_string(pars) + " PAR ports;";
    switch (code) {
        case KTSymbol::kPlot:
            for (const char* c : {"PLOTBOX", "X1_TXT", "X2_TXT", "Y1_TXT", "Y2_TXT"}) need(c);
            break;
        case KTSymbol::kHopIn:
        case KTSymbol::kHopOut: need("Polygon"); break;
        case KTSymbol::kMemo:
            need("BoundBox");
            need("MEMO_TEXT");
            break;
        case KTSymbol::kProcessorBox:
        case KTSymbol::kIterator:
            need("BoundBox");
            need("BOX_TXT");
            break;
        default: break;
    }
    for (const std::string& spot : HotSpotNames(code))
        if (!portNames.count(spot)) problems += " no hot spot " + spot + ";";

    // Written and read back, a built symbol writes the same bytes again. A plot's table takes
    // its reading size on the first reading, so plots are compared from the second writing on.
    auto write = [](KTSymbol& k) {
        std::vector<BYTE> out;
        CArchive ar(out);
        k.Serialize(ar);
        return out;
    };
    auto read = [](const std::vector<BYTE>& b, KTSymbol& k) {
        CArchive ar(std::span<const BYTE>(b.data(), b.size()));
        k.Serialize(ar);
    };
    try {
        std::vector<BYTE> once = write(*s);
        SmartPtr<KTSymbol> back(new KTSymbol);
        read(once, *back);
        std::vector<BYTE> twice = write(*back);
        if (code == KTSymbol::kPlot) {
            SmartPtr<KTSymbol> again(new KTSymbol);
            read(twice, *again);
            once = std::move(twice);
            twice = write(*again);
        }
        if (once != twice) problems += " its record does not read back to the same bytes;";
    } catch (const CException& e) {
        problems += std::string(" its record does not read back: ") + e.Message() + ";";
    }
    return problems;
}

}  // namespace cmpgen
