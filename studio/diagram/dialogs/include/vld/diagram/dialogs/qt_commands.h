#pragma once
// The diagram controller's command host in a Qt program: its dialogs as the Qt dialogs over the
// window-free sheets, the export's save dialog, the page set-up and the popup menus built from
// the menu tables, each command asked for its state before the menu shows.
#include <QString>
#include <span>

#include "vld/diagram/controller/commands.h"

class QMenu;
class QWidget;

namespace vld::diagram::qt {

class QtCommandHost : public IODCommandHost {
public:
    explicit QtCommandHost(QWidget* parent) : m_parent(parent) {}
    BOOL RunPropertySheet(CODCompPropSheet& sheet) override;
    BOOL RunMeasureSheet(CODMeasurePropSheet& sheet) override;
    BOOL RunZoomDialog(CODZoomDlg& dialog) override;
    BOOL RunGridDialog(CODGridDlg& dialog) override;
    BOOL RunComponentDialog(CODComponentDlg& dialog) override;
    BOOL RunPageSetup(CODModel& model) override;
    BOOL AskSaveFile(const CString& title, const CString& filter, CString& path, int& filterIndex) override;
    UINT TrackPopupMenu(std::span<const ODMenuItem> items, POINT screen, HWND owner, CWnd* target) override;

    // Menu text with the accelerator marker '&' as Qt writes it (the same character).
    static QString MenuText(const char* text);
    // Fills the menu from the table; each command's action carries its id as data.
    static void FillMenu(QMenu& menu, std::span<const ODMenuItem> items);
    // Asks the target for the state of every command of the menu and its submenus.
    static void UpdateMenu(QMenu& menu, CWnd* target);

    // Opened menus are shown here first (tests grab them); null shows them modally.
    static void (*s_menuShown)(QMenu& menu);

private:
    QWidget* m_parent;
};

}  // namespace vld::diagram::qt
