/*
 * Checks the filter designer by what its output does, not by its coefficients. A helper evaluates
 * the returned chain of second-order sections on the unit circle, and the tests compare the
 * magnitude at chosen angles with the expected gain. The last test looks at refused designs: their
 * error codes and the untouched output vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "vld/butterworth.h"

namespace {

using vld::filt::Section;
using vld::filt::Type;

std::complex<double> response(const std::vector<Section>& s, double angle) {
    // z1 is z to the power -1 at this angle, in radians per sample: 0 is DC and pi is half the
    // sampling rate. The sections run in series, so their ratios multiply.
    const std::complex<double> z1 = std::polar(1.0, -angle);
    std::complex<double> h = 1;
    for (const Section& x : s)
        h *= (x.b[0] + x.b[1] * z1 + x.b[2] * z1 * z1) / (x.a[0] + x.a[1] * z1 + x.a[2] * z1 * z1);
    return h;
}

TEST(Butterworth, UnityAtTheReferenceFrequency) {
    const double pi = std::numbers::pi;
    struct Row {
        Type type;
        int sections;
        // F is a fraction of half the sampling rate, so 0.5 puts the edge at pi * 0.5. bw is a
        // width in octaves, 0 for the types without a band.
        double F, bw, refAngle, stopAngle;
    };
    const Row rows[] = {
        {Type::Lowpass, 2, 0.5, 0, 0, pi * 0.95},
        {Type::Lowpass, 5, 0.1, 0, 0, pi * 0.5},
        {Type::Highpass, 3, 0.3, 0, pi, 0.01},
        {Type::Bandpass, 4, 0.2, 1, pi * 0.2, pi * 0.8},
        {Type::Bandstop, 4, 0.2, 0.5, 0, pi * 0.2},
    };
    for (const Row& r : rows) {
        std::vector<Section> s;
        ASSERT_EQ(vld::filt::butterworth(r.type, r.sections, r.F, r.bw, 1, s), vld::filt::kOk);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(r.sections));
        EXPECT_NEAR(std::abs(response(s, r.refAngle)), 1.0, 1e-9) << static_cast<int>(r.type);
        EXPECT_LT(std::abs(response(s, r.stopAngle)), 0.05) << static_cast<int>(r.type);
    }
}

TEST(Butterworth, HalfPowerAtTheCutoffAndGainSpread) {
    std::vector<Section> s, g;
    ASSERT_EQ(vld::filt::butterworth(Type::Lowpass, 3, 0.25, 0, 1, s), vld::filt::kOk);
    // Half the power is an amplitude of sqrt(0.5), about 0.7071.
    EXPECT_NEAR(std::abs(response(s, std::numbers::pi * 0.25)), std::sqrt(0.5), 1e-9);
    ASSERT_EQ(vld::filt::butterworth(Type::Lowpass, 3, 0.25, 0, 9, g), vld::filt::kOk);
    EXPECT_NEAR(std::abs(response(g, 0)), 3.0, 1e-9);  // the square root of the gain
}

TEST(Butterworth, RefusedDesignsLeaveTheOutputAlone) {
    // The marked coefficient stands for a caller's earlier design; size and mark are checked after
    // the refusals.
    std::vector<Section> s(1);
    s[0].b[0] = 42;
    EXPECT_EQ(vld::filt::butterworth(Type::Bandpass, 51, 0.2, 1, 1, s), vld::filt::kTooManyPoles);
    EXPECT_EQ(vld::filt::butterworth(Type::Lowpass, 2, 0.0, 0, 1, s), vld::filt::kZeroResponse);
    // No finite or no stable design as 32-bit floats: a gain with no real root to spread, a
    // band of a billionth of an octave (poles on the circle), one of 40 octaves (outside).
    for (const double gain : {-1.0, -4.0, std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_EQ(vld::filt::butterworth(Type::Lowpass, 5, 0.3, 0, gain, s), vld::filt::kBadGain) << gain;
    EXPECT_EQ(vld::filt::butterworth(Type::Bandpass, 2, 0.3, 1e-9, 1, s), vld::filt::kUnstable);
    EXPECT_EQ(vld::filt::butterworth(Type::Bandstop, 2, 0.3, 1e-9, 1, s), vld::filt::kUnstable);
    EXPECT_EQ(vld::filt::butterworth(Type::Bandstop, 2, 0.3, 40, 1, s), vld::filt::kUnstable);
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].b[0], 42);
}

}  // namespace
