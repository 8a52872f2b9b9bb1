/*
 * Holds a process-wide clipboard pointer, null until set and never freed here, and a TRUE/FALSE
 * OLE flag.
 */
#include "vld/clipboard.h"

namespace {
IClipboard* g_clipboard = nullptr;
BOOL g_oleEnabled = FALSE;
}  // namespace

IClipboard* AfxGetClipboard() { return g_clipboard; }
void AfxSetClipboard(IClipboard* clipboard) { g_clipboard = clipboard; }
BOOL AfxOleIsEnabled() { return g_oleEnabled; }
void AfxOleSetEnabled(BOOL on) { g_oleEnabled = on ? TRUE : FALSE; }
