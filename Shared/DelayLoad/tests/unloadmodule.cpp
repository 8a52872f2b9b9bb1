// A deliverable that binds the test library lazily and first calls it from the destructor of
// one of its own statics, as the module is being unloaded.
#include "DelayTarget.h"

namespace {
struct CallsAtUnload {
    int* result = nullptr;
    ~CallsAtUnload() {
        if (result) *result = DT_Add(40, 2);
    }
};
CallsAtUnload g_caller;
}  // namespace

// Where the call's result goes when the module is unloaded.
extern "C" __attribute__((visibility("default"))) void UM_ReportAtUnload(int* result) { g_caller.result = result; }
