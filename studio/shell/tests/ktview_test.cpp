#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clipboard.h"
#include "vld/clock.h"
#include "vld/diagram/shapes.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/services.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/msgbox.h"
#include "vld/qt_clipboard.h"
#include "vld/saver_cases.h"
#include "vld/shell/dspdlgs.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/ktview.h"
#include "vld/shell/setupdlgs.h"
#include "vld/shell/sheetrules.h"
#include "vld/testing.h"

namespace {

using vld::circuit::testing::RecordingBoxes;
using namespace std::chrono_literals;

// A controller that notes the timers it is given, as the studio's editor uses them.
class TimerController : public CODController {
public:
    TimerController(CODViewport* owner, std::set<UINT_PTR>& ticks) : CODController(owner), m_ticks(ticks) {}
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_TIMER) m_ticks.insert(static_cast<UINT_PTR>(wParam));
        return CODController::OnWndMsg(message, wParam, lParam, result);
    }

private:
    std::set<UINT_PTR>& m_ticks;
};

// A document in its view inside a child window, made as the studio makes a new one.
struct Studio {
    explicit Studio(bool firstUpdate = true) {
        Make([this] { return doc->OnNewDocument() != FALSE; }, firstUpdate);
        EXPECT_TRUE(loaded);
    }
    // A file opened as the studio opens one: the view is there before the document reads it.
    explicit Studio(const std::filesystem::path& file) {
        Make([&] { return doc->OnOpenDocument(CString(file.string())) != FALSE; }, true);
    }
    ~Studio() {
        // The window goes first, as when a child window closes.
        frame.reset();
    }
    // Clears every mark of a change.
    void Clean() {
        doc->SetModifiedFlag(FALSE);
        for (int i = 0; i < doc->GetPageCount(); ++i) doc->GetPage(i)->model->SetModifiedFlag(FALSE);
        doc->SetChangedMark(FALSE);
    }
    QStringList Tabs() const {
        QStringList out;
        for (int i = 0; i < view->TabStrip()->count(); ++i) out << view->TabStrip()->tabText(i);
        return out;
    }
    CCmdUI Update(UINT id) const {
        CCmdUI ui;
        ui.m_nID = id;
        EXPECT_TRUE(view->OnShellUpdate(id, ui)) << id;
        return ui;
    }
    void AddRect(int page, CRect r) {
        SmartPtr<CODRectComponent> rect(new CODRectComponent);
        rect->Create(r.left, r.top, r.right, r.bottom);
        doc->GetPage(page)->model->AppendChild(rect.get());
    }
    std::unique_ptr<CKTDoc> doc;
    std::unique_ptr<QMdiSubWindow> frame;
    CKTView* view;
    bool loaded = false;

private:
    void Make(const std::function<bool()>& load, bool firstUpdate) {
        doc = std::make_unique<CKTDoc>();
        frame = std::make_unique<QMdiSubWindow>();
        view = new CKTView(*doc);
        frame->setWidget(view);
        loaded = load();
        frame->resize(900, 640);
        frame->show();
        if (firstUpdate) view->OnInitialUpdate();
    }
};

class KTViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg");
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
    }
    void TearDown() override {
        CKTDoc::SetProcessLister({});
        vld::shell::SetKTControllerFactory({});
    }
    // Runs the modal dialog the command opens: act gets it once it is up.
    template <class Dialog>
    static void WithDialog(std::function<void(Dialog&)> act) {
        QTimer::singleShot(0, [act] {
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
    }
    vld::testing::TempDir dir{"shell-ktview"};
    RecordingBoxes boxes;
};

TEST_F(KTViewTest, ANewDocumentStartsWithSheet0OnTheDetectedDevice) {
    CKTDoc probe;
    const bool found = probe.AutoDetectDevice();
    Studio s;
    EXPECT_EQ(s.Tabs(), QStringList{QStringLiteral("Sheet 0")});
    EXPECT_FALSE(s.doc->IsModified());
    EXPECT_FALSE(s.doc->GetChangedMark());
    EXPECT_FALSE(s.doc->GetTitle().str().ends_with('*'));
    if (found) {
        EXPECT_EQ(s.doc->GetDeviceWord(), probe.GetDeviceWord());
    }
    ASSERT_EQ(s.doc->GetPageCount(), 1);
    CKTViewport* current = s.view->CurrentViewport();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(s.doc->GetPage(0)->viewport.get(), current);
    EXPECT_NE(current->GetODController(), nullptr);
    EXPECT_EQ(current->GetModel(), s.doc->GetPageModel(0));
    // The preferences' default canvas; the canvas fills the window above the 25-pixel strip.
    EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasSize(), CSize(1023, 783));
    EXPECT_EQ(s.view->TabStrip()->height(), CKTView::kTabStripHeight);
    EXPECT_EQ(s.view->TabStrip()->width(), s.view->width());
    EXPECT_EQ(s.view->Host()->height(), s.view->height() - CKTView::kTabStripHeight);
    EXPECT_EQ(s.view->Margins().right.left, 1035);
    EXPECT_EQ(s.view->Margins().bottom.top, 783);
    EXPECT_EQ(s.view->TabFont().pixelSize(), 16);
    EXPECT_EQ(s.view->TabStrip()->objectName(), QStringLiteral("4102"));
    // The window closing takes the view and the canvases; the document's clean-up then leaves
    // its sheets alone.
    ASSERT_TRUE(s.doc->GetState() & CKTDoc::kNewDocument);
    s.frame.reset();
    EXPECT_FALSE(s.doc->GetState() & CKTDoc::kNewDocument);
    EXPECT_EQ(s.doc->GetView(), nullptr);
    EXPECT_EQ(s.doc->GetPage(0)->viewport, nullptr);
}

TEST_F(KTViewTest, DeleteAsksAndSelectsTheNeighbour) {
    Studio s;
    s.view->AddSheetNamed(CString());
    s.view->AddSheetNamed(CString());
    EXPECT_EQ(s.Tabs(), (QStringList{"Sheet 0", "Sheet 1", "Sheet 2"}));
    s.view->SelectTab(1);
    boxes.answers = {vld::ui::IDNO};
    EXPECT_TRUE(s.view->OnShellCommand(CKTView::ID_DELETE_SHEET));
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Are you sure you want to delete Sheet 1?"});
    EXPECT_EQ(s.Tabs().size(), 3);
    EXPECT_EQ(s.doc->GetPageCount(), 3);
    boxes.answers = {vld::ui::IDYES};
    s.Clean();
    s.view->OnShellCommand(CKTView::ID_DELETE_SHEET);
    EXPECT_EQ(s.Tabs(), (QStringList{"Sheet 0", "Sheet 2"}));
    EXPECT_EQ(s.view->TabStrip()->currentIndex(), 1);
    EXPECT_EQ(s.doc->GetCurrentPageIndex(), 1);
    EXPECT_EQ(s.view->CurrentViewport(), s.doc->GetPage(1)->viewport.get());
    EXPECT_TRUE(s.doc->IsModified());
    // The last of the tabs deleted: the first is selected.
    boxes.answers = {vld::ui::IDYES};
    s.view->OnShellCommand(CKTView::ID_DELETE_SHEET);
    EXPECT_EQ(s.Tabs(), QStringList{"Sheet 0"});
    EXPECT_EQ(s.doc->GetCurrentPageIndex(), 0);
    EXPECT_FALSE(s.Update(CKTView::ID_DELETE_SHEET).m_bEnabled);
    EXPECT_TRUE(s.Update(CKTView::ID_ADD_SHEET).m_bEnabled);
}

TEST_F(KTViewTest, DuplicateCopiesASheetAndLeavesTheClipboardAlone) {
    vld::qt::QtClipboard clipboard;
    AfxSetClipboard(&clipboard);
    QApplication::clipboard()->setText(QStringLiteral("the user's text"));
    {
        Studio s;
        for (int i = 0; i < 3; ++i) s.AddRect(0, CRect(100 + 200 * i, 100, 180 + 200 * i, 160));
        s.doc->GetPage(0)->processorMask = 0x00020002;
        s.view->SetCanvasSize(1500, 900, false);
        s.view->CurrentViewport()->SetMagnification(75, 75);
        s.Clean();
        s.view->OnShellCommand(CKTView::ID_DUPLICATE_SHEET);
        ASSERT_EQ(s.doc->GetPageCount(), 2);
        EXPECT_EQ(s.Tabs(), (QStringList{"Sheet 0", "Sheet 1"}));
        EXPECT_EQ(s.doc->GetCurrentPageIndex(), 1);
        const SheetPage& copy = *s.doc->GetPage(1);
        EXPECT_EQ(copy.model->GetChildCount(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(copy.model->GetChild(i)->GetBounds(), s.doc->GetPageModel(0)->GetChild(i)->GetBounds());
        EXPECT_EQ(copy.processorMask, 0x00020002u);
        EXPECT_EQ(copy.model->GetCanvasSize(), CSize(1500, 900));
        EXPECT_EQ(s.view->CurrentViewport()->GetMagnification(), CSize(75, 75));
        EXPECT_TRUE(s.doc->IsModified());
        // The source keeps its components.
        EXPECT_EQ(s.doc->GetPageModel(0)->GetChildCount(), 3);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the user's text"));
    }
    AfxSetClipboard(nullptr);
}

TEST_F(KTViewTest, SheetSetupAndAssignDsp) {
    Studio s;
    s.Clean();
    WithDialog<CPageSpec>([](CPageSpec& d) { d.reject(); });
    s.view->OnShellCommand(CKTView::ID_SHEET_SETUP);
    EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasSize(), CSize(1023, 783));
    EXPECT_FALSE(s.doc->IsModified());

    WithDialog<CPageSpec>([](CPageSpec& d) {
        d.NameEdit()->setText(QStringLiteral("Filter"));
        d.Option(vld::shell::PageSpecResult::kSetTo)->setChecked(true);
        d.WidthEdit()->setText(QStringLiteral("1200"));
        d.HeightEdit()->setText(QStringLiteral("800"));
        d.accept();
    });
    s.view->OnShellCommand(CKTView::ID_SHEET_SETUP);
    EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasSize(), CSize(1200, 800));
    EXPECT_EQ(s.Tabs(), QStringList{"Filter"});
    EXPECT_TRUE(s.doc->IsModified());

    // Assign DSP belongs to documents on several processors: eight of them here.
    s.doc->SetDeviceWord(0x0F0001);
    ASSERT_TRUE(s.Update(CKTView::ID_ASSIGN_DSP).m_bEnabled);
    s.Clean();
    std::uint32_t chosen = 0;
    WithDialog<CApplyDspDlg>([&chosen](CApplyDspDlg& d) {
        d.PrimaryList()->setCurrentIndex(3);
        d.accept();
        chosen = d.m_word;
    });
    s.view->OnShellCommand(CKTView::ID_ASSIGN_DSP);
    EXPECT_EQ(s.doc->GetPage(0)->processorMask, chosen);
    EXPECT_NE(chosen, 0x10001u);
    EXPECT_TRUE(s.doc->IsModified());
    const int image = vld::shell::SheetTabImage(2, chosen);
    EXPECT_EQ(s.view->TabStrip()->tabIcon(0).cacheKey(), vld::shell::SheetTabImages()[static_cast<std::size_t>(image)].cacheKey());
    // One processor: nothing to assign.
    s.doc->SetDeviceWord(0x010001);
    EXPECT_FALSE(s.Update(CKTView::ID_ASSIGN_DSP).m_bEnabled);
}

// The size typed in "Sheet Setup" is one the circuit file keeps: the saved document opens with
// the same canvas, nothing repaired and nothing to tell.
TEST_F(KTViewTest, ASheetSizeTypedInSheetSetupOpensAgainAsSaved) {
    const auto path = dir / "sized.khx";
    struct Case {
        const char* width;
        const char* height;
        CSize kept;
    } cases[] = {
        {"1200", "800", CSize(1200, 800)},
        {"67108864", "67108865", CSize(67108864, 67108864)},
        {"2000000000", "-50", CSize(20000000, 50)},
        {"-50", "99999999", CSize(50, 67108864)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        {
            Studio s;
            WithDialog<CPageSpec>([&c](CPageSpec& d) {
                d.Option(vld::shell::PageSpecResult::kSetTo)->setChecked(true);
                for (auto [edit, text] : {std::pair{d.WidthEdit(), c.width}, std::pair{d.HeightEdit(), c.height}}) {
                    edit->selectAll();
                    QTest::keyClicks(edit, QString::fromLatin1(text));
                }
                d.accept();
            });
            s.view->OnShellCommand(CKTView::ID_SHEET_SETUP);
            EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasSize(), c.kept);
            ASSERT_TRUE(s.doc->OnSaveDocument(CString(path.string())));
        }
        boxes.shown.clear();
        Studio s(path);
        ASSERT_TRUE(s.loaded);
        EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasSize(), c.kept);
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_FALSE(s.doc->IsModified());
    }
}

TEST_F(KTViewTest, SwitchingSheetsKeepsTheModifiedFlagAndMarksTheTitle) {
    Studio s;
    s.view->AddSheetNamed(CString());
    s.doc->SetTitle("circuit.ktx");
    s.Clean();
    EXPECT_EQ(s.doc->GetTitle(), "circuit.ktx");
    CKTViewport* second = s.view->CurrentViewport();
    s.view->TabStrip()->setCurrentIndex(0);
    EXPECT_EQ(s.doc->GetCurrentPageIndex(), 0);
    EXPECT_EQ(s.view->CurrentViewport(), s.doc->GetPage(0)->viewport.get());
    EXPECT_NE(s.view->CurrentViewport(), second);
    EXPECT_FALSE(s.doc->IsModified());
    EXPECT_TRUE(s.doc->GetChangedMark());
    EXPECT_EQ(s.doc->GetTitle(), "circuit.ktx*");
    EXPECT_EQ(s.frame->windowTitle(), QStringLiteral("circuit.ktx*"));
    EXPECT_TRUE(s.doc->GetViewFlags() & CKTView::kViewActive);
    // Only the current sheet shows scroll bars, also when another sheet's canvas grows.
    EXPECT_FALSE(second->IsScrollBarVisible(TRUE) || second->IsScrollBarVisible(FALSE));
    s.doc->GetPageModel(1)->SetCanvasSize(CSize(5000, 5000));
    EXPECT_FALSE(second->IsScrollBarVisible(TRUE) || second->IsScrollBarVisible(FALSE));
    EXPECT_TRUE(s.view->CurrentViewport()->IsScrollBarVisible(FALSE));

    // A sheet that changes marks the titles stale; the next tick of the editor's clock shows it.
    s.Clean();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return s.frame->windowTitle() == QStringLiteral("circuit.ktx"); }, 30000));
    s.doc->GetPageModel(1)->SetModifiedFlag(TRUE);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return s.frame->windowTitle() == QStringLiteral("circuit.ktx*"); }, 30000));
    EXPECT_FALSE(s.doc->GetTitlesStale());

    // A right click on a tab that is not selected selects it.
    const QPoint other = s.view->TabStrip()->tabRect(1).center();
    QTest::mouseClick(s.view->TabStrip(), Qt::RightButton, {}, other);
    EXPECT_EQ(s.doc->GetCurrentPageIndex(), 1);
}

TEST_F(KTViewTest, CtrlWheelZoomsAndTheWheelAloneScrolls) {
    Studio s;
    CKTViewport* v = s.view->CurrentViewport();
    ASSERT_NE(v, nullptr);
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(100, 100);
        QWheelEvent event(at, s.view->Host()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.view->Host(), &event);
    };
    const CPoint origin = v->GetLogicalOrigin();
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(v->GetMagnification(), CSize(105, 105));
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(v->GetMagnification(), CSize(100, 100));
    EXPECT_EQ(v->GetLogicalOrigin(), origin);
    // The canvas is taller than the window: one notch down scrolls it.
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(v->GetMagnification(), CSize(100, 100));
    EXPECT_GT(v->GetLogicalOrigin().y, origin.y);
    EXPECT_EQ(v->GetLogicalOrigin().x, origin.x);
}

TEST_F(KTViewTest, DraggingATabMovesTheSheet) {
    vld::time::FakeClock clock;
    vld::time::ScopedClock installed(clock);
    Studio s;
    s.view->AddSheetNamed(CString("Filter"));
    s.view->AddSheetNamed(CString("Gain"));
    const std::vector<CKTModel*> before{s.doc->GetPageModel(0), s.doc->GetPageModel(1), s.doc->GetPageModel(2)};
    s.view->SelectTab(0);
    s.Clean();
    CMyTabCtrl* tabs = s.view->TabStrip();
    const QPoint press = tabs->tabRect(0).center(), drop = tabs->tabRect(2).center();
    QTest::mousePress(tabs, Qt::LeftButton, {}, press);
    clock.advance(400ms);
    QTest::mouseMove(tabs, drop);
    QTest::mouseRelease(tabs, Qt::LeftButton, {}, drop);
    EXPECT_EQ(s.Tabs(), (QStringList{"Filter 0", "Gain 0", "Sheet 0"}));
    EXPECT_EQ(s.doc->GetPageModel(0), before[1]);
    EXPECT_EQ(s.doc->GetPageModel(1), before[2]);
    EXPECT_EQ(s.doc->GetPageModel(2), before[0]);
    // The moved sheet stays the current one.
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(s.doc->GetCurrentPageIndex(), 2);
    EXPECT_EQ(s.view->CurrentViewport(), s.doc->GetPage(2)->viewport.get());
    EXPECT_TRUE(s.doc->IsModified());
}

TEST_F(KTViewTest, MacroDesignHasNoTabsAndItsOwnCanvas) {
    Studio s;
    CKTViewport* v = s.view->CurrentViewport();
    const CSize page(v->m_nPageWidth, v->m_nPageHeight);
    const CSize logical = v->GetLogicalSize();
    s.Clean();
    s.doc->EnterMacroDesignMode();
    EXPECT_TRUE(s.view->TabStrip()->isHidden());
    EXPECT_EQ(s.view->Host()->height(), s.view->height());
    EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasColor(), RGB(250, 250, 235));
    EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasSize(), vld::shell::MacroDesignCanvas(page, logical));
    // Nothing placed yet: nothing to save, and no "*".
    EXPECT_FALSE(s.doc->IsModified());
    EXPECT_EQ(s.doc->GetTitle().str().find('*'), std::string::npos);
    EXPECT_FALSE(s.frame->windowIcon().isNull());
}

// A new macro design saved with Ctrl+S as a macro file: the compile that saving runs makes the
// macro body from the sheet, and the file holds it with the design's ports. A design that
// gives no body is not saved and stays modified.
TEST_F(KTViewTest, SavingANewMacroDesignWritesItsBody) {
    vld::shell::InstallCTAvixController(nullptr);
    InstallMacroServices();
    struct Uninstall {
        ~Uninstall() { UninstallMacroServices(); }
    } uninstall;
    vld::circuit::testing::CircuitBuilder builder;
    ASSERT_TRUE(builder.Loaded());
    // The studio's frame with the staged component table.
    struct TableFrame : vld::circuit::testing::RecordingMainFrame {
        explicit TableFrame(const vld::circuit::testing::CircuitBuilder& b) : builder(b) {}
        const CmpSpec* GetCmpSpec(int code) const override { return builder.Table().GetCmpSpec(code); }
        const vld::circuit::testing::CircuitBuilder& builder;
    } frame(builder);
    frame.componentFolder = vld::circuit::testing::StagedComponentFolder();
    vld::circuit::testing::TableStudio studio(builder.Table());
    KTSetStudio(&studio);
    struct Unset {
        ~Unset() { KTSetStudio(nullptr); }
    } unset;
    Studio s;
    frame.documents = {s.doc.get()};
    s.doc->EnterMacroDesignMode();
    CKTModel& sheet = *s.doc->GetPageModel(0);
    KTSymbol* in = builder.Place(sheet, kMacroGroupIn, 40, 40);
    in->SetLabelText("In1", TRUE);
    KTSymbol* gain = builder.Place(sheet, vld::circuit::testing::kGain, 200, 40);
    ASSERT_NE(builder.Link(sheet, in, "OUT1", gain, "INP1"), nullptr);
    ASSERT_TRUE(s.doc->IsModified());

    const auto path = dir / "mine.khm";
    frame.fileAnswers = {CString(path.string())};
    s.doc->OnFileSave();
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(s.doc->IsModified());
    EXPECT_NE(std::find(frame.output.lines.begin(), frame.output.lines.end(), "Compile succeeded, 0 error(s), 0 warning(s)"),
              frame.output.lines.end());
    std::ifstream file(path, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::unique_ptr<CBigSymbol> body = ReadMacroFile(CString(path.string()), bytes);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->Group(2).size(), 1u);
    EXPECT_EQ(body->Group(2)[0]->m_name, CString("In1"));

    // A sheet that holds a macro gives no body: nothing is written, and the edits stay marked.
    Studio t;
    frame.documents = {t.doc.get()};
    t.doc->EnterMacroDesignMode();
    {
        CMeasuringDC dc;
        SmartPtr<CDiagramSymbol> macro(new CDiagramSymbol);
        ASSERT_TRUE(macro->AttachBigSymbol(body.get(), &dc, 6, 6, CString(path.string())));
        t.doc->GetPageModel(0)->AppendChild(macro.get());
    }
    const auto second = dir / "second.khm";
    frame.fileAnswers = {CString(second.string())};
    t.doc->SetModifiedFlag(TRUE);
    boxes.answers = {vld::ui::IDYES};  // to save on after the compile's errors, if it asks
    t.doc->OnFileSave();
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(t.doc->IsModified());
    const std::vector<std::string> told = boxes.Texts();
    EXPECT_NE(std::find(told.begin(), told.end(),
                        "The macro design could not be built into a macro, so it has not been saved.\n\n"
                        "Making page symbol with Macro symbol is not supported."),
              told.end());

    // The saved design edited so that it can no longer be a macro: its good body of the last
    // save is not written again as if it were the sheet; the file keeps it and the edits stay
    // marked. An empty design is no macro either, and the user is told why.
    const auto fileBytes = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<char> saved = fileBytes(path);
    Studio empty;
    empty.doc->EnterMacroDesignMode();
    const auto emptyPath = dir / "empty.khm";
    struct Case {
        const char* name;
        Studio& studio;
        std::filesystem::path file;
        const char* why;
    } cases[] = {
        {"a macro placed on a saved design", s, path, "Making page symbol with Macro symbol is not supported."},
        {"nothing placed", empty, emptyPath,
         "The macro design is empty: a macro is made of the components and group ports placed on its sheet."},
    };
    {
        CMeasuringDC dc;
        SmartPtr<CDiagramSymbol> macro(new CDiagramSymbol);
        ASSERT_TRUE(macro->AttachBigSymbol(body.get(), &dc, 6, 6, CString(path.string())));
        sheet.AppendChild(macro.get());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.documents = {c.studio.doc.get()};
        frame.fileAnswers = {CString(c.file.string())};
        c.studio.doc->SetModifiedFlag(TRUE);
        boxes.shown.clear();
        boxes.answers = {vld::ui::IDYES, vld::ui::IDYES};
        c.studio.doc->OnFileSave();
        EXPECT_TRUE(c.studio.doc->IsModified());
        ASSERT_FALSE(boxes.Texts().empty());
        EXPECT_EQ(boxes.Texts().front(),
                  std::string("The macro design could not be built into a macro, so it has not been saved.\n\n") + c.why);
    }
    EXPECT_EQ(fileBytes(path), saved);
    EXPECT_FALSE(std::filesystem::exists(emptyPath));
}

// A sheet whose processor word came damaged from a file (more than a processor number above
// bits 16 to 19) still gets one of the tab pictures.
TEST_F(KTViewTest, ADamagedProcessorWordStillPicksATabPicture) {
    const auto path = dir / "damaged.khx";
    for (DWORD word : {0x00110003u, 0x7FFF0100u}) {
        SCOPED_TRACE(word);
        {
            CKTDoc made;
            made.AddPage();
            made.SetDeviceWord(0x000A0001);  // main and auxiliary processors
            made.GetPage(0)->processorMask = word;
            ASSERT_TRUE(made.OnSaveDocument(CString(path.string())));
        }
        Studio s(path);
        ASSERT_TRUE(s.loaded);
        CKTDoc* doc = s.doc.get();
        CKTView* view = s.view;
        ASSERT_EQ(doc->GetDeviceFamily(), 1);
        ASSERT_EQ(view->TabStrip()->count(), 1);
        const int image = vld::shell::SheetTabImage(1, doc->GetPage(0)->processorMask);
        ASSERT_LT(image, vld::shell::kTabImageCount);
        EXPECT_EQ(view->TabStrip()->tabIcon(0).cacheKey(), vld::shell::SheetTabImages()[static_cast<std::size_t>(image)].cacheKey());
    }
}

// A file whose canvas or processor word was damaged opens repaired and marked changed, and the
// user is told once what was repaired; a sound file opens without a word. The repaired canvas
// is a new sheet's, shown from its origin.
TEST_F(KTViewTest, OpeningADamagedFileTellsWhatWasRepaired) {
    const auto path = dir / "repaired.ktx";
    const CSize newSheet = Studio().doc->GetPageModel(0)->GetCanvasSize();
    const RECT insideOut{100, 100, 50, 50};
    struct Case {
        const char* name;
        bool canvas;
        DWORD word;
        std::vector<std::string> told;
    } cases[] = {
        {"sound", false, 0x10001, {}},
        {"canvas", true, 0x10001,
         {"This file was damaged and has been repaired:\n    Sheet 1 (Sheet 0): its canvas\nSave it to keep the repair."}},
        {"both", true, 0x7FFF0100u,
         {"This file was damaged and has been repaired:\n    Sheet 1 (Sheet 0): its canvas\n    Sheet 1 (Sheet 0): its "
          "processor assignment\nSave it to keep the repair."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CKTDoc made;
            made.AddPage();
            made.GetPageModel(0)->SetSheetName("Sheet 0");
            made.SetDeviceWord(0x000A0001);
            made.GetPage(0)->processorMask = c.word;
            ASSERT_TRUE(made.OnSaveDocument(CString(path.string())));
        }
        if (c.canvas) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(0x18);
            file.write(reinterpret_cast<const char*>(&insideOut), sizeof insideOut);
        }
        boxes.shown.clear();
        Studio s(path);
        ASSERT_TRUE(s.loaded);
        EXPECT_EQ(boxes.Texts(), c.told);
        EXPECT_EQ(s.doc->IsModified() != FALSE, !c.told.empty());
        if (c.canvas) {
            EXPECT_EQ(s.doc->GetPageModel(0)->GetCanvasSize(), newSheet);
            EXPECT_EQ(s.view->CurrentViewport()->GetLogicalOrigin(), CPoint(0, 0));
        }
    }
}

// The shipped example with one float of a symbol's transform changed, as a damaged or crafted
// file holds it: a scale that carries the symbol out of the coordinate range is refused with
// the archive's message, and the next open works; a large scale the range still holds opens,
// and its view scrolls and zooms to the drawing's far end.
TEST_F(KTViewTest, ADocumentWhoseSymbolScaleLeavesTheCoordinateRangeIsRefused) {
    const auto example = vld::circuit::testing::StagedComponentFolder().parent_path() / "examples" / "ConstDisplay.ktx";
    std::ifstream in(example, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The Const's transform: a, b, c, d, dx, dy from offset 1107.
    constexpr std::size_t kA = 1107, kB = 1111, kD = 1119;
    ASSERT_GT(bytes.size(), kD + 4);
    float a = 0;
    std::memcpy(&a, bytes.data() + kA, 4);
    ASSERT_EQ(a, 1.0f) << "the example's layout changed";
    const struct {
        const char* name;
        std::size_t at;
        float value;
        bool opens;
    } cases[] = {
        {"a 3e7", kA, 3e7f, false},       {"d 3e7", kD, 3e7f, false},   {"b 3e7", kB, 3e7f, false},
        {"a 8.5e37", kA, 8.5e37f, false}, {"d -3e7", kD, -3e7f, false}, {"a 1e5", kA, 1e5f, true},
    };
    const auto path = dir / "crafted.ktx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> changed = bytes;
        std::memcpy(changed.data() + c.at, &c.value, 4);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(changed.data(), std::streamsize(changed.size()));
        boxes.shown.clear();
        {
            Studio s(path);
            EXPECT_EQ(s.loaded, c.opens);
            if (c.opens) {
                EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
                CKTViewport* v = s.view->CurrentViewport();
                ASSERT_NE(v, nullptr);
                for (int zoom : {v->m_nMinZoom, 100, v->m_nMaxZoom}) {
                    v->SetMagnification(zoom, zoom);
                    v->ScrollBy(INT_MAX / 2, INT_MAX / 2);
                    v->ScrollBy(INT_MIN / 2, INT_MIN / 2);
                    v->ScrollBy(INT_MAX / 2, 0);
                    QApplication::processEvents();
                }
            } else {
                std::string all;
                for (const std::string& t : boxes.Texts()) all += t;
                EXPECT_NE(all.find("Unexpected file format."), std::string::npos) << all;
            }
        }
        // The next open of a sound file works.
        boxes.shown.clear();
        Studio next(example);
        EXPECT_TRUE(next.loaded);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    }
}

TEST_F(KTViewTest, AnOpenedMacroFileShowsItsBodyAndPlacesSymbolsOnClick) {
    vld::shell::InstallCTAvixController(nullptr);
    InstallMacroServices();
    struct Uninstall {
        ~Uninstall() { UninstallMacroServices(); }
    } uninstall;
    const auto path = dir / "body.khm";
    {
        CBigSymbol body;
        for (const CRect& r : {CRect(40, 40, 120, 90), CRect(200, 40, 260, 120)}) {
            SmartPtr<CODRectComponent> rect(new CODRectComponent);
            rect->Create(r.left, r.top, r.right, r.bottom);
            ASSERT_TRUE(body.AddComponent(rect.get()));
        }
        const std::vector<BYTE> bytes = WriteMacroFile(body);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    Studio s(path);
    ASSERT_TRUE(s.loaded);
    CKTDoc* doc = s.doc.get();
    CKTView* view = s.view;
    ASSERT_TRUE(doc->IsMacroDesign());
    CKTModel* sheet = doc->GetPageModel(0);
    ASSERT_EQ(sheet->GetChildCount(), 2);
    std::set<std::pair<LONG, LONG>> corners;
    for (int i = 0; i < 2; ++i) corners.insert({sheet->GetChild(i)->GetBounds().left, sheet->GetChild(i)->GetBounds().top});
    EXPECT_EQ(corners, (std::set<std::pair<LONG, LONG>>{{40, 40}, {200, 40}}));
    auto* ctl = dynamic_cast<CTAvixController*>(view->CurrentViewport()->GetODController());
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->GetSelection().GetSize(), 2);

    // A symbol the document places waits for the click that puts it on the sheet.
    SmartPtr<CODRectComponent> symbol(new CODRectComponent);
    symbol->Create(0, 0, 30, 30);
    ASSERT_TRUE(view->PlaceSymbol(symbol.get()));
    EXPECT_EQ(sheet->GetChildCount(), 2);
    const QPoint at(300, 250);
    QTest::mouseClick(view->Host(), Qt::LeftButton, {}, at);
    ASSERT_EQ(sheet->GetChildCount(), 3);
    EXPECT_EQ(sheet->GetChild(2), symbol.get());
}

// The sample macros the studio's pictures are staged with open as a user opens them: the
// window shows the canvas from its top left corner, with every component and its title.
TEST_F(KTViewTest, SampleMacrosOpenWithEveryComponentInView) {
    const std::filesystem::path stage = vld::circuit::testing::StagedComponentFolder().parent_path();
    ASSERT_EQ(QProcess::execute(QString::fromStdString((stage / "tools" / "macro-files").string()),
                                {QString::fromStdString(dir.path().string())}),
              0);
    vld::shell::InstallCTAvixController(nullptr);
    CMainFrame::Environment env;
    env.componentFolder = vld::circuit::testing::StagedComponentFolder();
    env.installRoot = dir.path();
    CMainFrame frame(std::move(env));
    frame.resize(1000, 800);
    frame.show();
    for (const char* name : {"Gain Stage.khm", "Stereo Gain.khm", "Three Way Gain.khm"}) {
        SCOPED_TRACE(name);
        auto doc = std::make_unique<CKTDoc>();
        auto view = std::make_unique<CKTView>(*doc);
        ASSERT_TRUE(doc->OnOpenDocument(CString((dir / name).string())));
        CKTView* shown = view.get();
        CKTDoc* opened = vld::shell::ShowDocumentWindow(frame, std::move(doc), std::move(view));
        QCoreApplication::processEvents();
        ASSERT_TRUE(opened->IsMacroDesign());
        CKTViewport* canvas = shown->CurrentViewport();
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->GetLogicalOrigin(), CPoint(0, 0));
        const CRect visible(CPoint(0, 0), canvas->GetLogicalSize());
        CKTModel* sheet = opened->GetPageModel(0);
        ASSERT_GT(sheet->GetChildCount(), 0);
        for (int i = 0; i < sheet->GetChildCount(); ++i) {
            CRect r = sheet->GetChild(i)->GetBounds();
            r.NormalizeRect();
            EXPECT_TRUE(r.left >= visible.left && r.top >= visible.top && r.right <= visible.right &&
                        r.bottom <= visible.bottom)
                << i << ": " << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
        }
        frame.CloseDocument(opened);
    }
}

TEST_F(KTViewTest, TheRunTimeTooltipShowsOnlyWhileRunning) {
    Studio s;
    s.view->SetToolTipText(CString("Gain1 out = 0.5"));
    EXPECT_TRUE(s.view->CurrentToolTip().isEmpty());
    s.doc->SetStateBits(CKTDoc::kRunning);
    EXPECT_EQ(s.view->CurrentToolTip(), QStringLiteral("Gain1 out = 0.5"));
    QHelpEvent help(QEvent::ToolTip, QPoint(50, 50), s.view->Host()->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(s.view->Host(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Gain1 out = 0.5"));
    s.view->SetToolTipText(CString());
    EXPECT_TRUE(s.view->CurrentToolTip().isEmpty());
    QApplication::sendEvent(s.view->Host(), &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 30000));
    // Focus coming to the canvas and leaving it clears the text and follows the view-active flag.
    s.doc->SetViewFlags(0);
    s.view->SetToolTipText(CString("x"));
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(s.view->Host(), &in);
    EXPECT_TRUE(s.view->CurrentToolTip().isEmpty());
    EXPECT_TRUE(s.doc->GetViewFlags() & CKTView::kViewActive);
    s.view->SetToolTipText(CString("x"));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(s.view->Host(), &out);
    EXPECT_TRUE(s.view->CurrentToolTip().isEmpty());
    EXPECT_FALSE(s.doc->GetViewFlags() & CKTView::kViewActive);
}

// A plot drawn off screen lands where the window shows its place.
TEST_F(KTViewTest, AnOffscreenDrawingIsCopiedToItsPlace) {
    Studio s;
    CKTViewport* v = s.view->CurrentViewport();
    QApplication::processEvents();
    const CRect area(100, 100, 200, 160);
    std::unique_ptr<IWindowSurface> surface = s.view->CreateOffscreen(area);
    ASSERT_NE(surface, nullptr);
    surface->GetDC()->FillSolidRect(area, RGB(255, 0, 0));
    s.view->CopyOffscreen(*surface, area);
    CPoint centre = area.CenterPoint();
    v->LPtoDP(&centre, 1);
    EXPECT_EQ(s.view->Host()->Surface().pixelColor(centre.x, centre.y), QColor(255, 0, 0));
    // Outside the rectangle the window keeps what it showed.
    CPoint outside(area.right + 40, area.bottom + 40);
    v->LPtoDP(&outside, 1);
    EXPECT_NE(s.view->Host()->Surface().pixelColor(outside.x, outside.y), QColor(255, 0, 0));
    EXPECT_EQ(s.view->GetVisibleArea(), v->GetLogicalBounds());
}

TEST_F(KTViewTest, TimersReachTheSheetsController) {
    std::set<UINT_PTR> ticks;
    vld::shell::SetKTControllerFactory(
        [&ticks](CKTViewport& v) -> std::unique_ptr<CODController> { return std::make_unique<TimerController>(&v, ticks); });
    Studio s;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ticks.count(CKTView::kFastTimer) && ticks.count(CKTView::kSlowTimer); }, 30000));
}

TEST_F(KTViewTest, PrintingGivesEverySheetsPagesInOneDocument) {
    Studio s;
    s.view->AddSheetNamed(CString());
    s.view->AddSheetNamed(CString());
    CKTViewport* v = s.view->CurrentViewport();
    v->ComputePageSize();
    const int pw = v->m_nPageWidth, ph = v->m_nPageHeight;
    ASSERT_GT(pw, 0);
    ASSERT_GT(ph, 0);
    // Sheets whose drawings take 2, 1 and 3 pages across: something on the first page and on
    // the last.
    const int across[] = {2, 1, 3};
    for (int i = 0; i < 3; ++i) {
        s.view->SelectTab(i);
        s.view->SetCanvasSize(across[i] * pw, ph, false);
        const int x = (across[i] - 1) * pw + pw / 4;
        s.AddRect(i, CRect(pw / 4, ph / 4, pw / 2, ph / 2));
        s.AddRect(i, CRect(x, ph / 4, x + pw / 4, ph / 2));
    }
    const QString pdf = QString::fromStdString((dir / "sheets.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The printer's margins are the ones printed: those of the sheets' page set-up, as the print
    // commands prepare it.
    const CODPageSettings& set = v->GetODModel()->PageSettings();
    ASSERT_TRUE(set.m_dwFlags & PSD_INTHOUSANDTHSOFINCHES);
    const CRect m = set.GetMargins();
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(m.left / 1000.0, m.top / 1000.0, m.right / 1000.0, m.bottom / 1000.0),
                           QPageLayout::Inch);
    EXPECT_EQ(s.view->PrintSheets(printer), 6);
    std::ifstream in(pdf.toStdString(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    EXPECT_EQ(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).count(page), 6);
    // The sheets keep their views.
    EXPECT_EQ(s.view->CurrentViewport()->GetMagnification(), CSize(100, 100));
}

// A print into a file replaces it only once whole: a link planted at the new file's name, a
// leftover of a crashed print, a full disk or a file that is a link lose nothing, and a print
// that did not complete answers -1 with the reason.
TEST_F(KTViewTest, APrintIntoAFileNeverLosesIt) {
    Studio s;
    s.AddRect(0, CRect(20, 20, 120, 80));
    vld::testing::CheckSaverCases("sheets.pdf", "last week's print", [&](const std::filesystem::path& target) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(target.string()));
        std::string why;
        const int pages = s.view->PrintSheets(printer, &why);
        if (pages < 0) EXPECT_EQ(why, "The file could not be written: File too large.");
        return pages > 0;
    });
}

// The studio's way: a document read from a file shows its sheets in a child window of the
// main frame, and its window closes with the view going before the document.
TEST_F(KTViewTest, AnOpenedDocumentShowsItsSheets) {
    const auto path = dir / "three.ktx";
    {
        CKTDoc written;
        for (const char* name : {"Input", "Filter 2", "Output"}) {
            ASSERT_TRUE(written.AddPage());
            written.GetPageModel(written.GetPageCount() - 1)->SetSheetName(CString(name));
        }
        written.GetPage(1)->processorMask = 0x00020002;
        written.GetPageModel(2)->SetCanvasSize(CSize(1600, 1200));
        written.SelectPage(1);
        written.OnSaveDocument(CString(path.string()));
    }
    CMainFrame::Environment env;
    env.componentFolder = vld::circuit::testing::StagedComponentFolder();
    env.installRoot = dir.path();
    CMainFrame frame(std::move(env));
    frame.show();
    auto doc = std::make_unique<CKTDoc>();
    auto view = std::make_unique<CKTView>(*doc);
    ASSERT_TRUE(doc->OnOpenDocument(CString(path.string())));
    CKTView* shown = view.get();
    CKTDoc* opened = vld::shell::ShowDocumentWindow(frame, std::move(doc), std::move(view));
    ASSERT_EQ(frame.GetDocuments(), std::vector<CKTDoc*>{opened});
    EXPECT_TRUE(shown->IsLoaded());
    QStringList tabs;
    for (int i = 0; i < shown->TabStrip()->count(); ++i) tabs << shown->TabStrip()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Input", "Filter 2", "Output"}));
    EXPECT_EQ(shown->TabStrip()->currentIndex(), 1);
    EXPECT_EQ(opened->GetCurrentPageIndex(), 1);
    EXPECT_EQ(shown->CurrentViewport(), opened->GetPage(1)->viewport.get());
    EXPECT_EQ(opened->GetPage(1)->processorMask, 0x00020002u);
    for (int i = 0; i < 3; ++i) {
        auto* canvas = dynamic_cast<CKTViewport*>(opened->GetPage(i)->viewport.get());
        ASSERT_NE(canvas, nullptr) << i;
        // The sheets share the window: only the current one shows its scroll bars.
        EXPECT_EQ(canvas->IsScrollBarVisible(TRUE) || canvas->IsScrollBarVisible(FALSE), i == 1) << i;
    }
    // The canvas read from the file, not the new sheet's default.
    EXPECT_EQ(opened->GetPage(2)->viewport->GetVirtualSize(), CSize(1600, 1200));
    EXPECT_FALSE(opened->IsModified());
    // The frame's router reaches the view: with three sheets Delete is on.
    CCmdUI ui;
    frame.RouteUpdate(CKTView::ID_DELETE_SHEET, ui);
    EXPECT_TRUE(ui.m_bEnabled);
    frame.CloseDocument(opened);
    EXPECT_TRUE(frame.GetDocuments().empty());
}

}  // namespace

namespace {

// The diagram editor's keys reach the current sheet: the arrows nudge the selection, each
// way and back.
TEST_F(KTViewTest, ArrowKeysNudgeTheSelection) {
    Studio s;
    s.AddRect(0, CRect(100, 100, 140, 140));
    CODModel* model = s.doc->GetPage(0)->model.get();
    CODComponent* rect = model->GetChild(model->GetChildCount() - 1);
    CODController* controller = s.view->CurrentViewport()->GetODController();
    ASSERT_NE(controller, nullptr);
    controller->Select(rect);
    const CPoint start = rect->GetBounds().TopLeft();
    struct Case {
        Qt::Key key;
        int dx, dy;  // the sign of the move
    };
    const Case cases[] = {{Qt::Key_Left, -1, 0}, {Qt::Key_Right, 0, 0}, {Qt::Key_Up, 0, -1}, {Qt::Key_Down, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QTest::keyClick(s.view->Host(), c.key);
        const CPoint at = rect->GetBounds().TopLeft();
        EXPECT_EQ((at.x > start.x) - (at.x < start.x), c.dx);
        EXPECT_EQ((at.y > start.y) - (at.y < start.y), c.dy);
    }
}

// The tabs of the main window's host document show its own device while another document is
// active: the host document's family answers for the active one's, its pictures do not.
TEST_F(KTViewTest, TheTabsShowTheirOwnDocumentsDeviceWhileAnotherIsActive) {
    vld::circuit::testing::RecordingMainFrame main;
    Studio s;
    CKTDoc other;
    other.SetDeviceWord(0x000F0001);  // eight processors
    s.doc->SetDeviceWord(0x000A0001);  // a main processor and auxiliaries
    s.doc->GetPage(0)->processorMask = 0x00010001;
    main.host = s.doc.get();
    main.active = &other;
    ASSERT_EQ(s.doc->GetDeviceFamily(), 2) << "the host document answers with the active one's family";
    s.frame->resize(700, 500);  // a pane resize lays the tabs out again
    s.view->RefreshTabTexts();
    const int image = vld::shell::SheetTabImage(1, 0x00010001);
    EXPECT_EQ(s.view->TabStrip()->tabIcon(0).cacheKey(),
              vld::shell::SheetTabImages()[static_cast<std::size_t>(image)].cacheKey());
    main.host = nullptr;
    main.active = nullptr;
}

// The picture on a new document's first tab is that of the device the document found.
TEST_F(KTViewTest, TheFirstTabShowsTheDetectedDevice) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Studio s;
        const SheetPage* page = s.doc->GetPage(0);
        ASSERT_NE(page, nullptr);
        const int image = vld::shell::SheetTabImage(s.doc->GetDeviceFamily(), page->processorMask);
        EXPECT_EQ(s.view->TabStrip()->tabIcon(0).cacheKey(),
                  vld::shell::SheetTabImages()[static_cast<std::size_t>(image)].cacheKey());
    }
}

}  // namespace
