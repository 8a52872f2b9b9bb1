/*
 * Hands out the studio window and automation server last registered here, each null until set.
 */
#include "vld/circuit/automation.h"
#include "vld/circuit/studiowindow.h"

namespace {
IStudioWindow* g_mainWindow = nullptr;
IAutomationServer* g_server = nullptr;
}  // namespace

// Replaces the pointer only; the previous window is not deleted.
void SetStudioMainWindow(IStudioWindow* window) { g_mainWindow = window; }
IStudioWindow* GetStudioMainWindow() { return g_mainWindow; }
void SetAutomationServer(IAutomationServer* server) { g_server = server; }
IAutomationServer* GetAutomationServer() { return g_server; }
