#pragma once
// Printing of diagram views in a Qt program: the printers of the system behind the page
// settings' printer port, and a view's pages printed through QPrinter (to a PDF file where no
// printer is wanted). Raster surfaces for bitmaps are in qt_raster.h.
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/pagesettings.h"
#include "vld/qt_raster.h"

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace vld::qt {

// The printers QPrinterInfo knows. Names blocks carry the driver "qt", the printer's name and
// an empty output; device modes carry the paper code and the orientation.
class QtPrinterService : public IPrinterService {
public:
    bool CanCreateDC(const CGlobalBlock* names, const CGlobalBlock* mode) const override;
    bool GetDefaults(CGlobalBlock& names, CGlobalBlock& mode) const override;
    bool GetMetrics(const CGlobalBlock& names, const CGlobalBlock* mode, PrinterMetrics& out) const override;
    bool GetDriverDefaultMode(const CGlobalBlock& names, CGlobalBlock& mode) const override;
    void SetApplicationPrinter(const CGlobalBlock* names, const CGlobalBlock* mode) override;

    // The printer's name in a well-formed names block; empty otherwise.
    static QString DeviceName(const CGlobalBlock& names);
    static CGlobalBlock MakeNames(const QString& device);

private:
    std::optional<CGlobalBlock> m_names, m_mode;
};

// A device mode that carries the paper's code and the orientation.
CGlobalBlock DeviceMode(const QPageSize& size, QPageLayout::Orientation orientation);

// Prints through paint, which draws the pages on the started painter, asks the device for each
// page after the first, and answers false to give up. Where the printer prints into a file, the
// pages go into a PDF made whole in memory that then replaces the file the one way files are
// replaced: a print that fails leaves the old file as it was and nothing beside it. False with
// the reason in why when the printer could not start or finish, or the file could not be
// written.
bool PrintPages(QPrinter& printer, const std::function<bool(QPainter&, QPagedPaintDevice&)>& paint,
                std::string* why = nullptr);
// Prints the view's pages as they stand (its current mapping) on the printer, one printed page
// per page with something on it; answers the pages printed, or -1 with the reason in why when
// the print did not complete.
int PrintView(CODViewport& view, QPrinter& printer, std::string* why = nullptr);
// The printer laid out as the page settings say: their paper, its orientation, and the
// printable edge; the viewport places the settings' margins inside it.
void UsePageSettings(QPrinter& printer, const CODPageSettings& settings);
// The same into a PDF file, on the paper of the view's page settings.
int PrintViewToPdf(CODViewport& view, const QString& path, std::string* why = nullptr);

}  // namespace vld::qt
