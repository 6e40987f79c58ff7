// mozek-sheet end to end: the real binary on small files.
#include "BmpCodec.h"
#include "FileIO.h"
#include "Project.h"
#include "ProjectFile.h"

#include <array>
#include <set>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace mozek;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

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

    Outcome run(const std::vector<std::string>& args)
    {
        std::string cmd = Quote(MOZEK_SHEET_BINARY);
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        cmd += " 2>" + Quote(file("stderr.txt"));
        Outcome r{};
        FILE* p = popen(cmd.c_str(), "r");
        std::array<char, 4096> buf{};
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
            r.out.append(buf.data(), n);
        const int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const auto err = ReadFileBytes(file("stderr.txt"));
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

    // What the program's Export writes for these frames and settings.
    std::vector<uint8_t> programExport(const std::vector<std::string>& files, int perRow, bool useBorder, int border,
                                       Rect crop)
    {
        ProjectDoc doc;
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
        doc.ExportSheet(file("program.bmp"));
        return ReadFileBytes(file("program.bmp"));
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perRow);
        const Outcome r = run(Cat(Cat(Cat({"compose"}, c.options), {"-o", file("sheet.bmp")}), files));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFileBytes(file("sheet.bmp")), programExport(files, c.perRow, c.useBorder, c.border, c.crop));
    }

    const Outcome r = run(Cat({"compose", "--mode", "uncropped", "--border", "3", "-o", file("whole.bmp")}, files));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bitmap whole = ReadBmpFile(file("whole.bmp"));
    EXPECT_EQ(whole.width(), 84);
    EXPECT_EQ(whole.height(), 20);
    EXPECT_EQ(whole.pixel(12, 0), ReadBmpFile(files[1]).pixel(0, 0));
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
    EXPECT_EQ(ReadFileBytes(file("e.bmp")), ReadFileBytes(file("c.bmp")));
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
    WriteFileAtomic(file("keep.bmp"), {'o', 'l', 'd'});
    WriteFileAtomic(file("bad.mzk"), {'n', 'o'});
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string output;
    };
    const std::string missing = file("missing.bmp");
    const Case cases[] = {
        {{"compose", "-o", file("keep.bmp"), files[0], missing}, "Cannot open file " + missing, "keep.bmp"},
        {{"compose", "--per-row", "x", "-o", file("s.bmp"), files[0]}, "'x' is not a valid integer value", "s.bmp"},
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
        {{"unpack", "-o", file("frames"), file("bad.mzk")}, "Stream read error", "frames"},
        {{"export", "-o", file("keep.bmp"), file("bad.mzk")}, "Stream read error", "keep.bmp"},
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
            EXPECT_EQ(ReadFileBytes(file("keep.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
        } else if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(file(c.output)));
        }
    }
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

TEST_F(CliTest, HelpForEveryCommand)
{
    for (const char* command : {"compose", "slice", "pack", "unpack", "info", "export"}) {
        const Outcome r = run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("Usage: mozek-sheet ") + command, 0), 0u) << r.out;
    }
    EXPECT_EQ(run({"--help"}).status, 0);
    EXPECT_EQ(run({}).status, 1);
}
