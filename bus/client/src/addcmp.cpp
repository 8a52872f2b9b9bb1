// Adding components to a processor's chain: the add dialogue, the host-side preparation of the
// parameter words by component type, link lists and even buffers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "client.h"
#include "jDrvc.h"
#include "vld/jdrvc/fedmemory.h"

using namespace vld::jdrvc;

namespace {

// Adds one component to a processor's chain as a dialogue of bus commands: command 2 opens it,
// links, memory requests and slots fill it, and command 3 closes it and yields the reply from
// which the returned address is built. The exported functions end in AddComponentToChain, which
// runs an Adder on a 16-word copy of the caller's parameters. The Adder's prepare step rewrites
// those words by component type and sets count, the number of leading words that run still has to
// send. A nonzero result from a step ends the dialogue there, so later steps may rely on the
// earlier ones having succeeded.
constexpr const char* kName = "KTXaddCmp";
constexpr int kMaxParams = 16;   // the parameter array callers pass

using u32 = std::uint32_t;

// Parameter words carry floats as their bit pattern, not as a converted number: FloatWord(1.0f) is
// 0x3F800000, and AsFloat turns that back into 1.0f.
float AsFloat(int word) { return std::bit_cast<float>(word); }
int FloatWord(float f) { return std::bit_cast<int>(f); }
int FloatBits(u32 bits) { return static_cast<int>(bits); }
// -2*pi*1000 and -2*pi as the single-precision constants the devices were built around.
const float kMinus2Pi1000 = std::bit_cast<float>(0xC5C4597Cu);
const float kMinus2Pi = std::bit_cast<float>(0xC0C90FDBu);

// The add in progress: its device, processor and parameter words.
class Adder {
public:
    Adder(int device, int processor, int* params, int count)
        : id(BusIdOf(device)), device(device), processor(processor), multi(IsMultiProcessor(id)), P(params),
          count(count) {}

    int run(int flags, int link, int value, int extraMemory, int programMemory);

private:
    // Passes the one name kName with each command, whichever exported function started the add.
    int send(int command, int argument, int* reply = nullptr) {
        return SendBusCommand(id, device, command, argument, kName, reply);
    }
    // The bare form sends no value, so it must directly follow the link or memory request it
    // belongs to; the form below sends the value words first.
    int slot(int n) { return send(4, n); }
    int slot(int n, u32 v) {
        int r = SendValueWords(id, device, v, kName);
        return r != 0 ? r : slot(n);
    }
    // Packs the low 8 bits of a into bits 8-15 and k into bits 0-3; a multi-processor device also
    // takes bits 8-11 of a in bits 4-7. For a = 0x312 and k = 5 that gives 0x1235 there and 0x1205
    // elsewhere.
    int link(int a, int k, int* answer = nullptr) {
        int argument = (a & 0xFF) << 8 | (k & 0xF);
        if (multi)
            argument |= ((a >> 8) & 0xF) << 4;
        int r = send(5, argument);
        if (r != 0 || !answer)
            return r;
        return ReadValueWords(id, device, answer, kName);
    }
    // Memory requests of four kinds; a reply of 0 is a refusal.
    int mem(int kind, u32 n, int* address = nullptr) {
        int reply = 0, r = 0;
        switch (kind) {
        // Kinds 1 and 2 carry the size in the command's argument; kind 3 sends it ahead as value
        // words and leaves the argument 0.
        case 1: r = send(24, static_cast<int>(n), &reply); break;
        case 2: r = send(25, static_cast<int>(n), &reply); break;
        case 3:
            if ((r = SendValueWords(id, device, n, kName)) == 0)
                r = send(26, 0, &reply);
            break;
        default:
            if ((r = SendValueWords(id, device, n, kName)) != 0)
                break;
            if (n <= 256)
                r = send(24, static_cast<int>(n), &reply);
            if (r == 0 && (n > 256 || reply == 0))
                r = send(26, 0, &reply);
            break;
        }
        // Tested before the reply, which starts at 0: a failed bus command would otherwise be
        // reported as a refused allocation.
        if (r != 0)
            return r;
        if (reply == 0)
            return SetErr(kErrAlloc);
        // The address is read back only for callers that must place it, or an offset from it, in a
        // parameter word.
        return address ? ReadValueWords(id, device, address, kName) : 0;
    }
    // KTXgetSFreq gives the rate itself, not a result code, so a rate below 1 is what signals
    // failure here. This also keeps zero out of the divisions by f.
    int fs(float* f) {
        *f = KTXgetSFreq(device);
        return *f < 1.0f ? SetErr(kErrNoInfo) : 0;
    }
    // The even-buffer step on value v: 1..1024, raised to even; mem1(v); slot(3).
    int evenBuffer(int& v) {
        // The range is tested before rounding, so the result stays within 1024. v is a reference:
        // 5 becomes 6 in the caller's word too, and that is the length sent later.
        if (v < 1 || v > 1024)
            return SetErr(kErrRange);
        if (v & 1)
            ++v;
        int r = mem(1, static_cast<u32>(v));
        return r != 0 ? r : slot(3);
    }
    // max(floor, trunc(fs * milliseconds * 0.001 + 0.5)) in single precision.
    static int DelayLength(float f, int msWord, int floor) {
        float n = f * AsFloat(msWord) * 0.001f + 0.5f;
        // Written as a negated comparison so that a NaN also yields the floor. At a rate of 50000,
        // 2.5 ms gives 125.5 and so a length of 125.
        if (!(n >= static_cast<float>(floor)))
            return floor;
        // 2147483520 is the largest float below 2^31; converting anything larger to int would be
        // undefined.
        return n >= 2147483520.0f ? 2147483520 : static_cast<int>(n);
    }
    // Returns the bits of exp(-2*pi*1000 / (f * by)). With f = 50000 and by = 10 the exponent is
    // about -0.01257 and the coefficient about 0.9875.
    static int Decay(float f, float by) {
        return FloatWord(static_cast<float>(std::exp(static_cast<double>(kMinus2Pi1000 / f / by))));
    }
    // The reply becomes the low part of the address that run and listComponent return.
    int close(int type, int* reply) { return send(3, type, reply); }
    // The memory behind the component's memory port, as the compiler checks its tables against it.
    u32 fed(int key, char space) const {
        // Stays 0 when FedMemoryWords returns false, because it then leaves words untouched.
        u32 words = 0;
        vld::jdrvc::FedMemoryWords(key, space, P, words);
        return words;
    }
    int prepare(int key);
    int linkList();
    int listComponent(int flags);
    int linkInputs(int n);

    // Members are initialized in the order declared here, so id must stay ahead of multi, whose
    // initializer reads it.
    const int id, device, processor;
    const bool multi;
    int* P;
    // How many words, from P[0] on, run sends to slots 8 and up. A prepare case lowers it when it
    // has filled slots itself and raises it when it has added words.
    int count;
};

// Sizes and addresses are computed unsigned, where overflow wraps instead of being undefined.
u32 U(int w) { return static_cast<u32>(w); }

// Truncation toward zero; values beyond the int range (or not numbers) saturate instead of
// being undefined.
int TruncateToInt(double v) {
    // The bound is one below INT32_MIN because -2147483648.5 still truncates into range. A NaN
    // fails the comparison too and comes out as 0.
    if (!(v > -2147483649.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0)
        return INT32_MAX;
    return static_cast<int>(v);
}

// Links P1..Pn to input 0, each followed by its slot; the count comes from P0.
int Adder::linkInputs(int n) {
    for (int i = 1; i <= n; ++i) {
        int r = link(P[i], 0);
        // P1 goes to slot 9, P2 to slot 10 and so on; slot 8 stays free for P0, which run sends
        // afterwards.
        if (r != 0 || (r = slot(i + 8)) != 0)
            return r;
    }
    return 0;
}

int Adder::linkList() {
    const int n = P[0];
    // The list lives in the parameter array: no more entries than it holds.
    if (n < 1 || n >= kMaxParams)
        return SetErr(kErrRange);
    int r = linkInputs(n);
    // Only P[0] is left for run to send; a larger count would overwrite the linked slots 9 and up
    // with the raw words.
    if (r == 0)
        count = 1;
    return r;
}

// Handles type 0x1006 from links to close, then writes the answers to the links as a table into
// the new component's program memory. It returns the finished address itself, so run sends nothing
// more.
int Adder::listComponent(int flags) {
    // The list is read as 16-bit halves of the caller's words, and no further than they go.
    const int halves = std::clamp(count, 0, kMaxParams) * 2;
    // Even k is the low half of a word, odd k the high half: for P[0] = 0x01230045, half(0) is
    // 0x0045 and half(1) is 0x0123.
    auto half = [&](int k) { return static_cast<int>((U(P[k / 2]) >> (16 * (k % 2))) & 0xFFFF); };
    int first = 0, width = 0xFF, dsp = 0;
    // A first half of 0xFFFF selects the wide form: the next half gives the processor and entries
    // with 12-bit indexes follow. Otherwise bits 12-14 of the first entry give the processor and
    // indexes have 8 bits.
    if (halves > 0 && half(0) == 0xFFFF) {
        dsp = halves > 1 ? half(1) & 0xF : 0;
        first = 2;
        width = 0xFFF;
    } else {
        dsp = halves > 0 ? (half(0) >> 12) & 7 : 0;
    }
    int table[16];
    int n = 0;
    for (int k = first; k < halves && n < 16; ++k) {
        int e = half(k);
        // The index sits above a 4-bit input number: 0x0123 means index 0x12, input 3. An index of
        // 0 ends the list, so zero padding does as well.
        int index = (e >> 4) & width;
        if (index == 0)
            break;
        int r = link(index, e & 0xF, &table[n]);
        if (r != 0)
            return r;
        ++n;
    }
    if (n == 0)
        return SetErr(kErrRange);
    // Slot 8 takes the entry count, and the program memory gets one word for each entry.
    int r = slot(8, static_cast<u32>(n));
    if (r != 0 || (r = mem(2, static_cast<u32>(n))) != 0)
        return r;
    int reply = 0;
    // The close must come before the table is written, since the component's address is built from
    // its reply.
    if ((r = close(flags & 0xFFF, &reply)) != 0)
        return r;
    // For processor 3 and reply 5 the address is 0x10030005. Bit 30 stays clear, so callers see
    // success.
    const int address = (dsp | 0x1000) << 16 | reply;
    r = KTXwriteCmpPM(device, n, address, 0, table);
    return r != 0 ? r : address;
}

// Does the host's share for one type: makes its links, requests its memory and computes the words
// derived from the caller's. It returns 0 to let run go on. Cases that do not set count leave the
// caller's count to decide how many words follow.
int Adder::prepare(int key) {
    float f = 0;
    int r = 0;
    auto done = [&](int rr, int newCount) {
        if (rr == 0)
            count = newCount;
        return rr;
    };
    switch (key) {
    case 0x1001:
    case 0x1007:
        if ((r = link(P[0], P[1])) == 0)
            r = slot(8);
        // A count of 0 keeps run from sending P[0] to slot 8, which now belongs to the link.
        return done(r, 0);
    case 0x1002:
        if (count == 1)
            P[1] = 0;
        if ((r = link(P[0], P[1])) == 0)
            r = slot(8);
        return done(r, 0);
    case 0x1003:
        if ((r = link(P[0], P[1])) == 0 && (r = slot(8)) == 0 && (r = link(P[2], P[3])) == 0)
            r = slot(9);
        return done(r, 0);
    case 0x1030:
    case 0x1092:
        if ((r = fs(&f)) != 0)
            return r;
        // P[0] stays as given and the two words after it are filled in, so run sends three words
        // to slots 8-10 even if the caller gave one.
        P[1] = Decay(f, AsFloat(P[0]));
        P[2] = 0x10000000;
        return done(0, 3);
    case 0x1032:
        // Three sections take 3 * 5 = 15 words of program memory and 3 * 4 = 12 of data memory.
        if ((r = mem(2, fed(key, 'P'))) == 0)
            r = mem(1, 4 * U(P[0]));
        return done(r, 1);
    case 0x1033:
        if ((r = mem(2, fed(key, 'P'))) == 0)
            r = mem(1, U(P[0]) + 1, &P[1]);
        // The data memory's address was stored in P[1], so two words are sent: the caller's P[0]
        // and that address.
        return done(r, 2);
    case 0x1035:
        if ((r = mem(2, fed(key, 'P'))) == 0)
            r = mem(1, 2 * U(P[0]) + 2);
        return done(r, 1);
    case 0x1043: return mem(3, U(P[0]) * U(P[1]));
    case 0x1049:
    case 0x104A: {
        if ((r = fs(&f)) != 0)
            return r;
        int n = DelayLength(f, P[0], 1);
        P[1] = n;
        if ((r = mem(key == 0x1049 ? 3 : 1, U(n))) == 0)
            r = slot(10);
        // Slot 10 was set right after the memory request; sending only two words, to slots 8 and
        // 9, leaves it alone.
        return done(r, 2);
    }
    case 0x104B:
    case 0x104C: {
        int n = key == 0x104B ? 30 : 41;
        P[0] = P[1] = n;
        if ((r = mem(1, U(n))) == 0)
            r = slot(10);
        return done(r, 2);
    }
    case 0x104D:
    case 0x104E: {
        if ((r = fs(&f)) != 0)
            return r;
        int n = DelayLength(f, P[0], 10);
        P[2] = n;
        // Unlike the two cases above, the memory's address travels as the fourth word here instead
        // of through a bare slot.
        return done(mem(key == 0x104D ? 3 : 1, U(n), &P[3]), 4);
    }
    case 0x1050: case 0x1053: case 0x1055: case 0x105E: case 0x105F: case 0x1118: case 0x1119:
        return mem(3, U(P[0]));
    case 0x1051:
    case 0x1052:
        if ((r = link(P[0], 5)) == 0)
            r = slot(10);
        return r;
    case 0x1056: return mem(3, 4 * U(P[0]));
    case 0x1057:
        // P[0] sizes the data memory and P[1] the program memory.
        if ((r = mem(3, fed(key, 'D'))) == 0 && (r = mem(2, fed(key, 'P'))) == 0)
            r = slot(2);
        return r;
    case 0x1059:
    case 0x105A: {
        if ((r = fs(&f)) != 0)
            return r;
        // The floor keeps the division below away from zero and negative times. For 0x1059 with f
        // = 50000 and P[0] = 10 the result is 800 / 500000 = 0.0016.
        if (AsFloat(P[0]) < 0.001f)
            P[0] = FloatWord(0.001f);
        const float k = key == 0x1059 ? 800.0f : std::bit_cast<float>(0x446989BAu);
        P[2] = FloatWord(k / (f * AsFloat(P[0])));
        return done(0, 3);
    }
    case 0x1062:
    case 0x1063: {
        // Drawn in separate statements because the language does not fix the order of two calls
        // within one expression.
        int r1 = NextRandom();
        int r2 = NextRandom();
        return slot(2, U(r1) | U(r2) << 16);
    }
    // This group overwrites both words with fixed factors, whatever the caller passed, and sends
    // two words.
    case 0x1081: P[0] = FloatWord(1.0f); P[1] = FloatBits(0x3FB8AA3B); return done(0, 2);
    case 0x1082:
    case 0x1087: P[0] = FloatWord(1.0f); P[1] = FloatWord(1.0f); return done(0, 2);
    case 0x1083: P[0] = FloatWord(1.0f); P[1] = FloatBits(0x3EDE5BD9); return done(0, 2);
    case 0x1084: P[0] = FloatWord(1.0f); P[1] = FloatBits(0x410AF967); return done(0, 2);
    case 0x1086: P[0] = FloatBits(0x3F317218); P[1] = FloatWord(1.0f); return done(0, 2);
    case 0x1088: P[0] = FloatBits(0x40135D8E); P[1] = FloatWord(1.0f); return done(0, 2);
    case 0x1089: P[0] = FloatBits(0x3DEBC8E3); P[1] = FloatWord(1.0f); return done(0, 2);
    case 0x1091:
        if ((r = fs(&f)) != 0)
            return r;
        // With P[1] = 1000 and f = 50000 the exponent is about -0.1257 and the coefficient about
        // 0.882.
        P[2] = FloatWord(static_cast<float>(std::exp(static_cast<double>(AsFloat(P[1]) * kMinus2Pi / f))));
        return done(0, 3);
    case 0x1096:
        if ((r = fs(&f)) != 0 || (r = mem(1, U(P[0]))) != 0 || (r = slot(7)) != 0)
            return r;
        P[1] = Decay(f, AsFloat(P[1]));
        return 0;
    case 0x1097:
        // P[0] = 4 requests 9 data words, set in slot 2, then 24 program words, set in slot 7.
        // Each bare slot must stay next to its own request.
        if ((r = mem(1, 2 * U(P[0]) + 1)) == 0 && (r = slot(2)) == 0 && (r = mem(2, 6 * U(P[0]))) == 0)
            r = slot(7);
        return r;
    case 0x1098:
    case 0x1137: return mem(1, 8);
    case 0x1099:
    case 0x109D:
        if ((r = mem(1, U(P[0]) + 1)) == 0 && (r = slot(2)) == 0 && (r = mem(2, 12 * U(P[0]))) == 0)
            r = slot(7);
        return r;
    case 0x109C: return mem(1, U(P[0]));
    case 0x10C6:
        if ((r = link(P[0], 5)) == 0 && (r = slot(0)) == 0)
            P[3] = 10000;
        return done(r, 4);
    case 0x10C7: {
        int a = 0;
        if ((r = mem(2, 2 * U(P[0]))) != 0 || (r = mem(1, U(P[0]) + 2 * U(P[1]), &a)) != 0)
            return r;
        P[2] = a;
        // The data block holds P[0] words followed by 2 * P[1] more; P[3] and P[4] both start at
        // the second part. With P[0] = 100 and a base of 4096 they become 4196.
        P[3] = P[4] = static_cast<int>(U(a) + U(P[0]));
        return done(0, 5);
    }
    case 0x10C8: {
        if ((r = fs(&f)) != 0)
            return r;
        const u32 n = U(DelayLength(f, P[0], 10));
        int a = 0;
        if ((r = mem(3, 2 * n + 10, &a)) != 0)
            return r;
        // One block holds 10 words and then two stretches of n. For n = 50 at address 8192 it has
        // 110 words, and the stretches start at 8202 and 8252.
        P[4] = P[6] = static_cast<int>(U(a) + 10);
        P[5] = P[7] = static_cast<int>(U(a) + 10 + n);
        return done(0, 8);
    }
    case 0x10E0: return mem(P[0] > 4 ? 3 : 1, 8 * U(P[0]));
    case 0x10E5: return mem(1, 4 * U(P[0]));
    case 0x10F0: {
        const int n = P[0];
        if (n < 1 || n > 4)
            return SetErr(kErrRange);
        if ((r = linkInputs(n)) != 0)
            return r;
        // Once the links are made, P[0] no longer holds their number: it becomes the buffer
        // length, 4 for any n.
        P[0] = 4;
        count = 1;
        return evenBuffer(P[0]);
    }
    case 0x10F4: case 0x112F: case 0x1139: return mem(3, U(P[1]));
    case 0x10F5:
        if ((r = mem(1, U(P[0]))) == 0 && (r = slot(3)) == 0)
            r = mem(3, U(P[0]) * (U(P[1]) + 1));
        return r;
    case 0x10F8:
        if ((r = mem(2, 5 * U(P[1]))) == 0 && (r = mem(1, (4 * U(P[1]) + 1) * U(P[0]))) == 0)
            r = slot(3);
        return done(r, 2);
    case 0x10F9: {
        const int n = P[0];
        if (n < 1 || n > 4)
            return SetErr(kErrRange);
        u32 sum = 0;
        for (int i = 1; i <= n; ++i) {
            int v = 0;
            if ((r = link(P[i], 0)) != 0 || (r = slot(i + 8)) != 0)
                return r;
            // A parameter that could not be read ends the add: it is never summed unread.
            if ((r = KTXgetCmpPar(device, P[i], 8, &v)) != 0)
                return r;
            // Parameter 8 is the slot where run puts a component's first word. Values 4, 6 and 3
            // add up to 13, which evenBuffer raises to 14; a sum outside 1..1024 is refused there.
            sum += U(v);
        }
        // Up to four links occupy slots 9-12 and the sum goes to slot 8, so the number of inputs
        // takes slot 13.
        if ((r = slot(13, static_cast<u32>(n))) != 0)
            return r;
        P[0] = static_cast<int>(sum);
        count = 1;
        return evenBuffer(P[0]);
    }
    case 0x10FD:
        if ((r = mem(3, U(P[2]) * U(P[1]))) == 0)
            r = mem(2, 2 * U(P[0]));
        return r;
    case 0x1100:
        if ((r = mem(2, U(P[1]) * (U(P[0]) + 1))) == 0)
            r = mem(1, U(P[0]) + 1, &P[3]);
        return done(r, 4);
    case 0x1101:
        if ((r = mem(2, 2 * U(P[1]) * (U(P[0]) + 1))) == 0)
            r = mem(1, 2 * U(P[0]) + 2, &P[3]);
        return done(r, 4);
    case 0x1102: {
        int a = 0;
        if ((r = mem(2, U(P[1]) + 1)) != 0 || (r = mem(1, (U(P[1]) + 2) * U(P[0]), &a)) != 0)
            return r;
        P[2] = 0;
        if ((r = slot(3)) != 0)
            return r;
        // Points P[0] words into the buffer: with P[0] = 16 and P[1] = 4 the buffer has 96 words
        // and P[3] is its address plus 16.
        P[3] = static_cast<int>(U(a) + U(P[0]));
        return done(0, 4);
    }
    case 0x1103: {
        int a = 0;
        if ((r = mem(2, (U(P[1]) + 1) * U(P[2]) * U(P[0]))) != 0 || (r = mem(1, U(P[0]) * (U(P[1]) + 2), &a)) != 0 ||
            (r = slot(3)) != 0)
            return r;
        P[4] = static_cast<int>(U(a) + U(P[0]));
        return done(0, 5);
    }
    case 0x1105:
        if ((r = mem(2, U(P[0]))) == 0 && (r = mem(1, U(P[0]))) == 0)
            r = slot(3);
        return r;
    case 0x1108:
        for (int i = 0; i < 2; ++i) {
            // 16 and 17 are placeholders resolved against the processor being loaded: on processor
            // 2 they become 2 and 10. Other values pass unchanged.
            if (P[i] == 16)
                P[i] = processor;
            else if (P[i] == 17)
                P[i] = processor | 8;
        }
        return 0;
    case 0x1114:
    case 0x1126:
        if ((r = fs(&f)) != 0 || (r = mem(1, U(P[0]) + 4)) != 0 || (r = slot(2)) != 0)
            return r;
        P[1] = Decay(f, AsFloat(P[1]));
        return 0;
    case 0x1115:
    case 0x112C: {
        u32 n = U(P[0]) + 1;
        // Only the request is rounded up to even: P[0] = 4 asks for 6 words, while P[0] itself is
        // still sent as 4.
        if (n & 1)
            ++n;
        if ((r = mem(1, n)) == 0 && (r = slot(3)) == 0)
            r = mem(2, key == 0x1115 ? 4 * U(P[0]) * U(P[1]) : 2 * U(P[0]));
        return r;
    }
    case 0x1116: return mem(2, (U(P[0]) + 1) * U(P[1]));
    case 0x1117:
        if ((r = fs(&f)) != 0)
            return r;
        P[0] = Decay(f, AsFloat(P[0]));
        return 0;
    case 0x111A: {
        // Two extra words are included before rounding and taken off again afterwards. P[0] = 5
        // gives 7, raised to 8, so P[0] becomes 6 and the program memory 36 words.
        int v = P[0] + 2;
        if ((r = evenBuffer(v)) != 0)
            return r;
        P[0] = v - 2;
        return mem(2, U(P[0]) * U(P[0]));
    }
    case 0x111D:
        // evenBuffer may raise P[0] before fed reads it. FedMemoryWords rounds to even itself, so
        // 3 and the raised 4 both give 4 words, and a size computed from the original count
        // agrees.
        if ((r = evenBuffer(P[0])) == 0)
            r = mem(2, fed(key, 'P'));
        return r;
    case 0x111E: return mem(2, fed(key, 'P'));
    case 0x1122:
        if ((r = mem(1, U(P[0]) + 2)) == 0)
            r = slot(2);
        return r;
    case 0x112D: return mem(2, 2 * U(P[0]));
    case 0x1131:
        if ((r = mem(3, U(P[1]))) == 0)
            r = slot(3);
        return r;
    case 0x1138: return mem(1, 4 * U(P[0]) + 4);
    case 0x144A: {
        // At least one word is requested, so P[0] = 0 works with length 1. Up to 16 words are
        // asked for with kind 1, longer lengths with kind 3.
        int n = std::max(1, static_cast<int>(U(P[0]) + 1));
        P[1] = n;
        if ((r = mem(n <= 16 ? 1 : 3, U(n))) == 0)
            r = slot(10);
        return done(r, 2);
    }
    // A type with bit 0x1000 set needs a case above, even if it has little to prepare; otherwise
    // the add ends here.
    default: return SetErr(kErrDriver);
    }
}

// Runs the whole dialogue in its fixed order: open, prepare, parameter words, link, value, extra
// memory, close. The result is the new component's address or the first failure.
int Adder::run(int flags, int link, int value, int extraMemory, int programMemory) {
    int r = multi ? SendDspCommand(id, device, processor, 2, 0, kName, nullptr, 0, nullptr, 0) : send(2, processor);
    if (r != 0)
        return r;
    if (flags & 0x1000) {
        // The key keeps all 16 low bits, so 0x1000 combined with 0x2000 or 0x4000 matches no case
        // in prepare and is refused.
        const int key = flags & 0xFFFF;
        if (key == 0x1006)
            return listComponent(flags);
        if ((r = prepare(key)) != 0)
            return r;
    }
    if ((flags & 0x2000) && (r = linkList()) != 0)
        return r;
    if (flags & 0x4000) {
        if ((r = evenBuffer(P[0])) != 0)
            return r;
    }
    // Word i goes to slot i + 8, so a full set of 16 words ends at slot 23.
    for (int i = 0; i < count; ++i)
        if ((r = slot(i + 8, U(P[i]))) != 0)
            return r;
    // The parameter hides the method of the same name, hence this->. A link of 0 means none, just
    // as a value of 0 below sends nothing.
    if (link != 0 && ((r = this->link(link, 6)) != 0 || (r = slot(7)) != 0))
        return r;
    if (value != 0 && (r = slot(4, U(value))) != 0)
        return r;
    // The sign selects the kind of request: -20 asks for 20 words with kind 1, +20 for 20 words
    // with kind 3.
    if (extraMemory < 0 && (r = mem(1, U(-extraMemory))) != 0)
        return r;
    if (extraMemory > 0 && (r = mem(3, U(extraMemory))) != 0)
        return r;
    if (programMemory != 0 && (r = mem(2, U(programMemory))) != 0)
        return r;
    int reply = 0;
    // The mask drops bit 0x400 as well as the preparation flags, so 0x144A closes as type 0x4A,
    // the same as 0x104A.
    if ((r = close(flags & 0x3FF, &reply)) != 0)
        return r;
    // Processor 2 with reply 7 gives 0x20007.
    return processor << 16 | reply;
}

int AddComponentToChain(int device, int processor, int flags, int* params, int count, int link, int value,
                        int extraMemory, int programMemory) {
    // The parameter slots of a component end at 31; the array holds 16 words.
    if (count < 0 || count > kMaxParams || (!params && (count > 0 || (flags & 0x7000))))
        return SetErr(kErrRange);
    // The preparation reads and fills words past the caller's count: it works on a copy in which
    // the words the caller did not give are 0, and only the caller's own words are written back.
    int words[kMaxParams] = {};
    if (count > 0)
        std::copy_n(params, count, words);
    Adder add(device, processor, words, count);
    const int r = add.run(flags, link, value, extraMemory, programMemory);
    // Runs after a failed add too, so the caller's words may then hold values that were only
    // partly prepared.
    if (count > 0)
        std::copy_n(words, count, params);
    return r;
}

}  // namespace

int KTXaddCmpDSP(int device, int processor, int flags, int* params, int count, int link, int value) {
    return AddComponentToChain(device, processor, flags, params, count, link, value, 0, 0);
}

int KTXaddCmpExDSP(int device, int processor, int flags, int* params, int count, int link, int value, int extraMemory,
                   int programMemory) {
    return AddComponentToChain(device, processor, flags, params, count, link, value, extraMemory, programMemory);
}

int KTXaddCmp(int device, int flags, int* params, int count, int link, int value) {
    // The forms without a processor argument load processor 0.
    return AddComponentToChain(device, 0, flags, params, count, link, value, 0, 0);
}

int KTXaddCmpEx(int device, int flags, int* params, int count, int link, int value, int extraMemory,
                int programMemory) {
    return AddComponentToChain(device, 0, flags, params, count, link, value, extraMemory, programMemory);
}

// Bits 24-27 of flags give the number of values, at most 8, and bits 16-23 mark integers, with the
// highest bit for values[0]. Three values with mask 0x80 send the first as an integer and the
// other two as floats.
int KTXaddCmpD(int device, int flags, double* values, int link, int value) {
    const int n = (flags >> 24) & 0xF;
    if (n > 8 || (n > 0 && !values))
        return SetErr(kErrRange);
    int words[kMaxParams] = {};
    const int mask = (flags >> 16) & 0xFF;
    for (int i = 0; i < n; ++i) {
        // The small addition lets a value just below a whole number reach it: 4.99999 becomes 5
        // instead of being cut to 4.
        if (mask & (1 << (7 - i)))
            words[i] = TruncateToInt(values[i] + 0.0001);
        else
            words[i] = FloatWord(static_cast<float>(values[i]));
    }
    // Words filled in during preparation end in this local array; the caller's values are not
    // changed.
    return KTXaddCmp(device, flags, words, n, link, value);
}

int KT2addCmp(int device, int flags, int* params, int count, int link, int value) {
    return KTXaddCmp(device, flags, params, count, link, value);
}
int KT2addCmpEx(int device, int flags, int* params, int count, int link, int value, int extraMemory,
                int programMemory) {
    return KTXaddCmpEx(device, flags, params, count, link, value, extraMemory, programMemory);
}
int KT2addCmpD(int device, int flags, double* values, int link, int value) {
    return KTXaddCmpD(device, flags, values, link, value);
}
