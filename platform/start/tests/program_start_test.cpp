// A program's start: a write past a file-size limit fails and is told instead of ending the
// program, and the platform's notices reach the place the program names.
#include "vld/program_start.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "vld/replacingfile.h"
#include "vld/settings.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Each saver, in a child process under a 2000-byte limit: started as a program starts, each
// write past the limit is refused with the reason and leaves the old file and nothing beside it;
// one that fits is written. Without the start the signal ends the child, as it ended programs.
TEST(ProgramStart, UnderAFileSizeLimitEverySaverFailsWithTheReasonAndLeavesNothing) {
    vld::testing::TempDir dir("start");
    const fs::path file = dir / "target.kho";
    const fs::path hive = dir / "HKCU.reg";
    vld::testing::useSettingsFiles({}, hive);
    const std::string old = "the object as it was";
    const std::string big(4000, 'x');
    auto tooLarge = [](const std::string& why) { return why.find("File too large") != std::string::npos; };
    // Each answers whether the saver did as it should.
    struct Case {
        const char* what;
        std::function<bool()> save;
    };
    const Case cases[] = {
        {"the replacing file, too large",
         [&] {
             std::string why;
             return !vld::ReplaceFileContents(file, big, &why) && tooLarge(why);
         }},
        {"the replacing file, in steps",
         [&] {
             vld::ReplacingFile f(file);
             const bool ok = f.Open() && f.Write(big.substr(0, 1000)) && f.Write(big.substr(1000)) && f.Commit();
             return !ok && f.Error() == EFBIG && tooLarge(f.Reason());
         }},
        {"a setting too large",
         [&] {
             std::string why;
             return !vld::settings::write(vld::settings::Hive::CurrentUser, "Software\\A", "Big",
                                          vld::settings::Value::string(big), &why) &&
                    tooLarge(why);
         }},
        {"a write that fits", [&] { return vld::ReplaceFileContents(file, old); }},
        {"a setting that fits",
         [&] {
             return vld::settings::write(vld::settings::Hive::CurrentUser, "Software\\A", "Small",
                                         vld::settings::Value::number(1));
         }},
    };
    vld::testing::writeFile(file, old);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = Entries(dir.path());
        const vld::testing::ChildEnd end = vld::testing::RunUnderFileSizeLimit(2000, c.save);
        EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
        EXPECT_TRUE(end.answer);
        EXPECT_EQ(vld::testing::slurp(file), old);
        std::set<std::string> after = Entries(dir.path());
        after.erase("HKCU.reg");
        std::set<std::string> expected = before;
        expected.erase("HKCU.reg");
        EXPECT_EQ(after, expected) << "nothing of a save is left beside the file";
    }
    EXPECT_EQ(vld::settings::readDword(vld::settings::Hive::CurrentUser, "Software\\A", "Small"), 1u);
    EXPECT_FALSE(vld::settings::read(vld::settings::Hive::CurrentUser, "Software\\A", "Big"));
    // Not started as a program: the signal ends the child.
    const vld::testing::ChildEnd killed =
        vld::testing::RunUnderFileSizeLimit(2000, [&] { return vld::ReplaceFileContents(file, big); }, false);
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGXFSZ);
}

std::vector<std::string>& Heard() {
    static std::vector<std::string> heard;
    return heard;
}
void Hear(const std::string& text) { Heard().push_back(text); }

// A settings file that cannot be read is told once, where the start named; pointed elsewhere,
// a later notice goes there.
TEST(ProgramStart, TheSettingsNoticeGoesWhereTheProgramSaysOnce) {
    vld::testing::TempDir dir("start");
    const fs::path hive = dir / "HKCU.reg";
    fs::create_directory(hive);
    vld::testing::useSettingsFiles({}, hive);
    vld::StartProgram(Hear);
    EXPECT_FALSE(vld::settings::readString(vld::settings::Hive::CurrentUser, "Software\\A", "x"));
    EXPECT_FALSE(vld::settings::write(vld::settings::Hive::CurrentUser, "Software\\A", "x", vld::settings::Value::number(1)));
    EXPECT_FALSE(vld::settings::readString(vld::settings::Hive::CurrentUser, "Software\\A", "x"));
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_NE(Heard()[0].find(hive.string() + " cannot be read"), std::string::npos) << Heard()[0];
    EXPECT_NE(Heard()[0].find("defaults"), std::string::npos) << Heard()[0];
    EXPECT_TRUE(fs::is_directory(hive));
    // Another file, after the program pointed its notices elsewhere.
    std::vector<std::string> before = Heard();
    vld::SetProgramNotice(nullptr);
    const fs::path other = dir / "other.reg";
    vld::testing::writeFile(other, "not a registry file");
    vld::testing::useSettingsFiles({}, other);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vld::settings::keyExists(vld::settings::Hive::CurrentUser, "Software\\A"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Heard(), before);
    EXPECT_NE(err.find(other.string()), std::string::npos) << err;
    EXPECT_EQ(::signal(SIGXFSZ, SIG_DFL), SIG_IGN);
}

}  // namespace
