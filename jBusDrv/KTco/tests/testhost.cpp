// A stand-in macro script host for the tests: the five functions the macro tags call, each
// recording its call, and a few controls the tests use to steer it and read what it saw.
#include <cstdio>
#include <mutex>
#include <string>

#define HOST_EXPORT extern "C" __attribute__((visibility("default")))

// The tag is handed over as what it is: a function called through a pointer of another type
// is undefined, however alike the arguments are passed.
class KTmactag;

namespace {
std::string g_log;
int g_initResult = 1;
int g_result = 7;
float g_readValue = 42.0f;

std::mutex g_logLock;  // macro tags are made on several threads at once

void Record(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_logLock);
    g_log += line + "\n";
}
}  // namespace

HOST_EXPORT int InitControl() {
    Record("InitControl");
    return g_initResult;
}

HOST_EXPORT int SetupMacVars(const char* vars) {
    Record(std::string("SetupMacVars ") + (vars ? vars : "(null)"));
    return 1;
}

HOST_EXPORT int Reset(const char* name) {
    Record(std::string("Reset ") + (name ? name : "(null)"));
    return 1;
}

static int Run(const char* what, const KTmactag* tag, const char* script, int length, int device, float* buffer, int offset,
               int count) {
    char line[512];
    std::snprintf(line, sizeof line, "%s tag=%p script=%s length=%d device=%d value=%g offset=%d count=%d", what,
                  static_cast<const void*>(tag),
                  script ? script : "(null)", length, device, double(buffer[0]), offset, count);
    Record(line);
    return g_result;
}

HOST_EXPORT int Write(KTmactag* tag, const char* script, int length, int device, float* buffer, int offset, int count) {
    return Run("Write", tag, script, length, device, buffer, offset, count);
}

HOST_EXPORT int Read(KTmactag* tag, const char* script, int length, int device, float* buffer, int offset, int count) {
    int r = Run("Read", tag, script, length, device, buffer, offset, count);
    buffer[0] = g_readValue;
    return r;
}

// Controls for the tests.
HOST_EXPORT const char* TestHostLog() { return g_log.c_str(); }
HOST_EXPORT void TestHostClear() { g_log.clear(); }
HOST_EXPORT void TestHostSetInitResult(int r) { g_initResult = r; }
