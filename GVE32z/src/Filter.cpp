// The masker filter's design entry on the shared Butterworth design.
#include <cmath>

#include "Engine.h"
#include "vld/butterworth.h"

namespace gve {

int designFilter(int type, int s, double F, double bandwidth, double gain, float* num, float* den, int capacity,
                 int* counter) {
    if (!(F >= 0 && F <= 1))
        return 1;
    if (type < 1 || type > 4)
        return 4;
    // A bandpass whose upper edge reaches half the rate pre-warps past the bilinear map's
    // range and would come out unstable: its frequency is out of range.
    if (type == 3 && !(F * std::exp2(bandwidth / 2.0) < 1.0))
        return 1;
    if (!num || !den || !counter || s < 1 || *counter < 0 || *counter > capacity - s)
        return 5;
    std::vector<vld::filt::Section> sections;
    const int r = vld::filt::butterworth(static_cast<vld::filt::Type>(type), s, F, bandwidth, gain, sections);
    if (r != vld::filt::kOk)
        return r;
    for (const vld::filt::Section& sec : sections) {
        const int at = 3 * (*counter)++;
        for (int k = 0; k < 3; ++k) {
            num[at + k] = static_cast<float>(sec.b[k]);
            den[at + k] = static_cast<float>(sec.a[k]);
        }
    }
    return 0;
}

}  // namespace gve
