// The image tool: a file chosen through the dialog port becomes the pending picture, placed
// by the next click.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gesture_driver.h"
#include "scripted_file_dialog.h"
#include "vld/msgbox.h"

namespace {

namespace fs = std::filesystem;

// Appends the low byte first, the order both picture formats use: 62 in four bytes becomes 3E 00
// 00 00.
void put(std::vector<BYTE>& v, DWORD x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(BYTE(x >> (8 * i)));
}

// A 2 x 1 picture of 24 bits.
std::vector<BYTE> smallBmp() {
    // The 14-byte file header and the 40-byte picture header put the pixels at offset 54. One row
    // of two 3-byte pixels takes 6 bytes and is padded to 8, a multiple of four, so the whole file
    // is 62 bytes.
    std::vector<BYTE> v = {'B', 'M'};
    put(v, 14 + 40 + 8, 4);
    put(v, 0, 4);
    put(v, 14 + 40, 4);
    for (DWORD x : {40u, 2u, 1u}) put(v, x, 4);
    put(v, 1, 2);
    put(v, 24, 2);
    for (int i = 0; i < 6; ++i) put(v, 0, 4);
    for (BYTE b : {1, 2, 3, 4, 5, 6, 0, 0}) v.push_back(b);
    return v;
}

// A metafile whose frame is 0..2540 by 0..1270 hundredths of a millimetre, with one line.
std::vector<BYTE> smallEmf() {
    std::vector<DWORD> w(22, 0);
    w[0] = 1;
    w[1] = 88;
    w[8] = 2540, w[9] = 1270;
    w[10] = 0x464D4520;
    w[14] = 2;
    w[18] = 1000, w[19] = 1000, w[20] = 100, w[21] = 100;
    // The second word of each record is its own length in bytes: 44 for the first eleven words, 20
    // for the last five.
    for (DWORD x : {4u, 44u, 0u, 0u, 0u, 0u, 2u, 0u, 0u, 500u, 200u, 14u, 20u, 0u, 16u, 20u}) w.push_back(x);
    // Filled in last, since the total length depends on the records: 22 header words and 16 more
    // make 38 words, or 152 bytes.
    w[12] = DWORD(4 * w.size());
    std::vector<BYTE> out;
    for (DWORD x : w) put(out, x, 4);
    return out;
}

// Gives the controller a scripted dialog, whose queued answers replace the user's choice, and a
// scratch directory for the picture files. The process id in the directory's name keeps test
// programs running at the same time apart.
class ImageToolTest : public GestureTest {
public:
    void SetUp() override {
        GestureTest::SetUp();
        dir = fs::temp_directory_path() / ("vld_image_tool_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ctl()->SetFileDialog(&dialog);
    }
    void TearDown() override {
        // The controller was given the address of a member that is destroyed before the base
        // fixture's view, so the dialog is detached first.
        ctl()->SetFileDialog(nullptr);
        GestureTest::TearDown();
        fs::remove_all(dir);
    }
    std::string write(const char* name, const std::vector<BYTE>& bytes) {
        const fs::path p = dir / name;
        // The temporary stream closes at the end of this statement, so the file is written out
        // before its path is handed to the dialog.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    int children() const { return static_cast<int>(model->GetChildCount()); }

    fs::path dir;
    ScriptedFileDialog dialog;
};

TEST_F(ImageToolTest, AskedFileIsPlacedByTheNextClick) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<BYTE> bytes;
        const char* made;
    };
    const Case cases[] = {
        {"bitmap", "a.bmp", smallBmp(), "CODImageComponent"},
        {"device-independent bitmap", "b.DIB", smallBmp(), "CODImageComponent"},
        {"metafile, any case", "c.EmF", smallEmf(), "CODMetafileComponent"},
    };
    // The cases share one model, so the child count before a click is also the index of the
    // picture that click adds: 0, 1, then 2.
    for (const Case& k : cases) {
        dialog.answers.push_back(write(k.file, k.bytes));
        command(ID_OD_TOOL_IMAGE);
        ASSERT_EQ(state(), CODController::ImageTool) << k.name;
        EXPECT_EQ(host.Cursor(), "1020") << k.name;
        ASSERT_NE(ctl()->GetPendingComponent(), nullptr) << k.name;
        EXPECT_STREQ(ctl()->GetPendingComponent()->GetRuntimeClass()->m_lpszClassName, k.made) << k.name;
        const int before = children();
        click(200, 150);
        EXPECT_EQ(state(), CODController::Idle) << k.name;
        ASSERT_EQ(children(), before + 1) << k.name;
        CODComponent* placed = model->GetChild(before);
        EXPECT_STREQ(placed->GetRuntimeClass()->m_lpszClassName, k.made) << k.name;
        const CPoint c = placed->GetBounds().CenterPoint();
        // One unit of slack allows for halving an odd width or height.
        EXPECT_LE(std::abs(c.x - 200), 1) << k.name;
        EXPECT_LE(std::abs(c.y - 150), 1) << k.name;
        EXPECT_EQ(ctl()->GetPendingComponent(), nullptr) << k.name;
    }
    ASSERT_FALSE(dialog.asked.empty());
    EXPECT_EQ(dialog.asked[0].defaultExtension, "bmp");
    EXPECT_EQ(dialog.asked[0].filter,
              "Bitmap Files (*.bmp;*.dib)|*.bmp;*.dib|Icon Files (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|"
              "All Files (*.*)|*.*||");
    // One entry for each of the three placements; arming the tool records nothing.
    EXPECT_EQ(undoCount(), 3);
}

// The metafile's box is its frame in logical units: 2:1 like the frame, not the 100 x 100 it
// was prepared with.
TEST_F(ImageToolTest, AMetafileTakesItsFramesProportions) {
    dialog.answers.push_back(write("m.emf", smallEmf()));
    command(ID_OD_TOOL_IMAGE);
    ASSERT_NE(ctl()->GetPendingComponent(), nullptr);
    const CRect b = ctl()->GetPendingComponent()->GetBounds();
    EXPECT_NE(b.Width(), 100);
    // 2540 / 1270 = 2, with a tolerance for sides rounded to whole units.
    EXPECT_NEAR(double(b.Width()) / b.Height(), 2.0, 0.05);
}

TEST_F(ImageToolTest, NothingLoadedLeavesTheToolUnarmed) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"cancel", std::nullopt},
        {"damaged bitmap", write("bad.bmp", {'B', 'M', 1, 2, 3})},
        {"damaged metafile", write("bad.emf", {1, 2, 3, 4})},
        {"missing file", (dir / "none.bmp").string()},
    };
    std::vector<std::string> told;
    // Collects the texts and answers OK at once, so no box waits for a user. The lambda refers to
    // a local vector, so the presenter has to be reset before the test returns.
    vld::ui::setMessageBoxPresenter([&told](const std::string& text, const std::string&, unsigned) {
        told.push_back(text);
        return int(vld::ui::IDOK);
    });
    for (const Case& k : cases) {
        told.clear();
        // An empty optional plays a cancelled dialog, which must stay silent; the other answers
        // are paths and must each produce one message.
        dialog.answers.push_back(k.answer);
        command(ID_OD_TOOL_IMAGE);
        EXPECT_EQ(state(), CODController::Idle) << k.name;
        EXPECT_EQ(ctl()->GetPendingComponent(), nullptr) << k.name;
        // A chosen file that is not taken is said.
        EXPECT_EQ(told, k.answer ? std::vector<std::string>{"The file " + *k.answer + " could not be read as a picture."}
                                 : std::vector<std::string>{})
            << k.name;
    }
    vld::ui::setMessageBoxPresenter({});
    // Without a dialog the command does nothing.
    ctl()->SetFileDialog(nullptr);
    command(ID_OD_TOOL_IMAGE);
    EXPECT_EQ(state(), CODController::Idle);
}

TEST_F(ImageToolTest, ARightReleaseDropsThePendingPicture) {
    dialog.answers.push_back(write("a.bmp", smallBmp()));
    command(ID_OD_TOOL_IMAGE);
    // This extra reference keeps the picture alive after the drop, so its count can be read: 1
    // means the controller has released its own.
    SmartPtr<CODComponent> pending(ctl()->GetPendingComponent());
    ASSERT_TRUE(pending);
    rrelease(100, 100);
    EXPECT_EQ(state(), CODController::Idle);
    EXPECT_EQ(ctl()->GetPendingComponent(), nullptr);
    EXPECT_EQ(pending->GetRefCount(), 1);
    EXPECT_EQ(children(), 0);
}

}  // namespace
