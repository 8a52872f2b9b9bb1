#pragma once
// The readers take file names: each input is written to a file of the process's own.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string WriteFuzzFile(const char* ending, const std::uint8_t* data, std::size_t size) {
    // The process number at a fixed width: a name whose length changed with it would change
    // the paths the readers take through their string code, and so what a run finds.
    char pid[16];
    std::snprintf(pid, sizeof pid, "%010d", static_cast<int>(::getpid()));
    const std::string path = std::string("fuzz-input-") + pid + "." + ending;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
