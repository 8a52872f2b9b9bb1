// The computing commands, each checked against an independent computation written here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "Rig.h"
#include "Texts.h"

using nuvtest::asFloat;
using nuvtest::Rig;
using nuvtest::W;
namespace text = nuv::text;

namespace {

// The tolerance is relative above magnitude 1 and absolute below it: with tol 1e-12 an expected
// 100 may be off by 1e-10, but an expected 0.001 by 1e-12. A purely relative bound would demand an
// exact match wherever zero is expected.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i]))) << what << " [" << i << "]";
}

// Mixed signs but no zero, so the reciprocal (code 75) stays finite. Some values lie beyond the
// limits 1.5 and 2.5 of the clipping codes and others within them, so both outcomes occur.
const std::vector<double> kSignal = {0.5, -1.25, 2.0, 3.5, -0.75, 1.0, 0.25, -2.5, 4.0};
const std::vector<double> kPositive = {0.5, 1.25, 2.0, 3.5, 0.75, 1.0, 0.25, 2.5, 4.0};

}  // namespace

TEST(Values, SingleBufferFunctions) {
    struct Case {
        int code;
        bool hasArg;
        float arg;
        const std::vector<double>* in;
        std::function<double(double)> f;
    };
    const float x = 2.5f;
    // Code 65 is a logarithm to base x, computed as ln(v) times a factor held in single precision.
    // The reference rounds 1 / ln(2.5), about 1.0914, to float as well, since the unrounded factor
    // could miss the 1e-12 tolerance.
    const double lnScale = static_cast<float>(1.0 / std::log(2.5));
    const Case cases[] = {
        {61, true, x, &kSignal, [&](double v) { return 2.5 * v; }},
        {62, true, x, &kSignal, [&](double v) { return v + 2.5; }},
        {63, false, 0, &kPositive, [](double v) { return std::log10(v); }},
        {64, false, 0, &kPositive, [](double v) { return std::log(v); }},
        {65, true, x, &kPositive, [&](double v) { return std::log(v) * lnScale; }},
        {66, false, 0, &kSignal, [](double v) { return std::pow(10.0, v); }},
        {67, false, 0, &kSignal, [](double v) { return std::exp(v); }},
        {68, false, 0, &kSignal, [](double v) { return v * v; }},
        {73, false, 0, &kPositive, [](double v) { return std::sqrt(v); }},
        {74, true, x, &kPositive, [](double v) { return std::pow(v, 2.5); }},
        {75, false, 0, &kSignal, [](double v) { return 1 / v; }},
        {76, true, x, &kSignal, [](double v) { return v > 2.5 ? 2.5 : v; }},
        {77, true, x, &kSignal, [](double v) { return v < 2.5 ? 2.5 : v; }},
        {78, true, 1.5f, &kSignal, [](double v) { return v > 1.5 ? 1.5 : v < -1.5 ? -1.5 : v; }},
        {80, false, 0, &kSignal, [](double v) { return v < 0 ? -v : v; }},
        {101, false, 0, &kSignal, [](double v) { return std::cos(v); }},
        {102, false, 0, &kSignal, [](double v) { return std::sin(v); }},
        {103, false, 0, &kSignal, [](double v) { return std::tan(v); }},
        {104, false, 0, &kPositive, [](double v) { return std::acos(v / 4); }},
        {105, false, 0, &kPositive, [](double v) { return std::asin(v / 4); }},
        {106, false, 0, &kSignal, [](double v) { return std::atan(v); }},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::vector<double> in = *c.in;
        // The lambdas of 104 and 105 divide by 4 themselves, so the expected values come from the
        // undivided *c.in while the device gets v / 4. For v = 4 both sides take acos(1) = 0.
        if (c.code == 104 || c.code == 105)
            for (double& v : in)
                v /= 4;
        rig.push(in);
        if (c.hasArg)
            rig.run(c.code, {c.arg});
        else
            rig.run(c.code);
        EXPECT_FALSE(rig.dev().hasError()) << c.code;
        std::vector<double> want;
        for (double v : *c.in)
            want.push_back(c.f(v));
        expectNear(rig.top(), want, 1e-12, "code " + std::to_string(c.code));
    }
}

TEST(Values, FunctionsWorkOnTheWindowOnly) {
    Rig rig;
    rig.push({1, 2, 3, 4, 5});
    // Sets the window to indices 1 to 3, both included, so the scaling by 10 touches 2, 3 and 4.
    // Code 11 then widens the window to the whole buffer; without it top() would return just the
    // three scaled values.
    rig.run(10, {1, 3});
    rig.run(61, {10.0f});
    rig.run(11);
    EXPECT_EQ(rig.top(), (std::vector<double>{1, 20, 30, 40, 5}));
}

TEST(Values, TwoBufferArithmetic) {
    const std::vector<double> top = {1, 2, 3, 4};
    const std::vector<double> second = {8, 6, 5};
    struct Case {
        int code;
        std::function<double(double, double)> f;
    };
    // The top buffer is the left operand, which matters for 70, 72 and 107: the first elements
    // give 1 - 8 = -7 and 1 / 8 = 0.125. The result has the shorter length, so the fourth value of
    // top takes no part.
    const Case cases[] = {{69, std::plus<>()}, {79, std::plus<>()}, {70, std::minus<>()},
                          {71, std::multiplies<>()}, {72, std::divides<>()},
                          {107, [](double t, double s) { return std::atan2(t, s); }}};
    for (const Case& c : cases) {
        Rig rig;
        rig.push(second);
        rig.push(top);
        rig.run(c.code);
        EXPECT_EQ(rig.dev().depth(), 1);
        std::vector<double> want;
        for (std::size_t i = 0; i < second.size(); ++i)
            want.push_back(c.f(top[i], second[i]));
        expectNear(rig.top(), want, 1e-15, "code " + std::to_string(c.code));
    }
}

TEST(Values, Generators) {
    Rig rig;
    rig.push(std::vector<double>(4));
    rig.run(181, {1.0f, 0.5f});
    EXPECT_EQ(rig.top(), (std::vector<double>{1, 1.5, 2, 2.5}));
    rig.run(186, {-3.5f});
    EXPECT_EQ(rig.top(), (std::vector<double>(4, -3.5)));

    rig.push(std::vector<double>(50));
    rig.run(187, {1000.0f, 62.5f});  // 1 kHz sampled every 62.5 us
    std::vector<double> want;
    for (int i = 0; i < 50; ++i)
        want.push_back(std::sin(2 * std::numbers::pi * 1000 * 62.5e-6 * i));
    expectNear(rig.top(), want, 1e-9, "tone");

    rig.run(188, {3, 7.25f});
    EXPECT_EQ(rig.run(189, {3}), std::vector<std::uint32_t>{W(7.25f).w});
    // Valid indices of the 50-value buffer run from 0 to 49, so 50 is the first one refused above
    // the range. The read with -1 that follows sends no reply word at all when it fails.
    rig.run(188, {50, 1.0f});
    EXPECT_EQ(rig.error(), text::kValueIndex);
    EXPECT_TRUE(rig.run(189, {-1}).empty());
    EXPECT_EQ(rig.error(), text::kValueIndex);

    // Random values: ranges, the same sequence after the same seed, a rough normal shape.
    for (int code : {183, 184, 182}) {
        Rig r;
        r.push(std::vector<double>(4000));
        r.run(185, {17});
        r.run(code);
        const auto a = r.top();
        r.run(185, {17});
        r.run(code);
        EXPECT_EQ(r.top(), a) << code;
        double mean = 0, var = 0;
        for (double v : a)
            mean += v;
        mean /= static_cast<double>(a.size());
        for (double v : a)
            var += (v - mean) * (v - mean);
        var /= static_cast<double>(a.size());
        const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
        // The standard error of a mean over 4000 uniform values in [0, 1] is 0.289 / sqrt(4000),
        // about 0.005, so the bound 0.03 is some six times that. Fewer values would need wider
        // bounds. The normal case has no range check, as that distribution is unbounded.
        if (code == 183) {
            EXPECT_GE(*lo, 0.0);
            EXPECT_LE(*hi, 1.0);
            EXPECT_NEAR(mean, 0.5, 0.03);
        } else if (code == 184) {
            EXPECT_GE(*lo, -1.0);
            EXPECT_LE(*hi, 1.0);
            EXPECT_NEAR(mean, 0.0, 0.05);
        } else {
            EXPECT_NEAR(mean, 0.0, 0.1);
            EXPECT_NEAR(var, 1.0, 0.1);
        }
    }
}

TEST(Values, ReverseAndRunningSum) {
    Rig rig;
    rig.push({1, 2, 3, 4});
    rig.run(145);
    EXPECT_EQ(rig.top(), (std::vector<double>{4, 3, 2, 1}));
    rig.run(241);
    EXPECT_EQ(rig.top(), (std::vector<double>{4, 7, 9, 10}));
}

TEST(Statistics, RepliesAndTieRules) {
    struct Case {
        std::vector<double> v;
        int code;
        bool isFloat;
        double want;
    };
    // Equal extremes follow two rules. Among indices above 0 the last one wins, so {1, 5, 5, 2}
    // gives 2, but element 0 keeps its place in a tie, so {5, 1, 5} gives 0. The minimum (125)
    // behaves alike, and so does the largest magnitude (126), where -7 and 7 count as equal.
    const Case cases[] = {
        {{1, 5, 5, 2}, 124, false, 2},     {{5, 1, 5}, 124, false, 0},
        {{3, -1, 4, -1}, 125, false, 3},   {{-1, 3, -1}, 125, false, 0},
        {{2, -7, 7, 1}, 126, false, 2},    {{-7, 3, 7}, 126, false, 0},
        {{-9, 1, 2}, 126, false, 0},       {{4}, 124, false, 0},
        {{1, 5, 5, 2}, 121, true, 5},      {{3, -1, 4}, 122, true, -1},
        {{2, -7, 3}, 123, true, 7},        {{0.5, 0.25, 1e-8}, 127, true, 0.75000001},
        {{1, 2, 3, 4}, 128, true, 2.5},    {{}, 127, true, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.push(c.v);
        const auto r = rig.run(c.code);
        ASSERT_EQ(r.size(), 1u) << c.code;
        // A float reply is in single precision, so the wanted double is rounded the same way
        // before an exact comparison. The sum 0.75000001 becomes 0.75, because neighbouring floats
        // there are about 6e-8 apart.
        if (c.isFloat)
            EXPECT_EQ(asFloat(r[0]), static_cast<float>(c.want)) << c.code;
        else
            EXPECT_EQ(r[0], static_cast<std::uint32_t>(c.want)) << c.code;
    }
    // Empty buffers have no extreme and no average.
    for (int code : {121, 122, 123, 124, 125, 126, 128}) {
        // The sum, code 127, is absent from this list: for an empty buffer it replies 0, as the
        // table above expects. The listed codes send no word, so a host waiting for a reply has to
        // look at the error instead.
        Rig rig;
        rig.push({});
        EXPECT_TRUE(rig.run(code).empty()) << code;
        EXPECT_EQ(rig.error(), text::kIndexInCall) << code;
    }
}

TEST(Windows, HannAndRamps) {
    // 2 is the shortest length for which the divisor n - 1 is not 0, and both its factors are 0.
    // For 5 the factors are 0, 0.5, 1, 0.5, 0, which turn the signal 1 to 5 into 0, 1, 3, 2, 0.
    for (int n : {2, 5, 16}) {
        Rig rig;
        std::vector<double> sig(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            sig[static_cast<std::size_t>(i)] = 1.0 + i;
        rig.push(sig);
        for (int code : {83, 84}) {
            rig.run(13);
            rig.run(code);
            EXPECT_EQ(rig.dev().depth(), 2);
            std::vector<double> want;
            for (int i = 0; i < n; ++i)
                want.push_back(sig[static_cast<std::size_t>(i)] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1))));
            expectNear(rig.top(), want, 1e-6, "hann");
            rig.run(14);
        }
    }
    Rig one;
    one.push({3});
    one.run(83);
    EXPECT_EQ(one.error(), text::kIndexInCall);
    EXPECT_EQ(one.top(), std::vector<double>{3});

    // A ramp of 3 on 10 values: a = 3.5, b = 1869.99562713678 gives d = 3.
    Rig rig;
    rig.push(std::vector<double>(10, 1.0));
    rig.run(108, {3.5f, 1869.99562713678f});
    expectNear(rig.top(), {0, 0.5, 1, 1, 1, 1, 1, 1, 0.5, 0}, 1e-12, "qwind");
    rig.run(108, {1.0f, 0.0f});
    EXPECT_EQ(rig.error(), text::kIndexInCall);
    Rig small;
    small.push({1, 1, 1});
    small.run(108, {1.0f, 1.0f});
    EXPECT_EQ(small.error(), text::kIndexInCall);
}

TEST(Filters, FirAndIirAgainstDirectForm) {
    const std::vector<double> x = {1, 0.5, -2, 3, 0, 0, 1.5, -1, 2, 0.25};
    const std::vector<double> h = {0.5, -0.25, 0.125};
    const std::vector<double> b = {0.2, 0.3, -0.1};
    const std::vector<double> a = {1, -0.5, 0.25};
    // Plain convolution, with the samples before x[0] taken as 0 by the condition j <= i. For i =
    // 1 it gives 0.5 * 0.5 - 0.25 * 1 = 0, and for i = 2 it gives -1 - 0.125 + 0.125 = -1.
    auto firRef = [&](std::size_t i) {
        double y = 0;
        for (std::size_t j = 0; j < h.size() && j <= i; ++j)
            y += h[j] * x[i - j];
        return y;
    };
    std::vector<double> yi(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // a[0] is 1 and does not enter the formula; the feedback terms are subtracted and need
        // earlier outputs, so i must rise. y[0] is 0.2 and y[1] = 0.2 * 0.5 + 0.3 * 1 + 0.5 * 0.2
        // = 0.5.
        double y = b[0] * x[i];
        for (std::size_t k = 1; k < b.size() && k <= i; ++k)
            y += b[k] * x[i - k] - a[k] * yi[i - k];
        yi[i] = y;
    }
    std::vector<double> yf;
    for (std::size_t i = 0; i < x.size(); ++i)
        yf.push_back(firRef(i));

    Rig rig;
    rig.push(h);
    rig.push(x);
    rig.run(142);
    expectNear(rig.top(), yf, 1e-15, "fir");
    EXPECT_EQ(rig.dev().depth(), 2);

    Rig rig2;
    rig2.push(b);
    rig2.push(a);
    rig2.push(x);
    rig2.run(141);
    EXPECT_EQ(rig2.dev().depth(), 3);
    expectNear(rig2.top(), yi, 1e-14, "iir");
    EXPECT_EQ(rig2.top(2), a);

    Rig bad;
    bad.push({1, 2});
    bad.push({1, 2, 3});
    bad.push(x);
    bad.run(141);
    EXPECT_EQ(bad.error(), text::kCoefSize);
    EXPECT_EQ(bad.top(), x);
}

TEST(Filters, HistoriesMakeTwoBlocksEqualOnePass) {
    const std::vector<double> x = {1, 0.5, -2, 3, 0, 0, 1.5, -1, 2, 0.25, 4, -3};
    const std::vector<double> h = {0.5, -0.25, 0.125, 0.0625};
    const std::vector<double> b = {0.2, 0.3, -0.1};
    const std::vector<double> a = {1, -0.5, 0.25};

    // One pass without histories.
    Rig whole;
    whole.push(h);
    whole.push(x);
    whole.run(142);
    const auto firOne = whole.top();
    Rig whole2;
    whole2.push(b);
    whole2.push(a);
    whole2.push(x);
    whole2.run(141);
    const auto iirOne = whole2.top();

    // Cuts at 1 and 2 make a first block shorter than the coefficient lists, so the history has to
    // combine old entries with new samples. The cut at 11 leaves a single value for the second
    // block.
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{11}}) {
        const std::vector<double> x1(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::vector<double> x2(x.begin() + static_cast<std::ptrdiff_t>(cut), x.end());
        std::vector<double> out;

        Rig rig;
        rig.push(std::vector<double>(h.size(), 0.0));  // history
        rig.push(h);
        // Each output is copied out and popped, so that the next part lands directly above h
        // again. The history buffer is not rewritten here between the blocks: the command itself
        // must have updated it, or the second block would start as if from silence.
        for (const auto& part : {x1, x2}) {
            rig.push(part);
            rig.run(144);
            EXPECT_FALSE(rig.dev().hasError());
            const auto y = rig.top();
            out.insert(out.end(), y.begin(), y.end());
            rig.run(14);
        }
        expectNear(out, firOne, 1e-14, "_fir cut " + std::to_string(cut));

        out.clear();
        Rig r2;
        r2.push(std::vector<double>(a.size(), 0.0));  // input history
        r2.push(std::vector<double>(a.size(), 0.0));  // output history
        // The order from the bottom is input history, output history, b, a and then the signal.
        // Both histories have the length of a, and zeros in them match the one-pass filter's
        // start.
        r2.push(b);
        r2.push(a);
        for (const auto& part : {x1, x2}) {
            r2.push(part);
            r2.run(143);
            EXPECT_FALSE(r2.dev().hasError());
            const auto y = r2.top();
            out.insert(out.end(), y.begin(), y.end());
            r2.run(14);
        }
        expectNear(out, iirOne, 1e-14, "_iir cut " + std::to_string(cut));
    }

    struct Bad {
        std::vector<double> xh, yh, b, a;
        const char* text;
    };
    // Each row breaks one size relation: b against a (2 and 3), input history against output
    // history (2 and 3), then equal histories of 2 against 3 coefficients. The error text tells
    // which relation failed.
    const Bad bads[] = {{{0, 0, 0}, {0, 0, 0}, {1, 2}, {1, 2, 3}, text::kCoefSize},
                        {{0, 0}, {0, 0, 0}, {1, 2, 3}, {1, 2, 3}, text::kHistorySize},
                        {{0, 0}, {0, 0}, {1, 2, 3}, {1, 2, 3}, text::kBufferSize}};
    for (const Bad& c : bads) {
        Rig rig;
        rig.push(c.xh);
        rig.push(c.yh);
        rig.push(c.b);
        rig.push(c.a);
        rig.push(x);
        rig.run(143);
        EXPECT_EQ(rig.error(), c.text);
        EXPECT_EQ(rig.top(), x);
    }
    Rig rig;
    rig.push({0, 0});
    rig.push(h);
    rig.push(x);
    rig.run(144);
    EXPECT_EQ(rig.error(), text::kFirHistory);
}

TEST(Complex, PairOperationsAgainstStdComplex) {
    using cd = std::complex<double>;
    const std::vector<double> re = {1, -2, 0.5, 3};
    const std::vector<double> im = {0.5, 1, -1.5, -2};
    const std::vector<double> re2 = {2, 0.25, -1, 1};
    const std::vector<double> im2 = {-1, 3, 0.5, 0};
    auto load = [](Rig& rig, const std::vector<double>& r, const std::vector<double>& i) {
        rig.push(r);
        rig.push(i);
    };
    // Applies f to the original pair and compares with the stack, where real parts are in the
    // second buffer and imaginary parts on top. The index k lets f fetch the other operand of a
    // two-pair command.
    auto check = [](Rig& rig, const std::function<cd(cd, std::size_t)>& f, const std::vector<double>& r,
                    const std::vector<double>& i, const std::string& what) {
        std::vector<double> wr, wi;
        for (std::size_t k = 0; k < r.size(); ++k) {
            const cd z = f(cd(r[k], i[k]), k);
            wr.push_back(z.real());
            wi.push_back(z.imag());
        }
        expectNear(rig.top(2), wr, 1e-14, what + " re");
        expectNear(rig.top(1), wi, 1e-14, what + " im");
    };
    {
        // The three commands run in sequence on one pair. Polar leaves magnitudes in place of the
        // real parts and phases on top, and rect brings re and im back, so cinv can be checked
        // against the original values: 1 / (1 + 0.5i) = 0.8 - 0.4i.
        Rig rig;
        load(rig, re, im);
        rig.run(43);
        check(rig, [](cd z, std::size_t) { return cd(std::abs(z), std::arg(z)); }, re, im, "polar");
        rig.run(44);
        check(rig, [](cd z, std::size_t) { return z; }, re, im, "rect");
        rig.run(49);
        check(rig, [](cd z, std::size_t) { return 1.0 / z; }, re, im, "cinv");
    }
    for (bool mult : {true, false}) {
        Rig rig;
        load(rig, re, im);
        load(rig, re2, im2);
        rig.run(mult ? 47 : 48);
        EXPECT_EQ(rig.dev().depth(), 2);
        check(rig, [&](cd z, std::size_t k) { return mult ? z * cd(re2[k], im2[k]) : z + cd(re2[k], im2[k]); }, re, im,
              mult ? "cmult" : "cadd");
    }
    {
        Rig rig;
        load(rig, re, im);
        rig.run(45);  // shuf
        EXPECT_EQ(rig.top(), (std::vector<double>{1, 0.5, -2, 1, 0.5, -1.5, 3, -2}));
        EXPECT_EQ(rig.dev().depth(), 3);
        // Codes 41 and 42 push the even and the odd elements of the interleaved buffer. The pop
        // after each puts that buffer back on top, where the next command expects it.
        rig.run(41);
        EXPECT_EQ(rig.top(), re);
        rig.run(14);
        rig.run(42);
        EXPECT_EQ(rig.top(), im);
        rig.run(14);
        rig.run(46);  // split
        EXPECT_EQ(rig.dev().depth(), 5);
        EXPECT_EQ(rig.top(1), im);
        EXPECT_EQ(rig.top(2), re);
    }
    Rig rig;
    load(rig, re, {1, 2, 3});
    for (int code : {43, 44, 45, 49, 87}) {
        rig.run(code);
        EXPECT_EQ(rig.error(), text::kNeedPair) << code;
    }
    Rig four;
    load(four, re, im);
    load(four, re2, {1, 2});
    four.run(47);
    EXPECT_EQ(four.error(), text::kNeedPair);
    EXPECT_EQ(four.dev().depth(), 4);
}

TEST(Resampling, DecimateAndInterpolate) {
    struct Case {
        int code, n;
        std::vector<double> in, want;
    };
    // Code 242 keeps one value of every 2^n and drops an incomplete last group: 7 values with n =
    // 1 give 3. Code 243 makes 2^n values per input on straight lines between neighbours and
    // repeats the last input, which has no successor: {0, 4} with n = 2 ends in four 4s.
    const Case cases[] = {
        {242, 1, {0, 1, 2, 3, 4, 5, 6}, {0, 2, 4}},
        {242, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 4}},
        {242, 0, {1, 2, 3}, {1, 2, 3}},
        {242, 40, {1, 2, 3}, {}},
        {243, 1, {0, 2, 4}, {0, 1, 2, 3, 4, 4}},
        {243, 2, {0, 4}, {0, 1, 2, 3, 4, 4, 4, 4}},
        {243, 1, {5}, {5, 5}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.push(c.in);
        rig.run(c.code, {c.n});
        EXPECT_FALSE(rig.dev().hasError()) << c.code << " " << c.n;
        EXPECT_EQ(rig.whole(), c.want) << c.code << " " << c.n;
    }
    // On a window: the window's values, from the buffer's start.
    Rig rig;
    rig.push({9, 0, 1, 2, 3, 9});
    rig.run(10, {1, 4});
    rig.run(243, {1});
    EXPECT_EQ(rig.whole(), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3}));
    // The stack has room for 1000 values, and 300 * 4 = 1200 do not fit. The refusal comes before
    // any change of length, so the buffer still has 300.
    Rig small(1000);
    small.push(std::vector<double>(300));
    small.run(243, {2});
    EXPECT_EQ(small.error(), text::kStackOverflow);
    EXPECT_EQ(small.dev().topSize(), 300);
    small.run(243, {-1});
    EXPECT_EQ(small.error(), text::kIndexInCall);
}

TEST(FoldAndAdd, SegmentsAddedOrRejected) {
    struct Case {
        // A segment holding a value beyond a positive threshold is left out, so 5 drops the one
        // that starts with 10. Zero or a negative threshold rejects nothing.
        float threshold;
        std::vector<double> sum;
        int rejected;
    };
    // Segments of 3: {1,2,3}, {10,0,0}, {-1,1,1}; the trailing 2 values do not form one.
    const Case cases[] = {{0.0f, {10, 3, 4}, 0}, {5.0f, {0, 3, 4}, 1}, {0.5f, {0, 0, 0}, 3}, {-1.0f, {10, 3, 4}, 0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.push({0, 0, 0});
        rig.push({1, 2, 3, 10, 0, 0, -1, 1, 1, 7, 7});
        rig.run(244, {c.threshold});
        EXPECT_EQ(rig.top(2), c.sum) << c.threshold;
        EXPECT_EQ(rig.run(245), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.rejected)});
        // The window is left on the last whole segment, indices 6 to 8, and not on the two
        // trailing values.
        EXPECT_EQ(rig.run(166), std::vector<std::uint32_t>{6});
        EXPECT_EQ(rig.run(167), std::vector<std::uint32_t>{8});
    }
    Rig rig;
    rig.push({});
    rig.push({1, 2});
    rig.run(244, {0.0f});
    EXPECT_EQ(rig.error(), text::kIndexInCall);
}

TEST(Plot, MappingToColumnsAndRows) {
    // 8 values on 2 columns: 2c < n, so each column gives its smallest and largest value.
    Rig rig;
    rig.push({1, 5, 3, 2, 8, 0, 4, 6});
    rig.run(222, {10, 0, 12, 100, 0.0f, 10.0f});
    EXPECT_EQ(rig.dev().depth(), 2);
    // Column ranges 0..4 and 5..7; mapping (v - 0) (0 - 100) / 10 + 100, clamped to [0, 100].
    auto map = [](double v) { return std::min(std::max(v * -10.0 + 100.0, 0.0), 100.0); };
    // The smallest value comes before the largest in each column: 1 and 8 become rows 90 and 20,
    // then 0 and 6 become 100 and 40.
    EXPECT_EQ(rig.top(), (std::vector<double>{map(1), map(8), map(0), map(6)}));

    // Ten columns for three values leave one result per value. Code 221 takes the range from the
    // data, 2 to 6, so the middle value 4 lands on 50 - 2 * 50 / 4 = 25.
    Rig own;
    own.push({2, 4, 6});
    own.run(221, {0, 0, 10, 50});
    EXPECT_EQ(own.top(), (std::vector<double>{50, 25, 0}));
    own.run(223, {0, 0, 10, 50, 0.0f, 6.0f});
    EXPECT_EQ(own.dev().depth(), 4);

    struct Bad {
        int x0, x1;
        float vmin, vmax;
    };
    // Zero width, negative width and an empty value range; the last would divide by vmax - vmin =
    // 0. A refused plot pushes nothing.
    const Bad bads[] = {{5, 5, 0, 1}, {6, 5, 0, 1}, {0, 4, 1, 1}};
    for (const Bad& b : bads) {
        Rig r;
        r.push({1, 2, 3});
        r.run(222, {b.x0, 0, b.x1, 10, b.vmin, b.vmax});
        EXPECT_EQ(r.error(), text::kIndexInCall);
        EXPECT_EQ(r.dev().depth(), 1);
    }
    // Equal values make the range found in the data empty, which leads to the same zero divisor as
    // vmin = vmax.
    Rig flat;
    flat.push({2, 2});
    flat.run(221, {0, 0, 4, 4});
    EXPECT_EQ(flat.error(), text::kIndexInCall);
}
