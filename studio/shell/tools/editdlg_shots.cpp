// Pictures of the studio's editing dialogs for the README, on whatever display Qt is given:
//   editdlg-shots <folder>            writes hardware-setup.png, parameters.png, data-table.png
//   editdlg-shots --run <dialog>      shows one of them (hardware, parameters, data-table) modally
//                                     and prints what OK handed back, to try them by hand
// The component table comes from $VLD_STAGE/CmpSym.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "saveshot.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/msgbox.h"
#include "vld/numtext.h"
#include "vld/shell/hwdlg.h"
#include "vld/shell/paramdlg.h"
#include "vld/shell/qdatadlg.h"
#include "vld/program_start.h"

namespace {

bool Save(QWidget& w, const QString& folder, const char* name) { return SaveShot(w, folder, name, "editdlg-shots"); }

vld::shell::HardwareSetup Hardware() {
    vld::shell::HardwareSetup h;
    h.devType = 3;
    h.devIndex = 1;
    h.rateCode = 3;
    h.timeSlices = 10;
    // The words are put together unsigned because bit 31 is set: this one is 0x80000001, the one
    // below 0x800A00FF.
    h.words[0] = int(0x80000000u | 0u << 16 | 1u);
    h.words[3] = int(0x80000000u | 10u << 16 | 0x00FFu);
    return h;
}

// A low-pass filter's taps for a few sets of coefficients.
vld::shell::DataTable Table() {
    vld::shell::DataTable t;
    t.kind = vld::shell::DataTable::kFIR;
    t.size = 4;
    t.index = 2;
    t.stringId = "LowPass";
    // Eight rows of five taps, stored row after row, so tap k of row r is at r * 5 + k. The cutoff
    // rises from 0.05 to 0.40 of the sampling rate.
    for (int r = 0; r < 8; ++r) {
        t.rowValues[std::size_t(r)] = float(r + 1);
        const double fc = 0.05 * (r + 1);
        double sum = 0.0;
        double taps[5];
        for (int k = 0; k < 5; ++k) {
            const double x = k - 2.0;
            // The centre tap, k = 2, takes the limit 2 * fc, as the formula would divide zero by
            // zero there.
            taps[k] = x == 0.0 ? 2.0 * fc : std::sin(2.0 * M_PI * fc * x) / (M_PI * x);
            sum += taps[k];
        }
        // Needs the finished sum, hence a second loop. Dividing by it brings the row's taps to a
        // total of 1, apart from rounding to four decimals: row 0 becomes 0.1934, 0.2033, 0.2067,
        // 0.2033, 0.1934, which adds up to 1.0001.
        for (int k = 0; k < 5; ++k) t.values[std::size_t(r * 5 + k)] = float(std::round(taps[k] / sum * 1e4) / 1e4);
    }
    return t;
}

}  // namespace

// Returns 0 when done, 1 when a dialog is not accepted or a picture cannot be saved, and 2 for
// wrong arguments. The sample symbol, table and hardware setup serve both modes.
int main(int argc, char** argv) {
    vld::StartProgram();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: editdlg-shots <folder> | --run hardware|parameters|data-table\n");
        return 2;
    }
    CCmpSpecTable specs;
    std::vector<CString> messages;
    // With VLD_STAGE unset the path is just CmpSym, looked up in the current directory.
    specs.LoadComponentSpecs(std::filesystem::path(qgetenv("VLD_STAGE").toStdString()) / "CmpSym", messages);
    const int code = 0x10C8;  // SpikeDetect
    KTSymbol symbol;
    symbol.SetCode(code);
    symbol.SetParCount(3);
    symbol.SetParameter(1, 2.0f);
    symbol.SetParameter(2, 0.25f);
    symbol.SetFormula(3, "{Thresh/10}");
    symbol.SetTSlice(2);
    symbol.SetLabelText("Spikes1", TRUE);
    ParamEdit::Context context;
    context.slices = 10;

    const std::string mode = argv[1];
    if (mode == "--run" && argc == 3) {
        // The dialogs' messages in boxes, as in the studio.
        vld::ui::setMessageBoxPresenter([](const std::string& text, const std::string& caption, unsigned) {
            QMessageBox::information(QApplication::activeModalWidget(), QString::fromStdString(caption),
                                     QString::fromStdString(text));
            // The box offers only OK, so the answer is IDOK whatever buttons the caller's flags
            // asked for.
            return int(vld::ui::IDOK);
        });
        const std::string which = argv[2];
        if (which == "hardware") {
            CHardwareDialog dialog;
            KTHardwareSettings s;
            vld::shell::SettingsFromSetup(Hardware(), s);
            bool changed = false;
            if (!dialog.DoModal(s, changed)) return 1;
            std::printf("changed %d type %d number %d rate code %d frequency %s slices %d\n", changed, s.deviceType,
                        s.deviceNumber, s.rateCode, vld::text::FormatG(s.frequency, 9).c_str(), s.timeSlices);
            // Only words that are not zero are printed, counted from 1, so config[3] appears as
            // word 4.
            for (std::size_t i = 0; i < s.config.size(); ++i)
                if (s.config[i]) std::printf("word %zu 0x%08X\n", i + 1, unsigned(s.config[i]));
        } else if (which == "parameters") {
            ParamEdit dlg(symbol, specs.GetCmpSpec(code), context);
            if (dlg.exec() != QDialog::Accepted) return 1;
            // The edited values are read back from symbol itself, whose parameters count from 1;
            // formula 0 is printed with the time slice.
            for (int n = 1; n <= 3; ++n)
                std::printf("PAR%d %s %s\n", n, vld::text::FormatG(symbol.GetParameter(n)).c_str(),
                            symbol.GetFormula(n).GetString());
            std::printf("name %s time slice %d %s\n", symbol.GetLabel().GetString(), symbol.GetTSlice(),
                        symbol.GetFormula(0).GetString());
        } else if (which == "data-table") {
            QData dlg(Table());
            if (dlg.exec() != QDialog::Accepted) return 1;
            // The dialog was given a temporary, so the edited table is fetched from it while it
            // still exists.
            const vld::shell::DataTable& t = dlg.Table();
            std::printf("kind %d size %d index %d rows %d values per row %d id %s\n", t.kind, t.size, t.index, t.rows,
                        t.valuesPerRow, t.stringId.c_str());
            // Ten values are the first two rows as long as a row keeps its five.
            for (int k = 0; k < 10; ++k) std::printf("%s ", vld::text::FormatG(t.values[std::size_t(k)]).c_str());
            std::printf("\n");
        } else {
            return 2;
        }
        return 0;
    }

    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Combined with &=, which does not short-circuit, so one failed picture does not stop the
    // others.
    bool ok = true;
    {
        // Each dialog has its own block and is destroyed before the next one is shown.
        BWDlg dlg(Hardware());
        dlg.Initialise();
        ok &= Save(dlg, folder, "hardware-setup.png");
    }
    {
        ParamEdit dlg(symbol, specs.GetCmpSpec(code), context);
        ok &= Save(dlg, folder, "parameters.png");
    }
    {
        QData dlg(Table());
        dlg.resize(560, 360);
        // Makes the cell in the second row and third column current before the picture is taken;
        // model indices count from 0.
        dlg.GridView()->setCurrentIndex(dlg.Model().index(1, 2));
        ok &= Save(dlg, folder, "data-table.png");
    }
    return ok ? 0 : 1;
}
