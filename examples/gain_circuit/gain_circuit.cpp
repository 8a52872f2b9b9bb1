// A compiled circuit on a device: load a control object file that ktcompile made from a
// circuit document onto the single-processor device of the rack (the built-in simulated rack
// serves when no hardware is present), run it, set its gain by tag name, read it back and read
// what the value display ("Level" in the shipped example document) shows.
//
//   gain_circuit <circuit.kho>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "KTco.h"
#include "connect.h"
#include "steps.h"
#include "vld/program_start.h"
#include "vld/usb.h"
#include "vld/wholefile.h"

namespace {

constexpr const char* kUsage = "usage: gain_circuit <circuit.kho>\n";

using examples::Step;

char* Text(const char* s) { return const_cast<char*>(s); }

constexpr int kUSB = 4;
// The example document's label of its value display; the compiled object knows the display only
// by the tag the compiler made for it.
constexpr const char* kDisplayLabel = "Level";
constexpr int kDevice = 0x10001;  // type 1, number 1: the single-processor device

// The tag the compiler made for the value display: the tags it makes for run-time displays
// are the ones whose names begin with '%'.
std::string DisplayTag(CKTco& co) {
    char tags[] = "ParTag";
    for (int i = 1; i <= co.GetNumOf(tags); ++i)
        if (const char* name = co.GetNameOf(tags, i); name && name[0] == '%') return name;
    return {};
}

// Why a circuit file the library refused cannot be loaded: it cannot be opened, or it holds no
// compiled circuit.
std::string Unreadable(const std::string& file) {
    vld::files::ReadFailure failure;
    std::FILE* f = vld::files::OpenRegularFile(file, &failure);  // a pipe is refused, not waited on
    if (!f) {
        std::string why = failure.why;  // told as the system's reasons are, without a full stop
        if (!why.empty() && why.back() == '.') why.pop_back();
        return why;
    }
    std::fclose(f);
    return "The file holds no compiled circuit.";
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (argc != 2 || !*argv[1] || argv[1][0] == '-') {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string file = argv[1];

    CKTco co;
    if (!examples::ConnectStep(co, co.Connect(kUSB, kDevice) != 0, kUSB, "device 0x10001",
                               "Connect to device 0x10001 over USB"))
        return 1;
    if (!Step(co, co.LoadCOF(file.data()) == 1, "Load " + file + " and build its chain")) {
        // The library gives no reason of its own for a file it could not open or read.
        if (!co.HasError()) std::printf("    %s\n", Unreadable(file).c_str());
        return 1;
    }
    char components[] = "Component", tags[] = "ParTag";
    std::printf("    %d components, %d tags, sample rate %.1f Hz\n", co.GetNumOf(components), co.GetNumOf(tags),
                double(co.GetSFreq()));
    if (!Step(co, co.Run() == 1, "Run the chain")) return 1;

    if (!Step(co, co.SetTagVal(Text("Gain"), 2.5f) == 1, "Write Gain = 2.5")) return 1;
    const float gain = co.GetTagVal(Text("Gain"));
    if (!Step(co, gain == 2.5f, "Read Gain back: " + std::to_string(gain))) return 1;

    std::string display = DisplayTag(co);
    if (!Step(co, !display.empty(), "Find the tag of the display \"" + std::string(kDisplayLabel) + "\": " + display))
        return 1;
    // Read first: the text shows what the device returned.
    float shown = 0.0f;
    const bool read = co.ReadTag(display.data(), &shown, 0, 1) == 1;
    if (!Step(co, read, "Read the value display: " + std::to_string(shown))) return 1;
    if (&vld::usb::driver() == &vld::usb::simulatedDriver())
        std::printf("    The device is on a simulated rack: it keeps the chain and the values written to it,\n"
                    "    but does not compute the circuit, so the display shows what the device holds\n"
                    "    (0 until written), not the constant through the gain as hardware would.\n");

    if (!Step(co, co.Halt() == 1, "Halt the chain")) return 1;
    std::printf("Done.\n");
    return 0;
}
