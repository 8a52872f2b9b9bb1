// The demo's window as its user drives it: keys typed into the canvas and the Edit menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "demo_window.h"

namespace {

class DemoWindowKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vld::qt::InstallQtScreenDC(); }
    void SetUp() override {
        buildSample(*model);
        window = std::make_unique<DemoWindow>(model, std::string());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_NE(window->Controller(), nullptr);
        canvas = window->centralWidget();
        canvas->setFocus();
    }
    void TearDown() override { window.reset(); }

    void SelectFirst() {
        window->Controller()->ClearSelection();
        window->Controller()->Select(model->GetChild(0));
        window->UpdateCommands();
    }
    int Count() const { return model->GetChildCount(); }
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(canvas, key, modifiers);
        QApplication::processEvents();
    }

    SmartPtr<CODModel> model{new CODModel};
    std::unique_ptr<DemoWindow> window;
    QWidget* canvas = nullptr;
};

// Both forms of each clipboard key reach its command.
TEST_F(DemoWindowKeys, ClipboardKeysCopyCutAndPaste) {
    const int before = Count();
    SelectFirst();
    Type(Qt::Key_C, Qt::ControlModifier);
    Type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 1);
    Type(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Count(), before + 2);

    SelectFirst();
    Type(Qt::Key_Insert, Qt::ControlModifier);
    Type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 3);

    SelectFirst();
    Type(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 2);
    Type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 3);
    SelectFirst();
    Type(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Count(), before + 2);
    Type(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Count(), before + 3);
}

// The Edit menu shows each command's key beside it.
TEST_F(DemoWindowKeys, TheEditMenuShowsTheKeys) {
    QMenu* edit = nullptr;
    for (QAction* a : window->menuBar()->actions())
        if (a->menu() && a->text().remove('&') == "Edit") edit = a->menu();
    ASSERT_NE(edit, nullptr);
    QStringList texts;
    for (QAction* a : edit->actions()) texts << a->text();
    for (const char* entry : {"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V",
                              "&Delete\tDel"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(entry))) << entry << " in " << texts.join(" | ").toStdString();
}

}  // namespace
