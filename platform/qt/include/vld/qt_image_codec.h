#pragma once
// Picture files through Qt's image plugins: reads every format they read (BMP, JPEG, PNG,
// ...), writes JPEG and BMP.
#include "vld/image_codec.h"

namespace vld::qt {

class VLD_EXPORT QtImageCodec : public IImageCodec {
public:
    bool ReadImage(const std::string& path, CPicture& picture) override;
    bool WriteJpeg(const CPicture& picture, const std::string& path) override;
    bool WriteBmp(const CPicture& picture, const std::string& path) override;
};

}  // namespace vld::qt
