/*
 * Connects the document and the compiler to macro symbols through two service objects. Their calls
 * take general component pointers, cast them to CDiagramSymbol and pass the work on; a component
 * of another class gives a neutral answer such as false, 0 or an empty string. Work that needs a
 * device context borrows the viewport's or makes a measuring one for the length of the call.
 * InstallMacroServices registers both objects, and UninstallMacroServices puts null in their
 * place.
 */
#include "vld/macros/services.h"

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/link.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/macrodialogs.h"
#include "vld/macros/smartvalue.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"

namespace {

// Gives null for a null pointer as well as for another class, so callers need just one test.
CDiagramSymbol* Macro(CObject* object) { return dynamic_cast<CDiagramSymbol*>(object); }
const CDiagramSymbol* Macro(const CObject* object) { return dynamic_cast<const CDiagramSymbol*>(object); }

// The viewport's own context, or one that only measures when the document has no view.
template <class F>
auto WithDC(CODViewport* viewport, F&& f) {
    // A viewport that is no raster surface, or has no context at the moment, also falls through to
    // the measuring one.
    if (viewport)
        if (auto* raster = dynamic_cast<IODRasterSurface*>(viewport); raster && raster->GetDC()) return f(raster->GetDC());
    // Lives only until f returns, so f must not keep the pointer.
    CMeasuringDC dc;
    return f(static_cast<CDC*>(&dc));
}

}  // namespace

// ---- the document's side ----------------------------------------------------------------------

std::unique_ptr<CObject> CMacroDocumentServices::ReadBigSymbol(CArchive& ar) {
    // The leading :: picks the free function; without it the name would find this method instead.
    // The unique_ptr takes over the object that was read.
    return std::unique_ptr<CObject>(::ReadBigSymbol(ar));
}

// Asks for the property alone, not the class, so a true answer does not replace the cast in the
// methods below. The compiler's version asks for both.
bool CMacroDocumentServices::IsMacroSymbol(const CODComponent* component) const { return ::IsMacroSymbol(component); }

bool CMacroDocumentServices::IsMacroDesignSymbol(const CODComponent* component) const {
    return ::IsMacroSymbol(component) && ::IsMacroDesignSymbol(component);
}

SmartPtr<CODComponent> CMacroDocumentServices::CreateMacroSymbol() { return SmartPtr<CODComponent>(new CDiagramSymbol); }

bool CMacroDocumentServices::AttachBigSymbol(CODComponent* symbol, CObject* body, CODViewport* viewport, float gridX,
                                             float gridY, const CString& linkedPath) {
    CDiagramSymbol* macro = Macro(symbol);
    auto* b = dynamic_cast<CBigSymbol*>(body);
    // Both casts are tested before the body is touched, so a refused call leaves its name
    // unchanged.
    if (!macro || !b) return false;
    // A body read from a file is named after it.
    if (b->m_name.IsEmpty() && !linkedPath.IsEmpty()) b->m_name = MacroBodyName(linkedPath);
    return WithDC(viewport, [&](CDC* dc) { return macro->AttachBigSymbol(b, dc, gridX, gridY, linkedPath); });
}

void CMacroDocumentServices::SetMacroVars(CODComponent* symbol, CKTDoc& doc) {
    if (CDiagramSymbol* macro = Macro(symbol)) macro->SetMacroVars(&doc);
}

bool CMacroDocumentServices::IsLinkedFileNewer(CODComponent* symbol) {
    CDiagramSymbol* macro = Macro(symbol);
    return macro && macro->IsLinkedFileNewer();
}

void CMacroDocumentServices::KeepLinkedFileVersion(CODComponent* symbol) {
    if (CDiagramSymbol* macro = Macro(symbol)) macro->KeepLinkedFileVersion();
}

// Without a viewport the symbol is still reloaded, using the measuring context, but there is no
// model to mark as changed.
bool CMacroDocumentServices::ReloadFromLinkedFile(CODComponent* symbol, CODViewport* viewport) {
    CDiagramSymbol* macro = Macro(symbol);
    if (!macro) return false;
    // Has to be a copy taken before the reload, because the reload can change m_linkedPath and the
    // two are compared afterwards.
    const CString linkedBefore = macro->m_linkedPath;
    const bool reloaded = WithDC(viewport, [&](CDC* dc) { return macro->ReloadFromLinkedFile(dc, nullptr); });
    // The sheet counts as changed when the symbol did: a read that failed leaves it as it was,
    // unless the user linked it to another file meanwhile.
    if (reloaded || macro->m_linkedPath != linkedBefore)
        if (auto* model = dynamic_cast<CKTModel*>(viewport ? viewport->GetODModel() : nullptr))
            model->SetModifiedFlag(TRUE);
    return reloaded;
}

// False means the component is no macro. True says that the save was called, not how it ended.
bool CMacroDocumentServices::SaveToLinkedFile(CODComponent* symbol) {
    CDiagramSymbol* macro = Macro(symbol);
    if (!macro) return false;
    macro->SaveToLinkedFile();
    return true;
}

void CMacroDocumentServices::SetFileLink(CODComponent* symbol, bool on) {
    if (CDiagramSymbol* macro = Macro(symbol)) macro->m_linked = on;
}

CString CMacroDocumentServices::GetLinkedPath(const CODComponent* symbol) const {
    const CDiagramSymbol* macro = Macro(symbol);
    return macro ? macro->m_linkedPath : CString();
}

CString CMacroDocumentServices::GetDisplayName(const CODComponent* symbol) const {
    const CDiagramSymbol* macro = Macro(symbol);
    return macro ? macro->GetDisplayName() : CString();
}

int CMacroDocumentServices::FindReplace(CODComponent* symbol, const KTFindReplaceSettings& settings, CKTDoc& doc,
                                        bool replace) {
    CDiagramSymbol* macro = Macro(symbol);
    // Only the channels mode concerns macros here; in the other modes nothing is touched and the
    // count is 0.
    if (!macro || settings.mode != KTFindReplaceSettings::kChannels) return 0;
    return macro->SetChannelCount(&doc, 2, replace, settings.replacement);
}

int CMacroDocumentServices::ReloadChoice(const CString& caption, const CString& nameOrPath, bool hideOverwrite) {
    IMacroDialogs* dialogs = GetMacroDialogs();
    // -1 is the answer when no dialogs are set, so a caller must be ready for it beside the
    // dialog's own results.
    return dialogs ? dialogs->ReloadChoice(caption, nameOrPath, hideOverwrite) : -1;
}

// Any nonzero highlight is cleared, including a colour that SetProblemColor put into the same
// field; only a zero one turns into kErrorHighlight.
void CMacroDocumentServices::InvertHighlight(CODComponent* symbol) {
    if (CDiagramSymbol* macro = Macro(symbol))
        macro->m_highlight = macro->m_highlight ? 0 : CDiagramSymbol::kErrorHighlight;
}

// Builds a fresh body from the sheet's components: first the ports, then the drawing. If either
// step fails the half-built body is freed and null comes back. A previous body of another class
// counts as none.
std::unique_ptr<CObject> CMacroDocumentServices::MakeMacroBody(const CODComponentSet& sheet, const CObject* previous,
                                                               CCircuitCompiler* reporter) {
    const auto* before = dynamic_cast<const CBigSymbol*>(previous);
    auto body = std::make_unique<CBigSymbol>();
    CMeasuringDC dc;
    if (!body->CollectGroupPorts(sheet, before, reporter) || !body->CreateDiagramSymbol(sheet, &dc)) return nullptr;
    // The new body starts without the old name, so it is carried over here for a rebuilt macro to
    // keep it.
    if (before) body->m_name = before->m_name;
    return body;
}

// ---- the compiler's side ----------------------------------------------------------------------

bool CMacroCompileServices::IsMacroSymbol(const CObject* object) const { return Macro(object) && ::IsMacroSymbol(object); }

void CMacroCompileServices::EvaluateForCompile(CODSymbolComponent* macro, CCircuitCompiler& compiler) {
    if (CDiagramSymbol* m = Macro(macro)) m->EvaluateForCompile(compiler);
}

CString CMacroCompileServices::BuildQualifiedVarList(CODSymbolComponent* macro) {
    CDiagramSymbol* m = Macro(macro);
    return m ? m->BuildQualifiedVarList() : CString();
}

void CMacroCompileServices::ApplyMacroValues(CODSymbolComponent* macro, CCircuitCompiler& compiler, int processor) {
    if (CDiagramSymbol* m = Macro(macro)) m->ApplyMacroValues(compiler, processor);
}

// For a component of another class, out stays just as the caller passed it.
void CMacroCompileServices::ExpandInnerComponents(CODSymbolComponent* macro, CCircuitCompiler& compiler,
                                                  CODComponentSet& out) {
    if (CDiagramSymbol* m = Macro(macro)) m->ExpandInnerComponents(compiler, out);
}

void CMacroCompileServices::ResolveLinkIntoMacro(CODSymbolComponent* macro, CODPortComponent* port,
                                                 std::vector<std::pair<CODSymbolComponent*, CODPortComponent*>>& out) {
    if (CDiagramSymbol* m = Macro(macro)) m->ResolveLinkIntoMacro(port, out);
}

// On a component of another class symbol and innerPort are not written, so test the result before
// using them.
bool CMacroCompileServices::ResolveLinkOutOfMacro(CODSymbolComponent* macro, CODPortComponent* port,
                                                  CODSymbolComponent*& symbol, CODPortComponent*& innerPort) {
    CDiagramSymbol* m = Macro(macro);
    return m && m->ResolveLinkOutOfMacro(port, symbol, innerPort);
}

CString CMacroCompileServices::GetDisplayName(CODSymbolComponent* macro) {
    CDiagramSymbol* m = Macro(macro);
    return m ? m->GetDisplayName() : CString();
}

void CMacroCompileServices::SetProblemColor(CODSymbolComponent* macro, COLORREF colour) {
    if (CDiagramSymbol* m = Macro(macro)) m->m_highlight = colour;
}

// Goes by way of text: the components are written out as variable definitions, parsed into a list,
// and read back as name and number pairs.
std::vector<std::pair<CString, float>> CMacroCompileServices::InfoVariables(const CODComponentSet& list) {
    CSmartList vars;
    // Building the text also rewrites string parameters 2, 5 and 6 of the kMacroInfo symbols in
    // the list, so this call changes components despite the const set. The text opens with the
    // five device variables even for an empty list.
    vars.ParseText(BuildMacroInfoVarText(&list));
    std::vector<std::pair<CString, float>> out;
    for (int i = 0; i < vars.GetCount(); ++i)
        if (const CSmartValue* v = vars.GetAt(i)) out.emplace_back(v->GetEffectiveName(), static_cast<float>(v->GetNumber()));
    return out;
}

// Finds the ports of symbol that are fed from a kMacroGroupIn symbol of the design. Earlier
// contents of endPorts are dropped, and the result is its new size.
int CMacroCompileServices::FindOuterConnections(const std::vector<CODComponent*>& designComponents,
                                                CODSymbolComponent* symbol, std::vector<CODPortComponent*>& endPorts) {
    endPorts.clear();
    CODComponentSet set;
    for (CODComponent* c : designComponents) set.Add(c);
    std::vector<CODLinkComponent*> links;
    // The true asks for links that end at symbol, which makes GetEndPort below the port on
    // symbol's side.
    CollectLinksAtSymbol(&set, symbol, links, true);
    for (CODLinkComponent* link : links) {
        auto* start = dynamic_cast<const KTSymbol*>(link->GetStartSymbol());
        // The kind is in the low 12 bits, so 0x1005 and 0x0005 compare alike. A link without a
        // start symbol, or with one that is no KTSymbol, is skipped.
        if (start && (start->GetCode() & 0xFFF) == kMacroGroupIn) endPorts.push_back(link->GetEndPort());
    }
    return static_cast<int>(endPorts.size());
}

// The script check knows nothing of the compiler; the callback hands over each problem with the
// component it belongs to.
void CMacroCompileServices::CheckDesignScripts(const CODComponentSet& designComponents, CCircuitCompiler& compiler) {
    CheckMacroDesignScripts(designComponents,
                            [&](const CString& problem, CODComponent* component) { compiler.ReportProblem(problem, component, true); });
}

// ---- installing -------------------------------------------------------------------------------

namespace {
// Globals, because the registered pointers must stay valid after InstallMacroServices returns.
CMacroDocumentServices g_documentServices;
CMacroCompileServices g_compileServices;
}  // namespace

void InstallMacroServices() {
    KTSetMacroServices(&g_documentServices);
    KTSetCompileMacros(&g_compileServices);
}

// Clears both registrations; the service objects themselves live on, so installing again is
// possible.
void UninstallMacroServices() {
    KTSetMacroServices(nullptr);
    KTSetCompileMacros(nullptr);
}
