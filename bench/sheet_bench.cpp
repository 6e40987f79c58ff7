// Benchmarks of frames, sheets and project files: reading frames, adding them to
// a project, composing the sheet in each view mode, exporting it, writing and
// reading the project file, a recovery snapshot, one animation tick; and the
// floors the window program's paths are held against.
#include "BenchSupport.h"
#include "Error.h"
#include "image/Bitmap.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"
#include "project/Recovery.h"
#include "project/XBitmap.h"
#include "sheet/SheetLayout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mozek;
using namespace mozek::bench;

namespace {

int64_t SheetBytes(const ProjectDoc& doc)
{
    return int64_t(doc.Sheet.width()) * doc.Sheet.height() * 4;
}

bool SheetIs(const ProjectDoc& doc, int64_t w, int64_t h)
{
    return doc.Sheet.width() == w && doc.Sheet.height() == h;
}

const char* ModeName(TViewMode m)
{
    switch (m) {
    case UnCropped: return "UnCropped";
    case Cropped: return "Cropped border 4";
    case Preview: return "Preview";
    }
    return "?";
}

void BM_ReadBmpFile_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        const auto& paths = fx.FramePaths();
        for (auto _ : state) {
            for (const auto& p : paths) {
                Bitmap b = ReadBmpFile(p);
                benchmark::DoNotOptimize(b.data());
            }
        }
        state.SetItemsProcessed(state.iterations() * int64_t(paths.size()));
        state.SetBytesProcessed(state.iterations() * fx.FrameBytes());
    });
}

void BM_AddFrames_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        const auto& paths = fx.FramePaths();
        for (auto _ : state) {
            auto doc = std::make_unique<ProjectDoc>();
            Configure(*doc);
            AddFrames(*doc, paths);
            doc->RedrawSheet();
            benchmark::DoNotOptimize(doc->Sheet.data());
            if (!SheetIs(*doc, kPerRow * kFrameSide, ((kFrames + kPerRow - 1) / kPerRow) * kFrameSide)) {
                Fail(state, "unexpected sheet size");
                break;
            }
            // Freeing a thousand frames is not part of adding them.
            state.PauseTiming();
            doc.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * int64_t(paths.size()));
        state.SetBytesProcessed(state.iterations() * fx.FrameBytes());
    });
}

void BM_RedrawSheet_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& doc = Fixtures::Get().Doc();
        const auto mode = TViewMode(state.range(0));
        doc.ViewMode = mode;
        state.SetLabel(ModeName(mode));
        const int64_t cell = mode == Cropped ? kFrameSide - 2 * kBorder : kFrameSide;
        for (auto _ : state) {
            doc.RedrawSheet();
            benchmark::DoNotOptimize(doc.Sheet.data());
        }
        if (!SheetIs(doc, kPerRow * cell, ((kFrames + kPerRow - 1) / kPerRow) * cell))
            Fail(state, "unexpected sheet size");
        state.SetItemsProcessed(state.iterations() * kFrames);
        state.SetBytesProcessed(state.iterations() * SheetBytes(doc));
        doc.ViewMode = UnCropped;
        doc.RedrawSheet();
    });
}

// As the Export command does it from the usual (uncropped) view: compose the
// cropped sheet, write it durably, compose the view again.
void BM_ExportSheet_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        auto& doc = fx.Doc();
        const std::string path = (fx.Dir() / "export.bmp").string();
        for (auto _ : state)
            doc.ExportSheet(path);
        const auto size = int64_t(fs::file_size(path));
        state.counters["file_MB"] = double(size) / 1e6;
        state.SetItemsProcessed(state.iterations() * kFrames);
        state.SetBytesProcessed(state.iterations() * size);
    });
}

// The encoder alone, plus a plain (not synced) write: what the export costs
// without composing twice and without the fsync.
void BM_EncodeBmp_CroppedSheet_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        auto& doc = fx.Doc();
        doc.ViewMode = Cropped;
        doc.RedrawSheet();
        const Bitmap sheet = doc.Sheet;
        doc.ViewMode = UnCropped;
        doc.RedrawSheet();
        const std::string path = (fx.Dir() / "encoded.bmp").string();
        int64_t size = 0;
        for (auto _ : state) {
            const std::vector<uint8_t> bytes = EncodeBmp(sheet);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            out.close();
            if (!out) {
                Fail(state, "write failed");
                break;
            }
            size = int64_t(bytes.size());
        }
        state.SetBytesProcessed(state.iterations() * size);
    });
}

void BM_WriteProject_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        auto& doc = fx.Doc();
        const std::string path = (fx.Dir() / "write.mzk").string();
        for (auto _ : state)
            doc.WriteProject(path);
        const auto size = int64_t(fs::file_size(path));
        state.counters["file_MB"] = double(size) / 1e6;
        state.SetItemsProcessed(state.iterations() * kFrames);
        state.SetBytesProcessed(state.iterations() * size);
    });
}

// What a recovery copy costs the window's thread: the snapshot of a 1000-frame
// project (its pixels copied); the copy itself is written on another thread.
void BM_RecoverySnapshot_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& doc = Fixtures::Get().Doc();
        for (auto _ : state)
            benchmark::DoNotOptimize(TakeRecoverySnapshot(doc, 0));
        state.SetItemsProcessed(state.iterations() * kFrames);
        state.SetBytesProcessed(state.iterations() * Fixtures::Get().FrameBytes());
    });
}

void BM_LoadProject_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        const std::string& path = fx.ProjectPath();
        const auto size = int64_t(fs::file_size(path));
        for (auto _ : state) {
            auto doc = std::make_unique<ProjectDoc>();
            doc->LoadProject(path);
            benchmark::DoNotOptimize(doc->Sheet.data());
            if (doc->FrameCount != kFrames || doc->Frames.size() != size_t(kFrames)) {
                Fail(state, "frames lost in the round trip");
                break;
            }
            state.PauseTiming();
            doc.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * kFrames);
        state.SetBytesProcessed(state.iterations() * size);
    });
}

void BM_RedrawSheet_5000x32(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& doc = Fixtures::Get().ManyDoc();
        for (auto _ : state) {
            doc.RedrawSheet();
            benchmark::DoNotOptimize(doc.Sheet.data());
        }
        if (!SheetIs(doc, kPerRow * kSmallSide, ((kManyFrames + kPerRow - 1) / kPerRow) * kSmallSide))
            Fail(state, "unexpected sheet size");
        state.SetItemsProcessed(state.iterations() * kManyFrames);
        state.SetBytesProcessed(state.iterations() * SheetBytes(doc));
    });
}

// The floors the window program's paths are held against: touching their bytes
// once. Reading every frame file into memory of its own, kept, as adding them
// must hold them.
void BM_Floor_ReadFiles_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        const auto& paths = fx.FramePaths();
        for (auto _ : state) {
            std::vector<std::vector<uint8_t>> files;
            files.reserve(paths.size());
            for (const auto& p : paths)
                files.push_back(ReadFileBytes(p, MaxBmpFileBytes, Error::InvalidBitmap()));
            benchmark::DoNotOptimize(files.back().data());
            state.PauseTiming();
            files.clear();
            state.ResumeTiming();
        }
        state.SetBytesProcessed(state.iterations() * fx.FrameBytes());
    });
}

// One copy of a sheet of 5000 frames of 32 x 32 into memory already in use.
void BM_Floor_MemcpySheet_5000x32(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& doc = Fixtures::Get().ManyDoc();
        doc.RedrawSheet();
        const Bitmap& sheet = doc.Sheet;
        Bitmap copy(sheet.width(), sheet.height());
        const size_t bytes = size_t(sheet.width()) * size_t(sheet.height()) * 4;
        for (auto _ : state) {
            std::memcpy(copy.data(), sheet.data(), bytes);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    });
}

// Save, then Open into a new window, of the 1000-frame project.
void BM_SaveThenOpen_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        auto& doc = fx.Doc();
        const std::string path = (fx.Dir() / "save-open.mzk").string();
        for (auto _ : state) {
            doc.WriteProject(path);
            auto opened = std::make_unique<ProjectDoc>();
            opened->LoadProject(path);
            benchmark::DoNotOptimize(opened->Sheet.data());
            state.PauseTiming();
            if (opened->Frames.size() != size_t(kFrames))
                Fail(state, "frames lost in the round trip");
            opened.reset();
            state.ResumeTiming();
        }
        state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(path)) * 2);
    });
}

// Writing the same bytes as safely (beside the file, synced, renamed over it),
// then reading them back into memory of their own.
void BM_Floor_WriteReadProjectBytes_1000x64(benchmark::State& state)
{
    Guarded(state, [&] {
        auto& fx = Fixtures::Get();
        const std::vector<uint8_t> bytes = ReadFileBytes(fx.ProjectPath(), UINT32_MAX, Error("too large"));
        const std::string path = (fx.Dir() / "floor.mzk").string();
        for (auto _ : state) {
            WriteFileAtomic(path, bytes);
            std::vector<uint8_t> back = ReadFileBytes(path, UINT32_MAX, Error("too large"));
            benchmark::DoNotOptimize(back.data());
            state.PauseTiming();
            back = {};
            state.ResumeTiming();
        }
        state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()) * 2);
    });
}

// One animation tick with frames of 256 x 256, every other one selected and so
// left out: what each period of the animation timer costs, next to the default
// period of 25 ms.
void BM_AnimationTick_256(benchmark::State& state)
{
    Guarded(state, [&] {
        constexpr int kTickFrames = 16, kTickSide = 256;
        constexpr double kPeriodSeconds = 0.025;
        ProjectDoc doc;
        Configure(doc);
        for (int i = 0; i < kTickFrames; ++i) {
            std::string name = "t";
            name += std::to_string(i);
            auto frame = TXBitmap::CreateNamed(name);
            static_cast<Bitmap&>(*frame) = MakeFrame(uint32_t(i), kTickSide, kTickSide);
            doc.InsertFrame(std::move(frame));
        }
        doc.FrameWidth = doc.FrameHeight = kTickSide;
        doc.FrameCount = kTickFrames;
        for (int32_t i = 1; i < kTickFrames; i += 2)
            doc.Frames.SelectLines(i, i, true);
        const auto mode = TViewMode(state.range(0));
        doc.ViewMode = mode;
        state.SetLabel(ModeName(mode));
        doc.Animate(true);
        const uint32_t* canvas = doc.Sheet.data();
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            doc.AnimationStep(false);
            benchmark::DoNotOptimize(doc.Sheet.data());
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (doc.Sheet.data() != canvas || !SheetIs(doc, kTickSide, kTickSide))
            Fail(state, "a tick replaced the canvas");
        state.counters["period_ms"] = kPeriodSeconds * 1e3;
        // How many ticks the time of one period would pay for.
        state.counters["ticks_per_period"] = kPeriodSeconds * double(state.iterations()) / spent.count();
        state.SetItemsProcessed(state.iterations());
    });
}

// Wall time throughout: most of these read or write files. The default minimum time
// (0.5 s each) keeps the whole run around ten seconds.
BENCHMARK(BM_ReadBmpFile_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddFrames_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedrawSheet_1000x64)
    ->ArgName("mode")
    ->Arg(UnCropped)
    ->Arg(Cropped)
    ->Arg(Preview)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ExportSheet_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeBmp_CroppedSheet_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteProject_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadProject_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecoverySnapshot_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedrawSheet_5000x32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_ReadFiles_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_MemcpySheet_5000x32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveThenOpen_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_WriteReadProjectBytes_1000x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimationTick_256)
    ->ArgName("mode")
    ->Arg(UnCropped)
    ->Arg(Cropped)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
