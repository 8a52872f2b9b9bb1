// Loaded into the interpreter ahead of everything else when the module tests run: counts the
// targets destroyed (by standing in for the target's destructor, which it then calls) and gives
// the tests a way to set a target's found location, which the modules themselves cannot.
#include <dlfcn.h>

#include "VLDHunts.h"

extern "C" {

VLD_EXPORT int vldHuntsTargetsDestroyed = 0;

// Takes the place of PreyMark::~PreyMark (the complete-object destructor) for every caller.
VLD_EXPORT void countedTargetDestructor(PreyMark* self) __asm__("_ZN8PreyMarkD1Ev");
void countedTargetDestructor(PreyMark* self) {
    using Destructor = void (*)(PreyMark*);
    static auto real = reinterpret_cast<Destructor>(dlsym(RTLD_NEXT, "_ZN8PreyMarkD1Ev"));
    ++vldHuntsTargetsDestroyed;
    real(self);
}

VLD_EXPORT void vldHuntsSetFound(PreyMark* target, int x, int y, int size, int region, float heading,
                                 float confidence) {
    Hunt hunt(target, Hunt::FlagFullImage);
    SpotMark at{x, y, size, region, heading, confidence};
    hunt.setFoundLocation(at);
}
}
