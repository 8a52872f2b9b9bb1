/*
 * Holds the constant tables for menus, shortcut keys, toolbars and command texts, and the
 * functions that hand them out. A command is tied together across the tables by its id alone, so
 * one id can appear in a menu, on a key, on a toolbar and in kStrings. The accessors return views
 * of static arrays, which stay valid for the whole run. StatusText and ToolTip both look up an id
 * through CommandString and take different halves of the text found.
 */
#include <cstring>

#include "vld/trackmap/kdmapres.h"

namespace kdmap {

namespace {

// A separator has a null text and id 0, so code that walks a menu has to test the text before
// reading it.
constexpr ODMenuItem kSep{nullptr, 0, {}};

// An ampersand marks the mnemonic letter and a tab sets off the shortcut label. The label is only
// text: the "Ctrl+N" shown here works through the entry for 'N' in kAccelerators, so the two have
// to be changed together.
constexpr ODMenuItem kFileMenu[] = {
    {"&New\tCtrl+N", ID_FILE_NEW, {}},
    {"&Open...\tCtrl+O", ID_FILE_OPEN, {}},
    {"&Save\tCtrl+S", ID_FILE_SAVE, {}},
    {"Save &As...", ID_FILE_SAVE_AS, {}},
    kSep,
    {"Load &Image", ID_KD_LOAD_IMAGE, {}},
    {"Load Image from &KD2", ID_KD_LOAD_IMAGE_KD2, {}},
    kSep,
    {"&Send Config to KD2", ID_KD_SEND_CONFIG, {}},
    {"Use Configs", ID_KD_USE_CONFIGS, {}},
    {"Purge Configs", ID_KD_PURGE_CONFIGS, {}},
    {"Settings", ID_KD_SETTINGS, {}},
    {"Exit Manual Mode", ID_KD_EXIT_MANUAL, {}},
    kSep,
    {"Page Set&up...", ID_FILE_PAGE_SETUP, {}},
    {"&Print...\tCtrl+P", ID_FILE_PRINT, {}},
    {"Print Pre&view", ID_FILE_PRINT_PREVIEW, {}},
    kSep,
    {"Recent File", ID_FILE_MRU_FILE1, {}},
    kSep,
    {"E&xit", ID_APP_EXIT, {}},
};

constexpr ODMenuItem kEditMenu[] = {
    {"&Undo\tCtrl+Z", ID_EDIT_UNDO, {}},
    {"&Redo\tCtrl+Y", ID_EDIT_REDO, {}},
    kSep,
    {"Cu&t\tCtrl+X", ID_EDIT_CUT, {}},
    {"&Copy\tCtrl+C", ID_EDIT_COPY, {}},
    {"&Paste\tCtrl+V", ID_EDIT_PASTE, {}},
    {"&Delete\tDel", ID_EDIT_CLEAR, {}},
    kSep,
    {"Show/Hide regions", ID_KD_SHOW_REGIONS, {}},
    {"Edit &Vertices", ID_KD_EDIT_VERTICES, {}},
    {"Change Region", ID_KD_CHANGE_REGION, {}},
    {"Scale Objects", ID_KD_SCALE_OBJECTS, {}},
    kSep,
    {"Lock References", ID_KD_LOCK_REFERENCES, {}},
    {"Reset References", ID_KD_RESET_REFERENCES, {}},
    kSep,
    {"Use Default KD2", ID_KD_USE_DEFAULT_KD2, {}},
};

// Region n up to 7 has the id ID_KD_REGION_1 + n - 1, so Region-5 is ID_KD_REGION_1 + 4. Those
// seven values have to stay reserved for regions, since another command numbered among them would
// share an id with a pen.
constexpr ODMenuItem kDrawMenu[] = {
    {"&Void", ID_KD_VOID, {}},
    {"Region-&1", ID_KD_REGION_1, {}},
    {"Region-&2", ID_KD_REGION_1 + 1, {}},
    {"Region-&3", ID_KD_REGION_1 + 2, {}},
    {"Region-&4", ID_KD_REGION_1 + 3, {}},
    {"Region-&5", ID_KD_REGION_1 + 4, {}},
    {"Region-&6", ID_KD_REGION_1 + 5, {}},
    {"Region-&7", ID_KD_REGION_1 + 6, {}},
    {"Region-&8", ID_KD_REGION_8, {}},
    kSep,
    {"Targets", ID_KD_TARGETS, {}},
};

constexpr ODMenuItem kViewMenu[] = {
    {"Zoom 50%", ID_OD_ZOOM_50, {}},
    {"Zoom 100%", ID_OD_ZOOM_100, {}},
    {"Zoom 200%", ID_OD_ZOOM_200, {}},
};

constexpr ODMenuItem kHelpMenu[] = {
    {"&About KDMap...", ID_APP_ABOUT, {}},
};

// Top-level entries also have id 0, like separators; their text and submenu tell them apart. Each
// submenu refers to an array above, which therefore has to be declared first.
constexpr ODMenuItem kMainMenu[] = {
    {"&File", 0, kFileMenu}, {"&Edit", 0, kEditMenu}, {"&Draw", 0, kDrawMenu},
    {"&View", 0, kViewMenu}, {"&Help", 0, kHelpMenu},
};

// The editing commands reuse the ids of the Edit menu, so their keys in kAccelerators serve them
// too, though no shortcut is shown here.
constexpr ODMenuItem kContextItems[] = {
    {"Place Target", ID_KD_PLACE_TARGET, {}},
    {"Change Region", ID_KD_CHANGE_REGION, {}},
    {"Scale Objects", ID_KD_SCALE_OBJECTS, {}},
    kSep,
    {"Search Demo 1", ID_KD_SEARCH_DEMO_1, {}},
    {"Search Demo 2", ID_KD_SEARCH_DEMO_2, {}},
    {"Search Demo 3", ID_KD_SEARCH_DEMO_3, {}},
    {"Search Demo 4", ID_KD_SEARCH_DEMO_4, {}},
    kSep,
    {"Cut", ID_EDIT_CUT, {}},
    {"Copy", ID_EDIT_COPY, {}},
    {"Paste", ID_EDIT_PASTE, {}},
    {"Delete", ID_EDIT_CLEAR, {}},
    kSep,
    {"Copy X,Y Position", ID_KD_COPY_POSITION, {}},
};

// The popup is wrapped in a single entry, so the commands are found one level down, in the submenu
// of the first item that ContextMenu() returns.
constexpr ODMenuItem kContextMenu[] = {{"Context", 0, kContextItems}};

// 0x75 is the Windows virtual-key code of F6.
constexpr WORD VK_F6 = 0x75;

// Each entry gives modifiers, key and command. Letters are in upper case because virtual-key codes
// of letters equal their capital ASCII codes; a small 'n' is 0x6E, which is the numeric keypad's
// decimal key. One command may have several keys, as Undo has Ctrl+Z and Alt+Backspace. The
// modifier alone separates Delete, which erases, from Shift+Delete, which cuts.
constexpr ODAccelerator kAccelerators[] = {
    {OD_ACCEL_CONTROL, 'Q', ID_KD_BOX_DEMO},
    {OD_ACCEL_CONTROL, 'N', ID_FILE_NEW},
    {OD_ACCEL_CONTROL, 'O', ID_FILE_OPEN},
    {OD_ACCEL_CONTROL, 'S', ID_FILE_SAVE},
    {OD_ACCEL_CONTROL, 'P', ID_FILE_PRINT},
    {OD_ACCEL_CONTROL, 'Z', ID_EDIT_UNDO},
    {OD_ACCEL_ALT, VK_BACK, ID_EDIT_UNDO},
    {OD_ACCEL_CONTROL, 'Y', ID_EDIT_REDO},
    {OD_ACCEL_CONTROL, 'X', ID_EDIT_CUT},
    {OD_ACCEL_SHIFT, VK_DELETE, ID_EDIT_CUT},
    {OD_ACCEL_CONTROL, 'C', ID_EDIT_COPY},
    {OD_ACCEL_CONTROL, VK_INSERT, ID_EDIT_COPY},
    {OD_ACCEL_CONTROL, 'V', ID_EDIT_PASTE},
    {OD_ACCEL_SHIFT, VK_INSERT, ID_EDIT_PASTE},
    {0, VK_DELETE, ID_EDIT_CLEAR},
    {0, VK_F6, ID_NEXT_PANE},
    {OD_ACCEL_SHIFT, VK_F6, ID_PREV_PANE},
    {0, VK_UP, ID_OD_NUDGE_UP},
    {0, VK_DOWN, ID_OD_NUDGE_DOWN},
    {0, VK_LEFT, ID_OD_NUDGE_LEFT},
    {0, VK_RIGHT, ID_OD_NUDGE_RIGHT},
    {0, VK_ESCAPE, ID_KD_END_EDIT},
};

// A 0 stands between groups of buttons, so it cannot serve as a command id here. Each button's id
// has an entry in kStrings; a new button needs one as well, or its status text and tooltip come
// back empty.
constexpr UINT kMainToolBar[] = {
    ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0,
    ID_KD_LOAD_IMAGE, ID_KD_LOAD_IMAGE_KD2, 0,
    ID_KD_SEND_CONFIG, ID_KD_USE_CONFIGS, ID_KD_PURGE_CONFIGS, ID_KD_SETTINGS, 0,
    ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
    ID_KD_SHOW_REGIONS, ID_KD_EDIT_VERTICES, ID_KD_CHANGE_REGION, ID_KD_LOCK_REFERENCES, ID_KD_RESET_REFERENCES, 0,
    ID_OD_ZOOM_100, ID_OD_ZOOM_200, 0,
    ID_FILE_PRINT, 0,
    ID_APP_ABOUT,
};

// Keeps the order of the Draw menu: void, regions 1 to 8, then targets.
constexpr UINT kRegionToolBar[] = {
    ID_KD_VOID, ID_KD_REGION_1, ID_KD_REGION_1 + 1, ID_KD_REGION_1 + 2, ID_KD_REGION_1 + 3, ID_KD_REGION_1 + 4,
    ID_KD_REGION_1 + 5, ID_KD_REGION_1 + 6, ID_KD_REGION_8, ID_KD_TARGETS,
};

// The text holds the status line, then a newline, then the tooltip. The newline and tooltip may be
// left out.
struct CommandText {
    UINT id;
    const char* text;
};

// The order matters only for a repeated id, where the first entry would win. Commands such as
// ID_KD_PLACE_TARGET and the nudge keys have no entry and so no text.
constexpr CommandText kStrings[] = {
    {ID_KD_LOAD_IMAGE, "Load camera image from disk\nLoad Image"},
    {ID_KD_LOAD_IMAGE_KD2, "Load camera image from KD2\nLoad Image From KD2"},
    {ID_KD_SEND_CONFIG, "Send map data to hardware\nSend To Hardware"},
    {ID_KD_PURGE_CONFIGS, "Purge unused config folders\nPurge Configs"},
    {ID_KD_REGION_1, "Select pen to draw region 1\nDraw Region 1"},
    {ID_KD_REGION_1 + 1, "Select pen to draw region 2\nDraw Region 2"},
    {ID_KD_REGION_1 + 2, "Select pen to draw region 3\nDraw Region 3"},
    {ID_KD_REGION_1 + 3, "Select pen to draw region 4\nDraw Region 4"},
    {ID_KD_REGION_1 + 4, "Select pen to draw region 5\nDraw Region 5"},
    {ID_KD_REGION_1 + 5, "Select pen to draw region 6\nDraw Region 6"},
    {ID_KD_REGION_1 + 6, "Select pen to draw region 7\nDraw Region 7"},
    {ID_KD_REGION_8, "Select pen to draw region 8\nDraw Region 8"},
    {ID_KD_TARGETS, "Select pen to draw targets\nDraw Targets"},
    {ID_KD_LOCK_REFERENCES, "Lock Reference Points\nLock Reference Points"},
    {ID_KD_RESET_REFERENCES, "Reset Reference Points\nReset Reference Points"},
    {ID_KD_USE_CONFIGS, "Select existing config on hardware\nSelect Existing Config"},
    {ID_KD_VOID, "Select pen to draw void region\nDraw Void Region"},
    {ID_KD_USE_DEFAULT_KD2, "Set last device accessed as default"},
    {ID_KD_POSITION_PANE, "0,0"},
    {ID_KD_CHANGE_REGION, "Change region type\nChange region"},
    {ID_KD_SETTINGS, "Change settings (range,etc)\nChange Settings"},
    {ID_KD_SHOW_REGIONS, "Show/Hide All Regions: Useful when drawing Target layout\nShow/Hide Regions"},
    {ID_KD_SCALE_OBJECTS, "Scale/offset all objects\nScale objects"},
    {ID_KD_EXIT_MANUAL, "Command KD2 out of manual mode\nCommand KD2 out of manual mode and into automatic mode."},
    // The framework's own commands.
    {ID_FILE_NEW, "Create a new document\nNew"},
    {ID_FILE_OPEN, "Open an existing document\nOpen"},
    {ID_FILE_SAVE, "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As"},
    {ID_FILE_PAGE_SETUP, "Change the printing options\nPage Setup"},
    {ID_FILE_PRINT, "Print the active document\nPrint"},
    {ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_EDIT_UNDO, "Undo the last action\nUndo"},
    {ID_EDIT_REDO, "Redo the previously undone action\nRedo"},
    {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
    {ID_EDIT_CLEAR, "Erase the selection\nErase"},
    {ID_KD_EDIT_VERTICES, "Edit the points of the selected region\nEdit Vertices"},
    {ID_OD_ZOOM_50, "Show the map at half size\nZoom 50%"},
    {ID_OD_ZOOM_100, "Show the map at its own size\nZoom 100%"},
    {ID_OD_ZOOM_200, "Show the map at twice its size\nZoom 200%"},
};

}  // namespace

std::span<const ODMenuItem> MainMenu() { return kMainMenu; }
std::span<const ODMenuItem> ContextMenu() { return kContextMenu; }
std::span<const ODAccelerator> Accelerators() { return kAccelerators; }
std::span<const UINT> MainToolBar() { return kMainToolBar; }
std::span<const UINT> RegionToolBar() { return kRegionToolBar; }

// Searches the table from the top and returns null for an id without an entry. The result points
// to a string literal, so the caller must not free it.
const char* CommandString(UINT id) {
    for (const CommandText& s : kStrings)
        if (s.id == id) return s.text;
    return nullptr;
}

// Gives the part before the first newline, or the whole text if there is none: ID_KD_LOAD_IMAGE
// yields "Load camera image from disk". An unknown id yields an empty string.
std::string StatusText(UINT id) {
    const char* s = CommandString(id);
    if (!s) return {};
    const char* nl = std::strchr(s, '\n');
    return nl ? std::string(s, nl) : std::string(s);
}

// Gives all that follows the first newline: ID_KD_LOAD_IMAGE yields "Load Image". A text without a
// newline, such as that of ID_KD_USE_DEFAULT_KD2, yields an empty tooltip rather than a repeat of
// the status line.
std::string ToolTip(UINT id) {
    const char* s = CommandString(id);
    if (!s) return {};
    const char* nl = std::strchr(s, '\n');
    return nl ? std::string(nl + 1) : std::string();
}

}  // namespace kdmap
