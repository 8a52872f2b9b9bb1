/*
 * Checks how the components on a macro's sheet become the variable text the macro carries, and how
 * that text is read back. The fixture places parameter and info components on one sheet, the text
 * builder turns them into lines, and a smart list parses the result so that values can be compared
 * after a round trip. Further tests fill device variables from a document and copy components
 * together with the links between them. The studio and the class names are global state, so both
 * must be set up before a test builds text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/diagram/link.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/smartvalue.h"
#include "vld/macros/support.h"

using namespace vld::circuit::testing;

namespace {

// These five lines open every text built from a sheet, even an empty one, so the expectations
// below use them as a prefix. They carry no VALUE item.
constexpr const char* kDeviceLines =
    "NAME=SampFreq;TYPE=D;HIDE=T;\r\nNAME=ExtDev;TYPE=B;HIDE=T;\r\nNAME=DevID;TYPE=L;HIDE=T;\r\n"
    "NAME=DevName;TYPE=T;HIDE=T;\r\nNAME=DevIdx;TYPE=L;HIDE=T;\r\n";

class MacroSupport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_builder.Loaded());
        // The global studio pointer refers to a member of this fixture, so TearDown clears it
        // before that member is destroyed.
        KTSetStudio(&m_studio);
        // The class names of a fixture: 20 "=" lines, of which the first 16 count.
        // One file per test: the tests of this fixture run side by side as separate processes.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_classes = std::filesystem::path(::testing::TempDir()) / (std::string("MacroSupport-") + test->name() + "-Macro.cmp");
        std::ofstream out(m_classes, std::ios::binary);
        out << "Macro classes\r\n\r\n";
        for (int i = 0; i < 20; ++i) out << "  =" << i << ":Class " << i << "  \r\n" << "# skipped\r\n";
        // Closing flushes the stream; otherwise the loader could read an incomplete file.
        out.close();
        ASSERT_TRUE(LoadMacroClassNames(m_classes));
    }
    void TearDown() override {
        KTSetStudio(nullptr);
        std::filesystem::remove(m_classes);
    }

    KTSymbol* Place(int code, const char* name, int x, int y) {
        KTSymbol* s = m_builder.Place(m_sheet, code, x, y);
        EXPECT_NE(s, nullptr);
        if (s && name) s->SetLabelText(name, TRUE);
        return s;
    }
    // A parameter component: type, options, value description, group, common flag and row
    // script, help.
    KTSymbol* Parameter(const char* name, int type, const char* options, const char* value, int x = 0, int y = 0) {
        KTSymbol* s = Place(kMacroParameter, name, x, y);
        s->SetParameter(1, static_cast<float>(type));
        s->SetStringParameter(2, options);
        s->SetStringParameter(3, value);
        return s;
    }
    // Builds the text anew on each call. It also writes the meaning of the numbers back into an
    // info component, so a call can matter even when its result is dropped.
    CString Text() { return BuildMacroInfoVarText(&m_sheet.GetChildren()); }

    CircuitBuilder m_builder;
    // Initialised from the builder's table, so `m_builder` has to stay declared above it.
    TableStudio m_studio{m_builder.Table()};
    CKTModel m_sheet;
    std::filesystem::path m_classes;
};

TEST_F(MacroSupport, DeviceLinesComeFirst) {
    EXPECT_EQ(BuildMacroInfoVarText(nullptr), kDeviceLines);
    EXPECT_EQ(Text(), kDeviceLines);
}

TEST_F(MacroSupport, ParameterLines) {
    struct Case {
        int type;
        const char* options;
        const char* value;
        const char* line;
    };
    // Numeric types split the value at commas into value, minimum and maximum, with blanks trimmed
    // and absent parts left empty: "5,1" gives 5, 1 and nothing. Type 3 keeps its commas, writes
    // breaks and semicolons as tokens, and lists its options only in the rows where they start
    // with "!". Type 7 gets no TYPE item but keeps its value.
    const Case cases[] = {
        {0, "", "yes,0,1", "TYPE=B;VALUE=T;MINVAL=0;MAXVAL=1;"},
        {0, "", "no", "TYPE=B;VALUE=F;MINVAL=;MAXVAL=;"},
        {1, "", " 3 , 1 , 9 ", "TYPE=L;VALUE=3;MINVAL=1;MAXVAL=9;"},
        {2, "", "5", "TYPE=D;VALUE=5;MINVAL=;MAXVAL=;"},
        {2, "", "5,1", "TYPE=D;VALUE=5;MINVAL=1;MAXVAL=;"},
        {3, "!FILE Waves|*.wav", "a;b\r\nc\nd", "TYPE=T;OPLIST={!FILE Waves|*.wav};VALUE=a<SEMI_COLON>b<LBK>c<LBK>d;"},
        {3, "!MLINE", "x,y", "TYPE=T;OPLIST={!MLINE};VALUE=x,y;"},
        {3, "Low;High", "x", "TYPE=T;VALUE=x;"},
        {4, "Low,High", "Low", "TYPE=O;OPLIST={Low,High};VALUE=Low;MINVAL=;MAXVAL=;"},
        {7, "", "x,1", "VALUE=x;MINVAL=1;MAXVAL=;"},
    };
    // The sheet is emptied before each case, so the text holds a single parameter line after the
    // device lines.
    for (const auto& c : cases) {
        while (m_sheet.GetChildCount() > 0) m_sheet.RemoveChildAt(0);
        Parameter("P", c.type, c.options, c.value);
        EXPECT_EQ(Text(), CString(kDeviceLines) + "NAME=P;" + c.line + "GROUPID=;INCOMMON=F;HELPSTRING=;\r\n") << c.value;
    }
}

TEST_F(MacroSupport, ParameterTextsThatWouldCutTheLineAreEscaped) {
    KTSymbol* p = Parameter("Gain", 2, "", "1,0,10");
    p->SetStringParameter(4, "Main;Extra");
    // Parameter 5 has both a number and a string. The number becomes INCOMMON=T; the row script
    // set next does not appear in the text.
    p->SetParameter(5, 1.0f);
    p->SetStringParameter(5, "VLD.SetMacVar \"Gain\", 2");
    p->SetStringParameter(6, "Gain of the stage;\r\nVALUE=9");
    const CString text = Text();
    EXPECT_EQ(text, CString(kDeviceLines) +
                        "NAME=Gain;TYPE=D;VALUE=1;MINVAL=0;MAXVAL=10;GROUPID=Main$$$$Extra;INCOMMON=T;"
                        "HELPSTRING=Gain of the stage$$$$@@@@VALUE=9;\r\n");
    // Read back, the help's "VALUE=" is no item of the line.
    CSmartList list;
    // Were the break and semicolon not escaped, the help's "VALUE=9" could be taken for an item
    // and replace the value 1.
    ASSERT_TRUE(list.ParseText(text));
    const CSmartValue* gain = list.FindByName("Gain", false);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->GetNumber(), 1.0);
    EXPECT_EQ(UnescapeHelpText(gain->GetHelpString()), "Gain of the stage;\r\nVALUE=9");
}

// The "[String]" marker chose the help text's editor: the variables carry the text after it.
TEST_F(MacroSupport, HelpTextsWithoutTheirEditorsMarker) {
    // Only the marker goes: the "$$$$" already in the stored text stays as it is and is not
    // escaped again.
    Parameter("Gain", 2, "", "1")->SetStringParameter(6, "[String]Loud$$$$ louder");
    Place(kMacroInfoVariable, "Filter", 0, 100)->SetStringParameter(1, "[String]{\\rtf1 {\\b Page}}");
    CSmartList list;
    ASSERT_TRUE(list.ParseText(Text()));
    ASSERT_NE(list.FindByName("Gain", false), nullptr);
    EXPECT_EQ(list.FindByName("Gain", false)->GetHelpString(), "Loud$$$$ louder");
    EXPECT_EQ(list.GetHelperText("INFO_FILTER"), "{\\rtf1 {\\b Page}}");
}

// Sorted by x first, then by y: D at 0, A and B at 100 with y 20 and 80, C at 200. They are placed
// in another order, so creation order cannot pass.
TEST_F(MacroSupport, ParametersGoLeftToRightThenTopToBottom) {
    Parameter("C", 2, "", "3", 200, 0);
    Parameter("B", 2, "", "2", 100, 80);
    Parameter("A", 2, "", "1", 100, 20);
    Parameter("D", 2, "", "0", 0, 500);
    const std::string text = Text().str();
    std::vector<std::size_t> at;
    for (const char* name : {"NAME=D;", "NAME=A;", "NAME=B;", "NAME=C;"}) at.push_back(text.find(name));
    // A name that is not found gives npos, the largest value, which at the end of the list would
    // still look sorted. Hence this check comes first.
    for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

TEST_F(MacroSupport, InfoLinesAndClassNames) {
    EXPECT_EQ(MacroClassName(0), "Class 0");
    EXPECT_EQ(MacroClassName(15), "Class 15");
    EXPECT_EQ(MacroClassName(16), "");
    EXPECT_EQ(MacroClassName(-1), "");

    // The label is upper-cased and prefixed, so "Author" becomes INFO_AUTHOR, and its string lands
    // in HELPSTRING.
    KTSymbol* author = Place(kMacroInfoVariable, "Author", 0, 0);
    author->SetStringParameter(1, "Lab");
    KTSymbol* info = Place(kMacroInfo, "Info", 0, 100);
    info->SetStringParameter(1, "Stereo mixer");
    info->SetParameter(2, 3.0f);
    info->SetParameter(3, 1.5f);
    info->SetParameter(5, 1.0f);
    info->SetParameter(6, 1.0f);
    EXPECT_EQ(Text(), CString(kDeviceLines) +
                          "NAME=INFO_AUTHOR;TYPE=T;GROUPID=HELPER_GROUP;HELPSTRING=Lab;\r\n"
                          "NAME=INFO_DESCRIPTION;TYPE=T;GROUPID=HELPER_GROUP;HELPSTRING=Stereo mixer;\r\n"
                          "NAME=INFO_CLASS;TYPE=L;GROUPID=HELPER_GROUP;VALUE=3;HELPSTRING=Class 3;\r\n"
                          "NAME=INFO_VERSION;TYPE=T;GROUPID=HELPER_GROUP;HELPSTRING=1.5;\r\n"
                          "NAME=INFO_SAMPLE;TYPE=T;GROUPID=HELPER_GROUP;\r\n"
                          "NAME=INFO_WYVANE;TYPE=L;GROUPID=HELPER_GROUP;VALUE=1;HELPSTRING=Yes;\r\n"
                          "NAME=INFO_DEVREQ;TYPE=L;GROUPID=HELPER_GROUP;VALUE=1;HELPSTRING=KQn Multiprocessor;\r\n");
    // The info component's texts now say what its numbers mean.
    EXPECT_EQ(info->GetStringParameter(2), "Class 3");
    EXPECT_EQ(info->GetStringParameter(5), "Yes");
    EXPECT_EQ(info->GetStringParameter(6), "KQn Multiprocessor");
    // 40 lies past the sixteen loaded class names and 2 is not a known answer for parameter 5, so
    // the next build must blank both texts rather than leave the old ones.
    info->SetParameter(2, 40.0f);
    info->SetParameter(5, 2.0f);
    Text();
    EXPECT_EQ(info->GetStringParameter(2), "");
    EXPECT_EQ(info->GetStringParameter(5), "");
}

TEST_F(MacroSupport, DeviceVariablesFromTheDocument) {
    const CString text = CString(kDeviceLines) + "NAME=Gain;TYPE=D;VALUE=2;\r\nNAME=Size;TYPE=D;VALUE=12345678;\r\n";
    // Without a document the text comes back unchanged.
    EXPECT_EQ(SetDeviceMacroVars(text, nullptr), text);
    CKTDoc doc;
    doc.SetDeviceWord(0x000B0002);  // type 11, device 2
    doc.SetRateCode(0);             // 6103.515625 Hz
    CSmartList list;
    ASSERT_TRUE(list.ParseText(SetDeviceMacroVars(text, &doc)));
    // Every value read back as it was: the text holds all the digits a value needs.
    EXPECT_EQ(list.FindByName("SampFreq", false)->GetNumber(), 6103.515625);
    EXPECT_EQ(list.FindByName("SampFreq", false)->GetNumber(), doc.GetSampleFrequency());
    // Size is no device variable, yet it passes through the rewritten text. Six significant digits
    // would turn it into 12345700.
    EXPECT_EQ(list.FindByName("Size", false)->GetNumber(), 12345678.0);
    EXPECT_EQ(list.FindByName("ExtDev", false)->GetInt(), doc.UsesMultipleProcessors() ? 1 : 0);
    // DevID is the whole word, 11 * 65536 + 2 = 720898, while DevIdx is only its low half, 2.
    EXPECT_EQ(list.FindByName("DevID", false)->GetInt(), 0x000B0002);
    EXPECT_EQ(list.FindByName("DevName", false)->GetValueText(), "KQ6");
    EXPECT_EQ(list.FindByName("DevIdx", false)->GetInt(), 2);
    EXPECT_EQ(list.FindByName("Gain", false)->GetNumber(), 2.0);
    // Only the variables the text holds are set; a type without a name gives an empty name.
    doc.SetDeviceWord(0x00040001);
    const CString few = SetDeviceMacroVars("NAME=DevName;TYPE=T;VALUE=x;\r\n", &doc);
    CSmartList one;
    ASSERT_TRUE(one.ParseText(few));
    // A count of one shows that the four device variables absent from the text were not added.
    EXPECT_EQ(one.GetCount(), 1);
    EXPECT_EQ(one.FindByName("DevName", false)->GetValueText(), "");
    EXPECT_EQ(DeviceTypeName(20), "KW7");
    EXPECT_EQ(DeviceTypeName(21), "");
}

// The name a macro's DevName takes for each device type: KQ9 (14) and the unused codes stay empty.
TEST_F(MacroSupport, DeviceNameOfEveryType) {
    // The position in the array is the type code, so KQ6 at index 11 belongs to type 11. The last
    // entry, 21, lies just past the named types.
    const char* const names[] = {"KT2", "KY2", "KE16", "KD8", "",    "KJ1", "KJ2", "",    "",    "",   "KQ5",
                                 "KQ6", "KQ7", "KQ8",  "",    "KW2", "KW3", "KW4", "KW5", "KW6", "KW7", ""};
    CKTDoc doc;
    for (int type = 0; type < static_cast<int>(std::size(names)); ++type) {
        doc.SetDeviceWord(type << 16 | 1);
        CSmartList list;
        // The variable starts as "x", so an empty result proves the name was overwritten and not
        // merely skipped.
        ASSERT_TRUE(list.ParseText(SetDeviceMacroVars("NAME=DevName;TYPE=T;VALUE=x;\r\n", &doc)));
        EXPECT_EQ(list.FindByName("DevName", false)->GetValueText(), CString(names[type])) << type;
    }
}

TEST_F(MacroSupport, CopiesKeepTheLinksBetweenThem) {
    KTSymbol* a = Place(kConst, "A", 0, 0);
    KTSymbol* b = Place(kGain, "B", 100, 0);
    KTSymbol* outside = Place(kSink, "C", 200, 0);
    CODLinkComponent* inner = m_builder.Link(m_sheet, a, "OUT1", b, "INP1");
    m_builder.Link(m_sheet, b, "OUT1", outside, "INP1");
    CODComponentSet set;
    set.Add(a);
    set.Add(b);
    // The link to `outside` is left out of the set. The copies come back in the order of the set,
    // so index 2 is the copied link.
    set.Add(inner);

    EXPECT_FALSE(CloneComponents(nullptr, &set));
    EXPECT_FALSE(CloneComponents(&set, nullptr));
    CODComponentSet copies;
    ASSERT_TRUE(CloneComponents(&set, &copies));
    ASSERT_EQ(copies.GetSize(), 3);
    std::vector<SmartPtr<CODComponent>> held;
    for (INT_PTR i = 0; i < copies.GetSize(); ++i) {
        // Each copy arrives with a reference the caller must drop. The smart pointer takes its own
        // first, so the Release after it cannot destroy the copy.
        held.emplace_back(copies[i]);
        copies[i]->Release();
        EXPECT_NE(copies[i], set[i]);
    }
    auto* link = dynamic_cast<CODLinkComponent*>(copies[2]);
    ASSERT_NE(link, nullptr);
    // The copied link must join the copied symbols, not the originals it was cloned from.
    EXPECT_EQ(link->GetStartSymbol(), copies[0]);
    EXPECT_EQ(link->GetEndSymbol(), copies[1]);
    EXPECT_EQ(dynamic_cast<KTSymbol*>(copies[1])->GetLabel(), "B");

    // A body hands out copies of its inner components and keeps them while it lives.
    CBigSymbol body;
    CODComponentSet none;
    // A body with no components has nothing to copy and reports false.
    EXPECT_FALSE(body.CloneComponentsInto(none));
    for (const auto& c : held) body.AddComponent(c.get());
    CODComponentSet out;
    ASSERT_TRUE(body.CloneComponentsInto(out));
    // Unlike the earlier copies, these are not released here, because the body holds them; `out`
    // must not be used after the body is gone.
    ASSERT_EQ(out.GetSize(), 3);
    EXPECT_EQ(dynamic_cast<CODLinkComponent*>(out[2])->GetEndSymbol(), out[1]);
}

}  // namespace
