// rfft and rift against a plain discrete Fourier transform summed in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "RealFft.h"
#include "Rig.h"
#include "Texts.h"

using nuvtest::Rig;
namespace text = nuv::text;

namespace {

// The fixed seed makes a failing length repeatable from run to run.
std::vector<double> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& e : v)
        e = u(gen);
    return v;
}

// The bins checked: all of them for short transforms, a spread including both ends otherwise
// (a plain transform of every bin of 65536 points would take minutes).
std::vector<std::size_t> binsToCheck(std::size_t half) {
    std::vector<std::size_t> k;
    if (half <= 512) {
        for (std::size_t i = 0; i < half; ++i)
            k.push_back(i);
        return k;
    }
    for (std::size_t i = 0; i < 24; ++i)
        k.push_back(i);
    // Counts down from half - 1 to half - 24. With half a power of two above 512, this can't
    // overlap the first 24 bins.
    for (std::size_t i = 1; i <= 24; ++i)
        k.push_back(half - i);
    // Seeded by half, so two calls with the same half pick the same bins; repeats among the picks
    // only cost time.
    std::mt19937 gen(static_cast<unsigned>(half));
    std::uniform_int_distribution<std::size_t> pick(0, half - 1);
    for (int i = 0; i < 48; ++i)
        k.push_back(pick(gen));
    return k;
}

// R[k] = sum x[j] cos(2 pi j k / n), I[k] = sum x[j] sin(2 pi j k / n), the angle reduced
// exactly with j k mod n.
void dft(const std::vector<double>& x, std::size_t k, double& re, double& im) {
    const std::size_t n = x.size();
    double r = 0, i = 0;
    for (std::size_t j = 0; j < n; ++j) {
        // The product is reduced as an integer, before pi brings in rounding: for n = 8, j = 5, k
        // = 3 it is 15 mod 8 = 7, seven eighths of a turn. Unreduced, the rounding error of the
        // angle would grow with j k.
        const double t = 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
        r += x[j] * std::cos(t);
        i += x[j] * std::sin(t);
    }
    re = r;
    im = i;
}

}  // namespace

TEST(RealFft, ForwardMatchesPlainTransformForEveryPowerOfTwo) {
    for (std::size_t n = 2; n <= 65536; n *= 2) {
        const auto x = randomSignal(n, static_cast<unsigned>(n));
        Rig rig;
        rig.push(x);
        // Command 86 replaces the one buffer by two of half the length, the real half below and
        // the imaginary half on top.
        rig.run(86);
        ASSERT_FALSE(rig.dev().hasError()) << n;
        ASSERT_EQ(rig.dev().depth(), 2);
        const auto re = rig.top(2);
        const auto im = rig.top(1);
        ASSERT_EQ(re.size(), n / 2);
        ASSERT_EQ(im.size(), n / 2);
        // The two halves fill the place of the input, real part first, so the transform takes no
        // further stack memory.
        EXPECT_EQ(rig.dev().at(2).start, 0);
        EXPECT_EQ(rig.dev().at(1).start, static_cast<std::int64_t>(n / 2));

        // The command scales by 2 / n, which RealFft::forward itself does not.
        const double scale = 2.0 / static_cast<double>(n);
        double maxErr = 0, maxRef = 0;
        for (std::size_t k : binsToCheck(n / 2)) {
            double r, i;
            dft(x, k, r, i);
            maxErr = std::max(maxErr, std::fabs(re[k] - scale * r));
            maxRef = std::max(maxRef, std::fabs(scale * r));
            // I[0] is zero by definition and its slot carries another value, so index 0 of im is
            // left out here and checked after the loop.
            if (k > 0) {
                maxErr = std::max(maxErr, std::fabs(im[k] - scale * i));
                maxRef = std::max(maxRef, std::fabs(scale * i));
            }
        }
        // The value at half the sample rate sits at imaginary index 0.
        double rh, ih;
        dft(x, n / 2, rh, ih);
        maxErr = std::max(maxErr, std::fabs(im[0] - scale * rh));
        // The bound is relative because the scaled bins of a random signal shrink as n grows; a
        // fixed bound would be too loose for long transforms.
        EXPECT_LT(maxErr, 1e-5 * maxRef) << n;
    }
}

TEST(RealFft, InverseMatchesPlainSumForEveryPowerOfTwo) {
    for (std::size_t n = 4; n <= 65536; n *= 2) {
        const std::size_t half = n / 2;
        const auto re = randomSignal(half, static_cast<unsigned>(3 * n));
        const auto im = randomSignal(half, static_cast<unsigned>(5 * n));
        Rig rig;
        // Order matters: command 87 takes the imaginary half from the top and the real half from
        // below it.
        rig.push(re);
        rig.push(im);
        rig.run(87);
        ASSERT_FALSE(rig.dev().hasError()) << n;
        ASSERT_EQ(rig.dev().depth(), 1);
        const auto a = rig.top();
        ASSERT_EQ(a.size(), n);
        // a[k] = (R0 + R[n/2] cos(pi k)) / 2 + sum over 0 < j < n/2 of R[j] cos + I[j] sin.
        std::vector<std::size_t> points = binsToCheck(half);
        // The bins cover 0 to half - 1; shifted by half they also reach the second half of the n
        // output points.
        for (std::size_t k : binsToCheck(half))
            points.push_back(k + half);
        double maxErr = 0, maxRef = 0;
        for (std::size_t k : points) {
            // The two end terms count half, and im[0] stands for R[n/2]. Its cosine is 1 at even k
            // and -1 at odd k, so no angle is needed.
            double s = (re[0] + im[0] * ((k % 2) ? -1.0 : 1.0)) / 2;
            for (std::size_t j = 1; j < half; ++j) {
                const double t = 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
                s += re[j] * std::cos(t) + im[j] * std::sin(t);
            }
            maxErr = std::max(maxErr, std::fabs(a[k] - s));
            maxRef = std::max(maxRef, std::fabs(s));
        }
        EXPECT_LT(maxErr, 1e-5 * maxRef) << n;
    }
}

// Forward scales by 2 / n and the inverse returns n / 2 times the signal, so the two commands
// cancel without a further factor.
TEST(RealFft, InverseAfterForwardGivesTheInputBack) {
    for (std::size_t n = 4; n <= 65536; n *= 4) {
        const auto x = randomSignal(n, 7);
        Rig rig;
        // A value below the operand shows that neither command disturbs the rest of the stack.
        rig.push({42});
        rig.push(x);
        rig.run(86);
        rig.run(87);
        ASSERT_FALSE(rig.dev().hasError());
        EXPECT_EQ(rig.dev().depth(), 2);
        const auto y = rig.top();
        ASSERT_EQ(y.size(), n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(y[i], x[i], 1e-12) << n << " " << i;
        EXPECT_EQ(rig.top(2), std::vector<double>{42});
    }
}

// The shortest transform, two points, goes there and back like every other.
TEST(RealFft, TwoPointsGoThereAndBack) {
    Rig rig;
    // Forward gives 3 + 1 = 4 and 3 - 1 = 2; back again, (4 + 2) / 2 = 3 and (4 - 2) / 2 = 1.
    rig.push({3, 1});
    rig.run(86);
    rig.run(87);
    ASSERT_FALSE(rig.dev().hasError()) << rig.error();
    EXPECT_EQ(rig.top(), (std::vector<double>{3, 1}));

    // a[k] = (R0 + R1 cos(pi k)) / 2 for a pair of one value each.
    Rig pair;
    // With R0 = 4 and R1 = -2 the points are (4 - 2) / 2 = 1 and (4 + 2) / 2 = 3.
    pair.push({4});
    pair.push({-2});
    pair.run(87);
    ASSERT_FALSE(pair.dev().hasError()) << pair.error();
    EXPECT_EQ(pair.dev().depth(), 1);
    EXPECT_EQ(pair.top(), (std::vector<double>{1, 3}));
}

TEST(RealFft, KnownSpectraAndRefusals) {
    Rig rig;
    // Eight ones sum to 8, and 8 * 2 / 8 = 2 lands in bin 0; every other bin cancels.
    rig.push(std::vector<double>(8, 1.0));
    rig.run(86);
    EXPECT_EQ(rig.top(2), (std::vector<double>{2, 0, 0, 0}));
    for (double v : rig.top(1))
        EXPECT_NEAR(v, 0.0, 1e-15);

    Rig alt;
    // The sign change at each step is the half-rate cosine: the sum 4 times 2 / 4 gives 2, at
    // imaginary index 0.
    alt.push({1, -1, 1, -1});
    alt.run(86);
    EXPECT_EQ(alt.top(2), (std::vector<double>{0, 0}));
    EXPECT_EQ(alt.top(1), (std::vector<double>{2, 0}));

    Rig two;
    two.push({3, 1});
    two.run(86);
    EXPECT_EQ(two.top(2), std::vector<double>{4});
    EXPECT_EQ(two.top(1), std::vector<double>{2});

    // A refusal leaves the operand on the stack. Length 1 is a power of two but has no half to
    // split into.
    for (std::size_t n : {0u, 1u, 6u, 12u}) {
        Rig r;
        r.push(std::vector<double>(n, 1.0));
        r.run(86);
        EXPECT_EQ(r.error(), text::kNeedRadix2) << n;
        EXPECT_EQ(r.dev().depth(), 1);
    }
    Rig odd;
    odd.push({1, 2, 3});
    odd.push({1, 2, 3});
    odd.run(87);
    EXPECT_EQ(odd.error(), text::kNeedRadix2);
    EXPECT_EQ(odd.dev().depth(), 2);
}

TEST(RealFft, PlansAreSharedPerLength) {
    // Comparing shared pointers compares addresses, so this proves one common plan and not just
    // equal tables.
    EXPECT_EQ(nuv::RealFft::forLength(1024), nuv::RealFft::forLength(1024));
    EXPECT_EQ(nuv::RealFft::forLength(0), nullptr);
    EXPECT_EQ(nuv::RealFft::forLength(12), nullptr);
}

TEST(RealFft, PlainAndVectorPassesAgree) {
    // The switch belongs to the class, not to a plan, so it affects every later transform in the
    // process; the loop turns it back on after each length.
    if (!nuv::RealFft::useVectorUnits(true))
        GTEST_SKIP() << "no vector passes on this processor";
    for (std::size_t n = 2; n <= 65536; n *= 2) {
        const auto x = randomSignal(n, 11);
        const auto plan = nuv::RealFft::forLength(n);
        std::vector<double> work(n);
        std::vector<double> vf = x, pf = x;
        plan->forward(vf.data(), work.data());
        // Both inverses start from the same spectrum, so a difference between them comes from the
        // inverse passes alone. The copies are needed because the transforms overwrite their
        // input.
        std::vector<double> vi = vf, pi = vf;
        plan->inverse(vi.data(), work.data());
        nuv::RealFft::useVectorUnits(false);
        plan->forward(pf.data(), work.data());
        plan->inverse(pi.data(), work.data());
        nuv::RealFft::useVectorUnits(true);
        for (std::size_t i = 0; i < n; ++i) {
            // The direct calls are unscaled and their values grow with n, hence the tolerance does
            // too.
            ASSERT_NEAR(vf[i], pf[i], 1e-12 * static_cast<double>(n)) << n << " " << i;
            ASSERT_NEAR(vi[i], pi[i], 1e-12 * static_cast<double>(n)) << n << " " << i;
            ASSERT_NEAR(pi[i] * 2.0 / static_cast<double>(n), x[i], 1e-12) << n << " " << i;
        }
    }
}
