// Playback of computed signals.
#include <algorithm>
#include <cmath>

#include "Engine.h"
#include "L2drv32c.h"

namespace gve {

void playbackPeriod(GVSIG*) {}
bool uploadSignal(GVSIG*) { return true; }
void connectForInit(GVSIG*) {}

}  // namespace gve

using namespace gve;

void InitSig(GVSIG* s) {
    if (!s)
        return;
    for (int i = 0; i < kVars; ++i) {
        unsigned char* v = var(s, i);
        csvFree(get<std::uint32_t>(v, off::vCsvTable));
        putI(v, off::vCsvTable, 0);
        putI(v, off::vCsvRow, 0);
    }
    putS(s->bytes, off::kNormLevBuf, 0);
    putS(s->bytes, off::kNormPhaBuf, 0);
    InitVars(s);
    LoadNorm(s);
    connectForInit(s);
    const double p = getF(s->bytes, off::kPeriod);
    const double n = p > 0 ? std::trunc(getF(s->bytes, off::kDuration) * 1000.0 / p + 0.5) : 0;
    putI(s->bytes, off::kNpts, std::isfinite(n) ? static_cast<std::int32_t>(std::clamp(n, -2147483648.0, 2147483647.0)) : 0);
    reportL2("InitSig ");
}
