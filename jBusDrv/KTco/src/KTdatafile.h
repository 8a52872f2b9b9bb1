#pragma once
#include <vector>

namespace ktco {

// The values of a sample data file as floats: length values after skipping offset values, all
// of them when length is 0; empty when the file yields none.
std::vector<float> LoadDataFileValues(const char* path, int length, int offset);

}  // namespace ktco
