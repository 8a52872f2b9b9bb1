#pragma once
// The macro script host's process state, reachable by the tests that link its objects.
#include <memory>

#include "KTco.h"

class CSaxNoUiWrap;

#define KTCOHELPER_EXPORT extern "C" __attribute__((visibility("default")))

KTCOHELPER_EXPORT int InitControl();
KTCOHELPER_EXPORT int SetupMacVars(const char* vars);
KTCOHELPER_EXPORT int Reset(const char* tagName);
KTCOHELPER_EXPORT int Write(KTmactag* tag, const char* script, int length, int device, float* buffer, int offset,
                            int count);
KTCOHELPER_EXPORT int Read(KTmactag* tag, const char* script, int length, int device, float* buffer, int offset,
                           int count);
KTCOHELPER_EXPORT int GetLastHelperError(const char** text);

namespace ktcohelper {

// Makes the engine host at the first InitControl; the default makes a plain CSaxNoUiWrap.
using HostFactory = std::unique_ptr<CSaxNoUiWrap> (*)();
void SetHostFactory(HostFactory factory);

// Drops the process state as unloading the library does: the next InitControl starts afresh.
void Shutdown();

}  // namespace ktcohelper
