#pragma once
// Frame data for game engines: the rectangles of a written sheet's frames as
// JSON, in the "hash" shape Phaser and PixiJS load directly, or the "array" one.
#include "BmpCodec.h"
#include "FileIO.h"
#include "SheetLayout.h"
#include "SheetWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mozek {

enum class FrameDataShape { Hash, Array };

// "hash" or "array"; anything else throws.
FrameDataShape FrameDataShapeFrom(const std::string& name);

struct FrameDataSheet {
    // The sheet's path from the data file's folder, with "/" between names:
    // where the engine looks for it.
    std::string Image;
    SheetShape Shape;
    SheetWritten Written;
    // Each frame's name and own size, in sheet order.
    std::vector<std::string> Names;
    std::vector<BmpSize> Sizes;
    // Milliseconds each frame shows.
    int32_t Interval = 25;

    // The sheet written at sheetPath from frames, whose names are names, for
    // the data file at dataPath.
    static FrameDataSheet Of(const std::string& sheetPath, const std::string& dataPath, const SheetShape& shape,
                             const SheetWritten& written, const FrameSource& frames, std::vector<std::string> names,
                             int32_t interval);
};

// The path by which a data file at dataPath names the sheet at sheetPath: from
// the data file's folder, with "/" between names ("../w.png"). Both paths are
// taken as written, as an engine resolving one from the other's URL takes them.
std::string SheetPathFromData(const std::string& sheetPath, const std::string& dataPath);

// Where a frame lands on the sheet: its cell, held to the sheet.
Rect FrameRectOnSheet(const FrameDataSheet& sheet, int32_t index);

// The JSON text. Names that are not UTF-8 are mended (U+FFFD for what is not),
// and names that then come again get "~2", "~3", ... so that every frame keeps
// a key of its own.
std::string FrameDataJson(const FrameDataSheet& sheet, FrameDataShape shape);

// The data's file beside a sheet: its name with ".json" for the extension.
std::string FrameDataPath(const std::string& sheetPath);

// The JSON written beside dataPath, complete and durable, so that committing it
// after the sheet only renames: the two files are replaced together.
FileReplacement StageFrameData(const std::string& dataPath, const FrameDataSheet& sheet, FrameDataShape shape);

} // namespace mozek
