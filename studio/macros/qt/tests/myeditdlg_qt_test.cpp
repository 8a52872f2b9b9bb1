#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QLabel>
#include <QTextCursor>

#include "vld/macros/qt/myeditdlg.h"
#include "vld/macros/qt/richtextedit.h"
#include "vld/macros/qt/shortcutlist.h"
#include "vld/paste_check.h"
#include "vld/typed_text.h"

namespace {

// Selects the characters [from, to) of the editor.
void Select(QTextEdit* edit, int from, int to) {
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

TEST(MacroHelper, BoldWordIsStoredAsRtfAndShowsBoldWhenReopened) {
    CString text = "Gain in dB$$$$ see below@@@@second line";
    {
        CMyEditDlg dialog(&text);
        EXPECT_EQ(dialog.windowTitle(), "Macro Helper");
        EXPECT_EQ(dialog.Editor()->toPlainText(), "Gain in dB; see below\nsecond line");
        Select(dialog.Editor(), 0, 4);
        dialog.BoldAction()->trigger();
        dialog.accept();
    }
    EXPECT_EQ(text.Left(5), "{\\rtf");
    EXPECT_EQ(text.Find(';'), -1);
    EXPECT_EQ(text.Find('\r'), -1);
    EXPECT_EQ(text.Find('\n'), -1);

    CMyEditDlg reopened(&text);
    QTextDocument* doc = reopened.Editor()->document();
    EXPECT_EQ(doc->toPlainText(), "Gain in dB; see below\nsecond line");
    QTextCursor cursor(doc);
    cursor.setPosition(2);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(7);
    EXPECT_LT(cursor.charFormat().fontWeight(), QFont::Bold);
}

TEST(MacroHelper, PlainTextRoundTripsByteForByte) {
    for (const char* stored : {"one line", "a$$$$b@@@@c@@@@", "caf\xe9 \t tabs  and  blanks ", "@@@@@@@@"}) {
        CString text = stored;
        CMyEditDlg dialog(&text);
        dialog.accept();
        EXPECT_EQ(text, stored);
    }
}

// What the author types, and what another editor wrote as \uN, is what OK stores and what
// opens again: a character Windows-1252 has no byte for goes into the RTF as its 16-bit units.
TEST(MacroHelper, EveryCharacterIsKeptThroughOk) {
    const QString typed = QString::fromUtf8("Load 50 \u03a9, gain \u2264 60 dB, caf\u00e9 \u20ac5");
    const QString emoji = QString::fromUtf8("\U0001F600");
    struct Row {
        const char* stored;  // what the dialog opens with; empty: the author types
        std::vector<const char*> written;
    } rows[] = {
        {"", {"\\u937?", "\\u8804?", "caf\\'e9", "\\'805", "\\u-10179?\\u-8704?"}},
        {"{\\rtf1\\ansi\\uc1 Load 50 \\u937?, gain \\u8804 ? 60 dB, {\\uc2 caf\\u233\\'3f\\'3f} \\u8364?5 "
         "\\u-10179?\\u-8704?\\par}",
         {"\\u937?", "\\u8804?", "caf\\'e9", "\\'805", "\\u-10179?\\u-8704?"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        CString text = row.stored;
        {
            CMyEditDlg dialog(&text);
            if (!*row.stored) {
                dialog.Editor()->setFocus();
                vld::testing::TypeCharacters(dialog.Editor(), typed + " ");
                // A character beyond 16 bits comes from an input method, committed whole.
                QInputMethodEvent commit;
                commit.setCommitString(emoji);
                QApplication::sendEvent(dialog.Editor(), &commit);
            }
            EXPECT_EQ(dialog.Editor()->toPlainText(), typed + " " + emoji);
            dialog.accept();
        }
        for (const char* part : row.written) EXPECT_NE(text.Find(part), -1) << part << " in " << text.GetString();
        CMyEditDlg reopened(&text);
        EXPECT_EQ(reopened.Editor()->toPlainText(), typed + " " + emoji);
    }
}

TEST(MacroHelper, SemicolonAndLineBreakAreStoredEscaped) {
    CString text;
    CMyEditDlg dialog(&text);
    dialog.Editor()->setFocus();
    QTest::keyClicks(dialog.Editor(), "a;b");
    QTest::keyClick(dialog.Editor(), Qt::Key_Return);
    QTest::keyClicks(dialog.Editor(), "c");
    dialog.accept();
    EXPECT_EQ(text, "a$$$$b@@@@c");
}

TEST(MacroHelper, CancelLeavesTheText) {
    CString text = "keep$$$$me";
    CMyEditDlg dialog(&text);
    QTest::keyClicks(dialog.Editor(), "changed");
    dialog.reject();
    EXPECT_EQ(text, "keep$$$$me");
}

// The help text and the folder shortcut's tip refuse a paste without text (what the X
// clipboard gives when nobody owns it) and take the next one.
TEST(MacroTextBoxes, APasteWithoutTextIsRefusedAndTheNextOneTaken) {
    CString text = "help";
    CMyEditDlg helper(&text);
    helper.show();
    EXPECT_EQ(vld::testing::pasteFaults(helper.Editor()), "");
    helper.accept();
    EXPECT_NE(text.Find("pasted"), -1);

    CAddShortcutDlg shortcut;
    shortcut.show();
    EXPECT_EQ(vld::testing::pasteFaults(shortcut.TipEdit()), "");
}

TEST(MacroHelper, StatusLineFollowsTheCursor) {
    CString text = "first@@@@second";
    CMyEditDlg dialog(&text);
    QTextCursor cursor = dialog.Editor()->textCursor();
    cursor.setPosition(9);
    dialog.Editor()->setTextCursor(cursor);
    EXPECT_EQ(dialog.StatusBar()->text(), "Line 2, Col 4");
}

}  // namespace
