/*
 * Checks that a project saved to disk loads back with its frames, names, layout and settings, and
 * that damaged, older or oversized files end in a fixed error or a fixed result. The usual path is
 * a TestDoc that calls WriteProject, then a second TestDoc that loads the file. Where a fault is
 * needed, the bytes are read back, patched and written again before the load. Those patches use
 * fixed byte offsets, so a change to the file layout has to be followed here. The last test
 * compares two export routes file by file.
 */
#include "CoreFixtures.h"
#include "Error.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "project/Project.h"

#include <csignal>
#include <filesystem>
#include <random>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace mozek;
namespace fs = std::filesystem;

namespace {

class ProjectTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Initialised from tmp, so tmp has to stay declared before it: members are initialised in
    // order of declaration.
    fs::path dir = tmp.path;
    std::string file(const std::string& name) const { return tmp.file(name); }
};

} // namespace

TEST_F(ProjectTest, NineFramesRoundTrip)
{
    TestDoc d;
    d.addFrames(9, 32, 24);
    // An empty name still needs a line of its own in the names section, or every later name would
    // move up by one frame.
    d.Frames[4]->Name = "";
    d.BorderWidth = 2;
    d.UseBorder = false;
    d.CropX = 3;
    d.CropY = 4;
    d.CropWidth = 20;
    d.CropHeight = 10;
    d.Interval = 120;
    d.Loop = false;
    d.RedrawSheet();
    d.WriteProject(file("walk.mzk"));
    EXPECT_EQ(d.NoOfRows, 2);
    // Saving also gives the document its identity: the path, the title without its extension, and
    // HasFile.
    EXPECT_EQ(d.FilePath, file("walk.mzk"));
    EXPECT_EQ(d.ProjectName, "walk");
    EXPECT_TRUE(d.HasFile);

    TestDoc r;
    r.LoadProject(file("walk.mzk"));
    EXPECT_EQ(r.FrameCount, 9);
    EXPECT_EQ(r.FrameWidth, 32);
    EXPECT_EQ(r.FrameHeight, 24);
    EXPECT_EQ(r.NoInRow, 7);
    EXPECT_EQ(r.NoOfRows, 2);
    EXPECT_EQ(r.BorderWidth, 2);
    EXPECT_FALSE(r.UseBorder);
    EXPECT_EQ(r.GetCropRect(), RectWH(3, 4, 20, 10));
    EXPECT_EQ(r.Interval, 120);
    EXPECT_FALSE(r.Loop);
    EXPECT_EQ(r.ViewMode, UnCropped);
    EXPECT_EQ(r.ProjectName, "walk");
    ASSERT_EQ(r.Frames.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(r.Frames[i]->Name, d.Frames[i]->Name);
        EXPECT_TRUE(static_cast<const Bitmap&>(*r.Frames[i]) == static_cast<const Bitmap&>(*d.Frames[i])) << i;
    }
    // Seven frames of 32 make 224, and nine frames need two rows of 24, which makes 48. The crop
    // and the border width leave no mark, because the view is uncropped and UseBorder is off.
    EXPECT_EQ(r.Sheet.width(), 224);
    EXPECT_EQ(r.Sheet.height(), 48);
}

// A save has to store the same bytes whatever the view shows, and has to leave the view as it was.
// The first save, made without touching the view, supplies the bytes the others are compared with.
// The mode and the shown sheet are then compared to see that WriteProject changed neither.
TEST_F(ProjectTest, SavingFromCroppedOrPreviewStoresTheUncroppedSheet)
{
    TestDoc plain;
    plain.addFrames(3, 10, 8);
    plain.BorderWidth = 2;
    plain.WriteProject(file("plain.mzk"));
    // Read before the loop, because the later saves go over the same file.
    const auto expected = ReadBack(file("plain.mzk"));

    for (TViewMode mode : {Cropped, Preview}) {
        TestDoc d;
        d.addFrames(3, 10, 8);
        d.BorderWidth = 2;
        d.SetViewMode(mode);
        d.RedrawSheet();
        const Bitmap shown = d.Sheet;
        d.WriteProject(file("plain.mzk"));
        EXPECT_EQ(ReadBack(file("plain.mzk")), expected) << int(mode);
        EXPECT_EQ(d.ViewMode, mode);
        EXPECT_TRUE(d.Sheet == shown);
    }

    // While the animation runs too, and the one-frame canvas stays.
    TestDoc a;
    a.addFrames(3, 10, 8);
    a.BorderWidth = 2;
    a.Animating = true;
    // Stands in for the canvas of a running animation, one frame of 10 x 8 instead of the row of
    // three. A save that stored Sheet as it is would write the wrong picture.
    a.Sheet.resize(10, 8);
    a.WriteProject(file("plain.mzk"));
    EXPECT_EQ(ReadBack(file("plain.mzk")), expected);
    EXPECT_EQ(a.Sheet.width(), 10);
}

TEST_F(ProjectTest, AnOlderFileKeepsTheWindowsSettings)
{
    TestDoc d;
    d.addFrames(2, 4, 4);
    d.BorderWidth = 1;
    d.Interval = 99;
    d.WriteProject(file("new.mzk"));
    auto bytes = ReadBack(file("new.mzk"));
    // The older layout is the same file less the header and the settings block.
    bytes.erase(bytes.begin(), bytes.begin() + 32);
    WriteFileAtomic(file("old.mzk"), bytes);

    TestDoc r;
    r.UseBorder = false;
    r.CropX = 1;
    r.LoadProject(file("old.mzk"));
    EXPECT_EQ(r.FrameCount, 2);
    // The saved border width 1 and interval 99 lay in the 32 bytes taken off, so neither may show
    // up here. What r held before the load, UseBorder and CropX, has to stay.
    EXPECT_EQ(r.BorderWidth, 0);
    EXPECT_FALSE(r.UseBorder);
    EXPECT_EQ(r.CropX, 1);
    EXPECT_EQ(r.Interval, 25);
    EXPECT_EQ(r.Frames[1]->pixel(3, 3), FramePixel(2, 3, 3));
}

TEST_F(ProjectTest, SortedListsPutReadFramesInNameOrderWithTheirPixels)
{
    TestDoc d;
    // Each addFrames call starts its names at 0 again but goes on counting the colours, so b0 has
    // colour number 1 and a0 number 2.
    d.addFrames(1, 4, 4, "b");
    d.addFrames(1, 4, 4, "a");
    d.WriteProject(file("p.mzk"));
    TestDoc r;
    r.Sorted = true;
    r.LoadProject(file("p.mzk"));
    EXPECT_EQ(r.Frames[0]->Name, "a0");
    // a0 is the second cell of the stored sheet. Cutting cells by sorted position instead of
    // stored position would give it the pixels of b0.
    EXPECT_EQ(r.Frames[0]->pixel(0, 0), FramePixel(2, 0, 0));
    EXPECT_EQ(r.Frames[1]->Name, "b0");
}

TEST_F(ProjectTest, TooFewNamesKeepTheFramesCutSoFarCounted)
{
    TestDoc d;
    d.addFrames(3, 4, 4);
    d.WriteProject(file("p.mzk"));
    auto bytes = ReadBack(file("p.mzk"));
    // Drop the last name and its line end.
    bytes.resize(bytes.size() - std::string("frame2\r\n").size());
    WriteFileAtomic(file("p.mzk"), bytes);
    TestDoc r;
    try {
        r.LoadProject(file("p.mzk"));
        FAIL();
    } catch (const Error& e) {
        // The index counts from 0: the third frame asks for name 2 where only 0 and 1 are left.
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    // The frames made before the error stay, and the count and the sheet agree with them: 2 x 4 =
    // 8 pixels wide.
    EXPECT_EQ(r.FrameCount, 2);
    EXPECT_EQ(r.Frames.size(), 2u);
    EXPECT_EQ(r.Sheet.width(), 8);
}

TEST_F(ProjectTest, AFailedWriteKeepsTheEarlierFileAndTheIdentity)
{
    TestDoc d;
    d.addFrames(2, 8, 8);
    d.WriteProject(file("keep.mzk"));
    const auto before = ReadBack(file("keep.mzk"));

    // Other frames, and a file size limit that the new file runs into.
    d.addFrames(40, 8, 8);
    d.FilePath = "untitled";
    d.ProjectName = "untitled";
    d.HasFile = false;
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call fails instead, and the failure can surface as an Error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit goes down, so the process may raise it again. It equals the size of the
    // two-frame file, which a file of 42 frames has to exceed.
    small.rlim_cur = rlim_t(before.size());
    setrlimit(RLIMIT_FSIZE, &small);
    // Kept for checking later: a fatal assertion inside the try block would leave the test with
    // the limit still lowered.
    std::string message;
    try {
        d.WriteProject(file("keep.mzk"));
    } catch (const Error& e) {
        message = e.what();
    }
    // Restored before the expectations, since a test report written to a file would run into the
    // same limit.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(ReadBack(file("keep.mzk")), before);
    EXPECT_EQ(d.FilePath, "untitled");
    EXPECT_EQ(d.ProjectName, "untitled");
    EXPECT_FALSE(d.HasFile);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "keep.mzk") << "no temporary file is left behind";

    const std::string missing = file("no-such-dir/x.mzk");
    try {
        d.WriteProject(missing);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + missing);
    }
    EXPECT_EQ(d.ProjectName, "untitled");
}

TEST_F(ProjectTest, FramesPastTheStoredSheetAreCutFromOutsideIt)
{
    TestDoc d;
    d.addFrames(3, 4, 4);
    d.WriteProject(file("p.mzk"));
    auto bytes = ReadBack(file("p.mzk"));
    bytes[32] = 5; // FrameCount: two frames more than the sheet holds
    // The range ends at name + 3, which takes the letter and the line end but not the terminating
    // zero.
    for (const char* name : {"x\r\n", "y\r\n"})
        bytes.insert(bytes.end(), name, name + 3);
    WriteFileAtomic(file("more.mzk"), bytes);

    TestDoc r;
    r.LoadProject(file("more.mzk"));
    ASSERT_EQ(r.FrameCount, 5);
    ASSERT_EQ(r.Frames.size(), 5u);
    EXPECT_EQ(r.Frames[2]->pixel(3, 3), FramePixel(3, 3, 3));
    EXPECT_EQ(r.Frames[4]->Name, "y");
    // The stored sheet is 3 x 4 = 12 pixels wide, so cell 3 starts at x = 12, just past its edge.
    // The frame is still made and equals a fresh bitmap.
    EXPECT_TRUE(static_cast<const Bitmap&>(*r.Frames[3]) == Bitmap(4, 4)) << "background only";
    EXPECT_EQ(r.Sheet.width(), 20);

    // Beyond the pixel limit the file is refused before anything is allocated.
    bytes[32] = 0, bytes[33] = 0, bytes[34] = 0, bytes[35] = 0x10; // 2^28 frames
    WriteFileAtomic(file("huge.mzk"), bytes);
    TestDoc h;
    try {
        h.LoadProject(file("huge.mzk"));
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Project file is not valid");
    }
    EXPECT_EQ(h.Frames.size(), 0u);
}

// A file name may hold line breaks; the frame's name may not, or the names
// section would put every later frame under another's name.
TEST_F(ProjectTest, LineBreaksInFileNamesBecomeSpaces)
{
    TestDoc d;
    const std::vector<std::string> files = {"a\nb.bmp", "c\r\nd.bmp", "e.bmp", "\n.bmp"};
    for (size_t i = 0; i < files.size(); ++i) {
        Bitmap b(3, 2);
        b.fill(FramePixel(int(i) + 1, 0, 0));
        WriteBmpFile(file(files[i]), b);
        d.InsertFrame(TXBitmap::CreateFromFile(file(files[i])));
    }
    d.FrameWidth = 3;
    d.FrameHeight = 2;
    d.FrameCount = int32_t(files.size());
    d.WriteProject(file("names.mzk"));

    TestDoc r;
    r.LoadProject(file("names.mzk"));
    // Each break character becomes one space, so a carriage return with a line feed gives two. A
    // name made of a single break becomes one space, not an empty name.
    const std::vector<std::string> want = {"a b", "c  d", "e", " "};
    ASSERT_EQ(r.Frames.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.Frames[i]->Name, want[i]);
        EXPECT_EQ(r.Frames[i]->pixel(0, 0), FramePixel(int(i) + 1, 0, 0));
    }
}

TEST_F(ProjectTest, ReadErrorsNameTheProblem)
{
    TestDoc d;
    d.addFrames(2, 4, 4);
    d.WriteProject(file("good.mzk"));
    const auto good = ReadBack(file("good.mzk"));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // cut(40) keeps the 32 bytes of header and settings and 8 bytes more, so the data runs out
    // before NoInRow at byte 44.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)); };
    auto patched = [&](size_t at, uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> noise(5000);
    std::mt19937 rng(3);
    for (uint8_t& b : noise)
        b = uint8_t(rng());
    TestDoc empty;
    empty.WriteProject(file("empty.mzk"));
    auto noneInRow = ReadBack(file("empty.mzk"));
    noneInRow[44] = 0; // NoInRow of a project without frames
    const Case cases[] = {
        {"truncated.mzk", cut(40), "Stream read error"},
        {"signature.mzk", patched(52, 'X'), "Invalid stream format"},
        {"noise.mzk", noise, "Invalid stream format"},
        {"none-in-row.mzk", noneInRow, "Project file is not valid"},
    };
    for (const Case& c : cases) {
        WriteFileAtomic(file(c.name), c.bytes);
        TestDoc r;
        try {
            r.LoadProject(file(c.name));
            ADD_FAILURE() << c.name;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
        // The title is set before the content is read, so it stays after a failed load although no
        // frame was made.
        EXPECT_EQ(r.ProjectName, FileTitle(file(c.name))) << "the window already carries the file's name";
        EXPECT_EQ(r.FrameCount, 0);
    }
    TestDoc r;
    try {
        r.LoadProject(file("absent.mzk"));
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + file("absent.mzk"));
    }
}

// mozek-sheet exports a project file without cutting its frames out: the same
// files as the window's Export of the project loaded, whatever the frames lie
// in (a palette, cells past the stored sheet) and whatever the layout.
TEST_F(ProjectTest, AProjectFileExportsAsTheLoadedProjectDoes)
{
    TestDoc walk;
    walk.addFrames(3, 4, 4, "walk_");
    walk.BorderWidth = 1;
    walk.Interval = 80;
    walk.WriteProject(file("walk.mzk"));

    // Two frames more than the stored sheet holds, cropped by a rectangle.
    TestDoc crop;
    crop.addFrames(3, 4, 4);
    crop.UseBorder = false;
    crop.CropX = 1, crop.CropY = 0, crop.CropWidth = 3, crop.CropHeight = 4;
    crop.Loop = false;
    crop.WriteProject(file("crop.mzk"));
    auto bytes = ReadBack(file("crop.mzk"));
    bytes[32] = 5;
    for (const char* name : {"x\r\n", "y\r\n"})
        bytes.insert(bytes.end(), name, name + 3);
    WriteFileAtomic(file("crop.mzk"), bytes);

    // A 16-colour stored sheet: frames of 4 x 4 keep its palette.
    ProjectFileData indexed;
    indexed.FrameCount = 40;
    indexed.FrameWidth = indexed.FrameHeight = 4;
    // 31 cells of 4 pixels take 124 of the 127 pixels the stored picture is wide, and 40 frames
    // then need two rows.
    indexed.NoInRow = 31;
    indexed.NoOfRows = RowsFor(40, 31);
    // The index starts over at 30, so tile0 to tile9 occur twice and both routes have to treat
    // repeated names alike.
    for (int i = 0; i < 40; ++i)
        indexed.FrameNames.push_back("tile" + std::to_string(i % 30));
    const auto pal4 = ReadBack(std::string(MOZEK_TEST_DATA_DIR) + "/bmpsuite/g/pal4.bmp");
    // Put together by hand from head, picture and names, so that the .bmp goes in byte for byte
    // with its palette.
    std::vector<uint8_t> file4 = EncodeProjectHead(indexed, 127, 64, pal4.size());
    file4.insert(file4.end(), pal4.begin(), pal4.end());
    const auto tail = EncodeProjectTail(indexed);
    file4.insert(file4.end(), tail.begin(), tail.end());
    WriteFileAtomic(file("indexed.mzk"), file4);

    AtlasOptions packed, split;
    packed.Spacing.Padding = split.Spacing.Padding = 1;
    packed.Packed = packed.Trim = packed.Alias = true;
    split.MaxSize = 12;
    const struct {
        const char* project;
        const char* sheet;
        AtlasOptions options;
    } cases[] = {
        {"walk.mzk", "s.png", {}},
        {"walk.mzk", "s.bmp", split},
        {"crop.mzk", "s.png", {}},
        {"crop.mzk", "s.png", packed},
        {"indexed.mzk", "s.png", {}},
        {"indexed.mzk", "s.bmp", packed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " " + c.sheet);
        for (const char* way : {"window", "file"}) {
            fs::remove_all(dir / way);
            fs::create_directories(dir / way);
        }
        TestDoc loaded;
        loaded.LoadProject(file(c.project));
        // Both routes write the same file names into different folders, so a name that ends up
        // inside the output cannot make them differ.
        loaded.ExportSheet(file(std::string("window/") + c.sheet), file("window/s.json"), c.options);
        StoredProjectExport stored(file(c.project));
        const ProjectExport planned =
            stored.Plan(file(std::string("file/") + c.sheet), file("file/s.json"), c.options);
        WritePlan(planned.Job, planned.Plan);

        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "window"))
            names.push_back(e.path().filename().string());
        // Without this an export that wrote nothing would pass, since the loop below would have
        // nothing to compare.
        ASSERT_FALSE(names.empty());
        for (const std::string& name : names)
            EXPECT_EQ(ReadBack(file("file/" + name)), ReadBack(file("window/" + name))) << name;
        // The indexed sheet's frames kept their palette: a PNG of colour type 3.
        if (std::string(c.project) == "indexed.mzk" && std::string(c.sheet) == "s.png") {
            // The colour type follows 8 bytes of signature, 8 of chunk length and type, 8 of width
            // and height, and 1 of bit depth, which puts it at offset 25.
            EXPECT_EQ(ReadBack(file("file/s.png"))[25], 3);
        }
    }
}
