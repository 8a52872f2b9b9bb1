// A first circuit on a device: build it in code, save it as a compiled circuit file, connect to
// the first single-processor device over USB (the built-in simulated rack serves when no
// hardware is present), load and run it, then write and read its values by tag name.
//
//   first_circuit [FILE.kho]
//
// The circuit is saved to FILE, or to a folder of this run's own in the temporary folder
// (removed at the end): a fixed name in a folder every user may write to could be another
// user's file or link.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "KTco.h"
#include "connect.h"
#include "steps.h"
#include "vld/program_start.h"

namespace {

using examples::Step;

constexpr int kUSB = 4;  // the interface code ConnectKY2 takes for "USB"

int Word(float f) {
    int w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

char* Text(const char* s) { return const_cast<char*>(s); }

// Components are addressed by their place in the chain: the chain is cleared before the
// circuit is built, so the first component becomes 1.
enum { kOsc = 1, kAmp = 2, kBuf = 3 };

void BuildCircuit(CKTco& co) {
    int osc[16] = {Word(440.0f), Word(0.5f)};   // frequency, level
    int amp[16] = {Word(1.0f)};                 // gain
    int buf[16] = {16};                         // words of data memory
    co.NewCmp(Text("Osc"), 1)->Set(0, 10, osc, 2, 0, 0);
    co.NewCmp(Text("Amp"), 2)->Set(0, 11, amp, 1, kOsc, 0);             // fed by the oscillator
    co.NewCmp(Text("Buf"), 3)->Set(0, 0x4000 | 12, buf, 1, 0, 0);       // with an even buffer

    // The oscillator's level from a table of two columns, indexed 0 (quiet) and 1 (loud).
    KTpartable* levels = co.NewParTable(Text("Levels"), 4);
    levels->Initialize(4, 2, 1, 0);
    float quiet = 0.1f, loud = 0.9f;
    levels->AccRow(&quiet, 1, 1, 0);
    levels->AccRow(&loud, 2, 1, 0);
    levels->SetIndexID(1, 0.0f);
    levels->SetIndexID(2, 1.0f);
    levels->m_target.Add(kOsc, 9, 'A');

    co.NewTag(Text("Freq"), 5)->m_target.Add(kOsc, 8, 'A');
    co.NewTag(Text("Level"), 6)->m_target.Add(kOsc, 9, 'A');
    co.NewTag(Text("Gain"), 7)->m_target.Add(kAmp, 8, 'A');
    co.NewTag(Text("Buffer"), 8)->m_target.Add(kBuf, 0, 'D');
    co.SetSRate(3);
    char memo[] = "First circuit: oscillator, amplifier and a buffer.";
    co.AddMemo(memo);
}

// The folder of this run's own under the temporary folder, readable by this user only; removed
// with what is in it when the run ends.
class PrivateFolder {
public:
    PrivateFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "first_circuit.XXXXXX").string();
        if (ec) pattern = "/tmp/first_circuit.XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
        else error = errno;
    }
    ~PrivateFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    std::string path;
    int error = 0;
};

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: first_circuit [FILE.kho]\n");
        return 0;
    }
    if (argc > 2 || (argc == 2 && (!*argv[1] || argv[1][0] == '-'))) {
        std::fprintf(stderr, "usage: first_circuit [FILE.kho]\n");
        return 2;
    }
    PrivateFolder folder;
    std::string file;
    if (argc == 2) {
        file = argv[1];
    } else if (folder.path.empty()) {
        std::printf("Cannot make a folder for the circuit file: %s\n", std::strerror(folder.error));
        return 1;
    } else {
        file = folder.path + "/first_circuit.kho";
    }
    {
        CKTco made;
        BuildCircuit(made);
        char kind[] = "Component", tags[] = "ParTag";
        std::printf("Circuit: %d components, %d tags, 1 parameter table\n", made.GetNumOf(kind),
                    made.GetNumOf(tags));
        const bool saved = made.SaveFile(file.data()) == 1;
        if (!Step(made, saved, "Save it as " + file)) {
            // The system's reason, as the library kept it.
            if (!made.HasError())
                std::printf("    %s\n", made.GetFileFailure().empty() ? "The file could not be written."
                                                                     : made.GetFileFailure().c_str());
            return 1;
        }
    }

    CKTco co;
    if (!examples::ConnectStep(co, co.ConnectKY2(Text("USB"), 1) == 1, kUSB, "KY2 device number 1",
                               "Connect to the first KY2 device over USB"))
        return 1;
    if (!Step(co, co.LoadCOF(file.data()) == 1, "Load the circuit and build its chain")) return 1;
    std::printf("    sample rate %.1f Hz, cycle use %d\n", double(co.GetSFreq()), co.GetCycUse());
    if (!Step(co, co.Run() == 1, "Run the chain")) return 1;

    if (!Step(co, co.SetTagVal(Text("Gain"), 0.25f) == 1, "Write Gain = 0.25")) return 1;
    float gain = co.GetTagVal(Text("gain"));
    if (!Step(co, gain == 0.25f, "Read gain back: " + std::to_string(gain))) return 1;

    if (!Step(co, co.SendParTable(Text("Levels"), 1.0f) == 1, "Send the loud column of Levels")) return 1;
    float level = co.GetTagVal(Text("Level"));
    if (!Step(co, level == 0.9f, "Read Level: " + std::to_string(level))) return 1;

    float ramp[8];
    for (int i = 0; i < 8; ++i) ramp[i] = float(i) * 0.5f;
    int words = co.GetTagSize(Text("Buffer"));
    if (!Step(co, co.WriteTag(Text("Buffer"), ramp, 0, 8) == 1,
              "Write 8 values into Buf's memory (" + std::to_string(words) + " words)"))
        return 1;
    float back[8] = {};
    bool same = co.ReadTag(Text("Buffer"), back, 0, 8) == 1 && std::memcmp(back, ramp, sizeof ramp) == 0;
    std::string shown;
    for (float v : back) shown += " " + std::to_string(v).substr(0, 4);
    if (!Step(co, same, "Read Buf's memory:" + shown)) return 1;

    if (!Step(co, co.Halt() == 1, "Halt the chain")) return 1;
    std::printf("Done.\n");
    return 0;
}
