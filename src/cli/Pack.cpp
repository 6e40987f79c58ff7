#include "Cli.h"

#include "platform/Paths.h"
#include "project/ProjectFile.h"

namespace mozek::cli {
namespace {

int Pack(const Args& a)
{
    const std::string out = a.output();
    const Layout l = ReadLayout(a);
    FrameFiles frames = OpenFrames(a.inputs);
    RefuseFrameAsOutput(out, frames);
    mozek::ProjectDoc doc;
    Prepare(doc, frames, l, mozek::UnCropped);
    if (auto ms = ReadInterval(a))
        doc.Interval = *ms;
    doc.Loop = !a.flags.count("--no-loop");
    for (const std::string& f : a.inputs)
        doc.FrameNames.push_back(mozek::OneLine(mozek::FrameNameFromPath(f)));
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
                        [--interval MS] [--no-loop] -o PROJECT.mzk FRAME...
Writes the project file that Save writes for a new project holding these frames
with these settings (defaults: 7 per row, border 0, interval 25, loop on).
)",
    {"-o", "--per-row", "--border", "--crop", "--interval"},
    {"--no-loop"},
    Pack,
};

} // namespace mozek::cli
