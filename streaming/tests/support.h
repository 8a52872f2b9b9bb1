#pragma once
// Shared by the streaming card tests: a parser run on the test's thread over an in-memory
// source, the expected readBlock layout, and a sleeper that lets the reader thread take exactly
// the passes a test asks for on a fake clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VQ8eInternal.h"
#include "vld/clock.h"
#include "vld/sim/streaming.h"

namespace vq8e_test {

// The card object over a source of the test's own, parsed to the end on the calling thread.
class ParsedCard : public VQ8e_internal {
public:
    ParsedCard() : VQ8e_internal(nullptr) {}
    bool endOfData() override {
        VQ8e_internal::endOfData();
        return true;   // the in-memory stream has ended: so has the parse
    }
    void parse(StreamSource* source) { run(source); }
};

struct Parse {
    std::unique_ptr<StreamSource> source = std::make_unique<StreamSource>(nullptr, false);
    std::unique_ptr<ParsedCard> card = std::make_unique<ParsedCard>();
    std::string out;   // what went to the standard output
};

// Feeds the stream in chunks of chunkBytes and parses all of it.
inline std::unique_ptr<Parse> parse(const std::vector<std::uint8_t>& stream, std::size_t chunkBytes) {
    auto p = std::make_unique<Parse>();
    for (std::size_t at = 0; at < stream.size(); at += chunkBytes)
        p->source->queue(stream.data() + at, std::min(chunkBytes, stream.size() - at));
    p->source->requestStop();
    testing::internal::CaptureStdout();
    p->card->parse(p->source.get());
    p->out = testing::internal::GetCapturedStdout();
    return p;
}

// What readBlock(buffer, n) must give for these generated frames, n = frames.size().
inline std::vector<std::uint8_t> blockLayout(const vld::sim::StreamGenerator& g, const std::vector<std::uint64_t>& frames) {
    const std::size_t s = static_cast<std::size_t>(vld::sim::StreamGenerator::sampleSize(g.format().formatCode));
    const std::size_t n = frames.size(), channels = static_cast<std::size_t>(g.channels());
    std::vector<std::uint8_t> out(n * channels * s);
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<std::uint8_t> p = g.payload(frames[i]);
        for (std::size_t c = 0; c < channels; ++c)
            std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(c * s), s, out.begin() + static_cast<std::ptrdiff_t>((c * n + i) * s));
    }
    return out;
}

// A sleeper for the reader thread: each pass ends in a sleep (or yield), which advances the fake
// clock by its length and then holds the reader until the test lets more passes run.
class PassGate final : public vld::time::Sleeper {
public:
    explicit PassGate(vld::time::FakeClock& clock) : m_clock(clock) {}
    void sleepFor(std::chrono::microseconds d) override { pass(d); }
    void yield() override { pass(std::chrono::microseconds(0)); }
    // Lets the reader complete n more passes (counted from its start) and returns once it has.
    // Its first pass runs before it first sleeps, so that one is always let through.
    void run(std::uint64_t n) {
        std::unique_lock lk(m_lock);
        m_target += n;
        m_allowed = std::max<std::uint64_t>(m_target, 1);
        m_cond.notify_all();
        m_cond.wait(lk, [&] { return m_done >= m_target || m_open; });
    }
    // No more holding (before a collection is stopped).
    void open() {
        std::lock_guard lk(m_lock);
        m_open = true;
        m_cond.notify_all();
    }
    // A fresh gate for the next collection (after the reader has ended).
    void reset() {
        std::lock_guard lk(m_lock);
        m_open = false;
        m_done = m_target = 0;
        m_allowed = 1;
    }
    std::uint64_t passes() {
        std::lock_guard lk(m_lock);
        return m_done;
    }

private:
    void pass(std::chrono::microseconds d) {
        std::unique_lock lk(m_lock);
        m_clock.advance(d);
        ++m_done;
        m_cond.notify_all();
        m_cond.wait(lk, [&] { return m_done < m_allowed || m_open; });
    }
    vld::time::FakeClock& m_clock;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::uint64_t m_done = 0, m_target = 0;
    std::uint64_t m_allowed = 1;   // passes the reader may complete before it is held
    bool m_open = false;
};

}  // namespace vq8e_test
