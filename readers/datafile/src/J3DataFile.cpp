#include "J3DataFile.h"

#include "vld/wavlayout.h"
#include "vld/wholefile.h"

#include <locale.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr float kFullScale = 0x1p-31f;  // int32 full scale to +-1.0

// Files are read in slices small enough to stay in the cache between the read and the
// conversion that follows it, and large enough to keep the number of reads small.
constexpr std::size_t kSliceBytes = 256 * 1024;

int FormatOf(const char* path, std::size_t len) {
    if (len < 3) return DataFileText;
    char e[4] = {};
    for (int i = 0; i < 3; ++i)
        e[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[len - 3 + i])));
    static constexpr struct {
        const char* ending;
        int format;
    } kEndings[] = {{"F32", DataFileF32}, {"I32", DataFileI32}, {"I24", DataFileI24}, {"I16", DataFileI16},
                    {"I12", DataFileI12}, {"I08", DataFileI08}, {"WAV", DataFileWave}};
    for (const auto& k : kEndings)
        if (std::memcmp(e, k.ending, 3) == 0) return k.format;
    return DataFileText;
}

int BytesPerValue(int format) {
    switch (format) {
        case DataFileF32:
        case DataFileI32:
        case DataFileI24:
            return 4;
        case DataFileI16:
        case DataFileI12:
            return 2;
        case DataFileI08:
            return 1;
        default:
            return 0;
    }
}

// A count derived from the file must fit the count member; anything else loads nothing.
std::int32_t ToCount(std::int64_t n) { return (n > 0 && n <= INT32_MAX) ? static_cast<std::int32_t>(n) : 0; }

std::int64_t FileSize(std::FILE* f) {
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}


// Raw samples are read straight into place, which needs a little-endian host like the files.
static_assert(std::endian::native == std::endian::little, "raw sample files are little-endian");

// Float to int32 truncated toward zero; values beyond the range saturate, NaN gives 0.
std::int32_t TruncSat(float f) {
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    if (f != f) return 0;
    return static_cast<std::int32_t>(f);
}

// The stored 32-bit patterns are reached through memcpy so floats and integers may share them.
void PutFloat(std::uint32_t* dst, float f) { std::memcpy(dst, &f, 4); }

// --- conversions to the stored values --------------------------------------------------------

#if defined(__x86_64__)
// With AVX2 the float conversions run 8 values a step.
#define VLD_AVX2 __attribute__((target("avx2"), always_inline)) inline

VLD_AVX2 __m256i Load8(const std::int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
VLD_AVX2 __m256i Load8(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

template <class In>
__attribute__((target("avx2"))) std::size_t ToFloatAvx2(const In* in, std::size_t n, std::uint32_t* out, float scale) {
    const __m256 k = _mm256_set1_ps(scale);
    float* o = reinterpret_cast<float*>(out);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(o + i, _mm256_mul_ps(_mm256_cvtepi32_ps(Load8(in + i)), k));
    return i;
}
#undef VLD_AVX2

std::size_t I16ToFloatAvx2(const std::int16_t* in, std::size_t n, std::uint32_t* out) {
    return ToFloatAvx2(in, n, out, 1.0f / 32768.0f);
}

// Stereo frames mixed to one channel as floats in one pass, 8 frames a step: each channel
// halved, the halves of a frame added (the pair's sum as a 32-bit integer), then scaled.
__attribute__((target("avx2"))) std::size_t StereoToFloatAvx2(const std::int16_t* frames, std::size_t n,
                                                              std::uint32_t* out) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256 k = _mm256_set1_ps(1.0f / 32768.0f);
    float* o = reinterpret_cast<float*>(out);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + 2 * i));
        const __m256i halves = _mm256_srai_epi16(pairs, 1);
        _mm256_storeu_ps(o + i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(halves, ones)), k));
    }
    return i;
}
std::size_t I32ToFloatAvx2(const std::int32_t* in, std::size_t n, std::uint32_t* out) {
    return ToFloatAvx2(in, n, out, kFullScale);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// 16-bit samples: v << 16 as integers, v x 2^-15 as floats.
void I16ToValues(const std::int16_t* in, std::size_t n, std::uint32_t* out, bool asInt) {
    std::size_t i = 0;
    if (asInt) {
        for (; i < n; ++i) out[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(in[i])) << 16;
        return;
    }
#if defined(__x86_64__)
    if (HasAvx2()) i = I16ToFloatAvx2(in, n, out);
#endif
    for (; i < n; ++i) PutFloat(out + i, static_cast<float>(in[i]) * (1.0f / 32768.0f));
}

// Stereo frames as one channel of floats: ((left >> 1) + (right >> 1)) x 2^-15.
void StereoToFloats(const std::int16_t* frames, std::size_t n, std::uint32_t* out) {
    std::size_t i = 0;
#if defined(__x86_64__)
    if (HasAvx2()) i = StereoToFloatAvx2(frames, n, out);
#endif
    for (; i < n; ++i) {
        const auto mixed = static_cast<std::int16_t>((frames[2 * i] >> 1) + (frames[2 * i + 1] >> 1));
        PutFloat(out + i, static_cast<float>(mixed) * (1.0f / 32768.0f));
    }
}

// 32-bit integers as floats: v x 2^-31.
void I32ToFloats(const std::int32_t* in, std::size_t n, std::uint32_t* out) {
    std::size_t i = 0;
#if defined(__x86_64__)
    if (HasAvx2()) i = I32ToFloatAvx2(in, n, out);
#endif
    for (; i < n; ++i) PutFloat(out + i, static_cast<float>(in[i]) * kFullScale);
}

void FloatsToInts(const float* in, std::size_t n, std::uint32_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(TruncSat(in[i]));
}

// --- WAV -----------------------------------------------------------------------------------------

struct WaveLayout {
    int channels = 0;
    std::int64_t dataStart = 0;  // absolute offset of the first sample
    std::int64_t frames = 0;     // whole frames really present in the data chunk
};

// Checks the head and the format chunk and finds the "data" chunk, as every WAV reader of the
// system does. The file is read from its current position.
bool ParseWave(std::FILE* f, WaveLayout& w) {
    vld::files::WavLayout l;
    if (!vld::files::ReadWavLayout(f, l) || l.dataStart < 0) return false;
    if (l.fmtSize > 18 || l.bits != 16 || l.channels < 1) return false;
    // Frames of more than two channels are taken whole; their size must be what it claims.
    if (l.channels > 2 && l.blockAlign != 2 * l.channels) return false;
    w.channels = l.channels;
    w.dataStart = l.dataStart;
    w.frames = l.dataBytes / (2 * l.channels);
    return true;
}

// A stereo sink that leaves every slice to the mono one.
constexpr auto kMixFirst = [](const std::int16_t*, std::size_t, std::int64_t) { return false; };

// Reads n frames starting skip frames into the data and hands them on as mono samples in
// slices: one channel as it stands, otherwise (left >> 1) + (right >> 1) of the first two
// channels. Stereo slices go to the stereo sink as they are read first; when it does not
// take them (false) they are mixed for the mono sink. Returns the number of frames read.
template <class Sink, class StereoSink = decltype(kMixFirst)>
std::int64_t ReadWaveFrames(std::FILE* f, const WaveLayout& w, std::int64_t skip, std::int64_t n, Sink&& sink,
                            const StereoSink& stereo = kMixFirst) {
    const std::int64_t frameBytes = 2 * w.channels;
    if (::fseeko(f, w.dataStart + std::max<std::int64_t>(skip, 0) * frameBytes, SEEK_SET) != 0) return 0;
    const std::size_t sliceFrames = std::max<std::size_t>(1, kSliceBytes / static_cast<std::size_t>(frameBytes));
    auto raw = std::make_unique<std::int16_t[]>(sliceFrames * static_cast<std::size_t>(w.channels));
    auto mixed = std::make_unique<std::int16_t[]>(sliceFrames);
    std::int64_t done = 0;
    while (done < n) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(n - done, sliceFrames));
        const std::size_t got =
            std::fread(raw.get(), static_cast<std::size_t>(frameBytes), want, f);
        if (got == 0) break;
        if (w.channels == 1) {
            sink(raw.get(), got, done);
        } else if (w.channels == 2 && stereo(raw.get(), got, done)) {
        } else if (w.channels == 2) {
            const std::int16_t* fr = raw.get();
            for (std::size_t i = 0; i < got; ++i)
                mixed[i] = static_cast<std::int16_t>((fr[2 * i] >> 1) + (fr[2 * i + 1] >> 1));
            sink(mixed.get(), got, done);
        } else {
            const std::int16_t* fr = raw.get();
            for (std::size_t i = 0; i < got; ++i, fr += w.channels)
                mixed[i] = static_cast<std::int16_t>((fr[0] >> 1) + (fr[1] >> 1));
            sink(mixed.get(), got, done);
        }
        done += static_cast<std::int64_t>(got);
        if (got < want) break;
    }
    return done;
}

// The loadable part of a WAV file for (max, skip): 0 when it holds fewer than 2 samples, or
// fewer than 2 remain after the skip. A negative skip passes over nothing and reads no more
// than the data chunk holds.
std::int64_t WaveLoadCount(const WaveLayout& w, std::int64_t max, std::int64_t skip) {
    if (w.frames < 2) return 0;
    const std::int64_t n = std::min(max, w.frames - std::max<std::int64_t>(skip, 0));
    return n < 2 ? 0 : n;
}

// --- text ----------------------------------------------------------------------------------------

locale_t CLocale() {
    static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// A line holds one number as "%f" reads it; a line without one gives 0.0.
float ParseLine(const char* line) {
    char* end = nullptr;
    const float v = ::strtof_l(line, &end, CLocale());
    return end == line ? 0.0f : v;
}

// Lines as the loader sees them: every line end, and a last line without one.
std::int64_t CountLines(std::FILE* f) {
    std::int64_t lines = 0;
    char buf[65536];
    char last = '\n';
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (const char* p = buf; (p = static_cast<const char*>(std::memchr(p, '\n', buf + got - p))) != nullptr;
             ++p)
            ++lines;
        last = buf[got - 1];
    }
    return last == '\n' ? lines : lines + 1;
}

}  // namespace

CJ3DataFile::CJ3DataFile(const char* path, int count, int skip) : count_(count), skip_(skip) {
    const std::size_t len = path ? std::strlen(path) : 0;
    // A name that does not fit the path member is refused rather than cut to another file's name.
    if (path == nullptr || len >= sizeof path_) {
        count_ = 0;
        return;
    }
    std::memcpy(path_, path, len + 1);
    format_ = FormatOf(path_, len);

    FilePtr file(vld::files::OpenRegularFile(path_));  // a pipe is refused, not waited on
    if (!file) {
        count_ = 0;
        return;
    }
    if (count_ == 0) {
        if (format_ == DataFileText) {
            count_ = ToCount(CountLines(file.get()) - skip_);
        } else if (format_ == DataFileWave) {
            count_ = ToCount(LoadWaveFile(file.get(), 0, skip_, nullptr));
        } else {
            const std::int64_t size = FileSize(file.get());
            if (size > 0) count_ = ToCount(size / BytesPerValue(format_) - skip_);
        }
    }
    file.reset();
    if (count_ != 0 && !Allocate()) count_ = 0;
}

CJ3DataFile::~CJ3DataFile() = default;

bool CJ3DataFile::Allocate() {
    values_.reset();
    if (count_ <= 0) return false;
    // calloc: a large buffer comes zeroed without being written here first.
    values_.reset(static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(count_), 4)));
    return values_ != nullptr;
}

CJ3DataFile::CJ3DataFile(const CJ3DataFile& other) { *this = other; }

CJ3DataFile& CJ3DataFile::operator=(const CJ3DataFile& other) {
    if (this == &other) return *this;
    std::memcpy(path_, other.path_, sizeof path_);
    format_ = other.format_;
    count_ = other.count_;
    skip_ = other.skip_;
    values_.reset();
    if (other.values_) {
        if (Allocate())
            std::memcpy(values_.get(), other.values_.get(), static_cast<std::size_t>(count_) * 4);
        else
            count_ = 0;
    }
    return *this;
}

void* CJ3DataFile::AtData(int i) {
    if (!values_) return nullptr;
    return values_.get() + ((i >= 0 && i < count_) ? i : 0);
}

int CJ3DataFile::LoadWaveFile(std::FILE* file, int max, int skip, short* out) {
    if (file == nullptr) return 0;
    WaveLayout w;
    if (!ParseWave(file, w)) return 0;
    if (out == nullptr) return ToCount(w.frames - skip);
    const std::int64_t n = WaveLoadCount(w, max, skip);
    if (n == 0) return 0;
    return static_cast<int>(ReadWaveFrames(file, w, skip, n, [out](const std::int16_t* s, std::size_t k, std::int64_t at) {
        std::memcpy(out + at, s, k * sizeof(std::int16_t));
    }));
}

int CJ3DataFile::LoadAll(int asInt) {
    if (count_ <= 0 || !values_) return 0;
    FilePtr file(vld::files::OpenRegularFile(path_));  // a pipe is refused, not waited on
    if (!file) return 0;
    std::FILE* f = file.get();
    std::uint32_t* dst = values_.get();
    const std::size_t count = static_cast<std::size_t>(count_);
    std::size_t n = 0;

    switch (format_) {
        case DataFileF32:
        case DataFileI32:
        case DataFileI16: {
            const int width = BytesPerValue(format_);
            if (skip_ > 0 && ::fseeko(f, static_cast<off_t>(skip_) * width, SEEK_SET) != 0) return 0;
            if ((format_ == DataFileF32 && !asInt) || (format_ == DataFileI32 && asInt)) {
                n = std::fread(dst, 4, count, f);  // the values stay as they are in the file
                break;
            }
            const std::size_t slice = kSliceBytes / static_cast<std::size_t>(width);
            std::unique_ptr<void, decltype(&std::free)> work(std::malloc(kSliceBytes), &std::free);
            if (!work) return 0;
            while (n < count) {
                const std::size_t want = std::min(count - n, slice);
                std::size_t got;
                if (format_ == DataFileI16) {
                    got = std::fread(work.get(), 2, want, f);
                    I16ToValues(static_cast<const std::int16_t*>(work.get()), got, dst + n, asInt != 0);
                } else if (format_ == DataFileI32) {
                    got = std::fread(dst + n, 4, want, f);
                    I32ToFloats(reinterpret_cast<const std::int32_t*>(dst + n), got, dst + n);
                } else {
                    got = std::fread(work.get(), 4, want, f);
                    FloatsToInts(static_cast<const float*>(work.get()), got, dst + n);
                }
                n += got;
                if (got < want) break;
            }
            break;
        }
        case DataFileText: {
            // The skip is counted down locally so that every load of the object reads the same values.
            std::int64_t skip = skip_;
            char* line = nullptr;
            std::size_t cap = 0;
            bool first = true;
            while (n < count && ::getline(&line, &cap, f) >= 0) {
                // A byte order mark (a spreadsheet's UTF-8 export) is no part of the first number.
                const char* text = first && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0 ? line + 3 : line;
                first = false;
                if (skip > 0) {
                    --skip;
                    continue;
                }
                const float v = ParseLine(text);
                if (asInt)
                    dst[n] = static_cast<std::uint32_t>(TruncSat(v));
                else
                    PutFloat(dst + n, v);
                ++n;
            }
            std::free(line);
            break;
        }
        case DataFileWave: {
            WaveLayout w;
            if (!ParseWave(f, w)) return 0;
            const std::int64_t want = WaveLoadCount(w, count_, skip_);
            if (want == 0) return 0;
            const bool ints = asInt != 0;
            n = static_cast<std::size_t>(ReadWaveFrames(
                f, w, skip_, want,
                [dst, ints](const std::int16_t* s, std::size_t k, std::int64_t at) {
                    I16ToValues(s, k, dst + at, ints);
                },
                // Floats are mixed and converted in one pass.
                [dst, ints](const std::int16_t* frames, std::size_t k, std::int64_t at) {
                    if (ints) return false;
                    StereoToFloats(frames, k, dst + at);
                    return true;
                }));
            break;
        }
        default:
            // I24, I12 and I08 files are counted but their values are not loaded.
            break;
    }
    return static_cast<int>(n);
}
