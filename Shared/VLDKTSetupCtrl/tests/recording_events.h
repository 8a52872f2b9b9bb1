/*
 * Keeps the calls made through ControlEvents in order of arrival, so a test can compare them
 * afterwards.
 */
#pragma once
// A control stand-in that records what the rules tell it.
#include <utility>
#include <vector>

#include "VLDKTSetupCtrl/ControlEvents.h"

namespace vld::setup::testing {

class RecordingEvents : public ControlEvents {
public:
    // Repeats are kept: a property reported twice is listed twice. The modified flag stays set
    // until Clear.
    void Changed(DISPID dispid) override {
        changed.push_back(dispid);
        modified = true;
    }
    void Fire(DISPID event, const QVariant& value) override { fired.emplace_back(event, value); }
    void RefreshDialog() override { ++refreshes; }
    void Clear() {
        changed.clear();
        fired.clear();
        modified = false;
        refreshes = 0;
    }

    std::vector<DISPID> changed;
    std::vector<std::pair<DISPID, QVariant>> fired;
    bool modified = false;
    int refreshes = 0;
};

}  // namespace vld::setup::testing
