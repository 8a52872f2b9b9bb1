#pragma once
// The macro code as the circuit document and the compiler reach it. A program that handles
// macros installs both once at start (InstallMacroServices); until then no symbol is a macro.
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktshell.h"

class CDiagramSymbol;

// The document's side: reading bodies, making, attaching and keeping macro symbols.
class CMacroDocumentServices : public IKTMacroServices {
public:
    std::unique_ptr<CObject> ReadBigSymbol(CArchive& ar) override;
    bool IsMacroSymbol(const CODComponent* component) const override;
    bool IsMacroDesignSymbol(const CODComponent* component) const override;
    SmartPtr<CODComponent> CreateMacroSymbol() override;
    bool AttachBigSymbol(CODComponent* symbol, CObject* body, CODViewport* viewport, float gridX, float gridY,
                         const CString& linkedPath) override;
    void SetMacroVars(CODComponent* symbol, CKTDoc& doc) override;
    bool IsLinkedFileNewer(CODComponent* symbol) override;
    void KeepLinkedFileVersion(CODComponent* symbol) override;
    bool ReloadFromLinkedFile(CODComponent* symbol, CODViewport* viewport) override;
    bool SaveToLinkedFile(CODComponent* symbol) override;
    void SetFileLink(CODComponent* symbol, bool on) override;
    CString GetLinkedPath(const CODComponent* symbol) const override;
    CString GetDisplayName(const CODComponent* symbol) const override;
    // Only the channel-count mode applies to macros.
    int FindReplace(CODComponent* symbol, const KTFindReplaceSettings& settings, CKTDoc& doc, bool replace) override;
    int ReloadChoice(const CString& caption, const CString& nameOrPath, bool hideOverwrite) override;
    void InvertHighlight(CODComponent* symbol) override;
    std::unique_ptr<CObject> MakeMacroBody(const CODComponentSet& sheet, const CObject* previous,
                                           CCircuitCompiler* reporter) override;
};

// The compiler's side: evaluating and expanding placed macros.
class CMacroCompileServices : public ICompileMacros {
public:
    bool IsMacroSymbol(const CObject* object) const override;
    void EvaluateForCompile(CODSymbolComponent* macro, CCircuitCompiler& compiler) override;
    CString BuildQualifiedVarList(CODSymbolComponent* macro) override;
    void ApplyMacroValues(CODSymbolComponent* macro, CCircuitCompiler& compiler, int processor) override;
    void ExpandInnerComponents(CODSymbolComponent* macro, CCircuitCompiler& compiler, CODComponentSet& out) override;
    void ResolveLinkIntoMacro(CODSymbolComponent* macro, CODPortComponent* port,
                              std::vector<std::pair<CODSymbolComponent*, CODPortComponent*>>& out) override;
    bool ResolveLinkOutOfMacro(CODSymbolComponent* macro, CODPortComponent* port, CODSymbolComponent*& symbol,
                               CODPortComponent*& innerPort) override;
    CString GetDisplayName(CODSymbolComponent* macro) override;
    void SetProblemColor(CODSymbolComponent* macro, COLORREF colour) override;
    // The variables the sheet's components define, by effective name, with their values.
    std::vector<std::pair<CString, float>> InfoVariables(const CODComponentSet& list) override;
    // The links from group inputs of the design to the symbol; their end ports.
    int FindOuterConnections(const std::vector<CODComponent*>& designComponents, CODSymbolComponent* symbol,
                             std::vector<CODPortComponent*>& endPorts) override;
    // CheckMacroDesignScripts, each problem an error of the build.
    void CheckDesignScripts(const CODComponentSet& designComponents, CCircuitCompiler& compiler) override;
};

// Installs process-wide services for the document (KTSetMacroServices) and the compiler
// (KTSetCompileMacros); Uninstall takes them away again.
void InstallMacroServices();
void UninstallMacroServices();
