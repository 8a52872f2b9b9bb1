// The circuit editor's controller, headless: scripted gestures on a sheet of a circuit document
// in a viewport on the recording window host, its dialogs answered by a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include "gain_macro.h"

#include "sheet_on_host.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/link.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/macrodialogs.h"
#include "vld/macros/services.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/shell/ctavix.h"
#include "vld/testing.h"

namespace {

using namespace vld::shell;
using vld::circuit::testing::CircuitBuilder;
using vld::circuit::testing::ProcessBuilder;
using vld::circuit::testing::RecordingMainFrame;

// ================================ pure rules ================================

TEST(CTAvixRules, PlotStepsInThe125Sequence) {
    // Every press acts on the window the previous press returned, so the entries of ranges build
    // on one another: starting at 1, four presses up must give 2, 5, 10 and then 20. The starting
    // range stays in the failure message to tell the rows apart.
    struct Case {
        PlotWindow in;
        PlotStep step;
        std::vector<float> ranges;  // after each press
    };
    // Only the range varies between the rows; span 100, start 0 and the last two fields are held
    // constant, so a change in the result can come only from the range step.
    const auto r = [](float v) { return PlotWindow{v, 100, 0, 1000, 1}; };
    // Inside the sequence a step up multiplies by 2 or 2.5 (0.2 to 0.5, 0.5 to 1). A range off the
    // sequence is not snapped to it: 3 goes up to 6 by doubling, not to 5. Zero and negative
    // ranges have no place in the sequence and must come back unchanged.
    const std::vector<Case> cases = {
        {r(0.2f), PlotStep::kRangeUp, {0.5f, 1.0f, 2.0f}},
        {r(1.0f), PlotStep::kRangeUp, {2.0f, 5.0f, 10.0f, 20.0f}},
        {r(3.0f), PlotStep::kRangeUp, {6.0f}},
        {r(0.5f), PlotStep::kRangeDown, {0.2f, 0.1f}},
        {r(20.0f), PlotStep::kRangeDown, {10.0f, 5.0f, 2.0f, 1.0f, 0.5f}},
        {r(0.0f), PlotStep::kRangeUp, {0.0f}},
        {r(-1.0f), PlotStep::kRangeDown, {-1.0f}},
    };
    for (const Case& c : cases) {
        PlotWindow p = c.in;
        for (float expected : c.ranges) {
            p = StepPlot(p, c.step);
            EXPECT_FLOAT_EQ(p.range, expected) << "from " << c.in.range;
        }
    }
}

TEST(CTAvixRules, PlotSpanAndStart) {
    struct Case {
        PlotWindow in;
        PlotStep step;
        float span, start;
    };
    // The initialisers run range, span, start, then two fields that bound the span. Widening
    // doubles it up to a limit: 200 would give 400 but stops at 500 / 2 = 250, and 8000 stops at
    // 10000. Narrowing halves it with a floor of 25, so 40 gives 25, yet 30 gives 15 where 30 / 2
    // is the upper limit. A last field of 0 leaves the span alone. Panning moves the start by half
    // a span, 10 + 50 = 60, and 10 - 50 is held at 0.
    const std::vector<Case> cases = {
        {{1, 200, 0, 500, 2}, PlotStep::kXUp, 250, 0},
        {{1, 8000, 0, 20000, 1}, PlotStep::kXUp, 10000, 0},
        {{1, 30, 0, 30, 2}, PlotStep::kXDown, 15, 0},
        {{1, 40, 0, 1000, 1}, PlotStep::kXDown, 25, 0},
        {{1, 200, 0, 500, 0}, PlotStep::kXUp, 200, 0},
        {{1, 200, 0, 500, 0}, PlotStep::kXDown, 200, 0},
        {{1, 100, 10, 500, 1}, PlotStep::kPanRight, 100, 60},
        {{1, 100, 10, 500, 1}, PlotStep::kPanLeft, 100, 0},
    };
    for (const Case& c : cases) {
        const PlotWindow p = StepPlot(c.in, c.step);
        EXPECT_FLOAT_EQ(p.span, c.span);
        EXPECT_FLOAT_EQ(p.start, c.start);
    }
}

TEST(CTAvixRules, ChannelIndexes) {
    EXPECT_EQ(ChannelIndex("Out~5"), 5);
    // An index needs text in front of the tilde. A label that starts with the tilde counts as
    // having none, which is why WithChannelIndex below also hands "~7" back untouched.
    EXPECT_EQ(ChannelIndex("~7"), std::nullopt);
    EXPECT_EQ(ChannelIndex("Plain"), std::nullopt);
    EXPECT_EQ(WithChannelIndex("Sig~3_out", 4), "Sig~4_out");
    EXPECT_EQ(WithChannelIndex("~7", 9), "~7");
    // The expected values fit first + second + third - fourth, with the result held within the
    // range of int. Here 5 + 0 + 2 - 0 = 7. The next row would reach 8000000000 and must stop at
    // 2147483647 instead of wrapping round, so the sum needs more than 32 bits. The last row, 5 -
    // 100000000 + 1 - 100000000, shows that a negative result is kept.
    EXPECT_EQ(ShiftedIndex(5, 0, 2, 0), 7);
    EXPECT_EQ(ShiftedIndex(2000000000, 2000000000, 2000000000, -2000000000), 2147483647);
    EXPECT_EQ(ShiftedIndex(5, -100000000, 1, 100000000), -199999994);
}

// ================================ the controller on a sheet ================================

// The dialogs, answered from a script and logged.
class ScriptedDialogs : public IKTControllerDialogs {
public:
    // The log records the category the dialog was opened on, which is how the tests see what the
    // controller remembered. An answer of nullopt stands for closing the dialog without a choice.
    std::optional<int> SelectComponent(const SelCmpRequest& r) override {
        log.push_back("SelectComponent " + std::string(r.startCategory.GetString()));
        return next<std::optional<int>>(chosen);
    }
    // The text is logged before it is replaced, so the log shows the label the controller passed
    // in. A nullopt answer and an empty script both act as a cancel: the text stays as it was and
    // the result is false.
    bool EditTagName(CString& text) override {
        log.push_back("TagName " + std::string(text.GetString()));
        if (tagAnswers.empty()) return false;
        std::optional<std::string> a = tagAnswers.front();
        tagAnswers.pop_front();
        if (a) text = a->c_str();
        return a.has_value();
    }
    bool EditMemo(CString& text) override {
        log.push_back("Memo " + std::string(text.GetString()));
        if (!memo) return false;
        text = memo->c_str();
        return true;
    }
    std::optional<IndexResult> EditIndexing() override {
        log.push_back("Indexing");
        return indexing;
    }
    void ShowDuplicationInfo(const KTSymbol&, const CmpSpec*, bool, int processor) override {
        log.push_back("DuplicationInfo " + std::to_string(processor));
    }
    // The code is logged in decimal, so the gain, 0x11, appears as "Parameters 17". Each call also
    // adds one entry to initialTexts, nullopt when the request carries no text, which lets a test
    // tell a missing text from an empty one.
    bool EditParameters(KTSymbol& symbol, const ParamEditRequest& request) override {
        log.push_back("Parameters " + std::to_string(symbol.GetCode()));
        initialTexts.push_back(request.initialText ? std::optional<std::string>(request.initialText->GetString()) : std::nullopt);
        return parametersChanged;
    }
    // With a callback set the dialog reports true even if the callback changed no value, so the
    // controller has to find out for itself whether anything differs. Without a callback it acts
    // as cancelled.
    bool EditDataTable(DataTableValues& values) override {
        log.push_back("DataTable " + std::to_string(values.first.size()));
        if (!table) return false;
        table(values);
        return true;
    }
    // Without a callback the result is false, like an editor closed without OK. A callback may
    // change the body it is given and still return false, which lets a test check that such
    // changes are dropped.
    bool AdjustPortLayout(CBigSymbol& body) override {
        log.push_back("PortLayout");
        return portLayout && portLayout(body);
    }
    void ShowHelpTopic(const CString& topic) override { log.push_back("Help " + std::string(topic.GetString())); }
    void Message(const CString& text) override { log.push_back("Message " + std::string(text.GetString())); }

    // An exhausted script returns a default-constructed answer instead of failing. For the chosen
    // codes that is nullopt, so a dialog a test did not expect is cancelled and shows up only in
    // the log.
    template <class T>
    static T next(std::deque<T>& answers) {
        if (answers.empty()) return T{};
        T a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> log;
    std::deque<std::optional<int>> chosen;
    std::deque<std::optional<std::string>> tagAnswers;
    std::optional<std::string> memo;
    std::optional<IndexResult> indexing;
    bool parametersChanged = false;
    std::function<void(DataTableValues&)> table;
    std::function<bool(CBigSymbol&)> portLayout;
    std::vector<std::optional<std::string>> initialTexts;
};

// The menus the controller shows: their item texts, and the command to answer.
class MenuHost : public IODCommandHost {
public:
    BOOL RunPropertySheet(CODCompPropSheet&, HWND) override { return FALSE; }
    BOOL RunMeasureSheet(CODMeasurePropSheet&, HWND) override { return FALSE; }
    BOOL RunZoomDialog(CODZoomDlg&, HWND) override { return FALSE; }
    BOOL RunGridDialog(CODGridDlg&, HWND) override { return FALSE; }
    BOOL RunComponentDialog(CODComponentDlg&, HWND) override { return FALSE; }
    BOOL RunPageSetup(PAGESETUPDLG&, HWND) override { return FALSE; }
    BOOL AskSaveFile(const CString&, const CString&, CString&, int&, HWND) override { return FALSE; }
    // Records the whole menu as one string, the items joined by "|" and an item without text
    // written as "-", so a test can compare a menu in a single step. The answer is the command the
    // user would have picked; 0 picks nothing.
    UINT TrackPopupMenu(std::span<const ODMenuItem> items, POINT, HWND, CWnd*) override {
        std::string texts;
        for (const ODMenuItem& i : items) texts += std::string(texts.empty() ? "" : "|") + (i.text ? i.text : "-");
        menus.push_back(texts);
        return answer;
    }
    std::vector<std::string> menus;
    UINT answer = 0;
};

// The staged component table, some records regrouped or damaged for the test.
class TableFrame : public RecordingMainFrame {
public:
    explicit TableFrame(const CircuitBuilder& builder) : m_builder(builder) {}
    // The frame's own records come first and the builder's table fills in the rest. That order is
    // what makes a record changed through Override hide the one staged for the same code.
    const CmpSpec* GetCmpSpec(int code) const override {
        const CmpSpec* own = RecordingMainFrame::GetCmpSpec(code);
        return own ? own : m_builder.Table().GetCmpSpec(code);
    }
    // Copies the staged record into the frame and returns the copy for editing, so the builder's
    // table is not altered for other tests. The key is the low 12 bits of the code: 0x1049 is
    // filed under 0x049. The code must exist in the builder's table, because the result of the
    // lookup is dereferenced at once.
    CmpSpec& Override(int code) { return specs[code & 0xFFF] = *m_builder.Table().GetCmpSpec(code); }
    void OpenFileAsDocument(const CString& path) override { opened.push_back(path.GetString()); }
    std::optional<CString> PromptSaveFileName(const KTSaveFileDialog&) override { return saveAnswer; }
    std::vector<std::string> opened;
    std::optional<CString> saveAnswer;

private:
    const CircuitBuilder& m_builder;
};

// The dialog log prints these codes in decimal: kHopIn 0x194 is 404, kHopOut 0x195 is 405, kParTag
// 0x1A0 is 416 and kGain 0x11 is 17.
enum : int { kDelay = 0x1049, kHopIn = 0x194, kHopOut = 0x195, kWatch = 0x190, kPlot = 0x192, kMemo = 0x196,
             kIterator = 0x19B, kParTag = 0x1A0, kParTable = 0x1A4, kGain = 0x11, kConst = 0x10 };

// The fixture holds one document with one page, shown in a 400 by 300 pixel viewport. Gestures go
// in as window messages and commands through the controller's command routing; results are read
// from the sheet, the dialog log, the recorded menus and the fake host. Members are built in the
// order they are declared, so the builder must stay ahead of the frame and the host ahead of the
// window, each being handed to the next.
class CTAvixTest : public ::testing::Test {
public:
    // The order matters: the document is registered with the frame before it gets its page, and
    // ctl() has a controller to return only after ShowSheet has connected the view to the sheet. A
    // failed ASSERT here makes the test framework skip the test body.
    void SetUp() override {
        ASSERT_TRUE(builder.Loaded());
        frame.componentFolder = vld::circuit::testing::StagedComponentFolder();
        doc = std::make_unique<CKTDoc>();
        frame.documents.push_back(doc.get());
        frame.host = doc.get();
        ASSERT_TRUE(doc->AddPage());
        sheet = doc->GetPageModel(0);
        ASSERT_TRUE(ShowSheet(*sheet, view, window, host));
        // With snapping on, scripted positions could be pulled to the grid, and the tests compute
        // their points from the symbols' exact bounds.
        view.m_bSnapToGrid = 0;
        ctl()->SetCommandHost(&menus);
        CTAvixController::SetDialogs(&dialogs);
        // The category is held by the controller class, not by the fixture, so one left behind by
        // an earlier test would otherwise decide where the next dialog opens.
        CTAvixController::SetCurrentCategory("");
    }
    // SetDialogs stores the pointer for the whole class while the dialogs belong to this fixture.
    // It has to be cleared here, or it would still point at them once the fixture is destroyed.
    // The selection and the undo history are emptied while the sheet still exists.
    void TearDown() override {
        CTAvixController::SetDialogs(nullptr);
        ctl()->ClearSelection();
        sheet->GetTransactionModel()->Reset();
    }
    CTAvixController* ctl() const { return dynamic_cast<CTAvixController*>(view.GetODController()); }

    KTSymbol* place(int code, int x, int y, const char* name = nullptr) {
        KTSymbol* s = builder.Place(*sheet, code, x, y);
        if (s && name) s->SetName(name);
        return s;
    }
    // The point is taken by value, so the conversion in place changes only the local copy. Symbols
    // are placed in logical units and mouse messages carry device pixels, so any position taken
    // from a symbol has to pass through here before it is sent.
    CPoint device(POINT logical) const {
        ctl()->LogicalToDevice(&logical, 1);
        return logical;
    }
    CPoint centre(const CODComponent* c) const { return device(c->GetBounds().CenterPoint()); }

    // Hands the message straight to the viewport's handler with no message queue in between, so
    // its effects can be checked as soon as the call returns. The result stays 0 unless a handler
    // sets it.
    LRESULT send(UINT message, WPARAM wp, LPARAM lp) {
        LRESULT r = 0;
        view.OnWndMsg(message, wp, lp, &r);
        return r;
    }
    static LPARAM at(CPoint p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }
    void dblclick(CPoint p, UINT flags = 0) { send(WM_LBUTTONDBLCLK, flags | MK_LBUTTON, at(p)); }
    void press(CPoint p, UINT flags = 0) { send(WM_LBUTTONDOWN, flags | MK_LBUTTON, at(p)); }
    // The left button is always reported as held, which makes this a drag. Tests that only hover
    // send WM_MOUSEMOVE themselves with no flags.
    void move(CPoint p, UINT flags = 0) { send(WM_MOUSEMOVE, flags | MK_LBUTTON, at(p)); }
    // Unlike the press, the release does not add MK_LBUTTON, because Windows reports the button
    // state after the event. Modifier keys still held have to be passed in the flags.
    void release(CPoint p, UINT flags = 0) { send(WM_LBUTTONUP, flags, at(p)); }
    void rightClick(CPoint p) {
        send(WM_RBUTTONDOWN, MK_RBUTTON, at(p));
        send(WM_RBUTTONUP, 0, at(p));
    }
    void command(UINT id) { ctl()->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); }
    // Sends only the update request for the command and reads back the state the handler left. The
    // command itself is not carried out, so the question can be asked of any id without side
    // effects.
    bool enabled(UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ctl()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui.m_bEnabled;
    }
    // Returns the log and empties it in one step, so each check sees only what happened since the
    // last one. A test that skips a check carries the old entries over into the next.
    std::vector<std::string> takeLog() { return std::exchange(dialogs.log, {}); }

    CircuitBuilder& builder = ProcessBuilder(0);
    TableFrame frame{builder};
    std::unique_ptr<CKTDoc> doc;
    CKTModel* sheet = nullptr;
    vld::testing::ScopedFakeClipboard clip;
    vld::testing::FakeWindowHost host{CRect(0, 0, 400, 300)};
    GestureWindow window{&host};
    SheetViewport view;
    ScriptedDialogs dialogs;
    MenuHost menus;
};

using Log = std::vector<std::string>;

TEST_F(CTAvixTest, ConstructionSetsTheGridAndZoomLimits) {
    EXPECT_EQ(view.m_gridColor, RGB(224, 224, 224));
    // The spacing is 1/16, which a float holds exactly.
    EXPECT_FLOAT_EQ(view.m_gridSpacingX.GetValue(), 0.0625f);
    EXPECT_FLOAT_EQ(view.m_gridSpacingY.GetValue(), 0.0625f);
    EXPECT_EQ(view.m_nMinZoom, 25);
    EXPECT_EQ(view.m_nMaxZoom, 400);
}

TEST_F(CTAvixTest, PalettePlacesAndRemembersTheCategory) {
    // The delay is moved to a group other than the one the palette command opens on. Otherwise the
    // second dialog could not show whether it opened on the palette's category or on that of the
    // placed component.
    std::strcpy(frame.Override(kDelay).m_group, "Delays");
    // "Type &Conversion": the dialog opens on its category; the chosen Delays component is
    // pending until the next click places it.
    dialogs.chosen = {kDelay};
    command(32857);
    EXPECT_EQ(takeLog(), (Log{"SelectComponent Type_Conversion"}));
    ASSERT_EQ(ctl()->GetState(), CODController::PlacePending);
    press(CPoint(100, 100));
    release(CPoint(100, 100));
    ASSERT_EQ(sheet->GetChildCount(), 1);
    EXPECT_EQ(dynamic_cast<KTSymbol*>(sheet->GetChild(0))->GetCode(), kDelay);
    // The next double-click on the empty canvas opens where the user last placed.
    dialogs.chosen = {std::nullopt};
    dblclick(CPoint(300, 250));
    EXPECT_EQ(takeLog(), (Log{"SelectComponent Delays"}));
    EXPECT_EQ(ctl()->GetState(), CODController::Idle);
}

TEST_F(CTAvixTest, RefusedChoicesPlaceNothing) {
    // The three refusals differ in their cause. The gain keeps a valid record but names a symbol
    // that cannot be built, the constant has a record whose kind is refused, and -1 is a code of
    // no component. In each case the message must follow the dialog, and no component may stay
    // pending, or the next click would place it.
    CmpSpec& broken = frame.Override(kGain);
    std::strcpy(broken.m_token, "NoSuchSym");
    frame.Override(kConst).m_kind = 'U';
    struct Case {
        int code;
        const char* message;
    } cases[] = {
        {kConst, "Message Illegal component selected."},
        {-1, "Message Illegal component selected."},
        {kGain, "Message Trouble building component visual."},
    };
    for (const Case& c : cases) {
        dialogs.chosen = {c.code};
        command(32858);
        EXPECT_EQ(takeLog(), (Log{"SelectComponent Basic_Math", c.message}));
        EXPECT_EQ(ctl()->GetState(), CODController::Idle);
        EXPECT_EQ(ctl()->GetPendingComponent(), nullptr);
    }
    // A palette entry of a fixed code asks nothing.
    command(32946);
    EXPECT_EQ(takeLog(), Log{});
    EXPECT_EQ(ctl()->GetState(), CODController::PlacePending);
}

TEST_F(CTAvixTest, PasteTakesOnlyTheEditorsComponents) {
    ASSERT_TRUE(clip.clipboard.Open(nullptr));
    clip.clipboard.Empty();
    const char text[] = "plain text";
    // The size of the array counts the closing zero, 11 bytes for the 10 characters, because
    // CF_TEXT data has to be zero-terminated.
    clip.clipboard.SetData(CF_TEXT, std::vector<BYTE>(text, text + sizeof text));
    clip.clipboard.Close();
    command(ID_EDIT_PASTE);
    EXPECT_EQ(sheet->GetChildCount(), 0);
    // The editor's own copy is pasted.
    KTSymbol* gain = place(kGain, 40, 40);
    // Copy works on the selection, so the gain must be selected first. The copy replaces the plain
    // text on the clipboard, and the paste brings the sheet from one component to two.
    ctl()->Select(gain);
    command(ID_EDIT_COPY);
    command(ID_EDIT_PASTE);
    EXPECT_EQ(sheet->GetChildCount(), 2);
}

// The channel index is the one in the label the user typed; the hidden name property has none.
TEST_F(CTAvixTest, IndexingReplacesTheDigitsOnly) {
    struct Case {
        std::vector<const char*> names;
        int step;
        bool range;
        std::vector<std::string> expected;
        bool modified;
    };
    // Without the range option each index moves by the step. With it the move is the step plus the
    // distance from the lowest to the highest index: for 5 and 7 with step 2 that is 2 + 2 = 4,
    // giving 9 and 11; for 1 to 3 with step 1 it is 3, giving 4 to 6, so the new indexes do not
    // overlap the old. Labels without an index are skipped, and if no label has one the sheet
    // stays unmodified.
    const std::vector<Case> cases = {
        {{"Out~5", "Out~7"}, 2, false, {"Out~7", "Out~9"}, true},
        {{"Out~5", "Out~7"}, 2, true, {"Out~9", "Out~11"}, true},
        {{"Sig~1", "Sig~2", "Sig~3"}, 1, true, {"Sig~4", "Sig~5", "Sig~6"}, true},
        {{"Sig~3_out", "~7"}, 1, false, {"Sig~4_out", "~7"}, true},
        {{"Sig", "Out"}, 1, false, {"Sig", "Out"}, false},
    };
    for (const Case& c : cases) {
        // The symbols of earlier rows stay on the sheet. Clearing the selection keeps them out of
        // the command, which would otherwise shift their labels too and count them in the range.
        ctl()->ClearSelection();
        std::vector<KTSymbol*> symbols;
        for (const char* name : c.names) {
            symbols.push_back(place(kGain, 40 + 60 * static_cast<int>(symbols.size()), 40));
            symbols.back()->SetLabelText(name, TRUE);
            ctl()->Select(symbols.back());
        }
        dialogs.indexing = IndexResult{c.range, c.step, true, false};
        // Cleared after the symbols are placed and labelled, so the flag checked below speaks for
        // the indexing command alone.
        sheet->SetModifiedFlag(FALSE);
        command(ID_KT_INDEX);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            EXPECT_EQ(symbols[i]->GetLabel().GetString(), c.expected[i]);
            EXPECT_EQ(symbols[i]->GetStoredLabel().GetString(), c.expected[i]);
        }
        EXPECT_EQ(sheet->IsModified(), c.modified) << c.names[0];
    }
}

TEST_F(CTAvixTest, EnablingRules) {
    struct Case {
        bool readOnly, macroDesign, makerMode;
        bool linker, palette, macroTools, generate;
    };
    // The rows follow three rules. The linker, indexing and palette commands need a writable
    // document. The macro tools need a writable document that is also a macro design. Code
    // generation needs maker mode and no macro design, but it works on a read-only document, as
    // the fourth row shows.
    const Case cases[] = {
        {false, false, true, true, true, false, true},
        {false, false, false, true, true, false, false},
        {false, true, true, true, true, true, false},
        {true, false, true, false, false, false, true},
        {true, true, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        doc->SetAppReadOnly(c.readOnly);
        if (c.macroDesign) doc->SetStateBits(CKTDoc::kMacroDesign);
        else doc->ClearStateBits(CKTDoc::kMacroDesign);
        frame.makerMode = c.makerMode;
        EXPECT_EQ(enabled(ID_KT_LINKER), c.linker);
        EXPECT_EQ(enabled(ID_KT_INDEX), c.linker);
        EXPECT_EQ(enabled(32857), c.palette);
        EXPECT_EQ(enabled(32946), c.palette);
        EXPECT_EQ(enabled(33025), c.macroTools);
        EXPECT_EQ(enabled(32942), c.macroTools);
        EXPECT_EQ(enabled(ID_KT_GENERATE_CODE), c.generate);
        EXPECT_TRUE(enabled(ID_KT_CONTEXT_HELP));
        EXPECT_FALSE(enabled(ID_KT_RELOAD)) << "no macro symbol under a menu";
    }
}

// Which menu appears depends on the place first and the component second. Empty canvas and the
// lowest strip of the window give the sheet's menu, an iterated symbol gives its duplication info,
// and a macro design offers the port layout on a symbol. An ordinary gain has no menu at all.
TEST_F(CTAvixTest, ContextMenusByPlaceAndComponent) {
    KTSymbol* gain = place(kGain, 40, 40);
    KTSymbol* iterated = place(kGain, 200, 40);
    // Two labels separated by "|" are what sets this gain apart from the plain one beside it and
    // earn it the duplication menu.
    iterated->m_procLabels[0] = "G1|G2";
    KTSymbol* low = place(kGain, 40, 260);
    const CPoint zone = centre(low);
    // The case at y = 299, the last pixel row, uses this symbol's horizontal position. It proves
    // that the strip takes precedence only if the symbol lies there as well, so the test stops
    // here should the symbol's size or the strip's height change.
    ASSERT_GE(zone.y, 300 - CTAvixController::kSheetZone) << "the symbol reaches into the lowest strip";
    struct Case {
        CPoint at;
        bool readOnly, macroDesign;
        const char* menu;  // nullptr: none
    } cases[] = {
        {CPoint(300, 200), false, false, "Add Sheet|Delete Sheet|Duplicate Sheet|-|Sheet Setup|Assign DSP"},
        {centre(gain), false, false, nullptr},
        {centre(iterated), false, false, "Duplication Info"},
        {CPoint(zone.x, 299), false, false, "Add Sheet|Delete Sheet|Duplicate Sheet|-|Sheet Setup|Assign DSP"},
        {centre(gain), false, true, "Adjust Port Layout"},
        {centre(gain), true, false, nullptr},
    };
    for (const Case& c : cases) {
        doc->SetAppReadOnly(c.readOnly);
        if (c.macroDesign) doc->SetStateBits(CKTDoc::kMacroDesign);
        else doc->ClearStateBits(CKTDoc::kMacroDesign);
        // The answer is still 0 in this loop, so each menu is recorded and closed without running
        // a command.
        menus.menus.clear();
        rightClick(c.at);
        EXPECT_EQ(menus.menus, c.menu ? Log{c.menu} : Log{}) << c.at.x << "," << c.at.y;
    }
    // The menu's command goes to the component under the point.
    doc->SetAppReadOnly(FALSE);
    doc->ClearStateBits(CKTDoc::kMacroDesign);
    menus.answer = ID_KT_DUPLICATION_INFO;
    rightClick(centre(iterated));
    EXPECT_EQ(takeLog(), (Log{"DuplicationInfo 1"}));
    // A sheet command goes to the sheet's window, whose routing hands it to the view around it.
    window.sent.clear();
    menus.answer = 192;
    rightClick(CPoint(300, 200));
    // A command chosen from a menu arrives as WM_COMMAND with the bare id in wParam and 0 in
    // lParam, which a control's notification would fill with its window handle. Exactly one may be
    // sent, or the sheet command would run twice.
    const auto commands = std::count_if(window.sent.begin(), window.sent.end(), [](const GestureWindow::Message& m) {
        return m.message == WM_COMMAND && m.wParam == 192 && m.lParam == 0;
    });
    EXPECT_EQ(commands, 1);
}

TEST_F(CTAvixTest, HelpForTheSelection) {
    KTSymbol* gain = place(kGain, 40, 40);
    command(ID_KT_CONTEXT_HELP);
    ctl()->Select(gain);
    command(ID_KT_CONTEXT_HELP);
    // The name decides before the component's own help page does: the same selected gain now leads
    // to the overview topic. ID_KT_HELP ignores the selection, so it opens the environment topic
    // although the gain is still selected.
    gain->SetName("Link");
    command(ID_KT_CONTEXT_HELP);
    command(ID_KT_HELP);
    const std::string page = builder.Table().GetCmpSpec(kGain)->m_helpPage;
    EXPECT_EQ(takeLog(), (Log{"Help The_TAvixEx_Environment", "Help " + page, "Help Component_Overview",
                              "Help The_TAvixEx_Environment"}));
}

// The editor a double-click opens depends on the component, the modifier keys and the document's
// mode. Both the order of the dialogs and the document's modified flag are checked, since one
// cancelled dialog can lead on to another.
TEST_F(CTAvixTest, DoubleClickEditsByKind) {
    struct Case {
        int code;
        UINT flags;
        bool macroDesign;
        std::deque<std::optional<std::string>> tagAnswers;
        Log log;
        bool modified;
    };
    const std::string helpOfHop = builder.Table().GetCmpSpec(kHopOut)->m_helpPage;
    // Cancelling the name of a hop leads on to its parameters, or with Ctrl to its help page,
    // while cancelling the name of a kParTag ends there. Ctrl with Shift, or a macro design, goes
    // to the parameters without asking for a name. Confirming the same name again is no change, so
    // the second row leaves the document unmodified. A kWatch opens nothing.
    const std::vector<Case> cases = {
        {kHopOut, 0, false, {"Renamed"}, {"TagName NoName"}, true},
        {kHopOut, 0, false, {"NoName"}, {"TagName NoName"}, false},
        {kHopOut, 0, false, {std::nullopt}, {"TagName NoName", "Parameters 405"}, false},
        {kHopOut, MK_CONTROL, false, {std::nullopt}, {"TagName NoName", "Help " + helpOfHop}, false},
        {kHopIn, 0, true, {}, {"Parameters 404"}, false},
        {kParTag, 0, false, {std::nullopt}, {"TagName NoName"}, false},
        {kParTag, MK_CONTROL | MK_SHIFT, false, {}, {"Parameters 416"}, false},
        {kParTag, 0, true, {}, {"Parameters 416"}, false},
        {kWatch, 0, false, {}, {}, false},
        {kGain, 0, false, {}, {"Parameters 17"}, false},
    };
    for (const Case& c : cases) {
        // Each row puts its symbol at the same spot, so the one before it has to go first or the
        // double-click could land on the wrong component.
        sheet->RemoveAllChildren();
        KTSymbol* s = place(c.code, 100, 60);
        ASSERT_NE(s, nullptr) << c.code;
        if (c.macroDesign) doc->SetStateBits(CKTDoc::kMacroDesign);
        else doc->ClearStateBits(CKTDoc::kMacroDesign);
        doc->SetModifiedFlag(FALSE);
        sheet->SetModifiedFlag(FALSE);
        dialogs.tagAnswers = c.tagAnswers;
        dblclick(centre(s), c.flags);
        EXPECT_EQ(takeLog(), c.log) << c.code;
        EXPECT_EQ(doc->IsModified() != FALSE, c.modified) << c.code;
        if (c.modified) {
            EXPECT_STREQ(s->GetLabel().GetString(), "Renamed");
        }
    }
}

TEST_F(CTAvixTest, DoubleClickOnAMemoReplacesItsText) {
    KTSymbol* memo = place(kMemo, 100, 60);
    auto* text = dynamic_cast<CODTextComponent*>(memo->FindChildByName("MEMO_TEXT"));
    ASSERT_NE(text, nullptr);
    // Copied into a string of its own because the double-click replaces the component's text, and
    // the log has to be compared with what the dialog was shown.
    const std::string before = text->GetText().GetString();
    dialogs.memo = "Remember the gain";
    sheet->SetModifiedFlag(FALSE);
    dblclick(centre(memo));
    EXPECT_EQ(takeLog(), (Log{"Memo " + before}));
    EXPECT_STREQ(text->GetText().GetString(), "Remember the gain");
    EXPECT_TRUE(sheet->IsModified());
}

TEST_F(CTAvixTest, TheDataTableDialogSeesAndWritesTheFirst1024Values) {
    KTSymbol* table = place(kParTable, 100, 60);
    table->SetTableSize(2000);
    // Each entry holds its own index, so a value written back to the wrong place would show up as
    // a wrong number. Indexes up to 1999 and the added 0.5 are exact in a float.
    for (int k = 0; k < 2000; ++k) table->m_data[static_cast<std::size_t>(k)] = static_cast<float>(k);
    dialogs.table = [](DataTableValues& v) {
        for (float& f : v.first) f += 0.5f;
    };
    sheet->SetModifiedFlag(FALSE);
    dblclick(centre(table));
    EXPECT_EQ(takeLog(), (Log{"DataTable 1024"}));
    ASSERT_EQ(table->m_data.size(), 2000u);
    EXPECT_FLOAT_EQ(table->m_data[0], 0.5f);
    EXPECT_FLOAT_EQ(table->m_data[1023], 1023.5f);
    EXPECT_FLOAT_EQ(table->m_data[1024], 1024.0f) << "beyond the dialog's values: kept";
    EXPECT_TRUE(sheet->IsModified());
    // Unchanged values write nothing back.
    dialogs.table = [](DataTableValues&) {};
    // The empty callback still makes the dialog return true. The flag can therefore stay clear
    // only because the controller compares the values, not because the dialog was cancelled.
    sheet->SetModifiedFlag(FALSE);
    dblclick(centre(table));
    EXPECT_FALSE(sheet->IsModified());
}

TEST_F(CTAvixTest, PortsAreHotSpotsOrLinkStarts) {
    KTSymbol* plot = place(kPlot, 100, 60);
    KTSymbol* gain = place(kGain, 260, 60);
    // A plot's range button: a port named for its role, in the symbol's top left corner.
    const CRect b = plot->GetBounds();
    auto* button = new CODCirclePort;
    button->Create(b.left + 6, b.top + 6, CODCirclePort::kDefaultRadius);
    button->SetName("RANGEUP_HIT");
    plot->AddPort(button);
    const float before = plot->m_colValues[0];
    press(device(POINT{b.left + 6, b.top + 6}));
    release(device(POINT{b.left + 6, b.top + 6}));
    // The expected range comes from the same StepPlot rule that has its own test above, applied to
    // the range before the press. This test therefore checks only that the port's name leads to
    // the right step and that the result is stored in the first value of m_colValues.
    EXPECT_FLOAT_EQ(plot->m_colValues[0], StepPlot(PlotWindow{before, 100, 0, 0, 1}, PlotStep::kRangeUp).range);
    EXPECT_EQ(ctl()->GetSelection().GetSize(), 0) << "the press went to the hot spot";
    // Hovering over it shows the hot spot cursor and names the port for the tooltip.
    send(WM_MOUSEMOVE, 0, at(device(POINT{b.left + 6, b.top + 6})));
    EXPECT_EQ(ctl()->GetRunTimePort(), button);
    // A double-click on a port of another kind starts a link from it.
    CODPortComponent* out = nullptr;
    for (int i = 0; i < gain->GetPortCount(); ++i)
        if (gain->GetPort(i)->GetName() == "OUT1") out = gain->GetPort(i);
    ASSERT_NE(out, nullptr);
    dblclick(device(out->GetLocation()));
    EXPECT_EQ(ctl()->GetState(), CODController::LinkDrawing);
}

TEST_F(CTAvixTest, CounterButtonsStepTheValueWithinItsRange) {
    KTSymbol* table = place(kParTable, 100, 60);
    table->m_nTableKind = 1;
    table->m_nColumns = 3;
    table->m_nCurColumn = 2;
    const CRect b = table->GetBounds();
    // Adds a named port near the top of the table and returns its centre in pixels, ready for a
    // press. The two buttons are placed 24 units apart so that each press reaches its own.
    const auto button = [&](const char* name, int dx) {
        auto* port = new CODCirclePort;
        port->Create(b.left + dx, b.top + 6, CODCirclePort::kDefaultRadius);
        port->SetName(name);
        table->AddPort(port);
        return device(POINT{b.left + dx, b.top + 6});
    };
    const CPoint up = button("INC_HIT", 6), down = button("DEC_HIT", 30);
    // The column runs from 1 to m_nColumns. From 2 the first press up reaches 3 and the second
    // stays there; the presses down then give 2 and 1, and the last stays at 1. Nothing wraps
    // round.
    const std::vector<std::pair<CPoint, int>> presses = {{up, 3}, {up, 3}, {down, 2}, {down, 1}, {down, 1}};
    for (const auto& [at, expected] : presses) {
        press(at);
        release(at);
        EXPECT_EQ(table->m_nCurColumn, expected);
    }
    // The counter buttons show their own cursors.
    send(WM_MOUSEMOVE, 0, at(up));
    EXPECT_EQ(host.Cursor(), std::to_string(IDC_KT_INC));
    send(WM_MOUSEMOVE, 0, at(down));
    EXPECT_EQ(host.Cursor(), std::to_string(IDC_KT_DEC));
}

// The symbols the component folder ships carry the buttons: a press on one changes the
// display's state as the hot spot says, and selects nothing.
TEST_F(CTAvixTest, ShippedSymbolsAnswerPressesOnTheirButtons) {
    enum : int { kSourceFile = 0x1A6, kTagFile = 0x1A8 };
    // All within the view's 400 x 300 pixels.
    KTSymbol* plot = place(kPlot, 10, 10);
    KTSymbol* table = place(kParTable, 220, 10);
    KTSymbol* source = place(kSourceFile, 220, 70);
    KTSymbol* tags = place(kTagFile, 220, 170);
    ASSERT_TRUE(plot && table && source && tags);
    table->m_nTableKind = 1;
    table->m_nColumns = 3;
    table->m_nCurColumn = 1;
    // Finds a port by name and returns its place in pixels. A lambda with a return value cannot
    // use ASSERT, so a missing port is recorded as a failure and a point outside the view is
    // returned, where the press cannot hit another symbol.
    const auto spot = [&](KTSymbol* s, const char* name) {
        for (int i = 0; i < s->GetPortCount(); ++i)
            if (s->GetPort(i)->GetName() == name) return device(s->GetPort(i)->GetLocation());
        ADD_FAILURE() << "no " << name;
        return CPoint(-100, -100);
    };
    const auto text = [](KTSymbol* s, const char* child) {
        auto* t = dynamic_cast<CODTextComponent*>(s->FindChildByName(child));
        return t ? std::string(t->GetText().GetString()) : std::string("(none)");
    };
    struct Press {
        KTSymbol* symbol;
        const char* spot;
        std::function<void()> check;
    };
    ASSERT_TRUE(PlotWindowOf(*plot));
    // A copy taken before the first press; the checks below compare against it while the plot's
    // own values change.
    const PlotWindow start = *PlotWindowOf(*plot);
    // The texts expected further down, such as "20" and "50", are written out for a plot that
    // starts with range 10 and span 100. If the shipped defaults change, the test stops here
    // instead of failing in each check.
    ASSERT_FLOAT_EQ(start.range, 10.0f);
    ASSERT_FLOAT_EQ(start.span, 100.0f);
    // The presses run in order on the same symbols, and each check relies on the state the press
    // before it left. The range goes 10, 20, 10, the span 100, 50, 100 and the start 0, 50, 0, so
    // the plot is back at its first window when UPDATE_HIT is checked. A new row for the plot has
    // to be undone before that one.
    const std::vector<Press> presses = {
        {plot, "RANGEUP_HIT", [&] {
             EXPECT_FLOAT_EQ(plot->m_colValues[0], start.range * 2);
             EXPECT_EQ(text(plot, "Y1_TXT"), "20");
             EXPECT_EQ(text(plot, "Y2_TXT"), "-20");
         }},
        {plot, "RANGEDN_HIT", [&] { EXPECT_FLOAT_EQ(plot->m_colValues[0], start.range); }},
        {plot, "XDN_HIT", [&] {
             EXPECT_FLOAT_EQ(plot->m_colValues[1], start.span / 2);
             EXPECT_EQ(text(plot, "X2_TXT"), "50");
         }},
        {plot, "XUP_HIT", [&] { EXPECT_FLOAT_EQ(plot->m_colValues[1], start.span); }},
        {plot, "PANRIGHT_HIT", [&] {
             EXPECT_FLOAT_EQ(plot->m_colValues[2], start.span / 2);
             EXPECT_EQ(text(plot, "X1_TXT"), "50");
         }},
        {plot, "PANLEFT_HIT", [&] { EXPECT_FLOAT_EQ(plot->m_colValues[2], 0.0f); }},
        {plot, "UPDATE_HIT", [&] { EXPECT_EQ(*PlotWindowOf(*plot), start); }},
        {table, "INC_HIT", [&] { EXPECT_EQ(table->m_nCurColumn, 2); }},
        {table, "INC_HIT", [&] { EXPECT_EQ(table->m_nCurColumn, 3); }},
        {table, "INC_HIT", [&] { EXPECT_EQ(table->m_nCurColumn, 3); }},
        {table, "DEC_HIT", [&] { EXPECT_EQ(table->m_nCurColumn, 2); }},
        // Without a loaded circuit the file buttons have nothing to send; they still take the press.
        {source, "FILELOAD_HIT", [] {}},
        {tags, "FILESAVE_HIT", [] {}},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.spot);
        const CPoint at = spot(p.symbol, p.spot);
        press(at);
        release(at);
        p.check();
        EXPECT_EQ(ctl()->GetSelection().GetSize(), 0) << "the press went to the button";
        // The pointer over a button shows the button cursor.
        send(WM_MOUSEMOVE, 0, this->at(at));
        // A pointer that is over no port gives an empty name, so a missed button fails the
        // comparison instead of dereferencing null.
        EXPECT_EQ(ctl()->GetRunTimePort() ? std::string(ctl()->GetRunTimePort()->GetName().GetString()) : std::string(),
                  p.spot);
    }
}

TEST_F(CTAvixTest, CtrlOnAnIteratorSelectsWhatLiesInsideIt) {
    KTSymbol* iterator = place(kIterator, 40, 40);
    const CRect box = iterator->GetBounds();
    KTSymbol* inside = place(kConst, box.left + 2, box.top + 2);
    KTSymbol* outside = place(kConst, box.right + 40, box.top);
    // The iterator's box must hold the constant for the case to mean anything.
    ASSERT_TRUE(box.left <= inside->GetBounds().left && inside->GetBounds().right <= box.right &&
                inside->GetBounds().bottom <= box.bottom);
    // Removing the iterator from the sheet could drop its last reference and destroy it before it
    // is appended again. This pointer keeps it alive in between.
    const SmartPtr<KTSymbol> held(iterator);
    sheet->RemoveChild(iterator);
    sheet->AppendChild(iterator);  // on top, where the press lands
    // The corner opposite the constant, 2 units inside the box, so the press hits the iterator and
    // not what lies inside it.
    const CPoint edge = device(POINT{box.right - 2, box.bottom - 2});
    press(edge, MK_CONTROL);
    release(edge, MK_CONTROL);
    EXPECT_TRUE(ctl()->IsSelected(iterator));
    EXPECT_TRUE(ctl()->IsSelected(inside));
    EXPECT_FALSE(ctl()->IsSelected(outside));
}

TEST_F(CTAvixTest, AMovePastTheEdgeGrowsTheCanvasAndSettlesOnTheNextTick) {
    // The canvas is only slightly wider than the 400-pixel view, so a drag of 40 pixels that stays
    // within the view is enough to carry the gain past the canvas edge.
    sheet->SetCanvasSize(SIZE{420, 400});
    KTSymbol* gain = place(kGain, 300, 100);
    sheet->SetModifiedFlag(FALSE);
    doc->SetChangedMark(FALSE);
    const CPoint from = centre(gain);
    press(from);
    ASSERT_LT(from.x + 40, 400);
    move(CPoint(from.x + 40, from.y));
    release(CPoint(from.x + 40, from.y));
    EXPECT_GT(sheet->GetCanvasSize().cx, 420);
    EXPECT_GE(sheet->GetCanvasSize().cx, gain->GetBounds().right);
    // The move only raises this flag; the refresh timer does the settling. After the tick the flag
    // is down, the sheet is unmodified and the document carries the changed mark, so the three
    // have to be read in this order around the timer message.
    EXPECT_TRUE(ctl()->GetMovedFlag());
    send(WM_TIMER, CTAvixController::kRefreshTimer, 0);
    EXPECT_FALSE(ctl()->GetMovedFlag());
    EXPECT_FALSE(sheet->IsModified());
    EXPECT_TRUE(doc->GetChangedMark());
}

TEST_F(CTAvixTest, TheSecondTimerMakesEverythingSelectable) {
    KTSymbol* gain = place(kGain, 40, 40);
    gain->SetValue(OD_PROP_EDIT_CANSELECT, FALSE);
    send(WM_TIMER, CTAvixController::kSelectableTimer, 0);
    // Starts as FALSE so that a failed read cannot pass for the value the timer is expected to
    // set.
    int on = FALSE;
    EXPECT_TRUE(gain->GetValue(OD_PROP_EDIT_CANSELECT, on));
    EXPECT_TRUE(on);
}

TEST_F(CTAvixTest, AMacroBodysComponentsLandOnTheSheetSelected) {
    // The body of a macro drawn on another sheet: a constant linked to a gain.
    ASSERT_TRUE(doc->AddPage());
    CKTModel& drawn = *doc->GetPageModel(1);
    // C++ does not fix the order in which the two Place calls among the arguments run, so either
    // symbol may come first on the page. The checks below count the symbols by code and do not
    // rely on their positions.
    ASSERT_NE(builder.Link(drawn, builder.Place(drawn, kConst, 40, 40), "OUT1", builder.Place(drawn, kGain, 200, 40),
                           "INP1"),
              nullptr);
    CODComponentSet copies;
    ASSERT_TRUE(CloneComponents(&drawn.GetChildren(), &copies));
    CBigSymbol body;
    for (INT_PTR i = 0; i < copies.GetSize(); ++i) {
        ASSERT_TRUE(body.AddComponent(copies[i]));
        // The reference held by the set of copies is given up only after the body has taken the
        // component. In the opposite order the component could be destroyed before the body had
        // it.
        copies[i]->Release();
    }

    // Anything but a macro body inserts nothing.
    CBigSymbol empty;
    // A null pointer, a body without components and an object of another class must all be refused
    // without touching the sheet.
    for (CObject* none : {static_cast<CObject*>(nullptr), static_cast<CObject*>(&empty), static_cast<CObject*>(sheet)})
        ctl()->InsertMacroBody(none);
    EXPECT_EQ(sheet->GetChildCount(), 0);

    place(kWatch, 300, 200);
    // The watch is selected beforehand to show that the insertion replaces the selection:
    // afterwards three components are selected, the two symbols and their link, out of four on the
    // sheet.
    ctl()->Select(sheet->GetChild(0));
    ctl()->InsertMacroBody(&body);
    ASSERT_EQ(sheet->GetChildCount(), 4);
    EXPECT_EQ(ctl()->GetSelection().GetSize(), 3);
    std::map<int, int> codes;
    // The watch was there first and holds index 0, so the inserted components start at 1.
    for (int i = 1; i < 4; ++i) {
        CODComponent* c = sheet->GetChild(i);
        EXPECT_TRUE(ctl()->IsSelected(c));
        if (auto* s = dynamic_cast<KTSymbol*>(c)) ++codes[s->GetCode()];
        // The inserted link joins the inserted symbols, not those of the body.
        if (auto* link = dynamic_cast<CODLinkComponent*>(c)) {
            ASSERT_TRUE(link->GetStartSymbol() && link->GetEndSymbol());
            EXPECT_EQ(link->GetStartSymbol()->GetParent(), sheet);
            EXPECT_EQ(link->GetEndSymbol()->GetParent(), sheet);
        }
    }
    EXPECT_EQ(codes, (std::map<int, int>{{kConst, 1}, {kGain, 1}}));
    // One step of undo takes the whole body away again.
    ctl()->ClearSelection();
    ASSERT_NE(sheet->Undo(), nullptr);
    EXPECT_EQ(sheet->GetChildCount(), 1);
}

TEST_F(CTAvixTest, APlacedSymbolLandsOnTheNextClick) {
    EXPECT_FALSE(ctl()->PlaceSymbol(nullptr));
    // The test keeps its own reference, so the pointer is still valid for the comparison after the
    // click. It shows that the very symbol passed in lands on the sheet, not a copy.
    SmartPtr<KTSymbol> symbol = builder.Make(kGain);
    ASSERT_TRUE(ctl()->PlaceSymbol(symbol.get()));
    EXPECT_EQ(ctl()->GetState(), CODController::PlacePending);
    EXPECT_EQ(sheet->GetChildCount(), 0);
    press(CPoint(120, 90));
    release(CPoint(120, 90));
    ASSERT_EQ(sheet->GetChildCount(), 1);
    EXPECT_EQ(sheet->GetChild(0), symbol.get());
    EXPECT_EQ(ctl()->GetState(), CODController::Idle);
}

// A macro symbol on the sheet, its body read from a file of the given group inputs.
class CTAvixMacroTest : public CTAvixTest {
public:
    void SetUp() override {
        CTAvixTest::SetUp();
        InstallMacroServices();
        SetMacroDialogs(&macroDialogs);
    }
    // Undoes SetUp in reverse. The macro dialogs are a member of this fixture, so the pointer to
    // them has to be withdrawn before the fixture goes.
    void TearDown() override {
        SetMacroDialogs(nullptr);
        UninstallMacroServices();
        CTAvixTest::TearDown();
    }
    // Returns the path of the written file. Writing the same leaf name again puts the new version
    // at the same path, which is how the reload test changes the file behind a placed macro.
    std::filesystem::path writeMacro(const char* leaf, std::vector<const char*> inputs) {
        return WriteGainMacroFile(builder, dc, dir.path() / leaf, inputs);
    }
    // The file is opened in binary mode so that no byte is altered by line-end conversion. The
    // extra brackets round the first iterator keep the compiler from reading the line as a
    // function declaration. Callers check for null, which tells them the bytes were not a macro
    // file.
    static std::unique_ptr<CBigSymbol> readBody(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return ReadMacroFile(CString(file.string()), bytes);
    }
    CDiagramSymbol* placeMacro(const std::filesystem::path& file) {
        std::unique_ptr<CBigSymbol> body = readBody(file);
        EXPECT_NE(body, nullptr);
        SmartPtr<CDiagramSymbol> macro(new CDiagramSymbol);
        EXPECT_TRUE(macro->AttachBigSymbol(body.get(), &dc, 6, 6, CString(file.string())));
        // Shifts the symbol by the difference between its present corner and (60, 60), so it ends
        // up there wherever attaching has put it, and its centre can be clicked in the view.
        macro->Translate(60 - macro->GetBounds().left, 60 - macro->GetBounds().top);
        sheet->AppendChild(macro.get());
        // The local smart pointer ends here, so from now on the symbol lives through the sheet.
        // The returned pointer is good only while the symbol stays there.
        return macro.get();
    }
    // Right-clicks the macro and answers its menu with the command.
    void onMacro(CDiagramSymbol* macro, UINT id) {
        menus.answer = id;
        rightClick(centre(macro));
        // Set back to 0 so that a later right-click in the same test does not repeat the command.
        menus.answer = 0;
    }

    CMeasuringDC dc;
    vld::testing::TempDir dir{"ctavix-macro"};
    RecordingMacroDialogs macroDialogs;
};

TEST_F(CTAvixMacroTest, TheMacroMenuByItsFile) {
    struct Case {
        const char* leaf;
        bool linked;
        const char* menu;
        // A .khm file can be edited and exported, a .ktm file only reloaded. Losing the linked
        // path does not change the menu, but it disables the reload, since there is no file left
        // to read.
        bool reload;
    } cases[] = {
        {"Amp.khm", true, "Property|Reload from Disk|-|Edit File on Disk|Export ...", true},
        {"Amp.khm", false, "Property|Reload from Disk|-|Edit File on Disk|Export ...", false},
        {"Old.ktm", true, "Property|Reload from Disk", true},
    };
    for (const Case& c : cases) {
        sheet->RemoveAllChildren();
        CDiagramSymbol* macro = placeMacro(writeMacro(c.leaf, {"In1"}));
        if (!c.linked) macro->m_linkedPath.Empty();
        menus.menus.clear();
        rightClick(centre(macro));
        EXPECT_EQ(menus.menus, Log{c.menu}) << c.leaf;
        // The controller still remembers the component after the menu has closed. The check for
        // the reload command on the next line depends on that, as it asks about the macro last
        // clicked.
        EXPECT_EQ(ctl()->GetContextComponent(), macro);
        EXPECT_EQ(enabled(ID_KT_RELOAD), c.reload) << c.leaf << " " << c.linked;
    }
}

TEST_F(CTAvixMacroTest, PropertyAndDoubleClickConfigureTheMacro) {
    CDiagramSymbol* macro = placeMacro(writeMacro("Amp.khm", {"In1"}));
    macroDialogs.configureAnswer = MacroConfigureResult{};
    macroDialogs.configureAnswer->macroName = "Louder";
    // The macro's own variables are handed back unchanged, so the new name is the only difference
    // the dialog reports.
    macroDialogs.configureAnswer->varText = macro->m_varText;
    sheet->SetModifiedFlag(FALSE);
    onMacro(macro, ID_KT_PROPERTY);
    ASSERT_EQ(macroDialogs.requests.size(), 1u);
    EXPECT_EQ(macroDialogs.requests[0].symbol, macro);
    EXPECT_EQ(macroDialogs.requests[0].macroName, "Amp");
    EXPECT_EQ(macro->GetDisplayName(), "Louder");
    EXPECT_TRUE(sheet->IsModified());

    // Goes to the same configuration dialog as the menu's Property. The second request must carry
    // the name set by the first, which shows that the answer was stored in the macro.
    dblclick(centre(macro));
    ASSERT_EQ(macroDialogs.requests.size(), 2u);
    EXPECT_EQ(macroDialogs.requests[1].macroName, "Louder");
    EXPECT_EQ(takeLog(), Log{}) << "no component dialog for a macro";
}

TEST_F(CTAvixMacroTest, TheLinkedFileIsOpenedExportedAndReloaded) {
    const std::filesystem::path file = writeMacro("Amp.khm", {"In1"});
    CDiagramSymbol* macro = placeMacro(file);
    onMacro(macro, ID_KT_EDIT_FILE);
    EXPECT_EQ(frame.opened, std::vector<std::string>{file.string()});

    const std::filesystem::path exported = dir.path() / "Copy.khm";
    frame.saveAnswer = CString(exported.string());
    onMacro(macro, ID_KT_EXPORT);
    ASSERT_NE(readBody(exported), nullptr) << "the export is a macro file";

    // The file gains an input: reloading gives the symbol its port.
    const int ports = macro->GetPortCount();
    writeMacro("Amp.khm", {"In1", "In2"});
    sheet->SetModifiedFlag(FALSE);
    onMacro(macro, ID_KT_RELOAD);
    EXPECT_EQ(macro->GetPortCount(), ports + 1);
    EXPECT_TRUE(sheet->IsModified());
}

// A macro design: two group inputs, each to a gain.
class CTAvixDesignTest : public CTAvixMacroTest {
public:
    // The base fixture runs first because the document and the sheet have to exist. The two pairs
    // stand 100 units apart, at y = 40 and y = 140.
    void SetUp() override {
        CTAvixMacroTest::SetUp();
        doc->SetStateBits(CKTDoc::kMacroDesign);
        int y = 40;
        for (const char* name : {"In1", "In2"}) {
            KTSymbol* in = place(kMacroGroupIn, 40, y);
            in->SetLabelText(name, TRUE);
            KTSymbol* gain = place(kGain, 200, y);
            EXPECT_NE(builder.Link(*sheet, in, "OUT1", gain, "INP1"), nullptr);
            y += 100;
        }
    }
    // Gives null as long as the document has no macro object, which the tests use to see whether
    // one has been made.
    CBigSymbol* body() const { return dynamic_cast<CBigSymbol*>(doc->GetMacroObject()); }
    // Lists the port names of group 2, where the design's inputs are found, in their stored order.
    // The order counts, since rearranging the ports is what the layout editor does.
    static std::vector<std::string> inputs(const CBigSymbol& b) {
        std::vector<std::string> out;
        for (const auto& port : b.Group(2)) out.push_back(port->m_name.GetString());
        return out;
    }
    void selectAll() {
        for (INT_PTR i = 0; i < sheet->GetChildren().GetSize(); ++i) ctl()->Select(sheet->GetChildren()[i]);
    }
};

TEST_F(CTAvixDesignTest, ThePageSymbolIsMadeFromTheSheetUnlessItHoldsAMacro) {
    ASSERT_TRUE(ctl()->MakePageSymbol());
    ASSERT_NE(body(), nullptr);
    EXPECT_EQ(inputs(*body()), (Log{"In1", "In2"}));
    EXPECT_NE(body()->GetFace(), nullptr);

    // Kept to show that a refused attempt leaves the existing object in place and does not replace
    // it with a partial one.
    const CBigSymbol* made = body();
    placeMacro(writeMacro("Amp.khm", {"In1"}));
    EXPECT_FALSE(ctl()->MakePageSymbol());
    EXPECT_EQ(takeLog(), Log{"Message Making page symbol with Macro symbol is not supported."});
    EXPECT_EQ(body(), made);

    doc->ClearStateBits(CKTDoc::kMacroDesign);
    // The macro symbol has to go as well. If it stayed, the refusal could come from it and would
    // prove nothing about the document's mode.
    sheet->RemoveAllChildren();
    EXPECT_FALSE(ctl()->MakePageSymbol()) << "only in a macro design";
}

TEST_F(CTAvixDesignTest, AdjustPortLayoutTakesTheGroupsOnlyAfterOK) {
    command(ID_KT_ADJUST_PORTS);
    EXPECT_EQ(body(), nullptr) << "nothing selected";
    EXPECT_EQ(takeLog(), Log{});

    selectAll();
    sheet->SetModifiedFlag(FALSE);
    command(ID_KT_ADJUST_PORTS);  // the editor closes without OK
    EXPECT_EQ(takeLog(), Log{"PortLayout"});
    ASSERT_NE(body(), nullptr) << "made when missing";
    EXPECT_EQ(inputs(*body()), (Log{"In1", "In2"}));
    EXPECT_FALSE(sheet->IsModified());

    dialogs.portLayout = [](CBigSymbol& copy) {
        std::reverse(copy.Group(2).begin(), copy.Group(2).end());
        return true;
    };
    // After OK the pointer must be the same while the ports have changed order, so the groups are
    // taken over into the existing object and other holders of it see the new layout.
    const CBigSymbol* made = body();
    command(ID_KT_ADJUST_PORTS);
    EXPECT_EQ(body(), made);
    EXPECT_EQ(inputs(*body()), (Log{"In2", "In1"}));
    EXPECT_TRUE(sheet->IsModified());
}

// The editor works on a copy of the sheet's macro object: its name (else the design file's)
// and its inner components, whose variables choose the face's pictures.
TEST_F(CTAvixDesignTest, AdjustPortLayoutShowsTheMacroUnderItsName) {
    struct Case {
        const char* bodyName;
        const char* path;
        const char* shown;
    } cases[] = {{"Amp", "", "Amp"}, {"", "/macros/Two Gains.khm", "Two Gains"}, {"Amp", "/macros/Two Gains.khm", "Amp"}};
    selectAll();
    // Makes the macro object beforehand, because the loop sets its name through body() before the
    // editor is first opened.
    ASSERT_TRUE(ctl()->MakePageSymbol());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        body()->m_name = c.bodyName;
        doc->SetPathName(c.path);
        std::string shown;
        bool withComponents = false;
        // The callback refers to variables that live for one pass only, so it is set again in
        // each. It returns false, so nothing it sees is written back to the sheet's object.
        dialogs.portLayout = [&](CBigSymbol& copy) {
            shown = copy.m_name.GetString();
            withComponents = copy.GetComponents() && copy.GetComponents()->GetSize() > 0;
            return false;
        };
        command(ID_KT_ADJUST_PORTS);
        EXPECT_EQ(takeLog(), Log{"PortLayout"});
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(withComponents);
        EXPECT_EQ(body()->m_name, c.bodyName) << "the sheet's object keeps its name";
    }
}

// A script or tag is tried out on the variables of its design: those of the whole sheet, as
// the compiled macro has them, whatever is selected when it is double-clicked.
TEST_F(CTAvixDesignTest, AMacroScriptOrTagStartsFromTheInformationText) {
    KTSymbol* level = place(kMacroParameter, 320, 40);
    ASSERT_NE(level, nullptr);
    level->SetLabelText("Level", TRUE);
    struct Case {
        int code;
        bool withText;
    } cases[] = {{kMacroScript, true}, {kMacroTag, true}, {kGain, false}};
    for (const bool all : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(all ? "all selected" : "nothing selected");
            // High enough that the centre of the tallest of them lies inside the 300-pixel view.
            KTSymbol* s = place(c.code, 100, 150);
            ASSERT_NE(s, nullptr) << c.code;
            // Emptied for each case so that the single entry checked below belongs to this
            // double-click.
            dialogs.initialTexts.clear();
            if (all) selectAll();
            dblclick(centre(s));
            ASSERT_EQ(dialogs.initialTexts.size(), 1u) << c.code;
            ASSERT_EQ(dialogs.initialTexts[0].has_value(), c.withText) << c.code;
            if (c.withText) {
                // Only "Level" is a label set in this test; SampFreq must be in the text without
                // any symbol here being given that name. In the first pass nothing is selected, so
                // finding "Level" shows that the variables are gathered from the sheet and not
                // from the selection.
                EXPECT_NE(dialogs.initialTexts[0]->find("NAME=SampFreq;"), std::string::npos) << *dialogs.initialTexts[0];
                EXPECT_NE(dialogs.initialTexts[0]->find("NAME=Level;"), std::string::npos) << *dialogs.initialTexts[0];
            }
            sheet->RemoveChild(s);
            ctl()->ClearSelection();
        }
    }
    takeLog();
}

}  // namespace
