#pragma once
// The diagram editor's command set beyond the tools and arrange commands: view switches, zoom,
// grouping and order, the dialogs, picture export; the editor's menu and context menu as
// tables; and the port through which the controller shows dialogs and menus in the program's
// windows.
#include <span>

#include "vld/commdlg.h"
#include "vld/cstring.h"
#include "vld/dc.h"
#include "vld/wnd.h"

class CODCompPropSheet;
class CODMeasurePropSheet;
class CODZoomDlg;
class CODGridDlg;
class CODComponentDlg;
class CODModel;

enum : UINT {
    ID_OD_ANGLE_SNAP = 44506,
    ID_OD_SEND_TO_BACK = 44507,
    ID_OD_SEND_BACKWARD = 44508,
    ID_OD_DEFAULT_PROPERTIES = 44511,
    ID_OD_EDIT_VERTICES = 44528,
    ID_OD_BRING_FORWARD = 44531,
    ID_OD_BRING_TO_FRONT = 44533,
    ID_OD_GRID = 44534,
    ID_OD_GRID_PROPERTIES = 44535,
    ID_OD_GROUP = 44536,
    ID_OD_PAGE_BOUNDS = 44544,
    ID_OD_PROPERTIES = 44546,
    ID_OD_SNAP_TO_GRID = 44549,
    ID_OD_UNGROUP = 44550,
    ID_OD_COMPONENTS = 44552,
    ID_OD_ZOOM_100 = 44554,
    ID_OD_ZOOM_200 = 44555,
    ID_OD_ZOOM_50 = 44556,
    ID_OD_ZOOM_75 = 44557,
    ID_OD_ZOOM_CUSTOM = 44558,
    ID_OD_ZOOM_FIT = 44560,
    ID_OD_ZOOM_NORMAL = 44561,
    ID_OD_ZOOM_SELECTION = 44563,
    ID_OD_MEASUREMENTS = 44564,
    ID_OD_EXPORT = 44565,
    ID_OD_RESERVED_FIRST = 44573,
    ID_OD_RESERVED_LAST = 44588,
    ID_FILE_PAGE_SETUP = 57605,
};

// Texts of the picture export's file dialog.
enum : UINT { IDS_OD_EXPORT_TITLE = 22142, IDS_OD_EXPORT_FILTER = 22143 };

// The menu resources.
inline constexpr UINT IDR_OD_MENU = 22048;
inline constexpr UINT IDR_OD_CONTEXT_MENU = 22050;

// One entry of a menu table: a command (id, text), a submenu (text, items) or, with neither
// text nor id, a separator.
struct ODMenuItem {
    const char* text;
    UINT id;
    std::span<const ODMenuItem> submenu;
    bool IsSeparator() const { return !text; }
};

// The submenus of a menu resource (22048 or 22050); empty for any other id.
std::span<const ODMenuItem> ODLoadMenu(UINT resourceId);

// What the program's windows offer the controller's commands. Every dialog answers TRUE for OK
// and leaves the object it was given as the user left it; the controller writes it back. Each
// dialog and menu belongs to the owner window given (the view's top-level window; null for
// none).
class IODCommandHost {
public:
    virtual ~IODCommandHost() = default;
    virtual BOOL RunPropertySheet(CODCompPropSheet& sheet, HWND owner) = 0;
    virtual BOOL RunMeasureSheet(CODMeasurePropSheet& sheet, HWND owner) = 0;
    virtual BOOL RunZoomDialog(CODZoomDlg& dialog, HWND owner) = 0;
    virtual BOOL RunGridDialog(CODGridDlg& dialog, HWND owner) = 0;
    virtual BOOL RunComponentDialog(CODComponentDlg& dialog, HWND owner) = 0;
    // The system's page set-up dialog over the record. The caller owns the record's printer
    // blocks; the dialog may replace them (freeing those it replaces).
    virtual BOOL RunPageSetup(PAGESETUPDLG& psd, HWND owner) = 0;
    // A save-file dialog with the overwrite prompt; stores the path and the chosen filter's
    // index (from 1). It starts on the filter given and with the path given as the name (when
    // not empty); a name typed without extension gets the chosen filter's. FALSE on cancel.
    virtual BOOL AskSaveFile(const CString& title, const CString& filter, CString& path, int& filterIndex,
                             HWND owner) = 0;
    // Shows the popup menu at the screen point for the owner window and answers the chosen
    // command, 0 for none. Before it shows, each command's state is asked of the target
    // (CN_UPDATE_COMMAND_UI).
    virtual UINT TrackPopupMenu(std::span<const ODMenuItem> items, POINT screen, HWND owner, CWnd* target) = 0;
    // Tells the user why a command failed (a picture that could not be exported), in a box for
    // the owner window; the system's message box unless the program shows its own.
    virtual void ShowError(const CString& text, HWND owner);
};

// The colours the in-place editor and the other child controls are painted with.
enum : UINT {
    CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3, CTLCOLOR_DLG = 4,
    CTLCOLOR_SCROLLBAR = 5, CTLCOLOR_STATIC = 6,
};
constexpr int COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15;
