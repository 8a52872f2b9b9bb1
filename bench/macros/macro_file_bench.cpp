// Loading a macro file whose body holds 5,000 inner symbols and 200 ports, in the exported
// shape (body -> face -> null) and the sheet shape (body -> face -> body copy -> face copy),
// against reading the same 5,000 symbols as one plain component holder in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "paired.h"
#include "vld/clock.h"
#include "vld/diagram/model.h"
#include "vld/macros/bigsymbol.h"

namespace {

constexpr int kComponents = 5000;
constexpr int kPorts = 200;

// A letter and a number: "S12", "P3".
CString Numbered(char letter, int i) {
    std::string name(1, letter);
    name += std::to_string(i);
    return CString(name.c_str());
}

// With withCopy the face gets a second body from Body(false), whose own face has none, so the
// recursion ends after one level. The sheet shape therefore holds 10,000 symbols and 400 ports in
// two bodies, the exported shape half of that.
std::unique_ptr<CBigSymbol> Body(bool withCopy) {
    auto body = std::make_unique<CBigSymbol>();
    body->m_description = "Description:  bench";
    for (int i = 0; i < kComponents; ++i) {
        auto* s = new CODSymbolComponent;
        s->SetName(Numbered('S', i));
        body->AddComponent(s);
    }
    for (int i = 0; i < kPorts; ++i) {
        auto p = std::make_unique<CDiagramPortStruct>();
        p->m_name = Numbered('P', i);
        p->m_type = 'A';
        // The ports go round groups 1 to 4, 50 in each: P0 goes to group 1, P5 to group 2 (5 % 4 =
        // 1). Group 0 is not filled here.
        body->Group(1 + i % 4).push_back(std::move(p));
    }
    auto* face = new CDiagramSymbol;
    face->m_varText = "NAME=Gain;TYPE=D;VALUE=1;\r\n";
    if (withCopy) {
        auto copy = Body(false);
        face->SetBody(std::move(copy));
    }
    body->SetFace(face);
    return body;
}

// The first call builds both files, whichever shape it asks for. Callers take the reference before
// their timed loop, so neither building nor writing is measured.
const std::vector<BYTE>& File(bool sheet) {
    static const std::vector<BYTE> exported = WriteMacroFile(*Body(false));
    static const std::vector<BYTE> sheetShape = WriteMacroFile(*Body(true));
    return sheet ? sheetShape : exported;
}

const std::vector<BYTE>& Holder() {
    static const std::vector<BYTE> bytes = [] {
        auto body = Body(false);
        std::vector<BYTE> out;
        {
            // The inner block ends the archive's life before out is returned, so whatever its
            // destructor still does to out comes before the result is taken.
            CArchive ar(out);
            ar.WriteObject(body->GetHolder());
        }
        return out;
    }();
    return bytes;
}

void Setup() {
    // Static because setClock is handed its address and the clock has to outlive this call; every
    // benchmark installs the same one.
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
}

void BM_MacroFileExported(benchmark::State& state) {
    Setup();
    const auto& bytes = File(false);
    for (auto _ : state) {
        // The body goes out of scope inside the iteration, so the time covers destroying the
        // symbols as well as reading them.
        auto body = ReadMacroFile("Bench.khm", bytes);
        benchmark::DoNotOptimize(body.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MacroFileExported)->Unit(benchmark::kMillisecond);

void BM_MacroFileSheetShape(benchmark::State& state) {
    Setup();
    const auto& bytes = File(true);
    for (auto _ : state) {
        auto body = ReadMacroFile("Bench.khm", bytes);
        benchmark::DoNotOptimize(body.get());
    }
    // The rate uses the sheet file's own size. It holds two bodies, so compare bytes per second
    // with the exported shape rather than time per iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MacroFileSheetShape)->Unit(benchmark::kMillisecond);

void BM_PlainHolder(benchmark::State& state) {
    Setup();
    const auto& bytes = Holder();
    for (auto _ : state) {
        // A new archive per iteration starts again at the first byte. The holder is declared last
        // and so is released first, while session and archive still exist.
        CArchive ar{std::span<const BYTE>(bytes)};
        CODLoadSession session;
        SmartPtr<CODComponent> holder(static_cast<CODComponent*>(ar.ReadObject(RUNTIME_CLASS(CODComponent))));
        benchmark::DoNotOptimize(holder.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainHolder)->Unit(benchmark::kMillisecond);

}  // namespace

VLD_BENCHMARK_MAIN()
