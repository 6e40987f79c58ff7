#pragma once
// Sheets for game engines: the frames with room around their cells, enlarged,
// split into sheets no larger than a GPU takes, and their frame data.
#include "exporters/FrameData.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mozek {

// What most GPUs take at most on a side of a texture.
constexpr int32_t EngineTextureLimit = 8192;
// Largest padding, margin or extrusion the window program offers.
constexpr int32_t MaxAtlasSpacing = 1024;

// Each frame pixel becomes at most this many sheet pixels across.
constexpr int32_t MaxSheetScale = 16;

struct AtlasOptions {
    SheetSpacing Spacing;
    // Sheets larger than this on a side are split, whole rows of cells each;
    // 0 splits none.
    int32_t MaxSize = 0;
    FrameDataOptions Data;

    bool operator==(const AtlasOptions&) const = default;
};

// Whether the sheets of count frames can keep within maxSize on a side: one
// cell with its extrusion and the margin must, and so must a row of cells.
enum class AtlasFit { Fits, CellTooLarge, RowTooWide };
AtlasFit CheckAtlasFit(const SheetShape& shape, int32_t count, int32_t maxSize);

// Rows of cells a sheet at most maxSize high holds; 0 when not even one does.
int64_t RowsPerSheet(const SheetShape& shape, int64_t maxSize);

// The frames per row that make the sheet of count frames closest to square:
// of those no wider than limit, one that fits within limit both ways when
// there is one; 1 when even a single column is wider.
int32_t SquarestPerRow(SheetShape shape, int32_t count, int32_t limit);

// Frames [First, End) of an atlas on one sheet.
struct FrameSpan {
    int32_t First = 0, End = 0;
    bool operator==(const FrameSpan&) const = default;
};
// The sheets of count frames: one of them all when maxSize is 0 or their sheet
// keeps within it, else as many whole rows of cells each as keep within it.
// Throws when CheckAtlasFit says they cannot.
std::vector<FrameSpan> SplitAtlas(const SheetShape& shape, int32_t count, int32_t maxSize);

// Part index of a split file: "walk.png" gives "walk-0.png", "walk-1.png", ...
std::string AtlasPartPath(const std::string& path, int32_t index);

// The files an atlas of sheetCount sheets writes at path, with its frame data
// at dataPath when that is not empty: one sheet and its data as they are
// named; split, the sheets and their data files numbered, and at dataPath the
// data naming them all.
struct AtlasFiles {
    std::vector<std::string> Sheets, SheetData;
    std::string AllData;
};
AtlasFiles AtlasFilesFor(const std::string& path, const std::string& dataPath, size_t sheetCount);

// The frames, named names (needed only with dataPath), as the atlas options say, composed in shape with
// options.Spacing, to path and (with dataPath) their data to dataPath; split as
// AtlasFilesFor names the files. Every file is written complete beside its
// place, and all take their places together once all are, or none does.
// interval is the milliseconds each frame shows.
void WriteAtlas(const std::string& path, const std::string& dataPath, SheetShape shape, FrameSource& frames,
                const std::vector<std::string>& names, int32_t interval, const AtlasOptions& options);

} // namespace mozek
