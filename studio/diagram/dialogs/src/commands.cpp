#include "vld/diagram/dialogs/qt_commands.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrinter>

#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/diagram/dialogs/qt_griddlg.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pagesettings.h"
#include "vld/qt_file_dialog.h"

namespace vld::diagram::qt {

void (*QtCommandHost::s_menuShown)(QMenu& menu) = nullptr;

BOOL QtCommandHost::RunPropertySheet(CODCompPropSheet& sheet) {
    CompPropSheetDialog dialog(sheet, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

BOOL QtCommandHost::RunMeasureSheet(CODMeasurePropSheet& sheet) {
    MeasureSheetDialog dialog(sheet, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

BOOL QtCommandHost::RunZoomDialog(CODZoomDlg& zoom) {
    ZoomDialog dialog(zoom, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

BOOL QtCommandHost::RunGridDialog(CODGridDlg& grid) {
    GridDialog dialog(grid, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

BOOL QtCommandHost::RunComponentDialog(CODComponentDlg& components) {
    ComponentsDialog dialog(components, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

namespace {

// The settings' unit (8: hundredths of a millimetre, else thousandths of an inch) as Qt's.
QPageLayout::Unit layoutUnit(DWORD unit) { return unit == 8 ? QPageLayout::Millimeter : QPageLayout::Inch; }
double perLayoutUnit(DWORD unit) { return unit == 8 ? 100.0 : 1000.0; }

}  // namespace

// Orientation and margins go through the page layout of a printer in the settings' unit.
BOOL QtCommandHost::RunPageSetup(CODModel& model) {
    CODPageSettings settings;
    model.GetPageSettings(settings);
    const DWORD unit = settings.GetUnits();
    const double k = perLayoutUnit(unit);
    QPrinter printer;
    const CSize paper = settings.GetPaperSize();
    const bool landscape = paper.cx > paper.cy;
    if (paper.cx > 0 && paper.cy > 0) {
        const QSizeF portrait(std::min(paper.cx, paper.cy) / k, std::max(paper.cx, paper.cy) / k);
        printer.setPageSize(QPageSize(portrait, unit == 8 ? QPageSize::Millimeter : QPageSize::Inch));
    }
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const CRect m = settings.GetMargins();
    printer.setPageMargins(QMarginsF(m.left / k, m.top / k, m.right / k, m.bottom / k), layoutUnit(unit));
    QPageSetupDialog dialog(&printer, m_parent);
    if (dialog.exec() != QDialog::Accepted) return FALSE;
    const QPageLayout layout = printer.pageLayout();
    settings.SetOrientation(layout.orientation() == QPageLayout::Landscape ? 2 : 1);
    const QMarginsF margins = layout.margins(layoutUnit(unit));
    settings.SetMargins(RECT{static_cast<LONG>(margins.left() * k), static_cast<LONG>(margins.top() * k),
                             static_cast<LONG>(margins.right() * k), static_cast<LONG>(margins.bottom() * k)});
    model.SetPageSettings(settings);
    return TRUE;
}

BOOL QtCommandHost::AskSaveFile(const CString& title, const CString& filter, CString& path, int& filterIndex) {
    const QStringList filters = QtFileDialog::NameFilters(filter);
    QFileDialog dialog(m_parent, QString::fromUtf8(title.GetString()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
    path = CString(dialog.selectedFiles().first().toUtf8().constData());
    filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (filterIndex < 1) filterIndex = 1;
    return TRUE;
}

QString QtCommandHost::MenuText(const char* text) { return QString::fromUtf8(text ? text : ""); }

void QtCommandHost::FillMenu(QMenu& menu, std::span<const ODMenuItem> items) {
    for (const ODMenuItem& item : items) {
        if (item.IsSeparator()) {
            menu.addSeparator();
        } else if (!item.submenu.empty()) {
            FillMenu(*menu.addMenu(MenuText(item.text)), item.submenu);
        } else {
            QAction* action = menu.addAction(MenuText(item.text));
            action->setData(item.id);
        }
    }
}

void QtCommandHost::UpdateMenu(QMenu& menu, CWnd* target) {
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            UpdateMenu(*sub, target);
            continue;
        }
        if (action->isSeparator() || !action->data().isValid()) continue;
        CCmdUI ui;
        ui.m_nID = action->data().toUInt();
        // A command without an enabling rule stays enabled.
        if (target) target->OnCmdMsg(ui.m_nID, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        action->setEnabled(ui.m_bEnabled != 0);
        action->setCheckable(ui.m_nCheck != 0);
        action->setChecked(ui.m_nCheck != 0);
    }
}

UINT QtCommandHost::TrackPopupMenu(std::span<const ODMenuItem> items, POINT screen, HWND, CWnd* target) {
    QMenu menu(m_parent);
    FillMenu(menu, items);
    UpdateMenu(menu, target);
    if (s_menuShown) {
        menu.popup(QPoint(screen.x, screen.y));
        s_menuShown(menu);
        menu.close();
        return 0;
    }
    QAction* chosen = menu.exec(QPoint(screen.x, screen.y));
    return chosen && chosen->data().isValid() ? chosen->data().toUInt() : 0;
}

}  // namespace vld::diagram::qt
