// The computing commands of a device: they work on the stacked buffers' values in place.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Dev.h"
#include "RealFft.h"
#include "Texts.h"

namespace nuv {

namespace {

// Rounds v to single precision and returns that float's 32 bits, so 1.0 gives 0x3F800000. The
// memcpy reads the bits without breaking the aliasing rules.
std::uint32_t floatBits(double v) {
    const auto f = static_cast<float>(v);
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

}  // namespace

// Rewrites each value of the top buffer in place, so the stack depth does not change. Values
// outside an operation's domain set no error here but follow floating-point rules: Inv of 0 gives
// infinity, Sqroot of -1 gives NaN.
void Dev::unary(Unary op, float xf) {
    if (!need(1))
        return;
    const double x = xf;
    const std::span<double> v = values(m_stack.back());
    // Only Logn uses this factor. It is rounded to single precision first, which limits Logn to
    // about seven digits: for xf = 2 it is about 1.442695, so 8 gives 2.079442 * 1.442695, about
    // 3.
    const double lnScale = static_cast<float>(1.0 / std::log(x));
    const double negX = -xf;
    for (double& e : v) {
        switch (op) {
        case Unary::Scale: e = x * e; break;
        case Unary::Shift: e = x + e; break;
        case Unary::Logten: e = std::log10(e); break;
        case Unary::Loge: e = std::log(e); break;
        case Unary::Logn: e = std::log(e) * lnScale; break;
        case Unary::Alogten: e = std::pow(10.0, e); break;
        case Unary::Aloge: e = std::pow(2.71828182845905, e); break;
        case Unary::Square: e = e * e; break;
        case Unary::Sqroot: e = std::sqrt(e); break;
        case Unary::Power: e = std::pow(e, x); break;
        case Unary::Inv: e = 1.0 / e; break;
        case Unary::Maxlim: e = std::min(e, x); break;
        case Unary::Minlim: e = std::max(e, x); break;
        case Unary::Maglim: e = std::max(std::min(e, x), negX); break;
        case Unary::Absval: e = std::fabs(e); break;
        case Unary::Cosine: e = std::cos(e); break;
        case Unary::Sine: e = std::sin(e); break;
        case Unary::Tangent: e = std::tan(e); break;
        case Unary::Acosine: e = std::acos(e); break;
        case Unary::Asine: e = std::asin(e); break;
        case Unary::Atangent: e = std::atan(e); break;
        }
    }
}

// The top buffer is the left operand, the one below it the right. The result replaces the lower
// one and the top is dropped: with 6 above 2, Subtract gives 4 and Divide gives 3. If the lower
// buffer is longer, its values from n on keep their old contents.
void Dev::binary(Binary op) {
    if (!need(2))
        return;
    const std::span<double> t = values(at(1));
    const std::span<double> s = values(at(2));
    const std::size_t n = std::min(t.size(), s.size());
    for (std::size_t i = 0; i < n; ++i) {
        switch (op) {
        case Binary::Add: s[i] = t[i] + s[i]; break;
        case Binary::Subtract: s[i] = t[i] - s[i]; break;
        case Binary::Mult: s[i] = t[i] * s[i]; break;
        case Binary::Divide: s[i] = t[i] / s[i]; break;
        case Binary::Atantwo: s[i] = std::atan2(t[i], s[i]); break;
        }
    }
    dropTop();
}

// ---------------------------------------------------------------- complex buffers

void Dev::xpart(bool imag) {
    if (!need(1))
        return;
    const std::span<double> src = values(m_stack.back());
    const std::size_t half = src.size() / 2;
    // The source stays below the result. src is still read after this push, so pushing must not
    // move the stack memory.
    if (!pushN(static_cast<std::int64_t>(half)))
        return;
    double* out = mem(m_stack.back());
    for (std::size_t i = 0; i < half; ++i)
        out[i] = src[2 * i + (imag ? 1 : 0)];
}

// Takes imaginary parts on top of real parts and pushes them interleaved: real 1, 2 and imaginary
// 3, 4 become 1, 3, 2, 4. The pair stays below the result.
void Dev::shuf() {
    if (!need(2) || !needPair())
        return;
    const std::span<double> im = values(at(1));
    const std::span<double> re = values(at(2));
    if (!pushN(static_cast<std::int64_t>(2 * re.size())))
        return;
    double* out = mem(m_stack.back());
    for (std::size_t i = 0; i < re.size(); ++i) {
        out[2 * i] = re[i];
        out[2 * i + 1] = im[i];
    }
}

void Dev::split() {
    if (!need(1))
        return;
    const std::span<double> src = values(m_stack.back());
    const auto half = static_cast<std::int64_t>(src.size() / 2);
    // Room for both results is checked at once, so a failure cannot leave a lone real part behind.
    // The imaginary part is pushed last to end on top, where shuf() and polar() expect it.
    if (!canPush(2 * half, 2))
        return;
    pushN(half);
    double* re = mem(m_stack.back());
    pushN(half);
    double* im = mem(m_stack.back());
    for (std::int64_t i = 0; i < half; ++i) {
        re[i] = src[static_cast<std::size_t>(2 * i)];
        im[i] = src[static_cast<std::size_t>(2 * i + 1)];
    }
}

void Dev::polar() {
    if (!need(2) || !needPair())
        return;
    const std::span<double> im = values(at(1));
    const std::span<double> re = values(at(2));
    for (std::size_t i = 0; i < re.size(); ++i) {
        // Both parts are copied first because each output needs both and overwrites one of them.
        // The pair 3, 4 becomes magnitude 5 below and phase 0.9273 radians on top; rect() undoes
        // this.
        const double r = re[i], j = im[i];
        re[i] = std::sqrt(r * r + j * j);
        im[i] = std::atan2(j, r);
    }
}

void Dev::rect() {
    if (!need(2) || !needPair())
        return;
    const std::span<double> ph = values(at(1));
    const std::span<double> mag = values(at(2));
    for (std::size_t i = 0; i < mag.size(); ++i) {
        const double m = mag[i], p = ph[i];
        mag[i] = m * std::cos(p);
        ph[i] = m * std::sin(p);
    }
}

// Computes 1 / (r + ij) as (r - ij) / (r * r + j * j): 3 + 4i has d = 25 and gives 0.12 - 0.16i. A
// zero value makes both parts NaN.
void Dev::cinv() {
    if (!need(2) || !needPair())
        return;
    const std::span<double> im = values(at(1));
    const std::span<double> re = values(at(2));
    for (std::size_t i = 0; i < re.size(); ++i) {
        const double r = re[i], j = im[i];
        const double d = r * r + j * j;
        re[i] = r / d;
        im[i] = -j / d;
    }
}

// Combines two complex pairs, each with its imaginary part above its real part. The result
// overwrites the lower pair and the upper one is dropped: 1 + 2i times 3 + 4i leaves -5 + 10i. If
// the lower pair is longer, its remaining values stay unchanged.
void Dev::cmultAdd(bool multiply) {
    if (!need(4))
        return;
    const Array& bIm = at(1);
    const Array& bRe = at(2);
    const Array& aIm = at(3);
    const Array& aRe = at(4);
    // Both pairs must be complete pairs; the result covers the shorter of them.
    if (bIm.count() != bRe.count() || aIm.count() != aRe.count()) {
        setError(Err::Stack, text::kNeedPair);
        return;
    }
    const std::span<double> br = values(bRe), bi = values(bIm), ar = values(aRe), ai = values(aIm);
    const std::size_t n = std::min(br.size(), ar.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double r1 = ar[i], i1 = ai[i], r2 = br[i], i2 = bi[i];
        if (multiply) {
            ar[i] = r1 * r2 - i1 * i2;
            ai[i] = i1 * r2 + r1 * i2;
        } else {
            ar[i] = r1 + r2;
            ai[i] = i1 + i2;
        }
    }
    dropTop();
    dropTop();
}

void Dev::unsupportedComplex(int code) {
    // Code 88 needs one buffer, other codes a pair whose length passes needRadix2(). These checks
    // come first, so a stack error is reported ahead of the device error that ends an otherwise
    // acceptable call.
    if (code == 88) {
        if (!need(1))
            return;
    } else if (!need(2) || !needPair() || !needRadix2(at(1).count())) {
        return;
    }
    setError(Err::Device, text::kComplexFft);
}

// ---------------------------------------------------------------- windows

void Dev::hann() {
    if (!need(1))
        return;
    const auto n = m_stack.back().count();
    if (n < 2) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    // The window is built in a temporary top buffer, which binary() multiplies into the signal and
    // drops. The call therefore needs a spare buffer and room for n more values, although the
    // depth ends unchanged.
    if (!pushN(n))
        return;
    double* w = mem(m_stack.back());
    const double step = 6.2831854820251465 / static_cast<double>(n - 1);
    for (std::int64_t i = 0; i < n; ++i)
        w[i] = 0.5 - 0.5 * std::cos(static_cast<double>(i) * step);
    binary(Binary::Mult);
}

// Fades the first d values in and the last d values out along half a cosine and leaves those
// between untouched. The ratio a / b sets the length: a = 10 and b = 100 give 186.9996, cut to 186
// if the buffer holds at least 372 values.
void Dev::qwind(float a, float b) {
    if (!need(1))
        return;
    const std::span<double> v = values(m_stack.back());
    const auto n = static_cast<std::int64_t>(v.size());
    const double ramp = b == 0.0f ? 0.0 : static_cast<double>(a) * 1869.99562713678 / static_cast<double>(b);
    if (b == 0.0f || std::isnan(ramp) || n / 2 < 2) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    // A ramp of at least 2 keeps d - 1 from being zero below, and one of at most n / 2 keeps the
    // two ramps from overlapping. The checks above ensure that the bounds are in order and that no
    // NaN reaches the integer cast.
    const double clamped = std::clamp(std::trunc(ramp), 2.0, static_cast<double>(n / 2));
    const auto d = static_cast<std::int64_t>(clamped);
    const double s = 3.14159265358979 / static_cast<double>(d - 1);
    for (std::int64_t i = 0; i < d; ++i)
        v[static_cast<std::size_t>(i)] *= (1.0 - std::cos(s * static_cast<double>(i))) / 2.0;
    for (std::int64_t i = n - d; i < n; ++i)
        v[static_cast<std::size_t>(i)] *= (1.0 + std::cos(s * static_cast<double>(d + i - n))) / 2.0;
}

// ---------------------------------------------------------------- real FFT

void Dev::rfft() {
    if (!need(1))
        return;
    const Array t = m_stack.back();
    if (!needRadix2(t.len))
        return;
    // The spectrum reuses the signal's own memory as two halves, so the number of buffers can run
    // out here but not the room for values.
    if (depth() + 1 > kMaxBuffers) {
        setError(Err::Stack, text::kTooManyBuffers);
        return;
    }
    const auto plan = RealFft::forLength(static_cast<std::size_t>(t.len));
    const auto n = static_cast<std::size_t>(t.len);
    const std::size_t half = n / 2;
    double* a = mem(t);
    // With this factor a sine of amplitude 1 making a whole number of cycles, fewer than n / 2,
    // gets magnitude 1 in its bin, while a constant 1 gives 2 in bin 0. It also cancels the factor
    // n / 2 that RealFft::inverse brings in, so rift() returns the signal within rounding.
    const double scale = 2.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] *= scale;
    m_scratch.resize(n);
    plan->forward(a, m_scratch.data());
    // Real parts to the lower half, imaginary parts to the upper half.
    for (std::size_t k = 0; k < half; ++k)
        m_scratch[k] = a[2 * k + 1];
    // Going upwards, each read is at or ahead of the write, but the odd slots are overwritten, so
    // the imaginary parts had to be saved first. The first of those is the half-sample-rate term
    // that forward() keeps in a[1].
    for (std::size_t k = 0; k < half; ++k)
        a[k] = a[2 * k];
    std::copy_n(m_scratch.data(), half, a + half);
    m_stack.pop_back();
    m_stack.push_back(Array{t.start, static_cast<std::int64_t>(half), -1, -1});
    m_stack.push_back(Array{t.start + static_cast<std::int64_t>(half), static_cast<std::int64_t>(half), -1, -1});
}

void Dev::rift() {
    if (!need(2) || !needPair())
        return;
    const Array im = at(1);
    const Array re = at(2);
    // The pair of rfft's shortest transform holds one value each: the length that must be a
    // power of two is the transform's, twice the pair's.
    if (!needRadix2(2 * im.count()))
        return;
    const auto half = static_cast<std::size_t>(im.count());
    const std::size_t n = 2 * half;
    const auto plan = RealFft::forLength(n);
    m_scratch.resize(n);
    const std::span<double> r = values(re), i = values(im);
    for (std::size_t k = 0; k < half; ++k) {
        m_scratch[2 * k] = r[k];
        m_scratch[2 * k + 1] = i[k];
    }
    // Both buffers are dropped before the push so that the result can take their memory; their
    // values are already interleaved in m_scratch. Once copied back, m_scratch is free to be the
    // work buffer of inverse().
    dropTop();
    dropTop();
    pushN(static_cast<std::int64_t>(n));  // fits: the pair held at least n values
    double* a = mem(m_stack.back());
    std::copy_n(m_scratch.data(), n, a);
    plan->inverse(a, m_scratch.data());
}

// ---------------------------------------------------------------- statistics

bool Dev::stat(Stat which, std::uint32_t& reply) {
    if (!need(1))
        return false;
    const std::span<double> v = values(m_stack.back());
    // An empty buffer has no extreme to point at and would make the average divide by zero; its
    // sum is 0.
    if (v.empty() && which != Stat::Sum) {
        setError(Err::Stack, text::kIndexInCall);
        return false;
    }
    switch (which) {
    case Stat::Sum:
    case Stat::Average: {
        long double sum = 0;
        for (std::size_t i = v.size(); i-- > 0;)
            sum += v[i];
        if (which == Stat::Average)
            sum /= static_cast<long double>(v.size());
        reply = floatBits(static_cast<double>(sum));
        return true;
    }
    case Stat::Maxval: reply = floatBits(*std::max_element(v.begin(), v.end())); return true;
    case Stat::Minval: reply = floatBits(*std::min_element(v.begin(), v.end())); return true;
    case Stat::Maxmag: {
        double m = 0;
        for (double e : v)
            m = std::max(m, std::fabs(e));
        reply = floatBits(m);
        return true;
    }
    case Stat::MaxvalAt:
    case Stat::MinvalAt:
    case Stat::MaxmagAt: {
        // Visited from the last value to the first: among equal extremes the highest index
        // wins, unless value 0 holds the extreme.
        std::size_t best = 0;
        const bool mag = which == Stat::MaxmagAt;
        // For 2, 5, 5, 1 the search starts with 2, takes the 5 at index 2 and does not replace it
        // with the equal one at index 1, so the reply is 2. For 5, 1, 5 nothing beats value 0 and
        // the reply is 0.
        double bestV = mag ? std::fabs(v[0]) : v[0];
        for (std::size_t i = v.size(); i-- > 0;) {
            const double e = mag ? std::fabs(v[i]) : v[i];
            if (which == Stat::MinvalAt ? e < bestV : e > bestV) {
                bestV = e;
                best = i;
            }
        }
        reply = static_cast<std::uint32_t>(best);
        return true;
    }
    }
    return false;
}

// ---------------------------------------------------------------- filters

void Dev::fir() {
    if (!need(2))
        return;
    // The signal is on top and the coefficients below it; both stay on the stack. Inputs before
    // the first value count as zero: h = 1, 1 turns 1, 2, 3 into 1, 3, 5.
    const std::span<double> x = values(at(1));
    const std::span<double> h = values(at(2));
    // From the last output to the first, so each input is still there when it is needed.
    for (std::size_t i = x.size(); i-- > 0;) {
        double acc = 0;
        // Without coefficients h.size() - 1 wraps to the largest value and m becomes i. The second
        // loop condition then ends the sum at once, giving 0.
        const std::size_t m = std::min(h.size() - 1, i);
        for (std::size_t j = 0; j <= m && j < h.size(); ++j)
            acc += h[j] * x[i - j];
        x[i] = acc;
    }
}

void Dev::iir() {
    if (!need(3))
        return;
    const std::span<double> x = values(at(1));
    const std::span<double> a = values(at(2));
    const std::span<double> b = values(at(3));
    if (a.size() != b.size()) {
        setError(Err::Stack, text::kCoefSize);
        return;
    }
    if (b.empty()) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    // x is overwritten in ascending order, so x[i - k] is already an output below; the earlier
    // inputs have to come from this copy.
    m_scratch.assign(x.begin(), x.end());
    const std::vector<double>& in = m_scratch;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double acc = b[0] * in[i];
        const std::size_t kmax = std::min(b.size() - 1, i);
        // a[0] is not read, so the recursion treats it as 1. With b = 1, 0 and a = 1, -0.5 the
        // signal 1, 0, 0 becomes 1, 0.5, 0.25.
        for (std::size_t k = 1; k <= kmax; ++k)
            acc += b[k] * in[i - k] - a[k] * x[i - k];
        x[i] = acc;
    }
}

void Dev::firHistory() {
    if (!need(3))
        return;
    // Computes the same sum as fir(), but takes the inputs before x from hist instead of zeros, so
    // a signal filtered block by block comes out as if it were whole.
    const std::span<double> x = values(at(1));
    const std::span<double> h = values(at(2));
    const std::span<double> hist = values(at(3));
    if (hist.size() != h.size()) {
        setError(Err::Stack, text::kFirHistory);
        return;
    }
    const std::size_t c = h.size();
    if (c == 0) {
        std::fill(x.begin(), x.end(), 0.0);
        return;
    }
    // The input preceded by the c - 1 samples the history keeps (history[0] is not used).
    std::vector<double> ext(c - 1 + x.size());
    std::copy(hist.begin() + 1, hist.end(), ext.begin());
    std::copy(x.begin(), x.end(), ext.begin() + static_cast<std::ptrdiff_t>(c - 1));
    for (std::size_t i = 0; i < x.size(); ++i) {
        double acc = 0;
        for (std::size_t j = 0; j < c; ++j)
            acc += h[j] * ext[c - 1 + i - j];
        x[i] = acc;
    }
    // The last c - 1 inputs, oldest first, become the next call's history. Taking them from ext
    // also covers short blocks: with c = 4 and one new value 9, the kept 1, 2, 3 become 2, 3, 9.
    std::copy(ext.end() - static_cast<std::ptrdiff_t>(c - 1), ext.end(), hist.begin() + 1);
}

void Dev::iirHistory() {
    if (!need(5))
        return;
    const std::span<double> x = values(at(1));
    const std::span<double> a = values(at(2));
    const std::span<double> b = values(at(3));
    const std::span<double> yh = values(at(4));
    const std::span<double> xh = values(at(5));
    if (a.size() != b.size()) {
        setError(Err::Stack, text::kCoefSize);
        return;
    }
    if (yh.size() != xh.size()) {
        setError(Err::Stack, text::kHistorySize);
        return;
    }
    if (yh.size() != a.size()) {
        setError(Err::Stack, text::kBufferSize);
        return;
    }
    const std::size_t L = a.size();
    if (L == 0) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    std::vector<double> ex(L - 1 + x.size()), ey(L - 1 + x.size());
    std::copy(xh.begin() + 1, xh.end(), ex.begin());
    std::copy(yh.begin() + 1, yh.end(), ey.begin());
    std::copy(x.begin(), x.end(), ex.begin() + static_cast<std::ptrdiff_t>(L - 1));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::size_t at0 = L - 1 + i;
        double acc = b[0] * ex[at0];
        // The slots of ey before at0 hold either the output history or outputs this loop has
        // already stored, so i has to run upwards. As in iir(), a[0] is not read.
        for (std::size_t k = 1; k < L; ++k)
            acc += b[k] * ex[at0 - k] - a[k] * ey[at0 - k];
        ey[at0] = acc;
        x[i] = acc;
    }
    std::copy(ex.end() - static_cast<std::ptrdiff_t>(L - 1), ex.end(), xh.begin() + 1);
    std::copy(ey.end() - static_cast<std::ptrdiff_t>(L - 1), ey.end(), yh.begin() + 1);
}

void Dev::reverse() {
    if (!need(1))
        return;
    const std::span<double> v = values(m_stack.back());
    std::reverse(v.begin(), v.end());
}

void Dev::cumsum() {
    if (!need(1))
        return;
    const std::span<double> v = values(m_stack.back());
    for (std::size_t i = 1; i < v.size(); ++i)
        v[i] += v[i - 1];
}

// ---------------------------------------------------------------- generators

void Dev::fill(float start, float step) {
    if (!need(1))
        return;
    double acc = start;
    for (double& e : values(m_stack.back())) {
        e = acc;
        acc += step;
    }
}

void Dev::setAll(float x) {
    if (!need(1))
        return;
    const std::span<double> v = values(m_stack.back());
    std::fill(v.begin(), v.end(), static_cast<double>(x));
}

void Dev::tone(float f, float period) {
    if (!need(1))
        return;
    const std::span<double> v = values(m_stack.back());
    // The angle is computed afresh from i, so rounding does not build up. f = 1000 with period =
    // 250 advances a quarter cycle per value: 0, 1, 0, -1.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = std::sin(static_cast<double>(f) * 6.28318530717958e-6 * static_cast<double>(period) * static_cast<double>(i));
}

int Dev::nextRandom() { return m_rand.Next(); }

void Dev::random(Random kind) {
    if (!need(1))
        return;
    for (double& e : values(m_stack.back())) {
        if (kind == Random::Gauss) {
            // Twelve uniform values between 0 and 1 have a mean sum of 6 and a variance of 1, so
            // subtracting 6 gives roughly a standard normal value, limited to -6 to 6.
            double s = 0;
            for (int k = 0; k < 12; ++k)
                s += nextRandom() / 32767.0;
            e = s - 6.0;
        } else {
            const double u = nextRandom() / 32767.0;
            e = kind == Random::Flat ? u * 2.0 - 1.0 : u;
        }
    }
}

void Dev::make(std::int32_t index, float x) {
    if (!need(1))
        return;
    // The index counts within whole(), not within values() as in most commands here, and whatis()
    // reads back by the same index.
    const std::span<double> v = whole(m_stack.back());
    if (index < 0 || static_cast<std::size_t>(index) >= v.size()) {
        setError(Err::Stack, text::kValueIndex);
        return;
    }
    v[static_cast<std::size_t>(index)] = x;
}

bool Dev::whatis(std::int32_t index, float& x) {
    if (!need(1))
        return false;
    const std::span<double> v = whole(m_stack.back());
    if (index < 0 || static_cast<std::size_t>(index) >= v.size()) {
        setError(Err::Stack, text::kValueIndex);
        return false;
    }
    x = static_cast<float>(v[static_cast<std::size_t>(index)]);
    return true;
}

// ---------------------------------------------------------------- plot mapping

void Dev::plot(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, bool ownRange, float vminF,
               float vmaxF, bool keepCopy) {
    if (!need(1))
        return;
    const Array src = m_stack.back();
    const std::span<double> v = values(src);
    const auto n = static_cast<std::int64_t>(v.size());
    const std::int64_t c = static_cast<std::int64_t>(x1) - x0;
    double vmin = vminF, vmax = vmaxF;
    if (ownRange && n > 0) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        vmin = *lo;
        vmax = *hi;
    }
    // A zero or reversed column count, an empty signal or an empty value range cannot be mapped.
    if (c <= 0 || n == 0 || !(vmax != vmin)) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    // Above two values per column the signal is reduced to a minimum and a maximum for each
    // column; otherwise it is copied at full length. Room for the optional second buffer is
    // checked before anything is pushed.
    const bool reduce = 2 * c < n;
    const std::int64_t size = reduce ? 2 * c : src.len;
    if (!canPush(keepCopy ? 2 * size : size, keepCopy ? 2 : 1))
        return;
    if (reduce) {
        pushN(size);
        double* out = mem(m_stack.back());
        std::int64_t prevEnd = -1;
        for (std::int64_t k = 0; k < c; ++k) {
            // Each column starts just after the last one ended, so no value is skipped. For n = 10
            // and c = 3 the columns cover values 0 to 3, 4 to 6 and 7 to 9.
            const std::int64_t first = std::min(prevEnd + 1, n - 1);
            const std::int64_t last = std::min(n * (k + 1) / c, n - 1);
            double mn = v[static_cast<std::size_t>(first)], mx = mn;
            for (std::int64_t i = first + 1; i <= last; ++i) {
                mn = std::min(mn, v[static_cast<std::size_t>(i)]);
                mx = std::max(mx, v[static_cast<std::size_t>(i)]);
            }
            out[2 * k] = mn;
            out[2 * k + 1] = mx;
            prevEnd = std::max(prevEnd, last);
        }
    } else {
        qdup();
    }
    if (keepCopy)
        qdup();
    // vmin maps to y1 and vmax to y0, so larger values get smaller coordinates: with y0 = 0, y1 =
    // 100 and a range of -1 to 1 the scale is -50 and 0 lands on 50. The limits below expect y0
    // not above y1.
    const double scale = static_cast<double>(y0 - static_cast<std::int64_t>(y1)) / (vmax - vmin);
    for (double& e : values(m_stack.back())) {
        const double m = (e - vmin) * scale + y1;
        e = std::min(std::max(m, static_cast<double>(y0)), static_cast<double>(y1));
    }
}

// ---------------------------------------------------------------- resampling

void Dev::decimate(std::int32_t times) {
    if (!need(1))
        return;
    if (times < 0) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    const Array t = m_stack.back();
    double* p = mem(t);
    std::int64_t len = t.count();
    std::copy_n(p + t.first(), len, p);
    for (std::int32_t r = 0; r < times && len > 0; ++r) {
        // Each round keeps every second value and rounds the length down: 10 values become 5, then
        // 2, which are the old values 0 and 4. Nothing is averaged.
        len /= 2;
        for (std::int64_t k = 0; k < len; ++k)
            p[k] = p[2 * k];
    }
    setTopLength(len);
}

void Dev::interpol(std::int32_t times) {
    if (!need(1))
        return;
    const Array t = m_stack.back();
    const std::int64_t len0 = t.count();
    if (times < 0) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    // The final length is worked out and checked at each doubling before any value is touched, so
    // an overflow leaves the buffer as it was.
    std::int64_t final = len0;
    for (std::int32_t r = 0; r < times && final > 0; ++r) {
        final *= 2;
        if (t.start + final >= m_values) {
            setError(Err::Stack, text::kStackOverflow);
            return;
        }
    }
    double* p = mem(t);
    std::copy_n(p + t.first(), len0, p);
    for (std::int64_t len = len0; len > 0 && len < final; len *= 2) {
        // The last value has no right neighbour and is repeated. The rest is filled from the end
        // so that sources are read before they are overwritten: 1, 3 becomes 1, 2, 3, 3.
        p[2 * len - 1] = p[len - 1];
        for (std::int64_t j = 2 * len - 2; j >= 0; --j)
            p[j] = (j % 2 == 0) ? p[j / 2] : (p[(j - 1) / 2] + p[(j + 1) / 2]) / 2.0;
    }
    setTopLength(final);
}

void Dev::foldnadd(float threshold) {
    if (!need(2))
        return;
    Array& top = m_stack.back();
    const std::span<double> acc = values(at(2));
    const auto L = static_cast<std::int64_t>(acc.size());
    if (L == 0) {
        setError(Err::Stack, text::kIndexInCall);
        return;
    }
    const std::int64_t base = top.first();
    const std::int64_t segments = top.count() / L;
    const double* p = mem(top);
    m_narts = 0;
    for (std::int64_t s = 0; s < segments; ++s) {
        const std::int64_t lo = base + s * L;
        // top refers to the stack entry itself, so its range moves along with the segments and
        // stays on the last one afterwards. That is why base was read before the loop.
        top.lo = lo;
        top.hi = lo + L - 1;
        double peak = 0;
        for (std::int64_t i = 0; i < L; ++i)
            peak = std::max(peak, std::fabs(p[lo + i]));
        // A threshold of 0 or less turns rejection off, and a peak equal to the threshold is still
        // added. Rejected segments only raise m_narts.
        if (threshold > 0 && threshold < peak) {
            ++m_narts;
            continue;
        }
        for (std::int64_t i = 0; i < L; ++i)
            acc[static_cast<std::size_t>(i)] += p[lo + i];
    }
}

}  // namespace nuv
