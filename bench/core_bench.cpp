// Benchmarks of the core: reading frames, adding them to a project, composing the
// sheet in each view mode, exporting it, writing and reading the project file,
// editing a long frame list (alone, and with the list model the window shows it by),
// and the import panel's Set and OK on a large tiled bitmap; then the window
// program's paths against touching their bytes once, as ratios.
//
// The frames are made by this program (deterministic pseudo-random 24-bit pixels)
// in a temporary directory, once, and removed at exit.
//
//   mozek_bench [Google Benchmark options]
//   mozek_bench --make-frames DIR N W H    writes the same kind of frames for compare.sh
//   mozek_bench --make-tiny-project FILE N PER_ROW
//                                          writes a project of N frames of 1 x 1 for
//                                          frame-data-memory.sh
//
// The benchmarks are in sheet_bench.cpp (frames, sheets, project files) and
// window_bench.cpp (the frame list and the import panel); this file makes the
// frames and runs them. They run in link order, the files' name order, so the
// import panel's large sheet is made after the others have run.
#include "BenchSupport.h"
#include "image/Bitmap.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "project/ProjectFile.h"
#include "sheet/SheetLayout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace mozek;
using namespace mozek::bench;

namespace mozek::bench {

// Opaque pixels only, so that the files are 24-bit as the program writes them.
Bitmap MakeFrame(uint32_t index, int32_t w, int32_t h)
{
    Bitmap b(w, h);
    uint32_t x = (index + 1) * 0x9E3779B9u;
    if (x == 0)
        x = 1;
    uint32_t* p = b.data();
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = 0xFF000000u | (x & 0x00FFFFFFu);
    }
    return b;
}

// Zero-padded so that name order, glob order and frame order agree.
std::vector<std::string> WriteFrames(const fs::path& dir, int n, int32_t w, int32_t h)
{
    fs::create_directories(dir);
    const int digits = std::max<int>(4, int(std::to_string(n - 1).size()));
    std::vector<std::string> paths;
    paths.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        std::string num = std::to_string(i);
        num.insert(0, size_t(digits) - num.size(), '0');
        const std::string path = (dir / ("frame_" + num + ".bmp")).string();
        // Not synced to the disk one by one, as WriteBmpFile would: thousands of inputs.
        const std::vector<uint8_t> bytes = EncodeBmp(MakeFrame(uint32_t(i), w, h));
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + path);
        paths.push_back(path);
    }
    return paths;
}

} // namespace mozek::bench

namespace {

std::optional<int> ParsePositive(const char* text)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1 || v > 1000000)
        return std::nullopt;
    return int(v);
}

int MakeFramesCommand(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s --make-frames DIR N W H\n", argv[0]);
        return 2;
    }
    const auto n = ParsePositive(argv[3]), w = ParsePositive(argv[4]), h = ParsePositive(argv[5]);
    if (!n || !w || !h || int64_t(*w) * *h > MaxPixels) {
        std::fprintf(stderr, "%s: N, W and H must be positive whole numbers\n", argv[0]);
        return 2;
    }
    try {
        WriteFrames(argv[2], *n, *w, *h);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

// A project file of n frames of 1 x 1, perRow to a row, each of its own
// colour and named "walk_000000", ...: made whole in memory, where adding
// that many frame files would take minutes.
int MakeTinyProjectCommand(int argc, char** argv)
{
    const auto n = argc == 5 ? ParsePositive(argv[3]) : std::nullopt;
    const auto perRow = argc == 5 ? ParsePositive(argv[4]) : std::nullopt;
    if (!n || !perRow) {
        std::fprintf(stderr, "usage: %s --make-tiny-project FILE N PER_ROW\n", argv[0]);
        return 2;
    }
    ProjectFileData data;
    data.FrameCount = *n;
    data.FrameWidth = data.FrameHeight = 1;
    data.NoInRow = *perRow;
    data.NoOfRows = RowsFor(*n, *perRow);
    data.Sheet = Bitmap(std::min(*n, *perRow), data.NoOfRows);
    for (int i = 0; i < *n; ++i) {
        data.Sheet.setPixel(CellColumn(i, *perRow), CellRow(i, *perRow), 0xFF000000u | uint32_t(i) * 2654435761u >> 8);
        char name[32];
        std::snprintf(name, sizeof name, "walk_%06d", i);
        data.FrameNames.emplace_back(name);
    }
    try {
        WriteFileAtomic(argv[2], EncodeProject(data));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

// The console table, and the mean wall time per iteration of every benchmark,
// for the ratios printed after it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds_[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    // "what: R x floor" for each pair that ran.
    void PrintRatios() const
    {
        struct Pair {
            const char* what;
            const char* path;
            const char* floor;
            const char* floorWhat;
        };
        const Pair pairs[] = {
            {"Adding 1000 frames of 64 x 64", "BM_AddFrames_1000x64", "BM_Floor_ReadFiles_1000x64",
             "reading the files into memory"},
            {"One RedrawSheet of 5000 frames of 32 x 32", "BM_RedrawSheet_5000x32", "BM_Floor_MemcpySheet_5000x32",
             "a memcpy of the sheet"},
            {"Save then Open of a 1000-frame project", "BM_SaveThenOpen_1000x64",
             "BM_Floor_WriteReadProjectBytes_1000x64", "writing the file's bytes safely and reading them back"},
        };
        std::printf("\nThe window program against touching its bytes once (target <= 2):\n");
        for (const Pair& p : pairs) {
            const auto path = seconds_.find(p.path), floor = seconds_.find(p.floor);
            if (path == seconds_.end() || floor == seconds_.end() || floor->second <= 0)
                continue;
            std::printf("  %-42s %6.2f x %s (%.1f ms against %.1f ms)\n", p.what, path->second / floor->second,
                        p.floorWhat, path->second * 1e3, floor->second * 1e3);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--make-frames")
        return MakeFramesCommand(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--make-tiny-project")
        return MakeTinyProjectCommand(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    Fixtures::Get().Remove();
    return gFailed ? 1 : 0;
}
