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
#include "Error.h"
#include "image/Bitmap.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "project/FrameList.h"
#include "project/ImportGrid.h"
#include "project/Project.h"
#include "project/Recovery.h"
#include "project/XBitmap.h"
#include "sheet/SheetLayout.h"

#include <benchmark/benchmark.h>

#include "FrameListModel.h"

#include <QItemSelectionModel>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace mozek;

namespace {

constexpr int kFrames = 1000;
constexpr int kFrameSide = 64;
constexpr int kManyFrames = 5000;
constexpr int kSmallSide = 32;
constexpr int kPerRow = 7;
constexpr int kBorder = 4;
constexpr int kListFrames = 10000;
constexpr int kTiledSide = 8192;
constexpr int kTiles = 64;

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

void Configure(ProjectDoc& doc)
{
    doc.NoInRow = kPerRow;
    doc.UseBorder = true;
    doc.BorderWidth = kBorder;
    doc.ViewMode = UnCropped;
}

// What adding frames to an empty project does: insert each, then take the size of
// the first and count them.
void AddFrames(ProjectDoc& doc, const std::vector<std::string>& paths)
{
    for (const auto& path : paths)
        doc.InsertFrame(TXBitmap::CreateFromFile(path, &doc));
    doc.FrameWidth = doc.Frames.front()->width();
    doc.FrameHeight = doc.Frames.front()->height();
    doc.FrameCount += int32_t(paths.size());
}

// Everything the benchmarks share, made on first use and removed at exit.
class Fixtures {
public:
    static Fixtures& Get()
    {
        static Fixtures f;
        return f;
    }
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;
    ~Fixtures() { Remove(); }

    void Remove()
    {
        if (dir_.empty())
            return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }

    const fs::path& Dir()
    {
        if (dir_.empty()) {
            std::string tmpl = (fs::temp_directory_path() / "mozek-bench-XXXXXX").string();
            if (!::mkdtemp(tmpl.data()))
                throw std::runtime_error("cannot make a temporary directory");
            dir_ = tmpl;
        }
        return dir_;
    }

    const std::vector<std::string>& FramePaths()
    {
        if (paths_.empty()) {
            paths_ = WriteFrames(Dir() / "frames", kFrames, kFrameSide, kFrameSide);
            frameBytes_ = 0;
            for (const auto& p : paths_)
                frameBytes_ += int64_t(fs::file_size(p));
        }
        return paths_;
    }

    int64_t FrameBytes()
    {
        FramePaths();
        return frameBytes_;
    }

    ProjectDoc& Doc()
    {
        if (!doc_) {
            doc_ = std::make_unique<ProjectDoc>();
            Configure(*doc_);
            AddFrames(*doc_, FramePaths());
            doc_->RedrawSheet();
        }
        return *doc_;
    }

    // A project file of the 1000 frames, for the reading benchmark.
    const std::string& ProjectPath()
    {
        if (projectPath_.empty()) {
            const std::string path = (Dir() / "read.mzk").string();
            Doc().WriteProject(path);
            projectPath_ = path;
        }
        return projectPath_;
    }

    // 5000 frames of 32 x 32 made in memory: only the composition is measured.
    ProjectDoc& ManyDoc()
    {
        if (!many_) {
            many_ = std::make_unique<ProjectDoc>();
            Configure(*many_);
            for (int i = 0; i < kManyFrames; ++i) {
                // Appended rather than "f" + to_string: GCC 12 warns falsely (-Wrestrict) on that.
                std::string name = "f";
                name += std::to_string(i);
                auto frame = TXBitmap::CreateNamed(many_.get(), name);
                static_cast<Bitmap&>(*frame) = MakeFrame(uint32_t(i), kSmallSide, kSmallSide);
                many_->InsertFrame(std::move(frame));
            }
            many_->FrameWidth = kSmallSide;
            many_->FrameHeight = kSmallSide;
            many_->FrameCount = kManyFrames;
        }
        return *many_;
    }

private:
    Fixtures() = default;
    fs::path dir_;
    std::vector<std::string> paths_;
    int64_t frameBytes_ = 0;
    std::unique_ptr<ProjectDoc> doc_, many_;
    std::string projectPath_;
};

// A failure shows as an error line in the table rather than ending the whole run,
// and the run's exit status reports it.
bool gFailed = false;

void Fail(benchmark::State& state, const char* message)
{
    gFailed = true;
    state.SkipWithError(message);
}

template <class F>
void Guarded(benchmark::State& state, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        Fail(state, e.what());
    }
}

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
            auto frame = TXBitmap::CreateNamed(&doc, name);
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

// A project of 10,000 small frames whose names stand in shuffled order, every
// other frame selected: what a drag or a delete of half the list acts on.
std::unique_ptr<ProjectDoc> LongList()
{
    auto doc = std::make_unique<ProjectDoc>();
    std::vector<int> numbers(kListFrames);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    for (int n : numbers) {
        std::string name = "frame";
        name += std::to_string(n);
        auto frame = TXBitmap::CreateNamed(doc.get(), name);
        frame->resize(16, 16);
        doc->InsertFrame(std::move(frame));
    }
    doc->FrameCount = kListFrames;
    for (int32_t i = 0; i < kListFrames; i += 2)
        doc->Frames.SelectLines(i, i, true);
    return doc;
}

// The list model and the selection it keeps in step, as the project window has them.
struct ListModelView {
    explicit ListModelView(FrameList& list) : model(list), selection(&model) { model.setSelectionModel(&selection); }
    FrameListModel model;
    QItemSelectionModel selection;
};

// One list operation on a fresh long list per iteration; with the argument 1 the
// list model follows every change. Making and freeing the list is not measured.
void ListEdit(benchmark::State& state, const std::function<bool(ProjectDoc&)>& edit)
{
    Guarded(state, [&] {
        const bool withModel = state.range(0) != 0;
        state.SetLabel(withModel ? "with the list model" : "core");
        for (auto _ : state) {
            state.PauseTiming();
            auto doc = LongList();
            std::optional<ListModelView> view;
            if (withModel)
                view.emplace(doc->Frames);
            state.ResumeTiming();
            const bool changed = edit(*doc);
            state.PauseTiming();
            if (!changed || doc->FrameCount != int32_t(doc->Frames.size()))
                Fail(state, "the list did not change as it should");
            view.reset();
            doc.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * kListFrames);
    });
}

void BM_ListSort_10000(benchmark::State& state)
{
    ListEdit(state, [](ProjectDoc& d) { return d.SortFrames(); });
}

void BM_ListReverse_10000(benchmark::State& state)
{
    ListEdit(state, [](ProjectDoc& d) { return d.ReverseFrames(); });
}

void BM_ListRotate_10000(benchmark::State& state)
{
    ListEdit(state, [](ProjectDoc& d) { return d.RotateFrames(3333, true); });
}

// The marker follows the pointer over a few lines, then half the frames drop.
void BM_ListDrag_10000(benchmark::State& state)
{
    ListEdit(state, [](ProjectDoc& d) {
        for (int32_t line : {4001, 4004, 3999})
            d.Frames.DragOver(line);
        return d.DropFrames(3999);
    });
}

void BM_ListDeleteHalf_10000(benchmark::State& state)
{
    ListEdit(state, [](ProjectDoc& d) { return d.RemoveSelectedFrames() == kListFrames / 2; });
}

// A project importing an 8192 x 8192 tiled bitmap with a 64 x 64 grid, as the
// import panel has it after loading: the grid drawn once. Counts how often the
// view is told that the sheet changed.
class TiledImport : public ProjectDoc {
public:
    TiledImport()
    {
        Sheet = MakeFrame(1, kTiledSide, kTiledSide);
        Importing = true;
        ProjectName = "tiles";
        SetImportGrid(Grid());
        sheetChanges = 0;
    }
    static ImportGrid Grid() { return ImportGrid{0, 0, kTiledSide, kTiledSide, kTiles, kTiles}; }
    int64_t sheetChanges = 0;

protected:
    void SheetChanged(bool) override { ++sheetChanges; }
};

TiledImport& Tiled()
{
    static TiledImport doc;
    return doc;
}

// Set with the grid unchanged: the old grid comes off and the new one goes on.
// Only outline pixels are touched, and the view is told once.
void BM_ImportSet_8192_64x64(benchmark::State& state)
{
    Guarded(state, [&] {
        TiledImport& doc = Tiled();
        const Bitmap before = doc.Sheet;
        doc.sheetChanges = 0;
        for (auto _ : state) {
            doc.SetImportGrid(TiledImport::Grid());
            benchmark::DoNotOptimize(doc.Sheet.data());
        }
        if (!(doc.Sheet == before))
            Fail(state, "Set changed the picture");
        const int64_t side = kTiledSide / kTiles;
        // Each of the two passes walks every tile's outline once.
        const int64_t walked = 2 * int64_t(kTiles) * kTiles * (4 * side - 4);
        state.counters["views_told_per_set"] = double(doc.sheetChanges) / double(state.iterations());
        state.counters["pixels_walked_share"] = double(walked) / (double(kTiledSide) * kTiledSide);
        state.SetItemsProcessed(state.iterations() * kTiles * kTiles);
    });
}

// For scale: one plain pass over every pixel of the same sheet, the least a
// redraw of the whole picture would cost.
void BM_SheetPass_8192(benchmark::State& state)
{
    Guarded(state, [&] {
        const Bitmap& sheet = Tiled().Sheet;
        Bitmap copy(kTiledSide, kTiledSide);
        const Rect all{0, 0, kTiledSide, kTiledSide};
        for (auto _ : state) {
            copy.copyRect(all, sheet, all);
            benchmark::DoNotOptimize(copy.data());
        }
        state.SetBytesProcessed(state.iterations() * int64_t(kTiledSide) * kTiledSide * 4);
    });
}

// OK: the grid comes off and the 4096 tiles become frames of 128 x 128. Each
// iteration cuts a fresh copy; making and freeing it is not measured.
void BM_ImportOk_8192_64x64(benchmark::State& state)
{
    Guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            auto doc = std::make_unique<ProjectDoc>();
            doc->Sheet = Tiled().Sheet;
            doc->Importing = true;
            doc->ProjectName = "tiles";
            doc->SetImportGrid(TiledImport::Grid());
            state.ResumeTiming();
            doc->CutImport(int64_t(kTiles) * kTiles);
            state.PauseTiming();
            if (doc->Frames.size() != size_t(kTiles) * kTiles || doc->Frames[0]->width() != kTiledSide / kTiles)
                Fail(state, "unexpected frames");
            doc.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * kTiles * kTiles);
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
// Each iteration makes its list first (not measured), so a few iterations do.
BENCHMARK(BM_ListSort_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListReverse_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListRotate_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListDrag_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListDeleteHalf_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportSet_8192_64x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SheetPass_8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportOk_8192_64x64)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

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
