#include "vld/macros/qt/scriptdialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

#include "vld/codepage.h"
#include "vld/macros/qt/scriptrunbox.h"

namespace {

QString FromScript(std::string_view text) {
    return QString::fromStdString(vld::text::Cp1252ToUtf8(text));
}

// A prompt is the script's text as it stands: a tag in it is shown, not read as markup, and
// each vbCrLf, vbCr or vbLf breaks the line.
QString Prompt(std::string_view text) {
    QString prompt = FromScript(text);
    prompt.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    prompt.replace(u'\r', u'\n');
    return prompt;
}

// Abort/Retry/Ignore and Yes/No have no answer for Escape or the title bar's close: the box
// stays until a button is chosen.
class KeepOpen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// Ctrl+Break, as X11 and the keyboards name it: Break is the Pause key's shifted meaning.
bool IsBreak(const QKeyEvent& key) {
    constexpr quint32 kXBreak = 0xFF6B;
    if (key.nativeVirtualKey() == kXBreak) return true;
    return (key.modifiers() & Qt::ControlModifier) && (key.key() == Qt::Key_Pause || key.key() == Qt::Key_Cancel);
}

// While a script's box is up, Ctrl+Break breaks into the run, as in VBA: the box goes without
// an answer and the run ends. The box is modal, so whatever key reaches the program is the box's.
class BreakKey : public QObject {
public:
    explicit BreakKey(QDialog& box) : m_box(box), m_outer(t_open) {
        qApp->installEventFilter(this);
        t_open = this;
    }
    ~BreakKey() override {
        t_open = m_outer;
        qApp->removeEventFilter(this);
    }
    BreakKey(const BreakKey&) = delete;
    BreakKey& operator=(const BreakKey&) = delete;
    bool Broke() const { return m_broke; }
    void Break() {
        if (m_broke) return;
        m_broke = true;
        m_box.done(QDialog::Rejected);
    }
    // The box of a script up now on this thread, the innermost one, else null.
    static BreakKey* Open() { return t_open; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && IsBreak(*static_cast<QKeyEvent*>(event))) {
            if (type == QEvent::KeyPress) Break();
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static thread_local BreakKey* t_open;
    QDialog& m_box;
    BreakKey* m_outer;  // the box this one came up over
    bool m_broke = false;
};

thread_local BreakKey* BreakKey::t_open = nullptr;

}  // namespace

CScriptDialogs::CScriptDialogs(QWidget* owner, QString title) : m_owner(owner), m_title(std::move(title)) {
    // A window the script's boxes block can still be closed, and asks to stop the script first.
    CScriptRunBox::WatchCloses();
}

bool CScriptDialogs::brokeIn() { return std::exchange(m_broke, false); }

bool CScriptDialogs::BoxOpen() { return BreakKey::Open() != nullptr; }

bool CScriptDialogs::BreakOpenBox() {
    BreakKey* open = BreakKey::Open();
    if (!open) return false;
    open->Break();
    return true;
}

QWidget* CScriptDialogs::Owner() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return m_owner ? m_owner->window() : QApplication::activeWindow();
}

QString CScriptDialogs::Title(std::string_view title) const {
    return title.empty() ? m_title : FromScript(title);
}

int32_t CScriptDialogs::messageBox(std::string_view prompt, int32_t buttons, std::string_view title) {
    using B = QMessageBox::StandardButton;
    // VBA's button sets, in their order on the box; its answers by button
    struct Set {
        B buttons[3];
    };
    static const Set kSets[] = {{{B::Ok, B::NoButton, B::NoButton}}, {{B::Ok, B::Cancel, B::NoButton}},
                                {{B::Abort, B::Retry, B::Ignore}},   {{B::Yes, B::No, B::Cancel}},
                                {{B::Yes, B::No, B::NoButton}},      {{B::Retry, B::Cancel, B::NoButton}}};
    const int set = buttons & 0xF;
    if (set > 5) return 0;
    const QPointer<QWidget> owner = Owner();
    QMessageBox box(owner);
    // a window the running script holds disabled still owns the box, which takes the answer
    box.setEnabled(true);
    box.setWindowTitle(Title(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(Prompt(prompt));
    switch (buttons & 0xF0) {
        case 16:
            box.setIcon(QMessageBox::Critical);
            break;
        case 32:
            box.setIcon(QMessageBox::Question);
            break;
        case 48:
            box.setIcon(QMessageBox::Warning);
            break;
        case 64:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    QPushButton* shown[3] = {};
    int count = 0;
    for (B b : kSets[set].buttons)
        if (b != B::NoButton) shown[count++] = box.addButton(b);
    // the keys of the boxes the scripts were written for
    if (QAbstractButton* abort = box.button(B::Abort)) abort->setText(QStringLiteral("&Abort"));
    if (QAbstractButton* retry = box.button(B::Retry)) retry->setText(QStringLiteral("&Retry"));
    if (QAbstractButton* ignore = box.button(B::Ignore)) ignore->setText(QStringLiteral("&Ignore"));
    const int defaultIndex = (buttons >> 8) & 3;
    box.setDefaultButton(shown[defaultIndex < count ? defaultIndex : 0]);
    KeepOpen keepOpen;
    if (set == 2 || set == 4) {
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
        box.installEventFilter(&keepOpen);
    }
    m_broke = false;
    {
        BreakKey breakKey(box);
        box.exec();
        m_broke = breakKey.Broke();
    }
    // the window the script runs in takes the user's keys and shortcuts again, as an owner does
    // when its box closes
    if (owner) owner->activateWindow();
    if (m_broke) return 0;
    switch (box.standardButton(box.clickedButton())) {
        case B::Ok:
            return 1;
        case B::Cancel:
            return 2;
        case B::Abort:
            return 3;
        case B::Retry:
            return 4;
        case B::Ignore:
            return 5;
        case B::Yes:
            return 6;
        case B::No:
            return 7;
        default:
            return 0;
    }
}

bool CScriptDialogs::inputBox(std::string_view prompt, std::string_view title, std::string_view defaultText,
                              std::string& text) {
    const QPointer<QWidget> owner = Owner();
    QInputDialog dialog(owner);
    dialog.setEnabled(true);
    dialog.setWindowTitle(Title(title));
    dialog.setLabelText(Prompt(prompt));
    if (auto* label = dialog.findChild<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(FromScript(defaultText));
    m_broke = false;
    bool accepted = false;
    {
        BreakKey breakKey(dialog);
        accepted = dialog.exec() == QDialog::Accepted;
        m_broke = breakKey.Broke();
    }
    if (owner) owner->activateWindow();
    if (!accepted || m_broke) return false;
    text = vld::text::Utf8ToCp1252(dialog.textValue().toStdString());
    return true;
}
