// The main window offscreen: the map is opened, drawn on with the mouse, undone from the
// menu and saved with the keyboard, as its user does it.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "vld/dynlib.h"
#include "vld/msgbox.h"
#include "vld/qt_printing.h"
#include "vld/testing.h"
#include "vld/trackmap/kdmapres.h"
#include "vld/trackmap/mainframe.h"

namespace {

namespace fs = std::filesystem;

class KDMapFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* stage = std::getenv("VLD_STAGE");
        ASSERT_NE(stage, nullptr);
        if (const char* old = std::getenv("VLD_HKCU_FILE")) oldHkcu = old;
        vld::testing::useSettingsFiles({}, dir / "HKCU.reg");
        vld::dynlib::setSearchFolder(fs::path(stage) / "lib64");
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return static_cast<int>(vld::ui::IDNO);
        });
        frame = std::make_unique<CMainFrame>();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override {
        frame.reset();
        vld::ui::setMessageBoxPresenter({});
        vld::dynlib::setSearchFolder({});
        if (!oldHkcu.empty()) vld::testing::useSettingsFiles({}, oldHkcu);
    }
    CKDMapModel* model() { return frame->Document().GetModel(); }
    QWidget* view() { return frame->Host(); }
    // A logical map point as a point of the view's widget.
    QPoint at(int x, int y) {
        POINT p{x, y};
        frame->View().Viewport().LPtoDP(&p, 1);
        return QPoint(p.x, p.y);
    }
    int regionCount() {
        int n = 0;
        for (int i = 0; i < model()->GetChildCount(); ++i)
            n += CKDMapModel::ParseRegionName(model()->GetChild(i)->GetName().str()) != 0;
        return n;
    }

    vld::testing::TempDir dir{"kdmap-frame"};
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::string> messages;
    std::string oldHkcu;
};

TEST_F(KDMapFrameTest, TheWindowIsBuiltFromItsTables) {
    EXPECT_EQ(frame->windowTitle(), "KDMap - untitled");
    for (UINT id : std::initializer_list<UINT>{ID_FILE_OPEN, ID_KD_SETTINGS, ID_KD_USE_DEFAULT_KD2, ID_KD_REGION_8, ID_KD_TARGETS, ID_APP_ABOUT})
        EXPECT_NE(frame->MenuAction(id), nullptr) << id;
    EXPECT_EQ(frame->PositionPane()->text(), "0,0");
    // The tracker commands are there for their bodies to come.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_KD_SETTINGS));
}

TEST_F(KDMapFrameTest, AMapIsOpenedDrawnOnUndoneAndSaved) {
    // A map made here: one region 5, saved by a second document.
    const std::string first = (dir / "made.kdm").string();
    {
        CKDMapDoc other;
        other.GetModel()->AddBoxRegion(5, 60, 60, 100, 80);
        ASSERT_TRUE(other.GetModel()->OnSaveMapFile(first));
    }
    frame->OpenMap(first);
    EXPECT_EQ(frame->windowTitle().toStdString(), "KDMap - " + first);
    EXPECT_EQ(regionCount(), 1);

    // The pointer over the picture shows where it is in camera pixels.
    QTest::mouseMove(view(), at(120, 400));
    EXPECT_EQ(frame->PositionPane()->text(), "(100,100)  ");

    // Region 2 drawn with the mouse: the pen from the tool bar, corners clicked, the last
    // double-clicked.
    frame->Command(ID_KD_REGION_1 + 1);
    const QPoint corners[] = {at(300, 200), at(400, 200), at(400, 300), at(300, 300)};
    for (std::size_t i = 0; i < std::size(corners); ++i) {
        if (i) QTest::mouseMove(view(), corners[i]);
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, corners[i]);
    }
    QTest::mouseDClick(view(), Qt::LeftButton, Qt::NoModifier, corners[3]);
    ASSERT_EQ(regionCount(), 2);
    frame->UpdateCommands();  // as when the program falls idle
    EXPECT_TRUE(frame->windowTitle().endsWith("*"));

    // Undo and Redo from the Edit menu.
    ASSERT_TRUE(frame->IsCommandEnabled(ID_EDIT_UNDO));
    frame->MenuAction(ID_EDIT_UNDO)->trigger();
    EXPECT_EQ(regionCount(), 1);
    frame->MenuAction(ID_EDIT_REDO)->trigger();
    EXPECT_EQ(regionCount(), 2);

    // Ctrl+S writes the map under its name; it reads back with both regions.
    QTest::keyClick(view(), Qt::Key_S, Qt::ControlModifier);
    frame->UpdateCommands();
    EXPECT_FALSE(frame->windowTitle().endsWith("*"));
    CKDMapDoc back;
    ASSERT_EQ(back.GetModel()->OnOpenMapFile(first), KD_OPEN_READ);
    std::vector<std::string> names;
    for (int i = 0; i < back.GetModel()->GetChildCount(); ++i)
        if (CKDMapModel::ParseRegionName(back.GetModel()->GetChild(i)->GetName().str()) != 0)
            names.push_back(back.GetModel()->GetChild(i)->GetName().str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"REGION-2", "REGION-5"}));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(KDMapFrameTest, ClosingAsksAndCancelKeepsTheWindow) {
    model()->AddBoxRegion(1, 60, 60, 40, 40);
    model()->SetModifiedFlag(TRUE);
    vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
        messages.push_back(text);
        return static_cast<int>(vld::ui::IDCANCEL);
    });
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(messages.back(), "Save changes?");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(regionCount(), 1);
}

TEST_F(KDMapFrameTest, TheMapPrintsAsThePageSettingsCutIt) {
    model()->AddBoxRegion(3, 100, 100, 200, 150);
    const std::string pdf = (dir / "map.pdf").string();
    // The map with its border is wider than the default page less its margins: two pages across.
    EXPECT_EQ(vld::qt::PrintViewToPdf(frame->View().Viewport(), QString::fromStdString(pdf)), 2);
    EXPECT_GT(fs::file_size(pdf), 0u);
}

TEST(KDMapShell, RegisteringWritesTheDesktopEntryAndTheMapType) {
    vld::testing::TempDir data{"kdmap-data"};
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ASSERT_TRUE(RegisterShellTypes("/opt/vld/bin/KDMap"));
    const std::string desktop = vld::testing::slurp(data / "applications/kdmap.desktop");
    EXPECT_NE(desktop.find("Exec=\"/opt/vld/bin/KDMap\" %f"), std::string::npos);
    EXPECT_NE(desktop.find("MimeType=application/x-kdmap;"), std::string::npos);
    const std::string mime = vld::testing::slurp(data / "mime/packages/kdmap.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.kdm\"/>"), std::string::npos);
    EXPECT_NE(mime.find("KDMap Document"), std::string::npos);
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
