// Two scenes painted into a 1920 x 1080 image, each against the same drawing made with QPainter
// directly.
//
// Sheet: a sheet of a circuit of the shipped components (every symbol of the component folder
// placed again and again until the frame is full, each under a name of its own), drawn by the
// model through the drawing context. Its labels are the texts the symbols draw, distinct and in
// the symbols' fonts; the reference draws the same shapes and labels, caught from one drawing,
// with QPainter. Each figure is taken three ways: a new context each frame over the thread's
// cache (a printout, a first paint, a picture for the clipboard), one context kept across
// frames (a window), and a new context with an empty cache each frame (the first frame ever).
//
// Synthetic: 10,000 primitives (rectangles, ellipses, the one word "Gain" and arrowed links),
// through the context and as a drawing of the same components through the model; the whole
// scene and each kind alone. Each is against QPainter drawing the picture it draws (the
// model's shapes a pixel larger than the context's, its texts in framed boxes).
//
// Every pair's two frames are the same picture: each Against row prints pixels_differing, the
// pixels in which the subject's first frame and the reference's differ.
//
// The Against benchmarks give the goals' ratios themselves (whole scenes at most 2x, texts at
// most 2.5x): each iteration paints the direct frame and the other back to back on the
// thread's CPU clock, in turn first, and the median and spread of the pairs' ratios are printed
// with the load and the core; the context names the CPU and the fonts each face resolved to.
#include <benchmark/benchmark.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "caught.h"
#include "paired.h"
#include "pictures.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/codepage.h"
#include "vld/diagram/line.h"
#include "vld/diagram/model.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/text.h"
#include "vld/qt_dc.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kItems = 10000;
constexpr int kAll = -1;  // the mixed scene; 0 to 3 one kind alone

struct Item {
    int kind;  // 0 rectangle, 1 ellipse, 2 text, 3 link
    QRect box;
};

const std::vector<Item>& scene() {
    static const std::vector<Item> items = [] {
        std::vector<Item> v;
        const int columns = 125, cell = kWidth / columns;  // 15 pixels
        for (int i = 0; i < kItems; ++i) {
            const int x = (i % columns) * cell, y = (i / columns) * 13 % (kHeight - 16);
            v.push_back({i % 4, QRect(x, y, cell - 3, 11)});
        }
        return v;
    }();
    return items;
}

bool wanted(const Item& it, int kind) { return kind == kAll || it.kind == kind; }

LOGFONT arial() {
    LOGFONT lf{};
    lf.lfHeight = -9;
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "Arial");
    return lf;
}

void throughTheContext(QImage& image, int kind) {
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(CFont(arial()));
    for (const Item& it : scene()) {
        if (!wanted(it, kind)) continue;
        const QRect& b = it.box;
        dc.SelectObject(CPen(PS_SOLID, 0, 0x000000));
        switch (it.kind) {
            case 0:
                dc.SelectObject(CBrush(0x00C0FFFF));
                dc.Rectangle(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                break;
            case 1:
                dc.SelectObject(CBrush(0x00FFC0C0));
                dc.Ellipse(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                break;
            case 2: dc.TextOut(b.left(), b.top(), "Gain"); break;
            default: {
                dc.MoveTo(b.left(), b.center().y());
                dc.LineTo(b.right(), b.center().y());
                const POINT head[] = {{b.right(), b.center().y()}, {b.right() - 4, b.center().y() - 3},
                                      {b.right() - 4, b.center().y() + 3}};
                dc.SelectObject(CBrush(0x000000));
                dc.Polygon(head, 3);
            }
        }
    }
}

void setFill(CODComponent* c, COLORREF color) {
    CODFillProperties fill;
    c->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(FALSE);
    fill.SetBrushStyle(0);
    fill.SetColor(color);
    c->SetProperty(fill);
}

// The scene as a drawing: rectangle, ellipse, text and line components, the lines with an
// arrow head at their end.
SmartPtr<CODModel> makeDrawing(int kind) {
    SmartPtr<CODModel> m(new CODModel);
    m->SetCanvasSize(SIZE{kWidth, kHeight});
    CMeasuringDC measure;
    for (const Item& it : scene()) {
        if (!wanted(it, kind)) continue;
        const QRect& b = it.box;
        switch (it.kind) {
            case 0: {
                auto* r = new CODRectComponent;
                r->Create(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                setFill(r, 0x00C0FFFF);
                m->AppendChild(r);
                break;
            }
            case 1: {
                auto* e = new CODEllipseComponent;
                e->Create(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
                setFill(e, 0x00FFC0C0);
                m->AppendChild(e);
                break;
            }
            case 2: {
                auto* t = new CODTextComponent;
                t->CreateInRect(RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1}, &measure);
                t->SetText("Gain");
                CODFontProperties font;
                t->GetProperty(OD_PROP_FONT, font);
                font.SetFaceName("Arial");
                font.SetHeight(9);
                t->SetProperty(font);
                m->AppendChild(t);
                break;
            }
            default: {
                auto* l = new CODLineComponent;
                l->Create(std::vector<POINT>{{b.left(), b.center().y()}, {b.right(), b.center().y()}});
                auto* head = new CODArrowEndpoint;
                head->SetLength(4);
                head->SetWidth(6);
                l->SetEndEndpoint(head);
                m->AppendChild(l);
            }
        }
    }
    return m;
}

CODModel& drawing(int kind) {
    static SmartPtr<CODModel> models[5];
    SmartPtr<CODModel>& m = models[kind + 1];
    if (!m) m = makeDrawing(kind);
    return *m;
}

void throughTheModel(QImage& image, int kind) {
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    drawing(kind).Draw(&dc);
}

// The scene drawn with QPainter as the picture it stands against: what the context draws (the
// graphics interface's shapes, which leave out their right and bottom edges, and a bare text),
// or what the model draws (its shapes cover their last row and column; a text component is a
// framed white box with its text centred in it, clipped to it).
template <bool Model>
void withQPainter(QImage& image, int kind) {
    QPainter painter(&image);
    QFont font("Arial");
    font.setPixelSize(9);
    painter.setFont(font);
    for (const Item& it : scene()) {
        if (!wanted(it, kind)) continue;
        const QRect& b = it.box;
        const QRect shape = Model ? b : b.adjusted(0, 0, -1, -1);
        painter.setPen(QPen(Qt::black, 0));
        switch (it.kind) {
            case 0:
                painter.setBrush(QColor(0xFF, 0xFF, 0xC0));
                painter.drawRect(shape);
                break;
            case 1:
                painter.setBrush(QColor(0xC0, 0xC0, 0xFF));
                painter.drawEllipse(shape);
                break;
            case 2:
                if constexpr (Model) {
                    // The word is wider than its box: centred, it starts 3 pixels before it.
                    painter.setBrush(Qt::white);
                    painter.drawRect(shape);
                    painter.setClipRect(shape);
                    painter.drawText(QPoint(b.left() - 3, b.top() + 9), QStringLiteral("Gain"));
                    painter.setClipping(false);
                } else {
                    painter.drawText(QPoint(b.left(), b.top() + 8), QStringLiteral("Gain"));
                }
                break;
            default: {
                const int y = b.center().y();
                painter.drawLine(b.left(), y, b.right(), y);
                const QPoint head[] = {{b.right(), y}, {b.right() - 4, y - 3}, {b.right() - 4, y + 3}};
                painter.setBrush(Qt::black);
                painter.drawPolygon(head, 3);
            }
        }
    }
}

using Paint = void (*)(QImage&, int);

template <Paint P>
void BM_Frame(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        P(image, kAll);
        benchmark::DoNotOptimize(image.constBits());
    }
    vld::bench::ReportMachine(state);
}

// Argument: the kind (-1 the mixed scene). Reported: the median of the pairs' ratios and their
// spread (lowest, highest).
template <Paint Subject, Paint Reference>
void BM_Against(benchmark::State& state, const char* name) {
    const int kind = static_cast<int>(state.range(0));
    QImage direct(kWidth, kHeight, QImage::Format_RGB32), image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    direct.fill(Qt::white);
    Subject(image, kind);  // the drawing and the fonts made before the first pair
    Reference(direct, kind);
    vld::bench::ReportPixels(state, std::string(name) + "/kind:" + std::to_string(kind), image, direct);
    vld::bench::RunPairs(
        state,
        [&] {
            image.fill(Qt::white);
            direct.fill(Qt::white);
        },
        [&] {
            Subject(image, kind);
            benchmark::DoNotOptimize(image.constBits());
        },
        [&] { Reference(direct, kind); });
}

void kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("kind")->Arg(kAll)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(31);
}

// Each pair draws one picture both ways: pixels_differing counts what differs.
template <Paint Subject, Paint Reference>
benchmark::internal::Benchmark* against(const char* name) {
    return benchmark::RegisterBenchmark(name, [name](benchmark::State& state) {
        BM_Against<Subject, Reference>(state, name);
    });
}

[[maybe_unused]] const bool kAgainstRegistered = [] {
    against<throughTheContext, withQPainter<false>>("Against/DrawingContext")->Apply(kinds);
    against<throughTheModel, withQPainter<true>>("Against/Model")->Apply(kinds);
    return true;
}();
BENCHMARK(BM_Frame<throughTheContext>)->Name("Frame/DrawingContext")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame<throughTheModel>)->Name("Frame/Model")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame<withQPainter<true>>)->Name("Frame/QPainter")->Unit(benchmark::kMillisecond);

// ---- a real sheet -----------------------------------------------------------------------------

// The sheet's model, and its drawing caught once to draw again with QPainter.
struct Sheet {
    SmartPtr<CKTModel> model;
    vld::bench::Caught caught;
    // The symbols' first font made bold and two pixels taller, as a sheet's notes may be:
    // every other label in it gives texts in two fonts interleaved.
    vld::bench::CaughtFont second;
    int symbols = 0;
};

// Every symbol of the component folder, again and again in rows until the frame is full, each
// named as a user names them; then drawn once to catch its shapes and labels.
const Sheet& sheet() {
    static const std::unique_ptr<Sheet> made = [] {
        auto s = std::make_unique<Sheet>();
        auto& build = vld::circuit::testing::ProcessBuilder(0);
        if (!build.Loaded()) return s;
        s->model = SmartPtr<CKTModel>(new CKTModel);
        s->model->SetCanvasSize(SIZE{kWidth, kHeight});
        std::vector<int> codes;
        for (int code = 0; code < 0x1000; ++code)
            if (build.Table().Has(code)) codes.push_back(code);
        int x = 10, y = 10, rowHeight = 0;
        for (std::size_t k = 0; !codes.empty() && y < kHeight; ++k) {
            const int code = codes[k % codes.size()];
            SmartPtr<KTSymbol> symbol = build.Make(code);
            if (!symbol) {
                if (k >= codes.size() && s->symbols == 0) break;
                continue;
            }
            CODRgn region;
            symbol->UpdateRegion(region, FALSE);  // its extent, which a built symbol has yet to work out
            const CRect bounds = symbol->GetExtentRect();
            if (x + bounds.Width() > kWidth - 10) {
                x = 10;
                y += rowHeight + 12;
                rowHeight = 0;
                if (y + bounds.Height() > kHeight) break;
            }
            symbol->Translate(x - bounds.left, y - bounds.top);
            const CmpSpec* spec = build.Table().GetCmpSpec(code);
            const std::string token(spec->m_token, strnlen(spec->m_token, sizeof spec->m_token));
            symbol->SetLabelText(CString((token + "_" + std::to_string(k / codes.size() + 1)).c_str()), TRUE);
            symbol->UpdateLabels(spec);
            s->model->AppendChild(symbol.get());
            ++s->symbols;
            x += bounds.Width() + 14;
            rowHeight = std::max<int>(rowHeight, bounds.Height());
        }
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        vld::bench::Catcher catcher(painter, s->caught);
        s->model->Draw(&catcher);
        if (!s->caught.fonts.empty()) {
            LOGFONT lf = s->caught.fonts.front().logFont;
            lf.lfWeight = FW_BOLD;
            lf.lfHeight += lf.lfHeight < 0 ? -2 : 2;
            s->second = {lf, vld::qt::fontFor(lf, std::abs(lf.lfHeight ? lf.lfHeight : 16))};
        }
        // To look at the scene: VLD_SHEET_PNG=<file>.
        if (const char* to = std::getenv("VLD_SHEET_PNG")) {
            painter.end();
            image.save(QString::fromLocal8Bit(to));
        }
        return s;
    }();
    return *made;
}

// The font of the label at index: its own, or with two fonts every other one in the second.
const vld::bench::CaughtFont& fontOf(const Sheet& s, std::size_t index, bool twoFonts) {
    return twoFonts && index % 2 ? s.second : s.caught.fonts[std::size_t(s.caught.labels[index].font)];
}

// Each label as the model draws it: its font selected, its colour, its alignment and its clip.
void sheetLabels(CDC& dc, bool twoFonts) {
    const Sheet& s = sheet();
    for (const vld::bench::CaughtStroke& st : s.caught.strokes) {
        if (st.kind != vld::bench::CaughtStroke::kText) continue;
        const auto i = std::size_t(st.label);
        const vld::bench::CaughtLabel& l = s.caught.labels[i];
        dc.SaveDC();
        if (st.clip) dc.IntersectClipRect(st.clip->left(), st.clip->top(), st.clip->right() + 1, st.clip->bottom() + 1);
        dc.SelectObject(CFont(fontOf(s, i, twoFonts).logFont));
        dc.SetTextColor(RGB(l.color.red(), l.color.green(), l.color.blue()));
        dc.SetBkMode(l.background ? OPAQUE : TRANSPARENT);
        if (l.background) dc.SetBkColor(RGB(l.background->red(), l.background->green(), l.background->blue()));
        dc.SetTextAlign(l.align);
        dc.TextOut(l.at.x(), l.at.y(), l.text);
        dc.RestoreDC(-1);
    }
}

void sheetWithQPainter(QPainter& p, bool textsOnly, bool twoFonts) {
    const Sheet& s = sheet();
    vld::bench::Replay(p, s.caught, textsOnly, [&](std::size_t i) -> const vld::bench::CaughtFont& {
        return fontOf(s, i, twoFonts);
    });
}

enum class Context { kNew, kKept, kCold };
enum class Part { kWhole, kTexts, kTextsInTwoFonts };

// A frame of the sheet, the whole of it through the model or its labels alone, on a painter
// kept across frames or made anew.
void BM_SheetAgainst(benchmark::State& state) {
    const auto context = Context(state.range(0));
    const auto part = Part(state.range(1));
    const Sheet& s = sheet();
    if (!s.model || s.caught.labels.empty()) {
        state.SkipWithError("no component folder: run from the staging tree or set VLD_STAGE");
        return;
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32), direct(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The kept context's painter and the thread's cache live across the frames; the cold
    // frames each start with an empty cache.
    std::optional<QPainter> keptPainter;
    std::unique_ptr<CQtPainterDC> kept;
    if (context == Context::kKept) {
        keptPainter.emplace(&image);
        kept = std::make_unique<CQtPainterDC>(*keptPainter);
    }
    auto draw = [&](CDC& dc) {
        if (part == Part::kWhole) s.model->Draw(&dc);
        else sheetLabels(dc, part == Part::kTextsInTwoFonts);
    };
    auto subject = [&] {
        if (kept) {
            draw(*kept);
            return;
        }
        QPainter painter(&image);
        if (context == Context::kCold) {
            CQtPaintCache empty;
            CQtPainterDC dc(painter, empty);
            draw(dc);
        } else {
            CQtPainterDC dc(painter);
            draw(dc);
        }
    };
    auto reference = [&] {
        QPainter painter(&direct);
        sheetWithQPainter(painter, part != Part::kWhole, part == Part::kTextsInTwoFonts);
    };
    direct.fill(Qt::white);
    subject();  // the fonts made and, but for the cold frames, the texts shaped before the first pair
    reference();
    vld::bench::ReportPixels(state,
                             "Sheet/Against/context:" + std::to_string(state.range(0)) +
                                 "/part:" + std::to_string(state.range(1)),
                             image, direct);
    vld::bench::Pairs pairs;
    bool subjectFirst = false;
    for (auto _ : state) {
        if (kept) keptPainter->fillRect(image.rect(), Qt::white);
        else image.fill(Qt::white);
        direct.fill(Qt::white);
        const auto [a, b] = vld::bench::TimePair(subjectFirst, subject, reference);
        pairs.Add(a, b);
        benchmark::DoNotOptimize(image.constBits());
    }
    pairs.Report(state);
    vld::bench::ReportMachine(state);
    state.counters["labels"] = double(s.caught.labels.size());
    state.counters["symbols"] = s.symbols;
}
BENCHMARK(BM_SheetAgainst)
    ->Name("Sheet/Against")
    // context 0 new, 1 kept, 2 cold; part 0 whole, 1 labels, 2 labels in two fonts interleaved
    ->ArgNames({"context", "part"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(31);

// The scene's facts: how many labels it draws, how many distinct, how many of them fall wholly
// outside the frame (the last row's parameter labels hang below it), and the fonts each face
// resolved to.
void addSceneContext() {
    const Sheet& s = sheet();
    std::set<std::string> distinct;
    std::size_t outside = 0;
    const QRectF frame(0, 0, kWidth, kHeight);
    for (const vld::bench::CaughtLabel& l : s.caught.labels) {
        distinct.insert(l.text);
        const QFontMetricsF metrics(s.caught.fonts[std::size_t(l.font)].font);
        outside += !vld::bench::LabelCell(l, metrics).intersects(frame);
    }
    benchmark::AddCustomContext("sheet", std::to_string(s.symbols) + " symbols, " + std::to_string(s.caught.labels.size()) +
                                             " labels drawn (" + std::to_string(distinct.size()) + " distinct, " +
                                             std::to_string(outside) + " wholly outside the frame) in " +
                                             std::to_string(s.caught.fonts.size()) + " fonts");
    std::map<std::string, std::string> faces;
    QFont synthetic("Arial");
    faces["Arial"] = QFontInfo(synthetic).family().toStdString();
    for (const vld::bench::CaughtFont& f : s.caught.fonts) faces[f.logFont.lfFaceName] = QFontInfo(f.font).family().toStdString();
    std::string found;
    for (const auto& [asked, got] : faces) found += (found.empty() ? "" : ", ") + asked + " -> " + got;
    benchmark::AddCustomContext("fonts", found);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return vld::bench::Main(argc, argv, addSceneContext);
}
