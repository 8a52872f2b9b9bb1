#pragma once
// The installation root (macros, firmware, help files and statistics logs lie beneath it),
// paths relative to it, the developer-mode switch and PDF help at a named destination.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vld/export.h"

class QWidget;

// True for the Windows forms "C:x" and "\\srv" / "//srv" (at least 3 characters) and for any
// path that starts with '/'.
VLD_EXTERN_C bool isAbsPath(const char* path);
// The installation root into buffer (size bytes, always terminated): the settings' root, else
// the tree this library lies in. False when neither answers (buffer then holds the prefix the
// library was built for) or when the root does not fit: then buffer may hold a cut path, so
// the answer must be looked at.
extern "C" [[nodiscard]] VLD_EXPORT bool VLDInstallRoot(char* buffer, int size);
// A relative path made absolute under the installation root, '\\' read as '/' and each part
// found without regard to case when it is not there as given. False for an absolute path (out
// untouched), when no installation root is found (out then holds the built-in prefix), or when
// the result does not fit in size bytes (out then holds a cut path).
extern "C" [[nodiscard]] VLD_EXPORT bool VLDifyPath(const char* path, char* out, int size);
VLD_EXTERN_C bool DeveloperMode();
// Opens a help PDF in the user's viewer at a named destination (null or empty: first page).
// Problems are shown in a "PDF Error" message box. False when the file is not a ".pdf" or a
// relative file cannot be placed under the installation root.
VLD_EXTERN_C bool openPDFHelp(const char* file, const char* namedDestination, QWidget* owner);

namespace vld::toolbox {

// The two above without a buffer, so no path is ever cut. installRoot is the root however
// long; found (when given) is false when it is the prefix the library was built for.
// placeUnderInstallRoot answers nothing for an absolute path or when no root is found.
VLD_EXPORT std::string installRoot(bool* found = nullptr);
VLD_EXPORT std::optional<std::string> placeUnderInstallRoot(const std::string& path);

// Starts a program with an argument vector (argv[0] is the program, found on PATH when it has
// no '/'). Returns 0 when it started, else an errno value; ENOENT means there is no such program.
using ProgramLauncher = std::function<int(const std::vector<std::string>& argv)>;

// Replaces the launcher openPDFHelp uses; an empty one restores the real one.
VLD_EXPORT void setProgramLauncher(ProgramLauncher launcher);

// The argument vector that opens file at namedDestination with viewer, in the form the viewer
// takes it; unknown viewers (and xdg-open) get a file URL with a "#nameddest=" fragment.
VLD_EXPORT std::vector<std::string> pdfViewerArguments(const std::string& viewer, const std::string& file,
                                                       const std::string& namedDestination);

}  // namespace vld::toolbox
