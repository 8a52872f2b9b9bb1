#include "vld/macros/qt/scriptrunbox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "vld/clock.h"
#include "vld/codepage.h"
#include "vld/macros/qt/scriptdialogs.h"
#include "vld/qt_blocked_close.h"
#include "vld/qt_event_loops.h"

namespace {

// Often enough that the windows answer at once, seldom enough to leave the script its speed.
constexpr auto kPumpEvery = std::chrono::milliseconds(40);

// The window manager's close of a window a script's boxes block: Qt drops it, so without this
// a script that spends its time in its own boxes holds the program until it is killed.
class CloseWhileRunning : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != vld::qt::BlockedCloseEvent()) return QObject::eventFilter(watched, event);
        const QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow()) return true;
        bool stop = false;
        if (auto* runs = dynamic_cast<CScriptRunBox*>(vld::ui::scriptRunView()); runs && runs->Running()) {
            stop = runs->AskToStop();
        } else if (CScriptDialogs::BoxOpen()) {
            const auto answer = QMessageBox::question(QApplication::activeModalWidget(), window->windowTitle(),
                                                      QStringLiteral("The script is running. Stop it?"),
                                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
            stop = answer == QMessageBox::Yes && CScriptDialogs::BreakOpenBox();
        }
        // The window closes as its own close does; one whose command is still on the stack waits
        // for it to return (vld::qt::PutOffClose).
        if (stop && window) window->close();
        return true;
    }
};

}  // namespace

CScriptRunBox::CScriptRunBox(QString title, std::chrono::milliseconds showAfter)
    : m_title(std::move(title)), m_showAfter(showAfter) {
    WatchCloses();
}

CScriptRunBox::~CScriptRunBox() { delete m_box.data(); }

void CScriptRunBox::begin(const std::string& what) {
    // A run within a run (a box's answer that started another) is shown as the outer one.
    if (m_depth++ > 0) return;
    m_what = what;
    m_stop = false;
    m_since = m_lastPump = vld::time::clock().steadyNow();
}

bool CScriptRunBox::carryOn() {
    if (m_stop) return false;
    const auto now = vld::time::clock().steadyNow();
    if (now - m_lastPump < kPumpEvery && now >= m_lastPump) return true;
    m_lastPump = now;
    if (!m_box) {
        if (now - m_since < m_showAfter && now >= m_since) return true;
        Show();
    }
    {
        // The script stays on the stack: what it holds is not closed or replaced meanwhile.
        const vld::qt::EventPump pump;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return !m_stop;
}

void CScriptRunBox::end() {
    if (m_depth == 0 || --m_depth > 0) return;
    delete m_box.data();
    m_stop = false;
}

void CScriptRunBox::WatchCloses() {
    static CloseWhileRunning* watch = nullptr;
    if (watch || !qApp) return;
    vld::qt::WatchBlockedCloses();
    watch = new CloseWhileRunning;  // lives as long as the program
    qApp->installEventFilter(watch);
}

QString CScriptRunBox::What() const {
    QString what = QString::fromStdString(vld::text::Cp1252ToUtf8(m_what));
    if (!what.isEmpty()) what[0] = what[0].toUpper();
    return what;
}

bool CScriptRunBox::AskToStop() {
    if (m_depth == 0 || m_stop) return m_depth > 0;
    if (m_asking) return false;  // the question is up already
    m_asking = true;
    const QPointer<QWidget> over = QApplication::activeModalWidget();
    const auto answer = QMessageBox::question(over, m_title, QStringLiteral("%1 is running. Stop it?").arg(What()),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    m_asking = false;
    // the run may have ended while the user was asked
    if (answer != QMessageBox::Yes || m_depth == 0) return false;
    m_stop = true;
    CScriptDialogs::BreakOpenBox();
    if (m_box) m_box->hide();
    return true;
}

void CScriptRunBox::Show() {
    // Over the window the user works in, unless that one waits for the run disabled (a disabled
    // parent would disable the box with it).
    QWidget* over = QApplication::activeWindow();
    auto* box = new QDialog(over && over->isEnabled() ? over : nullptr);
    box->setObjectName(QStringLiteral("ScriptRunBox"));
    box->setWindowTitle(m_title);
    // Everything else waits for the script: the user acts on this box alone.
    box->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(box);
    auto* label = new QLabel(QStringLiteral("%1 is running.").arg(What()), box);
    label->setTextFormat(Qt::PlainText);  // a name is shown as it is written
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(box);
    QPushButton* stop = buttons->addButton(QStringLiteral("Stop"), QDialogButtonBox::RejectRole);
    stop->setObjectName(QStringLiteral("Stop"));
    layout->addWidget(buttons);
    // Stop, Escape and the title bar's close all stop the run.
    QObject::connect(box, &QDialog::rejected, box, [this] { m_stop = true; });
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    m_box = box;
    box->show();
}
