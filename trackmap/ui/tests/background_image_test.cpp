// Background images through the Qt codec: the cache folder's files, the picture's size, and
// what happens to the files the user picked.
#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstdlib>

#include "../../model/tests/model_testing.h"
#include "vld/diagram/image.h"
#include "vld/not_a_file.h"
#include "vld/pipe_reader_check.h"
#include "vld/qt_image_codec.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using vld::testing::slurp;

// Each test drives the map model with the Qt codec in place of the base's. The constructor sets
// codec before gtest's SetUp runs, so whatever SetUp builds already finds it. A test writes
// pictures into its own temporary folder, loads them with Load and reads the outcome through
// Image(), the model's public fields and the cache's file names.
class BackgroundImageTest : public MapModelTest {
protected:
    BackgroundImageTest() { codec = &qtCodec; }

    // A picture of the given size saved by Qt in the format its name asks for.
    std::string Picture(const char* name, int w, int h, QColor colour = QColor(10, 200, 30)) {
        // RGB32 carries no alpha, so a lossless format gives back exactly the colour filled in.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = (dir / name).string();
        // EXPECT and not ASSERT: a fatal assertion returns nothing and does not compile in a
        // function that returns a string.
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    // Two steps in a fixed order: the file goes into the cache, then the cached picture becomes
    // the background. If caching fails, && leaves the second step out.
    bool Load(const std::string& path) { return model->CacheImageFile(path) && model->SetNewBackgroundImage(); }
    // Looked up by id on each call, so no test holds a pointer across a load. The result is null
    // when the component is missing or of another type.
    CODImageComponent* Image() { return dynamic_cast<CODImageComponent*>(model->Component(model->GetImageId())); }

    vld::qt::QtImageCodec qtCodec;
    vld::testing::TempDir dir{"kdmap-images"};
};

TEST_F(BackgroundImageTest, TheBuiltInPictureComesThroughTheCache) {
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->GetEntry()->GetDib().GetWidth(), 640);
    EXPECT_EQ(std::string(Image()->GetEntry()->GetFileName().str()), model->GetCachedBitmap());
    EXPECT_TRUE(fs::exists(model->GetCachedBitmap()));
    EXPECT_TRUE(fs::exists(model->GetCachedJpeg()));
    EXPECT_TRUE(model->m_defaultImage);
    EXPECT_FALSE(model->IsModified());
    // A map saved over the built-in picture embeds none, and neither does it after a reopen.
    ASSERT_TRUE(model->OnSaveMapFile((dir / "plain.kdm").string()));
    ASSERT_EQ(model->OnOpenMapFile((dir / "plain.kdm").string()), KD_OPEN_READ);
    EXPECT_TRUE(model->m_defaultImage);
    ASSERT_TRUE(model->OnSaveMapFile((dir / "again.kdm").string()));
    // Every JPEG file starts with these three bytes; finding them nowhere in the map shows that no
    // JPEG was embedded.
    EXPECT_EQ(slurp(dir / "again.kdm").find("\xFF\xD8\xFF"), std::string::npos);
    EXPECT_TRUE(messages.empty());
}

TEST_F(BackgroundImageTest, EachPictureTakesTheNextNameAndTheOldFilesGo) {
    // Copied before the load, because afterwards the getters name the new files.
    const std::string firstJpeg = model->GetCachedJpeg(), firstBitmap = model->GetCachedBitmap();
    // The stem runs through the last underscore and the number follows it: "x_7.bmp" gives "x_"
    // and 7, as stoi stops at the dot. The number is read, not assumed, so the test holds wherever
    // the count starts.
    const std::string stem = firstBitmap.substr(0, firstBitmap.rfind('_') + 1);
    const int n = std::stoi(firstBitmap.substr(stem.size()));
    const std::string png = Picture("a.png", 800, 600);
    ASSERT_TRUE(Load(png));
    EXPECT_EQ(model->GetCachedBitmap(), stem + std::to_string(n + 1) + ".bmp");
    EXPECT_EQ(model->GetCachedJpeg(), stem + std::to_string(n + 1) + ".jpg");
    EXPECT_FALSE(fs::exists(firstJpeg));
    EXPECT_FALSE(fs::exists(firstBitmap));
    // Only the cache's own files are deleted; the picked file stays.
    EXPECT_TRUE(fs::exists(png));
    // The picture shows at (border, border) and sets the canvas.
    EXPECT_EQ(model->m_width, 800);
    EXPECT_EQ(model->m_height, 600);
    // 800 plus a border of 20 on both sides. The corners below agree: the left edge is at 20 and
    // the bottom at 20 + 600 = 620.
    EXPECT_EQ(model->GetCanvasSize().cx, 840);
    EXPECT_EQ(Image()->GetEntry()->GetDib().GetPicture().pixels[0], RGB(10, 200, 30));
    std::vector<POINT> corners;
    Image()->GetTransformedVertices(corners);
    EXPECT_EQ(corners[0].x, 20);
    EXPECT_EQ(corners[2].y, 620);
    EXPECT_TRUE(model->IsModified());

    // A second picture under a new name: the shared image cache never hands back the first.
    ASSERT_TRUE(Load(Picture("b.bmp", 800, 600, QColor(200, 0, 0))));
    EXPECT_EQ(model->GetCachedBitmap(), stem + std::to_string(n + 2) + ".bmp");
    // Both pictures are 800 by 600, so only the colour can tell the new one from the old.
    EXPECT_EQ(Image()->GetEntry()->GetDib().GetPicture().pixels[0], RGB(200, 0, 0));
}

TEST_F(BackgroundImageTest, APickedJpegIsCopiedAndStays) {
    const std::string picked = Picture("camera.jpg", 320, 240);
    const std::string bytes = slurp(picked);
    ASSERT_TRUE(Load(picked));
    EXPECT_EQ(slurp(picked), bytes);
    EXPECT_EQ(slurp(model->GetCachedJpeg()), bytes);  // copied as it is, not encoded again
    // Another load deletes the previous cache files, and the picked JPEG must not be among them.
    ASSERT_TRUE(Load(Picture("next.png", 320, 240)));
    EXPECT_EQ(slurp(picked), bytes);
}

// A picture opens under the name the file system has, whatever its bytes; a picked JPEG is
// copied from that very name.
TEST_F(BackgroundImageTest, APictureOfAnyNameOpens) {
    // In the first name the byte e9 is followed by a space, which is not valid UTF-8; the second
    // name is valid UTF-8.
    const struct {
        const char* name;
        const char* format;
        QColor colour;
    } rows[] = {
        {"caf\xe9 R&D.png", "PNG", QColor(200, 0, 0)},
        {"\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0 \xe5\x9c\xb0\xe5\x9b\xbe.jpg", "JPG", QColor(0, 0, 200)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(row.colour);
        QByteArray bytes;
        // The picture is encoded in memory and written under a std path, so the test never needs a
        // QString for the name. A buffer has no suffix, hence the explicit format.
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, row.format, 100));
        vld::testing::writeFile(dir / row.name, bytes.toStdString());
        ASSERT_TRUE(Load((dir / row.name).string()));
        EXPECT_EQ(model->m_width, 320);
        const COLORREF shown = Image()->GetEntry()->GetDib().GetPicture().pixels[0];
        // JPEG may shift the colour a little even at quality 100, so red and blue together may be
        // off by 8. The other row's picture would be off by 400.
        EXPECT_LE(std::abs(GetBValue(shown) - row.colour.blue()) + std::abs(GetRValue(shown) - row.colour.red()), 8);
    }
    // The cache still holds the last row's picture, the JPEG, byte for byte.
    EXPECT_EQ(slurp(model->GetCachedJpeg()), slurp(dir / rows[1].name));
}

TEST_F(BackgroundImageTest, ASmallerPictureResetsTheReferences) {
    // One side smaller than the current picture is enough for a reset: 320x480 is narrower and
    // 640x200 lower. The same size or a larger one keeps the references.
    struct Case {
        int w, h;
        bool reset;
    } cases[] = {{640, 480, false}, {1024, 768, false}, {320, 480, true}, {640, 200, true}};
    for (const Case& c : cases) {
        model->Reset();
        model->Component(model->GetOriginMarkerId())->Translate(30, -30);
        model->UpdateReferencePoints();
        // Proves that the marker's move reached m_origin; otherwise a 0 after the load would say
        // nothing about a reset.
        ASSERT_EQ(model->m_origin.x, 30);
        ASSERT_TRUE(Load(Picture("s.png", c.w, c.h)));
        model->UpdateReferencePoints();
        EXPECT_EQ(model->m_origin.x, c.reset ? 0 : 30) << c.w << "x" << c.h;
        if (c.reset) {
            // After a reset the range spans the new picture's width, 320 or 640.
            EXPECT_EQ(model->m_range.x, c.w);
        }
    }
}

TEST_F(BackgroundImageTest, FailuresLeaveTheBackgroundAlone) {
    // A file no codec reads.
    vld::testing::writeFile(dir / "bad.png", "not a picture");
    EXPECT_FALSE(model->CacheImageFile((dir / "bad.png").string()));
    EXPECT_FALSE(model->CacheImageFile((dir / "none.png").string()));
    // A cached bitmap that went away.
    ASSERT_TRUE(model->CacheImageFile(Picture("c.png", 100, 100)));
    // Removed between the two steps, which is why this test does not use Load.
    fs::remove(model->GetCachedBitmap());
    EXPECT_FALSE(model->SetNewBackgroundImage());
    // One message in all: the two refused files above gave none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "SetNewBackgroundImage() - Load failed: " + model->GetCachedBitmap());
    EXPECT_EQ(model->m_width, 640);
    EXPECT_EQ(Image()->GetEntry()->GetDib().GetWidth(), 640);
}

// File > Load Image given a pipe, a folder, a device, ...: refused at once with errno saying
// why, the background kept; the next picture loads.
TEST_F(BackgroundImageTest, WhatIsNotAFileIsRefusedAtOnce) {
    // n gives each row a path of its own; width is the width the background should still have when
    // the row is refused.
    int n = 0, width = 640;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        const std::string path = (dir / ("thing" + std::to_string(n++) + ".png")).string();
        row.make(path);
        // Both start at the values the checks reject, so a call that never ran cannot pass.
        bool cached = true;
        int error = 0;
        ASSERT_TRUE(vld::testing::ReturnsOnAPipe(path, [&] {
            // Successful calls need not clear errno, so it is zeroed before the call and read
            // right after it, before anything else can change it.
            errno = 0;
            cached = model->CacheImageFile(path);
            error = errno;
        }));
        EXPECT_FALSE(cached);
        EXPECT_NE(error, 0);
        EXPECT_EQ(Image()->GetEntry()->GetDib().GetWidth(), width);
        // n has already been raised, so the widths run 101, 102 and so on. Each differs from the
        // last, which shows that the new picture really replaced the old.
        width = 100 + n;
        ASSERT_TRUE(Load(Picture("next.png", width, 100)));
        EXPECT_EQ(Image()->GetEntry()->GetDib().GetWidth(), width);
    }
}

TEST_F(BackgroundImageTest, AMapsPictureIsShownAndTravelsOnUnchanged) {
    const std::string jpeg = Picture("map.jpg", 400, 300, QColor(0, 0, 250));
    IKDTParser* p = model->GetParser();
    // The canvas is given the picture's own size, 400 by 300, before the map is saved through the
    // parser.
    p->SetNumber("CANVAS", "x", 400);
    p->SetNumber("CANVAS", "y", 300);
    p->SetImagePath(jpeg.c_str());
    ASSERT_EQ(p->Save((dir / "pic.kdm").string().c_str()), S_OK);
    ASSERT_EQ(model->OnOpenMapFile((dir / "pic.kdm").string()), KD_OPEN_READ);
    EXPECT_FALSE(model->m_defaultImage);
    EXPECT_EQ(model->m_width, 400);
    EXPECT_EQ(Image()->GetEntry()->GetDib().GetWidth(), 400);
    EXPECT_EQ(Image()->GetEntry()->GetDib().GetHeight(), 300);
    // No temporary picture is left in the cache folder once the map is open.
    EXPECT_FALSE(fs::exists(fs::path(model->GetImageCacheFolder()) / "TempBackgroundImage.jpg"));
    EXPECT_FALSE(model->IsModified());
    ASSERT_TRUE(model->OnSaveMapFile((dir / "again.kdm").string()));
    // The whole JPEG is found in the saved map as one run of bytes, so it was not encoded again.
    EXPECT_NE(slurp(dir / "again.kdm").find(slurp(jpeg)), std::string::npos);
    EXPECT_TRUE(fs::exists(jpeg));
    EXPECT_TRUE(messages.empty());
}

}  // namespace
