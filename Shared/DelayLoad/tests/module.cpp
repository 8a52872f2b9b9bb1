// A tiny deliverable that carries the shared support module, for the two-module test.
#include "DelayLoad.h"

extern "C" __attribute__((visibility("default"))) void MODULE_ENTRY(const char* text) {
    VLDLOG(WARN, "%s\n", text);
}
