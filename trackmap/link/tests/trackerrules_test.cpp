/*
 * Checks the kdlink helpers that split a tracker's text replies into values and turn its UNC share
 * names into local paths. The input is literal strings, mostly in tables whose rows pair an input
 * with the expected result, and a failing row prints its input. Refusals are tested as closely as
 * successes. Only the listing test creates files, in a temporary directory of its own, so the
 * tests share no state and can run in any order.
 */
#include "vld/trackmap/trackerrules.h"

#include <gtest/gtest.h>

#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(TrackerReplies, MatchTheWordFollowedByAColon) {
    struct Case {
        std::string reply, word;
        bool matches;
        std::string value;
    } cases[] = {
        {"SELECTEDCONFIG:True", "SELECTEDCONFIG", true, "True"},
        {"selectedconfig:true", "SELECTEDCONFIG", true, "true"},
        {"GOTSTATE:MANUAL:REC", "GOTSTATE", true, "MANUAL:REC"},  // a value with ':' stays whole
        {"GOTSTATE:", "GOTSTATE", true, ""},
        {"GOTSTATE", "GOTSTATE", false, ""},
        {"SELECTEDCONFIGX:True", "SELECTEDCONFIG", false, ""},
        {"HELLO:x", "GOTSTATE", false, ""},
        {"GOTSTAT:x", "GOTSTATE", false, ""},
        {"GOTSTATE:MAN\0UAL"s, "GOTSTATE", false, ""},
        {"", "AUTO", false, ""},
    };
    for (const Case& c : cases) {
        // A sentinel set afresh for each row: a refused reply must leave the caller's value alone,
        // while a match with nothing after the colon must overwrite it with an empty string.
        std::string value = "untouched";
        EXPECT_EQ(kdlink::MatchReply(c.reply, c.word, &value), c.matches) << c.reply;
        EXPECT_EQ(value, c.matches ? c.value : "untouched") << c.reply;
    }
}

TEST(TrackerReplies, DiscoveryNamesAreCleanedAndCut) {
    std::string name;
    EXPECT_TRUE(kdlink::ParseHostnameReply("hostname:KD2-A", name));
    EXPECT_EQ(name, "KD2-A");
    EXPECT_TRUE(kdlink::ParseHostnameReply("HOSTNAME:", name));
    EXPECT_EQ(name, "");
    // The bell, the tab and the byte 0xE9 each become one '?', so five characters stay five.
    EXPECT_TRUE(kdlink::ParseHostnameReply("HOSTNAME:a\x07\tb\xE9", name));
    EXPECT_EQ(name, "a??b?");
    // Holds only while kMaxTrackerName is at most 9000; a higher limit needs a longer input here.
    EXPECT_TRUE(kdlink::ParseHostnameReply("HOSTNAME:" + std::string(9000, 'n'), name));
    EXPECT_EQ(name, std::string(kdlink::kMaxTrackerName, 'n'));
    // The s suffix keeps the text after the embedded NUL; a plain literal would be cut to
    // "HOSTNAME:a", which is a valid reply.
    for (const std::string& bad : {"HOSTNAME"s, "HOSTNAMES:x"s, "HELLO:x"s, "HOSTNAME:a\0b"s})
        EXPECT_FALSE(kdlink::ParseHostnameReply(bad, name)) << bad;
}

TEST(TrackerReplies, CameraValuesByKeyWithDefaults) {
    struct Case {
        std::string value;
        int index, gain, exposure, red, blue;
    } cases[] = {
        {"0GAIN:12EXPOSURE:900WHITER:120WHITEB:140", 0, 12, 900, 120, 140},
        {"0WHITEB:100GAIN:7", 0, 7, 8, 80, 100},
        {"1GAIN:3", 1, 3, 8, 80, 80},
        {"", -1, 0, 8, 80, 80},
        {"xGAIN:3", -1, 3, 8, 80, 80},
        {"0GAIN:99999999999EXPOSURE:-5", 0, 0, -5, 80, 80},  // beyond int: missing
        {"0GAIN:2147483647WHITER:-2147483648", 0, 2147483647, 8, -2147483648LL, 80},
        {"GAIN:5", -1, 0, 8, 80, 80},  // a key at the first character is not searched
    };
    for (const Case& c : cases) {
        // Fresh parameters for each row, so a key missing from the reply shows its default (0, 8,
        // 80, 80) and not the previous row's value.
        kdlink::KDCameraParams p;
        EXPECT_EQ(kdlink::ParseCameraParams(c.value, p), c.index) << c.value;
        EXPECT_EQ(p.gain, c.gain) << c.value;
        EXPECT_EQ(p.exposure, c.exposure) << c.value;
        EXPECT_EQ(p.whiteRed, c.red) << c.value;
        EXPECT_EQ(p.whiteBlue, c.blue) << c.value;
    }
}

TEST(TrackerShares, OnlyDottedHostsFixedSharesAndPlainNamesResolve) {
    const fs::path root = "/mnt/kd2";
    struct Case {
        std::string unc;
        std::string path;  // empty: refused
    } cases[] = {
        {"\\\\127.0.0.2\\configs", "/mnt/kd2/127.0.0.2/configs"},
        {"\\\\127.0.0.2\\snapshots\\KDMapImage_1.jpg", "/mnt/kd2/127.0.0.2/snapshots/KDMapImage_1.jpg"},
        {"\\\\kd2-host\\configs", ""},
        {"\\\\127.0.0.256\\configs", ""},
        {"\\\\127.0.0.2\\c$", ""},
        {"\\\\127.0.0.2\\configs\\..\\..\\etc", ""},
        {"\\\\127.0.0.2\\configs\\a/b.kdm", ""},
        {"\\\\127.0.0.2\\configs\\a:b", ""},
        {"\\\\127.0.0.2\\configs\\a\nb", ""},
        {"\\\\127.0.0.2\\configs\\", ""},
        {"/etc/passwd", ""},
        {"\\\\127.0.0.2", ""},
    };
    for (const Case& c : cases) {
        const auto resolved = kdlink::ResolveShare(root, c.unc);
        // A refusal has no path and compares as the empty string.
        EXPECT_EQ(resolved ? resolved->string() : "", c.path) << c.unc;
    }
    // The same share resolves above, so here the empty root alone causes the refusal.
    EXPECT_FALSE(kdlink::ResolveShare({}, "\\\\127.0.0.2\\configs"));
    EXPECT_EQ(kdlink::ShareUnc("127.0.0.2", "configs"), "\\\\127.0.0.2\\configs");
}

TEST(TrackerShares, ListsRegularMapFilesOnly) {
    vld::testing::TempDir dir("kdshares");
    vld::testing::writeFile(dir / "A.kdm", "x");
    vld::testing::writeFile(dir / "b.KDM", "x");
    vld::testing::writeFile(dir / ".kdm", "x");
    vld::testing::writeFile(dir / "new\nline.kdm", "x");
    vld::testing::writeFile(dir / "notes.txt", "x");
    fs::create_directory(dir / "c.kdm");
    // The link's target is a regular map file, so a check that followed links would list "link" as
    // well.
    fs::create_symlink(dir / "A.kdm", dir / "link.kdm");
    EXPECT_EQ(kdlink::ListConfigs(dir.path()), std::vector<std::string>{"A"});
    // A missing folder gives an empty list, not an exception.
    EXPECT_TRUE(kdlink::ListConfigs(dir / "missing").empty());
}

}  // namespace
