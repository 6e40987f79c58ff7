#include "Cli.h"

#include "Misc.h"

namespace mozek::cli {
namespace {

int Compose(const Args& a)
{
    const std::string out = a.output();
    const Layout l = ReadLayout(a);
    const std::string mode = a.value("--mode").value_or("cropped");
    if (mode != "cropped" && mode != "uncropped")
        throw UsageError("--mode is cropped or uncropped");
    const mozek::TViewMode view = mode == "cropped" ? mozek::Cropped : mozek::UnCropped;
    FrameFiles frames = OpenFrames(a.inputs);
    RefuseFrameAsOutput(out, frames);
    mozek::ProjectDoc doc;
    Prepare(doc, frames, l, view);
    if (auto ms = a.number("--interval"))
        doc.Interval = *ms;
    const std::optional<FrameData> data = ReadFrameData(a, out, &frames);
    mozek::FileReplacement file(out);
    const mozek::SheetShape shape = doc.SheetShapeFor(view);
    const mozek::SheetWritten written = mozek::WriteSheetFile(file, out, shape, frames);
    std::optional<mozek::FileReplacement> dataFile;
    if (data) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < frames.Count(); ++i)
            names.push_back(mozek::OneLine(mozek::FrameNameFromPath(frames.Path(i))));
        dataFile.emplace(mozek::StageFrameData(
            data->path, mozek::FrameDataSheet::Of(out, shape, written, frames, std::move(names), doc.Interval),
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
N frames to a row (default 7), each cropped by a border of B pixels (default 0)
or to the rectangle X,Y,W,H. The first frame gives the frame size; a frame of
another size is stretched into its cell, and a warning says so. --mode
uncropped writes the frames whole, each at its own size, as the program shows
them. A sheet whose name ends in .png is a PNG file: its empty cells are
transparent, and it is indexed when all frames are indexed with one palette.
--data writes the frames' rectangles on the sheet as JSON for game engines
(Phaser, PixiJS): the "hash" shape (default) or the "array" shape, each frame
lasting MS milliseconds (default 25).
)",
    {"-o", "--per-row", "--border", "--crop", "--mode", "--interval", "--data", "--data-format"},
    {},
    Compose,
};

} // namespace mozek::cli
