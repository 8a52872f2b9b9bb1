#pragma once
// A recording device behind the circuit objects: parameters and memories kept per component,
// every call logged as a line, and a call that can be made to fail.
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
    std::map<int, int> memorySize;              // component -> words of its memory
    std::string failOn;                         // a call whose text begins with this fails
    std::vector<float> fileValues;              // what a data file yields
    std::string lastPath;
    std::string pendingError;
    int nextHandle = 0x100;
};

inline State& S() {
    static State s;
    return s;
}

inline int& Par(int comp, int par) { return S().params[std::make_pair(comp, par)]; }

inline int Log(const std::string& line) {
    S().calls.push_back(line);
    return !S().failOn.empty() && line.rfind(S().failOn, 0) == 0 ? ktco::kDriverFailure | 0x100D : 0;
}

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
        int r = Log(Fmt("getSizeDM", {d, comp}));
        *out = S().memorySize[comp];
        return r;
    };
    c.getSizePM = [](int d, int comp, int* out) {
        int r = Log(Fmt("getSizePM", {d, comp}));
        *out = S().memorySize[comp];
        return r;
    };
    c.addCmpDSP = [](int d, int proc, int flags, int* p, int n, int link, int value) {
        int r = Log(Fmt("addCmpDSP", {d, proc, flags, p[0], p[15], n, link, value}));
        return r ? r : S().nextHandle++;
    };
    c.getJ3err = [](char* text) {
        std::strcpy(text, S().pendingError.c_str());
        S().pendingError.clear();
        return 0;
    };
    c.loadDataFile = [](const char* path, int length, int offset) {
        S().lastPath = path;
        Log(Fmt("loadDataFile", {length, offset}));
        return S().fileValues;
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
