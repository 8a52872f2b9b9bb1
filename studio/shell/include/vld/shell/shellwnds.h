#pragma once
// The sheet tab strip with its drag, the splash window and the component list with its sort
// menu.
#include <functional>
#include <memory>

#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include "vld/shell/dialogs.h"

class CMyTabCtrl : public QTabBar {
public:
    // Told to move the sheet of tab from to the place of tab to.
    using MoveHandler = std::function<void(int from, int to)>;
    explicit CMyTabCtrl(QWidget* parent = nullptr);
    void SetMoveHandler(MoveHandler handler) { m_onMove = std::move(handler); }
    const vld::shell::CTabDragState& DragState() const { return m_drag; }
    // The tab drawn highlighted during a press (-1 none).
    int HighlightedTab() const { return m_highlight; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void highlight(int tab);
    vld::shell::CTabDragState m_drag;
    MoveHandler m_onMove;
    int m_highlight = -1;
};

class CMySplashWnd : public QWidget {
public:
    static constexpr int kShowMs = 1500;
    // Shown for kShowMs, then closed.
    explicit CMySplashWnd(const QPixmap& picture, QWidget* parent = nullptr);
    // White, on one line, centred over the picture.
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    void ShowFor(int ms = kShowMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    QString m_text;
    QTimer m_timer;
};

class VLDListbox : public QListWidget {
public:
    static constexpr unsigned kSortCommand = 33113;
    // The owner takes the command; the sort state is the main frame's preference.
    using CommandHandler = std::function<void(unsigned command)>;
    using SortState = std::function<bool()>;
    explicit VLDListbox(QWidget* parent = nullptr);
    void SetOwner(CommandHandler handler, SortState sorting) {
        m_onCommand = std::move(handler);
        m_sorting = std::move(sorting);
    }
    // The context menu: "Unsort" while sorting is on, else "Sort".
    std::unique_ptr<QMenu> MakeMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CommandHandler m_onCommand;
    SortState m_sorting;
};
