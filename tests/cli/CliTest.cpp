// mozek-sheet end to end: the real binary on small files.
#include "../core/CoreFixtures.h"
#include "../support/Shell.h"
#include "animation/AnimationExport.h"
#include "image/BmpCodec.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"
#include "project/ProjectFile.h"

#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <csignal>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace mozek;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

using sh::Quote;

class CliTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() /
                   ("mozek-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    // The command run by the shell: after shell (a "ulimit", say), and with its
    // standard output sent to stdoutTo when one is given.
    // The program run; a test that runs it as another user puts a copy where
    // that user may reach it, wherever the build folder lies.
    std::string binary = MOZEK_SHEET_BINARY;

    Outcome run(const std::vector<std::string>& args, const std::string& shell = "", const std::string& stdoutTo = "")
    {
        std::string cmd = shell + " exec " + Quote(binary);
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        cmd += " 2>" + Quote(file("stderr.txt"));
        if (!stdoutTo.empty())
            cmd += " >" + Quote(stdoutTo);
        const sh::Outcome ran = sh::Run(cmd);
        Outcome r{ran.status, ran.out, {}};
        const auto err = ReadBack(file("stderr.txt"));
        r.err.assign(err.begin(), err.end());
        fs::remove(file("stderr.txt"));
        return r;
    }

    // Frame `seed` of w x h, written as name.
    std::string frame(const std::string& name, int w, int h, int seed)
    {
        Bitmap b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.setPixel(x, y, 0xFF000000u | uint32_t(seed * 40) << 16 | uint32_t(x * 9) << 8 | uint32_t(y * 5));
        WriteBmpFile(file(name), b);
        return file(name);
    }

    std::vector<std::string> frames(int count, int w, int h)
    {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i)
            files.push_back(frame("f" + std::to_string(i) + ".bmp", w, h, i + 1));
        return files;
    }

    // A project holding these frames with these settings, as Add makes it.
    static void Fill(ProjectDoc& doc, const std::vector<std::string>& files, int perRow, bool useBorder, int border,
                     Rect crop)
    {
        for (const auto& f : files)
            doc.InsertFrame(TXBitmap::CreateFromFile(f, &doc));
        doc.FrameWidth = doc.Frames[0]->width();
        doc.FrameHeight = doc.Frames[0]->height();
        doc.FrameCount = int(files.size());
        doc.NoInRow = perRow;
        doc.UseBorder = useBorder;
        doc.BorderWidth = border;
        doc.CropX = crop.Left;
        doc.CropY = crop.Top;
        doc.CropWidth = crop.width();
        doc.CropHeight = crop.height();
    }

    // The sheet the program shows for these frames and settings in mode, as one
    // file: what Export writes (Cropped).
    std::vector<uint8_t> programSheet(const std::vector<std::string>& files, int perRow, bool useBorder, int border,
                                      Rect crop, TViewMode mode = Cropped)
    {
        ProjectDoc doc;
        Fill(doc, files, perRow, useBorder, border, crop);
        doc.SetViewMode(mode);
        doc.RedrawSheet();
        return EncodeBmp(doc.Sheet);
    }

    // The project file Save writes for these frames, its sheet composed whole.
    std::vector<uint8_t> programProject(const std::vector<std::string>& files, int perRow, bool useBorder, int border,
                                        Rect crop, int interval, bool loop)
    {
        ProjectDoc doc;
        Fill(doc, files, perRow, useBorder, border, crop);
        doc.Interval = interval;
        doc.Loop = loop;
        for (const auto& f : doc.Frames)
            doc.FrameNames.push_back(f->Name);
        doc.NoOfRows = RowsFor(doc.FrameCount, perRow);
        doc.RedrawSheet();
        ProjectFileData data = doc.FileData();
        data.Sheet = doc.Sheet;
        return EncodeProject(data);
    }
};

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(CliTest, ComposeWritesWhatExportWrites)
{
    const auto files = frames(9, 12, 10);
    struct Case {
        std::vector<std::string> options;
        int perRow;
        bool useBorder;
        int border;
        Rect crop;
    };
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

    const Outcome r = run(Cat({"compose", "--mode", "uncropped", "--border", "3", "-o", file("whole.bmp")}, files));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bitmap whole = ReadBmpFile(file("whole.bmp"));
    EXPECT_EQ(whole.width(), 84);
    EXPECT_EQ(whole.height(), 20);
    EXPECT_EQ(whole.pixel(12, 0), ReadBmpFile(files[1]).pixel(0, 0));
}

TEST_F(CliTest, ComposeAndPackWriteWhatTheProgramMakesInEveryLayout)
{
    // A frame with a translucent pixel inside any crop below, and two of other sizes.
    std::vector<std::string> files = frames(9, 12, 10);
    Bitmap glass = ReadBmpFile(files[4]);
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
        EXPECT_EQ(sheet[28], 32) << "the translucent pixel is kept";
        // With room for only a few open files, the others are opened again.
        const Outcome few =
            run(Cat(Cat(Cat({"compose"}, c.options), {"-o", file("few.bmp")}), files), "ulimit -n 70;");
        ASSERT_EQ(few.status, 0) << few.err;
        EXPECT_EQ(ReadBack(file("few.bmp")), sheet);
        if (c.mode == UnCropped)
            continue;
        const Outcome p =
            run(Cat(Cat(Cat({"pack", "--interval", "40", "--no-loop"}, c.options), {"-o", file("p.mzk")}), files));
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(ReadBack(file("p.mzk")), programProject(files, c.perRow, c.useBorder, c.border, c.crop, 40, false));
    }
}

TEST_F(CliTest, ABadFrameInTheMiddleStopsTheSheetAndWritesNothing)
{
    auto files = frames(7, 8, 8);
    // Its headers pass the first look at every frame; its pixels fail when it is read.
    WriteFileAtomic(files[3], PaletteIndexPastTheEnd());
    WriteFileAtomic(file("keep.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});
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
    EXPECT_EQ(info.out, "border: 0\nuse-border: no\ncrop: 1,1,4,3\ninterval: 40\nloop: no\nframes: 5\n"
                        "frame-width: 8\nframe-height: 6\nper-row: 2\nrows: 3\nnames:\nf0\nf1\nf2\nf0\n.\n");

    const Outcome u = run({"unpack", "-o", file("out"), file("walk.mzk")});
    ASSERT_EQ(u.status, 0) << u.err;
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"f0.bmp", "f1.bmp", "f2.bmp", "f0~2.bmp", "frame.bmp"}));
    EXPECT_TRUE(ReadBmpFile(file("out/f0~2.bmp")) == ReadBmpFile(file("sub/f0.bmp")));
    EXPECT_TRUE(ReadBmpFile(file("out/f2.bmp")) == ReadBmpFile(files[2]));

    // The project's export is the sheet compose writes for the same frames.
    ASSERT_EQ(run({"export", "-o", file("e.bmp"), file("walk.mzk")}).status, 0);
    ASSERT_EQ(run(Cat({"compose", "--per-row", "2", "--crop", "1,1,4,3", "-o", file("c.bmp")}, files)).status, 0);
    EXPECT_EQ(ReadBack(file("e.bmp")), ReadBack(file("c.bmp")));
}

TEST_F(CliTest, SliceCutsLikeTheImportPanel)
{
    // A 3 x 2 grid of 5 x 4 tiles at (2, 1), with two spare pixels right and below.
    Bitmap sheet(2 + 15 + 2, 1 + 8 + 2);
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            sheet.setPixel(x, y, 0xFF000000u | uint32_t(x) << 8 | uint32_t(y));
    WriteBmpFile(file("walk.bmp"), sheet);

    const Outcome r = run({"slice", "--per-row", "3", "--rows", "2", "--x", "2", "--y", "1", "--width", "17", "--height",
                       "9", "--count", "5", "-o", file("tiles"), file("walk.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "tiles"))
        written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"walk-000.bmp", "walk-001.bmp", "walk-002.bmp", "walk-003.bmp",
                                              "walk-004.bmp"}));
    const Bitmap t4 = ReadBmpFile(file("tiles/walk-004.bmp"));
    EXPECT_EQ(t4.width(), 5);
    EXPECT_EQ(t4.height(), 4);
    EXPECT_EQ(t4.pixel(0, 0), sheet.pixel(2 + 5, 1 + 4));

    // Defaults: the whole image, N x R frames, the name given.
    ASSERT_EQ(run({"slice", "--per-row", "2", "--rows", "2", "--name", "run", "-o", file("all"), file("walk.bmp")})
                  .status,
              0);
    EXPECT_EQ(ReadBmpFile(file("all/run-003.bmp")).width(), 9);
    EXPECT_EQ(ReadBmpFile(file("all/run-003.bmp")).height(), 5);
}

TEST_F(CliTest, BadInputGivesOneErrorLineAndWritesNothing)
{
    const auto files = frames(2, 8, 8);
    frame("big.bmp", 16, 16, 3);
    WriteFileAtomic(file("keep.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});
    WriteFileAtomic(file("bad.mzk"), std::vector<uint8_t>{'n', 'o'});
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string output;
    };
    const std::string missing = file("missing.bmp");
    const Case cases[] = {
        {{"compose", "-o", file("keep.bmp"), files[0], missing}, "Cannot open file " + missing, "keep.bmp"},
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
         file("big.bmp") + " is 16 x 16, not 8 x 8 like the first frame: frame data needs frames of one size", "s.png"},
        {{"pack", "--no-loop=yes", "-o", file("p.mzk"), files[0]}, "option --no-loop takes no value", "p.mzk"},
        {{"compose", "--wat=3", "-o", file("s.bmp"), files[0]}, "unknown option --wat", "s.bmp"},
        {{"compose", "--per-row", "0", "-o", file("s.bmp"), files[0]}, "--per-row must be at least 1", "s.bmp"},
        {{"compose", "--border", "4", "-o", file("s.bmp"), files[0]}, "a border of 4 does not fit frames of 8 x 8",
         "s.bmp"},
        {{"compose", "--crop", "1,1,8,2", "-o", file("s.bmp"), files[0]},
         "the crop rectangle does not fit frames of 8 x 8", "s.bmp"},
        {{"compose", "--border", "1", "--crop", "0,0,1,1", "-o", file("s.bmp"), files[0]},
         "--border and --crop exclude each other", "s.bmp"},
        {{"compose", "--wat", "-o", file("s.bmp"), files[0]}, "unknown option --wat", "s.bmp"},
        {{"compose", "-o", file("s.bmp")}, "no frames given", "s.bmp"},
        {{"pack", files[0]}, "an output is needed (-o)", ""},
        {{"unpack", "-o", file("frames"), file("bad.mzk")}, file("bad.mzk") + ": Stream read error", "frames"},
        {{"export", "-o", file("keep.bmp"), file("bad.mzk")}, file("bad.mzk") + ": Stream read error", "keep.bmp"},
        {{"info", file("bad.mzk"), file("bad.mzk")}, "one project file is needed", ""},
        {{"slice", "--per-row", "3", "-o", file("t"), files[0]}, "--per-row and --rows are needed", "t"},
        {{"slice", "--per-row", "9", "--rows", "1", "-o", file("t"), files[0]},
         "the area holds no tile of at least 1 x 1 pixels", "t"},
        {{"frobnicate"}, "unknown command frobnicate (see mozek-sheet --help)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.error);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: " + c.error + "\n");
        EXPECT_EQ(r.out, "");
        if (c.output == "keep.bmp") {
            EXPECT_EQ(ReadBack(file("keep.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        } else if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(file(c.output)));
        }
    }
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
        EXPECT_EQ(r.out.rfind(std::string("Usage: mozek-sheet ") + command, 0), 0u) << r.out;
    }
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Frames are .bmp or PNG files."), std::string::npos) << help.out;
    EXPECT_EQ(run({}).status, 1);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "mozek-sheet " MOZEK_VERSION "\n");
    // PixiJS keys the entries of a list by their place, so the array shape is not for it.
    const std::string compose = run({"compose", "--help"}).out;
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
    const size_t stream = size_t((int64_t(width) * height + 1023) / 1024);
    const size_t offset = 14 + 40 + 8;
    std::vector<uint8_t> b(offset + stream, 0);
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
    b[offset + 1] = 1;           // end of bitmap
    return b;
}

// Every path under root, relative to it.
std::set<std::string> Tree(const fs::path& root)
{
    std::set<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(e.path(), root).string());
    return paths;
}

} // namespace

// Damaged files, extreme numbers and faults: one clear error line and status 1
// (or a warning and status 0), nothing left behind that was not asked for, no
// input harmed, and no sanitizer report.
TEST_F(CliTest, HostileInput)
{
    frames(2, 8, 8); // f0.bmp, f1.bmp
    frame("tall.bmp", 8, 16, 3);
    frame("tiny.bmp", 4, 4, 4);
    frame("wide.bmp", 16, 16, 5);
    frame("dot.bmp", 1, 1, 6);
    frame("l0.bmp", 64, 64, 7);
    frame("l1.bmp", 64, 64, 8);
    WriteFileAtomic(file("bad.bmp"), std::vector<uint8_t>{'B', 'M', 0, 0});
    WriteFileAtomic(file("rle-full.bmp"), RleClaim(16384, 16384));
    WriteFileAtomic(file("rle-half.bmp"), RleClaim(16384, 8192));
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
    project("border-7.mzk", -7, 4);
    {
        TestDoc d;
        d.addFrames(2, 4, 4, "f");
        d.UseBorder = false;
        d.CropX = 2, d.CropY = 1, d.CropWidth = 3, d.CropHeight = 2;
        d.WriteProject(file("wide-crop.mzk"));
    }
    {
        // 132 bytes asking for a frame of 16384 x 16384, all white.
        ProjectFileData white;
        white.FrameCount = 1, white.FrameWidth = white.FrameHeight = 16384;
        white.FrameNames = {"w"};
        WriteFileAtomic(file("white.mzk"), EncodeProject(white));
    }
    fs::create_directories(dir / "sub");
    fs::copy_file(file("walk.mzk"), file("sub/f0.bmp")); // a project named like its first frame's file
    fs::create_symlink("f0.bmp", dir / "link.bmp");
    // Earlier output, and a later target that is a folder.
    fs::create_directories(dir / "out/f1.bmp");
    WriteFileAtomic(file("out/f0.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});
    fs::create_directories(dir / "tiles/walk-001.bmp");
    WriteFileAtomic(file("tiles/walk-000.bmp"), std::vector<uint8_t>{'o', 'l', 'd'});

    const std::string f0 = file("f0.bmp"), f1 = file("f1.bmp"), full = "ulimit -f 4;";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
        std::set<std::string> made = {}; // files the run leaves, besides those there before
        std::string shell = "", stdoutTo = "";
    };
    const Case cases[] = {
        {"crop beyond 32 bits", {"compose", "--crop", "2147483647,0,1,1", "-o", file("s.bmp"), f0}, 1,
         "the crop rectangle does not fit frames of 8 x 8"},
        {"border beyond the frame", {"compose", "--border", "2147483647", "-o", file("s.bmp"), f0}, 1,
         "a border of 2147483647 does not fit frames of 8 x 8"},
        {"area far outside", {"slice", "--per-row", "1", "--rows", "1", "--x", "2147483647", "--y", "2147483647", "-o",
                              file("t"), f0},
         1, "the area starts outside the sheet of 8 x 8"},
        {"area larger than the sheet",
         {"slice", "--per-row", "65536", "--rows", "65536", "--width", "65536", "--height", "65536", "-o", file("t"),
          file("dot.bmp")},
         1, "the area 0,0,65536,65536 does not lie inside the sheet of 1 x 1"},
        {"more tiles than pixels", {"slice", "--per-row", "65536", "--rows", "32768", "-o", file("t"), file("dot.bmp")},
         1, "the area holds no tile of at least 1 x 1 pixels"},
        {"count beyond the tiles", {"slice", "--per-row", "1", "--rows", "1", "--count", "268435456", "-o", file("t"),
                                    file("dot.bmp")},
         1, "--count must be between 0 and 1 (--per-row x --rows)"},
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
        {"output is an input", {"compose", "-o", f0, f0, f1}, 1, "the output " + f0 + " is the input " + f0},
        {"output is an input by another path", {"compose", "-o", file("sub/../f1.bmp"), f0, f1}, 1,
         "the output " + file("sub/../f1.bmp") + " is the input " + f1},
        {"output is an input through a link", {"compose", "-o", file("link.bmp"), f0}, 1,
         "the output " + file("link.bmp") + " is the input " + f0},
        {"pack onto a frame", {"pack", "-o", f1, f0, f1}, 1, "the output " + f1 + " is the input " + f1},
        {"export onto the project", {"export", "-o", file("walk.mzk"), file("walk.mzk")}, 1,
         "the output " + file("walk.mzk") + " is the input " + file("walk.mzk")},
        {"unpack onto the project", {"unpack", "-o", file("sub"), file("sub/f0.bmp")}, 1,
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
         "Cannot create file " + file("out") + "/f1.bmp"},
        {"slice: a later target is a folder", {"slice", "--per-row", "2", "--rows", "1", "--name", "walk", "-o",
                                               file("tiles"), file("wide.bmp")},
         1, "Cannot create file " + file("tiles") + "/walk-001.bmp"},
        {"full disk: compose", {"compose", "-o", file("s.bmp"), file("l0.bmp"), file("l1.bmp")}, 1,
         "Stream write error", {}, full},
        {"full disk: unpack into new folders", {"unpack", "-o", file("new/a/b"), file("large.mzk")}, 1,
         "Stream write error", {}, full},
        {"full disk: export over a file", {"export", "-o", file("f0.bmp"), file("large.mzk")}, 1, "Stream write error",
         {}, full},
        {"info to a full device", {"info", file("walk.mzk")}, 1,
         "cannot write to standard output: No space left on device", {}, "", "/dev/full"},
        {"help to a full device", {"--help"}, 1, "cannot write to standard output: No space left on device", {}, "",
         "/dev/full"},
        {"command help to a full device", {"slice", "--help"}, 1,
         "cannot write to standard output: No space left on device", {}, "", "/dev/full"},
    };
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
    EXPECT_EQ(ReadBack(f0), f0Bytes);
    EXPECT_EQ(ReadBack(f1), f1Bytes);
    EXPECT_EQ(ReadBack(file("walk.mzk")), walkBytes);
    EXPECT_EQ(ReadBack(file("out/f0.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBack(file("tiles/walk-000.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(CliTest, FramesOfAnotherSizeAreNamedInAWarning)
{
    const std::string f0 = frames(1, 8, 8).front(), tall = frame("tall.bmp", 8, 16, 3),
                      tiny = frame("tiny.bmp", 4, 4, 4), wide = frame("wide.bmp", 16, 16, 5);
    const std::string mismatch = " not 8 x 8 like the first frame; ";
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
    EXPECT_EQ(sheet.pixel(4, 0), ReadBmpFile(tiny).pixel(0, 0));
    EXPECT_EQ(sheet.pixel(8, 0), White);
}

TEST_F(CliTest, InfoShowsControlCharactersEscaped)
{
    TestDoc d;
    d.addFrames(3, 2, 2, "f");
    d.Frames[0]->Name = "esc\x1B[2Jname";
    d.Frames[1]->Name = "tab\there";
    d.Frames[2]->Name = "back\\slash";
    d.WriteProject(file("p.mzk"));
    const Outcome r = run({"info", file("p.mzk")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("names:\nesc\\x1B[2Jname\ntab\\x09here\nback\\\\slash\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, LongNamesAreShortenedToSafeUniqueFileNames)
{
    TestDoc d;
    d.addFrames(4, 2, 2, "f");
    const std::string fits(251, 'a'), longer(300, 'b');
    d.Frames[0]->Name = fits;
    d.Frames[1]->Name = longer;
    d.Frames[2]->Name = longer + "c";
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
    EXPECT_TRUE(ReadBmpFile(file("out/" + std::string(249, 'b') + "~2.bmp")) == *d.Frames[2]);
}

namespace {

// Frame `seed` of w x h with alpha, as a PNG file.
std::string PngFrame(const std::string& path, int w, int h, int seed)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, uint32_t(60 + seed * 30) << 24 | uint32_t(seed * 40) << 16 | uint32_t(x * 9) << 8 |
                                 uint32_t(y * 5));
    WriteFileAtomic(path, EncodePng(b));
    return path;
}

// Every rectangle of the frame data against the grid of 6 x 4 cells, 3 to a
// row, that five frames of 8 x 6 cropped by a border of 1 make; each says
// where its crop lay on its frame.
void ExpectFrameRects(const nlohmann::json& data, bool hash, const std::string& image, int duration)
{
    ASSERT_EQ(data.at("frames").size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::string name = "p" + std::to_string(i);
        const nlohmann::json& f = hash ? data.at("frames").at(name) : data.at("frames").at(size_t(i));
        if (!hash) {
            EXPECT_EQ(f.at("filename"), name);
        }
        EXPECT_EQ(f.at("frame"), (nlohmann::json{{"x", i % 3 * 6}, {"y", i / 3 * 4}, {"w", 6}, {"h", 4}}));
        EXPECT_EQ(f.at("rotated"), false);
        EXPECT_EQ(f.at("trimmed"), true);
        EXPECT_EQ(f.at("spriteSourceSize"), (nlohmann::json{{"x", 1}, {"y", 1}, {"w", 6}, {"h", 4}}));
        EXPECT_EQ(f.at("sourceSize"), (nlohmann::json{{"w", 8}, {"h", 6}}));
        EXPECT_EQ(f.at("duration"), duration);
    }
    const nlohmann::json& meta = data.at("meta");
    EXPECT_EQ(meta.at("app"), "Mozek");
    EXPECT_EQ(meta.at("image"), image);
    EXPECT_EQ(meta.at("size"), (nlohmann::json{{"w", 18}, {"h", 8}}));
    EXPECT_EQ(meta.at("format"), "RGBA8888");
    EXPECT_EQ(meta.at("scale"), "1");
    EXPECT_TRUE(meta.at("version").is_string());
}

nlohmann::json Json(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBack(path);
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

} // namespace

TEST_F(CliTest, PngSheetsWithFrameDataInBothShapes)
{
    // Five frames with alpha, 3 to a row: the last row holds two and an empty cell.
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(PngFrame(file("p" + std::to_string(i) + ".png"), 8, 6, i));
    Outcome r = run(Cat({"compose", "--per-row", "3", "--border", "1", "--interval", "80", "--data", file("walk.json"),
                         "-o", file("walk.png")},
                        files));
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrameRects(Json(file("walk.json")), true, "walk.png", 80);

    // Each rectangle holds its frame's inside, alpha and all; the empty cell is clear.
    const Bitmap sheet = ReadImageFile(file("walk.png"));
    const Bitmap third = ReadImageFile(files[2]);
    EXPECT_EQ(sheet.pixel(12, 0), third.pixel(1, 1));
    EXPECT_EQ(sheet.pixel(17, 3), third.pixel(6, 4));
    EXPECT_EQ(sheet.pixel(14, 6), 0u);

    r = run(Cat({"compose", "--per-row", "3", "--border", "1", "--data-format", "array", "--data", file("walk-a.json"),
                 "-o", file("walk.bmp")},
                files));
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrameRects(Json(file("walk-a.json")), false, "walk.bmp", 25);
    EXPECT_EQ(ReadImageFile(file("walk.bmp")).pixel(12, 0), third.pixel(1, 1));

    // A project's export: its interval and the same rectangles.
    ASSERT_EQ(run(Cat({"pack", "--per-row", "3", "--border", "1", "--interval", "40", "-o", file("walk.mzk")}, files))
                  .status,
              0);
    r = run({"export", "--data", file("out.json"), "-o", file("out.png"), file("walk.mzk")});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrameRects(Json(file("out.json")), true, "out.png", 40);
    EXPECT_EQ(ReadImageFile(file("out.png")).pixel(12, 0), third.pixel(1, 1));

    // The name's case does not matter to the command.
    ASSERT_EQ(run(Cat({"compose", "-o", file("upper.PNG")}, files)).status, 0);
    EXPECT_TRUE(IsPng(ReadBack(file("upper.PNG"))));

    EXPECT_EQ(run(Cat({"compose", "--data-format", "list", "--data", file("x.json"), "-o", file("x.png")}, files)).status,
              1);
    EXPECT_EQ(run(Cat({"compose", "--data", file("x.png"), "-o", file("x.png")}, files)).status, 1);
    EXPECT_FALSE(fs::exists(file("x.png")) || fs::exists(file("x.json")));
}

TEST_F(CliTest, ADamagedPngWritesNothing)
{
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(PngFrame(file("p" + std::to_string(i) + ".png"), 8, 6, i));
    // Sound headers, pixels cut short.
    std::vector<uint8_t> cut = ReadBack(files[1]);
    cut.resize(cut.size() - 20);
    WriteFileAtomic(files[1], cut);
    WriteFileAtomic(file("keep.png"), std::vector<uint8_t>{'o', 'l', 'd'});
    const std::vector<std::vector<std::string>> commands = {
        Cat({"compose", "--data", file("keep.json"), "-o", file("keep.png")}, files),
        Cat({"pack", "-o", file("new.mzk")}, files),
        {"slice", "--per-row", "1", "--rows", "1", "-o", file("tiles"), files[1]},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const Outcome r = run(command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: " + files[1] + ": Bitmap image is not valid\n");
        EXPECT_EQ(ReadBack(file("keep.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(file("keep.json")) || fs::exists(file("new.mzk")) || fs::exists(file("tiles")));
    }
    // A PNG sheet slices as a .bmp one does.
    ASSERT_EQ(run({"slice", "--per-row", "1", "--rows", "1", "--name", "one", "-o", file("tiles"), files[0]}).status, 0);
    EXPECT_EQ(ReadBmpFile(file("tiles/one-000.bmp")).pixel(3, 2), ReadImageFile(files[0]).pixel(3, 2));
}

namespace {

// What /usr/bin/python3 with Pillow, and ImageMagick, read at (x, y) of a
// picture: alpha, red, green and blue, as "A R G B" in decimal.
std::string PillowPixel(const std::string& path, int x, int y)
{
    const std::string script = "import sys; from PIL import Image; "
                               "p = Image.open(sys.argv[1]).convert('RGBA').getpixel((int(sys.argv[2]), "
                               "int(sys.argv[3]))); print(p[3], p[0], p[1], p[2])";
    return sh::Run("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path) + " " + std::to_string(x) + " " +
                      std::to_string(y) + " 2>&1")
        .out;
}

std::string MagickPixel(const std::string& path, int x, int y)
{
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    std::string format;
    for (const char* channel : {"a", "r", "g", "b"})
        format += std::string(format.empty() ? "" : " ") + "%[fx:round(255*" + at + "." + channel + ")]";
    return sh::Run("/usr/bin/convert " + Quote(path) + " -format " + Quote(format + "\n") + " info: 2>&1").out;
}

std::string PixelText(uint32_t argb)
{
    return std::to_string(argb >> 24) + " " + std::to_string(argb >> 16 & 0xFF) + " " +
           std::to_string(argb >> 8 & 0xFF) + " " + std::to_string(argb & 0xFF) + "\n";
}

} // namespace

// Every .bmp the command writes for other programs keeps its translucent
// pixels for them: sheets, and frames cut from a sheet or a project.
TEST_F(CliTest, TranslucentBmpFilesKeepTheirAlphaInOtherReaders)
{
    const uint32_t glass = 0x40C08020u;
    std::vector<std::string> files = frames(3, 6, 5);
    Bitmap translucent = ReadBmpFile(files[1]);
    translucent.setPixel(2, 3, glass);
    files[1] = file("f1.png");
    WriteFileAtomic(files[1], EncodePng(translucent));
    ASSERT_EQ(run(Cat({"pack", "-o", file("walk.mzk")}, files)).status, 0);
    ASSERT_EQ(run(Cat({"compose", "--mode", "uncropped", "-o", file("sheet.png")}, files)).status, 0);
    const uint32_t opaque = ReadBmpFile(files[0]).pixel(1, 1);

    struct Case {
        std::vector<std::string> args;
        std::string written;
        int x, y; // of the translucent pixel
    };
    const Case cases[] = {
        {Cat({"compose", "--border", "1", "-o", file("cropped.bmp")}, files), "cropped.bmp", 4 + 1, 2},
        {Cat({"compose", "--mode", "uncropped", "-o", file("whole.BMP")}, files), "whole.BMP", 6 + 2, 3},
        {{"export", "-o", file("export.bmp"), file("walk.mzk")}, "export.bmp", 6 + 2, 3},
        {{"slice", "--per-row", "3", "--rows", "1", "--name", "cut", "-o", file("tiles"), file("sheet.png")},
         "tiles/cut-001.bmp", 2, 3},
        {{"unpack", "-o", file("frames"), file("walk.mzk")}, "frames/f1.bmp", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const Outcome r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string path = file(c.written);
        EXPECT_EQ(ReadBmpFile(path).pixel(c.x, c.y), glass);
        EXPECT_EQ(PillowPixel(path, c.x, c.y), PixelText(glass));
        EXPECT_EQ(MagickPixel(path, c.x, c.y), PixelText(glass));
        EXPECT_EQ(PillowPixel(path, 0, 0), PixelText(ReadBmpFile(path).pixel(0, 0)));
        EXPECT_EQ(MagickPixel(path, 0, 0), PixelText(ReadBmpFile(path).pixel(0, 0)));
    }
    // An opaque sheet stays a 24-bit file, and the project's own sheet keeps
    // the alpha where the program has always kept it.
    ASSERT_EQ(run({"compose", "-o", file("opaque.bmp"), files[0], files[2]}).status, 0);
    EXPECT_EQ(ReadBack(file("opaque.bmp"))[28], 24);
    EXPECT_EQ(MagickPixel(file("opaque.bmp"), 1, 1), PixelText(opaque));
    ProjectDoc doc;
    doc.LoadProject(file("walk.mzk"));
    EXPECT_EQ(doc.Sheet.pixel(6 + 2, 3), glass);
}

// The data file names the sheet by the path from its own folder, which is
// where an engine loading the data looks for it.
TEST_F(CliTest, FrameDataNamesTheSheetFromItsOwnFolder)
{
    const std::vector<std::string> files = frames(2, 4, 4);
    ASSERT_EQ(run(Cat({"pack", "-o", file("walk.mzk")}, files)).status, 0);
    for (const char* folder : {"sub/data", "sheets", "data"})
        fs::create_directories(dir / folder);
    const std::string here = "cd " + Quote(dir.string()) + " &&";
    const struct {
        std::vector<std::string> args;
        std::string data, image;
    } cases[] = {
        {Cat({"compose", "--data", "sub/data/w.json", "-o", "sub/w.png"}, files), "sub/data/w.json", "../w.png"},
        {Cat({"compose", "--data=w.json", "-o", "w.png"}, files), "w.json", "w.png"},
        {Cat({"compose", "--data", "data/w.json", "-o", "sheets/w.bmp"}, files), "data/w.json", "../sheets/w.bmp"},
        {Cat({"compose", "--data", "./sheets/../w.json", "-o", "sheets/./w.png"}, files), "w.json", "sheets/w.png"},
        {Cat({"compose", "--data", file("data/abs.json"), "-o", "w.png"}, files), "data/abs.json", "../w.png"},
        {{"export", "--data", "sub/data/e.json", "-o", "sub/e.png", "walk.mzk"}, "sub/data/e.json", "../e.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data + " " + c.image);
        const Outcome r = run(c.args, here);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Json(file(c.data)).at("meta").at("image"), c.image);
    }
}

// Frames of 1 x 1 pixels fit every sheet that asks for no border.
TEST_F(CliTest, OnePixelFramesNeedNoBorder)
{
    const std::vector<std::string> dots = {frame("a.bmp", 1, 1, 1), frame("b.bmp", 1, 1, 2)};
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
    const Bitmap sheet = ReadBmpFile(file("s.bmp"));
    EXPECT_EQ(sheet.width(), 2);
    EXPECT_EQ(sheet.pixel(1, 0), ReadBmpFile(dots[1]).pixel(0, 0));
    ProjectDoc doc;
    doc.LoadProject(file("s.mzk"));
    EXPECT_EQ(doc.FrameCount, 2);
}

TEST_F(CliTest, FrameDataAndSheetThatAreOneFileAreRefused)
{
    const auto files = frames(2, 8, 8);
    ASSERT_EQ(run({"pack", "-o", file("walk.mzk"), files[0], files[1]}).status, 0);
    fs::create_directories(dir / "out");
    fs::create_directory_symlink("out", dir / "linked");
    const struct {
        const char *data, *sheet;
    } cases[] = {
        {"./s.png", "s.png"},
        {"out//s.png", "out/s.png"},
        {"out/../s.bmp", "s.bmp"},
        {"linked/s.png", "out/s.png"},
    };
    const std::string in = "cd " + Quote(dir.string()) + " &&";
    const std::set<std::string> before = Tree(dir);
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args :
             {Cat({"compose", "--data", c.data, "-o", c.sheet}, files),
              std::vector<std::string>{"export", "--data", c.data, "-o", c.sheet, "walk.mzk"}}) {
            SCOPED_TRACE(args[0] + " " + c.data + " " + c.sheet);
            const Outcome r = run(args, in);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "mozek-sheet: the frame data and the sheet are both " + std::string(c.sheet) + "\n");
            EXPECT_EQ(Tree(dir), before);
        }
    }
}

// Saves as a user who is not root, in a folder owned by root: one that takes no
// new files, where a file of the user's is written in place, and one that does,
// where a file the user may not write stays as it is.
TEST_F(CliTest, AFileThatCannotBeSavedStaysAsItWas)
{
    const auto files = frames(2, 64, 64);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    binary = (dir / "mozek-sheet").string();
    fs::copy_file(MOZEK_SHEET_BINARY, binary);
    const std::vector<uint8_t> old(5000, 'o');
    const struct {
        const char* name;
        mode_t folderMode, fileMode;
        const char* limit;
        const char* cause;
    } cases[] = {
        {"in place beyond the file size limit", 0555, 0644, "ulimit -f 8;", "File too large"},
        {"write-protected in a writable folder", 0777, 0444, "", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "folder";
        fs::create_directories(folder);
        const std::string project = (folder / "X.mzk").string();
        WriteFileAtomic(project, old);
        ASSERT_EQ(::chown(project.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(project.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const Outcome r =
            run({"pack", "-o", project, files[0], files[1]},
                std::string(c.limit) + " exec setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'shift; exec \"$@\"' sh");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: Cannot create file " + project + ": " + c.cause + "\n");
        EXPECT_EQ(ReadBack(project), old);
        EXPECT_EQ(Tree(folder), std::set<std::string>{"X.mzk"});
        ::chmod(folder.c_str(), 0755);
        fs::remove_all(folder);
    }
}

// A real kill, once the tiles are being written: nothing of ours is left hidden
// in the folder.
TEST_F(CliTest, SliceKilledWhileWritingLeavesNoTemporaries)
{
    Bitmap sheet(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            sheet.setPixel(x, y, 0xFF000000u | uint32_t(x * 131 + y * 7));
    WriteBmpFile(file("sheet.bmp"), sheet);
    const fs::path out = dir / "tiles";
    // Files under way: those open in the folder, and those named in it.
    const auto underWay = [&](pid_t pid) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
            n += fs::read_symlink(e.path(), ec).string().starts_with(out.string() + "/");
        for (const auto& e : fs::directory_iterator(out, ec)) {
            (void)e;
            ++n;
        }
        return n;
    };
    bool killed = false;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
        fs::remove_all(out);
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            ::execl(MOZEK_SHEET_BINARY, "mozek-sheet", "slice", "--per-row", "64", "--rows", "64", "-o",
                    out.c_str(), file("sheet.bmp").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (underWay(pid) >= 20) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                killed = WIFSIGNALED(status);
                break;
            }
            ::usleep(200);
        }
    }
    ASSERT_TRUE(killed) << "every run ended before it was killed";
    std::set<std::string> hidden;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
        if (e.path().filename().string().starts_with(".~mz"))
            hidden.insert(e.path().filename().string());
    EXPECT_EQ(hidden, std::set<std::string>{});
}

namespace {

// What ImageMagick reads in an animation: one line per frame, "delay width height".
std::string IdentifyFrames(const std::string& path)
{
    return sh::Run("identify -format '%T %w %h\\n' " + Quote(path) + " 2>&1").out;
}

std::string Lines(int count, const std::string& line)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += line + "\n";
    return s;
}

} // namespace

// The animation of frames or of a project is the program's, with the options
// in place of the toolbox's settings; ImageMagick reads it as meant.
TEST_F(CliTest, AnimateWritesWhatTheProgramPlays)
{
    const auto files = frames(5, 10, 8);
    struct Case {
        std::vector<std::string> options;
        std::string out;
        bool useBorder;
        int border;
        Rect crop;
        TViewMode mode;
        int interval, scale;
        bool loop;
        std::string identified;
    };
    const std::vector<Case> cases = {
        {{}, "a.gif", true, 0, {}, Cropped, 25, 1, true, Lines(5, "3 10 8")},
        {{"--crop", "2,1,5,4", "--scale", "3", "--interval", "100"}, "b.gif", false, 0, {2, 1, 7, 5}, Cropped, 100,
         3, true, Lines(5, "10 15 12")},
        // ImageMagick reads a WebP's 25 ms as 2 hundredths of a second.
        {{"--border", "2", "--mode", "uncropped", "--no-loop", "--per-row", "2"}, "c.webp", true, 2, {}, UnCropped,
         25, 1, false, Lines(5, "2 10 8")},
        {{"--border", "2", "--scale", "2", "--interval", "40"}, "d.WEBP", true, 2, {}, Cropped, 40, 2, true,
         Lines(5, "4 12 8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome r = run(Cat(Cat(Cat({"animate"}, c.options), {"-o", file(c.out)}), files));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ProjectDoc doc;
        Fill(doc, files, 7, c.useBorder, c.border, c.crop);
        doc.ViewMode = c.mode;
        doc.Interval = c.interval;
        doc.Loop = c.loop;
        std::vector<const Bitmap*> bitmaps;
        for (const auto& f : doc.Frames)
            bitmaps.push_back(f.get());
        BitmapFrames source(bitmaps);
        MemorySink want;
        const std::vector<int32_t> order{0, 1, 2, 3, 4};
        WriteAnimation(want, AnimationFormatFor(c.out), AnimationShapeOf(doc, c.scale), source, order);
        EXPECT_EQ(ReadBack(file(c.out)), want.Bytes);
        EXPECT_EQ(IdentifyFrames(file(c.out)), c.identified);
    }

    // A project's own settings, its frames in list order.
    ProjectDoc doc;
    Fill(doc, files, 3, false, 0, {1, 1, 9, 7});
    doc.Interval = 200;
    doc.Loop = false;
    doc.WriteProject(file("walk.mzk"));
    const Outcome r = run({"animate", "--scale", "2", "-o", file("walk.gif"), file("walk.mzk")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(IdentifyFrames(file("walk.gif")), Lines(5, "20 16 12"));
    doc.ViewMode = Cropped;
    std::vector<const Bitmap*> bitmaps;
    for (const auto& f : doc.Frames)
        bitmaps.push_back(f.get());
    BitmapFrames source(bitmaps);
    MemorySink want;
    const std::vector<int32_t> order{0, 1, 2, 3, 4};
    WriteAnimation(want, AnimationFormat::Gif, AnimationShapeOf(doc, 2), source, order);
    EXPECT_EQ(ReadBack(file("walk.gif")), want.Bytes);
}

// A damaged frame, bad options or a name of no animation format: one error
// line, status 1, and the file that was there kept as it was.
TEST_F(CliTest, AnimateRefusesBadInputAndKeepsTheOldFile)
{
    auto files = frames(4, 8, 8);
    WriteFileAtomic(files[2], PaletteIndexPastTheEnd());
    WriteFileAtomic(file("keep.gif"), std::vector<uint8_t>{'o', 'l', 'd'});
    WriteFileAtomic(file("keep.webp"), std::vector<uint8_t>{'o', 'l', 'd'});
    const struct {
        std::vector<std::string> command;
        std::string error;
    } cases[] = {
        {{"animate", "-o", file("keep.gif")}, files[2] + ": Bitmap image is not valid"},
        {{"animate", "--scale", "2", "-o", file("keep.gif")}, files[2] + ": Bitmap image is not valid"},
        {{"animate", "-o", file("keep.webp")}, files[2] + ": Bitmap image is not valid"},
        {{"animate", "--scale", "17", "-o", file("keep.gif")}, "--scale is a whole number from 1 to 16"},
        {{"animate", "--interval", "0", "-o", file("keep.gif")}, "--interval must be at least 1"},
        {{"animate", "-o", file("keep.png")},
         "An animation is written to a .gif or a .webp file, not " + file("keep.png")},
        {{"animate", "--crop", "0,0,9,9", "-o", file("keep.gif")}, "the crop rectangle does not fit frames of 8 x 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Outcome r = run(Cat(c.command, files));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: " + c.error + "\n");
        EXPECT_EQ(ReadBack(file("keep.gif")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(ReadBack(file("keep.webp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(file("keep.png")));
    }
    const Outcome help = run({"animate", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: mozek-sheet animate", 0), 0u);
    const Outcome fast = run({"animate", "--interval", "14", "-o", file("fast.gif"), files[0]});
    EXPECT_EQ(fast.status, 0);
    EXPECT_EQ(fast.err, "mozek-sheet: warning: an interval of 14 ms is 1/100 s in a GIF, and browsers show frames "
                        "that short for 100 ms\n");
}

TEST_F(CliTest, BadSpacingScaleSizeAndDataOptionsWriteNothing)
{
    const auto files = frames(3, 8, 8);
    frame("big.bmp", 16, 16, 4);
    const std::string splitInput = frame("s-1.bmp", 8, 8, 5);
    {
        TestDoc d;
        d.addFrames(3, 8, 8);
        d.NoInRow = 3;
        d.WriteProject(file("walk.mzk"));
    }
    const std::vector<std::string> compose = {"compose", "-o", file("s.png"), "--data", file("s.json")};
    const std::vector<std::string> plain = {"compose", "-o", file("s.png")};
    const std::vector<std::string> exportWalk = {"export", "-o", file("s.png"), file("walk.mzk")};
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {Cat(Cat(compose, {"--padding", "-1"}), files), "--padding must not be negative"},
        {Cat(Cat(plain, {"--margin=-3"}), files), "--margin must not be negative"},
        {Cat(Cat(plain, {"--extrude", "-1"}), files), "--extrude must not be negative"},
        {Cat(Cat(plain, {"--scale", "0"}), files), "--scale is a whole number from 1 to 16"},
        {Cat(Cat(plain, {"--scale", "17"}), files), "--scale is a whole number from 1 to 16"},
        {Cat(Cat(plain, {"--scale", "2x"}), files), "--scale: '2x' is not a whole number"},
        {Cat(Cat(plain, {"--max-size", "0"}), files), "--max-size must be at least 1"},
        {Cat(Cat(compose, {"--max-size", "7"}), files),
         "--max-size 7 is smaller than one cell with its margin (8 x 8 pixels)"},
        {Cat(Cat(plain, {"--max-size", "13", "--margin", "2", "--extrude", "1"}), files),
         "--max-size 13 is smaller than one cell with its margin (14 x 14 pixels)"},
        {Cat(Cat(compose, {"--max-size", "20", "--per-row", "3"}), files),
         "--max-size 20 is narrower than a row of 3 frames (--per-row), 24 pixels wide"},
        {Cat(exportWalk, {"--max-size", "20"}),
         "--max-size 20 is narrower than a row of 3 frames (the project's frames per row), 24 pixels wide"},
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
         file("big.bmp") + " is 16 x 16, not 8 x 8 like the first frame: cells apart or enlarged need frames of one size"},
        // The second of the split sheets would be written over a frame.
        {Cat({"compose", "-o", file("s.bmp"), "--max-size", "8", "--per-row", "1"}, Cat(files, {splitInput})),
         "the output " + splitInput + " is the input " + splitInput},
    };
    const std::set<std::string> before = Tree(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: " + c.error + "\n");
        EXPECT_EQ(Tree(dir), before);
    }
}

TEST_F(CliTest, ASheetPastWhatGpusTakeGetsAWarningUnlessSplit)
{
    const std::string f = frame("f.bmp", 64, 64, 1);
    const std::vector<std::string> column(129, f);
    const std::string warning = "mozek-sheet: warning: the sheet is 64 x 8256 pixels; most GPUs take at most 8192 on "
                                "a side (--max-size 8192 splits it)\n";
    Outcome r = run(Cat({"compose", "--per-row", "1", "-o", file("s.bmp")}, column));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
    // Written all the same, as before.
    EXPECT_EQ(ReadBmpFile(file("s.bmp")).height(), 8256);

    ASSERT_EQ(run(Cat({"pack", "--per-row", "1", "-o", file("p.mzk")}, column)).status, 0);
    r = run({"export", "-o", file("e.bmp"), file("p.mzk")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);

    // Split, or closer to square: no warning.
    r = run(Cat({"compose", "--per-row", "1", "--max-size", "8192", "-o", file("split.png")}, column));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadImageFile(file("split-0.png")).height(), 8192);
    EXPECT_EQ(ReadImageFile(file("split-1.png")).height(), 64);
    EXPECT_FALSE(fs::exists(file("split.png")));
    r = run(Cat({"compose", "--per-row", "auto", "-o", file("auto.png")}, column));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // 11 to a row, 704 x 768, the squarest of all (as is 12 to a row, 768 x 704).
    const Bitmap square = ReadImageFile(file("auto.png"));
    EXPECT_EQ(square.width(), 704);
    EXPECT_EQ(square.height(), 768);
}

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
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("walk"))
            written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"walk-0.png", "walk-0.json", "walk-1.png", "walk-1.json", "walk-2.png",
                                              "walk-2.json", "walk.json"}));
    // As Pillow reads them: each sheet's cells hold its own frames, with clear padding between.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string sheet = file("walk-" + std::to_string(k) + ".png");
        const Bitmap first = ReadImageFile(files[size_t(4 * k)]), second = ReadImageFile(files[size_t(4 * k + 1)]);
        EXPECT_EQ(PillowPixel(sheet, 0, 0), PixelText(first.pixel(0, 0)));
        EXPECT_EQ(PillowPixel(sheet, 16, 7), PixelText(second.pixel(7, 7)));
        EXPECT_EQ(PillowPixel(sheet, 8, 3), "0 0 0 0\n");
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
    EXPECT_EQ(ReadBack(file("c.png")), ReadBack(file("e.png")));
    // 6 x 6 frames three times larger with 2 pixels of extrusion: the edge
    // pixel of frame 0 fills its corner.
    const Bitmap sheet = ReadImageFile(file("c.png"));
    EXPECT_EQ(sheet.width(), 2 + 3 * 22 + 2 * 2);
    EXPECT_EQ(PillowPixel(file("c.png"), 1, 1), PixelText(ReadImageFile(files[0]).pixel(1, 1)));
    EXPECT_EQ(PillowPixel(file("c.png"), 0, 0), "0 0 0 0\n");
}
