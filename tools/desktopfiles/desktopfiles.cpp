// desktopfiles: writes a program's desktop entry and file types for an installation prefix,
// "desktopfiles studio|kdmap PREFIX OUT" giving OUT/applications/<entry> and
// OUT/mime/packages/<types>. A build tool: the build writes them for the configured prefix and
// the installation copies them.
#include <cstdio>
#include <string>
#include <string_view>

#include "vld/desktop.h"
#include "vld/program_start.h"

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc != 4) {
        std::fprintf(stderr, "usage: desktopfiles studio|kdmap PREFIX OUT\n");
        return 2;
    }
    const std::string_view which = argv[1];
    const vld::desktop::Application* app = which == "studio"  ? &vld::desktop::kStudio
                                           : which == "kdmap" ? &vld::desktop::kMapEditor
                                                              : nullptr;
    if (!app) {
        std::fprintf(stderr, "desktopfiles: unknown program %s\n", argv[1]);
        return 2;
    }
    std::string error;
    if (!vld::desktop::WritePrefixFiles(*app, argv[2], argv[3], error)) {
        std::fprintf(stderr, "desktopfiles: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
