/*
 * Divides an animation's frames over sheets within a size limit and writes the sheets with their
 * frame data. WriteAtlas drives it: SplitAtlas cuts the frames into spans of whole rows,
 * AtlasFilesFor names the files, and a FrameRange shows the sheet writer one span as if it were
 * the whole source. The outputs are staged as FileReplacement objects and committed in a final
 * loop, so an error before that loop leaves the files at the target paths as they were.
 */
#include "sheet/Atlas.h"
#include "Error.h"
#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

namespace mozek {

int64_t RowsPerSheet(const SheetShape& shape, int64_t maxSize)
{
    // Rows r take 2 margin + r span + (r - 1) padding.
    const int64_t room = maxSize - 2 * int64_t(shape.Spacing.Margin) + shape.Spacing.Padding;
    const int64_t pitch = shape.CellPitchY();
    // An empty cell without padding would otherwise cause a division by zero below.
    if (pitch <= 0)
        return INT32_MAX;
    // With limit 100, margin 2, padding 4 and a span of 20, room is 100 and pitch 24, giving 4
    // rows: 4 + 80 + 12 = 96 pixels. The comparison also turns a negative room, from margins wider
    // than the sheet, into 0.
    return room >= pitch ? room / pitch : 0;
}

AtlasFit CheckAtlasFit(const SheetShape& shape, int32_t count, int32_t maxSize)
{
    if (maxSize <= 0 || count <= 0)
        return AtlasFit::Fits;
    const int64_t margins = 2 * int64_t(shape.Spacing.Margin);
    if (RowsPerSheet(shape, maxSize) < 1 || margins + shape.CellSpan(shape.CellWidth()) > maxSize)
        return AtlasFit::CellTooLarge;
    // Measures the widest row there will be: 3 frames at 8 per row are measured as 3 columns.
    if (SheetSizeFor(shape, std::min(count, std::max(shape.NoInRow, 1))).Width > maxSize)
        return AtlasFit::RowTooWide;
    return AtlasFit::Fits;
}

int32_t SquarestPerRow(SheetShape shape, int32_t count, int32_t limit)
{
    int32_t best = 1;
    // Fitting within the limit both ways first, then the ratio of the sides,
    // then the fewest empty cells.
    std::tuple<bool, long double, int64_t> bestKey{true, 0, 0};
    for (int32_t n = 1; n <= count; ++n) {
        shape.NoInRow = n;
        const SheetSize s = SheetSizeFor(shape, count);
        // More columns only widen the sheet, so no later n can fit. A single column is exempt,
        // which leaves 1 as the answer when even that is too wide.
        if (n > 1 && s.Width > limit)
            break;
        const int64_t longer = std::max(s.Width, s.Height), shorter = std::max<int64_t>(std::min(s.Width, s.Height), 1);
        const std::tuple<bool, long double, int64_t> key{s.Height > limit, (long double)longer / shorter,
                                                         s.Width * s.Height};
        // The first column count is taken whatever its key, because the starting key is a mere
        // placeholder. Ties keep the smaller n: six 10 x 10 cells without spacing give 20 x 30 for
        // 2 and 30 x 20 for 3, and 2 wins.
        if (n == 1 || key < bestKey) {
            best = n;
            bestKey = key;
        }
    }
    return best;
}

std::vector<FrameSpan> SplitAtlas(const SheetShape& shape, int32_t count, int32_t maxSize)
{
    const SheetSize whole = SheetSizeFor(shape, count);
    // A negative count ends here too, as the single empty span from 0 to 0.
    if (maxSize <= 0 || count <= 0 || (whole.Width <= maxSize && whole.Height <= maxSize))
        return {{0, std::max(count, 0)}};
    const std::string limit = std::to_string(maxSize);
    // Getting past this switch means at least one row fits, so perSheet is at least 1 and the loop
    // below moves forward.
    switch (CheckAtlasFit(shape, count, maxSize)) {
    case AtlasFit::CellTooLarge: {
        const SheetSize cell = SheetSizeFor(shape, 1);
        throw Error("A cell with its margin is " + std::to_string(cell.Width) + " x " + std::to_string(cell.Height) +
                    " pixels, larger than sheets of at most " + limit + " pixels a side");
    }
    case AtlasFit::RowTooWide:
        throw Error("A row of " + std::to_string(shape.NoInRow) + " frames is " + std::to_string(whole.Width) +
                    " pixels wide, wider than sheets of at most " + limit + " pixels a side");
    case AtlasFit::Fits:
        break;
    }
    // With 3 rows of 4 cells per sheet, 30 frames become the spans 0 to 12, 12 to 24 and 24 to 30.
    const int64_t perSheet = std::min<int64_t>(RowsPerSheet(shape, maxSize), INT32_MAX) * std::max(shape.NoInRow, 1);
    std::vector<FrameSpan> spans;
    for (int64_t first = 0; first < count; first += perSheet)
        spans.push_back({int32_t(first), int32_t(std::min<int64_t>(first + perSheet, count))});
    return spans;
}

std::string AtlasPartPath(const std::string& path, int32_t index)
{
    const std::string ext = ExtractFileExt(path);
    return path.substr(0, path.size() - ext.size()) + "-" + std::to_string(index) + ext;
}

AtlasFiles AtlasFilesFor(const std::string& path, const std::string& dataPath, size_t sheetCount)
{
    AtlasFiles files;
    // AllData stays empty in this case, which tells WriteAtlas that there is no combined data file
    // to write.
    if (sheetCount <= 1) {
        files.Sheets.push_back(path);
        if (!dataPath.empty())
            files.SheetData.push_back(dataPath);
        return files;
    }
    for (size_t i = 0; i < sheetCount; ++i) {
        files.Sheets.push_back(AtlasPartPath(path, int32_t(i)));
        if (!dataPath.empty())
            files.SheetData.push_back(AtlasPartPath(dataPath, int32_t(i)));
    }
    files.AllData = dataPath;
    return files;
}

namespace {

// Frames [first, end) of another source, as frames 0 to end - first.
class FrameRange : public FrameSource {
public:
    FrameRange(FrameSource& all, FrameSpan span) : all_(all), first_(span.First), end_(span.End) {}
    int32_t Count() const override { return end_ - first_; }
    BmpSize Size(int32_t index) const override { return all_.Size(first_ + index); }
    // Only the index needs shifting: the row calls go on to the source unchanged and concern the
    // frame loaded there.
    void Load(int32_t index) override { all_.Load(first_ + index); }
    const uint32_t* Row(int32_t y) override { return all_.Row(y); }
    const uint8_t* StoredBgrRow(int32_t y) override { return all_.StoredBgrRow(y); }
    std::span<const uint32_t> Palette() const override { return all_.Palette(); }
    const std::vector<ColourChunk>* ColourChunks() const override { return all_.ColourChunks(); }
    void Keep(std::span<const int32_t> indexes) override
    {
        // In a span starting at 12, indexes 0 and 1 are passed on as 12 and 13. The list is a
        // member so that the span handed to the source stays valid after this call.
        kept_.clear();
        for (const int32_t i : indexes)
            kept_.push_back(first_ + i);
        all_.Keep(kept_);
    }

private:
    FrameSource& all_;
    int32_t first_, end_;
    std::vector<int32_t> kept_;
};

// The file a path would write, however the path spells its folder.
std::string Destination(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path p = fs::absolute(path, error).lexically_normal();
    // Resolves links in the folder but not in the file name itself. On an error the absolute,
    // normalized path is compared instead.
    const fs::path folder = fs::weakly_canonical(p.parent_path(), error);
    return error ? p.string() : (folder / p.filename()).string();
}

// Two files of one atlas under one name would leave only the later one.
void RefuseTwice(const AtlasFiles& files)
{
    // Compares resolved destinations, so "a.png" and "./a.png" count as the same file.
    std::set<std::string> seen;
    auto once = [&](const std::string& path) {
        if (!seen.insert(Destination(path)).second)
            throw Error("The sheets and their frame data would both be written to " + path);
    };
    for (const std::string& path : files.Sheets)
        once(path);
    for (const std::string& path : files.SheetData)
        once(path);
    if (!files.AllData.empty())
        once(files.AllData);
}

std::span<const uint8_t> Bytes(const std::string& text)
{
    // A view, not a copy: the string has to outlive its use.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

void WriteAtlas(const std::string& path, const std::string& dataPath, SheetShape shape, FrameSource& frames,
                const std::vector<std::string>& names, int32_t interval, const AtlasOptions& options)
{
    shape.Spacing = options.Spacing;
    const int32_t count = frames.Count();
    // Without a limit everything goes on one sheet, so the size of the whole is checked; with a
    // limit, SplitAtlas checks instead.
    if (options.MaxSize <= 0)
        CheckSheetSize(SheetSizeFor(shape, count));
    // A crop that leaves nothing (settings from a damaged file) would give a
    // file that no reader accepts.
    if (count > 0 && (shape.CellWidth() <= 0 || shape.CellHeight() <= 0))
        throw Error("The crop rectangle leaves no pixels to export");
    const std::vector<FrameSpan> spans = SplitAtlas(shape, count, options.MaxSize);
    const AtlasFiles files = AtlasFilesFor(path, dataPath, spans.size());
    // Done before the first output is staged, so a clash of names costs no writing.
    RefuseTwice(files);
    std::vector<FileReplacement> staged;
    staged.reserve(files.Sheets.size() + files.SheetData.size() + 1);
    std::vector<FrameDataSheet> sheets;
    for (size_t i = 0; i < spans.size(); ++i) {
        FrameRange part(frames, spans[i]);
        staged.emplace_back(files.Sheets[i]);
        const SheetWritten written = WriteSheetFile(staged.back(), files.Sheets[i], shape, part);
        if (!dataPath.empty()) {
            // With a data path, names needs an entry for each frame, since these iterators run up
            // to the end of the last span.
            const auto first = names.begin() + spans[i].First, end = names.begin() + spans[i].End;
            sheets.push_back(FrameDataSheet::Of(files.Sheets[i], files.SheetData[i], shape, written, part,
                                                std::vector<std::string>(first, end), interval));
        }
    }
    if (!dataPath.empty()) {
        // The data files lie in one folder and name each other by file name.
        std::vector<std::string> dataNames;
        for (const std::string& data : files.SheetData)
            dataNames.push_back(ExtractFileName(data));
        const AtlasJson json = AtlasDataJson(sheets, options.Data, dataNames);
        for (size_t i = 0; i < sheets.size(); ++i)
            staged.emplace_back(files.SheetData[i], Bytes(json.Sheets[i]));
        // Staged last, so its commit follows those of the sheets and data files it names.
        if (!files.AllData.empty())
            staged.emplace_back(files.AllData, Bytes(json.MultiAtlas));
    }
    for (FileReplacement& file : staged)
        file.Commit();
}

} // namespace mozek
