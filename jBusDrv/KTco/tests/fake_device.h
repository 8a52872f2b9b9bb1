/*
 * Stands in for the driver's call table in tests: its entries turn their arguments into a text
 * line, log it and answer from one shared state. A test fills that state, runs the circuit
 * objects, then looks at the logged lines or the stored values. Entering a Scope empties the state
 * and installs the table, and leaving it puts the earlier table back, so anything set before the
 * Scope begins is lost. A call made to fail is still logged, but the setters that keep a value
 * then skip the store.
 */
#pragma once
// A recording device behind the circuit objects: parameters and memories kept per component,
// every call logged as a line, and a call that can be made to fail.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KTdevice.h"

namespace fake {

struct State {
    std::vector<std::string> calls;
    std::map<std::pair<int, int>, int> params;  // (component, parameter) -> word
    std::map<int, int> memorySize;              // component -> words of its memory (else 65536)
    std::string failOn;                         // a call whose text begins with this fails
    std::vector<float> fileValues;              // what a data file yields
    // Kept by loadDataFile, whose log line holds just the length and offset.
    std::string lastPath;
    // Handed out once by getJ3err_s, which then empties it; while it is empty that call returns 0.
    std::string pendingError;
    int nextHandle = 0x100;
    // What the device answers to queries.
    int sRate = 0;
    float sFreq = 0.0f;
    int status = 0;
    int cycUse = 0;
    int address = 0x12;
    int l2init = 1;
    std::map<int, int> devCfg;  // register -> 16-bit value
    std::vector<int> eeprom = std::vector<int>(64, 0);
};

inline State& S() {
    // One instance for the whole program, built at first use; the lambdas capture nothing and
    // reach their data through it.
    static State s;
    return s;
}

// The lookup creates an unset parameter as 0, so a test can both read and assign through the
// reference.
inline int& Par(int comp, int par) { return S().params[std::make_pair(comp, par)]; }

// The empty check matters: every line begins with an empty text, so without it each call would
// fail. With failOn "clrDM 1 2" the line "clrDM 1 2" fails, and so does "clrDM 1 20".
inline int Log(const std::string& line) {
    S().calls.push_back(line);
    return !S().failOn.empty() && line.rfind(S().failOn, 0) == 0 ? ktco::kDriverFailure | 0x100D : 0;
}

// Joins the name and the decimal arguments with single blanks: clrDM with 1 and 2 gives "clrDM 1
// 2".
inline std::string Fmt(const char* name, std::initializer_list<long> args) {
    std::string s = name;
    for (long a : args) s += " " + std::to_string(a);
    return s;
}

inline ktco::DeviceCalls Calls() {
    ktco::DeviceCalls c{};
    c.setCmpPar = [](int d, int comp, int par, int* v) {
        int r = Log(Fmt("setCmpPar", {d, comp, par, *v}));
        if (!r) S().params[{comp, par}] = *v;
        return r;
    };
    c.getCmpPar = [](int d, int comp, int par, int* out) {
        int r = Log(Fmt("getCmpPar", {d, comp, par}));
        if (!r && out) *out = S().params[{comp, par}];
        return r;
    };
    c.writeCmpDM = [](int d, int n, int comp, int off, int*) { return Log(Fmt("writeCmpDM", {d, n, comp, off})); };
    c.writeCmpPM = [](int d, int n, int comp, int off, int*) { return Log(Fmt("writeCmpPM", {d, n, comp, off})); };
    c.readCmpDM = [](int d, int n, int comp, int off, int*) { return Log(Fmt("readCmpDM", {d, n, comp, off})); };
    c.readCmpPM = [](int d, int n, int comp, int off, int*) { return Log(Fmt("readCmpPM", {d, n, comp, off})); };
    c.clrDM = [](int d, int comp) { return Log(Fmt("clrDM", {d, comp})); };
    c.clrPM = [](int d, int comp) { return Log(Fmt("clrPM", {d, comp})); };
    c.getSizeDM = [](int d, int comp, int* out) {
        // The size is written even when the call is made to fail.
        int r = Log(Fmt("getSizeDM", {d, comp}));
        *out = S().memorySize.contains(comp) ? S().memorySize[comp] : 0x10000;
        return r;
    };
    c.getSizePM = [](int d, int comp, int* out) {
        int r = Log(Fmt("getSizePM", {d, comp}));
        *out = S().memorySize.contains(comp) ? S().memorySize[comp] : 0x10000;
        return r;
    };
    c.addCmpDSP = [](int d, int proc, int flags, int* p, int n, int link, int value) {
        // Reads p[0] and p[15], so the caller must hand over sixteen words whatever n says.
        int r = Log(Fmt("addCmpDSP", {d, proc, flags, p[0], p[15], n, link, value}));
        // Handles count up from 0x100, and a failed call uses none up.
        return r ? r : S().nextHandle++;
    };
    c.getJ3err_s = [](char* text, std::size_t size) {
        if (S().pendingError.empty()) return 0;
        // Keeps one byte for the terminator, so a longer text is cut to size - 1 characters.
        std::size_t n = std::min(size - 1, S().pendingError.size());
        std::memcpy(text, S().pendingError.data(), n);
        text[n] = '\0';
        S().pendingError.clear();
        return ktco::kDriverFailure | 0x100D;
    };
    // The comma drops what Log returns, so failOn has no effect on this answer.
    c.setErr = [](int code) { return ktco::kDriverFailure | (Log(Fmt("setErr", {code})), code); };
    c.loadDataFile = [](const char* path, int length, int offset) {
        S().lastPath = path;
        // The result of Log is not used here, so the values come back even when failOn matches.
        Log(Fmt("loadDataFile", {length, offset}));
        return S().fileValues;
    };
    c.L2init = [](int a, int b, int cc, int d) {
        int r = Log(Fmt("L2init", {a, b, cc, d}));
        // A failure is answered with 0 here, not with the error code.
        return r ? 0 : S().l2init;
    };
    c.jStart = [](int mode, int arg) { return Log(Fmt("jStart", {mode, arg})); };
    c.jBusDeviceAddress = [](int id, int d) {
        int r = Log(Fmt("jBusDeviceAddress", {id, d}));
        return r ? r : S().address;
    };
    c.jTrigA = [](int rack, int mode, int delay) { return Log(Fmt("jTrigA", {rack, mode, delay})); };
    c.jTrigB = [](int rack, int mode, int delay) { return Log(Fmt("jTrigB", {rack, mode, delay})); };
    c.KTXhaltchain = [](int d) { return Log(Fmt("KTXhaltchain", {d})); };
    c.KTXclrchain = [](int d, int slice) { return Log(Fmt("KTXclrchain", {d, slice})); };
    c.KTXrunchain = [](int d) { return Log(Fmt("KTXrunchain", {d})); };
    c.KTXsoftTRG = [](int d, int n) { return Log(Fmt("KTXsoftTRG", {d, n})); };
    c.KTXgetSRATE = [](int d) {
        int r = Log(Fmt("KTXgetSRATE", {d}));
        return r ? r : S().sRate;
    };
    c.KTXsetSRATE = [](int d, int code) {
        int r = Log(Fmt("KTXsetSRATE", {d, code}));
        if (!r) S().sRate = code;
        return r;
    };
    c.KTXsetSFREQ = [](int d, float hz) {
        // The line holds whole hertz, 44100.5 giving 44100, while the state keeps the fraction.
        int r = Log(Fmt("KTXsetSFREQ", {d, long(hz)}));
        if (!r) S().sFreq = hz;
        return r;
    };
    c.KTXgetSFreq = [](int d) { return Log(Fmt("KTXgetSFreq", {d})) ? 0.0f : S().sFreq; };
    c.KTXgetStatus = [](int d) {
        int r = Log(Fmt("KTXgetStatus", {d}));
        return r ? r : S().status;
    };
    c.KTXcycuse = [](int d) {
        int r = Log(Fmt("KTXcycuse", {d}));
        return r ? r : S().cycUse;
    };
    c.KTXloadcals = [](int d) { return Log(Fmt("KTXloadcals", {d})); };
    c.KTXsetDevCfg = [](int d, int reg, int value) {
        int r = Log(Fmt("KTXsetDevCfg", {d, reg, value}));
        if (!r) S().devCfg[reg] = value;
        return r;
    };
    c.KTXgetDevCfg = [](int d, int reg, int* out) {
        int r = Log(Fmt("KTXgetDevCfg", {d, reg}));
        if (!r) *out = S().devCfg[reg];
        return r;
    };
    c.KTXwriteEE = [](int d, float value, int address) {
        int bits;
        // The float is logged and stored as its bit pattern, so 1.0f appears as 1065353216.
        std::memcpy(&bits, &value, sizeof bits);
        int r = Log(Fmt("KTXwriteEE", {d, bits, address}));
        // An address outside the 64 words is logged but stored nowhere.
        if (!r && address >= 0 && address < int(S().eeprom.size())) S().eeprom[std::size_t(address)] = bits;
        return r;
    };
    return c;
}

// Puts the fake behind the objects for one test and takes it away after.
struct Scope {
    Scope() {
        S() = State{};
        old = ktco::SetDevice(Calls());
    }
    ~Scope() { ktco::SetDevice(old); }
    ktco::DeviceCalls old;
};

}  // namespace fake
