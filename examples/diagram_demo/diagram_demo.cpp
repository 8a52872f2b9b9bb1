// The diagram editor in a window: a scrolled, buffered view over a model read from a file (the
// model's archive record) or over a small sample drawing. Select, band-select and move with
// the mouse; the editor's menus, its context menu and dialogs are the controller's command
// set; Save writes the model back, Print to PDF prints it.
//
//   diagram_demo [FILE]                      edits FILE, or the sample
//   diagram_demo [FILE] --screenshot out.png selects the first component, saves the window's
//                                            picture and exits
//   diagram_demo --screenshot-menu out.png   the same with the context menu open (screen grab)
//   diagram_demo --screenshot-sheet out.png  the same with the component property sheet open
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>
#include <QTest>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vld/archive.h"
#include "vld/clipboard.h"
#include "vld/diagram/controller/accelerators.h"
#include "vld/diagram/label.h"
#include "vld/diagram/line.h"
#include "vld/diagram/model.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/diagram/mvc/wrappers.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/shapes.h"
#include "vld/diagram/dialogs/qt_commands.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/fwexcept.h"
#include "vld/qt_clipboard.h"
#include "vld/qt_dc.h"
#include "vld/qt_printing.h"
#include "vld/qt_window_host.h"

namespace {

using DiagramView = MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>>;

// ---- the sample drawing ----

void setLine(CODComponent* c, COLORREF color, int width) {
    CODLineProperties line;
    c->GetProperty(OD_PROP_LINE, line);
    line.SetTransparent(FALSE);
    line.SetColor(color);
    line.SetLogicalWidth(width);
    c->SetProperty(line);
}

void setFill(CODComponent* c, COLORREF color) {
    CODFillProperties fill;
    c->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(FALSE);
    fill.SetColor(color);
    c->SetProperty(fill);
}

void setFont(CODComponent* c, int points, COLORREF color, int weight) {
    CODFontProperties font;
    c->GetProperty(OD_PROP_FONT, font);
    font.SetFaceName("Arial");
    font.SetPointSize(points);
    font.SetColor(color);
    font.SetWeight(weight);
    c->SetProperty(font);
}

// A block with inputs on the left and outputs on the right.
CODSymbolComponent* block(CRect body, int inputs, int outputs, COLORREF fill, const char* name) {
    auto* s = new CODSymbolComponent;
    auto* r = new CODRectComponent;
    r->Create(body.left, body.top, body.right, body.bottom);
    setFill(r, fill);
    setLine(r, RGB(0, 50, 140), 2);
    s->AppendChild(r);
    for (int i = 0; i < inputs; ++i) {
        auto* port = new CODCirclePort;
        port->Create(body.left, body.top + (i + 1) * body.Height() / (inputs + 1), 4);
        s->AddPort(port);
    }
    for (int i = 0; i < outputs; ++i) {
        auto* port = new CODCirclePort;
        port->Create(body.right, body.top + (i + 1) * body.Height() / (outputs + 1), 4);
        s->AddPort(port);
    }
    s->ResetCenterPort();
    s->SetPortsVisible(TRUE);
    s->SetName(name);
    CQtMeasureDC dc;
    if (CODLabelComponent* label = s->AddLabelAt(name, 1, &dc)) {
        setFont(label, 10, RGB(0, 50, 140), FW_BOLD);
        label->OffsetSpacing(0, -16);
    }
    CODRgn region;
    s->UpdateRegion(region, FALSE);
    return s;
}

// A rectangle, an ellipse, a text and two blocks; the link between them is made by the
// controller once the view is up.
void buildSample(CODModel& m) {
    m.SetCanvasSize(SIZE{1400, 1000});
    m.SetCanvasColor(RGB(255, 255, 255));
    auto* r = new CODRectComponent;
    r->Create(60, 60, 240, 170);
    setFill(r, RGB(255, 236, 179));
    setLine(r, RGB(160, 110, 0), 2);
    m.AppendChild(r);
    auto* e = new CODEllipseComponent;
    e->Create(300, 70, 460, 180);
    setFill(e, RGB(200, 235, 200));
    setLine(e, RGB(30, 120, 30), 2);
    m.AppendChild(e);
    auto* t = new CODTextComponent;
    CQtMeasureDC dc;
    t->CreateInRect(RECT{520, 90, 760, 150}, &dc);
    t->SetText("Select, drag, Delete, Undo");
    setFont(t, 12, RGB(40, 40, 40), FW_NORMAL);
    m.AppendChild(t);
    m.AppendChild(block(CRect(100, 280, 240, 380), 2, 1, RGB(200, 225, 255), "Source"));
    m.AppendChild(block(CRect(460, 300, 600, 400), 1, 2, RGB(255, 215, 215), "Filter"));
}

// The out port of the first block to the in port of the second, through the controller.
void linkBlocks(CODModel& m, CODController& ctl) {
    CODSymbolComponent* from = nullptr;
    CODSymbolComponent* to = nullptr;
    for (int i = 0; i < m.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(m.GetChild(i)); s && s->GetPortCount() > 1) (from ? to : from) = s;
    if (!from || !to) return;
    CODPortComponent* out = from->GetPort(from->GetPortCount() - 1);
    CODPortComponent* in = to->GetPort(0);
    const POINT a = out->GetLocation(), b = in->GetLocation();
    const int midX = (a.x + b.x) / 2;
    ctl.CreateLinkCommandFull({a, POINT{midX, a.y}, POINT{midX, b.y}, b}, out, in, nullptr, new CODArrowEndpoint);
}

// ---- files ----

SmartPtr<CODModel> readModel(const std::string& path, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return {};
    }
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    try {
        CArchive ar{std::span<const BYTE>(bytes)};
        CObject* o = ar.ReadObject(RUNTIME_CLASS(CODModel));
        return SmartPtr<CODModel>(static_cast<CODModel*>(o));
    } catch (const CException&) {
        error = path + " holds no diagram model";
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
    }
    return {};
}

// As documents are saved: a new file beside the old one, renamed over it once it is whole,
// so a failed save leaves the old drawing as it was.
bool writeModel(CODModel& m, const std::string& path) {
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(&m);
    }
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// ---- the window ----

class DemoWindow : public QMainWindow {
public:
    DemoWindow(SmartPtr<CODModel> model, std::string path) : m_model(std::move(model)), m_path(std::move(path)) {
        setWindowTitle(QStringLiteral("Diagram demo - %1")
                           .arg(m_path.empty() ? QStringLiteral("sample") : QString::fromStdString(m_path)));
        m_host = new vld::qt::QtWindowHost(this);
        setCentralWidget(m_host);
        m_window.SetViewport(&m_view);
        m_host->SetWindow(&m_window);
        m_model->SetControlsDisabled(TRUE);  // design mode: the mouse edits
        m_view.SetModel(m_model.get());
        m_view.AttachWindow(&m_window, nullptr);
        m_view.OnInitialUpdate();

        if (CODController* ctl = Controller()) ctl->SetCommandHost(&m_commandHost);
        // Copy, Cut and Paste go through the system's clipboard.
        AfxSetClipboard(&m_clipboard);
        // The controller's accelerator table: keys the view gets go to its commands first.
        m_host->installEventFilter(this);

        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        QAction* save = file->addAction(QStringLiteral("&Save"), this, [this] { Save(); });
        save->setShortcut(QKeySequence::Save);
        file->addAction(QStringLiteral("&Print to PDF..."), this, [this] { PrintToPdf(); });
        file->addSeparator();
        file->addAction(QStringLiteral("E&xit"), this, &QWidget::close)->setShortcut(QKeySequence::Quit);
        // The editor's menu: every command goes to the controller, which is asked for each
        // command's state before a menu shows.
        for (const ODMenuItem& item : ODLoadMenu(IDR_OD_MENU)) {
            QMenu* menu = menuBar()->addMenu(vld::diagram::qt::QtCommandHost::MenuText(item.text));
            vld::diagram::qt::QtCommandHost::FillMenu(*menu, item.submenu);
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { vld::diagram::qt::QtCommandHost::UpdateMenu(*menu, Controller()); });
            connect(menu, &QMenu::triggered, this, [this](QAction* a) {
                if (a->data().isValid()) Command(a->data().toUInt());
            });
            m_menus.push_back(menu);
        }
        QToolBar* tools = addToolBar(QStringLiteral("Edit"));
        const struct {
            const char* text;
            UINT id;
            QKeySequence key;
        } commands[] = {{"&Undo", ID_EDIT_UNDO, QKeySequence::Undo},
                        {"&Redo", ID_EDIT_REDO, QKeySequence::Redo},
                        {"&Delete", ID_EDIT_CLEAR, QKeySequence::Delete}};
        for (const auto& c : commands) {
            QAction* a = tools->addAction(QString::fromUtf8(c.text));
            a->setShortcut(c.key);
            // Keys typed into the in-place editor stay there.
            a->setShortcutContext(Qt::WidgetShortcut);
            m_host->addAction(a);
            const UINT id = c.id;
            connect(a, &QAction::triggered, this, [this, id] { Command(id); });
            m_commands.push_back({a, id});
        }
        statusBar()->showMessage(QStringLiteral("Drag to move, drag on the canvas to select several"));
        resize(900, 640);
        // The commands' states follow every change, as a desktop program refreshes them when
        // it falls idle: a shortcut is on exactly when its command is.
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { UpdateCommands(); });
    }
    ~DemoWindow() override { AfxSetClipboard(nullptr); }

    CODController* Controller() const { return m_view.GetODController(); }
    CODModel& Model() { return *m_model; }
    DiagramView& View() { return m_view; }

    void Command(UINT id) {
        m_host->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
        UpdateCommands();
    }
    void UpdateCommands() {
        for (auto& [action, id] : m_commands) {
            CCmdUI ui;
            ui.m_nID = id;
            if (m_view.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr)) action->setEnabled(ui.m_bEnabled);
        }
        for (QMenu* menu : m_menus)
            if (!menu->isVisible()) vld::diagram::qt::QtCommandHost::UpdateMenu(*menu, Controller());
    }

    // A key the view gets that the accelerator table names becomes that command.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_host && event->type() == QEvent::KeyPress) {
            if (const UINT id = vld::qt::AcceleratorCommandOf(GetControllerAccelerators(), *static_cast<QKeyEvent*>(event))) {
                // As with a menu's accelerator, a disabled command takes the key and does nothing.
                CCmdUI ui;
                ui.m_nID = id;
                if (!m_view.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr) || ui.m_bEnabled) Command(id);
                return true;
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }
    void Save() {
        if (m_path.empty()) {
            const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save the diagram"));
            if (chosen.isEmpty()) return;
            m_path = chosen.toStdString();
        }
        if (!writeModel(*m_model, m_path))
            QMessageBox::warning(this, QStringLiteral("Diagram demo"),
                                 QStringLiteral("Cannot write %1").arg(QString::fromStdString(m_path)));
        else statusBar()->showMessage(QStringLiteral("Saved %1").arg(QString::fromStdString(m_path)), 3000);
    }

    void PrintToPdf() {
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Print to PDF"), QString(),
                                                            QStringLiteral("PDF files (*.pdf)"));
        if (chosen.isEmpty()) return;
        const int pages = vld::qt::PrintViewToPdf(m_view, chosen);
        if (pages <= 0)
            QMessageBox::warning(this, QStringLiteral("Diagram demo"), QStringLiteral("Cannot print to %1").arg(chosen));
        else statusBar()->showMessage(QStringLiteral("Printed %1 page(s) to %2").arg(pages).arg(chosen), 3000);
    }

private:
    SmartPtr<CODModel> m_model;
    std::string m_path;
    vld::diagram::qt::QtCommandHost m_commandHost{this};
    vld::qt::QtClipboard m_clipboard;
    vld::qt::QtWindowHost* m_host;
    CViewportWnd m_window;
    DiagramView m_view;
    std::vector<std::pair<QAction*, UINT>> m_commands;
    std::vector<QMenu*> m_menus;
};

// Grabs the screen around the window once a menu or dialog opened over it has been painted,
// then closes that menu or dialog.
void grabWhenShown(QWidget& window, const QString& path, bool& saved) {
    QTimer::singleShot(700, &window, [&window, path, &saved] {
        QApplication::processEvents();
        QWidget* top = QApplication::activePopupWidget();
        if (!top) top = QApplication::activeModalWidget();
        QRect area = window.frameGeometry();
        if (top) area = area.united(top->frameGeometry());
        QScreen* screen = window.screen();
        saved = screen && screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vld::qt::InstallQtScreenDC();
    std::string path, shot, menuShot, sheetShot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) shot = argv[++i];
        else if (std::strcmp(argv[i], "--screenshot-menu") == 0 && i + 1 < argc) menuShot = argv[++i];
        else if (std::strcmp(argv[i], "--screenshot-sheet") == 0 && i + 1 < argc) sheetShot = argv[++i];
        else path = argv[i];
    }
    SmartPtr<CODModel> model;
    if (!path.empty()) {
        std::string error;
        model = readModel(path, error);
        if (!model) {
            std::fprintf(stderr, "diagram_demo: %s\n", error.c_str());
            return 1;
        }
    } else {
        model = SmartPtr<CODModel>(new CODModel);
        buildSample(*model);
    }
    DemoWindow window(model, path);
    if (path.empty() && window.Controller()) {
        linkBlocks(window.Model(), *window.Controller());
        window.Model().GetTransactionModel()->Reset();
        window.Model().SetModifiedFlag(FALSE);
    }
    window.UpdateCommands();
    window.show();
    if (shot.empty() && menuShot.empty() && sheetShot.empty()) return app.exec();

    (void)QTest::qWaitForWindowExposed(&window);
    CODController* ctl = window.Controller();
    if (window.Model().GetChildCount() > 0 && ctl) {
        ctl->Select(window.Model().GetChild(menuShot.empty() ? 0 : 1));
        window.View().InvalidateComponents(ctl->GetSelection());
    }
    window.UpdateCommands();
    QApplication::processEvents();
    const std::string& out = !shot.empty() ? shot : !menuShot.empty() ? menuShot : sheetShot;
    bool saved = false;
    if (!shot.empty()) {
        saved = window.grab().save(QString::fromStdString(shot));
    } else if (ctl) {
        grabWhenShown(window, QString::fromStdString(out), saved);
        if (!menuShot.empty()) {
            // The context menu over the selected ellipse, as a right click there opens it.
            const CRect box = window.Model().GetChild(1)->GetBounds();
            CPoint at(box.CenterPoint());
            window.View().LPtoDP(&at, 1);
            window.View().GetWindow()->ClientToScreen(&at);
            window.View().GetWindow()->SendMessage(WM_CONTEXTMENU,
                                                   reinterpret_cast<WPARAM>(window.View().GetWindow()->GetSafeHwnd()),
                                                   MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
        } else {
            window.Command(ID_OD_PROPERTIES);
        }
    }
    if (!saved) {
        std::fprintf(stderr, "diagram_demo: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
