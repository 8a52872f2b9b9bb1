#pragma once
// The range a reader takes coordinates and sizes in, and the one check every reader of
// geometry from a file or stream (documents, clipboard and drag streams, symbols, positions)
// applies: what lies outside is refused as a damaged archive (CArchiveException,
// genericException), so the view never forms a size or position that 32 bits cannot hold.
#include <span>

#include "vld/wintypes.h"

class CODComponent;
class CODTransform;

namespace vld::diagram {

// Far beyond any drawing (files that open today hold components a little past 2^27), yet
// sizes, margins and the device mapping formed from such values stay inside 32 bits. NaN is
// outside.
inline constexpr double kMaxCoordinate = 1 << 28;
inline bool InCoordinateRange(double v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }

// Bounds take in pen widths and margins, and a canvas grown round a component a margin more:
// they may reach twice as far, which 32 bits still hold with room for their sizes.
void RequireBoundsInRange(const RECT& bounds);
// Points and where the transform (if any) takes them.
void RequirePointsInRange(std::span<const POINT> points, const CODTransform* transform);
// A component just read: every point of it and of its children, ports and windows carried
// through each transform between them and the component's parent, and a model's canvas. Checked
// at every level, so no intermediate frame leaves the range either.
void RequireGeometryInRange(const CODComponent& component);

}  // namespace vld::diagram
