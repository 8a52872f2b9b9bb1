#pragma once
// Text typed into a widget as keys whose text is each character, as a keyboard layout that has
// them gives them (a character beyond 16 bits comes from an input method instead).
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace vld::testing {

inline void TypeCharacters(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

}  // namespace vld::testing
