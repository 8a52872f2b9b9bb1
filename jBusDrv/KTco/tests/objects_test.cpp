// Circuit objects, tags, macro tags, object lists and data-store descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KTco.h"
#include "KTtext.h"
#include "fake_device.h"
#include "testenv.h"

namespace {

// Lends the string's own writable buffer to the interfaces that take char*. The string must
// outlive the use of the pointer, and a temporary cannot be passed because the parameter is a
// non-const reference.
char* ObjC(std::string& s) { return s.data(); }

// Reads the tags in list order. Positions count from 1, so the loop runs up to and including the
// count.
std::vector<std::string> TagNames(CKTco& co) {
    std::vector<std::string> out;
    char kind[] = "ParTag";
    for (int i = 1; i <= co.GetNumOf(kind); ++i) out.push_back(co.GetNameOf(kind, i));
    return out;
}

}  // namespace

// Runs first in its process, so the process-wide counter starts at 0.
TEST(MacroTags, InitScriptNamesAreNumberedAcrossObjectsAndThreads) {
    ktco_test::Host host;
    CKTco a, b;
    char name[] = "InitScript";
    KTmactag* first = a.NewMacTag(name, 1, "");
    KTmactag* second = b.NewMacTag(name, 2, "");
    ASSERT_TRUE(first && second);
    // The two objects get 0 and 1 because the counter is shared between them; a counter in each
    // object would name both tags InitScript0.
    EXPECT_STREQ(first->GetName(), "InitScript0");
    EXPECT_STREQ(second->GetName(), "InitScript1");
    // A name that already carries a number is kept as given. Only the bare InitScript is numbered.
    char other[] = "InitScript7";
    EXPECT_STREQ(a.NewMacTag(other, 3, "")->GetName(), "InitScript7");

    // Every thread's tags get their own numbers.
    std::vector<std::string> names(8 * 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            CKTco co;
            for (int i = 0; i < 20; ++i) {
                char n[] = "InitScript";
                // Each thread writes only its own 20 slots, so the vector needs no lock: thread 2
                // at i = 3 fills slot 43. The vector has its full size before the threads start
                // and is read only after they are joined.
                names[std::size_t(t * 20 + i)] = co.NewMacTag(n, 1, "")->GetName();
            }
        });
    for (auto& th : threads) th.join();
    // A set drops duplicates, so it holds 160 names only if no two tags were given the same
    // number.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(CircuitObjects, NamesUpTo31CharactersAreAccepted) {
    KTcomponent c;
    std::string n31(31, 'a'), n32(32, 'b');
    EXPECT_TRUE(c.SetIDs(n31.c_str(), 5, KT_COMPONENT));
    EXPECT_STREQ(c.GetName(), n31.c_str());
    // A refused call changes nothing: the name stays, and the id and kind read back below are
    // still 5 and KT_COMPONENT, not the 6 and KT_TAG of this call.
    EXPECT_FALSE(c.SetIDs(n32.c_str(), 6, KT_TAG));
    EXPECT_STREQ(c.GetName(), n31.c_str());
    char name[40];
    int id = 0, kind = 0;
    EXPECT_EQ(c.GetIDs(name, &id, &kind), 1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(kind, KT_COMPONENT);

    // With an id of 0, GetIDs answers 0 although a name was given.
    KTtag unnamedId;
    unnamedId.SetIDs("x", 0, KT_TAG);
    EXPECT_EQ(unnamedId.GetIDs(name, &id, &kind), 0);

    CKTco co;
    // The factories answer null for a name of 32 characters, and the refused component is not left
    // on the list, as the count of 0 below shows.
    EXPECT_EQ(co.NewCmp(ObjC(n32), 1), nullptr);
    EXPECT_EQ(co.NewTag(ObjC(n32), 1), nullptr);
    EXPECT_EQ(co.NewParTable(ObjC(n32), 1), nullptr);
    char kindName[] = "Component";
    EXPECT_EQ(co.GetNumOf(kindName), 0);
}

TEST(CircuitObjects, ComponentsKeepAtMost16WordsAndGoToTheChain) {
    fake::Scope dev;
    KTcomponent c;
    int words[17];
    for (int i = 0; i < 17; ++i) words[i] = 100 + i;
    // Counts outside the 16 words are refused, one too many as well as a negative one.
    EXPECT_EQ(c.Set(2, 0x1234, words, 17, 0, 0), 0);
    EXPECT_EQ(c.Set(2, 0x1234, words, -1, 0, 0), 0);
    ASSERT_EQ(c.Set(2, 0x1234, words, 16, 7, 9), 1);
    EXPECT_EQ(c.Add2Chain(3), 0x100);
    // The fake logs the numbers in decimal: device 3, then 2, 0x1234 as 4660, the first and
    // sixteenth word (100 and 115), the count 16, and 7 and 9.
    EXPECT_EQ(fake::S().calls.back(), "addCmpDSP 3 2 4660 100 115 16 7 9");
    // This shorter form of Set leaves out the leading number, which goes to the chain as 0. One
    // word is replaced, so the first becomes 101 while the sixteenth is still 115.
    ASSERT_EQ(c.Set(0x55, words + 1, 1, 0, 0), 1);  // the other words keep what they held
    c.Add2Chain(3);
    EXPECT_EQ(fake::S().calls.back(), "addCmpDSP 3 0 85 101 115 1 0 0");
}

TEST(Targets, WritesRoundIntegersAndStopAtTheFirstFailure) {
    fake::Scope dev;
    // Ties go to the even neighbour, so 2.5 gives 2 and -2.5 gives -2, while 2.6 gives 3. Values
    // beyond the int range stop at its ends: 1e12 becomes 2147483647. The lowest int is written as
    // a difference because 2147483648 itself does not fit an int.
    struct Case {
        float value;
        int expected;
    } cases[] = {{2.5f, 2}, {-2.5f, -2}, {2.6f, 3}, {-2.6f, -3}, {0.0f, 0}, {1e12f, 2147483647}, {-1e12f, -2147483647 - 1}};
    for (auto c : cases) {
        KTtarget t;
        t.Add(0x10, 3, 'I');
        float v = c.value;
        ASSERT_EQ(t.Write(1, &v, 0, 1), 1);
        EXPECT_EQ(fake::Par(0x10, 3), c.expected) << c.value;
    }

    // The entries are written in the order they were added. The 'Q' entry in the middle fails,
    // which ends the write with 0: the first entry has its value already and keeps it, and the
    // third is never reached.
    KTtarget t;
    t.Add(0x20, 1, 'A');
    t.Add(0x21, 1, 'Q');
    t.Add(0x22, 1, 'A');
    float v = 1.5f;
    EXPECT_EQ(t.Write(1, &v, 0, 1), 0);
    // An 'A' entry stores the float's bit pattern, unlike the 'I' entry above, which stores the
    // rounded integer. The comparison therefore copies the bits of 1.5f into an integer.
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    EXPECT_EQ(fake::Par(0x20, 1), bits);
    // Counting the key looks for the parameter without adding it to the map.
    EXPECT_EQ(fake::S().params.count(std::make_pair(0x22, 1)), 0u);

    // 'D' and 'P' entries are memories that take a whole block. In the log 48 and 49 are 0x30 and
    // 0x31, and "2 4 48 5" reads as device 2, 4 words, component 48, offset 5.
    KTtarget mem;
    mem.Add(0x30, 0, 'D');
    mem.Add(0x31, 0, 'P');
    float block[4] = {};
    fake::S().calls.clear();
    EXPECT_EQ(mem.Write(2, block, 5, 4), 1);
    // Each memory is sized before it is written: a block past its end is refused.
    EXPECT_EQ(fake::S().calls, (std::vector<std::string>{"getSizeDM 2 48", "writeCmpDM 2 4 48 5", "getSizePM 2 49",
                                                         "writeCmpPM 2 4 49 5"}));
    // With the first memory's write failing, the last call logged is that write, so the second
    // memory is not even asked for its size.
    fake::S().failOn = "writeCmpDM";
    EXPECT_EQ(mem.Write(2, block, 5, 4), 0);
    EXPECT_EQ(fake::S().calls.back(), "writeCmpDM 2 4 48 5");
}

TEST(Targets, ReadsSizesTypesAndZeroingFollowTheEntries) {
    fake::Scope dev;
    // A target without entries reads successfully but leaves the buffer alone, so v keeps its 9. A
    // caller cannot tell from the result that nothing was read.
    KTtarget empty;
    float v = 9.0f;
    EXPECT_EQ(empty.Read(1, &v, 0, 1), 1);
    EXPECT_EQ(v, 9.0f);
    EXPECT_EQ(empty.GetType(), 0);
    EXPECT_EQ(empty.GetSize(1), 0);

    // With several entries the first one answers reads, type and size: the value is the -7 of the
    // 'L' parameter, the type is 'L' and the size is 1, although a memory follows.
    KTtarget t;
    t.Add(0x40, 2, 'L');
    t.Add(0x41, 0, 'D');
    fake::Par(0x40, 2) = -7;
    EXPECT_EQ(t.Read(1, &v, 0, 1), 1);
    EXPECT_EQ(v, -7.0f);
    EXPECT_EQ(t.GetType(), 'L');
    EXPECT_EQ(t.GetSize(1), 1);
    long raw = 0;
    EXPECT_EQ(t.ReadInt32(1, &raw), 1);
    EXPECT_EQ(raw, -7);
    // Zeroing, unlike reading, goes through both entries: the parameter becomes 0 and the memory
    // 0x41, logged as 65, is cleared.
    EXPECT_EQ(t.Zero(1), 1);
    EXPECT_EQ(fake::S().calls.back(), "clrDM 1 65");
    EXPECT_EQ(fake::Par(0x40, 2), 0);

    KTtarget mem;
    mem.Add(0x50, 0, 'P');
    fake::S().memorySize[0x50] = 4096;
    // A memory's size is asked from the device. ReadInt32 refuses a memory entry, and a failed
    // size query is answered with 0, which a caller must not take for a real size.
    EXPECT_EQ(mem.GetSize(1), 4096);
    EXPECT_EQ(mem.ReadInt32(1, &raw), 0);
    fake::S().failOn = "getSizePM";
    EXPECT_EQ(mem.GetSize(1), 0);
}

// A transfer that would pass a memory's end is refused before anything is sent, with the
// device's "out of range" code.
TEST(Targets, TransfersPastAMemorysEndAreRefusedUnsent) {
    fake::Scope dev;
    KTtarget mem;
    mem.Add(0x30, 0, 'D');
    fake::S().memorySize[0x30] = 16;
    // A transfer fits when its offset plus count is at most 16: 15 + 1 passes, 10 + 7 = 17 does
    // not. The pair 0x7FFFFFFF and 2 would overflow an int when added, so it catches a check that
    // sums first and compares afterwards.
    struct Case {
        bool write;
        int offset, count;
        int result;
    } cases[] = {
        {false, 15, 1, 1}, {false, 0, 16, 1}, {false, 16, 1, 0}, {false, 10, 7, 0}, {false, -1, 1, 0},
        {false, 0x7FFFFFFF, 2, 0}, {true, 0, 16, 1}, {true, 0, 17, 0}, {true, 16, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << c.offset << "+" << c.count);
        // The log is emptied for each case, so that a transfer allowed in an earlier one is not
        // taken for a transfer of this one.
        fake::S().calls.clear();
        std::vector<float> words(std::size_t(c.count));
        EXPECT_EQ(c.write ? mem.Write(1, words.data(), c.offset, c.count) : mem.Read(1, words.data(), c.offset, c.count),
                  c.result);
        const std::string moved = c.write ? "writeCmpDM 1 " : "readCmpDM 1 ";
        if (c.result) {
            EXPECT_EQ(fake::S().calls.back(), moved + std::to_string(c.count) + " 48 " + std::to_string(c.offset));
        } else {
            EXPECT_EQ(fake::S().calls.back(), "setErr 4098");
            // rfind with position 0 matches only at the start of the call, so this demands that no
            // logged call is a transfer. Looking at the last call alone would miss data sent
            // before the error was set.
            for (const std::string& call : fake::S().calls) EXPECT_NE(call.rfind(moved, 0), 0u) << call;
        }
    }
}

TEST(ParameterTables, FindColPicksTheNearestIndexAndTheFirstOfEquals) {
    KTpartable t;
    // Three columns of two rows. After Initialize each column's index value is its own number,
    // which the searches below rely on.
    ASSERT_EQ(t.Initialize(1, 3, 2, 1), 1);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(t.GetIndexID(k), float(k));
    // The distance to the index values 1, 2 and 3 decides: 2.9 is nearest to 3, and values outside
    // the range go to the end columns. 1.5 lies equally far from 1 and 2 and takes the first,
    // column 1.
    struct Case {
        float value;
        int column;
    } cases[] = {{2.9f, 3}, {100.0f, 3}, {-5.0f, 1}, {1.5f, 1}, {2.2f, 2}};
    for (auto c : cases) {
        t.FindCol(c.value);
        // With a null buffer AccRow copies nothing and returns the column's address. Column 0
        // stands for the selected one, so equal addresses show that FindCol selected the expected
        // column.
        EXPECT_EQ(t.AccRow(nullptr, 0, 0, 0), t.AccRow(nullptr, c.column, 0, 0)) << c.value;
    }
    t.SetIndexID(1, 10);
    t.SetIndexID(2, 20);
    t.SetIndexID(3, 20);
    t.FindCol(20);
    // Columns 2 and 3 now share the index 20 and the first wins. Column 4 does not exist, and
    // AccRow falls back to the selected column, as it does for -1 below.
    EXPECT_EQ(t.AccRow(nullptr, 4, 0, 0), t.AccRow(nullptr, 2, 0, 0));
    t.SelectCol(9);  // out of range: nothing changes
    EXPECT_EQ(t.AccRow(nullptr, -1, 0, 0), t.AccRow(nullptr, 2, 0, 0));
    EXPECT_EQ(t.GetIndexID(4), 0.0f);
}

TEST(ParameterTables, RowsCopyAndSendTheChosenColumn) {
    fake::Scope dev;
    KTpartable t;
    t.m_target.Add(0x60, 0, 'D');
    float none = 0;
    EXPECT_EQ(t.Send2Target(1, 0, 1), 0);  // no matrix yet
    ASSERT_EQ(t.Initialize(3, 2, 3, 1), 1);
    float in[3] = {1, 2, 3}, out[3] = {};
    // The last argument gives the direction: 0 copies the buffer into column 2, 1 copies the
    // column out. The count of 2 on the way out stops after two values, so out[2] keeps its 0.
    t.AccRow(in, 2, 0, 0);
    t.AccRow(out, 2, 2, 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0);
    // Column 0 lets the value choose: 1.9 is nearest to index 2, so column 2 is sent, its 3 rows
    // going to memory 0x60 (96 in the log). The choice lasts, as the address comparison below
    // shows.
    EXPECT_EQ(t.Send2Target(1, 1.9f, 0), 1);
    EXPECT_EQ(fake::S().calls.back(), "writeCmpDM 1 3 96 0");
    EXPECT_EQ(t.AccRow(nullptr, 0, 0, 0), t.AccRow(nullptr, 2, 0, 0));
    (void)none;

    // Negative sizes are refused, and so are sizes too large to hold: 70000 x 70000 is
    // 4,900,000,000, more than an int can count. A refused Initialize does not keep the earlier
    // matrix, so afterwards there is no column to reach and nothing to send.
    struct Bad {
        int columns, rows;
    } bad[] = {{-1, 2}, {2, -1}, {2147483647, 1}, {70000, 70000}};
    for (auto b : bad) {
        EXPECT_EQ(t.Initialize(1, b.columns, b.rows, 1), 0) << b.columns << "x" << b.rows;
        EXPECT_EQ(t.AccRow(out, 1, 0, 1), nullptr);
        EXPECT_EQ(t.Send2Target(1, 0, -1), 0);
    }
}

// A table of no column or no row (a compiled file or a blank record may hold one) is read and
// kept, but has nothing to send: no column is reached and the device is not written.
TEST(ParameterTables, AnEmptyTableSendsNothing) {
    fake::Scope dev;
    const struct {
        int columns, rows;
    } shapes[] = {{0, 2}, {2, 0}, {0, 0}};
    for (auto shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.columns) + "x" + std::to_string(shape.rows));
        KTpartable t;
        t.m_target.Add(0x60, 0, 'D');
        ASSERT_EQ(t.Initialize(1, shape.columns, shape.rows, 1), 1);
        t.SelectCol(1);
        const std::size_t calls = fake::S().calls.size();
        // Three ways of naming a column: -1, 0 for the search by value, and 1 given outright. Each
        // has to notice the missing data by itself.
        for (int column : {-1, 0, 1}) EXPECT_EQ(t.Send2Target(1, 1.0f, column), 0) << column;
        EXPECT_EQ(fake::S().calls.size(), calls);
        if (shape.columns == 0) EXPECT_EQ(t.AccRow(nullptr, 1, 0, 0), nullptr);
    }
}

TEST(SourceFiles, SetIsBoundedAndLoadFileWritesWhatTheFileYields) {
    fake::Scope dev;
    KTsrcfile f;
    std::string name = "wave.f32", folder = "/data/";
    f.Set(ObjC(name), nullptr, 0, -1);
    EXPECT_STREQ(f.GetFileName(), "wave.f32");
    std::string longName(700, 'x');
    // The third argument is the length and the fourth the offset, as the logged "loadDataFile 10
    // 4" shows. A name of 700 characters is cut to 499 instead of being refused.
    f.Set(ObjC(longName), ObjC(folder), 10, 4);
    EXPECT_EQ(std::strlen(f.GetFileName()), 499u);
    // A null folder keeps the earlier one too, so the path read below is /data/wave.f32.
    f.Set(ObjC(name), nullptr, -5, -5);  // keeps offset 4 and length 10
    f.m_target.Add(0x70, 0, 'D');
    // Offset -1 and length 0 fall back to the stored 4 and 10. A file that yields no values makes
    // the load fail, and loading is then the last call: nothing goes to the device.
    EXPECT_EQ(f.LoadFile(1, -1, 0), 0);  // the file yields nothing
    EXPECT_EQ(fake::S().calls.back(), "loadDataFile 10 4");
    EXPECT_EQ(fake::S().lastPath, "/data/wave.f32");
    // The file yields three values although two are asked for, and the write carries the three
    // that came. The load stands third from the end of the log because the memory's size is asked
    // between it and the write.
    fake::S().fileValues = {1, 2, 3};
    EXPECT_EQ(f.LoadFile(1, 0, 2), 1);
    EXPECT_EQ(fake::S().calls.back(), "writeCmpDM 1 3 112 0");
    EXPECT_EQ(fake::S().calls[fake::S().calls.size() - 3], "loadDataFile 2 0");
}

TEST(Tags, CountsInformationAndCounterExtension) {
    fake::Scope dev;
    KTtag t;
    float v = 1;
    t.m_target.Add(1, 1, 'A');
    // A count of 0 is refused before the target is used, so the device log stays empty.
    EXPECT_EQ(t.Write(1, &v, 0, 0), 0);
    EXPECT_TRUE(fake::S().calls.empty());
    EXPECT_EQ(t.Read(1, &v, 0, 0), 0);

    char empty[] = "", flag[] = "[Time]";
    EXPECT_FALSE(t.GetInfFlag(empty));
    EXPECT_FALSE(t.GetInfFlag(flag));
    std::string inf = "[Time]Counter";
    ASSERT_TRUE(t.SetInfString(ObjC(inf), long(inf.size())));
    // The flag is found inside the longer text. The empty flag is found as well, but only once the
    // tag has a text; before that even the empty flag gives false.
    EXPECT_TRUE(t.GetInfFlag(flag));
    EXPECT_TRUE(t.GetInfFlag(empty));
    char* text = nullptr;
    EXPECT_EQ(t.GetInfString(&text), long(inf.size()));
    EXPECT_EQ(std::string(text, inf.size()), inf);
    // A negative length is refused and also drops the text held so far, so the length read back is
    // 0.
    EXPECT_FALSE(t.SetInfString(ObjC(inf), -1));
    EXPECT_EQ(t.GetInfString(&text), 0);

    // The raw values come from a 32-bit counter that wraps; the tag remembers the wraps and adds
    // 4294967296 for each. 7 after 0x80000005 is a wrap, giving 4294967303. 0xFFFFFFF0 then rises
    // without another wrap and gives 4294967280 + 4294967296 = 8589934576. The calls must keep
    // this order, as each result depends on the ones before.
    struct Step {
        long raw;
        double expected;
    } steps[] = {{5, 5.0},
                 {long(0x80000005u), 5.0 + 2147483648.0},
                 {7, 7.0 + 4294967296.0},
                 {long(0xFFFFFFF0u), 2147483632.0 + 6442450944.0}};
    t.ResetOverflowState();
    for (auto s : steps) EXPECT_EQ(t.GetAccureVal(s.raw), s.expected) << s.raw;
    // Without this reset the 5 would count as a second wrap and give 8589934597.
    t.ResetOverflowState();
    EXPECT_EQ(t.GetAccureVal(5), 5.0);
}

TEST(MacroTags, RunScriptsInTheHostWithTheScriptLengthPlusOne) {
    ktco_test::Host host;
    CKTco co;
    std::string vars = "$GAIN=3";
    co.NewMacVars(ObjC(vars));
    char name[] = "Mix";
    KTmactag* tag = co.NewMacTag(name, 4, "deco");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->m_owner, &co);
    EXPECT_STREQ(tag->m_decoScheme.get(), "deco");
    EXPECT_TRUE(tag->IsMacTag());
    EXPECT_EQ(co.GetTagType(name), 'A');
    EXPECT_EQ(co.GetTagSize(name), 1);
    // The variables were set before any macro tag existed. They are kept by the object and passed
    // on after the host is initialised for the first macro tag.
    EXPECT_EQ(host.Log(), "InitControl\nSetupMacVars $GAIN=3\n");

    std::string script = "Sub Main\nEnd Sub";
    // The length of 10 reaches the host as 11, so the script it logs runs one character further,
    // to the "n" of "En".
    ASSERT_TRUE(tag->SetScript(ObjC(script), 10));
    host.clear();
    float v = 2.5f;
    // The tag returns the host's own answer, 7. The read log still shows 2.5 because the host logs
    // the buffer as it was passed in, before 42 is put there.
    EXPECT_EQ(tag->Write(3, &v, 0, 1), 7);
    EXPECT_EQ(tag->Read(3, &v, 1, 2), 7);
    EXPECT_EQ(v, 42.0f);
    // The host is given the tag's address, so the expected log is built with the pointer printed
    // by %p.
    char tagText[32];
    std::snprintf(tagText, sizeof tagText, "%p", static_cast<void*>(tag));
    EXPECT_EQ(host.Log(), std::string("Write tag=") + tagText + " script=Sub Main\nEn length=11 device=3 value=2.5 offset=0 count=1\n" +
                              "Read tag=" + tagText + " script=Sub Main\nEn length=11 device=3 value=2.5 offset=1 count=2\n");

    host.clear();
    // A null buffer, a negative offset and counts below 1 are turned away by the tag itself; the
    // empty log shows that the host is not asked.
    struct Bad {
        bool buffer;
        int offset, count;
    } bad[] = {{false, 0, 1}, {true, -1, 1}, {true, 0, 0}, {true, 0, -3}};
    for (auto b : bad) {
        EXPECT_EQ(tag->Write(1, b.buffer ? &v : nullptr, b.offset, b.count), 0);
        EXPECT_EQ(tag->Read(1, b.buffer ? &v : nullptr, b.offset, b.count), 0);
    }
    EXPECT_EQ(host.Log(), "");
    EXPECT_EQ(tag->ResetScriptEngine(), 1);
    EXPECT_EQ(host.Log(), "Reset Mix\n");
}

TEST(MacroTags, AreRefusedWhenTheHostRefusesOrIsMissing) {
    ktco_test::Host host;
    CKTco co;
    char name[] = "Refused";
    // A host that refuses to initialise leaves no half-made tag behind: the factory gives null and
    // the tag count stays 0.
    host.setInit(0);
    EXPECT_EQ(co.NewMacTag(name, 1, ""), nullptr);
    char kind[] = "ParTag";
    EXPECT_EQ(co.GetNumOf(kind), 0);
    host.setInit(1);

    // An installation without the host.
    auto base = std::filesystem::temp_directory_path() / ("ktco-nohost-" + std::to_string(::getpid()));
    // The base is moved to a folder without the host and back again. The last creation succeeds,
    // so a failed load is not remembered. The process id in the folder's name keeps test runs at
    // the same time apart.
    ktco_test::UseBase(base);
    EXPECT_EQ(co.NewMacTag(name, 1, ""), nullptr);
    ktco_test::UseBase(ktco_test::TestBase());
    std::filesystem::remove_all(base);
    EXPECT_NE(co.NewMacTag(name, 1, ""), nullptr);

    // A plain tag of the name is not handed out as a macro tag.
    char plain[] = "Plain";
    ASSERT_NE(co.NewTag(plain, 1), nullptr);
    EXPECT_EQ(co.NewMacTag(plain, 2, ""), nullptr);
    // The other way round works: asking for a plain tag by a macro tag's name gives the macro tag
    // itself. Both calls find the existing object, so the order in which they are evaluated does
    // not matter.
    EXPECT_EQ(co.NewTag(name, 9), static_cast<KTtag*>(co.NewMacTag(name, 3, "")));
}

// The host keeps a script module per tag name; circuits loaded and dropped one after another
// (each start-up script numbered anew) must not leave theirs behind.
TEST(MacroTags, AModuleGoesWithTheLastLiveTagThatRanUnderItsName) {
    ktco_test::Host host;
    std::string script = "Sub Main\nEnd Sub";
    float v = 1;
    // Makes a macro tag and runs it once, since only a tag that ran has a module in the host. It
    // returns the name read from the tag, because InitScript has been given a number by then.
    auto run = [&](CKTco& co, const char* name) {
        std::string n = name;
        KTmactag* tag = co.NewMacTag(ObjC(n), 1, "");
        EXPECT_TRUE(tag && tag->SetScript(ObjC(script), int(script.size())));
        EXPECT_EQ(tag->Write(0, &v, 0, 1), 7);
        return std::string(tag->GetName());
    };
    // Collects the names from the "Reset" lines of the log in order, each followed by a semicolon.
    // The 6 skips "Reset ": in "Reset Mix" with its line end at 9, the name is 9 - 0 - 6 = 3
    // characters long.
    auto resets = [&] {
        std::string log = host.Log(), out;
        for (std::size_t at = 0; (at = log.find("Reset ", at)) != std::string::npos; at = log.find('\n', at))
            out += log.substr(at + 6, log.find('\n', at) - at - 6) + ";";
        return out;
    };

    std::string names;
    // Each circuit ends with its turn of the loop, so the five removals must appear in the order
    // in which the names were given.
    for (int i = 0; i < 5; ++i) {
        CKTco co;
        names += run(co, "InitScript") + ";";
    }
    EXPECT_EQ(resets(), names);

    // Tags of one name in two circuits share the module: it stays while one of them lives.
    host.clear();
    // Held by pointer, so that this circuit can be ended at a chosen moment, after the second one
    // has gone at the closing brace.
    auto first = std::make_unique<CKTco>();
    {
        CKTco second;
        run(*first, "Shared");
        run(second, "Shared");
    }
    EXPECT_EQ(resets(), "");
    first.reset();
    EXPECT_EQ(resets(), "Shared;");

    // A tag that never ran has no module to remove; the next object of its name works.
    host.clear();
    {
        CKTco co;
        std::string n = "Idle";
        ASSERT_NE(co.NewMacTag(ObjC(n), 1, ""), nullptr);
    }
    EXPECT_EQ(resets(), "");
    {
        CKTco co;
        run(co, "Idle");
    }
    EXPECT_EQ(resets(), "Idle;");
}

TEST(ObjectLists, NamesAreFoundWithoutRegardToCase) {
    CKTco co;
    char gain[] = "Gain", GAIN[] = "GAIN", empty[] = "";
    KTpartable* t = co.NewParTable(gain, 1);
    ASSERT_NE(t, nullptr);
    // Asking again under another case gives the first object, and the id passed the second time is
    // ignored: it stays 1. The same rule holds for source files, tags and stores below.
    EXPECT_EQ(co.NewParTable(GAIN, 2), t);
    int id = 0;
    // Null may be passed for the parts of the answer that are not wanted.
    t->GetIDs(nullptr, &id, nullptr);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(co.NewSrcFile(gain, 1), co.NewSrcFile(GAIN, 2));
    EXPECT_EQ(co.NewTag(gain, 1), co.NewTag(GAIN, 2));
    EXPECT_EQ(co.NewWYStore(gain, 1), co.NewWYStore(GAIN, 2));
    // Components are the exception: two of the same name are two objects, as a circuit may use a
    // name repeatedly.
    EXPECT_NE(co.NewCmp(gain, 1), co.NewCmp(gain, 2));
    EXPECT_NE(co.NewTag(empty, 1), co.NewTag(empty, 2));  // an empty name is never found

    // Only 'A'..'Z' fold: a byte above 0x7F is compared as it is.
    std::string upper = "\xC4x", lower = "\xE4x";
    EXPECT_NE(co.NewTag(ObjC(upper), 1), co.NewTag(ObjC(lower), 1));

    // The calls inside the checks above did create objects. The five tags are one "gain", two with
    // an empty name and two with a high byte. Kind names are matched without regard to case, and
    // an unknown kind counts 0.
    struct Count {
        const char* kind;
        int n;
    } counts[] = {{"component", 2}, {"PARTABLE", 1}, {"SrcFile", 1}, {"partag", 5}, {"partag/all", 5}, {"Memos", 0}, {"x", 0}};
    for (auto c : counts) EXPECT_EQ(co.GetNumOf(const_cast<char*>(c.kind)), c.n) << c.kind;
}

TEST(ObjectLists, TagsBeginningWithPercentStayBehind) {
    CKTco co;
    const char* adds[] = {"%a", "b", "%c", "d"};
    // A new plain tag takes the place of the first '%' tag, which moves to the end. Adding "d" to
    // b, %a, %c puts it where %a was and gives b, d, %c, %a, so the '%' tags do not keep their
    // order among themselves.
    std::vector<std::vector<std::string>> expected = {{"%a"}, {"b", "%a"}, {"b", "%a", "%c"}, {"b", "d", "%c", "%a"}};
    for (int i = 0; i < 4; ++i) {
        std::string n = adds[i];
        ASSERT_NE(co.NewTag(ObjC(n), i + 1), nullptr);
        EXPECT_EQ(TagNames(co), expected[std::size_t(i)]) << "after " << n;
    }
    // The moved tags are still found by name.
    char a[] = "%A";
    // The lookup has to follow the move: "%a" now stands last, and the id 9 would make a new tag
    // only if it were not found.
    EXPECT_STREQ(co.NewTag(a, 9)->GetName(), "%a");
}

TEST(ObjectLists, EnumerationAndNames) {
    CKTco co;
    const char* names[] = {"Osc", "NoName", "AVeryLongComponentName", "Mix"};
    for (const char* n : names) co.NewCmp(const_cast<char*>(n), 1);
    char comp[] = "Component", memos[] = "MEMOS";
    EXPECT_STREQ(co.GetNameOf(comp, 1), "Osc");
    EXPECT_STREQ(co.GetNameOf(comp, 4), "Mix");
    // Positions outside 1 to 4 give an empty text, not null, so the result can be used as a string
    // unchecked.
    EXPECT_STREQ(co.GetNameOf(comp, 0), "");
    EXPECT_STREQ(co.GetNameOf(comp, 5), "");
    std::string memo = "first";
    co.AddMemo(ObjC(memo));
    // The memos are one text for the circuit, so the position does not matter for this kind.
    EXPECT_STREQ(co.GetNameOf(memos, 77), "first");

    // Slots are 16 bytes; the guard bytes after the caller's max slots stay untouched.
    std::vector<char> buffer(16 * 4, '#');
    EXPECT_EQ(co.GetNames(buffer.data(), 0, 1), 0);
    EXPECT_EQ(buffer[0], '#');
    // Three slots are filled but only two names are counted: "NoName" takes up its slot as an
    // empty text. The long name is cut to 15 characters plus the closing zero. Byte 48 is the
    // first one after 3 x 16.
    EXPECT_EQ(co.GetNames(buffer.data(), 3, 1), 2);
    EXPECT_STREQ(buffer.data(), "Osc");
    EXPECT_STREQ(buffer.data() + 16, "");
    EXPECT_STREQ(buffer.data() + 32, "AVeryLongCompon");
    EXPECT_EQ(buffer[48], '#');
    EXPECT_EQ(co.GetNames(buffer.data(), 3, 5), 0);

    // Kind 7 gathers the information texts that begin with '['.
    struct Inf {
        const char* name;
        const char* text;
    } infs[] = {{"t1", "[A]"}, {"t2", "plain"}, {"t3", "[BB]"}, {"t4", "[CCCC]"}};
    for (auto i : infs) {
        KTtag* t = co.NewTag(const_cast<char*>(i.name), 1);
        t->SetInfString(const_cast<char*>(i.text), long(std::strlen(i.text)));
    }
    char out[32] = {};
    // The texts are joined without separators: 3 + 4 + 6 = 13 characters, with "plain" left out.
    // The result is the length, which the comparison uses to take just those characters.
    EXPECT_EQ(co.GetNames(out, 32, 7), 13);
    EXPECT_EQ(std::string(out, 13), "[A][BB][CCCC]");
    EXPECT_EQ(co.GetNames(out, 12, 7), 7);  // "[CCCC]" would pass the maximum
    EXPECT_EQ(co.GetNames(out, 5, 7), 3);   // so would "plain": the walk stops there
    EXPECT_EQ(co.GetNames(out, 0, 7), 0);
    EXPECT_EQ(co.GetNames(nullptr, 10, 7), 0);
}

TEST(ObjectLists, GrowInStepsAndClearAllEmptiesEverything) {
    CKTco co;
    for (int i = 0; i < 1000; ++i) co.NewTag(const_cast<char*>(("t" + std::to_string(i)).c_str()), i + 1);
    // The tag list grows by 1000: the thousandth tag still fits, and the next one makes it 2000.
    // Component and store lists start with sizes of their own, 1024 and 100.
    EXPECT_EQ(co.ListCapacity(KT_TAG), 1000);
    char extra[] = "t1000";
    co.NewTag(extra, 1);
    EXPECT_EQ(co.ListCapacity(KT_TAG), 2000);
    char c[] = "c";
    co.NewCmp(c, 1);
    EXPECT_EQ(co.ListCapacity(KT_COMPONENT), 1024);
    co.NewWYStore(c, 1);
    EXPECT_EQ(co.ListCapacity(KT_WYSTORE), 100);

    co.SetSRate(3);
    co.SetSFreq(48000);
    std::string m = "memo";
    co.AddMemo(ObjC(m));
    co.NewMacVars(ObjC(m));
    co.SetError(ObjC(m));
    co.ClearAll();
    char kind[] = "ParTag";
    EXPECT_EQ(co.GetNumOf(kind), 0);
    EXPECT_EQ(co.ListCapacity(KT_TAG), 0);
    // "t5" existed before with id 6. Reading 77 shows that the name index was emptied with the
    // list, since a name still found would give the old object and its id.
    char t5[] = "t5";
    KTtag* fresh = co.NewTag(t5, 77);
    int id = 0;
    fresh->GetIDs(nullptr, &id, nullptr);
    EXPECT_EQ(id, 77);
    EXPECT_STREQ(co.GetMemos(), "");
    EXPECT_EQ(co.GetMacVars(), nullptr);
    EXPECT_STREQ(co.GetError(), "");
    // The rate setting survives ClearAll, unlike the lists, memos, macro variables and error text.
    EXPECT_EQ(co.GetSRate(), 3);
}

TEST(Texts, AnEmptyErrorTextTakesTheBusClientsPendingError) {
    fake::Scope dev;
    CKTco co;
    EXPECT_FALSE(co.HasError());
    fake::S().pendingError = "KTXsetCmpPar: Specified memory area not valid";
    // Reading the error moves the bus client's text into the object's answer and clears it there,
    // so it is reported once.
    EXPECT_STREQ(co.GetError(), "KTXsetCmpPar: Specified memory area not valid");
    EXPECT_TRUE(fake::S().pendingError.empty());
    // A text of the object's own comes first, and the pending one is then left where it is.
    std::string own = "own text";
    co.SetError(ObjC(own));
    fake::S().pendingError = "later";
    EXPECT_STREQ(co.GetError(), "own text");
    EXPECT_EQ(fake::S().pendingError, "later");
}

TEST(Texts, MemosMacroVariablesAndErrors) {
    // The memos hold at most 3071 characters, including the 72 of the separator put between two of
    // them (two line ends of 2 and 68 dashes). 2900 + 72 + 99 = 3071 fits; one more is refused,
    // and the text held so far stays whole. An empty first memo brings no separator.
    struct Case {
        std::size_t have, add;
        bool accepted;
    } cases[] = {{0, 3071, true}, {0, 3072, false}, {3000, 1, false}, {2900, 99, true}, {2900, 100, false}};
    for (auto c : cases) {
        CKTco co;
        std::string first(c.have, 'a'), second(c.add, 'b');
        co.AddMemo(ObjC(first));
        co.AddMemo(ObjC(second));
        std::size_t expected = c.have + (c.accepted ? c.add + (c.have ? 72 : 0) : 0);
        EXPECT_EQ(std::strlen(co.GetMemos()), expected) << c.have << "+" << c.add;
    }
    CKTco co;
    std::string a = "one", b = "two";
    co.AddMemo(ObjC(a));
    co.AddMemo(ObjC(b));
    EXPECT_EQ(std::string(co.GetMemos()), "one\r\n" + std::string(68, '-') + "\r\ntwo");
    std::string longError(400, 'e');
    co.SetError(ObjC(longError));
    EXPECT_EQ(std::strlen(co.GetError()), 255u);
    EXPECT_TRUE(co.HasError());
    // Only the first 25 words are kept, 0 to 24, whatever count is given, so word 25 reads back as
    // 0.
    int words[40];
    for (int i = 0; i < 40; ++i) words[i] = i;
    co.SetDevCfgCode(words, 40);
    int back[40] = {};
    co.GetDevCfgCode(back, 40);
    EXPECT_EQ(back[24], 24);
    EXPECT_EQ(back[25], 0);
}

// ---- data-store descriptions ----------------------------------------------------------------

namespace {

// A circuit with the given tags and one store, at position 1, whose root name is "Sig". The store
// belongs to the circuit's list; the pointer here is only a shortcut to it.
struct Store {
    explicit Store(std::initializer_list<const char*> tags) {
        for (const char* t : tags) co.NewTag(const_cast<char*>(t), 1);
        char sig[] = "Sig";
        store = co.NewWYStore(sig, 1);
    }
    CKTco co;
    KTwystore* store;
};

}  // namespace

TEST(DataStores, VerifyTagsNamesTheFirstMissingTag) {
    // The numbers are copied into the store before the check: ObjC into m_channels, M into
    // m_options, B into m_blockSize and H into m_syncPresent; Y is the m_sharedSync expected
    // afterwards. Tag names are a letter, the root and, per channel, "~" and its number. With two
    // channels and only dSig~1, the check names dSig~2. The case of letters counts here: "DSIG"
    // does not stand in for dSig.
    struct Case {
        int mode, ObjC, M, B, H;
        std::vector<const char*> tags;
        const char* message;
        int Y;
    } cases[] = {
        {4, 2, 0, 0, 0, {"dSig~1", "dSig~2", "sSig~1", "sSig~2", "nSig"}, "", 0},
        {4, 2, 0, 0, 0, {"dSig~1", "dSig~2", "sSig~1", "nSig"}, "Required sync tag within channel range not found:  sSig~2", 0},
        {4, 2, 0, 16, 0, {"dSig~1", "sSig~1", "sSig~2"}, "Primary data tag within channel range not found:  dSig~2", 0},
        {4, 2, 0, 0, 0, {"dSig~1", "dSig~2", "sSig~1", "sSig~2"}, "Block sizing tag not found with BlkSize=0:  nSig", 0},
        {5, 2, 0, 16, 0, {"dSig~1", "dSig~2", "sSig"}, "", 1},
        {5, 2, 0, 16, 0, {"dSig~1", "dSig~2"}, "Required shared sync tag not found:  sSig", 1},
        {1, 0, 0, 16, 0, {"tSig", "dSig"}, "", 1},
        {1, 0, 0, 16, 1, {"tSig", "dSig"}, "Required sync tag not found:  sSig", 1},
        {1, 0, 0, 16, 0, {"dSig"}, "Require timestamp tag not found:  tSig", 1},
        {3, 0, 0, 0, 0, {"tSig", "dSig", "sSig", "nSig"}, "Block sizing tag not found with BlkSize=0:  ", 1},
        {2, 0, 0, 8, 0, {"tSig", "DSIG"}, "Primary data tag not found:  dSig", 1},
        {2, 3, 1, 8, 0, {"tSig", "dSig"}, "", 1},
        {2, 3, 4, 8, 1, {"tSig", "sSig"}, "", 1},
        {7, 0, 0, 8, 0, {"tSig", "dSig", "sSig"}, "", 0},
    };
    for (auto& c : cases) {
        Store s(std::initializer_list<const char*>{});
        for (const char* t : c.tags) s.co.NewTag(const_cast<char*>(t), 1);
        s.store->m_mode = c.mode;
        s.store->m_channels = c.ObjC;
        s.store->m_options = c.M;
        s.store->m_blockSize = c.B;
        s.store->m_syncPresent = c.H;
        // 9 is a marker: afterwards it shows whether the check set a field to 0 or left it alone.
        // m_S is cleared in modes 1 to 3, m_F in mode 1 only.
        s.store->m_F = s.store->m_S = 9;
        long ok = s.store->VerifyTags();
        std::string where = "mode " + std::to_string(c.mode) + " expecting '" + c.message + "'";
        EXPECT_EQ(ok, *c.message ? 0 : 1) << where;
        EXPECT_STREQ(s.store->GetErrorText(), c.message) << where;
        // m_sharedSync is set even when the check fails, so the missing-tag cases expect it too.
        EXPECT_EQ(s.store->m_sharedSync, c.Y) << where;
        EXPECT_EQ(s.store->m_S, c.mode <= 3 ? 0 : 9) << where;
        EXPECT_EQ(s.store->m_F, c.mode == 1 ? 0 : 9) << where;
    }

    // A store not made by a circuit has no tags to look through and says so instead of failing
    // silently.
    KTwystore unbound;
    EXPECT_EQ(unbound.VerifyTags(), 0);
    EXPECT_STREQ(unbound.GetErrorText(), "Wyvane Store object not properly initialized.  Contact VLD.");
    CKTco co;
    char empty[] = "";
    // An empty root name is accepted when the store is made; it is reported only by the check.
    KTwystore* noRoot = co.NewWYStore(empty, 1);
    EXPECT_EQ(noRoot->VerifyTags(), 0);
    EXPECT_STREQ(noRoot->GetErrorText(), "No root tag name specified.");
}

TEST(DataStores, ItemsAndTagNames) {
    Store s({});
    s.store->m_channels = 2;
    s.store->m_sharedSync = 1;
    s.store->m_blockSize = 64;
    // Names are built from the store's settings, as this circuit has no tags at all. Channel 0
    // adds no suffix, 2 gives "~2", and 3 lies past the two channels. 't' and 'n' take no channel,
    // and neither does 's' while the sync is shared. An upper-case 'D' is no valid letter.
    struct Name {
        char letter;
        long channel;
        const char* expected;
    } names[] = {{'d', 0, "dSig"}, {'d', 2, "dSig~2"}, {'s', 2, "sSig"}, {'t', 1, "tSig"},
                 {'n', 2, "nSig"}, {'d', 3, nullptr},  {'d', -1, nullptr}, {'D', 0, nullptr}};
    for (auto n : names) {
        char* got = s.co.GetWYTag(1, n.letter, n.channel);
        if (n.expected)
            EXPECT_STREQ(got, n.expected) << n.letter << n.channel;
        else
            EXPECT_EQ(got, nullptr) << n.letter << n.channel;
    }
    s.store->m_sharedSync = 0;
    EXPECT_STREQ(s.co.GetWYTag(1, 's', 2), "sSig~2");
    EXPECT_EQ(s.co.GetWYTag(2, 'd', 0), nullptr);
    EXPECT_EQ(s.co.GetWYItem(1, 'B'), 64);
    EXPECT_EQ(s.co.GetWYItem(1, 'D'), 1);
    EXPECT_EQ(s.co.GetWYItem(1, 'y'), 0);
    EXPECT_EQ(s.co.GetWYItem(0, 'B'), 0);
    char lower[] = "sig", other[] = "x";
    // Positions count from 1, so 0 can mean "not found". The root name is looked up without regard
    // to case.
    EXPECT_EQ(s.co.GetWYIndex(lower), 1);
    EXPECT_EQ(s.co.GetWYIndex(other), 0);
    EXPECT_STREQ(s.co.GetWYRootName(1), "Sig");
    EXPECT_EQ(s.co.GetWYRootName(2), nullptr);
}

TEST(DataStores, CheckWYBuffersLooksAtEveryDataTag) {
    fake::Scope dev;
    Store s({"dSig~1", "dSig~2"});
    for (int i = 1; i <= 2; ++i) {
        std::string n = "dSig~" + std::to_string(i);
        // The tags exist already, so NewTag hands them back and the memories 0x81 and 0x82 are
        // attached to the tags that the check will find.
        s.co.NewTag(ObjC(n), 1)->m_target.Add(0x80 + i, 0, 'D');
    }
    s.store->m_channels = 2;
    // Each memory must hold a whole number of blocks: 1024 and 2048 are 4 and 8 times 256, while
    // 1000 leaves 232 over. The fault sits in the second tag, so a check of the first alone would
    // pass. A size of 0 counts as no access, and with a block size of 0 the multiple is not
    // checked.
    struct Case {
        int size1, size2, block;
        const char* expected;
    } cases[] = {{1024, 2048, 256, nullptr},
                 {1024, 1000, 256,
                  "Illegal blocksize/ram buffer size in Wyvane store.\nRam size must be integer multiple of blocksize."},
                 {1024, 0, 256, "Problem accessing data tag"},
                 {1024, 1000, 0, nullptr}};
    for (auto c : cases) {
        fake::S().memorySize[0x81] = c.size1;
        fake::S().memorySize[0x82] = c.size2;
        s.store->m_blockSize = c.block;
        char* r = s.co.CheckWYBuffers();
        if (c.expected)
            EXPECT_STREQ(r, c.expected);
        else
            EXPECT_EQ(r, nullptr);
    }
    s.store->m_channels = 3;  // dSig~3 does not exist
    EXPECT_STREQ(s.co.CheckWYBuffers(), "Problem accessing data tag");
}

namespace {

TEST(ObjectNames, EightBytesAtOnceFoldAsOneByteAtATime) {
    for (int lane = 0; lane < 8; ++lane)
        for (int b = 0; b < 256; ++b) {
            uint64_t w = 0x5A41617A405B607Bull;  // Z A a z @ [ ` { around the byte under test
            // Empties the lane before the byte is put in, so that the other seven keep their
            // boundary characters.
            w &= ~(0xFFull << (lane * 8));
            w |= uint64_t(b) << (lane * 8);
            // The expected word is folded byte by byte. Comparing all eight lanes also catches a
            // carry from the tested byte into its neighbour, not just a wrong result in its own
            // lane.
            uint64_t expected = 0;
            for (int k = 0; k < 8; ++k)
                expected |= uint64_t(uint8_t(ktco::AsciiLower(char(w >> (k * 8))))) << (k * 8);
            ASSERT_EQ(ktco::AsciiLower8(w), expected) << "lane " << lane << " byte " << b;
        }
}

TEST(ObjectNames, LookupsIgnoreTheCaseOfLettersOnly) {
    std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd5";
    // '@' and '`', and '[' and '{', differ by 0x20 just as the two cases of a letter do, so
    // folding by that bit alone would wrongly match them. The last long pair differs only in its
    // 31st character, which shows that the comparison reaches the end of the longest name.
    struct Case {
        std::string stored, asked;
        bool found;
    } cases[] = {
        {"Gain", "gAIN", true},      {"Gain", "Gai", false},        {"Gain", "Gains", false},
        {"a@b", "A`B", false},       {"x[1]", "X{1}", false},       {"\xC9t\xE9", "\xE9T\xC9", false},
        {"\xC9t", "\xC9T", true},    {longName, "abcdefghijklmnopqrstuvwxyzABCD5", true},
        {longName, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd6", false},
    };
    for (const auto& c : cases) {
        CKTco co;
        KTtag* stored = co.NewTag(const_cast<char*>(c.stored.c_str()), 1);
        // Asking for a tag that exists hands out that tag; otherwise a new one is made.
        EXPECT_EQ(co.NewTag(const_cast<char*>(c.asked.c_str()), 2) == stored, c.found) << c.stored << " / " << c.asked;
    }
}

}  // namespace

namespace {

TEST(ObjectNames, ThousandsOfNamesStayFoundAsTheIndexGrows) {
    CKTco co;
    std::vector<KTtag*> tags;
    for (int i = 0; i < 5000; ++i) {
        // Every third name begins with '%' and the tail varies from 0 to 19 letters, so tags are
        // moved within the list while the index grows. For i = 21 the name is "%Ch21g". The
        // longest has 3 + 4 + 19 = 26 characters, below the limit of 31.
        std::string n = (i % 3 ? "Ch" : "%Ch") + std::to_string(i) + std::string(std::size_t(i % 20), 'g');
        tags.push_back(co.NewTag(n.data(), i + 1));
    }
    for (int i = 0; i < 5000; ++i) {
        std::string n = (i % 3 ? "cH" : "%CH") + std::to_string(i) + std::string(std::size_t(i % 20), 'G');
        // Each name is asked for in the other case and must give the very object made for it. The
        // count of 5000 below shows that no lookup added a tag.
        ASSERT_EQ(co.NewTag(n.data(), 0), tags[std::size_t(i)]) << n;
    }
    EXPECT_EQ(co.GetNumOf(const_cast<char*>("ParTag")), 5000);
    // A name too long to be stored is answered as unknown, with type 0, and no tag is made for it.
    std::string tooLong(32, 'a');
    EXPECT_EQ(co.GetTagType(tooLong.data()), 0);
    EXPECT_EQ(co.NewTag(tooLong.data(), 1), nullptr);
}

}  // namespace
