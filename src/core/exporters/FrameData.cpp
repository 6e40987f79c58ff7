/*
 * Gathers a sheet plan, the sheets as written and the frames' names into one record per sheet, the
 * input that the format writers work from. Each record's image path is worked out against the
 * folder of the data file that will name it. AtlasTextOut stands at the other end and collects the
 * writers' text in strings.
 */
#include "exporters/FrameData.h"
#include "exporters/Exporters.h"
#include "platform/Paths.h"

#include <filesystem>

namespace mozek {

std::vector<FrameDataSheet> FrameDataSheets(const SheetPlan& plan, std::span<const SheetWritten> written,
                                            const FrameSource& frames, std::span<const std::string> names,
                                            int32_t interval, const std::string& dataPath)
{
    std::vector<FrameDataSheet> sheets(plan.Sheets.size());
    for (size_t s = 0; s < plan.Sheets.size(); ++s) {
        const PlannedSheet& planned = plan.Sheets[s];
        FrameDataSheet& sheet = sheets[s];
        sheet.Image = SheetPathFromData(planned.Path, planned.DataPath.empty() ? dataPath : planned.DataPath);
        sheet.Written = written[s];
        sheet.Scale = plan.Shape.Spacing.Scale;
        sheet.Interval = interval;
    }
    // Every frame on the sheet it is drawn on, also one that shows what
    // another there shows, in their order.
    for (size_t i = 0; i < plan.Frames.size(); ++i) {
        // names[i] and Size(i) go by the plan's frame index, so names must hold an entry for each
        // planned frame and written one for each sheet.
        const PlannedFrame& p = plan.Frames[i];
        sheets[size_t(p.Sheet)].Frames.push_back({names[i], frames.Size(int32_t(i)), p.Cell, p.Source});
    }
    return sheets;
}

std::string SheetPathFromData(const std::string& sheetPath, const std::string& dataPath)
{
    namespace fs = std::filesystem;
    std::error_code sheetError, dataError;
    // Both paths are made absolute and their ".." folded, so that they compare name by name:
    // /a/img/w.png seen from /a/data/w.json gives "../img/w.png".
    const fs::path sheet = fs::absolute(sheetPath, sheetError).lexically_normal();
    const fs::path folder = fs::absolute(dataPath, dataError).lexically_normal().parent_path();
    const fs::path relative = sheet.lexically_relative(folder);
    // No relative path exists between different roots, such as two drives; the bare file name is
    // used then.
    if (sheetError || dataError || relative.empty())
        return ExtractFileName(sheetPath);
    return relative.generic_string();
}

// The strings are all made here and the vector never grows, so a TextOut& from Sheet stays valid
// while the writer turns to other sheets.
AtlasTextOut::AtlasTextOut(size_t sheets) : sheets_(sheets) {}

AtlasText AtlasTextOut::Text() const
{
    AtlasText text;
    for (const StringOut& sheet : sheets_)
        text.Sheets.push_back(sheet.Text);
    text.MultiAtlas = multi_.Text;
    return text;
}

} // namespace mozek
