#pragma once
// Frame data as a Godot SpriteFrames resource (.tres): Godot 4's text
// resource format (format=3) or Godot 3's (format=2).
#include "exporters/FrameData.h"

#include <span>
#include <string>
#include <string_view>

namespace mozek {

// text as a quoted string of Godot's resource text: '"' and '\' escaped,
// control characters by their escapes, the rest as UTF-8.
std::string GodotString(std::string_view text);

// Seconds to frames a second: 1000 / interval, or 0 (standing still, as the
// program's own animation does) for an interval of 0.
std::string GodotSpeed(int32_t interval);

// One resource for every sheet (one file even when split): each sheet an
// ext_resource by its path from the .tres's folder (Image), each frame an
// AtlasTexture whose region is its rectangle and, trimmed, whose margin puts
// it where it lay on its own frame (the offset, and what the trim took off
// the size). Every run of numbered names is an animation (FrameGroups), every
// other frame one of its own under its name, with speed from the interval and
// loop from options.Loop. options.Shape Godot3 writes Godot 3's form.
void WriteGodotFrames(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                      std::span<const std::string> sheetDataNames, AtlasOut& out);

} // namespace mozek
