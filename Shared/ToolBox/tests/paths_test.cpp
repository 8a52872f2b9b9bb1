/*
 * Checks how the toolbox finds the installation root, joins relative paths to it, reads the
 * developer switch and opens PDF help. The fixtures point the settings at files in a temporary
 * folder, so a case returns to "no value" by deleting HKLM.reg or HKCU.reg before it writes its
 * own. Answers that depend on where the library lies come from a probe program run out of a copied
 * tree, whose printed lines are compared. The PDF tests put recorders in place of the program
 * launcher and the message box; the last two give the launcher back and start small shell scripts
 * as viewers.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InstallRoot.h"
#include "vld/msgbox.h"
#include "vld/settings.h"
#include "vld/testing.h"

namespace fs = std::filesystem;
using vld::settings::Hive;
using vld::settings::Value;

namespace {

// Each test gets its own settings files in a fresh folder.
class SettingsFixture : public ::testing::Test {
protected:
    // Neither file exists yet, so a test begins without any stored value.
    void SetUp() override { vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg"); }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
    // calling test runs on, with the failure recorded.
    static void setRoot(const std::string& root) {
        ASSERT_TRUE(vld::settings::write(Hive::LocalMachine, "SOFTWARE\\Veldane", "InstallRoot", Value::string(root)));
    }
    // A member, so the folder exists before SetUp uses it and outlives TearDown.
    vld::testing::TempDir dir{"vld-toolbox"};
};

// A drive needs something after its colon: "C:" is not absolute, "C:x" is. One leading backslash
// is still relative, which lets "\VLDHelp\MANUAL.PDF" be joined to the root further down, while
// two leading separators of either kind make a path absolute.
TEST(InstallPaths, AbsolutePathsAreTheWindowsFormsAndThoseStartingWithASlash) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"C:", false},          {"C:x", true},         {"C:\\VLD", true},     {"//a", true},
        {"\\\\srv", true},      {"\\/x", true},        {"\\a", false},        {"/a", true},
        {"/", true},            {"/opt/vld", true},    {"help\\m.pdf", false}, {"help/m.pdf", false},
        {"ab", false},          {"", false},           {nullptr, false},      {"a:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(isAbsPath(c.path), c.absolute);
    }
}

// TEST_F takes the suite's name from its fixture class, so an empty subclass is enough to give
// these tests their own.
class InstallRoot : public SettingsFixture {};

// The tree the toolbox under test lies in (the staging tree).
std::string ownTree() { return fs::canonical(VLD_TEST_TOOLBOX).parent_path().parent_path().string(); }

// The size includes the terminator: "/inst" has 5 characters, so 6 bytes hold it and 5 do not.
// When it does not fit, the buffer gets the start of the library's own tree, not a cut "/inst":
// size 5 leaves the first 4 characters of that tree, size 1 an empty string.
TEST_F(InstallRoot, TheRootFillsTheBufferWhenItFitsElseTheOwnTreeCutToSize) {
    struct Case {
        const char* root;  // nullptr: no value
        int size;
        bool ok;
        std::string expected;
    };
    // Without a root in the settings the tree the library lies in is the root, never the
    // prefix it was built for.
    const std::string own = ownTree();
    // If the two were equal, the rows without a root could not tell the own tree from the built-in
    // prefix.
    ASSERT_NE(own, VLD_TEST_INSTALL_BASE);
    const Case cases[] = {
        {"/inst", 260, true, "/inst"},
        {"/inst", 6, true, "/inst"},
        {"/inst", 5, false, own.substr(0, 4)},
        {"/inst", 1, false, ""},
        {nullptr, 260, true, own},
        {nullptr, 3, false, own.substr(0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root ? c.root : "(none)") + " size " + std::to_string(c.size));
        // Keeps the root of the row before out of the rows that have none. Removing a file that is
        // not there is no error, so the first row passes too.
        fs::remove(dir / "HKLM.reg");
        if (c.root) setRoot(c.root);
        // Eight bytes more than the call is told about; the loop below finds them changed if
        // anything is written past the size.
        std::vector<char> buffer(std::size_t(c.size) + 8, '#');
        EXPECT_EQ(VLDInstallRoot(buffer.data(), c.size), c.ok);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        for (std::size_t i = std::size_t(c.size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "byte " << i;
    }
    EXPECT_FALSE(VLDInstallRoot(nullptr, 10));
}

// "/inst", a slash and "a.pdf" make 11 characters, so 12 bytes are an exact fit and 11 give the
// cut "/inst/a.pd" with false. An absolute path also gives false but leaves the buffer as it was,
// so false alone does not tell the two apart.
TEST_F(InstallRoot, RelativePathsAreJoinedToTheRoot) {
    struct Case {
        const char* name;
        const char* root;  // nullptr: no value
        const char* path;
        int size;
        bool ok;
        std::string expected;  // what out holds afterwards
    };
    const std::string own = ownTree();
    const Case cases[] = {
        {"relative", "/inst", "help/manual.pdf", 260, true, "/inst/help/manual.pdf"},
        {"root with a trailing slash", "/inst/", "help/manual.pdf", 260, true, "/inst/help/manual.pdf"},
        {"exact fit", "/inst", "a.pdf", 12, true, "/inst/a.pdf"},
        {"one byte short", "/inst", "a.pdf", 11, false, "/inst/a.pd"},
        {"absolute is left alone", "/inst", "/etc/x", 260, false, "untouched"},
        {"windows absolute is left alone", "/inst", "C:\\x", 260, false, "untouched"},
        {"no root: the own tree", nullptr, "help/manual.pdf", 260, true, own + "/help/manual.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "HKLM.reg");
        if (c.root) setRoot(c.root);
        std::vector<char> out(std::size_t(c.size) + 8, '#');
        // Shows whether the call wrote at all. The text needs 10 bytes, and the smallest buffer
        // here has 11 + 8.
        std::strcpy(out.data(), "untouched");
        EXPECT_EQ(VLDifyPath(c.path, out.data(), c.size), c.ok);
        EXPECT_EQ(std::string(out.data()), c.expected);
        for (std::size_t i = std::size_t(c.size); i < out.size(); ++i) EXPECT_EQ(out[i], '#') << "byte " << i;
    }
}

// The probe and the toolbox copied into a tree of their own, the other libraries linked from
// the staging tree; returns the probe's two lines.
std::vector<std::string> runProbe(const fs::path& tree, const std::string& libraryFolder, const std::string& env) {
    // The links made below point at paths built from this folder, so VLD_TEST_TOOLBOX has to be an
    // absolute path: a relative link target would be looked up from the new tree.
    const fs::path stageLib = fs::path(VLD_TEST_TOOLBOX).parent_path();
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / libraryFolder);
    // The same tree is probed several times in one test, and without this option the second copy
    // would throw.
    fs::copy_file(VLD_TEST_PROBE, tree / "bin" / "probe", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(stageLib)) {
        const fs::path target = tree / libraryFolder / entry.path().filename();
        // symlink_status looks at the link itself, so what an earlier run placed is skipped;
        // creating it again would throw.
        if (fs::exists(fs::symlink_status(target))) continue;
        // The toolbox has to be a real copy, because its own place decides the root; a link would
        // lead back to the staging tree.
        if (entry.path().filename() == fs::path(VLD_TEST_TOOLBOX).filename())
            fs::copy_file(entry.path(), target);
        else
            fs::create_symlink(entry.path(), target);
    }
    // The quotes keep a path such as "copied tree" one word for the shell; a single quote inside
    // the path would end them early. env goes in unquoted, so it can be an option like "-u NAME"
    // or an assignment that brings its own quotes.
    const std::string command = "env " + env + " '" + (tree / "bin" / "probe").string() + "'";
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // A longer line would arrive as two entries, so this must stay well above the longest path
        // printed.
        char line[8192];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text);
        }
        // pclose waits for the probe and returns its exit status. EXPECT rather than ASSERT, since
        // this function returns a value.
        EXPECT_EQ(::pclose(pipe), 0);
    }
    return lines;
}

// The probe's lines when the flat functions (into 4096 and into 260 bytes) and the forms
// without a buffer all give the same answer.
std::vector<std::string> sameAnswers(const std::string& root, const std::string& path) {
    std::vector<std::string> lines;
    // Six lines in all, root before path in each pair: first the 4096-byte buffers, then the
    // 260-byte ones, then the forms without a buffer. Each line starts with 1 or 0, the answer of
    // the call.
    for (int i = 0; i < 3; ++i) lines.insert(lines.end(), {root, path});
    return lines;
}

TEST_F(InstallRoot, ACopiedTreeUsesItselfAndTheSettingsOverrideIt) {
    // Installed under another prefix (or moved): the tree the library lies in.
    const fs::path tree = fs::weakly_canonical(dir / "copied tree");
    // Dropping LD_LIBRARY_PATH keeps an inherited setting from loading a toolbox out of some other
    // folder. The first run also creates the tree, which is why its path came from
    // weakly_canonical: canonical throws for a path that does not exist.
    EXPECT_EQ(runProbe(tree, "lib64", "-u LD_LIBRARY_PATH"),
              sameAnswers("1 " + tree.string(), "1 " + (tree / "TAvixEx/Macros").string()));

    // The settings' root wins over the tree.
    setRoot("/elsewhere");
    EXPECT_EQ(runProbe(tree, "lib64", "-u LD_LIBRARY_PATH"),
              sameAnswers("1 /elsewhere", "1 /elsewhere/TAvixEx/Macros"));
    // A root exported on Windows is no folder here: the tree serves, as it does for the base path.
    // As regedit exports them: backslashes doubled.
    for (const char* windows : {R"(C:\\VLD)", R"(\\\\server\\VLD)"}) {
        SCOPED_TRACE(windows);
        // The stream is a temporary, closed at the end of this statement, so the probe's process
        // finds the whole file. Truncating replaces the root written by the step before.
        std::ofstream(dir / "HKLM.reg", std::ios::binary | std::ios::trunc)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane]\r\n"
            << "\"InstallRoot\"=\"" << windows << "\"\r\n";
        EXPECT_EQ(runProbe(tree, "lib64", "-u LD_LIBRARY_PATH"),
                  sameAnswers("1 " + tree.string(), "1 " + (tree / "TAvixEx/Macros").string()));
    }
    // The next run must find no root in the settings, or the fallback would not be reached.
    fs::remove(dir / "HKLM.reg");

    // A library outside any tree (its folder's parent holds no "lib64") falls back to the prefix
    // it was built for, and says so; nothing is placed below it.
    const fs::path loose = fs::weakly_canonical(dir / "loose");
    const std::string base = VLD_TEST_INSTALL_BASE;
    // With false, the buffers for the path hold the bare prefix, without "TAvixEx/Macros"; the
    // form without a buffer gives an empty string, hence the changed last line.
    std::vector<std::string> fallback = sameAnswers("0 " + base, "0 " + base);
    fallback.back() = "0 ";
    // The libraries lie in "libs" here, so the loader is told where to look.
    EXPECT_EQ(runProbe(loose, "libs", "LD_LIBRARY_PATH='" + (loose / "libs").string() + "'"), fallback);
}

// A tree at a path longer than 259 characters: a 260-byte buffer gets a cut path and the answer
// false, which its caller must heed; the forms without a buffer give the whole path.
TEST_F(InstallRoot, ATreeAtALongPathIsWholeWithoutABufferAndFalseInAShortOne) {
    // Each round adds 26 characters, a slash and 25 letters and hyphens, so the root ends at 300
    // or more and is itself too long for 260 bytes, not just the path below it.
    fs::path tree = fs::weakly_canonical(dir.path());
    while (tree.string().size() < 300) tree /= "a-rather-long-folder-name";
    const std::string root = tree.string(), macros = (tree / "TAvixEx/Macros").string();
    // 259 characters and the terminator fill the 260 bytes. Both cut lines end up the same,
    // because the cut falls inside the root.
    EXPECT_EQ(runProbe(tree, "lib64", "-u LD_LIBRARY_PATH"),
              (std::vector<std::string>{"1 " + root, "1 " + macros, "0 " + root.substr(0, 259),
                                        "0 " + macros.substr(0, 259), "1 " + root, "1 " + macros}));
}

TEST_F(InstallRoot, WindowsStyleRelativePathsFindTheirFileInAnyCase) {
    const fs::path root = dir / "inst";
    fs::create_directories(root / "vldhelp");
    fs::create_directories(root / "Macros" / "Old");
    std::ofstream(root / "vldhelp" / "manual.pdf") << "%PDF-1.4\n";
    // The two macro files differ in folder and in case, so the expected spelling can only come
    // from looking into the right folder.
    std::ofstream(root / "Macros" / "Old" / "Run.bas") << "\n";
    std::ofstream(root / "Macros" / "run.bas") << "\n";
    setRoot(root.string());
    struct Case {
        const char* path;
        std::string expected;  // below the root
    };
    // In "Missing\VLDHelp" the first part matches nothing, so the second keeps its capitals
    // although "vldhelp" exists directly under the root. Backslashes become slashes either way.
    const Case cases[] = {
        {"VLDHelp\\Manual.pdf", "vldhelp/manual.pdf"},
        {"VLDHelp/Manual.pdf", "vldhelp/manual.pdf"},
        {"vldhelp\\manual.pdf", "vldhelp/manual.pdf"},
        {"\\VLDHelp\\MANUAL.PDF", "vldhelp/manual.pdf"},
        {"MACROS\\old\\run.BAS", "Macros/Old/Run.bas"},
        {"macros\\Run.bas", "Macros/run.bas"},
        // What matches nothing keeps the name asked for, from the first part that is missing.
        {"VLDHelp\\New\\Notes.txt", "vldhelp/New/Notes.txt"},
        {"Missing\\VLDHelp", "Missing/VLDHelp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<char> out(1024);
        // True means that the joined path fits, not that the file exists: the two rows that match
        // nothing get it as well.
        ASSERT_TRUE(VLDifyPath(c.path, out.data(), int(out.size())));
        EXPECT_EQ(std::string(out.data()), (root / c.expected).string());
    }
    // The Windows absolute forms stay absolute and are not placed under the root.
    for (const char* absolute : {"C:\\VLDHelp\\Manual.pdf", "\\\\server\\VLDHelp\\Manual.pdf"}) {
        SCOPED_TRACE(absolute);
        EXPECT_TRUE(isAbsPath(absolute));
        // Both paths would fit in 64 bytes, so the refusal comes from their form and not from the
        // size.
        char out[64] = "untouched";
        EXPECT_FALSE(VLDifyPath(absolute, out, sizeof out));
        EXPECT_STREQ(out, "untouched");
    }
}

// The value must be the number 1 in full. 0x101 has 1 as its lowest byte and still counts as off,
// four bytes 1, 0, 0, 0 read as 1, and a fifth byte or the text "1" switches nothing on.
TEST_F(InstallRoot, DeveloperModeIsOnOnlyForTheValueOne) {
    struct Case {
        const char* name;
        std::optional<Value> value;
        bool expected;
    };
    const Case cases[] = {
        {"no value", std::nullopt, false},
        {"1", Value::number(1), true},
        {"0", Value::number(0), false},
        {"2", Value::number(2), false},
        {"0x101", Value::number(0x101), false},
        {"four bytes of 1", Value::binary({1, 0, 0, 0}), true},
        {"five bytes", Value::binary({1, 0, 0, 0, 0}), false},
        {"text 1", Value::string("1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "HKLM.reg");
        if (c.value) {
            ASSERT_TRUE(vld::settings::write(Hive::LocalMachine, "SOFTWARE\\Veldane\\VLD System Wide Settings",
                                             "DEVELOPER_MODE", *c.value));
        }
        EXPECT_EQ(DeveloperMode(), c.expected);
    }
}

// Records what openPDFHelp starts and shows instead of starting and showing it.
class PdfHelp : public SettingsFixture {
protected:
    // The base comes first: setRoot writes into the settings files it selects.
    void SetUp() override {
        SettingsFixture::SetUp();
        // The recorders hold a pointer to this fixture, so TearDown must take them out before the
        // object goes. launchResult is read at each launch, which lets a case choose the outcome
        // just before its call.
        vld::toolbox::setProgramLauncher([this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return launchResult;
        });
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back(caption + "|" + text);
            return int(vld::ui::IDOK);
        });
        fs::create_directories(dir / "help");
        setRoot(dir.path().string());
        helpFile = dir / "help" / "My \"quoted\" manual.pdf";
        std::ofstream(helpFile) << "%PDF-1.4\n";
    }
    void TearDown() override {
        vld::toolbox::setProgramLauncher({});
        vld::ui::setMessageBoxPresenter({});
        SettingsFixture::TearDown();
    }
    // The viewer is kept under the user and the root under the machine, so deleting HKCU.reg
    // clears the viewer and leaves the root in place.
    static void setViewer(const std::string& viewer) {
        ASSERT_TRUE(vld::settings::write(Hive::CurrentUser, "SOFTWARE\\Veldane\\VLD System Wide Settings",
                                         "PDFViewer", Value::string(viewer)));
    }
    // Only the file name is escaped, a space as %20 and a quote as %22. The folder is taken as it
    // is, so the temporary path must hold no character that needs escaping.
    std::string url() const {
        std::string path = helpFile.string();
        std::string prefix = path.substr(0, path.size() - std::string("My \"quoted\" manual.pdf").size());
        return "file://" + prefix + "My%20%22quoted%22%20manual.pdf";
    }

    // One entry per launch, the program's name first and then its arguments.
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> boxes;
    // 0 for a started program, otherwise the errno value the launcher reports.
    int launchResult = 0;
    fs::path helpFile;
};

TEST_F(PdfHelp, TheViewerGetsTheFileAndDestinationAsSeparateArguments) {
    struct Case {
        const char* viewer;  // nullptr: none configured
        const char* destination;
        std::vector<std::string> expected;  // "FILE" and "URL" stand for the file's path and URL
    };
    // The form of the destination follows the program's name, also when it is given with a folder,
    // as for evince. Programs without a form of their own get a URL with the destination escaped,
    // so "a"b;c" becomes a%22b%3Bc. A null or empty destination gives the plain file path.
    const Case cases[] = {
        {nullptr, "Intro Section", {"xdg-open", "URL#nameddest=Intro%20Section"}},
        {nullptr, "", {"xdg-open", "FILE"}},
        {nullptr, nullptr, {"xdg-open", "FILE"}},
        {"/usr/bin/evince", "Intro Section", {"/usr/bin/evince", "--named-dest=Intro Section", "FILE"}},
        {"okular", "intro", {"okular", "FILE#intro"}},
        {"xpdf", "intro", {"xpdf", "FILE", "+intro"}},
        {"/opt/other/viewer", "a\"b;c", {"/opt/other/viewer", "URL#nameddest=a%22b%3Bc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.viewer ? c.viewer : "(default)") + " " + (c.destination ? c.destination : "(null)"));
        fs::remove(dir / "HKCU.reg");
        if (c.viewer) setViewer(c.viewer);
        started.clear();
        // Relative to the installation root, as the programs pass their help files.
        EXPECT_TRUE(openPDFHelp("help/My \"quoted\" manual.pdf", c.destination, nullptr));
        std::vector<std::string> expected;
        for (std::string a : c.expected) {
            // Only a token at the start is replaced, and the rest is kept: "FILE#intro" becomes
            // the path followed by "#intro".
            for (auto [token, value] : {std::pair{std::string("FILE"), helpFile.string()}, {std::string("URL"), url()}})
                if (a.rfind(token, 0) == 0) a = value + a.substr(token.size());
            expected.push_back(a);
        }
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], expected);
        EXPECT_TRUE(boxes.empty());
    }
}

// A problem shown in a box still returns true; false is left for a null file and for one that is
// not a PDF, and those show nothing. ENOENT from the launcher means that there is no viewer, other
// errors are named by number, and a missing file gives number 2 without any launch.
TEST_F(PdfHelp, ProblemsAreShownInAPdfErrorBox) {
    const std::string noViewer =
        "PDF Error|No PDF viewer application was found on this system.  Please\ninstall Acrobat Reader or another "
        "PDF viewer in order to\nview the help document.";
    const std::string cannotOpen =
        "PDF Error|Windows was not able to open the help PDF file.  You may need to\nreinstall a your PDF viewer in "
        "order to view the help document.\nError #";
    struct Case {
        const char* name;
        // An empty string here is passed to the call as a null pointer.
        std::string file;
        int launchResult;
        bool result;
        std::size_t launches;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"no viewer", helpFile.string(), ENOENT, true, 1, {noViewer}},
        {"viewer refused", helpFile.string(), EACCES, true, 1, {cannotOpen + std::to_string(EACCES)}},
        {"missing file", (dir / "help" / "gone.pdf").string(), 0, true, 0, {cannotOpen + "2"}},
        {"not a pdf", (dir / "help" / "script.sh").string(), 0, false, 0, {}},
        {"upper-case extension", (dir / "help" / "UPPER.PDF").string(), 0, true, 1, {}},
        {"null file", "", 0, false, 0, {}},
    };
    // The script exists, so its row is not refused for being missing.
    std::ofstream(dir / "help" / "script.sh") << "#!/bin/sh\n";
    std::ofstream(dir / "help" / "UPPER.PDF") << "%PDF-1.4\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        started.clear();
        boxes.clear();
        launchResult = c.launchResult;
        EXPECT_EQ(openPDFHelp(c.file.empty() ? nullptr : c.file.c_str(), "d", nullptr), c.result);
        EXPECT_EQ(started.size(), c.launches);
        EXPECT_EQ(boxes, c.boxes);
    }
}

TEST_F(PdfHelp, AWindowsStyleHelpFileIsFoundInAnyCase) {
    // The folder on disk is all lower case; the viewer must get that spelling, not the one asked
    // for.
    fs::create_directories(dir / "vldhelp");
    std::ofstream(dir / "vldhelp" / "manual.pdf") << "%PDF-1.4\n";
    EXPECT_TRUE(openPDFHelp("VLDHelp\\Manual.pdf", nullptr, nullptr));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", (dir / "vldhelp" / "manual.pdf").string()}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PdfHelp, ARelativeFileWithoutSettingsIsLookedForInTheOwnTree) {
    // The staging tree the library lies in has no such help file.
    fs::remove(dir / "HKLM.reg");
    // The same relative name does exist under the fixture's folder, so a launch here would mean
    // that the removed root was still in use.
    EXPECT_TRUE(openPDFHelp("help/My \"quoted\" manual.pdf", "d", nullptr));
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("not able to open the help PDF file"), std::string::npos);
}

TEST_F(PdfHelp, TheRealLauncherStartsTheViewerOrReportsItMissing) {
    // An empty function brings the real launcher back; message boxes are still recorded.
    vld::toolbox::setProgramLauncher({});
    setViewer(dir / "no-such-viewer");
    EXPECT_TRUE(openPDFHelp(helpFile.c_str(), "d", nullptr));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("No PDF viewer"), std::string::npos);

    // A viewer that leaves a mark proves it ran with the file as its own argument.
    boxes.clear();
    fs::path mark = dir / "mark";
    fs::path viewer = dir / "viewer";
    // The script writes to another name and renames it at the end, so the mark is complete as soon
    // as it can be seen. It prints one argument per line: a path split at its spaces would leave
    // only the first piece on line one.
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << mark.string() << ".tmp' && mv '"
                          << mark.string() << ".tmp' '" << mark.string() << "'\n";
    // A newly written file is not executable.
    fs::permissions(viewer, fs::perms::owner_all);
    setViewer(viewer);
    EXPECT_TRUE(openPDFHelp(helpFile.c_str(), nullptr, nullptr));
    EXPECT_TRUE(boxes.empty());
    // The viewer may still be running when openPDFHelp returns, so this waits up to 30 seconds
    // (3000 times 10 ms). If the mark never comes, the line read below stays empty and the
    // comparison fails.
    for (int i = 0; i < 3000 && !fs::exists(mark); ++i) ::usleep(10000);
    std::ifstream in(mark);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, helpFile.string());
}

// The viewer starts as any program does, though the program that opens the help ignores
// SIGXFSZ (as the studio does).
TEST_F(PdfHelp, TheViewerStartsWithDefaultSignals) {
    vld::toolbox::setProgramLauncher({});
    const fs::path told = dir / "told";
    ASSERT_EQ(::mkfifo(told.c_str(), 0600), 0);
    const fs::path viewer = dir / "viewer";
    // $$ is the shell's own process number, so the line tells which signals the started viewer
    // itself ignores.
    std::ofstream(viewer) << "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" << told.string() << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
    setViewer(viewer);
    // An ignored signal stays ignored across exec, so the viewer would inherit this unless the
    // launcher resets it. The old handling is put back before the assertions, which may leave the
    // test early.
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    const bool opened = openPDFHelp(helpFile.c_str(), nullptr, nullptr);
    std::signal(SIGXFSZ, ignored);
    // These two checks must come before the pipe is opened: with no viewer to write to it, the
    // open would wait for ever.
    ASSERT_TRUE(opened);
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    // Read as the viewer writes it: the open waits for the writer, not for time.
    std::ifstream in(told);
    std::string ign;
    std::getline(in, ign);
    ASSERT_TRUE(ign.starts_with("SigIgn:")) << ign;
    const auto mask = [](const std::string& line) { return std::stoull(line.substr(line.find(':') + 1), nullptr, 16); };
    // Signal n is bit n - 1 of the hexadecimal mask; where SIGXFSZ is 25, that is 0x1000000.
    EXPECT_EQ(mask(ign) & (1ull << (SIGXFSZ - 1)), 0u) << ign;
}

}  // namespace
