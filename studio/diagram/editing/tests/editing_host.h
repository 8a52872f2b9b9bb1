#pragma once
// A window that holds edit controls, as the toolkit's view does: each control it creates keeps
// its state in the host, for the test to read.
#include <memory>

#include "fake_text_edit.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/fake_window_host.h"

class EditingHost : public vld::testing::FakeWindowHost, public IODEditControlFactory {
public:
    using FakeWindowHost::FakeWindowHost;
    std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) override {
        state = FakeEditState{};
        state.style = style;
        state.id = id;
        return std::make_unique<FakeEditControl>(&state);
    }
    FakeEditState state;
};
