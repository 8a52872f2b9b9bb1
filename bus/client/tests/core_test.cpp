// The client's core: interface choice, the senders and their reply conventions, the pending
// error, addressing, rack operations, the attenuator and the device programmer.
#include <dlfcn.h>

#include <cstring>

#include <gmock/gmock.h>

#include "client_fixture.h"

namespace jdrvc_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A bus address holds the rack number above bit 0 and the position in bit 0. The attenuator sits
// in rack 1 at position 1, which gives 1 << 1 | 1 = 3.
constexpr int kAttAddress = 1 << 1 | 1;

// ---- The pending error

TEST_F(ClientTest, BeforeAnyStartCommandsFailWithNoInterfaceAndTheTextNamesTheCall) {
    // SetUp has already called jStart(0, 0), so the mode is 0 and no interface is chosen.
    EXPECT_EQ(jGetIntMode(), 0);
    EXPECT_EQ(VE5reset(1), 0x40001006);
    EXPECT_EQ(errorText(), "jBus Error:\n  Call:  VE5reset\n  jError:  No jBus interface initialized.\n  Code: 0x1006");
    EXPECT_EQ(getJ3err(nullptr), 0) << "the error is cleared by reading it";
    // With nothing pending getJ3err returns 0 and leaves the buffer alone. errorText in the
    // fixture relies on that return value, because its own buffer is filled with 0x7F and has no
    // terminator until a text is written.
    char untouched[8] = "keep";
    EXPECT_EQ(getJ3err(untouched), 0);
    EXPECT_STREQ(untouched, "keep");
    EXPECT_THAT(sim().transcript(), IsEmpty());
}

TEST_F(ClientTest, TheFirstFailureStaysAndLaterCommandsNeverReachTheBus) {
    start(kUsb);
    // As the tests use them, the fields after the kind are the command, the address (-1 for no
    // particular one), the first matching occurrence to hit, how many to hit, and the reply code.
    // This fault hits one VE5reset and is then spent, which is why the last VE5reset of the test
    // succeeds.
    sim().addFault({FaultKind::ErrorReply, 3, kAttAddress, 1, 1, 0x1002});
    EXPECT_EQ(VE5reset(1), 0x40001002);
    // Drops the failed reset from the transcript, so that the empty transcript checked below
    // speaks for the blocked calls alone.
    sim().clearTranscript();

    float dB = 0;
    int stats[3];
    EXPECT_EQ(VE5setatt(1, 10.0f), 0x40001002);
    EXPECT_EQ(VE5getatt(1, &dB), 0x40001002);
    EXPECT_EQ(jKillCode(KY2, 1, 5), 0x40001002);
    EXPECT_EQ(jBusGetDeviceVersion(KY2, 1), 0x40001002);
    EXPECT_EQ(jBusDeviceAddress(KY2, 1), 0x40001002);
    EXPECT_EQ(H21Kjumpz(1), 0x40001002);
    EXPECT_EQ(jBusHardwareReset(0), 0x40001002);
    EXPECT_EQ(jBusFlushIO(0), 0x40001002);
    EXPECT_EQ(jTrigA(0, 0, 0), 0x40001002);
    EXPECT_EQ(jSync(1), 0x40001002);
    // Unlike the reset and flush calls, this one does not look at the pending error first. Over
    // USB it tries to latch 0x1500, but SetErr keeps the first code and answers 0x1002. The
    // outputs were set to -1 before that.
    EXPECT_EQ(jBusGetRackStats(1, &stats[0], &stats[1], &stats[2]), 0x40001002) << "the pending code answers";
    EXPECT_EQ(stats[0], -1);
    EXPECT_THAT(sim().transcript(), IsEmpty());
    // The text still names VE5reset although other commands were tried since, so a blocked call
    // must not replace the recorded name. Reading the text also clears the error, which lets the
    // next VE5reset through.
    EXPECT_EQ(errorText(), "jBus Error:\n  Call:  VE5reset\n  jError:  One or more arguments out of range.\n  Code: 0x1002");

    EXPECT_EQ(VE5reset(1), 0);
    EXPECT_THAT(commands(), ElementsAre(Cmd{3, 0}));
}

TEST_F(ClientTest, SetErrKeepsTheFirstCode) {
    struct Case {
        int code;
        int returned;
        int pending;
    };
    // The rows share one latch and depend on their order: the second row sets the code that the
    // third and fourth must get back.
    const Case cases[] = {
        {0, 0, 0},                        // nothing pending
        {0x1003, 0x40001003, 0x40001003}, // becomes pending
        {0x1002, 0x40001003, 0x40001003}, // the first wins
        {0, 0x40001003, 0x40001003},      // reports
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetErr(c.code), c.returned) << std::hex << c.code;
        EXPECT_EQ(getJ3errcode(), c.pending) << "never cleared by asking";
    }
    EXPECT_EQ(getJ3err(nullptr), 0x40001003);
    EXPECT_EQ(getJ3errcode(), 0);
}

TEST_F(ClientTest, ErrorTextsAndTheirAdditions) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0x100C, "jBus Error:\n  Call:  VE5reset\n  jError:  Error detected in device driver code.  Contact VLD\n  Code: 0x100c"},
        {0x1010, "jBus Error:\n  Call:  VE5reset\n  jError:  Selected DSP is not responding\n  Code: 0x1010"},
        {0x100E, "jBus Error:\n  Call:  VE5reset\n  jError:  Unspecified error registered.\n  Code: 0x100e"},
        {0x2345, "jBus Error:\n  Call:  VE5reset\n  jError:  Unknown command code received.\n  Code: 0x2345"},
        {0x1007, "jBus Error:\n  Call:  VE5reset\n  jError:  YBUS Generated Error...\n  Code: 0x1007{\n\n}\n"},
    };
    start(kUsb);
    // Succeeds, and serves to record the call name that the expected texts contain.
    VE5reset(1);
    for (const Case& c : cases) {
        SetErr(c.code);
        // errorText clears the latch on each pass; otherwise SetErr would keep the first code and
        // the later rows would see its text.
        EXPECT_EQ(errorText(), c.text);
    }
}

TEST_F(ClientTest, TheBoundedTextStopsAtTheBufferAndTheCallNameIsNeverNull) {
    // Before any command the call name is an empty text.
    SetErr(0x1002);
    char text[40];
    std::memset(text, '#', sizeof text);
    // Size 12 holds the 11 characters of "jBus Error:" and the terminator at index 11. Index 12
    // must keep its '#'. A cut text still counts as read, so the error is cleared.
    EXPECT_EQ(getJ3err_s(text, 12), 0x40001002);
    EXPECT_STREQ(text, "jBus Error:");
    EXPECT_EQ(text[12], '#') << "written past the size";
    EXPECT_EQ(getJ3errcode(), 0);

    // In a fresh process, before any command, the call name is an empty text.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for the child, so no earlier test has
    // recorded a call name there. The child reports through its exit code, and c_str() ends the
    // comparison at the first terminator instead of taking in the padding of the 256-byte string.
    EXPECT_EXIT(
        {
            SetErr(0x1002);
            std::string full(256, '\0');
            getJ3err_s(full.data(), full.size());
            std::_Exit(full.c_str() == std::string("jBus Error:\n  Call:  \n  jError:  One or more arguments out of "
                                                   "range.\n  Code: 0x1002") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    SetErr(0x1002);
    EXPECT_EQ(getJ3err_s(nullptr, 100), 0x40001002) << "clears without formatting";
    EXPECT_EQ(getJ3errcode(), 0);
}

TEST_F(ClientTest, AnewStartClearsThePendingErrorAndKeepsTheMode) {
    start(kUsb);
    SetErr(0x1005);
    EXPECT_EQ(jStart(kUsb, 0) & 0x40000000, 0);
    EXPECT_EQ(getJ3errcode(), 0);
    EXPECT_EQ(jGetIntMode(), kUsb);
    // An unknown interface number is no error at the start: jStart returns 0 and the mode is
    // stored. The next command is what fails, with 0x1006.
    EXPECT_EQ(jStart(7, 0), 0);
    EXPECT_EQ(jGetIntMode(), 7);
    EXPECT_EQ(VE5reset(1), 0x40001006);
}

TEST_F(ClientTest, EachLayerIsLoadedAtItsFirstCall) {
    // The child's exit code is a set of bits: 1 if the USB layer was loaded before its first use,
    // 2 if it was not loaded after it, 4 if the optical layer was loaded as well. Exit code 0
    // therefore proves all three conditions.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process: USB work loads the USB layer and nothing else.
    EXPECT_EXIT(
        {
            auto loaded = [](const char* file) {
                auto stage = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
                // RTLD_NOLOAD returns a handle only if the library is already in the process, so
                // asking does not load it. The handle counts as a reference and has to be closed
                // again.
                void* h = ::dlopen((stage / "lib64" / file).c_str(), RTLD_NOW | RTLD_NOLOAD);
                if (h)
                    ::dlclose(h);
                return h != nullptr;
            };
            int before = loaded("jUSBflat.so") ? 1 : 0;
            jStart(kUsb, 0);
            VE5reset(1);
            int usb = loaded("jUSBflat.so") ? 0 : 2;
            int optical = loaded("jGBflat.so") ? 4 : 0;
            std::_Exit(before | usb | optical);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Layer failures

TEST_F(ClientTest, AUsbLayerFailureIsReturnedAsItIsWhileTheLatchHoldsUnknownError) {
    start(kUsb);
    // The return value and the latch differ here: the caller gets the layer's own 0x1100, while
    // getJ3errcode and the error text give 0x1004. Code that compares the two must not expect them
    // to match.
    EXPECT_EQ(jKillCode(40, 1, 1), 0x40001100) << "no such device in the table";
    EXPECT_EQ(getJ3errcode(), 0x40001004);
    EXPECT_EQ(errorText(), "jBus Error:\n  Call:  jKillCode\n  jError:  Unknown error generated.\n  Code: 0x1004");
    // A device that stays silent: the layer gives up, the latch keeps 0x1004.
    sim().addFault({FaultKind::NoReply, 134, -1, 1, 1, 0});
    EXPECT_EQ(jKillCode(KY2, 1, 1), 0x40001102);
    EXPECT_EQ(getJ3errcode(), 0x40001004);
}

TEST_F(ClientTest, TheOlderBusLockAndItsErrorReplies) {
    start(kLegacy);
    vld::l2drv::setLockResult(0);
    EXPECT_EQ(VE5reset(1), 0x40001003);
    EXPECT_EQ(getJ3errcode(), 0x40001003);
    EXPECT_THAT(sim().transcript(), IsEmpty());
    // Without this the version query would answer with the 0x1003 still pending, and the next
    // check would say nothing about the lock.
    getJ3err(nullptr);
    EXPECT_EQ(jBusGetDeviceVersion(KY2, 1), 0x40001003) << "the version query takes the lock as well";
    getJ3err(nullptr);
    vld::l2drv::setLockResult(1);
    EXPECT_EQ(jKillCode(KY2, 1, 9), 0);
    EXPECT_EQ(sim().device(1, 0)->killCodes, std::vector<std::uint16_t>{9});
    EXPECT_EQ(jBusGetDeviceVersion(KY2, 1), 0x0100);
    EXPECT_EQ(jBusGetDeviceVersion(0, 2), 4) << "identifier 0 is the rack";
    sim().addFault({FaultKind::ErrorReply, 134, -1, 1, 1, 0x1009});
    EXPECT_EQ(jKillCode(KY2, 1, 0), 0x40001009);
    EXPECT_EQ(getJ3err(nullptr), 0x40001009);
    // A device the older bus does not know leaves the preset reply: an error reply.
    EXPECT_EQ(jKillCode(40, 1, 0), 0x40008282);
}

// ---- Attenuator, programmer and racks

struct AttenuatorCase {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so each case spells out its
    // device and values.
    int (*call)();
    std::vector<Cmd> sent;
};

TEST_F(ClientTest, AttenuatorCommandsAndArguments) {
    // Levels go out as tenths: 12.34 dB gives 123.4 + 0.5 = 123.9, cut to 123; 12.35 dB gives 124;
    // -3.0 dB gives -29.5, cut to -29, which is 0xFFE3 as a 16-bit word. EEPROM address 300 lies
    // in the upper page, so command 33 carries 300 & 0xFF = 0x2C in the high byte. A display
    // character at position 8 is still sent before the loop ends, so a text from position 0 sends
    // nine.
    const AttenuatorCase cases[] = {
        {"12.34 dB", [] { return VE5setatt(1, 12.34f); }, {{1, 123}}},
        {"12.35 dB", [] { return VE5setatt(1, 12.35f); }, {{1, 124}}},
        {"-3.0 dB truncates toward zero", [] { return VE5setatt(1, -3.0f); }, {{1, 0xFFE3}}},
        {"user value", [] { return VE5setuser(1, 2, 1.0f); }, {{18, 10}}},
        {"EEPROM low page", [] { return VE5writeEE(1, 5, 0x11); }, {{32, 0x0511}}},
        {"EEPROM high page", [] { return VE5writeEE(1, 300, 0x5A); }, {{33, 0x2C5A}}},
        {"trim", [] { return VE5settrim(1, 3, 77); }, {{51, 77}}},
        {"CS", [] { return VE5setCS(1, 9); }, {{53, 9}}},
        {"erase", [] { return VE5eraseEE(1, 1); }, {{64, 1}}},
        {"macro", [] { return VE5beginMAC(1) | VE5cmdMAC(1, 6) | VE5endMAC(1) | VE5reset(1); },
         {{4, 0}, {5, 6}, {6, 0}, {3, 0}}},
        {"display stops after position 8",
         [] { return VE5display(1, "ABCDEFGHIJ", 0); },
         {{7, 0x041}, {7, 0x142}, {7, 0x243}, {7, 0x344}, {7, 0x445}, {7, 0x546}, {7, 0x647}, {7, 0x748}, {7, 0x849}}},
        {"display from position 7", [] { return VE5display(1, "xyz", 7); }, {{7, 0x778}, {7, 0x879}}},
        {"empty display", [] { return VE5display(1, "", 0); }, {}},
    };
    start(kUsb);
    for (const AttenuatorCase& c : cases) {
        sim().clearTranscript();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(commandsOf(kAttAddress), c.sent) << c.what;
    }
    // The cases share one device. The first text left ABCDEFGHI, then x and y replaced positions 7
    // and 8; z was not sent, and the empty text changed nothing.
    EXPECT_EQ(sim().device(1, 1)->display, "ABCDEFGxy");
}

TEST_F(ClientTest, AttenuatorReadingIsTakenAgainOnceWhenOutOfRange) {
    start(kUsb);
    float dB = 0;
    ASSERT_EQ(VE5setatt(1, 42.0f), 0);
    sim().clearTranscript();
    // 42.0 dB reads back as 420 tenths, inside 1 to 1200, so one query is enough. The 130 dB below
    // is 1300 tenths and causes the second query.
    EXPECT_EQ(VE5getatt(1, &dB), 0);
    EXPECT_FLOAT_EQ(dB, 42.0f);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0}}));

    ASSERT_EQ(VE5setatt(1, 130.0f), 0);
    sim().clearTranscript();
    EXPECT_EQ(VE5getatt(1, &dB), 0);
    EXPECT_FLOAT_EQ(dB, 130.0f) << "the second reading is taken whatever it is";
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0}, {2, 0}}));

    // The reading is signed: -3.0 dB goes out as -29 tenths and comes back as -2.9 dB, taken
    // again once as any reading of 0 or below.
    ASSERT_EQ(VE5setatt(1, -3.0f), 0);
    sim().clearTranscript();
    EXPECT_EQ(VE5getatt(1, &dB), 0);
    EXPECT_FLOAT_EQ(dB, -2.9f);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0}, {2, 0}}));

    // A failing second reading is a failure, not a stale value.
    dB = -1;
    // Hits the second command 2 from here on. The attenuator still holds -29 tenths, so the first
    // reading succeeds but is out of range and leads to the repeat, which then fails. VE5getatt
    // stores through the pointer only after a good reading, so dB keeps its -1.
    sim().addFault({FaultKind::ErrorReply, 2, -1, 2, 1, 0x1005});
    EXPECT_EQ(VE5getatt(1, &dB), 0x40001005);
    EXPECT_FLOAT_EQ(dB, -1.0f);
    getJ3err(nullptr);
    EXPECT_EQ(VE5getatt(1, nullptr), 0x40001002);
}

TEST_F(ClientTest, RackOperationsAndWhatEachInterfaceOffers) {
    int a = 7, b = 7, c = 7;
    struct Case {
        int mode;
        const char* what;
        int (*call)();
        int expected;
    };
    // jBusGetDevInfo and jBusPickDSP answer 1 on the older bus and on USB without latching an
    // error, unlike the calls that give 0x1500. Trigger mode 5 is answered with 0x1002 by the mode
    // check in Trig, before the USB layer is called.
    const Case cases[] = {
        {kLegacy, "trigger A", [] { return jTrigA(1, 0, 0); }, 0x40001500},
        {kLegacy, "trigger B", [] { return jTrigB(1, 0, 0); }, 0x40001500},
        {kLegacy, "sync", [] { return jSync(1); }, 0x40001500},
        {kLegacy, "options", [] { return jBusSetOptions(1, 1); }, 0x40001500},
        {kLegacy, "divider", [] { return jBusSetSampDiv(1, 1); }, 0x40001500},
        {kLegacy, "raw out", [] { return jRawOut("ab", 2); }, 0x40001500},
        {kLegacy, "device info", [] { return jBusGetDevInfo(1, 0); }, 1},
        {kLegacy, "pick", [] { return jBusPickDSP(50, 1, 3); }, 1},
        {kLegacy, "reset", [] { return jBusHardwareReset(1); }, 0},
        {kLegacy, "flush", [] { return jBusFlushIO(0); }, 0},
        {kUsb, "options", [] { return jBusSetOptions(1, 1); }, 0x40001500},
        {kUsb, "raw in", [] { return jRawIn(0, 2); }, 0x40001500},
        {kUsb, "raw err", [] { int s; return jRawErr(&s); }, 0x40001500},
        {kUsb, "device info", [] { return jBusGetDevInfo(1, 0); }, 1},
        {kUsb, "trigger", [] { return jTrigB(1, 1, 0); }, 0},
        {kUsb, "trigger mode refused by the layer", [] { return jTrigA(1, 5, 0); }, 0x40001002},
        {kUsb, "sync", [] { return jSync(0b101); }, 0},
        {kUsb, "reset", [] { return jBusHardwareReset(1); }, 0},
        {kUsb, "flush", [] { return jBusFlushIO(1); }, 0},
        {kUsb, "per-processor command", [] { return jBusPickDSP(50, 1, 3); }, 1},
        {7, "unknown interface", [] { return jBusHardwareReset(1); }, 0x40001006},
        {7, "unknown interface", [] { return jBusGetDevInfo(1, 0); }, 0x40001006},
    };
    for (const Case& t : cases) {
        if (t.mode == 7)
            jStart(7, 0);
        else
            start(t.mode);
        EXPECT_EQ(t.call(), t.expected) << InterfaceName(t.mode) << ": " << t.what;
        if (t.expected & 0x40000000) {
            // Reading returns the latched code and clears it in one step; for these calls it
            // equals the returned value.
            EXPECT_EQ(getJ3err(nullptr), t.expected) << "latched: " << t.what;
        }
    }
    start(kUsb);
    EXPECT_EQ(jBusGetRackStats(1, &a, &b, &c), 0x40001500);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, -1);
    getJ3err(nullptr);
    // The pointer check comes before the mode check, so the answer is 0x1002 and not 0x1500, and
    // nothing is written to a or c.
    EXPECT_EQ(jBusGetRackStats(1, &a, nullptr, &c), 0x40001002) << "a null pointer is an argument error";
}

TEST_F(ClientTest, RackMessagesOnTheWire) {
    start(kUsb);
    ASSERT_EQ(jTrigB(0, 0, 0), 0);
    ASSERT_EQ(jSync(0b101), 0);
    std::vector<std::vector<std::uint8_t>> control;
    for (const Event& e : sim().transcript())
        if (e.kind == EventKind::Control)
            control.push_back(e.control);
    using Bytes = std::vector<std::uint8_t>;
    // Rack 0 addresses all three test racks, which gives three equal trigger messages. The two
    // messages of jSync follow, and ElementsAre checks the order too.
    EXPECT_THAT(control, ElementsAre(Bytes{0x22, 0}, Bytes{0x22, 0}, Bytes{0x22, 0}, Bytes{4}, Bytes{3}));

    start(kLegacy);
    ASSERT_EQ(jBusHardwareReset(2), 0);
    ASSERT_EQ(jBusFlushIO(0), 0);
    std::vector<std::pair<int, std::uint8_t>> legacy;
    for (const Event& e : sim().transcript())
        if (e.kind == EventKind::Control)
            legacy.push_back({e.rack, e.control.at(0)});
    // The reset names rack 2 and yields one message there; the flush of rack 0 yields one for each
    // of the racks 1, 2 and 3, in that order.
    EXPECT_THAT(legacy, ElementsAre(std::pair{2, 1}, std::pair{1, 2}, std::pair{2, 2}, std::pair{3, 2}));
}

TEST_F(ClientTest, ProgrammerOnASingleProcessorRackGoesOnce) {
    for (int mode : {kLegacy, kUsb}) {
        start(mode);
        EXPECT_EQ(H21Keeaddr(1, 0x1234), 0);
        EXPECT_EQ(H21Keewrite(1, 0xBEEF), 0);
        EXPECT_EQ(H21Kjumpz(1), 0);
        // Rack 2 reports version 4, outside 15 to 19, so ProgrammerWrite sends each command once
        // without a processor number. The programmer is at position 0, hence address 2 << 1 = 4.
        EXPECT_EQ(commandsOf(2 << 1), (std::vector<Cmd>{{1, 0x1234}, {2, 0xBEEF}, {3, 0}})) << InterfaceName(mode);
        // The word lands at the address set by the earlier H21Keeaddr, so the two calls have to be
        // made in this order.
        EXPECT_EQ(sim().device(2, 0)->eeprom.at(0x1234), 0xBEEF);
    }
}

TEST_F(ClientTest, ProgrammerOnARackWhoseVersionCannotBeReadGoesOnce) {
    start(kUsb);
    // The rack's version query (control byte 6) fails on rack 2.
    sim().addFault({FaultKind::ControlFail, 6, 2, 1, 2, 0});
    // The fault covers two version queries, one for each of the two writes. A failed query yields
    // a value outside 15 to 19, so the command takes the single-processor path, and the failed
    // query must not stay pending.
    EXPECT_EQ(H21Keeaddr(1, 0x0042), 0);
    EXPECT_EQ(H21Keewrite(1, 0xBEEF), 0);
    EXPECT_EQ(commandsOf(2 << 1), (std::vector<Cmd>{{1, 0x0042}, {2, 0xBEEF}}));
    EXPECT_EQ(sim().device(2, 0)->eeprom.at(0x0042), 0xBEEF);
    EXPECT_EQ(getJ3errcode(), 0);
}

#ifdef JDRVC_TEST_OPTICAL
// ---- The optical interface

TEST_F(ClientTest, OpticalRetriesUnknownCommandTwiceAndNeverAFourthTime) {
    start(kOptical);
    // Two failing replies use up the two repeats, and the third attempt gets the version. The five
    // failures set further down outlast the attempts, so the error comes through after three
    // commands.
    sim().addFault({FaultKind::ErrorReply, 131, -1, 1, 2, 0x1001});
    EXPECT_EQ(jBusGetDeviceVersion(KY2, 1), 0x0100);
    EXPECT_EQ(commandsOf(2), (std::vector<Cmd>{{131, 0}, {131, 0}, {131, 0}}));
    EXPECT_EQ(getJ3errcode(), 0);

    sim().clearFaults();
    sim().clearTranscript();
    sim().addFault({FaultKind::ErrorReply, 134, -1, 1, 5, 0x1001});
    EXPECT_EQ(jKillCode(KY2, 1, 1), 0x40001001);
    EXPECT_EQ(commandsOf(2).size(), 3u);
    EXPECT_EQ(getJ3err(nullptr), 0x40001001);

    // Other codes are not retried; 0x8282 is a processor that does not answer.
    sim().clearFaults();
    sim().clearTranscript();
    sim().addFault({FaultKind::ErrorReply, 134, -1, 1, 5, 0x8282});
    EXPECT_EQ(jKillCode(KY2, 1, 1), 0x40001010);
    EXPECT_EQ(commandsOf(2).size(), 1u);
    EXPECT_EQ(errorText(), "jBus Error:\n  Call:  jKillCode\n  jError:  Selected DSP is not responding\n  Code: 0x1010");
}

TEST_F(ClientTest, OpticalRackOperations) {
    start(kOptical);
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(jSync(1), 0x40001500);
    // Clears the refusal of jSync; the reset, flush and trigger below would otherwise return it
    // without reaching the layer.
    EXPECT_EQ(getJ3err(nullptr), 0x40001500);
    EXPECT_EQ(jBusGetDevInfo(3, 0), 0xFF);
    EXPECT_EQ(jBusGetDevInfo(3, 1), 0);
    EXPECT_EQ(jBusGetDeviceVersion(0, 3), 17) << "the rack's identifier is its version";
    // Only the failure bit is tested, so the test does not fix what the layer returns on success.
    EXPECT_EQ(jBusGetRackStats(1, &a, &b, &c) & 0x40000000, 0);
    EXPECT_EQ(jBusHardwareReset(0), 0);
    EXPECT_EQ(jBusFlushIO(0), 0);
    EXPECT_EQ(jTrigA(1, 0, 0), 0);
    sim().clearTranscript();
    EXPECT_EQ(jKillCode(KY2, 1, 1), 0);
    sim().clearTranscript();
    EXPECT_EQ(jBusPickDSP(50, 1, 3), 0);
    EXPECT_THAT(commands(), IsEmpty()) << "picking a processor sends nothing";
    // jBusPickDSP passes a null name to SendDspCommand. The text of this error must therefore
    // still name jKillCode, the last command that gave one.
    SetErr(0x1002);
    EXPECT_THAT(errorText(), ::testing::HasSubstr("Call:  jKillCode\n")) << "and records no call name";
}

TEST_F(ClientTest, AFailedOpticalStartStaysPendingWithTheCardText) {
    Config c = TestRacks();
    c.card.fault = true;
    sim().configure(c);
    // Calls jStart directly because the fixture's start() asserts success and would stop the test
    // here.
    EXPECT_EQ(jStart(kOptical, 0), 0x40001208);
    EXPECT_EQ(getJ3errcode(), 0x40001208);
    EXPECT_EQ(VE5reset(1), 0x40001208);
    // Kept in a variable because reading clears the error; a second errorText() would return an
    // empty string.
    std::string text = errorText();
    EXPECT_THAT(text, ::testing::HasSubstr("jError:  JGB8 Error\n  Code: 0x1208"));
    EXPECT_THAT(text, ::testing::EndsWith("\n\nNo VLD card detected.\n"));
}

TEST_F(ClientTest, ProgrammerOnAMultiProcessorRackWritesEveryPresentProcessor) {
    Config c;
    RackConfig r;
    r.number = 1;
    r.gbId = 17;
    r.presenceMask = 0b101;
    DeviceConfig prog = Dev(0, kProg);
    prog.processors.resize(8);
    r.devices = {prog};
    c.racks = {r};
    sim().configure(c);
    start(kOptical);
    EXPECT_EQ(H21Keewrite(1, 0x1234), 0);
    // Mask 0b101 has bits 0 and 2 set, so the loop in ProgrammerWrite sends the word to processors
    // 0 and 2 and skips the rest.
    EXPECT_EQ(commands(), (std::vector<Cmd>{{2, 0x1234, 0}, {2, 0x1234, 2}}));
    EXPECT_EQ(H21Kjumpz(1), 0);

    sim().clearTranscript();
    // Hits the first command 1, which goes to processor 0. ProgrammerWrite returns at once, so
    // processor 2 gets nothing and the present processors may then hold different addresses.
    sim().addFault({FaultKind::ErrorReply, 1, -1, 1, 1, 0x1002});
    EXPECT_EQ(H21Keeaddr(1, 0x40), 0x40001002);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{1, 0x40, 0}})) << "stops at the first failure";
    getJ3err(nullptr);

    // A rack that reports no processor: -1 and nothing pending.
    c.racks[0].presenceMask = 0;
    sim().configure(c);
    start(kOptical);
    // The -1 comes straight from ProgrammerWrite when the mask is 0. It is not latched, so a
    // caller has to check the return value; getJ3errcode will not show it.
    EXPECT_EQ(H21Keewrite(1, 1), -1);
    EXPECT_EQ(getJ3errcode(), 0);
    EXPECT_THAT(commands(), IsEmpty());
}

TEST_F(ClientTest, PerProcessorCommandsNeedTheOpticalInterface) {
    start(kUsb);
    EXPECT_EQ(jBusPickDSP(50, 1, 1), 1);
    Config c;
    RackConfig r;
    r.number = 1;
    r.gbId = 17;
    r.usbVersion = 17;
    DeviceConfig prog = Dev(0, kProg);
    r.devices = {prog};
    c.racks = {r};
    sim().configure(c);
    start(kUsb);
    // Version 17 selects the per-processor path, where jBusGetDevInfo answers 1 over USB. Read as
    // a mask, that means processor 0, and the per-processor command to it is refused with 0x100C.
    EXPECT_EQ(H21Keewrite(1, 1), 0x4000100C) << "a multi-processor rack over USB";
}
#endif

}  // namespace
}  // namespace jdrvc_test
