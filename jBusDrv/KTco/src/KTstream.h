#pragma once
// The byte stream under every record of the compiled circuit file: little-endian fields with
// no padding. Whole streams are read into memory, so a record is checked against the bytes
// really there before anything is allocated from its counts, and written through a buffer;
// the exported single-record FileAccess calls go to an open FILE directly.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace ktco {

class Pool;

class Stream {
public:
    enum class Failure { None, Short, BadLength, Write };

    // Reads from memory.
    explicit Stream(std::span<const std::uint8_t> bytes) : m_reading(true), m_inMemory(true), m_in(bytes) {}
    // Writes to an open file through a buffer of its own; Flush() sends the rest.
    struct Buffered {};
    Stream(FILE* file, Buffered) : m_reading(false), m_file(file), m_buffered(true) { m_buffer.resize(kBufferSize); }
    // Reads or writes an open file at its current position.
    Stream(FILE* file, bool reading) : m_reading(reading), m_file(file) {}
    // Reads a regular file from its current position, which holds fileBytes more, through a
    // window of its own: the bytes are looked at while they are still in the cache.
    struct Windowed {};
    Stream(FILE* file, Windowed, std::uint64_t fileBytes)
        : m_reading(true),
          m_inMemory(true),
          m_file(file),
          m_in(),
          m_windowed(true),
          m_window(new (std::nothrow) std::uint8_t[kWindowSize]),
          m_fileLeft(fileBytes) {
        if (!m_window) fail(Failure::Short);
    }

    bool reading() const { return m_reading; }
    bool failed() const { return m_failure != Failure::None; }
    Failure failure() const { return m_failure; }
    void fail(Failure f) {
        if (m_failure == Failure::None) m_failure = f;
        m_inMemory = false;
    }

    // Bytes left to read; what is really there bounds every count taken from the stream.
    std::uint64_t remaining() const {
        if (!m_file || m_windowed) return m_in.size() - m_pos + (m_windowed ? m_fileLeft : 0);
        struct stat st {};
        long here = std::ftell(m_file);
        if (here < 0 || ::fstat(::fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode))
            return std::numeric_limits<std::uint64_t>::max();
        return st.st_size > here ? std::uint64_t(st.st_size - here) : 0;
    }

    // Reads or writes n bytes; a short read fails the stream and leaves data as it was.
    bool io(void* data, std::size_t n) {
        // The common case, a whole stream in memory, stays small enough to inline.
        if (m_inMemory && m_in.size() - m_pos >= n) {
            std::memcpy(data, m_in.data() + m_pos, n);
            m_pos += n;
            return true;
        }
        return ioSlow(data, n);
    }

    bool ioSlow(void* data, std::size_t n) {
        if (failed()) return false;
        if (m_reading) {
            if (m_windowed) {
                if (n <= kWindowSize) {
                    if (!fill(n)) return fail(Failure::Short), false;
                    std::memcpy(data, m_in.data() + m_pos, n);
                    m_pos += n;
                    return true;
                }
                // Larger than the window: what it holds, then the rest straight from the file.
                if (remaining() < n) return fail(Failure::Short), false;
                std::size_t have = m_in.size() - m_pos;
                std::memcpy(data, m_in.data() + m_pos, have);
                m_pos += have;
                std::size_t got = std::fread(static_cast<std::uint8_t*>(data) + have, 1, n - have, m_file);
                m_fileLeft -= got < m_fileLeft ? got : m_fileLeft;
                if (got != n - have) return fail(Failure::Short), false;
                return true;
            }
            if (m_file) {
                if (std::fread(data, 1, n, m_file) != n) return fail(Failure::Short), false;
                return true;
            }
            if (m_in.size() - m_pos < n) return fail(Failure::Short), false;
            std::memcpy(data, m_in.data() + m_pos, n);
            m_pos += n;
            return true;
        }
        if (m_buffered) {
            if (m_used + n > m_buffer.size()) {
                if (!Flush()) return false;
                if (n > m_buffer.size()) return Put(data, n);
            }
            std::memcpy(m_buffer.data() + m_used, data, n);
            m_used += n;
            return true;
        }
        return Put(data, n);
    }

    // The next n bytes of a stream read from memory, without taking them; none when the stream
    // is not read from memory or holds fewer. A record found whole is taken in one piece.
    const std::uint8_t* peek(std::size_t n) {
        if (m_inMemory && m_in.size() - m_pos >= n) return m_in.data() + m_pos;
        return m_inMemory && m_windowed && n <= kWindowSize && fill(n) ? m_in.data() + m_pos : nullptr;
    }
    void advance(std::size_t n) { m_pos += n; }

    // Where the buffers of the objects read come from (none: the heap).
    Pool* pool() const { return m_pool; }
    void setPool(Pool* pool) { m_pool = pool; }

    bool i32(std::int32_t& v) { return io(&v, 4); }
    bool f32(float& v) { return io(&v, 4); }
    bool i32s(std::int32_t* v, std::size_t n) { return io(v, 4 * n); }

    // Fixed-width text: written up to its terminator and zero after it, so files are
    // deterministic; read whole and always terminated inside the field.
    bool text(char* field, std::size_t width) {
        if (m_reading) {
            if (!io(field, width)) return false;
            field[width - 1] = '\0';
            return true;
        }
        std::size_t n = strnlen(field, width);
        if (!io(field, n)) return false;
        return zeros(width - n);
    }

    bool zeros(std::size_t n) {
        static const std::uint8_t kZero[256] = {};
        while (n > 0) {
            std::size_t k = n < sizeof kZero ? n : sizeof kZero;
            if (!io(const_cast<std::uint8_t*>(kZero), k)) return false;
            n -= k;
        }
        return true;
    }

    bool skip(std::size_t n) {
        if (failed()) return false;
        if (m_windowed) {
            while (n > 0) {
                std::size_t k = n < kWindowSize ? n : kWindowSize;
                if (!fill(k)) return fail(Failure::Short), false;
                m_pos += k;
                n -= k;
            }
            return true;
        }
        if (m_file) {
            if (remaining() < n || std::fseek(m_file, long(n), SEEK_CUR) != 0) return fail(Failure::Short), false;
            return true;
        }
        if (m_in.size() - m_pos < n) return fail(Failure::Short), false;
        m_pos += n;
        return true;
    }

    // A length or count read from the stream that is negative or larger than the bytes left
    // (each element taking elementSize bytes) fails the stream.
    bool checkCount(std::int64_t count, std::uint64_t elementSize) {
        if (failed()) return false;
        if (count < 0 || (elementSize && std::uint64_t(count) > remaining() / elementSize))
            return fail(count < 0 ? Failure::BadLength : Failure::Short), false;
        return true;
    }

    bool atEnd() {
        if (m_windowed) return m_in.size() == m_pos && !(m_inMemory && fill(1));
        return remaining() == 0;
    }

    bool Flush() {
        if (!m_buffered || failed()) return !failed();
        std::size_t n = m_used;
        m_used = 0;
        return Put(m_buffer.data(), n);
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    static constexpr std::size_t kWindowSize = 1 << 17;

    // Makes the window hold at least n bytes (n no more than its size) when the file has them:
    // what is left moves to the front and the file fills the rest.
    bool fill(std::size_t n) {
        std::size_t have = m_in.size() - m_pos;
        if (have >= n) return true;
        if (have) std::memmove(m_window.get(), m_in.data() + m_pos, have);
        std::size_t got = std::fread(m_window.get() + have, 1, kWindowSize - have, m_file);
        m_fileLeft -= got < m_fileLeft ? got : m_fileLeft;
        m_in = std::span<const std::uint8_t>(m_window.get(), have + got);
        m_pos = 0;
        return have + got >= n;
    }

    bool Put(const void* data, std::size_t n) {
        if (n && std::fwrite(data, 1, n, m_file) != n) return fail(Failure::Write), false;
        return true;
    }

    bool m_reading;
    bool m_inMemory = false;  // reading from memory and not failed
    FILE* m_file = nullptr;
    std::span<const std::uint8_t> m_in;
    std::size_t m_pos = 0;
    bool m_buffered = false;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_used = 0;
    Failure m_failure = Failure::None;
    Pool* m_pool = nullptr;
    bool m_windowed = false;
    std::unique_ptr<std::uint8_t[]> m_window;
    std::uint64_t m_fileLeft = 0;  // what the file held beyond the window, by its size
};

inline std::int32_t Load32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace ktco
