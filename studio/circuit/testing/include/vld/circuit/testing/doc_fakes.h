#pragma once
// Recording stand-ins for what a circuit document asks of the studio: the main frame, the
// view, the build output pane, the macro services and the message boxes. Each remembers what
// it was asked and answers what the test scripts.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/diagram/symbol.h"
#include "vld/msgbox.h"

// A macro body as the fake macro services write and read it: a name.
class FakeMacroBody : public CObject {
    DECLARE_SERIAL(FakeMacroBody)
public:
    FakeMacroBody() = default;
    explicit FakeMacroBody(const CString& name) : name(name) {}
    void Serialize(CArchive& ar) override;
    CString name;
};

namespace vld::circuit::testing {

// The build output pane kept as lines.
class RecordingBuildOutput : public IKTBuildOutput {
public:
    void AppendOutput(const CString& text, bool withError) override;
    void ShowPage(int page, bool select) override;
    void RenumberErrorLines() override { ++renumbered; }
    void ClearResults() override;
    void SetDocument(CKTDoc* doc) override { document = doc; }

    std::vector<std::string> lines;
    int errorRows = 0;
    int shownPage = -1;
    int renumbered = 0;
    int cleared = 0;
    CKTDoc* document = nullptr;
};

struct PostedMessage {
    long window;
    UINT message;
    long wParam;
    long lParam;
    bool operator==(const PostedMessage&) const = default;
};

// The main frame and application. Installs itself for its lifetime.
class RecordingMainFrame : public IKTMainFrame {
public:
    RecordingMainFrame();
    ~RecordingMainFrame();
    RecordingMainFrame(const RecordingMainFrame&) = delete;
    RecordingMainFrame& operator=(const RecordingMainFrame&) = delete;

    bool IsMakerMode() const override { return makerMode; }
    bool IsEmbedObjectFile() const override { return embedObjectFile; }
    bool IsOpticalInterface() const override { return optical; }
    std::filesystem::path GetComponentFolder() const override { return componentFolder; }
    const CmpSpec* GetCmpSpec(int code) const override;
    bool IsSaveBlocked() const override { return saveBlocked; }
    bool IsNewBlocked() const override { return newBlocked; }
    CKTDoc* GetHostDocument() const override { return host; }
    void SetHostDocument(CKTDoc* doc) override { host = doc; }
    CKTDoc* GetActiveDocument() const override { return active; }
    std::vector<CKTDoc*> GetDocuments() const override { return documents; }
    void OnDocumentClosing(CKTDoc* doc) override;
    bool HasMainWindow() const override { return mainWindow; }
    bool IsShuttingDown() const override { return shuttingDown; }
    void SetShuttingDown() override { shuttingDown = true; }
    void CloseWithoutPrompt() override { ++closesWithoutPrompt; }
    void PostHostMessage(long window, UINT message, long wParam, long lParam) override {
        posted.push_back({window, message, wParam, lParam});
    }
    void SaveApplicationStyle() override { ++styleSaves; }
    std::optional<CString> PromptCircuitFileName(const CString& proposed, bool macro) override;
    std::optional<CString> PromptMacroFileName() override;
    IKTBuildOutput* GetBuildOutput() override { return &output; }

    bool makerMode = true;
    bool embedObjectFile = false;
    bool optical = false;
    bool saveBlocked = false;
    bool newBlocked = false;
    bool mainWindow = true;
    bool shuttingDown = false;
    std::filesystem::path componentFolder;
    std::map<int, CmpSpec> specs;
    CKTDoc* host = nullptr;
    CKTDoc* active = nullptr;
    std::vector<CKTDoc*> documents;
    std::vector<CKTDoc*> closed;
    int closesWithoutPrompt = 0;
    int styleSaves = 0;
    std::vector<PostedMessage> posted;
    // File dialogs: what they were offered, and the answers to give (none: cancelled).
    struct Prompt {
        std::string proposed;
        bool macro;
    };
    std::vector<Prompt> prompts;
    std::deque<std::optional<CString>> fileAnswers;
    RecordingBuildOutput output;
};

// The circuit view. Adds pages to its document without viewports, and logs every call.
class RecordingView : public IKTView {
public:
    explicit RecordingView(CKTDoc& doc);
    virtual ~RecordingView();  // tests derive their own views and own them through this class
    RecordingView(const RecordingView&) = delete;
    RecordingView& operator=(const RecordingView&) = delete;

    std::unique_ptr<CODViewport> CreatePageViewport(CKTModel& model) override;
    void AddSheet() override;
    void SelectTab(int index) override;
    void RefreshTabTexts() override { log.push_back("RefreshTabTexts"); }
    void SetSheetCount(int count) override;
    void SetLoaded(bool loaded) override;
    void EnterMacroDesignMode() override { log.push_back("EnterMacroDesignMode"); }
    void GrowCanvasToFit(bool redraw) override;
    void RedrawCurrentPage() override { log.push_back("RedrawCurrentPage"); }
    void InsertMacroBody(CObject* body) override;
    bool PlaceSymbol(CODComponent* symbol) override;
    std::vector<CODComponent*> GetSelection() const override { return selection; }
    void MaximizeChildWindow() override { log.push_back("MaximizeChildWindow"); }
    void ReapplyZoom() override { log.push_back("ReapplyZoom"); }

    CKTDoc& doc;
    std::vector<std::string> log;
    CObject* insertedBody = nullptr;
    std::vector<CODComponent*> selection;
};

// The macro services: macro symbols are symbol components carrying property 2117; what each
// one answers is scripted per symbol.
class RecordingMacroServices : public IKTMacroServices {
public:
    static constexpr int kPropMacroSymbol = 2117;
    static constexpr int kPropMacroDesign = 2118;

    RecordingMacroServices();
    ~RecordingMacroServices();
    RecordingMacroServices(const RecordingMacroServices&) = delete;
    RecordingMacroServices& operator=(const RecordingMacroServices&) = delete;

    // A placed macro symbol, not yet on a sheet.
    SmartPtr<CODSymbolComponent> MakeSymbol(const CString& displayName, const CString& linkedPath, bool newer);
    // Writes a macro file the services read.
    static std::vector<BYTE> MacroFileBytes(const CString& name);

    std::unique_ptr<CObject> ReadBigSymbol(CArchive& ar) override;
    bool IsMacroSymbol(const CODComponent* component) const override;
    bool IsMacroDesignSymbol(const CODComponent* component) const override;
    SmartPtr<CODComponent> CreateMacroSymbol() override;
    bool AttachBigSymbol(CODComponent* symbol, CObject* body, CODViewport* viewport, float gridX, float gridY,
                         const CString& linkedPath) override;
    void SetMacroVars(CODComponent* symbol, CKTDoc& doc) override;
    bool IsLinkedFileNewer(CODComponent* symbol) override;
    bool ReloadFromLinkedFile(CODComponent* symbol, CODViewport* viewport) override;
    bool SaveToLinkedFile(CODComponent* symbol) override;
    void SetFileLink(CODComponent* symbol, bool on) override;
    CString GetLinkedPath(const CODComponent* symbol) const override;
    CString GetDisplayName(const CODComponent* symbol) const override;
    int FindReplace(CODComponent* symbol, const KTFindReplaceSettings& settings, CKTDoc& doc, bool replace) override;
    int ReloadChoice(const CString& caption, const CString& nameOrPath, bool hideOverwrite) override;

    struct State {
        std::string displayName;
        std::string linkedPath;
        bool newer = false;
        bool linked = true;
        int matches = 0;       // what its find and replace counts
        int replaced = 0;      // how often it replaced
        int reloads = 0;
        int saves = 0;
        int macroVars = 0;
        std::string attachedBody;
        float gridX = 0, gridY = 0;
    };
    std::map<const CODComponent*, State> state;
    bool attachFails = false;
    struct Choice {
        std::string caption;
        std::string text;
        bool hideOverwrite;
    };
    std::vector<Choice> choices;
    std::deque<int> choiceAnswers;  // empty: 2 (No)
    std::vector<SmartPtr<CODSymbolComponent>> made;
};

// Message boxes: remembers each and answers from a script (then IDOK for an OK box, IDNO for
// the others).
class RecordingBoxes {
public:
    RecordingBoxes();
    ~RecordingBoxes();
    RecordingBoxes(const RecordingBoxes&) = delete;
    RecordingBoxes& operator=(const RecordingBoxes&) = delete;

    struct Box {
        std::string text;
        unsigned type;
    };
    std::vector<Box> shown;
    std::deque<int> answers;
    // Runs while a box is up, before it is answered: what the user sees meanwhile.
    std::function<void(const Box&)> whileShown;
    std::vector<std::string> Texts() const;
};

}  // namespace vld::circuit::testing
