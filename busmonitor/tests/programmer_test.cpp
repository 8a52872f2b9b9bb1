// The device programmer on the simulated racks: a device erased into its boot state, its boot
// EEPROM written from an image file, and the device back after a rack reset.
#include <QSignalSpy>

#include "Dialog.h"
#include "AQ6Ldr.h"
#include "JRack.h"
#include "Programmer.h"
#include "elf_builder.h"
#include "fixture.h"
#include "vld/testing.h"

namespace busmontest {
namespace {

using namespace jbusmon;

class ProgrammerTest : public BusTest {
protected:
    vld::time::FakeSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};
    vld::testing::TempDir dir{"jbusmon-programmer"};

    std::string imageFile(bool withCode = true) {
        elftest::ElfBuilder b;
        if (withCode) {
            b.AddSection("seg_vect", 0x0, elftest::Words(4));
            b.AddSection("seg_pmco", 0x1C000, elftest::Words(0x30, 0x100));
        }
        b.AddSection("seg_dmda", 0x8000, elftest::Bytes(64, 0x11));
        const auto bytes = b.Build();
        const auto path = dir / (withCode ? "code.dxe" : "data.dxe");
        vld::testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path.string();
    }
    std::unique_ptr<DeviceProgrammer> programmer(int code, bool preselected) {
        auto p = std::make_unique<DeviceProgrammer>(kUsb, code, preselected, false);
        p->ask = [this](const std::string& text, unsigned type) {
            messages.push_back(text);
            return (type & 0xF) == vld::ui::MB_YESNO ? int(vld::ui::IDYES) : int(vld::ui::IDOK);
        };
        return p;
    }
};

TEST_F(ProgrammerTest, EraseProgramAndTheDeviceComesBack) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 80)})};
    start(cfg, kUsb);
    const auto owner = programmer(0, false);
    DeviceProgrammer& p = *owner;
    p.SelectType(1);
    ASSERT_EQ(p.devices().size(), 1u);
    EXPECT_EQ(p.devices()[0].text, "KY2_1    Ver=80");
    EXPECT_TRUE(p.programmers().empty());

    ASSERT_TRUE(p.Erase());
    EXPECT_EQ(messages, (std::vector<std::string>{"Are you sure you want to erase this device now?",
                                                  "Device successfully erased."}));
    EXPECT_TRUE(p.devices().empty());
    ASSERT_EQ(p.programmers().size(), 1u);
    EXPECT_EQ(p.programmers()[0].text, "H21K_(1)    Ver=80");
    EXPECT_EQ(p.deviceCode(), 2);

    messages.clear();
    const std::string file = imageFile();
    ASSERT_TRUE(p.Program(file)) << p.failure();
    EXPECT_EQ(messages.back(), "Device programmed.");
    // The EEPROM holds the builder's image word for word.
    std::vector<Segment> segments;
    std::string error;
    ASSERT_TRUE(ReadBootSegments(file, &segments, &error));
    const auto image = BuildBootImage(segments, &error);
    ASSERT_TRUE(image);
    std::map<std::uint32_t, std::uint16_t> expected;
    for (std::uint32_t i = 0; i < 3; ++i)
        expected[i * 2] = image->header()[i];
    for (const BootImage::Word& w : image->body)
        expected[w.address] = w.value;
    EXPECT_EQ(sim().device(1, 0)->eeprom, expected);
    // The reconnection reset the rack: the device runs its new code as itself again.
    EXPECT_EQ(sim().device(1, 0)->cfg.busId, 36);
    p.SelectType(1);
    ASSERT_EQ(p.devices().size(), 1u);
    EXPECT_EQ(p.devices()[0].text, "KY2_1    Ver=336");
}

TEST_F(ProgrammerTest, AWrongGuardOrAnImageWithoutCodeWritesNothing) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 80)})};
    start(cfg, kUsb);
    ASSERT_EQ(jKillCode(36, 1 << 16 | 1, 0x1234), 0);
    EXPECT_EQ(sim().device(1, 0)->cfg.busId, 36) << "a wrong guard is ignored";
    const auto owner = programmer(2, true);
    DeviceProgrammer& p = *owner;
    EXPECT_EQ(p.deviceLabel(), "KY2_1");
    EXPECT_EQ(p.type(), 1);
    p.Refresh();
    ASSERT_TRUE(p.Erase());
    EXPECT_TRUE(messages.empty()) << "preselected: no question";
    ASSERT_EQ(p.programmers().size(), 1u);
    EXPECT_FALSE(p.Program(imageFile(false)));
    EXPECT_EQ(messages.back(), "The DSP code file holds no boot code segment.");
    EXPECT_TRUE(sim().device(1, 0)->eeprom.empty());
    // A segment larger than the image reader hands out: refused with the reader's text.
    elftest::ElfBuilder big;
    big.AddSection("seg_vect", 0, elftest::Words(4));
    big.AddSection("seg_pmco", 0x1000, elftest::Bytes(AQ6Ldr::kResultBytes + 6, 0x42));
    const auto bytes = big.Build();
    vld::testing::writeFile(dir / "big.dxe", std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(p.Program((dir / "big.dxe").string()));
    EXPECT_EQ(messages.back(), "Cannot locate the program segment: seg_pmco");
    EXPECT_TRUE(sim().device(1, 0)->eeprom.empty());
    EXPECT_FALSE(p.Program(""));
    EXPECT_EQ(messages.back(), "Please select a DSP code file.");
    EXPECT_FALSE(p.Program((dir / "absent.dxe").string()));
    EXPECT_EQ(messages.back(), "Unable to open DSP code file.");
}

TEST(ProgrammerTypes, TwentyRowsByTypeCode) {
    const auto& t = ProgrammerTypes();
    ASSERT_EQ(t.size(), 20u);
    EXPECT_EQ(t[0], "KT2");
    EXPECT_EQ(t[1], "KY2");
    EXPECT_EQ(t[5], "KJ1");
    EXPECT_EQ(t[10], "KQ5");
    EXPECT_EQ(t[14], "...");
    EXPECT_EQ(t[15], "KW2");
    EXPECT_EQ(t[19], "KW6");
}

}  // namespace
}  // namespace busmontest

namespace busmontest {
namespace {

class ProgrammerDialogTest : public ProgrammerTest {};

TEST_F(ProgrammerDialogTest, UpdateModeRunsThroughByItselfAndCloses) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 80)})};
    start(cfg, kUsb);
    // The firmware file where the update looks for it.
    const std::filesystem::path folder = FirmwareFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(imageFile(), folder / "KY2Pod.dxe", std::filesystem::copy_options::overwrite_existing);
    {
        CH21KDlg dialog(kUsb, 2, true, true);
        QSignalSpy ended(&dialog, &CH21KDlg::programmingEnded);
        std::vector<bool> doneEnabled;
        QObject::connect(&dialog, &CH21KDlg::status, &dialog,
                         [&] { doneEnabled.push_back(dialog.control(1)->isEnabled()); });
        dialog.show();
        ASSERT_TRUE(ended.wait(30000)) << ::testing::PrintToString(messages);
        EXPECT_TRUE(ended.takeFirst().at(0).toBool());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_FALSE(doneEnabled.empty());
        for (bool enabled : doneEnabled)
            EXPECT_FALSE(enabled) << "Done stays disabled while the writer runs";
        EXPECT_TRUE(dialog.programmer().programmed());
    }
    EXPECT_TRUE(messages.empty()) << "update mode asks nothing: " << ::testing::PrintToString(messages);
    EXPECT_EQ(sim().device(1, 0)->cfg.busId, 36);
    EXPECT_FALSE(sim().device(1, 0)->eeprom.empty());
    std::filesystem::remove_all(Stage() / "TAvixEx");
}

}  // namespace
}  // namespace busmontest
