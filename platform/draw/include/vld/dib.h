#pragma once
// A device-independent bitmap: the bytes of a BMP file image and the picture they hold.
// Pictures read from a file or an archive keep the bytes they came from, so storing them
// again writes those bytes unchanged; pictures made in the program are written as 24-bit
// bottom-up images. Read are 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or with
// bit-field masks, bottom-up and top-down; palettes only colour the picture.
//
// Every field of an image (signature, header size, offsets, dimensions, bit counts, row
// bytes) is checked against the bytes that are really there before it is used.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "vld/dc.h"
#include "vld/object.h"

#include "vld/archive.h"

class VLD_EXPORT CDib : public CObject {
    DECLARE_SERIAL(CDib)
public:
    static constexpr std::size_t kFileHeaderSize = 14;
    // Larger pictures are refused (memory, not format).
    static constexpr std::size_t kMaxPixels = std::size_t(1) << 26;

    CDib();
    CDib(const CDib& other) = default;
    CDib& operator=(const CDib& other) = default;
    ~CDib() override;

    // A BMP file image: exactly its file header, headers, colour table and pixel rows are
    // kept (anything after the rows is not part of it). FALSE leaves the bitmap unchanged.
    BOOL LoadBytes(std::span<const BYTE> bytes);
    // The file's bytes as LoadBytes takes them; FALSE when it cannot be read or is no bitmap.
    virtual BOOL LoadImage(const char* path);
    // A picture made in the program; an empty picture empties the bitmap.
    void SetPicture(const CPicture& picture);
    void Empty();

    BOOL IsEmpty() const { return m_picture->width <= 0; }
    int GetWidth() const { return m_picture->width; }
    int GetHeight() const { return m_picture->height; }
    int GetBitCount() const { return m_bitCount; }
    const CPicture& GetPicture() const { return *m_picture; }
    // The picture shared with brushes and drawing contexts; it never changes once made.
    const std::shared_ptr<const CPicture>& SharedPicture() const { return m_picture; }
    // The BMP file image; empty for an empty bitmap.
    const std::vector<BYTE>& GetBytes() const { return m_bytes; }

    // The BMP file image as it stands (file header first). Reading raises the archive
    // exception for a bad signature, a header or colour table the offsets do not hold, bad
    // dimensions or bit counts, or pixel rows longer than what is left.
    void Serialize(CArchive& ar) override;

    // Parses a BMP file image's headers from its first bytes: the number of bytes the image
    // occupies (headers, colour table and pixel rows), or 0 when they are not a bitmap
    // image or need more than `available` bytes.
    static std::size_t MeasureImage(std::span<const BYTE> header, std::size_t available);

private:
    std::shared_ptr<const CPicture> m_picture;
    std::vector<BYTE> m_bytes;
    int m_bitCount = 0;
};
