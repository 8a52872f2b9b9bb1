#pragma once
// The toolbox's non-modal count-down window: shown while its count-down runs, hidden when it
// reaches 0. Template 275 is the "Server Busy" window.
#include <QDialog>

#include "vld/export.h"

class QLabel;
class QProgressBar;
class QTimerEvent;

namespace vld::toolbox {

// The window's count-down, one step per timer tick.
class Countdown {
public:
    explicit Countdown(unsigned long value = 0) : m_value(value) {}
    unsigned long value() const { return m_value; }
    void set(unsigned long value) { m_value = value; }
    bool running() const { return m_value != 0; }
    // One tick: counts down towards 0; true while the window is to stay shown.
    bool tick() {
        if (m_value != 0) --m_value;
        return m_value != 0;
    }

private:
    unsigned long m_value;
};

}  // namespace vld::toolbox

class VLD_EXPORT TimedDlg : public QDialog {
public:
    enum : unsigned { IDD_SERVER_BUSY = 275, IDC_APP_NAME = 1001, IDC_PROGRESS = 1041, TIMER_ID = 4096 };

    // The window is built from the template at once; it is not shown.
    TimedDlg(unsigned templateId, QWidget* parent, unsigned long countdown);
    ~TimedDlg() override;

    // Ticks every 1000 ms with id 4096.
    void StartTimer();
    unsigned long GetCountdown() const { return m_countdown.value(); }
    void SetCountdown(unsigned long value) { m_countdown.set(value); }
    bool TimerIsRunning() const { return m_countdown.running(); }
    // Centres the window horizontally on owner; vertically too unless keepTop (then at its top).
    void CenterWindowOnOwner(QWidget* owner, bool keepTop);
    void OnTimer(unsigned id);

    // The template's progress bar (1041) and application-name text (1001); null for other templates.
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* appNameText() const { return m_appName; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    vld::toolbox::Countdown m_countdown;
    int m_timer = 0;
    QProgressBar* m_progress = nullptr;
    QLabel* m_appName = nullptr;
};
