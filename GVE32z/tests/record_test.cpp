/*
 * Checks how a signal record is created, saved, loaded and upgraded from older versions. The tests
 * work on the fixture's record sig, setting and reading its fields by byte offset, and send it
 * through SaveSig and LoadSig with files in a temporary folder. Failures are judged by the return
 * value, by the title and detail collected in errors(), and by comparing whole records or files
 * before and after. The save tests also look at what surrounds the file: its permissions, a link
 * to it and leftovers in the folder. The upgrade test calls GVfix4version directly on copies that
 * differ in their version word.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Rig.h"
#include "vld/saver_cases.h"

namespace gvetest {
namespace {

class RecordTest : public Rig {};

TEST_F(RecordTest, NewSignalHasItsDefaults) {
    EXPECT_EQ(getText(h(), off::kName, 30), "UnNamed");
    EXPECT_EQ(getS(h(), off::kSegCount), 1);
    EXPECT_EQ(getS(g(0), off::sInUse), 1);
    EXPECT_EQ(getText(g(0), off::sName, 10), "Seg[1]");
    // A parameter field opens with a two-byte variable number and the float follows it, hence the
    // + 2 here and in the masker checks below.
    EXPECT_EQ(getF(g(0), off::sDur + 2), 20.0f);
    EXPECT_EQ(getF(dev(&sig, 3), off::dRate), -1.0f);
    EXPECT_EQ(getText(h(), off::kNormFile, 100), "typical.nrm");
    EXPECT_EQ(getF(masker(&sig, 1), 8 + 2), 10.0f);
    EXPECT_EQ(getF(masker(&sig, 1), 32 + 2), -1.0f);
    EXPECT_EQ(getS(masker(&sig, 0), 60), 8);
    EXPECT_EQ(std::string(GetSrcstr(14)), "Randomized");
    EXPECT_EQ(std::string(GetPrompt(8, 2)), "Seek Postion");
    // An index without a prompt of its own gives "..." and an unknown source gives an empty text.
    // Neither may be null, because std::string is built straight from the result.
    EXPECT_EQ(std::string(GetPrompt(8, 5)), "...");
    EXPECT_EQ(std::string(GetPrompt(99, 0)), "");
}

TEST_F(RecordTest, TenSegmentsInUseLeaveNoRoom) {
    // A new signal already uses segment 0, so nine calls hand out 1 to 9 and fill all ten.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(GetNewSeg(&sig), i);
    // The refused call must leave the record unchanged to the byte, which the snapshot shows.
    const GVSIG before = sig;
    EXPECT_EQ(GetNewSeg(&sig), -1);
    EXPECT_EQ(std::memcmp(&before, &sig, sizeof sig), 0);
    KillSeg(&sig, 4);
    EXPECT_EQ(getS(h(), off::kSegCount), 9);
    KillSeg(&sig, 4);  // already unused: the count stays
    EXPECT_EQ(getS(h(), off::kSegCount), 9);
    // Slot 4 is the one free place, so it is handed out again, and its name is rebuilt from the
    // index plus one.
    EXPECT_EQ(GetNewSeg(&sig), 4);
    EXPECT_EQ(getText(g(4), off::sName, 10), "Seg[5]");
}

TEST_F(RecordTest, SaveThenLoadKeepsEveryOtherByte) {
    vld::testing::TempDir dir("gve-record");
    // The fields set here differ from a new signal's, so the comparison covers more than defaults.
    // The two buffer numbers and the version word are set to values that must not come back from
    // the file.
    makeVar(2, "Freq", 2);
    putF(v(2), off::vResolution, 0.5f);
    putS(h(), off::kNormLevBuf, 7);
    putS(h(), off::kNormPhaBuf, 8);
    put<std::uint32_t>(h(), off::kVersion, 0x12345678u);
    const std::string file = (dir / "a.sig").string();
    ASSERT_EQ(SaveSig(&sig, file.c_str()), 1);
    EXPECT_EQ(std::filesystem::file_size(file), 10736u);
    GVSIG loaded;
    // The fill makes a byte that LoadSig leaves unwritten show up as 0xEE in the comparison.
    std::memset(&loaded, 0xEE, sizeof loaded);
    ASSERT_EQ(LoadSig(&loaded, file.c_str()), 1);
    for (int i = 0; i < kSigSize; ++i) {
        // Three places may differ after a load: the file name, the version word and the four bytes
        // from kNormLevBuf on. They are skipped here, and the checks after the loop read them one
        // by one.
        if ((i >= off::kFile && i < off::kFile + off::kFileSize) || (i >= off::kVersion && i < off::kVersion + 4) ||
            (i >= off::kNormLevBuf && i < off::kNormLevBuf + 4))
            continue;
        ASSERT_EQ(loaded.bytes[i], sig.bytes[i]) << "byte " << i;
    }
    // The number 7 named a buffer of the running program and means nothing in a loaded record, so
    // it comes back as 0.
    EXPECT_EQ(getS(loaded.bytes, off::kNormLevBuf), 0);
    EXPECT_EQ(get<std::uint32_t>(loaded.bytes, off::kVersion), kVersion);
    EXPECT_EQ(getText(loaded.bytes, off::kFile, 95), file);
}

// A save whose write fails (here: the file size limit) reports and leaves the old file whole.
TEST_F(RecordTest, AFailedSaveLeavesTheOldFileWhole) {
    vld::testing::TempDir dir("gve-record");
    const std::string file = (dir / "a.sig").string();
    putText(h(), off::kName, off::kNameSize, "First");
    ASSERT_EQ(SaveSig(&sig, file.c_str()), 1);
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = read();
    ASSERT_EQ(before.size(), 10736u);

    putText(h(), off::kName, off::kNameSize, "Second");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the size limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write fails with EFBIG instead, which is the "File too large" expected
    // below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 4096 bytes are less than the 10736 of a record, so the save cannot complete. The soft limit
    // alone is lowered, because an unprivileged process could not raise a lowered hard limit
    // again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int saved = SaveSig(&sig, file.c_str());
    // Limit and handler are restored before the first check on the result. A failing ASSERT
    // returns from the test at once and would leave the limit in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(saved, 0);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back().first, "Cannot write file: ");
    EXPECT_EQ(errors().back().second, file + "\nThe file could not be written: File too large.");
    EXPECT_TRUE(read() == before) << "the old file is whole";
    // One entry in the folder is the old file itself, so a working file of the failed save would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing left beside it";

    // A folder that is not there: the reason follows the name too.
    const std::string nowhere = (dir / "missing" / "a.sig").string();
    EXPECT_EQ(SaveSig(&sig, nowhere.c_str()), 0);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back().first, "Cannot open file: ");
    EXPECT_EQ(errors().back().second, nowhere + "\nThe file could not be created: No such file or directory.");

    // Once the limit is gone, the same record saves over the same file, so the failure left
    // nothing behind that blocks a later save.
    ASSERT_EQ(SaveSig(&sig, file.c_str()), 1);
    GVSIG loaded{};
    ASSERT_EQ(LoadSig(&loaded, file.c_str()), 1);
    EXPECT_EQ(getText(loaded.bytes, off::kName, off::kNameSize), "Second");
}

TEST_F(RecordTest, BrokenFilesLeaveTheRecordAlone) {
    vld::testing::TempDir dir("gve-record");
    std::string bytes(reinterpret_cast<const char*>(sig.bytes), kSigSize);
    struct Case {
        const char* name;
        std::string content;
    };
    std::string wrongVersion = bytes;
    // This word lies above the last upgrade threshold, 0x70808080, and the load refuses it. The
    // other two cases miss the exact length of 10736 bytes by one, once short and once long.
    put<std::uint32_t>(reinterpret_cast<unsigned char*>(wrongVersion.data()), off::kVersion, 0x90000000u);
    const Case cases[] = {{"short", bytes.substr(0, 10735)}, {"long", bytes + "x"}, {"version", wrongVersion}};
    GVSIG other;
    std::memset(&other, 0x5A, sizeof other);
    for (const Case& c : cases) {
        errors().clear();
        const auto file = (dir / c.name).string();
        vld::testing::writeFile(file, c.content);
        // The target holds 0x5A throughout, so even a partial copy from a refused file would
        // change the comparison.
        const GVSIG before = other;
        EXPECT_EQ(LoadSig(&other, file.c_str()), 0) << c.name;
        EXPECT_EQ(std::memcmp(&before, &other, sizeof other), 0) << c.name;
        ASSERT_EQ(errors().size(), 1u) << c.name;
        EXPECT_EQ(errors()[0].second, file);
    }
    errors().clear();
    EXPECT_EQ(LoadSig(&other, (dir / "missing").c_str()), 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].first, "Cannot open file: ");
}

TEST_F(RecordTest, LongPathStaysInsideTheNameField) {
    vld::testing::TempDir dir("gve-record");
    std::string path = (dir / "").string();
    // Pads the path to exactly 200 characters, more than the name field holds. The folder's own
    // path has to be shorter than 200, or the subtraction would wrap round.
    path += std::string(200 - path.size(), 'n');
    ASSERT_EQ(SaveSig(&sig, path.c_str()), 1);
    GVSIG loaded;
    ASSERT_EQ(LoadSig(&loaded, path.c_str()), 1);
    // The field has 95 bytes, so 94 characters of the path and the closing zero fit.
    EXPECT_EQ(getText(loaded.bytes, off::kFile, 95), path.substr(0, 94));
    EXPECT_EQ(std::memcmp(loaded.bytes + 134, sig.bytes + 134, 9736 - 134), 0);
}

// Saving again over a file: whatever its name's length, its permissions and a link to it stay.
TEST_F(RecordTest, ASaveOverAFileKeepsItsLinkItsPermissionsAndItsLongName) {
    namespace fs = std::filesystem;
    // 255 bytes, the longest name a folder holds, ending in a character outside the basic plane.
    const std::string longest = std::string(251, 's') + "\xF0\x9F\x8E\xB5";
    struct Case {
        const char* what;
        std::string name;
        fs::perms mode;
        bool throughLink;
    };
    const Case cases[] = {
        {"private file", "a.sig", fs::perms::owner_read | fs::perms::owner_write, false},
        {"group may write", "b.sig",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write,
         false},
        {"longest name", longest, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
         false},
        {"through a link", "c.sig", fs::perms::owner_read | fs::perms::owner_write, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vld::testing::TempDir dir("gve-record");
        const fs::path file = dir / c.name;
        putText(h(), off::kName, off::kNameSize, "First");
        ASSERT_EQ(SaveSig(&sig, file.c_str()), 1);
        // The mode is set after the first save, so the second one has to carry it over.
        fs::permissions(file, c.mode);
        fs::path saved = file;
        if (c.throughLink) {
            saved = dir / "link.sig";
            fs::create_symlink(file, saved);
        }
        putText(h(), off::kName, off::kNameSize, "Second");
        ASSERT_EQ(SaveSig(&sig, saved.c_str()), 1);
        // status follows a link and reports on the file behind it, while is_symlink looks at the
        // name itself. Together they show that the link was kept and its target was the file
        // written.
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
        EXPECT_EQ(fs::is_symlink(saved), c.throughLink);
        GVSIG loaded{};
        ASSERT_EQ(LoadSig(&loaded, file.c_str()), 1);
        EXPECT_EQ(getText(loaded.bytes, off::kName, off::kNameSize), "Second");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), c.throughLink ? 2 : 1)
            << "nothing left beside it";
    }
}

TEST_F(RecordTest, StoredNamesUseForwardSlashesAndAnyCase) {
    vld::testing::TempDir dir("gve-record");
    ASSERT_EQ(SaveSig(&sig, (dir / "Mixed.SIG").c_str()), 1);
    // The stored name uses a backslash and lower case, while the file on disk is Mixed.SIG.
    // LoadSig has to match both.
    const std::string stored = dir.path().string() + "\\mixed.sig";
    GVSIG loaded;
    EXPECT_EQ(LoadSig(&loaded, stored.c_str()), 1);
}

// Every upgrade step, one record per threshold: the word just below it.
TEST_F(RecordTest, UpgradeStepsApplyBelowTheirThresholds) {
    // Builds a record of the given version in which the fields the upgrade steps touch hold values
    // other than their reset ones, then upgrades it. A field that still has its odd value
    // afterwards shows that its step did not run.
    const auto prepare = [this](std::uint32_t version) {
        GVSIG r = sig;
        put(r.bytes, off::kVersion, version);
        putS(r.bytes, off::kNormOn, 1);
        putText(r.bytes, off::kNormFile, 100, "own.nrm");
        unsigned char* x = var(&r, 0);
        putText(x, off::vUnit, 5, "Hz");
        putS(x, off::vOpVar, 3);
        putS(x, off::vArith, 1);
        putF(x, off::vOpLit, 2);
        putF(x, off::vResolution, -0.5f);
        putI(x, off::vResSetting, 7);
        putF(x, off::vIndexScale, 3);
        putS(masker(&r, 0), 60, 4);
        setLiteral(r.bytes + off::kTrigTime, 9);
        setLiteral(seg(&r, 0) + off::sRepeats, 5);
        putS(r.bytes, off::kReserved10166, 3);
        putS(dev(&r, 0), off::dNumber, 2);
        putF(dev(&r, 0), off::dRate, 3);
        putS(r.bytes, off::kPlayKT, 1);
        GVfix4version(&r);
        return r;
    };
    struct Row {
        std::uint32_t version;
        bool normReset, operandCleared, maskersReset, segsReset, devicesReset, resolutionCleared;
    };
    // A step applies while the version is below its threshold, so each flag is true down to one
    // row and false from there on. The last row sits exactly on 0x70808080 and shows that the
    // comparison is strict.
    const Row rows[] = {
        {0x10101010 - 1, true, true, true, true, true, true},
        {0x20202020 - 1, false, true, true, true, true, true},
        {0x30303030 - 1, false, false, true, true, true, true},
        {0x40404040 - 1, false, false, true, true, true, true},
        {0x50505050 - 1, false, false, true, false, true, true},
        {0x60606060 - 1, false, false, false, false, true, true},
        {0x70707070 - 1, false, false, false, false, true, true},
        {0x70808080 - 1, false, false, false, false, false, true},
        {0x70808080, false, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        GVSIG r = prepare(row.version);
        unsigned char* x = var(&r, 0);
        EXPECT_EQ(getS(r.bytes, off::kNormOn) == 0, row.normReset);
        // The step below 0x10101010 also zeroes the version word; the others leave it as it was.
        EXPECT_EQ(get<std::uint32_t>(r.bytes, off::kVersion), row.normReset ? 0u : row.version);
        // Below 0x20202020 the operand is cleared; step 4 alone converts it (3 becomes 2 with
        // the arithmetic one higher).
        const bool converted = !row.operandCleared && row.segsReset;
        // With version 0x3030302F the operand goes from 3 to 2 and the arithmetic from 1 to 2.
        // With 0x5050504F neither step runs and both keep 3 and 1.
        EXPECT_EQ(getS(x, off::vOpVar), row.operandCleared ? 0 : converted ? 2 : 3);
        EXPECT_EQ(getS(x, off::vArith), row.operandCleared ? 0 : converted ? 2 : 1);
        EXPECT_EQ(getText(x, off::vUnit, 5).empty(), row.operandCleared);
        EXPECT_EQ(getS(masker(&r, 0), 60) == 8, row.maskersReset);
        EXPECT_EQ(getF(seg(&r, 0) + off::sRepeats, 2) == 1.0f, row.segsReset);
        EXPECT_EQ(getF(x, off::vIndexScale) == 1.0f, row.segsReset);
        EXPECT_EQ(getS(r.bytes, off::kReserved10166) == 0, row.segsReset);
        EXPECT_EQ(getS(dev(&r, 0), off::dNumber) == 0, row.devicesReset);
        EXPECT_EQ(getF(dev(&r, 0), off::dRate), row.devicesReset ? -1.0f : 3.0f);
        EXPECT_EQ(getS(r.bytes, off::kPlayKT) == 0, row.devicesReset);
        EXPECT_EQ(getI(x, off::vResSetting) == 0, row.resolutionCleared);
        EXPECT_EQ(getF(x, off::vResolution), 0.0f);  // step 9 always
    }
    // The current version is changed by step 9 alone.
    GVSIG current = sig;
    putF(var(&current, 4), off::vResolution, -1);
    // The expected record is the input with that single field set to 0, so comparing all bytes
    // catches a change anywhere else.
    GVSIG expected = current;
    putF(var(&expected, 4), off::vResolution, 0);
    GVfix4version(&current);
    EXPECT_EQ(std::memcmp(&current, &expected, sizeof current), 0);
}

// A link planted at the new file's name, a leftover of a crashed save, a full disk, a target that
// is a link: the old signal file and any file a link names keep their bytes and modes.
TEST_F(RecordTest, ASaveNeverWritesThroughWhatStandsBesideTheFile) {
    // The shared helper sets up the cases and judges the folder; the lambda gives it the save to
    // run and whether it succeeded.
    vld::testing::CheckSaverCases("tone.sig", "the signal saved last week", [&](const std::filesystem::path& target) {
        return SaveSig(&sig, target.c_str()) == 1;
    });
}

}  // namespace
}  // namespace gvetest
