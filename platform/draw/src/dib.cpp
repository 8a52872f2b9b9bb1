/*
 * Reads and writes BMP file images and keeps each bitmap in two forms: the decoded pixels for
 * drawing and the file bytes for storing. Input goes through parseLayout, which checks the headers
 * and works out offsets and sizes, and then decode, which trusts that layout and checks no bounds
 * of its own. Pictures made in the program take the opposite way through encode24. Decoded pixels,
 * bytes and bit count describe the same image, so the methods that change one of them set the
 * others too. Serialize writes no length of its own; on loading, the size comes from the image's
 * headers.
 */
#include "vld/dib.h"

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "vld/archive.h"
#include "vld/fwexcept.h"
#include "vld/wholefile.h"

// Stored under the window toolkit's class name, which the drawings' records carry.
CObject* CDib::CreateObject() { return new CDib; }
const CRuntimeClass CDib::classCDib = {"SECDib", sizeof(CDib), VERSIONABLE_SCHEMA | 1, CDib::CreateObject,
                                       RUNTIME_CLASS(CObject)};
const CRuntimeClass* CDib::GetRuntimeClass() const { return RUNTIME_CLASS(CDib); }
static const AFX_CLASSINIT _init_CDib(RUNTIME_CLASS(CDib));

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr DWORD BI_RGB = 0, BI_BITFIELDS = 3;
// Headers beyond the largest published one are not bitmaps we know.
constexpr DWORD kMaxInfoHeaderSize = 1024;

// Builds the value byte by byte, lowest first, so the result depends neither on the alignment of p
// nor on the byte order of the machine.
DWORD rd32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD rd16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
void wr32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}
void wr16(BYTE* p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// What parseLayout learns from the headers. The values are meaningful only after it has returned
// true, since a refused image can leave some of them filled in.
struct Layout {
    std::size_t offBits = 0;
    int width = 0;
    int height = 0;  // rows, positive
    bool topDown = false;
    int bits = 0;
    bool bitFields = false;
    // In the order red, green, blue; used only when bitFields is set.
    DWORD masks[3] = {0, 0, 0};
    std::size_t colourOffset = 0;  // from the start of the file image
    std::size_t colours = 0;
    // Bytes from one stored row to the next, padding included.
    std::size_t rowBytes = 0;
    std::size_t pixelBytes = 0;
    bool empty = false;  // 0 × 0: a picture-less bitmap
};

// The file header alone: the offset of the pixel rows, or 0 when it is not a bitmap's.
std::size_t fileHeaderOffBits(const BYTE* p) {
    if (p[0] != 'B' || p[1] != 'M') return 0;
    const DWORD off = rd32(p + 10);
    // The upper limit is the largest accepted header plus 12 bytes of colour masks and 1024 bytes
    // of palette, which is 256 entries of 4 bytes. It also bounds how much Serialize allocates for
    // the headers.
    if (off < CDib::kFileHeaderSize + kInfoHeaderSize || off > CDib::kFileHeaderSize + kMaxInfoHeaderSize + 12 + 1024)
        return 0;
    return off;
}

// The layout of an image from its first offBits bytes (head.size() >= offBits).
bool parseLayout(std::span<const BYTE> head, Layout& l) {
    if (head.size() < CDib::kFileHeaderSize) return false;
    l.offBits = fileHeaderOffBits(head.data());
    // From here on the headers, masks and palette only need to be checked against offBits, because
    // head is known to reach that far.
    if (l.offBits == 0 || head.size() < l.offBits) return false;
    const BYTE* h = head.data() + CDib::kFileHeaderSize;
    const DWORD biSize = rd32(h);
    if (biSize < kInfoHeaderSize || biSize > kMaxInfoHeaderSize || CDib::kFileHeaderSize + biSize > l.offBits)
        return false;
    const auto width = static_cast<std::int32_t>(rd32(h + 4));
    const auto height = static_cast<std::int32_t>(rd32(h + 8));
    const WORD planes = rd16(h + 12);
    l.bits = rd16(h + 14);
    const DWORD compression = rd32(h + 16);
    const DWORD clrUsed = rd32(h + 32);
    // Tested before planes, depth and compression, so those fields do not matter for a 0 × 0
    // image. A single zero dimension is refused below.
    if (width == 0 && height == 0) {
        l.empty = true;
        return true;
    }
    // INT32_MIN has no positive counterpart in 32 bits, so negating it for a top-down image would
    // overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) return false;
    l.width = width;
    l.topDown = height < 0;
    l.height = l.topDown ? -height : height;
    if (std::size_t(l.width) * std::size_t(l.height) > CDib::kMaxPixels) return false;
    switch (l.bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default: return false;
    }
    std::size_t tableAt = CDib::kFileHeaderSize + biSize;
    if (compression == BI_BITFIELDS) {
        if (l.bits != 16 && l.bits != 32) return false;
        l.bitFields = true;
        const BYTE* m;
        // A header of 52 bytes or more has room for the three masks inside itself. After a shorter
        // one they follow as 12 separate bytes, and whatever comes next starts that much later.
        if (biSize >= kInfoHeaderSize + 12) {
            m = h + kInfoHeaderSize;
        } else {
            if (tableAt + 12 > l.offBits) return false;
            m = head.data() + tableAt;
            tableAt += 12;
        }
        for (int i = 0; i < 3; ++i) l.masks[i] = rd32(m + 4 * i);
    } else if (compression != BI_RGB) {
        return false;
    }
    if (l.bits <= 8) {
        const std::size_t most = std::size_t(1) << l.bits;
        // A zero count stands for the full palette: 16 entries at 4 bits, 256 at 8. A smaller
        // count is accepted, and decode then has to cope with indexes beyond the table.
        l.colours = clrUsed != 0 ? clrUsed : most;
        if (l.colours > most) return false;
        if (tableAt + 4 * l.colours > l.offBits) return false;
    }
    l.colourOffset = tableAt;
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits: (120 + 31) /
    // 32 gives 4 words, so 16 bytes for 15 bytes of colour.
    l.rowBytes = (std::size_t(l.bits) * std::size_t(l.width) + 31) / 32 * 4;
    l.pixelBytes = l.rowBytes * std::size_t(l.height);
    return true;
}

// An empty image ends where its pixel rows would have begun.
std::size_t imageSize(const Layout& l) { return l.empty ? l.offBits : l.offBits + l.pixelBytes; }

struct Field {
    int shift = 0;
    int width = 0;
};
// Finds the lowest run of set bits in a mask: 0x07E0 gives shift 5 and width 6. The early return
// for zero is needed because the first loop would never meet a set bit.
Field fieldOf(DWORD mask) {
    Field f;
    if (mask == 0) return f;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++f.shift;
    }
    while (mask & 1u) {
        mask >>= 1;
        ++f.width;
    }
    return f;
}
// Stretches a field of any width to 0..255 with rounding. In a 5-bit field 31 becomes 255 and 16
// becomes (4080 + 15) / 31 = 132. The product is taken in 64 bits because a 32-bit field times 255
// does not fit in 32, and the full-width maximum is written out because shifting by 32 is
// undefined.
BYTE scaleField(DWORD v, const Field& f) {
    if (f.width == 0) return 0;
    const DWORD max = f.width >= 32 ? 0xFFFFFFFFu : (1u << f.width) - 1;
    const DWORD x = (v >> f.shift) & max;
    return static_cast<BYTE>((std::uint64_t(x) * 255 + max / 2) / max);
}

// The caller must have checked that image holds imageSize(l) bytes. The result has its top row
// first, whichever way the rows are stored.
CPicture decode(std::span<const BYTE> image, const Layout& l) {
    CPicture pic;
    if (l.empty) return pic;
    pic.width = l.width;
    pic.height = l.height;
    pic.pixels.assign(std::size_t(l.width) * std::size_t(l.height), 0);
    std::vector<COLORREF> palette(l.colours);
    for (std::size_t i = 0; i < l.colours; ++i) {
        const BYTE* q = image.data() + l.colourOffset + 4 * i;
        // A palette entry is stored as blue, green, red and one byte that is ignored.
        palette[i] = RGB(q[2], q[1], q[0]);
    }
    Field fr, fg, fb;
    if (l.bitFields) {
        fr = fieldOf(l.masks[0]);
        fg = fieldOf(l.masks[1]);
        fb = fieldOf(l.masks[2]);
    } else if (l.bits == 16) {
        // Without masks, 16-bit pixels hold five bits per colour with red highest, and the top bit
        // is unused.
        fr = {10, 5};
        fg = {5, 5};
        fb = {0, 5};
    }
    for (int row = 0; row < l.height; ++row) {
        const BYTE* src = image.data() + l.offBits + std::size_t(row) * l.rowBytes;
        // Bottom-up files store the lowest row first: with 3 rows, stored row 0 becomes picture
        // row 2.
        const int y = l.topDown ? row : l.height - 1 - row;
        COLORREF* dst = pic.pixels.data() + std::size_t(y) * std::size_t(l.width);
        for (int x = 0; x < l.width; ++x) {
            COLORREF c = 0;
            switch (l.bits) {
                case 1:
                case 4:
                case 8: {
                    const std::size_t bit = std::size_t(x) * std::size_t(l.bits);
                    // The leftmost pixel sits in the highest bits of a byte. At 4 bits per pixel,
                    // x = 0 gives shift 4 and x = 1 gives shift 0.
                    const unsigned shift = 8 - l.bits - (bit % 8);
                    const unsigned index = (src[bit / 8] >> shift) & ((1u << l.bits) - 1);
                    // The palette may hold fewer entries than the depth can address; an index past
                    // its end is drawn black.
                    c = index < palette.size() ? palette[index] : 0;
                    break;
                }
                case 16: {
                    const DWORD v = rd16(src + 2 * x);
                    c = RGB(scaleField(v, fr), scaleField(v, fg), scaleField(v, fb));
                    break;
                }
                case 24: c = RGB(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
                default: {
                    const BYTE* q = src + 4 * x;
                    if (l.bitFields) {
                        const DWORD v = rd32(q);
                        c = RGB(scaleField(v, fr), scaleField(v, fg), scaleField(v, fb));
                    } else {
                        c = RGB(q[2], q[1], q[0]);
                    }
                    break;
                }
            }
            dst[x] = c;
        }
    }
    return pic;
}

// The file image of a picture made in the program: 24 bits, bottom-up.
std::vector<BYTE> encode24(const CPicture& pic) {
    const std::size_t rowBytes = (24 * std::size_t(pic.width) + 31) / 32 * 4;
    const std::size_t offBits = CDib::kFileHeaderSize + kInfoHeaderSize;
    const std::size_t size = offBits + rowBytes * std::size_t(pic.height);
    // The zero fill supplies the fields not written below, among them compression (BI_RGB) and
    // colour count, and also the padding at the end of each row.
    std::vector<BYTE> out(size, 0);
    BYTE* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    wr32(p + 2, DWORD(size));
    wr32(p + 10, DWORD(offBits));
    BYTE* h = p + CDib::kFileHeaderSize;
    wr32(h, kInfoHeaderSize);
    wr32(h + 4, DWORD(pic.width));
    wr32(h + 8, DWORD(pic.height));
    wr16(h + 12, 1);
    wr16(h + 14, 24);
    wr32(h + 20, DWORD(rowBytes * std::size_t(pic.height)));
    for (int y = 0; y < pic.height; ++y) {
        BYTE* row = p + offBits + std::size_t(pic.height - 1 - y) * rowBytes;
        for (int x = 0; x < pic.width; ++x) {
            const COLORREF c = pic.pixels[std::size_t(y) * std::size_t(pic.width) + std::size_t(x)];
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return out;
}

}  // namespace

CDib::CDib() : m_picture(std::make_shared<CPicture>()) {}
CDib::~CDib() = default;

// The header bytes must reach up to the pixel offset, but the pixels need not be there. The size
// counts headers and pixels together, and 0 stands both for an unknown format and for an image
// longer than available.
std::size_t CDib::MeasureImage(std::span<const BYTE> header, std::size_t available) {
    Layout l;
    if (!parseLayout(header, l)) return 0;
    const std::size_t size = imageSize(l);
    return size <= available ? size : 0;
}

// Nothing in the object changes until the checks have passed, so a refused image leaves the old
// one in place. Bytes after the image are dropped. A 0 × 0 image succeeds and leaves m_bytes
// empty, which Serialize takes as the sign of a missing picture.
BOOL CDib::LoadBytes(std::span<const BYTE> bytes) {
    Layout l;
    if (!parseLayout(bytes, l)) return FALSE;
    const std::size_t size = imageSize(l);
    if (size > bytes.size()) return FALSE;
    m_picture = std::make_shared<CPicture>(decode(bytes, l));
    m_bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    m_bitCount = l.empty ? 0 : l.bits;
    if (l.empty) m_bytes.clear();
    return TRUE;
}

BOOL CDib::LoadImage(const char* path) {
    if (!path) return FALSE;
    // Pictures larger than any bitmap we accept are not read whole; a pipe is refused, not
    // waited on.
    constexpr std::size_t kMaxFile = kMaxPixels * 4 + 64 * 1024;
    vld::files::ReadFailure failure;
    const std::optional<std::string> bytes = vld::files::ReadWholeFile(path, &failure, kMaxFile);
    if (!bytes) {
        // errno is set only when reading fails; a file that was read but is not a usable bitmap
        // also gives FALSE without an error code from here.
        errno = failure.error;
        return FALSE;
    }
    // Loading goes into a temporary because LoadBytes accepts a 0 × 0 image, which is refused
    // here; the current picture must survive that refusal.
    CDib read;
    if (!read.LoadBytes(std::span(reinterpret_cast<const BYTE*>(bytes->data()), bytes->size())) || read.IsEmpty())
        return FALSE;
    *this = std::move(read);
    return TRUE;
}

void CDib::SetPicture(const CPicture& picture) {
    // encode24 indexes the pixels by width and height, so a picture whose pixel count disagrees
    // must not reach it. Such a picture empties the bitmap.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height)) {
        Empty();
        return;
    }
    m_picture = std::make_shared<CPicture>(picture);
    m_bytes = encode24(picture);
    m_bitCount = 24;
}

void CDib::Empty() {
    // A fresh empty picture rather than a null pointer, as in the constructor.
    m_picture = std::make_shared<CPicture>();
    m_bytes.clear();
    m_bitCount = 0;
}

void CDib::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        if (m_bytes.empty()) {
            // A picture-less bitmap: the headers of a 0 × 0 image.
            const std::vector<BYTE> empty = encode24(CPicture{});
            // Headers are written even without a picture, because loading starts by reading a file
            // header.
            ar.Write(empty.data(), empty.size());
        } else {
            ar.Write(m_bytes.data(), m_bytes.size());
        }
        return;
    }
    // Loading reads in three steps, each sized by the one before: the file header gives the pixel
    // offset, the remaining headers give the layout, and the layout gives the length of the rows.
    std::vector<BYTE> bytes(kFileHeaderSize);
    ar.ReadExact(bytes.data(), kFileHeaderSize);
    const std::size_t offBits = fileHeaderOffBits(bytes.data());
    // The offset is compared with what the archive still holds before the buffer grows to it.
    if (offBits == 0 || offBits - kFileHeaderSize > ar.BytesLeft()) AfxThrowArchiveException(CArchiveException::badSchema);
    bytes.resize(offBits);
    ar.ReadExact(bytes.data() + kFileHeaderSize, offBits - kFileHeaderSize);
    Layout l;
    if (!parseLayout(bytes, l)) AfxThrowArchiveException(CArchiveException::badSchema);
    // Zero for an empty image, whose size equals its pixel offset.
    const std::size_t rows = imageSize(l) - offBits;
    if (rows > ar.BytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile);
    bytes.resize(offBits + rows);
    ar.ReadExact(bytes.data() + offBits, rows);
    if (!LoadBytes(bytes)) AfxThrowArchiveException(CArchiveException::badSchema);
}
