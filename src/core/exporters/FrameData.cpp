#include "exporters/FrameData.h"
#include "platform/Paths.h"

#include <filesystem>

namespace mozek {

std::vector<FrameDataSheet> FrameDataSheets(const SheetPlan& plan, std::span<const SheetWritten> written,
                                            const FrameSource& frames, std::span<const std::string> names,
                                            int32_t interval, const std::string& dataPath)
{
    std::vector<FrameDataSheet> sheets;
    sheets.reserve(plan.Sheets.size());
    for (size_t s = 0; s < plan.Sheets.size(); ++s) {
        const PlannedSheet& planned = plan.Sheets[s];
        FrameDataSheet& sheet = sheets.emplace_back();
        sheet.Image = SheetPathFromData(planned.Path, planned.DataPath.empty() ? dataPath : planned.DataPath);
        sheet.Written = written[s];
        sheet.Scale = plan.Shape.Spacing.Scale;
        sheet.Interval = interval;
        sheet.Frames.reserve(planned.Frames.size());
        for (const int32_t i : planned.Frames) {
            const PlannedFrame& p = plan.Frames[size_t(i)];
            sheet.Frames.push_back({names[size_t(i)], frames.Size(i), p.Cell, p.Source});
        }
    }
    return sheets;
}

std::string SheetPathFromData(const std::string& sheetPath, const std::string& dataPath)
{
    namespace fs = std::filesystem;
    std::error_code sheetError, dataError;
    const fs::path sheet = fs::absolute(sheetPath, sheetError).lexically_normal();
    const fs::path folder = fs::absolute(dataPath, dataError).lexically_normal().parent_path();
    const fs::path relative = sheet.lexically_relative(folder);
    if (sheetError || dataError || relative.empty())
        return ExtractFileName(sheetPath);
    return relative.generic_string();
}

std::string FrameDataPath(const std::string& sheetPath)
{
    return ChangeFileExt(sheetPath, ".json");
}

} // namespace mozek
