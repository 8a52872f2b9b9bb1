#pragma once
// What a window offers, besides IWindowHost, to views that paint through an off-screen raster
// and scroll with child scroll bars. A host offers it by deriving from it; a view finds it
// through its window's handle, as it finds the control hosts.
#include <memory>

#include "vld/wnd.h"

class CDC;

// A raster of the window's pixel format that keeps what is drawn on it.
class IWindowSurface {
public:
    virtual ~IWindowSurface() = default;
    virtual CSize GetSize() const = 0;
    // The surface's own context, made with its mapping reset; it lives as long as the surface
    // and keeps its state between uses.
    virtual CDC* GetDC() = 0;
    // Copies the device rectangle onto the same place of a context of the same window (or of
    // another surface), whatever that context's mapping; FALSE when it cannot.
    virtual BOOL CopyTo(CDC* target, const RECT& rect) = 0;
};

enum class ScrollBarKind { Horizontal, Vertical, SizeBox };

// A child scroll bar of the window. It sends WM_HSCROLL or WM_VSCROLL to the window with the
// scroll code in the low word of wParam, the 16-bit thumb position in the high word and the
// control itself in lParam. Positions are those of the range; the position is the one last set,
// also while the thumb is dragged, as the dragged place is only the tracking position.
class IScrollBarControl {
public:
    virtual ~IScrollBarControl() = default;
    virtual UINT GetDlgCtrlID() const = 0;
    virtual void SetRange(int minPos, int maxPos) = 0;
    virtual void GetRange(int& minPos, int& maxPos) const = 0;
    virtual void SetPageSize(int page) = 0;
    virtual int GetPageSize() const = 0;
    virtual void SetPos(int pos) = 0;
    virtual int GetPos() const = 0;
    // The thumb's place while it is dragged, in full 32 bits.
    virtual int GetTrackPos() const = 0;
    virtual void Show(BOOL show) = 0;
    virtual BOOL IsVisible() const = 0;
    virtual void Move(const RECT& rect) = 0;
    virtual CRect GetRect() const = 0;
    // Draws the control again at once.
    virtual void Redraw() = 0;
};

// The system metrics and colours the views read.
constexpr int SM_CXVSCROLL = 2, SM_CYHSCROLL = 3;
constexpr int COLOR_WINDOW = 5;

class IWindowSurfaceHost {
public:
    virtual ~IWindowSurfaceHost() = default;
    // Null when no surface of that size can be made.
    virtual std::unique_ptr<IWindowSurface> CreateSurface(int width, int height) = 0;
    // A child scroll bar (or the size box) with an empty rectangle; null when none can be made.
    virtual std::unique_ptr<IScrollBarControl> CreateScrollBar(ScrollBarKind kind, UINT id, BOOL visible) = 0;
    virtual int GetSystemMetrics(int index) const = 0;
    virtual COLORREF GetSysColor(int index) const = 0;
};
