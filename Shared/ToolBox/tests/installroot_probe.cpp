// Prints what the toolbox answers for the installation root and a path below it, one per line
// ("1 /root" or "0 /fallback"), so a test can run it from a copied tree.
#include <cstdio>

#include "InstallRoot.h"

int main() {
    char root[4096] = {};
    const bool found = VLDInstallRoot(root, sizeof root);
    char path[4096] = {};
    const bool placed = VLDifyPath("TAvixEx\\Macros", path, sizeof path);
    std::printf("%d %s\n%d %s\n", found ? 1 : 0, root, placed ? 1 : 0, path);
    return 0;
}
