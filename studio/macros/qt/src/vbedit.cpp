#include "vld/macros/qt/vbedit.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/clock.h"
#include "vld/codepage.h"
#include "vld/diagram/link.h"
#include "vld/macros/qt/macrowindows.h"
#include "vld/macros/support.h"
#include "vld/macros/textmarker.h"
#include "vld/msgbox.h"
#include "vld/qt_event_loops.h"
#include "vld/script.h"

namespace vld::macros {

CString ComposeScriptResult(const CString& output, const CString& error) {
    CString text = error.IsEmpty() ? output : "Output:\r\n" + output + "\r\n\r\nErrorMsg:\r\n" + error;
    text.Replace(";", "; ");
    return text.IsEmpty() ? CString("Done") : text;
}

VBEditGeometry VBEditLayout(QSize client, QSize okSize, QSize cancelSize) {
    const int h = std::max(client.height(), 100);
    const int w = client.width() <= 100 ? 80 : client.width() - 20;
    const int a = (4 * h - 160) / 5;
    VBEditGeometry g;
    g.ok = QRect(QPoint(10, h - 40), okSize);
    g.cancel = QRect(QPoint(100, h - 40), cancelSize);
    g.editor = QRect(10, 10, w, a);
    g.output = QRect(10, a + 20, w, h - a - 70);
    return g;
}

}  // namespace vld::macros

namespace {

constexpr int kParTagRight = 416;
constexpr int kParTagLeft = 417;

// A parameter tag counts only when one of its links reaches a port whose data type the
// component table gives.
bool LinkedToTypedPort(const CODComponentSet& components, const KTSymbol* tag) {
    std::vector<CODLinkComponent*> links;
    for (const bool atEnd : {false, true}) {
        CollectLinksAtSymbol(&components, tag, links, atEnd);
        for (const CODLinkComponent* link : links) {
            int type = 0;
            if (atEnd ? LookupPortType(link->GetStartSymbol(), link->GetStartPort(), type)
                      : LookupPortType(link->GetEndSymbol(), link->GetEndPort(), type))
                return true;
        }
    }
    return false;
}

}  // namespace

CVBEditRun::CVBEditRun(const CString& macVarText) : configObject(CString()), componentObject(CString()) {
    configObject.SetMacVars(macVarText);
    componentObject.SetMacVars(macVarText);
    tagObject.SetMacVars(macVarText);
}

CVBEditRun::~CVBEditRun() = default;

void CVBEditRun::SetUp(const CKTDoc& document) {
    for (CScriptExtBase* object : {static_cast<CScriptExtBase*>(&configObject),
                                   static_cast<CScriptExtBase*>(&componentObject),
                                   static_cast<CScriptExtBase*>(&tagObject)}) {
        std::copy(document.ConfigWords().begin(), document.ConfigWords().end(), object->m_devCfg.begin());
        object->m_sampFreq = static_cast<float>(document.GetSampleFrequency());
        object->m_sRateCode = document.GetRateCode();
        object->m_devWord = document.GetDeviceWord();
        object->m_tagMap.clear();
        const SheetPage* page = document.GetCurrentPage();
        if (!page || !page->model) continue;
        const CODComponentSet& components = page->model->GetChildren();
        for (INT_PTR i = 0; i < components.GetSize(); ++i) {
            auto* symbol = dynamic_cast<KTSymbol*>(components[i]);
            if (!symbol) continue;
            // Tags are known by their labels, as the compiler names them.
            if (symbol->GetCode() == kMacroTag)
                object->m_tagMap.emplace_back(symbol->GetLabel(), "MacTag");
            else if (symbol->GetCode() == kParTagLeft && LinkedToTypedPort(components, symbol))
                object->m_tagMap.emplace_back(symbol->GetLabel(), "ParTagLeft");
            else if (symbol->GetCode() == kParTagRight && LinkedToTypedPort(components, symbol))
                object->m_tagMap.emplace_back(symbol->GetLabel(), "ParTagRight");
        }
    }
}

CScriptExtBase* CVBEditRun::DesignObject() {
    switch (componentCode) {
    case kMacroParameter:
        useConfig = true;
        return &configObject;
    case kMacroScript:
        return useConfig ? static_cast<CScriptExtBase*>(&configObject) : &componentObject;
    case kMacroTag:
        return &tagObject;
    default:
        return nullptr;
    }
}

void CVBEditRun::OnStart() {
    // The objects collect afresh; each is emptied through a fresh start of its texts.
    componentObject.ClearLog();
    configObject.ClearLog();
    tagObject.ClearLog();
    componentObject.ClearSettings();
    configObject.ClearChanges();
    tagObject.ClearCallLog();
    nuvObject.ClearError();
    runStart = vld::time::clock().steadyNow();
    printed.Empty();
}

void CVBEditRun::OnPrint(std::string_view line) { printed += CString(line) + "\r\n"; }

CString CVBEditRun::OnEnd(const CString& runError) {
    // Closed after every run, so the next run's NUV.Init starts from a closed emulator.
    nuvObject.Finish();
    CString output, error;
    switch (componentCode) {
    // A script of any component may call NUV: its last error is part of what the run says.
    case kMacroScript:
        output = componentObject.GetSettings();
        error = componentObject.GetLog() + nuvObject.GetErrorText();
        break;
    case kMacroParameter:
        output = configObject.GetChanges();
        error = configObject.GetLog() + nuvObject.GetErrorText();
        break;
    case kMacroTag: {
        output = tagObject.GetCallLog();
        error = tagObject.GetLog() + nuvObject.GetErrorText();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(vld::time::clock().steadyNow() - runStart);
        CString line;
        line.Format("Script finished in %lld ms.", static_cast<long long>(elapsed.count()));
        output += "\r\n" + line;
        break;
    }
    default:
        error = nuvObject.GetErrorText();
        break;
    }
    output = printed + output;
    // The engine's reason for a failed run comes after what the objects logged: a run that
    // failed has an error to show and never reads "Done".
    if (!runError.IsEmpty()) error += (error.IsEmpty() ? CString() : CString("\r\n")) + runError;
    return vld::macros::ComposeScriptResult(output, error);
}

// ---- CBasicidectl ----

namespace {

// The styles of the BASIC lexer inside the editor component.
enum BasicStyle { kComment = 1, kNumber = 2, kKeyword = 3, kString = 4, kPreprocessor = 5, kOperator = 6 };
constexpr int kBasicLexer = 8;

constexpr const char* kKeywords =
    "and as boolean byref byte byval call case const currency date declare dim do double each else elseif end "
    "enum erase error exit explicit false for function get global gosub goto if in integer is let lib long loop "
    "mod new next not nothing object on option or private property public redim rem resume return select set "
    "single static step stop string sub then to true type until variant wend while with xor";

constexpr auto kDrainEvery = std::chrono::milliseconds(50);

QString Q(const CString& s) { return QString::fromStdString(vld::text::Cp1252ToUtf8(s.str())); }

}  // namespace

CBasicidectl::CBasicidectl(QWidget* parent)
    : QsciScintilla(parent),
      dialogs(std::make_unique<CScriptDialogs>(this, QStringLiteral("VBA Script"))),
      engine(std::make_unique<vld::script::Engine>()) {
    setObjectName(QStringLiteral("1175"));
    // The editor holds Unicode so that any character can be typed or pasted; the code it gives
    // and takes is the scripts' Windows-1252.
    setUtf8(true);
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(10);
    setFont(font);
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, font.family().toLatin1().constData());
    SendScintilla(SCI_STYLESETSIZE, STYLE_DEFAULT, font.pointSize());
    SendScintilla(SCI_STYLECLEARALL);
    SendScintilla(SCI_SETLEXER, kBasicLexer);
    SendScintilla(SCI_SETKEYWORDS, 0UL, kKeywords);
    SendScintilla(SCI_SETPROPERTY, "fold", "1");
    const std::pair<int, QColor> colours[] = {{kComment, QColor(0x00, 0x80, 0x00)},   {kNumber, QColor(0x80, 0x00, 0x80)},
                                              {kKeyword, QColor(0x00, 0x00, 0xC0)},   {kString, QColor(0xA0, 0x20, 0x20)},
                                              {kPreprocessor, QColor(0x60, 0x60, 0x60)}, {kOperator, QColor(0x30, 0x30, 0x30)}};
    for (const auto& [style, colour] : colours) SendScintilla(SCI_STYLESETFORE, style, colour);
    SendScintilla(SCI_STYLESETBOLD, kKeyword, 1L);

    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginLineNumbers(0, true);
    setFolding(QsciScintilla::BoxedTreeFoldStyle);
    setBraceMatching(QsciScintilla::SloppyBraceMatch);
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setTabWidth(4);
    setCaretLineVisible(true);
    setCaretLineBackgroundColor(QColor(0xF4, 0xF4, 0xFF));

    engine->setDialogs(dialogs.get());
    engine->setTickInterval(1000);
    engine->setEventHandler([this](vld::script::Event e) {
        switch (e) {
        case vld::script::Event::Start: emit started(); break;
        case vld::script::Event::End: emit ended(); break;
        case vld::script::Event::Tick:
            emit tick();
            break;
        }
    });
    connect(this, &QsciScintilla::textChanged, this, [this] {
        if (!ranSinceEdit) return;
        ranSinceEdit = false;
        emit clearOutput();
    });
    // F5 and Shift+F5 are the window's keys, wherever its focus is. The same keys typed into the
    // editor while the window is not yet the active one (a first opening that is slow to be
    // activated) reach no shortcut; keyPressEvent takes them there.
    auto* runAction = new QAction(this);
    runAction->setShortcut(Qt::Key_F5);
    connect(runAction, &QAction::triggered, this, [this] { if (!running) Run(); });
    addAction(runAction);
    auto* stopAction = new QAction(this);
    stopAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    connect(stopAction, &QAction::triggered, this, &CBasicidectl::Stop);
    addAction(stopAction);
}

void CBasicidectl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5 && !event->isAutoRepeat()) {
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            event->accept();
            if (!running) Run();
            return;
        }
        if (mods == Qt::ShiftModifier) {
            event->accept();
            Stop();
            return;
        }
    }
    QsciScintilla::keyPressEvent(event);
}

CBasicidectl::~CBasicidectl() {
    if (draining) qApp->removeEventFilter(this);
}

void CBasicidectl::SetPrintHandler(std::function<void(std::string_view)> handler) {
    engine->setPrintHandler(std::move(handler));
}

bool CBasicidectl::AddExtension(const CString& prefix, vld::script::Object* object) {
    return object && engine->addExtension(prefix.str(), object);
}

void CBasicidectl::SetCode(const CString& code) { setText(Q(code)); }

CString CBasicidectl::GetCode() const { return CString(vld::text::Utf8ToCp1252(text().toStdString())); }

bool CBasicidectl::Run() {
    if (running) return false;
    lastError.Empty();
    // Each run takes the code as it stands now: the module of the last run goes.
    static const char* const kModule = "Code";
    engine->removeModule(kModule);
    // A run that never starts ends here as one that did: its reason is told and an edit clears it.
    const auto refused = [this] {
        ranSinceEdit = true;
        emit returned();
        return false;
    };
    vld::script::Module* module = engine->addModule(kModule, GetCode().str());
    if (!module) {
        lastError.Format("%s in line %ld", engine->errorDescription().c_str(), static_cast<long>(engine->errorLine()));
        return refused();
    }
    const int32_t main = engine->findProcedure(module, "Main");
    if (main < 0) {
        lastError = "Script entry point \"Sub Main\" not found.";
        return refused();
    }
    running = true;
    lastDrain = vld::time::clock().steadyNow();
    const bool ok = engine->invoke(module, main);
    running = false;
    ranSinceEdit = true;
    if (!ok && !engine->errorDescription().empty())
        lastError.Format("%s in line %ld", engine->errorDescription().c_str(), static_cast<long>(engine->errorLine()));
    else if (!ok)
        lastError = "Script execution failed.";
    emit returned();
    return ok;
}

void CBasicidectl::Stop() { engine->stop(); }

void CBasicidectl::DrainKeys() {
    if (!running || draining) return;
    // Often enough to answer Ctrl+C at once, seldom enough to leave the script its speed.
    const auto now = vld::time::clock().steadyNow();
    if (now - lastDrain < kDrainEvery && now >= lastDrain) return;
    lastDrain = now;
    // Only here, between the script's own steps, is the user's input held back. A box that an
    // object of the script opens runs its own loop outside this and takes its answer.
    draining = true;
    qApp->installEventFilter(this);
    {
        const vld::qt::EventPump pump;  // the script stays on the stack
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    qApp->removeEventFilter(this);
    draining = false;
}

bool CBasicidectl::eventFilter(QObject* watched, QEvent* event) {
    if (!draining) return QsciScintilla::eventFilter(watched, event);
    // A window that opened over the editor's own meanwhile (a box of another part of the
    // program) is the one the user has to answer: its input goes through.
    if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal != window())
        return QsciScintilla::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) Stop();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The window passes a click on to the widget under it, where it is judged: the buttons
        // that stop the run take theirs.
        if (watched->isWindowType()) return false;
        for (const QPointer<QWidget>& widget : stopWidgets)
            if (widget && watched == widget.data()) return false;
        return true;
    // While the script runs the user's other input waits for nothing: it is dropped.
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

void CBasicidectl::AddStopWidget(QWidget* widget) { stopWidgets.push_back(widget); }

bool CBasicidectl::WasStopped() const {
    // 18 is the engine's number of an interrupted run: a script that ended on its own before
    // it saw the stop was not stopped. Only the user stops a run here, from this window or
    // with Ctrl+Break from a box of the script.
    constexpr int32_t kInterrupted = 18;
    return engine->errorNumber() == kInterrupted;
}

// ---- CVBEditDlg ----

CVBEditDlg::CVBEditDlg(const CString& initialCode, const CString& macVarText, QWidget* parent)
    : QDialog(parent),
      code(initialCode),
      run(macVarText),
      marker(std::string(vld::macros::MarkerPrefix(initialCode.str(), vld::macros::kScriptMarker))) {
    setWindowTitle(QStringLiteral("VBA Script"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    const vld::macros::DialogUnits u = vld::macros::ApplicationDialogUnits();
    editor = new CBasicidectl(this);
    output = new QPlainTextEdit(this);
    output->setObjectName(QStringLiteral("1177"));
    output->setReadOnly(true);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->resize(u.Map(0, 0, 53, 18).size());
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->resize(u.Map(0, 0, 55, 18).size());
    runButton = new QPushButton(QStringLiteral("Run (F5)"), this);
    runButton->resize(u.Map(0, 0, 55, 18).size());
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    stopButton->resize(u.Map(0, 0, 55, 18).size());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(runButton, &QPushButton::clicked, this, &CVBEditDlg::OnRun);
    connect(stopButton, &QPushButton::clicked, editor, &CBasicidectl::Stop);
    // Stop and Cancel answer while a script runs; the rest of the window waits.
    editor->AddStopWidget(stopButton);
    editor->AddStopWidget(cancel);

    connect(editor, &CBasicidectl::started, this, [this] {
        runStarted = true;
        run.OnStart();
        ShowRunning();
    });
    editor->SetPrintHandler([this](std::string_view line) { run.OnPrint(line); });
    connect(editor, &CBasicidectl::tick, editor, &CBasicidectl::DrainKeys);
    connect(editor, &CBasicidectl::clearOutput, output, &QPlainTextEdit::clear);
    connect(editor, &CBasicidectl::resumed, this, &CVBEditDlg::ShowRunning);
    // However the run was started (F5, the Run button), its outcome is shown once it is over,
    // in place of what an earlier run left.
    connect(editor, &CBasicidectl::returned, this, [this] {
        ShowResult();
        if (!rejectWhenStopped) return;
        rejectWhenStopped = false;
        QDialog::reject();
    });
    resize(u.Map(0, 0, 437, 318).size());
}

CVBEditDlg::~CVBEditDlg() { editor->Stop(); }

void CVBEditDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (initialised) return;
    initialised = true;
    OnInitDialog();
}

void CVBEditDlg::OnInitDialog() {
    if (document) run.SetUp(*document);
    if (component) {
        run.componentCode = component->GetCode();
        auto refused = [] { vld::ui::messageBox("Failed to add custom extension to Script Engine", "", vld::ui::MB_OK); };
        // A code without its own object registers nothing under "VLD.".
        if (CScriptExtBase* object = run.DesignObject())
            if (!editor->AddExtension("VLD.", object)) refused();
        if (!editor->AddExtension("NUV.", &run.nuvObject)) refused();
    }
    // The marker chose this editor; the user writes, and runs, the code after it.
    editor->SetCode(code.Mid(marker.GetLength()));
}

void CVBEditDlg::ShowRunning() {
    output->setPlainText(QString::fromLatin1(vld::macros::kScriptRunning));
    output->repaint();
}

void CVBEditDlg::OnRun() {
    if (!initialised) {
        initialised = true;
        OnInitDialog();
    }
    editor->Run();
}

void CVBEditDlg::ShowResult() {
    // Code that does not parse or has no "Sub Main" never ran: its reason is all there is.
    if (!runStarted) {
        output->setPlainText(Q(editor->LastError()));
        return;
    }
    runStarted = false;
    // A stopped run says so instead of "Done"; the engine's own words for the stop add nothing.
    if (editor->WasStopped()) {
        const CString shown = run.OnEnd(CString());
        output->setPlainText(shown == "Done" ? QString::fromLatin1(vld::macros::kScriptStopped)
                                             : Q(shown) + QStringLiteral("\r\n\r\n") +
                                                   QString::fromLatin1(vld::macros::kScriptStopped));
        return;
    }
    output->setPlainText(Q(run.OnEnd(editor->LastError())));
}

void CVBEditDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const vld::macros::VBEditGeometry g = vld::macros::VBEditLayout(size(), ok->size(), cancel->size());
    ok->setGeometry(g.ok);
    cancel->setGeometry(g.cancel);
    editor->setGeometry(g.editor);
    output->setGeometry(g.output.normalized());
    stopButton->move(g.editor.right() + 1 - stopButton->width(), g.ok.top());
    runButton->move(stopButton->x() - 10 - runButton->width(), g.ok.top());
}

void CVBEditDlg::accept() {
    if (editor->IsRunning()) return;
    // The code is kept as the circuit's 8-bit text: a character it has no byte for is told.
    if (!vld::text::Cp1252Holds(editor->text().toStdString())) {
        vld::ui::messageBox(KTEditedTextNotKeptMessage(), "", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        editor->setFocus();
        return;
    }
    code = marker + editor->GetCode();
    QDialog::accept();
}

void CVBEditDlg::reject() {
    editor->Stop();
    // A running script ends at its next step; the dialog closes once it has.
    if (editor->IsRunning()) {
        rejectWhenStopped = true;
        return;
    }
    QDialog::reject();
}
