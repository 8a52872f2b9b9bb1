#pragma once
// The diagram controller's command host in a Qt program: its dialogs as the Qt dialogs over the
// window-free sheets, the export's save dialog, the page set-up and the popup menus built from
// the menu tables, each command asked for its state before the menu shows.
#include <QString>
#include <span>

#include "vld/diagram/controller/commands.h"

class QDialog;
class QMenu;
class QPrinter;
class QWidget;

namespace vld::diagram::qt {

class QtCommandHost : public IODCommandHost {
public:
    explicit QtCommandHost(QWidget* parent) : m_parent(parent) {}
    BOOL RunPropertySheet(CODCompPropSheet& sheet, HWND owner) override;
    BOOL RunMeasureSheet(CODMeasurePropSheet& sheet, HWND owner) override;
    BOOL RunZoomDialog(CODZoomDlg& dialog, HWND owner) override;
    BOOL RunGridDialog(CODGridDlg& dialog, HWND owner) override;
    BOOL RunComponentDialog(CODComponentDlg& dialog, HWND owner) override;
    BOOL RunPageSetup(PAGESETUPDLG& psd, HWND owner) override;
    BOOL AskSaveFile(const CString& title, const CString& filter, CString& path, int& filterIndex,
                     HWND owner) override;
    UINT TrackPopupMenu(std::span<const ODMenuItem> items, POINT screen, HWND owner, CWnd* target) override;
    // A warning box over the owner's window, titled with the program's name.
    void ShowError(const CString& text, HWND owner) override;
    // The extension a save dialog adds to a name typed without one under this name filter:
    // "kdm" for "KD2 Map File (*.kdm)", none for "All Files (*)".
    static QString DefaultSuffix(const QString& nameFilter);

    // The widget a dialog or menu for the owner window is parented to: the modal dialog open
    // now (a dialog opened from a dialog belongs to it), else the owner's widget, else this
    // host's own widget.
    QWidget* ParentFor(HWND owner) const;

    // The record as the page layout of a printer, and back. The paper size goes by its paper
    // code where the device mode has one Qt knows, else by the record's size; the record's
    // device mode takes the chosen paper's code and the orientation (a new block when it had
    // none), and the record's size and margins are given in its unit.
    static void PageLayoutFromRecord(const PAGESETUPDLG& psd, QPrinter& printer);
    static void RecordFromPageLayout(const QPrinter& printer, PAGESETUPDLG& psd);

    // Menu text with the accelerator marker '&' as Qt writes it (the same character).
    static QString MenuText(const char* text);
    // Fills the menu from the table; each command's action carries its id as data.
    static void FillMenu(QMenu& menu, std::span<const ODMenuItem> items);
    // Asks the target for the state of every command of the menu and its submenus.
    static void UpdateMenu(QMenu& menu, CWnd* target);

    // Opened menus are shown here first (tests grab them); null shows them modally.
    static void (*s_menuShown)(QMenu& menu);
    // Opened dialogs are handed here instead of running modally (tests answer them): the
    // answer is the dialog's result.
    static int (*s_dialogShown)(QDialog& dialog);

private:
    QWidget* m_parent;
};

}  // namespace vld::diagram::qt
