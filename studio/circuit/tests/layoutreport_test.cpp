// The system layout report and its dependency file: the report's exact text for the layout
// components of the staged set, the sections read from dependency files, and what an invalid
// or missing dependency file leaves out.
#include "vld/circuit/layoutreport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "compiler_support.h"
#include "vld/msgbox.h"

namespace {

using compiler_test::CircuitTest;

// Opens a C block comment that stays open until the slash in kClose, so the whole report can stand
// inside C source. The headings in between have no slash of their own for that reason.
constexpr const char* kOpen = "\r\n/******************** System Layout Component List ************************\r\n\r\n";
// Appears only when at least one requirement stays uncovered. Its rows are three blanks, the item
// padded to 19 characters and the requiring component padded to 15.
constexpr const char* kMissing =
    "\r\n******************** Missing Component List ******************************\r\n\r\n"
    "   Missing_Items      Required_By    \r\n\r\n";
// The texts are compared character for character, so the blank after the slash and the five line
// ends count too.
constexpr const char* kClose = "**************************************************************************/ \r\n\r\n\r\n\r\n\r\n";
// Column header of the device list, printed only when the layout holds such components. Rows below
// it use three blanks, a 19-character name and a 16-character serial number.
constexpr const char* kDeviceHeader = "   Item_Name          Serial_Number   \r\n\r\n";

// Models of the staged "DSPDevice" by their item number.
enum Model { kKY2 = 0, kKT2 = 1, kKW2 = 2, kKW4 = 3, kKW6 = 4, kKQ5 = 5 };

// Fixture that builds layout components with their parameters set and gathers the report's
// messages in a vector, so a test can check both the returned text and what was reported.
class LayoutReportTest : public CircuitTest {
public:
    // The item number in parameter 1 decides the name the report prints and the section looked up:
    // kKQ5 gives "KQ5", not "DSPDevice". The serial number is parameter 2 here, unlike in
    // Serial(), and the rack is parameter 3.
    KTSymbol* Device(Model model, const char* serial, int rack = 1) {
        KTSymbol* s = Add("DSPDevice", 40, 40);
        s->SetParameter(1, static_cast<float>(model));
        s->SetStringParameter(2, serial);
        s->SetParameter(3, static_cast<float>(rack));
        return s;
    }
    // For types that keep the serial number in parameter 1. An empty serial is printed as 16
    // underscores, the full column width.
    KTSymbol* Serial(const char* type, const char* serial) {
        KTSymbol* s = Add(type, 40, 40);
        s->SetStringParameter(1, serial);
        return s;
    }
    // Gives a new report on each call, but all of them append to the same messages vector. The
    // sink captures this, so a report must not outlive the fixture.
    KTLayoutReport Report() {
        return KTLayoutReport([](const KTSymbol* s) { return studio->GetCmpSpec(s->GetCode()); },
                              [this](const std::string& text) { messages.push_back(text); });
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed
    // read the test therefore goes on with whatever d holds.
    static KTDependencies Sections(const char* text) {
        KTDependencies d;
        EXPECT_TRUE(KTReadDependencies(text, d)) << text;
        return d;
    }
    // Nothing empties this between reports within a test, so a test that expects messages
    // repeatedly has to clear it itself.
    std::vector<std::string> messages;
};

// ---- the report's text ----

TEST_F(LayoutReportTest, NoLayoutComponentGivesNothingAtAll) {
    const KTDependencies d = Sections(">SysHeader\r\nRackFrame,1\r\n");
    EXPECT_EQ(Report().Write({}, &d), "");
    EXPECT_EQ(Report().Write({}, nullptr), "");
    // Without layout components the dependency file is not even looked at.
    EXPECT_EQ(Report().Write({}, std::filesystem::path("/nonexistent")), "");
    // A null pointer or an unreadable folder does give a message once there is a component to
    // report, so silence here shows that the empty layout is handled first.
    EXPECT_TRUE(messages.empty());
}

// The layout is a function rather than a list because its symbols have to be created through the
// running fixture. Write() receives just the returned symbols, so those made for earlier cases do
// not show up in later texts.
struct GoldenCase {
    const char* what;
    std::function<std::vector<KTSymbol*>(LayoutReportTest&)> layout;
    const char* dependencies;
    std::string expected;
};

TEST_F(LayoutReportTest, GoldenTexts) {
    const std::vector<GoldenCase> cases = {
        {"a device required twice and present once is missing once, without a count; an empty serial is a row of '_'",
         [](LayoutReportTest& t) {
             // Attenuator: 2 wanted, 1 present, leaves 1, printed without "x 1". RackFrame: 1
             // wanted, 1 present, so no row. The device rows come out by name, Attenuator before
             // RackFrame, although passed the other way round.
             return std::vector<KTSymbol*>{t.Device(kKQ5, "4411", 2), t.Serial("RackFrame", "R-17"),
                                           t.Serial("Attenuator", "")};
         },
         ">KQ5\r\nRackFrame,1\r\nAttenuator,2\r\n",
         std::string(kOpen) +
             "   KQ5                4411            \r\n"
             "     Rack                 2               \r\n"
             "\r\n" +
             kDeviceHeader +
             "   Attenuator         ________________\r\n\r\n"
             "   RackFrame          R-17            \r\n\r\n" +
             kMissing +
             "   Attenuator         KQ5            \r\n\r\n" + kClose},
        {"three required and absent are one line with the count",
         [](LayoutReportTest& t) { return std::vector<KTSymbol*>{t.Device(kKW4, "9", 1)}; },
         ">KW4,Attenuator,3\r\n",
         std::string(kOpen) +
             "   KW4                9               \r\n"
             "     Rack                 1               \r\n"
             "\r\n" +
             kMissing +
             "   Attenuator x 3     KW4            \r\n\r\n" + kClose},
        {"the system header's attributes: empty texts kept, item 0 left out, numbers as %g; system entries in descending order",
         [](LayoutReportTest& t) {
             // Parameters 1 to 4 print as Project, Site, Interface and Rate. This header's
             // Interface is item 0, so that row is dropped, while its unset Site stays as a blank
             // row. %g keeps six significant digits, turning 48828.125 into 48828.1.
             KTSymbol* h = t.Add("SysHeader", 40, 40);
             h->SetStringParameter(1, "Lab 3");
             h->SetParameter(3, 0.0f);
             h->SetParameter(4, 48828.125f);
             KTSymbol* h2 = t.Add("SysHeader", 40, 40);
             h2->SetStringParameter(2, "North");
             h2->SetParameter(3, 2.0f);
             h2->SetParameter(4, 0.5f);
             // h2 is passed first but printed after h, and KT2 follows both. The two headers want
             // one RackFrame each, which merge into "RackFrame x 2" for SysHeader; KT2's want
             // keeps its own line because wants are added up per requiring component.
             return std::vector<KTSymbol*>{h2, h, t.Device(kKT2, "77", 3)};
         },
         ">SysHeader\r\nRackFrame,1\r\n>KT2\r\nRackFrame,1\r\n",
         std::string(kOpen) +
             "   SysHeader                          \r\n"
             "     Project              Lab 3           \r\n"
             "     Site                                 \r\n"
             "     Rate                 48828.1         \r\n"
             "\r\n"
             "   SysHeader                          \r\n"
             "     Project                              \r\n"
             "     Site                 North           \r\n"
             "     Interface            Optical         \r\n"
             "     Rate                 0.5             \r\n"
             "\r\n"
             "   KT2                77              \r\n"
             "     Rack                 3               \r\n"
             "\r\n" +
             kMissing +
             "   RackFrame x 2      SysHeader      \r\n\r\n"
             "   RackFrame          KT2            \r\n\r\n" + kClose},
        {"devices only: the column header first, devices in ascending order, a present device covers the first want",
         [](LayoutReportTest& t) {
             // Four OpticalCards are wanted in all and one is present, so three stay missing: 1
             // for RackFrame and 2 for Attenuator. A present component is used up by one want and
             // does not satisfy every component that asks for it.
             return std::vector<KTSymbol*>{t.Serial("OpticalCard", "OC-2"), t.Serial("RackFrame", ""),
                                           t.Serial("Attenuator", "A-1"), t.Serial("Attenuator", "A-0")};
         },
         ">RackFrame,OpticalCard,2\r\n>Attenuator\r\nRackFrame,1\r\nOpticalCard,1\r\n",
         std::string(kOpen) + kDeviceHeader +
             "   Attenuator         A-0             \r\n\r\n"
             "   Attenuator         A-1             \r\n\r\n"
             "   OpticalCard        OC-2            \r\n\r\n"
             "   RackFrame          ________________\r\n\r\n" +
             kMissing +
             // Wants: OpticalCard by RackFrame x2, by Attenuator x2; RackFrame by Attenuator x2.
             // The one OpticalCard covers one of RackFrame's, the one RackFrame one of the first
             // Attenuator's.
             "   OpticalCard        RackFrame      \r\n\r\n"
             "   OpticalCard x 2    Attenuator     \r\n\r\n"
             "   RackFrame          Attenuator     \r\n\r\n" + kClose},
        {"everything present: no missing list",
         [](LayoutReportTest& t) {
             // The KW2 is passed in the middle yet printed first, since entries with attributes
             // come before the device list. Each want is 1 - 1 = 0, so even the missing list's
             // heading is left out.
             return std::vector<KTSymbol*>{t.Serial("RackFrame", "R"), t.Device(kKW2, "5"), t.Serial("OpticalCard", "O")};
         },
         ">KW2\r\nRackFrame,1\r\nOpticalCard,1\r\n",
         std::string(kOpen) +
             "   KW2                5               \r\n"
             "     Rack                 1               \r\n"
             "\r\n" +
             kDeviceHeader +
             "   OpticalCard        O               \r\n\r\n"
             "   RackFrame          R               \r\n\r\n" + kClose},
        {"texts longer than the columns are not cut",
         [](LayoutReportTest& t) {
             // The serial has 24 characters for a column of 16, and the missing item 28 for a
             // column of 19. Widths only pad, so the long item runs straight into "RackFrame" with
             // no blank between them.
             return std::vector<KTSymbol*>{t.Serial("RackFrame", "SN-0123456789ABCDEF-long")};
         },
         ">RackFrame,AVeryLongComponentNameIndeed,1\r\n",
         std::string(kOpen) + kDeviceHeader + "   RackFrame          SN-0123456789ABCDEF-long\r\n\r\n" + kMissing +
             "   AVeryLongComponentNameIndeedRackFrame      \r\n\r\n" + kClose},
    };
    // messages is not cleared between cases, as each of them has to leave it empty.
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.what);
        const KTDependencies d = Sections(c.dependencies);
        EXPECT_EQ(Report().Write(c.layout(*this), &d), c.expected);
        EXPECT_TRUE(messages.empty());
    }
}

// The report of the staged dependency file, read from the component folder.
TEST_F(LayoutReportTest, ReadsTheComponentFolder) {
    // Only the device is present, so its complete requirements show up as missing. The counts come
    // from the KQ5 section of the staged dependency file and must be kept in step with it.
    const std::string text = Report().Write({Device(kKQ5, "1")}, studio->symbols);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(text.find("   Attenuator x 2     KQ5            \r\n\r\n"
                        "   RackFrame          KQ5            \r\n\r\n"),
              std::string::npos)
        << text;
}

// ---- the dependency file ----

struct SectionsCase {
    // Expected sections are given as requirement text, "name,count;" for each pair, which keeps
    // the table readable. The input is a std::string so that it can carry a zero byte.
    const char* what;
    std::string text;
    std::map<std::string, std::string> expected;
};

TEST(DependencyFile, ReadsSections) {
    // "Kept,1" and 505 blanks make exactly 511 characters, the longest line read in one piece. The
    // line end after it must not upset the section that follows.
    const std::string longLine = "Kept,1" + std::string(511 - 6, ' ');
    // In the 511-character split, "T,1" and 508 blanks fill the line, so ">U" starts the next one
    // and is taken as a section. The zero-byte case passes its length of 12 explicitly, as the
    // text would otherwise end at that byte; "C,0" behind it would make the file invalid if it
    // were read.
    const std::vector<SectionsCase> cases = {
        {"pairs on the section line and below, any delimiters", ">A,B,2\r\nC\t3\r\n  D , 4 ,extra\n",
         {{"A", "B,2;C,3;D,4;"}}},
        {"pairs before the first section are ignored, even invalid ones", "X,0\r\nY,-3\r\n>A\r\nB,1",
         {{"A", "B,1;"}}},
        {"a line with one token holds no pair", ">A\r\nB\r\nC,1\r\n\r\n", {{"A", "C,1;"}}},
        {"the name ends at a blank or tab", ">A B,1\r\n>C\tD 2\r\n", {{"A", "B,1;"}, {"C", "D,2;"}}},
        {"a section again replaces the first", ">A\r\nB,1\r\n>A\r\nC,2\r\n", {{"A", "C,2;"}}},
        {"a count is read as a decimal integer", ">A\r\nB,07\r\nC,+2x\r\n", {{"A", "B,7;C,2;"}}},
        {"a line longer than 511 characters goes on as the next line", ">S\r\nT,1" + std::string(508, ' ') + ">U,V,2\n",
         {{"S", "T,1;"}, {"U", "V,2;"}}},
        {"exactly 511 characters and its line end", ">S\r\n" + longLine + "\n>U,V,2\n", {{"S", "Kept,1;"}, {"U", "V,2;"}}},
        {"an empty file has no sections", "", {}},
        {"a line ends at a zero byte", std::string(">A,B,1\0C,0\r\n", 12), {{"A", "B,1;"}}},
    };
    for (const SectionsCase& c : cases) {
        SCOPED_TRACE(c.what);
        KTDependencies d;
        // ASSERT ends the whole test at the first refused text, so later cases are not run.
        ASSERT_TRUE(KTReadDependencies(c.text, d));
        std::map<std::string, std::string> texts;
        for (const auto& [name, requirements] : d) texts[name] = KTRequirementText(requirements);
        EXPECT_EQ(texts, c.expected);
    }
}

struct InvalidCase {
    const char* what;
    std::string text;
};
// Shared by the reader's test and the report's test, so a new entry is checked in both. 2147483648
// is one more than the largest 32-bit int. A section without pairs is invalid, whereas a file
// without sections is valid.
const std::vector<InvalidCase> kInvalidFiles = {
    {"a count of 0", ">A\r\nB,0\r\n"},
    {"a negative count", ">A\r\nB,1\r\nC,-2\r\n"},
    {"a count that is no number", ">A\r\nB,many\r\n"},
    {"a count beyond an int", ">A\r\nB,2147483648\r\n"},
    {"an empty section before another", ">A\r\n>B\r\nC,1\r\n"},
    {"an empty section at the end", ">A\r\nB,1\r\n>C\r\n"},
    {"a section of single tokens", ">A\r\nB\r\nC\r\n"},
};

TEST(DependencyFile, RefusesInvalidFiles) {
    for (const InvalidCase& c : kInvalidFiles) {
        SCOPED_TRACE(c.what);
        // The map starts out filled to show that a refusal empties it. That covers old content as
        // well as sections read before the fault, such as A in the file that ends with an empty
        // section C.
        KTDependencies d{{"stale", {{"X", 1}}}};
        EXPECT_FALSE(KTReadDependencies(c.text, d));
        EXPECT_TRUE(d.empty());
    }
}

// An invalid or missing file: the message, the layout list all the same, no missing list.
TEST_F(LayoutReportTest, InvalidFileLeavesOutTheMissingList) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "layoutreport_invalid";
    // Clears what an interrupted earlier run may have left, since a stray dependency file would
    // change the results below.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::vector<KTSymbol*> layout = {Device(kKQ5, "")};
    const std::string expected = std::string(kOpen) +
                                 "   KQ5                ________________\r\n"
                                 "     Rack                 1               \r\n"
                                 "\r\n" + kClose;
    std::vector<std::pair<const char*, std::string>> files;
    for (const InvalidCase& c : kInvalidFiles) files.emplace_back(c.what, c.text);
    // Recognised by its label, because an empty text would mean an empty file, which is valid. It
    // has to stay last: it leaves the folder without Dependency.txt, so the DEPENDENCY.TXT written
    // after the loop is the only candidate.
    files.emplace_back("no file at all", "");
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        std::filesystem::remove(folder / "Dependency.txt");
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before Write() reads it. Binary mode keeps the line ends as given.
        if (std::string(what) != "no file at all") std::ofstream(folder / "Dependency.txt", std::ios::binary) << text;
        // Needed for the exact comparison below, which expects one message per file.
        messages.clear();
        EXPECT_EQ(Report().Write(layout, folder), expected);
        EXPECT_EQ(messages, std::vector<std::string>{"Failed reading component dependency file.\r\n"
                                                     "No dependency information printed."});
    }
    // The file's name is matched without regard to case, as the component folder's other files.
    std::ofstream(folder / "DEPENDENCY.TXT", std::ios::binary) << ">KQ5,RackFrame,1\r\n";
    messages.clear();
    EXPECT_NE(Report().Write(layout, folder).find("   RackFrame          KQ5            \r\n"), std::string::npos);
    EXPECT_TRUE(messages.empty());
    std::filesystem::remove_all(folder);
}

// Without a sink of its own the report shows the platform's message box.
TEST_F(LayoutReportTest, DefaultSinkIsTheMessageBox) {
    std::vector<std::string> shown;
    // The presenter is global and holds a reference to the local vector, so it must be reset
    // before this test returns. Nothing in between may leave the function early.
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        shown.push_back(text);
        return vld::ui::IDOK;
    });
    KTLayoutReport report([](const KTSymbol* s) { return studio->GetCmpSpec(s->GetCode()); });
    // The cast picks the overload taking sections rather than a folder. A null pointer counts as a
    // failed read, but only a layout with at least one component gets as far as the message.
    report.Write({Serial("RackFrame", "1")}, static_cast<const KTDependencies*>(nullptr));
    vld::ui::setMessageBoxPresenter({});
    EXPECT_EQ(shown, std::vector<std::string>{KTLayoutReport::kReadFailed});
}

// The compile collects the layout components in sheet order for the report.
TEST_F(LayoutReportTest, CompileCollectsLayoutComponents) {
    KTSymbol* a = Serial("RackFrame", "R1");
    KTSymbol* b = Device(kKW6, "D1");
    // A component that does not belong to the layout, to show that the compile leaves it out of
    // the list.
    At("Const", 2);
    Compile();
    // Both layout components sit at the same position, so the expected order is the one in which
    // they were added. The comparison is by pointer: the list refers to the sheet's own symbols.
    EXPECT_EQ(compiler.LayoutComponents(), (std::vector<KTSymbol*>{a, b}));
}

}  // namespace
