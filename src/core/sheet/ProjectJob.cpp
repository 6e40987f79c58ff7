/*
 * Turns an export's paths and options into a JSON job and writes it to disk. The text is built
 * whole before the one atomic write, so a failure while building it leaves an existing job file
 * alone. Paths inside the job are relative to the job's own folder, so the folder can move
 * together with the files it names.
 */
#include "sheet/ProjectJob.h"

#include "exporters/Exporters.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace mozek {
namespace {

std::string RelativeTo(const fs::path& folder, const std::string& path)
{
    // A job path without a folder has an empty parent, which stands for the current directory.
    const fs::path from = fs::absolute(folder.empty() ? fs::path(".") : folder).lexically_normal();
    const fs::path to = fs::absolute(path).lexically_normal();
    // This compares spellings without touching the disk. It gives an empty path when the roots
    // differ, as with C: and D:, and then the absolute path is stored.
    const fs::path relative = to.lexically_relative(from);
    return (relative.empty() ? to : relative).generic_string();
}

} // namespace

std::string ProjectJobPath(const std::string& projectPath)
{
    const std::string ext = ExtractFileExt(projectPath);
    return projectPath.substr(0, projectPath.size() - ext.size()) + ".job.json";
}

std::string ProjectJobText(const std::string& jobPath, const std::string& projectPath, const std::string& sheetPath,
                           const std::string& dataPath, const AtlasOptions& o)
{
    const fs::path folder = fs::path(jobPath).parent_path();
    nlohmann::ordered_json job;
    job["project"] = RelativeTo(folder, projectPath);
    job["output"] = RelativeTo(folder, sheetPath);
    if (!dataPath.empty()) {
        job["data"] = RelativeTo(folder, dataPath);
        job["data-format"] = FrameDataFormatOf(o.Data.Shape).Name;
        job["animations"] = o.Data.Animations ? "names" : "none";
        if (o.Data.Pivot)
            job["pivot"] = {o.Data.Pivot->X, o.Data.Pivot->Y};
    }
    job["layout"] = o.Packed ? "packed" : "grid";
    job["padding"] = o.Spacing.Padding;
    job["margin"] = o.Spacing.Margin;
    job["extrude"] = o.Spacing.Extrude;
    job["scale"] = o.Spacing.Scale;
    if (o.MaxSize > 0)
        job["max-size"] = o.MaxSize;
    job["trim"] = o.Trim;
    job["alias"] = o.Alias;
    job["pot"] = o.PowerOfTwo;
    // Paths may hold bytes that are not UTF-8; replace writes U+FFFD for them, where the default
    // handler would throw.
    return job.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void WriteProjectJob(const std::string& jobPath, const std::string& projectPath, const std::string& sheetPath,
                     const std::string& dataPath, const AtlasOptions& options)
{
    const std::string text = ProjectJobText(jobPath, projectPath, sheetPath, dataPath, options);
    WriteFileAtomic(jobPath, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace mozek
