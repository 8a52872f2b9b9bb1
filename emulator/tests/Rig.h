#pragma once
// A device driven directly through its ports, without the library's process-wide state.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Device.h"

namespace nuvtest {

// One argument word: an integer as it stands, a float by its bit pattern.
struct W {
    std::uint32_t w;
    W(int i) : w(static_cast<std::uint32_t>(i)) {}
    W(float f) { std::memcpy(&w, &f, 4); }
    W(double d) : W(static_cast<float>(d)) {}
};

inline float asFloat(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

class Rig {
public:
    explicit Rig(std::int64_t values = nuv::kDefaultValues) : device(noWait) { device.init(1000, values); }

    // Queues the code and its arguments, runs one step and collects every reply.
    std::vector<std::uint32_t> run(int code, std::initializer_list<W> args = {}) {
        device.sendCmd(static_cast<std::uint32_t>(code));
        for (const W& a : args)
            device.send(a.w);
        device.step();
        std::vector<std::uint32_t> out;
        std::uint32_t w;
        while (device.receive(w))
            out.push_back(w);
        return out;
    }

    // Pushes a buffer holding the values, the way a host does: command 2, then a transfer to
    // the address it replied.
    void push(const std::vector<double>& v) {
        const auto r = run(2, {static_cast<int>(v.size() * 4)});
        ASSERT_EQ(r.size(), 1u);
        unsigned char* p = dev().resolve(r[0], v.size() * 8);
        ASSERT_NE(p, nullptr);
        if (!v.empty())
            std::memcpy(p, v.data(), v.size() * 8);
    }

    std::vector<double> top(int pos = 1) {
        const auto s = dev().values(dev().at(pos));
        return {s.begin(), s.end()};
    }
    std::vector<double> whole(int pos = 1) {
        const auto s = dev().whole(dev().at(pos));
        return {s.begin(), s.end()};
    }

    std::string error() {
        char buf[4096];
        dev().takeError(buf, sizeof buf);
        return buf;
    }

    nuv::Dev& dev() { return device.dev(); }

    std::atomic<bool> noWait{true};
    nuv::Device device;
};

}  // namespace nuvtest
