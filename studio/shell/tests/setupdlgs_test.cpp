/*
 * Exercises the sheet, indexing, preferences and memo dialogs without running them modally. Each
 * test builds a dialog, changes its widgets as a user would, calls accept() and then reads the
 * result the dialog holds. The tests that depend on clicks, focus or pasting show the dialog
 * first. No state passes between tests except the clipboard, which the last one overwrites.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "vld/shell/setupdlgs.h"

namespace {

TEST(SheetSetup, OptionsAndNumbers) {
    CPageSpec dialog("Sheet1", 1023, 783);
    EXPECT_EQ(dialog.windowTitle(), "Sheet Setup");
    EXPECT_TRUE(dialog.Option(vld::shell::PageSpecResult::kSetTo)->isChecked());
    EXPECT_EQ(dialog.NameEdit()->maxLength(), 31);
    // Text without a leading number reads as 0, while the untouched height keeps its 783.
    dialog.WidthEdit()->setText("abc");
    dialog.accept();
    EXPECT_TRUE(dialog.m_result.set);
    EXPECT_EQ(dialog.m_result.width, 0);
    EXPECT_EQ(dialog.m_result.height, 783);
    CPageSpec printer("Sheet1", 1023, 783);
    printer.Option(vld::shell::PageSpecResult::kPrinter)->setChecked(true);
    EXPECT_FALSE(printer.WidthEdit()->isEnabled());
    printer.accept();
    EXPECT_TRUE(printer.m_result.printer);
    EXPECT_FALSE(printer.m_result.set);
    // With the printer's size chosen the width box is disabled, and its 1023 is not carried into
    // the result.
    EXPECT_EQ(printer.m_result.width, 0);
}

TEST(IndexingSetup, OpensAtOneAndReadsTheLeadingNumber) {
    CIndexDlg dialog;
    EXPECT_EQ(dialog.StepEdit()->text(), "1");
    EXPECT_FALSE(dialog.RangeBox()->isChecked());
    EXPECT_TRUE(dialog.ChannelsBox()->isChecked());
    EXPECT_TRUE(dialog.TimeSlicesBox()->isChecked());
    // Reading stops at the first character that is no digit, so "3x" gives 3.
    dialog.StepEdit()->setText("3x");
    dialog.TimeSlicesBox()->setChecked(false);
    dialog.accept();
    EXPECT_EQ(dialog.m_result.step, 3);
    EXPECT_FALSE(dialog.m_result.timeSlices);
    EXPECT_TRUE(dialog.m_result.channels);
}

TEST(PreferencesDlg, MakeDefaultFollowsChanges) {
    vld::shell::Preferences values;
    // Starts off so that the single click further down turns it on.
    values.minimiseDelay = false;
    CPreferenceDlg dialog(values);
    dialog.show();
    EXPECT_TRUE(dialog.MinimiseComponents()->isChecked());
    EXPECT_FALSE(dialog.MakeDefaultButton()->isEnabled());
    dialog.EmbedBox()->click();
    EXPECT_TRUE(dialog.MakeDefaultButton()->isEnabled());
    dialog.MakeDefaultButton()->click();
    EXPECT_TRUE(dialog.MakeDefault());
    EXPECT_FALSE(dialog.MakeDefaultButton()->isEnabled());
    // A width change takes the flag back.
    dialog.WidthEdit()->setFocus();
    // With the old width selected, the typed digits replace it instead of being inserted into it.
    dialog.WidthEdit()->selectAll();
    QTest::keyClicks(dialog.WidthEdit(), "800");
    EXPECT_FALSE(dialog.MakeDefault());
    EXPECT_TRUE(dialog.MakeDefaultButton()->isEnabled());
    dialog.MinimiseDelay()->click();
    dialog.accept();
    EXPECT_EQ(dialog.Values().sheetWidth, 800);
    EXPECT_TRUE(dialog.Values().minimiseDelay);
    // One click turned this off, so it was on when the dialog opened.
    EXPECT_FALSE(dialog.Values().embedObjectFile);
}

// The old text is selected with the focus on it, as an edit box takes its text: typing replaces it.
TEST(Memo, TypingReplacesTheOldText) {
    MemoDlg dialog("Memo");
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.Edit());
    QTest::keyClicks(QApplication::focusWidget(), "second line");
    dialog.accept();
    EXPECT_EQ(dialog.m_text, CString("second line"));
}

TEST(Memo, KeepsEightHundredOfAPaste) {
    MemoDlg dialog("");
    dialog.show();
    // The memo starts empty, so the 800 characters left are the first 800 of these 900 and the
    // other 100 are dropped.
    QApplication::clipboard()->setText(QString(900, u'm'));
    dialog.Edit()->paste();
    dialog.accept();
    EXPECT_EQ(dialog.m_text.GetLength(), 800);
}

}  // namespace
