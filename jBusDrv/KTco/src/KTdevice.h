#pragma once
// The calls the circuit objects make to the bus device client and to the sample data file
// reader. They go through this table so that the device side can be bound in one place; until
// it is, every device call fails with a driver result that has bit 30 set and no data file
// yields values.
#include <vector>

namespace ktco {

constexpr int kDriverFailure = 0x40000000;

inline bool DriverFailed(int result) { return (result & kDriverFailure) != 0; }

struct DeviceCalls {
    int (*setCmpPar)(int device, int component, int parameter, int* value);
    int (*getCmpPar)(int device, int component, int parameter, int* out);
    int (*writeCmpDM)(int device, int count, int component, int offset, int* buffer);
    int (*writeCmpPM)(int device, int count, int component, int offset, int* buffer);
    int (*readCmpDM)(int device, int count, int component, int offset, int* buffer);
    int (*readCmpPM)(int device, int count, int component, int offset, int* buffer);
    int (*clrDM)(int device, int component);
    int (*clrPM)(int device, int component);
    int (*getSizeDM)(int device, int component, int* out);
    int (*getSizePM)(int device, int component, int* out);
    int (*addCmpDSP)(int device, int processor, int flags, int* params, int count, int link, int value);
    // Formats the bus device client's pending error into text and clears it.
    int (*getJ3err)(char* text);
    // The values of a sample data file as floats: length values after skipping offset
    // values, all of them when length is 0; empty when the file yields none.
    std::vector<float> (*loadDataFile)(const char* path, int length, int offset);
};

const DeviceCalls& Device();
// Replaces the table; returns the previous one.
DeviceCalls SetDevice(const DeviceCalls& calls);

}  // namespace ktco
