#pragma once
// Picture files: what a program reads camera images and writes cached copies with. The model
// libraries see only this port; a windowing program hands them its own codec, which reads
// whatever its image plugins read. CBmpCodec, built here, needs nothing else: it reads and
// writes BMP files and refuses everything else.
#include <string>

#include "vld/dc.h"
#include "vld/object.h"

class VLD_EXPORT IImageCodec {
public:
    virtual ~IImageCodec() = default;
    // The picture a file holds; false (picture untouched) when the file cannot be read or
    // holds no picture this codec knows.
    virtual bool ReadImage(const std::string& path, CPicture& picture) = 0;
    // False when the picture is empty or the file cannot be written.
    virtual bool WriteJpeg(const CPicture& picture, const std::string& path) = 0;
    virtual bool WriteBmp(const CPicture& picture, const std::string& path) = 0;
};

class VLD_EXPORT CBmpCodec : public IImageCodec {
public:
    bool ReadImage(const std::string& path, CPicture& picture) override;
    bool WriteJpeg(const CPicture&, const std::string&) override { return false; }
    bool WriteBmp(const CPicture& picture, const std::string& path) override;
};
