// The document: title, open, save and the questions before a map is given up.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "arena_map.h"
#include "editor_testing.h"
#include "vld/not_a_file.h"
#include "vld/settings.h"

namespace {

namespace fs = std::filesystem;
using vld::testing::slurp;

class KDMapDocTest : public KDMapEditorTest {
protected:
    static fs::path HomeFolder() {
        const char* home = std::getenv("HOME");
        return home && *home ? fs::path(home) : fs::path("/");
    }
    // A map with one region, saved where the test says; the document then holds it unmodified.
    void SaveMap(const char* name, int region = 2) {
        model()->AddBoxRegion(region, 100, 100, 50, 40);
        commandHost.answers.push_back(Path(name));
        ASSERT_TRUE(doc->OnFileSaveAs());
    }
};

TEST_F(KDMapDocTest, TheTitleShowsThePathAndAStarOnlyWhileModified) {
    EXPECT_EQ(title, "KDMap - untitled");
    SaveMap("a.kdm");
    EXPECT_EQ(title, "KDMap - " + Path("a.kdm"));
    model()->AddBoxRegion(1, 10, 10, 20, 20);
    model()->SetModifiedFlag(TRUE);
    doc->UpdateTitle();
    EXPECT_EQ(title, "KDMap - " + Path("a.kdm") + "*");
    ASSERT_TRUE(doc->OnFileSave());
    EXPECT_EQ(title, "KDMap - " + Path("a.kdm"));
    doc->SetModifiedFlag(TRUE);  // the document's own flag counts as well
    doc->UpdateTitle();
    EXPECT_EQ(title, "KDMap - " + Path("a.kdm") + "*");
    doc->OnNewDocument();
    EXPECT_EQ(title, "KDMap - untitled");
}

TEST_F(KDMapDocTest, TheSaveDialogAsksForAMapAndTheDoubledExtensionIsMended) {
    struct Case {
        const char* typed;
        const char* saved;
        int filter = 1;  // 1 "KD2 Map File", 2 "All Files"
    } cases[] = {{"m1", "m1.kdm"},           {"m2.v2", "m2.v2.kdm"}, {"M3.KDM", "M3.KDM"},
                 {"plain", "plain", 2},     {"a.kdm.kdm", "a.kdm"}, {"b.kdm", "b.kdm"},
                 {"c.kdm.kdm.kdm", "c.kdm"}};
    model()->AddBoxRegion(2, 100, 100, 50, 40);
    for (const Case& c : cases) {
        commandHost.answers.push_back(Path(c.typed));
        commandHost.filters.push_back(c.filter);
        ASSERT_TRUE(doc->OnFileSaveAs()) << c.typed;
        EXPECT_EQ(doc->GetPathName().str(), Path(c.saved));
        EXPECT_TRUE(fs::exists(Path(c.saved)));
        EXPECT_FALSE(fs::exists(Path(c.typed)) && std::string(c.typed) != c.saved);
    }
    EXPECT_EQ(commandHost.asked[0], "Save KD2 Map File | KD2 Map File (*.kdm)|*.kdm|All Files (*.*)|*.*|| | " +
                                        (HomeFolder() / "*.kdm").string());
    // Cancel changes nothing.
    commandHost.answers.push_back(std::nullopt);
    EXPECT_FALSE(doc->OnFileSaveAs());
    EXPECT_EQ(doc->GetPathName().str(), Path("c.kdm"));
    // A wildcard answered as the name (Enter on the offered "*.kdm") filters; it saves nothing,
    // and the next name saves.
    for (const char* pattern : {"*.kdm", "m?", "*"}) {
        commandHost.answers.push_back(Path(pattern));
        EXPECT_FALSE(doc->OnFileSaveAs()) << pattern;
        EXPECT_EQ(doc->GetPathName().str(), Path("c.kdm")) << pattern;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(Path("")))
        EXPECT_EQ(e.path().filename().string().find_first_of("*?"), std::string::npos) << e.path();
    commandHost.answers.push_back(Path("d"));
    ASSERT_TRUE(doc->OnFileSaveAs());
    EXPECT_EQ(doc->GetPathName().str(), Path("d.kdm"));
}

// Whatever stands at the path opened (a folder, a pipe with no writer, a device, a file larger
// than a map runs to, one whose read fails, one the user may not read) is refused with the
// reason, at once, and the open map stays with its path.
TEST_F(KDMapDocTest, OpenRefusesWhatIsNotAReadableMapWithTheReason) {
    SaveMap("a.kdm", 3);
    std::size_t n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        const std::string path = Path(("bad-" + std::to_string(n++) + ".kdm").c_str());
        row.make(path);
        messages.clear();
        openDialog.answers.push_back(path);
        doc->OnFileOpen();
        // The map reader takes a larger file than other readers: it says so in its own words.
        const std::string why = row.why.starts_with("Is larger than") ? " is too large to be a map." : ": " + row.why;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(path + why), std::string::npos) << messages[0];
        EXPECT_EQ(regions(), std::vector<std::string>{"REGION-3"});
        EXPECT_EQ(doc->GetPathName().str(), Path("a.kdm"));
        EXPECT_EQ(title, "KDMap - " + Path("a.kdm"));
    }
}

TEST_F(KDMapDocTest, OpeningReadsTheMapOrChangesNothing) {
    SaveMap("a.kdm", 3);
    doc->OnNewDocument();
    EXPECT_TRUE(regions().empty());

    // A missing file: the message, and the document as it was.
    model()->AddBoxRegion(5, 10, 10, 20, 20);
    doc->OnOpenDocument(Path("missing.kdm").c_str());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Sorry. File not found: " + Path("missing.kdm"));
    EXPECT_EQ(regions(), std::vector<std::string>{"REGION-5"});
    EXPECT_EQ(title, "KDMap - untitled");

    // A file the parser refuses: the parser's message, the map and path kept.
    vld::testing::writeFile(dir / "junk.kdm", "no map at all");
    doc->OnOpenDocument(Path("junk.kdm").c_str());
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(regions(), std::vector<std::string>{"REGION-5"});
    EXPECT_TRUE(doc->GetPathName().IsEmpty());

    // The open dialog: the map comes in, unmodified, under its path.
    openDialog.answers.push_back(Path("a.kdm"));
    doc->OnFileOpen();
    ASSERT_EQ(openDialog.asked.size(), 1u);
    EXPECT_EQ(openDialog.asked[0].filter, "KD2 Map File (*.kdm)|*.kdm|All Files (*.*)|*.*||");
    EXPECT_EQ(openDialog.asked[0].title, "Load KD2 Map File");
    EXPECT_EQ(openDialog.asked[0].initialName, Path("*.kdm"));  // where the last map was saved
    EXPECT_EQ(regions(), std::vector<std::string>{"REGION-3"});
    EXPECT_EQ(doc->GetPathName().str(), Path("a.kdm"));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(title, "KDMap - " + Path("a.kdm"));
    // Cancel in the dialog keeps it all.
    openDialog.answers.push_back(std::nullopt);
    doc->OnFileOpen();
    EXPECT_EQ(doc->GetPathName().str(), Path("a.kdm"));
}

// The file dialogs start in the folder last used, by any of them or by a map opened, while it
// exists; before, and after it has gone, in the user's home.
TEST_F(KDMapDocTest, FileDialogsStartInTheLastFolderUsedElseHome) {
    const char* oldHome = std::getenv("HOME");
    const std::string restore = oldHome ? oldHome : "";
    const fs::path home = dir / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ctl()->SetFileDialog(&openDialog);
    fs::create_directories(dir / "maps");
    fs::create_directories(dir / "pictures");
    vld::testing::writeFile(dir / "pictures" / "p.bmp", "no picture");
    model()->AddBoxRegion(2, 100, 100, 50, 40);
    std::vector<std::string> starts;
    const auto openStart = [&] {
        openDialog.answers.push_back(std::nullopt);
        doc->OnFileOpen();
        starts.push_back(openDialog.asked.back().initialName);
    };
    openStart();
    openDialog.answers.push_back(std::nullopt);
    command(ID_KD_LOAD_IMAGE);
    starts.push_back(openDialog.asked.back().initialName);
    commandHost.answers.push_back((dir / "maps" / "m.kdm").string());
    ASSERT_TRUE(doc->OnFileSaveAs());
    openStart();
    openDialog.answers.push_back((dir / "pictures" / "p.bmp").string());
    command(ID_KD_LOAD_IMAGE);  // chosen, though it is no picture
    openStart();
    fs::remove_all(dir / "pictures");
    openStart();
    doc->OnOpenDocument((dir / "maps" / "m.kdm").c_str());
    openStart();
    ::setenv("HOME", restore.c_str(), 1);
    EXPECT_EQ(starts, (std::vector<std::string>{
                          (home / "*.kdm").string(), (home / "*.bmp").string(), (dir / "maps" / "*.kdm").string(),
                          (dir / "pictures" / "*.kdm").string(), (home / "*.kdm").string(),
                          (dir / "maps" / "*.kdm").string()}));
    EXPECT_EQ(commandHost.asked.back(),
              "Save KD2 Map File | KD2 Map File (*.kdm)|*.kdm|All Files (*.*)|*.*|| | " + (home / "*.kdm").string());
}

TEST_F(KDMapDocTest, TheSaveQuestionGuardsTheMap) {
    model()->AddBoxRegion(1, 10, 10, 20, 20);
    model()->SetModifiedFlag(TRUE);
    // Cancel keeps the map; No lets it go unsaved.
    answers = {vld::ui::IDCANCEL};
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_EQ(messages.back(), "Save changes?");
    EXPECT_EQ(regions().size(), 1u);
    answers = {vld::ui::IDNO};
    EXPECT_TRUE(doc->SaveModified());
    // Yes with Cancel in the save dialog: nothing written, the close is abandoned.
    answers = {vld::ui::IDYES};
    commandHost.answers.push_back(std::nullopt);
    EXPECT_FALSE(doc->SaveModified());
    // Yes and a name: written, and the map may go.
    answers = {vld::ui::IDYES};
    commandHost.answers.push_back(Path("kept.kdm"));
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(fs::exists(Path("kept.kdm")));
    const std::size_t asked = messages.size();
    EXPECT_TRUE(doc->SaveModified());  // nothing to ask now
    EXPECT_EQ(messages.size(), asked);
}

TEST_F(KDMapDocTest, AFailedSaveKeepsTheStarAndThePath) {
    fs::create_directory(dir / "maps");
    SaveMap("maps/a.kdm");
    model()->AddBoxRegion(4, 300, 300, 20, 20);
    model()->SetModifiedFlag(TRUE);
    // A folder that cannot hold files (a file is in its way).
    vld::testing::writeFile(dir / "plain", "x");
    commandHost.answers.push_back(Path("plain/b.kdm"));
    EXPECT_FALSE(doc->OnFileSaveAs());
    EXPECT_EQ(messages.back(), "OnSaveMapFile() Error opening output file: " + Path("plain/b.kdm") +
                                   "\nCannot write the map file " + Path("plain/b.kdm") +
                                   ": The file could not be created: Not a directory.");
    EXPECT_EQ(doc->GetPathName().str(), Path("maps/a.kdm"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(title, "KDMap - " + Path("maps/a.kdm") + "*");
    // The map's own folder went away: Save fails, the star stays and closing asks again,
    // and a failed Yes keeps the map open.
    fs::rename(dir / "maps", dir / "moved");
    vld::testing::writeFile(dir / "maps", "x");
    EXPECT_FALSE(doc->OnFileSave());
    EXPECT_TRUE(doc->IsModified());
    answers = {vld::ui::IDYES};
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_EQ(messages[messages.size() - 2], "Save changes?");
    EXPECT_TRUE(doc->IsModified());
}

// Opened and saved through the menus, the arena map keeps its bytes round after round. A
// target dragged then takes its vector from where it was put; every other target keeps the
// vector the file gave it, and a child of the dragged one follows it.
TEST_F(KDMapDocTest, AMapSavedUnchangedKeepsItsBytesAndOnlyADraggedTargetChanges) {
    ASSERT_EQ(WriteArenaMap(*model()->GetParser(), Path("arena.kdm")), S_OK);
    std::string from = Path("arena.kdm");
    std::vector<std::string> copies;
    for (int round = 1; round <= 3; ++round) {
        openDialog.answers.push_back(from);
        doc->OnFileOpen();
        ASSERT_EQ(doc->GetPathName().str(), from);
        EXPECT_EQ(model()->GetTrackSpecification(), kArenaTrack) << round;
        from = Path(("copy-" + std::to_string(round) + ".kdm").c_str());
        commandHost.answers.push_back(from);
        ASSERT_TRUE(doc->OnFileSaveAs());
        copies.push_back(slurp(from));
    }
    EXPECT_EQ(copies[1], copies[0]);
    EXPECT_EQ(copies[2], copies[0]);

    // T5 (215 below T4) dragged 6 to the right, within its sector.
    const int t4 = model()->FindTargetByName("T4"), t5 = model()->FindTargetByName("T5");
    const int r3 = model()->FindTargetByName("R3");  // T4's child, measured from T5
    ASSERT_TRUE(t4 >= 0 && t5 >= 0 && r3 >= 0);
    const CKDPoint parent = model()->Target(t4).pos, child = model()->Target(r3).pos;
    ASSERT_NEAR(model()->Target(t5).pos.x, parent.x, 1e-3);
    const POINT d0 = device(static_cast<int>(parent.x), static_cast<int>(model()->Target(t5).pos.y + 0.5f));
    const POINT d1 = device(static_cast<int>(parent.x) + 6, static_cast<int>(model()->Target(t5).pos.y + 0.5f));
    drag(d0.x, d0.y, d1.x, d1.y);
    const KDTarget& moved = model()->Target(t5);
    EXPECT_NEAR(moved.pos.x, parent.x + 6, 1e-3);
    EXPECT_NEAR(moved.dist, std::hypot(6.0, 215.0), 1e-3);
    EXPECT_NEAR(moved.refAngle, AngleBetween(parent.x, parent.y, parent.x + 6, parent.y + 215), 1e-3);
    EXPECT_GT(std::hypot(model()->Target(r3).pos.x - child.x, model()->Target(r3).pos.y - child.y), 1.0);
    EXPECT_TRUE(doc->IsModified());

    commandHost.answers.push_back(Path("dragged.kdm"));
    ASSERT_TRUE(doc->OnFileSaveAs());
    doc->OnOpenDocument(Path("dragged.kdm").c_str());
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const std::vector<std::string> before = lines(kArenaTrack), after = lines(model()->GetTrackSpecification());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i].starts_with("hunt \"T5\"")) {
            EXPECT_NE(after[i], before[i]);
        } else {
            EXPECT_EQ(after[i], before[i]);
        }
    }
    EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(KDMapDocTest, TheTrackerChoiceDefaultsAreWrittenOnlyForANewKey) {
    using namespace vld::settings;
    EXPECT_EQ(readString(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_BROADCASTLOAD"), "true");
    EXPECT_EQ(readString(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_KD2_UNICASTIP"), "0");
    // Values the user set stay; the flag is written back as "true" or "false".
    write(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_KD2_UNICASTIP", Value::string("10.0.0.7"));
    write(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_BROADCASTLOAD", Value::string("TRUE"));
    CKDMapController again;
    EXPECT_TRUE(again.GetBroadcastFlag());
    EXPECT_EQ(readString(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_KD2_UNICASTIP"), "10.0.0.7");
    EXPECT_EQ(readString(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_BROADCASTLOAD"), "true");
    write(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_BROADCASTLOAD", Value::string("no"));
    CKDMapController third;
    EXPECT_FALSE(third.GetBroadcastFlag());
    EXPECT_EQ(readString(Hive::CurrentUser, CKDMapController::kLoadKD2Key, "REG_BROADCASTLOAD"), "false");
}

}  // namespace
