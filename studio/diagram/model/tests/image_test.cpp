/*
 * Builds icon and bitmap files byte by byte and checks what the icon reader, the image component
 * and the archive make of them. Helpers put bytes together, the fixture writes them to a temporary
 * directory, and the code under test reads them back as pixels, error codes or shared cache
 * entries. Record tests store an object, change or rename some of its bytes, and load it again
 * through loadImageAs. The image cache and the resource registry outlive a single test, so tests
 * that fill them also flush or clear them. Expected values are worked out from the BMP and ICO
 * layouts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive_support.h"
#include "corpus/drawing.h"
#include "test_box.h"
#include "vld/diagram/icon.h"
#include "vld/diagram/image.h"
#include "vld/diagram/resstore.h"
#include "vld/recording_dc.h"

namespace {

namespace fs = std::filesystem;
using vld::diagram::corpus::BmpFile;
using vld::diagram::corpus::InfoHeader;
using vld::diagram::corpus::Put16;
using vld::diagram::corpus::Put32;


// An icon image: header (height doubled), palette, XOR rows, AND rows.
std::vector<BYTE> iconImage(int size, int bits, const std::vector<DWORD>& palette, const std::vector<BYTE>& xorRows,
                            const std::vector<BYTE>& andRows) {
    // The rows are appended as given, so the caller must already have padded them to a multiple of
    // four bytes. The header's height counts both the XOR and the AND rows, which is why a
    // 16-pixel icon states 32.
    std::vector<BYTE> v = InfoHeader(size, 2 * size, bits, palette);
    v.insert(v.end(), xorRows.begin(), xorRows.end());
    v.insert(v.end(), andRows.begin(), andRows.end());
    return v;
}

// Lays out an icon file: a 6-byte header, one 16-byte directory entry per image, then the images
// in the same order. With one image the first offset is 6 + 16 = 22; a second image starts at 22
// plus the first one's size. Type 1 marks icons, type 2 cursors.
std::vector<BYTE> icoFile(const std::vector<std::vector<BYTE>>& images, WORD type = 1) {
    std::vector<BYTE> v;
    Put16(v, 0);
    Put16(v, type);
    Put16(v, WORD(images.size()));
    DWORD offset = DWORD(6 + 16 * images.size());
    for (const auto& img : images) {
        // The entry's first eight bytes, which would give size and colour depth, stay zero. A
        // width or height that a test reads back therefore comes from the image's own header and
        // not from the directory.
        for (int i = 0; i < 8; ++i) v.push_back(0);
        Put32(v, DWORD(img.size()));
        Put32(v, offset);
        offset += DWORD(img.size());
    }
    for (const auto& img : images) v.insert(v.end(), img.begin(), img.end());
    return v;
}

// A COLORREF keeps red in its lowest byte, while the palette entries in these files keep blue
// there. Red is thus 0x0000FF in an expected pixel and 0xFF0000 in a palette.
constexpr COLORREF kMagenta = 0xFF00FF, kRed = 0x0000FF, kWhite = 0xFFFFFF;

// 16 × 16, 4 bits: columns 0-7 red, 8-15 black; the mask leaves columns 8-14 to the
// background, so only column 15 is an opaque black.
std::vector<BYTE> fourBitIcon() {
    // Sixteen pixels of 4 bits fill 8 bytes, and 0x11 is two pixels of palette entry 1. The mask
    // row needs 2 bytes and is padded to 4; in 0xFE the last bit is clear, which makes column 15
    // opaque. The whole image takes 40 + 8 + 128 + 64 = 240 bytes, a figure the damaged files
    // below depend on.
    std::vector<BYTE> xorRows, andRows;
    for (int row = 0; row < 16; ++row) {
        for (int i = 0; i < 4; ++i) xorRows.push_back(0x11);
        for (int i = 0; i < 4; ++i) xorRows.push_back(0x00);
        andRows.insert(andRows.end(), {0x00, 0xFE, 0, 0});
    }
    return iconImage(16, 4, {0x000000, 0xFF0000}, xorRows, andRows);
}

// Gives a test its own directory for input files. The process id in the name keeps test processes
// that run side by side apart, and the directory is removed after each test, so no file carries
// over to the next.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vld_image_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        // The test body's smart pointers are gone by now, so the flush can drop the entries they
        // held. Without it a later test could meet a picture cached under the same path.
        CODImageComponent::FlushImageCache();
    }
    std::string write(const char* name, const std::vector<BYTE>& bytes) {
        const fs::path p = m_dir / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path goes to a reader.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    fs::path m_dir;
};

// Reads one object from the bytes and hands it to a smart pointer, which stays null if the record
// holds a null object. The archive works on a view of the bytes, so they have to live until the
// read is done. An archive exception passes through to the caller.
template <class T>
SmartPtr<T> loadImageAs(const std::vector<BYTE>& bytes) {
    CArchive ar{std::span<const BYTE>(bytes)};
    T* read = nullptr;
    ar >> read;
    return SmartPtr<T>(read);
}

// Gives the offset of the first match, or npos. Tests use it to locate an embedded bitmap or a
// class name inside a record.
std::size_t find(const std::vector<BYTE>& hay, const std::vector<BYTE>& needle) {
    const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : std::size_t(it - hay.begin());
}

// ===================================== icons =====================================

using IconFiles = Files;

TEST_F(IconFiles, ReadErrorsCarryTheirCodes) {
    std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Padding to 64 bytes makes the image longer than a 40-byte bitmap header, so the case tests
    // the content and not just a short image.
    png.resize(64, 0);
    std::vector<BYTE> pastEnd = icoFile({fourBitIcon()});
    // The offset goes from 22 to 240. That is still inside the 262-byte file, but an image of 240
    // bytes starting there would end at 480.
    pastEnd[6 + 12] = 0xF0;  // the image's offset
    std::vector<BYTE> hugeSize = icoFile({fourBitIcon()});
    // Sets the top byte of the size, giving 0x7F0000F0. The offset is good here, and the size
    // alone runs past the file.
    hugeSize[6 + 8 + 3] = 0x7F;
    std::vector<BYTE> shortImage = icoFile({fourBitIcon()});
    // The entry now lies wholly inside the file, so its bytes can be read. The failure comes from
    // the image, whose palette and rows are cut off, hence the image code and not the read code.
    shortImage[6 + 8] = 40;  // the image's size: only its header
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int code;
    };
    // The codes tell three stages apart: a header that is too short or of the wrong type, a
    // directory or entry that the file cannot supply, and image bytes that do not form a usable
    // icon. In the cut directory the count promises two entries, 32 bytes, and three bytes follow.
    const Case cases[] = {
        {"cursor file", icoFile({fourBitIcon()}, 2), OD_ICON_ERR_FORMAT},
        {"short header", {0, 0, 1}, OD_ICON_ERR_FORMAT},
        {"directory cut", {0, 0, 1, 0, 2, 0, 1, 2, 3}, OD_ICON_ERR_READ},
        {"entry past the end", pastEnd, OD_ICON_ERR_READ},
        {"size past the end", hugeSize, OD_ICON_ERR_READ},
        {"image shorter than its rows", shortImage, OD_ICON_ERR_IMAGE},
        {"PNG image", icoFile({png}), OD_ICON_ERR_IMAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so that a code left from the previous one cannot pass for this one.
        // The file name is the same each time, and the file is overwritten.
        int error = 0;
        EXPECT_EQ(ReadIconFile(write("x.ico", c.bytes).c_str(), error), nullptr);
        EXPECT_EQ(error, c.code);
    }
    int error = 0;
    EXPECT_EQ(ReadIconFile((m_dir / "missing.ico").c_str(), error), nullptr);
    EXPECT_EQ(error, OD_ICON_ERR_OPEN);
}

TEST_F(IconFiles, ImagesRenderPerPixelOntoTheBackground) {
    // Starts at a value that is not success, so the 0 expected below shows that the reader sets
    // the code on success too.
    int error = -1;
    const auto record = ReadIconFile(write("a.ico", icoFile({fourBitIcon()})).c_str(), error);
    ASSERT_TRUE(record);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(record->GetImageCount(), 1u);
    const ODIconImage& image = record->images[0];
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 16u);
    // This is 4 for an image of 4 bits per pixel whose palette has two entries, so the field does
    // not count palette entries.
    EXPECT_EQ(image.colours, 4u);
    // Offsets into the image data: the pixels follow the 40-byte header and two 4-byte palette
    // entries, and the mask follows 16 rows of 8 bytes.
    EXPECT_EQ(image.xorBits, 40u + 8);
    EXPECT_EQ(image.andMask, 48u + 16 * 8);

    CDib dib;
    ASSERT_TRUE(RenderIconImageIntoDib(dib, *record, 0, kMagenta));
    const CPicture& pic = dib.GetPicture();
    ASSERT_EQ(pic.width, 16);
    // The rows are all alike, so the first and the last are enough. Column 15 is black in the
    // colour rows like columns 8 to 14, but its mask bit is clear: the mask, not the colour,
    // decides what shows the background.
    for (int y : {0, 15}) {
        EXPECT_EQ(pic.pixels[y * 16 + 0], kRed);
        EXPECT_EQ(pic.pixels[y * 16 + 7], kRed);
        EXPECT_EQ(pic.pixels[y * 16 + 8], kMagenta);
        EXPECT_EQ(pic.pixels[y * 16 + 14], kMagenta);
        EXPECT_EQ(pic.pixels[y * 16 + 15], 0u);
    }
    // The result is a 24-bit bottom-up bitmap.
    EXPECT_EQ(dib.GetBitCount(), 24);
    // Byte 22 is the low byte of the height, 14 bytes of file header plus 8. A positive 16 means
    // the rows run bottom-up.
    EXPECT_EQ(dib.GetBytes()[22], 16);
    EXPECT_FALSE(RenderIconImageIntoDib(dib, *record, 1, kMagenta));

    // A monochrome icon has no colour bitmap and does not render.
    std::vector<BYTE> rows(2 * 16 * 4, 0);
    // A row of 16 one-bit pixels takes 2 bytes, padded to 4, so the XOR and AND parts have 64
    // bytes each. Reading such an icon succeeds; it is rendering that is refused.
    const auto mono = ReadIconFile(
        write("m.ico", icoFile({iconImage(16, 1, {0, 0xFFFFFF}, std::vector<BYTE>(rows.begin(), rows.begin() + 64),
                                          std::vector<BYTE>(rows.begin(), rows.begin() + 64))}))
            .c_str(),
        error);
    ASSERT_TRUE(mono);
    EXPECT_FALSE(RenderIconImageIntoDib(dib, *mono, 0, kMagenta));

    // 32 bits with alpha are blended: red 200 at alpha 128 over white.
    const auto alpha = MakeIconFromImage(
        [] {
            ODIconImage i;
            i.data = iconImage(1, 32, {}, {0, 0, 200, 128}, {0, 0, 0, 0});
            return i;
        }());
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(RenderIconIntoDib(dib, alpha.get(), kWhite));
    // The pixel's bytes are blue, green, red, alpha. Red becomes (200 × 128 + 255 × 127) / 255,
    // about 227, and the other two channels keep 127 of the white background.
    EXPECT_EQ(dib.GetPicture().pixels[0], RGB(227, 127, 127));
    ODIcon cursor = *alpha;
    cursor.isIcon = false;
    EXPECT_FALSE(RenderIconIntoDib(dib, &cursor, kWhite));
}

TEST(Icons, GroupResourcesNameTheirImages) {
    using namespace vld::diagram;
    // A group of one entry naming icon 9.
    std::vector<BYTE> group;
    // A resource group has the same 6-byte header as a file, but its entries take 14 bytes: 12
    // left at zero here and a 2-byte icon id where a file entry has a 4-byte offset.
    Put16(group, 0);
    Put16(group, 1);
    Put16(group, 1);
    for (int i = 0; i < 12; ++i) group.push_back(0);
    Put16(group, 9);
    Resources().Register("icontest", RT_GROUP_ICON, 5, group);
    Resources().Register("icontest", RT_ICON, 9, fourBitIcon());
    std::vector<BYTE> missingIcon = group;
    missingIcon[missingIcon.size() - 2] = 8;  // names icon 8
    Resources().Register("icontest", RT_GROUP_ICON, 6, missingIcon);
    // Ten bytes hold the header and 4 of the entry's 14 bytes, so the icon id is cut off.
    Resources().Register("icontest", RT_GROUP_ICON, 7, std::vector<BYTE>(group.begin(), group.begin() + 10));
    // The loads further down give an id and no module name, so the module has to be listed as one
    // of the application's before them.
    Resources().AddApplicationModule("icontest");

    int error = -1;
    const auto record = ReadIconGroupResource("icontest", 5, error);
    ASSERT_TRUE(record);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(record->fileName.empty());
    EXPECT_EQ(record->images.at(0).width, 16u);
    // Three causes share one code: group 4 is not registered, group 6 names an icon that does not
    // exist, and group 7 is cut short.
    for (int id : {4, 6, 7}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ReadIconGroupResource("icontest", id, error), nullptr);
        EXPECT_EQ(error, OD_ICON_ERR_RESOURCE);
    }
    // An entry carrying the resource id renders again from the resource.
    CODDib dib;
    EXPECT_TRUE(dib.LoadIconResource(5, kMagenta));
    EXPECT_EQ(dib.GetPicture().pixels[8], kMagenta);
    EXPECT_FALSE(dib.LoadIconResource(4, kMagenta));
    auto* entry = new CODImageEntry;
    // The entry is held by a raw pointer, so the test takes its own reference here and gives it
    // back with Release below. The entry must not be used after that.
    entry->AddRef();
    entry->SetResourceId(5);
    EXPECT_TRUE(entry->ReloadIcon(kWhite));
    EXPECT_EQ(entry->GetDib().GetPicture().pixels[8], kWhite);
    entry->SetResourceId(0);
    EXPECT_FALSE(entry->ReloadIcon(kWhite));  // neither id nor name
    entry->Release();
    // The registry outlives the test. A module left listed would still answer for these ids in
    // tests that run later.
    Resources().RemoveApplicationModule("icontest");
    Resources().Clear("icontest");
}

TEST(Icons, AdjustingChecksTheImageParts) {
    ODIconImage image;
    image.data = fourBitIcon();
    EXPECT_TRUE(AdjustIconImage(&image));
    EXPECT_FALSE(AdjustIconImage(nullptr));
    struct Case {
        const char* name;
        std::size_t at;
        DWORD value;
    };
    // Each case spoils one header field of a good 240-byte image. A height of 1 cannot be split
    // into two halves. A height of 40 means 20 rows of 8 + 4 bytes, 240 in all, which after the 48
    // bytes of header and palette would end at 288.
    const Case cases[] = {
        {"header size past the data", 0, 0x10000},
        {"colour table count", 32, 100000},
        {"width", 4, 0},
        {"odd rows", 8, 1},
        {"rows past the data", 8, 40},
        {"bit count", 14, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ODIconImage bad;
        bad.data = fourBitIcon();
        // The bit count is a 2-byte field and the others have 4. Writing four bytes at offset 14
        // would also overwrite the compression field behind it.
        for (int i = 0; i < (c.at == 14 ? 2 : 4); ++i) bad.data[c.at + i] = BYTE(c.value >> (8 * i));
        EXPECT_FALSE(AdjustIconImage(&bad));
        EXPECT_EQ(MakeIconFromImage(bad), nullptr);
    }
    // Zero stands for failure: the first 40 bytes are the header alone, and the two palette
    // entries it announces are missing. With them present the pixels start at 40 + 8 = 48.
    EXPECT_EQ(FindDibBits(std::span<const BYTE>(image.data).first(40)), 0u);  // table cut off
    EXPECT_EQ(FindDibBits(image.data), 48u);
}

// ===================================== images =====================================

using ImageFiles = Files;

TEST_F(ImageFiles, PlacingOneFileTwiceSharesOneEntry) {
    const std::string path = write("a.bmp", BmpFile(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0}));
    // Counts are compared with this starting value, as the cache is shared by the whole process
    // and may already hold entries.
    const int before = CODImageCache::Instance().GetCount();
    SmartPtr<CODImageComponent> a(new CODImageComponent), b(new CODImageComponent);
    ASSERT_TRUE(a->Create(path.c_str()));
    ASSERT_TRUE(b->Create(path.c_str()));
    EXPECT_EQ(a->GetEntry(), b->GetEntry());
    EXPECT_EQ(a->GetType(), "Image");
    EXPECT_FALSE(a->IsIcon());
    // A flush keeps entries that a component still holds. The entry therefore survives this flush
    // and the next, when b alone is left, and goes with the third, after b has let go.
    CODImageComponent::FlushImageCache();
    EXPECT_EQ(CODImageCache::Instance().GetCount(), before + 1);
    a = nullptr;
    CODImageComponent::FlushImageCache();
    EXPECT_EQ(CODImageCache::Instance().GetCount(), before + 1);
    EXPECT_EQ(b->GetEntry()->GetDib().GetWidth(), 2);
    b = nullptr;
    CODImageComponent::FlushImageCache();
    EXPECT_EQ(CODImageCache::Instance().GetCount(), before);

    // Neither reader: nothing changes.
    SmartPtr<CODImageComponent> c(new CODImageComponent);
    EXPECT_FALSE(c->Create(write("t.txt", {'h', 'i'}).c_str()));
    EXPECT_EQ(c->GetEntry(), nullptr);
}

TEST_F(ImageFiles, IconsRenderAgainOnAColourChangeAlsoWhenShared) {
    const std::string path = write("i.ico", icoFile({fourBitIcon()}));
    SmartPtr<CODImageComponent> a(new CODImageComponent), b(new CODImageComponent);
    ASSERT_TRUE(a->Create(path.c_str(), TRUE, kMagenta));
    // This call passes FALSE where the first passed TRUE, yet both components end up with the same
    // entry.
    ASSERT_TRUE(b->Create(path.c_str(), FALSE, kMagenta));
    EXPECT_TRUE(a->IsIcon());
    ASSERT_EQ(a->GetEntry(), b->GetEntry());
    EXPECT_EQ(a->GetEntry()->GetDib().GetPicture().pixels[8], kMagenta);
    // Setting the colour on one component renders the shared entry's bitmap again, so the other
    // component shows the new background too. Opaque pixels such as column 0 keep their colour.
    a->SetTransparentColor(kWhite);
    EXPECT_EQ(a->GetTransparentColor(), kWhite);
    EXPECT_EQ(b->GetEntry()->GetDib().GetPicture().pixels[8], kWhite);
    EXPECT_EQ(b->GetEntry()->GetDib().GetPicture().pixels[0], kRed);
    CRecordingDC dc;
    b->Draw(&dc);
    EXPECT_NE(dc.Text().find("DrawPicture 0,0,16,16 16x16"), std::string::npos) << dc.Text();
}

TEST_F(ImageFiles, LowDepthAndTopDownFilesStoreTheirBytesUnchanged) {
    struct Case {
        const char* name;
        std::vector<BYTE> file;
        CPicture picture;
    };
    // Rows with a positive height are stored bottom first: 0xA0 is 1, 0, 1 and becomes the lower
    // row, 0x40 is 0, 1, 0 and becomes the upper one. With a height of -2 the first stored row is
    // the top one, here red.
    const Case cases[] = {
        {"1 bit", BmpFile(3, 2, 1, {0, 0xFFFFFF}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
         {3, 2, {0, kWhite, 0, kWhite, 0, kWhite}}},
        {"4 bit", BmpFile(2, 1, 4, {0, 0xFF0000}, {0x10, 0, 0, 0}), {2, 1, {kRed, 0}}},
        {"top-down", BmpFile(1, -2, 24, {}, {0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}), {1, 2, {kRed, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<CODImageComponent> image(new CODImageComponent);
        ASSERT_TRUE(image->Create(write((std::string(c.name) + ".bmp").c_str(), c.file).c_str()));
        EXPECT_EQ(image->GetEntry()->GetDib().GetPicture(), c.picture);
        const std::vector<BYTE> record = store(image.get());
        // The record holds the file's bytes as one unbroken block, headers included, at the file's
        // own bit depth and row order.
        const std::size_t at = find(record, c.file);
        ASSERT_NE(at, std::string::npos);
        // bfSize covers the rows.
        EXPECT_EQ(DWORD(record[at + 2] | record[at + 3] << 8), c.file.size());
        // Both the component and its cached entry are dropped before loading, so the bytes
        // compared below must come from the record.
        image = nullptr;
        CODImageComponent::FlushImageCache();
        const auto back = loadImageAs<CODImageComponent>(record);
        ASSERT_TRUE(back && back->GetEntry());
        EXPECT_EQ(back->GetEntry()->GetDib().GetBytes(), c.file);
        EXPECT_EQ(store(back.get()), record);
    }
}

TEST_F(ImageFiles, DrawingStretchesWithoutRotationAndLeavesTheKeyColourOut) {
    const std::string path = write("m.bmp", BmpFile(2, 1, 24, {}, {0xFF, 0, 0xFF, 0, 0, 0xFF, 0, 0}));
    SmartPtr<CODImageComponent> image(new CODImageComponent);
    ASSERT_TRUE(image->Create(path.c_str()));
    const auto* edit = dynamic_cast<const CODEditProperties*>(image->FindPropertyById(OD_PROP_EDIT));
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->CanRotate());
    // The 2 × 1 box grows to 10 × 10 about the origin. The picture itself stays 2 × 1 and is
    // stretched when drawn.
    image->Scale(5.0f, 10.0f, 0.0f, 0.0f);
    CRecordingDC dc;
    image->Draw(&dc);
    EXPECT_NE(dc.Text().find("DrawPicture 0,0,10,10 2x1"), std::string::npos) << dc.Text();

    // Switching transparency on does not build the sprite yet; the next Draw does. The key colour
    // was not set, so the magenta seen below is the default.
    image->SetTransparent(TRUE);
    EXPECT_EQ(image->GetSprite(), nullptr);
    dc.Clear();
    image->Draw(&dc);
    EXPECT_NE(dc.Text().find("DrawTransparentPicture 0,0,10,10 2x1 transparent=0xFF00FF"), std::string::npos)
        << dc.Text();
    ASSERT_TRUE(image->GetSprite());
    // The first pixel has the key colour: it is white in the mask and black in the masked picture.
    // Combining the mask with AND and the picture with OR leaves the background there and paints
    // red at the second pixel.
    EXPECT_EQ(image->GetSprite()->GetMask().GetPicture(), (CPicture{2, 1, {kWhite, 0}}));
    EXPECT_EQ(image->GetSprite()->GetMaskedPicture().GetPicture(), (CPicture{2, 1, {0, kRed}}));

    // A rotation is drawn between the turned first and third corners, unrotated.
    image->Rotate(900, 5.0f, 5.0f, 1, 1);
    dc.Clear();
    image->Draw(&dc);
    // The angle is in tenths of a degree. A quarter turn about (5,5) takes corner (0,0) to (10,0)
    // and corner (10,10) to (0,10), so the left coordinate ends up greater than the right one.
    EXPECT_NE(dc.Text().find("DrawTransparentPicture 10,0,0,10 2x1"), std::string::npos) << dc.Text();
    // In tracking mode only the outline.
    image->SetTrackingMode(TRUE);
    dc.Clear();
    image->Draw(&dc);
    // The word occurs in both drawing calls, plain and transparent, so this one search rules out
    // either.
    EXPECT_EQ(dc.Text().find("Picture"), std::string::npos) << dc.Text();
}

// An image record of an older schema: entry, the flags and colour, a box of 2 × 1.
std::vector<BYTE> oldRecord(DWORD schema, DWORD transparent, DWORD color, const std::vector<BYTE>& picture) {
    const char* cls = "CODImageComponent";
    // The archive's tag for a class it meets for the first time: 0xFFFF, the schema, the name's
    // length and the name, without an ending zero. One low byte is enough for schema and length
    // here, as both stay below 256.
    std::vector<BYTE> b = {0xFF, 0xFF, BYTE(schema), 0, BYTE(std::strlen(cls)), 0};
    b.insert(b.end(), cls, cls + std::strlen(cls));
    Put32(b, schema);
    Put32(b, 0);   // resource id
    b.push_back(0);  // empty file name
    b.insert(b.end(), picture.begin(), picture.end());
    Put32(b, transparent);
    // Schema 2 has this value between the transparency flag and the colour. Written for schema 0
    // or 1 it would be taken for the colour, and everything behind it would shift by four bytes.
    if (schema == 2) Put32(b, 1);  // icon flag
    Put32(b, color);
    Put32(b, 1);  // point record: schema, four vertices
    Put32(b, 4);
    for (DWORD v : {0u, 0u, 2u, 0u, 2u, 1u, 0u, 1u}) Put32(b, v);
    for (DWORD v : {2u, 0u, 0u, 0u, 0u, 0u}) Put32(b, v);  // component: schema, id, bounds
    Put16(b, 0);  // no transform
    Put32(b, 0);  // no properties
    Put32(b, 0);  // no children
    Put16(b, 0);  // no extra object
    return b;
}

TEST(ImageRecords, OlderSchemasCarryTheFlagsInTheRecord) {
    const std::vector<BYTE> picture = BmpFile(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0});
    struct Case {
        DWORD schema;
        BOOL icon;
    };
    for (const Case& c : {Case{2, TRUE}, Case{0, FALSE}, Case{1, FALSE}}) {
        SCOPED_TRACE(c.schema);
        const auto image = loadImageAs<CODImageComponent>(oldRecord(c.schema, 1, 0xFFFFFF, picture));
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->GetTransparent());
        EXPECT_EQ(image->GetTransparentColor(), 0xFFFFFFu);
        EXPECT_EQ(image->IsIcon(), c.icon);
        ASSERT_TRUE(image->GetEntry());
        EXPECT_EQ(image->GetEntry()->GetDib().GetBytes(), picture);
        // The vertices lie behind the flags in the record, so reading four of them shows that the
        // flags took up the right number of bytes.
        EXPECT_EQ(image->GetVertexCount(), 4);
    }
    // These tests do not use the file fixture, so nothing else flushes the cache after them.
    CODImageComponent::FlushImageCache();
}

TEST(ImageRecords, BadEmbeddedBitmapsRaise) {
    const std::vector<BYTE> picture = BmpFile(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0});
    const std::vector<BYTE> good = oldRecord(3, 0, 0, picture);
    const std::size_t at = find(good, picture);
    struct Case {
        const char* name;
        std::size_t offset;
        BYTE value;
    };
    // Offsets count from the bitmap's start. The pixel offset is normally 14 + 40 = 54, so 20
    // points into the header, and 0x40 in its top byte points far past the record. A height of 100
    // needs 100 rows of 8 bytes, more than the record has left.
    const Case cases[] = {
        {"signature", 1, 'A'},
        {"offset past the record", 13, 0x40},
        {"offset before the header's end", 10, 20},
        {"height past the record", 14 + 8, 100},
        {"bit count", 14 + 14, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bad = good;
        bad[at + c.offset] = c.value;
        EXPECT_THROW(loadImageAs<CODImageComponent>(bad), CArchiveException);
    }
}

TEST(ImageRecords, APicturelessImageRoundTrips) {
    SmartPtr<CODImageComponent> image(new CODImageComponent);
    image->FitBoxToImage();
    image->SetVertexAt(2, POINT{20, 10});
    const std::vector<BYTE> bytes = store(image.get());
    const auto back = loadImageAs<CODImageComponent>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetEntry(), nullptr);
    EXPECT_EQ(store(back.get()), bytes);
    CRecordingDC dc;
    back->Draw(&dc);
    // With no entry there is nothing to paint, and the box is drawn as a polygon.
    EXPECT_NE(dc.Text().find("Polygon"), std::string::npos) << dc.Text();
    EXPECT_EQ(dc.Text().find("Picture"), std::string::npos) << dc.Text();
}

// ===================================== patterns =====================================

TEST(FillPattern, PatternBrushAndRecordsOfEitherBitmapClass) {
    auto pattern = std::make_shared<CODDib>();
    pattern->SetPicture(CPicture{2, 2, {kRed, kWhite, kWhite, kRed}});
    CODFillProperties fill;
    fill.SetBrushStyle(3);
    fill.SetPattern(pattern);
    const CBrush brush = fill.CreateBrush();
    EXPECT_EQ(brush.m_style, BS_PATTERN);
    ASSERT_TRUE(brush.m_pattern);
    EXPECT_EQ(*brush.m_pattern, pattern->GetPicture());

    const std::vector<BYTE> bytes = store(&fill);
    ASSERT_NE(find(bytes, {'C', 'O', 'D', 'D', 'i', 'b'}), std::string::npos);
    std::vector<BYTE> toolkit = bytes;
    const std::size_t name = find(toolkit, {'C', 'O', 'D', 'D', 'i', 'b'});
    // Both names have six letters, so the new one fits in place and the length stored before it
    // stays right.
    std::memcpy(toolkit.data() + name, "SECDib", 6);
    for (const auto& record : {bytes, toolkit}) {
        const auto back = loadImageAs<CODFillProperties>(record);
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->GetPattern());
        EXPECT_EQ(back->GetPattern()->GetBytes(), pattern->GetBytes());
        EXPECT_EQ(back->CreateBrush().m_style, BS_PATTERN);
        EXPECT_EQ(store(back.get()), bytes);  // written back under our own class
    }
}

// The toolkit's bitmap is converted and let go as each fill is read, and the C library hands
// its memory to what is read next, often the next fill's bitmap: in one drawing, in records read
// in turn in one load session, and in records read alone.
TEST(FillPattern, ToolkitBitmapsOfFillsReadOneAfterAnother) {
    std::vector<std::shared_ptr<CODDib>> patterns;
    std::vector<CODFillProperties> fills;
    SmartPtr<CODComponent> drawing(new CODComponent);
    for (int i = 0; i < 4; ++i) {
        auto pattern = std::make_shared<CODDib>();
        // Neighbouring fills differ: even ones are red and red, odd ones red and white. A fill
        // that wrongly got the bitmap read just before it would therefore fail the comparison.
        pattern->SetPicture(CPicture{2, 1, {kRed, i % 2 ? kWhite : kRed}});
        patterns.push_back(pattern);
        CODFillProperties& fill = fills.emplace_back();
        fill.SetBrushStyle(3);
        fill.SetColor(RGB(i, 0, 0));
        fill.SetPattern(pattern);
        CTestBox* box = MakeBox(20 * i, 0, 20 * i + 10, 10);
        box->AddProperty(fill);
        drawing->AppendChild(box);
    }
    const auto toolkit = [](std::vector<BYTE> bytes) {
        // An archive writes a class name once and afterwards refers to it by number, so replacing
        // the first occurrence renames the class for the later bitmaps as well. The bytes are a
        // copy, and the caller's stay as stored.
        std::memcpy(bytes.data() + find(bytes, {'C', 'O', 'D', 'D', 'i', 'b'}), "SECDib", 6);
        return bytes;
    };
    const auto samePattern = [&](const CODFillProperties* fill, std::size_t i) {
        return fill && fill->GetPattern() && fill->GetPattern()->GetBytes() == patterns[i]->GetBytes();
    };

    {
        SCOPED_TRACE("one drawing");
        const std::vector<BYTE> bytes = store(drawing.get());
        for (int round = 0; round < 2; ++round) {  // the second read meets the memory the first let go
            SmartPtr<CODComponent> back;
            ASSERT_NO_THROW(back = loadImageAs<CODComponent>(toolkit(bytes))) << round;
            ASSERT_TRUE(back && back->GetChildCount() == 4) << round;
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(samePattern(dynamic_cast<const CODFillProperties*>(
                                            back->GetChild(i)->FindPropertyById(OD_PROP_FILL)),
                                        std::size_t(i)))
                    << round << " " << i;
            EXPECT_EQ(store(back.get()), bytes) << round;
        }
    }
    std::vector<BYTE> records;
    {
        // The inner scope ends the storing archive before the records are used below.
        CArchive ar(records);
        for (const CODFillProperties& fill : fills) ar.WriteObject(&fill);
    }
    const std::vector<BYTE> sentRecords = toolkit(records);
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "records in one load session" : "records alone");
        for (int round = 0; round < 2; ++round) {
            // The session lives for one round, and it is declared before the archive so that it
            // also ends after it.
            std::optional<CODLoadSession> scope;
            if (session) scope.emplace();
            CArchive ar{std::span<const BYTE>(sentRecords)};
            for (std::size_t i = 0; i < fills.size(); ++i) {
                CODFillProperties* read = nullptr;
                ASSERT_NO_THROW(ar >> read) << round << " " << i;
                // The fill is released at the end of each step, so its memory is free again before
                // the next one is read, which is the situation to be tested.
                const SmartPtr<CODFillProperties> held(read);
                EXPECT_TRUE(samePattern(read, i)) << round << " " << i;
            }
        }
    }
}

}  // namespace
