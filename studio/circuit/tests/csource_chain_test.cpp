// The C source of a circuit builds the same chain as its compiled object: each circuit is loaded
// on the built-in rack's single-processor device through its object, and then through its C
// source (compiled by the C compiler against the staged headers and called in this process,
// on the same bus device client and rack), and the device's chain is compared word for word.
#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KTco.h"
#include "compiler_support.h"
#include "jDrvc.h"
#include "vld/circuit/csource.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clock.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"

namespace compiler_test {
namespace {

namespace fs = std::filesystem;
using vld::circuit::testing::RecordingMainFrame;


std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Where a circuit goes: the built-in rack's single-processor device over USB, or its
// eight-processor device (rack 2) over the optical card.
struct Target {
    const char* name;
    int device;      // the document's device word
    int rack;        // where the simulator keeps it
    bool optical;
    int sheets;      // one per processor
};
constexpr Target kSingle{"single", 0x10001, 1, false, 1};
constexpr Target kEight{"eight", 0xF0001, 2, true, 2};

// The words of a component's memory, as few characters as a failure can show: how many are not
// zero and a hash of them all.
std::string MemoryWords(const vld::sim::Processor& p, std::uint32_t descriptor, std::uint32_t size) {
    const std::vector<std::uint32_t>* memory = &p.dm;
    std::uint32_t first = descriptor;
    if (descriptor & 0x80000000u) {
        memory = &p.pm;
        first = descriptor & 0x7FFFFFFFu;
    } else if (descriptor >> 24) {
        memory = &p.xm;
        first = descriptor & 0x00FFFFFFu;
    }
    std::uint64_t hash = 14695981039346656037ull;
    std::uint32_t set = 0;
    for (std::uint32_t k = 0; k < size; ++k) {
        const std::size_t at = std::size_t(first) + k;
        const std::uint32_t w = at < memory->size() ? (*memory)[at] : 0u;
        set += w != 0;
        hash = (hash ^ w) * 1099511628211ull;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%u set #%016llX", set, static_cast<unsigned long long>(hash));
    return text;
}

// What the device holds of its chains, a line per processor and per component with what its
// memories hold, as text that a failure shows. The memories of the components at `filled` (the
// ones a source file fills, which only the object loads) are left out.
std::vector<std::string> ChainOnDevice(const Target& target, const std::vector<int>& filled = {}) {
    std::vector<std::string> out;
    char line[112];
    int number = 0;
    for (const vld::sim::Processor& p : vld::sim::instance().device(target.rack, 0)->dsps) {
        std::snprintf(line, sizeof line,
                      "processor %d: rate %d period %08X slices %d dm %08X pm %08X xm %08X", number++,
                      p.rateCode, std::bit_cast<std::uint32_t>(p.period), p.timeSlice, p.dmNext, p.pmNext,
                      p.xmNext);
        std::string head = line;
        for (const auto& [reg, value] : p.cfgRegs) {
            std::snprintf(line, sizeof line, " cfg %u=%u", reg, value);
            head += line;
        }
        out.push_back(head);
        for (const vld::sim::Component& c : p.chain) {
            std::snprintf(line, sizeof line, "%d: type %04X dm %u@%08X pm %u@%08X", c.index, c.type, c.dmSize, c.dmBase,
                          c.pmSize, c.pmBase);
            std::string text = line;
            for (std::size_t w = 0; w < c.params.size(); ++w) {
                // A noise source's seed word is drawn from the clock at each clear of the chain.
                const bool seed = w == 2 && (c.type == 0x62 || c.type == 0x63);
                std::snprintf(line, sizeof line, " %08X", seed ? 0u : c.params[w]);
                text += line;
            }
            const int address = vld::csource::ComponentAddress(number - 1, c.index);
            if (std::find(filled.begin(), filled.end(), address) == filled.end())
                text += " | dm " + MemoryWords(p, c.dmBase, c.dmSize) + " pm " + MemoryWords(p, c.pmBase, c.pmSize);
            out.push_back(text);
        }
    }
    return out;
}

// What a load leaves on the device beside the chain, back as the device starts: each way of
// loading then sets what it sets on a device that holds none of it.
void FreshDevice(const Target& target) {
    for (vld::sim::Processor& p : vld::sim::instance().device(target.rack, 0)->dsps) {
        p.rateCode = p.cfg.rateCode;
        p.period = 0.0f;
        p.cfgRegs.clear();
        p.dm.clear();
        p.pm.clear();
        p.xm.clear();
    }
}

// A value inside the parameter's range that no short decimal text gives back exactly.
float NonRound(const PortSpec& port, std::mt19937& random) {
    const float low = port.m_minimum, high = port.m_maximum;
    const float part = std::uniform_real_distribution<float>(0.11f, 0.47f)(random);
    float v = high > low ? low + (high - low) * part : port.m_default * 1.0371f + 0.1234567f;
    if (port.m_type == 'I' || port.m_type == 'L') v = std::round(v);
    return v;
}

struct Outcome {
    bool loaded = false;
    std::string why;                  // when not
    // The device refused the compiled object (a circuit it cannot hold), and the C alike.
    bool objectRefused = false, sourceRefused = false;
    std::vector<std::string> object;  // the chain as the object built it
    std::vector<std::string> file;    // as the object saved to its file and read back built it
    std::vector<std::string> source;  // the chain as the C built it
    // The same once the circuit runs: the object sends its tables and files again.
    std::vector<std::string> objectRunning, sourceRunning;
};

class CSourceChain : public SuiteStudioTest {
protected:
    // The codes of the single-channel components a chain can pass through: a signal input and
    // a signal output of one channel each.
    std::vector<int> ChainCodes() const {
        std::vector<int> codes;
        for (const auto& [type, code] : studio->codes) {
            const CmpSpec* spec = studio->GetCmpSpec(code);
            if (!spec || (spec->m_kind != 'G' && spec->m_kind != 'P')) continue;
            const PortSpec* in = spec->FindPort("INP", 1);
            const PortSpec* out = spec->FindPort("OUT", 1);
            if (in && out && (in->m_type == 'A' || in->m_type == 'S') && (out->m_type == 'A' || out->m_type == 'S'))
                codes.push_back(code);
        }
        return codes;
    }
    void SetUp() override {
        const char* stage = std::getenv("VLD_STAGE");
        ASSERT_TRUE(stage && *stage);
        stageDir = stage;
        const char* cc = std::getenv("VLD_C_COMPILER");
        ASSERT_TRUE(cc && *cc) << "the build names its C compiler";
        compilerPath = cc;
        ::setenv("VLD_HKLM_FILE", (stageDir / "etc" / "HKLM.reg").c_str(), 1);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        studio->family = 0;
        KTSetStudio(studio);
    }
    void TearDown() override {
        vld::sim::instance().configure(vld::sim::defaultConfig());
        KTSetStudio(nullptr);
    }

    // A fresh document for the device, a sheet on each processor it uses.
    std::unique_ptr<CKTDoc> NewDocument(const Target& target) {
        auto doc = std::make_unique<CKTDoc>();
        for (int p = 0; p < target.sheets; ++p) {
            doc->AddPage();
            if (target.sheets > 1) doc->GetPage(p)->processorMask = static_cast<DWORD>((p + 1) << 16 | 1 << p);
        }
        doc->SetDeviceWord(target.device);
        doc->SetPathName(CString((dir.path() / "circuit.khx").string()));
        frame.optical = target.optical;
        return doc;
    }
    KTSymbol* Place(CKTDoc& doc, int code, int column, int row = 0, int sheet = 0) {
        auto* s = new KTSymbol;
        if (!s->BuildFromSpec(studio->symbols / (studio->tokens.at(code) + ".sym"), code, studio->GetCmpSpec(code))) {
            s->Release();
            return nullptr;
        }
        const CRect b = s->GetBounds();
        s->Translate(40 + column * 300 - b.left, 40 + row * 300 - b.top);
        doc.GetPageModel(sheet)->AppendChild(s);
        return s;
    }
    static CODPortComponent* Port(CODSymbolComponent* s, const std::string& name) {
        for (int i = 0; i < s->GetPortCount(); ++i)
            if (s->GetPort(i)->GetName() == name.c_str()) return s->GetPort(i);
        return nullptr;
    }
    // Links two ports when both are there.
    static bool Link(CKTDoc& doc, KTSymbol* a, const std::string& from, KTSymbol* b, const std::string& to,
                     int sheet = 0) {
        CODPortComponent* p = Port(a, from);
        CODPortComponent* q = Port(b, to);
        if (!p || !q) return false;
        auto* l = new CODLinkComponent;
        l->CreateBetweenPorts(p, q);
        l->SetProperty(CODLineProperties(OD_PROP_LINE));
        doc.GetPageModel(sheet)->AppendChild(l);
        return true;
    }
    // Every value parameter of the symbol set to a non-round value of its range.
    static void SetParameters(KTSymbol* s, const CmpSpec& spec, std::mt19937& random) {
        for (int n = 1; n <= s->GetParCount(); ++n) {
            const PortSpec* port = spec.FindPort("PAR", n);
            if (port && std::string("ASIL").find(port->m_type) != std::string::npos && port->m_type)
                s->SetParameter(n, NonRound(*port, random));
        }
    }

    // Loads the document's circuit through its object, then through its C source, and reads the
    // chain the device holds after each.
    // `fromFiles`: components whose memory a source file fills, which only the object loads.
    Outcome LoadBothWays(CKTDoc& doc, const std::string& name, const Target& target = kSingle,
                         const std::vector<KTSymbol*>& fromFiles = {}) {
        Outcome out;
        frame.output.lines.clear();
        CCircuitCompiler& compiler = doc.GetCompiler();
        if (compiler.Compile(doc) != 1 ||
            compiler.Generate(1, 0, doc.GetRateCode(), doc.GetTSlices(), doc.GetStoredFrequency(),
                              doc.ConfigWords().data(), nullptr) != 1 ||
            !compiler.BuildControlObjects()) {
            out.why = "does not compile: " + ::testing::PrintToString(frame.output.lines);
            return out;
        }
        std::vector<int> filled;
        for (const KTSymbol* f : fromFiles) filled.push_back(f->GetAddress());
        CString text;
        if (compiler.Generate(0, target.device, doc.GetRateCode(), doc.GetTSlices(), doc.GetStoredFrequency(),
                              doc.ConfigWords().data(), &text) != 1) {
            out.why = "no C source";
            return out;
        }
        const int iface = target.optical ? CKTDoc::kInterfaceOptical : CKTDoc::kInterfaceUSB;
        FreshDevice(target);
        if (doc.ConnectDevice() != target.device) {
            out.why = "does not connect: " + ::testing::PrintToString(frame.output.lines);
            return out;
        }
        if (!compiler.LoadCircuit(iface, target.device)) {
            // A circuit the device cannot hold: its C must be refused too.
            out.why = "does not load: " + ::testing::PrintToString(frame.output.lines);
            out.objectRefused = true;
            return LoadSource(doc, name, target, text, filled, out);
        }
        out.object = ChainOnDevice(target, filled);
        EXPECT_TRUE(compiler.RunCircuit()) << name;
        out.objectRunning = ChainOnDevice(target, filled);
        compiler.HaltCircuit();

        // The object as any host reads it from its file.
        const fs::path kho = dir / (name + ".kho");
        EXPECT_TRUE(compiler.SaveObject(CString(kho.c_str()), false)) << name;
        {
            CKTco read;
            FreshDevice(target);
            if (read.ReadCOF(const_cast<char*>(kho.c_str())) && read.Connect(iface, target.device) && read.BuildChain())
                out.file = ChainOnDevice(target, filled);
            else
                ADD_FAILURE() << name << ": the saved object does not load: " << read.GetError();
            read.Halt();
        }

        return LoadSource(doc, name, target, text, filled, out);
    }

    // The second way: the C as a user builds it, as a library whose calls reach this process's
    // client.
    Outcome LoadSource(CKTDoc& doc, const std::string& name, const Target& target, const CString& text,
                       const std::vector<int>& filled, Outcome out) {
        const fs::path unit = dir / (name + ".c"), library = dir / (name + ".so"), log = dir / (name + ".log");
        vld::testing::writeFile(unit, "#include <KTXnames.h>\n" + text.str());
        const std::string compile = Quote(compilerPath) + " -std=c99 -pedantic -fPIC -shared -I" +
                                    Quote((stageDir / "include").string()) + " " + Quote(unit.string()) + " -L" +
                                    Quote((stageDir / "lib64").string()) + " -l:jDrvc.so -Wl,-rpath," + Quote((stageDir / "lib64").string()) + " -o " +
                                    Quote(library.string()) + " >" + Quote(log.string()) + " 2>&1";
        const int status = std::system(compile.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << name << ": the C does not compile\n" << vld::testing::slurp(log) << text.str();
            out.why = "C not compiled";
            return out;
        }
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << name << ": " << ::dlerror();
            out.why = "C not loaded";
            return out;
        }
        using Build = int (*)(int, int, int);
        using Number = int (*)();
        using Text = const char* (*)();
        auto build = reinterpret_cast<Build>(::dlsym(handle, "BuildMyChain"));
        auto rate = reinterpret_cast<Number>(::dlsym(handle, "BuildMyChainSRATE"));
        auto slices = reinterpret_cast<Number>(::dlsym(handle, "BuildMyChainTimeSlices"));
        auto failure = reinterpret_cast<Text>(::dlsym(handle, "BuildMyChainError"));
        EXPECT_TRUE(build && rate && slices && failure) << name;
        // Every word the device gets differs from the object's unless the C sets it.
        if (build && rate && slices && failure) {
            // The C names the document's rate code and time slices for its host, as a host calls it.
            EXPECT_EQ(rate(), doc.GetRateCode()) << name;
            EXPECT_EQ(slices(), doc.GetTSlices()) << name;
            // On a device the bus does not have, the build fails and keeps its reason; the next
            // build goes through.
            EXPECT_NE(build(target.device + 7, rate(), slices()), 0) << name;
            EXPECT_NE(std::string(failure()).find("jBus Error"), std::string::npos) << name << ": " << failure();
            FreshDevice(target);
            const int built = build(target.device, rate(), slices());
            if (out.objectRefused) {
                out.sourceRefused = built != 0;
                out.why += std::string(", the C: ") + failure();
                ::dlclose(handle);
                return out;
            }
            EXPECT_EQ(built, 0) << name << "\n" << failure() << "\n" << text.str();
            EXPECT_STREQ(failure(), "") << name;
        }
        out.source = ChainOnDevice(target, filled);
        EXPECT_EQ(KTXrunchain(target.device), 0) << name;
        out.sourceRunning = ChainOnDevice(target, filled);
        KTXhaltchain(target.device);
        ::dlclose(handle);
        out.loaded = true;
        return out;
    }

    vld::testing::TempDir dir{"csource-chain"};
    vld::time::NoWaitSleeper sleeper;
    vld::time::ScopedSleeper scoped{sleeper};
    RecordingMainFrame frame;
    fs::path stageDir;
    std::string compilerPath;
};

// Every shipped component alone, its value parameters non-round: the C gives the device the
// words the object gives it.
TEST_F(CSourceChain, EveryComponentAloneBuildsTheSameChainBothWays) {
    std::mt19937 random(121);
    int compared = 0;
    std::vector<std::string> skipped;
    for (const auto& [type, code] : studio->codes) {
        const CmpSpec* spec = studio->GetCmpSpec(code);
        if (!spec) continue;
        std::unique_ptr<CKTDoc> doc = NewDocument(kSingle);
        KTSymbol* s = Place(*doc, code, 2);
        if (!s) continue;
        SetParameters(s, *spec, random);
        // A multi-channel input is fed, since a multi-channel component is refused without one.
        const PortSpec* in = spec->FindPort("INP", 1);
        if (in && in->m_type == 'M') {
            KTSymbol* to = Place(*doc, studio->codes.at("MonoToMC"), 1);
            Link(*doc, Place(*doc, studio->codes.at("Const"), 0), "OUT1", to, "INP1");
            Link(*doc, to, "OUT1", s, "INP1");
        }
        const Outcome o = LoadBothWays(*doc, "alone_" + std::to_string(code));
        if (!o.loaded) {
            skipped.push_back(type + ": " + o.why);
            continue;
        }
        ++compared;
        EXPECT_EQ(o.source, o.object) << type;
        EXPECT_EQ(o.file, o.object) << type;
    }
    // Nearly every component stands alone on the device.
    EXPECT_GE(compared, 100) << ::testing::PrintToString(skipped);
}

// Random chains of single-channel components from a fixed seed, each output into the next
// input and now and then an earlier output into a parameter, on each processor the device has a
// sheet for: memories and addresses after a component whose words differ would move.
TEST_F(CSourceChain, RandomCircuitsBuildTheSameChainBothWays) {
    std::mt19937 random(20121);
    const std::vector<int> candidates = ChainCodes();
    ASSERT_GE(candidates.size(), 20u);
    for (const Target& target : {kSingle, kEight}) {
        const std::size_t processors = target.device == kEight.device ? 8 : 1;
        int compared = 0;
        for (int circuit = 0; circuit < 12; ++circuit) {
            std::unique_ptr<CKTDoc> doc = NewDocument(target);
            std::string types;
            std::size_t placedCount = 0;
            for (int sheet = 0; sheet < target.sheets; ++sheet) {
                const int length = std::uniform_int_distribution<int>(3, 10)(random);
                std::vector<KTSymbol*> placed{Place(*doc, studio->codes.at("Const"), 0, 0, sheet)};
                types += "| Const";
                for (int k = 1; k <= length; ++k) {
                    const int code = candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(random)];
                    const CmpSpec& spec = *studio->GetCmpSpec(code);
                    KTSymbol* s = Place(*doc, code, k % 8, k / 8, sheet);
                    ASSERT_TRUE(s);
                    SetParameters(s, spec, random);
                    ASSERT_TRUE(Link(*doc, placed.back(), "OUT1", s, "INP1", sheet));
                    types += std::string(" ") + spec.m_name;
                    // Now and then an earlier output feeds the first parameter: a link block of its own.
                    const PortSpec* par = spec.FindPort("PAR", 1);
                    if (placed.size() > 1 && par && par->m_type == 'A' && random() % 3 == 0) {
                        KTSymbol* from = placed[std::uniform_int_distribution<std::size_t>(0, placed.size() - 2)(random)];
                        Link(*doc, from, "OUT1", s, "PAR1", sheet);
                        types += "<-fed";
                    }
                    placed.push_back(s);
                }
                placedCount += placed.size();
            }
            const Outcome o = LoadBothWays(*doc, std::string(target.name) + "_" + std::to_string(circuit), target);
            if (!o.loaded) continue;
            ++compared;
            // Every component is on the device (a line for each, with the link blocks, and one for
            // each processor).
            EXPECT_GE(o.object.size(), processors + placedCount) << target.name << types;
            EXPECT_EQ(o.source, o.object) << target.name << types;
            EXPECT_EQ(o.file, o.object) << target.name << types;
        }
        EXPECT_GE(compared, 8) << target.name;
    }
}

// What the object sets beside the chain, the C sets too: the circuit's own sample frequency on a
// device whose rate may be any value, its configuration registers, and the values its data
// tables send, as the device holds them once built and once running.
TEST_F(CSourceChain, FrequencyRegistersAndTablesReachTheDeviceBothWays) {
    // The built-in rack's device as one of the types whose rate may be any value.
    vld::sim::Config config = vld::sim::defaultConfig();
    config.racks[0].devices[0].busId = 35 + 3;
    vld::sim::instance().configure(config);
    constexpr Target kAnyRate{"any-rate", 0x30001, 1, false, 1};

    struct Case {
        const char* name;
        float frequency;             // 0: the rate code rules
        std::vector<int> registers;  // configuration words
        float tableValue;            // 0: no table
        int shown = 1;               // the column the table shows; its values are tableValue, -1, 7
    };
    const Case cases[] = {
        {"frequency", 50000.0f, {}, 0.0f},
        {"odd-frequency", 33333.3f, {}, 0.0f},
        {"registers", 0.0f, {static_cast<int>(0x80030005u), 0x00040007, static_cast<int>(0x800A1234u)}, 0.0f},
        {"table", 0.0f, {}, 2.5f},
        {"all", 50000.0f, {static_cast<int>(0x80010002u)}, -0.3f},
        // The column the document holds is the one every way sends, the one it shows.
        {"table-second-column", 0.0f, {}, 2.5f, 2},
        {"table-third-column", 0.0f, {}, 2.5f, 3},
        {"table-column-past-its-end", 0.0f, {}, 2.5f, 4},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CKTDoc> doc = NewDocument(kAnyRate);
        doc->SetRateCode(2);
        doc->SetStoredFrequency(c.frequency);
        std::copy(c.registers.begin(), c.registers.end(), doc->ConfigWords().begin());
        KTSymbol* delay = Place(*doc, studio->codes.at("Delay"), 1);
        KTSymbol* gain = Place(*doc, studio->codes.at("Gain"), 2);
        ASSERT_TRUE(delay && gain);
        delay->SetParameter(1, 10.3f);
        ASSERT_TRUE(Link(*doc, Place(*doc, studio->codes.at("Const"), 0), "OUT1", delay, "INP1"));
        ASSERT_TRUE(Link(*doc, delay, "OUT1", gain, "INP1"));
        ASSERT_TRUE(Link(*doc, gain, "OUT1", Place(*doc, studio->codes.at("Sink"), 3), "INP1"));
        if (c.tableValue != 0.0f) {
            KTSymbol* table = Place(*doc, studio->codes.at("ParTable"), 2, 1);
            ASSERT_TRUE(table);
            table->SetLabelText("Level", TRUE);
            table->m_nTableKind = 1;
            table->m_nColumns = 3;
            table->m_nRows = 1;
            table->m_nCurColumn = c.shown;
            table->m_data[0] = c.tableValue;
            table->m_data[1] = -1.0f;
            table->m_data[2] = 7.0f;
            ASSERT_TRUE(Link(*doc, table, "OUT1", gain, "PAR1"));
        }
        const Outcome o = LoadBothWays(*doc, std::string("set_") + c.name, kAnyRate);
        ASSERT_TRUE(o.loaded) << c.name << ": " << o.why;
        EXPECT_EQ(o.source, o.object) << c.name;
        EXPECT_EQ(o.file, o.object) << c.name;
        EXPECT_EQ(o.sourceRunning, o.objectRunning) << c.name;
        if (c.tableValue != 0.0f) {
            // The gain's first parameter (slot 8), as the C left it: the shown column's value.
            const float sent[] = {c.tableValue, -1.0f, 7.0f, c.tableValue};
            const auto index = static_cast<std::size_t>(gain->GetAddress() & 0xFFF);
            const auto& chain = vld::sim::instance().device(kAnyRate.rack, 0)->dsps[0].chain;
            ASSERT_LT(index - 1, chain.size()) << c.name;
            EXPECT_EQ(chain[index - 1].params[8], std::bit_cast<std::uint32_t>(sent[c.shown - 1])) << c.name;
        }
    }
}


// Random documents over what reaches the device: rate code, time slices, a stored frequency,
// configuration registers, chains of components with non-round values, data tables of every
// shape on float, integer, data-memory and program-memory targets with extreme values and any
// shown column, and a source file. Each is loaded through its object, through the object's file
// read back, and through its C, and the device's chains and memories are compared word for
// word. VLD_CSOURCE_SEED gives another seed; a failure names the seed that made it.
TEST_F(CSourceChain, RandomDocumentsReachTheDeviceAlikeEveryWay) {
    vld::sim::Config config = vld::sim::defaultConfig();
    config.racks[0].devices[0].busId = 35 + 3;  // a device whose rate may be any value
    vld::sim::instance().configure(config);
    constexpr Target kAnyRate{"any-rate", 0x30001, 1, false, 1};

    const char* given = std::getenv("VLD_CSOURCE_SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 0)) : 134u;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VLD_CSOURCE_SEED=" + std::to_string(seed) + " repeats it)");
    // One draw per statement: the operands of one expression or the arguments of one call are
    // evaluated in an order each compiler chooses, and a seed must make one document everywhere.
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    const std::vector<int> chainCodes = ChainCodes();
    ASSERT_GE(chainCodes.size(), 20u);
    const float extremes[] = {0.0f, -0.0f, 1e-40f, 3.4028235e38f, -3.4028235e38f, 1e30f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 0.1f, 123456.78f, -51.4370346f,
                              2.5f, -3.5f, 2147483648.0f, -2147483904.0f, 0.49995f};
    const auto value = [&] {
        return random() % 2 ? extremes[random() % std::size(extremes)]
                            : std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random);
    };

    constexpr int kDocuments = 24;
    int compared = 0, refused = 0;
    for (int n = 0; n < kDocuments; ++n) {
        const Target& target = n % 4 == 3 ? kEight : kAnyRate;
        std::unique_ptr<CKTDoc> doc = NewDocument(target);
        std::string what = std::string(target.name);
        doc->SetRateCode(pick(-1, 5));
        doc->SetTSlices(pick(1, 12));
        if (target.device == kAnyRate.device && random() % 3 == 0)
            doc->SetStoredFrequency(std::uniform_real_distribution<float>(2000.0f, 100000.0f)(random));
        for (int k = pick(0, 3); k > 0; --k) {
            const auto at = static_cast<std::size_t>(pick(0, 24));
            const unsigned high = random() % 5 ? 0x80000000u : 0u;
            const auto middle = static_cast<unsigned>(pick(0, 255));
            const auto low = static_cast<unsigned>(pick(0, 0xFFFF));
            doc->ConfigWords()[at] = static_cast<int>(high | middle << 16 | low);
        }
        what += " rate " + std::to_string(doc->GetRateCode()) + " slices " + std::to_string(doc->GetTSlices());

        // A chain on each sheet.
        for (int sheet = 0; sheet < target.sheets; ++sheet) {
            KTSymbol* last = Place(*doc, studio->codes.at("Const"), 0, 0, sheet);
            ASSERT_TRUE(last);
            for (int k = pick(1, 5); k > 0; --k) {
                const int code = chainCodes[static_cast<std::size_t>(pick(0, static_cast<int>(chainCodes.size()) - 1))];
                KTSymbol* s = Place(*doc, code, 1 + k, 0, sheet);
                ASSERT_TRUE(s);
                SetParameters(s, *studio->GetCmpSpec(code), random);
                ASSERT_TRUE(Link(*doc, last, "OUT1", s, "INP1", sheet));
                last = s;
                what += std::string(" ") + studio->GetCmpSpec(code)->m_name;
            }
        }

        // Tables and a file on the first sheet, each on a component of its own.
        int tables = 0, row = 1;
        std::vector<KTSymbol*> fromFiles;
        const auto table = [&](KTSymbol* to, const char* port, int kind, int columns, int rows) {
            KTSymbol* t = Place(*doc, studio->codes.at("ParTable"), 0, row);
            if (!t) return false;
            t->SetLabelText(("T" + std::to_string(++tables)).c_str(), TRUE);
            t->m_nTableKind = kind;
            t->m_nColumns = columns;
            t->m_nRows = rows;
            t->m_nCurColumn = pick(0, columns + 1);
            const int cells = kind == 6 ? columns * 8 : columns * rows;
            if (static_cast<int>(t->m_data.size()) < cells) t->m_data.resize(static_cast<std::size_t>(cells));
            for (int k = 0; k < cells; ++k)
                t->m_data[static_cast<std::size_t>(k)] = kind == 6 ? static_cast<float>(pick(0, 0xFFFF)) : value();
            what += " table(" + std::string(port) + " kind " + std::to_string(kind) + ", " + std::to_string(columns) +
                    "x" + std::to_string(rows) + ", shown " + std::to_string(t->m_nCurColumn) + ")";
            return Link(*doc, t, "OUT1", to, port);
        };
        const auto fed = [&](const char* type) {
            KTSymbol* s = Place(*doc, studio->codes.at(type), 6, row);
            if (s && std::string(type) != "WaveTable") Link(*doc, Place(*doc, studio->codes.at("Const"), 5, row), "OUT1", s, "INP1");
            return s;
        };
        if (random() % 2) {  // a float parameter
            KTSymbol* gain = fed("Gain");
            ASSERT_TRUE(gain);
            const int kind = pick(1, 5);
            const int columns = pick(1, 4);
            ASSERT_TRUE(table(gain, "PAR1", kind, columns, 1));
            ++row;
        }
        if (random() % 2) {  // an integer parameter and a program memory
            KTSymbol* iir = fed("IIRFilter");
            ASSERT_TRUE(iir);
            const int order = pick(1, 8);
            iir->SetParameter(1, static_cast<float>(order));
            const int kind = pick(1, 5);
            const int columns = pick(1, 3);
            const int rows = pick(1, 2 * order + 2);
            ASSERT_TRUE(table(iir, "PAR2", kind, columns, rows));
            if (random() % 2) {
                const int firstKind = pick(1, 5);
                const int firstColumns = pick(1, 3);
                ASSERT_TRUE(table(iir, "PAR1", firstKind, firstColumns, 1));
            }
            ++row;
        }
        if (random() % 2) {  // a channel-map table into a program memory
            KTSymbol* fir = fed("FIRFilter");
            ASSERT_TRUE(fir);
            const int columns = pick(1, 2);
            fir->SetParameter(1, static_cast<float>(8 * columns - 1 + pick(0, 5)));
            ASSERT_TRUE(table(fir, "PAR2", 6, columns, 8));
            ++row;
        }
        if (random() % 2) {  // a data memory, from a table or from a file
            KTSymbol* wave = fed("WaveTable");
            ASSERT_TRUE(wave);
            const int size = pick(8, 40);
            wave->SetParameter(1, static_cast<float>(size));
            wave->SetParameter(2, static_cast<float>(pick(1, 64)));
            if (random() % 2) {
                const int kind = pick(1, 5);
                const int columns = pick(1, 3);
                const int rows = pick(1, size);
                ASSERT_TRUE(table(wave, "PAR3", kind, columns, rows));
            } else {
                KTSymbol* file = Place(*doc, studio->codes.at("SrcFile"), 0, row);
                ASSERT_TRUE(file);
                const fs::path path = dir / ("wave" + std::to_string(n) + ".f32");
                std::string bytes;
                for (int k = pick(1, size); k > 0; --k) {
                    const float v = value();
                    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
                }
                vld::testing::writeFile(path, bytes);
                file->SetLabelText("Wave", TRUE);
                file->SetStringParameter(1, CString(path.c_str()));
                ASSERT_TRUE(Link(*doc, file, "OUT1", wave, "PAR3"));
                what += " file";
                fromFiles.push_back(wave);
            }
            ++row;
        }

        const std::string name = "random_" + std::to_string(n);
        const Outcome o = LoadBothWays(*doc, name, target, fromFiles);
        if (o.objectRefused) {
            // A document the device cannot hold is no difference of the two ways, unless its C
            // goes where its object did not.
            EXPECT_TRUE(o.sourceRefused) << what << ": " << o.why;
            ++refused;
            continue;
        }
        if (!o.loaded) {
            ADD_FAILURE() << what << ": " << o.why;
            continue;
        }
        ++compared;
        EXPECT_EQ(o.source, o.object) << what;
        EXPECT_EQ(o.file, o.object) << what;
        EXPECT_EQ(o.sourceRunning, o.objectRunning) << what;
    }
    EXPECT_EQ(compared + refused, kDocuments);
    EXPECT_GE(compared, kDocuments * 3 / 4) << refused << " documents the device cannot hold";
}

}  // namespace
}  // namespace compiler_test
