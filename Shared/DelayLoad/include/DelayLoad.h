#pragma once
// The shared support module carried by each deliverable: the installation base path, the
// per-process, per-module log file, and the hook that loads the system's libraries lazily.
#include <cstdarg>
#include <string>

// Log levels of a line and of the module.
enum LogLevel { XXXX = 0, ERRR = 1, WARN = 2, NRML = 3, INFO = 4, DBUG = 5 };

// Notifications of the delayed-binding mechanism (values as on the original platform).
enum DelayLoadNotification : unsigned {
    dliStartProcessing = 0,
    dliNotePreLoadLibrary = 1,
    dliNotePreGetProcAddress = 2,
    dliFailLoadLib = 3,
    dliFailGetProc = 4,
    dliNoteEndProcessing = 5,
};

// What the mechanism tells the hook about the binding in progress.
struct DelayLoadInfo {
    const char* szDll = nullptr;         // library name, as the deliverable names it
    const char* szProcName = nullptr;    // function being bound
    const char* szLoadedPath = nullptr;  // full path of the library once loaded
};

bool ReadBasePathKey(const char* subkey);
void EnsureBasePath();
// The installation base folder (read from the settings once).
const char* GetBasePath();
int FileNameOffset(const char* path);
void WriteLogLine(const char* file, int line, const char* function, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void WriteLogLineV(const char* file, int line, const char* function, int level, const char* format,
                   va_list args);
int SetLogLevel(int level);
int GetLogLevel();
void* delayHookHandler(unsigned notification, DelayLoadInfo* info);

// Writes one log line with the caller's source file, line and function.
#define VLDLOG(level, ...) WriteLogLine(__FILE__, __LINE__, __func__, (level), __VA_ARGS__)

namespace vld::delayload {
// The tree the module carrying this copy lies in (the parent of its bin/ or library folder,
// when that parent holds "lib64"): base becomes it and the result is true; false leaves base.
bool OwnTree(std::string& base);
// A folder an installation setting names, as this machine can use it. A name in another
// system's form ("C:\\VLD" or "\\\\server\\share" from a settings export, or a relative name) is no
// folder here: the tree this module lies in serves instead when there is one (ownTree, when
// given, tells so), as it does for a library the base folder lacks. Any other name is kept.
std::string FolderOnThisMachine(const std::string& named, bool* ownTree = nullptr);
// The folder the system's libraries are loaded from: "<base>/lib64".
const char* LibraryFolder();
// Forgets the module state (base path, level, log stream) as if the module were just loaded.
void ResetForTesting();
}  // namespace vld::delayload
