#pragma once
// The Butterworth design of biquad cascades: prototype poles, frequency transformation,
// bilinear transform with the constant 4, zeros, normalisation at the reference frequency,
// pairing into sections and the gain spread over them. Its entries (the scripts' filter
// method, the signal engine's masker filter) add their own checks and output layouts.
#include <vector>

namespace vld::filt {

enum class Type { Lowpass = 1, Highpass = 2, Bandpass = 3, Bandstop = 4 };

enum Result {
    kOk = 0,
    kBadGain = 2,       // a gain that is negative or not finite
    kNotReal = 3,       // a section's sum or product of roots is not real within 1e-6
    kTooManyPoles = 5,  // a band transformation of more than 50 prototype poles
    kZeroResponse = 6,  // zero magnitude at the reference frequency
    kUnstable = 7,      // a section, as 32-bit floats, has a pole on or outside the unit circle
};

struct Section {
    double b[3];  // b0, b1, b2
    double a[3];  // 1, a1, a2
};

// A gain the design can spread over its sections: finite and not negative.
bool usableGain(double gain);

// sections >= 1; F normalised (1 = half the sample rate); bandwidth in octaves (band types);
// gain: numerators scaled by gain^(1/(2 sections)), so the cascade's gain is its square root.
// Every entry stores the coefficients as 32-bit floats: a design is accepted only when each
// section is finite and stable as stored, so a band too narrow or too wide for that precision
// is refused rather than handed on to ring or run away. On kOk, out holds the sections;
// otherwise out is left as it was.
Result butterworth(Type type, int sections, double F, double bandwidthOctaves, double gain,
                   std::vector<Section>& out);

}  // namespace vld::filt
