// The controller's menus as Qt menus: built from the tables, each command's state asked of the
// controller before the menu shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPageLayout>
#include <QPrinter>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "gesture_driver.h"
#include "vld/diagram/dialogs/measuresheet.h"
#include "vld/diagram/dialogs/qt_commands.h"
#include "vld/diagram/model.h"
#include "vld/diagram/pagesettings.h"
#include "vld/qt_file_names.h"
#include "vld/quiet_icons_check.h"
#include "vld/testing.h"

using vld::diagram::qt::QtCommandHost;

namespace {

QAction* find(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = find(*a->menu(), text)) return inner;
    }
    return nullptr;
}

class QtCommandsTest : public GestureTest {
public:
    void SetUp() override {
        GestureTest::SetUp();
        model->SetControlsDisabled(TRUE);
        ctl()->SetCommandHost(&commands);
        saved = QtCommandHost::s_menuShown;
        QtCommandHost::s_menuShown = [](QMenu& menu) {
            shown.clear();
            for (QAction* a : menu.actions()) shown.push_back(a->isSeparator() ? QString("-") : a->text());
            grid = find(menu, "&Grid") ? find(menu, "&Grid")->isChecked() : false;
            cutEnabled = find(menu, "Cu&t") && find(menu, "Cu&t")->isEnabled();
            QAction* hundred = find(menu, "&100%");
            hundredChecked = hundred && hundred->isChecked();
            visible = menu.isVisible();
        };
    }
    void TearDown() override {
        QtCommandHost::s_menuShown = saved;
        GestureTest::TearDown();
    }

    QtCommandHost commands{nullptr};
    void (*saved)(QMenu&) = nullptr;
    static inline std::vector<QString> shown;
    static inline bool grid = false, cutEnabled = false, hundredChecked = false, visible = false;
};

TEST_F(QtCommandsTest, ContextMenuShowsTheTableWithTheControllersStates) {
    view.m_bGridVisible = TRUE;
    view.SetMagnification(100, 100);
    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(static_cast<HWND>(&host)), at(0xFFFF, 0xFFFF));
    const std::vector<QString> viewport = {"Cu&t", "&Copy", "&Paste", "-", "Page &Bounds", "-", "&Grid",
                                           "S&nap to Grid", "&Angle Snap", "Gri&d Properties...", "-", "&Zoom",
                                           "De&fault Properties..."};
    EXPECT_EQ(shown, viewport);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(grid);
    EXPECT_TRUE(hundredChecked);
    EXPECT_FALSE(cutEnabled) << "nothing is selected";

    CTestBox* box = add(10, 10, 40, 40);
    ctl()->Select(box);
    view.m_bGridVisible = FALSE;
    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(static_cast<HWND>(&host)), at(120, 60));
    const std::vector<QString> component = {"Cu&t", "&Copy", "&Paste", "-", "&Order", "&Grouping", "Propertie&s..."};
    EXPECT_EQ(shown, component);
    EXPECT_TRUE(cutEnabled);
}

TEST_F(QtCommandsTest, EditorMenuBuildsEverySubmenu) {
    QMenu bar;
    QtCommandHost::FillMenu(bar, ODLoadMenu(IDR_OD_MENU));
    std::vector<QString> titles;
    for (QAction* a : bar.actions()) {
        ASSERT_NE(a->menu(), nullptr) << a->text().toStdString();
        titles.push_back(a->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"&Edit", "&View", "&Tools", "&Arrange"}));
    QtCommandHost::UpdateMenu(bar, ctl());
    QAction* select = find(bar, "&Select");
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->isChecked());
    EXPECT_FALSE(find(bar, "&Group")->isEnabled());
    EXPECT_EQ(find(bar, "&Zoom Normal")->data().toUInt(), ID_OD_ZOOM_NORMAL);
}

// ---- page set-up through the record ----

CGlobalBlock recordBlock(HGLOBAL h) {
    const auto* p = static_cast<const BYTE*>(GlobalLock(h));
    return p ? CGlobalBlock(p, p + GlobalSize(h)) : CGlobalBlock{};
}

short modeField(const CGlobalBlock& mode, std::size_t at) {
    short v = 0;
    if (mode.size() >= at + 2) std::memcpy(&v, mode.data() + at, 2);
    return v;
}

HGLOBAL modeBlock(short code, short orientation) {
    CGlobalBlock m(devmode::kSize, 0);
    std::memcpy(m.data() + devmode::kPaperSize, &code, 2);
    std::memcpy(m.data() + devmode::kOrientation, &orientation, 2);
    const HGLOBAL h = GlobalAlloc(GHND, m.size());
    std::memcpy(GlobalLock(h), m.data(), m.size());
    return h;
}

// The record becomes the printer's page layout and comes back the same, the paper found by
// its code (or, without one, by its size) and the device mode carrying code and orientation.
TEST(QtPageSetup, RecordsRoundTripThroughThePageLayout) {
    struct Case {
        const char* what;
        DWORD unit;
        short code, orientation;  // code 0: no device mode
        CSize paper;
        RECT margins;
        QPageSize::PageSizeId layoutPaper;
        bool landscape;
        short backCode;
    };
    const Case cases[] = {
        {"letter portrait", PSD_INTHOUSANDTHSOFINCHES, 1, 1, {8500, 11000}, {1000, 1000, 1000, 1000},
         QPageSize::Letter, false, 1},
        {"A4 landscape", PSD_INHUNDREDTHSOFMILLIMETERS, 9, 2, {29700, 21000}, {2000, 1500, 2500, 1000},
         QPageSize::A4, true, 9},
        {"A4 in inches", PSD_INTHOUSANDTHSOFINCHES, 9, 1, {8268, 11693}, {500, 500, 500, 500}, QPageSize::A4,
         false, 9},
        {"legal by size", PSD_INTHOUSANDTHSOFINCHES, 0, 0, {14000, 8500}, {250, 250, 250, 250}, QPageSize::Legal,
         true, 5},
        {"own size", PSD_INHUNDREDTHSOFMILLIMETERS, 0, 0, {10000, 15000}, {500, 500, 500, 500}, QPageSize::Custom,
         false, 256},
    };
    for (const Case& k : cases) {
        PAGESETUPDLG psd{};
        psd.lStructSize = sizeof psd;
        psd.Flags = k.unit | PSD_MARGINS;
        psd.hDevMode = k.code ? modeBlock(k.code, k.orientation) : 0;
        psd.ptPaperSize = POINT{k.paper.cx, k.paper.cy};
        psd.rtMargin = k.margins;
        QPrinter printer;
        QtCommandHost::PageLayoutFromRecord(psd, printer);
        const QPageLayout layout = printer.pageLayout();
        EXPECT_EQ(layout.pageSize().id(), k.layoutPaper) << k.what;
        EXPECT_EQ(layout.orientation() == QPageLayout::Landscape, k.landscape) << k.what;

        PAGESETUPDLG back{};
        back.Flags = psd.Flags;
        QtCommandHost::RecordFromPageLayout(printer, back);
        EXPECT_EQ(CSize(back.ptPaperSize.x, back.ptPaperSize.y), k.paper) << k.what;
        EXPECT_EQ(CRect(back.rtMargin), CRect(k.margins)) << k.what;
        ASSERT_NE(back.hDevMode, 0u) << k.what;
        const CGlobalBlock mode = recordBlock(back.hDevMode);
        ASSERT_EQ(mode.size(), devmode::kSize) << k.what;
        EXPECT_EQ(modeField(mode, devmode::kPaperSize), k.backCode) << k.what;
        EXPECT_EQ(modeField(mode, devmode::kOrientation), k.landscape ? 2 : 1) << k.what;
        EXPECT_EQ(modeField(mode, devmode::kSizeField), short(devmode::kSize)) << k.what;
        if (k.backCode == 256) {
            EXPECT_EQ(modeField(mode, devmode::kPaperWidth), 1000) << k.what << ": tenths of a millimetre";
            EXPECT_EQ(modeField(mode, devmode::kPaperLength), 1500) << k.what;
        }
        FreePageSetupBlocks(psd);
        FreePageSetupBlocks(back);
    }
}

// A widget that is also a window host, as the program's views are.
class WidgetHost : public QWidget, public vld::testing::FakeWindowHost {};

class QtPageSetupTest : public QtCommandsTest {
public:
    void SetUp() override {
        QtCommandsTest::SetUp();
        savedDialog = QtCommandHost::s_dialogShown;
    }
    void TearDown() override {
        QtCommandHost::s_dialogShown = savedDialog;
        QtCommandsTest::TearDown();
    }
    int (*savedDialog)(QDialog&) = nullptr;
    static inline QString paper;
    static inline QWidget* parent = nullptr;
};

// The paper and orientation picked in the dialog reach the model's page settings as the paper
// code, orientation and size, in the unit of the ruler.
TEST_F(QtPageSetupTest, TheDialogsChoiceReachesTheModel) {
    struct Case {
        const char* paper;
        bool landscape;
        WORD ruler;
        CSize size;
        short code;
    };
    const Case cases[] = {
        {"Legal", true, OD_INCHES, CSize(14000, 8500), 5},
        {"A4", false, OD_MILLIMETERS, CSize(21000, 29700), 9},
        {"A5", true, OD_CENTIMETERS, CSize(21000, 14800), 11},
    };
    for (const Case& k : cases) {
        paper = k.paper;
        static bool landscape;
        landscape = k.landscape;
        QtCommandHost::s_dialogShown = [](QDialog& d) {
            parent = d.parentWidget();
            QTimer::singleShot(0, &d, [&d] {
                auto* size = d.findChild<QComboBox*>("pageSizeCombo");
                auto* orientation = d.findChild<QRadioButton*>(landscape ? "landscape" : "portrait");
                if (size) size->setCurrentIndex(size->findText(paper));
                if (orientation) orientation->click();
                d.accept();
            });
            return d.exec();
        };
        view.GetRuler()->SetUnits(k.ruler);
        command(ID_FILE_PAGE_SETUP);
        const CODPageSettings& s = model->PageSettings();
        EXPECT_EQ(s.GetPaperSize(), k.size) << k.paper;
        ASSERT_TRUE(s.m_mode) << k.paper;
        EXPECT_EQ(modeField(*s.m_mode, devmode::kPaperSize), k.code) << k.paper;
        EXPECT_EQ(modeField(*s.m_mode, devmode::kOrientation), k.landscape ? 2 : 1) << k.paper;
        EXPECT_EQ(parent, nullptr) << "the view's window is no widget: the host's own (none) is the parent";
    }
    // Cancel leaves the settings as they were.
    const CODPageSettings before = model->PageSettings();
    QtCommandHost::s_dialogShown = [](QDialog&) { return int(QDialog::Rejected); };
    command(ID_FILE_PAGE_SETUP);
    EXPECT_TRUE(model->PageSettings() == before);
}

// Margins typed in millimetres come back as typed when Page Setup opens again, though the record
// keeps thousandths of an inch (60 mm are 2362 of them, 59.9948 mm); an OK that changes nothing
// leaves the record as it was.
TEST_F(QtPageSetupTest, MarginsTypedInMillimetresComeBackAsTyped) {
    view.GetRuler()->SetUnits(OD_INCHES);
    static const double typed[] = {60.0, 12.5, 25.4, 7.0};  // left, top, right, bottom
    static std::vector<double> reopened;
    QtCommandHost::s_dialogShown = [](QDialog& d) {
        QTimer::singleShot(0, &d, [&d] {
            auto* unit = d.findChild<QComboBox*>("unitCombo");
            if (unit) unit->setCurrentIndex(0);  // millimetres
            const char* names[] = {"leftMargin", "topMargin", "rightMargin", "bottomMargin"};
            for (std::size_t i = 0; i < 4; ++i)
                if (auto* field = d.findChild<QDoubleSpinBox*>(names[i])) field->setValue(typed[i]);
            d.accept();
        });
        return d.exec();
    };
    command(ID_FILE_PAGE_SETUP);
    const CODPageSettings set = model->PageSettings();
    EXPECT_EQ(set.GetMargins(), CRect(2362, 492, 1000, 276));

    QtCommandHost::s_dialogShown = [](QDialog& d) {
        QTimer::singleShot(0, &d, [&d] {
            auto* unit = d.findChild<QComboBox*>("unitCombo");
            if (unit) unit->setCurrentIndex(0);
            reopened.clear();
            for (const char* name : {"leftMargin", "topMargin", "rightMargin", "bottomMargin"})
                if (auto* field = d.findChild<QDoubleSpinBox*>(name)) reopened.push_back(field->value());
            d.accept();
        });
        return d.exec();
    };
    command(ID_FILE_PAGE_SETUP);
    EXPECT_EQ(reopened, std::vector<double>(std::begin(typed), std::end(typed)));
    EXPECT_TRUE(model->PageSettings() == set);
}

// An OK that changes nothing changes nothing, whatever unit the margins were shown in: the
// record's lengths stay though the dialog shows them rounded (60 mm are 2.36 in, 170 pt), a record
// without a device mode gains none, and the drawing is not marked changed.
TEST_F(QtPageSetupTest, AnOkThatChangesNothingLeavesTheDrawingUnchanged) {
    view.GetRuler()->SetUnits(OD_INCHES);
    CODPageSettings start;
    start.SetMargins(RECT{2362, 492, 1000, 276});
    model->SetPageSettings(start);
    ASSERT_FALSE(model->PageSettings().m_mode);
    static std::optional<QPageLayout::Unit> unit;
    const std::optional<QPageLayout::Unit> units[] = {std::nullopt, QPageLayout::Inch, QPageLayout::Point,
                                                      QPageLayout::Millimeter};
    for (const std::optional<QPageLayout::Unit>& shown : units) {
        unit = shown;
        QtCommandHost::s_dialogShown = [](QDialog& d) {
            QTimer::singleShot(0, &d, [&d] {
                auto* box = d.findChild<QComboBox*>("unitCombo");
                for (int i = 0; box && unit && i < box->count(); ++i)
                    if (box->itemData(i).value<QPageLayout::Unit>() == *unit) box->setCurrentIndex(i);
                d.accept();
            });
            return d.exec();
        };
        model->SetModifiedFlag(FALSE);
        command(ID_FILE_PAGE_SETUP);
        const int row = shown ? static_cast<int>(*shown) : -1;
        EXPECT_EQ(model->PageSettings().GetMargins(), CRect(2362, 492, 1000, 276)) << row;
        EXPECT_FALSE(model->PageSettings().m_mode) << row;
        EXPECT_FALSE(model->IsModified()) << row;
    }
}

// Every record length comes back from the page layout as it went, in both of the record's units,
// and is laid out with at most two decimals of a millimetre.
TEST(QtPageSetup, MarginsRoundTripThroughTheLayoutInHundredthsOfAMillimetre) {
    for (const DWORD unit : {DWORD(PSD_INTHOUSANDTHSOFINCHES), DWORD(PSD_INHUNDREDTHSOFMILLIMETERS)}) {
        PAGESETUPDLG psd{};
        psd.lStructSize = sizeof psd;
        psd.Flags = unit | PSD_MARGINS;
        psd.ptPaperSize = POINT{29700, 42000};
        psd.hDevMode = modeBlock(8, 1);  // A3
        QPrinter printer;
        for (LONG v = 0; v <= 4000; ++v) {
            psd.rtMargin = RECT{v, v / 2, v / 3, v / 4};
            QtCommandHost::PageLayoutFromRecord(psd, printer);
            const QMarginsF shown = printer.pageLayout().margins(QPageLayout::Millimeter);
            for (const double mm : {shown.left(), shown.top(), shown.right(), shown.bottom()})
                ASSERT_NEAR(mm * 100, std::round(mm * 100), 1e-6) << unit << " " << v << ": " << mm;
            PAGESETUPDLG back{};
            back.Flags = psd.Flags;
            QtCommandHost::RecordFromPageLayout(printer, back);
            ASSERT_EQ(CRect(back.rtMargin), CRect(psd.rtMargin)) << unit << " " << v;
            FreePageSetupBlocks(back);
        }
        FreePageSetupBlocks(psd);
    }
}

// Menus and dialogs belong to the owner window given; a dialog opened from a modal dialog
// belongs to that dialog.
TEST_F(QtPageSetupTest, PopupsBelongToTheOwnerWindow) {
    WidgetHost owner;
    QWidget own;
    QtCommandHost host{&own};
    static QWidget* menuParent;
    menuParent = nullptr;
    QtCommandHost::s_menuShown = [](QMenu& menu) { menuParent = menu.parentWidget(); };
    host.TrackPopupMenu(ODLoadMenu(IDR_OD_CONTEXT_MENU)[0].submenu, POINT{10, 10}, &owner, ctl());
    EXPECT_EQ(menuParent, &owner);
    host.TrackPopupMenu(ODLoadMenu(IDR_OD_CONTEXT_MENU)[0].submenu, POINT{10, 10}, nullptr, ctl());
    EXPECT_EQ(menuParent, &own) << "without an owner the host's own widget";

    static QtCommandHost* nested;
    static HWND nestedOwner;
    static std::vector<QWidget*> parents;
    static QWidget* outer;
    nested = &host;
    nestedOwner = &owner;
    parents.clear();
    QtCommandHost::s_dialogShown = [](QDialog& d) {
        parents.push_back(d.parentWidget());
        if (parents.size() == 1) {
            outer = &d;
            d.setWindowModality(Qt::ApplicationModal);
            d.show();
            CODZoomDlg inner;
            nested->RunZoomDialog(inner, nestedOwner);
            d.hide();
        }
        return int(QDialog::Rejected);
    };
    CODZoomDlg zoom;
    EXPECT_FALSE(host.RunZoomDialog(zoom, &owner));
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents[0], &owner);
    EXPECT_NE(parents[1], &owner);
    EXPECT_EQ(parents[1], outer) << "the open dialog owns the next";
}

// The save dialog starts with the name given and adds the chosen filter's extension to a name
// typed without one.
TEST_F(QtPageSetupTest, TheSaveDialogStartsWithTheNameAndAddsTheFiltersExtension) {
    const struct {
        const char* filter;
        const char* suffix;
    } suffixes[] = {{"KD2 Map File (*.kdm)", "kdm"}, {"All Files (*)", ""}, {"Pictures (*.bmp *.dib)", "bmp"},
                    {"Any (*.*)", ""}, {"Odd (*.k?m)", ""}, {"Plain", ""}};
    for (const auto& k : suffixes) EXPECT_EQ(QtCommandHost::DefaultSuffix(k.filter), k.suffix) << k.filter;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each showing answers with the next name, as a user types it and presses Enter.
    static std::vector<QString> answers, startNames, startFolders, shownSuffixes, filterLists;
    static QString title;
    QtCommandHost::s_dialogShown = [](QDialog& d) {
        auto& files = static_cast<QFileDialog&>(d);
        title = files.windowTitle();
        shownSuffixes.push_back(files.defaultSuffix());
        auto* edit = files.findChild<QLineEdit*>("fileNameEdit");
        startNames.push_back(edit ? edit->text() : QStringLiteral("<no name box>"));
        startFolders.push_back(files.directory().absolutePath());
        filterLists.push_back(files.nameFilters().join(u'|'));
        if (answers.empty()) {
            d.reject();
            return d.result();
        }
        files.selectFile(answers.front());
        answers.erase(answers.begin());
        d.accept();
        return d.result();
    };
    struct Case {
        QString start;                    // the path the caller offers
        std::vector<QString> typed;       // what the user enters, in turn
        QString saved;                    // what the dialog returns
        std::vector<QString> names;       // the name box at each showing
        std::vector<QString> folders;     // the folder listed at each showing
        std::vector<QString> filters;     // the list's filters at each showing
    };
    const QString d = QDir(dir.path()).absolutePath();
    const QString all = QStringLiteral("KD2 Map File (*.kdm)|All Files (*)");
    const Case cases[] = {
        // A pattern offered opens its folder with the name box empty; a name typed without
        // extension gets the filter's.
        {d + "/*.kdm", {d + "/m1"}, d + "/m1.kdm", {""}, {d}, {all}},
        {d + "/given.kdm", {d + "/given.kdm"}, d + "/given.kdm", {"given.kdm"}, {d}, {all}},
        // A wildcard entered filters the list and the dialog stays, empty, until a name comes;
        // the name gets the extension of the type chosen.
        {d + "/*.kdm", {d + "/n?.*", d + "/*.txt", d + "/m2"}, d + "/m2.kdm", {"", "", ""}, {d, d, d},
         {all, "n?.*|" + all, "*.txt|" + all}},
        // A name with brackets is a name.
        {d + "/*.kdm", {d + "/[1].kdm"}, d + "/[1].kdm", {""}, {d}, {all}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        answers = c.typed;
        startNames.clear();
        startFolders.clear();
        filterLists.clear();
        shownSuffixes.clear();
        QtCommandHost host{nullptr};
        CString path(c.start.toUtf8().constData());
        int filterIndex = 1;
        ASSERT_TRUE(host.AskSaveFile("Save KD2 Map File", "KD2 Map File (*.kdm)|*.kdm|All Files (*.*)|*.*||", path,
                                     filterIndex, nullptr));
        EXPECT_EQ(title, "Save KD2 Map File");
        for (const QString& suffix : shownSuffixes) EXPECT_EQ(suffix, "kdm");
        EXPECT_EQ(startNames, c.names);
        EXPECT_EQ(startFolders, c.folders);
        EXPECT_EQ(filterLists, c.filters);
        EXPECT_EQ(QString::fromUtf8(path.GetString()), c.saved);
        EXPECT_EQ(filterIndex, 1);
        EXPECT_TRUE(answers.empty());
    }
    // Cancel after a wildcard returns nothing.
    answers = {d + "/*.kdm"};
    QtCommandHost host{nullptr};
    CString path("*.kdm");
    int filterIndex = 1;
    EXPECT_FALSE(host.AskSaveFile("Save KD2 Map File", "KD2 Map File (*.kdm)|*.kdm||", path, filterIndex, nullptr));
    EXPECT_EQ(path, "*.kdm");
}

// A name that is not UTF-8 keeps its bytes through the save dialog: proposed, chosen, asked
// about before it is replaced (the dialog cannot find it under its text; No goes back to the
// dialog) and named in an error box. In sequence on one host.
TEST_F(QtPageSetupTest, TheSaveDialogKeepsANameOutsideUtf8AndAsksBeforeReplacingIt) {
    vld::testing::TempDir dir{"qt-save-names"};
    const std::string existing = (dir / "caf\xe9.kdm").string();
    vld::testing::writeFile(existing, "x");
    static int dialogs;
    static QStringList asked;
    static std::deque<int> answers;
    QtCommandHost::s_dialogShown = [](QDialog& d) {
        if (auto* box = dynamic_cast<QMessageBox*>(&d)) {
            asked << box->text();
            const int answer = answers.empty() ? int(QMessageBox::No) : answers.front();
            if (!answers.empty()) answers.pop_front();
            return answer;
        }
        ++dialogs;
        d.accept();
        return d.result();
    };
    QtCommandHost host{nullptr};
    const struct {
        std::string proposed;
        std::deque<int> answers;
        int dialogs;
        int asked;
    } rows[] = {
        {existing, {QMessageBox::No, QMessageBox::Yes}, 2, 2},
        {(dir / "\xd0\xbd\xd0\xbe\xd0\xb2\xd1\x8b\xd0\xb9 \xff.kdm").string(), {}, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.proposed);
        dialogs = 0;
        asked.clear();
        answers = row.answers;
        CString path(row.proposed);
        int filterIndex = 1;
        ASSERT_TRUE(host.AskSaveFile("Save KD2 Map File", "KD2 Map File (*.kdm)|*.kdm||", path, filterIndex, nullptr));
        EXPECT_EQ(path.str(), row.proposed);
        EXPECT_EQ(dialogs, row.dialogs);
        ASSERT_EQ(asked.size(), row.asked);
        for (const QString& q : asked) EXPECT_EQ(vld::FileNameFromQt(q), "caf\xe9.kdm already exists.\nDo you want to replace it?");
    }
    asked.clear();
    host.ShowError(CString("The picture could not be exported to " + existing), nullptr);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(vld::FileNameFromQt(asked[0]), "The picture could not be exported to " + existing);
}

// The save dialog lists a folder without reading its files (a read of a special file under
// /proc never ends, and the dialog with it).
TEST_F(QtPageSetupTest, TheSaveDialogNamesTypesWithoutReadingFiles) {
    static std::string faults;
    faults = "no file dialog opened\n";
    QtCommandHost::s_dialogShown = [](QDialog& d) {
        faults = vld::testing::quietIconsFaults(static_cast<QFileDialog&>(d).iconProvider());
        d.reject();
        return d.result();
    };
    QtCommandHost host{nullptr};
    CString path;
    int filterIndex = 1;
    EXPECT_FALSE(host.AskSaveFile("Save KD2 Map File", "KD2 Map File (*.kdm)|*.kdm||", path, filterIndex, nullptr));
    EXPECT_EQ(faults, "");
}

}  // namespace
