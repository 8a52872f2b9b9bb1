#pragma once
// A drawing context that records an enhanced metafile in memory: the header (bounds in device
// units of the reference device, frame in hundredths of a millimetre, description), object
// records for the pens, brushes and fonts selected, the state, mapping and clipping calls and
// the drawing calls in logical units, text as UTF-16, and the end record. Text is measured as
// on a 96 DPI screen (the measuring context), so layouts match the window's.
//
// Pattern brushes are recorded as solid brushes of their colour, and transparent pictures as
// plain ones: readers of the format would need records the diagram's pictures never play.
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "vld/emf.h"
#include "vld/measuring_dc.h"

class VLD_EXPORT CMetaFileDC : public CMeasuringDC {
public:
    CMetaFileDC();
    ~CMetaFileDC() override;

    // Starts a recording. reference: the device the picture is made for (its resolution and
    // size go into the header; null: a 96 DPI screen). frame: the picture's rectangle in
    // hundredths of a millimetre, or null to take the bounds of what is drawn. description:
    // the program's name and the picture's title, each ending in a zero byte (Windows-1252).
    // FALSE while a recording is open.
    BOOL CreateEnhanced(const CDC* reference, const RECT* frame, std::string_view description);
    BOOL IsRecording() const { return m_recording; }
    // Ends the recording: the metafile, or null when none was open.
    std::unique_ptr<CEnhMetafile> CloseEnhanced();

    int GetDeviceCaps(int index) const override;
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
    BOOL DrawTransparentPicture(const RECT& dest, const CPicture& picture, COLORREF transparent) override;
    BOOL SetPixels(const POINT* points, int count, COLORREF color) override;
    BOOL TextOut(int x, int y, std::string_view text) override;
    int DrawText(std::string_view text, RECT* rect, UINT format) override;
    BOOL BeginPath() override;
    BOOL EndPath() override;
    BOOL AbortPath() override;
    BOOL CloseFigure() override;
    BOOL StrokePath() override;
    BOOL FillPath() override;
    BOOL StrokeAndFillPath() override;

private:
    class Record;
    void put(const Record& record);
    void simple(DWORD type);
    void simple(DWORD type, DWORD value);
    void pair(DWORD type, LONG a, LONG b);
    void box(DWORD type, const RECT& r);
    void poly(DWORD type, const POINT* points, int count, bool grow = true);
    // The object's handle, its creating record written when it is new.
    DWORD penHandle(const CPen& pen);
    DWORD brushHandle(const CBrush& brush);
    DWORD fontHandle(const CFont& font);
    DWORD newHandle();
    void selectHandle(DWORD handle);
    bool takesExtents(int cx, int cy) const;
    // Grows the bounds by logical points, mapped to the device.
    void touch(const POINT* points, int count);
    void touchRect(int left, int top, int right, int bottom);
    // The fill of a rectangle as a path, the brush selected for it and put back.
    void fillRect(const RECT& rect, const CBrush& brush);

    bool m_recording = false;
    std::vector<BYTE> m_bytes;
    std::size_t m_headerSize = 0;
    DWORD m_records = 0;
    bool m_hasBounds = false;
    CRect m_bounds;
    bool m_hasFrame = false;
    CRect m_frame;
    // The reference device: pixels and millimetres of its surface.
    CSize m_devicePixels{1024, 768};
    CSize m_deviceMillimetres{271, 203};
    int m_dpiX = 96, m_dpiY = 96;
    std::vector<CPen> m_pens;
    std::vector<CBrush> m_brushes;
    std::vector<CFont> m_fonts;
    std::vector<DWORD> m_penHandles, m_brushHandles, m_fontHandles;
    DWORD m_nextHandle = 1;
    int m_depth = 0;
};
