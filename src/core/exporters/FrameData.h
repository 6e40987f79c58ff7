#pragma once
// Frame data for game engines: the rectangles of a written sheet's frames as
// JSON, in the "hash" shape Phaser and PixiJS load directly, or the "array" one,
// with the animations their names make.
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mozek {

enum class FrameDataShape { Hash, Array };

// "hash" or "array"; anything else throws.
FrameDataShape FrameDataShapeFrom(const std::string& name);

// A point of the original frame as fractions of its width and height.
struct FramePivot {
    double X = 0.5, Y = 0.5;

    bool operator==(const FramePivot&) const = default;
};

// What the frame data says besides the rectangles.
struct FrameDataOptions {
    FrameDataShape Shape = FrameDataShape::Hash;
    // Animations made from the frames' names.
    bool Animations = true;
    // Written for every frame when given, as "pivot" (Phaser, TexturePacker)
    // and "anchor" (PixiJS).
    std::optional<FramePivot> Pivot;

    bool operator==(const FrameDataOptions&) const = default;
};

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

// The JSON of one sheet with the default options in shape: AtlasDataJson's for
// that sheet alone.
std::string FrameDataJson(const FrameDataSheet& sheet, FrameDataShape shape);

// The JSON of an atlas written as one sheet or, split, as several.
struct AtlasJson {
    // One for each sheet, for the data file beside it.
    std::vector<std::string> Sheets;
    // With more than one sheet: Phaser's multi-atlas naming them all.
    std::string MultiAtlas;
};
// sheets in order; sheetDataNames[i] is the name by which the others' data
// files name sheet i's data file (they lie in one folder). Unused for one sheet.
//
// Every frame has a key of its own across all the sheets: names that are not
// UTF-8 are mended (U+FFFD for what is not), and names that then come again get
// "~2", "~3", ... A frame cut by a crop says where it lay on its own frame
// (trimmed, the TexturePacker way); sizes are in sheet pixels, so Scale times
// the frame's.
//
// Animations (FrameRuns of the mended names) are written as PixiJS's top-level
// "animations" (frame keys) and Aseprite's meta.frameTags (positions in that
// file's frames). PixiJS finds an animation's frames in the textures of the one
// sheet whose data lists it, never in a related pack, so each sheet's file
// lists the part of every animation that lies on that sheet, under the
// animation's name: one that crosses sheets is the parts taken in sheet order.
// The multi-atlas lists every animation whole.
//
// Split, each sheet's data lies beside its sheet, so it names the image by its
// file name, and lists the other sheets' data files in meta.related_multi_packs;
// the multi-atlas names every image by Image, in Phaser's "textures" array.
AtlasJson AtlasDataJson(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames);

// The data's file beside a sheet: its name with ".json" for the extension.
std::string FrameDataPath(const std::string& sheetPath);

// The JSON written beside dataPath, complete and durable, so that committing it
// after the sheet only renames: the two files are replaced together.
FileReplacement StageFrameData(const std::string& dataPath, const FrameDataSheet& sheet, FrameDataShape shape);

} // namespace mozek
