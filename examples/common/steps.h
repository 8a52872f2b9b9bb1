#pragma once
// The examples' step lines: a number, what the step does and its outcome in a column of its own.
#include <cstdio>
#include <string>

#include "KTco.h"

namespace examples {

inline constexpr int kStepTextWidth = 58;

// Prints one step and its outcome, and for a failed step the library's reason when it has one.
// A text too long for its column goes on a line of its own, so the outcomes stay in theirs.
inline bool Step(CKTco& co, bool ok, const std::string& what) {
    static int number = 0;
    const char* outcome = ok ? "ok" : "FAILED";
    if (what.size() > kStepTextWidth)
        std::printf("%2d. %s\n    %-*s %s\n", ++number, what.c_str(), kStepTextWidth, "", outcome);
    else
        std::printf("%2d. %-*s %s\n", ++number, kStepTextWidth, what.c_str(), outcome);
    if (!ok && co.HasError()) std::printf("    %s\n", co.GetError());
    return ok;
}

}  // namespace examples
