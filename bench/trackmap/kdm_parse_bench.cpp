// A large map: 8 region keys of 50 polygons of 200 points, 50 hunts and a 1 MB JPEG. Loading is
// measured against one read of the file plus one write of the image bytes, saving against one
// write of the file's bytes, all in the same run from the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "KDTParser.h"
#include "paired.h"

namespace fs = std::filesystem;

namespace {

// Makes the bench's files once, in a folder named by process id so that runs side by side don't
// collide. The parser that wrote the map stays in filled, and BM_Save saves that same model again.
struct Setup {
    fs::path dir;
    std::string map, image, out, refOut, refImage;
    std::size_t mapBytes = 0;
    SmartPtr<IKDTParser> filled;

    Setup() {
        dir = fs::temp_directory_path() / ("vld-kdm-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        map = (dir / "big.kdm").string();
        image = (dir / "image.jpg").string();
        out = (dir / "saved.kdm").string();
        refOut = (dir / "ref.kdm").string();
        refImage = (dir / "ref.jpg").string();

        // Fixed-seed noise, so each run gets the same bytes; 1 << 20 is a multiple of 8, so the
        // loop leaves no tail unfilled.
        std::string jpeg(1 << 20, '\0');
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i + 8 <= jpeg.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(jpeg.data() + i, &v, 8);
        }
        // The JPEG start marker goes over the first four noise bytes, so it has to follow the
        // loop. Nothing past it is a real picture.
        std::memcpy(jpeg.data(), "\xFF\xD8\xFF\xE0", 4);
        WriteAll(image, jpeg);

        IKDTParser* raw = nullptr;
        CreateKDTParser(&raw);
        filled.Attach(raw);
        const char* keys[] = {"VOID", "1", "2", "3", "4", "5", "6", "7"};
        // 8 x 50 x 200 = 80,000 points. Point 10 of polygon 3 is (8, 472.75); steps of a half and
        // three quarters are exact in binary.
        for (const char* key : keys)
            for (int poly = 0; poly < 50; ++poly)
                for (int i = 0; i < 200; ++i)
                    filled->AddRegionPoint(key, i, poly, 0.5 * i + poly, 480.25 - i * 0.75);
        filled->SetNumber("CANVAS", "x", 640);
        filled->SetNumber("CANVAS", "y", 480);
        filled->SetTextValue("RANGE_UNITS", "yards");
        std::string track;
        // Every fifth hunt stands at a fixed place, the other forty refer to the hunt just before:
        // i = 5 gives "T6" at 50 20, i = 6 gives "T7" with reference "T6". A reference thus names
        // a hunt already written above it.
        for (int i = 0; i < 50; ++i) {
            const std::string name = "\"T" + std::to_string(i + 1) + "\"";
            if (i % 5 == 0) {
                track += "hunt " + name + " size 3 color red return 1 type 0x80 ref0 at " + std::to_string(10 * i) + " 20\n";
            } else {
                track += "hunt " + name + " size 3 color green return 1 type 0x20 ref0 \"T" + std::to_string(i) +
                         "\" arc 126.5 100.25 10 60 vector 113.125 -20.5\n";
            }
        }
        filled->SetTrackText(track.c_str());
        filled->SetImagePath(image.c_str());
        // There is no benchmark state to report to here, so a failed save ends the process. The
        // size can be taken only after it.
        if (filled->Save(map.c_str()) != S_OK) std::abort();
        mapBytes = fs::file_size(map);
    }
    ~Setup() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // One write call has to take all the bytes; a short write aborts, so a timed reference never
    // covers less than the full size.
    static void WriteAll(const std::string& path, std::string_view bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::close(fd);
    }
    static std::string ReadAll(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
        if (fd < 0 || ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::close(fd);
        return bytes;
    }
};

// Built on the first call, before that benchmark's timed loop, and shared by later calls, since
// the library may run a benchmark function several times to settle its iteration count.
Setup& Files() {
    static Setup s;
    return s;
}

void BM_Load(benchmark::State& state) {
    Setup& s = Files();
    IKDTParser* raw = nullptr;
    CreateKDTParser(&raw);
    SmartPtr<IKDTParser> p;
    p.Attach(raw);
    // A path of its own, so that loading leaves alone the image.jpg that the shared parser names.
    const std::string loadedImage = (s.dir / "loaded.jpg").string();
    p->SetImagePath(loadedImage.c_str());
    for (auto _ : state)
        if (p->Load(s.map.c_str()) != S_OK) state.SkipWithError("load failed");
    // Counts the map's bytes only, as the reference does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.mapBytes));
}

void BM_LoadReference(benchmark::State& state) {
    Setup& s = Files();
    for (auto _ : state) {
        const std::string bytes = Setup::ReadAll(s.map);
        // The image is the last chunk before the 8-byte end chunk.
        Setup::WriteAll(s.refImage, std::string_view(bytes).substr(bytes.size() - 8 - (1 << 20), 1 << 20));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.mapBytes));
}

void BM_Save(benchmark::State& state) {
    Setup& s = Files();
    for (auto _ : state)
        if (s.filled->Save(s.out.c_str()) != S_OK) state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.mapBytes));
}

void BM_SaveReference(benchmark::State& state) {
    Setup& s = Files();
    // Read once outside the loop, so only the write is timed.
    const std::string bytes = Setup::ReadAll(s.map);
    for (auto _ : state) Setup::WriteAll(s.refOut, bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.mapBytes));
}

// Wall time, so that waiting on file calls counts too.
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VLD_BENCHMARK_MAIN()
