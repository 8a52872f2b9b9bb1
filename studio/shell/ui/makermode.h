#pragma once
// Takes the studio-wide maker-mode signal off the session bus.
#include <QObject>

#include <functional>

class MakerModeSlot : public QObject {
    Q_OBJECT
public:
    explicit MakerModeSlot(std::function<void(int, int)> handler) : m_handler(std::move(handler)) {}

public slots:
    void onMakerMode(int wParam, int lParam) { m_handler(wParam, lParam); }

private:
    std::function<void(int, int)> m_handler;
};
