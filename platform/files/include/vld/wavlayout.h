#pragma once
// Where the parts of a RIFF WAVE file lie, found by walking its chunks with seeks: a reader then
// reads the frames it wants and no others, however large the file.
#include <cstdint>
#include <cstdio>
#include <string>

namespace vld::files {

struct WavLayout {
    int format = 0;  // the format chunk's fields
    int channels = 0;
    int blockAlign = 0;
    int bits = 0;
    std::uint32_t fmtSize = 0;
    std::int64_t dataStart = -1;  // absolute offset of the first sample; -1: no data chunk
    std::int64_t dataBytes = 0;   // the data chunk's bytes the file really holds
};

// Reads the layout of the WAV file that starts at f's current position. Chunks follow one
// another by their sizes, each padded to an even length; the first format chunk counts, and the
// walk ends at the data chunk. False, with why ("Not a RIFF WAVE file", "No format chunk"), when
// there is no RIFF WAVE head or no whole format chunk before the data; a file without a data
// chunk is a layout with dataStart -1.
bool ReadWavLayout(std::FILE* f, WavLayout& layout, std::string* why = nullptr);

}  // namespace vld::files
