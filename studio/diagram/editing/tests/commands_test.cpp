// The controller's command set: enabling rules and check marks, zoom, grouping, the dialogs
// through a scripted command host, picture export names and the context menu.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "gesture_driver.h"
#include "symbol_support.h"
#include "vld/diagram/dialogs/compsheet.h"
#include "vld/diagram/dialogs/griddlg.h"
#include "vld/diagram/dialogs/measuresheet.h"
#include "vld/diagram/link.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pagesettings.h"
#include "vld/diagram/propsets.h"

namespace {

// Answers each dialog as scripted and records what was shown.
class ScriptedCommandHost : public IODCommandHost {
public:
    // The sheet's pages are never touched: the caption and the owner are recorded, and ok stands
    // in for the user's button.
    BOOL RunPropertySheet(CODCompPropSheet& sheet, HWND owner) override {
        captions.push_back(sheet.GetCaption().GetString());
        owners.push_back(owner);
        return ok;
    }
    // With a measureAnswer set, the return value comes from the sheet's own OnOK and ok is
    // ignored. Without one, the pages are neither initialised nor checked and ok is returned as it
    // is.
    BOOL RunMeasureSheet(CODMeasurePropSheet& sheet, HWND owner) override {
        owners.push_back(owner);
        if (measureAnswer) {
            // The pages are initialised before the answer runs, as in a real sheet, so the
            // scripted text is typed over the figures first shown and OnOK then reads the typed
            // ones.
            for (CODMeasurePropPage* page : sheet.GetPages()) page->OnInitDialog();
            measureAnswer(sheet);
            return sheet.OnOK();
        }
        return ok;
    }
    // The answer is written into the dialog even when ok is FALSE. A cancelled zoom must therefore
    // be dropped by the controller, which is what the cancel test relies on.
    BOOL RunZoomDialog(CODZoomDlg& dialog, HWND owner) override {
        owners.push_back(owner);
        shownZoom = dialog.m_nMagnification;
        dialog.m_nMagnification = zoomAnswer;
        return ok;
    }
    // Changes the visibility and the colour whatever ok says, so a cancelled run still leaves
    // altered values in the dialog for the caller to ignore.
    BOOL RunGridDialog(CODGridDlg& dialog, HWND owner) override {
        owners.push_back(owner);
        gridShownVisible = dialog.m_bGridVisible;
        dialog.m_bGridVisible = !dialog.m_bGridVisible;
        dialog.m_gridColor = RGB(1, 2, 3);
        return ok;
    }
    BOOL RunComponentDialog(CODComponentDlg&, HWND owner) override {
        owners.push_back(owner);
        return ok;
    }
    // The record is copied before pageAnswer runs, so pageShown holds what the controller passed
    // in and not what the dialog answered. The device mode's size is taken here too, because the
    // block may be freed by the time a test looks; 0 stands for no block.
    BOOL RunPageSetup(PAGESETUPDLG& psd, HWND owner) override {
        owners.push_back(owner);
        pageShown = psd;
        pageShownMode = psd.hDevMode ? GlobalSize(psd.hDevMode) : 0;
        if (pageAnswer) pageAnswer(psd);
        return ok;
    }
    // Overwrites path and index on cancel as well, so a caller that hands its own variables
    // straight through would see them change.
    BOOL AskSaveFile(const CString& title, const CString& filter, CString& path, int& index, HWND owner) override {
        owners.push_back(owner);
        askedTitle = title.GetString();
        askedFilter = filter.GetString();
        path = savePath.c_str();
        index = saveIndex;
        return ok;
    }
    void ShowError(const CString& text, HWND) override { errors.push_back(text.GetString()); }
    UINT TrackPopupMenu(std::span<const ODMenuItem> items, POINT screen, HWND owner, CWnd* target) override {
        // Only the span is kept, not the items, so the menu's tables have to outlive the call for
        // the tests to read them afterwards.
        menu = items;
        menuAt = screen;
        menuOwner = owner;
        menuTarget = target;
        ++menus;
        // The return value is the chosen command's id; the default 0 means the menu was dismissed
        // without a choice.
        return menuChoice;
    }

    // One answer shared by the dialogs and the save prompt; a measureAnswer takes its place for
    // the measurement sheet.
    BOOL ok = TRUE;
    int zoomAnswer = 100;
    int shownZoom = 0;
    BOOL gridShownVisible = FALSE;
    std::vector<std::string> captions, errors;
    std::string askedTitle, askedFilter, savePath;
    int saveIndex = 1;
    std::span<const ODMenuItem> menu;
    CPoint menuAt;
    HWND menuOwner = nullptr;
    CWnd* menuTarget = nullptr;
    int menus = 0;
    UINT menuChoice = 0;
    // One entry per dialog or save prompt, in call order. Error messages add nothing here, and the
    // menu keeps its owner in menuOwner.
    std::vector<HWND> owners;
    // Its handles are the values passed in. After the command they may name freed blocks, so they
    // serve for GlobalSize checks and not for reading.
    PAGESETUPDLG pageShown{};
    std::size_t pageShownMode = 0;
    std::function<void(PAGESETUPDLG&)> pageAnswer;
    // Types into the measurement pages as the user would; OK then checks every page.
    std::function<void(CODMeasurePropSheet&)> measureAnswer;
};

class CommandsTest : public GestureTest {
public:
    // The base set-up runs first, since the model and the controller used here come from it.
    // Disabling the controls puts the model in design mode, where most of these commands work. a
    // is added before b and so lies below it in the stacking order.
    void SetUp() override {
        GestureTest::SetUp();
        model->SetControlsDisabled(TRUE);
        ctl()->SetCommandHost(&commands);
        a = add(10, 10, 50, 30);
        b = add(100, 60, 160, 140);
    }
    // Asks for the mark as the framework does, through a CN_UPDATE_COMMAND_UI message with no
    // handler info. The routing result is ignored, so an id nobody handles reads as the value a
    // fresh CCmdUI holds.
    int checked(UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ctl()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui.m_nCheck;
    }
    // Replaces the selection, adding the components in the order given; an empty list leaves
    // nothing selected.
    void select(std::initializer_list<CODComponent*> components) {
        ctl()->ClearSelection();
        for (CODComponent* c : components) ctl()->Select(c);
    }
    // The ids of a menu's commands, submenus' ids in parentheses, "-" for separators.
    static std::string ids(std::span<const ODMenuItem> items) {
        // Built recursively: a command 1, a separator and a submenu of 2 and 3 give "1 - (2 3)". A
        // submenu's own id is left out.
        std::string s;
        for (const ODMenuItem& i : items) {
            if (!s.empty()) s += ' ';
            if (i.IsSeparator()) s += '-';
            else if (!i.submenu.empty()) s += '(' + ids(i.submenu) + ')';
            else s += std::to_string(i.id);
        }
        return s;
    }

    ScriptedCommandHost commands;
    CTestBox* a = nullptr;
    CTestBox* b = nullptr;
};

// A zoom the viewport refuses leaves the magnification and the marks as they were.
TEST_F(CommandsTest, ZoomCommandsSetTheMagnificationWithinTheRange) {
    struct Case {
        int max;
        int start;
        UINT command;
        int expected;
    };
    // In the first row the maximum is 150, so the command for 200 is refused and the zoom stays at
    // 100. The other rows lie within 1500 and take effect.
    const Case cases[] = {
        {150, 100, ID_OD_ZOOM_200, 100}, {1500, 100, ID_OD_ZOOM_200, 200}, {1500, 100, ID_OD_ZOOM_50, 50},
        {1500, 75, ID_OD_ZOOM_NORMAL, 100}, {1500, 200, ID_OD_ZOOM_75, 75},
    };
    for (const Case& k : cases) {
        // The limit is set before the starting zoom, because the view keeps the previous row's
        // limit and magnification.
        view.m_nMaxZoom = k.max;
        view.SetMagnification(k.start, k.start);
        command(k.command);
        EXPECT_EQ(view.GetMagnification(), CSize(k.expected, k.expected)) << k.command << " max " << k.max;
        for (UINT id : {ID_OD_ZOOM_50, ID_OD_ZOOM_75, ID_OD_ZOOM_100, ID_OD_ZOOM_200}) {
            // Turns the id into its percentage, so exactly the mark that matches the expected zoom
            // must be on. After the refused 200 that is still the mark for 100; ID_OD_ZOOM_NORMAL
            // from 75 also ends on it.
            const int p = id == ID_OD_ZOOM_50 ? 50 : id == ID_OD_ZOOM_75 ? 75 : id == ID_OD_ZOOM_100 ? 100 : 200;
            EXPECT_EQ(checked(id), p == k.expected ? 1 : 0) << id << " after " << k.command;
        }
    }
}

TEST_F(CommandsTest, ZoomNormalIsOffAtOneHundredPercentAndOutsideDesignMode) {
    view.SetMagnification(100, 100);
    EXPECT_FALSE(enabled(ID_OD_ZOOM_NORMAL));
    view.SetMagnification(75, 75);
    EXPECT_TRUE(enabled(ID_OD_ZOOM_NORMAL));
    // The zoom is still 75, where the command was enabled a moment ago, so the refusal can only
    // come from leaving design mode.
    model->SetControlsDisabled(FALSE);
    EXPECT_FALSE(enabled(ID_OD_ZOOM_NORMAL));
    EXPECT_FALSE(enabled(ID_OD_ZOOM_50));
}

// Each tool is marked over exactly its own states.
TEST_F(CommandsTest, ToolMarksCoverTheirStates) {
    struct Case {
        UINT id;
        int first, last;
    };
    const Case cases[] = {
        {ID_OD_TOOL_ZOOM, 43, 45}, {ID_OD_TOOL_PAN, 46, 48},       {ID_OD_TOOL_SELECT, 0, 2},
        {ID_OD_TOOL_RECTANGLE, 10, 12}, {ID_OD_TOOL_TEXT, 31, 31}, {ID_OD_LINK, 40, 40},
    };
    // Goes through all states from 0 to 50 for each tool, so a mark that spills over into a
    // neighbouring tool's states is caught as well as a missing one.
    for (const Case& k : cases)
        for (int state = 0; state <= 50; ++state) {
            ctl()->SetState(state);
            // The link tool's states are not contiguous: 40 and 42 carry the mark and 41 does not,
            // which a first-to-last range cannot express.
            const bool on = (state >= k.first && state <= k.last) || (k.id == ID_OD_LINK && state == 42);
            EXPECT_EQ(checked(k.id), on ? 1 : 0) << k.id << " in state " << state;
        }
    // The loop ends with state 50 forced by number; the controller goes back to Idle before the
    // fixture is torn down.
    ctl()->SetState(CODController::Idle);
}

TEST_F(CommandsTest, SelectionRulesEnableGroupingOrderAndVertices) {
    CODComponent* line = MakeTestLink({{200, 200}, {260, 200}});
    model->AppendChild(line);
    // Gives up the creator's reference. The model keeps its own from AppendChild, so the raw
    // pointer stays usable while the component is a child.
    line->Release();
    CODComponent* symbol = MakeTestSymbol(CRect(300, 200, 340, 240), {{300, 220}});
    model->AppendChild(symbol);
    symbol->Release();
    struct Case {
        const char* what;
        std::vector<CODComponent*> selection;
        UINT id;
        bool enabled;
    };
    // Grouping needs two components, and ungrouping needs more than plain shapes. Vertex editing
    // takes a single component whose points can be edited: a link qualifies, a symbol or a pair
    // does not. Ordering needs at least one component.
    const Case cases[] = {
        {"nothing", {}, ID_OD_GROUP, false},
        {"one", {a}, ID_OD_GROUP, false},
        {"two", {a, b}, ID_OD_GROUP, true},
        {"plain shapes", {a, b}, ID_OD_UNGROUP, false},
        {"two", {a, b}, ID_OD_EDIT_VERTICES, false},
        {"a symbol", {symbol}, ID_OD_EDIT_VERTICES, false},
        {"a link", {line}, ID_OD_EDIT_VERTICES, true},
        {"nothing", {}, ID_OD_BRING_TO_FRONT, false},
        {"one", {a}, ID_OD_SEND_BACKWARD, true},
        {"one", {a}, ID_OD_PROPERTIES, true},
        {"nothing", {}, ID_OD_ZOOM_SELECTION, false},
    };
    for (const Case& k : cases) {
        ctl()->ClearSelection();
        for (CODComponent* c : k.selection) ctl()->Select(c);
        EXPECT_EQ(enabled(k.id), k.enabled) << k.id << " with " << k.what;
    }
    // Read-only turns the writing commands off.
    model->SetEditReadOnly(TRUE);
    // The same pair enabled grouping in the table above, so the refusals below come from the
    // read-only flag. Copying changes nothing in the model and stays available.
    select({a, b});
    EXPECT_FALSE(enabled(ID_OD_GROUP));
    EXPECT_FALSE(enabled(ID_OD_BRING_TO_FRONT));
    EXPECT_TRUE(enabled(ID_EDIT_COPY));
    model->SetEditReadOnly(FALSE);
}

TEST_F(CommandsTest, UngroupNeedsAGroupWithChildren) {
    select({a, b});
    command(ID_OD_GROUP);
    // Grouping leaves the new group as the sole selection, which is what lets the ungroup command
    // follow without another select.
    ASSERT_EQ(ctl()->GetSelection().GetSize(), 1);
    CODComponent* group = ctl()->GetSelection()[0];
    EXPECT_EQ(group->GetChildCount(), 2);
    EXPECT_TRUE(enabled(ID_OD_UNGROUP));
    // Counted after grouping, so the difference of one belongs to ungrouping alone: however many
    // children come out, it is a single undo step.
    const int undo = undoCount();
    command(ID_OD_UNGROUP);
    EXPECT_EQ(undoCount(), undo + 1);
    EXPECT_EQ(model->GetChildCount(), 2);
}

// A symbol's labels sit right after it in the stacking order and paint with it: the order
// commands carry them along, and undo puts every one back where it was.
TEST_F(CommandsTest, OrderCommandsCarryASymbolsLabelsAlong) {
    CODComponent* symbol = MakeTestSymbol(CRect(200, 100, 260, 140), {{200, 120}});
    // Index 1 puts the symbol between a and b, so there are components on both sides of it to move
    // past.
    ASSERT_TRUE(model->InsertChild(symbol, 1));
    symbol->Release();
    CODComponent* label = AddTestLabel(symbol, "name");
    ASSERT_NE(label, nullptr);
    CODComponent* c = add(300, 60, 340, 90);
    a->SetName("a");
    b->SetName("b");
    c->SetName("c");
    symbol->SetName("S");
    label->SetName("L");
    // The stacking order by name; any child index out of step is marked.
    const auto order = [this] {
        std::string s;
        for (int i = 0; i < model->GetChildCount(); ++i) {
            if (!s.empty()) s += ' ';
            s += model->GetChild(i)->GetName().GetString();
            // An index that disagrees with the position adds "!" to the name, so a stale index
            // fails the same string comparison as a wrong order.
            if (model->GetChild(i)->GetChildIndex() != i) s += '!';
        }
        return s;
    };
    ASSERT_EQ(order(), "a S L b c");
    struct Case {
        UINT id;
        std::vector<CODComponent*> selection;
        const char* after;
    };
    // A label selected together with its symbol is not moved twice. Several components keep their
    // relative stacking order, not the order of selection: b is picked before S, yet S was below b
    // and the result starts "S L b". One step forward takes S and L together past b, giving "a b S
    // L c"; one step backward takes them past a.
    const Case cases[] = {
        {ID_OD_BRING_TO_FRONT, {symbol}, "a b c S L"},
        {ID_OD_BRING_TO_FRONT, {symbol, label}, "a b c S L"},
        {ID_OD_SEND_TO_BACK, {b, symbol}, "S L b a c"},
        {ID_OD_SEND_TO_BACK, {label, symbol}, "S L a b c"},
        {ID_OD_BRING_FORWARD, {symbol}, "a b S L c"},
        {ID_OD_SEND_BACKWARD, {symbol}, "S L a b c"},
        {ID_OD_SEND_BACKWARD, {c}, "a S L c b"},
    };
    for (const Case& k : cases) {
        ctl()->ClearSelection();
        for (CODComponent* picked : k.selection) ctl()->Select(picked);
        const int undo = undoCount();
        command(k.id);
        // An ASSERT, because the undo and redo below act on the latest step; without exactly one
        // new step they would work on something else.
        ASSERT_EQ(undoCount(), undo + 1) << k.id;
        EXPECT_EQ(order(), k.after) << k.id << " with " << k.selection.size();
        // The move may change places in the stack but not which symbol the label belongs to.
        EXPECT_EQ(TestLabelOwner(label), symbol);
        command(ID_EDIT_UNDO);
        EXPECT_EQ(order(), "a S L b c") << "undo of " << k.id << " with " << k.selection.size();
        command(ID_EDIT_REDO);
        EXPECT_EQ(order(), k.after) << "redo of " << k.id << " with " << k.selection.size();
        // Undoes the redo, so each row starts again from "a S L b c".
        command(ID_EDIT_UNDO);
    }
}

// Outside design mode the move-like commands ask the model's and the components' sets.
TEST_F(CommandsTest, RunModeNudgesNeedMovableComponents) {
    model->SetControlsDisabled(FALSE);
    select({a});
    EXPECT_TRUE(enabled(ID_OD_NUDGE_UP));
    EXPECT_FALSE(enabled(ID_OD_ALIGN_TOP));  // more than one needed outside design mode
    select({a, b});
    EXPECT_TRUE(enabled(ID_OD_ALIGN_TOP));
    // The same property set is put first on a component and later on the model. On a it blocks a
    // nudge of a alone.
    CODEditProperties fixed;
    fixed.SetCanMove(FALSE);
    a->SetProperty(fixed);
    select({a});
    EXPECT_FALSE(enabled(ID_OD_NUDGE_UP));
    select({a, b});
    // One movable component is enough: a is fixed, but b can still move.
    EXPECT_TRUE(enabled(ID_OD_NUDGE_UP));
    // The model's own set overrules its components: b remains movable, yet the nudge is now off.
    model->SetProperty(fixed);
    EXPECT_FALSE(enabled(ID_OD_NUDGE_UP));
    select({});
    EXPECT_FALSE(enabled(ID_OD_NUDGE_UP));
}

TEST_F(CommandsTest, SwitchesToggleTheViewportAndItsMarks) {
    struct Case {
        UINT id;
        // A pointer to member lets one loop read the flag that belongs to each command.
        BOOL CODViewport::*flag;
    };
    const Case cases[] = {{ID_OD_PAGE_BOUNDS, &CODViewport::m_bPageBoundsVisible},
                          {ID_OD_GRID, &CODViewport::m_bGridVisible},
                          {ID_OD_SNAP_TO_GRID, &CODViewport::m_bSnapToGrid},
                          {ID_OD_ANGLE_SNAP, &CODViewport::m_bAngleSnap}};
    for (const Case& k : cases) {
        // Taken from the view and not assumed, so the row holds whichever way the flag starts; the
        // second command must bring it back.
        const BOOL before = view.*k.flag;
        command(k.id);
        EXPECT_EQ(view.*k.flag, !before) << k.id;
        EXPECT_EQ(checked(k.id), before ? 0 : 1) << k.id;
        command(k.id);
        EXPECT_EQ(view.*k.flag, before) << k.id;
    }
    // Vertex editing is a mode of the controller and not a viewport flag, so it is tested apart
    // from the table. It needs a single component with editable vertices to be selected.
    select({a});
    command(ID_OD_EDIT_VERTICES);
    EXPECT_TRUE(ctl()->GetVertexEditMode());
    EXPECT_EQ(checked(ID_OD_EDIT_VERTICES), 1);
}

TEST_F(CommandsTest, DialogsAreWrittenBackOnlyOnOk) {
    view.SetMagnification(100, 100);
    commands.zoomAnswer = 150;
    // The host still writes 150 and the flipped grid flag into the dialogs, so unchanged view
    // values show that the controller discards them on cancel.
    commands.ok = FALSE;
    command(ID_OD_ZOOM_CUSTOM);
    EXPECT_EQ(commands.shownZoom, 100);
    EXPECT_EQ(view.GetMagnification(), CSize(100, 100));
    const BOOL grid = view.m_bGridVisible;
    command(ID_OD_GRID_PROPERTIES);
    EXPECT_EQ(view.m_bGridVisible, grid);

    commands.ok = TRUE;
    command(ID_OD_ZOOM_CUSTOM);
    EXPECT_EQ(view.GetMagnification(), CSize(150, 150));
    command(ID_OD_GRID_PROPERTIES);
    EXPECT_EQ(commands.gridShownVisible, grid);
    EXPECT_EQ(view.m_bGridVisible, !grid);
    EXPECT_EQ(view.m_gridColor, RGB(1, 2, 3));

    // The property sheets' titles follow the model's CanEditProps.
    select({a});
    command(ID_OD_PROPERTIES);
    command(ID_OD_DEFAULT_PROPERTIES);
    // The sheets still open when properties cannot be edited; only their titles change. The
    // captions are compared in call order, two before this line and two after it.
    model->SetCanEditProps(FALSE);
    command(ID_OD_PROPERTIES);
    command(ID_OD_DEFAULT_PROPERTIES);
    const std::vector<std::string> titles = {"Component Properties", "Default Properties",
                                             "Component Properties (Read-Only)", "Default Properties (Read-Only)"};
    EXPECT_EQ(commands.captions, titles);
}

TEST_F(CommandsTest, ExportNamesGetTheFiltersExtension) {
    struct Case {
        const char* typed;
        int index;
        const char* path;
    };
    // A name without an extension gets that of the filter in use: 1 gives ".bmp", 2 gives ".emf".
    // A dot in a directory name, as in "a.dir/pic", does not count as an extension. The comparison
    // ignores case, so ".EMF" is recognised and kept as typed. An unknown extension such as ".png"
    // keeps both the name and the filter's index.
    const Case cases[] = {{"/tmp/pic", 2, "/tmp/pic.emf"},
                          {"/tmp/pic", 1, "/tmp/pic.bmp"},
                          {"/tmp/pic.png", 2, "/tmp/pic.png"},
                          {"/tmp/a.dir/pic", 2, "/tmp/a.dir/pic.emf"},
                          // A typed extension of another offered type picks that type.
                          {"/tmp/typed.emf", 2, "/tmp/typed.emf"},
                          {"/tmp/typed.EMF", 2, "/tmp/typed.EMF"},
                          {"/tmp/typed.dib", 1, "/tmp/typed.dib"},
                          {"/tmp/typed.bmp", 1, "/tmp/typed.bmp"}};
    // The type the list showed, where it differs from the one typed.
    const int shown[] = {2, 1, 2, 2, 1, 1, 2, 2};
    // shown is matched to cases by position, so a row added to one needs its partner in the other.
    // In the fifth row the list shows type 1, but the typed ".emf" turns the index into 2.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        commands.savePath = k.typed;
        commands.saveIndex = shown[i];
        CString path;
        int index = 0;
        ASSERT_TRUE(ctl()->AskFileName(path, index, IDS_OD_EXPORT_TITLE, IDS_OD_EXPORT_FILTER));
        EXPECT_STREQ(path.GetString(), k.path);
        EXPECT_EQ(index, k.index);
    }
    EXPECT_EQ(commands.askedTitle, "Export As");
    EXPECT_EQ(commands.askedFilter, "Bitmap Files (*.bmp;*.dib)|*.bmp;*.dib|Enhanced Metafiles (*.emf)|*.emf||");
    commands.ok = FALSE;
    // The host fills in its path and index even on cancel, so these values survive only if
    // AskFileName passes variables of its own to the host and copies them back on OK.
    CString path("unchanged");
    int index = 7;
    EXPECT_FALSE(ctl()->AskFileName(path, index, IDS_OD_EXPORT_TITLE, IDS_OD_EXPORT_FILTER));
    EXPECT_STREQ(path.GetString(), "unchanged");
    EXPECT_EQ(index, 7);
}

TEST_F(CommandsTest, ExportWritesAMetafileWithFilterTwo) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vld_commands_export";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "drawing.emf";
    // A file left by an earlier run would let the test pass without any export.
    std::filesystem::remove(file);
    // The name has no extension, so the file must appear as "drawing.emf", named after filter 2.
    commands.savePath = (dir / "drawing").string();
    commands.saveIndex = 2;
    command(ID_OD_EXPORT);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    char head[4] = {};
    in.read(head, 4);
    // A metafile's first record starts with its type as a little-endian 32-bit number, and the
    // header record's type is 1, so the first byte is 1.
    EXPECT_EQ(head[0], 1);  // the header record's type
    std::filesystem::remove_all(dir);
}

// Export As writes the type the typed name says, whichever type the list showed; a name whose
// extension is no type the program writes gets no file, and the user is told why. The rows run
// in turn: a refusal leaves the next export working.
TEST_F(CommandsTest, ExportWritesTheTypeTheNameSaysOrRefusesWithTheReason) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vld_commands_export_types";
    // Starts from an empty directory, so the check that a refused file does not exist cannot trip
    // over an old one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        int shown;
        const char* head;  // the file's first bytes; null: refused
    } rows[] = {{"typed.png", 1, nullptr}, {"typed.emf", 1, "\x01"}, {"typed.PNG", 2, nullptr},
                {"typed.svg", 1, nullptr}, {"typed.pdf", 2, nullptr}, {"typed.xyz", 1, nullptr},
                {"typed", 2, "\x01"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path file = dir / row.name;
        commands.savePath = file.string();
        commands.saveIndex = row.shown;
        // The host keeps adding messages, so they are cleared to make the count below belong to
        // this row.
        commands.errors.clear();
        command(ID_OD_EXPORT);
        if (!row.head) {
            EXPECT_FALSE(std::filesystem::exists(file));
            // Exactly one message must appear; the ASSERT also guards the access to errors[0] that
            // follows.
            ASSERT_EQ(commands.errors.size(), 1u);
            EXPECT_EQ(commands.errors[0], "The picture could not be exported to " + file.string() +
                                              "\nPictures are exported as Bitmap Files (.bmp, .dib) or Enhanced "
                                              "Metafiles (.emf): the name must end in one of these.");
            continue;
        }
        EXPECT_TRUE(commands.errors.empty());
        // Only the bare name gains an extension, from the type shown: "typed" with filter 2 is
        // written as "typed.emf". The other accepted name is used as typed.
        const std::filesystem::path written = std::string(row.name) == "typed" ? dir / "typed.emf" : file;
        std::ifstream in(written, std::ios::binary);
        ASSERT_TRUE(in) << written;
        // The number of bytes compared comes from strlen, so an expected head cannot contain a
        // zero byte.
        std::string head(std::strlen(row.head), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, row.head);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(CommandsTest, LinkCommandArmsTheLinkToolWithANewLink) {
    command(ID_OD_LINK);
    EXPECT_EQ(state(), CODController::LinkTool);
    CODComponent* link = ctl()->GetPendingComponent();
    ASSERT_NE(dynamic_cast<CODLinkComponent*>(link), nullptr);
    // The pointer is borrowed from the tool, so there is nothing for the test to release.
    EXPECT_EQ(link->GetRefCount(), 1);  // the tool's own reference
    EXPECT_EQ(checked(ID_OD_LINK), 1);
}

TEST_F(CommandsTest, ContextMenuFollowsTheSelectionAndRunsTheChoice) {
    vld::testing::FakeWindowHost frame{CRect(0, 0, 800, 600)};
    host.SetParent(&frame);
    // From the keyboard: the window's client point (1, 1), on the screen at (100, 50).
    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(static_cast<HWND>(&host)), at(0xFFFF, 0xFFFF));
    ASSERT_EQ(commands.menus, 1);
    // The window's origin (100, 50) plus the client point (1, 1) gives (101, 51).
    EXPECT_EQ(commands.menuAt, CPoint(101, 51));
    EXPECT_EQ(commands.menuOwner, &frame);
    EXPECT_EQ(commands.menuTarget, ctl());
    EXPECT_EQ(ids(commands.menu), "57635 57634 57637 - 44544 - 44534 44549 44506 44535 - "
                                  "(44556 44557 44554 44555 44560) 44511");

    select({a});
    // The host returns this id as the user's pick, and the controller is then expected to run it
    // as a command.
    commands.menuChoice = ID_OD_BRING_TO_FRONT;
    const int undo = undoCount();
    // The message carries screen coordinates: (130, 70) is client point (30, 20), which falls
    // within a's rectangle from (10, 10) to (50, 30). The menu opens at the screen point itself.
    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(static_cast<HWND>(&host)), at(130, 70));
    EXPECT_EQ(commands.menuAt, CPoint(130, 70));
    EXPECT_EQ(ids(commands.menu), "57635 57634 57637 - (44533 44507 44531 44508) (44536 44550) 44546");
    EXPECT_EQ(undoCount(), undo + 1);
    // The last child is the topmost one, so a has moved above b.
    EXPECT_EQ(model->GetChild(model->GetChildCount() - 1), a);

    // Outside design mode there is no menu.
    model->SetControlsDisabled(FALSE);
    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(static_cast<HWND>(&host)), at(130, 70));
    // Still the two menus from before: the third message opened none.
    EXPECT_EQ(commands.menus, 2);
    // The frame is a local of this test while the host belongs to the fixture, so the link is cut
    // before the frame goes away.
    host.SetParent(nullptr);
}

// One printer; what the application prints with is recorded.
class OnePrinter : public IPrinterService {
public:
    OnePrinter() {
        names = {8, 0, 11, 0, 17, 0, 0, 0, 'd', 'r', 'v', 0, 'L', 'a', 's', 'e', 'r', 0, 0};
        mode.assign(devmode::kSize, 0);
        const DWORD fields = devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE;
        // A device mode says in its fields member which of its other members are valid, so the
        // orientation and paper size set below need their flags here. The copy goes through memcpy
        // because the block is plain bytes.
        std::memcpy(mode.data() + devmode::kFields, &fields, 4);
        mode[devmode::kOrientation] = devmode::DMORIENT_PORTRAIT;
        mode[devmode::kPaperSize] = 1;  // letter
    }
    // A printer exists if its names block is present and equal byte for byte to this one; the
    // device mode plays no part.
    bool CanCreateDC(const CGlobalBlock* n, const CGlobalBlock*) const override { return n && *n == names; }
    bool GetDefaults(CGlobalBlock& n, CGlobalBlock& m) const override {
        n = names;
        m = mode;
        return true;
    }
    void SetApplicationPrinter(const CGlobalBlock*, const CGlobalBlock* m) override {
        ++selections;
        // A null mode is recorded as an empty block, so it cannot be mistaken for the mode of an
        // earlier call.
        selectedMode = m ? *m : CGlobalBlock{};
    }
    CGlobalBlock names, mode, selectedMode;
    int selections = 0;
};

// The settings travel in the ruler's unit; OK writes them back and makes their printer the
// application's, cancel writes nothing; the record's blocks never outlive the command.
TEST_F(CommandsTest, PageSetupRunsTheRecordInTheRulersUnit) {
    struct Case {
        const char* what;
        WORD ruler;
        BOOL ok;
        DWORD unit;
        CSize shownPaper;
        CSize storedPaper;
    };
    // Inches and points use thousandths of an inch, millimetres and metres use hundredths of a
    // millimetre. Letter paper of 8.5 by 11 inches is 8500 by 11000 in the first and, at 25.4 mm
    // to the inch, 21590 by 27940 in the second. On cancel the swapped 11000 by 8500 must not
    // appear.
    const Case cases[] = {
        {"inches, OK", OD_INCHES, TRUE, PSD_INTHOUSANDTHSOFINCHES, CSize(8500, 11000), CSize(11000, 8500)},
        {"millimetres, OK", OD_MILLIMETERS, TRUE, PSD_INHUNDREDTHSOFMILLIMETERS, CSize(21590, 27940),
         CSize(11000, 8500)},
        {"points, cancel", OD_POINTS, FALSE, PSD_INTHOUSANDTHSOFINCHES, CSize(8500, 11000), CSize(8500, 11000)},
        {"metres, cancel", OD_METERS, FALSE, PSD_INHUNDREDTHSOFMILLIMETERS, CSize(21590, 27940),
         CSize(21590, 27940)},
    };
    vld::testing::FakeWindowHost frame{CRect(0, 0, 800, 600)};
    host.SetParent(&frame);
    for (const Case& k : cases) {
        // A new printer service for each row starts its selections at 0, so the count checked
        // below is this row's alone.
        OnePrinter printers;
        SetPrinterService(&printers);
        CODPageSettings fresh;
        model->SetPageSettings(fresh);
        view.GetRuler()->SetUnits(k.ruler);
        model->SetModifiedFlag(FALSE);
        HGLOBAL answered = 0;
        commands.ok = k.ok;
        commands.owners.clear();
        // Captures this row's locals by reference, so it may run only during this iteration; the
        // next row replaces it and it is cleared after the loop.
        commands.pageAnswer = [&](PAGESETUPDLG& psd) {
            // The dialog replaces the device mode by its own: landscape, paper swapped.
            CGlobalBlock mode = printers.mode;
            mode[devmode::kOrientation] = devmode::DMORIENT_LANDSCAPE;
            // The block that came in is freed by the dialog and a new one takes its place.
            // Ownership of the new one passes to the controller, which has to free it whether the
            // answer was OK or cancel.
            GlobalFree(psd.hDevMode);
            psd.hDevMode = answered = GlobalAlloc(GHND, mode.size());
            std::memcpy(GlobalLock(psd.hDevMode), mode.data(), mode.size());
            psd.ptPaperSize = POINT{11000, 8500};
            // The answer is always in thousandths of an inch, even when the record went in as
            // metric. The controller must read the returned flags and not assume the unit it asked
            // for: the millimetres row stores 11000 by 8500.
            psd.Flags = (psd.Flags & ~(PSD_INHUNDREDTHSOFMILLIMETERS)) | PSD_INTHOUSANDTHSOFINCHES;
            psd.rtMargin = RECT{500, 600, 700, 800};
        };
        command(ID_FILE_PAGE_SETUP);
        // The service is reached through a global pointer, so it is reset before printers goes out
        // of scope.
        SetPrinterService(nullptr);
        const PAGESETUPDLG& shown = commands.pageShown;
        EXPECT_EQ(shown.lStructSize, 84u) << k.what;
        EXPECT_EQ(shown.Flags & (PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS), k.unit) << k.what;
        EXPECT_EQ(shown.Flags & PSD_MARGINS, PSD_MARGINS) << k.what;
        EXPECT_EQ(CSize(shown.ptPaperSize.x, shown.ptPaperSize.y), k.shownPaper) << k.what;
        EXPECT_EQ(commands.pageShownMode, devmode::kSize) << k.what << ": the printer's device mode goes in";
        // GlobalSize gives 0 for a handle that is no longer allocated, which serves here as the
        // test that the block was freed.
        EXPECT_EQ(GlobalSize(answered), 0u) << k.what << ": the dialog's block is freed";
        EXPECT_EQ(GlobalSize(shown.hDevNames), 0u) << k.what;
        ASSERT_EQ(commands.owners, std::vector<HWND>{&frame}) << k.what;
        const CODPageSettings& stored = model->PageSettings();
        EXPECT_EQ(stored.GetPaperSize(), k.storedPaper) << k.what;
        EXPECT_EQ(printers.selections, k.ok ? 1 : 0) << k.what;
        if (k.ok) {
            EXPECT_EQ(stored.GetMargins(), CRect(500, 600, 700, 800)) << k.what;
            // The stored device mode can be absent, so it is checked before the lines below
            // dereference it.
            ASSERT_TRUE(stored.m_mode) << k.what;
            EXPECT_EQ((*stored.m_mode)[devmode::kOrientation], devmode::DMORIENT_LANDSCAPE) << k.what;
            EXPECT_EQ(printers.selectedMode, *stored.m_mode) << k.what;
            EXPECT_TRUE(model->IsModified()) << k.what;
        }
    }
    commands.pageAnswer = nullptr;
    host.SetParent(nullptr);
}

// Measurements and Size answered OK as shown, in any ruler unit, leaves the drawing as it was
// and unmarked.
TEST_F(CommandsTest, MeasurementsOkAsShownLeavesTheDrawingUnchanged) {
    commands.ok = TRUE;
    for (const WORD unit : {WORD(OD_INCHES), WORD(OD_MILLIMETERS), WORD(OD_POINTS), WORD(OD_CENTIMETERS)}) {
        view.GetRuler()->SetUnits(unit);
        const CSize size = model->GetCanvasSize();
        model->SetModifiedFlag(FALSE);
        // No measureAnswer is set, so the host returns TRUE without initialising the pages or
        // calling OnOK. What is tested is how the controller writes back a sheet nobody has typed
        // in, where a rounding error in a unit conversion would change the size or set the flag.
        command(ID_OD_MEASUREMENTS);
        EXPECT_EQ(model->GetCanvasSize(), size) << unit;
        EXPECT_FALSE(model->IsModified()) << unit;
    }
}

// A new drawing scale alone ("1 in represents 10 ft") keeps the canvas the components lie on;
// a canvas size typed with it is taken at the new scale.
TEST_F(CommandsTest, ADrawingScaleAloneKeepsTheCanvas) {
    const CSize size = model->GetCanvasSize();
    const auto scale = [](CODMeasurePropSheet& sheet) {
        CODDrawingScalePage& page = *sheet.m_scale;
        page.m_strDrawing = "1";
        page.m_nDrawingUnit = OD_INCHES;
        page.m_strRepresents = "10";
        page.m_nRepresentsUnit = OD_FEET;
    };
    commands.measureAnswer = scale;
    model->SetModifiedFlag(FALSE);
    command(ID_OD_MEASUREMENTS);
    // 10 ft are 120 in, and 1 in on the drawing stands for them, so the factor is 120.
    EXPECT_FLOAT_EQ(view.GetRuler()->GetScaleFactor(), 120.0f);
    EXPECT_EQ(model->GetCanvasSize(), size);
    EXPECT_FALSE(model->IsModified());
    // The casts give the list a single element type, the common base of the components.
    for (CODComponent* c : {static_cast<CODComponent*>(a), static_cast<CODComponent*>(b)}) {
        CRect on(CPoint(0, 0), model->GetCanvasSize());
        CRect both;
        both.UnionRect(on, c->GetBounds());
        // The union with the canvas equals the canvas exactly when the component lies wholly
        // inside it; anything sticking out would enlarge it.
        EXPECT_EQ(both, on) << "off the canvas";
    }
    // OK as shown at the new scale: still the same canvas.
    commands.measureAnswer = [](CODMeasurePropSheet&) {};
    // The answer is an empty function and not null, so the host does initialise the pages and call
    // OnOK: the canvas size makes a full trip through the pages' text at scale 120.
    command(ID_OD_MEASUREMENTS);
    EXPECT_EQ(model->GetCanvasSize(), size);
    // A width typed with the scale is read at that scale: 100 ft at 120 are 10 in.
    commands.measureAnswer = [](CODMeasurePropSheet& sheet) {
        sheet.m_canvas->SelectUnit(OD_FEET);
        sheet.m_canvas->m_strWidth = "100";
    };
    command(ID_OD_MEASUREMENTS);
    // 100 ft are 1200 in, which at scale 120 become 10 in on the drawing, or 960 units at 96 to
    // the inch. The tolerance of 1 allows for rounding on the way through the pages' text, which
    // also affects the height nobody typed.
    EXPECT_NEAR(model->GetCanvasSize().cx, 960, 1);
    EXPECT_NEAR(model->GetCanvasSize().cy, size.cy, 1);
    commands.measureAnswer = nullptr;
}

// Every dialog belongs to the view's top-level window.
TEST_F(CommandsTest, DialogsBelongToTheTopLevelWindow) {
    vld::testing::FakeWindowHost frame{CRect(0, 0, 800, 600)};
    host.SetParent(&frame);
    select({a});
    commands.savePath = "/nonexistent-dir/picture";
    // Every dialog is cancelled, so the commands stop after asking and the export never gets as
    // far as the path above.
    commands.ok = FALSE;
    const UINT ids[] = {ID_OD_PROPERTIES, ID_OD_DEFAULT_PROPERTIES, ID_OD_MEASUREMENTS, ID_OD_GRID_PROPERTIES,
                        ID_OD_ZOOM_CUSTOM, ID_OD_COMPONENTS, ID_OD_EXPORT, ID_FILE_PAGE_SETUP};
    for (UINT id : ids)
        command(id);
    // Eight commands and exactly eight owners: each must open one dialog, and a second one or a
    // missing one fails as surely as a wrong owner.
    EXPECT_EQ(commands.owners, std::vector<HWND>(8, &frame));
    host.SetParent(nullptr);
    commands.owners.clear();
    command(ID_OD_ZOOM_CUSTOM);
    EXPECT_EQ(commands.owners, std::vector<HWND>{&host}) << "a window without a parent owns its own";
}

TEST_F(CommandsTest, EditorMenuHoldsEveryCommandOnce) {
    std::vector<UINT> seen;
    // Held in a std::function because the lambda calls itself by name for submenus. Submenu
    // headings and separators are not collected, just the commands at the ends.
    std::function<void(std::span<const ODMenuItem>)> walk = [&](std::span<const ODMenuItem> items) {
        for (const ODMenuItem& i : items) {
            if (!i.submenu.empty()) walk(i.submenu);
            else if (!i.IsSeparator()) seen.push_back(i.id);
        }
    };
    walk(ODLoadMenu(IDR_OD_MENU));
    // A lower bound on the count, so an empty or cut-off menu cannot pass the checks below for
    // lack of entries.
    EXPECT_GE(seen.size(), 60u);
    // adjacent_find sees only neighbouring duplicates, so the ids have to be sorted first.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // Every command the menu holds is routed to the controller.
    for (UINT id : seen) {
        CCmdUI ui;
        ui.m_nID = id;
        // ID_EDIT_SELECT_ALL is the one command allowed to go unhandled by the controller.
        EXPECT_TRUE(ctl()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr) || id == ID_EDIT_SELECT_ALL) << id;
    }
    // An unknown menu id gives an empty span.
    EXPECT_TRUE(ODLoadMenu(12345).empty());
}

TEST_F(CommandsTest, ChildControlColoursByKind) {
    // An unusual colour, so a brush that matches it must have taken it from the window.
    host.SetWindowColor(RGB(9, 8, 7));
    // Runs past CTLCOLOR_STATIC, the highest kind, to 7 and 8: unknown kinds get no brush, just
    // like scroll bars, and so fall back to default handling.
    for (UINT kind = 0; kind <= 8; ++kind) {
        const CBrush* brush = ctl()->OnCtlColor(nullptr, nullptr, kind);
        if (kind == CTLCOLOR_SCROLLBAR || kind > CTLCOLOR_STATIC) {
            EXPECT_EQ(brush, nullptr) << kind;
        } else {
            ASSERT_NE(brush, nullptr) << kind;
            EXPECT_EQ(brush->m_color, RGB(9, 8, 7)) << kind;
        }
    }
}

}  // namespace
