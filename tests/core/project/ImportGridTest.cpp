/*
 * Checks how an import grid is rounded, limited, drawn and finally cut into frames. The arithmetic
 * is tested on plain numbers first, then the drawn outlines are compared with a slow
 * pixel-by-pixel model, and last a document goes through setting a grid and cutting it. Outlines
 * live in a mask apart from the sheet and toggle pixels, so drawing the same grid twice removes
 * it. In the document tests a grid has to be set before the cut, and a refused cut must leave the
 * document still importing with its grid in place.
 */
#include "CoreFixtures.h"
#include "Error.h"
#include "platform/Numbers.h"
#include "project/ImportGrid.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace mozek;

namespace {

// A tiled bitmap whose every pixel differs from its neighbours.
Bitmap Picture(int w, int h)
{
    // Colours vary from pixel to pixel, so a tile cut one pixel off would not compare equal.
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, FramePixel(7, x, y));
    return b;
}

// Rounds towards minus infinity, where C++ division rounds towards zero. With b = 32, a = -1 gives
// -((1 + 31) / 32) = -1. Plain division would give 0 and count pixels left of the grid as its
// first column. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The grid worked out pixel by pixel: a pixel is inverted when it lies on the
// edge of a tile of the grid and on the dotted half of the checkerboard.
Bitmap ExpectedGrid(const Bitmap& picture, const ImportGrid& g)
{
    Bitmap b = picture;
    // Without a whole pixel per tile there is nothing to outline. Leaving here also keeps zero and
    // negative divisors away from FloorDiv.
    const int64_t tw = g.TileWidth(), th = g.TileHeight();
    if (tw < 1 || th < 1)
        return b;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            // Widened to 64 bits because the far grids have origins near -2000000000. For X 16 and
            // tiles 50 wide, x = 65 gives column 0, whose right edge is 16 + 49 = 65, and x = 66
            // starts column 1.
            const int64_t c = FloorDiv(x - int64_t(g.X), tw), r = FloorDiv(y - int64_t(g.Y), th);
            // The checkerboard follows image coordinates, not the grid's origin, so moving the
            // grid does not shift the dots.
            if (c < 0 || c >= g.NoInRow || r < 0 || r >= g.NoOfRows || ((x + y) & 1))
                continue;
            const int64_t left = g.X + c * tw, top = g.Y + r * th;
            // One condition covers all four edges, so a corner pixel is inverted once; two
            // crossing lines would cancel there. The XOR flips the colour bits and leaves the top
            // byte alone.
            if (x == left || x == left + tw - 1 || y == top || y == top + th - 1)
                b.setPixel(x, y, b.pixel(x, y) ^ 0x00FFFFFFu);
        }
    return b;
}

// An empty result means the cut was accepted. Exceptions of other kinds pass through and fail the
// test.
std::string CutError(const ImportGrid& g, int64_t frames)
{
    try {
        CheckImportCut(g, frames);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// A project importing walk.bmp, a 256 x 96 tiled bitmap.
class ImportDoc : public TestDoc {
public:
    ImportDoc()
    {
        Sheet = Picture(256, 96);
        Importing = true;
        // CutImport puts this in front of the frame numbers, as in walk-004.
        ProjectName = "walk";
    }
};

} // namespace

TEST(ImportGridTest, RoundingAndTiles)
{
    struct Case {
        ImportGrid in;
        // An extent shrinks to a multiple of its count: 250 / 8 = 31, so 31 * 8 = 248. Division
        // rounds towards zero, so -250 becomes -248. Counts below 1 must not be divided by:
        // INT32_MIN / -1 does not even fit 32 bits.
        int32_t width, height, tw, th;
    } cases[] = {
        {{0, 0, 256, 96, 8, 3}, 256, 96, 32, 32},
        {{0, 0, 250, 96, 8, 3}, 248, 96, 31, 32},
        {{0, 0, 7, 2, 8, 3}, 0, 0, 0, 0},
        // A count of 0 divides nothing: the extent stays, there are no tiles.
        {{0, 0, 250, 95, 0, 3}, 250, 93, 0, 31},
        {{0, 0, 250, 95, 8, 0}, 248, 95, 31, 0},
        {{0, 0, INT32_MIN, INT32_MAX, -1, 1}, INT32_MIN, INT32_MAX, 0, INT32_MAX},
        {{0, 0, -250, 96, 8, 3}, -248, 96, -31, 32},
    };
    for (const Case& c : cases) {
        const ImportGrid r = c.in.Rounded();
        EXPECT_EQ(r.Width, c.width) << c.in.Width << "/" << c.in.NoInRow;
        EXPECT_EQ(r.Height, c.height) << c.in.Height << "/" << c.in.NoOfRows;
        EXPECT_EQ(r.TileWidth(), c.tw);
        EXPECT_EQ(r.TileHeight(), c.th);
        // A rounded grid is already a multiple of its counts, so rounding again must change
        // nothing.
        EXPECT_EQ(r.Rounded(), r);
    }
}

TEST(ImportGridTest, FieldChecksApplyEachRuleOnce)
{
    // On an image 256 pixels wide.
    struct Case {
        const char* what;
        // The lower limit is applied before the upper one and not again afterwards. X 10 with
        // Width 300 therefore ends at 256 - 300 = -44 rather than 0, and Width 10 at X 300 also
        // ends at -44. With both values at INT32_MAX, their sum would overflow 32 bits.
        int32_t got, want;
    } cases[] = {
        {"No in row -3", CheckImportCount(-3), 0},
        {"No in row 0", CheckImportCount(0), 0},
        {"No in row 8", CheckImportCount(8), 8},
        {"X 200, Width 100", CheckImportOrigin(200, 100, 256), 156},
        {"X -5, Width 10", CheckImportOrigin(-5, 10, 256), 0},
        {"X 10, Width 300: pulled back below 0", CheckImportOrigin(10, 300, 256), -44},
        {"X 156, Width 100", CheckImportOrigin(156, 100, 256), 156},
        {"X max, Width max", CheckImportOrigin(INT32_MAX, INT32_MAX, 256), 256 - INT32_MAX},
        {"Width 300, X 0", CheckImportSize(300, 0, 256), 256},
        {"Width 0, X 0", CheckImportSize(0, 0, 256), 1},
        {"Width -5, X 10", CheckImportSize(-5, 10, 256), 1},
        {"Width 100, X 200", CheckImportSize(100, 200, 256), 56},
        {"Width 10, X 300: cut back below 1", CheckImportSize(10, 300, 256), -44},
        {"No Frames 30 of 24", CheckImportNoOfFrames(30, 24), 24},
        {"No Frames 0 of 24", CheckImportNoOfFrames(0, 24), 1},
        {"No Frames -4 of 24", CheckImportNoOfFrames(-4, 24), 1},
        {"No Frames 5 of 24", CheckImportNoOfFrames(5, 24), 5},
        {"No Frames 5 of no tiles", CheckImportNoOfFrames(5, 0), 0},
        {"No Frames 5 of a huge grid", CheckImportNoOfFrames(5, int64_t(1) << 40), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ImportGridTest, SpinStepsStayInsideTheImage)
{
    // An empty optional stands for a refused step, which is different from a step of 0 that
    // returns the value unchanged.
    const std::optional<int32_t> none;
    struct Case {
        const char* what;
        // A step is refused if its result breaks a limit, even when it moves closer to the image:
        // X 200 down gives 199 + 100 = 299, still past 256. Width 240 up by 8 at X 9 would reach
        // 257, and Width 8 down by 8 would reach 0.
        std::optional<int32_t> got, want;
    } cases[] = {
        {"X 0 down", StepImportOrigin(0, -1, 100, 256), none},
        {"X 0 up", StepImportOrigin(0, +1, 100, 256), 1},
        {"X 156 up with Width 100", StepImportOrigin(156, +1, 100, 256), none},
        {"X 155 up with Width 100", StepImportOrigin(155, +1, 100, 256), 156},
        {"X past the edge already, down", StepImportOrigin(200, -1, 100, 256), none},
        {"Width 248 up by 8", StepImportSize(248, 8, 0, 256), 256},
        {"Width 256 up by 8", StepImportSize(256, 8, 0, 256), none},
        {"Width 8 down by 8", StepImportSize(8, -8, 0, 256), none},
        {"Width 16 down by 8", StepImportSize(16, -8, 0, 256), 8},
        {"Width 240 up by 8 at X 9", StepImportSize(240, 8, 9, 256), none},
        {"Width max up", StepImportSize(INT32_MAX, 1, 0, 256), none},
        {"Width up by a count of 0", StepImportSize(96, 0, 0, 256), 96},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ImportGridTest, GridOutlinesEveryTileAndDrawingItAgainRestores)
{
    const Bitmap picture = Picture(256, 96);
    // The two huge grids do overlap the picture. The first has tiles 2 wide and ends at x = 1000,
    // the second has tiles 3 high and ends at y = 100000000. Walking all their tiles would take
    // far too long.
    const ImportGrid grids[] = {
        {0, 0, 256, 96, 8, 3},
        {16, 8, 200, 80, 4, 2},
        // Partly outside the image, on every side.
        {-40, -30, 320, 150, 5, 3},
        // Tiles of one pixel: every pixel is an outline.
        {0, 0, 256, 96, 256, 96},
        {3, 5, 9, 7, 9, 7},
        // Far more tiles than the image holds: only those inside are visited.
        {-1999999000, 0, 2000000000, 96, 1000000000, 3},
        {0, -2000000000, 256, 2100000000, 8, 700000000},
        // No tiles: a count of 0, a count below 0, tiles narrower than a pixel.
        {0, 0, 256, 96, 0, 3},
        {0, 0, 256, 96, 8, -3},
        {0, 0, 5, 96, 8, 3},
        // Wholly outside.
        {300, 0, 64, 96, 2, 3},
        {0, -200, 256, 96, 8, 3},
    };
    for (const ImportGrid& g : grids) {
        OutlineMask m;
        m.reset(picture.width(), picture.height());
        DrawTileGrid(m, g);
        EXPECT_TRUE(m.invertedOnto(picture) == ExpectedGrid(picture, g))
            << g.X << "," << g.Y << " " << g.Width << "x" << g.Height << " " << g.NoInRow << "x" << g.NoOfRows;
        // Drawing toggles the mask, so a second pass with the same grid has to cancel the first
        // exactly, including at corners and on one-pixel tiles.
        DrawTileGrid(m, g);
        EXPECT_TRUE(m.invertedOnto(picture) == picture);
    }
    OutlineMask empty;
    // A mask that was never given a size has to accept a grid and stay empty.
    DrawTileGrid(empty, grids[0]);
    EXPECT_TRUE(empty.empty());
}

TEST(ImportGridTest, CutRefusalsNameTheField)
{
    const ImportGrid ok{0, 0, 256, 96, 8, 3};
    struct Case {
        ImportGrid g;
        // Held in 64 bits like the tile count. The case with 4096 x 2048 tiles has 8388608 of
        // them, so asking for 4194305 frames stays within the grid and only the frame limit
        // refuses it. In the last case each tile is 2^30 / 4 = 268435456 pixels wide.
        int64_t frames;
        std::string error;
    } cases[] = {
        {ok, 24, ""},
        {ok, 1, ""},
        {{0, 0, 256, 96, 0, 3}, 24, "No in row must be at least 1, not 0"},
        {{0, 0, 256, 96, 8, -2}, 24, "No of rows must be at least 1, not -2"},
        {{0, 0, 5, 96, 8, 3}, 1, "Width must be at least 8 (a pixel for each tile in a row), not 5"},
        {{0, 0, 256, 2, 8, 3}, 1, "Height must be at least 3 (a pixel for each row), not 2"},
        {ok, 0, "No Frames must be at least 1, not 0"},
        {ok, -7, "No Frames must be at least 1, not -7"},
        {ok, 30, "No Frames must be at most 24, the tiles of the grid, not 30"},
        // The frame limit of project files and mozek-sheet: what opens from one can be imported.
        {{0, 0, 16384, 16384, 2048, 1024}, int64_t(1) << 21, ""},
        {{0, 0, 16384, 16384, 4096, 2048}, (int64_t(1) << 22) + 1,
         "Too many frames (4194305); one import cuts at most 4194304"},
        {{0, 0, INT32_MAX, INT32_MAX, 1, 1}, 1, "The frames would be too large (1 frame of 2147483647 x 2147483647 pixels)"},
        {{0, 0, 1 << 30, 1, 4, 1}, 2, "The frames would be too large (2 frames of 268435456 x 1 pixels)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutError(c.g, c.frames), c.error) << c.error;
}

TEST(ImportGridTest, ImportOfAWalkCycleCutsTwentyFourNamedFrames)
{
    ImportDoc d;
    // A copy taken before the grid is set, as the reference for both the outlines and the cut
    // tiles.
    const Bitmap picture = d.Sheet;
    d.SetImportGrid({0, 0, 256, 96, 8, 3});
    EXPECT_TRUE(d.ImportGridDrawn);
    EXPECT_EQ(d.sheetChanges, 1);
    EXPECT_TRUE(d.Outlines.invertedOnto(d.Sheet) == ExpectedGrid(picture, d.ImportArea()));

    d.CutImport(24);
    EXPECT_FALSE(d.Importing);
    EXPECT_TRUE(d.Modified);
    EXPECT_EQ(d.FrameCount, 24);
    ASSERT_EQ(d.Frames.size(), 24u);
    EXPECT_EQ(d.FrameWidth, 32);
    EXPECT_EQ(d.FrameHeight, 32);
    EXPECT_EQ(d.NoOfRows, 3);
    // The tiles per row were the bitmap's; the project keeps its own layout.
    EXPECT_EQ(d.NoInRow, 7);
    for (int i = 0; i < 24; ++i) {
        const TXBitmap& f = *d.Frames[size_t(i)];
        EXPECT_EQ(f.Name, "walk-" + PadNumber(i, 3));
        Bitmap tile(32, 32);
        // Tiles are numbered along each row and then down: frame 10 lies in column 10 % 8 = 2 and
        // row 10 / 8 = 1, so it is cut at 64, 32.
        tile.copyRect(Rect{0, 0, 32, 32}, picture, RectWH(i % 8 * 32, i / 8 * 32, 32, 32));
        // Cut from the picture without its grid.
        EXPECT_TRUE(static_cast<const Bitmap&>(f) == tile) << f.Name;
    }
}

TEST(ImportGridTest, SetRoundsRedrawsOnceAndOkCutsWhatIsAsked)
{
    ImportDoc d;
    const Bitmap picture = d.Sheet;
    d.SetImportGrid({0, 0, 250, 96, 8, 3});
    EXPECT_EQ(d.ImportWidth, 248);
    d.SetImportGrid({16, 8, 200, 80, 4, 2});
    // Replacing a grid takes the old outline away and draws the new one, yet reports a single
    // sheet change for each call.
    EXPECT_EQ(d.sheetChanges, 2);
    // The grid of the first Set is gone: only the second one shows.
    EXPECT_TRUE(d.Outlines.invertedOnto(d.Sheet) == ExpectedGrid(picture, d.ImportArea()));

    // The area holds 4 * 2 = 8 tiles of 50 x 40, so asking for 5 stops in the second row.
    d.CutImport(5);
    ASSERT_EQ(d.FrameCount, 5);
    EXPECT_EQ(d.FrameWidth, 50);
    EXPECT_EQ(d.FrameHeight, 40);
    // Frame 4 starts the second row of the area.
    Bitmap tile(50, 40);
    // Frame 4 is column 0 of row 1: x stays at 16 and y is 8 + 40 = 48.
    tile.copyRect(Rect{0, 0, 50, 40}, picture, RectWH(16, 48, 50, 40));
    EXPECT_TRUE(static_cast<const Bitmap&>(*d.Frames[4]) == tile);
    EXPECT_EQ(d.Frames[4]->Name, "walk-004");
}

TEST(ImportGridTest, ACountOfZeroDrawsNoGridAndIsNotCut)
{
    ImportDoc d;
    const Bitmap picture = d.Sheet;
    d.SetImportGrid({0, 0, 256, 96, 8, 3});
    d.SetImportGrid({0, 0, 256, 96, 0, 3});
    // The flag tells that a grid was set, not that outlines are visible. The earlier grid must be
    // gone from the mask all the same.
    EXPECT_TRUE(d.ImportGridDrawn);
    EXPECT_EQ(d.ImportWidth, 256);
    EXPECT_TRUE(d.Outlines.invertedOnto(d.Sheet) == picture);

    // The refusal has to come before anything changes: the import stays open, no frame is added
    // and the project is not marked as modified.
    EXPECT_THROW(d.CutImport(24), Error);
    EXPECT_TRUE(d.Importing);
    EXPECT_FALSE(d.Modified);
    EXPECT_EQ(d.FrameCount, 0);
    EXPECT_EQ(d.Frames.size(), 0u);
    EXPECT_TRUE(d.Outlines.invertedOnto(d.Sheet) == picture);

    // A refused cut leaves the grid that was drawn.
    d.SetImportGrid({0, 0, 256, 96, 8, 3});
    const Bitmap withGrid = d.Outlines.invertedOnto(d.Sheet);
    // One more than the 24 tiles is enough to be refused.
    EXPECT_THROW(d.CutImport(25), Error);
    EXPECT_TRUE(d.ImportGridDrawn);
    EXPECT_TRUE(d.Outlines.invertedOnto(d.Sheet) == withGrid);
}
