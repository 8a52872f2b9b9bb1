#include "vld/diagram/dialogs/qt_commands.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/diagram/dialogs/qt_griddlg.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pagesettings.h"
#include "vld/qt_file_dialog.h"
#include "vld/qt_file_names.h"
#include "vld/qt_quiet_icons.h"

namespace vld::diagram::qt {

void (*QtCommandHost::s_menuShown)(QMenu& menu) = nullptr;

int (*QtCommandHost::s_dialogShown)(QDialog& dialog) = nullptr;

namespace {

int run(QDialog& dialog) { return QtCommandHost::s_dialogShown ? QtCommandHost::s_dialogShown(dialog) : dialog.exec(); }

}  // namespace

QWidget* QtCommandHost::ParentFor(HWND owner) const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (auto* widget = dynamic_cast<QWidget*>(owner)) return widget;
    return m_parent;
}

BOOL QtCommandHost::RunPropertySheet(CODCompPropSheet& sheet, HWND owner) {
    CompPropSheetDialog dialog(sheet, ParentFor(owner));
    return run(dialog) == QDialog::Accepted;
}

BOOL QtCommandHost::RunMeasureSheet(CODMeasurePropSheet& sheet, HWND owner) {
    MeasureSheetDialog dialog(sheet, ParentFor(owner));
    return run(dialog) == QDialog::Accepted;
}

BOOL QtCommandHost::RunZoomDialog(CODZoomDlg& zoom, HWND owner) {
    ZoomDialog dialog(zoom, ParentFor(owner));
    return run(dialog) == QDialog::Accepted;
}

BOOL QtCommandHost::RunGridDialog(CODGridDlg& grid, HWND owner) {
    GridDialog dialog(grid, ParentFor(owner));
    return run(dialog) == QDialog::Accepted;
}

BOOL QtCommandHost::RunComponentDialog(CODComponentDlg& components, HWND owner) {
    ComponentsDialog dialog(components, ParentFor(owner));
    return run(dialog) == QDialog::Accepted;
}

namespace {

// Millimetres per unit of a page layout.
double millimetresPer(QPageLayout::Unit unit) {
    switch (unit) {
        case QPageLayout::Millimeter: return 1.0;
        case QPageLayout::Point: return 25.4 / 72.0;
        case QPageLayout::Inch: return 25.4;
        case QPageLayout::Pica: return 25.4 / 6.0;
        case QPageLayout::Didot: return 0.375972;
        case QPageLayout::Cicero: return 4.511664;
    }
    return 1.0;
}

// The record's unit: 8 hundredths of a millimetre, else thousandths of an inch.
bool metric(const PAGESETUPDLG& psd) {
    return (psd.Flags & PSD_INHUNDREDTHSOFMILLIMETERS) && !(psd.Flags & PSD_INTHOUSANDTHSOFINCHES);
}
// Millimetres of one record unit.
double millimetresPerRecordUnit(const PAGESETUPDLG& psd) { return metric(psd) ? 0.01 : 0.0254; }

LONG recordValue(double millimetres, const PAGESETUPDLG& psd) {
    return static_cast<LONG>(std::lround(millimetres / millimetresPerRecordUnit(psd)));
}

// A record length in millimetres as the page set-up dialog shows it (to the hundredth): with the
// fewest decimals that come back as the same record length, so that 60 mm typed (2362 thousandths
// of an inch, 59.9948 mm) shows as 60 again and not as 59.99.
double shownMillimetres(LONG value, const PAGESETUPDLG& psd) {
    const double exact = value * millimetresPerRecordUnit(psd);
    for (const double scale : {1.0, 10.0, 100.0}) {
        const double shown = std::round(exact * scale) / scale;
        if (recordValue(shown, psd) == value) return shown;
    }
    return exact;
}

CGlobalBlock blockBytes(HGLOBAL h) {
    const std::size_t size = h ? GlobalSize(h) : 0;
    const auto* p = size ? static_cast<const BYTE*>(GlobalLock(h)) : nullptr;
    CGlobalBlock bytes = p ? CGlobalBlock(p, p + size) : CGlobalBlock{};
    if (p) GlobalUnlock(h);
    return bytes;
}

short modeField(const CGlobalBlock& mode, std::size_t at) {
    short v = 0;
    if (mode.size() >= at + 2) std::memcpy(&v, mode.data() + at, 2);
    return v;
}

}  // namespace

void QtCommandHost::PageLayoutFromRecord(const PAGESETUPDLG& psd, QPrinter& printer) {
    // The settings' printer, when the system has it.
    const CGlobalBlock names = blockBytes(psd.hDevNames);
    if (CODPageSettings::IsWellFormedNames(names)) {
        WORD offset = 0;
        std::memcpy(&offset, names.data() + 2, 2);
        const QString device = QString::fromLocal8Bit(reinterpret_cast<const char*>(names.data() + offset));
        if (!device.isEmpty() && !QPrinterInfo::printerInfo(device).isNull()) printer.setPrinterName(device);
    }
    const CGlobalBlock mode = blockBytes(psd.hDevMode);
    const double k = millimetresPerRecordUnit(psd);
    const LONG w = psd.ptPaperSize.x, h = psd.ptPaperSize.y;
    QPageSize size;
    const short code = modeField(mode, devmode::kPaperSize);
    if (code > 0 && QPageSize::id(code) != QPageSize::Custom) size = QPageSize(QPageSize::id(code));
    else if (w > 0 && h > 0) size = QPageSize(QSizeF(std::min(w, h) * k, std::max(w, h) * k), QPageSize::Millimeter);
    if (!size.isValid()) size = QPageSize(QPageSize::Letter);
    const short o = modeField(mode, devmode::kOrientation);
    const bool landscape = o == devmode::DMORIENT_LANDSCAPE || (o != devmode::DMORIENT_PORTRAIT && w > h);
    const RECT& m = psd.rtMargin;
    const QMarginsF margins(shownMillimetres(m.left, psd), shownMillimetres(m.top, psd), shownMillimetres(m.right, psd),
                            shownMillimetres(m.bottom, psd));
    printer.setPageLayout(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(), QPageLayout::Millimeter));
    printer.setPageMargins(margins, QPageLayout::Millimeter);
}

void QtCommandHost::RecordFromPageLayout(const QPrinter& printer, PAGESETUPDLG& psd) {
    using namespace devmode;
    if (!(psd.Flags & (PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS)))
        psd.Flags |= PSD_INTHOUSANDTHSOFINCHES;
    const QPageLayout layout = printer.pageLayout();
    const QPageSize size = layout.pageSize();
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    // The paper from its own definition, so that a size defined in inches stays exact in
    // thousandths and one defined in millimetres in hundredths.
    const double perDefinition = size.definitionUnits() == QPageSize::Inch         ? 25.4
                                 : size.definitionUnits() == QPageSize::Millimeter ? 1.0
                                 : size.definitionUnits() == QPageSize::Point      ? 25.4 / 72.0
                                 : size.definitionUnits() == QPageSize::Pica       ? 25.4 / 6.0
                                 : size.definitionUnits() == QPageSize::Didot      ? 0.375972
                                 : size.definitionUnits() == QPageSize::Cicero     ? 4.511664
                                                                                   : 1.0;
    const QSizeF portrait = size.definitionSize() * perDefinition;
    const LONG shortSide = recordValue(std::min(portrait.width(), portrait.height()), psd);
    const LONG longSide = recordValue(std::max(portrait.width(), portrait.height()), psd);
    const POINT paperBefore = psd.ptPaperSize;
    psd.ptPaperSize = landscape ? POINT{longSide, shortSide} : POINT{shortSide, longSide};
    // A margin left as shown keeps the record's length: the dialog shows it rounded in the unit
    // chosen (to the hundredth, in points to the whole point), and the rounded length would be a
    // change nobody made.
    const double perUnit = millimetresPer(layout.units());
    const double halfStep = (layout.units() == QPageLayout::Point ? 0.5 : 0.005) + 1e-9;
    const auto margin = [&](double shown, LONG before) {
        if (std::fabs(shown - before * millimetresPerRecordUnit(psd) / perUnit) <= halfStep) return before;
        return recordValue(shown * perUnit, psd);
    };
    const QMarginsF m = layout.margins();
    psd.rtMargin = RECT{margin(m.left(), psd.rtMargin.left), margin(m.top(), psd.rtMargin.top),
                        margin(m.right(), psd.rtMargin.right), margin(m.bottom(), psd.rtMargin.bottom)};
    // A record without a device mode keeps without one while its paper stays: its size says
    // the paper and the way it lies.
    if (!psd.hDevMode && paperBefore.x == psd.ptPaperSize.x && paperBefore.y == psd.ptPaperSize.y) return;

    // The device mode carries the paper's code and the orientation; a size Qt has no code for
    // goes as a user size in tenths of a millimetre.
    CGlobalBlock mode = blockBytes(psd.hDevMode);
    if (mode.size() < kSize) {
        mode.resize(kSize, 0);
        const WORD fixed = static_cast<WORD>(kSize);
        std::memcpy(mode.data() + kSizeField, &fixed, 2);
    }
    DWORD fields = 0;
    std::memcpy(&fields, mode.data() + kFields, 4);
    fields = (fields & ~(DM_PAPERLENGTH | DM_PAPERWIDTH)) | DM_PAPERSIZE | DM_ORIENTATION;
    short code = static_cast<short>(size.windowsId());
    if (size.id() == QPageSize::Custom || code <= 0) {
        code = 256;  // a user-defined size
        const short length = static_cast<short>(std::lround(std::max(portrait.width(), portrait.height()) * 10));
        const short width = static_cast<short>(std::lround(std::min(portrait.width(), portrait.height()) * 10));
        std::memcpy(mode.data() + kPaperLength, &length, 2);
        std::memcpy(mode.data() + kPaperWidth, &width, 2);
        fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    std::memcpy(mode.data() + kPaperSize, &code, 2);
    const short orientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    std::memcpy(mode.data() + kOrientation, &orientation, 2);
    std::memcpy(mode.data() + kFields, &fields, 4);
    // The record's block is replaced, as the system's dialog does.
    const HGLOBAL fresh = GlobalAlloc(GHND, mode.size());
    void* p = fresh ? GlobalLock(fresh) : nullptr;
    if (!p) return;
    std::memcpy(p, mode.data(), mode.size());
    GlobalUnlock(fresh);
    if (psd.hDevMode) GlobalFree(psd.hDevMode);
    psd.hDevMode = fresh;
}

// The page set-up dialog over a printer laid out as the record says; on OK the record takes
// the chosen paper, orientation and margins.
BOOL QtCommandHost::RunPageSetup(PAGESETUPDLG& psd, HWND owner) {
    QPrinter printer;
    PageLayoutFromRecord(psd, printer);
    QPageSetupDialog dialog(&printer, ParentFor(owner));
    if (run(dialog) != QDialog::Accepted) return FALSE;
    RecordFromPageLayout(printer, psd);
    return TRUE;
}

QString QtCommandHost::DefaultSuffix(const QString& nameFilter) {
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const qsizetype close = nameFilter.lastIndexOf(u')');
    const QString list = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    const QString first = list.split(u' ', Qt::SkipEmptyParts).value(0);
    // "*.kdm" gives "kdm"; "*" and patterns with wildcards in the extension give none.
    if (!first.startsWith(QStringLiteral("*."))) return {};
    const QString suffix = first.mid(2);
    return suffix.contains(u'*') || suffix.contains(u'?') ? QString() : suffix;
}

BOOL QtCommandHost::AskSaveFile(const CString& title, const CString& filter, CString& path, int& filterIndex,
                                HWND owner) {
    const QStringList filters = QtFileDialog::NameFilters(filter);
    QFileDialog dialog(ParentFor(owner), QString::fromUtf8(title.GetString()));
    vld::qt::UseQuietIcons(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (filterIndex > 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
    // A name typed without extension takes the chosen filter's, as the system's dialog adds it.
    const auto follow = [&dialog](const QString& nameFilter) { dialog.setDefaultSuffix(DefaultSuffix(nameFilter)); };
    follow(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
    QtFileDialog::SelectStart(dialog, vld::FileNameToQt(path.str()));
    QString type = dialog.selectedNameFilter();
    for (;;) {
        if (run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
        const QString text = dialog.selectedFiles().first();
        if (filters.contains(dialog.selectedNameFilter())) type = dialog.selectedNameFilter();
        // A wildcard entered as the name filters the list and the dialog stays; it names no file.
        if (QtFileDialog::TakePattern(dialog, text)) continue;
        const std::string chosen = vld::FileNameFromQt(text);
        // The dialog asks before replacing a file it finds under the text; a name shown from
        // bytes outside UTF-8 it cannot find, and is asked about here.
        std::error_code error;
        const std::filesystem::path file(chosen);
        bool replace = QFileInfo::exists(text) || !std::filesystem::exists(file, error);
        if (!replace) {
            QMessageBox ask(QMessageBox::Warning, dialog.windowTitle(),
                            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                .arg(vld::FileNameToQt(file.filename().string())),
                            QMessageBox::Yes | QMessageBox::No, ParentFor(owner));
            ask.setDefaultButton(QMessageBox::No);
            replace = run(ask) == QMessageBox::Yes;
        }
        if (replace) {
            path = CString(chosen);
            break;
        }
    }
    // The file type is the one chosen from the list, not a pattern typed to filter it.
    filterIndex = static_cast<int>(filters.indexOf(type)) + 1;
    if (filterIndex < 1) filterIndex = 1;
    return TRUE;
}

void QtCommandHost::ShowError(const CString& text, HWND owner) {
    // The text may name a file, as the file system has it.
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), vld::FileNameToQt(text.str()),
                    QMessageBox::Ok, ParentFor(owner));
    run(box);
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

UINT QtCommandHost::TrackPopupMenu(std::span<const ODMenuItem> items, POINT screen, HWND owner, CWnd* target) {
    QMenu menu(ParentFor(owner));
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
