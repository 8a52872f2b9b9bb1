// Emission: the compiled circuit walked processor by processor in chain order, each component
// with the link blocks that feed and follow it, into the device control object (or, through
// the C source writer, into text); then the control objects: macro variables and tags,
// phantom and data tables, tags, source files, memos, helper tags and store descriptions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "internal.h"
#include "vld/circuit/csource.h"
#include "vld/circuit/ktstudio.h"
#include "vld/diagram/text.h"
#include "vld/jdrvc/fedmemory.h"

using namespace vld::compiler;

namespace {
// A port's name read once: its kind (the first three characters) and its number (the fourth
// character less '0', 0 without one).
struct PortName {
    // A null port leaves the defaults, so kind is empty, number is 0 and Slot() gives 0. A port
    // named "PAR3" gives kind "PAR", number 3 and slot 10.
    explicit PortName(const CODPortComponent* port) {
        if (!port) return;
        const CString n = port->GetName();
        const std::string& t = n.str();
        kind = t.substr(0, 3);
        parameter = kind == "PAR";
        if (t.size() > 3) {
            // One character is read, so the number runs from 0 to 9 whenever digit is set.
            // PortType relies on digit before it searches the specification.
            number = t[3] - '0';
            digit = t[3] >= '0' && t[3] <= '9';
        }
    }
    std::string kind;
    bool parameter = false;
    bool digit = false;
    int number = 0;
    // The slot a link block addresses on the port: a parameter port's number + 7, else 0.
    int Slot() const { return parameter ? number + 7 : 0; }
};
// Null for a null symbol or while there is no studio; callers test the result before they read
// from it.
const CmpSpec* SpecOfSymbol(const KTSymbol* s) {
    IKTStudio* studio = KTGetStudio();
    return s && studio ? studio->GetCmpSpec(s->GetCode()) : nullptr;
}
// The type letter of a port of the component; 0 when its spec has no such port.
char PortType(const KTSymbol* s, const PortName& port) {
    // The specification is searched only for a name of three letters and a digit. A port of type
    // 'U' is reported as 0, just like a port that was not found.
    const CmpSpec* spec = port.kind.size() == 3 && port.digit ? SpecOfSymbol(s) : nullptr;
    const PortSpec* p = spec ? spec->FindPort(port.kind.c_str(), port.number) : nullptr;
    return p && p->m_type != 'U' ? p->m_type : 0;
}
// A missing node or symbol counts as address 0, so a block whose peer has gone still gets its full
// number of words.
int AddressOf(const CKTSymbolNode* node) { return node && node->symbol ? node->symbol->GetAddress() : 0; }
// EmitComponent labels the blocks that have no symbol with these names; null means the code is not
// a link block's.
const char* LinkName(int code) {
    switch (code) {
    case CCircuitCompiler::kLinkPatch: return "Link_Patch";
    case CCircuitCompiler::kLinkFeed: return "Link_Feed";
    case CCircuitCompiler::kLinkFeedMC: return "Link_FeedMC";
    case CCircuitCompiler::kLinkPFeed: return "Link_PFeed";
    case CCircuitCompiler::kLinkMultiFeed: return "Link_MultiFeed";
    default: return nullptr;
    }
}
constexpr int kMaxWords = 16;  // what a component object holds
}  // namespace

// m_sink is a plain pointer into m_ownSink, so a second call destroys the earlier sink and both
// must change together. Generate in object mode and BuildControlObjects give up while m_sink is
// null.
void CCircuitCompiler::SetControlObject(CKTco& object) {
    m_ownSink = std::make_unique<KTcoSink>(object);
    m_sink = m_ownSink.get();
}

// A plain lookup that adds nothing to the map. A helper without a node gives null, which AddressOf
// turns into 0.
CKTSymbolNode* CCircuitCompiler::HelperNodeOf(const CObject* helper) const {
    auto it = m_helperNode.find(helper);
    return it == m_helperNode.end() ? nullptr : it->second;
}

// ================================ the walk ================================

int CCircuitCompiler::Generate(int mode, int device, int rateCode, int timeSlices, float frequency, const int* config,
                               CString* text) {
    // Mode 1 fills the device object through m_sink; every other value writes C text. Both take
    // the same walk, and the result is 1 on success and 0 after a reported failure.
    const bool object = mode == 1;
    writeLine(object ? "---------      Generate 'KHO' Started     --------" : "---------      Generate Code Started     --------");
    writeLine(object ? "Generating KT compiling object ..." : "Generating 'C' code ...");
    CString scratch;
    // Without a string from the caller the text goes to a scratch one and is dropped, while the
    // checks along the walk still run.
    if (!text) text = &scratch;
    if (object && !m_sink) {
        ReportBuildFailure("No device control object to fill.");
        return 0;
    }
    // ErrorCount may already include problems from earlier stages, so only the growth during this
    // call decides whether it fails.
    const int errorsBefore = ErrorCount();
    m_walkErrors = 0;
    try {
        if (object) {
            int words[25] = {};
            // A config that is given must hold at least 25 words; a null one sends 25 zeros.
            if (config) std::copy_n(config, 25, words);
            // The object is emptied before the first setting or component goes in, so that nothing
            // of an earlier build mixes with this one. m_built is dropped at the same moment.
            m_sink->ClearAll();
            m_built.reset();
            m_sink->SetTSlice(timeSlices);
            m_sink->SetSRate(rateCode);
            m_sink->SetSFreq(frequency);
            m_sink->SetDefDevice(device);
            m_sink->SetDevCfgCode(words, 25);
        } else {
            WriteCSourceHead(*text, device, rateCode, timeSlices, frequency, config);
        }
        // The whole chain is scanned again for each processor. This groups the output by processor
        // and still keeps the chain order inside each group.
        for (int p = 0; p < ProcessorCount(); ++p) {
            // Link blocks are numbered apart from component addresses, with the processor in the
            // upper half: processor 0 starts at 1, processor 2 at 131073. The counter is passed by
            // reference, so it runs on across all nodes of one processor.
            int linkNumber = p * 65536 + 1;
            for (int i = 0; i < m_orderedCount; ++i) {
                CKTSymbolNode* node = m_ordered[static_cast<std::size_t>(i)];
                if (node && node->processor == p && node->symbol) emitNode(mode, device, *node, linkNumber, text);
            }
        }
        // This must run before the errors are summed, because the problems it reports are part of
        // that sum.
        checkTableMemories();
        // A circuit with errors found on the way is not one the device may run.
        const int errors = ErrorCount() - errorsBefore + m_walkErrors;
        // Problems in the list and those counted in m_walkErrors add up here. Because the walk
        // does not stop at the first of them, one run can show several.
        if (errors > 0) {
            CString m;
            m.Format(object ? "Generate 'KHO' failed, %d error(s)" : "Generate code failed, %d error(s)", errors);
            throw KTCompileError(m.str());
        }
        // Reached only without errors, so the text of a failed run has no tail.
        if (!object) WriteCSourceTail(*text);
    } catch (const KTCompileError& e) {
        // Compile errors end here, including the one EmitComponent throws; other exceptions pass
        // to the caller. What was already put into the object or the text stays there, so the
        // caller must heed the 0.
        ReportBuildFailure(e.text());
        return 0;
    }
    return 1;
}

void CCircuitCompiler::checkTableMemories() {
    // A table writes all its rows from the memory's start: more rows than the memory has words
    // would overwrite whatever lies behind it, another component's memory.
    for (const auto& r : m_targets) {
        KTSymbol* s = r->helper;
        int kind = 0, columns = 0, rows = 0;
        // Tables of kind 0 send nothing and are passed over. So are tables whose shape TableShape
        // refuses; for these FillDataTable fails later, when the control objects are built.
        if (!s || CodeOf(s) != KTSymbol::kDataTable || !DrivesTargets(s) || !TableShape(s, kind, columns, rows))
            continue;
        if (columns < 1 || rows < 1) {
            // The loaded circuit could send nothing from it, and its build would fail.
            CString m;
            m.Format("Data table %s holds %d columns of %d rows: it has no values to send.", s->GetLabel().GetString(),
                     std::max(s->m_nColumns, 0), std::max(s->m_nRows, 0));
            ReportProblem(m, s, true);
            continue;
        }
        for (const TargetEntry& e : r->entries) {
            int slot = 0;
            // Only targets in data memory ('D') or program memory ('P') have a size to compare
            // with; other letters are skipped.
            const char letter = PortTarget(e.component, e.index, slot);
            CKTSymbolNode* node = e.component ? NodeOf(e.component) : nullptr;
            const CmpSpec* spec = SpecOfSymbol(e.component);
            if ((letter != 'D' && letter != 'P') || !node || !spec) continue;
            std::vector<int> words;
            // The walk has already reported this component's bad parameters, so the words are
            // gathered silently here to keep the problems from being listed twice.
            componentWords(*node, spec, words, false);
            // FedMemoryWords gets a bare pointer without a length, so a component with fewer than
            // two words is padded with zeros.
            words.resize(std::max<std::size_t>(words.size(), 2), 0);
            const int key = vld::csource::ComponentCode(spec, e.component->GetCode()) & 0xFFFF;
            std::uint32_t room = 0;
            // False means that no size is known for this memory, and the target is passed over.
            // Otherwise the rows may equal the room: 256 rows fit 256 words, and 257 are reported.
            if (!vld::jdrvc::FedMemoryWords(key, letter, words.data(), room) || static_cast<std::uint32_t>(rows) <= room)
                continue;
            CString m;
            m.Format("Data table %s holds %d rows, more than the %u words of the %s memory of component %s that it fills.",
                     s->GetLabel().GetString(), rows, room, letter == 'P' ? "program" : "data",
                     e.component->GetLabel().GetString());
            ReportProblem(m, s, true);
        }
    }
}

void CCircuitCompiler::ReportGenerated(int mode) {
    writeLine(mode == 1 ? "Generate 'KHO' succeeded" : "Generate code finished");
}

// Builds the parameter words in the order the component receives them. Kinds 'G' and 'P' give a
// word per valued parameter, kind 'M' gives a count and addresses, and any other kind leaves the
// list as it came.
void CCircuitCompiler::componentWords(CKTSymbolNode& node, const CmpSpec* spec, std::vector<int>& words, bool report) {
    KTSymbol* s = node.symbol;
    // The kind comes from the specification: the name property may have been renamed.
    const char kind = spec ? spec->m_kind : 0;
    if (kind == 'G' || kind == 'P') {
        for (int n = 1; n <= s->GetParCount(); ++n) {
            const PortSpec* port = spec ? spec->FindPort("PAR", n) : nullptr;
            const char type = port ? port->m_type : 0;
            const float value = s->GetParameter(n);
            // The other known letters, 'D', 'M' and 'P', add no word, so their values are not
            // checked.
            const bool valued = std::string_view("AJSIKL").find(type) != std::string_view::npos && type;
            if (report && valued && std::isnan(value)) {
                // Set by a macro variable or a design script, past the formulas' checks.
                CString m;
                m.Format("Parameter '%s' of %s is not a number.",
                         port ? std::string(port->m_qualifier,
                                            strnlen(port->m_qualifier, sizeof port->m_qualifier))
                                    .c_str()
                              : "",
                         s->GetLabel().GetString());
                // The word is still added below, so the words after it keep their places; the
                // reported error is what makes Generate fail.
                ReportProblem(m, &node, true);
            }
            // These types travel as the bits of the float, so 1.0 becomes 0x3F800000. Types I, K
            // and L below travel as whole numbers.
            if (type == 'A' || type == 'J' || type == 'S') {
                words.push_back(std::bit_cast<int>(value));
            } else if (type == 'I' || type == 'K' || type == 'L') {
                words.push_back(KTToInt(value));
            } else if (report && type != 'D' && type != 'M' && type != 'P') {
                // Also a parameter without a port of its own: the specification is wrong.
                ReportProblem("Illegal port specified in .CMP file. Contact VLD.", &node, true);
            }
        }
    } else if (kind == 'M') {
        // The count comes first, then one address per incoming link in link order. Three links
        // give four words; fifteen fill the sixteen a component can hold, and one more makes
        // EmitComponent refuse it.
        words.push_back(static_cast<int>(node.incoming.size()));
        for (const auto& l : node.incoming) words.push_back(AddressOf(l->peer));
    }
}

// The order of output is fixed: the patches that feed the component, the component itself, then
// the blocks that carry its output to parameters. Each link block takes the next linkNumber.
void CCircuitCompiler::emitNode(int mode, int device, CKTSymbolNode& node, int& linkNumber, CString* text) {
    const int p = node.processor;
    for (const auto& l : node.incoming) {
        if (l->type != KTLinkType::kSlot) continue;
        // The source address and the slot on its port: a source at "PAR2" gives slot 9, one at a
        // port that is no parameter gives 0.
        const int w[2] = {AddressOf(l->peer), PortName(l->peerPort).Slot()};
        EmitComponent(mode, device, p, kLinkPatch, linkNumber++, w, 2, 0, 0, nullptr, text);
    }

    KTSymbol* s = node.symbol;
    const CmpSpec* spec = SpecOfSymbol(s);
    std::vector<int> words;
    componentWords(node, spec, words);
    const int code = vld::csource::ComponentCode(spec, s->GetCode());
    CKTSymbolNode* pointer = node.pointerTarget ? NodeOf(node.pointerTarget) : nullptr;
    // The component goes out under its own address, where link blocks pass their running number.
    // The address of its pointer target follows the words, 0 when it has none.
    EmitComponent(mode, device, p, code, s->GetAddress(), words.data(), static_cast<int>(words.size()), AddressOf(pointer),
                  s->GetTSlice(), s, text);

    const int own = s->GetAddress();
    for (const auto& l : node.outgoing) {
        // Nodes that pack their parameter links skip this branch and send them in shared blocks
        // below; sending them here too would feed each parameter twice.
        if (l->type == KTLinkType::kParameter && !node.packsParameterLinks) {
            const PortName far(l->peerPort);
            const int w[2] = {AddressOf(l->peer), far.number + 7};
            // The type of the receiving port picks the block: 'M' takes the multichannel feed,
            // every other type, and a port without a specification, the plain one.
            const bool multiChannel = l->peer && PortType(l->peer->symbol, far) == 'M';
            EmitComponent(mode, device, p, multiChannel ? kLinkFeedMC : kLinkFeed, linkNumber++, w, 2, 0, 0, nullptr, text);
        } else if (l->type == KTLinkType::kFromParameter) {
            // A link that starts at a parameter names both ends, the node's own address and slot
            // first and the peer's after them.
            const int w[4] = {own, PortName(l->ownPort).number + 7, AddressOf(l->peer), PortName(l->peerPort).number + 7};
            EmitComponent(mode, device, p, kLinkPFeed, linkNumber++, w, 4, 0, 0, nullptr, text);
        }
    }

    // Two of the sixteen entries are the header, which leaves fourteen links to a block: 14 links
    // make one block, 15 make two.
    if (!node.packsParameterLinks) return;
    // Sixteen 16-bit entries per block, two to a word, the lower entry in the low half; a block
    // opens with 0xFFFF and the processor of its first peer.
    std::uint16_t entries[16] = {};
    int used = 0;
    const auto flush = [&] {
        // The entries fill only the first eight words, yet the block is sent with all sixteen; the
        // other eight stay zero.
        int w[kMaxWords] = {};
        for (int k = 0; k < 8; ++k)
            w[k] = static_cast<int>(static_cast<std::uint32_t>(entries[2 * k]) | (static_cast<std::uint32_t>(entries[2 * k + 1]) << 16));
        EmitComponent(mode, device, p, kLinkMultiFeed, linkNumber++, w, kMaxWords, 0, 0, nullptr, text);
        // Cleared so that a last block with few links ends in zeros and not in entries of the
        // block before.
        std::fill(std::begin(entries), std::end(entries), std::uint16_t{0});
        used = 0;
    };
    for (const auto& l : node.outgoing) {
        if (l->type != KTLinkType::kParameter) continue;
        const auto peer = static_cast<std::uint32_t>(AddressOf(l->peer));
        if (used == 0) {
            entries[used++] = 0xFFFF;
            // The processor sits in the address bits from 16 up: a peer at 0x20005 gives 2.
            // Entries keep only the low twelve address bits, so this header is the one place in
            // the block that names a processor.
            entries[used++] = static_cast<std::uint16_t>((peer >> 16) & 0x7);
        }
        // The address takes the upper twelve bits and the slot the lower four: a peer at 0x012 fed
        // at "PAR3" gives 0x120 | 0xA = 0x12A.
        entries[used++] = static_cast<std::uint16_t>(((peer & 0xFFF) << 4) | static_cast<std::uint32_t>(PortName(l->peerPort).number + 7));
        // A full block goes out at once and resets used to 0, so the next link opens a new block
        // with its own header.
        if (used == 16) flush();
    }
    // Sends the partly filled last block. After an exact fill, or for a node without parameter
    // links, used is 0 and no empty block is sent.
    if (used > 0) flush();
}

int CCircuitCompiler::EmitComponent(int mode, int device, int processor, int code, int ncmp, const int* words, int count,
                                    int wordA, int wordB, KTSymbol* symbol, CString* text) {
    (void)device;
    const char* linkName = LinkName(code);
    const CString label = symbol ? symbol->GetLabel() : CString(linkName ? linkName : "");
    // A component object holds sixteen words; one with more would be stored without them.
    const auto refuse = [&] {
        CString m;
        m.Format("Component %s has %d parameter words, more than the %d a component can hold.", label.GetString(), count,
                 kMaxWords);
        if (symbol)
            ReportProblem(m, symbol, true);
        else {
            ++m_walkErrors;  // not in the problem list: counted here
            tellAbout(nullptr, "Error: " + m, true);
        }
    };
    if (mode != 1) {
        // The text writer has no sink to refuse an oversized component, so the limit is tested
        // here, before anything is written for it.
        if (count > kMaxWords) {
            refuse();
            return 0;
        }
        if (text) WriteCSourceItem(*text, processor, code, ncmp, words, count, wordA, wordB, symbol);
        return 0;
    }
    const KTSinkHandle c = m_sink ? m_sink->NewCmp(label.GetString(), code) : 0;
    // Unlike a refusal, this ends the walk: the exception is caught in Generate, which reports it
    // and returns 0.
    if (!c) throw KTCompileError("Cannot allocate components.");
    // A refused component does not stop the walk. Generate sees the count at the end and fails
    // then.
    if (!m_sink->SetComponent(c, processor, code, words, count, wordA, wordB)) refuse();
    return 0;
}

// ================================ the control objects ================================

std::vector<float> CCircuitCompiler::PhantomEntries(KTSymbol* hopIn) const {
    // One entry for each multichannel link that ends at this symbol, in the order of m_mcEnds;
    // that order becomes the row order of the phantom table.
    std::vector<float> entries;
    for (const LinkEnds& e : m_mcEnds) {
        if (e.endSymbol != hopIn) continue;
        auto* start = AsSymbol(e.startSymbol);
        int slot = 0;
        if (start && e.startPort) PortTarget(start, PortIndex(e.startPort->GetName()), slot);
        // A link without a start symbol still yields an entry, with address 0, so the rows after
        // it do not move up. The processor bits are masked off below: address 0x10012 with slot 8
        // is stored as 0x128.
        const auto address = static_cast<std::uint32_t>(start ? start->GetAddress() : 0);
        // Stored as the word itself: the table feeds a program-memory pointer.
        entries.push_back(std::bit_cast<float>(
            static_cast<int>(((address & 0xFFFF) << 4) | static_cast<std::uint32_t>(slot))));
    }
    return entries;
}

int CCircuitCompiler::PhantomParameter(KTSymbol* hopIn) const {
    // The table feeds the parameter marked ">PM": by its qualifier in the specification, or by a
    // drawn label that carries the mark.
    const CmpSpec* spec = SpecOfSymbol(hopIn);
    // The lowest marked parameter wins, and 0 means that none is marked; BuildControlObjects then
    // makes the table without a target.
    for (int n = 1; n <= KTSymbol::kMaxParameters; ++n) {
        const PortSpec* port = spec ? spec->FindPort("PAR", n) : nullptr;
        const bool specified =
            port && std::string_view(port->m_qualifier, strnlen(port->m_qualifier, sizeof port->m_qualifier))
                            .find(">PM") != std::string_view::npos;
        auto* text = dynamic_cast<CODTextComponent*>(hopIn->FindParameterLabel("PAR", n));
        if (specified || (text && text->GetText().Find(">PM") >= 0)) return n;
    }
    return 0;
}

// Kind 0 marks a table that is built but sends nothing; the memory check and the build both ask
// here, so they agree on which tables count.
bool CCircuitCompiler::DrivesTargets(const KTSymbol* s) { return s->m_nTableKind != 0; }

bool CCircuitCompiler::TableShape(const KTSymbol* s, int& kind, int& columns, int& rows) {
    // The three outputs are set even when the result is false, and negative sizes become 0. True
    // therefore does not promise a table with values; checkTableMemories tests for that itself.
    kind = s->m_nTableKind;
    columns = std::max(s->m_nColumns, 0);
    rows = std::max(s->m_nRows, 0);
    // A table larger than the values its symbol holds comes from a damaged file; making it would
    // only allocate zeros, up to gigabytes of them. The data table dialog's last column may run
    // past the values (1025 columns of one value, 205 of five), and one column of filter
    // coefficients may be longer than the table (five tables at most).
    const long long cells = static_cast<long long>(columns) * rows;
    const long long limit = std::max<long long>(s->GetTableSize(), KTSymbol::kDataTableSize);
    // The last column is left out of the product. With a limit of 1024, 205 columns of five count
    // as 1020 and pass, 206 count as 1025 and fail. The arithmetic is 64 bits wide, so the huge
    // sizes of a damaged file cannot overflow and slip through.
    if (static_cast<long long>(std::max(columns - 1, 0)) * rows > limit || rows > 5 * limit + 1) return false;
    // Kind 6 is laid out as one long column: 4 columns of 5 rows become 1 column of 20.
    if (kind == 6) {
        rows = static_cast<int>(cells);
        columns = 1;
    }
    return true;
}

// The column the document holds, or 1 when it lies outside the shape. A table of kind 6 has one
// column after TableShape and so gives 1.
int CCircuitCompiler::SentColumn(const KTSymbol* s) {
    int kind = 0, columns = 0, rows = 0;
    if (!s || !TableShape(s, kind, columns, rows)) return 1;
    return s->m_nCurColumn >= 1 && s->m_nCurColumn <= columns ? s->m_nCurColumn : 1;
}

std::vector<float> CCircuitCompiler::TableColumn(const KTSymbol* s, int column, int rows) {
    // This return also guards the clamp below, whose upper bound must not be less than its lower
    // bound of 1.
    if (rows <= 0) return {};
    // No column holds more than the symbol's table.
    std::vector<DWORD> values(static_cast<std::size_t>(std::clamp(s->GetTableSize(), 1, rows)));
    // Fewer values than rows may come back; the result is cut to that count, and FillDataTable
    // passes the same count on.
    const int n = s->GetTableColumn(column, values.data(), static_cast<int>(values.size()));
    if (n <= 0) return {};
    std::vector<float> out(static_cast<std::size_t>(n));
    // The symbol hands out raw 32-bit words that hold floats, so the bits are copied; a conversion
    // by value would change them.
    std::memcpy(out.data(), values.data(), out.size() * sizeof(float));
    return out;
}

std::optional<DataTableShape> CCircuitCompiler::FillDataTable(IKTcoSink& sink, KTSinkHandle t, const KTSymbol* s) {
    // An empty result means that the shape was refused or the sink could not set up the table.
    // Otherwise the shape comes back as TableShape adjusted it.
    DataTableShape shape;
    if (!TableShape(s, shape.kind, shape.columns, shape.rows) ||
        !sink.InitializeTable(t, shape.kind, shape.columns, shape.rows, 1))
        return std::nullopt;
    for (int c = 1; c <= shape.columns; ++c) {
        const std::size_t k = static_cast<std::size_t>(c - 1);
        // Columns count from 1 and m_colValues from 0; a column without a stored value gets 0.
        sink.SetIndexID(t, c, k < s->m_colValues.size() ? s->m_colValues[k] : 0.0f);
        const std::vector<float> values = TableColumn(s, c, shape.rows);
        // A count of 0 would make the table copy a whole column from the buffer.
        if (!values.empty()) sink.AccRow(t, values.data(), c, static_cast<int>(values.size()));
    }
    // Initialize selects column 1; the object keeps the column the document holds.
    if (const int column = SentColumn(s); column != 1) sink.SelectCol(t, column);
    return shape;
}

bool CCircuitCompiler::buildTargets(KTSinkHandle object, const TargetRecord& record) {
    for (const TargetEntry& e : record.entries) {
        int slot = 0;
        const char letter = PortTarget(e.component, e.index, slot);
        m_sink->AddTarget(object, e.component ? e.component->GetAddress() : 0, slot, letter);
    }
    return true;
}

// Call this after Generate, which in object mode starts by clearing the object. The first failure
// returns false and leaves the objects made so far in place.
bool CCircuitCompiler::BuildControlObjects() {
    if (!m_sink) return false;
    const auto fail = [this](const char* message) {
        writeLine(message);
        return false;
    };

    if (!m_sink->NewMacVars(m_macroVarText.GetString())) return fail("Trouble building the macro variables.");

    for (KTSymbol* s : m_macroTags) {
        // String parameter 10 goes in with the name; 1 holds the script and 3 the information
        // text.
        const KTSinkHandle t = m_sink->NewMacTag(s->GetLabel().GetString(), s->GetCode(), s->GetStringParameter(10).GetString());
        if (!t) return fail("Trouble Building MacTag Control Object.");
        const CString& script = s->GetStringParameter(1);
        const CString& info = s->GetStringParameter(3);
        m_sink->SetScript(t, script.GetString(), script.GetLength());
        m_sink->SetInfString(t, info.GetString(), info.GetLength());
    }

    int phantoms = 0;
    for (KTSymbol* c : m_mcHopIns) {
        const std::vector<float> entries = PhantomEntries(c);
        // Skipped before the counter moves, so the names run Phantom1, Phantom2 and so on without
        // gaps.
        if (entries.empty()) continue;
        CString name;
        name.Format("Phantom%d", ++phantoms);
        const KTSinkHandle t = m_sink->NewParTable(name.GetString(), 420);
        if (!t) return fail("Trouble building 'Data table' Object");
        const int rows = static_cast<int>(entries.size());
        // A single column with one row for each link that feeds the symbol.
        m_sink->InitializeTable(t, c->m_nTableKind, 1, rows, 1);
        m_sink->AccRow(t, entries.data(), 1, rows);
        if (const int n = PhantomParameter(c)) {
            int slot = 0;
            const char letter = PortTarget(c, n, slot);
            m_sink->AddTarget(t, c->GetAddress(), slot, letter);
        }
    }

    for (const auto& r : m_targets) {
        KTSymbol* s = r->helper;
        if (!s) continue;
        switch (CodeOf(s)) {
        case KTSymbol::kMemo: {
            auto* text = dynamic_cast<CODTextComponent*>(s->FindChildByName("MEMO_TEXT"));
            const CString memo = text ? text->GetText() : CString();
            // Only a memo that opens with '>' reaches the device, and without that mark: ">Start"
            // is sent as "Start".
            if (!memo.IsEmpty() && memo[0] == '>') m_sink->AddMemo(memo.Mid(1).GetString());
            break;
        }
        case 416:
        case 417: {
            const KTSinkHandle t = m_sink->NewTag(s->GetLabel().GetString(), CodeOf(s));
            if (!t) return fail("Trouble Building Parameter Tag Control Object.");
            const CString& info = s->GetStringParameter(2);
            m_sink->SetInfString(t, info.GetString(), info.GetLength());
            m_sink->SetLimits(t, s->GetParameter(1), s->GetParameter(2));
            buildTargets(t, *r);
            break;
        }
        case KTSymbol::kDataTable: {
            const KTSinkHandle t = m_sink->NewParTable(s->GetLabel().GetString(), 420);
            if (!t) return fail("Trouble building 'Data table' Object");
            r->built = FillDataTable(*m_sink, t, s);
            if (!r->built) return fail("Trouble building 'Data table' Object");
            // A table of kind 0 is built with its values but gets no targets.
            if (DrivesTargets(s)) buildTargets(t, *r);
            break;
        }
        case KTSymbol::kSourceFile: {
            const KTSinkHandle t = m_sink->NewSrcFile(s->GetLabel().GetString(), 422);
            if (!t) return fail("Trouble building 'Source File' control object.");
            m_sink->SetSrcFile(t, s->GetStringParameter(1).GetString(), "", KTToInt(s->GetParameter(2)),
                               KTToInt(s->GetParameter(3)));
            buildTargets(t, *r);
            break;
        }
        default: break;
        }
    }

    // Helper tags and the port probes made later while the circuit runs share one counter, so a
    // probe's tag never takes a number a helper already holds.
    m_probeCounter = kFirstHelperTag;
    for (const auto& r : m_probes) {
        CString name;
        name.Format("%%tAvIxHElpEr%d", m_probeCounter++);
        const KTSinkHandle t = m_sink->NewTag(name.GetString(), 416);
        if (t) {
            // Only the first entry counts. It supplies the slot and the letter, while the address
            // is that of the helper's own node.
            if (!r->entries.empty()) {
                const TargetEntry& e = r->entries.front();
                int slot = 0;
                const char letter = PortTarget(e.component, e.index, slot);
                m_sink->AddTarget(t, AddressOf(HelperNodeOf(r->helper)), slot, letter);
            }
        } else {
            // A missing helper tag is only written to the log; the build goes on, and the record
            // still gets its name.
            writeLine("Trouble Building Parameter Tag Control Object for Helpers.");
        }
        r->name = name;
    }

    for (KTSymbol* s : m_stores) {
        const int code = CodeOf(s);
        const int mode = code - 432;
        // Codes 433 to 437 give modes 1 to 5; a store with any other code is left out.
        if (mode < 1 || mode > 5) continue;
        // The label must be set before NewWYStore, which reads it as the store's name. This
        // changes the symbol itself.
        s->SetLabelText(s->GetStringParameter(1), FALSE);
        const KTSinkHandle w = m_sink->NewWYStore(s->GetLabel().GetString(), code);
        if (!w) return fail("Trouble building Wyvane Store header component.");
        const auto par = [s](int n) { return KTToInt(s->GetParameter(n)); };
        KTStoreSettings st;
        st.T = mode;
        // Parameters are read from number 2 up, and each mode puts them in its own order, with
        // constants where it has no parameter. Only modes 4 and 5 set M; without it the sink
        // leaves m_options as it was.
        switch (mode) {
        case 1: st.B = 1, st.D = 1, st.F = 0, st.H = par(2), st.S = 0, st.C = par(3); break;
        case 2: st.B = par(2), st.D = par(4), st.F = par(3), st.H = par(5), st.S = 0, st.C = par(6); break;
        case 3: st.B = 1, st.D = 1, st.F = par(2), st.H = 0, st.S = 0, st.C = par(3); break;
        case 4: st.B = par(2), st.D = par(5), st.F = par(3), st.H = 0, st.S = par(4), st.C = par(6), st.M = par(7); break;
        case 5: st.B = par(2), st.D = par(4), st.F = par(3), st.H = 0, st.S = 0, st.C = par(5), st.M = par(6); break;
        default: break;
        }
        m_sink->SetStoreSettings(w, st);
        // Tagging errors end the build here, before recordBuild, with the store's own error text
        // in the log.
        if (!m_sink->VerifyTags(w)) {
            writeLine(CString("Tagging errors found when parsing Wyvane Store Header.\n") + m_sink->StoreError(w).c_str());
            return false;
        }
    }
    recordBuild();
    return true;
}
