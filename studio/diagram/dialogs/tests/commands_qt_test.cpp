// The controller's menus as Qt menus: built from the tables, each command's state asked of the
// controller before the menu shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "gesture_driver.h"
#include "vld/diagram/dialogs/qt_commands.h"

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

}  // namespace
