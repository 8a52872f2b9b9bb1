// The compiled circuit on its device: saving the object, building and starting the chain,
// running and halting it, sending data tables and source files, saving tag data to files, the
// run-time displays of a sheet and the value behind a port.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "KTco.h"
#include "vld/circuit/cmpspec.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/link.h"
#include "vld/diagram/symbol.h"
#include "vld/pci.h"
#include "vld/replacingfile.h"
#include "vld/usb.h"

#include <stdlib.h>
#include <unistd.h>

namespace {

// Whether the interface reaches the simulated racks rather than hardware.
bool OnSimulatedRack(int interfaceCode) {
    if (interfaceCode == CKTDoc::kInterfaceOptical) return &vld::pci::sdk() == &vld::pci::simulatedSdk();
    return &vld::usb::driver() == &vld::usb::simulatedDriver();
}

// The library takes names as writable C strings; object names are shorter than 32 characters.
class Name {
public:
    explicit Name(const CString& text) {
        const std::size_t n = std::min(text.str().size(), sizeof m_text - 1);
        std::memcpy(m_text, text.GetString(), n);
        m_text[n] = 0;
    }
    operator char*() { return m_text; }

private:
    char m_text[64];
};

// What a value display shows while it has no value.
constexpr const char* kNoValue = "----";

// The components a run-time command names: the one pressed, else all of the name ("*" all).
bool Matches(const CString& wanted, const KTSymbol* only, const KTSymbol* symbol) {
    return only ? symbol == only : wanted == "*" || wanted == symbol->GetLabel();
}

CString FormatValue(const char* format, float value) {
    CString text;
    text.Format(format, static_cast<double>(value));
    return text;
}

// Raw little-endian 32-bit floats.
bool WriteFloats(std::FILE* file, const std::vector<float>& values) {
    if constexpr (std::endian::native == std::endian::little) {
        return values.empty() || std::fwrite(values.data(), sizeof(float), values.size(), file) == values.size();
    } else {
        for (float v : values) {
            const uint32_t w = std::bit_cast<uint32_t>(v);
            const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                        static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
            if (std::fwrite(b, 1, 4, file) != 4) return false;
        }
        return true;
    }
}

// Signed little-endian samples of the read buffer as floats. The refresh runs on every tick
// over up to 10,000 samples: on hosts that have them, wide vector units do the conversion.
template <class T>
inline __attribute__((always_inline)) void Convert(const unsigned char* __restrict from, float* __restrict to,
                                                   std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, from + i * sizeof(T), sizeof(T));
            to[i] = static_cast<float>(v);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            uint32_t w = 0;
            for (std::size_t b = 0; b < sizeof(T); ++b) w |= uint32_t(from[i * sizeof(T) + b]) << (8 * b);
            to[i] = static_cast<float>(static_cast<T>(w));
        }
    }
}

#define VLD_CONVERTER(name, type)                                                                       \
    __attribute__((target_clones("avx2", "default"))) void name(const unsigned char* from, float* to, std::size_t n) { \
        Convert<type>(from, to, n);                                                                     \
    }
VLD_CONVERTER(ConvertInt32, int32_t)
VLD_CONVERTER(ConvertInt16, int16_t)
VLD_CONVERTER(ConvertInt8, int8_t)
#undef VLD_CONVERTER

}  // namespace

// ================================ links ================================

struct CCircuitCompiler::RunningChain {
    // The chain's own object: made from the built object by the load that built the chain.
    std::unique_ptr<CKTco> object;
    std::vector<RunningItem> items;
    int device = 0;
    // What the displays and port tips were told, once each, by sheet, identity and text; an
    // empty text stands for a read that failed, told again only after a good read.
    std::set<std::tuple<unsigned, int, std::string>> told;
    // The port tips' probe tags, made in this chain's object: a compile leaves them be.
    std::vector<ProbedPort> probePorts;  // parallel: the port and its probe tag
    std::vector<CString> probeTags;
};

void CCircuitCompiler::SetRunDocument(CKTDoc* document) { m_runDocument = document; }

CKTco* CCircuitCompiler::GetBuiltObject() const { return m_runDocument ? &m_runDocument->GetKTco() : m_runTarget; }

CKTco* CCircuitCompiler::GetRunTarget() const {
    return m_running && m_running->object ? m_running->object.get() : GetBuiltObject();
}

int CCircuitCompiler::RunningDevice() const { return m_running ? m_running->device : 0; }

namespace {
// The serial of the sheet a symbol stands on, 0 when it stands on none of the document's.
unsigned SheetSerialOf(const CKTDoc* doc, const CODComponent* symbol) {
    if (!doc || !symbol) return 0;
    const CODComponent* parent = symbol->GetParent();
    for (int i = 0; parent && i < doc->GetPageCount(); ++i)
        if (const SheetPage* page = doc->GetPage(i); page->model.get() == parent) return page->serial;
    return 0;
}

// Every symbol standing on the document's sheets.
template <class F>
void ForEachSymbol(const CKTDoc* doc, F f) {
    for (int i = 0; doc && i < doc->GetPageCount(); ++i) {
        const SheetPage* page = doc->GetPage(i);
        CKTModel& sheet = *page->model;
        for (int k = 0; k < sheet.GetChildCount(); ++k)
            if (auto* s = dynamic_cast<KTSymbol*>(sheet.GetChild(k))) f(s, page->serial);
    }
}

// A copy of a compiled object, made the way it is saved and read.
std::unique_ptr<CKTco> CopyObject(CKTco& from, std::string& why) {
    std::string folder = (std::filesystem::temp_directory_path() / "vld-chain-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        why = std::string("The circuit could not be copied: ") + std::strerror(errno) + ".";
        return nullptr;
    }
    const std::string file = (std::filesystem::path(folder) / "chain.kho").string();
    std::string name = file;
    auto copy = std::make_unique<CKTco>();
    const bool copied = from.SaveFile(name.data()) && copy->ReadCOF(name.data());
    if (!copied) why = from.GetFileFailure().empty() ? "The circuit could not be copied." : from.GetFileFailure();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!copied) return nullptr;
    return copy;
}
}  // namespace

namespace {
// The components the run-time commands read or send through: what each reads or drives is kept.
bool IsRunTimeHelper(int code) {
    return code == KTSymbol::kDataTable || code == KTSymbol::kSourceFile || code == KTSymbol::kTagFile ||
           code == KTSymbol::kValueDisplay || code == KTSymbol::kPlot;
}
}  // namespace

std::vector<LinkedEnd> CCircuitCompiler::linksOf(const KTSymbol* symbol) const {
    std::vector<LinkedEnd> ends;
    const CODComponent* sheet = symbol ? symbol->GetParent() : nullptr;
    for (int k = 0; sheet && k < sheet->GetChildCount(); ++k) {
        auto* link = dynamic_cast<CODLinkComponent*>(sheet->GetChild(k));
        if (!link) continue;
        const bool incoming = link->GetEndSymbol() == symbol;
        if (!incoming && link->GetStartSymbol() != symbol) continue;
        const auto* other = dynamic_cast<const KTSymbol*>(incoming ? link->GetStartSymbol() : link->GetEndSymbol());
        const CODPortComponent* own = incoming ? link->GetEndPort() : link->GetStartPort();
        const CODPortComponent* far = incoming ? link->GetStartPort() : link->GetEndPort();
        LinkedEnd e;
        e.own = own ? own->GetName() : CString();
        e.incoming = incoming;
        if (other) {
            e.sheet = SheetSerialOf(m_runDocument, other);
            e.id = other->GetId();
            e.code = CodeOf(other);
            e.label = other->GetLabel();
        }
        e.port = far ? far->GetName() : CString();
        ends.push_back(std::move(e));
    }
    const auto key = [](const LinkedEnd& e) {
        return std::make_tuple(e.own.str(), e.incoming, e.sheet, e.id, e.code, e.port.str());
    };
    std::sort(ends.begin(), ends.end(), [&](const LinkedEnd& a, const LinkedEnd& b) { return key(a) < key(b); });
    return ends;
}

void CCircuitCompiler::recordBuild() {
    // Only the document's own object is loaded: a caller's sink records nothing.
    if (!m_sink || m_sink != m_ownSink.get()) return;
    BuiltRecord built;
    const auto item = [&](const KTSymbol* s) {
        RunningItem i;
        i.sheet = SheetSerialOf(m_runDocument, s);
        i.id = s->GetId();
        i.code = CodeOf(s);
        i.label = s->GetLabel();
        return i;
    };
    // Every display, table, source file and tag file of the sheets, with what it reads or
    // drives; one the build gave nothing to (unlinked) is known to have stood there.
    std::set<const KTSymbol*> recorded;
    const auto helper = [&](const KTSymbol* s) -> RunningItem& {
        recorded.insert(s);
        RunningItem i = item(s);
        if (i.sheet != 0) i.links = linksOf(s);
        built.items.push_back(std::move(i));
        return built.items.back();
    };
    for (const auto& r : m_targets) {
        const KTSymbol* s = r->helper;
        if (!s) continue;
        const int code = CodeOf(s);
        if (code != KTSymbol::kDataTable && code != KTSymbol::kSourceFile) continue;
        helper(s).shape = r->built;
    }
    for (const auto& r : m_probes)
        if (r->helper) helper(r->helper).tag = r->name;
    // The circuit's components, where the port probes find them on the device: only those this
    // build placed. An address a symbol kept from its file (an older counter's) places it nowhere.
    std::set<const KTSymbol*> placed;
    for (int i = 0; i < m_orderedCount; ++i)
        if (const CKTSymbolNode* n = m_ordered[static_cast<std::size_t>(i)]) placed.insert(n->symbol);
    ForEachSymbol(m_runDocument, [&](KTSymbol* s, unsigned) {
        if (IsRunTimeHelper(CodeOf(s)) && !recorded.count(s)) helper(s);
        if (s->GetAddress() == 0 || !placed.count(s)) return;
        RunningItem i = item(s);
        i.address = s->GetAddress();
        i.links = linksOf(s);
        built.items.push_back(std::move(i));
    });
    built.probeCounter = m_probeCounter;
    m_built = std::move(built);
}

KTSymbol* CCircuitCompiler::symbolOf(const RunningItem& item) const {
    KTSymbol* found = nullptr;
    if (item.sheet == 0) return nullptr;
    ForEachSymbol(m_runDocument, [&](KTSymbol* s, unsigned sheet) {
        if (!found && item.Is(sheet, s->GetId(), CodeOf(s))) found = s;
    });
    return found;
}

const RunningItem* CCircuitCompiler::runningItemOf(const KTSymbol* symbol) const {
    if (!m_running || !symbol) return nullptr;
    const unsigned sheet = SheetSerialOf(m_runDocument, symbol);
    const int id = symbol->GetId(), code = CodeOf(symbol);
    for (const RunningItem& i : m_running->items)
        if (i.address == 0 && i.Is(sheet, id, code)) return &i;
    return nullptr;
}

void CCircuitCompiler::tellNotRunning(const KTSymbol* symbol, const CString& line, bool once) {
    if (line.IsEmpty()) return;
    if (once && m_running &&
        !m_running->told.insert({SheetSerialOf(m_runDocument, symbol), symbol->GetId(), line.str()}).second)
        return;
    tellAbout(symbol, line, false);
}

bool CCircuitCompiler::IsCircuitLoaded() const {
    return m_runDocument ? (m_runDocument->GetState() & CKTDoc::kLoaded) != 0 : m_loaded;
}

void CCircuitCompiler::resetRunState() {
    m_displayTurn = 0;
    m_plotTagSizes.clear();
    // A compile empties the Build pane: what it told of the chain is told again.
    if (m_running) m_running->told.clear();
}

// ================================ saving and loading ================================

bool CCircuitCompiler::SaveObject(const CString& path, bool append) {
    CKTco* co = GetBuiltObject();
    // Any length the system can create: its own limits refuse the rest.
    bool ok = co && !path.IsEmpty();
    if (ok) {
        std::string file = path.str();
        ok = (append ? co->AppendFile(file.data()) : co->SaveFile(file.data())) != 0;
    }
    if (!ok) {
        tellAbout(nullptr, "Trouble creating file: " + path, true);
        // The system's reason on the next line, as the command-line compiler tells it.
        if (co && !co->GetFileFailure().empty())
            tellAbout(nullptr, CString(co->GetFileFailure().c_str()), true);
    }
    return ok;
}

bool CCircuitCompiler::LoadCircuit(int interfaceCode, int device) {
    CKTco* builtObject = GetBuiltObject();
    // The chain runs from a copy of the built object of its own: no later build, save or edit
    // changes or frees what its run-time commands read. The copy takes the built object's
    // connection; whatever the load ends in, the chain the device held before is gone.
    m_running.reset();
    resetRunState();
    auto running = std::make_shared<RunningChain>();
    std::string copyFailure;
    if (builtObject) running->object = CopyObject(*builtObject, copyFailure);
    CKTco* co = running->object.get();
    if (co && builtObject->GetTargetDev() > 0) co->Connect(interfaceCode, builtObject->GetTargetDev());
    const auto errorText = [&] {
        if (!copyFailure.empty()) tellAbout(nullptr, CString(copyFailure.c_str()), true);
        if (co && co->HasError() && *co->GetError()) {
            tellAbout(nullptr, co->GetError(), true);
            // The reason stays where callers of the object look for it.
            if (builtObject) builtObject->SetError(co->GetError());
        }
    };
    const auto setLoaded = [&](bool loaded) {
        m_loaded = loaded;
        if (!m_runDocument) return;
        if (loaded)
            m_runDocument->SetStateBits(CKTDoc::kLoaded);
        else
            m_runDocument->ClearStateBits(CKTDoc::kLoaded);
    };

    writeLine("");
    writeLine("---------      Loading Circuit     --------");
    int built = co ? co->BuildChain() : 0;
    if (!built && co && m_runDocument) {
        // The device may not be connected yet: once more, on the document's own device. An
        // object already on it gains nothing from connecting again, and building again would
        // run its start-up scripts a second time: one the user stopped would start over.
        const int own = m_runDocument->GetDeviceWord() ? m_runDocument->GetDeviceWord() : co->GetDefDevice();
        IKTMainFrame* frame = KTGetMainFrame();
        const int iface = frame && frame->IsOpticalInterface() ? CKTDoc::kInterfaceOptical : CKTDoc::kInterfaceUSB;
        if (co->GetTargetDev() != own && co->Connect(iface, m_runDocument->GetDeviceWord())) built = co->BuildChain();
    }
    if (!built) {
        tellAbout(nullptr, "Failed to load the circuit into device", true);
        errorText();
        // Devices of several processors are reached only through the optical interface: the
        // driver's code alone would not tell the user why.
        if (m_runDocument && interfaceCode != CKTDoc::kInterfaceOptical &&
            CKTDoc::IsMultiProcessorType((m_runDocument->GetDeviceWord() >> 16) & 0xFF))
            tellAbout(
                nullptr,
                "The document's device is on the optical interface, which this run of the studio did not "
                "start: start the studio with /GB to use it.",
                true);
        if (m_pane) m_pane->ShowPage(0, true);
        setLoaded(false);
        return false;
    }
    writeLine("Done");
    writeLine("");
    writeLine("---------      Starting Circuit     --------");
    if (!co->Connect(interfaceCode, device)) {
        tellAbout(nullptr, "Failed to start the circuit", true);
        if (m_pane) m_pane->ShowPage(0, true);
        errorText();
        setLoaded(false);
        return false;
    }
    writeLine("Done");
    // The values its displays show are only those the host wrote there.
    if (OnSimulatedRack(interfaceCode))
        writeLine("The device is on a simulated rack: it keeps the chain and the values written to it, "
                  "but does not compute the circuit.");
    running->device = device;
    if (m_built) {
        running->items = m_built->items;
        m_probeCounter = std::max(m_probeCounter, m_built->probeCounter);
    }
    m_running = std::move(running);
    setLoaded(true);
    return true;
}

bool CCircuitCompiler::RunCircuit() {
    CKTco* co = GetRunTarget();
    if (!co) return false;
    // Whatever chain the device holds is not this circuit until it has been loaded: neither
    // it nor this circuit's tables are touched.
    if (!IsCircuitLoaded()) {
        tellAbout(nullptr, "The circuit is not loaded into the device", true);
        return false;
    }
    if (m_runDocument) {
        const int device = m_runDocument->GetConnectedDevice();
        SendDataTables(device, "*");
        LoadSourceFiles(device, "*");
    }
    return co->Run() != 0;
}

bool CCircuitCompiler::HaltCircuit() {
    // The document's device is halted: its chain's object when the chain runs there (or the
    // document is connected to none), else the document's object, connected to it.
    const int connected = m_runDocument ? m_runDocument->GetConnectedDevice() : 0;
    const bool there = m_running && (connected == 0 || m_running->device == connected);
    CKTco* co = there ? GetRunTarget() : GetBuiltObject();
    return co && co->Halt() != 0;
}

// ================================ tables, files and tag data ================================

// The build names a table or source file after its symbol's display label, and the object
// hands out the one it holds under a name: looked up when needed, never kept, since the next
// build's ClearAll deletes them.
namespace {
bool Holds(CKTco& co, const char* kind, const CString& name) {
    char kindName[16];
    std::snprintf(kindName, sizeof kindName, "%s", kind);
    for (int i = 1, n = co.GetNumOf(kindName); i <= n; ++i)
        if (name.CompareNoCase(co.GetNameOf(kindName, i)) == 0) return true;
    return false;
}
}  // namespace

KTpartable* CCircuitCompiler::tableOf(const CString& label) const {
    CKTco* co = GetRunTarget();
    if (!co || !Holds(*co, "ParTable", label)) return nullptr;
    Name name(label);
    return co->NewParTable(name, KTSymbol::kDataTable);
}

KTsrcfile* CCircuitCompiler::sourceFileOf(const CString& label) const {
    CKTco* co = GetRunTarget();
    if (!co || !Holds(*co, "SrcFile", label)) return nullptr;
    Name name(label);
    return co->NewSrcFile(name, KTSymbol::kSourceFile);
}

void CCircuitCompiler::reportNotSent(const KTSymbol* about, const CString& line) {
    tellAbout(about, line, true);
    // The objects leave the bus device client's error pending: taken here, it is told and
    // fails no later call.
    CKTco* co = GetRunTarget();
    if (!co) return;
    char none[1] = "";
    co->SetError(none);
    if (co->HasError()) tellAbout(nullptr, co->GetError(), true);
}

namespace {
// The components at the far ends of the links, by name: "nothing" for none.
CString Named(const std::vector<LinkedEnd>& ends) {
    CString names;
    for (const LinkedEnd& e : ends) {
        if (!names.IsEmpty()) names += " and ";
        names += e.label.IsEmpty() ? CString("an unnamed component") : e.label;
    }
    return names.IsEmpty() ? CString("nothing") : names;
}
}  // namespace

CString CCircuitCompiler::ownValueAt(const KTSymbol* symbol, const char* port) const {
    const std::string_view name(port);
    const CmpSpec* spec = SpecOf(symbol);
    if (!spec || name.size() != 4 || name.substr(0, 3) != "PAR" || name[3] < '0' || name[3] > '9')
        return CString();
    const PortSpec* p = spec->FindPort("PAR", name[3] - '0');
    if (!p) return CString();
    const std::string qualifier(p->m_qualifier, strnlen(p->m_qualifier, sizeof p->m_qualifier));
    return CString("its own ") + (qualifier.empty() ? std::string(name).c_str() : qualifier.c_str());
}

CString CCircuitCompiler::runningDifference(const KTSymbol* symbol, const RunningItem* running, const char* port) const {
    const int code = CodeOf(symbol);
    const bool display = code == KTSymbol::kValueDisplay || code == KTSymbol::kPlot;
    const char* kind = display                         ? "display"
                       : code == KTSymbol::kDataTable  ? "data table"
                       : code == KTSymbol::kSourceFile ? "source file"
                       : code == KTSymbol::kTagFile    ? "tag file"
                                                       : "component";
    const char* verb = code == KTSymbol::kDataTable ? "send" : code == KTSymbol::kSourceFile ? "load"
                       : code == KTSymbol::kTagFile ? "save" : "show";
    const CString named = CString("The ") + kind + " " + symbol->GetLabel();
    const CString build = CString(": build the circuit to ") + verb + " it.";
    if (!running) return named + " was placed after the circuit was built" + build;
    // A circuit component's name is no part of what its ports read on the device.
    if (!port && running->label != symbol->GetLabel())
        return named + " runs as " + running->label + " until the circuit is built again" + build;
    // What it reads or drives: a port tip only what its port reads, the helpers all their links.
    std::vector<LinkedEnd> now = linksOf(symbol), then = running->links;
    if (port) {
        const auto other = [&](const LinkedEnd& e) { return !e.incoming || e.own != port; };
        std::erase_if(now, other);
        std::erase_if(then, other);
    }
    if (now != then) {
        const bool drives = code == KTSymbol::kDataTable || code == KTSymbol::kSourceFile;
        const char* still = code == KTSymbol::kDataTable    ? "sends it to "
                            : code == KTSymbol::kSourceFile ? "loads it into "
                            : code == KTSymbol::kTagFile    ? "saves "
                                                            : "shows ";
        const CString at = port ? CString(" at ") + port : CString();
        // An unlinked parameter port reads the component's own value; an unlinked input reads
        // nothing the record knows of, so the device's side goes unsaid.
        const CString own = port ? ownValueAt(symbol, port) : CString();
        const auto reads = [&](const std::vector<LinkedEnd>& ends) {
            return ends.empty() && !own.IsEmpty() ? own : Named(ends);
        };
        const CString nowReads = named + (drives ? " now drives " : " now reads ") + reads(now) + at;
        if (port && then.empty() && own.IsEmpty()) return nowReads + build;
        return nowReads + "; the device still " + still + reads(then) + " until the circuit is built.";
    }
    if (code == KTSymbol::kDataTable) {
        DataTableShape shape;
        if (!running->shape || !TableShape(symbol, shape.kind, shape.columns, shape.rows))
            return named + " was placed after the circuit was built" + build;
        if (shape.columns != running->shape->columns || shape.rows != running->shape->rows)
            return named + " has other rows or columns than when the circuit was built" + build;
        if (shape.kind != running->shape->kind)
            return named + " is of another kind than when the circuit was built" + build;
    }
    return CString();
}

namespace {
// Whether the loaded object holds something for the item: the build made a table, source file
// or tag of it, and did not only know it stood on the sheet unlinked.
bool HeldByObject(const RunningItem& i) {
    if (i.code == KTSymbol::kDataTable) return i.shape.has_value();
    if (i.code == KTSymbol::kSourceFile) return !i.links.empty();
    return !i.tag.IsEmpty();
}
}  // namespace

int CCircuitCompiler::sendTable(int device, KTSymbol* s) {
    const RunningItem* running = runningItemOf(s);
    if (const CString why = runningDifference(s, running); !why.IsEmpty()) {
        tellAbout(s, why, false);
        return kTableNeedsBuild;
    }
    KTpartable* table = HeldByObject(*running) ? tableOf(running->label) : nullptr;
    if (!table) return 1;
    // The object's copy takes the values the symbol holds now: a table edited while the
    // circuit runs reaches the device as edited. Its targets' room is the build's, so a table
    // of another shape waits for the next build (runningDifference says so).
    KTcoSink sink(*GetRunTarget());
    FillDataTable(sink, sink.NewParTable(running->label.GetString(), KTSymbol::kDataTable), s);
    table->SelectCol(SentColumn(s));
    if (!table->Send2Target(device, 0.0f, -1)) {
        reportNotSent(s, "Failed to send the data table: " + s->GetLabel());
        return 0;
    }
    return 1;
}

int CCircuitCompiler::SendDataTables(int device, const CString& name, const KTSymbol* only) {
    int result = 1;
    if (!m_running) return result;
    // The tables the document holds: each is sent as it is now to the table that runs for it.
    ForEachSymbol(m_runDocument, [&](KTSymbol* s, unsigned) {
        if (CodeOf(s) != KTSymbol::kDataTable || !Matches(name, only, s)) return;
        const int sent = sendTable(device, s);
        if (sent == 0) result = 0;
        else if (sent == kTableNeedsBuild && result == 1) result = kTableNeedsBuild;
    });
    // The running tables no sheet holds (deleted since, or inside a macro) are sent as they were
    // loaded.
    if (only || name != "*") return result;
    for (const RunningItem& i : m_running->items) {
        if (i.code != KTSymbol::kDataTable || i.address != 0 || !HeldByObject(i) || symbolOf(i)) continue;
        if (KTpartable* table = tableOf(i.label); table && !table->Send2Target(device, 0.0f, -1)) {
            reportNotSent(nullptr, "Failed to send the data table: " + i.label);
            result = 0;
        }
    }
    return result;
}

int CCircuitCompiler::LoadSourceFiles(int device, const CString& name, const KTSymbol* only) {
    int result = 1;
    if (!m_running) return result;
    ForEachSymbol(m_runDocument, [&](KTSymbol* s, unsigned) {
        if (CodeOf(s) != KTSymbol::kSourceFile || !Matches(name, only, s)) return;
        const RunningItem* running = runningItemOf(s);
        if (const CString why = runningDifference(s, running); !why.IsEmpty()) {
            tellAbout(s, why, false);
            result = 0;
            return;
        }
        KTsrcfile* file = HeldByObject(*running) ? sourceFileOf(running->label) : nullptr;
        if (!file) return;
        // The file the component names now: one chosen since the build is the one loaded.
        std::string fileName = s->GetStringParameter(1).str();
        char noFolder[1] = "";
        file->Set(fileName.data(), noFolder, KTToInt(s->GetParameter(2)), KTToInt(s->GetParameter(3)));
        if (!file->LoadFile(device, -1, 0)) {
            reportNotSent(s, "Failed to load the source file: " + s->GetLabel());
            result = 0;
        }
    });
    if (only || name != "*") return result;
    for (const RunningItem& i : m_running->items) {
        if (i.code != KTSymbol::kSourceFile || i.address != 0 || !HeldByObject(i) || symbolOf(i)) continue;
        if (KTsrcfile* file = sourceFileOf(i.label); file && !file->LoadFile(device, -1, 0)) {
            reportNotSent(nullptr, "Failed to load the source file: " + i.label);
            result = 0;
        }
    }
    return result;
}

int CCircuitCompiler::SaveTagData(int, const CString& name, const KTSymbol* only) {
    CKTco* co = GetRunTarget();
    if (!co) return 0;
    // Relative names belong to the document's folder, whatever the process's folder is.
    std::filesystem::path folder;
    if (m_runDocument && !m_runDocument->GetPathName().IsEmpty())
        folder = std::filesystem::path(m_runDocument->GetPathName().str()).parent_path();

    int result = 1;
    std::vector<std::pair<KTSymbol*, CString>> tagFiles;
    ForEachSymbol(m_runDocument, [&](KTSymbol* s, unsigned) {
        if (CodeOf(s) != KTSymbol::kTagFile || !Matches(name, only, s)) return;
        const RunningItem* running = runningItemOf(s);
        if (const CString why = runningDifference(s, running); !why.IsEmpty())
            tellNotRunning(s, why, false), result = 0;
        else if (HeldByObject(*running))
            tagFiles.emplace_back(s, running->tag);
    });
    for (const auto& [symbol, tagName] : tagFiles) {
        Name tag(tagName);
        long long count = KTToInt(symbol->GetParameter(2));
        const long long start = KTToInt(symbol->GetParameter(3));
        const bool append = KTToInt(symbol->GetParameter(4)) != 0;
        const long long size = co->GetTagSize(tag);
        bool failed = start < 0;
        if (count == 0) {
            failed = failed || size == start;
            count = size - start;
        }
        // The read must lie inside the tag: a longer one fails on the device after the buffer
        // for it was made.
        if (failed || count < 0 || start + count > size) {
            tellAbout(symbol, "Failed to read the tag data of: " + symbol->GetLabel(), true);
            return 0;
        }
        std::vector<float> values(static_cast<std::size_t>(count));
        if (count > 0 && !co->ReadTag(tag, values.data(), static_cast<int>(start), static_cast<int>(count))) {
            tellAbout(symbol, "Failed to read the tag data of: " + symbol->GetLabel(), true);
            result = 0;
            continue;
        }
        std::filesystem::path file(symbol->GetStringParameter(1).str());
        if (file.is_relative() && !folder.empty()) file = folder / file;
        const CString shown(file.string());
        // A data file that names a document open in a tab would turn its file into numbers
        // under it: refused as a save onto it is, and told.
        if (!CKTDoc::MayReplaceFile(shown, nullptr, true)) {
            result = 0;
            continue;
        }
        if (!append) {
            // A file written anew replaces the old one the one way files are: a failed write
            // leaves what the last run wrote.
            char* bytes = nullptr;
            std::size_t length = 0;
            std::FILE* memory = ::open_memstream(&bytes, &length);
            bool made = memory && WriteFloats(memory, values);
            if (memory && std::fclose(memory) != 0) made = false;
            vld::ReplacingFile replacing(file);
            const bool opened = made && replacing.Open();
            const bool written =
                opened && replacing.Write(std::string_view(bytes ? bytes : "", length)) && replacing.Commit();
            std::free(bytes);
            if (!written) {
                tellAbout(symbol, (opened ? "Trouble writing file: " : "Trouble creating file: ") + shown,
                          true);
                const std::string why = made ? replacing.Reason()
                                             : std::string("The file could not be written: ") + std::strerror(ENOMEM) + ".";
                if (!why.empty()) tellAbout(nullptr, CString(why.c_str()), true);
                result = 0;
            }
            continue;
        }
        std::FILE* out = std::fopen(file.c_str(), "ab");
        if (!out) {
            const int error = errno;
            tellAbout(symbol, "Trouble creating file: " + shown, true);
            tellAbout(
                nullptr,
                CString((std::string("The file could not be opened: ") + std::strerror(error) + ".").c_str()),
                true);
            result = 0;
            continue;
        }
        errno = 0;
        bool written = WriteFloats(out, values);
        int error = written ? 0 : errno;
        if (std::fclose(out) != 0) {
            if (written) error = errno;
            written = false;
        }
        if (!written) {
            tellAbout(symbol, "Trouble writing file: " + shown, true);
            tellAbout(nullptr,
                      CString((std::string("The file could not be written: ") +
                               std::strerror(error ? error : EIO) + ".")
                                  .c_str()),
                      true);
            result = 0;
        }
    }
    return result;
}

// ================================ run-time displays ================================

std::vector<int> CCircuitCompiler::BuildTurnTable(const std::vector<int>& weights) {
    std::vector<int> table;
    buildTurnTable(weights, table);
    return table;
}

void CCircuitCompiler::buildTurnTable(const std::vector<int>& weights, std::vector<int>& table) {
    long long total = 0;
    for (int w : weights) total += w;
    const int length = static_cast<int>(std::clamp<long long>(total, kMinTurns, kMaxTurns));
    table.assign(static_cast<std::size_t>(length), -1);
    for (std::size_t j = 0; j < weights.size(); ++j) {
        const int w = weights[j];
        for (int k = 0; k < w; ++k) {
            int at = static_cast<int>(static_cast<double>(length) / w * k + 0.5);
            // The first empty entry from there on; a full table takes no more.
            int tries = 0;
            while (tries < length && table[static_cast<std::size_t>(at % length)] >= 0) {
                ++at;
                ++tries;
            }
            if (tries == length) return;
            table[static_cast<std::size_t>(at % length)] = static_cast<int>(j);
        }
    }
}

bool CCircuitCompiler::readValue(const CString& tagName, float& value) {
    CKTco* co = GetRunTarget();
    if (!co) return false;
    // The object keeps its last failure's text: emptied first, a text after the read is this
    // read's failure.
    char none[1] = "";
    co->SetError(none);
    Name tag(tagName);
    value = co->GetTagVal(tag);
    return value != 0.0f || !co->HasError();
}

// 1 when the plot's samples were read into its data array, 0 when there was nothing to read,
// -1 when the read failed.
int CCircuitCompiler::readPlot(KTSymbol* plot, const CString& tagName) {
    if (plot->m_colValues.size() < 3) return 0;
    const int start = KTToInt(plot->m_colValues[2]);
    const int count = std::min(KTToInt(plot->m_colValues[1]), kMaxPlotSamples);
    int format = KTToInt(plot->GetParameter(3));
    if (format < 0 || format > 3) format = 0;
    const long long channels = std::max(KTToInt(plot->GetParameter(4)), 1);
    if (start < 0 || count <= 0) return 0;

    // 16- and 8-bit samples come two and four to a word. The samples are bounded by the plot's
    // own limit and its data array, the words by the read buffer.
    const int shift = format >= 2 ? format - 1 : 0;
    const long long perWord = 1LL << shift;
    const long long samples =
        std::min({channels * count, static_cast<long long>(kMaxPlotSamples), static_cast<long long>(plot->m_data.size()),
                  kPlotBufferWords * perWord});
    if (samples <= 0) return 0;
    long long words = (samples + perWord - 1) / perWord;
    const long long first = channels * (start >> shift);
    if (first > INT_MAX) return 0;

    // A window past the buffer's end reads the part the buffer holds, and the plot shows that
    // part; a read past the end would be refused.
    Name tag(tagName);
    CKTco* co = GetRunTarget();
    auto known = m_plotTagSizes.find(tagName.str());
    if (known == m_plotTagSizes.end()) {
        const int size = co->GetTagSize(tag);
        if (size <= 0) return -1;
        known = m_plotTagSizes.emplace(tagName.str(), size).first;
    }
    const long long size = known->second;
    plot->m_plotBufferWords = known->second;
    words = std::min(words, std::max(size - first, 0LL));
    const long long held = std::min(samples, words * perWord);
    if (held < samples) {
        plot->m_plotHeld = static_cast<int>(held);
        if (held <= 0) return 1;
    } else {
        plot->m_plotHeld = -1;
    }

    float* buffer = m_plotBuffer.get();
    if (!co->ReadTag(tag, buffer, static_cast<int>(first), static_cast<int>(words))) return -1;

    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    float* data = plot->m_data.data();
    const auto n = static_cast<std::size_t>(held);
    switch (format) {
    case 0: std::memcpy(data, bytes, n * sizeof(float)); break;
    case 1: ConvertInt32(bytes, data, n); break;
    case 2: ConvertInt16(bytes, data, n); break;
    default: ConvertInt8(bytes, data, n); break;
    }
    return 1;
}

int CCircuitCompiler::RefreshDisplays(int, int sheet, std::vector<KTSymbol*>& redraw, bool valuesOnly) {
    CKTco* co = GetRunTarget();
    const SheetPage* page = m_runDocument ? m_runDocument->GetPage(sheet) : nullptr;
    if (!co || !m_running || !page) return 0;
    m_plotRecords.clear();
    m_plotWeights.clear();
    CKTModel& shown = *page->model;
    for (int k = 0; k < shown.GetChildCount(); ++k) {
        auto* symbol = dynamic_cast<KTSymbol*>(shown.GetChild(k));
        const int code = CodeOf(symbol);
        if (code != KTSymbol::kValueDisplay && code != KTSymbol::kPlot) continue;
        // The displays read what the loaded chain's helper tags address: one placed or linked
        // otherwise since shows no value rather than another component's, told once.
        const RunningItem* r = runningItemOf(symbol);
        const CString why = runningDifference(symbol, r);
        if (!why.IsEmpty() || !HeldByObject(*r)) {
            if (code == KTSymbol::kValueDisplay) {
                symbol->SetChildText("NAME_TXT", kNoValue);
                redraw.push_back(symbol);
            }
            tellNotRunning(symbol, why, true);
            continue;
        }
        if (code == KTSymbol::kValueDisplay) {
            float value = 0.0f;
            if (readValue(r->tag, value)) {
                m_running->told.erase({r->sheet, r->id, std::string()});
                symbol->SetChildText("NAME_TXT", FormatValue("%g", value));
            } else {
                // A refused read is no value: the face says it has none, and the build output
                // tells why once, not on every tick.
                symbol->SetChildText("NAME_TXT", kNoValue);
                if (m_running->told.insert({r->sheet, r->id, std::string()}).second) {
                    tellAbout(symbol, "Failed to read the value of: " + symbol->GetLabel(), true);
                    if (co->HasError()) tellAbout(nullptr, co->GetError(), true);
                }
            }
            redraw.push_back(symbol);
        } else if (!valuesOnly) {
            const int weight = KTToInt(symbol->GetParameter(1));
            if (weight > 0 && weight <= 10 && static_cast<int>(m_plotRecords.size()) < kMaxPlots) {
                m_plotRecords.push_back({symbol, r->tag});
                m_plotWeights.push_back(weight);
            }
        }
    }
    if (m_plotRecords.empty()) return 0;
    if (!m_plotBuffer) {
        m_plotBuffer.reset(new (std::nothrow) float[kPlotBufferWords]);
        if (!m_plotBuffer) return 0;
    }
    buildTurnTable(m_plotWeights, m_turns);
    m_displayTurn = m_displayTurn == INT_MAX ? 0 : m_displayTurn + 1;
    const int chosen = m_turns[static_cast<std::size_t>(m_displayTurn) % m_turns.size()];
    if (chosen < 0) return 0;
    const auto& [plot, tag] = m_plotRecords[static_cast<std::size_t>(chosen)];
    if (readPlot(plot, tag) > 0) redraw.push_back(plot);
    return 0;
}

CString& CCircuitCompiler::ProbePortValue(CString& text, CODPortComponent* port) {
    text.Empty();
    CKTco* co = GetRunTarget();
    auto* owner = port ? dynamic_cast<KTSymbol*>(port->GetOwner()) : nullptr;
    if (!co || !owner || !m_running) return text;
    // The port is found again by its component's identity, never by where it was in memory: a
    // component deleted since leaves nothing that a new one could be taken for.
    const ProbedPort key{SheetSerialOf(m_runDocument, owner), owner->GetId(), CodeOf(owner), port->GetName()};
    // The component's place in the loaded chain: one placed since has none, and a port that
    // reads another component than the chain's shows no value.
    const RunningItem* running = nullptr;
    for (const RunningItem& i : m_running->items)
        if (i.address != 0 && i.Is(key.sheet, key.id, key.code)) running = &i;
    if (!running) return text;
    const std::string portName = key.port.str();
    if (const CString why = runningDifference(owner, running, portName.c_str()); !why.IsEmpty()) {
        tellNotRunning(owner, why, true);
        return text = CString(" ") + kNoValue + " ";
    }
    std::vector<ProbedPort>& ports = m_running->probePorts;
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i] == key) {
            float value = 0.0f;
            text = readValue(m_running->probeTags[i], value) ? FormatValue(" %g ", value) : CString(" ") + kNoValue + " ";
            return text;
        }
    const int address = running->address;
    CString name;
    do {
        ++m_probeCounter;
        name.Format("rTvJaL%d", m_probeCounter);
    } while (Holds(*co, "ParTag", name));
    Name tagName(name);
    if (KTtag* tag = co->NewTag(tagName, 416)) {
        int slot = 0;
        const char type = PortTarget(owner, PortIndex(port->GetName()), slot);
        tag->m_target.Add(address, slot, type);
        ports.push_back(key);
        m_running->probeTags.push_back(name);
    }
    return text;
}
