/*
 * Writes the sheet of one project file: it checks the options and outputs, has PlanStoredExport
 * plan the sheet, then writes the plan and prints its warnings, keeping no stamp as compose does.
 */
#include "Cli.h"

namespace mozek::cli {
namespace {

int Export(const Args& a)
{
    if (ListedDataFormats(a))
        return 0;
    const std::string out = a.output();
    const std::string input = OneInput(a, "project file");
    // Guards the sheet only; the data file is held against the project through the input list
    // given to ReadFrameData.
    RefuseInputAsOutput(out, {input});
    CheckSheetName(out);
    const std::optional<FrameData> data = ReadFrameData(a, out, nullptr, {input});
    const mozek::AtlasOptions options = ReadAtlasOptions(a, data);
    mozek::ProjectExport planned = PlanStoredExport(input, out, data ? data->path : std::string(), options);
    planned.Job.MakeFolders = true;
    mozek::WritePlan(planned.Job, planned.Plan);
    PrintWarnings(planned.Job, planned.Plan, false);
    return 0;
}

} // namespace

// Unlike compose's, these option sets are written out by hand, so an option added to the shared
// table must be added here as well before export takes it.
const Command ExportCommand = {
    R"(Usage: mozek-sheet export [--padding N] [--margin N] [--extrude N] [--scale N]
                          [--max-size N] [--layout grid|packed] [--trim]
                          [--alias] [--pot]
                          [--data FILE [--data-format NAME|help]
                           [--data-template T] [--animations names|none]
                           [--pivot X,Y] [--no-loop]]
                          -o SHEET.bmp|SHEET.png PROJECT.mzk
Writes the project's cropped sheet, as the program's Export writes it: a PNG
file when its name ends in .png, a .bmp file when it ends in .bmp. The other
options are as for compose, with the project's frames per row, interval and
Loop (--no-loop: not looping, whatever the project says).
)",
    {"-o", "--data", "--data-format", "--data-template", "--padding", "--margin", "--extrude", "--scale", "--max-size", "--pivot",
     "--animations", "--layout"},
    {"--trim", "--alias", "--pot", "--no-loop"},
    Export,
};

} // namespace mozek::cli
