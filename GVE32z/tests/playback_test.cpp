#include <cstring>

#include "KTco.h"
#include "Rig.h"
#include "vld/sim/simulator.h"

namespace gvetest {
namespace {

int word(float f) {
    int w;
    std::memcpy(&w, &f, 4);
    return w;
}
char* text(const char* s) { return const_cast<char*>(s); }

class PlaybackTest : public Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        vld::sim::instance().configure(vld::sim::defaultConfig());
        SetNoIO(0);
        SetInterface(4);
        // A playback circuit for channel 2, as a host's circuit would hold it.
        CKTco made;
        int osc[16] = {word(0.0f), word(0.0f)};
        int amp[16] = {word(0.0f)};
        int buf[16] = {64};
        made.NewCmp(text("Osc"), 1)->Set(0, 10, osc, 2, 0, 0);
        made.NewCmp(text("Amp"), 2)->Set(0, 11, amp, 1, 1, 0);
        made.NewCmp(text("Buf"), 3)->Set(0, 0x4000 | 12, buf, 1, 0, 0);
        made.NewTag(text("sgNpts2"), 4)->m_target.Add(1, 8, 'A');
        made.NewTag(text("sgRamNpts2"), 5)->m_target.Add(1, 9, 'A');
        made.NewTag(text("sgStatus2"), 6)->m_target.Add(2, 8, 'A');
        made.NewTag(text("sgReset"), 7)->m_target.Add(2, 9, 'A');
        made.NewTag(text("sgWave2"), 8)->m_target.Add(3, 0, 'D');
        made.SetSRate(3);
        file = (dir / "play.kho").string();
        ASSERT_EQ(made.SaveFile(file.data()), 1);
        putS(h(), off::kChannel, 2);
        putS(dev(&sig, 0), off::dType, 1);
        putS(dev(&sig, 0), off::dNumber, 1);
        putText(dev(&sig, 0), off::dFile, off::dFileSize, file);
    }
    void TearDown() override {
        SetNoIO(0);
        Rig::TearDown();
    }
    CKTco& co() { return *static_cast<CKTco*>(PRP()); }
    vld::testing::TempDir dir{"gve-play"};
    std::string file;
};

TEST_F(PlaybackTest, NoHardwareAccessTouchesNoDevice) {
    SetNoIO(1);
    vld::sim::instance().clearTranscript();
    float data[4] = {};
    EXPECT_EQ(InitKTs(&sig, 1), 1);
    EXPECT_EQ(GotPlayKT(2), 0);
    EXPECT_EQ(LoadPlayKT(2, data, 4), 0);
    EXPECT_EQ(PlayKTAct(2), 0);
    EXPECT_EQ(PRP(), nullptr);
    EXPECT_TRUE(vld::sim::instance().transcript().empty());
}

TEST_F(PlaybackTest, LoadsAndPlaysOnTheSimulatedRack) {
    ASSERT_EQ(InitKTs(&sig, 1), 1) << (errors().empty() ? "" : errors()[0].second);
    EXPECT_EQ(GotPlayKT(2), 'D');
    EXPECT_EQ(GotPlayKT(3), 0);
    float samples[16];
    for (int i = 0; i < 16; ++i)
        samples[i] = 0.25f * static_cast<float>(i);
    vld::sim::instance().clearTranscript();
    ASSERT_EQ(LoadPlayKT(2, samples, 16), 1);
    // The points, the RAM points, trigger 1, the reset pulse, then the samples.
    // Parameter writes carry their value in the device's value register (commands 10 and 11
    // set its halves, 32 writes it); 18 fires a software trigger.
    std::string steps;
    std::uint32_t V = 0;
    for (const vld::sim::Event& e : vld::sim::instance().transcript()) {
        if (e.kind == vld::sim::EventKind::BlockWrite) {
            steps += "block " + std::to_string(e.argument) + "; ";
        } else if (e.kind == vld::sim::EventKind::Command) {
            if (e.command == 10)
                V = (V & 0xFFFF0000u) | e.argument;
            else if (e.command == 11)
                V = (V & 0xFFFFu) | e.argument << 16;
            else if (e.command == 32) {
                float f;
                std::memcpy(&f, &V, 4);
                steps += "param " + std::to_string(static_cast<int>(f)) + "; ";
            } else if (e.command == 18)
                steps += "trigger; ";
        }
    }
    EXPECT_EQ(steps, "param 16; param 16; trigger; param 1; param 0; block 16; ");
    float back[16] = {};
    ASSERT_EQ(co().ReadTag(text("sgWave2"), back, 0, 16), 1);
    EXPECT_EQ(std::memcmp(back, samples, sizeof back), 0);
    EXPECT_EQ(co().GetTagVal(text("sgNpts2")), 16);
    EXPECT_EQ(co().GetTagVal(text("sgRamNpts2")), 16);
    EXPECT_EQ(co().GetTagVal(text("sgReset")), 0);

    // More points than the buffer holds: refused, nothing written.
    std::vector<float> longer(65, 9.0f);
    vld::sim::instance().clearTranscript();
    EXPECT_EQ(LoadPlayKT(2, longer.data(), 65), 0);
    for (const vld::sim::Event& e : vld::sim::instance().transcript())
        EXPECT_NE(e.kind, vld::sim::EventKind::BlockWrite);
    EXPECT_EQ(co().GetTagVal(text("sgNpts2")), 16);
    ASSERT_FALSE(errors().empty());

    // Playing while the status reads 0.5 or more.
    for (const auto& [value, active] : {std::pair{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.0f, 1}}) {
        co().SetTagVal(text("sgStatus2"), value);
        EXPECT_EQ(PlayKTAct(2), active) << value;
    }
}

TEST_F(PlaybackTest, ComputedSignalAndVariablesReachTheirTags) {
    putText(h(), off::kName, off::kNameSize, "sgWave2");
    putS(h(), off::kPlayKT, 1);
    putF(h(), off::kDuration, 0.64f);
    putF(dev(&sig, 0), off::dRate, -1);
    unsigned char* x = makeVar(0, "sgReset", 1);
    putF(x, off::vStart, 0.75f);
    setLiteral(g(0) + off::sDur, 0.64f);
    setLiteral(g(0) + off::sRamp, 0);
    unsigned char* c = comp(g(0), 0);
    putS(c, off::cType, 6);
    setLiteral(c + off::cParams, 0);
    InitSig(&sig);
    ASSERT_TRUE(errors().empty()) << errors()[0].first << errors()[0].second;
    // The device's own rate wins: rate code 3 of the simulated device.
    EXPECT_NEAR(getF(h(), off::kPeriod), 1e6f / co().GetSFreq(), 1e-3);
    ChangeSigNpts(&sig);
    putF(h(), off::kPeriod, 20);
    ChangeSigNpts(&sig);
    ASSERT_EQ(CalcSig(&sig), 1) << (errors().empty() ? "" : errors()[0].first);
    EXPECT_EQ(co().GetTagVal(text("sgReset")), 0.75f);
    float back[32];
    ASSERT_EQ(co().ReadTag(text("sgWave2"), back, 0, 32), 1);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[31], 1.0f);
    // A signal longer than its tag is not written, and the computation reports it.
    putF(h(), off::kDuration, 2);
    ChangeSigNpts(&sig);
    errors().clear();
    EXPECT_EQ(CalcSig(&sig), 0);
    EXPECT_FALSE(errors().empty());
}

// A second entry whose device is not on the rack: its connection is refused at InitSig, and
// the computation names that reason, not the tag's size; with the entry gone it plays.
TEST_F(PlaybackTest, AnEntryThatDidNotConnectIsNamedSo) {
    putText(h(), off::kName, off::kNameSize, "sgWave2");
    putF(h(), off::kDuration, 0.64f);
    setLiteral(g(0) + off::sDur, 0.64f);
    setLiteral(g(0) + off::sRamp, 0);
    putS(comp(g(0), 0), off::cType, 6);
    setLiteral(comp(g(0), 0) + off::cParams, 0);
    putS(dev(&sig, 1), off::dType, 1);
    putS(dev(&sig, 1), off::dNumber, 99);
    putText(dev(&sig, 1), off::dFile, off::dFileSize, file);
    InitSig(&sig);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors()[0].second, "Unable to 'Connect' to specified KT Device.");
    errors().clear();
    putF(h(), off::kPeriod, 20);
    ChangeSigNpts(&sig);
    EXPECT_EQ(CalcSig(&sig), 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].first, "UpdateKT");
    EXPECT_EQ(errors()[0].second, "Unable to 'Connect' to specified KT Device.");
    errors().clear();
    putS(dev(&sig, 1), off::dNumber, 0);
    putText(dev(&sig, 1), off::dFile, off::dFileSize, "");
    InitSig(&sig);
    putF(h(), off::kPeriod, 20);
    ChangeSigNpts(&sig);
    EXPECT_EQ(CalcSig(&sig), 1) << (errors().empty() ? "" : errors()[0].second);
}

// Computed offline for a device at rate code 3, a signal takes the device's period: a 1000 Hz
// tone is 1000 Hz where it plays, and 51.2 ms are 2500 points of 20.48 us.
TEST_F(PlaybackTest, OfflineSignalTakesTheDevicePeriod) {
    SetNoIO(1);
    putS(h(), off::kPlayKT, 1);
    putF(h(), off::kPeriod, 0);
    putF(h(), off::kDuration, 51.2f);
    putF(dev(&sig, 0), off::dRate, 3);
    setLiteral(g(0) + off::sDur, 51.2f);
    setLiteral(g(0) + off::sRamp, 0);
    unsigned char* c = comp(g(0), 0);
    putS(c, off::cType, 1);
    for (int i = 0; i < 3; ++i)
        setLiteral(c + off::cParams + 6 * i, i == 1 ? 1000.0f : 0.0f);
    InitSig(&sig);
    EXPECT_FLOAT_EQ(getF(h(), off::kPeriod), 20.48f);
    EXPECT_EQ(getI(h(), off::kNpts), 2500);
    // The same period when the record reaches the computation with none.
    putF(h(), off::kPeriod, 0);
    ASSERT_EQ(CalcSig(&sig), 1) << (errors().empty() ? "" : errors()[0].first);
    EXPECT_FLOAT_EQ(getF(h(), off::kPeriod), 20.48f);
    std::vector<float> x = popAll();
    ASSERT_EQ(x.size(), 2500u);
    // cos(2 pi 1000 k 20.48e-6), computed apart.
    const struct {
        std::size_t k;
        double want;
    } samples[] = {{1, 0.9917321937116952}, {10, 0.2801976260743938}, {100, 0.9548645447466434}};
    for (const auto& p : samples)
        EXPECT_NEAR(x[p.k], p.want, 1e-3) << p.k;
}

TEST_F(PlaybackTest, SamplePeriods) {
    SetNoIO(1);
    struct Row {
        float rate;
        float period;
    };
    // The periods the device runs at: 1e6 / (6103.515625 x 2^code) us; a negative rate or a
    // code the devices do not run counts as code 2; 50 and above are hertz.
    const Row rows[] = {{0, 163.84f}, {1, 81.92f},    {2, 40.96f},   {3, 20.48f},       {3.7f, 20.48f},
                        {4, 10.24f},  {5, 5.12f},     {-3, 40.96f},  {-1, 40.96f},      {6, 40.96f},
                        {48, 40.96f}, {50, 20000.0f}, {96000, 10.4167f}};
    for (const Row& r : rows) {
        putF(dev(&sig, 0), off::dRate, r.rate);
        EXPECT_NEAR(GetKTSRate(&sig), r.period, 1e-4) << r.rate;
    }
    EXPECT_EQ(SetInterface(0), 1);
    EXPECT_EQ(SetInterface(9), 5);
    SetInterface(4);
}

}  // namespace
}  // namespace gvetest
