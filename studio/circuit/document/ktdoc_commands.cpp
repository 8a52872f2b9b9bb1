// The document's "Implement" and "Triggers" commands: their enabling rules as one table the
// shell's actions query, processor selection, helpers, triggers, the device set-up, the
// compile driver around the compiler, and showing a problem's place.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "vld/circuit/ktdoc.h"
#include "vld/diagram/link.h"
#include "vld/diagram/propsets.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMacroNotCompiled = "The macro design did not compile far enough to be made into a macro.";

IKTMainFrame* TheMainFrame() { return KTGetMainFrame(); }

// Stands where the studio shows the wait cursor; there is no cursor to change here.
struct CommandWaitCursor {};

bool Running(const CKTDoc& d) { return (d.GetState() & CKTDoc::kRunning) != 0; }
bool ReadyAndRunning(const CKTDoc& d) { return d.IsDeviceReady() && Running(d); }
bool Compiling(const CKTDoc& d) { return (d.GetState() & CKTDoc::kCompiling) != 0; }
bool FamilyOne(const CKTDoc& d) { return d.GetDeviceFamily() == 1; }
bool Always(const CKTDoc&) { return true; }

bool MakerModeIdle(const CKTDoc& d) {
    IKTMainFrame* f = TheMainFrame();
    return f && f->IsMakerMode() && !Compiling(d);
}

bool LoadChainEnabled(const CKTDoc& d) { return d.IsDeviceReady() && (d.GetState() & CKTDoc::kCompiled); }

// Building a separate object file makes no sense while the object is embedded in the circuit.
bool BuildObjectEnabled(const CKTDoc&) {
    IKTMainFrame* f = TheMainFrame();
    if (!f) return false;
    const CKTDoc* host = f->GetHostDocument();
    if (host && host->GetAppReadOnly()) return false;
    const CKTDoc* active = f->GetActiveDocument();
    return active && !active->IsMacroDesign() && !f->IsEmbedObjectFile();
}

// A macro is placed in a circuit, never inside a macro design, and not while the host keeps
// its document read-only.
bool CircuitMacrosEnabled(const CKTDoc& d) {
    IKTMainFrame* f = TheMainFrame();
    const CKTDoc* host = f ? f->GetHostDocument() : nullptr;
    return !d.IsMacroDesign() && !(host && host->GetAppReadOnly());
}

void InsertChosenMacro(CKTDoc& d) {
    IKTMainFrame* f = TheMainFrame();
    if (const std::optional<CString> path = f ? f->PromptMacroFileName() : std::nullopt) d.InsertMacroFromFile(*path);
}

bool BuildLoadRunEnabled(const CKTDoc& d) { return d.IsDeviceReady() && !Compiling(d); }

bool RunEnabled(const CKTDoc& d) {
    return d.IsDeviceReady() && (d.GetState() & CKTDoc::kLoaded) && !Running(d);
}

bool HelpersAreOn(const CKTDoc& d) { return !(d.GetState() & CKTDoc::kHelpersOff); }
bool HelpersAreOff(const CKTDoc& d) { return (d.GetState() & CKTDoc::kHelpersOff) != 0; }
bool Multiple(const CKTDoc& d) { return d.UsesMultipleProcessors(); }

template <int Bit>
bool ProcessorChecked(const CKTDoc& d) {
    return (d.GetProcessorSelection() & Bit) && d.UsesMultipleProcessors();
}
bool AllProcessorsChecked(const CKTDoc& d) { return d.GetProcessorSelection() < 0 && d.UsesMultipleProcessors(); }

template <int Selection>
void Select(CKTDoc& d) {
    d.SelectProcessors(Selection);
}
template <int Line, int Kind>
void Trigger(CKTDoc& d) {
    d.BusTrigger(Line, Kind);
}
template <int N>
void Soft(CKTDoc& d) {
    d.SoftTrigger(N);
}

void CompileDiagram(CKTDoc& d) {
    d.ShowBuildOutputPane();
    d.CompileAndBuild();
}

}  // namespace

const std::vector<CKTDoc::Command>& CKTDoc::Commands() {
    static const std::vector<Command> table = {
        {32958, "Main DSP", FamilyOne, ProcessorChecked<1>, Select<1>},
        {32959, "Aux One", FamilyOne, ProcessorChecked<2>, Select<2>},
        {32960, "Aux Two", FamilyOne, ProcessorChecked<4>, Select<4>},
        {32961, "Aux Three", FamilyOne, ProcessorChecked<8>, Select<8>},
        {32962, "Aux Four", FamilyOne, ProcessorChecked<16>, Select<16>},
        {32963, "All DSPs", FamilyOne, AllProcessorsChecked, Select<-1>},
        {32820, "Pulse jTrg-A", ReadyAndRunning, nullptr, Trigger<0, 0>},
        {32916, "jTrg-A  High", ReadyAndRunning, nullptr, Trigger<0, 1>},
        {32917, "jTrg-A  Low", ReadyAndRunning, nullptr, Trigger<0, 2>},
        {32821, "Pulse jTrg-B", ReadyAndRunning, nullptr, Trigger<1, 0>},
        {32918, "jTrg-B High", ReadyAndRunning, nullptr, Trigger<1, 1>},
        {32919, "jTrg-B  Low", ReadyAndRunning, nullptr, Trigger<1, 2>},
        {32822, "Soft-&1", ReadyAndRunning, nullptr, Soft<1>},
        {32823, "Soft-&2", ReadyAndRunning, nullptr, Soft<2>},
        {32824, "Soft-&3", ReadyAndRunning, nullptr, Soft<3>},
        {32825, "Soft-&4", ReadyAndRunning, nullptr, Soft<4>},
        {32839, "&Compile Diagram", MakerModeIdle, nullptr, CompileDiagram},
        {32836, "&Load Chain", LoadChainEnabled, nullptr, [](CKTDoc& d) { d.LoadChain(); }},
        {32922, "&Build Control Object", BuildObjectEnabled, nullptr, [](CKTDoc& d) { d.BuildControlObject(); }},
        // Whether code may be generated is the editor's rule.
        {32878, "&Generate Code", nullptr, nullptr, [](CKTDoc& d) { d.GenerateCode(); }},
        {32838, "&Build, Load and Run", BuildLoadRunEnabled, nullptr, [](CKTDoc& d) { d.BuildLoadAndRun(); }},
        {32837, "&Run Processor", RunEnabled, nullptr, [](CKTDoc& d) { d.RunCircuit(); }},
        {32841, "&Halt Processor", ReadyAndRunning, nullptr, [](CKTDoc& d) { d.HaltCircuit(); }},
        {32887, "Helpers off", HelpersAreOn, nullptr, [](CKTDoc& d) { d.HelpersOff(); }},
        {32905, "Helpers on", HelpersAreOff, nullptr, [](CKTDoc& d) { d.HelpersOn(); }},
        {32854, "&Device Setup", Always, nullptr, [](CKTDoc& d) { d.OnDeviceSetup(); }},
        {33020, "Circuit Macros", CircuitMacrosEnabled, nullptr, InsertChosenMacro},
        // The view and the editor carry these out; the document only enables them.
        {202, "Assign DSP", Multiple, nullptr, nullptr},
        {190, "Multi-Processor", Multiple, nullptr, nullptr},
        {32966, "jHop Out...", Multiple, nullptr, nullptr},
        {32969, "...jHop In", Multiple, nullptr, nullptr},
        {32970, "", Multiple, nullptr, nullptr},
        {203, "", Multiple, nullptr, nullptr},
        {205, "", Multiple, nullptr, nullptr},
        {206, "", Multiple, nullptr, nullptr},
        {207, "", Multiple, nullptr, nullptr},
        {208, "", Multiple, nullptr, nullptr},
    };
    return table;
}

const CKTDoc::Command* CKTDoc::FindCommand(UINT id) {
    const auto& table = Commands();
    const auto it = std::find_if(table.begin(), table.end(), [id](const Command& c) { return c.id == id; });
    return it == table.end() ? nullptr : &*it;
}

bool CKTDoc::IsCommandEnabled(UINT id) const {
    const Command* c = FindCommand(id);
    // Without a rule the document puts no condition of its own; the editor decides.
    return c && (!c->enabled || c->enabled(*this));
}

bool CKTDoc::IsCommandChecked(UINT id) const {
    const Command* c = FindCommand(id);
    return c && c->checked && c->checked(*this);
}

bool CKTDoc::OnCommand(UINT id) {
    const Command* c = FindCommand(id);
    if (!c || !c->run) return false;
    c->run(*this);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Processors, helpers, triggers

void CKTDoc::SelectProcessors(int selection) {
    m_nProcSelect = selection;
    SetModifiedFlag(TRUE);
}

int CKTDoc::SoftTrigger(int n) {
    if (!m_nConnectedDevice) return 0;
    m_kt.SoftTrg(n);
    return 1;
}

void CKTDoc::BusTrigger(int line, int kind) {
    if (!m_nConnectedDevice || (line != 0 && line != 1)) return;
    switch (kind) {
    case 0: m_kt.JTrgPulse(line); break;
    case 1: m_kt.JTrgOn(line); break;
    case 2: m_kt.JTrgOff(line); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Compile

void CKTDoc::ShowBuildOutputPane() {
    IKTMainFrame* f = TheMainFrame();
    if (!f) return;
    if (f->GetBuildOutputPaneHeight() < kMinOutputPaneHeight) f->SetBuildOutputPaneHeight(kMinOutputPaneHeight);
    f->ShowBuildOutputPane();
}

int CKTDoc::Compile() {
    [[maybe_unused]] CommandWaitCursor wait;
    for (int i = 0; i < GetPageCount(); ++i) m_pages[static_cast<std::size_t>(i)]->index = i;
    m_nState &= ~kCompiled;
    // The compile remakes a macro design's body; until it has, the body is not the sheet's.
    // Without the macro services no body is ever made, and there is nothing more to tell.
    if (IsMacroDesign() && KTGetMacroServices()) m_macroBodyProblem = kMacroNotCompiled;
    // The driver frames the output, keeps the compiling bit for its run and sets the compiled
    // bit on success.
    const int result = m_compiler.Compile(*this);
    if (result < 1) m_nState &= ~kCompiled;
    return result;
}

CString CKTDoc::ObjectFileName(const CString& documentPath) {
    fs::path p(documentPath.GetString());
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".ktd" || ext == ".ktx" || ext == ".khx") p.replace_extension(".kho");
    return CString(p.string());
}

// ---------------------------------------------------------------------------------------------
// Device set-up

void CKTDoc::OnDeviceSetup() {
    IKTMainFrame* f = TheMainFrame();
    IKTHardwareDialog* dialog = f ? f->GetHardwareDialog() : nullptr;
    if (!dialog) return;
    KTHardwareSettings s;
    s.deviceType = (m_nDeviceWord >> 16) & 0xFF;
    // The device number is the word's low 16 bits: numbers above 255 exist.
    s.deviceNumber = m_nDeviceWord & 0xFFFF;
    s.rateCode = m_nRateCode;
    s.frequency = m_fSampleFreq;
    s.timeSlices = m_nTSlices;
    s.config = m_config;
    s.componentFolder = f->GetComponentFolder();
    bool changed = false;
    if (!dialog->DoModal(s, changed)) return;
    if (changed) SetModifiedFlag(TRUE);
    const auto before = std::tuple{m_fSampleFreq, m_nRateCode, m_nDeviceWord, m_nTSlices, m_config};
    m_fSampleFreq = s.frequency;
    m_nRateCode = s.rateCode;
    m_nDeviceWord = (s.deviceType & 0xFF) << 16 | (s.deviceNumber & 0xFFFF);
    ConnectDevice();
    // A count the chain cannot run keeps the document's own.
    if (s.timeSlices >= kMinTSlices && s.timeSlices <= kMaxTSlices) m_nTSlices = s.timeSlices;
    m_config = s.config;
    // Settings of another build make the object built before not this circuit's; the chain the
    // device runs stays loaded whatever the dialog answered.
    if (changed || before != std::tuple{m_fSampleFreq, m_nRateCode, m_nDeviceWord, m_nTSlices, m_config}) ForgetBuild();
    if (m_pView) m_pView->RefreshTabTexts();
}

// ---------------------------------------------------------------------------------------------
// A problem's place

namespace {
bool OnSheet(CKTModel& sheet, const CODComponent* component) {
    for (int i = 0; i < sheet.GetChildCount(); ++i)
        if (sheet.GetChild(i) == component) return true;
    return false;
}
}  // namespace

void CKTDoc::ActivatePage(const PageLocation& location) {
    if (!m_pView || location.page < 0 || location.page >= GetPageCount()) return;
    for (int tries = 0; !m_pView->IsActiveChild(); ++tries) {
        if (tries == kActivateTries) return;
        m_pView->ActivateNextChild();
    }
    if (GetCurrentPageIndex() != location.page) {
        m_pView->SelectTab(location.page);
        // The view's tab handling selects the page; without a studio around, do it here.
        if (GetCurrentPageIndex() != location.page) SelectPage(location.page);
    }
    CODComponent* c = location.component;
    // A place reported by an earlier compile may name a component deleted since.
    if (!c || !OnSheet(*m_pages[static_cast<std::size_t>(location.page)]->model, c)) return;
    if (auto* link = dynamic_cast<CODLinkComponent*>(c)) {
        CODComponent* line = link->GetChild(0);
        if (!line) return;
        CODLineProperties props(OD_PROP_LINE);
        line->GetPropertyEx(props, OD_PROP_LINE, TRUE);
        props.SetColor(~props.GetColor());
        line->SetProperty(props);
    } else if (IKTMacroServices* macros = KTGetMacroServices(); macros && macros->IsMacroSymbol(c)) {
        macros->InvertHighlight(c);
    } else if (auto* symbol = dynamic_cast<KTSymbol*>(c)) {
        symbol->m_highlight = ~symbol->m_highlight;
    } else {
        return;
    }
    m_pView->RedrawComponent(c);
    m_pView->SelectComponent(c);
}
