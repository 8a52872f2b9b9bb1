#include "vld/qt_printing.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <cstring>
#include <string_view>

#include "vld/qt_dc.h"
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
    // Into a file: the PDF is made whole in memory first (the printer's own file writer tells
    // nobody of a full disk), then replaces the file the one way files are replaced.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        writer.setPdfVersion(printer.pdfVersion());
        writer.setTitle(printer.docName());
        writer.setCreator(printer.creator());
        QPainter painter;
        if (!painter.begin(&writer)) return fail("The printer could not be started.");
        const bool painted = paint(painter, writer);
        if (!painter.end() || !painted) return fail("The printer could not finish the print.");
    }
    const QByteArray& pdf = buffer.data();
    // The name as the file system has it, whatever bytes it holds.
    return vld::ReplaceFileContents(QFile::encodeName(file).toStdString(), std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                                    why);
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

int PrintViewToPdf(CODViewport& view, const QString& path, std::string* why) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    return PrintView(view, printer, why);
}

}  // namespace vld::qt
