/*
 * Hands out a fake edit control over a freshly reset state, or null on failCreate.
 */
#include "fake_text_edit.h"

std::unique_ptr<IODEditControl> FakeTextEditHost::CreateEditControl(DWORD style, UINT id) {
    if (failCreate) return nullptr;
    state = FakeEditState{};
    state.style = style;
    state.id = id;
    return std::make_unique<FakeEditControl>(&state);
}
