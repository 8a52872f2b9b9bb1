#pragma once
// Run-time side of the import stubs that bind the system's own libraries lazily: the library
// is loaded at the first call of any of its functions, from the installation's library
// folder, with the carrying deliverable's support-module hook told of every step.
#include <atomic>
#include <mutex>

#include "vld/dynlib.h"

namespace vld::delayload {

struct DelayImport {
    DelayImport(const char* file, const char* const* names, void** slots, unsigned count)
        : file(file), names(names), slots(slots), count(count) {}
    DelayImport(const DelayImport&) = delete;
    DelayImport& operator=(const DelayImport&) = delete;

    const char* file;           // library file name, e.g. "jDrvc.so"
    const char* const* names;   // exported functions, in slot order
    void** slots;               // each entry's jump target; patched on its first call
    unsigned count;
    std::mutex lock;
    vld::dynlib::Library library;
};

// Binds one entry: loads the library if needed, resolves the function, patches its slot and
// returns the function's address. A missing library or function ends the process through the
// support module's hook, as on the original platform.
void* ResolveImport(DelayImport& import, unsigned index);

}  // namespace vld::delayload
