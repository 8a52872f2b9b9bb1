#pragma once
// Real discrete Fourier transform of a power-of-two length in the card's packed layout:
// forward gives a[0] = R[0], a[1] = R[n/2], a[2k] = R[k], a[2k+1] = I[k] with
// R[k] = sum a[j] cos(2 pi j k / n) and I[k] = sum a[j] sin(2 pi j k / n); the inverse takes
// that layout back to n/2 times the signal. Both run in place on n doubles.
#include <cstddef>
#include <memory>
#include <vector>

namespace nuv {

class RealFft {
public:
    // n: a power of two, at least 2.
    explicit RealFft(std::size_t n);

    std::size_t size() const { return m_n; }
    // work: scratch of at least n doubles, not aliasing a.
    void forward(double* a, double* work) const;
    void inverse(double* a, double* work) const;

    // Plans are immutable and shared; the first request for a length builds its tables.
    static std::shared_ptr<const RealFft> forLength(std::size_t n);

    // The vector passes are used where the processor has them; off selects the plain passes
    // (both give the same results within rounding). Returns whether vector passes are in use.
    static bool useVectorUnits(bool on);

    struct Cplx {
        double re, im;
    };

private:
    template <bool Inverse>
    void complexFft(Cplx* x, Cplx* y) const;

    std::size_t m_n;  // real points
    std::size_t m_N;  // complex points, n / 2
    // Per radix-4 pass of length m: W^p for p below m/4, then W^2p, then W^3p; W = e^(2 pi i / m).
    std::vector<Cplx> m_tw;
    // e^(2 pi i k / n) for k up to n/4, for the split between real and complex halves.
    std::vector<Cplx> m_rw;
};

}  // namespace nuv
