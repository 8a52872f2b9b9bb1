/*
 * Runs the window of one document: a strip of sheet tabs at the bottom, a single canvas host above
 * it, and one viewport per sheet, of which the host shows the current one. A switch of sheet goes
 * through onTabSelected, which selects the page in the document, makes its viewport current, and
 * lays out and redraws the window. Commands arrive at OnShellCommand; a small table names those
 * the view carries out itself, and the rest go to the current sheet. m_selecting is raised while
 * the code itself changes the strip, so that the strip's signal does not start a second switch.
 * Printing lays out the sheets' viewports through one routine, which either paints or just counts
 * pages.
 */
#include "vld/shell/ktview.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageRanges>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "vld/archive.h"
#include "vld/diagram/controller/dragdrop.h"
#include "vld/fwexcept.h"
#include "vld/msgbox.h"
#include "vld/qt_dc.h"
#include "vld/qt_event_loops.h"
#include "vld/qt_file_names.h"
#include "vld/qt_printing.h"
#include "vld/qt_quiet_print_dialog.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/dspdlgs.h"
#include "vld/shell/frame.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/setupdlgs.h"

namespace vld::shell {

namespace {

constexpr const char* kCaption = "TAvixEx";

// The static lives inside the function, so it is constructed on first use and a caller that runs
// during static initialisation still finds it ready. It starts as an empty callback, which
// preparePrinter tests for.
PrinterDefaults& Defaults() {
    static PrinterDefaults defaults;
    return defaults;
}

// The diagram editor's keys (the arrows nudge, Tab walks the tab order, ...) reach the current
// sheet's controller as its commands before the canvas takes them as plain keys. The frame's
// own shortcuts have had their turn by then.
bool SheetAcceleratorKey(CODViewport* sheet, const QKeyEvent& key) {
    if (!sheet) return false;
    // An id of 0 means the key belongs to no command. Returning false then lets eventFilter pass
    // the key on to the canvas.
    const UINT id = vld::qt::AcceleratorCommandOf(GetControllerAccelerators(), key);
    if (!id) return false;
    // As with a menu's accelerator, a disabled command takes the key and does nothing.
    CCmdUI ui;
    ui.m_nID = id;
    // The command is held back only if a handler answered the update and left it disabled. When
    // nothing answers the update, the command is still sent.
    if (!sheet->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr) || ui.m_bEnabled)
        sheet->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
    // True makes eventFilter swallow the key, so the canvas does not also take it as plain input.
    return true;
}

struct TabLook {
    const char* label;
    QColor colour;
};

// The roles of the pictures by the tab image rule: the main and auxiliary processors alone
// (0 to 4), a one-processor device (5), the main and auxiliary processors first of several
// (6 to 10), no processor of the eight (11), DSP-1 to DSP-8 alone (12 to 19), several of the
// eight (20).
TabLook LookOf(int index) {
    // The position within a group is the index less the group's start: index 8 gives kFamily1[2],
    // "A2" in the colour for several, and index 14 gives kDsp[2], "D3". The index must not be
    // negative; values past 20 end up with the last picture.
    static const char* const kFamily1[] = {"M", "A1", "A2", "A3", "A4"};
    static const char* const kDsp[] = {"D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8"};
    const QColor single(40, 90, 170), several(200, 110, 20), eight(20, 130, 120);
    if (index < 5) return {kFamily1[index], single};
    if (index == 5) return {"P", QColor(90, 90, 90)};
    if (index < 11) return {kFamily1[index - 6], several};
    if (index == 11) return {"-", QColor(170, 40, 40)};
    if (index < 20) return {kDsp[index - 12], eight};
    return {"D+", several};
}

// Paints one tab picture at the 20 by 16 size that the tab strip sets for its icons.
QIcon DrawTabImage(int index) {
    const TabLook look = LookOf(index);
    QPixmap picture(20, 16);
    // A new pixmap holds undefined pixels, so it must be cleared before the rounded chip leaves
    // its corners uncovered.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath chip;
    chip.addRoundedRect(QRectF(0.5, 1.5, 19, 13), 3, 3);
    p.fillPath(chip, look.colour);
    // Several processors: a second chip edge behind the first.
    if (index >= 6 && index <= 10) p.fillRect(QRectF(16, 1.5, 3.5, 13), look.colour.darker(140));
    if (index == 20) p.fillRect(QRectF(16, 1.5, 3.5, 13), look.colour.darker(140));
    QFont font = QApplication::font();
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The text box ends at x = 17 rather than 20, which centres the label to the left of the
    // darker edge drawn from x = 16 for several processors.
    p.drawText(QRectF(0, 1, 17, 14), Qt::AlignCenter, QString::fromLatin1(look.label));
    // Painting has to end before the pixmap is copied into the icon; a pixmap should not be copied
    // while a painter is active on it.
    p.end();
    return QIcon(picture);
}

// Restores the pointer when a long sheet command ends, however it ends.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each construction needs exactly one restore. That
    // is why copying is deleted: a copy would pop a cursor it had not pushed.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

std::string SheetText(const CString& name, std::size_t limit) {
    std::string text = name.str();
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Drops the one reference each member of the set holds.
void ReleaseAll(CODComponentSet& set) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i)
        if (set[i]) set[i]->Release();
    // The set is emptied because a released component may already be gone. An emptied set can also
    // be passed here again without a second release, which OnDuplicateSheet relies on.
    set.RemoveAll();
}

}  // namespace

// The pictures are drawn on the first call and kept, with the position in the vector equal to the
// image number. That first call needs a running QApplication, since pixmaps and the application
// font are used.
const std::vector<QIcon>& SheetTabImages() {
    static const std::vector<QIcon> images = [] {
        std::vector<QIcon> all;
        for (int i = 0; i < kTabImageCount; ++i) all.push_back(DrawTabImage(i));
        return all;
    }();
    return images;
}

QIcon MacroDesignIcon() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 20), 2));
    p.setBrush(QColor(250, 250, 235));
    p.drawRect(QRectF(4, 6, 24, 20));
    // The macro's ports on both sides.
    p.setBrush(QColor(120, 90, 20));
    for (int y : {11, 21}) {
        p.drawEllipse(QPointF(4, y), 2.5, 2.5);
        p.drawEllipse(QPointF(28, y), 2.5, 2.5);
    }
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(4, 6, 24, 20), Qt::AlignCenter, QStringLiteral("M"));
    p.end();
    return QIcon(picture);
}

// Replaces the earlier callback. preparePrinter reads it for each print, so the change takes
// effect from the next one.
void SetPrinterDefaults(PrinterDefaults defaults) { Defaults() = std::move(defaults); }

// The frame takes over both objects, so the plain pointers are fetched first and the returned one
// does not own the document. OnInitialUpdate comes last because it looks for the enclosing child
// window and the main frame, to set the title and perhaps maximise.
CKTDoc* ShowDocumentWindow(CMainFrame& frame, std::unique_ptr<CKTDoc> doc, std::unique_ptr<CKTView> view) {
    CKTDoc* raw = doc.get();
    CKTView* shown = view.get();
    frame.AddDocument(std::move(doc), view.release());
    frame.SetViewTarget(raw, shown);
    shown->OnInitialUpdate();
    return raw;
}

}  // namespace vld::shell

using vld::shell::FromQt;
using vld::shell::NameToQt;
using vld::shell::ToQt;

namespace {
// The one tip of the application is shown for one view at a time: only that view changes it.
const CKTView* g_tipOwner = nullptr;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction

CKTView::CKTView(CKTDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_host = new vld::qt::QtWindowHost(this);
    // m_wnd receives the host's window messages, while the event filter set next lets the view see
    // the host's Qt events first.
    m_host->SetWindow(&m_wnd);
    m_host->installEventFilter(this);
    // Focus given to the view lands on the canvas host, where the key and focus handling in
    // eventFilter expects it.
    setFocusProxy(m_host);

    m_tabs = new CMyTabCtrl(this);
    m_tabs->setObjectName(QString::number(kTabStripId));
    m_tabFont = QFont(QStringLiteral("Time New Roman"));
    m_tabFont.setStyleHint(QFont::Serif);
    m_tabFont.setPixelSize(16);
    m_tabFont.setWeight(QFont::Normal);
    m_tabs->setFont(m_tabFont);
    m_tabs->setDrawBase(true);
    m_tabs->setExpanding(false);
    // The tabs point downwards because layoutWindow puts the strip below the canvas.
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setIconSize(QSize(20, 16));
    m_tabs->installEventFilter(this);
    m_tabs->SetMoveHandler([this](int from, int to) { MoveSheet(from, to); });
    // Changes made by the code are skipped here, as those callers run onTabSelected themselves.
    // The index is -1 when the strip has no tabs left.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_selecting && index >= 0) onTabSelected(index);
    });

    m_doc.SetView(this);
    // The editor's clocks: they reach the current sheet's controller as WM_TIMER.
    m_host->SetTimer(kFastTimer, kFastTimerMs);
    m_host->SetTimer(kSlowTimer, kSlowTimerMs);
    layoutWindow();
}

CKTView::~CKTView() {
    // The tip owner is a plain pointer, so it must be cleared here or it would outlive the view.
    if (g_tipOwner == this) g_tipOwner = nullptr;
    m_host->KillTimer(kFastTimer);
    m_host->KillTimer(kSlowTimer);
    // Takes the viewport out of m_wnd before the viewports are destroyed. With no current sheet,
    // routeDropsToCurrent also revokes the drop targets of all the sheets.
    setCurrent(nullptr);
    // The canvases live in the window: they go with it, before the document lets go of its
    // pages (a document without a view keeps its pages without canvases).
    for (int i = 0; i < m_doc.GetPageCount(); ++i)
        if (SheetPage* page = m_doc.GetPage(i)) page->viewport.reset();
    m_doc.SetView(nullptr);
    // The document's clean-up after this leaves the sheet models alone.
    m_doc.ClearStateBits(CKTDoc::kNewDocument);
    // The filters go first: deleting the host can raise focus or hide events, which would
    // otherwise call into a view that is being torn down.
    m_host->removeEventFilter(this);
    m_tabs->removeEventFilter(this);
    m_host->SetWindow(nullptr);
    // The host is deleted here and not left to the QWidget base, whose destructor runs after the
    // members are gone; the host would then still be around when m_wnd no longer exists.
    delete m_host;
    m_host = nullptr;
}

// Builds the canvas for one page and hands its ownership to the caller. The callbacks capture this
// view, so the viewport must not outlive it; the destructor resets the pages' viewports for that
// reason. The new canvas is attached to the shared window but is not shown until setCurrent picks
// it.
std::unique_ptr<CODViewport> CKTView::CreatePageViewport(CKTModel& model) {
    auto viewport = std::make_unique<CKTViewport>();
    viewport->SetModel(&model);
    // The layout is queued because the request can come from within the viewport's own work, and
    // layoutWindow sends WM_SIZE back to the current canvas.
    viewport->SetLayoutRequest([this] { queueLayout(); });
    viewport->SetShownTest([this] { return m_host && m_host->isVisible(); });
    viewport->AttachWindow(&m_wnd, nullptr);
    viewport->OnInitialUpdate();
    // A sheet's bars show only while it is the current one.
    viewport->ShowSheetScrollBars(false);
    if (CODController* controller = viewport->GetODController()) {
        // A command host that the controller already has is kept.
        if (!controller->GetCommandHost()) controller->SetCommandHost(&m_commandHost);
        // A new sheet takes drops once it is shown.
        if (CODDropTarget* target = controller->GetDropTarget()) target->Revoke();
    }
    return viewport;
}

void CKTView::OnInitialUpdate() {
    // A document that was not loaded from a file gets its first sheet here. A loaded one already
    // has its sheets, so it just connects to its device.
    if (!m_loaded) {
        OnShellCommand(ID_ADD_SHEET);
        m_doc.SetModifiedFlag(FALSE);
        // Adding the sheet can set the flags of both the document and the page's model, so both
        // are cleared, and only after the sheet is in place.
        if (SheetPage* page = m_doc.GetCurrentPage()) page->model->SetModifiedFlag(FALSE);
        // A new document starts clean: the first sheet's switch marks nothing to save.
        m_doc.SetChangedMark(FALSE);
        // The plain connection is tried only when detection reports failure.
        if (!m_doc.AutoDetectDevice()) m_doc.ConnectDevice();
    } else {
        m_doc.ConnectDevice();
    }
    // The first sheet's tab was drawn before the device was known: its picture follows it now.
    UpdateSheetTabs(-1);
    IKTMainFrame* frame = KTGetMainFrame();
    // The mode is checked for a negative value first because -1 has all its bits set: -1 & 2 is 2
    // and would wrongly maximise the window.
    if (CKTDoc* host = frame ? frame->GetHostDocument() : nullptr; host && host->GetAppMode() >= 0 && (host->GetAppMode() & 2))
        MaximizeChildWindow();
    layoutWindow();
    syncFrameTitle();
}

// ---------------------------------------------------------------------------------------------
// Sheets

CSize CKTView::newSheetCanvas(const CKTViewport& viewport) {
    // The main frame may be absent or of another type. The stored preferences are then loaded, so
    // a sheet still gets the user's size.
    const auto* frame = dynamic_cast<const CMainFrame*>(KTGetMainFrame());
    const vld::shell::Preferences prefs = frame ? frame->GetPreferences() : vld::shell::LoadPreferences();
    return vld::shell::NewSheetCanvas(prefs.sheetWidth, prefs.sheetHeight,
                                      CSize(viewport.m_nPageWidth, viewport.m_nPageHeight));
}

// Records whether the sheets came from a file and, if so, resizes each canvas the model reports as
// repaired. Such a canvas starts at the size of a new sheet and grows to hold the components that
// lie within the repaired one. OnInitialUpdate reads m_loaded, so this has to be called before it.
void CKTView::SetLoaded(bool loaded) {
    m_loaded = loaded;
    if (!loaded) return;
    for (int i = 0; i < m_doc.GetPageCount(); ++i) {
        CKTModel* model = m_doc.GetPageModel(i);
        CKTViewport* viewport = viewportOf(i);
        if (!model || !viewport || !model->WasCanvasRepaired()) continue;
        CSize canvas = newSheetCanvas(*viewport);
        // The repaired canvas already holds the drawing that lies within reach; what lies
        // beyond stays out of it.
        const CSize repaired = model->GetCanvasSize();
        // Left without a value until the first component, so that the rectangle starts at that
        // component and not at the origin.
        std::optional<CRect> drawing;
        for (int k = 0; k < model->GetChildCount(); ++k) {
            CRect r = model->GetChild(k)->GetBounds();
            r.NormalizeRect();
            // With a repaired canvas of 800 by 600, a component whose right edge is at 900 is left
            // out, so one stray component cannot stretch the sheet.
            if (r.right > repaired.cx || r.bottom > repaired.cy) continue;
            if (drawing) drawing->UnionRect(*drawing, r);
            else drawing = r;
        }
        if (drawing)
            if (const auto grown = vld::shell::GrownCanvas(canvas, *drawing)) canvas = *grown;
        // Resizing marks the model as modified. The earlier flag is put back afterwards, so
        // opening a file does not count as an edit.
        const BOOL wasModified = model->IsModified();
        viewport->SetVirtualSize(canvas.cx, canvas.cy);
        viewport->SetLogicalOrigin(0, 0);
        model->SetModifiedFlag(wasModified);
    }
    layoutWindow();
}

// Gives null for an index without a page, for a page that has no canvas and for a viewport of
// another class, so callers must test the result.
CKTViewport* CKTView::viewportOf(int index) const {
    SheetPage* page = m_doc.GetPage(index);
    return page ? dynamic_cast<CKTViewport*>(page->viewport.get()) : nullptr;
}

// Keeps the pointer, the viewport shown by m_wnd and the drop registration in step; m_current
// should not be assigned on its own. It neither selects the page in the document nor lays out the
// window, which is left to the caller. Null means that no sheet is shown.
void CKTView::setCurrent(CKTViewport* viewport) {
    m_current = viewport;
    m_wnd.SetViewport(viewport);
    routeDropsToCurrent();
}

void CKTView::routeDropsToCurrent() {
    CODDropTarget* current = nullptr;
    for (int i = 0; i < m_doc.GetPageCount(); ++i) {
        SheetPage* page = m_doc.GetPage(i);
        CODViewport* viewport = page ? page->viewport.get() : nullptr;
        CODController* controller = viewport ? viewport->GetODController() : nullptr;
        CODDropTarget* target = controller ? controller->GetDropTarget() : nullptr;
        if (!target) continue;
        if (viewport == m_current) current = target;
        else target->Revoke();
    }
    // Registration waits until the loop has revoked the other sheets' targets, wherever the
    // current sheet stands in the order. A target that already has a window is left alone.
    if (current && !current->GetRegisteredWindow()) current->Register(m_current);
}

// excludeLast is for a page that has just been appended: its own provisional name must not count
// as taken.
CString CKTView::MakeUniqueSheetName(const CString& name, bool excludeLast) const {
    std::vector<std::string> others;
    int count = m_doc.GetPageCount();
    if (excludeLast && count > 0) --count;
    for (int i = 0; i < count; ++i) others.push_back(m_doc.GetPageName(i).str());
    return CString(vld::shell::MakeUniqueSheetName(name.str(), others));
}

// The picture depends on the device family and on the sheet's processor mask. A missing page
// counts as mask 0.
QIcon CKTView::tabImage(int index) const {
    const SheetPage* page = m_doc.GetPage(index);
    // The document's own device, whichever document is active: the family the host document
    // answers with is the active one's.
    const int image =
        vld::shell::SheetTabImage(CKTDoc::DeviceFamilyOf(m_doc.GetDeviceWord()), page ? page->processorMask : 0);
    const std::vector<QIcon>& images = vld::shell::SheetTabImages();
    // An image number outside the list gives an empty icon instead of reading past the vector.
    return image >= 0 && static_cast<std::size_t>(image) < images.size() ? images[static_cast<std::size_t>(image)] : QIcon();
}

// A negative index refreshes all the tabs. With three tabs, -1 covers 0 to 2 and 1 covers just
// that tab, while 5 gives a range from 5 to 2, so the loop does not run.
void CKTView::UpdateSheetTabs(int index) {
    const int first = index < 0 ? 0 : index;
    const int last = index < 0 ? m_tabs->count() - 1 : std::min(index, m_tabs->count() - 1);
    for (int i = first; i <= last; ++i) {
        m_tabs->setTabText(i, ToQt(vld::shell::SheetText(m_doc.GetPageName(i), vld::shell::kTabTextLimit)));
        m_tabs->setTabIcon(i, tabImage(i));
    }
}

void CKTView::AddSheetNamed(const CString& name) {
    CKTViewport* previous = m_current;
    // If the document adds no page, the sheet shown so far stays current and untouched.
    if (!m_doc.AddPage()) return;
    if (previous) previous->ShowSheetScrollBars(false);
    // New pages are appended, so the new one has the last index. Its tab is also added at the end,
    // which keeps tab and page indexes equal.
    const int index = m_doc.GetPageCount() - 1;
    CKTViewport* viewport = viewportOf(index);
    setCurrent(viewport);
    const CSize canvas = viewport ? newSheetCanvas(*viewport)
                                  : CSize(vld::shell::kDefaultSheetWidth, vld::shell::kDefaultSheetHeight);
    // SetCanvasSize works on m_current, so the new viewport had to be made current first. The
    // initial size is not counted as an edit.
    SetCanvasSize(canvas.cx, canvas.cy, false);
    if (viewport) {
        viewport->SetMagnification(100, 100);
        viewport->ShowSheetScrollBars(false);
    }
    // The page is already in the document by now, hence the true that leaves the last page out of
    // the comparison.
    const CString unique = MakeUniqueSheetName(name.IsEmpty() ? CString("Sheet 0") : name, true);
    if (CKTModel* model = m_doc.GetPageModel(index)) model->SetSheetName(CString(vld::shell::SheetText(unique, vld::shell::kSheetNameLimit)));
    // Adding the first tab to an empty strip makes it current and raises the signal at once. The
    // guard holds that back until the icon and the index are set, and then one direct call does
    // the switch.
    m_selecting = true;
    const int tab = m_tabs->addTab(ToQt(vld::shell::SheetText(unique, vld::shell::kTabTextLimit)));
    m_tabs->setTabIcon(tab, tabImage(index));
    m_tabs->setCurrentIndex(tab);
    m_selecting = false;
    onTabSelected(tab);
}

// Calls onTabSelected directly because the strip raises no signal when the index is already
// current; the sheet is still laid out and redrawn in that case.
void CKTView::SelectTab(int index) {
    if (index < 0 || index >= m_tabs->count()) return;
    m_selecting = true;
    m_tabs->setCurrentIndex(index);
    m_selecting = false;
    onTabSelected(index);
}

// Carries out a switch of sheet, whether it came from the strip's signal or from code. Tab and
// page indexes must match when it is called, because the same index serves both.
void CKTView::onTabSelected(int index) {
    // Turning to another sheet is no edit, so the document's flag is saved here and put back after
    // the switch. A caller that wants the document marked must do it after this call.
    const BOOL wasModified = m_doc.IsModified();
    if (m_current) m_current->ShowSheetScrollBars(false);
    if (!m_doc.SelectPage(index)) return;
    setCurrent(viewportOf(index));
    if (m_current) m_current->ShowSheetScrollBars(true);
    // Moves the strip along when the caller selected the page without touching the tabs.
    if (m_tabs->currentIndex() != index) {
        m_selecting = true;
        m_tabs->setCurrentIndex(index);
        m_selecting = false;
    }
    m_doc.SetViewFlags(m_doc.GetViewFlags() | kViewActive);
    // The document refreshes the run-time displays of a sheet the user has turned to.
    m_doc.SetDisplayMark(m_doc.GetDisplayMark() | kViewActive);
    layoutWindow();
    RedrawCurrentPage();
    m_doc.SetModifiedFlag(wasModified);
    // This mark is separate from the modified flag and is set on each completed switch.
    // OnInitialUpdate clears it again for a new document.
    m_doc.SetChangedMark(TRUE);
    syncFrameTitle();
}

// Only removes surplus tabs from the end; a larger count adds none, and a negative one is taken as
// 0. The tabs that remain then get the names and pictures of the document's pages.
void CKTView::SetSheetCount(int count) {
    m_selecting = true;
    while (m_tabs->count() > std::max(count, 0)) m_tabs->removeTab(m_tabs->count() - 1);
    m_selecting = false;
    // The sheets read from the file bring their own names, canvases and processors.
    for (int i = 0; i < m_doc.GetPageCount(); ++i)
        if (CKTViewport* viewport = viewportOf(i)) {
            const CSize canvas = viewport->GetVirtualSize();
            viewport->SetVirtualSize(canvas.cx, canvas.cy);
        }
    UpdateSheetTabs(-1);
}

// Resizes the current sheet. With mark set the document becomes modified; without it, a sheet that
// was clean stays clean, while one that already had changes keeps its flag.
void CKTView::SetCanvasSize(int width, int height, bool mark) {
    if (!m_current) return;
    CKTModel* model = dynamic_cast<CKTModel*>(m_current->GetODModel());
    // The flag has to be read before the resize, since afterwards an earlier edit could not be
    // told from the mark left by the resize.
    const BOOL wasModified = model ? model->IsModified() : FALSE;
    m_current->SetVirtualSize(width, height);
    // Setting the canvas marks the sheet; unless asked, that does not count as a change.
    if (!mark && model && !wasModified) model->SetModifiedFlag(FALSE);
    layoutWindow();
    if (mark) m_doc.SetModifiedFlag(TRUE);
}

// Enlarges the canvas when the drawing's bounds call for it. An empty sheet is left alone, and so
// is one for which GrownCanvas returns no value.
void CKTView::GrowCanvasToFit(bool mark) {
    if (!m_current) return;
    CODModel* model = m_current->GetODModel();
    if (!model || model->GetChildCount() == 0) return;
    const CRect bounds = vld::qt::DrawingBounds(*model);
    if (const auto grown = vld::shell::GrownCanvas(model->GetCanvasSize(), bounds))
        SetCanvasSize(grown->cx, grown->cy, mark);
}

void CKTView::OnDeleteSheet() {
    const int count = m_tabs->count();
    // A document keeps at least one sheet, so the last one cannot be deleted.
    if (count <= 1) return;
    const int index = m_tabs->currentIndex();
    const std::string question = "Are you sure you want to delete " + m_doc.GetPageName(index).str() + "?";
    if (vld::ui::messageBox(question, vld::shell::kCaption, vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION) != vld::ui::IDYES)
        return;
    // A loop still running below this command (a press waiting on the sheet, a menu, a box)
    // returns into the sheet's canvas and controller: the sheet goes once those have returned.
    SheetPage* const page = m_doc.GetPage(index);
    vld::qt::AfterEventLoops(this, [this, page] {
        // The page is looked up again by pointer because sheets may be moved or deleted while the
        // call waits. The pointer is only compared and not dereferenced, so a page that is already
        // gone simply matches nothing.
        for (int i = 0; i < m_doc.GetPageCount(); ++i)
            if (m_doc.GetPage(i) == page) return deleteSheet(i);
    });
}

void CKTView::deleteSheet(int index) {
    // Checked again because the number of tabs may have changed since the question was answered.
    if (m_tabs->count() <= 1 || index >= m_tabs->count()) return;
    // The canvas goes with its page: nothing may reach it meanwhile.
    if (m_current) m_current->ShowSheetScrollBars(false);
    setCurrent(nullptr);
    m_selecting = true;
    m_tabs->removeTab(index);
    // The count passed here is the one after the removal, so the result must be an index into the
    // shortened strip.
    const int next = vld::shell::TabAfterDelete(index, m_tabs->count());
    m_tabs->setCurrentIndex(next);
    m_selecting = false;
    m_doc.DeletePage(index);
    // This has to follow DeletePage. After sheet 1 of three is deleted, tab 1 stands for the
    // former sheet 2, and only once the page is gone does page 1 mean the same sheet.
    onTabSelected(next);
    // Marked last, because onTabSelected puts back the flag it found.
    m_doc.SetModifiedFlag(TRUE);
}

// Copies the current sheet by writing its components into memory, adding an empty sheet, which
// becomes current, and reading the components into that. Canvas size, zoom and processor mask are
// carried over separately.
void CKTView::OnDuplicateSheet() {
    SheetPage* page = m_doc.GetCurrentPage();
    if (!page || !m_current) return;
    [[maybe_unused]] vld::shell::WaitCursor wait;
    // What the copy needs is read before AddSheetNamed, which makes the new page and viewport the
    // current ones.
    const DWORD mask = page->processorMask;
    const CSize zoom = m_current->GetMagnification();
    CKTModel& source = *page->model;
    const CSize canvas = source.GetCanvasSize();
    const CString name = source.GetSheetName();
    // The components go through a buffer of our own in the component-set stream: the user's
    // clipboard is left as it was.
    std::vector<BYTE> bytes;
    const bool any = source.GetChildCount() > 0;
    if (any) {
        try {
            // This set just lists the source's components for writing. It is not passed to
            // ReleaseAll, unlike the sets read back, whose members each come with a reference to
            // give up.
            CODComponentSet all;
            for (int i = 0; i < source.GetChildCount(); ++i) all.Add(source.GetChild(i));
            CODController copier;
            CArchive out(bytes);
            copier.SerializeComponentSet(out, all);
        } catch (const CException&) {
            // A partly written stream is thrown away. The new sheet is still made, with the
            // source's name, canvas and zoom, but without components.
            bytes.clear();
        }
    }
    AddSheetNamed(name);
    // Here the canvas size is set with mark, so the document counts as modified even if the source
    // sheet was empty.
    SetCanvasSize(canvas.cx, canvas.cy, true);
    if (m_current) m_current->SetMagnification(zoom.cx, zoom.cy);
    if (!bytes.empty() && m_current) {
        CODComponentSet inner, outer;
        CODController reader;
        try {
            CArchive in{std::span<const BYTE>(bytes)};
            reader.ReadComponentLists(in, inner, outer);
        } catch (const CException&) {
            // After a failed read the set is emptied, so the check below finds nothing to insert
            // and a half-read drawing does not reach the sheet.
            vld::shell::ReleaseAll(inner);
        }
        // A whole sheet links nothing outside itself.
        vld::shell::ReleaseAll(outer);
        if (!inner.IsEmpty()) {
            if (CODController* controller = m_current->GetODController())
                controller->CreateInsertCommandForSet(inner, TRUE);
            else if (CODModel* model = m_current->GetODModel())
                for (INT_PTR i = 0; i < inner.GetSize(); ++i) model->AppendChild(inner[i]);
        }
        // Gives up the references that came with reading, and only after the insertion, so that
        // the components live until the sheet has taken them.
        vld::shell::ReleaseAll(inner);
    }
    if (SheetPage* copy = m_doc.GetCurrentPage()) copy->processorMask = mask;
    UpdateSheetTabs(m_tabs->currentIndex());
    RedrawCurrentPage();
}

// Lets the user change the sheet's name and canvas. Cancelling leaves both as they were, while
// accepting marks the document even when the values are the same.
void CKTView::OnSheetSetup() {
    SheetPage* page = m_doc.GetCurrentPage();
    if (!page || !m_current) return;
    CKTModel& model = *page->model;
    const CSize canvas = model.GetCanvasSize();
    CPageSpec dialog(model.GetSheetName(), canvas.cx, canvas.cy, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const vld::shell::PageSpecResult& r = dialog.m_result;
    model.SetSheetName(CString(r.name.substr(0, vld::shell::kSheetNameLimit)));
    RedrawCurrentPage();
    // One choice is applied, in this order: fit to the drawing, the printer's page, then the size
    // typed in. With none of them set, the canvas keeps its size and only the name is taken over.
    if (r.fit) GrowCanvas();
    else if (r.printer) SetCanvasSize(m_current->m_nPageWidth, m_current->m_nPageHeight, true);
    else if (r.set) SetCanvasSize(r.width, r.height, true);
    UpdateSheetTabs(-1);
    m_doc.SetModifiedFlag(TRUE);
}

void CKTView::OnAssignDsp() {
    SheetPage* page = m_doc.GetCurrentPage();
    if (!page) return;
    CApplyDspDlg dialog(page->processorMask, m_doc.GetDeviceFamily() == 2, this);
    if (dialog.exec() != QDialog::Accepted) return;
    page->processorMask = dialog.m_word;
    // The tab picture is derived from the processor mask, so only this sheet's tab needs
    // refreshing.
    UpdateSheetTabs(m_tabs->currentIndex());
    m_doc.SetModifiedFlag(TRUE);
}

// The document moves the page first. If it refuses, the strip stays as it is, so the two orders
// cannot drift apart.
void CKTView::MoveSheet(int from, int to) {
    if (!m_doc.MovePage(from, to)) return;
    m_selecting = true;
    m_tabs->moveTab(from, to);
    // The current index is taken from the document after the move, since moving a sheet can shift
    // the index of the one being shown.
    m_tabs->setCurrentIndex(m_doc.GetCurrentPageIndex());
    m_selecting = false;
    UpdateSheetTabs(-1);
    // The order of the sheets is part of the file.
    m_doc.SetModifiedFlag(TRUE);
}

void CKTView::EnterMacroDesignMode() {
    if (QWidget* frame = childFrame()) frame->setWindowIcon(vld::shell::MacroDesignIcon());
    // Hidden before layoutWindow runs, which then gives the strip's height to the canvas.
    m_tabs->hide();
    layoutWindow();
    if (!m_current) return;
    // The macro layout is no edit of the design: one nobody has touched yet stays unmarked.
    const bool untouched = !m_doc.IsModified();
    CODModel* model = m_current->GetODModel();
    if (model) model->SetCanvasColor(kMacroBackground);
    const CSize canvas = vld::shell::MacroDesignCanvas(CSize(m_current->m_nPageWidth, m_current->m_nPageHeight),
                                                       m_current->GetLogicalSize());
    SetCanvasSize(canvas.cx, canvas.cy, !untouched);
    // The new colour and canvas size can set both flags, so they are cleared together. In a
    // document that was already modified they are left set.
    if (untouched && model) {
        model->SetModifiedFlag(FALSE);
        m_doc.SetModifiedFlag(FALSE);
    }
}

// ---------------------------------------------------------------------------------------------
// Layout and painting

void CKTView::layoutWindow() {
    // Clearing the flag first means that a direct layout also settles a queued one, whose lambda
    // then does nothing.
    m_layoutQueued = false;
    // isHidden tells whether the strip was hidden on purpose. isVisible would also be false while
    // the window is not yet on screen, and the strip's height would be lost in the first layout.
    const int strip = m_tabs->isHidden() ? 0 : kTabStripHeight;
    m_tabs->setGeometry(0, std::max(height() - kTabStripHeight, 0), width(), kTabStripHeight);
    const QSize client(width(), std::max(height() - strip, 0));
    m_host->setGeometry(QRect(QPoint(0, 0), client));
    if (m_current) {
        // The canvas takes the client area even when the window's size did not change (another
        // sheet, another zoom).
        m_host->SendMessage(WM_SIZE, SIZE_RESTORED,
                            MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
        // The margins are worked out after WM_SIZE, from the canvas size, the zoom and the client
        // area. paintEvent fills them from these stored rectangles, so a change to one of those
        // values needs another layout.
        CODModel* model = m_current->GetODModel();
        m_margins = vld::shell::ComputeSheetMargins(model ? model->GetCanvasSize() : CSize(), m_current->GetMagnification(),
                                                    CSize(client.width(), client.height()));
    } else {
        m_margins = vld::shell::SheetMargins{};
    }
    update();
    m_host->InvalidateRect(nullptr, TRUE);
}

// Several requests made before control returns to the event loop end in a single layout. The call
// is bound to this view, so Qt drops it if the view is destroyed first.
void CKTView::queueLayout() {
    if (m_layoutQueued) return;
    m_layoutQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // The flag is already down if layoutWindow ran directly in the meantime.
        if (m_layoutQueued) layoutWindow();
    }, Qt::QueuedConnection);
}

void CKTView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateSheetTabs(-1);
    layoutWindow();
}

// Fills the strips around the canvas, as stored by layoutWindow, with the sheet's outside colour.
// A side without a margin has an empty rectangle and is skipped.
void CKTView::paintEvent(QPaintEvent*) {
    if (!m_current) return;
    const COLORREF outside = m_current->GetOutsideCanvasColor();
    const QColor colour(GetRValue(outside), GetGValue(outside), GetBValue(outside));
    QPainter p(this);
    for (const CRect* r : {&m_margins.left, &m_margins.top, &m_margins.right, &m_margins.bottom})
        if (!r->IsRectEmpty()) p.fillRect(QRect(r->left, r->top, r->Width(), r->Height()), colour);
}

void CKTView::RedrawCurrentPage() {
    if (!m_current) return;
    // The buffer is renewed before the repaint is requested, so that the window is not painted
    // from the old drawing.
    m_current->RefreshBuffer();
    m_host->InvalidateRect(nullptr, TRUE);
}

void CKTView::ReapplyZoom() {
    if (!m_current) return;
    const CSize zoom = m_current->GetMagnification();
    m_current->SetMagnification(zoom.cx, zoom.cy);
}

// Climbs the parents to the enclosing MDI child window. The result is null when the view is not
// inside one, and the callers here skip their work in that case.
QWidget* CKTView::childFrame() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(w)) return w;
    return nullptr;
}

void CKTView::MaximizeChildWindow() {
    if (QWidget* frame = childFrame()) frame->showMaximized();
}

// Without a main frame the view counts as active, so the question about changed macros is still
// asked.
bool CKTView::IsActiveChild() const {
    IKTMainFrame* frame = KTGetMainFrame();
    return !frame || frame->GetActiveDocument() == &m_doc;
}

void CKTView::ActivateNextChild() {
    auto* frame = qobject_cast<QMdiSubWindow*>(childFrame());
    if (QMdiArea* area = frame ? frame->mdiArea() : nullptr) area->activateNextSubWindow();
}

// Runs on each fast timer tick, so the title is set only when it differs from the one shown.
void CKTView::syncFrameTitle() {
    QWidget* frame = childFrame();
    if (!frame) return;
    QString title = vld::TitleText(NameToQt(m_doc.GetTitle()));
    // An empty title becomes "Untitled", and a lone "*" from a modified document becomes
    // "Untitled*".
    if (title.isEmpty() || title == QStringLiteral("*")) title.prepend(QStringLiteral("Untitled"));
    if (frame->windowTitle() != title) frame->setWindowTitle(title);
}

// ---------------------------------------------------------------------------------------------
// Messages

BOOL CKTView::SheetWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // There is no return here: the timer message goes on to the base class, which takes it to the
    // current sheet's controller.
    if (message == WM_TIMER) m_view.onTimer(static_cast<UINT_PTR>(wParam));
    // A menu's command (no notification code, no control) that the view carries out runs once
    // the menu's handling has unwound: deleting a sheet deletes the canvas and the controller
    // that showed the menu.
    const UINT id = LOWORD(static_cast<WPARAM>(wParam));
    if (message == WM_COMMAND && HIWORD(static_cast<WPARAM>(wParam)) == 0 && lParam == 0 && isViewCommand(id)) {
        QMetaObject::invokeMethod(&m_view, [view = &m_view, id] { view->OnShellCommand(id); }, Qt::QueuedConnection);
        // Reporting the message as handled keeps the base class from running the same command
        // again before the queued call does.
        if (result) *result = 0;
        return TRUE;
    }
    return CViewportWnd::OnWndMsg(message, wParam, lParam, result);
}

BOOL CKTView::SheetWnd::OnCmdMsg(UINT id, int code, void* extra, void*) {
    // An update without a CCmdUI to fill in is reported as not handled.
    if (code == CN_UPDATE_COMMAND_UI) return extra && m_view.OnShellUpdate(id, *static_cast<CCmdUI*>(extra));
    return code == CN_COMMAND && m_view.OnShellCommand(id);
}

void CKTView::onTimer(UINT_PTR id) {
    // The view does its own work on the fast timer only.
    if (id != kFastTimer) return;
    // A sheet changed its modified flag: the "*" of the titles follows.
    if (m_doc.GetTitlesStale()) {
        m_doc.RefreshModifiedTitles();
        m_doc.ClearTitlesStale();
    }
    syncFrameTitle();
}

void CKTView::onSetFocus() {
    m_doc.SetViewFlags(m_doc.GetViewFlags() | kViewActive);
    m_doc.SetDisplayMark(m_doc.GetDisplayMark() | kViewActive);
    // While this bit is set a question is already on its way, so another change of focus does not
    // queue a second one.
    if (!(m_doc.GetState() & CKTDoc::kMacroFilesChanged)) {
        m_doc.CheckMacroFilesChanged();
        if (m_doc.GetState() & CKTDoc::kMacroFilesChanged) {
            // The focus may come with a press, which the question interrupts: the press ends
            // first, with no edit (this runs once the press is handled, or while it waits to
            // become a drag).
            QMetaObject::invokeMethod(this, [this] {
                // The question is for the document in front: a canvas left behind by a switch to
                // another document gets the focus on its way out. Its own document asks when it
                // comes in front again.
                if (!IsActiveChild()) {
                    // Cleared without asking, so that the next focus finds the bit down and checks
                    // the files again.
                    m_doc.ClearStateBits(CKTDoc::kMacroFilesChanged);
                    return;
                }
                // A press or drag still in progress on the sheet is ended before the macros are
                // reloaded.
                if (CODController* editor = m_current ? m_current->GetODController() : nullptr) editor->CancelGesture();
                m_doc.ReloadChangedMacros();
            }, Qt::QueuedConnection);
        }
    }
    SetToolTipText(CString());
}

void CKTView::onKillFocus() {
    m_doc.SetViewFlags(m_doc.GetViewFlags() & ~kViewActive);
    SetToolTipText(CString());
}

bool CKTView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host) {
        switch (event->type()) {
            // A false result leaves the wheel to the host for ordinary scrolling.
            case QEvent::Wheel: return ctrlWheel(static_cast<QWheelEvent*>(event));
            case QEvent::FocusIn: onSetFocus(); break;
            case QEvent::FocusOut: onKillFocus(); break;
            // Handled entirely by the view, so the event goes no further.
            case QEvent::ToolTip: return showToolTip(static_cast<QHelpEvent*>(event));
            case QEvent::Leave:
            case QEvent::Hide:
                // The sheet stops probing the port it last had under the pointer.
                if (m_current) m_host->SendMessage(CTAvixController::kMouseLeave, 0, 0);
                SetToolTipText(CString());
                break;
            case QEvent::KeyPress:
                if (vld::shell::SheetAcceleratorKey(m_current, *static_cast<QKeyEvent*>(event))) return true;
                break;
            default: break;
        }
    } else if (watched == m_tabs && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            const int tab = m_tabs->tabAt(press->position().toPoint());
            // A right press selects the tab under the pointer first, so that a command chosen next
            // applies to that sheet. The press itself is not consumed.
            if (tab >= 0 && tab != m_tabs->currentIndex()) SelectTab(tab);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Zooms on the wheel with exactly Ctrl held. With another combination of modifiers, or without a
// sheet, the collected rest is dropped and the event is passed on.
bool CKTView::ctrlWheel(QWheelEvent* event) {
    if (event->modifiers() != Qt::ControlModifier || !m_current) {
        m_wheelRest = 0;
        return false;
    }
    // The scroll wrapper would take Ctrl and the wheel as a sideways scroll: whole notches zoom.
    m_wheelRest += event->angleDelta().y();
    // Fine-grained wheels send parts of a notch, which is 120 units. Two turns of 80 give no step
    // with a rest of 80, then 160 / 120 = 1 step with a rest of 40. Division rounds towards zero,
    // so turning back works the same way with negative numbers.
    const int notches = m_wheelRest / WHEEL_DELTA;
    m_wheelRest -= notches * WHEEL_DELTA;
    const int step = m_current->m_nZoomStep;
    for (int i = 0; i < std::abs(notches); ++i) {
        const CSize zoom = m_current->GetMagnification();
        // A step that would pass the limit on either axis is left out, not shortened: at 390 with
        // a step of 25 and a maximum of 400 the zoom stays at 390. The zoom is read anew for each
        // notch because the previous one changed it.
        if (notches > 0 && zoom.cx + step <= m_current->m_nMaxZoom && zoom.cy + step <= m_current->m_nMaxZoom)
            m_current->IncreaseMagnification(step, step);
        else if (notches < 0 && zoom.cx - step >= m_current->m_nMinZoom && zoom.cy - step >= m_current->m_nMinZoom)
            m_current->DecreaseMagnification(step, step);
    }
    // Accepted even when no step was taken, so turning on at the limit does not begin to scroll
    // the sheet.
    event->accept();
    return true;
}

// The tip has text only while the document is running. At other times the stored text is kept but
// not shown.
QString CKTView::CurrentToolTip() const {
    if (!(m_doc.GetState() & CKTDoc::kRunning) || m_toolTipText.IsEmpty()) return QString();
    return ToQt(m_toolTipText);
}

// Qt asks here when the pointer rests on the canvas. Showing a tip makes this view its owner,
// which is what later lets SetToolTipText change it.
bool CKTView::showToolTip(QHelpEvent* event) {
    const QString text = CurrentToolTip();
    if (text.isEmpty()) {
        if (g_tipOwner == this) g_tipOwner = nullptr;
        QToolTip::hideText();
    } else {
        g_tipOwner = this;
        QToolTip::showText(event->globalPos(), text, m_host);
    }
    return true;
}

// The text is stored in each case, but a tip on screen is changed only if this view put it up. An
// empty result hides it, otherwise it is shown again at the pointer.
void CKTView::SetToolTipText(const CString& text) {
    m_toolTipText = text;
    if (g_tipOwner != this || !QToolTip::isVisible()) return;
    const QString shown = CurrentToolTip();
    if (shown.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(QCursor::pos(), shown, m_host);
}

// ---------------------------------------------------------------------------------------------
// The current sheet for the document

void CKTView::InsertMacroBody(CObject* body) {
    if (!m_current) return;
    if (auto* controller = dynamic_cast<IKTSheetController*>(m_current->GetController())) controller->InsertMacroBody(body);
}

bool CKTView::PlaceSymbol(CODComponent* symbol) {
    if (!m_current || !symbol) return false;
    MvcController* controller = m_current->GetController();
    // A sheet controller places the symbol in its own way, and a plain diagram controller falls
    // back on an insert command. False means that neither was there or that the placing failed.
    if (auto* sheet = dynamic_cast<IKTSheetController*>(controller)) return sheet->PlaceSymbol(symbol);
    if (auto* editor = dynamic_cast<CODController*>(controller)) return editor->CreateInsertCommand(symbol, TRUE) != nullptr;
    return false;
}

// Returns a copy of the list, so a caller may change the selection while going through it. The
// components themselves are not owned by the result.
std::vector<CODComponent*> CKTView::GetSelection() const {
    std::vector<CODComponent*> out;
    CODController* controller = m_current ? m_current->GetODController() : nullptr;
    if (!controller) return out;
    const CODComponentSet& selection = controller->GetSelection();
    for (INT_PTR i = 0; i < selection.GetSize(); ++i) out.push_back(selection[i]);
    return out;
}

void CKTView::ShowCodeDialog(const CString& text) {
    SrcView dialog(text, this);
    dialog.exec();
}

void CKTView::RedrawComponent(CODComponent* component) {
    if (!m_current || !component) return;
    CODComponentSet set;
    set.Add(component);
    m_current->InvalidateComponentsNow(set);
}

void CKTView::SelectComponent(CODComponent* component) {
    CODController* controller = m_current ? m_current->GetODController() : nullptr;
    if (!controller || !component) return;
    controller->Select(component);
    m_current->InvalidateComponents(controller->GetSelection());
}

CRect CKTView::GetVisibleArea() const { return m_current ? m_current->GetLogicalBounds() : CRect(); }

// The rectangle only decides whether there is anything to draw; the surface has the size of the
// whole client area whatever is asked for. The result is null without a sheet, for an empty
// rectangle, or when the surface has no device context.
std::unique_ptr<IWindowSurface> CKTView::CreateOffscreen(const CRect& logical) {
    if (!m_current || logical.IsRectEmpty()) return nullptr;
    // A raster of the window's size drawn with the canvas's mapping: the rectangle lands where
    // the window shows it, so CopyOffscreen copies it to the same place.
    const CRect client = m_host->GetClientRect();
    std::unique_ptr<IWindowSurface> surface = m_host->CreateSurface(client.Width(), client.Height());
    if (!surface || !surface->GetDC()) return nullptr;
    m_current->PrepareDC(surface->GetDC());
    return surface;
}

void CKTView::CopyOffscreen(IWindowSurface& surface, const CRect& logical) {
    if (!m_current) return;
    CRect device = logical;
    m_current->LPtoDP(static_cast<RECT&>(device));
    // The mapping can swap edges, so the rectangle is put in order before it is clipped.
    device.NormalizeRect();
    // Clipped to the canvas's bounds; a rectangle scrolled out of view becomes empty and nothing
    // is copied.
    device.IntersectRect(device, m_current->GetBounds());
    if (device.IsRectEmpty()) return;
    CDC* dc = m_host->GetDC();
    if (!dc) return;
    surface.CopyTo(dc, device);
    m_host->ReleaseDC(dc);
    m_host->update(QRect(device.left, device.top, device.Width(), device.Height()));
}

void CKTView::InvalidateComponents(const std::vector<CODComponent*>& components) {
    if (!m_current || components.empty()) return;
    CODComponentSet set;
    for (CODComponent* c : components) set.Add(c);
    m_current->InvalidateComponents(set);
}

// ---------------------------------------------------------------------------------------------
// Printing

void CKTView::preparePrinter(QPrinter& printer) const {
    // The paper, orientation and margins of the sheet's Page Setup; without a sheet, the
    // application's paper.
    if (CODModel* model = m_current ? m_current->GetODModel() : nullptr)
        if (vld::qt::UsePageSettings(printer, model->PageSettings())) return;
    printer.setFullPage(true);
    const vld::shell::PrinterDefaults& defaults = vld::shell::Defaults();
    // Without a callback, the printer keeps its own paper and orientation.
    if (!defaults) return;
    short paper = 0, orientation = 0;
    defaults(paper, orientation);
    // A paper number that Qt does not know comes back as Custom, and the printer's page size is
    // then left alone.
    if (const QPageSize::PageSizeId id = QPageSize::id(paper); id != QPageSize::Custom) printer.setPageSize(QPageSize(id));
    // Only 2 selects landscape. Other values, including the initial 0, give portrait.
    printer.setPageOrientation(orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int CKTView::PrintSheets(QPrinter& printer, std::string* why) { return layOutSheets(printer, true, why); }

int CKTView::CountPrintPages(QPrinter& printer, std::string* why) { return layOutSheets(printer, false, why); }

// Painting and counting share this path, so the page count offered in the print dialog comes from
// the same layout as the print. A negative result means failure, with the reason in why if the
// caller passed one.
int CKTView::layOutSheets(QPrinter& printer, bool paint, std::string* why) {
    std::vector<CODViewport*> views;
    for (int i = 0; i < m_doc.GetPageCount(); ++i) views.push_back(viewportOf(i));
    const int pages = vld::qt::PrintViews(views, printer, paint, "circuit", why);
    // Painting runs the sheets' own viewports against the printer, so the window's picture is
    // renewed afterwards. Counting skips this.
    if (paint) RedrawCurrentPage();
    return pages;
}

// The dialog counts the pages through this view, so it must not outlive the view.
std::unique_ptr<QPrintDialog> CKTView::makePrintDialog(QPrinter& printer, QWidget* parent) {
    return vld::qt::MakeViewsPrintDialog(
        printer, parent, [this](QPrinter& p, std::string* why) { return CountPrintPages(p, why); }, "circuit",
        vld::shell::kCaption);
}

void CKTView::printWithDialog(bool dialog) {
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer);
    // The printer is prepared before the dialog opens, so the dialog starts from the sheet's paper
    // and the user's changes win. The temporary dialog lives until the end of the condition, which
    // covers the whole of exec.
    if (dialog && makePrintDialog(printer, this)->exec() != QDialog::Accepted) return;
    printTold(printer);
}

void CKTView::printTold(QPrinter& printer) {
    // A print into a file keeps to the rule of every writer here: the file of a document a tab
    // shows is not written over.
    const QString output = printer.outputFileName();
    // Asked before PrintSheets, because printing starts writing the output file.
    if (!output.isEmpty() && !CKTDoc::MayReplaceFile(CString(vld::FileNameFromQt(output)), nullptr, true)) return;
    std::string why;
    // Zero pages also counts as success; only a negative result leads to the message.
    if (PrintSheets(printer, &why) >= 0) return;
    // A print that did not complete says so; a file it went to keeps its old bytes.
    const std::string file = vld::FileNameFromQt(printer.outputFileName());
    vld::ui::messageBox((file.empty() ? std::string("The circuit could not be printed.")
                                      : "The circuit could not be printed to " + file + ".") +
                            (why.empty() ? std::string() : "\n" + why),
                        vld::shell::kCaption, vld::ui::MB_OK | vld::ui::MB_ICONERROR);
}

void CKTView::printPreview() {
    // Declared before the preview, which holds a pointer to it, so the printer is destroyed after
    // the dialog.
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer);
    QPrintPreviewDialog preview(&printer, this);
    vld::qt::UseQuietPrintDialog(preview, printer, [this, &printer] { printTold(printer); },
                                 [this](QPrinter& p, QWidget* parent) { return makePrintDialog(p, parent); });
    // Drawing the preview pages goes straight to PrintSheets. The file check and the error message
    // in printTold are for the real print only.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintSheets(*p); });
    preview.exec();
}

// ---------------------------------------------------------------------------------------------
// Commands

const CKTView::ViewCommand* CKTView::findViewCommand(UINT id) {
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constant. A command listed here is taken by the view and does not reach the current sheet.
    static constexpr ViewCommand kCommands[] = {
        {ID_FILE_PRINT, [](CKTView& v) { v.printWithDialog(true); }},
        {ID_FILE_PRINT_DIRECT, [](CKTView& v) { v.printWithDialog(false); }},
        {ID_FILE_PRINT_PREVIEW, [](CKTView& v) { v.printPreview(); }},
        {ID_ADD_SHEET, [](CKTView& v) { v.AddSheetNamed(CString()); }},
        {ID_DELETE_SHEET, [](CKTView& v) { v.OnDeleteSheet(); }},
        {ID_DUPLICATE_SHEET, [](CKTView& v) { v.OnDuplicateSheet(); }},
        {ID_SHEET_SETUP, [](CKTView& v) { v.OnSheetSetup(); }},
        {ID_ASSIGN_DSP,
         [](CKTView& v) {
             // Checked here as well, because OnShellCommand runs a table entry without asking
             // whether it is enabled.
             if (v.m_doc.IsCommandEnabled(ID_ASSIGN_DSP)) v.OnAssignDsp();
         }},
    };
    for (const ViewCommand& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// True means that the view took the command, not that it changed something: a dialog the user
// cancels still counts as handled.
bool CKTView::OnShellCommand(UINT id) {
    if (const ViewCommand* c = findViewCommand(id)) {
        c->run(*this);
        return true;
    }
    // Other commands belong to the sheet; with none shown they are reported as not handled.
    return m_current && m_current->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
}

// The cases repeat the ids of the table in findViewCommand. A command added there needs a case
// here too, or its state is asked of the current sheet, which does not run it.
bool CKTView::OnShellUpdate(UINT id, CCmdUI& ui) {
    const bool sheet = m_doc.GetCurrentPage() != nullptr;
    switch (id) {
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_DIRECT:
        case ID_FILE_PRINT_PREVIEW:
        case ID_ADD_SHEET: ui.Enable(TRUE); return true;
        // Uses the same limit as OnDeleteSheet, so the item is grey when one sheet is left.
        case ID_DELETE_SHEET: ui.Enable(m_tabs->count() > 1); return true;
        case ID_DUPLICATE_SHEET:
        case ID_SHEET_SETUP: ui.Enable(sheet); return true;
        case ID_ASSIGN_DSP: ui.Enable(sheet && m_doc.IsCommandEnabled(id)); return true;
        default: break;
    }
    return m_current && m_current->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
}
