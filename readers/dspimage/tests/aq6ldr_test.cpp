/*
 * Runs the image reader on small ELF files that are built in memory, written to a temporary folder
 * and opened from there. Most damaged images start as a good one whose header fields are then
 * overwritten at their byte offsets, so that a single check is responsible for the refusal. The
 * tests follow the reader's order of use: Open, then sections, then the function table, then
 * Close. As a pending error blocks the function calls, they fetch the error text between steps,
 * which also clears it.
 */
#include "AQ6Ldr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "elf_builder.h"
#include "vld/not_a_file.h"
#include "vld/pipe_reader_check.h"
#include "vld/testing.h"

namespace fs = std::filesystem;
using elftest::Bytes;
using elftest::ElfBuilder;
using elftest::Words;

namespace {

// Gives each test a temporary folder and a new reader, along with a standard program image that
// the tests extend or damage.
class ImageTest : public ::testing::Test {
protected:
    // Returns the path of the file. Calls that keep the default name write to the same path, so a
    // test needing two images at once must name them.
    std::string Write(const Bytes& b, const std::string& name = "prog.dxe") {
        const fs::path p = dir_ / name;
        vld::testing::writeFile(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        return p.string();
    }
    std::string Error() {
        char text[AQ6Ldr::kErrorBytes];
        // Filled with a non-zero byte, so that the text ends correctly only if GetError writes the
        // NUL itself.
        std::memset(text, 'x', sizeof text);
        return ldr_.GetError(text) ? std::string(text) : std::string("<none>");
    }

    // A program section at 0x100 holding main (0x100..0x10F) and init (0x110..0x113).
    static ElfBuilder Program(bool shared = false) {
        ElfBuilder b;
        b.ShareNameTable(shared);
        // 32 words cover 0x100 to 0x11F. The two functions take the first 20, which leaves 0x114
        // onwards free for symbols that tests add.
        const unsigned pm = b.AddSection("seg_pmco", 0x100, Words(0x20));
        b.AddSection("seg_dmda", 0x8000, Bytes(64, 0x11));
        b.AddSymbol("main", 0x100, pm);
        // End values are inclusive: 0x10F - 0x100 + 1 makes 16 words.
        b.AddSymbol("main_end", 0x10F, pm);
        b.AddSymbol("init", 0x110, pm);
        b.AddSymbol("init_end", 0x113, pm);
        return b;
    }

    vld::testing::TempDir dir_{"vld-aq6"};
    AQ6Ldr ldr_;
};

TEST_F(ImageTest, OpenRefusesWhatIsNotAReadableImage) {
    Bytes good = Program().Build();
    Bytes notElf = good;
    // Spoils the second byte of the ELF signature and nothing else.
    notElf[1] = 'X';
    // 40 bytes is less than the 52 of the ELF header, so the very first read fails.
    Bytes shortHead(good.begin(), good.begin() + 40);
    Bytes tableOutside = good;
    // Offset 32 of the header holds the file position of the section table.
    elftest::Put32(tableOutside, 32, 0x7FFFFFF0);
    Bytes strIndexOutside = good;
    // Offset 50 holds the index of the section-name table; 200 is past the number of sections.
    elftest::Put16(strIndexOutside, 50, 200);
    Bytes narrowHeaders = good;
    // Offset 46 holds the size of a section header entry; 20 is below the 40 bytes the reader
    // needs.
    elftest::Put16(narrowHeaders, 46, 20);
    Bytes namesOutside = good;
    const unsigned shstr = good[50] | (good[51] << 8);
    // Field 20 of a section header is its size. The claim of almost 4 GiB has to be refused by
    // comparing it with the file's size, before memory is set aside for it.
    elftest::Put32(namesOutside, ElfBuilder::HeaderField(good, shstr, 20), 0xFFFFFF00);

    const struct {
        const char* what;
        Bytes image;
    } cases[] = {
        {"not ELF", notElf},           {"short header", shortHead},
        {"section table outside", tableOutside}, {"name table index outside", strIndexOutside},
        {"section headers too small", narrowHeaders}, {"name table outside the file", namesOutside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, as the failed Open below leaves it holding the file.
        AQ6Ldr ldr;
        const std::string path = Write(c.image);
        EXPECT_EQ(ldr.Open(path.c_str()), 0);
        char text[200];
        ASSERT_EQ(ldr.GetError(text), 1);
        EXPECT_EQ(std::string(text), "File format not recognized: " + path);
        // The file stays open until Close.
        EXPECT_EQ(ldr.Open(path.c_str()), 0);
        // Also clears the second error.
        ldr.GetError(text);
        EXPECT_EQ(std::string(text), "A Data file already open: " + path);
        // Close lets go of the rejected file, after which the same reader accepts a good image.
        ldr.Close();
        EXPECT_EQ(ldr.Open(Write(good, "good.dxe").c_str()), 1);
    }
}

TEST_F(ImageTest, OpenErrorsStayPendingUntilFetched) {
    const std::string missing = (dir_ / "none.dxe").string();
    EXPECT_EQ(ldr_.Open(missing.c_str()), 0);
    // Nothing was opened, so this would be -1 anyway. The current position in the next check is
    // the telling one: it is 0 in a new reader and becomes -1 only because an error is pending.
    EXPECT_EQ(ldr_.GetnTotalFunc(), -1);
    EXPECT_EQ(ldr_.GetnCurrentFunc(), -1);
    EXPECT_EQ(ldr_.GetDataFormat(), -1);
    EXPECT_EQ(Error(), "Cannot open the file: " + missing);
    // The first fetch cleared the error.
    EXPECT_EQ(Error(), "<none>");
    // Not a regular file.
    EXPECT_EQ(ldr_.Open(dir_.path().c_str()), 0);
    EXPECT_EQ(Error(), "Cannot open the file: " + dir_.path().string());
}

// A pipe, a folder, a device or a file the user may not read is refused at once, with errno
// saying why; the same loader then opens a good image.
TEST_F(ImageTest, WhatIsNotAFileIsRefusedAtOnce) {
    const std::string good = Write(Program().Build(), "good.dxe");
    int n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        const std::string what = row.what;
        if (what == "a file larger than the reader takes" || what == "a read that fails") continue;
        SCOPED_TRACE(what);
        // The counter gives each row a path of its own, so that row.make does not meet what an
        // earlier row left behind.
        const std::string path = (dir_ / ("thing" + std::to_string(n++) + ".dxe")).string();
        row.make(path);
        // Open returns 0 or 1, so -1 would show that it was never called.
        int opened = -1, error = 0;
        ASSERT_TRUE(vld::testing::ReturnsOnAPipe(path, [&] {
            // Cleared first, so that the value checked below was set during Open.
            errno = 0;
            opened = ldr_.Open(path.c_str());
            // Taken at once, before another call can change errno.
            error = errno;
        }));
        EXPECT_EQ(opened, 0);
        // A folder and an unreadable file have their own codes; each other row run here must give
        // ENXIO.
        EXPECT_EQ(error, what == "a folder" ? EISDIR : what == "an unreadable file" ? EACCES : ENXIO);
        EXPECT_EQ(Error(), "Cannot open the file: " + path);
        // No Close is needed first: a path that could not be opened leaves no file held, unlike an
        // image whose contents were rejected.
        ASSERT_EQ(ldr_.Open(good.c_str()), 1);
        // Without this the next row would be refused because a file is already open.
        ldr_.Close();
    }
}

TEST_F(ImageTest, SecondOpenNamesTheFirstImage) {
    const std::string first = Write(Program().Build(), "first.dxe");
    const std::string second = Write(Program().Build(), "second.dxe");
    ASSERT_EQ(ldr_.Open(first.c_str()), 1);
    // In ELF, data encoding 1 stands for little-endian.
    EXPECT_EQ(ldr_.GetDataFormat(), 1);
    // The refused call must leave the first image in place, and the error names that image rather
    // than the one asked for.
    EXPECT_EQ(ldr_.Open(second.c_str()), 0);
    EXPECT_EQ(Error(), "A Data file already open: " + first);
    ldr_.Close();
    EXPECT_EQ(ldr_.Open(second.c_str()), 1);
    // Opening an image does not build a function table, so the total stays at -1.
    EXPECT_EQ(ldr_.GetnTotalFunc(), -1);
}

// The path is longer than the error buffer. Opening must still work with the full path, and only
// the message is cut.
TEST_F(ImageTest, LongPathsOpen) {
    const std::string name = std::string(200, 'p') + ".dxe";
    const std::string path = Write(Program().Build(), name);
    EXPECT_EQ(ldr_.Open(path.c_str()), 1);
    // Provokes the error that repeats the stored path.
    EXPECT_EQ(ldr_.Open(path.c_str()), 0);
    char text[200];
    ASSERT_EQ(ldr_.GetError(text), 1);
    // The buffer has 200 bytes, one of which is the NUL.
    EXPECT_EQ(std::strlen(text), 199u);
    EXPECT_EQ(std::string(text), ("A Data file already open: " + path).substr(0, 199));
}

TEST_F(ImageTest, GetSegmentReadsTheSectionWithItsAddressAndSize) {
    ElfBuilder b = Program();
    b.AddSection("seg_pmco", 0x300, Words(3, 77));  // a second section of that name: the last wins
    // Exactly as large as the result buffer, the greatest size that is still handed out.
    b.AddSection("big", 0, Bytes(AQ6Ldr::kResultBytes, 0x5A));
    ASSERT_EQ(ldr_.Open(Write(b.Build()).c_str()), 1);

    // Preset to values the sections do not have, to show that both outputs are written.
    int addr = -1, size = -1;
    auto* p = static_cast<const unsigned char*>(ldr_.GetSegment("seg_dmda", &addr, &size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(addr, 0x8000);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(Bytes(p, p + 64), Bytes(64, 0x11));

    p = static_cast<const unsigned char*>(ldr_.GetSegment("seg_pmco", &addr, &size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(addr, 0x300);
    // The contents must come from the second section as well, not just the address.
    EXPECT_EQ(Bytes(p, p + size), Words(3, 77));

    p = static_cast<const unsigned char*>(ldr_.GetSegment("big", &addr, &size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, AQ6Ldr::kResultBytes);
    // The last byte of the buffer shows that the section was read to its end.
    EXPECT_EQ(p[AQ6Ldr::kResultBytes - 1], 0x5A);
    EXPECT_EQ(Error(), "<none>");

    // The beginning of an existing name is not a match; names are compared whole.
    EXPECT_EQ(ldr_.GetSegment("seg_pm", &addr, &size), nullptr);
    EXPECT_EQ(Error(), "Cannot locate the program segment: seg_pm");
}

TEST_F(ImageTest, GetSegmentRefusesSectionsItCannotHoldOrFind) {
    ElfBuilder b = Program();
    // One byte more than the result buffer holds.
    const unsigned huge = b.AddSection("huge", 0, Bytes(AQ6Ldr::kResultBytes + 1, 1));
    const unsigned moved = b.AddSection("moved", 0, Bytes(16, 2));
    const unsigned wide = b.AddSection("wide", 0, Bytes(16, 3));
    Bytes img = b.Build();
    // Field 16 is the section's file offset. Set to the file's size, it passes the check on the
    // offset alone, but no bytes remain for the 16 wanted.
    elftest::Put32(img, ElfBuilder::HeaderField(img, moved, 16), static_cast<std::uint32_t>(img.size()));
    // As a signed number this size would be -16 and slip under the buffer limit, so the case
    // depends on the comparison being unsigned.
    elftest::Put32(img, ElfBuilder::HeaderField(img, wide, 20), 0xFFFFFFF0);
    (void)huge;
    ASSERT_EQ(ldr_.Open(Write(img).c_str()), 1);
    for (const char* name : {"huge", "moved", "wide"}) {
        SCOPED_TRACE(name);
        int addr = 0, size = 0;
        EXPECT_EQ(ldr_.GetSegment(name, &addr, &size), nullptr);
        EXPECT_EQ(Error(), std::string("Cannot locate the program segment: ") + name);
    }
}

// A caller can tell a section too large for the result buffer from one that is not there.
TEST_F(ImageTest, SegmentSizeCountsSectionsTheBufferCannotHold) {
    EXPECT_EQ(vld::aq6::SegmentSize(ldr_, "seg_pmco"), -1) << "nothing open";
    ElfBuilder b = Program();
    b.AddSection("huge", 0, Bytes(AQ6Ldr::kResultBytes + 1, 1));
    ASSERT_EQ(ldr_.Open(Write(b.Build()).c_str()), 1);
    // The size is reported although GetSegment refuses this section.
    EXPECT_EQ(vld::aq6::SegmentSize(ldr_, "huge"), AQ6Ldr::kResultBytes + 1);
    EXPECT_EQ(vld::aq6::SegmentSize(ldr_, "seg_dmda"), 64);
    EXPECT_EQ(vld::aq6::SegmentSize(ldr_, "seg_none"), -1);
    // Neither the lookup with nothing open nor the one for a missing section may leave an error
    // behind.
    EXPECT_EQ(Error(), "<none>");
}

TEST_F(ImageTest, NothingOpenIsRefused) {
    int addr = 0, size = 0;
    EXPECT_EQ(ldr_.GetSegment("seg_pmco", &addr, &size), nullptr);
    // Fetching the text here makes sure that the next error comes from GetAQ6Functions.
    EXPECT_EQ(Error(), "No image file is open.");
    EXPECT_EQ(ldr_.GetAQ6Functions("seg_pmco"), 0);
    EXPECT_EQ(Error(), "No image file is open.");
    // Returns null quietly: with no table there is nothing to fetch, and no new error is set.
    EXPECT_EQ(ldr_.GetNextFunction(), nullptr);
    EXPECT_EQ(ldr_.GetnTotalFunc(), -1);
    EXPECT_EQ(ldr_.GetDataFormat(), -1);
}

// Symbol names may sit in their own string table or share the section-name table.
class FunctionTest : public ImageTest, public ::testing::WithParamInterface<bool> {};

// Walks the table from the first record to the end and compares each function's words with the
// part of the section they came from.
TEST_P(FunctionTest, ListsFunctionsInSymbolOrderWithTheirWords) {
    ASSERT_EQ(ldr_.Open(Write(Program(GetParam()).Build()).c_str()), 1);
    ASSERT_EQ(ldr_.GetAQ6Functions("seg_pmco"), 2);
    EXPECT_EQ(ldr_.GetnTotalFunc(), 2);
    EXPECT_EQ(ldr_.GetnCurrentFunc(), 0);
    // The same call filled the section in Program, so this holds the expected contents.
    const Bytes words = Words(0x20);

    const struct {
        const char* name;
        // Start and count are in words: init begins at 0x110 - 0x100 = 16 and has 0x113 - 0x110 +
        // 1 = 4.
        std::int32_t start, count;
    } expected[] = {{"main", 0, 16}, {"init", 16, 4}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        auto* p = static_cast<const unsigned char*>(ldr_.GetNextFunction());
        ASSERT_NE(p, nullptr);
        DspFunctionRecord r;
        // Only the first 60 bytes are the record; the words follow at once, where startWord would
        // be.
        std::memcpy(&r, p, 60);
        EXPECT_EQ(r.valid, 1);
        EXPECT_EQ(r.wordCount, e.count);
        EXPECT_STREQ(r.name, e.name);
        const Bytes got(p + 60, p + 60 + e.count * 6);
        EXPECT_EQ(got, Bytes(words.begin() + e.start * 6, words.begin() + (e.start + e.count) * 6));
    }
    // The end of the list is not an error, as the last check of this test confirms.
    EXPECT_EQ(ldr_.GetNextFunction(), nullptr);
    // The position stops at the total and does not grow with further calls.
    EXPECT_EQ(ldr_.GetnCurrentFunc(), 2);
    EXPECT_EQ(Error(), "<none>");
}

// false gives the symbol names a string table of their own; true places them in the section-name
// table.
INSTANTIATE_TEST_SUITE_P(NameTables, FunctionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "OwnStringTable"; });

TEST_F(ImageTest, FunctionsAreReachedByIndexNameAndPosition) {
    ElfBuilder b = Program();
    // Program adds seg_pmco first, and its section index is 1.
    const unsigned pm = 1;
    const unsigned other = b.AddSection("other", 0, Words(4));
    b.AddSymbol("lonely", 0x114, pm);             // no end symbol: no record
    b.AddSymbol("local", 0x114, pm, 0);           // local symbols are not listed
    b.AddSymbol("local_end", 0x115, pm, 0);
    b.AddSymbol("elsewhere", 0, other);           // another section
    b.AddSymbol("elsewhere_end", 1, other);
    b.AddSymbol("main", 0x118, pm);               // a second main: by name, the last one stays
    b.AddSymbol("main_end", 0x119, pm);
    ASSERT_EQ(ldr_.Open(Write(b.Build()).c_str()), 1);
    // Each main pairs with both main_end symbols; the second pair of the later main runs backwards.
    ASSERT_EQ(ldr_.GetAQ6Functions("seg_pmco"), 5);

    // The records are main with 16 words, main with 26, init with 4, main with 0 (0x10F lies
    // before 0x118) and main with 2. Index 0 is refused although it exists, and 5 is one past the
    // end.
    EXPECT_EQ(ldr_.GetFunctionByIndex(0), nullptr);
    EXPECT_EQ(ldr_.GetFunctionByIndex(5), nullptr);
    EXPECT_EQ(ldr_.GetFunctionByIndex(-1), nullptr);
    auto* p = static_cast<const DspFunctionRecord*>(ldr_.GetFunctionByIndex(1));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "main");
    // First main with the later end symbol: 0x119 - 0x100 + 1 = 0x1A.
    EXPECT_EQ(p->wordCount, 0x1A);
    // Fetching by index does not move the position that GetNextFunction uses.
    EXPECT_EQ(ldr_.GetnCurrentFunc(), 0);

    p = static_cast<const DspFunctionRecord*>(ldr_.GetFunctionByName("main"));
    ASSERT_NE(p, nullptr);
    // The last record named main is found: 0x119 - 0x118 + 1 = 2.
    EXPECT_EQ(p->wordCount, 2);
    EXPECT_EQ(ldr_.GetFunctionByName("lonely"), nullptr);
    EXPECT_EQ(ldr_.GetFunctionByName("local"), nullptr);
    EXPECT_EQ(ldr_.GetFunctionByName("mai"), nullptr);

    EXPECT_EQ(ldr_.SetnCurrentFunc(0), -1);
    EXPECT_EQ(ldr_.SetnCurrentFunc(5), -1);
    // The next fetch must start at record 2, which is init, and leave the position at 3.
    EXPECT_EQ(ldr_.SetnCurrentFunc(2), 2);
    p = static_cast<const DspFunctionRecord*>(ldr_.GetNextFunction());
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "init");
    EXPECT_EQ(ldr_.GetnCurrentFunc(), 3);
}

TEST_F(ImageTest, WithoutALinkedStringTableSymbolNamesComeFromTheSectionNames) {
    ElfBuilder b = Program(true);
    const Bytes shared = b.Build();
    // Field 24 of the symbol table's header is its link to a string table.
    const std::size_t link = ElfBuilder::HeaderField(shared, b.SymtabIndex(), 24);
    const struct {
        const char* name;
        std::uint32_t link;
    } cases[] = {
        {"no link", 0},
        {"a link past the last section", 99},
        {"a link to a program section", 1},
        {"a link to the symbol table itself", b.SymtabIndex()},
    };
    // Link 0 is not followed, 99 has no section header, and the other two lead to sections that
    // are not string tables. In each case the names must be found in the section-name table
    // instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes img = shared;
        elftest::Put32(img, link, c.link);
        AQ6Ldr ldr;
        ASSERT_EQ(ldr.Open(Write(img).c_str()), 1);
        ASSERT_EQ(ldr.GetAQ6Functions("seg_pmco"), 2);
        auto* r = static_cast<const DspFunctionRecord*>(ldr.GetFunctionByName("init"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->startWord, 16);
        EXPECT_EQ(r->wordCount, 4);
        char text[200];
        // Falling back to the other table is not an error.
        EXPECT_EQ(ldr.GetError(text), 0);
    }
}

TEST_F(ImageTest, FunctionTableErrors) {
    ElfBuilder noSym = Program();
    noSym.WithoutSymbolTable();
    // An image without symbols still opens; only the function table needs them.
    ASSERT_EQ(ldr_.Open(Write(noSym.Build()).c_str()), 1);
    EXPECT_EQ(ldr_.GetAQ6Functions("seg_pmco"), 0);
    EXPECT_EQ(ldr_.GetnTotalFunc(), -1);
    EXPECT_EQ(Error(), "Cannot locate the symbol table.");
    // The section is looked up before the symbol table, so its absence is what gets reported,
    // although this image has no symbol table either.
    EXPECT_EQ(ldr_.GetAQ6Functions("seg_xx"), 0);
    EXPECT_EQ(Error(), "Cannot locate the program segment: seg_xx");
    ldr_.Close();

    ElfBuilder b = Program();
    Bytes badEntry = b.Build();
    // Field 36 is the entry size. Zero must be refused before the number of symbols is worked out
    // by dividing by it.
    elftest::Put32(badEntry, ElfBuilder::HeaderField(badEntry, b.SymtabIndex(), 36), 0);
    Bytes symOutside = b.Build();
    // Field 20 is the table's size, here far beyond the end of the file.
    elftest::Put32(symOutside, ElfBuilder::HeaderField(symOutside, b.SymtabIndex(), 20), 0x7FFFFFFF);
    for (const Bytes& img : {badEntry, symOutside}) {
        AQ6Ldr ldr;
        ASSERT_EQ(ldr.Open(Write(img).c_str()), 1);
        EXPECT_EQ(ldr.GetAQ6Functions("seg_pmco"), 0);
        char text[200];
        ASSERT_EQ(ldr.GetError(text), 1);
        EXPECT_STREQ(text, "Cannot locate the symbol table.");
    }
}

TEST_F(ImageTest, FunctionsThatCannotBeHandedOutAreRefused) {
    ElfBuilder b;
    const unsigned pm = b.AddSection("seg_pmco", 0x1000, Words(10000));
    // 0x100F - 0x1010 + 1 gives 0 words. The function is listed all the same and refused only when
    // fetched.
    b.AddSymbol("backwards", 0x1010, pm);
    b.AddSymbol("backwards_end", 0x100F, pm);
    b.AddSymbol("fits", 0x1000, pm);
    b.AddSymbol("fits_end", 0x1000 + 9989, pm);  // 9990 words: 60 + 59940 bytes
    // One word more than the function before: 60 + 9991 * 6 = 60006 bytes, over the buffer's
    // 60000.
    b.AddSymbol("toolong", 0x1000, pm);
    b.AddSymbol("toolong_end", 0x1000 + 9990, pm);
    // Three words starting at word 9998, while the last one in the section is 9999.
    b.AddSymbol("past", 0x1000 + 9998, pm);
    b.AddSymbol("past_end", 0x1000 + 10000, pm);
    // Starts one word below the load address, which gives a startWord of -1.
    b.AddSymbol("before", 0x0FFF, pm);
    b.AddSymbol("before_end", 0x1001, pm);
    b.AddSymbol(std::string(52, 'n'), 0x1000, pm);  // a name the record cannot hold
    b.AddSymbol(std::string(52, 'n') + "_end", 0x1001, pm);
    ASSERT_EQ(ldr_.Open(Write(b.Build()).c_str()), 1);
    // Six functions have end symbols, but the one with the 52-character name gets no record.
    ASSERT_EQ(ldr_.GetAQ6Functions("seg_pmco"), 5);

    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"backwards", false}, {"fits", true}, {"toolong", false}, {"past", false}, {"before", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused function is passed over, so the loop meets all five in symbol order.
        void* p = ldr_.GetNextFunction();
        if (c.ok) {
            ASSERT_NE(p, nullptr);
            const auto* bytes = static_cast<const unsigned char*>(p);
            EXPECT_EQ(Bytes(bytes + 60, bytes + 60 + 9990 * 6), Bytes(Words(9990)));
            EXPECT_EQ(Error(), "<none>");
        } else {
            EXPECT_EQ(p, nullptr);
            // The total reads -1 while the error is pending; the fetch of its text below lets the
            // loop go on.
            EXPECT_EQ(ldr_.GetnTotalFunc(), -1);
            EXPECT_EQ(Error(), std::string("Cannot locate the program segment: ") + c.name);
        }
    }
    // Past the last record the result is null with no error, unlike the refusals above.
    EXPECT_EQ(ldr_.GetNextFunction(), nullptr);
    EXPECT_EQ(Error(), "<none>");
}

TEST_F(ImageTest, CloseReturnsToTheStateAfterConstruction) {
    const std::string path = Write(Program().Build());
    ASSERT_EQ(ldr_.Open(path.c_str()), 1);
    ASSERT_EQ(ldr_.GetAQ6Functions("seg_pmco"), 2);
    ldr_.Close();
    EXPECT_EQ(ldr_.GetnTotalFunc(), -1);
    // 0 and not -1, which shows that no error is pending after Close.
    EXPECT_EQ(ldr_.GetnCurrentFunc(), 0);
    EXPECT_EQ(ldr_.GetNextFunction(), nullptr);
    EXPECT_EQ(ldr_.GetDataFormat(), -1);
    // The same reader must open the image and build the table a second time.
    ASSERT_EQ(ldr_.Open(path.c_str()), 1);
    EXPECT_EQ(ldr_.GetAQ6Functions("seg_pmco"), 2);
}

}  // namespace
