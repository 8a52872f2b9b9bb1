// The compiled circuit object file: header, records, old versions, documents, damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KTco.h"
#include "vld/not_a_file.h"
#include "vld/pipe_reader_check.h"
#include "vld/saver_cases.h"
#include "vld/testing.h"
#include "cof_model.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// Every test gets its own fixture, and so its own folder and host; files made by one test are not
// seen by the next.
class CofFile : public ::testing::Test {
protected:
    std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }

    // A file that cannot be opened gives an empty vector, so a missing file shows up as a failed
    // comparison.
    static std::vector<uint8_t> Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Spit(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the next read opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                      std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> Saved(CKTco& co, const std::string& leaf = "saved.kho") {
        std::string p = Path(leaf);
        // An EXPECT, because an ASSERT can only stand in a function that returns void; after a
        // failed save the bytes below are simply whatever the file holds.
        EXPECT_EQ(co.SaveFile(p.data()), 1);
        return Slurp(p);
    }
    // Goes through a real file because ReadCOF takes a path. The leaf counts: its extension
    // decides whether the bytes are taken as a plain stream or as a document.
    int Read(CKTco& co, const std::vector<uint8_t>& bytes, const std::string& leaf = "in.kho") {
        std::string p = Path(leaf);
        Spit(p, bytes);
        return co.ReadCOF(p.data());
    }

    vld::testing::TempDir dir{"ktco-cof"};
    ktco_test::Host host;
};

// The object's methods take char*, so literals need the cast; it suits only calls that leave the
// text unwritten.
char* FileC(const char* s) { return const_cast<char*>(s); }

cof::Record Rec(int kind, const std::string& name, int id, std::vector<cof::Target> targets = {}) {
    cof::Record r;
    r.kind = kind;
    r.name = name;
    r.id = id;
    r.targets = std::move(targets);
    return r;
}

// A circuit with every kind of object.
cof::Circuit Sample() {
    cof::Circuit c;
    c.rate = 2;
    c.slice = 5;
    c.device = 0x0B0001;
    c.frequency = 48000.0f;
    // Has the top bit set, so the word is negative as int32_t and shows that all 32 bits survive.
    c.cfg[0] = int32_t(0x80020005u);
    c.cfg[24] = 77;
    c.memo = "Built for the test rig";
    c.macVars = "$GAIN=3;$N=4";

    cof::Record osc = Rec(1, "Osc", 10);
    // Uses three of the sixteen parameter words; the next component fills all sixteen, the most a
    // record holds.
    osc.code = 0x10F9, osc.count = 3, osc.params = {1, 2, 3}, osc.value = 9, osc.link = 4, osc.processor = 2;
    cof::Record mix = Rec(1, "Mix", 11);
    mix.code = 0x200, mix.count = 16, mix.value = -1;
    for (int i = 0; i < 16; ++i) mix.params[std::size_t(i)] = 1000 + i;
    // Records stand in the order a save writes them, components, tables, source files, tags,
    // stores, since the tests compare bytes with the encoded list.
    c.records = {osc, mix};

    cof::Record table = Rec(2, "Gains", 12, {{0x0301, 2, 'A'}, {0x0302, 2, 'A'}});
    table.tableId = 7, table.columns = 2, table.rows = 3;
    // Holds columns + 1 blocks of rows + 1 floats, each opening with its index. With 2 columns and
    // 3 rows that is 3 blocks of 4: block 1 is index 1 with 0.5, 0.25, 0.125, block 2 is index 2
    // with 5, 6, 7.
    table.matrix = {0, 0, 0, 0, 1, 0.5f, 0.25f, 0.125f, 2, 5, 6, 7};
    c.records.push_back(table);

    cof::Record src = Rec(3, "Wave", 13, {{0x0401, 0, 'D'}});
    src.file = "tone.f32", src.folder = "/data/", src.offset = 8, src.length = 1024;
    c.records.push_back(src);

    cof::Record freq = Rec(4, "Freq", 14, {{0x0301, 1, 'A'}, {0x0501, 0, 'I'}});
    freq.info = "[Time]counter";
    c.records.push_back(freq);
    // Its one target has component 0. A current stream keeps it, but the fixed lists of older
    // streams end there, which the old-version test relies on.
    cof::Record mac = Rec(6, "Script", 15, {{0, 0, 'A'}});
    // The stored text includes its terminator, so the length in the file is 17 for these 16
    // characters.
    mac.script = std::string("Sub Main\nEnd Sub") + '\0';
    mac.deco = std::string("blue") + '\0';
    c.records.push_back(mac);
    // Placed after the other tags because a read moves '%' names behind the rest; anywhere else
    // the saved bytes would differ after reading.
    c.records.push_back(Rec(4, "%hidden", 16));

    cof::Record store = Rec(5, "Sig", 17, {{0x0601, 0, 'D'}});
    // Nineteen words: the first ten go to named members in the order Build lists them, the other
    // nine to m_further. The third, 256, is the block size.
    store.settings = {4, 1, 256, 1, 0, 2, 1, 0, 33, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    c.records.push_back(store);
    return c;
}

// Fills a CKTco through the creation operations and setters.
void Build(CKTco& co, const cof::Circuit& c) {
    co.SetSRate(c.rate);
    co.SetTSlice(c.slice);
    co.SetDefDevice(c.device);
    co.SetSFreq(c.frequency);
    co.SetDevCfgCode(const_cast<int*>(c.cfg.data()), 25);
    co.AddMemo(const_cast<char*>(c.memo.c_str()));
    // Skipped when empty, so a circuit without macro variables never has them created.
    if (!c.macVars.empty()) co.NewMacVars(const_cast<char*>(c.macVars.c_str()));
    for (const cof::Record& r : c.records) {
        char* name = const_cast<char*>(r.name.c_str());
        // Stays null for a component, the one kind here that gets no targets.
        KThelper* helper = nullptr;
        switch (r.kind) {
            case 1: {
                KTcomponent* k = co.NewCmp(name, r.id);
                // A failed ASSERT leaves Build but not the calling test, which goes on with a
                // circuit built up to this record.
                ASSERT_TRUE(k);
                k->Set(r.processor, r.code, const_cast<int32_t*>(r.params.data()), r.count, r.link, r.value);
                break;
            }
            case 2: {
                KTpartable* t = co.NewParTable(name, r.id);
                ASSERT_TRUE(t);
                t->Initialize(r.tableId, r.columns, r.rows, 1);
                for (int k = 0; k <= r.columns; ++k) {
                    // Steps over whole blocks: with 3 rows, column 2 begins at float 8, index
                    // first and its values from float 9.
                    const float* block = r.matrix.data() + k * (r.rows + 1);
                    t->SetIndexID(k, block[0]);
                    // Block 0 has an index but no column behind it, so only its index is set.
                    if (k > 0) t->AccRow(const_cast<float*>(block + 1), k, 0, 0);
                }
                t->SelectCol(r.selected);
                helper = t;
                break;
            }
            case 3: {
                KTsrcfile* f = co.NewSrcFile(name, r.id);
                ASSERT_TRUE(f);
                f->Set(const_cast<char*>(r.file.c_str()), const_cast<char*>(r.folder.c_str()), r.length, r.offset);
                helper = f;
                break;
            }
            case 4:
            case 6: {
                KTtag* t;
                if (r.kind == 6) {
                    KTmactag* m = co.NewMacTag(name, r.id, r.deco.c_str());
                    ASSERT_TRUE(m);
                    // Passes the length without the terminator that the model's text carries: 16
                    // for the sample script.
                    m->SetScript(const_cast<char*>(r.script.c_str()), int(r.script.size()) - 1);
                    // Drops whatever targets the new macro tag has by now, so that it ends up with
                    // exactly those of the record, added below.
                    m->m_target.Clear();
                    t = m;
                } else {
                    t = co.NewTag(name, r.id);
                    ASSERT_TRUE(t);
                }
                // The length is passed on its own, so the text need not end at a zero byte.
                t->SetInfString(const_cast<char*>(r.info.data()), long(r.info.size()));
                helper = t;
                break;
            }
            case 5: {
                KTwystore* s = co.NewWYStore(name, r.id);
                ASSERT_TRUE(s);
                // The order of this array is the order of the words in the record; moving an entry
                // puts a setting into the wrong member.
                int32_t* order[] = {&s->m_mode, &s->m_F, &s->m_blockSize, &s->m_D, &s->m_S, &s->m_channels,
                                    &s->m_syncPresent, &s->m_sharedSync, &s->m_unlettered, &s->m_options};
                for (int i = 0; i < 10; ++i) *order[i] = r.settings[std::size_t(i)];
                for (int i = 0; i < 9; ++i) s->m_further[i] = r.settings[std::size_t(10 + i)];
                helper = s;
                break;
            }
        }
        // Done last for all kinds with targets, in list order, since the order is saved and the
        // tests expect the first target to give a tag its type.
        if (helper)
            for (auto t : r.targets) helper->m_target.Add(t.component, t.parameter, t.kind);
    }
}

}  // namespace

TEST_F(CofFile, AnEmptyObjectSavesItsHeaderOnly) {
    CKTco co;
    auto bytes = Saved(co);
    cof::Circuit empty;
    // 3196 bytes: five 4-byte words, 25 configuration words, the 3072-byte memo block and the
    // length of the macro variables, which is 0 here.
    ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 4 + 4 + 100 + 3072 + 4);
    EXPECT_EQ(bytes, cof::Encode(empty));
}

TEST_F(CofFile, ACircuitSavesAsTheFormatSaysAndReadsBackWhole) {
    cof::Circuit c = Sample();
    CKTco co;
    Build(co, c);
    auto first = Saved(co);
    std::vector<std::size_t> boundaries;
    // Compares with bytes encoded by a separate model, so a mistake made alike in saving and
    // reading cannot hide.
    EXPECT_EQ(first, cof::Encode(c, &boundaries));

    CKTco back;
    ASSERT_EQ(Read(back, first), 1) << back.GetError();
    // The second save must give the same bytes, which also covers fields that have no getter
    // checked below.
    EXPECT_EQ(Saved(back, "again.kho"), first);
    EXPECT_EQ(back.GetSRate(), 2);
    EXPECT_EQ(back.GetTSlice(), 5);
    EXPECT_EQ(back.GetDefDevice(), 0x0B0001);
    // The expected value is the float quotient widened to double; dividing in double would give a
    // slightly different number and fail.
    EXPECT_DOUBLE_EQ(back.GetSampPeriod(), double(1.0f / 48000.0f));
    EXPECT_STREQ(back.GetMemos(), "Built for the test rig");
    EXPECT_STREQ(back.GetMacVars(), "$GAIN=3;$N=4");
    // The third tag: Freq and Script come before it, macro tags being counted with the plain ones.
    EXPECT_STREQ(back.GetNameOf(FileC("ParTag"), 3), "%hidden");
    EXPECT_STREQ(back.GetWYTag(1, 'd', 2), "dSig~2");
    EXPECT_EQ(back.GetWYItem(1, 'B'), 256);
    // Freq has an 'A' target followed by an 'I' one. The lower-case name finds it too, as names
    // are matched without regard to case.
    EXPECT_EQ(back.GetTagType(FileC("freq")), 'A');
    // NewTag with a name already in use returns the existing tag, and the tests use it as a
    // lookup.
    EXPECT_TRUE(back.NewTag(FileC("FREQ"), 0)->GetInfFlag(FileC("[Time]")));

    // The macro tag came back with its script and decoration, and its owner is the reader.
    KTtag* script = back.NewTag(FileC("script"), 0);
    // Must stop the test when it fails, as the static_cast below is valid only for a macro tag.
    ASSERT_TRUE(script->IsMacTag());
    auto* mac = static_cast<KTmactag*>(script);
    EXPECT_EQ(mac->m_owner, &back);
    EXPECT_STREQ(mac->m_decoScheme.get(), "blue");
    // Empties the host's log so that the script found below can only come from this Write.
    host.clear();
    float v = 1;
    mac->Write(1, &v, 0, 1);
    // The length is 17 because the stored terminator is counted.
    EXPECT_NE(host.Log().find("script=Sub Main\nEnd Sub length=17"), std::string::npos) << host.Log();
}

// A table sends the column it was saved with (the one the document held), column 1 when the
// stored one lies outside the table.
TEST_F(CofFile, ReadingKeepsTheStoredColumnAndReordersPercentTags) {
    struct Case {
        std::vector<const char*> file, read;
        int selected;
        float sent;
    } cases[] = {
        {{"b", "%c", "%a", "%e"}, {"b", "%e", "%c", "%a"}, 2, 20.0f},
        {{"%c", "b", "%a", "d"}, {"b", "d", "%c", "%a"}, 3, 10.0f},
        {{"%a", "%b", "x", "y", "%c", "z"}, {"x", "y", "z", "%a", "%b", "%c"}, 0, 10.0f},
        {{"x"}, {"x"}, 1, 10.0f},
    };
    for (auto& k : cases) {
        cof::Circuit c;
        cof::Record table = Rec(2, "T", 1);
        // Two columns of one row: column 1 holds 10 and column 2 holds 20, so the value sent tells
        // which is selected. A stored 2 gives 20; 3 and 0 lie outside and fall back to 10.
        table.columns = 2, table.rows = 1, table.selected = k.selected, table.matrix = {0, 0, 1, 10, 2, 20};
        c.records = {table};
        for (const char* n : k.file) c.records.push_back(Rec(4, n, 2));
        CKTco co;
        ASSERT_EQ(Read(co, cof::Encode(c)), 1);
        std::vector<std::string> names;
        for (int i = 1; i <= co.GetNumOf(FileC("ParTag")); ++i) names.push_back(co.GetNameOf(FileC("ParTag"), i));
        EXPECT_EQ(names, std::vector<std::string>(k.read.begin(), k.read.end()));
        KTpartable* t = co.NewParTable(FileC("t"), 0);
        // Called with no data and column 0, AccRow gives access to the values of the selected
        // column, so the first float is the one to check.
        EXPECT_EQ(t->AccRow(nullptr, 0, 0, 0)[0], k.sent) << k.selected;
    }
}

TEST_F(CofFile, OldStreamsReadWithTheirDefaults) {
    // Picked around the points where the format changes: 5375 lies just under the version that
    // added a component's processor, 5888 is the last with fixed target lists, and 6399 the last
    // without tag information.
    for (int version : {0, 5000, 5375, 5888, 6399}) {
        SCOPED_TRACE(version);
        cof::Circuit old = Sample();
        old.version = version;
        for (auto& r : old.records) r.version = version == 0 ? 0 : version;
        old.memo.append(3500 - old.memo.size(), 'm');  // runs into the older, larger block
        // Streams up to 5632 get a text longer than today's 3072-byte block; later ones get 3071
        // characters, which fill it with room for a terminator.
        old.memo.resize(version <= 5632 ? 3500 : 3071);

        // What the object should hold afterwards, as a stream of today.
        cof::Circuit want = old;
        // From here on, whatever the older stream cannot carry is set back to its default.
        // Versions 5000 and 5375 lose the macro variables, for instance, while 5888 and 6399 keep
        // them.
        want.version = 6400;
        if (version <= 0) want.rate = -2, want.slice = 9;  // left as they were
        if (version <= 4351) want.device = 1;
        if (version <= 4607) want.frequency = 0, want.cfg = {};
        if (version <= 4864) want.memo.clear();
        // A longer old memo is cut, not refused: 3500 characters become 3071.
        want.memo.resize(std::min<std::size_t>(want.memo.size(), 3071));
        if (version <= 5376) want.macVars.clear();
        std::vector<cof::Record> records;
        for (auto r : want.records) {
            if (version <= 0) {
                cof::Record blank;
                blank.kind = r.kind;
                if (r.kind == 6) blank.deco = "";
                r = blank;
            }
            r.version = 6400;
            if (r.kind == 1 && version < 5376) r.processor = 0;
            if ((r.kind == 4 || r.kind == 6) && version < 6400) r.info.clear();
            // No stream older than 6400 gives a stored column, so the table falls back to column
            // 1.
            if (r.kind == 2) r.selected = 1;
            // Cuts each list at the first component 0, as the reader does with fixed lists; the
            // sample's macro tag ends up with no target.
            if (version <= 5888) {
                std::size_t n = 0;
                while (n < r.targets.size() && r.targets[n].component != 0) ++n;
                r.targets.resize(n);
            }
            records.push_back(r);
        }
        // Tags are created unnamed, so the '%' tag stays last here.
        want.records = records;

        CKTco co;
        // Set before the read so that a version 0 stream, which has neither value, can be seen to
        // leave them alone.
        co.SetSRate(-2);
        co.SetTSlice(9);
        ASSERT_EQ(Read(co, cof::Encode(old)), 1) << co.GetError();
        EXPECT_EQ(co.GetNumOf(FileC("Component")), 2);
        // Handled apart from the byte comparison: nameless records are checked by counts, by the
        // macro tag's text and by a second round trip.
        if (version == 0) {
            // Unnamed records: the re-saved stream holds them blank, the macro tag with its
            // (empty) decoration as the creation left it.
            EXPECT_EQ(co.GetSRate(), -2);
            EXPECT_EQ(co.GetTSlice(), 9);
            EXPECT_EQ(co.GetDefDevice(), 1);
            EXPECT_EQ(co.GetNumOf(FileC("ParTag")), 3);
            EXPECT_STREQ(co.GetNameOf(FileC("Component"), 1), "");
            auto saved = Saved(co);
            // The macro tag's script and decoration were read all the same.
            std::string text(saved.begin(), saved.end());
            // The explicit 30 is needed because the text contains zero bytes: a length word of 17,
            // 17 bytes of script, a length word of 5 and 5 bytes of decoration.
            EXPECT_NE(text.find(std::string("\x11\0\0\0Sub Main\nEnd Sub\0\x05\0\0\0blue\0", 30)), std::string::npos);
            CKTco again;
            ASSERT_EQ(Read(again, saved), 1);
            EXPECT_EQ(again.GetNumOf(FileC("SrcFile")), 1);
            // Only sizes are compared here; equal sizes show that the second pass neither dropped
            // nor added a record.
            EXPECT_EQ(Saved(again, "again.kho").size(), saved.size());
            continue;
        }
        EXPECT_EQ(Saved(co), cof::Encode(want));
    }
}

TEST_F(CofFile, FixedTargetListsEndAtTheFirstComponentZero) {
    cof::Circuit c;
    // The target after the zero entry checks that reading stops there: {7, 4, 'A'} must vanish
    // along with the zero entry, not close up behind {6, 2, 'I'}.
    cof::Record tag = Rec(4, "t", 1, {{5, 1, 'A'}, {6, 2, 'I'}, {0, 3, 'A'}, {7, 4, 'A'}});
    tag.version = 5888;
    c.records = {tag};
    CKTco co;
    ASSERT_EQ(Read(co, cof::Encode(c)), 1);
    cof::Circuit want;
    cof::Record w = Rec(4, "t", 1, {{5, 1, 'A'}, {6, 2, 'I'}});
    want.records = {w};
    EXPECT_EQ(Saved(co), cof::Encode(want));
}

TEST_F(CofFile, NamesExtensionsAndDocuments) {
    cof::Circuit c = Sample();
    CKTco co;
    Build(co, c);
    auto stream = Saved(co, "Circuit.kho");

    struct Case {
        const char* open;
        int expected;
    } names[] = {{"Circuit.kho", 1}, {"Circuit", 1}, {"circuit.KHO", 1}, {"circuit", 1}, {"Missing", 0}, {"", 0}};
    for (auto n : names) {
        CKTco r;
        // An empty name stays empty; passed through Path it would name the test's folder instead.
        std::string p = *n.open ? Path(n.open) : "";
        EXPECT_EQ(r.ReadCOF(p.data()), n.expected) << n.open;
    }

    // A document: 12 header bytes, its own content, then the stream.
    auto document = [&](uint32_t word) {
        cof::Bytes b;
        b.i32(int32_t(word));
        // The stream starts after the 12-byte header, a 4-byte word and this 8-byte position, and
        // 5 bytes of content: at byte 17.
        int64_t position = 12 + 5;
        b.raw(&position, 8);
        b.raw("DIAGR", 5);
        b.raw(stream.data(), stream.size());
        return b.data;
    };
    struct Doc {
        uint32_t word;
        const char* name;
        int expected;
    } docs[] = {{0x12340008u, "a.khx", 0}, {0x1234000Au, "b.khx", 1}, {0x1234000Au, "c.KHX", 1}, {0x00000001u, "d.Khx", 1}};
    for (auto d : docs) {
        CKTco r;
        EXPECT_EQ(Read(r, document(d.word), d.name), d.expected) << d.name;
        if (d.expected) {
            EXPECT_EQ(r.GetNumOf(FileC("Component")), 2) << d.name;
        }
    }
    // Read as a plain compiled circuit, the document's header is no stream.
    CKTco plain;
    // The same bytes that pass as .khx fail as .kho, because the extension chooses how the start
    // of the file is read.
    EXPECT_EQ(Read(plain, document(0x1234000Au), "doc.kho"), 0);
}

// What is not a file is refused at once, with errno saying why, as a compiled circuit or as a
// document; the same object then reads a good file.
TEST_F(CofFile, WhatIsNotAFileIsRefusedAtOnce) {
    cof::Circuit c = Sample();
    CKTco made;
    Build(made, c);
    Saved(made, "good.kho");
    std::string good = Path("good.kho");
    CKTco co;
    int n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        const std::string what = row.what;
        // These two rows are passed over; the table of expected errno values below would wrongly
        // give them ENXIO.
        if (what == "a file larger than the reader takes" || what == "a read that fails") continue;
        for (const char* extension : {".kho", ".khx"}) {
            SCOPED_TRACE(what + " as " + extension);
            // The counter gives each thing a fresh name, so one row never meets what an earlier
            // one left in the folder.
            std::string p = Path("thing" + std::to_string(n++) + extension);
            row.make(p);
            // Starts at -1, which is neither a failure nor a success of ReadCOF, so a call that
            // never finished cannot pass as a refusal.
            int read = -1, error = 0;
            ASSERT_TRUE(vld::testing::ReturnsOnAPipe(p, [&] {
                // Cleared first and copied straight after the call, so the value checked was set
                // by this read and not by an earlier or later call.
                errno = 0;
                read = co.ReadCOF(p.data());
                error = errno;
            }));
            EXPECT_EQ(read, 0);
            const int expected = what == "a folder" ? EISDIR : what == "an unreadable file" ? EACCES : ENXIO;
            EXPECT_EQ(error, expected) << std::strerror(error);
            // Uses the object that was just refused, to show that a failed read leaves nothing
            // behind that disturbs the next one.
            EXPECT_EQ(co.ReadCOF(good.data()), 1);
            EXPECT_EQ(co.GetNumOf(FileC("Component")), 2);
        }
    }
}

TEST_F(CofFile, AppendsPointTheDocumentAtTheLatestStream) {
    std::string doc = Path("doc.khx");
    cof::Bytes header;
    header.i32(0x1234000A);
    int64_t none = 0;
    // Position 0 and then seven bytes of content, so the first stream is to be appended at byte
    // 19.
    header.raw(&none, 8);
    header.raw("diagram", 7);
    Spit(doc, header.data);

    CKTco first, second;
    Build(first, Sample());
    second.NewCmp(FileC("Only"), 1);
    ASSERT_EQ(first.AppendFile(doc.data()), 1);
    auto afterFirst = Slurp(doc);
    ASSERT_EQ(second.AppendFile(doc.data()), 1);
    auto afterSecond = Slurp(doc);

    // Stops the test if the file did not grow, since the comparison below reads as many bytes of
    // the second copy as the first one has.
    ASSERT_GT(afterSecond.size(), afterFirst.size());
    int64_t position;
    std::memcpy(&position, afterSecond.data() + 4, 8);
    // The new stream starts where the file used to end, and the position at byte 4 is moved to it.
    // The earlier stream stays in the file but is no longer the one read.
    EXPECT_EQ(position, int64_t(afterFirst.size()));
    // Nothing before the new stream changed but the position.
    EXPECT_TRUE(std::equal(afterFirst.begin() + 12, afterFirst.end(), afterSecond.begin() + 12));

    CKTco r;
    ASSERT_EQ(r.ReadCOF(doc.data()), 1);
    EXPECT_EQ(r.GetNumOf(FileC("Component")), 1);
    EXPECT_STREQ(r.GetNameOf(FileC("Component"), 1), "Only");

    std::string tiny = Path("tiny.khx"), missing = Path("none.khx");
    // Three bytes cannot hold the 12-byte header, so the append is refused and the file keeps its
    // size.
    Spit(tiny, {1, 2, 3});
    EXPECT_EQ(r.AppendFile(tiny.data()), 0);
    EXPECT_EQ(Slurp(tiny).size(), 3u);
    EXPECT_EQ(r.AppendFile(missing.data()), 0);
}

TEST_F(CofFile, WriteFailuresAreReported) {
    CKTco co;
    Build(co, Sample());
    // A device on which every write fails as if the disk were full.
    char full[] = "/dev/full";
    EXPECT_EQ(co.SaveFile(full), 0);
    std::string noFolder = Path("no/such/folder.kho");
    EXPECT_EQ(co.SaveFile(noFolder.data()), 0);

    // A document that may not grow: the append fails and the document keeps its old stream.
    std::string doc = Path("doc.khx");
    cof::Bytes header;
    header.i32(0x1234000A);
    int64_t none = 0;
    header.raw(&none, 8);
    Spit(doc, header.data);
    CKTco small;
    small.NewCmp(FileC("Old"), 1);
    ASSERT_EQ(small.AppendFile(doc.data()), 1);
    auto before = Slurp(doc);

    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Passing the file size limit raises SIGXFSZ, which by default ends the process; ignored, it
    // lets the write fail with an error that AppendFile can report.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. The 100 extra bytes
    // are far fewer than the 3196 of a header alone, so the append starts but cannot finish.
    limit.rlim_cur = before.size() + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    int appended = co.AppendFile(doc.data());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    // Checked only after limit and handler are restored, because both hold for the whole process
    // and would break later writes.
    EXPECT_EQ(appended, 0);

    // Covers the position in the header as well as the length: no part of the failed stream
    // remains, and the document still points at its old one.
    EXPECT_EQ(Slurp(doc), before);
    CKTco r;
    ASSERT_EQ(r.ReadCOF(doc.data()), 1);
    EXPECT_STREQ(r.GetNameOf(FileC("Component"), 1), "Old");
}

TEST_F(CofFile, AFailedSaveLeavesThePreviousFileWhole) {
    std::string doc = Path("kept.kho");
    CKTco first;
    first.NewCmp(FileC("Old"), 1);
    ASSERT_EQ(first.SaveFile(doc.data()), 1);
    ::chmod(doc.c_str(), 0640);
    auto before = Slurp(doc);

    // The file system fills up part way through the new circuit.
    CKTco larger;
    Build(larger, Sample());
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Less than the header of any circuit, so the save fails early whatever the circuit holds.
    limit.rlim_cur = 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    int saved = larger.SaveFile(doc.data());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(saved, 0);

    EXPECT_EQ(Slurp(doc), before);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.insert(entry.path().filename().string());
    // A half-written file left beside the old one would show up here as a second name.
    EXPECT_EQ(left, std::set<std::string>{"kept.kho"});

    // Saved through a link, the file it names is replaced with its permissions, the link stays.
    std::string link = Path("link.kho");
    // The save must follow the link to its file; replacing the link itself would leave the old
    // circuit in kept.kho.
    fs::create_symlink(doc, link);
    ASSERT_EQ(larger.SaveFile(link.data()), 1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(doc), Saved(larger, "fresh.kho"));
    // The 0640 set above, which a newly created file would not normally have, shows that the mode
    // is carried over to the replacement.
    EXPECT_EQ(fs::status(doc).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    CKTco r;
    ASSERT_EQ(r.ReadCOF(doc.data()), 1);
    EXPECT_EQ(r.GetNumOf(FileC("Component")), larger.GetNumOf(FileC("Component")));
}

// A link planted at the new file's name, a leftover of a crashed save, a full disk, a target that
// is a link: the old object file and any file a link names keep their bytes and modes.
TEST_F(CofFile, ASaveNeverWritesThroughWhatStandsBesideTheFile) {
    CKTco co;
    Build(co, Sample());
    // Gives the shared checks a file name, the old content and a way to save; the lambda turns the
    // return value 1 into true.
    vld::testing::CheckSaverCases("circuit.kho", "the circuit saved last week", [&](const fs::path& target) {
        std::string path = target.string();
        return co.SaveFile(path.data()) == 1;
    });
}

// The longest name a folder holds, ending in a character outside the basic plane, saves and is
// saved over.
TEST_F(CofFile, TheLongestNameSavesAndIsReplaced) {
    // 251 letters and one 4-byte character make 255 bytes, the usual limit for a name. A temporary
    // name made by adding to it would be too long, and cutting it carelessly could split the
    // character.
    std::string doc = Path(std::string(251, 'c') + "\xF0\x9F\x8E\x9B");
    CKTco first;
    first.NewCmp(FileC("Old"), 1);
    ASSERT_EQ(first.SaveFile(doc.data()), 1);
    CKTco larger;
    Build(larger, Sample());
    ASSERT_EQ(larger.SaveFile(doc.data()), 1);
    EXPECT_EQ(Slurp(doc), Saved(larger, "fresh.kho"));
    // The two are the saved circuit and fresh.kho, which the comparison above wrote.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "no temporary is left";
}

TEST_F(CofFile, DamagedStreamsFailAndNameTheRecord) {
    cof::Circuit base;
    // A good record goes before each damaged one, to show that what was read before the damage is
    // kept.
    base.records = {Rec(1, "Keep", 1)};
    auto with = [&](cof::Record r) {
        cof::Circuit c = base;
        c.records.push_back(r);
        return cof::Encode(c);
    };
    cof::Record badCount = Rec(1, "c", 1);
    // One more than the sixteen parameter words a component has.
    badCount.count = 17;
    cof::Record negColumns = Rec(2, "t", 1);
    negColumns.columns = -1;
    cof::Record bigTable = Rec(2, "t", 1);
    // Would need 1001 blocks of 1001 floats, about 4 MB, while the record carries none of them.
    bigTable.columns = 1000, bigTable.rows = 1000;  // far more cells than bytes
    cof::Record negInfo = Rec(4, "t", 1);
    auto negInfoBytes = with(negInfo);
    int32_t minus = -1;
    // The tag's information is empty, so its length is the last word of the stream and can be
    // overwritten from the end.
    std::memcpy(negInfoBytes.data() + negInfoBytes.size() - 4, &minus, 4);
    cof::Record hugeScript = Rec(6, "m", 1);
    hugeScript.script = "x";
    auto hugeScriptBytes = with(hugeScript);
    int32_t huge = 0x7FFFFFF0;
    // Counted back from the end: 4 bytes for the empty decoration's length, 1 for the script "x",
    // and 4 for the script length being replaced.
    std::memcpy(hugeScriptBytes.data() + hugeScriptBytes.size() - 4 - 1 - 4, &huge, 4);
    auto manyTargets = with(Rec(3, "s", 1));
    int32_t many = 0x10000000;
    // The record has no targets, so the target count is directly followed by the last 1008 bytes,
    // and is the word before them.
    std::memcpy(manyTargets.data() + manyTargets.size() - 1008 - 4, &many, 4);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // The texts tell two cases apart: a length that can never be right, such as -1 or 17, and
        // one that is possible but runs past the end of the file.
        const char* error;
    } cases[] = {
        {"count 17", with(badCount), "The compiled circuit file holds a component record with an impossible length."},
        {"negative columns", with(negColumns),
         "The compiled circuit file holds a parameter table record with an impossible length."},
        {"table beyond the file", with(bigTable), "The compiled circuit file ends inside a parameter table record."},
        {"negative information", negInfoBytes, "The compiled circuit file holds a tag record with an impossible length."},
        {"script beyond the file", hugeScriptBytes, "The compiled circuit file ends inside a macro tag record."},
        {"targets beyond the file", manyTargets, "The compiled circuit file ends inside a source file record."},
    };
    for (auto& c : cases) {
        CKTco co;
        EXPECT_EQ(Read(co, c.bytes), 0) << c.what;
        EXPECT_STREQ(co.GetError(), c.error) << c.what;
        EXPECT_STREQ(co.GetNameOf(FileC("Component"), 1), "Keep") << c.what;
    }

    // A kind outside 1..6 fails and keeps what came before it.
    auto kind7 = cof::Encode(base);
    cof::Bytes b;
    // Only the kind and version words are added; the kind alone must be enough to refuse the
    // record.
    b.i32(7), b.i32(6400);
    kind7.insert(kind7.end(), b.data.begin(), b.data.end());
    CKTco co;
    EXPECT_EQ(Read(co, kind7), 0);
    EXPECT_EQ(co.GetNumOf(FileC("Component")), 1);
    EXPECT_STREQ(co.GetError(), "The compiled circuit file holds a record of unknown kind 7.");

    // A record of version 0 is only its kind and version words.
    cof::Circuit zero;
    cof::Record empty = Rec(4, "", 0);
    empty.version = 0;
    // The component behind the blank tag is found only if the reader takes exactly 8 bytes for
    // that tag. The object still holds "Keep" from the failed read, and the name checked below
    // shows it was replaced.
    zero.records = {empty, Rec(1, "After", 2)};
    ASSERT_EQ(Read(co, cof::Encode(zero)), 1);
    EXPECT_EQ(co.GetNumOf(FileC("ParTag")), 1);
    EXPECT_STREQ(co.GetNameOf(FileC("Component"), 1), "After");
}

TEST_F(CofFile, MacroVariableLengthsAreBounded) {
    struct Case {
        int32_t length;
        std::size_t present;
        int expected;
        const char* error;
    } cases[] = {{0x100001, 0x100001, 0,
                  "The compiled circuit file holds 1048577 bytes of macro variables, more than the 1048576 it may hold."},
                 {0x100000, 0x100000, 1, ""},
                 {-5, 0, 0, "The compiled circuit file holds an impossible macro-variable length."},
                 {64, 10, 0, "The compiled circuit file ends inside its header."},
                 {4, 4, 1, ""}};
    for (auto c : cases) {
        cof::Circuit empty;
        auto bytes = cof::Encode(empty);
        // Takes off the length word of 0 that ends an empty header, so the row's own length and
        // text can follow in its place.
        bytes.resize(bytes.size() - 4);
        cof::Bytes tail;
        tail.i32(c.length);
        std::string text(c.present, 'v');
        tail.raw(text.data(), text.size());
        bytes.insert(bytes.end(), tail.data.begin(), tail.data.end());
        CKTco co;
        EXPECT_EQ(Read(co, bytes), c.expected) << c.length;
        EXPECT_STREQ(co.GetError(), c.error) << c.length;
        if (c.expected) {
            // The file holds the text without a terminator, so equal lengths show that the object
            // adds one itself.
            EXPECT_EQ(std::strlen(co.GetMacVars()), std::size_t(c.length)) << c.length;
        }
    }
}

TEST_F(CofFile, AFileCutAnywhereReadsWholeOrFailsCleanly) {
    cof::Circuit c = Sample();
    std::vector<std::size_t> boundaries;
    auto bytes = cof::Encode(c, &boundaries);
    std::set<std::size_t> whole(boundaries.begin(), boundaries.end());
    std::string p = Path("cut.kho");
    Spit(p, bytes);
    CKTco co;
    // Shortened from the end, one byte at a time.
    for (std::size_t n = bytes.size() + 1; n-- > 0;) {
        ASSERT_EQ(::truncate(p.c_str(), off_t(n)), 0);
        int r = co.ReadCOF(p.data());
        // A cut exactly between records looks like a shorter circuit and reads as 1; at any other
        // length the read has to fail.
        ASSERT_EQ(r, whole.count(n) ? 1 : 0) << "cut at " << n;
        if (!r) {
            ASSERT_NE(std::strstr(co.GetError(), "The compiled circuit file "), nullptr) << "cut at " << n;
        }
    }
}

TEST_F(CofFile, SingleRecordsGoThroughOpenFiles) {
    KTcomponent c;
    c.SetIDs("Osc", 3, KT_COMPONENT);
    int words[2] = {5, 6};
    c.Set(1, 0x77, words, 2, 0, 0);
    std::string p = Path("record.bin");
    FILE* f = std::fopen(p.c_str(), "wb");
    // Mode 0 writes the record with its kind word in front, and the version, 6400, is returned on
    // success.
    ASSERT_EQ(c.FileAccess(f, 0), 6400);
    std::fclose(f);
    auto bytes = Slurp(p);
    cof::Record want = Rec(1, "Osc", 3);
    want.code = 0x77, want.count = 2, want.params = {5, 6}, want.processor = 1;
    cof::Bytes b;
    cof::EncodeRecord(b, want);
    EXPECT_EQ(bytes, b.data);

    // Read back past the kind word, and once more from a cut record.
    for (std::size_t keep : {bytes.size(), bytes.size() - 1}) {
        // Drops the kind word: mode 1 expects it to have been read already, since it is what tells
        // a reader which object to create.
        Spit(p, std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + std::ptrdiff_t(keep)));
        f = std::fopen(p.c_str(), "rb");
        KTcomponent back;
        // One byte short must give 0, not a component filled in part.
        EXPECT_EQ(back.FileAccess(f, 1), keep == bytes.size() ? 6400 : 0);
        std::fclose(f);
    }
}

TEST_F(CofFile, ACircuitLargerThanTheReadWindowReadsBackWhole) {
    // Many records, a table, a text and a macro-variable block each larger than any read window
    // the reader may use, and records lying across every window edge.
    cof::Circuit c;
    c.macVars = std::string(300000, 'v');
    // In the order a save writes them: components, tables, tags.
    std::vector<cof::Record> tags;
    for (int i = 0; i < 3000; ++i) {
        cof::Record k = Rec(1, "Cmp" + std::to_string(i), i + 1);
        // The count runs from 1 to 16 and starts again, so full and partly used parameter lists
        // both occur.
        k.code = 0x1000 + i, k.count = 1 + i % 16, k.value = i, k.link = i % 7, k.processor = i % 4;
        for (int w = 0; w < 16; ++w) k.params[std::size_t(w)] = i * 16 + w;
        c.records.push_back(k);
        // Every third number gives 1000 tags, the last being Tag2997, which is looked up below.
        if (i % 3 == 0) {
            cof::Record t = Rec(4, "Tag" + std::to_string(i), i + 1, {{0x100 + i, 1, 'A'}, {0x200 + i, 2, 'I'}});
            // The text grows with the number of digits, so tag records differ in size and do not
            // fall into step with a block size.
            t.info = "[Gain] tag " + std::to_string(i);
            tags.push_back(t);
        }
    }
    c.records.push_back(Rec(1, "Last", 8));
    cof::Record table = Rec(2, "Big", 9, {{0x0301, 2, 'A'}});
    table.columns = 3, table.rows = 20000;
    // Four blocks of 20001 floats, 320016 bytes in a single record.
    table.matrix.assign(std::size_t(4 * 20001), 0.0f);
    for (std::size_t k = 0; k < table.matrix.size(); ++k) table.matrix[k] = float(k % 1000);
    // The pattern above also ran over the index at the start of each column block, so the indexes
    // are put back.
    for (int col = 1; col <= 3; ++col) table.matrix[std::size_t(col) * 20001] = float(col);
    table.selected = 1;
    c.records.push_back(table);
    c.records.insert(c.records.end(), tags.begin(), tags.end());
    c.records.push_back(Rec(4, "AtEdge", 6));
    c.records.back().info = std::string(1000, 'e');
    cof::Record longInfo = Rec(4, "Long", 7);
    longInfo.info = std::string(200000, 'i');
    c.records.push_back(longInfo);

    std::vector<std::size_t> boundaries;
    auto bytes = cof::Encode(c, &boundaries);
    CKTco co;
    ASSERT_EQ(Read(co, bytes), 1) << co.GetError();
    EXPECT_EQ(Saved(co), bytes);
    EXPECT_EQ(co.GetNumOf(FileC("Component")), 3001);
    EXPECT_EQ(co.GetTagType(FileC("tag2997")), 'A');
    // "tag 33" stands behind "[Gain]" in the tag's text, so the flag is found anywhere in it, not
    // just at the start.
    EXPECT_TRUE(co.NewTag(FileC("TAG33"), 0)->GetInfFlag(FileC("tag 33")));

    // Cut at points spread over the file, inside the large blocks too: whole at a record
    // boundary, a clean failure inside one.
    std::set<std::size_t> whole(boundaries.begin(), boundaries.end());
    std::string p = Path("cut.kho");
    // A step of 65521 falls 15 bytes further behind each multiple of 65536, so the cuts land at
    // changing places around such edges; one byte before and after is tried as well.
    for (std::size_t edge = 65521; edge < bytes.size(); edge += 65521) {
        for (std::size_t n : {edge - 1, edge, edge + 1}) {
            Spit(p, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
            int r = co.ReadCOF(p.data());
            ASSERT_EQ(r, whole.count(n) ? 1 : 0) << "cut at " << n;
            if (!r) {
                ASSERT_NE(std::strstr(co.GetError(), "The compiled circuit file "), nullptr) << "cut at " << n;
            }
        }
    }
}

TEST_F(CofFile, ObjectsReadFromAFileChangeAndGoLikeAnyOther) {
    auto bytes = cof::Encode(Sample());
    CKTco co;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Read(co, bytes), 1) << co.GetError();
        // A read tag's targets and text outgrow what the read gave them.
        KTtag* freq = co.NewTag(FileC("Freq"), 0);
        // Nine more targets on top of the two that were read, eleven in all.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(freq->m_target.Add(0x700 + i, i, 'I'), 1);
        char text[] = "[Other]text";
        // The size of the array less the terminator: 11 characters.
        EXPECT_TRUE(freq->SetInfString(text, long(sizeof text - 1)));
        // Still 'A' after nine 'I' targets were added, since the 'A' target comes first.
        EXPECT_EQ(co.GetTagType(FileC("freq")), 'A');
        EXPECT_TRUE(freq->GetInfFlag(FileC("[Other]")));
        // Objects made between reads, by the circuit and by callers.
        co.NewCmp(FileC("Extra"), 99);
        // Belongs to the test and not to the circuit, and is destroyed at the end of each round,
        // while objects that were read are still alive.
        std::unique_ptr<KTtag> own(new KTtag);
        own->m_target.Add(1, 2, 'D');
        EXPECT_EQ(own->m_target.GetType(), 'D');
        // In the middle round only, so the last read starts from an emptied circuit and the second
        // from a changed one.
        if (round == 1) co.ClearAll();
    }
    // The last read replaced what came before it; the component made after it is there.
    EXPECT_EQ(co.GetNumOf(FileC("Component")), 3);
    EXPECT_STREQ(co.GetNameOf(FileC("Component"), 3), "Extra");
}
