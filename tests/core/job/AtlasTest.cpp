// Sheets for game engines: cells apart, extruded and enlarged, split into
// several sheets, and every file of an atlas written together or not at all.
#include "CoreFixtures.h"
#include "Error.h"
#include "image/BmpCodec.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"
#include "sheet/GridPlanner.h"
#include "job/SheetJob.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace mozek;
namespace fs = std::filesystem;

namespace {

// Eight frames of 12 x 10 with a border of 2 (cells of 8 x 6), 3 to a row.
SheetShape BorderedShape(const SheetSpacing& spacing, TViewMode mode = Cropped)
{
    SheetShape shape;
    shape.Mode = mode;
    shape.NoInRow = 3;
    shape.FrameWidth = 12;
    shape.FrameHeight = 10;
    shape.BorderWidth = 2;
    shape.Crop = BorderRect(12, 10, 2);
    shape.Spacing = spacing;
    return shape;
}

// The frames written as a sheet job writes them: planned, then every file or none.
void WriteAtlas(const std::string& path, const std::string& dataPath, const SheetShape& shape, FrameSource& frames,
                const std::vector<std::string>& names, int32_t interval, const AtlasOptions& options)
{
    SheetJob job;
    job.Frames = &frames;
    job.Label = [&](int32_t i) { return names[size_t(i)]; };
    job.Names = names;
    job.Layout = shape;
    job.Options = options;
    job.Interval = interval;
    job.SheetPath = path;
    job.DataPath = dataPath;
    WritePlan(job, PlanSheet(job));
}

std::vector<const Bitmap*> FramesOf(const ProjectDoc& d)
{
    std::vector<const Bitmap*> frames;
    for (const auto& f : d.Frames)
        frames.push_back(f.get());
    return frames;
}

// The sheet made by the rule itself, pixel by pixel: each frame's crop enlarged
// scale times into its cell, the cell's edge pixels repeated extrude times
// outward, everything else clear.
Bitmap ReferenceSheet(const ProjectDoc& d, const SheetShape& shape, uint32_t clear)
{
    const SheetSpacing& s = shape.Spacing;
    const Rect crop = shape.Crop;
    const int cw = int(crop.width()) * s.Scale, ch = int(crop.height()) * s.Scale;
    const int count = int(d.Frames.size()), perRow = shape.NoInRow;
    const int columns = std::min(count, perRow), rows = (count + perRow - 1) / perRow;
    Bitmap sheet(2 * s.Margin + columns * (cw + 2 * s.Extrude) + (columns - 1) * s.Padding,
                 2 * s.Margin + rows * (ch + 2 * s.Extrude) + (rows - 1) * s.Padding, clear);
    for (int i = 0; i < count; ++i) {
        const int left = s.Margin + s.Extrude + (i % perRow) * (cw + 2 * s.Extrude + s.Padding);
        const int top = s.Margin + s.Extrude + (i / perRow) * (ch + 2 * s.Extrude + s.Padding);
        for (int y = -s.Extrude; y < ch + s.Extrude; ++y)
            for (int x = -s.Extrude; x < cw + s.Extrude; ++x) {
                const int fx = crop.Left + std::clamp(x, 0, cw - 1) / s.Scale;
                const int fy = crop.Top + std::clamp(y, 0, ch - 1) / s.Scale;
                sheet.setPixel(left + x, top + y, d.Frames[size_t(i)]->pixel(fx, fy));
            }
    }
    return sheet;
}

// A file of a few bytes standing for one written earlier.
void WriteOld(const std::string& path)
{
    std::ofstream(path, std::ios::binary) << "old";
}

std::string ReadText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBack(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

} // namespace

TEST(Atlas, CellsApartExtrudedAndEnlarged)
{
    struct Case {
        const char* name;
        SheetSpacing spacing;
        TViewMode mode;
        int32_t sheetW, sheetH;
        // Where frame 4 (second row, second column) is drawn.
        Rect frame4;
    } cases[] = {
        {"touching", {}, Cropped, 24, 18, RectWH(8, 6, 8, 6)},
        {"padding", {.Padding = 2}, Cropped, 28, 22, RectWH(10, 8, 8, 6)},
        {"margin", {.Margin = 3}, Cropped, 30, 24, RectWH(11, 9, 8, 6)},
        {"extrude", {.Extrude = 1}, Cropped, 30, 24, RectWH(11, 9, 8, 6)},
        {"scale", {.Scale = 2}, Cropped, 48, 36, RectWH(16, 12, 16, 12)},
        {"all four", {.Padding = 2, .Margin = 3, .Extrude = 1, .Scale = 2}, Cropped, 64, 52, RectWH(24, 20, 16, 12)},
        {"uncropped, scale and padding", {.Padding = 1, .Scale = 2}, UnCropped, 74, 62, RectWH(25, 21, 24, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetShape shape = BorderedShape(c.spacing, c.mode);
        const SheetSize size = SheetSizeFor(shape, 8);
        EXPECT_EQ(size.Width, c.sheetW);
        EXPECT_EQ(size.Height, c.sheetH);
        EXPECT_EQ(GridCell(shape, 4), c.frame4);
        EXPECT_EQ(PlaceFrame(shape, 4, 12, 10).Cell, c.frame4);
        // Fewer frames than a row: as wide as they are; none: 1 x 1.
        EXPECT_EQ(SheetSizeFor(shape, 2).Width, (c.sheetW - 2 * c.spacing.Margin + c.spacing.Padding) / 3 * 2 -
                                                     c.spacing.Padding + 2 * c.spacing.Margin);
        EXPECT_EQ(SheetSizeFor(shape, 0).Width, 1);
        EXPECT_EQ(SheetSizeFor(shape, 0).Height, 1);
    }
}

TEST(Atlas, PixelsOfSpacedSheetsAsTheRuleMakesThem)
{
    struct Case {
        const char* name;
        int count, w, h, perRow;
        Rect crop;
        SheetSpacing spacing;
    } cases[] = {
        {"extrude and scale", 5, 6, 5, 2, RectWH(1, 1, 4, 3), {.Padding = 1, .Margin = 2, .Extrude = 2, .Scale = 3}},
        {"extrude without padding", 4, 5, 5, 4, RectWH(0, 0, 5, 5), {.Extrude = 3}},
        {"scale alone", 3, 4, 4, 2, RectWH(0, 0, 4, 4), {.Scale = 16}},
        // Several bands, which end between rows of cells.
        {"many bands", 2000, 8, 8, 10, RectWH(1, 0, 6, 8), {.Padding = 3, .Margin = 5, .Extrude = 1, .Scale = 2}},
        // Rows of cells taller than a band, written in parts.
        {"cells taller than a band", 5, 40, 300, 3, RectWH(2, 3, 36, 290),
         {.Padding = 4, .Margin = 1, .Extrude = 2, .Scale = 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDoc d;
        d.addFrames(c.count, c.w, c.h);
        d.Frames[0]->setPixel(c.crop.Left, c.crop.Top, 0x80102030u);
        SheetShape shape;
        shape.Mode = Cropped;
        shape.NoInRow = c.perRow;
        shape.FrameWidth = c.w;
        shape.FrameHeight = c.h;
        shape.UseBorder = false;
        shape.Crop = c.crop;
        shape.Spacing = c.spacing;
        BitmapFrames frames(FramesOf(d));

        // What no frame covers is transparent in a PNG file, white in a .bmp one.
        MemorySink png;
        EXPECT_TRUE(WritePngSheet(png, shape, frames).Alpha);
        EXPECT_TRUE(DecodePng(png.Bytes) == ReferenceSheet(d, shape, 0));
        MemorySink bmp;
        WriteSheet(bmp, shape, frames);
        EXPECT_TRUE(DecodeBmp(bmp.Bytes) == ReferenceSheet(d, shape, White));
    }
}

TEST(Atlas, FramesPerRowClosestToSquare)
{
    struct Case {
        const char* name;
        int32_t count, side, limit;
        SheetSpacing spacing;
        int32_t perRow;
    } cases[] = {
        {"sixteen", 16, 10, 8192, {}, 4},
        {"a row left part empty", 1000, 64, 8192, {}, 32},
        {"too many for one sheet: as wide as the limit", 1000, 64, 1024, {}, 16},
        {"padding counts", 1000, 64, 1024, {.Padding = 1}, 15},
        {"cells wider than the limit", 3, 100, 50, {}, 1},
        {"one frame", 1, 10, 8192, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetShape shape;
        shape.FrameWidth = shape.FrameHeight = c.side;
        shape.Spacing = c.spacing;
        EXPECT_EQ(SquarestPerRow(shape, c.count, c.limit), c.perRow);
    }
}

TEST(Atlas, SplitIntoWholeRowsOfCells)
{
    SheetShape shape;
    shape.Mode = Cropped;
    shape.NoInRow = 2;
    shape.Crop = RectWH(0, 0, 8, 8);
    shape.Spacing.Padding = 1;
    // Two rows take 8 + 1 + 8 pixels.
    EXPECT_EQ(SplitAtlas(shape, 10, 17), (std::vector<FrameSpan>{{0, 4}, {4, 8}, {8, 10}}));
    EXPECT_EQ(SplitAtlas(shape, 10, 26), (std::vector<FrameSpan>{{0, 6}, {6, 10}}));
    // A sheet that fits is not split, nor is one without a limit.
    EXPECT_EQ(SplitAtlas(shape, 10, 44), (std::vector<FrameSpan>{{0, 10}}));
    EXPECT_EQ(SplitAtlas(shape, 10, 0), (std::vector<FrameSpan>{{0, 10}}));

    EXPECT_EQ(CheckAtlasFit(shape, 10, 16), AtlasFit::RowTooWide);
    EXPECT_THROW(SplitAtlas(shape, 10, 16), Error);
    EXPECT_EQ(CheckAtlasFit(shape, 10, 7), AtlasFit::CellTooLarge);
    shape.Spacing.Margin = 1;
    EXPECT_EQ(CheckAtlasFit(shape, 10, 9), AtlasFit::CellTooLarge);
    EXPECT_EQ(CheckAtlasFit(shape, 1, 10), AtlasFit::Fits);

    EXPECT_EQ(AtlasPartPath("out/walk.png", 3), "out/walk-3.png");
    EXPECT_EQ(AtlasPartPath("out.d/walk", 0), "out.d/walk-0");
}

class AtlasFilesTest : public ::testing::Test {
protected:
    TempDir tmp;
    TestDoc d;

    void SetUp() override
    {
        d.addFrames(10, 8, 8);
        d.NoInRow = 2;
    }

    // The frames as PNG files, frame index damaged when given.
    std::vector<std::string> FrameFiles(int damaged = -1)
    {
        fs::create_directories(tmp.path / "in");
        std::vector<std::string> paths;
        for (size_t i = 0; i < d.Frames.size(); ++i) {
            paths.push_back(tmp.file("in/f" + std::to_string(i) + (int(i) == damaged ? ".bmp" : ".png")));
            WriteFileAtomic(paths.back(), int(i) == damaged ? PaletteIndexPastTheEnd() : EncodePng(*d.Frames[i]));
        }
        return paths;
    }
};

TEST_F(AtlasFilesTest, ASplitAtlasWritesNumberedSheetsAndTheirData)
{
    // Frames read from sRGB files: every sheet says so.
    const auto srgb = std::make_shared<const std::vector<ColourChunk>>(std::vector<ColourChunk>{{"sRGB", {0}}});
    for (auto& frame : d.Frames)
        frame->ColourChunks = srgb;
    const AtlasOptions options{.Spacing = {.Padding = 1}, .MaxSize = 17, .Data = {}};
    d.ExportSheet(tmp.file("walk.png"), tmp.file("walk.json"), options);
    EXPECT_EQ(FilesIn(tmp.path), (std::vector<std::string>{"walk-0.json", "walk-0.png", "walk-1.json", "walk-1.png",
                                                             "walk-2.json", "walk-2.png", "walk.json"}));
    const int heights[] = {17, 17, 8};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string part = tmp.file("walk-" + std::to_string(k));
        const Bitmap sheet = DecodePng(ReadBack(part + ".png"));
        EXPECT_EQ(sheet.width(), 17);
        EXPECT_EQ(sheet.height(), heights[k]);
        ASSERT_TRUE(sheet.ColourChunks);
        EXPECT_EQ(*sheet.ColourChunks, *srgb);
        // The sheet's first cell holds its first frame, the one after it the next.
        EXPECT_EQ(sheet.pixel(0, 0), d.Frames[size_t(4 * k)]->pixel(0, 0));
        EXPECT_EQ(sheet.pixel(9 + 7, 7), d.Frames[size_t(4 * k + 1)]->pixel(7, 7));
        EXPECT_EQ(sheet.pixel(8, 0), 0u);
        // Each sheet's data names its own frames, where that sheet has them.
        const auto json = nlohmann::json::parse(ReadText(part + ".json"));
        EXPECT_EQ(json["frames"].size(), k < 2 ? 4u : 2u);
        const auto second = json["frames"]["frame" + std::to_string(4 * k + 1)]["frame"];
        EXPECT_EQ(second["x"], 9);
        EXPECT_EQ(second["y"], 0);
        EXPECT_EQ(json["meta"]["image"], "walk-" + std::to_string(k) + ".png");
    }

    // A sheet that fits is one sheet and its data, as without a limit.
    const fs::path one = tmp.path / "one";
    fs::create_directories(one);
    d.ExportSheet((one / "a.png").string(), (one / "a.json").string(), {.Spacing = {.Padding = 1}, .MaxSize = 44, .Data = {}});
    d.ExportSheet((one / "b.png").string(), (one / "b.json").string(), {.Spacing = {.Padding = 1}, .MaxSize = 0, .Data = {}});
    EXPECT_EQ(FilesIn(one), (std::vector<std::string>{"a.json", "a.png", "b.json", "b.png"}));
    EXPECT_EQ(ReadBack((one / "a.png").string()), ReadBack((one / "b.png").string()));
}

TEST_F(AtlasFilesTest, TwoFilesOfAPlanThroughALinkAreRefusedBeforeAnyIsWritten)
{
    // walk-1.json leads to walk-0.png: written in turn, the data would replace the sheet.
    fs::create_symlink("walk-0.png", tmp.path / "walk-1.json");
    const AtlasOptions options{.Spacing = {.Padding = 1}, .MaxSize = 17, .Data = {}};
    try {
        d.ExportSheet(tmp.file("walk.png"), tmp.file("walk.json"), options);
        FAIL() << "written";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "The sheets and their frame data would both be written to " +
                                             tmp.file("walk-1.json"));
    }
    EXPECT_EQ(FilesIn(tmp.path), std::vector<std::string>{"walk-1.json"});
}

TEST_F(AtlasFilesTest, AFailingLaterSheetWritesNoFileAndKeepsTheEarlierOnes)
{
    // Frame 9, on the last sheet, cannot be read.
    const std::vector<std::string> inputs = FrameFiles(9);
    ImageFileFrames frames(inputs);
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("f" + std::to_string(i));
    for (const char* old : {"walk-0.png", "walk-1.json", "walk.json"})
        WriteOld(tmp.file(old));
    SheetShape shape = d.SheetShapeFor(Cropped);
    EXPECT_THROW(WriteAtlas(tmp.file("walk.png"), tmp.file("walk.json"), shape, frames, names, 25,
                            {.Spacing = {.Padding = 1}, .MaxSize = 17, .Data = {}}),
                 Error);
    EXPECT_EQ(FilesIn(tmp.path), (std::vector<std::string>{"in", "walk-0.png", "walk-1.json", "walk.json"}));
    for (const char* old : {"walk-0.png", "walk-1.json", "walk.json"})
        EXPECT_EQ(ReadText(tmp.file(old)), "old");

    // Sheets and data under one name would overwrite each other.
    ImageFileFrames sound(FrameFiles());
    EXPECT_THROW(WriteAtlas(tmp.file("w.png"), tmp.file("w-1.png"), shape, sound, names, 25,
                            {.Spacing = {.Padding = 1}, .MaxSize = 17, .Data = {}}),
                 Error);
    EXPECT_FALSE(fs::exists(tmp.file("w-0.png")));
}
