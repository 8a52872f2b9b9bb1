#include "vld/qt_event_loops.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <utility>
#include <vector>

namespace vld::qt {

namespace {

// Holds the closes that wait. Each time a loop is about to wait for events it looks whether
// that loop is the main one; if so it posts itself an event, which the main loop delivers with
// nothing else on the stack, and runs what waits then.
class Waiting : public QObject {
public:
    static Waiting& Instance() {
        static auto* waiting = new Waiting;  // lives as long as the program's event loops
        return *waiting;
    }

    void Add(QObject* context, std::function<void()> work) {
        m_work.push_back({QPointer<QObject>(context), std::move(work)});
        Watch();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != kRun)
            return QObject::event(event);
        m_posted = false;
        if (EventLoopsUnderway())
            return true;  // a loop began meanwhile: the next return to the main loop runs them
        std::vector<Entry> due;
        due.swap(m_work);
        for (Entry& e : due)
            if (e.context)
                e.work();  // may wait again, or start a loop of its own (a save question)
        return true;
    }

private:
    struct Entry {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    static constexpr QEvent::Type kRun = QEvent::Type(QEvent::User + 0x1F0);

    void Watch() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
        if (!dispatcher || dispatcher == m_dispatcher)
            return;
        m_dispatcher = dispatcher;
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_work.empty() || m_posted || EventLoopsUnderway())
                return;
            m_posted = true;
            QCoreApplication::postEvent(this, new QEvent(kRun));
        });
    }

    std::vector<Entry> m_work;
    QPointer<QAbstractEventDispatcher> m_dispatcher;
    bool m_posted = false;
};

}  // namespace

namespace {
thread_local int t_pumps = 0;  // the pumps under way on this thread
}  // namespace

EventPump::EventPump() { ++t_pumps; }
EventPump::~EventPump() { --t_pumps; }

bool EventLoopsUnderway() { return t_pumps > 0 || QThread::currentThread()->loopLevel() > kMainEventLoopLevel; }

bool UserCommandUnderway() {
    if (EventLoopsUnderway()) return true;
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           (QApplication::activeModalWidget() || QApplication::activePopupWidget());
}

void AfterEventLoops(QObject* context, std::function<void()> work) {
    if (!work)
        return;
    if (!EventLoopsUnderway()) {
        work();
        return;
    }
    Waiting::Instance().Add(context, std::move(work));
}

bool PutOffClose(QWidget& window, QCloseEvent& event, bool& waiting) {
    if (!EventLoopsUnderway())
        return false;
    event.ignore();
    if (!waiting) {
        waiting = true;
        // The flag lives in the window, which the context keeps the work from outliving.
        AfterEventLoops(&window, [&window, &waiting] {
            waiting = false;
            window.close();
        });
    }
    return true;
}

}  // namespace vld::qt
