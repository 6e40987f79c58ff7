/*
 * Computes equal tiles over an area of a bitmap, toggles their outlines and corrects the import
 * fields. The Check functions for single fields correct a value, the Step functions refuse one,
 * and CheckImportCut throws with the field named before a cut. Sums of coordinates are done in 64
 * bits, since two 32-bit fields can overflow when added.
 */
#include "project/ImportGrid.h"
#include "Error.h"
#include "sheet/SheetLayout.h"

#include <algorithm>
#include <string>

namespace mozek {

namespace {
// Rounded toward zero like the program's whole-number division; count >= 1, so
// the result never overflows.
int32_t WholeTiles(int32_t extent, int32_t count)
{
    // 100 pixels in 3 tiles: 100 / 3 is 33, times 3 gives 99, and the pixel left over falls
    // outside the grid.
    return count < 1 ? extent : extent / count * count;
}

int32_t Tile(int32_t extent, int32_t count)
{
    return count < 1 ? 0 : extent / count;
}

// The tiles first..last of a row or column of `count` tiles from origin that
// reach into 0..extent-1; last < first when none does.
std::pair<int64_t, int64_t> TilesInside(int64_t origin, int64_t tile, int64_t count, int64_t extent)
{
    // Tiles wholly before 0 are skipped: from -25 with tiles of 10, 25 / 10 gives 2, and tile 2
    // starts at -5. The caller must ensure tile >= 1.
    const int64_t first = origin >= 0 ? 0 : -origin / tile;
    // The division finds the tile holding the last pixel: origin 5, tile 10 and extent 32 give 26
    // / 10 = 2, unless count ends sooner.
    const int64_t last = origin >= extent ? -1 : std::min(count - 1, (extent - 1 - origin) / tile);
    return {first, last};
}

// A coordinate of a tile held within one pixel beyond the sheet: the outline
// pixels inside it stay the same, and the rectangle fits 32 bits.
int32_t Near(int64_t v, int32_t extent)
{
    // For an extent of 100, -40 becomes -1 and 500 becomes 101: an edge outside the sheet stays
    // outside.
    return int32_t(std::clamp<int64_t>(v, -1, int64_t(extent) + 1));
}
} // namespace

ImportGrid ImportGrid::Rounded() const
{
    ImportGrid g = *this;
    g.Width = WholeTiles(Width, NoInRow);
    g.Height = WholeTiles(Height, NoOfRows);
    return g;
}

int32_t ImportGrid::TileWidth() const
{
    return Tile(Width, NoInRow);
}

int32_t ImportGrid::TileHeight() const
{
    return Tile(Height, NoOfRows);
}

void DrawTileGrid(OutlineMask& sheet, const ImportGrid& grid)
{
    const int64_t tw = grid.TileWidth(), th = grid.TileHeight();
    if (tw < 1 || th < 1)
        return;
    const auto [c0, c1] = TilesInside(grid.X, tw, grid.NoInRow, sheet.width());
    const auto [r0, r1] = TilesInside(grid.Y, th, grid.NoOfRows, sheet.height());
    for (int64_t r = r0; r <= r1; ++r) {
        const int64_t top = grid.Y + r * th;
        for (int64_t c = c0; c <= c1; ++c) {
            const int64_t left = grid.X + c * tw;
            sheet.toggleRect(Rect{Near(left, sheet.width()), Near(top, sheet.height()),
                                     Near(left + tw, sheet.width()), Near(top + th, sheet.height())});
        }
    }
}

int32_t CheckImportCount(int32_t count)
{
    return count < 0 ? 0 : count;
}

int32_t CheckImportOrigin(int32_t origin, int32_t size, int32_t extent)
{
    // Origin 90 with size 20 in 100 gives 80; size 120 gives -20, which is returned without the
    // test below.
    if (int64_t(origin) + size > extent)
        return int32_t(int64_t(extent) - size);
    return origin < 0 ? 0 : origin;
}

int32_t CheckImportSize(int32_t size, int32_t origin, int32_t extent)
{
    // Size 50 from origin 70 in 100 becomes 30. An origin at or beyond the extent gives zero or
    // less, returned as it is.
    if (int64_t(size) + origin > extent)
        return int32_t(int64_t(extent) - origin);
    return size < 1 ? 1 : size;
}

int32_t CheckImportNoOfFrames(int32_t frames, int64_t tiles)
{
    if (frames < 1)
        return 1;
    // 12 frames on 4 x 2 tiles become 8. With no tiles the result is 0, and the max keeps a hugely
    // negative product within 32 bits.
    return frames > tiles ? int32_t(std::max<int64_t>(tiles, INT32_MIN)) : frames;
}

std::optional<int32_t> StepImportOrigin(int32_t origin, int32_t step, int32_t size, int32_t extent)
{
    const int64_t v = int64_t(origin) + step;
    if (v >= 0 && v + size <= extent)
        return int32_t(v);
    return std::nullopt;
}

std::optional<int32_t> StepImportSize(int32_t size, int32_t step, int32_t origin, int32_t extent)
{
    const int64_t v = int64_t(size) + step;
    if (v >= 1 && v + origin <= extent)
        return int32_t(v);
    return std::nullopt;
}

void CheckImportCut(const ImportGrid& grid, int64_t frames)
{
    auto atLeast = [](const char* field, int64_t least, int64_t value, const char* why = "") {
        return Error(std::string(field) + " must be at least " + std::to_string(least) + why + ", not " +
                     std::to_string(value));
    };
    // The counts are tested first, because a count below 1 makes the tile size 0 and the message
    // would then name the width or height instead.
    if (grid.NoInRow < 1)
        throw atLeast("No in row", 1, grid.NoInRow);
    if (grid.NoOfRows < 1)
        throw atLeast("No of rows", 1, grid.NoOfRows);
    if (grid.TileWidth() < 1)
        throw atLeast("Width", grid.NoInRow, grid.Width, " (a pixel for each tile in a row)");
    if (grid.TileHeight() < 1)
        throw atLeast("Height", grid.NoOfRows, grid.Height, " (a pixel for each row)");
    if (frames < 1)
        throw atLeast("No Frames", 1, frames);
    if (frames > grid.Tiles())
        throw Error("No Frames must be at most " + std::to_string(grid.Tiles()) + ", the tiles of the grid, not " +
                    std::to_string(frames));
    if (frames > MaxFrames)
        throw Error("Too many frames (" + std::to_string(frames) + "); one import cuts at most " +
                    std::to_string(MaxFrames));
    const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
    if (!FramesFit(frames, tw, th))
        throw Error("The frames would be too large (" + std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
                    " of " + std::to_string(tw) + " x " + std::to_string(th) + " pixels)");
}

} // namespace mozek
