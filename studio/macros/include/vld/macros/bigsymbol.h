#pragma once
// The macro body (CBigSymbol) and the macro symbol's record (CDiagramSymbol): the records of a
// macro file and of every macro symbol on a sheet. A body holds its inner components and links
// (as the children of one holder component, the form it writes), four groups of port records
// and the symbol that shows it; the symbol holds its own copy of the body, the macro's
// variable text and the link to its file.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vld/archive.h"
#include "vld/cstring.h"
#include "vld/diagram/symbol.h"
#include "vld/geometry.h"
#include "vld/wintypes.h"
#include "vld/macros/macrofile.h"
#include "vld/object.h"

namespace vld::script {
class Dialogs;
}

class CDiagramSymbol;
class CCircuitCompiler;
class CODLinkComponent;
class CDC;
class CKTDoc;

class CBigSymbol : public CObject {
    DECLARE_SERIAL(CBigSymbol)
public:
    static constexpr DWORD kVersionWord = 0x12340002;
    // Groups: 1 parameter inputs, 2 signal inputs, 3 parameter outputs, 4 signal outputs.
    static constexpr int kGroups = 4;
    using PortGroup = std::vector<std::unique_ptr<CDiagramPortStruct>>;

    CBigSymbol();
    CBigSymbol(const CBigSymbol&) = delete;
    CBigSymbol& operator=(const CBigSymbol&) = delete;
    ~CBigSymbol() override;

    // Version word, description, holder of the inner components, the groups in the order
    // 1, 3, 2, 4, then the face. Reading refuses records that would share an owned object.
    void Serialize(CArchive& ar) override;
    // A copy through the record, which takes this body's name.
    std::unique_ptr<CBigSymbol> Copy() const;

    CString m_name;
    CString m_description;

    // The inner components and links; null while there are none.
    const CODComponentSet* GetComponents() const;
    BOOL AddComponent(CODComponent* component);
    CODComponent* GetHolder() const { return m_holder; }
    PortGroup& Group(int group) { return m_groups[static_cast<std::size_t>(group - 1)]; }
    const PortGroup& Group(int group) const { return m_groups[static_cast<std::size_t>(group - 1)]; }
    CDiagramSymbol* GetFace() const { return m_face; }
    void SetFace(CDiagramSymbol* face);
    // The low byte of the version word read (2 for current files, 1 for the oldest).
    int GetVersion() const { return m_version; }

    // ---- the group ports ----
    // Rebuilds the four groups from the group-port components of a sheet, in their order and
    // that of their links, keeping the order of the previous body's groups when one is given.
    // Problems go to the reporter (none: silent); false leaves the groups as they were. Two
    // ports of one name in different groups are a fatal problem for the reporter.
    bool CollectGroupPorts(const CODComponentSet& sheet, const CBigSymbol* previous, CCircuitCompiler* reporter);
    // Adds the inner port at the link's end to the group's port of that name (a new one when
    // there is none, appended); false when the inner port cannot join it (reported as an error).
    static bool AddPortToGroup(PortGroup& group, const CString& name, const CString& description,
                               CODLinkComponent* link, CCircuitCompiler* reporter);
    // The ports named in the reference first, in its order; the others after them as they were.
    static void OrderPortsByNames(PortGroup& group, const PortGroup& reference);
    static void ClearPortGroup(PortGroup& group) { group.clear(); }

    // ---- texts of the inner components ----
    // The description's first line without "Description:", trimmed; empty when it has no line end.
    CString GetShortDescription() const;
    // The code of the script components of a kind (0 design, 1 dialog), each closed by CR LF
    // (CollectMacroScripts of the inner components).
    CString CollectScriptText(int kind) const;
    // "{name}\r\n" + script + "\r\n" for each parameter component with a row script (the code
    // of its PAR5 text).
    void CollectRowScripts(std::vector<CString>& out) const;
    // The definition text of the macro's variables (BuildMacroInfoVarText of the inner components).
    CString GetInfoVarText() const;

    // Copies the sheet's components into the body, composes the description from its info
    // components and makes a new face on the context (grid units 6 x 6, no linked file).
    bool CreateDiagramSymbol(const CODComponentSet& sheet, CDC* dc);

    // ---- copies ----
    // Appends deep copies of the inner components to out; the body keeps one reference to each
    // until it goes. False when there was nothing to copy.
    bool CloneComponentsInto(CODComponentSet& out);

private:
    void Load(CArchive& ar);

    SmartPtr<CODComponent> m_holder;
    std::array<PortGroup, kGroups> m_groups;
    SmartPtr<CDiagramSymbol> m_face;
    std::vector<SmartPtr<CODComponent>> m_handedOut;  // copies given by CloneComponentsInto
    int m_version = 2;
};

// A hop or tag of a macro, for the macro's I/O list: the type letter of the inner port linked
// to it, its name, its kind (hops: 1 in, 0 out; tags: 0, 1, 2 for a macro tag) and its text.
struct HopTagHelp {
    int type = 0;
    CString name;
    int kind = 0;
    CString description;
};

// The shape of a macro symbol's face in grid steps: the signal section's height H, the total
// height T and the outline's 14 points (column, row).
struct MacroFaceShape {
    int signalHeight = 0;
    int totalHeight = 0;
    std::array<std::pair<double, double>, 14> outline{};
};
MacroFaceShape MacroFaceGeometry(int signalIn, int paramIn, int signalOut, int paramOut);

// Where a port of the face goes, in logical units: its label's rectangle, the centre and
// radius of its circle, its marker's five points. Sides: 0 signal inputs, 1 parameter inputs
// (left), 2 signal outputs, 3 parameter outputs (right).
struct MacroPortShape {
    CRect label;
    CPoint centre;
    int radius = 0;
    std::array<CPoint, 5> marker{};
};
MacroPortShape MacroPortGeometry(int side, double column, double row, float gridX, float gridY);

class CDiagramSymbol : public CODSymbolComponent {
    DECLARE_SERIAL(CDiagramSymbol)
public:
    static constexpr DWORD kVersionWord = 0x12340002;
    // Children of the face by index; port k's label and marker are 8 + 2k and 9 + 2k.
    enum FaceChild { kOutline = 0, kOutlineArea, kName, kClassIcon, kMark, kTitle, kTitle2, kError, kFirstPort };
    // Integer properties of the port layout editor's pieces: the label's side, the group's
    // code, the lowest and highest vertical positions the piece may take, and whether it may
    // move at all.
    enum PieceProperty { kPieceSide = 213, kPieceGroup = 214, kPieceLower = 215, kPieceUpper = 216, kPieceMovable = 217 };
    // Colours the compiler's problems give the frame.
    static constexpr COLORREF kErrorHighlight = 255, kWarningHighlight = 0xFF7800;
    // Design scripts run at most this long before the user is asked whether to stop them.
    static constexpr int kDesignScriptSeconds = 30;

    CDiagramSymbol();
    CDiagramSymbol(const CDiagramSymbol& src);
    ~CDiagramSymbol() override;
    CODComponent* Clone() const override { return new CDiagramSymbol(*this); }

    // The symbol's base record, then version word, variable text, grid units, body copy,
    // linked path, and from version 2 the file's time and the linked flag.
    void Serialize(CArchive& ar) override;

    CBigSymbol* GetBody() const { return m_body.get(); }
    void SetBody(std::unique_ptr<CBigSymbol> body) { m_body = std::move(body); }
    // Every symbol made in the process has its own number, which makes its local names unique.
    int GetInstance() const { return m_instance; }
    CString InstanceSuffix() const;

    // ---- the face ----
    // Takes a copy of the body, the grid units and the linked path, merges the variables and
    // builds the face; false, changing nothing, without a body or a context.
    bool AttachBigSymbol(const CBigSymbol* body, CDC* dc, float gridX, float gridY, const CString& linkedPath);
    // Ports kept from an earlier face, by the record they now stand for: their circle, label
    // and marker.
    struct KeptPort {
        SmartPtr<CODPortComponent> port;
        SmartPtr<CODComponent> label;
        SmartPtr<CODComponent> marker;
    };
    using PortReuseMap = std::vector<std::pair<const CDiagramPortStruct*, KeptPort>>;
    void BuildFace(const CBigSymbol& body, CDC* dc, PortReuseMap* reuse = nullptr);
    CString GetDisplayName() const;
    void SetDisplayName(const CString& name);
    // The port layout editor's pieces: the ports are released and each port's label and
    // marker leave the face for a plain component of their own (last port first), which
    // carries the label's side (213), its group's code (214: 0 signal inputs, 1 parameter
    // inputs, 2 parameter outputs, 3 signal outputs) and whether that group has more than one
    // port (217). out gets this symbol, then the pieces; pieces maps each port record of body
    // (the body the face was built from, or one with the same groups) to its piece.
    using PortPieceMap = std::unordered_map<const CDiagramPortStruct*, CODComponent*>;
    void ExtractPortGroups(std::vector<SmartPtr<CODComponent>>& out, PortPieceMap& pieces, const CBigSymbol& body);
    using CODSymbolComponent::Scale;
    void Scale(float sx, float sy, float x, float y) override;
    void OnDraw(CDC* dc) override;

    // ---- the linked file ----
    // The file's modification time in seconds since 1970; false when not linked or missing.
    bool GetLinkedFileTime(int64_t& time) const;
    // Newer than the body the symbol holds, and not a version the symbol was kept without.
    bool IsLinkedFileNewer() const;
    // The symbol stays as it is for the version of the linked file on the disk now (the user
    // said No to its reload): that version is not offered again, a later one is.
    void KeepLinkedFileVersion();
    // Stores the file's time (the current time when it cannot be read); whether it could.
    bool StampLinkedFileTime();
    void OpenLinkedMacroFile();
    void ExportMacroFile();
    void SaveToLinkedFile();
    // Reads the linked file again and rebuilds the face keeping the ports that remain, their
    // links following them; doc (may be null) re-evaluates the macro. False when the symbol
    // stayed as it was.
    bool ReloadFromLinkedFile(CDC* dc, CKTDoc* doc);
    bool GetHopTagLists(std::vector<HopTagHelp>* hops, std::vector<HopTagHelp>* tags);

    // ---- variables and the design script ----
    void MergeVarDefinitions();
    void ApplyDesignResults();
    // The value of "name=" in the result text (an item's start only), "\n" as line feeds.
    CString GetResultValue(const CString& name) const;
    int GetResultInt(const CString& name) const;
    // Device variables from the document, then the design script; a failure is shown.
    void SetMacroVars(CKTDoc* doc);
    // The configuration dialog; true when the user pressed Done.
    bool ShowConfigureDialog(CKTDoc* doc);
    // The channel-count change of find and replace (kind 2 only): with apply false whether the
    // macro has such a variable, else whether it took the count.
    int SetChannelCount(CKTDoc* doc, int kind, bool apply, const CString& count);

    // ---- compiling ----
    // Throws KTCompileError with the design script's error.
    void EvaluateForCompile(CCircuitCompiler& compiler);
    bool ApplyMacroValues(CCircuitCompiler& compiler, int processor);
    void ExpandInnerComponents(CCircuitCompiler& compiler, CODComponentSet& out);
    // The expanded inner links that start at group ports of that name; false without a list.
    bool FindInnerLinks(const CString& portName, std::vector<CODLinkComponent*>* out) const;
    void ResolveLinkIntoMacro(CODPortComponent* port, std::vector<std::pair<CODSymbolComponent*, CODPortComponent*>>& out) const;
    bool ResolveLinkOutOfMacro(CODPortComponent* port, CODSymbolComponent*& symbol, CODPortComponent*& innerPort) const;
    CString BuildQualifiedVarList() const;
    // "Amp*" matches names beginning with amp in any case; without a trailing "*" the whole
    // name must match in any case.
    static bool MatchComponentName(const CString& pattern, const CString& name);
    const std::vector<CODComponent*>& ExpandedComponents() const { return m_expanded; }

    CString m_varText;
    CString m_resultText;
    float m_gridX = 6.0f;
    float m_gridY = 6.0f;
    CString m_linkedPath;
    int64_t m_linkedTime = 0;  // seconds since 1970-01-01 00:00 UTC
    bool m_linked = true;
    int m_processor = 0;       // the processor the design script chose
    COLORREF m_highlight = 0;  // the compiler's problem colour; 0 none

private:
    void Load(CArchive& ar);
    bool RunDesign(CString& error);
    // The time of the linked file's version the symbol was kept without (a reload could not
    // read it, or the user did not want it); not stored: the document's own file keeps only
    // the time of the body it holds.
    std::optional<int64_t> m_keptFileTime;
    void RunDesignAndApply();
    CODComponent* FaceChild(int index) const;

    int m_instance = 0;
    std::unique_ptr<CBigSymbol> m_body;
    bool m_hopTagsComputed = false;
    std::vector<HopTagHelp> m_hops, m_tags;
    std::vector<SmartPtr<CODComponent>> m_workingCopies;  // holders of the compile's copies
    std::vector<CODComponent*> m_expanded;                // held by the working copies
};

// The next macro symbol's instance number: 0 for the first in the process.
int NextMacroInstance();

// The code of a script text: what follows its "[Script]" marker, or the whole text; empty when
// it holds nothing but blanks.
CString ScriptCode(const CString& text);
// The code of the script components of a kind (0 design, 1 dialog) among the components, each
// closed by CR LF, in their order: the script that runs.
CString CollectMacroScripts(const CODComponentSet* components, int kind);

// Runs a design script on a variable text with the "VLD." object: the result text on success,
// the error text (the script's log, or the engine's error) on failure. An empty script succeeds.
// what names the run for the user ("the design script of macro Booster").
bool RunMacroDesignScript(const CString& varText, const CString& script, CString& result, CString& error,
                          const CString& what = CString());
// Who answers MsgBox and InputBox of the design scripts the process runs: a program with
// windows installs one; without one (a batch compile) those calls fail the script. Null
// removes it; the object must outlive its installation.
void SetMacroScriptDialogs(vld::script::Dialogs* dialogs);
// Checks the scripts of a macro design's components as the macro will run them, so that a
// design says what is wrong with its scripts when it is compiled and not first where the macro
// is used: each script component's code must parse (the problem names its line), and the
// design and dialog scripts that there are each need a "Sub Main". Each problem goes to
// report with the component it lies in.
void CheckMacroDesignScripts(const CODComponentSet& components,
                             const std::function<void(const CString& problem, CODComponent* component)>& report);

// One archived body; the archive's exceptions as for any record (bad class for another class).
CBigSymbol* ReadBigSymbol(CArchive& ar);

// A macro file's bytes as its body, named after the file; null when the bytes are no macro
// file, with the archive's cause (CArchiveException) in cause when given.
std::unique_ptr<CBigSymbol> ReadMacroFile(const CString& fileName, std::span<const BYTE> bytes, int* cause = nullptr);
std::vector<BYTE> WriteMacroFile(const CBigSymbol& body);
