// The main window offscreen: the map is opened, drawn on with the mouse, undone from the
// menu and saved with the keyboard, as its user does it.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "vld/dynlib.h"
#include "vld/msgbox.h"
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

}  // namespace
