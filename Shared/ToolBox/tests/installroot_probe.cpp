// Prints what the toolbox answers for the installation root and a path below it, one per line
// ("1 /root" or "0 /fallback"): from the flat functions into 4096 bytes, from them into 260
// bytes, then from the forms without a buffer, so a test can run it from a copied tree.
#include <cstdio>
#include <optional>
#include <string>

#include "InstallRoot.h"

namespace {

void flat(int size) {
    std::string root(std::size_t(size), '\0'), path(std::size_t(size), '\0');
    const bool found = VLDInstallRoot(root.data(), size);
    const bool placed = VLDifyPath("TAvixEx\\Macros", path.data(), size);
    std::printf("%d %s\n%d %s\n", found ? 1 : 0, root.c_str(), placed ? 1 : 0, path.c_str());
}

}  // namespace

int main() {
    flat(4096);
    flat(260);
    bool found = false;
    const std::string root = vld::toolbox::installRoot(&found);
    const std::optional<std::string> path = vld::toolbox::placeUnderInstallRoot("TAvixEx\\Macros");
    std::printf("%d %s\n%d %s\n", found ? 1 : 0, root.c_str(), path ? 1 : 0, path.value_or("").c_str());
    return 0;
}
