#include "Cli.h"

namespace mozek::cli {
namespace {

int Export(const Args& a)
{
    const std::string out = a.output();
    const std::string input = OneInput(a, "project file");
    RefuseInputAsOutput(out, {input});
    CheckSheetName(out);
    const std::optional<FrameData> data = ReadFrameData(a, out, nullptr, {input});
    const mozek::AtlasOptions options = ReadAtlasOptions(a, data);
    mozek::ProjectDoc doc;
    Load(doc, input);
    // The stored border or crop rectangle is held to what compose allows for
    // its options: one that does not fit would make cells larger than the frames.
    if (doc.FrameCount > 0) {
        Layout stored;
        stored.useBorder = doc.UseBorder;
        stored.border = doc.BorderWidth;
        // A border of 0 crops nothing, whatever the frames' size.
        stored.borderAsked = doc.BorderWidth != 0;
        stored.cropX = doc.CropX;
        stored.cropY = doc.CropY;
        stored.cropWidth = doc.CropWidth;
        stored.cropHeight = doc.CropHeight;
        try {
            CheckLayout(stored, doc.FrameWidth, doc.FrameHeight);
        } catch (const UsageError& e) {
            throw Error(input + ": " + e.what());
        }
    }
    mozek::SheetShape shape = doc.SheetShapeFor(mozek::Cropped);
    shape.Spacing = options.Spacing;
    const int32_t count = std::min<int32_t>(doc.FrameCount, int32_t(doc.Frames.size()));
    CheckMaxSize(shape, count, options.MaxSize, "the project's frames per row");
    const mozek::AtlasFiles files = AtlasOutputs(shape, count, options.MaxSize, out, data);
    for (const auto& group : {files.Sheets, files.SheetData, std::vector<std::string>{files.AllData}})
        for (const std::string& path : group)
            if (!path.empty())
                RefuseInputAsOutput(path, {input});
    doc.ExportSheet(out, data ? data->path : std::string(), options);
    WarnAboutEngineLimit(shape, count, options.MaxSize);
    return 0;
}

} // namespace

const Command ExportCommand = {
    R"(Usage: mozek-sheet export [--padding N] [--margin N] [--extrude N] [--scale N]
                          [--max-size N]
                          [--data SHEET.json [--data-format hash|array]
                           [--animations names|none] [--pivot X,Y]]
                          -o SHEET.bmp|SHEET.png PROJECT.mzk
Writes the project's cropped sheet, as the program's Export writes it: a PNG
file when its name ends in .png, a .bmp file when it ends in .bmp. The other
options are as for compose, with the project's frames per row and interval.
)",
    {"-o", "--data", "--data-format", "--padding", "--margin", "--extrude", "--scale", "--max-size", "--pivot",
     "--animations"},
    {},
    Export,
};

} // namespace mozek::cli
