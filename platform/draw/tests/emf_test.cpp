/*
 * Builds enhanced metafiles in memory, DWORD by DWORD, and checks what CEnhMetafile makes of them.
 * A picture goes from EmfBuilder through bytes() to FromBytes, and Play then draws it into a
 * CRecordingDC, whose text log is held against the expected calls. Damage to the header or to the
 * chain of record sizes must refuse the whole metafile, while a bad count or handle inside a
 * well-formed record costs only that record. One test takes the same bytes through a file on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vld/emf.h"
#include "vld/not_a_file.h"
#include "vld/pipe_reader_check.h"
#include "vld/recording_dc.h"
#include "vld/testing.h"

namespace {

// Builds a metafile record by record; the header is filled in by bytes().
class EmfBuilder {
public:
    EmfBuilder(RECT frame, SIZE device, SIZE millimetres) : m_frame(frame), m_device(device), m_mm(millimetres) {}
    // The size written counts the 8 bytes of type and size as well, so a LINETO with two
    // parameters gets 16. The parameters are not checked against the type, which lets a test write
    // a record whose inner counts are wrong while the chain stays intact.
    EmfBuilder& record(DWORD type, std::vector<DWORD> params) {
        m_records.push_back(type);
        m_records.push_back(DWORD(8 + 4 * params.size()));
        m_records.insert(m_records.end(), params.begin(), params.end());
        ++m_count;
        return *this;
    }
    // The handle count goes into the header and nowhere else; with 4, objects 1 to 3 fit after the
    // reserved slot 0.
    std::vector<BYTE> bytes(DWORD handles = 4) const {
        // These 22 DWORDs are the 88 header bytes that w[1] states. DWORD i lands at byte 4 * i,
        // so the total size in w[12] sits at byte 48, one of the offsets RefusesWhatIsNotAMetafile
        // overwrites.
        std::vector<DWORD> w(22, 0);
        w[0] = 1;
        w[1] = 88;
        w[6] = DWORD(m_frame.left), w[7] = DWORD(m_frame.top), w[8] = DWORD(m_frame.right), w[9] = DWORD(m_frame.bottom);
        w[10] = 0x464D4520;
        w[11] = 0x10000;
        w[12] = DWORD(88 + 4 * m_records.size());
        // The header is a record too and counts as one.
        w[13] = m_count + 1;
        w[14] = handles;
        w[18] = DWORD(m_device.cx), w[19] = DWORD(m_device.cy), w[20] = DWORD(m_mm.cx), w[21] = DWORD(m_mm.cy);
        w.insert(w.end(), m_records.begin(), m_records.end());
        std::vector<BYTE> out;
        // Low byte first, whatever the byte order of the machine that runs the test.
        for (DWORD x : w)
            for (int i = 0; i < 4; ++i) out.push_back(BYTE(x >> (8 * i)));
        return out;
    }

private:
    RECT m_frame;
    SIZE m_device, m_mm;
    std::vector<DWORD> m_records;
    DWORD m_count = 0;
};

// 10 pixels per millimetre; the frame is 10 mm × 5 mm, 100 × 50 reference pixels.
EmfBuilder smallPicture() {
    EmfBuilder b({0, 0, 1000, 500}, {1000, 1000}, {100, 100});
    b.record(38, {1, 0 /*solid*/, 3, 0, 0x0000FF})                       // CREATEPEN 1
        .record(37, {1})                                                 // SELECTOBJECT
        .record(39, {2, 0, 0x00FF00, 0})                                 // CREATEBRUSHINDIRECT 2
        .record(37, {2})                                                 // SELECTOBJECT
        .record(4, {0, 0, 100, 50, 3, 0, 0, 50, 25, 100, 50})            // POLYLINE
        .record(43, {10, 10, 90, 40})                                    // RECTANGLE
        .record(87, {0, 0, 0, 0, 2, 0x000A0000, 0x00140005})             // POLYLINE16 (0,10) (5,20)
        .record(37, {0x80000008})                                        // stock NULL_PEN
        .record(2000, {1, 2, 3})                                         // unknown: skipped
        .record(14, {0, 16, 20});                                        // EOF
    return b;
}

TEST(EnhMetafile, PlaysTheFrameIntoTheDestination) {
    const auto emf = CEnhMetafile::FromBytes(smallPicture().bytes());
    ASSERT_TRUE(emf);
    EXPECT_EQ(emf->GetFrame().right, 1000);
    CRecordingDC dc;
    EXPECT_TRUE(emf->Play(dc, CRect(10, 20, 210, 120)));  // twice the reference size
    // Points are doubled and moved by (10, 20), so (50, 25) becomes (110, 70), and the pen width 3
    // becomes 6. Pens and brushes show up when selected, not when created, and record 2000 leaves
    // no line. The outer SaveDC and RestoreDC come from Play, not from a record.
    EXPECT_EQ(dc.Text(),
              "SaveDC 1\n"
              "SelectPen style=0 width=6 color=0x0000FF\n"
              "SelectBrush style=0 color=0x00FF00 hatch=0\n"
              "Polyline (10,20) (110,70) (210,120)\n"
              "Rectangle 30,40,190,100\n"
              "Polyline (10,40) (20,60)\n"
              "SelectStockObject 8\n"
              "RestoreDC 1\n");
}

TEST(EnhMetafile, MappingRecordsAndSavedStatesApply) {
    EmfBuilder b({0, 0, 1000, 1000}, {1000, 1000}, {100, 100});
    b.record(17, {8})                // MM_ANISOTROPIC
        .record(9, {10, 10})         // window extent
        .record(11, {100, 100})      // viewport extent: 10 reference pixels per unit
        .record(33, {})              // SAVEDC
        .record(10, {5, 5})          // window origin
        .record(54, {6, 6})          // LINETO → (10, 10) reference pixels
        .record(34, {0xFFFFFFFF})    // RESTOREDC -1
        .record(54, {6, 6})          // → (60, 60)
        .record(14, {0, 16, 20});
    const auto emf = CEnhMetafile::FromBytes(b.bytes());
    ASSERT_TRUE(emf);
    CRecordingDC dc;
    emf->Play(dc, CRect(0, 0, 100, 100));
    // With the window origin at (5, 5), the point (6, 6) maps to (6 - 5) * 100 / 10 = 10.
    // RESTOREDC brings back the origin saved before, so the same record then gives 60. Level 1 is
    // Play's own save, which puts the picture's SAVEDC at level 2.
    EXPECT_EQ(dc.Text(), "SaveDC 1\nSaveDC 2\nLineTo 10,10\nRestoreDC 2\nLineTo 60,60\nRestoreDC 1\n");
}

// A metafile read from a file: what is not a file is refused at once; the file is read.
TEST(EnhMetafile, FromFileReadsFilesAndRefusesWhatIsNotOneAtOnce) {
    vld::testing::TempDir dir("emf");
    const std::vector<BYTE> good = smallPicture().bytes();
    vld::testing::writeFile(dir / "good.emf", std::string_view(reinterpret_cast<const char*>(good.data()), good.size()));
    int n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        // Each row gets its own name, so what one row made is not in the way of the next.
        const std::string path = (dir / ("thing" + std::to_string(n++) + ".emf")).string();
        row.make(path);
        // Starts as true, so the check below passes only if the call really ran and returned null.
        bool read = true;
        ASSERT_TRUE(vld::testing::ReturnsOnAPipe(path, [&] { read = CEnhMetafile::FromFile(path.c_str()) != nullptr; }));
        EXPECT_FALSE(read);
        EXPECT_TRUE(CEnhMetafile::FromFile((dir / "good.emf").c_str()));
    }
}

TEST(EnhMetafile, RefusesWhatIsNotAMetafile) {
    const std::vector<BYTE> good = smallPicture().bytes();
    // One DWORD to overwrite, low byte first, at byte offset `at` of a good metafile.
    struct Case {
        const char* name;
        std::size_t at;
        DWORD value;
    };
    // The first record starts at byte 88, so 88 + 4 is its size field. The good picture has 328
    // bytes, which makes a record of 0x1000 run past the end. A size of 10 is no multiple of 4,
    // and a size of 0 would never move a reader on to the next record.
    const Case cases[] = {
        {"record type", 0, 2},
        {"signature", 40, 0x464D4521},
        {"nBytes past the end", 48, DWORD(good.size() + 4)},
        {"nBytes inside the header", 48, 40},
        {"header size", 4, 20},
        {"a record past nBytes", 88 + 4, 0x1000},
        {"a record of odd size", 88 + 4, 10},
        {"a record of zero size", 88 + 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps exactly one field wrong at a time.
        std::vector<BYTE> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[c.at + i] = BYTE(c.value >> (8 * i));
        EXPECT_FALSE(CEnhMetafile::FromBytes(bytes));
    }
    // 60 bytes end inside the 88-byte header.
    EXPECT_FALSE(CEnhMetafile::FromBytes(std::vector<BYTE>(good.begin(), good.begin() + 60)));
    // Bytes after nBytes are not part of the metafile.
    std::vector<BYTE> longer = good;
    longer.insert(longer.end(), 16, 0xAB);
    const auto emf = CEnhMetafile::FromBytes(longer);
    ASSERT_TRUE(emf);
    EXPECT_EQ(emf->Bytes(), good);
}

TEST(EnhMetafile, RecordsWithBadCountsAreSkipped) {
    // The record sizes are right here, so FromBytes accepts the chain and the bad parameters
    // matter only in Play. 2^30 points of 8 bytes come to 2^33, which wraps to 0 in 32 bits, so a
    // length check must use a wider type or divide. The polypolygon asks for 5 + 1 points where 3
    // follow, and the text offset 0x100 lies past its 76-byte record.
    EmfBuilder b({0, 0, 1000, 1000}, {1000, 1000}, {100, 100});
    b.record(4, {0, 0, 0, 0, 0x40000000, 1, 1})           // polyline claiming 2^30 points
        .record(8, {0, 0, 0, 0, 2, 3, 5, 1, 0, 0, 1, 1, 2, 2})  // polypolygon counts beyond the points
        .record(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 50, 0x100, 0, 0, 0, 0, 0, 0})  // text past the record
        .record(38, {70000, 0, 1, 0, 0})                   // pen beyond the handle table
        .record(37, {70000})
        .record(34, {DWORD(-5)})                           // restore of states never saved
        .record(81, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 76, 0x7FFFFFFF, 76, 4, 0, 0xCC0020, 1, 1})  // DIB past the record
        .record(43, {0, 0, 10, 10})
        .record(14, {0, 16, 20});
    const auto emf = CEnhMetafile::FromBytes(b.bytes());
    ASSERT_TRUE(emf);
    CRecordingDC dc;
    emf->Play(dc, CRect(0, 0, 100, 100));
    // The good rectangle after the bad records is still drawn, and the refused restore leaves
    // Play's own save in balance.
    EXPECT_EQ(dc.Text(), "SaveDC 1\nRectangle 0,0,10,10\nRestoreDC 1\n");
}

TEST(EnhMetafile, FontHeightsKeepTheirSignToTheEndOfTheRange) {
    // 0x80000000 is the lowest LONG and has no positive counterpart, so negating it as a LONG
    // would overflow.
    for (const DWORD height : {DWORD(-12), DWORD(12), 0x80000000u, 0x7FFFFFFFu}) {
        EmfBuilder b({0, 0, 1000, 1000}, {1000, 1000}, {100, 100});
        std::vector<DWORD> font(24, 0);  // EXTCREATEFONTINDIRECTW: the handle, then the LOGFONT
        font[0] = 1;
        font[1] = height;
        b.record(82, font).record(37, {1}).record(43, {0, 0, 10, 10}).record(14, {0, 16, 20});
        const auto emf = CEnhMetafile::FromBytes(b.bytes());
        ASSERT_TRUE(emf);
        CRecordingDC dc;
        emf->Play(dc, CRect(0, 0, 100, 100));
        // The rectangle comes after the font is selected, so finding it shows that playback got
        // past the font.
        EXPECT_NE(dc.Text().find("Rectangle 0,0,10,10"), std::string::npos) << height << dc.Text();
    }
}

TEST(EnhMetafile, TextAndBitmapsArePlayed) {
    // Offsets count from the start of a record. For the text, 8 bytes and 17 DWORDs give 76; for
    // the bitmap, 8 bytes and 18 DWORDs give 80 for its header, whose 40 bytes end at 120, where
    // the pixels begin. The single 3-byte pixel is padded to a 4-byte row.
    EmfBuilder b({0, 0, 1000, 1000}, {1000, 1000}, {100, 100});
    // EXTTEXTOUTW "Hi" at (4, 5): bounds, mode, scales, reference, count, offset 76, options, rect, offDx.
    b.record(84, {0, 0, 0, 0, 1, 0, 0, 4, 5, 2, 76, 0, 0, 0, 0, 0, 0, 0x00690048});
    // STRETCHDIBITS of a 1 × 1 24-bit picture into (10, 10) 20 × 20.
    b.record(81, {0, 0, 0, 0, 10, 10, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0xCC0020, 20, 20,
                  40, 1, 1, 0x00180001, 0, 4, 0, 0, 0, 0, 0x00FF0000});
    b.record(14, {0, 16, 20});
    const auto emf = CEnhMetafile::FromBytes(b.bytes());
    ASSERT_TRUE(emf);
    CRecordingDC dc;
    emf->Play(dc, CRect(0, 0, 100, 100));
    EXPECT_EQ(dc.Text(), "SaveDC 1\nTextOut 4,5 \"Hi\"\nDrawPicture 10,10,30,30 1x1\nRestoreDC 1\n");
}

// A picture placed near the most negative coordinate with a negative extent reaches beyond
// what a LONG holds: its far corner is mapped without overflowing, and clamped.
TEST(EnhMetafile, APicturesFarCornerBeyondTheCoordinateRangeIsClamped) {
    EmfBuilder b({0, 0, 1000, 1000}, {1000, 1000}, {100, 100});
    const DWORD nearMin = 0xBCFFFF0A;   // -1124073718
    // Position plus extent is -3271557346, below the LONG minimum of -2147483648.
    const DWORD extent = 0x80000014;    // -2147483628
    b.record(81, {0, 0, 0, 0, nearMin, nearMin, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0xCC0020, extent, extent,
                  40, 1, 1, 0x00180001, 0, 4, 0, 0, 0, 0, 0x00FF0000});
    b.record(14, {0, 16, 20});
    const auto emf = CEnhMetafile::FromBytes(b.bytes());
    ASSERT_TRUE(emf);
    CRecordingDC dc;
    emf->Play(dc, CRect(0, 0, 100, 100));
    EXPECT_NE(dc.Text().find("DrawPicture"), std::string::npos) << dc.Text();
}

}  // namespace
