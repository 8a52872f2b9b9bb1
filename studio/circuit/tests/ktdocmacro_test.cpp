// Macros placed from files, the reload of changed macro files, and find and replace over the
// document's components.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/property.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vld::circuit::testing::RecordingBoxes;
using vld::circuit::testing::RecordingMacroServices;
using vld::circuit::testing::RecordingView;
using vld::testing::TempDir;

// ReloadAsksPerSymbolAndActsOnTheChoice compares the whole text of the box with this string, so a
// change of wording in the document has to be made here too.
constexpr const char* kOverwriteQuestion = "Are you sure you want to overwrite the macro's disk file?";

// Gives each test a document with pages 0 and 1 and page 0 current. The macro services, the
// message boxes and, where a test makes one, the view are recording fakes: a test sets their
// answers first, calls the document, then reads what they recorded.
class Macros : public ::testing::Test {
protected:
    void SetUp() override {
        // The lister is set on the class and not on doc, so it holds for the second CKTDoc of the
        // reload test as well. With an empty list the outcome does not depend on what else runs on
        // the machine.
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
        for (int i = 0; i < 2; ++i) doc.AddPage();
        doc.SelectPage(0);
    }
    // Returns the full path of a macro file in the test's own directory. The stream is a
    // temporary, closed at the end of its statement, so the file is complete before the path is
    // handed out. Binary mode keeps the bytes from being changed as line ends. A file already
    // there is overwritten.
    CString WriteMacro(const char* leaf, const char* name) {
        const std::vector<BYTE> b = RecordingMacroServices::MacroFileBytes(name);
        const fs::path p = dir.path() / leaf;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
        return CString(p.string());
    }
    // A macro symbol on a page, linked to a file.
    CODSymbolComponent* Placed(int page, const char* name, bool newer, bool design = false) {
        // The link is only a path such as "/macros/Mix.khm"; no file is written there. Whether it
        // counts as newer is decided by the flag passed in, which a test can later flip in
        // macros.state.
        SmartPtr<CODSymbolComponent> s = macros.MakeSymbol(name, (std::string("/macros/") + name + ".khm").c_str(), newer);
        if (design) s->AddProperty(CODBoolProperty(RecordingMacroServices::kPropMacroDesign, TRUE));
        // The page has to take the symbol before the return: s is a local smart pointer, and the
        // raw pointer handed back is good only as long as the page keeps its child.
        doc.GetPageModel(page)->AppendChild(s.get());
        return s.get();
    }
    // Starts from -1, which is neither TRUE nor FALSE, so a property that could not be read and
    // left v alone also fails the caller's comparison.
    static BOOL Bool(CODComponent* c, int id) {
        int v = -1;
        EXPECT_TRUE(c->GetValue(id, v)) << id;
        return v;
    }

    // Members are destroyed in reverse order, so doc goes first, while the boxes, the macro
    // services and the directory still exist. Keep doc last.
    RecordingBoxes boxes;
    RecordingMacroServices macros;
    TempDir dir{"ktdoc-macros"};
    CKTDoc doc;
};

// ---------------------------------------------------------------- insertion

TEST_F(Macros, InsertingAMacroFilePlacesItsSymbol) {
    // The extension alone decides the design mark: .khm gets none, .ktm gets it, and the third row
    // shows that upper case counts the same.
    struct Case {
        const char* leaf;
        bool designMark;
    } cases[] = {{"filter.khm", false}, {"filter.ktm", true}, {"FILTER.KTM", true}};
    for (const Case& c : cases) {
        // The symbols pile up on the page from case to case, so the new one is found at the index
        // that was the count before: 0, 1, then 2.
        const int before = doc.GetPageModel(0)->GetChildCount();
        const CString file = WriteMacro(c.leaf, "Filter");
        doc.InsertMacroFromFile(file);
        ASSERT_EQ(doc.GetPageModel(0)->GetChildCount(), before + 1) << c.leaf;
        CODComponent* s = doc.GetPageModel(0)->GetChild(before);
        ASSERT_TRUE(macros.IsMacroSymbol(s));
        EXPECT_EQ(macros.IsMacroDesignSymbol(s), c.designMark) << c.leaf;
        const RecordingMacroServices::State& st = macros.state[s];
        EXPECT_EQ(st.attachedBody, "Filter");
        EXPECT_EQ(st.linkedPath, file.str()) << "the symbol is linked to the file it came from";
        EXPECT_EQ(st.macroVars, 1);
        EXPECT_EQ(st.gridX, 6.0f) << "0.0625 inch at 96 dots per inch without a viewport";
        EXPECT_EQ(Bool(s, OD_PROP_EDIT_CANSELECT), TRUE);
        // Relies on the property ids from CANROTATE to CANEDITVERTICES being consecutive. A macro
        // symbol can be selected but has each of these other edits switched off.
        for (int id = OD_PROP_EDIT_CANROTATE; id <= OD_PROP_EDIT_CANEDITVERTICES; ++id) EXPECT_EQ(Bool(s, id), FALSE) << id;
    }
    EXPECT_THAT(boxes.shown, IsEmpty());
    EXPECT_EQ(doc.GetPageModel(1)->GetChildCount(), 0) << "only on the current page";
}

TEST_F(Macros, TheViewPlacesTheSymbolWhenThereIsOne) {
    RecordingView view(doc);
    doc.InsertMacroFromFile(WriteMacro("a.khm", "A"));
    EXPECT_THAT(view.log, ElementsAre("PlaceSymbol"));
    // One child, not two: with a view present the document leaves the placing to it and does not
    // append the symbol a second time.
    EXPECT_EQ(doc.GetPageModel(0)->GetChildCount(), 1);
}

TEST_F(Macros, NothingIsPlacedFromABadFileOrABodyThatWillNotAttach) {
    // This file was never written, so opening it fails; the junk file below opens but does not
    // hold a macro. Each failure has its own message.
    doc.InsertMacroFromFile(CString((dir.path() / "none.khm").string()));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_THAT(boxes.shown[0].text, ::testing::HasSubstr("Failed to open document."));

    const fs::path junk = dir.path() / "junk.khm";
    std::ofstream(junk) << "not a macro";
    doc.InsertMacroFromFile(CString(junk.string()));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_THAT(boxes.shown[1].text, ::testing::HasSubstr("Unexpected file format."));

    // Now the file itself is good and only attaching the body fails. The box count stays at 2, so
    // this failure is silent, and no half-made symbol stays on the page.
    macros.attachFails = true;
    doc.InsertMacroFromFile(WriteMacro("b.khm", "B"));
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(doc.GetPageModel(0)->GetChildCount(), 0);
}

// ---------------------------------------------------------------- changed macro files

TEST_F(Macros, ChangedFilesAreNoticedUnlessRunningOrInMacroDesign) {
    EXPECT_FALSE(doc.CheckMacroFilesChanged());
    // The symbol sits on page 1 while page 0 is current, so the check has to look beyond the
    // current page.
    CODSymbolComponent* s = Placed(1, "Mix", false);
    EXPECT_FALSE(doc.CheckMacroFilesChanged());
    macros.state[s].newer = true;
    EXPECT_TRUE(doc.CheckMacroFilesChanged());
    EXPECT_EQ(doc.GetState() & CKTDoc::kMacroFilesChanged, CKTDoc::kMacroFilesChanged);
    // The symbol is still newer, yet while running the check answers FALSE and also takes back the
    // state bit that the call before had set.
    doc.SetStateBits(CKTDoc::kRunning);
    EXPECT_FALSE(doc.CheckMacroFilesChanged());
    EXPECT_EQ(doc.GetState() & CKTDoc::kMacroFilesChanged, 0);
    doc.ReloadChangedMacros();
    EXPECT_THAT(macros.choices, IsEmpty()) << "nothing is reloaded while running";
}

TEST_F(Macros, ReloadAsksPerSymbolAndActsOnTheChoice) {
    // Choice 0 reloads, 1 reloads this symbol and the rest unasked, 2 skips, 3 unlinks, 4 saves
    // over the file once the question is answered Yes, and -1 leaves things alone. In the last row
    // A gets 4 and No, B gets 4 and Yes, C gets -1: three dialogs, two questions, one save, for B.
    // In the second row A was skipped before the 1 came, and it stays skipped.
    struct Case {
        std::vector<int> choices;      // the dialog's answers, in order
        std::vector<int> boxAnswers;   // the overwrite question's
        int asked;                     // dialogs shown
        std::vector<int> reloads;      // per symbol A, B, C
        std::vector<int> saves;
        std::vector<bool> linked;
        int questions;
    } cases[] = {
        {{0, 2, 0}, {}, 3, {1, 0, 1}, {0, 0, 0}, {true, true, true}, 0},
        {{2, 1}, {}, 2, {0, 1, 1}, {0, 0, 0}, {true, true, true}, 0},  // Yes to All: C without asking
        {{3, 2, 2}, {}, 3, {0, 0, 0}, {0, 0, 0}, {false, true, true}, 0},
        {{4, 4, -1}, {vld::ui::IDNO, vld::ui::IDYES}, 3, {0, 0, 0}, {0, 1, 0}, {true, true, true}, 2},
    };
    for (const Case& c : cases) {
        // Each row gets its own services and document, so the counters start at zero. The
        // fixture's boxes are shared by the rows and are cleared by hand below.
        RecordingMacroServices fresh;
        CKTDoc d;
        d.AddPage();
        d.AddPage();
        RecordingView view(d);
        std::vector<CODSymbolComponent*> symbols;
        // A is on page 0, B and C on page 1. They are asked about in this order, which the answers
        // in the table depend on.
        for (auto [page, name] : {std::pair{0, "A"}, std::pair{1, "B"}, std::pair{1, "C"}}) {
            SmartPtr<CODSymbolComponent> s = fresh.MakeSymbol(name, (std::string("/macros/") + name + ".khm").c_str(), true);
            d.GetPageModel(page)->AppendChild(s.get());
            symbols.push_back(s.get());
        }
        fresh.choiceAnswers.assign(c.choices.begin(), c.choices.end());
        boxes.shown.clear();
        boxes.answers.assign(c.boxAnswers.begin(), c.boxAnswers.end());
        // Set by hand, without CheckMacroFilesChanged, so that the expectation further down can
        // show that the reload clears it.
        d.SetStateBits(CKTDoc::kMacroFilesChanged);
        d.ReloadChangedMacros();
        SCOPED_TRACE(::testing::PrintToString(c.choices));
        EXPECT_EQ(static_cast<int>(fresh.choices.size()), c.asked);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            EXPECT_EQ(fresh.state[symbols[i]].reloads, c.reloads[i]) << i;
            EXPECT_EQ(fresh.state[symbols[i]].saves, c.saves[i]) << i;
            EXPECT_EQ(fresh.state[symbols[i]].linked, c.linked[i]) << i;
            // The macro variables are set up once for each reload and not at all for a symbol that
            // was skipped, unlinked or saved.
            EXPECT_EQ(fresh.state[symbols[i]].macroVars, c.reloads[i]) << "set up again after a reload";
        }
        EXPECT_EQ(static_cast<int>(boxes.shown.size()), c.questions);
        for (const auto& b : boxes.shown) {
            EXPECT_EQ(b.text, kOverwriteQuestion);
            EXPECT_EQ(b.type, unsigned(vld::ui::MB_YESNO | vld::ui::MB_ICONERROR));
        }
        EXPECT_EQ(d.GetState() & CKTDoc::kMacroFilesChanged, 0);
        bool changed = false;
        // A reload or an unlink calls for a redraw; a save alone, as in the last row, does not.
        // The first row reloads two symbols and still expects a single redraw for the whole pass.
        for (std::size_t i = 0; i < symbols.size(); ++i) changed |= c.reloads[i] > 0 || !c.linked[i];
        EXPECT_EQ(std::count(view.log.begin(), view.log.end(), "RedrawCurrentPage"), changed ? 1 : 0);
    }
}

TEST_F(Macros, TheReloadDialogShowsTheNameOrThePath) {
    Placed(0, "Plain", true);
    Placed(0, "Designed", true, true);
    // Neither the check nor the state bit comes first here: a newer file on the symbol is enough
    // to bring up the dialog.
    doc.ReloadChangedMacros();
    ASSERT_EQ(macros.choices.size(), 2u);
    EXPECT_EQ(macros.choices[0].caption, "Plain");
    EXPECT_EQ(macros.choices[0].text, "/macros/Plain.khm");
    EXPECT_FALSE(macros.choices[0].hideOverwrite);
    EXPECT_EQ(macros.choices[1].caption, "Designed");
    EXPECT_EQ(macros.choices[1].text, "Designed");
    EXPECT_TRUE(macros.choices[1].hideOverwrite);
}

// Ties insertion to reload: the mark a .ktm file leaves on its symbol has the same effect in the
// dialog as the property that Placed adds by hand.
TEST_F(Macros, AMacroInsertedFromADesignFileHidesOverwrite) {
    doc.InsertMacroFromFile(WriteMacro("x.ktm", "X"));
    CODComponent* s = doc.GetPageModel(0)->GetChild(0);
    macros.state[s].newer = true;
    doc.ReloadChangedMacros();
    ASSERT_EQ(macros.choices.size(), 1u);
    EXPECT_TRUE(macros.choices[0].hideOverwrite);
}

// ---------------------------------------------------------------- find and replace

class FindReplace : public Macros {
protected:
    void SetUp() override {
        // Has to run first, since Placed needs the pages that the base creates.
        Macros::SetUp();
        // Held in the derived class, so the view is destroyed before the document it was made for.
        view = std::make_unique<RecordingView>(doc);
        a = Placed(0, "A", false);
        b = Placed(0, "B", false);
        c = Placed(1, "C", false);
        // With 1, 2 and 4 each total tells which symbols were counted: 2 is b alone, 3 is a and b,
        // 7 is all three.
        macros.state[a].matches = 1;
        macros.state[b].matches = 2;
        macros.state[c].matches = 4;
        view->selection = {b};
        // Clears what the set-up may have marked, on the document and on each page, so that a
        // later IsModified speaks only of the replace.
        doc.SetModifiedFlag(FALSE);
        for (int i = 0; i < doc.GetPageCount(); ++i) doc.GetPageModel(i)->SetModifiedFlag(FALSE);
    }
    // Scope 0 is the selection, 1 the current page, 2 all pages. The mode keeps its default, which
    // the parameter test overrides.
    KTFindReplaceSettings Settings(int scope) const {
        KTFindReplaceSettings s;
        s.scope = scope;
        s.find = "x";
        s.replacement = "y";
        return s;
    }
    std::unique_ptr<RecordingView> view;
    CODSymbolComponent *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(FindReplace, TheThreeScopes) {
    // The replaced column counts calls and not matches: b has two matches but is expected to be
    // replaced once.
    struct Case {
        int scope;
        int count;
        std::vector<int> replaced;
    } cases[] = {{0, 2, {0, 1, 0}}, {1, 3, {1, 1, 0}}, {2, 7, {1, 1, 1}}};
    for (const Case& k : cases) {
        for (auto* s : {a, b, c}) macros.state[s].replaced = 0;
        boxes.shown.clear();
        boxes.answers = {vld::ui::IDYES};
        // With true the document counts first and asks, and replaces only after Yes; with false it
        // replaces at once and shows no question.
        doc.FindReplaceInComponents(Settings(k.scope), true);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  "Found/Replaced " + std::to_string(k.count) + " Occurrence(s),  Continue with Replace?");
        EXPECT_EQ(boxes.shown[0].type, unsigned(vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION));
        EXPECT_EQ(macros.state[a].replaced, k.replaced[0]) << k.scope;
        EXPECT_EQ(macros.state[b].replaced, k.replaced[1]) << k.scope;
        EXPECT_EQ(macros.state[c].replaced, k.replaced[2]) << k.scope;
        EXPECT_TRUE(doc.IsModified());
        doc.SetModifiedFlag(FALSE);
    }
}

TEST_F(FindReplace, AnsweringNoChangesNothing) {
    boxes.answers = {vld::ui::IDNO};
    // Scope 2 reaches all three symbols, so a replace that ignored the No would show on each of
    // them.
    doc.FindReplaceInComponents(Settings(2), true);
    for (auto* s : {a, b, c}) EXPECT_EQ(macros.state[s].replaced, 0);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_THAT(view->log, IsEmpty());
}

TEST_F(FindReplace, NoMatchSaysSo) {
    for (auto* s : {a, b, c}) macros.state[s].matches = 0;
    doc.FindReplaceInComponents(Settings(2), true);
    EXPECT_THAT(boxes.Texts(), ElementsAre("No Occurrences Found"));
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(FindReplace, ReplacingDirectlyRefreshesLabelsAndMarksTheDocument) {
    doc.FindReplaceInComponents(Settings(1), false);
    EXPECT_THAT(boxes.shown, IsEmpty());
    EXPECT_EQ(macros.state[a].replaced, 1);
    EXPECT_TRUE(doc.IsModified());
    // Two symbols on the page were replaced, yet the page is redrawn once.
    EXPECT_THAT(view->log, ElementsAre("RedrawCurrentPage"));
}

TEST_F(FindReplace, ComponentSymbolsAreRenamedInScope) {
    vld::circuit::testing::CircuitBuilder build;
    ASSERT_TRUE(build.Loaded());
    KTSymbol* gain = build.Place(*doc.GetPageModel(0), vld::circuit::testing::kGain, 300, 300);
    KTSymbol* other = build.Place(*doc.GetPageModel(1), vld::circuit::testing::kGain, 300, 300);
    ASSERT_TRUE(gain && other);
    gain->SetLabelText("Amp1", TRUE);
    other->SetLabelText("Amp2", TRUE);
    // With no matches left in the macros, the count of 1 can only come from a component's label.
    for (auto* s : {a, b, c}) macros.state[s].matches = 0;
    KTFindReplaceSettings s = Settings(1);
    s.find = "Amp";
    s.replacement = "Gain";
    boxes.answers = {vld::ui::IDYES};
    doc.FindReplaceInComponents(s, true);
    EXPECT_THAT(boxes.Texts(), ElementsAre("Found/Replaced 1 Occurrence(s),  Continue with Replace?"));
    // Only the matched part of the label changes, so "Amp1" becomes "Gain1". The other symbol is
    // on page 1, outside scope 1, and keeps its label.
    EXPECT_EQ(gain->GetStoredLabel(), "Gain1");
    EXPECT_EQ(other->GetStoredLabel(), "Amp2");
}

// A typed parameter value as the component's own parameter dialog takes it: one number, brought
// back into the parameter's range with the dialog's warning; a text that is no number changes
// nothing and is told.
TEST_F(FindReplace, ParameterValuesKeepToTheParametersRange) {
    vld::circuit::testing::CircuitBuilder build;
    ASSERT_TRUE(build.Loaded());
    vld::circuit::testing::TableStudio studio(build.Table());
    IKTStudio* const before = KTGetStudio();
    KTSetStudio(&studio);
    // The studio is global while this one lives on the stack. Restore puts the former one back on
    // every way out, a failed ASSERT included, and being declared after studio it runs before
    // studio is destroyed.
    struct Restore {
        IKTStudio* studio;
        ~Restore() { KTSetStudio(studio); }
    } restore{before};
    KTSymbol* delay = build.Place(*doc.GetPageModel(0), 0x144A, 300, 300);
    KTSymbol* stats = build.Place(*doc.GetPageModel(0), 0x10E0, 600, 300);
    ASSERT_TRUE(delay && stats);
    for (auto* s : {a, b, c}) macros.state[s].matches = 0;
    const std::string nSampWarning = "Warning: parameter 'nSamp' has been adjusted back into range.";
    const std::string nChanWarning = "Warning: parameter 'nChan' has been adjusted back into range.";
    struct Case {
        int mode;
        const char* find;
        const char* typed;
        KTSymbol* symbol;
        float stored;
        std::vector<std::string> told;
    };
    // The rows run in order on the same two symbols: "1e12" is cut to 1e6, and "999x" then has to
    // leave that 1e6 in place, so moving a row changes what is expected. The ends seen here are 0
    // and 1e6 for nSamp and 256 for nChan.
    const Case cases[] = {
        {KTFindReplaceSettings::kParameter, "nSamp", "250", delay, 250.0f, {}},
        {KTFindReplaceSettings::kParameter, "nSamp", "-5", delay, 0.0f, {nSampWarning}},
        {KTFindReplaceSettings::kParameter, "nSamp", "1e12", delay, 1e6f, {nSampWarning}},
        {KTFindReplaceSettings::kParameter,
         "nSamp",
         "999x",
         delay,
         1e6f,
         {"\"999x\" is not a number: parameter 'nSamp' was not changed."}},
        {KTFindReplaceSettings::kChannels, "nChan", "999", stats, 256.0f, {nChanWarning}},
        {KTFindReplaceSettings::kChannels, "nChan", "8", stats, 8.0f, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        KTFindReplaceSettings s = Settings(1);
        s.mode = k.mode;
        // In these modes the find text names the parameter and the replacement is the typed value.
        s.find = k.find;
        s.replacement = k.typed;
        boxes.shown.clear();
        doc.FindReplaceInComponents(s, false);
        EXPECT_EQ(boxes.Texts(), k.told);
        // Parameter 1 is nSamp on the first symbol and nChan on the second.
        EXPECT_EQ(k.symbol->GetParameter(1), k.stored);
    }
    // Counted first, a value that is no number is told rather than "No Occurrences Found".
    KTFindReplaceSettings s = Settings(1);
    s.mode = KTFindReplaceSettings::kParameter;
    s.find = "nSamp";
    s.replacement = "abc";
    boxes.shown.clear();
    doc.FindReplaceInComponents(s, true);
    // Exactly one box: neither the question nor a range warning follows the refusal.
    EXPECT_THAT(boxes.Texts(), ElementsAre("\"abc\" is not a number: parameter 'nSamp' was not changed."));
}

}  // namespace
