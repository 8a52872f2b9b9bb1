#pragma once
// The ".kdm" file: signature, version, then tagged chunks (docs/kdm-format.md). Encoding is
// canonical: equal content gives equal bytes. Decoding checks every length against the bytes
// present before anything is allocated.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kdm {

constexpr std::size_t kMaxKey = 64;
constexpr std::size_t kMaxText = 64 * 1024;
constexpr std::size_t kMaxTrackText = 1024 * 1024;
constexpr std::size_t kMaxPoints = 4 * 1024 * 1024;
constexpr std::size_t kMaxImage = 64 * 1024 * 1024;

struct Point {
    double x = 0;
    double y = 0;
};
using Polygon = std::vector<Point>;

struct MapContent {
    std::map<std::pair<std::string, std::string>, double> numbers;  // (key, subkey)
    std::map<std::string, std::string> texts;
    std::map<std::string, std::vector<Polygon>> regions;
    std::size_t pointCount = 0;  // over all regions
    std::string track;           // read only: the chain as track text; empty for none
    std::string image;           // read only: JPEG bytes; empty for none
};

// 1 to 64 printable ASCII bytes.
bool ValidKey(std::string_view key);
// Starts with the JPEG start-of-image marker.
bool LooksLikeJpeg(std::string_view bytes);

// The map's values and regions with the given track text and image (empty: none).
std::string Encode(const MapContent& map, std::string_view track, std::string_view image);
// On failure out is unspecified and error says what is wrong.
bool Decode(std::span<const std::uint8_t> bytes, MapContent& out, std::string& error);

}  // namespace kdm
