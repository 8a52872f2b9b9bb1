#pragma once
// Picture files: what a program reads camera images and writes cached copies with. The model
// libraries see only this port; a windowing program hands them its own codec, which reads
// whatever its image plugins read. CBmpCodec, built here, needs nothing else: it reads and
// writes BMP files and refuses everything else.
#include <cerrno>
#include <span>
#include <string>

#include "vld/dc.h"
#include "vld/object.h"

class VLD_EXPORT IImageCodec {
public:
    virtual ~IImageCodec() = default;
    // The picture a file holds; false (picture untouched) when the file cannot be read or
    // holds no picture this codec knows.
    virtual bool ReadImage(const std::string& path, CPicture& picture) = 0;
    // False when the picture is empty or the file cannot be written; then errno says why and
    // the file is as it was (WritePictureFile).
    virtual bool WriteJpeg(const CPicture& picture, const std::string& path) = 0;
    virtual bool WriteBmp(const CPicture& picture, const std::string& path) = 0;
};

// An encoded picture put in place whole or not at all: a write that fails (a full disk, a
// file-size limit) leaves no cut file behind. False with errno saying why.
VLD_EXPORT bool WritePictureFile(const std::string& path, std::span<const std::byte> bytes);

class VLD_EXPORT CBmpCodec : public IImageCodec {
public:
    bool ReadImage(const std::string& path, CPicture& picture) override;
    bool WriteJpeg(const CPicture&, const std::string&) override {
        errno = ENOSYS;  // no JPEG writer here
        return false;
    }
    bool WriteBmp(const CPicture& picture, const std::string& path) override;
};
