// A host program as a library user writes it: a circuit with the playback tags saved, a
// 1 kHz tone computed for it and played through it on the built-in rack, read back from the
// device and compared with the tone's formula.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KTco.h"
#include "L2drv32c.h"
#include "gve32.h"
#include "gve32_record.h"

namespace {

void Show(const char* title, const char* detail) { std::printf("error: %s %s\n", title, detail ? detail : ""); }
// Copies the four bytes of a float into an int, because Set takes each component's parameters as
// an int array. 1.0f would come out as 0x3F800000, where a plain cast would give 1.
int Word(float f) {
    int w;
    std::memcpy(&w, &f, 4);
    return w;
}
char* C(const char* s) { return const_cast<char*>(s); }

}  // namespace

int main() {
    // Registered first, so that an error reported by the calls below reaches the console.
    SetCallbackAddr(0, reinterpret_cast<void*>(&Show));
    InitSigStuff();
    CKTco made;
    // The Osc and Amp values are float bit patterns, while Buf takes a plain integer. Its 1024 has
    // to cover the 1000 points computed below.
    int osc[16] = {Word(0), Word(0)}, amp[16] = {Word(0)}, buf[16] = {1024};
    made.NewCmp(C("Osc"), 1)->Set(0, 10, osc, 2, 0, 0);
    made.NewCmp(C("Amp"), 2)->Set(0, 11, amp, 1, 1, 0);
    made.NewCmp(C("Buf"), 3)->Set(0, 0x4000 | 12, buf, 1, 0, 0);
    made.NewTag(C("sgNpts2"), 4)->m_target.Add(1, 8, 'A');
    made.NewTag(C("sgRamNpts2"), 5)->m_target.Add(1, 9, 'A');
    made.NewTag(C("sgStatus2"), 6)->m_target.Add(2, 8, 'A');
    made.NewTag(C("sgReset"), 7)->m_target.Add(2, 9, 'A');
    made.NewTag(C("sgWave2"), 8)->m_target.Add(3, 0, 'D');
    made.SetSRate(3);
    // The file has to exist before InitSig, because the device entry below names play.kho.
    if (!made.SaveFile(C("play.kho")) || !InitNUV(1)) return 1;

    GVSIG sig;
    DoNewSig(&sig);
    GVputText(sig.bytes + GV_NAME, GV_NAME_SIZE, "sgWave2");
    GVputF(sig.bytes + GV_DURATION, 20.48f);
    GVputF(sig.bytes + GV_PERIOD, 0.0f);  // the device's
    GVputS(sig.bytes + GV_CHANNEL, 2);
    GVputS(sig.bytes + GV_PLAY_KT, 1);
    unsigned char* device = GVdev(&sig, 0);
    // Rate code 3 is 6103.515625 x 8 = 48828.125 Hz, a period of 20.48 us, so 20.48 ms make 1000
    // points.
    GVputF(device + GV_DEV_RATE, 3);
    GVputS(device + GV_DEV_TYPE, 1);
    GVputS(device + GV_DEV_NUMBER, 1);
    GVputText(device + GV_DEV_FILE, GV_DEV_FILE_SIZE, "play.kho");
    unsigned char* segment = GVseg(&sig, 0);
    GVsetLiteral(segment + GV_SEG_DUR, 20.48f);
    GVsetLiteral(segment + GV_SEG_RAMP, 0);
    unsigned char* tone = GVcomp(segment, 0);
    GVputS(tone + GV_COMP_TYPE, GV_TONE);
    GVsetLiteral(GVparam(tone, 1), 0);
    GVsetLiteral(GVparam(tone, 2), 1000);
    GVsetLiteral(GVparam(tone, 3), 0);

    InitSig(&sig);
    // Read after InitSig, since the record's period was still 0 before it.
    const int points = GVgetI(sig.bytes + GV_NPTS);
    if (CalcSig(&sig) != 1 || points < 1) return 1;
    std::vector<float> back(static_cast<std::size_t>(points));
    CKTco* played = static_cast<CKTco*>(PRP());
    if (!played || !played->ReadTag(C("sgWave2"), back.data(), 0, points)) return 1;
    double worst = 0;
    // Sample k lies at k x 20.48 us and the tone starts at phase 0, so the formula is a plain
    // cosine.
    for (int k = 0; k < points; ++k)
        worst = std::fmax(worst, std::fabs(back[static_cast<std::size_t>(k)] - std::cos(2 * M_PI * 1000 * k * 20.48e-6)));
    std::printf("%d points at %.2f us played, %s\n", points, GVgetF(sig.bytes + GV_PERIOD),
                worst < 1e-3 ? "a 1000 Hz tone" : "not the tone");
    UnInitNUV();
    return 0;
}
