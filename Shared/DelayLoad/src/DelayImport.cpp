#include "DelayImport.h"

#include "DelayLoad.h"

#include <filesystem>
#include <string>

namespace vld::delayload {

namespace {

// A library the base folder does not hold is looked for in the tree this deliverable lies in, as
// the original loader looked beside the program: a base folder named for another machine
// ("C:\\VLD" from a settings export) or a removed installation then does not end the program.
bool OpenFromOwnTree(DelayImport& imp) {
    std::string tree;
    if (!OwnTree(tree)) return false;
    const std::filesystem::path folder = std::filesystem::path(tree) / "lib64";
    if (folder == std::filesystem::path(LibraryFolder())) return false;
    vld::dynlib::Library own;
    if (!own.open(imp.file, folder)) return false;
    imp.library = std::move(own);
    return true;
}

}  // namespace

void* ResolveImport(DelayImport& imp, unsigned index) {
    std::lock_guard g(imp.lock);
    DelayLoadInfo info;
    info.szDll = imp.file;
    info.szProcName = index < imp.count ? imp.names[index] : "";
    // Two threads that make the first call of one entry at once both bind it; the second
    // binding finds the library loaded and stores the same address again.
    delayHookHandler(dliStartProcessing, &info);
    if (!imp.library.isOpen()) {
        delayHookHandler(dliNotePreLoadLibrary, &info);
        if (!imp.library.open(imp.file) && !OpenFromOwnTree(imp)) {
            WriteLogLine(__FILE__, __LINE__, __func__, ERRR, "Loading \"%s\" failed: %s\n", imp.file,
                         imp.library.error().c_str());
            delayHookHandler(dliFailLoadLib, &info);
            return nullptr;
        }
        info.szLoadedPath = imp.library.path().c_str();
    }
    delayHookHandler(dliNotePreGetProcAddress, &info);
    void* fn = index < imp.count ? imp.library.symbol(info.szProcName) : nullptr;
    if (!fn) {
        delayHookHandler(dliFailGetProc, &info);
        return nullptr;
    }
    __atomic_store_n(&imp.slots[index], fn, __ATOMIC_RELEASE);
    delayHookHandler(dliNoteEndProcessing, &info);
    return fn;
}

}  // namespace vld::delayload
