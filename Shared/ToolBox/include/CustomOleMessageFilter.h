#pragma once
// What a program does while a call to another program does not answer: it keeps its own
// events flowing, shows the toolbox's non-modal "Server Busy" window for about six seconds
// after the last notice, and asks to keep waiting. The automation layer calls
// OnNotRespondingDialog each time such a call stalls.
#include <QPointer>

#include "vld/export.h"

class TimedDlg;

namespace vld::toolbox {

// The notice's progress position: 1 to 10, then back to 0.
class BusyProgress {
public:
    int position() const { return m_position; }
    int next() {
        if (++m_position > 10) m_position = 0;
        return m_position;
    }

private:
    int m_position = 0;
};

}  // namespace vld::toolbox

class VLD_EXPORT CustomOleMessageFilter {
public:
    // The answer that keeps the caller waiting for the other program.
    static constexpr int RetryLater = 2;
    // Ticks the busy window stays up after a notice.
    static constexpr unsigned long BusyCountdown = 6;

    CustomOleMessageFilter();
    virtual ~CustomOleMessageFilter();
    CustomOleMessageFilter(const CustomOleMessageFilter&) = delete;
    CustomOleMessageFilter& operator=(const CustomOleMessageFilter&) = delete;

    // busyTask identifies the program that does not answer (unused). Without a widget
    // application there is no window; the progress still counts.
    virtual int OnNotRespondingDialog(void* busyTask);

    TimedDlg* BusyWindow() const;
    int ProgressPosition() const { return m_progress.position(); }

private:
    QPointer<TimedDlg> m_busy;  // the window goes with its owner when that closes first
    vld::toolbox::BusyProgress m_progress;
};
