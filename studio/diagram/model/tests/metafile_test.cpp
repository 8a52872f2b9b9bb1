/*
 * Checks a diagram component that shows an enhanced metafile: how it takes a picture, draws it and
 * passes through an archive. The tests build it from SampleEmf bytes, then either draw into a
 * recording device context and search its text for the expected calls, or store it and compare
 * bytes. Create has to come before the frame can be set, and a metafile has to be attached before
 * its logical size can be asked.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_support.h"
#include "corpus/drawing.h"
#include "vld/diagram/metafile.h"
#include "vld/recording_dc.h"

namespace {

using vld::diagram::corpus::SampleEmf;

// One logical unit per millimetre.
class MillimetreRuler : public IODRuler {
public:
    BOOL ConvertToLogical(WORD unit, float value, float& logical, int) const override {
        if (unit != kMillimetres) return FALSE;
        logical = value;
        return TRUE;
    }
};

SmartPtr<CODMetafileComponent> loadMetafile(const std::vector<BYTE>& bytes) {
    CArchive ar{std::span<const BYTE>(bytes)};
    CODMetafileComponent* read = nullptr;
    ar >> read;
    return SmartPtr<CODMetafileComponent>(read);
}

SmartPtr<CODMetafileComponent> withPicture(RECT frame = {0, 0, 5000, 2000}) {
    SmartPtr<CODMetafileComponent> m(new CODMetafileComponent);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    // The 100 × 40 box has the 5:2 shape of the default 5000 × 2000 frame, so the picture fills it
    // undistorted.
    EXPECT_TRUE(m->Create(POINT{0, 0}, POINT{100, 40}));
    auto emf = CEnhMetafile::FromBytes(SampleEmf(frame));
    EXPECT_TRUE(m->AttachMetafile(emf));
    EXPECT_EQ(emf, nullptr);
    return m;
}

TEST(Metafile, CreationFrameAndAttachment) {
    SmartPtr<CODMetafileComponent> m(new CODMetafileComponent);
    EXPECT_FALSE(m->SetFrameRect(POINT{0, 0}, POINT{1, 1}));  // no vertices yet
    EXPECT_EQ(m->GetVertexCount(), 0);
    ASSERT_TRUE(m->Create(POINT{10, 20}, POINT{110, 60}));
    EXPECT_EQ(m->GetType(), "Metafile");
    EXPECT_EQ(m->GetName(), "Metafile");
    EXPECT_EQ(m->GetBounds(), CRect(10, 20, 110, 60));
    EXPECT_TRUE(m->FindPropertyById(OD_PROP_LINE) && m->FindPropertyById(OD_PROP_FILL));

    RECT frame;
    MillimetreRuler ruler;
    EXPECT_FALSE(m->GetFrameLogical(&ruler, frame));  // no metafile
    auto emf = CEnhMetafile::FromBytes(SampleEmf({1000, 2000, 6000, 4000}));
    ASSERT_TRUE(m->AttachMetafile(emf));
    auto second = CEnhMetafile::FromBytes(SampleEmf({0, 0, 1, 1}));
    EXPECT_FALSE(m->AttachMetafile(second));
    EXPECT_NE(second, nullptr);  // the caller keeps it
    EXPECT_FALSE(m->GetFrameLogical(nullptr, frame));
    // 50.00 mm × 20.00 mm from the frame's origin.
    ASSERT_TRUE(m->GetFrameLogical(&ruler, frame));
    // The corner is the component's own (10,20), not the picture's (1000,2000): 10 + 50 = 60 and
    // 20 + 20 = 40.
    EXPECT_EQ(CRect(frame), CRect(10, 20, 60, 40));

    // A copy holds its own metafile.
    SmartPtr<CODComponent> copy(m->Clone());
    const auto* c = static_cast<CODMetafileComponent*>(copy.get());
    ASSERT_TRUE(c->GetMetafile());
    EXPECT_NE(c->GetMetafile(), m->GetMetafile());
    EXPECT_EQ(c->GetMetafile()->Bytes(), m->GetMetafile()->Bytes());
}

TEST(Metafile, DrawsItsBoundsAndPlaysIntoThemAxisAligned) {
    auto m = withPicture();
    CRecordingDC dc;
    m->Draw(&dc);
    const std::string text = dc.Text();
    EXPECT_NE(text.find("Rectangle 0,0,100,40"), std::string::npos) << text;
    // The frame of 500 × 200 reference pixels fills the 100 × 40 box.
    EXPECT_NE(text.find("Polyline (0,0) (100,40)"), std::string::npos) << text;
    EXPECT_NE(text.find("Rectangle 20,20,40,40"), std::string::npos) << text;

    // Angles are in tenths of a degree. A quarter turn about (50,20) swaps the half extents 50 and
    // 20, so x runs over 50 ± 20 and y over 20 ± 50.
    m->Rotate(900, 50.0f, 20.0f, 1, 1);
    const CRect bounds = m->GetBounds();
    EXPECT_EQ(bounds, CRect(30, -30, 70, 70));
    dc.Clear();
    m->Draw(&dc);
    // The picture is stretched over the upright bounds and not turned: its line still runs from
    // top left to bottom right.
    EXPECT_NE(dc.Text().find("Polyline (30,-30) (70,70)"), std::string::npos) << dc.Text();

    m->SetTrackingMode(TRUE);
    dc.Clear();
    m->Draw(&dc);
    EXPECT_EQ(dc.Text().find("Polyline"), std::string::npos) << dc.Text();
}

TEST(Metafile, RecordsKeepTheBytesExactly) {
    auto m = withPicture();
    const std::vector<BYTE> bytes = store(m.get());
    const auto back = loadMetafile(bytes);
    ASSERT_TRUE(back && back->GetMetafile());
    EXPECT_EQ(back->GetMetafile()->Bytes(), m->GetMetafile()->Bytes());
    EXPECT_EQ(store(back.get()), bytes);

    // Without a metafile: n = 0, read back without one.
    SmartPtr<CODMetafileComponent> empty(new CODMetafileComponent);
    empty->Create(POINT{0, 0}, POINT{5, 5});
    const std::vector<BYTE> none = store(empty.get());
    EXPECT_EQ(std::vector<BYTE>(none.end() - 8, none.end()), (std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(loadMetafile(none)->GetMetafile(), nullptr);

    // Garbage of the stated size leaves no metafile: only the rectangle is drawn.
    std::vector<BYTE> garbage = bytes;
    // The metafile's bytes close the record, so counting back from the end finds their start
    // whatever precedes them.
    const std::size_t at = garbage.size() - m->GetMetafile()->Bytes().size();
    // An EMF header has two DWORDs and two RECTs before the signature: 4 + 4 + 16 + 16 = 40.
    garbage[at + 40] ^= 0xFF;  // the signature
    const auto broken = loadMetafile(garbage);
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->GetMetafile(), nullptr);
    CRecordingDC dc;
    broken->Draw(&dc);
    EXPECT_NE(dc.Text().find("Rectangle 0,0,100,40"), std::string::npos);
    EXPECT_EQ(dc.Text().find("Polyline"), std::string::npos);

    // A size beyond the record raises.
    std::vector<BYTE> tooLong = bytes;
    // The byte count sits in the four bytes before the metafile, low byte first, so this is its
    // third byte; 0x10 there states at least 1,048,576 bytes.
    tooLong[at - 2] = 0x10;
    EXPECT_THROW(loadMetafile(tooLong), CArchiveException);
}

TEST(Metafile, LoadsFiles) {
    const auto dir = std::filesystem::temp_directory_path() / ("vld_emf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<BYTE> emf = SampleEmf({0, 0, 100, 100});
    // The stream is a temporary, closed at the end of the statement, so the bytes are written
    // before LoadMetafile opens the file.
    std::ofstream(dir / "a.emf", std::ios::binary).write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
    std::ofstream(dir / "b.emf", std::ios::binary) << "not a metafile";
    auto m = withPicture();
    EXPECT_TRUE(m->LoadMetafile((dir / "a.emf").c_str()));
    EXPECT_EQ(m->GetMetafile()->Bytes(), emf);
    // A failed load also drops the picture held before it.
    EXPECT_FALSE(m->LoadMetafile((dir / "b.emf").c_str()));
    EXPECT_EQ(m->GetMetafile(), nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
