#pragma once
// Icons: reading icon files and icon group resources into an in-memory icon record, making
// an icon of one of its images, and rendering that icon at its natural size onto a solid
// background colour into a bitmap (a 24-bit bottom-up picture).
//
// An image is kept as stored: its BITMAPINFOHEADER, colour table, colour (XOR) pixels and
// AND mask; the three parts are offsets into the image's bytes, each checked to lie inside
// them. PNG-compressed images are not read.
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vld/dib.h"

// Error codes of the readers.
enum : int {
    OD_ICON_ERR_NONE = 0,
    OD_ICON_ERR_MEMORY = 1,    // out of memory
    OD_ICON_ERR_RESOURCE = 2,  // resource not found or not loadable
    OD_ICON_ERR_OPEN = 3,      // the file cannot be opened
    OD_ICON_ERR_READ = 4,      // a read or seek failed or came short
    OD_ICON_ERR_FORMAT = 5,    // not an icon file
    OD_ICON_ERR_IMAGE = 6,     // an image cannot be set up
};

struct ODIconImage {
    UINT width = 0;    // biWidth
    UINT height = 0;   // biHeight / 2: the header counts the colour and mask halves
    UINT colours = 0;  // biPlanes × biBitCount
    std::vector<BYTE> data;  // header, colour table, XOR pixels, AND mask
    std::size_t header = 0;  // offsets into data
    std::size_t xorBits = 0;
    std::size_t andMask = 0;
    DWORD size() const { return static_cast<DWORD>(data.size()); }
};

struct ODIconRecord {
    std::string fileName;    // empty for a resource
    std::string secondName;  // always empty
    std::vector<ODIconImage> images;
    UINT GetImageCount() const { return static_cast<UINT>(images.size()); }
};

// An icon made from an image: its colour pixels (rows from the top; none for a monochrome
// icon), per-pixel alpha for 32-bit images that carry it, and the AND mask (1 keeps the
// background).
struct ODIcon {
    int width = 0;
    int height = 0;
    bool isIcon = true;
    bool hasColor = false;
    bool hasAlpha = false;
    std::vector<COLORREF> color;
    std::vector<BYTE> alpha;
    std::vector<BYTE> mask;
};

// Null on failure with the error code set.
std::unique_ptr<ODIconRecord> ReadIconFile(const char* path, int& error);
// The same from an open stream; the name is kept as the record's file name.
std::unique_ptr<ODIconRecord> ReadIconStream(std::istream& in, const char* name, int& error);
// The group resource of a module in the program's resource store, and its RT_ICON images.
std::unique_ptr<ODIconRecord> ReadIconGroupResource(std::string_view module, int id, int& error);
// The image count of the header, or -1 on a short read, a reserved word other than 0 or a
// type other than 1.
int ReadIconFileHeader(std::istream& in);
// Fills width, height, colours and the three offsets from the image's bytes; false for a
// null image or one whose parts do not lie inside its bytes.
BOOL AdjustIconImage(ODIconImage* image);
// The offset of the first byte after a BITMAPINFOHEADER and its colour table, or 0 when
// they do not fit in the bytes.
std::size_t FindDibBits(std::span<const BYTE> header);
std::unique_ptr<ODIcon> MakeIconFromImage(const ODIconImage& image);
// The icon at its natural size on the background colour, per pixel (background AND mask)
// XOR colour, or blended by alpha for 32-bit images. False for a cursor or a monochrome icon.
BOOL RenderIconIntoDib(CDib& dib, const ODIcon* icon, COLORREF background);
BOOL RenderIconImageIntoDib(CDib& dib, const ODIconRecord& record, int index, COLORREF background);
