// dxegen: writes the DSP code files the simulated devices accept into a firmware folder, one
// for every firmware file name the device programmer knows, so that "Update" runs to its end
// on the simulated racks without hardware. A build tool; the files hold no real firmware.
//   dxegen <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "JRack.h"
#include "elf_builder.h"
#include "vld/program_start.h"

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc != 2) {
        std::fprintf(stderr, "usage: dxegen <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::uint32_t first = 0x100;
    for (const char* name : jbusmon::kFirmwareFiles) {
        // Boot vectors and a block of code, each file's own words.
        elftest::ElfBuilder b;
        b.AddSection("seg_vect", 0x0, elftest::Words(4, first));
        b.AddSection("seg_pmco", 0x1C000, elftest::Words(600, first + 4));
        first += 0x1000;
        const auto bytes = b.Build();
        const std::filesystem::path file = folder / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "dxegen: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
