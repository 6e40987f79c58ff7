// mozek-sheet animate end to end: GIF and WebP as the program plays them and as
// ImageMagick reads them, and bad input.
#include "../core/CoreFixtures.h"
#include "animation/AnimationExport.h"
#include "CliTest.h"
#include "platform/FileIO.h"
#include "project/Project.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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
// line, status 1 (2 for options), and the file that was there kept as it was.
TEST_F(CliTest, AnimateRefusesBadInputAndKeepsTheOldFile)
{
    auto files = frames(4, 8, 8);
    WriteFileAtomic(files[2], PaletteIndexPastTheEnd());
    WriteFileAtomic(file("keep.gif"), std::vector<uint8_t>{'o', 'l', 'd'});
    WriteFileAtomic(file("keep.webp"), std::vector<uint8_t>{'o', 'l', 'd'});
    const struct {
        std::vector<std::string> command;
        std::string error;
        // Options that cannot be taken: 2.
        int status = 1;
    } cases[] = {
        {{"animate", "-o", file("keep.gif")}, files[2] + ": Bitmap image is not valid"},
        {{"animate", "--scale", "2", "-o", file("keep.gif")}, files[2] + ": Bitmap image is not valid"},
        {{"animate", "-o", file("keep.webp")}, files[2] + ": Bitmap image is not valid"},
        {{"animate", "--scale", "17", "-o", file("keep.gif")}, "--scale is a whole number from 1 to 16", 2},
        {{"animate", "--interval", "0", "-o", file("keep.gif")}, "--interval must be at least 1", 2},
        {{"animate", "-o", file("keep.png")},
         "An animation is written to a .gif or a .webp file, not " + file("keep.png")},
        {{"animate", "--crop", "0,0,9,9", "-o", file("keep.gif")}, "the crop rectangle does not fit frames of 8 x 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Outcome r = run(Cat(c.command, files));
        EXPECT_EQ(r.status, c.status);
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
