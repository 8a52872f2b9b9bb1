// The macro windows on a sample macro, an equaliser of two parameter groups.
//   macro_windows                        "Configure Circuit Macro"; on Done the variable text
//                                        is printed
//   macro_windows --helper               "Macro Helper" on the macro's main help text; on OK the
//                                        stored (escaped) text is printed
//   macro_windows --pick | --browse      "Pick Macros" / the macro browse dialog on a folder of
//                                        sample macros; the chosen file is printed
//   macro_windows --script               "VBA Script" on a parameter component's script; on OK
//                                        the code is printed
//   macro_windows --adjport              "Macro Port Layout" on a mixer macro; on OK its port
//                                        groups are printed in their new order (the screenshot
//                                        script drags a port there with the mouse)
//   macro_windows --screenshot <page> <file.png>
//                                        saves one window's picture and exits; pages: overview,
//                                        group (the first parameter page), helper, pick, browse,
//                                        script (after a run)
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/macrofile.h"
#include "vld/macros/qt/adjportdlg.h"
#include "vld/macros/qt/macrowindows.h"
#include "vld/macros/qt/myeditdlg.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/qt/richtextedit.h"
#include "vld/macros/qt/rtf.h"
#include "vld/macros/qt/vbedit.h"
#include "vld/macros/support.h"
#include "vld/msgbox.h"
#include "vld/program_start.h"
#include "vld/qt_dc.h"
#include "vld/qt_file_names.h"
#include "vld/qt_notice.h"
#include "vld/qt_image_codec.h"

namespace {

// The macro's body: its ports, which the I/O list shows.
std::unique_ptr<CBigSymbol> sampleBody() {
    auto body = std::make_unique<CBigSymbol>();
    body->m_name = "Equaliser";
    body->m_description = "Description: two-band equaliser\r\n";
    auto port = [&](int group, const char* name, int type, const char* description) {
        auto p = std::make_unique<CDiagramPortStruct>();
        p->m_name = name;
        p->m_type = type;
        p->m_description = description;
        body->Group(group).push_back(std::move(p));
    };
    port(2, "In", 'J', "Signal to equalise");
    port(1, "Bypass", 'L', "Passes the input unchanged");
    port(4, "Out", 'J', "Equalised signal");
    return body;
}

// A mixer with groups of several ports, whose order "Macro Port Layout" changes.
std::unique_ptr<CBigSymbol> mixerBody() {
    auto body = std::make_unique<CBigSymbol>();
    body->m_name = "Mixer";
    const struct {
        int group;
        const char* name;
        int type;
    } ports[] = {{2, "Left", 'J'}, {2, "Right", 'J'}, {2, "Aux", 'J'}, {1, "Gain", 'L'}, {1, "Mute", 'L'},
                 {4, "Mix", 'J'},  {3, "Level", 'L'}};
    for (const auto& p : ports) {
        auto record = std::make_unique<CDiagramPortStruct>();
        record->m_name = p.name;
        record->m_type = p.type;
        body->Group(p.group).push_back(std::move(record));
    }
    return body;
}

// A macro symbol as it stands on a sheet: its face built from the body's ports.
SmartPtr<CDiagramSymbol> sampleSymbol() {
    SmartPtr<CDiagramSymbol> symbol(new CDiagramSymbol);
    const std::unique_ptr<CBigSymbol> body = sampleBody();
    CQtMeasureDC dc;
    if (!symbol->AttachBigSymbol(body.get(), &dc, 6.0f, 6.0f, "")) std::fprintf(stderr, "macro_windows: no face\n");
    symbol->SetDisplayName("Equaliser");
    return symbol;
}

// The main help text, formatted as other editors write it, stored escaped.
CString mainHelp() {
    namespace rtf = vld::macros::rtf;
    rtf::Format bold, blue;
    bold.bold = true;
    blue.hasColor = true;
    blue.blue = 160;
    blue.italic = true;
    const std::vector<rtf::Run> runs = {
        {"Two-band equaliser", bold},
        {"\nA low shelf and a high shelf, each with its own gain. Set the corner frequencies on the ", {}},
        {"Bands", bold},
        {" page and the gains on the ", {}},
        {"Gains", bold},
        {" page.\n", {}},
        {"The corner frequencies must lie below half the sample rate.", blue},
    };
    return EscapeHelpText(CString(rtf::Write(runs)));
}

CString sampleVarText() {
    CString text;
    auto helper = [&](const char* name, const CString& help) {
        text += "NAME=" + CString(name) + ";GROUPID=HELPER_GROUP;TYPE=C;HELPSTRING=" + help + ";\r\n";
    };
    helper("INFO_MAIN", mainHelp());
    helper("INFO_DESCRIPTION", "A low and a high shelving filter in series");
    helper("INFO_CLASS", "Filters");
    helper("INFO_WYVANE", "2.4 and later");
    helper("INFO_DEVREQ", "RM2, RX8, RZ6");
    helper("INFO_VERSION", "1.3");
    helper("INFO_SAMPLE", "24 kHz to 200 kHz");
    helper("INFO_BANDS", "Corner frequencies in Hz. The filter order applies to both bands.");
    text +=
        "NAME=LowCorner;GROUPID=Bands;TYPE=D;VALUE=250;MINVAL=20;MAXVAL=2000;HELPSTRING=Low shelf corner (Hz);\r\n"
        "NAME=HighCorner;GROUPID=Bands;TYPE=D;VALUE=4000;MINVAL=1000;MAXVAL=20000;HELPSTRING=High shelf corner (Hz);\r\n"
        "NAME=Order;GROUPID=Bands;TYPE=L;VALUE=2;MINVAL=1;MAXVAL=8;HELPSTRING=Filter order;\r\n"
        "NAME=Shape;GROUPID=Bands;TYPE=O;VALUE=0;OPLIST=(Butterworth,Bessel,Linkwitz-Riley);HELPSTRING=Response;\r\n"
        "NAME=Coefficients;GROUPID=Bands;TYPE=T;VALUE=coefs.txt;OPLIST=(!FILE,txt,Text Files (*.txt)|*.txt|);"
        "HELPSTRING=Coefficient file;\r\n"
        "NAME=Design;GROUPID=Bands;TYPE=C;HELPSTRING=<$NOEDIT$BUTTONTEXTDesign...$$>Recompute the corners for this rate;\r\n"
        "NAME=LowGain;GROUPID=Gains;TYPE=D;VALUE=0;MINVAL=-24;MAXVAL=24;HELPSTRING=Low shelf gain (dB);\r\n"
        "NAME=HighGain;GROUPID=Gains;TYPE=D;VALUE=-3;MINVAL=-24;MAXVAL=24;HELPSTRING=High shelf gain (dB);\r\n"
        "NAME=Bypass;GROUPID=Gains;TYPE=B;VALUE=F;HELPSTRING=Pass the input unchanged;\r\n"
        "NAME=Notes;GROUPID=Gains;TYPE=T;VALUE=;OPLIST=(!MLINE);HELPSTRING=Your notes;\r\n";
    return text;
}

void configure(CMacroIODlg& dialog, CDiagramSymbol* symbol) {
    dialog.symbol = symbol;
    dialog.macroName = "Equaliser";
    dialog.varText = sampleVarText();
    dialog.rowScripts = {
        "{Design}\r\nSub Main()\r\n  VLD.SetMacVar \"LowCorner\", 300\r\n  VLD.SetMacVar \"HighCorner\", 5000\r\nEnd Sub\r\n"};
}

// The windows' messages as Qt message boxes, over the window in front; once a box is answered
// that window is active again, so the keys and shortcuts go on there.
void showMessageBoxes() {
    vld::ui::setMessageBoxPresenter([](const std::string& text, const std::string& caption, unsigned type) {
        const QString t = vld::diagram::qt::FromWindows(CString(text)), c = vld::diagram::qt::FromWindows(CString(caption));
        const QPointer<QWidget> owner =
            QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
        int answer = vld::ui::IDOK;
        if ((type & 0xF) == vld::ui::MB_YESNO)
            answer = QMessageBox::question(owner, c, t) == QMessageBox::Yes ? vld::ui::IDYES : vld::ui::IDNO;
        else
            QMessageBox::information(owner, c, t);
        if (owner) owner->activateWindow();
        return answer;
    });
}

// A package folder of sample macros, each with the equaliser's face: "<name>.<extension>".
void writeSampleMacros(const std::string& folder, const char* extension) {
    const std::pair<const char*, const char*> macros[] = {
        {"Equaliser", "Description: two-band equaliser\r\n"},
        {"Compressor", "Description: level compressor with make-up gain\r\n"},
        {"Delay Line", "Description: delay of up to one second\r\n"}};
    for (const auto& [name, description] : macros) {
        std::unique_ptr<CBigSymbol> body = sampleBody();
        body->m_name = name;
        body->m_description = description;
        // The face shows the macro's own name.
        SmartPtr<CDiagramSymbol> face(new CDiagramSymbol);
        CQtMeasureDC dc;
        face->AttachBigSymbol(body.get(), &dc, 6.0f, 6.0f, "");
        body->SetFace(face.get());
        const std::vector<BYTE> bytes = WriteMacroFile(*body);
        std::ofstream(folder + "/" + name + "." + extension, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

constexpr const char* kSampleScript =
    "' Doubles the low shelf's corner while it stays below the high one.\r\n"
    "Sub Main()\r\n"
    "    Dim corner\r\n"
    "    corner = VLD.GetMacVar(\"LowCorner\") * 2\r\n"
    "    If corner < VLD.GetMacVar(\"HighCorner\") Then\r\n"
    "        VLD.SetMacVar \"LowCorner\", corner\r\n"
    "    End If\r\n"
    "    VLD.SetMacVar \"Order\", 4\r\n"
    "End Sub\r\n";

// "VBA Script" on a parameter component of the sample macro.
std::unique_ptr<CVBEditDlg> scriptDialog(KTSymbol* component) {
    component->SetCode(kMacroParameter);
    auto dialog = std::make_unique<CVBEditDlg>(kSampleScript, sampleVarText());
    dialog->component = component;
    return dialog;
}


int save(QWidget& window, const char* path) {
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QApplication::processEvents();
    if (!vld::qt::SavePixmapFile(window.grab(), path)) {
        std::fprintf(stderr, "macro_windows: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram(vld::qt::ShowNoticeBox);
    // An option it does not know opens nothing: the user learns the ones there are. The command
    // line is read before the window system starts, so usage needs no display.
    const std::string first = argc > 1 ? argv[1] : "";
    const bool known = first.empty() || first == "--helper" || first == "--pick" || first == "--browse" ||
                       first == "--script" || first == "--adjport" || first == "--screenshot";
    if (first == "--help" || !known || (first == "--screenshot" ? argc != 4 : argc > 2)) {
        std::fprintf(first == "--help" ? stdout : stderr,
                     "usage: macro_windows [--helper | --pick | --browse | --script | --adjport]\n"
                     "       macro_windows --screenshot overview|group|helper|pick|browse|script <file.png>\n");
        return first == "--help" ? 0 : 2;
    }
    QApplication app(argc, argv);
    app.setApplicationName("macro_windows");
    showMessageBoxes();
    SmartPtr<CDiagramSymbol> symbol = sampleSymbol();
    const bool helper = first == "--helper";

    if (argc > 1 && std::strcmp(argv[1], "--screenshot") == 0) {
        const std::string page = argv[2];
        if (page == "helper") {
            CString text = mainHelp();
            CMyEditDlg dialog(&text);
            QTextCursor cursor = dialog.Editor()->textCursor();
            cursor.movePosition(QTextCursor::End);
            dialog.Editor()->setTextCursor(cursor);
            return save(dialog, argv[3]);
        }
        if (page == "pick" || page == "browse") {
            QTemporaryDir folder;
            writeSampleMacros(vld::FileNameFromQt(folder.path()), page == "pick" ? "ktm" : "khm");
            if (page == "pick") {
                CPickPMDlg dialog("Filters", vld::FileNameFromQt(folder.path()));
                dialog.show();
                dialog.OnItemClicked(1);
                dialog.List()->setCurrentRow(1);
                return save(dialog, argv[3]);
            }
            CSymbolBrowselDlg dialog(folder.path(), "TAvix Macro Files (*.khm)");
            dialog.resize(900, 520);
            dialog.show();
            const QString file = folder.filePath("Equaliser.khm");
            dialog.selectFile(file);
            dialog.OnFileNameChange(file);
            return save(dialog, argv[3]);
        }
        if (page == "script") {
            SmartPtr<KTSymbol> component(new KTSymbol);
            auto dialog = scriptDialog(component.get());
            dialog->show();
            dialog->RunButton()->click();
            return save(*dialog, argv[3]);
        }
        CMacroIODlg dialog;
        configure(dialog, symbol.get());
        dialog.OnInitDialog();
        if (page == "group") dialog.ShowPage(1);
        else if (page != "overview") {
            std::fprintf(stderr, "macro_windows: no page %s\n", page.c_str());
            return 2;
        }
        return save(dialog, argv[3]);
    }

    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--pick" || mode == "--browse") {
        QTemporaryDir folder;
        writeSampleMacros(vld::FileNameFromQt(folder.path()), mode == "--pick" ? "ktm" : "khm");
        if (mode == "--pick") {
            CPickPMDlg dialog("Filters", vld::FileNameFromQt(folder.path()));
            if (dialog.exec() == QDialog::Accepted) std::printf("%s\n", dialog.chosenPath.filename().c_str());
            return 0;
        }
        CSymbolBrowselDlg dialog(folder.path(), "TAvix Macro Files (*.khm)");
        if (dialog.exec() == QDialog::Accepted)
            std::printf("%s\n", vld::FileNameFromQt(dialog.selectedFiles().value(0)).c_str());
        return 0;
    }
    if (mode == "--adjport") {
        const std::unique_ptr<CBigSymbol> body = mixerBody();
        CAdjPortDlg dialog;
        dialog.body = body.get();
        if (dialog.exec() != QDialog::Accepted) return 0;
        const char* groups[] = {"signal inputs", "parameter inputs", "signal outputs", "parameter outputs"};
        const int order[] = {2, 1, 4, 3};
        for (int i = 0; i < 4; ++i) {
            std::printf("%s:", groups[i]);
            for (const auto& port : body->Group(order[i])) std::printf(" %s", port->m_name.GetString());
            std::printf("\n");
        }
        return 0;
    }
    if (mode == "--script") {
        SmartPtr<KTSymbol> component(new KTSymbol);
        auto dialog = scriptDialog(component.get());
        if (dialog->exec() == QDialog::Accepted) std::printf("%s", dialog->code.GetString());
        return 0;
    }

    if (helper) {
        CString text = mainHelp();
        CMyEditDlg dialog(&text);
        if (dialog.exec() == QDialog::Accepted) std::printf("%s\n", text.GetString());
        return 0;
    }
    CMacroIODlg dialog;
    configure(dialog, symbol.get());
    if (dialog.exec() == QDialog::Accepted) std::printf("%s", dialog.varText.GetString());
    return 0;
}
