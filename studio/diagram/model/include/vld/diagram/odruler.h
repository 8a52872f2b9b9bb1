#pragma once
// The ruler of a view as the diagram classes see it: lengths with a unit converted into the
// view's logical units.
#include "vld/wintypes.h"

class IODRuler {
public:
    // Unit codes as the view's measures use them; 4 is millimetres.
    static constexpr WORD kMillimetres = 4;
    // Axis 0 is x, 1 is y. FALSE when the view's mapping gives no conversion.
    virtual BOOL ConvertToLogical(WORD unit, float value, float& logical, int axis) const = 0;

protected:
    ~IODRuler() = default;
};
