/*
 * Plans a sheet export and carries it out in two steps. PlanSheet checks the options against the
 * frames, settles frame size, crop and row length, has the grid planned and then names the files;
 * it writes none itself and reports bad input by throwing. WritePlan takes that plan with the same
 * job, stages the images and then the frame data made from them, and commits the lot at the end.
 * FilesOf gives the plan's destinations, which the naming step uses to refuse two files under one
 * name.
 */
#include "sheet/SheetJob.h"
#include "Error.h"
#include "exporters/Exporters.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "sheet/GridPlanner.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace mozek {

namespace {

std::string SizeText(int64_t w, int64_t h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

// Values no sheet can be made with, whatever the frames.
void CheckValues(const SheetJob& job)
{
    const SheetSpacing& s = job.Options.Spacing;
    const auto notNegative = [](const char* option, int32_t value) {
        if (value < 0)
            throw Error(std::string(option) + " must not be negative");
    };
    notNegative("--padding", s.Padding);
    notNegative("--margin", s.Margin);
    notNegative("--extrude", s.Extrude);
    if (s.Scale < 1 || s.Scale > MaxSheetScale)
        throw Error("--scale is a whole number from 1 to " + std::to_string(MaxSheetScale));
}

// With frame data, or cells apart or enlarged around whole frames, every frame
// must be of the first one's size: another would get a rectangle that does not
// hold its pixels.
void RefuseOtherSizes(const SheetJob& job, const std::string& why)
{
    // Frame 0 is read unconditionally, so the job must have at least one frame; PlanSheet calls
    // this only when count is above 0.
    const FrameSource& frames = *job.Frames;
    const BmpSize first = frames.Size(0);
    for (int32_t i = 1; i < frames.Count(); ++i) {
        const BmpSize f = frames.Size(i);
        if (f.Width != first.Width || f.Height != first.Height)
            throw Error(job.Label(i) + " is " + SizeText(f.Width, f.Height) + ", not " +
                        SizeText(first.Width, first.Height) + " like the first frame: " + why);
    }
}

// Sheets of shape keep within maxSize on a side, or one line says why.
void CheckMaxSize(const SheetShape& shape, int32_t count, int32_t maxSize, const std::string& perRowFrom)
{
    const std::string limit = "--max-size " + std::to_string(maxSize);
    switch (CheckAtlasFit(shape, count, maxSize)) {
    case AtlasFit::CellTooLarge: {
        const SheetSize cell = SheetSizeFor(shape, 1);
        throw Error(limit + " is smaller than one cell with its margin (" + SizeText(cell.Width, cell.Height) +
                    " pixels)");
    }
    case AtlasFit::RowTooWide: {
        // A row that is not full is as wide as its frames: 3 frames at 8 per row are measured as
        // 3.
        const int32_t perRow = std::min(count, shape.NoInRow);
        throw Error(limit + " is narrower than a row of " + std::to_string(perRow) + " frames (" + perRowFrom +
                    "), " + std::to_string(SheetSizeFor(shape, perRow).Width) + " pixels wide");
    }
    case AtlasFit::Fits:
        break;
    }
}

// The file a path would write, however the path spells its folder.
std::string Destination(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path p = fs::absolute(path, error).lexically_normal();
    // Resolving the folder makes two routes to it through links compare equal, and the weak form
    // accepts a folder that does not exist yet. The file name itself is not resolved.
    const fs::path folder = fs::weakly_canonical(p.parent_path(), error);
    return error ? p.string() : (folder / p.filename()).string();
}

// The files of the plan: one sheet and its data as named; split, the sheets
// and their data numbered, and the data naming them all at dataPath. Two of
// them under one name would leave only the later one.
void NameFiles(SheetPlan& plan, const std::string& path, const std::string& dataPath)
{
    // With two sheets, walk.png and walk.json become walk-0.png, walk-1.png, walk-0.json and
    // walk-1.json, and walk.json itself goes to AllData. A single sheet keeps both names
    // unchanged.
    const bool split = plan.Sheets.size() > 1;
    for (size_t i = 0; i < plan.Sheets.size(); ++i) {
        PlannedSheet& sheet = plan.Sheets[i];
        sheet.Path = split ? AtlasPartPath(path, int32_t(i)) : path;
        if (!dataPath.empty())
            sheet.DataPath = split ? AtlasPartPath(dataPath, int32_t(i)) : dataPath;
    }
    if (split && !dataPath.empty())
        plan.AllData = dataPath;
    // This has to follow the naming above, since FilesOf reads the paths just set. It catches, for
    // one, a data path equal to the sheet path.
    std::set<std::string> seen;
    for (const std::string& file : FilesOf(plan))
        if (!seen.insert(Destination(file)).second)
            throw Error("The sheets and their frame data would both be written to " + file);
}

// The span borrows the string's memory, so it is valid only while text lives unchanged.
std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

// In border mode the crop rectangle is not looked at, and a border nobody asked for passes
// unchecked. Otherwise the rectangle must lie wholly inside the frame and hold at least one pixel.
void CheckCropFits(const SheetShape& layout, bool borderAsked, int64_t fw, int64_t fh)
{
    const std::string frames = SizeText(fw, fh);
    if (layout.UseBorder) {
        if (!borderAsked)
            return;
        const int64_t b = layout.BorderWidth;
        // At least 2 pixels must remain each way: a frame 10 wide takes a border of 4 (8 is not
        // above 8) but not 5. The 64-bit b keeps the doubling from overflowing.
        if (b < 0 || 2 * b > fw - 2 || 2 * b > fh - 2)
            throw Error("a border of " + std::to_string(b) + " does not fit frames of " + frames);
    } else {
        const Rect& c = layout.Crop;
        // Right and Bottom are exclusive, so Left 2 and Right 10 make a width of 8, which fits a
        // frame 10 wide but not one 9 wide. Subtracting in 64 bits keeps extreme coordinates from
        // wrapping round.
        const int64_t x = c.Left, y = c.Top, w = int64_t(c.Right) - c.Left, h = int64_t(c.Bottom) - c.Top;
        if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > fw || y + h > fh)
            throw Error("the crop rectangle does not fit frames of " + frames);
    }
}

void CheckFramesFit(const FrameSource& frames)
{
    int64_t total = 0;
    for (int32_t i = 0; i < frames.Count(); ++i) {
        const BmpSize size = frames.Size(i);
        total += int64_t(size.Width) * size.Height;
        // Testing after every frame stops the sum soon after it passes the limit, instead of
        // letting it grow over the whole list. A total of exactly MaxPixels is accepted.
        if (total > MaxPixels)
            throw Error("the frames would be too large (more than " + std::to_string(MaxPixels) +
                        " pixels together)");
    }
}

std::vector<std::string> OtherSizeNotes(const SheetShape& shape, const FrameSource& frames,
                                        const std::function<std::string(int32_t)>& label)
{
    std::vector<std::string> notes;
    const SheetSize sheet = SheetSizeFor(shape, frames.Count());
    for (int32_t i = 0; i < frames.Count(); ++i) {
        const BmpSize f = frames.Size(i);
        if (f.Width == shape.FrameWidth && f.Height == shape.FrameHeight)
            continue;
        std::string how;
        if (shape.Mode == Cropped) {
            how = shape.UseBorder ? "its inside is stretched into its cell"
                                  : "the crop rectangle is cut from it unstretched";
        } else {
            const Rect r = PlaceFrame(shape, i, f.Width, f.Height).Cell;
            // The cell is tested for overlap with the sheet, edges exclusive: one that starts at
            // the sheet's width, or ends at 0, shows no pixel.
            const bool seen = r.Left < sheet.Width && r.Top < sheet.Height && r.Right > 0 && r.Bottom > 0;
            how = seen ? "it is drawn at its own size" : "drawn at its own size, it lies outside the sheet";
        }
        notes.push_back(label(i) + " is " + SizeText(f.Width, f.Height) + ", not " +
                        SizeText(shape.FrameWidth, shape.FrameHeight) + " like the first frame; " + how);
    }
    return notes;
}

// The order matters: frame size comes first, then the crop that depends on it, then spacing, then
// the row length that the size limit is checked with. With no frames the checks on frames are
// skipped, but a plan is still made.
SheetPlan PlanSheet(const SheetJob& job)
{
    CheckValues(job);
    const FrameSource& frames = *job.Frames;
    const int32_t count = frames.Count();
    SheetShape shape = job.Layout;
    // The spacing is cleared so that the checks below measure the bare layout; the job's own
    // spacing is put in once they have passed.
    shape.Spacing = SheetSpacing{};
    if (count > 0) {
        CheckFramesFit(frames);
        // Both sides at 0 mean the layout names no frame size, so the first frame gives it. One
        // side alone at 0 is kept as it is.
        if (shape.FrameWidth == 0 && shape.FrameHeight == 0) {
            const BmpSize first = frames.Size(0);
            shape.FrameWidth = first.Width;
            shape.FrameHeight = first.Height;
        }
        if (shape.UseBorder)
            shape.Crop = BorderRect(shape.FrameWidth, shape.FrameHeight, shape.BorderWidth);
        if (job.CheckCrop) {
            try {
                CheckCropFits(shape, job.BorderAsked, shape.FrameWidth, shape.FrameHeight);
            } catch (const Error& e) {
                // The message is thrown again with CropFrom in front, so the user reads where the
                // crop came from.
                throw Error(job.CropFrom + e.what());
            }
        }
        CheckSheetSize(SheetSizeFor(shape, count));
        if (!job.DataPath.empty())
            RefuseOtherSizes(job, "frame data needs frames of one size");
        // Whole frames of other sizes, each at its own size, would not keep to
        // cells apart or enlarged.
        else if (shape.Mode == UnCropped && job.Options.Spacing != SheetSpacing{})
            RefuseOtherSizes(job, "cells apart or enlarged need frames of one size");
    }
    shape.Spacing = job.Options.Spacing;
    const int32_t maxSize = job.Options.MaxSize;
    // Without a limit of its own, the automatic row length aims at the engine's texture limit.
    // NoInRow must be final before CheckMaxSize, whose row message is built from it.
    if (job.PerRowAuto)
        shape.NoInRow = SquarestPerRow(shape, count, maxSize > 0 ? maxSize : EngineTextureLimit);
    CheckMaxSize(shape, count, maxSize, job.PerRowFrom);
    // This measures all frames on one sheet, now with spacing, so it applies only when no maximum
    // size is set.
    if (maxSize <= 0)
        CheckSheetSize(SheetSizeFor(shape, count));
    // A crop that leaves nothing (settings from a damaged file) would give a
    // file that no reader accepts.
    if (count > 0 && (shape.CellWidth() <= 0 || shape.CellHeight() <= 0))
        throw Error("The crop rectangle leaves no pixels to export");

    SheetPlan plan = PlanGrid(shape, frames, maxSize);
    NameFiles(plan, job.SheetPath, job.DataPath);
    // Of the sheets with a side past the engine's limit, the one with the largest area is kept; on
    // a tie the earlier one stays.
    for (const PlannedSheet& sheet : plan.Sheets)
        if (std::max(sheet.Size.Width, sheet.Size.Height) > EngineTextureLimit &&
            (!plan.PastEngineLimit || sheet.Size.Width * sheet.Size.Height >
                                          plan.PastEngineLimit->Width * plan.PastEngineLimit->Height))
            plan.PastEngineLimit = sheet.Size;
    if (count > 0)
        plan.Notes = OtherSizeNotes(shape, frames, job.Label);
    return plan;
}

// The order is fixed: the images, then the data of the sheets that have a path for it, then the
// combined data. Empty data paths are left out.
std::vector<std::string> FilesOf(const SheetPlan& plan)
{
    std::vector<std::string> files;
    for (const PlannedSheet& sheet : plan.Sheets)
        files.push_back(sheet.Path);
    for (const PlannedSheet& sheet : plan.Sheets)
        if (!sheet.DataPath.empty())
            files.push_back(sheet.DataPath);
    if (!plan.AllData.empty())
        files.push_back(plan.AllData);
    return files;
}

std::string AtlasPartPath(const std::string& path, int32_t index)
{
    const std::string ext = ExtractFileExt(path);
    // The number goes before the extension and counts from 0, so index 1 of walk.png gives
    // walk-1.png.
    return path.substr(0, path.size() - ext.size()) + "-" + std::to_string(index) + ext;
}

// Every file is staged before the first Commit, so an error thrown while reading frames or making
// the data comes before any destination is replaced.
void WritePlan(const SheetJob& job, const SheetPlan& plan)
{
    std::vector<FileReplacement> staged;
    // One image and one data file per sheet, plus the combined data, is the most there can be: 3
    // sheets give 7. With that room the vector never moves its elements while it grows.
    staged.reserve(plan.Sheets.size() * 2 + 1);
    std::vector<SheetWritten> written;
    for (size_t i = 0; i < plan.Sheets.size(); ++i) {
        staged.emplace_back(plan.Sheets[i].Path);
        written.push_back(WriteSheetFile(staged.back(), plan.Sheets[i].Path, plan, int32_t(i), *job.Frames));
    }
    if (!job.DataPath.empty()) {
        // The data is built from what WriteSheetFile returned, so the images have to be written
        // first. Entries of written stand in the order of plan.Sheets.
        const std::vector<FrameDataSheet> sheets =
            FrameDataSheets(plan, written, *job.Frames, job.Names, job.Interval);
        // The data files lie in one folder and name each other by file name.
        std::vector<std::string> dataNames;
        for (const PlannedSheet& sheet : plan.Sheets)
            dataNames.push_back(ExtractFileName(sheet.DataPath));
        const AtlasText text = FrameDataFormatOf(job.Options.Data.Shape).Write(sheets, job.Options.Data, dataNames);
        // Sheet i's text goes to sheet i's data path, so sheets, text.Sheets and plan.Sheets must
        // run in step.
        for (size_t i = 0; i < sheets.size(); ++i)
            staged.emplace_back(plan.Sheets[i].DataPath, Bytes(text.Sheets[i]));
        if (!plan.AllData.empty())
            staged.emplace_back(plan.AllData, Bytes(text.MultiAtlas));
    }
    for (FileReplacement& file : staged)
        file.Commit();
}

} // namespace mozek
