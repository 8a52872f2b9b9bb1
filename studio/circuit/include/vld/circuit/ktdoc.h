#pragma once
// One open circuit: its sheets, its device set-up, its state, the compiler and the device
// control object it embeds, and for a macro design the macro body being designed.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KTco.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/wyvane.h"

class CODViewport;

// One sheet: its viewport (none without a view), its model, its place at the last compile and
// the processors that run it.
struct SheetPage {
    SheetPage();
    ~SheetPage();
    SheetPage(const SheetPage&) = delete;
    SheetPage& operator=(const SheetPage&) = delete;

    std::unique_ptr<CODViewport> viewport;
    SmartPtr<CKTModel> model;
    int index = -1;
    // Bits 0 to 7: processors 1 to 8; bits 16 to 19: the sheet's first processor.
    DWORD processorMask = 0x10001;
    // The sheet's identity for as long as the program runs, whatever its place among the tabs.
    const unsigned serial;
};

class CKTDoc : public Wyvane, public IKTModelOwner {
    DECLARE_DYNCREATE(CKTDoc)
public:
    // State bits.
    enum : int {
        kHelpersOff = 0x01,
        kMacroFilesChanged = 0x02,
        kLoaded = 0x04,
        kRunning = 0x08,
        kCompiling = 0x10,
        kCompiled = 0x20,
        kNewDocument = 0x40,
        kMacroDesign = 0x80,
        kHostOwnsDevice = 0x100,
        kClosing = 0x200,
    };
    static constexpr int kConfigWords = 25;
    static constexpr int kMinTSlices = 1, kMaxTSlices = 1000000, kDefaultTSlices = 10;
    static constexpr int kDefaultRateCode = 2;
    static constexpr int kDefaultDeviceWord = 0xA0001;
    // The file's magic: high word; the low word is the version.
    static constexpr DWORD kMagic = 0x12340000;
    static constexpr int kFileVersion = 10;
    // The device control interfaces.
    static constexpr int kInterfaceUSB = 4, kInterfaceOptical = 5;
    // Posted to the host after saving a compiled circuit.
    static constexpr UINT kHostSavedCompiled = 1030;
    // The device types AutoDetectDevice tries, in order.
    static constexpr std::array<int, 16> kDetectOrder = {10, 18, 15, 11, 13, 19, 0, 12, 20, 1, 2, 3, 5, 6, 16, 17};
    // Types from here on have several processors (bus identifier 35 + type, 50 or more): their
    // chain is built by per-processor commands, which only the optical interface carries.
    static constexpr int kFirstMultiProcessorType = 15;
    static constexpr bool IsMultiProcessorType(int type) { return type >= kFirstMultiProcessorType; }
    // The most time slices a device of the type counts: the chain's clear carries the count in 16
    // bits, on the types above in 12 bits beside each processor's number.
    static constexpr int MaxTSlicesOf(int type) { return IsMultiProcessorType(type) ? 0xFFF : 0xFFFF; }

    CKTDoc();
    ~CKTDoc() override;

    // ---- framework overrides ----
    void Serialize(CArchive& ar) override;
    void OnFinalRelease() override;
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL modified = TRUE) override;
    // The title becomes the file's name, with the mark of unsaved changes while there are any.
    void SetPathName(const CString& path) override;
    void DeleteContents() override;
    BOOL OnNewDocument() override;
    BOOL CanCloseFrame() override;
    BOOL SaveModified() override;
    BOOL DoSave(const CString& path, BOOL replace = TRUE) override;
    // Reading and writing note the file as it then is on the disk, for the question before
    // replacing a file someone else changed since.
    BOOL OnOpenDocument(const CString& path) override;
    BOOL OnSaveDocument(const CString& path) override;
    void ReportSaveLoadException(const CString& path, const CException* e, BOOL saving) override;

    // ---- automation overrides ----
    long SaveApp(const CString& folderPath) override;
    // Answers 0 and opens nothing: a host must never replace the user's circuit, saved or not.
    long LoadApp(const CString& path) override;
    long CloseDoc(const CString& title) override;
    BOOL IsAppDirty() override;
    void SetAppReadOnly(BOOL readOnly) override;

    // IKTModelOwner
    void SetTitlesStale() override { m_bTitlesStale = 1; }
    void NoteEdit() override { ++m_revision; }

    // ---- the view ----
    IKTView* GetView() const { return m_pView; }
    void SetView(IKTView* view) { m_pView = view; }

    // ---- state ----
    int GetState() const { return m_nState; }
    void SetStateBits(int bits) { m_nState |= bits; }
    void ClearStateBits(int bits) { m_nState &= ~bits; }
    bool IsMacroDesign() const { return (m_nState & kMacroDesign) != 0; }
    int GetModeFlags() const { return IsMacroDesign() ? 1 : 0; }
    void EnterMacroDesignMode();
    // The circuit changed as a whole (its sheets or its device set-up): the object built before
    // is not its build. What the device runs stays as loaded.
    void ForgetBuild() {
        m_nState &= ~kCompiled;
        NoteEdit();
    }
    // Whether the object holds a complete build of the document as it now is: the one object
    // Load Chain loads.
    bool HoldsCurrentBuild() const { return m_builtRevision == m_revision && m_compiler.HasCompleteBuild(); }
    // Second flags word: bit 1 the view is active.
    int GetViewFlags() const { return m_nViewFlags; }
    void SetViewFlags(int flags) { m_nViewFlags = flags; }
    int GetDisplayMark() const { return m_nDisplayMark; }
    void SetDisplayMark(int mark) { m_nDisplayMark = mark; }
    bool GetTitlesStale() const { return m_bTitlesStale != 0; }
    void ClearTitlesStale() { m_bTitlesStale = 0; }

    // ---- device set-up ----
    int GetRateCode() const { return m_nRateCode; }
    void SetRateCode(int code) { m_nRateCode = code; }
    int GetTSlices() const { return m_nTSlices; }
    void SetTSlices(int slices) { m_nTSlices = slices; }
    int GetDeviceWord() const { return m_nDeviceWord; }
    void SetDeviceWord(int word) { m_nDeviceWord = word; }
    float GetStoredFrequency() const { return m_fSampleFreq; }
    void SetStoredFrequency(float hz) { m_fSampleFreq = hz; }
    int GetProcessorSelection() const { return m_nProcSelect; }
    void SetProcessorSelection(int selection) { m_nProcSelect = selection; }
    std::array<int, kConfigWords>& ConfigWords() { return m_config; }
    const std::array<int, kConfigWords>& ConfigWords() const { return m_config; }
    int GetConnectedDevice() const { return m_nConnectedDevice; }

    // The stored frequency when above 0, else the rate code's.
    double GetSampleFrequency() const;
    // 0: one processor (types up to 9); 1: main and auxiliary processors (10 to 14); 2: up to
    // eight processors (15 and above).
    int GetDeviceFamily() const;
    // The family of a device word alone: 0, 1 (a main processor and auxiliaries) or 2.
    static int DeviceFamilyOf(int deviceWord);
    bool UsesMultipleProcessors() const { return IsMacroDesign() || GetDeviceFamily() > 0; }
    bool IsDeviceReady() const;

    // ---- device ----
    // The connected device word, or 0.
    int ConnectDevice();
    // Whether clearing and reading a document connect to its device (on by default, as the
    // studio opens documents); a compile without the studio reads them with it off.
    void SetConnectOnLoad(bool connect) { m_bConnectOnLoad = connect; }
    // The first type of the detection order whose device number 1 connects becomes the device;
    // over USB the multi-processor types are passed over, since no circuit loads on them there.
    bool AutoDetectDevice();
    void DetectHostProcess();
    CKTco& GetKTco() { return m_kt; }
    CCircuitCompiler& GetCompiler() { return m_compiler; }

    // The names of the running processes' programs, lower-cased. Replaceable for tests.
    using ProcessLister = std::function<std::vector<std::string>()>;
    static void SetProcessLister(ProcessLister lister);
    static std::vector<std::string> ListProcesses();

    // ---- pages ----
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    SheetPage* GetPage(int index) const;
    SheetPage* GetCurrentPage() const { return m_pCurPage; }
    int GetCurrentPageIndex() const;
    bool SelectPage(int index);
    bool AddPage();
    bool DeletePage(int index);
    bool MovePage(int from, int to);
    CKTModel* GetPageModel(int index) const;
    CString GetPageName(int index) const;

    // ---- sheets as a whole ----
    void RefreshSymbolLabels();
    // Every component of every sheet made selectable.
    void MakeAllSelectable();
    // Returns the previous mark.
    BOOL SetChangedMark(BOOL mark);
    BOOL GetChangedMark() const { return m_bChangedMark; }
    // Whether there is anything to save: a change of the circuit or the changed mark (a move,
    // another sheet shown). The titles' "*" and the question before closing both read it.
    bool NeedsSaving() { return IsModified() || m_bChangedMark; }
    void RefreshModifiedTitles();
    void ApplyReadOnly(BOOL readOnly);
    void MaximizeChildWindow();

    // ---- file commands ----
    void OnFileSave();
    void OnFileSaveAs();
    bool IsFileSaveEnabled() const;
    bool IsFileNewEnabled() const;
    bool IsFileExitEnabled() const;
    bool IsWorkspaceEnabled() const;
    bool IsInsertMacroEnabled() const;
    // The "Modified circuits cannot be saved while Tarnwell is running" rule: -1 when it does
    // not apply, else the answer.
    int TarnwellRule();
    // The circuit file extension in use: ".khx" with embedding on, else ".ktx".
    static CString GetCircuitExtension();
    // Whether a file of this name is a macro file (its lower-cased name holds ".khm" or
    // ".ktm"): reading and saving decide the same way.
    static bool IsMacroFileName(const CString& path);
    // Whether two names are one file: the same file on the disk, or for a name not there, the
    // same path.
    static bool IsSameFile(const CString& a, const CString& b);
    // The open document, other than except, that holds the file; null when none.
    static CKTDoc* FindOpenDocument(const CString& path, const CKTDoc* except = nullptr);
    // Whether the user may not write the file: it has no write bit, or not one for this user.
    static bool IsReadOnlyFile(const CString& path);
    // The one rule of every writer of the studio before it replaces a file, telling or asking
    // the user where needed: a file another open document holds (any but writer's) is refused;
    // the writer's own file, changed on the disk since the writer read or last wrote it, and
    // any other existing file the user was not asked about (asked false: the name written is
    // not the one the file dialog answered) are replaced only on the user's Yes.
    static bool MayReplaceFile(const CString& path, const CKTDoc* writer, bool asked);

    // ---- compile and run (the Implement and Triggers menus) ----
    // 1 or more on success.
    int Compile();
    bool CompileAndBuild();
    // The running bit (0x08) after the attempt.
    int RunCircuit();
    // 0 without a connected device, else 1.
    int HaltCircuit();
    int SoftTrigger(int n);
    // Line 0 (A) or 1 (B); kind 0 pulse, 1 high, 2 low.
    void BusTrigger(int line, int kind);
    // "Load Chain": true when the circuit was loaded (0x04). Another document's chain on the
    // same device is replaced: that document is no longer loaded or running.
    bool LoadChain();
    // Whether the connected device holds this document's loaded chain.
    bool HoldsChain() const;
    void BuildControlObject();
    void GenerateCode();
    void BuildLoadAndRun();
    void HelpersOff() { m_nState |= kHelpersOff; }
    void HelpersOn() { m_nState &= ~kHelpersOff; }
    void SelectProcessors(int selection);
    // Each 0 unless the circuit is loaded; name "*" for all. With only given, that component
    // alone (its button pressed), its own answer: twins of its name are left alone.
    int UploadDataTables(const CString& name, const KTSymbol* only = nullptr);
    int ReloadSourceFiles(const CString& name, const KTSymbol* only = nullptr);
    int SaveTagsToFile(const CString& name, const KTSymbol* only = nullptr);
    void RefreshRunTimeDisplays(int force, CObject* controller);
    void OnDeviceSetup();
    // Shows a problem's place: the page and a component on it.
    struct PageLocation {
        int page = -1;
        CODComponent* component = nullptr;
    };
    void ActivatePage(const PageLocation& location);
    static constexpr int kActivateTries = 20;
    void ShowBuildOutputPane();
    static constexpr int kMinOutputPaneHeight = 80;
    // The compiled object's file name proposed for a document: ".ktd", ".ktx", ".khx" -> ".kho".
    static CString ObjectFileName(const CString& documentPath);

    // The commands of the two menus with their enabling rules, as the shell's actions query
    // them. A null rule: the document puts no condition, the editor decides; a null action: the
    // view or the editor carries the command out.
    struct Command {
        UINT id;
        const char* text;
        bool (*enabled)(const CKTDoc&);
        bool (*checked)(const CKTDoc&);
        void (*run)(CKTDoc&);
    };
    static const std::vector<Command>& Commands();
    static const Command* FindCommand(UINT id);
    bool IsCommandEnabled(UINT id) const;
    bool IsCommandChecked(UINT id) const;
    // False when the command is not the document's.
    bool OnCommand(UINT id);

    // ---- macros, find and replace ----
    void InsertMacroFromFile(const CString& path);
    bool CheckMacroFilesChanged();
    void ReloadChangedMacros();
    void FindReplaceInComponents(const KTFindReplaceSettings& settings, bool countOnly);
    CObject* GetMacroObject() const { return m_pMacroObject.get(); }
    void SetMacroObject(std::unique_ptr<CObject> body);
    // A macro design: the current sheet becomes the macro body, keeping the previous body's
    // port order and name; false (the previous body kept) when the sheet cannot be a macro, the
    // reason then in GetMacroBodyProblem. Problems go to the reporter when there is one.
    bool MakePageSymbol(CCircuitCompiler* reporter);
    // Why the body does not show the sheet as it stands; empty when it does.
    const CString& GetMacroBodyProblem() const { return m_macroBodyProblem; }

private:
    // How the last DoSave ended: a save with nothing to write is not a failure to the Save
    // command, a write that failed is.
    enum class SaveOutcome { Written, NothingToWrite, Failed };

    void serializeStore(CArchive& ar);
    void serializeLoad(CArchive& ar);
    void loadLegacy(bool readEnd);
    void loadMacro(CArchive& ar);
    void finishLoad();
    // What reading a damaged file mended, told when it has been read.
    void noteCanvasRepair(int page);
    CString SheetLabel(int page) const;
    // The view's sheet command, or a bare page without a view.
    void addSheet();
    bool saveAs();
    // A save of the document's own file, which the user may not write: said so, then Save As.
    bool saveAsInsteadOfReadOnly();
    enum class EmbedResult { Embedded, NotBuilt, NotWritten };
    EmbedResult embedCompiledObject(const CString& path);
    // Compile and fill the control object, without announcing it: CompileAndBuild announces a
    // filled object, the commands that save it once it is saved.
    bool buildObject();
    int findReplaceOnce(const KTFindReplaceSettings& settings, bool replace, std::vector<std::string>* told);
    int interfaceCode() const;
    // Forgets the chains the devices hold for this document.
    void releaseChain();
    // Notes the chain this document holds as it moves to another device; holds it again, in
    // the state it was left in, back on that device when no load came there since.
    void leaveChain();
    bool reclaimChain();
    // The device the chain goes to from now on; moving to another releases the old one's chain.
    void setConnectedDevice(int device);
    CString currentExtensionPath(const CString& path) const;

    int m_nConnectedDevice = 0;
    // Counts the changes of the circuit; the object was completely built at m_builtRevision.
    unsigned long long m_revision = 0;
    std::optional<unsigned long long> m_builtRevision;
    // The chain this document left on a device it moved away from.
    struct LeftChain {
        int device = 0, state = 0;
        unsigned long long loads = 0;  // the device's loads when it was left
    };
    std::optional<LeftChain> m_leftChain;
    int m_nRateCode = kDefaultRateCode;
    int m_nTSlices = kDefaultTSlices;
    int m_nDeviceWord = kDefaultDeviceWord;
    float m_fSampleFreq = 0.0f;
    int m_nProcSelect = -1;
    std::array<int, kConfigWords> m_config{};
    int m_nDisplayMark = 0;
    int m_nState = 0;
    int m_nViewFlags = 0;
    SheetPage* m_pCurPage = nullptr;
    IKTView* m_pView = nullptr;
    CCircuitCompiler m_compiler;
    std::unique_ptr<CObject> m_pMacroObject;
    CKTco m_kt;
    std::vector<std::unique_ptr<SheetPage>> m_pages;
    BOOL m_bChangedMark = FALSE;
    BYTE m_bTitlesStale = 0;
    bool m_bReleased = false;
    bool m_bConnectOnLoad = true;
    // A new document's clearing has just started the bus; its view's detection looks up on
    // that start instead of probing the rack again.
    bool m_bFreshBusStart = false;
    SaveOutcome m_saveOutcome = SaveOutcome::Written;
    // While DoSave writes: a failure's text, shown by DoSave once the marks are back.
    bool m_deferSaveReport = false;
    std::optional<CString> m_deferredSaveReport;
    CString m_macroBodyProblem;
    std::vector<CString> m_repairs;
    // The file as this document last read or wrote it; none before either.
    struct DiskStamp {
        unsigned long long device = 0, inode = 0, size = 0;
        long long seconds = 0, nanoseconds = 0;
        bool operator==(const DiskStamp&) const = default;
    };
    static std::optional<DiskStamp> StampOf(const CString& path);
    std::optional<DiskStamp> m_diskStamp;
};
