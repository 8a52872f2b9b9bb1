// A tone made through the signal record's layout (gve32_record.h): 50 ms of 1 kHz at -6 dB,
// sampled every 20 us, with 5 ms ramps, computed on the array processor (its emulator when no
// card is present) and read back from its stack. Only the installed headers are used:
//
//   c++ -std=c++20 signal_tone.cpp $(pkg-config --cflags --libs gve32 L2drv32c) -o signal_tone
//
//   signal_tone [FILE.sig]      also saves the record as a signal file
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "L2drv32c.h"
#include "gve32.h"
#include "vld/program_start.h"

namespace {

// The engine's message as its box shows it: the title, then the detail when there is one. Some
// titles end in ": " already ("Cannot open file: "), others in a space or nothing.
void ShowError(const char* title, const char* detail) {
    std::string text = title ? title : "";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (detail && *detail) {
        text += text.empty() || text.back() == ':' ? " " : ": ";
        text += detail;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: signal_tone [FILE.sig]\n");
        return 0;
    }
    if (argc > 2 || (argc == 2 && (!*argv[1] || argv[1][0] == '-'))) {
        std::fprintf(stderr, "usage: signal_tone [FILE.sig]\n");
        return 2;
    }
    SetCallbackAddr(0, reinterpret_cast<void*>(&ShowError));
    InitSigStuff();

    GVSIG sig;
    DoNewSig(&sig);  // takes segment 0
    GVputText(sig.bytes + GV_NAME, GV_NAME_SIZE, "Tone1k");
    GVputF(sig.bytes + GV_DURATION, 50.0f);
    GVputF(sig.bytes + GV_PERIOD, 20.0f);
    ChangeSigNpts(&sig);

    unsigned char* segment = GVseg(&sig, 0);
    GVsetLiteral(segment + GV_SEG_START, 0.0f);
    GVsetLiteral(segment + GV_SEG_DUR, 50.0f);
    GVsetLiteral(segment + GV_SEG_RAMP, 5.0f);
    GVputS(segment + GV_SEG_GATE, 1);  // quarter-window ramps
    unsigned char* tone = GVcomp(segment, 0);
    GVputS(tone + GV_COMP_TYPE, GV_TONE);
    GVsetLiteral(GVparam(tone, 1), -6.0f);    // "Level (db)"
    GVsetLiteral(GVparam(tone, 2), 1000.0f);  // "Frequency (Hz)"
    GVsetLiteral(GVparam(tone, 3), 0.0f);     // "Phase (degrees)"
    std::printf("%s: %d points of %s\n", reinterpret_cast<const char*>(sig.bytes + GV_NAME),
                GVgetI(sig.bytes + GV_NPTS), GetPrompt(GV_TONE, 0));

    if (argc == 2 && !SaveSig(&sig, argv[1])) return 1;
    if (!InitNUV(1)) {
        std::fprintf(stderr, "signal_tone: no array processor\n");
        return 1;
    }
    // The computed signal is the top vector of the array processor's stack.
    std::vector<float> samples;
    if (CalcSig(&sig) == 1 && topsize() > 0) {
        samples.resize(static_cast<std::size_t>(topsize()));
        if (popf(samples.data()) <= 0) samples.clear();
    }
    const bool read = !samples.empty();
    UnInitNUV();
    if (!read) {
        std::fprintf(stderr, "signal_tone: the signal was not computed\n");
        return 1;
    }

    // Its peak, and its frequency from the rising zero crossings over the whole signal.
    float peak = 0;
    int rising = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0) ++rising;
    }
    const double seconds = double(samples.size()) * GVgetF(sig.bytes + GV_PERIOD) * 1e-6;
    std::printf("peak %.3f (%.1f dB), %d cycles: %.0f Hz\n", double(peak), 20 * std::log10(double(peak)), rising,
                rising / seconds);
    return 0;
}
