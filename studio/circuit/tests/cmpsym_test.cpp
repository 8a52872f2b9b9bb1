// The shipped component folder: what the generator stages, what the table makes of it, and
// what the compiler, the run time and the device expect of its records.
#include <gmock/gmock.h>

#include <bit>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "vld/archive.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using vld::testing::slurp;
using vld::testing::TempDir;
using vld::testing::writeFile;

// VLD_STAGE must be set in the environment, since a null from getenv cannot become a path.
fs::path Staged() { return fs::path(std::getenv("VLD_STAGE")) / "CmpSym"; }

std::vector<std::string> Texts(const std::vector<CString>& messages) {
    std::vector<std::string> out;
    for (const CString& m : messages)
        out.emplace_back(m.GetString());
    return out;
}

// Runs through the shell, so the paths are quoted against blanks and must not hold a single quote
// themselves. The generator's complaints are thrown away and only the status of std::system comes
// back; the tests compare it with 0 and read nothing more into it.
int RunGenerator(const fs::path& table, const fs::path& out) {
    std::string cmd = "'" + vld::testing::treePath("VLD_CMPGEN") + "' '" + table.string() + "' '" + out.string() + "' 2>/dev/null";
    return std::system(cmd.c_str());
}

// Does not go into subfolders. As a map sorted by name, two results compare equal exactly when
// file names and contents agree, in whatever order the folder lists them.
std::map<std::string, std::string> FolderBytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = slurp(e.path());
    return out;
}

// Loads the staged folder once for the whole suite, so its tests share one table and must only
// read it. The outcome of loading is kept in loaded and messages instead of being asserted here;
// one test checks both, and those that build symbols stop early when loading failed.
class StagedSet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        table = new CCmpSpecTable;
        std::vector<CString> m;
        loaded = table->LoadComponentSpecs(Staged(), m);
        messages = Texts(m);
    }
    // The table is static and owned by the suite, so it goes here and not after a single test.
    static void TearDownTestSuite() {
        delete table;
        table = nullptr;
    }
    static inline CCmpSpecTable* table = nullptr;
    static inline bool loaded = false;
    static inline std::vector<std::string> messages;
};

TEST_F(StagedSet, HoldsTheFourKindsOfFiles) {
    for (const char* f : {"CmpSpec.lst", "Dependency.txt", "WyvaneStandardIO.txt", "Basic_Math.txt"})
        EXPECT_TRUE(fs::is_regular_file(Staged() / f)) << f;
    // Files in the system's text form: CR LF line ends, no bare LF. Symbol files are records.
    for (const auto& [name, bytes] : FolderBytes(Staged())) {
        if (fs::path(name).extension() == ".sym")
            continue;
        // Equal counts mean that every LF has a CR before it: "a\r\nb\n" gives 2 and 1 and fails.
        // The test on i keeps bytes[i - 1] inside the text when the file begins with an LF.
        std::size_t lf = 0, crlf = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') {
                ++lf;
                crlf += i > 0 && bytes[i - 1] == '\r';
            }
        EXPECT_EQ(lf, crlf) << name;
    }
}

TEST_F(StagedSet, EveryRecordLoadsWithoutAMessage) {
    EXPECT_TRUE(loaded);
    EXPECT_THAT(messages, IsEmpty());
    // As many records in the table as headers in the listed files.
    int headers = 0;
    std::string list = slurp(Staged() / "CmpSpec.lst");
    // Matches the list's lines of the form ">file group". The '\r' has to be in the pattern
    // because '$' matches just before the '\n', behind the CR.
    std::regex line(R"(^>(\S+) (\S+)\r$)", std::regex::multiline);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), line); it != std::sregex_iterator(); ++it) {
        std::string text = slurp(Staged() / (*it)[1].str());
        // Goes from line start to line start and counts those lines that begin with '>'.
        for (std::size_t i = 0; i < text.size(); i = text.find('\n', i) + 1) {
            headers += text[i] == '>';
            // At the last line find gives npos, and npos + 1 is 0, so without this break the loop
            // would start over at the top of the text.
            if (text.find('\n', i) == std::string::npos)
                break;
        }
    }
    // Keeps the comparison below from passing on 0 == 0, should the list be empty or its lines no
    // longer match the pattern.
    EXPECT_GT(headers, 100);
    EXPECT_EQ(table->Count(), headers);
    EXPECT_EQ(table->GetStandardIO().size(), 5u);
}

// The ports and parameter names that the compiler and the run time look up by code.
TEST_F(StagedSet, RoleCodesHaveThePortsTheirReadersUse) {
    // What one code must offer. Only the ports named here are checked, so a record may have more;
    // an empty list or a kind of 0 asks for nothing.
    struct Role {
        int code;
        const char* name;                     // nullptr: any
        std::vector<std::string> ports;       // "PAR1" or "PAR1=nChan" (with its name)
        char kind = 0;
    };
    const std::vector<Role> roles = {
        {4, nullptr, {"INP1", "PAR1", "PAR2"}},
        {246, nullptr, {"INP1", "PAR1", "PAR2"}},
        {5, nullptr, {"OUT1", "PAR1", "PAR2"}},
        {247, nullptr, {"OUT1", "PAR1", "PAR2"}},
        {252, nullptr, {"OUT1", "PAR1", "PAR2"}},
        {240, nullptr, {"INP1", "INP4", "OUT1"}, 'M'},
        {249, nullptr, {"INP1", "INP4", "OUT1"}, 'M'},
        {260, nullptr, {"INP1", "PAR1=nChan"}},
        {261, nullptr, {"OUT1", "PAR1=nChan"}},
        {285, nullptr, {"INP1", "OUT1", "PAR1"}},
        {286, nullptr, {"INP1", "OUT1", "PAR1"}},
        {400, nullptr, {"INP1"}, 'H'},
        {402, nullptr, {"INP1", "PAR1", "PAR3", "PAR4"}, 'H'},
        {404, nullptr, {"OUT1"}, 'H'},
        {405, nullptr, {"INP1"}, 'H'},
        {406, nullptr, {}, 'H'},
        {410, nullptr, {"PAR1"}},
        {411, nullptr, {"PAR1", "PAR2", "PAR3", "PAR5", "PAR6"}},
        {416, nullptr, {"OUT1", "PAR1", "PAR2"}},
        {417, nullptr, {"OUT1", "PAR1", "PAR2"}},
        {420, nullptr, {"OUT1", "PAR1"}},
        {422, nullptr, {"OUT1", "PAR1", "PAR2", "PAR3"}},
        {424, nullptr, {"INP1", "PAR1", "PAR2", "PAR3", "PAR4"}},
        {433, "wyScalar", {"PAR1", "PAR2", "PAR3=Chan"}},
        {434, "wyBuffer", {"PAR1", "PAR2=Blk", "PAR6=Chan"}},
        {435, "wyList", {"PAR1", "PAR2", "PAR3=Chan"}},
        {436, "wyStream", {"PAR1", "PAR2=Blk", "PAR6=Chan", "PAR7=Imp_MC"}},
        {437, "wySnippet", {"PAR1", "PAR2=Blk", "PAR5=Chan", "PAR6=Imp_MC"}},
        {449, nullptr, {"OUT1"}},
        {450, nullptr, {"INP1"}},
        // The macro tag: script, the description its macro's tag list shows, the device's text.
        {455, nullptr, {"PAR1", "PAR2", "PAR3"}},
        {512, "SysHeader", {"PAR1"}},
    };
    for (const Role& r : roles) {
        SCOPED_TRACE(r.code);
        // Stops the test here, as the checks below say nothing useful about a slot without a
        // record.
        ASSERT_TRUE(table->Has(r.code));
        const CmpSpec* s = table->GetCmpSpec(r.code);
        if (r.name) {
            EXPECT_STREQ(s->m_name, r.name);
        }
        if (r.kind) {
            EXPECT_EQ(s->m_kind, r.kind);
        }
        for (const std::string& want : r.ports) {
            // "PAR3=Chan" is taken apart by position: "PAR" is the kind, '3' the index, and from
            // position 5 on comes the qualifier "Chan". An index therefore has a single digit.
            const PortSpec* p = s->FindPort(want.substr(0, 3).c_str(), want[3] - '0');
            ASSERT_NE(p, nullptr) << want;
            // A plain "PAR1" has four characters, so its qualifier is left open.
            if (want.size() > 5) {
                EXPECT_STREQ(p->m_qualifier, want.substr(5).c_str());
            }
        }
    }
    // Role codes that share their slot with a host-side preparation take its class.
    for (int code : {240, 249, 261, 285, 286})
        EXPECT_EQ(table->GetCmpSpec(code)->m_class, 1) << code;
    // With the loop above, class 1 and class 0 are both pinned. A code moved from one list to the
    // other also changes whether ClassOneComponentsHaveTheirPreparation tries it on the device.
    for (int code : {4, 5, 246, 247, 252, 260, 400, 402, 404, 405, 410, 411, 416, 417, 420, 422, 424, 455, 512})
        EXPECT_EQ(table->GetCmpSpec(code)->m_class, 0) << code;
    // Hop labels follow the tokens; text parameters of file components and stores.
    EXPECT_STREQ(table->GetCmpSpec(404)->m_token, "HopIn");
    EXPECT_STREQ(table->GetCmpSpec(405)->m_token, "HopOut");
    EXPECT_STREQ(table->GetCmpSpec(4)->m_token, "jHopOut");
    EXPECT_STREQ(table->GetCmpSpec(5)->m_token, "jHopIn");
    EXPECT_STREQ(table->GetCmpSpec(246)->m_token, "MCjHopOut");
    EXPECT_STREQ(table->GetCmpSpec(247)->m_token, "MCjHopIn");
    // The first parameter of these is of type 'T' or 'F', neither of which is among the letters
    // that Words below turns into parameter words.
    for (int code : {422, 424, 433, 434, 435, 436, 437})
        EXPECT_EQ(table->GetCmpSpec(code)->FindPort("PAR", 1)->m_type == 'T' ||
                      table->GetCmpSpec(code)->FindPort("PAR", 1)->m_type == 'F',
                  true)
            << code;
    EXPECT_EQ(table->GetCmpSpec(422)->FindPort("OUT", 1)->m_type, 'D');
    for (int n : {1, 2, 3})
        EXPECT_EQ(table->GetCmpSpec(455)->FindPort("PAR", n)->m_type, 'T') << n;
    // The multi-channel HopIns feed their phantom table into a ">PM" parameter.
    for (int code : {285, 286})
        EXPECT_NE(std::string(table->GetCmpSpec(code)->FindPort("PAR", 2)->m_qualifier).find(">PM"), std::string::npos);
    // Layout markers: a model list and a serial number.
    const CmpSpec* dev = table->GetCmpSpec(513);
    // "[M]" is also the mark by which DependenciesNameLayoutComponents finds the parameter whose
    // items are model names.
    EXPECT_STREQ(dev->FindPort("PAR", 1)->m_qualifier, "[M]");
    EXPECT_STREQ(dev->FindPort("PAR", 2)->m_qualifier, "[<SN>]");
    int layout = 0;
    for (int code = 512; code <= 576; ++code)
        layout += table->Has(code);
    // Has() counts as 0 or 1, so this is the number of used slots from 512 to 576, both included.
    EXPECT_GE(layout, 3);
    // A "PipeSource" for the placement rule.
    bool pipe = false;
    // Looks at empty slots too, which relies on GetCmpSpec giving a record for them as well.
    for (int code = 1; code < CCmpSpecTable::kSlots; ++code)
        pipe |= std::string(table->GetCmpSpec(code)->m_name) == "PipeSource";
    EXPECT_TRUE(pipe);
}

// Every section of the dependency file requires something, and names what the layout report
// can meet: a layout component's name or one of its model names.
TEST_F(StagedSet, DependenciesNameLayoutComponents) {
    // Gathers the names a section or a requirement may use: the components from 512 to 576 and the
    // models they list.
    std::set<std::string> known;
    for (int code = 512; code <= 576; ++code) {
        if (!table->Has(code))
            continue;
        const CmpSpec* s = table->GetCmpSpec(code);
        known.insert(s->m_name);
        // A parameter marked "[M]" lists the models as its items. Its maximum holds their number
        // and is rounded: 2.6 + 0.5 is cut to 3, as when the record was read.
        for (const PortSpec& p : s->m_ports)
            if (std::string(p.m_qualifier) == "[M]")
                for (int i = 0; i < static_cast<int>(p.m_maximum + 0.5f); ++i)
                    known.insert(p.m_itemTexts[i]);
    }
    std::string text = slurp(Staged() / "Dependency.txt");
    // getline takes the LF away but leaves the CR, so both patterns end in '\r'. They accept
    // ">Name" to open a section and "Name,2" as a requirement in it.
    std::regex section(R"(^>(\w+)\r$)"), pair(R"(^(\w+),(\d+)\r$)");
    std::istringstream in(text);
    std::string line, current;
    std::map<std::string, int> pairs;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, section)) {
            current = m[1];
            EXPECT_TRUE(known.count(current)) << current;
            // Enters the section before it has any requirement, so one that stays empty is still
            // there with 0 when the counts are checked at the end.
            pairs[current] = 0;
        } else {
            // A line must be one of the two forms; even a blank one stops the test.
            ASSERT_TRUE(std::regex_match(line, m, pair)) << line;
            // A requirement before the first section would belong to nothing.
            ASSERT_FALSE(current.empty());
            EXPECT_TRUE(known.count(m[1])) << m[1];
            EXPECT_GE(std::stoi(m[2]), 1);
            ++pairs[current];
        }
    }
    // With an empty file the loop below would check nothing and pass.
    EXPECT_FALSE(pairs.empty());
    for (const auto& [name, count] : pairs)
        EXPECT_GE(count, 1) << name;
}

// What the compiler's emission sends for a component: the parameter words of 'G' and 'P'
// components from their parameters' defaults, or the link list of an 'M' component.
std::vector<int> Words(const CmpSpec& s, const std::vector<int>& inputs) {
    std::vector<int> words;
    // A link list starts with its length: inputs 5 and 9 give the words 2, 5, 9. The component's
    // parameters are not looked at.
    if (s.m_kind == 'M') {
        words.push_back(static_cast<int>(inputs.size()));
        words.insert(words.end(), inputs.begin(), inputs.end());
        return words;
    }
    // Goes through PAR1, PAR2 and so on and stops at the first number that is missing, so a
    // parameter behind a gap would not be reached.
    for (int n = 1;; ++n) {
        const PortSpec* p = s.FindPort("PAR", n);
        if (!p)
            break;
        // Types A, J and S travel as the bits of a float, so a default of 1 becomes 0x3F800000; I,
        // K and L travel as integers, so 5 stays 5. Other types add no word, but the loop goes on,
        // so there can be fewer words than parameters.
        if (std::string("AJS").find(p->m_type) != std::string::npos)
            words.push_back(std::bit_cast<int>(p->m_default));
        else if (std::string("IKL").find(p->m_type) != std::string::npos)
            words.push_back(static_cast<int>(p->m_default));
    }
    return words;
}

// Brings up the device side through ClientTest, so it cannot share StagedSet's table and loads its
// own.
class StagedOnDevice : public jdrvc_test::ClientTest {};

TEST_F(StagedOnDevice, ClassOneComponentsHaveTheirPreparation) {
    CCmpSpecTable table;
    std::vector<CString> m;
    ASSERT_TRUE(table.LoadComponentSpecs(Staged(), m));
    ASSERT_NO_FATAL_FAILURE(start(jdrvc_test::kUsb));
    int tested = 0;
    for (int code = 1; code < CCmpSpecTable::kSlots; ++code) {
        const CmpSpec& s = *table.GetCmpSpec(code);
        // Tests bit 0 of the class, not the whole digit, so a class of 3 would be tried as well.
        if (!table.Has(code) || (s.m_class & 1) == 0)
            continue;
        SCOPED_TRACE(s.m_name);
        // Starts from an empty chain for each component, which then holds just the target and the
        // component under test.
        ASSERT_EQ(KTXclrchain(jdrvc_test::kDevice, 0), 0);
        // A multi-channel component for link lists to point at (its first parameter, the
        // channel count, is what a multi-channel merge adds up).
        const CmpSpec& target = *table.GetCmpSpec(260);
        ASSERT_STREQ(target.FindPort("PAR", 1)->m_qualifier, "nChan");
        std::vector<int> targetWords = Words(target, {});
        const int targetCount = static_cast<int>(targetWords.size());
        // The call gets a buffer of sixteen words with zeros behind the real ones. The count has
        // to be taken before the resize, because it tells how many are real.
        targetWords.resize(16);
        const int first = KTXaddCmp(jdrvc_test::kDevice, 260, targetWords.data(), targetCount, 0, 0);
        // Bit 0x40000000 in the result marks an error; otherwise the value serves as the reference
        // that goes into link lists.
        ASSERT_EQ(first & 0x40000000, 0);
        // Both inputs point at the same target, so an 'M' component gets the words 2, first,
        // first. The other kinds ignore the list and send their defaults.
        std::vector<int> words = Words(s, {first, first});
        const int count = static_cast<int>(words.size());
        words.resize(16);
        // Puts the class digit back in front of the code, as in the record's header: class 1 and
        // code 240 give 0x10F0. The shift binds tighter than '|'.
        const int flags = s.m_class << 12 | code;
        const int r = KTXaddCmp(jdrvc_test::kDevice, flags, words.data(), count, 0, 0);
        // This value has bit 0x40000000 set and would fail the next check too; testing it first
        // only makes that one answer stand out.
        EXPECT_NE(r, 0x4000100C) << std::hex << flags;
        EXPECT_EQ(r & 0x40000000, 0) << std::hex << flags << ": " << errorText();
        ++tested;
    }
    // The loop skips whatever is not of class 1, so a floor is needed to notice when it has
    // skipped nearly all of them.
    EXPECT_GT(tested, 60);
}

// Every component builds from its symbol file as the studio builds it, with every child its
// ports, parameters and code ask for, and writes the same record once read back.
TEST_F(StagedSet, EveryComponentBuildsFromItsSymbolFile) {
    ASSERT_TRUE(loaded);
    int built = 0;
    for (int code = 1; code < CCmpSpecTable::kSlots; ++code) {
        if (!table->Has(code))
            continue;
        const CmpSpec* spec = table->GetCmpSpec(code);
        const std::string token(spec->m_token);
        SCOPED_TRACE(token);
        SmartPtr<KTSymbol> s(new KTSymbol);
        // The file goes by the token, not the name or the code, so components with the same token
        // are built from the same file.
        ASSERT_TRUE(s->BuildFromSpec(Staged() / (token + ".sym"), code, spec));
        std::set<std::string> ports;
        for (int i = 0; i < s->GetPortCount(); ++i)
            ports.insert(s->GetPort(i)->GetName().GetString());
        // The children wanted in each symbol; the ports and a few special codes add theirs below.
        std::vector<std::string> children = {"NAME_TXT", "ID_TXT", "ALTID_TXT", "ALTNAME_TXT"};
        int pars = 0;
        for (const PortSpec& p : spec->m_ports) {
            // Passes over both marks of an unused slot, '\0' behind the last port and 'U'.
            if (!p.m_type || p.m_type == 'U')
                continue;
            const std::string port(p.m_name);
            // The counter's value is shown by its label and set by its buttons: nothing links to it.
            if (code == 420 && port.starts_with("PAR")) {
                EXPECT_FALSE(ports.count(port)) << port;
                EXPECT_EQ(s->FindChildByName(CString((port + "_PORT").c_str())), nullptr) << port;
            } else {
                EXPECT_TRUE(ports.count(port)) << port;
                children.push_back(port + "_TXT");
                children.push_back(port + "_PORT");
            }
            // Stands outside the branch above on purpose: the counter's parameters have no port,
            // yet they need a label and count towards GetParCount.
            if (port.starts_with("PAR")) {
                ++pars;
                CODComponent* label = s->FindParameterLabel("PAR", port[3] - '0');
                ASSERT_NE(label, nullptr) << port;
                // This name has no underscore: PAR1 has the label "PAR1TXT" beside the "PAR1_TXT"
                // asked for above, and the two are different children.
                EXPECT_EQ(label->GetName(), CString((port.substr(0, 4) + "TXT").c_str()));
            }
        }
        EXPECT_EQ(s->GetParCount(), pars);
        const std::map<int, std::vector<std::string>> byCode = {
            {402, {"PLOTBOX", "X1_TXT", "X2_TXT", "Y1_TXT", "Y2_TXT"}}, {404, {"Polygon"}}, {405, {"Polygon"}},
            {406, {"BoundBox", "MEMO_TEXT"}}, {410, {"BoundBox", "BOX_TXT"}}, {411, {"BoundBox", "BOX_TXT"}}};
        if (auto it = byCode.find(code); it != byCode.end())
            children.insert(children.end(), it->second.begin(), it->second.end());
        for (const std::string& c : children)
            EXPECT_NE(s->FindChildByName(CString(c.c_str())), nullptr) << c;
        // The cast selects CODComponent's own GetName. The name is put together from the record,
        // so name Gain and kind 'G' give "Sym_Gain_G".
        EXPECT_EQ(static_cast<const CODComponent*>(s.get())->GetName(),
                  CString(("Sym_" + std::string(spec->m_name) + "_" + spec->m_kind).c_str()));

        // A plot's table takes its reading size when first read: compared from then on.
        auto write = [](KTSymbol& k) {
            std::vector<BYTE> out;
            // An archive on a vector stores; the one on a span in readBack loads.
            CArchive ar(out);
            k.Serialize(ar);
            return out;
        };
        // Loads the bytes into a fresh symbol and writes that one out again, so whatever loading
        // loses or changes shows as a difference in the bytes.
        auto readBack = [&](const std::vector<BYTE>& bytes) {
            SmartPtr<KTSymbol> k(new KTSymbol);
            CArchive ar(std::span<const BYTE>(bytes.data(), bytes.size()));
            k->Serialize(ar);
            return write(*k);
        };
        std::vector<BYTE> once = write(*s);
        // For the plot the first reading may change the bytes, so its second writing becomes the
        // reference, and the check below covers the next round.
        if (code == 402)
            once = readBack(once);
        EXPECT_EQ(readBack(once), once);
        ++built;
    }
    // A symbol that was skipped would show here as a smaller number.
    EXPECT_EQ(built, table->Count());
}

// The run-time displays carry their buttons: ports named for their role, inside the symbol,
// far enough apart (and from the link ports) that a press with the editor's tolerance of 6
// pixels finds exactly one.
TEST_F(StagedSet, RunTimeSymbolsCarryTheirHotSpots) {
    ASSERT_TRUE(loaded);
    const std::map<int, std::set<std::string>> spots = {
        {402, {"RANGEUP_HIT", "RANGEDN_HIT", "XUP_HIT", "XDN_HIT", "PANLEFT_HIT", "PANRIGHT_HIT", "UPDATE_HIT"}},
        {420, {"INC_HIT", "DEC_HIT"}},
        {422, {"FILELOAD_HIT"}},
        {424, {"FILESAVE_HIT"}},
    };
    for (int code = 1; code < CCmpSpecTable::kSlots; ++code) {
        if (!table->Has(code))
            continue;
        const CmpSpec* spec = table->GetCmpSpec(code);
        SCOPED_TRACE(spec->m_token);
        SmartPtr<KTSymbol> s(new KTSymbol);
        ASSERT_TRUE(s->BuildFromSpec(Staged() / (std::string(spec->m_token) + ".sym"), code, spec));
        const CRect body = s->GetBounds();
        std::set<std::string> found;
        // Holds link ports and hot spots alike, since a hot spot must keep its distance from both.
        std::vector<std::pair<std::string, CPoint>> ports;
        for (int i = 0; i < s->GetPortCount(); ++i) {
            const std::string name = s->GetPort(i)->GetName().GetString();
            ports.emplace_back(name, s->GetPort(i)->GetLocation());
            if (name.ends_with("_HIT"))
                found.insert(name);
        }
        const auto want = spots.find(code);
        // Works in both directions: the listed codes have exactly these hot spots, and a symbol
        // that is not listed has none.
        EXPECT_EQ(found, want == spots.end() ? std::set<std::string>{} : want->second);
        for (const auto& [name, at] : ports) {
            if (!name.ends_with("_HIT"))
                continue;
            EXPECT_TRUE(body.PtInRect(at)) << name;
            for (const auto& [other, there] : ports)
                if (other != name) {
                    // Takes the larger of the two differences, since being apart in one direction
                    // is enough, and asks for twice the tolerance of 6. Ports at (10, 10) and (20,
                    // 22) differ by 10 and 12 and pass; at (20, 21) the larger is 11 and they
                    // fail.
                    EXPECT_GE(std::max(std::abs(at.x - there.x), std::abs(at.y - there.y)), 12) << name << " " << other;
                }
        }
    }
}

TEST(CmpGen, ASecondRunWritesTheSameBytes) {
    TempDir dir("cmpgen");
    ASSERT_EQ(RunGenerator(vld::testing::treePath("VLD_CMPSYM_TABLE"), dir / "a"), 0);
    auto first = FolderBytes(dir / "a");
    // The second run goes into the folder the first one filled, so it has to replace the files
    // rather than add to them, and leave no extra ones.
    ASSERT_EQ(RunGenerator(vld::testing::treePath("VLD_CMPSYM_TABLE"), dir / "a"), 0);
    EXPECT_EQ(FolderBytes(dir / "a"), first);
    // The third goes into a new folder: the bytes must depend neither on the folder's name nor on
    // what was in it.
    ASSERT_EQ(RunGenerator(vld::testing::treePath("VLD_CMPSYM_TABLE"), dir / "b"), 0);
    EXPECT_EQ(FolderBytes(dir / "b"), first);
    // Checks one direction only, so the staged folder may hold more files. A generated file that
    // is not staged compares against an empty string.
    auto staged = FolderBytes(Staged());
    for (const auto& [name, bytes] : first)
        EXPECT_EQ(staged[name], bytes) << name;
}

TEST(CmpGen, RefusesTablesTheStudioOrTheDeviceWouldMisread) {
    // One component in one file; each case changes one thing.
    auto table = [](const std::string& component) {
        return R"({"files": [{"file": "A.txt", "group": "A", "components": [)" + component + "]}]}";
    };
    // The record the cases start from. It has to stay acceptable, or the refusals below would
    // prove nothing about the one thing each case changes.
    const std::string ok = R"({"code": "0010", "kind": "G", "name": "Gain", "token": "Gain", "ports": [
        {"port": "INP1", "type": "A", "qualifier": "In"},
        {"port": "PAR1", "type": "A", "qualifier": "Gain", "default": 1, "min": 0, "max": 10}]})";
    // Replaces the first occurrence only. "Gain" appears as name, token and qualifier, so a case
    // that means the name searches for the value together with the key that follows it.
    auto replaced = [](std::string c, const std::string& from, const std::string& to) {
        auto at = c.find(from);
        // Names the pattern that no longer occurs in ok; replace then throws, as npos lies beyond
        // the end of the string.
        EXPECT_NE(at, std::string::npos) << from;
        return c.replace(at, from.size(), to);
    };
    auto with = [&](const std::string& from, const std::string& to) { return table(replaced(ok, from, to)); };
    // A code is four hexadecimal digits, the class and then the slot: "1000" is class 1 in slot 0,
    // and "1002" is class 1 in slot 2.
    struct Case {
        const char* what;
        std::string json;
    } bad[] = {
        {"slot 0", with("\"0010\"", "\"1000\"")},
        {"a link block's slot", with("\"0010\"", "\"1002\"")},
        {"a reserved class", with("\"0010\"", "\"8010\"")},
        {"five digits", with("\"0010\"", "\"00010\"")},
        {"a name that is no C identifier", with("\"Gain\", \"token\"", "\"2Gain\", \"token\"")},
        {"a name of 32 characters", with("\"Gain\", \"token\"", "\"" + std::string(32, 'G') + "\", \"token\"")},
        {"a token of 16 characters", with("\"token\": \"Gain\"", "\"token\": \"" + std::string(16, 'T') + "\"")},
        {"a port name other than INPn, OUTn, PARn", with("\"INP1\"", "\"IN1\"")},
        {"a port index that is no digit", with("\"INP1\"", "\"INPX\"")},
        {"a text parameter in a 'G' component", with("\"type\": \"A\", \"qualifier\": \"Gain\"", "\"type\": \"T\", \"qualifier\": \"Gain\"")},
        {"an 'M' component without a link list", with("\"kind\": \"G\"", "\"kind\": \"M\"")},
        {"a qualifier of two words", with("\"In\"", "\"In put\"")},
        {"a qualifier with '('", with("\"In\"", "\"In(\"")},
        {"minimum above maximum", with("\"min\": 0", "\"min\": 20")},
        {"a default outside the range", with("\"default\": 1", "\"default\": 11")},
        {"an input with a range", with("\"qualifier\": \"In\"", "\"qualifier\": \"In\", \"max\": 1")},
        {"an enumeration whose default is no item",
         with("\"min\": 0, \"max\": 10", "\"items\": [[0, \"Off\"], [2, \"On\"]]")},
        {"a description of 127 characters", with("\"token\": \"Gain\"", "\"token\": \"Gain\", \"description\": \"" + std::string(127, 'd') + "\"")},
        {"a line of 198 characters",
         with("\"default\": 1, \"min\": 0, \"max\": 10",
              "\"description\": \"" + std::string(126, 'd') +
                  "\", \"default\": -1.2345678901234567e+299, \"min\": -1.2345678901234567e+300, \"max\": 1.2345678901234567e+300")},
        {"two components in one slot", table(ok + "," + replaced(ok, "\"Gain\", \"token\"", "\"Gain2\", \"token\""))},
        {"two components of one name", table(ok + "," + replaced(ok, "\"0010\"", "\"0011\""))},
        {"one symbol for components of other ports",
         table(ok + "," + replaced(replaced(replaced(ok, "\"0010\"", "\"0011\""), "\"Gain\", \"token\"", "\"Gain2\", \"token\""),
                                   "\"INP1\"", "\"INP2\""))},
        {"no files", R"({"files": []})"},
        {"not JSON", "{"},
    };
    TempDir dir("cmpgen");
    // The comma writes the file first and then yields the generator's status. Only once the
    // unchanged table has been accepted does a refusal below say something about the change.
    ASSERT_EQ((writeFile(dir / "ok.json", table(ok)), RunGenerator(dir / "ok.json", dir / "out")), 0);
    for (const Case& c : bad) {
        writeFile(dir / "bad.json", c.json);
        // The status alone is checked, as the output folder already holds the files of the
        // accepted table.
        EXPECT_NE(RunGenerator(dir / "bad.json", dir / "out"), 0) << c.what << "\n" << c.json;
    }
}

}  // namespace
