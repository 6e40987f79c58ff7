#pragma once
// Grid arithmetic of the tiled sheet: frame 0 top left, rows filled left to right.
#include "image/Bitmap.h"

#include <algorithm>
#include <cstdint>

namespace mozek {

enum TViewMode : uint8_t { UnCropped = 0, Cropped = 1, Preview = 2 };

// Frames to a row, and milliseconds each frame shows, when nothing says otherwise.
constexpr int32_t DefaultNoInRow = 7;
constexpr int32_t DefaultInterval = 25;

struct SheetSize {
    int64_t Width = 1, Height = 1;
};

// Most frames one project or command holds: far beyond any real sequence, and
// few enough that what each frame costs besides its pixels stays small.
constexpr int64_t MaxFrames = int64_t(1) << 22;

// True when count frames of width x height stay within MaxFrames and, all
// together, within MaxPixels. Negative sizes count as 0.
bool FramesFit(int64_t count, int32_t width, int32_t height);

// The sheet of count cells of cw x ch, perRow to a row. An empty sheet is 1 x 1.
// perRow below 1 is taken as 1, so no caller can divide by zero.
SheetSize ComputeSheetSize(int64_t count, int32_t perRow, int64_t cw, int64_t ch);

// A sheet above MaxPixels is refused: "The sheet would be too large (W x H pixels)".
void CheckSheetSize(const SheetSize& size);

// The part of a width x height picture inside a border: left and top border,
// right and bottom the size less the border.
Rect BorderRect(int32_t width, int32_t height, int32_t border);

// Column and row of cell index.
inline int32_t CellColumn(int32_t index, int32_t perRow) { return index % (perRow < 1 ? 1 : perRow); }
inline int32_t CellRow(int32_t index, int32_t perRow) { return index / (perRow < 1 ? 1 : perRow); }

// Rows of a sheet as the project file records them: (count - 1) div perRow + 1.
int32_t RowsFor(int32_t count, int32_t perRow);

// Room around the cells of a sheet for game engines, in sheet pixels, and the
// whole number each frame pixel is enlarged by. The defaults give the plain
// sheet, cells touching.
struct SheetSpacing {
    // Transparent pixels between neighbouring cells, and around the sheet.
    int32_t Padding = 0, Margin = 0;
    // Times each cell's edge pixels are repeated outward.
    int32_t Extrude = 0;
    // Each frame pixel becomes Scale x Scale sheet pixels.
    int32_t Scale = 1;
    bool operator==(const SheetSpacing&) const = default;
};

// What composing a sheet takes besides the frames: the view mode, the layout,
// the effective crop rectangle and the room around the cells.
struct SheetShape {
    TViewMode Mode = UnCropped;
    int32_t NoInRow = DefaultNoInRow;
    int32_t FrameWidth = 0, FrameHeight = 0;
    bool UseBorder = true;
    int32_t BorderWidth = 0;
    Rect Crop{};
    SheetSpacing Spacing{};

    // The grid's cells: the crop's size in Cropped mode, the frame size otherwise.
    int64_t CellWidth() const { return Mode == Cropped ? Crop.width() : FrameWidth; }
    int64_t CellHeight() const { return Mode == Cropped ? Crop.height() : FrameHeight; }
    // From one column (row) of cells to the next on the sheet: the cell
    // enlarged, its extrusion on both sides, and the padding.
    int64_t CellPitchX() const { return CellSpan(CellWidth()) + Spacing.Padding; }
    int64_t CellPitchY() const { return CellSpan(CellHeight()) + Spacing.Padding; }
    // A cell of size frame pixels on the sheet with its extrusion on both sides.
    int64_t CellSpan(int64_t size) const
    {
        return std::max<int64_t>(size, 0) * Spacing.Scale + 2 * int64_t(Spacing.Extrude);
    }
};

// What a sheet of frames is made of, as a project, its file and the command
// line give it: the frames' count and size, frames per row, the border or
// crop rectangle, and the animation's interval and looping. Each of them
// embeds this one struct rather than a copy of its fields.
struct SheetSettings {
    int32_t FrameCount = 0;
    int32_t FrameWidth = 0, FrameHeight = 0;
    int32_t NoInRow = DefaultNoInRow;
    bool UseBorder = true;
    int32_t BorderWidth = 0;
    int32_t CropX = 0, CropY = 0, CropWidth = 1, CropHeight = 1;
    int32_t Interval = DefaultInterval;
    bool Loop = true;

    bool operator==(const SheetSettings&) const = default;

    // The border's rectangle within a frame, or the crop rectangle.
    Rect CropRect() const;
    // The grid of the frames in mode, with that rectangle.
    SheetShape ShapeFor(TViewMode mode) const;
};

// The sheet of count frames: cells of CellSpan, Padding apart, Margin around
// them. An empty sheet is 1 x 1.
SheetSize SheetSizeFor(const SheetShape& shape, int64_t count);

// Where the frame of cell index is drawn on the sheet (enlarged, without its
// extrusion), and the number of cells the sheet of count frames holds (the
// empty ones of its last row included).
Rect GridCell(const SheetShape& shape, int32_t index);
int32_t GridCellCount(const SheetShape& shape, int32_t count);

// Where a frame of width x height at index is drawn (Cell) and which of its
// pixels go there (Source, stretched into Cell when the sizes differ). A frame
// of the project's size has its grid cell; in the uncropped views one of
// another size is drawn at its own size, in a cell of that size.
struct FramePlacement {
    Rect Cell, Source;
};
FramePlacement PlaceFrame(const SheetShape& shape, int32_t index, int32_t width, int32_t height);

// True when the frame at index, of width x height, covers every pixel of its
// grid cell in a sheet of size, so that nothing needs clearing there first.
bool CoversGridCell(const SheetShape& shape, const SheetSize& size, int32_t index, int32_t width, int32_t height);

} // namespace mozek
