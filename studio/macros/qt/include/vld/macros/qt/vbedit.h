#pragma once
// What "VBA Script" does around a run of a component's BASIC code, without its window: the
// design-time object that fits the component ("VLD."), the array-processor object ("NUV."),
// the document's device set-up and tags given to them, and the text shown when a run ends.
//
//     CVBEditRun run(macVarText);
//     run.componentCode = component->GetCode();
//     run.SetUp(document);                 // before the objects are registered
//     engine.addExtension("VLD.", run.DesignObject());
//     engine.addExtension("NUV.", &run.nuvObject);
//     ... event 6: run.OnStart(); event 7: output->setText(run.OnEnd());
#include <QRect>
#include <QSize>
#include <chrono>

#include "vld/cstring.h"
#include "vld/macros/designext.h"
#include "vld/macros/nuvext.h"

class CKTDoc;

namespace vld::macros {

// Component codes whose script has its own "VLD." object.
constexpr int kParameterComponent = 451;
constexpr int kScriptComponent = 453;
constexpr int kMacroTagComponent = 455;

constexpr const char* kScriptRunning = "Script running.\r\n\r\nPress Ctrl+C to stop.";

// The shown text of a run: the output alone, or both parts when there is an error; every
// ";" followed by a blank; "Done" when nothing is left.
CString ComposeScriptResult(const CString& output, const CString& error);

// Where the dialog's controls go in a client area of the given size.
struct VBEditGeometry {
    QRect ok, cancel, editor, output;
};
VBEditGeometry VBEditLayout(QSize client, QSize okSize, QSize cancelSize);

}  // namespace vld::macros

class CVBEditRun {
public:
    explicit CVBEditRun(const CString& macVarText);
    CVBEditRun(const CVBEditRun&) = delete;
    CVBEditRun& operator=(const CVBEditRun&) = delete;
    ~CVBEditRun();

    // The document's device set-up and the macro tags of its current sheet, into the three
    // design-time objects.
    void SetUp(const CKTDoc& document);
    // The object registered as "VLD." for componentCode; null for codes without one. A
    // parameter component switches useConfig on.
    CScriptExtBase* DesignObject();

    // Event 6: every object's texts emptied and the run's start taken.
    void OnStart();
    // Event 7: the array-processor object finished, and the text to show.
    CString OnEnd();

    int componentCode = 0;
    bool useConfig = false;
    CConfigScriptExt configObject;
    CKTScriptExt componentObject;
    CMacTagScriptDbgExt tagObject;
    CNuvScriptExt nuvObject;

private:
    std::chrono::steady_clock::time_point runStart{};
};
