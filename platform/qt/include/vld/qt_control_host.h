#pragma once
// The child windows of window components as Qt widgets under a view's widget: an edit box is a
// QLineEdit, a button a QPushButton, a rich-edit box a QTextEdit, a list box a QListWidget.
// Handles are small numbers of this host's own; a widget destroyed from outside is simply gone.
#include <QPointer>
#include <QWidget>
#include <map>

#include "vld/diagram/controlhost.h"

namespace vld::qt {

class QtControlHost : public IControlHost {
public:
    explicit QtControlHost(QWidget* parent);
    ~QtControlHost() override;
    QtControlHost(const QtControlHost&) = delete;
    QtControlHost& operator=(const QtControlHost&) = delete;

    // Made with the window's text (Windows-1252) and place in the parent's pixels; hidden
    // unless the style has WS_VISIBLE, disabled with WS_DISABLED.
    ODWindowHandle CreateControl(ODControlKind kind, const CString& text, const RECT& rect, int controlId,
                                 DWORD style) override;
    BOOL DestroyControl(ODWindowHandle window) override;
    BOOL IsWindow(ODWindowHandle window) const override;
    BOOL IsChild(ODWindowHandle parent, ODWindowHandle window) const override;
    void MoveWindow(ODWindowHandle window, int x, int y, int width, int height, BOOL repaint) override;
    void ShowWindow(ODWindowHandle window, BOOL show) override;
    void EnableWindow(ODWindowHandle window, BOOL enable) override;
    void SetFocus(ODWindowHandle window) override;
    BOOL IsRichEditAvailable() const override { return TRUE; }

    // The widget of a handle; null when there is none.
    QWidget* Widget(ODWindowHandle window) const;

private:
    QPointer<QWidget> m_parent;
    std::map<ODWindowHandle, QPointer<QWidget>> m_windows;
    ODWindowHandle m_next = 1;
};

}  // namespace vld::qt
