// Reads an icon file from untrusted bytes and renders every image it holds; the same bytes
// are also taken as one stored icon image.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "vld/diagram/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    int error = 0;
    if (const auto record = ReadIconStream(in, "fuzz.ico", error)) {
        for (UINT i = 0; i < record->GetImageCount() && i < 8; ++i) {
            CDib dib;
            RenderIconImageIntoDib(dib, *record, static_cast<int>(i), 0xFF00FF);
        }
    }
    ODIconImage image;
    image.data.assign(data, data + size);
    if (AdjustIconImage(&image)) {
        CDib dib;
        const auto icon = MakeIconFromImage(image);
        RenderIconIntoDib(dib, icon.get(), 0xFFFFFF);
    }
    return 0;
}
