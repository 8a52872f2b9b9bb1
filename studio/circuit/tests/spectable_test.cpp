// The table of component specifications loaded from a component folder.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "vld/circuit/spectable.h"
#include "vld/testing.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vld::testing::TempDir;
using vld::testing::writeFile;

std::vector<std::string> SpecTexts(const std::vector<CString>& messages) {
    std::vector<std::string> out;
    for (const CString& m : messages)
        out.emplace_back(m.GetString());
    return out;
}

class SpecTableTest : public ::testing::Test {
protected:
    TempDir dir{"spectable"};
    CCmpSpecTable table;
    std::vector<CString> messages;
};

TEST_F(SpecTableTest, LoadsListedFilesWithTheirGroups) {
    writeFile(dir / "CmpSpec.lst",
              "Component files\r\n"
              ">Basic.txt Basic\r\n"
              "ignored line\r\n"
              ">more.TXT   Extras");   // the last line without a line break
    writeFile(dir / "Basic.txt",
              ">G 0123 Gain Gain   :Gain\r\nINP1 A In\r\nOUT1 A Out\r\n^\r\n"
              ">G 1030 Smooth Smooth\r\nPAR1 A Tau (10 0 100)\r\n^\r\n"
              ">G 0000 Zero Zero\r\n^\r\n"          // slot 0 never enters the table
              ">G 0124 Bad Bad\r\nPAR1 A Gain\r\n^\r\n");
    // Names come from a case-insensitive system: "more.TXT" finds "More.txt".
    writeFile(dir / "More.txt",
              ">P 3123 Other Other\r\n^\r\n"        // the slot of 0x0123: refused
              ">P 0200 SysHeader Sys\r\n^\r\n");
    writeFile(dir / "WyvaneStandardIO.txt",
              "wyBuffer | d s\r\n t | Buffers ^ dropped\r\n"
              "||wyList|| one |^\r\n");

    EXPECT_TRUE(table.LoadComponentSpecs(dir.path(), messages));
    EXPECT_THAT(SpecTexts(messages), ElementsAre("Error in CmpSpec file:\nLine: PAR1 A Gain",
                                             CCmpSpecTable::kDuplicate));
    EXPECT_EQ(table.Count(), 3);
    const CmpSpec* gain = table.GetCmpSpec(0x123);
    EXPECT_STREQ(gain->m_name, "Gain");
    EXPECT_STREQ(gain->m_group, "Basic");
    EXPECT_EQ(table.GetCmpSpec(0x3123), gain);   // looked up by the low 12 bits
    EXPECT_EQ(table.GetCmpSpec(0x30)->m_class, 1);
    EXPECT_STREQ(table.GetCmpSpec(0x30)->m_group, "Basic");
    EXPECT_STREQ(table.GetCmpSpec(0x200)->m_group, "Extras");

    // An empty slot gives the default record: kind 'U', every port unused.
    for (int code : {0, 0x124, 0xFFF}) {
        const CmpSpec* none = table.GetCmpSpec(code);
        ASSERT_NE(none, nullptr);
        EXPECT_FALSE(table.Has(code));
        EXPECT_EQ(none->m_kind, 'U');
        EXPECT_EQ(none->m_name[0], '\0');
        for (const PortSpec& p : none->m_ports)
            EXPECT_EQ(p.m_type, 'U');
    }

    ASSERT_EQ(table.GetStandardIO().size(), 2u);
    EXPECT_EQ(table.GetStandardIO()[0].fields[0], "wyBuffer");
    EXPECT_EQ(table.GetStandardIO()[0].fields[1], "d s t");
    EXPECT_EQ(table.GetStandardIO()[0].fields[2], "Buffers");
    EXPECT_EQ(table.GetStandardIO()[1].fields[0], "wyList");
    EXPECT_EQ(table.GetStandardIO()[1].fields[1], "one");
    EXPECT_EQ(table.GetStandardIO()[1].fields[2], "");
}

TEST_F(SpecTableTest, MissingFilesFailTheLoad) {
    EXPECT_FALSE(table.LoadComponentSpecs(dir.path(), messages));
    EXPECT_THAT(SpecTexts(messages),
                ElementsAre(std::string(CCmpSpecTable::kLoadFailed) + "\n" + (dir / "CmpSpec.lst").string()));

    // A missing listed file is reported with its path; the files around it load, and the load
    // still answers false.
    messages.clear();
    writeFile(dir / "CmpSpec.lst", ">A.txt A\n>Missing.txt B\n>C.txt C\n");
    writeFile(dir / "A.txt", ">G 0010 A A\n^\n");
    writeFile(dir / "C.txt", ">G 0011 C C\n^\n");
    writeFile(dir / "WyvaneStandardIO.txt", "In|Out|Both^\n");
    EXPECT_FALSE(table.LoadComponentSpecs(dir.path(), messages));
    EXPECT_THAT(SpecTexts(messages),
                ElementsAre(std::string(CCmpSpecTable::kLoadFailed) + "\n" + (dir / "Missing.txt").string()));
    EXPECT_TRUE(table.Has(0x10));
    EXPECT_TRUE(table.Has(0x11));
    EXPECT_EQ(table.GetStandardIO().size(), 1u);

    // Loading again starts from an empty table.
    messages.clear();
    writeFile(dir / "CmpSpec.lst", ">C.txt C\n");
    EXPECT_TRUE(table.LoadComponentSpecs(dir.path(), messages));
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_FALSE(table.Has(0x10));
    EXPECT_TRUE(table.Has(0x11));
}

}  // namespace
