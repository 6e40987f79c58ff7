#pragma once
// The grid planner: frames in rows of cells, a fixed number to a row, and the
// rows split over sheets no larger than a limit.
#include "sheet/FrameLooks.h"
#include "sheet/FrameSource.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetPlan.h"

#include <cstdint>
#include <vector>

namespace mozek {

// Whether the sheets of count frames can keep within maxSize on a side: one
// cell with its extrusion and the margin must, and so must a row of cells.
enum class AtlasFit { Fits, CellTooLarge, RowTooWide };
AtlasFit CheckAtlasFit(const SheetShape& shape, int32_t count, int32_t maxSize);

// Rows of cells a sheet at most maxSize high holds; 0 when not even one does.
int64_t RowsPerSheet(const SheetShape& shape, int64_t maxSize);

// The frames per row that make the sheet of count frames closest to square:
// of those no wider than limit, one that fits within limit both ways when
// there is one; 1 when even a single column is wider.
int32_t SquarestPerRow(SheetShape shape, int32_t count, int32_t limit);

// Frames [First, End) of an atlas on one sheet.
struct FrameSpan {
    int32_t First = 0, End = 0;
    bool operator==(const FrameSpan&) const = default;
};
// The sheets of count frames: one of them all when maxSize is 0 or their sheet
// keeps within it, else as many whole rows of cells each as keep within it.
// Throws when CheckAtlasFit says they cannot.
std::vector<FrameSpan> SplitAtlas(const SheetShape& shape, int32_t count, int32_t maxSize);

// The frames laid out in shape's grid (with its spacing), split as SplitAtlas
// splits them; each sheet's grid starts at its top left. No files named.
SheetPlan PlanGrid(const SheetShape& shape, const FrameSource& frames, int32_t maxSize = 0);

// The grid of frames cut to their own parts (looks.Sources: trimmed), in
// cells of shape (Cropped, its crop as large as the largest part), each part
// at its cell's top left; split as SplitAtlas splits all of them. Where
// repeats were looked for, a frame that shows what one before it on its sheet
// shows takes that one's cell.
SheetPlan PlanTrimmedGrid(const SheetShape& shape, FrameSource& frames, const FrameLooks& looks, int32_t maxSize);

} // namespace mozek
