#pragma once
// Import of a tiled bitmap: the grid of equal tiles the user states over it, the
// checks of the import panel's fields and its spin steps. The panel reads and
// writes its fields; every rule is here.
#include "image/Bitmap.h"
#include "image/OutlineMask.h"

#include <cstdint>
#include <optional>

namespace mozek {

// The area of the tiled bitmap that is cut into frames, and its tiles.
struct ImportGrid {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    int32_t NoInRow = 0, NoOfRows = 0;

    bool operator==(const ImportGrid&) const = default;

    // Width and Height rounded down to whole tiles. A count below 1 cannot divide,
    // so it leaves its extent as it is.
    ImportGrid Rounded() const;
    // One tile; 0 while its count is below 1.
    int32_t TileWidth() const;
    int32_t TileHeight() const;
    // How many tiles the grid has.
    int64_t Tiles() const { return int64_t(NoInRow) * NoOfRows; }
};

// Toggles every tile's outline on the sheet's outlines, so that drawing the same
// grid again takes it away. Nothing is drawn while a count or a tile size is
// below 1. Only the outline pixels inside the sheet are touched, and only the
// tiles that reach into it are visited.
void DrawTileGrid(OutlineMask& sheet, const ImportGrid& grid);

// The field checks. Each rule is applied once; a corrected value is not tested
// again. Each returns the field's value, corrected or as it was.
// No in row and No of rows: below 0 becomes 0.
int32_t CheckImportCount(int32_t count);
// X (partner Width) or Y (partner Height) against the image's width or height:
// past the far edge it is pulled back (and may go below 0), else below 0 is 0.
int32_t CheckImportOrigin(int32_t origin, int32_t size, int32_t extent);
// Width (partner X) or Height (partner Y): past the far edge it is cut back,
// else below 1 is 1.
int32_t CheckImportSize(int32_t size, int32_t origin, int32_t extent);
// No Frames: below 1 is 1, above the tiles of the grid it is that number.
int32_t CheckImportNoOfFrames(int32_t frames, int64_t tiles);

// The spin steps, from the values of the last Set: the new value, or nothing
// when it would leave the image or go below the lower limit (0 for X and Y,
// 1 for Width and Height).
std::optional<int32_t> StepImportOrigin(int32_t origin, int32_t step, int32_t size, int32_t extent);
std::optional<int32_t> StepImportSize(int32_t size, int32_t step, int32_t origin, int32_t extent);

// Refuses, with a text that names the field, a grid that cannot be cut into
// `frames` frames: a count below 1, an area narrower or lower than its tiles,
// a number of frames outside 1 .. the tiles, or more frames or pixels than a
// project holds (MaxFrames, MaxPixels).
void CheckImportCut(const ImportGrid& grid, int64_t frames);

} // namespace mozek
