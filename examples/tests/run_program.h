#pragma once
// Runs a staged program from a test through the shell, as a user types it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vld/testing.h"

namespace examples::testing {

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Ran {
    int code = -1;
    std::string out;  // what it printed on both streams
};

// Runs a program of the staging tree in folder with no display at all: no X or Wayland server
// named and no platform chosen for Qt, so a program that opens the window system here fails.
// home is the user's home and data folder. args go to the shell as they stand.
inline Ran RunWithoutDisplay(const std::filesystem::path& folder, const std::filesystem::path& home,
                             const std::string& program, const std::string& args) {
    const std::filesystem::path stage = std::getenv("VLD_STAGE");
    const std::filesystem::path out = folder.parent_path() / "out.txt";
    const std::string command = "cd " + Quote(folder.string()) +
                                " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" + Quote(home.string()) +
                                " XDG_DATA_HOME=" + Quote((home / "data").string()) + " " +
                                Quote((stage / program).string()) + " " + args + " >" + Quote(out.string()) +
                                " 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    Ran r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = vld::testing::slurp(out);
    std::filesystem::remove(out);
    return r;
}

}  // namespace examples::testing
