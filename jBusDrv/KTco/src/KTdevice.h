#pragma once
// The calls the circuit objects make to the bus device client and to the sample data file
// reader. They go through this table so that the device side can be bound in one place; until
// it is, every device call fails with a driver result that has bit 30 set and no data file
// yields values.
#include <cstddef>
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
    // Formats the bus device client's pending error into at most size bytes and clears it.
    int (*getJ3err_s)(char* text, std::size_t size);
    // Makes a code the bus device client's pending error, as its own refusals do.
    int (*setErr)(int code);
    // The values of a sample data file as floats: length values after skipping offset
    // values, all of them when length is 0; empty when the file yields none.
    std::vector<float> (*loadDataFile)(const char* path, int length, int offset);

    // Connection, chain and run control, under the bus device client's own names.
    int (*L2init)(int a, int b, int c, int d);
    int (*jStart)(int interfaceCode, int argument);
    int (*jBusDeviceAddress)(int busDeviceId, int device);
    int (*jTrigA)(int rack, int mode, int delay);
    int (*jTrigB)(int rack, int mode, int delay);
    int (*KTXhaltchain)(int device);
    int (*KTXclrchain)(int device, int slice);
    int (*KTXrunchain)(int device);
    int (*KTXsoftTRG)(int device, int trigger);
    int (*KTXgetSRATE)(int device);
    int (*KTXsetSRATE)(int device, int code);
    int (*KTXsetSFREQ)(int device, float frequency);
    float (*KTXgetSFreq)(int device);
    int (*KTXgetStatus)(int device);
    int (*KTXcycuse)(int device);
    int (*KTXloadcals)(int device);
    int (*KTXsetDevCfg)(int device, int reg, int value);
    int (*KTXgetDevCfg)(int device, int reg, int* out);
    int (*KTXwriteEE)(int device, float value, int address);
};

const DeviceCalls& Device();
// Replaces the table; returns the previous one.
DeviceCalls SetDevice(const DeviceCalls& calls);

}  // namespace ktco
