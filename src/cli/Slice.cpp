/*
 * Cuts a rectangle of one sheet image into a grid of equal tiles and writes them as frame files.
 * Slice first checks the numbers that need no image, then reads the sheet and checks the area
 * against its real size, and only then fills in the document that SliceSheet and WriteFrames work
 * from.
 */
#include "Cli.h"

#include "image/PngCodec.h"
#include "platform/Paths.h"

namespace mozek::cli {
namespace {

int Slice(const Args& a)
{
    const std::string dir = a.output();
    const std::string sheetPath = OneInput(a, "sheet");
    const auto perRow = a.number("--per-row"), rows = a.number("--rows");
    if (!perRow || !rows)
        throw UsageError("--per-row and --rows are needed");
    // Both are divisors further down, so zero must not get past here.
    if (*perRow < 1 || *rows < 1)
        throw UsageError("--per-row and --rows must be at least 1");
    const std::optional<int32_t> x = a.number("--x"), y = a.number("--y"), width = a.number("--width"),
                                 height = a.number("--height"), count = a.number("--count");
    if (x.value_or(0) < 0 || y.value_or(0) < 0)
        throw UsageError("--x and --y must not be negative");
    // Widened before multiplying: 100000 per row by 100000 rows is 10000000000, more than 32 bits
    // hold.
    const int64_t tiles = int64_t(*perRow) * *rows;
    if (count && (*count < 0 || *count > tiles))
        throw UsageError("--count must be between 0 and " + std::to_string(tiles) + " (--per-row x --rows)");

    mozek::ProjectDoc doc;
    doc.Sheet = FromInput(sheetPath, [&] { return mozek::ReadImageFile(sheetPath); });
    // The area, in 64 bits: it must lie inside the sheet, as the import panel keeps it.
    const int64_t sheetW = doc.Sheet.width(), sheetH = doc.Sheet.height();
    const int64_t left = x.value_or(0), top = y.value_or(0);
    // A width or height left out reaches from the start corner to the sheet's edge: a sheet 100
    // wide with --x 30 gives an area 70 wide.
    const int64_t areaW = width ? *width : sheetW - left, areaH = height ? *height : sheetH - top;
    if (left >= sheetW || top >= sheetH)
        throw UsageError("the area starts outside the sheet of " + std::to_string(sheetW) + " x " +
                         std::to_string(sheetH));
    // A zero or negative width or height passes this test, and is refused below because its tile
    // comes out smaller than 1.
    if (left + areaW > sheetW || top + areaH > sheetH)
        throw UsageError("the area " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(areaW) +
                         "," + std::to_string(areaH) + " does not lie inside the sheet of " + std::to_string(sheetW) +
                         " x " + std::to_string(sheetH));
    // Integer division drops the remainder: an area of 100 x 50 with 3 per row and 2 rows gives
    // tiles of 33 x 25, and one column of pixels is left over.
    const int64_t tileW = areaW / *perRow, tileH = areaH / *rows;
    if (tileW < 1 || tileH < 1)
        throw UsageError("the area holds no tile of at least 1 x 1 pixels");
    const int64_t frames = count ? *count : tiles;
    // Asked while the count is still 64 bits wide, before it is narrowed to int32_t for the
    // document. The tile sizes fit already, being no larger than the sheet.
    if (!mozek::FramesFit(frames, int32_t(tileW), int32_t(tileH)))
        throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");

    doc.Importing = true;
    doc.ProjectName = a.value("--name").value_or(mozek::FileTitle(sheetPath));
    doc.FrameCount = int32_t(frames);
    doc.FrameWidth = int32_t(tileW);
    doc.FrameHeight = int32_t(tileH);
    doc.NoInRow = *perRow;
    // Needs the sheet, frame count, tile size and NoInRow set above; only the start corner is
    // passed in.
    doc.SliceSheet(int32_t(left), int32_t(top));
    WriteFrames(doc, dir, sheetPath);
    // A grid that does not divide the area is most often the wrong grid.
    if (areaW % *perRow != 0 || areaH % *rows != 0)
        Warn("the tiles are " + std::to_string(tileW) + " x " + std::to_string(tileH) + ": " +
             std::to_string(*perRow) + " to a row and " + std::to_string(*rows) + " rows do not divide the area of " +
             std::to_string(areaW) + " x " + std::to_string(areaH) + ", whose last " + std::to_string(areaW % *perRow) +
             " columns and " + std::to_string(areaH % *rows) + " rows of pixels are left out");
    return 0;
}

} // namespace

const Command SliceCommand = {
    R"(Usage: mozek-sheet slice --per-row N --rows R [--x X] [--y Y] [--width W]
                         [--height H] [--count C] [--name NAME] -o DIR SHEET
Cuts the area X,Y,W,H of a tiled bitmap, .bmp or PNG (default: from X,Y to the
right and bottom edges) into N x R tiles (W and H rounded down to whole tiles)
and writes the first C of them (default N x R, at most N x R) as
DIR/NAME-000.bmp, DIR/NAME-001.bmp, ... The area must lie inside the bitmap.
NAME defaults to the sheet's file name without its extension. The number has
three digits, as in the program; a name that comes round again, or that is no
plain file name, gets a safe unique file name (see unpack).
)",
    {"-o", "--per-row", "--rows", "--x", "--y", "--width", "--height", "--count", "--name"},
    {},
    Slice,
};

} // namespace mozek::cli
