#pragma once
// Raster surfaces of a Qt program for bitmaps of diagram views: QImage, white, 96 pixels per
// inch, drawn on through a QPainter context. The window host offers them for its views; the
// factory alone serves views without a window.
#include "vld/diagram/mvc/odviewport.h"

namespace vld::qt {

class QtRasterFactory : public IODRasterFactory {
public:
    std::unique_ptr<IODRasterSurface> CreateRaster(int width, int height) override;
};

}  // namespace vld::qt
