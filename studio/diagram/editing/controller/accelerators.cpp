/*
 * Holds the controller's keyboard shortcuts as a constant table and looks up the command id for a
 * key and its modifier bits.
 */
#include "vld/diagram/controller/accelerators.h"

#include "vld/diagram/controller/odcontroller.h"

namespace {

// Nudging reads the Shift key itself, so both forms of each arrow send the same command.
constexpr ODAccelerator kControllerTable[] = {
    {0, VK_UP, ID_OD_NUDGE_UP},
    {OD_ACCEL_SHIFT, VK_UP, ID_OD_NUDGE_UP},
    {0, VK_DOWN, ID_OD_NUDGE_DOWN},
    {OD_ACCEL_SHIFT, VK_DOWN, ID_OD_NUDGE_DOWN},
    {0, VK_LEFT, ID_OD_NUDGE_LEFT},
    {OD_ACCEL_SHIFT, VK_LEFT, ID_OD_NUDGE_LEFT},
    {0, VK_RIGHT, ID_OD_NUDGE_RIGHT},
    {OD_ACCEL_SHIFT, VK_RIGHT, ID_OD_NUDGE_RIGHT},
    {0, VK_TAB, ID_OD_NEXT_TAB},
    {OD_ACCEL_SHIFT, VK_TAB, ID_OD_PREVIOUS_TAB},
    {OD_ACCEL_CONTROL | OD_ACCEL_ALT, 'D', ID_OD_DEBUG},
    {0, VK_DELETE, ID_EDIT_CLEAR},
    {OD_ACCEL_CONTROL, 'Y', ID_EDIT_REDO},
    {OD_ACCEL_CONTROL, 'A', ID_EDIT_SELECT_ALL},
};

}  // namespace

std::span<const ODAccelerator> GetControllerAccelerators() { return kControllerTable; }

UINT FindAcceleratorCommand(std::span<const ODAccelerator> table, WORD key, BYTE modifiers) {
    // Modifiers must match exactly: Ctrl+Shift+Y finds nothing, because the table has only Ctrl+Y.
    // The first match wins, and 0 means that no command is bound.
    for (const ODAccelerator& a : table)
        if (a.key == key && a.modifiers == modifiers) return a.command;
    return 0;
}
