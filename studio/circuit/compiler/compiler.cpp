// The compiler object: its reset and tables, the compile driver and summary, sheets handed to
// their processors, copies of components for further processors, and link marks.
#include "vld/circuit/compiler.h"

#include <new>
#include <stdexcept>

#include "internal.h"
#include "vld/archive.h"
#include "vld/circuit/csource.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktstudio.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/msgbox.h"
#include "vld/settings.h"

using namespace vld::compiler;

namespace {
// The second row is used for device family 2 alone; every other family takes its names from the
// first. ProcessorName checks its index against kMaxProcessors only, so each row must stay at
// least that long.
constexpr const char* kProcessorNames[2][8] = {
    {"Main", "Aux-1", "Aux-2", "Aux-3", "Aux-4", "Aux-5", "Aux-6", "Aux-7"},
    {"DSP-1", "DSP-2", "DSP-3", "DSP-4", "DSP-5", "DSP-6", "DSP-7", "DSP-8"}};
constexpr const char* kCaption = "TAvixEx";
}  // namespace

CCircuitCompiler::CCircuitCompiler() : m_formula(std::make_unique<CFormulaEvaluator>()) {}

// Destroy starts with Reset, so the copied components are disconnected and released before the
// tables go.
CCircuitCompiler::~CCircuitCompiler() { Destroy(); }

// ================================ tables ================================

int CCircuitCompiler::ProcessorCount() const { return m_deviceFamily >= 2 ? 8 : m_deviceFamily == 1 ? 5 : 1; }

// Families 0 and 1 allow 256, family 2 allows 768, and any other value, negative ones included,
// falls to 128.
int CCircuitCompiler::ComponentLimit() const {
    if (m_deviceFamily == 0 || m_deviceFamily == 1) return 256;
    return m_deviceFamily == 2 ? 768 : 128;
}

// The range tested is the size of the name table, not ProcessorCount: on family 0, processor 3
// still yields "Aux-3". Outside the table the result is an empty string.
CString CCircuitCompiler::ProcessorName(int processor) const {
    if (processor < 0 || processor >= kMaxProcessors) return CString();
    return kProcessorNames[m_deviceFamily == 2 ? 1 : 0][processor];
}

// INP and OUT get the reserved numbers 88 and 99, which PortTarget turns back into those ports.
// For other names only the fourth character counts, so "PAR3" gives 3. A short name, or one
// without a digit there, gives 0, which PortTarget refuses.
int CCircuitCompiler::PortIndex(const CString& name) {
    if (name.Left(3) == "INP") return 88;
    if (name.Left(3) == "OUT") return 99;
    const char c = name.GetLength() > 3 ? name[3] : 0;
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// Returns the port's type letter, or 0 when there is no such port. The slot is cleared first, so a
// caller that gets 0 back also finds slot 0 and not a stale number.
char CCircuitCompiler::PortTarget(KTSymbol* symbol, int portIndex, int& slot) const {
    slot = 0;
    if (!symbol || portIndex < 1 || portIndex > 100) return 0;
    const CmpSpec* spec = SpecOf(symbol);
    if (!spec) return 0;
    const PortSpec* p = portIndex == 88   ? spec->FindPort("INP", 1)
                        : portIndex == 99 ? spec->FindPort("OUT", 1)
                                          : spec->FindPort("PAR", portIndex);
    if (!p) return 0;
    // INP and OUT share slot 0 and the parameters follow from 8 on: PAR1 goes to slot 8, PAR3 to
    // slot 10. Slot 0 alone therefore doesn't tell success from failure; the returned type does.
    slot = portIndex == 88 || portIndex == 99 ? 0 : portIndex + 7;
    return p->m_type;
}

CString CCircuitCompiler::ProcessorSuffixName(const CString& base, int processor) {
    CString s;
    s.Format("%s_dsp%d", base.GetString(), processor);
    return s;
}

// Keeps the low 12 bits of the code, so 0x10F9 comes back as 0x0F9. Anything that is not a
// KTSymbol, null included, gives -1, which no masked code can equal, so callers may compare
// without checking the type first.
int CCircuitCompiler::CodeOf(const CODComponent* component) {
    auto* s = dynamic_cast<const KTSymbol*>(component);
    return s ? s->GetCode() & 0xFFF : -1;
}

// The lookup takes the full code, not the 12 bits CodeOf keeps. Null comes back for a component
// that is no KTSymbol, when there is no studio, or when the studio has no spec, so callers must
// test the result.
const CmpSpec* CCircuitCompiler::SpecOf(const CODComponent* component) const {
    auto* s = dynamic_cast<const KTSymbol*>(component);
    IKTStudio* studio = KTGetStudio();
    return s && studio ? studio->GetCmpSpec(s->GetCode()) : nullptr;
}

// A port whose spec has no type, or type 'U', is treated like a port without a spec: both give
// null. A caller that gets a pointer can rely on a usable type letter.
const PortSpec* CCircuitCompiler::PortSpecOf(const CODPortComponent* port) const {
    if (!port) return nullptr;
    const CmpSpec* spec = SpecOf(port->GetOwner());
    const int d = DigitOf(port);
    if (!spec || d < 0) return nullptr;
    const PortSpec* p = spec->FindPort(KindOf(port).c_str(), d);
    return p && p->m_type && p->m_type != 'U' ? p : nullptr;
}

bool CCircuitCompiler::IsMacroSymbol(const CObject* object) const {
    ICompileMacros* m = m_document ? m_document->GetMacros() : nullptr;
    return m && object && m->IsMacroSymbol(object);
}

// The bound is the number of nodes in use, not the table's capacity, so after Reset every index is
// refused. Ordered and Group follow the same rule with their own counts. Throwing KTCompileError
// ends the compile with a reported failure instead of touching a leftover entry.
CKTSymbolNode& CCircuitCompiler::Node(int i) {
    if (i < 0 || i >= m_nodeCount) throw KTCompileError("Compile failed: node index " + std::to_string(i) + " out of range");
    return m_nodes[static_cast<std::size_t>(i)];
}

CKTSymbolNode* CCircuitCompiler::Ordered(int i) {
    if (i < 0 || i >= m_orderedCount)
        throw KTCompileError("Compile failed: placement index " + std::to_string(i) + " out of range");
    return m_ordered[static_cast<std::size_t>(i)];
}

CKTNodeGroup& CCircuitCompiler::Group(int i) {
    if (i < 0 || i >= m_groupCount) throw KTCompileError("Compile failed: group index " + std::to_string(i) + " out of range");
    return m_groups[static_cast<std::size_t>(i)];
}

// Uses find and not the index operator, so asking about an unknown object adds no empty entry to
// the map. The other lookups below do the same.
CKTSymbolNode* CCircuitCompiler::NodeOf(const CODComponent* symbol) const {
    auto it = m_symbolNode.find(symbol);
    return it == m_symbolNode.end() ? nullptr : it->second;
}

const LinkEnds* CCircuitCompiler::EndsOf(const CODLinkComponent* link) const {
    auto it = m_linkEnds.find(link);
    return it == m_linkEnds.end() ? nullptr : &it->second;
}

// Processor 0 is a real processor, so "not assigned" has to be -1. SheetOf follows the same
// convention.
int CCircuitCompiler::ProcessorOf(const CObject* object) const {
    auto it = m_processor.find(object);
    return it == m_processor.end() ? -1 : it->second;
}

int CCircuitCompiler::SheetOf(const CObject* object) const {
    auto it = m_sheet.find(object);
    return it == m_sheet.end() ? -1 : it->second;
}

CObject* CCircuitCompiler::OriginOf(const CObject* object) const {
    auto it = m_origin.find(object);
    return it == m_origin.end() ? nullptr : it->second;
}

// A link that was never marked and one that was cleared by collectLink both give {0, 0}; callers
// can't tell them apart.
std::pair<COLORREF, int> CCircuitCompiler::MarkOf(const CODLinkComponent* link) const {
    auto it = m_marks.find(link);
    return it == m_marks.end() ? std::pair<COLORREF, int>{0, 0} : it->second;
}

// The main frame's value wins if it has one, then the stored user setting, and 1 applies when
// neither exists.
int CCircuitCompiler::ReadCycleCheckSetting() {
    if (const IKTMainFrame* frame = KTGetMainFrame())
        if (const std::optional<int> v = frame->GetCompilerMiniDelay()) return *v;
    auto v = vld::settings::readDword(vld::settings::Hive::CurrentUser, "Software\\VLD\\TAvixEx\\TavixEx Section",
                                      "Compiler Mini Delay");
    return v ? static_cast<int>(*v) : 1;
}

// ================================ life ================================

void CCircuitCompiler::Reset() {
    // Only the nodes in use are reset, so this loop has to run before m_nodeCount is set to zero
    // further down.
    for (int i = 0; i < m_nodeCount; ++i) m_nodes[static_cast<std::size_t>(i)].Reset();
    m_symbolNode.clear();
    m_helperNode.clear();
    m_processor.clear();
    m_sheet.clear();
    m_owner.clear();
    m_origin.clear();
    m_linkEnds.clear();
    m_marks.clear();
    m_hops.clear();
    m_pathStack.clear();
    m_links.clear();
    m_hopTargets.clear();
    m_problems.clear();
    m_targets.clear();
    m_probes.clear();
    m_mcEnds.clear();
    m_mcHopIns.clear();
    m_jHopIns.clear();
    m_jHopOuts.clear();
    m_stores.clear();
    m_macroTags.clear();
    m_layout.clear();
    m_macroDesignComponents.clear();
    m_macroVarText.Empty();
    m_iteratorDepth = 0;
    m_iteratorCopies = 0;
    m_nodeCount = m_orderCounter = m_orderedCount = m_groupCount = 0;
    // This list only repeats pointers that m_clones holds too. The single Release per copy goes
    // through m_clones, so the list is emptied without releasing anything.
    m_cloneList.clear();
    // Clones hold each other through their connections: drop the links first.
    for (CODComponent* c : m_clones)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(c)) s->DisconnectAll();
    for (CODComponent* c : m_clones) c->Release();
    m_clones.clear();
    m_objects.clear();
    // With all bits set no processor is masked out, until Compile puts in the document's own mask.
    m_processorMask = -1;
    m_deviceFamily = 0;
    m_components.fill(0);
    m_errors.fill(0);
    m_warnings.fill(0);
    m_formula = std::make_unique<CFormulaEvaluator>();
    resetRunState();
}

void CCircuitCompiler::Destroy() {
    Reset();
    m_nodes.reset();
    m_ordered.reset();
    m_groups.reset();
    m_groupTable.reset();
    // AllocateTables trusts the capacity to mean that the arrays exist. Left at its old value, the
    // next compile would fill tables that are gone.
    m_capacity = 0;
    m_plotBuffer.reset();
}

// The size depends on m_deviceFamily, so the family must be set before this call. Returns false
// when memory runs out; Compile then stops before touching any sheet.
bool CCircuitCompiler::AllocateTables() {
    const int wanted = m_deviceFamily < 2 ? 4000 : 8192;
    const auto n = static_cast<std::size_t>(wanted);
    // Tables never shrink: after a compile for family 2 has made 8192 entries, one for family 1
    // keeps them, though it asks for 4000. Only the pointer tables are cleared here, over the
    // whole capacity; the used nodes were already reset by Reset.
    if (m_capacity >= wanted) {
        std::fill_n(m_ordered.get(), static_cast<std::size_t>(m_capacity), nullptr);
        std::fill_n(m_groupTable.get(), static_cast<std::size_t>(m_capacity), nullptr);
        return true;
    }
    // All four arrays are made as locals before any member changes. If the third allocation
    // throws, the first two free themselves and the old tables still match the old capacity.
    try {
        auto nodes = std::make_unique<CKTSymbolNode[]>(n);
        auto ordered = std::make_unique<CKTSymbolNode*[]>(n);
        auto groups = std::make_unique<CKTNodeGroup[]>(n);
        auto groupTable = std::make_unique<CKTNodeGroup*[]>(n);
        m_nodes = std::move(nodes);
        m_ordered = std::move(ordered);
        m_groups = std::move(groups);
        m_groupTable = std::move(groupTable);
        m_capacity = wanted;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ================================ the driver ================================

int CCircuitCompiler::Compile(ICompileDocument& document, IKTBuildOutput* pane) {
    // Both overloads return 1 for a compile without errors and -1 for every other ending, be it a
    // refused document, an exception or reported problems.
    m_document = &document;
    SetOutputPane(pane);
    writeLine("---------      Compile Started:  File Name:  " + document.GetPathName() + "      --------");
    writeLine("Compiling...");
    // Must come before the three reads below, since it sets the family to 0 and the mask to -1,
    // and before AllocateTables, which picks its size by the family.
    Reset();
    m_timeSlices = document.GetTimeSlices();
    m_deviceFamily = document.GetDeviceFamily();
    m_processorMask = document.GetProcessorEnableMask();
    if (!AllocateTables()) {
        vld::ui::messageBox("Cannot allocate enough memory, compile failed", kCaption, vld::ui::MB_ICONERROR);
        return -1;
    }
    if (document.IsMacroDesign() && document.GetSheetCount() > 1) {
        vld::ui::messageBox("Only single page document can be saved as Macro.", kCaption, vld::ui::MB_ICONINFORMATION);
        return -1;
    }
    // All sheets are gathered first and CompileCircuit then runs once over the result. It catches
    // KTCompileError itself, so that handler here serves CheckTimeSlices and CompilePage, while
    // memory and CException failures from either stage end up in the handlers below.
    try {
        CheckTimeSlices();
        for (int s = 0; s < document.GetSheetCount(); ++s) CompilePage(s);
        return CompileCircuit() ? 1 : -1;
    } catch (const KTCompileError& e) {
        ReportBuildFailure(e.text());
    } catch (const std::bad_alloc&) {
        ReportBuildFailure("Cannot allocate enough memory, compile failed");
    } catch (const CException&) {
        ReportBuildFailure("Failed to compile the circuit! The circuit could not be copied.");
    }
    return -1;
}

namespace {
// The circuit document as the compiler reads it.
ICompileMacros* g_compileMacros = nullptr;

// Adapts a CKTDoc to the interface the compile driver works on. It keeps a reference and owns
// nothing, so it may not outlive the document.
class DocumentSource : public ICompileDocument {
public:
    explicit DocumentSource(CKTDoc& doc) : m_doc(doc) {}
    int GetSheetCount() const override { return m_doc.GetPageCount(); }
    CKTModel* GetSheet(int i) const override { return m_doc.GetPageModel(i); }
    int GetSheetProcessorMask(int i) const override {
        const SheetPage* page = m_doc.GetPage(i);
        // The low eight bits carry one processor each. A page that can't be found gives 0, which
        // makes CompilePage skip the sheet on device families above 0.
        return page ? static_cast<int>(page->processorMask & 0xFF) : 0;
    }
    CString GetSheetName(int i) const override { return m_doc.GetPageName(i); }
    CString GetPathName() const override { return m_doc.GetPathName(); }
    bool IsMacroDesign() const override { return m_doc.IsMacroDesign(); }
    int GetDeviceFamily() const override { return m_doc.GetDeviceFamily(); }
    int GetTimeSlices() const override { return m_doc.GetTSlices(); }
    // A document that doesn't use several processors gets mask 1, that is bit 0, so only processor
    // 0 takes part.
    int GetProcessorEnableMask() const override { return m_doc.UsesMultipleProcessors() ? m_doc.GetProcessorSelection() : 1; }
    ICompileMacros* GetMacros() const override { return g_compileMacros; }
    void MakePageSymbol(CCircuitCompiler& reporter) override { m_doc.MakePageSymbol(&reporter); }

private:
    CKTDoc& m_doc;
};
}  // namespace

// The pointer is kept without ownership and must stay valid for as long as compiles use it. With
// null set, IsMacroSymbol answers false for every object, so CompilePage never reaches its macro
// branch.
void KTSetCompileMacros(ICompileMacros* macros) { g_compileMacros = macros; }
ICompileMacros* KTGetCompileMacros() { return g_compileMacros; }

int CCircuitCompiler::Compile(CKTDoc& document) {
    DocumentSource source(document);
    // The source lives on this frame only: whatever is reported after the compile (building,
    // loading) must not reach it, however the compile ends.
    struct ForgetSource {
        // This refers to the member m_document itself and not to a copy of the pointer, so the
        // destructor really clears the compiler's field.
        ICompileDocument*& document;
        ~ForgetSource() { document = nullptr; }
    } forget{m_document};
    SetControlObject(document.GetKTco());
    SetRunDocument(&document);
    IKTMainFrame* frame = KTGetMainFrame();
    IKTBuildOutput* pane = frame ? frame->GetBuildOutput() : nullptr;
    document.SetStateBits(CKTDoc::kCompiling);
    if (pane) {
        pane->ClearResults();
        pane->SetDocument(&document);
    }
    const int result = Compile(source, pane);
    document.ClearStateBits(CKTDoc::kCompiling);
    if (result >= 1) document.SetStateBits(CKTDoc::kCompiled);
    return result;
}

// Ends a compile that was broken off by an exception. The table of processors is not written in
// that case, and page 0 of the pane is brought up, where a compile that merely counted errors
// shows page 1.
void CCircuitCompiler::ReportBuildFailure(const char* text) {
    if (m_pane) m_pane->RenumberErrorLines();
    writeLine(text);
    writeLine("    Build failed");
    writeLine("");
    if (m_pane) m_pane->ShowPage(0, true);
}

// Called for links on a sheet and for copied links alike. Clearing the mark also repaints the
// line, so colours from an earlier compile are gone before CarryMarksBack reads the drawn colour
// as the current state.
void CCircuitCompiler::collectLink(CODLinkComponent* link) {
    MarkLink(link, 0, 0);
    LinkEnds e;
    try {
        e.startPort = link->GetStartPort();
        e.endPort = link->GetEndPort();
        e.startSymbol = link->GetStartSymbol();
        e.endSymbol = link->GetEndSymbol();
    } catch (const CException&) {
        // A link that lost an end keeps what it has; the hop phase reports it as unmatched.
    }
    // Stored even when a getter threw: ends read before the exception are kept and the rest stay
    // at their defaults, so EndsOf finds an entry for every link collected.
    m_linkEnds[link] = e;
}

void CCircuitCompiler::CompilePage(int sheet) {
    if (!m_document || sheet < 0 || sheet >= m_document->GetSheetCount()) return;
    CKTModel* model = m_document->GetSheet(sheet);
    if (!model) return;
    // Families up to 0 have a single processor, so the sheet's own mask is ignored there and
    // processor 0 is taken.
    const int mask = m_deviceFamily <= 0 ? 1 : m_document->GetSheetProcessorMask(sheet);
    if (!(mask & m_processorMask)) return;
    ICompileMacros* macros = m_document->GetMacros();

    CODComponentSet list;
    const CODComponentSet& children = model->GetChildren();
    for (INT_PTR i = 0; i < children.GetSize(); ++i) {
        CODComponent* c = children[i];
        if (!c) continue;
        list.Add(c);
        m_sheet[c] = sheet;
        // Macro symbols are tested first because they are evaluated and contribute their variable
        // text, while the branches below only prepare ordinary symbols and links.
        if (IsMacroSymbol(c)) {
            auto* macro = static_cast<CODSymbolComponent*>(c);
            macros->EvaluateForCompile(macro, *this);
            m_macroVarText += macros->BuildQualifiedVarList(macro);
        } else if (auto* s = AsSymbol(c)) {
            // Clears what an earlier compile left on the drawn symbol. CarryMarksBack merges the
            // copies' details into this same object and would otherwise add to old results.
            s->SetMergedList({});
            s->m_procLabels.reset();
            s->m_procPars.reset();
            s->m_procAddresses.reset();
            s->m_procTSlices.reset();
            s->m_bMerged = 0;
            s->m_highlight = 0;
        } else if (auto* l = AsLink(c)) {
            collectLink(l);
        }
    }

    // Processor assignment boxes take what lies inside them; what lies inside a box within a box
    // belongs to the innermost one.
    std::vector<KTSymbol*> boxes;
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        if (CodeOf(list[i]) == KTSymbol::kProcessorBox) boxes.push_back(static_cast<KTSymbol*>(list[i]));
    // The contents of all boxes are collected before any box is handled, because working out the
    // innermost owner compares each box with all others.
    std::vector<CODComponentSet> contents(boxes.size());
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        model->FindComponentsInRect(contents[b], boxes[b]->GetBounds());
        contents[b].RemoveValue(boxes[b]);
    }
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        KTSymbol* box = boxes[b];
        const CRect r = box->GetBounds();
        CODComponentSet inside = contents[b];  // the contents of every box stay whole for the boxes around it
        CODComponentSet touching;
        model->FindComponentsIntersectingRect(touching, r);
        for (INT_PTR i = 0; i < touching.GetSize(); ++i) {
            CODComponent* t = touching[i];
            const CRect tb = t->GetBounds();
            // A component that surrounds the whole box, such as an outer box, doesn't count as
            // crossing it. With a box from 100 to 200, one spanning 50 to 300 in both directions
            // is accepted, while one from 150 to 250 is reported. Equal edges count as
            // surrounding.
            const bool encloses = tb.left <= r.left && tb.top <= r.top && tb.right >= r.right && tb.bottom >= r.bottom;
            if (t != box && inside.Find(t) < 0 && !encloses) ReportProblem("Component intersecting DSP assignment box.", t, true);
        }
        // The box and everything in it leave the sheet's list before the inner boxes are
        // subtracted and before the processor is checked. So the contents of a box with an
        // impossible processor number don't slip through to the sheet's own processors.
        list.RemoveValue(box);
        for (INT_PTR i = 0; i < inside.GetSize(); ++i) list.RemoveValue(inside[i]);
        for (std::size_t inner = 0; inner < boxes.size(); ++inner) {
            // Two boxes over one rectangle each hold the other: neither is the inner one.
            if (inner == b || inside.Find(boxes[inner]) < 0 || contents[inner].Find(box) >= 0) continue;
            // Say box A holds part x and box B, and B holds part y. A starts with x, B and y;
            // taking out B and B's contents leaves x for A, and y goes with B on its own turn.
            inside.RemoveValue(boxes[inner]);
            for (INT_PTR i = 0; i < contents[inner].GetSize(); ++i) inside.RemoveValue(contents[inner][i]);
        }
        const int p = KTToInt(box->GetParameter(1));
        if (p < 0 || p >= ProcessorCount()) {
            CString m;
            m.Format("DSP assignment box names processor %d, which this device does not have", p);
            ReportProblem(m, box, true);
            continue;
        }
        // Unlike a processor the device lacks, a disabled one doesn't skip the box: its contents
        // are still distributed to that processor.
        if (!(m_processorMask & (1 << p)))
            ReportProblem("DSP assignment box names processor " + ProcessorName(p) + ", which is not enabled", box, false);
        Distribute(inside, sheet, p, true);
    }

    // The first processor that takes part gets the drawn components themselves, each further one a
    // fresh set of copies. With sheet mask 6 and enable mask 7, processor 1 takes the originals
    // and processor 2 the copies. What lay in assignment boxes is no longer in the list, so it is
    // never copied here.
    bool first = true;
    for (int p = 0; p < ProcessorCount(); ++p) {
        if (!(mask & m_processorMask & (1 << p))) continue;
        if (first) {
            first = false;
            Distribute(list, sheet, p, true);
        } else {
            CODComponentSet clones;
            CloneComponents(list, clones);
            Distribute(clones, sheet, p, true);
        }
    }
}

// Returns true only when no error was recorded; warnings don't stop it. A KTCompileError from any
// step skips the rest, so no marks are carried back and no summary is written.
bool CCircuitCompiler::CompileCircuit() {
    try {
        // The body a macro design is saved as is made from the sheet that was compiled.
        if (m_document && m_document->IsMacroDesign()) m_document->MakePageSymbol(*this);
        ResolveHops();
        BuildLinkObjects();
        CheckStores();
        AssignBusHops();
        // CheckObjectNames and CheckMergedChannels walk the ordered nodes, a list Reset leaves
        // empty, so they have to come after the steps that build it. CarryMarksBack is last so
        // that whatever the checks left on copies also reaches the drawn components.
        PlaceComponents();
        CheckObjectNames();
        CheckNameClashes();
        CheckMergedChannels();
        CarryMarksBack();
    } catch (const KTCompileError& e) {
        ReportBuildFailure(e.text());
        return false;
    }
    writeLine("");
    writeLine("Processor\tErrors\tWarnings\t\tComponents");
    for (int p = 0; p < ProcessorCount(); ++p) {
        // A processor gets a row if it has components or errors. The totals below are counted from
        // m_problems and not added up from these rows.
        if (!m_errors[static_cast<std::size_t>(p)] && !m_components[static_cast<std::size_t>(p)]) continue;
        CString row;
        row.Format("%s \t\t   %d \t   %d \t\t   %d", ProcessorName(p).GetString(), m_errors[static_cast<std::size_t>(p)],
                   m_warnings[static_cast<std::size_t>(p)], m_components[static_cast<std::size_t>(p)]);
        writeLine(row);
    }
    writeLine("");
    const int errors = ErrorCount(), warnings = WarningCount();
    CString result;
    if (errors) {
        result.Format("Compile failed, %d error(s), %d warning(s)", errors, warnings);
        writeLine(result);
        if (m_pane) m_pane->ShowPage(1, true);
    } else {
        result.Format("Compile succeeded, 0 error(s), %d warning(s)", warnings);
        writeLine(result);
    }
    writeLine("");
    if (m_pane) m_pane->RenumberErrorLines();
    return errors == 0;
}

void CCircuitCompiler::CheckObjectNames() {
    // A compiled object keeps its name in 32 bytes, the last one ending it.
    constexpr int kMaxName = 31;
    const auto check = [this](KTSymbol* s, const CString& name) {
        // A name of 31 bytes passes and one of 32 is reported. The length is in bytes, so a label
        // with multibyte characters reaches the limit with fewer visible characters.
        if (!s || name.GetLength() <= kMaxName) return;
        CString m;
        m.Format("Label '%s' is %d bytes long, more than the %d bytes a compiled object's name holds.",
                 name.GetString(), name.GetLength(), kMaxName);
        ReportProblem(m, s, true);
    };
    for (int i = 0; i < m_orderedCount; ++i) {
        CKTSymbolNode* node = m_ordered[static_cast<std::size_t>(i)];
        if (node && node->symbol) check(node->symbol, node->symbol->GetLabel());
    }
    for (KTSymbol* s : m_macroTags) check(s, s->GetLabel());
    for (const auto& r : m_targets) {
        // A target without a helper gives -1 here and is passed over, so no null check is needed
        // before the label is read.
        const int code = CodeOf(r->helper);
        if (code == 416 || code == 417 || code == KTSymbol::kDataTable || code == KTSymbol::kSourceFile)
            check(r->helper, r->helper->GetLabel());
    }
    // A store's object takes its root name.
    for (KTSymbol* s : m_stores) check(s, s->GetStringParameter(1));
}

namespace {
// These codes need more than 12 bits, so they are compared with ComponentCode masked to 16 bits
// and never with the result of CodeOf.
constexpr int kMonoToMC = 0x10F0, kMCMerge = 0x10F9;
constexpr long long kMaxChannels = 1024;
}  // namespace

// Works out a lower bound by walking back through the inputs. A source whose count isn't known
// adds 0, so the total may be too low but doesn't invent channels. Results are kept per node in
// the map, which spares shared inputs a second walk.
long long CCircuitCompiler::ChannelsAtLeast(
    const CKTSymbolNode* node, std::unordered_map<const CKTSymbolNode*, long long>& known) const {
    if (!node || !node->symbol) return 0;
    if (auto it = known.find(node); it != known.end()) return it->second;
    known[node] = 0;  // a merge that feeds itself counts nothing more
    const CmpSpec* spec = SpecOf(node->symbol);
    const int code = vld::csource::ComponentCode(spec, node->symbol->GetCode()) & 0xFFFF;
    long long channels = 0;
    if (code == kMonoToMC) {
        channels = 4;
    } else if (code == kMCMerge) {
        // Merges of merges may share their inputs many times over: the sum stops growing once
        // it is past any count a signal holds.
        for (const auto& l : node->incoming)
            channels = std::min(channels + ChannelsAtLeast(l->peer, known), kMaxChannels * 8);
        // Inputs of 3 and 4 channels add up to 7 and count as 8. The cap of 8192 is even already,
        // so rounding can't push the sum past it.
        channels += channels & 1;  // the device makes the count even
    } else {
        // A channel count the device keeps as it is given, or makes even.
        const PortSpec* first = spec ? spec->FindPort("PAR", 1) : nullptr;
        // The count is taken from the first parameter only if it is an integer one qualified
        // "nChan". The strnlen bound allows for a qualifier that fills its array with no
        // terminating zero; a negative value counts as 0.
        if (first && first->m_type == 'I' &&
            std::string_view(first->m_qualifier, strnlen(first->m_qualifier, sizeof first->m_qualifier)) ==
                "nChan")
            channels = std::max(KTToInt(node->symbol->GetParameter(1)), 0);
    }
    // Replaces the 0 that was entered as a placeholder before the inputs were followed.
    known[node] = channels;
    return channels;
}

void CCircuitCompiler::CheckMergedChannels() {
    // One map serves all merges, so a node feeding several of them is worked out once.
    std::unordered_map<const CKTSymbolNode*, long long> known;
    for (int i = 0; i < m_orderedCount; ++i) {
        CKTSymbolNode* node = m_ordered[static_cast<std::size_t>(i)];
        if (!node || !node->symbol ||
            (vld::csource::ComponentCode(SpecOf(node->symbol), node->symbol->GetCode()) & 0xFFFF) != kMCMerge)
            continue;
        // Two inputs of 512 channels make exactly 1024 and pass; a further one of 4 makes 1028 and
        // is reported. The sum isn't rounded to even here, which changes nothing because the limit
        // is even. Since it stops at 8192, the message can only say "at least".
        long long sum = 0;
        for (const auto& l : node->incoming)
            sum = std::min(sum + ChannelsAtLeast(l->peer, known), kMaxChannels * 8);
        if (sum <= kMaxChannels) continue;
        CString m;
        m.Format("%s merges at least %lld channels, more than the %lld a multi-channel signal holds.",
                 node->symbol->GetLabel().GetString(), sum, kMaxChannels);
        ReportProblem(m, node, true);
    }
}

int CCircuitCompiler::ErrorCount() const {
    int n = 0;
    for (const auto& p : m_problems) n += p->isError ? 1 : 0;
    return n;
}

// Whatever isn't an error counts as a warning, so the two figures always add up to the number of
// problems.
int CCircuitCompiler::WarningCount() const { return static_cast<int>(m_problems.size()) - ErrorCount(); }

// ================================ copies and marks ================================

void CCircuitCompiler::CloneComponents(const CODComponentSet& components, CODComponentSet& clones) {
    // Copies are made by writing the set to a byte buffer and reading it back, which gives new
    // objects linked among themselves. Each one read is entered in m_clones, and Reset releases it
    // from there.
    if (components.IsEmpty()) return;
    CODController copier;  // no viewport: copies exactly the set and what links it outward
    std::vector<BYTE> bytes;
    {
        CArchive out(bytes);
        copier.SerializeComponentSet(out, components);
    }
    CODComponentSet inner, outer;
    CArchive in{std::span<const BYTE>(bytes)};
    copier.ReadComponentLists(in, inner, outer);
    // These came along only because something in the set is linked to them. They are kept for
    // release, but are not handed to the caller, nor put in m_cloneList, so they are neither
    // distributed nor used to carry marks back.
    for (INT_PTR k = 0; k < outer.GetSize(); ++k) m_clones.push_back(outer[k]);
    for (INT_PTR k = 0; k < inner.GetSize(); ++k) {
        CODComponent* c = inner[k];
        m_clones.push_back(c);
        m_cloneList.push_back(c);
        // Original and copy are paired by position, which relies on the reader returning the inner
        // components in the order they were written. CarryMarksBack depends on this pairing.
        if (k < components.GetSize()) m_origin[c] = components[k];
        // A copied link is joined to copied ports and symbols, so it needs an entry of its own;
        // the original's ends would lead back to the drawn components.
        if (auto* l = AsLink(c)) collectLink(l);
        clones.Add(c);
    }
}

namespace {
// What the link is drawn in: its line's colour.
COLORREF LineColourOf(const CODLinkComponent* link) {
    // The line component is asked first because that is what is visible, and the link itself only
    // when it has none. If no line property is found the result is 0, which CarryMarksBack reads
    // as unmarked.
    const CODComponent* drawn = link->GetLineComponent();
    CODLineProperties line(OD_PROP_LINE);
    return (drawn ? drawn : link)->GetPropertyEx(line, OD_PROP_LINE, TRUE) ? line.GetColor() : 0;
}

// Starts from a copy of the given properties, so anything other than colour, width and style is
// kept.
void SetMark(CODComponent* c, const CODLineProperties& from, COLORREF colour, int width) {
    CODLineProperties line(from);
    line.SetColor(colour);
    line.SetLogicalWidth(width);
    line.SetStyle(0);
    c->SetProperty(line);
}
}  // namespace

void CCircuitCompiler::MarkLink(CODLinkComponent* link, COLORREF colour, int width) {
    if (!link) return;
    // The width is recorded as passed in, not as drawn. An error marked with width 0 is painted 3
    // wide, yet MarkOf still gives 0.
    m_marks[link] = {colour, width};
    // A link is drawn by its line, which carries a line set of its own from its making: the
    // mark goes there, and onto the link's own set where it has one.
    const int lineWidth = colour == KTLinkType::kError || colour == KTLinkType::kWarning ? 3 : width;
    if (auto* lp = dynamic_cast<CODLineProperties*>(link->FindPropertyById(OD_PROP_LINE)))
        SetMark(link, *lp, colour, lineWidth);
    if (CODLineComponent* drawn = link->GetLineComponent()) {
        CODLineProperties line(OD_PROP_LINE);
        drawn->GetPropertyEx(line, OD_PROP_LINE, TRUE);
        SetMark(drawn, line, colour, lineWidth);
    }
}

// Brings results from the copies to the components the user sees. Marks only get more severe on
// the way: if one copy of a link has a warning and another an error, the drawn link ends up as an
// error whichever copy comes first.
void CCircuitCompiler::CarryMarksBack() {
    for (CODComponent* clone : m_cloneList) {
        CObject* origin = OriginOf(clone);
        if (!origin || IsMacroSymbol(origin)) continue;
        if (auto* cs = AsSymbol(clone)) {
            auto* os = AsSymbol(origin);
            if (!os) continue;
            if (cs->m_bMerged) {
                // The drawn symbol gathers every copy placed from it, so it shows their ids.
                os->m_bMerged = 1;
                os->MergeSymbolInfo(cs);
                os->UpdateLabels(SpecOf(os));
            }
            // An error highlight on the drawn symbol stays. Otherwise each highlighted copy
            // overwrites it, so among several the last one in the list shows, unless an error came
            // before it.
            if (cs->m_highlight && os->m_highlight != KTLinkType::kError) os->m_highlight = cs->m_highlight;
        } else if (auto* cl = AsLink(clone)) {
            auto* ol = AsLink(origin);
            if (!ol) continue;
            const COLORREF current = LineColourOf(ol);
            if (current == KTLinkType::kError) continue;
            const auto [colour, width] = MarkOf(cl);
            if (colour == KTLinkType::kError) {
                MarkLink(ol, KTLinkType::kError, 0);
            } else if (colour == KTLinkType::kWarning) {
                if (current != KTLinkType::kWarning) MarkLink(ol, KTLinkType::kWarning, 0);
            } else if (current == 0) {
                // Reached only if the copy has neither error nor warning, and applied only while
                // the drawn link is still unmarked. A copy without a colour gives it the kSlot
                // colour.
                MarkLink(ol, colour ? colour : KTLinkType::kSlot, width);
            }
        }
    }
}
