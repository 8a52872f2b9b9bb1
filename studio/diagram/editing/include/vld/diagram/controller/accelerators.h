#pragma once
// The diagram editor's keyboard table: the window host turns each entry into a shortcut that
// sends the command to the controller.
#include <span>

#include "vld/winmsg.h"

// Modifier bits of an entry.
enum : BYTE { OD_ACCEL_SHIFT = 0x04, OD_ACCEL_CONTROL = 0x08, OD_ACCEL_ALT = 0x10 };

struct ODAccelerator {
    BYTE modifiers;
    WORD key;  // a virtual-key code
    UINT command;
};

inline constexpr UINT IDR_OD_CONTROLLER_ACCELERATORS = 22045;

// The controller's table.
std::span<const ODAccelerator> GetControllerAccelerators();
// The command the key with exactly these modifiers sends, or 0.
UINT FindAcceleratorCommand(std::span<const ODAccelerator> table, WORD key, BYTE modifiers);
