/*
 * Runs the find and replace dialog with real widgets. The mode in the settings object picks the
 * captions and fields; accept checks the input and passes the result to the callback, while reject
 * only files the texts and options. The dialog works on the caller's settings object, so what one
 * dialog leaves there shows up in the next. The tests collect the callback's calls, and
 * RecordingBoxes collects the messages raised by a refusal.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "vld/circuit/testing/doc_fakes.h"
#include "vld/shell/frdlg.h"
#include "vld/typed_text.h"

namespace {

using vld::shell::CFindReplaceSettings;

TEST(FindReplaceDlg, CaptionsAndTextsPerMode) {
    struct Case {
        int mode;
        const char* caption;
        const char* ok;
        const char* replaceLabel;
        bool find;
    };
    const Case cases[] = {{0, "Change Component Name", "Replace", "Replace With:", true},
                          {1, "Change Parameter", "Update", "New Value:", true},
                          {2, "Update Number of Channels", "Update", "Change to:", false}};
    for (const Case& k : cases) {
        CFindReplaceSettings settings(k.mode);
        settings.findHistory = {"Gain1", "Sum"};
        CFRDlg dialog(settings, nullptr, [](const KTFindReplaceSettings&) {});
        // Qt reports a child widget as visible only while its window is shown, so without this the
        // visibility checks would all read false.
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), k.caption);
        EXPECT_EQ(dialog.OkButton()->text(), k.ok);
        EXPECT_EQ(dialog.ReplaceLabel()->text(), k.replaceLabel);
        EXPECT_EQ(dialog.FindText()->isVisible(), k.find);
        EXPECT_EQ(dialog.Options()->isVisible(), k.find);
        // The history fills the list even in mode 2, where the field itself is hidden.
        EXPECT_EQ(dialog.FindText()->count(), 2);
        // Nothing here sets the scope, so the checked button shows the default of a new settings
        // object.
        EXPECT_TRUE(dialog.ScopeButton(2)->isChecked());
    }
}

TEST(FindReplaceDlg, ChannelCountIsCheckedBeforeItIsApplied) {
    vld::circuit::testing::RecordingBoxes boxes;
    CFindReplaceSettings settings(2);
    std::vector<KTFindReplaceSettings> applied;
    CFRDlg dialog(settings, nullptr, [&](const KTFindReplaceSettings& s) { applied.push_back(s); });
    dialog.show();
    dialog.ReplaceText()->setEditText("abc");
    // A refusal raises one box, leaves the dialog open for a correction and does not reach the
    // callback.
    dialog.accept();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(applied.empty());
    dialog.ReplaceText()->setEditText("0");
    dialog.accept();
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(applied.empty());
    // A count with more after it is no count: "999x" is not 999.
    dialog.ReplaceText()->setEditText("12abc");
    dialog.accept();
    EXPECT_EQ(boxes.shown.size(), 3u);
    EXPECT_TRUE(applied.empty());
    // The blanks are trimmed before the check, so this one passes and arrives as "12".
    dialog.ReplaceText()->setEditText(" 12 ");
    dialog.ScopeButton(1)->setChecked(true);
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].mode, KTFindReplaceSettings::kChannels);
    EXPECT_EQ(applied[0].find, CString("nChan"));
    EXPECT_EQ(applied[0].replacement, CString("12"));
    EXPECT_EQ(applied[0].scope, 1);
    EXPECT_FALSE(applied[0].matchCase);
    EXPECT_FALSE(applied[0].wholeWord);
}

TEST(FindReplaceDlg, CloseKeepsTheTextsButChangesNothing) {
    CFindReplaceSettings settings(0);
    int applied = 0;
    {
        CFRDlg dialog(settings, nullptr, [&](const KTFindReplaceSettings&) { ++applied; });
        dialog.FindText()->setEditText(" Gain ");
        dialog.ReplaceText()->setEditText("Amp");
        dialog.MatchCase()->setChecked(false);
        // Dismissing the dialog still files the trimmed texts and the unticked option in the
        // settings, but must not call the callback.
        dialog.reject();
    }
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(settings.findHistory, (std::vector<std::string>{"Gain"}));
    EXPECT_EQ(settings.replaceHistory, (std::vector<std::string>{"Amp"}));
    EXPECT_FALSE(settings.matchCase);
    // The second dialog starts from what the first one left: "Gain" is already in the find field,
    // so it can be accepted without typing.
    CFRDlg again(settings, nullptr, [&](const KTFindReplaceSettings& s) {
        ++applied;
        EXPECT_EQ(s.find, CString("Gain"));
    });
    EXPECT_EQ(again.FindText()->currentText(), "Gain");
    again.accept();
    EXPECT_EQ(applied, 1);
    // Accepting the same text again adds no second entry.
    EXPECT_EQ(settings.findHistory.size(), 1u);
}

TEST(FindReplaceDlg, FindTextTheCircuitCannotKeepMatchesNothing) {
    // Typed and confirmed through the widgets, in both modes that have a find text.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        vld::circuit::testing::RecordingBoxes boxes;
        CFindReplaceSettings settings(mode);
        std::vector<KTFindReplaceSettings> applied;
        CFRDlg dialog(settings, nullptr, [&](const KTFindReplaceSettings& s) { applied.push_back(s); });
        dialog.show();
        dialog.activateWindow();
        // The simulated keys and clicks below need a window that is really on screen, so the test
        // stops here if it never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The bytes CE A9 are the UTF-8 form of the Greek capital omega, which the circuit's
        // single-byte text cannot hold.
        vld::testing::TypeCharacters(dialog.FindText()->lineEdit(), QString::fromUtf8("\xCE\xA9"));
        QTest::keyClicks(dialog.ReplaceText()->lineEdit(), QStringLiteral("Gain"));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_TRUE(applied.empty());  // never searched as "?"
        EXPECT_TRUE(dialog.isVisible());
        // The message names the field by the label of the mode, so the expected text differs
        // between the two passes.
        const std::string field = mode == 0 ? "Find Text" : "Param Name";
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The text typed into '" + field +
                                                           "' has characters the circuit's text cannot keep: "
                                                           "nothing can match it."});
        // The refused text is not filed either, so it cannot come back from the history.
        EXPECT_TRUE(settings.findHistory.empty());

        // The next good find is applied.
        dialog.FindText()->lineEdit()->selectAll();
        // C3 A5 is the letter a with a ring, which the circuit's text keeps as the single byte E5.
        // Selecting everything first lets it replace the refused letter; added after it, the text
        // would be refused again.
        vld::testing::TypeCharacters(dialog.FindText()->lineEdit(), QString::fromUtf8("\xC3\xA5"));
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].find, CString("\xE5"));
        EXPECT_FALSE(dialog.isVisible());
    }
}

}  // namespace
