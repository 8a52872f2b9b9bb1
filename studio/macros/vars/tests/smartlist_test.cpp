/*
 * Checks how a list of smart values is filled from text lines, searched, updated, grouped and
 * written back. The tests feed CR LF separated lines to ParseText, change the result through
 * UpdateFromText, SetFromText or Serialize, and read it back by name, index or written text.
 * ParseText creates variables, while UpdateFromText and loading through Serialize only change
 * those the list already holds. Each test builds its own lists, so nothing carries over from one
 * to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vld/macros/smartvalue.h"

namespace {

// Copies the group names in list order, so a comparison checks their order as well as their
// presence.
std::vector<std::string> Groups(const CSmartList& list) {
    std::vector<std::string> out;
    for (const auto& g : list.GetGroups()) out.push_back(g.str());
    return out;
}

using Names = std::vector<std::string>;

TEST(SmartList, ParsesAddsAndWritesLines) {
    CSmartList list;
    EXPECT_TRUE(list.ParseText("NAME=a;TYPE=L;VALUE=1;\r\nNAME=b;TYPE=D;VALUE=2.5;\r\nNAME=a;VALUE=9;\r\n"
                               "NAME=;VALUE=3;\r\nNAME=c;TYPE=T;VALUE=tail"));
    ASSERT_EQ(list.GetCount(), 3);  // a second line for a, and a line without a name, add nothing
    // Still 1 and not 9: a repeated name leaves the first line's value alone.
    EXPECT_EQ(list.GetIntByName("a"), 1);
    // An unknown name reads as 0, so this call cannot tell a missing variable from one that holds
    // 0.
    EXPECT_EQ(list.GetIntByName("nothing"), 0);
    // With "*" each line ends in CR LF, while a single variable, as in the next check, is written
    // without a line end.
    EXPECT_EQ(list.GetText("*", "NAME;VALUE;"), "NAME=a;VALUE=1;\r\nNAME=b;VALUE=2.5;\r\nNAME=c;VALUE=tail;\r\n");
    EXPECT_EQ(list.GetText("b", "NAME;VALUE;"), "NAME=b;VALUE=2.5;");
    EXPECT_EQ(list.GetText("zz", "NAME;"), "");
    EXPECT_EQ(list.GetText("a", ""), list.GetAt(0)->GetText("*"));
    CSmartValue* d = list.AddFromText("NAME=d");
    // The pointer returned is the list's own element, appended at index 3 behind a, b and c.
    EXPECT_EQ(d, list.GetAt(3));
    EXPECT_EQ(list.AddFromText("NAME=d;"), nullptr);
}

TEST(SmartList, AnAddedLineGoesToTheVariableItCreates) {
    // Looked up again with phantom names, "NAME=b" would go to a, renaming it to a second b.
    CSmartList list;
    // "G|n" holds the character that separates group and name in lookups, and the last line has
    // blanks around both key and name.
    list.ParseText("NAME=a;PHANTOMNAME=b;TYPE=L;VALUE=1;\r\nNAME=b;TYPE=L;VALUE=2;\r\n"
                   "NAME=G|n;TYPE=L;VALUE=3;\r\n NAME = spaced ;TYPE=L;VALUE=4;\r\n");
    ASSERT_EQ(list.GetCount(), 4);
    const char* names[] = {"a", "b", "G|n", "spaced"};
    // Each line's VALUE is its index plus one, so a line applied to the wrong variable shows up as
    // a wrong number.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.GetAt(i)->GetName(), names[i]);
        EXPECT_EQ(list.GetAt(i)->GetInt(), i + 1);
    }
    CSmartList again;
    // Writing, parsing and writing again must give the same text, which covers the full key list
    // and the order of the variables.
    again.ParseText(list.GetText("*", "*"));
    EXPECT_EQ(again.GetText("*", "*"), list.GetText("*", "*"));
}

TEST(SmartList, ModifiedFilterAndReset) {
    CSmartList list;
    list.ParseText("NAME=a;TYPE=L;VALUE=1;GROUPID=G;\r\n");
    EXPECT_EQ(list.GetText("M", "NAME;"), "NAME=a;\r\n");  // parsing applies the line
    list.Reset();
    EXPECT_EQ(list.GetCount(), 0);
    // Reset drops G along with the variables, but Common stays even in an empty list.
    EXPECT_EQ(Groups(list), Names{"Common"});
    EXPECT_EQ(list.GetText("M", "NAME;"), "");
}

TEST(SmartList, UpdatesExistingVariables) {
    CSmartList list;
    list.ParseText("NAME=a;TYPE=L;VALUE=1;\r\nNAME=b;TYPE=L;VALUE=2;PHANTOMNAME=pb;\r\n");
    // skipMissing: unknown names are passed over.
    EXPECT_TRUE(list.UpdateFromText("NAME=zz;VALUE=5;\r\nNAME=a;VALUE=10;\r\n", true));
    EXPECT_EQ(list.GetIntByName("a"), 10);
    // Without it the update stops at the first unknown name; the lines before stay applied.
    EXPECT_FALSE(list.UpdateFromText("NAME=a;VALUE=11;\r\nNAME=zz;VALUE=5;\r\nNAME=b;VALUE=12;\r\n", false));
    EXPECT_EQ(list.GetIntByName("a"), 11);
    // The line for b comes after the unknown zz, so it was not reached and b keeps 2.
    EXPECT_EQ(list.GetIntByName("b"), 2);
    // Phantom names find their variable.
    EXPECT_TRUE(list.UpdateFromText("NAME=pb;VALUE=13;", false));
    EXPECT_EQ(list.GetIntByName("b"), 0);  // it was renamed to its phantom name by the line
    // Passing false leaves phantom names out of the search, so this finds b only because pb is now
    // its real name.
    EXPECT_EQ(list.FindByName("pb", false)->GetInt(), 13);
}

TEST(SmartList, UpdateAppliesALastLineWithoutLineEnd) {
    // Cutting the text at the last CR LF would lose "NAME=b;VALUE=20;".
    CSmartList list;
    list.ParseText("NAME=a;TYPE=L;VALUE=1;\r\nNAME=b;TYPE=L;VALUE=2;\r\n");
    EXPECT_TRUE(list.UpdateFromText("NAME=a;VALUE=10;\r\nNAME=b;VALUE=20;", false));
    EXPECT_EQ(list.GetIntByName("a"), 10);
    EXPECT_EQ(list.GetIntByName("b"), 20);
    // A text whose lines all end applies nothing more; an unknown last line still fails.
    EXPECT_TRUE(list.UpdateFromText("NAME=a;VALUE=3;\r\n", false));
    EXPECT_FALSE(list.UpdateFromText("NAME=a;VALUE=4;\r\nNAME=zz;VALUE=1;", false));
    // The call failed on zz, yet the line before it had already set a to 4: a failed update is not
    // rolled back.
    EXPECT_EQ(list.GetIntByName("a"), 4);
}

TEST(SmartList, KeysCountOnlyAtTheStartOfAnItem) {
    // Found anywhere in the line, "NAME=" inside PHANTOMNAME would name the variable "x".
    EXPECT_EQ(CSmartList::GetKeyValue("NAME", "PHANTOMNAME=x;NAME=real;"), "real");
    // Blanks around the value are kept here, whereas a variable filled from the same text gets a
    // trimmed name.
    EXPECT_EQ(CSmartList::GetKeyValue("NAME", "NAME= spaced ;"), " spaced ");
    EXPECT_EQ(CSmartList::GetKeyValue("NAME", "HELPSTRING=NAME=a;"), "");
    EXPECT_EQ(CSmartList::GetKeyValue("GROUPID", "NAME=a;GROUPID=tail"), "tail");
    // Starts as true so that the first call has to clear it; the second then has to set it again.
    // Both return an empty text, so only this flag tells an absent key from an empty value.
    bool found = true;
    EXPECT_EQ(CSmartList::FindKeyValue("GROUPID", "NAME=a;", found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(CSmartList::FindKeyValue("GROUPID", "NAME=a;GROUPID=;", found), "");
    EXPECT_TRUE(found);

    CSmartList list;
    list.ParseText("PHANTOMNAME=alias;NAME=gain;TYPE=L;VALUE=4;\r\n");
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->GetName(), "gain");
    EXPECT_EQ(list.GetAt(0)->GetInt(), 4);
}

// One lookup and the index it must give, with -1 for not found; alsoPhantom lets phantom names
// match too.
struct LookupCase {
    const char* name;
    bool alsoPhantom;
    int index;
};

TEST(SmartList, LookupByNamePhantomAndGroup) {
    CSmartList list;
    list.ParseText(
        "NAME=Gain;GROUPID=Main;\r\n"                 // 0
        "NAME=Gain2;GROUPID=Filter;PHANTOMNAME=Gain;\r\n"  // 1
        "NAME=Mix;GROUPID=;\r\n"                      // 2
        "NAME=|Mix;GROUPID=;\r\n"                     // 3
        "NAME=Mix3;GROUPID=Filter;PHANTOMNAME=Mix;\r\n");  // 4
    ASSERT_EQ(list.GetCount(), 5);
    // "Filter|Gain" needs both parts to match: variable 1 is in Filter, but Gain is only its
    // phantom name, so the result is 1 with phantom names and -1 without. "|Mix" finds variable 3,
    // whose own name starts with the bar, not Mix in the empty group at 2.
    const LookupCase cases[] = {
        {"Gain", false, 0},         {"Gain", true, 0},         {"Filter|Gain", false, -1},
        {"Filter|Gain", true, 1},   {"Main|Gain", true, 0},    {"Filter|Gain2", false, 1},
        {"Other|Gain", true, -1},   {"|Mix", false, 3},        {"|Gain", true, -1},
        {"Filter|Mix", true, 4},    {"Mix", true, 2},          {"gain", true, -1},
        {"", true, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(list.IndexOf(c.name, c.alsoPhantom), c.index) << c.name;

    // Renaming through the text keeps the lookups right.
    list.GetAt(0)->SetFromText("NAME=Level;PHANTOMNAME=Mix;");
    EXPECT_EQ(list.IndexOf("Gain", false), -1);
    EXPECT_EQ(list.IndexOf("Gain", true), 1);
    EXPECT_EQ(list.IndexOf("Level", false), 0);
    // Variable 0 now has the phantom name Mix and stands before variable 2, whose own name is Mix:
    // the earlier match wins, not the real name.
    EXPECT_EQ(list.IndexOf("Mix", true), 0);
    EXPECT_EQ(list.IndexOf("Mix", false), 2);
}

TEST(SmartList, GroupsFollowTheLines) {
    CSmartList list;
    list.ParseText("NAME=a;GROUPID=Main;\r\nNAME=b;GROUPID=Filter;\r\nNAME=c;GROUPID=Main;\r\n");
    // Common comes first, then each group once, in the order the lines first name it.
    EXPECT_EQ(Groups(list), (Names{"Common", "Main", "Filter"}));

    // Moving one of two members keeps the group.
    CSmartList two;
    two.ParseText("NAME=a;GROUPID=Filter;\r\nNAME=b;GROUPID=Filter;\r\n");
    two.UpdateFromText("NAME=a;GROUPID=Main;\r\n", false);
    // Main is new to this list and goes to the end; Filter stays because b is still in it.
    EXPECT_EQ(Groups(two), (Names{"Common", "Filter", "Main"}));

    // Moving the only member removes it; the member ends in its new group.
    list.UpdateFromText("NAME=b;GROUPID=Main;\r\n", false);
    EXPECT_EQ(Groups(list), (Names{"Common", "Main"}));
    EXPECT_EQ(list.FindByName("b", false)->GetGroupId(), "Main");

    // A removed group's members go to Hide, which a later parse lists like any group.
    list.RemoveGroup("Main");
    EXPECT_EQ(Groups(list), Names{"Common"});
    EXPECT_EQ(list.FindByName("a", false)->GetGroupId(), "Hide");
    CSmartList again;
    again.ParseText(list.GetText("*", "*"));
    EXPECT_EQ(Groups(again), (Names{"Common", "Hide"}));

    EXPECT_EQ(again.AddGroup("Hide"), -1);
    // The result is the new group's index, behind Common and Hide; a name already present gave -1
    // above.
    EXPECT_EQ(again.AddGroup("Extra"), 2);
    again.RemoveGroup("Nothing");
    EXPECT_EQ(again.GetGroups().size(), 3u);
}

TEST(SmartList, MembersOfCommonMainAndAll) {
    CSmartList list;
    list.ParseText("NAME=a;GROUPID=Main;INCOMMON=T;\r\nNAME=b;GROUPID=Main;\r\nNAME=c;GROUPID=Other;\r\n");
    // Passing true starts the walk and false continues it, until a null pointer ends it.
    auto members = [&](const char* group) {
        Names out;
        for (auto* v = list.NextInGroup(group, true); v; v = list.NextInGroup(group, false))
            out.push_back(v->GetName().str());
        return out;
    };
    // INCOMMON=T lists a under Common although its group is Main, so it appears in both walks.
    EXPECT_EQ(members("Common"), Names{"a"});
    EXPECT_EQ(members("Main"), (Names{"a", "b"}));
    EXPECT_EQ(members("*"), (Names{"a", "b", "c"}));
    EXPECT_EQ(members("None"), Names{});
}

TEST(SmartList, HelperTextNeedsTheHelperGroup) {
    CSmartList list;
    list.ParseText("NAME=INFO_MAIN;GROUPID=HELPER_GROUP;HELPSTRING=Main page;\r\n"
                   "NAME=INFO_X;GROUPID=helper_group;HELPSTRING=no;\r\n");
    EXPECT_EQ(list.GetHelperText("INFO_MAIN"), "Main page");
    // This group differs from HELPER_GROUP only in case, which is enough for the help text to be
    // withheld.
    EXPECT_EQ(list.GetHelperText("INFO_X"), "");
    EXPECT_EQ(list.GetHelperText("INFO_NONE"), "");
}

TEST(SmartList, SerializeUpdatesOnlyKnownVariables) {
    CSmartList source;
    source.ParseText("NAME=a;TYPE=L;VALUE=5;\r\nNAME=b;TYPE=D;VALUE=0.5;\r\nNAME=extra;TYPE=L;VALUE=1;\r\n");
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        source.Serialize(ar);
    }
    const std::string text = "NAME=a;VALUE=5;\r\nNAME=b;VALUE=0.5;\r\nNAME=extra;VALUE=1;\r\n";
    // One byte precedes the 57 characters of text, 58 in all.
    ASSERT_EQ(bytes.size(), 1 + text.size());
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.end()), text);

    CSmartList target;
    // The types are set up beforehand because the stream carries only names and values; the
    // reversed order shows that lines are matched by name, not by position.
    target.ParseText("NAME=b;TYPE=D;VALUE=0;\r\nNAME=a;TYPE=L;VALUE=0;\r\n");
    CArchive in{std::span<const BYTE>(bytes)};
    target.Serialize(in);
    // The line for extra finds no variable and is passed over, without stopping the load or adding
    // one.
    EXPECT_EQ(target.GetCount(), 2);
    EXPECT_EQ(target.GetIntByName("a"), 5);
    EXPECT_DOUBLE_EQ(target.FindByName("b", false)->GetNumber(), 0.5);
}

}  // namespace
