// The start-up bench's second reference: the Qt widgets the studio's start shows, made by Qt
// alone. A main window of the studio's size with its menu bar (nine menus of the studio's
// lengths), its six tool bars where the studio puts them (buttons with painted pictures, the
// studio's counts and separators), the Build pane (a tab of a list and one of a tree), a status
// bar, a tabbed MDI area with one maximised child showing a dotted canvas, its sheet tabs and a
// scroll bar, and a splash over it. It connects to the session bus and links the Qt libraries
// the studio links, then ends after its first paint as TAvixEx -ExitAfterPaint does: what the
// studio takes beyond this program is its own.
#include <QApplication>
#include <QDBusConnection>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

#include "first_paint.h"
#include "vld/shell/buttonimage.h"

namespace {

// A sheet's canvas: white with a dot every ten pixels.
class Canvas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        QVector<QPoint> dots;
        for (int y = 0; y < height(); y += 10)
            for (int x = 0; x < width(); x += 10) dots.push_back({x, y});
        p.drawPoints(dots.constData(), static_cast<int>(dots.size()));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    QDBusConnection::sessionBus();
    // Linked as the studio links them, not used at start.
    if (argc > 99) {
        QPrinterInfo::defaultPrinterName();
        QsciScintilla editor;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("TAvixEx"));
    window.resize(1100, 760);
    auto* mdi = new QMdiArea;
    mdi->setViewMode(QMdiArea::TabbedView);
    mdi->setDocumentMode(true);
    window.setCentralWidget(mdi);

    int made = 0;
    const auto command = [&] { return new QAction(QStringLiteral("Command %1").arg(++made), &window); };
    for (int length : {15, 11, 8, 13, 7, 12, 24, 2, 3}) {
        QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Menu %1").arg(made));
        for (int i = 0; i < length; ++i) menu->addAction(command());
    }
    struct Bar {
        Qt::ToolBarArea area;
        int buttons, separators;
        QColor colour;
    };
    for (const Bar& b : {Bar{Qt::TopToolBarArea, 16, 4, QColor(0x55, 0x5F, 0x6B)},
                         Bar{Qt::TopToolBarArea, 10, 5, QColor(0x2E, 0x8B, 0x57)},
                         Bar{Qt::TopToolBarArea, 6, 1, QColor(0x3A, 0x6E, 0xA5)},
                         Bar{Qt::RightToolBarArea, 12, 5, QColor(0x7A, 0x6A, 0x2A)},
                         Bar{Qt::RightToolBarArea, 10, 2, QColor(0xC0, 0x60, 0x20)},
                         Bar{Qt::LeftToolBarArea, 24, 2, QColor(0x8A, 0x4F, 0xA8)}}) {
        auto* bar = new QToolBar(QStringLiteral("Bar %1").arg(made), &window);
        bar->setIconSize(QSize(20, 20));
        for (int i = 0; i < b.buttons; ++i) {
            QAction* a = command();
            a->setIcon(vld::shell::ButtonImage(a->text(), b.colour));
            bar->addAction(a);
            for (int k = 1; k <= b.separators; ++k)
                if (i + 1 == k * b.buttons / (b.separators + 1)) bar->addSeparator();
        }
        window.addToolBar(b.area, bar);
    }

    auto* pane = new QDockWidget(QStringLiteral("Build"), &window);
    auto* tabs = new QTabWidget;
    tabs->addTab(new QListWidget, QStringLiteral("Output"));
    tabs->addTab(new QTreeWidget, QStringLiteral("Task List"));
    pane->setWidget(tabs);
    window.addDockWidget(Qt::BottomDockWidgetArea, pane);
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.statusBar()->addPermanentWidget(new QLabel(QStringLiteral("USB")));

    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sheets = new QTabBar;
    sheets->addTab(QStringLiteral("Sheet 0"));
    layout->addWidget(new Canvas, 1);
    layout->addWidget(sheets);
    layout->addWidget(new QScrollBar(Qt::Horizontal));
    QMdiSubWindow* child = mdi->addSubWindow(view);
    child->setWindowTitle(QStringLiteral("TAviExx1"));
    child->showMaximized();

    QPixmap picture(420, 240);
    picture.fill(QColor(0x20, 0x40, 0x80));
    {
        QPainter p(&picture);
        p.setPen(Qt::white);
        p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("TAvixEx"));
    }
    QSplashScreen splash(picture);
    splash.show();

    window.show();
    splash.raise();
    new vld::shell::FirstPaintExit(started, started.elapsed(), window);
    return QApplication::exec();
}
