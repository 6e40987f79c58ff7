#pragma once
// Undo and redo of project edits. A step keeps the project's state on its
// other side: the frame order as pointers, the selection and the settings an
// edit can change. The frames stay the project's; a step holds only those its
// side has and the project's side has not (the frames a delete took out, or
// an undone add put aside), so it costs a few bytes a frame, not a copy of the
// project.
#include "project/ImportGrid.h"
#include "project/Project.h"
#include "project/XBitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mozek {

struct ProjectState {
    std::vector<TXBitmap*> Order;
    std::vector<uint8_t> Selected;
    ProjectSettings Settings;
    ImportGrid Import;

    // Everything but the selection, which on its own is no edit of the project.
    bool SameProject(const ProjectState& other) const;
};

ProjectState CaptureState(const ProjectDoc& doc);

// An edit of the settings named after what it changed, as the Undo and Redo
// commands show it: "Crop", "View Mode", "No in Row", "Interval" or "Loop",
// several joined ("Crop and View Mode"); "Settings" for any other change.
std::string SettingsEditName(const ProjectSettings& before, const ProjectSettings& after);

class ProjectStep {
public:
    // `other` is the state before the edit, `kept` the frames the edit took out.
    ProjectStep(ProjectState other, std::vector<std::unique_ptr<TXBitmap>> kept);

    // Undo, and redo after it: the project takes the state kept here and the
    // step keeps the one the project had, so the same call goes both ways. The
    // project is modified; its sheet and windows are the caller's to redraw.
    // In import mode the grid is drawn again through SetImportGrid.
    void Exchange(ProjectDoc& doc);

    // What the step holds beside the frames: the state's bytes.
    size_t OwnBytes() const;
    size_t KeptFrames() const { return kept_.size(); }

private:
    ProjectState other_;
    std::vector<std::unique_ptr<TXBitmap>> kept_;
};

} // namespace mozek
