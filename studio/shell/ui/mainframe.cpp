#include "vld/shell/mainframe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusMessage>
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

#include "makermode.h"
#include "vld/circuit/dbus/docbus.h"
#include "vld/circuit/dbus/qt_studio_window.h"
#include "vld/circuit/automation.h"
#include "vld/macros/qt/macrodialogs_qt.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/nuvext.h"
#include "vld/macros/services.h"
#include "vld/msgbox.h"
#include "vld/qt_event_loops.h"
#include "vld/qt_file_names.h"
#include "vld/settings.h"
#include "vld/shell/buttonimage.h"
#include "vld/shell/frdlg.h"
#include "vld/shell/hwdlg.h"
#include "vld/shell/paramdlg.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/setupdlgs.h"
#include "vld/wholefile.h"

using vld::shell::FromQt;
using vld::shell::NameToQt;
using vld::shell::ToQt;
namespace fs = std::filesystem;

namespace {

// A title as its window shows it: Qt takes an odd run of "[*]" as the place of the modified
// mark (not set on these windows) and each pair as one "[*]" of the text.
QString ShownTitle(const QString& title) {
    const QString mark = QStringLiteral("[*]");
    QString out;
    for (qsizetype i = 0; i < title.size();) {
        qsizetype run = 0;
        while (QStringView(title).mid(i, mark.size()) == mark) {
            ++run;
            i += mark.size();
        }
        for (qsizetype k = 0; k < run / 2; ++k) out += mark;
        if (run == 0) out += title[i++];
    }
    return out;
}

constexpr UINT ID_VIEW_TOOLBAR = 59392, ID_CUSTOMIZE = 32832, ID_RESET_TOOLBARS = 33109, ID_PREFERENCES = 33052,
               ID_RENAME = 33082, ID_CHANGE_PARAMETER = 33083, ID_CHANGE_CHANNELS = 33084;

// The texts of the commands the menus and tool bars show: the menu text with its keys after a
// tab; a command that has no menu text of its own gives its prompt and, after a line break, its
// tooltip.
struct CommandText {
    UINT id;
    const char* text;
};
constexpr CommandText kTexts[] = {
    {202, "Assign DSP"}, {210, "Sheet Setup"}, {220, "Duplicate Sheet"}, {223, "Open Standard Circuits"},
    {225, "&Index...\tCtrl+I"}, {32775, "Zoom &In"}, {32776, "Zoom &Out"}, {32854, "&Device Setup"},
    {32855, "&Input/Output"}, {32857, "Type &Conversion"}, {32858, "Basic &Math"}, {32859, "&Trigonometry"},
    {32860, "&Exponents/Logs"}, {32861, "&Waveform Generators"}, {32862, "&Filters"},
    {32863, "&Coefficient Generators"}, {32864, "&Counters/Logic"}, {32865, "&Buffer Operations"},
    {32866, "Basic &Analysis"}, {32868, "&Gating "}, {32878, "&Generate Code"}, {32884, "Device &Status"},
    {32885, "&Helpers"}, {32890, "&Delays"}, {32907, "&Integer Math"}, {32925, "&Data Reduction"},
    {32928, "&State/Flow Control"}, {32930, "&Linker\tSpace"}, {32940, "Hop &Out..."}, {32941, "...Hop &In"},
    {32944, "ParTag (&Right)"}, {32945, "ParTag (&Left)"}, {32946, "&Watch"}, {32947, "&Graph"}, {32948, "&Memo"},
    {32965, "Wyvane Headers"}, {32966, "Multi-Processor"}, {32969, "jHop Out..."}, {32970, "...jHop In"},
    {32986, "&Iterator"}, {32989, "Duplication Info"}, {33020, "Circuit Macros"}, {33025, "Macro Tools"},
    {33029, "New Macro Design"}, {33031, "Open Macro Design..."}, {33052, "Preferences..."},
    {33060, "Place Script Tag\nTag"}, {33074, "Audio Prcoessing"}, {33076, "&Neuro Analysis"},
    {33082, "Rename Components"}, {33083, "Change Component Parameter"}, {33084, "Change Number of Channels"},
    {33092, "&TAvixEx Help"}, {33098, "&Delete\tDelete"}, {33109, "&Reset Toolbars"}, {32832, "&Customize..."},
    // The diagram editor's own commands, under its texts: the pan tool, the zoom tool, zoom to fit.
    {44545, "Pan canvas\nPan"}, {44553, "Zoom in or out\nZoom"}, {44560, "Zoom to &Fit"},
    {57600, "&New\tCtrl+N"}, {57601, "&Open...\tCtrl+O"},
    {57603, "&Save\tCtrl+S"}, {57604, "Save &As..."}, {57605, "Page Setup"}, {57606, "P&rint Setup..."},
    {57607, "&Print...\tCtrl+P"}, {57609, "Print Pre&view"}, {33030, "Save Macro File"},
    {57634, "&Copy\tCtrl+C"}, {57635, "Cu&t\tCtrl+X"}, {57637, "&Paste\tCtrl+V"}, {57643, "&Undo\tCtrl+Z"},
    {57644, "&Redo\tCtrl+Y"}, {57664, "&About TAvixEx..."}, {57665, "E&xit"}, {59392, "&Toolbars"},
    {57616, "Recent File"},
    // Context help has no menu item: its key works wherever the studio has the focus.
    {32926, "Help\tF1"},
};

// Packages beyond the seventeenth have buttons but no command.
bool IsHandledPackage(UINT id) {
    return id >= static_cast<UINT>(vld::shell::kFirstPackageId) && id <= static_cast<UINT>(vld::shell::kLastHandledPackageId);
}

QString TextOf(UINT id) {
    for (const CommandText& t : kTexts)
        if (t.id == id) return QString::fromLatin1(t.text);
    if (const CKTDoc::Command* c = CKTDoc::FindCommand(id); c && c->text && *c->text) return QString::fromLatin1(c->text);
    return QStringLiteral("Command %1").arg(id);
}

QColor BarColour(int bar) {
    switch (bar) {
    case vld::shell::kProcessorsBar: return QColor(0x3A, 0x6E, 0xA5);
    case vld::shell::kImplementBar: return QColor(0x2E, 0x8B, 0x57);
    case vld::shell::kFileBar: return QColor(0x55, 0x5F, 0x6B);
    case vld::shell::kComponentsBar: return QColor(0x8A, 0x4F, 0xA8);
    case vld::shell::kTriggerBar: return QColor(0xC0, 0x60, 0x20);
    default: return QColor(0x7A, 0x6A, 0x2A);
    }
}

std::string FrameKey() { return std::string(vld::shell::kProfileKey) + "\\" + vld::shell::kFrameSection; }

}  // namespace

struct CMainFrame::MakerModeListener {
    explicit MakerModeListener(std::function<void(int, int)> h) : slot(std::move(h)) {}
    MakerModeSlot slot;
};

void DockBarNextTo(QMainWindow& window, QDockWidget* bar, QDockWidget* nextTo, Qt::Orientation orientation) {
    if (!bar || !nextTo || bar == nextTo) return;
    const Qt::DockWidgetArea area = window.dockWidgetArea(nextTo);
    if (window.dockWidgetArea(bar) != area) window.addDockWidget(area, bar);
    window.splitDockWidget(nextTo, bar, orientation);
}

CMainFrame::CMainFrame(Environment env, QWidget* parent) : QMainWindow(parent), m_env(std::move(env)) {
    setWindowTitle(QStringLiteral("TAvixEx"));
    setObjectName(QStringLiteral("TAvixExMainFrame"));
    // The specifications first: the documents and symbols look components up from here on.
    LoadComponentSpecs();
    m_prefs = vld::shell::LoadPreferences();
    KTSetMainFrame(this);
    KTSetStudio(this);
    m_macroDialogs = std::make_unique<QtMacroDialogs>(this);
    SetMacroDialogs(m_macroDialogs.get());
    m_paramEditors = std::make_unique<QtParamTextEditors>([this] { return GetActiveDocument(); });
    SetParamTextEditors(m_paramEditors.get());
    // Documents read, place and compile macro symbols through the macro code.
    InstallMacroServices();
    // A script's file writes keep to the rule of every writer here: no document a tab shows is
    // written over.
    CNuvScriptExt::SetWriteGuard([](const CString& path) { return CKTDoc::MayReplaceFile(path, nullptr, true); });

    m_mdi = new QMdiArea(this);
    m_mdi->setViewMode(QMdiArea::TabbedView);
    m_mdi->setTabsClosable(true);
    m_mdi->setTabsMovable(true);
    m_mdi->setDocumentMode(true);
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (window) m_current = window;
        UpdateCommandUI();
    });

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    buildActions();
    buildPackages();
    buildMenus();

    auto* status = statusBar();
    status->setObjectName(QStringLiteral("StatusBar59393"));
    // The lock indicators stay blank: the platform does not report the lock states.
    for (int i = 0; i < 3; ++i) {
        auto* indicator = new QLabel(status);
        indicator->setMinimumWidth(36);
        status->addPermanentWidget(indicator);
    }
    status->showMessage(QStringLiteral("Ready"));

    m_buildBar = new CMyBuildInfoBar;
    m_buildDock = new QDockWidget(QStringLiteral("Build"), this);
    m_buildDock->setObjectName(QStringLiteral("BuildPane100"));
    m_buildDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_buildDock->setWidget(m_buildBar);
    addDockWidget(Qt::BottomDockWidgetArea, m_buildDock);

    // The buttons "Customize" took off, as the last session left them.
    const std::string hidden =
        vld::settings::readString(vld::settings::Hive::CurrentUser, FrameKey(), "HiddenButtons").value_or("");
    for (const QString& entry : QString::fromStdString(hidden).split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u':');
        if (parts.size() == 2) m_hiddenButtons.insert({parts[0].toInt(), parts[1].toUInt()});
    }
    buildToolBars();
    placeToolBars();
    m_buildDock->show();
    resize(1100, 760);
    resizeDocks({m_buildDock}, {160}, Qt::Vertical);
    m_creationLayout = saveState();
    restoreLayout();

    // Ctrl+F4 closes the current document's window, as the close button does (the tabbed area
    // has no window menu of its own to carry the key).
    auto* closeChild = new QAction(this);
    closeChild->setObjectName(QStringLiteral("CloseDocumentWindow"));
    closeChild->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    closeChild->setShortcutContext(Qt::WindowShortcut);
    connect(closeChild, &QAction::triggered, this, [this] {
        if (DocWindow* d = activeWindow(); d && d->frame) d->frame->close();
    });
    addAction(closeChild);

    m_studioWindow = std::make_unique<CQtStudioWindow>(this);
    m_studioWindow->SetPosChangedHandler([this] {
        if (m_hostDoc) m_hostDoc->OnMainWindowPosChanged();
    });
    m_studioWindow->SetMessageHandler([](UINT message, WPARAM, LPARAM) {
        // The host's change notices have no effect of their own here; a close goes the usual way.
        return message == kMsgCircuitHasChanged || message == kMsgWBModeChanged || message == kDocumentClosedMessage;
    });
    SetStudioMainWindow(m_studioWindow.get());

    if (m_env.bus && m_env.bus->isConnected()) {
        m_studioObject = std::make_unique<CStudioBusObject>(*m_env.bus, *this);
        m_studioObject->Start();
        m_makerListener = std::make_unique<MakerModeListener>([this](int wParam, int) { SetMakerMode(wParam == 0); });
        m_env.bus->connect(QString(), QStringLiteral("/Studio"), QLatin1String(kStudioInterface), QStringLiteral("MakerMode"),
                           &m_makerListener->slot, SLOT(onMakerMode(int, int)));
        // A starting studio enables saving and compiling in every studio, this one included.
        QDBusMessage hello = QDBusMessage::createSignal(QStringLiteral("/Studio"), QLatin1String(kStudioInterface),
                                                        QStringLiteral("MakerMode"));
        hello << 0 << 1;
        m_env.bus->send(hello);
    }

    connect(&m_hostTimer, &QTimer::timeout, this, [this] { OnHostScanTimer(); });
    m_hostTimer.start(kTimerMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    m_idle.start(250);
    resize(OpeningSize(screen() ? screen()->availableGeometry() : QRect()));
    UpdateCommandUI();
}

QSize CMainFrame::OpeningSize(const QRect& available) const {
    // The window's own hint lays every bar out whole: the vertical Components bar sets the
    // height, the top row of bars the width.
    QSize size = QSize(1100, 760).expandedTo(sizeHint());
    if (available.isValid()) size = size.boundedTo(available.size());
    return size;
}

CMainFrame::~CMainFrame() {
    m_hostTimer.stop();
    m_idle.stop();
    if (m_env.bus && m_makerListener)
        m_env.bus->disconnect(QString(), QStringLiteral("/Studio"), QLatin1String(kStudioInterface),
                              QStringLiteral("MakerMode"), &m_makerListener->slot, SLOT(onMakerMode(int, int)));
    m_shuttingDown = true;
    // The child windows outlive this part of the frame: they must not call back into it.
    m_mdi->disconnect(this);
    for (const DocWindow& d : m_docs)
        if (d.frame) d.frame->disconnect(this);
    // The documents go while the frame still answers them.
    while (!m_docs.empty()) {
        std::unique_ptr<CKTDoc> doc = std::move(m_docs.back().doc);
        // A document's view goes before it.
        if (CChildFrame* frame = m_docs.back().frame) delete frame->widget();
        m_docs.pop_back();
        doc.reset();
    }
    m_studioObject.reset();
    if (GetStudioMainWindow() == m_studioWindow.get()) SetStudioMainWindow(nullptr);
    if (KTGetMainFrame() == this) KTSetMainFrame(nullptr);
    if (KTGetStudio() == this) KTSetStudio(nullptr);
    if (GetMacroDialogs() == m_macroDialogs.get()) SetMacroDialogs(nullptr);
    if (GetParamTextEditors() == m_paramEditors.get()) SetParamTextEditors(nullptr);
    UninstallMacroServices();
    CNuvScriptExt::SetWriteGuard(nullptr);
}

bool CMainFrame::LoadComponentSpecs() {
    std::vector<CString> messages;
    const bool ok = m_specs.LoadComponentSpecs(m_env.componentFolder, messages);
    for (const CString& m : messages) vld::ui::messageBox(m.str(), "TAvixEx", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    return ok;
}

// ---- actions, menus and bars ----

void CMainFrame::buildActions() {
    std::vector<UINT> ids;
    for (const CommandText& t : kTexts) ids.push_back(t.id);
    for (const CKTDoc::Command& c : CKTDoc::Commands()) ids.push_back(c.id);
    for (const vld::shell::ToolBarTable& t : vld::shell::ToolBarTables())
        for (UINT id : t.buttons)
            if (id) ids.push_back(id);
    for (UINT id : ids) {
        if (m_actions.count(id)) continue;
        const QString full = TextOf(id);
        const QString text = full.section(u'\n', 0, 0), tip = full.section(u'\n', 1);
        auto* action = new QAction(text.section(u'\t', 0, 0), this);
        action->setData(id);
        const QString keys = text.section(u'\t', 1);
        if (!keys.isEmpty()) action->setShortcut(QKeySequence(keys));
        if (!tip.isEmpty()) {
            action->setToolTip(tip);
            action->setStatusTip(text);
        }
        action->setCheckable(CKTDoc::FindCommand(id) && CKTDoc::FindCommand(id)->checked);
        connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
        m_actions[id] = action;
    }
}

QAction* CMainFrame::Action(UINT id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar59398"));
    const auto menu = [&](const QString& title, std::initializer_list<UINT> ids) {
        QMenu* m = bar->addMenu(title);
        for (UINT id : ids) {
            if (id == 0) m->addSeparator();
            else if (QAction* a = Action(id)) m->addAction(a);
        }
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
        return m;
    };
    menu(QStringLiteral("&File"),
         {57600, 57601, 57603, 57604, 0, 33029, 33031, 33030, 223, 0, 57605, 57607, 57609, 57606, 0, 57616, 0, 57665});
    menu(QStringLiteral("&Edit"), {57643, 57644, 0, 57635, 57634, 57637, 33098, 0, 225, 0, 33082, 33083, 33084});
    menu(QStringLiteral("&View"), {59392, 32832, 33109, 0, 32775, 32776, 0, 33052});
    menu(QStringLiteral("&Implement"), {32854, 0, 32839, 32836, 32922, 32878, 32838, 0, 32837, 32841, 0, 32905, 32887});
    menu(QStringLiteral("&Processors"), {32958, 32959, 32960, 32961, 32962, 0, 32963});
    menu(QStringLiteral("T&riggers"), {32820, 32916, 32917, 0, 32821, 32918, 32919, 0, 32822, 32823, 32824, 32825});
    // The Components menu begins with "&Helpers"; the packages join it when it opens.
    m_componentsMenu = bar->addMenu(QStringLiteral("&Components"));
    connect(m_componentsMenu, &QMenu::aboutToShow, this, [this] {
        fillComponentsMenu();
        UpdateCommandUI();
    });
    fillComponentsMenu();
    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("WindowMenu"));
    // The arrangements, then the open documents, numbered, the active one checked: built anew
    // each time the menu opens.
    const auto fillWindowMenu = [this, window] {
        window->clear();
        window->addAction(QStringLiteral("&Cascade"), this, &CMainFrame::CascadeWindows);
        window->addAction(QStringLiteral("&Tile"), m_mdi, &QMdiArea::tileSubWindows);
        const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
        if (!windows.isEmpty()) window->addSeparator();
        const DocWindow* active = activeWindow();
        int number = 0;
        for (QMdiSubWindow* w : windows) {
            ++number;
            QString title = ShownTitle(w->windowTitle());
            title.replace(u'&', QStringLiteral("&&"));
            const QString text = number <= 9 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                             : QStringLiteral("%1 %2").arg(number).arg(title);
            QAction* item = window->addAction(text);
            item->setCheckable(true);
            item->setChecked(active && active->frame == w);
            const QPointer<QMdiSubWindow> target(w);
            connect(item, &QAction::triggered, this, [this, target] {
                if (!target) return;
                m_mdi->setActiveSubWindow(target);
                if (QWidget* content = target->widget()) content->setFocus(Qt::OtherFocusReason);
            });
        }
    };
    connect(window, &QMenu::aboutToShow, this, fillWindowMenu);
    fillWindowMenu();
    menu(QStringLiteral("&Help"), {33092, 0, 57664});
    if (QAction* help = Action(32926)) {
        help->setShortcutContext(Qt::ApplicationShortcut);
        addAction(help);
    }
}

void CMainFrame::fillComponentsMenu() {
    m_componentsMenu->clear();
    for (UINT id : {32885u, 33025u, 32965u, 32966u, 0u, 32855u, 32857u, 32858u, 32907u, 33074u, 32859u, 32860u, 32861u,
                    32868u, 32862u, 32863u, 32864u, 32865u, 32925u, 32890u, 32866u, 33076u, 32928u, 32884u}) {
        if (id == 0) m_componentsMenu->addSeparator();
        else m_componentsMenu->addAction(Action(id));
    }
    if (m_packages.empty()) return;
    m_componentsMenu->addSeparator();
    for (const MacroPackageEntry& p : m_packages) m_componentsMenu->addAction(Action(static_cast<UINT>(p.id)));
}

void CMainFrame::buildPackages() {
    const QColor face = palette().color(QPalette::Button);
    for (const vld::shell::PackageFolder& f : vld::shell::ListPackageFolders(m_env.installRoot)) {
        if (f.bitmap.empty()) continue;
        // Read by its bytes: a folder named outside UTF-8 has no Qt text that names it.
        const std::optional<std::string> picture = vld::files::ReadWholeFile(f.bitmap);
        QImage image = picture ? QImage::fromData(QByteArrayView(picture->data(), static_cast<qsizetype>(picture->size())))
                               : QImage();
        if (image.isNull()) continue;
        image = image.convertToFormat(QImage::Format_ARGB32);
        // The picture's grey is the button face, as on the system's own bars.
        const QRgb grey = qRgb(192, 192, 192);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (grey & 0xFFFFFF)) line[x] = face.rgba();
        }
        MacroPackageEntry entry;
        entry.id = f.id;
        entry.bitmap = QPixmap::fromImage(image);
        entry.name = CString(f.name);
        entry.folder = f.folder;
        // A package is named by its folder, as the file system has it.
        QString text = NameToQt(entry.name);
        text.replace(u'&', QStringLiteral("&&"));  // a menu entry's "&" marks a mnemonic
        auto* action = new QAction(QIcon(entry.bitmap), text, this);
        action->setData(static_cast<UINT>(entry.id));
        const UINT id = static_cast<UINT>(entry.id);
        connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
        m_actions[id] = action;
        m_packages.push_back(std::move(entry));
    }
}

void CMainFrame::buildToolBars() {
    for (const vld::shell::ToolBarTable& t : vld::shell::ToolBarTables()) {
        auto* bar = new QToolBar(QString::fromLatin1(t.title), this);
        bar->setObjectName(QStringLiteral("ToolBar%1").arg(t.id));
        bar->setIconSize(QSize(20, 20));
        for (UINT id : t.buttons) {
            QAction* a = id ? Action(id) : nullptr;
            if (a && a->icon().isNull()) a->setIcon(vld::shell::ButtonImage(a->text(), BarColour(t.id)));
        }
        m_toolBars[t.id] = bar;
        fillToolBar(t.id);
    }
    if (!m_packages.empty()) {
        auto* bar = new QToolBar(QStringLiteral("Macro Packages"), this);
        bar->setObjectName(QStringLiteral("ToolBar%1").arg(vld::shell::kPackageBar));
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        for (const MacroPackageEntry& p : m_packages) bar->addAction(Action(static_cast<UINT>(p.id)));
        m_toolBars[vld::shell::kPackageBar] = bar;
    }
}

void CMainFrame::fillToolBar(int windowId) {
    const vld::shell::ToolBarTable* table = vld::shell::FindToolBar(windowId);
    QToolBar* bar = ToolBar(windowId);
    if (!table || !bar) return;
    bar->clear();
    for (UINT id : table->buttons) {
        if (id == 0) bar->addSeparator()->setData(0u);
        else if (IsButtonShown(windowId, id)) bar->addAction(Action(id));
    }
}

void CMainFrame::SetButtonShown(int windowId, UINT id, bool shown) {
    if (shown == IsButtonShown(windowId, id)) return;
    if (shown) m_hiddenButtons.erase({windowId, id});
    else m_hiddenButtons.insert({windowId, id});
    fillToolBar(windowId);
}

std::optional<CString> CMainFrame::EditMultiLineText(const CString& text) {
    CTextEditorDlg dialog(text, QApplication::activeWindow() ? QApplication::activeWindow() : this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.m_text;
}

void CMainFrame::OnCustomize() {
    CCustomizeDlg dialog(*this);
    dialog.exec();
}

void CMainFrame::placeToolBars() {
    using namespace vld::shell;
    const auto place = [this](Qt::ToolBarArea area, int id) {
        if (QToolBar* bar = ToolBar(id)) {
            addToolBar(area, bar);
            bar->show();
        }
    };
    // Top: File, Implement, Processors; right: ComComp, Trigger; left: Components, then the
    // packages.
    place(Qt::TopToolBarArea, kFileBar);
    place(Qt::TopToolBarArea, kImplementBar);
    place(Qt::TopToolBarArea, kProcessorsBar);
    place(Qt::RightToolBarArea, kComCompBar);
    place(Qt::RightToolBarArea, kTriggerBar);
    place(Qt::LeftToolBarArea, kComponentsBar);
    place(Qt::LeftToolBarArea, kPackageBar);
}

QToolBar* CMainFrame::ToolBar(int windowId) const {
    const auto it = m_toolBars.find(windowId);
    return it == m_toolBars.end() ? nullptr : it->second;
}

std::vector<UINT> CMainFrame::ToolBarCommands(int windowId) const {
    std::vector<UINT> out;
    if (QToolBar* bar = ToolBar(windowId))
        for (QAction* a : bar->actions()) out.push_back(a->isSeparator() ? 0u : a->data().toUInt());
    return out;
}

// ---- window state ----

void CMainFrame::restoreLayout() {
    const auto state = vld::settings::read(vld::settings::Hive::CurrentUser, FrameKey(), "WindowState");
    if (!state || state->type != vld::settings::Type::Binary || state->bytes.empty()) return;
    const QByteArray bytes(reinterpret_cast<const char*>(state->bytes.data()), static_cast<qsizetype>(state->bytes.size()));
    restoreState(bytes);
}

void CMainFrame::SaveApplicationStyle() {
    const QByteArray state = saveState();
    std::vector<std::uint8_t> bytes(state.begin(), state.end());
    vld::settings::write(vld::settings::Hive::CurrentUser, FrameKey(), "WindowState", vld::settings::Value::binary(std::move(bytes)));
    std::string hidden;
    for (const auto& [bar, id] : m_hiddenButtons) hidden += std::to_string(bar) + ":" + std::to_string(id) + ";";
    vld::settings::write(vld::settings::Hive::CurrentUser, FrameKey(), "HiddenButtons", vld::settings::Value::string(hidden));
    vld::settings::write(vld::settings::Hive::CurrentUser, FrameKey(), "ApplicationStyle",
                         vld::settings::Value::string(QApplication::style()->name().toStdString()));
}

// ---- commands ----

CMainFrame::DocWindow* CMainFrame::activeWindow() const {
    const auto find = [this](const QMdiSubWindow* frame) -> DocWindow* {
        for (const DocWindow& d : m_docs)
            if (frame && d.frame == frame) return const_cast<DocWindow*>(&d);
        return nullptr;
    };
    // While the area has no active window the current document is the one last activated, else
    // the one whose tab is current.
    if (DocWindow* d = find(m_mdi->activeSubWindow())) return d;
    if (DocWindow* d = find(m_current)) return d;
    if (DocWindow* d = find(m_mdi->currentSubWindow())) return d;
    const auto* tabs = m_mdi->findChild<QTabBar*>();
    const auto windows = m_mdi->subWindowList();
    return tabs && tabs->currentIndex() >= 0 && tabs->currentIndex() < windows.size() ? find(windows[tabs->currentIndex()])
                                                                                       : nullptr;
}

bool CMainFrame::RouteCommand(UINT id) {
    DocWindow* active = activeWindow();
    if (active && active->view && active->view->OnShellCommand(id)) return true;
    if (active) {
        CKTDoc& doc = *active->doc;
        if (id == Wyvane::ID_FILE_SAVE) {
            doc.OnFileSave();
            return true;
        }
        if (id == Wyvane::ID_FILE_SAVE_AS) {
            doc.OnFileSaveAs();
            return true;
        }
        if (doc.IsCommandEnabled(id) && doc.OnCommand(id)) return true;
    }
    if (frameCommand(id)) return true;
    return m_appTarget && m_appTarget->OnShellCommand(id);
}

void CMainFrame::RouteUpdate(UINT id, CCmdUI& ui) {
    ui.m_nID = id;
    ui.m_bEnabled = TRUE;
    ui.m_nCheck = 0;
    ui.m_bHandled = FALSE;
    DocWindow* active = activeWindow();
    if (active && active->view && active->view->OnShellUpdate(id, ui)) return;
    if (active) {
        CKTDoc& doc = *active->doc;
        if (id == Wyvane::ID_FILE_NEW || id == Wyvane::ID_FILE_OPEN || id == Wyvane::ID_FILE_SAVE ||
            id == Wyvane::ID_FILE_SAVE_AS || id == Wyvane::ID_APP_EXIT ||
            (id >= Wyvane::ID_FILE_MRU_FILE1 && id <= Wyvane::ID_FILE_MRU_LAST)) {
            // The host's say first, then the document's own rule.
            const bool ruled = doc.OnUpdateAppCommand(&ui);
            const bool hostAllows = !ruled || ui.m_bEnabled;
            if (id == Wyvane::ID_FILE_SAVE || id == Wyvane::ID_FILE_SAVE_AS) {
                ui.Enable(hostAllows && doc.IsFileSaveEnabled());
                return;
            }
            if (id == Wyvane::ID_FILE_NEW) {
                ui.Enable(hostAllows && doc.IsFileNewEnabled());
                return;
            }
            if (id == Wyvane::ID_APP_EXIT) {
                ui.Enable(hostAllows && doc.IsFileExitEnabled());
                return;
            }
            if (ruled) return;
        }
        if (const CKTDoc::Command* c = CKTDoc::FindCommand(id)) {
            // A row without an action is the view's or the editor's: without them it is off.
            ui.Enable(doc.IsCommandEnabled(id) && c->run != nullptr);
            ui.SetCheck(doc.IsCommandChecked(id) ? 1 : 0);
            return;
        }
    }
    if (frameUpdate(id, ui)) return;
    if (m_appTarget && m_appTarget->OnShellUpdate(id, ui)) return;
    // Nobody takes it: off.
    ui.Enable(FALSE);
}

void CMainFrame::refreshTabTips() {
    // A tab's tooltip is its document's full path, which Save As may have changed.
    auto* bar = m_mdi->findChild<QTabBar*>();
    if (!bar) return;
    const auto windows = m_mdi->subWindowList();
    for (int i = 0; i < bar->count() && i < windows.size(); ++i) {
        // The area labels a tab with its window's title, where "&" marks a mnemonic: "R&D.ktx"
        // would read "RD.ktx".
        QString text = ShownTitle(windows[i]->windowTitle());
        text.replace(u'&', QStringLiteral("&&"));
        if (!text.isEmpty() && bar->tabText(i) != text) bar->setTabText(i, text);
        for (const DocWindow& d : m_docs)
            if (d.frame == windows[i] && d.doc) {
                const QString path = NameToQt(d.doc->GetPathName());
                if (bar->tabToolTip(i) != path) bar->setTabToolTip(i, path);
            }
    }
}

void CMainFrame::UpdateCommandUI() {
    refreshTabTips();
    for (auto& [id, action] : m_actions) {
        CCmdUI ui;
        RouteUpdate(id, ui);
        action->setEnabled(ui.m_bEnabled);
        if (action->isCheckable() || ui.m_nCheck) {
            action->setCheckable(true);
            action->setChecked(ui.m_nCheck != 0);
        }
    }
}

bool CMainFrame::frameCommand(UINT id) {
    switch (id) {
    case ID_VIEW_TOOLBAR: OnToolbars(); return true;
    case ID_RESET_TOOLBARS: OnResetToolbars(); return true;
    case ID_PREFERENCES: OnPreferences(); return true;
    case ID_CUSTOMIZE: OnCustomize(); return true;
    case ID_RENAME: OnFindReplace(0); return true;
    case ID_CHANGE_PARAMETER: OnFindReplace(1); return true;
    case ID_CHANGE_CHANNELS: OnFindReplace(2); return true;
    default:
        if (IsHandledPackage(id)) {
            OnMacroPackage(id);
            return true;
        }
        return false;
    }
}

bool CMainFrame::frameUpdate(UINT id, CCmdUI& ui) {
    switch (id) {
    case ID_VIEW_TOOLBAR: {
        QToolBar* file = ToolBar(vld::shell::kFileBar);
        ui.Enable(TRUE);
        ui.SetCheck(file && file->isVisible() ? 1 : 0);
        return true;
    }
    case ID_RESET_TOOLBARS:
    case ID_CUSTOMIZE:
    case ID_PREFERENCES: ui.Enable(TRUE); return true;
    case ID_RENAME:
    case ID_CHANGE_PARAMETER:
    case ID_CHANGE_CHANNELS: ui.Enable(m_hostDoc && !m_hostDoc->GetAppReadOnly()); return true;
    default:
        if (IsHandledPackage(id)) {
            const CKTDoc* active = GetActiveDocument();
            ui.Enable(m_hostDoc && !m_hostDoc->GetAppReadOnly() && active && !active->IsMacroDesign());
            return true;
        }
        return false;
    }
}

void CMainFrame::OnMacroPackage(UINT id) {
    const auto package = std::find_if(m_packages.begin(), m_packages.end(),
                                      [id](const MacroPackageEntry& p) { return p.id == static_cast<int>(id); });
    CKTDoc* doc = GetActiveDocument();
    if (package == m_packages.end() || !doc || !doc->GetCurrentPage()) return;
    CPickPMDlg dialog(package->name, package->folder, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The documents may have changed while the dialog was up (a host closes its own).
    doc = GetActiveDocument();
    if (doc && doc->GetCurrentPage()) doc->InsertMacroFromFile(CString(dialog.chosenPath.string()));
}

void CMainFrame::OnToolbars() {
    for (auto& [id, bar] : m_toolBars) bar->setVisible(!bar->isVisible());
}

void CMainFrame::OnResetToolbars() {
    m_hiddenButtons.clear();
    for (auto& [id, bar] : m_toolBars) fillToolBar(id);
    restoreState(m_creationLayout);
    for (auto& [id, bar] : m_toolBars) bar->show();
    if (CKTDoc* doc = GetActiveDocument()) doc->ShowBuildOutputPane();
}

void CMainFrame::ApplyPreferences(const vld::shell::Preferences& values, bool makeDefault) {
    m_prefs = values;
    if (!makeDefault) return;
    // The user asked for them to be stored: told here that they were not, not as the run's notice.
    const vld::settings::CallerSaysFailures said;
    std::string why;
    if (!vld::shell::SavePreferences(values, &why))
        vld::ui::messageBox("The preferences were not stored as the default: " + why +
                                "\n\nThey apply until the program ends.",
                            "TAvixEx", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
}

void CMainFrame::OnPreferences() {
    CPreferenceDlg dialog(m_prefs, this);
    if (dialog.exec() != QDialog::Accepted) return;
    ApplyPreferences(dialog.Values(), dialog.MakeDefault());
}

void CMainFrame::CascadeWindows() {
    // The area's own cascade sizes each window by its content's size hint, which a view does
    // not give: every window would shrink to a bare title bar.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : m_mdi->subWindowList(QMdiArea::StackingOrder))
        if (!w->isHidden()) windows << w;
    if (windows.isEmpty()) return;
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    if (!active) active = activeWindow() ? activeWindow()->frame : windows.back();
    // The active window comes last, on top.
    if (windows.removeOne(active)) windows << active;
    QStyleOptionTitleBar title;
    title.initFrom(windows.front());
    const int step = std::max(
        windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, windows.front()), 8);
    const QSize area = m_mdi->viewport()->size();
    const int count = static_cast<int>(windows.size());
    // As large as the area less the others' steps, never below three quarters of it; windows
    // that would leave the area start again at its top-left corner.
    const int width = std::max({area.width() - (count - 1) * step, area.width() * 3 / 4, 1});
    const int height = std::max({area.height() - (count - 1) * step, area.height() * 3 / 4, 1});
    const int places =
        1 + std::max(0, std::min((area.width() - width) / step, (area.height() - height) / step));
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* w = windows[i];
        if (w->isMaximized() || w->isMinimized() || w->isShaded()) w->showNormal();
        const int offset = (i % places) * step;
        w->setGeometry(offset, offset, width, height);
        w->raise();
    }
    m_mdi->setActiveSubWindow(active);
}

void CMainFrame::OnFindReplace(int mode) {
    CFRDlg dialog(vld::shell::FindReplaceSettings(mode), this);
    dialog.exec();
}

// ---- documents ----

CChildFrame* CMainFrame::AddDocument(std::unique_ptr<CKTDoc> doc, QWidget* view) {
    if (!doc) return nullptr;
    auto* frame = new CChildFrame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    if (!view) {
        // Until the circuit view comes: a blank sheet.
        view = new QWidget;
        view->setAutoFillBackground(true);
        QPalette sheet = view->palette();
        sheet.setColor(QPalette::Window, Qt::white);
        view->setPalette(sheet);
    }
    frame->setWidget(view);
    QString title = vld::TitleText(NameToQt(doc->GetTitle()));
    if (title.isEmpty()) title = QStringLiteral("Untitled");
    frame->setWindowTitle(title);
    CKTDoc* raw = doc.get();
    m_docs.push_back({std::move(doc), frame, nullptr});
    m_mdi->addSubWindow(frame);
    // The area sets its tab's text again whenever the title changes.
    connect(frame, &QWidget::windowTitleChanged, this, [this] { refreshTabTips(); });
    refreshTabTips();
    // Whichever way the window is closed, a modified document is offered for saving first.
    frame->SetCloseQuery([this, raw] {
        const bool close = canCloseWindow(raw);
        if (DocWindow* d = close ? findDoc(raw) : nullptr) d->closed = true;
        return close;
    });
    // The child window going takes its document with it.
    connect(frame, &QObject::destroyed, this, [this, raw] {
        if (DocWindow* d = findDoc(raw)) {
            d->frame = nullptr;
            std::unique_ptr<CKTDoc> gone = std::move(d->doc);
            forget(raw);
            gone.reset();
        }
    });
    frame->showMaximized();
    m_mdi->setActiveSubWindow(frame);
    refreshTabTips();
    return frame;
}

bool CMainFrame::canCloseWindow(CKTDoc* doc) {
    if (m_shuttingDown) return true;
    DocWindow* d = findDoc(doc);
    if (!d || !d->doc) return true;
    // A compile in progress holds the document.
    if (doc->GetState() & CKTDoc::kCompiling) return false;
    const bool close = doc->CanCloseFrame() != FALSE;
    // The question's dialog serves events: a host may have closed the document meanwhile.
    d = findDoc(doc);
    if (!d || !d->doc) return true;
    // Kept open: a later save is no longer one made while closing.
    if (!close) doc->ClearStateBits(CKTDoc::kClosing);
    return close;
}

void CMainFrame::SetViewTarget(CKTDoc* doc, IShellCommandTarget* target) {
    if (DocWindow* d = findDoc(doc)) d->view = target;
}

CMainFrame::DocWindow* CMainFrame::findDoc(const CKTDoc* doc) {
    for (DocWindow& d : m_docs)
        if (d.doc.get() == doc || (!d.doc && doc == nullptr)) return &d;
    return nullptr;
}

void CMainFrame::forget(CKTDoc* doc) {
    std::erase_if(m_docs, [doc](const DocWindow& d) { return !d.doc || d.doc.get() == doc; });
}

void CMainFrame::OpenFileAsDocument(const CString& path) {
    // The application decides whether the file is open already.
    if (m_appDialogs.openFile) m_appDialogs.openFile(path);
}

void CMainFrame::ActivateDocument(CKTDoc* doc) {
    DocWindow* d = findDoc(doc);
    if (!d || !d->doc || !d->frame) return;
    m_mdi->setActiveSubWindow(d->frame);
    m_current = d->frame;
}

IKTHardwareDialog* CMainFrame::GetHardwareDialog() {
    if (!m_hardwareDialog) m_hardwareDialog = std::make_unique<CHardwareDialog>(this);
    return m_hardwareDialog.get();
}

CKTDoc* CMainFrame::GetActiveDocument() const {
    DocWindow* d = activeWindow();
    return d ? d->doc.get() : nullptr;
}

std::vector<CKTDoc*> CMainFrame::GetDocuments() const {
    std::vector<CKTDoc*> out;
    // A document whose window is closing is no longer open: its file may be opened anew.
    for (const DocWindow& d : m_docs)
        if (d.doc && !d.closed) out.push_back(d.doc.get());
    return out;
}

void CMainFrame::OnDocumentClosing(CKTDoc* doc) {
    if (m_hostDoc == doc) m_hostDoc = nullptr;
    GetBuildInfoDlg()->ForgetDocument(doc);
    if (m_studioWindow) m_studioWindow->PostMessage(kDocumentClosedMessage, 0, 0);
}

void CMainFrame::CloseDocument(CKTDoc* doc) {
    DocWindow* d = findDoc(doc);
    if (!d || !d->doc) return;
    std::unique_ptr<CKTDoc> gone = std::move(d->doc);
    CChildFrame* frame = d->frame;
    forget(doc);
    if (frame) {
        frame->disconnect(this);
        // Closed for the caller, who has asked (or need not ask) already.
        frame->SetCloseQuery({});
        // The window itself goes later; its view goes before the document.
        delete frame->widget();
        frame->close();
    }
    gone.reset();
}

void CMainFrame::CloseWithoutPrompt() {
    m_closeWithoutPrompt = true;
    if (m_studioWindow) m_studioWindow->PostMessage(WM_CLOSE, 0, 0);
}

void CMainFrame::PostHostMessage(long, UINT message, long wParam, long lParam) {
    // The host document's link knows its host's window.
    if (m_hostDoc) m_hostDoc->PostToHostWindow(message, wParam, lParam);
}

int CMainFrame::GetBuildOutputPaneHeight() const { return m_buildDock->isVisible() ? m_buildDock->height() : 0; }

void CMainFrame::SetBuildOutputPaneHeight(int height) { resizeDocks({m_buildDock}, {std::max(height, 0)}, Qt::Vertical); }

void CMainFrame::ShowBuildOutputPane() { m_buildDock->show(); }

void CMainFrame::OnHostScanTimer() {
    if (CKTDoc* doc = GetActiveDocument()) doc->DetectHostProcess();
}

// ---- IKTStudio and CMessager ----

int CMainFrame::GetDeviceFamily() const {
    CKTDoc* doc = GetActiveDocument();
    return doc ? doc->GetDeviceFamily() : 0;
}

bool CMainFrame::IsMacroDesign() const {
    CKTDoc* doc = GetActiveDocument();
    return doc && doc->IsMacroDesign();
}

CString CMainFrame::GetProjectName() { return m_hostDoc ? m_hostDoc->GetProjectFolderName() : CString(); }

CString CMainFrame::GetActiveDocPath() {
    CKTDoc* doc = GetActiveDocument();
    return doc ? doc->GetPathName() : CString();
}

LONG CMainFrame::GetMainWnd() { return static_cast<LONG>(winId()); }

// ---- closing ----

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Exit, the window's close button or a posted close (a host's CloseApp) that comes from
    // inside a press, a drag, a menu or a box waits until that loop has returned: the command
    // that started it still uses the documents and their views.
    if (vld::qt::PutOffClose(*this, *event, m_closeWaiting))
        return;
    CKTDoc* active = GetActiveDocument();
    if (active && (active->GetState() & CKTDoc::kCompiling)) {
        event->ignore();
        return;
    }
    // A host in control of its document decides when the studio goes.
    if (m_hostDoc && m_hostDoc->IsHostInControl() && m_hostDoc->NotifyHostClosing()) {
        event->ignore();
        return;
    }
    // Closing without the question spares only the host's own document, which is gone by
    // now: every other modified document is still offered for saving, and Cancel keeps the
    // studio open.
    for (CKTDoc* doc : GetDocuments()) {
        if (m_closeWithoutPrompt && doc->GetStartMode() >= 0) continue;
        if (!doc->NeedsSaving()) continue;
        // The question names a document: it is the one in front while it is asked.
        if (DocWindow* d = findDoc(doc); d && d->frame) {
            m_mdi->setActiveSubWindow(d->frame);
            m_current = d->frame;
        }
        if (!doc->SaveModified()) {
            m_closeWithoutPrompt = false;
            event->ignore();
            return;
        }
    }
    m_saveBlocked = false;
    m_shuttingDown = true;
    SaveApplicationStyle();
    vld::shell::SaveAllFindReplaceSettings();
    while (!m_docs.empty()) {
        DocWindow& d = m_docs.back();
        CKTDoc* doc = d.doc.get();
        if (!doc) {
            m_docs.pop_back();
            continue;
        }
        CloseDocument(doc);
    }
    event->accept();
}
