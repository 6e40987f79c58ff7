#pragma once
// The packer: frames of any sizes placed where they fit best (MaxRects), each
// sheet as small as found, no grid. When one sheet of at most maxSize a side
// cannot hold them all, each sheet takes the longest run of frames, in their
// order, that it can hold, so that an animation stays together as far as it can.
#include "sheet/FrameLooks.h"
#include "sheet/FrameSource.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetPlan.h"

#include <cstdint>

namespace mozek {

// The frames' parts (looks.Sources) packed with shape.Spacing around them, on
// sheets of at most maxSize a side (each part with its margin fits: the
// caller checks). Where repeats were looked for, a frame that shows what one
// before it on its sheet shows takes that one's place.
SheetPlan PlanPacked(const SheetShape& shape, FrameSource& frames, const FrameLooks& looks, int32_t maxSize);

// The room a part of w x h takes on a sheet of shape's spacing: enlarged,
// extruded on both sides.
int64_t PackedSpan(const SheetShape& shape, int64_t size);

} // namespace mozek
