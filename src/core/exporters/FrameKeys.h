#pragma once
// The names by which an atlas's formats key its frames, shared by the JSON
// shapes and the formats that key frames as they do.
#include "exporters/FrameAnimations.h"
#include "exporters/FrameData.h"
#include "exporters/FrameNames.h"

#include <span>
#include <string>
#include <vector>

namespace mozek {


struct AtlasKeys {
    // Every frame's key across all the sheets, in sheet order: its name
    // mended, with "~2", "~3", ... for one that came before.
    std::vector<std::string> Keys;
    // The animations of the mended names (none unless asked for).
    std::vector<FrameRun> Runs;
};

AtlasKeys KeysOf(std::span<const FrameDataSheet> sheets, bool animations);

} // namespace mozek
