// The macro script host in process, with the real engine and script objects: its entry points,
// the per-call fields a script sees, what a read gives back, and its failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DelayLoad.h"
#include "KTco.h"
#include "helper.h"
#include "vld/macros/saxnouiwrap.h"

namespace {

std::string g_printed;

std::string LastError() {
    const char* text = nullptr;
    const int n = GetLastHelperError(&text);
    EXPECT_GE(n, 0);
    return text ? std::string(text, std::size_t(n)) : std::string();
}

// A host whose scripts' Debug.Print lines the tests read.
std::unique_ptr<CSaxNoUiWrap> PrintingHost() {
    auto host = std::make_unique<CSaxNoUiWrap>();
    host->CreateEngine();
    host->GetEngine()->setPrintHandler([](std::string_view line) {
        g_printed.append(line);
        g_printed += '|';
    });
    return host;
}

// A host whose engine already holds "VLD.", so registering the tag object fails.
vld::script::Object* Squatter();
std::unique_ptr<CSaxNoUiWrap> FailingHost() {
    auto host = std::make_unique<CSaxNoUiWrap>();
    host->CreateEngine();
    host->AddExtension(Squatter(), "VLD.");
    return host;
}
struct NoMembers : vld::script::Object {
    int32_t findMember(std::string_view) override { return -1; }
    bool invoke(int32_t, vld::script::CallKind, std::span<vld::script::Variant>, vld::script::Variant&,
                vld::script::CallError&) override {
        return false;
    }
};
vld::script::Object* Squatter() {
    static NoMembers object;
    return &object;
}

// The tags of these tests find no script host of their own in the installation's library
// folder: the host under test is the one linked in.
class Helper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto base = std::filesystem::temp_directory_path() / ("ktcohelper-" + std::to_string(::getpid()));
        std::filesystem::create_directories(base / "exe.logs");
        settings_ = base / "HKLM.reg";
        std::ofstream(settings_) << "Windows Registry Editor Version 5.00\n\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\n\"BasePath\"=\""
                                 << base.string() << "\"\n\n";
        ::setenv("VLD_HKLM_FILE", settings_.c_str(), 1);
        vld::delayload::ResetForTesting();
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(settings_.parent_path()); }

    void SetUp() override {
        ktcohelper::Shutdown();
        ktcohelper::SetHostFactory(PrintingHost);
        g_printed.clear();
        ASSERT_EQ(InitControl(), 1);
    }
    void TearDown() override {
        ktcohelper::Shutdown();
        ktcohelper::SetHostFactory(nullptr);
    }

    // A macro tag of the circuit co (none: no owner).
    std::unique_ptr<KTmactag> Tag(const char* name, CKTco* co = nullptr, const char* decoration = nullptr) {
        auto tag = std::make_unique<KTmactag>(co);
        tag->SetIDs(name, 1, KT_TAG);
        tag->m_owner = co;
        if (decoration) tag->SetDecoScheme(decoration);
        return tag;
    }
    static int WriteText(KTmactag& tag, const std::string& text, std::vector<float> values, int offset = 0) {
        return Write(&tag, text.c_str(), int(text.size()) + 1, 0, values.data(), offset, int(values.size()));
    }

    static inline std::filesystem::path settings_;
};

TEST_F(Helper, AFailedEngineAnswersZeroAndKeepsItsText) {
    ktcohelper::Shutdown();
    ktcohelper::SetHostFactory(FailingHost);
    EXPECT_EQ(InitControl(), 0);
    const std::string expected = "Error creating VBA engine: \nVB extension registration failed.";
    EXPECT_EQ(LastError(), expected);
    EXPECT_EQ(InitControl(), 0);  // no new attempt
    EXPECT_EQ(LastError(), expected);

    // A tag of such a host has no owner; its calls still arrive and fail without using it.
    auto tag = Tag("M1");
    float v[1] = {1};
    EXPECT_EQ(Write(tag.get(), "Sub Main\nEnd Sub", 17, 0, v, 0, 1), 0);
    EXPECT_EQ(LastError(), "KTcoHelper::InitControl hasn't been called.");
    EXPECT_EQ(Read(tag.get(), "Sub Main\nEnd Sub", 17, 0, v, 0, 1), 0);
    EXPECT_EQ(Reset("M1"), 0);
    EXPECT_EQ(GetLastHelperError(nullptr), -1);
}

TEST_F(Helper, AWriteShowsItsValuesAndAReadItsOwnShape) {
    auto tag = Tag("M1");
    const std::string script =
        "Sub Main\n"
        "  Dim a: a = VLD.ArrayIn\n"
        "  Debug.Print VLD.ValueIn; VLD.nOS; VLD.nWords; UBound(a) - LBound(a) + 1; a(0); a(2); "
        "VLD.IsWriteCall; VLD.IsGetCall\n"
        "End Sub\n";
    EXPECT_EQ(WriteText(*tag, script, {1.5f, 2.5f, 3.5f}, 4), 1);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(g_printed, " 1.5  4  3  3  1.5  3.5 TrueFalse|");

    // A single-value read after a four-value write is a "get" call.
    g_printed.clear();
    EXPECT_EQ(WriteText(*tag, "Sub Main\nEnd Sub\n", {1, 2, 3, 4}), 1);
    auto reader = Tag("M2");
    const std::string probe = "Sub Main\n  Debug.Print VLD.IsGetCall; VLD.nOS; VLD.nWords; VLD.IsReadCall\nEnd Sub\n";
    float value = 0;
    EXPECT_EQ(Read(reader.get(), probe.c_str(), int(probe.size()), 0, &value, 0, 1), 1);
    EXPECT_EQ(g_printed, "True 0  1 True|");
}

TEST_F(Helper, AReadCopiesWhatTheArrayHolds) {
    struct Case {
        const char* what;
        const char* array;  // the script's ArrayOut
        int offset, count;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"exact fit", "Dim a(4) As Single: For i = 0 To 4: a(i) = 10 + i: Next: VLD.ArrayOut = a", 2, 3, {99, 13, 14, -1}},
        {"short array", "Dim a(2) As Single: For i = 0 To 2: a(i) = 10 + i: Next: VLD.ArrayOut = a", 1, 3, {99, 12, -1, -1}},
        {"offset past the end", "Dim a(1) As Single: VLD.ArrayOut = a", 5, 3, {99, -1, -1, -1}},
        {"not a float array", "Dim a(4) As Long: VLD.ArrayIn = a", 0, 3, {99, -1, -1, -1}},
        {"not an array", "VLD.ArrayIn = 5", 0, 3, {99, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tag = Tag(c.what);
        const std::string script = std::string("Sub Main\n  ") + c.array + "\n  VLD.ValueOut = 99\nEnd Sub\n";
        std::vector<float> buffer(4, -1.0f);
        EXPECT_EQ(Read(tag.get(), script.c_str(), int(script.size()), 0, buffer.data(), c.offset, c.count), 1)
            << LastError();
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST_F(Helper, ReturnValuesAndRunFailures) {
    auto tag = Tag("M1");
    EXPECT_EQ(WriteText(*tag, "Sub Main\nEnd Sub\n", {0}), 1);  // first of the process
    EXPECT_EQ(WriteText(*tag, "Sub Main\n  VLD.ReturnValue = 7\nEnd Sub\n", {0}), 7);
    auto other = Tag("M2");
    EXPECT_EQ(WriteText(*other, "Sub Main\nEnd Sub\n", {0}), 7);  // carried over

    auto broken = Tag("M3");
    EXPECT_EQ(WriteText(*broken, "Sub Main\n  If\nEnd Sub\n", {0}), 0);
    EXPECT_EQ(LastError(),
              "Error executing VB code: \nFailed to parse script code. Expected: expression in line 2");
    // Mended text of the same tag is parsed afresh.
    EXPECT_EQ(WriteText(*broken, "Sub Main\n  VLD.ReturnValue = 3\nEnd Sub\n", {0}), 3);
    EXPECT_EQ(LastError(), "");

    auto failing = Tag("M4");
    EXPECT_EQ(WriteText(*failing, "Sub Main\n  Err.Raise 5\nEnd Sub\n", {0}), 0);
    EXPECT_EQ(LastError().rfind("Error executing VB code: \n", 0), 0u) << LastError();

    // The array processor's error fails the call whatever ReturnValue says, and the next
    // script starts it afresh.
    auto nuv = Tag("N1");
    EXPECT_EQ(WriteText(*nuv, "Sub Main\n  NUV.Init\n  NUV.Optest\n  VLD.ReturnValue = 5\nEnd Sub\n", {0}), 0);
    EXPECT_EQ(LastError().rfind("\nThe last call \"NUV.Optest\" caused an error.\r\nMessage: ", 0), 0u) << LastError();
    auto next = Tag("N2");
    EXPECT_EQ(WriteText(*next, "Sub Main\n  NUV.Init\n  VLD.ReturnValue = 8 + Len(NUV.GetError())\nEnd Sub\n", {0}), 8);
    EXPECT_EQ(LastError(), "");
}

TEST_F(Helper, ModulesPersistUntilResetOrNewText) {
    auto tag = Tag("Counter");
    const std::string counter =
        "Dim n\nSub Main\n  n = n + 1\n  VLD.ReturnValue = n\nEnd Sub\n";
    EXPECT_EQ(WriteText(*tag, counter, {0}), 1);
    EXPECT_EQ(WriteText(*tag, counter, {0}), 2);
    EXPECT_EQ(WriteText(*tag, counter, {0}), 3);
    EXPECT_NE(Reset("Counter"), 0);
    EXPECT_EQ(Reset("Counter"), 0);
    EXPECT_EQ(Reset("Unknown"), 0);
    EXPECT_EQ(WriteText(*tag, counter, {0}), 1);

    // Another circuit's tag of the same name brings its own script.
    auto twin = Tag("Counter");
    EXPECT_EQ(WriteText(*twin, "Sub Main\n  VLD.ReturnValue = 40\nEnd Sub\n", {0}), 40);
    EXPECT_EQ(WriteText(*tag, counter, {0}), 1);
}

TEST_F(Helper, ScriptTextEndsAtItsLengthOrAZero) {
    auto tag = Tag("M1");
    const std::string head = "Sub Main\n  VLD.ReturnValue = 4\nEnd Sub\n";
    // Past the length the text would not parse.
    const std::string bytes = head + "garbage that does not parse (";
    float v = 0;
    EXPECT_EQ(Write(tag.get(), bytes.c_str(), int(head.size()), 0, &v, 0, 1), 4) << LastError();
    auto zero = Tag("M2");
    std::string withZero = head + '\0' + "garbage (";
    EXPECT_EQ(Write(zero.get(), withZero.data(), int(withZero.size()), 0, &v, 0, 1), 4) << LastError();
    // A null script is empty: no Main to run.
    auto none = Tag("M3");
    EXPECT_EQ(Write(none.get(), nullptr, 10, 0, &v, 0, 1), 0);
    EXPECT_EQ(LastError().rfind("Error executing VB code: \n", 0), 0u);
}

// A tag script written in the studio's script editor begins with the marker that chose the
// editor: the code after it runs.
TEST_F(Helper, AScriptMarkerIsNoCode) {
    for (const std::string marker : {"[Script]\r\n", "[Script]\n", "[Script]"}) {
        auto tag = Tag("Marked");
        EXPECT_EQ(WriteText(*tag, marker + "Sub Main\n  VLD.ReturnValue = 7\nEnd Sub\n", {0}), 7) << marker << LastError();
        Reset("Marked");
    }
}

TEST_F(Helper, TwoThreadsGetTheirOwnResults) {
    CKTco a, b;
    auto tagA = Tag("A", &a);
    auto tagB = Tag("B", &b);
    const std::string echo = "Sub Main\n  VLD.ReturnValue = VLD.ValueIn\nEnd Sub\n";
    auto run = [&](KTmactag* tag, float base, int* wrong) {
        for (int i = 0; i < 200; ++i) {
            float v = base + float(i);
            if (Write(tag, echo.c_str(), int(echo.size()) + 1, 0, &v, 0, 1) != int(base) + i) ++*wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread ta(run, tagA.get(), 1000.0f, &wrongA);
    std::thread tb(run, tagB.get(), 5000.0f, &wrongB);
    ta.join();
    tb.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

}  // namespace
