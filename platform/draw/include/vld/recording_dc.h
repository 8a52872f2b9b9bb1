#pragma once
// A measuring context that also writes one line of text per call that changes its state or
// draws, so a test compares a whole drawing with one string. Queries are not written.
// Colours are written as 0x00BBGGRR hex, texts quoted with \xNN for bytes outside 32..126.
//
//   SaveDC 1
//   SelectPen style=0 width=1 color=0x000000
//   Rectangle 0,0,10,10
//   SetPixels 0x000000 (0,0) (12,0)
//   SelectFont ... escapement=-450 orientation=-450   (turned fonts only)
//   TextOut 2,3 "Caf\xE9"
//   RestoreDC -1
#include <string>
#include <vector>

#include "vld/measuring_dc.h"

class VLD_EXPORT CRecordingDC : public CMeasuringDC {
public:
    using CMeasuringDC::CMeasuringDC;

    const std::vector<std::string>& Lines() const { return m_lines; }
    std::string Text() const;  // every line followed by '\n'
    void Clear() { m_lines.clear(); }

    int SaveDC() override;
    BOOL RestoreDC(int saved) override;
    CPen SelectObject(const CPen& pen) override;
    CBrush SelectObject(const CBrush& brush) override;
    CFont SelectObject(const CFont& font) override;
    void SelectStockObject(int index) override;
    int SetROP2(int mode) override;
    int SetBkMode(int mode) override;
    COLORREF SetBkColor(COLORREF color) override;
    COLORREF SetTextColor(COLORREF color) override;
    UINT SetTextAlign(UINT align) override;
    int SetPolyFillMode(int mode) override;
    int SetMapMode(int mode) override;
    CPoint SetWindowOrg(int x, int y) override;
    CPoint SetViewportOrg(int x, int y) override;
    CSize SetWindowExt(int cx, int cy) override;
    CSize SetViewportExt(int cx, int cy) override;
    int IntersectClipRect(int left, int top, int right, int bottom) override;
    int SelectClipRect(const RECT* rect) override;
    // IntersectClipPolygon x,y x,y ... mode=2 (device points)
    int IntersectClipPolygon(const POINT* devicePoints, int count, int fillMode) override;
    CPoint MoveTo(int x, int y) override;
    BOOL LineTo(int x, int y) override;
    BOOL Polyline(const POINT* points, int count) override;
    BOOL Polygon(const POINT* points, int count) override;
    BOOL PolyBezier(const POINT* points, int count) override;
    BOOL Rectangle(int left, int top, int right, int bottom) override;
    BOOL Ellipse(int left, int top, int right, int bottom) override;
    BOOL FillRect(const RECT& rect, const CBrush& brush) override;
    void FillSolidRect(const RECT& rect, COLORREF color) override;
    BOOL DrawPicture(const RECT& dest, const CPicture& picture) override;
    // One line per batch: "SetPixels <colour> (x,y) (x,y) ...".
    BOOL SetPixels(const POINT* points, int count, COLORREF color) override;
    BOOL TextOut(int x, int y, std::string_view text) override;
    int DrawText(std::string_view text, RECT* rect, UINT format) override;
    // The text forms write one line each; what they draw with is not written again.
    //   ExtTextOut 2,3 options=0x6 rect=0,0,40,10 "ab" dx=5,5
    //   TabbedTextOut 2,3 "a\x09b" tabs=40,80 origin=0
    //   DrawTextEx "ab" 0,0,40,10 format=0x0 margins=2,3
    //   GrayString 2,3 "ab" color=0x808080
    //   Escape 8 in=4
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, std::string_view text, const int* dx = nullptr) override;
    LONG TabbedTextOut(int x, int y, std::string_view text, int tabCount, const int* tabStops, int tabOrigin) override;
    int DrawTextEx(std::string_view text, RECT* rect, UINT format, DRAWTEXTPARAMS* params) override;
    BOOL GrayString(const CBrush* brush, std::string_view text, int x, int y) override;
    int Escape(int escape, int inCount, const char* inData, void* outData) override;
    BOOL BeginPath() override;
    BOOL EndPath() override;
    BOOL AbortPath() override;
    BOOL CloseFigure() override;
    BOOL StrokePath() override;
    BOOL FillPath() override;
    BOOL StrokeAndFillPath() override;

private:
    void add(std::string line) {
        if (m_quiet == 0) m_lines.push_back(std::move(line));
    }
    // Keeps the calls a text form makes out of the record while it lives.
    struct Quiet {
        explicit Quiet(CRecordingDC* dc) : dc(dc) { ++dc->m_quiet; }
        ~Quiet() { --dc->m_quiet; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
        CRecordingDC* dc;
    };
    std::vector<std::string> m_lines;
    int m_quiet = 0;
};
