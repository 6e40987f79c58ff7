// mozek-sheet when memory runs out: one line and status 1, whatever was being
// built or torn down when it ran out, and the files it was to replace as they were.
#include "CliTest.h"

#include <string>
#include <vector>

namespace {

// A project of many 1 x 1 frames: a few hundred kilobytes of file whose frame
// data takes tens of megabytes to build.
std::string TinyFramesProject(const std::string& path, int32_t frames, int32_t perRow)
{
    ProjectFileData data;
    data.FrameCount = frames;
    data.FrameWidth = data.FrameHeight = 1;
    data.NoInRow = perRow;
    data.NoOfRows = RowsFor(frames, perRow);
    data.Sheet = Bitmap(perRow, data.NoOfRows);
    data.Sheet.fill(0xFF336699u);
    for (int32_t i = 0; i < frames; ++i)
        data.FrameNames.push_back("f" + std::to_string(i));
    WriteFileAtomic(path, EncodeProject(data));
    return path;
}

} // namespace

TEST_F(CliTest, RunningOutOfMemoryEndsWithOneLineAndKeepsTheOldFiles)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here leaves";
#endif
    const std::string project = TinyFramesProject(file("tiny.mzk"), 16384, 128);
    const std::string sheet = file("sheet.png"), data = file("sheet.json");
    // Limits on the address space from below what the program needs to
    // start to above what the whole export takes: each runs out somewhere else.
    const int limits[] = {8, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 48, 64, 96, 256};
    int outOfMemory = 0;
    for (int mib : limits) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        WriteFileAtomic(sheet, std::vector<uint8_t>{'o', 'l', 'd'});
        WriteFileAtomic(data, std::vector<uint8_t>{'o', 'l', 'd', '2'});
        const Outcome r = run({"export", "--data", data, "-o", sheet, project},
                              "ulimit -v " + std::to_string(mib * 1024) + ";");
        if (r.status == 0) {
            EXPECT_EQ(Json(data).at("frames").size(), 16384u);
            EXPECT_EQ(DecodePng(ReadBack(sheet)).width(), 128);
            continue;
        }
        ++outOfMemory;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mozek-sheet: Out of memory\n");
        EXPECT_EQ(ReadBack(sheet), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(ReadBack(data), (std::vector<uint8_t>{'o', 'l', 'd', '2'}));
        EXPECT_EQ(Tree(dir), (std::set<std::string>{"tiny.mzk", "sheet.png", "sheet.json"}));
    }
    EXPECT_GT(outOfMemory, 2);
}
