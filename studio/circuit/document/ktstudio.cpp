/*
 * Keeps one unowned studio pointer, null until KTSetStudio supplies it.
 */
#include "vld/circuit/ktstudio.h"

namespace {
IKTStudio* g_studio = nullptr;
}

void KTSetStudio(IKTStudio* studio) { g_studio = studio; }
IKTStudio* KTGetStudio() { return g_studio; }
