/*
 * Checks the signal computation by filling in a record, running CalcSig or one of its helpers, and
 * comparing the samples left on the array processor's stack with closed formulas, file contents or
 * FFTW transforms. A typical test calls signal() first, which sizes the record and sets segment 0,
 * then component(), then compute(), which runs CalcSig and pops the result. compute() turns a
 * reported error into a test failure, so tests that expect one call CalcSig themselves and clear
 * errors() before computing again. Durations are in ms, and the 20 us period gives 50 points per
 * ms.
 */
#include <fftw3.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numeric>

#include "Rig.h"
#include "vld/pipe_reader_check.h"

namespace gvetest {
namespace {

constexpr double kPi = 3.14159265358979323846;

class CalcTest : public Rig {
protected:
    // A signal of the given duration (ms) at 20 us with one segment and no gate.
    void signal(float durationMs) {
        putF(h(), off::kDuration, durationMs);
        putF(h(), off::kPeriod, 20);
        // The point count follows from the two fields just written, so this has to come after
        // them: 10 ms at 20 us is 500 points.
        ChangeSigNpts(&sig);
        segment(0, 0, durationMs, 0);
    }
    // Fills in segment i, adding it first if its slot is not in use. GetNewSeg is not told the
    // index, so i must be the slot it hands out next; the tests use 0, then 1.
    void segment(int i, float start, float dur, int synth, float ramp = 0, int gate = 1) {
        unsigned char* s = g(i);
        if (getS(s, off::sInUse) == 0)
            GetNewSeg(&sig);
        setLiteral(s + off::sStart, start);
        setLiteral(s + off::sDur, dur);
        setLiteral(s + off::sRamp, ramp);
        putS(s, off::sGate, gate);
        putS(s, off::sSynth, synth);
    }
    // Writes the listed values as literals into parameter slots 6 bytes apart. Parameters beyond
    // the list keep what an earlier call left there, so a test that reuses a component lists every
    // value it depends on. The pattern is overwritten on each call, with an empty one by default.
    void component(int segNo, int k, int type, std::initializer_list<float> params, const char* pattern = "") {
        unsigned char* c = comp(g(segNo), k);
        putS(c, off::cType, type);
        int i = 0;
        for (float p : params)
            setLiteral(c + off::cParams + 6 * i++, p);
        putText(c, off::cPattern, off::cPatternSize, pattern);
    }
    // Requires success and an empty error list, then takes the samples off the stack. Errors left
    // from an earlier step count as failures here too, so they must be cleared beforehand.
    std::vector<float> compute() {
        EXPECT_EQ(CalcSig(&sig), 1);
        for (const auto& [t, d] : errors())
            ADD_FAILURE() << t << d;
        return popAll();
    }
    // Works inside a folder of its own, as components name their files relative to it.
    struct InDir {
        explicit InDir(const std::filesystem::path& p) : old(std::filesystem::current_path()) {
            std::filesystem::current_path(p);
        }
        // The former folder returns even when a fatal assertion leaves the test early, and before
        // the fixture's own dir member is destroyed.
        ~InDir() { std::filesystem::current_path(old); }
        std::filesystem::path old;
    };
    vld::testing::TempDir dir{"gve-calc"};
};

TEST_F(CalcTest, SweepFollowsItsPhase) {
    signal(10);
    component(0, 0, 2, {-6, 500, 20000, 30});
    const std::vector<float> x = compute();
    ASSERT_EQ(x.size(), 500u);
    const double t = 20e-6, a = std::pow(10.0, -6 / 20.0);
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double kk = static_cast<double>(k);
        // The frequency grows by 20000 * 20e-6 = 0.4 Hz at each point, and summing 1..k steps
        // gives k(k+1)/2. Using k*k/2 instead would be off by about 0.0125 rad at k = 499, or up
        // to 0.006 in amplitude, which the 2e-3 tolerance rejects.
        const double phase = 30 * kPi / 180 + 2 * kPi * 500 * t * kk + 2 * kPi * 20000 * t * t * kk * (kk + 1) / 2;
        ASSERT_NEAR(x[k], a * std::cos(phase), 2e-3) << k;
    }
}

TEST_F(CalcTest, ClickLengthsAndDcShift) {
    signal(4);
    component(0, 0, 5, {0, 6, -1, 1, 0.5f});
    component(0, 1, 6, {-20});
    const std::vector<float> x = compute();
    ASSERT_EQ(x.size(), 200u);
    const float two = static_cast<float>(std::pow(10.0, 6 / 20.0));
    for (std::size_t k = 0; k < x.size(); ++k) {
        // At 20 us a point, the first 50 points last 1 ms and the next 25 last 0.5 ms. The second
        // component is a constant of 10^(-20/20) = 0.1, added to all 200 points, including those
        // after the click.
        const float click = k < 50 ? -1.0f : k < 75 ? two : 0.0f;
        ASSERT_NEAR(x[k], click + 0.1f, 1e-5) << k;
    }
}

TEST_F(CalcTest, File16FullScaleIsTen) {
    InDir in(dir.path());
    std::string samples;
    for (int i = 0; i < 100; ++i)
        samples += std::string("\xFF\x7F", 2);
    vld::testing::writeFile(dir / "full.raw", samples);
    signal(4);
    // The pattern's case differs from the name on disk, so on a case-sensitive file system the
    // samples appear only if the lookup ignores case.
    component(0, 0, 7, {0, 0, 0, 0, 0, 0}, "FULL.raw");
    const std::vector<float> x = compute();
    // The bytes FF 7F are the little-endian sample 32767, and 32767 * 10 / 32768 = 9.9997, inside
    // the tolerance. The file's 100 samples fill half of the 200 points, and the rest stay zero.
    EXPECT_NEAR(x[0], 10.0, 1e-3);
    EXPECT_NEAR(x[99], 10.0, 1e-3);
    EXPECT_EQ(x[100], 0.0f);
    // A missing file adds nothing.
    component(0, 0, 7, {}, "none.raw");
    EXPECT_EQ(compute()[0], 0.0f);
}

// A named pipe a component names adds nothing, at once, whichever way its file is read (raw
// 16-bit, or as floats, 16-bit, text or a WAV excerpt); the next file reads.
TEST_F(CalcTest, APipeAddsNothingAtOnce) {
    InDir in(dir.path());
    // Opening a pipe for reading normally waits until a writer appears, and none does here, so a
    // reader that simply opened it would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.raw").c_str(), 0600), 0);
    std::string samples;
    for (int i = 0; i < 100; ++i)
        samples += std::string("\xFF\x7F", 2);
    vld::testing::writeFile(dir / "full.raw", samples);
    signal(4);
    // For type 8 the first parameter selects the reader: 0 floats, 1 16-bit samples, 2 text, 3 a
    // WAV excerpt. Type 7 reads raw 16-bit samples and gets 0 there.
    const struct {
        int type;
        float kind;
    } cases[] = {{7, 0}, {8, 0}, {8, 1}, {8, 2}, {8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", kind " + std::to_string(c.kind));
        component(0, 0, c.type, {c.kind, 0, 0, 0, 0, 0}, "pipe.raw");
        std::vector<float> x;
        if (c.kind == 3) {
            // A WAV file it cannot read is reported rather than played as silence.
            errors().clear();
            int result = -1;
            ASSERT_TRUE(vld::testing::ReturnsOnAPipe(dir / "pipe.raw", [&] { result = CalcSig(&sig); }));
            EXPECT_EQ(result, 0);
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0].first, "Error in WAV file. No such regular file.\n");
            // The expected report is dropped, or the compute() below would count it as a failure.
            errors().clear();
        } else {
            ASSERT_TRUE(vld::testing::ReturnsOnAPipe(dir / "pipe.raw", [&] { x = compute(); }));
            ASSERT_FALSE(x.empty());
            EXPECT_EQ(x[0], 0.0f);
        }
        // A good file straight after the pipe shows that the refusal left nothing behind that
        // spoils the next computation.
        component(0, 0, 7, {0, 0, 0, 0, 0, 0}, "full.raw");
        EXPECT_NEAR(compute()[0], 10.0, 1e-3);
    }
    // The array processor's readers of pushed files, which any host calls with a name its user
    // gave, refuse the pipe themselves; a file then pushes.
    vld::testing::writeFile(dir / "nums.txt", "1 2 3 4\n");
    // The counts follow from the file sizes: the 200 bytes of full.raw are 100 two-byte samples or
    // 50 four-byte floats. Only the count is compared, since those bytes read as floats are NaNs.
    const struct {
        const char* what;
        int (*push)(const char*);
        const char* file;
        int values;
    } pushes[] = {{"pushdisk16", &pushdisk16, "full.raw", 100}, {"pushdiskf", &pushdiskf, "full.raw", 50},
                  {"pushdiska", &pushdiska, "nums.txt", 4}};
    for (const auto& p : pushes) {
        SCOPED_TRACE(p.what);
        int pushed = -1;
        ASSERT_TRUE(vld::testing::ReturnsOnAPipe(dir / "pipe.raw", [&] { pushed = p.push("pipe.raw"); }));
        EXPECT_EQ(pushed, 0);
        EXPECT_EQ(p.push(p.file), p.values);
        // Takes the pushed vector off, so that the next reader starts without it.
        popAll();
    }
}

TEST_F(CalcTest, FileStarExcerptsAreClampedToTheFile) {
    InDir in(dir.path());
    std::string floats;
    for (int i = 0; i < 20; ++i) {
        const float f = static_cast<float>(i);
        floats.append(reinterpret_cast<const char*>(&f), 4);
    }
    vld::testing::writeFile(dir / "ramp.f32", floats);
    vld::testing::writeFile(dir / "nums.txt", "5 6,7\n8\n");
    signal(1);
    // After the reader kind come the number of values to skip and the number wanted. Skipping 15
    // of 20 leaves 5, so the request for 1000 is cut to 15..19 and zeros follow.
    component(0, 0, 8, {0, 15, 1000, 0, 0, 0}, "ramp.f32");
    std::vector<float> x = compute();
    EXPECT_EQ((std::vector<float>(x.begin(), x.begin() + 6)), (std::vector<float>{15, 16, 17, 18, 19, 0}));
    // A skip of 500 lies past the end and is pulled back to 18, so the last two values still play.
    // A wanted count of 0 means as many as there are.
    component(0, 0, 8, {0, 500, 0, 0, 0, 0}, "ramp.f32");
    x = compute();
    EXPECT_EQ((std::vector<float>(x.begin(), x.begin() + 3)), (std::vector<float>{18, 19, 0}));
    // Spaces, commas and newlines all separate numbers in a text file.
    component(0, 0, 8, {2, 0, 0, 0, 0, 0}, "nums.txt");
    x = compute();
    EXPECT_EQ((std::vector<float>(x.begin(), x.begin() + 5)), (std::vector<float>{5, 6, 7, 8, 0}));
}

TEST_F(CalcTest, WavChannels) {
    InDir in(dir.path());
    std::string wav = "RIFF\0\0\0\0WAVEfmt ";
    wav.resize(12);
    wav = std::string("RIFF", 4) + std::string(4, '\0') + "WAVE" + "fmt ";
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // A 16-byte PCM format with two channels of 16 bits: 4 bytes a frame, hence 50000 * 4 = 200000
    // bytes a second. The RIFF size above stays zero, so the reader must not depend on it.
    wav += u32(16) + u16(1) + u16(2) + u32(50000) + u32(200000) + u16(4) + u16(16);
    wav += "data" + u32(4 * 20);
    for (int i = 0; i < 20; ++i)
        wav += u16(3276) + u16(static_cast<std::uint16_t>(-3276));
    vld::testing::writeFile(dir / "s.wav", wav);
    signal(1);
    // The factor is 10 / 32768, so a sample of 3276 becomes about 0.99976.
    const float left = 3276 * 0.00030517578f;
    for (int kind : {3, 4, 5}) {
        component(0, 0, 8, {static_cast<float>(kind), 5, 0, 0, 0, 0}, "s.wav");
        const std::vector<float> x = compute();
        // The two channels are exact opposites, so kind 3, which combines them, gives 0, while
        // kind 4 gives the left and kind 5 the right. A mix-up of channels would show as a wrong
        // sign.
        const float want = kind == 3 ? 0.0f : kind == 4 ? left : -left;
        EXPECT_NEAR(x[0], want, 1e-6) << kind;
        EXPECT_NEAR(x[14], want, 1e-6);
        EXPECT_EQ(x[15], 0.0f);  // 20 frames less the 5 skipped
    }
    // Fewer than 10 frames after the seek position contribute nothing.
    component(0, 0, 8, {4, 11, 0, 0, 0, 0}, "s.wav");
    // Skipping 11 of 20 frames leaves 9, one too few. compute() also requires that this passes
    // without an error report.
    EXPECT_EQ(compute()[0], 0.0f);
}

// WAV files as encoders write them: chunks before the samples are stepped over by their
// sizes, odd ones with their pad byte; a kind the engine does not read, or a missing file, is
// reported and the computation stops, and the next good file reads.
TEST_F(CalcTest, WavChunksAndKindsItCannotRead) {
    InDir in(dir.path());
    const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // The fields take 16 bytes; a larger size, such as 18 or 40, is filled up with zeros, so the
    // format chunk itself also varies in length.
    const auto fmt = [&](int format, int channels, int bits, int size) {
        std::string body = u16(static_cast<std::uint16_t>(format)) + u16(static_cast<std::uint16_t>(channels)) +
                           u32(48000) + u32(48000u * channels * bits / 8) +
                           u16(static_cast<std::uint16_t>(channels * bits / 8)) + u16(static_cast<std::uint16_t>(bits));
        body.resize(static_cast<std::size_t>(size), '\0');
        return "fmt " + u32(static_cast<std::uint32_t>(size)) + body;
    };
    // 20 mono samples -8000, -7000, ... as 16-bit PCM.
    std::string pcm;
    for (int i = 0; i < 20; ++i)
        pcm += u16(static_cast<std::uint16_t>(1000 * i - 8000));
    // The header keeps the true size while the body is padded to an even length: 27 declares 27
    // but occupies 28 bytes. A reader that steps by the declared size alone lands on the pad byte
    // and loses the next chunk.
    const auto chunk = [&](const char* id, std::size_t size) {
        return std::string(id, 4) + u32(static_cast<std::uint32_t>(size)) + std::string(size + (size & 1), 'i');
    };
    const auto riff = [&](const std::string& chunks) {
        // The RIFF size counts what follows it, which is the chunks plus the 4 bytes of the WAVE
        // tag.
        return "RIFF" + u32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
    };
    const std::string data = "data" + u32(40) + pcm;
    // Files that play and files that are refused alternate at first, so a refusal that disturbed
    // the next read would show. The refused formats carry the same 40 data bytes, because the
    // format chunk alone has to decide.
    struct Row {
        const char* what;
        std::string file;
        std::string problem;  // empty: the samples play
    } rows[] = {
        {"a LIST chunk of 26 bytes", riff(fmt(1, 1, 16, 16) + chunk("LIST", 26) + data), ""},
        {"8-bit samples", riff(fmt(1, 1, 8, 16) + data), "Format 1 with 8-bit samples; only 16-bit PCM is read"},
        {"a LIST chunk of 30 bytes", riff(fmt(1, 1, 16, 16) + chunk("LIST", 30) + data), ""},
        {"24-bit samples", riff(fmt(1, 1, 24, 16) + data), "Format 1 with 24-bit samples; only 16-bit PCM is read"},
        {"an odd chunk and its pad byte", riff(fmt(1, 1, 16, 18) + chunk("fact", 4) + chunk("junk", 27) + data), ""},
        {"32-bit samples", riff(fmt(1, 1, 32, 16) + data), "Format 1 with 32-bit samples; only 16-bit PCM is read"},
        {"float samples", riff(fmt(3, 1, 32, 16) + data), "Format 3 with 32-bit samples; only 16-bit PCM is read"},
        {"an extensible format", riff(fmt(0xFFFE, 1, 16, 40) + data),
         "Format 65534 with 16-bit samples; only 16-bit PCM is read"},
        {"three channels", riff(fmt(1, 3, 16, 16) + data), "3 channels; only one or two are read"},
        {"no data chunk", riff(fmt(1, 1, 16, 16) + chunk("LIST", 26)), "No data chunk"},
        {"no format chunk", riff(chunk("LIST", 26) + data), "No format chunk"},
        {"not a WAV file", std::string(64, 'x'), "Not a RIFF WAVE file"},
        {"a missing file", "", "No such regular file"},
    };
    signal(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this the last row, which writes nothing, would find the file of the row before
        // it.
        std::filesystem::remove(dir / "in.wav");
        if (!row.file.empty())
            vld::testing::writeFile(dir / "in.wav", row.file);
        component(0, 0, 8, {3, 0, 0, 0, 0, 0}, "in.wav");
        errors().clear();
        if (row.problem.empty()) {
            const std::vector<float> x = compute();
            // Covers x[20], the first point after the 20 samples, which is read below.
            ASSERT_GE(x.size(), 21u);
            for (int i = 0; i < 20; ++i)
                EXPECT_NEAR(x[static_cast<std::size_t>(i)], (1000.0 * i - 8000.0) * 10.0 / 32768.0, 1e-5) << i;
            EXPECT_EQ(x[20], 0.0f);
        } else {
            EXPECT_EQ(CalcSig(&sig), 0);
            ASSERT_EQ(errors().size(), 1u);
            // The title gives the reason and the detail names the file, so a user can tell which
            // component's file was refused.
            EXPECT_EQ(errors()[0].first, "Error in WAV file. " + row.problem + ".\n");
            EXPECT_NE(errors()[0].second.find("in.wav"), std::string::npos) << errors()[0].second;
            // A refused file must not leave a half-built signal on the stack.
            EXPECT_EQ(stackdepth(), 0);
        }
    }
}

// A WAV file past a gigabyte, as a recorder writes a long take: the excerpt asked for is read
// from where it lies, equal to the file's own bytes; one the array processor cannot hold is
// refused naming the limit, and the next excerpt reads. The file is sparse: only its head and
// the excerpt take room on the disk.
TEST_F(CalcTest, WavExcerptsPastTheFirstGigabyte) {
    InDir in(dir.path());
    const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t dataBytes = 1'500'000'000u;  // 750,000,000 mono frames
    // The header is 44 bytes long, and the RIFF size leaves out its first 8, hence dataBytes + 36.
    const std::string head = "RIFF" + u32(dataBytes + 36) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(48000) +
                             u32(96000) + u16(2) + u16(16) + "data" + u32(dataBytes);
    const std::filesystem::path file = dir / "long.wav";
    vld::testing::writeFile(file, head);
    // Growing the file by its size alone leaves a hole that reads as zeros, so a reader that
    // looked in the wrong place would return silence rather than the samples written below.
    std::filesystem::resize_file(file, head.size() + dataBytes);
    // The frame number travels as a float parameter. Near this size floats are 64 apart, and
    // 700,000,000 is a multiple of 64, so it arrives exactly; a neighbouring number could be
    // rounded to another frame.
    const std::int64_t frame = 700'000'000;
    {
        std::string pcm;
        for (int i = 0; i < 20; ++i)
            pcm += u16(static_cast<std::uint16_t>(1500 * i - 9000));
        // Opened for update, since plain write mode would cut the file back to nothing. The fclose
        // below flushes the samples before the second reader opens the file.
        std::FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::fseeko(f, static_cast<off_t>(head.size() + 2 * frame), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(pcm.data(), 1, pcm.size(), f), pcm.size());
        std::fclose(f);
    }
    // The samples as another reader takes them from the file.
    std::vector<float> want(20);
    {
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(head.size() + 2 * frame));
        for (float& x : want) {
            std::int16_t v = 0;
            in.read(reinterpret_cast<char*>(&v), 2);
            x = static_cast<float>(v * 10.0 / 32768.0);
        }
        ASSERT_TRUE(in.good());
    }
    signal(1);
    // With one channel there is nothing to combine or choose, so the three kinds must agree.
    for (const int kind : {3, 4, 5}) {
        SCOPED_TRACE(kind);
        component(0, 0, 8, {static_cast<float>(kind), static_cast<float>(frame), 20, 0, 0, 0}, "long.wav");
        const std::vector<float> x = compute();
        ASSERT_GE(x.size(), 21u);
        for (std::size_t i = 0; i < 20; ++i)
            EXPECT_NEAR(x[i], want[i], 1e-5) << i;
        EXPECT_EQ(x[20], 0.0f);
    }
    // The whole file after its start is more than the array processor holds.
    component(0, 0, 8, {3, 0, 0, 0, 0, 0}, "long.wav");
    errors().clear();
    EXPECT_EQ(CalcSig(&sig), 0);
    ASSERT_EQ(errors().size(), 1u);
    // The number of free words depends on the device, so only the text on either side of it is
    // compared.
    EXPECT_THAT(errors()[0].first, ::testing::StartsWith("Error in WAV file. The excerpt of 750000000 frames is more "
                                                         "than the "));
    EXPECT_THAT(errors()[0].first, ::testing::EndsWith(" words free on the array processor.\n"));
    EXPECT_EQ(stackdepth(), 0);
    errors().clear();
    // Ten frames is the shortest excerpt that plays, as nine contribute nothing in WavChannels.
    // Reading them after the refusal shows that the device still works.
    component(0, 0, 8, {4, static_cast<float>(frame), 10, 0, 0, 0}, "long.wav");
    const std::vector<float> x = compute();
    EXPECT_NEAR(x[0], want[0], 1e-5);
    EXPECT_NEAR(x[9], want[9], 1e-5);
    EXPECT_EQ(x[10], 0.0f);
}

// The spectrum (bins 0..N-1, level and phase) an inverse real transform of 2N points turns
// into the samples, computed with FFTW in double precision.
std::vector<double> fftwSignal(int N, const std::vector<double>& mag, const std::vector<double>& phase) {
    const int n = 2 * N;
    std::vector<std::complex<double>> X(static_cast<std::size_t>(N + 1));
    for (int j = 1; j < N; ++j)
        X[static_cast<std::size_t>(j)] = std::polar(mag[static_cast<std::size_t>(j)], -phase[static_cast<std::size_t>(j)]) / 2.0;
    X[0] = mag[0] * std::cos(phase[0]) / 2;
    X[static_cast<std::size_t>(N)] = mag[0] * std::sin(phase[0]) / 2;
    std::vector<double> out(static_cast<std::size_t>(n));
    fftw_plan p = fftw_plan_dft_c2r_1d(n, reinterpret_cast<fftw_complex*>(X.data()), out.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    return out;
}

// Dividing by n/2 turns the transform of a cosine of amplitude a, centred on a bin, back into a.
// Bins 0 and n/2 have no conjugate partner and come out doubled: a constant 1 gives 2, which
// fftwSignal's halving of bin 0 undoes.
std::vector<double> fftwMagnitudes(const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x.begin(), x.end());
    std::vector<std::complex<double>> X(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(X.data()), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    std::vector<double> m(X.size());
    for (std::size_t j = 0; j < X.size(); ++j)
        m[j] = std::abs(X[j]) / (n / 2);
    return m;
}

TEST_F(CalcTest, FrequencyDomainToneMatchesFftw) {
    const int N = 1024;  // synthesis code 1
    signal(2 * N * 0.02f);
    putS(g(0), off::sSynth, 1);
    component(0, 0, 11, {-3, 1000, 40});
    const std::vector<float> x = compute();
    ASSERT_EQ(x.size(), 2u * N);
    EXPECT_EQ(getS(g(0), off::sFftSize), N);
    // b is the number of bins per Hz, here 0.04096. The tone at 1000 Hz falls at 40.96 and is
    // moved to bin 41, so the signal really holds about 1001 Hz, and the reference must round in
    // the same way.
    const double b = N * 20.0 / 500000.0;
    const int bin = static_cast<int>(std::round(1000 * b));
    // The empty bins get -250 dB rather than zero, which is far below the tolerance. The tone
    // itself has its plain level of -3 dB, without the bin-width correction that bands and
    // harmonics get.
    std::vector<double> mag(N, std::pow(10.0, -250 / 20.0)), ph(N, 0.0);
    mag[static_cast<std::size_t>(bin)] = std::pow(10.0, -3 / 20.0);
    ph[static_cast<std::size_t>(bin)] = 40 * kPi / 180;
    const std::vector<double> want = fftwSignal(N, mag, ph);
    for (int k = 0; k < 2 * N; ++k)
        ASSERT_NEAR(x[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 1e-4) << k;
}

TEST_F(CalcTest, FrequencyDomainBandHasItsLevels) {
    const int N = 2048;  // synthesis code 2
    signal(2 * N * 0.02f);
    putS(g(0), off::sSynth, 2);
    component(0, 0, 12, {-10, -20, 4000, 1, 0});
    const std::vector<float> x = compute();
    ASSERT_EQ(x.size(), 2u * N);
    // Band levels are per Hz, and a bin is 1/b = 12.2 Hz wide, so each bin is raised by c = 10.87
    // dB.
    const double b = N * 20.0 / 500000.0, c = -10 * std::log10(b);
    // One octave around 4000 Hz runs from 4000 / sqrt(2) to 4000 * sqrt(2), which is bins 232 to
    // 463. The level falls in a straight line over the bins, from -10 dB at the lower edge to -20
    // dB at the upper one.
    const int lo = static_cast<int>(std::round(b * 4000 / std::sqrt(2.0)));
    const int hi = static_cast<int>(std::round(b * 4000 * std::sqrt(2.0)));
    const std::vector<double> m = fftwMagnitudes(x);
    for (int j = 1; j < N; ++j) {
        const double level = j < lo || j > hi ? -250 : -10 - 10.0 * (j - lo) / (hi - lo);
        ASSERT_NEAR(m[static_cast<std::size_t>(j)], std::pow(10.0, (level + c) / 20), 1e-4) << j;
    }
}

TEST_F(CalcTest, SpectralErrors) {
    signal(50);
    putS(g(0), off::sSynth, 1);
    struct Row {
        int type;
        std::initializer_list<float> params;
        const char* title;
    };
    // At 20 us the highest frequency is 25000 Hz, and a tone exactly there is already refused. The
    // 10 Hz harmonic step is only 0.41 of a bin, two octaves around 20000 Hz reach up to 40000,
    // and the last range runs backwards.
    const Row rows[] = {
        {11, {0, 25000, 0}, "Error in TONE:  Illegal frequency specified."},
        {11, {0, -100, 0}, "Error in TONE:  Illegal frequency specified."},
        {15, {0, 1000, 10, 0, 0}, "Error in HARM:  Frequency step specified is too small."},
        {12, {0, 0, 20000, 2, 0}, "Error in BAND:  Illegal frequency range specified."},
        {13, {0, 0, 3000, 2000, 0}, "Error in RANGE:  Illegal frequency range specified."},
    };
    for (const Row& r : rows) {
        errors().clear();
        component(0, 0, r.type, r.params);
        EXPECT_EQ(CalcSig(&sig), 0);
        ASSERT_FALSE(errors().empty());
        EXPECT_EQ(errors()[0].first, r.title);
        EXPECT_EQ(stackdepth(), 0);
    }
    errors().clear();
    // The component is made valid again, so the single error can come only from the synthesis code
    // 6.
    component(0, 0, 11, {0, 1000, 0});
    putS(g(0), off::sSynth, 6);
    EXPECT_EQ(CalcSig(&sig), 0);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(CalcTest, HarmonicsGetRollingLevels) {
    const int N = 1024;
    signal(2 * N * 0.02f);
    putS(g(0), off::sSynth, 1);
    component(0, 0, 15, {0, 500, 500, -6, 3});
    const std::vector<double> m = fftwMagnitudes(compute());
    const double b = N * 20.0 / 500000.0, c = -10 * std::log10(b);
    for (int k = 0; k < 4; ++k) {
        // The harmonics of 500 Hz fall on bins 20, 41, 61 and 82. The first three have levels 0,
        // -6 and -12 dB plus the correction c = 13.88 dB; the fourth lies beyond the requested
        // three and must be empty.
        const auto bin = static_cast<std::size_t>(std::round(500.0 * (k + 1) * b));
        const double want = k < 3 ? std::pow(10.0, (-6.0 * k + c) / 20) : 0;
        EXPECT_NEAR(m[bin], want, 1e-4) << k;
    }
}

TEST_F(CalcTest, MinimumPhaseClickPutsItsEnergyFirst) {
    const int N = 1024;
    signal(2 * N * 0.02f);
    putS(g(0), off::sSynth, 1);
    component(0, 0, 14, {0, -12, 500, 8000, -24});
    const std::vector<float> x = compute();
    ASSERT_EQ(x.size(), 2u * N);
    const double b = N * 20.0 / 500000.0, c = -10 * std::log10(b);
    const std::vector<double> m = fftwMagnitudes(x);
    // The edges are bins 20 and 328. The comparison stays two bins inside them and allows 5
    // percent, as the level slopes from 0 to -12 dB in between.
    const int lo = static_cast<int>(std::round(500 * b)), hi = static_cast<int>(std::round(8000 * b));
    std::vector<double> mag(N);
    for (int j = 0; j < N; ++j)
        mag[static_cast<std::size_t>(j)] = m[static_cast<std::size_t>(j)];
    for (int j = lo + 2; j < hi - 2; j += 7) {
        const double want = std::pow(10.0, (-12.0 * (j - lo) / (hi - lo) + c) / 20);
        EXPECT_NEAR(m[static_cast<std::size_t>(j)] / want, 1.0, 0.05) << j;
    }
    // The same magnitudes with a linear phase (a pulse centred in the frame).
    std::vector<double> ph(N);
    for (int j = 0; j < N; ++j)
        ph[static_cast<std::size_t>(j)] = kPi * j;
    const std::vector<double> lin = fftwSignal(N, mag, ph);
    double eMin = 0, eLin = 0, total = 0;
    for (float v : x)
        total += static_cast<double>(v) * v;
    for (int k = 0; k < 2 * N; ++k) {
        eMin += static_cast<double>(x[static_cast<std::size_t>(k)]) * x[static_cast<std::size_t>(k)];
        eLin += lin[static_cast<std::size_t>(k)] * lin[static_cast<std::size_t>(k)];
        // Of all signals with the same magnitudes, the minimum-phase one has gathered the most
        // energy by any given point. So its running sum may never fall behind the delayed pulse,
        // apart from a slack of a thousandth of the total.
        ASSERT_GE(eMin, eLin - 1e-3 * total) << k;
    }
    EXPECT_GT(std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]), std::fabs(x[N]));
}

TEST_F(CalcTest, GenGateNeedsTwoRampPoints) {
    dpush(100);
    value(1);
    float coef[3] = {0.42f, -0.5f, 0.08f};
    // A ramp of 0.02 ms is a single 20 us point, which is too short to shape: the call returns 0
    // and the vector of ones stays as it was.
    EXPECT_EQ(GenGate(coef, 3, 1.0f, 0.02f, 20), 0);  // e = 1
    EXPECT_EQ(popAll(), std::vector<float>(100, 1.0f));
    dpush(100);
    value(1);
    EXPECT_EQ(GenGate(coef, 3, 1.0f, 0.2f, 20), 1);  // e = 10
    const std::vector<float> x = popAll();
    // The coefficients sum to 0.42 - 0.5 + 0.08 = 0 at the start of the ramp and to 0.42 + 0.5 +
    // 0.08 = 1 at its end. The fall mirrors the rise, so points 10 to 89 keep their value.
    EXPECT_NEAR(x[0], 0, 1e-6);
    EXPECT_NEAR(x[9], 1, 1e-4);
    EXPECT_NEAR(x[90], 1, 1e-4);
    EXPECT_NEAR(x[99], 0, 1e-6);
    EXPECT_EQ(x[50], 1);
}

TEST_F(CalcTest, LinearGateRampsTwelveHundredthsPerPeriod) {
    signal(20);
    segment(0, 0, 20, 0, 0.5f, 3);
    component(0, 0, 6, {0});
    const std::vector<float> x = compute();
    // The ramp spans 1200 / 1000 of its nominal time: 0.5 ms would be 25 points but takes 30. It
    // divides by e - 1, so point 15 is 15/29 and point 29 already reaches 1.
    const int e = static_cast<int>(0.5 * 1200 / 20);  // 30 points
    EXPECT_NEAR(x[0], 0, 1e-6);
    EXPECT_NEAR(x[static_cast<std::size_t>(e / 2)], static_cast<float>(e / 2) / static_cast<float>(e - 1), 1e-5);
    EXPECT_NEAR(x[static_cast<std::size_t>(e)], 1, 1e-6);
    EXPECT_NEAR(x[999], 0, 1e-5);
}

// Segments of 10 points of ones on a signal of 100 points.
TEST_F(CalcTest, PlacementAtTheEndOfTheSignal) {
    struct Row {
        float start;
        int repeats;
        float interval;
        int firstOne, lastOne, count;
    };
    const Row rows[] = {
        {0.0f, 1, 0, 0, 9, 10},
        {1.82f, 1, 0, 91, 99, 9},  // ends one point beyond: the last point is dropped
        {1.84f, 1, 0, 0, 0, 0},    // ends two beyond: not added
        {1.98f, 1, 0, 0, 0, 0},    // starts on the last point
        {1.40f, 3, 0.42f, 70, 99, 19},  // 70..79, 91..99, then the third is not tried
    };
    for (const Row& r : rows) {
        // A fresh record for each row keeps one row's start, repeats and interval from reaching
        // the next.
        DoNewSig(&sig);
        signal(2);
        segment(0, r.start, 0.2f, 0);
        setLiteral(g(0) + off::sRepeats, static_cast<float>(r.repeats));
        setLiteral(g(0) + off::sInterval, r.interval);
        component(0, 0, 6, {0});
        // compute() also requires that a segment which does not fit is left out without an error
        // report.
        const std::vector<float> x = compute();
        ASSERT_EQ(x.size(), 100u);
        // Exact comparison works because 0 dB gives exactly 1 and the segment has no ramp.
        const int ones = static_cast<int>(std::count(x.begin(), x.end(), 1.0f));
        EXPECT_EQ(ones, r.count) << r.start;
        if (r.count > 0) {
            EXPECT_EQ(x[static_cast<std::size_t>(r.firstOne)], 1.0f) << r.start;
            EXPECT_EQ(x[static_cast<std::size_t>(r.lastOne)], 1.0f) << r.start;
        }
    }
}

TEST_F(CalcTest, OperatorsCombineSegments) {
    const struct {
        int op;
        float expect;
    } rows[] = {{0, 6}, {1, 8}, {2, -2}, {3, 0.5f}, {4, -6}, {5, 6}};
    // The first segment is a constant 2 and the second a constant 4, and the operator is stored on
    // the second. Codes 0 to 3 give 2 + 4, 2 * 4, 2 - 4 and 2 / 4, so swapped operands would show
    // in codes 2 and 3.
    for (const auto& r : rows) {
        DoNewSig(&sig);
        signal(1);
        component(0, 0, 6, {static_cast<float>(20 * std::log10(2.0))});
        segment(1, 0, 1, 0);
        component(1, 0, 6, {static_cast<float>(20 * std::log10(4.0))});
        putS(g(1), off::sOp, r.op);
        EXPECT_NEAR(compute()[10], r.expect, 1e-5) << r.op;
    }
}

TEST_F(CalcTest, ShortSegmentsGiveFourZeros) {
    signal(1);
    segment(0, 0, 0.05f, 0);
    component(0, 0, 6, {0});
    // 0.05 ms is 2.5 points at 20 us. The component would give ones, so the four zeros show that
    // it is skipped, and the call still counts as a success.
    EXPECT_EQ(CalcSeg(&sig, 0, 0), 1);
    EXPECT_EQ(popAll(), std::vector<float>(4, 0.0f));
}

TEST_F(CalcTest, FileNamesFromPatterns) {
    char out[GV_FNAME_SIZE];
    unsigned char* c = comp(g(0), 0);
    makeVar(0, "N", 1);
    putF(v(0), off::vCurrent, 7);
    struct Row {
        int type;
        const char* pattern;
        int bound;
        const char* expect;
    };
    // Type 8 writes the number into the first run of asterisks, padded with zeros to the run's
    // length, so 42 in three becomes 042 and later runs stay. Type 7 replaces the extension with
    // three digits when the number comes from a variable, uses F for an empty name, and otherwise
    // leaves the name alone.
    const Row rows[] = {
        {8, "snd***.raw", 0, "snd042.raw"}, {8, "a*b**", 0, "a2b**"}, {7, "tone.raw", 1, "tone.007"},
        {7, "", 1, "F.007"},                {7, "tone.raw", 0, "tone.raw"},
    };
    for (const Row& r : rows) {
        putS(c, off::cType, r.type);
        putText(c, off::cPattern, 30, r.pattern);
        // The file number is the sixth parameter, 5 * 6 = 30 bytes in. A 1 in its first field ties
        // it to the variable in slot 0, whose current value is 7; setLiteral has to undo that for
        // the last row.
        if (r.bound)
            putS(c + off::cParams + 30, 0, 1);
        else
            setLiteral(c + off::cParams + 30, r.type == 8 && r.pattern[1] == '*' ? 2 : 42);
        ASSERT_EQ(FormFName(out, &sig, c, 0), 1);
        EXPECT_STREQ(out, r.expect);
    }
    // A name that cannot be formed is no name.
    putS(c, off::cType, 8);
    putText(c, off::cPattern, 30, "");
    // Unlike type 7, type 8 has no fallback for an empty pattern.
    EXPECT_EQ(FormFName(out, &sig, c, 0), 0);
}

TEST_F(CalcTest, PopSigKeepsTheLastVector) {
    float out[8];
    dpush(4);
    // With a single vector on the stack PopSig refuses and leaves it there. The second push makes
    // two, so the same call now succeeds and takes the upper one; had the first been lost, it
    // would fail again.
    EXPECT_EQ(PopSig(out), 0);
    dpush(4);
    value(2);
    EXPECT_EQ(PopSig(out), 1);
    EXPECT_EQ(out[3], 2);
}

class SmallDeviceTest : public CalcTest {
protected:
    // Small enough that 5000 points do not fit while 1000 do, which brings the two memory checks
    // below within reach.
    int memory() const override { return 8000; }
};

TEST_F(SmallDeviceTest, NotEnoughMemoryStops) {
    signal(100);  // 5000 points
    EXPECT_EQ(CalcSig(&sig), 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].first, "Error: Not enough DSP memory to calculate signal.");
    errors().clear();
    // The signal itself now fits, so the failure comes from the later check on the segment, which
    // has its own message.
    signal(20);  // 1000 points, and a segment of 5000
    segment(0, 0, 100, 0);
    EXPECT_EQ(CalcSig(&sig), 0);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors()[0].first, "Error: Not enough EK2 memory to properly calculate signal.");
    EXPECT_EQ(stackdepth(), 0);
}

// With no array processor open the computation says so, not that memory ran short; opened
// again, it computes.
TEST_F(CalcTest, NoArrayProcessorIsNotAFullMemory) {
    signal(1);
    L2close();
    EXPECT_EQ(CalcSig(&sig), 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].first, "Error: No array processor open to calculate signal.");
    errors().clear();
    // Opened with the same arguments as in SetUp, which also gives TearDown an open device to
    // close.
    ASSERT_EQ(L2init(1, 8193, 3000, 0), 1);
    EXPECT_EQ(compute().size(), 50u);
}

}  // namespace
}  // namespace gvetest
