#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vld/metafile_dc.h"
#include "vld/recording_dc.h"

namespace {

DWORD rd32(const std::vector<BYTE>& b, std::size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// The record types in order, after checking that the chain adds up to the header's total.
std::vector<DWORD> walk(const std::vector<BYTE>& b) {
    std::vector<DWORD> types;
    std::size_t at = 0;
    while (at < b.size()) {
        EXPECT_LE(at + 8, b.size());
        const DWORD size = rd32(b, at + 4);
        EXPECT_GE(size, 8u);
        EXPECT_EQ(size % 4, 0u);
        types.push_back(rd32(b, at));
        at += size;
    }
    EXPECT_EQ(at, rd32(b, 48));
    EXPECT_EQ(types.size(), rd32(b, 52));
    return types;
}

// Lines of a played picture without their coordinates, for comparing what was drawn.
std::vector<std::string> verbs(const CRecordingDC& dc) {
    std::vector<std::string> out;
    for (const std::string& l : dc.Lines()) out.push_back(l.substr(0, l.find(' ')));
    return out;
}

}  // namespace

TEST(MetaFileDC, RecordsAChainOfRecordsWithHeaderFrameAndDescription) {
    CMetaFileDC dc;
    const RECT frame{0, 0, 26458, 13229};  // 1000 x 500 pixels at 96 DPI
    ASSERT_TRUE(dc.CreateEnhanced(nullptr, &frame, std::string_view("Diagram\0Page 1\0", 15)));
    EXPECT_FALSE(dc.CreateEnhanced(nullptr, &frame, ""));
    EXPECT_EQ(dc.GetDeviceCaps(TECHNOLOGY), DT_METAFILE);
    dc.SelectObject(CPen(PS_DASH, 2, 0x0000FF));
    dc.SelectObject(CBrush(0x00FF00));
    dc.Rectangle(10, 20, 110, 70);
    dc.SelectObject(CPen(PS_SOLID, 0, 0));
    dc.SelectObject(CPen(PS_DASH, 2, 0x0000FF));  // made once, selected again
    const POINT line[3] = {{0, 0}, {50, 5}, {300, 400}};
    dc.Polyline(line, 3);
    const auto emf = dc.CloseEnhanced();
    ASSERT_TRUE(emf);
    EXPECT_FALSE(dc.CloseEnhanced());
    const std::vector<BYTE>& b = emf->Bytes();
    const std::vector<DWORD> types = walk(b);
    EXPECT_EQ(types, (std::vector<DWORD>{1, 38, 37, 39, 37, 43, 38, 37, 37, 4, 14}));
    // Three objects: the table has room for them after the reserved slot 0.
    EXPECT_EQ(b[56] | b[57] << 8, 4);
    EXPECT_EQ(CRect(emf->GetFrame()), CRect(frame));
    // The bounds cover what was drawn, in device pixels.
    EXPECT_EQ(CRect(emf->GetBounds()), CRect(0, 0, 300, 400));
    // The description: UTF-16, both strings and the closing zero.
    const std::size_t n = rd32(b, 60), off = rd32(b, 64);
    ASSERT_EQ(n, 16u);
    std::u16string text;
    for (std::size_t i = 0; i < n; ++i) text += char16_t(b[off + 2 * i] | b[off + 2 * i + 1] << 8);
    EXPECT_EQ(text, std::u16string(u"Diagram\0Page 1\0\0", 16));
    EXPECT_LE(off + 2 * n, rd32(b, 4));
}

TEST(MetaFileDC, WhatIsRecordedPlaysBack) {
    CMetaFileDC dc;
    const RECT frame{0, 0, 5292, 5292};  // 200 x 200 pixels at 96 DPI
    ASSERT_TRUE(dc.CreateEnhanced(nullptr, &frame, ""));
    dc.SaveDC();
    dc.SelectObject(CPen(PS_SOLID, 1, 0x0000FF));
    dc.SelectObject(CBrush(HS_CROSS, 0x00FF00));
    LOGFONT lf{};
    lf.lfHeight = -12;
    std::strcpy(lf.lfFaceName, "Arial");
    dc.SelectObject(CFont(lf));
    dc.Ellipse(0, 0, 100, 50);
    dc.TextOut(4, 5, "Gr\xFC\xDF");
    CPicture picture{2, 1, {0x0000FF, 0xFF0000}};
    dc.DrawPicture(CRect(10, 60, 30, 70), picture);
    dc.BeginPath();
    const POINT triangle[3] = {{0, 100}, {50, 150}, {100, 100}};
    dc.Polygon(triangle, 3);
    dc.EndPath();
    dc.StrokeAndFillPath();
    dc.RestoreDC(-1);
    dc.MoveTo(0, 0);
    dc.LineTo(200, 200);
    const auto emf = dc.CloseEnhanced();
    ASSERT_TRUE(emf);

    CRecordingDC played;
    ASSERT_TRUE(emf->Play(played, CRect(0, 0, 200, 200)));
    EXPECT_EQ(verbs(played), (std::vector<std::string>{"SaveDC", "SaveDC", "SelectPen", "SelectBrush", "SelectFont",
                                                        "Ellipse", "TextOut", "DrawPicture", "BeginPath", "Polygon",
                                                        "EndPath", "StrokeAndFillPath", "RestoreDC", "MoveTo",
                                                        "LineTo", "RestoreDC"}));
    const std::string all = played.Text();
    // Text crosses as UTF-16 and comes back as the same Windows-1252 bytes.
    EXPECT_NE(all.find(R"(TextOut 4,5 "Gr\xFC\xDF")"), std::string::npos) << all;
    EXPECT_NE(all.find("DrawPicture 10,60,30,70 2x1"), std::string::npos) << all;
    EXPECT_NE(all.find("hatch=4"), std::string::npos) << all;
    EXPECT_NE(all.find("LineTo 200,200"), std::string::npos) << all;
}

TEST(MetaFileDC, FrameFollowsTheBoundsWhenNotGiven) {
    CMetaFileDC dc;
    ASSERT_TRUE(dc.CreateEnhanced(nullptr, nullptr, ""));
    dc.FillSolidRect(CRect(0, 0, 96, 48), 0xFFFFFF);
    const auto emf = dc.CloseEnhanced();
    ASSERT_TRUE(emf);
    const RECT f = emf->GetFrame();
    // 97 x 49 pixels (the bounds are inclusive) on the 96 DPI reference screen.
    EXPECT_NEAR(f.right - f.left, 97 * 2540 / 96, 30);
    EXPECT_NEAR(f.bottom - f.top, 49 * 2540 / 96, 30);
    // Nothing drawn: an empty picture that still reads.
    ASSERT_TRUE(dc.CreateEnhanced(nullptr, nullptr, ""));
    EXPECT_TRUE(dc.CloseEnhanced());
}
