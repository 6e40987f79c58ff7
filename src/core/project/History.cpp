#include "project/History.h"

#include <tuple>
#include <utility>

namespace mozek {

namespace {
auto Settings(const ProjectState& s)
{
    return std::tie(s.FrameCount, s.FrameWidth, s.FrameHeight, s.ViewMode, s.NoInRow, s.UseBorder, s.BorderWidth,
                    s.CropX, s.CropY, s.CropWidth, s.CropHeight, s.Interval, s.Loop, s.Sorted, s.Import);
}
} // namespace

bool ProjectState::SameProject(const ProjectState& other) const
{
    return Order == other.Order && Settings(*this) == Settings(other);
}

ProjectState CaptureState(const ProjectDoc& doc)
{
    ProjectState s;
    s.Order.reserve(doc.Frames.size());
    s.Selected.reserve(doc.Frames.size());
    for (size_t i = 0; i < doc.Frames.size(); ++i) {
        s.Order.push_back(doc.Frames[i]);
        s.Selected.push_back(doc.Frames.Selected(i) ? 1 : 0);
    }
    s.FrameCount = doc.FrameCount;
    s.FrameWidth = doc.FrameWidth;
    s.FrameHeight = doc.FrameHeight;
    s.ViewMode = doc.ViewMode;
    s.NoInRow = doc.NoInRow;
    s.UseBorder = doc.UseBorder;
    s.BorderWidth = doc.BorderWidth;
    s.CropX = doc.CropX;
    s.CropY = doc.CropY;
    s.CropWidth = doc.CropWidth;
    s.CropHeight = doc.CropHeight;
    s.Interval = doc.Interval;
    s.Loop = doc.Loop;
    s.Sorted = doc.Sorted;
    s.Import = doc.ImportArea();
    return s;
}

ProjectStep::ProjectStep(ProjectState other, std::vector<std::unique_ptr<TXBitmap>> kept)
    : other_(std::move(other)), kept_(std::move(kept))
{
}

void ProjectStep::Exchange(ProjectDoc& doc)
{
    ProjectState current = CaptureState(doc);
    doc.Frames.Replace(other_.Order, other_.Selected, kept_);
    const ProjectState& s = other_;
    doc.FrameCount = s.FrameCount;
    doc.FrameWidth = s.FrameWidth;
    doc.FrameHeight = s.FrameHeight;
    doc.ViewMode = s.ViewMode;
    doc.NoInRow = s.NoInRow;
    doc.UseBorder = s.UseBorder;
    doc.BorderWidth = s.BorderWidth;
    doc.CropX = s.CropX;
    doc.CropY = s.CropY;
    doc.CropWidth = s.CropWidth;
    doc.CropHeight = s.CropHeight;
    doc.Loop = s.Loop;
    doc.Sorted = s.Sorted;
    doc.SetInterval(s.Interval);
    if (doc.AnimationIndex >= doc.FrameCount)
        doc.AnimationIndex = 0;
    if (!(s.Import == current.Import)) {
        if (doc.Importing) {
            doc.SetImportGrid(s.Import);
        } else {
            doc.ImportX = s.Import.X;
            doc.ImportY = s.Import.Y;
            doc.ImportWidth = s.Import.Width;
            doc.ImportHeight = s.Import.Height;
            doc.ImportNoInRow = s.Import.NoInRow;
            doc.ImportNoOfRows = s.Import.NoOfRows;
        }
    }
    doc.Modified = true;
    other_ = std::move(current);
}

size_t ProjectStep::OwnBytes() const
{
    return sizeof(*this) + other_.Order.capacity() * sizeof(TXBitmap*) + other_.Selected.capacity() +
           kept_.capacity() * sizeof(kept_[0]);
}

} // namespace mozek
