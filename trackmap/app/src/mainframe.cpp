/*
 * Builds the map editor's main window, reads its command line and brings commands to the code that
 * carries them out. Menu entries, tool buttons and accelerator keys meet in Command, which handles
 * file, print, about, exit and pane commands itself and hands the rest to the view. Command states
 * come back through Router, which fills in a CCmdUI for menus, buttons and keys. Before the map is
 * replaced or the window closed, edit mode is ended and then SaveModified decides whether to go
 * on. The constructor links document, host, view and controller by plain pointers, so the
 * destructor has to undo those links in order.
 */
#include "vld/qt_file_names.h"
#include "vld/trackmap/mainframe.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "VLDRecentFileList.h"
#include "vld/clipboard.h"
#include "vld/msgbox.h"
#include "vld/qt_msgbox.h"
#include "vld/qt_printing.h"
#include "vld/qt_quiet_print_dialog.h"
#include "vld/replacingfile.h"
#include "vld/trackmap/kdmapres.h"
#include "vld/trackmap/scaledialogs_qt.h"
#include "vld/trackmap/trackerdialogs_qt.h"

namespace {

// The commands that Router reports as enabled without asking the view. A command that gets its own
// case in Command belongs here too, or its state would be asked of the view.
bool IsFrameCommand(UINT id) {
    switch (id) {
        case ID_FILE_NEW:
        case ID_FILE_OPEN:
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_PREVIEW:
        case ID_FILE_MRU_FILE1:
        case ID_APP_ABOUT:
        case ID_APP_EXIT:
        case ID_NEXT_PANE:
        case ID_PREV_PANE: return true;
        default: return false;
    }
}

// The tool buttons' pictures, 16 x 15, drawn here: a region's number on its colour, a letter
// or sign for the rest.
QIcon ToolIcon(UINT id) {
    QPixmap pm(16, 15);
    // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    auto badge = [&](QColor fill, const QString& text, QColor ink = Qt::white) {
        p.setPen(QPen(fill.darker(150), 1));
        p.setBrush(fill);
        // The half-pixel offset puts the one-pixel outline on pixel centres: it runs from 0.5 to
        // 15.5 across the 16 pixels.
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 14), 3, 3);
        p.setPen(ink);
        p.drawText(QRect(0, 0, 16, 15), Qt::AlignCenter, text);
    };
    auto regionColour = [](int n) {
        const COLORREF c = CKDMapModel::RegionColor(n);
        return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    if (id >= ID_KD_REGION_1 && id <= ID_KD_REGION_8) {
        // Needs the eight region ids to be consecutive: ID_KD_REGION_1 + 3 gives region 4.
        const int n = static_cast<int>(id - ID_KD_REGION_1) + 1;
        badge(regionColour(n), QString::number(n), n == 4 || n == 6 || n == 2 ? Qt::black : Qt::white);
        return QIcon(pm);
    }
    // Some letters serve more than one command, such as P for paste, print and purge, and there
    // the colour tells the buttons apart.
    struct Glyph {
        UINT id;
        QColor colour;
        const char* text;
    } static const kGlyphs[] = {
        {ID_KD_VOID, QColor(0x20, 0x20, 0x20), "V"},  {ID_KD_TARGETS, QColor(200, 30, 30), "T"},
        {ID_FILE_NEW, QColor(90, 120, 160), "N"},     {ID_FILE_OPEN, QColor(200, 150, 40), "O"},
        {ID_FILE_SAVE, QColor(40, 90, 170), "S"},     {ID_KD_LOAD_IMAGE, QColor(60, 140, 60), "I"},
        {ID_KD_LOAD_IMAGE_KD2, QColor(30, 110, 110), "K"}, {ID_KD_SEND_CONFIG, QColor(150, 60, 150), ">"},
        {ID_KD_USE_CONFIGS, QColor(150, 60, 150), "U"}, {ID_KD_PURGE_CONFIGS, QColor(150, 60, 150), "P"},
        {ID_KD_SETTINGS, QColor(100, 100, 100), "="},  {ID_EDIT_CUT, QColor(170, 70, 50), "X"},
        {ID_EDIT_COPY, QColor(70, 100, 170), "C"},     {ID_EDIT_PASTE, QColor(70, 140, 90), "P"},
        {ID_KD_SHOW_REGIONS, QColor(60, 60, 200), "R"}, {ID_KD_EDIT_VERTICES, QColor(120, 120, 40), "E"},
        {ID_KD_CHANGE_REGION, QColor(60, 60, 200), "?"}, {ID_KD_LOCK_REFERENCES, QColor(200, 40, 40), "L"},
        {ID_KD_RESET_REFERENCES, QColor(40, 40, 200), "0"}, {ID_OD_ZOOM_100, QColor(80, 80, 80), "1"},
        {ID_OD_ZOOM_200, QColor(80, 80, 80), "2"},     {ID_FILE_PRINT, QColor(80, 80, 80), "P"},
        {ID_APP_ABOUT, QColor(40, 120, 200), "?"},
    };
    for (const Glyph& g : kGlyphs)
        if (g.id == id) {
            badge(g.colour, QString::fromLatin1(g.text));
            return QIcon(pm);
        }
    // A command without a glyph still gets a picture, a gray badge with no text.
    badge(Qt::gray, QString());
    return QIcon(pm);
}

// The target pen's cursor: a cross hair with a small target.
QCursor TargetCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The wide white lines are drawn first and the thin black ones over them, so the cross keeps a
    // light edge and shows on dark and light images. In the other order the white would cover the
    // black.
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 3}, std::pair{QColor(Qt::black), 1}}) {
        p.setPen(QPen(colour, width));
        p.drawLine(16, 2, 16, 12);
        p.drawLine(16, 20, 16, 30);
        p.drawLine(2, 16, 12, 16);
        p.drawLine(20, 16, 30, 16);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 5, 5);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QPointF(16, 16), 2, 2);
    // The hot spot is 16,16, the middle of the gap in the cross, so a click lands where the red
    // dot is.
    return QCursor(pm, 16, 16);
}

}  // namespace

QString BreakableText(const QString& text) {
    // A label wraps at spaces only: a long run without one (a command with a long config name)
    // would widen the box past the screen. An invisible break opportunity every so often lets it wrap.
    constexpr int kRun = 48;
    QString out;
    int run = 0;
    for (const QChar c : text) {
        out += c;
        // A space starts the count again, so ordinary text is left unchanged. A run of 100
        // characters gets breaks after the 48th and the 96th. The result is for display, as it
        // holds characters that the text did not.
        run = c.isSpace() ? 0 : run + 1;
        if (run == kRun) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

void InstallMessageBoxes() {
    vld::ui::setMessageBoxPresenter([](const std::string& text, const std::string& caption, unsigned type) {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(QString::fromStdString(caption));
        box.setText(BreakableText(vld::FileNameToQt(text)));  // a message may name a file
        box.setIcon(vld::qt::MessageBoxIcon(type));
        // The low four bits of the type choose the buttons; the icon is taken from the whole value
        // above.
        switch (type & 0xF) {
            case vld::ui::MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
            case vld::ui::MB_YESNOCANCEL:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
            case vld::ui::MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
            case vld::ui::MB_RETRYCANCEL: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
            default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        switch (box.exec()) {
            case QMessageBox::Cancel: return static_cast<int>(vld::ui::IDCANCEL);
            case QMessageBox::Yes: return static_cast<int>(vld::ui::IDYES);
            case QMessageBox::No: return static_cast<int>(vld::ui::IDNO);
            case QMessageBox::Retry: return static_cast<int>(vld::ui::IDRETRY);
            // Takes the Ok button and any result without a case of its own.
            default: return static_cast<int>(vld::ui::IDOK);
        }
    });
}

// Asks for command states on the window's behalf: the program's own commands are always
// there, the rest are the view's and its controller's.
class CMainFrame::Router : public CWnd {
public:
    explicit Router(CMainFrame& frame) : m_frame(frame) {}
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override {
        // A frame command is claimed here but not run, whatever the code: running it is the work
        // of CMainFrame::Command. The state is set just when a CCmdUI was passed.
        if (IsFrameCommand(id)) {
            if (code == CN_UPDATE_COMMAND_UI && extra) static_cast<CCmdUI*>(extra)->Enable(TRUE);
            return TRUE;
        }
        return m_frame.m_view->OnCmdMsg(id, code, extra, handlerInfo);
    }

private:
    CMainFrame& m_frame;
};

KDMapCommandLine ParseKDMapCommandLine(const std::vector<std::string>& args) {
    KDMapCommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--register") {
            line.registerTypes = true;
        } else if (arg == "--discovery" || arg == "--shares") {
            if (i + 1 >= args.size()) {
                line.error = arg + " needs a value";
                return line;
            }
            // Moves past the value, so the next round does not take it for the map's name. With
            // "--shares /mnt a.kdm", /mnt becomes the share folder and a.kdm the map.
            const std::string& value = args[++i];
            if (arg == "--shares") {
                line.link.shareRoot = value;
            } else if (kdlink::IsDottedAddress(value)) {
                line.link.discoveryAddress = value;
            } else {
                // A name would be looked up on the network; the query goes to an address only.
                line.error = "--discovery needs an IPv4 address, not " + value;
                return line;
            }
        } else {
            // Whatever is no known option lands here, even a word starting with "--", which the
            // caller has to refuse. With several names the last one wins.
            line.map = arg;
        }
    }
    return line;
}

// The document is given the address of m_codec, which is declared before it and so is built
// earlier and destroyed later.
CMainFrame::CMainFrame(KDLinkOptions linkOptions) : m_doc(std::make_unique<CKDMapDoc>(&m_codec)) {
    setWindowTitle(QStringLiteral("KDMap"));
    vld::qt::QtWindowHost::SetProgramCursor(IDC_KDMAP_TARGET_CURSOR, TargetCursor());
    // A child of this window, so Qt deletes it in the base class's destructor, after the members
    // are gone.
    m_host = new vld::qt::QtWindowHost(this);
    m_host->setObjectName(QStringLiteral("view"));
    setCentralWidget(m_host);
    m_view = std::make_unique<CKDMapView>(m_host, std::move(linkOptions));
    m_host->SetWindow(m_view.get());
    m_router = std::make_unique<Router>(*this);
    // A program-wide pointer to a member of this window; the destructor takes it back.
    AfxSetClipboard(&m_clipboard);

    m_doc->SetFileDialog(&m_fileDialog);
    m_doc->SetTitleListener([this](const std::string& title) { setWindowTitle(vld::TitleText(vld::FileNameToQt(title))); });
    m_doc->GetModel()->SetTargetSpecsPort(&m_targetSpecs);
    m_view->OnCreate(m_doc.get());
    m_view->OnInitialUpdate();
    // Asked for after OnCreate and OnInitialUpdate have run, and it may still be null. These calls
    // give the controller its ways to dialogs, status pane and menus.
    if (CKDMapController* c = Controller()) {
        c->SetCommandHost(&m_commandHost);
        c->SetFileDialog(&m_fileDialog);
        c->SetFrame(this);
        c->SetDialogs(this);
    }
    // Start index 0, as the studio's: the menu numbers the entries from 1.
    m_recent = std::make_unique<VLDRecentFileList>(0, "KDMap\\Recent File List", "File%d", 4, 0, 0);
    // The stored list is read before the path listener below is set, since that listener adds to
    // the list and writes it back.
    m_recent->ReadList();
    m_doc->SetPathListener([this](const std::string& path) {
        m_recent->Add(path.c_str());
        m_recent->WriteList();
    });

    BuildMenus();
    BuildToolBars();
    statusBar()->setObjectName(QStringLiteral("59393"));
    m_positionPane = new QLabel(QString::fromStdString(kdmap::StatusText(ID_KD_POSITION_PANE)), this);
    m_positionPane->setObjectName(QStringLiteral("32817"));
    m_positionPane->setMinimumWidth(250);
    statusBar()->addPermanentWidget(m_positionPane);
    statusBar()->showMessage(QStringLiteral("Ready"));
    m_host->installEventFilter(this);
    installEventFilter(this);
    resize(1000, 760);
    // Comes after the listeners and the position pane are in place. SetPositionText uses
    // m_positionPane without a check, so a call before the pane exists would follow a null
    // pointer.
    m_doc->OnNewDocument();
    // Command states follow every change, as a desktop program refreshes them when it falls idle.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { UpdateCommands(); });
}

CMainFrame::~CMainFrame() {
    // Cleared just when it is still this window's clipboard, so one installed later by other code
    // stays.
    if (AfxGetClipboard() == &m_clipboard) AfxSetClipboard(nullptr);
    // m_targetSpecs is declared after m_doc and is destroyed before it, so the model must let go
    // of it first.
    m_doc->GetModel()->SetTargetSpecsPort(nullptr);
    // The host outlives the view, so it must forget the view before the view is destroyed.
    m_host->SetWindow(nullptr);
    // Destroyed here and not with the other members: the router, command host and file dialog are
    // declared later and would go first, while the view's controller still had pointers to some of
    // them.
    m_view.reset();
}

void CMainFrame::BuildMenus() {
    for (const ODMenuItem& item : kdmap::MainMenu()) {
        QMenu* menu = menuBar()->addMenu(vld::diagram::qt::QtCommandHost::MenuText(item.text));
        vld::diagram::qt::QtCommandHost::FillMenu(*menu, item.submenu);
        for (QAction* a : menu->actions())
            if (a->data().isValid()) a->setStatusTip(QString::fromStdString(kdmap::StatusText(a->data().toUInt())));
        // The first menu in the resource is taken as the file menu, and the place for the recent
        // files is looked for among its direct entries.
        if (!m_fileMenu) {
            m_fileMenu = menu;
            for (QAction* a : menu->actions())
                if (a->data().isValid() && a->data().toUInt() == ID_FILE_MRU_FILE1) m_recentPlaceholder = a;
        }
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            // States are asked for as the menu opens, so they fit the map at that moment. The
            // recent files are put in after that.
            vld::diagram::qt::QtCommandHost::UpdateMenu(*menu, m_router.get());
            if (menu == m_fileMenu) m_recent->UpdateMenu(menu, m_recentPlaceholder);
        });
        connect(menu, &QMenu::triggered, this, [this, menu](QAction* a) {
            if (!a->data().isValid()) return;
            const UINT data = a->data().toUInt();
            // The recent files' entries carry their index, far below any command id.
            if (menu == m_fileMenu && data < 16) {
                // The entry's number is an index into the list: 2 opens the third file. An index
                // past the end does nothing.
                if (static_cast<int>(data) < m_recent->GetSize()) OpenMap((*m_recent)[static_cast<int>(data)]);
                return;
            }
            Command(data);
        });
        m_menus.push_back(menu);
    }
}

void CMainFrame::BuildToolBars() {
    auto build = [this](const char* name, UINT id, std::span<const UINT> buttons) {
        QToolBar* bar = addToolBar(QString::fromLatin1(name));
        bar->setObjectName(QString::number(id));
        bar->setIconSize(QSize(16, 15));
        for (UINT command : buttons) {
            // An id of 0 in the table stands for a gap between buttons.
            if (command == 0) {
                bar->addSeparator();
                continue;
            }
            QAction* a = bar->addAction(ToolIcon(command), QString::fromStdString(kdmap::ToolTip(command)));
            a->setData(command);
            a->setStatusTip(QString::fromStdString(kdmap::StatusText(command)));
            // The id is captured by value, because the loop variable is gone by the time the
            // button is pressed.
            connect(a, &QAction::triggered, this, [this, command] { Command(command); });
            m_toolActions.push_back({a, command});
        }
    };
    build("Main", IDR_KDMAP_MAINFRAME, kdmap::MainToolBar());
    build("Regions", IDR_KDMAP_REGIONBAR, kdmap::RegionToolBar());
}

QAction* CMainFrame::MenuAction(UINT id) const {
    std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions()) {
            // Submenus are searched before the entry itself is compared, depth first, so the first
            // match in menu order is returned.
            if (a->menu())
                if (QAction* inner = find(a->menu())) return inner;
            if (a->data().isValid() && a->data().toUInt() == id) return a;
        }
        return nullptr;
    };
    for (QMenu* m : m_menus)
        if (QAction* a = find(m)) return a;
    return nullptr;
}

bool CMainFrame::IsCommandEnabled(UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    // The answer is whatever the router leaves in ui; if no handler touches it, the value CCmdUI
    // starts with stands.
    m_router->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
    return ui.m_bEnabled != FALSE;
}

void CMainFrame::UpdateCommands() {
    // The "*" follows every change to the map, as tool button states do.
    const QString title = vld::TitleText(vld::FileNameToQt(m_doc->WindowTitle()));
    // This runs each time the event loop is about to wait, so a title that has not changed is not
    // set again.
    if (title != windowTitle()) setWindowTitle(title);
    for (auto& [action, id] : m_toolActions) {
        CCmdUI ui;
        ui.m_nID = id;
        m_router->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        action->setEnabled(ui.m_bEnabled != FALSE);
        // A check value of 0 gives a plain button, 1 a pressed one, and 2 one that can be checked
        // but is not pressed. Setting the state from here does not run the command, since the
        // buttons are connected to triggered, which setChecked does not emit.
        action->setCheckable(ui.m_nCheck != 0);
        action->setChecked(ui.m_nCheck == 1);
    }
}

void CMainFrame::Command(UINT id) {
    // A failed component call ends the command with its text; nothing leaves a Qt handler.
    try {
        switch (id) {
            case ID_FILE_NEW:
                m_doc->EndEditMode();
                // False means the current map must stay, so no new one is made. Editing has ended
                // before the question, so no edit is still open when it is asked.
                if (m_doc->SaveModified()) m_doc->OnFileNew();
                break;
            case ID_FILE_OPEN:
                m_doc->EndEditMode();
                if (m_doc->SaveModified()) m_doc->OnFileOpen();
                break;
            case ID_FILE_SAVE: m_doc->OnFileSave(); break;
            case ID_FILE_SAVE_AS: m_doc->OnFileSaveAs(); break;
            case ID_FILE_PRINT: Print(false); break;
            case ID_FILE_PRINT_PREVIEW: Print(true); break;
            case ID_APP_ABOUT: ShowAbout(); break;
            // Closing goes through closeEvent, which asks about unsaved changes; asking here as
            // well would put the question twice.
            case ID_APP_EXIT: close(); break;
            case ID_NEXT_PANE:
            // The window has a single pane, so next and previous both give it the focus.
            case ID_PREV_PANE: m_host->setFocus(); break;
            default: m_view->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); break;
        }
        m_doc->UpdateTitle();
    } catch (const CException& e) {
        vld::ui::messageBox(e.Message(), "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    }
    // Runs after a failure too. A click on a checkable button toggles it by itself, and this puts
    // it back to the state the command left.
    UpdateCommands();
}

void CMainFrame::OpenMap(const std::string& path) {
    try {
        m_doc->EndEditMode();
        if (m_doc->SaveModified()) m_doc->OnOpenDocument(CString(path.c_str()));
    } catch (const CException& e) {
        vld::ui::messageBox(e.Message(), "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    }
}

void CMainFrame::SetPositionText(int x, int y, const std::string& text) {
    // The text is put in last, so a "%1" inside it is not taken for a place to fill.
    m_positionPane->setText(QStringLiteral("(%1,%2)  %3").arg(x).arg(y).arg(QString::fromStdString(text)));
}

bool CMainFrame::RunScaleDialog(CScaleRegions& dialog) {
    CScaleRegionsQtDialog window(dialog, this);
    // The window works on the dialog object it is given; the result says whether the user
    // accepted.
    return window.exec() == QDialog::Accepted;
}

bool CMainFrame::RunChangeTypeDialog(CChangeTypeDlg& dialog) {
    CChangeTypeQtDialog window(dialog, this);
    return window.exec() == QDialog::Accepted;
}

bool CMainFrame::RunSelectMachine(CSelectMachineDlg& dialog) { return RunSelectMachineDialog(dialog, this); }

int CMainFrame::RunUseConfig(CUseConfigDlg& dialog) { return RunUseConfigDialog(dialog, this); }

bool CMainFrame::RunPurgeConfig(CPurgeConfig& dialog) { return RunPurgeConfigDialog(dialog, this); }

bool CMainFrame::RunSendConfig(CSendConfig& dialog) { return RunSendConfigDialog(dialog, this); }

bool CMainFrame::RunSettings(CSettings& dialog) { return RunSettingsDialog(dialog, this); }

void CMainFrame::ShowAbout() {
    QDialog about(this);
    about.setObjectName(QString::number(IDD_KDMAP_ABOUTBOX));
    about.setWindowTitle(QStringLiteral("About KDMap"));
    auto* layout = new QVBoxLayout(&about);
    auto line = [&](int id, const QString& text) {
        auto* label = new QLabel(text, &about);
        label->setObjectName(QString::number(id));
        layout->addWidget(label);
    };
    line(136, QStringLiteral("VLD KDMap Version %1").arg(QString::fromLatin1(kdmap::kVersion)));
    line(137, QString::fromLatin1(kdmap::kBuild));
    line(138, QStringLiteral("Draws the maps of KD2 trackers: regions, targets and their searches."));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    about.exec();
}

void CMainFrame::Print(bool preview) {
    QPrinter printer(QPrinter::HighResolution);
    // The dialogs open on the map's page set-up; the pages are cut from what they then hold.
    if (CODModel* model = m_view->Viewport().GetODModel()) vld::qt::UsePageSettings(printer, model->PageSettings());
    // Makes the print dialog for both ways of printing. Its callback lays the map out without
    // painting, which gives the page count for the printer as it is set at that time.
    const auto ask = [this](QPrinter& p, QWidget* parent) {
        return vld::qt::MakeViewsPrintDialog(
            p, parent, [this](QPrinter& q, std::string* why) { return LayOutMap(q, false, why); }, "map", "KDMap");
    };
    if (preview) {
        QPrintPreviewDialog dialog(&printer, this);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { LayOutMap(*p, true); });
        // Printing from the preview goes through PrintMap, so it gets the same check of the output
        // file and the same error box. The printer is captured by reference, which holds because
        // exec returns before this function ends.
        vld::qt::UseQuietPrintDialog(dialog, printer, [this, &printer] { PrintMap(printer); }, ask);
        dialog.exec();
        return;
    }
    if (ask(printer, this)->exec() == QDialog::Accepted) PrintMap(printer);
}

int CMainFrame::LayOutMap(QPrinter& printer, bool paint, std::string* why) {
    CODViewport* const views[] = {&m_view->Viewport()};
    return vld::qt::PrintViews(views, printer, paint, "map", why);
}

bool CMainFrame::PrintMap(QPrinter& printer) {
    std::string why;
    // Empty when the output goes to a real printer and not into a file; then the comparison with
    // the open map is skipped.
    const std::string file = vld::FileNameFromQt(printer.outputFileName());
    // A print into a file never replaces the map being edited: its work would be lost unseen.
    if (!file.empty() && vld::IsSameFile(file, m_doc->GetPathName().str()))
        why = "It is the map open in this window.";
    else if (LayOutMap(printer, true, &why) >= 0)
        return true;
    // Reached with why set by the check above or by the failed layout. For a.pdf the box says "The
    // map could not be printed to a.pdf." with the reason, if there is one, on the next line.
    vld::ui::messageBox((file.empty() ? std::string("The map could not be printed.")
                                      : "The map could not be printed to " + file + ".") +
                            (why.empty() ? std::string() : "\n" + why),
                        "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    return false;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    try {
        m_doc->EndEditMode();
        if (!m_doc->SaveModified()) {
            // An ignored close event keeps the window open with its map.
            event->ignore();
            return;
        }
    } catch (const CException& e) {
        vld::ui::messageBox(e.Message(), "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        // An error while saving keeps the window open too, so the changes are not lost with it.
        event->ignore();
        return;
    }
    event->accept();
}

// A key that the accelerator table names becomes that command, as a menu's accelerator does.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == m_host || watched == this)) {
        // An id of 0 means the key is no accelerator, and it goes on to its usual handling.
        if (const UINT id = vld::qt::AcceleratorCommandOf(kdmap::Accelerators(), *static_cast<QKeyEvent*>(event))) {
            if (IsCommandEnabled(id)) Command(id);
            // The key is used up even when its command is disabled, so it does not reach the view
            // as ordinary input.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
