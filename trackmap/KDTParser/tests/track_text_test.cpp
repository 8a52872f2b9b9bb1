// Hunt chains as track text and back, and who owns which chain.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <vector>

#include <vld/testing.h>

#include "parser_testing.h"

using namespace kdmtest;

namespace {

// A chain built the way the editor builds one: targets and hunts owned by the builder.
struct Built {
    // Hunts hold plain pointers to these targets. Each target is allocated on its own, so a
    // pointer from Target stays good when the vector grows.
    std::vector<std::unique_ptr<PreyMark>> targets;
    // Declared after targets, so the hunts are destroyed first, while the targets they point to
    // still exist.
    std::vector<std::unique_ptr<Hunt>> hunts;

    PreyMark* Target(int size, int color, const char* name, bool ret) {
        targets.push_back(std::make_unique<PreyMark>(size, color, name, ret));
        return targets.back().get();
    }
    Hunt* Add(PreyMark* target, int type) {
        hunts.push_back(std::make_unique<Hunt>(target, type));
        // The order of the Add calls is the order of the chain: the hunt before the new one gets
        // it as its successor, and the first hunt has none to be linked to.
        if (hunts.size() > 1) hunts[hunts.size() - 2]->appendHunt(hunts.back().get());
        return hunts.back().get();
    }
    // Null when nothing was added, which is also how a parser is given an empty chain.
    Hunt* head() const { return hunts.empty() ? nullptr : hunts.front().get(); }
};

// One chain to try: build fills an empty Built, and what names the case in a failure. The lambdas
// capture nothing, so they convert to the plain function pointer.
struct ChainCase {
    const char* what;
    void (*build)(Built&);
};

// Two tests further down take kChains[3] by its index, the chain with two target references. A
// case inserted before it would change what they check.
const ChainCase kChains[] = {
    {"fixed, full image",
     [](Built& b) { b.Add(b.Target(3, DOT_RED, "T1", true), 0x80)->setReference(0, 100.0f, 200.0f); }},
    {"fixed, circle with a vector",
     [](Built& b) {
         Hunt* h = b.Add(b.Target(4, DOT_GREEN, "T2", false), 0x20);
         h->setReference(0, 320.0f, 240.0f);
         h->setSearchCircle(12.5);
         // The sign of the zero counts: Describe writes doubles with %a, so -0x0p+0 and 0x0p+0
         // differ and a lost minus fails the comparison.
         h->setVector(10, -0.0);
     }},
    {"fixed, region",
     [](Built& b) { b.Add(b.Target(2, DOT_BLUE, "T3", true), 0x10)->setReference(0, -5.0f, 7.0f); }},
    {"relative with two target references",
     [](Built& b) {
         PreyMark* t1 = b.Target(3, DOT_RED, "T1", true);
         PreyMark* r1 = b.Target(5, DOT_GRAY, "R1", false);
         b.Add(t1, 0x80)->setReference(0, 10.0f, 20.0f);
         b.Add(r1, 0x40)->setReference(0, t1);
         Hunt* h = b.Add(b.Target(3, DOT_GREEN, "T2", true), 0x20);
         h->setReference(0, t1);
         h->setReference(1, r1);
         h->setSearchArc(126, 100, 10, 60);
         h->setVector(113, -20);
     }},
    {"reference hunt",
     [](Built& b) {
         PreyMark* t1 = b.Target(3, DOT_RED, "T1", true);
         b.Add(t1, 0x80)->setReference(0, 1.0f, 2.0f);
         Hunt* h = b.Add(b.Target(6, DOT_GRAY, "R1", false), 0x40);
         h->setReference(0, t1);
         h->setSearchArc(50, 30, -25, 25);
         h->setVector(40, 0.1);
     }},
    {"point list of three points",
     [](Built& b) {
         Hunt* h = b.Add(b.Target(2, DOT_BLUE, "P", true), 0x10);
         h->appendPoint(1, 2);
         h->appendPoint(-30, 40);
         h->appendPoint(500, 600);
     }},
    {"names with a space, a quote, a backslash and 0xE9",
     [](Built& b) {
         PreyMark* a = b.Target(1, 7, "left ear", false);
         b.Add(a, 0x80)->setReference(0, 0.0f, 0.0f);
         // The byte 0xE9 has to survive the way through a 16-bit BSTR and back to code page 1252.
         // The quote and the backslash must be escaped in the text, or the name would end early.
         Hunt* h = b.Add(b.Target(1, -1, "say \"caf\xE9\" \\", true), 0x20);
         h->setReference(0, a);
         // Values that a writer with fixed or too few digits would change: a very large number,
         // the smallest positive double, the double just below 360, and a negative zero.
         h->setSearchArc(1e300, 5e-324, 359.99999999999994, -0.0);
         h->setVector(0.1, 0.2);
     }},
};

TEST(TrackText, ChainToTextToChainIsExact) {
    for (const ChainCase& c : kChains) {
        Built b;
        c.build(b);
        auto p = NewParser();
        // One parser writes and a second, fresh one reads, so nothing of the first chain can help
        // the reading.
        ASSERT_EQ(p->SetHuntChain(b.head()), S_OK) << c.what;
        const std::string text = TrackText(p);
        auto q = NewParser();
        ASSERT_EQ(q->SetTrackText(text.c_str()), S_OK) << c.what << "\n" << text << Message(q);
        Hunt* back = nullptr;
        ASSERT_EQ(q->GetHuntChain(&back), S_OK);
        // Describe compares the doubles bit for bit. The text comparison after it adds that
        // writing the chain just read gives the same text again.
        EXPECT_EQ(Describe(back), Describe(b.head())) << c.what << "\n" << text;
        EXPECT_EQ(TrackText(q), text) << c.what;
    }
}

TEST(TrackText, TheFormIsTheDocumentedOne) {
    Built b;
    kChains[3].build(b);
    auto p = NewParser();
    ASSERT_EQ(p->SetHuntChain(b.head()), S_OK);
    // The chain never set a vector for R1, yet its line is expected to say "vector 0 0", while its
    // arc, also not set, is left out.
    EXPECT_EQ(TrackText(p),
              "hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 10 20\n"
              "hunt \"R1\" size 5 color gray return 0 type 0x40 ref0 \"T1\" vector 0 0\n"
              "hunt \"T2\" size 3 color green return 1 type 0x20 ref0 \"T1\" ref1 \"R1\" arc 126 100 10 60 vector 113 -20\n");
}

TEST(TrackText, ReferencesResolveForwardAndWordsMayComeInAnyOrder) {
    auto p = NewParser();
    // B names A before A has been read. The text also mixes line endings, a blank line, an indent,
    // both kinds of comment, and numbers in decimal and with 0X.
    ASSERT_EQ(p->SetTrackText("# a chain left out of order\r\n"
                              "hunt \"B\" ref0 \"A\" type 32 vector 3 4 arc 9 8 7 6 color 2\n"
                              "\n"
                              "  hunt \"A\" color 0 type 0X80 ref0 at 1.9 -2.9   # trailing comment\n"),
              S_OK)
        << Message(p);
    EXPECT_EQ(Message(p), "");
    Hunt* head = nullptr;
    ASSERT_EQ(p->GetHuntChain(&head), S_OK);
    // Type 32 comes back as 96, which is 0x20 with the bit 0x40 added. The point 1.9 -2.9 becomes
    // 1,-2, cut towards zero and not rounded. Size and return were left out and are 0.
    EXPECT_EQ(Describe(head),
              "[B size 0 color 2 ret 0 type 96 ref0=A arc 0x1.2p+3 0x1p+3 0x1.cp+2 0x1.8p+2 vec 0x1.8p+1 0x1p+2]\n"
              "[A size 0 color 0 ret 0 type 128 ref0@1,-2 arc 0x0p+0 0x0p+0 0x0p+0 0x0p+0]\n");
    // The reference is the chain's own target, not a copy.
    PreyMark* ref = nullptr;
    ASSERT_TRUE(head->getReference(0, ref));
    EXPECT_EQ(ref, head->nextHunt()->getTarget());
}

TEST(TrackText, BadTextsNameTheirLineAndKeepTheChain) {
    // Gives a size and nothing else, so the text expected after each failure also shows the
    // defaults: gray, return 0 and type 0x00.
    const char* const kept = "hunt \"K\" size 1\n";
    const std::pair<const char*, const char*> cases[] = {
        {"hunt \"A\"\nhunt \"B\" ref0 \"C\"\n", "Line 2: no target is named \"C\"."},
        {"hunt \"A\"\nhunt \"A\"\n\nhunt \"B\" ref1 \"A\"\n", "Line 4: more than one target is named \"A\"."},
        {"hunt A\n", "Line 1: \"hunt\" must be followed by a quoted name."},
        {"hunt \"A\" size 1 size 2\n", "Line 1: \"size\" is given twice."},
        {"hunt \"A\" size 1.5\n", "Line 1: \"size\" needs a whole number."},
        {"hunt \"A\" size 99999999999\n", "Line 1: \"size\" needs a whole number."},
        {"hunt \"A\" color purple\n", "Line 1: \"color\" needs red, green, blue, gray or a number."},
        {"hunt \"A\" type 0x21\n", "Line 1: \"type\" needs a number made of the bits 0x10, 0x20, 0x40 and 0x80."},
        {"hunt \"A\" return 2\n", "Line 1: \"return\" needs 0 or 1."},
        {"hunt \"A\" ref0 at 1\n", "Line 1: \"ref0\" needs a quoted name or \"at\" and two numbers."},
        {"hunt \"A\" ref0 at 1 1e39\n", "Line 1: \"ref0\" needs a quoted name or \"at\" and two numbers."},
        {"hunt \"A\" arc 1 2 3\n", "Line 1: \"arc\" needs four numbers."},
        {"hunt \"A\" type 0x10 points 1 2 3\n", "Line 1: \"points\" needs pairs of numbers."},
        {"hunt \"A\" type 0x10 arc 1 2 3 4\n", "Line 1: a point-list hunt (type 0x10) has no search area."},
        {"hunt \"A\" type 0x20 points 1 2\n", "Line 1: an area hunt (type 0x20) has no point list."},
        {"hunt \"A\" vector 1,5 2\n", "Line 1: \"vector\" needs two numbers."},
        {"hunt \"A\" speed 3\n", "Line 1: \"speed\" is not a word of the track text."},
        {"hunt \"A\nB\"\n", "Line 1: a name has no closing quote."},
        {"hunt \"A\tB\"\n", "Line 1: a name holds a control character."},
        {"hunt \"A\\n\"\n", "Line 1: a name has an escape other than \\\" or \\\\."},
        {"hunt \"A\" \x01\n", "Line 1: the line holds a control character."},
        {"chase \"A\"\n", "Line 1: a line must start with \"hunt\"."},
    };
    for (auto [text, message] : cases) {
        auto p = NewParser();
        ASSERT_EQ(p->SetTrackText(kept), S_OK);
        EXPECT_EQ(p->SetTrackText(text), S_FALSE) << text;
        EXPECT_EQ(Message(p), message) << text;
        EXPECT_EQ(TrackText(p), "hunt \"K\" size 1 color gray return 0 type 0x00\n") << text;
    }
    // An empty text (or one of comments) gives no chain and no message.
    auto p = NewParser();
    // Leaves a message behind, so that the empty message expected below shows that later successes
    // clear it.
    ASSERT_EQ(p->SetTrackText("hunt \"B\" ref0 \"X\""), S_FALSE);
    for (const char* empty : {"", "  # nothing\n\n"}) {
        ASSERT_EQ(p->SetTrackText(kept), S_OK);
        EXPECT_EQ(p->SetTrackText(empty), S_OK);
        EXPECT_EQ(Message(p), "");
        // Starts as a pointer that is not null and is not followed, so a null afterwards must have
        // been written by GetHuntChain.
        Hunt* head = reinterpret_cast<Hunt*>(1);
        EXPECT_EQ(p->GetHuntChain(&head), S_OK);
        EXPECT_EQ(head, nullptr);
    }
}

// The parser accepts these chains; what fails is writing them, by GetTrackText and by Save alike.
// Hunts are counted from 1 in the messages.
TEST(TrackText, ChainsThatTextCannotSayAreRefused) {
    PreyMark outside(1, 1, "O", false);
    Built twice;
    PreyMark* a = twice.Target(1, 1, "A", false);
    twice.Add(a, 0x80);
    twice.Add(twice.Target(1, 1, "A", false), 0x80);
    twice.Add(twice.Target(1, 1, "C", false), 0x40)->setReference(0, a);
    Built foreign;
    foreign.Add(foreign.Target(1, 1, "A", false), 0x40)->setReference(1, &outside);
    Built control;
    control.Add(control.Target(1, 1, "A\nB", false), 0x80);
    const std::pair<Built*, const char*> cases[] = {
        {&twice, "Hunt 3 refers to a name that more than one target has."},
        {&foreign, "Hunt 1 refers to a target outside the chain."},
        {&control, "Hunt 1: its name holds a control character."},
    };
    vld::testing::TempDir dir("kdttrack");
    for (auto [built, message] : cases) {
        auto p = NewParser();
        ASSERT_EQ(p->SetHuntChain(built->head()), S_OK);
        BSTR b = nullptr;
        EXPECT_EQ(p->GetTrackText(&b), S_FALSE);
        // Take copes with a null BSTR: its length is 0 and freeing it does nothing.
        EXPECT_EQ(Take(b), "");
        EXPECT_EQ(Message(p), "The hunt chain cannot be written as text: " + std::string(message));
        EXPECT_EQ(p->Save((dir / "m.kdm").c_str()), S_FALSE);
        EXPECT_FALSE(std::filesystem::exists(dir / "m.kdm"));
    }
}

TEST(TrackText, NumbersDoNotFollowTheLocale) {
    // The locale belongs to the whole process. Until it is set back to "C", the checks are
    // EXPECTs, because a failed ASSERT would leave the test early and pass the locale on to later
    // tests.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no decimal-comma locale installed";
    auto p = NewParser();
    const char* text = "hunt \"A\" size 1 color red return 0 type 0x20 ref0 at 1 2 arc 0.5 0.25 -12.75 1e+300 vector 2.5 -0.1\n";
    EXPECT_EQ(p->SetTrackText(text), S_OK) << Message(p);
    const std::string back = TrackText(p);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(back, text);
}

TEST(ChainOwnership, TheParserKeepsItsOwnCopy) {
    vld::testing::TempDir dir("kdtown");
    auto p = NewParser();
    std::string text;
    {
        Built b;
        kChains[3].build(b);
        ASSERT_EQ(p->SetHuntChain(b.head()), S_OK);
        // The references must lead to targets of the copy, since the builder's targets are
        // destroyed at the end of this block.
        Hunt* copy = nullptr;
        ASSERT_EQ(p->GetHuntChain(&copy), S_OK);
        EXPECT_NE(copy, b.head());
        text = TrackText(p);
    }  // the caller's chain and targets are gone
    EXPECT_EQ(TrackText(p), text);
    ASSERT_EQ(p->Save((dir / "m.kdm").c_str()), S_OK) << Message(p);

    // Setting the parser's own chain again, and the chain of another parser.
    Hunt* own = nullptr;
    ASSERT_EQ(p->GetHuntChain(&own), S_OK);
    // Here the chain passed in is the one the parser already holds, so it must be copied before
    // the old one is let go.
    ASSERT_EQ(p->SetHuntChain(own), S_OK);
    EXPECT_EQ(TrackText(p), text);
    auto q = NewParser();
    // Asked for again, because setting the chain may have replaced the one that own pointed to.
    ASSERT_EQ(p->GetHuntChain(&own), S_OK);
    ASSERT_EQ(q->SetHuntChain(own), S_OK);
    // Lets go of the first parser, so the text below cannot come from its chain.
    p = nullptr;
    EXPECT_EQ(TrackText(q), text);
    ASSERT_EQ(q->SetHuntChain(nullptr), S_OK);
    EXPECT_EQ(TrackText(q), "");
}

}  // namespace
