// Source files reach their targets through the sample data file reader.
#include "KTdatafile.h"

#include "J3DataFile.h"

namespace ktco {

static_assert(kDataFilePathBytes == CJ3DataFile::kPathBytes, "the reader's own limit");

std::vector<float> LoadDataFileValues(const char* path, int length, int offset) {
    CJ3DataFile file(path, length, offset);
    int n = file.LoadAll(0);
    const auto* values = n > 0 ? static_cast<const float*>(file.AtData(0)) : nullptr;
    if (!values) return {};
    return std::vector<float>(values, values + n);
}

}  // namespace ktco
