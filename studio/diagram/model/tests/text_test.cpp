/*
 * Checks the text component from line breaking and measuring through drawing and storing to
 * editing in place. makeText builds a component against a measuring context, and lines turns its
 * break set into pairs of start and length, so the expected numbers follow from that context's
 * fixed font. Records pass through store and load as byte vectors. The editing tests read and
 * change the state of a fake host where a real control would be, and that host has to outlive a
 * component whose editor is still open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive_support.h"
#include "fake_text_edit.h"
#include "vld/diagram/model.h"
#include "vld/diagram/text.h"
#include "vld/recording_dc.h"

// The measuring context's 10-point font: 6 units a byte, lines 13 high, no external
// leading; with the default one-unit border a text's margins are 12 across and 0 down,
// and its inner box is 25 narrower and 2 lower than the box.
namespace {

// The box is fixed before the text and its properties are set, so a test starts with exactly the
// bounds it passed in, whatever the length of the text.
SmartPtr<CODTextComponent> makeText(const char* text, RECT box, bool multiline, bool wordbreak = false) {
    SmartPtr<CODTextComponent> t(new CODTextComponent);
    CMeasuringDC dc;
    t->CreateInRect(box, &dc);
    t->SetText(text);
    t->SetProperty(CODBoolProperty(OD_PROP_MULTILINE, multiline));
    t->SetProperty(CODBoolProperty(OD_PROP_WORDBREAK, wordbreak));
    return t;
}

// The returned count and the size of the set have to agree, since the loop below indexes the set
// by the count.
std::vector<std::pair<int, int>> lines(CODTextComponent& t) {
    CMeasuringDC dc;
    CODLineBreakSet set;
    const int n = t.ComputeLineBreaks(&dc, set);
    EXPECT_EQ(n, set.GetSize());
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(set.GetLineStart(i), set.GetLineLength(i));
    return out;
}

using Lines = std::vector<std::pair<int, int>>;

// Widths are those of the box, not of the text: a box of 50 has an inner width of 25, which holds
// four characters of 6 units, so "abc " fits on the first line. A box of 30 leaves 5, less than
// one character. Starts are byte offsets that count the line ends, lengths leave them out: in
// "a\rb\nc\r\nd" the last line starts at 7 because CR LF takes offsets 5 and 6.
TEST(TextLayout, LineBreaks) {
    struct Case {
        const char* text;
        int width;
        bool multiline;
        bool wordbreak;
        Lines expected;
    } cases[] = {
        {"ab\r\ncd", 100, false, false, {{0, 6}}},                  // single line keeps CR LF
        {"", 100, false, false, {{0, 0}}},
        {"", 100, true, false, {}},
        {"abc\r\n", 100, true, false, {{0, 3}, {5, 0}}},            // empty last line at 5
        {"abc def", 50, true, true, {{0, 4}, {4, 3}}},              // the space stays on line 1
        {"abcdefghijkl", 30, true, true, {{0, 12}}},                // a long word is never split
        {"abc def ghi", 30, true, false, {{0, 11}}},                // no wrapping: one line
        {"a\rb\nc\r\nd", 30, true, false, {{0, 1}, {2, 1}, {4, 1}, {7, 1}}},
        {"ab\n", 100, true, false, {{0, 2}, {3, 0}}},
        {"  ab", 100, true, true, {{0, 4}}},                         // leading blanks belong to the line
    };
    for (const Case& c : cases) {
        auto t = makeText(c.text, RECT{0, 0, c.width, 40}, c.multiline, c.wordbreak);
        EXPECT_EQ(lines(*t), c.expected) << '"' << c.text << '"';
    }
}

TEST(TextLayout, LongTextsKeepFullOffsets) {
    std::string text;
    for (int i = 0; i < 7000; ++i) text += "abcdefgh\r\n";
    ASSERT_EQ(text.size(), 70000u);
    auto t = makeText(text.c_str(), RECT{0, 0, 100, 40}, true);
    CMeasuringDC dc;
    CODLineBreakSet set;
    ASSERT_EQ(t->ComputeLineBreaks(&dc, set), 7001);
    EXPECT_EQ(set.GetLineStart(6999), 69990);
    EXPECT_EQ(set.GetLineLength(6999), 8);
    EXPECT_EQ(set.GetLineStart(7000), 70000);
    EXPECT_EQ(set.GetLineLength(7000), 0);
}

// The context magnifies three times, yet the text has to break into the same two lines as at its
// natural size. The extents are read back afterwards because measuring must leave the caller's
// mapping as it found it.
TEST(TextLayout, BreaksDoNotDependOnZoom) {
    auto t = makeText("abc def", RECT{0, 0, 50, 40}, true, true);
    CMeasuringDC dc;
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(100, 100);
    dc.SetViewportExt(300, 300);
    CODLineBreakSet set;
    EXPECT_EQ(t->ComputeLineBreaks(&dc, set), 2);
    EXPECT_EQ(dc.GetWindowExt(), CSize(100, 100));
    EXPECT_EQ(dc.GetViewportExt(), CSize(300, 300));
}

TEST(LineBreakSet, GrowsAndChecksIndices) {
    CODLineBreakSet set;
    // Setting an entry past the end grows the set to index + 1, here 3, and the entries skipped on
    // the way read as 0.
    set.SetLineLength(2, 100000);
    set.SetLineStart(2, 70000);
    ASSERT_EQ(set.GetSize(), 3);
    EXPECT_EQ(set.GetLineStart(0), 0);
    EXPECT_EQ(set.GetLineLength(2), 100000);
    EXPECT_EQ(set.GetLineStart(2), 70000);
    // Reading at the size itself and writing below 0 both raise; only a setter with an index of 0
    // or more makes the set larger.
    EXPECT_ANY_THROW(set.GetLineStart(3));
    EXPECT_ANY_THROW(set.SetLineStart(-1, 0));
    set.SetLineStart(0, 1);
    set.SetLineLength(0, 2);
    // Start 1 and length 2 cut "bc" out of "abcd": the set holds only offsets, and the caller
    // supplies the text they refer to.
    EXPECT_EQ(set.GetLine(0, "abcd"), "bc");
}

// Empty text still measures one line of 13 high, so a box sized to it does not collapse. The width
// differs by mode: 1 for a single line, 6 for multiline. With two lines the widest counts, four
// characters of 6 making 24, and the heights add up to 26.
TEST(TextExtent, EmptyTextHasOneLine) {
    CMeasuringDC dc;
    EXPECT_EQ(makeText("", RECT{0, 0, 100, 40}, false)->GetTextExtent(&dc), CSize(1, 13));
    EXPECT_EQ(makeText("", RECT{0, 0, 100, 40}, true)->GetTextExtent(&dc), CSize(6, 13));
    EXPECT_EQ(makeText("ab\r\ncdef", RECT{0, 0, 100, 40}, true)->GetTextExtent(&dc), CSize(24, 26));
}

TEST(TextSizing, SizeToTextAndAutoSize) {
    CMeasuringDC dc;
    auto t = makeText("ab", RECT{10, 20, 200, 100}, false);
    // Sizing with 0 keeps the top left corner at (10,20) and moves the other two edges inwards.
    t->SizeToText(0, &dc);
    EXPECT_EQ(t->GetUnrotatedBounds(), CRect(10, 20, 47, 34));  // 12 + 24 + 1 by 13 + 1

    auto grow = makeText("ab", RECT{0, 0, 200, 100}, false);
    grow->AutoSize(8, &dc);
    EXPECT_EQ(grow->GetUnrotatedBounds(), CRect(0, 0, 200, 100));  // never shrinks
    grow->SetText("abcdefghijklmnopqrstuvwxyz");
    // The 26 letters are 156 wide and need 25 more, 181 in all, so the box of 20 spreads about its
    // centre to -80 and 101. One line needs a height of 14, which the 20 already gives, so top and
    // bottom stay.
    grow->SetUnrotatedBounds(0, 0, 20, 20);
    grow->AutoSize(8, &dc);
    EXPECT_EQ(grow->GetUnrotatedBounds(), CRect(-80, 0, 101, 20));  // wider about the centre only

    // With the property off, AutoSize leaves even a box that is far too small for its text alone.
    grow->SetProperty(CODBoolProperty(OD_PROP_TEXT_AUTOSIZE, FALSE));
    grow->SetUnrotatedBounds(0, 0, 20, 20);
    grow->AutoSize(8, &dc);
    EXPECT_EQ(grow->GetUnrotatedBounds(), CRect(0, 0, 20, 20));
}

TEST(TextDrawing, AlignmentPlacesLines) {
    // Horizontal 0, 1 and 2 mean left, centre and right; vertical 0, 4 and 8 mean top, middle and
    // bottom. "ab" is 12 by 13 and keeps 13 units from either side and 1 from top and bottom:
    // right gives 100 - 13 - 12 = 75, bottom 50 - 1 - 13 = 36, and the centre 50 - 6 = 44.
    struct Case {
        int horz, vert;
        const char* expected;
    } cases[] = {
        {2, 8, "TextOut 75,36 \"ab\""},  // right and bottom inner edges
        {0, 0, "TextOut 13,1 \"ab\""},
        {1, 4, "TextOut 44,18 \"ab\""},
    };
    for (const Case& c : cases) {
        auto t = makeText("ab", RECT{0, 0, 100, 50}, true);
        t->SetProperty(CODIntProperty(OD_PROP_HORZ_ALIGNMENT, c.horz));
        t->SetProperty(CODIntProperty(OD_PROP_VERT_ALIGNMENT, c.vert));
        CRecordingDC dc;
        t->Draw(&dc);
        EXPECT_NE(dc.Text().find(c.expected), std::string::npos) << dc.Text();
        // The clip follows the corners of the whole box and not the inner box, so it is the same
        // for each alignment.
        EXPECT_NE(dc.Text().find("IntersectClipPolygon (0,0) (100,0) (100,50) (0,50) mode=2"), std::string::npos);
    }
}

TEST(TextDrawing, EmptyTextDrawsTheBoxOnly) {
    auto t = makeText("", RECT{0, 0, 100, 50}, true);
    CRecordingDC dc;
    t->Draw(&dc);
    EXPECT_NE(dc.Text().find("Polygon (0,0) (100,0) (100,50) (0,50)"), std::string::npos);
    EXPECT_EQ(dc.Text().find("TextOut"), std::string::npos);
}

TEST(TextDrawing, RotatedTextTurnsItsFont) {
    auto t = makeText("ab", RECT{0, 0, 100, 50}, false);
    t->Rotate(450, 50.0f, 25.0f, 1, 1);
    // Angles are in tenths of a degree, and the one read back from the matrix may miss 450 by a
    // unit or two. The font is therefore compared with the angle the component reports, not with
    // the one asked for.
    const int angle = t->GetAngle();
    ASSERT_NEAR(angle, 450, 2);
    CRecordingDC dc;
    t->Draw(&dc);
    // The sign flips because GDI counts escapement counterclockwise, while a positive rotation
    // here turns clockwise on a screen whose y axis points down.
    const std::string e = std::to_string(-angle);
    EXPECT_NE(dc.Text().find("escapement=" + e + " orientation=" + e), std::string::npos) << dc.Text();
    EXPECT_NE(dc.Text().find("IntersectClipPolygon"), std::string::npos);
    EXPECT_NE(dc.Text().find("TextOut"), std::string::npos);
}

TEST(TextRecord, RoundTripsByteForByte) {
    // The texts cover a short length, none at all, one of 300 that a single length byte cannot
    // hold, and one with a line end and a byte above 0x7F. Storing the loaded component again has
    // to give the same bytes, which also catches fields that GetText does not show.
    for (const std::string& text : {std::string("Text"), std::string(""), std::string(300, 'x'),
                                    std::string("a\r\nb\xE9")}) {
        auto t = makeText(text.c_str(), RECT{1, 2, 50, 30}, true, true);
        const std::vector<BYTE> bytes = store(t.get());
        SmartPtr<CODComponent> back = load(bytes);
        auto* loaded = dynamic_cast<CODTextComponent*>(back.get());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetText().str(), text);
        EXPECT_EQ(loaded->GetVertexCount(), 4);
        EXPECT_EQ(store(loaded), bytes);
    }
    // Schema, the length-prefixed text, then the point record.
    auto t = makeText("Text", RECT{0, 0, 10, 10}, false);
    const std::vector<BYTE> bytes = store(t.get());
    const std::vector<BYTE> head = {1, 0, 0, 0, 4, 'T', 'e', 'x', 't', 1, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), head.begin(), head.end()), bytes.end());
}

TEST(TextRecord, ADrawingWithAHugeTextScaleIsRefused) {
    SmartPtr<CODModel> model(new CODModel);
    auto t = makeText("Text", RECT{10, 10, 80, 40}, false);
    // 1.25 has an exact float form and serves as a marker that patched can find in the stored
    // bytes and replace.
    t->SetTransform(CODTransform(1.25f, 0.0f, 0.0f, 1.25f, 0.0f, 0.0f));
    model->AppendChild(t.get());
    const std::vector<BYTE> good = store(model.get());
    auto read = [](const std::vector<BYTE>& bytes) {
        CArchive ar{std::span<const BYTE>(bytes)};
        return SmartPtr<CODModel>(static_cast<CODModel*>(ar.ReadObject(RUNTIME_CLASS(CODModel))));
    };
    // Read and drawn, the huge scale would overflow the text's box.
    try {
        // 8.5e37 is still a finite float, so the value alone looks valid, but multiplied by the
        // box's coordinate 10 it passes the float limit of about 3.4e38. The read itself has to
        // raise; the drawing below is reached only if it did not.
        SmartPtr<CODModel> bad = read(patched(good, 1.25f, 8.5e37f));
        ADD_FAILURE() << "a huge scale was read";
        CRecordingDC dc;
        bad->Draw(&dc);
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::genericException);
    }
    // The unpatched bytes have to load and draw, which shows that the refusal came from the size
    // of the scale and not from having a transform.
    SmartPtr<CODModel> back = read(good);
    ASSERT_EQ(back->GetChildCount(), 1);
    CRecordingDC dc;
    back->Draw(&dc);
    EXPECT_NE(dc.Text().find("TextOut"), std::string::npos) << dc.Text();
}

TEST(TextRecord, TruncatedTextRaises) {
    auto t = makeText(std::string(300, 'x').c_str(), RECT{0, 0, 10, 10}, false);
    std::vector<BYTE> bytes = store(t.get());
    // 60 bytes cannot hold the 300 characters, so the record ends inside the text at the latest.
    bytes.resize(60);
    EXPECT_ANY_THROW(load(bytes));
}

TEST(TextEditing, OpensLevelAndClosesTurnedBack) {
    FakeTextEditHost host;
    // Zoom is a percentage and scales the editor's font: 13 * 200 / 100 = 26, negative in lfHeight
    // because GDI then takes it as character height rather than cell height.
    host.zoomY = 200;
    auto t = makeText("hello", RECT{0, 0, 100, 50}, false);
    t->Rotate(450, 50.0f, 25.0f, 1, 1);
    // The angle is saved as measured, so it is compared with what the component reported just
    // before opening. Opening turns the text level and keeps this value; closing turns it back and
    // resets the saved angle to 0.
    const int before = t->GetAngle();
    ASSERT_TRUE(t->CreateEditor(&host));
    EXPECT_EQ(host.state.id, OD_TEXTEDIT_ID);
    EXPECT_EQ(host.state.style,
              ES_CENTER | WS_CHILD | WS_CLIPSIBLINGS | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL);
    // With line formatting on, an edit control marks its soft breaks with CR CR LF in the text it
    // returns, and GetEditorText has to take these out again.
    EXPECT_TRUE(host.state.formatLines);
    EXPECT_EQ(host.state.text, "hello");
    EXPECT_EQ(host.state.font.lfHeight, -26);  // 13 at 200 %
    EXPECT_EQ(host.state.selEnd, 0xFFFF);
    EXPECT_NEAR(t->GetAngle(), 0, 1);
    EXPECT_EQ(t->GetSavedAngle(), before);

    CRecordingDC dc;
    // While the editor is open, drawing shows and focuses the control and puts out no text of its
    // own, or the text would appear twice.
    t->Draw(&dc);
    EXPECT_TRUE(host.state.visible);
    EXPECT_TRUE(host.state.focused);
    EXPECT_EQ(dc.Text().find("TextOut"), std::string::npos);

    t->DestroyEditor();
    EXPECT_FALSE(host.state.alive);
    EXPECT_EQ(t->GetEditor(), nullptr);
    EXPECT_NEAR(t->GetAngle(), before, 1);
    EXPECT_EQ(t->GetSavedAngle(), 0);
}

TEST(TextEditing, TheTextIsTheComponentsWhileTheEditorIsOpen) {
    // Declared before the components and so destroyed after them: a component that goes away with
    // its editor open still reaches its host.
    FakeTextEditHost host, otherHost;
    auto t = makeText("abc", RECT{0, 0, 100, 50}, false);
    auto other = makeText("other", RECT{0, 0, 100, 50}, false);
    ASSERT_TRUE(t->CreateEditor(&host));
    ASSERT_TRUE(other->CreateEditor(&otherHost));
    EXPECT_EQ(t->GetText(), "abc");
    // A clone made during editing carries the text as it is now, and later changes to either one
    // do not reach the other.
    SmartPtr<CODComponent> clone(t->Clone());
    EXPECT_EQ(static_cast<CODTextComponent*>(clone.get())->GetText(), "abc");

    t->SetText("set while open");
    *other = *t;  // the other's editor stays open, with the text taken
    EXPECT_EQ(other->GetText(), "set while open");
    EXPECT_NE(other->GetEditor(), nullptr);
    *t = *static_cast<CODTextComponent*>(clone.get());  // from a part that is not edited
    EXPECT_EQ(t->GetText(), "abc");

    // Typing changes only the control. The text reaches the component with CommitEditorText, so
    // that call comes before DestroyEditor.
    host.state.text = "typed";
    t->CommitEditorText();
    t->DestroyEditor();
    EXPECT_EQ(t->GetEditor(), nullptr);
    EXPECT_EQ(t->GetText(), "typed");
    ASSERT_TRUE(t->CreateEditor(&host));  // and open again
    EXPECT_EQ(host.state.text, "typed");

    // Releasing the last reference has to take the control down as well, without a call to
    // DestroyEditor.
    other = nullptr;  // freed with its editor open
    EXPECT_FALSE(otherHost.state.alive);
    EXPECT_EQ(static_cast<CODTextComponent*>(clone.get())->GetText(), "abc");
}

TEST(TextEditing, ReturnAndArrowKeys) {
    FakeTextEditHost host;
    auto single = makeText("a", RECT{0, 0, 100, 50}, false);
    ASSERT_TRUE(single->CreateEditor(&host));
    // In a single-line text Return is handled by the editor and tells the host once. An arrow key
    // is passed on to the control and also counts as handled, while a letter is left to the normal
    // route, so it does not appear among the keys.
    EXPECT_TRUE(single->GetEditor()->PreTranslateKeyDown(VK_RETURN));
    EXPECT_EQ(host.notices, (std::vector<FakeTextEditHost::Notice>{{1125, 100}}));
    EXPECT_TRUE(single->GetEditor()->PreTranslateKeyDown(VK_LEFT));
    EXPECT_FALSE(single->GetEditor()->PreTranslateKeyDown('A'));
    EXPECT_EQ(host.state.keys, std::vector<UINT>{VK_LEFT});
    single->DestroyEditor();

    host.notices.clear();
    auto multi = makeText("a", RECT{0, 0, 100, 50}, true, true);
    ASSERT_TRUE(multi->CreateEditor(&host));
    EXPECT_EQ(host.state.style & ES_AUTOHSCROLL, 0u);  // wraps in the editor
    // In a multiline text Return has to stay unhandled so that it reaches the control as a line
    // break, and the host hears nothing.
    EXPECT_FALSE(multi->GetEditor()->PreTranslateKeyDown(VK_RETURN));
    EXPECT_TRUE(host.notices.empty());
}

TEST(TextEditing, CommitsAndStyles) {
    FakeTextEditHost host;
    // A failed creation must leave no half-open editor behind, since the same component is opened
    // again below.
    host.failCreate = true;
    auto t = makeText("old", RECT{0, 0, 100, 50}, true, true);
    EXPECT_FALSE(t->CreateEditor(&host));
    EXPECT_EQ(t->GetEditor(), nullptr);

    host.failCreate = false;
    ASSERT_TRUE(t->CreateEditor(&host));
    // Soft breaks the control shows are not part of the text.
    host.state.text = "new \r\r\nwords";
    EXPECT_EQ(t->GetEditorText(), "new words");
    // Storing commits the open editor.
    const std::vector<BYTE> bytes = store(t.get());
    EXPECT_EQ(t->GetText(), "new words");
    SmartPtr<CODComponent> back = load(bytes);
    EXPECT_EQ(dynamic_cast<CODTextComponent*>(back.get())->GetText(), "new words");

    // A partial selection is set so that the check can tell it being kept from it being reset. The
    // font is set once more during the update, so the count goes up by exactly one.
    host.state.selStart = 2;
    host.state.selEnd = 4;
    const int fonts = host.state.fontSets;
    t->SetProperty(CODIntProperty(OD_PROP_HORZ_ALIGNMENT, 2));
    t->UpdateEditorStyle(&host);
    // The two low bits of an edit style hold the alignment: left 0, centre 1, right 2.
    EXPECT_EQ(host.state.style & 0x3u, ES_RIGHT);
    EXPECT_EQ(host.state.fontSets, fonts + 1);
    EXPECT_EQ(host.state.selStart, 2);
    EXPECT_EQ(host.state.selEnd, 4);
}

TEST(TextComponent, ModelSetsTheTextOfItsTextBoxes) {
    SmartPtr<CODModel> m(new CODModel);
    auto a = makeText("a", RECT{0, 0, 100, 50}, false);
    auto b = makeText("b", RECT{200, 0, 300, 50}, false);
    ASSERT_TRUE(m->AppendChild(a.get()));
    ASSERT_TRUE(m->AppendChild(b.get()));
    // The model accepts no device context here and still resizes each text box to its new text.
    // Width 12 + 25 = 37 and height 13 + 1 = 14 about the centre (50,25) give left 32 and top 18.
    m->SetTextOfTextComponents(nullptr, "xy");
    EXPECT_EQ(a->GetText(), "xy");
    EXPECT_EQ(b->GetText(), "xy");
    EXPECT_EQ(a->GetUnrotatedBounds(), CRect(32, 18, 69, 32));  // 37 by 14 about the centre
}

TEST(TextComponent, CopyAndProperties) {
    FakeTextEditHost host;  // outlives the text, whose editor tells it when it goes
    auto t = makeText("abc", RECT{0, 0, 100, 50}, false);
    EXPECT_EQ(t->GetType(), "Text");
    EXPECT_EQ(t->GetDrawFlags(), 0x20u | 0x1u | 0x4u);
    ASSERT_TRUE(t->CreateEditor(&host));
    // The clone is taken while the editor is open: it gets the text but not the editor, so it
    // still answers with its vertices when the original gives none.
    SmartPtr<CODComponent> copy(t->Clone());
    auto* c = dynamic_cast<CODTextComponent*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetEditor(), nullptr);
    EXPECT_EQ(c->GetText(), "abc");
    std::vector<POINT> v;
    t->GetVertices(v);
    EXPECT_TRUE(v.empty());  // left alone while editing
    c->GetVertices(v);
    EXPECT_FALSE(v.empty());
}

TEST(TextComponent, CopiesShareTheTextUntilOneSetsIt) {
    SmartPtr<CODTextComponent> fresh(new CODTextComponent);
    SmartPtr<CODTextComponent> other(new CODTextComponent);
    EXPECT_EQ(fresh->GetText(), "Text");
    // GetText returns a reference, so equal addresses prove that two components hold one string;
    // equal contents would not. New components share even the default text.
    EXPECT_EQ(&fresh->GetText(), &other->GetText());

    auto t = makeText("abc", RECT{0, 0, 100, 50}, false);
    SmartPtr<CODComponent> clone(t->Clone());
    auto* c = static_cast<CODTextComponent*>(clone.get());
    EXPECT_EQ(&c->GetText(), &t->GetText());
    c->SetText("abd");
    EXPECT_EQ(t->GetText(), "abc");
    EXPECT_EQ(c->GetText(), "abd");
    *fresh = *t;
    EXPECT_EQ(&fresh->GetText(), &t->GetText());
    *fresh = *fresh;
    // The argument refers to the very string being replaced, so SetText must not let go of the old
    // text before it has taken the new one.
    t->SetText(t->GetText());  // from its own text
    t = nullptr;
    EXPECT_EQ(fresh->GetText(), "abc");
    fresh->SetText("");
    EXPECT_EQ(fresh->GetText(), "");
    EXPECT_EQ(c->GetText(), "abd");
}

TEST(TextRecord, EqualTextsReadAreSharedAndSetApart) {
    // More different texts than are remembered while reading, each twice, and two that are
    // equal far apart: sharing must never mix them up.
    std::vector<std::string> texts = {"far", ""};
    // "far" is at 0 and the empty text at 1, so "part n" lies at 2 + 2n and 3 + 2n: part 0 at 2
    // and 3, part 149 at 300 and 301. The second "far" follows at 302.
    for (int i = 0; i < 150; ++i) texts.insert(texts.end(), 2, "part " + std::to_string(i));
    texts.push_back("far");
    // Builds the same drawing afresh each time, with the text at index changed replaced; -1
    // matches no index and changes nothing.
    const auto build = [&texts](int changed, const char* to) {
        SmartPtr<CODComponent> parent(new CODComponent);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto t = makeText(texts[i].c_str(), RECT{0, 0, 100, 50}, false);
            if (static_cast<int>(i) == changed) t->SetText(to);
            parent->AppendChild(t.get());
        }
        return parent;
    };
    const std::vector<BYTE> bytes = store(build(-1, "").get());
    SmartPtr<CODComponent> loaded = load(bytes);
    ASSERT_EQ(loaded->GetChildCount(), static_cast<int>(texts.size()));
    const auto text = [&loaded](int i) -> const CString& {
        return static_cast<CODTextComponent*>(loaded->GetChild(i))->GetText();
    };
    for (int i = 0; i < loaded->GetChildCount(); ++i) EXPECT_EQ(text(i).str(), texts[i]) << i;
    EXPECT_EQ(&text(2), &text(3));
    EXPECT_EQ(&text(300), &text(301));
    EXPECT_EQ(store(loaded.get()), bytes);

    // One of a shared pair set: the other keeps its text, and the record is the one of a
    // drawing built with that text from the start.
    static_cast<CODTextComponent*>(loaded->GetChild(3))->SetText("changed");
    EXPECT_EQ(text(2).str(), "part 0");
    EXPECT_EQ(store(loaded.get()), store(build(3, "changed").get()));

    // A part outlives the drawing it was read with.
    SmartPtr<CODComponent> kept(loaded->GetChild(2));
    // Only the extra reference keeps the child alive from here on, and its shared text has to stay
    // valid without the parent.
    loaded = nullptr;
    EXPECT_EQ(static_cast<CODTextComponent*>(kept.get())->GetText().str(), "part 0");
}

}  // namespace
