#pragma once
// The names by which an atlas's formats key its frames, shared by the formats
// that are not JSON so that every one keys a frame as the JSON does.
#include "exporters/FrameAnimations.h"
#include "exporters/FrameData.h"

#include <span>
#include <string>
#include <vector>

namespace mozek {

// Bytes that are not UTF-8 become U+FFFD, as the JSON writer writes them.
std::string MendedUtf8(const std::string& text);

struct AtlasKeys {
    // Every frame's key across all the sheets, in sheet order: its name
    // mended, with "~2", "~3", ... for one that came before.
    std::vector<std::string> Keys;
    // The animations of the mended names (none unless asked for).
    std::vector<FrameRun> Runs;
};

AtlasKeys KeysOf(std::span<const FrameDataSheet> sheets, bool animations);

} // namespace mozek
