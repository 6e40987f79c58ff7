#include "job/SheetJob.h"
#include "job/SheetOptions.h"
#include "Error.h"
#include "exporters/Exporters.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "sheet/FrameLooks.h"
#include "sheet/GridPlanner.h"
#include "sheet/MaxRects.h"
#include "sheet/PackPlanner.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace mozek {

namespace {

std::string SizeText(int64_t w, int64_t h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

// With frame data, or cells apart or enlarged around whole frames, every frame
// must be of the first one's size: another would get a rectangle that does not
// hold its pixels.
void RefuseOtherSizes(const SheetJob& job, const std::string& why)
{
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
void CheckMaxSize(const SheetShape& shape, int32_t count, int32_t maxSize, const std::string& limit,
                  const std::string& perRowFrom)
{
    switch (CheckAtlasFit(shape, count, maxSize)) {
    case AtlasFit::CellTooLarge: {
        const SheetSize cell = SheetSizeFor(shape, 1);
        throw Error(limit + " is smaller than one cell with its margin (" + SizeText(cell.Width, cell.Height) +
                    " pixels)");
    }
    case AtlasFit::RowTooWide: {
        const int32_t perRow = std::min(count, shape.NoInRow);
        throw Error(limit + " is narrower than a row of " + std::to_string(perRow) + " frames (" + perRowFrom +
                    "), " + std::to_string(SheetSizeFor(shape, perRow).Width) + " pixels wide");
    }
    case AtlasFit::Fits:
        break;
    }
}

// The files of the plan: one sheet and its data as named; split, the sheets
// and their data numbered, and the data naming them all at dataPath. Two of
// them under one name would leave only the later one.
//
// A page showing the frames of stylesheets is written even for one sheet, its
// stylesheets beside it under its name; a template fills the sheets' files alone.
void NameFiles(SheetPlan& plan, const std::string& path, const std::string& dataPath, const FrameDataOptions& data)
{
    const bool split = plan.Sheets.size() > 1;
    const bool page = data.Page && data.Shape == FrameDataShape::Css && data.Template.empty();
    // A template fills the sheets' files alone; each format says which files a split atlas has.
    const SplitData files = data.Template.empty() ? FrameDataFormatOf(data.Shape).Split : SplitData::SheetsOnly;
    const std::string sheetData = page ? ChangeFileExt(dataPath, ".css") : dataPath;
    for (size_t i = 0; i < plan.Sheets.size(); ++i) {
        PlannedSheet& sheet = plan.Sheets[i];
        sheet.Path = split ? AtlasPartPath(path, int32_t(i)) : path;
        if (!dataPath.empty() && !(split && files == SplitData::AllOnly))
            sheet.DataPath = split ? AtlasPartPath(sheetData, int32_t(i)) : sheetData;
    }
    if (!dataPath.empty() && (page || (split && files != SplitData::SheetsOnly)))
        plan.AllData = dataPath;
    std::set<std::string> seen;
    for (const std::string& file : FilesOf(plan))
        if (!seen.insert(DestinationOf(file)).second)
            throw Error("The sheets and their frame data would both be written to " + file);
}

// The part of each frame a layout of its own parts takes: the crop (a border
// of the frame's own size, or the rectangle as far as the frame reaches) in
// Cropped mode, the whole frame otherwise.
std::vector<Rect> PartsTaken(const SheetJob& job, const SheetShape& shape, const FrameSource& frames)
{
    std::vector<Rect> parts;
    parts.reserve(size_t(frames.Count()));
    for (int32_t i = 0; i < frames.Count(); ++i) {
        const BmpSize size = frames.Size(i);
        Rect part{0, 0, size.Width, size.Height};
        if (shape.Mode == Cropped) {
            const Rect crop = shape.UseBorder ? BorderRect(size.Width, size.Height, shape.BorderWidth) : shape.Crop;
            part = Rect{std::max(crop.Left, 0), std::max(crop.Top, 0), std::min(crop.Right, size.Width),
                        std::min(crop.Bottom, size.Height)};
            if (part.width() <= 0 || part.height() <= 0)
                throw Error(job.Label(i) + " is " + SizeText(size.Width, size.Height) +
                            ": the crop rectangle leaves none of it");
        }
        parts.push_back(part);
    }
    return parts;
}

// A part larger than a sheet, with the room around it, cannot be packed.
void RefuseLargeParts(const SheetJob& job, const SheetShape& shape, const std::vector<Rect>& parts, int32_t maxSize,
                      const std::string& limit)
{
    const int64_t room = int64_t(maxSize) - 2 * int64_t(shape.Spacing.Margin);
    for (size_t i = 0; i < parts.size(); ++i) {
        const int64_t w = PackedSpan(shape, parts[i].width()), h = PackedSpan(shape, parts[i].height());
        if (w > room || h > room)
            throw Error(job.Label(int32_t(i)) + " is " + SizeText(parts[i].width(), parts[i].height()) +
                        ", and with its scale, extrusion and margin it needs " +
                        SizeText(w + 2 * int64_t(shape.Spacing.Margin), h + 2 * int64_t(shape.Spacing.Margin)) +
                        " pixels, more than sheets of at most " + std::to_string(maxSize) + " a side (" + limit + ")");
    }
}

std::span<const uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

void CheckCropFits(const SheetShape& layout, bool borderAsked, int64_t fw, int64_t fh)
{
    const std::string frames = SizeText(fw, fh);
    if (layout.UseBorder) {
        if (!borderAsked)
            return;
        const int64_t b = layout.BorderWidth;
        if (b < 0 || 2 * b > fw - 2 || 2 * b > fh - 2)
            throw Error("a border of " + std::to_string(b) + " does not fit frames of " + frames);
    } else {
        const Rect& c = layout.Crop;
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
            const bool seen = r.Left < sheet.Width && r.Top < sheet.Height && r.Right > 0 && r.Bottom > 0;
            how = seen ? "it is drawn at its own size" : "drawn at its own size, it lies outside the sheet";
        }
        notes.push_back(label(i) + " is " + SizeText(f.Width, f.Height) + ", not " +
                        SizeText(shape.FrameWidth, shape.FrameHeight) + " like the first frame; " + how);
    }
    return notes;
}

SheetPlan PlanSheet(const SheetJob& job)
{
    CheckSheetValues(job.Options);
    FrameSource& frames = *job.Frames;
    const int32_t count = frames.Count();
    const AtlasOptions& o = job.Options;
    // Trimmed or packed, each frame takes its own part, whatever its size.
    const bool ownParts = o.Packed || o.Trim || o.Alias;
    SheetShape shape = job.Layout;
    shape.Spacing = SheetSpacing{};
    if (count > 0) {
        CheckFramesFit(frames);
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
                throw Error(job.CropFrom + e.what());
            }
        }
        if (!o.Packed)
            CheckSheetSize(SheetSizeFor(shape, count));
        if (!ownParts && !job.DataPath.empty())
            RefuseOtherSizes(job, "frame data needs frames of one size");
        // Whole frames of other sizes, each at its own size, would not keep to
        // cells apart or enlarged.
        else if (!ownParts && shape.Mode == UnCropped && o.Spacing != SheetSpacing{})
            RefuseOtherSizes(job, "cells apart or enlarged need frames of one size");
    }
    shape.Spacing = o.Spacing;
    std::vector<std::string> notes;
    int32_t maxSize = o.MaxSize;
    // A refusal names the limit as it was given, and what --pot made of it.
    std::string limit = maxSize > 0 ? "--max-size " + std::to_string(maxSize) : "--max-size";
    if (o.PowerOfTwo && maxSize > 0 && FloorPow2(maxSize) != maxSize) {
        const int32_t below = FloorPow2(maxSize);
        notes.push_back(limit + " is not a power of two: the sheets keep within " + std::to_string(below));
        limit += ", rounded down to " + std::to_string(below) + " by --pot";
        maxSize = below;
    }
    std::optional<FrameLooks> looks;
    if (ownParts)
        looks = LookAtFrames(frames, PartsTaken(job, shape, frames), o.Trim, o.Alias);
    SheetPlan plan;
    if (o.Packed) {
        if (maxSize <= 0)
            maxSize = EngineTextureLimit;
        RefuseLargeParts(job, shape, looks->Sources, maxSize, maxSize == o.MaxSize ? "--max-size" : limit);
        plan = PlanPacked(shape, frames, *looks, maxSize);
    } else {
        if (looks) {
            // Cells as large as the largest part, each part at its top left.
            shape.Mode = Cropped;
            shape.UseBorder = false;
            int64_t cellW = 1, cellH = 1;
            for (const Rect& part : looks->Sources) {
                cellW = std::max(cellW, part.width());
                cellH = std::max(cellH, part.height());
            }
            shape.Crop = RectWH(0, 0, cellW, cellH);
        }
        if (job.PerRowAuto)
            shape.NoInRow = SquarestPerRow(shape, count, maxSize > 0 ? maxSize : EngineTextureLimit);
        CheckMaxSize(shape, count, maxSize, limit, job.PerRowFrom);
        if (maxSize <= 0)
            CheckSheetSize(SheetSizeFor(shape, count));
        // A crop that leaves nothing (settings from a damaged file) would give a
        // file that no reader accepts.
        if (count > 0 && (shape.CellWidth() <= 0 || shape.CellHeight() <= 0))
            throw Error("The crop rectangle leaves no pixels to export");
        plan = looks ? PlanTrimmedGrid(shape, frames, *looks, maxSize) : PlanGrid(shape, frames, maxSize);
    }
    // Within a limit that is a power of two, rounding up keeps within it.
    if (o.PowerOfTwo)
        for (PlannedSheet& sheet : plan.Sheets)
            sheet.Size = {CeilPow2(sheet.Size.Width), CeilPow2(sheet.Size.Height)};
    NameFiles(plan, job.SheetPath, job.DataPath, job.Options.Data);
    for (const PlannedSheet& sheet : plan.Sheets)
        if (std::max(sheet.Size.Width, sheet.Size.Height) > EngineTextureLimit &&
            (!plan.PastEngineLimit || sheet.Size.Width * sheet.Size.Height >
                                          plan.PastEngineLimit->Width * plan.PastEngineLimit->Height))
            plan.PastEngineLimit = sheet.Size;
    plan.Notes = std::move(notes);
    if (count > 0 && !ownParts)
        for (std::string& note : OtherSizeNotes(shape, frames, job.Label))
            plan.Notes.push_back(std::move(note));
    return plan;
}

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
    return path.substr(0, path.size() - ext.size()) + "-" + std::to_string(index) + ext;
}

namespace {

// A data file's text, written into its place in the set as it comes.
class DataFileOut : public TextOut {
public:
    explicit DataFileOut(FileReplacement& file) : file_(file) {}
    void Put(std::string_view text) override
    {
        buffer_ += text;
        if (buffer_.size() >= 1 << 16)
            Flush();
    }
    void Flush()
    {
        file_.Write(Bytes(buffer_));
        buffer_.clear();
    }

private:
    FileReplacement& file_;
    std::string buffer_;
};

class DataFilesOut : public AtlasOut {
public:
    DataFilesOut(const SheetPlan& plan, FileSet& set)
    {
        // A format that keeps every sheet in one file has no file of each sheet's.
        for (const PlannedSheet& sheet : plan.Sheets)
            sheets_.push_back(sheet.DataPath.empty() ? nullptr : std::make_unique<DataFileOut>(set.Add(sheet.DataPath)));
        if (!plan.AllData.empty())
            all_ = std::make_unique<DataFileOut>(set.Add(plan.AllData));
    }
    TextOut& Sheet(size_t index) override { return *sheets_[index]; }
    TextOut& MultiAtlas() override { return *all_; }
    void Flush()
    {
        for (auto& sheet : sheets_)
            if (sheet)
                sheet->Flush();
        if (all_)
            all_->Flush();
    }

private:
    std::vector<std::unique_ptr<DataFileOut>> sheets_;
    std::unique_ptr<DataFileOut> all_;
};

} // namespace

void WritePlan(const SheetJob& job, const SheetPlan& plan)
{
    FileSet staged;
    for (const std::string& file : FilesOf(plan))
        if (const std::string folder = std::filesystem::path(file).parent_path().string(); job.MakeFolders && !folder.empty())
            staged.MakeFolders(folder);
    std::vector<SheetWritten> written;
    for (size_t i = 0; i < plan.Sheets.size(); ++i)
        written.push_back(
            WriteSheetFile(staged.Add(plan.Sheets[i].Path), plan.Sheets[i].Path, plan, int32_t(i), *job.Frames));
    std::optional<DataFilesOut> data;
    if (!job.DataPath.empty()) {
        const std::vector<FrameDataSheet> sheets =
            FrameDataSheets(plan, written, *job.Frames, job.Names, job.Interval, job.DataPath);
        // The data files lie in one folder and name each other by file name.
        std::vector<std::string> dataNames;
        for (const PlannedSheet& sheet : plan.Sheets)
            dataNames.push_back(ExtractFileName(sheet.DataPath.empty() ? job.DataPath : sheet.DataPath));
        data.emplace(plan, staged);
        WriteFrameData(sheets, job.Options.Data, dataNames, *data);
        data->Flush();
    }
    if (job.BeforeCommit && !job.BeforeCommit())
        throw WriteAbandoned();
    staged.Commit();
}

} // namespace mozek
