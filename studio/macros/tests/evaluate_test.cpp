/*
 * Checks how a placed macro is evaluated and compiled, from its design script to the circuit. A
 * macro is drawn on a design sheet, turned into a CBigSymbol and placed as a CDiagramSymbol.
 * EvaluateForCompile runs the design script and leaves items such as Amp.Gain.val=1; in
 * m_resultText; ApplyMacroValues carries them into the expanded inner components,
 * ApplyDesignResults onto the face. MacroEval tests these steps singly, MacroCompile inserts the
 * macro from a file into a document and runs the compiler. Studio, dialogs and services are
 * globals that the tests have to clear again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/netlist.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clock.h"
#include "vld/diagram/link.h"
#include "vld/circuit/porttype.h"
#include "vld/diagram/property.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/macrodialogs.h"
#include "vld/macros/services.h"
#include "vld/macros/smartvalue.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/msgbox.h"
#include "vld/script.h"
#include "vld/testing.h"

using namespace vld::circuit::testing;

namespace {

constexpr int kIterator = 411, kHopIn = 404, kParTag = 416;

// body has to end with a line break, or End Sub would stand on its last line.
std::string Script(const std::string& body) { return "Sub Main()\n" + body + "End Sub\n"; }

// Draws a macro on a sheet of its own and places it as a symbol.
class MacroEval : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_builder.Loaded());
        KTSetStudio(&m_studio);
    }
    void TearDown() override { KTSetStudio(nullptr); }

    KTSymbol* Draw(int code, const char* name, int x, int y) {
        KTSymbol* s = m_builder.Place(m_design, code, x, y);
        EXPECT_NE(s, nullptr) << code;
        if (s && name) s->SetLabelText(name, TRUE);
        return s;
    }
    void Link(KTSymbol* from, const char* fromPort, KTSymbol* to, const char* toPort) {
        EXPECT_NE(m_builder.Link(m_design, from, fromPort, to, toPort), nullptr) << fromPort << " " << toPort;
    }
    KTSymbol* ScriptComponent(const std::string& text, int kind = 0) {
        KTSymbol* s = Draw(kMacroScript, "Design", 0, 900);
        s->SetStringParameter(1, CString(text));
        // Kind 0 is a design script, kind 1 a script for the configure dialog.
        s->SetParameter(2, static_cast<float>(kind));
        return s;
    }
    // The body of the design sheet and a symbol of it.
    CDiagramSymbol* Place() {
        // The ports are collected and the drawing is made from the same components, then the body
        // is attached to a new symbol. Each call replaces m_body and m_symbol, so a pointer from
        // an earlier call must not be used after the next one.
        m_body = std::make_unique<CBigSymbol>();
        m_body->m_name = "Macro";
        EXPECT_TRUE(m_body->CollectGroupPorts(m_design.GetChildren(), nullptr, nullptr));
        EXPECT_TRUE(m_body->CreateDiagramSymbol(m_design.GetChildren(), &m_dc));
        m_symbol = new CDiagramSymbol;
        EXPECT_TRUE(m_symbol->AttachBigSymbol(m_body.get(), &m_dc, 6, 6, ""));
        return m_symbol.get();
    }
    // The expanded inner components named so.
    std::vector<KTSymbol*> Expanded(const char* name) const {
        std::vector<KTSymbol*> out;
        for (CODComponent* c : m_symbol->ExpandedComponents())
            if (auto* s = dynamic_cast<KTSymbol*>(c); s && s->GetLabel() == name) out.push_back(s);
        return out;
    }
    KTSymbol* One(const char* name) const {
        const auto found = Expanded(name);
        EXPECT_EQ(found.size(), 1u) << name;
        // With several matches the first is returned, so the wrong count is reported and the test
        // can go on; only no match at all gives null.
        return found.empty() ? nullptr : found.front();
    }

    CircuitBuilder m_builder;
    // Uses the table in m_builder and so has to be declared after it.
    TableStudio m_studio{m_builder.Table()};
    CKTModel m_design;
    CMeasuringDC m_dc;
    std::unique_ptr<CBigSymbol> m_body;
    SmartPtr<CDiagramSymbol> m_symbol;
    CCircuitCompiler m_compiler;
};

TEST_F(MacroEval, ResultValuesMatchOnlyAtTheStartOfAnItem) {
    CDiagramSymbol* s = Place();
    // In1.Name.str also occurs inside AIn1.Name.str, starting at its second letter. A plain text
    // search would find that item first and return Wrong.
    s->m_resultText = "AIn1.Name.str=Wrong;In1.Name.str=Right;Title.str=a\\nb;In1.Color.val=255;";
    EXPECT_EQ(s->GetResultValue("In1.Name.str"), "Right");
    EXPECT_EQ(s->GetResultValue("Name.str"), "");
    // The item holds a backslash and an n, which come back as one line feed.
    EXPECT_EQ(s->GetResultValue("Title.str"), "a\nb");
    EXPECT_EQ(s->GetResultInt("In1.Color.val"), 255);
    EXPECT_EQ(s->GetResultInt("Missing"), 0);
    // The first item has no semicolon in front of it, and this one has none behind it either.
    s->m_resultText = "In1.Name.str=First";
    EXPECT_EQ(s->GetResultValue("In1.Name.str"), "First");
}

TEST_F(MacroEval, NamePatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A star is a wildcard only at the end of the pattern. Amp* takes amplifier and also Amp, with
    // nothing after the prefix; in Amp*x the star is an ordinary character, which Ampx lacks.
    // Upper and lower case are the same.
    const Case cases[] = {{"Amp*", "amplifier", true}, {"Amp*", "Amp", true},   {"Amp*", "Gain", false},
                          {"Amp*x", "Amp*x", true},    {"Amp*x", "AMP*X", true}, {"Amp*x", "Ampx", false},
                          {"Gain1", "gain1", true},    {"Gain1", "Gain12", false}, {"*", "anything", true}};
    for (const auto& c : cases)
        EXPECT_EQ(CDiagramSymbol::MatchComponentName(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(MacroEval, QualifiedVariablesAndChannelCount) {
    KTSymbol* p = Draw(kMacroParameter, "Gain", 0, 0);
    p->SetParameter(1, 2);
    // String parameter 3 gives the variable its value: VALUE=1 for Gain and, below, VALUE=2 for
    // Gain2.
    p->SetStringParameter(3, "1");
    KTSymbol* p2 = Draw(kMacroParameter, "Gain2", 0, 100);
    p2->SetParameter(1, 2);
    p2->SetStringParameter(3, "2");
    CDiagramSymbol* s = Place();
    // Each variable name gets the instance number behind it, so placed macros with different
    // numbers keep their variables apart.
    const std::string suffix = "_Q" + std::to_string(s->GetInstance());
    const std::string list = s->BuildQualifiedVarList().str();
    EXPECT_NE(list.find("NAME=Gain" + suffix + ";VALUE=1;TYPE=D;\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("NAME=Gain2" + suffix + ";VALUE=2;"), std::string::npos) << list;
    // SampFreq is not drawn on the sheet: the list adds it by itself.
    EXPECT_NE(list.find("NAME=SampFreq" + suffix + ";"), std::string::npos) << list;

    // Only the channel request kind counts; nChan, nChannels or neither.
    EXPECT_EQ(s->SetChannelCount(nullptr, 1, true, "4"), 0);
    EXPECT_EQ(s->SetChannelCount(nullptr, 2, false, "4"), 0);
    EXPECT_EQ(s->SetChannelCount(nullptr, 2, true, "4"), 0);
    for (const char* name : {"nChan", "nChannels"}) {
        // Before this the text had no variable for the channels, and the same calls with kind 2
        // gave 0. Now they give 1 and change VALUE from 2 to 8, whichever way the flag is set.
        s->m_varText = CString("NAME=") + name + ";TYPE=L;VALUE=2;\r\n";
        EXPECT_EQ(s->SetChannelCount(nullptr, 2, false, "8"), 1) << name;
        EXPECT_EQ(s->SetChannelCount(nullptr, 2, true, "8"), 1) << name;
        CSmartList vars;
        vars.ParseText(s->m_varText);
        EXPECT_EQ(vars.GetIntByName(name), 8) << name;
    }
}

TEST_F(MacroEval, ResultItemsSetTheInnerComponents) {
    KTSymbol* gain1 = Draw(kGain, "Gain1", 0, 0);
    Draw(kGain, "Amp1", 0, 100);
    Draw(kGain, "amplifier", 0, 200);
    Draw(kGain, "Amp*x", 0, 300);
    KTSymbol* sw = Draw(kGain, "Sw1", 200, 0);
    KTSymbol* sink = Draw(kSink, "Out", 400, 0);
    // Both links of the sheet touch Sw1, so disabling it has to take away every link of the
    // expanded macro.
    Link(gain1, "OUT1", sw, "INP1");
    Link(sw, "OUT1", sink, "INP1");
    Draw(kHopIn, "Sync", 0, 400);
    Draw(kHopIn, "@Bus", 0, 500);
    Draw(kParTag, "%Level", 0, 600);
    Draw(kParTag, "Plain", 0, 700);
    CDiagramSymbol* s = Place();
    // Register items are written into this document. It lives through all the cases, while the
    // inner components are expanded anew for each one.
    CKTDoc doc;
    m_compiler.SetRunDocument(&doc);
    const CString suffix = s->InstanceSuffix();

    struct Case {
        const char* result;
        std::function<void()> check;
    };
    // The order matters for the register items: the 16 set in word 3 is cleared by the next case,
    // which also puts 5 into word 4, and the case after that still expects the 5. The component
    // items do not carry over: Gain1 is back at 1 after the first case has set it to 0.5.
    const Case cases[] = {
        {"Gain1.Gain.val=0.5;", [&] { EXPECT_FLOAT_EQ(One("Gain1")->GetParameter(1), 0.5f); }},
        {"Gain1.Gain.str=loud;", [&] { EXPECT_EQ(One("Gain1")->GetStringParameter(1), "loud"); }},
        {"Amp*.Gain.val=2;",
         [&] {
             // Names are compared without regard to case, so amplifier is set as well, while Gain1
             // keeps its 1.
             EXPECT_FLOAT_EQ(One("Amp1")->GetParameter(1), 2.0f);
             EXPECT_FLOAT_EQ(One("amplifier")->GetParameter(1), 2.0f);
             EXPECT_FLOAT_EQ(One("Gain1")->GetParameter(1), 1.0f);
         }},
        {"Amp*x.Gain.val=3;",
         [&] {
             // The star stands inside the pattern and is taken literally. Amp1 is at 1 again, so
             // the 2 from the case before is gone too.
             EXPECT_FLOAT_EQ(One("Amp*x")->GetParameter(1), 3.0f);
             EXPECT_FLOAT_EQ(One("Amp1")->GetParameter(1), 1.0f);
         }},
        {"Gain1.strid.str=Renamed;", [&] { EXPECT_EQ(Expanded("Renamed").size(), 1u); }},
        {"Sw1.Disable.val=1;",
         [&] {
             EXPECT_TRUE(Expanded("Sw1").empty());
             for (CODComponent* c : s->ExpandedComponents())
                 if (dynamic_cast<CODLinkComponent*>(c)) ADD_FAILURE() << "a link of Sw1 stayed";
         }},
        {"Sw1.Disable.val=0;", [&] { EXPECT_EQ(Expanded("Sw1").size(), 1u); }},
        {"SetCfgReg.3.val=16;", [&] { EXPECT_EQ(doc.ConfigWords()[3], 16); }},
        {"ClearCfgReg.3.val=16;SetCfgReg.4.val=5;", [&] { EXPECT_EQ(doc.ConfigWords()[3], 0); }},
        // Not a register: 25 is past the last, and an index that is no number changes nothing
        // (it must not become word 0).
        {"SetCfgReg.25.val=1;SetCfgReg.x3.val=1;SetCfgReg..val=1;SetCfgReg.3.str=1;", [&] {
             EXPECT_EQ(doc.ConfigWords()[0], 0);
             EXPECT_EQ(doc.ConfigWords()[4], 5);
         }},
        {"", [&] { EXPECT_EQ(s->ExpandedComponents().size(), 12u); }},
    };
    // Each round expands the drawn body again before its items are applied. The last case has no
    // items and so keeps all 12 components, ten symbols and two links.
    for (const auto& c : cases) {
        s->m_resultText = c.result;
        ASSERT_TRUE(s->ApplyMacroValues(m_compiler, 0)) << c.result;
        SCOPED_TRACE(c.result);
        c.check();
    }
    // Local names: hops not beginning with "@" get the suffix in front, tags beginning with
    // "%" behind.
    EXPECT_EQ(Expanded((suffix + "Sync").GetString()).size(), 1u);
    // Names with the leading sign of the other kind stay as they are: a hop beginning with "@" and
    // a tag without "%" get no suffix.
    EXPECT_EQ(Expanded("@Bus").size(), 1u);
    EXPECT_EQ(Expanded(("%Level" + suffix).GetString()).size(), 1u);
    EXPECT_EQ(Expanded("Plain").size(), 1u);
    // The drawn body is never changed.
    EXPECT_FLOAT_EQ(gain1->GetParameter(1), 1.0f);
    EXPECT_EQ(gain1->GetLabel(), "Gain1");
}

TEST_F(MacroEval, DesignScriptsThroughTheEngine) {
    Draw(kSum, "Mix", 0, 0);
    // A text given to SetCmpPar becomes a str item, where a number would become a val item;
    // SetMacDsp writes an item for the star instead of a component.
    ScriptComponent(Script(" VLD.SetMacDsp 3\n VLD.SetCmpPar \"Mix.strid\", \"Left\"\n"));
    CDiagramSymbol* s = Place();
    // With no document there are no several processors to choose from, so the dsp item stays in
    // the text but m_processor remains 0.
    m_compiler.SetRunDocument(nullptr);
    s->EvaluateForCompile(m_compiler);
    EXPECT_EQ(s->m_resultText, "*.dsp.val=3;Mix.strid.str=Left;");
    EXPECT_EQ(s->m_processor, 0) << "one processor: no choice";
    // The strid item renames the inner component, so Mix is found as Left afterwards.
    ASSERT_TRUE(s->ApplyMacroValues(m_compiler, 0));
    EXPECT_EQ(Expanded("Left").size(), 1u);

    struct Case {
        const char* script;
        const char* error;  // the start of the error text
    };
    const Case failures[] = {
        {"Sub Main()\n VLD.LogError \"No good\"\nEnd Sub\n", "No good"},
        {"Sub Main()\n Dim x\n x = 1 / 0\nEnd Sub\n", "Error executing VB code: \n"},
    };
    for (const auto& f : failures) {
        CString result, error;
        EXPECT_FALSE(RunMacroDesignScript("", f.script, result, error)) << f.script;
        // rfind with position 0 can match only at the start, so the rest of the message is left
        // open.
        EXPECT_EQ(error.str().rfind(f.error, 0), 0u) << error;
        EXPECT_TRUE(result.IsEmpty());
    }
    // Both strings are filled beforehand to show that an empty script succeeds and clears them.
    CString result = "old", error = "old";
    EXPECT_TRUE(RunMacroDesignScript("", "", result, error));
    EXPECT_TRUE(result.IsEmpty() && error.IsEmpty());
}

TEST_F(MacroEval, ResultsRelabelAndRecolourTheFace) {
    Draw(kMacroGroupIn, "In1", 0, 0);
    Draw(kMacroGroupIn, "In2", 0, 100);
    KTSymbol* g1 = Draw(kGain, "G1", 200, 0);
    KTSymbol* g2 = Draw(kGain, "G2", 200, 100);
    // In1 and In2 were drawn first, so they are children 0 and 1 of the design sheet.
    Link(static_cast<KTSymbol*>(m_design.GetChild(0)), "OUT1", g1, "INP1");
    Link(static_cast<KTSymbol*>(m_design.GetChild(1)), "OUT1", g2, "INP1");
    CDiagramSymbol* s = Place();
    s->m_resultText = "In1.Name.str=Left;In1.Append.str= (dB);In1.Color.val=255;In1.Type.str=L;"
                      "In2.Disable.val=1;Title.str=Stereo;Title.Color.val=16;Title2.str=Two\\nlines;Error.str=Oops;";
    s->ApplyDesignResults();
    auto text = [&](int i) { return dynamic_cast<CODTextComponent*>(s->GetChild(i))->GetText(); };
    auto colour = [&](int i) {
        DWORD v = 0;
        s->GetChild(i)->GetValue(OD_PROP_FONT_COLOR, v);
        return v;
    };
    auto visible = [&](int i) {
        // Starts at -1, which is neither shown nor hidden, so a value that was not read cannot
        // pass the checks below.
        int v = -1;
        s->GetChild(i)->GetValue(OD_PROP_VISIBLE, v);
        return v;
    };
    // Children 8 and 9 of the face are the label and the coloured shape of In1, 10 and 11 those of
    // In2. The Append text is put behind the Name text.
    EXPECT_EQ(text(8), "Left (dB)");
    EXPECT_EQ(colour(8), 255u);
    int type = 0;
    // The Type item changes the port itself and also the fill of its shape, which follows the
    // colour of the new type.
    s->GetPort(0)->GetValue(218, type);
    EXPECT_EQ(type, 'L');
    DWORD fill = 0;
    s->GetChild(9)->GetValue(OD_PROP_FILL_COLOR, fill);
    EXPECT_EQ(fill, PortTypeColor('L'));
    EXPECT_EQ(visible(9), 1);
    // A disabled port keeps its text, but the label turns grey and the shape is hidden.
    EXPECT_EQ(text(10), "In2");
    EXPECT_EQ(colour(10), 0xA0A0A0u);
    EXPECT_EQ(visible(11), 0);
    EXPECT_EQ(text(CDiagramSymbol::kTitle), "Stereo");
    EXPECT_EQ(colour(CDiagramSymbol::kTitle), 16u);
    EXPECT_EQ(text(CDiagramSymbol::kTitle2), "Two\nlines");
    EXPECT_EQ(text(CDiagramSymbol::kError), "Oops");
    // A symbol from a macro design file shows in the design colours.
    s->AddProperty(CODBoolProperty(kPropMacroDesignSymbol, TRUE));
    s->ApplyDesignResults();
    s->GetChild(0)->GetValue(OD_PROP_FILL_COLOR, fill);
    EXPECT_EQ(fill, 0xEEE8E8u);
}

TEST_F(MacroEval, ConfiguringThroughTheDialog) {
    KTSymbol* p = Draw(kMacroParameter, "Gain", 0, 0);
    p->SetParameter(1, 2);
    p->SetStringParameter(3, "1");
    p->SetStringParameter(5, "VLD.SetMacVar \"Gain\", 2");
    // This script runs only when the dialog is accepted: m_resultText is still empty after Cancel
    // and holds Amp.Gain.val=1; after the answer.
    ScriptComponent(Script(" VLD.SetCmpPar \"Amp.Gain\", 1\n"));
    ScriptComponent("Sub Main()\nEnd Sub", 1);
    CDiagramSymbol* s = Place();
    RecordingMacroDialogs dialogs;
    RecordingBoxes boxes;
    // No windows installed: cancelled.
    EXPECT_FALSE(s->ShowConfigureDialog(nullptr));
    SetMacroDialogs(&dialogs);
    // No answer is set yet, which counts as Cancel, but the request is recorded all the same.
    EXPECT_FALSE(s->ShowConfigureDialog(nullptr)) << "Cancel";
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // r refers into the recorded requests, so it is read before the dialog is shown again and adds
    // another.
    const MacroConfigureRequest& r = dialogs.requests[0];
    EXPECT_EQ(r.symbol, s);
    EXPECT_EQ(r.macroName, "Macro");
    // The line break at the end is not in the drawn script; it is added when the scripts are
    // collected.
    EXPECT_EQ(r.dialogScript, "Sub Main()\nEnd Sub\r\n");
    ASSERT_EQ(r.rowScripts.size(), 1u);
    EXPECT_EQ(r.rowScripts[0], "{Gain}\r\nVLD.SetMacVar \"Gain\", 2\r\n");
    // The dialog gets the plain variable name. With the suffix from BuildQualifiedVarList, the
    // semicolon would not follow Gain directly.
    EXPECT_NE(r.varText.Find("NAME=Gain;"), -1);
    EXPECT_TRUE(s->m_resultText.IsEmpty());

    // The answer replaces the shown name and the whole variable text.
    dialogs.configureAnswer = MacroConfigureResult{"Booster", "NAME=Gain;TYPE=D;VALUE=3;\r\n"};
    EXPECT_TRUE(s->ShowConfigureDialog(nullptr));
    EXPECT_EQ(s->GetDisplayName(), "Booster");
    EXPECT_EQ(s->m_varText, "NAME=Gain;TYPE=D;VALUE=3;\r\n");
    EXPECT_EQ(s->m_resultText, "Amp.Gain.val=1;") << "the design script ran";
    EXPECT_TRUE(boxes.shown.empty());
    // dialogs is a local variable and must not stay installed after the test.
    SetMacroDialogs(nullptr);
}

// A clock on which every look takes a second.
class RunningClock : public vld::time::Clock {
public:
    // Both kinds of time use the same counter, so a look at either one moves the other on as well.
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::time_point{} + Step(); }
    std::chrono::steady_clock::time_point steadyNow() const override { return std::chrono::steady_clock::time_point{} + Step(); }

private:
    std::chrono::seconds Step() const { return std::chrono::seconds(++m_looks); }
    // mutable because the clock functions are const and still have to count.
    mutable long m_looks = 0;
};

TEST_F(MacroEval, ALoopingDesignScriptStopsAtTheLimit) {
    RunningClock clock;
    // The script's time limit is reached after a number of looks at this clock instead of after
    // real waiting, so the endless loop ends quickly.
    vld::time::ScopedClock scoped(clock);
    std::vector<std::string> asked;
    // Answers Yes to the question about the running script. One entry in asked shows that the
    // question came once, and the error text shows that the answer ended the script.
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        asked.push_back(text);
        return vld::ui::IDYES;
    });
    CString result, error;
    EXPECT_FALSE(RunMacroDesignScript("", Script(" Do\n Loop\n").c_str(), result, error));
    // The presenter refers to asked, a local variable, so it is taken out before the test ends.
    vld::ui::setMessageBoxPresenter({});
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_NE(error.Find("Script terminated due to timeout."), -1) << error;
}

TEST_F(MacroEval, TheProcessorChoiceCountsOnlyAtTheStart) {
    CKTDoc doc;
    doc.SetDeviceWord(0xF0001);
    // Without several processors m_processor would stay 0 whatever the script says, and the checks
    // below would prove nothing.
    ASSERT_TRUE(doc.UsesMultipleProcessors());
    m_compiler.SetRunDocument(&doc);
    Draw(kGain, "Gain1", 0, 0);
    KTSymbol* script = ScriptComponent(Script(" VLD.SetMacDsp 2\n VLD.SetCmpPar \"Gain1.Gain\", 1\n"));
    CDiagramSymbol* first = Place();
    first->EvaluateForCompile(m_compiler);
    EXPECT_EQ(first->m_resultText, "*.dsp.val=2;Gain1.Gain.val=1;");
    // The dsp item stands first in the result text, so its 2 is taken.
    EXPECT_EQ(first->m_processor, 2);
    // The script is changed on the design sheet, so the macro is placed again to take up the new
    // text. Now the dsp item comes after the gain, and the processor stays 0.
    script->SetStringParameter(1, CString(Script(" VLD.SetCmpPar \"Gain1.Gain\", 1\n VLD.SetMacDsp 2\n")));
    CDiagramSymbol* second = Place();
    second->EvaluateForCompile(m_compiler);
    EXPECT_EQ(second->m_processor, 0);
    // A failing script stops the compile with its text.
    script->SetStringParameter(1, CString(Script(" VLD.LogError \"Bad macro\"\n")));
    CDiagramSymbol* failing = Place();
    try {
        failing->EvaluateForCompile(m_compiler);
        ADD_FAILURE() << "no compile error";
    } catch (const KTCompileError& e) {
        EXPECT_EQ(std::string(e.text()), "Design script of macro " + failing->GetDisplayName().str() + ": Bad macro\r\n")
            << e.text();
    }
}

// ---- the document and the compiler with the real services ---------------------------------------

class MacroCompile : public MacroEval {
protected:
    // The base class installs the studio first and the services follow; TearDown takes them away
    // in reverse order.
    void SetUp() override {
        MacroEval::SetUp();
        InstallMacroServices();
        m_frame.componentFolder = StagedComponentFolder();
        // The document is told that no processes are running, so the outcome does not depend on
        // the machine.
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
        m_doc.AddPage();
        m_doc.SelectPage(0);
        m_doc.SetPathName("/tmp/macro.khx");
    }
    void TearDown() override {
        UninstallMacroServices();
        MacroEval::TearDown();
    }
    static CODPortComponent* PortOf(CODSymbolComponent* s, const char* name) {
        for (int i = 0; i < s->GetPortCount(); ++i) {
            CString n;
            CODPortComponent* p = s->GetPort(i);
            // A port is found by the text in its property 212 or by its own name. GetValue is
            // asked only when the property is there, and n is compared only when it was read.
            if ((p->FindPropertyById(212) && p->GetValue(212, n) && n == name) || p->GetName() == name) return p;
        }
        return nullptr;
    }
    void Connect(CKTModel& sheet, CODSymbolComponent* from, const char* fromPort, CODSymbolComponent* to, const char* toPort) {
        CODPortComponent* a = PortOf(from, fromPort);
        CODPortComponent* b = PortOf(to, toPort);
        ASSERT_TRUE(a && b) << fromPort << " " << toPort;
        SmartPtr<CODLinkComponent> link(new CODLinkComponent);
        // The link is given the ports as well as their locations, so it is tied to them and not
        // just drawn between two points.
        ASSERT_TRUE(link->CreateFromPoints({a->GetLocation(), b->GetLocation()}, a, b));
        // link gives up its reference at the end of the function; from then on the sheet is what
        // keeps the link alive.
        sheet.AppendChild(link.get());
    }
    // A body that cannot compile: two sources on one input.
    CDiagramSymbol* PlaceFileWithTwoSourcesOnOneInput() {
        KTSymbol* a = Draw(kConst, "A", 0, 0);
        KTSymbol* b = Draw(kConst, "B", 0, 100);
        KTSymbol* sum = Draw(kSum, "Both", 200, 0);
        Link(a, "OUT1", sum, "INP1");
        // The second link onto INP1 can be drawn without complaint; the conflict shows only when
        // the document is compiled.
        Link(b, "OUT1", sum, "INP1");
        return PlaceFile();
    }
    // The design sheet written as "Amp.khm" and inserted into the document's first sheet.
    CDiagramSymbol* PlaceFile() {
        m_body = std::make_unique<CBigSymbol>();
        EXPECT_TRUE(m_body->CollectGroupPorts(m_design.GetChildren(), nullptr, nullptr));
        EXPECT_TRUE(m_body->CreateDiagramSymbol(m_design.GetChildren(), &m_dc));
        // The macro goes through a real file, so the symbol in the document is built from bytes
        // and m_body serves only as their source.
        const std::filesystem::path file = m_dir.path() / "Amp.khm";
        const std::vector<BYTE> bytes = WriteMacroFile(*m_body);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before it is inserted.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        CKTModel& sheet = *m_doc.GetPageModel(0);
        m_doc.InsertMacroFromFile(CString(file.string()));
        // The macro has to be the only child of the sheet, so this is called before other symbols
        // are placed there.
        EXPECT_EQ(sheet.GetChildCount(), 1) << ::testing::PrintToString(m_boxes.Texts());
        return sheet.GetChildCount() ? dynamic_cast<CDiagramSymbol*>(sheet.GetChild(0)) : nullptr;
    }
    std::vector<CKTSymbolNode*> Nodes(const char* label) {
        std::vector<CKTSymbolNode*> out;
        // A node can be without a symbol, so that is checked before the label is read.
        for (int i = 0; i < m_compiler.NodeCount(); ++i)
            if (m_compiler.Node(i).symbol && m_compiler.Node(i).symbol->GetLabel() == label) out.push_back(&m_compiler.Node(i));
        return out;
    }

    RecordingMainFrame m_frame;
    RecordingBoxes m_boxes;
    vld::testing::TempDir m_dir{"macro-compile"};
    CKTDoc m_doc;
};

TEST_F(MacroCompile, APlacedMacroIsExpandedIntoTheCircuit) {
    // Inside: In1 -> Amp -> Mix <- Level, Mix -> Out1; a repeated pair; the variable Gain sets Amp.
    KTSymbol* in = Draw(kMacroGroupIn, "In1", 0, 0);
    KTSymbol* amp = Draw(kGain, "Amp", 200, 0);
    KTSymbol* level = Draw(kConst, "Level", 200, 150);
    KTSymbol* mix = Draw(kSum, "Mix", 400, 0);
    KTSymbol* out = Draw(kMacroGroupOut, "Out1", 600, 0);
    Link(in, "OUT1", amp, "INP1");
    Link(amp, "OUT1", mix, "INP1");
    Link(level, "OUT1", mix, "INP2");
    // Drawn from the group output to the inner output, because only a link that starts at a group
    // output counts as its connection.
    Link(out, "INP1", mix, "OUT1");
    amp->SetFormula(1, "{Gain}");
    KTSymbol* gain = Draw(kMacroParameter, "Gain", 0, 300);
    gain->SetParameter(1, 2);
    // The first of the three numbers, 4, is the variable's value, which Amp receives through its
    // formula {Gain}.
    gain->SetStringParameter(3, "4,0,10");
    KTSymbol* it = Draw(kIterator, "Repeat", 0, 1000);
    it->SetParameter(1, 3);
    const CRect r = it->GetBounds();
    // Scales the iterator to 900 by 600 about its upper left corner. r.left and r.top therefore
    // stay valid, and the frame takes in the two symbols placed 40 and 300 from its left edge and
    // 100 below its top.
    it->Scale(900.0f / static_cast<float>(r.Width()), 600.0f / static_cast<float>(r.Height()), static_cast<float>(r.left),
              static_cast<float>(r.top));
    KTSymbol* rep = Draw(kConst, "RepK", r.left + 40, r.top + 100);
    KTSymbol* repSink = Draw(kSink, "RepS", r.left + 300, r.top + 100);
    Link(rep, "OUT1", repSink, "INP1");
    // x is the number of the copy, counted from 0, so the three repetitions give the constants 0,
    // 1 and 2.
    rep->SetFormula(1, "{x}");

    CDiagramSymbol* macro = PlaceFile();
    ASSERT_NE(macro, nullptr);
    CKTModel& sheet = *m_doc.GetPageModel(0);
    EXPECT_EQ(macro->GetDisplayName(), "Amp");
    EXPECT_EQ(macro->m_linkedPath, CString((m_dir.path() / "Amp.khm").string()));
    KTSymbol* src = m_builder.Place(sheet, kConst, -400, 0);
    src->SetLabelText("Src", TRUE);
    KTSymbol* dst = m_builder.Place(sheet, kSink, 600, 0);
    dst->SetLabelText("Dst", TRUE);
    // From outside, the macro's ports are found by the names of its group ports, In1 and Out1.
    Connect(sheet, src, "OUT1", macro, "In1");
    Connect(sheet, macro, "Out1", dst, "INP1");

    ASSERT_EQ(m_compiler.Compile(m_doc), 1) << ::testing::PrintToString(m_frame.output.lines);
    // The inner components are compiled, the group ports are not; Amp's gain is the variable.
    ASSERT_EQ(Nodes("Amp").size(), 1u);
    EXPECT_FLOAT_EQ(Nodes("Amp")[0]->symbol->GetParameter(1), 4.0f);
    EXPECT_EQ(Nodes("Mix").size(), 1u);
    EXPECT_EQ(Nodes("In1").size() + Nodes("Out1").size(), 0u);
    // The iterator inside gives three copies, x = 0, 1, 2.
    std::vector<float> values;
    for (CKTSymbolNode* n : Nodes("RepK")) values.push_back(n->symbol->GetParameter(1));
    EXPECT_EQ(values, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(Nodes("RepS").size(), 3u);
    // The border links end on the inner ports.
    bool into = false, outOf = false;
    for (CODLinkComponent* l : m_compiler.Links()) {
        const LinkEnds* e = m_compiler.EndsOf(l);
        if (!e) continue;
        // Src was linked to In1 and Dst to Out1. After the compile these links have to end on Amp
        // and Mix, the components that were behind those group ports.
        into = into || (e->startSymbol == src && e->endSymbol == Nodes("Amp")[0]->symbol);
        outOf = outOf || (e->startSymbol == Nodes("Mix")[0]->symbol && e->endSymbol == dst);
    }
    EXPECT_TRUE(into);
    EXPECT_TRUE(outOf);
    // Its variables arrive with the instance suffix.
    EXPECT_NE(m_compiler.MacroVarText().Find("NAME=Gain" + macro->InstanceSuffix() + ";VALUE=4;"), -1)
        << m_compiler.MacroVarText();
}

// A design script written in the studio begins with the marker that chose its editor: placed
// and compiled, the macro runs the code after it, which sets the inner gain.
TEST_F(MacroCompile, AScriptWrittenInTheStudioSetsTheInnerGain) {
    KTSymbol* in = Draw(kMacroGroupIn, "In1", 0, 0);
    KTSymbol* amp = Draw(kGain, "Amp", 200, 0);
    KTSymbol* out = Draw(kMacroGroupOut, "Out1", 400, 0);
    Link(in, "OUT1", amp, "INP1");
    Link(out, "INP1", amp, "OUT1");
    ScriptComponent("[Script]\r\n" + Script(" VLD.SetCmpPar \"Amp.Gain\", 2.5\n"));
    // An empty script component adds nothing to run.
    ScriptComponent("[Script]\r\n");
    CDiagramSymbol* macro = PlaceFile();
    ASSERT_NE(macro, nullptr);
    CKTModel& sheet = *m_doc.GetPageModel(0);
    KTSymbol* src = m_builder.Place(sheet, kConst, -400, 0);
    KTSymbol* dst = m_builder.Place(sheet, kSink, 600, 0);
    Connect(sheet, src, "OUT1", macro, "In1");
    Connect(sheet, macro, "Out1", dst, "INP1");

    ASSERT_EQ(m_compiler.Compile(m_doc), 1) << ::testing::PrintToString(m_frame.output.lines);
    ASSERT_EQ(Nodes("Amp").size(), 1u);
    // A gain that nothing has set stands at 1, so 2.5 can only come from the script.
    EXPECT_FLOAT_EQ(Nodes("Amp")[0]->symbol->GetParameter(1), 2.5f);
}

// Compiling a macro design tells what keeps its scripts from running, on the script component
// and with the line of the code its editor shows; a design whose scripts run compiles clean.
TEST_F(MacroCompile, ADesignSaysWhatKeepsItsScriptsFromRunning) {
    m_doc.EnterMacroDesignMode();
    CKTModel& sheet = *m_doc.GetPageModel(0);
    KTSymbol* in = m_builder.Place(sheet, kMacroGroupIn, 0, 0);
    in->SetLabelText("In1", TRUE);
    KTSymbol* amp = m_builder.Place(sheet, kGain, 200, 0);
    amp->SetLabelText("Amp", TRUE);
    ASSERT_NE(m_builder.Link(sheet, in, "OUT1", amp, "INP1"), nullptr);
    KTSymbol* design = m_builder.Place(sheet, kMacroScript, 0, 300);
    KTSymbol* dialog = m_builder.Place(sheet, kMacroScript, 0, 600);
    // Makes this component the dialog script, while design keeps kind 0.
    dialog->SetParameter(2, 1);
    const struct Case {
        const char* design;
        const char* dialog;
        const char* problem;  // the start of the one error, on the component named; null: none
        KTSymbol* on;
    } cases[] = {
        {"[Script]\r\nSub Main()\r\n  x = \r\nEnd Sub", "", "Failed to parse script code. Expected: expression in line 2",
         design},
        {"[Script]\r\nSub Other()\r\nEnd Sub", "", "Script entry point \"Sub Main\" not found.", design},
        {"", "[Script]Sub Main()\r\nVLD.SetMacVar \"Gain\", (\r\nEnd Sub", "Failed to parse script code.", dialog},
        {"[Script]\r\nSub Main()\r\n  VLD.SetCmpPar \"Amp.Gain\", 2\r\nEnd Sub", "[Script]\r\n", nullptr, nullptr},
        {"", "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.design) + " / " + c.dialog);
        // The same two components serve all the cases, so each compile has to begin with an empty
        // list of problems, or errors of the case before would be counted again.
        design->SetStringParameter(1, c.design);
        dialog->SetStringParameter(1, c.dialog);
        const bool built = m_doc.CompileAndBuild();
        std::vector<const CompileProblem*> errors;
        for (const auto& p : m_doc.GetCompiler().Problems())
            if (p->isError) errors.push_back(p.get());
        if (!c.problem) {
            EXPECT_TRUE(built);
            // The message is put together only when the check fails, so front is not called on an
            // empty list.
            EXPECT_TRUE(errors.empty()) << errors.front()->message;
            continue;
        }
        EXPECT_FALSE(built);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->message.str().rfind(c.problem, 0), 0u) << errors[0]->message;
        // The error has to sit on the component that holds the faulty script, so that the user is
        // led to the right one of the two.
        EXPECT_EQ(errors[0]->owner, c.on);
    }
}

TEST_F(MacroCompile, AProblemInsideMarksTheMacro) {
    CDiagramSymbol* macro = PlaceFileWithTwoSourcesOnOneInput();
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(m_compiler.Compile(m_doc), -1);
    EXPECT_EQ(macro->m_highlight, KTLinkType::kError);
    ASSERT_FALSE(m_compiler.Problems().empty());
    // The conflict lies at the inner component Both, but the problem carries the name of the
    // placed macro, which is the symbol found in the document.
    EXPECT_EQ(m_compiler.Problems().front()->name, "Amp");
    // The next compile starts unmarked.
    macro->EvaluateForCompile(m_compiler);
    EXPECT_EQ(macro->m_highlight, 0u);
}

TEST_F(MacroCompile, AfterTheCompileReportsNoLongerReachTheDocument) {
    CDiagramSymbol* macro = PlaceFileWithTwoSourcesOnOneInput();
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(m_compiler.Compile(m_doc), -1);
    ASSERT_EQ(m_compiler.Problems().front()->name, "Amp");  // during the compile the macro was known

    // The document the compile read from is gone: a later report is still listed and written,
    // but neither names nor marks the macro through it.
    EXPECT_FALSE(m_compiler.IsMacroSymbol(macro));
    // The failed compile has left its mark here. It is cleared by hand, so a mark found at the end
    // could only come from the late report.
    macro->m_highlight = 0;
    const std::size_t before = m_compiler.Problems().size();
    // The last argument makes this a warning, as the line written to the output shows.
    m_compiler.ReportProblem("Late problem", macro, false);
    ASSERT_EQ(m_compiler.Problems().size(), before + 1);
    EXPECT_EQ(m_compiler.Problems().back()->owner, macro);
    EXPECT_EQ(m_compiler.Problems().back()->name, "");
    EXPECT_EQ(macro->m_highlight, 0u);
    EXPECT_EQ(m_frame.output.lines.back(), "Warning: Late problem");
}

}  // namespace

namespace {

// A design script's MsgBox asks whoever the program installed to answer; where nobody can (a
// batch compile) the script fails with that reason instead of going on with an answer nobody gave.
TEST(DesignScriptQuestions, AskTheInstalledDialogsOrFail) {
    // Answers each message box with a fixed button and refuses input boxes.
    struct Answer : vld::script::Dialogs {
        int32_t button = 0;
        int32_t messageBox(std::string_view, int32_t, std::string_view) override { return button; }
        bool inputBox(std::string_view, std::string_view, std::string_view, std::string&) override { return false; }
    };
    const char* script =
        "Sub Main()\n If MsgBox(\"Double it?\", vbYesNo) = vbYes Then\n  VLD.SetCmpPar \"Amp.Gain\", 2\n Else\n"
        "  VLD.SetCmpPar \"Amp.Gain\", 1\n End If\nEnd Sub\n";
    CString result, error;
    EXPECT_FALSE(RunMacroDesignScript("", script, result, error));
    EXPECT_NE(error.str().find("MsgBox cannot ask"), std::string::npos) << error;
    EXPECT_NE(error.str().find("line 2"), std::string::npos) << error;
    EXPECT_TRUE(result.IsEmpty());

    // 6 is vbYes and 7 is vbNo: the first answer takes the Then branch and sets the gain to 2, the
    // second takes the Else branch and sets it to 1.
    for (const auto& [button, value] : {std::pair{6, "Amp.Gain.val=2"}, std::pair{7, "Amp.Gain.val=1"}}) {
        Answer answer;
        answer.button = button;
        SetMacroScriptDialogs(&answer);
        EXPECT_TRUE(RunMacroDesignScript("", script, result, error)) << error;
        // answer ends with this round of the loop, so it must not stay installed.
        SetMacroScriptDialogs(nullptr);
        EXPECT_NE(result.str().find(value), std::string::npos) << result;
    }
}

}  // namespace
