/*
 * Runs the commands that clients queue on a device. A client puts a command code and its argument
 * words into two ports; step takes one code under the device lock, and execute draws the arguments
 * from the data-in port, calls the matching Dev method and puts result words into the data-out
 * port. Both sides move words through put and take, which try at once and then wait within the
 * port's time-out, unless the no-wait mode is on. Failures are recorded as error texts in Dev, and
 * while one is pending step takes no further codes.
 */
#include "Device.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Texts.h"
#include "vld/clock.h"

namespace nuv {

// Either letter case is accepted. The index order is fixed, since init and release address 'L' and
// 'X' directly as 0 and 2.
std::atomic<int>* Device::bit(int letter) {
    switch (letter) {
    case 'L': case 'l': return &m_bits[0];
    case 'P': case 'p': return &m_bits[1];
    case 'X': case 'x': return &m_bits[2];
    default: return nullptr;
    }
}

// The try comes before the countdown test, so there is one more try than there are sleeps: ms =
// 100 gives 12 sleeps and 13 tries. Below 8 there is a single try and no sleep.
bool Device::setBit(int letter, int ms) {
    std::atomic<int>* b = bit(letter);
    if (!b)
        return false;
    ms = std::clamp(ms, 1, 10000);
    for (int waits = ms / 8;; --waits) {
        // Set afresh on each round, because a failed exchange writes the value it found into
        // expected. Kept at 1, it would let the next exchange succeed on a bit somebody else
        // holds.
        int expected = 0;
        if (b->compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
            return true;
        if (waits <= 0)
            return false;
        vld::time::sleepMs(1);
    }
}

// The three ports are emptied together: an argument word left behind would be read as the first
// argument of a later command.
void Device::emptyPorts() {
    m_cmd.clear();
    m_in.clear();
    m_out.clear();
}

void Device::init(int timeoutMs, std::int64_t values) {
    std::lock_guard g(m_lock);
    // Cleared before the memory is sized, so that a text set during m_dev.init is not wiped.
    m_dev.clearOwnAndStackErrors();
    m_dev.init(values);
    emptyPorts();
    for (BiPort* p : {&m_cmd, &m_in, &m_out})
        p->setTimeout(timeoutMs);
    // 'P' is left alone: NUVint::start has already taken it for the new user when it calls this.
    m_bits[0].store(0);
    m_bits[2].store(0);
}

// Only ports and bits change. The stack, the numbered buffers and a pending error text stay until
// the next init, and 'P' is lowered by the caller.
void Device::release() {
    std::lock_guard g(m_lock);
    emptyPorts();
    m_bits[0].store(0);
    m_bits[2].store(0);
}

// Sleeps at most timeout() / 8 times, so 1000 gives 125 sleeps and a value below 8 gives none. In
// no-wait mode the client itself drives step, so nobody would drain the port during a wait.
bool Device::put(BiPort& port, std::uint32_t word) {
    if (port.tryPut(word))
        return true;
    if (m_noWait.load(std::memory_order_relaxed))
        return false;
    for (int waits = port.timeout() / 8; waits > 0; --waits) {
        vld::time::sleepMs(1);
        if (port.tryPut(word))
            return true;
    }
    return false;
}

// Polls up to 1000 times with a yield between tries before each 1 ms sleep, so a word that arrives
// soon is picked up without paying for a sleep. A timeout() of 80 gives 10 such cycles; how long
// they last depends on the yields as well as the sleeps.
bool Device::take(BiPort& port, std::uint32_t& word) {
    if (port.tryTake(word))
        return true;
    if (m_noWait.load(std::memory_order_relaxed))
        return false;
    auto& s = vld::time::sleeper();
    for (int cycles = port.timeout() / 8; cycles > 0; --cycles) {
        for (int y = 0; y < 1000; ++y) {
            s.yield();
            if (port.tryTake(word))
                return true;
        }
        vld::time::sleepMs(1);
        if (port.tryTake(word))
            return true;
    }
    return false;
}

// On failure the command is given up. Words it has already taken are not put back, and the error
// set here keeps step from running the next code.
bool Device::arg(std::uint32_t& w) {
    if (take(m_in, w))
        return true;
    m_dev.setError(Dev::Err::Device, text::kCommunication);
    return false;
}

bool Device::argI(std::int32_t& v) {
    std::uint32_t w;
    if (!arg(w))
        return false;
    v = static_cast<std::int32_t>(w);
    return true;
}

bool Device::argF(float& v) {
    std::uint32_t w;
    if (!arg(w))
        return false;
    // Copies the bits and does not convert the number: the word 0x3F800000 becomes 1.0f, where a
    // cast would give 1065353216.0f.
    std::memcpy(&v, &w, 4);
    return true;
}

bool Device::reply(std::uint32_t w) {
    if (put(m_out, w))
        return true;
    m_dev.setError(Dev::Err::Device, text::kCommunication);
    return false;
}

bool Device::replyF(float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, 4);
    return reply(w);
}

// The lock is held for the whole command, so init and host transfers cannot change the stores
// halfway through. The result says that a code was taken, not that the command succeeded.
bool Device::step() {
    std::lock_guard g(m_lock);
    // Tested before the code is taken, so queued commands stay in the port in order and resume
    // once the error text has been fetched.
    if (m_dev.hasError())
        return false;
    std::uint32_t code;
    if (!m_cmd.tryTake(code))
        return false;
    try {
        execute(code);
    } catch (const std::bad_alloc&) {
        // Turns a failed allocation into an ordinary pending error. Leaving the worker thread as
        // an exception, it would end the process.
        m_dev.setError(Dev::Err::Stack, text::kStackMemory);
    }
    return true;
}

// The && chains read arguments strictly left to right, in the order the client must send them, and
// stop at the first missing one before the Dev method is called.
void Device::execute(std::uint32_t code) {
    Dev& d = m_dev;
    std::int32_t i1, i2, i3, i4;
    float f1, f2;
    std::uint32_t w1, w2;
    using U = Dev::Unary;
    using B = Dev::Binary;
    using S = Dev::Stat;

    const auto unaryArg = [&](U op) {
        if (argF(f1))
            d.unary(op, f1);
    };
    // The word is sent raw because stat has already packed it as float bits or an index; the
    // client must tell which from the code it sent. When stat fails no word goes out, and the
    // client's receive comes back empty.
    const auto statReply = [&](S which) {
        if (d.stat(which, w1))
            reply(w1);
    };
    // The number of words read depends on the code: 221 takes four integers, while 222 and 223
    // take two floats after them. With ownRange both limits are passed as 0.
    const auto plot = [&](bool ownRange, bool keepCopy) {
        if (!argI(i1) || !argI(i2) || !argI(i3) || !argI(i4))
            return;
        f1 = f2 = 0;
        if (!ownRange && (!argF(f1) || !argF(f2)))
            return;
        d.plot(i1, i2, i3, i4, ownRange, f1, f2, keepCopy);
    };

    switch (code) {
    // ---- buffer stack and numbered buffers
    case 1: d.reset(); break;
    case 2:
        // The address goes out before the size is read: the client writes the data there.
        if (reply(d.nextAddress()) && argI(i1))
            d.pushBytes(i1);
        break;
    case 3:
        // The buffer is dropped only after both words have gone out; if the data-out port is full,
        // drop is not reached.
        if (d.pop(w1, w2) && reply(w1) && reply(w2))
            d.drop();
        break;
    case 4: if (argI(i1)) d.qpop(i1, 0, Kind::Float); break;
    // Codes 5 and 24 call the same method as 26 and 27, with start 0 and count -1 filled in
    // instead of read from the port.
    case 5: if (argI(i1)) d.qpush(i1, 0, -1, Kind::Float); break;
    case 6: d.flt2Dsp(); break;
    case 7: d.dsp2Flt(); break;
    case 8: d.int2Dsp(); break;
    case 9: d.dsp2Int(); break;
    case 10: if (argI(i1) && argI(i2)) d.block(i1, i2); break;
    case 11: d.noblock(); break;
    case 12: d.swap(); break;
    case 13: d.qdup(); break;
    case 14: d.drop(); break;
    case 15: d.dropAll(); break;
    case 16: if (argI(i1) && argI(i2)) d.allot(i1, i2, Kind::Float); break;
    case 17: d.trash(); break;
    case 18: d.extract(); break;
    case 19: d.cat(); break;
    case 20: if (argI(i1)) d.catn(i1); break;
    case 21: if (argI(i1)) d.dupn(i1); break;
    case 22: if (argI(i1) && argI(i2)) d.allot(i1, i2, Kind::Int16); break;
    case 23: if (argI(i1)) d.qpop(i1, 0, Kind::Int16); break;
    case 24: if (argI(i1)) d.qpush(i1, 0, -1, Kind::Int16); break;
    case 25: if (argI(i1)) d.totop(i1); break;
    case 26: if (argI(i1) && argI(i2) && argI(i3)) d.qpush(i1, i2, i3, Kind::Float); break;
    case 27: if (argI(i1) && argI(i2) && argI(i3)) d.qpush(i1, i2, i3, Kind::Int16); break;
    case 28: if (argI(i1) && argI(i2)) d.qpop(i1, i2, Kind::Float); break;
    case 29: if (argI(i1) && argI(i2)) d.qpop(i1, i2, Kind::Int16); break;
    case 30: if (argI(i1)) d.pushBytes(i1); break;
    // The third word is an integer here but float bits in code 32. Sending 1.0f to this code would
    // store from the integer 1065353216.
    case 31: if (argI(i1) && argI(i2) && argI(i3)) d.makeDama(i1, i2, i3, Kind::Int16); break;
    case 32: if (argI(i1) && argI(i2) && argF(f1)) d.makeDama(i1, i2, f1, Kind::Float); break;
    case 34: if (argI(i1)) d.deallot(i1); break;
    case 35: d.reduce(); break;
    case 36: if (argI(i1) && d.getaddr(i1, w1)) reply(w1); break;
    // Whatever allotAny returns is sent, so the client gets a word in either case, unlike code 36,
    // which stays silent when getaddr fails.
    case 38: if (argI(i1)) reply(static_cast<std::uint32_t>(d.allotAny(i1, Kind::Int16))); break;
    case 39: if (argI(i1)) reply(static_cast<std::uint32_t>(d.allotAny(i1, Kind::Float))); break;
    // ---- complex buffers
    case 41: d.xpart(false); break;
    case 42: d.xpart(true); break;
    case 43: d.polar(); break;
    case 44: d.rect(); break;
    case 45: d.shuf(); break;
    case 46: d.split(); break;
    case 47: d.cmultAdd(true); break;
    case 48: d.cmultAdd(false); break;
    case 49: d.cinv(); break;
    // ---- value functions and arithmetic
    case 61: unaryArg(U::Scale); break;
    case 62: unaryArg(U::Shift); break;
    case 63: d.unary(U::Logten, 0); break;
    case 64: d.unary(U::Loge, 0); break;
    case 65: unaryArg(U::Logn); break;
    case 66: d.unary(U::Alogten, 0); break;
    case 67: d.unary(U::Aloge, 0); break;
    case 68: d.unary(U::Square, 0); break;
    case 69: d.binary(B::Add); break;
    case 70: d.binary(B::Subtract); break;
    case 71: d.binary(B::Mult); break;
    case 72: d.binary(B::Divide); break;
    case 73: d.unary(U::Sqroot, 0); break;
    case 74: unaryArg(U::Power); break;
    case 75: d.unary(U::Inv, 0); break;
    case 76: unaryArg(U::Maxlim); break;
    case 77: unaryArg(U::Minlim); break;
    case 78: unaryArg(U::Maglim); break;
    case 79: d.binary(B::Add); break;
    case 80: d.unary(U::Absval, 0); break;
    // ---- transforms and windows
    case 82: case 85: case 88: d.unsupportedComplex(static_cast<int>(code)); break;
    case 83: case 84: d.hann(); break;
    case 86: d.rfft(); break;
    case 87: d.rift(); break;
    case 101: d.unary(U::Cosine, 0); break;
    case 102: d.unary(U::Sine, 0); break;
    case 103: d.unary(U::Tangent, 0); break;
    case 104: d.unary(U::Acosine, 0); break;
    case 105: d.unary(U::Asine, 0); break;
    case 106: d.unary(U::Atangent, 0); break;
    case 107: d.binary(B::Atantwo); break;
    case 108: if (argF(f1) && argF(f2)) d.qwind(f1, f2); break;
    // ---- statistics
    case 121: statReply(S::Maxval); break;
    case 122: statReply(S::Minval); break;
    case 123: statReply(S::Maxmag); break;
    case 124: statReply(S::MaxvalAt); break;
    case 125: statReply(S::MinvalAt); break;
    case 126: statReply(S::MaxmagAt); break;
    case 127: statReply(S::Sum); break;
    case 128: statReply(S::Average); break;
    // ---- filters
    case 141: d.iir(); break;
    case 142: d.fir(); break;
    case 143: d.iirHistory(); break;
    case 144: d.firHistory(); break;
    case 145: d.reverse(); break;
    // ---- enquiries
    case 161: reply(static_cast<std::uint32_t>(d.freeWords())); break;
    case 162: reply(static_cast<std::uint32_t>(d.topSize())); break;
    case 163: reply(static_cast<std::uint32_t>(d.depth())); break;
    case 164:
        if (argI(i1) && d.damainfo(i1, w1, w2) && reply(w1))
            reply(w2);
        break;
    case 166: case 167:
        if (d.window(i1, i2))
            reply(static_cast<std::uint32_t>(code == 166 ? i1 : i2));
        break;
    case 168: if (argI(i1) && d.tsize(i1, i2)) reply(static_cast<std::uint32_t>(i2)); break;
    // ---- generators
    case 181: if (argF(f1) && argF(f2)) d.fill(f1, f2); break;
    case 182: d.random(Dev::Random::Gauss); break;
    case 183: d.random(Dev::Random::Uniform); break;
    case 184: d.random(Dev::Random::Flat); break;
    case 185: if (argI(i1)) d.seed(i1); break;
    case 186: if (argF(f1)) d.setAll(f1); break;
    case 187: if (argF(f1) && argF(f2)) d.tone(f1, f2); break;
    case 188: if (argI(i1) && argF(f1)) d.make(i1, f1); break;
    case 189: if (argI(i1) && d.whatis(i1, f1)) replyF(f1); break;
    // ---- plot mapping
    case 221: plot(true, false); break;
    case 222: plot(false, false); break;
    case 223: plot(false, true); break;
    // ---- running sum, resampling, fold and add
    case 241: d.cumsum(); break;
    case 242: if (argI(i1)) d.decimate(i1); break;
    case 243: if (argI(i1)) d.interpol(i1); break;
    case 244: if (argF(f1)) d.foldnadd(f1); break;
    case 245: reply(static_cast<std::uint32_t>(d.narts())); break;
    default:
        // Neither kind reads its argument words: they stay in the data-in port.
        if (code >= 201 && code <= 220)
            d.setError(Dev::Err::Device, text::kPlayRecord);
        else
            d.setError(Dev::Err::Device, text::kIllegalCode);
        break;
    }
}

}  // namespace nuv
