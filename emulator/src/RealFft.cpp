#include "RealFft.h"

#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

namespace nuv {

namespace {

using C = RealFft::Cplx;

inline C add(C a, C b) { return {a.re + b.re, a.im + b.im}; }
inline C sub(C a, C b) { return {a.re - b.re, a.im - b.im}; }
inline C mul(C a, C w) { return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re}; }
// Multiplication by the conjugate twiddle, for the inverse direction.
inline C mulc(C a, C w) { return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im}; }

C unitRoot(std::size_t k, std::size_t m) {
    const double t = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(m);
    return {std::cos(t), std::sin(t)};
}

}  // namespace

RealFft::RealFft(std::size_t n) : m_n(n), m_N(n / 2) {
    for (std::size_t m = m_N; m >= 4; m /= 4)
        for (std::size_t p = 0; p < m / 4; ++p) {
            m_tw.push_back(unitRoot(p, m));
            m_tw.push_back(unitRoot(2 * p, m));
            m_tw.push_back(unitRoot(3 * p, m));
        }
    m_rw.reserve(m_N / 2 + 1);
    for (std::size_t k = 0; k <= m_N / 2; ++k)
        m_rw.push_back(unitRoot(k, m_n));
}

// Stockham radix-4 passes (a final radix-2 pass when the length is not a power of four):
// every pass reads one buffer and writes the other in natural order, so no bit reversal is
// needed. The result ends in x.
template <bool Inverse>
void RealFft::complexFft(Cplx* x, Cplx* y) const {
    Cplx* const data = x;
    std::size_t m = m_N;
    std::size_t s = 1;
    const Cplx* tw = m_tw.data();
    while (m >= 4) {
        const std::size_t m4 = m / 4;
        for (std::size_t p = 0; p < m4; ++p) {
            const C w1 = tw[3 * p], w2 = tw[3 * p + 1], w3 = tw[3 * p + 2];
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
    a[0] = r0 + i0;
    a[1] = r0 - i0;
    // X[k] = E + wO and X[N-k] = conj(E - wO), with E and O the transforms of the even and
    // odd samples recovered from Z[k] and Z[N-k].
    for (std::size_t k = 1; k <= m_N / 2; ++k) {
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
    // Z[k] = E + iO and Z[N-k] = conj(E - iO), with E = (X[k] + conj X[N-k]) / 2 and
    // O = (X[k] - conj X[N-k]) conj(w) / 2.
    for (std::size_t k = 1; k <= m_N / 2; ++k) {
        const std::size_t j = m_N - k;
        const C xk = z[k], xj = z[j];
        const C e{0.5 * (xk.re + xj.re), 0.5 * (xk.im - xj.im)};
        const C o = mulc({0.5 * (xk.re - xj.re), 0.5 * (xk.im + xj.im)}, m_rw[k]);
        z[k] = {e.re - o.im, e.im + o.re};
        z[j] = {e.re + o.im, -(e.im - o.re)};
    }
    complexFft<true>(z, reinterpret_cast<Cplx*>(work));
}

std::shared_ptr<const RealFft> RealFft::forLength(std::size_t n) {
    // One slot per power of two up to 2^31: enough for any buffer the stack memory can hold.
    static std::mutex lock;
    static std::array<std::shared_ptr<const RealFft>, 32> plans;
    if (n < 2 || (n & (n - 1)) != 0)
        return nullptr;
    const auto bit = static_cast<std::size_t>(std::countr_zero(n));
    if (bit >= plans.size())
        return nullptr;
    std::lock_guard g(lock);
    if (!plans[bit])
        plans[bit] = std::make_shared<const RealFft>(n);
    return plans[bit];
}

}  // namespace nuv
