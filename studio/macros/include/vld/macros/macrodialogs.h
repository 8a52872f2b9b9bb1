#pragma once
// The windows a macro symbol opens: the configuration dialog of a placed macro and the
// question what to do with a macro whose file changed on disk. The studio installs its Qt
// windows; without them the configuration is cancelled and the question answered "cancel".
#include <optional>
#include <vector>

#include "vld/cstring.h"

class CDiagramSymbol;
class CKTDoc;

// What "Configure Circuit Macro" shows.
struct MacroConfigureRequest {
    CDiagramSymbol* symbol = nullptr;  // the macro being configured
    CKTDoc* document = nullptr;        // its document; may be null
    CString macroName;                 // for the caption
    CString varText;                   // the variable text (smart-value lines, every key)
    CString dialogScript;              // the dialog script; empty when the macro has none
    // One entry per variable with a row button: "{name}\r\n" + script + "\r\n".
    std::vector<CString> rowScripts;
};

// What the user chose on Done.
struct MacroConfigureResult {
    CString macroName;
    CString varText;
};

class IMacroDialogs {
public:
    virtual ~IMacroDialogs() = default;
    // Shows the dialog modally; nothing when the user cancelled.
    virtual std::optional<MacroConfigureResult> ConfigureMacro(const MacroConfigureRequest& request) = 0;
    // "Macro file changed?": 0 Yes, 1 Yes to All, 2 No, 3 Break Link, 4 Overwrite Disk File;
    // -1 when closed otherwise. With noDiskFile the dialog shows the title instead of the
    // path and offers no overwriting.
    virtual int ReloadChoice(const CString& title, const CString& filePath, bool noDiskFile) = 0;
};

// The installed windows; null (the default) cancels both.
void SetMacroDialogs(IMacroDialogs* dialogs);
IMacroDialogs* GetMacroDialogs();

// Keeps what it was asked and answers as told: for tests and programs without windows.
class RecordingMacroDialogs : public IMacroDialogs {
public:
    std::optional<MacroConfigureResult> ConfigureMacro(const MacroConfigureRequest& request) override {
        requests.push_back(request);
        return configureAnswer;
    }
    int ReloadChoice(const CString& title, const CString& filePath, bool noDiskFile) override {
        reloadQuestions.push_back({title, filePath, noDiskFile});
        return reloadAnswer;
    }

    struct ReloadQuestion {
        CString title;
        CString filePath;
        bool noDiskFile = false;
    };
    std::vector<MacroConfigureRequest> requests;
    std::vector<ReloadQuestion> reloadQuestions;
    std::optional<MacroConfigureResult> configureAnswer;
    int reloadAnswer = -1;
};
