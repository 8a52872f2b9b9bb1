#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "vld/diagram/pointcomp.h"
#include "vld/diagram/property.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/mypicwind.h"
#include "vld/macros/support.h"

namespace {

// Records where its symbol stood while it was drawn: a picture that moved the symbol to draw
// it would show here, whatever the allocator does.
class BoundsProbe : public CODComponent {
public:
    void OnDraw(CDC*) override { seen.push_back(GetParent()->GetBounds()); }
    std::vector<CRect> seen;
};

struct Picture : ::testing::Test {
    void SetUp() override {
        symbol = new CDiagramSymbol;
        symbol->AddProperty(CODBoolProperty(kPropMacroSymbol, TRUE));
        auto* box = new CODRectComponent;
        ASSERT_TRUE(box->Create(300, 200, 360, 240));
        ASSERT_TRUE(symbol->AppendChild(box));
        probe = new BoundsProbe;
        ASSERT_TRUE(symbol->AppendChild(probe));
        CODRgn region;
        symbol->UpdateRegion(region, FALSE);
    }

    // The box of pixels that are not white.
    static QRect Inked(const QImage& image) {
        QRect inked;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) inked |= QRect(x, y, 1, 1);
        return inked;
    }

    SmartPtr<CDiagramSymbol> symbol;
    BoundsProbe* probe = nullptr;
};

TEST_F(Picture, MacroSymbolIsDrawnCentredWithoutMovingIt) {
    ASSERT_TRUE(IsMacroSymbol(symbol.get()));
    const CRect before = symbol->GetBounds();
    ASSERT_EQ(before, CRect(300, 200, 360, 240));

    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        MyPicWind::PaintComponent(painter, image.rect(), symbol.get());
    }
    // The 60 x 40 box (its outline takes the last column and row too) sits in the middle of the
    // 200 x 120 picture; everything else is white.
    EXPECT_EQ(Inked(image), QRect(70, 40, 61, 41));
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0], before);
    EXPECT_EQ(symbol->GetBounds(), before);
}

TEST_F(Picture, WindowPaintsItsComponentAndStaysWhiteWithout) {
    MyPicWind window;
    window.resize(100, 80);
    QImage empty = window.grab().toImage();
    EXPECT_TRUE(Inked(empty).isEmpty());

    window.SetComponent(symbol.get());
    EXPECT_EQ(window.GetComponent(), symbol.get());
    QImage drawn = window.grab().toImage();
    EXPECT_EQ(Inked(drawn), QRect(20, 20, 61, 41));
    EXPECT_EQ(symbol->GetBounds(), CRect(300, 200, 360, 240));
}

// A component larger than the area is clipped to it: nothing is drawn outside.
TEST_F(Picture, LargeComponentStaysInsideItsArea) {
    QImage image(120, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        MyPicWind::PaintComponent(painter, QRect(30, 30, 40, 20), symbol.get());
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!QRect(30, 30, 40, 20).contains(x, y)) {
                ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
            }
}

}  // namespace
