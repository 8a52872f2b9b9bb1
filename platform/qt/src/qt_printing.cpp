#include "vld/qt_printing.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "vld/qt_dc.h"
#include "vld/qt_file_names.h"
#include "vld/replacingfile.h"

namespace vld::qt {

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

QString QtPrinterService::DeviceName(const CGlobalBlock& names) {
    if (!CODPageSettings::IsWellFormedNames(names)) return {};
    WORD offset = 0;
    std::memcpy(&offset, names.data() + 2, 2);
    return QString::fromLocal8Bit(reinterpret_cast<const char*>(names.data() + offset));
}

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

bool QtPrinterService::CanCreateDC(const CGlobalBlock* names, const CGlobalBlock*) const {
    if (!names) return false;
    const QString device = DeviceName(*names);
    return !device.isEmpty() && !QPrinterInfo::printerInfo(device).isNull();
}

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

void QtPrinterService::SetApplicationPrinter(const CGlobalBlock* names, const CGlobalBlock* mode) {
    m_names = names ? std::optional<CGlobalBlock>(*names) : std::nullopt;
    m_mode = mode ? std::optional<CGlobalBlock>(*mode) : std::nullopt;
}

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
    struct Restore {
        QPrinter& printer;
        QString file;
        int memory;
        ~Restore() {
            printer.setOutputFileName(file);
            ::close(memory);
        }
    } restore{printer, file, memory};
    printer.setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(memory));
    printer.setOutputFormat(QPrinter::PdfFormat);
    bool done = false;
    {
        QPainter painter;
        if (!painter.begin(&printer)) return fail("The printer could not be started.");
        const bool painted = paint(painter, printer);
        if (!painted) printer.abort();
        done = painter.end() && painted;
    }
    std::string pdf;
    struct stat st {};
    if (::fstat(memory, &st) != 0 || st.st_size < 0) return fail("The printer could not finish the print.");
    pdf.resize(static_cast<std::size_t>(st.st_size));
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

int PrintView(CODViewport& view, QPrinter& printer, std::string* why) {
    CPrintInfo info;
    view.PrintAsIs(&info);
    int printed = 0;
    bool started = false;
    const bool done = PrintPages(
        printer,
        [&](QPainter& painter, QPagedPaintDevice& device) {
            started = true;
            CQtPainterDC dc(painter);
            bool pagesMade = true;
            for (UINT page = info.GetMinPage(); page <= info.GetMaxPage(); ++page) {
                if (view.IsPageEmpty(static_cast<int>(page))) continue;
                if (printed > 0 && !device.newPage()) {
                    pagesMade = false;
                    break;
                }
                info.m_nCurPage = page;
                const int saved = dc.SaveDC();
                view.PreparePrintDC(&dc, &info);
                view.PrintPage(&dc, &info);
                dc.RestoreDC(saved);
                ++printed;
            }
            view.EndPrinting(&dc, &info);
            return pagesMade;
        },
        why);
    if (!started) view.EndPrinting(nullptr, &info);
    return done ? printed : -1;
}

void UsePageSettings(QPrinter& printer, const CODPageSettings& settings) {
    // The viewport cuts the drawing into pages of the settings' paper less both margins, and
    // places each from the printable edge by the margins: the printer's paper and printable
    // edge must be the settings' own, or part of each page falls off the paper.
    const double mm = (settings.m_dwFlags & PSD_INTHOUSANDTHSOFINCHES) ? 0.0254 : 0.01;
    const CSize paper = settings.GetPaperSize();
    if (paper.cx <= 0 || paper.cy <= 0) return;
    const bool landscape = paper.cx > paper.cy;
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
    const CRect edge = settings.GetMinMargins();
    const QMarginsF printable(std::max<LONG>(edge.left, 0) * mm, std::max<LONG>(edge.top, 0) * mm,
                              std::max<LONG>(edge.right, 0) * mm, std::max<LONG>(edge.bottom, 0) * mm);
    printer.setFullPage(false);
    printer.setPageLayout(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(), QPageLayout::Millimeter));
    printer.setPageMargins(printable, QPageLayout::Millimeter);
}

int PrintViewToPdf(CODViewport& view, const QString& path, std::string* why) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (CODModel* model = view.GetODModel()) UsePageSettings(printer, model->PageSettings());
    return PrintView(view, printer, why);
}

}  // namespace vld::qt
