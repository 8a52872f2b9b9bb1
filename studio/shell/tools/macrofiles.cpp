// Writes sample macro files for the studio's macro pictures: each macro takes its group inputs
// through gains to its group outputs and carries a name and a one-line description.
//   macro-files FOLDER             three macro files (.khm), as the macro folder holds them
//   macro-files --package FOLDER   two macro designs (.ktm) and the package's picture tm.bmp
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vld/circuit/ktmodel.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/program_start.h"

namespace {

namespace fs = std::filesystem;
using vld::circuit::testing::CircuitBuilder;

struct Sample {
    const char* name;
    const char* description;
    int channels;
};

bool WriteSample(CircuitBuilder& builder, const fs::path& file, const Sample& sample) {
    CKTModel design;
    for (int i = 0; i < sample.channels; ++i) {
        const std::string n = std::to_string(i + 1);
        KTSymbol* in = builder.Place(design, kMacroGroupIn, 0, i * 100);
        KTSymbol* gain = builder.Place(design, vld::circuit::testing::kGain, 200, i * 100);
        KTSymbol* out = builder.Place(design, kMacroGroupOut, 400, i * 100);
        if (!in || !gain || !out) return false;
        in->SetLabelText(CString("In" + n), TRUE);
        out->SetLabelText(CString("Out" + n), TRUE);
        if (!builder.Link(design, in, "OUT1", gain, "INP1") || !builder.Link(design, out, "INP1", gain, "OUT1")) return false;
    }
    CBigSymbol body;
    body.m_name = sample.name;
    CMeasuringDC dc;
    if (!body.CollectGroupPorts(design.GetChildren(), nullptr, nullptr) || !body.CreateDiagramSymbol(design.GetChildren(), &dc))
        return false;
    body.m_description = CString(std::string("Description: ") + sample.description + "\r\n");
    const std::vector<BYTE> bytes = WriteMacroFile(body);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void Put16(std::string& b, unsigned v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void Put32(std::string& b, unsigned v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A 20 x 20 button picture: a macro block on the light grey the studio turns into the
// button face.
bool WritePackagePicture(const fs::path& file) {
    constexpr unsigned size = 20, row = size * 3, pixels = row * size;
    std::string b = "BM";
    Put32(b, 54 + pixels);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, size);
    Put32(b, size);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const bool edge = (x == 4 || x == 15) && y >= 3 && y <= 16;
            const bool cap = (y == 3 || y == 16) && x >= 4 && x <= 15;
            const bool pin = (y == 7 || y == 12) && x < 4;
            const bool inside = x > 4 && x < 15 && y > 3 && y < 16;
            unsigned char blue = 192, green = 192, red = 192;
            if (edge || cap || pin) blue = 0x40, green = 0x40, red = 0x5C;
            else if (inside) blue = 0xE8, green = 0xE8, red = 0xEE;
            b += char(blue);
            b += char(green);
            b += char(red);
        }
    std::ofstream out(file, std::ios::binary);
    out << b;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: macro-files [--package] FOLDER\n");
        return 0;
    }
    const bool package = argc == 3 && std::strcmp(argv[1], "--package") == 0;
    // A folder name that starts with '-' is an option mistyped, not a folder to fill.
    if ((argc != 2 && !package) || argv[argc - 1][0] == '-') {
        std::fprintf(stderr, "usage: macro-files [--package] FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[argc - 1];
    CircuitBuilder builder;
    if (!builder.Loaded()) {
        std::fprintf(stderr, "macro-files: the component folder could not be loaded\n");
        return 1;
    }
    // The group ports take their data types from the component table.
    vld::circuit::testing::TableStudio studio(builder.Table());
    KTSetStudio(&studio);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::vector<Sample> samples =
        package ? std::vector<Sample>{{"Dual Gain", "two channels, one gain each", 2},
                                      {"Single Gain", "one channel through a gain", 1}}
                : std::vector<Sample>{{"Gain Stage", "one channel through a gain", 1},
                                      {"Stereo Gain", "left and right, one gain each", 2},
                                      {"Three Way Gain", "three channels, one gain each", 3}};
    bool ok = true;
    for (const Sample& s : samples) {
        const fs::path file = folder / (std::string(s.name) + (package ? ".ktm" : ".khm"));
        if (!WriteSample(builder, file, s)) {
            std::fprintf(stderr, "macro-files: cannot write %s\n", file.c_str());
            ok = false;
        }
    }
    if (package && !WritePackagePicture(folder / "tm.bmp")) ok = false;
    KTSetStudio(nullptr);
    return ok ? 0 : 1;
}
