/*
 * Prints drawings through Qt and keeps printer choices in Windows-style device blocks. PrintViews
 * prepares the views for the printer's paper, counts their pages and, when asked to paint, runs
 * PrintPages, which sends them to a system printer or builds a PDF in memory before replacing the
 * target file. The print dialog uses a count callback to keep its page range in step with the
 * chosen paper. UsePageSettings carries a document's paper and margins to the printer, and
 * PrintViewToPdf joins these steps for one view.
 */
#include "vld/qt_printing.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "vld/qt_dc.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"
#include "vld/qt_quiet_print_dialog.h"
#include "vld/replacingfile.h"

namespace vld::qt {

// The block starts zeroed, and the fields mask names just the two settings filled in: orientation
// and paper size. Values go in by memcpy because the block is plain bytes at fixed offsets. A size
// without a Windows paper code is stored as 0, which UsePageSettings does not take as a code.
CGlobalBlock DeviceMode(const QPageSize& size, QPageLayout::Orientation orientation) {
    CGlobalBlock m(devmode::kSize, 0);
    const WORD fixed = static_cast<WORD>(devmode::kSize);
    std::memcpy(m.data() + devmode::kSizeField, &fixed, 2);
    const DWORD fields = devmode::DM_ORIENTATION | devmode::DM_PAPERSIZE;
    std::memcpy(m.data() + devmode::kFields, &fields, 4);
    const short o = orientation == QPageLayout::Landscape ? devmode::DMORIENT_LANDSCAPE : devmode::DMORIENT_PORTRAIT;
    std::memcpy(m.data() + devmode::kOrientation, &o, 2);
    const short code = static_cast<short>(size.windowsId());
    std::memcpy(m.data() + devmode::kPaperSize, &code, 2);
    return m;
}

// The device is the second of the block's strings, so its offset is the WORD at byte 2. The check
// comes first because that offset is then followed without a further bounds test.
QString QtPrinterService::DeviceName(const CGlobalBlock& names) {
    if (!CODPageSettings::IsWellFormedNames(names)) return {};
    WORD offset = 0;
    std::memcpy(&offset, names.data() + 2, 2);
    return QString::fromLocal8Bit(reinterpret_cast<const char*>(names.data() + offset));
}

// The header's first three WORDs hold the offsets of three NUL-ended strings, appended in turn.
// The device name starts 3 bytes after the header, past "qt" and its NUL. The data pointer is
// fetched anew on each pass because appending may move the block.
CGlobalBlock QtPrinterService::MakeNames(const QString& device) {
    const std::string parts[3] = {"qt", device.toLocal8Bit().toStdString(), ""};
    CGlobalBlock b(devnames::kHeaderSize, 0);
    for (int i = 0; i < 3; ++i) {
        const WORD offset = static_cast<WORD>(b.size());
        std::memcpy(b.data() + 2 * i, &offset, 2);
        b.insert(b.end(), parts[i].begin(), parts[i].end());
        b.push_back(0);
    }
    return b;
}

// The mode plays no part: what counts is that the block names a printer the system knows at the
// time of the call.
bool QtPrinterService::CanCreateDC(const CGlobalBlock* names, const CGlobalBlock*) const {
    if (!names) return false;
    const QString device = DeviceName(*names);
    return !device.isEmpty() && !QPrinterInfo::printerInfo(device).isNull();
}

// One stored block is enough to answer from the application's choice; the other then comes back
// empty. Failure means that nothing is stored and the system has no default printer either.
bool QtPrinterService::GetDefaults(CGlobalBlock& names, CGlobalBlock& mode) const {
    // The page set up is the application's even without a printer of the system behind it
    // (the print goes to a file): its paper and orientation are what prints.
    if (m_names || m_mode) {
        names = m_names ? *m_names : CGlobalBlock{};
        mode = m_mode ? *m_mode : CGlobalBlock{};
        return true;
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return false;
    names = MakeNames(info.printerName());
    mode = DeviceMode(info.defaultPageSize(), QPageLayout::Portrait);
    return true;
}

// Figures are device pixels of the layout a fresh high-resolution QPrinter starts with. At 600 dpi
// a Letter page, 8.5 x 11 inches, is 5100 x 6600; the paint rectangle's left and top give the
// offset of the printable part.
bool QtPrinterService::GetMetrics(const CGlobalBlock& names, const CGlobalBlock*, PrinterMetrics& out) const {
    const QString device = DeviceName(names);
    const QPrinterInfo info = QPrinterInfo::printerInfo(device);
    if (device.isEmpty() || info.isNull()) return false;
    QPrinter printer(info, QPrinter::HighResolution);
    const int dpi = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect full = layout.fullRectPixels(dpi), paint = layout.paintRectPixels(dpi);
    out = PrinterMetrics{dpi, dpi, full.width(), full.height(), paint.left(), paint.top(), paint.width(), paint.height()};
    return true;
}

bool QtPrinterService::GetDriverDefaultMode(const CGlobalBlock& names, CGlobalBlock& mode) const {
    const QPrinterInfo info = QPrinterInfo::printerInfo(DeviceName(names));
    if (info.isNull()) return false;
    mode = DeviceMode(info.defaultPageSize(), QPageLayout::Portrait);
    return true;
}

// Keeps copies, so the caller's blocks need not outlive the call. A null pointer clears that half,
// and with both null GetDefaults goes back to the system's default printer.
void QtPrinterService::SetApplicationPrinter(const CGlobalBlock* names, const CGlobalBlock* mode) {
    m_names = names ? std::optional<CGlobalBlock>(*names) : std::nullopt;
    m_mode = mode ? std::optional<CGlobalBlock>(*mode) : std::nullopt;
}

// Calls paint once at most, between the painter's begin and end, and not at all if the printer
// cannot be started. A caller with cleanup tied to painting must therefore handle the case where
// paint never ran. A null why just drops the reason.
bool PrintPages(QPrinter& printer, const std::function<bool(QPainter&, QPagedPaintDevice&)>& paint, std::string* why) {
    const auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    const QString file = printer.outputFileName();
    if (file.isEmpty() || printer.outputFormat() != QPrinter::PdfFormat) {
        // A printer of the system: its spooler has the pages once the painter ends cleanly.
        QPainter painter;
        if (!painter.begin(&printer)) return fail("The printer could not be started.");
        const bool painted = paint(painter, printer);
        // Aborted before end(), so that a job whose painting failed is not closed as a finished
        // one.
        if (!painted) printer.abort();
        const bool ended = painter.end();
        if (!painted || !ended || printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
            return fail("The printer could not finish the print.");
        return true;
    }
    // Into a file: the printer's own PDF writer (which keeps every choice of the print dialog,
    // grayscale too) makes the PDF whole in memory first, as it tells nobody of a failed write;
    // the bytes then replace the file the one way files are replaced.
    const int memory = ::memfd_create("print", MFD_CLOEXEC);
    if (memory < 0) return fail("The printer could not be started.");
    // Every return from here on gives the printer back its real file name and closes the memory
    // file. Without it the caller's printer would keep pointing at a descriptor that is gone.
    struct Restore {
        QPrinter& printer;
        QString file;
        int memory;
        ~Restore() {
            printer.setOutputFileName(file);
            ::close(memory);
        }
    } restore{printer, file, memory};
    // Opening this path gives the PDF writer a descriptor of its own, so the writer closing its
    // file leaves ours open for reading back. The path has no .pdf ending to choose the format by,
    // hence the explicit format after it.
    printer.setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(memory));
    printer.setOutputFormat(QPrinter::PdfFormat);
    bool done = false;
    {
        QPainter painter;
        if (!painter.begin(&printer)) return fail("The printer could not be started.");
        const bool painted = paint(painter, printer);
        if (!painted) printer.abort();
        // end() stands first so that it runs even when painting failed; the writer completes its
        // file there, and the size is read after that.
        done = painter.end() && painted;
    }
    std::string pdf;
    struct stat st {};
    if (::fstat(memory, &st) != 0 || st.st_size < 0) return fail("The printer could not finish the print.");
    pdf.resize(static_cast<std::size_t>(st.st_size));
    // pread may deliver less than asked, so reading goes on from what is already there. An
    // interrupted call is repeated; a return of 0 before the expected size counts as failure,
    // which also keeps the loop from spinning.
    for (std::size_t have = 0; have < pdf.size();) {
        const ssize_t n = ::pread(memory, pdf.data() + have, pdf.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("The printer could not finish the print.");
        have += static_cast<std::size_t>(n);
    }
    // A PDF ends with its trailer: without it the writer's bytes did not all arrive (memory,
    // or a file-size limit), and the print is not whole. A writer that stopped at the limit
    // also refuses pages after it.
    const std::string_view tail = std::string_view(pdf).substr(pdf.size() > 64 ? pdf.size() - 64 : 0);
    if (!done || tail.find("%%EOF") == std::string_view::npos) {
        // Stopped at the process's file-size limit, the file would be too.
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            static_cast<rlim_t>(st.st_size) >= limit.rlim_cur)
            return fail(std::string("The file could not be written: ") + std::strerror(EFBIG) + ".");
        return fail("The printer could not finish the print.");
    }
    // The name as the file system has it, whatever bytes it holds.
    return vld::ReplaceFileContents(vld::FileNameFromQt(file), pdf, why);
}

// Each child's rectangle is normalised before the union, since one drawn from right to left or
// bottom to top has its sides swapped. The first child sets the bounds outright, so the initial
// rectangle does not enter the result.
CRect DrawingBounds(CODModel& model) {
    CRect bounds;
    for (int i = 0; i < model.GetChildCount(); ++i) {
        CRect r = model.GetChild(i)->GetBounds();
        r.NormalizeRect();
        if (i == 0) bounds = r;
        else bounds.UnionRect(bounds, r);
    }
    return bounds;
}

namespace {

std::string pagesOnPaper(std::string_view drawing, int pages) {
    return "On this paper the " + std::string(drawing) + " prints on " + std::to_string(pages) +
           (pages == 1 ? " page" : " pages");
}

std::string millimetres(double value) { return QString::number(value, 'f', 1).toStdString(); }

// The view and page of a page of the whole document, numbered from 1 across the views.
std::optional<std::pair<std::size_t, int>> findViewPage(std::span<const int> counts, int page) {
    if (page < 1) return std::nullopt;
    // With counts {2, 0, 3}, page 3 passes the first view (before becomes 2) and the empty second
    // one, and is page 1 of the third view. Page 6 lies past the end and gives nothing.
    int before = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const int count = std::max(counts[i], 0);
        if (page - before <= count) return std::pair{i, page - before};
        before += count;
    }
    return std::nullopt;
}

// A print dialog whose page range follows the paper: the pages are counted again whenever the user
// accepts or closes Properties, as either may come with a new paper or orientation. It stays open,
// with a message, when the choice cannot be printed.
class ViewsPrintDialog final : public QPrintDialog {
public:
    using Count = std::function<int(QPrinter&, std::string*)>;
    ViewsPrintDialog(QPrinter& printer, QWidget* parent, Count count, std::string drawing, std::string caption)
        : QPrintDialog(&printer, parent), m_count(std::move(count)), m_drawing(std::move(drawing)),
          m_caption(std::move(caption)), m_opened(printer.pageLayout()) {
        setOption(QAbstractPrintDialog::PrintPageRange, true);
        // The first count passes no place for a reason, so a paper without room raises no message
        // before the dialog is even shown.
        offer(m_count(printer, nullptr));
        // A range left on the printer from an earlier print is dropped, so the dialog starts from
        // all pages.
        printer.setPrintRange(QPrinter::AllPages);
        printer.setPageRanges(QPageRanges());
        // Connected after Qt's own handler, so it runs once Properties has closed.
        if (auto* properties = findChild<QPushButton*>(QStringLiteral("properties")))
            connect(properties, &QPushButton::clicked, this, [this] {
                // accept() is what writes the dialog's choices to the printer, and it ends in
                // done(). The flag makes that done() count and report without closing the dialog,
                // and is cleared at once so that a real Print click closes it.
                m_probing = true;
                accept();
                m_probing = false;
            });
    }

    // Returning without calling the base class keeps the dialog open. The recount must come first,
    // since the checks after it compare the range with the pages on the paper just chosen.
    void done(int result) override {
        QPrinter& p = *printer();
        if (result != Accepted) {
            // The preview's printer shows what it showed before.
            p.setPageLayout(m_opened);
            return QPrintDialog::done(result);
        }
        std::string why;
        const int pages = m_count(p, &why);
        const bool cut = offer(pages);
        // A count that failed with a reason shows it and leaves the dialog open for another
        // choice. Without a reason there is nothing to tell the user, so a real accept closes the
        // dialog as accepted and the caller meets the same count.
        if (pages <= 0) {
            if (!why.empty()) tell(why);
            if (!m_probing && why.empty()) QPrintDialog::done(result);
            return;
        }
        if (m_probing) {
            if (cut) {
                const auto* from = findChild<QSpinBox*>(QStringLiteral("from"));
                const auto* to = findChild<QSpinBox*>(QStringLiteral("to"));
                if (from && to)
                    tell(pagesOnPaper(m_drawing, pages) + ": the pages to print are now " +
                         std::to_string(from->value()) + " to " + std::to_string(to->value()) + ".");
            }
            return;
        }
        // The printer took its range before offer() cut the boxes, so it still holds what was
        // typed. With 2 to 5 typed and 3 pages, the last page is 5: the message names page 5, and
        // the dialog stays open with the upper box now at 3.
        if (p.printRange() == QPrinter::PageRange && !p.pageRanges().isEmpty() && p.pageRanges().lastPage() > pages) {
            tell(pagesOnPaper(m_drawing, pages) + ": there is no page " + std::to_string(p.pageRanges().lastPage()) +
                 ".");
            return;
        }
        QPrintDialog::done(result);
    }

private:
    // The pages there are become the pages offered; whether a range typed had to be cut to them.
    bool offer(int pages) {
        // A count of 0 or -1 still offers page 1, as a range needs at least one page.
        const int last = std::max(1, pages);
        setMinMax(1, last);
        bool cut = false;
        for (const QString& name : {QStringLiteral("from"), QStringLiteral("to")})
            if (auto* box = findChild<QSpinBox*>(name)) {
                // The value is compared before the maximum is lowered, because setMaximum pulls it
                // down: with 4 pages a box at 7 becomes 4, and the cut could no longer be seen.
                cut = cut || box->value() > last;
                box->setMaximum(last);
            }
        return cut;
    }
    void tell(const std::string& text) {
        vld::ui::messageBox(text, m_caption, vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    }

    // Counts the pages for the printer's current paper; the string that receives a reason may be
    // null.
    Count m_count;
    std::string m_drawing, m_caption;
    // The page layout from before the dialog, put back on the printer when it is cancelled.
    QPageLayout m_opened;
    bool m_probing = false;
};

}  // namespace

// With paint false it just counts: the result is the number of pages, 0 with a reason in why when
// the margins leave no room, or -1 when a view cannot be prepared. With paint true it is the
// number of pages printed, or -1 for a refusal or failure. Both modes leave the printer set to
// full page, and each prepared view is ended again before the return.
int PrintViews(std::span<CODViewport* const> views, QPrinter& printer, bool paint, std::string_view drawing,
               std::string* why, bool wholeCanvas) {
    struct Sheet {
        CODViewport* view;
        CPrintInfo info;
    };
    std::vector<Sheet> sheets;
    // Undoes the preparation of the views in sheets. It must run once on each way out: with the
    // live DC after painting, with null when nothing was painted.
    const auto endAll = [&sheets](CDC* dc) {
        for (Sheet& s : sheets) {
            s.view->SetPrintPaper(std::nullopt);
            s.view->EndPrinting(dc, &s.info);
            s.view->SetUsePrintRect(FALSE);
        }
    };
    const QPageLayout layout = printer.pageLayout();
    const QSizeF paperMm = layout.fullRect(QPageLayout::Millimeter).size();
    const QMarginsF marginsMm = layout.margins(QPageLayout::Millimeter);
    // Rounded rather than cut, so a floating-point product just under a whole number does not lose
    // a unit: 215.9 mm gives 21590.
    const auto hundredths = [](double mm) { return static_cast<LONG>(std::lround(mm * 100.0)); };
    const CODViewport::PrintPaper paper{
        CSize(hundredths(paperMm.width()), hundredths(paperMm.height())),
        CRect(hundredths(marginsMm.left()), hundredths(marginsMm.top()), hundredths(marginsMm.right()),
              hundredths(marginsMm.bottom()))};
    // The margins are placed by the views from the paper's edge.
    printer.setFullPage(true);
    bool noRoom = false;
    std::vector<int> counts;
    for (CODViewport* view : views) {
        Sheet sheet{view, CPrintInfo()};
        CODModel* model = view ? view->GetODModel() : nullptr;
        const CRect drawn = model ? DrawingBounds(*model) : CRect();
        bool prepared = false;
        if (view) view->SetPrintPaper(paper);
        // A view with something drawn prints just the bounds of its drawing at 100 percent. An
        // empty drawing, or a call for the whole canvas, goes through PrintAsIs instead.
        if (view && !drawn.IsRectEmpty() && !wholeCanvas) {
            view->SetUsePrintRect(TRUE);
            prepared = view->PrintRectAtScale(&sheet.info, 100, drawn) != FALSE;
            if (!prepared) view->SetUsePrintRect(FALSE);
        } else if (view) {
            prepared = view->PrintAsIs(&sheet.info) != FALSE;
        }
        if (!prepared) {
            // This view is not in sheets yet, so endAll would miss it and its paper is cleared
            // here. One view that fails, or is null, ends the whole call.
            if (view) view->SetPrintPaper(std::nullopt);
            endAll(nullptr);
            return -1;
        }
        // A drawing with no page: the paper has no room inside its margins.
        noRoom = noRoom || (!drawn.IsRectEmpty() && view->GetPageCount() == 0);
        // Counts and sheets grow together, so the index findViewPage returns from counts is also
        // the index of the sheet.
        counts.push_back(static_cast<int>(sheet.info.GetMaxPage()));
        sheets.push_back(sheet);
    }
    // Summed in a wider type and capped, so that many large views cannot overflow an int. Negative
    // counts add nothing, just as in findViewPage, which keeps the two numberings equal.
    long long all = 0;
    for (int n : counts) all += std::max(n, 0);
    const int total = static_cast<int>(std::min<long long>(all, INT_MAX));
    // The pages the print dialog was asked for; all of them otherwise.
    const QPageRanges ranges = printer.printRange() == QPrinter::PageRange ? printer.pageRanges() : QPageRanges();
    // An empty QPageRanges contains no page at all, so emptiness has to be tested on its own to
    // mean every page.
    const auto wanted = [&ranges](int page) { return ranges.isEmpty() || ranges.contains(page); };
    // True when the range misses the document altogether: with 3 pages, a range of 5 to 6 is
    // refused, while 3 to 5 still prints page 3.
    const auto nothingWanted = [&] {
        for (int page = 1; page <= total; ++page)
            if (wanted(page)) return false;
        return true;
    };
    std::string refused;
    if (noRoom)
        refused = "The paper is " + millimetres(paperMm.width()) + " x " + millimetres(paperMm.height()) +
                  " mm: inside its margins there is no room to print on.";
    else if (paint && total > 0 && nothingWanted())
        refused = pagesOnPaper(drawing, total) + ": there is no page " + std::to_string(ranges.firstPage()) + ".";
    if (!paint || total <= 0 || !refused.empty()) {
        endAll(nullptr);
        if (why && !refused.empty()) *why = refused;
        // The count's 0 together with a reason is what makes the print dialog show the text and
        // stay open.
        if (!refused.empty()) return paint ? -1 : 0;
        return std::max(total, 0);
    }
    int printed = 0;
    bool started = false;
    const bool done = PrintPages(
        printer,
        [&](QPainter& painter, QPagedPaintDevice& device) {
            started = true;
            CQtPainterDC dc(painter);
            bool pagesMade = true;
            for (int page = 1; page <= total; ++page) {
                const auto ref = findViewPage(counts, page);
                if (!ref) break;
                if (!wanted(page)) continue;
                Sheet& s = sheets[ref->first];
                // Blank pages of a whole canvas are skipped before a sheet is asked for, so they
                // neither use paper nor add to the result.
                if (wholeCanvas && s.view->IsPageEmpty(ref->second)) continue;
                // Starting the painter already opened the first sheet, so a new one is asked for
                // from the second printed page on. Printing pages 1 and 3 of 3 calls newPage once,
                // before page 3.
                if (printed > 0 && !device.newPage()) {
                    pagesMade = false;
                    break;
                }
                ++printed;
                s.info.m_nCurPage = static_cast<UINT>(ref->second);
                // Saved and restored around each page, so that DC state set for one page, possibly
                // by another view, does not carry over to the next.
                const int saved = dc.SaveDC();
                s.view->PreparePrintDC(&dc, &s.info);
                s.view->PrintPage(&dc, &s.info);
                dc.RestoreDC(saved);
            }
            // Done inside the callback, while the painter behind the DC is still active.
            endAll(&dc);
            return pagesMade;
        },
        why);
    // The printer could not be started, so the callback and its endAll never ran; the views are
    // released here instead.
    if (!started) endAll(nullptr);
    return done ? printed : -1;
}

// The dialog works on the caller's printer, which has to outlive it. The count runs once already
// while the dialog is built, so whatever it captures must be ready by then.
std::unique_ptr<QPrintDialog> MakeViewsPrintDialog(QPrinter& printer, QWidget* parent,
                                                   std::function<int(QPrinter&, std::string*)> count,
                                                   std::string drawing, std::string caption) {
    auto dialog = std::make_unique<ViewsPrintDialog>(printer, parent, std::move(count), std::move(drawing),
                                                     std::move(caption));
    UseQuietIcons(*dialog);
    return dialog;
}

// Returns false and leaves the printer untouched when the settings hold no usable paper size.
// Settings are in thousandths of an inch or hundredths of a millimetre: 8500 x 11000 in inch units
// is 215.9 x 279.4 mm.
bool UsePageSettings(QPrinter& printer, const CODPageSettings& settings) {
    const bool inches = (settings.m_dwFlags & PSD_INTHOUSANDTHSOFINCHES) != 0;
    const double mm = inches ? 0.0254 : 0.01;
    const CSize paper = settings.GetPaperSize();
    if (paper.cx <= 0 || paper.cy <= 0) return false;
    const bool landscape = paper.cx > paper.cy;
    // Qt wants the paper upright with the turn given apart, so 11000 x 8500 becomes the same 215.9
    // x 279.4 mm paper plus landscape.
    const QSizeF portrait(std::min(paper.cx, paper.cy) * mm, std::max(paper.cx, paper.cy) * mm);
    QPageSize size(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    // The paper's own code where the settings name one that is this size.
    if (settings.m_mode && settings.m_mode->size() >= devmode::kPaperSize + 2) {
        short code = 0;
        std::memcpy(&code, settings.m_mode->data() + devmode::kPaperSize, 2);
        const QPageSize coded(QPageSize::id(code));
        if (code > 0 && coded.isValid() && coded.id() != QPageSize::Custom &&
            std::abs(coded.size(QPageSize::Millimeter).width() - portrait.width()) < 1.0 &&
            std::abs(coded.size(QPageSize::Millimeter).height() - portrait.height()) < 1.0)
            size = coded;
    }
    // The views place their drawing inside the margins set up, from the paper's edge.
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(), QPageLayout::Millimeter));
    const CRect& m = settings.m_margins;
    // Set after the layout, which carries zero margins and would otherwise replace them. Negative
    // margins count as 0.
    printer.setPageMargins(QMarginsF(std::max<LONG>(m.left, 0) * mm, std::max<LONG>(m.top, 0) * mm,
                                     std::max<LONG>(m.right, 0) * mm, std::max<LONG>(m.bottom, 0) * mm),
                           QPageLayout::Millimeter);
    return true;
}

// Prints the whole canvas, blank pages left out, and returns the pages written or -1. A view
// without pages gives 0, and no file is written then.
int PrintViewToPdf(CODViewport& view, const QString& path, std::string* why) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // Letter without margins is the fallback; it stands when there is no model or its settings
    // have no usable paper, so it must be set before UsePageSettings.
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (CODModel* model = view.GetODModel()) UsePageSettings(printer, model->PageSettings());
    CODViewport* const views[] = {&view};
    return PrintViews(views, printer, true, "drawing", why, true);
}

}  // namespace vld::qt
