#pragma once
// How every program of the system starts: the first call of its main.
//
// - A write past a file-size limit (a quota, `ulimit -f`) fails with EFBIG and is told as any
//   failed write is, the saver removing its new file; the signal the kernel sends for it would
//   otherwise end the program and leave that file behind.
// - What the platform has to tell the user once per run (a settings file that cannot be read,
//   so the program runs on its defaults) goes where the program's user looks: a windowed
//   program names its box, a command-line program leaves it on the standard error stream.
#include <string>

#include "vld/export.h"

namespace vld {

// Shows one notice to the user; called once per notice, from any thread.
using ProgramNotice = void (*)(const std::string& text);

// notice: where the program's notices go; none is the standard error stream.
VLD_EXPORT void StartProgram(ProgramNotice notice = nullptr);
// A program that learns later how it runs (a batch run of a windowed program, say) points its
// notices elsewhere.
VLD_EXPORT void SetProgramNotice(ProgramNotice notice);

}  // namespace vld
