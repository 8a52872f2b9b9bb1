// ktcompile: its command line, the names it derives, how it finds the component folder, and
// the staged program run on documents built in code.
#include "ktcompile.h"

#include <gmock/gmock.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "KTco.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/link.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/not_a_file.h"
#include "vld/settings.h"
#include "vld/saver_cases.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace vld::ktcompile;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using vld::circuit::testing::CircuitBuilder;

// ================================ the command line ================================

TEST(KtcompileArguments, AcceptedCommandLines) {
    // The fields after document are optional so a row can tell "not given" from a given zero or
    // empty value. That matters for --device 0 and --mini-delay 0, which must arrive as set
    // options holding 0.
    struct Case {
        std::vector<std::string> args;
        std::string document;
        std::optional<int> device;
        std::optional<int> miniDelay;
        std::optional<std::string> output, csource, cmpsym;
    };
    // An empty pair of braces expects the option to stay unset, so every row also checks that
    // nothing it leaves out gets a value. The hex and decimal rows for one device agree: 0x10001
    // is 65536 + 1 = 65537.
    const Case cases[] = {
        {{"a.khx"}, "a.khx", {}, {}, {}, {}, {}},
        {{"--device", "0x10001", "a.ktx"}, "a.ktx", 0x10001, {}, {}, {}, {}},
        {{"--device", "65537", "a.ktx"}, "a.ktx", 0x10001, {}, {}, {}, {}},
        {{"--device", "0", "a.ktx"}, "a.ktx", 0, {}, {}, {}, {}},
        // A leading zero is a decimal digit, not octal.
        {{"--device", "010", "a.ktx"}, "a.ktx", 10, {}, {}, {}, {}},
        {{"--device", "08", "a.ktx"}, "a.ktx", 8, {}, {}, {}, {}},
        {{"--device", "0X1f", "a.ktx"}, "a.ktx", 31, {}, {}, {}, {}},
        {{"--device", "0xE0002", "a.ktx"}, "a.ktx", 0xE0002, {}, {}, {}, {}},
        {{"--mini-delay", "0", "-o", "x.kho", "a.ktd"}, "a.ktd", {}, 0, "x.kho", {}, {}},
        {{"a.khx", "--c", "c.c", "--mini-delay", "1", "--cmpsym", "/s/CmpSym"}, "a.khx", {}, 1, {}, "c.c", "/s/CmpSym"},
        {{"--", "-odd.khx"}, "-odd.khx", {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = ParseArguments(c.args, error);
        // Fatal, because the lines below dereference the result. The arguments and the reason are
        // printed since the rows carry no names of their own.
        ASSERT_TRUE(o) << ::testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(o->document, c.document);
        EXPECT_EQ(o->deviceWord, c.device);
        EXPECT_EQ(o->miniDelay, c.miniDelay);
        // The path is turned into a string inside the optional, so an absent path compares as
        // absent instead of as an empty string. The two lines below do the same.
        EXPECT_EQ(o->output ? std::optional<std::string>(o->output->string()) : std::nullopt, c.output);
        EXPECT_EQ(o->csource ? std::optional<std::string>(o->csource->string()) : std::nullopt, c.csource);
        EXPECT_EQ(o->cmpsym ? std::optional<std::string>(o->cmpsym->string()) : std::nullopt, c.cmpsym);
        EXPECT_FALSE(o->help);
    }
}

TEST(KtcompileArguments, RefusedCommandLinesSayWhy) {
    // Each text need only occur within the reason, so a row can quote just the part that matters.
    // The bounds come from the word's layout: 0x1000000 is the first value past 24 bits and is no
    // device word at all, while 0x150001 fits but has type 0x15, one past the last listed type
    // 0x14. 458753 is 0x70001 in decimal, refused for its type 7 and quoted back as it was typed.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "no document given"},
        {{"a.khx", "b.khx"}, "more than one document given"},
        {{"--", "a.khx", "b.khx"}, "more than one document given"},
        {{"--device"}, "option --device needs a value"},
        {{"a.khx", "-o"}, "option -o needs a value"},
        {{"a.khx", "-o", ""}, "option -o needs a value"},
        {{"--device", "-1", "a.khx"}, "--device needs a device word"},
        {{"--device", "0x1000000", "a.khx"}, "--device needs a device word"},
        {{"--device", "12ab", "a.khx"}, "--device needs a device word"},
        {{"--device", "99999999999999999999", "a.khx"}, "--device needs a device word"},
        // Words whose type (bits 16 to 23) names no device are refused with the words there are.
        {{"--device", "0x99999", "a.khx"},
         "--device 0x99999 names no device; the device words are 0x00nnnn KT2, 0x01nnnn KY2, 0x02nnnn KE16, "
         "0x03nnnn KD8, 0x05nnnn KJ1, 0x06nnnn KJ2, 0x0Annnn KQ5, "},
        {{"--device", "0x40001", "a.khx"}, "--device 0x40001 names no device"},
        {{"--device", "0x70001", "a.khx"},
         "--device 0x70001 names no device; the device words are 0x00nnnn KT2, 0x01nnnn KY2, 0x02nnnn KE16, "
         "0x03nnnn KD8, 0x05nnnn KJ1, 0x06nnnn KJ2, 0x0Annnn KQ5, 0x0Bnnnn KQ6, 0x0Cnnnn KQ7, 0x0Dnnnn KQ8, "
         "0x0Ennnn KQ9, 0x0Fnnnn KW2, 0x10nnnn KW3, 0x11nnnn KW4, 0x12nnnn KW5, 0x13nnnn KW6, 0x14nnnn KW7 "
         "(nnnn: the device number, 0 for the default device)"},
        {{"--device", "0x150001", "a.khx"}, ", 0x14nnnn KW7 (nnnn: the device number, 0 for the default device)"},
        {{"--device", "458753", "a.khx"}, "--device 458753 names no device"},
        {{"--mini-delay", "2", "a.khx"}, "--mini-delay needs 0 or 1"},
        {{"--mini-delay", "yes", "a.khx"}, "--mini-delay needs 0 or 1"},
        {{"--cpp", "x", "a.khx"}, "unknown option --cpp"},
        {{""}, "empty document name"},
    };
    for (const auto& [args, reason] : cases) {
        // Declared inside the loop so that a reason left by an earlier row cannot satisfy the
        // check of a later one.
        std::string error;
        EXPECT_FALSE(ParseArguments(args, error)) << ::testing::PrintToString(args);
        EXPECT_THAT(error, HasSubstr(reason)) << ::testing::PrintToString(args);
    }
    std::string error;
    // Help is accepted without a document, although an empty command line is refused for lacking
    // one. The caller therefore has to look at help before it uses document, as main does.
    const auto help = ParseArguments({"--help"}, error);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
}

TEST(KtcompileNames, ObjectFileIsNamedAfterTheDocument) {
    // Only the last extension counts, so "a.b.ktx" keeps its "a.b". A ".kho" document gets a
    // second ".kho", because replacing the extension would give back the document's own name.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/circuit.khx", "/d/circuit.kho"}, {"/d/circuit.ktx", "/d/circuit.kho"},
        {"/d/circuit.ktd", "/d/circuit.kho"}, {"/d/Circuit.KHX", "/d/Circuit.kho"},
        {"rel/a.b.ktx", "rel/a.b.kho"},
        // Never the document itself.
        {"/d/circuit", "/d/circuit.kho"},       {"/d/circuit.kho", "/d/circuit.kho.kho"},
        {"/d/circuit.txt", "/d/circuit.txt.kho"},
    };
    for (const auto& [document, object] : cases) EXPECT_EQ(DefaultOutputPath(document), fs::path(object)) << document;
}

TEST(KtcompileNames, ComponentFolderIsFoundFromTheProgramFolderUpwards) {
    // Three separate trees: in root the folder stands above the program folder, in other it stands
    // inside it, and in plain a regular file has its name.
    vld::testing::TempDir dir("ktcompile-find");
    fs::create_directories(dir / "root/bin/deep/er");
    fs::create_directories(dir / "root/CmpSym");
    fs::create_directories(dir / "other/bin/CmpSym");
    vld::testing::writeFile(dir / "plain/CmpSym", "a file, not a folder");
    fs::create_directories(dir / "plain/bin");

    // The search starts in the given folder itself and climbs one parent at a time. From root/bin
    // the folder is one step up, from root/bin/deep/er three steps, and from root none.
    EXPECT_EQ(FindComponentFolder(dir / "root/bin"), dir / "root/CmpSym");
    EXPECT_EQ(FindComponentFolder(dir / "root/bin/deep/er"), dir / "root/CmpSym");
    EXPECT_EQ(FindComponentFolder(dir / "root"), dir / "root/CmpSym");
    // The nearest folder wins: the search stops in the program folder and does not look at its
    // parents.
    EXPECT_EQ(FindComponentFolder(dir / "other/bin"), dir / "other/bin/CmpSym");
    // A file of that name is passed over; the search ends at the root.
    const auto found = FindComponentFolder(dir / "plain/bin");
    // The climb leaves the temporary folder and goes on to the root of the machine running the
    // test, where a real CmpSym may stand. So a result is allowed, as long as it does not lie
    // under plain, where only the file has that name.
    if (found) {
        EXPECT_FALSE(found->string().starts_with((dir / "plain").string())) << *found;
    }
}

// The frame's preference decides; without one the profile's value does.
TEST(KtcompileNames, MiniDelayFromTheFrameOverridesTheProfile) {
    vld::testing::TempDir dir("ktcompile-pref");
    // Copied into a string before setenv runs, since the pointer from getenv may no longer be
    // valid once the variable is changed.
    const std::string before = std::getenv("VLD_HKCU_FILE") ? std::getenv("VLD_HKCU_FILE") : "";
    ::setenv("VLD_HKCU_FILE", (dir / "HKCU.reg").c_str(), 1);
    class Frame : public vld::circuit::testing::RecordingMainFrame {
    public:
        // Reads value at each call, so the test changes the preference between calls without
        // building a new frame. An empty optional means the frame has no preference.
        std::optional<int> GetCompilerMiniDelay() const override { return value; }
        std::optional<int> value;
    } frame;
    // Both profile values are crossed with both frame values. The pair of profile 1 and frame 0 is
    // the telling one: a preference of 0 has to count as given and not fall through to the
    // profile.
    for (const int profile : {0, 1}) {
        ASSERT_TRUE(vld::settings::write(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\TavixEx Section",
                                         "Compiler Mini Delay", vld::settings::Value::number(static_cast<std::uint32_t>(profile))));
        // Clears what the inner loop left from the previous round; otherwise the first check would
        // see the frame's last value instead of the profile's.
        frame.value.reset();
        EXPECT_EQ(CCircuitCompiler::ReadCycleCheckSetting(), profile);
        for (const int given : {0, 1}) {
            frame.value = given;
            EXPECT_EQ(CCircuitCompiler::ReadCycleCheckSetting(), given) << profile;
        }
    }
    ::setenv("VLD_HKCU_FILE", before.c_str(), 1);
}

// ================================ the staged program ================================

// One run of the staged program: exit code and what it printed.
struct Ran {
    // Stays -1 unless the shell ended by a normal exit, so a run that broke off cannot be taken
    // for one of the program's own codes 0, 1 and 2.
    int code = -1;
    std::string out, err;
};

// Runs the real executable through the shell and judges it by exit code, printed text and files.
// The builder is shared by the whole suite, while googletest makes a new fixture object, and with
// it a new temporary folder, for each test. Tests can therefore reuse file names such as
// "chain.khx".
class KtcompileProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { builder = new CircuitBuilder; }
    static void TearDownTestSuite() {
        delete builder;
        // Cleared so that a stale pointer does not outlive the suite; a repeated run of the suite
        // creates the builder again.
        builder = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test places symbols with a
    // builder that did not load.
    void SetUp() override { ASSERT_TRUE(builder->Loaded()); }

    // The environment must name the staged tree in VLD_STAGE; there is no fallback, and a path
    // cannot be built from the null that getenv returns for an unset variable.
    static fs::path Stage() { return fs::path(std::getenv("VLD_STAGE")); }

    // Makes one shell word of any text. Inside single quotes only the single quote itself is
    // special, so it is written as close, escaped quote, reopen: a'b becomes 'a'\''b'. Names such
    // as "R&D.ktx" or ones with spaces would otherwise be split or run as commands.
    static std::string Quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    // The staged settings unless others are named.
    Ran Run(const std::vector<std::string>& args, const fs::path& settings = Stage() / "etc/HKLM.reg") {
        // The assignment before the command sets the variable for this one run only and leaves the
        // test process's own environment as it is.
        std::string command = "VLD_HKLM_FILE=" + Quote(settings.string()) + " " + Quote((Stage() / "bin/ktcompile").string());
        for (const std::string& a : args) command += " " + Quote(a);
        // Both files are truncated by each run, and their text is read back before Run returns. A
        // Ran thus holds one run's output and stays valid after the next run.
        command += " >" + Quote((dir / "out.txt").string()) + " 2>" + Quote((dir / "err.txt").string());
        // The result of system is a wait status, not an exit code, so it has to be taken apart
        // with the wait macros before it is compared.
        const int status = std::system(command.c_str());
        Ran r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = vld::testing::slurp(dir / "out.txt");
        r.err = vld::testing::slurp(dir / "err.txt");
        return r;
    }

    // Const -> Gain -> Sink with a tag on Gain's gain and a value display on its output; with
    // broken set, Const feeds Sink's input as well.
    fs::path WriteChain(const std::string& name, bool broken = false) {
        // Builds the document in this process and saves it under name in the test's folder,
        // replacing an earlier one of that name. The program under test then sees only the saved
        // file.
        CKTDoc doc;
        doc.AddPage();
        CKTModel& sheet = *doc.GetPage(0)->model;
        using namespace vld::circuit::testing;
        KTSymbol* c = builder->Place(sheet, kConst, 20, 20);
        KTSymbol* g = builder->Place(sheet, kGain, 160, 20);
        KTSymbol* s = builder->Place(sheet, kSink, 300, 20);
        KTSymbol* tag = builder->Place(sheet, kParTag, 160, 120);
        KTSymbol* shown = builder->Place(sheet, kValueDisplay, 300, 120);
        tag->SetLabelText("Gain", TRUE);
        g->SetParameter(1, 2.0f);
        builder->Link(sheet, c, "OUT1", g, "INP1");
        // Together with the link below, this gives the one input INP1 of Sink two sources, which
        // the compiler reports as an error.
        if (broken) builder->Link(sheet, c, "OUT1", s, "INP1");
        builder->Link(sheet, g, "OUT1", s, "INP1");
        builder->Link(sheet, tag, "OUT1", g, "PAR1");
        builder->Link(sheet, g, "OUT1", shown, "INP1");
        // Type 0x01 in bits 16 to 23 is KY2, and the low 16 bits give device number 1. Runs
        // without --device are compiled for this word.
        doc.SetDeviceWord(0x10001);
        const fs::path path = dir / name;
        // A non-fatal check, because the fatal ones need a function returning void and this one
        // returns the path.
        EXPECT_TRUE(doc.OnSaveDocument(CString(path.c_str())));
        return path;
    }

    // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object.
    static CircuitBuilder* builder;
    vld::testing::TempDir dir{"ktcompile"};
};
CircuitBuilder* KtcompileProgram::builder = nullptr;

TEST_F(KtcompileProgram, BuildsTheObjectFileBesideTheDocument) {
    const fs::path doc = WriteChain("chain.khx");
    // No -o is given, so the object's name comes from the document: chain.khx gives chain.kho in
    // the same folder.
    const Ran r = Run({doc.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("---------      Compile Started:  File Name:  " + doc.string() + "      --------\n"));
    EXPECT_THAT(r.out, HasSubstr("\nCompile succeeded, 0 error(s), 0 warning(s)\n"));
    // The build output ends its lines with a bare LF, unlike the generated C source, whose lines
    // end in CR LF.
    EXPECT_THAT(r.out, Not(HasSubstr("\r")));
    EXPECT_THAT(r.err, IsEmpty());

    const fs::path object = dir / "chain.kho";
    ASSERT_TRUE(fs::exists(object));
    CKTco back;
    // A modifiable copy, because data() on it gives the plain char pointer that the call is
    // handed; the two arrays below serve the same purpose.
    std::string path = object.string();
    ASSERT_EQ(back.ReadCOF(path.data()), 1) << back.GetError();
    char components[] = "Component", tags[] = "ParTag";
    // Const, Gain and Sink count as components. The tag and the value display in the drawing do
    // not, or the number would be 5.
    EXPECT_EQ(back.GetNumOf(components), 3);
    ASSERT_GE(back.GetNumOf(tags), 1);
    // Entries are numbered from 1, so the first tag is 1 and not 0.
    EXPECT_STREQ(back.GetNameOf(tags, 1), "Gain");
    EXPECT_THAT(r.out, HasSubstr("\nGenerate 'KHO' succeeded\n"));
}

// File names are the system's bytes: a name outside ASCII opens and saves as it stands.
TEST_F(KtcompileProgram, NamesOutsideAsciiAreUsedAsGiven) {
    // The two escaped bytes are one letter in UTF-8. The same bytes must turn up in the object's
    // name, so any conversion to another character set on the way would show here as a file that
    // does not exist.
    const fs::path doc = WriteChain("Schaltung \xC3\xA4.khx");
    const Ran r = Run({"--c", (dir / "\xC3\xA4.c").string(), doc.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "Schaltung \xC3\xA4.kho"));
    EXPECT_TRUE(fs::exists(dir / "\xC3\xA4.c"));
    // Shown with the bytes it has, in Cyrillic, Chinese and Greek alike.
    fs::create_directories(dir / "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0 \xE4\xB8\xAD\xE6\x96\x87");
    const fs::path named =
        dir / "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0 \xE4\xB8\xAD\xE6\x96\x87" / "\xCE\xA3 R&D.ktx";
    // Saved under a plain name first and moved afterwards, so that only the program run has to
    // cope with the folder and file name in other scripts.
    fs::rename(WriteChain("greek.ktx"), named);
    const Ran shown = Run({named.string()});
    ASSERT_EQ(shown.code, 0) << shown.out << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("---------      Compile Started:  File Name:  " + named.string() +
                                     "      --------\n"));

    // A document named as long as a folder allows, ending outside the basic plane: its object
    // file's name is as long, and it is written, and written over.
    const std::string stem = std::string(247, 'k') + "\xF0\x9F\x8E\x9B";
    // The stem has 247 + 4 = 251 bytes, and the extension makes it 255, the most a file name may
    // have on the usual Linux file systems. A new file whose name merely added a suffix to the
    // object's name would be too long to create.
    const fs::path longest = WriteChain(stem + ".khx");
    // The first round creates the object and the second finds it there, so both creating and
    // replacing are tried with the longest name.
    for (int build = 0; build < 2; ++build) {
        const Ran again = Run({longest.string()});
        ASSERT_EQ(again.code, 0) << again.out << again.err;
        EXPECT_TRUE(fs::is_regular_file(dir / (stem + ".kho")));
    }
}

TEST_F(KtcompileProgram, OptionsChooseTheFilesAndTheDevice) {
    const fs::path doc = WriteChain("chain.ktx");
    fs::create_directories(dir / "out");
    const fs::path object = dir / "out/named.kho";
    // The device word here replaces the document's 0x10001: 0xF0001 has type 0x0F, KW2, and device
    // number 1. The changed processor name in the output below shows that the option won.
    const Ran r = Run({"--cmpsym", (Stage() / "CmpSym").string(), "--device", "0xF0001", "--mini-delay", "0", "-o",
                       object.string(), doc.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(object));
    // With -o the derived name is not used as well, and without --c no C source is written.
    EXPECT_FALSE(fs::exists(dir / "chain.kho"));
    EXPECT_FALSE(fs::exists(dir / "chain.c"));
    // The multi-processor device names its processors "DSP-n".
    EXPECT_THAT(r.out, HasSubstr("\nDSP-1 \t\t   0 \t   0 \t\t   3\n"));
}

TEST_F(KtcompileProgram, CSourceIsWrittenForTheDocumentsDeviceWithItsLineEnds) {
    // No --device is given, so the numbers in the source come from the document: 65537 is its word
    // 0x10001 in decimal.
    const fs::path doc = WriteChain("chain.khx");
    const fs::path csource = dir / "chain.c";
    const Ran r = Run({"--c", csource.string(), doc.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "chain.kho"));
    // The text is compared with its CR characters in place, so slurp has to hand over the bytes
    // unchanged.
    const std::string text = vld::testing::slurp(csource);
    EXPECT_THAT(text, HasSubstr("dn = 65537 \r\n"));
    EXPECT_THAT(text, HasSubstr("int BuildMyChain(int dn, int SysSRATE, int nTimeSlices)\r\n{\r\n"));
    EXPECT_TRUE(text.ends_with("    return getJ3err(BuildMyChainFailure);\r\n}\r\n")) << text;
    // The document's rate code and time slices, named for the host.
    EXPECT_THAT(text, HasSubstr("int BuildMyChainSRATE(void) { return KTX_SRATE_25K; }\r\n"));
    EXPECT_THAT(text, HasSubstr("int BuildMyChainTimeSlices(void) { return 10; }\r\n"));
    // Every line ends in CR LF, as the studio writes it.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "line ending at " << at;
    EXPECT_THAT(r.out, HasSubstr("\nGenerate code finished\n"));
}

// A document holding a macro symbol reads, and the macro's design script sets its inner gain.
TEST_F(KtcompileProgram, MacroSymbolsAreExpanded) {
    using namespace vld::circuit::testing;
    TableStudio studio(builder->Table());
    // The studio is installed process-wide while the macro is built and saved. It is a local
    // object, so it has to be taken out again before this function returns.
    KTSetStudio(&studio);
    // The inside of the macro: a group input In1, a gain Amp and a group output Out1, linked in a
    // row, with a script beside them. The port labels matter, as the outer sheet finds the macro's
    // ports by them.
    CKTModel design;
    KTSymbol* in = builder->Place(design, kMacroGroupIn, 0, 0);
    in->SetLabelText("In1", TRUE);
    KTSymbol* amp = builder->Place(design, kGain, 200, 0);
    amp->SetLabelText("Amp", TRUE);
    KTSymbol* out = builder->Place(design, kMacroGroupOut, 400, 0);
    out->SetLabelText("Out1", TRUE);
    builder->Link(design, in, "OUT1", amp, "INP1");
    // Given from the input end to the output end, the reverse of the link above. The compiler has
    // to read the direction from the ports and not from the order in which a link was drawn.
    builder->Link(design, out, "INP1", amp, "OUT1");
    KTSymbol* script = builder->Place(design, kMacroScript, 0, 200);
    script->SetStringParameter(1, "Sub Main()\n VLD.SetCmpPar \"Amp.Gain\", 3\nEnd Sub\n");
    CBigSymbol body;
    body.m_name = "Boost";
    CMeasuringDC dc;
    // The ports are gathered from the inner diagram first, then the diagram is packed into the
    // macro's body. Only the finished body can be attached to a symbol on the outer sheet.
    ASSERT_TRUE(body.CollectGroupPorts(design.GetChildren(), nullptr, nullptr));
    ASSERT_TRUE(body.CreateDiagramSymbol(design.GetChildren(), &dc));

    CKTDoc doc;
    doc.AddPage();
    CKTModel& sheet = *doc.GetPage(0)->model;
    SmartPtr<CDiagramSymbol> macro(new CDiagramSymbol);
    ASSERT_TRUE(macro->AttachBigSymbol(&body, &dc, 6, 6, ""));
    sheet.AppendChild(macro.get());
    KTSymbol* c = builder->Place(sheet, kConst, -300, 20);
    KTSymbol* s = builder->Place(sheet, kSink, 500, 20);
    // Looks up one of the macro's ports by its label and gives null when there is none. The cast
    // on the last return is needed because all returns of a lambda without a stated type must
    // agree.
    auto port = [&](const char* name) {
        for (int i = 0; i < macro->GetPortCount(); ++i) {
            CString n;
            if (macro->GetPort(i)->GetValue(212, n) && n == name) return macro->GetPort(i);
        }
        return static_cast<CODPortComponent*>(nullptr);
    };
    // Two links put the macro between the outer symbols: Const to In1 and Out1 to Sink.
    for (auto [from, to] : {std::pair{c->GetPort(0), port("In1")}, std::pair{port("Out1"), s->GetPort(0)}}) {
        // Checked before the link is made, since both ports are dereferenced for their locations
        // on the next lines.
        ASSERT_TRUE(from && to);
        SmartPtr<CODLinkComponent> link(new CODLinkComponent);
        ASSERT_TRUE(link->CreateFromPoints({from->GetLocation(), to->GetLocation()}, from, to));
        sheet.AppendChild(link.get());
    }
    doc.SetDeviceWord(0x10001);
    const fs::path path = dir / "macro.khx";
    ASSERT_TRUE(doc.OnSaveDocument(CString(path.c_str())));
    // Cleared before the program runs: the run is a separate process and must expand the macro
    // from the saved document, without the studio set up here.
    KTSetStudio(nullptr);

    const Ran r = Run({path.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    CKTco back;
    std::string object = (dir / "macro.kho").string();
    ASSERT_EQ(back.ReadCOF(object.data()), 1) << back.GetError();
    char components[] = "Component";
    std::string names;
    // Each name is followed by a space, so the search for "Amp " below matches only where a name
    // ends. A longer name such as "Amplifier" would not pass, while a name with something put
    // before Amp would.
    for (int i = 1; i <= back.GetNumOf(components); ++i) names += std::string(back.GetNameOf(components, i)) + " ";
    EXPECT_THAT(names, HasSubstr("Amp ")) << "the macro's inner gain is compiled";
    EXPECT_THAT(r.out, HasSubstr("\nCompile succeeded, 0 error(s), 0 warning(s)\n"));
}

TEST_F(KtcompileProgram, ACompileErrorExitsOneWithItsErrorLines) {
    // With true, Const feeds Sink directly in addition to Gain, which makes the circuit faulty
    // while the document itself still reads. That is why the exit code is 1 and not 2.
    const fs::path doc = WriteChain("broken.khx", true);
    const Ran r = Run({doc.string()});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // Compile errors are part of the build output and so arrive on the output stream, whereas
    // complaints about arguments and unreadable files go to the error stream.
    EXPECT_THAT(r.out, HasSubstr("\nError: Multiple inputs to the same port"));
    EXPECT_THAT(r.out, HasSubstr("\nCompile failed, "));
    EXPECT_FALSE(fs::exists(dir / "broken.kho"));
}

// What the compiled object or the device cannot hold fails the build on the command line: two
// tables whose names differ only in case (the object would fill both gains from one), and a
// count of time slices larger than the device's word for it. The error names both tables or
// the limit, the status is 1 and no object is written.
TEST_F(KtcompileProgram, WhatTheObjectOrTheDeviceCannotHoldFailsTheBuild) {
    using namespace vld::circuit::testing;
    // Two separate chains 200 units apart, each gain fed by its own table. The labels differ only
    // in the case of their first letter and the first values are 3.5 and -8, so taking the tables
    // for one would give a gain the wrong data.
    const auto levels = [this] {
        CKTDoc doc;
        doc.AddPage();
        CKTModel& sheet = *doc.GetPage(0)->model;
        const char* names[] = {"Levels", "levels"};
        for (int i = 0; i < 2; ++i) {
            KTSymbol* g = builder->Place(sheet, kGain, 160, 20 + 200 * i);
            builder->Link(sheet, builder->Place(sheet, kConst, 20, 20 + 200 * i), "OUT1", g, "INP1");
            builder->Link(sheet, g, "OUT1", builder->Place(sheet, kSink, 300, 20 + 200 * i), "INP1");
            KTSymbol* t = builder->Place(sheet, KTSymbol::kDataTable, 160, 120 + 200 * i);
            t->SetLabelText(names[i], TRUE);
            t->m_nTableKind = 1;
            t->m_data[0] = i == 0 ? 3.5f : -8.0f;
            builder->Link(sheet, t, "OUT1", g, "PAR1");
        }
        doc.SetDeviceWord(0x10001);
        const fs::path path = dir / "levels.khx";
        EXPECT_TRUE(doc.OnSaveDocument(CString(path.c_str())));
        return path;
    };
    // Saves the ordinary chain, opens it again, changes only the count of time slices and saves it
    // over itself. The rest of the circuit stays valid, so the count is the only thing the build
    // can object to.
    const auto slices = [this](int count) {
        const fs::path path = WriteChain("slices.khx");
        CKTDoc doc;
        doc.SetConnectOnLoad(false);
        EXPECT_TRUE(doc.OnOpenDocument(CString(path.c_str())));
        doc.SetTSlices(count);
        EXPECT_TRUE(doc.OnSaveDocument(CString(path.c_str())));
        return path;
    };
    // A data table of no column or no row has nothing to send: the build names it.
    const auto empty = [this](int columns, int rows) {
        // One chain whose gain is driven by a table with the given size. Either number may be 0,
        // and the message is expected to name both.
        CKTDoc doc;
        doc.AddPage();
        CKTModel& sheet = *doc.GetPage(0)->model;
        KTSymbol* g = builder->Place(sheet, kGain, 160, 20);
        builder->Link(sheet, builder->Place(sheet, kConst, 20, 20), "OUT1", g, "INP1");
        builder->Link(sheet, g, "OUT1", builder->Place(sheet, kSink, 300, 20), "INP1");
        KTSymbol* t = builder->Place(sheet, KTSymbol::kDataTable, 160, 120);
        t->SetLabelText("Steps", TRUE);
        t->m_nTableKind = 1;
        t->m_nColumns = columns;
        t->m_nRows = rows;
        builder->Link(sheet, t, "OUT1", g, "PAR1");
        doc.SetDeviceWord(0x10001);
        const fs::path path = dir / "steps.khx";
        EXPECT_TRUE(doc.OnSaveDocument(CString(path.c_str())));
        return path;
    };
    struct Case {
        const char* what;
        // A function and not a path, so the document is made when its row runs. Both slice rows
        // write the same slices.khx, and making them while the table is built would leave only the
        // last one.
        std::function<fs::path()> write;
        std::vector<std::string> options;
        std::string error;
    };
    // The limits are the largest values of their fields: 16 bits give 65535, so 70000 is refused,
    // and 12 bits give 4095, so 5000 is refused. The same 5000 would fit the single-processor
    // device, which shows that the limit follows the word given with --device.
    const Case cases[] = {
        {"no column", [&] { return empty(0, 4); }, {},
         "Error: Data table Steps holds 0 columns of 4 rows: it has no values to send."},
        {"no row", [&] { return empty(3, 0); }, {},
         "Error: Data table Steps holds 3 columns of 0 rows: it has no values to send."},
        {"tables", levels, {},
         "Error: Component names 'Levels' ('Par Table') and 'levels' ('Par Table') differ only in case: the compiled "
         "object takes them for one."},
        {"single-processor slices", [&] { return slices(70000); }, {},
         "The circuit's 70000 time slices are more than the device holds: at most 65535 (16 bits)."},
        {"eight-processor slices", [&] { return slices(5000); }, {"--device", "0xF0001"},
         "The circuit's 5000 time slices are more than the device holds: at most 4095 (12 bits for each processor)."},
    };
    for (const Case& c : cases) {
        const fs::path doc = c.write();
        fs::path object = doc;
        object.replace_extension(".kho");
        std::vector<std::string> args = c.options;
        args.push_back(doc.string());
        const Ran r = Run(args);
        EXPECT_EQ(r.code, 1) << c.what << r.out << r.err;
        // The line breaks on both sides demand that the message is a whole line of its own, with
        // nothing added before or after.
        EXPECT_THAT(r.out, HasSubstr("\n" + c.error + "\n")) << c.what;
        EXPECT_FALSE(fs::exists(object)) << c.what;
    }
    // The largest count the eight-processor device holds builds.
    const Ran r = Run({"--device", "0xF0001", slices(4095).string()});
    // 4095 is exactly the 12-bit limit, so this guards against a check that refuses one count too
    // early.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// A generated file is reported done only once it is written: an object or C source that cannot
// be written fails the build and is never called a success.
TEST_F(KtcompileProgram, AnObjectFileThatCannotBeWrittenFailsTheBuild) {
    const fs::path doc = WriteChain("chain.khx");
    // The folders on this path do not exist, and the program is expected to report that instead of
    // creating them. The /dev/full rows fail later: that device opens normally and refuses the
    // data as it is written, so success may be reported only after the writing has been checked.
    const std::string missing = (dir / "no/such/folder/x").string();
    const struct Case {
        std::vector<std::string> args;
        std::string trouble;
        const char* done;  // the line of the part that was written
    } cases[] = {
        {{"-o", missing + ".kho"}, missing + ".kho", nullptr},
        {{"-o", "/dev/full"}, "/dev/full", nullptr},
        {{"--c", missing + ".c"}, missing + ".c", "\nGenerate 'KHO' succeeded\n"},
        {{"--c", "/dev/full"}, "/dev/full", "\nGenerate 'KHO' succeeded\n"},
        {{"-o", missing + "\xCE\xA3 R&D.kho"}, missing + "\xCE\xA3 R&D.kho", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trouble);
        std::vector<std::string> args = c.args;
        args.push_back(doc.string());
        const Ran r = Run(args);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("\nTrouble creating file: " + c.trouble + "\n"));
        EXPECT_THAT(r.out, Not(HasSubstr("Generate code finished")));
        // The object is written before the C source. When the C source fails, the object's success
        // line has already appeared and must come first; when the object fails, neither success
        // line may be printed.
        if (c.done) {
            EXPECT_THAT(r.out, HasSubstr(c.done));
            EXPECT_LT(r.out.find(c.done), r.out.find("Trouble creating file"));
        } else {
            EXPECT_THAT(r.out, Not(HasSubstr("Generate 'KHO' succeeded")));
        }
    }
}

TEST_F(KtcompileProgram, UsageMissingFilesAndUnreadableDocumentsExitTwo) {
    vld::testing::writeFile(dir / "garbage.khx", "not a circuit document at all");
    vld::testing::writeFile(dir / "empty.khx", "");
    // An existing folder without component files, as opposed to NoCmpSym, which does not exist.
    // Both end with 2, but through different complaints.
    fs::create_directories(dir / "EmptyCmpSym");
    const fs::path good = WriteChain("good.khx");
    // The rows follow the stages of a run: the command line, opening the document, reading it and
    // loading the component folder. A failure in any of them gives 2, while 1 is kept for a build
    // that was started and failed.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "ktcompile: no document given"},
        {{"--bogus", good.string()}, "ktcompile: unknown option --bogus"},
        {{"--device", "0x99999", good.string()}, "ktcompile: --device 0x99999 names no device; the device words are "},
        {{(dir / "missing.khx").string()}, "ktcompile: cannot open document"},
        {{dir.path().string()}, "ktcompile: cannot open document"},
        {{(dir / "garbage.khx").string()}, "ktcompile: cannot read document"},
        {{(dir / "empty.khx").string()}, "ktcompile: cannot read document"},
        {{"--cmpsym", (dir / "NoCmpSym").string(), good.string()}, "Unable to locate component specification files."},
        {{"--cmpsym", (dir / "EmptyCmpSym").string(), good.string()}, "ktcompile: "},
    };
    for (const auto& [args, message] : cases) {
        const Ran r = Run(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(message)) << ::testing::PrintToString(args);
    }
    // Four rows name the good document and fail for another reason, so an object beside it would
    // mean that one of them went on to build.
    EXPECT_FALSE(fs::exists(dir / "good.kho"));
}

// Whatever stands where the document is named (a folder, a pipe with no writer, a device, a file
// larger than the compiler reads, one whose read fails, one it may not read) ends the compile
// with exit 2 and the reason, at once.
TEST_F(KtcompileProgram, WhatIsNotAReadableDocumentExitsTwoWithTheReason) {
    std::size_t n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        // Each row gets a path of its own, so what an earlier row planted does not stand in the
        // way of the next one.
        const fs::path path = dir / ("doc-" + std::to_string(n++) + ".ktx");
        row.make(path);
        // Nothing here limits the time, so a program that waited on a pipe without a writer would
        // hang the test at this call.
        const Ran r = Run({path.string()});
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(path.string())) << r.err;
        EXPECT_THAT(r.err, HasSubstr(row.why)) << r.err;
        // The extension is replaced on a copy, because replace_extension changes the path it is
        // called on.
        EXPECT_FALSE(fs::exists(fs::path(path).replace_extension(".kho")));
    }
}

// An output never replaces the document or the other output; the C source replaces its file
// only once it is whole, through a new file renamed over it.
TEST_F(KtcompileProgram, OutputsNeverOverwriteTheDocumentAndReplaceTheirFilesWhole) {
    const fs::path doc = WriteChain("same.ktx");
    const std::string before = vld::testing::slurp(doc);
    const fs::path object = dir / "x.kho";
    // The second row spells the document's path with an extra "." in it, so comparing the texts of
    // the paths is not enough. In the last row both outputs name a file that does not exist yet,
    // so the clash must be found without one to look at.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"-o", doc.string(), doc.string()}, "would overwrite the document"},
        {{"-o", (dir / "." / "same.ktx").string(), doc.string()}, "would overwrite the document"},
        {{"--c", doc.string(), doc.string()}, "would overwrite the document"},
        {{"-o", object.string(), "--c", object.string(), doc.string()}, "are one file"},
    };
    for (const auto& [args, message] : refused) {
        const Ran r = Run(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(message)) << ::testing::PrintToString(args);
        // Compared byte by byte after each refusal: the check has to come before an output is
        // opened, as opening for writing would already empty the document.
        EXPECT_EQ(vld::testing::slurp(doc), before);
        EXPECT_FALSE(fs::exists(object));
    }

    // The C file shares its contents with another name: a file written in place would change
    // both, the renamed one leaves the other as it was.
    const fs::path csource = dir / "chain.c", other = dir / "other.c";
    vld::testing::writeFile(other, "old");
    // Both names now lead to the same file contents. Writing into chain.c would change other.c
    // too, whereas renaming a new file over chain.c only detaches that one name.
    fs::create_hard_link(other, csource);
    const Ran r = Run({"--c", csource.string(), doc.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(vld::testing::slurp(other), "old");
    EXPECT_THAT(vld::testing::slurp(csource), HasSubstr("BuildMyChain"));
    std::vector<std::string> names;
    // Lists the whole folder, because a leftover would stand beside the target under a name that
    // starts with a dot and the target's own name.
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_THAT(names, Not(::testing::Contains(::testing::StartsWith(".chain.c")))) << "no temporary file stays";
}

// A link planted at the new file's name, a leftover of a crashed save, a full disk, an output
// that is a link: the old object or C file and any file a link names keep their bytes and modes.
TEST_F(KtcompileProgram, OutputsNeverWriteThroughWhatStandsBesideTheirFiles) {
    const fs::path doc = WriteChain("chain.khx");
    for (const char* option : {"-o", "--c"}) {
        SCOPED_TRACE(option);
        // The helper sets up each situation around the target and calls back to have it saved. The
        // callback's answer tells it whether the program claims success, which it can compare with
        // what is on disk.
        vld::testing::CheckSaverCases(option == std::string("-o") ? "out.kho" : "out.c", "last week's output",
                                      [&](const fs::path& target) {
                                          const Ran r = Run({option, target.string(), doc.string()});
                                          // Both 0 and 1 are accepted, as a save onto a full disk
                                          // is meant to fail. A 2 would mean the run was refused
                                          // before it built anything, and the case would have
                                          // tested no saving.
                                          EXPECT_NE(r.code, 2) << r.err;
                                          return r.code == 0;
                                      });
    }
}

// A damaged document is refused as the studio refuses it, with exit 2 and nothing written.
TEST_F(KtcompileProgram, ADocumentWithBytesAfterItsEndIsRefused) {
    const fs::path doc = WriteChain("damaged.khx");
    std::string bytes = vld::testing::slurp(doc);
    // Overwrites four bytes in place, so the file keeps its length. With no sheets announced,
    // reading ends early and the bytes of the real sheet are left over, which is what gets the
    // document refused.
    bytes.replace(12, 4, std::string(4, '\0'));  // a sheet count of 0
    vld::testing::writeFile(doc, bytes);
    const Ran r = Run({doc.string()});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    // Two messages are expected together: the reason from reading the document and the program's
    // own line about it.
    EXPECT_THAT(r.err, HasSubstr("Unexpected file format."));
    EXPECT_THAT(r.err, HasSubstr("ktcompile: cannot read document"));
    EXPECT_FALSE(fs::exists(dir / "damaged.kho"));
}

// The staged program finds its own libraries without a settings file, and into a folder deeper
// than 259 characters it writes its object.
TEST_F(KtcompileProgram, RunsWithoutSettingsIntoDeepFolders) {
    const fs::path doc = WriteChain("chain.khx");
    fs::path deep = dir.path();
    while (deep.string().size() < 300) deep /= "deeper";
    // Every folder name is only six bytes long, so the path grows past 300 bytes without any
    // single name nearing its limit.
    fs::create_directories(deep);
    const fs::path object = deep / "chain.kho";
    // The settings path names a file that does not exist. The check below makes sure that the
    // program does not create it either.
    const Ran r = Run({"-o", object.string(), doc.string()}, dir / "no-settings.reg");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "no-settings.reg"));
    CKTco back;
    std::string path = object.string();
    // The object is read back, not just looked for, so a file that was cut short would not pass.
    EXPECT_EQ(back.ReadCOF(path.data()), 1) << back.GetError();
}

// The main job: the shipped example compiled, then loaded and run on the built-in rack.
TEST_F(KtcompileProgram, TheShippedExampleCompilesAndRunsOnTheSimulatedRack) {
    const fs::path example = Stage() / "examples/ConstGainSink.ktx";
    ASSERT_TRUE(fs::exists(example));
    // A path longer than the steps' text column.
    const fs::path object = dir / "a-folder-whose-name-is-longer-than-the-column-of-the-steps" / "example.kho";
    fs::create_directories(object.parent_path());
    const Ran built = Run({"-o", object.string(), example.string()});
    ASSERT_EQ(built.code, 0) << built.out << built.err;
    // This device's row is called "Main", where the multi-processor device of the options test
    // shows "DSP-1".
    EXPECT_THAT(built.out, HasSubstr("\nMain \t\t   0 \t   0 \t\t   3\n"));

    // Runs the staged example program on the object just built. Both of its streams go to one
    // file, so its failures appear in the text printed when a check fails.
    const std::string command = "VLD_HKLM_FILE=" + Quote((Stage() / "etc/HKLM.reg").string()) + " " +
                                Quote((Stage() / "bin/gain_circuit").string()) + " " + Quote(object.string()) + " >" +
                                Quote((dir / "run.txt").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string ran = vld::testing::slurp(dir / "run.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ran;
    // Each text is looked for on its own, so this loop proves that the steps were printed but not
    // their order.
    for (const char* step : {"Load ", "Run the chain", "Write Gain = 2.5", "Read Gain back: 2.500000",
                             "Find the tag of the display \"Level\": %", "Read the value display: ", "Halt the chain"})
        EXPECT_THAT(ran, HasSubstr(step));
    EXPECT_THAT(ran, Not(HasSubstr("FAILED")));
    EXPECT_THAT(ran, HasSubstr("Done.\n"));
    // Every outcome stands in its column, the long path's too.
    std::istringstream lines(ran);
    int outcomes = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "ok") == 0) {
            // Every line ending in "ok" has 65 characters in all, so the outcome stands in columns
            // 64 and 65. A step text that is too long has to be fitted in and may not push its
            // outcome to the right.
            EXPECT_EQ(line.size(), 65u) << line;
            ++outcomes;
        }
    // Without this count the loop above would also pass on output that has no outcome line at all.
    EXPECT_EQ(outcomes, 8);
}

// The C source of every shipped example, as a user builds it: compiled by a C compiler against
// the staged include folder alone (as installed), linked against the staged bus device client,
// and run on the built-in rack, where it builds the chain without a bus error.
TEST_F(KtcompileProgram, TheShippedExamplesCSourceBuildsAsCAgainstTheStagedTreeAndRuns) {
    // Required, unlike the sanitizer flags below, which may be absent and then add nothing to the
    // command.
    const char* cc = std::getenv("VLD_C_COMPILER");
    ASSERT_TRUE(cc && *cc) << "the build names its C compiler";
    const std::string sanitizers = std::getenv("VLD_C_SANITIZE") ? std::getenv("VLD_C_SANITIZE") : "";
    // A small host program that declares the generated function itself and calls it with its own
    // device, rate and slice count. It exits 0 only if the start, the build, the pending error and
    // the rate read back are all in order, and prints the values first so that a failure can be
    // understood.
    vld::testing::writeFile(dir / "main.c",
                            "#include <stdio.h>\n"
                            "#include <KTXnames.h>\n"
                            "int BuildMyChain(int dn, int SysSRATE, int nTimeSlices);\n"
                            "int main(void) {\n"
                            "    char text[1024] = \"\";\n"
                            "    int started = jStart(4, 0);\n"
                            "    int built = BuildMyChain(0x10001, KTX_SRATE_50K, 1);\n"
                            "    int pending = getJ3err(text);\n"
                            "    printf(\"started %d built %d pending %d rate %d %s\\n\", started, built, pending,\n"
                            "           KTXgetSRATE(0x10001), text);\n"
                            "    return (started & 0x40000000) || built || pending || KTXgetSRATE(0x10001) != KTX_SRATE_50K;\n"
                            "}\n");
    int examples = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(Stage() / "examples")) {
        if (e.path().extension() != ".ktx") continue;
        ++examples;
        const std::string name = e.path().stem().string();
        SCOPED_TRACE(name);
        // The generated file is kept as the compiler wrote it. What gets compiled is a copy with
        // the include line put in front, under a different name.
        const fs::path generated = dir / (name + ".c"), unit = dir / (name + "_unit.c"), program = dir / name;
        const Ran built = Run({"-o", (dir / (name + ".kho")).string(), "--c", generated.string(), e.path().string()});
        ASSERT_EQ(built.code, 0) << built.out << built.err;
        // The one line a user puts before the generated function.
        vld::testing::writeFile(unit, "#include <KTXnames.h>\n" + vld::testing::slurp(generated));
        // The flags are strict on purpose: with -Werror a single warning in the generated source
        // fails the test. The library is named by its exact file name and its folder is stored in
        // the program, so it is found at run time without a search path. The sanitizer flags stay
        // unquoted, so they may be several words.
        const std::string compile = Quote(cc) + " -std=c99 -pedantic -Wall -Wextra -Werror -I" +
                                    Quote((Stage() / "include").string()) + " " + Quote(unit.string()) + " " +
                                    Quote((dir / "main.c").string()) + " -L" + Quote((Stage() / "lib64").string()) +
                                    " -l:jDrvc.so -Wl,-rpath," + Quote((Stage() / "lib64").string()) + " " +
                                    sanitizers + " -o " + Quote(program.string()) + " >" +
                                    Quote((dir / "cc.txt").string()) + " 2>&1";
        const int compiled = std::system(compile.c_str());
        ASSERT_TRUE(WIFEXITED(compiled) && WEXITSTATUS(compiled) == 0)
            << vld::testing::slurp(dir / "cc.txt") << vld::testing::slurp(unit);
        // Leak detection is turned off through the environment. The setting has an effect only
        // when the program was built with the address sanitizer.
        const std::string run = "ASAN_OPTIONS=detect_leaks=0 VLD_HKLM_FILE=" + Quote((Stage() / "etc/HKLM.reg").string()) +
                                " " + Quote(program.string()) + " >" + Quote((dir / "run.txt").string()) + " 2>&1";
        const int status = std::system(run.c_str());
        const std::string ran = vld::testing::slurp(dir / "run.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ran;
        EXPECT_THAT(ran, HasSubstr("built 0 pending 0 rate 3"));
    }
    // Guards against an examples folder that is empty or holds no ".ktx" files, where the loop
    // would check nothing and still pass.
    EXPECT_GE(examples, 2);
}

// Asked-for help goes to the output stream with exit 0. After a command line error the same text
// goes to the error stream with exit 2.
TEST_F(KtcompileProgram, HelpPrintsTheUsage) {
    const Ran r = Run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("usage: ktcompile [--cmpsym DIR] [--device WORD] [--mini-delay 0|1] [-o OUT.kho] "
                                 "[--c OUT.c] DOCUMENT"));
}

}  // namespace
