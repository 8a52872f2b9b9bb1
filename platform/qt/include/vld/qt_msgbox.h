#pragma once
// The icon a message box shows for its MB_ type word. The icon field is one value in bits 4-7,
// not a set of flags: MB_ICONWARNING (0x30) holds the bits of MB_ICONERROR and
// MB_ICONQUESTION, so the field is compared whole.
#include <QMessageBox>

#include "vld/msgbox.h"

namespace vld::qt {

inline QMessageBox::Icon MessageBoxIcon(unsigned type) {
    switch (type & 0xF0) {
    case vld::ui::MB_ICONERROR: return QMessageBox::Critical;
    case vld::ui::MB_ICONQUESTION: return QMessageBox::Question;
    case vld::ui::MB_ICONWARNING: return QMessageBox::Warning;
    case vld::ui::MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace vld::qt
