// circuitgen: writes the example circuit documents that ship with the system, each built in
// code from the component folder's symbols, as the studio would save them.
//
//   circuitgen <CmpSym folder> <output folder>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/program_start.h"

namespace fs = std::filesystem;
using vld::circuit::testing::CircuitBuilder;
namespace code = vld::circuit::testing;

namespace {

// The specifications of the folder for the symbols while they are built and saved.
class FolderStudio : public IKTStudio {
public:
    explicit FolderStudio(const CircuitBuilder& builder) : m_builder(builder) {}
    const CmpSpec* GetCmpSpec(int c) const override { return m_builder.Table().GetCmpSpec(c); }
    int GetDeviceFamily() const override { return family; }
    bool IsMacroDesign() const override { return false; }
    int family = 0;

private:
    const CircuitBuilder& m_builder;
};

KTSymbol* Labelled(KTSymbol* s, const char* label) {
    if (s) s->SetLabelText(label, TRUE);
    return s;
}

// Const -> Gain -> Sink on the built-in rack's single-processor device, with the parameter tag
// "Gain" on the gain and a value display on Gain's output.
bool ConstGainSink(CircuitBuilder& b, CKTDoc& doc) {
    doc.SetDeviceWord(0x10001);
    doc.AddPage();
    CKTModel& sheet = *doc.GetPage(0)->model;
    sheet.SetSheetName("Gain");
    KTSymbol* source = Labelled(b.Place(sheet, code::kConst, 40, 60), "Source");
    KTSymbol* amp = Labelled(b.Place(sheet, code::kGain, 200, 60), "Amp");
    KTSymbol* out = Labelled(b.Place(sheet, code::kSink, 360, 60), "Out");
    KTSymbol* tag = Labelled(b.Place(sheet, code::kParTag, 200, 180), "Gain");
    KTSymbol* shown = Labelled(b.Place(sheet, code::kValueDisplay, 360, 180), "Level");
    if (!source || !amp || !out || !tag || !shown) return false;
    source->SetParameter(1, 0.5f);
    amp->SetParameter(1, 1.0f);
    return b.Link(sheet, source, "OUT1", amp, "INP1") && b.Link(sheet, amp, "OUT1", out, "INP1") &&
           b.Link(sheet, tag, "OUT1", amp, "PAR1") && b.Link(sheet, amp, "OUT1", shown, "INP1");
}

// A constant shown on a value display, on the built-in rack's single-processor device: the
// studio's walk-through puts a gain between them.
bool ConstDisplay(CircuitBuilder& b, CKTDoc& doc) {
    doc.SetDeviceWord(0x10001);
    doc.AddPage();
    CKTModel& sheet = *doc.GetPage(0)->model;
    sheet.SetSheetName("Display");
    KTSymbol* source = Labelled(b.Place(sheet, code::kConst, 40, 60), "Source");
    KTSymbol* shown = Labelled(b.Place(sheet, code::kValueDisplay, 400, 60), "Level");
    if (!source || !shown) return false;
    source->SetParameter(1, 0.5f);
    return b.Link(sheet, source, "OUT1", shown, "INP1") != nullptr;
}

// Const -> Delay (10.3 ms) -> Sink on the built-in rack's single-processor device at rate code 0
// (6103.515625 Hz) with 5 time slices: a circuit whose chain depends on its own rate.
bool ConstDelaySink(CircuitBuilder& b, CKTDoc& doc) {
    doc.SetDeviceWord(0x10001);
    doc.SetRateCode(0);
    doc.SetTSlices(5);
    doc.AddPage();
    CKTModel& sheet = *doc.GetPage(0)->model;
    sheet.SetSheetName("Delay");
    constexpr int kDelay = 0x1049;
    KTSymbol* source = Labelled(b.Place(sheet, code::kConst, 40, 60), "Source");
    KTSymbol* delay = Labelled(b.Place(sheet, kDelay, 200, 60), "Late");
    KTSymbol* out = Labelled(b.Place(sheet, code::kSink, 360, 60), "Out");
    if (!source || !delay || !out) return false;
    source->SetParameter(1, 0.5f);
    delay->SetParameter(1, 10.3f);
    return b.Link(sheet, source, "OUT1", delay, "INP1") && b.Link(sheet, delay, "OUT1", out, "INP1");
}

struct Example {
    const char* file;
    std::function<bool(CircuitBuilder&, CKTDoc&)> build;
};

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc != 3) {
        std::cerr << "usage: circuitgen <CmpSym folder> <output folder>\n";
        return 2;
    }
    const fs::path folder = argv[1], output = argv[2];
    CircuitBuilder builder(folder);
    if (!builder.Loaded()) {
        std::cerr << "circuitgen: cannot load the component specifications of " << folder << '\n';
        return 1;
    }
    FolderStudio studio(builder);
    KTSetStudio(&studio);
    std::error_code ec;
    fs::create_directories(output, ec);

    const Example examples[] = {{"ConstGainSink.ktx", ConstGainSink}, {"ConstDisplay.ktx", ConstDisplay},
                                {"ConstDelaySink.ktx", ConstDelaySink}};
    int failed = 0;
    for (const Example& e : examples) {
        CKTDoc doc;
        const fs::path path = output / e.file;
        if (!e.build(builder, doc)) {
            std::cerr << "circuitgen: " << e.file << ": a symbol or link could not be made\n";
            ++failed;
            continue;
        }
        doc.SelectPage(0);
        // As the studio saves a circuit it has built: every symbol with its address, and its
        // faces written from its name, its numbers and its parameters.
        if (doc.GetCompiler().Compile(doc) < 1) {
            std::cerr << "circuitgen: " << e.file << ": the circuit does not compile\n";
            ++failed;
            continue;
        }
        doc.RefreshSymbolLabels();
        if (!doc.OnSaveDocument(CString(path.c_str()))) {
            std::cerr << "circuitgen: cannot write " << path << '\n';
            ++failed;
        }
    }
    KTSetStudio(nullptr);
    return failed ? 1 : 0;
}
