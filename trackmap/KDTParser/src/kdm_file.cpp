/*
 * Turns a map's content into the bytes of a map file and back. A file is a signature, a version
 * and a run of chunks, each a four-letter tag, a payload length and the payload, closed by an
 * empty END chunk. Encode appends to one string and patches each length once the payload is
 * complete. Decode walks the chunks with a bounds-checked cursor and hands each payload to its
 * decoder as a cursor of its own, so a damaged chunk cannot read into its neighbour. The first
 * fault ends decoding with a reason that the caller puts into its message.
 */
#include "kdm_file.h"

#include <bit>
#include <cstring>

namespace kdm {
namespace {

// The CR LF pair makes a copy with translated line endings fail the comparison in Decode.
constexpr char kSignature[8] = {'K', 'D', 'M', 'A', 'P', '\r', '\n', '\x1a'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kChunkHead = 8;

// --- writing --------------------------------------------------------------------------------

void PutU32(std::string& out, std::uint32_t v) {
    // Least significant byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02
    // 01. Reader::u32 is the counterpart.
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.append(b, 4);
}

// Stores the bit pattern, so a value comes back exactly, negative zero and NaN included.
void PutF64(std::string& out, double d) {
    const auto v = std::bit_cast<std::uint64_t>(d);
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    out.append(b, 8);
}

// The length takes one byte, so a key over 255 bytes could not be stored. Nothing is checked here:
// the keys must have passed ValidKey before they got into the map.
void PutKey(std::string& out, const std::string& key) {
    out.push_back(static_cast<char>(key.size()));
    out += key;
}

// Appends a chunk head whose length is filled in by EndChunk.
std::size_t BeginChunk(std::string& out, const char (&tag)[5]) {
    // The array's fifth character is the terminating zero, which is left out. The result is an
    // offset and not a pointer, because the string may move as it grows.
    out.append(tag, 4);
    PutU32(out, 0);
    return out.size();
}

void EndChunk(std::string& out, std::size_t payloadStart) {
    // The length counts the payload alone, without the 8 bytes of the head, and goes into the 4
    // bytes just before it.
    const auto length = static_cast<std::uint32_t>(out.size() - payloadStart);
    for (int i = 0; i < 4; ++i) out[payloadStart - 4 + i] = static_cast<char>(length >> (8 * i));
}

// --- reading --------------------------------------------------------------------------------

// A cursor over bytes that never reads past its end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    // at_ never passes the end, so this cannot wrap. The readers compare a wanted size with it
    // instead of adding to at_, which a huge length could overflow.
    std::size_t left() const { return b_.size() - at_; }
    bool done() const { return at_ == b_.size(); }
    bool u8(std::uint32_t& v) {
        if (left() < 1) return false;
        v = b_[at_++];
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = std::uint32_t{b_[at_]} | std::uint32_t{b_[at_ + 1]} << 8 | std::uint32_t{b_[at_ + 2]} << 16 |
            std::uint32_t{b_[at_ + 3]} << 24;
        at_ += 4;
        return true;
    }
    bool f64(double& d) {
        if (left() < 8) return false;
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | b_[at_ + static_cast<std::size_t>(i)];
        at_ += 8;
        d = std::bit_cast<double>(v);
        return true;
    }
    // The view points into the input and is valid only as long as those bytes are.
    bool bytes(std::size_t n, std::string_view& out) {
        if (left() < n) return false;
        out = std::string_view(reinterpret_cast<const char*>(b_.data() + at_), n);
        at_ += n;
        return true;
    }
    // Steps over the whole payload at once, whatever the inner reader does with it. That is also
    // how an unknown chunk gets skipped.
    bool sub(std::size_t n, Reader& out) {
        if (left() < n) return false;
        out = Reader(b_.subspan(at_, n));
        at_ += n;
        return true;
    }

private:
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
};

// A failure may leave the cursor in the middle of the key; the callers give up on the chunk then.
bool ReadKey(Reader& r, std::string& key) {
    std::uint32_t n = 0;
    std::string_view k;
    if (!r.u8(n) || !r.bytes(n, k) || !ValidKey(k)) return false;
    key.assign(k);
    return true;
}

bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

bool DecodeNumbers(Reader r, MapContent& out, std::string& error) {
    std::uint32_t count = 0;
    if (!r.u32(count)) return Fail(error, "the NUMS chunk is cut short");
    // Each entry takes at least 2 + 2 + 8 bytes.
    if (count > r.left() / 12) return Fail(error, "the NUMS count is larger than its chunk");
    // The check above bounds this loop by the real data: with 24 bytes left, a count of 3 is
    // refused because 24 / 12 is 2.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key, subkey;
        double v = 0;
        if (!ReadKey(r, key) || !ReadKey(r, subkey) || !r.f64(v))
            return Fail(error, "a value of the NUMS chunk is damaged");
        // Only the pair of key and subkey must be unique; one key may have many subkeys.
        if (!out.numbers.emplace(std::pair(std::move(key), std::move(subkey)), v).second)
            return Fail(error, "a value is stored twice");
    }
    if (!r.done()) return Fail(error, "the NUMS chunk has bytes after its values");
    return true;
}

bool DecodeTexts(Reader r, MapContent& out, std::string& error) {
    std::uint32_t count = 0;
    if (!r.u32(count)) return Fail(error, "the TEXT chunk is cut short");
    // Each entry takes at least 2 + 4 bytes.
    if (count > r.left() / 6) return Fail(error, "the TEXT count is larger than its chunk");
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::uint32_t n = 0;
        std::string_view text;
        if (!ReadKey(r, key) || !r.u32(n)) return Fail(error, "a text of the TEXT chunk is damaged");
        // Tested before the bytes are taken, so an overlong text gets this reason even when it
        // also runs past its chunk.
        if (n > kMaxText) return Fail(error, "a text is longer than 64 KiB");
        if (!r.bytes(n, text)) return Fail(error, "a text runs past the end of its chunk");
        if (!out.texts.emplace(std::move(key), std::string(text)).second)
            return Fail(error, "a text is stored twice");
    }
    if (!r.done()) return Fail(error, "the TEXT chunk has bytes after its texts");
    return true;
}

bool DecodePolygon(Reader r, MapContent& out, std::string& error) {
    std::string key;
    std::uint32_t index = 0, count = 0;
    if (!ReadKey(r, key) || !r.u32(index) || !r.u32(count)) return Fail(error, "a POLY chunk is damaged");
    // A point takes 16 bytes. For 3 points 48 must be left: 56 also gives 3 by division, but the
    // remainder of 8 refuses it. Dividing avoids the overflow that multiplying the count could
    // bring, and the check bounds the allocation below by the file's size.
    if (count == 0 || r.left() / 16 != count || r.left() % 16 != 0)
        return Fail(error, "a POLY chunk's point count does not match its length");
    // pointCount stays within the limit after every polygon, so the subtraction does not wrap.
    if (count > kMaxPoints - out.pointCount) return Fail(error, "the map has more than 4 M region points");
    // Creates the region at its first polygon, which must then have index 0. A refusal on the next
    // line leaves the empty entry in out.
    auto& polygons = out.regions[key];
    if (index != polygons.size()) return Fail(error, "the polygons of a region are out of order");
    Polygon poly(count);
    for (auto& p : poly) {
        // The results can be ignored: the length check has proved that 16 bytes are there for each
        // point.
        r.f64(p.x);
        r.f64(p.y);
    }
    polygons.push_back(std::move(poly));
    out.pointCount += count;
    return true;
}

}  // namespace

// Accepts printable ASCII from space to tilde. The loop takes unsigned characters so that bytes
// from 0x80 up compare as large and not as negative.
bool ValidKey(std::string_view key) {
    if (key.empty() || key.size() > kMaxKey) return false;
    for (unsigned char c : key)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Looks at the first three bytes only; it does not tell whether the picture can be decoded.
bool LooksLikeJpeg(std::string_view b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
           static_cast<unsigned char>(b[2]) == 0xFF;
}

// Takes the track and the image from its arguments and ignores those fields of map. Empty parts
// get no chunk, so an empty map gives 20 bytes: 8 of signature, 4 of version and 8 for the END
// head.
std::string Encode(const MapContent& map, std::string_view track, std::string_view image) {
    // Only an estimate to save reallocations; the string still grows if it falls short. The 5
    // extra bytes for a text are its key length byte and its 4-byte length.
    std::size_t size = sizeof kSignature + 4 + kChunkHead + 16 * map.pointCount + image.size() + track.size();
    for (const auto& [k, t] : map.texts) size += k.size() + t.size() + 5;
    size += map.numbers.size() * 80;
    std::string out;
    out.reserve(size + 1024);
    out.append(kSignature, sizeof kSignature);
    PutU32(out, kVersion);
    if (!map.numbers.empty()) {
        const std::size_t at = BeginChunk(out, "NUMS");
        PutU32(out, static_cast<std::uint32_t>(map.numbers.size()));
        for (const auto& [key, value] : map.numbers) {
            PutKey(out, key.first);
            PutKey(out, key.second);
            PutF64(out, value);
        }
        EndChunk(out, at);
    }
    if (!map.texts.empty()) {
        const std::size_t at = BeginChunk(out, "TEXT");
        PutU32(out, static_cast<std::uint32_t>(map.texts.size()));
        for (const auto& [key, text] : map.texts) {
            PutKey(out, key);
            PutU32(out, static_cast<std::uint32_t>(text.size()));
            out += text;
        }
        EndChunk(out, at);
    }
    // Each polygon gets a chunk of its own with its index, and they must be written in ascending
    // order because Decode refuses a gap or a swap.
    for (const auto& [key, polygons] : map.regions) {
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            const std::size_t at = BeginChunk(out, "POLY");
            PutKey(out, key);
            PutU32(out, static_cast<std::uint32_t>(i));
            PutU32(out, static_cast<std::uint32_t>(polygons[i].size()));
            for (const Point& p : polygons[i]) {
                PutF64(out, p.x);
                PutF64(out, p.y);
            }
            EndChunk(out, at);
        }
    }
    if (!track.empty()) {
        const std::size_t at = BeginChunk(out, "TRAK");
        out += track;
        EndChunk(out, at);
    }
    if (!image.empty()) {
        const std::size_t at = BeginChunk(out, "JPEG");
        out += image;
        EndChunk(out, at);
    }
    // BeginChunk runs before the call it is an argument of, so the length patched in is 0, as
    // Decode demands.
    EndChunk(out, BeginChunk(out, "END "));
    return out;
}

// out should come in empty, since chunks are added to what it holds. After a false result it may
// be partly filled and has to be thrown away, as Load does with its local.
bool Decode(std::span<const std::uint8_t> bytes, MapContent& out, std::string& error) {
    Reader r(bytes);
    std::string_view signature;
    if (!r.bytes(sizeof kSignature, signature) || std::memcmp(signature.data(), kSignature, sizeof kSignature) != 0)
        return Fail(error, "it is not a map file");
    std::uint32_t version = 0;
    if (!r.u32(version)) return Fail(error, "it is cut short");
    if (version != kVersion) return Fail(error, "its format version " + std::to_string(version) + " is not known");
    bool seenNums = false, seenText = false, seenTrack = false, seenImage = false;
    for (;;) {
        std::string_view tag;
        std::uint32_t length = 0;
        if (!r.bytes(4, tag) || !r.u32(length)) return Fail(error, "it is cut short (no END chunk)");
        Reader payload(std::span<const std::uint8_t>{});
        if (!r.sub(length, payload)) return Fail(error, "a chunk runs past the end of the file");
        // For the chunks that may occur once. POLY does not use it, as a map has one for each
        // polygon.
        auto once = [&](bool& seen) {
            if (seen) return Fail(error, "the " + std::string(tag) + " chunk is stored twice");
            seen = true;
            return true;
        };
        if (tag == "END ") {
            if (length != 0) return Fail(error, "the END chunk is not empty");
            return true;  // bytes after it are not read
        }
        if (tag == "NUMS") {
            if (!once(seenNums) || !DecodeNumbers(payload, out, error)) return false;
        } else if (tag == "TEXT") {
            if (!once(seenText) || !DecodeTexts(payload, out, error)) return false;
        } else if (tag == "POLY") {
            if (!DecodePolygon(payload, out, error)) return false;
        } else if (tag == "TRAK") {
            if (!once(seenTrack)) return false;
            if (length > kMaxTrackText) return Fail(error, "the track text is longer than 1 MiB");
            std::string_view text;
            // Cannot fail: payload was cut to exactly this length.
            payload.bytes(length, text);
            out.track.assign(text);
        } else if (tag == "JPEG") {
            if (!once(seenImage)) return false;
            if (length > kMaxImage) return Fail(error, "the image is larger than 64 MiB");
            std::string_view image;
            payload.bytes(length, image);
            if (!LooksLikeJpeg(image)) return Fail(error, "the embedded image is not a JPEG");
            out.image.assign(image);
        }
        // Any other chunk belongs to a later version of the format: skipped.
    }
}

}  // namespace kdm
