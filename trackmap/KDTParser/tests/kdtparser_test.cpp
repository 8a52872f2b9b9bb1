// The map file through the parser's interface: values, regions, image, refusals, ownership.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include <vld/dynlib.h>
#include <vld/saver_cases.h>
#include <vld/testing.h>

#include "parser_testing.h"

namespace fs = std::filesystem;
using namespace kdmtest;
using vld::testing::slurp;
using vld::testing::writeFile;

namespace {

// The first part holds zero bytes, so its length is given: 6 marker and length bytes, 4 letters
// and a final zero make 11. Without it the string would end at the first zero. It opens with the
// start-of-image marker that embedding asks for; the rest is filler.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(300, '\x5A') + "\xFF\xD9";

// gtest builds a new fixture for each test, so no test sees the files or the parser state of
// another.
class MapFile : public ::testing::Test {
protected:
    vld::testing::TempDir dir{"kdtparser"};
    SmartPtr<IKDTParser> parser = NewParser();

    // Returns a temporary, so c_str() on it is good only within the same full expression, which is
    // how the tests use it.
    std::string Path(const char* name) { return (dir / name).string(); }

    // A map with every kind of chunk.
    void Fill(IKDTParser* p) {
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on with a map
        // filled in part.
        ASSERT_EQ(p->SetNumber("VERSION", "*", 2), S_OK);
        ASSERT_EQ(p->SetNumber("CANVAS", "x", 640), S_OK);
        ASSERT_EQ(p->SetNumber("CANVAS", "y", 480), S_OK);
        ASSERT_EQ(p->SetTextValue("RANGE_UNITS", "yards"), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(p->AddRegionPoint("VOID", i, 0, i * 10.0, 5.5), S_OK);
        ASSERT_EQ(p->SetTrackText("hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 100 200\n"), S_OK);
    }

    // Calls without a name all write map.kdm, each over the last. Tests that compare or reload
    // several saves give their own names.
    std::string Saved(IKDTParser* p, const char* name = "map.kdm") {
        EXPECT_EQ(p->Save(Path(name).c_str()), S_OK) << Message(p);
        return slurp(Path(name));
    }
};

// A number the map holds.
double Number(IKDTParser* p, const char* key, const char* sub) {
    // Starts at -1 so that a call which reports success without writing the value gives a wrong
    // number, not a leftover zero.
    double v = -1;
    EXPECT_EQ(p->GetNumber(key, sub, &v), S_OK) << key << " " << sub;
    return v;
}

// A number the map does not hold: 0, told apart by S_FALSE.
double Absent(IKDTParser* p, const char* key, const char* sub) {
    // The -1 makes the 0 that callers expect mean something: it has to come from the call.
    double v = -1;
    EXPECT_EQ(p->GetNumber(key, sub, &v), S_FALSE) << key << " " << sub;
    return v;
}

std::string Text(IKDTParser* p, const char* key) {
    BSTR b = nullptr;
    EXPECT_EQ(p->GetTextValue(key, &b), S_OK);
    return Take(b);
}

// If the call writes nothing, the -1 comes back and the loop in Region doesn't run at all.
int PolygonCount(IKDTParser* p, const char* key) {
    int n = -1;
    EXPECT_EQ(p->GetPolygonCount(key, &n), S_OK);
    return n;
}

// The region as "x,y x,y | x,y ..." in the stored order.
std::string Region(IKDTParser* p, const char* key) {
    // Coordinates are cut to whole numbers to keep the expected strings short, so tests that use
    // it stay with whole values. Each point ends in a blank, and "| " stands before each polygon
    // but the first: "0,0 1,1 | 0,100 ".
    std::string out;
    for (int poly = 0; poly < PolygonCount(p, key); ++poly) {
        int n = 0;
        EXPECT_EQ(p->GetPolygonPointCount(key, poly, &n), S_OK);
        if (poly) out += "| ";
        for (int i = 0; i < n; ++i) {
            double x = 0, y = 0;
            EXPECT_EQ(p->GetRegionPoint(key, i, poly, &x, &y), S_OK);
            out += std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + " ";
        }
    }
    return out;
}

// Saves from one parser and loads into another, so what is read back can only have come through
// the file.
TEST_F(MapFile, ValuesTextsAndRegionsComeBackExactly) {
    struct Num {
        const char* key;
        const char* sub;
        double value;
    };
    // Besides plain values, these are the doubles that a detour through decimal text or an
    // equality test could spoil: negative zero, NaN, an infinity and the smallest denormal.
    const Num nums[] = {{"VERSION", "*", 2},
                        {"CANVAS", "x", 640},
                        {"CANVAS", "y", 480},
                        {"A", "*", 0.1},
                        {"B", "*", -0.0},
                        {"C", "*", 1e300},
                        {"D", "*", std::numeric_limits<double>::quiet_NaN()},
                        {"E", "*", -std::numeric_limits<double>::infinity()},
                        {"F", "~", std::numeric_limits<double>::denorm_min()}};
    for (const Num& n : nums) ASSERT_EQ(parser->SetNumber(n.key, n.sub, n.value), S_OK);
    ASSERT_EQ(parser->SetTextValue("NAME", "caf\xE9"), S_OK);
    ASSERT_EQ(parser->SetTextValue("EMPTY", ""), S_OK);
    const int sizes[][2] = {{0, 3}, {1, 5}};  // VOID: polygons of 3 and 5 points
    // Points go in strictly by index, polygon 0 before polygon 1, because AddRegionPoint refuses
    // any other order.
    for (auto [poly, n] : sizes)
        for (int i = 0; i < n; ++i) ASSERT_EQ(parser->AddRegionPoint("VOID", i, poly, i, poly * 100 + i), S_OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(parser->AddRegionPoint("8", i, 0, -i, 7), S_OK);
    const std::string voidRegion = "0,0 1,1 2,2 | 0,100 1,101 2,102 3,103 4,104 ";
    const std::string region8 = "0,7 -1,7 -2,7 -3,7 ";
    ASSERT_EQ(Region(parser, "VOID"), voidRegion);
    Saved(parser);

    auto loaded = NewParser();
    ASSERT_EQ(loaded->Load(Path("map.kdm").c_str()), S_OK) << Message(loaded);
    EXPECT_EQ(Message(loaded), "");
    for (const Num& n : nums) {
        const double v = Number(loaded, n.key, n.sub);
        // Compares the bytes, since == can't do it: NaN is unequal to itself, and -0.0 equals 0.0.
        EXPECT_EQ(std::memcmp(&v, &n.value, sizeof v), 0) << n.key << " " << Bits(v);
    }
    EXPECT_EQ(Text(loaded, "NAME"), "caf\xE9");
    EXPECT_EQ(Text(loaded, "EMPTY"), "");
    EXPECT_EQ(Region(loaded, "VOID"), voidRegion);
    EXPECT_EQ(Region(loaded, "8"), region8);

    // Absent values.
    EXPECT_EQ(Absent(loaded, "VERSION", "x"), 0.0);
    EXPECT_EQ(Absent(loaded, "NOPE", "*"), 0.0);
    // An absent text reads as empty with S_OK, the same as the stored EMPTY above. Only numbers
    // tell absence apart, by S_FALSE.
    EXPECT_EQ(Text(loaded, "NOPE"), "");
    EXPECT_EQ(PolygonCount(loaded, "1"), 0);
    // A region that isn't there has a polygon count of 0, so even polygon 0 is out of range when
    // its points are asked for.
    int n = 7;
    EXPECT_EQ(loaded->GetPolygonPointCount("1", 0, &n), E_INVALIDARG);
    // Starts as a non-null value, so the null checked below must have been written by
    // GetHuntChain.
    Hunt* chain = reinterpret_cast<Hunt*>(1);
    EXPECT_EQ(loaded->GetHuntChain(&chain), S_OK);
    EXPECT_EQ(chain, nullptr);
}

TEST_F(MapFile, MisuseIsRefusedAndChangesNothing) {
    // Leaves VOID with points 0 to 2 in polygon 0. The next valid calls would be point 3 of
    // polygon 0 or point 0 of polygon 1, and the region cases below each miss both.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(parser->AddRegionPoint("VOID", i, 0, i, i), S_OK);
    const std::string before = Saved(parser, "before.kdm");
    double x = 0, y = 0;
    int n = 0;
    // One byte over the 64 a key may have; longText is likewise one byte over 64 KiB.
    const std::string longKey(65, 'K');
    const std::string longText(64 * 1024 + 1, 't');
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT want;
    };
    // The calls run here, in order, while the table is being built, and the loop below only
    // compares their results. The single save at the end therefore covers all of them: one refused
    // call that left a trace would change the bytes.
    const Case cases[] = {
        {"point index not the next", parser->AddRegionPoint("VOID", 4, 0, 0, 0), E_INVALIDARG},
        {"point index repeated", parser->AddRegionPoint("VOID", 2, 0, 0, 0), E_INVALIDARG},
        {"polygon neither last nor next", parser->AddRegionPoint("VOID", 0, 2, 0, 0), E_INVALIDARG},
        {"new polygon not from point 0", parser->AddRegionPoint("VOID", 1, 1, 0, 0), E_INVALIDARG},
        {"earlier polygon", parser->AddRegionPoint("1", 0, 1, 0, 0), E_INVALIDARG},
        {"negative index", parser->AddRegionPoint("VOID", -1, 0, 0, 0), E_INVALIDARG},
        {"empty key", parser->SetNumber("", "*", 1), E_INVALIDARG},
        {"key over 64 bytes", parser->SetNumber(longKey.c_str(), "*", 1), E_INVALIDARG},
        {"key with a control character", parser->SetTextValue("A\tB", "x"), E_INVALIDARG},
        {"key with an 8-bit byte", parser->AddRegionPoint("\xE9", 0, 0, 0, 0), E_INVALIDARG},
        {"text over 64 KiB", parser->SetTextValue("T", longText.c_str()), E_INVALIDARG},
        {"point out of range", parser->GetRegionPoint("VOID", 3, 0, &x, &y), E_INVALIDARG},
        {"polygon out of range", parser->GetRegionPoint("VOID", 0, 1, &x, &y), E_INVALIDARG},
        {"count of a missing polygon", parser->GetPolygonPointCount("VOID", 1, &n), E_INVALIDARG},
        {"null key", parser->SetNumber(nullptr, "*", 1), E_POINTER},
        {"null value", parser->GetNumber("A", "*", nullptr), E_POINTER},
        {"null text", parser->SetTextValue("A", nullptr), E_POINTER},
        {"null x", parser->GetRegionPoint("VOID", 0, 0, nullptr, &y), E_POINTER},
        {"null count", parser->GetPolygonCount("VOID", nullptr), E_POINTER},
        {"null chain out", parser->GetHuntChain(nullptr), E_POINTER},
        {"null path", parser->Load(nullptr), E_POINTER},
        {"null message", parser->GetMessage(nullptr), E_POINTER},
        {"null text out", parser->GetTrackText(nullptr), E_POINTER},
        {"null text value out", parser->GetTextValue("A", nullptr), E_POINTER},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(Saved(parser, "after.kdm"), before);
}

// The second parser gets the same content in another order. The track line differs too, with its
// words rearranged, colour 1 in place of red and a comment, so the saved track can't depend on the
// text as it was typed.
TEST_F(MapFile, EqualContentGivesEqualBytesWhateverTheCallOrder) {
    Fill(parser);
    ASSERT_EQ(parser->AddRegionPoint("3", 0, 0, 1, 1), S_OK);
    ASSERT_EQ(parser->SetTextValue("A", "first"), S_OK);
    const std::string first = Saved(parser, "one.kdm");

    auto other = NewParser();
    ASSERT_EQ(other->SetTextValue("A", "first"), S_OK);
    ASSERT_EQ(other->AddRegionPoint("3", 0, 0, 1, 1), S_OK);
    ASSERT_EQ(other->SetTrackText("hunt \"T1\" type 0x80 return 1 size 3 ref0 at 100 200 color 1 # same\n"), S_OK);
    ASSERT_EQ(other->SetNumber("CANVAS", "y", 1), S_OK);  // replaced below
    for (int i = 0; i < 3; ++i) ASSERT_EQ(other->AddRegionPoint("VOID", i, 0, i * 10.0, 5.5), S_OK);
    ASSERT_EQ(other->SetTextValue("RANGE_UNITS", "yards"), S_OK);
    // Replaces the 1 set earlier. The old value must leave no trace, or the two files would
    // differ.
    ASSERT_EQ(other->SetNumber("CANVAS", "y", 480), S_OK);
    ASSERT_EQ(other->SetNumber("CANVAS", "x", 640), S_OK);
    ASSERT_EQ(other->SetNumber("VERSION", "*", 2), S_OK);
    EXPECT_EQ(Saved(other, "two.kdm"), first);

    // And loading then saving gives the bytes again.
    auto reread = NewParser();
    ASSERT_EQ(reread->Load(Path("one.kdm").c_str()), S_OK) << Message(reread);
    EXPECT_EQ(Saved(reread, "three.kdm"), first);
}

TEST_F(MapFile, EveryCorpusFileSavesBackToItsOwnBytes) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(vld::testing::treePath("KDM_CORPUS_DIR"))) {
        auto p = NewParser();
        // Set before Load, which writes the map's image to this path; Save then embeds it again
        // from there.
        ASSERT_EQ(p->SetImagePath(Path("image.jpg").c_str()), S_OK);
        ASSERT_EQ(p->Load(entry.path().c_str()), S_OK) << entry.path() << ": " << Message(p);
        // No file means the map had no image. The path must then be cleared, since Save fails when
        // it names an image that can't be read.
        if (!fs::exists(Path("image.jpg"))) {
            ASSERT_EQ(p->SetImagePath(""), S_OK);  // the map had none
        }
        EXPECT_EQ(Saved(p), slurp(entry.path())) << entry.path();
        // Otherwise the next map, if it has no image, would find this one and be saved with it.
        fs::remove(Path("image.jpg"));
        ++files;
    }
    // Without this, an empty or misplaced folder would pass with nothing tested.
    EXPECT_GE(files, 3);
}

// Runs the same checks on both methods through a member pointer, with a newly filled parser for
// each. The 20 bytes expected at the end are 8 of signature, 4 of version and 8 for the end chunk,
// its tag and a zero length.
TEST_F(MapFile, ClearAndResetForgetTheMap) {
    for (auto forget : {&IKDTParser::Clear, &IKDTParser::Reset}) {
        auto p = NewParser();
        Fill(p);
        ASSERT_EQ(((*p).*forget)(), S_OK);
        EXPECT_EQ(Absent(p, "CANVAS", "x"), 0.0);
        EXPECT_EQ(Text(p, "RANGE_UNITS"), "");
        EXPECT_EQ(PolygonCount(p, "VOID"), 0);
        Hunt* chain = nullptr;
        EXPECT_EQ(p->GetHuntChain(&chain), S_OK);
        EXPECT_EQ(chain, nullptr);
        EXPECT_EQ(TrackText(p), "");
        // A map saved after forgetting carries nothing: signature, version and the end chunk.
        EXPECT_EQ(Saved(p).size(), 20u);
    }
}

TEST_F(MapFile, TheImageTravelsByteForByte) {
    writeFile(dir / "in.jpg", kJpeg);
    Fill(parser);
    ASSERT_EQ(parser->SetImagePath(Path("in.jpg").c_str()), S_OK);
    const std::string withImage = Saved(parser);
    // Finding the whole image in one piece shows that the map holds it as it is, neither
    // re-encoded nor split.
    EXPECT_NE(withImage.find(kJpeg), std::string::npos);

    auto loaded = NewParser();
    ASSERT_EQ(loaded->SetImagePath(Path("out.jpg").c_str()), S_OK);
    ASSERT_EQ(loaded->Load(Path("map.kdm").c_str()), S_OK) << Message(loaded);
    EXPECT_EQ(slurp(dir / "out.jpg"), kJpeg);
    // This save takes its image from out.jpg, the file the load has just written, so equal bytes
    // prove both directions.
    EXPECT_EQ(Saved(loaded, "again.kdm"), withImage);

    // A map without an image writes none; an empty image path embeds none.
    fs::remove(dir / "out.jpg");
    // The image path of loaded still names out.jpg, which was removed above, so the file would be
    // back if loading a map without an image wrote one.
    ASSERT_EQ(parser->SetImagePath(""), S_OK);
    Saved(parser, "plain.kdm");
    ASSERT_EQ(loaded->Load(Path("plain.kdm").c_str()), S_OK) << Message(loaded);
    EXPECT_FALSE(fs::exists(dir / "out.jpg"));
}

// The longest name a folder holds, ending in a character outside the basic plane, saves and is
// saved over.
TEST_F(MapFile, TheLongestNameSavesAndIsReplaced) {
    // 251 letters and one character of 4 bytes in UTF-8 make 255 bytes, the usual limit for a file
    // name on Linux. A temporary name made by adding to this one would be too long.
    const std::string name = std::string(251, 'k') + "\xF0\x9F\x97\xBA";
    Fill(parser);
    const std::string first = Saved(parser, name.c_str());
    // Changes the content so that the second save must differ; equal bytes would mean the first
    // file was never replaced.
    ASSERT_EQ(parser->SetNumber("CANVAS", "x", 1), S_OK);
    const std::string second = Saved(parser, name.c_str());
    EXPECT_NE(second, first);
    auto reread = NewParser();
    ASSERT_EQ(reread->Load(Path(name.c_str()).c_str()), S_OK) << Message(reread);
    EXPECT_EQ(Saved(reread, "again.kdm"), second);
    // The two entries are the long-named map and again.kdm.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "no temporary is left";
}

TEST_F(MapFile, AFailedSaveSaysWhyAndLeavesTheOldFileWhole) {
    Fill(parser);
    const std::string old = Saved(parser);
    writeFile(dir / "not.jpg", "GIF89a....");
    // The map in memory now differs from the file, so a failed save that wrote anyway would show
    // when map.kdm is compared with old.
    ASSERT_EQ(parser->SetNumber("CANVAS", "x", 1), S_OK);
    struct Case {
        const char* image;
        const char* target;
        const char* message;
    };
    // The first two cases fail on the image while the target could be written; the last two have
    // no image and fail on the target.
    const Case cases[] = {
        {"missing.jpg", "map.kdm", "Cannot read the image "},
        {"not.jpg", "map.kdm", " is not a JPEG file."},
        {"", "no/such/folder/map.kdm", "Cannot write the map file "},
        {"", "adir", "Cannot write the map file "},  // a folder stands where the file goes
    };
    fs::create_directory(dir / "adir");
    for (const Case& c : cases) {
        // The empty path is passed as it is, because Path("") would name the test folder instead
        // of meaning no image.
        ASSERT_EQ(parser->SetImagePath(*c.image ? Path(c.image).c_str() : ""), S_OK);
        EXPECT_EQ(parser->Save(Path(c.target).c_str()), S_FALSE) << c.target;
        EXPECT_NE(Message(parser).find(c.message), std::string::npos) << Message(parser);
        EXPECT_EQ(slurp(dir / "map.kdm"), old);
    }
    // No temporary file is left beside the target.
    int files = 0;
    // Adds 1 for a regular file and 0 for the folder adir.
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);  // map.kdm and not.jpg
}

// A link planted at the new file's name, a leftover of a crashed save, a full disk, a map that
// is a link: the old map and any file a link names keep their bytes and modes, and a failure
// names the system's reason.
TEST_F(MapFile, ASaveNeverWritesThroughWhatStandsBesideTheFile) {
    Fill(parser);
    // The checker picks the targets and learns from the returned bool whether the save went
    // through. A save that fails must give "File too large", the system's text for EFBIG, as its
    // reason.
    vld::testing::CheckSaverCases("map.kdm", "the map saved last week", [&](const fs::path& target) {
        const bool saved = parser->Save(target.c_str()) == S_OK;
        if (!saved) EXPECT_NE(Message(parser).find(": The file could not be written: File too large."), std::string::npos)
                        << Message(parser);
        return saved;
    });
}

// A small map whose bytes are taken apart by the refusal cases.
class BadFiles : public MapFile {
protected:
    // previous gets the good map by loading it and stays the same parser throughout a test, so
    // anything a refused file left behind would show in its next save.
    void SetUp() override {
        Fill(parser);
        good = Saved(parser, "good.kdm");
        previous = NewParser();
        ASSERT_EQ(previous->Load(Path("good.kdm").c_str()), S_OK);
    }

    // Loads bytes into the parser that holds the good map: refused, message, content kept.
    void ExpectRefused(const std::string& bytes, const std::string& why, const char* says) {
        // The last check matters most: after the refusal the parser must still save the good map's
        // bytes, so Load may not touch its content before the whole file has been accepted.
        writeFile(dir / "bad.kdm", bytes);
        ASSERT_EQ(previous->Load(Path("bad.kdm").c_str()), S_FALSE) << why;
        const std::string message = Message(previous);
        EXPECT_NE(message.find(says), std::string::npos) << why << ": " << message;
        EXPECT_EQ(Saved(previous, "kept.kdm"), good) << why;
    }

    // The length is given because small numbers contain zero bytes. The bytes come in the order
    // the machine stores them.
    static std::string U32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
    // 8 bytes of signature and 4 of version, the part in front of the first chunk.
    std::string Head() const { return good.substr(0, 12); }
    // The tag is padded to four characters and followed by a length of 0, 8 bytes in all. That is
    // why the case without an end chunk cuts 8 bytes off.
    std::string End() const { return "END " + U32(0); }

    std::string good;
    SmartPtr<IKDTParser> previous;
};

TEST_F(BadFiles, AFileCutAtAnyByteIsRefused) {
    // Runs from the empty file to one that lacks only its last byte. Every message must name the
    // file, whatever the reason.
    for (std::size_t n = 0; n < good.size(); ++n) ExpectRefused(good.substr(0, n), "cut at " + std::to_string(n), "bad.kdm");
}

TEST_F(BadFiles, DamagedFilesAreRefusedWithTheirReason) {
    // The chunk length is right: 4 for the count, 2 for the key, 4 for the text length and 2 for
    // "xx" make 12. Only the text's claimed length is wrong, one byte over the limit, and the
    // limit must be what the message names.
    const std::string bigText = Head() + "TEXT" + U32(12) + U32(1) + "\x01T" + U32(64 * 1024 + 1) + "xx" + End();
    struct Case {
        std::string what;
        std::string bytes;
        const char* says;
    };
    // Apart from the case that runs past the end, the handmade chunks state their true length, so
    // each fails for its own reason. The short POLY has 1 + 4 bytes of key, 4 + 4 of numbers and 6
    // of data, which makes 19, but one point needs 16 bytes of data. The other has all 16, which
    // makes 29, but starts at polygon 1.
    const Case cases[] = {
        {"bad signature", std::string("KDMAP\n\x1a\x00", 8) + good.substr(8), "is not a map file"},
        {"line ends mangled", "KDMAP\r\r\n\x1a" + good.substr(8), "is not a map file"},
        {"unknown version", good.substr(0, 8) + U32(2) + good.substr(12), "version 2"},
        {"length past the end", Head() + "JUNK" + U32(100) + "abc", "past the end"},
        {"text over the limit", bigText, "64 KiB"},
        {"count past its chunk", Head() + "NUMS" + U32(4) + U32(1000000) + End(), "larger than its chunk"},
        {"points past their chunk", Head() + "POLY" + U32(19) + "\x04VOID" + U32(0) + U32(1) + "123456" + End(),
         "does not match"},
        {"polygon out of order", Head() + "POLY" + U32(29) + "\x04VOID" + U32(1) + U32(1) + std::string(16, '\0') + End(),
         "out of order"},
        {"no end chunk", good.substr(0, good.size() - 8), "no END chunk"},
        {"bad track text", Head() + "TRAK" + U32(10) + "hunt \"A\" x" + End(), "bad track specification"},
        {"image that is not a JPEG", Head() + "JPEG" + U32(3) + "GIF" + End(), "not a JPEG"},
    };
    for (const Case& c : cases) ExpectRefused(c.bytes, c.what, c.says);
    // Done apart from the table, because ExpectRefused writes a file first and here there must be
    // none.
    ASSERT_EQ(previous->Load(Path("missing.kdm").c_str()), S_FALSE);
    EXPECT_NE(Message(previous).find("Cannot open the map file "), std::string::npos);
}

TEST_F(BadFiles, UnknownChunksAreSkipped) {
    // Puts the unknown chunk before all the others, so the good content is found only if the
    // reader steps over exactly its 5 bytes. Saving gives the good file again, so the chunk is
    // dropped and not carried along.
    const std::string withUnknown = Head() + "ZZZZ" + U32(5) + "hello" + good.substr(12);
    writeFile(dir / "newer.kdm", withUnknown);
    auto p = NewParser();
    ASSERT_EQ(p->Load(Path("newer.kdm").c_str()), S_OK) << Message(p);
    EXPECT_EQ(Saved(p, "older.kdm"), good);
}

TEST(KDTParserLibrary, LoadsByNameThroughDynlib) {
    // The test needs this variable from its surroundings and fails without it, as the library is
    // looked for in the lib64 folder below it.
    const char* stage = std::getenv("VLD_STAGE");
    ASSERT_NE(stage, nullptr);
    vld::dynlib::setSearchFolder(fs::path(stage) / "lib64");
    vld::dynlib::Library lib;
    ASSERT_TRUE(lib.open("KDTParser")) << lib.error();
    // The search folder is shared by the whole process, so it is put back once the library is
    // open, before other tests could depend on it.
    vld::dynlib::setSearchFolder({});
    auto create = lib.function<HRESULT (*)(IKDTParser**)>("CreateKDTParser");
    ASSERT_NE(create, nullptr);
    IKDTParser* p = nullptr;
    ASSERT_EQ(create(&p), S_OK);
    EXPECT_EQ(p->SetNumber("BORDER", "*", 20), S_OK);
    // A count of 0 shows that the create function handed out exactly one reference. The object has
    // to go while lib is still in scope, because its code lives in that library.
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(create(nullptr), E_POINTER);
}

}  // namespace
