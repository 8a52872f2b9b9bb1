// The rack panel: the query, the firmware rules, painting, the menu and the details text.
#include "JRack.h"
#include "Programmer.h"
#include "fixture.h"

namespace busmontest {
namespace {

using namespace jbusmon;

// Name and version are all that is set here; everything else keeps the defaults of PositionRecord.
PositionRecord Single(const char* name, int version) {
    PositionRecord p;
    p.name = name;
    p.version = version;
    return p;
}

// Builds a record whose processors all have type 2 and differ in version only, so a case can vary
// agreement between them without touching anything else.
PositionRecord Multi(const char* name, std::vector<int> versions) {
    PositionRecord p;
    p.name = name;
    p.multi = true;
    for (int v : versions)
        p.processors.push_back({v, 2, 0});
    // The position takes the version of its first processor, and -1 when the list is empty, since
    // front() on an empty vector is undefined.
    p.version = versions.empty() ? -1 : versions.front();
    return p;
}

TEST(FirmwareRules, UpToDateWithATolerance) {
    struct Case {
        PositionRecord p;
        int tolerance;
        bool upToDate;
    };
    // A tolerance of 0 demands 80 exactly for KY2_1, while 1 also admits 79 and 81. A tolerance of
    // -1 accepts whatever version is there, yet the processors must still agree: {12, 12} passes
    // and {12, 13} does not. Processors at -1 are left out of the comparison, and a single
    // position at -1 or an empty list counts as up to date. H21_1 fails even at 80.
    const Case cases[] = {
        {Single("KY2_1", 80), 0, true},     {Single("KY2_1", 79), 0, false},    {Single("KY2_1", 81), 0, false},
        {Single("KY2_1", 79), 1, true},     {Single("KY2_1", 81), 1, true},     {Single("KY2_1", 78), 1, false},
        {Single("KY2_1", 79), -1, true},    {Single("KY2_1", -1), 0, true},     {Single("VE5_1", 3), 0, true},
        {Single("", -1), 0, true},          {Single("H21_1", 80), 1, false},
        {Multi("KW2_1", {80, 80, -1, 80}), 0, true},
        {Multi("KW2_1", {80, 81}), 1, false},   // within tolerance, but the processors disagree
        {Multi("KW2_1", {79, 79}), 1, true},
        {Multi("KW2_1", {79, 79}), 0, false},
        {Multi("KW2_1", {12, 12}), -1, true},
        {Multi("KW2_1", {12, 13}), -1, false},
        {Multi("KW?_3", {}), 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpToDate(c.p, c.tolerance), c.upToDate) << c.p.name << " " << c.p.version << " tol " << c.tolerance;
}

// The firmware folder lies under the installation root, however long that is.
TEST(FirmwareRules, TheFirmwareFolderIsUnderTheWholeRoot) {
    std::string root = Root().string();
    // Each pass adds 26 characters until the root has at least 300, beyond the classic Windows
    // path limit of 260, so a result cut to such a buffer would fail the comparison.
    while (root.size() < 300)
        root += "/a-rather-long-folder-name";
    WriteHklm({}, root);
    EXPECT_EQ(FirmwareFolder(), root + "/TAvixEx/KTProg");
    // Writes the settings again without the long root, so that later tests don't pick it up.
    WriteHklm({});
}

TEST(FirmwareRules, MaskTextsAndColours) {
    const char* const texts[] = {"{ 1 DSP }", "{ 2 DSPs }", "{ 3 DSPs }", "{ 4 DSPs }",
                                 "{ 5 DSPs }", "{ 6 DSPs }", "{ 7 DSPs }", "{ 8 DSPs }"};
    // A valid mask is a run of set bits starting at bit 0: n = 3 gives 7, which reads "{ 3 DSPs
    // }".
    for (int n = 1; n <= 8; ++n) {
        std::uint32_t rgb = 0;
        EXPECT_EQ(MaskText((1 << n) - 1, &rgb), texts[n - 1]);
        EXPECT_EQ(rgb, 0xC0FFFFu);
    }
    // The rejected masks are no bits at all, 0x0B with bit 2 missing, 0x05 with bit 1 missing, and
    // 0x1FF, which has nine bits in a row where eight is the most allowed.
    for (int mask : {0, 0x0B, 0x05, 0x1FF}) {
        std::uint32_t rgb = 0;
        EXPECT_EQ(MaskText(mask, &rgb), "{ DSP ERROR }") << mask;
        EXPECT_EQ(rgb, 0xFF4040u);
    }
}

TEST(RackPanel, MenuRules) {
    JRack rack(1);
    // SetForTest fills the rack directly, so the menu rules can be checked without starting a bus.
    rack.SetForTest(3, false, 1, {Single("KY2_1", 80), Single("H21_1", 25)});
    struct Case {
        int position;
        bool shift, exists;
        bool programmer, update, grey;
    };
    const Case cases[] = {
        {0, false, false, false, true, true},   // up to date: Update is greyed
        {0, true, false, true, true, true},     // Shift offers the programmer
        {1, false, false, true, false, false},  // H21: always the programmer; Update only with a file
        {1, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        const MenuItems m = rack.Menu(c.position, c.shift, c.exists);
        EXPECT_EQ(m.programmer, c.programmer) << c.position << c.shift << c.exists;
        EXPECT_EQ(m.update, c.update) << c.position << c.shift << c.exists;
        EXPECT_EQ(m.updateGrey, c.grey) << c.position << c.shift << c.exists;
        EXPECT_FALSE(m.details);
    }
    EXPECT_EQ(rack.Menu(0, true, false).programmerText, "Program KY2_1");
    EXPECT_EQ(rack.Menu(0, false, false).updateText, "Update KY2_1");
    EXPECT_EQ(rack.Menu(0, false, false).updateTip, "KY2_1 is up to date.");
    // With version 79 the greying goes away although the third argument is still false, so for
    // KY2_1 it is the version that decided it above.
    rack.SetForTest(3, false, 1, {Single("KY2_1", 79), Single("VE5_1", 1)});
    EXPECT_FALSE(rack.Menu(0, false, false).updateGrey);
    // A device that needs an update but has no usable image: the greyed item says why.
    EXPECT_EQ(rack.Menu(0, false, true).updateTip, "");
    // The tip is a fixed lead-in followed by the problem text unchanged, line breaks included.
    EXPECT_EQ(rack.Menu(0, false, false, "Unable to open DSP code file.\nFile: KY2Pod.dxe\nFolder: /f").updateTip,
              "No update without a usable firmware image: Unable to open DSP code file.\nFile: KY2Pod.dxe\nFolder: /f");
    // VE5_1 gets no menu item, even with Shift held and a file present.
    const MenuItems attenuator = rack.Menu(1, true, true);
    EXPECT_FALSE(attenuator.programmer || attenuator.update || attenuator.details);
    // Details appears once the second argument of SetForTest is true; the racks above passed
    // false.
    rack.SetForTest(16, true, 3, {Multi("KW2_1", {80, 80})});
    EXPECT_TRUE(rack.Menu(0, false, false).details);
}

TEST(RackPanel, DspDetailsText) {
    JRack rack(2);
    PositionRecord p;
    p.name = "KW2_1";
    p.multi = true;
    // The second number selects the type text: 2 to 6 give DSPS, DSPV, DSPP, DSPU and DSPI, while
    // 1 and 9 both fall back to plain DSP. A version of -1 prints NOT FOUND and no type.
    p.processors = {{80, 2, 0}, {80, 3, 0}, {80, 4, 0}, {81, 5, 0}, {80, 6, 0}, {-1, 0, 0}, {70, 1, 0}, {70, 9, 0}};
    rack.SetForTest(16, true, 0xFF, {p});
    // Trailing blanks are part of the comparison, and the last line ends with one more than the
    // others. Processors are numbered from 1 in the text but from 0 in the vector.
    EXPECT_EQ(rack.DspDetails(0), "Detected KW DSP Versions:\n"
                                  "    DSP 1:  version = 80,  type = DSPS     \n"
                                  "    DSP 2:  version = 80,  type = DSPV     \n"
                                  "    DSP 3:  version = 80,  type = DSPP     \n"
                                  "    DSP 4:  version = 81,  type = DSPU     \n"
                                  "    DSP 5:  version = 80,  type = DSPI     \n"
                                  "    DSP 6: NOT FOUND     \n"
                                  "    DSP 7:  version = 70,  type = DSP     \n"
                                  "    DSP 8:  version = 70,  type = DSP      \n");
    EXPECT_EQ(rack.DisagreementMessage(0),
              "The DSPs within the KW2_1 device do not all report the same version\nnumber.  This could indicate a "
              "hardware fault.  Please contact VLD\nto report this problem.");
}

class RackPanelBusTest : public BusTest {};

TEST_F(RackPanelBusTest, QueryReadsVersionsNamesAndPaints) {
    Config cfg;
    // The last number is the raw version. 179 less 100 is 79, which is reported as it stands,
    // whereas 105 would leave 5 and is reported as 100.
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 105), Dev(1, 33, 3)}), Rack(2, 12, {Dev(0, 35, 179)})};
    start(cfg, kUsb);
    JRack rack(1);
    // Query has to run first, because it fills the positions. It returns the rack version, or 0
    // for a rack that isn't there, as rack 3 shows at the end.
    ASSERT_EQ(rack.Query(false, true), 12);
    ASSERT_EQ(rack.positions().size(), 2u);
    EXPECT_EQ(rack.positions()[0].name, "KY2_1");
    EXPECT_EQ(rack.positions()[0].version, 100) << "105 less 100 is below 40";
    EXPECT_EQ(rack.positions()[1].name, "VE5_1");
    EXPECT_FALSE(rack.multiProcessor());
    EXPECT_TRUE(rack.Testable());
    EXPECT_EQ(rack.picture(), kPictureRack);
    struct Shown {
        std::string text;
        std::uint32_t rgb;
        // EXPECT_EQ on the two vectors compares element by element and needs this operator.
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    for (const TextItem& t : rack.Paint(14))
        shown.push_back({t.text, t.rgb});
    // Position texts come first, then rack number and rack version. Version 100 is red in angle
    // brackets, while the 79 of the second rack is white in round ones. VE5_1 shows no version.
    EXPECT_EQ(shown, (std::vector<Shown>{{"KY2_1  <v100>", kRed}, {"VE5_1", kWhite}, {"#1", kBlack}, {"(v12)", kBlack}}));
    JRack second(2);
    ASSERT_EQ(second.Query(false, false), 12);
    EXPECT_EQ(second.positions()[0].version, 79);
    EXPECT_TRUE(second.NeedsUpdate(0)) << "shown in white, still not the current version";
    EXPECT_EQ(second.Paint(14)[0].text, "KT2_1  (v79)");
    EXPECT_EQ(second.Paint(14)[0].rgb, kWhite);
    EXPECT_EQ(JRack(3).Query(false, false), 0);
}

TEST_F(RackPanelBusTest, FirmwareFileNames) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 35, 150), Dev(1, 36)}), Rack(2, 12, {Dev(0, 40), Dev(1, 33)}),
                 Rack(3, 16, {Dev(1, 36)}), Rack(4, 12, {Dev(0, 35, 90), Dev(1, 45)})};
    start(cfg, kUsb);
    struct Case {
        int code;
        const char* file;
    };
    // The code is twice the rack number plus the position: 3 is rack 1, position 1, and 8 is rack
    // 4, position 0. The same id 35 yields KT21.dxe at raw version 150 and KT2.dxe at 90. Codes 0
    // and 10 belong to no configured rack and give an empty name.
    const Case cases[] = {
        {2, "KT21.dxe"}, {3, "KY2Pod.dxe"}, {4, "KJX.dxe"}, {5, ""}, {7, "KWn.dxe"}, {6, "KWn.dxe"},
        {8, "KT2.dxe"},  {9, "KQn.dxe"},    {0, ""},        {10, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareFileName(c.code), c.file) << c.code;
    // Code 6 is rack 3, position 0, where no device is configured. The version 16 rack still
    // yields id 50, with "?" in the model and the rack number as its number.
    const DeviceAt empty = DeviceAtCode(6);
    EXPECT_EQ(empty.id, 50);
    EXPECT_EQ(empty.model, "KW?");
    EXPECT_EQ(empty.number, 3);
    EXPECT_EQ(FirmwareFolder(), (Root() / "TAvixEx" / "KTProg").string());
}

// A settings file exported on Windows names the root "C:\\VLD": the installation the monitor
// lies in serves, as it does for the base path, so a device that needs its firmware is offered
// "Update" with a usable image.
TEST_F(RackPanelBusTest, AWindowsInstallRootFallsBackToTheOwnInstallation) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 35, 150), Dev(1, 36, 79)})};
    start(cfg, kUsb);
    // In a raw string both backslashes stay, so the doubled form itself is what gets written.
    WriteHklm({}, R"(C:\\VLD)");  // as regedit writes it
    const char* stage = std::getenv("VLD_STAGE");
    // Must stop the test here, since building a path from a null pointer is undefined.
    ASSERT_NE(stage, nullptr);
    std::error_code ec;
    // Compares which folder is meant, not how it is spelled. With the error code a missing folder
    // gives false instead of an exception.
    EXPECT_TRUE(std::filesystem::equivalent(FirmwareFolder(), std::filesystem::path(stage) / "TAvixEx" / "KTProg", ec))
        << FirmwareFolder();
    EXPECT_EQ(FirmwareImageProblem(3), "");
    JRack rack(1);
    rack.SetForTest(3, false, 1, {Single("KT2_1", 80), Single("KY2_1", 79)});
    // An empty problem text means the image is usable, so the same call supplies both the flag and
    // the reason. Code 3 is rack 1, position 1, matching the menu position.
    const MenuItems m = rack.Menu(1, false, FirmwareImageProblem(3).empty(), FirmwareImageProblem(3));
    EXPECT_EQ(m.updateText, "Update KY2_1");
    EXPECT_FALSE(m.updateGrey);
    WriteHklm({});
}

TEST_F(RackPanelBusTest, AnEmptyMultiProcessorPositionIsNamedAfterTheRack) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36)}), Rack(2, 16, {Dev(1, 36)})};
    start(cfg, kUsb);
    JRack rack(2);
    ASSERT_EQ(rack.Query(false, false), 16);
    EXPECT_TRUE(rack.multiProcessor());
    EXPECT_EQ(rack.picture(), kPictureMulti);
    // With nothing at position 0 the name is built from "KW?" and the rack number 2.
    EXPECT_EQ(rack.positions()[0].name, "KW?_2");
    EXPECT_EQ(rack.positions()[0].version, 0);
    ASSERT_EQ(rack.positions()[0].processors.size(), 4u);
    // Version 0 and -1 differ: the first processor counts as present, the second as not found.
    EXPECT_EQ(rack.positions()[0].processors[0].version, 0);
    EXPECT_EQ(rack.positions()[0].processors[1].version, -1);
    // Position 1 shows the processor count of the mask.
    EXPECT_EQ(rack.Paint(14)[1].text, "{ 1 DSP }");
}

TEST_F(RackPanelBusTest, AMultiProcessorDeviceOverTheOpticalInterface) {
    Config cfg;
    // The raw version 0x0250 splits into type 2 in the high byte and version 0x50 in the low byte.
    DeviceConfig kw = Dev(0, 50, 0x0250, 8);
    // Mask 0x0B sets bits 0, 1 and 3. Processor index 2 therefore reads -1, yet the list keeps all
    // eight entries, and the gap is what turns the count text into the error.
    cfg.racks = {Rack(1, 3, {Dev(0, 36)}), Rack(2, 17, {kw}, 0x0B)};
    start(cfg, kOptical);
    JRack rack(2);
    // The first argument is true with the optical interface and false in the tests that start with
    // kUsb.
    ASSERT_EQ(rack.Query(true, false), 17);
    EXPECT_TRUE(rack.multiProcessor());
    EXPECT_EQ(rack.mask(), 0x0B);
    const PositionRecord& p = rack.positions()[0];
    EXPECT_EQ(p.name, "KW2_1");
    ASSERT_EQ(p.processors.size(), 8u) << "a KW2 has eight processors";
    EXPECT_EQ(p.processors[0].version, 0x50);
    EXPECT_EQ(p.processors[0].type, 2);
    EXPECT_EQ(p.processors[2].version, -1);
    EXPECT_EQ(p.version, 0x50);
    EXPECT_EQ(rack.Paint(14)[1].text, "{ DSP ERROR }");
    EXPECT_EQ(rack.width(), kPictureWidth + 255);
}

}  // namespace
}  // namespace busmontest
