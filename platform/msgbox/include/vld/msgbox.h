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

// What a program with windows shows while a script runs on its window thread, where scripts
// run: its windows keep answering and the user can stop the run. Without one a host bounds
// its runs instead, as nobody could stop them.
class VLD_EXPORT ScriptRunView {
public:
    virtual ~ScriptRunView();
    // A run begins; what names it for the user ("the script of macro tag Spin").
    virtual void begin(const std::string& what) = 0;
    // Called often between the run's steps: false once the user asked to stop it.
    virtual bool carryOn() = 0;
    virtual void end() = 0;
};

// Installs the view for the calling thread, which must be the one its windows live on; null
// removes it. The object must outlive its installation.
VLD_EXPORT void setScriptRunView(ScriptRunView* view);
// The view when called on the thread that installed it, else null: a run on another thread
// has no window to show it.
VLD_EXPORT ScriptRunView* scriptRunView();

}  // namespace vld::ui
