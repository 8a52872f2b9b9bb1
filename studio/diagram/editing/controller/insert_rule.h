#pragma once
// Whether a model takes new components from outside (a paste, a drop): in design mode (its
// window controls disabled) and writable. One rule for every way in.
#include "vld/diagram/model.h"

namespace vld::diagram {

inline bool AcceptsInserts(const CODModel* model) {
    return model && model->GetControlsDisabled() && !model->GetEditReadOnly();
}

}  // namespace vld::diagram
