#include "vld/shell/ktapp.h"

#include "DelayLoad.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QVBoxLayout>
#include <QEventLoop>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "InstallRoot.h"
#include "VLDRecentFileList.h"
#include "ktcompile.h"
#include "vld/circuit/dbus/docbus.h"
#include "vld/circuit/ktdoc.h"
#include "vld/clipboard.h"
#include "vld/desktop.h"
#include "vld/diagram/global.h"
#include "vld/dragdrop.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/qt/scriptdialogs.h"
#include "vld/macros/qt/scriptrunbox.h"
#include "vld/qt_clipboard.h"
#include "vld/qt_dc.h"
#include "vld/qt_dragdrop.h"
#include "vld/qt_event_loops.h"
#include "vld/qt_file_dialog.h"
#include "vld/qt_file_names.h"
#include "vld/qt_msgbox.h"
#include "vld/qt_printing.h"
#include "vld/qt_quiet_icons.h"
#include "vld/replacingfile.h"
#include "vld/settings.h"
#include "vld/shell/ktview.h"
#include "vld/shell/selcmpdlg.h"
#include "vld/shell/shellwnds.h"
#include "vld/shell/tables.h"
#include "vld/sim/simulator.h"

namespace fs = std::filesystem;

namespace {
// "TAvixEx Help" and context help (F1): the editor's commands, also taken without a document.
constexpr UINT kHelpCommand = 33092, kContextHelpCommand = 32926;
}  // namespace

namespace vld::shell {

namespace {

constexpr char kSection[] = "Software\\VLD\\TAvixEx\\TavixEx Section";
constexpr char kStandardKey[] = "Software\\VLD\\Wyvane\\Tarnwell";

std::string Trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The folder part of a path, up to and including its last separator.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folders kept here are paths: their characters, whatever form the settings file has.
std::string ProfileString(const char* name) {
    return vld::settings::readUtf8String(vld::settings::Hive::CurrentUser, kSection, name).value_or("");
}

void WriteProfileString(const char* name, const std::string& value) {
    vld::settings::write(vld::settings::Hive::CurrentUser, kSection, name, vld::settings::Value::utf8String(value));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsSwitch(std::string_view arg) {
    if (arg.size() < 2) return false;
    if (arg[0] == '-') return true;
    return arg[0] == '/' && arg.find('/', 1) == std::string_view::npos;
}

// The interface switch at every '/' or '-' inside a switch: exactly "GB"/"gb", "US"/"us",
// "NO"/"no" (mixed case selects nothing), the later one winning.
void ScanInterface(std::string_view arg, std::optional<int>& code) {
    for (std::size_t i = 0; i + 2 < arg.size() + 1; ++i) {
        if (arg[i] != '/' && arg[i] != '-') continue;
        const std::string_view two = arg.substr(i + 1, 2);
        if (two == "GB" || two == "gb") code = kInterfaceOptical;
        else if (two == "US" || two == "us") code = kInterfaceUsb;
        else if (two == "NO" || two == "no") code = kInterfaceIllegal;
    }
}

}  // namespace

// ---- rules ----

KTCommandLine ParseCommandLine(const std::vector<std::string>& args, const fs::path& startFolder) {
    KTCommandLine out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!IsSwitch(arg)) {
            if (arg.empty()) continue;
            fs::path file(arg);
            out.files.push_back(file.is_absolute() ? file : startFolder / file);
            continue;
        }
        const std::string_view name = std::string_view(arg).substr(1);
        const bool last = i + 1 == args.size();
        if (last && EqualsNoCase(name, "RegServer")) {
            out.regServer = true;
            continue;
        }
        if (last && EqualsNoCase(name, "UnregServer")) {
            out.unregServer = true;
            continue;
        }
        if (EqualsNoCase(name, "Embedding") || EqualsNoCase(name, "Automation")) {
            out.byClient = true;
            continue;
        }
        if (EqualsNoCase(name, "ExitAfterPaint")) {
            out.exitAfterPaint = true;
            continue;
        }
        ScanInterface(arg, out.interfaceCode);
    }
    return out;
}

int RegistryInterfaceCode() {
    const auto value = vld::settings::readString(vld::settings::Hive::LocalMachine, "Software\\VLD\\VLD Drivers", "Interface");
    return value && !value->empty() && (*value)[0] == 'G' ? kInterfaceOptical : kInterfaceUsb;
}

std::string MacroFolderOf(const std::string& root) {
    std::string joined = root + "/TAvixEx/Macros/";
    std::string out;
    for (char c : joined) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::string UsableMacroFolder(const std::string& installed, const fs::path& userData) {
    const auto writable = [](const std::string& folder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
    };
    if (writable(installed) || userData.empty()) return installed;
    const std::string own = MacroFolderOf(userData.string());
    return writable(own) ? own : installed;
}

fs::path ServiceFilePath() {
    const fs::path data = vld::desktop::UserDataFolder();
    return data.empty() ? fs::path() : data / "dbus-1/services" / kServiceFileName;
}

std::optional<std::string> ServiceFileText(const fs::path& program) {
    // The bus splits Exec as a shell does: the program goes in single quotes (a quote inside
    // closes them, is escaped and opens them again). The file's values then take the desktop
    // entry format's escapes, the bus reading "\\" as one backslash and "\n" as a newline.
    std::string quoted = "'";
    for (char c : program.string()) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += "'";
    const std::optional<std::string> exec = vld::desktop::EscapeString(quoted);
    if (!exec) return std::nullopt;
    return std::string("[D-BUS Service]\nName=") + kBusName + "\nExec=" + *exec + " -Embedding\n";
}

bool WriteServiceFile(const fs::path& file, const fs::path& program) {
    const std::optional<std::string> text = ServiceFileText(program);
    if (file.empty() || !text) return false;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return vld::ReplaceFileContents(file, *text);
}

bool RemoveServiceFile(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    return !ec;
}

CString OpenFilter(bool embed) {
    return embed ? "TAvixEx files (*.khx)|*.khx|TAvixEx files (*.ktx;*.ktd)|*.ktx;*.ktd|TAvix Macro Files (*.khm)|*.khm|All files(*.*)|*.*||"
                 : "TAvixEx files (*.ktx;*.ktd)|*.ktx;*.ktd|TAvixEx files (*.khx)|*.khx|TAvix Macro Files (*.khm)|*.khm|All files(*.*)|*.*||";
}

CString SaveFilter(bool embed) {
    return embed ? "TAvixEx files (*.khx)|*.khx|TAvixEx files (*.ktx;*.ktd)|*.ktx;*.ktd|All files(*.*)|*.*||"
                 : "TAvixEx files (*.ktx;*.ktd)|*.ktx;*.ktd|TAvixEx files (*.khx)|*.khx|All files(*.*)|*.*||";
}

CString CircuitDefaultExtension(bool embed) { return embed ? ".khx" : ".ktx"; }

std::string AboutNotice() { return std::string("Veldane design studio ") + VLD_PROJECT_VERSION + " (" + VLD_PROJECT_COMMIT + ")"; }

// ---- the bus objects ----

// The studio's own objects make documents as the documents' objects close and save them: under
// the one rule of when a host must wait. Its own meta-object names QDBusContext among its bases,
// which is how the bus hands a call's context to the objects built on it.
class StudioObject : public QObject, protected QDBusContext {
    Q_OBJECT
protected:
    StudioObject(CKTApp& app, CDocumentBus& docs) : m_app(app), m_docs(docs) {}

    // A document brought to the front mid-gesture would take the user's drop or answer: the
    // call is refused, and the host told so.
    bool RefusedAsBusy(const char* member) {
        if (!m_docs.CommandUnderway()) return false;
        sendErrorReply(QLatin1String(kBusyError), BusyErrorText(QLatin1String(member)));
        return true;
    }

    CKTApp& m_app;
    CDocumentBus& m_docs;
};

// /KTvci: the studio's own automation object. No operation binds a document to it.
class KTvciObject : public StudioObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veldane.TAvixEx.KTvci")

public:
    KTvciObject(CKTApp& app, CDocumentBus& docs) : StudioObject(app, docs) {
        // The bus describes a slot's parameters from their registered types: unregistered, the
        // variants would leave NewDocument out of the introspection hosts read.
        qRegisterMetaType<QDBusVariant>();
    }

public slots:
    int RunCircuit() { return -1; }
    int NewDocument(const QDBusVariant&, const QDBusVariant&) {
        if (RefusedAsBusy("NewDocument")) return 0;
        CDocumentBus::CallScope call(m_docs);
        m_app.NewDocument();
        return 0;
    }
};

// /DocumentClass: the documents a client creates. Its caller hosts the document: the document
// goes when the caller leaves the bus.
class DocumentClassObject : public StudioObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veldane.TAvixEx.DocumentClass")

public:
    DocumentClassObject(CKTApp& app, CDocumentBus& docs, const QDBusConnection& bus)
        : StudioObject(app, docs), m_watcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
            m_watcher.removeWatchedService(name);
            for (auto it = m_hosted.begin(); it != m_hosted.end();) {
                if (it->first == name) {
                    CKTDoc* doc = it->second;
                    it = m_hosted.erase(it);
                    m_app.ReleaseClientDocument(doc);
                } else {
                    ++it;
                }
            }
        });
    }

public slots:
    QDBusObjectPath CreateInstance(const QDBusMessage& message) {
        if (RefusedAsBusy("CreateInstance")) return QDBusObjectPath(QStringLiteral("/"));
        CDocumentBus::CallScope call(m_docs);
        CKTDoc* doc = m_app.CreateClientDocument();
        if (!doc) return QDBusObjectPath(QStringLiteral("/"));
        if (!message.service().isEmpty()) {
            m_hosted.emplace_back(message.service(), doc);
            m_watcher.addWatchedService(message.service());
        }
        return QDBusObjectPath(m_docs.PathOf(doc));
    }

public:
    void Forget(CKTDoc* doc) {
        std::erase_if(m_hosted, [doc](const auto& h) { return h.second == doc; });
    }

private:
    QDBusServiceWatcher m_watcher;
    std::vector<std::pair<QString, CKTDoc*>> m_hosted;
};

// What the diagram layer draws, copies, prints and drags through.
struct CKTApp::QtServices {
    vld::qt::QtClipboard clipboard;
    vld::qt::QtPrinterService printers;
    vld::qt::QtDragDrop dragDrop{clipboard};
    // A design script's MsgBox and InputBox ask the user, unless nobody is there to answer.
    CScriptDialogs scriptDialogs{nullptr, QString::fromLatin1(CKTApp::kCaption)};
    // A script that runs long (a macro tag's, a design script's) is shown and can be stopped.
    CScriptRunBox scriptRuns{QString::fromLatin1(CKTApp::kCaption)};
    explicit QtServices(bool attended) {
        vld::qt::InstallQtScreenDC();
        AfxSetClipboard(&clipboard);
        SetPrinterService(&printers);
        AfxSetDragDrop(&dragDrop);
        AfxOleSetEnabled(TRUE);
        if (attended) SetMacroScriptDialogs(&scriptDialogs);
        if (attended) vld::ui::setScriptRunView(&scriptRuns);
    }
    ~QtServices() {
        if (vld::ui::scriptRunView() == &scriptRuns) vld::ui::setScriptRunView(nullptr);
        SetMacroScriptDialogs(nullptr);
        AfxSetDragDrop(nullptr);
        SetPrinterService(nullptr);
        AfxSetClipboard(nullptr);
    }
    QtServices(const QtServices&) = delete;
    QtServices& operator=(const QtServices&) = delete;
};

struct CKTApp::Bus {
    QDBusConnection connection;
    std::unique_ptr<KTvciObject> ktvci;
    std::unique_ptr<DocumentClassObject> documentClass;
};

// ---- the application ----

CKTApp::CKTApp(Environment env) : m_env(std::move(env)) {
    vld::shell::SetPrinterDefaults([this](short& paper, short& orientation) { GetPrinterDefaults(paper, orientation); });
}

CKTApp::~CKTApp() {
    vld::shell::SetPrinterDefaults({});
    if (m_bus) {
        m_bus->connection.unregisterObject(QLatin1String(kKTvciPath));
        m_bus->connection.unregisterObject(QLatin1String(kDocumentClassPath));
    }
    delete m_splash;
    m_frame.reset();
    if (m_docBus && GetAutomationServer() == m_docBus.get()) SetAutomationServer(nullptr);
    m_qt.reset();
    if (m_env.ownMessageBoxes) vld::ui::setMessageBoxPresenter({});
}

bool CKTApp::fail(std::string name, int code) {
    step(std::move(name));
    m_exitCode = code;
    return false;
}

std::chrono::steady_clock::time_point CKTApp::now() const {
    return (m_env.clock ? *m_env.clock : vld::time::clock()).steadyNow();
}

int CKTApp::UnattendedAnswer(const std::string& text, const std::string& caption, unsigned type) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    switch (type & 0xF) {
        case vld::ui::MB_YESNO:
        case vld::ui::MB_YESNOCANCEL: return vld::ui::IDNO;
        case vld::ui::MB_OKCANCEL:
        case vld::ui::MB_RETRYCANCEL: return vld::ui::IDCANCEL;
        default: return vld::ui::IDOK;
    }
}

bool CKTApp::InitInstance() {
    // Every message box of the program is the studio's own.
    if (m_env.ownMessageBoxes)
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string& caption, unsigned type) {
            return DoMessageBox(text, caption, type);
        });
    step("messages");

    m_commandLine = ParseCommandLine(m_env.arguments, m_env.startFolder);
    if (m_env.ownMessageBoxes && m_commandLine.exitAfterPaint) vld::ui::setMessageBoxPresenter(&CKTApp::UnattendedAnswer);
    const fs::path serviceFile = m_env.serviceFile.empty() ? ServiceFilePath() : m_env.serviceFile;
    if (m_commandLine.unregServer) {
        RemoveServiceFile(serviceFile);
        return fail("unregserver", 0);
    }
    if (m_commandLine.regServer) {
        if (!ServiceFileText(m_env.program))
            std::fprintf(stderr, "TAvixEx: the program's path holds a character the bus's activation file cannot carry "
                                 "(a control character, or bytes that are not UTF-8); the server is not registered: %s\n",
                         m_env.program.c_str());
        else if (!WriteServiceFile(serviceFile, m_env.program))
            std::fprintf(stderr, "TAvixEx: cannot write %s; the server is not registered\n", serviceFile.c_str());
        step("regserver");
    }
    if (!startAutomation()) return fail("no automation");

    // The recent-file list keys itself under the application's name.
    QCoreApplication::setApplicationName(QString::fromLatin1(kCaption));
    m_recent = std::make_unique<VLDRecentFileList>(0, "Recent File List", "File%d", 4, 200, 0);
    m_recent->ReadList();
    step("recent files");

    // The search starts at the program's folder; the current folder stays as it is.
    const auto folder = vld::ktcompile::FindComponentFolder(m_env.program.parent_path());
    if (!folder) {
        vld::ui::messageBox("Unable to locate component specification files.", kCaption, vld::ui::MB_OK);
        return fail("no component folder");
    }
    m_componentFolder = *folder;
    step("component folder");

    // The root whole, however long: a cut one would name a folder beside the installation.
    m_installRoot = vld::toolbox::installRoot();
    // A base exported on another system would make folders named "C:\\..." in the working folder.
    if (auto base = vld::settings::readUtf8String(vld::settings::Hive::LocalMachine, "Software\\VLD\\Wyvane", "BASEWYPATH"))
        m_installRoot = vld::delayload::FolderOnThisMachine(*base);
    m_macroFolder = UsableMacroFolder(MacroFolderOf(m_installRoot), m_env.userData);
    step("macro folder");

    m_interfaceCode = m_commandLine.interfaceCode.value_or(RegistryInterfaceCode());
    if (m_interfaceCode != kInterfaceUsb && m_interfaceCode != kInterfaceOptical)
        vld::ui::messageBox("Illegal interface code specified on command line.\n   Use format:  TAvix /USB or /GB", kCaption,
                            vld::ui::MB_OK);
    step("interface");

    m_qt = std::make_unique<QtServices>(!m_commandLine.exitAfterPaint);
    step("qt services");

    CMainFrame::Environment frameEnv;
    frameEnv.componentFolder = m_componentFolder;
    frameEnv.macroFolder = m_macroFolder;
    frameEnv.installRoot = m_installRoot;
    frameEnv.opticalInterface = m_interfaceCode != kInterfaceUsb;
    if (m_bus) frameEnv.bus = m_bus->connection;
    m_frame = m_env.frameFactory ? m_env.frameFactory(std::move(frameEnv)) : std::make_unique<CMainFrame>(std::move(frameEnv));
    if (!m_frame) return fail("no frame");
    m_frame->SetApplicationTarget(this);
    m_frame->SetApplicationDialogs({
        [this](const CString& proposed, bool macro) -> std::optional<CString> {
            CString text = proposed;
            if (!PromptCircuitFileName(text, false, macro)) return std::nullopt;
            return text;
        },
        [this]() -> std::optional<CString> {
            CString text;
            if (!PromptMacroFileName(text)) return std::nullopt;
            return text;
        },
        [this](const KTSaveFileDialog& dialog) { return PromptSaveFileName(dialog); },
        [this](const CString& path) { onSavedAs(path); },
        [this](const CString& path) { OpenDocumentFile(path); },
    });
    // The recent files join the File menu each time it opens.
    if (QAction* recent = m_frame->Action(kRecentFile))
        for (QObject* owner : recent->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(owner))
                QObject::connect(menu, &QMenu::aboutToShow, m_frame.get(),
                                 [this, menu, recent] { UpdateRecentFileMenu(menu, recent); });
    installEditor();
    step("frame");

    // The desktop's counterpart of the shell file types: the studio's entry and its types in
    // the user's data folder, written when missing or naming another program. As with the
    // registry's, a failure here does not stop the start. The databases' tools take longer
    // than the rest of the start: they run beside it, and the studio waits for them only as it
    // ends.
    if (!m_env.userData.empty()) {
        std::string error;
        switch (vld::desktop::WriteForUser(vld::desktop::kStudio, m_env.program, m_env.userData, error)) {
            case vld::desktop::Registration::Failed:
                std::fprintf(stderr, "TAvixEx: the file types are not registered: %s\n", error.c_str());
                break;
            case vld::desktop::Registration::Written:
                m_databases = std::make_unique<vld::desktop::DatabaseUpdate>(m_env.userData);
                break;
            case vld::desktop::Registration::Current:
                break;
        }
        step("file types");
    }

    if (m_commandLine.byClient) {
        if (!waitForClientDocument()) {
            vld::ui::messageBox("TAvixEx internal error: failed to create pDoc.", kCaption, vld::ui::MB_OK);
            return fail("no client document");
        }
        step("client document");
    } else {
        bool opened = true;
        if (m_commandLine.files.empty()) opened = NewDocument() != nullptr;
        for (const fs::path& file : m_commandLine.files) opened = OpenDocumentFile(CString(file.string())) && opened;
        if (!opened) return fail("shell command");
        step("documents");
        if (m_env.splash) {
            QPixmap picture(420, 240);
            QPainter p(&picture);
            QLinearGradient shade(0, 0, 0, 240);
            shade.setColorAt(0, QColor(0x20, 0x40, 0x80));
            shade.setColorAt(1, QColor(0x08, 0x10, 0x30));
            p.fillRect(picture.rect(), shade);
            p.setPen(Qt::white);
            QFont font = p.font();
            font.setPointSize(28);
            font.setBold(true);
            p.setFont(font);
            p.drawText(picture.rect().adjusted(0, 0, 0, -60), Qt::AlignCenter, QStringLiteral("TAvixEx"));
            // The version is part of the picture; the splash's own text stays empty.
            font.setPointSize(11);
            font.setBold(false);
            p.setFont(font);
            p.drawText(picture.rect().adjusted(0, 120, 0, 0), Qt::AlignCenter, QString::fromLatin1(kAboutVersion));
            p.end();
            m_splash = new CMySplashWnd(picture);
            // In the middle of the screen, over the main window.
            if (const QScreen* screen = m_frame->screen())
                m_splash->move(screen->availableGeometry().center() - m_splash->rect().center());
            m_splash->ShowFor();
            step("splash");
        }
    }

    // Files dropped on the main window open.
    struct DropFilter : QObject {
        explicit DropFilter(CKTApp& a) : app(a) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::DragEnter) {
                auto* drag = static_cast<QDragEnterEvent*>(event);
                if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
                return true;
            }
            if (event->type() == QEvent::Drop) {
                for (const QUrl& url : static_cast<QDropEvent*>(event)->mimeData()->urls())
                    if (url.isLocalFile()) app.OpenDocumentFile(CString(vld::FileNameFromUrl(url)));
                return true;
            }
            return false;
        }
        CKTApp& app;
    };
    m_dropFilter = std::make_unique<DropFilter>(*this);
    m_frame->setAcceptDrops(true);
    m_frame->installEventFilter(m_dropFilter.get());

    // A rack file that cannot be used leaves the built-in racks in its place: said in the output
    // pane as the studio starts, as stderr is seen by nobody who started it from the desktop.
    if (const std::string& problem = vld::sim::rackFileProblem(); !problem.empty()) {
        if (IKTBuildOutput* pane = m_frame->GetBuildOutput()) {
            // Names its file as the file system has it; no component of a circuit: no Task List row.
            pane->AppendOutput(CString(problem), false);
            m_frame->ShowBuildOutputPane();
        }
        step("rack file");
    }

    m_frame->show();
    // The splash stays over the main window for its time, with or without a window manager
    // that keeps it on top.
    if (m_splash && m_splash->isVisible()) m_splash->raise();
    step("shown");
    return true;
}

bool CKTApp::startAutomation() {
    if (!m_env.bus || !m_env.bus->isConnected()) {
        if (m_commandLine.byClient) {
            std::fprintf(stderr, "TAvixEx: no session bus; a start by a client cannot go on\n");
            return false;
        }
        std::fprintf(stderr, "TAvixEx: no session bus; the studio runs without automation\n");
        step("standalone without bus");
        return true;
    }
    m_bus = std::make_unique<Bus>(Bus{*m_env.bus, nullptr, nullptr});
    QDBusConnection& bus = m_bus->connection;
    // The documents register themselves as they are made: the server must be there first.
    m_docBus = std::make_unique<CDocumentBus>(bus);
    m_docBus->Start();
    SetAutomationServer(m_docBus.get());
    m_bus->ktvci = std::make_unique<KTvciObject>(*this, *m_docBus);
    bus.registerObject(QLatin1String(kKTvciPath), m_bus->ktvci.get(), QDBusConnection::ExportAllSlots);
    if (m_commandLine.byClient) {
        m_bus->documentClass = std::make_unique<DocumentClassObject>(*this, *m_docBus, bus);
        bus.registerObject(QLatin1String(kDocumentClassPath), m_bus->documentClass.get(), QDBusConnection::ExportAllSlots);
    }
    // The newest studio takes the common name over and the one it replaced waits in the queue,
    // so the name goes back to a running studio when the newest ends; each keeps its own name.
    // (QtDBus's own replacing request never queues, hence the bus's call itself.)
    constexpr uint kAllowReplacement = 0x1, kReplaceExisting = 0x2;
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
             << QLatin1String(kBusName) << (kAllowReplacement | kReplaceExisting));
    if (QDBusConnectionInterface* names = bus.interface())
        names->registerService(QStringLiteral("%1.pid%2").arg(QLatin1String(kBusName)).arg(QCoreApplication::applicationPid()));
    step("automation");
    return true;
}

bool CKTApp::waitForClientDocument() {
    // Events are served meanwhile, so the client's creation call is answered; the deadline is
    // the clock's, however busy the loop.
    const auto deadline = now() + m_env.clientWait;
    while (!m_frame->GetHostDocument()) {
        if (now() >= deadline) return false;
        QEventLoop slice;
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

// Every sheet is edited through the circuit editor's controller and its dialogs.
void CKTApp::installEditor() {
    SelCmp::Services services;
    CMainFrame* frame = m_frame.get();
    services.spec = [frame](int code) -> const CmpSpec* { return frame->GetCmpSpec(code); };
    services.componentFolder = frame->GetComponentFolder();
    services.developerMode = DeveloperMode();
    services.sorted = [frame] { return frame->GetPreferences().sortComponents; };
    services.setSorted = [frame](bool on) {
        vld::shell::Preferences values = frame->GetPreferences();
        values.sortComponents = on;
        frame->ApplyPreferences(values, false);
    };
    services.showHelp = [this](const CString& topic) { ShowHelpTopic(topic); };
    vld::shell::InstallCircuitEditor(std::move(services), [frame]() -> QWidget* { return frame; });
}

CKTDoc* CKTApp::NewDocument() {
    auto doc = std::make_unique<CKTDoc>();
    auto view = std::make_unique<CKTView>(*doc);
    // The template's titles: "Untitled1", "Untitled2", ... (a hosted document may renumber its
    // own).
    doc->SetTitle(CString("Untitled" + std::to_string(m_untitledCount + 1)));
    if (!doc->OnNewDocument()) return nullptr;
    ++m_untitledCount;
    return ShowDocumentWindow(*m_frame, std::move(doc), std::move(view));
}

CKTDoc* CKTApp::CreateClientDocument() {
    CKTDoc* doc = NewDocument();
    if (!doc) return nullptr;
    doc->SetAppMode(3);
    doc->SetStartMode(3);
    doc->SetModifiedFlag(FALSE);
    return doc;
}

void CKTApp::ReleaseClientDocument(CKTDoc* doc) {
    if (!m_frame) return;
    // A client that leaves while the user is in a press, a drag, a menu or a box: its document
    // goes once that loop has returned.
    vld::qt::AfterEventLoops(m_frame.get(), [this, doc] {
        const auto docs = m_frame->GetDocuments();
        // The user may have closed it already.
        if (std::find(docs.begin(), docs.end(), doc) != docs.end()) m_frame->CloseDocument(doc);
    });
}

CKTDoc* CKTApp::OpenDocumentFile(const CString& path) {
    const std::string text = Trim(path.str());
    if (text.size() <= 3) return nullptr;
    std::string ext = text.substr(text.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".ktx" && ext != ".khx" && ext != ".ktd" && ext != ".khm" && ext != ".ktm") {
        vld::ui::messageBox("File extension not valid.", kCaption, vld::ui::MB_OK | vld::ui::MB_ICONINFORMATION);
        return nullptr;
    }
    fs::path file(text);
    if (!file.is_absolute()) file = m_env.startFolder / file;
    // However it is asked for, a file that is open already is the document in front: a second
    // document on it would lose the edits of whichever is saved first.
    if (CKTDoc* open = CKTDoc::FindOpenDocument(CString(file.string()))) {
        if (m_frame) m_frame->ActivateDocument(open);
        if (m_recent) {
            m_recent->Add(open->GetPathName().GetString());
            m_recent->WriteList();
        }
        return open;
    }
    auto doc = std::make_unique<CKTDoc>();
    // The view first: the sheets read from the file get their canvases and tabs.
    auto view = std::make_unique<CKTView>(*doc);
    if (!doc->OnOpenDocument(CString(file.string()))) return nullptr;
    doc->SetPathName(CString(file.string()));
    if (CKTDoc* host = m_frame ? m_frame->GetHostDocument() : nullptr; host && host != doc.get() && host->GetAppReadOnly())
        doc->ApplyReadOnly(TRUE);
    CKTDoc* raw = ShowDocumentWindow(*m_frame, std::move(doc), std::move(view));
    if (m_recent) {
        m_recent->Add(file.string().c_str());
        m_recent->WriteList();
    }
    keepFolderOf(file.string());
    return raw;
}

int CKTApp::DoMessageBox(const std::string& text, const std::string& caption, unsigned type) {
    // The studio comes to the front with its windows as they lie, and the box belongs to the
    // one in front: a dialog open over the main window stays over it, and once the box is
    // answered that window is the active one again, as an owner is when its owned window
    // closes, so the user's keys and shortcuts go on there.
    const QPointer<QWidget> owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : m_frame.get();
    if (owner) {
        owner->raise();
        owner->activateWindow();
    }
    QMessageBox box(owner);
    // The caller's own title ("Data Table"), the program's name where it gives none.
    box.setWindowTitle(caption.empty() ? QString::fromLatin1(kCaption) : NameToQt(caption));
    // A message may name a file, as the file system has it.
    box.setText(NameToQt(text));
    using B = QMessageBox::StandardButton;
    switch (type & 0xF) {
    case vld::ui::MB_OKCANCEL: box.setStandardButtons(B::Ok | B::Cancel); break;
    case vld::ui::MB_YESNOCANCEL: box.setStandardButtons(B::Yes | B::No | B::Cancel); break;
    case vld::ui::MB_YESNO: box.setStandardButtons(B::Yes | B::No); break;
    case vld::ui::MB_RETRYCANCEL: box.setStandardButtons(B::Retry | B::Cancel); break;
    default: box.setStandardButtons(B::Ok); break;
    }
    box.setIcon(vld::qt::MessageBoxIcon(type));
    const int answer = box.exec();
    if (owner) owner->activateWindow();
    switch (answer) {
    case B::Cancel: return vld::ui::IDCANCEL;
    case B::Yes: return vld::ui::IDYES;
    case B::No: return vld::ui::IDNO;
    case B::Retry: return vld::ui::IDRETRY;
    default: return vld::ui::IDOK;
    }
}

// ---- dialogs and services ----

std::unique_ptr<QFileDialog> CreateFileDialog(const FileDialogRequest& request, QWidget* parent) {
    // The browse dialog's shortcut list starts with the frame's macro folder.
    std::unique_ptr<QFileDialog> dialog = request.macroBrowser
                                              ? std::make_unique<CSymbolBrowselDlg>(QString(), QString(), parent)
                                              : std::make_unique<QFileDialog>(parent);
    // Before any folder is listed with the stock provider.
    vld::qt::UseQuietIcons(*dialog);
    dialog->setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog->setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QtFileDialog::ApplyNameFilters(*dialog, request.filter);
    QString ext = ToQt(request.defaultExtension);
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    dialog->setDefaultSuffix(ext);
    if (!request.startFolder.empty()) dialog->setDirectory(NameToQt(request.startFolder));
    if (!request.proposed.empty()) dialog->selectFile(NameToQt(request.proposed));
    if (!request.title.empty()) dialog->setWindowTitle(ToQt(request.title));
    if (!request.acceptLabel.empty()) dialog->setLabelText(QFileDialog::Accept, ToQt(request.acceptLabel));
    return dialog;
}

std::optional<std::string> CKTApp::runFileDialog(const FileDialogRequest& request) {
    if (m_env.fileDialog) return m_env.fileDialog(request);
    std::unique_ptr<QFileDialog> dialog = CreateFileDialog(request, m_frame.get());
    for (;;) {
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        const QString text = dialog->selectedFiles().front();
        // A wildcard entered as a name to save under filters the list; it names no file.
        if (!request.open && QtFileDialog::TakePattern(*dialog, text)) continue;
        std::string chosen = vld::FileNameFromQt(text);
        // The dialog asks before replacing a file it finds under the text; a name shown from
        // bytes outside UTF-8 it cannot find, and is asked about here.
        std::error_code error;
        if (request.open || QFileInfo::exists(text) || !fs::exists(fs::path(chosen), error)) return chosen;
        const std::string question =
            fs::path(chosen).filename().string() + " already exists.\nDo you want to replace it?";
        if (vld::ui::messageBox(question, kCaption, vld::ui::MB_YESNO | vld::ui::MB_ICONWARNING) == vld::ui::IDYES)
            return chosen;
    }
}

bool CKTApp::PromptCircuitFileName(CString& text, bool open, bool macro) {
    FileDialogRequest request;
    request.open = open;
    bool storeFolder = true;
    if (macro) {
        request.startFolder = ProfileString("Macro file path");
        if (request.startFolder.empty()) request.startFolder = m_macroFolder;
    } else {
        CKTDoc* host = m_frame ? m_frame->GetHostDocument() : nullptr;
        if (!host || host->GetAppMode() < 0) {
            request.startFolder = ProfileString("Regular file path");
        } else {
            // A host's project keeps its circuits beside it; that folder is not remembered.
            std::string project = host->GetProjectPath().str();
            std::replace(project.begin(), project.end(), '\\', '/');
            request.startFolder = project + "/KHOCircuits";
            storeFolder = false;
        }
    }
    if (open) {
        request.filter = OpenFilter(embed());
        request.defaultExtension = macro ? CString("khm") : CircuitDefaultExtension(embed());
    } else if (macro) {
        request.filter = kMacroFileFilter;
        request.defaultExtension = "khm";
    } else {
        request.filter = SaveFilter(embed());
        request.defaultExtension = CircuitDefaultExtension(embed());
    }
    request.proposed = text.str();
    const std::optional<std::string> chosen = runFileDialog(request);
    if (!chosen) return false;
    text = CString(*chosen);
    // Kept once a file there has been opened or saved: a folder the operation failed in (one
    // of /proc, say) would be where every later dialog starts.
    m_pendingFolder.reset();
    if (macro) m_pendingFolder = PendingFolder{"Macro file path", FolderOf(*chosen)};
    else if (storeFolder) m_pendingFolder = PendingFolder{"Regular file path", FolderOf(*chosen)};
    return true;
}

void CKTApp::keepFolderOf(const std::string& path) {
    if (!m_pendingFolder || FolderOf(path) != m_pendingFolder->folder) return;
    WriteProfileString(m_pendingFolder->name, m_pendingFolder->folder);
    m_pendingFolder.reset();
}

void CKTApp::onSavedAs(const CString& path) {
    // As a file opened, a file saved under a name of its own joins the recent files.
    if (m_recent) {
        m_recent->Add(path.GetString());
        m_recent->WriteList();
    }
    keepFolderOf(path.str());
}

bool CKTApp::PromptMacroFileName(CString& text, bool forDesign) {
    FileDialogRequest request;
    if (forDesign) {
        request.title = "Open";
        request.acceptLabel = "Open";
    }
    request.filter = kMacroFileFilter;
    request.defaultExtension = "khm";
    request.startFolder = m_macroFolder;
    request.proposed = m_macroFolder + "*.khm";
    request.macroBrowser = true;
    const std::optional<std::string> chosen = runFileDialog(request);
    if (!chosen) return false;
    text = CString(*chosen);
    return true;
}

std::optional<CString> CKTApp::PromptSaveFileName(const KTSaveFileDialog& dialog) {
    FileDialogRequest request;
    request.open = false;
    request.filter = dialog.filter;
    request.defaultExtension = dialog.defaultExtension;
    request.proposed = dialog.proposed.str();
    const std::optional<std::string> chosen = runFileDialog(request);
    if (!chosen) return std::nullopt;
    return CString(*chosen);
}

void CKTApp::ShowHelpTopic(const CString& topic) {
    std::string text = Trim(topic.str());
    if (text.empty()) return;
    if (const auto slash = text.rfind('/'); slash != std::string::npos) text = text.substr(slash + 1);
    if (const auto htm = text.find(".htm"); htm != std::string::npos) text.erase(htm, 4);
    // The manual where the installation keeps it, else under the folder the studio runs from.
    // When it is not there the user is told which file is missing; a missing viewer the PDF
    // help says itself.
    constexpr char kManual[] = "VLDHelp/TAvixEx_Manual.pdf";
    const fs::path manual =
        vld::toolbox::placeUnderInstallRoot(kManual).value_or((fs::path(m_installRoot) / kManual).string());
    std::error_code error;
    if (!fs::is_regular_file(manual, error)) {
        // No manual ships with the system: the user is told where help is to be had.
        vld::ui::messageBox(
            "The TAvixEx manual was not found:\n" + manual.string() +
                "\n\nNo manual ships with this system; its README describes the studio and every "
                "program prints its usage with --help. A manual placed there opens from here.",
            kCaption, vld::ui::MB_OK | vld::ui::MB_ICONINFORMATION);
        return;
    }
    openPDFHelp(manual.c_str(), text.c_str(), m_frame.get());
}

void CKTApp::GetPrinterDefaults(short& paper, short& orientation) const {
    paper = 17;
    orientation = 2;
    CGlobalBlock names, mode;
    // The application's printer: Print Setup's choice, else the system's default printer.
    const vld::qt::QtPrinterService fallback;
    const vld::qt::QtPrinterService& printers = m_qt ? m_qt->printers : fallback;
    if (!printers.GetDefaults(names, mode)) return;
    // The fields of the device mode, where the block holds them.
    if (mode.size() >= devmode::kPaperSize + 2) {
        std::memcpy(&orientation, mode.data() + devmode::kOrientation, 2);
        std::memcpy(&paper, mode.data() + devmode::kPaperSize, 2);
    }
}

void CKTApp::OnFilePrintSetup() {
    if (!m_printer) m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPageSetupDialog dialog(m_printer.get(), m_frame.get());
    if (dialog.exec() != QDialog::Accepted || !m_qt) return;
    const CGlobalBlock names = vld::qt::QtPrinterService::MakeNames(m_printer->printerName());
    const QPageLayout layout = m_printer->pageLayout();
    const CGlobalBlock mode = vld::qt::DeviceMode(layout.pageSize(), layout.orientation());
    m_qt->printers.SetApplicationPrinter(&names, &mode);
}

void CKTApp::UpdateRecentFileMenu(QMenu* menu, QAction* item) {
    if (!m_recent || !menu || !item || item->menu()) return;
    std::vector<QPointer<QAction>> before;
    for (QAction* a : menu->actions()) before.emplace_back(a);
    m_recent->UpdateMenu(menu, item);
    // The entries are the actions that were not there before; the list's own old entries are
    // gone by now, so their pointers read null.
    for (QAction* a : menu->actions()) {
        if (std::find(before.begin(), before.end(), a) != before.end()) continue;
        const int index = a->data().toInt();
        CCmdUI ui;
        m_frame->RouteUpdate(kRecentFile + static_cast<UINT>(index), ui);
        a->setEnabled(ui.m_bEnabled);
        QObject::connect(a, &QAction::triggered, m_frame.get(), [this, index] { OnOpenRecentFile(index); });
    }
}

void CKTApp::OnOpenRecentFile(int index) {
    if (!m_recent || index < 0 || index >= m_recent->GetSize()) return;
    const std::string path = (*m_recent)[index];
    if (path.empty() || OpenDocumentFile(CString(path))) return;
    // The entry may have moved while the file was tried.
    for (int i = 0; i < m_recent->GetSize(); ++i)
        if ((*m_recent)[i] == path) {
            m_recent->Remove(i);
            m_recent->WriteList();
            break;
        }
}

void CKTApp::OnAbout() {
    QDialog about(m_frame.get());
    about.setWindowTitle(QStringLiteral("About TAvixEx"));
    auto* layout = new QVBoxLayout(&about);
    const std::pair<int, std::string> lines[] = {{1242, kAboutVersion}, {1243, kAboutBuild}, {1244, AboutNotice()}};
    for (const auto& [id, text] : lines) {
        auto* label = new QLabel(ToQt(text), &about);
        label->setObjectName(QStringLiteral("Control%1").arg(id));
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    about.exec();
}

void CKTApp::OnOpenStandardCircuits() {
    if (!vld::settings::keyExists(vld::settings::Hive::LocalMachine, kStandardKey)) return;
    FileDialogRequest request;
    request.filter = OpenFilter(embed());
    request.defaultExtension = CircuitDefaultExtension(embed());
    std::string folder = vld::settings::readUtf8String(vld::settings::Hive::LocalMachine, kStandardKey, "StandKHOPath").value_or("");
    // The value was read into 100 bytes.
    if (folder.size() > 99) folder.resize(99);
    request.startFolder = folder;
    if (const auto chosen = runFileDialog(request)) OpenDocumentFile(CString(*chosen));
}

void CKTApp::OnSaveMacroFile() {
    CKTDoc* doc = m_frame ? m_frame->GetActiveDocument() : nullptr;
    if (!doc) return;
    if (doc->IsMacroDesign()) {
        doc->OnFileSave();
        return;
    }
    if (doc->GetPageCount() == 1) {
        CString text;
        if (PromptCircuitFileName(text, false, true)) doc->DoSave(text, TRUE);
        return;
    }
    vld::ui::messageBox("Only single page document can be saved as Macro.", kCaption, vld::ui::MB_OK | vld::ui::MB_ICONINFORMATION);
}

bool CKTApp::OnShellCommand(UINT id) {
    switch (id) {
    case Wyvane::ID_FILE_NEW: NewDocument(); return true;
    case Wyvane::ID_FILE_OPEN: {
        CString text;
        if (PromptCircuitFileName(text, true, false)) OpenDocumentFile(text);
        return true;
    }
    case kOpenStandardCircuits: OnOpenStandardCircuits(); return true;
    case kPrintSetup: OnFilePrintSetup(); return true;
    case kNewMacroDesign:
        if (CKTDoc* doc = NewDocument()) doc->EnterMacroDesignMode();
        return true;
    case kSaveMacroFile: OnSaveMacroFile(); return true;
    case kOpenMacroDesign: {
        CString text;
        if (PromptMacroFileName(text, true)) OpenDocumentFile(text);
        return true;
    }
    case kAppAbout: OnAbout(); return true;
    case kHelpCommand:
    case kContextHelpCommand:
        // With a document open its editor answers these first; without one, the manual's start.
        ShowHelpTopic("The_TAvixEx_Environment");
        return true;
    case Wyvane::ID_APP_EXIT:
        if (m_frame) m_frame->close();
        return true;
    default: return false;
    }
}

bool CKTApp::OnShellUpdate(UINT id, CCmdUI& ui) {
    if (id > kRecentFile && id <= Wyvane::ID_FILE_MRU_LAST) {
        ui.Enable(TRUE);
        return true;
    }
    switch (id) {
    case Wyvane::ID_FILE_NEW: {
        CKTDoc* host = m_frame ? m_frame->GetHostDocument() : nullptr;
        ui.Enable(!host || host->IsFileNewEnabled());
        return true;
    }
    case kOpenStandardCircuits:
        ui.Enable(vld::settings::keyExists(vld::settings::Hive::LocalMachine, kStandardKey));
        return true;
    case kSaveMacroFile: ui.Enable(m_frame && m_frame->GetActiveDocument()); return true;
    case kRecentFile: ui.Enable(m_recent && m_recent->GetSize() > 0 && !(*m_recent)[0].empty()); return true;
    case Wyvane::ID_FILE_OPEN:
    case kPrintSetup:
    case kNewMacroDesign:
    case kOpenMacroDesign:
    case kHelpCommand:
    case kContextHelpCommand:
    case kAppAbout: ui.Enable(TRUE); return true;
    case Wyvane::ID_APP_EXIT: {
        CKTDoc* host = m_frame ? m_frame->GetHostDocument() : nullptr;
        ui.Enable(!(host && host->IsHostInControl()));
        return true;
    }
    default: return false;
    }
}

}  // namespace vld::shell

#include "ktapp.moc"
