#include "KTdevice.h"

#include <new>

namespace ktco {
namespace {

// Stand-ins until the bus device client and the data file reader are bound.
int Unbound1(int) { return kDriverFailure; }
int Unbound2(int, int) { return kDriverFailure; }
int Unbound3(int, int, int*) { return kDriverFailure; }
int Unbound3i(int, int, int) { return kDriverFailure; }
int Unbound4(int, int, int, int*) { return kDriverFailure; }
int Unbound4i(int, int, int, int) { return kDriverFailure; }
int Unbound5(int, int, int, int, int*) { return kDriverFailure; }
int Unbound7(int, int, int, int*, int, int, int) { return kDriverFailure; }
int UnboundF(int, float) { return kDriverFailure; }
int UnboundFi(int, float, int) { return kDriverFailure; }
// A float has no failure bit to carry, so 0 stands for no rate; BuildOnDevice turns it into a
// sample period of 0.
float NoFrequency(int) { return 0.0f; }
std::vector<float> NoData(const char*, int, int) { return {}; }
int NoPendingError(char*, std::size_t) { return 0; }

// Being local and static, the table is set up on first use, so it is ready even for calls made
// during static initialization. The entries must keep the declaration order of DeviceCalls.
DeviceCalls& Table() {
    static DeviceCalls calls{
        .setCmpPar = Unbound4,
        .getCmpPar = Unbound4,
        .writeCmpDM = Unbound5,
        .writeCmpPM = Unbound5,
        .readCmpDM = Unbound5,
        .readCmpPM = Unbound5,
        .clrDM = Unbound2,
        .clrPM = Unbound2,
        .getSizeDM = Unbound3,
        .getSizePM = Unbound3,
        .addCmpDSP = Unbound7,
        .getJ3err_s = NoPendingError,
        .setErr = Unbound1,
        .loadDataFile = NoData,
        .L2init = Unbound4i,
        .jStart = Unbound2,
        .jBusDeviceAddress = Unbound2,
        .jTrigA = Unbound3i,
        .jTrigB = Unbound3i,
        .KTXhaltchain = Unbound1,
        .KTXclrchain = Unbound2,
        .KTXrunchain = Unbound1,
        .KTXsoftTRG = Unbound2,
        .KTXgetSRATE = Unbound1,
        .KTXsetSRATE = Unbound2,
        .KTXsetSFREQ = UnboundF,
        .KTXgetSFreq = NoFrequency,
        .KTXgetStatus = Unbound1,
        .KTXcycuse = Unbound1,
        .KTXloadcals = Unbound1,
        .KTXsetDevCfg = Unbound3i,
        .KTXgetDevCfg = Unbound3,
        .KTXwriteEE = UnboundFi,
    };
    return calls;
}

}  // namespace

const DeviceCalls& Device() { return Table(); }

// On a miss size is left untouched; sizes stored for another device never match.
bool MemorySizes::Find(int device, int component, int kind, int& size) const {
    if (device != m_device) return false;
    auto it = m_sizes.find(Key(component, kind));
    if (it == m_sizes.end()) return false;
    size = it->second;
    return true;
}

void MemorySizes::Store(int device, int component, int kind, int size) {
    // The key holds no device, so entries of two devices would collide: storing for a new device
    // first drops the old ones.
    if (device != m_device) {
        m_sizes.clear();
        m_device = device;
    }
    try {
        m_sizes[Key(component, kind)] = size;
    } catch (const std::bad_alloc&) {
        // Not known: the next transfer asks again.
    }
}

void MemorySizes::Clear() {
    m_sizes.clear();
    m_device = 0;
}

namespace {
thread_local CallScope* t_current = nullptr;
}

// Scopes nest: each remembers the one it covers and restores it at its end, so they must end in
// reverse order on the thread that opened them.
CallScope::CallScope(MemorySizes* sizes) : m_sizes(sizes), m_outer(t_current) { t_current = this; }
CallScope::~CallScope() { t_current = m_outer; }
CallScope* CallScope::Current() { return t_current; }

void CallScope::Refuse(const char* call, int code) {
    // Only the pointer is kept, so the text must live as long as the scope; a later refusal
    // replaces an earlier one.
    m_refusedCall = call;
    m_refusedCode = code;
}

bool MemorySize(int device, int component, int kind, int& size, bool fresh) {
    CallScope* scope = CallScope::Current();
    MemorySizes* known = scope ? scope->Sizes() : nullptr;
    if (!fresh && known && known->Find(device, component, kind, size)) return true;
    // The answer goes to a local first, so a failed query changes neither size nor the cache. A
    // fresh answer overwrites the cached one.
    int asked = 0;
    const int r = kind == 'D' ? Device().getSizeDM(device, component, &asked)
                              : Device().getSizePM(device, component, &asked);
    if (DriverFailed(r)) return false;
    size = asked;
    if (known) known->Store(device, component, kind, asked);
    return true;
}

// The table is overwritten in place, so references already obtained from Device() see the new
// calls. No lock guards this, so no other thread may be making device calls meanwhile.
DeviceCalls SetDevice(const DeviceCalls& calls) {
    DeviceCalls old = Table();
    Table() = calls;
    return old;
}

}  // namespace ktco
