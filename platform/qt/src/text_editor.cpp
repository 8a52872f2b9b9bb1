#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <functional>
#include <memory>

#include "vld/codepage.h"
#include "vld/qt_dc.h"
#include "vld/qt_paste_safe_edit.h"
#include "vld/qt_text_editor.h"
#include "vld/winmsg.h"

namespace vld::qt {
namespace {

QString fromWindows(const CString& text) {
    const std::u16string wide = vld::text::Cp1252ToUtf16(text.str());
    QString s = QString::fromUtf16(wide.data(), qsizetype(wide.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

CString toWindows(QString s) {
    s.replace(QChar(QChar::ParagraphSeparator), QChar('\n'));
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return CString(vld::text::Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()))));
}

// Offsets in the Windows text count a line end as two characters.
int toWindowsOffset(const QString& s, int pos) {
    pos = std::clamp(pos, 0, int(s.size()));
    return pos + int(s.left(pos).count(QChar('\n')));
}

int fromWindowsOffset(const QString& s, int offset) {
    int windows = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (windows >= offset) return i;
        windows += s[i] == QChar('\n') ? 2 : 1;
    }
    return int(s.size());
}

int qtKey(UINT vk) {
    switch (vk) {
        case VK_LEFT: return Qt::Key_Left;
        case VK_RIGHT: return Qt::Key_Right;
        case VK_UP: return Qt::Key_Up;
        case VK_DOWN: return Qt::Key_Down;
        case VK_RETURN: return Qt::Key_Return;
        default: return 0;
    }
}

UINT virtualKey(int key) {
    switch (key) {
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        default: return 0;
    }
}

class QtEditControl;

// Watches the control's widget for the keys the view sees first.
class KeyWatcher : public QObject {
public:
    explicit KeyWatcher(QtEditControl* control) : m_control(control) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtEditControl* m_control;
};

class QtEditControl : public IODEditControl {
public:
    QtEditControl(QtTextEditHost* host, QWidget* parent, DWORD style, UINT id)
        : m_host(host), m_parent(parent), m_id(id), m_watcher(this) {
        makeWidget(style);
    }
    ~QtEditControl() override {
        *m_alive = false;
        if (!m_inKey || !m_widget) {
            delete m_widget.data();
            return;
        }
        // Destroyed by a key the widget is still delivering (Return ending the edit): the
        // widget goes once the event is done, deaf and hidden until then.
        QWidget* w = m_widget.data();
        w->removeEventFilter(&m_watcher);
        QObject::disconnect(w, nullptr, nullptr, nullptr);
        w->hide();
        w->deleteLater();
    }

    QWidget* Widget() const { return m_widget.data(); }

    void SetColors(COLORREF text, COLORREF background) override {
        m_hasColors = true;
        m_textColor = text;
        m_backColor = background;
        applyColors();
    }

    bool IsWindow() const override { return !m_widget.isNull(); }
    DWORD GetStyle() const override { return m_style; }
    void SetStyle(DWORD style) override {
        if (!m_widget) return;
        if (((style ^ m_style) & ES_MULTILINE) != 0) {
            // The other kind of control: made again with the text, place and visibility kept.
            const CString text = GetText();
            const QRect place = m_widget->geometry();
            const bool shown = m_widget->isVisible();
            const QFont font = m_widget->font();
            delete m_widget.data();
            makeWidget(style);
            m_widget->setFont(font);
            m_widget->setGeometry(place);
            SetText(text);
            m_widget->setVisible(shown);
            return;
        }
        m_style = style;
        applyStyle();
    }
    void FormatLines(bool) override {}  // soft wraps stay in the layout, never in the text
    void SetText(const CString& text) override {
        if (auto* line = lineEdit()) {
            QString s = fromWindows(text);
            s.replace(QChar('\n'), QChar(' '));
            line->setText(s);
        } else if (auto* plain = plainEdit()) {
            plain->setPlainText(fromWindows(text));
            applyStyle();  // alignment and margins belong to the document's blocks and frame
        }
    }
    CString GetText() const override {
        if (auto* line = lineEdit()) return toWindows(line->text());
        if (auto* plain = plainEdit()) return toWindows(plain->toPlainText());
        return CString();
    }
    void SetFont(const CFont& font) override {
        if (!m_widget) return;
        const LOGFONT& lf = font.GetLogFont();
        // The font comes zoomed in logical units of a 96 DPI screen: its height is in pixels.
        m_widget->setFont(fontFor(lf, lf.lfHeight == 0 ? 16 : std::abs(int(lf.lfHeight))));
    }
    void SetMargins(int left, int right) override {
        m_marginLeft = std::max(0, left);
        m_marginRight = std::max(0, right);
        applyStyle();
    }
    void GetSel(int& start, int& end) const override {
        start = end = 0;
        if (auto* line = lineEdit()) {
            const int a = line->selectionStart() < 0 ? line->cursorPosition() : line->selectionStart();
            const int b = line->selectionStart() < 0 ? a : a + int(line->selectedText().size());
            start = a, end = b;
        } else if (auto* plain = plainEdit()) {
            const QTextCursor c = plain->textCursor();
            const QString s = plain->toPlainText();
            start = toWindowsOffset(s, c.selectionStart());
            end = toWindowsOffset(s, c.selectionEnd());
        }
    }
    void SetSel(int start, int end) override {
        if (auto* line = lineEdit()) {
            const int n = int(line->text().size());
            const int a = std::clamp(start, 0, n), b = end < 0 ? n : std::clamp(end, 0, n);
            line->setSelection(a, b - a);
        } else if (auto* plain = plainEdit()) {
            const QString s = plain->toPlainText();
            QTextCursor c = plain->textCursor();
            c.setPosition(fromWindowsOffset(s, start));
            c.setPosition(end < 0 ? int(s.size()) : fromWindowsOffset(s, end), QTextCursor::KeepAnchor);
            plain->setTextCursor(c);
        }
    }
    void ScrollCaret() override {
        if (auto* plain = plainEdit()) plain->ensureCursorVisible();
    }
    void Move(const RECT& rect) override {
        if (m_widget) m_widget->setGeometry(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    }
    void Show(bool show) override {
        if (m_widget) m_widget->setVisible(show);
    }
    void SetFocus() override {
        if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
    }
    void SetKeyFilter(std::function<bool(UINT)> filter) override { m_keyFilter = std::move(filter); }
    void KeyDown(UINT key) override {
        const int k = qtKey(key);
        if (!m_widget || !k) return;
        // Straight to the widget, past the watcher that asked the view.
        m_forwarding = true;
        QKeyEvent press(QEvent::KeyPress, k, QApplication::keyboardModifiers());
        QApplication::sendEvent(m_widget.data(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, QApplication::keyboardModifiers());
        QApplication::sendEvent(m_widget.data(), &release);
        m_forwarding = false;
    }

    bool CanUndo() const override {
        if (auto* line = lineEdit()) return line->isUndoAvailable();
        if (auto* plain = plainEdit()) return plain->document()->isUndoAvailable();
        return false;
    }
    void Undo() override {
        if (auto* line = lineEdit()) line->undo();
        else if (auto* plain = plainEdit()) plain->undo();
    }
    void Cut() override {
        if (auto* line = lineEdit()) line->cut();
        else if (auto* plain = plainEdit()) plain->cut();
    }
    void Copy() override {
        if (auto* line = lineEdit()) line->copy();
        else if (auto* plain = plainEdit()) plain->copy();
    }
    void Paste() override {
        if (auto* line = lineEdit()) line->paste();
        else if (auto* plain = plainEdit()) plain->paste();
    }
    // Only the selection goes; without one nothing changes.
    void Clear() override {
        if (auto* line = lineEdit()) {
            if (line->hasSelectedText()) line->del();
        } else if (auto* plain = plainEdit()) {
            QTextCursor c = plain->textCursor();
            c.removeSelectedText();
            plain->setTextCursor(c);
        }
    }

    // The watcher's question: is the key taken before the widget types it?
    bool TakeKey(int key) {
        if (m_forwarding) return false;
        const UINT vk = virtualKey(key);
        if (!vk) return false;
        // The filters may end the edit and destroy this control.
        const std::shared_ptr<bool> alive = m_alive;
        m_inKey = true;
        const std::function<bool(UINT)> own = m_keyFilter;
        const bool taken = (own && own(vk)) || (*alive && m_host->FilterKey(vk));
        if (!*alive) return true;
        m_inKey = false;
        if (taken) return true;
        if (vk == VK_RETURN && lineEdit()) {
            // Without a view listening, Return still ends a one-line edit.
            m_inKey = true;
            m_host->Notify(m_id, OD_TEXTEDIT_END);
            if (*alive) m_inKey = false;
            return true;
        }
        return false;
    }

private:
    QLineEdit* lineEdit() const { return qobject_cast<QLineEdit*>(m_widget.data()); }
    QPlainTextEdit* plainEdit() const { return qobject_cast<QPlainTextEdit*>(m_widget.data()); }

    void makeWidget(DWORD style) {
        m_style = style;
        QWidget* w;
        if (style & ES_MULTILINE) {
            auto* plain = new PasteSafePlainTextEdit(m_parent);
            plain->setFrameShape(QFrame::NoFrame);
            plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            plain->setTabChangesFocus(true);
            w = plain;
        } else {
            auto* line = new QLineEdit(m_parent);
            line->setFrame(false);
            w = line;
        }
        w->setObjectName(QStringLiteral("inPlaceEditor"));
        w->hide();
        w->installEventFilter(&m_watcher);
        m_widget = w;
        applyStyle();
        applyColors();
    }

    void applyColors() {
        if (!m_widget || !m_hasColors) return;
        QPalette palette = m_widget->palette();
        palette.setColor(QPalette::Text, QColor(GetRValue(m_textColor), GetGValue(m_textColor), GetBValue(m_textColor)));
        palette.setColor(QPalette::Base, QColor(GetRValue(m_backColor), GetGValue(m_backColor), GetBValue(m_backColor)));
        m_widget->setPalette(palette);
    }

    void applyStyle() {
        const Qt::Alignment horizontal = (m_style & ES_RIGHT) ? Qt::AlignRight : (m_style & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
        if (auto* line = lineEdit()) {
            line->setAlignment(horizontal | Qt::AlignVCenter);
            line->setTextMargins(m_marginLeft, 0, m_marginRight, 0);
        } else if (auto* plain = plainEdit()) {
            plain->setLineWrapMode((m_style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            QTextDocument* doc = plain->document();
            doc->setDocumentMargin(0);
            QTextOption option = doc->defaultTextOption();
            option.setAlignment(horizontal);
            doc->setDefaultTextOption(option);
            QTextFrameFormat frame = doc->rootFrame()->frameFormat();
            if (frame.leftMargin() != m_marginLeft || frame.rightMargin() != m_marginRight) {
                // The margins are the view's, not an edit: a text without typing history keeps
                // none, so Undo never takes them back.
                const bool history = doc->isUndoAvailable() || doc->isRedoAvailable();
                frame.setLeftMargin(m_marginLeft);
                frame.setRightMargin(m_marginRight);
                doc->rootFrame()->setFrameFormat(frame);
                if (!history) doc->clearUndoRedoStacks();
            }
        }
    }

    QtTextEditHost* m_host;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_widget;
    bool m_hasColors = false;
    COLORREF m_textColor = 0;
    COLORREF m_backColor = 0;
    UINT m_id;
    DWORD m_style = 0;
    int m_marginLeft = 0, m_marginRight = 0;
    bool m_forwarding = false;
    bool m_inKey = false;  // a key is being offered to the filters
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<bool(UINT)> m_keyFilter;
    KeyWatcher m_watcher;

    friend class KeyWatcher;
};

bool KeyWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The editor keeps its keys from the view's shortcuts.
        if (virtualKey(static_cast<QKeyEvent*>(event)->key()) != 0) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        if (m_control->TakeKey(static_cast<QKeyEvent*>(event)->key())) return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace

QtTextEditHost::QtTextEditHost(QWidget* parent, Mapping mapping, Notifier notify)
    : m_parent(parent), m_mapping(std::move(mapping)), m_notify(std::move(notify)) {}

std::unique_ptr<IODEditControl> QtTextEditHost::CreateEditControl(DWORD style, UINT id) {
    if (!m_parent) return nullptr;
    return std::make_unique<QtEditControl>(this, m_parent.data(), style, id);
}

void QtTextEditHost::LPtoDP(POINT* points, int count) const {
    if (m_mapping) m_mapping(points, count);
}

void QtTextEditHost::Notify(UINT controlId, UINT code) {
    if (m_notify) m_notify(controlId, code);
}

QWidget* EditControlWidget(IODEditControl& control) {
    auto* qt = dynamic_cast<QtEditControl*>(&control);
    return qt ? qt->Widget() : nullptr;
}

}  // namespace vld::qt
