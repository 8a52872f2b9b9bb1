// The array-processor calls of the driver: each sends the emulator's command codes to the
// device opened by L2init and runs the command at once (the device has no worker).
#include "ArrayProcessor.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <numbers>
#include <complex>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "L2drv32c.h"
#include "NUVflat.h"
#include "vld/wholefile.h"

namespace vld::l2drv {
namespace {

constexpr int kDefaultMemory = 4194304;  // values; the emulator pages it in as it is used
constexpr std::size_t kErrSize = 256;

int g_memory = kDefaultMemory;
bool g_open = false;
std::string g_error;  // the driver's own pending error, reported before the device's

// An error pending in the driver or in the device blocks further commands until getL2err takes it.
// The device is asked only while it is open.
bool ready() { return g_open && NUVreadbit('E') == 0 && g_error.empty(); }

void fail(std::string text) {
    // The first error stays; later ones are dropped until it is taken or cleared.
    if (g_error.empty())
        g_error = std::move(text);
}

// One command with its argument words; false when it could not run.
bool run(int code, std::initializer_list<std::uint32_t> args = {}) {
    // The argument words must be sent before the command code, since the command runs at once.
    // ready() saw the error bit clear, so a bit set afterwards belongs to this command.
    if (!ready())
        return false;
    for (std::uint32_t w : args)
        NUVsend32(static_cast<int>(w));
    NUVsendcmd(code);
    NUVprocesscmd();
    return NUVreadbit('E') == 0;
}

// Carries the bits of the float unchanged, not its rounded value: 1.0f travels as 0x3F800000.
std::uint32_t f2w(float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
std::uint32_t i2w(int i) { return static_cast<std::uint32_t>(i); }

// Like run, but hands back the device's answer word without looking at the error bit afterwards. A
// 0 can therefore also mean that no device was ready.
int ask(int code, std::initializer_list<std::uint32_t> args = {}) {
    if (!ready())
        return 0;
    for (std::uint32_t w : args)
        NUVsend32(static_cast<int>(w));
    NUVsendcmd(code);
    NUVprocesscmd();
    return NUVrec32();
}

// Reads a whole file, refusing one larger than the device could ever hold.
bool readFile(const char* name, std::vector<char>& bytes, std::size_t elem) {
    if (!name)
        return false;
    // Only a regular file: a pipe is refused at once, not waited on.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(vld::files::OpenRegularFile(name), &std::fclose);
    if (!in)
        return false;
    struct stat st {};
    const std::int64_t size = ::fstat(::fileno(in.get()), &st) == 0 ? std::int64_t(st.st_size) : -1;
    const int freeWords = ask(161);
    // The element count must stay below the free words: with 100 free and 4-byte elements, 399
    // bytes pass (99) and 400 are refused. A device that is not ready reports 0 free, which
    // refuses even an empty file. The limit also keeps the callers' casts of the element count
    // within int.
    if (size < 0 || static_cast<std::uint64_t>(size) / elem >= static_cast<std::uint64_t>(std::max(freeWords, 0))) {
        fail(std::string("Not enough memory to push file: ") + name);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    // Fewer bytes than fstat reported means a read error or a file that shrank in between.
    if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) {
        fail(std::string("Unable to read file: ") + name);
        return false;
    }
    return true;
}

// Pushes count raw elements of elemBytes each, then converts them with the given command.
int pushRaw(const void* data, int count, int elemBytes, int convert) {
    if (count <= 0 || !ready())
        return 0;
    // One word more than the data needs must be free: 99 values fit into 100 free words, 100 do
    // not.
    if (count >= ask(161)) {
        fail("Not enough memory to push data.");
        return 0;
    }
    // Room is requested in bytes, 4 for each value even when the raw elements are 16-bit, and the
    // device answers with the address to send them to.
    NUVsend32(count * 4);
    NUVsendcmd(2);
    NUVprocesscmd();
    const auto addr = static_cast<unsigned int>(NUVrec32());
    if (NUVreadbit('E') != 0)
        return 0;
    // The transfer is counted in 16-bit words, rounded up: 3 floats make 6 words, 3 samples make
    // 3. The product is formed in 64 bits so that it cannot overflow int.
    const auto words = static_cast<int>((static_cast<std::int64_t>(count) * elemBytes + 1) / 2);
    if (!NUVsenddata(data, addr, words) || !run(convert))
        return 0;
    return count;
}

// In-place radix-2 transform; the length must be a power of two, which complexTransform checks
// beforehand.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const std::size_t n = a.size();
    // Puts the elements into bit-reversed order, with j counting from the top bit down: for n = 8
    // it runs 4, 2, 6, 1, 5, 3, 7. Swapping only where i < j moves each pair once (1 with 4, 3
    // with 6); otherwise a second swap would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each pass joins neighbouring blocks of len / 2 into blocks of len, so the short lengths must
    // come first.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Computed anew for each k instead of by repeated multiplication, so rounding
                // errors do not build up along a block.
                const std::complex<double> w = std::polar(1.0, ang * static_cast<double>(k));
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
    if (inverse)
        for (auto& x : a)
            x /= static_cast<double>(n);
}

int complexTransform(bool inverse) {
    if (!ready())
        return 0;
    const int m = topsize();
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused.
    if (m < 2 || (m & (m - 1)) != 0) {
        fail("Must have radix two buffer pushed for this operation.");
        return 0;
    }
    std::vector<float> re(static_cast<std::size_t>(m)), im(static_cast<std::size_t>(m));
    // The imaginary parts lie on top and come off first. popf drops them, so the second topsize()
    // measures the vector beneath, which must have the same length.
    if (popf(im.data()) != m || topsize() != m) {
        fail("Must have Complex Buffer Pair (CBP) pushed for this operation.");
        return 0;
    }
    popf(re.data());
    std::vector<std::complex<double>> a(static_cast<std::size_t>(m));
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = {re[i], im[i]};
    fft(a, inverse);
    for (std::size_t i = 0; i < a.size(); ++i) {
        re[i] = static_cast<float>(a[i].real());
        im[i] = static_cast<float>(a[i].imag());
    }
    // Real parts go first, so that the imaginary parts end on top again, ready for another
    // transform.
    return pushf(re.data(), m) && pushf(im.data(), m) ? 1 : 0;
}

}  // namespace

int openArrayProcessor(int device, int timeoutMs, int) {
    // A device still open is stopped first, and g_open stays false until the new start succeeds,
    // so a failed start leaves the driver closed with no old error pending.
    if (g_open)
        NUVstop();
    g_open = false;
    g_error.clear();
    const int d = NUVstartex(device, timeoutMs, g_memory, 0);
    if (d == 0)
        return 0;
    g_open = true;
    return device;
}

// Goes through fail, so an error already pending is kept.
void setPendingError(const char* text) { fail(text); }

// Only openArrayProcessor reads the value; a device already open keeps the memory it started with.
void setArrayMemory(int values) { g_memory = values > 0 ? values : kDefaultMemory; }

}  // namespace vld::l2drv

using vld::l2drv::ask;
using vld::l2drv::f2w;
using vld::l2drv::i2w;
using vld::l2drv::run;

// Also discards the driver's pending error, and answers 1 even when nothing was open.
int L2close(void) {
    if (vld::l2drv::g_open)
        NUVstop();
    vld::l2drv::g_open = false;
    vld::l2drv::g_error.clear();
    return 1;
}

// The device takes bytes, so 100 points are sent as 400. A negative count answers 0 without
// setting an error.
int dpush(int points) { return points >= 0 && run(30, {i2w(points * 4)}); }
int value(float x) { return run(186, {f2w(x)}); }
int fill(float start, float step) { return run(181, {f2w(start), f2w(step)}); }
int make(int index, float x) { return run(188, {i2w(index), f2w(x)}); }
int block(int first, int last) { return run(10, {i2w(first), i2w(last)}); }
int noblock(void) { return run(11); }
int add(void) { return run(69); }
int mult(void) { return run(71); }
int inv(void) { return run(75); }
int scale(float x) { return run(61, {f2w(x)}); }
int shift(float x) { return run(62, {f2w(x)}); }
int cosine(void) { return run(101); }
int cumsum(void) { return run(241); }
int gauss(void) { return run(182); }
int flat(void) { return run(184); }
int hann(void) { return run(83); }
int qwind(float rise, float period) { return run(108, {f2w(rise), f2w(period)}); }
int rect(void) { return run(44); }
int rift(void) { return run(87); }
int alogten(void) { return run(66); }
int reverse(void) { return run(145); }
int reduce(void) { return run(35); }
int decimate(int times) { return run(242, {i2w(times)}); }
int cat(void) { return run(19); }
int catn(int count) { return run(20, {i2w(count)}); }
int dupn(int count) { return run(21, {i2w(count)}); }
int swap(void) { return run(12); }
int drop(void) { return run(14); }
int qdup(void) { return run(13); }
// Answers 0 while an error is pending too, so 0 alone does not prove the stack empty.
int topsize(void) { return ask(162); }
int stackdepth(void) { return ask(163); }
int freewords(void) { return ask(161); }
// Takes bytes already, unlike dpush, so nothing is multiplied here.
int _allotf(int bytes) { return ask(39, {i2w(bytes)}); }
int deallot(int buffer) { return run(34, {i2w(buffer)}); }
int getaddr(int buffer) { return ask(36, {i2w(buffer)}); }
int qpushf(int buffer) { return run(5, {i2w(buffer)}); }
int qpopf(int buffer) { return run(4, {i2w(buffer)}); }

int popf(float* memory) {
    const int n = topsize();
    if (n <= 0 || !memory || !run(7))
        return 0;
    NUVsendcmd(3);
    NUVprocesscmd();
    const auto addr = static_cast<unsigned int>(NUVrec32());
    const int bytes = NUVrec32();
    // The caller made room for topsize() floats, so any other byte count is refused before memory
    // is written.
    if (NUVreadbit('E') != 0 || bytes != n * 4)
        return 0;
    // Two 16-bit words per float: 100 floats are 400 bytes, or 200 words.
    return NUVreceivedata(memory, addr, n * 2) ? n : 0;
}

int pushf(const float* memory, int points) {
    return memory ? vld::l2drv::pushRaw(memory, points, 4, 6) : 0;
}

int pushdisk16(const char* file) {
    std::vector<char> bytes;
    if (!vld::l2drv::readFile(file, bytes, 2))
        return 0;
    return vld::l2drv::pushRaw(bytes.data(), static_cast<int>(bytes.size() / 2), 2, 8);
}

int pushdiskf(const char* file) {
    std::vector<char> bytes;
    if (!vld::l2drv::readFile(file, bytes, 4))
        return 0;
    return vld::l2drv::pushRaw(bytes.data(), static_cast<int>(bytes.size() / 4), 4, 6);
}

int pushdiska(const char* file) {
    std::vector<char> bytes;
    // Each number takes at least two characters with its separator.
    if (!vld::l2drv::readFile(file, bytes, 2))
        return 0;
    std::vector<float> values;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        // Skips whole runs of separators, so "1,,2" gives two values and no zero between them.
        while (p < end && (std::isspace(static_cast<unsigned char>(*p)) || *p == ','))
            ++p;
        if (p == end)
            break;
        // std::from_chars accepts a minus sign but no plus.
        if (*p == '+')
            ++p;
        float v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        // A number beyond the range of float, such as 1e99, ends the list as well; the values
        // before it are still pushed.
        if (ec != std::errc())
            break;  // the numbers end at the first text that is not one
        values.push_back(v);
        p = next;
    }
    return pushf(values.data(), static_cast<int>(values.size()));
}

int cfft(void) { return vld::l2drv::complexTransform(false); }
int cift(void) { return vld::l2drv::complexTransform(true); }

// Takes one error per call, the driver's own before the device's, so a caller may need a second
// call to clear both.
int getL2err(char* text) {
    using vld::l2drv::g_error;
    char local[vld::l2drv::kErrSize] = {};
    if (!g_error.empty()) {
        // Cuts the text to 255 characters; the zero-filled buffer supplies the terminator.
        const std::size_t n = std::min(g_error.size(), vld::l2drv::kErrSize - 1);
        std::memcpy(local, g_error.data(), n);
        g_error.clear();
    } else if (vld::l2drv::g_open && NUVreadbit('E') != 0) {
        NUVgeterr(local, static_cast<int>(vld::l2drv::kErrSize));
    } else {
        return 0;
    }
    // With a null pointer the driver's own error is still cleared and 1 returned; only its text is
    // lost.
    if (text)
        std::memcpy(text, local, std::strlen(local) + 1);
    return 1;
}
