/*
 * Turns BMP files into pictures and back through CDib, with errno telling why a write failed.
 */
#include "vld/image_codec.h"

#include <cerrno>
#include <filesystem>

#include "vld/dib.h"
#include "vld/replacingfile.h"

bool CBmpCodec::ReadImage(const std::string& path, CPicture& picture) {
    CDib dib;
    if (!dib.LoadImage(path.c_str()) || dib.IsEmpty()) return false;
    picture = dib.GetPicture();
    return true;
}

bool WritePictureFile(const std::string& path, std::span<const std::byte> bytes) {
    vld::ReplacingFile file{std::filesystem::path(path)};
    // The && chain stops at the first failing step, so Commit runs only after a complete Write,
    // and Error() then describes that step.
    if (file.Open() && file.Write(bytes) && file.Commit()) return true;
    errno = file.Error();
    return false;
}

bool CBmpCodec::WriteBmp(const CPicture& picture, const std::string& path) {
    CDib dib;
    dib.SetPicture(picture);
    if (dib.IsEmpty()) {
        errno = EINVAL;
        return false;
    }
    return WritePictureFile(path, std::as_bytes(std::span(dib.GetBytes())));
}
