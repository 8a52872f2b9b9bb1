#pragma once
// A white image with a painter and a drawing context on it; the pixels are read once the
// painter has finished.
#include <QImage>
#include <QPainter>
#include <memory>

#include "vld/qt_dc.h"

class Canvas {
public:
    explicit Canvas(int width = 200, int height = 120) : m_image(width, height, QImage::Format_RGB32) {
        m_image.fill(Qt::white);
        m_painter = std::make_unique<QPainter>(&m_image);
        m_dc = std::make_unique<CQtPainterDC>(*m_painter);
    }
    CQtPainterDC& dc() { return *m_dc; }
    // Ends the painting (once) and answers the image.
    const QImage& image() {
        if (m_painter) {
            m_dc.reset();
            m_painter->end();
            m_painter.reset();
        }
        return m_image;
    }
    COLORREF at(int x, int y) {
        const QRgb c = image().pixel(x, y);
        return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)));
    }
    // The bounding box of the pixels darker than mid grey; empty when there are none.
    QRect dark() {
        QRect box;
        const QImage& img = image();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
        return box;
    }

private:
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<CQtPainterDC> m_dc;
};

constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;
