#pragma once
// ktcompile: the circuit compiler without the studio. Loads a circuit document, compiles it
// against the component folder "CmpSym", builds its device control object and saves it as a
// ".kho" file (and, on request, the circuit's C source). The build output goes to a stream as
// UTF-8 lines.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vld::ktcompile {

// Exit codes.
enum Exit : int { kSucceeded = 0, kBuildFailed = 1, kUsage = 2 };

struct Options {
    std::filesystem::path document;
    std::optional<std::filesystem::path> cmpsym;   // the component folder, else searched for
    std::optional<int> deviceWord;                 // replaces the document's device word
    std::optional<int> miniDelay;                  // replaces the "Compiler Mini Delay" preference
    std::optional<std::filesystem::path> output;   // the ".kho"; else named after the document
    std::optional<std::filesystem::path> csource;  // the C source, when asked for
    bool help = false;
};

// The command line (without the program name). Nothing with the reason in error when it is
// not a valid one.
std::optional<Options> ParseArguments(const std::vector<std::string>& args, std::string& error);

// The usage text.
const char* Usage();

// The document's path with a trailing ".khx", ".ktx" or ".ktd" (in any case) replaced by
// ".kho"; any other name gets ".kho" appended, so the object never overwrites the document.
std::filesystem::path DefaultOutputPath(const std::filesystem::path& document);

// The component folder as the studio finds it from its program folder: "CmpSym" there, then
// in its parent, its parent's parent, and so on up to the root. Nothing when none is found.
std::optional<std::filesystem::path> FindComponentFolder(const std::filesystem::path& programFolder);

// The folder of the running program.
std::filesystem::path ProgramFolder();

// Runs one compile: the build output to out, complaints about the command line, the files and
// the document to err. Returns the exit code.
int Run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace vld::ktcompile
