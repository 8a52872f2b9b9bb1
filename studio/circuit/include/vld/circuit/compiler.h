#pragma once
// The circuit compiler of one document: checks every sheet and the whole circuit, resolves
// links, hops, helpers, iterators and processor boxes, distributes the components over the
// processors, groups and orders them and gives each its component address word. Every problem
// goes to the build output and the problem list; a fatal one ends the compile.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vld/circuit/emitsink.h"
#include "vld/circuit/formula.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/netlist.h"
#include "vld/cstring.h"
#include "vld/diagram/component.h"
#include "vld/refcount.h"

class CCircuitCompiler;
class CKTDoc;
class CKTModel;
class CKTco;
class KTpartable;
class KTsrcfile;
class KTSymbol;
class CmpSpec;
class PortSpec;

// A problem that ends a compile; caught inside the compiler's driver.
class KTCompileError {
public:
    explicit KTCompileError(std::string text) : m_text(std::move(text)) {}
    const char* text() const { return m_text.c_str(); }

private:
    std::string m_text;
};

// One reported problem.
struct CompileProblem {
    bool isError = false;
    int sheet = -1;
    CString name;     // what the error list shows it against
    CString message;
    CObject* owner = nullptr;  // not owned
};

// What the macro code offers the compiler for macro symbols placed on a sheet. Without it no
// component is a macro symbol.
class ICompileMacros {
public:
    virtual ~ICompileMacros() = default;
    virtual bool IsMacroSymbol(const CObject* object) const = 0;
    // Prepares the macro for the compile; throws KTCompileError with the script's error.
    virtual void EvaluateForCompile(CODSymbolComponent* macro, CCircuitCompiler& compiler) = 0;
    virtual CString BuildQualifiedVarList(CODSymbolComponent* macro) = 0;
    virtual void ApplyMacroValues(CODSymbolComponent* macro, CCircuitCompiler& compiler, int processor) = 0;
    // Fills the list with the inner components and records their owner in the compiler.
    virtual void ExpandInnerComponents(CODSymbolComponent* macro, CCircuitCompiler& compiler, CODComponentSet& out) = 0;
    // The inner targets behind the port a link ends on.
    virtual void ResolveLinkIntoMacro(CODSymbolComponent* macro, CODPortComponent* port,
                                      std::vector<std::pair<CODSymbolComponent*, CODPortComponent*>>& out) = 0;
    // The inner source behind the port a link starts on; false when there is not exactly one.
    virtual bool ResolveLinkOutOfMacro(CODSymbolComponent* macro, CODPortComponent* port,
                                       CODSymbolComponent*& symbol, CODPortComponent*& innerPort) = 0;
    virtual CString GetDisplayName(CODSymbolComponent* macro) = 0;
    virtual void SetProblemColor(CODSymbolComponent* macro, COLORREF colour) = 0;
    // The INFO variables of a macro design's component list: name and value.
    virtual std::vector<std::pair<CString, float>> InfoVariables(const CODComponentSet& list) = 0;
    // The macro links that feed the symbol from outside the macro design; their end ports go
    // to endPorts.
    virtual int FindOuterConnections(const std::vector<CODComponent*>& designComponents, CODSymbolComponent* symbol,
                                     std::vector<CODPortComponent*>& endPorts) = 0;
    // Reports what keeps the scripts among a macro design's components from running.
    virtual void CheckDesignScripts(const CODComponentSet& /*designComponents*/, CCircuitCompiler& /*compiler*/) {}
};

// The macro code a document compiles with: installed by the program beside the document's
// macro services (KTSetMacroServices); null (the default) knows no macro symbol.
void KTSetCompileMacros(ICompileMacros* macros);
ICompileMacros* KTGetCompileMacros();

// What the compiler reads of its document.
class ICompileDocument {
public:
    virtual ~ICompileDocument() = default;
    virtual int GetSheetCount() const = 0;
    virtual CKTModel* GetSheet(int index) const = 0;
    // Bits 0 to 7: the processors that run the sheet.
    virtual int GetSheetProcessorMask(int index) const = 0;
    virtual CString GetSheetName(int index) const = 0;
    virtual CString GetPathName() const = 0;
    virtual bool IsMacroDesign() const = 0;
    // 0 one processor, 1 a main and four auxiliary ones, 2 up to eight.
    virtual int GetDeviceFamily() const = 0;
    virtual int GetTimeSlices() const = 0;
    // The processors the compile may use: the document's enable mask when it uses several
    // processors, else 1.
    virtual int GetProcessorEnableMask() const = 0;
    // The macro services of the document; null when it has none.
    virtual ICompileMacros* GetMacros() const { return nullptr; }
    // A macro design: its sheet becomes its macro body, the compiler hearing of the problems
    // that keep it from being made.
    virtual void MakePageSymbol(CCircuitCompiler& reporter) { (void)reporter; }
};

// A parameter tag, data table, source file or memo (a target record), or a run-time probe,
// with the ports it addresses.
struct TargetEntry {
    KTSymbol* component = nullptr;
    CODPortComponent* port = nullptr;
    char type = 0;
    int index = 0;
};
// A data table's shape as the device control object holds it.
struct DataTableShape {
    int kind = 0, columns = 0, rows = 0;
    bool operator==(const DataTableShape&) const = default;
};
struct TargetRecord {
    std::vector<TargetEntry> entries;
    int sheet = -1;
    KTSymbol* helper = nullptr;
    CString name;
    // A data table: the shape the last build made it in; none before that build.
    std::optional<DataTableShape> built;
};

// One link of a component as the sheet holds it: the component's own port, and the component
// at the other end (its sheet's serial, identity and code) with that one's port. Two ends are
// the same when they join the same ports of the same components; the label only names it.
struct LinkedEnd {
    CString own;
    bool incoming = false;  // the component is the link's end: it reads the other
    unsigned sheet = 0;
    int id = 0, code = 0;
    CString port;
    CString label;
    bool operator==(const LinkedEnd& o) const {
        return own == o.own && incoming == o.incoming && sheet == o.sheet && id == o.id && code == o.code && port == o.port;
    }
};

// One component of a loaded chain as the run-time commands find it again in the document:
// by the sheet it stands on (the sheet's serial, 0 for one on no sheet, such as a macro's inner
// components) and its identity there, with what the load put on the device for it.
struct RunningItem {
    unsigned sheet = 0;
    int id = 0;
    int code = 0;
    CString label;   // the name the object holds a table, source file or tag under
    CString tag;     // the helper tag a display or tag file reads
    int address = 0; // a circuit component's address word
    std::optional<DataTableShape> shape;  // a data table's
    // What it reads or drives on the device: its links as the build found them.
    std::vector<LinkedEnd> links;
    bool Is(unsigned s, int i, int c) const { return sheet != 0 && sheet == s && id == i && code == c; }
};

// A hop end: a HopOut with the source behind it, or a HopIn with its target.
struct HopEnd {
    KTSymbol* hop = nullptr;
    CString name;
    CKTSymbolNode* node = nullptr;
    CODPortComponent* port = nullptr;
    int processor = -1;
    KTSymbol* symbol = nullptr;
    CODLinkComponent* link = nullptr;
    BYTE visiting = 0;
};

class CCircuitCompiler {
public:
    static constexpr int kMaxProcessors = 8;
    static constexpr int kMaxIterators = 30;
    static constexpr int kMaxHopChannels = 1024;
    static constexpr int kMaxProblemText = 999;

    CCircuitCompiler();
    virtual ~CCircuitCompiler();
    CCircuitCompiler(const CCircuitCompiler&) = delete;
    CCircuitCompiler& operator=(const CCircuitCompiler&) = delete;

    // ---- the driver ----
    // Compiles the document: 1 on success, -1 on failure (the reason is in the output).
    int Compile(ICompileDocument& document, IKTBuildOutput* pane);
    // The same for a circuit document, into the main frame's build output.
    int Compile(CKTDoc& document);
    void SetOutputPane(IKTBuildOutput* pane) { m_pane = pane; }
    void Reset();
    bool AllocateTables();
    void CompilePage(int sheet);
    bool CompileCircuit();
    void ReportBuildFailure(const char* text);
    void Destroy();

    // ---- diagnostics ----
    void ReportProblem(const CString& message, CObject* object, bool isError);
    const std::vector<std::unique_ptr<CompileProblem>>& Problems() const { return m_problems; }
    int ErrorCount() const;
    int WarningCount() const;

    // ---- tables and names ----
    int ProcessorCount() const;
    int ComponentLimit() const;
    CString ProcessorName(int processor) const;
    static int PortIndex(const CString& portName);
    char PortTarget(KTSymbol* symbol, int portIndex, int& outSlot) const;
    static CString ProcessorSuffixName(const CString& base, int processor);
    const CmpSpec* SpecOf(const CODComponent* component) const;
    // The specification record of a port (by its kind and index digit); null when none.
    const PortSpec* PortSpecOf(const CODPortComponent* port) const;
    static int CodeOf(const CODComponent* component);
    static bool IsHelperCode(int code) { return (code >= 384 && code <= 431) || (code >= 449 && code <= 510); }
    bool IsMacroSymbol(const CObject* object) const;
    bool IsMacroDesign() const { return m_document && m_document->IsMacroDesign(); }

    // ---- cloning and marks ----
    void CloneComponents(const CODComponentSet& components, CODComponentSet& clones);
    void MarkLink(CODLinkComponent* link, COLORREF colour, int width);
    void CarryMarksBack();

    // ---- groups and order ----
    bool FindPath(CKTSymbolNode* target, CKTSymbolNode* start, bool reset);
    bool PathVisited(const CKTSymbolNode* node) const { return node->pathMark == m_pathEpoch; }
    const std::vector<CKTSymbolNode*>& PathStack() const { return m_pathStack; }
    // Admission of a node to a group: false when it is already a member or would close a cycle.
    virtual bool CanJoin(CKTNodeGroup& group, CKTSymbolNode* node);
    bool BuildGroups();
    bool CheckAllLinks(bool firstPass);
    bool AddToGroup(CKTNodeGroup* group, CKTSymbolNode* node);
    void OrderGroups(CKTNodeGroup* group, CKTNodeGroup* predecessor);
    bool IsReachable(CKTNodeGroup* from, CKTNodeGroup* to);

    // ---- phases ----
    bool ResolveHops();
    bool FindHopSource(KTSymbol* hop, int processor, KTSymbol*& source, CODPortComponent*& port, bool reset,
                       bool quiet);
    void BuildLinkObjects();
    bool CheckHelperLink(CODLinkComponent* link);
    bool AssignBusHops();
    bool CheckLoops(CKTSymbolNode* node, CKTSymbolNode* parent);
    bool ReportLoop();
    bool EvaluateParameters(CFormulaEvaluator& evaluator, KTSymbol* symbol);
    bool CheckStores();
    void Distribute(const CODComponentSet& list, int sheet, int processor, bool evaluate);
    void ExpandIterator(KTSymbol* box, int sheet, int processor);
    bool PlaceComponents();
    // Every name the build gives a compiled object fits the object: a longer one is an error of
    // its symbol, not a build that stops without saying why.
    void CheckObjectNames();
    // Names the compiled object would take for one (it ignores case), and a user's name equal to
    // one the compiler gives its own objects, are errors of the symbol that carries them.
    void CheckNameClashes();
    // A count of time slices larger than the device's word for it ends the compile, naming the
    // limit: the device would run the count's low bits.
    void CheckTimeSlices();
    // A merge whose inputs carry more channels than a multi-channel signal holds (1024) is an
    // error of its symbol: the device would refuse it only when the circuit is loaded.
    void CheckMergedChannels();
    // The fewest channels the device will count for a component's output (its first parameter
    // word as the device holds it); 0 where the compiler cannot tell.
    long long ChannelsAtLeast(const CKTSymbolNode* node,
                              std::unordered_map<const CKTSymbolNode*, long long>& known) const;

    // ---- what the phases and the emission read ----
    int NodeCount() const { return m_nodeCount; }
    CKTSymbolNode& Node(int i);
    int OrderedCount() const { return m_orderedCount; }
    CKTSymbolNode* Ordered(int i);
    int GroupCount() const { return m_groupCount; }
    CKTNodeGroup& Group(int i);
    int Capacity() const { return m_capacity; }
    CKTSymbolNode* NodeOf(const CODComponent* symbol) const;
    const LinkEnds* EndsOf(const CODLinkComponent* link) const;
    int ProcessorOf(const CObject* object) const;
    int SheetOf(const CObject* object) const;
    CObject* OriginOf(const CObject* object) const;
    void SetOwner(CObject* object, CObject* owner) { m_owner[object] = owner; }
    void SetProcessor(CObject* object, int processor) { m_processor[object] = processor; }
    void SetSheet(CObject* object, int sheet) { m_sheet[object] = sheet; }
    // The recorded mark of a link: colour and width; (0, 0) when none.
    std::pair<COLORREF, int> MarkOf(const CODLinkComponent* link) const;
    const std::vector<CODLinkComponent*>& Links() const { return m_links; }
    const std::vector<std::unique_ptr<TargetRecord>>& Targets() const { return m_targets; }
    const std::vector<std::unique_ptr<TargetRecord>>& Probes() const { return m_probes; }
    const std::vector<KTSymbol*>& Stores() const { return m_stores; }
    const std::vector<std::unique_ptr<HopEnd>>& HopTargets() const { return m_hopTargets; }
    const std::vector<LinkEnds>& MultiChannelEnds() const { return m_mcEnds; }
    const std::vector<KTSymbol*>& MacroTags() const { return m_macroTags; }
    const std::vector<KTSymbol*>& LayoutComponents() const { return m_layout; }
    const CString& MacroVarText() const { return m_macroVarText; }
    int ComponentsOn(int processor) const { return at(m_components, processor); }
    int ErrorsOn(int processor) const { return at(m_errors, processor); }
    int WarningsOn(int processor) const { return at(m_warnings, processor); }
    int TimeSlices() const { return m_timeSlices; }
    int ProcessorMask() const { return m_processorMask; }
    int DeviceFamily() const { return m_deviceFamily; }
    BYTE CycleCheck() const { return m_cycleCheck; }
    CFormulaEvaluator& Formula() { return *m_formula; }

    // The studio preference that turns the grouping's cycle check on.
    static int ReadCycleCheckSetting();

    // Settings the driver copies from the document; public for the phases' own tests.
    int m_timeSlices = 10;
    int m_processorMask = -1;
    int m_deviceFamily = 0;
    BYTE m_cycleCheck = 1;

private:
    friend class CKTLinkObject;
    // An index outside a table ends the compile instead of reading past it.
    template <class T, std::size_t N>
    static T& at(std::array<T, N>& table, int i) {
        if (i < 0 || static_cast<std::size_t>(i) >= N) throw KTCompileError(outOfRange(i));
        return table[static_cast<std::size_t>(i)];
    }
    template <class T, std::size_t N>
    static const T& at(const std::array<T, N>& table, int i) {
        if (i < 0 || static_cast<std::size_t>(i) >= N) throw KTCompileError(outOfRange(i));
        return table[static_cast<std::size_t>(i)];
    }
    static std::string outOfRange(int i) { return "Compile failed: internal table index " + std::to_string(i) + " out of range"; }
    CKTSymbolNode* newNode(KTSymbol* symbol, int processor, int sheet);
    void collectLink(CODLinkComponent* link);
    void distributeLink(CODLinkComponent* link, int processor);
    void storeHeaderCheck(KTSymbol* store);
    void missingInput(CKTSymbolNode& node, const CString& typeName, CODPortComponent* port);
    TargetRecord* targetRecordOf(KTSymbol* helper, int sheet, bool probe);
    const HopEnd* hopTargetFor(const CKTSymbolNode* node, const CODPortComponent* port) const;
    // flagged: the line of the compile problem just recorded; its Task List row is that problem.
    void writeLine(const CString& text, bool flagged = false);
    // Any other line that tells a failure or refusal: about a component of the run document's
    // sheets it adds a Task List row naming that component, about none (or the document's
    // whole chain) it is a plain line. Never a row copied from an unrelated problem.
    void tellAbout(const CODComponent* about, const CString& line, bool isError);

    ICompileDocument* m_document = nullptr;
    IKTBuildOutput* m_pane = nullptr;
    int m_capacity = 0;
    std::unique_ptr<CKTSymbolNode[]> m_nodes;
    int m_nodeCount = 0;
    std::unique_ptr<CKTSymbolNode*[]> m_ordered;
    int m_orderedCount = 0;
    std::unique_ptr<CKTNodeGroup[]> m_groups;
    std::unique_ptr<CKTNodeGroup*[]> m_groupTable;
    int m_groupCount = 0;
    int m_orderCounter = 0;
    std::array<int, kMaxProcessors> m_components{};
    std::array<int, kMaxProcessors> m_errors{};
    std::array<int, kMaxProcessors> m_warnings{};

    std::unordered_map<const CObject*, CKTSymbolNode*> m_symbolNode;
    std::unordered_map<const CObject*, int> m_processor;
    std::unordered_map<const CObject*, int> m_sheet;
    std::unordered_map<const CObject*, CObject*> m_owner;
    std::unordered_map<const CObject*, CObject*> m_origin;
    std::unordered_map<const CODLinkComponent*, LinkEnds> m_linkEnds;
    std::unordered_map<const CODLinkComponent*, std::pair<COLORREF, int>> m_marks;
    std::map<std::string, std::unique_ptr<HopEnd>> m_hops;

    std::vector<CKTSymbolNode*> m_pathStack;
    unsigned m_pathEpoch = 0;
    unsigned m_searchEpoch = 0;
    std::vector<CODLinkComponent*> m_links;
    std::vector<SmartPtr<CODComponent>> m_objects;  // links the compiler made
    std::vector<CODComponent*> m_clones;              // one reference each
    std::vector<CODComponent*> m_cloneList;          // the clones that stand for a component
    std::vector<std::unique_ptr<HopEnd>> m_hopTargets;
    std::vector<std::unique_ptr<TargetRecord>> m_targets;
    std::vector<std::unique_ptr<TargetRecord>> m_probes;
    std::unordered_map<const CObject*, CKTSymbolNode*> m_helperNode;
    std::vector<LinkEnds> m_mcEnds;
    std::vector<KTSymbol*> m_mcHopIns;
    std::vector<KTSymbol*> m_jHopIns;
    std::vector<KTSymbol*> m_jHopOuts;
    std::vector<KTSymbol*> m_stores;
    std::vector<KTSymbol*> m_macroTags;
    std::vector<KTSymbol*> m_layout;
    std::vector<CODComponent*> m_macroDesignComponents;
    CString m_macroVarText;
    int m_iteratorDepth = 0;   // iterators being expanded, one inside the other
    long long m_iteratorCopies = 0;  // components the iterators copied in this compile
    std::unique_ptr<CFormulaEvaluator> m_formula;
    std::vector<std::unique_ptr<CompileProblem>> m_problems;

    // ---- emission: the device control object (mode 1) or C source (mode 0) ----
public:
    // The link blocks the walk adds around the circuit's components.
    static constexpr int kLinkPatch = 0x2C01002, kLinkFeed = 0x2C01001, kLinkFeedMC = 0x2C01007,
                         kLinkPFeed = 0x4F01003, kLinkMultiFeed = 0x8FF1006;
    // The number in the first helper tag's name ("%tAvIxHElpEr77634").
    static constexpr int kFirstHelperTag = 77634;
    // Where mode 1 and BuildControlObjects put their objects: a sink of the caller's, or the
    // device control object itself (the document's compile sets its own object).
    void SetControlSink(IKTcoSink* sink) { m_sink = sink; }
    void SetControlObject(CKTco& object);
    IKTcoSink* ControlSink() const { return m_sink; }
    // Walks the compiled circuit processor by processor in chain order. Mode 1 fills the
    // control sink; mode 0 appends C source to text. config holds 25 words. 1, or 0 when the
    // walk failed (reported, "    Build failed"). Success is not announced here: the caller
    // does that with ReportGenerated once what it generated for is written.
    int Generate(int mode, int device, int rateCode, int timeSlices, float frequency, const int* config, CString* text);
    // "Generate 'KHO' succeeded" (mode 1) or "Generate code finished" (mode 0).
    void ReportGenerated(int mode);
    // One component or link block. ncmp: a link block's running number on its processor
    // (p * 65536 + 1 upward), a circuit component's address word. Always 0; a refused
    // component is reported against its symbol and fails the walk.
    int EmitComponent(int mode, int device, int processor, int code, int ncmp, const int* words, int count, int wordA,
                      int wordB, KTSymbol* symbol, CString* text);
    // After Generate mode 1: macro variables, macro tags, phantom tables, tags, tables, source
    // files, memos, helper tags, store descriptions. False at the first object that failed.
    bool BuildControlObjects();
    // The node whose component a helper's record addresses; null when none.
    CKTSymbolNode* HelperNodeOf(const CObject* helper) const;
    const std::vector<KTSymbol*>& MultiChannelHopIns() const { return m_mcHopIns; }

    // ---- C source of mode 0: written by compiler/csource.cpp ----
    // The system layout report and the head of the function, up to the first component.
    // A stored frequency above 0 and configuration words with their top bit set are set as the
    // object's loader sets them.
    void WriteCSourceHead(CString& text, int device, int rateCode, int timeSlices, float frequency = 0.0f,
                          const int* config = nullptr);
    // One emitted item: a circuit component (symbol set) or a link block (symbol null), with
    // the words mode 1 would store.
    void WriteCSourceItem(CString& text, int processor, int code, int ncmp, const int* words, int count, int wordA,
                          int wordB, KTSymbol* symbol);
    // What the object's loader sends once the chain stands (the data tables' values), and the
    // closing lines of the function.
    void WriteCSourceTail(CString& text);

private:
    // The control objects' contents, the same for the object and for the C source: a phantom
    // table's entries and the parameter it feeds (0: none), a data table's shape as the object
    // holds it (false: a damaged table), and the values of one of its columns.
    std::vector<float> PhantomEntries(KTSymbol* hopIn) const;
    int PhantomParameter(KTSymbol* hopIn) const;
    static bool TableShape(const KTSymbol* s, int& kind, int& columns, int& rows);
    // A "Disabled" data table (kind 0) is made like any other, so that it can be named and
    // edited while the circuit runs, but drives nothing: its targets keep the values their
    // components are given.
    static bool DrivesTargets(const KTSymbol* s);
    static std::vector<float> TableColumn(const KTSymbol* s, int column, int rows);
    // Makes the object's table (a sink handle) of the symbol's shape with its values; the shape
    // made, or none when it cannot be made.
    static std::optional<DataTableShape> FillDataTable(IKTcoSink& sink, KTSinkHandle table, const KTSymbol* s);
public:
    // The column of a data table that reaches the device, whichever way: the column the document
    // holds (the one the studio shows and steps), 1 when it lies outside the table's columns as
    // the object holds them (`TableShape`).
    static int SentColumn(const KTSymbol* s);

private:
    // The parameter words of a circuit component; an illegal port letter is reported.
    void componentWords(CKTSymbolNode& node, const CmpSpec* spec, std::vector<int>& words, bool report = true);
    // Refuses a data table with more rows than the memory it fills has words.
    void checkTableMemories();
    void emitNode(int mode, int device, CKTSymbolNode& node, int& linkNumber, CString* text);
    bool buildTargets(KTSinkHandle object, const TargetRecord& record);
    IKTcoSink* m_sink = nullptr;
    std::unique_ptr<KTcoSink> m_ownSink;
    int m_walkErrors = 0;  // components the walk could not store
public:
    // ---- the compiled circuit on its device ----
    static constexpr int kPlotBufferWords = 100000;
    static constexpr int kMaxPlotSamples = 10000;
    static constexpr int kMaxPlots = 100;
    static constexpr int kMinTurns = 10, kMaxTurns = 400;

    // The document whose circuit runs: its object is the one loaded, and its device words, its
    // folder and its loaded state (0x04) are the ones used below. Compile(CKTDoc&) sets it.
    void SetRunDocument(CKTDoc* document);
    CKTDoc* GetRunDocument() const { return m_runDocument; }
    // The object used without a document; a document's own object takes precedence.
    void SetRunTarget(CKTco* target) { m_runTarget = target; }
    // The object the device runs: the loaded chain's own copy once there is one, else the
    // object the builds fill.
    CKTco* GetRunTarget() const;
    // The object the builds fill, saved by SaveObject and copied by the next load.
    CKTco* GetBuiltObject() const;
    // Whether the built object holds a complete build (BuildControlObjects succeeded since the
    // object was last cleared).
    bool HasCompleteBuild() const { return m_built.has_value(); }
    // The device the loaded chain runs on; 0 before a load.
    int RunningDevice() const;
    // Whether the circuit is loaded: the document's 0x04 bit, or without a document the result
    // of the last LoadCircuit.
    bool IsCircuitLoaded() const;

    // Saves the compiled object to the file, appended to it when append is set.
    bool SaveObject(const CString& path, bool append);
    // Builds the chain on the device (one Connect and BuildChain retry) and connects it.
    bool LoadCircuit(int interfaceCode, int device);
    // Sends the tables and source files, then runs the chain; refused unless loaded.
    bool RunCircuit();
    bool HaltCircuit();
    // The data tables and source files named ("*" all) to their targets: 1, or 0 when one did
    // not reach the device, told in the build output. A data table is sent with the values its
    // symbol holds now; one whose rows or columns changed since the build is not sent, and
    // told: then kTableNeedsBuild unless another table failed. With only given, that one
    // component of the document is sent (its button was pressed), and the answer is its own:
    // twins of its name are neither sent nor told.
    static constexpr int kTableNeedsBuild = -1;
    int SendDataTables(int device, const CString& name, const KTSymbol* only = nullptr);
    int LoadSourceFiles(int device, const CString& name, const KTSymbol* only = nullptr);
    // Writes the tag-file components' tag data to their files: 1, or 0 when one failed.
    int SaveTagData(int device, const CString& name, const KTSymbol* only = nullptr);
    // One tick of the sheet's run-time displays: value displays, and unless valuesOnly one plot
    // by turn. The symbols to redraw go to redraw. Always 0.
    int RefreshDisplays(int device, int sheet, std::vector<KTSymbol*>& redraw, bool valuesOnly);
    // " %g " of the port's probe, or "" when the probe is made by this call.
    CString& ProbePortValue(CString& text, CODPortComponent* port);

    // What the refresh keeps between ticks.
    int DisplayTurn() const { return m_displayTurn; }
    int ProbeCounter() const { return m_probeCounter; }
    void SetProbeCounter(int counter) { m_probeCounter = counter; }
    // The turn table of plots of the given weights (1 to 10): entry -1 is empty, else the index
    // of the plot refreshed on that turn.
    static std::vector<int> BuildTurnTable(const std::vector<int>& weights);

private:
    // What a complete build put in the object, recorded from the document as it was built.
    struct BuiltRecord {
        std::vector<RunningItem> items;
        int probeCounter = 0;
    };
    // What a load put on the device: its own copy of the object, so that no build, save or edit
    // after it changes or frees what the run-time commands read, and the components it holds.
    struct RunningChain;
    void recordBuild();
    // The document symbol that stands for a running item; null when it is gone (or stands on
    // no sheet).
    KTSymbol* symbolOf(const RunningItem& item) const;
    // The running item of a document symbol; null when the loaded chain has none.
    const RunningItem* runningItemOf(const KTSymbol* symbol) const;
    // Tells once per load and text that a component differs from what the device runs.
    void tellNotRunning(const KTSymbol* symbol, const CString& line, bool once);
    // Why the document's component is not what the loaded chain runs for it (its running item,
    // null when the chain has none), as the Build pane tells it; empty when it is. A port tip
    // (port given) compares only what that port reads. Every run-time reader and sender asks
    // this one question.
    CString runningDifference(const KTSymbol* symbol, const RunningItem* running, const char* port = nullptr) const;
    // What a parameter port of the symbol reads while nothing is linked to it ("its own Gain");
    // empty for any other port.
    CString ownValueAt(const KTSymbol* symbol, const char* port) const;
    // The links of a symbol standing on one of the document's sheets, in a fixed order.
    std::vector<LinkedEnd> linksOf(const KTSymbol* symbol) const;
    int sendTable(int device, KTSymbol* table);
    void resetRunState();
    int readPlot(KTSymbol* plot, const CString& tagName);
    // A tag's value; false when the read failed, its reason then the run target's error text.
    bool readValue(const CString& tagName, float& value);
    // Tells a table or file that did not reach the device, with the reason.
    void reportNotSent(const KTSymbol* about, const CString& line);
    static void buildTurnTable(const std::vector<int>& weights, std::vector<int>& table);
    // The loaded chain's table or source file of the name; null when none.
    KTpartable* tableOf(const CString& label) const;
    KTsrcfile* sourceFileOf(const CString& label) const;

    CKTDoc* m_runDocument = nullptr;
    CKTco* m_runTarget = nullptr;
    std::optional<BuiltRecord> m_built;
    std::shared_ptr<RunningChain> m_running;
    bool m_loaded = false;           // without a document
    int m_displayTurn = 0;
    int m_probeCounter = 0;          // generated tag names: helpers from 77634, then port probes
    std::unique_ptr<float[]> m_plotBuffer;
    // The sizes of the plotted tags, asked once per build.
    std::map<std::string, int> m_plotTagSizes;
    // A hovered port: its component's sheet, identity and code, and its name.
    struct ProbedPort {
        unsigned sheet = 0;
        int id = 0, code = 0;
        CString port;
        bool operator==(const ProbedPort&) const = default;
    };
    // The plots of the current tick with their tags, kept to spare the refresh its allocations.
    std::vector<std::pair<KTSymbol*, CString>> m_plotRecords;
    std::vector<int> m_plotWeights;
    std::vector<int> m_turns;

    // ---- C source: the component folder whose dependency file the layout report reads ----
public:
    // By default the main frame's component folder.
    void SetComponentFolder(std::filesystem::path folder) { m_componentFolder = std::move(folder); }
    std::filesystem::path ComponentFolder() const;

private:
    std::filesystem::path m_componentFolder;
};
