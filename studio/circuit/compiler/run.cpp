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
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "KTco.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/symbol.h"
#include "vld/pci.h"
#include "vld/replacingfile.h"
#include "vld/usb.h"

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

bool Matches(const CString& wanted, const KTSymbol* symbol) { return wanted == "*" || wanted == symbol->GetLabel(); }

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

void CCircuitCompiler::SetRunDocument(CKTDoc* document) { m_runDocument = document; }

CKTco* CCircuitCompiler::GetRunTarget() const { return m_runDocument ? &m_runDocument->GetKTco() : m_runTarget; }

bool CCircuitCompiler::IsCircuitLoaded() const {
    return m_runDocument ? (m_runDocument->GetState() & CKTDoc::kLoaded) != 0 : m_loaded;
}

void CCircuitCompiler::resetRunState() {
    m_displayTurn = 0;
    m_probePorts.clear();
    m_probeTags.clear();
    m_plotTagSizes.clear();
}

// ================================ saving and loading ================================

bool CCircuitCompiler::SaveObject(const CString& path, bool append) {
    CKTco* co = GetRunTarget();
    // Any length the system can create: its own limits refuse the rest.
    bool ok = co && !path.IsEmpty();
    if (ok) {
        std::string file = path.str();
        ok = (append ? co->AppendFile(file.data()) : co->SaveFile(file.data())) != 0;
    }
    if (!ok) {
        writeLine("Trouble creating file: " + path, true);
        // The system's reason on the next line, as the command-line compiler tells it.
        if (co && !co->GetFileFailure().empty()) writeLine(CString(co->GetFileFailure().c_str()), true);
    }
    return ok;
}

bool CCircuitCompiler::LoadCircuit(int interfaceCode, int device) {
    CKTco* co = GetRunTarget();
    const auto errorText = [&] {
        if (co && co->HasError() && *co->GetError()) writeLine(co->GetError(), true);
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
        writeLine("Failed to load the circuit into device", true);
        errorText();
        // Devices of several processors are reached only through the optical interface: the
        // driver's code alone would not tell the user why.
        if (m_runDocument && interfaceCode != CKTDoc::kInterfaceOptical &&
            CKTDoc::IsMultiProcessorType((m_runDocument->GetDeviceWord() >> 16) & 0xFF))
            writeLine("The document's device is on the optical interface, which this run of the studio did not "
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
        writeLine("Failed to start the circuit", true);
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
    setLoaded(true);
    return true;
}

bool CCircuitCompiler::RunCircuit() {
    CKTco* co = GetRunTarget();
    if (!co) return false;
    // Whatever chain the device holds is not this circuit until it has been loaded: neither
    // it nor this circuit's tables are touched.
    if (!IsCircuitLoaded()) {
        writeLine("The circuit is not loaded into the device", true);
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
    CKTco* co = GetRunTarget();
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

KTpartable* CCircuitCompiler::tableOf(const TargetRecord& record) const {
    CKTco* co = GetRunTarget();
    if (!co || !record.helper || !Holds(*co, "ParTable", record.helper->GetLabel())) return nullptr;
    Name name(record.helper->GetLabel());
    return co->NewParTable(name, KTSymbol::kDataTable);
}

KTsrcfile* CCircuitCompiler::sourceFileOf(const TargetRecord& record) const {
    CKTco* co = GetRunTarget();
    if (!co || !record.helper || !Holds(*co, "SrcFile", record.helper->GetLabel())) return nullptr;
    Name name(record.helper->GetLabel());
    return co->NewSrcFile(name, KTSymbol::kSourceFile);
}

void CCircuitCompiler::reportNotSent(const CString& line) {
    writeLine(line, true);
    // The objects leave the bus device client's error pending: taken here, it is told and
    // fails no later call.
    CKTco* co = GetRunTarget();
    if (!co) return;
    char none[1] = "";
    co->SetError(none);
    if (co->HasError()) writeLine(co->GetError(), true);
}

int CCircuitCompiler::SendDataTables(int device, const CString& name) {
    int result = 1;
    for (const auto& r : m_targets) {
        KTSymbol* s = r->helper;
        if (!s || CodeOf(s) != KTSymbol::kDataTable || !Matches(name, s)) continue;
        KTpartable* table = tableOf(*r);
        if (!table) continue;
        // The object's copy takes the values the symbol holds now: a table edited while the
        // circuit runs reaches the device as edited. Its targets' room is the build's, so a
        // table of another shape waits for the next build.
        DataTableShape now;
        if (!r->built || !TableShape(s, now.kind, now.columns, now.rows) || now != *r->built) {
            writeLine("The data table " + s->GetLabel() +
                          " has other rows or columns than when the circuit was built: build the circuit to send it.",
                      true);
            if (result == 1) result = kTableNeedsBuild;
            continue;
        }
        KTcoSink sink(*GetRunTarget());
        FillDataTable(sink, sink.NewParTable(s->GetLabel().GetString(), KTSymbol::kDataTable), s);
        table->SelectCol(SentColumn(s));
        if (!table->Send2Target(device, 0.0f, -1)) {
            reportNotSent("Failed to send the data table: " + s->GetLabel());
            result = 0;
        }
    }
    return result;
}

int CCircuitCompiler::LoadSourceFiles(int device, const CString& name) {
    int result = 1;
    for (const auto& r : m_targets) {
        if (!r->helper || CodeOf(r->helper) != KTSymbol::kSourceFile || !Matches(name, r->helper)) continue;
        if (KTsrcfile* file = sourceFileOf(*r); file && !file->LoadFile(device, -1, 0)) {
            reportNotSent("Failed to load the source file: " + r->helper->GetLabel());
            result = 0;
        }
    }
    return result;
}

int CCircuitCompiler::SaveTagData(int, const CString& name) {
    CKTco* co = GetRunTarget();
    if (!co) return 0;
    // Relative names belong to the document's folder, whatever the process's folder is.
    std::filesystem::path folder;
    if (m_runDocument && !m_runDocument->GetPathName().IsEmpty())
        folder = std::filesystem::path(m_runDocument->GetPathName().str()).parent_path();

    int result = 1;
    for (const auto& r : m_probes) {
        KTSymbol* symbol = r->helper;
        if (!symbol || CodeOf(symbol) != KTSymbol::kTagFile || !Matches(name, symbol)) continue;
        Name tag(r->name);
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
            writeLine("Failed to read the tag data of: " + symbol->GetLabel(), true);
            return 0;
        }
        std::vector<float> values(static_cast<std::size_t>(count));
        if (count > 0 && !co->ReadTag(tag, values.data(), static_cast<int>(start), static_cast<int>(count))) {
            writeLine("Failed to read the tag data of: " + symbol->GetLabel(), true);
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
                writeLine((opened ? "Trouble writing file: " : "Trouble creating file: ") + shown, true);
                const std::string why = made ? replacing.Reason()
                                             : std::string("The file could not be written: ") + std::strerror(ENOMEM) + ".";
                if (!why.empty()) writeLine(CString(why.c_str()), true);
                result = 0;
            }
            continue;
        }
        std::FILE* out = std::fopen(file.c_str(), "ab");
        if (!out) {
            const int error = errno;
            writeLine("Trouble creating file: " + shown, true);
            writeLine(CString((std::string("The file could not be opened: ") + std::strerror(error) + ".").c_str()), true);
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
            writeLine("Trouble writing file: " + shown, true);
            writeLine(CString((std::string("The file could not be written: ") + std::strerror(error ? error : EIO) + ".").c_str()),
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
    if (!co) return 0;
    m_plotRecords.clear();
    m_plotWeights.clear();
    for (const auto& r : m_probes) {
        KTSymbol* symbol = r->helper;
        if (r->sheet != sheet || !symbol) continue;
        const int code = CodeOf(symbol);
        if (code == KTSymbol::kValueDisplay) {
            float value = 0.0f;
            if (readValue(r->name, value)) {
                r->readFailed = false;
                symbol->SetChildText("NAME_TXT", FormatValue("%g", value));
            } else {
                // A refused read is no value: the face says it has none, and the build output
                // tells why once, not on every tick.
                symbol->SetChildText("NAME_TXT", kNoValue);
                if (!r->readFailed) {
                    r->readFailed = true;
                    writeLine("Failed to read the value of: " + symbol->GetLabel(), true);
                    if (co->HasError()) writeLine(co->GetError(), true);
                }
            }
            redraw.push_back(symbol);
        } else if (code == KTSymbol::kPlot && !valuesOnly) {
            const int weight = KTToInt(symbol->GetParameter(1));
            if (weight > 0 && weight <= 10 && static_cast<int>(m_plotRecords.size()) < kMaxPlots) {
                m_plotRecords.push_back(r.get());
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
    const TargetRecord* plot = m_plotRecords[static_cast<std::size_t>(chosen)];
    if (readPlot(plot->helper, plot->name) > 0) redraw.push_back(plot->helper);
    return 0;
}

CString& CCircuitCompiler::ProbePortValue(CString& text, CODPortComponent* port) {
    text.Empty();
    CKTco* co = GetRunTarget();
    if (!co || !port) return text;
    for (std::size_t i = 0; i < m_probePorts.size(); ++i)
        if (m_probePorts[i] == port) {
            float value = 0.0f;
            text = readValue(m_probeTags[i], value) ? FormatValue(" %g ", value) : CString(" ") + kNoValue + " ";
            return text;
        }
    auto* owner = dynamic_cast<KTSymbol*>(port->GetOwner());
    if (!owner) return text;
    ++m_probeCounter;
    CString name;
    name.Format("rTvJaL%d", m_probeCounter);
    Name tagName(name);
    if (KTtag* tag = co->NewTag(tagName, 416)) {
        int slot = 0;
        const char type = PortTarget(owner, PortIndex(port->GetName()), slot);
        tag->m_target.Add(owner->GetAddress(), slot, type);
        m_probePorts.push_back(port);
        m_probeTags.push_back(name);
    }
    return text;
}
