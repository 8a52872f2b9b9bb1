// The document's build, load and run commands over its compiler: building the device control
// object, saving it, generating C source, loading, running and halting the chain, the data
// table, source-file and tag-file commands, and the run-time displays of the current sheet.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/wndsurface.h"

namespace {

IKTMainFrame* RunMainFrame() { return KTGetMainFrame(); }

// Stands where the studio shows the wait cursor; there is no cursor to change here.
struct RunWaitCursor {};

bool Inside(const CRect& outer, const CRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Overlaps(const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The document whose chain each device holds, by connected device word. A device runs one
// chain: loading another replaces it, and halting stops whichever runs.
std::unordered_map<int, CKTDoc*>& ChainOwners() {
    static std::unordered_map<int, CKTDoc*> owners;
    return owners;
}

// How many loads each device has had: a chain left on a device is the one there only while no
// load came after it.
std::unordered_map<int, unsigned long long>& LoadsOn() {
    static std::unordered_map<int, unsigned long long> loads;
    return loads;
}

}  // namespace

bool CKTDoc::buildObject() {
    [[maybe_unused]] RunWaitCursor wait;
    ShowBuildOutputPane();
    bool built = Compile() >= 1;
    // A macro design is its sheet: it has no device object of its own.
    if (built && !IsMacroDesign()) {
        m_compiler.SetControlObject(m_kt);
        // Device 0: the object loads onto whatever device the loader is given.
        built = m_compiler.Generate(1, 0, m_nRateCode, m_nTSlices, m_fSampleFreq, m_config.data(), nullptr) == 1 &&
                m_compiler.BuildControlObjects();
    }
    RefreshSymbolLabels();
    // Load Chain loads only an object that a complete build made of the document as it is.
    if (built && !IsMacroDesign())
        m_builtRevision = m_revision;
    else
        m_builtRevision.reset();
    return built;
}

bool CKTDoc::CompileAndBuild() {
    const bool built = buildObject();
    // The object is complete in the document: that is where it is written.
    if (built && !IsMacroDesign()) m_compiler.ReportGenerated(1);
    return built;
}

void CKTDoc::BuildControlObject() {
    [[maybe_unused]] RunWaitCursor wait;
    if (buildObject()) {
        IKTMainFrame* f = RunMainFrame();
        const KTSaveFileDialog dialog{"kho", "KT Control Object (*.kho)|*.kho||", ObjectFileName(GetPathName())};
        if (const std::optional<CString> chosen = f ? f->PromptSaveFileName(dialog) : std::nullopt)
            if (MayReplaceFile(*chosen, nullptr, true) && m_compiler.SaveObject(*chosen, false))
                m_compiler.ReportGenerated(1);
    }
    RefreshSymbolLabels();
}

void CKTDoc::GenerateCode() {
    ShowBuildOutputPane();
    if (!m_pCurPage) return;
    [[maybe_unused]] RunWaitCursor wait;
    if (Compile() >= 1) {
        CString text;
        // The source is complete once generated: the code dialog shows it whole.
        if (m_compiler.Generate(0, m_nConnectedDevice, m_nRateCode, m_nTSlices, m_fSampleFreq, m_config.data(), &text) == 1)
            m_compiler.ReportGenerated(0);
        if (m_pView) m_pView->ShowCodeDialog(text);
    }
    RefreshSymbolLabels();
}

void CKTDoc::BuildLoadAndRun() {
    if (!m_pCurPage) return;
    [[maybe_unused]] RunWaitCursor wait;
    if (CompileAndBuild() && LoadChain()) RunCircuit();
    RefreshSymbolLabels();
}

CKTDoc::EmbedResult CKTDoc::embedCompiledObject(const CString& path) {
    if (!buildObject()) return EmbedResult::NotBuilt;
    if (!m_compiler.SaveObject(path, true)) return EmbedResult::NotWritten;
    m_compiler.ReportGenerated(1);
    return EmbedResult::Embedded;
}

// ---------------------------------------------------------------------------------------------
// The chain on the device

bool CKTDoc::LoadChain() {
    if (!m_nConnectedDevice) return false;
    // The object loads the circuit only as a complete build made it of the document as it is
    // now: a compile alone (Generate Code), a build that failed or an edit since leaves an
    // object that is not this circuit.
    if (!HoldsCurrentBuild()) {
        ShowBuildOutputPane();
        if (IKTBuildOutput* pane = RunMainFrame() ? RunMainFrame()->GetBuildOutput() : nullptr) {
            // The whole circuit, no component of it: a plain line, no Task List row.
            pane->AppendOutput(
                "The circuit has changed since it was last built: build the circuit to load it.", false);
            pane->ShowPage(0, true);
        }
        return false;
    }
    // Whatever ends the load, the chain another document had there is gone, and so is any this
    // document still had on another device: a document holds one device's chain at most.
    releaseChain();
    auto& owners = ChainOwners();
    if (auto it = owners.find(m_nConnectedDevice); it != owners.end()) {
        it->second->m_nState &= ~(kLoaded | kRunning);
        owners.erase(it);
    }
    m_compiler.SetRunDocument(this);
    ++LoadsOn()[m_nConnectedDevice];
    if (m_compiler.LoadCircuit(interfaceCode(), m_nConnectedDevice)) {
        m_nState |= kLoaded;
        owners[m_nConnectedDevice] = this;
        return true;
    }
    m_nState &= ~(kLoaded | kRunning);
    return false;
}

bool CKTDoc::HoldsChain() const {
    if (!(m_nState & kLoaded) || !m_nConnectedDevice) return false;
    const auto it = ChainOwners().find(m_nConnectedDevice);
    return it != ChainOwners().end() && it->second == this;
}

void CKTDoc::leaveChain() {
    if (HoldsChain())
        m_leftChain = LeftChain{m_nConnectedDevice, m_nState & (kLoaded | kRunning), LoadsOn()[m_nConnectedDevice]};
}

bool CKTDoc::reclaimChain() {
    auto& owners = ChainOwners();
    if (!m_leftChain || m_leftChain->device != m_nConnectedDevice || m_nConnectedDevice == 0 ||
        m_compiler.RunningDevice() != m_nConnectedDevice || m_leftChain->loads != LoadsOn()[m_nConnectedDevice] ||
        owners.count(m_nConnectedDevice))
        return false;
    owners[m_nConnectedDevice] = this;
    m_nState |= m_leftChain->state;
    m_leftChain.reset();
    // Away, the faces could move with nothing sent: the tables that run take the columns shown,
    // and those that differ from the chain are told.
    m_compiler.SetRunDocument(this);
    m_compiler.SendDataTables(m_nConnectedDevice, "*");
    return true;
}

void CKTDoc::releaseChain() {
    auto& owners = ChainOwners();
    std::erase_if(owners, [this](const auto& entry) { return entry.second == this; });
}

int CKTDoc::RunCircuit() {
    m_nState &= ~kRunning;
    // Only this document's loaded circuit is started: a chain left on the device by another
    // would be sent this document's tables.
    if (HoldsChain()) {
        m_compiler.SetRunDocument(this);
        if (m_compiler.RunCircuit()) m_nState |= kRunning;
    }
    return m_nState & kRunning;
}

int CKTDoc::HaltCircuit() {
    if (!m_nConnectedDevice) return 0;
    m_compiler.HaltCircuit();
    m_nState &= ~kRunning;
    // The device stops whichever chain it runs.
    if (auto it = ChainOwners().find(m_nConnectedDevice); it != ChainOwners().end())
        it->second->m_nState &= ~kRunning;
    return 1;
}

int CKTDoc::UploadDataTables(const CString& name, const KTSymbol* only) {
    if (!HoldsChain()) return 0;
    [[maybe_unused]] RunWaitCursor wait;
    return m_compiler.SendDataTables(m_nConnectedDevice, name, only);
}

int CKTDoc::ReloadSourceFiles(const CString& name, const KTSymbol* only) {
    if (!HoldsChain()) return 0;
    [[maybe_unused]] RunWaitCursor wait;
    return m_compiler.LoadSourceFiles(m_nConnectedDevice, name, only);
}

int CKTDoc::SaveTagsToFile(const CString& name, const KTSymbol* only) {
    if (!HoldsChain()) return 0;
    [[maybe_unused]] RunWaitCursor wait;
    return m_compiler.SaveTagData(m_nConnectedDevice, name, only);
}

// ---------------------------------------------------------------------------------------------
// Run-time displays

void CKTDoc::RefreshRunTimeDisplays(int force, CObject* controller) {
    if (m_pView) m_pView->GrowCanvasToFit(false);
    // Values are read from the device only while it holds this document's chain: its tags name
    // places in that chain, which another chain fills with its own values.
    if (!HoldsChain()) return;
    if (force || (m_nState & kRunning)) {
        // The tip tells the port under the pointer, and nothing once the pointer left it. Only
        // the window in front probes: one whose tab is hidden has no port under the pointer.
        if (auto* hover = dynamic_cast<IKTRunTimeController*>(controller)) {
            CString text;
            CODPortComponent* port = !m_pView || m_pView->IsActiveChild() ? hover->GetRunTimePort() : nullptr;
            if (port) m_compiler.ProbePortValue(text, port);
            if (m_pView) m_pView->SetToolTipText(text);
        }
    }
    if (!(force || m_nDisplayMark == 2) || !m_pCurPage) return;
    std::vector<KTSymbol*> listed;
    m_compiler.RefreshDisplays(m_nConnectedDevice, GetCurrentPageIndex(), listed, force != 0);
    if (!m_pView || listed.empty()) return;
    CKTModel& sheet = *m_pCurPage->model;
    std::unordered_set<const CODComponent*> onSheet;
    for (int i = 0; i < sheet.GetChildCount(); ++i) onSheet.insert(sheet.GetChild(i));
    const CRect visible = m_pView->GetVisibleArea();
    std::vector<CODComponent*> partly;
    for (KTSymbol* s : listed) {
        if (!onSheet.count(s)) continue;
        const CRect bounds = s->GetBounds();
        if (!Inside(visible, bounds)) {
            if (Overlaps(visible, bounds)) partly.push_back(s);
            continue;
        }
        const int code = s->GetCode() & 0xFFF;
        if (code == KTSymbol::kValueDisplay) {
            m_pView->RedrawComponent(s);
        } else if (code == KTSymbol::kPlot) {
            CODComponent* box = s->FindChildByName("PLOTBOX");
            const CRect area = box ? box->GetBounds() : bounds;
            std::unique_ptr<IWindowSurface> surface = m_pView->CreateOffscreen(area);
            if (!surface) {
                m_pView->RedrawComponent(s);
                continue;
            }
            // The symbol drawn whole paints the box with the colours it inherits and then the
            // traces; the raster keeps only the box's part.
            s->Draw(surface->GetDC());
            m_pView->CopyOffscreen(*surface, area);
        }
    }
    if (!partly.empty()) m_pView->InvalidateComponents(partly);
}
