// The scale/offset dialog's buttons and remembered choices, and the region type list.
#include <gtest/gtest.h>

#include <tuple>

#include "vld/msgbox.h"
#include "vld/trackmap/scaledialogs.h"

namespace {

using S = CScaleRegions;

// The table fixes the action code and factors behind each button. Offsets send the step in both
// factors whether or not Symmetric is ticked. A symmetric scale uses 5 or 6 and also fills both.
// Without the tick the vertical buttons use 7 and 8 and leave fx at 1, and the horizontal ones use
// 9 and 10 and leave fy at 1, so a step of 50 on Scale Up arrives as (1, 50).
TEST(ScaleRegions, EachButtonSendsItsActionWithTheStep) {
    struct Case {
        int button;
        bool symmetric;
        int step;
        int action;
        float fx, fy;
    };
    const Case cases[] = {
        {S::IDC_OFFSET_UP, true, S::IDC_X1, 0, 1, 1},       {S::IDC_OFFSET_DOWN, false, S::IDC_X10, 1, 10, 10},
        {S::IDC_OFFSET_LEFT, true, S::IDC_X50, 2, 50, 50},  {S::IDC_OFFSET_RIGHT, false, S::IDC_X50, 3, 50, 50},
        {S::IDC_SCALE_UP, true, S::IDC_X10, 5, 10, 10},     {S::IDC_SCALE_DOWN, true, S::IDC_X50, 6, 50, 50},
        {S::IDC_SCALE_UP, false, S::IDC_X50, 7, 1, 50},     {S::IDC_SCALE_DOWN, false, S::IDC_X1, 8, 1, 1},
        {S::IDC_SCALE_LEFT, false, S::IDC_X50, 9, 50, 1},   {S::IDC_SCALE_RIGHT, false, S::IDC_X10, 10, 10, 1},
    };
    for (const Case& c : cases) {
        // A fresh set of choices for each row, since the dialog takes them by reference and one
        // row's step or tick could otherwise reach the next.
        KDScaleChoices remembered;
        std::vector<std::tuple<int, int, float, float>> calls;
        S dlg(remembered, [&](int a, int about, float fx, float fy) { calls.emplace_back(a, about, fx, fy); });
        dlg.Initialize();
        dlg.SetSymmetric(c.symmetric);
        dlg.SetStep(c.step);
        dlg.Press(c.button);
        ASSERT_EQ(calls.size(), 1u) << c.button;
        // No row touches the centre/origin choice, so the expected value is the default, the
        // centre.
        EXPECT_EQ(calls[0], std::make_tuple(c.action, int(S::IDC_ON_CENTER), c.fx, c.fy)) << c.button << c.symmetric;
    }
    // Hidden while "Symmetric" is ticked, and then they send nothing.
    KDScaleChoices remembered;
    int calls = 0;
    S dlg(remembered, [&](int, int, float, float) { ++calls; });
    // With empty choices the dialog opens with Symmetric ticked, which is what hides the two
    // horizontal scale buttons here.
    dlg.Initialize();
    EXPECT_TRUE(dlg.IsHidden(S::IDC_SCALE_LEFT));
    EXPECT_TRUE(dlg.IsHidden(S::IDC_SCALE_RIGHT));
    EXPECT_FALSE(dlg.IsHidden(S::IDC_SCALE_UP));
    dlg.Press(S::IDC_SCALE_LEFT);
    EXPECT_EQ(calls, 0);
    dlg.SetSymmetric(false);
    EXPECT_FALSE(dlg.IsHidden(S::IDC_SCALE_LEFT));
}

TEST(ScaleRegions, TheFirstOpeningDefaultsAndLaterOnesRemember) {
    // Captured by reference, so changing it below switches the user's answer from No to Yes
    // without a new presenter.
    int answer = vld::ui::IDNO;
    std::vector<std::string> asked;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        asked.push_back(text);
        return answer;
    });
    // Outlives both dialogs: the first writes its choices here and the second reads them back in
    // Initialize.
    KDScaleChoices remembered;
    {
        S first(remembered, nullptr);
        first.Initialize();
        EXPECT_EQ(first.About(), S::IDC_ON_CENTER);
        EXPECT_EQ(first.Step(), S::IDC_X10);
        EXPECT_TRUE(first.Symmetric());
        first.SetAbout(S::IDC_ON_ORIGIN);
        first.SetStep(S::IDC_X50);
        first.SetSymmetric(false);
        EXPECT_FALSE(first.OnOK(RECT{10, 20, 300, 200}));  // No keeps the dialog open
        answer = vld::ui::IDYES;
        EXPECT_TRUE(first.OnOK(RECT{10, 20, 300, 200}));
    }
    // Each OnOK asks once, the refused one as well as the accepted one.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "These changes cannot be undone.  Continue?");
    S second(remembered, nullptr);
    second.Initialize();
    EXPECT_EQ(second.About(), S::IDC_ON_ORIGIN);
    EXPECT_EQ(second.Step(), S::IDC_X50);
    EXPECT_FALSE(second.Symmetric());
    EXPECT_EQ(remembered.window.left, 10);
    second.SetStep(S::IDC_X1);
    // Cancel stores the step and the window position too; what it drops is the edit, not the
    // dialog's own settings.
    second.OnCancel(RECT{1, 2, 3, 4});
    EXPECT_EQ(remembered.step, S::IDC_X1);
    EXPECT_EQ(remembered.window.left, 1);
    // The presenter holds references to this test's locals, so it has to go before they do.
    vld::ui::setMessageBoxPresenter({});
}

TEST(ChangeTypeDlg, TheListWithItsPreselectionOrTheProgramError) {
    CChangeTypeDlg dlg;
    // The texts and the index are the dialog's input and must be set before Initialize, which
    // builds the list from them.
    dlg.m_texts = {"VOID", "REGION-1", "REGION-2", "REGION-3"};
    dlg.m_index = 2;
    dlg.Initialize();
    EXPECT_EQ(dlg.Items().size(), 4u);
    EXPECT_EQ(dlg.Selection(), 2);
    dlg.Select(3);
    // OK returns the chosen index and also writes it to m_index, where the caller can read it
    // afterwards.
    EXPECT_EQ(dlg.OnOK(), 3);
    EXPECT_EQ(dlg.m_index, 3);
    CChangeTypeDlg empty;
    empty.m_index = 0;
    // With no texts there is nothing to choose from, and the list gets a single error line in
    // place of staying empty.
    empty.Initialize();
    EXPECT_EQ(empty.Items(), std::vector<std::string>{"Program Error."});
}

}  // namespace
