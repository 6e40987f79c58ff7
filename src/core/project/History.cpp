/*
 * Snapshots a project's frame order, selection, settings and import area, and swaps such a
 * snapshot with the live project to undo or redo an edit. CaptureState fills a ProjectState and
 * SameProject compares two of them. Exchange captures the project before changing it, so after
 * each call the step holds what the next call needs.
 */
#include "project/History.h"

#include <utility>

namespace mozek {

bool ProjectState::SameProject(const ProjectState& other) const
{
    return Order == other.Order && Settings == other.Settings && Import == other.Import;
}

// Order and Selected run in parallel, one entry a frame. The pointers own nothing, so the frames
// must outlive the state.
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

std::string SettingsEditName(const ProjectSettings& before, const ProjectSettings& after)
{
    const ProjectSettings& a = before;
    const ProjectSettings& b = after;
    const bool crop = a.UseBorder != b.UseBorder || a.BorderWidth != b.BorderWidth || a.CropX != b.CropX ||
                      a.CropY != b.CropY || a.CropWidth != b.CropWidth || a.CropHeight != b.CropHeight;
    const std::pair<bool, const char*> parts[] = {
        {crop, "Crop"},
        {a.ViewMode != b.ViewMode, "View Mode"},
        {a.NoInRow != b.NoInRow, "No in Row"},
        {a.Interval != b.Interval, "Interval"},
        {a.Loop != b.Loop, "Loop"},
    };
    std::vector<const char*> changed;
    for (const auto& [differs, name] : parts)
        if (differs)
            changed.push_back(name);
    if (changed.empty())
        return "Settings";
    std::string text = changed.front();
    // With crop, interval and loop changed the text is "Crop, Interval and Loop": only the last
    // name is joined with "and".
    for (size_t i = 1; i < changed.size(); ++i)
        text += std::string(i + 1 == changed.size() ? " and " : ", ") + changed[i];
    return text;
}

ProjectStep::ProjectStep(ProjectState other, std::vector<std::unique_ptr<TXBitmap>> kept)
    : other_(std::move(other)), kept_(std::move(kept))
{
}

void ProjectStep::Exchange(ProjectDoc& doc)
{
    // Taken before Replace, which overwrites the order and selection that the opposite call needs.
    ProjectState current = CaptureState(doc);
    doc.Frames.Replace(other_.Order, other_.Selected, kept_);
    const ProjectState& s = other_;
    static_cast<ProjectSettings&>(doc) = s.Settings;
    // The window follows the interval through its hook.
    doc.SetInterval(s.Settings.Interval);
    if (doc.AnimationIndex >= doc.FrameCount)
        doc.AnimationIndex = 0;
    // SetImportGrid toggles the old outlines away by the area the project still holds, so that
    // area must not be overwritten before this point.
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
