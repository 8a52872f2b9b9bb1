/*
 * Checks CDib from the bytes up. Bmp assembles BMP images in memory, so a test can state an exact
 * header, table or row and compare the picture decoded from it. Such images are also damaged field
 * by field, sent through CArchive, and written to a temporary directory to be loaded by path. The
 * last test turns to CRecordingDC and its transparent pictures.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "vld/archive.h"
#include "vld/dib.h"
#include "vld/fwexcept.h"
#include "vld/not_a_file.h"
#include "vld/pipe_reader_check.h"
#include "vld/recording_dc.h"

namespace {

// Little-endian, as BMP stores its fields. It overwrites in place, so v must already reach at + 4.
// A negative height cast to DWORD keeps its two's complement bits: -2 is stored as FE FF FF FF.
void put32(std::vector<BYTE>& v, std::size_t at, DWORD x) {
    for (int i = 0; i < 4; ++i) v[at + i] = BYTE(x >> (8 * i));
}
void put16(std::vector<BYTE>& v, std::size_t at, WORD x) {
    v[at] = BYTE(x);
    v[at + 1] = BYTE(x >> 8);
}

// A BMP file image with a 40-byte header; rows as stored (already padded), first stored row first.
struct Bmp {
    int bits = 24;
    int width = 1;
    int height = 1;  // negative: top-down
    DWORD compression = 0;
    std::vector<DWORD> palette;  // 0x00RRGGBB as stored (B, G, R, 0)
    std::vector<DWORD> masks;    // after the header, for bit fields
    std::vector<BYTE> rows;

    std::vector<BYTE> bytes() const {
        // Pixel data starts after the 14-byte file header, the 40-byte info header, the masks and
        // the palette. Two colours and no masks give 54 + 8 = 62.
        const std::size_t off = 14 + 40 + 4 * masks.size() + 4 * palette.size();
        std::vector<BYTE> v(off, 0);
        v[0] = 'B';
        v[1] = 'M';
        put32(v, 2, DWORD(off + rows.size()));
        put32(v, 10, DWORD(off));
        put32(v, 14, 40);
        put32(v, 18, DWORD(width));
        put32(v, 22, DWORD(height));
        put16(v, 26, 1);
        put16(v, 28, WORD(bits));
        put32(v, 30, compression);
        put32(v, 34, DWORD(rows.size()));
        put32(v, 46, DWORD(palette.size()));
        std::size_t at = 54;
        for (DWORD m : masks) put32(v, at, m), at += 4;
        for (DWORD c : palette) put32(v, at, c), at += 4;
        v.insert(v.end(), rows.begin(), rows.end());
        return v;
    }
};

// These are COLORREF values with red in the low byte, while palette entries in the cases have red
// in the third: palette 0xFF0000 decodes to R.
constexpr COLORREF R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255), W = RGB(255, 255, 255), K = 0;

TEST(Dib, ReadsEveryDepthBothRowOrders) {
    struct Case {
        const char* name;
        Bmp bmp;
        CPicture expected;
    };
    // In the 1-bit case the first stored row, 0xA0, starts with bits 1, 0, 1 and becomes the
    // bottom row W, K, W; 0x40 gives K, W, K on top. The 5-5-5 word 0x7C00 has its five red bits
    // set and must widen to 255, not 248. In the last case the masks put red in the lowest byte,
    // so 11 22 33 reads as red, green, blue.
    const Case cases[] = {
        // 1 bit, 3 × 2, bottom-up: stored bottom row first.
        {"1 bit", {1, 3, 2, 0, {0x000000, 0xFFFFFF}, {}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}}, {3, 2, {K, W, K, W, K, W}}},
        {"4 bit top-down", {4, 2, -2, 0, {0xFF0000, 0x00FF00, 0x0000FF}, {}, {0x01, 0, 0, 0, 0x22, 0, 0, 0}},
         {2, 2, {R, G, B, B}}},
        // An index past the colour table is black.
        {"8 bit", {8, 2, 1, 0, {0x0000FF}, {}, {0x00, 0x05, 0, 0}}, {2, 1, {B, K}}},
        {"16 bit 5-5-5", {16, 2, 1, 0, {}, {}, {0x00, 0x7C, 0x1F, 0x00}}, {2, 1, {R, B}}},
        {"16 bit 5-6-5 fields", {16, 1, 1, 3, {}, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0, 0}}, {1, 1, {G}}},
        {"24 bit", {24, 1, 2, 0, {}, {}, {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}}, {1, 2, {R, B}}},
        {"32 bit", {32, 2, 1, 0, {}, {}, {0, 0xFF, 0, 0, 1, 2, 3, 0}}, {2, 1, {G, RGB(3, 2, 1)}}},
        {"32 bit fields", {32, 1, 1, 3, {}, {0xFF, 0xFF00, 0xFF0000}, {0x11, 0x22, 0x33, 0}}, {1, 1, {RGB(0x11, 0x22, 0x33)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> bytes = c.bmp.bytes();
        CDib dib;
        ASSERT_TRUE(dib.LoadBytes(bytes));
        EXPECT_EQ(dib.GetPicture(), c.expected);
        EXPECT_EQ(dib.GetBitCount(), c.bmp.bits);
        EXPECT_EQ(dib.GetBytes(), bytes);  // kept as read
    }
}

TEST(Dib, RefusesWhatTheBytesDoNotHold) {
    // A 2 x 2 image at 8 bits: rows start at 62, are padded to 4 bytes, and the image is 70 bytes
    // long. The loop changes one field of a fresh copy for each case.
    const Bmp good{8, 2, 2, 0, {0, 0xFFFFFF}, {}, {0, 1, 0, 0, 1, 0, 0, 0}};
    struct Case {
        const char* name;
        std::size_t at;
        int width;  // 4 or 2 bytes
        DWORD value;
    };
    // Height 3 needs 12 bytes of rows where 8 exist. The huge height times the 4-byte row would
    // wrap to -4 in 32 bits. Forty colours would end at 54 + 160 = 214, beyond the pixel offset
    // 62.
    const Case cases[] = {
        {"signature", 0, 2, 0x4142},
        {"offset before the header's end", 10, 4, 20},
        {"offset past the end", 10, 4, 0x7FFFFFF0},
        {"header size", 14, 4, 12},
        {"header larger than the offset", 14, 4, 200},
        {"zero width", 18, 4, 0},
        {"negative width", 18, 4, 0xFFFFFFFF},
        {"height past the rows", 22, 4, 3},
        {"huge height", 22, 4, 0x7FFFFFFF},
        {"planes", 26, 2, 2},
        {"bit count", 28, 2, 7},
        {"compressed", 30, 4, 1},
        {"fields on 8 bits", 30, 4, 3},
        {"more colours than bits allow", 46, 4, 300},
        {"colour table past the offset", 46, 4, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = good.bytes();
        if (c.width == 4) put32(bytes, c.at, c.value);
        else put16(bytes, c.at, WORD(c.value));
        CDib dib;
        EXPECT_FALSE(dib.LoadBytes(bytes));
        EXPECT_TRUE(dib.IsEmpty());
        // The same bytes in a record raise the archive exception.
        std::vector<BYTE> buf;
        CArchive out(buf);
        out.Write(bytes.data(), bytes.size());
        // A span of const bytes opens the archive for loading, where the vector above opened it
        // for storing. Braces are needed: with parentheses this line would declare a function.
        CArchive in{std::span<const BYTE>(buf)};
        EXPECT_THROW(dib.Serialize(in), CArchiveException);
    }
    // Rows cut short.
    std::vector<BYTE> bytes = good.bytes();
    // The lost byte is only padding of the last stored row, yet the size field still says 70 and
    // 69 bytes are there.
    bytes.resize(bytes.size() - 1);
    CDib dib;
    EXPECT_FALSE(dib.LoadBytes(bytes));
}

TEST(Dib, ArchiveKeepsLoadedBytesAndEncodesMadePictures) {
    // A 1-bit file loads and stores unchanged, and the record is followed by what came after.
    const Bmp oneBit{1, 9, 2, 0, {0x000000, 0xFFFFFF}, {}, {0xFF, 0x80, 0, 0, 0x00, 0x00, 0, 0}};
    CDib loaded;
    ASSERT_TRUE(loaded.LoadBytes(oneBit.bytes()));
    CDib made;
    made.SetPicture(CPicture{3, 2, {R, G, B, W, K, R}});
    CDib empty;

    std::vector<BYTE> buf;
        CArchive out(buf);
    loaded.Serialize(out);
    made.Serialize(out);
    empty.Serialize(out);
    // A marker after the three records: it reads back right only if each Serialize took exactly
    // the bytes it had written, the empty bitmap's included.
    out << DWORD(0x12345678);

    CArchive in{std::span<const BYTE>(buf)};
    CDib a, b, c;
    a.Serialize(in);
    b.Serialize(in);
    c.Serialize(in);
    DWORD tail = 0;
    in >> tail;
    EXPECT_EQ(tail, 0x12345678u);
    EXPECT_EQ(a.GetBytes(), oneBit.bytes());
    EXPECT_EQ(a.GetPicture(), loaded.GetPicture());
    EXPECT_EQ(b.GetPicture(), made.GetPicture());
    EXPECT_EQ(b.GetBitCount(), 24);
    EXPECT_TRUE(c.IsEmpty());

    // A made picture: 24 bits, bottom-up, bfSize the whole image, rows padded to 4 bytes.
    const std::vector<BYTE>& bytes = made.GetBytes();
    // Three pixels of 3 bytes make 9, padded to 12 per row.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 78);
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[22], 2);  // positive height
    // The first stored row is the bottom one: W, K, R as B, G, R bytes.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 54, bytes.begin() + 63),
              (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF}));
}

TEST(Dib, LoadsFilesAndRefusesOthers) {
    const auto dir = std::filesystem::temp_directory_path() / ("vld_dib_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const std::vector<BYTE>& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed back.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return (dir / name).string();
    };
    std::vector<BYTE> withTail = Bmp{24, 1, -1, 0, {}, {}, {1, 2, 3, 0}}.bytes();
    withTail.push_back(0xEE);  // not part of the image
    CDib dib;
    EXPECT_TRUE(dib.LoadImage(write("top.bmp", withTail).c_str()));
    EXPECT_EQ(dib.GetPicture(), (CPicture{1, 1, {RGB(3, 2, 1)}}));
    // The file has 59 bytes and its header says 58; the byte past the stated size is dropped.
    EXPECT_EQ(dib.GetBytes().size(), withTail.size() - 1);
    EXPECT_FALSE(dib.LoadImage(write("icon.ico", {0, 0, 1, 0, 1, 0}).c_str()));
    EXPECT_FALSE(dib.LoadImage((dir / "missing.bmp").c_str()));
    EXPECT_EQ(dib.GetPicture(), (CPicture{1, 1, {RGB(3, 2, 1)}}));  // unchanged
    // What is not a file is refused at once, errno saying why, and the bitmap kept.
    int n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        const std::string path = (dir / ("thing" + std::to_string(n++) + ".bmp")).string();
        row.make(path);
        // Both start at values the checks below reject, so a load that never ran can't pass as a
        // refusal.
        BOOL loaded = TRUE;
        int error = 0;
        ASSERT_TRUE(vld::testing::ReturnsOnAPipe(path, [&] {
            // Library calls do not reset errno on success, so it is cleared first, and it is
            // copied right after the load before another call can change it.
            errno = 0;
            loaded = dib.LoadImage(path.c_str());
            error = errno;
        }));
        EXPECT_FALSE(loaded);
        EXPECT_NE(error, 0);
        EXPECT_EQ(dib.GetPicture(), (CPicture{1, 1, {RGB(3, 2, 1)}}));
        // A good file after every refusal shows the object still loads, and puts the same picture
        // back for the next round.
        EXPECT_TRUE(dib.LoadImage(write("next.bmp", withTail).c_str()));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(Dib, TransparentPicturesAreRecordedAndMeasured) {
    CRecordingDC dc;
    EXPECT_TRUE(dc.DrawTransparentPicture(CRect(1, 2, 3, 4), CPicture{1, 1, {5}}, 0xFF00FF));
    // Two pixels wide with one pixel supplied: refused, as the pixel data must cover width times
    // height.
    EXPECT_FALSE(dc.DrawTransparentPicture(CRect(1, 2, 3, 4), CPicture{2, 1, {5}}, 0xFF00FF));
    EXPECT_EQ(dc.Lines().at(0), "DrawTransparentPicture 1,2,3,4 1x1 transparent=0xFF00FF");
}

}  // namespace
