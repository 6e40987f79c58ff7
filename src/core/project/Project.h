#pragma once
// The project document: frames, layout, crop, view mode, animation settings and
// file identity, and the routines that compose its sheet. The project window
// derives from it; the command-line tool uses it as it is.
#include "exporters/FrameData.h"
#include "image/Bitmap.h"
#include "image/OutlineMask.h"
#include "project/FrameList.h"
#include "project/ImportGrid.h"
#include "project/ProjectFile.h"
#include "project/XBitmap.h"
#include "job/SheetJob.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mozek {

// An export planned from a project's frames: the job and plan, with the
// frames and names they read.
struct ProjectExport {
    std::unique_ptr<FrameSource> Frames;
    std::vector<std::string> Names;
    SheetJob Job;
    SheetPlan Plan;
};

// The export of frames with a project's layout (its frames per row, frame
// size, border or crop rectangle), interval and Loop: what the window's
// Export and mozek-sheet's export of a project file share.
ProjectExport PlanProjectExport(std::unique_ptr<FrameSource> frames, std::vector<std::string> names,
                                const SheetShape& layout, int32_t interval, bool loop, const std::string& path,
                                const std::string& dataPath, const AtlasOptions& options,
                                const std::optional<std::string>& cropFrom);

// The same export of a project file, without loading it as a window does:
// its frames are read from their cells of the stored sheet as the sheet is
// written rather than each cut out into a picture of its own, so that an
// export of a quarter of a million frames needs little more memory than the
// file. Reads the file first, with the errors of ProjectDoc::LoadProject.
class StoredProjectExport {
public:
    explicit StoredProjectExport(const std::string& projectPath);
    // Once: the export takes the file's sheet and names.
    ProjectExport Plan(const std::string& path, const std::string& dataPath, const AtlasOptions& options,
                       const std::optional<std::string>& cropFrom = {});

private:
    ProjectFileData data_;
};

// The project's settings that an edit can change and an undo brings back:
// one struct, so that a setting added here is kept by undo as well.
struct ProjectSettings : SheetSettings {
    TViewMode ViewMode = UnCropped;
    // The list keeps frames in name order as they are added.
    bool Sorted = false;

    bool operator==(const ProjectSettings&) const = default;
};

class ProjectDoc : public ProjectSettings {
public:
    ProjectDoc() = default;
    ProjectDoc(const ProjectDoc&) = delete;
    ProjectDoc& operator=(const ProjectDoc&) = delete;
    virtual ~ProjectDoc() = default;

    std::string FilePath;
    std::string ProjectName;
    bool HasFile = false;
    int32_t AnimationIndex = 0;
    bool Animating = false;
    bool Modified = false;
    Rect CurrentCrop{};
    int32_t ImportX = 0, ImportY = 0, ImportHeight = 0, ImportWidth = 0;
    int32_t ImportNoInRow = 0, ImportNoOfRows = 0;
    bool ImportGridDrawn = false;
    bool Importing = false;
    int32_t NoOfRows = 0;
    std::vector<std::string> FrameNames;

    // The frame list in sheet order, with its selection; the project owns every frame.
    FrameList Frames;
    // The sheet image. While the animation runs it is one frame large.
    Bitmap Sheet;
    // The crop outlines of Preview and the import grid, shown over the sheet.
    OutlineMask Outlines;
    // Outlines for the sheet as it is: a sheet of another size starts with none.
    OutlineMask& SheetOutlines();
    // When set, told before each frame that Save or Export reads, which one
    // (from 1) of how many. It may throw to stop the write: the files and the
    // project are then left as they were.
    std::function<void(int32_t done, int32_t total)> WriteProgress;

    // Puts a frame into the list (at its place in name order when Sorted, else at
    // the end) and returns its index. FrameCount is the caller's.
    int32_t InsertFrame(std::unique_ptr<TXBitmap> frame);

    // Editing the frame list. Each returns whether the order or the set of frames
    // changed, and then the project is modified; one that changes nothing leaves
    // Modified as it was. The sheet is the caller's to recompose.
    // Sort also ends the sorted mode: frames added later go to the end.
    bool SortFrames();
    // Sorted mode on or off. Turned on, the frames are put in name order at once,
    // as SortFrames does; a list already in sorted mode keeps the lines that
    // editing put out of order.
    bool SetSorted(bool on);
    bool ReverseFrames();
    // Back: the first frames go to the end; forward: the last ones to the front.
    bool RotateFrames(int32_t steps, bool back);
    // Frees the selected frames (or hands them to `removed`); the count follows,
    // and the animation's next frame stays one of the list. Returns how many went.
    int32_t RemoveSelectedFrames(std::vector<std::unique_ptr<TXBitmap>>* removed = nullptr);
    // The release of a drag over a line (-1: none). The drag's marker line is
    // the frame list's (Frames.DropMarker()).
    bool DropFrames(int32_t line);

    // Starts (on) or stops the animation. Starting shrinks the sheet to one blank
    // frame and keeps AnimationIndex; stopping sets it to 0 and composes the
    // whole sheet again.
    void Animate(bool on);
    // One period of the animation: the next frame in turn (selected frames left
    // out unless fullSequence) drawn over the last one, in place. It composes
    // nothing and allocates nothing.
    void AnimationStep(bool fullSequence);

    Rect GetCropRect();
    // The layout and crop a sheet composed in mode takes (GetCropRect's rectangle).
    SheetShape SheetShapeFor(TViewMode mode);
    void RedrawSheet();
    void ClearSheet();
    void SetViewMode(TViewMode mode);
    void DrawCropOutlines(bool refresh, bool useStoredRect);
    void SetInterval(int32_t period);
    // The export of the Cropped composition, without outlines, to path: a PNG
    // file when it ends in ".png", else a .bmp file; with dataPath, the frame
    // data goes there too. The options space, enlarge and split the sheet.
    // Planned first (PlanSheet's refusals; with cropFrom, the border or crop
    // rectangle must fit the frames, and a refusal names cropFrom), then
    // written band by band from the frames, every file or none; the view
    // keeps its mode. The frames must not change in between.
    using PlannedExport = ProjectExport;
    PlannedExport PlanExport(const std::string& path, const std::string& dataPath, const AtlasOptions& options,
                             const std::optional<std::string>& cropFrom = {});
    void WriteExport(const PlannedExport& planned);
    void ExportSheet(const std::string& path, const std::string& dataPath = {}, const AtlasOptions& options = {});
    // File identity from a path: FilePath with the ".mzk" extension, its title as
    // ProjectName, HasFile.
    void SetProjectPath(const std::string& path);
    void SaveProject();
    // Writes the project file: the uncropped sheet of all frames, the settings and
    // the names. The file is replaced only by a complete new one; when the write
    // fails the window keeps the identity it had.
    void WriteProject(const std::string& path);
    // What the project file stores of this project: settings, layout, FrameNames
    // and where the sheet stands; the sheet itself is composed as it is written.
    ProjectFileData FileData() const;
    // Reads a project file into this new, empty project.
    void LoadProject(const std::string& path);
    // What LoadProject does once the file is decoded.
    void LoadProjectData(ProjectFileData data);

    // Cuts FrameCount frames of FrameWidth x FrameHeight out of the sheet,
    // starting at (left, top), and adds them to the list.
    void SliceSheet(int32_t left, int32_t top);

    // Import of a tiled bitmap held in Sheet. The Import values as the last Set
    // left them:
    ImportGrid ImportArea() const;
    // grid as the Import values, as it is, with nothing drawn.
    void SetImportArea(const ImportGrid& grid);
    // Draws the tile grid of the Import values on the sheet, or takes it away
    // when it is there.
    void DrawImportGrid();
    // Set: the grid drawn last goes, grid (rounded to whole tiles) becomes the
    // Import values, and its grid is drawn; the view is told once.
    void SetImportGrid(const ImportGrid& grid);
    // OK: the grid goes and `frames` tiles of the Import values, row by row, become
    // the frames, named after the project; import mode ends and the project is
    // modified. The tiles per row are the bitmap's: the sheet keeps the layout it
    // had. A grid that cannot be cut is refused with nothing changed.
    void CutImport(int64_t frames);

protected:
    // The window's hooks: show the sheet (now, or at the next paint), follow a
    // new animation period.
    virtual void SheetChanged(bool repaintNow) { (void)repaintNow; }
    virtual void TimerPeriodChanged(int32_t period) { (void)period; }
    // Start or stop the animation's timer.
    virtual void TimerRunning(bool on) { (void)on; }
    // The animation stopped by itself: too few frames were left to play.
    virtual void AnimationRanOut() {}
    // FilePath, ProjectName or HasFile changed (the window's caption follows).
    virtual void IdentityChanged() {}
    // The end of LoadProject: the toolbox shows the values read.
    virtual void ProjectLoaded() {}
    // Where the sheet stands in its view: minus the scroll offsets.
    virtual std::pair<int32_t, int32_t> SheetPosition() const { return {0, 0}; }

private:
    // The frames a composition draws: the first FrameCount of the list.
    int32_t FramesShown() const;
    BitmapFrames FramesToWrite() const;
    // Runs work, which writes a sheet composed from the frames, with the
    // animation held; the view then shows the sheet composed again, as after
    // an export or a save, also when work fails.
    void WriteStill(const std::function<void()>& work);

    friend class AnimationHold;
    int32_t holds_ = 0;
};

// Keeps animation ticks out of work they must not interrupt (loading, deleting,
// saving, exporting), also where that work runs the event loop: the timer stands
// still for the scope and runs again afterwards if the animation still plays.
// A project file's settings, layout and names, its pixels not decoded; an older
// file's settings are a new project's. Fails as LoadProject fails on the file.
ProjectFileData ReadProjectLayout(const std::string& path);

class AnimationHold {
public:
    explicit AnimationHold(ProjectDoc& doc);
    ~AnimationHold();
    AnimationHold(const AnimationHold&) = delete;
    AnimationHold& operator=(const AnimationHold&) = delete;

private:
    ProjectDoc& doc_;
};

} // namespace mozek
