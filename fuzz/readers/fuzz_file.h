#pragma once
// The readers take file names: each input is written to a file of the process's own.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string WriteFuzzFile(const char* ending, const std::uint8_t* data, std::size_t size) {
    const std::string path = "fuzz-input-" + std::to_string(::getpid()) + "." + ending;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
