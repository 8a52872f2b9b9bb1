/*
 * Checks the grid settings dialog without opening a window: its spacing limits, how typed text is
 * taken or refused, and the exchange of settings with a view. The first three tests hand strings
 * straight to Validate and then read the dialog's fields, so they need no fixture. The last one
 * uses the gesture fixture's view: LoadFrom fills the dialog from it, some fields change, and
 * StoreTo writes them back. Spacings are plain floats counted in the dialog's current unit.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "gesture_driver.h"
#include "vld/diagram/dialogs/griddlg.h"

// The limits stay the same lengths when the unit changes: 0.01 in x 25.4 = 0.254 mm and 12 in x
// 25.4 = 304.8 mm.
TEST(GridDialog, LimitsFollowTheUnitAndRefuseSpacingsOutsideThem) {
    CODGridDlg dlg;
    EXPECT_EQ(dlg.GetMinSpacing(), CODMeasure(OD_INCHES, 0.01f));
    EXPECT_EQ(dlg.GetMaxSpacing(), CODMeasure(OD_INCHES, 12.0f));
    dlg.SetUnits(OD_MILLIMETERS);
    EXPECT_EQ(dlg.GetMinSpacing().GetUnit(), OD_MILLIMETERS);
    EXPECT_NEAR(dlg.GetMinSpacing().GetValue(), 0.254f, 1e-5f);
    EXPECT_NEAR(dlg.GetMaxSpacing().GetValue(), 304.8f, 1e-3f);
    EXPECT_STREQ(dlg.GetUnitLabel(), "Millimeters");

    struct Case {
        const char* h;
        const char* v;
        bool taken;
    };
    // Both fields must pass. 300 lies under 304.8 and 305 just over it, while 0.1 falls below
    // 0.254. Blanks around a number are accepted; a unit suffix, an empty field and nan are not.
    for (const Case& k : {Case{"5", "2.5", true}, Case{" 10 ", "300", true}, Case{"0.1", "5", false},
                          Case{"5", "305", false}, Case{"abc", "5", false}, Case{"5", "", false},
                          Case{"5mm", "5", false}, Case{"nan", "5", false}}) {
        dlg.m_fHorzSpacing = 1.0f;
        dlg.m_fVertSpacing = 1.0f;
        CString message;
        EXPECT_EQ(dlg.Validate(k.h, k.v, message), k.taken ? TRUE : FALSE) << k.h << " " << k.v;
        if (k.taken) {
            EXPECT_NE(dlg.m_fHorzSpacing, 1.0f);
            continue;
        }
        // Refused: the dialog stays open with the values it had.
        EXPECT_EQ(message, CString("Please enter a number between 0.254 and 304.8.")) << k.h << " " << k.v;
        // Both fields are compared because a valid first one must not be stored when the second
        // fails, as with 5 and 305.
        EXPECT_EQ(dlg.m_fHorzSpacing, 1.0f);
        EXPECT_EQ(dlg.m_fVertSpacing, 1.0f);
    }
}

// A spacing field shows six digits: left as shown, it keeps the spacing exactly; typed over, it
// takes what was typed.
TEST(GridDialog, ASpacingLeftAsShownKeepsItsValue) {
    CODGridDlg dlg;
    dlg.m_fHorzSpacing = 1.0f / 12.0f;
    dlg.m_fVertSpacing = 10.0f / 3.0f;
    const CString horizontal = CODGridDlg::SpacingText(dlg.m_fHorzSpacing);
    // Parsing this text would give a float slightly below 1/12, so the exact comparisons that
    // follow hold only if unchanged text leaves the field alone.
    EXPECT_EQ(horizontal, "0.0833333");
    CString message;
    ASSERT_TRUE(dlg.Validate(horizontal, CODGridDlg::SpacingText(dlg.m_fVertSpacing), message)) << message;
    EXPECT_EQ(dlg.m_fHorzSpacing, 1.0f / 12.0f);
    EXPECT_EQ(dlg.m_fVertSpacing, 10.0f / 3.0f);
    ASSERT_TRUE(dlg.Validate(horizontal, "3.5", message)) << message;
    EXPECT_EQ(dlg.m_fHorzSpacing, 1.0f / 12.0f);
    EXPECT_EQ(dlg.m_fVertSpacing, 3.5f);
}

// The programs take the process locale from the environment: under a decimal comma the fields
// still show '.', and what they show is what they take.
TEST(GridDialog, TakesWhatItShowsUnderAnyProcessLocale) {
    // Copied at once, because the next setlocale call may overwrite the string this one returns.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the set-up installs the locale";
    CODGridDlg dlg;
    dlg.m_fHorzSpacing = 1.0f;
    dlg.m_fVertSpacing = 1.0f;
    const CString shown = CODGridDlg::SpacingText(0.25f);
    CString message;
    const BOOL typed = dlg.Validate("0.25", "1.5", message);
    const float horizontal = dlg.m_fHorzSpacing, vertical = dlg.m_fVertSpacing;
    // 20 exceeds the 12 inch limit. The message is built while the comma locale is still active,
    // so its "0.01" is tested too.
    const BOOL refused = dlg.Validate("20", "1", message);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(shown, "0.25");
    EXPECT_TRUE(typed);
    EXPECT_EQ(horizontal, 0.25f);
    EXPECT_EQ(vertical, 1.5f);
    EXPECT_FALSE(refused);
    EXPECT_EQ(message, CString("Please enter a number between 0.01 and 12."));
}

class GridDialogOnAView : public GestureTest {};

TEST_F(GridDialogOnAView, TheCommandReadsTheViewAndWritesItBack) {
    view.m_gridSpacingX = CODMeasure(OD_INCHES, 0.25f);
    view.m_gridSpacingY = CODMeasure(OD_INCHES, 0.5f);
    view.m_bGridVisible = 1;
    view.m_bSnapToGrid = 0;
    view.m_bAngleSnap = 1;
    view.m_gridColor = 0x123456;
    CODGridDlg dlg;
    dlg.LoadFrom(view);
    EXPECT_EQ(dlg.GetUnits(), view.GetRuler()->GetUnits());
    EXPECT_FLOAT_EQ(CODMeasure(dlg.GetUnits(), dlg.m_fHorzSpacing).In(OD_INCHES), 0.25f);
    EXPECT_FLOAT_EQ(CODMeasure(dlg.GetUnits(), dlg.m_fVertSpacing).In(OD_INCHES), 0.5f);
    EXPECT_EQ(dlg.m_bGridVisible, 1);
    EXPECT_EQ(dlg.m_bSnapToGrid, 0);
    EXPECT_EQ(dlg.m_bAngleSnap, 1);
    EXPECT_EQ(dlg.m_gridColor, COLORREF(0x123456));
    EXPECT_EQ(dlg.GetMinSpacing(), CODMeasure(dlg.GetUnits(), view.GetMinGridMeasure()));

    dlg.m_bSnapToGrid = 1;
    dlg.m_fHorzSpacing = CODMeasure(OD_INCHES, 1.0f).In(dlg.GetUnits());
    dlg.m_gridColor = 0xFF;
    // Emptied so that any entry found afterwards comes from StoreTo.
    host.ClearLog();
    dlg.StoreTo(view);
    EXPECT_EQ(view.m_bSnapToGrid, 1);
    EXPECT_FLOAT_EQ(view.m_gridSpacingX.In(OD_INCHES), 1.0f);
    EXPECT_EQ(view.m_gridColor, COLORREF(0xFF));
    EXPECT_FALSE(host.Log().empty()) << "the view is redrawn";
}
