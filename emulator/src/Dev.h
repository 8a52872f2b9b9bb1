#pragma once
// One emulated array-processor device: the buffer stack in its value memory, the numbered
// buffers, the error texts, and every command's action. The interpreter (Device) reads the
// argument words, calls one of these and sends the replies; callers hold the device lock.
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vld/crt_rand.h"

namespace nuv {

inline constexpr std::int64_t kDefaultValues = 1048576;
inline constexpr std::int64_t kMinValues = 1000;
inline constexpr std::int64_t kMaxValues = 268435456;
inline constexpr int kMaxBuffers = 1000;
inline constexpr int kDamaCount = 499;
inline constexpr std::size_t kMaxText = 999;

// Each device has a 32-bit address space of its own: the stack memory from kStackBase, the
// numbered buffers placed in [kDamaBase, kDamaEnd). Address 0 is never valid.
inline constexpr std::uint32_t kStackBase = 0x00010000u;
inline constexpr std::uint32_t kDamaBase = 0x80100000u;
inline constexpr std::uint32_t kDamaEnd = 0xFFFF0000u;

// A stacked buffer: a run of values in the stack memory, with an optional window.
struct Array {
    std::int64_t start = 0;  // index of its first value in the stack memory
    std::int64_t len = 0;
    std::int64_t lo = -1;  // window, both -1 when none
    std::int64_t hi = -1;

    bool windowed() const { return lo >= 0; }
    std::int64_t first() const { return windowed() ? lo : 0; }
    std::int64_t count() const { return windowed() ? hi - lo + 1 : len; }
};

// A numbered buffer of 16-bit integers or 32-bit floats with memory of its own.
struct Dama {
    int elemSize = 0;  // 0: no buffer under this number
    std::int64_t len = 0;
    std::uint32_t addr = 0;
    std::unique_ptr<unsigned char[], void (*)(void*)> data{nullptr, std::free};

    bool exists() const { return elemSize != 0; }
    std::uint64_t bytes() const { return static_cast<std::uint64_t>(len) * static_cast<std::uint64_t>(elemSize); }
    double get(std::int64_t i) const;
    // Stored in the buffer's own element type; 16-bit elements keep the low 16 bits of the
    // value truncated toward zero.
    void set(std::int64_t i, double v);
};

enum class Kind { Float, Int16 };

class Dev {
public:
    Dev();
    ~Dev();
    Dev(const Dev&) = delete;
    Dev& operator=(const Dev&) = delete;

    // ---- error texts ----
    enum class Err { Device, Stack, Dama };
    void setError(Err which, const char* text);
    bool hasError() const { return m_error.load(std::memory_order_acquire); }
    // Copies the pending text (the device's own, else the stack's followed by the numbered
    // buffers') into out, always terminated, and clears what it copied.
    void takeError(char* out, std::size_t size);
    std::string peekError() const;
    void clearOwnAndStackErrors();

    // ---- life cycle ----
    // Start or reset: sizes the memory (keeping the old one when the new cannot be had),
    // empties the stack and frees every numbered buffer.
    void init(std::int64_t values);
    std::int64_t memorySize() const { return m_values; }

    // ---- host transfers ----
    // The bytes at a device address, or null unless [addr, addr + bytes) lies inside the
    // stack memory or inside one numbered buffer.
    unsigned char* resolve(std::uint32_t addr, std::uint64_t bytes);

    // ---- stack inspection ----
    int depth() const { return static_cast<int>(m_stack.size()); }
    const Array& at(int pos) const { return m_stack[m_stack.size() - static_cast<std::size_t>(pos)]; }
    std::span<double> values(const Array& a) { return {m_mem + a.start + a.first(), static_cast<std::size_t>(a.count())}; }
    std::span<double> whole(const Array& a) { return {m_mem + a.start, static_cast<std::size_t>(a.len)}; }
    std::uint32_t addressOf(std::int64_t index) const {
        return kStackBase + static_cast<std::uint32_t>(index * 8);
    }
    std::uint32_t nextAddress() const { return addressOf(m_used); }
    const Dama* dama(int num) const { return num >= 1 && num <= kDamaCount ? &m_dama[num] : nullptr; }

    // ---- buffer stack and numbered buffers ----
    void reset();
    void pushBytes(std::int32_t bytes);
    bool pop(std::uint32_t& addr, std::uint32_t& bytes);
    void drop();
    void dropAll();
    void qpop(std::int32_t num, std::int32_t start, Kind kind);
    void qpush(std::int32_t num, std::int32_t start, std::int32_t count, Kind kind);
    void flt2Dsp();
    void dsp2Flt();
    void int2Dsp();
    void dsp2Int();
    void block(std::int32_t low, std::int32_t high);
    void noblock();
    void swap();
    void qdup();
    void extract();
    void cat();
    void catn(std::int32_t count);
    void dupn(std::int32_t count);
    void totop(std::int32_t pos);
    void reduce();
    void allot(std::int32_t num, std::int32_t bytes, Kind kind);
    std::int32_t allotAny(std::int32_t bytes, Kind kind);
    void trash();
    void deallot(std::int32_t num);
    void makeDama(std::int32_t num, std::int32_t index, double value, Kind kind);
    bool getaddr(std::int32_t num, std::uint32_t& addr);
    bool damainfo(std::int32_t num, std::uint32_t& addr, std::uint32_t& bytes);
    bool tsize(std::int32_t pos, std::int32_t& len);
    bool window(std::int32_t& low, std::int32_t& high);
    std::int32_t freeWords() const { return static_cast<std::int32_t>(m_values - m_used); }
    std::int32_t topSize() const { return m_stack.empty() ? 0 : static_cast<std::int32_t>(m_stack.back().len); }

    // ---- computations ----
    enum class Unary {
        Scale, Shift, Logten, Loge, Logn, Alogten, Aloge, Square, Sqroot, Power, Inv, Maxlim,
        Minlim, Maglim, Absval, Cosine, Sine, Tangent, Acosine, Asine, Atangent
    };
    void unary(Unary op, float x);
    enum class Binary { Add, Subtract, Mult, Divide, Atantwo };
    void binary(Binary op);
    void xpart(bool imag);
    void shuf();
    void split();
    void polar();
    void rect();
    void cinv();
    void cmultAdd(bool multiply);
    void unsupportedComplex(int code);
    void hann();
    void qwind(float a, float b);
    void rfft();
    void rift();
    enum class Stat { Maxval, Minval, Maxmag, MaxvalAt, MinvalAt, MaxmagAt, Sum, Average };
    // The reply word: a float's bit pattern, or an index.
    bool stat(Stat which, std::uint32_t& reply);
    void fir();
    void iir();
    void firHistory();
    void iirHistory();
    void reverse();
    void cumsum();
    void fill(float start, float step);
    void setAll(float x);
    void tone(float f, float period);
    enum class Random { Uniform, Flat, Gauss };
    void random(Random kind);
    void seed(std::int32_t n) { m_rand.Seed(static_cast<std::uint32_t>(n)); }
    void make(std::int32_t index, float x);
    bool whatis(std::int32_t index, float& v);
    void plot(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, bool ownRange, float vmin,
              float vmax, bool keepCopy);
    void decimate(std::int32_t n);
    void interpol(std::int32_t n);
    void foldnadd(float threshold);
    std::int32_t narts() const { return m_narts; }

private:
    bool need(int buffers);
    // As need, for a position counted from the top (1 is the top): below 1 is a bad index.
    bool needAt(std::int32_t pos);
    bool needPair();
    bool needRadix2(std::int64_t len);
    bool pushN(std::int64_t n);
    bool canPush(std::int64_t total, int buffers);
    void dropTop() { m_used = m_stack.back().start; m_stack.pop_back(); }
    Dama* damaFor(std::int32_t num);
    bool placeDama(std::uint64_t bytes, std::uint32_t& addr, int except) const;
    bool allocDama(int num, std::int32_t bytes, Kind kind);
    int nextRandom();
    double* mem(const Array& a) { return m_mem + a.start; }
    // Replaces the top by n values at the top's start (window cleared).
    void setTopLength(std::int64_t n);

    struct FreeDeleter {
        void operator()(double* p) const;
    };

    mutable std::mutex m_errLock;
    std::string m_devErr, m_stackErr, m_damaErr;
    std::atomic<bool> m_error{false};

    std::unique_ptr<double, FreeDeleter> m_memory;
    double* m_mem = nullptr;
    std::int64_t m_values = 0;
    std::int64_t m_used = 0;
    std::vector<Array> m_stack;
    std::vector<double> m_scratch;
    std::vector<Dama> m_dama;  // index 0 unused
    std::int32_t m_narts = 0;
    vld::CrtRand m_rand;
};

}  // namespace nuv
