// The undo history: what 100 steps of a 1000-frame project keep beside the
// project, and how long a step takes to record and to undo. The figures are
// counters: bytes kept per history, and that against the 64 MB allowed.
#include "BenchSupport.h"
#include "project/History.h"

#include <deque>
#include <functional>

namespace mozek::bench {
namespace {

constexpr int kHistoryFrames = 1000;
constexpr int kSteps = 100;

class HistoryDoc : public ProjectDoc {
public:
    HistoryDoc()
    {
        Configure(*this);
        for (int i = 0; i < kHistoryFrames; ++i) {
            auto f = TXBitmap::CreateNamed(std::string("f").append(std::to_string(i)));
            static_cast<Bitmap&>(*f) = MakeFrame(uint32_t(i), kFrameSide, kFrameSide);
            InsertFrame(std::move(f));
        }
        FrameWidth = FrameHeight = kFrameSide;
        FrameCount = kHistoryFrames;
    }
};

// A mixed round of the edits a user makes: list orders, a drag, settings and
// a delete of a few frames.
void Edit(ProjectDoc& d, int i, std::vector<std::unique_ptr<TXBitmap>>& removed)
{
    switch (i % 6) {
    case 0:
        d.ReverseFrames();
        break;
    case 1:
        d.RotateFrames(37, true);
        break;
    case 2:
        d.Frames.SelectLines(10, 40, true);
        d.DropFrames(500);
        break;
    case 3:
        d.NoInRow = 5 + i % 7;
        d.BorderWidth = i % 5;
        break;
    case 4:
        d.Frames.DeselectAll();
        d.Frames.SelectLines(i % 50, i % 50 + 2, true);
        d.RemoveSelectedFrames(&removed);
        break;
    default:
        d.SortFrames();
        d.Interval = 20 + i;
        break;
    }
}

void BM_History100Steps_1000Frames(benchmark::State& state)
{
    size_t own = 0, keptPixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<HistoryDoc>();
        std::deque<ProjectStep> steps;
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) {
            ProjectState before = CaptureState(*doc);
            std::vector<std::unique_ptr<TXBitmap>> removed;
            Edit(*doc, i, removed);
            steps.emplace_back(std::move(before), std::move(removed));
        }
        // Undo everything, then redo it all.
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            it->Exchange(*doc);
        for (ProjectStep& step : steps)
            step.Exchange(*doc);
        state.PauseTiming();
        own = keptPixels = 0;
        for (const ProjectStep& step : steps)
            own += step.OwnBytes();
        for (const ProjectStep& step : steps)
            keptPixels += step.KeptFrames() * size_t(kFrameSide) * kFrameSide * 4;
        steps.clear();
        doc.reset();
        state.ResumeTiming();
    }
    const double mb = 1024.0 * 1024.0;
    state.counters["history_MB"] = double(own) / mb;
    state.counters["deleted_frames_MB"] = double(keptPixels) / mb;
    state.counters["of_64MB"] = double(own) / (64 * mb);
}
BENCHMARK(BM_History100Steps_1000Frames)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mozek::bench
