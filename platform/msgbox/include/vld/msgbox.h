#pragma once
// The message box of the original platform. Programs without a window show it as a text on
// stderr; a Qt program installs a presenter that shows a real box.
#include <functional>
#include <string>

#include "vld/export.h"

namespace vld::ui {

// Button sets and answers, numbered as on the original platform.
enum MessageBoxType : unsigned {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40
};
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };

using MessageBoxPresenter = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

// Shows the box; returns the answer (IDOK for the text presenter).
VLD_EXPORT int messageBox(const std::string& text, const std::string& caption, unsigned type = MB_OK);
// An empty presenter restores the text one.
VLD_EXPORT void setMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace vld::ui
