// Map files through the real parser: what is written comes back, and refused files change nothing.
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "arena_map.h"
#include "model_testing.h"
#include "vld/diagram/pointcomp.h"
#include "vld/diagram/transform.h"
#include "vld/testing.h"

namespace {

using vld::testing::slurp;

class MapFileTest : public MapModelTest {
protected:
    vld::testing::TempDir dir{"kdmap-files"};
    std::string Path(const char* name) { return (dir / name).string(); }

    // A map of a 640x480 canvas with a border and no picture, plus what extra writes, saved
    // under name through the model's parser.
    HRESULT SaveSmallMap(const char* name, const std::function<void(IKDTParser&)>& extra) {
        IKDTParser* p = model->GetParser();
        p->Clear();
        p->SetNumber("CANVAS", "x", 640);
        p->SetNumber("CANVAS", "y", 480);
        p->SetNumber("BORDER", "*", 20);
        extra(*p);
        p->SetImagePath("");
        return p->Save(Path(name).c_str());
    }

    // Every region as "n: x,y x,y | ..." in child order.
    static std::string Regions(CKDMapModel& m) {
        std::string out;
        for (int i = 0; i < m.GetChildCount(); ++i) {
            CODComponent* c = m.GetChild(i);
            int n = -1;
            if (CKDMapModel::ParseRegionName(c->GetName().str(), &n) == 0) continue;
            std::vector<POINT> v;
            c->GetTransformedVertices(v);
            out += std::to_string(n) + ":";
            for (const POINT& p : v) out += " " + std::to_string(p.x) + "," + std::to_string(p.y);
            out += "\n";
        }
        return out;
    }
};

TEST_F(MapFileTest, AMapComesBackAsItWasWritten) {
    model->AddBoxRegion(0, 40, 40, 100, 50);
    model->AddImportedPolygon(3, {{300, 300}, {350, 310}, {320, 380}});
    model->AddBoxRegion(0, 400, 100, 30, 30);
    model->Component(model->GetOriginMarkerId())->Translate(30, -40);
    model->SetReferenceLock(model->Component(model->GetOriginMarkerId()), true);
    model->m_rangeUnits = "other";
    model->m_customUnits = "yards";
    model->m_rangeScale = {12.5f, 9.75f};
    model->m_cameraSettingsValid = true;
    model->m_gain = 7;
    model->m_exposure = 1000;
    model->m_whiteRed = 120;
    model->m_whiteBlue = 130;
    ASSERT_EQ(model->AddDemoTargets(300, 250, 1), 4);
    ASSERT_TRUE(model->OnSaveMapFile(Path("map.kdm")));
    EXPECT_FALSE(model->IsModified());
    EXPECT_EQ(slurp(dir / "map.kdm").find("JPEG"), std::string::npos);  // the built-in image is not embedded

    CKDMapModel back;
    ASSERT_EQ(back.OnOpenMapFile(Path("map.kdm")), KD_OPEN_READ) << (messages.empty() ? "" : messages.back());
    EXPECT_EQ(back.m_width, 640);
    EXPECT_EQ(back.m_border, 20);
    EXPECT_EQ(back.m_origin.x, 30);
    EXPECT_EQ(back.m_origin.y, 40);
    EXPECT_EQ(back.m_range.x, 640);
    EXPECT_EQ(back.m_rangeScale.y, 9.75f);
    EXPECT_EQ(back.m_rangeUnits, "other");
    EXPECT_EQ(back.m_customUnits, "yards");
    EXPECT_TRUE(back.IsReferenceLocked(back.Component(back.GetOriginMarkerId())));
    EXPECT_TRUE(back.m_cameraSettingsValid);
    EXPECT_EQ(back.m_exposure, 1000);
    EXPECT_EQ(back.m_whiteBlue, 130);
    // Regions by key, each key's polygons in their order.
    EXPECT_EQ(Regions(back), "0: 40,40 140,40 140,90 40,90\n0: 400,100 430,100 430,130 400,130\n"
                             "3: 300,300 350,310 320,380\n");
    for (int i = 0; i < 4; ++i) {
        const KDTarget &a = model->Target(i), &b = back.Target(i);
        EXPECT_EQ(b.kind, a.kind) << i;
        EXPECT_EQ(b.name, a.name) << i;
        EXPECT_NEAR(b.pos.x, a.pos.x, 1.001) << i;  // fixed points are whole pixels
        EXPECT_NEAR(b.pos.y, a.pos.y, 1.001) << i;
        EXPECT_NEAR(b.dist, a.dist, 1e-3) << i;
        EXPECT_EQ(b.primary, a.primary) << i;
    }
    EXPECT_TRUE(messages.empty());
}

// A map holding more hunts than there are target slots opens with the first 50, says what was
// left out and stays marked changed (its next save writes 50); one of exactly 50 opens quietly.
TEST_F(MapFileTest, HuntsPastTheTargetSlotsAreToldAndTheMapStaysChanged) {
    for (const int hunts : {KDMAP_MAX_TARGETS, KDMAP_MAX_TARGETS + 3}) {
        std::string text;
        for (int i = 0; i < hunts; ++i)
            text += "hunt \"H" + std::to_string(i) + "\" size 3 color red return 1 type 0x80 ref0 at " +
                    std::to_string(20 + i * 10) + " 100\n";
        ASSERT_EQ(SaveSmallMap("many.kdm", [&](IKDTParser& p) { EXPECT_EQ(p.SetTrackText(text.c_str()), S_OK); }),
                  S_OK);
        messages.clear();
        CKDMapModel m;
        ASSERT_EQ(m.OnOpenMapFile(Path("many.kdm")), KD_OPEN_READ);
        int targets = 0;
        for (int i = 0; i < KDMAP_MAX_TARGETS; ++i) targets += m.Target(i).kind != KD_UNDEFINED;
        EXPECT_EQ(targets, KDMAP_MAX_TARGETS) << hunts;
        if (hunts > KDMAP_MAX_TARGETS) {
            EXPECT_EQ(messages, std::vector<std::string>{"Maximum targets allowed has been reached: 50\r\n"
                                                         "3 hunts past the 50th were left out."});
            EXPECT_TRUE(m.IsModified());
        } else {
            EXPECT_TRUE(messages.empty()) << messages.front();
            EXPECT_FALSE(m.IsModified());
        }
    }
}

TEST_F(MapFileTest, UnitsAndCameraKeys) {
    // A new map writes none of the camera keys.
    ASSERT_TRUE(model->OnSaveMapFile(Path("new.kdm")));
    const std::string bytes = slurp(dir / "new.kdm");
    for (const char* key : {"GAIN", "WHITER", "WHITEB", "EXPOSURE"}) EXPECT_EQ(bytes.find(key), std::string::npos) << key;
    struct Case {
        const char* written;
        const char* units;
        const char* custom;
    };
    const Case cases[] = {{"yards", "other", "yards"}, {"Inches", "Inches", "feet"}, {nullptr, "other", ""}};
    for (const Case& c : cases) {
        ASSERT_EQ(SaveSmallMap("units.kdm",
                               [&](IKDTParser& p) {
                                   if (c.written) p.SetTextValue("RANGE_UNITS", c.written);
                               }),
                  S_OK);
        CKDMapModel m;
        ASSERT_EQ(m.OnOpenMapFile(Path("units.kdm")), KD_OPEN_READ);
        EXPECT_EQ(m.m_rangeUnits, c.units);
        EXPECT_EQ(m.m_customUnits, c.custom);
    }
}

TEST_F(MapFileTest, CameraValuesAreValidOnlyWhenTheMapHoldsAllFour) {
    // A new map saved, opened and saved again keeps its bytes: no camera key appears.
    ASSERT_TRUE(model->OnSaveMapFile(Path("first.kdm")));
    CKDMapModel reopened;
    ASSERT_EQ(reopened.OnOpenMapFile(Path("first.kdm")), KD_OPEN_READ);
    EXPECT_FALSE(reopened.m_cameraSettingsValid);
    // The values the settings show stay inside the ranges they enforce.
    EXPECT_EQ(reopened.m_gain, 0);
    EXPECT_EQ(reopened.m_exposure, 8);
    EXPECT_EQ(reopened.m_whiteRed, 80);
    EXPECT_EQ(reopened.m_whiteBlue, 80);
    ASSERT_TRUE(reopened.OnSaveMapFile(Path("second.kdm")));
    EXPECT_EQ(slurp(dir / "second.kdm"), slurp(dir / "first.kdm"));

    // Three of the four keys are not a camera setting: none is written back.
    struct Case {
        std::vector<const char*> keys;
        bool valid;
    };
    const Case cases[] = {{{"GAIN", "WHITER", "WHITEB", "EXPOSURE"}, true},
                          {{"GAIN", "WHITER", "WHITEB"}, false},
                          {{"EXPOSURE"}, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(SaveSmallMap("camera.kdm",
                               [&](IKDTParser& p) {
                                   for (const char* key : c.keys) p.SetNumber(key, "*", 100);
                               }),
                  S_OK);
        CKDMapModel m;
        ASSERT_EQ(m.OnOpenMapFile(Path("camera.kdm")), KD_OPEN_READ);
        EXPECT_EQ(m.m_cameraSettingsValid, c.valid) << c.keys.size();
        ASSERT_TRUE(m.OnSaveMapFile(Path("camera-again.kdm")));
        const std::string bytes = slurp(dir / "camera-again.kdm");
        for (const char* key : {"GAIN", "WHITER", "WHITEB", "EXPOSURE"})
            EXPECT_EQ(bytes.find(key) != std::string::npos, c.valid) << key << " of " << c.keys.size();
    }
}

TEST_F(MapFileTest, ARegionDraggedButNotFoldedIsWrittenWhereItShows) {
    CODComponent* region = model->AddBoxRegion(2, 100, 100, 10, 10);
    CODTransform move;
    move.Translate(5, 7);
    region->SetTransform(move);
    ASSERT_TRUE(model->OnSaveMapFile(Path("moved.kdm")));
    CKDMapModel back;
    ASSERT_EQ(back.OnOpenMapFile(Path("moved.kdm")), KD_OPEN_READ);
    EXPECT_EQ(Regions(back), "2: 105,107 115,107 115,117 105,117\n");
}

// Opened and saved again and again, a map keeps its bytes and its hunt chain: the arena map
// as an earlier editor wrote it, and a map made here with moved and scaled targets.
TEST_F(MapFileTest, AMapOpenedAndSavedUnchangedKeepsItsBytes) {
    auto drag = [&](int slot, float dx, float dy) {
        CODComponentSet selection;
        selection.Add(model->Component(model->Target(slot).dotId));
        model->BeginTargetDrag(selection, false);
        CODTransform move;
        move.Translate(dx, dy);
        model->Component(model->Target(slot).dotId)->SetTransform(move);
        model->RedrawTargets(true);
    };
    auto madeHere = [&] {
        for (int set = 1; set <= 3; ++set) ASSERT_GT(model->AddDemoTargets(120 + 150 * set, 170 + 40 * set, set), 0);
        // The circles of fixed targets left behind by drags, slanting.
        for (auto [x, y, dx, dy] : {std::array{540, 90, -7, 13}, std::array{90, 420, 11, -5}}) {
            const int f = model->InitNewFixedTargetItem(static_cast<float>(x), static_cast<float>(y), KD_FIXED, 1,
                                                        KD_CIRCLE, 3, 21, "");
            ASSERT_GE(f, 0);
            drag(f, static_cast<float>(dx), static_cast<float>(dy));
        }
        drag(1, 0, -6);  // the first set's relative target, within its sector
        // Everything a little larger, about the centre: fractions in positions and radii.
        model->BeginScaleEdit();
        model->ApplyScaleStep(5, 1137, 10, 10);
        model->EndScaleEdit();
        model->RedrawTargets(true);
        ASSERT_TRUE(model->OnSaveMapFile(Path("made.kdm")));
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        bool savedByThisEditor;  // else the first copy differs in the values this editor adds
        const char* track;       // the chain as the file gave it, when known
    };
    const Case cases[] = {
        {"arena", [&] { ASSERT_EQ(WriteArenaMap(*model->GetParser(), Path("arena.kdm")), S_OK); }, false, kArenaTrack},
        {"made", madeHere, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::string original = Path((std::string(c.name) + ".kdm").c_str());
        std::string track, expected = c.savedByThisEditor ? slurp(original) : std::string();
        std::string from = original;
        for (int round = 1; round <= 3; ++round) {
            CKDMapModel m;
            ASSERT_EQ(m.OnOpenMapFile(from), KD_OPEN_READ) << round;
            if (round == 1) track = m.GetTrackSpecification();
            EXPECT_EQ(m.GetTrackSpecification(), track) << round;
            const std::string to = Path((std::string(c.name) + "-" + std::to_string(round) + ".kdm").c_str());
            ASSERT_TRUE(m.OnSaveMapFile(to)) << round;
            if (expected.empty()) expected = slurp(to);
            EXPECT_EQ(slurp(to), expected) << round;
            from = to;
        }
        if (c.track) {
            EXPECT_EQ(track, c.track);
        }
        EXPECT_EQ(messages, std::vector<std::string>{});
    }
}

// The format document's own chain: a hunt the editor has no target for (a point list) or
// would write otherwise comes back from an unchanged save as it was read, every save after the
// first giving the same bytes.
TEST_F(MapFileTest, HuntsTheEditorDoesNotEditAreSavedAsTheyWereRead) {
    const std::string chain =
        "hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 100 200\n"
        "hunt \"R1\" size 5 color gray return 0 type 0x40 ref0 \"T1\" arc 50 30 -25 25 vector 40 90\n"
        "hunt \"T2\" size 3 color green return 1 type 0x20 ref0 \"T1\" ref1 \"R1\" arc 126 100 10 60 vector 113 -20\n"
        "hunt \"P\" size 2 color blue return 0 type 0x10 points 1 2 -30 40 500 600\n";
    ASSERT_EQ(SaveSmallMap("doc.kdm", [&](IKDTParser& p) { ASSERT_EQ(p.SetTrackText(chain.c_str()), S_OK); }), S_OK);
    std::string from = Path("doc.kdm"), firstSave;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        CKDMapModel m;
        ASSERT_EQ(m.OnOpenMapFile(from), KD_OPEN_READ) << (messages.empty() ? "" : messages.back());
        EXPECT_EQ(m.GetTrackSpecification(), chain);
        const std::string to = Path(("saved-" + std::to_string(round) + ".kdm").c_str());
        ASSERT_TRUE(m.OnSaveMapFile(to));
        if (round == 1) firstSave = slurp(to);
        EXPECT_EQ(slurp(to), firstSave);
        from = to;
    }
    CKDMapModel back;
    ASSERT_EQ(back.OnOpenMapFile(from), KD_OPEN_READ);
    EXPECT_EQ(back.GetTrackSpecification(), chain);
    EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(MapFileTest, AnEmbeddedImageKeepsItsBytes) {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1000, 'j') + "\xFF\xD9";
    vld::testing::writeFile(dir / "in.jpg", jpeg);
    IKDTParser* p = model->GetParser();
    p->SetNumber("CANVAS", "x", 320);
    p->SetNumber("CANVAS", "y", 240);
    p->SetImagePath(Path("in.jpg").c_str());
    ASSERT_EQ(p->Save(Path("pic.kdm").c_str()), S_OK);
    ASSERT_EQ(model->OnOpenMapFile(Path("pic.kdm")), KD_OPEN_READ);
    EXPECT_EQ(model->m_width, 320);
    EXPECT_EQ(model->GetCachedJpeg().substr(model->GetCachedJpeg().size() - 17), "CachedImage_2.jpg");  // the built-in picture took 0 and 1
    ASSERT_TRUE(model->OnSaveMapFile(Path("again.kdm")));
    EXPECT_NE(slurp(dir / "again.kdm").find(jpeg), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "in.jpg"));

    // The cached picture gone (a cleaner of temporary files): the box says so, not that the
    // output file failed, and nothing is written.
    const std::string cached = model->GetCachedJpeg();
    ASSERT_TRUE(std::filesystem::remove(cached));
    messages.clear();
    EXPECT_FALSE(model->OnSaveMapFile(Path("gone.kdm")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The map " + Path("gone.kdm") + " was not saved.\nCannot read the image " + cached + ": ", 0),
              0u)
        << messages[0];
    EXPECT_NE(messages[0].find("No such file or directory"), std::string::npos) << messages[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.kdm"));
}

TEST_F(MapFileTest, RefusedFilesLeaveTheMapAsItWas) {
    ASSERT_EQ(model->AddDemoTargets(300, 250, 4), 2);
    model->AddBoxRegion(1, 10, 10, 20, 20);
    vld::testing::writeFile(dir / "junk.kdm", "not a map");
    IKDTParser* p = model->GetParser();
    auto mapWithCanvas = [&](const char* name, double x, double border) {
        auto other = std::make_unique<CKDMapModel>();
        other->GetParser()->SetNumber("CANVAS", "x", x);
        other->GetParser()->SetNumber("CANVAS", "y", 480);
        other->GetParser()->SetNumber("BORDER", "*", border);
        ASSERT_EQ(other->GetParser()->Save(Path(name).c_str()), S_OK);
    };
    mapWithCanvas("huge.kdm", 1e9, 20);
    mapWithCanvas("nan.kdm", std::nan(""), 20);
    mapWithCanvas("border.kdm", 640, 5000);
    // A region point, or the origin or range point, that the coordinate range cannot hold: the
    // file is refused whole, not its point moved to the edge of an integer.
    auto mapWithPoint = [&](const char* name, const char* key, double x, double y) {
        ASSERT_EQ(SaveSmallMap(name,
                               [&](IKDTParser& map) {
                                   map.AddRegionPoint("2", 0, 0, 10, 10);
                                   if (key) {
                                       map.SetNumber(key, "x", x);
                                       map.SetNumber(key, "y", y);
                                   } else {
                                       map.AddRegionPoint("2", 1, 0, x, y);
                                   }
                                   map.AddRegionPoint("2", 2, 0, 30, 40);
                               }),
                  S_OK);
    };
    mapWithPoint("far-region.kdm", nullptr, 1e12, 10);
    mapWithPoint("low-region.kdm", nullptr, 10, 3e9);
    mapWithPoint("inf-region.kdm", nullptr, HUGE_VAL, 10);
    mapWithPoint("far-origin.kdm", "ORIGIN", -1e15, 0);
    mapWithPoint("far-range.kdm", "RANGE", 640, 1e10);
    (void)p;
    struct Case {
        const char* file;
        const char* says;
    };
    const Case cases[] = {{"junk.kdm", "cannot be read: it is not a map file."},
                          {"missing.kdm", "Cannot open the map file "},
                          {"huge.kdm", "OnOpenMapFile() Error opening input file: "},
                          {"nan.kdm", "OnOpenMapFile() Error opening input file: "},
                          {"border.kdm", "OnOpenMapFile() Error opening input file: "},
                          {"far-region.kdm", "OnOpenMapFile() Error opening input file: "},
                          {"low-region.kdm", "OnOpenMapFile() Error opening input file: "},
                          {"inf-region.kdm", "OnOpenMapFile() Error opening input file: "},
                          {"far-origin.kdm", "OnOpenMapFile() Error opening input file: "},
                          {"far-range.kdm", "OnOpenMapFile() Error opening input file: "}};
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_EQ(model->OnOpenMapFile(Path(c.file)), KD_OPEN_REFUSED) << c.file;
        ASSERT_EQ(messages.size(), 1u) << c.file;
        EXPECT_NE(messages[0].find(c.says), std::string::npos) << messages[0];
        EXPECT_TRUE(model->IsUsed(0) && model->IsUsed(1)) << c.file;
        EXPECT_EQ(model->m_width, 640);
    }
    EXPECT_EQ(Regions(*model), "1: 10,10 30,10 30,30 10,30\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(model->GetImageCacheFolder()) / "TempBackgroundImage.jpg"));
    // The next map opens, its points where the file puts them.
    mapWithPoint("near.kdm", nullptr, 700, -50);
    messages.clear();
    EXPECT_EQ(model->OnOpenMapFile(Path("near.kdm")), KD_OPEN_READ);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Regions(*model), "2: 30,490 720,550 50,460\n");
}

// The box names the system's reason, a full disk's as a missing folder's; the old map stays.
TEST_F(MapFileTest, AFailedSaveSaysWhyAndReportsFalse) {
    ASSERT_TRUE(model->OnSaveMapFile(Path("map.kdm")));
    const std::string old = vld::testing::slurp(Path("map.kdm"));
    const struct {
        std::string file;
        bool fullDisk;
        std::string reason;
    } cases[] = {
        {Path("no/such/folder/map.kdm"), false, "The file could not be created: No such file or directory."},
        {Path("map.kdm"), true, "The file could not be written: File too large."},
    };
    for (const auto& c : cases) {
        messages.clear();
        {
            std::optional<vld::testing::FileSizeLimit> limit;
            if (c.fullDisk) limit.emplace(16);
            EXPECT_FALSE(model->OnSaveMapFile(c.file));
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "OnSaveMapFile() Error opening output file: " + c.file + "\nCannot write the map file " +
                                   c.file + ": " + c.reason);
        EXPECT_EQ(vld::testing::slurp(Path("map.kdm")), old);
    }
}

}  // namespace
