// The hardware set-up, component parameter and data table dialogs as Qt dialogs, over the real
// setup controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QPointer>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "sheet_on_host.h"
#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/fake_clipboard.h"
#include "vld/macros/qt/myeditdlg.h"
#include "vld/macros/qt/richtextedit.h"
#include "vld/macros/qt/vbedit.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"
#include "vld/quiet_icons_check.h"
#include "vld/settings.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/hwdlg.h"
#include "vld/shell/mainframe.h"
#include "vld/shell/paramdlg.h"
#include "vld/shell/qdatadlg.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/selcmpdlg.h"
#include "vld/shell/setupdlgs.h"
#include "vld/testing.h"

namespace {

using vld::shell::DataTable;
using vld::shell::HardwareSetup;

// Packs a register word: the send flag in bit 31, the address from bit 16 and the value in the low
// 16 bits. Word(2, 0x1234, true) is 0x80021234. The parts are joined without masking, so a value
// above 0xFFFF would run into the address, and an address above 0x7FFF into the flag.
int Word(int address, int value, bool send) {
    return int((send ? 0x80000000u : 0u) | unsigned(address) << 16 | unsigned(value));
}

// Runs action on the next modal dialog once it shows.
void OnNextModal(std::function<void(QWidget*)> action) {
    // The timer fires once the event loop runs again, which for a modal dialog is the loop inside
    // its own call. So this has to be set up before the call that opens the dialog, and once for
    // each dialog. The action must also close the dialog, or that call does not return. When no
    // modal dialog is up the action is dropped without a word, so the tests check something the
    // action recorded or changed.
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* w = QApplication::activeModalWidget();
        if (w) action(w);
    });
}

// The modal dialog as the kind expected; another kind fails the test and is closed, so that
// the test goes on.
template <class D>
D* ExpectModal(QWidget* w) {
    auto* d = qobject_cast<D*>(w);
    if (!d) {
        // ADD_FAILURE records the failure and carries on. The ASSERT macros return without a value
        // and so cannot be used in a function that returns a pointer.
        ADD_FAILURE() << "another dialog: " << w->windowTitle().toStdString();
        if (auto* other = qobject_cast<QDialog*>(w)) other->reject();
    }
    return d;
}

void SelectDevice(BWDlg& dlg, int code) {
    auto* device = dynamic_cast<vld::setup::CDeviceSelectCtrl*>(dlg.DeviceSelect().Control());
    ASSERT_NE(device, nullptr);
    const auto table = vld::setup::DeviceTable();
    // OnListSelect takes the row in the device table, not the device code, so the row is looked up
    // first. The return in the loop leaves at the first match; FAIL is reached when no row has the
    // code.
    for (std::size_t row = 0; row < table.size(); ++row)
        if (table[row].code == code) return device->Logic().OnListSelect(int(row));
    FAIL() << "no device " << code;
}

}  // namespace

TEST(HardwareDialog, OpenAndOkUntouchedLeavesTheWordsAndSendsNothingNew) {
    HardwareSetup in;
    in.devType = 3;
    in.devIndex = 2;
    in.timeSlices = 10;
    in.words[0] = Word(0, 7, true);
    in.words[1] = Word(2, 0x1234, true);
    in.words[2] = Word(3, 5, false);
    BWDlg dlg(in);
    ASSERT_TRUE(dlg.Valid());
    dlg.Initialise();
    EXPECT_TRUE(dlg.RegisterAreaShown());
    const int tall = dlg.height();
    dlg.accept();
    EXPECT_FALSE(dlg.IsSetupChanged());
    const HardwareSetup& out = dlg.Rules().setup;
    EXPECT_EQ(out.words[0], in.words[0]);
    EXPECT_EQ(out.words[1], in.words[1]);
    // A register that was not marked to be sent loses its value: Word(3, 5, false) is 0x00030005
    // and comes back as 0x00030000. The address stays.
    EXPECT_EQ(out.words[2], Word(3, 0, false));
    // No word may gain the send flag from merely opening and accepting. The casts to unsigned let
    // bit 31 be tested as a plain bit instead of as the sign.
    for (std::size_t i = 0; i < out.words.size(); ++i) {
        if (!(unsigned(in.words[i]) & 0x80000000u)) {
            EXPECT_FALSE(unsigned(out.words[i]) & 0x80000000u) << i;
        }
    }
    EXPECT_EQ(out.devIndex, 2);
    EXPECT_EQ(out.timeSlices, 10);

    // Type 0 has no register area; its words are still read back.
    in.devType = 0;
    BWDlg none(in);
    none.Initialise();
    EXPECT_FALSE(none.RegisterAreaShown());
    EXPECT_LT(none.height(), tall);
    none.accept();
    EXPECT_EQ(none.Rules().setup.words[0], in.words[0]);
    // The address is not the index: index 4 has address 11, as indexes 1 and 2 above have
    // addresses 2 and 3. Even without a register area each word keeps the address of its own
    // register.
    EXPECT_EQ(none.Rules().setup.words[4], Word(11, 0, false));
}

TEST(HardwareDialog, ChangingTheDeviceKeepsValuesByIndexAndResizesAtOnce) {
    HardwareSetup in;
    in.devType = 3;
    in.timeSlices = 10;
    in.words[0] = Word(0, 7, true);
    BWDlg dlg(in);
    dlg.Initialise();
    const int tall = dlg.height();
    SelectDevice(dlg, 5);
    // GetRegValue counts registers from 1 and answers the flag and the value without the address.
    // The value 7 has moved with its index to the new device's first register, whose address is 1;
    // packed in, that address would make it 0x80010007.
    EXPECT_EQ(dlg.RegControl().GetRegValue(1), int(0x80000007u));
    EXPECT_EQ(dlg.RegControl().GetRegAddr(1), 1);
    EXPECT_EQ(dlg.height(), tall);
    SelectDevice(dlg, 0);
    EXPECT_LT(dlg.height(), tall);
    dlg.accept();
    EXPECT_TRUE(dlg.IsSetupChanged());
    EXPECT_EQ(dlg.Rules().setup.devType, 0);
    // Back on type 0 the first register has address 0 again and still holds 7 with its flag, so
    // two changes of device lose nothing at this index.
    EXPECT_EQ(dlg.Rules().setup.words[0], Word(0, 7, true));
}

TEST(HardwareDialog, DoModalAnswersTheDocumentsSettings) {
    CHardwareDialog hardware;
    KTHardwareSettings s;
    s.deviceType = 3;
    s.deviceNumber = 1;
    s.frequency = 24509.8047f;
    s.timeSlices = 10;
    s.componentFolder = "/opt/vld/CmpSym";
    // Starts as true so that the check below proves DoModal wrote false, rather than left the
    // variable alone.
    bool changed = true;
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    ASSERT_TRUE(hardware.DoModal(s, changed));
    EXPECT_FALSE(changed);
    // Compared exactly: an untouched rate must come back as the same float. A trip through rounded
    // text would already show here.
    EXPECT_EQ(s.frequency, 24509.8047f);
    EXPECT_EQ(s.componentFolder, "/opt/vld/CmpSym");

    // A count of time slices the document cannot keep, or the device cannot count (12 bits on
    // the eight-processor devices), is refused at OK with the reason, and the dialog stays open;
    // a device number above 255 stays.
    s.deviceType = 16;
    s.deviceNumber = 300;
    std::vector<std::string> boxes;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return static_cast<int>(vld::ui::IDOK);
    });
    // The outcome of each refused OK is noted while the dialog is up, because after DoModal
    // returns there is no dialog left to ask.
    std::vector<bool> stayed;
    OnNextModal([&](QWidget* w) {
        auto* dlg = static_cast<BWDlg*>(w);
        // One text that is no number, one below the lowest count, and 4096 = 2^12, the first count
        // that 12 bits cannot hold.
        for (const char* slices : {"abc", "0", "4096"}) {
            dlg->SampleSelect().SetNumTimeSlices(slices);
            dlg->accept();
            stayed.push_back(dlg->isVisible() && dlg->result() != QDialog::Accepted);
        }
        // A count that is accepted ends the dialog. Without it the modal loop, and with it
        // DoModal, would go on waiting.
        dlg->SampleSelect().SetNumTimeSlices("12");
        dlg->accept();
    });
    ASSERT_TRUE(hardware.DoModal(s, changed));
    // The presenter holds a reference to the local list of texts, so it is taken out before that
    // list goes out of scope. The same goes for the later presenters.
    vld::ui::setMessageBoxPresenter({});
    EXPECT_EQ(stayed, std::vector<bool>(3, true));
    EXPECT_EQ(boxes,
              (std::vector<std::string>{
                  "The number of time slices must be from 1 to 4095: \"abc\" cannot be used.",
                  "The number of time slices must be from 1 to 4095: \"0\" cannot be used.",
                  "The number of time slices must be from 1 to 4095: \"4096\" cannot be used."}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.timeSlices, 12);
    EXPECT_EQ(s.deviceNumber, 300);
    EXPECT_EQ(s.deviceType, 16);

    // A single-processor device counts 16 bits: the largest count it holds is taken.
    s.deviceType = 3;
    boxes.clear();
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return static_cast<int>(vld::ui::IDOK);
    });
    OnNextModal([](QWidget* w) {
        auto* dlg = static_cast<BWDlg*>(w);
        // 65536 = 2^16 is refused and 65535 is accepted, so the second round also closes the
        // dialog. One box in all is expected.
        for (const char* slices : {"65536", "65535"}) {
            dlg->SampleSelect().SetNumTimeSlices(slices);
            dlg->accept();
        }
    });
    ASSERT_TRUE(hardware.DoModal(s, changed));
    vld::ui::setMessageBoxPresenter({});
    EXPECT_EQ(boxes, std::vector<std::string>{"The number of time slices must be from 1 to 65535: \"65536\" cannot be used."});
    EXPECT_EQ(s.timeSlices, 65535);

    // Cancel hands nothing back.
    const KTHardwareSettings before = s;
    OnNextModal([](QWidget* w) {
        // A change is made first, so that the reject has something to throw away: type 0 in the
        // dialog, still 3 in the settings.
        static_cast<BWDlg*>(w)->DeviceSelect().SetDevType(0);
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_FALSE(hardware.DoModal(s, changed));
    EXPECT_EQ(s.deviceType, before.deviceType);
}

// Enter on an arbitrary rate that is refused leaves the dialog open, as a click on OK does: the
// box asked for the rate again. Enter on a plain rate then closes it with every edit.
TEST(HardwareDialog, EnterOnARefusedRateKeepsTheDialogOpen) {
    CHardwareDialog hardware;
    KTHardwareSettings s;
    s.deviceType = 3;
    s.deviceNumber = 1;
    s.frequency = 24509.8047f;
    s.timeSlices = 10;
    std::vector<std::string> boxes;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return static_cast<int>(vld::ui::IDOK);
    });
    std::vector<bool> stayed;
    OnNextModal([&](QWidget* w) {
        auto* dlg = static_cast<BWDlg*>(w);
        // An edit in another field, made before the refused rates, shows that the refusals do not
        // lose it: 12 is expected in the settings at the end.
        dlg->SampleSelect().SetNumTimeSlices("12");
        auto* arb = dlg->findChild<QLineEdit*>(QStringLiteral("idc_209"));
        ASSERT_NE(arb, nullptr);
        for (const char* typed : {"1,000", "1e6", "48000"}) {
            arb->setFocus();
            arb->selectAll();
            QTest::keyClicks(arb, QString::fromLatin1(typed));
            // Return is sent to the rate's own edit, as the user's key press would be, and not to
            // the OK button. This is the way in which a refusal and the closing of the dialog
            // could both happen on one key.
            QTest::keyClick(arb, Qt::Key_Return);
            stayed.push_back(dlg->isVisible() && dlg->result() != QDialog::Accepted);
        }
        // If the last rate was refused as well, this closes the dialog so that DoModal returns and
        // the expectations below can report it, instead of the test hanging.
        if (dlg->isVisible()) dlg->reject();
    });
    bool changed = false;
    const bool accepted = hardware.DoModal(s, changed);
    vld::ui::setMessageBoxPresenter({});
    EXPECT_EQ(stayed, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("\"1,000\" is not a plain number"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("\"1e6\" is not a plain number"), std::string::npos) << boxes[1];
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.timeSlices, 12);
    // The rate is compared with a wide margin, because the setup may settle on a rate near the one
    // typed. What matters here is that 48000 was taken and the old 24509.8 was replaced.
    EXPECT_NEAR(s.frequency, 48000.0f, 1000.0f);
}

TEST(HardwareDialog, DeviceSetupOfTheStudioOpensIt) {
    vld::testing::TempDir dir{"shell-hwdlg"};
    // The settings are pointed at files in the temporary folder before the frame is built, so that
    // nothing the frame reads or writes touches the settings of the machine running the test.
    vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
    CMainFrame::Environment env;
    env.componentFolder = vld::circuit::testing::StagedComponentFolder();
    env.installRoot = dir.path();
    CMainFrame frame(std::move(env));
    frame.show();
    auto owned = std::make_unique<CKTDoc>();
    // The frame takes over ownership in AddDocument, which leaves the unique pointer empty. The
    // plain pointer is kept for the checks and is valid as long as the frame holds the document.
    CKTDoc* doc = owned.get();
    frame.AddDocument(std::move(owned));
    doc->SetDeviceWord(0x10012C);
    doc->SetTSlices(10);
    // Setting the device and the slices may mark the document as changed. Clearing the flag
    // afterwards makes the last check speak about the command alone.
    doc->SetModifiedFlag(FALSE);
    QString caption;
    OnNextModal([&caption](QWidget* w) {
        caption = w->windowTitle();
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_TRUE(frame.RouteCommand(32854));
    EXPECT_EQ(caption, QStringLiteral("Set Hardware Parameters"));
    EXPECT_EQ(doc->GetDeviceWord(), 0x10012C);
    EXPECT_FALSE(doc->IsModified());
}

// ================================================================ component parameters

namespace {

// Fills one port of a specification. strncpy stops one byte short of each array, so a text of full
// length relies on the last byte being zero already. Shorter texts are padded with zeros, which is
// why a test can call this again on a port that is already filled. For file and text rows the
// range also decides the layout: with 0 to 0 the row has just its button, with 0 to 1 its edit is
// shown too.
void SetPort(PortSpec& p, const char* name, char type, const char* qualifier, float min, float max) {
    std::strncpy(p.m_name, name, sizeof p.m_name - 1);
    p.m_type = type;
    std::strncpy(p.m_qualifier, qualifier, sizeof p.m_qualifier - 1);
    p.m_minimum = min;
    p.m_maximum = max;
}

// A component with one number, one file and one text parameter, the symbol that uses it, and a
// recorder for message boxes. Each test gets fresh ones. Rows of the dialog count from 0 and
// parameters of the symbol from 1, so row 2 is parameter 3, the text.
class ParamEditDialog : public ::testing::Test {
protected:
    ParamEditDialog() {
        std::strcpy(spec.m_name, "Player");
        std::strcpy(spec.m_helpPage, "KT2_Component_Reference/Player.htm");
        SetPort(spec.m_ports[0], "PAR1", 'A', "Gain", 0, 10);
        SetPort(spec.m_ports[1], "PAR2", 'F', "File", 0, 0);
        SetPort(spec.m_ports[2], "PAR3", 'T', "Text", 0, 0);
        // 0x1033 is 4147 in decimal. Both forms turn up in the tests: the help button is found by
        // the name "1033", and the installed editor sees the code as 4147.
        symbol.SetCode(0x1033);
        symbol.SetParCount(3);
        symbol.SetParameter(1, 2.5f);
        symbol.SetTSlice(2);
    }
    ParamEdit::Context Context() {
        ParamEdit::Context c;
        // The limit that typed time slices are held to and that the spin buttons stop at.
        c.slices = 3;
        c.showHelp = [this](const CString& topic) { help = topic; };
        // Stands in for the file dialog and answers at once. Tests that want the real file dialog
        // set this to null in their own copy of the context.
        c.chooseFile = [](QWidget*) { return std::optional<CString>("/data/tone.F32"); };
        return c;
    }
    CmpSpec spec;
    KTSymbol symbol;
    CString help;
    vld::circuit::testing::RecordingBoxes boxes;
};

}  // namespace

TEST_F(ParamEditDialog, RowsFindEditHelpAndOk) {
    ParamEdit dlg(symbol, &spec, Context());
    dlg.show();
    EXPECT_EQ(dlg.ValueEdit(0)->text(), QStringLiteral(" 2.5"));
    EXPECT_EQ(dlg.Label(0)->text(), QStringLiteral("Gain =  "));
    EXPECT_FALSE(dlg.ValueEdit(1)->isVisible());
    EXPECT_TRUE(dlg.FindButton(1)->isVisible());
    EXPECT_EQ(dlg.FindButton(2)->text(), QStringLiteral("Edit"));
    EXPECT_FALSE(dlg.FindButton(0)->isVisible());
    EXPECT_FALSE(dlg.ValueEdit(3)->isVisible());
    EXPECT_FALSE(dlg.DuplicationButton()->isVisible());
    // The chooser's path goes into row 1 directly. It reaches the symbol at OK, where parameter 2
    // is checked.
    dlg.FindButton(1)->click();
    // A plain text goes to the text editor; a script cannot be edited without the script editor.
    OnNextModal([](QWidget* w) {
        auto* editor = static_cast<CTextEditorDlg*>(w);
        editor->Edit()->setPlainText(QStringLiteral("hello"));
        editor->accept();
    });
    dlg.FindButton(2)->click();
    dlg.findChild<QPushButton*>(QStringLiteral("1033"))->click();
    EXPECT_EQ(help, "KT2_Component_Reference/Player.htm");
    // Below the range of 0 to 10, so OK moves it to the near end, 0, and says so. The time slice
    // 12 is likewise brought down to the 3 of the setup.
    dlg.ValueEdit(0)->setText(QStringLiteral("-3"));
    dlg.NameEdit()->setText(QStringLiteral("P1"));
    dlg.TimeSliceEdit()->setText(QStringLiteral("12"));
    dlg.accept();
    // The order counts: the parameter's warning comes before that of the time slice. Neither keeps
    // the dialog open, since the symbol holds the adjusted values afterwards.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 "Warning: parameter 'Gain' has been adjusted back into range.",
                                 "TimeSlice specification (12) is greater than device setup (3), \r\n will use the device "
                                 "setup value."}));
    EXPECT_EQ(symbol.GetParameter(1), 0.0f);
    EXPECT_EQ(symbol.GetStringParameter(2), "/data/tone.F32");
    EXPECT_EQ(symbol.GetStringParameter(3), "hello");
    EXPECT_EQ(symbol.GetLabel(), "P1");
    EXPECT_EQ(symbol.GetTSlice(), 3);

    symbol.SetStringParameter(3, "[Script]Sub Main");
    ParamEdit script(symbol, &spec, Context());
    // No editors are installed in this test. The marker "[Script]" keeps the text away from the
    // plain text editor that "hello" went through, so the click ends in a message and the row
    // stays as it was.
    script.FindButton(2)->click();
    EXPECT_EQ(boxes.Texts().back(), ParamEdit::kScriptFailed);
    script.reject();
    EXPECT_EQ(symbol.GetStringParameter(3), "[Script]Sub Main");
}

// Without a chooser of the program's, Find opens a file dialog, which lists a folder without
// reading its files (a read of a special file under /proc never ends, and the dialog with it).
TEST_F(ParamEditDialog, FindListsFilesWithoutReadingThem) {
    ParamEdit::Context context = Context();
    context.chooseFile = nullptr;
    ParamEdit dlg(symbol, &spec, context);
    dlg.show();
    // Made before the click, because the click does not return until the file dialog has been
    // closed.
    vld::testing::NextFileDialogCheck check;
    dlg.FindButton(1)->click();
    EXPECT_EQ(check.faults, "");
}

// The file Find chooses is the file stored, byte for byte, whatever its name holds (letters
// outside ASCII in the name or in a folder above it); its row shows the name as the file system
// has it, and OK keeps it as it is.
TEST_F(ParamEditDialog, FindStoresTheChosenFilesOwnName) {
    SetPort(spec.m_ports[1], "PAR2", 'F', "File", 0, 1);  // the row's edit shown too
    vld::testing::TempDir dir("param-find");
    // Names in UTF-8, with the letters outside ASCII in the file's name, in a folder above it and
    // nowhere. The f of the first is written \x66 because a hex escape takes in every hex digit
    // that follows: a plain f would become part of \xA9.
    const char* rows[] = {"img/co\xC3\xA9\x66.F32", "J\xC3\xA9r\xC3\xB4me/data/tone.F32", "plain/tone.F32"};
    for (const char* leaf : rows) {
        SCOPED_TRACE(leaf);
        const std::filesystem::path file = dir.path() / leaf;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "";
        ParamEdit::Context context = Context();
        context.chooseFile = nullptr;
        ParamEdit dlg(symbol, &spec, context);
        dlg.show();
        bool chosen = false;
        // A repeating timer is used instead of OnNextModal: it looks every 10 ms until a file
        // dialog is the active modal widget, so it does not matter how long the dialog takes to
        // come up.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Stopped before the dialog is answered, so that a further tick cannot start a second
            // answer if events are handled in the meantime.
            answer.stop();
            chosen = vld::testing::ChooseInFileDialog(*dialog, vld::FileNameToQt(file.string()));
            // A file that could not be chosen still has to end the dialog. The click then returns
            // and the assertion on chosen reports it.
            if (!chosen) dialog->reject();
        });
        answer.start(10);
        dlg.FindButton(1)->click();
        ASSERT_TRUE(chosen);
        // Two forms of the same name are checked: the row shows it as Qt text, and the symbol
        // holds the bytes of the file system. Comparing just the shown text would miss a name that
        // was converted on its way into the symbol.
        EXPECT_EQ(dlg.ValueEdit(1)->text(), vld::FileNameToQt(file.string()));
        dlg.accept();
        EXPECT_EQ(std::string(symbol.GetStringParameter(2).str()), file.string());
    }
}

TEST_F(ParamEditDialog, ScriptsAndStringsGoToTheInstalledEditors) {
    // Records which editor was asked and with what text. The script editor answers Edited with a
    // new text and the string editor Cancelled, so one pass covers both a row that takes the
    // answer and a row that keeps its own.
    struct Editors : IParamTextEditors {
        Result EditScript(CString& text, KTSymbol& component, const CString&, QWidget*) override {
            seen.push_back("script " + text.str() + " " + std::to_string(component.GetCode()));
            text = "[Script]Sub Main\r\nEnd Sub";
            return Result::Edited;
        }
        Result EditString(CString& text, QWidget*) override {
            seen.push_back("string " + text.str());
            return Result::Cancelled;
        }
        std::vector<std::string> seen;
    } editors;
    SetParamTextEditors(&editors);
    symbol.SetStringParameter(3, "[String]abc");
    ParamEdit strings(symbol, &spec, Context());
    strings.FindButton(2)->click();
    // Read from the dialog's state and not from the symbol, as neither dialog is accepted in this
    // test.
    EXPECT_EQ(strings.State().GetRow(2).text, "[String]abc");
    symbol.SetStringParameter(3, "[Script]");
    ParamEdit scripts(symbol, &spec, Context());
    scripts.FindButton(2)->click();
    EXPECT_EQ(scripts.State().GetRow(2).text, "[Script]Sub Main\r\nEnd Sub");
    // The installed editors are shared by every ParamEdit and are held by pointer. They are taken
    // out before the local object ends, or the next test would call into one that is gone.
    SetParamTextEditors(nullptr);
    EXPECT_EQ(editors.seen, (std::vector<std::string>{"string [String]abc", "script [Script] 4147"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ParamEditDialog, ScriptRowsOpenTheScriptDialogOnTheDocument) {
    CKTDoc doc;
    // The document is asked for through a function each time it is needed, so the editors can be
    // installed once and follow whichever document the function answers.
    QtParamTextEditors editors([&doc] { return &doc; });
    SetParamTextEditors(&editors);
    symbol.SetStringParameter(3, "[Script]Sub Main\r\nEnd Sub");
    ParamEdit dlg(symbol, &spec, Context());
    // The dialog starts on the row's code after its marker, tries it out on this component and
    // document, and OK hands the edited code back to the row behind the marker; Cancel keeps the
    // row as it was.
    std::string seen;
    OnNextModal([&](QWidget* w) {
        auto* script = qobject_cast<CVBEditDlg*>(w);
        ASSERT_NE(script, nullptr);
        seen = script->Editor()->GetCode().str();
        EXPECT_EQ(script->component, &symbol);
        EXPECT_EQ(script->document, &doc);
        // The old text had no line break between the marker and the code, and the new one is
        // stored in the same way: "[Script]" directly followed by "Sub Main".
        script->Editor()->SetCode("Sub Main\r\n  x = 1\r\nEnd Sub");
        script->accept();
    });
    dlg.FindButton(2)->click();
    EXPECT_EQ(seen, "Sub Main\r\nEnd Sub");
    EXPECT_EQ(dlg.State().GetRow(2).text, "[Script]Sub Main\r\n  x = 1\r\nEnd Sub");
    OnNextModal([](QWidget* w) {
        auto* script = qobject_cast<CVBEditDlg*>(w);
        ASSERT_NE(script, nullptr);
        // Put in and then rejected. The final check on the symbol would show "[Script][Script]" or
        // an empty script if Cancel let this text through.
        script->Editor()->SetCode("[Script]");
        script->reject();
    });
    dlg.FindButton(2)->click();
    dlg.accept();
    SetParamTextEditors(nullptr);
    EXPECT_EQ(symbol.GetStringParameter(3), "[Script]Sub Main\r\n  x = 1\r\nEnd Sub");
    EXPECT_TRUE(boxes.Texts().empty());
}

// The script component's Script row opens "VBA Script" even while empty. The user writes and runs
// code without the marker (an error's line is the line the user sees), and OK stores it behind
// the marker, which the next opening keeps out of the editor again.
TEST_F(ParamEditDialog, TheScriptComponentsScriptRowOpensTheScriptEditor) {
    CKTDoc doc;
    QtParamTextEditors editors([&doc] { return &doc; });
    SetParamTextEditors(&editors);
    CmpSpec scriptSpec;
    std::strcpy(scriptSpec.m_name, "MacScript");
    SetPort(scriptSpec.m_ports[0], "PAR1", 'T', "Script", 0, 0);
    KTSymbol script;
    script.SetCode(453);
    script.SetParCount(1);
    // The selection's variables are what a trial run sees; the row keeps its own text.
    ParamEdit::Context context = Context();
    context.initialText = CString("NAME=Gain;TYPE=D;VALUE=3;\r\n");
    ParamEdit dlg(script, &scriptSpec, context);
    const char* failing = "Sub Main()\r\n  Dim x\r\n  x = 1 / 0\r\nEnd Sub";
    // GetMacVar finds Gain with the value 3 in the initial text above, and the output is expected
    // to say "Amp.Gain.val=3; ".
    const char* working = "Sub Main()\r\n  VLD.SetCmpPar \"Amp.Gain\", VLD.GetMacVar(\"Gain\")\r\nEnd Sub";
    std::vector<std::string> shown, outputs;
    // Opens the script row once, notes the code it starts with, puts in new code, runs it and
    // accepts. The output is read straight after the click, so the run must be finished when the
    // click returns.
    const auto edit = [&](const char* code) {
        OnNextModal([&, code](QWidget* w) {
            auto* editor = ExpectModal<CVBEditDlg>(w);
            if (!editor) return;
            shown.push_back(editor->Editor()->GetCode().str());
            editor->Editor()->SetCode(code);
            editor->RunButton()->click();
            outputs.push_back(editor->Output()->toPlainText().toStdString());
            editor->accept();
        });
        dlg.FindButton(0)->click();
    };
    edit(failing);
    // The row was empty, and here the marker gets a line of its own. The second opening shows
    // exactly the failing code, so both the marker and this line break are taken off again on the
    // way to the editor.
    EXPECT_EQ(dlg.State().GetRow(0).text, CString("[Script]\r\n") + failing);
    edit(working);
    EXPECT_EQ(dlg.State().GetRow(0).text, CString("[Script]\r\n") + working);
    dlg.accept();
    SetParamTextEditors(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"", failing}));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_NE(outputs[0].find("Division by zero in line 3"), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[1].find("Amp.Gain.val=3; "), std::string::npos) << outputs[1];
    EXPECT_EQ(script.GetStringParameter(1), CString("[Script]\r\n") + working);
    EXPECT_TRUE(boxes.Texts().empty());
}

// A "[String]" help text opens "Macro Helper" on the formatted text after the marker: bold,
// line breaks and ";" come back escaped behind the marker, and open again as they were.
TEST_F(ParamEditDialog, AStringTextOpensTheMacroHelper) {
    QtParamTextEditors editors([] { return nullptr; });
    SetParamTextEditors(&editors);
    // "@@@@" stands for a line break and "$$$$" for a semicolon, as the expected "Line one\nLine
    // two; and more" shows. The stored text may hold neither character itself, which the two
    // searches below check.
    symbol.SetStringParameter(3, "[String]Line one@@@@Line two$$$$ and more");
    ParamEdit dlg(symbol, &spec, Context());
    std::string first, again;
    bool boldAgain = false;
    OnNextModal([&](QWidget* w) {
        auto* helper = ExpectModal<CMyEditDlg>(w);
        if (!helper) return;
        first = helper->Editor()->toPlainText().toStdString();
        QTextCursor cursor = helper->Editor()->textCursor();
        cursor.movePosition(QTextCursor::Start);
        // Selects from the start to the end of the first word, so bold is put on "Line" and on
        // nothing after it.
        cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        helper->Editor()->setTextCursor(cursor);
        helper->BoldAction()->trigger();
        helper->accept();
    });
    dlg.FindButton(2)->click();
    // Copied before the second opening, so that the last check can prove that the cancelled
    // opening left the row exactly like this.
    const CString stored = dlg.State().GetRow(2).text;
    EXPECT_EQ(stored.Left(8), "[String]");
    EXPECT_EQ(stored.Find(';'), -1) << stored;
    EXPECT_EQ(stored.Find('\n'), -1) << stored;
    OnNextModal([&](QWidget* w) {
        auto* helper = ExpectModal<CMyEditDlg>(w);
        if (!helper) return;
        again = helper->Editor()->toPlainText().toStdString();
        QTextCursor cursor = helper->Editor()->textCursor();
        // A cursor reports the format of the character before it, so position 1 asks about the
        // first letter, the L that was made bold.
        cursor.setPosition(1);
        boldAgain = cursor.charFormat().fontWeight() >= QFont::Bold;
        helper->reject();
    });
    dlg.FindButton(2)->click();
    dlg.accept();
    SetParamTextEditors(nullptr);
    EXPECT_EQ(first, "Line one\nLine two; and more");
    EXPECT_EQ(again, first);
    EXPECT_TRUE(boldAgain);
    EXPECT_EQ(symbol.GetStringParameter(3), stored);
}

namespace {

// Finds a button by its exact text, since the buttons are not all exposed by their dialogs. An
// ampersand in the text would have to be in the searched text as well. On no match the test is
// marked as failed and null is returned, so a caller that goes on has to check it.
QPushButton* ParamTextButton(QWidget& dialog, const char* text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QLatin1String(text)) return b;
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

// Selects the whole text first, so that the first character typed replaces it. QWidget has no
// selectAll, hence the three kinds of edit tried in turn; for any other widget the characters are
// added at its cursor.
void ParamTextRetype(QWidget* edit, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) plain->selectAll();
    else if (auto* code = qobject_cast<QsciScintilla*>(edit)) code->selectAll();
    // Each character as a keyboard of its script delivers it: a key event with its text.
    for (const QChar ch : text)
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // The key itself is given as unknown, and the edits go by the text of the event.
            // sendEvent delivers it before returning, so the text is complete when the loop ends.
            QKeyEvent key(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(edit, &key);
        }
}

}  // namespace

// Characters the circuit's 8-bit text has no byte for, typed into a text row, the name, the text
// editor or the script editor: each is told, its dialog stays open and nothing is stored; the
// next text that fits goes through as typed.
TEST_F(ParamEditDialog, TextsTheCircuitCannotKeepAreToldAndNothingIsStored) {
    SetPort(spec.m_ports[2], "PAR3", 'T', "Text", 0, 1);  // the text row's edit shown
    const QString greek = QStringLiteral("\u03a9\u03bc\u03ad\u03b3\u03b1");
    const QString fits = QStringLiteral("caf\u00e9");
    for (int row : {2, -1}) {  // -1: the name
        SCOPED_TRACE(row);
        // Both texts are set again for each round, because the round before ended with an accepted
        // OK that changed one of them.
        symbol.SetStringParameter(3, "before");
        symbol.SetLabelText("P0", TRUE);
        boxes.shown.clear();
        ParamEdit dlg(symbol, &spec, Context());
        dlg.show();
        QLineEdit* edit = row < 0 ? dlg.NameEdit() : dlg.ValueEdit(row);
        // The characters get into the edit without objection. The refusal comes at OK, where the
        // text would have to become bytes.
        ParamTextRetype(edit, greek);
        QTest::mouseClick(ParamTextButton(dlg, "OK"), Qt::LeftButton);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{row < 0 ? KTNameNotKeptMessage()
                                                                  : KTTextNotKeptMessage("Text")});
        EXPECT_TRUE(dlg.isVisible());
        // The refusal should leave the user in the field at fault. The second half lets the check
        // pass where no widget has the focus at all, as when the window was not made active.
        EXPECT_TRUE(edit->hasFocus() || !QApplication::focusWidget());
        EXPECT_EQ(symbol.GetStringParameter(3), "before");
        EXPECT_EQ(symbol.GetLabel(), "P0");
        ParamTextRetype(edit, fits);
        QTest::mouseClick(ParamTextButton(dlg, "OK"), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // One byte, E9, for the accented letter: the symbol holds 8-bit text, not the UTF-8 pair
        // C3 A9.
        EXPECT_EQ(row < 0 ? symbol.GetLabel() : symbol.GetStringParameter(3), "caf\xe9");
        // Still the one box from the refusal, so the second OK went through without a message.
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }

    // The row's "Edit" opens the text editor, and a script the script editor: Done or OK with
    // such characters is told and the editor stays on them.
    CKTDoc doc;
    QtParamTextEditors editors([&doc] { return &doc; });
    SetParamTextEditors(&editors);
    // The same refusal in the two editors: the button that ends the edit differs, and the script's
    // stored text keeps its marker in front of what was typed.
    const struct Editor {
        const char* stored;
        const char* button;
        std::string after;
    } editorRows[] = {{"before", "Done", "caf\xe9"},
                      {"[Script]Sub Main\r\nEnd Sub", "OK", "[Script]caf\xe9"}};
    for (const Editor& e : editorRows) {
        SCOPED_TRACE(e.button);
        symbol.SetStringParameter(3, e.stored);
        boxes.shown.clear();
        ParamEdit dlg(symbol, &spec, Context());
        dlg.show();
        bool openAfterRefusal = false;
        OnNextModal([&](QWidget* w) {
            auto* editor = qobject_cast<QDialog*>(w);
            ASSERT_NE(editor, nullptr);
            auto* script = qobject_cast<CVBEditDlg*>(editor);
            // The two edits have no common class below QWidget that the conditional could settle
            // on, so one side is cast.
            QWidget* text =
                script ? static_cast<QWidget*>(script->Editor()) : editor->findChild<QPlainTextEdit*>();
            ASSERT_NE(text, nullptr);
            ParamTextRetype(text, greek);
            QTest::mouseClick(ParamTextButton(*editor, e.button), Qt::LeftButton);
            // Noted between the two attempts, since the second one closes the editor and a later
            // look could not tell the two apart.
            openAfterRefusal = editor->isVisible() && editor->result() != QDialog::Accepted;
            ParamTextRetype(text, fits);
            QTest::mouseClick(ParamTextButton(*editor, e.button), Qt::LeftButton);
        });
        dlg.FindButton(2)->click();
        EXPECT_TRUE(openAfterRefusal);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{KTEditedTextNotKeptMessage()});
        EXPECT_EQ(dlg.State().GetRow(2).text, e.after);
        dlg.accept();
        EXPECT_EQ(symbol.GetStringParameter(3), e.after);
    }
    SetParamTextEditors(nullptr);
}

TEST_F(ParamEditDialog, TimeSliceStepsBetweenMinusOneAndTheSetUpsSlices) {
    ParamEdit dlg(symbol, &spec, Context());
    EXPECT_EQ(dlg.TimeSliceEdit()->text(), QStringLiteral("2"));
    // From 2 the first click reaches 3, the setup's count, and the other two change nothing. Going
    // down, four clicks lead from 3 to -1 and the remaining two stay there.
    for (int i = 0; i < 3; ++i) dlg.SliceUp()->click();
    EXPECT_EQ(dlg.TimeSliceEdit()->text(), QStringLiteral("3"));
    for (int i = 0; i < 6; ++i) dlg.SliceDown()->click();
    EXPECT_EQ(dlg.TimeSliceEdit()->text(), QStringLiteral("-1"));
    // An expression: the spin starts from the stored number.
    dlg.TimeSliceEdit()->setText(QStringLiteral("{TS}"));
    // "{TS}" is no number to step from, so the step starts at the symbol's stored slice: 2 - 1 =
    // 1.
    dlg.SliceDown()->click();
    EXPECT_EQ(dlg.TimeSliceEdit()->text(), QStringLiteral("1"));

    // Both codes go without a time slice, but only 453 goes without a name as well, hence the
    // comparison in the two checks of the name.
    for (int code : {400, 453}) {
        symbol.SetCode(code);
        ParamEdit other(symbol, &spec, Context());
        other.show();
        EXPECT_FALSE(other.TimeSliceEdit()->isVisible());
        EXPECT_EQ(other.NameEdit()->isVisible(), code != 453);
        EXPECT_EQ(other.NameEdit()->isEnabled(), code != 453);
    }
}

// ================================================================ data table

TEST(DataTableDialog, KindsShowTheirControls) {
    DataTable t;
    t.kind = DataTable::kFIR;
    t.size = 4;
    t.index = 3;
    t.stringId = "Coefs";
    QData dlg(t);
    dlg.show();
    // Order 4 takes five values a row, and the 1024 values of a table give 1024 / 5 + 1 = 205 rows
    // in whole numbers. The sixth column is the row's own value in front of the five.
    EXPECT_EQ(dlg.Model().rowCount(), 205);
    EXPECT_EQ(dlg.Model().columnCount(), 6);
    EXPECT_EQ(dlg.SizeLabel()->text(), QStringLiteral("Order:"));
    // The brackets mark the row chosen as the index. Index 3 counts from 1 and the model's rows
    // from 0, so it is row 2.
    EXPECT_EQ(dlg.Model().headerData(2, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("[ I3 ]"));
    EXPECT_EQ(dlg.IndexBox()->maximum(), 205);
    dlg.SetKind(DataTable::kStateMachine);
    EXPECT_FALSE(dlg.IndexBox()->isVisible());
    EXPECT_TRUE(dlg.GridView()->isVisible());
    EXPECT_EQ(dlg.SizeLabel()->text(), QStringLiteral("No. States:"));
    dlg.SetKind(DataTable::kDisabled);
    EXPECT_FALSE(dlg.GridView()->isVisible());
    EXPECT_FALSE(dlg.IndexBox()->isVisible());
    EXPECT_FALSE(dlg.SizeBox()->isVisible());
    std::vector<QString> menu;
    for (QAction* a : dlg.ContextMenu()->actions()) menu.push_back(a->text());
    EXPECT_EQ(menu, (std::vector<QString>{"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "Cu&t\tCtrl+X", "&Copy\tCtrl+C",
                                          "&Paste\tCtrl+V"}));
    EXPECT_EQ(dlg.StringIdEdit()->maxLength(), 30);
}

// Without its grid the dialog is only as large as its fields, which keep to its top; the grid
// coming back gets its room back.
TEST(DataTableDialog, TheDisabledKindIsLaidOutWithoutTheGrid) {
    DataTable t;
    t.kind = DataTable::kDisabled;
    QData dlg(t);
    dlg.show();
    // Layout and resizing are finished from the event loop, so the sizes are read after it has
    // run. The same holds after each change of kind below.
    QApplication::processEvents();
    EXPECT_FALSE(dlg.GridView()->isVisible());
    EXPECT_LT(dlg.height(), 200);
    EXPECT_LT(dlg.width(), 640);
    // A layout that merely spread the fields over the free height would push the last one to the
    // bottom; it has to end near the middle or above.
    EXPECT_LT(dlg.StringIdEdit()->geometry().bottom(), dlg.height() / 2 + 40);
    dlg.SetKind(DataTable::kFIR);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.GridView()->isVisible());
    EXPECT_GE(dlg.height(), 480);
    dlg.SetKind(DataTable::kDisabled);
    QApplication::processEvents();
    EXPECT_LT(dlg.height(), 200);
}

TEST(DataTableDialog, CopyPasteUndoAndEditsThatSurviveARebuild) {
    DataTable t;
    t.kind = DataTable::kRows;
    t.size = 3;
    for (int k = 0; k < 6; ++k) t.values[std::size_t(k)] = float(k + 1);
    QData dlg(t);
    auto* selection = dlg.GridView()->selectionModel();
    auto& m = dlg.Model();
    // Columns 1 to 3 of the first two rows, which hold the six values. Column 0 is the row's own
    // value and is left out.
    selection->select(QItemSelection(m.index(0, 1), m.index(1, 3)), QItemSelectionModel::Select);
    dlg.Copy();
    // Tabs part the cells, and every row ends with a line break, the last one too.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t2\t3\n4\t5\t6\n"));
    selection->clear();
    // Pasting starts at the current cell. From row 4, column 1 the block of two rows and three
    // columns reaches row 5, column 3, where the 6 must land.
    dlg.GridView()->setCurrentIndex(m.index(4, 1));
    dlg.Paste();
    EXPECT_EQ(m.data(m.index(5, 3), Qt::DisplayRole).toString(), QStringLiteral("6"));
    // The whole paste is one step, so a single undo brings both corners of the block back to 0.
    EXPECT_EQ(m.Undo().count(), 1);
    m.Undo().undo();
    EXPECT_EQ(m.data(m.index(5, 3), Qt::DisplayRole).toString(), QStringLiteral("0"));
    EXPECT_EQ(m.data(m.index(4, 1), Qt::DisplayRole).toString(), QStringLiteral("0"));

    // A typed cell, a cleared cell, and a rebuild in between.
    ASSERT_TRUE(m.setData(m.index(0, 1), QStringLiteral("9.5"), Qt::EditRole));
    // An empty text is accepted by the cell and counts as 0 at OK.
    ASSERT_TRUE(m.setData(m.index(0, 2), QString(), Qt::EditRole));
    EXPECT_FALSE(m.setData(m.index(341, 3), QStringLiteral("1"), Qt::EditRole));  // past the 1024 values
    // Moving the index rebuilds the grid, and the typed 9.5 must be in it afterwards although it
    // has not been accepted yet.
    dlg.SetIndex(2);
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("9.5"));
    dlg.StringIdEdit()->setText(QStringLiteral("Rows"));
    dlg.accept();
    EXPECT_EQ(dlg.Table().values[0], 9.5f);
    EXPECT_EQ(dlg.Table().values[1], 0.0f);
    EXPECT_EQ(dlg.Table().index, 2);
    // Three values a row give 1024 / 3 + 1 = 342 rows. The last one is not full: row 341 starts at
    // value 341 * 3 = 1023, so its third cell would be value 1025, which is why the edit above was
    // refused.
    EXPECT_EQ(dlg.Table().rows, 342);
    EXPECT_EQ(dlg.Table().valuesPerRow, 3);
    EXPECT_EQ(dlg.Table().stringId, "Rows");
}

// As the user edits the grid: Delete clears the selected cells, and OK with a cell typed as no
// number, or as a number a float cannot hold, tells which cell and keeps the dialog up.
TEST(DataTableDialog, DeleteClearsAndCellsThatHoldNoValueAreTold) {
    vld::circuit::testing::RecordingBoxes boxes;
    DataTable t;
    t.kind = DataTable::kFIR;
    t.size = 1;
    t.values[0] = 7.25f;
    t.values[1] = 1.0f;
    t.values[2] = 3.0f;
    QData dlg(t);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // Key presses and the focus depend on the window being active, and that may come some time
    // after show().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QTableView* view = dlg.GridView();
    QDataModel& m = dlg.Model();
    view->setFocus();
    view->setCurrentIndex(m.index(0, 1));
    QTest::keyClick(view, Qt::Key_Delete);
    // The cell is empty now and does not read "0". At OK it is stored as 0 without a message,
    // unlike a text that is no number.
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), QString());
    // Types into a cell as the user does: F2 opens the grid's own editor, a line edit inside the
    // viewport, and Return ends it. The editor goes away from the event loop, so this waits until
    // it is hidden or deleted before reading the cell. A text that holds no value still stays in
    // the cell; it is judged later, at OK.
    const auto type = [&](int row, int column, const char* text) {
        view->setCurrentIndex(m.index(row, column));
        QTest::keyClick(view, Qt::Key_F2);
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!view->viewport()->findChild<QLineEdit*>() ||
                    !view->viewport()->findChild<QLineEdit*>()->isVisible());
        EXPECT_TRUE(dlg.isVisible()) << "Enter ends the edit, it does not press OK";
        EXPECT_EQ(m.data(m.index(row, column), Qt::DisplayRole).toString(), QString::fromLatin1(text));
    };
    QPushButton* ok = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("OK")) ok = b;
    ASSERT_NE(ok, nullptr);
    struct Step {
        int row, column;
        const char* text;
        const char* told;
    };
    // The four ways to hold no value: no number, beyond the largest float, infinite, and nearer to
    // 0 than the smallest float. Column 2 is told as B1 because the values start in column 1 with
    // B0; column 0 is told as IID.
    const Step refused[] = {
        {0, 2, "abc", "Row I1, B1: \"abc\" is not a number."},
        {0, 2, "1e40",
         "Row I1, B1: 1e40 is out of range: a value lies between -3.40282e+38 and 3.40282e+38."},
        {1, 0, "inf",
         "Row I2, IID: inf is out of range: a value lies between -3.40282e+38 and 3.40282e+38."},
        {0, 2, "1e-50", "Row I1, B1: 1e-50 is too close to 0: a value other than 0 lies at least 1.4013e-45 from it."},
    };
    for (const Step& s : refused) {
        SCOPED_TRACE(s.text);
        type(s.row, s.column, s.text);
        boxes.shown.clear();
        ok->click();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{s.told});
        EXPECT_TRUE(dlg.isVisible());
        // The dialog also moves to the cell it complains about, so the user can type over it at
        // once.
        EXPECT_EQ(view->currentIndex(), m.index(s.row, s.column));
        // Another kind is not taken while the cell holds no value.
        dlg.KindList()->setCurrentIndex(DataTable::kRows);
        EXPECT_EQ(dlg.KindList()->currentIndex(), DataTable::kFIR);
        EXPECT_EQ(m.data(m.index(s.row, s.column), Qt::DisplayRole).toString(), QString::fromLatin1(s.text));
        // Puts the cell right before the next step, so that each step has one faulty cell. These
        // -2.5 are also what the final checks find in the table.
        type(s.row, s.column, "-2.5");
    }
    boxes.shown.clear();
    ok->click();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Table().values[0], 0.0f);
    // Order 1 takes two values a row, so row 0, column 2 is value 1 and row 1 starts with value 2,
    // which was left at 3. The -2.5 typed into column 0 of row 1 goes to rowValues instead, at
    // index 1.
    EXPECT_EQ(dlg.Table().values[1], -2.5f);
    EXPECT_EQ(dlg.Table().rowValues[1], -2.5f);
    EXPECT_EQ(dlg.Table().values[2], 3.0f);
}

// The other fields whose typed text is kept as the circuit's 8-bit text: the time slice, the
// data table's string ID and cells, the sheet's name and the memo. Characters it has no byte for
// are told, the dialog stays on the field and nothing is stored; the next text that fits is
// taken as typed.
TEST_F(ParamEditDialog, OtherFieldsTellTextsTheCircuitCannotKeep) {
    const QString greek = QStringLiteral("\u03a9\u03bc\u03ad\u03b3\u03b1");
    // Checks for null because the search for the button answers null after marking the failure.
    const auto clickButton = [](QWidget& dialog, const char* text) {
        if (QPushButton* b = ParamTextButton(dialog, text)) QTest::mouseClick(b, Qt::LeftButton);
    };
    DataTable table;
    table.kind = DataTable::kFIR;
    table.size = 1;
    table.values[0] = 7.25f;
    table.stringId = "before";
    // A cell's text is typed into the grid's own editor and ends with Enter.
    const auto typeCell = [](QData& dlg, const QString& text) {
        QTableView* view = dlg.GridView();
        view->setFocus();
        view->setCurrentIndex(dlg.Model().index(0, 2));
        QTest::keyClick(view, Qt::Key_F2);
        // The editor of an edit that ended before may still wait for its deletion.
        QLineEdit* editor = nullptr;
        // Takes the visible one, since a hidden editor from an earlier edit would swallow the keys
        // without any effect on the cell.
        for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr);
        ParamTextRetype(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The edit ends from the event loop, and what it has to tell comes after it; the
        // editor may be deleted by then.
        const QPointer<QLineEdit> ending(editor);
        // The pointer turns null when the editor is deleted, so the wait covers both ends:
        // deleted, or still there but hidden. The extra round of events afterwards lets the
        // message about the cell come out before the caller looks for it.
        QTRY_VERIFY(!ending || !ending->isVisible());
        QCoreApplication::processEvents();
    };
    // One row for each field: how to open its dialog, which widget should have the focus, how the
    // user enters a text, and where the stored text is read. The loop below can then put every
    // field through the same steps. Time slices are read from the symbol, the others from their
    // dialog, which is why the dialog must outlive the checks.
    const struct Field {
        const char* name;
        std::function<QDialog*()> open;
        std::function<QWidget*(QDialog&)> field;
        // Types the text and ends the edit as the user does.
        std::function<void(QDialog&, QWidget*, const QString&)> enter;
        std::function<std::string(QDialog&)> stored;
        // The texts before and after are bytes of the circuit's 8-bit text, while the typed one is
        // Unicode. An e with an acute accent becomes E9, and the euro sign becomes 80, as in
        // Windows-1252.
        std::string told, before;
        QString fits;
        std::string after;
    } fields[] = {
        {"time slice", [&] { return new ParamEdit(symbol, &spec, Context()); },
         [](QDialog& d) { return static_cast<QWidget*>(static_cast<ParamEdit&>(d).TimeSliceEdit()); },
         [&](QDialog& d, QWidget* w, const QString& t) {
             ParamTextRetype(w, t);
             clickButton(d, "OK");
         },
         [&](QDialog&) { return symbol.GetFormula(0).str(); }, vld::shell::FieldNotKeptMessage("Time Slice"),
         "", QStringLiteral("{T\u00e9}"), "{T\xe9}"},
        {"string ID", [&] { return new QData(table); },
         [](QDialog& d) { return static_cast<QWidget*>(static_cast<QData&>(d).StringIdEdit()); },
         [&](QDialog& d, QWidget* w, const QString& t) {
             ParamTextRetype(w, t);
             clickButton(d, "OK");
         },
         [](QDialog& d) { return static_cast<QData&>(d).Table().stringId; },
         vld::shell::FieldNotKeptMessage("String ID"), "before", QStringLiteral("caf\u00e9"), "caf\xe9"},
        {"cell", [&] { return new QData(table); },
         [](QDialog& d) { return static_cast<QWidget*>(static_cast<QData&>(d).GridView()); },
         [&](QDialog& d, QWidget*, const QString& t) { typeCell(static_cast<QData&>(d), t); },
         [](QDialog& d) { return static_cast<QData&>(d).Model().Grid().cells[0][2]; },
         vld::shell::FieldNotKeptMessage("Row I1, B1"), "0", QStringLiteral("2.5"), "2.5"},
        {"sheet name", [] { return new CPageSpec("Sheet1", 1023, 783); },
         [](QDialog& d) { return static_cast<QWidget*>(static_cast<CPageSpec&>(d).NameEdit()); },
         [&](QDialog& d, QWidget* w, const QString& t) {
             ParamTextRetype(w, t);
             clickButton(d, "OK");
         },
         [](QDialog& d) { return static_cast<CPageSpec&>(d).m_result.name; },
         vld::shell::FieldNotKeptMessage("Sheet Name"), "", QStringLiteral("Page \u00e0"), "Page \xe0"},
        {"memo", [] { return new MemoDlg("before"); },
         [](QDialog& d) { return static_cast<QWidget*>(static_cast<MemoDlg&>(d).Edit()); },
         [&](QDialog& d, QWidget* w, const QString& t) {
             ParamTextRetype(w, t);
             clickButton(d, "OK");
         },
         [](QDialog& d) { return static_cast<MemoDlg&>(d).m_text.str(); }, KTEditedTextNotKeptMessage(),
         "before", QStringLiteral("\u20ac 5"), "\x80 5"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        boxes.shown.clear();
        // The functions in the table hand over a plain new dialog. Holding it here deletes it at
        // the end of each round, also when an assertion leaves early.
        std::unique_ptr<QDialog> dlg(f.open());
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        QWidget* field = f.field(*dlg);
        f.enter(*dlg, field, QStringLiteral("{") + greek + QStringLiteral("}"));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{f.told});
        EXPECT_TRUE(dlg->isVisible());
        // For the cell this is the grid itself and not its editor, which has been closed by then.
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(f.stored(*dlg), f.before);
        f.enter(*dlg, field, f.fits);
        if (dlg->isVisible()) clickButton(*dlg, "OK");  // the cell: its edit ended, now OK
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(f.stored(*dlg), f.after);
        // The first text was told once, and the second went through without a word.
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }

    // A paste into the grid is the same text: refused whole, the next one taken.
    QData dlg(table);
    dlg.show();
    boxes.shown.clear();
    dlg.GridView()->setCurrentIndex(dlg.Model().index(0, 1));
    // The first part would fit and the second not. The cell that would take the 1 is checked
    // afterwards and still holds 7.25, so no part of the paste was put in.
    QApplication::clipboard()->setText(QStringLiteral("1\t") + greek);
    dlg.Paste();
    // The message names B0, the cell where the paste starts, although the text at fault was meant
    // for B1 next to it.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{vld::shell::FieldNotKeptMessage("Row I1, B0")});
    EXPECT_EQ(dlg.Model().Grid().cells[0][1], "7.25");
    QApplication::clipboard()->setText(QStringLiteral("1\t2"));
    dlg.Paste();
    EXPECT_EQ(dlg.Model().Grid().cells[0][2], "2");
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// ================================================================ in the studio's sheet

namespace {

// The staged component table.
class TableFrame : public vld::circuit::testing::RecordingMainFrame {
public:
    // Component lookups of the frame are answered from the same table that the fixture's builder
    // uses, so symbols placed by the tests and the frame agree on the specification.
    const CmpSpec* GetCmpSpec(int code) const override {
        return vld::circuit::testing::ProcessBuilder(0).Table().GetCmpSpec(code);
    }
};

// A sheet with the circuit editor's controller and the studio's Qt dialogs.
class SheetDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        frame.componentFolder = vld::circuit::testing::StagedComponentFolder();
        doc = std::make_unique<CKTDoc>();
        // The frame gets a plain pointer; the fixture stays the owner of the document.
        frame.documents.push_back(doc.get());
        ASSERT_TRUE(doc->AddPage());
        doc->SetTSlices(10);
        sheet = doc->GetPageModel(0);
        ASSERT_TRUE(ShowSheet(*sheet, view, window, host));
        SelCmp::Services services;
        // Called whenever a dialog needs a specification. It reaches the builder through this, so
        // it must not be used after the fixture has ended.
        services.spec = [this](int code) { return builder.Table().GetCmpSpec(code); };
        services.componentFolder = frame.componentFolder;
        dialogs = std::make_unique<vld::shell::QtControllerDialogs>(services, nullptr);
        // The dialogs are set for the controller class as a whole and by plain pointer. TearDown
        // clears them while the object still exists, before the members of the fixture are
        // destroyed.
        CTAvixController::SetDialogs(dialogs.get());
    }
    void TearDown() override { CTAvixController::SetDialogs(nullptr); }
    // Sends a double click to the middle of a component. The bounds are in the sheet's logical
    // units and the message carries device units, so the point is converted first. Both
    // coordinates are packed as 16-bit words, so the middle has to lie in the view's positive
    // range. If the click opens a modal dialog, this returns after that dialog is closed;
    // OnNextModal therefore comes first.
    void DoubleClick(const CODComponent* c) {
        POINT p = c->GetBounds().CenterPoint();
        dynamic_cast<CTAvixController*>(view.GetODController())->LogicalToDevice(&p, 1);
        LRESULT r = 0;
        view.OnWndMsg(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(WORD(p.x), WORD(p.y)), &r);
    }

    vld::circuit::testing::CircuitBuilder& builder = vld::circuit::testing::ProcessBuilder(0);
    TableFrame frame;
    std::unique_ptr<CKTDoc> doc;
    CKTModel* sheet = nullptr;
    vld::testing::ScopedFakeClipboard clip;
    // Declared before the window, which is given its address. Members are built in this order and
    // destroyed in reverse, so the host is there for the whole life of the window.
    vld::testing::FakeWindowHost host{CRect(0, 0, 400, 300)};
    GestureWindow window{&host};
    SheetViewport view;
    std::unique_ptr<vld::shell::QtControllerDialogs> dialogs;
};

}  // namespace

TEST_F(SheetDialogs, DoubleClicksOpenTheParameterAndDataTableDialogs) {
    KTSymbol* filter = builder.Place(*sheet, 0x1035, 100, 60);  // IIRFilter
    ASSERT_NE(filter, nullptr);
    // Placing the component changes the sheet, so both the document's and the sheet's flags are
    // cleared. Otherwise the check after the untouched OK would see the placing.
    doc->SetModifiedFlag(FALSE);
    sheet->SetModifiedFlag(FALSE);
    // OK without a change leaves the sheet as it was.
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    DoubleClick(filter);
    EXPECT_FALSE(doc->IsModified());
    QString caption;
    OnNextModal([&caption](QWidget* w) {
        caption = w->windowTitle();
        auto* dlg = static_cast<ParamEdit*>(w);
        dlg->ValueEdit(0)->setText(QStringLiteral("4"));
        dlg->accept();
    });
    DoubleClick(filter);
    EXPECT_EQ(caption, QStringLiteral("Edit Component Parameters"));
    EXPECT_EQ(filter->GetParameter(1), 4.0f);
    EXPECT_TRUE(doc->IsModified());

    KTSymbol* table = builder.Place(*sheet, 0x1A4, 300, 60);  // ParTable
    ASSERT_NE(table, nullptr);
    doc->SetModifiedFlag(FALSE);
    caption.clear();
    OnNextModal([&caption](QWidget* w) {
        caption = w->windowTitle();
        auto* dlg = static_cast<QData*>(w);
        dlg->SetKind(DataTable::kFIR);
        // Row 0, column 1 is the first value of the table, after the row's own value in column 0.
        // It is looked up after the change of kind, which decides the columns.
        ASSERT_TRUE(dlg->Model().setData(dlg->Model().index(0, 1), QStringLiteral("0.5"), Qt::EditRole));
        dlg->accept();
    });
    DoubleClick(table);
    EXPECT_EQ(caption, QStringLiteral("Data Table"));
    EXPECT_EQ(table->m_nTableKind, DataTable::kFIR);
    // The two counts fit together as in the dialog's grid: two values a row give 1024 / 2 + 1 =
    // 513, just as three values gave 342.
    EXPECT_EQ(table->m_nColumns, 513);
    EXPECT_EQ(table->m_nRows, 2);
    EXPECT_EQ(table->m_data[0], 0.5f);
    EXPECT_TRUE(doc->IsModified());
}
