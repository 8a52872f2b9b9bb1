#include "KTdevice.h"

namespace ktco {
namespace {

// Stand-ins until the bus device client and the data file reader are bound.
int Unbound4(int, int, int, int*) { return kDriverFailure; }
int Unbound5(int, int, int, int, int*) { return kDriverFailure; }
int Unbound2(int, int) { return kDriverFailure; }
int Unbound3(int, int, int*) { return kDriverFailure; }
int Unbound7(int, int, int, int*, int, int, int) { return kDriverFailure; }
std::vector<float> NoData(const char*, int, int) { return {}; }
int NoPendingError(char* text) {
    if (text) *text = '\0';
    return 0;
}

DeviceCalls& Table() {
    static DeviceCalls calls{Unbound4, Unbound4, Unbound5, Unbound5, Unbound5, Unbound5,
                             Unbound2, Unbound2, Unbound3, Unbound3, Unbound7, NoPendingError, NoData};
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
