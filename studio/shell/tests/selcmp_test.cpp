// The component selection dialog's rules: categories, what a device is offered, the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>

#include "vld/circuit/cmpspec.h"
#include "vld/shell/selcmp.h"

namespace {

using namespace vld::shell;

// A table of a few records by code; every other slot is empty.
class SpecTable {
public:
    // Writes one record at a code, with kind 'G' so that it counts as defined. The copies stop one
    // byte short of each array and leave its last byte alone. The returned reference stays good
    // while more records are added, since a std::map does not move its elements; the test of an
    // undefined record relies on that to change the kind afterwards.
    CmpSpec& add(int code, const char* name, const char* group, const char* note = "", const char* help = "") {
        CmpSpec& s = m_specs[code];
        s.m_kind = 'G';
        std::strncpy(s.m_name, name, sizeof s.m_name - 1);
        std::strncpy(s.m_group, group, sizeof s.m_group - 1);
        std::strncpy(s.m_note, note, sizeof s.m_note - 1);
        std::strncpy(s.m_helpPage, help, sizeof s.m_helpPage - 1);
        return s;
    }
    // The lookup holds this table by pointer and hands out pointers into it, so the table must
    // outlive the rules made from it. A code without a record answers null.
    SelCmpRules rules() const {
        return SelCmpRules([this](int code) -> const CmpSpec* {
            const auto it = m_specs.find(code);
            return it == m_specs.end() ? nullptr : &it->second;
        });
    }

private:
    std::map<int, CmpSpec> m_specs;
};

// Records are taken in code order. "Gat" adds nothing because "Gating" already begins with it,
// "Gate" is added because "Gating" does not, and "gating" shows that case is ignored. "Hidden"
// stays out because its only record has kind 'U'.
TEST(SelCmpRules, CategoriesAreAddedUnlessAnEntryBeginsWithThem) {
    SpecTable t;
    t.add(10, "A", "Gating");
    t.add(11, "B", "Gat");
    t.add(12, "C", "Gate");
    t.add(13, "D", "gating");
    t.add(14, "E", "Delays");
    CmpSpec& undefined = t.add(15, "F", "Hidden");
    undefined.m_kind = 'U';
    const SelCmpRules rules = t.rules();
    EXPECT_EQ(rules.Categories(), (std::vector<std::string>{"All", "Gating", "Gate", "Delays"}));
    // Index 0 is "All", so "Delays", the third group added, is at 3.
    EXPECT_EQ(rules.StartIndex("Delays"), 3);
    EXPECT_EQ(rules.StartIndex("delays"), 3);
    EXPECT_EQ(rules.StartIndex("Filters"), 0) << "an unknown start opens on All";
    EXPECT_EQ(rules.StartIndex(""), 0);
}

TEST(SelCmpRules, DevicesAreOfferedWhatTheirNotesAllow) {
    SpecTable t;
    t.add(10, "Plain", "G");
    t.add(11, "NotOnKD8", "G", "Not for KD8");
    t.add(12, "NotOnKJ", "G", "Not for the KJ family");
    t.add(13, "Tetrode", "G");
    t.add(4, "jHopOut", "G");
    t.add(300, "Multi", "G");
    // This record has no note; what holds it back from ordinary users is its help page, so it
    // appears only in the developer list below.
    t.add(14, "Secret", "G", "", "Dev/VLD-ONLY.htm");
    const SelCmpRules rules = t.rules();
    // The device type sits above the low 16 bits: type 10 gives 0xA0001. The last field asks for
    // sorting and stays false, so the lists below are in code order, with jHopOut (4) first and
    // Multi (300) last.
    const auto offered = [&](int type, bool several = true, bool developer = false) {
        return rules.Components("G", {type << 16 | 1, several, developer, false});
    };
    using V = std::vector<std::string>;
    // Type 4 has no model name: its empty name matches no note.
    EXPECT_EQ(offered(4), (V{"jHopOut", "Plain", "NotOnKD8", "NotOnKJ", "Multi"}));
    EXPECT_EQ(offered(3), (V{"jHopOut", "Plain", "NotOnKJ", "Multi"})) << "KD8, below type 7";
    EXPECT_EQ(offered(5), (V{"jHopOut", "Plain", "NotOnKD8", "Multi"})) << "KJ1 of family KJ";
    // Type 10 is the only one of these four types that is offered Tetrode, and neither note names
    // it or its family.
    EXPECT_EQ(offered(10), (V{"jHopOut", "Plain", "NotOnKD8", "NotOnKJ", "Tetrode", "Multi"}));
    // Without several processors, jHopOut and Multi drop out and the rest keep their order.
    EXPECT_EQ(offered(10, false), (V{"Plain", "NotOnKD8", "NotOnKJ", "Tetrode"})) << "one processor";
    // All seven records of the group, Secret included.
    EXPECT_EQ(offered(10, true, true).size(), 7u) << "developer mode";
}

// KQ9 has no model name for the dialog: a note naming it hides nothing from a KQ9 document,
// while on a KQ8 document the family both notes name hides both.
TEST(SelCmpRules, ModelOfEveryTypeAndTheNotesItMatches) {
    // The index is the device type. An empty string marks a type without a name, and the entries
    // after KW7 check that higher numbers also give an empty name.
    const char* const names[] = {"KT2", "KY2", "KE16", "KD8", "",    "KJ1", "KJ2", "",    "",    "",   "KQ5", "KQ6",
                                 "KQ7", "KQ8", "",     "KW2", "KW3", "KW4", "KW5", "KW6", "KW7", "",    "",    ""};
    for (int type = 0; type < static_cast<int>(std::size(names)); ++type) {
        EXPECT_EQ(DeviceModelName(type), std::string_view(names[type])) << type;
    }
    SpecTable t;
    t.add(10, "Plain", "G");
    t.add(11, "NotOnKQ9", "G", "Not for KQ9");
    t.add(12, "NotOnKQ8", "G", "Not for KQ8");
    const SelCmpRules rules = t.rules();
    using V = std::vector<std::string>;
    // Type 14 has the empty name in the table above, so both notes leave their components in the
    // list.
    EXPECT_EQ(rules.Components("G", {14 << 16 | 1, true, false, false}), (V{"Plain", "NotOnKQ9", "NotOnKQ8"}));
    EXPECT_EQ(rules.Components("G", {13 << 16 | 1, true, false, false}), (V{"Plain"}));
}

// MCMix has the lower code but is listed after Mixer, behind the separator. A category without
// such a component gets no separator, and "All" counts four lines: three names and the separator.
TEST(SelCmpRules, MultiChannelComponentsFollowTheSeparator) {
    SpecTable t;
    t.add(20, "MCMix", "Mix");
    t.add(21, "Mixer", "Mix");
    t.add(22, "Alone", "Other");
    const SelCmpRules rules = t.rules();
    EXPECT_EQ(rules.Components("Mix", {}), (std::vector<std::string>{"Mixer", "----------------", "MCMix"}));
    EXPECT_EQ(rules.Components("Other", {}), (std::vector<std::string>{"Alone"}));
    EXPECT_EQ(rules.Components("All", {}).size(), 4u);
    EXPECT_EQ(rules.CodeOf("MCMix"), 20);
    // The separator is a line of the list but no component, so looking it up gives -1, as for an
    // unknown name.
    EXPECT_EQ(rules.CodeOf("----------------"), -1);
    EXPECT_EQ(rules.CodeOf("mcmix"), -1) << "names match exactly";
}

TEST(SelCmpRules, SortingIsAStrictOrderWithLowerCaseFirst) {
    // The first position where two names differ decides. The same letter in two cases puts the
    // lower case first at once, so "bx" comes before "Ba" although a precedes x; different letters
    // compare without regard to case, so "abc" comes before "Abd".
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"Q", "1", "q"}, {"1", "q", "Q"}},
        {{"beta", "Alpha", "alpha"}, {"alpha", "Alpha", "beta"}},
        {{"ABE", "abc", "Abd"}, {"abc", "Abd", "ABE"}},
        {{"Ba", "bx"}, {"bx", "Ba"}},
        // Characters 32 apart that are no letters compare as they are.
        {{"`x", "@y", "@a"}, {"@a", "@y", "`x"}},
    };
    // A fixed seed repeats the same shuffles on every run.
    std::mt19937 random(7);
    for (const auto& [input, sorted] : cases) {
        std::vector<std::string> names = input;
        for (int round = 0; round < 6; ++round) {
            std::shuffle(names.begin(), names.end(), random);
            std::vector<std::string> result = names;
            // A stable sort keeps names that compare equal in their input order, so a comparison
            // that failed to tell two names apart would give different results for different
            // shuffles.
            std::stable_sort(result.begin(), result.end(), SelCmpNameLess);
            EXPECT_EQ(result, sorted);
        }
    }
    EXPECT_NE(SelCmpNameLess("@", "`"), SelCmpNameLess("`", "@")) << "the two are ordered one way";

    SpecTable t;
    t.add(30, "beta", "S");
    t.add(31, "Alpha", "S");
    t.add(32, "alpha", "S");
    EXPECT_EQ(t.rules().Components("S", {0, true, false, true}), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
    EXPECT_EQ(t.rules().Components("S", {0, true, false, false}), (std::vector<std::string>{"beta", "Alpha", "alpha"}))
        << "unsorted: code order";
}

TEST(SelCmpRules, ModelNamesAndFamilies) {
    EXPECT_EQ(DeviceModelName(3), "KD8");
    EXPECT_EQ(DeviceModelName(10), "KQ5");
    EXPECT_EQ(DeviceModelName(4), "");
    EXPECT_EQ(DeviceModelName(99), "");
    // The family is not simply the first two letters: KE16 belongs to KT.
    EXPECT_EQ(DeviceModelFamily("KE16"), "KT");
    EXPECT_EQ(DeviceModelFamily("KW7"), "KW");
    EXPECT_EQ(DeviceModelFamily(""), "UNKNOWN GROUP");
}

}  // namespace
