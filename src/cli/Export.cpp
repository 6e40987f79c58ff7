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
    if (data)
        doc.ExportSheet(out, data->path, data->shape);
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
