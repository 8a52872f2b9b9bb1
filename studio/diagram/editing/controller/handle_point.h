#pragma once
// Where a rectangle's handles sit: 0 to 7 clockwise from the top-left corner, 8 the centre.
// The rulers, the measure dialogs and the trackers all place their handles the same way.
#include "vld/geometry.h"

namespace vld::diagram::handles {

// The middle is taken in T: whole units round toward zero, floats keep the half.
template <class T>
void Point(T l, T t, T r, T b, int handle, T& x, T& y) {
    const T mx = (l + r) / 2, my = (t + b) / 2;
    switch (handle) {
        case 0: x = l, y = t; break;
        case 1: x = mx, y = t; break;
        case 2: x = r, y = t; break;
        case 3: x = r, y = my; break;
        case 4: x = r, y = b; break;
        case 5: x = mx, y = b; break;
        case 6: x = l, y = b; break;
        case 7: x = l, y = my; break;
        default: x = mx, y = my; break;
    }
}

inline CPoint Point(const CRect& b, int handle) {
    LONG x = 0, y = 0;
    Point<LONG>(b.left, b.top, b.right, b.bottom, handle, x, y);
    return CPoint(x, y);
}

inline void Point(const CRect& r, int handle, float& x, float& y) {
    Point(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
          static_cast<float>(r.bottom), handle, x, y);
}

}  // namespace vld::diagram::handles
