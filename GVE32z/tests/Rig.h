/*
 * Gives each test a fixture that routes the engine's error callback into one shared list, opens
 * the device and resets a signal record, then closes the device afterwards. SetUp picks the memory
 * size before L2init, so that the device opens with it. Tests reach into the record through the
 * byte pointers from h, v and g, and take results off the device's stack with popAll.
 */
#pragma once
// What the engine's tests share: a fresh record, the error reports collected from callback 0,
// and an array-processor device opened on the emulator for each test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "L2drv32c.h"
#include "Record.h"
#include "gve32.h"
#include "vld/testing.h"

namespace gvetest {

using namespace gve;

// One list serves the whole program, because the callback is a plain function with no context
// argument to carry a fixture.
inline std::vector<std::pair<std::string, std::string>>& errors() {
    static std::vector<std::pair<std::string, std::string>> e;
    return e;
}
inline void collect(const char* title, const char* detail) { errors().emplace_back(title, detail); }

class Rig : public ::testing::Test {
protected:
    void SetUp() override {
        errors().clear();
        SetCallbackAddr(0, reinterpret_cast<void*>(&collect));
        for (int slot = 1; slot < 5; ++slot)
            SetCallbackAddr(slot, nullptr);
        vld::l2drv::setArrayMemory(memory());
        ASSERT_EQ(L2init(1, 8193, 3000, 0), 1);
        InitSigStuff();
        DoNewSig(&sig);
    }
    void TearDown() override {
        L2close();
        vld::l2drv::setArrayMemory(0);
    }
    // SetUp calls this virtually, so a derived fixture can choose another size; 0 is also what
    // TearDown puts back.
    virtual int memory() const { return 0; }

    unsigned char* h() { return sig.bytes; }
    unsigned char* v(int i) { return var(&sig, i); }
    unsigned char* g(int i) { return seg(&sig, i); }

    // A named variable of a kind, in use.
    unsigned char* makeVar(int i, const char* name, int kind) {
        unsigned char* r = v(i);
        putText(r, off::vName, off::vNameSize, name);
        putS(r, off::vKind, kind);
        return r;
    }

    std::vector<float> popAll() {
        std::vector<float> out(static_cast<std::size_t>(topsize()));
        if (!out.empty())
            popf(out.data());
        return out;
    }

    bool hasError(const std::string& title) const {
        for (const auto& [t, d] : errors())
            if (t == title)
                return true;
        return false;
    }

    GVSIG sig{};
};

}  // namespace gvetest
