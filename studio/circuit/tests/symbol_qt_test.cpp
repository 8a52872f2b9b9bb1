// Component symbols built from the staged component folder and drawn through the Qt drawing
// context: a run-time plot shows its traces in their colours. With VLD_SYMBOLS_PNG set the
// picture is also saved there (the screenshot script does so under a virtual X server).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "vld/circuit/ktstudio.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/qt_dc.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() { return fs::path(std::getenv("VLD_STAGE")) / "CmpSym"; }

struct Studio : IKTStudio {
    const CmpSpec* GetCmpSpec(int code) const override { return table.Has(code) ? table.GetCmpSpec(code) : nullptr; }
    int GetDeviceFamily() const override { return 0; }
    bool IsMacroDesign() const override { return false; }
    CCmpSpecTable table;
};

class SymbolPicture : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<CString> messages;
        ASSERT_TRUE(studio.table.LoadComponentSpecs(Folder(), messages));
        KTSetStudio(&studio);
    }
    void TearDown() override { KTSetStudio(nullptr); }

    // The component of that name, built from its symbol file and placed at (x, y).
    SmartPtr<KTSymbol> Place(const char* name, int x, int y) {
        for (int code = 1; code < CCmpSpecTable::kSlots; ++code) {
            if (!studio.table.Has(code)) continue;
            const CmpSpec* spec = studio.table.GetCmpSpec(code);
            if (std::string(spec->m_name) != name) continue;
            SmartPtr<KTSymbol> s(new KTSymbol);
            const std::string token(spec->m_token);
            EXPECT_TRUE(s->BuildFromSpec(Folder() / (token + ".sym"), code | (spec->m_class << 12), spec)) << name;
            s->MoveTo(x, y);
            return s;
        }
        ADD_FAILURE() << "no component " << name;
        return SmartPtr<KTSymbol>(new KTSymbol);
    }

    Studio studio;
};

int Count(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

TEST_F(SymbolPicture, PlotDrawsItsTracesInTheirColours) {
    SmartPtr<KTSymbol> gain = Place("Gain", 12, 24);
    SmartPtr<KTSymbol> plot = Place("Plot", 186, 12);
    SmartPtr<KTSymbol> iterator = Place("Iterator", 12, 110);
    gain->SetLabelText("Gain1", TRUE);
    gain->SetAddress(0x10000003);
    gain->SetTSlice(1);
    gain->UpdateLabels(studio.table.GetCmpSpec(gain->GetCode()));

    // Two traces of 200 points: a sine and a slower cosine, interleaved.
    plot->SetParameter(4, 2.0f);
    plot->m_colValues[0] = 1.0f;
    plot->m_colValues[1] = 200.0f;
    plot->m_colValues[2] = 0.0f;
    for (int k = 0; k < 200; ++k) {
        plot->m_data[2 * k] = 0.8f * static_cast<float>(std::sin(k * 0.1));
        plot->m_data[2 * k + 1] = 0.5f * static_cast<float>(std::cos(k * 0.04));
    }
    plot->UpdateAxisLabels();
    plot->SetLabelText("Scope", TRUE);
    plot->UpdateLabels(studio.table.GetCmpSpec(plot->GetCode()));

    const int scale = 3;
    QImage image(390 * scale, 330 * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        CQtPainterDC dc(painter);
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(1, 1);
        dc.SetViewportExt(scale, scale);
        for (KTSymbol* s : {gain.get(), plot.get(), iterator.get()}) s->Draw(&dc);
    }
    const CRect box = plot->FindChildByName("PLOTBOX")->GetBounds();
    const QRect area(box.left * scale, box.top * scale, box.Width() * scale, box.Height() * scale);
    // Trace 0 is 0x00FFFF (yellow on screen), trace 1 0xFFFF00 (cyan).
    EXPECT_GT(Count(image, area, qRgb(0xFF, 0xFF, 0x00)), 150);
    EXPECT_GT(Count(image, area, qRgb(0x00, 0xFF, 0xFF)), 150);
    // Nothing of the traces leaks outside the plot box.
    const QRect all = image.rect();
    EXPECT_EQ(Count(image, all, qRgb(0xFF, 0xFF, 0x00)), Count(image, area, qRgb(0xFF, 0xFF, 0x00)));

    if (const char* png = std::getenv("VLD_SYMBOLS_PNG")) {
        EXPECT_TRUE(image.save(png)) << png;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
