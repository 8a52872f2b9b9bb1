#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vld/macros/nuvext.h"
#include "vld/saver_cases.h"
#include "vld/testing.h"

namespace {

using vld::script::Array;
using vld::script::CallError;
using vld::script::CallKind;
using vld::script::Type;
using vld::script::Variant;

template <class T>
Variant ArrayOf(Type type, std::vector<T> values) {
    auto a = Array::make(type, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) a->items[i] = Variant(values[i]);
    return Variant(std::move(a));
}

class Nuv : public ::testing::Test {
protected:
    void SetUp() override { Call("Init"); }
    Variant Call(const char* member, std::vector<Variant> args = {}, bool* ok = nullptr) {
        Variant result;
        CallError error;
        const int32_t id = nuv.findMember(member);
        EXPECT_GT(id, 0) << member;
        const bool done = nuv.invoke(id, CallKind::Method, args, result, error);
        if (ok) *ok = done;
        else EXPECT_TRUE(done) << member << ": " << error.description;
        return result;
    }
    int32_t Int(const char* member) { return Call(member).long32(); }
    std::string Path(const char* leaf) const { return (dir.path() / leaf).string(); }
    std::string Read(const char* leaf) const {
        std::ifstream in(Path(leaf), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<float> PopFloats() {
        std::vector<float> out;
        const Variant v = Call("Pop");
        if (v.isArray())
            for (const auto& item : v.array().items) out.push_back(item.single());
        return out;
    }

    CNuvScriptExt nuv;
    vld::testing::TempDir dir{"nuv-script"};
};

TEST_F(Nuv, TheTableInDispatchOrder) {
    EXPECT_EQ(nuv.findMember("GetError"), 1);
    EXPECT_EQ(nuv.findMember("parse"), 53);
    EXPECT_EQ(nuv.findMember("Sum"), 98);
    EXPECT_EQ(nuv.findMember("Getnarts"), 143);
    EXPECT_EQ(nuv.findMember("Nothing"), -1);
}

TEST_F(Nuv, PushArraysAndValues) {
    Call("Push", {ArrayOf<float>(Type::Single, {1, 2, 3})});
    EXPECT_EQ(Int("Stackdepth"), 1);
    EXPECT_EQ(Int("Topsize"), 3);
    EXPECT_FLOAT_EQ(Call("Sum").single(), 6.0f);
    Call("Dropall");
    Call("Push", {ArrayOf<int32_t>(Type::Long, {4, 5, 6})});
    EXPECT_EQ(Int("Stackdepth"), 3);
    EXPECT_EQ(Int("Topsize"), 1);
    Variant held(2.5);
    Call("Push", {Variant::byRef(&held)});
    Call("Push", {Variant(true)});
    EXPECT_EQ(Int("Stackdepth"), 5);
    EXPECT_EQ(PopFloats(), std::vector<float>{1.0f});
    EXPECT_EQ(PopFloats(), std::vector<float>{2.5f});
    EXPECT_EQ(PopFloats(), std::vector<float>{6.0f});
    EXPECT_EQ(nuv.GetErrorText(), "");
}

TEST_F(Nuv, ParseStoresTheNumbersOfAText) {
    bool ok = true;
    Call("Parse", {Variant("1")}, &ok);
    EXPECT_TRUE(ok);  // the failure shows at the next call
    EXPECT_EQ(Call("GetError").str(),
              "The last call \"NUV.Parse\" caused an error.\r\nMessage: Must have a stacked buffer to parse values into.");
    Call("Init");
    Call("Push", {ArrayOf<float>(Type::Single, {0, 0, 0, 0})});
    std::string text = "1, 2.5e1 -3";
    Call("Parse", {Variant(text)});
    EXPECT_EQ(PopFloats(), (std::vector<float>{1, 25, -3, 0}));
    // Any length: the values land one after another.
    Call("Push", {ArrayOf<float>(Type::Single, std::vector<float>(300, 0.0f))});
    text.clear();
    for (int i = 0; i < 300; ++i) text += std::to_string(i) + " ";
    Call("Parse", {Variant(text)});
    const auto values = PopFloats();
    ASSERT_EQ(values.size(), 300u);
    EXPECT_EQ(values[299], 299.0f);
}

TEST_F(Nuv, TextFilesPushAsOneBufferOrNotAtAll) {
    {
        std::ofstream out(Path("lines.txt"));
        for (int i = 0; i < 12000; ++i) out << i * 0.5 << "\n";
    }
    Call("Pushdiska", {Variant(Path("lines.txt"))});
    EXPECT_EQ(Int("Stackdepth"), 1);
    EXPECT_EQ(Int("Topsize"), 12000);
    EXPECT_FLOAT_EQ(Call("Maxval").single(), 5999.5f);
    Call("Dropall");
    const int32_t free = Int("Freewords");
    {
        std::ofstream out(Path("big.txt"));
        for (int32_t i = 0; i <= free; ++i) out << "1\n";
    }
    Call("Pushdiska", {Variant(Path("big.txt"))});
    EXPECT_EQ(Call("GetError").str(),
              "The last call \"NUV.Pushdiska\" caused an error.\r\nMessage: Stack overflow trying to push buffer.");
    Call("Init");
    EXPECT_EQ(Int("Stackdepth"), 0);
    Call("Pushdiska", {Variant(Path("missing.txt"))});
    EXPECT_NE(Call("GetError").str().find("Message: File not found."), std::string::npos);
}

TEST_F(Nuv, PopToFilesInTheirByteForms) {
    Call("Push", {ArrayOf<float>(Type::Single, {1.5f, -2.0f})});
    Call("Qdup");
    Call("Qdup");
    Call("Popdiska", {Variant(Path("a.txt"))});
    EXPECT_EQ(Read("a.txt"), "1.500000\n-2.000000\n");
    Call("Popdiskf", {Variant(Path("f.bin"))});
    const float raw[2] = {1.5f, -2.0f};
    EXPECT_EQ(Read("f.bin"), std::string(reinterpret_cast<const char*>(raw), sizeof raw));
    Call("Popdisk16", {Variant(Path("w.bin"))});
    EXPECT_EQ(Read("w.bin").size() % 2, 0u);
    Call("Push", {ArrayOf<int16_t>(Type::Integer, {1, -2, 3})});
    Call("Popdisk16", {Variant(Path("i.bin"))});
    const int16_t ints[3] = {1, -2, 3};
    EXPECT_EQ(Read("i.bin"), std::string(reinterpret_cast<const char*>(ints), sizeof ints));
    // 16-bit files go back in as 16-bit buffers, float files as float buffers.
    Call("Pushdiskf", {Variant(Path("f.bin"))});
    EXPECT_EQ(PopFloats(), (std::vector<float>{1.5f, -2.0f}));
    EXPECT_EQ(nuv.GetErrorText(), "");
}

TEST_F(Nuv, NumberedBuffersToAndFromFiles) {
    Call("Allot16", {Variant(int32_t(1)), Variant(int32_t(8))});  // four 16-bit elements
    Call("Makedama16", {Variant(int32_t(1)), Variant(int32_t(0)), Variant(int32_t(7))});
    Call("Makedama16", {Variant(int32_t(1)), Variant(int32_t(1)), Variant(int32_t(-2))});
    Call("Dama2disk16", {Variant(int32_t(1)), Variant(Path("d.bin")), Variant(int32_t(0))});
    const int16_t saved[4] = {7, -2, 0, 0};
    EXPECT_EQ(Read("d.bin"), std::string(reinterpret_cast<const char*>(saved), sizeof saved));
    Call("Dama2disk16", {Variant(int32_t(1)), Variant(Path("d.bin")), Variant(int32_t(1))});
    EXPECT_EQ(Read("d.bin").size(), 2 * sizeof saved);

    // From word 2 of a five-word file: three words, then zeros.
    {
        const int16_t words[5] = {1, 2, 3, 4, 5};
        std::ofstream(Path("in.bin"), std::ios::binary).write(reinterpret_cast<const char*>(words), sizeof words);
    }
    Call("Disk2dama16", {Variant(int32_t(1)), Variant(Path("in.bin")), Variant(int32_t(2))});
    Call("Dama2disk16", {Variant(int32_t(1)), Variant(Path("back.bin")), Variant(int32_t(0))});
    const int16_t loaded[4] = {3, 4, 5, 0};
    EXPECT_EQ(Read("back.bin"), std::string(reinterpret_cast<const char*>(loaded), sizeof loaded));
    EXPECT_EQ(nuv.GetErrorText(), "");
    Call("Disk2dama16", {Variant(int32_t(1)), Variant(Path("in.bin")), Variant(int32_t(5))});
    EXPECT_NE(Call("GetError").str().find("Message: Seek position beyond end of file."), std::string::npos);
}

// A script names any file: what is no regular file is refused before anything is read (a
// FIFO nobody writes would never answer, a device never end), and a file larger than the
// device holds is refused by its length.
TEST_F(Nuv, FilesThatAreNoneOrTooLargeEndAtOnceWithAMessage) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = Path("huge.bin");
    {
        std::ofstream out(huge, std::ios::binary);
        out << "1\n2\n";
    }
    std::filesystem::resize_file(huge, (std::uintmax_t{1} << 30) + 1);  // sparse: nothing on disk
    const struct Case {
        const char* member;
        std::string file;
        const char* message;
    } cases[] = {
        {"Pushdisk16", fifo, "File access error."},
        {"Pushdiskf", fifo, "File access error."},
        {"Pushdiska", fifo, "File access error."},
        {"Disk2dama16", fifo, "File access error."},
        {"Pushdisk16", "/dev/zero", "File access error."},
        {"Pushdiskf", "/dev/zero", "File access error."},
        {"Pushdiska", "/dev/zero", "File access error."},
        {"Disk2dama16", "/dev/zero", "File access error."},
        {"Pushdisk16", huge, "Stack overflow trying to push buffer."},
        {"Pushdiskf", huge, "Stack overflow trying to push buffer."},
        {"Pushdisk16", Path("none.bin"), "File not found."},
        {"Disk2dama16", Path("none.bin"), "File not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.file);
        Call("Init");
        Call("Allot16", {Variant(int32_t(1)), Variant(int32_t(8))});
        if (std::string(c.member) == "Disk2dama16")
            Call(c.member, {Variant(int32_t(1)), Variant(c.file), Variant(int32_t(0))});
        else
            Call(c.member, {Variant(c.file)});
        EXPECT_EQ(Call("GetError").str(),
                  "The last call \"NUV." + std::string(c.member) + "\" caused an error.\r\nMessage: " + c.message);
        Call("Init");
        EXPECT_EQ(Int("Stackdepth"), 0);
    }
}

// A script names any file to write: what is neither a regular file nor a new one is refused
// at once (a FIFO nobody reads would hold the script for good; one somebody reads, or a
// device, would take the bytes for a saved file), and a write whose bytes did not all land is
// an error, not a saved buffer.
TEST_F(Nuv, WritesGoToRegularOrNewFilesAndFailWhenTheBytesDoNotLand) {
    const std::string unread = Path("unread"), read = Path("read");
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(read.c_str(), 0600), 0);
    const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::filesystem::create_symlink("/dev/full", Path("full-link"));
    std::filesystem::create_directory(Path("folder"));
    // A call made as a program makes it under a file-size limit: in a child process whose files
    // may grow to 4 bytes (fewer than any of the writes below holds), SIGXFSZ as it comes to
    // every program. The child hands back the error text; a child the signal ended says so.
    const auto underSizeLimit = [this](const char* member, std::vector<Variant> args) {
        int ends[2];
        if (::pipe(ends) != 0) return std::string("no pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            Variant result;
            CallError error;
            nuv.invoke(nuv.findMember(member), CallKind::Method, args, result, error);
            const std::string text = nuv.GetError().str();
            const bool sent = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(sent ? 0 : 1);
        }
        ::close(ends[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::close(ends[0]);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return std::string("no child");
        if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
        return text;
    };
    const struct Target {
        const char* name;
        std::string file;
        bool limited;
        bool written;
    } targets[] = {
        {"FIFO nobody reads", unread, false, false},
        {"FIFO somebody reads", read, false, false},
        {"full device", "/dev/full", false, false},
        {"link to the full device", Path("full-link"), false, false},
        {"folder", Path("folder"), false, false},
        {"file that cannot grow", Path("small.bin"), true, false},
        {"new file", Path("new.bin"), false, true},
        {"longer file", Path("old.bin"), false, true},
    };
    for (const char* member : {"Popdisk16", "Popdiskf", "Popdiska", "Dama2disk16"}) {
        std::filesystem::remove(Path("new.bin"));
        std::ofstream(Path("old.bin"), std::ios::binary) << std::string(64, 'x');
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(member) + " to a " + t.name);
            Call("Init");
            const bool numbered = std::string(member) == "Dama2disk16";
            if (numbered) {
                Call("Allot16", {Variant(int32_t(1)), Variant(int32_t(8))});
                Call("Makedama16", {Variant(int32_t(1)), Variant(int32_t(0)), Variant(int32_t(7))});
            } else {
                Call("Push", {ArrayOf<float>(Type::Single, {1.5f, -2.0f, 3.0f, 4.0f})});
            }
            std::vector<Variant> args{Variant(t.file)};
            if (numbered) args = {Variant(int32_t(1)), Variant(t.file), Variant(int32_t(0))};
            std::string error;
            if (t.limited) {
                error = underSizeLimit(member, args);
            } else {
                Call(member, args);
                error = Call("GetError").str();
            }
            EXPECT_EQ(error, t.written ? std::string()
                                       : "The last call \"NUV." + std::string(member) +
                                             "\" caused an error.\r\nMessage: File access error.");
        }
        // The longer file was cut to what was written: it holds what a new file holds.
        EXPECT_FALSE(Read("new.bin").empty());
        EXPECT_EQ(Read("old.bin"), Read("new.bin"));
    }
    ::close(reader);
}

// A buffer written over a file the script names: a link planted at the new file's name, a
// leftover of a crashed write, a full disk or a file that is a link lose nothing, and a failed
// write leaves the old file as it was.
TEST_F(Nuv, AWriteOverAFileNeverLosesIt) {
    for (const char* member : {"Popdiska", "Popdisk16", "Popdiskf"}) {
        SCOPED_TRACE(member);
        vld::testing::CheckSaverCases("out.txt", "last week's samples", [&](const std::filesystem::path& target) {
            Call("Init");
            Call("Push", {ArrayOf<float>(Type::Single, {1.5f, -2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f})});
            Call(member, {Variant(target.string())});
            const std::string error = Call("GetError").str();
            if (!error.empty())
                EXPECT_EQ(error, "The last call \"NUV." + std::string(member) + "\" caused an error.\r\nMessage: File access error.");
            return error.empty();
        });
    }
}

// The program's write guard is asked about every name a method writes, appending or not: a name
// it refuses fails the method with the file as it was, and the next write, to a name it allows,
// is made.
TEST_F(Nuv, AWriteTheProgramRefusesLeavesTheFileAndTheNextOneIsMade) {
    static std::vector<std::string> asked;
    static std::string refused;
    asked.clear();
    refused = Path("held.khx");
    std::ofstream(refused, std::ios::binary) << "a document";
    CNuvScriptExt::SetWriteGuard([](const CString& path) {
        asked.push_back(path.str());
        return path.str() != refused;
    });
    struct Uninstall {
        ~Uninstall() { CNuvScriptExt::SetWriteGuard(nullptr); }
    } uninstall;
    for (const char* member : {"Popdisk16", "Popdiskf", "Popdiska", "Dama2disk16"}) {
        const bool numbered = std::string(member) == "Dama2disk16";
        for (const int append : {0, 1}) {
            if (append && !numbered) continue;
            for (const std::string& file : {refused, Path("free.bin")}) {
                SCOPED_TRACE(std::string(member) + (append ? " appending to " : " to ") + file);
                Call("Init");
                if (numbered) {
                    Call("Allot16", {Variant(int32_t(1)), Variant(int32_t(8))});
                    Call("Makedama16", {Variant(int32_t(1)), Variant(int32_t(0)), Variant(int32_t(7))});
                    Call(member, {Variant(int32_t(1)), Variant(file), Variant(int32_t(append))});
                } else {
                    Call("Push", {ArrayOf<float>(Type::Single, {1.5f, -2.0f})});
                    Call(member, {Variant(file)});
                }
                EXPECT_EQ(asked, std::vector<std::string>{file});
                const bool held = file == refused;
                EXPECT_EQ(Call("GetError").str(),
                          held ? "The last call \"NUV." + std::string(member) + "\" caused an error.\r\nMessage: File access error."
                               : std::string());
                EXPECT_EQ(Read("held.khx"), "a document");
                if (!held) {
                    EXPECT_FALSE(Read("free.bin").empty());
                }
                asked.clear();
            }
        }
    }
}

// A text file is read only as far as the device has room for its values.
TEST_F(Nuv, ATextFileLongerThanTheRoomIsRefusedByItsValues) {
    const int32_t free = Int("Freewords");
    const std::string file = Path("long.txt");
    {
        std::ofstream out(file);
        for (int32_t i = 0; i <= free; ++i) out << "1\n";
    }
    std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
    Call("Pushdiska", {Variant(file)});
    EXPECT_EQ(Call("GetError").str(),
              "The last call \"NUV.Pushdiska\" caused an error.\r\nMessage: Stack overflow trying to push buffer.");
}

// A numbered buffer takes its length of a large file from the position on, not the whole file.
TEST_F(Nuv, ANumberedBufferReadsItsPartOfALargeFile) {
    const std::string file = Path("large.bin");
    const std::uintmax_t position = std::uintmax_t{1} << 28;  // in words
    {
        std::ofstream out(file, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(2 * position));
        const int16_t words[2] = {11, -12};
        out.write(reinterpret_cast<const char*>(words), sizeof words);
    }
    Call("Allot16", {Variant(int32_t(1)), Variant(int32_t(8))});
    Call("Disk2dama16", {Variant(int32_t(1)), Variant(file), Variant(int32_t(position - 1))});
    Call("Dama2disk16", {Variant(int32_t(1)), Variant(Path("part.bin")), Variant(int32_t(0))});
    const int16_t loaded[4] = {0, 11, -12, 0};
    EXPECT_EQ(Read("part.bin"), std::string(reinterpret_cast<const char*>(loaded), sizeof loaded));
    EXPECT_EQ(nuv.GetErrorText(), "");
}

TEST_F(Nuv, FoldnaddTakesItsThresholdAsAFloat) {
    Call("Push", {ArrayOf<float>(Type::Single, {1, 2, 3, 4})});
    Call("Push", {ArrayOf<float>(Type::Single, {1, 2, 3, 4})});
    Call("Foldnadd", {Variant(0.5)});
    EXPECT_EQ(Call("GetError").str(), "");
}

TEST_F(Nuv, ARefusalStopsEveryCallButGetErrorAndInit) {
    Call("Optest");  // a code the emulator refuses
    bool ok = true;
    Call("Sum", {}, &ok);
    EXPECT_FALSE(ok);
    const std::string error = Call("GetError").str();
    EXPECT_EQ(error.rfind("The last call \"NUV.Optest\" caused an error.\r\nMessage: ", 0), 0u) << error;
    EXPECT_EQ(nuv.GetLastMethod(), "Optest");
    Call("Init");
    EXPECT_EQ(Call("GetError").str(), "");
    EXPECT_EQ(Int("Stackdepth"), 0);
}

}  // namespace
