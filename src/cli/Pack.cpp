/*
 * Builds a project document in memory from frame files and writes it out as a project file. The
 * options and frames are read and the output path is checked against the frames before the
 * replacement file is opened, so a refusal there comes before any writing.
 */
#include "Cli.h"

#include "platform/Paths.h"
#include "project/ProjectFile.h"

namespace mozek::cli {
namespace {

int Pack(const Args& a)
{
    const std::string out = a.output();
    const Layout l = ReadLayout(a);
    FrameFiles frames = OpenFrames(FrameInputs(a));
    RefuseFrameAsOutput(out, frames);
    mozek::ProjectDoc doc;
    Prepare(doc, frames, l, mozek::UnCropped);
    // Without --interval the document keeps the interval it already has.
    if (auto ms = ReadInterval(a))
        doc.Interval = *ms;
    doc.Loop = !a.flags.count("--no-loop");
    for (int32_t i = 0; i < frames.Count(); ++i)
        doc.FrameNames.push_back(mozek::OneLine(mozek::FrameNameFromPath(frames.Path(i))));
    // Has to follow Prepare, which is handed the layout and frames: the row count derives from
    // FrameCount and NoInRow.
    doc.NoOfRows = mozek::RowsFor(doc.FrameCount, doc.NoInRow);
    mozek::FileReplacement file(out);
    mozek::WriteProjectFile(file, doc.FileData(), frames);
    file.Commit();
    WarnAboutOtherSizes(doc, frames, mozek::UnCropped);
    return 0;
}

} // namespace

const Command PackCommand = {
    R"(Usage: mozek-sheet pack [--per-row N] [--border B | --crop X,Y,W,H]
                        [--interval MS] [--no-loop] [--frames-from FILE]
                        -o PROJECT.mzk FRAME...
Writes the project file that Save writes for a new project holding these frames
with these settings (defaults: 7 per row, border 0, interval 25, loop on).
--frames-from FILE adds the frames FILE names, one path a line ("-" reads them
from standard input), after those given.
)",
    {"-o", "--per-row", "--border", "--crop", "--interval", "--frames-from"},
    {"--no-loop"},
    Pack,
};

} // namespace mozek::cli
