#pragma once
// A drawing context that draws nothing and measures text with fixed font metrics at 96 DPI,
// the same on every machine. It stands in for a memory context compatible with the screen
// wherever sizes are computed without a window.
//
// Metrics, in device pixels: the font's em is its height mapped to the device (16 pixels,
// 12 points, for height 0); tmHeight = em, tmAscent = em - em / 5, tmDescent = em / 5, no
// leading; every character advances max(1, em / 2), tmMaxCharWidth = em. Answers are
// mapped back to logical units.
#include <memory>

#include "vld/dc.h"

class VLD_EXPORT CMeasuringDC : public CDC {
public:
    static constexpr int kDpi = 96;
    explicit CMeasuringDC(int widthPixels = 1024, int heightPixels = 768);

    int GetDeviceCaps(int index) const override;
    // The device kind TECHNOLOGY answers: a display unless set, DT_METAFILE to see what a
    // metafile would receive.
    void SetTechnology(int technology) { m_technology = technology; }
    BOOL Polyline(const POINT* points, int count) override;
    BOOL Polygon(const POINT* points, int count) override;
    BOOL PolyBezier(const POINT* points, int count) override;
    BOOL Rectangle(int left, int top, int right, int bottom) override;
    BOOL Ellipse(int left, int top, int right, int bottom) override;
    BOOL FillRect(const RECT& rect, const CBrush& brush) override;
    void FillSolidRect(const RECT& rect, COLORREF color) override;
    BOOL DrawPicture(const RECT& dest, const CPicture& picture) override;
    BOOL DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF transparent) override;
    BOOL SetPixels(const POINT* points, int count, COLORREF color) override;
    BOOL TextOut(int x, int y, std::string_view text) override;
    int DrawText(std::string_view text, RECT* rect, UINT format) override;
    CSize GetTextExtent(std::string_view text) const override;
    BOOL GetTextMetrics(TEXTMETRIC* metrics) const override;

private:
    LONG emPixels() const;
    int m_width, m_height;
    int m_technology = DT_RASDISPLAY;
};

// The context used where the framework would make a memory context compatible with the
// screen: a measuring context of 96 DPI, unless a program that shows drawings has installed
// a maker of its own (one that measures text as the screen shows it).
VLD_EXPORT std::unique_ptr<CDC> CreateScreenCompatibleDC();
using ScreenDCMaker = std::unique_ptr<CDC> (*)();
// Answers the maker it replaces; null restores the measuring context.
VLD_EXPORT ScreenDCMaker SetScreenCompatibleDCMaker(ScreenDCMaker maker);
