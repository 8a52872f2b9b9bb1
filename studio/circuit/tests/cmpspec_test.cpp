// Reading component records and port lines, and finding ports.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "vld/circuit/cmpspec.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the messages in the order they come, so a test can compare their number and text at once.
struct Messages : CmpSpecMessages {
    std::vector<std::string> texts;
    void Message(const CString& text) override { texts.emplace_back(text.GetString()); }
};

struct Result {
    int code;
    std::vector<std::string> messages;
};

// A code of 0 means that no record was delivered. The spec stays with the caller, who looks at its
// fields afterwards.
Result Read(CmpSpec& spec, const std::string& text) {
    CmpSpecTextSource source(text);
    Messages m;
    int code = spec.ReadRecord(source, &m);
    return {code, m.texts};
}

// The whole message for a refused line, which is quoted without its line end.
std::string Error(const std::string& line) { return "Error in CmpSpec file:\nLine: " + line; }

TEST(CmpSpec, NewRecordHasOnlyUnusedPorts) {
    CmpSpec spec;
    EXPECT_EQ(spec.m_name[0], '\0');
    EXPECT_EQ(spec.m_helpPage[0], '\0');
    // A slot without a port has two marks: 'U' in a fresh record, as here, and '\0' behind the
    // last port once a record has been read. Code that walks m_ports has to know both.
    for (const PortSpec& p : spec.m_ports) {
        EXPECT_EQ(p.m_type, 'U');
        EXPECT_EQ(p.m_name[0], '\0');
    }
    EXPECT_EQ(spec.FindPort("INP", 1), nullptr);
}

TEST(CmpSpec, ReadsHeaderFields) {
    CmpSpec spec;
    // Lines ending in CR LF read as those ending in LF; text before the record is skipped.
    Result r = Read(spec,
                    "Some text between records\r\n"
                    ">G 2F05 Gain GainSym :Multiplies by a gain\r\n"
                    "~Help\\Pages\\gain.htm\r\n"
                    "!Use with care\r\n"
                    "\r\n"
                    "INP1 A In           :Signal input\r\n"
                    "^\r\n");
    // 2F05 is split: the first digit goes to m_class and the lower twelve bits are the code
    // returned.
    EXPECT_EQ(r.code, 0xF05);
    EXPECT_THAT(r.messages, IsEmpty());
    EXPECT_EQ(spec.m_class, 2);
    EXPECT_EQ(spec.m_kind, 'G');
    EXPECT_STREQ(spec.m_name, "Gain");
    EXPECT_STREQ(spec.m_token, "GainSym");
    EXPECT_STREQ(spec.m_description, "Multiplies by a gain\n");   // keeps its line end
    // The backslashes of the '~' line come out as slashes.
    EXPECT_STREQ(spec.m_helpPage, "Help/Pages/gain.htm");          // loses it
    EXPECT_STREQ(spec.m_note, "Use with care");
    EXPECT_STREQ(spec.m_ports[0].m_name, "INP1");
    EXPECT_STREQ(spec.m_ports[0].m_description, "Signal input\n");
    // One port line was read, so the slot behind it is marked as empty.
    EXPECT_EQ(spec.m_ports[1].m_type, '\0');
}

// Columns count from 0. In the last case the token ends at column 16, blanks fill 17 to 19 and the
// ':' stands at 20, the first place where one counts.
TEST(CmpSpec, HeaderDescriptionStartsAtColumnTwenty) {
    struct Case {
        const char* header;
        const char* description;
    } cases[] = {
        {">G 0011 Gain Gain:x\n", ""},                     // ':' at column 17 only
        {">G 0011 Gain Gain:x        :Real\n", "Real\n"},  // the first ':' from column 20
        {">G 0011 Gain Gain\n", ""},                       // none at all: accepted
        {">G 0011 Gain Gain   :\n", "\n"},                  // nothing after it but the line end
    };
    for (const Case& c : cases) {
        CmpSpec spec;
        Result r = Read(spec, std::string(c.header) + "^\n");
        EXPECT_EQ(r.code, 0x11) << c.header;
        EXPECT_STREQ(spec.m_description, c.description) << c.header;
        // Without a '~' line the record gets the default page instead of an empty name.
        EXPECT_STREQ(spec.m_helpPage, CmpSpec::kDefaultHelpPage);
    }
}

TEST(CmpSpec, ReadsParameterLines) {
    CmpSpec spec;
    Result r = Read(spec,
                    ">G 0030 Par Par     :x\n"
                    "PAR1 D Buf   =64    :Memory with a default\n"
                    "PAR2 I Count (5 0 10)\n"
                    "PAR3 P B=5          :'=' before column 11: no default\n"
                    "PAR4 K Mode (0 5 2.6) :Three items\n"
                    "=0:Off\n"
                    "= -3 :Minus three\n"
                    "=7:Automatic\n"
                    "PAR5 A Level (-1.5e2 -200 +1e1)\n"
                    "OUT1 A Out (1 2 3)\n"
                    "^\n");
    ASSERT_EQ(r.code, 0x30);
    EXPECT_THAT(r.messages, IsEmpty());
    const PortSpec* buf = spec.FindPort("PAR", 1);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->m_type, 'D');
    EXPECT_STREQ(buf->m_qualifier, "Buf");
    // The '=' stands at column 13 here; in PAR3 it stands at 8 and so remains part of the
    // qualifier.
    EXPECT_EQ(buf->m_default, 64.0f);
    const PortSpec* count = spec.FindPort("PAR", 2);
    // The numbers in parentheses come as default, minimum, maximum: (5 0 10).
    EXPECT_EQ(count->m_default, 5.0f);
    EXPECT_EQ(count->m_minimum, 0.0f);
    EXPECT_EQ(count->m_maximum, 10.0f);
    EXPECT_EQ(count->m_description[0], '\0');
    const PortSpec* early = spec.FindPort("PAR", 3);
    EXPECT_STREQ(early->m_qualifier, "B=5");
    EXPECT_EQ(early->m_default, 0.0f);
    const PortSpec* mode = spec.FindPort("PAR", 4);
    // A 'K' parameter is read differently: the second number, 5, does not become the minimum,
    // which is 0, and the third gives the count of item lines. It is kept as 2.6 but rounded to
    // three items.
    EXPECT_EQ(mode->m_minimum, 0.0f);
    EXPECT_FLOAT_EQ(mode->m_maximum, 2.6f);
    // Item values need be neither ascending nor without gaps, and blanks around a number or before
    // its ':' are dropped.
    EXPECT_THAT((std::vector<int>{mode->m_itemValues[0], mode->m_itemValues[1], mode->m_itemValues[2]}),
                ElementsAre(0, -3, 7));
    EXPECT_STREQ(mode->m_itemTexts[0], "Off");
    EXPECT_STREQ(mode->m_itemTexts[1], "Minus three");
    EXPECT_STREQ(mode->m_itemTexts[2], "Automatic");
    // Only three item lines belong to the parameter, so the fourth text is still empty.
    EXPECT_EQ(mode->m_itemTexts[3][0], '\0');
    const PortSpec* level = spec.FindPort("PAR", 5);
    EXPECT_EQ(level->m_default, -150.0f);
    EXPECT_EQ(level->m_maximum, 10.0f);
    // Only parameters carry numbers.
    const PortSpec* out = spec.FindPort("OUT", 1);
    // The parentheses in an OUT line do no harm; their numbers are just not taken over.
    EXPECT_EQ(out->m_maximum, 0.0f);
    EXPECT_EQ(out->GetKindPrefix(), "OUT");
}

// A refused line costs the whole record, so the code is 0 each time. A message names the line at
// fault, except when the text ends too early or no header is recognised: those cases give 0
// silently.
TEST(CmpSpec, RefusesRecordsItCannotHoldWhole) {
    const std::string header = ">G 0040 Name Tok    :x\n";
    // INP0 to INP9, twice over. Repeated names are accepted, so it is the number of port lines
    // that makes the next one fail.
    std::string ports20;
    for (int i = 0; i < 20; ++i)
        ports20 += "INP" + std::to_string(i % 10) + " A In\n";
    const std::string longName(32, 'n');
    const std::string longLine = "OUT1 A Out          :" + std::string(180, 'd');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"item line without '='", header + "PAR1 K Mode (0 5 2)\n=0:Off\n1:On\n^\n", {Error("1:On")}},
        {"item line without ':'", header + "PAR1 K Mode (0 5 1)\n=0 Off\n^\n", {Error("=0 Off")}},
        {"value parameter without '('", header + "PAR1 A Gain 1 0 2\n^\n", {Error("PAR1 A Gain 1 0 2")}},
        {"two numbers only", header + "PAR1 A Gain (1 0)\n^\n", {Error("PAR1 A Gain (1 0)")}},
        {"port line of two words", header + "INP1 A\n^\n", {Error("INP1 A")}},
        {"name of 32 characters", ">G 0040 " + longName + " Tok\n^\n", {Error(">G 0040 " + longName + " Tok")}},
        {"token of 16 characters", ">G 0040 Name TTTTTTTTTTTTTTTT\n^\n", {Error(">G 0040 Name TTTTTTTTTTTTTTTT")}},
        {"port name of 19 characters", header + "INP1xxxxxxxxxxxxxxx A In\n^\n", {Error("INP1xxxxxxxxxxxxxxx A In")}},
        {"qualifier of 32 characters", header + "INP1 A " + std::string(32, 'q') + "\n^\n",
         {Error("INP1 A " + std::string(32, 'q'))}},
        {"21st port line", header + ports20 + "OUT1 A Out\n^\n", {Error("OUT1 A Out")}},
        {"line of 198 characters", header + longLine + "\n^\n", {Error(longLine)}},
        {"33 items", header + "PAR1 K Mode (0 40 33)\n^\n", {Error("PAR1 K Mode (0 40 33)")}},
        {"cut by the end of the file", header + "INP1 A In\n", {}},
        {"cut inside the items", header + "PAR1 K Mode (0 5 2)\n=0:Off\n", {}},
        {"header of three words", ">G 0040 Name\n^\n", {}},
        {"code that is not hexadecimal", ">G 40G Name Tok\n^\n", {}},
        {"nothing but text", "no record here\n", {}},
    };
    for (const Case& c : cases) {
        CmpSpec spec;
        Result r = Read(spec, c.text);
        EXPECT_EQ(r.code, 0) << c.what;
        // Compared as a whole list, so a second message about the same record would fail the case
        // too.
        EXPECT_EQ(r.messages, c.messages) << c.what;
    }
}

TEST(CmpSpec, ReadingGoesOnAfterARefusedRecord) {
    // The first record fails at its PAR1 line. Its INP1 line and its '^' must be passed over, or
    // the second read would not start at the good header.
    CmpSpecTextSource source(">G 0050 Bad Bad\nPAR1 A Gain\nINP1 A In\n^\n"
                             ">G 0051 Good Good\nINP1 A In\n^\n");
    CmpSpec spec;
    EXPECT_EQ(spec.ReadRecord(source), 0);
    EXPECT_EQ(spec.ReadRecord(source), 0x51);
    EXPECT_STREQ(spec.m_name, "Good");
    // 0 also means that no record is left, so AtEnd is what tells the end from another refused
    // record.
    EXPECT_EQ(spec.ReadRecord(source), 0);
    EXPECT_TRUE(source.AtEnd());
}

TEST(CmpSpec, ASecondRecordLeavesNoPortsOfTheFirst) {
    // The second record is shorter on purpose: its one port overwrites slot 0, and slot 1 would
    // still hold PAR1 if reading did not clear it.
    CmpSpecTextSource source(">G 0060 Two Two\nINP1 A In\nPAR1 I N (1 0 9)\n^\n"
                             ">G 0061 One One\nINP1 A In\n^\n");
    CmpSpec spec;
    ASSERT_EQ(spec.ReadRecord(source), 0x60);
    ASSERT_EQ(spec.ReadRecord(source), 0x61);
    EXPECT_NE(spec.FindPort("INP", 1), nullptr);
    EXPECT_EQ(spec.FindPort("PAR", 1), nullptr);
    EXPECT_EQ(spec.m_ports[1].m_type, '\0');
}

TEST(CmpSpec, FindPortComparesKindAndIndexDigit) {
    CmpSpec spec;
    ASSERT_EQ(Read(spec, ">G 0070 F F\nPAR13 I Wide (0 0 1)\nPAR3 I Three (0 0 1)\nINP3 A In\n^\n").code, 0x70);
    const PortSpec* p3 = spec.FindPort("PAR", 3);
    ASSERT_NE(p3, nullptr);
    EXPECT_STREQ(p3->m_name, "PAR3");
    // Both lookups use the same rule; INP3 is the third port line and so slot 2.
    EXPECT_EQ(spec.FindPortByString(CString("INP"), 3), &spec.m_ports[2]);
    // The fourth character decides: PAR13 is parameter 1.
    EXPECT_EQ(spec.FindPort("PAR", 1), &spec.m_ports[0]);
    EXPECT_EQ(spec.FindPort("OUT", 3), nullptr);
    // The kind must have its three letters: "PA" does not match the start of "PAR3".
    EXPECT_EQ(spec.FindPort("PA", 3), nullptr);
}

TEST(PortSpec, ParseReadsItemsFromTheSource) {
    PortSpec p;
    CmpSpecTextSource items("=1:One\n=2:Two\nINP1 A In\n");
    // The third number, 2, makes Parse take two more lines from the source.
    EXPECT_EQ(p.Parse("PAR2 I Sel (1 9 2)   :Choice\n", items), 1);
    EXPECT_STREQ(p.m_itemTexts[1], "Two");
    std::string next;
    ASSERT_TRUE(items.ReadLine(next));
    // Just the item lines were used up; the next port line is still there for the record reader.
    EXPECT_EQ(next, "INP1 A In\n");
    CmpSpecTextSource none("");
    // An 'I' parameter needs its numbers in parentheses, and without them Parse reports 0.
    EXPECT_EQ(p.Parse("PAR2 I Sel\n", none), 0);
}

}  // namespace
