// The device programmer on the simulated racks: a device erased into its boot state, its boot
// EEPROM written from an image file, and the device back after a rack reset.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "Dialog.h"
#include "AQ6Ldr.h"
#include "JRack.h"
#include "Programmer.h"
#include "elf_builder.h"
#include "fixture.h"
#include "vld/quiet_icons_check.h"
#include "vld/testing.h"

namespace busmontest {
namespace {

using namespace jbusmon;

// Shared base of the programmer tests. It routes pauses to a fake sleeper, builds image files in a
// temporary folder and hands out programmers whose questions are answered by a callback and
// recorded in `messages`.
class ProgrammerTest : public BusTest {
protected:
    vld::time::FakeSleeper sleeper;
    // `scoped` takes a reference to `sleeper`, so it has to be declared after it: members are
    // built in this order and destroyed in reverse, which ends the replacement before the sleeper
    // goes away.
    vld::time::ScopedSleeper scoped{sleeper};
    vld::testing::TempDir dir{"jbusmon-programmer"};

    // With code, the image has the two segments seg_vect and seg_pmco besides its data; without,
    // only seg_dmda is left, which the programmer refuses as holding no boot code. The two kinds
    // have different file names, so one test can use both.
    std::string imageFile(bool withCode = true) {
        elftest::ElfBuilder b;
        if (withCode) {
            b.AddSection("seg_vect", 0x0, elftest::Words(4));
            b.AddSection("seg_pmco", 0x1C000, elftest::Words(0x30, 0x100));
        }
        b.AddSection("seg_dmda", 0x8000, elftest::Bytes(64, 0x11));
        const auto bytes = b.Build();
        const auto path = dir / (withCode ? "code.dxe" : "data.dxe");
        // The string is built from a range, which keeps the zero bytes of the image.
        vld::testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path.string();
    }
    // An image whose section table is intact but whose program segment's data lies past the
    // end of the file, as a cut download leaves it.
    std::string damagedImageFile() {
        elftest::ElfBuilder b;
        b.AddSection("seg_vect", 0x0, elftest::Words(4));
        b.AddSection("seg_pmco", 0x1C000, elftest::Words(0x30, 0x100));
        auto bytes = b.Build();
        // Bytes 32 to 35 of a 32-bit ELF header hold the offset of the section header table,
        // lowest byte first. The top byte is widened to unsigned before its shift so that it
        // cannot run into the sign bit of an int.
        const std::uint32_t shoff =
            bytes[32] | bytes[33] << 8 | bytes[34] << 16 | std::uint32_t(bytes[35]) << 24;
        // Byte 16 of a section header is the file offset of its data. Entry 0 of the table is the
        // empty one ELF requires and entry 1 is seg_vect, so entry 2 is seg_pmco. With 40-byte
        // headers the patch lands at shoff + 96, and the new offset lies 0x1000 past the end of
        // the file.
        elftest::Put32(bytes, shoff + 2 * elftest::ElfBuilder::kSectionHeader + 16,
                       static_cast<std::uint32_t>(bytes.size()) + 0x1000);
        const auto path = dir / "damaged.dxe";
        vld::testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path.string();
    }
    // What the EEPROM holds after the image in `file` was written whole.
    static std::map<std::uint32_t, std::uint16_t> Expected(const std::string& file) {
        // Failures are recorded with EXPECT because the ASSERT macros return without a value and
        // cannot be used in a function that returns a map.
        std::vector<Segment> segments;
        std::string error;
        EXPECT_TRUE(ReadBootSegments(file, &segments, &error)) << error;
        const auto image = BuildBootImage(segments, &error);
        EXPECT_TRUE(image) << error;
        std::map<std::uint32_t, std::uint16_t> expected;
        // The failed expectation above does not leave the function, so this return keeps the empty
        // image from being dereferenced. The caller then compares against an empty map.
        if (!image)
            return expected;
        // Addresses count bytes and the words are 16 bits wide, so the three header words go to 0,
        // 2 and 4. The body words carry their own addresses.
        for (std::uint32_t i = 0; i < 3; ++i)
            expected[i * 2] = image->header()[i];
        for (const BootImage::Word& w : image->body)
            expected[w.address] = w.value;
        return expected;
    }
    // `code` picks the device, and `preselected` tells whether it was chosen beforehand or is to
    // be picked from the lists. The callback captures the fixture, so the programmer must not
    // outlive the test.
    std::unique_ptr<DeviceProgrammer> programmer(int code, bool preselected, int iface = kUsb) {
        auto p = std::make_unique<DeviceProgrammer>(iface, code, preselected, false);
        p->ask = [this](const std::string& text, unsigned type) {
            messages.push_back(text);
            // The low four bits of the type hold the set of buttons. Masking them keeps icon flags
            // in the higher bits from hiding a Yes/No question.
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
    // The argument is a row of ProgrammerTypes(), where row 1 is KY2. Selecting a type fills the
    // list of devices of that type.
    p.SelectType(1);
    ASSERT_EQ(p.devices().size(), 1u);
    EXPECT_EQ(p.devices()[0].text, "KY2_1    Ver=80");
    EXPECT_TRUE(p.programmers().empty());

    ASSERT_TRUE(p.Erase());
    EXPECT_EQ(messages, (std::vector<std::string>{"Are you sure you want to erase this device now?",
                                                  "Device successfully erased."}));
    // Erasing moves the device from one list to the other: it no longer answers as a KY2 but as a
    // boot programmer, still with version 80.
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
    // The expected words come from the same reader and builder that the programmer's image goes
    // through. The comparison therefore checks the writing, not the building, of the image.
    const auto image = BuildBootImage(segments, &error);
    ASSERT_TRUE(image);
    std::map<std::uint32_t, std::uint16_t> expected;
    for (std::uint32_t i = 0; i < 3; ++i)
        expected[i * 2] = image->header()[i];
    for (const BootImage::Word& w : image->body)
        expected[w.address] = w.value;
    // Comparing whole maps also catches a word written at an address outside the image.
    EXPECT_EQ(sim().device(1, 0)->eeprom, expected);
    // The reconnection reset the rack: the device runs its new code as itself again.
    EXPECT_EQ(sim().device(1, 0)->cfg.busId, 36);
    // Selecting the type again fills the list from the bus as it is after the reset. The version
    // has changed from 80 to 336, which shows that the device now runs the code just written.
    p.SelectType(1);
    ASSERT_EQ(p.devices().size(), 1u);
    EXPECT_EQ(p.devices()[0].text, "KY2_1    Ver=336");
}

// The staging tree's firmware folder holds a usable image under every firmware file name, so
// "Update" is offered and runs on the simulated racks.
TEST_F(ProgrammerTest, TheStagedFirmwareFolderServesEveryFirmwareName) {
    const char* stage = std::getenv("VLD_STAGE");
    // The path below is built from this pointer, so a null has to end the test here.
    ASSERT_NE(stage, nullptr);
    // EXPECT in the loop lets one run report all unusable files by name.
    for (const char* name : kFirmwareFiles) {
        std::string error;
        EXPECT_TRUE(ReadBootImage((std::filesystem::path(stage) / "TAvixEx" / "KTProg" / name).string(), &error))
            << name << ": " << error;
    }
}

TEST_F(ProgrammerTest, AWrongGuardOrAnImageWithoutCodeWritesNothing) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 80)})};
    start(cfg, kUsb);
    // The call returns 0 although the guard is wrong, so its result says nothing about whether the
    // device was erased. The bus id has to be checked: still 36, so the device runs its own code.
    ASSERT_EQ(jKillCode(36, 1 << 16 | 1, 0x1234), 0);
    EXPECT_EQ(sim().device(1, 0)->cfg.busId, 36) << "a wrong guard is ignored";
    // A preselected programmer knows its device from the code alone: label and type are there
    // before any list is filled or type selected.
    const auto owner = programmer(2, true);
    DeviceProgrammer& p = *owner;
    EXPECT_EQ(p.deviceLabel(), "KY2_1");
    EXPECT_EQ(p.type(), 1);
    p.Refresh();
    ASSERT_TRUE(p.Erase());
    EXPECT_TRUE(messages.empty()) << "preselected: no question";
    // The device is now in its boot state and could be written. Each empty EEPROM below is
    // therefore due to the refused image and not to an unready device.
    ASSERT_EQ(p.programmers().size(), 1u);
    EXPECT_FALSE(p.Program(imageFile(false)));
    EXPECT_EQ(messages.back(), "The DSP code file holds no boot code segment.\nDevice: KY2_1");
    EXPECT_TRUE(sim().device(1, 0)->eeprom.empty());
    // A segment larger than the image reader hands out: refused with the reader's text.
    elftest::ElfBuilder big;
    big.AddSection("seg_vect", 0, elftest::Words(4));
    // Six bytes over the reader's limit: with kResultBytes at 60000 the segment has 60006 bytes,
    // the two numbers the message has to show.
    big.AddSection("seg_pmco", 0x1000, elftest::Bytes(AQ6Ldr::kResultBytes + 6, 0x42));
    const auto bytes = big.Build();
    vld::testing::writeFile(dir / "big.dxe", std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(p.Program((dir / "big.dxe").string()));
    EXPECT_EQ(messages.back(),
              "The program segment seg_pmco is too large: 60006 bytes, the reader takes at most "
              "60000.\nDevice: KY2_1");
    EXPECT_TRUE(sim().device(1, 0)->eeprom.empty());
    // A declared segment the reader cannot give refuses the whole image, with the reader's text.
    EXPECT_FALSE(p.Program(damagedImageFile()));
    EXPECT_EQ(messages.back(), "Cannot locate the program segment: seg_pmco\nDevice: KY2_1");
    EXPECT_TRUE(sim().device(1, 0)->eeprom.empty());
    // An empty path gets a message of its own, without the device line. A path that names no file
    // is reported with file name, folder and device on separate lines.
    EXPECT_FALSE(p.Program(""));
    EXPECT_EQ(messages.back(), "Please select a DSP code file.");
    EXPECT_FALSE(p.Program((dir / "absent.dxe").string()));
    EXPECT_EQ(messages.back(), "Unable to open DSP code file.\nFile: absent.dxe\nFolder: " + dir.path().string() +
                                   "\nDevice: KY2_1");
}

TEST_F(ProgrammerTest, APreparedMultiProcessorRackGivesEveryPresentProcessorTheImage) {
    Config cfg;
    // Bit i stands for processor i. The mask has bits 0, 1, 3, 4 and 6 set, so processors 2, 5 and
    // 7 are absent.
    const std::uint8_t present = 0b01011011;
    cfg.racks = {Rack(1, 12, {Dev(0, 36)}), Rack(2, 17, {Dev(0, 51, 80, 8)}, present)};
    // This rack's version, 17, makes it a multi-processor rack, and those are reached over the
    // optical interface.
    start(cfg, kOptical);
    // 0x0160 is 352 in decimal, the version expected in the device list once the new code runs.
    sim().device(2, 0)->versionAfterBoot = 0x0160;
    const auto owner = programmer(0, false, kOptical);
    DeviceProgrammer& p = *owner;
    p.SelectType(16);
    ASSERT_EQ(p.devices().size(), 1u);
    EXPECT_EQ(p.devices()[0].text, "KW3_1    Ver=80");
    // For this type Erase() prepares the device without a question or a closing message, unlike
    // the single-processor case with its two boxes. It changes the rack's options for the purpose,
    // so the next check wants them back at 0.
    ASSERT_TRUE(p.Erase());
    EXPECT_TRUE(messages.empty()) << "preparing asks nothing: " << ::testing::PrintToString(messages);
    EXPECT_EQ(sim().rack(2)->cfg.options, 0) << "the options are put back";
    EXPECT_EQ(p.deviceCode(), 4);
    ASSERT_EQ(p.programmers().size(), 1u);
    EXPECT_EQ(p.programmers()[0].text, "H21K_(1)    Ver=80");

    const std::string file = imageFile();
    ASSERT_TRUE(p.Program(file)) << p.failure();
    const auto expected = Expected(file);
    const vld::sim::Device& d = *sim().device(2, 0);
    for (std::size_t i = 0; i < d.dsps.size(); ++i) {
        // For i = 3 the mask gives 0x5B & 8 = 8, so that processor must hold the whole image. For
        // i = 2 it gives 0x5B & 4 = 0, and its EEPROM must be empty.
        if (present & (1u << i))
            EXPECT_EQ(d.dsps[i].eeprom, expected) << "processor " << i;
        else
            EXPECT_TRUE(d.dsps[i].eeprom.empty()) << "absent processor " << i;
    }
    // The reconnection restarted the loop: the device runs its new code.
    EXPECT_EQ(d.cfg.busId, 51);
    p.SelectType(16);
    ASSERT_EQ(p.devices().size(), 1u);
    EXPECT_EQ(p.devices()[0].text, "KW3_1    Ver=352");
}

// A KQ device is cleared only by its mode button: held while the rack resets.
TEST_F(ProgrammerTest, AKqDeviceNeedsItsModeButton) {
    const std::string kFree =
        "KQ devices must be cleared by holding down the mode\nbutton and pressing Refresh on the previous dialog.";
    const std::string kHold = "Hold down the mode button on KQ6_1 and click Retry.";
    struct Case {
        const char* what;
        bool preselected;
        std::vector<int> answers;     // to the question, in turn
        std::size_t holdAt;           // the answer before which the button is held down (1-based; 0 never)
        bool erased;
        std::vector<std::string> messages;
    };
    const int retry = vld::ui::IDRETRY, cancel = vld::ui::IDCANCEL;
    // Outside preselected mode a KQ device is refused with instructions and nothing is retried. In
    // preselected mode the question comes back until the device is found cleared or the user
    // cancels.
    const Case cases[] = {
        {"outside preselected mode", false, {}, 0, false, {kFree}},
        {"held at the first Retry", true, {retry}, 1, true, {kHold}},
        {"held at the second Retry", true, {retry, retry}, 2, true, {kHold, kHold}},
        {"given up", true, {retry, cancel}, 0, false, {kHold, kHold}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config cfg;
        cfg.racks = {Rack(1, 12, {Dev(0, 46)})};
        start(cfg, kUsb);
        messages.clear();
        const auto owner = programmer(c.preselected ? 2 : 0, c.preselected);
        DeviceProgrammer& p = *owner;
        std::size_t asked = 0;
        // This replaces the callback that programmer() installed, because the answer now depends
        // on how often the question has come up.
        p.ask = [&](const std::string& text, unsigned) {
            messages.push_back(text);
            if (text != kHold)
                return int(vld::ui::IDOK);
            // Once the listed answers are used up the reply is Cancel, so a programmer that keeps
            // asking cannot loop for ever.
            const int answer = asked < c.answers.size() ? c.answers[asked] : cancel;
            // The button goes down before the answer is returned, so the Retry that follows finds
            // it held. With holdAt 2 the first question raises the count to 1 and its Retry fails;
            // the second raises it to 2, and its Retry clears the device. A holdAt of 0 never
            // matches, since the count is at least 1 here.
            if (++asked == c.holdAt)
                sim().device(1, 0)->modeButton = true;
            return answer;
        };
        if (c.preselected) {
            EXPECT_EQ(p.deviceLabel(), "KQ6_1");
        }
        p.SelectType(11);
        ASSERT_EQ(p.devices().size(), 1u);
        EXPECT_EQ(p.devices()[0].text, "KQ6_1    Ver=80");
        EXPECT_EQ(p.Erase(), c.erased);
        EXPECT_EQ(messages, c.messages);
        // A cleared device answers with bus id 32, the boot programmer's, in place of the KQ6's
        // 46.
        EXPECT_EQ(sim().device(1, 0)->cfg.busId, c.erased ? 32 : 46);
        EXPECT_EQ(p.programmers().size(), c.erased ? 1u : 0u);
        // The code is 2 when the device was preselected or has been erased. It stays 0 in the
        // free-mode row, where nothing was chosen or cleared.
        EXPECT_EQ(p.deviceCode(), c.erased || c.preselected ? 2 : 0);
    }
}

// A row's position is its type code, so the "..." rows have to stay: they hold the places of codes
// without a name. Removing row 14 would move KW2 from 15 to 14 and shift the types after it.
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

// The dialog tests reuse the image files and the fake sleeper. Their boxes go to BusTest's
// presenter, because the dialog makes its own programmer instead of taking one from programmer().
class ProgrammerDialogTest : public ProgrammerTest {};

TEST_F(ProgrammerDialogTest, UpdateModeRunsThroughByItselfAndCloses) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 80)})};
    start(cfg, kUsb);
    // The firmware file where the update looks for it.
    const std::filesystem::path folder = FirmwareFolder();
    std::filesystem::create_directories(folder);
    // Overwriting lets the copy succeed when an earlier test has left a file of that name.
    std::filesystem::copy_file(imageFile(), folder / "KY2Pod.dxe", std::filesystem::copy_options::overwrite_existing);
    {
        CH21KDlg dialog(kUsb, 2, true, true);
        // The spy is connected before the dialog is shown, since the automatic steps start from
        // there and the signal could otherwise come first.
        QSignalSpy ended(&dialog, &CH21KDlg::programmingEnded);
        std::vector<bool> doneEnabled;
        // The dialog is given as the context object, so the lambda runs in the dialog's thread
        // even if the signal comes from another one, and may touch its widgets.
        QObject::connect(&dialog, &CH21KDlg::status, &dialog,
                         [&] { doneEnabled.push_back(dialog.control(1)->isEnabled()); });
        dialog.show();
        ASSERT_TRUE(ended.wait(30000)) << ::testing::PrintToString(messages);
        EXPECT_TRUE(ended.takeFirst().at(0).toBool());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        // With no status received, the loop below would pass without having checked anything.
        ASSERT_FALSE(doneEnabled.empty());
        for (bool enabled : doneEnabled)
            EXPECT_FALSE(enabled) << "Done stays disabled while the writer runs";
        EXPECT_TRUE(dialog.programmer().programmed());
    }
    EXPECT_TRUE(messages.empty()) << "update mode asks nothing: " << ::testing::PrintToString(messages);
    EXPECT_EQ(sim().device(1, 0)->cfg.busId, 36);
    EXPECT_FALSE(sim().device(1, 0)->eeprom.empty());
    // TearDown does not touch this folder, and a file left in it would be found by later tests
    // that expect none.
    std::filesystem::remove_all(Root() / "TAvixEx");
}

// Without a firmware image that opens and passes the checks nothing is erased: the preselected
// programmer reads the image before its automatic erase step, says why and closes.
TEST_F(ProgrammerDialogTest, WithoutAUsableImageNothingIsErased) {
    // Each row is checked twice: through the functions that decide whether an update is offered,
    // and through the dialog itself, which has to show one box and close as rejected with the
    // device untouched.
    const std::filesystem::path folder = FirmwareFolder();
    struct Case {
        const char* what;
        bool update;
        enum { kNone, kNoCode, kDamaged } file;  // the firmware file there, and what it holds
        const char* message;
    };
    const Case cases[] = {
        {"update, no file", true, Case::kNone, "Unable to open DSP code file.\nFile: KY2Pod.dxe"},
        {"update, no boot code", true, Case::kNoCode, "The DSP code file holds no boot code segment."},
        {"update, program segment past the end", true, Case::kDamaged,
         "Cannot locate the program segment: seg_pmco"},
        {"preselected, no file", false, Case::kNone, "Unable to open DSP code file.\nFile: KY2Pod.dxe"},
        {"preselected, program segment past the end", false, Case::kDamaged,
         "Cannot locate the program segment: seg_pmco"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config cfg;
        cfg.racks = {Rack(1, 12, {Dev(0, 36, 79)})};
        start(cfg, kUsb);
        messages.clear();
        // The folder is emptied for each row, so the rows without a file really find none. It also
        // lets the copy below do without the overwrite option.
        std::filesystem::remove_all(Root() / "TAvixEx");
        if (c.file != Case::kNone) {
            std::filesystem::create_directories(folder);
            std::filesystem::copy_file(c.file == Case::kDamaged ? damagedImageFile() : imageFile(false),
                                       folder / "KY2Pod.dxe");
        }
        EXPECT_FALSE(FirmwareImageUsable(2)) << "no update is offered";
        // The box names the device: "Update All Devices" shows one for each.
        const std::string folderLine = c.file != Case::kNone ? "" : "\nFolder: " + folder.string();
        // The box is the text of FirmwareImageProblem() with the device line added. For the first
        // row that is the reason, the file, the folder and then "Device: KY2_1".
        const std::string expected = c.message + folderLine + "\nDevice: KY2_1";
        EXPECT_EQ(FirmwareImageProblem(2), c.message + folderLine);
        CH21KDlg dialog(kUsb, 2, true, c.update);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        // Nothing is clicked here. The dialog has to finish by itself once its first steps have
        // read the image.
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(messages, std::vector<std::string>{expected});
        EXPECT_EQ(sim().device(1, 0)->cfg.busId, 36) << "the device is not erased";
        EXPECT_TRUE(sim().device(1, 0)->eeprom.empty());
        EXPECT_FALSE(dialog.programmer().programmed());
    }
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(imageFile(), folder / "KY2Pod.dxe", std::filesystem::copy_options::overwrite_existing);
    // A good image in the same place is accepted, so the refusals above were due to the files and
    // not to the folder or the device code.
    EXPECT_TRUE(FirmwareImageUsable(2));
    EXPECT_FALSE(FirmwareImageUsable(0)) << "no device, no file";
    std::filesystem::remove_all(Root() / "TAvixEx");
}

}  // namespace
}  // namespace busmontest

namespace busmontest {
namespace {

using namespace jbusmon;

// The presenter recognises the question by comparing it with this text, so it has to match the
// dialog's wording to the character. Otherwise the answer flag is not set and the thread that
// waits for it does not end.
constexpr const char* kStop =
    "Device programming is not complete.  If you stop now you will\nhave to reprogram this device again before you "
    "can use it.\n\nAre you sure you want to stop?";

class ProgrammerWindowTest : public ProgrammerTest {
protected:
    static QWidget* at(CH21KDlg& d, int id) { return d.control(id); }
    // The casts are not checked, so the id passed in has to belong to a combo box here and to a
    // push button in the next helper.
    static QComboBox* box(CH21KDlg& d, int id) { return static_cast<QComboBox*>(d.control(id)); }
    static QPushButton* button(CH21KDlg& d, int id) { return static_cast<QPushButton*>(d.control(id)); }
    static std::vector<std::string> items(CH21KDlg& d, int id) {
        std::vector<std::string> v;
        for (int i = 0; i < box(d, id)->count(); ++i)
            v.push_back(box(d, id)->itemText(i).toStdString());
        return v;
    }
    // Waits for the dialog's automatic first steps.
    static bool opened(CH21KDlg& d) {
        // List 1043 holds devices and 1044 boot programmers. A test may start with either kind, so
        // one entry in either list is enough; after 10 seconds the result is false.
        return QTest::qWaitFor([&] { return box(d, 1044)->count() + box(d, 1043)->count() > 0; }, 10000);
    }
};

// Stopping a write from the button or by closing: both ask first, and only Yes stops it.
TEST_F(ProgrammerWindowTest, StopAndCancelAskBeforeTheyStop) {
    struct Case {
        const char* what;
        bool byCancel;
        bool yes;
    };
    const Case cases[] = {
        {"Stop Programming, No", false, false},
        {"Stop Programming, Yes", false, true},
        {"Cancel, No", true, false},
        {"Cancel, Yes", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config cfg;
        // Bus id 32 means the device is already in its boot state, so it can be written without an
        // erase.
        cfg.racks = {Rack(1, 12, {Dev(0, 32, 40)})};
        start(cfg, kUsb);
        messages.clear();
        // The writer is held at its twentieth word until the answer has been acted on.
        sim().addFault({FaultKind::Stall, 2, 2, 20, 1, 0});
        // The flag is set in the presenter and read by the releasing thread, so it has to be
        // atomic.
        std::atomic<bool> answered{false};
        CH21KDlg dialog(kUsb, 0, false, false);
        vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned type) {
            messages.push_back(text);
            if (text == kStop) {
                answered = true;
                return int(c.yes ? vld::ui::IDYES : vld::ui::IDNO);
            }
            return (type & 0xF) == vld::ui::MB_YESNO ? int(vld::ui::IDYES) : int(vld::ui::IDOK);
        });
        QSignalSpy ended(&dialog, &CH21KDlg::programmingEnded);
        dialog.show();
        ASSERT_TRUE(opened(dialog));
        static_cast<QLineEdit*>(at(dialog, 1046))->setText(QString::fromStdString(imageFile()));
        button(dialog, 1048)->click();
        ASSERT_TRUE(dialog.writing());
        // The test goes on only when the writer has reached the stall. The Stop or Cancel below
        // therefore meets a write that is really in progress and cannot finish first.
        sim().waitStalled();
        // The release needs a thread of its own: the main thread is inside click() or close()
        // while the question is answered, and closing with Yes does not return until the writer
        // has ended, which it cannot do while stalled.
        std::thread releaser([&] {
            // Yes has cleared the flag before the writer goes on; No leaves it set.
            while (!answered.load() || (c.yes && dialog.programmer().writer.programming.load()))
                std::this_thread::yield();
            sim().release();
        });
        EXPECT_FALSE(at(dialog, 1)->isEnabled()) << "Done is disabled while programming";
        EXPECT_EQ(button(dialog, 1048)->text().toStdString(), "Stop Programming");
        if (c.byCancel)
            dialog.close();   // the close box
        else
            button(dialog, 1048)->click();
        if (!(c.byCancel && c.yes)) {
            // wait() sees only signals that arrive after it is called, so the count is looked at
            // first. For Cancel with Yes there is no wait, because the end has been reported by
            // the time close() returns.
            EXPECT_TRUE(ended.size() == 1 || ended.wait(30000));
        }
        // The thread refers to locals of this round and has to be finished before they go out of
        // scope.
        releaser.join();
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended.takeFirst().at(0).toBool(), !c.yes);
        const std::string result = c.yes ? "Programming stopped." : "Device programmed.";
        EXPECT_EQ(messages, (std::vector<std::string>{
                                "Are you sure?\n\nNOTE:  Do NOT use VLD hardware or software while\nprogramming is in progress.",
                                kStop, result}));
        const auto& eeprom = sim().device(1, 0)->eeprom;
        // The first three words are the image header. After a stop they read 0xFFFF; the values
        // 0x1234, 0x0100 and 0x0100 are there only after a complete write, so a partly written
        // image does not carry a valid header.
        EXPECT_EQ(eeprom.at(0), c.yes ? 0xFFFF : 0x1234);
        EXPECT_EQ(eeprom.at(2), c.yes ? 0xFFFF : 0x0100);
        EXPECT_EQ(eeprom.at(4), c.yes ? 0xFFFF : 0x0100);
        EXPECT_EQ(dialog.isVisible(), !(c.byCancel && c.yes)) << "Cancel with Yes closes the dialog";
        if (dialog.isVisible()) {
            EXPECT_TRUE(at(dialog, 1)->isEnabled());
            EXPECT_EQ(button(dialog, 1048)->text().toStdString(), "Program Device!");
        } else {
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        }
        // The stall belongs to this round; cleared here, it cannot catch the start of the next
        // one.
        sim().clearFaults();
    }
}

// Free mode: the type list, the devices of the type, and the KQ device cleared by its mode button
// through a power cycle and Refresh.
TEST_F(ProgrammerWindowTest, FreeModeListsAndTheKqInstructions) {
    Config cfg;
    // The two devices have different versions, 81 and 82, so the later checks can tell which of
    // them a list shows.
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 81), Dev(1, 46, 82)})};
    start(cfg, kUsb);
    CH21KDlg dialog(kUsb, 0, false, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box(dialog, 1039)->count() == 20; }, 30000));
    EXPECT_EQ(items(dialog, 1039),
              (std::vector<std::string>{"KT2", "KY2", "KE16", "KD8", "...", "KJ1", "KJ2", "...", "...", "...", "KQ5",
                                        "KQ6", "KQ7", "KQ8", "...", "KW2", "KW3", "KW4", "KW5", "KW6"}));
    box(dialog, 1039)->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt sends for a choice made by the user.
    // The test emits it so that the dialog reacts as to a real selection.
    emit box(dialog, 1039)->activated(1);
    EXPECT_EQ(items(dialog, 1043), std::vector<std::string>{"KY2_1    Ver=81"});
    EXPECT_TRUE(button(dialog, 1045)->isVisibleTo(&dialog));
    EXPECT_EQ(button(dialog, 1045)->text().toStdString(), "Erase Device...");
    EXPECT_TRUE(at(dialog, 1092)->isHidden());

    box(dialog, 1039)->setCurrentIndex(11);
    emit box(dialog, 1039)->activated(11);
    EXPECT_EQ(items(dialog, 1043), std::vector<std::string>{"KQ6_1    Ver=82"});
    EXPECT_TRUE(button(dialog, 1045)->isHidden()) << "KQ devices are not erased from here";
    EXPECT_FALSE(button(dialog, 1048)->isEnabled());
    EXPECT_FALSE(at(dialog, 1092)->isHidden()) << "the instructions show for a KQ type";

    // Holding the button while the interface restarts: the device answers as the boot programmer.
    messages.clear();
    // Choosing the first entry of the interface box empties the device list, so what appears after
    // the refresh has been found anew.
    box(dialog, 1038)->setCurrentIndex(0);
    emit box(dialog, 1038)->activated(0);
    EXPECT_TRUE(items(dialog, 1043).empty());
    // Rack 1, position 1 is the KQ6. Its button has to be down before Refresh() restarts the
    // interface, because the device looks at it during the reset.
    sim().device(1, 1)->modeButton = true;
    // The index is set without activated() this time, which leaves the restart to Refresh() and
    // its power cycle message.
    box(dialog, 1038)->setCurrentIndex(1);
    dialog.Refresh();
    EXPECT_EQ(messages, std::vector<std::string>{"Cycle system power then press OK."});
    // Version 82 identifies the KQ6. The KY2 with version 81 was reset as well but kept its own
    // code, so it is not among the boot programmers.
    EXPECT_EQ(items(dialog, 1044), std::vector<std::string>{"H21K_(1)    Ver=82"});
    EXPECT_TRUE(button(dialog, 1048)->isEnabled());
    EXPECT_TRUE(at(dialog, 1092)->isHidden());

    box(dialog, 1039)->setCurrentIndex(16);
    // Row 16 is KW3, a multi-processor type. Selecting it switches the interface box by itself and
    // locks it.
    emit box(dialog, 1039)->activated(16);
    EXPECT_EQ(box(dialog, 1038)->currentText().toStdString(), "Glasnet");
    EXPECT_FALSE(box(dialog, 1038)->isEnabled()) << "multi-processor devices are reached optically";
}

// Browse opens the firmware folder in a file dialog of DSP code files, which lists it without
// reading its files (a read of a special file under /proc never ends, and the dialog with it).
TEST_F(ProgrammerWindowTest, BrowseListsTheFirmwareFolderWithoutReadingFiles) {
    const std::filesystem::path folder = FirmwareFolder();
    // The folder has to exist, or the file dialog could not open in it.
    std::filesystem::create_directories(folder);
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 81)})};
    start(cfg, kUsb);
    CH21KDlg dialog(kUsb, 0, false, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QString opened;
    QStringList filters;
    // The click below does not return while the modal file dialog is open, so the look at it is
    // queued beforehand and runs from the dialog's own event loop.
    QTimer::singleShot(0, &dialog, [&] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            opened = files->directory().absolutePath();
            filters = files->nameFilters();
        }
    });
    // Set up before the click, since by the time click() returns the file dialog has already
    // closed.
    vld::testing::NextFileDialogCheck check;
    button(dialog, 1047)->click();
    EXPECT_EQ(check.faults, "");
    EXPECT_EQ(opened.toStdString(), folder.string());
    EXPECT_EQ(filters, (QStringList{"DSP code file (*.dxe)", "All Files (*.*)"}));
    std::filesystem::remove_all(Root() / "TAvixEx");
}

// After "Device successfully erased." the dialog is painted again at once, before the pause and
// reconnection that follow the erase.
TEST_F(ProgrammerWindowTest, TheDialogIsRepaintedWhenTheErasedBoxCloses) {
    Config cfg;
    cfg.racks = {Rack(1, 12, {Dev(0, 36, 81)})};
    start(cfg, kUsb);
    CH21KDlg dialog(kUsb, 0, false, false);
    // The filter counts the dialog's paint events and returns false, so they are still delivered
    // and the window is drawn as usual.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    dialog.installEventFilter(&counter);
    // -1 means that the moment has not been reached, which keeps it apart from a count of 0
    // paints.
    int atBox = -1, atPause = -1;
    // Takes the place of the fixture's sleeper and turns each pause into a callback, without any
    // real waiting.
    struct PauseSpy : vld::time::Sleeper {
        std::function<void()> onSleep;
        void sleepFor(std::chrono::microseconds) override { onSleep(); }
        void yield() override {}
    } pause;
    // Assigned before the sleeper is installed, because calling an empty std::function throws.
    pause.onSleep = [&] {
        // Only the first pause after the box is recorded. Pauses before it find atBox still at -1,
        // and later ones find atPause already set.
        if (atBox >= 0 && atPause < 0) atPause = counter.paints;
    };
    vld::time::ScopedSleeper paused(pause);
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned type) {
        messages.push_back(text);
        if (text == "Device successfully erased.") atBox = counter.paints;
        return (type & 0xF) == vld::ui::MB_YESNO ? int(vld::ui::IDYES) : int(vld::ui::IDOK);
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    box(dialog, 1039)->setCurrentIndex(1);
    emit box(dialog, 1039)->activated(1);
    ASSERT_EQ(items(dialog, 1043), std::vector<std::string>{"KY2_1    Ver=81"});
    button(dialog, 1045)->click();
    // This ensures that the box was shown at all. If 3 paints had been counted at the box, the
    // first pause after it must see at least 4; with no pause, atPause stays at -1 and the
    // comparison fails too.
    ASSERT_GE(atBox, 0) << ::testing::PrintToString(messages);
    EXPECT_GT(atPause, atBox) << "painted between the box and the pause";
}

// Preselected KQ device: the dialog asks for the mode button until the device answers as the boot
// programmer, then asks to release it; given up, the dialog closes.
TEST_F(ProgrammerWindowTest, PreselectedKqDeviceWaitsForItsModeButton) {
    const std::string kHold = "Hold down the mode button on KQ6_1 and click Retry.";
    const std::string kRelease = "KQ device erased, please release the\nMode button before continuing.";
    // The firmware file is read before the device is cleared.
    const std::filesystem::path folder = FirmwareFolder();
    std::filesystem::create_directories(folder);
    // The file name is KQn.dxe for this KQ6. It has to be there in the given-up round too, or the
    // dialog would close over the file before it asked for the button.
    std::filesystem::copy_file(imageFile(), folder / "KQn.dxe", std::filesystem::copy_options::overwrite_existing);
    for (bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "held" : "given up");
        Config cfg;
        cfg.racks = {Rack(1, 12, {Dev(0, 46)})};
        start(cfg, kUsb);
        messages.clear();
        vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            if (text != kHold)
                return int(vld::ui::IDOK);
            // The button goes down while the question is open, so the Retry returned next finds it
            // held and one question is enough.
            if (holds)
                sim().device(1, 0)->modeButton = true;
            return int(holds ? vld::ui::IDRETRY : vld::ui::IDCANCEL);
        });
        CH21KDlg dialog(kUsb, 2, true, false);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        // The held round ends with two boxes, the request and the release. The given-up round has
        // just the request.
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= (holds ? 2u : 1u); }, 10000));
        if (holds) {
            EXPECT_EQ(messages, (std::vector<std::string>{kHold, kRelease}));
            EXPECT_TRUE(dialog.isVisible());
            // The device is cleared and the dialog stays open, ready to program. Nothing is
            // written without a click, because this dialog is preselected but not in update mode.
            EXPECT_TRUE(button(dialog, 1048)->isEnabled());
            EXPECT_EQ(sim().device(1, 0)->cfg.busId, 32);
        } else {
            // The dialog may have finished while the messages were awaited, so the count is tried
            // before waiting for a new signal.
            ASSERT_TRUE(finished.size() == 1 || finished.wait(10000));
            EXPECT_EQ(messages, std::vector<std::string>{kHold});
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(sim().device(1, 0)->cfg.busId, 46);
        }
    }
    std::filesystem::remove_all(Root() / "TAvixEx");
}

}  // namespace
}  // namespace busmontest
