// Computing a signal on the array processor: segments in the time and the frequency domain,
// gates, and the combination of repeated segments into the signal.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "L2drv32c.h"
#include "vld/crt_rand.h"
#include "vld/wavlayout.h"
#include "vld/wholefile.h"

namespace gve {
namespace {

// Degrees to radians; the phase parameters of the time-domain waveforms are in degrees, while fill
// and cosine work in radians.
constexpr float kDeg = 0.0174532925f;
// Scales 16-bit samples so that full scale is 10: a sample of 16384 becomes 5.0.
constexpr float kFullScale16 = 0.00030517578f;  // 10 / 32768

float period(GVSIG* s) { return getF(s->bytes, off::kPeriod); }

float param(GVSIG* s, unsigned char* p, int repeat) { return GetVal(s, p, repeat); }
// k counts from 1 as in the record, each parameter being 6 bytes long, so k = 6 reads offset 30 of
// the parameter block, the same field FormFName uses for its number.
float compParam(GVSIG* s, unsigned char* c, int k, int repeat) { return GetVal(s, c + off::cParams + 6 * (k - 1), repeat); }

// Converts any double to int. The cast is undefined for NaN and for values outside int, so NaN
// becomes 0 and the rest is clamped first; file parameters and sizes computed from host values can
// then be compared and clamped normally.
int truncInt(double x) {
    if (!(x == x))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(x), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
// As truncInt, but to the nearest integer with halves away from zero, so 2.5 gives 3. Frequencies
// become bin numbers and click widths become points this way.
int roundInt(double x) {
    if (!(x == x))
        return 0;
    return static_cast<int>(std::clamp(std::round(x), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Sets count values of the top from first on to x (block widens a one-value window).
void setRange(int first, int count, float x) {
    if (count <= 0)
        return;
    if (count == 1) {
        make(first, x);
        return;
    }
    // The bounds of block are inclusive, hence the - 1: first 10 and count 5 cover points 10 to
    // 14. The window must be lifted again afterwards, or the next operation would touch only these
    // points.
    block(first, first + count - 1);
    value(x);
    noblock();
}

// Whether a device answers: a push runs, or fails with the device's own error.
bool arrayProcessorOpen() {
    if (dpush(1))
        return drop() != 0;
    // The push failed. A pending error text means that a device was there to raise it, so the
    // caller can tell a full memory from no device at all.
    char text[256];
    return getL2err(text) != 0;
}

// Drops what a failed computation left above the given depth.
void unwindTo(int depth) {
    // The depth is read once and counted down, so the loop makes a bounded number of drops even if
    // the device stops answering. A stack already at or below the given depth is left alone.
    for (int d = stackdepth(); d > depth; --d)
        if (!drop())
            break;
}

// Pops the top into a host vector (empty when nothing could be moved).
std::vector<float> fetchTop() {
    std::vector<float> v(static_cast<std::size_t>(std::max(topsize(), 0)));
    // A pop that moved fewer points than announced counts as a failure. Callers compare the size
    // of the result with the size they expect, which catches this case too.
    if (v.empty() || popf(v.data()) != static_cast<int>(v.size()))
        v.clear();
    return v;
}

// Reads the first limit bytes of a sample file on the host.
bool readAll(const std::string& path, std::vector<unsigned char>& bytes, std::size_t limit) {
    std::FILE* f = vld::files::OpenRegularFile(path);  // a pipe is refused, not waited on
    if (!f)
        return false;
    bytes.clear();
    unsigned char buf[65536];
    std::size_t n;
    // The last block read may go past the limit; only the part up to the limit is kept. A file
    // shorter than the limit still returns true, so the caller has to check the number of bytes.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < limit)
        bytes.insert(bytes.end(), buf, buf + std::min(n, limit - bytes.size()));
    std::fclose(f);
    return true;
}

// A 16-bit PCM WAV file (one or two channels) as samples of the chosen channel: 3 the mean,
// 4 the left, 5 the right. Empty with problem set for a file it cannot read; empty alone for
// fewer than 10 frames after seek. Only the frames of the excerpt are read, wherever in the
// file they lie.
std::vector<float> wavExcerpt(const std::string& path, int kind, int seek, int size, std::string& problem) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> f(vld::files::OpenRegularFile(path));  // a pipe is refused, not waited on
    if (!f) {
        problem = "The file cannot be opened";
        return {};
    }
    vld::files::WavLayout w;
    if (!vld::files::ReadWavLayout(f.get(), w, &problem))
        return {};
    // Format 1 is plain PCM. A longer fmt chunk belongs to the extensible layout, which is refused
    // along with other sample widths instead of being read as 16-bit data.
    if (w.format != 1 || w.fmtSize > 18 || w.bits != 16) {
        problem = "Format " + std::to_string(w.format) + " with " + std::to_string(w.bits) +
                  "-bit samples; only 16-bit PCM is read";
        return {};
    }
    if (w.channels != 1 && w.channels != 2) {
        problem = std::to_string(w.channels) + " channels; only one or two are read";
        return {};
    }
    if (w.dataStart < 0) {
        problem = "No data chunk";
        return {};
    }
    const std::int64_t frameBytes = 2 * w.channels;
    // The integer division ignores an incomplete frame at the end of the data.
    const std::int64_t frames = w.dataBytes / frameBytes;
    const std::int64_t first = std::max(seek, 0);
    // An excerpt this short leaves problem unset, so pushFileStar treats it as nothing to add and
    // not as an error that stops the signal.
    if (first >= frames || frames - first < 10)
        return {};
    // A size of zero or less takes everything from the first frame to the end; a larger size is
    // cut to the frames that exist.
    std::int64_t count = frames - first;
    if (size > 0)
        count = std::min<std::int64_t>(count, size);
    // The excerpt goes onto the array processor whole: one it cannot hold is named, not read.
    if (const int room = freewords(); room > 0 && count >= room) {
        problem = "The excerpt of " + std::to_string(count) + " frames is more than the " + std::to_string(room) +
                  " words free on the array processor";
        return {};
    }
    std::vector<std::int16_t> raw(static_cast<std::size_t>(count * w.channels));
    if (::fseeko(f.get(), w.dataStart + first * frameBytes, SEEK_SET) != 0 ||
        std::fread(raw.data(), static_cast<std::size_t>(frameBytes), static_cast<std::size_t>(count), f.get()) !=
            static_cast<std::size_t>(count)) {
        problem = "The samples cannot be read";
        return {};
    }
    std::vector<float> out(static_cast<std::size_t>(count));
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char* fr = bytes + i * static_cast<std::size_t>(frameBytes);
        const float l = get<std::int16_t>(fr, 0);
        // With one channel the right sample is the left one, so all three kinds give the same
        // result for a mono file.
        const float r = w.channels == 2 ? get<std::int16_t>(fr, 2) : l;
        // The mean for kind 3: left 1000 and right 3000 give 500 + 1500 = 2000, which the scale
        // below turns into about 0.61.
        const float x = kind == 4 ? l : kind == 5 ? r : l / 2 + r / 2;
        out[i] = x * kFullScale16;
    }
    return out;
}

// Time-domain component of type 8 ("File*"): 1 with the excerpt on top, 0 when it adds
// nothing, -1 when a WAV file it names cannot be read (reported).
int pushFileStar(GVSIG* s, unsigned char* c, int repeat) {
    const int fileType = truncInt(compParam(s, c, 1, repeat));
    const int seek = truncInt(compParam(s, c, 2, repeat));
    const int size = truncInt(compParam(s, c, 3, repeat));
    const int indirect = truncInt(compParam(s, c, 4, repeat));
    const bool wav = fileType >= 3 && fileType <= 5;
    char name[GV_FNAME_SIZE];
    if (!FormFName(name, s, c, repeat))
        return 0;
    // A WAV file that is missing or unreadable would otherwise play as silence.
    const auto wavFailed = [](const std::string& problem, const std::string& file) {
        report("Error in WAV file. " + problem + ".\n", file);
        return -1;
    };
    std::string path = resolveStored(name);
    if (path.empty())
        return wav ? wavFailed("No such regular file", name) : 0;
    if (indirect != 0) {
        // A list of names of equal line length: the name at offset k lines.
        std::FILE* f = vld::files::OpenRegularFile(path);
        if (!f)
            return wav ? wavFailed("The file cannot be opened", path) : 0;
        std::string line;
        // The first line is read only to learn the line length from the file position. With
        // 13-byte lines an offset of 2 seeks to byte 26, the third name; offset 0 never gets here,
        // as it means the file itself. The division by lineLength keeps the product below from
        // overflowing.
        readLine(f, line, GV_FNAME_SIZE);
        const long lineLength = std::ftell(f);
        std::string chosen = "xxx";
        if (lineLength > 0 && indirect > 0 && indirect <= LONG_MAX / lineLength &&
            std::fseek(f, indirect * lineLength, SEEK_SET) == 0 && readLine(f, line, GV_FNAME_SIZE))
            chosen = line;
        std::fclose(f);
        path = resolveStored(chosen);
        if (path.empty())
            return wav ? wavFailed("No such regular file", chosen) : 0;
    }
    if (wav) {
        std::string problem;
        const std::vector<float> w = wavExcerpt(path, fileType, seek, size, problem);
        if (!problem.empty())
            return wavFailed(problem, path);
        return !w.empty() && pushf(w.data(), static_cast<int>(w.size())) > 0 ? 1 : 0;
    }
    int n = 0;
    switch (fileType) {
    case 0: n = pushdiskf(path.c_str()); break;
    case 1: n = pushdisk16(path.c_str()); break;
    case 2: n = pushdiska(path.c_str()); break;
    default: return 0;
    }
    if (n <= 0)
        return 0;
    // Only the 16-bit type needs scaling here; types 0 and 2 are taken at the values the library
    // loaded, and the WAV path has scaled its samples already.
    if (fileType == 1)
        scale(kFullScale16);
    if (seek != 0 || size != 0) {
        // The excerpt is clamped to the file that is really there.
        const int first = std::clamp(seek, 0, std::max(n - 2, 0));
        // Computed in long long because first + size may exceed int. In a file of 1000 points,
        // seek 900 and size 200 give points 900 to 999; seek 5000 is pulled back to 998 and leaves
        // the last two.
        const long long last = size > 0 ? std::min<long long>(static_cast<long long>(first) + size - 1, n - 1) : n - 1;
        if (last > first) {
            block(first, static_cast<int>(last));
            reduce();
        }
    }
    return 1;
}

// The time-domain waveform of one segment on top of an accumulator of n zeros; false when a
// component's file failed (reported).
bool timeDomain(GVSIG* s, unsigned char* g, int repeat, int n, float levelOffset) {
    const float T = period(s);
    dpush(n);
    value(0);
    for (int k = 0; k < kComps; ++k) {
        unsigned char* c = comp(g, k);
        const int type = getS(c, off::cType);
        // Decibels to linear amplitude after the segment's reference offset: a level of 20 with
        // offset 0 gives 10.
        const auto amp = [&](float level) { return static_cast<float>(std::pow(10.0, (level + levelOffset) / 20.0)); };
        switch (type) {
        case 1: {
            const float a = amp(compParam(s, c, 1, repeat));
            const float f = compParam(s, c, 2, repeat), ph = compParam(s, c, 3, repeat);
            dpush(n);
            // The vector holds the phase of each point: the start phase, then a step of 2 pi f T,
            // with T in microseconds. At 1000 Hz and 20 us the step is 0.1257 radians, or 50
            // points per cycle.
            fill(ph * kDeg, 6.2831855e-6f * f * T);
            cosine();
            scale(a);
            add();
            break;
        }
        case 2: {
            const float a = amp(compParam(s, c, 1, repeat));
            const double f0 = compParam(s, c, 2, repeat), r = compParam(s, c, 3, repeat);
            const float ph = compParam(s, c, 4, repeat);
            const double t = T * 1e-6, twoPi = 6.283185307179586;
            const auto inc0 = static_cast<float>(twoPi * f0 * t);
            dpush(n);
            // The phase increment itself grows linearly, by r hertz per second, and the running
            // sum turns it into phase. From 1000 Hz with r = 10000 the frequency reaches 1500 Hz
            // after 50 ms.
            fill(inc0, static_cast<float>(twoPi * r * t * t));
            cumsum();
            // The running sum already contains inc0 at its first point; taking it off makes the
            // first phase exactly ph.
            shift(ph * kDeg - inc0);
            cosine();
            scale(a);
            add();
            break;
        }
        case 3:
        case 4: {
            const float a = amp(compParam(s, c, 1, repeat));
            dpush(n);
            // The factors give noise the rms of a sine of peak a, which is 0.707a. Unit-variance
            // Gaussian noise needs 1/sqrt(2); noise spread evenly over -1 to 1 has an rms of 0.577
            // and needs sqrt(1.5).
            if (type == 3) {
                gauss();
                scale(a * 0.707106781f);
            } else {
                flat();
                scale(a * 1.2247448714f);
            }
            add();
            break;
        }
        case 5: {
            const float a1 = amp(compParam(s, c, 1, repeat)), a2 = amp(compParam(s, c, 2, repeat));
            const float pol = compParam(s, c, 3, repeat);
            // Widths come in milliseconds: 0.1 ms at 20 us is 5 points. The first phase is cut to
            // the segment and the second to what remains, so that setRange cannot reach past point
            // n - 1. A width of zero leaves that phase out.
            const int n1 = std::clamp(roundInt(compParam(s, c, 4, repeat) * 1000.0 / T), 0, n);
            const int n2 = std::clamp(roundInt(compParam(s, c, 5, repeat) * 1000.0 / T), 0, n - n1);
            dpush(n);
            value(0);
            setRange(0, n1, a1 * pol);
            setRange(n1, n2, -a2 * pol);
            add();
            break;
        }
        // The accumulator is on top between components, so the offset is applied to it directly,
        // with nothing to push or add.
        case 6: shift(amp(compParam(s, c, 1, repeat))); break;
        case 7: {
            char name[GV_FNAME_SIZE];
            if (!FormFName(name, s, c, repeat))
                break;
            const std::string path = resolveStored(name);
            if (!path.empty() && pushdisk16(path.c_str()) > 0) {
                scale(kFullScale16);
                add();
            }
            break;
        }
        case 8: {
            const int got = pushFileStar(s, c, repeat);
            if (got < 0)
                return false;
            if (got > 0)
                add();
            break;
        }
        default: break;
        }
    }
    return true;
}

// Draws a band into the level spectrum (second on the stack, under the phases).
bool drawBand(int N, double b, double low, double high, float lowLevel, float highLevel, float rolloff, int& lo,
              int& hi) {
    lo = roundInt(b * low);
    hi = roundInt(b * high);
    if (lo < 0 || hi >= N || hi < lo)
        return false;
    // The interpolation below divides by hi - lo, so a band that falls into one bin is widened to
    // two: upwards, or downwards when it sits on the last bin.
    if (hi == lo) {
        if (hi + 1 < N)
            ++hi;
        else
            --lo;
    }
    if (lo < 0)
        return false;
    // The levels are edited on the host and so must come to the top first; the push and swap at
    // the end put them back under the phases.
    swap();
    std::vector<float> lev = fetchTop();
    if (static_cast<int>(lev.size()) != N) {
        swap();
        return false;
    }
    // The level runs in a straight line in dB between the edges: from 60 at bin 10 to 70 at bin
    // 20, bin 15 gets 65.
    for (int i = lo; i <= hi; ++i)
        lev[static_cast<std::size_t>(i)] =
            lowLevel + (highLevel - lowLevel) * static_cast<float>(i - lo) / static_cast<float>(hi - lo);
    if (rolloff != 0) {
        // 3.3219 is 1 / log10(2), which makes the rolloff a slope in dB per octave: with -6, the
        // bin at twice hi lies 6 dB below highLevel.
        const double u = rolloff * 3.3219281;
        for (int i = hi + 1; i < N; ++i) {
            const auto l = static_cast<float>(highLevel + u * std::log10(static_cast<double>(i) / hi));
            float& at = lev[static_cast<std::size_t>(i)];
            // A falling skirt only raises bins and a rising one only lowers them, and it stops at
            // the first bin it would not change. A skirt therefore ends where it meets a component
            // drawn earlier instead of erasing it.
            if (u < 0 ? l > at : l < at)
                at = l;
            else
                break;
        }
        // The lower skirt ends at bin 1, since the logarithm has no value at bin 0.
        for (int i = lo - 1; i >= 1; --i) {
            const auto l = static_cast<float>(lowLevel - u * std::log10(static_cast<double>(i) / lo));
            float& at = lev[static_cast<std::size_t>(i)];
            if (u < 0 ? l > at : l < at)
                at = l;
            else
                break;
        }
    }
    pushf(lev.data(), N);
    swap();
    return true;
}

// Replaces the pair (levels in dB, phases in degrees) by the minimum phase of the levels.
bool minimumPhase(int N) {
    drop();  // the phases are replaced
    scale(0.05f);
    alogten();
    const std::vector<float> mag = fetchTop();
    if (static_cast<int>(mag.size()) != N)
        return false;
    // The magnitude of a real signal's spectrum, mirrored to 2N points; the Nyquist bin
    // repeats the last one.
    std::vector<float> re(2 * static_cast<std::size_t>(N)), im(re.size(), 0.0f);
    // The floor of 1e-10 keeps the logarithm finite for bins whose magnitude is zero or nearly so.
    for (int k = 0; k < N; ++k)
        re[static_cast<std::size_t>(k)] = static_cast<float>(std::log(std::max<double>(mag[static_cast<std::size_t>(k)], 1e-10)));
    re[static_cast<std::size_t>(N)] = re[static_cast<std::size_t>(N - 1)];
    for (int k = 1; k < N; ++k)
        re[static_cast<std::size_t>(2 * N - k)] = re[static_cast<std::size_t>(k)];
    if (!pushf(re.data(), 2 * N) || !pushf(im.data(), 2 * N) || !cift())
        return false;
    // Fold the cepstrum: the positive quefrencies doubled, the negative ones cleared.
    for (int part = 0; part < 2; ++part) {
        // Each pass treats the top vector and swaps, so both the imaginary and the real part are
        // folded and two swaps restore their order. Points 0 and N have no mirrored partner and
        // keep their weight.
        block(1, N - 1);
        scale(2);
        block(N + 1, 2 * N - 1);
        value(0);
        noblock();
        swap();
    }
    if (!cfft())
        return false;
    // Keep the first N points: the real part in nepers to dB; the imaginary part to degrees,
    // negated, as the inverse real transform takes a phase p as the spectrum's e^(-ip).
    block(0, N - 1);
    reduce();
    scale(-57.29577951f);
    swap();
    block(0, N - 1);
    reduce();
    // 20 / ln(10): a natural-log magnitude of 1 is 8.686 dB.
    scale(8.685889638f);
    swap();
    return true;
}

// Draws the segment as a spectrum of N levels in dB with N phases in degrees above them, then
// transforms it to 2N points and fits those to the segment length. Every component must leave the
// pair in that order, because the next one and the final conversion rely on it. On a false return
// CalcSeg clears the stack.
bool frequencyDomain(GVSIG* s, unsigned char* g, int repeat, int points, int code, float levelOffset) {
    const int N = 512 << code;
    putS(g, off::sFftSize, N);
    // Bins per hertz, from a spectrum of N bins up to half the sample rate. With N = 1024 and 20
    // us it is 0.04096, so 1000 Hz falls at 40.96 and lands in bin 41.
    const double b = static_cast<double>(N) * period(s) / 500000.0;
    // Turns a level per hertz into a level per bin: at 0.04096 bins per hertz a bin is 24.4 Hz
    // wide and gains 13.9 dB. Bands and harmonics add it; a single tone does not.
    const auto c = static_cast<float>(-10.0 * std::log10(b));
    dpush(N);
    // Bins that no component draws stay at -250 dB, far below anything audible, since a dB scale
    // has no true zero.
    value(-250);
    dpush(N);
    value(0);
    if (reportL2("CalcSeg2"))
        return false;
    bool oneShot = false;
    for (int k = 0; k < kComps; ++k) {
        unsigned char* comp0 = comp(g, k);
        const int type = getS(comp0, off::cType);
        const auto P = [&](int i) { return compParam(s, comp0, i, repeat); };
        switch (type) {
        case 11: {
            const float L = P(1), f = P(2), ph = P(3);
            const int bin = roundInt(f * b);
            if (bin < 0 || bin >= N) {
                report("Error in TONE:  Illegal frequency specified.");
                return false;
            }
            // The levels have to be on top for make to set them; the second swap brings the phases
            // back up. Where two tones share a bin, the later one replaces the earlier.
            swap();
            make(bin, L + levelOffset);
            swap();
            make(bin, ph);
            break;
        }
        case 12:
        case 13:
        case 14: {
            const float lowL = P(1), highL = P(2);
            const float p3 = P(3), p4 = P(4), roll = P(5);
            double low = p3, high = p4;
            // Type 12 gives a centre and a width in octaves: 1000 Hz and 1 octave run from 707 to
            // 1414 Hz. The other two types give the edges directly.
            if (type == 12) {
                low = p3 * std::pow(2.0, -p4 / 2.0);
                high = p3 * std::pow(2.0, p4 / 2.0);
            }
            // A click starts from a spectrum of its own, so the levels drawn by earlier components
            // are wiped. The base of -100 dB is a magnitude of 1e-5, above the floor minimumPhase
            // applies before its logarithm.
            if (type == 14) {
                swap();
                value(-100);
                swap();
            }
            int lo = 0, hi = 0;
            if (!drawBand(N, b, low, high, lowL + levelOffset + c, highL + levelOffset + c, roll, lo, hi)) {
                report(type == 12 ? "Error in BAND:  Illegal frequency range specified."
                                  : "Error in RANGE:  Illegal frequency range specified.");
                return false;
            }
            if (type == 14) {
                if (!minimumPhase(N))
                    return false;
                oneShot = true;
            } else {
                // Random phases between -180 and 180 degrees across the band make it sound as
                // noise; the click instead takes its phases from its levels.
                block(lo, hi);
                flat();
                scale(180);
                noblock();
            }
            break;
        }
        case 15: {
            const float L = P(1), f0 = P(2), sep = P(3), roll = P(4);
            // A count of zero or less asks for as many harmonics as fit; the loop ends at the
            // first bin outside the spectrum.
            int count = truncInt(P(5));
            if (count <= 0)
                count = 30000;
            // Spacing of at least one bin guarantees that no two harmonics round to the same bin.
            // It also refuses a zero or negative step.
            if (sep * b < 1) {
                report("Error in HARM:  Frequency step specified is too small.");
                return false;
            }
            // The phases are on top and so come off first; the pushes at the end of this case go
            // in the opposite order.
            std::vector<float> ph = fetchTop();
            std::vector<float> lev = fetchTop();
            if (static_cast<int>(ph.size()) != N || static_cast<int>(lev.size()) != N)
                return false;
            std::vector<int> bins;
            for (int i = 0; i < count; ++i) {
                const int bin = roundInt((f0 + static_cast<double>(i) * sep) * b);
                if (bin < 0 || bin >= N)
                    break;
                bins.push_back(bin);
                ph[static_cast<std::size_t>(bin)] = static_cast<float>(vld::ProcessRand().Next()) * 360.0f / 32767.0f;
            }
            float level = L + levelOffset + c;
            for (int bin : bins) {
                if (!(level > -200))
                    break;
                lev[static_cast<std::size_t>(bin)] = level;
                // The rolloff is applied per harmonic, not per octave: from 60 with -6 the levels
                // are 60, 54, 48 and so on, until they fall to -200.
                level += roll;
            }
            pushf(lev.data(), N);
            pushf(ph.data(), N);
            break;
        }
        case 16:
            swap();
            make(0, P(1) + levelOffset);
            swap();
            break;
        case 17:
        case 18: {
            char name[GV_FNAME_SIZE];
            if (!FormFName(name, s, comp0, repeat))
                break;
            const std::string path = resolveStored(name);
            std::vector<unsigned char> bytes;
            // The file holds N levels followed by N phases, as 16-bit integers or floats; with N =
            // 1024 the 16-bit form needs 4096 bytes. A shorter or missing file leaves the spectrum
            // as it is, a complete one replaces everything drawn so far.
            const std::size_t elem = type == 17 ? 2 : 4;
            if (path.empty() || !readAll(path, bytes, 2 * static_cast<std::size_t>(N) * elem) ||
                bytes.size() < 2 * static_cast<std::size_t>(N) * elem)
                break;
            std::vector<float> v(2 * static_cast<std::size_t>(N));
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] = type == 17 ? static_cast<float>(get<std::int16_t>(bytes.data(), static_cast<int>(2 * i)))
                                  : get<float>(bytes.data(), static_cast<int>(4 * i));
            drop();
            drop();
            pushf(v.data(), N);
            pushf(v.data() + N, N);
            break;
        }
        default: break;
        }
    }
    if (getS(s->bytes, off::kNormOn) != 0) {
        const int lev = getS(s->bytes, off::kNormLevBuf), pha = getS(s->bytes, off::kNormPhaBuf);
        int times = 0;
        // The stored curves are brought down to this spectrum's size by halvings from 16384
        // points: N = 1024 takes 4, N = 2048 takes 3. The check that topsize equals N confirms the
        // result before it is used.
        while ((N << times) < 16384)
            ++times;
        // The buffer numbers are run-time values kept in the record, so they are checked against
        // the device before being pushed.
        bool ok = lev > 0 && pha > 0 && getaddr(lev) != 0 && getaddr(pha) != 0;
        if (ok) {
            swap();
            qpushf(lev);
            decimate(times);
            add();
            swap();
            qpushf(pha);
            decimate(times);
            add();
            ok = topsize() == N;
        }
        char text[256];
        if (!ok || getL2err(text)) {
            report("CalcSeg_Norm", "Problem decimating normalization curve");
            return false;
        }
    }
    // The spectrum becomes linear magnitude and radians, then real and imaginary parts, then 2N
    // time points. The levels are converted underneath and swapped back so that rect finds the
    // phases on top.
    swap();
    scale(0.05f);
    alogten();
    swap();
    scale(0.017453292f);
    rect();
    rift();
    const int T = 2 * N;
    if (oneShot) {
        // A click must sound once, so its waveform is cut or followed by zeros, never repeated.
        if (points <= T) {
            block(0, points - 1);
            reduce();
        } else {
            dpush(points - T);
            value(0);
            cat();
        }
    } else {
        // The inverse transform is periodic over 2N points, so copies join without a step. For
        // 5000 points and a period of 2048, three copies give 6144 points, which are then cut to
        // 5000.
        const int copies = points / T + 1;
        if (copies > 1) {
            dupn(copies - 1);
            catn(copies);
        }
        block(0, points - 1);
        reduce();
    }
    return true;
}

}  // namespace
}  // namespace gve

using namespace gve;

int ChangeSigNpts(GVSIG* s) {
    if (!s)
        return 0;
    const double p = getF(s->bytes, off::kPeriod);
    // Milliseconds over microseconds, rounded: 50 ms at 20 us is 2500 points. A period that is not
    // positive, or a result that is not finite, stores 0, which CalcSig refuses as a signal
    // without points.
    const double n = p > 0 ? std::trunc(getF(s->bytes, off::kDuration) * 1000.0 / p + 0.5) : 0;
    putI(s->bytes, off::kNpts, std::isfinite(n) ? static_cast<std::int32_t>(std::clamp(n, -2147483648.0, 2147483647.0)) : 0);
    return reportL2("ChangeSigNpts") ? 0 : 1;
}

// Multiplies both ends of the top vector by a ramp summed from cosine terms and leaves the middle
// alone. It returns 0 with the vector untouched when the ramp or the vector is too short.
int GenGate(float* coefficients, int count, float factor, float ramp, float period) {
    if (!coefficients || count <= 0 || !(period > 0))
        return 0;
    const int n = topsize();
    // The factor stretches the nominal ramp: 5 ms at 20 us with factor 1.7 is 425 points. Half the
    // vector is the limit, so the two ramps never overlap.
    const int e = std::min(truncInt(static_cast<double>(factor) * 1000.0 * ramp / period), n / 2);
    // Below two points the ramp formula would divide by zero.
    if (e < 2 || n < 10)
        return 0;
    std::vector<float> w(static_cast<std::size_t>(e));
    for (int j = 0; j < e; ++j) {
        double sum = 0;
        for (int k = 0; k < count; ++k)
            sum += coefficients[k] * std::cos(k * 3.14159 * j / (e - 1));
        w[static_cast<std::size_t>(j)] = static_cast<float>(sum);
    }
    // The window restricts the product to the first e points, matching the length of the pushed
    // ramp; the same is done at the end with the ramp reversed.
    block(0, e - 1);
    pushf(w.data(), e);
    mult();
    std::reverse(w.begin(), w.end());
    block(n - e, n - 1);
    pushf(w.data(), e);
    mult();
    noblock();
    return 1;
}

int FormFName(char* text, GVSIG* s, void* component, int repeat) {
    if (!text)
        return 0;
    // Cleared before any check, so the caller holds an empty string after every failure that
    // follows.
    text[0] = 0;
    if (!s || !component)
        return 0;
    auto* c = static_cast<unsigned char*>(component);
    std::string name = getText(c, off::cPattern, off::cPatternSize);
    unsigned char* p6 = c + off::cParams + 30;
    const int type = getS(c, off::cType);
    const auto formatted = [&](int width) {
        const double v = GetVal(s, p6, repeat);
        char digits[32];
        std::snprintf(digits, sizeof digits, "%*d", width, truncInt(v));
        std::string d = digits;
        std::replace(d.begin(), d.end(), ' ', '0');
        return d;
    };
    // Type 8 replaces the first run of up to eight stars by the number, padded with zeros to the
    // run's length: "tone***.wav" with 7 gives "tone007.wav". A longer number is written in full,
    // and a name without stars is used as it stands.
    if (type == 8) {
        const std::size_t star = name.find('*');
        if (star != std::string::npos) {
            std::size_t run = 0;
            while (star + run < name.size() && name[star + run] == '*' && run < 8)
                ++run;
            name.replace(star, run, formatted(static_cast<int>(run)));
        }
    } else {
        // Other types get a numbered extension, but only when parameter 6 is bound to a variable:
        // "noise.dat" with 12 becomes "noise.012". With a literal the pattern is the file name
        // unchanged.
        const int vnum = getS(p6, 0);
        if (vnum >= 1 && vnum <= kVars) {
            if (name.empty())
                name.assign(1, 'F');
            const std::size_t dot = name.rfind('.');
            if (dot != std::string::npos)
                name.erase(dot);
            name.push_back('.');
            name.append(formatted(3));
        }
    }
    if (name.empty() || name.size() >= GV_FNAME_SIZE)
        return 0;
    std::memcpy(text, name.c_str(), name.size() + 1);
    return 1;
}

// Leaves exactly one new vector on the stack when it returns 1. On 0 whatever it pushed has been
// removed again, so CalcSig can unwind to its own depth.
int CalcSeg(GVSIG* s, int segment, int repeat) {
    if (!s || segment < 0 || segment >= kSegs)
        return 0;
    unsigned char* g = seg(s, segment);
    const int code = getS(g, off::sSynth);
    if (code < 0 || code > 5) {
        report("Error: FFT size not supported for segment ", getText(g, off::sName, off::sNameSize));
        return 0;
    }
    const float T = period(s);
    if (!(T > 0)) {
        report("Error: Illegal sample period.");
        return 0;
    }
    const double dur = param(s, g + off::sDur, repeat);
    const double pts = std::trunc(dur * 1000.0 / T + 0.5);
    // A segment too short to shape still has to hand back a vector, so four zeros stand in for it.
    if (pts < 4) {
        dpush(4);
        value(0);
        return 1;
    }
    // Half the free memory is left for the vectors the components and gates push on top. Written
    // as a negated comparison, the test also refuses a NaN duration.
    if (!(pts <= freewords() / 2)) {
        report("Error: Not enough EK2 memory to properly calculate signal.");
        return 0;
    }
    const int n = static_cast<int>(pts);
    const int depth = stackdepth();
    const int op = getS(g, off::sOp);
    float levelOffset = 0;
    // Segments that are added or subtracted have levels relative to the reference: with amplitude
    // 2 at 100 dB the offset is 6.02 - 100, and a level of 100 gives amplitude 2. Segments that
    // multiply or divide are plain factors and take their levels without it.
    if (op == 0 || op == 2)
        levelOffset = static_cast<float>(20.0 * std::log10(getF(s->bytes, off::kRefAmp)) - getF(s->bytes, off::kRefLevel));
    if (code == 0 ? !timeDomain(s, g, repeat, n, levelOffset)
                  : !frequencyDomain(s, g, repeat, n, code, levelOffset)) {
        unwindTo(depth);
        return 0;
    }
    const float ramp = param(s, g + off::sRamp, repeat);
    if (ramp > 0.001f) {
        switch (getS(g, off::sGate)) {
        case 1: {
            // The ramp is held to the duration divided by 3.4, so that a short segment is not all
            // ramp, and is skipped when it would not exceed one sample period.
            const float r = std::min<float>(ramp, static_cast<float>(dur / 3.4));
            if (r > T / 1000.0f)
                qwind(r, T);
            break;
        }
        case 2: hann(); break;
        case 3: {
            // The linear ramp is 1.2 times the nominal length: 5 ms at 20 us is 300 points. At
            // least two are needed, as the slope divides by e - 1.
            const int e = std::min(truncInt(ramp * 1200.0 / T), n / 2);
            if (e >= 2) {
                block(0, e - 1);
                dpush(e);
                fill(0, 1.0f / static_cast<float>(e - 1));
                mult();
                block(n - e, n - 1);
                dpush(e);
                fill(1, -1.0f / static_cast<float>(e - 1));
                mult();
                noblock();
            }
            break;
        }
        case 4: {
            float coef[3] = {0.42f, -0.5f, 0.08f};
            GenGate(coef, 3, 1.7f, ramp, T);
            break;
        }
        default: break;
        }
    }
    // The gain applies to the finished and gated sum of the components, so it moves all of them
    // together; 20 dB multiplies by 10.
    scale(static_cast<float>(std::pow(10.0, param(s, g + off::sGain, repeat) / 20.0)));
    if (reportL2("CalcSeg")) {
        unwindTo(depth);
        return 0;
    }
    return 1;
}

// Settles the period, advances the variables, checks the record against the device and then builds
// the signal in one accumulator, each segment going through a buffer so that its repeats can be
// placed. The result is uploaded at the end; any failure restores the stack to the depth found on
// entry.
int CalcSig(GVSIG* s) {
    if (!s)
        return 0;
    if (reportL2("CalcSig1"))
        return 0;
    unsigned char* h = s->bytes;
    // A period of 0 asks for the playback device's. If that yields nothing, 20 us is used, and the
    // value is written into the record, where CalcSeg reads it.
    if (getF(h, off::kPeriod) == 0) {
        playbackPeriod(s);
        if (getF(h, off::kPeriod) == 0)
            putF(h, off::kPeriod, 20);
    }
    const float T = getF(h, off::kPeriod);
    if (!(T > 0)) {
        report("Error: Illegal sample period.");
        return 0;
    }
    // Has to come before any parameter is read, as those bound to variables take their values from
    // it. It may also find the sequence finished, in which case nothing is computed.
    PullVars(s);
    if (h[off::kFinished])
        return 2;
    // Every segment in use is checked before the first is computed, so that a bad FFT code costs
    // no work on the device.
    for (int i = 0; i < kSegs; ++i) {
        unsigned char* g = seg(s, i);
        const int code = getS(g, off::sSynth);
        if (getS(g, off::sInUse) != 0 && (code < 0 || code > 5)) {
            report("Error: FFT size not supported for segment ", getText(g, off::sName, off::sNameSize));
            return 0;
        }
    }
    const int npts = getI(h, off::kNpts);
    // Without a device every enquiry answers 0: that is not a full memory.
    if (freewords() == 0 && !arrayProcessorOpen()) {
        report("Error: No array processor open to calculate signal.");
        return 0;
    }
    if (npts > freewords() / 2) {
        report("Error: Not enough DSP memory to calculate signal.");
        return 0;
    }
    if (npts < 2) {
        report("Error: Signal has no points.");
        return 0;
    }
    const int depth = stackdepth();
    dpush(npts);
    value(0);
    // Segments join in index order, and those that multiply act on what the earlier ones have
    // left: over the initial zeros alone they produce silence.
    for (int i = 0; i < kSegs; ++i) {
        unsigned char* g = seg(s, i);
        if (getS(g, off::sInUse) == 0)
            continue;
        double start = param(s, g + off::sStart, 0);
        const int repeats = truncInt(param(s, g + off::sRepeats, 0));
        const bool once = getS(g, off::sOnce) != 0;
        int buffer = 0, size = 0;
        bool ok = true;
        for (int r = 0; r < repeats && ok; ++r) {
            // With the once flag the first repeat stays in the buffer and is placed again;
            // otherwise each repeat is computed anew with its own variable values.
            if (r == 0 || !once) {
                if (!CalcSeg(s, i, r)) {
                    ok = false;
                    break;
                }
                const int got = topsize();
                // The buffer is kept while the length stays the same and replaced when a varying
                // duration changes it. Four bytes per point, as the values are floats.
                if (buffer == 0 || got != size) {
                    if (buffer)
                        deallot(buffer);
                    buffer = _allotf(got * 4);
                    size = got;
                }
                if (buffer == 0 || !qpopf(buffer)) {
                    ok = false;
                    break;
                }
            }
            // The interval is counted from the start of the previous repeat, not from its end, and
            // adds up: a start of 10 ms and intervals of 100 give 10, 110, 210. It may vary from
            // one repeat to the next.
            if (r > 0)
                start += param(s, g + off::sInterval, r);
            const int pos = std::max(0, truncInt(start * 1000.0 / T + 0.5));
            // A repeat that starts on the last point or later, or would run more than one point
            // past the end, is left out whole rather than cut, and the segment's remaining repeats
            // go with it.
            if (pos >= npts - 1 || static_cast<long long>(pos) + size - 1 > npts)
                break;
            // The window opens at the repeat's position, so the shorter vector pushed next is
            // joined to the signal from there on and not from point 0.
            block(pos, npts - 1);
            qpushf(buffer);
            // Scaling and shifting act on the pushed vector before it is joined. Code 4 multiplies
            // by 1 - x and code 5 by x - 1, so 0.25 becomes 0.75 or -0.75; code 3 divides by
            // multiplying with the inverse, and unknown codes add.
            switch (getS(g, off::sOp)) {
            case 1: mult(); break;
            case 2:
                scale(-1);
                add();
                break;
            case 3:
                inv();
                mult();
                break;
            case 4:
                scale(-1);
                shift(1);
                mult();
                break;
            case 5:
                shift(-1);
                mult();
                break;
            default: add(); break;
            }
        }
        // Released before the error check, so the failure return does not leave the buffer
        // allotted on the device.
        if (buffer)
            deallot(buffer);
        if (!ok || reportL2("CalcSig")) {
            unwindTo(depth);
            return 0;
        }
    }
    // The last repeat's window is still set; without lifting it the upload would work on that part
    // of the signal only.
    noblock();
    return uploadSignal(s) ? 1 : 0;
}

int PopSig(float* memory) {
    if (!memory || stackdepth() < 2)
        return 0;
    // Since two vectors were required, the depth after a successful pop is at least 1, so an
    // answer of 0 can only mean failure.
    if (popf(memory) <= 0)
        return 0;
    return stackdepth();
}
