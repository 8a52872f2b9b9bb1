#pragma once
// The message boxes the controls show while it lives, answered OK and kept as their texts.
#include <string>
#include <vector>

#include "vld/msgbox.h"

namespace vld::setup::testing {

struct RecordedBoxes {
    RecordedBoxes() {
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            texts.push_back(text);
            return static_cast<int>(vld::ui::IDOK);
        });
    }
    ~RecordedBoxes() { vld::ui::setMessageBoxPresenter({}); }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;
    std::vector<std::string> texts;
};

}  // namespace vld::setup::testing
