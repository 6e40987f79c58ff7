/*
 * Reports a project's settings, grid and frame names as plain text. Info reads the layout of its
 * single input, gathers the whole report in one string and hands it over in one write at the end,
 * so an error while reading or formatting leaves no half report behind.
 */
#include "Cli.h"
#include "project/ProjectFile.h"


namespace mozek::cli {
namespace {

int Info(const Args& a)
{
    // Settings, layout and names only: the sheet's pixels are not decoded.
    const std::string path = OneInput(a, "project file");
    const mozek::ProjectFileData data = FromInput(path, [&] {
        try {
            return mozek::ReadProjectLayout(path);
        } catch (const Error&) {
            // Gets the first say on a file that failed to read as a project: if it throws, its
            // error replaces the reader's; if it returns, the reader's own error goes on
            // unchanged.
            RefuseImage(path);
            throw;
        }
    });
    std::string text;
    auto line = [&](const char* key, const std::string& value) { text += std::string(key) + ": " + value + "\n"; };
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    line("border", std::to_string(data.BorderWidth));
    line("use-border", yesNo(data.UseBorder));
    line("crop", std::to_string(data.CropX) + "," + std::to_string(data.CropY) + "," + std::to_string(data.CropWidth) +
                     "," + std::to_string(data.CropHeight));
    line("interval", std::to_string(data.Interval));
    line("loop", yesNo(data.Loop));
    line("frames", std::to_string(data.FrameCount));
    line("frame-width", std::to_string(data.FrameWidth));
    line("frame-height", std::to_string(data.FrameHeight));
    line("per-row", std::to_string(data.NoInRow));
    line("rows", std::to_string(data.NoOfRows));
    text += "names:\n";
    // FrameNames must hold at least FrameCount entries. OneLine runs before Escaped, on the raw
    // name.
    for (int32_t i = 0; i < data.FrameCount; ++i)
        text += Escaped(mozek::OneLine(data.FrameNames[size_t(i)])) + "\n";
    WriteOut(text);
    return 0;
}

} // namespace

const Command InfoCommand = {
    R"(Usage: mozek-sheet info PROJECT.mzk
Prints the project's settings and layout, one "key: value" line each (border,
use-border, crop, interval, loop, frames, frame-width, frame-height, per-row,
rows), then a line "names:" and the frame names, one to a line. In names, a
control character is written as \xNN and a backslash as \\.
)",
    {},
    {},
    Info,
};

} // namespace mozek::cli
