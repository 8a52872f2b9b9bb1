#pragma once
// The calls the circuit objects make to the bus device client and to the sample data file
// reader. They go through this table so that the device side can be bound in one place; until
// it is, every device call fails with a driver result that has bit 30 set and no data file
// yields values.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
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

// The code the device gives for a transfer outside a memory, which the host gives too when it
// refuses one before sending it.
constexpr int kOutOfRange = 0x1002;

// The memory sizes of a built chain's components on one device. The chain fixes them, so the
// bus is asked once per component and kind; a new chain or another device starts afresh.
class MemorySizes {
public:
    bool Find(int device, int component, int kind, int& size) const;
    void Store(int device, int component, int kind, int size);
    void Clear();

private:
    static uint64_t Key(int component, int kind) { return uint64_t(uint32_t(component)) << 8 | uint8_t(kind); }
    int m_device = 0;
    std::unordered_map<uint64_t, int> m_sizes;
};

// Lent by a CKTco call to the objects it drives, on the calling thread: the circuit's known
// memory sizes, and the transfer the host refused, if any, so that the call's error names it.
// Outside such a call the objects ask the bus for sizes and leave a refusal pending in the bus
// device client, as its own refusals are.
class CallScope {
public:
    explicit CallScope(MemorySizes* sizes);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    static CallScope* Current();
    MemorySizes* Sizes() const { return m_sizes; }
    void Refuse(const char* call, int code);
    const char* RefusedCall() const { return m_refusedCall; }
    int RefusedCode() const { return m_refusedCode; }

private:
    MemorySizes* m_sizes;
    CallScope* m_outer;
    const char* m_refusedCall = nullptr;
    int m_refusedCode = 0;
};

// The size of a component's data ('D') or program ('P') memory: from the current call's known
// sizes, else asked of the device (and then known); fresh asks the device in any case. false
// when the query failed; its error is then pending in the bus device client.
bool MemorySize(int device, int component, int kind, int& size, bool fresh = false);

}  // namespace ktco
