#include <QImage>
#include <QPainter>

#include "vld/qt_dc.h"
#include "vld/qt_raster.h"

namespace vld::qt {

namespace {

class QtRasterSurface : public IODRasterSurface {
public:
    QtRasterSurface(int width, int height) : m_image(width, height, QImage::Format_RGB32) {
        m_image.fill(Qt::white);
        m_image.setDotsPerMeterX(3780);  // 96 per inch
        m_image.setDotsPerMeterY(3780);
        m_painter.begin(&m_image);
        m_dc = std::make_unique<CQtPainterDC>(m_painter);
    }
    ~QtRasterSurface() override {
        m_dc.reset();
        if (m_painter.isActive()) m_painter.end();
    }
    CDC* GetDC() override { return m_dc.get(); }
    CPicture GetPicture() override {
        m_dc.reset();
        if (m_painter.isActive()) m_painter.end();
        CPicture p{m_image.width(), m_image.height(), {}};
        p.pixels.reserve(std::size_t(p.width) * std::size_t(p.height));
        for (int y = 0; y < p.height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
            for (int x = 0; x < p.width; ++x)
                p.pixels.push_back(COLORREF(qRed(row[x]) | qGreen(row[x]) << 8 | qBlue(row[x]) << 16));
        }
        return p;
    }

private:
    QImage m_image;
    QPainter m_painter;
    std::unique_ptr<CQtPainterDC> m_dc;
};

}  // namespace

std::unique_ptr<IODRasterSurface> QtRasterFactory::CreateRaster(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto s = std::make_unique<QtRasterSurface>(width, height);
    return s;
}

}  // namespace vld::qt
