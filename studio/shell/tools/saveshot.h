#pragma once
// The picture tools' common step: a window shown, given time to paint, and saved.
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdio>

inline bool SaveShot(QWidget& w, const QString& folder, const char* name, const char* tool) {
    w.show();
    w.raise();
    w.activateWindow();
    QTest::qWait(300);
    const QString path = folder + "/" + name;
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
