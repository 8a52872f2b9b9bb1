#pragma once
// A windowed program's notices (vld::StartProgram): each in a warning box of its own once the
// application runs, never holding up what the program does (the box is not modal), and on the
// standard error stream as well, for a program started from a terminal or one that ends before
// its window shows.
#include <string>

#include "vld/export.h"

namespace vld::qt {

VLD_EXPORT void ShowNoticeBox(const std::string& text);

}  // namespace vld::qt
