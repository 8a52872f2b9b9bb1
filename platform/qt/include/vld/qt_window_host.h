#pragma once
// The Qt widget behind a diagram view's window object. It keeps a window surface (an image of
// the client size) that holds what the window shows: contexts from GetDC draw on it with real
// raster operations, so inverted feedback drawn twice vanishes and a repaint overwrites it.
// Invalidation collects an update region; a paint first has the window object paint that
// region into the surface (WM_PAINT), then shows the surface. Qt's input becomes the window
// messages (mouse in client pixels with MK_ flags, wheel in notches of 120, keys as virtual
// keys, timers, context menu, a WM_SETCURSOR before every move), and the widget's children are
// the view's scroll bars, window-component controls and in-place text editor.
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <map>
#include <memory>
#include <set>

#include <span>

#include "vld/diagram/controller/accelerators.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/qt_control_host.h"
#include "vld/qt_dc.h"
#include "vld/qt_raster.h"
#include "vld/qt_text_editor.h"
#include "vld/wnd.h"
#include "vld/wndsurface.h"

namespace vld::qt {

class QtWindowHost : public QWidget,
                     public IWindowHost,
                     public IWindowSurfaceHost,
                     public IControlHost,
                     public IODEditControlFactory,
                     public IODRasterFactory {
public:
    explicit QtWindowHost(QWidget* parent = nullptr);
    ~QtWindowHost() override;

    // The window object that gets the messages, not owned; one without a window is given
    // this one.
    void SetWindow(CWnd* window) {
        m_window = window;
        if (window && !window->GetSafeHwnd()) window->Attach(this);
    }
    CWnd* Window() const { return m_window; }
    // What the window shows.
    const QImage& Surface() const { return m_surface; }

    // ---- IWindowHost ----
    CRect GetClientRect() const override;
    void InvalidateRect(const RECT* rect, BOOL erase) override;
    void ValidateRect(const RECT* rect) override;
    // Paints the update region into the surface at once.
    void UpdateWindow() override;
    BOOL GetUpdateRect(RECT* rect) const override;
    CPoint ClientToScreen(POINT p) const override;
    CPoint ScreenToClient(POINT p) const override;
    void SetCapture() override;
    void ReleaseCapture() override;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) override;
    BOOL KillTimer(UINT_PTR id) override;
    void SetCursor(UINT resourceId) override;
    void SetSystemCursor(const char* name) override;
    CDC* GetDC() override;
    void ReleaseDC(CDC* dc) override;
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    IWindowHost* GetParent() const override;
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL IsKeyDown(UINT virtualKey) const override;

    // ---- IWindowSurfaceHost ----
    std::unique_ptr<IWindowSurface> CreateSurface(int width, int height) override;
    std::unique_ptr<IScrollBarControl> CreateScrollBar(ScrollBarKind kind, UINT id, BOOL visible) override;
    int GetSystemMetrics(int index) const override;
    COLORREF GetSysColor(int index) const override;

    // ---- IControlHost: the window components' controls, their changes sent as EN_CHANGE
    // (BN_CLICKED for buttons) in WM_COMMAND ----
    ODWindowHandle CreateControl(ODControlKind kind, const CString& text, const RECT& rect, int controlId,
                                 DWORD style) override;
    BOOL DestroyControl(ODWindowHandle window) override { return m_controls.DestroyControl(window); }
    BOOL IsWindow(ODWindowHandle window) const override { return m_controls.IsWindow(window); }
    BOOL IsChild(ODWindowHandle parent, ODWindowHandle window) const override {
        return m_controls.IsChild(parent, window);
    }
    void MoveWindow(ODWindowHandle window, int x, int y, int width, int height, BOOL repaint) override {
        m_controls.MoveWindow(window, x, y, width, height, repaint);
    }
    void ShowWindow(ODWindowHandle window, BOOL show) override { m_controls.ShowWindow(window, show); }
    void EnableWindow(ODWindowHandle window, BOOL enable) override { m_controls.EnableWindow(window, enable); }
    void SetFocus(ODWindowHandle window) override { m_controls.SetFocus(window); }
    BOOL IsRichEditAvailable() const override { return m_controls.IsRichEditAvailable(); }
    QtControlHost& Controls() { return m_controls; }

    // ---- the in-place text editor: its changes as EN_CHANGE, its end as WM_NOTIFY ----
    std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) override;
    QtTextEditHost& Editors() { return m_editors; }

    // ---- bitmaps of the views in this window (white QImage surfaces, 96 per inch) ----
    std::unique_ptr<IODRasterSurface> CreateRaster(int width, int height) override {
        return QtRasterFactory().CreateRaster(width, height);
    }

    // The painter under a context this host or one of its surfaces handed out; null otherwise.
    QPainter* PainterOf(CDC* dc) const;
    // The cursor of a program cursor id (1011 to 1029) or of a system cursor name.
    static QCursor CursorFor(UINT resourceId);
    // A program's own picture for a cursor id; it takes the place of the diagram editor's.
    static void SetProgramCursor(UINT resourceId, const QCursor& cursor);
    // The pointer with a badge beside it that the diagram editor's cursors are drawn as.
    static QCursor BadgeCursor(const QString& badge);
    // The badge the program cursor shows beside the pointer; empty for ids without one.
    static QString CursorBadge(UINT resourceId);
    static QCursor SystemCursor(const char* name);
    // The program cursor's picture for a drag: Qt puts a drag cursor's hot spot at the centre
    // of its picture, so the cursor is drawn there; null for an id without a picture.
    static QPixmap DragCursorPixmap(UINT resourceId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Watches the window while this one holds the mouse.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class QtWindowSurface;
    struct WindowDC;
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam);
    void mouse(QMouseEvent* event, UINT leftMessage);
    // After a message that may have run a dialog: takes the keyboard back when the dialog took
    // the activation away with it.
    void regainFocus(bool hadFocus);
    void paintUpdateRegion();
    void ensureSurface();
    UINT mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;
    // The mouse was taken away (a modal window opened, the window went or lost the
    // activation): the capture ends and the window is told with WM_CAPTURECHANGED.
    void loseCapture();

    CWnd* m_window = nullptr;
    QImage m_surface;
    QRegion m_update;
    // One painter on the surface serves every open context, each in a saved painter state.
    QPainter m_painter;
    // The fonts, shaped texts and pictures the window's contexts keep from paint to paint.
    CQtPaintCache m_paintCache;
    std::vector<std::unique_ptr<WindowDC>> m_dcs;
    std::map<UINT_PTR, int> m_timers;  // id -> Qt's timer id
    std::set<int> m_keysDown;
    int m_wheelRest = 0;
    bool m_painting = false;
    QtControlHost m_controls;
    QtTextEditHost m_editors;
    // The window watched while this one holds the mouse.
    QPointer<QWidget> m_captureWindow;
};

// The virtual key of a Qt key; 0 when there is none.
UINT VirtualKeyOf(int qtKey);

// The command an accelerator table gives the key with exactly its modifiers; 0 for none.
UINT AcceleratorCommandOf(std::span<const ODAccelerator> table, const QKeyEvent& key);

}  // namespace vld::qt
