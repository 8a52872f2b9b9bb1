// Map files: a file the parser takes is saved, loaded again and saved to the same bytes.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../readers/fuzz_file.h"
#include "kdtparser_common.h"

namespace {

std::string Slurp(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Loads path with the image going to image; S_OK or not, and the image path as the load left it.
HRESULT LoadMap(IKDTParser* p, const std::string& path, const std::string& image) {
    ::unlink(image.c_str());
    p->SetImagePath(image.c_str());
    const HRESULT hr = p->Load(path.c_str());
    if (::access(image.c_str(), F_OK) != 0) p->SetImagePath("");  // the map has no image
    return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = WriteFuzzFile("kdm", data, size);
    const std::string image = input + ".jpg", first = input + ".1", second = input + ".2";
    auto p = NewFuzzParser();
    if (LoadMap(p, input, image) == S_OK) {
        if (p->Save(first.c_str()) != S_OK) __builtin_trap();
        auto q = NewFuzzParser();
        if (LoadMap(q, first, image) != S_OK) __builtin_trap();
        if (q->Save(second.c_str()) != S_OK) __builtin_trap();
        if (Slurp(first) != Slurp(second)) __builtin_trap();
    }
    for (const std::string& f : {input, image, first, second}) ::unlink(f.c_str());
    return 0;
}
