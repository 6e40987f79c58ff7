#pragma once
// Frame data as JSON, in the "hash" shape Phaser and PixiJS load directly, or
// the "array" one, with the animations the frames' names make.
#include "exporters/FrameData.h"

#include <cstdint>
#include <span>
#include <string>

namespace mozek {

// Where a frame lands on the sheet: its cell, held to the sheet.
Rect FrameRectOnSheet(const FrameDataSheet& sheet, int32_t index);

// The JSON of one sheet with the default options in shape: AtlasDataJson's for
// that sheet alone.
std::string FrameDataJson(const FrameDataSheet& sheet, FrameDataShape shape);

// The JSON of an atlas written as one sheet or, split, as several; with
// more than one sheet, the multi-atlas is Phaser's, naming them all.
using AtlasJson = AtlasText;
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
// Split, each sheet's data names its image by Image, the path from that data
// file's own folder, and lists the other sheets' data files (all in one folder)
// in meta.related_multi_packs; the multi-atlas, in that folder too, names
// every image the same way, in Phaser's "textures" array.
void WriteAtlasJson(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                    std::span<const std::string> sheetDataNames, AtlasOut& out);
// The same, held in memory.
AtlasJson AtlasDataJson(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames);

} // namespace mozek
