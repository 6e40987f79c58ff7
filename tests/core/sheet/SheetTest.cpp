/*
 * Builds small documents in memory and compares sheet sizes, cell rectangles and single pixels
 * with values worked out by hand. Most frames are filled through FramePixel, which takes a frame
 * number counted from 1 and a position, so a pixel read from the sheet shows which frame and which
 * spot it came from. Settings are written straight into the document's fields, then RedrawSheet,
 * SetViewMode, ExportSheet or SliceSheet acts on them. The export tests read the written files
 * back, and the slicing tests go the other way, from a sheet to frames.
 */
#include "CoreFixtures.h"
#include "Error.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace mozek;
namespace fs = std::filesystem;

namespace {

struct SizeCase {
    int frames, perRow, w, h;
    TViewMode mode;
    // When set, a cropped cell is the frame less border on all four sides; otherwise crop gives
    // the cell. UnCropped and Preview keep whole frames: a border of 5 in Preview still gives 224
    // x 48.
    bool useBorder;
    int border;
    Rect crop;
    // The expected sheet: columns in use times cell width, by rows times cell height. Eight 32 x
    // 24 frames, four per row, border 3: cells of 26 x 18, so 4 * 26 = 104 by 2 * 18 = 36.
    int sheetW, sheetH;
};

} // namespace

TEST(Sheet, SizesOfTheThreeViewModes)
{
    // No frames give a 1 x 1 sheet in each mode. With fewer frames than a row holds, the width
    // follows the frames: 5 * 32 = 160, not 7 * 32. Width and height are held at zero separately,
    // so a crop of -4 x 3 gives 0 x 6.
    const SizeCase cases[] = {
        {0, 7, 32, 24, UnCropped, true, 0, {}, 1, 1},
        {0, 7, 32, 24, Cropped, true, 3, {}, 1, 1},
        {0, 7, 32, 24, Preview, true, 0, {}, 1, 1},
        {5, 7, 32, 24, UnCropped, true, 0, {}, 160, 24},
        {8, 7, 32, 24, UnCropped, true, 0, {}, 224, 48},
        {8, 7, 32, 24, Preview, true, 5, {}, 224, 48},
        {7, 7, 32, 24, UnCropped, true, 0, {}, 224, 24},
        {8, 4, 32, 24, Cropped, true, 3, {}, 104, 36},
        {3, 7, 32, 24, Cropped, false, 0, RectWH(4, 2, 10, 8), 30, 8},
        {9, 1, 10, 10, Cropped, false, 0, RectWH(0, 0, 3, 2), 3, 18},
        // Cells of zero or less never crash; they give an empty sheet.
        {4, 2, 10, 10, Cropped, true, 5, {}, 0, 0},
        {4, 2, 10, 10, Cropped, true, 9, {}, 0, 0},
        {4, 2, 10, 10, Cropped, false, 0, RectWH(2, 2, -4, 3), 0, 6},
        // A frames-per-row below 1 is laid out as one per row.
        {3, 0, 10, 10, UnCropped, true, 0, {}, 10, 30},
        {3, -4, 10, 10, UnCropped, true, 0, {}, 10, 30},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, " << c.perRow << " per row, mode " << int(c.mode));
        TestDoc d;
        d.addFrames(c.frames, c.w, c.h);
        d.NoInRow = c.perRow;
        d.UseBorder = c.useBorder;
        d.BorderWidth = c.border;
        d.CropX = c.crop.Left;
        d.CropY = c.crop.Top;
        d.CropWidth = c.crop.width();
        d.CropHeight = c.crop.height();
        d.ViewMode = c.mode;
        // The fields above are set without any redraw, so the sheet has to be composed here before
        // its size is read.
        d.RedrawSheet();
        EXPECT_EQ(d.Sheet.width(), c.sheetW);
        EXPECT_EQ(d.Sheet.height(), c.sheetH);
    }
}

TEST(Sheet, FramesLandInTheirCells)
{
    TestDoc d;
    d.addFrames(8, 32, 24);
    d.RedrawSheet();
    // Frame 9 of the grid would be at (64, 24); here frame 7 sits at column 0, row 1.
    EXPECT_EQ(d.Frames[7]->CellRect, (Rect{0, 24, 32, 48}));
    // Sheet row 30 is row 6 of the second row of cells, as 30 - 24 = 6. The 8 is frame index 7
    // counted from 1.
    EXPECT_EQ(d.Sheet.pixel(5, 30), FramePixel(8, 5, 6));
    // Column 1 of the second row has no frame: only index 7 falls in that row.
    EXPECT_EQ(d.Sheet.pixel(40, 30), White);
    EXPECT_EQ(d.Sheet.pixel(223, 47), White);

    // The cell number is passed in and need not be the frame's own index, nor below the frame
    // count: 9 is column 2, row 1 at seven per row.
    d.Frames[0]->PlaceInCell(9, d.SheetShapeFor(d.ViewMode));
    EXPECT_EQ(d.Frames[0]->CellRect, (Rect{64, 24, 96, 48}));

    d.ViewMode = Cropped;
    d.BorderWidth = 2;
    // The shape is asked for again because mode and border have changed. Cells are now 28 x 20, so
    // column 2 starts at 56 and row 1 at 20.
    d.Frames[0]->PlaceInCell(9, d.SheetShapeFor(d.ViewMode));
    EXPECT_EQ(d.Frames[0]->CellRect, (Rect{56, 20, 84, 40}));

    d.NoInRow = 4;
    d.BorderWidth = 3;
    d.RedrawSheet();
    // Index 5 at four per row is column 1, row 1, with cells of 26 x 18. The cell's corners show
    // frame pixels (3, 3) and (3 + 25, 3 + 17), just inside the border.
    EXPECT_EQ(d.Frames[5]->CellRect, (Rect{26, 18, 52, 36}));
    EXPECT_EQ(d.Sheet.pixel(26, 18), FramePixel(6, 3, 3));
    EXPECT_EQ(d.Sheet.pixel(51, 35), FramePixel(6, 28, 20));
}

TEST(Sheet, InPlaceDrawCopiesTheCropToTheSamePlace)
{
    TestDoc d;
    d.addFrames(1, 32, 24);
    d.ViewMode = Cropped;
    d.UseBorder = false;
    d.CropX = 4;
    d.CropY = 3;
    d.CropWidth = 10;
    d.CropHeight = 8;
    // DrawToSheet is called directly here, so the sheet gets the size of a whole frame by hand.
    d.Sheet.resize(32, 24);
    d.Frames[0]->DrawToSheet(d.Sheet, true, 0, d.SheetShapeFor(d.ViewMode));
    // In place, the cell is the crop at its own coordinates, not moved to the origin. Right and
    // bottom are exclusive: 4 + 10 = 14, so x = 13 is the last column copied and 14 stays white.
    EXPECT_EQ(d.Frames[0]->CellRect, (Rect{4, 3, 14, 11}));
    EXPECT_EQ(d.Sheet.pixel(4, 3), FramePixel(1, 4, 3));
    EXPECT_EQ(d.Sheet.pixel(13, 10), FramePixel(1, 13, 10));
    EXPECT_EQ(d.Sheet.pixel(3, 3), White);
    EXPECT_EQ(d.Sheet.pixel(14, 10), White);
}

TEST(Sheet, AFrameOfAnotherSizeIsStretchedIntoItsCroppedCell)
{
    TestDoc d;
    d.addFrames(1, 8, 8);
    d.addFrames(1, 16, 16);
    d.ViewMode = Cropped;
    d.BorderWidth = 1;
    d.RedrawSheet();
    // The cells follow the 8 x 8 frame, 8 - 2 * 1 = 6 a side, and the larger frame does not widen
    // them.
    EXPECT_EQ(d.Sheet.width(), 12);
    EXPECT_EQ(d.Sheet.height(), 6);
    // The big frame's 14 x 14 inside is squeezed into a 6 x 6 cell.
    EXPECT_EQ(d.Sheet.pixel(6, 0), FramePixel(2, 1, 1));
    // Source positions are rounded down: 5 * 14 / 6 is 11, plus the border of 1 gives frame pixel
    // (12, 12).
    EXPECT_EQ(d.Sheet.pixel(11, 5), FramePixel(2, 1 + 5 * 14 / 6, 1 + 5 * 14 / 6));
}

TEST(Sheet, PreviewOutlinesComeAndGoWithoutTrace)
{
    TestDoc d;
    d.addFrames(5, 12, 10);
    d.NoInRow = 3;
    d.BorderWidth = 2;
    d.RedrawSheet();
    const Bitmap uncropped = d.Sheet;

    // The count is taken first so that a needless redraw shows, even one that would leave the same
    // pixels.
    const int before = d.sheetChanges;
    d.SetViewMode(UnCropped);
    EXPECT_EQ(d.sheetChanges, before) << "the same mode does nothing";

    d.SetViewMode(Preview);
    EXPECT_TRUE(d.Sheet == uncropped) << "the outlines are shown over the sheet, not drawn into it";
    // The outline runs along the inside of the crop of frame 4 (cell 12, 10).
    const Bitmap shown = d.Outlines.invertedOnto(d.Sheet);
    // The mask inverts the three colour bytes and leaves the alpha byte alone.
    EXPECT_EQ(shown.pixel(12 + 2, 10 + 2), uncropped.pixel(14, 12) ^ 0x00FFFFFFu);
    EXPECT_EQ(shown.pixel(12 + 3, 10 + 2), uncropped.pixel(15, 12));
    EXPECT_TRUE(d.Outlines.at(12 + 3, 10 + 2)) << "the light pixels between the dark ones are on the line";
    EXPECT_FALSE(d.Outlines.at(12 + 5, 10 + 5)) << "inside stays";
    d.SetViewMode(UnCropped);
    EXPECT_TRUE(d.Sheet == uncropped);

    // Through Cropped and back to Preview recomposes with outlines again.
    d.SetViewMode(Preview);
    const Bitmap preview = d.Sheet;
    d.SetViewMode(Cropped);
    // Three cells of 12 - 2 * 2 = 8. This proves the sheet was really rebuilt in between, so the
    // comparison below is not with an untouched one.
    EXPECT_EQ(d.Sheet.width(), 24);
    d.SetViewMode(Preview);
    EXPECT_TRUE(d.Sheet == preview);
}

TEST(Sheet, FocusRectangleIsItsOwnInverse)
{
    Bitmap b(9, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            b.setPixel(x, y, FramePixel(3, x, y));
    const Bitmap original = b;
    // Besides ordinary rectangles: one reaching past the bitmap on all sides, one of no width, and
    // one whose right edge lies left of its left edge.
    for (const Rect& r : {Rect{1, 1, 8, 6}, Rect{2, 2, 3, 6}, Rect{0, 3, 9, 4}, Rect{4, 4, 5, 5}, Rect{-3, -2, 20, 30},
                          Rect{5, 5, 5, 9}, Rect{6, 1, 2, 4}}) {
        b.drawFocusRect(r);
        b.drawFocusRect(r);
        EXPECT_TRUE(b == original) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
    // A one-pixel-wide rectangle inverts each of its pixels once (every other one).
    b.drawFocusRect(Rect{2, 2, 3, 6});
    // Left and right edges share this column. Were both drawn, the two inversions would cancel and
    // the pixel would keep its colour.
    EXPECT_EQ(b.pixel(2, 2), original.pixel(2, 2) ^ 0x00FFFFFFu);
    EXPECT_EQ(b.pixel(2, 3), original.pixel(2, 3));
    EXPECT_EQ(b.pixel(2, 4), original.pixel(2, 4) ^ 0x00FFFFFFu);
}

class ExportTest : public ::testing::Test {
protected:
    // Must stay declared before dir, whose initialiser reads tmp.path; members are initialised in
    // order of declaration.
    TempDir tmp;
    fs::path dir = tmp.path;
};

TEST_F(ExportTest, WritesTheCroppedSheetAndReturnsToTheView)
{
    TestDoc d;
    d.addFrames(3, 12, 10);
    d.UseBorder = false;
    d.CropX = 2;
    d.CropY = 1;
    d.CropWidth = 5;
    d.CropHeight = 4;
    d.SetViewMode(Preview);
    d.RedrawSheet();
    const Bitmap preview = d.Sheet;

    const std::string out = (dir / "sheet.bmp").string();
    // The export uses the cropped layout although the view is Preview: three 5 x 4 cells make 15 x
    // 4.
    d.ExportSheet(out);
    EXPECT_EQ(d.ViewMode, Preview);
    EXPECT_TRUE(d.Sheet == preview) << "the view returns with its outlines";

    const Bitmap written = ReadBmpFile(out);
    ASSERT_EQ(written.width(), 15);
    ASSERT_EQ(written.height(), 4);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(written.pixel(i * 5 + x, y), FramePixel(i + 1, 2 + x, 1 + y));

    // While the animation runs the same file comes out and the one-frame canvas stays.
    d.Animating = true;
    // Stands in for the canvas of a running animation, one 12 x 10 frame, which the export must
    // neither use as its source nor resize.
    d.Sheet.resize(12, 10);
    const std::string animated = (dir / "animated.bmp").string();
    d.ExportSheet(animated);
    EXPECT_EQ(ReadBack(animated), ReadBack(out));
    EXPECT_TRUE(d.Animating);
    EXPECT_EQ(d.Sheet.width(), 12);
    EXPECT_EQ(d.Sheet.height(), 10);
}

TEST_F(ExportTest, AFailedExportLeavesTheEarlierFileAndTheView)
{
    TestDoc d;
    d.addFrames(2, 4, 4);
    d.SetViewMode(UnCropped);
    const std::string out = (dir / "keep.bmp").string();
    d.ExportSheet(out);
    const auto before = ReadBack(out);

    d.addFrames(1, 4, 4);
    const std::string bad = (dir / "no-such-dir" / "x.bmp").string();
    try {
        d.ExportSheet(bad);
        // FAIL returns from the test, so an export that wrongly succeeds stops here.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + bad);
    }
    EXPECT_EQ(d.ViewMode, UnCropped);
    // Three uncropped frames of 4, so the view is whole again and includes the frame added after
    // the first export.
    EXPECT_EQ(d.Sheet.width(), 12);
    EXPECT_EQ(ReadBack(out), before);

    // A crop that leaves nothing is refused rather than written as a broken file.
    d.BorderWidth = 2;
    // A border of 2 on both sides of a 4 x 4 frame leaves 0 x 0. The target is the existing good
    // file, so its bytes show that nothing was written over it.
    try {
        d.ExportSheet(out);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The crop rectangle leaves no pixels to export");
    }
    EXPECT_EQ(ReadBack(out), before);
    EXPECT_EQ(d.Sheet.width(), 12);
}

TEST(Sheet, TransparencySurvivesTheExport)
{
    TestDoc d;
    d.addFrames(2, 3, 3);
    d.Frames[1]->setPixel(1, 1, 0x40102030u);
    d.RedrawSheet();
    const Bitmap back = DecodeBmp(EncodeBmp(d.Sheet));
    // Pixel (1, 1) of the second frame lies at x = 3 + 1. The opaque pixel checked next shows that
    // the others keep their values beside a translucent one.
    EXPECT_EQ(back.pixel(4, 1), 0x40102030u);
    EXPECT_EQ(back.pixel(0, 0), FramePixel(1, 0, 0));
}

TEST(Sheet, SlicingCutsCellsAndNamesThem)
{
    TestDoc d;
    // A margin of 16 x 8, then four columns and three rows of cells. FrameCount asks for only 6 of
    // the 12.
    d.Sheet.resize(16 + 4 * 32, 8 + 3 * 24);
    for (int y = 0; y < d.Sheet.height(); ++y)
        for (int x = 0; x < d.Sheet.width(); ++x)
            d.Sheet.setPixel(x, y, FramePixel(0, x, y));
    d.FrameWidth = 32;
    d.FrameHeight = 24;
    d.NoInRow = 4;
    d.FrameCount = 6;
    // With this set, names are made from ProjectName and the frame's index, counted from 000.
    d.Importing = true;
    d.ProjectName = "walk";
    d.SliceSheet(16, 8);
    ASSERT_EQ(d.Frames.size(), 6u);
    EXPECT_EQ(d.Frames[5]->Name, "walk-005");
    // Frame 5 comes from (48, 32, 80, 56).
    EXPECT_EQ(d.Frames[5]->pixel(0, 0), FramePixel(0, 16 + 32, 8 + 24));
    EXPECT_EQ(d.Frames[5]->pixel(31, 23), FramePixel(0, 16 + 63, 8 + 47));

    // Three digits: the 1001st frame is named -000 again.
    TestDoc many;
    // One pixel per frame keeps a sheet of 1001 frames tiny.
    many.Sheet.resize(1001, 1);
    many.FrameWidth = many.FrameHeight = 1;
    many.NoInRow = 1001;
    many.FrameCount = 1001;
    many.Importing = true;
    many.ProjectName = "walk";
    many.SliceSheet(0, 0);
    EXPECT_EQ(many.Frames[999]->Name, "walk-999");
    EXPECT_EQ(many.Frames[1000]->Name, "walk-000");

    // Without import the names come from the list; too few names is the index error.
    TestDoc n;
    n.Sheet.resize(4, 4);
    n.FrameWidth = n.FrameHeight = 2;
    n.NoInRow = 2;
    n.FrameCount = 3;
    n.FrameNames = {"a", "b"};
    try {
        n.SliceSheet(0, 0);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    // Frames cut before the names ran out stay in the list; the failed slice is not rolled back.
    EXPECT_EQ(n.Frames.size(), 2u);
    EXPECT_EQ(n.Frames[1]->Name, "b");
}

TEST(Sheet, SlicingPastTheSheetLeavesWhiteAndStaysInside)
{
    TestDoc d;
    d.Sheet.resize(5, 5);
    d.Sheet.fill(0xFF112233u);
    d.FrameWidth = 4;
    d.FrameHeight = 4;
    d.NoInRow = 2;
    d.FrameCount = 4;
    d.FrameNames = {"a", "b", "c", "d"};
    d.SliceSheet(0, 0);
    EXPECT_EQ(d.Frames[0]->pixel(3, 3), 0xFF112233u);
    // Frame 1 starts at x = 4 on a sheet 5 wide, so only its first column has pixels to copy.
    // Frame 3 starts at (4, 4) and gets a single one.
    EXPECT_EQ(d.Frames[1]->pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(d.Frames[1]->pixel(1, 0), White);
    EXPECT_EQ(d.Frames[3]->pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(d.Frames[3]->pixel(1, 1), White);
}

TEST(Sheet, SortedListsInsertInNameOrder)
{
    TestDoc d;
    d.Sorted = true;
    for (const char* name : {"b", "a10", "A9", "a9", "c"}) {
        auto f = TXBitmap::CreateNamed(name);
        d.InsertFrame(std::move(f));
    }
    std::vector<std::string> names;
    for (const auto& f : d.Frames)
        names.push_back(f->Name);
    // Digits compare as characters, so a10 precedes a9. Case does not decide either: in plain byte
    // order A9 would come before a10.
    EXPECT_EQ(names, (std::vector<std::string>{"a10", "A9", "a9", "b", "c"}));
}
