#pragma once
// The diagram demo's window over a model, its sample drawing and its files: the program and
// its tests share them.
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
#include <QToolBar>
#include <span>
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

using DiagramView = MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>>;

// A rectangle, an ellipse, a text and two blocks; linkBlocks links the blocks once the view is up.
void buildSample(CODModel& m);
// The out port of the first block to the in port of the second, through the controller.
void linkBlocks(CODModel& m, CODController& ctl);
// The model of a file (its archive record); nothing with the reason in error.
SmartPtr<CODModel> readModel(const std::string& path, std::string& error);
// Writes the model's record; a failed write leaves the old file as it was.
bool writeModel(CODModel& m, const std::string& path);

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
        // The editor leaves the clipboard's keys to its program: they show beside their
        // commands in the Edit menu, as the other keys do.
        for (QMenu* menu : m_menus)
            for (QAction* a : menu->actions())
                if (const QString keys = EditKeyText(a->data().isValid() ? a->data().toUInt() : 0); !keys.isEmpty())
                    a->setText(a->text() + QLatin1Char('\t') + keys);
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

    // The program's own keys: the clipboard commands, in both their forms.
    static std::span<const ODAccelerator> Accelerators() {
        static constexpr ODAccelerator table[] = {
            {OD_ACCEL_CONTROL, 'X', ID_EDIT_CUT},     {OD_ACCEL_SHIFT, VK_DELETE, ID_EDIT_CUT},
            {OD_ACCEL_CONTROL, 'C', ID_EDIT_COPY},    {OD_ACCEL_CONTROL, VK_INSERT, ID_EDIT_COPY},
            {OD_ACCEL_CONTROL, 'V', ID_EDIT_PASTE},   {OD_ACCEL_SHIFT, VK_INSERT, ID_EDIT_PASTE},
        };
        return table;
    }
    // The key an Edit menu entry shows; empty for a command without one.
    static QString EditKeyText(UINT id) {
        QKeySequence key;
        switch (id) {
            case ID_EDIT_UNDO: key = QKeySequence::Undo; break;
            case ID_EDIT_REDO: key = QKeySequence(Qt::CTRL | Qt::Key_Y); break;
            case ID_EDIT_CUT: key = QKeySequence(Qt::CTRL | Qt::Key_X); break;
            case ID_EDIT_COPY: key = QKeySequence(Qt::CTRL | Qt::Key_C); break;
            case ID_EDIT_PASTE: key = QKeySequence(Qt::CTRL | Qt::Key_V); break;
            case ID_EDIT_CLEAR: key = QKeySequence(Qt::Key_Delete); break;
            case ID_EDIT_SELECT_ALL: key = QKeySequence(Qt::CTRL | Qt::Key_A); break;
            default: break;
        }
        return key.toString(QKeySequence::NativeText);
    }

    // A key the view gets that the controller's accelerator table or the program's names
    // becomes that command.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_host && event->type() == QEvent::KeyPress) {
            const auto& key = *static_cast<QKeyEvent*>(event);
            UINT id = vld::qt::AcceleratorCommandOf(GetControllerAccelerators(), key);
            if (!id) id = vld::qt::AcceleratorCommandOf(Accelerators(), key);
            if (id) {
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
