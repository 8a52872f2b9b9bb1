// Pictures of the shell's windows for the README, on whatever display Qt is given:
//   shell-shots <folder>
// writes build-pane.png (a compile's output and its task list), assign-dsp.png (an
// eight-processor device's sheet replicated on three processors) and find-replace-channels.png
// (the channel-count mode with a value typed); with the staged component folder also
// main-window.png (the studio's main window with its bars, a document and the Build pane).
#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "saveshot.h"
#include "vld/circuit/compiler.h"
#include "vld/shell/buildinfodlg.h"
#include "vld/shell/dspdlgs.h"
#include "vld/shell/frdlg.h"
#include "vld/shell/mainframe.h"
#include "vld/program_start.h"

namespace {

// A compile's problems as its document would hold them.
class Problems : public vld::shell::IBuildProblemSource {
public:
    // The last entry is the newest, so a problem has to be in the list before the output line that
    // reports it is appended. With no problems yet the answer is null, and the list keeps
    // ownership of what it returns.
    const CompileProblem* NewestProblem() const override { return list.empty() ? nullptr : list.back().get(); }
    CString SheetName(int sheet) const override {
        CString s;
        // Sheets count from 0 in the problems and from 1 in the text: Gain4, added with sheet 1,
        // reads Sheet2.
        s.Format("Sheet%d", sheet + 1);
        return s;
    }
    void ShowProblem(int, CODComponent*) override {}
    void Add(bool isError, int sheet, const char* name, const char* message) {
        auto p = std::make_unique<CompileProblem>();
        p->isError = isError;
        p->sheet = sheet;
        p->name = name;
        p->message = message;
        list.push_back(std::move(p));
    }
    std::vector<std::unique_ptr<CompileProblem>> list;
};

bool Save(QWidget& w, const QString& folder, const char* name) { return SaveShot(w, folder, name, "shell-shots"); }

}  // namespace

// The exit status is 2 for a wrong argument count, 1 when at least one picture could not be saved
// and 0 otherwise. The count is checked after QApplication is built, because Qt first takes its
// own options, such as -platform, out of argc.
int main(int argc, char** argv) {
    vld::StartProgram();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell-shots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Missing parent folders are made too, and an existing folder is left as it is.
    QDir().mkpath(folder);
    bool ok = true;

    // Declared before the bar so that it is destroyed after it: the pane is given only its
    // address.
    Problems problems;
    CMyBuildInfoBar bar;
    bar.setWindowTitle(QStringLiteral("Build"));
    bar.resize(760, 230);
    CBuildInfoDlg& pane = *bar.Dialog();
    pane.SetProblemSource(&problems);
    pane.ClearResults();
    pane.AppendOutput("---------      Compiling Circuit     --------\r\n", false);
    pane.AppendOutput("Sheet1: 14 components on processor DSP-1", false);
    problems.Add(false, 0, "Sum2", "Output port OUT1 is not connected");
    pane.AppendOutput("Warning: Sum2: Output port OUT1 is not connected", true);
    pane.AppendOutput("Sheet2: 9 components on processors DSP-2, DSP-3", false);
    problems.Add(true, 1, "Gain4", "Input port INP1 is not connected");
    pane.AppendOutput("Error: Gain4: Input port INP1 is not connected", true);
    problems.Add(true, 1, "Delay1", "Parameter Length out of range (1 to 4096)");
    pane.AppendOutput("Error: Delay1: Parameter Length out of range (1 to 4096)", true);
    pane.AppendOutput("Compile failed: 2 error(s), 1 warning(s)", false);
    pane.RenumberErrorLines();
    // ShowPage also flushes what AppendOutput queued, so the task list is filled without waiting
    // for the pane's timer.
    pane.ShowPage(vld::shell::CBuildInfoModel::kTaskListPage, true);
    // A picture that fails clears ok but does not stop the ones after it.
    ok &= Save(bar, folder, "build-pane.png");

    CApplyDspDlg dsp(0x00030015, true);
    ok &= Save(dsp, folder, "assign-dsp.png");

    vld::shell::CFindReplaceSettings channels(KTFindReplaceSettings::kChannels);
    channels.replaceHistory = {"2", "4", "8"};
    // The empty callback takes the place of the dialog's default, which would apply the settings
    // to the main frame's active document.
    CFRDlg fr(channels, nullptr, [](const KTFindReplaceSettings&) {});
    fr.ScopeButton(1)->setChecked(true);
    fr.show();
    fr.ReplaceText()->setFocus();
    // The box opens with the replacement text held in its settings; clearing it first makes the
    // typed 16 the whole value and not an addition.
    fr.ReplaceText()->setEditText(QString());
    QTest::keyClicks(fr.ReplaceText(), QStringLiteral("16"));
    ok &= Save(fr, folder, "find-replace-channels.png");
    fr.hide();

    // The main window on the staging tree's component folder.
    const QByteArray stage = qgetenv("VLD_STAGE");
    // An unset variable and an empty one read alike here: the picture is skipped and the exit
    // status rests on the other three.
    if (!stage.isEmpty()) {
        CMainFrame::Environment env;
        env.componentFolder = std::filesystem::path(stage.toStdString()) / "CmpSym";
        env.installRoot = std::filesystem::path(stage.toStdString());
        CMainFrame frame(env);
        frame.resize(1180, 820);
        auto doc = std::make_unique<CKTDoc>();
        doc->SetPathName("/home/lab/circuits/GainChain.khx");
        doc->SetTitle("GainChain.khx");
        // The frame owns the document from here on, and doc is null.
        frame.AddDocument(std::move(doc));
        CBuildInfoDlg& out = *frame.GetBuildInfoDlg();
        out.AppendOutput("---------      Compiling Circuit     --------", false);
        out.AppendOutput("Sheet1: 6 components, 5 links", false);
        out.AppendOutput("Placing components on processor Main", false);
        out.AppendOutput("Compile complete: 0 error(s), 0 warning(s)", false);
        frame.UpdateCommandUI();
        ok &= Save(frame, folder, "main-window.png");
    }
    return ok ? 0 : 1;
}
