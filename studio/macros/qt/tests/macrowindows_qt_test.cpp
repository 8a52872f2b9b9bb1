#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstring>
#include <functional>

#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/codepage.h"
#include "vld/diagram/controller/file_dialog.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/macrodialogs_qt.h"
#include "vld/macros/qt/macrowindows.h"
#include "vld/macros/qt/myeditdlg.h"
#include "vld/macros/qt/mypicwind.h"
#include "vld/macros/qt/richtextedit.h"
#include "vld/macros/qt/scriptdialogs.h"
#include "vld/macros/qt/scriptrunbox.h"
#include "vld/macros/qt/vbedit.h"
#include "vld/macros/support.h"

using vld::circuit::testing::RecordingBoxes;
using namespace vld::macros;

namespace {

// A macro of two groups: Gain (n, g, mode) and Filter (file, order), with helper texts.
constexpr const char* kVars =
    "NAME=INFO_CLASS;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=Amplifiers;\r\n"
    "NAME=INFO_MAIN;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=Main help$$$$ two@@@@lines;\r\n"
    "NAME=INFO_GAIN;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=About the gain page;\r\n"
    "NAME=n;GROUPID=Gain;TYPE=L;VALUE=3;MINVAL=0.5;MAXVAL=10.7;HELPSTRING=Number of taps;\r\n"
    "NAME=g;GROUPID=Gain;TYPE=D;VALUE=0.5;MINVAL=0;MAXVAL=1;HELPSTRING=Level;\r\n"
    "NAME=mode;GROUPID=Gain;TYPE=B;VALUE=F;\r\n"
    "NAME=file;GROUPID=Filter;TYPE=T;VALUE=a.txt;HELPSTRING=<$NOEDIT$BUTTONTEXTSelect$$>Pick a file;\r\n"
    "NAME=order;GROUPID=Filter;TYPE=L;VALUE=2;\r\n"
    "NAME=hidden;GROUPID=HIDDEN;TYPE=L;VALUE=2;\r\n";

struct ConfigureDialog : ::testing::Test {
    void SetUp() override {
        symbol = new CDiagramSymbol;
        symbol->AddProperty(CODBoolProperty(kPropMacroSymbol, TRUE));
        dialog = std::make_unique<CMacroIODlg>();
        dialog->symbol = symbol.get();
        dialog->macroName = "Amp";
        dialog->varText = kVars;
    }
    void Open() {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    CString Value(const char* name) {
        CSmartList list;
        list.ParseText(dialog->varText);
        CSmartValue* v = list.FindByName(name, false);
        return v ? v->GetValueText() : CString("<none>");
    }
    CSMRow& Row(int i) { return dialog->Editor()->Row(i); }

    RecordingBoxes boxes;
    SmartPtr<CDiagramSymbol> symbol;
    std::unique_ptr<CMacroIODlg> dialog;
};

TEST_F(ConfigureDialog, PagesAndTheirButtons) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Adjust Properties for Amp");
    ASSERT_EQ(dialog->PageCount(), 3);
    EXPECT_EQ(dialog->Tabs()->tabText(0), "Overview");
    EXPECT_EQ(dialog->Tabs()->tabText(1), "Gain");
    EXPECT_EQ(dialog->Tabs()->tabText(2), "Filter");
    struct Step {
        QPushButton* click;
        int page;
        bool prev, next, banner, editor;
    };
    const Step steps[] = {
        {nullptr, 0, false, true, true, false},
        {dialog->NextButton(), 1, true, true, false, true},
        {dialog->NextButton(), 2, true, false, false, true},
        {dialog->PrevButton(), 1, true, true, false, true},
        {dialog->PrevButton(), 0, false, true, true, false},
    };
    // The buttons are what a click at their place reaches, on every page.
    auto reaches = [&](QPushButton* button) { return dialog->childAt(button->geometry().center()) == button; };
    for (const Step& s : steps) {
        if (s.click) {
            ASSERT_TRUE(reaches(s.click)) << s.page;
            QTest::mouseClick(s.click, Qt::LeftButton);
        }
        for (QPushButton* b : {dialog->DoneButton(), dialog->CancelButton(), dialog->PrevButton(), dialog->NextButton()})
            EXPECT_TRUE(reaches(b)) << b->text().toStdString() << " on page " << s.page;
        EXPECT_EQ(dialog->CurrentPage(), s.page);
        EXPECT_EQ(dialog->PrevButton()->isEnabled(), s.prev) << s.page;
        EXPECT_EQ(dialog->NextButton()->isEnabled(), s.next) << s.page;
        EXPECT_EQ(dialog->Banner()->isVisible(), s.banner) << s.page;
        EXPECT_EQ(dialog->Editor()->isVisible(), s.editor) << s.page;
        EXPECT_FALSE(dialog->MacroDialogButton()->isVisible());
        EXPECT_FALSE(dialog->IOWindow()->isVisible());
    }
    // The Overview: the name, the descriptive lines and the main help text.
    EXPECT_EQ(dialog->Banner()->NameEdit()->text(), "Amp");
    EXPECT_TRUE(dialog->Banner()->InfoText()->text().contains("Macro Class:  Amplifiers"));
    EXPECT_EQ(dialog->Banner()->TextControl()->toPlainText(), "Main help; two\nlines");
    EXPECT_EQ(dialog->Banner()->Picture()->GetComponent(), symbol.get());
    EXPECT_TRUE(boxes.shown.empty());
}

// However the user picks a tab (a click, the arrow keys on the tab bar), the page below is the
// tab's, and leaving a page with a number out of range tells it once.
TEST_F(ConfigureDialog, EveryWayOfChoosingATabShowsItsPage) {
    Open();
    QTabBar* tabs = dialog->Tabs();
    auto click = [&](int tab) { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center()); };
    auto key = [&](Qt::Key k) {
        tabs->setFocus();
        QTest::keyClick(tabs, k);
    };
    struct Step {
        std::function<void()> act;
        int page;
        const char* firstRow;  // null on the Overview
    };
    const Step steps[] = {
        {[&] { key(Qt::Key_Right); }, 1, "n  "},
        {[&] { key(Qt::Key_Right); }, 2, "file  "},
        {[&] { key(Qt::Key_Left); }, 1, "n  "},
        {[&] { click(0); }, 0, nullptr},
        {[&] { click(2); }, 2, "file  "},
        {[&] { key(Qt::Key_Left); }, 1, "n  "},
        {[&] { key(Qt::Key_Left); }, 0, nullptr},
    };
    for (const Step& s : steps) {
        s.act();
        SCOPED_TRACE(s.page);
        EXPECT_EQ(tabs->currentIndex(), s.page);
        EXPECT_EQ(dialog->Banner()->isVisible(), s.page == 0);
        EXPECT_EQ(dialog->Editor()->isVisible(), s.page != 0);
        EXPECT_EQ(dialog->PrevButton()->isEnabled(), s.page != 0);
        EXPECT_EQ(dialog->NextButton()->isEnabled(), s.page != 2);
        if (s.firstRow) {
            EXPECT_EQ(Row(0).label->text().toStdString(), s.firstRow);
        }
    }
    key(Qt::Key_Right);
    Row(0).edit->setText("11");
    key(Qt::Key_Right);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Specified value for n out of range(0 - 10). has been adjusted back."});
    EXPECT_EQ(Value("n"), "10");
}

TEST_F(ConfigureDialog, GroupPageShowsItsRows) {
    Open();
    dialog->ShowPage(1);
    CSMWnd* editor = dialog->Editor();
    ASSERT_GE(editor->RowCount(), 3);
    EXPECT_EQ(Row(0).label->text(), "n  ");
    EXPECT_EQ(Row(0).edit->text(), "3");
    EXPECT_EQ(Row(0).help->text(), "  Number of taps");
    EXPECT_EQ(Row(1).edit->text(), "0.5");
    EXPECT_TRUE(Row(2).combo->isVisible());
    EXPECT_FALSE(Row(2).edit->isVisible());
    EXPECT_EQ(Row(2).combo->currentText(), "No");
    EXPECT_TRUE(Row(0).label->font().bold());
    EXPECT_TRUE(editor->HelpControl()->isVisible());
    EXPECT_EQ(editor->HelpControl()->toPlainText(), "About the gain page");
    // The Filter page reuses the rows and hides the third.
    dialog->ShowPage(2);
    EXPECT_EQ(Row(0).label->text(), "file  ");
    EXPECT_FALSE(Row(2).label->isVisible());
    EXPECT_FALSE(editor->HelpControl()->isVisible());
}

// A parameter's help written in "Macro Helper" reaches its row as the author wrote it: the
// words with their ";", formatted when the author formatted them; never the stored RTF or
// its escapes.
TEST_F(ConfigureDialog, AHelpTextWrittenInTheMacroHelperShowsAsWritten) {
    vld::circuit::testing::CircuitBuilder builder;
    ASSERT_TRUE(builder.Loaded());
    for (const bool bold : {true, false}) {
        SCOPED_TRACE(bold ? "formatted" : "plain");
        CString written;
        {
            CMyEditDlg helper(&written);
            QTest::keyClicks(helper.Editor(), "Level in dB; keep it low");
            if (bold) {
                QTextCursor cursor = helper.Editor()->textCursor();
                cursor.setPosition(0);
                cursor.setPosition(5, QTextCursor::KeepAnchor);
                helper.Editor()->setTextCursor(cursor);
                helper.BoldAction()->trigger();
            }
            helper.accept();
        }
        ASSERT_EQ(written.Left(5) == "{\\rtf", bold) << written;
        // The parameter as its design defines it: the help row holds the text behind its marker.
        SmartPtr<KTSymbol> parameter = builder.Make(kMacroParameter);
        ASSERT_NE(parameter.get(), nullptr);
        parameter->SetLabelText("Level", TRUE);
        parameter->SetParameter(1, 2.0f);
        parameter->SetStringParameter(3, "3,0,10");
        parameter->SetStringParameter(4, "Gain");
        parameter->SetStringParameter(6, "[String]" + written);
        CODComponentSet design;
        design.Add(parameter.get());
        dialog = std::make_unique<CMacroIODlg>();
        dialog->symbol = symbol.get();
        dialog->macroName = "Amp";
        dialog->varText = BuildMacroInfoVarText(&design);
        Open();
        dialog->ShowPage(1);
        const QLabel* help = Row(0).help;
        QTextDocument shown;
        if (help->textFormat() == Qt::RichText) shown.setHtml(help->text());
        else shown.setPlainText(help->text());
        EXPECT_EQ(shown.toPlainText().toStdString(), "  Level in dB; keep it low");
        QTextCursor at(&shown);
        at.setPosition(5);
        EXPECT_EQ(at.charFormat().fontWeight() >= QFont::Bold, bold);
        at.setPosition(12);
        EXPECT_LT(at.charFormat().fontWeight(), QFont::Bold);
    }
}

TEST_F(ConfigureDialog, NumberOutOfRangeLeftByNextIsToldOnceAndClamped) {
    Open();
    dialog->ShowPage(1);
    Row(0).edit->setText("11");
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Specified value for n out of range(0 - 10). has been adjusted back."});
    EXPECT_EQ(Value("n"), "10");
    // Coming back and leaving again tells nothing more.
    QTest::mouseClick(dialog->PrevButton(), Qt::LeftButton);
    EXPECT_EQ(Row(0).edit->text(), "10");
    QTest::mouseClick(dialog->PrevButton(), Qt::LeftButton);
    EXPECT_EQ(boxes.shown.size(), 1u);
    dialog->accept();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(Value("n"), "10");
}

TEST_F(ConfigureDialog, RowScriptChangesItsRowThroughTheEngine) {
    dialog->rowScripts = {"{g}\r\nSub Main()\r\n  VLD.SetMacVar \"g\", 0.75\r\nEnd Sub\r\n",
                          "{file}\r\nSub Main()\r\n  VLD.SetMacVar \"file\", \"b.txt\"\r\nEnd Sub\r\n"};
    Open();
    dialog->ShowPage(1);
    ASSERT_TRUE(Row(1).button->isVisible());
    EXPECT_EQ(Row(1).button->text(), "Change");
    EXPECT_TRUE(Row(1).edit->isReadOnly());
    QTest::mouseClick(Row(1).button, Qt::LeftButton);
    EXPECT_EQ(Row(1).edit->text(), "0.75");
    EXPECT_EQ(Value("g"), "0.75");
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_TRUE(dialog->Editor()->isEnabled());

    // The option block: only a button "Select" in the edit's place.
    dialog->ShowPage(2);
    EXPECT_FALSE(Row(0).edit->isVisible());
    EXPECT_EQ(Row(0).button->text(), "Select");
    EXPECT_EQ(Row(0).button->geometry().x(), Row(0).edit->geometry().x());
    EXPECT_EQ(Row(0).button->geometry().width(), Row(0).edit->geometry().width());
    EXPECT_EQ(Row(0).help->text(), "  Pick a file");
    QTest::mouseClick(Row(0).button, Qt::LeftButton);
    EXPECT_EQ(Value("file"), "b.txt");
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts()[0];
}

// A row's script works from what the page shows: the value typed into another row just before
// the button is pressed, not the one the page was opened with.
TEST_F(ConfigureDialog, RowScriptReadsTheValuesTypedOnItsPage) {
    dialog->rowScripts = {"{g}\r\nSub Main()\r\n  VLD.SetMacVar \"g\", VLD.GetMacVar(\"n\") / 10\r\nEnd Sub\r\n"};
    Open();
    dialog->ShowPage(1);
    Row(0).edit->setFocus();
    Row(0).edit->selectAll();
    QTest::keyClicks(Row(0).edit, "7");
    QTest::mouseClick(Row(1).button, Qt::LeftButton);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts()[0];
    EXPECT_EQ(Row(1).edit->text(), "0.7");
    EXPECT_EQ(Row(0).edit->text(), "7");
    // A second press works from the values as they stand now.
    Row(0).edit->selectAll();
    QTest::keyClicks(Row(0).edit, "9");
    QTest::mouseClick(Row(1).button, Qt::LeftButton);
    EXPECT_EQ(Row(1).edit->text(), "0.9");
    dialog->accept();
    EXPECT_EQ(Value("n"), "9");
    EXPECT_EQ(Value("g"), "0.9");
}

// A script sets a text as it is: its semicolons and line breaks are kept in the text's escaped
// form, as the row's editor keeps them, and a line break starts no line of another variable.
TEST_F(ConfigureDialog, ScriptSetsATextWithSemicolonsAndLineBreaksWhole) {
    struct Case {
        const char* expression;
        const char* stored;
    } cases[] = {
        {"\"a;b\" & vbCrLf & \"c\"", "a<SEMI_COLON>b<LBK>c"},
        {"\"x\" & vbCrLf & \"NAME=order;VALUE=99\"", "x<LBK>NAME=order<SEMI_COLON>VALUE=99"},
        {"\"one\" & vbCr & vbCr & \"two;\"", "one<LBK>two<SEMI_COLON>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        SetUp();
        dialog->rowScripts = {CString("{g}\r\nSub Main()\r\n  VLD.SetMacVar \"file\", ") + c.expression + "\r\nEnd Sub\r\n"};
        Open();
        dialog->ShowPage(1);
        QTest::mouseClick(Row(1).button, Qt::LeftButton);
        EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts()[0];
        dialog->accept();
        EXPECT_EQ(Value("file"), c.stored);
        EXPECT_EQ(Value("order"), "2");
    }
}

TEST_F(ConfigureDialog, ScriptThatLogsShowsTheLogAndChangesNothing) {
    dialog->rowScripts = {"{g}\r\nSub Main()\r\n  VLD.SetMacVar \"g\", 0.75\r\n  VLD.LogError \"no device\"\r\nEnd Sub\r\n"};
    Open();
    dialog->ShowPage(1);
    const CString before = dialog->varText;
    QTest::mouseClick(Row(1).button, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("no device"), std::string::npos);
    EXPECT_EQ(Value("g"), "0.5");
    EXPECT_EQ(Row(1).edit->text(), "0.5");
}

TEST_F(ConfigureDialog, ScriptErrorIsToldAndChangesNothing) {
    dialog->dialogScript = "Sub Main()\r\n  VLD.SetMacVar \"g\", 0.75\r\n  Nonsense(\r\nEnd Sub\r\n";
    Open();
    dialog->ShowPage(1);
    QTest::mouseClick(dialog->MacroDialogButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind("Error executing VB code: \n", 0), 0u) << boxes.shown[0].text;
    EXPECT_EQ(Value("g"), "0.5");
    EXPECT_TRUE(dialog->isEnabled());
}

// A design or configuration script that runs on is shown by the program's box, while its
// windows keep answering; the box's Stop, or Escape, ends it as a failed run, and the next run
// works. Keys and clicks come as the window system delivers them.
TEST_F(ConfigureDialog, ALoopingScriptIsShownAndTheUserStopsIt) {
    CScriptRunBox runs(QStringLiteral("TAvixEx"), std::chrono::milliseconds(0));
    vld::ui::setScriptRunView(&runs);
    Open();
    dialog->ShowPage(1);
    const char* looping = "Sub Main()\r\n  VLD.SetMacVar \"order\", 4\r\n  Do\r\n  Loop\r\nEnd Sub\r\n";
    CString designError;
    const struct {
        const char* name;
        const char* shown;
        bool escape;  // else the Stop button
        std::function<void()> run;
        std::function<std::string()> told;
    } cases[] = {
        {"configuration script", "The configuration script is running.", false,
         [&] { QTest::mouseClick(dialog->MacroDialogButton(), Qt::LeftButton); },
         [&] { return boxes.shown.empty() ? std::string() : boxes.shown.back().text; }},
        {"design script", "The design script of macro Booster is running.", true,
         [&] {
             CString result;
             EXPECT_FALSE(RunMacroDesignScript("", "Sub Main()\r\n  Do\r\n  Loop\r\nEnd Sub\r\n", result, designError,
                                               "the design script of macro Booster"));
         },
         [&] { return designError.str(); }},
    };
    dialog->dialogScript = looping;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        bool answering = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = runs.Box();
            if (!box || !box->isVisible() || !box->windowHandle()) return;
            poll.stop();
            shown = box->findChild<QLabel*>()->text();
            // another timer of the program still fires: the window thread answers
            QTimer::singleShot(0, [&] { answering = true; });
            EXPECT_TRUE(QTest::qWaitFor([&] { return answering; }, 30000));
            if (c.escape) {
                QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
            } else {
                QWidget* stop = box->findChild<QPushButton*>(QStringLiteral("Stop"));
                QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, stop->mapTo(box, stop->rect().center()));
            }
        });
        poll.start();
        c.run();
        poll.stop();
        EXPECT_EQ(shown.toStdString(), c.shown);
        EXPECT_TRUE(answering);
        EXPECT_EQ(runs.Box(), nullptr);
        const std::string told = c.told();
        EXPECT_EQ(told.rfind("Error executing VB code: \nCode execution has been interrupted in line ", 0), 0u) << told;
        EXPECT_EQ(Value("order"), "2");
        EXPECT_TRUE(dialog->isEnabled());
    }
    dialog->dialogScript = "Sub Main()\r\n  VLD.SetMacVar \"order\", 4\r\nEnd Sub\r\n";
    QTest::mouseClick(dialog->MacroDialogButton(), Qt::LeftButton);
    EXPECT_EQ(Value("order"), "4");
    vld::ui::setScriptRunView(nullptr);
}

// A script whose time goes by in its own boxes (a progress box with a forgotten exit): the user
// breaks in from the third box with Ctrl+Break and the run ends there, in the VBA Script window,
// as a configuration script and as a design script. Every step runs inside the main loop; keys
// come as the window system delivers them. The loop ends by itself after 20 rounds, so a break
// that goes unheard shows as 20 boxes and a run that ended well.
TEST_F(ConfigureDialog, CtrlBreakInAScriptsOwnBoxEndsTheRun) {
    CScriptRunBox runs(QStringLiteral("TAvixEx"));
    vld::ui::setScriptRunView(&runs);
    CScriptDialogs designDialogs(nullptr, QStringLiteral("TAvixEx"));
    SetMacroScriptDialogs(&designDialogs);
    const std::string loop = "Sub Main()\r\n  Dim i\r\n  Do While i < 20\r\n    i = i + 1\r\n    MsgBox \"round \" & i\r\n  Loop\r\n";
    // the window runs a script without an object of its own
    const CString bare(loop + "End Sub\r\n");
    const CString rounds(loop + "  VLD.SetMacVar \"order\", 4\r\nEnd Sub\r\n");
    const std::string interrupted = "Code execution has been interrupted in line 5";
    Open();
    dialog->ShowPage(1);
    dialog->dialogScript = rounds;
    std::unique_ptr<CVBEditDlg> window;
    CString designError;
    const struct {
        const char* name;
        std::function<void()> run;
        std::function<std::string()> told;
    } cases[] = {
        {"VBA Script window",
         [&] {
             window = std::make_unique<CVBEditDlg>(bare, "");
             window->show();
             window->RunButton()->click();
         },
         [&] { return window->Output()->toPlainText().toStdString(); }},
        {"configuration script", [&] { QTest::mouseClick(dialog->MacroDialogButton(), Qt::LeftButton); },
         [&] { return boxes.shown.empty() ? std::string() : boxes.shown.back().text; }},
        {"design script",
         [&] {
             CString result;
             EXPECT_FALSE(RunMacroDesignScript("", rounds, result, designError, "the design script of macro Booster"));
         },
         [&] { return designError.str(); }},
    };
    const std::string told[] = {vld::macros::kScriptStopped, "Error executing VB code: \n" + interrupted,
                                "Error executing VB code: \n" + interrupted};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        int shown = 0, sinceBreak = 0;
        QPointer<QWidget> answered;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->windowHandle()) return;
            if (box == answered) {
                // a break that went unheard: the box is answered so the run goes on to its end
                if (shown == 3 && ++sinceBreak == 100) QTest::keyClick(box->windowHandle(), Qt::Key_Return);
                return;
            }
            answered = box;
            if (++shown == 3)
                QTest::keyClick(box->windowHandle(), Qt::Key_Pause, Qt::ControlModifier);
            else
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        });
        poll.start();
        QTimer::singleShot(0, [&] {
            c.run();
            // at once: a posted quit would end the next case's boxes
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        poll.stop();
        EXPECT_EQ(shown, 3);
        const std::string text = c.told();
        EXPECT_EQ(text.rfind(told[i], 0), 0u) << text;
        EXPECT_EQ(Value("order"), "2");
        EXPECT_TRUE(dialog->isEnabled());
    }
    // the next run asks and ends as it should
    dialog->dialogScript = "Sub Main()\r\n  VLD.SetMacVar \"order\", 4\r\nEnd Sub\r\n";
    QTest::mouseClick(dialog->MacroDialogButton(), Qt::LeftButton);
    EXPECT_EQ(Value("order"), "4");
    SetMacroScriptDialogs(nullptr);
    vld::ui::setScriptRunView(nullptr);
}

// The configuration script's MsgBox asks the user while the dialog waits for the run: the key
// pressed is the answer, and a No keeps the values as they were.
TEST_F(ConfigureDialog, DialogScriptAsksTheUser) {
    dialog->dialogScript =
        "Sub Main()\r\n  If MsgBox(\"Raise the order?\", vbYesNo) = vbNo Then Exit Sub\r\n"
        "  VLD.SetMacVar \"order\", 4\r\nEnd Sub\r\n";
    Open();
    dialog->ShowPage(1);
    for (const auto& [key, order] : {std::pair{Qt::Key_N, "2"}, std::pair{Qt::Key_Y, "4"}}) {
        SCOPED_TRACE(order);
        bool answered = false, gaveUp = false;
        int ticksSinceAnswer = 0;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&, key = key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            if (!answered) {
                answered = true;
                QTest::keyClick(box, key);
            } else if (++ticksSinceAnswer > 1000 && !gaveUp) {
                gaveUp = true;  // an unheard answer: the box goes so the test can say so
                box->hide();
            }
        });
        poll.start();
        QTest::mouseClick(dialog->MacroDialogButton(), Qt::LeftButton);
        poll.stop();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(gaveUp);
        EXPECT_EQ(Value("order"), order);
        EXPECT_TRUE(dialog->isEnabled());
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST_F(ConfigureDialog, DialogScriptReplacesTheRowsOnEveryPageButTheOverview) {
    dialog->dialogScript = "Sub Main()\r\n  VLD.SetMacVar \"order\", 4\r\nEnd Sub\r\n";
    Open();
    EXPECT_FALSE(dialog->MacroDialogButton()->isVisible());
    for (int page : {1, 2}) {
        dialog->ShowPage(page);
        EXPECT_TRUE(dialog->MacroDialogButton()->isVisible()) << page;
        EXPECT_FALSE(dialog->Editor()->isVisible()) << page;
    }
    QTest::mouseClick(dialog->MacroDialogButton(), Qt::LeftButton);
    EXPECT_EQ(Value("order"), "4");
    dialog->ShowPage(0);
    EXPECT_FALSE(dialog->MacroDialogButton()->isVisible());
}

TEST_F(ConfigureDialog, EveryRowButtonWorksBeyondTheHundredth) {
    CString vars;
    for (int i = 0; i < 105; ++i) vars.AppendFormat("NAME=v%d;GROUPID=Many;TYPE=L;VALUE=0;\r\n", i);
    dialog->varText = vars;
    dialog->rowScripts = {"{v104}\r\nSub Main()\r\n  VLD.SetMacVar \"v104\", 7\r\nEnd Sub\r\n"};
    Open();
    dialog->ShowPage(1);
    ASSERT_EQ(dialog->Editor()->RowCount(), 105);
    EXPECT_EQ(Row(104).button->objectName(), "22104");
    EXPECT_GT(Row(104).label->geometry().top(), dialog->Editor()->height());  // below the window
    Row(104).button->click();
    EXPECT_EQ(Row(104).edit->text(), "7");
}

TEST_F(ConfigureDialog, OnlyHelperAndCommonGiveAnEmptySetupPage) {
    dialog->varText =
        "NAME=INFO_CLASS;GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=x;\r\nNAME=c;GROUPID=Common;TYPE=L;VALUE=1;\r\n";
    Open();
    ASSERT_EQ(dialog->PageCount(), 2);
    EXPECT_EQ(dialog->Tabs()->tabText(1), "Setup");
    dialog->ShowPage(1);
    for (int i = 0; i < dialog->Editor()->RowCount(); ++i) EXPECT_FALSE(Row(i).label->isVisible());
}

TEST_F(ConfigureDialog, WithoutASymbolTheDialogShowsNothing) {
    dialog->symbol = nullptr;
    Open();
    EXPECT_EQ(dialog->PageCount(), 0);
    EXPECT_EQ(dialog->Editor(), nullptr);
    dialog->accept();
    EXPECT_EQ(dialog->varText, kVars);
}

// A studio frame with a standard list and a text editor that answers as told.
struct StudioFrame : vld::circuit::testing::RecordingMainFrame {
    std::vector<StandardIORecord> GetStandardIO() const override { return standard; }
    std::optional<CString> EditMultiLineText(const CString& text) override {
        edited.push_back(text);
        return answer;
    }
    std::vector<StandardIORecord> standard;
    std::vector<CString> edited;
    std::optional<CString> answer;
};

// A file dialog that answers as told and remembers what it was asked.
struct ScriptedFileDialog : IODFileDialog {
    BOOL AskOpenFile(const CString& extension, const CString& filterText, CString& path) override {
        asked = {extension, filterText, path};
        if (answer.IsEmpty()) return FALSE;
        path = answer;
        return TRUE;
    }
    std::vector<CString> asked;
    CString answer;
};

TEST_F(ConfigureDialog, TextRowsOpenTheEditorAndTheFileDialog) {
    StudioFrame frame;
    frame.standard.resize(1);
    frame.standard[0].fields[0] = "notes";
    frame.standard[0].fields[2] = "Standard notes";
    dialog->varText =
        "NAME=notes;GROUPID=Text;TYPE=T;VALUE=one<LBK>two;OPLIST=(!MLINE);\r\n"
        "NAME=wave;GROUPID=Text;TYPE=T;VALUE= old.wav ;OPLIST=(!FILE, wav ,Sound (*.wav)|*.wav|);\r\n";
    Open();
    dialog->ShowPage(1);
    EXPECT_EQ(Row(0).help->text(), "  Standard notes");
    EXPECT_EQ(Row(0).button->text(), "Edit");
    frame.answer = CString("three\r\nfour");
    QTest::mouseClick(Row(0).button, Qt::LeftButton);
    ASSERT_EQ(frame.edited, std::vector<CString>{"one\r\ntwo"});
    EXPECT_EQ(Row(0).edit->text(), "three\r\nfour");

    ScriptedFileDialog files;
    dialog->Editor()->SetFileDialog(&files);
    EXPECT_EQ(Row(1).button->text(), "...");
    QTest::mouseClick(Row(1).button, Qt::LeftButton);
    EXPECT_EQ(files.asked, (std::vector<CString>{"wav", "Sound (*.wav)|*.wav|", "old.wav"}));
    EXPECT_EQ(Row(1).edit->text(), "old.wav");
    files.answer = "/data/new.wav";
    QTest::mouseClick(Row(1).button, Qt::LeftButton);
    EXPECT_EQ(Row(1).edit->text(), "/data/new.wav");
    dialog->accept();
    EXPECT_EQ(Value("notes"), "three<LBK>four");
    EXPECT_EQ(Value("wave"), "/data/new.wav");
}

// Each character as a keyboard of its script delivers it: a key event with its text.
void MacroRowRetype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    for (const QChar ch : text)
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(edit, &key);
        }
}

// A text row typed with characters the circuit's 8-bit text has none for, left by Next, by
// another tab, by its own button or by Done: told, the page stays on it and nothing is stored;
// the next text that fits is taken.
TEST_F(ConfigureDialog, ATextRowTheCircuitCannotKeepIsToldAndItsPageStays) {
    dialog->varText =
        "NAME=title;GROUPID=Text;TYPE=T;VALUE=old;OPLIST=(!MLINE);\r\n"
        "NAME=order;GROUPID=Other;TYPE=L;VALUE=2;\r\n";
    StudioFrame frame;
    Open();
    QTabBar* tabs = dialog->Tabs();
    const struct Leave {
        const char* name;
        std::function<void()> act;
        int page;  // where the page that fits goes
    } leaves[] = {
        {"Next", [&] { QTest::mouseClick(dialog->NextButton(), Qt::LeftButton); }, 2},
        {"tab", [&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center()); }, 0},
        {"Edit", [&] { QTest::mouseClick(Row(0).button, Qt::LeftButton); }, 1},
        {"Done", [&] { dialog->accept(); }, 1},
    };
    int n = 0;
    for (const Leave& l : leaves) {
        SCOPED_TRACE(l.name);
        dialog->ShowPage(1);
        boxes.shown.clear();
        const std::string before = Value("title").str();
        MacroRowRetype(Row(0).edit, QStringLiteral("\u03a9\u03bc\u03ad\u03b3\u03b1"));
        l.act();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{KTTextNotKeptMessage("title")});
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_TRUE(dialog->Editor()->isVisible());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Value("title").str(), before);
        EXPECT_TRUE(frame.edited.empty());
        const std::string fits = "caf\xe9 " + std::to_string(++n);
        MacroRowRetype(Row(0).edit, QString::fromStdString(vld::text::Cp1252ToUtf8(fits)));
        frame.answer.reset();
        l.act();
        EXPECT_EQ(tabs->currentIndex(), l.page);
        // A row's button keeps the dialog on its page: the value is the row's until the page is left.
        EXPECT_EQ(
            (l.page == 1 && dialog->isVisible() ? Row(0).variable->GetValueText() : Value("title")).str(),
            fits);
        EXPECT_EQ(boxes.Texts().size(), 1u);
        frame.edited.clear();
    }
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST(ConfigureMacro, DoneGivesTheTextAndCancelNothing) {
    RecordingBoxes boxes;
    SmartPtr<CDiagramSymbol> symbol(new CDiagramSymbol);
    MacroConfigureRequest request;
    request.symbol = symbol.get();
    request.macroName = "Amp";
    request.varText = kVars;
    QtMacroDialogs dialogs;
    for (const bool done : {true, false}) {
        QTimer::singleShot(0, [done] {
            auto* dialog = qobject_cast<CMacroIODlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->ShowPage(1);
            dialog->Editor()->Row(0).edit->setText("5");
            QTest::mouseClick(done ? dialog->DoneButton() : dialog->CancelButton(), Qt::LeftButton);
        });
        const auto result = dialogs.ConfigureMacro(request);
        if (!done) {
            EXPECT_FALSE(result.has_value());
            continue;
        }
        ASSERT_TRUE(result.has_value());
        CSmartList list;
        list.ParseText(result->varText);
        EXPECT_EQ(list.FindByName("n", false)->GetInt(), 5);
        EXPECT_EQ(result->macroName, "Amp");
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// The focus timer gives the name field the focus while it holds at most one character.
TEST(MacroBanner, FocusTimerTakesTheFocusOnlyForAShortName) {
    CSmartList list;
    for (const char* name : {"", "A", "Amp"}) {
        QWidget window;
        auto* other = new QLineEdit(&window);
        CBannerWnd banner(&list, window.font(), name, &window);
        banner.resize(600, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        banner.OnTimer();
        EXPECT_EQ(banner.NameEdit()->hasFocus(), std::strlen(name) <= 1) << name;
    }
}

// ---- the I/O list ----

TEST(MacroIOWindow, PagesAndHideStandards) {
    SmartPtr<CDiagramSymbol> symbol(new CDiagramSymbol);
    auto body = std::make_unique<CBigSymbol>();
    auto port = std::make_unique<CDiagramPortStruct>();
    port->m_name = "In1";
    port->m_type = 'J';
    body->Group(2).push_back(std::move(port));
    symbol->SetBody(std::move(body));
    CMacIOWnd window(symbol.get(), {{'J', "alpha", 1, "a"}, {'2', "Hop", 0, "h"}}, {{'I', "Tag", 0, "t"}});
    window.resize(530, 400);
    window.show();
    QTreeWidget* list = window.List();
    EXPECT_EQ(list->width(), 500);
    EXPECT_EQ(list->columnWidth(3), 196);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "   Input");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Float");
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    EXPECT_FALSE(window.HideStandards()->isVisible());

    QTest::mouseClick(window.PageButton(IOPage::Hops), Qt::LeftButton);
    EXPECT_TRUE(window.HideStandards()->isVisible());
    EXPECT_FALSE(window.PageButton(IOPage::Ports)->isChecked());
    EXPECT_EQ(list->topLevelItemCount(), 2);
    QTest::mouseClick(window.HideStandards(), Qt::LeftButton);
    EXPECT_FALSE(window.ShowAll());
    EXPECT_TRUE(window.HideStandards()->isChecked());
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Hop");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Stereo");
    QTest::mouseClick(window.PageButton(IOPage::Tags), Qt::LeftButton);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Left");
}

}  // namespace
