// Text measured as the screen shows it, with metric-compatible faces for the names drawings use.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "vld/qt_dc.h"

namespace {

// A normal-weight face of the given height. The rest of the structure is zero, and the name is cut
// to fit its array, with the terminator kept.
LOGFONT face(const char* name, LONG height) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", name);
    return lf;
}

TEST(QtMeasureDC, DrawingsFaceNamesResolveToMetricCompatibleFaces) {
    const struct {
        const char* name;
        const char* resolved;
    } cases[] = {
        {"Times New Roman", "Liberation Serif"},
        {"Arial", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QFontInfo reports the family that was really matched, not the one asked for, so this
        // fails on a machine without the Liberation fonts.
        EXPECT_EQ(QFontInfo(vld::qt::fontFor(face(c.name, -16), 16)).family().toStdString(), c.resolved);
    }
}

TEST(QtMeasureDC, ExtentsAreThoseOfTheScreenFont) {
    CQtMeasureDC dc;
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 96);
    // Negative heights ask for a character height and the positive one for a cell height. The sign
    // stays in the LOGFONT, and the pixel size passed beside it is the absolute value.
    for (LONG height : {-12, -16, -27, 20}) {
        SCOPED_TRACE(height);
        const LOGFONT lf = face("Times New Roman", height);
        dc.SelectObject(CFont(lf));
        const QFontMetrics metrics(vld::qt::fontFor(lf, std::abs(height)));
        // The byte B1 is the plus-minus sign in Windows-1252, so the expected width is that of the
        // same text written in UTF-8.
        const CSize extent = dc.GetTextExtent("Gain (dB) \xB1 3");
        EXPECT_EQ(extent.cx, metrics.horizontalAdvance(QString::fromUtf8("Gain (dB) ± 3")));
        EXPECT_EQ(extent.cy, metrics.height());
        TEXTMETRIC tm{};
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        EXPECT_EQ(tm.tmAscent, metrics.ascent());
        EXPECT_EQ(tm.tmHeight, metrics.height());
    }
}

TEST(QtMeasureDC, AQtProgramMeasuresBehindTheScreenCompatibleContext) {
    // The state before installation is checked first, or the later cast would not show that
    // installing made the difference.
    EXPECT_EQ(dynamic_cast<CQtMeasureDC*>(CreateScreenCompatibleDC().get()), nullptr);
    vld::qt::InstallQtScreenDC();
    auto screen = CreateScreenCompatibleDC();
    EXPECT_NE(dynamic_cast<CQtMeasureDC*>(screen.get()), nullptr);
    EXPECT_EQ(screen->GetDeviceCaps(LOGPIXELSX), 96);
    // The maker is global to the program. Taking it out again keeps the Qt context from reaching
    // tests that run later.
    SetScreenCompatibleDCMaker(nullptr);
    EXPECT_EQ(dynamic_cast<CQtMeasureDC*>(CreateScreenCompatibleDC().get()), nullptr);
}

}  // namespace
