// Reads arbitrary bytes as a compiled circuit file (and, by the first byte, as a circuit
// document), then writes back whatever was read.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "DelayLoad.h"
#include "KTco.h"

namespace fs = std::filesystem;

namespace {
std::string g_kho, g_khx;
fs::path g_work;
void (*g_clearHostLog)() = nullptr;   // the host logs every call: emptied after each input
void RemoveWork() {
    std::error_code ec;
    fs::remove_all(g_work, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Macro tag records need a script host: the stand-in built beside this program.
    fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    // The process number at one width, so the folder's name has one length in every run.
    char pid[16];
    std::snprintf(pid, sizeof pid, "%07d", static_cast<int>(::getpid()));
    fs::path work = fs::temp_directory_path() / (std::string("ktco-fuzz-") + pid);
    fs::create_directories(work);
    g_work = work;
    std::atexit(RemoveWork);
    fs::path settings = work / "HKLM.reg";
    std::ofstream(settings) << "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\n\"BasePath\"=\""
                            << (self.parent_path() / "fuzzhost" / "ktco").string() << "\"\n\n";
    ::setenv("VLD_HKLM_FILE", settings.c_str(), 1);
    SetLogLevel(0);
    // The host stays mapped for the whole run: its coverage counters must not go away when a
    // macro tag releases it.
    fs::path host = self.parent_path() / "fuzzhost" / "ktco" / "lib64" / "KTcoHelper.so";
    if (void* h = ::dlopen(host.c_str(), RTLD_NOW | RTLD_NODELETE))
        g_clearHostLog = reinterpret_cast<void (*)()>(::dlsym(h, "TestHostClear"));
    g_kho = (work / "in.kho").string();
    g_khx = (work / "in.khx").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool document = size > 0 && (data[0] & 1) && (data[0] & 0x80);
    std::string& name = document ? g_khx : g_kho;
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CKTco co;
    if (co.ReadCOF(name.data())) {
        char out[] = "/dev/null";
        co.SaveFile(out);
        co.GetNames(nullptr, 0, 7);
        for (long n = 1; co.GetWYRootName(n); ++n) co.GetWYTag(n, 'd', 1);
    }
    if (g_clearHostLog) g_clearHostLog();
    return 0;
}
