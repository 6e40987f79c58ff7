#pragma once
// Small fixtures shared by the core tests, and by the window's and
// mozek-sheet's tests where they need the same.
#include "exporters/FrameData.h"
#include "platform/FileIO.h"
#include "project/Project.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// A directory of the running test's own, removed afterwards.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("mozek-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// A process number that no process has: one of ours that has ended.
inline long DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Frame data options of a shape, with or without animations.
inline mozek::FrameDataOptions DataOptions(mozek::FrameDataShape shape, bool animations,
                                           std::optional<mozek::FramePivot> pivot = {})
{
    mozek::FrameDataOptions o;
    o.Shape = shape;
    o.Animations = animations;
    o.Pivot = pivot;
    return o;
}

// A file the test wrote, read back whole.
inline std::vector<uint8_t> ReadBack(const std::string& path)
{
    return mozek::ReadFileBytes(path, UINT32_MAX, mozek::Error("too large"));
}

// An 8 x 8 .bmp of two colours whose bottom-left pixel names colour 7: its headers
// are sound, its pixels are not.
inline std::vector<uint8_t> PaletteIndexPastTheEnd()
{
    std::vector<uint8_t> b(14 + 40 + 8 + 64, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, uint32_t(b.size()));
    put(10, 62);
    put(14, 40);
    put(18, 8);
    put(22, 8);
    b[26] = 1;
    b[28] = 8;
    put(46, 2);
    put(58, 0x00FFFFFF);
    b[62] = 7;
    return b;
}

// Pixel (x, y) of frame `seed`: distinct per frame and position, never white.
inline uint32_t FramePixel(int seed, int x, int y)
{
    return 0xFF000000u | (uint32_t(seed) << 16) | (uint32_t(x) << 8) | uint32_t(y);
}

// A project whose frames are made in memory; frame i has the pixels of seed i + 1.
class TestDoc : public mozek::ProjectDoc {
public:
    void addFrames(int count, int w, int h, const std::string& prefix = "frame")
    {
        for (int i = 0; i < count; ++i) {
            auto f = mozek::TXBitmap::CreateNamed(prefix + std::to_string(i));
            f->resize(w, h);
            const int seed = int(Frames.size()) + 1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    f->setPixel(x, y, FramePixel(seed, x, y));
            InsertFrame(std::move(f));
        }
        if (FrameCount == 0) {
            FrameWidth = w;
            FrameHeight = h;
        }
        FrameCount += count;
    }
    int sheetChanges = 0;

protected:
    void SheetChanged(bool) override { ++sheetChanges; }
};
