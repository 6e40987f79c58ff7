#pragma once
// Sheets for game engines: the frames with room around their cells, enlarged,
// split into sheets no larger than a GPU takes, and their frame data.
#include "FrameData.h"
#include "SheetLayout.h"

#include <cstdint>

namespace mozek {

// What most GPUs take at most on a side of a texture.
constexpr int32_t EngineTextureLimit = 8192;
// Largest padding, margin or extrusion, and scale.
constexpr int32_t MaxAtlasSpacing = 1024;
constexpr int32_t MaxAtlasScale = 16;

struct AtlasOptions {
    SheetSpacing Spacing;
    // Sheets larger than this on a side are split, whole rows of cells each;
    // 0 splits none.
    int32_t MaxSize = 0;
    FrameDataOptions Data;
};

} // namespace mozek
