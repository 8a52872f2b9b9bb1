/*
 * Converts between CPicture, a row-by-row array of COLORREF pixels, and encoded image files, with
 * Qt doing the encoding and decoding. Saving goes through memory: the picture is encoded into a
 * byte array, and WritePictureFile then puts the finished bytes on disk, so an encoding failure
 * leaves the target file untouched. Loading runs the other way, from a whole-file read through
 * QImageReader to a CPicture. Failures come back as false, and the writers set errno to EINVAL
 * when the picture cannot be encoded.
 */
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "vld/dib.h"
#include "vld/qt_image_codec.h"
#include "vld/wholefile.h"

namespace vld::qt {

namespace {

bool Write(const CPicture& picture, const std::string& path, const char* format, int quality) {
    // The signs are tested first because a negative size cast to size_t would wrap to a huge
    // value. A 3 x 2 picture must hold exactly 6 pixels, which keeps the row pointers below in
    // bounds.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height)) {
        errno = EINVAL;
        return false;
    }
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const COLORREF* from = &picture.pixels[std::size_t(y) * std::size_t(picture.width)];
        // COLORREF keeps red in its low byte and QRgb keeps blue there, so the channels are
        // repacked: 0x000000FF (red) becomes 0xFFFF0000.
        for (int x = 0; x < picture.width; ++x) row[x] = qRgb(GetRValue(from[x]), GetGValue(from[x]), GetBValue(from[x]));
    }
    // Encoded first, then written whole: Qt's writer does not see every failed write.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality)) {
        errno = EINVAL;
        return false;
    }
    return WritePictureFile(path, std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

}  // namespace

bool QtImageCodec::ReadImage(const std::string& path, CPicture& picture) {
    // Read whole through the shared reader, so that a pipe or a device is refused (errno says
    // why) rather than waited on; Qt decodes the bytes, the name's extension a hint as it is
    // when Qt opens a file itself.
    vld::files::ReadFailure failure;
    const std::optional<std::string> bytes = vld::files::ReadWholeFile(path, &failure);
    if (!bytes) {
        errno = failure.error;
        return false;
    }
    // fromRawData does not copy: bytes must outlive data, buffer and reader.
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    std::string hint = std::filesystem::path(path).extension().string();
    // Drops the dot, so ".JPG" gives the hint "jpg" once lowered.
    if (!hint.empty()) hint.erase(0, 1);
    QImageReader reader(&buffer, QByteArray::fromStdString(hint).toLower());
    // Pictures larger than a bitmap may hold are refused before they are decoded.
    const QSize size = reader.size();
    // The size is invalid when the format cannot tell it without decoding; the check after read()
    // covers that case.
    if (size.isValid() && std::size_t(size.width()) * std::size_t(size.height()) > CDib::kMaxPixels) return false;
    QImage image = reader.read();
    if (image.isNull() || std::size_t(image.width()) * std::size_t(image.height()) > CDib::kMaxPixels) return false;
    // Gives every pixel 32 bits, whatever the file's depth, so that the rows can be read as QRgb.
    image.convertTo(QImage::Format_RGB32);
    CPicture p{image.width(), image.height(), {}};
    p.pixels.reserve(std::size_t(p.width) * std::size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < p.width; ++x) p.pixels.push_back(RGB(qRed(row[x]), qGreen(row[x]), qBlue(row[x])));
    }
    // Assigned last, so a failed read leaves the caller's picture as it was.
    picture = std::move(p);
    return true;
}

bool QtImageCodec::WriteJpeg(const CPicture& picture, const std::string& path) {
    return Write(picture, path, "JPG", 90);
}

bool QtImageCodec::WriteBmp(const CPicture& picture, const std::string& path) {
    // -1 asks Qt for its default quality.
    return Write(picture, path, "BMP", -1);
}

bool SavePixmapFile(const QPixmap& picture, const std::string& file) {
    std::string format = std::filesystem::path(file).extension().string();
    // The extension picks the format: "a.BMP" is saved as bmp, and a name without one as png.
    format = format.empty() ? "png" : format.substr(1);
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, format.c_str())) {
        errno = EINVAL;
        return false;
    }
    return WritePictureFile(file, std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

}  // namespace vld::qt
