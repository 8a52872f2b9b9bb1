// The map model: settings, coordinates, names, labels and the layout of targets.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>

#include "model_testing.h"
#include "vld/testing.h"

namespace {

// These numbers are the base of the other tests: a 640x480 image inside a border of 20.
TEST_F(MapModelTest, ANewMapHasTheDefaultRangeAndCoordinates) {
    EXPECT_EQ(model->m_width, 640);
    EXPECT_EQ(model->m_height, 480);
    EXPECT_EQ(model->m_origin.x, 0);
    EXPECT_EQ(model->m_origin.y, 0);
    EXPECT_EQ(model->m_range.x, 640);
    EXPECT_EQ(model->m_range.y, 480);
    EXPECT_EQ(model->m_rangeUnits, "pixels");
    EXPECT_EQ(model->m_exposure, 8);
    EXPECT_EQ(model->FindFreeTargetSlot(), 0);
    // The border is added to x, and y is turned over: logical x is image x + 20, logical y is 500
    // - image y. Image (0, 0) is therefore (20, 500).
    const CKDPoint a = model->ToLogicalCoords(0, 0), b = model->ToLogicalCoords(640, 480);
    EXPECT_EQ(a.x, 20);
    EXPECT_EQ(a.y, 500);
    EXPECT_EQ(b.x, 660);
    EXPECT_EQ(b.y, 20);
    const CKDPoint back = model->ToImageCoords(660, 20);
    EXPECT_EQ(back.x, 640);
    EXPECT_EQ(back.y, 480);
    // Image points may lie in the border, so the limits are -20 and 480 + 20 = 500.
    const POINT clamped = model->ClampToCanvas({-100, 1000});
    EXPECT_EQ(clamped.x, -20);
    EXPECT_EQ(clamped.y, 500);
}

// The creating calls return the slot used, which is the lowest free one as the map fills up.
TEST_F(MapModelTest, EmptyNamesGetLabelsPerClass) {
    EXPECT_EQ(model->InitNewFixedTargetItem(10, 10, KD_FIXED, 0, 0, 3, 21, ""), 0);
    EXPECT_EQ(model->InitNewFixedTargetItem(20, 10, KD_FIXED, 0, 0, 3, 21, ""), 1);
    EXPECT_EQ(model->NewChildTarget(KD_RELATIVE, 0, 3, ""), 2);
    EXPECT_EQ(model->NewChildTarget(KD_REFERENCE, 4, 3, ""), 3);
    EXPECT_EQ(model->NewChildTarget(KD_REFERENCE, 4, 3, "Named"), 4);
    // Fixed and relative targets share the T count, so the relative one is T3; reference targets
    // count on their own from R1.
    const char* labels[] = {"T1", "T2", "T3", "R1", "Named"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(model->Target(i).name, labels[i]);
    EXPECT_EQ(model->FindTargetByName("T3"), 2);
    // Looking up a target by name depends on the case, unlike the names of regions.
    EXPECT_EQ(model->FindTargetByName("t3"), -1);
    EXPECT_EQ(model->CountFixedTargets(), 2);
    // Fills slots 5 to 49, so that the next call finds no room.
    for (int i = 5; i < KDMAP_MAX_TARGETS; ++i) model->NewChildTarget(KD_RELATIVE, 0, 3, "");
    EXPECT_EQ(model->NewChildTarget(KD_RELATIVE, 0, 3, ""), -1);
    EXPECT_FALSE(model->CanAddTarget());
    // The refused target and the question to CanAddTarget together give a single message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Maximum targets allowed has been reached: 50");
}

// A name counts only with the TARGET- prefix in any case, a known part name or none, and a number
// from 0 to 49. Anything else gives -1, such as 50, 123, a missing number or the unknown part
// Other.
TEST(MapModelNames, TargetSlotsComeFromTheWholeNumberAfterAKnownPart) {
    const std::pair<const char*, int> cases[] = {
        {"TARGET-7", 7},         {"TARGET-Text12", 12}, {"TARGET-Text5", 5}, {"TARGET-RelativeSearchRegion49", 49},
        {"target-secline3", 3},  {"TARGET-FixedSearch0", 0}, {"TARGET-50", -1}, {"TARGET-Textx", -1},
        {"TARGET-", -1},         {"TARGET-Other4", -1}, {"ORG", -1},         {"REF", -1},
        {"TARGET-PriLine123", -1}};
    for (auto [name, slot] : cases) EXPECT_EQ(CKDMapModel::TargetIndexFromName(name), slot) << name;
    EXPECT_EQ(CKDMapModel::TargetComponentName("Text", 12), "TARGET-Text12");
    // Building a name and reading it back has to give the same slot.
    EXPECT_EQ(CKDMapModel::TargetIndexFromName(CKDMapModel::TargetComponentName("PriLine", 9)), 9);
}

// The kind is 1 for the void, 2 for a numbered region and 0 for any other name.
TEST(MapModelNames, RegionsAreKnownInAnyCaseAndOnlyZeroToEightAreStyled) {
    struct Case {
        const char* name;
        int kind, number;
    };
    const Case cases[] = {{"VOID", 1, 0}, {"void", 1, 0}, {"Region-3", 2, 3}, {"REGION-12", 2, 12},
                          {"REGIONS", 0, -1}, {"Image", 0, -1}};
    for (const Case& c : cases) {
        // Starts at -1, the number expected for names that are not regions.
        int n = -1;
        EXPECT_EQ(CKDMapModel::ParseRegionName(c.name, &n), c.kind) << c.name;
        EXPECT_EQ(n, c.number) << c.name;
    }
    EXPECT_EQ(CKDMapModel::RegionName(0), "VOID");
    EXPECT_EQ(CKDMapModel::RegionName(4), "REGION-4");
    EXPECT_EQ(CKDMapModel::RegionColor(0), 0x202020u);
    EXPECT_EQ(CKDMapModel::RegionColor(1), 0x2020FFu);
    // Region 12 is recognised as a name, but it lies outside 0 to 8 and so has no colour.
    EXPECT_EQ(CKDMapModel::RegionColor(12), 0u);
    EXPECT_FALSE(CKDMapModel::IsRegionNumber(12));
    EXPECT_TRUE(CKDMapModel::IsStandardRangeUnit("Inches"));
    EXPECT_FALSE(CKDMapModel::IsStandardRangeUnit("yards"));
}

// Screen y grows downwards, so a point with negative y lies at 90 degrees.
TEST(TargetGeometry, AngleBetween) {
    struct Case {
        float x, y;
        bool positive;
        float angle;
    };
    // The flag asks for an angle that is not negative: the point straight below is -90 without it
    // and 270 with it, and the one to the left is -180 or 180. Two equal points give -90.
    const Case cases[] = {{10, 0, false, 0},   {0, -10, false, 90},  {-10, 0, false, -180}, {-10, 0, true, 180},
                          {0, 10, false, -90}, {0, 10, true, 270},   {0, 0, false, -90},    {10, -10, false, 45},
                          {-10, 10, false, -135}};
    for (const Case& c : cases) EXPECT_NEAR(AngleBetween(0, 0, c.x, c.y, c.positive), c.angle, 1e-4) << c.x << "," << c.y;
    // A length of 40 at 90 degrees goes up from (100, 100), so y falls to 60.
    const CKDPoint up = PolarPoint(40, 90, 100, 100);
    EXPECT_NEAR(up.x, 100, 1e-3);
    EXPECT_NEAR(up.y, 60, 1e-3);
    EXPECT_FLOAT_EQ(Distance(0, 0, 3, 4), 5);
}

// Without a secondary parent the reference angle counts from the positive x axis.
TEST_F(MapModelTest, RelativeTargetsArePlacedFromTheirParents) {
    for (float refAngle : {0.0f, 90.0f}) {
        model->ClearAllTargets();
        Put(0, KD_FIXED, "A", 200, 200);
        KDTarget& b = Put(1, KD_RELATIVE, "B", 0, 0, 0);
        b.dist = 40;
        b.refAngle = refAngle;
        // A positive result means that the layout settled; the loop test below expects 0.
        EXPECT_GT(model->EnforceReferenceAngles(), 0);
        // From A at (200, 200) with distance 40, angle 0 gives x 240 and angle 90 gives y 160.
        EXPECT_NEAR(b.pos.x, refAngle == 0 ? 240 : 200, 1e-3);
        EXPECT_NEAR(b.pos.y, refAngle == 0 ? 200 : 160, 1e-3);
        EXPECT_NEAR(b.primaryAngle, refAngle, 1e-3);
    }
    // With a secondary parent the angle counts from the direction to it.
    Put(2, KD_FIXED, "S", 200, 100);
    // Slot 0 is A and slot 2 is S, straight above A. The base direction is thus 90 degrees, and 90
    // - 90 = 0 puts C 10 to the right, at (210, 200).
    KDTarget& c = Put(3, KD_REFERENCE, "C", 0, 0, 0, 2);
    c.dist = 10;
    c.refAngle = -90;
    model->EnforceReferenceAngles();
    EXPECT_NEAR(c.pos.x, 210, 1e-3);
    EXPECT_NEAR(c.pos.y, 200, 1e-3);
    // The way back: the distance and reference angle are worked out again from the positions and
    // have to match what was set.
    ASSERT_TRUE(model->UpdateTargetAngles(3));
    EXPECT_NEAR(c.refAngle, -90, 1e-3);
    EXPECT_NEAR(c.dist, 10, 1e-3);
}

// With a distance of 40 each target would have to lie 40 to the right of the other, which no
// position can satisfy, so the layout gives up after its limit of passes.
TEST_F(MapModelTest, TargetsThatAreEachOthersParentNeverSettle) {
    KDTarget& a = Put(0, KD_RELATIVE, "A", 10, 10, 1);
    KDTarget& b = Put(1, KD_RELATIVE, "B", 50, 10, 0);
    a.dist = b.dist = 40;
    EXPECT_EQ(model->EnforceReferenceAngles(), 0);
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 tests that the message starts with this text; what
    // follows is left open.
    EXPECT_EQ(messages[0].rfind("EnforceReferenceAngles() - Excessive iterations required for layout. \n", 0), 0u);
    EXPECT_TRUE(model->ChildOfTarget(0, 1));
    EXPECT_FALSE(model->HasNoChildren(0));
}

// A search sector is kept twice, relative to the primary angle and absolute. angleMode tells which
// pair SyncSearchAngles takes as given when it works out the other.
TEST_F(MapModelTest, SearchAnglesFollowTheAuthoritativePair) {
    KDTarget& t = Put(0, KD_RELATIVE, "A", 0, 0);
    t.primaryAngle = 30;
    t.relStart = -25;
    t.relEnd = 25;
    t.angleMode = KD_RELATIVE_ANGLES;
    model->SyncSearchAngles(0);
    // With a primary angle of 30 the relative pair -25 and 25 becomes 5 and 55.
    EXPECT_FLOAT_EQ(t.absStart, 5);
    EXPECT_FLOAT_EQ(t.absEnd, 55);
    EXPECT_EQ(t.angleMode, KD_ANGLES_CONSISTENT);
    // Setting absolute angles makes that pair the given one, so the relative angles become 0 - 30
    // = -30 and 90 - 30 = 60.
    model->SetAbsoluteSearchSector(0, 110, 90, 0, 90);
    model->SyncSearchAngles(0);
    EXPECT_FLOAT_EQ(t.relStart, -30);
    EXPECT_FLOAT_EQ(t.relEnd, 60);
}

TEST_F(MapModelTest, DescribeTargetFillsTheStatusText) {
    KDTarget& t = Put(4, KD_RELATIVE, "T2", 0, 0);
    t.dist = 40;
    t.refAngle = 12.345f;
    // As a float 12.345 is slightly more than its decimal value, so two decimals give 12.35.
    EXPECT_EQ(model->DescribeTarget(4), "Relative: T2 Dist:40.00  RefAngle:12.35  PrimaryAngle:0.00");
    EXPECT_EQ(model->GetStatusText(), model->DescribeTarget(4));
    // A slot number of -1 gives an empty text.
    EXPECT_EQ(model->DescribeTarget(-1), "");
    EXPECT_EQ(CKDMapModel::GetTargetKindName(7), "Unknown");
}

TEST(MapModelParser, AMissingParserIsToldOnceAndRaisesTheComErrorOnUse) {
    vld::testing::TempDir empty("kdmap-noparser");
    // An empty search folder makes loading the parser fail.
    vld::dynlib::setSearchFolder(empty.path());
    std::vector<std::string> messages;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned type) {
        messages.push_back(text);
        EXPECT_TRUE(type & vld::ui::MB_ICONERROR);
        return static_cast<int>(vld::ui::IDOK);
    });
    {
        // Two models look for the parser, yet the check after this block expects one message for
        // both.
        CKDMapModel first, second;
        EXPECT_EQ(first.GetParser(), nullptr);
        EXPECT_EQ(second.GetParser(), nullptr);
        // Without targets the call returns before it needs the parser, so it does not throw.
        EXPECT_FALSE(first.CreateHuntChain());  // nothing to hand over
        // One target is enough to make the next call reach the null parser.
        first.InitNewFixedTargetItem(1, 1, KD_FIXED, 0, 0, 3, 21, "");
        try {
            first.CreateHuntChain();
            // Reached only if nothing was thrown, which would otherwise let the test pass
            // unnoticed.
            ADD_FAILURE() << "no COM error";
        } catch (const CComError& e) {
            EXPECT_EQ(e.Error(), E_POINTER);
        }
        EXPECT_THROW(first.ReadHuntChain(), CComError);
        EXPECT_EQ(first.FindFreeTargetSlot(), 0);  // cleared before the error
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Failed to load KDTParser.dll.  Please reinstall the application.");
    // The presenter holds a reference to the local messages and outlives this test, so it has to
    // be taken out; the search folder is reset for the tests that follow.
    vld::ui::setMessageBoxPresenter({});
    vld::dynlib::setSearchFolder({});
}

}  // namespace

namespace {

// The smallest upright box round the transformed vertices. at(0) throws for a component without
// vertices, so such a case fails the test instead of reading past the end.
RECT Box(CODComponent* c) {
    std::vector<POINT> v;
    c->GetTransformedVertices(v);
    RECT r{v.at(0).x, v.at(0).y, v.at(0).x, v.at(0).y};
    for (const POINT& p : v) {
        r.left = std::min(r.left, p.x);
        r.right = std::max(r.right, p.x);
        r.top = std::min(r.top, p.y);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

int Int(CODComponent* c, int id) {
    // An unlikely start value, so that a property that could not be read does not pass for 0 or 1.
    int v = -12345;
    EXPECT_TRUE(c->GetValue(id, v)) << id;
    return v;
}

TEST_F(MapModelTest, TheDefaultLayoutHasTheImageAndTwoMarkers) {
    ASSERT_EQ(model->GetChildCount(), 3);
    CODComponent* image = model->Component(model->GetImageId());
    CODComponent* org = model->Component(model->GetOriginMarkerId());
    CODComponent* ref = model->Component(model->GetRangeMarkerId());
    ASSERT_TRUE(image && org && ref);
    EXPECT_EQ(image->GetName().str(), "Image");
    EXPECT_EQ(org->GetName().str(), "ORG");
    EXPECT_EQ(ref->GetName().str(), "REF");
    const RECT ir = Box(image);
    // The image begins at the border of 20 on both axes.
    EXPECT_EQ(ir.left, 20);
    EXPECT_EQ(ir.top, 20);
    EXPECT_EQ(ir.right - ir.left, 640);
    EXPECT_EQ(ir.bottom - ir.top, 480);
    EXPECT_EQ(Int(image, OD_PROP_EDIT_CANMOVE), 0);
    EXPECT_EQ(image->GetChildIndex(), 0);
    // The markers have the highest indexes, 100 and 99; the image has 0, and the regions tested
    // further down take 42 to 50 between them.
    EXPECT_EQ(org->GetChildIndex(), 100);
    EXPECT_EQ(ref->GetChildIndex(), 99);
    const RECT o = Box(org), r = Box(ref);
    // The markers are placed by their centres: ORG at (20, 500) is image point (0, 0), and REF at
    // (660, 20) is image point (640, 480).
    EXPECT_EQ((o.left + o.right) / 2, 20);
    EXPECT_EQ((o.top + o.bottom) / 2, 500);
    EXPECT_EQ(o.right - o.left, 16);
    EXPECT_EQ((r.left + r.right) / 2, 660);
    EXPECT_EQ((r.top + r.bottom) / 2, 20);
    EXPECT_EQ(Int(org, OD_PROP_EDIT_CANROTATE), 0);
    // Building the default layout does not count as a change by the user.
    EXPECT_FALSE(model->IsModified());

    // The built-in picture sits in this editor's own cache folder, gone with the model.
    const std::string folder = model->GetImageCacheFolder();
    EXPECT_NE(folder.find("KDMap/ImageCache/"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder));
    // A second model alive at the same time has to get a folder of its own, or one model would
    // remove the pictures of the other.
    CKDMapModel other;
    EXPECT_NE(other.GetImageCacheFolder(), folder);
    // The destructor removes the folder, so the model has to go before the check.
    model.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Under a file-size limit the built-in picture cannot be cached: the editor (which ignores
// SIGXFSZ, as the program does) tells of the write with its reason, goes on without the
// picture, and leaves no cut picture in its cache. Run in a process of its own, which the
// limit binds alone.
TEST(MapModelCache, AWriteBeyondTheFileSizeLimitIsToldAndLeavesNoCutPicture) {
    vld::testing::TempDir dir{"kdmap-fsize"};
    // Failures noted in the child would be lost with it, so the child sends what it saw through
    // this pipe and the parent does the checking.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
        // By default this signal ends the process; ignored, it lets the write fail with an error
        // that the program can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // A hundred bytes are too few for the picture. The limit holds for files and not for the
        // pipe, so the report still gets through.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string told;
        vld::ui::setMessageBoxPresenter([&told](const std::string& text, const std::string&, unsigned) {
            told += text + "\n";
            return int(vld::ui::IDOK);
        });
        std::string out;
        {
            CKDMapModel model;
            // The report has three parts divided by lines of two dashes: the messages, the files
            // in the cache folder and the size of the map. The messages are taken here because the
            // constructor has already tried to write the picture.
            out = told + "--\n";
            for (const auto& entry : std::filesystem::directory_iterator(model.GetImageCacheFolder()))
                out += entry.path().filename().string() + "\n";
            out += "--\n" + std::to_string(model.m_width) + "x" + std::to_string(model.m_height) + "\n";
        }
        // The model's block has ended, so its destructor has run; the exit that follows runs no
        // destructors. A short write gives exit code 1.
        const ssize_t written = ::write(report[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string out;
    char buffer[512];
    // Reads until the child closes its end. Doing this before waitpid means that a child with a
    // long report cannot block on a full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a normal exit from a signal, so that an unhandled SIGXFSZ would be named here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The 3 is the length of the dividing line. If the first one is missing, the second search
    // finds nothing either, and the assertion below stops the test.
    const std::size_t first = out.find("--\n"), second = out.find("--\n", first + 3);
    ASSERT_NE(second, std::string::npos) << out;
    const std::string told = out.substr(0, first), cached = out.substr(first + 3, second - first - 3);
    EXPECT_NE(told.find("Cannot write "), std::string::npos) << told;
    EXPECT_NE(told.find(".bmp: File too large"), std::string::npos) << told;
    EXPECT_EQ(cached, "") << "no cut picture in the cache";
    EXPECT_EQ(out.substr(second + 3), "640x480\n") << "the editor goes on with the default size";
}

TEST_F(MapModelTest, MarkersGiveTheReferencePointsAndLock) {
    CODComponent* org = model->Component(model->GetOriginMarkerId());
    CODComponent* ref = model->Component(model->GetRangeMarkerId());
    // Screen y grows downwards and map y upwards, so a move by (30, -40) from image point (0, 0)
    // gives (30, 40).
    org->Translate(30, -40);
    ref->Translate(-100, 60);
    model->UpdateReferencePoints();
    EXPECT_EQ(model->m_origin.x, 30);
    EXPECT_EQ(model->m_origin.y, 40);
    // From (640, 480) the move by (-100, 60) gives 640 - 100 = 540 and 480 - 60 = 420.
    EXPECT_EQ(model->m_range.x, 540);
    EXPECT_EQ(model->m_range.y, 420);
    model->ResetReferences();
    EXPECT_TRUE(model->IsModified());
    const RECT o = Box(org);
    EXPECT_EQ((o.left + o.right) / 2, 20);
    EXPECT_EQ((o.top + o.bottom) / 2, 500);
    // With the flag cleared, a second reset finds both markers in place and must not mark the map
    // as modified.
    model->SetModifiedFlag(FALSE);
    model->ResetReferences();
    EXPECT_FALSE(model->IsModified());

    model->PlaceReferenceMarker(model->GetOriginMarkerId(), 1);
    EXPECT_TRUE(model->IsReferenceLocked(org));
    // A locked marker can be neither moved nor selected.
    EXPECT_EQ(Int(org, OD_PROP_EDIT_CANMOVE), 0);
    EXPECT_EQ(Int(org, OD_PROP_EDIT_CANSELECT), 0);
    model->SetReferenceLock(org, false);
    // Unlocking changes the component's name, so code that looks for the marker cannot rely on ORG
    // alone; the check below shows that it is still recognised.
    EXPECT_EQ(org->GetName().str(), "NoLock");
    EXPECT_EQ(Int(org, OD_PROP_EDIT_CANMOVE), 1);
    EXPECT_TRUE(model->IsReferenceMarker(org));
    EXPECT_FALSE(model->IsReferenceMarker(model->Component(model->GetImageId())));

    // A marker a file put at the end of the coordinates: its point saturates, and placing it
    // again moves it back onto the map (as near as a single-precision transform at 2^31 gets).
    const RECT far = Box(org);
    // Moves the top left corner of the box to 512 above INT_MIN. The margin keeps the subtraction
    // inside the range of an int for edges up to 512.
    org->Translate(INT_MIN + 512 - far.left, INT_MIN + 512 - far.top);
    model->UpdateReferencePoints();
    EXPECT_LT(model->m_origin.x, INT_MIN / 2);
    // Turning y over takes a number near INT_MIN away from 500, which is too large for an int, so
    // the result stops at INT_MAX.
    EXPECT_EQ(model->m_origin.y, INT_MAX);
    model->m_origin = {10, 20};
    model->PlaceReferenceMarker(model->GetOriginMarkerId(), -1);
    model->UpdateReferencePoints();
    // Just below 2^31 neighbouring floats are 128 apart, and 256 apart from there on, so an exact
    // return cannot be expected.
    EXPECT_NEAR(model->m_origin.x, 10, 256);
    EXPECT_NEAR(model->m_origin.y, 20, 256);
}

TEST_F(MapModelTest, RegionsAreStyledByTheirNumber) {
    struct Case {
        int n;
        const char* name;
        DWORD color;
        int hatch, index;
    };
    // The child index is 50 less the region number: 50 for the void, 49 for region 1 and 42 for
    // region 8. The void also has a hatch of its own.
    const Case cases[] = {{0, "VOID", 0x202020, 4, 50}, {1, "REGION-1", 0x2020FF, 5, 49}, {8, "REGION-8", 0x808020, 5, 42}};
    for (const Case& c : cases) {
        CODComponent* region = model->AddBoxRegion(c.n, 10, 10, 50, 40);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->GetName().str(), c.name);
        DWORD line = 0, fill = 0;
        EXPECT_TRUE(region->GetValue(OD_PROP_LINE_COLOR, line));
        EXPECT_TRUE(region->GetValue(OD_PROP_FILL_COLOR, fill));
        EXPECT_EQ(line, c.color);
        EXPECT_EQ(fill, c.color);
        EXPECT_EQ(Int(region, OD_PROP_FILL_HATCH), c.hatch);
        EXPECT_EQ(Int(region, OD_PROP_FILL_STYLE), 2);
        EXPECT_EQ(Int(region, OD_PROP_EDIT_CANROTATE), 0);
        EXPECT_EQ(region->GetChildIndex(), c.index);
        const RECT r = Box(region);
        EXPECT_EQ(r.right - r.left, 50);
        EXPECT_EQ(r.bottom - r.top, 40);
    }
    // No style exists for number 12, so no component is made.
    EXPECT_EQ(model->AddBoxRegion(12, 0, 0, 5, 5), nullptr);
    EXPECT_FALSE(CKDMapModel::StyleRegion(model->Component(model->GetImageId()), 12));
    EXPECT_EQ(model->AddImportedPolygon(1, {}), nullptr);
    // Only the empty polygon gave a message; the refused box region before it was silent.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "AddImportedPolygon() - DEBUG - No points in array.");

    EXPECT_FALSE(model->SetRegionsVisible(true));
    // Toggling returns the new state: regions start out visible, so the first toggle gives false
    // and the one at the end true.
    EXPECT_FALSE(model->ToggleRegionsVisible());
    model->ApplyRegionVisibility();
    for (int i = 0; i < model->GetChildCount(); ++i) {
        CODComponent* c = model->GetChild(i);
        // The image and the markers are skipped, as hiding applies to regions alone.
        if (CKDMapModel::ParseRegionName(c->GetName().str()) == 0) continue;
        EXPECT_EQ(Int(c, OD_PROP_VISIBLE), 0);
        // A hidden region must not be selectable either, or the user could pick something that is
        // not on the screen.
        EXPECT_EQ(Int(c, OD_PROP_EDIT_CANSELECT), 0);
    }
    EXPECT_TRUE(model->ToggleRegionsVisible());
    // A marker does not belong to a target, so it has no slot.
    EXPECT_EQ(CKDMapModel::TargetIndexOfComponent(model->Component(model->GetOriginMarkerId())), -1);
}

}  // namespace
