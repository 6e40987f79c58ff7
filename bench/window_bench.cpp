// Benchmarks of what the window edits on large inputs: a long frame list (alone,
// and with the list model the window shows it by), and the import panel's Set
// and OK on a large tiled bitmap.
#include "BenchSupport.h"
#include "image/Bitmap.h"
#include "project/FrameList.h"
#include "project/ImportGrid.h"
#include "project/Project.h"
#include "project/XBitmap.h"

#include <benchmark/benchmark.h>

#include "FrameListModel.h"

#include <QItemSelectionModel>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace mozek;
using namespace mozek::bench;

namespace {

constexpr int kListFrames = 10000;
constexpr int kTiledSide = 8192;
constexpr int kTiles = 64;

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
        auto frame = TXBitmap::CreateNamed(name);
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

// Wall time, as for the sheet benchmarks.
// Each iteration makes its list first (not measured), so a few iterations do.
BENCHMARK(BM_ListSort_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListReverse_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListRotate_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListDrag_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListDeleteHalf_10000)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportSet_8192_64x64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SheetPass_8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportOk_8192_64x64)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
