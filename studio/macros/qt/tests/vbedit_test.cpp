#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/clock.h"
#include "vld/macros/qt/vbedit.h"
#include "vld/macros/support.h"
#include "vld/msgbox.h"
#include "vld/testing/window_manager.h"
#include "vld/script.h"

namespace {

using namespace vld::macros;
using namespace vld::circuit::testing;

TEST(ScriptResult, ComposesOutputAndErrorWithBlanksAfterSemicolons) {
    struct Case {
        const char* output;
        const char* error;
        const char* shown;
    } cases[] = {
        {"NAME=Gain;VALUE=2;\r\n", "", "NAME=Gain; VALUE=2; \r\n"},
        {"a;b", "bad;worse\r\n", "Output:\r\na; b\r\n\r\nErrorMsg:\r\nbad; worse\r\n"},
        {"", "only error", "Output:\r\n\r\n\r\nErrorMsg:\r\nonly error"},
        {"", "", "Done"},
    };
    for (const Case& c : cases) EXPECT_EQ(ComposeScriptResult(c.output, c.error), c.shown) << c.output;
}

TEST(ScriptResult, LayoutFollowsTheClientSize) {
    const QSize ok(53, 18), cancel(55, 18);
    const VBEditGeometry g = VBEditLayout(QSize(600, 500), ok, cancel);
    EXPECT_EQ(g.ok, QRect(10, 460, 53, 18));
    EXPECT_EQ(g.cancel, QRect(100, 460, 55, 18));
    EXPECT_EQ(g.editor, QRect(10, 10, 580, 368));
    EXPECT_EQ(g.output, QRect(10, 388, 580, 62));
    // Small sizes: at least 100 high, 80 wide.
    const VBEditGeometry tiny = VBEditLayout(QSize(90, 20), ok, cancel);
    EXPECT_EQ(tiny.ok.topLeft(), QPoint(10, 60));
    EXPECT_EQ(tiny.editor, QRect(10, 10, 80, 48));
    EXPECT_EQ(tiny.output.top(), 68);
}

TEST(ScriptResult, TheComponentCodeChoosesTheDesignObject) {
    CVBEditRun run("NAME=Gain;TYPE=D;VALUE=1;\r\n");
    struct Case {
        int code;
        CScriptExtBase* object;
    } cases[] = {{453, &run.componentObject}, {455, &run.tagObject}, {999, nullptr}, {451, &run.configObject}};
    for (const Case& c : cases) {
        run.componentCode = c.code;
        EXPECT_EQ(run.DesignObject(), c.object) << c.code;
    }
    // Once a parameter component was seen, a script component's runs use the configuration object.
    EXPECT_TRUE(run.useConfig);
    run.componentCode = 453;
    EXPECT_EQ(run.DesignObject(), &run.configObject);
}

// Runs code in an engine with the run's objects, as the dialog does; the shown text.
class ScriptRunTest : public ::testing::Test {
protected:
    CString Run(CVBEditRun& run, const char* body, bool expectOk = true) {
        vld::script::Engine engine;
        if (CScriptExtBase* object = run.DesignObject()) {
            EXPECT_TRUE(engine.addExtension("VLD.", object));
        }
        EXPECT_TRUE(engine.addExtension("NUV.", &run.nuvObject));
        CString shown;
        bool ticked = false;
        engine.setTickInterval(1);
        engine.setEventHandler([&](vld::script::Event e) {
            if (e == vld::script::Event::Start) run.OnStart();
            if (e == vld::script::Event::Tick && !ticked) {
                ticked = true;
                clock.advance(std::chrono::milliseconds(12));
            }
            if (e == vld::script::Event::End) shown = run.OnEnd();
        });
        vld::script::Module* module = engine.addModule("m", std::string("Sub Main()\n") + body + "\nEnd Sub\n");
        EXPECT_NE(module, nullptr) << engine.errorDescription();
        if (!module) return shown;
        EXPECT_EQ(engine.invoke(module, engine.findProcedure(module, "Main")), expectOk) << engine.errorDescription();
        return shown;
    }
    void SetUp() override { vld::time::setClock(&clock); }
    void TearDown() override { vld::time::setClock(nullptr); }
    vld::time::FakeClock clock;
};

TEST_F(ScriptRunTest, ParameterComponentShowsItsChanges) {
    CVBEditRun run("NAME=Gain;TYPE=D;VALUE=1;\r\n");
    run.componentCode = 451;
    EXPECT_EQ(Run(run, "VLD.SetMacVar \"Gain\", 2"), "NAME=Gain; VALUE=2; \r\n");
    // The next run starts empty.
    EXPECT_EQ(Run(run, "Dim x\nx = 1"), "Done");
}

TEST_F(ScriptRunTest, MacroTagShowsCallsErrorsAndItsRunTime) {
    CVBEditRun run("");
    run.componentCode = 455;
    run.tagObject.m_tagMap = {{"Gain", "ParTag"}};
    clock.advance(std::chrono::seconds(5));
    const CString shown = Run(run, "VLD.SetTagVal \"Gain\", 1\nVLD.LogError \"too loud\"\nVLD.SetTagVal \"Gain\", 0.5");
    EXPECT_EQ(shown.Left(9), "Output:\r\n");
    EXPECT_GE(shown.Find("VLD.SetTagVal(\"Gain\",1) called"), 0) << shown.str();
    EXPECT_GE(shown.Find("\r\n\r\nErrorMsg:\r\ntoo loud\r\n"), 0) << shown.str();
    // The fake clock moved 12 ms during the run; the time closes the output part.
    EXPECT_GE(shown.Find(" called\r\n\r\nScript finished in 12 ms.\r\n\r\nErrorMsg:"), 0) << shown.str();
}

TEST_F(ScriptRunTest, EveryRunMayInitialiseTheArrayProcessorAgain) {
    CVBEditRun run("");
    run.componentCode = 455;
    for (int i = 0; i < 2; ++i) {
        const CString shown = Run(run, "NUV.Init\nDim e\ne = NUV.GetError()\nIf Len(e) > 0 Then VLD.LogError e");
        EXPECT_EQ(shown.Find("ErrorMsg"), -1) << i << ": " << shown.str();
        EXPECT_EQ(shown.Find("Trouble"), -1) << shown.str();
    }
}

// A script whose last NUV call failed says so in its output, whatever the component.
TEST_F(ScriptRunTest, TheLastNuvErrorIsShownForEveryComponent) {
    for (const int code : {451, 453, 455}) {
        SCOPED_TRACE(code);
        CVBEditRun run("NAME=Order;TYPE=I;VALUE=3;\r\n");
        run.componentCode = code;
        const CString shown = Run(run, "NUV.Init\nNUV.Popdiska \"no-such-folder/out.txt\"");
        EXPECT_GE(shown.Find("ErrorMsg:\r\nThe last call \"NUV.Popdiska\" caused an error.\r\nMessage: "), 0)
            << shown.str();
        EXPECT_NE(shown, "Done");
    }
}

TEST(ScriptRunSetUp, TakesTheDocumentsDeviceAndItsTags) {
    CircuitBuilder builder;
    ASSERT_TRUE(builder.Loaded());
    TableStudio studio(builder.Table());
    // Installed for the set-up only, and gone however the test ends.
    struct Installed {
        explicit Installed(IKTStudio* s) { KTSetStudio(s); }
        ~Installed() { KTSetStudio(nullptr); }
    } installed(&studio);
    CKTDoc doc;
    ASSERT_TRUE(doc.AddPage());
    doc.ConfigWords()[3] = 77;
    CKTModel& sheet = *doc.GetCurrentPage()->model;
    auto place = [&](int code, const char* label, int y) {
        KTSymbol* s = builder.Place(sheet, code, 0, y);
        EXPECT_NE(s, nullptr) << code;
        if (s) s->SetLabelText(label, TRUE);
        return s;
    };
    place(455, "Loud", 0);
    KTSymbol* linked = place(416, "Gain", 100);
    place(416, "Loose", 200);
    KTSymbol* gain = place(kGain, "G", 300);
    ASSERT_NE(builder.Link(sheet, linked, "OUT1", gain, "PAR1"), nullptr);

    CVBEditRun run("");
    run.tagObject.m_tagMap = {{"stale", "MacTag"}};
    run.SetUp(doc);
    const std::vector<std::pair<CString, CString>> expected{{"Loud", "MacTag"}, {"Gain", "ParTagRight"}};
    for (CScriptExtBase* o : {static_cast<CScriptExtBase*>(&run.configObject),
                              static_cast<CScriptExtBase*>(&run.componentObject),
                              static_cast<CScriptExtBase*>(&run.tagObject)}) {
        EXPECT_EQ(o->m_devCfg[3], 77);
        EXPECT_EQ(o->m_sRateCode, doc.GetRateCode());
        EXPECT_EQ(o->m_devWord, doc.GetDeviceWord());
        EXPECT_EQ(o->m_tagMap, expected);
    }
}

}  // namespace

namespace {

// The dialog on a component of the given code, shown and run once by its Run button.
class ScriptDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<CVBEditDlg> Open(int code, const char* script, const char* vars = "") {
        symbol = SmartPtr<KTSymbol>(new KTSymbol);
        symbol->SetCode(code);
        auto dialog = std::make_unique<CVBEditDlg>(script, vars);
        dialog->component = symbol.get();
        dialog->show();
        return dialog;
    }
    static QString Shown(CVBEditDlg& dialog) { return dialog.Output()->toPlainText(); }
    SmartPtr<KTSymbol> symbol;
};

TEST_F(ScriptDialogTest, ParameterComponentShowsTheChangedVariable) {
    auto dialog = Open(451, "Sub Main()\nVLD.SetMacVar \"Gain\", 2\nEnd Sub\n", "NAME=Gain;TYPE=D;VALUE=1;\r\n");
    EXPECT_EQ(dialog->windowTitle(), "VBA Script");
    dialog->RunButton()->click();
    EXPECT_TRUE(Shown(*dialog).startsWith("NAME=Gain; VALUE=2; ")) << Shown(*dialog).toStdString();
}

TEST_F(ScriptDialogTest, MacroTagShowsOutputErrorAndRunTime) {
    auto dialog = Open(455, "Sub Main()\nVLD.SetTagVal \"Gain\", 1\nVLD.LogError \"too loud\"\nEnd Sub\n");
    dialog->RunButton()->click();
    const QString shown = Shown(*dialog);
    EXPECT_TRUE(shown.startsWith("Output:")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Script finished in ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("ErrorMsg:")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("too loud")) << shown.toStdString();
}

// Debug.Print shows in the output box ahead of what the objects report, with the scripts'
// Windows-1252 text as its characters; the next run starts without it.
TEST_F(ScriptDialogTest, DebugPrintLinesAreShownFirst) {
    auto dialog = Open(451, "Sub Main()\nDebug.Print \"level \x80\" & 5\nVLD.SetMacVar \"Gain\", 2\nDebug.Print \"second\"\nEnd Sub\n",
                       "NAME=Gain;TYPE=D;VALUE=1;\r\n");
    dialog->RunButton()->click();
    EXPECT_TRUE(Shown(*dialog).startsWith(QString::fromUtf8("level \u20AC5\nsecond\nNAME=Gain; VALUE=2; ")))
        << Shown(*dialog).toStdString();
    dialog->Editor()->SetCode("Sub Main()\nEnd Sub\n");
    dialog->RunButton()->click();
    EXPECT_EQ(Shown(*dialog), "Done");
}

TEST_F(ScriptDialogTest, TwoRunsInARowMayBothInitialiseTheArrayProcessor) {
    auto dialog = Open(455, "Sub Main()\nNUV.Init\nDim e\ne = NUV.GetError()\nIf Len(e) > 0 Then VLD.LogError e\nEnd Sub\n");
    for (int i = 0; i < 2; ++i) {
        dialog->RunButton()->click();
        EXPECT_FALSE(Shown(*dialog).contains("ErrorMsg")) << i << ": " << Shown(*dialog).toStdString();
    }
}

TEST_F(ScriptDialogTest, CtrlCStopsALoopingScriptAndOtherKeysAreDropped) {
    auto dialog = Open(453, "Sub Main()\nDo\nLoop\nEnd Sub\n");
    const QString before = dialog->Editor()->text();
    QTimer::singleShot(0, dialog.get(), [&] {
        QTest::keyClick(dialog->Editor(), Qt::Key_X);
        QTest::keyClick(dialog->Editor(), Qt::Key_C, Qt::ControlModifier);
    });
    dialog->RunButton()->click();
    EXPECT_FALSE(dialog->Editor()->IsRunning());
    EXPECT_EQ(dialog->Editor()->text(), before);
    EXPECT_EQ(Shown(*dialog), QString::fromLatin1(vld::macros::kScriptStopped));
}

// The buttons a user clicks to end a script that does not end: Stop ends the run and the dialog
// stays; Cancel ends it and closes the dialog. A stopped run never reads "Done".
TEST_F(ScriptDialogTest, StopAndCancelEndALoopingScript) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Stop");
        auto dialog = Open(453, "Sub Main()\nDim x\nDo\nx = x + 1\nLoop\nEnd Sub\n");
        QPushButton* button = cancel ? dialog->CancelButton() : dialog->StopButton();
        bool clicked = false, gaveUp = false;
        QTimer::singleShot(50, dialog.get(), [&] {
            clicked = true;
            QTest::mouseClick(button, Qt::LeftButton);
        });
        // Should the click go unheard, the run is ended all the same so the test can say so.
        QTimer::singleShot(5000, dialog.get(), [&] {
            gaveUp = true;
            dialog->Editor()->Stop();
        });
        dialog->RunButton()->click();
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(gaveUp) << "the click did not stop the script";
        EXPECT_FALSE(dialog->Editor()->IsRunning());
        EXPECT_EQ(Shown(*dialog), QString::fromLatin1(vld::macros::kScriptStopped));
        EXPECT_EQ(dialog->isVisible(), !cancel);
    }
}

// The window manager's close of the window while the script spends its time in its own boxes:
// Qt drops a close that a modal box blocks, but the window hears it and asks to stop the script.
// Yes ends the run at the box up now and the window closes as its Cancel does; No leaves the run,
// which ends by itself after 20 rounds. Every step runs inside the main loop.
TEST_F(ScriptDialogTest, ClosingTheWindowWhileTheScriptsBoxIsUpAsksToStopIt) {
    const vld::testing::WindowManager windowManager;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Yes" : "No");
        auto dialog = Open(453, "Sub Main()\nDim i\nDo While i < 20\ni = i + 1\nMsgBox \"round \" & i\nLoop\nEnd Sub\n");
        int rounds = 0, asked = 0, unheard = 0;
        QPointer<QWidget> question, round;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->windowHandle() || box == question) return;
            if (box->text() == QLatin1String("The script is running. Stop it?")) {
                question = box;
                ++asked;
                QTest::mouseClick(box->button(stop ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
                return;
            }
            // the box the close came over is answered once the question has been (or, should the
            // close go unheard, after a while, so the test can say so)
            if (box == round) {
                if (asked > 0 || ++unheard == 400) QTest::keyClick(box->windowHandle(), Qt::Key_Return);
                return;
            }
            round = box;
            if (++rounds == 3) {
                windowManager.Close(*dialog->windowHandle());
            } else {
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            }
        });
        poll.start();
        QTimer::singleShot(0, [&] {
            dialog->RunButton()->click();
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        poll.stop();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(rounds, stop ? 3 : 20);
        EXPECT_FALSE(dialog->Editor()->IsRunning());
        EXPECT_EQ(Shown(*dialog), stop ? QString::fromLatin1(vld::macros::kScriptStopped) : QStringLiteral("Done"));
        EXPECT_EQ(dialog->isVisible(), !stop);
    }
}

TEST_F(ScriptDialogTest, AScriptThatEndsOnItsOwnStillSaysDone) {
    auto dialog = Open(453, "Sub Main()\nDim x\nx = 1\nEnd Sub\n");
    dialog->RunButton()->click();
    EXPECT_EQ(Shown(*dialog), "Done");
}

TEST_F(ScriptDialogTest, OkReturnsTheEditedCodeAndCancelNothing) {
    auto dialog = Open(453, "Sub Main()\nEnd Sub\n");
    dialog->Editor()->setText("Sub Main()\nDim x\nEnd Sub\n");
    dialog->accept();
    EXPECT_EQ(dialog->code, "Sub Main()\nDim x\nEnd Sub\n");

    auto cancelled = Open(453, "Sub Main()\nEnd Sub\n");
    cancelled->Editor()->setText("changed");
    cancelled->reject();
    EXPECT_EQ(cancelled->code, "Sub Main()\nEnd Sub\n");
}

// F5 does what the Run button does: whatever the run's end, the same text, in place of what an
// earlier run left; an edit after a run clears it; a run that failed never says "Done".
TEST_F(ScriptDialogTest, F5ShowsWhatTheRunButtonShows) {
    const struct Case {
        const char* name;
        const char* code;
        const char* reason;  // in the shown text; null: the run went well
    } cases[] = {
        {"syntax error", "Sub Main()\nDim x\nx = \nEnd Sub\n", "in line 3"},
        {"no Sub Main", "Sub Other()\nEnd Sub\n", "Script entry point \"Sub Main\" not found."},
        {"division by zero", "Sub Main()\nDim x\nx = 1 / 0\nEnd Sub\n", "Division by zero in line 3"},
        {"good run", "Sub Main()\nDim x\nx = 1\nEnd Sub\n", nullptr},
    };
    auto dialog = Open(453, "");
    // F5 is the window's key: the window the user types in is the active one.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QString before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog->Editor()->setText(QString::fromLatin1(c.code));
        EXPECT_EQ(Shown(*dialog).toStdString(), "") << "an edit leaves no older outcome";
        QTest::keyClick(dialog->Editor(), Qt::Key_F5);
        const QString byKey = Shown(*dialog);
        dialog->RunButton()->click();
        EXPECT_EQ(Shown(*dialog).toStdString(), byKey.toStdString());
        if (c.reason) {
            EXPECT_TRUE(byKey.contains(QString::fromLatin1(c.reason))) << byKey.toStdString();
            EXPECT_FALSE(byKey.contains(QStringLiteral("Done"))) << byKey.toStdString();
        } else {
            EXPECT_EQ(byKey.toStdString(), "Done");
        }
        EXPECT_FALSE(!before.isEmpty() && byKey.contains(before)) << "the earlier outcome stayed: " << before.toStdString();
        before = byKey;
    }
}

// A first opening can be slow to become the active window; F5 typed into the editor meanwhile
// still runs the code.
TEST_F(ScriptDialogTest, F5TypedBeforeTheWindowIsActiveRuns) {
    auto dialog = Open(453, "Sub Main()\nDim x\nx = 1\nEnd Sub\n");
    ASSERT_NE(QApplication::activeWindow(), dialog.get()) << "the window is active before the event loop ran";
    QTest::keyClick(dialog->Editor(), Qt::Key_F5);
    EXPECT_EQ(Shown(*dialog).toStdString(), "Done");
}

// A box that the design object opens during a run (a variable it does not know) is a real
// box, as the programs show it; the user answers it with Return, Escape or a click on OK, and
// the run goes on to its end.
TEST_F(ScriptDialogTest, ABoxTheDesignObjectOpensDuringARunTakesTheUsersAnswer) {
    const struct Case {
        const char* name;
        int code;
        const char* wrongCall;
        const char* box;     // in the box's text
        const char* shown;   // in the output once the run is over
        void (*answer)(QMessageBox&);
    } cases[] = {
        {"Return", kMacroScript, "x = VLD.GetMacVar(\"Nope\")\r\nVLD.SetCmpPar \"Amp.Gain\", VLD.GetMacVar(\"Level\")",
         "Specified smart value (\"Nope\") not found", "Amp.Gain.val=3; ",
         [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
        {"Escape", kMacroParameter, "VLD.SetMacVar \"Nope\", 4\r\nVLD.SetMacVar \"Level\", 5",
         "Specified MacVar (\"Nope\") not found", "NAME=Level; VALUE=5; ",
         [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"click on OK", kMacroScript, "x = VLD.GetMacVar(\"Nope\")\r\nVLD.SetCmpPar \"Amp.Gain\", VLD.GetMacVar(\"Level\")",
         "Specified smart value (\"Nope\") not found", "Amp.Gain.val=3; ",
         [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); }},
    };
    QStringList boxes;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        QMessageBox box(QApplication::activeWindow());
        box.setText(QString::fromStdString(text));
        box.setStandardButtons(QMessageBox::Ok);
        boxes << box.text();
        box.exec();
        return int(vld::ui::IDOK);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const std::string script = std::string("Sub Main()\r\nDim x\r\n") + c.wrongCall + "\r\nEnd Sub\r\n";
        auto dialog = Open(c.code, script.c_str(), "NAME=Level;TYPE=D;VALUE=3;\r\n");
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        // The box is answered once it is up. Should the answer go unheard, the box is closed
        // all the same so the test can say so.
        bool answered = false, gaveUp = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (!answered) {
                answered = true;
                c.answer(*box);
            } else if (!gaveUp) {
                gaveUp = true;
                box->hide();  // ends its loop whatever becomes of its input
            }
        });
        poll.start();
        QTest::keyClick(dialog->Editor(), Qt::Key_F5);
        poll.stop();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(gaveUp) << "the box did not take the answer";
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(QString::fromLatin1(c.box))) << boxes[0].toStdString();
        EXPECT_FALSE(dialog->Editor()->IsRunning());
        EXPECT_TRUE(Shown(*dialog).contains(QString::fromLatin1(c.shown))) << Shown(*dialog).toStdString();
        // The editor goes on: the user types again.
        QTest::keyClick(dialog->Editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(dialog->Editor(), "'");
        EXPECT_TRUE(dialog->Editor()->text().endsWith(u'\''));
    }
    vld::ui::setMessageBoxPresenter({});
}

TEST_F(ScriptDialogTest, AParseErrorIsShownInTheOutput) {
    auto dialog = Open(453, "Sub Main(\n");
    dialog->RunButton()->click();
    EXPECT_FALSE(Shown(*dialog).isEmpty());
}

}  // namespace

namespace {

// Where the user's key goes: the box's focused button or edit.
QWidget* KeyTarget(QWidget& box) {
    QWidget* focus = box.focusWidget();
    return focus ? focus : &box;
}

// Escape, then the title bar's close, leave the box up; then the key answers.
void EscapeAndCloseThen(QWidget& box, Qt::Key key) {
    QTest::keyClick(KeyTarget(box), Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible()) << "Escape answered";
    EXPECT_FALSE(box.close());
    EXPECT_TRUE(box.isVisible()) << "closing answered";
    QTest::keyClick(KeyTarget(box), key);
}

void ExpectPlainPrompt(QWidget& box, const char* text) {
    QLabel* prompt = nullptr;
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("<b>"))) prompt = label;
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->textFormat(), Qt::PlainText);
    EXPECT_EQ(prompt->text(), QString::fromLatin1(text));
}

// The editor shows the code's Windows-1252 characters and gives them back, a pasted euro sign
// included; what the code page lacks becomes "?".
TEST(ScriptEditor, KeepsWindows1252Text) {
    CBasicidectl editor;
    editor.SetCode("s = \"\x80\xE9\"");
    EXPECT_EQ(editor.text(), QString::fromUtf8("s = \"\u20AC\u00E9\""));
    editor.SetCode("s = \"\"");
    editor.setCursorPosition(0, 5);
    QApplication::clipboard()->setText(QString::fromUtf8("\u20AC \u00DF \u03C0"));
    editor.paste();
    EXPECT_EQ(editor.GetCode(), "s = \"\x80 \xDF ?\"");
}

// A script's MsgBox and InputBox in "VBA Script" ask the user: the box shows the buttons the
// script chose, and the key the user presses is the answer the script gets, so a guard such as
// "If r = vbNo Then Exit Sub" holds.
TEST(ScriptQuestions, TheUsersKeyIsTheScriptsAnswer) {
    const struct Case {
        const char* name;
        const char* call;     // sets r
        const char* buttons;  // of the box, in order; empty for an input box
        void (*answer)(QWidget& box);
        const char* shown;  // in the output
    } cases[] = {
        {"N on Yes/No", "r = MsgBox(\"Really delete?\", vbYesNo + vbQuestion, \"Delete\")", "Yes No",
         [](QWidget& box) { QTest::keyClick(&box, Qt::Key_N); }, "r=7"},
        {"Y on Yes/No", "r = MsgBox(\"Really delete?\", vbYesNo)", "Yes No",
         [](QWidget& box) { QTest::keyClick(&box, Qt::Key_Y); }, "r=6"},
        {"Return takes the second default", "r = MsgBox(\"Go?\", vbYesNoCancel + vbDefaultButton2)",
         "Yes No Cancel", [](QWidget& box) { QTest::keyClick(&box, Qt::Key_Return); }, "r=7"},
        {"Escape cancels", "r = MsgBox(\"Go?\", vbOKCancel)", "OK Cancel",
         [](QWidget& box) { QTest::keyClick(&box, Qt::Key_Escape); }, "r=2"},
        {"Retry", "r = MsgBox(\"Again?\", vbAbortRetryIgnore)", "Abort Retry Ignore",
         [](QWidget& box) { QTest::keyClick(&box, Qt::Key_R); }, "r=4"},
        // Escape and the title bar's close answer only a box with Cancel, or OK alone
        {"Abort/Retry/Ignore stays open", "r = MsgBox(\"Again?\", vbAbortRetryIgnore)", "Abort Retry Ignore",
         [](QWidget& box) { EscapeAndCloseThen(box, Qt::Key_I); }, "r=5"},
        {"Yes/No stays open", "r = MsgBox(\"Really?\", vbYesNo)", "Yes No",
         [](QWidget& box) { EscapeAndCloseThen(box, Qt::Key_Y); }, "r=6"},
        {"Escape on OK alone", "r = MsgBox(\"Done.\")", "OK",
         [](QWidget& box) { QTest::keyClick(KeyTarget(box), Qt::Key_Escape); }, "r=1"},
        {"closing cancels", "r = MsgBox(\"Go?\", vbYesNoCancel)", "Yes No Cancel",
         [](QWidget& box) { box.close(); }, "r=2"},
        {"closing Retry/Cancel cancels", "r = MsgBox(\"Go?\", vbRetryCancel)", "Retry Cancel",
         [](QWidget& box) { box.close(); }, "r=2"},
        // a prompt is plain text with its line breaks
        {"a tag in a prompt", "r = MsgBox(\"<b>Gain</b> & <i>level</i>\" & vbCrLf & \"next\" & vbCr & \"last\")", "OK",
         [](QWidget& box) {
             ExpectPlainPrompt(box, "<b>Gain</b> & <i>level</i>\nnext\nlast");
             QTest::keyClick(KeyTarget(box), Qt::Key_Return);
         },
         "r=1"},
        {"a tag in an input prompt", "r = InputBox(\"<b>Name</b>\" & vbLf & \"below\", \"Ask\", \"x\")", "",
         [](QWidget& box) {
             ExpectPlainPrompt(box, "<b>Name</b>\nbelow");
             QTest::keyClick(KeyTarget(box), Qt::Key_Escape);
         },
         "r=|"},
        {"typed text", "r = InputBox(\"Name?\", \"Ask\", \"x\")", "",
         [](QWidget& box) {
             auto* edit = box.findChild<QLineEdit*>();
             ASSERT_NE(edit, nullptr);
             edit->selectAll();
             QTest::keyClicks(edit, "Gain");
             QTest::keyClick(edit, Qt::Key_Return);
         },
         "r=Gain"},
        {"cancelled input", "r = InputBox(\"Name?\", \"Ask\", \"x\")", "",
         [](QWidget& box) { QTest::keyClick(&box, Qt::Key_Escape); }, "r=|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = std::string("Sub Main()\nDim r\n") + c.call +
                                   "\nVLD.LogError \"r=\" & r & \"|\"\nIf CStr(r) = CStr(vbNo) Then Exit "
                                   "Sub\nVLD.LogError \"went on\"\nEnd Sub\n";
        SmartPtr<KTSymbol> symbol(new KTSymbol);
        symbol->SetCode(455);
        CVBEditDlg dialog(script.c_str(), "");
        dialog.component = symbol.get();
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QString buttons;
        bool answered = false, gaveUp = false;
        int ticksSinceAnswer = 0;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box == &dialog || !box->isVisible()) return;
            if (answered) {
                // an answer that went unheard: the box is closed all the same so the test can say so
                if (++ticksSinceAnswer > 1000 && !gaveUp) {
                    gaveUp = true;
                    box->hide();
                }
                return;
            }
            answered = true;
            if (auto* mb = qobject_cast<QMessageBox*>(box)) {
                QStringList names;
                for (QAbstractButton* b : mb->findChildren<QAbstractButton*>())
                    names << b->text().remove(u'&');
                // the button box lays them out in the platform's order; their set is what counts
                names.sort();
                buttons = names.join(u' ');
            }
            c.answer(*box);
        });
        poll.start();
        QTest::keyClick(dialog.Editor(), Qt::Key_F5);
        poll.stop();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(gaveUp) << "the box did not take the answer";
        EXPECT_FALSE(dialog.Editor()->IsRunning());
        // the user's next F5 goes to the script's window again
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QStringList expected = QString::fromLatin1(c.buttons).split(u' ', Qt::SkipEmptyParts);
        expected.sort();
        EXPECT_EQ(buttons, expected.join(u' '));
        const QString shown = dialog.Output()->toPlainText();
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.shown))) << shown.toStdString();
        EXPECT_EQ(shown.contains("went on"), std::string(c.shown) != "r=7") << shown.toStdString();
    }
}

}  // namespace
