#pragma once
// The functions a shared library exports (the defined text symbols of its dynamic table).
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace vld::bus::testing {

inline std::set<std::string> exportedFunctions(const std::string& library) {
    std::set<std::string> names;
    FILE* p = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
    if (!p)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type == "T")
            names.insert(name);
    }
    pclose(p);
    return names;
}

}  // namespace vld::bus::testing
