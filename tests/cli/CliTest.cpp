// mozek-sheet end to end: the real binary on small files. Here compose, pack,
// slice, info and unpack at work, bad input, help and hostile input.
#include "CliTest.h"
#include "../core/CoreFixtures.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"
#include "project/ProjectFile.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

// Checks each command against an independent result: sheets and projects byte for byte against
// what programSheet and programProject build from the same frames, and single pixels against the
// input files. Later tests turn to failure, where tables pair a command line with its exact status
// and error text, and the folder is inspected for files that were added, lost or changed. Status 2
// stands for a command line that cannot be taken and 1 for work that failed. Runs share the
// fixture's folder, so within a test a later step may read what an earlier one left.
TEST_F(CliTest, ComposeWritesWhatExportWrites)
{
    const auto files = frames(9, 12, 10);
    // Pairs the command line with the settings handed to programSheet. Where useBorder is true the
    // crop is a placeholder of 0,0,1,1, and where it is false the border is 0.
    struct Case {
        std::vector<std::string> options;
        int perRow;
        bool useBorder;
        int border;
        Rect crop;
    };
    // The first case gives no options and so fixes the defaults: seven to a row, a border of 0 and
    // cropped cells. Twenty to a row is more than the nine frames there are, and the last two
    // repeat earlier cases with the value joined by an equals sign.
    const Case cases[] = {
        {{}, 7, true, 0, {0, 0, 1, 1}},
        {{"--per-row", "4", "--border", "2"}, 4, true, 2, {0, 0, 1, 1}},
        {{"--per-row", "1", "--crop", "3,1,5,7"}, 1, false, 0, RectWH(3, 1, 5, 7)},
        {{"--per-row", "20", "--mode", "cropped"}, 20, true, 0, {0, 0, 1, 1}},
        {{"--per-row=4", "--border=2"}, 4, true, 2, {0, 0, 1, 1}},
        {{"--per-row=1", "--crop=3,1,5,7", "--mode=cropped"}, 1, false, 0, RectWH(3, 1, 5, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perRow);
        const Outcome r = run(Cat(Cat(Cat({"compose"}, c.options), {"-o", file("sheet.bmp")}), files));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBack(file("sheet.bmp")), programSheet(files, c.perRow, c.useBorder, c.border, c.crop));
    }

    // In uncropped mode the border of 3 must not shrink the cells: seven frames of 12 make 84, and
    // nine frames need two rows of 10.
    const Outcome r = run(Cat({"compose", "--mode", "uncropped", "--border", "3", "-o", file("whole.bmp")}, files));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bitmap whole = ReadBmpFile(file("whole.bmp"));
    EXPECT_EQ(whole.width(), 84);
    EXPECT_EQ(whole.height(), 20);
    EXPECT_EQ(whole.pixel(12, 0), ReadBmpFile(files[1]).pixel(0, 0));
}

// Extends the comparison to frames of mixed sizes and to transparency, and to the project file
// that pack writes. The first frame stays 12 x 10; those at places 6 and 7 are replaced by a
// larger and a smaller one.
TEST_F(CliTest, ComposeAndPackWriteWhatTheProgramMakesInEveryLayout)
{
    // A frame with a translucent pixel inside any crop below, and two of other sizes.
    std::vector<std::string> files = frames(9, 12, 10);
    Bitmap glass = ReadBmpFile(files[4]);
    // Alpha 0x40 is neither clear nor opaque. The pixel lies inside the crop 3,1,5,7, which covers
    // x 3 to 7 and y 1 to 7, and inside a border of 2, so it reaches the sheet in each case.
    glass.setPixel(5, 5, 0x40FF0000u);
    WriteBmpFile(files[4], glass);
    files[6] = frame("big.bmp", 20, 14, 7);
    files[7] = frame("small.bmp", 5, 4, 8);
    struct Case {
        std::vector<std::string> options;
        int perRow;
        bool useBorder;
        int border;
        Rect crop;
        TViewMode mode;
    };
    const Case cases[] = {
        {{"--per-row", "4", "--border", "2"}, 4, true, 2, {0, 0, 1, 1}, Cropped},
        {{"--per-row", "4", "--crop", "3,1,5,7"}, 4, false, 0, RectWH(3, 1, 5, 7), Cropped},
        {{"--per-row", "4", "--mode", "uncropped"}, 4, true, 0, {0, 0, 1, 1}, UnCropped},
        {{"--per-row", "20"}, 20, true, 0, {0, 0, 1, 1}, Cropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        const Outcome r = run(Cat(Cat(Cat({"compose"}, c.options), {"-o", file("sheet.bmp")}), files));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> sheet = ReadBack(file("sheet.bmp"));
        EXPECT_EQ(sheet, programSheet(files, c.perRow, c.useBorder, c.border, c.crop, c.mode));
        // Byte 28 of a .bmp holds the low byte of the bits per pixel, after 14 bytes of file
        // header and 14 of the info header. A sheet of 24 bits would have dropped the alpha.
        EXPECT_EQ(sheet[28], 32) << "the translucent pixel is kept";
        // With room for only a few open files, the others are opened again.
        const Outcome few =
            run(Cat(Cat(Cat({"compose"}, c.options), {"-o", file("few.bmp")}), files), "ulimit -n 70;");
        ASSERT_EQ(few.status, 0) << few.err;
        EXPECT_EQ(ReadBack(file("few.bmp")), sheet);
        // The expected project is built without a view mode, so the uncropped case ends with the
        // sheet.
        if (c.mode == UnCropped)
            continue;
        // The interval and the loop flag have no counterpart in the sheet and are checked through
        // the last two arguments of programProject.
        const Outcome p =
            run(Cat(Cat(Cat({"pack", "--interval", "40", "--no-loop"}, c.options), {"-o", file("p.mzk")}), files));
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(ReadBack(file("p.mzk")), programProject(files, c.perRow, c.useBorder, c.border, c.crop, 40, false));
    }
}

// The damaged frame is the fourth of seven, so good frames come before and after it. Neither a new
// output nor one that replaces an older file may show a trace of the work done before the failure.
TEST_F(CliTest, ABadFrameInTheMiddleStopsTheSheetAndWritesNothing)
{
    auto files = frames(7, 8, 8);
    // Its headers pass the first look at every frame; its pixels fail when it is read.
    WriteFileAtomic(files[3], PaletteIndexPastTheEnd());
    // Old content under the name the first command writes to; its three bytes must survive the
    // failed run.
    WriteFileAtomic(file("keep.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});
    // The complete list of names, written out so that a leftover temporary file under an
    // unexpected name fails too.
    const std::set<std::string> before = {"f0.bmp", "f1.bmp", "f2.bmp", "f3.bmp", "f4.bmp", "f5.bmp", "f6.bmp",
                                          "keep.bmp"};
    const std::vector<std::vector<std::string>> commands = {
        {"compose", "-o", file("keep.bmp")},
        {"compose", "--crop", "2,2,4,4", "-o", file("new.bmp")},
        {"compose", "--per-row", "2", "--mode", "uncropped", "-o", file("new.bmp")},
        {"pack", "-o", file("new.mzk")},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[1]);
        const Outcome r = run(Cat(command, files));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: " + files[3] + ": Bitmap image is not valid\n");
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, before);
        EXPECT_EQ(ReadBack(file("keep.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

// Takes five frames through pack, info, unpack and export in turn, each step reading the project
// the first one wrote. Frame names come from the file names without folder and extension, so two
// frames are called f0 and one is called a single dot.
TEST_F(CliTest, PackThenInfoUnpackAndExport)
{
    auto files = frames(3, 8, 6);
    // Names that are no plain file names, or that repeat.
    fs::create_directories(dir / "sub");
    files.push_back(frame("sub/f0.bmp", 8, 6, 9));
    files.push_back(frame("..bmp", 8, 6, 10));
    const Outcome p = run(Cat({"pack", "--per-row", "2", "--crop", "1,1,4,3", "--interval", "40", "--no-loop", "-o",
                           file("walk.mzk")},
                          files));
    ASSERT_EQ(p.status, 0) << p.err;

    const Outcome info = run({"info", file("walk.mzk")});
    ASSERT_EQ(info.status, 0) << info.err;
    // Giving a crop turns use-border off. The frame size is that of the whole frame, 8 x 6, and
    // not of the crop, and five frames at two to a row make three rows. Repeated names are stored
    // and shown unchanged.
    EXPECT_EQ(info.out, "border: 0\nuse-border: no\ncrop: 1,1,4,3\ninterval: 40\nloop: no\nframes: 5\n"
                        "frame-width: 8\nframe-height: 6\nper-row: 2\nrows: 3\nnames:\nf0\nf1\nf2\nf0\n.\n");

    const Outcome u = run({"unpack", "-o", file("out"), file("walk.mzk")});
    ASSERT_EQ(u.status, 0) << u.err;
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        written.insert(e.path().filename().string());
    // Names are made usable only on unpacking: the second f0 gets ~2, and the dot, which is no
    // file name, becomes frame.
    EXPECT_EQ(written, (std::set<std::string>{"f0.bmp", "f1.bmp", "f2.bmp", "f0~2.bmp", "frame.bmp"}));
    // The unpacked frame equals the whole input, so the crop is kept as a setting and pixels
    // outside it are not lost in the project.
    EXPECT_TRUE(ReadBmpFile(file("out/f0~2.bmp")) == ReadBmpFile(file("sub/f0.bmp")));
    EXPECT_TRUE(ReadBmpFile(file("out/f2.bmp")) == ReadBmpFile(files[2]));

    // The project's export is the sheet compose writes for the same frames.
    ASSERT_EQ(run({"export", "-o", file("e.bmp"), file("walk.mzk")}).status, 0);
    // Export takes frames per row and crop from the project, so compose has to be given the same
    // two for the sheets to match.
    ASSERT_EQ(run(Cat({"compose", "--per-row", "2", "--crop", "1,1,4,3", "-o", file("c.bmp")}, files)).status, 0);
    EXPECT_EQ(ReadBack(file("e.bmp")), ReadBack(file("c.bmp")));
}

TEST_F(CliTest, SliceCutsLikeTheImportPanel)
{
    // A 3 x 2 grid of 5 x 4 tiles at (2, 1), with two spare pixels right and below.
    Bitmap sheet(2 + 15 + 2, 1 + 8 + 2);
    // Green holds x and blue holds y, so one pixel of a tile tells which place on the sheet it was
    // cut from.
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            sheet.setPixel(x, y, 0xFF000000u | uint32_t(x) << 8 | uint32_t(y));
    WriteBmpFile(file("walk.bmp"), sheet);

    // The area of 17 x 9 does not divide evenly: 17 / 3 gives 5 and 9 / 2 gives 4, leaving two
    // columns and one row unused. The count of 5 drops the sixth tile.
    const Outcome r = run({"slice", "--per-row", "3", "--rows", "2", "--x", "2", "--y", "1", "--width", "17", "--height",
                       "9", "--count", "5", "-o", file("tiles"), file("walk.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "tiles"))
        written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"walk-000.bmp", "walk-001.bmp", "walk-002.bmp", "walk-003.bmp",
                                              "walk-004.bmp"}));
    // Counting from 0 along the rows, tile 4 is the second of the second row, one tile right and
    // one down from the area's corner at 2, 1.
    const Bitmap t4 = ReadBmpFile(file("tiles/walk-004.bmp"));
    EXPECT_EQ(t4.width(), 5);
    EXPECT_EQ(t4.height(), 4);
    EXPECT_EQ(t4.pixel(0, 0), sheet.pixel(2 + 5, 1 + 4));

    // Defaults: the whole image, N x R frames, the name given.
    ASSERT_EQ(run({"slice", "--per-row", "2", "--rows", "2", "--name", "run", "-o", file("all"), file("walk.bmp")})
                  .status,
              0);
    // The whole sheet is 19 x 11, so a 2 x 2 grid gives tiles of 9 x 5 with the odd column and row
    // left over. Tile 003 is the last of the four.
    EXPECT_EQ(ReadBmpFile(file("all/run-003.bmp")).width(), 9);
    EXPECT_EQ(ReadBmpFile(file("all/run-003.bmp")).height(), 5);
}

// Each case must give exactly one error line, nothing on standard output and no file. The table
// mixes command lines refused for their form with work that fails on its input, and a case's
// status tells the two apart.
TEST_F(CliTest, BadInputGivesOneErrorLineAndWritesNothing)
{
    const auto files = frames(2, 8, 8);
    frame("big.bmp", 16, 16, 3);
    WriteFileAtomic(file("keep.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});
    WriteFileAtomic(file("bad.mzk"), std::vector<uint8_t>{'n', 'o'});
    // A command line that cannot be taken exits with 2, work that fails with 1.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        // The name that must not exist after the run. Two values are special: keep.bmp must still
        // hold its old bytes, and an empty text means the command has no output to look for.
        std::string output;
        int status = 2;
    };
    const std::string missing = file("missing.bmp");
    // Several cases sit at an edge: a border of 4 leaves 8 - 2 * 4 = 0 pixels, a crop from 1 with
    // width 8 ends at 9 in a frame of 8, and nine tiles to a row of 8 pixels round down to a width
    // of 0.
    const Case cases[] = {
        {{"compose", "-o", file("keep.bmp"), files[0], missing}, "Cannot open file " + missing + ": No such file or directory",
         "keep.bmp", 1},
        {{"compose", "--per-row", "3x", "-o", file("s.bmp"), files[0]}, "--per-row: '3x' is not a whole number",
         "s.bmp"},
        {{"compose", "--crop=1,a,2,2", "-o", file("s.bmp"), files[0]}, "--crop: 'a' is not a whole number", "s.bmp"},
        {{"slice", "--per-row", "1", "--rows", "1", "--x", "", "-o", file("t"), files[0]},
         "--x: '' is not a whole number", "t"},
        {{"compose", "--interval", "-5", "-o", file("s.bmp"), files[0]}, "--interval must not be negative", "s.bmp"},
        {{"pack", "--interval=-1", "-o", file("p.mzk"), files[0]}, "--interval must not be negative", "p.mzk"},
        {{"compose", "-o", file("s.webp"), files[0]}, "the sheet " + file("s.webp") + " ends in neither .bmp nor .png",
         "s.webp"},
        {{"compose", "-o", file("s.jpg"), files[0]}, "the sheet " + file("s.jpg") + " ends in neither .bmp nor .png",
         "s.jpg"},
        {{"compose", "-o", file("bmp"), files[0]}, "the sheet " + file("bmp") + " ends in neither .bmp nor .png",
         "bmp"},
        {{"export", "-o", file("e.JPG"), file("bad.mzk")}, "the sheet " + file("e.JPG") + " ends in neither .bmp nor .png",
         "e.JPG"},
        {{"compose", "--mode", "uncropped", "--data", file("s.json"), "-o", file("s.png"), files[0], file("big.bmp"),
          files[1]},
         file("big.bmp") + " is 16 x 16, not 8 x 8 like the first frame: frame data needs frames of one size", "s.png", 1},
        {{"pack", "--no-loop=yes", "-o", file("p.mzk"), files[0]}, "option --no-loop takes no value", "p.mzk"},
        {{"compose", "--wat=3", "-o", file("s.bmp"), files[0]}, "unknown option --wat", "s.bmp"},
        {{"compose", "--per-row", "0", "-o", file("s.bmp"), files[0]}, "--per-row must be at least 1", "s.bmp"},
        {{"compose", "--border", "4", "-o", file("s.bmp"), files[0]}, "a border of 4 does not fit frames of 8 x 8",
         "s.bmp", 1},
        {{"compose", "--crop", "1,1,8,2", "-o", file("s.bmp"), files[0]},
         "the crop rectangle does not fit frames of 8 x 8", "s.bmp", 1},
        {{"compose", "--border", "1", "--crop", "0,0,1,1", "-o", file("s.bmp"), files[0]},
         "--border and --crop exclude each other", "s.bmp"},
        {{"compose", "--wat", "-o", file("s.bmp"), files[0]}, "unknown option --wat", "s.bmp"},
        {{"compose", "-o", file("s.bmp")}, "no frames given", "s.bmp"},
        {{"pack", files[0]}, "an output is needed (-o)", ""},
        {{"unpack", "-o", file("frames"), file("bad.mzk")}, file("bad.mzk") + ": Stream read error", "frames", 1},
        {{"export", "-o", file("keep.bmp"), file("bad.mzk")}, file("bad.mzk") + ": Stream read error", "keep.bmp", 1},
        {{"info", file("bad.mzk"), file("bad.mzk")}, "one project file is needed", ""},
        {{"slice", "--per-row", "3", "-o", file("t"), files[0]}, "--per-row and --rows are needed", "t"},
        {{"slice", "--per-row", "9", "--rows", "1", "-o", file("t"), files[0]},
         "the area holds no tile of at least 1 x 1 pixels", "t"},
        {{"frobnicate"}, "unknown command frobnicate (see mozek-sheet --help)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.error);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "mozek-sheet: " + c.error + "\n");
        EXPECT_EQ(r.out, "");
        if (c.output == "keep.bmp") {
            EXPECT_EQ(ReadBack(file("keep.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        } else if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(file(c.output)));
        }
    }
    // A last sweep for what the table does not name: temporary files, and the s.json of the case
    // with frame data. No input here ends in .json, so one found would come from a refused run.
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
        EXPECT_NE(e.path().extension(), ".json") << e.path();
    }
}

TEST_F(CliTest, HelpForEveryCommand)
{
    for (const char* command : {"compose", "slice", "pack", "unpack", "info", "export"}) {
        const Outcome r = run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        // rfind from position 0 can match only at the very start, so this asks that the help
        // begins with the usage line of its own command.
        EXPECT_EQ(r.out.rfind(std::string("Usage: mozek-sheet ") + command, 0), 0u) << r.out;
    }
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Frames are .bmp or PNG files."), std::string::npos) << help.out;
    // No arguments at all count as a command line that cannot be taken, whereas asking for help
    // succeeds.
    EXPECT_EQ(run({}).status, 2);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "mozek-sheet " MOZEK_VERSION "\n");
    // PixiJS keys the entries of a list by their place, so the array shape is not for it.
    const std::string compose = run({"compose", "--help"}).out;
    // Looks for the word with its quotation marks, as the help shows the value, and takes the text
    // from there to the next full stop. Only that stretch must not mention PixiJS; the rest of the
    // help may.
    const size_t array = compose.find("\"array\"");
    ASSERT_NE(array, std::string::npos) << compose;
    const std::string aboutArray = compose.substr(array, compose.find('.', array) - array);
    EXPECT_EQ(aboutArray.find("PixiJS"), std::string::npos) << aboutArray;
}

namespace {

// A .bmp of 8-bit RLE whose header claims width x height: the stream (all
// palette entry 0, ended at once) is just long enough for the reader to
// accept the claim, so a tiny file could cost a gigabyte when decoded.
std::vector<uint8_t> RleClaim(int32_t width, int32_t height)
{
    // One byte for 1024 claimed pixels, rounded up: 16384 x 16384 needs 262144 bytes. The product
    // is taken in 64 bits because two 32-bit sides can multiply past 32 bits.
    const size_t stream = size_t((int64_t(width) * height + 1023) / 1024);
    // The pixel data starts after the file header of 14 bytes, the info header of 40 and two
    // palette entries of 4 bytes each, at byte 62.
    const size_t offset = 14 + 40 + 8;
    std::vector<uint8_t> b(offset + stream, 0);
    // Writes a 32-bit value lowest byte first, the order .bmp headers use whatever the machine's
    // own order is.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(b.size()));
    put(10, uint32_t(offset));
    put(14, 40);
    put(18, uint32_t(width));
    put(22, uint32_t(height));
    b[26] = 1, b[28] = 8, b[30] = 1; // one plane, 8 bits, RLE8
    put(34, uint32_t(stream));
    put(46, 2);                  // two palette entries
    put(58, 0x00FFFFFF);         // entry 1: white; entry 0 stays black
    // In RLE8 a zero byte is an escape and a following 1 ends the bitmap. The zero is already
    // there from the fill, so setting the second byte is enough.
    b[offset + 1] = 1;           // end of bitmap
    return b;
}

} // namespace

// Damaged files, extreme numbers and faults: one clear error line and status 1
// (or a warning and status 0), nothing left behind that was not asked for, no
// input harmed, and no sanitizer report.
TEST_F(CliTest, HostileInput)
{
    // The inputs below are written before the snapshot that the cases are held against, so a file
    // added for a new case belongs here and not inside the loop.
    frames(2, 8, 8); // f0.bmp, f1.bmp
    frame("tall.bmp", 8, 16, 3);
    frame("tiny.bmp", 4, 4, 4);
    frame("wide.bmp", 16, 16, 5);
    frame("dot.bmp", 1, 1, 6);
    frame("l0.bmp", 64, 64, 7);
    frame("l1.bmp", 64, 64, 8);
    WriteFileAtomic(file("bad.bmp"), std::vector<uint8_t>{'B', 'M', 0, 0});
    // 16384 x 16384 is exactly 268435456 pixels, the most that is taken. Adding the single pixel
    // of dot.bmp passes the limit, so the refusal rests on the sum and not on one frame.
    WriteFileAtomic(file("rle-full.bmp"), RleClaim(16384, 16384));
    // Half of that, so the frames pass together. Uncropped, each cell is as wide as the first
    // frame, and three cells make 3 * 16384 = 49152 pixels, which stops at the size of the sheet.
    WriteFileAtomic(file("rle-half.bmp"), RleClaim(16384, 8192));
    // Writes a project of two square frames with a border the command line would not let through,
    // to show that stored values are checked as well as typed ones.
    auto project = [&](const std::string& name, int32_t border, int size) {
        TestDoc d;
        d.addFrames(2, size, size, "f");
        d.BorderWidth = border;
        d.WriteProject(file(name));
    };
    project("walk.mzk", 0, 8);
    project("large.mzk", 0, 64);
    project("max-border.mzk", INT32_MAX, 8);
    project("min-border.mzk", INT32_MIN, 8);
    project("negative-border.mzk", -2, 8);
    // Subtracting a negative border would enlarge the inside, 4 + 2 * 7 = 18 pixels of a frame of
    // 4, so a check for an empty inside alone would let it pass.
    project("border-7.mzk", -7, 4);
    {
        TestDoc d;
        d.addFrames(2, 4, 4, "f");
        d.UseBorder = false;
        // Starts at 2 and is 3 wide, so it ends at 5 in a frame of 4; its height, 1 + 2 = 3, would
        // fit.
        d.CropX = 2, d.CropY = 1, d.CropWidth = 3, d.CropHeight = 2;
        d.WriteProject(file("wide-crop.mzk"));
    }
    {
        // 132 bytes asking for a frame of 16384 x 16384, all white.
        ProjectFileData white;
        // The frame count, size and name are set but the sheet is left empty, so the claimed frame
        // has no pixels behind it.
        white.FrameCount = 1, white.FrameWidth = white.FrameHeight = 16384;
        white.FrameNames = {"w"};
        WriteFileAtomic(file("white.mzk"), EncodeProject(white));
    }
    fs::create_directories(dir / "sub");
    // Unpacking this project into its own folder would write its first frame, f0.bmp, over the
    // project being read.
    fs::copy_file(file("walk.mzk"), file("sub/f0.bmp")); // a project named like its first frame's file
    // The link's target is relative to the link, so it leads to f0.bmp beside it. Comparing paths
    // as text would not see that both are one file.
    fs::create_symlink("f0.bmp", dir / "link.bmp");
    // Earlier output, and a later target that is a folder.
    fs::create_directories(dir / "out/f1.bmp");
    WriteFileAtomic(file("out/f0.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});
    fs::create_directories(dir / "tiles/walk-001.bmp");
    WriteFileAtomic(file("tiles/walk-000.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});

    // Limits the size of a file the program may write, which takes the place of a full disk; the
    // 64 x 64 frames make files beyond it. Passing the limit also raises a signal that by default
    // ends a process, so the expected error line requires that the program outlives it.
    const std::string f0 = file("f0.bmp"), f1 = file("f1.bmp"), full = "ulimit -f 4;";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
        std::set<std::string> made = {}; // files the run leaves, besides those there before
        // shell is put before the command to set limits, and stdoutTo sends standard output to a
        // file or device; /dev/full refuses each write as if no space were left.
        std::string shell = "", stdoutTo = "";
    };
    const Case cases[] = {
        {"crop beyond 32 bits", {"compose", "--crop", "2147483647,0,1,1", "-o", file("s.bmp"), f0}, 1,
         "the crop rectangle does not fit frames of 8 x 8"},
        {"border beyond the frame", {"compose", "--border", "2147483647", "-o", file("s.bmp"), f0}, 1,
         "a border of 2147483647 does not fit frames of 8 x 8"},
        {"area far outside", {"slice", "--per-row", "1", "--rows", "1", "--x", "2147483647", "--y", "2147483647", "-o",
                              file("t"), f0},
         2, "the area starts outside the sheet of 8 x 8"},
        {"area larger than the sheet",
         {"slice", "--per-row", "65536", "--rows", "65536", "--width", "65536", "--height", "65536", "-o", file("t"),
          file("dot.bmp")},
         2, "the area 0,0,65536,65536 does not lie inside the sheet of 1 x 1"},
        {"more tiles than pixels", {"slice", "--per-row", "65536", "--rows", "32768", "-o", file("t"), file("dot.bmp")},
         2, "the area holds no tile of at least 1 x 1 pixels"},
        {"count beyond the tiles", {"slice", "--per-row", "1", "--rows", "1", "--count", "268435456", "-o", file("t"),
                                    file("dot.bmp")},
         2, "--count must be between 0 and 1 (--per-row x --rows)"},
        {"stored border 2^31 - 1", {"export", "-o", file("e.bmp"), file("max-border.mzk")}, 1,
         file("max-border.mzk") + ": a border of 2147483647 does not fit frames of 8 x 8"},
        {"stored border -2^31", {"export", "-o", file("e.bmp"), file("min-border.mzk")}, 1,
         file("min-border.mzk") + ": a border of -2147483648 does not fit frames of 8 x 8"},
        {"stored negative border", {"export", "-o", file("e.bmp"), file("negative-border.mzk")}, 1,
         file("negative-border.mzk") + ": a border of -2 does not fit frames of 8 x 8"},
        {"stored border -7, frames of 4 x 4", {"export", "-o", file("e.png"), file("border-7.mzk")}, 1,
         file("border-7.mzk") + ": a border of -7 does not fit frames of 4 x 4"},
        {"stored crop rectangle past the frames", {"export", "-o", file("e.bmp"), file("wide-crop.mzk")}, 1,
         file("wide-crop.mzk") + ": the crop rectangle does not fit frames of 4 x 4"},
        {"info of a frame past an empty sheet", {"info", file("white.mzk")}, 1,
         file("white.mzk") + ": Project file is not valid"},
        {"export of a frame past an empty sheet", {"export", "-o", file("e.bmp"), file("white.mzk")}, 1,
         file("white.mzk") + ": Project file is not valid"},
        {"output is an input", {"compose", "-o", f0, f0, f1}, 2, "the output " + f0 + " is the input " + f0},
        {"output is an input by another path", {"compose", "-o", file("sub/../f1.bmp"), f0, f1}, 2,
         "the output " + file("sub/../f1.bmp") + " is the input " + f1},
        {"output is an input through a link", {"compose", "-o", file("link.bmp"), f0}, 2,
         "the output " + file("link.bmp") + " is the input " + f0},
        {"pack onto a frame", {"pack", "-o", f1, f0, f1}, 2, "the output " + f1 + " is the input " + f1},
        {"export onto the project", {"export", "-o", file("walk.mzk"), file("walk.mzk")}, 2,
         "the output " + file("walk.mzk") + " is the input " + file("walk.mzk")},
        {"unpack onto the project", {"unpack", "-o", file("sub"), file("sub/f0.bmp")}, 2,
         "the output " + file("sub") + "/f0.bmp is the input " + file("sub/f0.bmp")},
        {"frames claiming too many pixels", {"compose", "-o", file("s.bmp"), file("rle-full.bmp"), file("dot.bmp")}, 1,
         "the frames would be too large (more than 268435456 pixels together)"},
        {"sheet too large before decoding",
         {"compose", "--mode", "uncropped", "-o", file("s.bmp"), file("rle-half.bmp"), file("dot.bmp"),
          file("dot.bmp")},
         1, "The sheet would be too large (49152 x 8192 pixels)"},
        {"a bad frame is named", {"compose", "-o", file("s.bmp"), f0, file("bad.bmp")}, 1,
         file("bad.bmp") + ": Bitmap image is not valid"},
        {"unpack: a later target is a folder", {"unpack", "-o", file("out"), file("walk.mzk")}, 1,
         "Cannot create file " + file("out") + "/f1.bmp: Is a directory"},
        {"slice: a later target is a folder", {"slice", "--per-row", "2", "--rows", "1", "--name", "walk", "-o",
                                               file("tiles"), file("wide.bmp")},
         1, "Cannot create file " + file("tiles") + "/walk-001.bmp: Is a directory"},
        {"full disk: compose", {"compose", "-o", file("s.bmp"), file("l0.bmp"), file("l1.bmp")}, 1,
         "Stream write error: " + file("s.bmp") + ": File too large", {}, full},
        {"full disk: unpack into new folders", {"unpack", "-o", file("new/a/b"), file("large.mzk")}, 1,
         "Stream write error: " + file("new/a/b") + "/f0.bmp: File too large", {}, full},
        {"full disk: export over a file", {"export", "-o", file("f0.bmp"), file("large.mzk")}, 1,
         "Stream write error: " + file("f0.bmp") + ": File too large", {}, full},
        {"info to a full device", {"info", file("walk.mzk")}, 1,
         "cannot write to standard output: No space left on device", {}, "", "/dev/full"},
        {"help to a full device", {"--help"}, 1, "cannot write to standard output: No space left on device", {}, "",
         "/dev/full"},
        {"command help to a full device", {"slice", "--help"}, 1,
         "cannot write to standard output: No space left on device", {}, "", "/dev/full"},
    };
    // Taken once for the whole table, since no case may change the tree; files a case lists in
    // made are added to the expectation and removed again after it.
    const std::set<std::string> before = Tree(dir);
    const auto f0Bytes = ReadBack(f0), f1Bytes = ReadBack(f1), walkBytes = ReadBack(file("walk.mzk"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args, c.shell, c.stdoutTo);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err.empty() ? "" : "mozek-sheet: " + c.err + "\n");
        std::set<std::string> want = before;
        want.insert(c.made.begin(), c.made.end());
        EXPECT_EQ(Tree(dir), want);
        for (const std::string& made : c.made)
            fs::remove(dir / made);
    }
    // The tree is compared by its entries, so the bytes of files that served as input or as a
    // refused target are checked separately, once the whole table has run.
    EXPECT_EQ(ReadBack(f0), f0Bytes);
    EXPECT_EQ(ReadBack(f1), f1Bytes);
    EXPECT_EQ(ReadBack(file("walk.mzk")), walkBytes);
    EXPECT_EQ(ReadBack(file("out/f0.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBack(file("tiles/walk-000.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// Such frames are drawn with a warning that says what happened to them: a border stretches the
// inside, a crop cuts the same rectangle, and uncropped mode keeps the frame's own size. The run
// still ends with status 0.
TEST_F(CliTest, FramesOfAnotherSizeAreNamedInAWarning)
{
    const std::string f0 = frames(1, 8, 8).front(), tall = frame("tall.bmp", 8, 16, 3),
                      tiny = frame("tiny.bmp", 4, 4, 4), wide = frame("wide.bmp", 16, 16, 5);
    const std::string mismatch = " not 8 x 8 like the first frame; ";
    // In the uncropped case the third frame is 16 wide and is placed by its own width, at 2 * 16 =
    // 32. The sheet is only 3 * 8 = 24 wide, so nothing of it is seen.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"compose", "--border", "1", "-o", file("s.bmp"), f0, tall},
         "mozek-sheet: warning: " + tall + " is 8 x 16," + mismatch + "its inside is stretched into its cell\n"},
        {{"compose", "--crop", "1,1,4,4", "-o", file("s.bmp"), f0, tall},
         "mozek-sheet: warning: " + tall + " is 8 x 16," + mismatch +
             "the crop rectangle is cut from it unstretched\n"},
        {{"compose", "--mode", "uncropped", "-o", file("s.bmp"), f0, tiny, wide},
         "mozek-sheet: warning: " + tiny + " is 4 x 4," + mismatch + "it is drawn at its own size\n" +
             "mozek-sheet: warning: " + wide + " is 16 x 16," + mismatch +
             "drawn at its own size, it lies outside the sheet\n"},
        {{"pack", "-o", file("p.mzk"), f0, tiny},
         "mozek-sheet: warning: " + tiny + " is 4 x 4," + mismatch + "it is drawn at its own size\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
    }
    // The tiny frame stands at its own size in the second cell of its own size.
    ASSERT_EQ(run({"compose", "--mode", "uncropped", "-o", file("s.bmp"), f0, tiny}).status, 0);
    const Bitmap sheet = ReadBmpFile(file("s.bmp"));
    // The second frame is 4 wide and starts at 1 * 4 = 4, not at the cell border at 8. It covers x
    // 4 to 7, so x = 8 is already white background.
    EXPECT_EQ(sheet.pixel(4, 0), ReadBmpFile(tiny).pixel(0, 0));
    EXPECT_EQ(sheet.pixel(8, 0), White);
}

// Frame names come out of the project file and could hold terminal commands; the first one here
// would clear the screen if printed raw. info must show them as text on one line each.
TEST_F(CliTest, InfoShowsControlCharactersEscaped)
{
    TestDoc d;
    d.addFrames(3, 2, 2, "f");
    d.Frames[0]->Name = "esc\x1B[2Jname";
    d.Frames[1]->Name = "tab\there";
    // A backslash is doubled in the output, so a name that really contains a backslash and x09
    // cannot be mistaken for an escaped tab.
    d.Frames[2]->Name = "back\\slash";
    d.WriteProject(file("p.mzk"));
    const Outcome r = run({"info", file("p.mzk")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("names:\nesc\\x1B[2Jname\ntab\\x09here\nback\\\\slash\n"), std::string::npos) << r.out;
}

// With .bmp added, a stem of 251 bytes gives 255, the longest file name common file systems take.
// Unpacking has to cut longer names there and still keep them apart.
TEST_F(CliTest, LongNamesAreShortenedToSafeUniqueFileNames)
{
    TestDoc d;
    d.addFrames(4, 2, 2, "f");
    const std::string fits(251, 'a'), longer(300, 'b');
    d.Frames[0]->Name = fits;
    d.Frames[1]->Name = longer;
    // Differs from the name before it only in its last byte, which is cut off, so the two collide.
    // The mark ~2 has to fit in the 251 bytes as well, which leaves 249 of the name.
    d.Frames[2]->Name = longer + "c";
    // 249 + 2 + 2 = 253 bytes: cutting at 251 keeps the first two-byte character whole and drops
    // the second.
    d.Frames[3]->Name = std::string(249, 'd') + "\xC3\xA9\xC3\xA9"; // cut inside no character
    d.WriteProject(file("p.mzk"));
    const Outcome r = run({"unpack", "-o", file("out"), file("p.mzk")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{fits + ".bmp", std::string(251, 'b') + ".bmp",
                                              std::string(249, 'b') + "~2.bmp",
                                              std::string(249, 'd') + "\xC3\xA9.bmp"}));
    // Ties the marked name to the third frame, so the pixels have not been swapped between the two
    // colliding names.
    EXPECT_TRUE(ReadBmpFile(file("out/" + std::string(249, 'b') + "~2.bmp")) == *d.Frames[2]);
}

// Frames of 1 x 1 pixels fit every sheet that asks for no border.
TEST_F(CliTest, OnePixelFramesNeedNoBorder)
{
    const std::vector<std::string> dots = {frame("a.bmp", 1, 1, 1), frame("b.bmp", 1, 1, 2)};
    // The last case differs from the first only in asking for a border of 0, and that alone has it
    // refused. A border that is left out must therefore be told apart from one given as 0.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"compose", "-o", file("s.bmp")}, 0, ""},
        {{"compose", "--mode", "uncropped", "-o", file("s.bmp")}, 0, ""},
        {{"compose", "--crop", "0,0,1,1", "-o", file("s.bmp")}, 0, ""},
        {{"pack", "-o", file("s.mzk")}, 0, ""},
        {{"compose", "--border", "0", "-o", file("s.bmp")}, 1,
         "mozek-sheet: a border of 0 does not fit frames of 1 x 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome r = run(Cat(c.args, dots));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    // This is the sheet from the crop case, the last one to succeed in writing s.bmp; the refused
    // case after it must have left the file alone.
    const Bitmap sheet = ReadBmpFile(file("s.bmp"));
    EXPECT_EQ(sheet.width(), 2);
    EXPECT_EQ(sheet.pixel(1, 0), ReadBmpFile(dots[1]).pixel(0, 0));
    ProjectDoc doc;
    doc.LoadProject(file("s.mzk"));
    EXPECT_EQ(doc.FrameCount, 2);
}

// Gathers rules that hold across commands: an option does not swallow the next one as its value,
// numbers have upper limits, help and version win over the work, and text in messages is escaped.
// Lists of frames from a file or a pipe are followed to the same sheet as frames given directly.
TEST_F(CliTest, CommandLineConventions)
{
    const auto files = frames(1, 8, 8);
    const std::string png = PngFrame(file("one.png"), 8, 4, 2);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"compose", "--per-row", "-o", file("x.png"), files[0]}, 2, "", "mozek-sheet: --per-row needs a value\n"},
        {{"slice", "--per-row", "2", "--rows", "--name", "a", "-o", file("t"), png}, 2, "",
         "mozek-sheet: --rows needs a value\n"},
        {{"compose", "--border=-1", "-o", file("x.png"), files[0]}, 2, "",
         "mozek-sheet: --border must not be negative\n"},
        {{"compose", "--padding", "1025", "-o", file("x.png"), files[0]}, 2, "",
         "mozek-sheet: --padding must be at most 1024\n"},
        {{"info", png}, 1, "", "mozek-sheet: " + png + " is an image, not a project file: 8 x 4 PNG\n"},
        {{"info", files[0]}, 1, "", "mozek-sheet: " + files[0] + " is an image, not a project file: 8 x 8 .bmp\n"},
        {{"animate", "--interval", "16777216", "-o", file("x.gif"), files[0]}, 2, "",
         "mozek-sheet: --interval must be at most 16777215\n"},
        {{"compose", "--version"}, 0, "mozek-sheet " MOZEK_VERSION "\n", ""},
        {{"pack", "-o", file("p.mzk"), "--version", files[0]}, 0, "mozek-sheet " MOZEK_VERSION "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Covers the refused commands and the two that only print the version, which must stop before
    // writing although their output options are complete.
    EXPECT_FALSE(fs::exists(file("x.png")) || fs::exists(file("p.mzk")) || fs::exists(file("t")));
    for (const char* command : {"compose", "slice", "pack", "unpack", "info", "export", "animate"}) {
        const Outcome r = run({command, "--help"});
        // Walks the help line by line and measures from one line break to the next, so that it
        // fits a terminal of 80 columns. Text after the last line break is not measured.
        size_t from = 0;
        for (size_t end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1)
            EXPECT_LE(end - from, 80u) << command << ": " << r.out.substr(from, end - from);
    }
    // Frames named in a file, or on standard input, after those given.
    const auto three = frames(3, 8, 8);
    // One line ends in a carriage return and line feed, and an empty line follows. Both have to be
    // accepted without changing the names or adding a frame.
    std::ofstream(file("list.txt")) << three[1] << "\n" << three[2] << "\r\n\n";
    ASSERT_EQ(run({"compose", "-o", file("all.bmp"), three[0], three[1], three[2]}).status, 0);
    // The frame given directly comes first and the listed ones follow it; another order would give
    // a different sheet from all.bmp.
    ASSERT_EQ(run({"compose", "--frames-from", file("list.txt"), "-o", file("listed.bmp"), three[0]}).status, 0);
    EXPECT_EQ(ReadBack(file("listed.bmp")), ReadBack(file("all.bmp")));
    // A dash stands for standard input, which the shell text before the command feeds from the
    // same list.
    ASSERT_EQ(run({"compose", "--frames-from", "-", "-o", file("piped.bmp"), three[0]}, "cat " + Quote(file("list.txt")) + " |")
                  .status,
              0);
    EXPECT_EQ(ReadBack(file("piped.bmp")), ReadBack(file("all.bmp")));
    EXPECT_EQ(run({"pack", "--frames-from", file("none.txt"), "-o", file("p.mzk")}).err,
              "mozek-sheet: Cannot open file " + file("none.txt") + ": No such file or directory\n");
    // A line no frame's name can be is refused with its place: one holding a
    // NUL byte, and one longer than any path, before the rest of it is read.
    std::ofstream(file("nul.txt")) << three[1] << "\n" << three[2] << std::string(1, '\0') << "/etc/passwd\n";
    // The second list is a single line of 100 million bytes without an end, so the length has to
    // be checked while reading. The third is a folder, which can be opened but not read.
    const struct {
        std::string list, shell, err;
    } badLists[] = {
        {file("nul.txt"), "", file("nul.txt") + ":2: a frame's name cannot hold a NUL byte"},
        {"-", "head -c 100000000 /dev/zero | tr '\\0' a |",
         "standard input:1: longer than a path can be (" + std::to_string(PATH_MAX) + " bytes)"},
        {file("."), "", file(".") + ": Stream read error: Is a directory"},
    };
    for (const auto& c : badLists) {
        SCOPED_TRACE(c.err);
        const Outcome r = run({"pack", "--frames-from", c.list, "-o", file("p.mzk")}, c.shell);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: " + c.err + "\n");
        EXPECT_FALSE(fs::exists(file("p.mzk")));
    }
    // A grid that does not divide the sheet is said, with what it made.
    const Outcome sliced = run({"slice", "--per-row", "8", "--rows", "3", "-o", file("tiles"),
                                PngFrame(file("strip.png"), 256, 32, 3)});
    // 32 / 3 gives rows of 10 pixels with 2 left over, while 256 / 8 = 32 divides evenly. The
    // uneven cut is a warning, so the tiles are still made.
    EXPECT_EQ(sliced.status, 0);
    EXPECT_EQ(sliced.err, "mozek-sheet: warning: the tiles are 32 x 10: 8 to a row and 3 rows do not divide the area "
                          "of 256 x 32, whose last 0 columns and 2 rows of pixels are left out\n");
    // A name reaches the terminal escaped, in errors as in warnings.
    const std::string steering = file("red\x1B[31m.bmp");
    // The file does not exist, which brings its name into the error. The escape character has to
    // appear as the four characters \x1B, or the message would recolour the terminal.
    EXPECT_EQ(run({"compose", "-o", file("x.bmp"), steering}).err,
              "mozek-sheet: Cannot open file " + file("red\\x1B[31m.bmp") + ": No such file or directory\n");
    // Help anywhere among the options, but not as an option's value.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"compose", "-o", file("x.png"), "--help", files[0]},
          std::vector<std::string>{"slice", "--per-row", "2", "-h"}}) {
        // Both command lines would otherwise be refused or do work: the second lacks --rows and an
        // output, and the first is complete. Help has to be noticed before either happens.
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: mozek-sheet " + args[0])) << r.out;
    }
}
