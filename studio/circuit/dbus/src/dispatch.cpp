/*
 * Describes the automation interface of a circuit document as a constant table that callers read
 * through one function. Each row ties a member's name to its dispatch id and its D-Bus signatures.
 * Properties have ids from 101 and carry their type in the out field; methods start at 201.
 * SaveApp stands in two rows, so a search by name alone stops at 202, and only the id tells the
 * two apart.
 */
#include "vld/circuit/dbus/docbus.h"

namespace {

// long is int32 ("i"), BOOL boolean ("b"), BSTR string ("s"), VARIANT* a variant in ("v").
constexpr DocumentDispatchEntry kTable[] = {
    {"AppID", 101, true, "", "i"},
    {"ServerWndHandle", 102, true, "", "i"},
    {"AppMode", 103, true, "", "i"},
    {"AppRunMode", 104, true, "", "i"},
    {"AppVisible", 105, true, "", "i"},
    {"AppDirty", 106, true, "", "b"},
    {"AppReadOnly", 107, true, "", "b"},
    {"UseProjectOstor", 108, true, "", "b"},
    {"IsAppDirty", 201, false, "", "b"},
    {"SaveApp", 202, false, "s", "i"},
    {"LoadApp", 203, false, "s", "i"},
    {"CloseApp", 204, false, "b", ""},
    {"SetAppWndPos", 205, false, "iiii", ""},
    {"GetAppWndPos", 206, false, "", "iiii"},
    {"StartBlockRecording", 207, false, "sss", ""},
    {"EndBlockRecording", 208, false, "sss", ""},
    {"Minimize", 209, false, "", ""},
    {"Maximize", 210, false, "", ""},
    {"Restore", 211, false, "", ""},
    {"AppShowWindow", 212, false, "i", ""},
    {"AnyPopups", 213, false, "", "b"},
    {"ClosePopups", 214, false, "", ""},
    {"CloseDoc", 215, false, "s", "i"},
    {"SaveApp", 216, false, "s", "i"},
    {"GetKHOFileName", 217, false, "v", "i"},
    {"PutKHOFileName", 218, false, "v", "i"},
    {"SetProjectPath", 219, false, "s", "b"},
    {"SetUseOstor", 220, false, "ss", "b"},
    {"GetPID", 221, false, "", "i"},
    {"GetOstorName", 222, false, "v", "i"},
    {"PutOstorName", 223, false, "v", "i"},
    {"CircuitHasChanged", 224, false, "", "i"},
    {"SetIsClosing", 225, false, "", "i"},
    {"SetPreferences", 226, false, "iiii", ""},
    {"GetPreferences", 227, false, "", "iiii"},
    {"WBModeChanged", 228, false, "i", ""},
    {"Dummy", 300, false, "", "i"},
};

}  // namespace

// The span points at static storage, so it stays valid for the whole run and callers need no copy.
std::span<const DocumentDispatchEntry> DocumentDispatchTable() { return kTable; }
