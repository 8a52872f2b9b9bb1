// The map editor's controller through the view's message routing: pens, targets, the marker
// rule, deletes, double-clicks, the position pane, references, background pictures, paste.
#include "editor_testing.h"
#include "vld/dib.h"
#include "vld/diagram/property.h"
#include "vld/trackmap/settingsdlg.h"

namespace {

using vld::testing::writeFile;

// Adds helpers that take positions on the map and convert them to device points just before each
// gesture, so the tests can state and check map coordinates while the input still travels through
// the view.
class KDMapControllerTest : public KDMapEditorTest {
protected:
    // A region drawn with its pen, as the user clicks its corners and double-clicks the last.
    void DrawRegion(UINT pen, std::initializer_list<POINT> corners) {
        command(pen);
        bool first = true;
        for (const POINT& c : corners) {
            const POINT d = device(c.x, c.y);
            if (!first) move(d.x, d.y);
            click(d.x, d.y);
            first = false;
        }
        // The last corner was already clicked in the loop, so the double-click follows a press and
        // a release at the same place, the order in which Windows sends them. The list must not be
        // empty, since size() - 1 would wrap round.
        const POINT last = device(corners.begin()[corners.size() - 1].x, corners.begin()[corners.size() - 1].y);
        dblclick(last.x, last.y);
    }
    // Returns the first child of that name, or nullptr. Region names need not be unique (the box
    // demo makes five of each it is checked for), so this identifies a component only while the
    // test has one of that name.
    CODComponent* Named(const std::string& name) {
        for (int i = 0; i < model()->GetChildCount(); ++i)
            if (model()->GetChild(i)->GetName().str() == name) return model()->GetChild(i);
        return nullptr;
    }
    CPoint Centre(CODComponent* c) { return c->GetBounds().CenterPoint(); }
    // Aims at the centre of the bounds, which lies inside the boxes and markers used here; a shape
    // hollow in the middle would be missed.
    void ClickOn(CODComponent* c, UINT flags = 0) {
        const POINT d = device(Centre(c).x, Centre(c).y);
        click(d.x, d.y, flags);
    }
    // A bitmap file of the given size.
    std::string Bitmap(const char* name, int w, int h) {
        // The tests use these pictures for their size only, so all w * h pixels share one colour.
        CPicture p{w, h, std::vector<COLORREF>(static_cast<std::size_t>(w * h), RGB(30, 60, 90))};
        CDib dib;
        dib.SetPicture(p);
        writeFile(dir / name, std::string(dib.GetBytes().begin(), dib.GetBytes().end()));
        return Path(name);
    }
};

TEST_F(KDMapControllerTest, RegionPensMakeStyledRegions) {
    // The region pens have consecutive command ids, so the first plus 2 is the pen of REGION-3.
    // VOID goes by number 0 when its colour is looked up.
    struct Case {
        UINT pen;
        const char* name;
        int number;
    } cases[] = {{ID_KD_VOID, "VOID", 0}, {ID_KD_REGION_1 + 2, "REGION-3", 3}, {ID_KD_REGION_8, "REGION-8", 8}};
    // Each box is 80 wide and the next starts 150 further on: 60 to 140, 210 to 290, 360 to 440.
    // No corner click lands on a region drawn before.
    int x = 60;
    for (const Case& c : cases) {
        DrawRegion(c.pen, {{x, 60}, {x + 80, 60}, {x + 80, 140}, {x, 140}});
        CODComponent* region = Named(c.name);
        ASSERT_NE(region, nullptr) << c.name;
        DWORD colour = 0;
        region->GetValue(OD_PROP_LINE_COLOR, colour);
        EXPECT_EQ(colour, CKDMapModel::RegionColor(c.number)) << c.name;
        // Starting at -1 makes a property that was never set fail, since the expected values are 4
        // or 5 for the hatch and 0 for rotation.
        int hatch = -1, rotate = -1;
        region->GetValue(OD_PROP_FILL_HATCH, hatch);
        region->GetValue(OD_PROP_EDIT_CANROTATE, rotate);
        EXPECT_EQ(hatch, c.number == 0 ? 4 : 5);
        EXPECT_EQ(rotate, 0);
        // The closing double-click also puts the pen away: -1 says that no region is waiting to be
        // drawn, so every row has to choose its pen again.
        EXPECT_EQ(ctl()->GetPendingRegion(), -1);
        x += 150;
    }
    EXPECT_TRUE(model()->IsModified());
    // Two corners are no polygon: the pen ends and nothing is made.
    const std::size_t before = regions().size();
    DrawRegion(ID_KD_REGION_1, {{500, 300}, {540, 300}});
    EXPECT_EQ(regions().size(), before);
    EXPECT_EQ(ctl()->GetState(), CODController::Idle);
}

TEST_F(KDMapControllerTest, ShiftChangesNeitherMovesNorClicks) {
    CODComponent* a = model()->AddBoxRegion(1, 100, 100, 60, 60);
    CODComponent* b = model()->AddBoxRegion(2, 300, 100, 60, 60);
    ClickOn(a);
    // Shift does not add to the selection: the second click replaces REGION-1 by REGION-2, just as
    // a plain click would.
    ClickOn(b, MK_SHIFT);
    EXPECT_EQ(selection(), "REGION-2");
    // A drag with Shift goes where the pointer goes, not along one axis only.
    const POINT from = device(330, 130), to = device(350, 170);
    // The drag runs from the box's centre (330,130) to (350,170), an offset of (20,40), which
    // takes the corner from (300,100) to (320,140). Bound to one axis, it would have kept either
    // 300 or 100.
    drag(from.x, from.y, to.x, to.y, MK_SHIFT);
    EXPECT_EQ(b->GetBounds().TopLeft(), CPoint(320, 140));
}

TEST_F(KDMapControllerTest, TheTargetPenPlacesUpToFiftyTargets) {
    // Fills all slots in the model directly. A fixed kind and a name are enough for a slot to
    // count as taken when the pen looks for a free one.
    for (int slot = 0; slot < KDMAP_MAX_TARGETS; ++slot) {
        KDTarget& t = model()->Target(slot);
        t.kind = KD_FIXED;
        t.name = "T" + std::to_string(slot);
    }
    command(ID_KD_TARGETS);
    EXPECT_FALSE(ctl()->IsTargetPenActive());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Maximum targets allowed has been reached: 50");
    // A single free slot is enough for the pen to start, even in the middle of the table; the
    // slots after it are still taken.
    model()->ClearTarget(7);
    command(ID_KD_TARGETS);
    EXPECT_TRUE(ctl()->IsTargetPenActive());
    EXPECT_EQ(host.Cursor(), "1019");
    command(ID_KD_END_EDIT);
    EXPECT_FALSE(ctl()->IsTargetPenActive());
}

TEST_F(KDMapControllerTest, TheMarkersMayNotCrossButMoveTogetherFreely) {
    CODComponent* org = model()->Component(model()->GetOriginMarkerId());
    CODComponent* ref = model()->Component(model()->GetRangeMarkerId());
    const CPoint orgAt = Centre(org), refAt = Centre(ref);
    // The picture is 640 by 480 with a border of 20 and y grows downwards, so the origin marker
    // starts at the lower left, (20, 20 + 480), and the range marker at the upper right, (20 +
    // 640, 20).
    ASSERT_EQ(orgAt, CPoint(20, 500)) << org->GetName().str();
    ASSERT_EQ(refAt, CPoint(660, 20));
    // Each step that would take the origin right of the range point is refused; the drag
    // ends at the last step allowed.
    const POINT p0 = device(orgAt.x, orgAt.y);
    press(p0.x, p0.y);
    const POINT ok = device(orgAt.x + 100, orgAt.y - 100);
    move(ok.x, ok.y);
    // The origin stands at (120,400) after the first step. This one keeps y and goes to x 690,
    // past the range marker's 660, so x alone is the reason for refusing it.
    const POINT beyond = device(refAt.x + 30, orgAt.y - 100);
    move(beyond.x, beyond.y);
    // Here x stays at the allowed 120 and y goes to 10, above the range marker's 20. The release
    // happens at this refused point too and must not move the marker there.
    const POINT above = device(orgAt.x + 100, refAt.y - 10);
    move(above.x, above.y);
    release(above.x, above.y);
    EXPECT_EQ(Centre(org), CPoint(orgAt.x + 100, orgAt.y - 100));
    // The range point may not go left of or below the origin.
    const CPoint orgNow = Centre(org);
    const POINT r0 = device(refAt.x, refAt.y);
    // The origin's centre is now at x 120, so 110 is left of it. The height stays as it was, which
    // leaves x as the only reason for the refusal.
    const POINT left = device(orgNow.x - 10, refAt.y);
    press(r0.x, r0.y);
    move(left.x, left.y);
    release(left.x, left.y);
    EXPECT_EQ(Centre(ref), refAt);
    // Both together go anywhere.
    ctl()->ClearSelection();
    ctl()->Select(org);
    ctl()->Select(ref);
    ASSERT_TRUE(ctl()->IsReferenceMarkerPair());
    // The press lands on the origin, which is already selected, and must keep the pair together.
    // Both move by (-40,30): the origin to (80,430) and the range marker to (620,50), so their
    // distance does not change.
    const POINT o1 = device(Centre(org).x, Centre(org).y), o2 = device(Centre(org).x - 40, Centre(org).y + 30);
    press(o1.x, o1.y);
    move(o2.x, o2.y);
    release(o2.x, o2.y);
    EXPECT_EQ(Centre(ref), CPoint(refAt.x - 40, refAt.y + 30));
    EXPECT_EQ(Centre(org), CPoint(orgNow.x - 40, orgNow.y + 30));
}

// A range marker so far out that its edges sum past what an int holds still keeps the rule
// right: the origin may step towards it.
TEST_F(KDMapControllerTest, TheMarkerRuleHoldsForAMarkerFarOut) {
    CODComponent* org = model()->Component(model()->GetOriginMarkerId());
    CODComponent* ref = model()->Component(model()->GetRangeMarkerId());
    // Each edge still fits an int at about 1.2 billion, but left plus right comes to about 2.4
    // billion, past the limit of 2,147,483,647. A centre computed from a plain int sum would come
    // out wrong and refuse the step.
    ref->Translate(1'200'000'000, 0);
    const CPoint orgAt = Centre(org);
    const POINT p0 = device(orgAt.x, orgAt.y), p1 = device(orgAt.x + 100, orgAt.y - 100);
    drag(p0.x, p0.y, p1.x, p1.y);
    EXPECT_EQ(Centre(org), CPoint(orgAt.x + 100, orgAt.y - 100));
}

TEST_F(KDMapControllerTest, DeleteLeavesMarkersAndTargetsAlone) {
    CODComponent* region = model()->AddBoxRegion(1, 200, 200, 60, 60);
    ctl()->Select(model()->Component(model()->GetOriginMarkerId()));
    ctl()->Select(model()->Component(model()->GetRangeMarkerId()));
    // The region is selected together with both markers, so Delete has to sort the selection out:
    // it removes the region and leaves the markers on the map.
    ctl()->Select(region);
    command(ID_EDIT_CLEAR);
    EXPECT_TRUE(regions().empty());
    ASSERT_NE(model()->Component(model()->GetOriginMarkerId()), nullptr);
    EXPECT_NE(model()->Component(model()->GetRangeMarkerId()), nullptr);
    // Cut and Copy leave them out too, and are off without a selection.
    EXPECT_FALSE(state(ID_EDIT_CUT).m_bEnabled);
    // The marker is selected before Copy and no longer after it: the command takes what it may not
    // copy out of the selection itself.
    ctl()->Select(model()->Component(model()->GetOriginMarkerId()));
    command(ID_EDIT_COPY);
    EXPECT_EQ(selection(), "");
    // A band over the whole map takes neither the picture nor locked markers.
    model()->AddBoxRegion(2, 300, 300, 30, 30);
    command(ID_KD_LOCK_REFERENCES);
    // The band starts in the border, outside the picture, and reaches almost to the far corner of
    // the 680 by 520 map. It encloses both markers and the region, and only the lock keeps the
    // markers out.
    const POINT a = device(2, 2), b = device(675, 515);
    drag(a.x, a.y, b.x, b.y);
    EXPECT_EQ(selection(), "REGION-2");
    command(ID_KD_LOCK_REFERENCES);
}

TEST_F(KDMapControllerTest, DoubleClicksEditVerticesButNotMarkers) {
    CODComponent* region = model()->AddBoxRegion(2, 200, 200, 80, 80);
    CODComponent* org = model()->Component(model()->GetOriginMarkerId());
    ctl()->Select(org);
    const POINT o = device(Centre(org).x, Centre(org).y);
    dblclick(o.x, o.y);
    EXPECT_FALSE(ctl()->GetVertexEditMode());
    EXPECT_EQ(selection(), "ORG");
    // The click selects the region first, so the double-click that follows meets a selected
    // component, as it does for a user.
    ClickOn(region);
    const POINT r = device(Centre(region).x, Centre(region).y);
    dblclick(r.x, r.y);
    EXPECT_TRUE(ctl()->GetVertexEditMode());
    EXPECT_EQ(ctl()->GetVertexEditComponent(), region);
    int width = 0;
    // The line width follows the mode: 5 while the vertices are being edited and 1 again once the
    // second double-click has ended it.
    region->GetValue(OD_PROP_LINE_WIDTH, width);
    EXPECT_EQ(width, 5);
    EXPECT_TRUE(state(ID_KD_EDIT_VERTICES).m_nCheck);
    dblclick(r.x, r.y);
    EXPECT_FALSE(ctl()->GetVertexEditMode());
    region->GetValue(OD_PROP_LINE_WIDTH, width);
    EXPECT_EQ(width, 1);
}

TEST_F(KDMapControllerTest, ThePositionPaneFollowsThePointerInsideTheImage) {
    // The pane shows (x - 20, 500 - y), so (120,400) reads (100,100). The rows depend on their
    // order: a point outside the picture, such as x 661 or y 501, leaves the text of the last
    // point inside.
    struct Case {
        int x, y;  // logical
        const char* pane;
    } cases[] = {
        {120, 400, "(100,100)  "}, {20, 400, "(100,100)  "},  // x 0 is outside
        {660, 20, "(640,480)  "},  {661, 300, "(640,480)  "}, {300, 501, "(640,480)  "},
    };
    for (const Case& c : cases) {
        const POINT d = device(c.x, c.y);
        hover(d.x, d.y);
        EXPECT_EQ(frame.pane, c.pane) << c.x << "," << c.y;
    }
    // The pointer was last at (300,501), outside the picture, so the command copies the last
    // position shown and not the pointer's. The comparison as a C string needs the terminating
    // zero in the clipboard data.
    command(ID_KD_COPY_POSITION);
    std::vector<BYTE> text;
    ASSERT_TRUE(clip.clipboard.GetData(CF_TEXT, text));
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "640,480");
}

TEST_F(KDMapControllerTest, LockedReferencesAreNotReset) {
    CODComponent* org = model()->Component(model()->GetOriginMarkerId());
    org->Translate(40, -40);
    // The marker was moved as a component, without a drag, so the model has to take its reference
    // points from the markers before m_origin can be compared.
    model()->UpdateReferencePoints();
    command(ID_KD_LOCK_REFERENCES);
    EXPECT_TRUE(state(ID_KD_LOCK_REFERENCES).m_nCheck);
    command(ID_KD_RESET_REFERENCES);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Reference points are locked and will not be reset.");
    EXPECT_EQ(model()->m_origin.x, 40);
    command(ID_KD_LOCK_REFERENCES);
    // The lock command is a toggle and its second use released the references. The reset now takes
    // m_origin.x from 40 to 0, and the message count stays at 1 because nothing was refused.
    command(ID_KD_RESET_REFERENCES);
    EXPECT_EQ(model()->m_origin.x, 0);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(KDMapControllerTest, ASmallerPictureAsksAndScalesTheRegions) {
    CODComponent* region = model()->AddBoxRegion(1, 120, 100, 200, 100);
    answers = {vld::ui::IDYES};
    ASSERT_TRUE(ctl()->LoadBackgroundImage(Bitmap("half.bmp", 320, 240)));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Image dimensions have changed and regions may need to be resized.\r\nDo you want these regions resized?");
    EXPECT_EQ(model()->m_width, 320);
    std::vector<POINT> v;
    region->GetTransformedVertices(v);
    ASSERT_EQ(v.size(), 4u);
    // About (border, border): 120 -> 20 + 100 / 2, 320 -> 20 + 300 / 2.
    EXPECT_EQ(v[0].x, 70);
    // The heights follow the same rule: 100 becomes 20 + 80 / 2 = 60 and 200 becomes 20 + 180 / 2
    // = 110. Vertex 0 is the upper left corner and vertex 2 the lower right.
    EXPECT_EQ(v[0].y, 60);
    EXPECT_EQ(v[2].x, 170);
    EXPECT_EQ(v[2].y, 110);
    // The map is the picture plus the border of 20 on both sides: 320 + 40 by 240 + 40.
    EXPECT_EQ(view->Viewport().GetLogicalExtent(), CSize(360, 280));
    // No keeps the regions; the same size does not ask.
    answers = {vld::ui::IDNO};
    ASSERT_TRUE(ctl()->LoadBackgroundImage(Bitmap("big.bmp", 640, 480)));
    region->GetTransformedVertices(v);
    EXPECT_EQ(v[0].x, 70);
    // No answer is queued here, and an unexpected question would be answered with Yes. The count
    // of 2 is what shows that none was asked.
    ASSERT_TRUE(ctl()->LoadBackgroundImage(Bitmap("again.bmp", 640, 480)));
    EXPECT_EQ(messages.size(), 2u);
    // A file that is no picture changes nothing.
    writeFile(dir / "bad.bmp", "no picture");
    EXPECT_FALSE(ctl()->LoadBackgroundImage(Path("bad.bmp")));
    EXPECT_EQ(model()->m_width, 640);
}

TEST_F(KDMapControllerTest, PasteNeedsTheComponentFormat) {
    EXPECT_FALSE(state(ID_EDIT_PASTE).m_bEnabled);
    clip.clipboard.Open(nullptr);
    // Text on the clipboard is not enough for Paste, which stays off until Copy has put the
    // component format there.
    clip.clipboard.SetData(CF_TEXT, {'h', 'i', 0});
    clip.clipboard.Close();
    EXPECT_FALSE(state(ID_EDIT_PASTE).m_bEnabled);
    CODComponent* region = model()->AddBoxRegion(4, 200, 200, 40, 40);
    ctl()->Select(region);
    command(ID_EDIT_COPY);
    EXPECT_TRUE(clip.clipboard.IsFormatAvailable(clip.clipboard.RegisterFormat("Quorlane")));
    EXPECT_TRUE(state(ID_EDIT_PASTE).m_bEnabled);
}

TEST_F(KDMapControllerTest, TheContextMenuEnablesByTheSelection) {
    const POINT d = device(300, 300);
    // The press does the selecting and the release brings up the menu. Over an empty place nothing
    // gets selected, and the items that need a selection are off.
    send(WM_RBUTTONDOWN, MK_RBUTTON, at(d.x, d.y));
    send(WM_RBUTTONUP, 0, at(d.x, d.y));
    EXPECT_EQ(selection(), "");
    std::vector<std::pair<std::string, bool>> expected = {
        {"Place Target", true}, {"Change Region", false}, {"Scale Objects", true}, {"Search Demo 1", true},
        {"Search Demo 2", true}, {"Search Demo 3", true}, {"Search Demo 4", true}, {"Cut", false},
        {"Copy", false}, {"Paste", false}, {"Delete", false}, {"Copy X,Y Position", true}};
    EXPECT_EQ(commandHost.shown, expected);
    // With a region chosen by the right button the selection's commands come on.
    CODComponent* region = model()->AddBoxRegion(3, 280, 280, 40, 40);
    // The region spans 280 to 320 both ways, so the same point is now its centre and the right
    // press selects it.
    send(WM_RBUTTONDOWN, MK_RBUTTON, at(d.x, d.y));
    send(WM_RBUTTONUP, 0, at(d.x, d.y));
    EXPECT_EQ(selection(), region->GetName().str());
    // Paste stays off because it depends on the clipboard and not on the selection, and nothing
    // has been copied in this test.
    for (auto& [text, on] : expected)
        if (text != "Paste") on = true;
    EXPECT_EQ(commandHost.shown, expected);
}

TEST_F(KDMapControllerTest, TheBoxDemoLaysOutFiveRowsOfRegions) {
    // No answer is queued, so the question gets the default Yes and the layout goes ahead.
    command(ID_KD_BOX_DEMO);
    EXPECT_EQ(messages.back(), "Layout box demo regions?");
    const std::vector<std::string> r = regions();
    ASSERT_EQ(r.size(), 25u);
    EXPECT_EQ(std::count(r.begin(), r.end(), "VOID"), 5);
    EXPECT_EQ(std::count(r.begin(), r.end(), "REGION-4"), 5);
    EXPECT_NE(Named("VOID")->GetBounds().TopLeft(), CPoint(0, 0));
}

// The region type and scale dialogs answered by the test.
struct ScriptedDialogs : IKDMapDialogs {
    // The presses act while the dialog is still open, before the caller learns the answer. With ok
    // false the caller therefore has moves to take back.
    bool RunScaleDialog(CScaleRegions& dialog) override {
        dialog.Initialize();
        dialog.SetStep(CScaleRegions::IDC_X1);
        for (int button : presses) dialog.Press(button);
        return ok;
    }
    bool RunChangeTypeDialog(CChangeTypeDlg& dialog) override {
        dialog.Initialize();
        offered = dialog.Items();
        preselected = dialog.Selection();
        dialog.Select(choice);
        // OnOK runs even when the script then answers Cancel, so the caller must go by the
        // returned value and not by what the dialog holds.
        dialog.OnOK();
        return ok;
    }
    // Settings: OK on what the dialog shows, or Cancel.
    bool RunSettings(CSettings& dialog) override {
        dialog.Initialize();
        ++settingsShown;
        // With ok false OnOK is not called at all, so the dialog applies nothing. The count above
        // is raised either way and shows that the dialog came up.
        return ok && dialog.OnOK(RECT{10, 20, 500, 400});
    }
    std::vector<int> presses;
    bool ok = true;
    int settingsShown = 0;
    int choice = 0;
    std::vector<std::string> offered;
    int preselected = -1;
};

TEST_F(KDMapControllerTest, ChangeRegionOffersTheRegionsAndRestylesTheSelection) {
    ScriptedDialogs dialogs;
    ctl()->SetDialogs(&dialogs);
    CODComponent* a = model()->AddBoxRegion(7, 100, 100, 40, 40);
    CODComponent* b = model()->AddBoxRegion(2, 200, 100, 40, 40);
    ctl()->Select(b);
    ctl()->Select(model()->Component(model()->GetOriginMarkerId()));
    // Selected last, this region is the primary one, and the dialog preselects its type, 7, rather
    // than the 2 of the other region. The list starts with VOID, so an entry's index equals its
    // region number.
    ctl()->Select(a);
    dialogs.choice = 0;
    command(ID_KD_CHANGE_REGION);
    ASSERT_EQ(dialogs.offered.size(), 9u);
    EXPECT_EQ(dialogs.offered[0], "VOID");
    EXPECT_EQ(dialogs.offered[8], "REGION-8");
    EXPECT_EQ(dialogs.preselected, 7);  // from the name, "REGION-7"
    EXPECT_EQ(a->GetName().str(), "VOID");
    EXPECT_EQ(b->GetName().str(), "VOID");
    EXPECT_EQ(model()->Component(model()->GetOriginMarkerId())->GetName().str(), "ORG");
    EXPECT_TRUE(model()->IsModified());
    // Cancel changes nothing.
    ctl()->Select(a);
    dialogs.ok = false;
    dialogs.choice = 5;
    command(ID_KD_CHANGE_REGION);
    EXPECT_EQ(a->GetName().str(), "VOID");
}

TEST_F(KDMapControllerTest, ScaleObjectsWorksLiveAndCancelPutsEverythingBack) {
    ScriptedDialogs dialogs;
    ctl()->SetDialogs(&dialogs);
    CODComponent* region = model()->AddBoxRegion(1, 120, 100, 100, 60);
    const CRect before = region->GetBounds();
    // Adding the region may have marked the map as modified. Cleared here, the flag shows what the
    // command does: a cancelled run must leave it clear as well.
    model()->SetModifiedFlag(FALSE);
    // Right by one step (x1), then Cancel.
    dialogs.presses = {CScaleRegions::IDC_OFFSET_RIGHT, CScaleRegions::IDC_OFFSET_RIGHT};
    dialogs.ok = false;
    command(ID_KD_SCALE_OBJECTS);
    EXPECT_EQ(region->GetBounds(), before);
    EXPECT_FALSE(model()->IsModified());
    // The same with OK keeps the move.
    dialogs.ok = true;
    command(ID_KD_SCALE_OBJECTS);
    // Two presses with a step of 1 give 2. The result would be 4 if the cancelled run before had
    // left its own moves behind.
    EXPECT_EQ(region->GetBounds().left, before.left + 2);
    EXPECT_TRUE(model()->IsModified());
}

TEST_F(KDMapControllerTest, SettingsOkKeepsEveryTargetWhereItWas) {
    ScriptedDialogs dialogs;
    ctl()->SetDialogs(&dialogs);
    ASSERT_EQ(model()->AddDemoTargets(300, 200, 1), 4);
    struct Placed {
        std::string name;
        CKDPoint pos;
        CPoint dot;  // the centre of the drawn dot
    };
    // Goes through the slots in order, so entry i before and after the dialog is the same target
    // as long as no slot changes hands. A target without a dot gets (-1,-1).
    auto placed = [&] {
        std::vector<Placed> out;
        for (int slot = 0; slot < 50; ++slot) {
            if (!model()->IsUsed(slot)) continue;
            const KDTarget& t = model()->Target(slot);
            CODComponent* dot = model()->Component(t.dotId);
            out.push_back({t.name, t.pos, dot ? dot->GetBounds().CenterPoint() : CPoint(-1, -1)});
        }
        return out;
    };
    const std::vector<Placed> before = placed();
    ASSERT_EQ(before.size(), 4u);
    model()->SetModifiedFlag(FALSE);
    command(ID_KD_SETTINGS);
    ASSERT_EQ(dialogs.settingsShown, 1);
    const std::vector<Placed> after = placed();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].name);
        EXPECT_EQ(after[i].name, before[i].name);
        // The text rounds each vector to three places.
        EXPECT_NEAR(after[i].pos.x, before[i].pos.x, 0.01);
        EXPECT_NEAR(after[i].pos.y, before[i].pos.y, 0.01);
        // The dot's centre is in whole map units, so a small change in the position can tip its
        // rounding and shift it by 1.
        EXPECT_NEAR(after[i].dot.x, before[i].dot.x, 1);
        EXPECT_NEAR(after[i].dot.y, before[i].dot.y, 1);
    }
    // Nothing was edited.
    EXPECT_FALSE(model()->IsModified());
}

TEST_F(KDMapControllerTest, LoadImageAsksForABitmapUnderItsTitle) {
    // SetUp gives the scripted dialog to the document only; the controller asks for pictures
    // itself and needs it as well.
    ctl()->SetFileDialog(&openDialog);
    openDialog.answers.push_back(std::nullopt);
    command(ID_KD_LOAD_IMAGE);
    ASSERT_EQ(openDialog.asked.size(), 1u);
    EXPECT_EQ(openDialog.asked[0].title, "Specify Image File");
    // Only the file name is compared, since the folder in front depends on where a file dialog was
    // last used.
    EXPECT_EQ(std::filesystem::path(openDialog.asked[0].initialName).filename(), "*.bmp");
    EXPECT_EQ(openDialog.asked[0].defaultExtension, "bmp");
    EXPECT_EQ(openDialog.asked[0].filter, "Image Bitmap (*.bmp)|*.bmp|All Files (*.*)|*.*||");
}

}  // namespace

namespace {

// Undo, Delete and Cut while the button holds a region's move: the move ends first and its
// release logs nothing, so Redo brings back what Undo took and one Undo brings back what was
// deleted, where it was.
TEST_F(KDMapControllerTest, ACommandDuringAMoveEndsTheMoveFirst) {
    const struct {
        const char* name;
        UINT command;
    } rows[] = {{"Undo", ID_EDIT_UNDO}, {"Delete", ID_EDIT_CLEAR}, {"Cut", ID_EDIT_CUT}};
    int x = 60;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DrawRegion(ID_KD_REGION_1, {{x, 60}, {x + 80, 60}, {x + 80, 140}, {x, 140}});
        CODComponent* region = Named("REGION-1");
        ASSERT_NE(region, nullptr);
        // Holds the region while it is off the map. Otherwise it could be freed, and the
        // comparison of pointers further down would prove nothing.
        SmartPtr<CODComponent> held(region);
        const CRect drawn = region->GetBounds();
        ClickOn(region);
        const POINT from = device(Centre(region).x, Centre(region).y);
        press(from.x, from.y);
        move(from.x + 20, from.y + 30);
        ASSERT_EQ(ctl()->GetState(), CODController::MoveDrag);
        command(row.command);
        EXPECT_EQ(ctl()->GetState(), CODController::Idle);
        // The button is still down for the user, so a move and a release arrive after the command
        // has ended the drag. They must find the controller idle and change nothing.
        move(from.x + 40, from.y + 50);
        release(from.x + 40, from.y + 50);
        EXPECT_EQ(Named("REGION-1"), nullptr);
        // Undo took back the drawing of the region, so Redo restores it; Delete and Cut are
        // themselves undone. One step has to be enough in each case, which fails if the
        // interrupted move left an entry of its own.
        command(row.command == ID_EDIT_UNDO ? ID_EDIT_REDO : ID_EDIT_UNDO);
        ASSERT_EQ(Named("REGION-1"), region) << "nothing came back";
        // The region comes back where it was drawn, with nothing left of the 20 by 30 it had been
        // dragged when the command came.
        EXPECT_EQ(region->GetBounds(), drawn);
        // The next row draws on a map without this region.
        ClickOn(region);
        command(ID_EDIT_CLEAR);
        x += 150;
    }
}

}  // namespace
