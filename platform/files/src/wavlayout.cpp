#include "vld/wavlayout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace vld::files {

namespace {

std::uint32_t le(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool ReadWavLayout(std::FILE* f, WavLayout& layout, std::string* why) {
    struct stat st {};
    const std::int64_t base = f ? ::ftello(f) : -1;
    if (base < 0 || ::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(why, "Not a RIFF WAVE file");
    const std::int64_t end = st.st_size;
    unsigned char head[12];
    if (std::fread(head, 1, sizeof head, f) != sizeof head || std::memcmp(head, "RIF", 3) != 0 ||
        std::memcmp(head + 8, "WAV", 3) != 0)
        return refuse(why, "Not a RIFF WAVE file");
    WavLayout w;
    bool format = false;
    for (std::int64_t at = base + 12; at + 8 <= end;) {
        unsigned char ck[8];
        if (::fseeko(f, at, SEEK_SET) != 0 || std::fread(ck, 1, sizeof ck, f) != sizeof ck) break;
        const std::int64_t body = le(ck + 4, 4);
        if (std::memcmp(ck, "fmt ", 4) == 0 && !format) {
            unsigned char fmt[16];
            if (body < 16 || at + 8 + 16 > end || std::fread(fmt, 1, sizeof fmt, f) != sizeof fmt)
                return refuse(why, "No format chunk");
            format = true;
            w.fmtSize = static_cast<std::uint32_t>(body);
            w.format = static_cast<int>(le(fmt, 2));
            w.channels = static_cast<int>(le(fmt + 2, 2));
            w.blockAlign = static_cast<int>(le(fmt + 12, 2));
            w.bits = static_cast<int>(le(fmt + 14, 2));
        } else if (std::memcmp(ck, "data", 4) == 0) {
            w.dataStart = at + 8;
            w.dataBytes = std::min(body, end - w.dataStart);  // a cut file holds what it holds
            break;
        }
        at += 8 + body + (body & 1);
    }
    if (!format) return refuse(why, "No format chunk");
    layout = w;
    return true;
}

}  // namespace vld::files
