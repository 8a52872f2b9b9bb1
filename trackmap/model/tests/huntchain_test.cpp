// The hunt chain through the real parser: targets to hunts and back.
#include <cfloat>

#include "VLDHunts.h"
#include "model_testing.h"

namespace {

// Collects the quoted names in the order the hunts stand in the text. The 6 is the length of the
// word hunt with its space and opening quote; a further 6 in the subtraction leaves just the name.
std::vector<std::string> Names(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = text.find("hunt \""); at != std::string::npos; at = text.find("hunt \"", at + 1))
        names.push_back(text.substr(at + 6, text.find('"', at + 6) - at - 6));
    return names;
}

// The slots run against the dependencies: C in slot 0 needs B in slot 4, which needs A in slot 9.
// The text still has to name each parent before its child.
TEST_F(MapModelTest, ParentsComeFirstWhateverTheirSlots) {
    Put(9, KD_FIXED, "A", 100, 100);
    KDTarget& b = Put(4, KD_RELATIVE, "B", 200, 100, 9);
    b.outerRadius = 110;
    b.innerRadius = 90;
    b.absStart = -25;
    b.absEnd = 25;
    b.dist = 100;
    Put(0, KD_REFERENCE, "C", 200, 200, 4, 9).color = 4;
    ASSERT_TRUE(model->CreateHuntChain());
    const std::string text = TrackText();
    EXPECT_EQ(Names(text), (std::vector<std::string>{"A", "B", "C"})) << text;
    // Positions are written in image coordinates: x is 100 - 20 = 80 and y is 500 - 100 = 400.
    EXPECT_NE(text.find("hunt \"A\" size 3 color red return 1 type 0x80 ref0 at 80 400\n"), std::string::npos) << text;
    // The arc lists the outer radius before the inner one, then the start and end angles; the
    // vector is distance and angle.
    EXPECT_NE(text.find("hunt \"B\" size 3 color red return 1 type 0x20 ref0 \"A\" arc 110 90 -25 25 vector 100 0\n"),
              std::string::npos)
        << text;
    // The primary parent becomes ref0 and the secondary ref1. The match stops before the vector,
    // whose values are not the point here.
    EXPECT_NE(text.find("hunt \"C\" size 3 color gray return 1 type 0x40 ref0 \"B\" ref1 \"A\""), std::string::npos)
        << text;
    EXPECT_TRUE(messages.empty());
}

// With no targets the call returns false and the parser keeps the chain it had.
TEST_F(MapModelTest, NoTargetsHandOverNoChain) {
    ASSERT_TRUE(model->GetParser()->SetTrackText("hunt \"old\"\n") == S_OK);
    EXPECT_FALSE(model->CreateHuntChain());
    // The parser writes out the fields that the short input left away, with its own defaults.
    EXPECT_EQ(TrackText(), "hunt \"old\" size 0 color gray return 0 type 0x00\n");
}

// An offset of -10 along x is written as length 10 at angle 0, the opposite direction, and reading
// turns it round again.
TEST_F(MapModelTest, ACircleOffsetTravelsAsTheVector) {
    KDTarget& t = Put(0, KD_FIXED, "F", 120, 120);
    t.searchMethod = KD_CIRCLE;
    t.circleRadius = 21;
    t.circleOffset = {-10, 0};
    t.color = 4;
    ASSERT_TRUE(model->CreateHuntChain());
    EXPECT_EQ(TrackText(), "hunt \"F\" size 3 color gray return 1 type 0x20 ref0 at 100 380 arc 21 0 0 360 vector 10 0\n");
    model->ReadHuntChain();
    const KDTarget& back = model->Target(0);
    EXPECT_EQ(back.kind, KD_FIXED);
    // Colour 4 went out as gray, and gray comes back as 3, so this number does not survive the
    // round trip.
    EXPECT_EQ(back.color, 3);
    EXPECT_EQ(back.searchMethod, KD_CIRCLE);
    EXPECT_EQ(back.circleRadius, 21);
    // The offset passes through a length and an angle, so it is compared with a tolerance, unlike
    // the position.
    EXPECT_NEAR(back.circleOffset.x, -10, 1e-4);
    EXPECT_NEAR(back.circleOffset.y, 0, 1e-4);
    EXPECT_EQ(back.pos.x, 120);
    EXPECT_EQ(back.pos.y, 120);
}

TEST_F(MapModelTest, ReadingAChainRebuildsTheTargets) {
    const char* text =
        "hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 100 200\n"
        "hunt \"T2\" size 4 color blue return 0 type 0x20 ref0 \"T1\" arc 126 100 10 60 vector 2 -20\n"
        "hunt \"\" size 3 color gray return 1 type 0x40 ref0 \"T2\" ref1 \"T1\" arc 0 0 0 0 vector 113 45\n"
        "hunt \"x\" size 1e9 type 0x20 ref0 \"T1\" arc nan 1e300 -inf 5\n";
    ASSERT_EQ(model->GetParser()->SetTrackText(text), S_FALSE);  // "size 1e9" is not a whole number
    text = "hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 100 200\n"
           "hunt \"T2\" size 4 color blue return 0 type 0x20 ref0 \"T1\" arc 126 100 10 60 vector 2 -20\n"
           "hunt \"\" size 3 color gray return 1 type 0x40 ref0 \"T2\" ref1 \"T1\" arc 0 0 0 0 vector 113 45\n"
           "hunt \"x\" size 2147483647 type 0x20 ref0 \"T1\" arc nan 1e300 -inf 5\n";
    // The largest int is still accepted as a size, so this second text loads in full and takes the
    // place of the first.
    ASSERT_EQ(model->GetParser()->SetTrackText(text), S_OK);
    model->ReadHuntChain();
    const KDTarget& t1 = model->Target(0);
    EXPECT_EQ(t1.kind, KD_FIXED);
    EXPECT_EQ(t1.pos.x, 120);
    // The y axis is turned over on reading: 500 - 200 = 300.
    EXPECT_EQ(t1.pos.y, 300);
    EXPECT_EQ(t1.number, 1);
    const KDTarget& t2 = model->Target(1);
    EXPECT_EQ(t2.kind, KD_RELATIVE);
    // Slots are filled in the order of the text, so T1 is slot 0 and T2 slot 1, and the names in
    // ref0 and ref1 become these numbers.
    EXPECT_EQ(t2.primary, 0);
    EXPECT_EQ(t2.color, 2);
    EXPECT_FALSE(t2.isReturn);
    EXPECT_EQ(t2.dist, 3);  // raised from 2
    EXPECT_EQ(t2.refAngle, -20);
    EXPECT_EQ(t2.absStart, 10);
    EXPECT_EQ(t2.angleMode, KD_ABSOLUTE_ANGLES);
    const KDTarget& r = model->Target(2);  // the empty name gets the automatic label
    EXPECT_EQ(r.kind, KD_REFERENCE);
    EXPECT_EQ(r.name, "R1");
    EXPECT_EQ(r.number, 1);
    EXPECT_EQ(r.primary, 1);
    EXPECT_EQ(r.secondary, 0);
    const KDTarget& x = model->Target(3);  // values from the text saturate; NaN gives 0
    EXPECT_EQ(x.radius, 2147483647.0f);
    EXPECT_EQ(x.outerRadius, 0);
    // 1e300 is beyond a float and stops at FLT_MAX; minus infinity stops at the negative end in
    // the same way.
    EXPECT_EQ(x.innerRadius, FLT_MAX);
    EXPECT_EQ(x.absStart, -FLT_MAX);
    // T1 and R1 have the number of their label; the name x has none and gives 0.
    EXPECT_EQ(x.number, 0);
}

// Covers four hunt types, both forms of ref0 and a circle with an offset. The comparison is of the
// exact text, so a change in number format or field order shows up here.
TEST_F(MapModelTest, ReadThenWriteGivesTheSameText) {
    const std::string text =
        "hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 100 200\n"
        "hunt \"T2\" size 3 color green return 1 type 0x20 ref0 \"T1\" arc 126 100 10 60 vector 113 -20\n"
        "hunt \"R1\" size 3 color gray return 0 type 0x40 ref0 \"T2\" ref1 \"T1\" vector 40 90\n"
        "hunt \"T3\" size 5 color blue return 1 type 0x10 ref0 at 7 9\n"
        "hunt \"T4\" size 2 color red return 0 type 0x20 ref0 at 300 100 arc 30 0 0 360 vector 12.5 0\n";
    ASSERT_EQ(model->GetParser()->SetTrackText(text.c_str()), S_OK);
    model->ReadHuntChain();
    ASSERT_TRUE(model->CreateHuntChain());
    EXPECT_EQ(TrackText(), text);
}

// Sixty hunts meet fifty slots: the first fifty are kept, the last ten are dropped, and reading
// does not fail.
TEST_F(MapModelTest, ALongChainFillsTheFiftySlots) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "hunt \"T" + std::to_string(i + 1) + "\" type 0x80 ref0 at 1 2\n";
    ASSERT_EQ(model->GetParser()->SetTrackText(text.c_str()), S_OK);
    model->ReadHuntChain();
    EXPECT_EQ(model->FindFreeTargetSlot(), -1);
    // Slot 49 is the last one and holds the fiftieth hunt.
    EXPECT_EQ(model->Target(49).name, "T50");
    ASSERT_TRUE(model->CreateHuntChain());
    EXPECT_EQ(Names(TrackText()).size(), 50u);
}

// Each target is the other's parent, so no order can put parents first. The chain is still handed
// over with both hunts, after one message.
TEST_F(MapModelTest, ALoopOfParentsIsHandedOverInTheOrderReached) {
    Put(0, KD_RELATIVE, "A", 10, 10, 1);
    Put(1, KD_RELATIVE, "B", 50, 10, 0);
    ASSERT_TRUE(model->CreateHuntChain());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "CreateHuntChain() has detected a target loop and has given up resolving the dependency list. Sorry.");
    EXPECT_EQ(Names(TrackText()).size(), 2u);
}

}  // namespace

namespace {

// A target that was its own parent would be a loop of one, so both references are dropped on
// reading.
TEST_F(MapModelTest, AHuntThatNamesItsOwnTargetGetsNoParent) {
    ASSERT_EQ(model->GetParser()->SetTrackText("hunt \"A\" type 0x20 ref0 \"A\" ref1 \"A\" arc 9 8 7 6 vector 40 0\n"), S_OK);
    model->ReadHuntChain();
    EXPECT_EQ(model->Target(0).primary, -1);
    EXPECT_EQ(model->Target(0).secondary, -1);
    // Together with the empty message list below, this shows that the layout came to an end
    // without complaint.
    EXPECT_GT(model->EnforceReferenceAngles(), -1);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
