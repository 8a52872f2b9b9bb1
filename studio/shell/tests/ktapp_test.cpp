#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTreeView>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QPageSetupDialog>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QComboBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>

#include "InstallRoot.h"
#include "VLDRecentFileList.h"
#include "gain_macro.h"
#include "vld/circuit/dbus/docbus.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/qt/shortcutlist.h"
#include "vld/measuring_dc.h"
#include "vld/settings.h"
#include "vld/circuit/ktdoc.h"
#include "vld/shell/ktapp.h"
#include "vld/shell/ktview.h"
#include "vld/quiet_icons_check.h"
#include "vld/testing.h"
#include "vld/testing_shell.h"

namespace {

namespace fs = std::filesystem;
using vld::circuit::testing::RecordingBoxes;
using namespace vld::shell;

TEST(KTCommandLineTest, SwitchesAndFiles) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> code;
        std::vector<std::string> files;
        bool reg, unreg, client;
    };
    const Case cases[] = {
        {{"-US", "my-notes.khx"}, 0, {"/start/my-notes.khx"}, false, false, false},
        {{"/GB", "/usr/local/share/c.khx"}, 1, {"/usr/local/share/c.khx"}, false, false, false},
        {{"/gb"}, 1, {}, false, false, false},
        {{"-GB"}, 1, {}, false, false, false},
        {{"/GBX"}, 1, {}, false, false, false},
        {{"/Gb"}, std::nullopt, {}, false, false, false},
        {{"/USB", "/GB"}, 1, {}, false, false, false},
        {{"/GB", "/USB"}, 0, {}, false, false, false},
        {{"/NO"}, 99, {}, false, false, false},
        {{"c.khx", "-RegServer"}, std::nullopt, {"/start/c.khx"}, true, false, false},
        {{"-RegServer", "c.khx"}, std::nullopt, {"/start/c.khx"}, false, false, false},
        {{"/unregserver"}, std::nullopt, {}, false, true, false},
        {{"-Embedding"}, std::nullopt, {}, false, false, true},
        {{"/Embedding"}, std::nullopt, {}, false, false, true},
        {{"-Automation"}, std::nullopt, {}, false, false, true},
        {{"sub/a-b.ktx"}, std::nullopt, {"/start/sub/a-b.ktx"}, false, false, false},
    };
    for (const Case& c : cases) {
        const KTCommandLine line = ParseCommandLine(c.args, "/start");
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(line.interfaceCode, c.code);
        std::vector<std::string> files;
        for (const fs::path& f : line.files) files.push_back(f.string());
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(line.regServer, c.reg);
        EXPECT_EQ(line.unregServer, c.unreg);
        EXPECT_EQ(line.byClient, c.client);
    }
}

TEST(KTAppRulesTest, MacroFolderAndServiceFile) {
    EXPECT_EQ(MacroFolderOf("/opt/x/"), "/opt/x/TAvixEx/Macros/");
    EXPECT_EQ(MacroFolderOf("/opt//x"), "/opt/x/TAvixEx/Macros/");
    EXPECT_EQ(ServiceFileText("/opt/vld/bin/TAvixEx"),
              "[D-BUS Service]\nName=com.veldane.TAvixEx\nExec='/opt/vld/bin/TAvixEx' -Embedding\n");
    EXPECT_EQ(OpenFilter(true).str().substr(0, 30), "TAvixEx files (*.khx)|*.khx|TA");
    EXPECT_EQ(CircuitDefaultExtension(false).str(), ".ktx");
}

// The activation file carries any path the bus can read: a newline, a tab or a carriage
// return in their escapes, a quote and a backslash as the bus's shell rules and escapes want
// them; a path with another control character, or not UTF-8, gives no file.
TEST(KTAppRulesTest, TheActivationFileEscapesWhatTheBusReads) {
    struct Case {
        const char* program;
        std::optional<std::string> exec;
    };
    const Case cases[] = {
        {"/opt/my vld/bin/TAvixEx", "'/opt/my vld/bin/TAvixEx'"},
        {"/opt/new\nline/TAvixEx", "'/opt/new\\nline/TAvixEx'"},
        {"/opt/t\tab/c\rr/TAvixEx", "'/opt/t\\tab/c\\rr/TAvixEx'"},
        {"/opt/it's/a\\b/TAvixEx", "'/opt/it'\\\\''s/a\\\\b/TAvixEx'"},
        {"/opt/bell\a/TAvixEx", std::nullopt},
        {"/opt/caf\xe9/TAvixEx", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::optional<std::string> text = ServiceFileText(c.program);
        if (!c.exec) {
            EXPECT_EQ(text, std::nullopt);
            continue;
        }
        EXPECT_EQ(text, "[D-BUS Service]\nName=com.veldane.TAvixEx\nExec=" + *c.exec + " -Embedding\n");
    }
}

// A clock that moves 100 ms each time it is read.
struct SteppingClock : vld::time::Clock {
    std::chrono::system_clock::time_point now() const override { return {}; }
    std::chrono::steady_clock::time_point steadyNow() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(100 * ++reads));
    }
    mutable std::atomic<long> reads{0};
};

class KTAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        setString(vld::settings::Hive::LocalMachine, "Software\\VLD\\Wyvane", "BASEWYPATH", (dir / "root").string());
        fs::create_directories(dir / "a/b/bin");
        fs::create_directories(dir / "a/CmpSym");
    }
    static void setString(vld::settings::Hive hive, const char* key, const char* name, const std::string& value) {
        ASSERT_TRUE(vld::settings::write(hive, key, name, vld::settings::Value::string(value)));
    }
    CKTApp::Environment Env(std::vector<std::string> args) {
        CKTApp::Environment env;
        env.arguments = std::move(args);
        env.program = dir / "a/b/bin/TAvixEx";
        env.startFolder = dir.path();
        env.ownMessageBoxes = false;
        env.serviceFile = dir / "services" / kServiceFileName;
        env.splash = false;
        env.frameFactory = [this](CMainFrame::Environment frameEnv) {
            foundFolder = frameEnv.componentFolder;
            frameEnv.componentFolder = vld::circuit::testing::StagedComponentFolder();
            return std::make_unique<CMainFrame>(std::move(frameEnv));
        };
        return env;
    }
    vld::testing::TempDir dir{"shell-ktapp"};
    fs::path foundFolder;
    RecordingBoxes boxes;
};

TEST_F(KTAppTest, InterfaceCodeFromTheRegistryAndTheSwitches) {
    struct Case {
        const char* registry;
        std::vector<std::string> args;
        int code;
        bool message;
    };
    const Case cases[] = {
        {nullptr, {}, 0, false},         {"G", {}, 1, false},          {"gigabit", {}, 0, false},
        {"G", {"/USB"}, 0, false},       {nullptr, {"/GB"}, 1, false}, {nullptr, {"/NO"}, 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry ? c.registry : "-");
        if (c.registry) setString(vld::settings::Hive::LocalMachine, "Software\\VLD\\VLD Drivers", "Interface", c.registry);
        else vld::settings::erase(vld::settings::Hive::LocalMachine, "Software\\VLD\\VLD Drivers", "Interface");
        boxes.shown.clear();
        CKTApp app(Env(c.args));
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.InterfaceCode(), c.code);
        EXPECT_EQ(app.MainFrame()->IsOpticalInterface(), c.code != 0);
        EXPECT_EQ(!boxes.shown.empty(), c.message);
        if (c.message) {
            EXPECT_EQ(boxes.shown[0].text, "Illegal interface code specified on command line.\n   Use format:  TAvix /USB or /GB");
        }
    }
}

TEST_F(KTAppTest, StartsWithTheFoldersFoundFromTheProgram) {
    // A file named CmpSym on the way is passed over.
    std::ofstream(dir / "a/b/CmpSym") << "not a folder";
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(foundFolder, dir / "a/CmpSym");
    EXPECT_EQ(app.InstallRoot(), (dir / "root").string());
    EXPECT_EQ(app.MacroFolder(), (dir / "root/TAvixEx/Macros/").string());
    EXPECT_TRUE(fs::is_directory(app.MacroFolder()));
    EXPECT_EQ(app.MainFrame()->GetMacroFolder(), fs::path(app.MacroFolder()));
    EXPECT_EQ(app.MainFrame()->GetDocuments().size(), 1u);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(app.Trace().back(), "shown");
}

// An installation root longer than a fixed path buffer is used whole, the macro folder made
// inside it.
TEST_F(KTAppTest, ALongInstallationRootIsUsedWhole) {
    vld::settings::erase(vld::settings::Hive::LocalMachine, "Software\\VLD\\Wyvane", "BASEWYPATH");
    fs::path root = dir / "install";
    while (root.string().size() < 300) root /= "a-rather-long-folder-name";
    setString(vld::settings::Hive::LocalMachine, "SOFTWARE\\Veldane", "InstallRoot", root.string());
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.InstallRoot(), root.string());
    EXPECT_EQ(app.MacroFolder(), (root / "TAvixEx/Macros/").string());
    EXPECT_TRUE(fs::is_directory(app.MacroFolder()));
}

// "Circuit Macros" opens the installation's macro folder where the user can keep macros there,
// else the user's own under their data folder; the file name field is the folder and the
// pattern, so the dialog shows the folder and "*.khm".
TEST_F(KTAppTest, CircuitMacrosOpensAMacroFolderTheUserCanUse) {
    vld::testing::writeFile(dir / "a file", "");
    struct Case {
        fs::path root;
        fs::path folder;
    };
    const Case cases[] = {
        {dir / "root", dir / "root/TAvixEx/Macros/"},
        // An installation whose folder cannot be made.
        {dir / "a file/root", dir / "data/TAvixEx/Macros/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        setString(vld::settings::Hive::LocalMachine, "Software\\VLD\\Wyvane", "BASEWYPATH", c.root.string());
        std::vector<FileDialogRequest> asked;
        auto env = Env({});
        env.userData = dir / "data";
        env.fileDialog = [&](const FileDialogRequest& r) {
            asked.push_back(r);
            return std::nullopt;
        };
        CKTApp app(std::move(env));
        ASSERT_TRUE(app.InitInstance());
        CMainFrame* frame = app.MainFrame();
        frame->UpdateCommandUI();
        QAction* action = frame->Action(33020);
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].macroBrowser);
        EXPECT_EQ(asked[0].startFolder, c.folder.string());
        EXPECT_EQ(asked[0].proposed, c.folder.string() + "*.khm");
        EXPECT_TRUE(fs::is_directory(c.folder));
        EXPECT_EQ(app.MainFrame()->GetMacroFolder(), c.folder);
    }
}

// At start the studio registers its entry and types in the user's data folder when they are
// missing or name another program; the shipped examples are then the studio's documents
// though the system's database calls ".ktx" a texture, with the studio as their handler.
TEST_F(KTAppTest, TheStartRegistersTheStudioForTheUsersDesktop) {
    const fs::path data = dir / "data";
    const fs::path entry = data / "applications/com.veldane.TAvixEx.desktop";
    const auto start = [&] {
        auto env = Env({});
        env.userData = data;
        CKTApp app(std::move(env));
        EXPECT_TRUE(app.InitInstance());
        return app.Trace();
    };
    const auto has = [](const std::vector<std::string>& trace, const char* step) {
        return std::find(trace.begin(), trace.end(), step) != trace.end();
    };
    ASSERT_TRUE(has(start(), "file types"));
    const std::string written = vld::testing::slurp(entry);
    EXPECT_NE(written.find("Exec=\"" + (dir / "a/b/bin/TAvixEx").string() + "\" %F\n"), std::string::npos) << written;
    EXPECT_NE(written.find("MimeType=application/x-tavixex-circuit;application/x-tavixex-macro;\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(data / "mime/packages/com.veldane.TAvixEx.xml"));
    // An entry naming another program is taken back.
    std::string other = written;
    other.replace(other.find(dir.path().string()), dir.path().string().size(), "/elsewhere");
    vld::testing::writeFile(entry, other);
    start();
    EXPECT_EQ(vld::testing::slurp(entry), written);
    // One the user edited for this studio, as a menu editor does, is theirs.
    std::string own = written;
    own.replace(own.find("Name=TAvixEx\n"), 13, "Name=My Circuit Studio\nNoDisplay=true\n");
    vld::testing::writeFile(entry, own);
    start();
    EXPECT_EQ(vld::testing::slurp(entry), own);

    for (const char* tool : {"gio", "update-mime-database"})
        if (!fs::exists(fs::path("/usr/bin") / tool)) GTEST_SKIP() << "no " << tool;
    if (!fs::exists("/usr/share/mime/mime.cache")) GTEST_SKIP() << "no shared MIME database";
    // A desktop takes no entry whose program is missing.
    vld::testing::writeFile(dir / "a/b/bin/TAvixEx", "#!/bin/sh\n");
    fs::permissions(dir / "a/b/bin/TAvixEx", fs::perms::owner_all);
    const char* stage = std::getenv("VLD_STAGE");
    ASSERT_NE(stage, nullptr);
    const auto gio = [&](const QStringList& args) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
        environment.insert("XDG_DATA_DIRS", "/usr/share");
        process.setProcessEnvironment(environment);
        process.start("gio", args);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.readAllStandardOutput().toStdString();
    };
    for (const char* example : {"ConstGainSink.ktx", "ConstDisplay.ktx"}) {
        SCOPED_TRACE(example);
        const fs::path file = fs::path(stage) / "examples" / example;
        ASSERT_TRUE(fs::is_regular_file(file));
        const std::string info = gio({"info", "-a", "standard::content-type", QString::fromStdString(file.string())});
        EXPECT_NE(info.find("standard::content-type: application/x-tavixex-circuit\n"), std::string::npos) << info;
    }
    const std::string handlers = gio({"mime", "application/x-tavixex-circuit"});
    EXPECT_NE(handlers.find("com.veldane.TAvixEx.desktop"), std::string::npos) << handlers;
}

// The desktop's database tools take longer than the rest of the start: the main window shows
// while they run, and the studio waits for them only as it ends.
TEST_F(KTAppTest, TheWindowShowsWhileTheDesktopDatabasesAreUpdated) {
    // Stand-ins for the tools that run until the test lets them end (or long after any start
    // would have shown its window), then say what they were run on.
    const fs::path tools = dir / "tools", release = dir / "release", ran = dir / "ran";
    fs::create_directories(tools);
    for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
        vld::testing::writeFile(tools / tool, "#!/bin/sh\ni=0\nwhile [ ! -e " +
                                                  vld::testing::shellQuoted(release.string()) +
                                                  " ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                                  "echo \"${0##*/} $1\" >> " +
                                                  vld::testing::shellQuoted(ran.string()) + "\n");
        fs::permissions(tools / tool, fs::perms::owner_all);
    }
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
    struct RestorePath {
        const std::string& path;
        ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
    } restore{path};
    const fs::path data = dir / "data";
    {
        auto env = Env({});
        env.userData = data;
        CKTApp app(std::move(env));
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.Trace().back(), "shown");
        EXPECT_TRUE(app.MainFrame()->isVisible());
        EXPECT_TRUE(fs::is_regular_file(data / "applications/com.veldane.TAvixEx.desktop"));
        EXPECT_FALSE(fs::exists(ran));
        vld::testing::writeFile(release, "");
    }
    const std::string lines = vld::testing::slurp(ran);
    EXPECT_NE(lines.find("update-mime-database " + (data / "mime").string() + "\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("update-desktop-database " + (data / "applications").string() + "\n"),
              std::string::npos)
        << lines;
}

TEST_F(KTAppTest, WithoutComponentFolderTheStartEnds) {
    fs::remove_all(dir / "a/CmpSym");
    CKTApp app(Env({}));
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to locate component specification files."});
    EXPECT_EQ(app.MainFrame(), nullptr);
}

TEST_F(KTAppTest, RegServerWritesTheActivationFileAndUnregServerRemovesIt) {
    const fs::path file = dir / "services" / kServiceFileName;
    {
        CKTApp app(Env({"c.khx", "-RegServer"}));
        // c.khx does not exist: the start ends at the shell command, after registering.
        app.InitInstance();
        ASSERT_TRUE(fs::exists(file));
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, ServiceFileText(dir / "a/b/bin/TAvixEx"));
    }
    {
        CKTApp app(Env({"-RegServer"}));
        EXPECT_TRUE(app.InitInstance());
    }
    CKTApp app(Env({"/unregserver"}));
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_EQ(app.MainFrame(), nullptr);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(KTAppTest, OpensDocumentsByTheirExtension) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    CKTDoc* host = app.MainFrame()->GetHostDocument();
    ASSERT_NE(host, nullptr);
    {
        // A document of one sheet, so its sheet shows the read-only state.
        CKTDoc saved;
        vld::circuit::testing::CircuitBuilder().BuildLargeDocument(saved, 3, 1);
        ASSERT_TRUE(saved.OnSaveDocument(CString((dir / "c.KTX").string())));
    }
    host->SetAppReadOnly(TRUE);
    CKTDoc* opened = app.OpenDocumentFile(" c.KTX ");
    ASSERT_NE(opened, nullptr) << (boxes.shown.empty() ? std::string() : boxes.shown[0].text);
    ASSERT_GT(opened->GetPageCount(), 0);
    EXPECT_TRUE(opened->GetPageModel(0)->GetEditReadOnly());
    EXPECT_EQ(app.OpenDocumentFile("a.kh"), nullptr);
    EXPECT_EQ(app.OpenDocumentFile("a"), nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File extension not valid."});
}

// Files dropped from a file manager open under the names the file system has, whatever their
// bytes; one that cannot be opened leaves the others of the drop to open.
TEST_F(KTAppTest, DroppedFilesOpenUnderTheirVeryNames) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    const fs::path latin1 = dir / "caf\xe9 R&D.ktx";
    const fs::path cyrillic = dir / "\xd1\x81\xd1\x85\xd0\xb5\xd0\xbc\xd0\xb0 \xe5\x9b\xbe.ktx";
    for (const fs::path& file : {latin1, cyrillic}) {
        CKTDoc saved;
        vld::circuit::testing::CircuitBuilder().BuildLargeDocument(saved, 3, 1);
        ASSERT_TRUE(saved.OnSaveDocument(CString(file.string())));
    }
    // As a file manager writes the names: each byte outside plain ASCII percent-encoded.
    const auto encoded = [](const fs::path& p) {
        return QUrl::fromEncoded("file://" + QByteArray::fromStdString(p.string()).toPercentEncoding("/"));
    };
    QMimeData data;
    data.setUrls({encoded(latin1), encoded(dir / "missing.ktx"), encoded(cyrillic)});
    QWidget* frame = app.MainFrame();
    const QPoint at(frame->width() / 2, frame->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(frame, &drop);
    std::vector<std::string> opened;
    for (CKTDoc* doc : app.MainFrame()->GetDocuments())
        if (!doc->GetPathName().IsEmpty()) opened.push_back(doc->GetPathName().str());
    EXPECT_EQ(opened, (std::vector<std::string>{latin1.string(), cyrillic.string()}));
    EXPECT_EQ(boxes.shown.size(), 1u) << "the missing file is told";
}

TEST_F(KTAppTest, FileDialogsFollowThePreferenceAndTheHost) {
    std::vector<FileDialogRequest> asked;
    const fs::path circuits = dir / "circuits";
    fs::create_directories(circuits);
    {
        CKTDoc saved;
        vld::circuit::testing::CircuitBuilder().BuildLargeDocument(saved, 3, 1);
        ASSERT_TRUE(saved.OnSaveDocument(CString((circuits / "new.khx").string())));
    }
    std::optional<std::string> answer = (circuits / "new.khx").string();
    auto env = Env({});
    env.fileDialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    };
    CKTApp app(std::move(env));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame& frame = *app.MainFrame();
    for (bool embed : {true, false}) {
        SCOPED_TRACE(embed);
        Preferences prefs = frame.GetPreferences();
        prefs.embedObjectFile = embed;
        frame.ApplyPreferences(prefs, false);
        asked.clear();
        CString text = "proposed.khx";
        ASSERT_TRUE(app.PromptCircuitFileName(text, true, false));
        EXPECT_EQ(text.str(), *answer);
        // The folder is remembered once the file there has opened.
        ASSERT_NE(app.OpenDocumentFile(text), nullptr);
        ASSERT_TRUE(app.PromptCircuitFileName(text, false, false));
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].filter.str(), OpenFilter(embed).str());
        EXPECT_EQ(asked[0].defaultExtension.str(), embed ? ".khx" : ".ktx");
        EXPECT_EQ(asked[1].filter.str(), SaveFilter(embed).str());
        EXPECT_FALSE(asked[1].open);
        EXPECT_EQ(asked[1].startFolder, circuits.string() + "/");
    }
    EXPECT_EQ(vld::settings::readString(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\TavixEx Section", "Regular file path"),
              circuits.string() + "/");

    // A hosted registered document: its project's circuits, and the folder is not remembered.
    CKTDoc* host = frame.GetHostDocument();
    ASSERT_NE(host, nullptr);
    host->SetAppMode(0);
    host->SetProjectPath("\\proj\\One");
    answer = "/elsewhere/x.khx";
    asked.clear();
    CString text;
    ASSERT_TRUE(app.PromptCircuitFileName(text, true, false));
    EXPECT_EQ(asked[0].startFolder, "/proj/One/KHOCircuits");
    EXPECT_EQ(vld::settings::readString(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\TavixEx Section", "Regular file path"),
              circuits.string() + "/");

    // The documents' save dialog goes through the frame to the application.
    answer = std::nullopt;
    EXPECT_FALSE(frame.PromptCircuitFileName("a.khx", false));
    EXPECT_EQ(asked.back().proposed, "a.khx");
    // Macros start in the macro folder.
    asked.clear();
    EXPECT_FALSE(app.PromptMacroFileName(text));
    EXPECT_EQ(asked[0].startFolder, app.MacroFolder());
    EXPECT_EQ(asked[0].proposed, app.MacroFolder() + "*.khm");
    EXPECT_EQ(asked[0].defaultExtension.str(), "khm");
}

// Save As into a folder where nothing can be written fails as it says, and the folder is not
// where the next dialog starts; a Save As that works is remembered as an opened file is: its
// folder, and a place in the recent files.
TEST_F(KTAppTest, OnlyAFolderASaveWorkedInIsKeptAndTheSavedFileIsRecent) {
    std::vector<FileDialogRequest> asked;
    std::optional<std::string> answer;
    auto env = Env({});
    env.fileDialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    };
    CKTApp app(std::move(env));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame& frame = *app.MainFrame();
    Preferences prefs = frame.GetPreferences();
    prefs.embedObjectFile = false;
    frame.ApplyPreferences(prefs, false);
    CKTDoc* doc = frame.GetActiveDocument();
    ASSERT_NE(doc, nullptr);
    const auto profileFolder = [] {
        return vld::settings::readString(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\TavixEx Section",
                                         "Regular file path")
            .value_or("");
    };

    answer = "/proc/e-test.ktx";
    doc->SetModifiedFlag(TRUE);
    ASSERT_TRUE(frame.RouteCommand(57604));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].proposed, "Untitled1.ktx") << "the title and the extension";
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("Failed to save document."), std::string::npos) << boxes.shown[0].text;
    // The file is not missing: it could not be made there, and the system says why.
    EXPECT_NE(boxes.shown[0].text.find("The file could not be created: "), std::string::npos)
        << boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].text.find("could not be found"), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(profileFolder(), "");
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(app.RecentFiles()->GetSize() > 0 ? (*app.RecentFiles())[0] : std::string(), "");

    const fs::path saved = dir / "kept" / "e-test.ktx";
    fs::create_directories(saved.parent_path());
    answer = saved.string();
    ASSERT_TRUE(frame.RouteCommand(57604));
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(profileFolder(), saved.parent_path().string() + "/");
    EXPECT_EQ((*app.RecentFiles())[0], saved.string());
    // The next dialog starts there.
    CString text;
    answer.reset();
    EXPECT_FALSE(app.PromptCircuitFileName(text, true, false));
    EXPECT_EQ(asked.back().startFolder, saved.parent_path().string() + "/");
}

// Save As through the studio's own file dialog keeps a name that is not UTF-8 as its bytes: the
// file proposed is the file written, and as the dialog cannot find it under its text, the
// studio asks before replacing it; No goes back to the dialog. In sequence on one studio.
TEST_F(KTAppTest, SaveAsKeepsANameOutsideUtf8AndAsksBeforeReplacingIt) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    const fs::path latin1 = dir / "caf\xe9.khx";
    std::ofstream(latin1) << "x";
    const std::string question = "caf\xe9.khx already exists.\nDo you want to replace it?";
    bool acceptDialogs = true;
    int dialogs = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        ++dialogs;
        if (acceptDialogs) static_cast<QDialog*>(dialog)->accept();  // as the Save button does
        else dialog->reject();
    });
    answer.start(10);
    const struct {
        fs::path proposed;
        std::deque<int> answers;
        bool accept;
        bool chosen;
        int dialogs;
        std::vector<std::string> asked;
    } rows[] = {
        {latin1, {vld::ui::IDNO, vld::ui::IDYES}, true, true, 2, {question, question}},
        {dir / "\xd0\xbd\xd0\xbe\xd0\xb2\xd1\x8b\xd0\xb9 \xe4\xb8\xad.khx", {}, true, true, 1, {}},
        {latin1, {}, false, false, 1, {}},
        {dir / "a\xff b.khx", {}, true, true, 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.proposed.string());
        boxes.shown.clear();
        boxes.answers = row.answers;
        acceptDialogs = row.accept;
        dialogs = 0;
        CString text(row.proposed.string());
        EXPECT_EQ(app.PromptCircuitFileName(text, false, false), row.chosen);
        if (row.chosen) EXPECT_EQ(text.str(), row.proposed.string());
        EXPECT_EQ(dialogs, row.dialogs);
        EXPECT_EQ(boxes.Texts(), row.asked);
    }
    answer.stop();
    EXPECT_FALSE(fs::exists(dir / "caf\xc3\xa9.khx"));
}

// New documents are told apart by their titles, and the saving question names the document
// without the mark of its changes.
TEST_F(KTAppTest, NewDocumentsAreNumberedAndTheQuestionNamesTheFile) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    CKTDoc* first = app.MainFrame()->GetActiveDocument();
    ASSERT_NE(first, nullptr);
    CKTDoc* second = app.NewDocument();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetTitle(), CString("Untitled1"));
    EXPECT_EQ(second->GetTitle(), CString("Untitled2"));
    second->SetModifiedFlag(TRUE);
    EXPECT_EQ(second->GetTitle(), CString("Untitled2*"));
    boxes.answers = {vld::ui::IDCANCEL};
    EXPECT_FALSE(second->SaveModified());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to Untitled2?"});
    EXPECT_EQ(second->GetTitle(), CString("Untitled2*"));
}

// The dialogs' lists never read a file to name its type: such a read of a special file (the
// kernel's log under /proc) never ends. Names alone decide.
TEST_F(KTAppTest, FileDialogsNameTypesWithoutReadingFiles) {
    for (bool browser : {false, true}) {
        SCOPED_TRACE(browser);
        FileDialogRequest request;
        request.macroBrowser = browser;
        request.startFolder = dir.path().string();
        std::unique_ptr<QFileDialog> dialog = CreateFileDialog(request, nullptr);
        EXPECT_EQ(vld::testing::quietIconsFaults(dialog->iconProvider()), "");
    }
}

TEST_F(KTAppTest, HelpPrinterAndCommandStates) {
    std::vector<std::vector<std::string>> launched;
    vld::toolbox::setProgramLauncher([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return 0;
    });
    // The manual under the installation root.
    setString(vld::settings::Hive::LocalMachine, "SOFTWARE\\Veldane", "InstallRoot", (dir / "install").string());
    fs::create_directories(dir / "install/VLDHelp");
    std::ofstream(dir / "install/VLDHelp/TAvixEx_Manual.pdf") << "%PDF-1.4\n";
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    app.ShowHelpTopic("  ");
    EXPECT_TRUE(launched.empty());
    app.ShowHelpTopic("KT2_Component_Reference/KT2_Component_Ref.htm");
    vld::toolbox::setProgramLauncher({});
    ASSERT_EQ(launched.size(), 1u);
    std::string all;
    for (const std::string& a : launched[0]) all += a + " ";
    EXPECT_NE(all.find("VLDHelp/TAvixEx_Manual.pdf"), std::string::npos) << all;
    EXPECT_NE(all.find("KT2_Component_Ref"), std::string::npos) << all;
    EXPECT_EQ(all.find(".htm"), std::string::npos) << all;

    if (QPrinterInfo::defaultPrinter().isNull()) {
        short paper = 0, orientation = 0;
        app.GetPrinterDefaults(paper, orientation);
        EXPECT_EQ(paper, 17);
        EXPECT_EQ(orientation, 2);
    }

    auto enabled = [&](UINT id) {
        CCmdUI ui;
        app.MainFrame()->RouteUpdate(id, ui);
        return ui.m_bEnabled != FALSE;
    };
    EXPECT_FALSE(enabled(kOpenStandardCircuits));
    setString(vld::settings::Hive::LocalMachine, "Software\\VLD\\Wyvane\\Tarnwell", "Other", "x");
    EXPECT_TRUE(enabled(kOpenStandardCircuits));
    EXPECT_TRUE(enabled(Wyvane::ID_APP_EXIT));
    app.MainFrame()->GetHostDocument()->SetAppMode(3);
    EXPECT_FALSE(enabled(Wyvane::ID_APP_EXIT));
    EXPECT_NE(AboutNotice().find(VLD_TEST_PROJECT_VERSION), std::string::npos);
}

// "TAvixEx Help" and F1 say what is missing when the manual or a viewer is, with a document
// open or none.
TEST_F(KTAppTest, HelpWithoutAManualOrAViewerSaysWhatIsMissing) {
    std::vector<std::vector<std::string>> launched;
    vld::toolbox::setProgramLauncher([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return ENOENT;  // no viewer on this machine
    });
    setString(vld::settings::Hive::LocalMachine, "SOFTWARE\\Veldane", "InstallRoot", (dir / "root").string());
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    QAction* f1 = frame->Action(32926);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->shortcut(), QKeySequence(Qt::Key_F1));
    const fs::path manual = dir / "root/VLDHelp/TAvixEx_Manual.pdf";
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"the menu item", [&] { frame->Action(33092)->trigger(); }},
        {"F1", [&] { f1->trigger(); }},
    };
    for (bool withDocument : {true, false}) {
        if (!withDocument)
            while (CKTDoc* d = frame->GetActiveDocument()) {
                d->SetModifiedFlag(FALSE);
                frame->CloseDocument(d);
            }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (withDocument ? " with a document" : " without one"));
            fs::remove(manual);
            boxes.shown.clear();
            frame->UpdateCommandUI();  // as the frame does when idle
            EXPECT_TRUE(frame->Action(33092)->isEnabled());
            EXPECT_TRUE(f1->isEnabled());
            c.run();
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_NE(boxes.shown[0].text.find("manual was not found"), std::string::npos) << boxes.shown[0].text;
            EXPECT_NE(boxes.shown[0].text.find(manual.string()), std::string::npos) << boxes.shown[0].text;
            // Where help comes from instead.
            EXPECT_NE(
                boxes.shown[0].text.find("No manual ships with this system; its README describes the studio"),
                std::string::npos)
                << boxes.shown[0].text;
            // The manual there, the viewer missing: that is said.
            fs::create_directories(manual.parent_path());
            std::ofstream(manual) << "%PDF-1.4\n";
            boxes.shown.clear();
            launched.clear();
            c.run();
            EXPECT_EQ(launched.size(), 1u);
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_NE(boxes.shown[0].text.find("No PDF viewer application was found"), std::string::npos)
                << boxes.shown[0].text;
        }
    }
    vld::toolbox::setProgramLauncher({});
}

// The File menu's recent files, as the menu shows them when it opens.
std::vector<QAction*> RecentEntries(QMenu& menu, QAction* placeholder) {
    emit menu.aboutToShow();
    std::vector<QAction*> entries;
    for (QAction* a : menu.actions())
        if (a != placeholder && a->text().startsWith(u'&') && a->text().at(1).isDigit()) entries.push_back(a);
    return entries;
}

TEST_F(KTAppTest, RecentFilesJoinTheFileMenuAndOpen) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame& frame = *app.MainFrame();
    QAction* placeholder = frame.Action(kRecentFile);
    ASSERT_NE(placeholder, nullptr);
    QMenu* menu = nullptr;
    for (QObject* o : placeholder->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o)) menu = m;
    ASSERT_NE(menu, nullptr);

    // Nothing opened yet: the item shows its own text, off.
    EXPECT_TRUE(RecentEntries(*menu, placeholder).empty());
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->isEnabled());
    frame.UpdateCommandUI();
    EXPECT_FALSE(placeholder->isEnabled());

    CKTDoc* one = nullptr;
    for (const char* name : {"one.ktx", "two.ktx"}) {
        CKTDoc saved;
        vld::circuit::testing::CircuitBuilder().BuildLargeDocument(saved, 3, 1);
        ASSERT_TRUE(saved.OnSaveDocument(CString((dir / name).string())));
        CKTDoc* opened = app.OpenDocumentFile(CString((dir / name).string()));
        ASSERT_NE(opened, nullptr);
        if (!one) one = opened;
    }
    // An open file's entry brings its document to the front: "one.ktx" is closed to be opened.
    frame.CloseDocument(one);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A file that does not read as a circuit.
    std::ofstream(dir / "broken.ktx") << "not a circuit";
    app.RecentFiles()->Add((dir / "broken.ktx").c_str());

    std::vector<QAction*> entries = RecentEntries(*menu, placeholder);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->text().toStdString(), "&1 " + (dir / "broken.ktx").string());
    EXPECT_EQ(entries[2]->text().toStdString(), "&3 " + (dir / "one.ktx").string());
    EXPECT_FALSE(placeholder->isVisible());
    for (QAction* a : entries) EXPECT_TRUE(a->isEnabled());

    // An entry opens its file and goes to the top.
    const std::size_t before = frame.GetDocuments().size();
    entries[2]->trigger();
    EXPECT_EQ(frame.GetDocuments().size(), before + 1);
    EXPECT_EQ((*app.RecentFiles())[0], (dir / "one.ktx").string());

    // Opening the menu again replaces the entries rather than adding to them.
    entries = RecentEntries(*menu, placeholder);
    ASSERT_EQ(entries.size(), 3u);
    // An entry that does not open leaves the list.
    ASSERT_EQ(entries[1]->text().toStdString(), "&2 " + (dir / "broken.ktx").string());
    entries[1]->trigger();
    EXPECT_EQ(frame.GetDocuments().size(), before + 1);
    entries = RecentEntries(*menu, placeholder);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]->text().toStdString(), "&2 " + (dir / "two.ktx").string());

    // The list is kept in the profile.
    VLDRecentFileList kept(0, "Recent File List", "File%d", 4, 200, 0);
    kept.ReadList();
    EXPECT_EQ(kept.GetSize(), 4);
    EXPECT_EQ(kept[0], (dir / "one.ktx").string());
    EXPECT_EQ(kept[1], (dir / "two.ktx").string());
    EXPECT_EQ(kept[2], "");
}

// Print Setup's choice is the application's printer from then on.
TEST_F(KTAppTest, PrintSetupKeepsItsChoice) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    short paper = 0, orientation = 0;
    app.GetPrinterDefaults(paper, orientation);
    const bool noPrinter = QPrinterInfo::defaultPrinter().isNull();
    if (noPrinter) {
        EXPECT_EQ(paper, 17);
        EXPECT_EQ(orientation, 2);
    }
    // The dialog as a user fills it: A4, landscape, OK; the second time it is looked at and
    // cancelled.
    bool sawLandscape = false;
    int opened = 0;
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ++opened;
            auto* landscape = dialog->findChild<QRadioButton*>(QStringLiteral("landscape"));
            auto* size = dialog->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
            if (accept && landscape && size) {
                landscape->click();
                for (int i = 0; i < size->count(); ++i)
                    if (size->itemData(i).value<QPageSize>().id() == QPageSize::A4) size->setCurrentIndex(i);
                dialog->accept();
            } else {
                sawLandscape = landscape && landscape->isChecked();
                dialog->reject();
            }
        });
    };
    answer(true);
    EXPECT_TRUE(app.MainFrame()->RouteCommand(kPrintSetup));
    app.GetPrinterDefaults(paper, orientation);
    EXPECT_EQ(paper, 9);  // A4
    EXPECT_EQ(orientation, 2);

    answer(false);
    EXPECT_TRUE(app.MainFrame()->RouteCommand(kPrintSetup));
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(sawLandscape);
    app.GetPrinterDefaults(paper, orientation);
    EXPECT_EQ(paper, 9);
    EXPECT_EQ(orientation, 2);
}

TEST_F(KTAppTest, MacroSaveNeedsOneSheet) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    CKTDoc* doc = app.MainFrame()->GetActiveDocument();
    ASSERT_NE(doc, nullptr);
    vld::circuit::testing::CircuitBuilder().BuildLargeDocument(*doc, 6, 2);
    EXPECT_TRUE(app.MainFrame()->RouteCommand(kSaveMacroFile));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Only single page document can be saved as Macro."});
}

// "Circuit Macros" as the user works it: the browse dialog opens in the macro folder with the
// folder's shortcut first, a click on a macro shows it, Insert places it with the next click on
// the sheet; Cancel places nothing.
TEST_F(KTAppTest, CircuitMacrosBrowsesTheMacroFolderAndPlacesTheChosenMacro) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    frame->resize(1000, 700);
    ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    auto* view = dynamic_cast<CKTView*>(frame->MdiArea()->subWindowList().front()->widget());
    ASSERT_NE(view, nullptr);
    CKTModel& sheet = *view->Document().GetPage(0)->model;
    CODController* ctl = view->CurrentViewport()->GetODController();
    vld::circuit::testing::CircuitBuilder builder;
    CMeasuringDC dc;
    const fs::path file = WriteGainMacroFile(builder, dc, fs::path(app.MacroFolder()) / "Amp.khm", {"In1"});

    struct Seen {
        QString title, accept, folder, suffix, firstFilter, fieldText;
        std::string shortcut;
        bool preview = false;
    } seen;
    const auto answer = [&](bool insert) {
        QTimer::singleShot(0, [&, insert] {
            QWidget* shown = QApplication::activeModalWidget();
            auto* dialog = dynamic_cast<CSymbolBrowselDlg*>(shown);
            if (!dialog) {
                ADD_FAILURE() << "not the browse dialog";
                if (shown) shown->close();
                return;
            }
            // Whatever fails below, the dialog does not stay up.
            const std::unique_ptr<QDialog, void (*)(QDialog*)> closer(dialog, [](QDialog* d) {
                if (d->isVisible()) d->reject();
            });
            seen.title = dialog->windowTitle();
            seen.accept = dialog->labelText(QFileDialog::Accept);
            seen.folder = dialog->directory().absolutePath() + u'/';
            seen.suffix = dialog->defaultSuffix();
            seen.firstFilter = dialog->nameFilters().value(0);
            if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) seen.fieldText = field->text();
            seen.shortcut = dialog->Shortcuts()->Shortcuts().at(0).path.str();
            if (!insert) {
                dialog->reject();
                return;
            }
            // The file as the dialog lists it, once the folder has been read.
            auto* model = dialog->findChild<QFileSystemModel*>();
            QAbstractItemView* files = dialog->findChild<QListView*>(QStringLiteral("listView"));
            if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView")); tree && tree->isVisible()) files = tree;
            ASSERT_TRUE(model && files);
            const QString path = QString::fromStdString(file.string());
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !files->visualRect(model->index(path)).isEmpty(); }, 30000));
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(model->index(path)).center());
            seen.preview = dialog->Preview() != nullptr;
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(buttons, nullptr);
            QPushButton* insertButton = buttons->button(QDialogButtonBox::Open);
            ASSERT_NE(insertButton, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return insertButton->isEnabled(); }, 30000));
            QTest::mouseClick(insertButton, Qt::LeftButton);
        });
    };
    const auto command = [frame](UINT id) {
        frame->UpdateCommandUI();
        QAction* action = frame->Action(id);
        ASSERT_TRUE(action && action->isEnabled()) << id;
        action->trigger();
    };

    answer(true);
    command(33020);
    EXPECT_EQ(seen.title, CSymbolBrowselDlg::kCaption);
    EXPECT_EQ(seen.accept, "Insert");
    EXPECT_EQ(seen.folder.toStdString(), app.MacroFolder());
    EXPECT_EQ(seen.suffix, "khm");
    EXPECT_EQ(seen.firstFilter, "TAvix Macro Files (*.khm)");
    EXPECT_EQ(seen.fieldText, "*.khm");
    EXPECT_EQ(seen.shortcut, app.MacroFolder());
    EXPECT_TRUE(seen.preview) << "a click on the file shows its macro";
    ASSERT_EQ(ctl->GetState(), CODController::PlacePending);
    POINT at{200, 150};
    ctl->LogicalToDevice(&at, 1);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, QPoint(at.x, at.y));
    IKTMacroServices* macros = KTGetMacroServices();
    ASSERT_NE(macros, nullptr);
    ASSERT_EQ(sheet.GetChildCount(), 1);
    EXPECT_TRUE(macros->IsMacroSymbol(sheet.GetChild(0)));
    EXPECT_EQ(macros->GetLinkedPath(sheet.GetChild(0)).str(), file.string());

    seen = {};
    answer(false);
    command(33020);
    EXPECT_EQ(seen.title, CSymbolBrowselDlg::kCaption);
    EXPECT_NE(ctl->GetState(), CODController::PlacePending);
    EXPECT_EQ(sheet.GetChildCount(), 1);
    EXPECT_TRUE(boxes.shown.empty());
}

// "Open Macro Design..." browses the macro folder as "Circuit Macros" does, but opens: its
// caption and its button say so, and the chosen macro opens as a macro design.
TEST_F(KTAppTest, OpenMacroDesignAsksToOpenNotToInsert) {
    CKTApp app(Env({}));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    vld::circuit::testing::CircuitBuilder builder;
    CMeasuringDC dc;
    const fs::path file = WriteGainMacroFile(builder, dc, fs::path(app.MacroFolder()) / "Amp.khm", {"In1"});
    QString title, accept;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CSymbolBrowselDlg*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "not the browse dialog";
            if (QWidget* shown = QApplication::activeModalWidget()) shown->close();
            return;
        }
        title = dialog->windowTitle();
        accept = dialog->labelText(QFileDialog::Accept);
        dialog->selectFile(QString::fromStdString(file.string()));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!open) {
            ADD_FAILURE() << "no Open button";
            dialog->reject();
            return;
        }
        QTest::mouseClick(open, Qt::LeftButton);
    });
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(kOpenMacroDesign)->isEnabled());
    frame->Action(kOpenMacroDesign)->trigger();
    EXPECT_EQ(title, QStringLiteral("Open"));
    EXPECT_EQ(accept, QStringLiteral("Open"));
    ASSERT_EQ(frame->GetDocuments().size(), 2u);
    EXPECT_TRUE(frame->GetActiveDocument()->IsMacroDesign());
    EXPECT_EQ(frame->GetActiveDocument()->GetPathName().str(), file.string());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(KTAppTest, AClientStartWithoutBusEnds) {
    CKTApp app(Env({"-Embedding"}));
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.Trace().back(), "no automation");
    EXPECT_EQ(app.MainFrame(), nullptr);
}

class KTAppBusTest : public KTAppTest {
protected:
    void SetUp() override {
        KTAppTest::SetUp();
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    }
    CKTApp::Environment BusEnv(std::vector<std::string> args) {
        auto env = Env(std::move(args));
        env.bus = QDBusConnection::sessionBus();
        return env;
    }
};

TEST_F(KTAppBusTest, AClientStartWaitsTenSecondsOfTheClockHoweverBusy) {
    SteppingClock clock;
    auto env = BusEnv({"-Embedding"});
    env.clock = &clock;
    // Events arrive all the time.
    QTimer busy;
    busy.start(0);
    CKTApp app(std::move(env));
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"TAvixEx internal error: failed to create pDoc."});
    // 10 s at 100 ms a reading.
    EXPECT_GE(clock.reads.load(), 100);
    EXPECT_LE(clock.reads.load(), 110);
}

TEST_F(KTAppBusTest, TheHostsDocumentLivesWhileTheHostStaysOnTheBus) {
    auto env = BusEnv({"-Embedding"});
    CKTApp app(std::move(env));
    // The host asks for its document over a connection of its own while the studio waits (the
    // timer fires inside the wait, when the studio serves its objects).
    std::optional<QDBusConnection> host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("ktapp-host"));
    ASSERT_TRUE(host->isConnected());
    const QString studio = QDBusConnection::sessionBus().baseService();
    std::optional<QDBusPendingCall> pending;
    QTimer::singleShot(0, [&] {
        pending = host->asyncCall(QDBusMessage::createMethodCall(studio, QLatin1String(kDocumentClassPath),
                                                                 QLatin1String(kDocumentClassInterface),
                                                                 QStringLiteral("CreateInstance")));
    });
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(pending.has_value());
    QDBusPendingCall created = *pending;
    created.waitForFinished();
    QDBusPendingReply<QDBusObjectPath> reply = created;
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_TRUE(reply.value().path().startsWith(QStringLiteral("/Documents/")));
    CKTDoc* doc = app.MainFrame()->GetHostDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetAppMode(), 3);
    EXPECT_EQ(app.Splash(), nullptr);

    // Another document with changes: the host leaving asks about it, and Cancel keeps the studio.
    app.NewDocument()->SetModifiedFlag(TRUE);
    boxes.answers = {vld::ui::IDCANCEL};
    // The connection closes with its last handle.
    host.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("ktapp-host"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 30000));
    EXPECT_EQ(app.MainFrame()->GetHostDocument(), nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(app.MainFrame()->GetDocuments().size(), 1u);
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_EQ(app.MainFrame()->GetHostDocument(), nullptr);
}

TEST_F(KTAppBusTest, TheStudioObjectMakesDocuments) {
    CKTApp app(BusEnv({}));
    ASSERT_TRUE(app.InitInstance());
    const QString studio = QDBusConnection::sessionBus().baseService();
    auto call = [&](const char* method, QList<QVariant> args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(studio, QLatin1String(kKTvciPath), QLatin1String(kKTvciInterface),
                                                        QLatin1String(method));
        m.setArguments(args);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(m);
        pending.waitForFinished();
        QDBusPendingReply<int> reply = pending;
        EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
        return reply.isValid() ? reply.value() : -2;
    };
    EXPECT_EQ(call("RunCircuit"), -1);
    EXPECT_EQ(app.MainFrame()->GetDocuments().size(), 1u);
    EXPECT_EQ(call("NewDocument", {QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(QDBusVariant(QString()))}), 0);
    EXPECT_EQ(app.MainFrame()->GetDocuments().size(), 2u);
    // No client start: there is no document class to ask.
    QDBusMessage m = QDBusMessage::createMethodCall(studio, QLatin1String(kDocumentClassPath),
                                                    QLatin1String(kDocumentClassInterface), QStringLiteral("CreateInstance"));
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(m);
    pending.waitForFinished();
    EXPECT_TRUE(pending.isError());
}

// With a host attached (the studio started for it, the user given control of its document), every
// way a new document comes (Ctrl+N, the host's NewDocument and CreateInstance) names it with a
// title no open document has: the host's CloseDoc by a title closes the one document named.
TEST_F(KTAppBusTest, ANewDocumentNeverTakesATitleThatIsOpenWithAHostAttached) {
    CKTApp app(BusEnv({"-Embedding"}));
    const QString connection = QStringLiteral("ktapp-titles-host");
    std::optional<QDBusConnection> host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
    ASSERT_TRUE(host->isConnected());
    const QString studio = QDBusConnection::sessionBus().baseService();
    const auto send = [&](const QString& path, const char* iface, const char* member, QList<QVariant> args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(studio, path, QLatin1String(iface), QLatin1String(member));
        m.setArguments(args);
        return host->asyncCall(m);
    };
    const auto answer = [](QDBusPendingCall pending) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 30000));
        const QDBusMessage reply = pending.reply();
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply;
    };
    std::optional<QDBusPendingCall> created;
    QTimer::singleShot(0, [&] { created = send(QLatin1String(kDocumentClassPath), kDocumentClassInterface, "CreateInstance"); });
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(created.has_value());
    const QString hostsPath = answer(*created).arguments().value(0).value<QDBusObjectPath>().path();
    ASSERT_TRUE(hostsPath.startsWith(QStringLiteral("/Documents/")));
    // The host hands its document to the user.
    answer(send(hostsPath, "org.freedesktop.DBus.Properties", "Set",
                {QLatin1String(kDocumentInterface), QStringLiteral("AppMode"), QVariant::fromValue(QDBusVariant(1))}));
    CMainFrame* frame = app.MainFrame();
    ASSERT_EQ(frame->GetHostDocument()->GetAppMode(), 1);
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

    const auto titles = [&] {
        std::vector<std::string> out;
        for (CKTDoc* d : frame->GetDocuments()) {
            std::string t = d->GetTitle().str();
            while (!t.empty() && t.back() == '*') t.pop_back();
            out.push_back(t);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    enum class Way { CtrlN, HostsNewDocument, HostsCreateInstance };
    for (const Way way : {Way::CtrlN, Way::HostsNewDocument, Way::CtrlN, Way::HostsCreateInstance}) {
        SCOPED_TRACE(static_cast<int>(way));
        const std::size_t before = frame->GetDocuments().size();
        switch (way) {
        case Way::CtrlN:
            frame->UpdateCommandUI();
            ASSERT_TRUE(frame->Action(Wyvane::ID_FILE_NEW)->isEnabled());
            QTest::keyClick(frame->windowHandle(), Qt::Key_N, Qt::ControlModifier);
            break;
        case Way::HostsNewDocument:
            answer(send(QLatin1String(kKTvciPath), kKTvciInterface, "NewDocument",
                        {QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(QDBusVariant(QString()))}));
            break;
        case Way::HostsCreateInstance:
            answer(send(QLatin1String(kDocumentClassPath), kDocumentClassInterface, "CreateInstance"));
            break;
        }
        ASSERT_EQ(frame->GetDocuments().size(), before + 1);
        const std::vector<std::string> now = titles();
        EXPECT_EQ(std::adjacent_find(now.begin(), now.end()), now.end()) << "a title twice";
    }
    EXPECT_EQ(titles(), (std::vector<std::string>{"Untitled1", "Untitled2", "Untitled3", "Untitled4", "Untitled5"}));

    // The host closes one document by its title: that one goes, and no other.
    CKTDoc* named = nullptr;
    for (CKTDoc* d : frame->GetDocuments())
        if (d->GetTitle() == CString("Untitled2")) named = d;
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(answer(send(hostsPath, kDocumentInterface, "CloseDoc", {QStringLiteral("Untitled2")})).arguments(),
              QList<QVariant>{0});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Untitled1", "Untitled3", "Untitled4", "Untitled5"}));
    host.reset();
    QDBusConnection::disconnectFromBus(connection);
}

// A bus of the test's own (a dbus-daemon on a unix socket in a temporary folder, with that
// folder's "services" as its service folder), so nothing else on the session bus takes part;
// the staged studio is what it runs.
class KTAppPrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* stage = std::getenv("VLD_STAGE");
        if (!stage || !fs::exists(fs::path(stage) / "bin/TAvixEx")) GTEST_SKIP() << "no staged studio";
        if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
        studio = fs::path(stage) / "bin/TAvixEx";
        // The settings of the studios it starts too: the daemon passes its environment on.
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        ASSERT_TRUE(vld::settings::write(vld::settings::Hive::LocalMachine, "Software\\VLD\\Wyvane", "BASEWYPATH",
                                         vld::settings::Value::string((dir / "root").string())));
        const fs::path socket = dir / "bus";
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << socket.string() << "</listen><servicedir>" << (dir / "services").string()
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                     {QStringLiteral("--nofork"),
                      QStringLiteral("--config-file=%1").arg(QString::fromStdString((dir / "bus.conf").string()))});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(socket); }, 30000));
        address = QStringLiteral("unix:path=%1").arg(QString::fromStdString(socket.string()));
        // The socket's file is there once the daemon has bound it, a moment before it listens.
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < deadline;) {
            bus = QDBusConnection::connectToBus(address, QStringLiteral("ktapp-private"));
            if (bus->isConnected()) break;
            bus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("ktapp-private"));
            QTest::qWait(10);
        }
        ASSERT_TRUE(bus && bus->isConnected());
    }
    void TearDown() override {
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("ktapp-private"));
        daemon.terminate();
        daemon.waitForFinished();
    }
    vld::testing::TempDir dir{"shell-private-bus"};
    fs::path studio;
    QProcess daemon;
    QString address;
    std::optional<QDBusConnection> bus;
};

// Two studios on one bus: the one starting turns maker mode on in the one running, takes the
// common name over while it runs and hands it back when it ends.
TEST_F(KTAppPrivateBusTest, AStudioStartingReachesTheRunningOne) {
    CKTApp::Environment env;
    env.program = studio;
    env.startFolder = dir.path();
    env.ownMessageBoxes = false;
    env.splash = false;
    env.bus = *bus;
    RecordingBoxes boxes;
    CKTApp app(std::move(env));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame& frame = *app.MainFrame();
    QDBusConnectionInterface& names = *bus->interface();
    const QString ours = bus->baseService();
    ASSERT_EQ(names.serviceOwner(QLatin1String(kBusName)).value(), ours);
    frame.SetMakerMode(false);

    QProcess other;
    QProcessEnvironment otherEnv = QProcessEnvironment::systemEnvironment();
    otherEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    otherEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    // The program registers its desktop entry for the user at start: not in the real home.
    otherEnv.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir / "data").string()));
    other.setProcessEnvironment(otherEnv);
    other.start(QString::fromStdString(studio.string()), {QStringLiteral("-ExitAfterPaint")});
    ASSERT_TRUE(other.waitForStarted());
    const QString otherName = QStringLiteral("%1.pid%2").arg(QLatin1String(kBusName)).arg(other.processId());
    bool tookName = false;
    // The sanitizer build starts slowly; the other studio ends after its first paint.
    for (int i = 0; i < 12000 && other.state() != QProcess::NotRunning; ++i) {
        QTest::qWait(10);
        if (!tookName && names.isServiceRegistered(otherName).value())
            tookName = names.serviceOwner(QLatin1String(kBusName)).value() == names.serviceOwner(otherName).value();
    }
    ASSERT_EQ(other.state(), QProcess::NotRunning) << "the other studio did not end";
    EXPECT_EQ(other.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_TRUE(other.readAllStandardOutput().contains("first paint"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.IsMakerMode(); }, 30000));
    EXPECT_TRUE(tookName);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return names.serviceOwner(QLatin1String(kBusName)).value() == ours; }, 30000));
    EXPECT_EQ(names.serviceOwner(QLatin1String(kBusName)).value(), ours);
}

// The activation file in the bus's service folder: a call to the studio's name starts the
// staged program, which serves it.
TEST_F(KTAppPrivateBusTest, ACallStartsTheStudio) {
    ASSERT_TRUE(WriteServiceFile(dir / "services" / kServiceFileName, studio));
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kBusName), QLatin1String(kKTvciPath),
                                                       QLatin1String(kKTvciInterface), QStringLiteral("NewDocument"));
    call << QVariant::fromValue(QDBusVariant(0)) << QVariant::fromValue(QDBusVariant(0));
    // The sanitizer build starts slowly.
    const QDBusMessage reply = bus->call(call, QDBus::Block, 120000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    if (reply.type() == QDBusMessage::ReplyMessage) {
        EXPECT_EQ(reply.arguments().value(0).toInt(), 0);
    }
    EXPECT_TRUE(fs::is_directory(dir / "root/TAvixEx/Macros"));
    // The studio it started goes with the test.
    const QDBusReply<uint> pid = bus->interface()->servicePid(QLatin1String(kBusName));
    if (pid.isValid() && pid.value() > 0) ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
}

// A host that takes the signature from the studio's introspection (gdbus here, as dbus-python
// and busctl do) finds NewDocument(v, v) -> i on a studio just started, and its call makes a
// document.
TEST_F(KTAppPrivateBusTest, AFreshStudioShowsNewDocumentToHostsThatReadItsInterface) {
    if (!fs::exists("/usr/bin/gdbus")) GTEST_SKIP() << "no gdbus";
    QProcess running;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir / "data").string()));
    running.setProcessEnvironment(env);
    running.start(QString::fromStdString(studio.string()), {});
    ASSERT_TRUE(running.waitForStarted());
    // The sanitizer build starts slowly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus->interface()->isServiceRegistered(QLatin1String(kBusName)).value(); },
                                120000));
    // gdbus waits 3 s for an introspection answer, which a loaded machine's sanitizer build need
    // not give: the question is asked again until it is answered or two minutes have passed.
    std::string error;
    const auto gdbus = [&](QStringList args) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/gdbus"), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        error = p.exitCode() == 0 ? std::string() : p.readAllStandardError().toStdString() + " ";
        return p.readAllStandardOutput().toStdString();
    };
    const QStringList where = {QStringLiteral("--address"), address, QStringLiteral("--dest"), QLatin1String(kBusName),
                               QStringLiteral("--object-path"), QLatin1String(kKTvciPath)};
    std::string xml;
    const bool answered = QTest::qWaitFor([&] {
        xml = gdbus(QStringList{QStringLiteral("introspect"), QStringLiteral("--xml")} + where);
        return error.empty();
    }, 120000);
    ASSERT_TRUE(answered) << error;
    const std::size_t at = xml.find("<method name=\"NewDocument\">");
    ASSERT_NE(at, std::string::npos) << xml;
    const std::string method = xml.substr(at, xml.find("</method>", at) - at);
    std::size_t ins = 0;
    for (std::size_t p = method.find("type=\"v\" direction=\"in\""); p != std::string::npos;
         p = method.find("type=\"v\" direction=\"in\"", p + 1))
        ++ins;
    EXPECT_EQ(ins, 2u) << method;
    EXPECT_NE(method.find("type=\"i\" direction=\"out\""), std::string::npos) << method;
    EXPECT_EQ(gdbus(QStringList{QStringLiteral("call")} + where +
                    QStringList{QStringLiteral("--method"), QLatin1String(kKTvciInterface) + QStringLiteral(".NewDocument"),
                                QStringLiteral("--timeout"), QStringLiteral("120"), QStringLiteral("<0>"),
                                QStringLiteral("<0>")}),
              "(0,)\n");
    EXPECT_EQ(error, "");
    running.terminate();
    EXPECT_TRUE(running.waitForFinished(120000));
}

// The bus reads the activation file's Exec as a shell would: a studio installed under a path
// with blanks, backslashes, '%', quotes, '$', a newline, a tab or a carriage return is started
// as itself. The stand-in never takes
// the name, which keeps its bus's activation pending: each path has a bus of its own.
class KTAppActivationPathTest : public KTAppPrivateBusTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KTAppActivationPathTest, TheActivationFileStartsTheProgramWhereItLies) {
    const fs::path program = dir / GetParam() / "bin/TAvixEx";
    const fs::path mark = dir / "mark";
    vld::testing::writeRecordingProgram(program, mark);
    ASSERT_TRUE(WriteServiceFile(dir / "services" / kServiceFileName, program));
    bus->call(QDBusMessage::createMethodCall(QLatin1String(kBusName), QLatin1String(kKTvciPath),
                                             QLatin1String(kKTvciInterface), QStringLiteral("NewDocument")),
              QDBus::NoBlock);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(mark); }, 30000));
    EXPECT_EQ(vld::testing::slurp(mark), program.string() + "\n-Embedding\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, KTAppActivationPathTest,
                         ::testing::Values("with space", "back\\slash", "per%cent", "it's $HOME \"q\" `b`",
                                           "new\nline", "tab\tand\rreturn"));

}  // namespace

// The studio under a limit on the size of the files it writes, as `prlimit --fsize` sets it, and
// with SIGXFSZ as it comes to every program: a write past the limit fails (the desktop entry of
// a fresh profile among them) and ends nothing; the studio starts, paints and ends as without it.
TEST(KTAppUnderLimitsTest, AFileSizeLimitEndsNoWriteOfTheStudio) {
    const char* stage = std::getenv("VLD_STAGE");
    ASSERT_NE(stage, nullptr);
    vld::testing::TempDir dir{"studio-file-limit"};
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.path().string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir / "data").string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config").string()));
    env.insert(QStringLiteral("VLD_HKCU_FILE"), QString::fromStdString((dir / "HKCU.reg").string()));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    run.setProcessEnvironment(env);
    run.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    run.start(QString::fromStdString((fs::path(stage) / "bin/TAvixEx").string()), {QStringLiteral("-ExitAfterPaint")});
    ASSERT_TRUE(run.waitForStarted());
    // A bound against a hang only: the sanitizer build starts slowly.
    ASSERT_TRUE(run.waitForFinished(120000)) << "the studio did not end";
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().contains("first paint"));
}

// -ExitAfterPaint on a file that opens repaired: the run is unattended, so the repair is told on
// the error stream and nothing waits for an answer, neither the notice nor the save question.
TEST_F(KTAppPrivateBusTest, ExitAfterPaintDoesNotWaitOnARepairedFile) {
    const fs::path file = dir / "damaged.ktx";
    {
        CKTDoc made;
        made.AddPage();
        ASSERT_TRUE(made.OnSaveDocument(CString(file.string())));
    }
    {
        const RECT insideOut{100, 100, 50, 50};
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(0x18);
        bytes.write(reinterpret_cast<const char*>(&insideOut), sizeof insideOut);
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    run.setProcessEnvironment(env);
    run.start(QString::fromStdString(studio.string()), {QStringLiteral("-ExitAfterPaint"), QString::fromStdString(file.string())});
    ASSERT_TRUE(run.waitForStarted());
    // A bound against a hang only: the sanitizer build starts slowly.
    ASSERT_TRUE(run.waitForFinished(120000)) << "the studio waited";
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().contains("first paint"));
    EXPECT_TRUE(run.readAllStandardError().contains("This file was damaged and has been repaired"));
}

// A file named on the command line relative to the folder the studio starts in opens whatever
// the bytes of that folder's name (here its repair is what tells it opened).
TEST_F(KTAppPrivateBusTest, AFileIsFoundInAStartFolderOfAnyName) {
    for (const char* name : {"caf\xe9 R&D", "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xe6\x96\x87"}) {
        SCOPED_TRACE(name);
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        {
            CKTDoc made;
            made.AddPage();
            ASSERT_TRUE(made.OnSaveDocument(CString((folder / "damaged.ktx").string())));
        }
        {
            const RECT insideOut{100, 100, 50, 50};
            std::fstream bytes(folder / "damaged.ktx", std::ios::in | std::ios::out | std::ios::binary);
            bytes.seekp(0x18);
            bytes.write(reinterpret_cast<const char*>(&insideOut), sizeof insideOut);
        }
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        run.setProcessEnvironment(env);
        const std::string start = folder.string();
        run.setChildProcessModifier([start] {
            if (::chdir(start.c_str()) != 0) ::_exit(97);
        });
        run.start(QString::fromStdString(studio.string()), {QStringLiteral("-ExitAfterPaint"), QStringLiteral("damaged.ktx")});
        ASSERT_TRUE(run.waitForStarted());
        // A bound against a hang only: the sanitizer build starts slowly.
        ASSERT_TRUE(run.waitForFinished(120000)) << "the studio waited";
        EXPECT_EQ(run.exitCode(), 0);
        const QByteArray errors = run.readAllStandardError();
        EXPECT_TRUE(errors.contains("This file was damaged and has been repaired")) << errors.toStdString();
    }
}
