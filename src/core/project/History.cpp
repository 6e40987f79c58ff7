#include "project/History.h"

#include <utility>

namespace mozek {

bool ProjectState::SameProject(const ProjectState& other) const
{
    return Order == other.Order && Settings == other.Settings && Import == other.Import;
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
    s.Settings = static_cast<const ProjectSettings&>(doc);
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
    static_cast<ProjectSettings&>(doc) = s.Settings;
    // The window follows the interval through its hook.
    doc.SetInterval(s.Settings.Interval);
    if (doc.AnimationIndex >= doc.FrameCount)
        doc.AnimationIndex = 0;
    if (!(s.Import == current.Import)) {
        if (doc.Importing)
            doc.SetImportGrid(s.Import);
        else
            doc.SetImportArea(s.Import);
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
