#include "vld/qt_window_host.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

namespace vld::qt {

namespace {

LPARAM pointParam(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

// ---- contexts on the window surface ----

struct QtWindowHost::WindowDC {
    WindowDC(QPainter& painter, CQtPaintCache& cache) : dc(painter, cache) {}
    CQtPainterDC dc;
};

// An off-screen raster with its own painter and context, alive as long as the surface.
class QtWindowSurface : public IWindowSurface {
public:
    QtWindowSurface(QtWindowHost* host, int width, int height)
        : m_host(host), m_image(width, height, QImage::Format_RGB32) {
        m_image.fill(Qt::white);
        m_painter.begin(&m_image);
        m_dc = std::make_unique<CQtPainterDC>(m_painter);
    }
    ~QtWindowSurface() override {
        m_dc.reset();
        m_painter.end();
    }
    CSize GetSize() const override { return CSize(m_image.width(), m_image.height()); }
    CDC* GetDC() override { return m_dc.get(); }
    BOOL CopyTo(CDC* target, const RECT& rect) override {
        QPainter* p = nullptr;
        if (target == m_dc.get()) return TRUE;
        if (m_host) p = m_host->PainterOf(target);
        if (!p) return FALSE;
        const QRect r(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
        p->save();
        p->resetTransform();
        p->setClipping(false);
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->drawImage(r.topLeft(), m_image, r);
        p->restore();
        return TRUE;
    }
    const QImage& Image() const { return m_image; }

private:
    QPointer<QtWindowHost> m_host;
    QImage m_image;
    QPainter m_painter;
    std::unique_ptr<CQtPainterDC> m_dc;
};

// A child scroll bar; its actions go to the window as scroll messages. The position is the one
// the view set: Qt's own move of the slider is put back after each action.
class QtScrollBar : public IScrollBarControl {
public:
    QtScrollBar(QtWindowHost* host, ScrollBarKind kind, UINT id, BOOL visible) : m_host(host), m_id(id) {
        if (kind == ScrollBarKind::SizeBox) {
            m_widget = new QWidget(host);
            m_widget->setAutoFillBackground(true);
            m_widget->setBackgroundRole(QPalette::Window);
            m_widget->setEnabled(false);
        } else {
            auto* bar = new QScrollBar(kind == ScrollBarKind::Horizontal ? Qt::Horizontal : Qt::Vertical, host);
            bar->setFocusPolicy(Qt::NoFocus);
            bar->setSingleStep(10);
            m_bar = bar;
            m_widget = bar;
            m_message = kind == ScrollBarKind::Horizontal ? WM_HSCROLL : WM_VSCROLL;
            QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this](int action) { onAction(action); });
            QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this] { sendScroll(SB_THUMBPOSITION); });
        }
        m_widget->setObjectName(QStringLiteral("scrollbar%1").arg(id));
        m_widget->setGeometry(QRect());
        m_widget->setVisible(visible != 0);
    }
    ~QtScrollBar() override { delete m_widget.data(); }

    UINT GetDlgCtrlID() const override { return m_id; }
    void SetRange(int minPos, int maxPos) override {
        m_min = minPos;
        m_max = maxPos;
        apply();
    }
    void GetRange(int& minPos, int& maxPos) const override {
        minPos = m_min;
        maxPos = m_max;
    }
    void SetPageSize(int page) override {
        m_page = std::max(0, page);
        apply();
    }
    int GetPageSize() const override { return m_page; }
    void SetPos(int pos) override {
        m_pos = pos;
        apply();
    }
    int GetPos() const override { return m_pos; }
    int GetTrackPos() const override { return m_bar ? m_bar->sliderPosition() : m_pos; }
    void Show(BOOL show) override {
        if (m_widget) m_widget->setVisible(show != 0);
    }
    BOOL IsVisible() const override { return m_widget && !m_widget->isHidden(); }
    void Move(const RECT& rect) override {
        if (!m_widget) return;
        const CRect r(rect);
        m_widget->setGeometry(r.IsRectEmpty() ? QRect() : QRect(r.left, r.top, r.Width(), r.Height()));
    }
    CRect GetRect() const override {
        if (!m_widget) return CRect();
        const QRect g = m_widget->geometry();
        return g.isEmpty() ? CRect() : CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    void Redraw() override {
        if (m_widget) m_widget->update();
    }

private:
    // Win32 ranges hold the page: the last thumb position is max - page.
    void apply() {
        if (!m_bar) return;
        const QSignalBlocker block(m_bar);
        m_bar->setRange(m_min, std::max(m_min, m_max - m_page));
        m_bar->setPageStep(std::max(1, m_page));
        m_bar->setSliderPosition(m_pos);
        m_bar->setValue(m_pos);
    }
    void onAction(int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub: sendScroll(SB_LINEUP); break;
            case QAbstractSlider::SliderSingleStepAdd: sendScroll(SB_LINEDOWN); break;
            case QAbstractSlider::SliderPageStepSub: sendScroll(SB_PAGEUP); break;
            case QAbstractSlider::SliderPageStepAdd: sendScroll(SB_PAGEDOWN); break;
            case QAbstractSlider::SliderToMinimum: sendScroll(SB_TOP); break;
            case QAbstractSlider::SliderToMaximum: sendScroll(SB_BOTTOM); break;
            case QAbstractSlider::SliderMove: sendScroll(SB_THUMBTRACK); break;
            default: break;
        }
        // The view decides where the thumb goes.
        if (m_bar && action != QAbstractSlider::SliderMove) m_bar->setSliderPosition(m_pos);
    }
    void sendScroll(UINT code) {
        if (!m_host || !m_bar) return;
        const int track = m_bar->sliderPosition();
        m_host->SendMessage(m_message, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(track)),
                            reinterpret_cast<LPARAM>(static_cast<IScrollBarControl*>(this)));
    }

    QPointer<QtWindowHost> m_host;
    QPointer<QWidget> m_widget;
    QPointer<QScrollBar> m_bar;
    UINT m_id;
    UINT m_message = 0;
    int m_min = 0, m_max = 0, m_page = 0, m_pos = 0;
};

// ---- the host ----

QtWindowHost::QtWindowHost(QWidget* parent)
    : QWidget(parent),
      m_controls(this),
      m_editors(this, {}, [this](UINT id, UINT code) {
          NMHDR header{this, id, code};
          send(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header));
      }) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

QtWindowHost::~QtWindowHost() {
    if (m_captureWindow) m_captureWindow->removeEventFilter(this);
    for (const auto& [id, qtId] : m_timers) killTimer(qtId);
    m_dcs.clear();
    if (m_painter.isActive()) m_painter.end();
}

LRESULT QtWindowHost::send(UINT message, WPARAM wParam, LPARAM lParam) {
    // The window object contains its handlers' exceptions; this guards the rest of the way.
    try {
        return m_window ? m_window->WindowProc(message, wParam, lParam) : 0;
    } catch (...) {
        return 0;
    }
}

void QtWindowHost::ensureSurface() {
    const QSize want(std::max(1, width()), std::max(1, height()));
    if (m_surface.size() == want || m_painter.isActive()) return;
    QImage next(want, QImage::Format_RGB32);
    next.fill(qcolor(GetSysColor(COLOR_WINDOW)));
    if (!m_surface.isNull()) {
        QPainter p(&next);
        p.drawImage(QPoint(0, 0), m_surface);
    }
    m_surface = std::move(next);
}

CRect QtWindowHost::GetClientRect() const { return CRect(0, 0, width(), height()); }

void QtWindowHost::InvalidateRect(const RECT* rect, BOOL) {
    QRect r = rect ? QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)).normalized()
                   : QRect(0, 0, width(), height());
    r &= QRect(0, 0, width(), height());
    if (r.isEmpty()) return;
    m_update += r;
    update(r);
}

void QtWindowHost::ValidateRect(const RECT* rect) {
    if (!rect) m_update = QRegion();
    else m_update -= QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)).normalized();
}

void QtWindowHost::paintUpdateRegion() {
    if (m_painting || m_update.isEmpty()) return;
    ensureSurface();
    m_painting = true;
    send(WM_PAINT, 0, 0);
    m_painting = false;
    m_update = QRegion();
}

void QtWindowHost::UpdateWindow() {
    if (m_update.isEmpty()) return;
    paintUpdateRegion();
    update();
}

BOOL QtWindowHost::GetUpdateRect(RECT* rect) const {
    const QRect r = m_update.boundingRect() & QRect(0, 0, width(), height());
    if (r.isEmpty()) {
        if (rect) *rect = CRect();
        return FALSE;
    }
    if (rect) *rect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    return TRUE;
}

CPoint QtWindowHost::ClientToScreen(POINT p) const {
    const QPoint g = mapToGlobal(QPoint(p.x, p.y));
    return CPoint(g.x(), g.y());
}

CPoint QtWindowHost::ScreenToClient(POINT p) const {
    const QPoint c = mapFromGlobal(QPoint(p.x, p.y));
    return CPoint(c.x(), c.y());
}

void QtWindowHost::SetCapture() {
    grabMouse();
    if (m_captureWindow == window()) return;
    if (m_captureWindow) m_captureWindow->removeEventFilter(this);
    m_captureWindow = window();
    m_captureWindow->installEventFilter(this);
}

void QtWindowHost::ReleaseCapture() {
    releaseMouse();
    if (m_captureWindow) m_captureWindow->removeEventFilter(this);
    m_captureWindow = nullptr;
}

void QtWindowHost::loseCapture() {
    if (!m_captureWindow) return;
    ReleaseCapture();
    if (CWnd::GetCapture() == static_cast<IWindowHost*>(this)) CWnd::ReleaseCapture();
    send(WM_CAPTURECHANGED, 0, 0);
}

bool QtWindowHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_captureWindow) {
        switch (event->type()) {
            case QEvent::WindowBlocked:
            case QEvent::WindowDeactivate:
            case QEvent::Hide:
                loseCapture();
                break;
            case QEvent::WindowStateChange:
                if (m_captureWindow->isMinimized()) loseCapture();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

UINT_PTR QtWindowHost::SetTimer(UINT_PTR id, UINT elapseMs) {
    KillTimer(id);
    const int qtId = startTimer(static_cast<int>(std::min<UINT>(elapseMs, 0x7FFFFFFF)));
    if (qtId == 0) return 0;
    m_timers[id] = qtId;
    return id;
}

BOOL QtWindowHost::KillTimer(UINT_PTR id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) return FALSE;
    killTimer(it->second);
    m_timers.erase(it);
    return TRUE;
}

void QtWindowHost::SetCursor(UINT resourceId) { setCursor(CursorFor(resourceId)); }
void QtWindowHost::SetSystemCursor(const char* name) { setCursor(SystemCursor(name)); }

CDC* QtWindowHost::GetDC() {
    if (!m_painter.isActive()) {
        ensureSurface();
        if (!m_painter.begin(&m_surface)) return nullptr;
    }
    m_painter.save();
    m_dcs.push_back(std::make_unique<WindowDC>(m_painter, m_paintCache));
    return &m_dcs.back()->dc;
}

void QtWindowHost::ReleaseDC(CDC* dc) {
    const auto it = std::find_if(m_dcs.begin(), m_dcs.end(), [dc](const auto& w) { return &w->dc == dc; });
    if (it == m_dcs.end()) return;
    m_dcs.erase(it);
    m_painter.restore();
    if (m_dcs.empty()) m_painter.end();
    // What was drawn outside a paint (feedback) shows at the next pass of the event loop.
    if (!m_painting) update();
}

QPainter* QtWindowHost::PainterOf(CDC* dc) const {
    for (const auto& w : m_dcs)
        if (&w->dc == dc) return const_cast<QPainter*>(&m_painter);
    return nullptr;
}

LRESULT QtWindowHost::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return send(message, wParam, lParam); }

IWindowHost* QtWindowHost::GetParent() const {
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* host = dynamic_cast<QtWindowHost*>(p)) return host;
    return nullptr;
}

LRESULT QtWindowHost::DefaultProc(UINT, WPARAM, LPARAM) { return 0; }

BOOL QtWindowHost::IsKeyDown(UINT vk) const {
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    switch (vk) {
        case VK_SHIFT: return (mods & Qt::ShiftModifier) != 0;
        case VK_CONTROL: return (mods & Qt::ControlModifier) != 0;
        case VK_MENU: return (mods & Qt::AltModifier) != 0;
        case VK_LBUTTON: return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
        case VK_RBUTTON: return (QGuiApplication::mouseButtons() & Qt::RightButton) != 0;
        case VK_MBUTTON: return (QGuiApplication::mouseButtons() & Qt::MiddleButton) != 0;
        default: return m_keysDown.count(static_cast<int>(vk)) > 0;
    }
}

// ---- surfaces and bars ----

std::unique_ptr<IWindowSurface> QtWindowHost::CreateSurface(int w, int h) {
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
    auto surface = std::make_unique<QtWindowSurface>(this, w, h);
    if (surface->Image().isNull()) return nullptr;
    return surface;
}

std::unique_ptr<IScrollBarControl> QtWindowHost::CreateScrollBar(ScrollBarKind kind, UINT id, BOOL visible) {
    return std::make_unique<QtScrollBar>(this, kind, id, visible);
}

int QtWindowHost::GetSystemMetrics(int index) const {
    switch (index) {
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        default: return 0;
    }
}

COLORREF QtWindowHost::GetSysColor(int index) const {
    const QColor c = index == COLOR_WINDOW ? palette().color(QPalette::Base) : palette().color(QPalette::Window);
    return RGB(c.red(), c.green(), c.blue());
}

// ---- controls ----

ODWindowHandle QtWindowHost::CreateControl(ODControlKind kind, const CString& text, const RECT& rect, int controlId,
                                           DWORD style) {
    const ODWindowHandle handle = m_controls.CreateControl(kind, text, rect, controlId, style);
    QWidget* w = m_controls.Widget(handle);
    const LPARAM lp = static_cast<LPARAM>(handle);
    const auto command = [this, controlId, lp](int code) {
        send(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(controlId), static_cast<WORD>(code)), lp);
    };
    if (auto* line = qobject_cast<QLineEdit*>(w))
        connect(line, &QLineEdit::textChanged, this, [command] { command(EN_CHANGE); });
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        connect(rich, &QTextEdit::textChanged, this, [command] { command(EN_CHANGE); });
    else if (auto* button = qobject_cast<QPushButton*>(w))
        connect(button, &QPushButton::clicked, this, [command] { command(BN_CLICKED); });
    return handle;
}

std::unique_ptr<IODEditControl> QtWindowHost::CreateEditControl(DWORD style, UINT id) {
    std::unique_ptr<IODEditControl> control = m_editors.CreateEditControl(style, id);
    QWidget* w = control ? EditControlWidget(*control) : nullptr;
    const auto changed = [this, id] { send(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(EN_CHANGE)), 0); };
    if (auto* line = qobject_cast<QLineEdit*>(w)) connect(line, &QLineEdit::textChanged, this, changed);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) connect(plain, &QPlainTextEdit::textChanged, this, changed);
    return control;
}

// ---- events ----

void QtWindowHost::paintEvent(QPaintEvent* event) {
    ensureSurface();
    if (!m_update.isEmpty()) paintUpdateRegion();
    QPainter p(this);
    p.drawImage(event->rect().topLeft(), m_surface, event->rect());
}

void QtWindowHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ensureSurface();
    send(WM_SIZE, SIZE_RESTORED, pointParam(width(), height()));
    InvalidateRect(nullptr, TRUE);
}

UINT QtWindowHost::mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const {
    UINT flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// leftMessage is the left button's message; the right and middle ones follow it by 3 and 6.
void QtWindowHost::mouse(QMouseEvent* event, UINT leftMessage) {
    UINT message = leftMessage;
    switch (event->button()) {
        case Qt::LeftButton: break;
        case Qt::RightButton: message += 3; break;
        case Qt::MiddleButton: message += 6; break;
        default: return;
    }
    const QPoint p = event->position().toPoint();
    const bool hadFocus = hasFocus();
    send(message, mouseFlags(event->buttons(), event->modifiers()), pointParam(p.x(), p.y()));
    regainFocus(hadFocus);
    event->accept();
}

void QtWindowHost::regainFocus(bool hadFocus) {
    // A dialog opened by a click or a menu of this window has closed by now. Without a window
    // manager to hand the activation back nobody is active, and the keys would go nowhere
    // until the window is clicked again. A window another has taken on purpose is left alone.
    if (!hadFocus || !isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    if (QApplication::activeWindow() || QApplication::focusWidget()) return;
    window()->activateWindow();
    // The focus goes back where the window keeps it: here, unless the click's command gave it
    // to another of the window's widgets.
    QWidget* kept = window()->focusWidget();
    (kept ? kept : this)->setFocus(Qt::ActiveWindowFocusReason);
}

void QtWindowHost::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    mouse(event, WM_LBUTTONDOWN);
}
void QtWindowHost::mouseReleaseEvent(QMouseEvent* event) { mouse(event, WM_LBUTTONUP); }
void QtWindowHost::mouseDoubleClickEvent(QMouseEvent* event) { mouse(event, WM_LBUTTONDBLCLK); }

void QtWindowHost::mouseMoveEvent(QMouseEvent* event) {
    // The cursor is chosen for every move; without an answer the window shows the arrow.
    if (!send(WM_SETCURSOR, reinterpret_cast<WPARAM>(static_cast<IWindowHost*>(this)),
              MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(WM_MOUSEMOVE))))
        setCursor(Qt::ArrowCursor);
    const QPoint p = event->position().toPoint();
    send(WM_MOUSEMOVE, mouseFlags(event->buttons(), event->modifiers()), pointParam(p.x(), p.y()));
    event->accept();
}

void QtWindowHost::wheelEvent(QWheelEvent* event) {
    // High-resolution wheels send parts of a notch: they are kept until a whole one is there.
    m_wheelRest += event->angleDelta().y();
    const int whole = m_wheelRest / WHEEL_DELTA * WHEEL_DELTA;
    event->accept();
    if (whole == 0) return;
    m_wheelRest -= whole;
    const QPoint p = event->position().toPoint();
    const int delta = std::clamp(whole, -32768 / WHEEL_DELTA * WHEEL_DELTA, 32767 / WHEEL_DELTA * WHEEL_DELTA);
    send(WM_MOUSEWHEEL,
         MAKEWPARAM(static_cast<WORD>(mouseFlags(event->buttons(), event->modifiers())), static_cast<WORD>(delta)),
         pointParam(p.x(), p.y()));
}

namespace {

// Inside a dialog, Return and Escape are the dialog's (its default button and Cancel), also
// while a hosted window has the focus after a click or drag in it.
bool DialogKey(const QWidget& host, int key) {
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) &&
           qobject_cast<const QDialog*>(host.window());
}

}  // namespace

void QtWindowHost::keyPressEvent(QKeyEvent* event) {
    const UINT vk = VirtualKeyOf(event->key());
    if (!vk || DialogKey(*this, event->key())) return QWidget::keyPressEvent(event);
    m_keysDown.insert(static_cast<int>(vk));
    // A held key repeats: a repeat count above 1 and the key already down (bit 30).
    const bool repeat = event->isAutoRepeat();
    const int count = repeat ? std::max(2, event->count()) : std::max(1, event->count());
    LPARAM lp = count & 0xFFFF;
    if (repeat) lp |= LPARAM(1) << 30;
    send(WM_KEYDOWN, vk, lp);
    event->accept();
}

void QtWindowHost::keyReleaseEvent(QKeyEvent* event) {
    const UINT vk = VirtualKeyOf(event->key());
    if (!vk || DialogKey(*this, event->key())) return QWidget::keyReleaseEvent(event);
    if (event->isAutoRepeat()) return;  // the key is still held
    m_keysDown.erase(static_cast<int>(vk));
    send(WM_KEYUP, vk, LPARAM(1) | (LPARAM(3) << 30));
    event->accept();
}

void QtWindowHost::focusOutEvent(QFocusEvent* event) {
    // A menu that takes the keyboard (Alt, Alt and a letter) takes the mouse as well: what the
    // button began ends here, its feedback taken away before the menu is drawn over it.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::MenuBarFocusReason) loseCapture();
    QWidget::focusOutEvent(event);
}

void QtWindowHost::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : m_timers) {
        if (qtId != event->timerId()) continue;
        send(WM_TIMER, id, 0);
        return;
    }
    QWidget::timerEvent(event);
}

void QtWindowHost::contextMenuEvent(QContextMenuEvent* event) {
    // The right button's own messages bring the menu; the keyboard's request comes here.
    if (event->reason() == QContextMenuEvent::Mouse) return;
    const QPoint g = event->globalPos();
    const bool hadFocus = hasFocus();
    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(static_cast<IWindowHost*>(this)), pointParam(g.x(), g.y()));
    regainFocus(hadFocus);
    event->accept();
}

// ---- cursors ----

QCursor QtWindowHost::SystemCursor(const char* name) {
    static const struct {
        const char* name;
        Qt::CursorShape shape;
    } table[] = {{"IDC_ARROW", Qt::ArrowCursor},        {"IDC_CROSS", Qt::CrossCursor},
                 {"IDC_SIZEALL", Qt::SizeAllCursor},    {"IDC_SIZENS", Qt::SizeVerCursor},
                 {"IDC_SIZEWE", Qt::SizeHorCursor},     {"IDC_SIZENWSE", Qt::SizeFDiagCursor},
                 {"IDC_SIZENESW", Qt::SizeBDiagCursor}, {"IDC_IBEAM", Qt::IBeamCursor},
                 {"IDC_WAIT", Qt::WaitCursor},          {"IDC_APPSTARTING", Qt::BusyCursor},
                 {"IDC_NO", Qt::ForbiddenCursor},       {"IDC_HAND", Qt::PointingHandCursor},
                 {"IDC_UPARROW", Qt::UpArrowCursor},    {"IDC_HELP", Qt::WhatsThisCursor}};
    if (name)
        for (const auto& e : table)
            if (std::strcmp(e.name, name) == 0) return QCursor(e.shape);
    return QCursor(Qt::ArrowCursor);
}

// What each of the program's own cursors says, in a badge beside the pointer.
QString QtWindowHost::CursorBadge(UINT id) {
    static const char* const badges[] = {
        "+",  // 1011 insert a vertex
        "",   "",
        "\u21bb",  // 1014 rotate
        "\u2295",  // 1015 zoom
        "\u2b1a",  // 1016 zoom band
        "\u25a1",  // 1017 place
        "T",       // 1018 text tool
        "\u2297",  // 1019 port tool: the port's cross in a circle
        "\u25a3",  // 1020 image
        "\u21bb",  // 1021 rotating
        "\u270e",  // 1022 drawing tools and the link tool
        "\u2725",  // 1023 move
        "\u25cf",  // 1024 vertex or link end
        "\u2212",  // 1025 delete a vertex
        "\u2725",  // 1026 moving
        "+",       // 1027 copying
        "\u2312",  // 1028 curve
        "\u25ce",  // 1029 link end on a port
    };
    if (id < 1011 || id > 1029) return {};
    return QString::fromUtf8(badges[id - 1011]);
}

namespace {

std::map<UINT, QCursor>& ProgramCursors() {
    static std::map<UINT, QCursor> cursors;
    return cursors;
}

}  // namespace

void QtWindowHost::SetProgramCursor(UINT id, const QCursor& cursor) { ProgramCursors()[id] = cursor; }

// The diagram editor's cursors: a pointer with a badge that says what the press will do.
QCursor QtWindowHost::CursorFor(UINT id) {
    if (const auto it = ProgramCursors().find(id); it != ProgramCursors().end()) return it->second;
    static std::map<UINT, QCursor> made;
    if (const auto it = made.find(id); it != made.end()) return it->second;
    if (id < 1011 || id > 1029) return QCursor(Qt::ArrowCursor);
    if (id == 1012) return made[id] = QCursor(Qt::ClosedHandCursor);  // panning
    if (id == 1013) return made[id] = QCursor(Qt::OpenHandCursor);    // pan tool armed
    return made[id] = BadgeCursor(CursorBadge(id));
}

QCursor QtWindowHost::BadgeCursor(const QString& text) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPolygon arrow({QPoint(0, 0), QPoint(0, 16), QPoint(4, 12), QPoint(7, 19), QPoint(9, 18), QPoint(6, 11),
                          QPoint(11, 11)});
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    const QRect badge(14, 14, 17, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(badge, 3, 3);
    p.setPen(Qt::black);
    p.drawText(badge, Qt::AlignCenter, text);
    p.end();
    return QCursor(pm, 0, 0);
}

QPixmap QtWindowHost::DragCursorPixmap(UINT id) {
    const QCursor cursor = CursorFor(id);
    const QPixmap picture = cursor.pixmap();
    if (picture.isNull()) return {};
    const QPoint hot = cursor.hotSpot();
    const int w = 2 * std::max(hot.x(), picture.width() - hot.x());
    const int h = 2 * std::max(hot.y(), picture.height() - hot.y());
    QPixmap centred(w, h);
    centred.fill(Qt::transparent);
    QPainter p(&centred);
    p.drawPixmap(w / 2 - hot.x(), h / 2 - hot.y(), picture);
    p.end();
    return centred;
}

UINT AcceleratorCommandOf(std::span<const ODAccelerator> table, const QKeyEvent& key) {
    BYTE modifiers = 0;
    if (key.modifiers() & Qt::ShiftModifier) modifiers |= OD_ACCEL_SHIFT;
    if (key.modifiers() & Qt::ControlModifier) modifiers |= OD_ACCEL_CONTROL;
    if (key.modifiers() & Qt::AltModifier) modifiers |= OD_ACCEL_ALT;
    const UINT vk = VirtualKeyOf(key.key());
    return vk ? FindAcceleratorCommand(table, static_cast<WORD>(vk), modifiers) : 0;
}

UINT VirtualKeyOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Pause: return VK_PAUSE;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        default: return 0;
    }
}

}  // namespace vld::qt
