/*
 * Exercises the text path between a macro's stored, escaped help text and a rich text editor,
 * using a plain editor built with a window height. Text goes in through the setter and out through
 * the getter, and the fit test then works from the line of the last character. The last test
 * covers the global pointer to the dialogs.
 */
#include <gtest/gtest.h>

#include "vld/macros/macrodialogs.h"
#include "vld/macros/richtext.h"

namespace {

TEST(MacroRichText, StoredTextsAreUnescapedIntoTheEditorAndBack) {
    PlainRichText editor(1000);
    ASSERT_TRUE(SetMacroRichText(&editor, "a$$$$b@@@@c"));
    EXPECT_EQ(editor.GetRichText(), "a;b\r\nc");
    EXPECT_EQ(editor.GetCharacterCount(), 5);
    EXPECT_EQ(editor.GetLineOfCharacter(4), 1);
    CString stored;
    ASSERT_TRUE(GetMacroRichText(&editor, stored));
    EXPECT_EQ(stored, "a$$$$b@@@@c");

    // Nothing to give or no editor: false, the editor keeps its text.
    EXPECT_FALSE(SetMacroRichText(&editor, ""));
    EXPECT_EQ(editor.GetRichText(), "a;b\r\nc");
    EXPECT_FALSE(SetMacroRichText(nullptr, "x"));
    EXPECT_FALSE(GetMacroRichText(nullptr, stored));
    EXPECT_EQ(stored, "a$$$$b@@@@c");
}

TEST(MacroRichText, EditorIsToldWhenTheLastLineIsInTheUpperHalf) {
    struct Case { const char* text; int height; bool fits; };
    const Case cases[] = {
        {"one line", 1, true},          // last line 0: 0 < 1
        {"one line", 0, false},
        {"a@@@@b@@@@c", 5, true},       // last line 2: 4 < 5
        {"a@@@@b@@@@c", 4, false},
        {"a@@@@b@@@@", 5, true},        // the last character is the second break, on line 1
    };
    for (const auto& c : cases) {
        PlainRichText editor(c.height);
        ASSERT_TRUE(SetMacroRichText(&editor, c.text));
        EXPECT_EQ(editor.TextFitsWindow(), c.fits) << c.text << " " << c.height;
    }
}

TEST(MacroDialogs, NoneInstalledUntilTheStudioInstallsItsWindows) {
    EXPECT_EQ(GetMacroDialogs(), nullptr);
    RecordingMacroDialogs dialogs;
    SetMacroDialogs(&dialogs);
    EXPECT_EQ(GetMacroDialogs(), &dialogs);
    // The pointer is global and `dialogs` is local, so it is cleared before the scope ends.
    SetMacroDialogs(nullptr);
}

}  // namespace
