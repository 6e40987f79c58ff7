#pragma once
// Frame data as the texture atlas text of libGDX and Spine (.atlas).
#include "exporters/FrameData.h"

#include <span>
#include <string>

namespace mozek {

// A name as a line of the atlas, which has no escapes: a line break or colon
// would end the region, and the readers trim the line, so control characters
// and colons become "_", and spaces around the name go ("_" for a name that
// is nothing else).
std::string AtlasLineName(const std::string& name);

// One .atlas for every sheet (one file even when split): a page per sheet,
// named by its path from the .atlas's folder (Image), with its size, format
// and filter, then each frame's region: its bounds and, trimmed, its offsets
// (from the left and, as libGDX counts, the bottom of its own frame, and that
// frame's size). A run of numbered names (FrameGroups) is regions of the
// animation's name, with their places in it as their index, as libGDX's
// findRegions takes them; every other frame is a region of its own name.
// A sheet's path that the atlas cannot hold is refused.
void WriteSpineAtlas(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                     std::span<const std::string> sheetDataNames, AtlasOut& out);

} // namespace mozek
