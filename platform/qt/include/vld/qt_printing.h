#pragma once
// Printing of diagram views in a Qt program: the printers of the system behind the page
// settings' printer port, and a view's pages printed through QPrinter (to a PDF file where no
// printer is wanted). Raster surfaces for bitmaps are in qt_raster.h.
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/pagesettings.h"
#include "vld/qt_raster.h"

class QPagedPaintDevice;
class QPainter;
class QPrintDialog;
class QPrinter;
class QWidget;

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
// The bounds of everything drawn in the model; empty for a model without components.
CRect DrawingBounds(CODModel& model);
// The views printed as one document, on the paper and margins the printer has now, whoever chose
// them (the page set-up, the print dialog's Properties, the preview's page setup): each view's
// drawing from its top-left corner at its own size, cut into pages inside the margins. With
// paint, prints the pages the printer's range asks for and answers how many; without, answers
// how many there are. A paper with no room inside its margins, or a range that holds no page,
// is refused, saying why (-1 with paint, 0 without), as is a print that does not complete (-1).
// drawing names what is printed in those reasons ("circuit", "map"). With wholeCanvas the pages
// are those the page set-up cuts the canvas into, from its corner, the empty ones left out.
int PrintViews(std::span<CODViewport* const> views, QPrinter& printer, bool paint, std::string_view drawing,
               std::string* why = nullptr, bool wholeCanvas = false);
// The print dialog of such views. Qt hands the paper and margins chosen in its Properties to the
// printer only on Print; here they are handed over as Properties closes too, so that the pages
// offered (count, as PrintViews without paint) are those of that paper, and Print is refused,
// told under caption, while the paper holds nothing or not the pages asked for.
std::unique_ptr<QPrintDialog> MakeViewsPrintDialog(QPrinter& printer, QWidget* parent,
                                                   std::function<int(QPrinter&, std::string*)> count,
                                                   std::string drawing, std::string caption);
// The printer laid out as the page settings say: their paper, its orientation and their margins
// on the whole sheet, which the dialogs then show and, unless changed there, print. False, the
// printer untouched, for settings without a paper.
bool UsePageSettings(QPrinter& printer, const CODPageSettings& settings);
// The view printed into a PDF file as the page settings lay it out and cut its canvas.
int PrintViewToPdf(CODViewport& view, const QString& path, std::string* why = nullptr);

}  // namespace vld::qt
