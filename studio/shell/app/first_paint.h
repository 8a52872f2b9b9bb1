#pragma once
// Ends a program after its main window's first paint and prints how long the start took: the
// studio's -ExitAfterPaint, and the bare window the start-up bench sets it against.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace vld::shell {

class FirstPaintExit : public QObject {
public:
    // started: the clock started when main began; framed: its reading once the window was made.
    FirstPaintExit(const QElapsedTimer& started, qint64 framed, QWidget& window)
        : QObject(&window), m_started(started), m_framed(framed) {
        window.installEventFilter(this);
        window.update();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::printf("frame %lld ms\nfirst paint %lld ms\n", static_cast<long long>(m_framed),
                        static_cast<long long>(m_started.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    const QElapsedTimer& m_started;
    qint64 m_framed;
    bool m_done = false;
};

}  // namespace vld::shell
