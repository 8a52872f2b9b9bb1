// Sample data files of every kind: input byte 0 picks the ending, 1 the count (0: from the
// file), 2 the skip, 3 integers or floats; the rest is the file.
#include <cstdint>
#include <cstring>

#include "J3DataFile.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const char* const kEndings[] = {"wav", "f32", "i32", "i16", "txt", "i24", "i12", "i08"};
    const char* ending = kEndings[data[0] % 8];
    const int count = data[1] % 64;
    const int skip = static_cast<std::int8_t>(data[2]);
    const int asInt = data[3] & 1;
    const std::string path = WriteFuzzFile(ending, data + 4, size - 4);

    CJ3DataFile file(path.c_str(), count, skip);
    const int n = file.LoadAll(asInt);
    if (n > 0) {
        std::uint32_t sum = 0;
        for (int i = 0; i < n; ++i) {
            std::uint32_t v;
            std::memcpy(&v, file.AtData(i), 4);
            sum += v;
        }
        CJ3DataFile copy(file);
        if (copy.LoadAll(asInt) != n) __builtin_trap();  // every load reads the same values
        (void)sum;
    }
    ::unlink(path.c_str());
    return 0;
}
