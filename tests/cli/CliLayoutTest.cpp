// mozek-sheet end to end: sheets laid out for game engines, with spacing,
// scale, a maximum size and split sheets, and their options refused.
#include "../core/CoreFixtures.h"
#include "CliTest.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

// Runs the sheet commands through run() and judges them by exit status, exact error text and the
// files left in the fixture's folder. The two tests of refused options work from a table: they
// write their inputs, take Tree(dir) as a snapshot and expect the same tree after each case, so an
// input has to exist before the snapshot is taken. The tests between them make real sheets and
// check sizes and single pixels against numbers worked out from cell size, padding, margin,
// extrusion and scale. Some pixels are read with Pillow instead of the program's own decoder, so a
// mistake shared by its writer and reader would still show.
TEST_F(CliTest, BadSpacingScaleSizeAndDataOptionsWriteNothing)
{
    const auto files = frames(3, 8, 8);
    frame("big.bmp", 16, 16, 4);
    // The name the second sheet of s.bmp gets when it is split. The last case puts one 8 x 8 cell
    // on a sheet, so its second frame would land on this input.
    const std::string splitInput = frame("s-1.bmp", 8, 8, 5);
    {
        // The project stores three frames to a row, which gives export a row of 3 * 8 = 24 pixels.
        // A limit of 20 is then too narrow although --per-row is not on the command line, and the
        // error has to blame the project instead.
        TestDoc d;
        d.addFrames(3, 8, 8);
        d.NoInRow = 3;
        d.WriteProject(file("walk.mzk"));
    }
    const std::vector<std::string> compose = {"compose", "-o", file("s.png"), "--data", file("s.json")};
    // The same command without --data: --pivot is refused when no data file is asked for, which
    // can only be shown by a command that lacks one.
    const std::vector<std::string> plain = {"compose", "-o", file("s.png")};
    const std::vector<std::string> exportWalk = {"export", "-o", file("s.png"), file("walk.mzk")};
    // Options that cannot be taken exit with 2, sheets that cannot be made with 1.
    const struct {
        std::vector<std::string> args;
        std::string error;
        // The size limits are tried just below what a cell needs. With margin 2 and extrusion 1 an
        // 8 x 8 frame takes 8 + 2 * 2 + 2 * 1 = 14 pixels, so 13 fails. Such a limit is well
        // formed and fails only against the size of the frames, hence status 1 for those cases.
        int status = 2;
    } cases[] = {
        {Cat(Cat(compose, {"--padding", "-1"}), files), "--padding must not be negative"},
        {Cat(Cat(plain, {"--margin=-3"}), files), "--margin must not be negative"},
        {Cat(Cat(plain, {"--extrude", "-1"}), files), "--extrude must not be negative"},
        {Cat(Cat(plain, {"--scale", "0"}), files), "--scale is a whole number from 1 to 16"},
        {Cat(Cat(plain, {"--scale", "17"}), files), "--scale is a whole number from 1 to 16"},
        {Cat(Cat(plain, {"--scale", "2x"}), files), "--scale: '2x' is not a whole number"},
        {Cat(Cat(plain, {"--max-size", "0"}), files), "--max-size must be at least 1"},
        {Cat(Cat(compose, {"--max-size", "7"}), files),
         "--max-size 7 is smaller than one cell with its margin (8 x 8 pixels)", 1},
        {Cat(Cat(plain, {"--max-size", "13", "--margin", "2", "--extrude", "1"}), files),
         "--max-size 13 is smaller than one cell with its margin (14 x 14 pixels)", 1},
        {Cat(Cat(compose, {"--max-size", "20", "--per-row", "3"}), files),
         "--max-size 20 is narrower than a row of 3 frames (--per-row), 24 pixels wide", 1},
        {Cat(exportWalk, {"--max-size", "20"}),
         "--max-size 20 is narrower than a row of 3 frames (the project's frames per row), 24 pixels wide", 1},
        {Cat(exportWalk, {"--scale=-2"}), "--scale is a whole number from 1 to 16"},
        {Cat(Cat(compose, {"--pivot", "0.5,1.5"}), files), "--pivot takes X,Y, each from 0 to 1, not '0.5,1.5'"},
        {Cat(Cat(compose, {"--pivot", "-0.1,0"}), files), "--pivot takes X,Y, each from 0 to 1, not '-0.1,0'"},
        {Cat(Cat(compose, {"--pivot", "nan,0"}), files), "--pivot takes X,Y, each from 0 to 1, not 'nan,0'"},
        {Cat(Cat(compose, {"--pivot", "0.5"}), files), "--pivot takes X,Y, each from 0 to 1, not '0.5'"},
        {Cat(Cat(compose, {"--pivot", "0.5,0.5,0"}), files), "--pivot takes X,Y, each from 0 to 1, not '0.5,0.5,0'"},
        {Cat(Cat(plain, {"--pivot", "0.5,0.5"}), files), "--pivot goes with --data"},
        {Cat(exportWalk, {"--animations", "none"}), "--animations goes with --data"},
        {Cat(Cat(compose, {"--animations", "all"}), files), "--animations is names or none"},
        {{"pack", "--per-row", "auto", "-o", file("p.mzk"), files[0]}, "--per-row: 'auto' is not a whole number"},
        {Cat(Cat(plain, {"--mode", "uncropped", "--padding", "1"}), {files[0], file("big.bmp")}),
         file("big.bmp") + " is 16 x 16, not 8 x 8 like the first frame: cells apart or enlarged need frames of one size", 1},
        // The second of the split sheets would be written over a frame.
        {Cat({"compose", "-o", file("s.bmp"), "--max-size", "8", "--per-row", "1"}, Cat(files, {splitInput})),
         "the output " + splitInput + " is the input " + splitInput},
    };
    // Taken after the last input is written and compared after each case, so a sheet, data file or
    // leftover that one refused command leaves behind fails under that command's own trace.
    const std::set<std::string> before = Tree(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        // The whole of standard error is compared, so a second line or an added warning fails as
        // well.
        EXPECT_EQ(r.err, "mozek-sheet: " + c.error + "\n");
        EXPECT_EQ(Tree(dir), before);
    }
}

// The warning depends on the size of a sheet that is written, not on the number of frames: 129
// frames of 64 pixels in one column are 8256 high, one frame more than the 128 * 64 = 8192 that
// pass. Splitting the column or laying it out closer to square must silence it.
TEST_F(CliTest, ASheetPastWhatGpusTakeGetsAWarningUnlessSplit)
{
    const std::string f = frame("f.bmp", 64, 64, 1);
    // One file named 129 times: repeated inputs are taken as separate frames, so a single small
    // bitmap is enough for a very tall sheet.
    const std::vector<std::string> column(129, f);
    const std::string warning = "mozek-sheet: warning: the sheet is 64 x 8256 pixels; most GPUs take at most 8192 on "
                                "a side (--max-size 8192 splits it)\n";
    Outcome r = run(Cat({"compose", "--per-row", "1", "-o", file("s.bmp")}, column));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
    // Written all the same, as before.
    EXPECT_EQ(ReadBmpFile(file("s.bmp")).height(), 8256);

    // Packing the column is expected to succeed; the size matters again once export lays out the
    // sheet from the stored frames per row, with the same warning text as compose.
    ASSERT_EQ(run(Cat({"pack", "--per-row", "1", "-o", file("p.mzk")}, column)).status, 0);
    r = run({"export", "-o", file("e.bmp"), file("p.mzk")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);

    // Split, or closer to square: no warning.
    r = run(Cat({"compose", "--per-row", "1", "--max-size", "8192", "-o", file("split.png")}, column));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The first sheet is filled up to the limit with 128 frames, and the one that remains makes a
    // second sheet of a single cell.
    EXPECT_EQ(ReadImageFile(file("split-0.png")).height(), 8192);
    EXPECT_EQ(ReadImageFile(file("split-1.png")).height(), 64);
    // A split sheet is written under numbered names only; a file under the plain name would look
    // like the whole sheet.
    EXPECT_FALSE(fs::exists(file("split.png")));
    r = run(Cat({"compose", "--per-row", "auto", "-o", file("auto.png")}, column));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // 11 to a row, 704 x 768, the squarest of all (as is 12 to a row, 768 x 704).
    const Bitmap square = ReadImageFile(file("auto.png"));
    // 129 frames at 11 to a row need 12 rows, with three cells left empty. Where two layouts are
    // equally square, the one with fewer frames to a row is expected.
    EXPECT_EQ(square.width(), 704);
    EXPECT_EQ(square.height(), 768);
}

// Follows ten frames through a split with padding. A third 8 pixel cell would make a row 8 + 1 + 8
// + 1 + 8 = 26 wide, past the limit of 20, so a sheet holds 2 x 2 frames and the ten are shared
// out as 4, 4 and 2. The second half compares compose with pack and export.
TEST_F(CliTest, SplitSheetsOfSpacedCellsForOtherReaders)
{
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(PngFrame(file("p" + std::to_string(i) + ".png"), 8, 8, i));
    // Auto: 2 to a row keeps within 20 (17 wide); 2 rows to a sheet (17 high).
    const Outcome r = run(Cat({"compose", "--per-row", "auto", "--max-size", "20", "--padding", "1", "--data",
                               file("walk.json"), "-o", file("walk.png")},
                              files));
    ASSERT_EQ(r.status, 0) << r.err;
    // The frames are named p0.png to p9.png, so the prefix picks out just what the run wrote.
    // Besides a data file for each sheet there is one under the name asked for, and a single stamp
    // named after the unsplit sheet.
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("walk"))
            written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"walk-0.png", "walk-0.json", "walk-1.png", "walk-1.json", "walk-2.png",
                                              "walk-2.json", "walk.json", "walk.png.stamp"}));
    // As Pillow reads them: each sheet's cells hold its own frames, with clear padding between.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string sheet = file("walk-" + std::to_string(k) + ".png");
        // Sheet k begins with frame 4k, and frame 4k + 1 stands to its right; for k = 2 these are
        // frames 8 and 9, the last two.
        const Bitmap first = ReadImageFile(files[size_t(4 * k)]), second = ReadImageFile(files[size_t(4 * k + 1)]);
        EXPECT_EQ(PillowPixel(sheet, 0, 0), PixelText(first.pixel(0, 0)));
        // The second cell covers x 9 to 16, after 8 pixels of frame and 1 of padding. This is its
        // bottom right pixel in the first row, and x = 8 below is the padding column.
        EXPECT_EQ(PillowPixel(sheet, 16, 7), PixelText(second.pixel(7, 7)));
        EXPECT_EQ(PillowPixel(sheet, 8, 3), "0 0 0 0\n");
        // The data names the image by its bare file name and by the number of its own sheet,
        // without the folder.
        EXPECT_EQ(Json(file("walk-" + std::to_string(k) + ".json")).at("meta").at("image"),
                  "walk-" + std::to_string(k) + ".png");
    }
    EXPECT_EQ(PillowPixel(file("walk-2.png"), 16, 7), PixelText(ReadImageFile(files[9]).pixel(7, 7)));

    // compose and a project's export write the same sheet with the same options.
    ASSERT_EQ(run(Cat({"pack", "--per-row", "3", "--border", "1", "-o", file("walk.mzk")}, files)).status, 0);
    const std::vector<std::string> options = {"--padding", "2", "--margin", "1", "--extrude", "2", "--scale", "3"};
    ASSERT_EQ(run(Cat(Cat({"compose", "--per-row", "3", "--border", "1", "-o", file("c.png")}, options), files)).status,
              0);
    ASSERT_EQ(run(Cat(Cat({"export", "-o", file("e.png")}, options), {file("walk.mzk")})).status, 0);
    // Whole files are compared, so the encoding has to agree as well as the pixels.
    EXPECT_EQ(ReadBack(file("c.png")), ReadBack(file("e.png")));
    // 6 x 6 frames three times larger with 2 pixels of extrusion: the edge
    // pixel of frame 0 fills its corner.
    const Bitmap sheet = ReadImageFile(file("c.png"));
    // A cell is 6 * 3 + 2 * 2 = 22 wide. With a margin of 1 on both sides and two gaps of 2
    // between three cells the sheet is 72 wide.
    EXPECT_EQ(sheet.width(), 2 + 3 * 22 + 2 * 2);
    // Position 1, 1 is the first past the margin and lies in the extrusion. It shows source pixel
    // 1, 1 and not 0, 0, because the border of 1 was cut off before the edge was extruded.
    EXPECT_EQ(PillowPixel(file("c.png"), 1, 1), PixelText(ReadImageFile(files[0]).pixel(1, 1)));
    EXPECT_EQ(PillowPixel(file("c.png"), 0, 0), "0 0 0 0\n");
}

TEST_F(CliTest, PackedOptionsRefusedWriteNothingAndAPowerOfTwoLimitIsSaid)
{
    const auto files = frames(3, 8, 8);
    // Too wide for the limit of 32 by itself; the message adds the margin of 1 on both sides and
    // so speaks of 42 x 10.
    const std::string wide = frame("wide.bmp", 40, 8, 4);
    const std::vector<std::string> packed = {"compose", "--layout", "packed", "-o", file("s.png")};
    const struct {
        std::vector<std::string> args;
        std::string error;
        int status = 2;
    } cases[] = {
        {Cat(Cat(packed, {"--per-row", "2"}), files), "--layout packed and --per-row exclude each other"},
        {Cat({"compose", "--layout", "spiral", "-o", file("s.png")}, files), "--layout is grid or packed"},
        {Cat(Cat(packed, {"--max-size", "32", "--margin", "1"}), Cat(files, {wide})),
         wide + " is 40 x 8, and with its scale, extrusion and margin it needs 42 x 10 pixels, more than sheets of "
                "at most 32 a side (--max-size)",
         1},
    };
    const std::set<std::string> before = Tree(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "mozek-sheet: " + c.error + "\n");
        EXPECT_EQ(Tree(dir), before);
    }
    // The largest power of two not above 20 is 16, and a 16 x 16 sheet has room for three frames
    // of 8 x 8. The limit is lowered with a warning instead of being refused.
    const Outcome r = run(Cat(Cat(packed, {"--pot", "--max-size", "20", "--trim"}), files));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "mozek-sheet: warning: --max-size 20 is not a power of two: the sheets keep within 16\n");
    // Reading s.png under its plain name also shows that the frames were not split over numbered
    // sheets.
    const mozek::Bitmap sheet =
        mozek::DecodePng(mozek::ReadFileBytes(file("s.png"), UINT32_MAX, mozek::Error("too large")));
    EXPECT_TRUE(sheet.width() <= 16 && sheet.height() <= 16);
}
