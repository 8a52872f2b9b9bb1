#pragma once
// An enhanced metafile held as its bytes (the published record format, header record
// first), and its playing onto any drawing context.
//
// Playing maps the header's frame (hundredths of a millimetre on the reference device) onto
// the destination rectangle and plays the records the diagram's pictures use: saved states,
// mapping (modes, window and viewport origins and extents), drawing attributes, pens,
// brushes and fonts with the object table and stock objects, lines, polylines, polygons,
// Bezier curves, rectangles, ellipses, paths, text and stretched bitmaps. Other records are
// skipped. Every size, count and offset in a record is checked against the record.
#include <memory>
#include <span>
#include <vector>

#include "vld/dc.h"

class VLD_EXPORT CEnhMetafile {
public:
    static constexpr std::size_t kHeaderSize = 88;  // the header record's fixed part

    // The metafile in the bytes (exactly its nBytes bytes are kept; more may follow), or
    // null when they are not one: record type 1, " EMF" at 40, nBytes at 48 within what is
    // there, and a chain of records that ends inside it.
    static std::unique_ptr<CEnhMetafile> FromBytes(std::span<const BYTE> bytes);
    static std::unique_ptr<CEnhMetafile> FromFile(const char* path);

    const std::vector<BYTE>& Bytes() const { return m_bytes; }
    // The header's rectangles: the picture frame in hundredths of a millimetre, and the
    // bounds in device units of the reference device.
    RECT GetFrame() const;
    RECT GetBounds() const;

    // Plays the records into dest (logical units of dc); the context's state is restored.
    BOOL Play(CDC& dc, const RECT& dest) const;

private:
    explicit CEnhMetafile(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
    std::vector<BYTE> m_bytes;
};
