#pragma once
// Tests that run outside programs through the shell: what a command prints and its exit status,
// a text quoted for the shell, and a stand-in program that records how it was started.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace vld::testing {

struct CommandResult {
    int status = -1;  // the exit status; -1 when the command could not start or a signal ended it
    std::string output;
};

// What a command prints and how it ended.
inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
        const int status = ::pclose(pipe);
        if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    return result;
}

// What a command prints; empty when it cannot run.
inline std::string commandOutput(const std::string& command) { return runCommand(command).output; }

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// An executable script at `program` that, run, writes the path it was started under and its
// arguments, one a line, into `mark` (whole: a reader sees all of it or no file).
inline void writeRecordingProgram(const std::filesystem::path& program, const std::filesystem::path& mark) {
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " << shellQuoted(mark.string() + ".new")
                           << " && mv " << shellQuoted(mark.string() + ".new") << " " << shellQuoted(mark.string())
                           << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

}  // namespace vld::testing
