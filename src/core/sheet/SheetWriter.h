#pragma once
// Writes a composed sheet as a .bmp or PNG file without ever holding the whole
// sheet, nor all of its frames: one band of rows at a time, in one buffer kept
// for the whole file, each frame decoded straight into the band and each band
// written at its place in the file. The .bmp bytes are exactly those EncodeBmp
// writes (with the same BmpAlphaHeader) for the sheet RedrawSheet composes from
// the same frames; the window never shows cells apart or enlarged, which only
// files have.
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "sheet/FrameSource.h"
#include "sheet/SheetPlan.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mozek {

// The bytes before the .bmp file, given the sheet's width and height and the
// size of its .bmp file (0 for an empty sheet, which has none).
using SheetHead = std::function<std::vector<uint8_t>(int32_t width, int32_t height, uint64_t bmpBytes)>;

// Writes into out, from offset 0, head (when given), the .bmp file of sheet
// sheetIndex of plan, drawn from frames (the plan's frames, all of them), then
// tail. Whether the file has 24 or 32 bits (with alphaHeader) is known only
// once every pixel has been seen: when a guess proves wrong, out is started
// again. "The sheet would be too large" before anything is written.
SheetWritten WriteSheet(ByteSink& out, const SheetPlan& plan, int32_t sheetIndex, FrameSource& frames,
                        const SheetHead& head = {}, std::span<const uint8_t> tail = {},
                        BmpAlphaHeader alphaHeader = BmpAlphaHeader::AlphaMask);

// The same sheet as a PNG file. What no frame covers (the empty cells) is fully
// transparent. The file takes the smallest form that holds the sheet's pixels
// exactly (SheetColours says which): a first pass of the bands counts the
// colours, a second writes; the frames' palettes and colour chunks are kept.
SheetWritten WritePngSheet(ByteSink& out, const SheetPlan& plan, int32_t sheetIndex, FrameSource& frames);

// The one sheet of frames laid out in shape's grid (PlanGrid), composed in
// shape.Mode without outlines.
SheetWritten WriteSheet(ByteSink& out, const SheetShape& shape, FrameSource& frames, const SheetHead& head = {},
                        std::span<const uint8_t> tail = {},
                        BmpAlphaHeader alphaHeader = BmpAlphaHeader::AlphaMask);
SheetWritten WritePngSheet(ByteSink& out, const SheetShape& shape, FrameSource& frames);

// Sheets go to PNG files when their name ends in ".png" (in any case), and to
// .bmp files otherwise.
bool IsPngName(const std::string& path);
SheetWritten WriteSheetFile(ByteSink& out, const std::string& path, const SheetPlan& plan, int32_t sheetIndex,
                            FrameSource& frames);
SheetWritten WriteSheetFile(ByteSink& out, const std::string& path, const SheetShape& shape, FrameSource& frames);

} // namespace mozek
