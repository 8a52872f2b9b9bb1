#pragma once
// What the circuit document asks of the studio around it: the main frame and application,
// the circuit view, the build output pane and the macro services. The studio implements
// them; a document without a studio (the command-line compiler, tests) runs on the defaults.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "vld/circuit/spectable.h"
#include "vld/diagram/component.h"
#include "vld/cstring.h"
#include "vld/geometry.h"
#include "vld/wndsurface.h"
#include "vld/refcount.h"
#include "vld/wintypes.h"

class CArchive;
class CCircuitCompiler;
class CKTDoc;
class CKTModel;
class CmpSpec;
class CObject;
class CODComponent;
struct CompileProblem;
class CODPortComponent;
class CODViewport;
class IKTHardwareDialog;
struct KTFindReplaceSettings;
struct KTSaveFileDialog;

// The build output pane: lines of text, and the error list fed from the compiler's newest
// problem record.
class IKTBuildOutput {
public:
    // Splits text at CR LF and appends each piece as a line; withError also adds a row to the
    // error list.
    virtual void AppendOutput(const CString& text, bool withError) = 0;
    // A line about one component of the document that is not a compile problem (what a command
    // of the running circuit refused or failed at): its row is the one given, not the newest
    // problem's. A pane showing another document's results, or without rows, appends it plain.
    virtual void AppendOutputAbout(const CString& text, const CompileProblem& row, const CKTDoc* doc) {
        (void)row;
        (void)doc;
        AppendOutput(text, false);
    }
    // 0 the output lines, 1 the error list.
    virtual void ShowPage(int page, bool select) = 0;
    virtual void RenumberErrorLines() = 0;
    virtual void ClearResults() = 0;
    virtual void SetDocument(CKTDoc* doc) = 0;

protected:
    ~IKTBuildOutput() = default;
};

// The main frame and the application.
class IKTMainFrame {
public:
    // ---- flags and options ----
    // Set by the studio-wide maker-mode message.
    virtual bool IsMakerMode() const = 0;
    // The profile option "Embed KHO object file".
    virtual bool IsEmbedObjectFile() const = 0;
    // The interface choice: the optical card rather than USB.
    virtual bool IsOpticalInterface() const = 0;
    // The folder that holds "CmpSpec.lst".
    virtual std::filesystem::path GetComponentFolder() const = 0;
    // The studio's macro folder; empty when the studio has none.
    virtual std::filesystem::path GetMacroFolder() const { return {}; }
    virtual const CmpSpec* GetCmpSpec(int code) const = 0;
    // The studio-wide flag that holds saving back.
    virtual bool IsSaveBlocked() const = 0;
    // A state in which File New is disabled.
    virtual bool IsNewBlocked() const = 0;

    // ---- documents ----
    // The document the host program talks to; null when none.
    virtual CKTDoc* GetHostDocument() const = 0;
    virtual void SetHostDocument(CKTDoc* doc) = 0;
    virtual CKTDoc* GetActiveDocument() const = 0;
    // The documents of the circuit document template, oldest first.
    virtual std::vector<CKTDoc*> GetDocuments() const = 0;
    // A document goes away: the frame forgets it (and the host document when it is that one).
    virtual void OnDocumentClosing(CKTDoc* doc) = 0;
    // Closes a document with its windows, without the saving question (a host program asked).
    virtual void CloseDocument(CKTDoc* doc) { (void)doc; }

    // ---- main window ----
    virtual bool HasMainWindow() const = 0;
    virtual bool IsShuttingDown() const = 0;
    virtual void SetShuttingDown() = 0;
    // Sets the flag that skips the save question and posts WM_CLOSE to the main window.
    virtual void CloseWithoutPrompt() = 0;
    // Posts a message to a window of the host program.
    virtual void PostHostMessage(long hostWindow, UINT message, long wParam, long lParam) = 0;
    // Saves the application's style and window state ("ApplicationStyle") in the profile.
    virtual void SaveApplicationStyle() = 0;

    // ---- dialogs and panes ----
    // The circuit file dialog; nothing when cancelled.
    virtual std::optional<CString> PromptCircuitFileName(const CString& proposed, bool macro) = 0;
    virtual std::optional<CString> PromptMacroFileName() = 0;
    // Opens a file as a document of the application, as File Open does.
    virtual void OpenFileAsDocument(const CString& path) { (void)path; }
    // A document was written under a name of its own (Save As): it joins the recent files.
    virtual void OnDocumentSavedAs(const CString& path) { (void)path; }
    // Null when the studio has no pane.
    virtual IKTBuildOutput* GetBuildOutput() = 0;

    // ---- compile and run commands ----
    // The build output pane's height (logical units) and showing it.
    virtual int GetBuildOutputPaneHeight() const { return 0; }
    virtual void SetBuildOutputPaneHeight(int height) { (void)height; }
    virtual void ShowBuildOutputPane() {}
    // A save-file dialog; nothing when cancelled.
    virtual std::optional<CString> PromptSaveFileName(const KTSaveFileDialog& dialog) {
        (void)dialog;
        return std::nullopt;
    }
    // The hardware set-up dialog; null when the studio has none.
    virtual IKTHardwareDialog* GetHardwareDialog() { return nullptr; }

    // ---- preferences ----
    // "Compiler Mini Delay" as the frame holds it; nothing: the profile's value.
    virtual std::optional<int> GetCompilerMiniDelay() const { return std::nullopt; }

    // ---- macro windows ----
    // The standard input/output list of the data-store components; empty without a studio.
    virtual std::vector<StandardIORecord> GetStandardIO() const { return {}; }
    // The multi-line text editor ("Edit Text") on a text; nothing when cancelled or when the
    // studio has none.
    virtual std::optional<CString> EditMultiLineText(const CString& text) {
        (void)text;
        return std::nullopt;
    }

protected:
    ~IKTMainFrame() = default;
};

// The main frame the documents use; null (the default) answers: no main window, maker mode
// off, no options, no host document, no documents, every dialog cancelled.
void KTSetMainFrame(IKTMainFrame* frame);
IKTMainFrame* KTGetMainFrame();

// The circuit view that shows one document. A document may have none: it then keeps its
// pages without viewports.
class IKTView {
public:
    // The canvas viewport of a new page; may be null.
    virtual std::unique_ptr<CODViewport> CreatePageViewport(CKTModel& model) = 0;
    // Adds a sheet (the view's own command): the document's AddPage and a tab.
    virtual void AddSheet() = 0;
    // Selects the sheet tab and runs the view's tab-change handling.
    virtual void SelectTab(int index) = 0;
    virtual void RefreshTabTexts() = 0;
    virtual void SetSheetCount(int count) = 0;
    virtual void SetLoaded(bool loaded) = 0;
    // Switches to the macro layout.
    virtual void EnterMacroDesignMode() = 0;
    // Enlarges the canvas by a margin when the components reach its edge.
    virtual void GrowCanvasToFit(bool redraw) = 0;
    virtual void RedrawCurrentPage() = 0;
    // The current sheet's controller inserts a macro body's components into the canvas.
    virtual void InsertMacroBody(CObject* body) = 0;
    // The current sheet's controller places a new symbol; false when it was not placed.
    virtual bool PlaceSymbol(CODComponent* symbol) = 0;
    // The components selected on the current sheet.
    virtual std::vector<CODComponent*> GetSelection() const = 0;
    // Maximises the document's child window.
    virtual void MaximizeChildWindow() = 0;
    // Applies the current sheet's zoom again.
    virtual void ReapplyZoom() = 0;
    // ---- compile and run commands ----
    // Shows generated C source in the code dialog, modally.
    virtual void ShowCodeDialog(const CString& text) { (void)text; }
    // The text of the port tooltip.
    virtual void SetToolTipText(const CString& text) { (void)text; }
    // Whether the main frame's active child window shows this view's document.
    virtual bool IsActiveChild() const { return true; }
    // Brings the next child window forward.
    virtual void ActivateNextChild() {}
    // Draws a component of the current sheet on the screen at once.
    virtual void RedrawComponent(CODComponent* component) { (void)component; }
    virtual void SelectComponent(CODComponent* component) { (void)component; }
    // The part of the current sheet the window shows, in logical units; empty when none.
    virtual CRect GetVisibleArea() const { return CRect(); }
    // An off-screen context of the drawing layer mapped so that it holds the logical rectangle
    // of the current sheet; null when none can be made. CopyOffscreen puts it on the screen.
    virtual std::unique_ptr<IWindowSurface> CreateOffscreen(const CRect& logical) {
        (void)logical;
        return nullptr;
    }
    virtual void CopyOffscreen(IWindowSurface& surface, const CRect& logical) {
        (void)surface;
        (void)logical;
    }
    // Marks the components' places to be painted again.
    virtual void InvalidateComponents(const std::vector<CODComponent*>& components) { (void)components; }

protected:
    ~IKTView() = default;
};

// The save-file dialog of a command: default extension, filter, proposed name; it asks before
// overwriting and hides the read-only box.
struct KTSaveFileDialog {
    CString defaultExtension;
    CString filter;
    CString proposed;
};

// The device set-up the hardware dialog edits.
struct KTHardwareSettings {
    int deviceType = 0;
    int deviceNumber = 0;
    int rateCode = 0;
    float frequency = 0.0f;
    int timeSlices = 0;
    std::array<int, 25> config{};
    std::filesystem::path componentFolder;
};

// The hardware set-up dialog.
class IKTHardwareDialog {
public:
    // Shows the dialog on the settings: true on OK, with changed telling whether the user changed
    // anything.
    virtual bool DoModal(KTHardwareSettings& settings, bool& changed) = 0;

protected:
    ~IKTHardwareDialog() = default;
};

// A controller that knows the run-time port under the mouse (the editor's controller).
class IKTRunTimeController {
public:
    // Null when the mouse is over no run-time port.
    virtual CODPortComponent* GetRunTimePort() const = 0;

protected:
    ~IKTRunTimeController() = default;
};

// The circuit macros' services. Until the studio installs its own, no symbol is a macro and
// macro files are refused.
class IKTMacroServices {
public:
    // Reads one macro body object; archive errors propagate.
    virtual std::unique_ptr<CObject> ReadBigSymbol(CArchive& ar) = 0;
    // A symbol carrying the macro-symbol property 2117.
    virtual bool IsMacroSymbol(const CODComponent* component) const = 0;
    // A symbol carrying the bool property 2118.
    virtual bool IsMacroDesignSymbol(const CODComponent* component) const = 0;
    // A new, empty macro symbol.
    virtual SmartPtr<CODComponent> CreateMacroSymbol() = 0;
    // Attaches a body to the symbol with the grid units of a viewport (null: none, the face is
    // measured without one) and links it to its file (empty: none); false on failure.
    virtual bool AttachBigSymbol(CODComponent* symbol, CObject* body, CODViewport* viewport, float gridX,
                                 float gridY, const CString& linkedPath) = 0;
    // Sets up the symbol's macro variables for the document.
    virtual void SetMacroVars(CODComponent* symbol, CKTDoc& doc) = 0;
    virtual bool IsLinkedFileNewer(CODComponent* symbol) = 0;
    // The symbol stays as it is for its linked file's version on the disk now: that version
    // is no longer newer, a later one is.
    virtual void KeepLinkedFileVersion(CODComponent* symbol) { (void)symbol; }
    virtual bool ReloadFromLinkedFile(CODComponent* symbol, CODViewport* viewport) = 0;
    virtual bool SaveToLinkedFile(CODComponent* symbol) = 0;
    virtual void SetFileLink(CODComponent* symbol, bool on) = 0;
    virtual CString GetLinkedPath(const CODComponent* symbol) const = 0;
    virtual CString GetDisplayName(const CODComponent* symbol) const = 0;
    // The macro's find and replace; the number of matches.
    virtual int FindReplace(CODComponent* symbol, const KTFindReplaceSettings& settings, CKTDoc& doc,
                            bool replace) = 0;
    // The "Macro file changed?" dialog: 0 Yes, 1 Yes to All, 2 No, 3 Break Link, 4 Overwrite
    // Disk File; -1 when cancelled.
    virtual int ReloadChoice(const CString& caption, const CString& nameOrPath, bool hideOverwrite) = 0;
    // Inverts the macro symbol's own highlight flag (a problem's place is shown).
    virtual void InvertHighlight(CODComponent* symbol) { (void)symbol; }
    // A macro body made from a macro design's sheet, keeping the port order and the name of
    // the previous body (may be null); the ports' problems go to the reporter when there is
    // one. Null when no body could be made.
    virtual std::unique_ptr<CObject> MakeMacroBody(const CODComponentSet& sheet, const CObject* previous,
                                                   CCircuitCompiler* reporter) {
        (void)sheet;
        (void)previous;
        (void)reporter;
        return nullptr;
    }

protected:
    ~IKTMacroServices() = default;
};

void KTSetMacroServices(IKTMacroServices* services);
IKTMacroServices* KTGetMacroServices();
