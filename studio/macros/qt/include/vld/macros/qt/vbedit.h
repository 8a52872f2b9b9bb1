#pragma once
// "VBA Script": the BASIC code of a macro's script-carrying component written and tried out.
// CBasicidectl is the code editor with the script engine behind it (F5 runs "Sub Main",
// Shift+F5 or Ctrl+C stops); CVBEditDlg is the dialog around it. A "[Script]" marker that
// begins the text is kept out of the editor and put back on OK.
//
//     CVBEditDlg dialog(code, macVarText, parent);
//     dialog.component = symbol; dialog.document = doc;
//     if (dialog.exec() == QDialog::Accepted) store(dialog.code);
//
// What "VBA Script" does around a run of a component's BASIC code, without its window: the
// design-time object that fits the component ("VLD."), the array-processor object ("NUV."),
// the document's device set-up and tags given to them, and the text shown when a run ends.
//
//     CVBEditRun run(macVarText);
//     run.componentCode = component->GetCode();
//     run.SetUp(document);                 // before the objects are registered
//     engine.addExtension("VLD.", run.DesignObject());
//     engine.addExtension("NUV.", &run.nuvObject);
//     ... event 6: run.OnStart(); once the run is over: output->setText(run.OnEnd(error));
#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <Qsci/qsciscintilla.h>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "vld/cstring.h"
#include "vld/macros/designext.h"
#include "vld/macros/nuvext.h"
#include "vld/macros/qt/scriptdialogs.h"

class CKTDoc;
class KTSymbol;
class QPlainTextEdit;
class QPushButton;
namespace vld::script {
class Engine;
}

namespace vld::macros {

constexpr const char* kScriptRunning = "Script running.\r\n\r\nPress Ctrl+C to stop.";
// What a run that was stopped shows, after any output it made.
constexpr const char* kScriptStopped = "Script stopped.";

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
    // After event 7: the array-processor object finished, and the text to show; runError is
    // the engine's reason when the run failed (empty when it did not).
    CString OnEnd(const CString& runError = CString());
    // A Debug.Print line of the run: shown first in the output.
    void OnPrint(std::string_view line);

    int componentCode = 0;
    bool useConfig = false;
    CConfigScriptExt configObject;
    CKTScriptExt componentObject;
    CMacTagScriptDbgExt tagObject;
    CNuvScriptExt nuvObject;

private:
    std::chrono::steady_clock::time_point runStart{};
    CString printed;
};

// The code editor: line numbers, BASIC keywords, folding, brace matching, and runs of its
// code in its own engine. Its events are signals: 6 started, 7 ended, 3 tick, 8 clear the
// output (the code changed after a run), 9 a run goes on.
class CBasicidectl : public QsciScintilla {
    Q_OBJECT
public:
    explicit CBasicidectl(QWidget* parent = nullptr);
    ~CBasicidectl() override;

    bool AddExtension(const CString& prefix, vld::script::Object* object);
    // Where the runs' Debug.Print lines go.
    void SetPrintHandler(std::function<void(std::string_view)> handler);
    void SetCode(const CString& code);
    CString GetCode() const;
    // Runs "Sub Main" of the code; false with the reason in LastError when it did not end well.
    // Every run F5 or a caller starts ends with returned(), also one that could not start.
    bool Run();
    // Asks the running script to stop (Shift+F5, Ctrl+C, the dialog's Stop and Cancel).
    void Stop();
    bool IsRunning() const { return running; }
    // Whether the last run ended because it was asked to stop (known from its end on).
    bool WasStopped() const;
    // A widget whose clicks stay live while a script runs (all others wait), so it can stop it.
    void AddStopWidget(QWidget* widget);
    const CString& LastError() const { return lastError; }
    // Key presses that came while the script runs: Ctrl+C stops it, the others are dropped.
    void DrainKeys();

signals:
    void started();
    void ended();
    void tick();
    void clearOutput();
    void resumed();
    // Run() is about to return: the run is over, or could not start, and the engine is free
    // again; LastError tells why a run failed.
    void returned();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // MsgBox and InputBox of a run ask the user over this window.
    std::unique_ptr<CScriptDialogs> dialogs;
    std::unique_ptr<vld::script::Engine> engine;
    bool running = false;
    // The user's input is held back: the script's keys are being drained.
    bool draining = false;
    std::vector<QPointer<QWidget>> stopWidgets;
    bool ranSinceEdit = false;
    CString lastError;
    std::chrono::steady_clock::time_point lastDrain{};
};

class CVBEditDlg : public QDialog {
    Q_OBJECT
public:
    CVBEditDlg(const CString& code, const CString& macVarText, QWidget* parent = nullptr);
    ~CVBEditDlg() override;

    CString code;
    KTSymbol* component = nullptr;
    CKTDoc* document = nullptr;

    CBasicidectl* Editor() const { return editor; }
    QPlainTextEdit* Output() const { return output; }
    QPushButton* OkButton() const { return ok; }
    QPushButton* RunButton() const { return runButton; }
    QPushButton* StopButton() const { return stopButton; }
    QPushButton* CancelButton() const { return cancel; }
    CVBEditRun& RunState() { return run; }
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnInitDialog();
    void ShowRunning();
    void OnRun();
    // The outcome of the run just over, in place of the output before.
    void ShowResult();

    CVBEditRun run;
    // The "[Script]" marker the text began with, and its line break; empty without one.
    CString marker;
    bool initialised = false;
    bool runStarted = false;
    bool rejectWhenStopped = false;
    CBasicidectl* editor;
    QPlainTextEdit* output;
    QPushButton* ok;
    QPushButton* cancel;
    QPushButton* runButton;
    QPushButton* stopButton;
};
