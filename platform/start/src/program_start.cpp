/*
 * Sets SIGXFSZ to ignored for the whole process, then hands the notice function, null included, to
 * the settings code's handler.
 */
#include "vld/program_start.h"

#include <signal.h>

#include "vld/settings.h"

namespace vld {

void StartProgram(ProgramNotice notice) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    SetProgramNotice(notice);
}

void SetProgramNotice(ProgramNotice notice) { vld::settings::setNoticeHandler(notice); }

}  // namespace vld
