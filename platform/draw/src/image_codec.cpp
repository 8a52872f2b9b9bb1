#include "vld/image_codec.h"

#include <fstream>

#include "vld/dib.h"

bool CBmpCodec::ReadImage(const std::string& path, CPicture& picture) {
    CDib dib;
    if (!dib.LoadImage(path.c_str()) || dib.IsEmpty()) return false;
    picture = dib.GetPicture();
    return true;
}

bool CBmpCodec::WriteBmp(const CPicture& picture, const std::string& path) {
    CDib dib;
    dib.SetPicture(picture);
    if (dib.IsEmpty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto& bytes = dib.GetBytes();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}
