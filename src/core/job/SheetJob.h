#pragma once
// One request for sheets: the frames, their layout, the room around them, the
// limits, the files to write and the frame data. PlanSheet checks a job
// completely and plans it; WritePlan writes every file of the plan or none.
// The command and the window program fill a job and do no layout of their own.
#include "exporters/FrameData.h"
#include "sheet/FrameSource.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetPlan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mozek {

// What most GPUs take at most on a side of a texture; the packer keeps within
// it unless told otherwise.
constexpr int32_t EngineTextureLimit = 8192;
// Largest padding, margin or extrusion the window program offers.
constexpr int32_t MaxAtlasSpacing = 1024;
// Each frame pixel becomes at most this many sheet pixels across.
constexpr int32_t MaxSheetScale = 16;

// The choices of a sheet for game engines, as the window program keeps them.
struct AtlasOptions {
    SheetSpacing Spacing;
    // Sheets larger than this on a side are split, whole rows of cells each;
    // 0 splits none.
    int32_t MaxSize = 0;
    FrameDataOptions Data;
    // Frames where they fit best, each sheet as small as found (the packer),
    // or in rows of cells (the grid).
    bool Packed = false;
    // Each frame cut to the part of it that shows (alpha above 0).
    bool Trim = false;
    // Frames that show the same pixels kept once on a sheet.
    bool Alias = false;
    // Each sheet's sides rounded up to powers of two.
    bool PowerOfTwo = false;

    bool operator==(const AtlasOptions&) const = default;
};

struct SheetJob {
    // The frames in sheet order, and how a message names each of them (a file
    // path, a frame name).
    FrameSource* Frames = nullptr;
    std::function<std::string(int32_t)> Label;
    // Their names in the frame data, held by the caller: needed only with
    // DataPath.
    std::span<const std::string> Names;
    // The view mode, frames per row, frame size, and border or crop rectangle;
    // the spacing is Options'. Without a frame size (0 x 0), the first frame's.
    SheetShape Layout;
    // The frames per row chosen to make the sheet closest to square.
    bool PerRowAuto = false;
    // What set the frames per row, as a refusal names it.
    std::string PerRowFrom = "--per-row";
    // Whether the border (when not 0 or asked for) or the crop rectangle must
    // fit the frames, and what a refusal then names as where it came from
    // ("walk.mzk: "). A border is checked when it is not 0, or when asked.
    bool CheckCrop = false;
    bool BorderAsked = false;
    std::string CropFrom;
    AtlasOptions Options;
    // Milliseconds each frame shows.
    int32_t Interval = DefaultInterval;
    // The sheet's file, and the frame data's when there is one.
    std::string SheetPath, DataPath;
    // Missing folders of the files are made with them, and go again with them.
    bool MakeFolders = false;
    // Asked once every file is written, before they take their places: false
    // leaves every file as it was, and WritePlan throws WriteAbandoned (a
    // watch that saw a frame change meanwhile writes again).
    std::function<bool()> BeforeCommit;
};

struct WriteAbandoned {};

// The border or crop rectangle of layout fits frames of fw x fh: a border asked
// for leaves at least 2 x 2 pixels, a rectangle lies inside the frame and is at
// least 1 x 1. Throws "a border of B does not fit frames of W x H" or "the crop
// rectangle does not fit frames of W x H". In 64 bits, so that no number given
// overflows on the way.
void CheckCropFits(const SheetShape& layout, bool borderAsked, int64_t fw, int64_t fh);

// The frames' pixels together keep within MaxPixels, as their headers say:
// a small file can claim a picture of a gigabyte.
void CheckFramesFit(const FrameSource& frames);

// Warnings for the frames of another size than the first (shape's frame
// size), saying how each is drawn in shape, one line each.
std::vector<std::string> OtherSizeNotes(const SheetShape& shape, const FrameSource& frames,
                                        const std::function<std::string(int32_t)>& label);

// Checks job and plans it with the grid planner, naming the files it writes:
// the sheet and its data as named, or, split, numbered ("walk-0.png",
// "walk-0.json", ...) with the data naming them all at DataPath, as the data
// format's Split says. Throws the
// refusal's text when anything does not fit; nothing has been written then.
SheetPlan PlanSheet(const SheetJob& job);

// Every file a plan PlanSheet made writes: its sheets, their data files, and
// the data naming them all.
std::vector<std::string> FilesOf(const SheetPlan& plan);

// Part index of a split file: "walk.png" gives "walk-0.png", "walk-1.png", ...
std::string AtlasPartPath(const std::string& path, int32_t index);

// Writes the sheets of plan and their frame data. Every file is written
// complete beside its place, and all take their places together once all
// are, or none does.
void WritePlan(const SheetJob& job, const SheetPlan& plan);

} // namespace mozek
