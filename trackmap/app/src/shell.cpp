// The map files' type and the program's desktop entry in the user's data folder, written by
// the same writer as the installation's.
#include "vld/desktop.h"
#include "vld/trackmap/mainframe.h"

bool RegisterShellTypes(const std::string& program, std::string* error) {
    std::string reason;
    if (vld::desktop::RegisterForUser(vld::desktop::kMapEditor, program, vld::desktop::UserDataFolder(), reason) !=
        vld::desktop::Registration::Failed)
        return true;
    if (error) *error = reason;
    return false;
}

std::string DesktopExecArgument(const std::string& program) {
    return vld::desktop::ExecArgument(program).value_or(std::string());
}
