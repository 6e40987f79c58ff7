/*
 * Builds a job file from the options of an export and writes it in one replacement. ProjectJobText
 * walks the option table, asks each row for its value in the options and has JobFileValue turn
 * that into JSON, with paths relative to the job file's folder.
 */
#include "job/ProjectJob.h"

#include "job/JobFile.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace mozek {
std::string ProjectJobPath(const std::string& projectPath)
{
    const std::string ext = ExtractFileExt(projectPath);
    return projectPath.substr(0, projectPath.size() - ext.size()) + ".job.json";
}

std::string ProjectJobText(const std::string& jobPath, const std::string& projectPath, const std::string& sheetPath,
                           const std::string& dataPath, const AtlasOptions& o)
{
    const fs::path folder = fs::path(jobPath).parent_path();
    // The ordered kind keeps keys as inserted: the paths first, then the options in table order.
    nlohmann::ordered_json job;
    job["project"] = RelativeTo(folder, projectPath);
    job["output"] = RelativeTo(folder, sheetPath);
    if (!dataPath.empty())
        job["data"] = RelativeTo(folder, dataPath);
    // The choices the dialog offers; a flag off is said, so that the job reads as the dialog did.
    for (const SheetOption& row : SheetOptions()) {
        if (!row.Dialog || (row.DataOnly && dataPath.empty()))
            continue;
        // An option without a value gets no key unless it is a flag.
        if (const std::optional<std::string> value = row.Get(o))
            job[std::string(row.JobKey)] = JobFileValue(row, *value, folder);
        else if (row.Kind == OptionKind::Flag)
            job[std::string(row.JobKey)] = false;
    }
    return JobFileText(job);
}

void WriteProjectJob(const std::string& jobPath, const std::string& projectPath, const std::string& sheetPath,
                     const std::string& dataPath, const AtlasOptions& options)
{
    // The text is complete before the file is touched, so an option that fails to convert leaves
    // an existing job file as it was.
    const std::string text = ProjectJobText(jobPath, projectPath, sheetPath, dataPath, options);
    WriteFileAtomic(jobPath, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace mozek
