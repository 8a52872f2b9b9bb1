#pragma once
// The studio's main window over a QWidget: what the document's automation asks of the window,
// done by the widget. Position changes reach the handler once per batch of move and resize
// events (as one WM_WINDOWPOSCHANGED); messages posted to the window reach the message handler
// from the event loop.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "vld/circuit/studiowindow.h"

class CQtStudioWindow final : public QObject, public IStudioWindow {
public:
    explicit CQtStudioWindow(QWidget* window);
    ~CQtStudioWindow() override;

    // Called after the window has moved or changed size (the host document's
    // OnMainWindowPosChanged in the studio).
    void SetPosChangedHandler(std::function<void()> handler) { m_posChanged = std::move(handler); }
    // Messages posted to the window; a WM_CLOSE that the handler leaves (answers false) closes it.
    void SetMessageHandler(std::function<bool(UINT, WPARAM, LPARAM)> handler) { m_message = std::move(handler); }
    bool GetUserControl() const { return m_userControl; }

    void SetWindowPos(int x, int y, int cx, int cy) override;
    RECT GetWindowRect() const override;
    void ShowWindow(int showCode) override;
    bool IsWindowVisible() const override;
    bool IsIconic() const override;
    bool IsZoomed() const override;
    void UpdateWindow() override;
    void SetTopMost(bool topMost) override;
    void SetForegroundWindow() override;
    DWORD GetStyle() const override;
    void ModifyStyle(DWORD remove, DWORD add) override;
    void RedrawFrame() override;
    bool AnyPopups() const override;
    void ClosePopups() override;
    void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetUserControl(bool user) override { m_userControl = user; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<QWidget*> Popups() const;
    void SetFlags(Qt::WindowFlags flags);

    QPointer<QWidget> m_window;
    std::function<void()> m_posChanged;
    std::function<bool(UINT, WPARAM, LPARAM)> m_message;
    bool m_posPending = false;
    bool m_userControl = true;
};
