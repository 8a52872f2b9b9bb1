#pragma once
// Helpers of the offscreen widget tests.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace vld::setup::testing {

template <class T>
T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Runs check on the modal window that opens inside action, then closes it (accepted or
// rejected). Answers whether one opened.
template <class Check>
bool OnModal(Check check, const std::function<void()>& action, bool accept = false) {
    bool seen = false;
    QObject guard;  // the check never runs after this returns
    QTimer::singleShot(0, &guard, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        seen = true;
        check(modal);
        if (auto* d = qobject_cast<QDialog*>(modal)) accept ? d->accept() : d->reject();
    });
    action();
    QApplication::processEvents();
    return seen;
}

}  // namespace vld::setup::testing
