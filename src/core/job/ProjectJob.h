#pragma once
// The choices of an export with frame data, kept beside the project as a job
// file that mozek-sheet compose --job runs: a build script or a watch then
// writes the same sheet from the saved project.
#include "job/SheetJob.h"

#include <string>

namespace mozek {

// "walk.mzk" gives "walk.job.json": beside it, and apart from the frame data
// ("walk.json") that a sheet of the same name has.
std::string ProjectJobPath(const std::string& projectPath);

// The job file's text: the project, sheet and data paths relative to the
// job file's folder, and the options.
std::string ProjectJobText(const std::string& jobPath, const std::string& projectPath, const std::string& sheetPath,
                           const std::string& dataPath, const AtlasOptions& options);

// Written as every replaced file is: whole or not at all.
void WriteProjectJob(const std::string& jobPath, const std::string& projectPath, const std::string& sheetPath,
                     const std::string& dataPath, const AtlasOptions& options);

} // namespace mozek
