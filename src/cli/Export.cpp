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
    if (data)
        doc.ExportSheet(out, data->path, {.Data = {.Shape = data->shape}});
    else
        doc.ExportSheet(out);
    return 0;
}

} // namespace

const Command ExportCommand = {
    R"(Usage: mozek-sheet export [--data SHEET.json [--data-format hash|array]]
                          -o SHEET.bmp|SHEET.png PROJECT.mzk
Writes the project's cropped sheet, as the program's Export writes it: a PNG
file when its name ends in .png, a .bmp file when it ends in .bmp. --data and --data-format as for compose, with
the project's interval.
)",
    {"-o", "--data", "--data-format"},
    {},
    Export,
};

} // namespace mozek::cli
