#include "KTdevice.h"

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
float NoFrequency(int) { return 0.0f; }
std::vector<float> NoData(const char*, int, int) { return {}; }
int NoPendingError(char*, std::size_t) { return 0; }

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

DeviceCalls SetDevice(const DeviceCalls& calls) {
    DeviceCalls old = Table();
    Table() = calls;
    return old;
}

}  // namespace ktco
