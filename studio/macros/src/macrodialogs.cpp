/*
 * Keeps the process-wide dialogs pointer, null until set and not deleted here.
 */
#include "vld/macros/macrodialogs.h"

namespace {
IMacroDialogs* g_dialogs = nullptr;
}  // namespace

void SetMacroDialogs(IMacroDialogs* dialogs) { g_dialogs = dialogs; }
IMacroDialogs* GetMacroDialogs() { return g_dialogs; }
