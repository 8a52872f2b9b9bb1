/*
 * Writes small raw, text and WAV files byte by byte into a temporary folder, loads them through
 * CJ3DataFile and compares the stored 32-bit patterns with values worked out by hand or by a plain
 * scalar rule. The byte helpers and the Wave builder produce the file contents, the fixture puts
 * them on disk and hands back a path, and its two readers fetch a stored value as float or as
 * integer. The value count is not public, so the tests infer it from what LoadAll returns and from
 * where AtData falls back to the first value. Cases run as tables, each labelled with SCOPED_TRACE
 * so that a failure names its row.
 */
#include "J3DataFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "vld/not_a_file.h"
#include "vld/pipe_reader_check.h"
#include "vld/testing.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the low 16 bits, low byte first; higher bits are dropped, so a negative sample can be
// passed as its unsigned 16-bit pattern.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Copies exactly four characters without a terminator, so the tag must have at least four; "fmt "
// needs its trailing space.
void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// A WAV file of 16-bit samples (interleaved), with optional chunks between format and data.
struct Wave {
    int channels = 1;
    int bits = 16;
    // The declared size only. Build writes the 16 bytes of fields in full even when this is
    // smaller, and adds zeros when it is larger.
    std::uint32_t fmtSize = 16;
    Bytes between;                       // whole chunks before "data"
    std::vector<std::int16_t> samples;
    std::int64_t dataSize = -1;          // the declared size; -1: the real one

    // With fmtSize 16 and nothing between, the offsets are fixed: block align at 32, the data tag
    // at 36, the samples from 44. The tests that damage single bytes rely on this layout.
    Bytes Build() const {
        Bytes b;
        PutTag(b, "RIFF");
        // Holds the place of the RIFF size, which is filled in once the whole length is known.
        Put32(b, 0);
        PutTag(b, "WAVE");
        PutTag(b, "fmt ");
        Put32(b, fmtSize);
        Put16(b, 1);
        Put16(b, static_cast<std::uint32_t>(channels));
        Put32(b, 48000);
        Put32(b, static_cast<std::uint32_t>(48000 * channels * bits / 8));
        Put16(b, static_cast<std::uint32_t>(channels * bits / 8));
        Put16(b, static_cast<std::uint32_t>(bits));
        // An odd chunk is followed by a pad byte that its size does not count: fmtSize 17 adds two
        // zeros here, one belonging to the chunk and one as padding, while 14 and 16 add none.
        for (std::uint32_t i = 16; i < fmtSize + (fmtSize & 1); ++i) b.push_back(0);
        b.insert(b.end(), between.begin(), between.end());
        PutTag(b, "data");
        Put32(b, dataSize >= 0 ? static_cast<std::uint32_t>(dataSize)
                               : static_cast<std::uint32_t>(samples.size() * 2));
        for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
        // The RIFF size leaves out its own tag and size field, 8 bytes together. It comes from the
        // real length even when dataSize declares something else.
        const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
        return b;
    }
};

// The body is a std::string so that it may contain zero bytes. The size field gives the body
// length without the pad byte that makes an odd body even.
Bytes Chunk(const char* tag, const std::string& body) {
    Bytes b;
    PutTag(b, tag);
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

Bytes Floats(std::initializer_list<float> v) {
    Bytes b;
    for (float f : v) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        Put32(b, u);
    }
    return b;
}

class DataFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& b) {
        const fs::path p = dir_ / name;
        vld::testing::writeFile(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        return p.string();
    }
    std::string WriteText(const std::string& name, const std::string& s) { return Write(name, Bytes(s.begin(), s.end())); }

    // The bits are copied out because the buffer holds untyped 32-bit patterns. The index must be
    // below the count, since AtData answers a larger one with the first value, and the object must
    // have a buffer, since AtData otherwise returns null.
    static float F(CJ3DataFile& d, int i) {
        float f;
        std::memcpy(&f, d.AtData(i), 4);
        return f;
    }
    static std::int32_t I(CJ3DataFile& d, int i) {
        std::int32_t v;
        std::memcpy(&v, d.AtData(i), 4);
        return v;
    }

    vld::testing::TempDir dir_{"vld-j3"};
};

// The same four bytes are read under each ending. As 16-bit values they are 0x0000 and 0x3F80,
// hence two values with 0.0 first. Formats that are counted but not loaded still get a zeroed
// buffer, so their first value reads 0.0. Only the last three characters of the path matter: "f32"
// matches without a dot, and "/ab" matches no ending.
TEST_F(DataFileTest, EndingChoosesHowValuesAreCountedAndLoaded) {
    const Bytes one = Floats({1.0f});  // 00 00 80 3F
    const struct {
        const char* name;
        int count;   // derived from the file
        int loaded;  // by LoadAll(0)
        float first;
    } cases[] = {
        {"a.f32", 1, 1, 1.0f},
        {"a.F32", 1, 1, 1.0f},
        {"a.i32", 1, 1, static_cast<float>(0x3F800000) * 0x1p-31f},
        {"a.I16", 2, 2, 0.0f},
        {"a.i24", 1, 0, 0.0f},
        {"a.i12", 2, 0, 0.0f},
        {"a.i08", 4, 0, 0.0f},
        {"a.txt", 1, 1, 0.0f},  // one line without a line end, no number in it
        {"f32", 1, 1, 1.0f},
        {"ab", 1, 1, 0.0f},     // too short for an ending: text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path string is a temporary that ends with this statement; the constructor copies the
        // characters, so LoadAll can open the file later.
        CJ3DataFile d(Write(c.name, one).c_str(), 0, 0);
        EXPECT_EQ(d.LoadAll(0), c.loaded);
        ASSERT_NE(d.AtData(0), nullptr);
        EXPECT_EQ(F(d, 0), c.first);
        // Shows the count from outside: the last index lies 4 x (count - 1) bytes after the first
        // value, and the next index falls back to the first.
        EXPECT_EQ(d.AtData(c.count - 1), static_cast<char*>(d.AtData(0)) + 4 * (c.count - 1));
        EXPECT_EQ(d.AtData(c.count), d.AtData(0));  // outside: the first value
    }
}

// A pipe, a folder, a device or a file the user may not read loads nothing, at once, whether
// the count comes from the file or is given; a good file then loads.
TEST_F(DataFileTest, WhatIsNotAFileLoadsNothingAtOnce) {
    const std::string good = Write("good.f32", Floats({1.0f, 2.0f}));
    int n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        const std::string what = row.what;
        if (what == "a file larger than the reader takes" || what == "a read that fails") continue;
        for (int count : {0, 4}) {
            SCOPED_TRACE(what + ", count " + std::to_string(count));
            // A new name for every round, so that no row meets what an earlier one left at the
            // path. The ending selects the raw float route.
            const std::string path = (dir_ / ("thing" + std::to_string(n++) + ".f32")).string();
            row.make(path);
            // Starts at a value LoadAll does not return, so a body that never ran cannot pass for
            // a load of 0.
            int loaded = -1;
            ASSERT_TRUE(vld::testing::ReturnsOnAPipe(path, [&] {
                CJ3DataFile d(path.c_str(), count, 0);
                loaded = d.LoadAll(0);
            }));
            EXPECT_EQ(loaded, 0);
            CJ3DataFile next(good.c_str(), 0, 0);
            EXPECT_EQ(next.LoadAll(0), 2);
        }
    }
}

// The 16-bit pattern 0x4000 is 16384, which gives 16384 / 32768 = 0.5 as a float and 0x4000 << 16
// = 0x40000000 as an integer. 32-bit integers are stored unchanged when integers are asked for.
TEST_F(DataFileTest, RawIntegersScaleToFullRange) {
    const struct {
        const char* name;
        Bytes bytes;
        std::vector<float> floats;
        std::vector<std::uint32_t> ints;
    } cases[] = {
        {"x.i16", {0x00, 0x40, 0x00, 0xC0}, {0.5f, -0.5f}, {0x40000000u, 0xC0000000u}},
        {"x.i16", {0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00}, {32767.0f / 32768, -1.0f, 1.0f / 32768}, {0x7FFF0000u, 0x80000000u, 0x10000u}},
        {"x.i32", {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80}, {0.5f, -1.0f}, {0x40000000u, 0x80000000u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        for (int asInt : {0, 1}) {
            CJ3DataFile d(path.c_str(), 0, 0);
            const int n = static_cast<int>(c.floats.size());
            ASSERT_EQ(d.LoadAll(asInt), n);
            for (int i = 0; i < n; ++i) {
                if (asInt)
                    EXPECT_EQ(static_cast<std::uint32_t>(I(d, i)), c.ints[i]) << i;
                else
                    EXPECT_EQ(F(d, i), c.floats[i]) << i;
            }
        }
    }
}

// Loads of every size agree value by value with the scaling rule, across the slices in which
// files are read and converted.
TEST_F(DataFileTest, LargeLoadsMatchValueByValue) {
    auto pattern = [](std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u ^ (i >> 3)); };
    const struct {
        const char* name;
        int width;  // bytes per value in the file
        std::size_t values;
        int skip;
    } cases[] = {
        {"a.i16", 2, 13, 0}, {"b.i16", 2, (1u << 20) + 5, 3}, {"c.i32", 4, 29, 1},
        {"d.i32", 4, (1u << 20) + 7, 0}, {"e.wav", 4, 100003, 1},  // stereo frames
    };
    // The sizes leave remainders behind the 256 KiB slices and the steps of 8 values. b.i16 loads
    // 1048578 values, 8 slices of 131072 and 2 more; d.i32 loads 16 slices of 65536 and 7 more;
    // e.wav loads one slice of 65536 frames and 34466 more, which is 4308 steps of 8 and 2 left
    // over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body;
        body.reserve(c.values * c.width);
        for (std::size_t i = 0; i < c.values; ++i) {
            const std::uint32_t v = pattern(i);
            for (int k = 0; k < c.width; ++k) body.push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
        Bytes file = body;
        if (c.width == 4 && std::string(c.name).ends_with(".wav")) {
            Wave w;
            w.channels = 2;
            w.samples.resize(c.values * 2);
            // Each 4-byte pattern becomes one frame, its low half the left sample and its high
            // half the right. Build writes the samples out low byte first again, so expected can
            // work from body for the WAV case too.
            std::memcpy(w.samples.data(), body.data(), body.size());
            file = w.Build();
        }
        const std::string path = Write(c.name, file);
        // Recomputes value i of the file from its bytes, one at a time; the caller has already
        // added the skip. The WAV test must come before the 32-bit integer case, because both have
        // a width of 4.
        auto expected = [&](std::size_t i) -> float {
            const unsigned char* p = body.data() + i * c.width;
            if (c.width == 2) return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
            const auto l = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            const auto r = static_cast<std::int16_t>(p[2] | (p[3] << 8));
            if (std::string(c.name).ends_with(".wav"))
                return static_cast<float>(static_cast<std::int16_t>((l >> 1) + (r >> 1))) / 32768.0f;
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v) * 0x1p-31f;
        };
        CJ3DataFile d(path.c_str(), 0, c.skip);
        const int n = static_cast<int>(c.values) - c.skip;
        ASSERT_EQ(d.LoadAll(0), n);
        int wrong = 0;
        // Mismatches are counted so that a broken conversion gives one failure instead of up to a
        // million. Exact comparison is right here: scaling by a power of two adds no rounding to
        // that of the integer to float conversion.
        for (int i = 0; i < n; ++i) wrong += F(d, i) != expected(static_cast<std::size_t>(i + c.skip));
        EXPECT_EQ(wrong, 0);
    }
}

// 3e9 lies above 2^31 and saturates. -2147483648.0f is exactly the lowest int32, so it is
// converted rather than clamped, with the same result. NaN fails both range comparisons and is
// caught by its own test.
TEST_F(DataFileTest, FloatsAsIntegersTruncateAndSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string path = Write("v.f32", Floats({1.9f, -1.9f, 3e9f, -3e9f, nan, -2147483648.0f, 1e30f}));
    CJ3DataFile d(path.c_str(), 0, 0);
    ASSERT_EQ(d.LoadAll(1), 7);
    const std::int32_t want[] = {1, -1, INT_MAX, INT_MIN, 0, INT_MIN, INT_MAX};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(I(d, i), want[i]) << i;
}

// A count taken from the file has the skip subtracted: 8 bytes / 2 - 1 = 3. A given count stands
// even when the file is shorter, so count 6 with skip 2 loads two values and leaves four zeros.
// With skip 9 the seek past the end succeeds and the read then delivers nothing.
TEST_F(DataFileTest, SkipAndCountSelectTheValues) {
    const std::string path = Write("s.i16", {1, 0, 2, 0, 3, 0, 4, 0});
    const struct {
        int count, skip;
        int loaded;
        std::vector<std::int32_t> values;  // >> 16
    } cases[] = {
        {0, 0, 4, {1, 2, 3, 4}},
        {0, 1, 3, {2, 3, 4}},
        {2, 1, 2, {2, 3}},
        {6, 2, 2, {3, 4, 0, 0, 0, 0}},  // a short file: the rest stays zero
        {3, 9, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << "/" << c.skip);
        CJ3DataFile d(path.c_str(), c.count, c.skip);
        EXPECT_EQ(d.LoadAll(1), c.loaded);
        // The shift undoes the << 16 applied to 16-bit samples loaded as integers.
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(I(d, static_cast<int>(i)) >> 16, c.values[i]) << i;
    }
    // The derived count would be 4 - 5 = -1, which becomes 0, so no buffer is allocated.
    CJ3DataFile tooMany(path.c_str(), 0, 5);  // more skipped than there are values
    EXPECT_EQ(tooMany.AtData(0), nullptr);
    EXPECT_EQ(tooMany.LoadAll(0), 0);
}

// A line yields the number at its start: leading blanks are passed over and " volts" ends the
// parse, while "nothing" and the empty line each count as a value of 0.0. The byte order mark
// stands in a string literal of its own because a hex escape would otherwise take in the digit
// that follows it.
TEST_F(DataFileTest, TextFilesReadOneNumberPerLine) {
    const struct {
        const char* text;
        int count, skip;
        int derived;  // count after construction
        int loaded;
        std::vector<float> values;
    } cases[] = {
        {"1.5\n2.5\n", 0, 1, 1, 1, {2.5f}},
        {"1.5\n2.5\n3.5\n", 5, 0, 5, 3, {1.5f, 2.5f, 3.5f, 0, 0}},  // the end is not read again
        {"1\n2\n3", 0, 0, 3, 3, {1, 2, 3}},                          // a last line without a line end counts
        {"  -4.25e1 volts\r\nnothing\n+7\n\n", 0, 0, 4, 4, {-42.5f, 0, 7, 0}},
        {"", 0, 0, 0, 0, {}},
        // A spreadsheet's UTF-8 export begins with a byte order mark: the first number is still read.
        {"\xEF\xBB\xBF" "1.5\r\n2.5\r\n", 0, 0, 2, 2, {1.5f, 2.5f}},
        {"\xEF\xBB\xBF" "-3\n", 1, 0, 1, 1, {-3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CJ3DataFile d(WriteText("t.txt", c.text).c_str(), c.count, c.skip);
        // Loading twice gives the same values: the skip is applied to every load.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(d.LoadAll(0), c.loaded);
            for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(F(d, static_cast<int>(i)), c.values[i]) << i;
        }
        if (c.derived == 0) {
            EXPECT_EQ(d.AtData(0), nullptr);
        } else {
            EXPECT_EQ(d.AtData(c.derived - 1), static_cast<char*>(d.AtData(0)) + 4 * (c.derived - 1));
            EXPECT_EQ(d.AtData(c.derived), d.AtData(0));
        }
    }
    // An ending that matches no format, such as "dat", is read as text. 1e20 saturates as it does
    // for raw floats.
    CJ3DataFile ints(WriteText("i.dat", "2.9\n-2.9\n1e20\n").c_str(), 0, 0);
    ASSERT_EQ(ints.LoadAll(1), 3);
    EXPECT_EQ(I(ints, 0), 2);
    EXPECT_EQ(I(ints, 1), -2);
    EXPECT_EQ(I(ints, 2), INT_MAX);
}

// Each channel is halved by an arithmetic shift, which rounds down, before the two are added: 1000
// and 3000 give 500 + 1500 = 2000, -1 and -1 give -1 + -1 = -2, and 32767 twice gives 16383 +
// 16383 = 32766. The sum therefore always fits 16 bits.
TEST_F(DataFileTest, WaveFilesMixStereoToMono) {
    Wave stereo;
    stereo.channels = 2;
    stereo.samples = {1000, 3000, -1, -1, 32767, 32767, -32768, -32768, 5, -6};
    Wave mono;
    mono.samples = {100, -200, 300};
    Wave three;  // frames taken whole; the first two channels mix
    three.channels = 3;
    three.samples = {1000, 3000, 7777, 10, 20, 30, -4, -4, 9};
    Wave padded = mono;
    padded.fmtSize = 18;
    Wave odd = mono;
    odd.fmtSize = 17;
    // A chunk before the data whose body starts with the word "data" and a wrong size.
    Wave listed = stereo;
    // The length 10 is passed because the text contains zero bytes. A search for the letters
    // "data" would stop inside this chunk and take 2 as the size; stepping from chunk to chunk by
    // size passes over it.
    listed.between = Chunk("LIST", std::string("data\x02\0\0\0zz", 10));
    const Wave overstated = [&] {
        Wave w = mono;
        w.dataSize = 0x7FFFFFF0;  // only what is there is read
        return w;
    }();

    const struct {
        const char* what;
        Wave wave;
        std::vector<std::int16_t> want;
    } cases[] = {
        {"stereo", stereo, {2000, -2, 32766, -32768, 2 + -3}},
        {"mono", mono, {100, -200, 300}},
        {"three channels", three, {2000, 15, -4}},
        {"format chunk of 18", padded, {100, -200, 300}},
        {"format chunk of 17", odd, {100, -200, 300}},
        {"chunk before data", listed, {2000, -2, 32766, -32768, -1}},
        {"data size beyond the file", overstated, {100, -200, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("w.wav", c.wave.Build());
        const int n = static_cast<int>(c.want.size());
        CJ3DataFile d(path.c_str(), 0, 0);
        ASSERT_EQ(d.LoadAll(1), n);
        // Multiplying by 65536 gives the same value as the loader's shift by 16, for negative
        // samples too.
        for (int i = 0; i < n; ++i) EXPECT_EQ(I(d, i), static_cast<std::int32_t>(c.want[i]) * 65536) << i;
        ASSERT_EQ(d.LoadAll(0), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(F(d, i), c.want[i] / 32768.0f) << i;

        // Direct use: no more than max samples are written.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Without an output buffer the call only reports the samples left after the skip of 1.
        EXPECT_EQ(d.LoadWaveFile(f, 0, 1, nullptr), n - 1);
        // The head is parsed from the current position, which the previous call has moved; without
        // the rewind the second call would not find the RIFF tag.
        std::rewind(f);
        std::vector<short> out(2, 0x7777);
        // Needs at least three samples in every case of the table, so that two remain after the
        // skip of 1.
        EXPECT_EQ(d.LoadWaveFile(f, 2, 1, out.data()), 2);
        EXPECT_EQ(out[0], c.want[1]);
        EXPECT_EQ(out[1], c.want[2]);
        std::fclose(f);
    }
}

TEST_F(DataFileTest, WaveFilesThatAreRefused) {
    Wave base;
    base.channels = 2;
    base.samples = {1, 2, 3, 4, 5, 6};
    // Applies one change to a copy of base and builds it, so each refused file differs from a
    // loadable one in that respect alone.
    auto with = [&](auto change) {
        Wave w = base;
        change(w);
        return w.Build();
    };
    Bytes notRiff = base.Build();
    // Byte 2 lies in the RIFF tag and byte 10 in the WAVE tag.
    notRiff[2] = 'X';
    Bytes notWave = base.Build();
    notWave[10] = 'X';
    Bytes noData = base.Build();
    // Turns the tag into "Data"; chunk tags are compared with regard to case.
    noData[36] = 'D';
    Bytes threeBadAlign = with([](Wave& w) { w.channels = 3; });
    // Block align would be 6 for three 16-bit channels. The six samples still make two whole
    // frames, so the wrong alignment is the only ground for refusal.
    threeBadAlign[32] = 4;
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"format chunk of 20", with([](Wave& w) { w.fmtSize = 20; })},
        {"format chunk of 14", with([](Wave& w) { w.fmtSize = 14; })},
        {"8-bit samples", with([](Wave& w) { w.bits = 8; })},
        {"no channels", with([](Wave& w) { w.channels = 0; })},
        {"three channels, wrong block align", threeBadAlign},
        {"one sample", with([](Wave& w) { w.samples = {7, 8}; })},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"no data chunk", noData},
        {"cut inside the head", Bytes(notRiff.begin(), notRiff.begin() + 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("r.wav", c.file);
        CJ3DataFile d(path.c_str(), 0, 0);
        EXPECT_EQ(d.LoadAll(0), 0);
        // With a given count the constructor allocates without looking into the WAV head, so here
        // the refusal has to come from LoadAll itself.
        CJ3DataFile asked(path.c_str(), 4, 0);
        EXPECT_EQ(asked.LoadAll(0), 0);
    }
    // Fewer than 2 samples after the skip.
    CJ3DataFile skipped(Write("k.wav", base.Build()).c_str(), 4, 2);
    // Three frames less the skip of 2 leave one, below the minimum of 2.
    EXPECT_EQ(skipped.LoadAll(0), 0);
    // A negative skip reads no further than the data chunk, not into the chunk after it.
    Bytes trailing = base.Build();
    const Bytes after = Chunk("LIST", "abcdefgh");
    trailing.insert(trailing.end(), after.begin(), after.end());
    // The derived count is 3 - (-2) = 5, more than the three frames present. LoadAll limits the
    // read to 3, so slot 3 is inside the buffer and still zero; a read running on into the next
    // chunk would leave a nonzero value there.
    CJ3DataFile negative(Write("t.wav", trailing).c_str(), 0, -2);
    EXPECT_EQ(negative.LoadAll(1), 3);
    EXPECT_EQ(I(negative, 3), 0);
}

// A path of 200 bytes or more is refused before any file is opened. In both cases the given count
// of 4 is dropped to 0, so there is no buffer either.
TEST_F(DataFileTest, MissingAndUnfittingFilesLoadNothing) {
    const std::string longName = (dir_ / (std::string(210, 'n') + ".f32")).string();
    for (const std::string& path : {(dir_ / "none.f32").string(), longName}) {
        CJ3DataFile d(path.c_str(), 4, 0);
        EXPECT_EQ(d.AtData(0), nullptr);
        EXPECT_EQ(d.LoadAll(0), 0);
    }
    // A negative count is not taken from the file: allocation refuses it and the count becomes 0.
    CJ3DataFile negative(Write("n.f32", Floats({1, 2})).c_str(), -3, 0);
    EXPECT_EQ(negative.AtData(0), nullptr);
    EXPECT_EQ(negative.LoadAll(0), 0);
    // The object keeps the path, not an open file, so a file removed after construction makes the
    // load fail although the buffer exists.
    CJ3DataFile gone(Write("g.f32", Floats({1, 2})).c_str(), 0, 0);
    fs::remove(dir_ / "g.f32");
    EXPECT_EQ(gone.LoadAll(0), 0);
}

TEST_F(DataFileTest, CopiesOwnTheirValues) {
    CJ3DataFile a(Write("c.f32", Floats({1, 2, 3})).c_str(), 0, 0);
    ASSERT_EQ(a.LoadAll(0), 3);
    CJ3DataFile b(a);
    CJ3DataFile c(Write("d.f32", Floats({9})).c_str(), 0, 0);
    // Assignment replaces a buffer of one value with one of three and takes over path, format,
    // count and skip as well.
    c = a;
    ASSERT_NE(b.AtData(0), a.AtData(0));
    ASSERT_NE(c.AtData(0), a.AtData(0));
    const float changed = 42;
    // Changing the source after copying shows that neither copy shares its buffer.
    std::memcpy(a.AtData(1), &changed, 4);
    EXPECT_EQ(F(b, 1), 2.0f);
    EXPECT_EQ(F(c, 1), 2.0f);
    EXPECT_EQ(F(c, 2), 3.0f);
    EXPECT_EQ(c.LoadAll(0), 3);  // the copy reads the same file
    // Assigning an object to itself must return early: the assignment frees the target's values
    // before copying, which would lose them here.
    const CJ3DataFile& self = c;
    c = self;
    EXPECT_EQ(F(c, 2), 3.0f);
}

}  // namespace
