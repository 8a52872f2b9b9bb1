/*
 * Keeps the memory of one emulated device: a stack of buffers of doubles lying back to back in one
 * block, and a table of numbered buffers of floats or 16-bit integers, each with its own storage
 * and device address. Stack commands check depth and room first, then change the buffer list and
 * m_used together, so that m_used stays the end of the top buffer. qpush and qpop carry values
 * between the two kinds, and resolve turns device addresses into pointers. A refused command
 * leaves its text in one of three error slots until it is taken or cleared. init has to come
 * first, since it allocates the stack memory.
 */
#include "Dev.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Texts.h"

namespace nuv {

namespace {

// Truncates toward zero and keeps the low 16 bits, without undefined conversions for values
// beyond any integer type.
std::int16_t toInt16(double v) {
    // NaN and the infinities become 0.
    if (!std::isfinite(v))
        return 0;
    // Out-of-range values wrap instead of saturating: 70000.9 is cut to 70000, and fmod leaves
    // 4464; 40000 ends up as -25536. fmod keeps the sign and stays below 65536 in size, so the
    // cast to 32 bits is defined.
    const double t = std::fmod(std::trunc(v), 65536.0);
    auto u = static_cast<std::int32_t>(t);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(u) & 0xFFFFu));
}

void assignText(std::string& dst, const char* text) {
    dst.assign(text, std::min(std::strlen(text), kMaxText));
}

// Widens the len packed T values at the start of p into len doubles. From the end: value i
// occupies bytes 8i.., packed value i bytes sizeof(T)*i.., so nothing is overwritten before it
// has been read.
template <class T>
void unpackInPlace(double* p, std::int64_t len) {
    const auto* raw = reinterpret_cast<const unsigned char*>(p);
    for (std::int64_t i = len - 1; i >= 0; --i) {
        // Value 0 shares its bytes with p[0], so it is read into v before the double is stored.
        T v;
        std::memcpy(&v, raw + i * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
        p[i] = v;
    }
}

// The other way: packs the len doubles at p into T values at its start, from the front.
template <class T, class Narrow>
void packInPlace(double* p, std::int64_t len, Narrow narrow) {
    auto* raw = reinterpret_cast<unsigned char*>(p);
    for (std::int64_t i = 0; i < len; ++i) {
        const T v = narrow(p[i]);
        std::memcpy(raw + i * static_cast<std::int64_t>(sizeof(T)), &v, sizeof(T));
    }
}

}  // namespace

// The index is not checked here or in set; the callers in this class check it first.
double Dama::get(std::int64_t i) const {
    if (elemSize == 4) {
        float f;
        std::memcpy(&f, data.get() + i * 4, 4);
        return f;
    }
    std::int16_t s;
    std::memcpy(&s, data.get() + i * 2, 2);
    return s;
}

void Dama::set(std::int64_t i, double v) {
    if (elemSize == 4) {
        const auto f = static_cast<float>(v);
        std::memcpy(data.get() + i * 4, &f, 4);
    } else {
        const std::int16_t s = toInt16(v);
        std::memcpy(data.get() + i * 2, &s, 2);
    }
}

// The stack memory comes from calloc, so it has to go back through free.
void Dev::FreeDeleter::operator()(double* p) const { std::free(p); }

// One entry more than there are numbers: they start at 1 and index the table directly, leaving
// entry 0 unused.
Dev::Dev() : m_dama(kDamaCount + 1) {}
Dev::~Dev() = default;

// ---------------------------------------------------------------- errors

void Dev::setError(Err which, const char* text) {
    std::lock_guard g(m_errLock);
    // Each kind has one slot, so a newer text replaces an older one of the same kind. The flag is
    // raised under the lock to agree with the texts.
    assignText(which == Err::Device ? m_devErr : which == Err::Stack ? m_stackErr : m_damaErr, text);
    m_error.store(true, std::memory_order_release);
}

// A device error is handed out alone, and the stack and numbered-buffer errors stay for the next
// call. Without one, those two are joined and cleared together.
void Dev::takeError(char* out, std::size_t size) {
    std::lock_guard g(m_errLock);
    std::string text;
    if (!m_devErr.empty()) {
        text.swap(m_devErr);
    } else {
        text = m_stackErr + m_damaErr;
        m_stackErr.clear();
        m_damaErr.clear();
    }
    // Computed again rather than cleared, since texts may still be waiting behind the device
    // error.
    m_error.store(!m_devErr.empty() || !m_stackErr.empty() || !m_damaErr.empty(), std::memory_order_release);
    if (out && size > 0) {
        // One byte is kept for the terminator. Text that does not fit is lost, as its slot is
        // already empty; the same goes for a null or zero-sized destination.
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
}

std::string Dev::peekError() const {
    std::lock_guard g(m_errLock);
    return m_devErr.empty() ? m_stackErr + m_damaErr : m_devErr;
}

void Dev::clearOwnAndStackErrors() {
    std::lock_guard g(m_errLock);
    m_devErr.clear();
    m_stackErr.clear();
    m_error.store(!m_damaErr.empty(), std::memory_order_release);
}

// ---------------------------------------------------------------- life cycle

void Dev::init(std::int64_t values) {
    // Memory of the right size is kept along with its old contents. If a new size cannot be
    // allocated, the former memory and m_values stay in force and only the error tells.
    if (values != m_values || !m_mem) {
        // calloc: the pages of a large memory are only touched when used.
        auto* p = static_cast<double*>(std::calloc(static_cast<std::size_t>(values), sizeof(double)));
        if (p) {
            m_memory.reset(p);
            m_mem = p;
            m_values = values;
        } else {
            setError(Err::Stack, text::kStackMemory);
        }
    }
    m_stack.clear();
    m_used = 0;
    trash();
}

void Dev::reset() {
    {
        // The inner block releases the lock before init, which may call setError and take the same
        // lock. Only the device error is cleared; the other two survive a reset.
        std::lock_guard g(m_errLock);
        m_devErr.clear();
        m_error.store(!m_stackErr.empty() || !m_damaErr.empty(), std::memory_order_release);
    }
    init(m_values);
}

unsigned char* Dev::resolve(std::uint32_t addr, std::uint64_t bytes) {
    // The end of the range is computed in 64 bits, so a start near the top of the 32-bit address
    // space does not wrap to a low address. The range must lie wholly in the stack memory or in
    // one numbered buffer; one that runs from a buffer into its neighbour gives null.
    const std::uint64_t a = addr;
    const std::uint64_t stackEnd = kStackBase + static_cast<std::uint64_t>(m_values) * 8;
    if (a >= kStackBase && a + bytes <= stackEnd && m_mem)
        return reinterpret_cast<unsigned char*>(m_mem) + (a - kStackBase);
    for (int n = 1; n <= kDamaCount; ++n) {
        const Dama& d = m_dama[n];
        if (d.exists() && a >= d.addr && a + bytes <= d.addr + d.bytes())
            return d.data.get() + (a - d.addr);
    }
    return nullptr;
}

// ---------------------------------------------------------------- preconditions

bool Dev::need(int buffers) {
    if (depth() >= buffers)
        return true;
    setError(Err::Stack, text::kTooFewStacked);
    return false;
}

bool Dev::needAt(std::int32_t pos) {
    // Position 1 is the top of the stack. Zero and negative positions get their own error instead
    // of passing the depth test.
    if (pos >= 1)
        return need(pos);
    setError(Err::Stack, text::kIndexInCall);
    return false;
}

bool Dev::needPair() {
    // Compares the windowed counts, not the full lengths. The depth is not checked, so need(2)
    // belongs before it.
    if (at(1).count() == at(2).count())
        return true;
    setError(Err::Stack, text::kNeedPair);
    return false;
}

bool Dev::needRadix2(std::int64_t len) {
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 12 & 11 is 8. A
    // length of 1 is refused as well.
    if (len >= 2 && (len & (len - 1)) == 0)
        return true;
    setError(Err::Stack, text::kNeedRadix2);
    return false;
}

bool Dev::canPush(std::int64_t total, int buffers) {
    if (depth() + buffers > kMaxBuffers) {
        setError(Err::Stack, text::kTooManyBuffers);
        return false;
    }
    // total counts values, not bytes. The comparison keeps one value free: of 1000, at most 999
    // can be in use.
    if (total < 0 || m_used + total >= m_values) {
        setError(Err::Stack, text::kStackOverflow);
        return false;
    }
    return true;
}

bool Dev::pushN(std::int64_t n) {
    if (!canPush(n, 1))
        return false;
    // The values are not cleared: the new buffer shows whatever the memory held. -1 for both
    // bounds means no window.
    m_stack.push_back(Array{m_used, n, -1, -1});
    m_used += n;
    return true;
}

// Changes the top buffer's length together with m_used and drops its window. Room is not checked;
// the callers here only shrink a buffer or join ones already counted.
void Dev::setTopLength(std::int64_t n) {
    Array& t = m_stack.back();
    t.len = n;
    t.lo = t.hi = -1;
    m_used = t.start + n;
}

// ---------------------------------------------------------------- stack commands

void Dev::pushBytes(std::int32_t bytes) {
    if (bytes < 0) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    // The size is given in 4-byte values although each takes 8 bytes on the stack: 4000 bytes make
    // 1000 values. A client's packed floats thus fill the first half, and flt2Dsp widens them in
    // place.
    pushN(bytes / 4);
}

void Dev::drop() {
    if (m_stack.empty()) {
        setError(Err::Stack, text::kTooFewPushed);
        return;
    }
    dropTop();
}

void Dev::dropAll() {
    m_stack.clear();
    m_used = 0;
}

bool Dev::pop(std::uint32_t& addr, std::uint32_t& bytes) {
    if (m_stack.empty()) {
        setError(Err::Stack, text::kTooFewPushed);
        return false;
    }
    // The buffer stays on the stack; only its address and its size as packed 4-byte values are
    // replied.
    const Array& t = m_stack.back();
    addr = addressOf(t.start);
    bytes = static_cast<std::uint32_t>(t.len * 4);
    return true;
}

void Dev::flt2Dsp() {
    // Converts the full length; a window plays no part in these four conversions.
    if (need(1))
        unpackInPlace<float>(mem(m_stack.back()), m_stack.back().len);
}

void Dev::int2Dsp() {
    if (need(1))
        unpackInPlace<std::int16_t>(mem(m_stack.back()), m_stack.back().len);
}

void Dev::dsp2Flt() {
    if (need(1))
        packInPlace<float>(mem(m_stack.back()), m_stack.back().len,
                           [](double v) { return static_cast<float>(v); });
}

void Dev::dsp2Int() {
    // The length stays the same, so only the first quarter of the buffer's bytes holds the packed
    // integers.
    if (need(1))
        packInPlace<std::int16_t>(mem(m_stack.back()), m_stack.back().len, toInt16);
}

void Dev::block(std::int32_t low, std::int32_t high) {
    if (!need(1))
        return;
    Array& t = m_stack.back();
    if (t.len < 1) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    // Bounds are inclusive and are pulled into the buffer, not refused. With 100 values, block(10,
    // 5) gives 10..11 and block(200, 300) gives 98..99.
    std::int64_t lo = std::max<std::int64_t>(low, 0);
    std::int64_t hi = high;
    if (hi <= lo)
        hi = lo + 1;
    hi = std::min(hi, t.len - 1);
    // A one-value buffer can only be windowed onto its single value.
    lo = std::max<std::int64_t>(0, std::min(lo, hi - 1));
    t.lo = lo;
    t.hi = hi;
}

void Dev::noblock() {
    // An empty stack is ignored without an error, unlike in block.
    if (m_stack.empty())
        return;
    m_stack.back().lo = m_stack.back().hi = -1;
}

void Dev::swap() {
    if (!need(2))
        return;
    // Copies, because both entries are removed below while their bounds are still needed.
    const Array second = at(2);
    const Array top = at(1);
    // The two lie next to each other: rotating their memory exchanges them. Like the card,
    // the exchanged buffers come back without windows.
    std::rotate(m_mem + second.start, m_mem + top.start, m_mem + top.start + top.len);
    m_stack.pop_back();
    m_stack.pop_back();
    // With 3 values at 0 and the top's 2 at 3, the former top now starts at 0 and the other buffer
    // at 2. The total is unchanged, so m_used stays right.
    m_stack.push_back(Array{second.start, top.len, -1, -1});
    m_stack.push_back(Array{second.start + top.len, second.len, -1, -1});
}

void Dev::qdup() {
    if (!need(1))
        return;
    // A copy and not a reference: pushN may make the vector move its entries.
    const Array src = m_stack.back();
    if (!pushN(src.len))
        return;
    std::copy_n(mem(src), src.len, mem(m_stack.back()));
    // The copy takes over the window, which totop does not do.
    m_stack.back().lo = src.lo;
    m_stack.back().hi = src.hi;
}

void Dev::dupn(std::int32_t count) {
    if (!need(1))
        return;
    if (count < 0) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    if (count > kMaxBuffers) {
        // More copies than the stack can ever hold: refused like any count that does not fit.
        setError(Err::Stack, text::kTooManyBuffers);
        return;
    }
    const std::int64_t len = m_stack.back().len;
    // Room for all copies is checked at once, so a count that does not fit makes none.
    if (!canPush(len * count, count))
        return;
    for (std::int32_t i = 0; i < count; ++i)
        qdup();
}

void Dev::totop(std::int32_t pos) {
    if (!needAt(pos))
        return;
    // The original stays where it is; the top receives a full copy without a window.
    const Array src = at(pos);
    if (!pushN(src.len))
        return;
    std::copy_n(mem(src), src.len, mem(m_stack.back()));
}

void Dev::extract() {
    if (!need(1))
        return;
    const Array src = m_stack.back();
    // Only the windowed values go into the new buffer, and the source remains below it.
    if (!pushN(src.count()))
        return;
    std::copy_n(mem(src) + src.first(), src.count(), mem(m_stack.back()));
}

void Dev::reduce() {
    if (!need(1))
        return;
    const Array t = m_stack.back();
    // Does in place what extract does in a new buffer. The values move toward the front, so going
    // upward reads each one before it is overwritten.
    std::copy_n(mem(t) + t.first(), t.count(), mem(t));
    setTopLength(t.count());
}

void Dev::cat() {
    if (!need(2))
        return;
    const std::int64_t len = at(1).len;
    // Nothing is copied: the two already lie next to each other, so dropping the upper entry and
    // lengthening the lower one joins them.
    m_stack.pop_back();
    setTopLength(m_stack.back().len + len);
}

void Dev::catn(std::int32_t count) {
    if (!needAt(count))
        return;
    const std::int64_t start = at(count).start;
    // Keeps the lowest of the joined entries: with 5 buffers and a count of 3, 3 remain. m_used
    // still marks the old end, which gives the joined length. A count of 1 only removes the
    // window.
    m_stack.resize(m_stack.size() - static_cast<std::size_t>(count) + 1);
    setTopLength(m_used - start);
}

bool Dev::tsize(std::int32_t pos, std::int32_t& len) {
    if (!needAt(pos))
        return false;
    len = static_cast<std::int32_t>(at(pos).len);
    return true;
}

bool Dev::window(std::int32_t& low, std::int32_t& high) {
    if (!need(1))
        return false;
    const Array& t = m_stack.back();
    // Without a window the whole buffer is reported; an empty one gives 0 and -1.
    low = static_cast<std::int32_t>(t.windowed() ? t.lo : 0);
    high = static_cast<std::int32_t>(t.windowed() ? t.hi : t.len - 1);
    return true;
}

// ---------------------------------------------------------------- numbered buffers

Dama* Dev::damaFor(std::int32_t num) {
    // Checks the number alone; whether the buffer exists is for the caller to test.
    if (num < 1 || num > kDamaCount) {
        setError(Err::Dama, text::kDamaId);
        return nullptr;
    }
    return &m_dama[num];
}

bool Dev::placeDama(std::uint64_t bytes, std::uint32_t& addr, int except) const {
    // First fit between the buffers already placed; every buffer takes at least 16 bytes so
    // that no two share an address.
    const std::uint64_t need = std::max<std::uint64_t>((bytes + 15) & ~std::uint64_t{15}, 16);
    // The buffer named by except is left out, so one being replaced may reuse its own space.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> used;
    for (int n = 1; n <= kDamaCount; ++n)
        if (n != except && m_dama[n].exists())
            used.emplace_back(m_dama[n].addr, m_dama[n].addr + std::max<std::uint64_t>((m_dama[n].bytes() + 15) & ~std::uint64_t{15}, 16));
    // The table is ordered by number, while the search for gaps needs address order.
    std::sort(used.begin(), used.end());
    std::uint64_t at = kDamaBase;
    for (const auto& [b, e] : used) {
        // With 0..32 and 64..96 taken, counted from the base, a need of 32 moves past the first
        // range and fits at 32, since 32 + 32 <= 64.
        if (at + need <= b)
            break;
        at = std::max(at, e);
    }
    if (at + need > kDamaEnd)
        return false;
    addr = static_cast<std::uint32_t>(at);
    return true;
}

bool Dev::allocDama(int num, std::int32_t bytes, Kind kind) {
    const int es = kind == Kind::Float ? 4 : 2;
    std::uint32_t addr = 0;
    // Bytes that do not fill a whole value are dropped: 7 bytes of 16-bit integers make 3.
    if (bytes < 0 || !placeDama(static_cast<std::uint64_t>(bytes / es) * es, addr, num)) {
        setError(Err::Dama, text::kDamaAlloc);
        return false;
    }
    const std::int64_t len = bytes / es;
    // calloc: a large buffer's pages are only touched when used.
    std::unique_ptr<unsigned char[], void (*)(void*)> data(
        static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(len * es) + 1, 1)), std::free);
    // The extra byte in the request keeps an empty buffer from asking calloc for 0 bytes, which
    // may return null and would look like a failure.
    if (!data) {
        setError(Err::Dama, text::kDamaAlloc);
        return false;
    }
    // The entry is changed only after both the place and the memory are secured, so a failed
    // request leaves an existing buffer as it was. On success the old contents are released and
    // the new ones are zero.
    Dama& d = m_dama[num];
    d.elemSize = es;
    d.len = len;
    d.addr = addr;
    d.data = std::move(data);
    return true;
}

void Dev::allot(std::int32_t num, std::int32_t bytes, Kind kind) {
    if (damaFor(num))
        allocDama(num, bytes, kind);
}

std::int32_t Dev::allotAny(std::int32_t bytes, Kind kind) {
    // Takes the lowest free number. 0 is never a valid number and so can signal failure.
    for (int n = 1; n <= kDamaCount; ++n)
        if (!m_dama[n].exists())
            return allocDama(n, bytes, kind) ? n : 0;
    setError(Err::Dama, text::kDamaFull);
    return 0;
}

void Dev::trash() {
    for (Dama& d : m_dama)
        d = Dama{};
}

void Dev::deallot(std::int32_t num) {
    if (Dama* d = damaFor(num))
        *d = Dama{};
}

void Dev::makeDama(std::int32_t num, std::int32_t index, double value, Kind kind) {
    Dama* d = damaFor(num);
    // A buffer that does not exist is passed over silently, while a bad index sets an error.
    if (!d || !d->exists())
        return;
    if (index < 0 || index >= d->len) {
        setError(Err::Dama, text::kIndexInCall);
        return;
    }
    // The integer form wraps the value even when the buffer holds floats: 40000 is stored as
    // -25536.0.
    d->set(index, kind == Kind::Int16 ? static_cast<double>(toInt16(value)) : value);
}

bool Dev::getaddr(std::int32_t num, std::uint32_t& addr) {
    const Dama* d = damaFor(num);
    if (!d)
        return false;
    // A missing buffer is answered with address 0 and success, whereas damainfo reports an error
    // for it.
    addr = d->exists() ? d->addr : 0;
    return true;
}

bool Dev::damainfo(std::int32_t num, std::uint32_t& addr, std::uint32_t& bytes) {
    const Dama* d = damaFor(num);
    if (!d)
        return false;
    if (!d->exists()) {
        setError(Err::Dama, text::kIndexInCall);
        return false;
    }
    addr = d->addr;
    bytes = static_cast<std::uint32_t>(d->bytes());
    return true;
}

void Dev::qpush(std::int32_t num, std::int32_t start, std::int32_t count, Kind kind) {
    Dama* d = damaFor(num);
    if (!d || !d->exists())
        return;
    // A start equal to the length is accepted and pushes an empty buffer.
    if (start < 0 || start > d->len) {
        setError(Err::Dama, text::kIndexInCall);
        return;
    }
    // A negative count asks for the whole buffer, and anything past the end is trimmed: with 100
    // values, start 90 and count 20 push 10.
    std::int64_t n = count < 0 ? d->len : count;
    if (start + n > d->len)
        n = d->len - start;
    if (!pushN(n))
        return;
    double* p = mem(m_stack.back());
    for (std::int64_t i = 0; i < n; ++i) {
        const double v = d->get(start + i);
        p[i] = kind == Kind::Int16 && d->elemSize == 4 ? static_cast<double>(toInt16(v)) : v;
    }
}

void Dev::qpop(std::int32_t num, std::int32_t start, Kind kind) {
    if (!need(1))
        return;
    Dama* d = damaFor(num);
    if (!d || !d->exists())
        return;
    if (start < 0 || start > d->len) {
        setError(Err::Dama, text::kIndexInCall);
        return;
    }
    const Array& t = m_stack.back();
    // Copies what fits, ignoring any window; surplus values are lost when the top is dropped. The
    // refusals above leave the top in place.
    const std::int64_t n = std::min<std::int64_t>(d->len - start, t.len);
    const double* p = mem(t);
    for (std::int64_t i = 0; i < n; ++i)
        d->set(start + i, kind == Kind::Int16 ? static_cast<double>(toInt16(p[i])) : p[i]);
    dropTop();
}

}  // namespace nuv
