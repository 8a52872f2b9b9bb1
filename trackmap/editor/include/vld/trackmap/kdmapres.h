#pragma once
// The map editor's resources: command ids, the main menu, the context menu, the accelerator
// table, the tool bars and the command strings (status text, then "\n" and the tool tip).
#include <span>
#include <string>

#include "vld/diagram/controller/accelerators.h"
#include "vld/diagram/controller/commands.h"
#include "vld/diagram/controller/odcontroller.h"

enum : UINT {
    IDR_KDMAP_MAINFRAME = 128,  // string "KDMap", main tool bar
    IDR_KDMAPTYPE = 129,        // menu, accelerators, document strings
    IDR_KDMAP_REGIONBAR = 131,
    IDR_KDMAP_CONTEXT = 147,
    IDB_KDMAP_BACKGROUND = 142,
    IDD_KDMAP_ABOUTBOX = 100,
    IDC_KDMAP_TARGET_CURSOR = 1019,
};

enum : UINT {
    ID_KD_LOAD_IMAGE = 32772,
    ID_KD_LOAD_IMAGE_KD2 = 32773,
    ID_KD_SEND_CONFIG = 32774,
    ID_KD_PURGE_CONFIGS = 32778,
    ID_KD_REGION_1 = 32779,  // to ID_KD_REGION_8 = 32786
    ID_KD_REGION_8 = 32786,
    ID_KD_TARGETS = 32787,
    ID_KD_LOCK_REFERENCES = 32789,
    ID_KD_RESET_REFERENCES = 32790,
    ID_KD_USE_CONFIGS = 32791,
    ID_KD_VOID = 32792,
    ID_KD_USE_DEFAULT_KD2 = 32793,
    ID_KD_POSITION_PANE = 32817,
    ID_KD_CHANGE_REGION = 32827,
    ID_KD_END_EDIT = 32828,
    ID_KD_SETTINGS = 32829,
    ID_KD_SHOW_REGIONS = 32830,
    ID_KD_COPY_POSITION = 32831,
    ID_KD_PLACE_TARGET = 32832,
    ID_KD_SEARCH_DEMO_1 = 32833,
    ID_KD_SEARCH_DEMO_2 = 32834,
    ID_KD_SEARCH_DEMO_3 = 32835,
    ID_KD_SCALE_OBJECTS = 32836,
    ID_KD_BOX_DEMO = 32837,
    ID_KD_SEARCH_DEMO_4 = 32838,
    ID_KD_EXIT_MANUAL = 32839,
    ID_KD_EDIT_VERTICES = 44528,
};

// The framework's command ids the map editor uses.
enum : UINT {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
};

namespace kdmap {

// Menu 129: File, Edit, Draw, View, Help.
std::span<const ODMenuItem> MainMenu();
// Menu 147: one submenu.
std::span<const ODMenuItem> ContextMenu();
// Accelerator table 129.
std::span<const ODAccelerator> Accelerators();
// Tool bars 128 and 131: command ids, 0 for a separator.
std::span<const UINT> MainToolBar();
std::span<const UINT> RegionToolBar();
// The string of a command ("status text\ntool tip"), or null.
const char* CommandString(UINT id);
// The parts of a command string; empty when there is none.
std::string StatusText(UINT id);
std::string ToolTip(UINT id);

// The document strings.
inline constexpr const char* kAppName = "KDMap";
inline constexpr const char* kDocStrings =
    "KDMap\n\nKDMap\nKDMap Files (*.kdm)\n.kdm\nKDMap.Document\nKDMap Document";
inline constexpr const char* kVersion = "80";
inline constexpr const char* kBuild = "Build:23714-23714";

}  // namespace kdmap
