#include "Cli.h"

#include "Misc.h"

namespace mozek::cli {
namespace {

int Compose(const Args& a)
{
    const std::string out = a.output();
    CheckSheetName(out);
    const Layout l = ReadLayout(a);
    const std::string mode = a.value("--mode").value_or("cropped");
    if (mode != "cropped" && mode != "uncropped")
        throw UsageError("--mode is cropped or uncropped");
    const mozek::TViewMode view = mode == "cropped" ? mozek::Cropped : mozek::UnCropped;
    FrameFiles frames = OpenFrames(a.inputs);
    RefuseFrameAsOutput(out, frames);
    mozek::ProjectDoc doc;
    Prepare(doc, frames, l, view);
    if (auto ms = ReadInterval(a))
        doc.Interval = *ms;
    const std::optional<FrameData> data = ReadFrameData(a, out, &frames);
    if (data)
        RefuseOtherSizes(frames);
    mozek::FileReplacement file(out);
    const mozek::SheetShape shape = doc.SheetShapeFor(view);
    const mozek::SheetWritten written = mozek::WriteSheetFile(file, out, shape, frames);
    std::optional<mozek::FileReplacement> dataFile;
    if (data) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < frames.Count(); ++i)
            names.push_back(mozek::OneLine(mozek::FrameNameFromPath(frames.Path(i))));
        dataFile.emplace(mozek::StageFrameData(
            data->path, mozek::FrameDataSheet::Of(out, data->path, shape, written, frames, std::move(names), doc.Interval),
            data->shape));
    }
    WarnAboutOtherSizes(doc, frames, view);
    file.Commit();
    if (dataFile)
        dataFile->Commit();
    return 0;
}

} // namespace

const Command ComposeCommand = {
    R"(Usage: mozek-sheet compose [--per-row N] [--border B | --crop X,Y,W,H]
                           [--mode cropped|uncropped] [--interval MS]
                           [--data SHEET.json [--data-format hash|array]]
                           -o SHEET.bmp|SHEET.png FRAME...
Reads the frames (.bmp or PNG files) in the order given and writes their sheet:
N frames to a row (default 7), each cropped by a border of B pixels or to the
rectangle X,Y,W,H (default: taken whole). The first frame gives the frame size;
a frame of another size is stretched into its cell, and a warning says so.
--mode uncropped writes the frames whole, each at its own size, as the program
shows them. A sheet whose name ends in .png is a PNG file, and one that ends in
.bmp a .bmp file (in any case); its empty cells are transparent in a PNG file,
and it is indexed when all frames are indexed with one palette.
--data writes the frames' rectangles on the sheet as JSON for game engines,
each frame lasting MS milliseconds (default 25; not negative): the "hash" shape
(default), frames keyed by name, as Phaser and PixiJS load it, or the "array"
shape, a list of frames with their names, as Phaser loads it. Its image is the
sheet's path from the data file's folder. With --data every frame must be of
the first frame's size.
)",
    {"-o", "--per-row", "--border", "--crop", "--mode", "--interval", "--data", "--data-format"},
    {},
    Compose,
};

} // namespace mozek::cli
