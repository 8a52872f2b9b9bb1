// The property pages and the dialogs' lists without windows: enabling rules, mixed values,
// change flags and read back; list order, selection and look-ups.
#include <gtest/gtest.h>

#include "symbol_support.h"
#include "vld/diagram/dialogs/comppages.h"
#include "vld/diagram/pointcomp.h"

namespace {

// ---- lists ----

TEST(DialogLists, NothingSelectedReportsTheDefaultsAndUnknownValuesClearTheSelection) {
    CODLineStyleLB styles;
    CODLineSizeLB widths;
    CODHatchLB hatches;
    styles.Fill();
    widths.Fill();
    hatches.Fill();
    EXPECT_EQ(styles.GetCount(), 5);
    EXPECT_EQ(widths.GetCount(), 9);
    EXPECT_EQ(hatches.GetCount(), 7);
    EXPECT_EQ(widths.GetItem(0).text, "0 Point (1 Pixel)");
    EXPECT_EQ(widths.GetItem(3).text, "3 Point");
    EXPECT_EQ(hatches.GetItem(0).data, 255);
    EXPECT_EQ(hatches.GetItem(4).text, "Upward Diagonal");
    // Nothing has been selected yet, so each getter answers with its fallback value; for the
    // hatches that is 255, the data of item 0.
    EXPECT_EQ(styles.GetSelectedStyle(), 0);
    EXPECT_EQ(widths.GetSelectedWidth(), 1);
    EXPECT_EQ(hatches.GetSelectedHatch(), 255);
    styles.SelectStyle(3);
    EXPECT_EQ(styles.GetItem(styles.GetCurSel()).text, "Dash-Dot");
    // Style 9 matches no item. The selection has to drop to -1, because keeping "Dash-Dot" would
    // show a style the caller did not ask for.
    styles.SelectStyle(9);
    EXPECT_EQ(styles.GetCurSel(), -1);
}

TEST(DialogLists, SizesKeepNumericOrderAndTypedSizesAreRounded) {
    // Each order must give the same list. Compared as text, "10" and "12" would sort before "8",
    // so the items have to be ordered by number.
    for (const std::vector<int>& order : {std::vector<int>{8, 10, 12}, {12, 8, 10}, {10, 12, 8}}) {
        CODSizeListBox sizes;
        for (int s : order) sizes.AddSize(s);
        EXPECT_EQ(sizes.AddSize(10), -1);
        ASSERT_EQ(sizes.GetCount(), 3);
        EXPECT_EQ(sizes.GetItem(0).text, "8");
        EXPECT_EQ(sizes.GetItem(1).text, "10");
        EXPECT_EQ(sizes.GetItem(2).text, "12");
    }
    CODSizeListBox sizes;
    sizes.AddSize(8);
    sizes.AddSize(10);
    struct Case {
        const char* typed;
        int points;  // 0: the first item
    } cases[] = {{"14", 14}, {"13.6", 14}, {" 9 ", 9}, {"10", 10}, {"abc", 0}, {"-3", 0}, {"0.2", 0}, {"", 0}};
    // Index -1 asks for the size in the edit text, which need not be in the list. 13.6 rounds to
    // 14 and the blanks around 9 are ignored, while "abc", "-3", an empty text and 0.2, which
    // rounds to 0, give no usable size and fall back to the first item, 8.
    for (const Case& c : cases) {
        sizes.SetWindowText(c.typed);
        const int expected = c.points ? CODSizeListBox::PointsToHeight(c.points) : sizes.GetItem(0).data;
        EXPECT_EQ(sizes.GetHeight(-1), expected) << c.typed;
    }
    // A point is 1/72 inch, and adding 36 before dividing by 72 rounds to the nearest pixel. At 96
    // dpi, 12 points give 1152 + 36 = 1188, and 1188 / 72 = 16, so the height is -16. Windows
    // reads a negative font height as character height rather than cell height.
    EXPECT_EQ(CODSizeListBox::PointsToHeight(12), -(12 * CODRuler::ScreenDpiY() + 36) / 72);
}

TEST(DialogLists, FacesAreListedOncePerNameInAlphabeticalOrder) {
    CODFontListBox faces;
    // AddFont returns the index where the face landed. "Arial" also gets 0 because it sorts before
    // "Sans", and the repeated "Sans" gets -1. "San" is only a prefix of the others and must still
    // count as a name of its own.
    EXPECT_EQ(faces.AddFont({"Sans", 4}, 4), 0);
    EXPECT_EQ(faces.AddFont({"Arial", 4}, 4), 0);
    EXPECT_EQ(faces.AddFont({"Sans", 4}, 4), -1);
    EXPECT_GE(faces.AddFont({"Sans Bold", 4}, 4), 0);
    EXPECT_GE(faces.AddFont({"San", 1}, 1), 0);
    ASSERT_EQ(faces.GetCount(), 4);
    EXPECT_EQ(faces.GetText(0), "Arial");
    EXPECT_EQ(faces.GetText(1), "San");
    EXPECT_EQ(faces.GetText(3), "Sans Bold");
    // Index -1 asks for the current item. With nothing selected or typed that is the first one.
    // Typed text must match a whole name, so "Sans" finds neither "San" nor "Sans Bold", and a
    // selection made afterwards replaces the typed text.
    EXPECT_EQ(faces.GetItemRecord(-1)->face, "Arial");
    faces.SetWindowText("Sans");
    EXPECT_EQ(faces.GetItemRecord(-1)->face, "Sans");
    faces.SetCurSel(1);
    EXPECT_EQ(faces.GetItemRecord(-1)->type, 1);
}

TEST(DialogLists, ComponentIconsFollowTheMostDerivedKind) {
    CODComponentLB list;
    SmartPtr<CODComponent> link, symbol;
    link.Attach(MakeTestLink({{0, 0}, {50, 0}}));
    symbol.Attach(MakeTestSymbol(CRect(0, 0, 20, 20), {}));
    SmartPtr<CODComponent> rect(new CODRectComponent);
    EXPECT_EQ(list.GetIconId(link.get()), 22007u);
    EXPECT_EQ(list.GetIconId(symbol.get()), 22011u);
    EXPECT_EQ(list.GetIconId(rect.get()), 22010u);
    symbol->SetName("Gain");
    symbol->SetType("Amp");
    EXPECT_EQ(CODComponentLB::ItemText(symbol.get()), "Gain (Amp)");

    for (CODComponent* c : {link.get(), symbol.get(), rect.get()}) list.AddComponent(c);
    list.SetSel(0, true);
    list.SetSel(2, true);
    CODComponentSet out;
    // TRUE also takes the selected entries out of the list, so only the symbol remains. The set
    // keeps list order: the link first, then the rectangle.
    EXPECT_EQ(list.GetSelectedComponents(out, TRUE), 2);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetComponent(0), symbol.get());
    EXPECT_EQ(out[1], rect.get());
}

// ---- pages ----

TEST(LinePage, StyledAndWideLinesExcludeEachOther) {
    // A dashed line first, a solid 3-point one second.
    CODLineCompPPData d;
    d.enabled = TRUE;
    d.style = 1;
    d.width = 1;
    d.SetAll(TRUE);
    // In a record given to a page a set flag means that the components share the value, so
    // clearing Style and Width makes both mixed. The values still hold those of the first line,
    // and its dashed style is why the widths start disabled.
    d.flags[CODLineCompPPData::Style] = d.flags[CODLineCompPPData::Width] = FALSE;
    CODLineCompPP page;
    page.SetData(&d);
    page.OnInitDialog();
    EXPECT_EQ(page.m_styles.GetCurSel(), -1);
    EXPECT_EQ(page.m_widths.GetCurSel(), -1);
    EXPECT_FALSE(page.m_bWidthEnabled);
    EXPECT_TRUE(page.m_bStyleEnabled);

    page.SelectStyle(1);  // "Dashed"
    EXPECT_FALSE(page.m_bWidthEnabled);
    // ReadBack gives the flags another meaning: set now marks what was changed on the page.
    // Choosing a dash style also writes width 0, since simple Windows pens draw dashes only at a
    // width of one pixel or less.
    CODLineCompPPData out = d;
    page.ReadBack(out);
    EXPECT_TRUE(out.enabled);
    EXPECT_EQ(out.style, 1);
    EXPECT_EQ(out.width, 0);
    EXPECT_TRUE(out.flags[CODLineCompPPData::Style]);
    EXPECT_FALSE(out.flags[CODLineCompPPData::Color]);

    // Back to solid frees the widths; a width then locks the styles.
    page.SelectStyle(0);
    ASSERT_TRUE(page.m_bWidthEnabled);
    page.SelectWidth(4);
    EXPECT_FALSE(page.m_bStyleEnabled);
    page.ReadBack(out);
    EXPECT_EQ(out.style, 0);
    EXPECT_EQ(out.width, 4);

    // Transparent disables the rest; without a change nothing is written.
    CODLineCompPP quiet;
    d.flags[CODLineCompPPData::Transparent] = TRUE;
    d.transparent = TRUE;
    quiet.SetData(&d);
    quiet.OnInitDialog();
    EXPECT_FALSE(quiet.m_bColorEnabled);
    // The copy starts with enabled set, so the FALSE below can only come from ReadBack finding no
    // change.
    CODLineCompPPData none = d;
    quiet.ReadBack(none);
    EXPECT_FALSE(none.enabled);
}

TEST(EditPage, ReadOnlyAndScalingRules) {
    using D = CODEditCompPPData;
    CODEditCompPPData d;
    d.enabled = TRUE;
    d.values.fill(TRUE);
    d.values[D::ReadOnly] = FALSE;
    d.SetAll(TRUE);
    CODEditCompPP page;
    page.SetData(&d);
    page.OnInitDialog();
    EXPECT_FALSE(page.IsModified());

    page.Click(D::ReadOnly, true);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(page.m_enabled[i], i == D::ReadOnly || i == D::Select) << CODEditCompPP::kLabels[i];
    page.Click(D::ReadOnly, false);
    page.Click(D::Scale, false);
    // Turning Scale off disables Stretch but leaves its box checked, so the checks alone do not
    // tell the result: ReadBack is what turns Stretch off, and it sets the flag so that the change
    // is written.
    EXPECT_FALSE(page.m_enabled[D::Stretch]);
    EXPECT_EQ(page.m_checks[D::Stretch], OD_CHECK_ON);
    D out = d;
    page.ReadBack(out);
    EXPECT_FALSE(out.values[D::Scale]);
    EXPECT_FALSE(out.values[D::Stretch]) << "stretching needs scaling";
    EXPECT_TRUE(out.flags[D::Stretch]);

    // Opened on read-only components: the boxes start locked and read only counts as changed.
    d.values[D::ReadOnly] = TRUE;
    d.flags[D::Move] = FALSE;
    CODEditCompPP locked;
    locked.SetData(&d);
    locked.OnInitDialog();
    EXPECT_EQ(locked.m_checks[D::Move], OD_CHECK_MIXED);
    EXPECT_FALSE(locked.m_enabled[D::Move]);
    EXPECT_TRUE(locked.Changed(D::ReadOnly));
}

TEST(LabelsPage, OffsetsMustBeIntegersWithinRange) {
    CODLabelCompPP page;
    page.OnInitDialog();
    struct Case {
        const char* x;
        bool ok;
    } cases[] = {{"999", true}, {"-999", true}, {"1000", false}, {"-1000", false}, {"12a", false}, {"", false}};
    // A refused OnKillActive must come with a message to show. Text that merely starts with a
    // number, such as "12a", is refused as a whole, and so is an empty field.
    for (const Case& c : cases) {
        page.SetOffsetX(c.x);
        CString message;
        EXPECT_EQ(page.OnKillActive(message), c.ok) << c.x;
        if (!c.ok) {
            EXPECT_FALSE(message.IsEmpty());
        }
    }
    // Radios and line fields follow the mode and the enable box.
    page.ClickEnable(false);
    EXPECT_FALSE(page.RadiosEnabled() || page.OffsetsEnabled());
    page.ClickEnable(true);
    EXPECT_TRUE(page.RadiosEnabled());
    EXPECT_FALSE(page.LineFieldsEnabled());
}

TEST(TextPage, MultipleLinesDrivesWordBreak) {
    CODTextCompPPData d;
    d.enabled = TRUE;
    d.SetAll(TRUE);
    CODTextCompPP page;
    page.SetData(&d);
    page.OnInitDialog();
    EXPECT_FALSE(page.m_bWordBreakEnabled);
    page.ClickMultiline(true);
    EXPECT_TRUE(page.m_bWordBreakEnabled);
    page.SelectVert(8);
    CODTextCompPPData out = d;
    page.ReadBack(out);
    // Only the multiline box was clicked. Word break comes back set and flagged because it follows
    // that box, while the untouched horizontal alignment stays unflagged.
    EXPECT_TRUE(out.multiline && out.wordBreak);
    EXPECT_TRUE(out.flags[CODTextCompPPData::WordBreak]);
    EXPECT_FALSE(out.flags[CODTextCompPPData::Horz]);
    EXPECT_EQ(out.vert, 8);
}

class FakeFonts : public IODFontCatalog {
public:
    // One record stands for one style or size of a face, so names repeat: six records make three
    // faces. "Serif" and "Script" are scalable and carry height 0; "Fixed" is a bitmap face with
    // heights 13 and 16.
    std::vector<ODFontFamily> GetFamilies() const override {
        return {{"Serif", 4, 400, FALSE, 0}, {"Serif", 4, 700, TRUE, 0}, {"Fixed", 1, 400, FALSE, 13},
                {"Fixed", 1, 400, FALSE, 16}, {"Fixed", 1, 700, FALSE, 16}, {"Script", 4, 400, TRUE, 0}};
    }
};

TEST(FontPage, FacesRefillStylesAndSizes) {
    FakeFonts fonts;
    // A filter of 0 lets every face through, bitmap ones included; the second page below filters
    // by OD_TRUETYPE_FONTTYPE and loses "Fixed".
    CODFontCompPP all(&fonts, 0);
    all.OnInitDialog();
    ASSERT_EQ(all.m_faces.GetCount(), 3);
    all.SelectFaceIndex(all.m_faces.FindFace("Fixed"));
    ASSERT_EQ(all.m_sizes.GetCount(), 2) << "a bitmap font offers its own sizes only";
    EXPECT_EQ(all.m_sizes.GetItem(1).data, 16);
    EXPECT_EQ(all.m_styles.GetCount(), 4);
    EXPECT_EQ(all.m_styles.GetItem(0).text, "Regular");

    // A face with italics only offers italic and bold italic; the regular style falls back.
    all.SelectFaceIndex(all.m_faces.FindFace("Script"));
    ASSERT_EQ(all.m_styles.GetCount(), 2);
    EXPECT_EQ(all.m_sizes.GetCount(), 15);

    CODFontCompPPData d;
    d.enabled = TRUE;
    d.face = "Serif";
    d.size = 12;
    d.style = OD_FONTSTYLE_BOLD;
    d.SetAll(TRUE);
    d.flags[CODFontCompPPData::Underline] = FALSE;
    CODFontCompPP page(&fonts, OD_TRUETYPE_FONTTYPE);
    page.SetData(&d);
    page.OnInitDialog();
    EXPECT_EQ(page.m_faces.GetCount(), 2) << "the sheet lists scalable faces";
    EXPECT_EQ(page.m_faces.GetText(page.m_faces.GetCurSel()), "Serif");
    EXPECT_EQ(page.m_sizes.GetItem(page.m_sizes.GetCurSel()).text, "12");
    EXPECT_EQ(page.SelectedStyleCode(), OD_FONTSTYLE_BOLD);
    EXPECT_EQ(page.m_nUnderline, OD_CHECK_MIXED);
    // The typed size reaches the sample without any selection in the list. At 96 dpi, 14 points
    // give (1344 + 36) / 72 = 19, so a height of -19.
    page.SetSizeText("14");
    const CODFontCompPP::Sample sample = page.GetSample();
    EXPECT_EQ(sample.text, "AaBbCcDd");
    EXPECT_EQ(sample.height, CODSizeListBox::PointsToHeight(14));
    EXPECT_EQ(sample.weight, 700);
    CODFontCompPPData out = d;
    page.ReadBack(out);
    EXPECT_EQ(out.size, 14);
    EXPECT_TRUE(out.flags[CODFontCompPPData::Size]);
    EXPECT_FALSE(out.flags[CODFontCompPPData::Face]);
}

TEST(GeneralPage, NameAndImageGroupFollowTheRecord) {
    CODGeneralCompPPData d;
    d.enabled = TRUE;
    d.name = "A";
    d.type = "<Multiple Types Selected>";
    d.SetAll(TRUE);
    d.flags[CODGeneralCompPPData::Type] = FALSE;
    CODGeneralCompPP page;
    page.SetData(&d);
    page.OnInitDialog();
    EXPECT_TRUE(page.m_bNameEnabled);
    EXPECT_FALSE(page.m_bTypeEnabled);
    EXPECT_FALSE(page.m_bImageGroup);
    page.SetName("B");
    page.OnDestroy();  // the window goes; what it showed is kept
    // A fresh record instead of a copy of d, so the name "B" can only have come from the page.
    CODGeneralCompPPData out;
    page.ReadBack(out);
    EXPECT_TRUE(out.enabled);
    EXPECT_EQ(out.name, "B");
    EXPECT_FALSE(out.flags[CODGeneralCompPPData::Type]);
}

}  // namespace
