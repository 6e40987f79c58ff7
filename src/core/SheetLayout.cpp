/*
 * Works out where each frame goes on a tiled sheet, how large the sheet becomes and whether that
 * size is allowed. PlaceFrame pairs a destination cell with the part of the frame that fills it,
 * and CoversGridCell checks such a pair against the sheet. Sizes are computed in 64 bits, so a
 * caller can pass a result to CheckSheetSize before anything narrows it to 32 bits.
 */
#include "SheetLayout.h"
#include "Error.h"

#include <algorithm>
#include <string>

namespace mozek {

bool FramesFit(int64_t count, int32_t width, int32_t height)
{
    // This limit comes first, so too many frames are refused even when they have no pixels.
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
    // An unfilled first row narrows the sheet: 3 cells at 5 per row are 3 * cw wide. With 7 cells
    // at 3 per row, (7 - 1) / 3 + 1 gives 3 rows.
    if (count < n)
        return {count * cw, ch};
    return {n * cw, ch * ((count - 1) / n + 1)};
}

void CheckSheetSize(const SheetSize& size)
{
    const auto fits = [](int64_t v) { return v >= 0 && v <= MaxPixels; };
    // Dividing the limit by the height avoids a product that could overflow, and the height test
    // before it prevents a division by zero.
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
    return ComputeSheetSize(count, shape.NoInRow, std::max<int64_t>(shape.CellWidth(), 0),
                            std::max<int64_t>(shape.CellHeight(), 0));
}

Rect GridCell(const SheetShape& shape, int32_t index)
{
    const int64_t cw = shape.CellWidth(), ch = shape.CellHeight();
    return RectWH(CellColumn(index, shape.NoInRow) * cw, CellRow(index, shape.NoInRow) * ch, cw, ch);
}

int32_t GridCellCount(const SheetShape& shape, int32_t count)
{
    const int32_t perRow = std::max(shape.NoInRow, 1);
    if (count <= 0)
        return 0;
    // Once one row is full, the empty cells ending the last row count too: 7 frames at 3 per row
    // give 9 cells, but 2 frames give 2.
    return count < perRow ? count : RowsFor(count, perRow) * perRow;
}

FramePlacement PlaceFrame(const SheetShape& shape, int32_t index, int32_t width, int32_t height)
{
    if (shape.Mode != Cropped) {
        const Rect whole{0, 0, width, height};
        return {RectWH(CellColumn(index, shape.NoInRow) * int64_t(width),
                       CellRow(index, shape.NoInRow) * int64_t(height), width, height),
                whole};
    }
    return {GridCell(shape, index), shape.UseBorder ? BorderRect(width, height, shape.BorderWidth) : shape.Crop};
}

bool CoversGridCell(const SheetShape& shape, const SheetSize& size, int32_t index, int32_t width, int32_t height)
{
    const FramePlacement p = PlaceFrame(shape, index, width, height);
    // In Cropped mode the cells match by construction. Otherwise the cell comes from this frame's
    // own size, so a frame that would land off the shape's grid is refused before its copy is
    // examined.
    return p.Cell == GridCell(shape, index) &&
           CopyMap(p.Cell, int32_t(size.Width), int32_t(size.Height), p.Source, width, height).Covers();
}

} // namespace mozek
