#pragma once
// Reader of sample data files: raw floats and integers, 16-bit WAV and text, loaded into an
// array of 32-bit values as floats or as integers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vld/export.h"

// The format follows from the last three letters of the file name.
enum DataFileFormat : std::int32_t {
    DataFileF32 = 1,   // raw little-endian IEEE single floats
    DataFileI32 = 2,   // raw little-endian 32-bit integers, full scale 2^31
    DataFileI24 = 3,   // counted as 4 bytes per value, not loaded
    DataFileI16 = 4,   // raw little-endian 16-bit integers, full scale 2^15
    DataFileI12 = 5,   // counted as 2 bytes per value, not loaded
    DataFileI08 = 6,   // counted as 1 byte per value, not loaded
    DataFileText = 7,  // one number per line
    DataFileWave = 8,  // RIFF sound file with 16-bit samples
};

class VLD_EXPORT CJ3DataFile {
public:
    // A path must be shorter than this, in bytes: a longer one is refused.
    static constexpr std::size_t kPathBytes = 200;

    // count 0 takes the number of values from the file; skip values are passed over at its start.
    CJ3DataFile(const char* path, int count, int skip);
    ~CJ3DataFile();

    // Copies own their values.
    CJ3DataFile(const CJ3DataFile& other);
    CJ3DataFile& operator=(const CJ3DataFile& other);

    // Loads the values into the buffer; asInt 0 as floats, otherwise as int32. Returns how many
    // were loaded, 0 on failure.
    int LoadAll(int asInt);

    // Value i when it lies in 0 .. count-1, otherwise the first value; null when there are none.
    void* AtData(int i);

    // Reads the sample part of an open WAV file into out (max mono samples; frames of two or
    // more channels are mixed from their first two). Without out it returns the number of
    // samples in the file minus skip. 0 when the file is not a 16-bit WAV file or holds fewer
    // than 2 samples after the skip.
    int LoadWaveFile(std::FILE* file, int max, int skip, short* out);

private:
    struct FreeDeleter {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    bool Allocate();

    char path_[kPathBytes] = {};
    std::int32_t format_ = DataFileText;
    std::int32_t count_ = 0;
    std::int32_t skip_ = 0;
    std::unique_ptr<std::uint32_t[], FreeDeleter> values_;
};
