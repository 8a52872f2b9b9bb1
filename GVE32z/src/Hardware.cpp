// The array-processor card and the older modular hardware: attenuators, maskers (generator,
// switch, filter, speaker switch, selector, interface) and the timing generator.
#include <algorithm>
#include <cmath>
#include <string>

#include "Engine.h"
#include "L2drv32c.h"
#include "jDrvc.h"

namespace gve {
namespace {

constexpr const char* kEngineTitle = "GalVox Engine Error.\n";
constexpr int kMaxPolls = 1000;  // status polls while waiting for a module to stop
constexpr int kMaxSections = 16;

bool busFailed(int r) { return (r & 0x40000000) != 0; }

float P(GVSIG* s, unsigned char* base, int at) { return GetVal(s, base + at, 0); }

// Starts the bus for the bus attenuators: the engine's interface, else the older bus.
bool startBus(const char* text) {
    // Interface code 5 skips the start and counts as success. Otherwise a failed start on the
    // configured interface falls back to jStart(1, 100), and text is reported only when both fail.
    if (interfaceCode() != 5 && busFailed(jStart(interfaceCode(), 0)) && busFailed(jStart(1, 100))) {
        report(kEngineTitle, text);
        return false;
    }
    return true;
}

void reportBusError() {
    char text[256] = {};
    if (getJ3err_s(text, sizeof text) && text[0])
        report(kEngineTitle, text);
}

// A step's driver failure: reported with its title; true when there was one.
bool stepFailed(const char* title) { return reportL2(title); }

}  // namespace
}  // namespace gve

using namespace gve;

int InitNUV(int device) {
    if (L2init(device, 8193, 3000, 0) == 0)
        return 0;
    EKlock(1000, 10);
    return device;
}

int UnInitNUV(void) {
    L2close();
    EKunlock(0);
    return 1;
}

int KillSig(GVSIG* s) {
    if (!s)
        return 0;
    for (int i = 0; i < kVars; ++i)
        csvClear(var(s, i));
    for (int at : {off::kNormLevBuf, off::kNormPhaBuf}) {
        // Only a positive number for which getaddr gives nonzero is freed, and the field is zeroed
        // either way, so a second KillSig cannot free it twice.
        const int b = getS(s->bytes, at);
        if (b > 0 && getaddr(b) != 0)
            deallot(b);
        putS(s->bytes, at, 0);
    }
    haltDevices(s);
    return reportL2("KillSig") ? 0 : 1;
}

// Returns the value read from the record, not the level sent: value -5 with base 3 sets 0 dB and
// returns -5. Numbers 1 to 8 are VE4 modules, and from 9 on they are bus modules counted from 1,
// so 9 is VE5 number 1. Value 110 with base 5 is capped at 99.9 on a VE4 but sent as 115 to a VE5.
float SetAtten(GVSIG* s, float base) {
    if (!s)
        return 0;
    const int n = getS(s->bytes, off::kAttenNo);
    const float value = GetVal(s, s->bytes + off::kAtten, 0);
    const float dB = std::max(0.0f, value + base);
    if (n >= 1 && n <= 8) {
        if (!YD1device(1, n))
            return 0;
        VE4atten(n, std::min(dB, 99.9f));
        return value;
    }
    if (n >= 9) {
        if (!startBus("Unable to connect to VE5 through YBUS or USB."))
            return 0;
        const int a = jBusDeviceAddress(33, n - 8);
        if (a == 0 || busFailed(a))
            return 0;
        VE5setatt(n - 8, std::min(dB, 120.0f));
        reportBusError();
        return value;
    }
    return 0;
}

// Sets up one masker chain in a fixed order: probe, design the filter, quiet, program the modules,
// then unmute and switch on. A module whose number is 0 or that does not answer is left out.
// Illegal filter frequencies or widths return 1 before anything is quieted; a driver error found
// after a step also returns 1 and skips the later steps. A nonzero mode clears modules before
// setting them, and mode 2 also keeps the generator from being triggered or started.
int SetMasker(GVSIG* s, int which, float baseAtten, int mode) {
    if (!s || which < 0 || which > 1)
        return 1;
    unsigned char* m = masker(s, which);
    const bool clear = mode != 0;
    // 1. Probe the modules.
    int gen = getS(m, 14), genNo = 0;
    // Numbers 1 to 4 are MH1 modules and 5 to 8 are MH2 modules 1 to 4, so 6 becomes MH2 number 2.
    // genNo stays 0 when none answers, which turns off the generator steps below.
    bool genIs2 = false;
    if (gen >= 1 && gen <= 4 && YD1device(8, gen))
        genNo = gen;
    else if (gen >= 5 && gen <= 8 && YD1device(12, gen - 4))
        genNo = gen - 4, genIs2 = true;
    const int vh1 = getS(m, 56) != 0 && YD1device(9, getS(m, 56)) ? getS(m, 56) : 0;
    const int att = getS(m, 80);
    int ve4 = 0, ve5 = 0;
    if (att >= 1 && att <= 8 && YD1device(1, att))
        ve4 = att;
    else if (att >= 9) {
        // A bus that cannot be started ends the call, whereas a single missing VE5 only leaves ve5
        // at 0 and its step is skipped.
        if (!startBus("Unable to connect to peripheral VE5 through YBUS or USB."))
            return 1;
        const int a = jBusDeviceAddress(33, att - 8);
        if (a != 0 && !busFailed(a))
            ve5 = att - 8;
    }
    const int gu2 = getS(m, 44) != 0 && YD1device(2, getS(m, 44)) ? getS(m, 44) : 0;
    const int vl1 = getS(m, 90) != 0 && YD1device(15, getS(m, 90)) ? getS(m, 90) : 0;

    // 2. The filter design.
    float num[3 * kMaxSections] = {}, den[3 * kMaxSections] = {};
    int sections = 0;
    bool filterOk = false;
    int ftype = getS(m, 58);
    const int order = getS(m, 60);
    if (vh1 && ftype != 0) {
        const double gain = std::pow(10.0, P(s, m, 62) / 20.0);
        double f = P(s, m, 68), bw = P(s, m, 74);
        // Types 5 and 6 give band edges; they become types 3 and 4 with a centre and a width in
        // octaves. The factor 3.321928 turns log10 into log2: 500 to 1000 Hz gives a width of 1
        // and a centre of 500 x 2^0.5, about 707.1 Hz.
        if (ftype == 5 || ftype == 6) {
            const double low = f, high = bw;
            if (!(low >= 0 && low <= high && high <= 20000)) {
                report("Illegal high/low frequency specification for VH1.");
                return 1;
            }
            ftype -= 2;
            bw = std::log10(high / low) * 3.321928;
            f = low * std::pow(2.0, bw / 2);
        }
        const double F = f * 0.0000476074178;
        // F is a fraction of half the module's rate, so 707.1 Hz gives about 0.0337. The negated
        // test also refuses a NaN, which a low edge of 0 produces above.
        if (!(F >= 0 && F <= 1)) {
            report("Illegal filter frequency specification for VH1.");
            return 1;
        }
        if ((ftype == 3 || ftype == 4) && !(bw >= 0 && bw <= 1)) {
            report("Illegal band-width specification for VH1.");
            return 1;
        }
        // Each section covers two orders, so order 32 fills the 16 sections and order 1 has none.
        // A failed design is reported, but the other modules are still set.
        const int s2 = order / 2;
        if (s2 >= 1 && s2 <= kMaxSections &&
            designFilter(ftype, s2, F, bw, gain, num, den, kMaxSections, &sections) == 0)
            filterOk = true;
        else
            report("Error generating filter for VH1.");
    }

    const auto genCall = [&](int (*a)(int), int (*b)(int)) { return genIs2 ? b(genNo) : a(genNo); };
    // 3. Quieting.
    bool gu2Off = false, muted = false;
    if (gu2 && getS(m, 46) != 0) {
        GU2trig(gu2, 0);
        GU2off(gu2);
        gu2Off = true;
    }
    if (genNo && getS(m, 16) != 0)
        genCall(MH1off, MH2off);
    if (ve4 && getS(m, 82) != 0) {
        VE4mute(ve4, 1);
        muted = true;
    }
    // The status call in the condition does the work. The cap keeps a module that never stops from
    // hanging the engine; reaching it raises no error.
    for (int poll = 0; genNo && poll < kMaxPolls && genCall(MH1status, MH2status); ++poll) {
    }
    for (int poll = 0; gu2 && poll < kMaxPolls && GU2status(gu2); ++poll) {
    }

    // 4. Speaker switch.
    if (vl1) {
        if (clear)
            VL1clear(vl1);
        const int config = getS(m, 92);
        VL1config(vl1, config);
        VL1mode(vl1, mode);
        for (int k = 1; k <= 15; ++k)
            VL1speaker(vl1, k, 0);
        const int a = static_cast<int>(P(s, m, 94)), b = static_cast<int>(P(s, m, 100));
        if (a >= 1)
            VL1speaker(vl1, a, 1);
        if (config == 0 && b >= 1)
            VL1speaker(vl1, b + 8, 1);
        if (stepFailed("SM_VL1"))
            return 1;
    }
    // 5. Selector.
    const int gq1 = getS(m, 106);
    if (gq1 && YD1device(14, gq1)) {
        if (clear)
            GQ1clear(gq1);
        const int sel = getS(m, 108);
        GQ1mode(gq1, sel);
        int v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = std::max(1, static_cast<int>(P(s, m, 110 + 6 * k)));
        // Setting 0 drives four selectors of 1 to 2 in reverse order, v[0] going to 3; setting 1
        // uses two of 1 to 4, and setting 2 one of 1 to 8. Larger values are cut to the top of the
        // range.
        if (sel == 0) {
            for (int k = 0; k < 4; ++k)
                GQ1select(gq1, 3 - k, std::min(v[k], 2));
        } else if (sel == 1) {
            GQ1select(gq1, 0, std::min(v[0], 4));
            GQ1select(gq1, 2, std::min(v[1], 4));
        } else if (sel == 2) {
            GQ1select(gq1, 0, std::min(v[0], 8));
        }
        if (stepFailed("SM_GQ1"))
            return 1;
    }
    // 6. Interface.
    const int vn2 = getS(m, 134);
    if (vn2 && YD1device(11, vn2)) {
        if (clear)
            VN2clear(vn2);
        VN2outs(vn2, 255);
        for (int k = 1; k <= 3; ++k)
            VN2outsX(vn2, k, 255);
        const float t = P(s, m, 142);
        for (int line = 0; line <= 6; ++line)
            VN2autotime(vn2, line, t);
        VN2write(vn2, static_cast<int>(P(s, m, 136)));
        // Two 16-bit values go out as bytes, low byte first: x1 = 4660 (0x1234) sends 52 to port 1
        // and 18 to port 2. Negative values become 0, and higher bits are dropped.
        const int x1 = std::max(0, static_cast<int>(P(s, m, 148))), x2 = std::max(0, static_cast<int>(P(s, m, 154)));
        VN2writeX(vn2, 1, x1 & 0xFF);
        VN2writeX(vn2, 2, (x1 >> 8) & 0xFF);
        VN2writeX(vn2, 3, x2 & 0xFF);
        VN2writeX(vn2, 4, (x2 >> 8) & 0xFF);
        if (stepFailed("SM_VN2"))
            return 1;
    }
    // 7. Attenuator.
    const float dB = std::max(0.0f, P(s, m, 84) + baseAtten);
    if (ve4) {
        VE4atten(ve4, std::min(dB, 99.9f));
        if (stepFailed("SM_VE4"))
            return 1;
    } else if (ve5) {
        VE5setatt(ve5, std::min(dB, 120.0f));
        reportBusError();
    }
    // 8. Filter.
    // A filter whose design failed is left alone: not cleared, not set.
    if (vh1 && (getS(m, 58) == 0 || filterOk)) {
        if (clear)
            VH1clear(vh1);
        if (getS(m, 58) == 0) {
            VH1bypass(vh1);
        } else if (filterOk) {
            VH1nopass(vh1);
            if (order >= 16)
                VH1biq16(vh1, sections, num, den);
            else
                VH1biq32(vh1, sections, num, den);
        }
        if (stepFailed("SM_VH1"))
            return 1;
    }
    // 9. Switch.
    if (gu2) {
        if (clear)
            GU2clear(gu2);
        GU2shape(gu2, getS(m, 48));
        GU2rftime(gu2, P(s, m, 50));
        if (getS(m, 46) == 0 && mode != 2)
            GU2trig(gu2, 3);
        if (stepFailed("SM_GU2"))
            return 1;
    }
    // 10. Generator.
    if (genNo) {
        genCall(MH1clear, MH2clear);
        const auto shape = genIs2 ? MH2shape : MH1shape;
        const auto freq = genIs2 ? MH2freq : MH1freq;
        const auto phase = genIs2 ? MH2phase : MH1phase;
        const auto sweep = genIs2 ? MH2sweep : MH1sweep;
        const auto rf = genIs2 ? MH2rftime : MH1rftime;
        const auto trig = genIs2 ? MH2trig : MH1trig;
        shape(genNo, getS(m, 24) + 1);
        freq(genNo, P(s, m, 26));
        phase(genNo, P(s, m, 32));
        sweep(genNo, P(s, m, 38));
        rf(genNo, getF(m, 20));
        const bool running = genCall(MH1status, MH2status) != 0;
        // Field 18 at 0 restarts the generator with trigger 3, stopping it first if it runs.
        // Otherwise a running generator is left going and an idle one starts with trigger 5.
        if (getS(m, 18) == 0 && mode != 2) {
            if (running)
                genCall(MH1off, MH2off);
            trig(genNo, 3);
            genCall(MH1on, MH2on);
        } else if (!running && mode != 2) {
            trig(genNo, 5);
            genCall(MH1on, MH2on);
        }
        if (stepFailed("SM_MH1"))
            return 1;
    }
    // 11. Unmute, and the switch back on.
    if (muted)
        VE4mute(ve4, 0);
    // The switch comes on last, when the rest of the chain is set. Mode 2 turns it on even if step
    // 3 did not turn it off.
    if (gu2 && (gu2Off || mode == 2))
        GU2on(gu2);
    return 0;
}

int MaskerOff(GVSIG* s, int which) {
    if (!s || which < 0 || which > 1)
        return 0;
    const int gen = getS(masker(s, which), 14);
    if (gen >= 1 && gen <= 4 && YD1device(8, gen))
        return MH1off(gen);
    if (gen >= 5 && gen <= 8 && YD1device(12, gen - 4))
        return MH2off(gen - 4);
    return 0;
}

int SetZB6(GVSIG* s, int timer, float duration, float start, float length, float start2, float length2, int repeats,
           int repeatMode, int resolution) {
    if (!s)
        return 1;
    const int n = timer > 0 ? timer : 1;
    // A nonzero resolution uses base 2 with 100 ticks per time unit: a start of 5 and a length of
    // 20 run from tick 500 to 2500. Otherwise base 4 takes the times as given.
    const float unit = resolution != 0 ? 100.0f : 1.0f;
    ZB6stop(n);
    ZB6clear(n);
    ZB6base(n, resolution != 0 ? 2 : 4, static_cast<int>(unit));
    ZB6timing(n, duration * unit);
    // Output codes are single bits from 1 to 32. This output and the trigger on 2 last one time
    // unit at either resolution.
    ZB6out(n, 1, 0, unit);
    const float trig = GetVal(s, s->bytes + off::kTrigTime, 0) * unit;
    ZB6out(n, 2, trig, trig + unit);
    if (length > 0)
        ZB6out(n, 4, start * unit, (start + length) * unit);
    for (int k = 0; k < 2; ++k) {
        unsigned char* m = masker(s, k);
        if (getS(m, 0) != 0) {
            const float on = P(s, m, 2) * unit;
            ZB6out(n, k == 0 ? 8 : 16, on, on + P(s, m, 8) * unit);
        }
    }
    if (length2 > 0)
        ZB6out(n, 32, start2 * unit, (start2 + length2) * unit);
    ZB6reps(n, repeats, repeatMode);
    // Returns 1 on failure and 0 on success, the reverse of KillSig.
    return reportL2("SetZB6") ? 1 : 0;
}
