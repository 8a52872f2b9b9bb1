#pragma once
// How a control's window-less rules speak to the control around them.
#include <QVariant>

#include "vld/variant.h"

namespace vld::setup {

class ControlEvents {
public:
    // A property write's notice: the container hears of dispid, the control is modified.
    virtual void Changed(DISPID dispid) = 0;
    // An event of the control's event interface.
    virtual void Fire(DISPID event, const QVariant& value) = 0;
    // The inner dialog's controls take the rules' dialog data again.
    virtual void RefreshDialog() = 0;

protected:
    ~ControlEvents() = default;
};

}  // namespace vld::setup
