/*
 * Transforms real signals of power-of-two length n in place by treating them as N = n / 2 complex
 * values. forward() runs the complex transform and then splits the result into the real signal's
 * spectrum; inverse() undoes the split first and then transforms back. Neither scales, so a round
 * trip multiplies by n / 2. forLength() hands out shared read-only plans holding the twiddle
 * tables, while the caller supplies a work buffer of n doubles. A global switch chooses between
 * vector and plain loops, which read the same tables and keep the same data layout.
 */
#include "RealFft.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nuv {

namespace {

using C = RealFft::Cplx;

inline C add(C a, C b) { return {a.re + b.re, a.im + b.im}; }
inline C sub(C a, C b) { return {a.re - b.re, a.im - b.im}; }
inline C mul(C a, C w) { return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re}; }
// Multiplication by the conjugate twiddle, for the inverse direction.
inline C mulc(C a, C w) { return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im}; }

// The exponent is positive: unitRoot(1, 4) is i. The forward transform therefore sums with
// e^(+i...), which gives a sine a positive imaginary part, and the inverse uses the conjugates.
C unitRoot(std::size_t k, std::size_t m) {
    const double t = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(m);
    return {std::cos(t), std::sin(t)};
}

#if defined(__x86_64__)
// The same passes with AVX2 and FMA, two complex points per register, chosen at run time on
// processors that have them.
#define NUV_AVX2 __attribute__((target("avx2,fma")))

// wr and wi must hold each twiddle part twice, side by side. With re and im swapped in the second
// product, fmaddsub subtracts in the even slots and adds in the odd ones, giving re*wr - im*wi and
// im*wr + re*wi.
NUV_AVX2 inline __m256d cmulv(__m256d a, __m256d wr, __m256d wi) {
    return _mm256_fmaddsub_pd(a, wr, _mm256_mul_pd(_mm256_permute_pd(a, 0x5), wi));
}

// J v with J = i forward, -i inverse.
template <bool Inverse>
NUV_AVX2 inline __m256d mulJ(__m256d v) {
    const __m256d sw = _mm256_permute_pd(v, 0x5);
    // After the swap a value reads (im, re). Flipping the sign of the first slot gives i v = (-im,
    // re), flipping the second gives -i v = (im, -re). _mm256_set_pd lists the highest slot first.
    const __m256d mask = Inverse ? _mm256_set_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    return _mm256_xor_pd(sw, mask);
}

inline double* dp(C* c) { return reinterpret_cast<double*>(c); }
inline const double* dp(const C* c) { return reinterpret_cast<const double*>(c); }

template <bool Inverse>
NUV_AVX2 inline void butterfly(__m256d a, __m256d b, __m256d c, __m256d d, __m256d w1r, __m256d w1i, __m256d w2r,
                               __m256d w2i, __m256d w3r, __m256d w3i, __m256d& o0, __m256d& o1, __m256d& o2,
                               __m256d& o3) {
    // A four-point transform whose outputs are multiplied by the twiddles afterwards. The caller
    // passes w1i to w3i already negated for the inverse, so only J depends on the direction here.
    const __m256d apc = _mm256_add_pd(a, c), amc = _mm256_sub_pd(a, c);
    const __m256d bpd = _mm256_add_pd(b, d), jbmd = mulJ<Inverse>(_mm256_sub_pd(b, d));
    o0 = _mm256_add_pd(apc, bpd);
    o1 = cmulv(_mm256_add_pd(amc, jbmd), w1r, w1i);
    o2 = cmulv(_mm256_sub_pd(apc, bpd), w2r, w2i);
    o3 = cmulv(_mm256_sub_pd(amc, jbmd), w3r, w3i);
}

// N at least 8.
template <bool Inverse>
NUV_AVX2 void complexFftAvx2(const C* tw, std::size_t N, C* x, C* y) {
    C* const data = x;
    std::size_t m = N;
    std::size_t s = 1;
    // The inverse multiplies by conjugate twiddles.
    const __m256d conj = _mm256_set1_pd(Inverse ? -1.0 : 1.0);
    // Throughout, m * s equals N: m is the length still to be transformed and s the number of
    // interleaved transforms. Each pass uses 3 * m / 4 twiddles and swaps the buffers, so data has
    // to remember where the result belongs.
    while (m >= 4) {
        const std::size_t m4 = m / 4;
        const C* t1 = tw;
        const C* t2 = tw + m4;
        const C* t3 = tw + 2 * m4;
        if (s == 1) {
            // Two neighbouring p at once; their four outputs each are regrouped by halves.
            for (std::size_t p = 0; p < m4; p += 2) {
                const __m256d a = _mm256_loadu_pd(dp(x + p));
                const __m256d b = _mm256_loadu_pd(dp(x + p + m4));
                const __m256d c = _mm256_loadu_pd(dp(x + p + 2 * m4));
                const __m256d d = _mm256_loadu_pd(dp(x + p + 3 * m4));
                const __m256d W1 = _mm256_loadu_pd(dp(t1 + p));
                const __m256d W2 = _mm256_loadu_pd(dp(t2 + p));
                const __m256d W3 = _mm256_loadu_pd(dp(t3 + p));
                __m256d o0, o1, o2, o3;
                butterfly<Inverse>(a, b, c, d, _mm256_movedup_pd(W1), _mm256_mul_pd(_mm256_permute_pd(W1, 0xF), conj),
                                   _mm256_movedup_pd(W2), _mm256_mul_pd(_mm256_permute_pd(W2, 0xF), conj),
                                   _mm256_movedup_pd(W3), _mm256_mul_pd(_mm256_permute_pd(W3, 0xF), conj), o0, o1,
                                   o2, o3);
                double* out = dp(y + 4 * p);
                // Each of o0 to o3 holds the result for p in its low half and for p + 1 in its
                // high half. 0x20 joins the low halves into y[4p] onwards, 0x31 the high halves
                // into the four places after them.
                _mm256_storeu_pd(out, _mm256_permute2f128_pd(o0, o1, 0x20));
                _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(o2, o3, 0x20));
                _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(o0, o1, 0x31));
                _mm256_storeu_pd(out + 12, _mm256_permute2f128_pd(o2, o3, 0x31));
            }
        } else {
            for (std::size_t p = 0; p < m4; ++p) {
                const __m256d w1r = _mm256_set1_pd(t1[p].re), w1i = _mm256_mul_pd(_mm256_set1_pd(t1[p].im), conj);
                const __m256d w2r = _mm256_set1_pd(t2[p].re), w2i = _mm256_mul_pd(_mm256_set1_pd(t2[p].im), conj);
                const __m256d w3r = _mm256_set1_pd(t3[p].re), w3i = _mm256_mul_pd(_mm256_set1_pd(t3[p].im), conj);
                const double* xa = dp(x + s * p);
                const double* xb = dp(x + s * (p + m4));
                const double* xc = dp(x + s * (p + 2 * m4));
                const double* xd = dp(x + s * (p + 3 * m4));
                double* ya = dp(y + s * 4 * p);
                double* yb = ya + 2 * s;
                double* yc = yb + 2 * s;
                double* yd = yc + 2 * s;
                // s is a multiple of 4 here, so steps of two complex values leave no remainder.
                for (std::size_t q = 0; q < 2 * s; q += 4) {
                    __m256d o0, o1, o2, o3;
                    butterfly<Inverse>(_mm256_loadu_pd(xa + q), _mm256_loadu_pd(xb + q), _mm256_loadu_pd(xc + q),
                                       _mm256_loadu_pd(xd + q), w1r, w1i, w2r, w2i, w3r, w3i, o0, o1, o2, o3);
                    _mm256_storeu_pd(ya + q, o0);
                    _mm256_storeu_pd(yb + q, o1);
                    _mm256_storeu_pd(yc + q, o2);
                    _mm256_storeu_pd(yd + q, o3);
                }
            }
        }
        tw += 3 * m4;
        std::swap(x, y);
        m = m4;
        s *= 4;
    }
    // s is at least 4 here.
    if (m == 2) {
        // When x is already data, this runs in place, which works because both inputs are loaded
        // before either store. N = 8 arrives here after one pass with x in the work buffer, N = 32
        // after two with x back in data.
        double* out = dp(data);
        const double* in = dp(x);
        for (std::size_t q = 0; q < 2 * s; q += 4) {
            const __m256d a = _mm256_loadu_pd(in + q), b = _mm256_loadu_pd(in + 2 * s + q);
            _mm256_storeu_pd(out + q, _mm256_add_pd(a, b));
            _mm256_storeu_pd(out + 2 * s + q, _mm256_sub_pd(a, b));
        }
    } else if (x != data) {
        // An odd number of passes leaves the result in the work buffer, as for N = 64 with three.
        std::copy_n(x, s, data);
    }
}

// The split steps for pairs k, k+1 and N-k, N-k-1 at once; returns the first k left for the
// plain loop.
NUV_AVX2 std::size_t splitForwardAvx2(C* z, const C* rw, std::size_t N) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d negOdd = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 1;
    // The bound keeps the two blocks apart. For N = 8, k = 1 handles 1, 2 together with 6, 7; k =
    // 3 then fails the test and is returned, leaving 3 with 5 and the middle value 4 to the plain
    // loop.
    for (; k + 1 < N / 2; k += 2) {
        const std::size_t j = N - k - 1;
        const __m256d zk = _mm256_loadu_pd(dp(z + k));
        const __m256d zjv = _mm256_loadu_pd(dp(z + j));
        const __m256d zj = _mm256_permute2f128_pd(zjv, zjv, 1);
        const __m256d sum = _mm256_add_pd(zk, zj), dif = _mm256_sub_pd(zk, zj);
        // Mask 0xA takes the odd slots from the second operand, so e gets the sum of the real
        // parts and the difference of the imaginary parts. That is zk plus the conjugate of zj,
        // halved.
        const __m256d e = _mm256_mul_pd(_mm256_blend_pd(sum, dif, 0xA), half);
        const __m256d o = _mm256_mul_pd(
            _mm256_xor_pd(_mm256_permute_pd(_mm256_blend_pd(dif, sum, 0xA), 0x5), negOdd), half);
        const __m256d w = _mm256_loadu_pd(dp(rw + k));
        const __m256d wo = cmulv(o, _mm256_movedup_pd(w), _mm256_permute_pd(w, 0xF));
        _mm256_storeu_pd(dp(z + k), _mm256_add_pd(e, wo));
        const __m256d d = _mm256_xor_pd(_mm256_sub_pd(e, wo), negOdd);
        _mm256_storeu_pd(dp(z + j), _mm256_permute2f128_pd(d, d, 1));
    }
    return k;
}

NUV_AVX2 std::size_t splitInverseAvx2(C* z, const C* rw, std::size_t N) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d negOdd = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 1;
    for (; k + 1 < N / 2; k += 2) {
        const std::size_t j = N - k - 1;
        const __m256d xk = _mm256_loadu_pd(dp(z + k));
        const __m256d xjv = _mm256_loadu_pd(dp(z + j));
        const __m256d xj = _mm256_permute2f128_pd(xjv, xjv, 1);
        const __m256d sum = _mm256_add_pd(xk, xj), dif = _mm256_sub_pd(xk, xj);
        const __m256d e = _mm256_mul_pd(_mm256_blend_pd(sum, dif, 0xA), half);
        const __m256d v = _mm256_mul_pd(_mm256_blend_pd(dif, sum, 0xA), half);
        const __m256d w = _mm256_loadu_pd(dp(rw + k));
        // Flipping the sign of the imaginary twiddle parts multiplies by conj(w). The next step
        // needs i times o, hence mulJ<false> although this is the inverse.
        const __m256d o = cmulv(v, _mm256_movedup_pd(w), _mm256_xor_pd(_mm256_permute_pd(w, 0xF), _mm256_set1_pd(-0.0)));
        const __m256d io = mulJ<false>(o);
        _mm256_storeu_pd(dp(z + k), _mm256_add_pd(e, io));
        const __m256d d = _mm256_xor_pd(_mm256_sub_pd(e, io), negOdd);
        _mm256_storeu_pd(dp(z + j), _mm256_permute2f128_pd(d, d, 1));
    }
    return k;
}

// Has to be defined before g_avx2, whose initial value reads it.
const bool g_hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
std::atomic<bool> g_avx2{
#if defined(__x86_64__)
    g_hasAvx2
#else
    false
#endif
};

}  // namespace

RealFft::RealFft(std::size_t n) : m_n(n), m_N(n / 2) {
    // Each pass gets three runs of m / 4 twiddles, for w^p, w^2p and w^3p, in the order the passes
    // consume them. N = 16 stores 12 for m = 16 and 3 for m = 4.
    for (std::size_t m = m_N; m >= 4; m /= 4)
        for (std::size_t r = 1; r <= 3; ++r)
            for (std::size_t p = 0; p < m / 4; ++p)
                m_tw.push_back(unitRoot(r * p, m));
    m_rw.reserve(m_N / 2 + 1);
    for (std::size_t k = 0; k <= m_N / 2; ++k)
        m_rw.push_back(unitRoot(k, m_n));
}

// Stockham radix-4 passes (a final radix-2 pass when the length is not a power of four):
// every pass reads one buffer and writes the other in natural order, so no bit reversal is
// needed. The result ends in x.
template <bool Inverse>
void RealFft::complexFft(Cplx* x, Cplx* y) const {
#if defined(__x86_64__)
    // The first vector pass takes two p at a time, so m / 4 must be at least 2.
    if (g_avx2 && m_N >= 8) {
        complexFftAvx2<Inverse>(m_tw.data(), m_N, x, y);
        return;
    }
#endif
    Cplx* const data = x;
    std::size_t m = m_N;
    std::size_t s = 1;
    const Cplx* tw = m_tw.data();
    while (m >= 4) {
        const std::size_t m4 = m / 4;
        for (std::size_t p = 0; p < m4; ++p) {
            const C w1 = tw[p], w2 = tw[m4 + p], w3 = tw[2 * m4 + p];
            const C* xa = x + s * p;
            const C* xb = xa + s * m4;
            const C* xc = xb + s * m4;
            const C* xd = xc + s * m4;
            C* ya = y + s * 4 * p;
            C* yb = ya + s;
            C* yc = yb + s;
            C* yd = yc + s;
            for (std::size_t q = 0; q < s; ++q) {
                const C a = xa[q], b = xb[q], c = xc[q], d = xd[q];
                const C apc = add(a, c), amc = sub(a, c), bpd = add(b, d), bmd = sub(b, d);
                // J (b - d) with J = i forward, -i inverse.
                const C jbmd = Inverse ? C{bmd.im, -bmd.re} : C{-bmd.im, bmd.re};
                ya[q] = add(apc, bpd);
                if (Inverse) {
                    yb[q] = mulc(add(amc, jbmd), w1);
                    yc[q] = mulc(sub(apc, bpd), w2);
                    yd[q] = mulc(sub(amc, jbmd), w3);
                } else {
                    yb[q] = mul(add(amc, jbmd), w1);
                    yc[q] = mul(sub(apc, bpd), w2);
                    yd[q] = mul(sub(amc, jbmd), w3);
                }
            }
        }
        tw += 3 * m4;
        std::swap(x, y);
        m = m4;
        s *= 4;
    }
    if (m == 2) {
        Cplx* out = data;
        for (std::size_t q = 0; q < s; ++q) {
            const C a = x[q], b = x[q + s];
            out[q] = add(a, b);
            out[q + s] = sub(a, b);
        }
    } else if (x != data) {
        for (std::size_t q = 0; q < s; ++q)
            data[q] = x[q];
    }
}

void RealFft::forward(double* a, double* work) const {
    auto* z = reinterpret_cast<Cplx*>(a);
    complexFft<false>(z, reinterpret_cast<Cplx*>(work));
    const double r0 = z[0].re, i0 = z[0].im;
    // The terms at zero and at half the sample rate are both real, so they share the first complex
    // slot. For 1, 2, 3, 4 the transform gives z[0] = 4 + 6i, hence 10 and -2.
    a[0] = r0 + i0;
    a[1] = r0 - i0;
    std::size_t k = 1;
#if defined(__x86_64__)
    if (g_avx2)
        k = splitForwardAvx2(z, m_rw.data(), m_N);
#endif
    // X[k] = E + wO and X[N-k] = conj(E - wO), with E and O the transforms of the even and
    // odd samples recovered from Z[k] and Z[N-k].
    for (; k <= m_N / 2; ++k) {
        // At k = N / 2 both indices name the same slot. The two stores then write the same value
        // within rounding, so the middle term needs no case of its own.
        const std::size_t j = m_N - k;
        const C zk = z[k], zj = z[j];
        const C e{0.5 * (zk.re + zj.re), 0.5 * (zk.im - zj.im)};
        const C o{0.5 * (zk.im + zj.im), -0.5 * (zk.re - zj.re)};
        const C wo = mul(o, m_rw[k]);
        z[k] = add(e, wo);
        const C d = sub(e, wo);
        z[j] = {d.re, -d.im};
    }
}

void RealFft::inverse(double* a, double* work) const {
    auto* z = reinterpret_cast<Cplx*>(a);
    const double x0 = a[0], xh = a[1];
    z[0] = {0.5 * (x0 + xh), 0.5 * (x0 - xh)};
    std::size_t k = 1;
#if defined(__x86_64__)
    if (g_avx2)
        k = splitInverseAvx2(z, m_rw.data(), m_N);
#endif
    // Z[k] = E + iO and Z[N-k] = conj(E - iO), with E = (X[k] + conj X[N-k]) / 2 and
    // O = (X[k] - conj X[N-k]) conj(w) / 2.
    for (; k <= m_N / 2; ++k) {
        const std::size_t j = m_N - k;
        const C xk = z[k], xj = z[j];
        const C e{0.5 * (xk.re + xj.re), 0.5 * (xk.im - xj.im)};
        const C o = mulc({0.5 * (xk.re - xj.re), 0.5 * (xk.im + xj.im)}, m_rw[k]);
        z[k] = {e.re - o.im, e.im + o.re};
        z[j] = {e.re + o.im, -(e.im - o.re)};
    }
    // Continuing the example of forward(), the spectrum 10, -2, -2, -2 is turned back into z = 4 +
    // 6i, -2 - 2i, and this pass yields 2, 4, 6, 8: the input times n / 2 = 2.
    complexFft<true>(z, reinterpret_cast<Cplx*>(work));
}

bool RealFft::useVectorUnits(bool on) {
#if defined(__x86_64__)
    // Asking for vector units on a processor without them leaves them off, which the returned
    // state shows. The switch affects all plans.
    g_avx2.store(on && g_hasAvx2);
#else
    (void)on;
#endif
    return g_avx2.load();
}

std::shared_ptr<const RealFft> RealFft::forLength(std::size_t n) {
    // One slot per power of two up to 2^31: enough for any buffer the stack memory can hold.
    static std::mutex lock;
    static std::array<std::shared_ptr<const RealFft>, 32> plans;
    // Lengths below 2 and those with more than one bit set get no plan: 12 & 11 is 8, so 12
    // returns null.
    if (n < 2 || (n & (n - 1)) != 0)
        return nullptr;
    const auto bit = static_cast<std::size_t>(std::countr_zero(n));
    if (bit >= plans.size())
        return nullptr;
    // Held while a plan is built, so each length is built once even if several threads ask for it
    // together.
    std::lock_guard g(lock);
    if (!plans[bit])
        plans[bit] = std::make_shared<const RealFft>(n);
    return plans[bit];
}

}  // namespace nuv
