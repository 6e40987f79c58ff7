// mozek-sheet end to end: PNG and .bmp files as other programs read them, frame
// data, files kept as they were when a run fails, and a run killed midway.
#include "../core/CoreFixtures.h"
#include "CliTest.h"
#include "image/BmpCodec.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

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
    EXPECT_EQ(run(Cat({"compose", "--data", file("x.png"), "-o", file("x.png")}, files)).status, 2);
    EXPECT_FALSE(fs::exists(file("x.png")) || fs::exists(file("x.json")));
}

TEST_F(CliTest, LoopOfTheFrameDataFromTheCommandOrTheProject)
{
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i)
        files.push_back(PngFrame(file("hop_" + std::to_string(i) + ".png"), 8, 6, i));
    ASSERT_EQ(run(Cat({"pack", "-o", file("loops.mzk")}, files)).status, 0);
    ASSERT_EQ(run(Cat({"pack", "--no-loop", "-o", file("once.mzk")}, files)).status, 0);
    const struct {
        std::vector<std::string> args;
        bool loop;
    } cases[] = {
        {Cat({"compose"}, files), true},
        {Cat({"compose", "--no-loop"}, files), false},
        {{"export", file("loops.mzk")}, true},
        {{"export", file("once.mzk")}, false},
        {{"export", "--no-loop", file("loops.mzk")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Outcome r = run(Cat({c.args[0], "--data-format", "godot", "--data", file("hop.tres"), "-o", file("hop.png")},
                                  {c.args.begin() + 1, c.args.end()}));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> bytes = ReadBack(file("hop.tres"));
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find(c.loop ? "\"loop\": true" : "\"loop\": false"), std::string::npos) << text;
    }

    const Outcome alone = run(Cat({"compose", "--no-loop", "-o", file("x.png")}, files));
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--no-loop goes with --data"), std::string::npos) << alone.err;
    const Outcome unknown = run(Cat({"compose", "--data-format", "tres", "--data", file("x.tres"), "-o", file("x.png")}, files));
    EXPECT_EQ(unknown.status, 1);
    // The known ones are named.
    EXPECT_NE(unknown.err.find("godot, godot3, spine"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("starling"), std::string::npos) << unknown.err;
    EXPECT_FALSE(fs::exists(file("x.png")));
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

// The same pixel as ImageMagick reads it.
std::string MagickPixel(const std::string& path, int x, int y)
{
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    std::string format;
    for (const char* channel : {"a", "r", "g", "b"})
        format += std::string(format.empty() ? "" : " ") + "%[fx:round(255*" + at + "." + channel + ")]";
    return sh::Run("/usr/bin/convert " + Quote(path) + " -format " + Quote(format + "\n") + " info: 2>&1").out;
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
            EXPECT_EQ(r.status, 2);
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
    // The old contents of a file written in place wait in a state folder the user may write.
    fs::create_directories(dir / "state");
    ASSERT_EQ(::chmod(file("state").c_str(), 0777), 0);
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
                std::string(c.limit) + "export XDG_STATE_HOME=" + Quote(file("state")) + "; exec setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'shift; exec \"$@\"' sh");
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

// An unpack over earlier frames killed (by strace's fault injection) at each
// of its renames in turn: the next run, whatever it is, leaves the frames
// wholly old or wholly new, and nothing hidden beside them.
TEST_F(CliTest, AnUnpackKilledAtAnyRenameIsWhollyOldOrNewAfterTheNextRun)
{
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "new");
    fs::create_directories(dir / "state");
    std::vector<std::string> olds, news;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bmp";
        olds.push_back(frame("old/" + name, 6, 6, i + 1));
        news.push_back(frame("new/" + name, 6, 6, i + 11));
    }
    ASSERT_EQ(run(Cat({"pack", "-o", file("old.mzk")}, olds)).status, 0);
    ASSERT_EQ(run(Cat({"pack", "-o", file("new.mzk")}, news)).status, 0);
    const std::string state = "export XDG_STATE_HOME=" + Quote(file("state")) + ";";
    const fs::path out = dir / "out";
    bool whole = false;
    for (int kill = 1; !whole; ++kill) {
        SCOPED_TRACE("killed at rename " + std::to_string(kill));
        ASSERT_LT(kill, 50);
        fs::remove_all(out);
        ASSERT_EQ(run({"unpack", "-o", out.string(), file("old.mzk")}, state).status, 0);
        const Outcome killed =
            run({"unpack", "-o", out.string(), file("new.mzk")},
                state + "strace -f -o /dev/null -e inject=rename,renameat,renameat2:signal=KILL:when=" +
                    std::to_string(kill) + " sh -c 'shift; exec \"$@\"' sh");
        if (killed.status == 0)
            whole = true;
        else
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        // Any run, in any folder.
        ASSERT_EQ(run({"info", file("old.mzk")}, state).status, 0);
        const bool isNew = ReadBack((out / "f0.bmp").string()) == ReadBack(news[0]);
        for (size_t i = 0; i < olds.size(); ++i)
            EXPECT_EQ(ReadBack((out / ("f" + std::to_string(i) + ".bmp")).string()),
                      ReadBack(isNew ? news[i] : olds[i]));
        EXPECT_EQ(Tree(out), (std::set<std::string>{"f0.bmp", "f1.bmp", "f2.bmp", "f3.bmp"}));
    }
}

// Each error about a file says why, in the system's words; a FIFO given as a
// frame is refused without waiting for a writer.
TEST_F(CliTest, ErrorsThatNameAFileSayWhy)
{
    const auto files = frames(1, 64, 64);
    fs::create_directories(dir / "d");
    fs::create_directories(dir / "d.png");
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0644), 0);
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string shell = "";
    } cases[] = {
        // A missing folder is made; a file where a folder belongs is no folder.
        {{"compose", "-o", file("fifo/x.png"), files[0]}, "Cannot create file " + file("fifo") + ": Not a directory"},
        {{"compose", "-o", file("d.png"), files[0]}, "Cannot create file " + file("d.png") + ": Is a directory"},
        {{"compose", "-o", file("x.png"), file("d")}, "Cannot open file " + file("d") + ": Is a directory"},
        {{"compose", "-o", file("x.png"), file("fifo")}, "Cannot open file " + file("fifo") + ": Not a regular file but a FIFO"},
        {{"compose", "-o", file("x.png"), file("none.bmp")},
         "Cannot open file " + file("none.bmp") + ": No such file or directory"},
        {{"unpack", "-o", file("out"), file("none.mzk")},
         "Cannot open file " + file("none.mzk") + ": No such file or directory"},
        {{"compose", "-o", file("x.bmp"), files[0]}, "Stream write error: " + file("x.bmp") + ": File too large",
         "ulimit -f 4;"},
    };
    const std::set<std::string> before = Tree(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome r = run(c.args, c.shell);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: " + c.err + "\n");
        EXPECT_EQ(Tree(dir), before);
    }
}

// Ctrl+C, SIGTERM or a hang-up while the tiles wait to take their places: the
// run ends with 128 + the signal and leaves nothing, neither hidden files nor
// the folders it made.
TEST_F(CliTest, AStoppedRunLeavesNothingBehind)
{
    Bitmap sheet(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            sheet.setPixel(x, y, 0xFF000000u | uint32_t(x * 131 + y * 7));
    WriteBmpFile(file("sheet.bmp"), sheet);
    const fs::path out = dir / "new";
    const auto hidden = [&] {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(out, ec))
            n += e.path().filename().string().starts_with(".~mz");
        return n;
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        bool stopped = false;
        for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
            fs::remove_all(out);
            const pid_t pid = ::fork();
            if (pid == 0) {
                std::freopen("/dev/null", "w", stderr);
                // Few open files: most tiles wait under hidden names.
                const rlimit few{64, 64};
                ::setrlimit(RLIMIT_NOFILE, &few);
                ::execl(MOZEK_SHEET_BINARY, "mozek-sheet", "slice", "--per-row", "64", "--rows", "64", "-o",
                        (out / "tiles").c_str(), file("sheet.bmp").c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (hidden() >= 20) {
                    ::kill(pid, signal);
                    ::waitpid(pid, &status, 0);
                    stopped = true;
                    EXPECT_TRUE(WIFEXITED(status));
                    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
                    break;
                }
                ::usleep(200);
            }
        }
        ASSERT_TRUE(stopped) << "every run ended before it was stopped";
        EXPECT_FALSE(fs::exists(out));
    }
}

// A save killed while it wrote over a file in place (its folder takes no new
// files): the next run of the command puts the old contents back and says so.
TEST_F(CliTest, TheNextRunRestoresAFileAKilledSaveWasWritingOver)
{
    fs::create_directories(dir / "locked");
    fs::create_directories(dir / "state");
    const std::string project = file("locked/walk.mzk");
    const std::vector<uint8_t> old(100000, 'o');
    WriteFileAtomic(project, old);
    ASSERT_EQ(::chmod(project.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file("state").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(file("locked").c_str(), 0555), 0);
    const std::string state = "export XDG_STATE_HOME=" + Quote(file("state")) + ";";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_STATE_HOME", file("state").c_str(), 1);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        FileReplacement r(project);
        r.Write(std::vector<uint8_t>(60000, 'n'));
        (void)!::write(ready[1], "w", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_NE(ReadBack(project), old);

    const Outcome r = run({"--version"}, state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "mozek-sheet: Restored " + project + " as it was before a save that did not finish\n");
    EXPECT_EQ(ReadBack(project), old);
    EXPECT_EQ(run({"--version"}, state).err, "");
    ::chmod(file("locked").c_str(), 0755);
}
