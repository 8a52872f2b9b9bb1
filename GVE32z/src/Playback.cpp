// Playback of computed signals through compiled circuits on up to four devices.
// Everything runs on the caller's thread and the engine keeps no lock: hosts serialise calls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine.h"
#include "KTco.h"
#include "L2drv32c.h"

namespace gve {
namespace {

// The four device control objects live as long as the library. They are made at their first
// use rather than among the library's static objects: the late binding of their library is
// itself set up by static objects, in an order the loader does not promise.
CKTco* kts() {
    static CKTco objects[4];
    return objects;
}
int g_interface = 4;
bool g_noIO = false;
bool g_ready = false;
bool g_connected[4] = {};  // entries InitKTs connected, loaded and started

std::string tagName(const char* pattern, int n) {
    char name[40];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}
char* cstr(std::string& s) { return s.data(); }

}  // namespace

bool noIO() { return g_noIO; }
int interfaceCode() { return g_interface; }

void playbackPeriod(GVSIG* s) {
    if (getS(s->bytes, off::kPlayKT) == 0)
        return;
    // Computed offline, the signal still takes the period its device will play it at.
    if (g_noIO) {
        putF(s->bytes, off::kPeriod, GetKTSRate(s));
        return;
    }
    std::string wave = tagName("sgWave%d", getS(s->bytes, off::kChannel));
    if (!g_ready || kts()[0].GetTagType(cstr(wave)) == 0)
        InitKTs(s, 1);
}

void connectForInit(GVSIG* s) {
    if (g_noIO)
        playbackPeriod(s);
    else
        InitKTs(s, 1);
}

bool uploadSignal(GVSIG* s) {
    if (g_noIO)
        return true;
    const std::string sigName = getText(s->bytes, off::kName, off::kNameSize);
    for (int d = 0; d < 4; ++d) {
        if (dev(s, d)[off::dFile] == 0)
            continue;
        // An entry whose device did not connect holds nothing to write to.
        if (getS(dev(s, d), off::dNumber) != 0 && !g_connected[d]) {
            report("UpdateKT", "Unable to 'Connect' to specified KT Device.");
            return false;
        }
        CKTco& kt = kts()[d];
        for (int i = 0; i < kVars; ++i) {
            unsigned char* v = var(s, i);
            if (v[off::vName] == '.')
                continue;
            std::string name = getText(v, off::vName, off::vNameSize);
            const float value = getF(v, off::vCurrent);
            if (kt.GetTagType(cstr(name)) != 0)
                kt.SetTagVal(cstr(name), value);
            else
                kt.SendParTable(cstr(name), value);
        }
        std::string tag = sigName;
        const int type = kt.GetTagType(cstr(tag));
        const int points = topsize();
        if ((type == 'D' || type == 'P') && points > 1) {
            // The signal is written only when the tag holds it all.
            if (kt.GetTagSize(cstr(tag)) < points) {
                report("UpdateKT", "Signal longer than the tag: " + sigName);
                return false;
            }
            std::vector<float> samples;
            try {
                samples.resize(static_cast<std::size_t>(points));
            } catch (const std::bad_alloc&) {
                report("UpdateKT", "Trouble allocating PC memory");
                return false;
            }
            qdup();
            if (popf(samples.data()) != points)
                return !reportL2("UpdateKT");
            kt.WriteTag(cstr(tag), samples.data(), 0, points);
        }
    }
    return true;
}

void haltDevices(GVSIG* s) {
    if (g_noIO)
        return;
    for (int d = 0; d < 4; ++d)
        if (dev(s, d)[off::dFile] != 0)
            kts()[d].Halt();
}

}  // namespace gve

using namespace gve;

int InitKTs(GVSIG* s, int reportErrors) {
    if (g_noIO)
        return 1;
    if (!s)
        return 0;
    g_ready = false;
    std::fill(std::begin(g_connected), std::end(g_connected), false);
    for (int d = 0; d < 4; ++d) {
        const unsigned char* e = dev(s, d);
        const int number = getS(e, off::dNumber);
        if (number == 0)
            continue;
        std::string file = localName(getText(e, off::dFile, off::dFileSize));
        CKTco& kt = kts()[d];
        const int word = getS(e, off::dType) * 65536 + number;
        if (!kt.ReadCOF(cstr(file)) || !kt.Connect(g_interface, word)) {
            if (reportErrors)
                report("InitSig ", "Unable to 'Connect' to specified KT Device.");
            return 0;
        }
        if (!kt.LoadCOFsf(cstr(file), getF(e, off::dRate)) || !kt.Run()) {
            if (reportErrors)
                report("InitSig ", "Unable to load KT Control (*.kho) file specified.");
            return 0;
        }
        g_connected[d] = true;
        if (d == 0)
            g_ready = true;
    }
    if (getS(s->bytes, off::kPlayKT) != 0)
        putF(s->bytes, off::kPeriod, GetKTSRate(s));
    return 1;
}

float GetKTSRate(GVSIG* s) {
    if (!g_noIO) {
        const float f = kts()[0].GetSFreq();
        if (f >= 1)
            return 1000000.0f / f;
    }
    if (!s)
        return 0;
    // Offline the period is the one the device runs at a rate code: 6103.515625 Hz times 2 to
    // the code. A negative rate (the circuit keeps its own) or a code the devices do not run
    // counts as code 2, the rate of 25 kHz nominal.
    const float rate = getF(dev(s, 0), off::dRate);
    if (rate >= 50)
        return static_cast<float>(1000000.0 / rate);
    int code = rate < 0 ? 2 : static_cast<int>(rate);
    if (code > 5)
        code = 2;
    return static_cast<float>(1000000.0 / std::ldexp(6103.515625, code));
}

int GotPlayKT(int n) {
    if (g_noIO || !g_ready)
        return 0;
    std::string wave = tagName("sgWave%d", n);
    return kts()[0].GetTagType(cstr(wave));
}

int LoadPlayKT(int n, float* data, int points) {
    if (g_noIO || !data || points < 0)
        return 0;
    CKTco& kt = kts()[0];
    std::string wave = tagName("sgWave%d", n), npts = tagName("sgNpts%d", n), ram = tagName("sgRamNpts%d", n);
    std::string reset = "sgReset";
    if (kt.GetTagType(cstr(wave)) == 0)
        return 0;
    // The buffer tag must hold every point before anything is written.
    if (kt.GetTagSize(cstr(wave)) < points) {
        report("LoadPlayKT", "Signal longer than the playback buffer " + wave);
        return 0;
    }
    kt.SetTagVal(cstr(npts), static_cast<float>(points));
    kt.SetTagVal(cstr(ram), static_cast<float>(points));
    kt.SoftTrg(1);
    kt.SetTagVal(cstr(reset), 1);
    kt.SetTagVal(cstr(reset), 0);
    return kt.WriteTag(cstr(wave), data, 0, points);
}

int PlayKTAct(int n) {
    if (g_noIO)
        return 0;
    std::string status = tagName("sgStatus%d", n);
    return kts()[0].GetTagVal(cstr(status)) >= 0.5f ? 1 : 0;
}

void* PRP(void) { return g_noIO ? nullptr : &kts()[0]; }

int SetInterface(int code) {
    g_interface = std::clamp(code, 1, 5);
    return g_interface;
}

int SetNoIO(int flag) {
    g_noIO = flag != 0;
    return g_noIO ? 1 : 0;
}

void InitSig(GVSIG* s) {
    if (!s)
        return;
    for (int i = 0; i < kVars; ++i)
        csvClear(var(s, i));
    putS(s->bytes, off::kNormLevBuf, 0);
    putS(s->bytes, off::kNormPhaBuf, 0);
    InitVars(s);
    LoadNorm(s);
    connectForInit(s);
    const double p = getF(s->bytes, off::kPeriod);
    const double n = p > 0 ? std::trunc(getF(s->bytes, off::kDuration) * 1000.0 / p + 0.5) : 0;
    putI(s->bytes, off::kNpts, std::isfinite(n) ? static_cast<std::int32_t>(std::clamp(n, -2147483648.0, 2147483647.0)) : 0);
    reportL2("InitSig ");
}
