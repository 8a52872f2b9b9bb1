/*
 * Holds the main frame and macro services pointers, each null until its setter runs; nothing here
 * owns them.
 */
#include "vld/circuit/ktshell.h"

namespace {
IKTMainFrame* g_frame = nullptr;
IKTMacroServices* g_macros = nullptr;
}  // namespace

void KTSetMainFrame(IKTMainFrame* frame) { g_frame = frame; }
IKTMainFrame* KTGetMainFrame() { return g_frame; }

void KTSetMacroServices(IKTMacroServices* services) { g_macros = services; }
IKTMacroServices* KTGetMacroServices() { return g_macros; }
