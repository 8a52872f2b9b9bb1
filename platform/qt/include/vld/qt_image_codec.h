#pragma once
// Picture files through Qt's image plugins: reads every format they read (BMP, JPEG, PNG,
// ...), writes JPEG and BMP.
#include <string>

#include "vld/image_codec.h"

class QPixmap;

namespace vld::qt {

class VLD_EXPORT QtImageCodec : public IImageCodec {
public:
    bool ReadImage(const std::string& path, CPicture& picture) override;
    bool WriteJpeg(const CPicture& picture, const std::string& path) override;
    bool WriteBmp(const CPicture& picture, const std::string& path) override;
};

// A picture of the screen encoded in the format its name's extension gives (PNG without one),
// written whole under the name's own bytes through the replacing saver: no name conversion can
// lead elsewhere. False when it cannot be encoded or written (errno says why for a write).
VLD_EXPORT bool SavePixmapFile(const QPixmap& picture, const std::string& file);

}  // namespace vld::qt
