/*
 * Makes Qt widgets stand in for Windows-style controls, which callers know only by number.
 * CreateControl builds the widget under the host's parent and files it under a fresh handle; the
 * other operations look the handle up through the same map. The parent may destroy a widget first,
 * so an entry can outlast its widget and then reads as null, which the operations treat like an
 * unknown handle.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "vld/codepage.h"
#include "vld/qt_control_host.h"
#include "vld/qt_paste_safe_edit.h"

namespace vld::qt {

namespace {

QString hostTextFromWindows(const CString& text) {
    const std::u16string wide = vld::text::Cp1252ToUtf16(text.str());
    QString s = QString::fromUtf16(wide.data(), qsizetype(wide.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

}  // namespace

QtControlHost::QtControlHost(QWidget* parent) : m_parent(parent) {}

QtControlHost::~QtControlHost() {
    // Widgets already gone read as null here, and deleting null does nothing.
    for (auto& [handle, widget] : m_windows) delete widget.data();
}

ODWindowHandle QtControlHost::CreateControl(ODControlKind kind, const CString& text, const RECT& rect, int controlId,
                                            DWORD style) {
    if (!m_parent) return 0;
    QWidget* w = nullptr;
    switch (kind) {
        case ODControlKind::Edit: w = new QLineEdit(hostTextFromWindows(text), m_parent); break;
        case ODControlKind::Button: w = new QPushButton(hostTextFromWindows(text), m_parent); break;
        case ODControlKind::RichEdit: {
            auto* edit = new PasteSafeTextEdit(m_parent);
            edit->setPlainText(hostTextFromWindows(text));
            w = edit;
            break;
        }
        case ODControlKind::ListBox: w = new QListWidget(m_parent); break;
    }
    // A kind outside the switch leaves no widget and yields 0, as a missing parent does.
    if (!w) return 0;
    w->setObjectName(QStringLiteral("control%1").arg(controlId));
    w->setProperty("controlId", controlId);
    w->setEnabled((style & WS_DISABLED) == 0);
    // A RECT's right and bottom lie just outside it, while QRect's second corner lies inside,
    // hence the -1: left 10 and right 110 give columns 10 to 109, a width of 100.
    w->setGeometry(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    // Needed in both cases: a child added to a visible parent stays hidden until shown, and one
    // hidden explicitly stays hidden when its parent is shown later.
    w->setVisible((style & WS_VISIBLE) != 0);
    const ODWindowHandle handle = m_next++;
    m_windows[handle] = w;
    return handle;
}

QWidget* QtControlHost::Widget(ODWindowHandle window) const {
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.data();
}

BOOL QtControlHost::DestroyControl(ODWindowHandle window) {
    const auto it = m_windows.find(window);
    if (it == m_windows.end()) return FALSE;
    const bool alive = !it->second.isNull();
    delete it->second.data();
    m_windows.erase(it);
    // The entry goes either way, but the result is FALSE when the widget had already been
    // destroyed.
    return alive;
}

BOOL QtControlHost::IsWindow(ODWindowHandle window) const { return Widget(window) != nullptr; }

// Counts descendants at any depth, but a control is not its own child. Both handles must be
// controls of this host.
BOOL QtControlHost::IsChild(ODWindowHandle parent, ODWindowHandle window) const {
    const QWidget* p = Widget(parent);
    const QWidget* w = Widget(window);
    if (!p || !w || p == w) return FALSE;
    return p->isAncestorOf(w);
}

void QtControlHost::MoveWindow(ODWindowHandle window, int x, int y, int width, int height, BOOL repaint) {
    if (QWidget* w = Widget(window)) {
        // Takes a size, not corners as CreateControl does, so nothing is subtracted. A negative
        // size becomes 0.
        w->setGeometry(x, y, std::max(0, width), std::max(0, height));
        if (repaint) w->update();
    }
}

void QtControlHost::ShowWindow(ODWindowHandle window, BOOL show) {
    if (QWidget* w = Widget(window)) w->setVisible(show != FALSE);
}

void QtControlHost::EnableWindow(ODWindowHandle window, BOOL enable) {
    if (QWidget* w = Widget(window)) w->setEnabled(enable != FALSE);
}

void QtControlHost::SetFocus(ODWindowHandle window) {
    if (QWidget* w = Widget(window)) w->setFocus(Qt::OtherFocusReason);
}

}  // namespace vld::qt
