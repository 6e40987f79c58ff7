/*
 * Keeps an open project's frames, composed sheet, playback and import together, and saves, loads
 * and exports it. Loading and importing both go through SliceSheet, which cuts a sheet into
 * frames; RedrawSheet goes the other way and lays the frames out on the sheet again. Sheet is also
 * the canvas of playback, and WriteStill holds the timer while files are written. FrameCount is
 * kept beside the Frames list and the two can differ for a while, so drawing and writing use the
 * smaller. Hooks such as SheetChanged and TimerRunning report what has changed.
 */
#include "project/Project.h"
#include "Error.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "project/ProjectFile.h"
#include "sheet/ProgressFrames.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

namespace mozek {

// With Sorted on, upper_bound puts a frame after those of equal name and relies on the list being
// in NameLess order already. FrameCount is left alone: SliceSheet works with it set beforehand.
int32_t ProjectDoc::InsertFrame(std::unique_ptr<TXBitmap> frame)
{
    auto at = Frames.end();
    if (Sorted)
        at = std::upper_bound(Frames.begin(), Frames.end(), frame->Name,
                              [](const std::string& name, const auto& f) { return NameLess(name, f->Name); });
    const auto index = int32_t(at - Frames.begin());
    Frames.Insert(size_t(index), std::move(frame));
    return index;
}

namespace {
// Passes the result through and only ever sets the flag, so an action that changed nothing leaves
// earlier edits marked.
bool Modifies(bool changed, bool& modified)
{
    modified = modified || changed;
    return changed;
}
} // namespace

// A one-time sort: Sorted goes off, so frames inserted later are appended.
bool ProjectDoc::SortFrames()
{
    Sorted = false;
    return Modifies(Frames.Sort(), Modified);
}

// Sorts only on the change from off to on; switching off keeps the order and returns false.
bool ProjectDoc::SetSorted(bool on)
{
    const bool turnedOn = on && !Sorted;
    Sorted = on;
    return turnedOn && Modifies(Frames.Sort(), Modified);
}

bool ProjectDoc::ReverseFrames()
{
    return Modifies(Frames.Reverse(), Modified);
}

bool ProjectDoc::RotateFrames(int32_t steps, bool back)
{
    return Modifies(back ? Frames.Back(steps) : Frames.Forward(steps), Modified);
}

// The count is lowered before the index is tested against it and before Animate(false) redraws the
// sheet. When playback is not stopped, nothing is redrawn here.
int32_t ProjectDoc::RemoveSelectedFrames(std::vector<std::unique_ptr<TXBitmap>>* kept)
{
    const int32_t removed = Frames.DeleteSelected(kept);
    FrameCount -= removed;
    if (AnimationIndex >= FrameCount)
        AnimationIndex = 0;
    Modifies(removed > 0, Modified);
    // One frame or none is nothing to play, and the Animate button that would
    // stop it is disabled then.
    if (Animating && FrameCount < 2) {
        Animate(false);
        AnimationRanOut();
    }
    return removed;
}

bool ProjectDoc::DropFrames(int32_t line)
{
    TSelected moving;
    return Modifies(Frames.Drop(line, moving).Moved, Modified);
}

// Holds nest through holds_: with two, the first stops the timer (0 to 1), the second changes
// nothing, and only the last to go (1 to 0) may restart it.
AnimationHold::AnimationHold(ProjectDoc& doc) : doc_(doc)
{
    if (doc_.holds_++ == 0)
        doc_.TimerRunning(false);
}

AnimationHold::~AnimationHold()
{
    if (--doc_.holds_ == 0 && doc_.Animating)
        doc_.TimerRunning(true);
}

void ProjectDoc::Animate(bool on)
{
    if (on == Animating)
        return;
    if (on) {
        // A resized sheet is all white: the canvas starts clear.
        Sheet.resize(FrameWidth, FrameHeight);
        Outlines.reset(Sheet.width(), Sheet.height());
        Animating = true;
        TimerPeriodChanged(Interval);
        // Under a hold the timer is left to the hold's destructor, which finds Animating set.
        if (holds_ == 0)
            TimerRunning(true);
        SheetChanged(false);
    } else {
        // Cleared before RedrawSheet, which would otherwise only blank the sheet for playback.
        Animating = false;
        TimerRunning(false);
        AnimationIndex = 0;
        RedrawSheet();
    }
}

// Draws one frame and moves the index on. Unless fullSequence is set, selected frames are left
// out: with 4 frames, index 3 and frames 3 and 0 selected, it draws frame 1 and leaves the index
// at 2.
void ProjectDoc::AnimationStep(bool fullSequence)
{
    const int32_t count = std::min<int32_t>(FrameCount, int32_t(Frames.size()));
    if (!Animating || holds_ > 0 || count <= 0)
        return;
    // Frames deleted during playback can leave the index past the end.
    if (AnimationIndex < 0 || AnimationIndex >= count)
        AnimationIndex = 0;
    if (!fullSequence) {
        for (int32_t skipped = 0; Frames.Selected(size_t(AnimationIndex)); ++skipped) {
            // Every frame left out: the image keeps what it showed, and the index
            // has come round to where it was.
            if (skipped == count)
                return;
            AnimationIndex = (AnimationIndex + 1) % count;
        }
    }
    Frames[size_t(AnimationIndex)]->DrawToSheet(Sheet, true, AnimationIndex, SheetShapeFor(ViewMode));
    AnimationIndex = (AnimationIndex + 1) % count;
    SheetChanged(false);
}

// Computes the rectangle anew and stores it in CurrentCrop, which DrawCropOutlines can use later
// even after the crop settings have changed.
Rect ProjectDoc::GetCropRect()
{
    CurrentCrop = CropRect();
    return CurrentCrop;
}

OutlineMask& ProjectDoc::SheetOutlines()
{
    if (Outlines.width() != Sheet.width() || Outlines.height() != Sheet.height())
        Outlines.reset(Sheet.width(), Sheet.height());
    return Outlines;
}

void ProjectDoc::ClearSheet()
{
    Sheet.fill(White);
}

SheetShape ProjectDoc::SheetShapeFor(TViewMode mode)
{
    GetCropRect();
    return ShapeFor(mode);
}

// The smaller of the two counts, so that an index below it stays inside Frames while FrameCount
// runs ahead of the list, as it does during SliceSheet.
int32_t ProjectDoc::FramesShown() const
{
    return std::min<int32_t>(FrameCount, int32_t(Frames.size()));
}

void ProjectDoc::RedrawSheet()
{
    // Playback has the sheet: it is blanked here and the next AnimationStep draws on it.
    if (Animating) {
        ClearSheet();
        Outlines.reset(Sheet.width(), Sheet.height());
        TimerPeriodChanged(Interval);
        SheetChanged(false);
        return;
    }
    const SheetShape shape = SheetShapeFor(ViewMode);
    const int32_t count = FramesShown();
    const SheetSize size = SheetSizeFor(shape, count);
    // Comes before the narrowing to 32 bits and before the sheet is resized.
    CheckSheetSize(size);
    // The sheet keeps its memory, and only what no frame covers is cleared:
    // every pixel is written once.
    Sheet.resizeForOverwrite(int32_t(size.Width), int32_t(size.Height));
    Outlines.reset(Sheet.width(), Sheet.height());
    if (count == 0)
        ClearSheet();
    // Frames of the project's size all cover their cells, or none does.
    const bool fullSizeCovers = count > 0 && CoversGridCell(shape, size, 0, FrameWidth, FrameHeight);
    const int32_t cells = GridCellCount(shape, count);
    auto clearUncovered = [&](int32_t c) {
        const TXBitmap* f = c < count ? Frames[size_t(c)] : nullptr;
        const bool fullSize = f && f->width() == FrameWidth && f->height() == FrameHeight;
        if (!f || !(fullSize ? fullSizeCovers : CoversGridCell(shape, size, c, f->width(), f->height())))
            Sheet.fillRect(GridCell(shape, c), White);
    };
    // Each cell is cleared just before its frame is drawn, so that every frame
    // is visited once. A frame drawn away from its cell (of another size, not
    // cropped) may reach cells cleared later: then all are cleared first.
    bool stray = false;
    for (int32_t c = 0; c < cells && !stray; ++c) {
        clearUncovered(c);
        if (c >= count)
            continue;
        TXBitmap& f = *Frames[size_t(c)];
        stray = ViewMode != Cropped && (f.width() != FrameWidth || f.height() != FrameHeight);
        if (!stray)
            f.DrawToSheet(Sheet, false, c, shape);
    }
    // If frame 2 is the stray one, frames 0 and 1 are already drawn; the uncovered cells are all
    // cleared again and every frame is drawn from the start, in order.
    if (stray) {
        for (int32_t c = 0; c < cells; ++c)
            clearUncovered(c);
        for (int32_t i = 0; i < count; ++i)
            Frames[size_t(i)]->DrawToSheet(Sheet, false, i, shape);
    }
    if (ViewMode == Preview)
        DrawCropOutlines(true, false);
    SheetChanged(false);
}

void ProjectDoc::SetViewMode(TViewMode mode)
{
    if (mode == ViewMode)
        return;
    // Worked out before ViewMode is overwritten: entering or leaving Cropped needs the sheet
    // composed again, while the other changes touch only the outlines.
    const bool recompose = mode == Cropped || ViewMode == Cropped;
    ViewMode = mode;
    if (recompose)
        RedrawSheet();
    else
        DrawCropOutlines(true, false);
}

void ProjectDoc::DrawCropOutlines(bool refresh, bool useStoredRect)
{
    const Rect r = useStoredRect ? CurrentCrop : GetCropRect();
    const int32_t count = std::min<int32_t>(FrameCount, int32_t(Frames.size()));
    OutlineMask& outlines = SheetOutlines();
    for (int32_t i = 0; i < count; ++i)
        Frames[size_t(i)]->DrawOutline(outlines, r);
    if (refresh)
        SheetChanged(true);
}

void ProjectDoc::SetInterval(int32_t period)
{
    Interval = period;
    TimerPeriodChanged(period);
}

// The result refers to the project's own bitmaps, so it must be used before frames are removed.
BitmapFrames ProjectDoc::FramesToWrite() const
{
    std::vector<const Bitmap*> frames;
    frames.reserve(size_t(FramesShown()));
    for (int32_t i = 0; i < FramesShown(); ++i)
        frames.push_back(Frames[size_t(i)]);
    return BitmapFrames(std::move(frames));
}

void ProjectDoc::WriteStill(const std::function<void()>& work)
{
    // Released only on leaving, after the sheet is redrawn, so the timer does not restart between
    // the work and the redraw.
    const AnimationHold hold(*this);
    try {
        work();
    } catch (...) {
        RedrawSheet();
        throw;
    }
    RedrawSheet();
}

ProjectExport PlanProjectExport(std::unique_ptr<FrameSource> frames, std::vector<std::string> names,
                                const SheetShape& layout, int32_t interval, bool loop, const std::string& path,
                                const std::string& dataPath, const AtlasOptions& options,
                                const std::optional<std::string>& cropFrom)
{
    ProjectExport planned;
    planned.Frames = std::move(frames);
    planned.Names = std::move(names);
    SheetJob& job = planned.Job;
    // The pointer is to the heap object that planned.Frames owns, so it stays valid when the
    // export is moved.
    job.Frames = planned.Frames.get();
    // Views of the names' own storage, which stays where it is when the
    // export is moved.
    const std::span<const std::string> frameNames = planned.Names;
    job.Label = [frameNames](int32_t i) { return frameNames[size_t(i)]; };
    if (!dataPath.empty())
        job.Names = frameNames;
    job.Layout = layout;
    // An export is laid out cropped whatever mode the caller's shape has.
    job.Layout.Mode = Cropped;
    job.PerRowFrom = "the project's frames per row";
    if (cropFrom) {
        job.CheckCrop = true;
        // A border of 0 crops nothing, whatever the frames' size.
        job.BorderAsked = layout.BorderWidth != 0;
        job.CropFrom = *cropFrom;
    }
    job.Options = options;
    // The project's Loop, unless the caller asked for none.
    job.Options.Data.Loop = options.Data.Loop && loop;
    job.Interval = interval;
    job.SheetPath = path;
    job.DataPath = dataPath;
    planned.Plan = PlanSheet(job);
    return planned;
}

ProjectDoc::PlannedExport ProjectDoc::PlanExport(const std::string& path, const std::string& dataPath,
                                                const AtlasOptions& options,
                                                const std::optional<std::string>& cropFrom)
{
    auto frames = std::make_unique<BitmapFrames>(FramesToWrite());
    std::vector<std::string> names;
    names.reserve(size_t(frames->Count()));
    for (int32_t i = 0; i < frames->Count(); ++i)
        names.push_back(Frames[size_t(i)]->Name);
    return PlanProjectExport(std::move(frames), std::move(names), SheetShapeFor(Cropped), Interval, Loop, path,
                             dataPath, options, cropFrom);
}

// The planned frames are pointers into this project, so no frame may be deleted between PlanExport
// and here.
void ProjectDoc::WriteExport(const PlannedExport& planned)
{
    WriteStill([&] {
        if (!WriteProgress) {
            WritePlan(planned.Job, planned.Plan);
            return;
        }
        const int32_t total = planned.Job.Frames->Count();
        ProgressFrames frames(*planned.Job.Frames, [&](int32_t i) { WriteProgress(i + 1, total); });
        // The copy lets the counting wrapper stand in for the frames while the planned job stays
        // unchanged. The wrapper must live until WritePlan returns.
        SheetJob job = planned.Job;
        job.Frames = &frames;
        WritePlan(job, planned.Plan);
    });
}

void ProjectDoc::ExportSheet(const std::string& path, const std::string& dataPath, const AtlasOptions& options)
{
    WriteExport(PlanExport(path, dataPath, options));
}

// Cuts FrameCount tiles from the sheet, starting at left, top. The caller must have set
// FrameCount, NoInRow and the frame size, and FrameNames too when not importing. A throw leaves
// the frames cut so far in the list, and each caller deals with them.
void ProjectDoc::SliceSheet(int32_t left, int32_t top)
{
    for (int32_t i = 0; i < FrameCount; ++i) {
        std::string name;
        if (Importing)
            name = ProjectName + "-" + PadNumber(i, 3);
        else if (size_t(i) < FrameNames.size())
            name = FrameNames[size_t(i)];
        else
            throw Error::ListIndex(i);
        auto frame = TXBitmap::CreateNamed(name);
        frame->resize(FrameWidth, FrameHeight);
        // In 64 bits, so that large products do not overflow. With 4 in a row and a width of 32,
        // frame 5 is in column 1, so sx is left + 32.
        const int64_t sx = left + int64_t(CellColumn(i, NoInRow)) * FrameWidth;
        const int64_t sy = top + int64_t(CellRow(i, NoInRow)) * FrameHeight;
        // Parts of the source outside the sheet are left white in the frame.
        frame->copyRect(Rect{0, 0, FrameWidth, FrameHeight}, Sheet, RectWH(sx, sy, FrameWidth, FrameHeight));
        // Tiles of an indexed bitmap are indexed with its palette, so that their
        // PNG sheet can be too; not where the palette would outweigh the tile.
        if (Sheet.SourceBitsPerPixel <= 8 &&
            int64_t(Sheet.SourcePalette.size()) <= int64_t(FrameWidth) * FrameHeight) {
            // A palette of 256 entries goes to tiles of 16 x 16 (256 pixels) but not to 15 x 15
            // (225).
            frame->SourceBitsPerPixel = Sheet.SourceBitsPerPixel;
            frame->SourcePalette = Sheet.SourcePalette;
        }
        InsertFrame(std::move(frame));
    }
}

ImportGrid ProjectDoc::ImportArea() const
{
    return ImportGrid{ImportX, ImportY, ImportWidth, ImportHeight, ImportNoInRow, ImportNoOfRows};
}

// Sets the fields without drawing. A grid on the sheet has to be toggled away first, as
// SetImportGrid does.
void ProjectDoc::SetImportArea(const ImportGrid& grid)
{
    ImportX = grid.X;
    ImportY = grid.Y;
    ImportWidth = grid.Width;
    ImportHeight = grid.Height;
    ImportNoInRow = grid.NoInRow;
    ImportNoOfRows = grid.NoOfRows;
}

void ProjectDoc::DrawImportGrid()
{
    DrawTileGrid(SheetOutlines(), ImportArea());
}

void ProjectDoc::SetImportGrid(const ImportGrid& grid)
{
    // Toggling erases a grid only with the same numbers, so the old one goes before the area
    // changes.
    if (ImportGridDrawn)
        DrawImportGrid();
    SetImportArea(grid.Rounded());
    DrawImportGrid();
    ImportGridDrawn = true;
    SheetChanged(false);
}

void ProjectDoc::CutImport(int64_t frames)
{
    const ImportGrid grid = ImportArea();
    // Throws before anything is changed; after it the frame count fits 32 bits and the tile sizes
    // are at least 1.
    CheckImportCut(grid, frames);
    const bool gridDrawn = std::exchange(ImportGridDrawn, false);
    if (gridDrawn)
        DrawImportGrid();
    // SliceSheet finds its tiles through NoInRow, so the project's own value is set aside and
    // restored on both ways out.
    const int32_t perRow = NoInRow;
    FrameCount = int32_t(frames);
    FrameWidth = grid.TileWidth();
    FrameHeight = grid.TileHeight();
    NoOfRows = grid.NoOfRows;
    NoInRow = grid.NoInRow;
    try {
        SliceSheet(grid.X, grid.Y);
    } catch (...) {
        // Only memory can run out here. What was cut goes (an import window has
        // no other frames) and the panel stays as it was.
        if (Frames.size() > 0) {
            Frames.SelectLines(0, Frames.LineCount() - 1, true);
            Frames.DeleteSelected();
        }
        FrameCount = FrameWidth = FrameHeight = NoOfRows = 0;
        NoInRow = perRow;
        // A second toggle brings the grid back; the import area has not changed since.
        if (gridDrawn)
            DrawImportGrid();
        ImportGridDrawn = gridDrawn;
        throw;
    }
    NoInRow = perRow;
    // Cleared only after the cut, because SliceSheet names frames after the project while
    // Importing is set.
    Importing = false;
    Modified = true;
}

} // namespace mozek

namespace mozek {

// FilePath gets the .mzk extension whatever path had, and ProjectName is taken from the result.
void ProjectDoc::SetProjectPath(const std::string& path)
{
    FilePath = ChangeFileExt(path, ".mzk");
    ProjectName = FileTitle(FilePath);
    HasFile = true;
    IdentityChanged();
}

void ProjectDoc::SaveProject()
{
    WriteProject(FilePath);
}

// The path, names and row count are changed before writing, as FileData reads the names and rows
// from the project. If anything throws, the old values return and IdentityChanged is called again.
void ProjectDoc::WriteProject(const std::string& path)
{
    const std::string oldPath = FilePath, oldName = ProjectName;
    const bool oldHasFile = HasFile;
    std::vector<std::string> oldNames = FrameNames;
    const int32_t oldRows = NoOfRows;
    try {
        WriteStill([&] {
            CheckSheetSize(SheetSizeFor(SheetShapeFor(UnCropped), FramesShown()));
            SetProjectPath(path);
            FrameNames.clear();
            for (int32_t i = 0; i < FramesShown(); ++i)
                FrameNames.push_back(Frames[size_t(i)]->Name);
            NoOfRows = RowsFor(FrameCount, NoInRow);

            BitmapFrames frames = FramesToWrite();
            const int32_t total = frames.Count();
            ProgressFrames counted(frames, [&](int32_t i) {
                if (WriteProgress)
                    WriteProgress(i + 1, total);
            });
            FileReplacement out(path);
            WriteProjectFile(out, FileData(), counted);
            out.Commit();
        });
    } catch (...) {
        FilePath = oldPath;
        ProjectName = oldName;
        HasFile = oldHasFile;
        FrameNames = std::move(oldNames);
        NoOfRows = oldRows;
        IdentityChanged();
        throw;
    }
}

// Carries no pixels: WriteProjectFile gets the frames separately.
ProjectFileData ProjectDoc::FileData() const
{
    ProjectFileData data;
    static_cast<SheetSettings&>(data) = *this;
    data.NoOfRows = NoOfRows;
    data.FrameNames = FrameNames;
    std::tie(data.ImageLeft, data.ImageTop) = SheetPosition();
    return data;
}

namespace {
std::vector<uint8_t> ReadProjectBytes(const std::string& path)
{
    const Error tooLarge{std::string(InvalidProjectMessage)};
    return ReadFileBytes(path, MaxProjectFileBytes, tooLarge);
}

// Loading cuts one frame per name: too few names fail there.
void CheckNamesForFrames(const ProjectFileData& data)
{
    // With 3 names for 5 frames the error gives index 3, the first one missing, as SliceSheet
    // would. Surplus names pass.
    if (data.FrameNames.size() < size_t(data.FrameCount))
        throw Error::ListIndex(int64_t(data.FrameNames.size()));
}
} // namespace

StoredProjectExport::StoredProjectExport(const std::string& projectPath)
    : data_(DecodeProject(ReadProjectBytes(projectPath)))
{
    CheckNamesForFrames(data_);
}

// Moves the names and the sheet out of data_, so a StoredProjectExport can plan only once.
ProjectExport StoredProjectExport::Plan(const std::string& path, const std::string& dataPath,
                                        const AtlasOptions& options, const std::optional<std::string>& cropFrom)
{
    const ProjectFileData& d = data_;
    std::vector<std::string> names = std::move(data_.FrameNames);
    names.resize(size_t(d.FrameCount));
    for (std::string& name : names)
        name = OneLine(std::move(name));
    return PlanProjectExport(
        std::make_unique<SheetCellFrames>(std::move(data_.Sheet), d.FrameCount, d.NoInRow, d.FrameWidth, d.FrameHeight),
        std::move(names), d.ShapeFor(Cropped), d.Interval, d.Loop, path, dataPath, options, cropFrom);
}

void ProjectDoc::LoadProject(const std::string& path)
{
    SetProjectPath(path);
    LoadProjectData(DecodeProject(ReadProjectBytes(path)));
}

ProjectFileData ReadProjectLayout(const std::string& path)
{
    ProjectFileData data = DecodeProjectLayout(ReadProjectBytes(path));
    CheckNamesForFrames(data);
    return data;
}

// Takes over the settings and layout, cuts the sheet into frames and composes it again from them.
// Sheet, layout and FrameNames must be in place before SliceSheet, which reads them. Frames is not
// emptied here, so new frames join those already in it. ProjectLoaded is called only on success.
void ProjectDoc::LoadProjectData(ProjectFileData data)
{
    // An older file has no settings: the window keeps its own, and takes the layout.
    SheetSettings settings = data.HasSettings ? SheetSettings(data) : SheetSettings(*this);
    settings.FrameCount = data.FrameCount;
    settings.FrameWidth = data.FrameWidth;
    settings.FrameHeight = data.FrameHeight;
    settings.NoInRow = data.NoInRow;
    static_cast<SheetSettings&>(*this) = settings;
    NoOfRows = data.NoOfRows;
    Sheet = std::move(data.Sheet);
    Outlines.reset(Sheet.width(), Sheet.height());
    FrameNames = std::move(data.FrameNames);
    try {
        SliceSheet(0, 0);
    } catch (...) {
        // The frames cut so far stay, and the count follows them.
        FrameCount = int32_t(Frames.size());
        RedrawSheet();
        throw;
    }
    RedrawSheet();
    ProjectLoaded();
}

} // namespace mozek
