/*
 * Checks how a macro body gets its ports from the group inputs and outputs drawn on a sheet, and
 * how its scripts and short description are gathered. The fixture draws symbols and links with a
 * CircuitBuilder; CollectGroupPorts sorts the named group ports into the body's groups and reports
 * problems to a compiler when it is given one. Port specifications come from the studio set by
 * KTSetStudio, a global that has to be installed before a lookup and cleared before the studio
 * goes. The remaining tests cover port types, the macro marks of symbols and the links at a
 * symbol.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vld/circuit/compiler.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/property.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/support.h"

using namespace vld::circuit::testing;

namespace {

// Codes of gains whose PAR1 range the test chooses.
constexpr int kRangedGain = 0x7F0;

// The staged specifications, with gains of chosen PAR1 ranges under codes of their own.
class RangeStudio : public IKTStudio {
public:
    // Only a reference is kept, so the owner of the table has to outlive the studio.
    explicit RangeStudio(const CCmpSpecTable& table) : m_table(table) {}
    const CmpSpec* GetCmpSpec(int code) const override {
        auto it = m_extra.find(code);
        // An added gain wins over the staged table. The pointer leads into the map, whose entries
        // stay where they are when more gains are added.
        return it != m_extra.end() ? &it->second : m_table.GetCmpSpec(code);
    }
    int GetDeviceFamily() const override { return 0; }
    bool IsMacroDesign() const override { return true; }
    int AddGain(float min, float max) {
        // Nothing is removed from m_extra, so its size gives an unused code each time: 0x7F0 for
        // the first gain, 0x7F1 for the second.
        const int code = kRangedGain + static_cast<int>(m_extra.size());
        // A copy of the plain gain's specification, so that only the PAR1 range differs and the
        // table stays as it is.
        CmpSpec spec = *m_table.GetCmpSpec(kGain);
        PortSpec* par = spec.FindPort("PAR", 1);
        par->m_minimum = min;
        par->m_maximum = max;
        m_extra[code] = spec;
        return code;
    }

private:
    const CCmpSpecTable& m_table;
    std::map<int, CmpSpec> m_extra;
};

// Draws on one sheet and collects from it. A test calls Place, GroupIn, GroupOut and Link, hands
// Sheet() to CollectGroupPorts and reads the outcome through Names and Messages.
class GroupPorts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_builder.Loaded());
        KTSetStudio(&m_studio);
        m_compiler.SetOutputPane(&m_output);
    }
    // Clears the global before m_studio is destroyed with the fixture; it runs even when SetUp
    // stopped early.
    void TearDown() override { KTSetStudio(nullptr); }

    KTSymbol* Place(int code, const char* name = nullptr, int specCode = 0) {
        // Each symbol goes 100 further to the right while the height cycles through 0, 50 and 100,
        // so no two get the same position.
        KTSymbol* s = m_builder.Place(m_sheet, code, 100 * m_placed, 50 * (m_placed % 3));
        ++m_placed;
        EXPECT_NE(s, nullptr);
        if (name) s->SetLabelText(name, TRUE);
        // The builder has placed the symbol under code by now; from here on its specification is
        // looked up under specCode.
        if (specCode) s->SetCode(specCode);
        return s;
    }
    KTSymbol* GroupIn(const char* name) { return Place(kMacroGroupIn, name); }
    KTSymbol* GroupOut(const char* name) { return Place(kMacroGroupOut, name); }
    CODLinkComponent* Link(KTSymbol* from, const char* fromPort, KTSymbol* to, const char* toPort) {
        CODLinkComponent* link = m_builder.Link(m_sheet, from, fromPort, to, toPort);
        EXPECT_NE(link, nullptr);
        return link;
    }
    const CODComponentSet& Sheet() { return m_sheet.GetChildren(); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        // The prefix lets one comparison check the severity, the text and the order of the
        // problems.
        for (const auto& p : m_compiler.Problems()) out.push_back((p->isError ? "E:" : "W:") + p->message.str());
        return out;
    }
    static std::vector<std::string> Names(const CBigSymbol::PortGroup& group) {
        std::vector<std::string> out;
        for (const auto& p : group) out.push_back(p->m_name.str());
        return out;
    }

    CircuitBuilder m_builder;
    // Uses the table of m_builder and so has to be declared after it: members are constructed in
    // this order and destroyed in reverse.
    RangeStudio m_studio{m_builder.Table()};
    CKTModel m_sheet;
    CCircuitCompiler m_compiler;
    RecordingBuildOutput m_output;
    int m_placed = 0;
};

TEST_F(GroupPorts, GroupsByTheInnerPortsKind) {
    KTSymbol* in = GroupIn("In1");
    KTSymbol* par = GroupIn("Gain");
    KTSymbol* out = GroupOut("Out1");
    KTSymbol* gain = Place(kGain);
    KTSymbol* gain2 = Place(kGain);
    Link(in, "OUT1", gain, "INP1");
    Link(in, "OUT1", gain2, "INP1");  // a second link of one input joins the same port
    Link(par, "OUT1", gain, "PAR1");
    // Ends at the group output instead of starting there, so it does not count as a connection of
    // Out1 and leads to the warning expected below.
    Link(gain2, "OUT1", out, "INP1");
    // A group output's link ends at an inner output: it starts at the group output.
    KTSymbol* sink = Place(kSink);
    KTSymbol* out2 = GroupOut("Out2");
    Link(out2, "INP1", sink, "INP1");

    CBigSymbol body;
    ASSERT_TRUE(body.CollectGroupPorts(Sheet(), nullptr, &m_compiler));
    // The far end of the link decides the group of an input: Gain leads to PAR1 and goes to group
    // 1, In1 leads to INP1 and goes to group 2.
    EXPECT_EQ(Names(body.Group(1)), std::vector<std::string>{"Gain"});
    EXPECT_EQ(Names(body.Group(2)), std::vector<std::string>{"In1"});
    // Out2 goes to group 3 although its link ends at a port named INP1: for a group output the
    // name of the far port does not make it an input.
    EXPECT_EQ(Names(body.Group(3)), std::vector<std::string>{"Out2"});
    EXPECT_TRUE(body.Group(4).empty());
    EXPECT_EQ(body.Group(2)[0]->m_type, 'A');
    // The port takes over the value that the linked parameter has on the gain.
    EXPECT_FLOAT_EQ(body.Group(1)[0]->m_value, gain->GetParameter(1));
    // Out1 has no link starting at it.
    EXPECT_EQ(Messages(), std::vector<std::string>{"W:No connection to Out1"});
}

TEST_F(GroupPorts, ProblemsOfLinksAndNames) {
    GroupIn("Lonely");
    // The label NoName is treated like a missing name, so this symbol gets two warnings, the one
    // about the name first.
    GroupIn("NoName");
    KTSymbol* out = GroupOut("Out");
    KTSymbol* a = Place(kSink);
    KTSymbol* b = Place(kSink);
    Link(out, "INP1", a, "INP1");
    Link(out, "INP1", b, "INP1");
    CBigSymbol body;
    ASSERT_TRUE(body.CollectGroupPorts(Sheet(), nullptr, &m_compiler));
    // The problems come in the order the symbols were placed: one for Lonely, two for NoName, one
    // for Out. Group inputs without a link get the GrpOut wording too.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"W:No link connects to GrpOut Symbol", "W:No name specified",
                                                    "W:No link connects to GrpOut Symbol",
                                                    "W:Multiple inputs for group port"}));
    // Warnings alone do not make the collection fail, and Out gives a single port in spite of its
    // two links.
    ASSERT_EQ(body.Group(3).size(), 1u);
    EXPECT_TRUE(body.Group(1).empty() && body.Group(2).empty());
}

TEST_F(GroupPorts, RangesNarrowAndConflict) {
    struct Case {
        float min1, max1, min2, max2;
        bool ok;
        float min, max;
        std::vector<std::string> messages;
    };
    // The ranges of both gains are intersected. 0 to 100 with 10 to 50 leaves 10 to 50, and the
    // texts for both limits arrive joined in one warning. 0 to 5 with 10 to 20 would leave a
    // minimum of 10 above a maximum of 5, which is an error.
    const std::vector<Case> cases = {
        {0, 100, 10, 50, true, 10, 50,
         {"W:P has different minimum value specification.P has different maximum value specification."}},
        {0, 5, 10, 20, false, 0, 0,
         {"E:P has conflict minimum, maximum value specification."}},
    };
    for (const Case& c : cases) {
        // A sheet and a compiler for each case keep links and problems apart; only the position
        // counter and the studio's added gains carry on.
        CKTModel sheet;
        CCircuitCompiler compiler;
        compiler.SetOutputPane(&m_output);
        const auto place = [&](int code, int specCode) {
            KTSymbol* s = m_builder.Place(sheet, code, 100 * m_placed++, 0);
            // Placed as a plain gain first, then given the code under which AddGain stored the
            // chosen range.
            if (specCode) s->SetCode(specCode);
            return s;
        };
        KTSymbol* in = place(kMacroGroupIn, 0);
        in->SetLabelText("P", TRUE);
        KTSymbol* g1 = place(kGain, m_studio.AddGain(c.min1, c.max1));
        KTSymbol* g2 = place(kGain, m_studio.AddGain(c.min2, c.max2));
        // 80 lies inside the first gain's 0 to 100 but above the common maximum of 50, so the
        // collected value shows whether it was clamped.
        g1->SetParameter(1, 80.0f);
        ASSERT_NE(m_builder.Link(sheet, in, "OUT1", g1, "PAR1"), nullptr);
        ASSERT_NE(m_builder.Link(sheet, in, "OUT1", g2, "PAR1"), nullptr);

        CBigSymbol body;
        // An entry from before the call tells the outcomes apart: success replaces it, failure
        // keeps it.
        body.Group(1).push_back(std::make_unique<CDiagramPortStruct>());
        body.Group(1)[0]->m_name = "Before";
        EXPECT_EQ(body.CollectGroupPorts(sheet.GetChildren(), nullptr, &compiler), c.ok);
        std::vector<std::string> messages;
        for (const auto& p : compiler.Problems()) messages.push_back((p->isError ? "E:" : "W:") + p->message.str());
        EXPECT_EQ(messages, c.messages);
        ASSERT_EQ(body.Group(1).size(), 1u);
        const CDiagramPortStruct& port = *body.Group(1)[0];
        if (!c.ok) {
            EXPECT_EQ(port.m_name, "Before");  // a failed collection leaves the groups
            continue;
        }
        EXPECT_EQ(port.m_name, "P");
        EXPECT_FLOAT_EQ(port.m_min, c.min);
        EXPECT_FLOAT_EQ(port.m_max, c.max);
        EXPECT_FLOAT_EQ(port.m_value, 50.0f);  // 80 clamped into the narrowed range
    }
}

TEST_F(GroupPorts, NameClashIsFatal) {
    KTSymbol* gain = Place(kGain);
    // Both group inputs are named X, but one leads to an input and the other to a parameter, so
    // one name would belong to two groups.
    Link(GroupIn("X"), "OUT1", gain, "INP1");
    Link(GroupIn("X"), "OUT1", gain, "PAR1");
    CBigSymbol body;
    // Put in beforehand to show that neither of the two failed attempts touches the groups.
    body.Group(2).push_back(std::make_unique<CDiagramPortStruct>());
    // Without a reporter the collection fails; with one, the problem ends the compile.
    EXPECT_FALSE(body.CollectGroupPorts(Sheet(), nullptr, nullptr));
    try {
        body.CollectGroupPorts(Sheet(), nullptr, &m_compiler);
        // Reached only when nothing was thrown; without it the test would pass if the clash went
        // unreported.
        ADD_FAILURE() << "no fatal problem";
    } catch (const KTCompileError& e) {
        EXPECT_STREQ(e.text(), "X connects to different type of port.");
    }
    EXPECT_EQ(body.Group(2).size(), 1u);
    EXPECT_TRUE(body.Group(1).empty());
}

TEST_F(GroupPorts, CollectingAgainKeepsTheOrder) {
    KTSymbol* sum = Place(kSum);
    Link(GroupIn("A"), "OUT1", sum, "INP1");
    Link(GroupIn("B"), "OUT1", sum, "INP2");
    CBigSymbol previous;
    ASSERT_TRUE(previous.CollectGroupPorts(Sheet(), nullptr, nullptr));
    ASSERT_EQ(Names(previous.Group(2)), (std::vector<std::string>{"A", "B"}));
    std::swap(previous.Group(2)[0], previous.Group(2)[1]);  // the user's order
    KTSymbol* gain = Place(kGain);
    Link(GroupIn("C"), "OUT1", gain, "INP1");
    CBigSymbol body;
    // Names known from previous come first and in its order, B and A; C is new and goes to the
    // end.
    ASSERT_TRUE(body.CollectGroupPorts(Sheet(), &previous, nullptr));
    EXPECT_EQ(Names(body.Group(2)), (std::vector<std::string>{"B", "A", "C"}));
}

TEST(PortCheck, PortNamesWithoutASpecPort) {
    CircuitBuilder builder;
    ASSERT_TRUE(builder.Loaded());
    TableStudio studio(builder.Table());
    KTSetStudio(&studio);
    SmartPtr<KTSymbol> gain = builder.Make(kGain);
    // The names fail for different reasons: empty, too short, no number, a letter in place of the
    // number, a number the gain has no port for, and an unknown prefix.
    for (const char* name : {"", "PA", "PAR", "PARx", "PAR9", "XYZ1"}) {
        CODCirclePort port(gain.get());
        port.SetName(name);
        CDiagramPortStruct record;
        record.m_name = "N";
        CString error, warning;
        record.CheckPortCompatibility(gain.get(), &port, error, warning);
        EXPECT_EQ(error, "N has incorrect component specification, contact VLD.") << name;
        // No type was found, so the field holds -1 and not a type letter.
        EXPECT_EQ(record.m_type, -1);
    }
    // studio is a local variable, so the global must not point to it after the test.
    KTSetStudio(nullptr);
}

TEST(BodyTexts, ShortDescription) {
    // The result is the text between the label and the line end, without the blanks around it.
    // With no line end, or with no label, it is empty.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Description:  A filter  \r\nCompatibility:x\r\n", "A filter"},
        {"Description:  no line end", ""},
        {"\r\n", ""},
    };
    for (const auto& [description, expected] : cases) {
        CBigSymbol body;
        body.m_description = description;
        EXPECT_EQ(body.GetShortDescription(), expected) << description;
    }
}

TEST(BodyTexts, ScriptsOfTheInnerComponents) {
    CBigSymbol body;
    // kind goes into parameter 2, which decides whether CollectScriptText returns a script for 0
    // or for 1; par5 is the row script of a parameter component.
    const auto add = [&](int code, const char* name, int kind, const char* par1, const char* par5) {
        auto* s = new KTSymbol;
        s->SetCode(code);
        s->SetLabelText(name, TRUE);
        s->SetParameter(2, static_cast<float>(kind));
        s->SetStringParameter(1, par1);
        s->SetStringParameter(5, par5);
        body.AddComponent(s);
    };
    add(kMacroScript, "s1", 0, "a = 1", "");
    add(kMacroScript, "s2", 1, "dialog", "");
    add(kMacroScript, "s3", 0, "b = 2", "");
    add(kMacroParameter, "Gain", 0, "", "row()");
    add(kMacroParameter, "Plain", 0, "", "");
    // s1 and s3 are joined in the order they were added, each closed by a line break; s2 has kind
    // 1 and is left out.
    EXPECT_EQ(body.CollectScriptText(0), "a = 1\r\nb = 2\r\n");
    EXPECT_EQ(body.CollectScriptText(1), "dialog\r\n");
    std::vector<CString> rows;
    body.CollectRowScripts(rows);
    // Plain has no row script and gives no entry. The name in braces ahead of the code ties a row
    // to its parameter.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "{Gain}\r\nrow()\r\n");
}

// The marker that chose a script's editor, and the one line break after it, are no code; a
// component with no code adds nothing.
TEST(BodyTexts, ScriptsWithoutTheirMarker) {
    // One line break, CR LF or LF, goes with the marker; in the fourth case the second one stays
    // in the code. The marker counts only in this spelling, so [script] is kept as text. Code made
    // of blanks alone becomes empty.
    const struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"[Script]\r\nSub Main()\r\nEnd Sub", "Sub Main()\r\nEnd Sub"},
        {"[Script]\nSub Main()", "Sub Main()"},
        {"[Script]Sub Main()", "Sub Main()"},
        {"[Script]\r\n\r\nx = 1", "\r\nx = 1"},
        {"Sub Main()", "Sub Main()"},
        {"[script]x", "[script]x"},
        {"[Script]", ""},
        {"[Script]\r\n  \r\n", ""},
        {" \t", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptCode(c.text), c.code) << c.text;

    CBigSymbol body;
    // The second text is nothing but the marker, and the expected script has no blank line for it.
    // Parameter 2 is not set here, and the scripts still count as kind 0.
    for (const char* text : {"[Script]\r\na = 1", "[Script]\r\n", "[Script]b = 2"}) {
        auto* s = new KTSymbol;
        s->SetCode(kMacroScript);
        s->SetStringParameter(1, text);
        body.AddComponent(s);
    }
    auto* row = new KTSymbol;
    row->SetCode(kMacroParameter);
    row->SetLabelText("Gain", TRUE);
    // The marker has to go before the name in braces is put in front, or it would end up in the
    // middle of the row.
    row->SetStringParameter(5, "[Script]\r\nrow()");
    body.AddComponent(row);
    EXPECT_EQ(body.CollectScriptText(0), "a = 1\r\nb = 2\r\n");
    std::vector<CString> rows;
    body.CollectRowScripts(rows);
    EXPECT_EQ(rows, std::vector<CString>{"{Gain}\r\nrow()\r\n"});
}

TEST(Support, MacroSymbolMarks) {
    SmartPtr<CODSymbolComponent> plain(new CODSymbolComponent);
    SmartPtr<CODSymbolComponent> macro(new CODSymbolComponent);
    SmartPtr<CODSymbolComponent> off(new CODSymbolComponent);
    // Carries the mark set to TRUE but is no CODSymbolComponent, so the mark does not count.
    SmartPtr<CODComponent> notSymbol(new CODComponent);
    macro->AddProperty(CODBoolProperty(kPropMacroSymbol, TRUE));
    macro->AddProperty(CODBoolProperty(kPropMacroDesignSymbol, TRUE));
    off->AddProperty(CODBoolProperty(kPropMacroSymbol, FALSE));
    notSymbol->AddProperty(CODBoolProperty(kPropMacroSymbol, TRUE));
    EXPECT_TRUE(IsMacroSymbol(macro.get()));
    EXPECT_TRUE(IsMacroDesignSymbol(macro.get()));
    // plain has no mark, off has it set to FALSE and notSymbol has the wrong type. The casts give
    // the list one element type.
    for (CODComponent* c : {static_cast<CODComponent*>(plain.get()), static_cast<CODComponent*>(off.get()), notSymbol.get()})
        EXPECT_FALSE(IsMacroSymbol(c));
    EXPECT_FALSE(IsMacroDesignSymbol(plain.get()));
    EXPECT_FALSE(IsMacroSymbol(nullptr));
    EXPECT_FALSE(IsMacroDesignSymbol(nullptr));
}

TEST(Support, PortTypesAndLinksAtASymbol) {
    CircuitBuilder builder;
    ASSERT_TRUE(builder.Loaded());
    TableStudio studio(builder.Table());
    CKTModel sheet;
    KTSymbol* gain = builder.Place(sheet, kGain, 0, 0);
    KTSymbol* sink = builder.Place(sheet, kSink, 200, 0);
    KTSymbol* sink2 = builder.Place(sheet, kSink, 200, 100);
    CODLinkComponent* a = builder.Link(sheet, gain, "OUT1", sink, "INP1");
    CODLinkComponent* b = builder.Link(sheet, gain, "OUT1", sink2, "INP1");
    ASSERT_TRUE(a && b);

    int type = 0;
    // The specifications come from the studio, so even a good port has no type until one is
    // installed.
    EXPECT_FALSE(LookupPortType(gain, a->GetStartPort(), type));  // no studio
    KTSetStudio(&studio);
    ASSERT_TRUE(LookupPortType(gain, a->GetStartPort(), type));
    EXPECT_EQ(type, 'A');
    CODCirclePort odd(gain);
    // One name is too short, one has no number, and one has a number for which the gain has no
    // output.
    for (const char* name : {"OU", "OUTx", "OUT9"}) {
        odd.SetName(name);
        EXPECT_FALSE(LookupPortType(gain, &odd, type)) << name;
    }
    EXPECT_FALSE(LookupPortType(nullptr, a->GetStartPort(), type));
    EXPECT_FALSE(LookupPortType(gain, nullptr, type));
    KTSetStudio(nullptr);

    // a is in the list beforehand; the result is a, b and not a, a, b, because the call empties
    // the list before it collects.
    std::vector<CODLinkComponent*> links{a};
    EXPECT_EQ(CollectLinksAtSymbol(&sheet.GetChildren(), gain, links, false), 2);
    EXPECT_EQ(links, (std::vector<CODLinkComponent*>{a, b}));
    // With true the links ending at the symbol are collected: b ends at sink2, while nothing ends
    // at gain.
    EXPECT_EQ(CollectLinksAtSymbol(&sheet.GetChildren(), sink2, links, true), 1);
    EXPECT_EQ(links, std::vector<CODLinkComponent*>{b});
    EXPECT_EQ(CollectLinksAtSymbol(&sheet.GetChildren(), gain, links, true), 0);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(CollectLinksAtSymbol(nullptr, gain, links, false), 0);
}

}  // namespace
