// ktcompile: compiles a circuit document into a control object file without the studio.
#include <iostream>
#include <string>
#include <vector>

#include "ktcompile.h"
#include "vld/program_start.h"

int main(int argc, char** argv) {
    vld::StartProgram();
    using namespace vld::ktcompile;
    std::string error;
    const auto options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "ktcompile: " << error << '\n' << Usage();
        return kUsage;
    }
    if (options->help) {
        std::cout << Usage();
        return kSucceeded;
    }
    return Run(*options, std::cout, std::cerr);
}
