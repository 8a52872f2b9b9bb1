#include "vld/butterworth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vld::filt {

namespace {

using C = std::complex<double>;
constexpr double kPi = std::numbers::pi;

bool finite(const C& c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); }

// The section as its users store it: finite, and its denominator 1 + a1 z^-1 + a2 z^-2 inside
// the stability triangle (|a2| < 1, |a1| < 1 + a2).
bool storable(const Section& s) {
    float b[3], a[3];
    for (int k = 0; k < 3; ++k) {
        b[k] = static_cast<float>(s.b[k]);
        a[k] = static_cast<float>(s.a[k]);
        if (!std::isfinite(b[k]) || !std::isfinite(a[k]))
            return false;
    }
    return std::fabs(double(a[2])) < 1.0 && std::fabs(double(a[1])) < 1.0 + double(a[2]);
}

}  // namespace

// A negative gain has no real root to spread over the sections.
bool usableGain(double gain) { return gain >= 0 && std::isfinite(gain); }

Result butterworth(Type type, int n, double F, double bw, double gain, std::vector<Section>& out) {
    if (n < 1)
        return kNotReal;
    if (!usableGain(gain))
        return kBadGain;
    const bool band = type == Type::Bandpass || type == Type::Bandstop;
    const int order = band ? n : 2 * n;
    if (band && order > 50)
        return kTooManyPoles;

    // Step 4: edges pre-warped for the bilinear constant 4.
    const double r = std::pow(2.0, bw / 2);
    double wc = 0, lo = 0, hi = 0;
    switch (type) {
    case Type::Lowpass:
    case Type::Highpass: wc = 4 * std::tan(kPi * F / 2); break;
    case Type::Bandpass:
        lo = 4 * std::tan(kPi * (F / r) / 2);
        hi = 4 * std::tan(kPi * (F * r) / 2);
        break;
    case Type::Bandstop: {
        const double w0 = 4 * std::tan(kPi * F / 2);
        lo = w0 / r;
        hi = w0 * r;
        break;
    }
    }

    // Steps 5 and 6: the prototype poles of the upper half plane (and -1 for an odd order),
    // each transformed; a pole's conjugate is taken as its pair's second pole, so the poles
    // stand in conjugate pairs: 2n of them in every case.
    std::vector<C> poles;
    const double B = hi - lo, W = hi * lo;
    const auto transform = [&](const C& p, bool real) {
        switch (type) {
        case Type::Lowpass: poles.push_back(wc * p); poles.push_back(std::conj(wc * p)); break;
        case Type::Highpass: poles.push_back(wc / p); poles.push_back(std::conj(wc / p)); break;
        default: {
            const C q = type == Type::Bandpass ? p * (B / 2) : (B / 2) / p;
            const C root = std::sqrt(q * q - W);
            if (real) {
                poles.push_back(q + root);
                poles.push_back(q - root);
            } else {
                for (const C& t : {q + root, q - root}) {
                    poles.push_back(t);
                    poles.push_back(std::conj(t));
                }
            }
            break;
        }
        }
    };
    for (int k = 1; k < order; k += 2) {
        const double a = k * kPi / (2.0 * order);
        transform(C(-std::sin(a), std::cos(a)), false);
    }
    if (order % 2 == 1)
        transform(C(-1, 0), true);
    // Step 7: bilinear transform.
    for (C& p : poles)
        p = (4.0 + p) / (4.0 - p);
    // Step 8: zeros.
    std::vector<C> zeros;
    for (int i = 0; i < 2 * n; ++i) {
        switch (type) {
        case Type::Lowpass: zeros.emplace_back(-1, 0); break;
        case Type::Highpass: zeros.emplace_back(1, 0); break;
        case Type::Bandpass: zeros.emplace_back(i % 2 == 0 ? -1 : 1, 0); break;
        case Type::Bandstop: zeros.emplace_back(std::cos(kPi * F), i % 2 == 0 ? std::sin(kPi * F) : -std::sin(kPi * F)); break;
        }
    }
    // Step 9: the magnitude at the reference angle.
    const double angle = type == Type::Highpass ? kPi : type == Type::Bandpass ? kPi * F : 0.0;
    const C z = std::polar(1.0, angle);
    C num = 1, den = 1;
    for (const C& q : zeros)
        num *= z - q;
    for (const C& p : poles)
        den *= z - p;
    const double h = std::abs(num / den);
    if (!(h > 0) || !std::isfinite(h))
        return kZeroResponse;

    // Step 10: pair the reversed poles and the zeros into sections.
    std::reverse(poles.begin(), poles.end());
    const double x = std::pow(h, -1.0 / n);
    const double spread = gain != 1 ? std::pow(gain, 1.0 / (2.0 * n)) : 1.0;
    std::vector<Section> made;
    for (int s = 0; s < n; ++s) {
        const C p = poles[static_cast<std::size_t>(2 * s)], q = poles[static_cast<std::size_t>(2 * s + 1)];
        const C zp = zeros[static_cast<std::size_t>(2 * s)], zq = zeros[static_cast<std::size_t>(2 * s + 1)];
        const C ps = p + q, pp = p * q, zs = zp + zq, zz = zp * zq;
        for (const C& c : {ps, pp, zs, zz})
            if (!finite(c) || std::fabs(c.imag()) > 1e-6)
                return kNotReal;
        Section sec{};
        sec.a[0] = 1;
        sec.a[1] = -ps.real();
        sec.a[2] = pp.real();
        // Step 11: the gain spread over the sections.
        sec.b[0] = x * spread;
        sec.b[1] = -x * zs.real() * spread;
        sec.b[2] = x * zz.real() * spread;
        if (!storable(sec))
            return kUnstable;
        made.push_back(sec);
    }
    out = std::move(made);
    return kOk;
}

}  // namespace vld::filt
