/*
 * Works out where each frame goes on a tiled sheet and how large the sheet is, as plain arithmetic
 * with no stored state. Settings become a shape; the shape and a count give the sheet's size, and
 * the shape and an index give a frame's cell and source pixels. Sizes are computed in 64 bits and
 * returned unchecked, so CheckSheetSize belongs before any narrowing to 32 bits.
 */
#include "sheet/SheetLayout.h"
#include "Error.h"

#include <algorithm>
#include <string>

namespace mozek {

bool FramesFit(int64_t count, int32_t width, int32_t height)
{
    // Tested before the empty sizes, so too high a count is refused even when the frames have no
    // pixels.
    if (count > MaxFrames)
        return false;
    if (count <= 0 || width <= 0 || height <= 0)
        return true;
    // The cell is below 2^62 and checked before the count multiplies it.
    const int64_t cell = int64_t(width) * height;
    return cell <= MaxPixels && count * cell <= MaxPixels;
}

SheetSize ComputeSheetSize(int64_t count, int32_t perRow, int64_t cw, int64_t ch)
{
    if (count <= 0)
        return {1, 1};
    const int64_t n = perRow < 1 ? 1 : perRow;
    // A single short row narrows the sheet: at 7 per row, 3 cells of 10 x 10 give 30 x 10, but 8
    // give 70 x 20.
    if (count < n)
        return {count * cw, ch};
    return {n * cw, ch * ((count - 1) / n + 1)};
}

void CheckSheetSize(const SheetSize& size)
{
    const auto fits = [](int64_t v) { return v >= 0 && v <= MaxPixels; };
    // Dividing avoids a product that could overflow; the height test keeps a zero height from
    // dividing.
    if (!fits(size.Width) || !fits(size.Height) || (size.Height > 0 && size.Width > MaxPixels / size.Height))
        throw Error("The sheet would be too large (" + std::to_string(size.Width) + " x " +
                    std::to_string(size.Height) + " pixels)");
}

Rect BorderRect(int32_t width, int32_t height, int32_t border)
{
    return Rect{border, border, Clamp32(int64_t(width) - border), Clamp32(int64_t(height) - border)};
}

int32_t RowsFor(int32_t count, int32_t perRow)
{
    const int32_t n = perRow < 1 ? 1 : perRow;
    // Truncating division, as the file has always recorded it (1 for an empty project).
    return int32_t((int64_t(count) - 1) / n + 1);
}

SheetSize SheetSizeFor(const SheetShape& shape, int64_t count)
{
    if (count <= 0)
        return {1, 1};
    // Each cell with its extrusion, and padding only between cells: the plain
    // grid's size with every cell widened and the gaps and margins added.
    const SheetSize cells = ComputeSheetSize(count, shape.NoInRow, shape.CellSpan(shape.CellWidth()),
                                             shape.CellSpan(shape.CellHeight()));
    const int64_t perRow = std::max(shape.NoInRow, 1);
    const int64_t columns = std::min<int64_t>(count, perRow), rows = (count - 1) / perRow + 1;
    const SheetSpacing& s = shape.Spacing;
    // Ten cells spanning 32 x 32, 7 per row, with padding 2 and margin 1: 224 + 12 + 2 by 64 + 2 +
    // 2, so 238 x 68.
    return {cells.Width + (columns - 1) * s.Padding + 2 * int64_t(s.Margin),
            cells.Height + (rows - 1) * s.Padding + 2 * int64_t(s.Margin)};
}

namespace {

// The frame's rectangle in column col and row row of a grid of cells of
// w x h frame pixels.
Rect SpacedCell(const SheetShape& shape, int64_t col, int64_t row, int64_t w, int64_t h)
{
    const SheetSpacing& s = shape.Spacing;
    // The first cell's own extrusion lies between the margin and its pixels.
    const int64_t first = int64_t(s.Margin) + s.Extrude;
    const int64_t pitchX = shape.CellSpan(w) + s.Padding, pitchY = shape.CellSpan(h) + s.Padding;
    return RectWH(first + col * pitchX, first + row * pitchY, w * s.Scale, h * s.Scale);
}

} // namespace

Rect GridCell(const SheetShape& shape, int32_t index)
{
    return SpacedCell(shape, CellColumn(index, shape.NoInRow), CellRow(index, shape.NoInRow), shape.CellWidth(),
                      shape.CellHeight());
}

int32_t GridCellCount(const SheetShape& shape, int32_t count)
{
    const int32_t perRow = std::max(shape.NoInRow, 1);
    if (count <= 0)
        return 0;
    // Matches the sheet's width: 3 frames at 7 per row make 3 cells, 8 make 14.
    return count < perRow ? count : RowsFor(count, perRow) * perRow;
}

FramePlacement PlaceFrame(const SheetShape& shape, int32_t index, int32_t width, int32_t height)
{
    // The pitch comes from this frame's own size, so one of another size can land off the shape's
    // grid.
    if (shape.Mode != Cropped)
        return {SpacedCell(shape, CellColumn(index, shape.NoInRow), CellRow(index, shape.NoInRow), width, height),
                Rect{0, 0, width, height}};
    // The border follows this frame's size, while a crop rectangle stays fixed.
    return {GridCell(shape, index), shape.UseBorder ? BorderRect(width, height, shape.BorderWidth) : shape.Crop};
}

bool CoversGridCell(const SheetShape& shape, const SheetSize& size, int32_t index, int32_t width, int32_t height)
{
    const FramePlacement p = PlaceFrame(shape, index, width, height);
    return p.Cell == GridCell(shape, index) &&
           CopyMap(p.Cell, int32_t(size.Width), int32_t(size.Height), p.Source, width, height).Covers();
}

Rect SheetSettings::CropRect() const
{
    return UseBorder ? BorderRect(FrameWidth, FrameHeight, BorderWidth) : RectWH(CropX, CropY, CropWidth, CropHeight);
}

SheetShape SheetSettings::ShapeFor(TViewMode mode) const
{
    // Spacing keeps its defaults here, so room around the cells must be set on the result.
    SheetShape shape;
    shape.Mode = mode;
    shape.NoInRow = NoInRow;
    shape.FrameWidth = FrameWidth;
    shape.FrameHeight = FrameHeight;
    shape.UseBorder = UseBorder;
    shape.BorderWidth = BorderWidth;
    shape.Crop = CropRect();
    return shape;
}

} // namespace mozek
