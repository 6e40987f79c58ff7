#pragma once
// What a sheet job comes to: for every frame, the sheet it lands on, where it
// is drawn there and which of its pixels; each sheet's size and its frames.
// A planner makes it, the writer draws it, and the frame data describes it, so
// that all three agree on every rectangle.
#include "image/Bitmap.h"
#include "sheet/SheetLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mozek {

struct PlannedFrame {
    int32_t Sheet = 0;
    // Where the frame is drawn (enlarged, without its extrusion; it may reach
    // past the sheet's edges) and which of its pixels go there, stretched into
    // Cell when the sizes differ.
    Rect Cell, Source;
    // The place the layout gave it, which the writer's bands follow: Cell, but
    // for a frame drawn at its own size in another's grid cell.
    Rect Slot;
};

struct PlannedSheet {
    SheetSize Size;
    // Its frames, as indexes of the job's frames, in the order they are drawn:
    // a later one is drawn over an earlier one.
    std::vector<int32_t> Frames;
    // Its file and, with frame data, the data file beside it.
    std::string Path, DataPath;
};

struct SheetPlan {
    // The grid the frames were laid out in, its frames per row settled, with
    // the room around the cells; Spacing.Extrude repeats each Cell's edges.
    SheetShape Shape;
    std::vector<PlannedFrame> Frames;
    std::vector<PlannedSheet> Sheets;
    // Split with frame data: the data file naming every sheet.
    std::string AllData;
    // The size of the largest sheet when one is larger on a side than most
    // GPUs take (EngineTextureLimit).
    std::optional<SheetSize> PastEngineLimit;
    // Warnings about single frames, one line each.
    std::vector<std::string> Notes;
};

// What a sheet file was written as.
struct SheetWritten {
    int32_t Width = 0, Height = 0;
    // Some pixel is not opaque: a 32-bit .bmp, or a PNG with transparency.
    bool Alpha = false;
    // A PNG with a palette.
    bool Indexed = false;
};

} // namespace mozek
