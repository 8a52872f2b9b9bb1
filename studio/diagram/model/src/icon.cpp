/*
 * Turns icon data into pictures in three stages. ReadIconFile loads the bytes and ReadIconStream
 * splits them into one raw image per directory entry, each passed through AdjustIconImage, which
 * checks the header and works out where the colour rows and mask rows start. MakeIconFromImage
 * decodes such an image into top-down arrays of colour, mask and alpha, and RenderIconIntoDib
 * flattens those over a background colour. The offsets found by AdjustIconImage are what keep the
 * later pixel loops inside the data, so an image must pass it before it is decoded.
 */
#include "vld/diagram/icon.h"

#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "vld/wholefile.h"

namespace {

// Builds the value from little-endian bytes whatever the host's order or alignment: 28 00 00 00
// gives 40. The caller must have checked that four bytes are there.
DWORD rd32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD rd16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

constexpr std::size_t kInfoHeaderSize = 40;
// Icons are at most 256 pixels a side; larger headers are not icons we draw.
constexpr DWORD kMaxSide = 1024;

}  // namespace

// Gives the number of images, or -1 when the six bytes are missing or are not an icon header. The
// stream is left at the first directory entry, where ReadIconStream goes on reading. A count of 0
// is accepted and yields a record without images.
int ReadIconFileHeader(std::istream& in) {
    BYTE h[6];
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
    if (rd16(h) != 0 || rd16(h + 2) != 1) return -1;
    return rd16(h + 4);
}

// Offset of the first colour row, or 0 for a header that cannot be used; 0 is free for this
// because a valid offset is at least 40. With a 40-byte header, 4 bits and no colour count, the
// table has 16 entries of 4 bytes and the answer is 104.
std::size_t FindDibBits(std::span<const BYTE> header) {
    if (header.size() < kInfoHeaderSize) return 0;
    const DWORD biSize = rd32(header.data());
    const WORD bits = rd16(header.data() + 14);
    const DWORD clrUsed = rd32(header.data() + 32);
    if (biSize < kInfoHeaderSize || biSize > header.size()) return 0;
    std::size_t colours = clrUsed;
    // A stored count of 0 means the full table for the depth; above 8 bits it means no table.
    if (colours == 0) colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    if (colours > 256) return 0;
    const std::size_t end = std::size_t(biSize) + 4 * colours;
    return end <= header.size() ? end : 0;
}

// Writes the derived fields only once every check has passed, so a refused image keeps the values
// it had. The data itself is not altered, and a second call on the same image gives the same
// result.
BOOL AdjustIconImage(ODIconImage* image) {
    if (!image) return FALSE;
    const std::span<const BYTE> d(image->data);
    // PNG-compressed images start with the PNG signature instead of a header.
    if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return FALSE;
    if (d.size() < kInfoHeaderSize) return FALSE;
    const DWORD width = rd32(d.data() + 4);
    // The stored height covers the colour rows and the mask rows together: a 32-pixel icon says
    // 64. Read as unsigned, a negative height becomes huge and fails the range check below.
    const DWORD height2 = rd32(d.data() + 8);
    const WORD planes = rd16(d.data() + 12);
    const WORD bits = rd16(d.data() + 14);
    if (width == 0 || width > kMaxSide || height2 < 2 || height2 > 2 * kMaxSide || planes != 1) return FALSE;
    switch (bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default: return FALSE;
    }
    const std::size_t xorAt = FindDibBits(d);
    if (xorAt == 0) return FALSE;
    const std::size_t height = height2 / 2;
    // Rows are padded to whole 32-bit units: 17 pixels at 4 bits are 68 bits, hence 3 units or 12
    // bytes. The limits on width and height keep these products small.
    const std::size_t xorBytes = (std::size_t(width) * planes * bits + 31) / 32 * 4 * height;
    const std::size_t andBytes = (std::size_t(width) + 31) / 32 * 4 * height;
    if (xorAt + xorBytes + andBytes > d.size()) return FALSE;
    image->width = width;
    image->height = static_cast<UINT>(height);
    // Holds bits per pixel, not a number of colours.
    image->colours = UINT(planes) * bits;
    image->header = 0;
    image->xorBits = xorAt;
    image->andMask = xorAt + xorBytes;
    return TRUE;
}

std::unique_ptr<ODIconRecord> ReadIconFile(const char* path, int& error) {
    error = OD_ICON_ERR_NONE;
    // Read whole first: a pipe or a folder at the path is refused without waiting on it.
    constexpr std::uintmax_t kLargestIconFile = std::uintmax_t(16) << 20;
    std::optional<std::string> bytes;
    if (path) bytes = vld::files::ReadWholeFile(path, static_cast<std::string*>(nullptr), kLargestIconFile);
    if (!bytes) {
        error = OD_ICON_ERR_OPEN;
        return nullptr;
    }
    std::istringstream in(std::move(*bytes), std::ios::binary);
    return ReadIconStream(in, path, error);
}

// Needs a stream that can seek, since the file size is taken from its end. One bad entry fails the
// whole read: the caller gets null and a code in error, never a partly filled record.
std::unique_ptr<ODIconRecord> ReadIconStream(std::istream& in, const char* name, int& error) {
    error = OD_ICON_ERR_NONE;
    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    in.seekg(0);
    if (fileSize < 0 || !in) {
        error = OD_ICON_ERR_READ;
        return nullptr;
    }
    const int count = ReadIconFileHeader(in);
    if (count < 0) {
        error = OD_ICON_ERR_FORMAT;
        return nullptr;
    }
    auto record = std::make_unique<ODIconRecord>();
    record->fileName = name ? name : "";
    // Each directory entry takes 16 bytes, with the image's size at byte 8 and its offset at byte
    // 12. The dimensions in the entry are not used; they come from the image's own header.
    std::vector<BYTE> dir(std::size_t(count) * 16);
    if (!in.read(reinterpret_cast<char*>(dir.data()), std::streamsize(dir.size()))) {
        error = OD_ICON_ERR_READ;
        return nullptr;
    }
    record->images.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const DWORD size = rd32(dir.data() + 16 * i + 8);
        // The offset is compared first, so the subtraction in the size check cannot go negative.
        const DWORD offset = rd32(dir.data() + 16 * i + 12);
        // Sizes and offsets are checked against the file before anything is allocated.
        if (std::streamoff(offset) > fileSize || std::streamoff(size) > fileSize - std::streamoff(offset)) {
            error = OD_ICON_ERR_READ;
            return nullptr;
        }
        ODIconImage& image = record->images[std::size_t(i)];
        try {
            image.data.resize(size);
        } catch (const std::bad_alloc&) {
            error = OD_ICON_ERR_MEMORY;
            return nullptr;
        }
        // Entries may point anywhere in the file and in any order, so each read starts with a
        // seek.
        in.seekg(std::streamoff(offset));
        if (!in || !in.read(reinterpret_cast<char*>(image.data.data()), std::streamsize(size))) {
            error = OD_ICON_ERR_READ;
            return nullptr;
        }
        if (!AdjustIconImage(&image)) {
            error = OD_ICON_ERR_IMAGE;
            return nullptr;
        }
    }
    return record;
}

std::unique_ptr<ODIcon> MakeIconFromImage(const ODIconImage& image) {
    // The check runs on a copy because the argument is const and its derived fields may not have
    // been filled in yet.
    ODIconImage checked = image;
    if (!AdjustIconImage(&checked)) return nullptr;
    const BYTE* d = checked.data.data();
    const int w = static_cast<int>(checked.width), h = static_cast<int>(checked.height);
    const int bits = rd16(d + 14);
    const DWORD clrUsed = rd32(d + 32);
    const std::size_t colours = clrUsed ? clrUsed : (bits <= 8 ? std::size_t(1) << bits : 0);
    // The colour table follows the header directly, so the header's own size is its offset.
    const BYTE* table = d + rd32(d);
    auto icon = std::make_unique<ODIcon>();
    icon->width = w;
    icon->height = h;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    icon->mask.assign(n, 0);
    const std::size_t andRow = (std::size_t(w) + 31) / 32 * 4;
    const std::size_t xorRow = (std::size_t(w) * std::size_t(bits) + 31) / 32 * 4;
    // Rows are stored bottom-up.
    for (int row = 0; row < h; ++row) {
        // With 32 rows, stored row 0 becomes picture row 31.
        const int y = h - 1 - row;
        const BYTE* m = d + checked.andMask + std::size_t(row) * andRow;
        // The leftmost pixel is the highest bit of its byte. A 1 marks a place where the
        // background shows.
        for (int x = 0; x < w; ++x) icon->mask[std::size_t(y) * w + x] = (m[x / 8] >> (7 - x % 8)) & 1;
    }
    // One-bit images make monochrome icons, which have no colour bitmap.
    if (bits == 1) return icon;
    icon->hasColor = true;
    icon->color.assign(n, 0);
    if (bits == 32) icon->alpha.assign(n, 0);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;
        const BYTE* s = d + checked.xorBits + std::size_t(row) * xorRow;
        for (int x = 0; x < w; ++x) {
            COLORREF c = 0;
            switch (bits) {
                case 4:
                case 8: {
                    const std::size_t bit = std::size_t(x) * bits;
                    // At 4 bits, pixel 0 is shifted by 4 and takes the high half of the byte,
                    // pixel 1 is shifted by 0 and takes the low half.
                    const unsigned index = (s[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                    // A table may be shorter than the depth allows; an index past its end stays
                    // black instead of reading pixel data as a colour.
                    if (index < colours) {
                        const BYTE* q = table + 4 * index;
                        c = RGB(q[2], q[1], q[0]);
                    }
                    break;
                }
                case 16: {
                    const WORD v = rd16(s + 2 * x);
                    // Five bits per channel are stretched to the full range: 31 becomes 255 and 16
                    // becomes 131. The top bit is ignored.
                    c = RGB(BYTE(((v >> 10) & 31) * 255 / 31), BYTE(((v >> 5) & 31) * 255 / 31), BYTE((v & 31) * 255 / 31));
                    break;
                }
                case 24: c = RGB(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
                default:
                    c = RGB(s[4 * x + 2], s[4 * x + 1], s[4 * x]);
                    icon->alpha[std::size_t(y) * w + x] = s[4 * x + 3];
                    // Many 32-bit icons leave this byte zero throughout. Only a nonzero value
                    // switches to blending; otherwise the mask decides.
                    if (s[4 * x + 3] != 0) icon->hasAlpha = true;
                    break;
            }
            icon->color[std::size_t(y) * w + x] = c;
        }
    }
    return icon;
}

BOOL RenderIconIntoDib(CDib& dib, const ODIcon* icon, COLORREF background) {
    if (!icon || !icon->isIcon || !icon->hasColor || icon->width <= 0 || icon->height <= 0) return FALSE;
    background &= 0xFFFFFF;
    CPicture pic{icon->width, icon->height, {}};
    const std::size_t n = std::size_t(icon->width) * std::size_t(icon->height);
    pic.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const COLORREF c = icon->color[i];
        if (icon->hasAlpha) {
            const unsigned a = icon->alpha[i];
            // Adding 127 rounds to nearest: 255 over 0 at alpha 128 gives 32767 / 255, which is
            // 128.
            const auto blend = [a](unsigned fg, unsigned bg) { return BYTE((fg * a + bg * (255 - a) + 127) / 255); };
            pic.pixels[i] = RGB(blend(GetRValue(c), GetRValue(background)), blend(GetGValue(c), GetGValue(background)),
                                blend(GetBValue(c), GetBValue(background)));
        } else {
            // Mask 0 gives the icon's colour, mask 1 with black gives the background, and mask 1
            // with another colour inverts the background's matching bits.
            pic.pixels[i] = ((icon->mask[i] ? background : 0) ^ c) & 0xFFFFFF;
        }
    }
    dib.SetPicture(pic);
    return TRUE;
}

BOOL RenderIconImageIntoDib(CDib& dib, const ODIconRecord& record, int index, COLORREF background) {
    if (index < 0 || std::size_t(index) >= record.images.size()) return FALSE;
    const auto icon = MakeIconFromImage(record.images[std::size_t(index)]);
    if (!icon) return FALSE;
    return RenderIconIntoDib(dib, icon.get(), background);
}
