// The target dialog without widgets, and the model creating and changing targets through it.
#include <functional>

#include "model_testing.h"

namespace {

using D = CTargetSpecsDlg;

// A dialog for an existing relative target with three possible parents.
struct DialogTest : ::testing::Test {
    void SetUp() override {
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return static_cast<int>(vld::ui::IDOK);
        });
        // Out of order and in mixed case on purpose; the numbers are the ids that primary and
        // secondary refer to, not list positions.
        dlg.m_others = {{4, "beta"}, {2, "Alpha"}, {7, "GAMMA"}};
        dlg.m_othersExist = true;
        dlg.m_name = "T5";
        dlg.m_specs.type = 2;
        dlg.m_specs.primary = 2;
        dlg.m_specs.secondary = 7;
        dlg.m_specs.innerRadius = 90;
        dlg.m_specs.outerRadius = 110;
        dlg.m_specs.startAngle = -25;
        dlg.m_specs.endAngle = 25;
        dlg.m_specs.refDistance = 100;
    }
    void TearDown() override { vld::ui::setMessageBoxPresenter({}); }
    std::vector<std::string> Items(int id) {
        std::vector<std::string> out;
        for (const auto& item : dlg.At(id).items) out.push_back(item.first);
        return out;
    }
    D dlg;
    std::vector<std::string> messages;
};

TEST_F(DialogTest, OpensWithSortedParentsAndTheValues) {
    dlg.Initialize();
    EXPECT_EQ(dlg.Title(), "Modify T5 Target Specifications");
    // Sorted without regard to case: a plain character comparison would put GAMMA before beta.
    EXPECT_EQ(Items(D::IDC_PRIMARY), (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
    EXPECT_EQ(Items(D::IDC_SECONDARY), (std::vector<std::string>{"NONE", "Alpha", "beta", "GAMMA"}));
    EXPECT_EQ(dlg.At(D::IDC_PRIMARY).selection, 0);
    // NONE takes the first place, so each parent sits one further down than in the primary list:
    // id 7 is entry 3 here and entry 2 there.
    EXPECT_EQ(dlg.At(D::IDC_SECONDARY).selection, 3);
    // The list counts from 0 and the type from 1, so type 2 is entry 1.
    EXPECT_EQ(dlg.At(D::IDC_TYPE).selection, 1);
    EXPECT_EQ(dlg.At(D::IDC_INNER).text, "    90.000");
    EXPECT_EQ(dlg.At(D::IDC_START).text, "   -25.000");
    // The type of an existing target cannot be changed.
    EXPECT_FALSE(dlg.At(D::IDC_TYPE).enabled);
    EXPECT_TRUE(dlg.At(D::IDC_INNER).enabled);
    EXPECT_FALSE(dlg.At(D::IDC_DIST).enabled);
    EXPECT_FALSE(dlg.At(D::IDC_REGION).visible);
    EXPECT_FALSE(dlg.At(D::IDC_DELETE).enabled);
    ASSERT_TRUE(dlg.OnOK());
    EXPECT_FALSE(dlg.m_changed);
}

// The decimal fields show three decimals: left as shown, each keeps the target's exact value and
// the target is not changed; one typed over takes what was typed, the others still keep theirs.
TEST_F(DialogTest, DecimalFieldsLeftAsShownKeepTheirValues) {
    // Values that three decimals cannot hold: 110.0004 is shown as 110.000, and reading that text
    // back would alter the target.
    dlg.m_specs.innerRadius = 200.0f / 3.0f;
    dlg.m_specs.outerRadius = 110.0004f;
    dlg.m_specs.startAngle = -25.00049f;
    dlg.m_specs.endAngle = 1.0f / 3.0f;
    const KDTargetSpecs given = dlg.m_specs;
    for (const char* typed : {static_cast<const char*>(nullptr), " 33.5"}) {
        SCOPED_TRACE(typed ? typed : "as shown");
        // The previous round's OK wrote into the specs, so each round starts again from the given
        // ones.
        dlg.m_specs = given;
        dlg.Initialize();
        EXPECT_EQ(dlg.At(D::IDC_END).text, "     0.333");
        if (typed) dlg.At(D::IDC_END).text = typed;
        ASSERT_TRUE(dlg.OnOK());
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(dlg.m_changed, typed != nullptr);
        // Compared exactly, because a value parsed back from the text would differ slightly.
        EXPECT_EQ(dlg.m_specs.innerRadius, given.innerRadius);
        EXPECT_EQ(dlg.m_specs.outerRadius, given.outerRadius);
        EXPECT_EQ(dlg.m_specs.startAngle, given.startAngle);
        EXPECT_EQ(dlg.m_specs.endAngle, typed ? 33.5f : given.endAngle);
    }
}

TEST_F(DialogTest, ANewTargetShowsQuestionMarksAndSwitchingTypeResetsTheParents) {
    dlg.m_newTarget = true;
    dlg.m_proposedPrimary = 4;
    dlg.Initialize();
    EXPECT_EQ(dlg.Title(), "Select New Target Specifications");
    for (int id : {D::IDC_START, D::IDC_END, D::IDC_INNER, D::IDC_OUTER, D::IDC_VECTOR_ANGLE, D::IDC_DIST}) {
        EXPECT_EQ(dlg.At(id).text, "?") << id;
        EXPECT_FALSE(dlg.At(id).enabled) << id;
    }
    EXPECT_TRUE(dlg.At(D::IDC_TYPE).enabled);
    EXPECT_EQ(dlg.At(D::IDC_PRIMARY).selection, 1);  // beta, the proposed parent
    // Type entry 0 is the fixed target, which has no parents but does have a circle.
    dlg.OnTypeChanged(0);
    EXPECT_FALSE(dlg.At(D::IDC_PRIMARY).enabled);
    EXPECT_TRUE(dlg.At(D::IDC_CIRCLE).enabled);
    dlg.OnTypeChanged(1);
    // Going back to relative starts over with the first entry, so the proposed beta is lost and OK
    // stores Alpha, id 2.
    EXPECT_EQ(dlg.At(D::IDC_PRIMARY).selection, 0);
    EXPECT_EQ(dlg.At(D::IDC_SECONDARY).selection, 0);
    EXPECT_TRUE(dlg.At(D::IDC_PRIMARY).enabled);
    ASSERT_TRUE(dlg.OnOK());
    EXPECT_EQ(dlg.m_specs.innerRadius, 90);  // "?" keeps the value
    EXPECT_EQ(dlg.m_specs.primary, 2);
    // NONE is stored as -1.
    EXPECT_EQ(dlg.m_specs.secondary, -1);
}

TEST_F(DialogTest, OkLimitsAndRefuses) {
    struct Case {
        const char* what;
        std::function<void(D&)> edit;
        bool closes;
        const char* message;
    };
    // Each row edits a valid dialog in one respect. For the equal parents, entry 1 of the
    // secondary list is Alpha, which is also the primary's entry 0, as NONE shifts the second list
    // by one.
    const Case cases[] = {
        {"radii limited",
         [](D& d) {
             d.OnTypeChanged(0);
             d.At(D::IDC_LED_RADIUS).text = "70";
             d.At(D::IDC_CIRCLE).text = "2";
         },
         true, nullptr},
        {"circle not above the LED",
         [](D& d) {
             d.OnTypeChanged(0);
             // Writing a control's state directly does not clear the other radio button, so both
             // are set.
             d.At(D::IDC_FULL_SCREEN).checked = false;
             d.At(D::IDC_CIRCLE_RADIO).checked = true;
             d.At(D::IDC_LED_RADIUS).text = "10";
             // Equal radii are already refused; the LED must be strictly smaller.
             d.At(D::IDC_CIRCLE).text = "10";
         },
         false, "LED Radius must be less than Circle Radius."},
        {"equal parents", [](D& d) { d.At(D::IDC_SECONDARY).selection = 1; }, false,
         "Reference points cannot use the same target point."},
        {"short reference distance", [](D& d) { d.At(D::IDC_DIST).text = "2.5"; }, false,
         "Reference distance must be greater than 3."},
    };
    for (const Case& c : cases) {
        messages.clear();
        // A copy, so one row's edits do not reach the next.
        D d = dlg;
        d.Initialize();
        c.edit(d);
        EXPECT_EQ(d.OnOK(), c.closes) << c.what;
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u) << c.what;
            EXPECT_EQ(messages[0], c.message);
        } else {
            EXPECT_TRUE(messages.empty()) << c.what;
        }
        if (c.closes) {
            // Only the first row closes, so these are its values: the LED radius of 70 is cut to
            // 50 and the circle of 2 raised to 6. As a fixed target it also loses its parent.
            EXPECT_EQ(d.m_specs.ledRadius, 50);
            EXPECT_EQ(d.m_specs.circleRadius, 6);
            EXPECT_EQ(d.m_specs.primary, -1);
            EXPECT_TRUE(d.m_changed);
        }
    }
}

TEST_F(DialogTest, SpinsTruncateBeforeTheyStep) {
    dlg.Initialize();
    dlg.At(D::IDC_START).text = "12.7";
    // 12.7 is cut to 12 and then stepped to 13, not to 13.7.
    dlg.OnSpin(D::IDC_START_SPIN, 1);
    EXPECT_EQ(dlg.At(D::IDC_START).text, "    13.000");
    dlg.At(D::IDC_INNER).text = "-5.5";
    // -5.5 is cut to -5 and stepped to -6, which lies below the lowest radius of 10.
    dlg.OnSpin(D::IDC_INNER_SPIN, -1);
    EXPECT_EQ(dlg.At(D::IDC_INNER).text, "    10.000");  // held at the spin's range
    dlg.At(D::IDC_LED_RADIUS).text = "50";
    dlg.OnSpin(D::IDC_LED_SPIN, 1);
    // Already at the top of its range, so a step up changes nothing.
    EXPECT_EQ(dlg.At(D::IDC_LED_RADIUS).text, "50");
    dlg.OnDelete();
    // Deleting only sets flags here; the model does the removal once the dialog has closed.
    EXPECT_TRUE(dlg.m_deleted);
    EXPECT_TRUE(dlg.m_changed);
}

// A port that plays a script on the dialog and answers OK unless the script says Cancel.
struct ScriptPort : ITargetSpecsPort {
    std::function<bool(CTargetSpecsDlg&)> script;
    int runs = 0;
    bool Run(CTargetSpecsDlg& d) override {
        ++runs;
        // Fills the controls first, so the script's edits land on them as a user's would.
        d.Initialize();
        return script(d);
    }
};

TEST_F(MapModelTest, TargetsAreMadeChangedAndDeletedThroughTheDialog) {
    ScriptPort port;
    model->SetTargetSpecsPort(&port);

    port.script = [](CTargetSpecsDlg&) { return false; };
    EXPECT_EQ(model->CreateTarget(100, 100), -1);
    // Cancel leaves the slot free and the map unmodified.
    EXPECT_EQ(model->FindFreeTargetSlot(), 0);
    EXPECT_FALSE(model->IsModified());

    port.script = [](CTargetSpecsDlg& d) {
        // Relative and reference targets need a parent, so on an empty map the fixed type is the
        // only one offered.
        EXPECT_EQ(d.At(CTargetSpecsDlg::IDC_TYPE).items.size(), 1u);  // no fixed target yet
        return d.OnOK();
    };
    const int a = model->CreateTarget(100, 100);
    ASSERT_EQ(a, 0);
    EXPECT_EQ(model->Target(a).kind, KD_FIXED);
    EXPECT_EQ(model->Target(a).name, "T1");
    EXPECT_TRUE(model->IsModified());

    // A reference target is gray whatever colour was chosen.
    port.script = [](CTargetSpecsDlg& d) {
        d.OnTypeChanged(2);
        d.At(CTargetSpecsDlg::IDC_COLOR).selection = 1;
        return d.OnOK();
    };
    const int r = model->CreateTarget(200, 100);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(model->Target(r).kind, KD_REFERENCE);
    EXPECT_EQ(model->Target(r).color, 4);
    EXPECT_EQ(model->Target(r).primary, a);
    // Numbered by its own kind: the second target made, yet the first R.
    EXPECT_EQ(model->Target(r).name, "R1");

    // A relative target's sector is centred on the distance to its parent.
    port.script = [](CTargetSpecsDlg& d) {
        d.OnTypeChanged(1);
        EXPECT_EQ(d.At(CTargetSpecsDlg::IDC_PRIMARY).items.at(1).first, "T1");  // after "R1"
        d.At(CTargetSpecsDlg::IDC_PRIMARY).selection = 1;
        return d.OnOK();
    };
    const int b = model->CreateTarget(100, 160);
    ASSERT_EQ(b, 2);
    // The new target is 60 from T1 at (100, 100), and the radii lie 13 to either side: 47 and 73.
    EXPECT_NEAR(model->Target(b).innerRadius, 47, 1e-3);
    EXPECT_NEAR(model->Target(b).outerRadius, 73, 1e-3);
    EXPECT_NEAR(model->Target(b).pos.y, 160, 1e-3);

    // Changing the LED radius of the reference target.
    port.script = [](CTargetSpecsDlg& d) {
        EXPECT_EQ(d.Title(), "Modify R1 Target Specifications");
        EXPECT_TRUE(d.At(CTargetSpecsDlg::IDC_DELETE).enabled);
        // What this edit changes is the return tick.
        d.At(CTargetSpecsDlg::IDC_RETURN).checked = false;
        return d.OnOK();
    };
    // Cleared so that the flag checked below can only come from ModifyTarget.
    model->SetModifiedFlag(FALSE);
    CODComponent* dot = model->Component(model->Target(r).dotId);
    // The target is found from a component that belongs to it: the dot here, the label for the
    // deletion further down.
    EXPECT_TRUE(model->ModifyTarget(dot));
    EXPECT_FALSE(model->Target(r).isReturn);
    EXPECT_TRUE(model->IsModified());
    // Delete.
    port.script = [](CTargetSpecsDlg& d) {
        // The script still answers OK; the deleted flag is what makes ModifyTarget remove the
        // target, after a question that the fixture answers with Yes.
        d.OnDelete();
        return true;
    };
    messages.clear();
    EXPECT_TRUE(model->ModifyTarget(model->Component(model->Target(r).labelId)));
    EXPECT_FALSE(model->IsUsed(r));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Delete Reference target R1?");
}

}  // namespace
