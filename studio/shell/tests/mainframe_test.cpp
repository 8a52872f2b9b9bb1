/*
 * Runs a real main frame on Qt and checks what a user would meet: tool bars, package buttons,
 * preferences, command routing, document windows, closing and the bus. A test builds its frame
 * with MakeFrame, acts through action triggers, Qt signals or direct calls, and reads the result
 * back from the frame, its documents or the settings. Modal dialogs are answered by a timer queued
 * before the call that opens them, message boxes by a presenter. Settings last as long as the
 * fixture, so a second frame in one test sees what a restart would load. Presenters and process
 * listers are shared by the process and must be put back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QListWidget>

#include "gain_macro.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/macros/qt/macrodialogs_qt.h"
#include "vld/macros/qt/pickdialogs.h"
#include "vld/macros/services.h"
#include "vld/measuring_dc.h"
#include "vld/msgbox.h"
#include "vld/settings.h"
#include "vld/shell/mainframe.h"
#include "vld/shell/paramdlg.h"
#include "vld/testing.h"

namespace {

using vld::circuit::testing::RecordingBoxes;
using namespace vld::shell;

// The temporary folder serves as both settings store and install root. It is a member, so it
// outlives the frames held in a test body, and whatever a frame stores while it closes still has a
// place to go.
class MainFrameTest : public ::testing::Test {
protected:
    // Runs before the body, so even the first frame reads its settings from the test's own files
    // and not from those of the user or of an earlier test.
    void SetUp() override { vld::testing::useSettingsFiles(dir / "HKLM.reg", dir / "HKCU.reg"); }
    // The frame gets a bus only when the caller passes one, so the other tests need no session
    // bus. Packages are looked for under the install root, so their folders must exist before this
    // call.
    std::unique_ptr<CMainFrame> MakeFrame(std::optional<QDBusConnection> bus = std::nullopt) {
        CMainFrame::Environment env;
        env.componentFolder = vld::circuit::testing::StagedComponentFolder();
        env.installRoot = dir.path();
        env.bus = bus;
        auto frame = std::make_unique<CMainFrame>(std::move(env));
        // Qt reports a child as visible only while its parents are shown, so the checks on bars,
        // docks and buttons depend on this.
        frame->show();
        return frame;
    }
    vld::testing::TempDir dir{"shell-mainframe"};
};

// The frame installs the macro windows and the studio's services they use, and takes them away.
TEST_F(MainFrameTest, MacroWindowsAndTheirServicesLiveWithTheFrame) {
    {
        // The frame lives in a block of its own, so its destructor has run before the null checks
        // below.
        auto frame = MakeFrame();
        EXPECT_NE(dynamic_cast<QtMacroDialogs*>(GetMacroDialogs()), nullptr);
        EXPECT_NE(dynamic_cast<QtParamTextEditors*>(GetParamTextEditors()), nullptr);
        // Documents and the compiler handle macro symbols.
        EXPECT_NE(dynamic_cast<CMacroDocumentServices*>(KTGetMacroServices()), nullptr);
        EXPECT_NE(dynamic_cast<CMacroCompileServices*>(KTGetCompileMacros()), nullptr);
        const std::vector<StandardIORecord> standard = frame->GetStandardIO();
        // Stops here on an empty list, since the first record is read two lines on.
        ASSERT_FALSE(standard.empty());
        EXPECT_EQ(standard.size(), frame->SpecTable().GetStandardIO().size());
        EXPECT_EQ(standard[0].fields[0], frame->SpecTable().GetStandardIO()[0].fields[0]);
    }
    // These pointers are global to the process. One left set after the frame has gone would point
    // at windows and services that died with it.
    EXPECT_EQ(GetMacroDialogs(), nullptr);
    EXPECT_EQ(GetParamTextEditors(), nullptr);
    EXPECT_EQ(KTGetMacroServices(), nullptr);
    EXPECT_EQ(KTGetCompileMacros(), nullptr);
}

TEST_F(MainFrameTest, ToolBarsCarryTheirTables) {
    auto frame = MakeFrame();
    EXPECT_GT(frame->SpecTable().Count(), 0);
    // Vectors compare element by element, so a bar with the right buttons in another order fails
    // too. The title in the message tells which bar it was.
    for (const ToolBarTable& t : ToolBarTables()) {
        const std::vector<UINT> want(t.buttons.begin(), t.buttons.end());
        EXPECT_EQ(frame->ToolBarCommands(t.id), want) << t.title;
    }
    // Without "VLDPM" there is no package bar and Components docks on the left.
    EXPECT_EQ(frame->ToolBar(kPackageBar), nullptr);
    EXPECT_EQ(frame->toolBarArea(frame->ToolBar(kComponentsBar)), Qt::LeftToolBarArea);
    EXPECT_EQ(frame->toolBarArea(frame->ToolBar(kFileBar)), Qt::TopToolBarArea);
    EXPECT_EQ(frame->toolBarArea(frame->ToolBar(kTriggerBar)), Qt::RightToolBarArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->BuildDock()), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(frame->BuildDock()->isVisible());
    // Being allowed in the bottom area alone means the user can't drag the pane to another side.
    EXPECT_EQ(frame->BuildDock()->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame->GetBuildOutput(), frame->GetBuildInfoDlg());
    EXPECT_EQ(KTGetMainFrame(), frame.get());
}

// At the size the studio opens with on a common screen, every bar shows all its buttons: the
// Components bar "Circuit Macros", its last, without the overflow arrow. A small screen bounds
// the size.
TEST_F(MainFrameTest, EveryToolBarShowsItsLastButtonAtTheOpeningSize) {
    auto frame = MakeFrame();
    const QRect screen(0, 0, 1280, 1024);
    const QSize opening = frame->OpeningSize(screen);
    // The size is laid at the origin, so this holds as long as it is at most 1280 wide and 1024
    // high.
    EXPECT_TRUE(screen.contains(QRect(QPoint(0, 0), opening)));
    frame->resize(opening);
    // Lets Qt carry out the resize and lay the bars out; before that the geometry read below would
    // be the old one.
    QApplication::processEvents();
    for (const ToolBarTable& t : ToolBarTables()) {
        SCOPED_TRACE(t.title);
        QToolBar* bar = frame->ToolBar(t.id);
        ASSERT_NE(bar, nullptr);
        // The widget the bar made for its last action. A bar that is too short hides such a widget
        // behind its overflow arrow, so it is checked for being visible and for lying inside the
        // bar. Its geometry is relative to the bar, hence the comparison with the bar's own rect.
        QWidget* last = bar->widgetForAction(frame->Action(t.buttons.back()));
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(last->isVisible());
        EXPECT_TRUE(bar->rect().contains(last->geometry()));
    }
    EXPECT_EQ(frame->ToolBar(kComponentsBar)->actions().back()->data().toUInt(), 33020u);
    // Here the screen is the limit in both directions, so the result is exactly the screen's size.
    EXPECT_EQ(frame->OpeningSize(QRect(0, 0, 800, 600)), QSize(800, 600));
}

TEST_F(MainFrameTest, PackagesWithPicturesGetButtonsAndMenuItems) {
    // A gets a folder but no picture, B gets both. Only B is expected in the list, though A has
    // used up an id.
    std::filesystem::create_directories(dir / "VLDPM" / "A");
    std::filesystem::create_directories(dir / "VLDPM" / "B");
    QImage picture(16, 16, QImage::Format_RGB32);
    // The grey ground should come out in the palette's button colour, while the red pixel at (5,
    // 5) must stay as it is. BMP keeps pixels exactly, so both can be compared without tolerance.
    picture.fill(qRgb(192, 192, 192));
    picture.setPixel(5, 5, qRgb(200, 0, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "VLDPM" / "B" / "tm.bmp").string()), "BMP"));
    auto frame = MakeFrame();
    ASSERT_EQ(frame->Packages().size(), 1u);
    const MacroPackageEntry& b = frame->Packages()[0];
    // Package ids go on over the process: B follows A, whatever frames listed packages before.
    EXPECT_GE(b.id, kFirstPackageId + 1);
    EXPECT_EQ(b.name, CString("B"));
    const QImage shown = b.bitmap.toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), frame->palette().color(QPalette::Button));
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(200, 0, 0));
    ASSERT_NE(frame->ToolBar(kPackageBar), nullptr);
    EXPECT_EQ(frame->ToolBarCommands(kPackageBar), (std::vector<UINT>{UINT(b.id)}));
    EXPECT_EQ(frame->toolBarArea(frame->ToolBar(kPackageBar)), Qt::LeftToolBarArea);
    // The Components menu lists the package after its own entries, "&Helpers" first.
    emit frame->ComponentsMenu()->aboutToShow();
    // Read only after the menu's signal that it is about to show, because the packages are listed
    // at that moment.
    const auto items = frame->ComponentsMenu()->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.front()->text(), "&Helpers");
    EXPECT_EQ(items.back()->text(), "B");
    EXPECT_EQ(items.back()->data().toUInt(), UINT(b.id));
}

// Answers the next modal dialog: act gets it when it is a Dialog; any other is closed and the
// test fails, so a dialog nobody expected never hangs the run.
template <class Dialog>
void AnswerModal(std::function<void(Dialog&)> act) {
    // The zero timer fires in the dialog's own event loop, so this must be called just before the
    // action that opens the dialog. The callback is copied into the timer, but what it captures by
    // reference must still exist when it runs. With no dialog open nothing happens and no failure
    // is reported, so callers check for themselves that their callback ran.
    QTimer::singleShot(0, [act] {
        QWidget* shown = QApplication::activeModalWidget();
        // A derived class matches as well, so asking for QDialog accepts whatever dialog is on
        // top.
        if (auto* dialog = dynamic_cast<Dialog*>(shown)) {
            act(*dialog);
        } else if (shown) {
            ADD_FAILURE() << "unexpected dialog " << shown->metaObject()->className();
            shown->close();
        }
    });
}

// A package's button and "Circuit Macros": on for a writable registered document that is no
// macro design. The button shows "Pick Macros" on the package's folder, "Circuit Macros" asks
// the application's macro file dialog; the chosen macro goes on the current sheet.
TEST_F(MainFrameTest, PackageButtonsAndCircuitMacrosPlaceMacrosOnTheCurrentSheet) {
    // The folder's name is also the package's name, and it comes back below as the caption of the
    // dialog.
    const std::filesystem::path folder = dir / "VLDPM" / "Amps";
    std::filesystem::create_directories(folder);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(qRgb(192, 192, 192));
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "tm.bmp").string()), "BMP"));
    auto frame = MakeFrame();
    // The macro files ask the frame's component table for their port types.
    vld::circuit::testing::CircuitBuilder builder;
    CMeasuringDC dc;
    WriteGainMacroFile(builder, dc, folder / "Twin.ktm", {"In1", "In2"});
    WriteGainMacroFile(builder, dc, folder / "Gain.ktm", {"In1"});
    ASSERT_EQ(frame->Packages().size(), 1u);
    const UINT id = static_cast<UINT>(frame->Packages()[0].id);
    constexpr UINT kCircuitMacros = 33020;
    // The actions take their state from UpdateCommandUI, so it runs before each look. Both
    // commands follow the same rule and are checked together.
    const auto enabled = [&](bool expected, const char* why) {
        frame->UpdateCommandUI();
        for (UINT command : {id, kCircuitMacros}) EXPECT_EQ(frame->Action(command)->isEnabled(), expected) << why << " " << command;
    };
    enabled(false, "no document");
    frame->AddDocument(std::make_unique<CKTDoc>());
    CKTDoc* doc = frame->GetActiveDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(frame->GetHostDocument(), doc);
    enabled(true, "a document");
    doc->SetAppReadOnly(TRUE);
    enabled(false, "read-only registered document");
    // Each state is undone before the next is set, so every "off" has a single cause.
    doc->SetAppReadOnly(FALSE);
    doc->SetStateBits(CKTDoc::kMacroDesign);
    enabled(false, "macro design");
    doc->ClearStateBits(CKTDoc::kMacroDesign);
    enabled(true, "a document again");

    // Without a current sheet the button opens nothing.
    bool opened = false;
    // Accepts any dialog and rejects it at once, so a wrongly opened one makes the test fail
    // instead of blocking it.
    AnswerModal<QDialog>([&](QDialog& dialog) {
        opened = true;
        dialog.reject();
    });
    frame->Action(id)->trigger();
    // Uses up the queued timer although no dialog came. Left pending, it would fire inside the
    // next dialog and reject that one.
    QApplication::processEvents();
    EXPECT_FALSE(opened);

    ASSERT_TRUE(doc->AddPage());
    // The commands work on the current sheet, so the page has to be selected before a macro can be
    // placed.
    ASSERT_TRUE(doc->SelectPage(0));
    CKTModel& sheet = *doc->GetPageModel(0);
    // The user looks at the first macro, then clicks the second and inserts it.
    QStringList listed;
    QString caption, shownFirst;
    // What the dialog shows is copied into locals while it is open, and the expectations are
    // checked after the trigger has returned.
    AnswerModal<CPickPMDlg>([&](CPickPMDlg& dialog) {
        caption = dialog.windowTitle();
        QListWidget* list = dialog.List();
        for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        // Without a preview the string stays empty, and the comparison with "Gain" below fails.
        shownFirst = dialog.Preview() ? list->item(dialog.selected)->text() : QString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTest::mouseClick(dialog.InsertButton(), Qt::LeftButton);
    });
    // Does not return until the dialog has closed; the queued answer runs inside this call.
    frame->Action(id)->trigger();
    EXPECT_EQ(caption, "Amps");
    // Names are expected in alphabetical order, although Twin was written first. The second item
    // is therefore Twin, and that is the file the placed macro must link to.
    EXPECT_EQ(listed, (QStringList{"Gain", "Twin"}));
    EXPECT_EQ(shownFirst, "Gain");
    ASSERT_EQ(sheet.GetChildCount(), 1);
    IKTMacroServices* macros = KTGetMacroServices();
    ASSERT_NE(macros, nullptr);
    CODComponent* placed = sheet.GetChild(0);
    ASSERT_TRUE(macros->IsMacroSymbol(placed));
    EXPECT_TRUE(macros->IsMacroDesignSymbol(placed)) << "a package's files are macro designs";
    EXPECT_EQ(macros->GetLinkedPath(placed).str(), (folder / "Twin.ktm").string());

    // Cancel places nothing.
    AnswerModal<CPickPMDlg>([](CPickPMDlg& dialog) { dialog.reject(); });
    // One macro was placed before, so the count has to stay at 1.
    frame->Action(id)->trigger();
    EXPECT_EQ(sheet.GetChildCount(), 1);

    // "Circuit Macros": the file the dialog answers, nothing when it is cancelled.
    std::optional<CString> answer = CString((folder / "Gain.ktm").string());
    int asked = 0;
    // Only the macro file dialog is supplied. Its function reads the answer by reference, so
    // resetting the variable later turns the same dialog into a cancelled one.
    frame->SetApplicationDialogs({{}, [&] {
                                      ++asked;
                                      return answer;
                                  },
                                  {},
                                  {},
                                  {}});
    frame->Action(kCircuitMacros)->trigger();
    ASSERT_EQ(sheet.GetChildCount(), 2);
    EXPECT_EQ(macros->GetLinkedPath(sheet.GetChild(1)).str(), (folder / "Gain.ktm").string());
    answer.reset();
    frame->Action(kCircuitMacros)->trigger();
    // Two calls show that the second trigger did reach the dialog, so the unchanged count below
    // comes from the cancel and not from a disabled command.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(sheet.GetChildCount(), 2);
}

TEST_F(MainFrameTest, ToolbarsTogglesAndResetRestoresTheCreationLayout) {
    {
        auto frame = MakeFrame();
        // With one bar hidden and the other shown, the toggle must flip each by itself: the
        // trigger bar appears while the file bar goes.
        frame->ToolBar(kTriggerBar)->hide();
        frame->OnToolbars();
        EXPECT_TRUE(frame->ToolBar(kTriggerBar)->isVisible());
        EXPECT_FALSE(frame->ToolBar(kFileBar)->isVisible());
        // The second toggle flips them back, so the trigger bar is due to be hidden again when the
        // reset below has to show it.
        frame->OnToolbars();
        EXPECT_TRUE(frame->ToolBar(kFileBar)->isVisible());
        // Adding a bar the window already has moves it to the new area.
        frame->addToolBar(Qt::BottomToolBarArea, frame->ToolBar(kFileBar));
        frame->OnResetToolbars();
        EXPECT_EQ(frame->toolBarArea(frame->ToolBar(kFileBar)), Qt::TopToolBarArea);
        EXPECT_TRUE(frame->ToolBar(kTriggerBar)->isVisible());
        // A moved layout is kept for the next start.
        frame->addToolBar(Qt::BottomToolBarArea, frame->ToolBar(kFileBar));
        frame->SaveApplicationStyle();
        // Checks only that something was stored. Whether it can be read back is shown by the next
        // frame.
        EXPECT_TRUE(vld::settings::readString(vld::settings::Hive::CurrentUser,
                                              "Software\\VLD\\TAvixEx\\TavixEx Section", "ApplicationStyle"));
    }
    auto again = MakeFrame();
    EXPECT_EQ(again->toolBarArea(again->ToolBar(kFileBar)), Qt::BottomToolBarArea);
    // The reset goes back to the layout the bars were created with, not to the saved one this
    // frame started from.
    again->OnResetToolbars();
    EXPECT_EQ(again->toolBarArea(again->ToolBar(kFileBar)), Qt::TopToolBarArea);
}

TEST_F(MainFrameTest, CustomizeHidesButtonsForTheNextStartToo) {
    // Takes the ids by value, so the full list stays intact for the check after the reset.
    const auto without = [](std::vector<UINT> ids, UINT gone) {
        std::erase(ids, gone);
        return ids;
    };
    const ToolBarTable* file = FindToolBar(kFileBar);
    const std::vector<UINT> all(file->buttons.begin(), file->buttons.end());
    {
        auto frame = MakeFrame();
        CCustomizeDlg dialog(*frame);
        // The categories in the sheet's order, each command with its check.
        ASSERT_EQ(dialog.Tree()->topLevelItemCount(), 6);
        QTreeWidgetItem* category = dialog.Tree()->topLevelItem(0);
        EXPECT_EQ(category->text(0), "File");
        EXPECT_EQ(category->childCount(), 16);
        QTreeWidgetItem* open = category->child(1);
        EXPECT_EQ(open->data(0, Qt::UserRole).toUInt(), 57601u);
        EXPECT_EQ(open->checkState(0), Qt::Checked);
        // The change reaches the frame as soon as the box is cleared, with no button to confirm
        // it.
        open->setCheckState(0, Qt::Unchecked);
        EXPECT_EQ(frame->ToolBarCommands(kFileBar), without(all, 57601));
        // Only the button leaves the bar. The action itself stays visible for anything else that
        // shows it.
        EXPECT_TRUE(frame->Action(57601)->isVisible());
        frame->SaveApplicationStyle();
    }
    auto again = MakeFrame();
    EXPECT_FALSE(again->IsButtonShown(kFileBar, 57601));
    EXPECT_EQ(again->ToolBarCommands(kFileBar), without(all, 57601));
    // The reset also brings back buttons hidden through the dialog, not just the places of the
    // bars.
    again->OnResetToolbars();
    EXPECT_EQ(again->ToolBarCommands(kFileBar), all);
}

TEST_F(MainFrameTest, DocksOnePaneBesideAnother) {
    auto frame = MakeFrame();
    auto* other = new QDockWidget(QStringLiteral("Other"), frame.get());
    // Starts on the left, so ending up at the bottom can only come from the call under test.
    frame->addDockWidget(Qt::LeftDockWidgetArea, other);
    DockBarNextTo(*frame, other, frame->BuildDock());
    EXPECT_EQ(frame->dockWidgetArea(other), Qt::BottomDockWidgetArea);
    QApplication::processEvents();
    // An equal top with a different left means side by side: stacked panes would differ in top,
    // and tabbed ones would share their left edge.
    EXPECT_EQ(other->geometry().top(), frame->BuildDock()->geometry().top());
    EXPECT_NE(other->geometry().left(), frame->BuildDock()->geometry().left());
}

TEST_F(MainFrameTest, PreferencesAreWrittenOnlyAsDefaults) {
    auto frame = MakeFrame();
    EXPECT_EQ(frame->GetPreferences(), Preferences{});
    EXPECT_EQ(frame->GetCompilerMiniDelay(), 1);
    // The extension is a static of the document class, so a preference changes it for the whole
    // process. Embedding the object file gives ".khx", not embedding it ".ktx".
    EXPECT_EQ(CKTDoc::GetCircuitExtension(), CString(".khx"));
    Preferences changed = frame->GetPreferences();
    changed.embedObjectFile = false;
    changed.minimiseDelay = false;
    // With false the change takes effect in the running frame, while the stored preferences below
    // are still the defaults.
    frame->ApplyPreferences(changed, false);
    EXPECT_EQ(CKTDoc::GetCircuitExtension(), CString(".ktx"));
    EXPECT_EQ(frame->GetCompilerMiniDelay(), 0);
    EXPECT_EQ(LoadPreferences(), Preferences{});
    frame->ApplyPreferences(changed, true);
    EXPECT_EQ(LoadPreferences(), changed);
}

// "Make Default" where nothing can be stored (a full disk) says so in a box of its own, not also
// as the run's notice, nor again when the frame's layout is not stored as it closes; once the
// disk has room, the preferences are stored.
TEST_F(MainFrameTest, MakeDefaultSaysWhenThePreferencesWereNotStored) {
    const vld::testing::HeardNotices heard;
    std::vector<std::string> boxes;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return vld::ui::IDOK;
    });
    Preferences changed;
    changed.sortComponents = true;
    {
        auto frame = MakeFrame();
        // Declared after the frame, so it is lifted before the frame is destroyed. While it lasts,
        // storing the preferences fails, and so does storing the layout on close.
        const vld::testing::FileSizeLimit full(64);
        frame->ApplyPreferences(changed, true);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("not stored as the default"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("File too large"), std::string::npos) << boxes[0];
        EXPECT_EQ(frame->GetPreferences(), changed) << "they apply all the same";
        // Nothing is to be stored here, so no second box may appear; the count is checked again
        // after the block.
        frame->ApplyPreferences(changed, false);
        EXPECT_TRUE(frame->close());
    }
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(heard.texts().empty()) << heard.texts().front();
    // The failed attempt must leave the stored preferences as they were.
    EXPECT_EQ(LoadPreferences(), Preferences{});

    auto frame = MakeFrame();
    frame->ApplyPreferences(changed, true);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(LoadPreferences(), changed);
    // The presenter holds the list of boxes by reference, so it is removed before that list goes
    // out of scope.
    vld::ui::setMessageBoxPresenter({});
}

TEST_F(MainFrameTest, TheRouterAsksTheDocumentAndDisablesWhatNobodyTakes) {
    auto frame = MakeFrame();
    // AddDocument returns the new window, or null when it made none, so the document is looked up
    // only after success.
    CKTDoc* doc = frame->AddDocument(std::make_unique<CKTDoc>())
                      ? frame->GetDocuments().back()
                      : nullptr;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(frame->GetActiveDocument(), doc);
    // Asks the router directly, without going through the actions. A fresh CCmdUI for each
    // question keeps an earlier answer from showing through.
    const auto enabled = [&](UINT id) {
        CCmdUI ui;
        frame->RouteUpdate(id, ui);
        return ui.m_bEnabled != FALSE;
    };
    EXPECT_TRUE(enabled(32839));
    doc->SetStateBits(CKTDoc::kCompiling);
    EXPECT_FALSE(enabled(32839));
    doc->ClearStateBits(CKTDoc::kCompiling);
    frame->SetMakerMode(false);
    EXPECT_FALSE(enabled(32839));
    EXPECT_FALSE(enabled(57603));
    frame->SetMakerMode(true);
    EXPECT_TRUE(enabled(57603));
    // The editor's own commands with no editor: off.
    EXPECT_FALSE(enabled(44545));
    EXPECT_TRUE(enabled(33109));
    // Carries the router's answers over to the actions, which must then agree with what was asked
    // directly above.
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(32839)->isEnabled());
    EXPECT_FALSE(frame->Action(44545)->isEnabled());
    // Find and replace needs the host document writable.
    EXPECT_TRUE(enabled(33082));
    doc->SetAppReadOnly(TRUE);
    EXPECT_FALSE(enabled(33082));
}

// The current document keeps its commands while the application is not active: a menu or a
// dialog has taken the focus, or no window manager gave it back after a click.
TEST_F(MainFrameTest, TheCurrentDocumentKeepsItsCommandsWhileTheApplicationIsInactive) {
    auto frame = MakeFrame();
    frame->AddDocument(std::make_unique<CKTDoc>());
    frame->AddDocument(std::make_unique<CKTDoc>());
    CKTDoc* second = frame->GetDocuments().back();
    QApplication::setActiveWindow(frame.get());
    frame->MdiArea()->setActiveSubWindow(frame->MdiArea()->subWindowList().back());
    QMenu* file = frame->menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    // Unlike exec, popup returns at once, so the test goes on with the menu open.
    file->popup(frame->mapToGlobal(QPoint(10, 10)));
    QEvent away(QEvent::ApplicationDeactivate);
    // Sent by hand, so the case does not depend on a window manager taking the focus away.
    QCoreApplication::sendEvent(qApp, &away);
    EXPECT_EQ(frame->GetActiveDocument(), second);
    frame->UpdateCommandUI();
    for (UINT id : {32839u, 57603u}) EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
    file->close();
}

// The Window menu lists the open documents after its arrangements, numbered, the active one
// checked; choosing one makes it the active document.
TEST_F(MainFrameTest, TheWindowMenuListsTheOpenDocuments) {
    auto frame = MakeFrame();
    frame->AddDocument(std::make_unique<CKTDoc>());
    frame->AddDocument(std::make_unique<CKTDoc>());
    const auto windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 2);
    frame->MdiArea()->setActiveSubWindow(windows.back());
    auto* menu = frame->findChild<QMenu*>(QStringLiteral("WindowMenu"));
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList texts;
    QList<QAction*> documents;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        texts << a->text();
        // Only the document entries can be checked, which sets them apart from the arrangements.
        if (a->isCheckable()) documents << a;
    }
    ASSERT_EQ(documents.size(), 2) << texts.join(u'|').toStdString();
    EXPECT_EQ(texts.mid(0, 2), (QStringList{"&Cascade", "&Tile"}));
    for (int i = 0; i < 2; ++i) {
        QString title = windows[i]->windowTitle();
        // Qt keeps this marker in a window title as the place for the sign of unsaved changes. The
        // menu shows the title without it, so the first entry is "&1 " followed by the plain
        // title.
        title.remove(QStringLiteral("[*]"));
        EXPECT_EQ(documents[i]->text(), QStringLiteral("&%1 %2").arg(i + 1).arg(title));
    }
    EXPECT_FALSE(documents[0]->isChecked());
    EXPECT_TRUE(documents[1]->isChecked());
    documents[0]->trigger();
    EXPECT_EQ(frame->GetActiveDocument(), frame->GetDocuments().front());
}

TEST_F(MainFrameTest, CloseRules) {
    auto frame = MakeFrame();
    frame->AddDocument(std::make_unique<CKTDoc>());
    frame->AddDocument(std::make_unique<CKTDoc>());
    auto docs = frame->GetDocuments();
    ASSERT_EQ(docs.size(), 2u);
    frame->GetActiveDocument()->SetStateBits(CKTDoc::kCompiling);
    // A compiling document refuses the close outright; the documents are not yet modified, so
    // there is nothing to ask.
    EXPECT_FALSE(frame->close());
    frame->GetActiveDocument()->ClearStateBits(CKTDoc::kCompiling);
    for (CKTDoc* d : docs) d->SetModifiedFlag(TRUE);
    RecordingBoxes boxes;
    // No for the first document and Cancel for the second. Both must remain, so a No may not drop
    // its document until every question has been answered.
    boxes.answers = {vld::ui::IDNO, vld::ui::IDCANCEL};
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->GetDocuments().size(), 2u);
    boxes.answers = {vld::ui::IDNO, vld::ui::IDNO};
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(frame->GetDocuments().empty());
}

// Closing the studio asks about each modified document with that document in front, so the
// question is never asked over another one.
TEST_F(MainFrameTest, ClosingAsksAboutEachDocumentWithItInFront) {
    auto frame = MakeFrame();
    std::vector<CKTDoc*> docs;
    for (const char* title : {"First", "Second", "Third"}) {
        auto doc = std::make_unique<CKTDoc>();
        doc->SetTitle(title);
        docs.push_back(doc.get());
        frame->AddDocument(std::move(doc));
    }
    // The third document is unmodified and is brought to the front, so each of the two questions
    // needs another document to be activated first.
    docs[0]->SetModifiedFlag(TRUE);
    docs[1]->SetModifiedFlag(TRUE);
    frame->MdiArea()->setActiveSubWindow(frame->MdiArea()->subWindowList().back());
    std::vector<std::pair<std::string, std::string>> asked;  // the question, the active document
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        const CKTDoc* active = frame->GetActiveDocument();
        std::string title = active ? active->GetTitle().str() : std::string("none");
        // Takes out the mark of unsaved changes, so the plain title can be searched for in the
        // question.
        std::erase(title, '*');
        asked.emplace_back(text, title);
        // The first question gets No and the next Cancel, so the close fails after two questions
        // and all three documents stay.
        return asked.size() == 1 ? vld::ui::IDNO : vld::ui::IDCANCEL;
    });
    EXPECT_FALSE(frame->close());
    vld::ui::setMessageBoxPresenter({});
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& [question, active] : asked)
        EXPECT_NE(question.find(active), std::string::npos) << question << " over " << active;
    EXPECT_EQ(frame->GetDocuments().size(), 3u);
    for (CKTDoc* d : docs) d->SetModifiedFlag(FALSE);
}

// Closing one document's window asks what closing the studio asks: Yes saves, No lets the
// document go, Cancel keeps the window and the document. The window's own close and its tab's
// close button and Ctrl+F4 go the same way; a Yes whose file dialog is cancelled keeps it too.
TEST_F(MainFrameTest, ClosingAModifiedDocumentsWindowAsksToSaveIt) {
    auto frame = MakeFrame();
    Preferences prefs = frame->GetPreferences();
    // Without the embedded object file the document extension is ".ktx", which the file names
    // below use.
    prefs.embedObjectFile = false;
    frame->ApplyPreferences(prefs, false);
    // One way of closing with its answer and the outcome. A case that is not named has only a
    // title and no path, so its Yes needs a file dialog first; it is expected neither to close nor
    // to write.
    struct Case {
        const char* how;
        bool named;
        int answer;
        bool closes, written;
    } cases[] = {
        {"close", true, vld::ui::IDCANCEL, false, false}, {"tab", true, vld::ui::IDCANCEL, false, false},
        {"close", true, vld::ui::IDNO, true, false},      {"tab", true, vld::ui::IDYES, true, true},
        {"close", false, vld::ui::IDYES, false, false},  {"Ctrl+F4", true, vld::ui::IDCANCEL, false, false},
        {"Ctrl+F4", true, vld::ui::IDNO, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.answer));
        // A '*' of the name is the name's own: only the trailing mark of changes is left out.
        const std::filesystem::path file = dir / ("doc*" + std::to_string(++n) + ".ktx");
        auto owned = std::make_unique<CKTDoc>();
        // Ownership moves to the frame, and the document may be gone after the close. The pointer
        // is then only compared with the open ones, and used again only if it is found among them.
        CKTDoc* doc = owned.get();
        doc->AddPage();
        if (c.named) doc->SetPathName(CString(file.string()));
        else doc->SetTitle("Untitled3");
        CChildFrame* window = frame->AddDocument(std::move(owned));
        ASSERT_NE(window, nullptr);
        doc->SetModifiedFlag(TRUE);
        RecordingBoxes boxes;
        boxes.answers = {c.answer};
        if (std::string(c.how) == "tab") {
            auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
            ASSERT_NE(tabs, nullptr);
            // Windows kept by earlier cases are still open, so the tab's index is looked up each
            // time.
            const int index = static_cast<int>(frame->MdiArea()->subWindowList().indexOf(window));
            ASSERT_GE(index, 0);
            emit tabs->tabCloseRequested(index);
        } else if (std::string(c.how) == "Ctrl+F4") {
            // The shortcut's action closes the active window, so this one has to be active first.
            frame->MdiArea()->setActiveSubWindow(window);
            auto* key = frame->findChild<QAction*>(QStringLiteral("CloseDocumentWindow"));
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->shortcut(), QKeySequence(QStringLiteral("Ctrl+F4")));
            key->trigger();
        } else {
            window->close();
        }
        // Closed windows are deleted later, by an event no running loop would deliver here.
        // Sending it now lets the frame's list of documents settle before it is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const std::string name = c.named ? file.filename().string() : "Untitled3";
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to " + name + "?"});
        const auto docs = frame->GetDocuments();
        const bool open = std::find(docs.begin(), docs.end(), doc) != docs.end();
        EXPECT_EQ(open, !c.closes);
        EXPECT_EQ(std::filesystem::exists(file), c.written);
        if (open) {
            EXPECT_TRUE(doc->IsModified());
            EXPECT_TRUE(frame->MdiArea()->subWindowList().contains(window));
        }
    }
    // The studio closing afterwards does not ask again for what was let go.
    RecordingBoxes boxes;
    // Four of the seven cases kept their document: the three cancelled ones and the untitled one.
    // Each is still modified, so exactly four questions are due.
    boxes.answers = {vld::ui::IDNO, vld::ui::IDNO, vld::ui::IDNO, vld::ui::IDNO};
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(boxes.shown.size(), 4u);
}

TEST_F(MainFrameTest, TabsShowThePathAndTheTimerScansForTheHost) {
    auto frame = MakeFrame();
    auto doc = std::make_unique<CKTDoc>();
    doc->SetPathName("/srv/circuits/gain.khx");
    frame->AddDocument(std::move(doc));
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabToolTip(0), "/srv/circuits/gain.khx");
    // A second document, and a path that changes, show in their tabs.
    auto second = std::make_unique<CKTDoc>();
    second->SetPathName("/srv/circuits/sum.ktx");
    frame->AddDocument(std::move(second));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabToolTip(1), "/srv/circuits/sum.ktx");
    // The path changes without the frame taking part; the tab picks it up at the next
    // UpdateCommandUI.
    frame->GetDocuments()[1]->SetPathName("/srv/circuits/renamed.ktx");
    frame->UpdateCommandUI();
    EXPECT_EQ(tabs->tabToolTip(1), "/srv/circuits/renamed.ktx");
    frame->MdiArea()->setActiveSubWindow(frame->MdiArea()->subWindowList().front());
    // A made-up process list keeps the result independent of what runs on the machine. It is a
    // static of the document class, so it is put back right after the scan.
    CKTDoc::SetProcessLister([] { return std::vector<std::string>{"bash", "tarnwell.exe"}; });
    frame->OnHostScanTimer();
    CKTDoc::SetProcessLister({});
    EXPECT_TRUE(frame->GetActiveDocument()->GetState() & CKTDoc::kHostOwnsDevice);
    EXPECT_EQ(frame->GetActiveDocPath(), CString("/srv/circuits/gain.khx"));
    EXPECT_EQ(frame->GetAppName(), CString("TAvIX_Ex"));
}

TEST_F(MainFrameTest, MakerModeAndTheDocumentAnswerOverTheBus) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
    auto frame = MakeFrame(bus);
    auto doc = std::make_unique<CKTDoc>();
    doc->SetPathName("/srv/circuits/gain.khx");
    frame->AddDocument(std::move(doc));
    // Bus messages arrive through the event loop, so the state is polled while the loop runs
    // instead of being read once.
    QTRY_VERIFY(frame->IsMakerMode());
    // A second connection under its own name acts as another program, so the messages really
    // travel over the bus.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("shell-other"));
    ASSERT_TRUE(other.isConnected());
    // The two numbers select the mode: (1, 0) switches it off and (0, 1) switches it on again.
    const auto send = [&](int w, int l) {
        QDBusMessage m = QDBusMessage::createSignal("/Studio", "com.veldane.TAvixEx.Studio", "MakerMode");
        m << w << l;
        other.send(m);
    };
    send(1, 0);
    QTRY_VERIFY(!frame->IsMakerMode());
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(57603)->isEnabled());
    EXPECT_FALSE(frame->Action(32839)->isEnabled());
    send(0, 1);
    QTRY_VERIFY(frame->IsMakerMode());
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(57603)->isEnabled());
    EXPECT_TRUE(frame->Action(32839)->isEnabled());
    // The document-information request answers the caller.
    QDBusMessage call = QDBusMessage::createMethodCall(bus.baseService(), "/Studio", "com.veldane.TAvixEx.Studio", "CopyData");
    // The length is given because the data contains zero bytes, which would otherwise end the
    // string early.
    call << 2u << QByteArray("\x01\x00\x00\x00", 4);
    // The frame that answers lives in this same thread. Waiting with the event loop running lets
    // it handle the call, where a plain block would hold it up until the 5000 ms are over.
    const QDBusMessage reply = other.call(call, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // A missing argument gives an empty block, so the searches below fail instead of reading past
    // the end.
    const QByteArray block = reply.arguments().value(1).toByteArray();
    EXPECT_TRUE(block.contains("TAvIX_Ex"));
    EXPECT_TRUE(block.contains("/srv/circuits/gain.khx"));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell-other"));
}

}  // namespace
