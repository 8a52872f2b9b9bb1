#pragma once
#include <cstddef>
#include <vector>

namespace ktco {

// A path must be shorter than this, in bytes, for the sample data file reader to take it.
inline constexpr std::size_t kDataFilePathBytes = 200;

// The values of a sample data file as floats: length values after skipping offset values, all
// of them when length is 0; empty when the file yields none.
std::vector<float> LoadDataFileValues(const char* path, int length, int offset);

}  // namespace ktco
