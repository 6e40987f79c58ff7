// The sheet written band by band against the sheet composed whole (RedrawSheet,
// then EncodeBmp): the same file byte for byte, from frames in memory and from
// frame files, through Export and Save, in the layouts the program makes.
#include "CoreFixtures.h"
#include "Error.h"
#include "image/BmpCodec.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "sheet/SheetWriter.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace mozek;

namespace {

// Frame index made w x h: pixels of its own, its number in the red byte.
void Resize(TestDoc& d, size_t index, int w, int h)
{
    TXBitmap& f = *d.Frames[index];
    f.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.setPixel(x, y, FramePixel(int(index) + 1, x & 0xFF, y & 0xFF));
}

std::vector<const Bitmap*> FramesOf(const ProjectDoc& d)
{
    std::vector<const Bitmap*> frames;
    for (const auto& f : d.Frames)
        frames.push_back(f.get());
    return frames;
}

struct Case {
    const char* name;
    int count, w, h, perRow;
    TViewMode mode;
    bool useBorder;
    int border;
    Rect crop;
    std::function<void(TestDoc&)> change = nullptr;
};

const Case Cases[] = {
    {"partial last row, uncropped", 9, 12, 10, 4, UnCropped, true, 0, {}},
    {"border, partial last row", 9, 12, 10, 4, Cropped, true, 2, {}},
    {"crop rectangle", 5, 12, 10, 3, Cropped, false, 0, RectWH(3, 1, 5, 7)},
    {"fewer frames than a row", 3, 12, 10, 7, Cropped, true, 1, {}},
    {"no frames", 0, 12, 10, 7, Cropped, true, 1, {}},
    {"alpha inside the crop: 32 bits", 5, 12, 10, 3, Cropped, true, 1, {},
     [](TestDoc& d) { d.Frames[2]->setPixel(4, 4, 0x40102030u); }},
    {"alpha cropped away: 24 bits", 5, 12, 10, 3, Cropped, true, 1, {},
     [](TestDoc& d) { d.Frames[2]->setPixel(0, 0, 0x40102030u); }},
    {"wholly transparent pixel, uncropped", 5, 12, 10, 3, UnCropped, true, 0, {},
     [](TestDoc& d) { d.Frames[4]->setPixel(11, 9, 0); }},
    {"other sizes stretched into bordered cells", 6, 12, 10, 4, Cropped, true, 2, {},
     [](TestDoc& d) {
         Resize(d, 1, 20, 16);
         Resize(d, 3, 6, 6);
     }},
    {"other sizes cut by a crop rectangle", 6, 12, 10, 4, Cropped, false, 0, RectWH(3, 1, 5, 7),
     [](TestDoc& d) { Resize(d, 2, 4, 4); }},
    {"other sizes uncropped, drawn into other bands", 2000, 16, 16, 7, UnCropped, true, 0, {},
     [](TestDoc& d) {
         // Frame 0 reaches over cells 1, 7 and 8; its transparent quarter lies
         // under frame 8, so the sheet is opaque after all.
         Resize(d, 0, 32, 32);
         for (int y = 16; y < 32; ++y)
             for (int x = 16; x < 32; ++x)
                 d.Frames[0]->setPixel(x, y, 0x00123456u);
         Resize(d, 10, 16, 3200); // reaches down into the second band
         Resize(d, 1500, 4, 4);   // lands in the first band
     }},
    {"rows of cells larger than a band", 9, 256, 256, 7, UnCropped, true, 0, {},
     [](TestDoc& d) {
         Resize(d, 8, 300, 300);
         d.Frames[5]->setPixel(100, 200, 0x80FF0000u);
     }},
    {"rows of cells larger than a band, cropped", 9, 256, 256, 7, Cropped, true, 3, {}},
};

class SheetWriterTest : public ::testing::Test {
protected:
    TempDir tmp;

    static void Setup(TestDoc& d, const Case& c)
    {
        d.addFrames(c.count, c.w, c.h);
        if (c.change)
            c.change(d);
        d.FrameWidth = c.w;
        d.FrameHeight = c.h;
        d.NoInRow = c.perRow;
        d.UseBorder = c.useBorder;
        d.BorderWidth = c.border;
        d.CropX = c.crop.Left;
        d.CropY = c.crop.Top;
        d.CropWidth = int32_t(c.crop.width());
        d.CropHeight = int32_t(c.crop.height());
    }

    // The frames as .bmp or PNG files.
    ImageFileFrames Files(const TestDoc& d, bool png = false)
    {
        std::vector<std::string> paths;
        for (size_t i = 0; i < d.Frames.size(); ++i) {
            paths.push_back(tmp.file("f" + std::to_string(i) + (png ? ".png" : ".bmp")));
            // Not synced to the disk, as WriteBmpFile would: thousands of them.
            const std::vector<uint8_t> bytes = png ? EncodePng(*d.Frames[i]) : EncodeBmp(*d.Frames[i]);
            std::ofstream(paths.back(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                std::streamsize(bytes.size()));
        }
        return ImageFileFrames(paths);
    }
};

} // namespace

TEST_F(SheetWriterTest, BandsMakeTheFileOfTheWholeSheet)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        TestDoc d;
        Setup(d, c);
        d.ViewMode = c.mode;
        d.RedrawSheet();
        const std::vector<uint8_t> whole = EncodeBmp(d.Sheet);
        const SheetShape shape = d.SheetShapeFor(c.mode);

        MemorySink fromMemory;
        BitmapFrames frames(FramesOf(d));
        WriteSheet(fromMemory, shape, frames);
        EXPECT_EQ(fromMemory.Bytes, whole);

        // Frame files decode to the same pixels, so they make the same file.
        ImageFileFrames files = Files(d);
        MemorySink fromFiles;
        WriteSheet(fromFiles, shape, files);
        EXPECT_EQ(fromFiles.Bytes, whole);

        if (c.mode == Cropped) {
            d.ExportSheet(tmp.file("export.bmp"));
            EXPECT_EQ(ReadBack(tmp.file("export.bmp")), whole);
        }
    }
}

// A PNG frame is decoded whole: once a pass, however many bands its row of
// cells spans (a PNG sheet has two: its colours are counted first), and the
// same file as from frames in memory.
TEST_F(SheetWriterTest, EachPngFrameIsDecodedOnce)
{
    const Case cases[] = {
        Cases[std::size(Cases) - 1],
        {"a frame of another size drawn down over several bands", 200, 64, 64, 40, UnCropped, true, 0, {},
         [](TestDoc& d) { Resize(d, 1, 64, 300); }},
        {"frames several bands tall", 4, 100, 3000, 3, UnCropped, true, 0, {}},
        {"frames several bands tall, cropped into bordered cells", 3, 150, 2400, 2, Cropped, true, 5,
         RectWH(10, 20, 120, 2300)},
    };
    for (const Case& c : cases) {
        for (const bool pngSheet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pngSheet ? ", PNG sheet" : ", .bmp sheet"));
            TestDoc d;
            Setup(d, c);
            const SheetShape shape = d.SheetShapeFor(c.mode);
            const std::string name = pngSheet ? "sheet.png" : "sheet.bmp";
            MemorySink fromMemory;
            BitmapFrames frames(FramesOf(d));
            WriteSheetFile(fromMemory, name, shape, frames);

            ImageFileFrames files = Files(d, true);
            MemorySink fromFiles;
            WriteSheetFile(fromFiles, name, shape, files);
            EXPECT_EQ(fromFiles.Bytes, fromMemory.Bytes);
            if (pngSheet)
                EXPECT_LE(files.Decoded(), 2 * c.count);
            else
                EXPECT_EQ(files.Decoded(), c.count);
        }
    }
}

TEST_F(SheetWriterTest, SaveWritesTheProjectFileOfTheWholeSheet)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        TestDoc d;
        Setup(d, c);
        d.ViewMode = c.mode;
        d.Interval = 40;
        d.WriteProject(tmp.file("p.mzk"));

        TestDoc shown;
        Setup(shown, c);
        shown.RedrawSheet();
        ProjectFileData data = d.FileData();
        data.Sheet = shown.Sheet;
        EXPECT_EQ(ReadBack(tmp.file("p.mzk")), EncodeProject(data));
    }
}

TEST_F(SheetWriterTest, AGuessThatProvesWrongStartsTheFileAgain)
{
    // Written into a file, the 24-bit start of a 32-bit sheet leaves nothing behind.
    TestDoc d;
    d.addFrames(40, 8, 8);
    d.Frames[39]->setPixel(7, 7, 0x7F000000u);
    d.ViewMode = UnCropped;
    d.RedrawSheet();
    BitmapFrames frames(FramesOf(d));
    {
        FileReplacement out(tmp.file("sheet.bmp"));
        WriteSheet(out, d.SheetShapeFor(UnCropped), frames);
        out.Commit();
    }
    EXPECT_EQ(ReadBack(tmp.file("sheet.bmp")), EncodeBmp(d.Sheet));
    EXPECT_EQ(ReadBack(tmp.file("sheet.bmp"))[28], 32);
}

TEST_F(SheetWriterTest, ADamagedOrChangedFrameFileStopsTheSheet)
{
    TestDoc d;
    d.addFrames(5, 8, 8);
    d.UseBorder = false;
    d.CropX = d.CropY = 2;
    d.CropWidth = d.CropHeight = 4;
    MemorySink out;
    {
        // Frame 3 with a palette index past its two colours, in a row the crop leaves out.
        ImageFileFrames files = Files(d);
        WriteFileAtomic(files.Path(3), PaletteIndexPastTheEnd());
        ImageFileFrames damaged(std::vector<std::string>{files.Path(0), files.Path(3), files.Path(4)});
        try {
            WriteSheet(out, d.SheetShapeFor(Cropped), damaged);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        }
    }

    // Frame 2 written over, between the look at its headers and its pixels, with
    // a picture of another size in as many bytes.
    ImageFileFrames files = Files(d);
    const std::vector<uint8_t> other = EncodeBmp(Bitmap(16, 4));
    ASSERT_EQ(other.size(), EncodeBmp(*d.Frames[2]).size());
    std::ofstream(files.Path(2), std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
    try {
        WriteSheet(out, d.SheetShapeFor(UnCropped), files);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), files.Path(2) + " changed while it was read");
    }
}

TEST(Sheet, RedrawingKeepsTheSheetsMemoryAndClearsWhatNoFrameCovers)
{
    TestDoc d;
    d.addFrames(14, 12, 10);
    d.RedrawSheet();
    const uint32_t* memory = d.Sheet.data();
    d.ReverseFrames();
    d.RedrawSheet();
    EXPECT_EQ(d.Sheet.data(), memory);

    // Through a smaller sheet and back, with the last frames gone: their cells
    // are white again, and a frame smaller than its cell leaves white around it.
    d.SetViewMode(Cropped);
    d.Frames.SelectLines(11, 13, true);
    d.RemoveSelectedFrames();
    Resize(d, 3, 6, 6);
    d.SetViewMode(UnCropped);
    EXPECT_EQ(d.Sheet.data(), memory);

    TestDoc fresh;
    fresh.addFrames(14, 12, 10);
    fresh.ReverseFrames();
    fresh.Frames.SelectLines(11, 13, true);
    fresh.RemoveSelectedFrames();
    Resize(fresh, 3, 6, 6);
    fresh.RedrawSheet();
    EXPECT_TRUE(d.Sheet == fresh.Sheet);
    EXPECT_EQ(d.Sheet.pixel(7 * 12 - 1, 10), White);
    EXPECT_EQ(d.Sheet.pixel(3 * 12 + 6, 0), White);
}
