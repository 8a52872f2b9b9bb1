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
    kNotReal = 3,       // a section's sum or product of roots is not real within 1e-6
    kTooManyPoles = 5,  // a band transformation of more than 50 prototype poles
    kZeroResponse = 6,  // zero magnitude at the reference frequency
};

struct Section {
    double b[3];  // b0, b1, b2
    double a[3];  // 1, a1, a2
};

// sections >= 1; F normalised (1 = half the sample rate); bandwidth in octaves (band types);
// gain: numerators scaled by gain^(1/(2 sections)), so the cascade's gain is its square root.
// On kOk, out holds the sections; otherwise out is left as it was.
Result butterworth(Type type, int sections, double F, double bandwidthOctaves, double gain,
                   std::vector<Section>& out);

}  // namespace vld::filt
