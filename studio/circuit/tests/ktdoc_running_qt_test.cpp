// A running sheet drawn through the Qt drawing context: the document compiles, loads and runs
// its circuit on the simulated rack, and the run-time refresh puts the device's values into the
// value display and the buffer's samples into the plot, drawn off screen and copied by the
// view. With VLD_RUNNING_PNG set the picture is also saved there (the screenshot script does so
// under a virtual X server).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ktdoc_commands_support.h"
#include "vld/diagram/text.h"
#include "vld/qt_dc.h"

namespace {

using namespace ktdoc_commands_test;
using vld::circuit::testing::kConst;
using vld::circuit::testing::kGain;
using vld::circuit::testing::kParTag;
using vld::circuit::testing::kSink;
using vld::circuit::testing::kValueDisplay;

constexpr int kScale = 2;
constexpr int kWidth = 500, kHeight = 372;

// A raster the view paints plots into, mapped so that it holds one logical rectangle.
class QtSurface : public IWindowSurface {
public:
    explicit QtSurface(const CRect& logical)
        : image(logical.Width() * kScale, logical.Height() * kScale, QImage::Format_RGB32), painter(&image), dc(painter) {
        image.fill(Qt::white);
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowOrg(logical.left, logical.top);
        dc.SetWindowExt(1, 1);
        dc.SetViewportExt(kScale, kScale);
    }
    CSize GetSize() const override { return CSize(image.width(), image.height()); }
    CDC* GetDC() override { return &dc; }
    BOOL CopyTo(CDC*, const RECT&) override { return FALSE; }
    QImage image;
    QPainter painter;
    CQtPainterDC dc;
};

// The sheet's window: a picture of the whole sheet that the refresh paints into.
class QtSheetView : public RecordingView {
public:
    explicit QtSheetView(CKTDoc& d) : RecordingView(d), screen(kWidth * kScale, kHeight * kScale, QImage::Format_RGB32) {
        screen.fill(Qt::white);
    }
    void PaintAll() {
        Paint([&](CDC& dc) {
            CKTModel& sheet = *doc.GetCurrentPage()->model;
            for (int i = 0; i < sheet.GetChildCount(); ++i) sheet.GetChild(i)->Draw(&dc);
        });
    }
    CRect GetVisibleArea() const override { return CRect(0, 0, kWidth, kHeight); }
    void RedrawComponent(CODComponent* c) override {
        ++redraws;
        Paint([&](CDC& dc) { c->Draw(&dc); });
    }
    std::unique_ptr<IWindowSurface> CreateOffscreen(const CRect& logical) override {
        return std::make_unique<QtSurface>(logical);
    }
    void CopyOffscreen(IWindowSurface& surface, const CRect& logical) override {
        auto& s = static_cast<QtSurface&>(surface);
        s.painter.end();
        QPainter p(&screen);
        p.drawImage(logical.left * kScale, logical.top * kScale, s.image);
        ++copies;
    }

    QImage screen;
    int redraws = 0, copies = 0;

private:
    template <class F>
    void Paint(F draw) {
        QPainter painter(&screen);
        CQtPainterDC dc(painter);
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(1, 1);
        dc.SetViewportExt(kScale, kScale);
        draw(dc);
    }
};

int Count(const QImage& image, const CRect& logical, QRgb colour) {
    int n = 0;
    for (int y = logical.top * kScale; y < logical.bottom * kScale; ++y)
        for (int x = logical.left * kScale; x < logical.right * kScale; ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

int CodeNamed(const CircuitBuilder& b, const char* name) {
    for (int code = 1; code < CCmpSpecTable::kSlots; ++code)
        if (b.Table().Has(code) && std::string(b.Table().GetCmpSpec(code)->m_name) == name) return code;
    ADD_FAILURE() << "no component " << name;
    return 0;
}

class RunningSheet : public CircuitDocTest {};

TEST_F(RunningSheet, PlotAndValueDisplayShowTheDevice) {
    CKTDoc doc;
    QtSheetView view(doc);
    doc.AddPage();
    CKTModel& sheet = *doc.GetPage(0)->model;
    sheet.SetSheetName("Running");
    KTSymbol* source = builder.Place(sheet, kConst, 20, 30);
    KTSymbol* gain = builder.Place(sheet, kGain, 150, 30);
    KTSymbol* sink = builder.Place(sheet, kSink, 290, 30);
    KTSymbol* tag = builder.Place(sheet, kParTag, 20, 120);
    KTSymbol* display = builder.Place(sheet, kValueDisplay, 290, 120);
    KTSymbol* buffer = builder.Place(sheet, CodeNamed(builder, "BlockBuf"), 150, 190);
    KTSymbol* plot = builder.Place(sheet, CodeNamed(builder, "Plot"), 290, 180);
    ASSERT_TRUE(source && gain && sink && tag && display && buffer && plot);
    source->SetParameter(1, 0.75f);
    gain->SetParameter(1, 1.5f);
    tag->SetLabelText("Gain", TRUE);
    builder.Link(sheet, source, "OUT1", gain, "INP1");
    builder.Link(sheet, gain, "OUT1", sink, "INP1");
    builder.Link(sheet, tag, "OUT1", gain, "PAR1");
    builder.Link(sheet, gain, "OUT1", display, "INP1");
    builder.Link(sheet, source, "OUT1", buffer, "INP1");
    builder.Link(sheet, buffer, "OUT1", plot, "INP1");
    // One trace of 200 float samples from the start of the buffer, refreshed at weight 1.
    plot->SetParameter(1, 1.0f);
    plot->SetParameter(2, 200.0f);
    plot->SetParameter(3, 0.0f);
    plot->SetParameter(4, 1.0f);
    plot->m_colValues[0] = 1.0f;
    plot->m_colValues[1] = 200.0f;
    plot->m_colValues[2] = 0.0f;
    plot->SetLabelText("Scope", TRUE);
    plot->UpdateLabels(studio.GetCmpSpec(plot->GetCode()));
    plot->UpdateAxisLabels();
    doc.SelectPage(0);

    doc.SetDeviceWord(0x10001);
    ASSERT_EQ(doc.ConnectDevice(), 0x10001);
    ASSERT_TRUE(doc.CompileAndBuild()) << ::testing::PrintToString(frame.output.lines);
    ASSERT_TRUE(doc.LoadChain()) << ::testing::PrintToString(frame.output.lines);
    ASSERT_EQ(doc.RunCircuit(), CKTDoc::kRunning);
    view.PaintAll();

    // What the device holds: a sine in the buffer and a value at the gain's output.
    CKTco& object = doc.GetKTco();
    const TargetRecord* plotProbe = nullptr;
    for (const auto& r : doc.GetCompiler().Probes())
        if (r->helper == plot) plotProbe = r.get();
    ASSERT_NE(plotProbe, nullptr);
    std::vector<float> samples(200);
    for (int k = 0; k < 200; ++k) samples[static_cast<std::size_t>(k)] = 0.8f * static_cast<float>(std::sin(k * 0.1));
    std::string name = plotProbe->name.GetString();
    ASSERT_EQ(object.WriteTag(name.data(), samples.data(), 0, 200), 1);
    vld::sim::Processor& dsp = vld::sim::instance().device(1, 0)->dsps.at(0);
    dsp.chain.at(static_cast<std::size_t>(gain->ComponentIndex() - 1)).params[0] = std::bit_cast<std::uint32_t>(1.125f);

    // The refresh timer: value displays every tick, the plot once in ten.
    doc.SetDisplayMark(2);
    for (int tick = 0; tick < 10; ++tick) doc.RefreshRunTimeDisplays(0, nullptr);
    EXPECT_EQ(view.copies, 1);
    EXPECT_GE(view.redraws, 10);

    auto* value = dynamic_cast<CODTextComponent*>(display->FindChildByName("NAME_TXT"));
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->GetText().GetString(), "1.125");
    EXPECT_FLOAT_EQ(plot->m_data[10], samples[10]);

    // Trace 0 is 0x00FFFF (yellow on screen), inside the plot box only.
    const CRect box = plot->FindChildByName("PLOTBOX")->GetBounds();
    const QRgb trace = qRgb(0xFF, 0xFF, 0x00);
    EXPECT_GT(Count(view.screen, box, trace), 150);
    EXPECT_EQ(Count(view.screen, CRect(0, 0, kWidth, kHeight), trace), Count(view.screen, box, trace));
    // The copied raster keeps the box's own black behind the trace.
    EXPECT_GT(Count(view.screen, box, qRgb(0, 0, 0)), box.Width() * box.Height() * kScale * kScale / 2);
    // The value is drawn: the display's text box holds dark pixels of its digits.
    const CRect text = value->GetBounds();
    EXPECT_GT(Count(view.screen, text, qRgb(0, 0, 0)), 10);

    if (const char* png = std::getenv("VLD_RUNNING_PNG")) {
        EXPECT_TRUE(view.screen.save(png)) << png;
    }
}

}  // namespace
