#pragma once
// The diagram demo's window over a model, its sample drawing and its files: the program and
// its tests share them.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <functional>
#include <memory>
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
#include "vld/qt_file_dialog.h"
#include "vld/qt_printing.h"
#include "vld/qt_quiet_icons.h"
#include "vld/qt_window_host.h"

using DiagramView = MvcScrollWrapper_T<MvcBufferedWrapper_T<CODViewport>>;

// An empty white canvas.
void newDrawing(CODModel& m);
// A rectangle, an ellipse, a text and two blocks; linkBlocks links the blocks once the view is up.
void buildSample(CODModel& m);
// The out port of the first block to the in port of the second, through the controller.
void linkBlocks(CODModel& m, CODController& ctl);
// The model of a file (its archive record); nothing with the reason in error.
SmartPtr<CODModel> readModel(const std::string& path, std::string& error);
// Writes the model's record; a failed write leaves the old file as it was, with the reason in
// why.
bool writeModel(CODModel& m, const std::string& path, std::string* why = nullptr);

// The drawings' file type: a name chosen without an extension is given it.
inline constexpr const char* kDrawingSuffix = "dgm";
// The name with the drawings' extension when it has none.
QString WithDrawingSuffix(const QString& name);

// The editor's dialogs; an export is refused where the file chosen is the drawing's own, which
// no writer but Save replaces.
class DemoCommandHost : public vld::diagram::qt::QtCommandHost {
public:
    DemoCommandHost(QWidget* parent, std::function<bool(const std::string&)> isDrawing)
        : QtCommandHost(parent), m_isDrawing(std::move(isDrawing)) {}
    BOOL AskSaveFile(const CString& title, const CString& filter, CString& path, int& filterIndex,
                     HWND owner) override {
        if (!QtCommandHost::AskSaveFile(title, filter, path, filterIndex, owner)) return FALSE;
        if (!m_isDrawing(path.str())) return TRUE;
        ShowError(
            CString(("The picture could not be exported to " + path.str() + "\n" + kIsTheDrawing).c_str()),
            owner);
        return FALSE;
    }
    static constexpr const char* kIsTheDrawing = "It is the drawing open in this window.";

private:
    std::function<bool(const std::string&)> m_isDrawing;
};

class DemoWindow : public QMainWindow {
public:
    // path: the file the model was read from; empty for a drawing not saved yet (the sample).
    DemoWindow(SmartPtr<CODModel> model, std::string path) {
        Show(std::move(model), std::move(path), QStringLiteral("sample"));
        // Copy, Cut and Paste go through the system's clipboard.
        AfxSetClipboard(&m_clipboard);

        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("&New"), this, [this] { New(); })->setShortcut(QKeySequence::New);
        file->addAction(QStringLiteral("&Open..."), this, [this] { Open(); })->setShortcut(QKeySequence::Open);
        file->addAction(QStringLiteral("&Save"), this, [this] { Save(); })->setShortcut(QKeySequence::Save);
        file->addAction(QStringLiteral("&Print to PDF..."), this, [this] { PrintToPdf(); });
        file->addSeparator();
        // Ctrl+Q on every desktop: some give the standard Quit key no binding.
        file->addAction(QStringLiteral("E&xit"), this, &QWidget::close)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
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
            m_canvas->host->addAction(a);
            const UINT id = c.id;
            connect(a, &QAction::triggered, this, [this, id] { Command(id); });
            m_commands.push_back({a, id});
        }
        // The editor's spacing and sizing commands have no menu entry: a tool bar of their own
        // reaches them, each on while the selection allows it.
        QToolBar* layout = addToolBar(QStringLiteral("Layout"));
        layout->setObjectName(QStringLiteral("Layout"));
        const struct {
            const char* text;
            UINT id;
        } layoutCommands[] = {{"Space Across", ID_OD_SPACE_ACROSS},
                              {"Space Down", ID_OD_SPACE_DOWN},
                              {"Same Width", ID_OD_SAME_WIDTH},
                              {"Same Height", ID_OD_SAME_HEIGHT},
                              {"Same Size", ID_OD_SAME_SIZE}};
        for (const auto& c : layoutCommands) {
            QAction* a = layout->addAction(QString::fromUtf8(c.text));
            a->setData(c.id);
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
    ~DemoWindow() override;

    CODController* Controller() const { return m_canvas->view.GetODController(); }
    CODModel& Model() { return *m_model; }
    DiagramView& View() { return m_canvas->view; }
    // The file the drawing was read from or last saved to; empty while it has none.
    const std::string& Path() const { return m_path; }

    void Command(UINT id) {
        m_canvas->host->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
        UpdateCommands();
    }
    void UpdateCommands() {
        for (auto& [action, id] : m_commands) {
            CCmdUI ui;
            ui.m_nID = id;
            if (View().OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr)) action->setEnabled(ui.m_bEnabled);
        }
        for (QMenu* menu : m_menus)
            if (!menu->isVisible()) vld::diagram::qt::QtCommandHost::UpdateMenu(*menu, Controller());
        // The title's mark follows the drawing's changes; set only when it changes, as setting
        // it rewrites the title, which wakes the program again.
        if (const bool modified = m_model->IsModified() != FALSE; modified != isWindowModified())
            setWindowModified(modified);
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
        if (m_canvas && watched == m_canvas->host && event->type() == QEvent::KeyPress) {
            const auto& key = *static_cast<QKeyEvent*>(event);
            UINT id = vld::qt::AcceleratorCommandOf(GetControllerAccelerators(), key);
            if (!id) id = vld::qt::AcceleratorCommandOf(Accelerators(), key);
            if (id) {
                // As with a menu's accelerator, a disabled command takes the key and does nothing.
                CCmdUI ui;
                ui.m_nID = id;
                if (!View().OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr) || ui.m_bEnabled) Command(id);
                return true;
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }
    // A new empty drawing, once the changes to this one are saved or let go.
    void New();
    // A drawing from a file the user chooses, once the changes to this one are saved or let go.
    void Open();
    // Writes the drawing to its file, asking for a name when it has none; false when it was not
    // written.
    bool Save();
    // Whether the file named is the drawing's own file.
    bool IsDrawingFile(const std::string& path) const;
    bool IsDrawingFile(const QString& path) const;
    // Before the drawing goes: a changed one asks "Save changes to <name>?": Yes saves, No lets
    // the changes go, Cancel keeps the drawing. True when it may go.
    bool MaySave();

    void PrintToPdf() {
        QFileDialog dialog(this, QStringLiteral("Print to PDF"), QString(), QStringLiteral("PDF files (*.pdf)"));
        vld::qt::UseQuietIcons(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        const QString chosen = dialog.selectedFiles().first();
        std::string why;
        int pages = -1;
        if (IsDrawingFile(chosen))
            why = DemoCommandHost::kIsTheDrawing;
        else
            pages = vld::qt::PrintViewToPdf(View(), chosen, &why);
        if (pages <= 0)
            QMessageBox::warning(this, QStringLiteral("Diagram demo"),
                                 QStringLiteral("Cannot print to %1\n%2").arg(chosen, QString::fromStdString(why)));
        else statusBar()->showMessage(QStringLiteral("Printed %1 page(s) to %2").arg(pages).arg(chosen), 3000);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (MaySave()) event->accept();
        else event->ignore();
    }

private:
    // The view over one drawing and the widget it paints in; made again for each drawing, so
    // nothing of the last one (selection, undo history) stays.
    struct Canvas {
        vld::qt::QtWindowHost* host = nullptr;  // owned by the window
        CViewportWnd window;
        DiagramView view;
    };
    // Shows the model in a new canvas; untitled: the title while the drawing has no file.
    void Show(SmartPtr<CODModel> model, std::string path, const QString& untitled);
    // The drawing's file name, or what stands for it while it has no file.
    QString Name() const;
    // "Diagram demo - <name>", with the mark of a changed drawing.
    void UpdateTitle();

    SmartPtr<CODModel> m_model;
    std::string m_path;
    QString m_untitled;
    DemoCommandHost m_commandHost{this, [this](const std::string& path) { return IsDrawingFile(path); }};
    // Where the image tool asks for its picture.
    QtFileDialog m_fileDialog{this};
    vld::qt::QtClipboard m_clipboard;
    std::unique_ptr<Canvas> m_canvas;
    std::vector<std::pair<QAction*, UINT>> m_commands;
    std::vector<QMenu*> m_menus;
};
