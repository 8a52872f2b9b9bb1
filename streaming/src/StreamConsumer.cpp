// The parser: block headers, footers and frame assembly.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "VQ8eInternal.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;   // the build targets little-endian hosts
}

// Texts meant for a debugger go to stderr when VLD_DEBUG_OUTPUT is set.
void debugOutput(const char* format, ...) {
    static const bool enabled = [] {
        const char* e = std::getenv("VLD_DEBUG_OUTPUT");
        return e && *e && std::strcmp(e, "0") != 0;
    }();
    if (!enabled)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

int sampleBytes(int code) {
    switch (code) {
    case 0: case 1: return 4;
    case 2: return 2;
    case 3: return 1;
    case 4: case 5: return 8;
    default: return 0;
    }
}

std::uint32_t xorWords(const std::uint8_t* p, std::size_t words) {
    std::uint64_t x = 0;
    std::size_t i = 0;
    for (; i + 2 <= words; i += 2) {
        std::uint64_t v;
        std::memcpy(&v, p + 4 * i, 8);
        x ^= v;
    }
    std::uint32_t r = static_cast<std::uint32_t>(x) ^ static_cast<std::uint32_t>(x >> 32);
    if (i < words)
        r ^= le32(p + 4 * i);
    return r;
}

// Copies a body and returns the XOR of its words, in one pass.
std::uint32_t copyXor(std::uint8_t* to, const std::uint8_t* from, std::size_t words) {
    std::uint64_t x = 0;
    std::size_t i = 0;
    for (; i + 2 <= words; i += 2) {
        std::uint64_t v;
        std::memcpy(&v, from + 4 * i, 8);
        std::memcpy(to + 4 * i, &v, 8);
        x ^= v;
    }
    std::uint32_t r = static_cast<std::uint32_t>(x) ^ static_cast<std::uint32_t>(x >> 32);
    if (i < words) {
        std::memcpy(to + 4 * i, from + 4 * i, 4);
        r ^= le32(from + 4 * i);
    }
    return r;
}

}  // namespace

StreamConsumer::StreamConsumer() = default;

StreamConsumer::~StreamConsumer() {
    stop();
    ::operator delete(m_chunk);
}

bool StreamConsumer::start(StreamSource* source) {
    if (!source || m_running.load() || m_thread.joinable())
        return false;
    m_source = source;
    m_stop.store(false, std::memory_order_release);
    try {
        m_running.store(true);
        m_thread = std::thread([this, source] {
            run(source);
            m_running.store(false);
        });
    } catch (const std::system_error&) {
        m_running.store(false);
        return false;
    }
    return true;
}

bool StreamConsumer::isRunning() const { return m_running.load(); }

void StreamConsumer::stop() {
    m_stop.store(true, std::memory_order_release);
    if (m_source)
        m_source->wake();
    if (m_thread.joinable())
        m_thread.join();
    m_source = nullptr;   // its owner may delete it now
}

void StreamConsumer::deliver(const std::uint8_t*, const std::uint8_t*) {}

std::uint8_t* StreamConsumer::frameBuffer(std::size_t bytes) {
    if (m_frame.size() != bytes)
        m_frame.assign(bytes, 0);
    return m_frame.data();
}

void StreamConsumer::deliverFrame(const std::uint8_t* header) { deliver(header, m_frame.data()); }

int StreamConsumer::numChannels() const {
    return m_formatSet.load(std::memory_order_acquire) ? m_format.channels : 0;
}

int StreamConsumer::numBlocks() const { return m_formatSet.load(std::memory_order_acquire) ? m_format.blocks : 0; }

int StreamConsumer::sampleSize() const {
    return m_formatSet.load(std::memory_order_acquire) ? m_format.sampleSize : 0;
}

std::size_t StreamConsumer::payloadBytes() const {
    return m_formatSet.load(std::memory_order_acquire) ? m_format.payload : 0;
}

StreamConsumer::Format StreamConsumer::describe(const std::uint8_t* h) {
    Format f;
    std::memcpy(f.header, h, 24);
    f.bodyWords = le32(h + 12);
    f.blocks = h[22] ? h[22] : 1;
    f.sampleSize = sampleBytes(h[8] & 0xF);
    const std::uint64_t bytes = std::uint64_t(f.bodyWords) * 4 * static_cast<std::uint64_t>(f.blocks);
    const auto s = static_cast<std::uint64_t>(f.sampleSize);
    f.channels = static_cast<int>((bytes + s - 1) / s);
    f.payload = static_cast<std::size_t>(f.channels) * f.sampleSize;
    return f;
}

bool StreamConsumer::read(void* to, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(to);
    while (n > 0) {
        if (m_stop.load(std::memory_order_relaxed))
            return false;
        if (!m_chunk || m_pos == m_chunk->bytes) {
            m_pos = 0;
            switch (m_source->takeChunk(&m_chunk, m_stop)) {
            case StreamSource::Take::Data:
                continue;
            case StreamSource::Take::Token:
                if (endOfData())
                    return false;
                continue;
            case StreamSource::Take::Stopped:
                // Nothing more will come: a consumer that goes on reading waits for its stop.
                if (!endOfData())
                    m_source->waitForAbort(m_stop);
                return false;
            case StreamSource::Take::Aborted:
                return false;
            }
        }
        const std::size_t k = std::min<std::size_t>(n, m_chunk->bytes - m_pos);
        std::memcpy(out, m_chunk->data() + m_pos, k);
        out += k;
        m_pos += k;
        n -= k;
    }
    return !m_stop.load(std::memory_order_relaxed);
}

bool StreamConsumer::acceptable(const std::uint8_t* h) const {
    const std::uint32_t length = le32(h + 12);
    const int blocks = h[22];
    if (length > 0xFFFF || (h[8] & 0xF) >= 6 || (blocks != 0 && h[23] >= blocks))
        return false;
    if (!m_formatSet.load(std::memory_order_relaxed))
        return true;
    // The current format: the same descriptor, body length and blocks per frame.
    const std::uint8_t* f = m_format.header;
    return std::memcmp(h + 4, f + 4, 8) == 0 && (length & 0xFFFF) == (le32(f + 12) & 0xFFFF) && h[22] == f[22];
}

bool StreamConsumer::findHeader(std::uint8_t* w) {
    static constexpr std::uint8_t kMark[4] = {0x01, 0x00, 0xA5, 0x5A};
    // The usual case: the next block starts right here, whole in the current chunk.
    if (m_chunk && m_chunk->bytes - m_pos >= 24 && !m_stop.load(std::memory_order_relaxed)) {
        const std::uint8_t* at = m_chunk->data() + m_pos;
        if (m_formatSet.load(std::memory_order_relaxed)) {
            // A block of the current format repeats its first 16 header bytes (mark, version,
            // descriptor, body length) and its blocks per frame: one compare instead of the
            // field checks; anything else goes the long way.
            const std::uint8_t* f = m_format.header;
            if (std::memcmp(at, f, 16) == 0 && at[22] == f[22] && (f[22] == 0 || at[23] < f[22])) {
                std::memcpy(w, at, 24);
                m_pos += 24;
                return true;
            }
        } else if (std::memcmp(at, kMark, 4) == 0 && acceptable(at)) {
            std::memcpy(w, at, 24);
            m_pos += 24;
            return true;
        }
    }
    if (!read(w, 24))
        return false;
    std::int64_t total = 24;
    for (;;) {
        int p = 0;
        while (p < 20 && std::memcmp(w + p, kMark, 4) != 0)
            ++p;
        if (p == 20) {   // no header starts here: keep the last 4 bytes
            std::memmove(w, w + 20, 4);
            if (!read(w + 4, 20))
                return false;
            total += 20;
            continue;
        }
        if (p > 0) {   // judge it only once all of its 24 bytes are in the window
            std::memmove(w, w + p, 24 - static_cast<std::size_t>(p));
            if (!read(w + 24 - p, static_cast<std::size_t>(p)))
                return false;
            total += p;
            continue;
        }
        if (acceptable(w)) {
            if (total > 24)
                std::printf("%p: Discarded %lld bytes to find a header\n", static_cast<void*>(this),
                            static_cast<long long>(total - 24));
            return true;
        }
        std::memmove(w, w + 1, 23);
        if (!read(w + 23, 1))
            return false;
        ++total;
    }
}

void StreamConsumer::run(StreamSource* source) {
    m_source = source;
    m_assembly = nullptr;
    started();
    int expected = 0;
    // Good blocks of the current frame: they arrive in index order, each at most once, so the
    // frame is complete when their count is its block count.
    int have = 0;
    std::uint8_t h[24];
    std::uint8_t footer[8];
    while (findHeader(h)) {
        const int index = h[23];
        const int blocks = h[22] ? h[22] : 1;
        // A block out of order ends the frame in progress; blocks are skipped until a frame
        // starts again at index 0, so no frame is made up of blocks of different frames.
        bool skip = false;
        if (index != expected) {
            std::printf("Block index mismatch: %d != %d\n", index, expected);
            have = 0;
            expected = 0;
            skip = index != 0;
        }
        if (index >= blocks) {
            skip = true;
            expected = 0;
            have = 0;
        }
        const bool locked = m_formatSet.load(std::memory_order_relaxed);
        const std::uint32_t words = le32(h + 12);
        const std::size_t bodyBytes = std::size_t(words) * 4;
        std::uint8_t* body;
        if (locked && !skip) {
            if (!m_assembly)
                m_assembly = frameBuffer(frameBytes(bodyBytes, blocks));
            body = m_assembly + static_cast<std::size_t>(index) * bodyBytes;
        } else {
            // Nothing is trusted yet: the body stays aside until its footer has passed.
            m_scratch.resize(bodyBytes);
            body = m_scratch.data();
        }
        std::uint32_t computed;
        if (m_chunk && m_chunk->bytes - m_pos >= bodyBytes + 8 && !m_stop.load(std::memory_order_relaxed)) {
            // Body and footer whole in the current chunk: copy and check in one pass.
            const std::uint8_t* at = m_chunk->data() + m_pos;
            computed = copyXor(body, at, words);
            std::memcpy(footer, at + bodyBytes, 8);
            m_pos += bodyBytes + 8;
        } else {
            if (!read(body, bodyBytes))
                std::printf("Failed to read the body\n");
            if (!read(footer, 8)) {
                std::printf("Failed to read the footer\n");
                continue;
            }
            computed = xorWords(body, words);
        }
        const std::uint32_t check = le32(footer), zero = le32(footer + 4);
        if (check != computed || zero != 0) {
            debugOutput("Footer failed check: %d != 0 || 0x%x != 0x%x        \n", static_cast<int>(zero), check,
                        computed);
            if (!skip) {
                expected = index + 1 == blocks ? 0 : index + 1;
                if (expected == 0)
                    have = 0;
            }
            continue;
        }
        if (!locked) {
            // The format becomes current with the first block that passes its footer.
            m_format = describe(h);
            m_formatSet.store(true, std::memory_order_release);
            if (!skip) {
                m_assembly = frameBuffer(frameBytes(bodyBytes, blocks));
                // A format of empty bodies has an empty frame, which may have no storage at all.
                if (bodyBytes > 0)
                    std::memcpy(m_assembly + static_cast<std::size_t>(index) * bodyBytes, body, bodyBytes);
            }
        }
        if (skip)
            continue;
        ++have;
        expected = index + 1 == blocks ? 0 : index + 1;
        if (expected == 0) {
            if (have == blocks) {
                deliverFrame(h);
                m_assembly = nullptr;
            }
            have = 0;
        }
    }
    finished();
    m_assembly = nullptr;
    m_frame = {};
    m_scratch = {};
    ::operator delete(m_chunk);   // a chunk of this source; the next run starts afresh
    m_chunk = nullptr;
    m_pos = 0;
}
